/*
 * Keeps typed elements in a plain byte buffer whose element width follows from the low byte of the
 * type. The element and query methods work under a Guard, which takes the locks and refreshes the
 * place and count of a lent buffer before anything is read or written. Init, FreeBuffer,
 * AttachBuffer and DetachBuffer change which buffer is held and take just the array's own lock. A
 * Resize to another count moves the contents into a buffer the array owns.
 */
#include "components/utils/Array.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/base/system/ZEBCRCCalculator.h"

namespace krvutils {

namespace {

// Returns 0 for an unknown type, so Guard and Fill test the result before they divide by it or use
// it as a width.
int ElementSize(LONG type) {
  switch (type & 0xFF) {
    case ZEBArrayByte: return 1;
    case ZEBArrayWord: return 2;
    case ZEBArrayDword: return 4;
    default: return 0;
  }
}

// Buffers larger than this are refused (the byte size must stay a 32-bit number).
constexpr ULONGLONG kMaxBytes = 0x7FFFFFFF;

}  // namespace

ULONGLONG ArrayByteSize(LONG type, LONG count) {
  // The count is widened before multiplying: 0x7FFFFFFF dwords make 0x1FFFFFFFC bytes, which a
  // 32-bit product would cut off, and Init could then not refuse the size.
  return count > 0 ? ULONGLONG(count) * ElementSize(type) : 0;
}

// The array's lock and, for a lent buffer, the owner's; the buffer's place is read afresh.
class CoArray::Guard {
 public:
  explicit Guard(CoArray* array) : array_(array), lock_(array->LockObject()) {
    if (array_->lock_) {
      array_->lock_->Lock();
      ULONG size = 0;
      array_->data_ = array_->lock_->LentBuffer(&size);
      const int element = ElementSize(array_->type_);
      // Bytes that do not fill a whole element are not counted: 10 lent bytes in a dword array
      // give a count of 2.
      array_->count_ = array_->data_ && element ? static_cast<LONG>(size / element) : 0;
    }
  }
  // This body runs before the member lock_ is destroyed, so the owner is unlocked first and the
  // array's mutex last. The array's lock_ is read again here: a method that clears it under a
  // Guard must unlock the owner itself.
  ~Guard() {
    if (array_->lock_) array_->lock_->Unlock();
  }

