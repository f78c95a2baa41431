/*
 * Gives callers one C stream with platform open flags, HRESULT results and text mode line ends.
 * The opening methods lead to OpenWith, which replaces the current stream and records its path and
 * text mode; the later calls work on that stream under the object lock. WriteString and Write meet
 * in WriteBytes, where text mode adds the CRs, while ReadString takes them off again. Read hands
 * out the bytes as stored, in text mode too.
 */
#include "components/utils/StdioFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "components/utils/Guard.h"

namespace krvutils {

CoZEBStdioFile::~CoZEBStdioFile() { CloseStream(); }

// Takes no lock and drops the result of fclose, so Close, which has to report a failed final
// write, closes the stream itself.
void CoZEBStdioFile::CloseStream() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  path_.clear();
}

// Callers hold the object lock. An empty name is refused before CloseStream, so the earlier stream
// stays open; a failed fopen comes after it and leaves the object closed.
HRESULT CoZEBStdioFile::OpenWith(BSTR path, ULONG flags, LONG* result) {
  const std::string name = path ? platform::BstrToUtf8(path) : std::string();
  if (name.empty()) return E_INVALIDARG;
  return GuardUnexpected([&] {
    CloseStream();
    // The C stream mode the platform file class derives from its flags.
    std::string mode;
    // Create wins over the write flags, and kModeWrite without create appends instead of
    // truncating. For example, 4096 + 2 gives "w", with 8192 added "a", 1 alone "a", and 2 alone
    // "r".
    if (flags & kModeCreate) {
      mode = (flags & kModeNoTruncate) ? "a" : "w";
    } else if (flags & kModeWrite) {
      mode = "a";
    } else {
      mode = "r";
    }
    // Adds the second direction where the flags ask for it: kModeReadWrite (2) turns "r" into
    // "r+", and create without kModeWrite turns "w" into "w+". Create with kModeWrite stays "w",
    // for writing only.
    if ((mode == "r" && (flags & kModeReadWrite)) || (mode != "r" && !(flags & kModeWrite))) mode += '+';
    text_ = !(flags & kTypeBinary);
    mode += 'b';
    file_ = std::fopen(name.c_str(), mode.c_str());
    if (result) *result = file_ ? 1 : 0;
    if (!file_) return S_FALSE;
    std::error_code ec;
    // Made absolute at open time, so GetPath keeps naming the same file after a change of the
    // working directory.
    path_ = std::filesystem::absolute(name, ec).string();
    if (ec) path_ = name;
    // An append stream may report position 0 until its first write; moving it makes GetPosition
    // start at the end of the file.
    if (mode[0] == 'a') std::fseek(file_, 0, SEEK_END);
    return S_OK;
  });
}

HRESULT CoZEBStdioFile::IsOpen(LONG* open) {
  if (!open) return E_POINTER;
  auto lock = LockObject();
  *open = file_ ? 1 : 0;
  return file_ ? S_OK : S_FALSE;
}

HRESULT CoZEBStdioFile::Open(BSTR path, LONG readOnly, LONG* result) {
  if (!result) return E_POINTER;
  auto lock = LockObject();
  if (!path || !*path) return E_INVALIDARG;
  readOnly_ = readOnly;
  // Without readOnly the flags give "r+b", which needs an existing file and keeps its content.
  return OpenWith(path, (readOnly ? 0 : kModeReadWrite) | kTypeText, result);
}

HRESULT CoZEBStdioFile::Create(BSTR path, LONG append, LONG* result) {
  if (!result) return E_POINTER;
  auto lock = LockObject();
  if (!path || !*path) return E_INVALIDARG;
  readOnly_ = 0;
  // With append this gives "a+b", where every write goes to the end; without it "w+b", which
  // empties an existing file.
  return OpenWith(path, kModeCreate | kModeReadWrite | kTypeText | (append ? kModeNoTruncate : 0), result);
}

HRESULT CoZEBStdioFile::OpenExt(BSTR path, ULONG flags, LONG* result) {
  if (!result) return E_POINTER;
  auto lock = LockObject();
  return OpenWith(path, flags, result);
}

HRESULT CoZEBStdioFile::Close() {
  auto lock = LockObject();
  // fclose writes out what is still buffered, so a full disk may show only here. The stream is
  // gone even when it fails, hence file_ is cleared either way.
  const bool failed = file_ && std::fclose(file_) != 0;
  file_ = nullptr;
  path_.clear();
  readOnly_ = 0;
  return failed ? E_UNEXPECTED : S_OK;
}

HRESULT CoZEBStdioFile::GetReadOnly(LONG* readOnly) {
  if (!readOnly) return E_POINTER;
  auto lock = LockObject();
  *readOnly = readOnly_;
  return readOnly_ ? S_OK : S_FALSE;
}

HRESULT CoZEBStdioFile::GetPath(BSTR* path) {
  if (!path) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    if (!file_) return E_UNEXPECTED;
    return platform::Bstr(path_).CopyTo(path);
  });
}

