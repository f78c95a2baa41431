// Maps a file, or a block of shared memory, into the process, and reads byte ranges of a large
// file through small mapped windows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Types.h"

namespace Win32Ext {

class CMemoryMappedFile {
 public:
  CMemoryMappedFile() = default;
  virtual ~CMemoryMappedFile() { Close(); }
  CMemoryMappedFile(const CMemoryMappedFile&) = delete;
  CMemoryMappedFile& operator=(const CMemoryMappedFile&) = delete;

  // Maps fileName (an existing file; null: memory of maximumSize bytes, shared under
  // mappingName when one is given) and returns the view, or null. maximumSize 0 maps the whole
  // file; a larger size grows a file opened for writing. Null also when a view is mapped already.
  virtual void* MapFile(const char* fileName, const char* mappingName, DWORD maximumSize, BOOL readOnly);
  virtual void Close();
  // Opens the file for ReadAt without mapping a view; FALSE when a view is mapped or on failure.
  virtual BOOL OpenFile(const char* fileName, BOOL readOnly);

  DWORD GetFileSize() const { return static_cast<DWORD>(GetFileSize64()); }
  DWORD GetFileSize(DWORD* high) const;
  uint64_t GetFileSize64() const;
  // Copies count bytes from offset; FALSE when no file is open or the range passes the end of
  // the mapping.
  BOOL ReadAt(uint64_t offset, DWORD count, void* buffer);
  BOOL ReadAt(DWORD offsetLow, DWORD offsetHigh, DWORD count, void* buffer) {
    return ReadAt((uint64_t{offsetHigh} << 32) | offsetLow, count, buffer);
  }
  BOOL IsMapped() const { return view_ != nullptr; }
  BOOL IsFileOpen() const { return fd_ >= 0; }

 private:
  bool OpenHandle(const char* fileName, bool readOnly);
  // Makes the mapping of size bytes (0: the whole file) on the open file or on shared memory.
  bool CreateMapping(const char* mappingName, uint64_t size, bool readOnly);

  int fd_ = -1;            // the open file or shared memory object; -1 when none
  bool hasMapping_ = false;
  uint64_t mappingSize_ = 0;
  void* view_ = nullptr;
  size_t viewSize_ = 0;
  int readOnly_ = 0;
  DWORD granularity_ = 0;
  bool fileIsOpen_ = false;   // fd_ is a file (not shared memory)
  std::string sharedName_;    // the shared memory object this object created and removes
};

}  // namespace Win32Ext
