#include "platform/storage/Backing.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::storage {

namespace {
HRESULT FromErrno(int err, HRESULT fallback) {
  switch (err) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return STG_E_MEDIUMFULL;
    case EACCES:
    case EPERM: return STG_E_ACCESSDENIED;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    default: return fallback;
  }
}
}  // namespace

FileBacking::~FileBacking() {
  if (fd_ >= 0) ::close(fd_);
}

HRESULT FileBacking::ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) {
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < size) {
    ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return FromErrno(errno, STG_E_READFAULT);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  *got = done;
  return S_OK;
}

HRESULT FileBacking::WriteAt(uint64_t offset, const void* data, size_t size) {
  size_t done = 0;
  const auto* in = static_cast<const uint8_t*>(data);
  while (done < size) {
    ssize_t n = ::pwrite(fd_, in + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FromErrno(errno, STG_E_WRITEFAULT);
    }
    done += static_cast<size_t>(n);
  }
  return S_OK;
}

uint64_t FileBacking::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

HRESULT FileBacking::SetSize(uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return FromErrno(errno, STG_E_WRITEFAULT);
  return S_OK;
}

HRESULT FileBacking::Sync() {
  if (::fdatasync(fd_) != 0 && errno != EINVAL) return FromErrno(errno, STG_E_WRITEFAULT);
  return S_OK;
}

HRESULT MemoryBacking::ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) {
  if (offset >= bytes_.size()) {
    *got = 0;
    return S_OK;
  }
  size_t n = static_cast<size_t>(std::min<uint64_t>(size, bytes_.size() - offset));
  std::memcpy(buffer, bytes_.data() + offset, n);
  *got = n;
  return S_OK;
}

HRESULT MemoryBacking::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (size == 0) return S_OK;
  if (offset > std::numeric_limits<size_t>::max() - size) return STG_E_MEDIUMFULL;
  size_t end = static_cast<size_t>(offset) + size;
  try {
    if (end > bytes_.size()) {
      if (end > bytes_.capacity()) bytes_.reserve(std::max(end, bytes_.capacity() * 2));
      bytes_.resize(end);
    }
    size_t blocks = (bytes_.size() + kBlock - 1) / kBlock;
    if (dirty_.size() < blocks) dirty_.resize(blocks, 0);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  std::memcpy(bytes_.data() + offset, data, size);
  for (size_t b = static_cast<size_t>(offset) / kBlock; b <= (end - 1) / kBlock; ++b) dirty_[b] = 1;
  return S_OK;
}

HRESULT MemoryBacking::SetSize(uint64_t size) {
  if (size > std::numeric_limits<size_t>::max() / 2) return STG_E_MEDIUMFULL;
  try {
    size_t old = bytes_.size();
    bytes_.resize(static_cast<size_t>(size));
    size_t blocks = (bytes_.size() + kBlock - 1) / kBlock;
    dirty_.resize(blocks, 0);
    for (size_t b = old / kBlock; b < blocks; ++b) dirty_[b] = 1;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

std::vector<size_t> MemoryBacking::TakeDirtyBlocks() {
  std::vector<size_t> out;
  for (size_t b = 0; b < dirty_.size(); ++b)
    if (dirty_[b]) out.push_back(b);
  ClearDirty();
  return out;
}

}  // namespace platform::storage
