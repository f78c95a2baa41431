/*
 * Moves bytes between a caller and either a file descriptor or a chunked buffer in memory, behind
 * one interface of offsets and HRESULTs. The file side repeats positioned system calls until the
 * request is done and turns errno into storage codes. The memory side splits each request at chunk
 * boundaries; size_ says how many bytes count, and Reserve must have grown the chunks and the
 * dirty marks before size_ moves up. Writes and growth set dirty marks, which TakeDirtyBlocks
 * hands out and clears.
 */
#include "platform/storage/Backing.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::storage {

namespace {
// The fallback lets the caller say whether an error not listed here was a read or a write fault.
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
      // A signal can interrupt the call before it moves a byte; the same remainder is then asked
      // for again.
      if (errno == EINTR) continue;
      *got = done;
      return FromErrno(errno, STG_E_READFAULT);
    }
    // Zero means the end of the file, so a short read succeeds with the smaller count in *got.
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
    // The system may take only part of the data; the next round goes on after the bytes already
    // written.
    done += static_cast<size_t>(n);
  }
  return S_OK;
}

uint64_t FileBacking::Size() const {
  struct stat st {};
  // A failed fstat gives size 0, which CompoundFile::Load then rejects as an invalid header.
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

HRESULT FileBacking::SetSize(uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return FromErrno(errno, STG_E_WRITEFAULT);
  return S_OK;
}

HRESULT FileBacking::Sync() {
  // EINVAL comes from descriptors that do not support syncing; it counts as success.
  if (::fdatasync(fd_) != 0 && errno != EINVAL) return FromErrno(errno, STG_E_WRITEFAULT);
  return S_OK;
}

MemoryBacking::MemoryBacking(const std::vector<uint8_t>& bytes) {
  if (SUCCEEDED(SetSize(bytes.size()))) WriteAt(0, bytes.data(), bytes.size());
  // The initial bytes are not a change, so their marks are dropped and the first real call reports
  // only later writes.
  TakeDirtyBlocks();
}

// Grows the chunks and marks but leaves size_ alone, so a failed allocation changes nothing that a
// reader can see.
HRESULT MemoryBacking::Reserve(uint64_t size) {
  if (size > std::numeric_limits<size_t>::max() / 2) return STG_E_MEDIUMFULL;
  try {
    // Rounded up: 65537 bytes need 2 chunks.
    size_t need = static_cast<size_t>((size + kChunk - 1) / kChunk);
    while (chunks_.size() < need) chunks_.push_back(std::make_unique<uint8_t[]>(kChunk));  // zeroed
    size_t blocks = static_cast<size_t>((size + kBlock - 1) / kBlock);
    if (dirty_.size() < blocks) dirty_.resize(blocks, 0);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

HRESULT MemoryBacking::ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (offset >= size_) return S_OK;
  size_t n = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
  auto* out = static_cast<uint8_t*>(buffer);
  for (size_t done = 0; done < n;) {
    uint64_t at = offset + done;
    size_t within = static_cast<size_t>(at % kChunk);
    // Stops at the chunk's end: 100 bytes at offset 65500 take 36 from chunk 0 and 64 from chunk
    // 1.
    size_t len = std::min(n - done, kChunk - within);
    std::memcpy(out + done, chunks_[static_cast<size_t>(at / kChunk)].get() + within, len);
    done += len;
  }
  *got = n;
  return S_OK;
}

HRESULT MemoryBacking::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (size == 0) return S_OK;
  if (offset > std::numeric_limits<size_t>::max() / 2 - size) return STG_E_MEDIUMFULL;
  uint64_t end = offset + size;
  if (end > size_) {
    HRESULT hr = Reserve(end);
    if (FAILED(hr)) return hr;
    size_ = end;
  }
  const auto* in = static_cast<const uint8_t*>(data);
  for (size_t done = 0; done < size;) {
    uint64_t at = offset + done;
    size_t within = static_cast<size_t>(at % kChunk);
    size_t len = std::min(size - done, kChunk - within);
    std::memcpy(chunks_[static_cast<size_t>(at / kChunk)].get() + within, in + done, len);
    done += len;
  }
  // Both ends are included: 512 bytes at offset 0 mark block 0 alone, 2 bytes at 511 mark blocks 0
  // and 1.
  for (size_t b = static_cast<size_t>(offset / kBlock); b <= static_cast<size_t>((end - 1) / kBlock); ++b) dirty_[b] = 1;
  return S_OK;
}

HRESULT MemoryBacking::SetSize(uint64_t size) {
  if (size > size_) {
    HRESULT hr = Reserve(size);
    if (FAILED(hr)) return hr;
    // Starts at the block that holds the old end, since its tail now counts as data too.
    for (size_t b = static_cast<size_t>(size_ / kBlock); b < static_cast<size_t>((size + kBlock - 1) / kBlock); ++b)
      dirty_[b] = 1;
  } else {
    // Bytes cut off are cleared, so that growing again reads zeros.
    for (uint64_t at = size; at < size_;) {
      size_t within = static_cast<size_t>(at % kChunk);
      size_t len = static_cast<size_t>(std::min<uint64_t>(size_ - at, kChunk - within));
      std::memset(chunks_[static_cast<size_t>(at / kChunk)].get() + within, 0, len);
      at += len;
    }
    chunks_.resize(static_cast<size_t>((size + kChunk - 1) / kChunk));
    dirty_.resize(static_cast<size_t>((size + kBlock - 1) / kBlock));
  }
  size_ = size;
  return S_OK;
}

std::vector<uint8_t> MemoryBacking::Bytes() const {
  std::vector<uint8_t> out(static_cast<size_t>(size_));
  size_t got = 0;
  // This ReadAt changes no member; the cast is needed because the interface declares it non-const.
  const_cast<MemoryBacking*>(this)->ReadAt(0, out.data(), out.size(), &got);
  return out;
}

std::vector<size_t> MemoryBacking::TakeDirtyBlocks() {
  std::vector<size_t> out;
  for (size_t b = 0; b < dirty_.size(); ++b)
    if (dirty_[b]) out.push_back(b);
  std::fill(dirty_.begin(), dirty_.end(), 0);
  return out;
}

}  // namespace platform::storage
