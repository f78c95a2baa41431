/*
 * Wraps a C stream together with its path and mode. Reads and writes first pass CheckOpen, which
 * can open the file on demand, and writes end in DoAfterWrite, which closes or flushes as
 * configured. Line ends are converted here: WriteBytes expands LF for the write operations, and
 * ReadString folds CR LF back, while Read returns the bytes as they are stored.
 */
#include "framework/base/system/File.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "framework/base/system/FilePath.h"
#include "platform/core/HResult.h"
#include "platform/core/Text.h"

namespace Win32Ext {

namespace {

// The C library here has no text mode: "t" is dropped, and so is anything it would not take.
std::string NativeMode(const std::string& mode) {
  std::string m;
  // "rt" becomes "r", for example.
  for (char c : mode)
    if (c == 'r' || c == 'w' || c == 'a' || c == '+' || c == 'b' || c == 'x') m += c;
  return m;
}

}  // namespace

CFile::CFile(const char* path, const char* mode) {
  SetPath(path);
  if (mode) SetMode(mode);
}

CFile::~CFile() { Close(); }

void CFile::SetMode(const char* mode) {
  m_mode = mode ? mode : "";
  if (m_mode.size() > 7) m_mode.resize(7);
}

int CFile::Exists() const { return IsOpen() ? 1 : ExistFile(m_path.c_str()); }

int CFile::Open() {
  // Any earlier stream goes first, so a failed open leaves the object closed.
  Close();
  if (m_path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  m_stream = std::fopen(NativePath(m_path.c_str()).c_str(), NativeMode(m_mode).c_str());
  if (!m_stream) SetLastError(Win32ErrorFromErrno(errno));
  return m_stream ? 1 : 0;
}

int CFile::Open(const char* mode) {
  SetMode(mode);
  return Open();
}

int CFile::Open(const char* path, const char* mode) {
  SetPath(path);
  return Open(mode);
}

void CFile::Close() {
  if (m_stream) {
    std::fclose(m_stream);
    m_stream = nullptr;
  }
}

int CFile::CheckError() const { return m_stream && std::ferror(m_stream) ? 1 : 0; }

int CFile::CheckEndOfFile() const { return m_stream && std::feof(m_stream) ? 1 : 0; }

int CFile::Flush() { return m_stream && std::fflush(m_stream) == 0 ? 1 : 0; }

int CFile::CheckOpen() {
  if (m_stream) return 1;
  return m_openOnAccess ? Open() : 0;
}

void CFile::DoAfterWrite() {
  // Closing a stream also flushes it, so the flush matters only when the file stays open.
  if (m_closeAfterWrite) Close();
  else if (m_flushOnWrite) Flush();
}

bool CFile::WriteBytes(const char* data, size_t length) {
  if (!TextMode()) return std::fwrite(data, 1, length, m_stream) == length;
  // Text mode: every LF goes out as CR LF.
  size_t start = 0;
  // Runs between line feeds are written whole: "a\nb" goes out as "a", CR LF, "b". A CR already in
  // the data is not looked at, so CR LF becomes CR CR LF.
  for (size_t i = 0; i < length; ++i) {
    if (data[i] != '\n') continue;
    if (std::fwrite(data + start, 1, i - start, m_stream) != i - start) return false;
    if (std::fwrite("\r\n", 1, 2, m_stream) != 2) return false;
    start = i + 1;
  }
  return std::fwrite(data + start, 1, length - start, m_stream) == length - start;
}

unsigned CFile::Write(const void* data, unsigned size, unsigned count) {
  if (!CheckOpen() || !data || size == 0) return 0;
  unsigned items = 0;
  const auto* p = static_cast<const char*>(data);
  // Items are written one at a time so that the result counts complete ones; a failure in the
  // third item returns 2.
  for (; items < count; ++items)
    if (!WriteBytes(p + static_cast<size_t>(items) * size, size)) break;
  DoAfterWrite();
  return items;
}

int CFile::Write(unsigned length, const unsigned char* data, unsigned* written) {
  // With items of one byte the count is in source bytes, without the CRs added in text mode. A
  // length of 0 succeeds without opening the file.
  const unsigned n = length ? Write(data, 1, length) : 0;
  if (written) *written = n;
  return n == length ? 1 : 0;
}

int CFile::WriteString(const char* text) {
  if (!text || !CheckOpen()) return 0;
  const bool ok = WriteBytes(text, std::strlen(text));
  DoAfterWrite();
  return ok ? 1 : 0;
}

// The whole formatted text is written: a long line is never cut short.
int CFile::Printf(const char* format, ...) {
  if (!CheckOpen()) return 0;
  va_list args;
  va_start(args, format);
  const std::string text = platform::FormatV(format, args);
  va_end(args);
  // WriteString also runs DoAfterWrite, so it must not be repeated here.
  return WriteString(text.c_str());
}

unsigned CFile::Read(void* data, unsigned size, unsigned count) {
  if (!CheckOpen() || !data) return 0;
  return static_cast<unsigned>(std::fread(data, size, count, m_stream));
}

int CFile::Read(unsigned length, unsigned char* data, unsigned& read) {
  read = Read(data, 1, length);
  // End of file is no failure: asking for 100 bytes with 40 left gives 1 and read = 40.
  return read == length || !CheckError() ? 1 : 0;
}

int CFile::ReadString(unsigned size, char* buffer) {
  if (!buffer || size == 0 || !CheckOpen()) return 0;
  // fgets stores at most size - 1 characters and stops after a line feed, so a longer line arrives
  // over several calls.
  if (!std::fgets(buffer, static_cast<int>(size), m_stream)) return 0;
  if (TextMode()) {
    // CR LF reads as LF.
    const size_t n = std::strlen(buffer);
    // "ab\r\n" has n = 4; index 2 becomes the line feed and index 3 the end, leaving "ab\n".
    if (n >= 2 && buffer[n - 2] == '\r' && buffer[n - 1] == '\n') {
      buffer[n - 2] = '\n';
      buffer[n - 1] = '\0';
    }
  }
  return 1;
}

}  // namespace Win32Ext
