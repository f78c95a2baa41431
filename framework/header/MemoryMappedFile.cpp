/*
 * Opens a file or shared memory and gives access to its bytes, either through one view of the
 * whole mapping or through short-lived windows. OpenHandle or CreateMapping provides the
 * descriptor; CreateMapping then settles the size without mapping anything, and the mmap calls
 * come later, in MapFile or ReadAt. The recorded size bounds both. Once MapFile or OpenFile has
 * begun opening, a failure ends in Close, which returns the object to its empty state.
 */
#include "framework/header/MemoryMappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace Win32Ext {

namespace {

// Windows maps views at multiples of 64 KiB; a multiple of every page size used on Linux.
constexpr DWORD kGranularity = 65536;

}  // namespace

bool CMemoryMappedFile::OpenHandle(const char* fileName, bool readOnly) {
  fd_ = open(fileName, (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  fileIsOpen_ = fd_ >= 0;
  return fileIsOpen_;
}

bool CMemoryMappedFile::CreateMapping(const char* mappingName, uint64_t size, bool readOnly) {
  if (fd_ >= 0) {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return false;
    const auto fileSize = static_cast<uint64_t>(info.st_size);
    if (size == 0) size = fileSize;
    // Mapping a 1000-byte file at 10000 bytes first grows the file, because whole pages past a
    // file's end cannot be accessed; a read-only request fails instead.
    if (size > fileSize) {
      if (readOnly || ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
    }
  } else {
    if (size == 0) return false;  // memory needs a size
    if (mappingName && *mappingName) {
      // A named block is shared memory that other processes open by the same name.
      if (std::strchr(mappingName, '/')) return false;
      const std::string name = std::string("/krv-") + mappingName;
      // O_EXCL tells the creator from a later opener: only the creator sets the size and records
      // the name, so only it unlinks the name in Close.
      fd_ = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ >= 0) {
        sharedName_ = name;
        if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
      } else {
        fd_ = shm_open(name.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC, 0);
        if (fd_ < 0) return false;
        struct stat info {};
        // An existing block may be larger than asked for, but not smaller; the mapping still
        // covers just the size asked for.
        if (fstat(fd_, &info) != 0 || static_cast<uint64_t>(info.st_size) < size) return false;
      }
    }
  }
  if (size == 0) return false;
  mappingSize_ = size;
  hasMapping_ = true;
  return true;
}

void* CMemoryMappedFile::MapFile(const char* fileName, const char* mappingName, DWORD maximumSize, BOOL readOnly) {
  if (view_) return nullptr;
  if (fileName && !OpenHandle(fileName, readOnly)) {
    Close();
    return nullptr;
  }
  if (!CreateMapping(mappingName, maximumSize, readOnly)) {
    Close();
    return nullptr;
  }
  const int protection = readOnly ? PROT_READ : PROT_READ | PROT_WRITE;
  // No descriptor at this point means unnamed memory, hence the anonymous mapping.
  void* view = fd_ >= 0 ? mmap(nullptr, mappingSize_, protection, MAP_SHARED, fd_, 0)
                        : mmap(nullptr, mappingSize_, protection, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (view == MAP_FAILED) {
    Close();
    return nullptr;
  }
  view_ = view;
  viewSize_ = mappingSize_;
  readOnly_ = readOnly ? 1 : 0;
  return view_;
}

BOOL CMemoryMappedFile::OpenFile(const char* fileName, BOOL readOnly) {
  if (view_) return FALSE;
  if ((fileName && !OpenHandle(fileName, readOnly)) || !CreateMapping(nullptr, 0, readOnly)) {
    Close();
    return FALSE;
  }
  readOnly_ = readOnly ? 1 : 0;
  return TRUE;
}

void CMemoryMappedFile::Close() {
  if (view_) munmap(view_, viewSize_);
  view_ = nullptr;
  viewSize_ = 0;
  hasMapping_ = false;
  mappingSize_ = 0;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  fileIsOpen_ = false;
  // Unlinking removes just the name; processes that have the block mapped keep it.
  if (!sharedName_.empty()) shm_unlink(sharedName_.c_str());
  sharedName_.clear();
  readOnly_ = 0;
}

uint64_t CMemoryMappedFile::GetFileSize64() const {
  struct stat info {};
  if (!fileIsOpen_ || fstat(fd_, &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

DWORD CMemoryMappedFile::GetFileSize(DWORD* high) const {
  if (!fileIsOpen_) return 0;
  const uint64_t size = GetFileSize64();
  if (high) *high = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size);
}

BOOL CMemoryMappedFile::ReadAt(uint64_t offset, DWORD count, void* buffer) {
  if (fd_ < 0 || !hasMapping_) return FALSE;
  if (granularity_ == 0) granularity_ = kGranularity;
  // Bytes past the end of the mapping are refused rather than read from beyond the view.
  if (offset > mappingSize_ || count > mappingSize_ - offset) return FALSE;
  if (count == 0) return TRUE;
  if (!buffer) return FALSE;
  // mmap wants an offset on a page boundary. Reading 100000 bytes at 70000 gives base 65536 and
  // delta 4464: the first window supplies 61072 bytes and the next, from 131072, the other 38928.
  uint64_t base = offset - offset % granularity_;
  uint64_t delta = offset - base;
  auto* out = static_cast<unsigned char*>(buffer);
  DWORD done = 0;
  while (done < count) {
    const uint64_t window = std::min<uint64_t>(granularity_, mappingSize_ - base);
    const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(count - done, window - delta));
    void* view = mmap(nullptr, window, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(base));
    if (view == MAP_FAILED) return FALSE;
    std::memcpy(out + done, static_cast<unsigned char*>(view) + delta, chunk);
    munmap(view, window);
    done += chunk;
    base += granularity_;
    delta = 0;
  }
  return TRUE;
}

}  // namespace Win32Ext
