// Streams over global memory blocks (CreateStreamOnHGlobal): resource data handed to readers,
// serialised objects and transfers.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/storage/Storage.h"

namespace platform::storage {

// Finds the block under one of our memory streams.
struct IMemoryStreamBlock : IUnknown {
  // Lends the handle without giving up ownership. The handle stays the same when the stream
  // resizes the block, though the buffer behind it may move.
  virtual HGLOBAL Block() = 0;
};
KRV_INTERFACE_IID(IMemoryStreamBlock, "3F0B7C6E-91D4-4A2B-8E57-6D2C1A9B0E44")

namespace {

// What clones share: the block and whether the last stream frees it.
struct SharedBlock {
  ~SharedBlock() {
    if (deleteOnRelease) GlobalFree(block);
  }
  // One mutex serves all clones, because a write through one may move the buffer while another is
  // copying from it. It also guards each stream's own position.
  std::mutex mu;
  // Set before the first stream exists and not changed afterwards, which is why Block() reads it
  // without the mutex.
  HGLOBAL block = nullptr;
  bool deleteOnRelease = false;
};

class MemoryStream : public ObjectRoot, public IStream, public IMemoryStreamBlock {
 public:
  MemoryStream(std::shared_ptr<SharedBlock> shared, uint64_t position)
      : shared_(std::move(shared)), position_(position) {}

  BEGIN_COM_MAP(MemoryStream)
    COM_INTERFACE_ENTRY(IStream)
    COM_INTERFACE_ENTRY(ISequentialStream)
    COM_INTERFACE_ENTRY(IMemoryStreamBlock)
  END_COM_MAP()
  DECLARE_NOT_AGGREGATABLE(MemoryStream)

  HGLOBAL Block() override { return shared_->block; }