HRESULT CoZEBStdioFile::SetLength(LONG length) {
  auto lock = LockObject();
  // Buffered bytes must reach the file before it is cut; written afterwards, they could make it
  // longer again.
  if (!file_ || length < 0 || std::fflush(file_) != 0) return E_UNEXPECTED;
  return ftruncate(fileno(file_), static_cast<off_t>(length)) == 0 ? S_OK : E_UNEXPECTED;
}

HRESULT CoZEBStdioFile::GetLength(LONG* length) {
  if (!length) return E_POINTER;
  auto lock = LockObject();
  struct stat st {};
  // The flush makes fstat count bytes that are still in the stream's buffer.
  if (!file_ || std::fflush(file_) != 0 || fstat(fileno(file_), &st) != 0) return E_UNEXPECTED;
  *length = static_cast<LONG>(static_cast<uint32_t>(st.st_size));
  return S_OK;
}

// Both a blank line and the end of the file give an empty text with S_OK; only ok tells them
// apart, 1 for the line and 0 for the end. A last line without LF still counts as a line.
HRESULT CoZEBStdioFile::ReadString(BSTR* line, LONG* ok) {
  if (!line || !ok) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    if (!file_) return E_UNEXPECTED;
    std::string text;
    bool any = false;
    int c = 0;
    while ((c = std::fgetc(file_)) != EOF) {
      any = true;
      if (c == '\n') break;
      text += static_cast<char>(c);
    }
    // fgetc returns EOF for an error as well as for the end. The error flag is cleared so that it
    // does not fail the next read too.
    if (std::ferror(file_)) {
      std::clearerr(file_);
      return E_UNEXPECTED;
    }
    // Only one CR goes: "ab\r\r\n" is returned as "ab\r".
    if (!text.empty() && text.back() == '\r') text.pop_back();
    // A NUL byte ends the text of the line.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    *ok = any ? 1 : 0;
    return platform::Bstr(text).CopyTo(line);
  });
}

// Callers hold the object lock. Each LF gets a CR even if one is already there, so in text mode
// "a\r\n" is stored as the four bytes "a\r\r\n".
HRESULT CoZEBStdioFile::WriteBytes(const char* data, size_t size) {
  if (!file_) return E_UNEXPECTED;
  if (!text_) return std::fwrite(data, 1, size, file_) == size ? S_OK : E_UNEXPECTED;
  std::string out;
  out.reserve(size + size / 16);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') out += '\r';
    out += data[i];
  }
  return std::fwrite(out.data(), 1, out.size(), file_) == out.size() ? S_OK : E_UNEXPECTED;
}

HRESULT CoZEBStdioFile::WriteString(BSTR text) {
  return GuardUnexpected([&] {
    const std::string data = text ? platform::BstrToUtf8(text) : std::string();
    auto lock = LockObject();
    return WriteBytes(data.data(), data.size());
  });
}

HRESULT CoZEBStdioFile::Flush() {
  auto lock = LockObject();
  return file_ && std::fflush(file_) == 0 ? S_OK : E_UNEXPECTED;
}

HRESULT CoZEBStdioFile::Read(ULONG count, BYTE* buffer, ULONG* read) {
  if (!read) return E_POINTER;
  if (!buffer) return E_INVALIDARG;
  auto lock = LockObject();
  if (!file_) return E_UNEXPECTED;
  // Fewer bytes than asked for, down to 0, mean the end of the file and still give S_OK.
  const size_t got = std::fread(buffer, 1, count, file_);
  if (std::ferror(file_)) {
    std::clearerr(file_);
    return E_UNEXPECTED;
  }
  *read = static_cast<ULONG>(got);
  return S_OK;
}

HRESULT CoZEBStdioFile::Write(ULONG count, const BYTE* buffer) {
  if (!buffer) return E_INVALIDARG;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    return WriteBytes(reinterpret_cast<const char*>(buffer), count);
  });
}

HRESULT CoZEBStdioFile::GetPosition(ULONG* position) {
  if (!position) return E_POINTER;
  auto lock = LockObject();
  if (!file_) return E_UNEXPECTED;
  const long at = std::ftell(file_);
  if (at < 0) return E_UNEXPECTED;
  *position = static_cast<ULONG>(at);
  return S_OK;
}

// The origin is 0 for the start, 1 for the current position and 2 for the end. With a 100 byte
// file, offset -10 and origin 2 lead to position 90.
HRESULT CoZEBStdioFile::Seek(LONG offset, ULONG origin, ULONG* position) {
  if (!position) return E_POINTER;
  auto lock = LockObject();
  if (!file_ || origin > 2) return E_UNEXPECTED;
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  if (std::fseek(file_, static_cast<long>(offset), whence) != 0) return E_UNEXPECTED;
  const long at = std::ftell(file_);
  if (at < 0) return E_UNEXPECTED;
  *position = static_cast<ULONG>(at);
  return S_OK;
}

}  // namespace krvutils
