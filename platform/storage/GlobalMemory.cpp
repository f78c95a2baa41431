// Global memory blocks: a handle that owns a buffer, its size and a lock count. The buffer
// may move when the block is resized, as movable memory does on the original platform.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/OleInterfaces.h"
#include "platform/storage/Storage.h"

namespace {

constexpr uint32_t kMagic = 0x4B474D42;  // tells a live block from a stray pointer

struct Block {
  uint32_t magic = kMagic;
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  LONG locks = 0;
};

Block* FromHandle(HGLOBAL handle) {
  auto* b = static_cast<Block*>(handle);
  if (!b || b->magic != kMagic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return b;
}

// Makes room for `size` bytes. Bytes past the old end are always zero (GMEM_ZEROINIT or
// not), so that nothing stale can be read.
bool Resize(Block* b, size_t size) {
  if (size > b->capacity) {
    size_t cap = std::max(size, b->capacity + b->capacity / 2);
    auto* p = static_cast<uint8_t*>(std::realloc(b->data, cap ? cap : 1));
    if (!p) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    b->data = p;
    b->capacity = cap;
  }
  if (size > b->size) std::memset(b->data + b->size, 0, size - b->size);
  b->size = size;
  return true;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, SIZE_T size) {
  auto* b = new (std::nothrow) Block;
  if (!b) return nullptr;
  if (!Resize(b, size)) {
    delete b;
    return nullptr;
  }
  return b;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T size, UINT) {
  Block* b = FromHandle(handle);
  if (!b || !Resize(b, size)) return nullptr;
  return handle;
}

void* GlobalLock(HGLOBAL handle) {
  Block* b = FromHandle(handle);
  if (!b) return nullptr;
  ++b->locks;
  if (!b->data) Resize(b, 0);
  return b->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
  Block* b = FromHandle(handle);
  if (!b || b->locks == 0) return FALSE;
  return --b->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  Block* b = FromHandle(handle);
  return b ? b->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  if (!handle) return nullptr;
  Block* b = FromHandle(handle);
  if (!b) return handle;
  b->magic = 0;
  std::free(b->data);
  delete b;
  return nullptr;
}

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL) {
    GlobalFree(medium->hGlobal);
  } else if (medium->tymed == TYMED_ISTREAM && medium->pstm) {
    medium->pstm->Release();
  } else if (medium->tymed == TYMED_ISTORAGE && medium->pstg) {
    medium->pstg->Release();
  }
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}