  // Reads what is left and reports a short count with S_OK. With a 10-byte block and position 8, a
  // request for 5 bytes gives 2, and the next request gives 0, still S_OK.
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && size) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(shared_->mu);
    uint64_t end = GlobalSize(shared_->block);
    // The position may lie past the end after a Seek or after a clone has shrunk the block.
    // Testing that first keeps the unsigned `end - position_` from wrapping to a huge count.
    ULONG n = position_ >= end ? 0 : static_cast<ULONG>(std::min<uint64_t>(size, end - position_));
    if (n) {
      auto* data = static_cast<const uint8_t*>(GlobalLock(shared_->block));
      std::memcpy(buffer, data + position_, n);
      GlobalUnlock(shared_->block);
    }
    position_ += n;
    if (read) *read = n;
    return S_OK;
  }
  // Grows the block only when the write ends past it. With 4 bytes in the block and position 10,
  // writing 3 bytes resizes it to 13: bytes 4 to 9 are zeroed by the resize, and 10 to 12 hold the
  // data. A failure leaves the position alone.
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    if (!data && size) return STG_E_INVALIDPOINTER;
    if (size == 0) return S_OK;
    std::lock_guard lock(shared_->mu);
    uint64_t end = position_ + size;
    if (end > std::numeric_limits<size_t>::max() / 2) return STG_E_MEDIUMFULL;
    if (end > GlobalSize(shared_->block) && !GlobalReAlloc(shared_->block, static_cast<SIZE_T>(end), GMEM_MOVEABLE))
      return STG_E_MEDIUMFULL;
    // Must follow the resize, since GlobalReAlloc may move the buffer and a pointer taken earlier
    // would dangle.
    auto* block = static_cast<uint8_t*>(GlobalLock(shared_->block));
    std::memcpy(block + position_, data, size);
    GlobalUnlock(shared_->block);
    position_ = end;
    if (written) *written = size;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    std::lock_guard lock(shared_->mu);
    int64_t base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<int64_t>(position_); break;
      case STREAM_SEEK_END: base = static_cast<int64_t>(GlobalSize(shared_->block)); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    int64_t m = move.QuadPart;
    // `base` is not negative, so adding a negative move cannot overflow, while a positive move is
    // tested by subtraction before the sum is formed. In a 100-byte block, -20 from the end gives
    // 80 and -101 is refused.
    if ((m < 0 && base + m < 0) || (m > 0 && base > INT64_MAX - m)) return STG_E_INVALIDFUNCTION;
    // A position past the end is accepted; the block grows only when something is written there.
    position_ = static_cast<uint64_t>(base + m);
    if (newPosition) newPosition->QuadPart = position_;
    return S_OK;
  }
  // Leaves the position where it is, so after shrinking, reads give 0 bytes until a Seek or new
  // growth. Bytes gained by growing are zero.
  HRESULT SetSize(ULARGE_INTEGER size) override {
    std::lock_guard lock(shared_->mu);
    if (size.QuadPart > std::numeric_limits<size_t>::max() / 2) return STG_E_MEDIUMFULL;
    return GlobalReAlloc(shared_->block, static_cast<SIZE_T>(size.QuadPart), GMEM_MOVEABLE) ? S_OK : STG_E_MEDIUMFULL;
  }
  // Goes through Read and the destination's Write without holding the mutex across the loop. The
  // destination may be a clone sharing that non-recursive mutex, and its Write would then
  // deadlock.
  HRESULT CopyTo(IStream* dest, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
    if (!dest) return STG_E_INVALIDPOINTER;
    return Guarded([&] {
      std::vector<uint8_t> buf(64 << 10);
      uint64_t r = 0, w = 0;
      HRESULT hr = S_OK;
      while (r < size.QuadPart) {
        ULONG got = 0;
        hr = Read(buf.data(), static_cast<ULONG>(std::min<uint64_t>(buf.size(), size.QuadPart - r)), &got);
        // Zero bytes mean the end of the stream, so asking for more than there is ends with S_OK.
        // A 100,000-byte copy takes rounds of 65,536 and 34,464 bytes.
        if (FAILED(hr) || got == 0) break;
        r += got;
        ULONG put = 0;
        hr = dest->Write(buf.data(), got, &put);
        w += put;
        if (FAILED(hr)) break;
      }
      if (read) read->QuadPart = r;
      if (written) written->QuadPart = w;
      return hr;
    });
  }
  // Writes land in the block at once, so there is nothing to commit, and Revert undoes nothing.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(shared_->mu);
    std::memset(stat, 0, sizeof *stat);  // a memory stream has no name
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = GlobalSize(shared_->block);
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }
  HRESULT Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    // Keeps the position steady while it is copied. The clone starts there and then moves on its
    // own, over the same bytes.
    std::lock_guard lock(shared_->mu);
    return Creator<MemoryStream>::CreateInstance(nullptr, IID_IStream, reinterpret_cast<void**>(clone), shared_,
                                                 position_);
  }

 private:
  std::shared_ptr<SharedBlock> shared_;
  uint64_t position_;
};

}  // namespace
}  // namespace platform::storage

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL deleteOnRelease, IStream** stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  return platform::Guarded([&] {
    auto shared = std::make_shared<platform::storage::SharedBlock>();
    if (block) {
      // Locking serves as the validity test: a handle without the block's magic number gives null.
      // The lock is dropped at once, as each read and write takes its own.
      if (!GlobalLock(block)) return E_INVALIDARG;
      GlobalUnlock(block);
      shared->block = block;
    } else {
      shared->block = GlobalAlloc(GMEM_MOVEABLE, 0);
      if (!shared->block) return E_OUTOFMEMORY;
    }
    shared->deleteOnRelease = deleteOnRelease != FALSE;
    return platform::Creator<platform::storage::MemoryStream>::CreateInstance(
        nullptr, IID_IStream, reinterpret_cast<void**>(stream), std::move(shared), uint64_t{0});
  });
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block) {
  if (!block) return E_INVALIDARG;
  *block = nullptr;
  if (!stream) return E_INVALIDARG;
  platform::ComPtr<platform::storage::IMemoryStreamBlock> mem;
  // Only streams that expose IMemoryStreamBlock pass. The handle still belongs to the stream, so
  // with deleteOnRelease it dies with the last clone.
  if (FAILED(stream->QueryInterface(platform::storage::IID_IMemoryStreamBlock, reinterpret_cast<void**>(&mem))))
    return E_INVALIDARG;
  *block = mem->Block();
  return S_OK;
}
