// The byte store under a compound file: a file descriptor, or a buffer in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/HResult.h"

namespace platform::storage {

// Random-access bytes. Reads past the end give fewer bytes (never an error); writes past the
// end extend the store.
class Backing {
 public:
  virtual ~Backing() = default;
  // Reads up to `size` bytes at `offset`; `*got` gets the count actually read.
  virtual HRESULT ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) = 0;
  virtual HRESULT WriteAt(uint64_t offset, const void* data, size_t size) = 0;
  virtual uint64_t Size() const = 0;
  virtual HRESULT SetSize(uint64_t size) = 0;
  // Pushes written bytes to the medium (a no-op in memory).
  virtual HRESULT Sync() { return S_OK; }
};

// A file descriptor opened by the caller; the backing owns it and closes it.
class FileBacking final : public Backing {
 public:
  explicit FileBacking(int fd) : fd_(fd) {}
  ~FileBacking() override;
  FileBacking(const FileBacking&) = delete;
  FileBacking& operator=(const FileBacking&) = delete;

  HRESULT ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) override;
  HRESULT WriteAt(uint64_t offset, const void* data, size_t size) override;
  uint64_t Size() const override;
  HRESULT SetSize(uint64_t size) override;
  HRESULT Sync() override;
  int Fd() const { return fd_; }

 private:
  int fd_;
};

// Bytes in memory, kept in blocks of 64 KiB so that growing never copies what is there. It
// remembers which 512-byte blocks were written since the last `TakeDirtyBlocks`, so that a
// transacted commit writes only what changed.
class MemoryBacking final : public Backing {
 public:
  MemoryBacking() = default;
  explicit MemoryBacking(const std::vector<uint8_t>& bytes);

  HRESULT ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) override;
  HRESULT WriteAt(uint64_t offset, const void* data, size_t size) override;
  uint64_t Size() const override { return size_; }
  HRESULT SetSize(uint64_t size) override;

  // A copy of all bytes.
  std::vector<uint8_t> Bytes() const;
  static constexpr size_t kBlock = 512;
  // The indexes of the blocks written since the last call, in ascending order; clears the marks.
  std::vector<size_t> TakeDirtyBlocks();

 private:
  static constexpr size_t kChunk = size_t{64} << 10;
  HRESULT Reserve(uint64_t size);
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  uint64_t size_ = 0;
  std::vector<uint8_t> dirty_;
};

}  // namespace platform::storage