 private:
  CoArray* array_;
  std::unique_lock<std::recursive_mutex> lock_;
};

BOOL CoArray::Init(LONG type, LONG count) {
  auto lock = LockObject();
  FreeBuffer();
  // Stored after FreeBuffer, which resets the type to 0. With a count of 0 the call succeeds with
  // the type set and no buffer, the state AttachBuffer builds on.
  type_ = type;
  if (count != 0) {
    const ULONGLONG bytes = ArrayByteSize(type, count);
    // For dwords, 0x1FFFFFFF elements make 0x7FFFFFFC bytes and pass; one more makes 0x80000000
    // and is refused.
    if (count > 0 && bytes > 0 && bytes <= kMaxBytes) data_ = static_cast<BYTE*>(std::calloc(bytes, 1));
    if (!data_ && ElementSize(type) != 0) {
      count_ = 0;
      owns_ = 0;
      return FALSE;
    }
    owns_ = data_ ? 1 : 0;
  }
  count_ = count;
  return TRUE;
}

// Frees the memory only when the array owns it; a lent buffer is just forgotten. The mutex is
// recursive, so Init can call this while it holds the lock.
void CoArray::FreeBuffer() {
  auto lock = LockObject();
  if (owns_) {
    std::free(data_);
    owns_ = 0;
  }
  data_ = nullptr;
  lock_ = nullptr;
  type_ = 0;
  count_ = 0;
}

// The type is not set here and must be in place before, for instance from Init with count 0,
// because Guard divides the owner's byte size by the element width. With an owner given, the next
// Guard replaces both count and address.
void CoArray::AttachBuffer(LONG count, BYTE* data, CArrayBufferLock* lock) {
  auto guard = LockObject();
  if (data_) return;
  owns_ = 0;
  count_ = count;
  data_ = data;
  lock_ = lock;
}

// Does nothing to a buffer the array owns. The type survives, so another AttachBuffer can follow
// directly.
void CoArray::DetachBuffer() {
  auto guard = LockObject();
  if (owns_) return;
  data_ = nullptr;
  count_ = 0;
  lock_ = nullptr;
}

// Keeps the low bits that fit the element: 0x1FF is stored in a byte array as 0xFF. The wider
// elements go through memcpy, which needs no alignment of the buffer.
HRESULT CoArray::SetItem(LONG position, ULONG value) {
  Guard guard(this);
  if (position < 0 || position >= count_ || !data_) return E_INVALIDARG;
  const auto v = static_cast<DWORD>(value);
  switch (ElementType()) {
    case ZEBArrayByte: data_[position] = static_cast<BYTE>(v); break;
    case ZEBArrayWord: {
      const WORD w = static_cast<WORD>(v);
      std::memcpy(data_ + 2 * size_t(position), &w, 2);
      break;
    }
    case ZEBArrayDword: std::memcpy(data_ + 4 * size_t(position), &v, 4); break;
    default: break;
  }
  return S_OK;
}

HRESULT CoArray::GetItem(LONG position, ULONG* value) {
  Guard guard(this);
  if (position < 0 || position >= count_ || !data_) return E_INVALIDARG;
  if (!value) return E_POINTER;
  switch (ElementType()) {
    case ZEBArrayByte: *value = data_[position]; break;
    case ZEBArrayWord: {
      WORD w;
      std::memcpy(&w, data_ + 2 * size_t(position), 2);
      *value = w;
      break;
    }
    case ZEBArrayDword: {
      DWORD d;
      std::memcpy(&d, data_ + 4 * size_t(position), 4);
      *value = d;
      break;
    }
    default: break;
  }
  return S_OK;
}

HRESULT CoArray::GetSize(LONG* count) {
  if (!count) return E_POINTER;
  Guard guard(this);
  *count = count_;
  return S_OK;
}

HRESULT CoArray::GetType(LONG* type) {
  if (!type) return E_POINTER;
  Guard guard(this);
  *type = type_;
  return S_OK;
}

HRESULT CoArray::CanResize(LONG* canResize) {
  if (!canResize) return E_POINTER;
  Guard guard(this);
  *canResize = owns_;
  return S_OK;
}

HRESULT CoArray::Resize(LONG count) {
  if (count <= 0) return E_INVALIDARG;
  Guard guard(this);
  if (count == count_) return S_OK;
  // The old buffer is set aside and the fields cleared first, because Init calls FreeBuffer, which
  // would otherwise free the contents before they are copied.
  BYTE* old = data_;
  const int owned = owns_;
  const ULONGLONG oldBytes = ArrayByteSize(type_, count_);
  CArrayBufferLock* lender = lock_;
  const LONG type = type_;
  // The resized array owns a buffer of its own; a lent buffer stays as it is with its owner.
  data_ = nullptr;
  owns_ = 0;
  count_ = 0;
  lock_ = nullptr;
  HRESULT hr = E_OUTOFMEMORY;
  if (Init(type, count)) {
    const ULONGLONG newBytes = ArrayByteSize(type, count);
    // Copies the smaller of both sizes: growing from 2 to 4 words copies 4 bytes and leaves the
    // other 4 at the zeros from calloc.
    if (old) std::memcpy(data_, old, static_cast<size_t>(oldBytes < newBytes ? oldBytes : newBytes));
    hr = S_OK;
  }
  if (owned) std::free(old);
  if (lender) lender->Unlock();  // the guard no longer knows the owner
  return hr;
}

HRESULT CoArray::CalcCheckSum(ULONG start, ULONG* checksum) {
  if (!checksum) return E_POINTER;
  Guard guard(this);
  if (!data_) return E_FAIL;
  CZEBCRCCalculator crc(CZEBCRCCalculator::c_dwCRC16Polynom);
  crc.SetCRC(start);
  crc.AddBlock(static_cast<ULONG>(ArrayByteSize(type_, count_)), data_);
  *checksum = crc.GetCRC();
  return S_OK;
}

HRESULT CoArray::Fill(ULONG value) {
  Guard guard(this);
  if (!data_) return E_FAIL;
  const int element = ElementSize(type_);
  if (!element) return E_INVALIDARG;
  const auto v = static_cast<DWORD>(value);
  // Copies the first bytes of v, its low ones on a little-endian machine: 0x12345678 fills a word
  // array with 0x5678.
  for (LONG i = 0; i < count_; ++i) std::memcpy(data_ + size_t(i) * element, &v, element);
  return S_OK;
}

HRESULT CoArray::GetText(BSTR* text) {
  if (!text) return E_POINTER;
  Guard guard(this);
  const ULONGLONG bytes = ArrayByteSize(type_, count_);
  if (!data_ || bytes == 0) return E_FAIL;
  // One character per byte, up to the first zero byte.
  std::u16string wide;
  // The scan goes by bytes whatever the element type: on a little-endian machine a word array
  // starting with 0x0041 gives just "A", as the next byte is zero.
  for (ULONGLONG i = 0; i < bytes && data_[i]; ++i) wide += static_cast<char16_t>(data_[i]);
  *text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *text ? S_OK : E_FAIL;
}

// The address is used after the guard is gone, so a caller must ask again once the array was
// resized or a lent buffer has moved.
HRESULT CoArray::GetBuffer(BYTE** address) {
  if (!address) return E_POINTER;
  Guard guard(this);
  *address = data_;
  return data_ ? S_OK : E_FAIL;
}

HRESULT CoArray::GetByteSize(ULONG* size) {
  if (!size) return E_POINTER;
  Guard guard(this);
  *size = static_cast<ULONG>(ArrayByteSize(type_, count_));
  return S_OK;
}

HRESULT CreateArray(LONG type, LONG count, DIZEBArray** array) {
  *array = nullptr;
  platform::ComPtr<CoArray> created;
  HRESULT hr = platform::CreateInstance(&created);
  if (FAILED(hr)) return hr;
  // An array whose buffer cannot be made is not handed out.
  if (!created->Init(type, count)) return E_INVALIDARG;
  // The caller gets a reference of its own from QueryInterface; the one in created is dropped on
  // return.
  return created->QueryInterface(IID_PPV_ARGS(array));
}

}  // namespace krvutils
