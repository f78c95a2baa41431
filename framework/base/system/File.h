// A C stream with open-on-demand and write policies (flush or close after every write).
//
// Text mode (a mode without "b") writes each line end as CR LF, as the suite's text files are
// written, and ReadString takes a CR LF line end as LF; Read and binary mode pass bytes unchanged.
#pragma once

#include <cstdio>
#include <string>

#include "platform/core/Types.h"

namespace Win32Ext {

class CFile {
 public:
  CFile() = default;
  CFile(const char* path, const char* mode);
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  virtual ~CFile();

  void SetPath(const char* path) { m_path = path ? path : ""; }
  const char* GetPath() const { return m_path.c_str(); }
  // The fopen mode text; at most 7 characters are kept.
  void SetMode(const char* mode);
  const char* GetMode() const { return m_mode.c_str(); }

  // Every read or write on a closed object opens it first.
  void SetOpenOnAccess(int on) { m_openOnAccess = on; }
  int GetOpenOnAccess() const { return m_openOnAccess; }
  // Every write is followed by a flush.
  void SetFlushOnWrite(int on) { m_flushOnWrite = on; }
  int GetFlushOnWrite() const { return m_flushOnWrite; }
  // Every write is followed by a close (takes precedence over flushing).
  void SetCloseAfterWrite(int on) { m_closeAfterWrite = on; }
  int GetCloseAfterWrite() const { return m_closeAfterWrite; }

  int IsOpen() const { return m_stream != nullptr; }
  // 1 when open, else whether the path names an existing file.
  int Exists() const;

  // Closes an open stream, then opens path with mode; non-zero on success.
  int Open();
  int Open(const char* mode);
  int Open(const char* path, const char* mode);
  void Close();

  int CheckError() const;
  int CheckEndOfFile() const;
  int Flush();

  // Items written (0 when the file cannot be opened).
  unsigned Write(const void* data, unsigned size, unsigned count);
  // Stores the byte count when `written` is not null; 1 when all bytes were written.
  int Write(unsigned length, const unsigned char* data, unsigned* written);
  int WriteString(const char* text);
  // Formats and writes the whole text (no length limit); 0 when the file cannot be opened.
  int Printf(const char* format, ...);

  unsigned Read(void* data, unsigned size, unsigned count);
  // 1 when all bytes were read or no stream error occurred (a short read at the end is success).
  int Read(unsigned length, unsigned char* data, unsigned& read);
  // One line (fgets semantics, at most size - 1 characters); non-zero when a line was read.
  int ReadString(unsigned size, char* buffer);

 protected:
  int CheckOpen();
  void DoAfterWrite();

 private:
  bool TextMode() const { return m_mode.find('b') == std::string::npos; }
  bool WriteBytes(const char* data, size_t length);

  FILE* m_stream = nullptr;
  std::string m_path;
  std::string m_mode;
  int m_openOnAccess = 0;
  int m_flushOnWrite = 0;
  int m_closeAfterWrite = 0;
};

}  // namespace Win32Ext
