/*
 * Keeps flags packed eight to a byte, lowest bit first, with a running count of those set. Changes
 * to single bits and block writes pass through Put, which keeps that count in step, while
 * InitFlags sets it for the whole array. The buffer must be made by InitFlags before flags can be
 * written; until then the bit count is zero and the range checks refuse access. The cursor is a
 * plain bit position used by the sequential calls.
 */
#include "components/utils/FlagArray.h"

#include <cstdlib>
#include <cstring>

namespace krvutils {

// Returns early when the bit already has the value, since counting it again would spoil set_. Bit
// 10, for example, is mask 4 in byte 1.
void CoFlagArray::Put(DWORD bit, bool value) {
  if (bit >= bits_) return;
  const bool was = Get(bit);
  if (was == value) return;
  const BYTE mask = static_cast<BYTE>(1u << (bit % 8));
  if (value) {
    data_[bit / 8] |= mask;
    ++set_;
  } else {
    data_[bit / 8] &= static_cast<BYTE>(~mask);
    if (set_) --set_;
  }
}

HRESULT CoFlagArray::InitFlags(DWORD bits, LONG fill) {
  if (bits == 0) return E_INVALIDARG;
  auto lock = LockObject();
  cursor_ = 0;
  // Rounds up to whole bytes, so 9 bits need 2. The 64-bit sum keeps the added 7 from wrapping for
  // counts near the DWORD limit.
  const DWORD bytes = static_cast<DWORD>((ULONGLONG{bits} + 7) / 8);
  // The buffer grows but doesn't shrink here; a smaller array reuses it, and capacity_ may exceed
  // what bits_ needs.
  if (capacity_ < bytes) {
    std::free(data_);
    data_ = static_cast<BYTE*>(std::malloc(bytes));
    if (!data_) {
      capacity_ = bits_ = set_ = 0;
      return E_OUTOFMEMORY;
    }
    capacity_ = bytes;
  }
  bits_ = bits;
  std::memset(data_, fill ? 0xFF : 0, capacity_);
  set_ = fill ? bits : 0;
  return S_OK;
}

HRESULT CoFlagArray::ClearFlags() {
  auto lock = LockObject();
  std::free(data_);
  data_ = nullptr;
  capacity_ = bits_ = set_ = cursor_ = 0;
  return S_OK;
}

template <class Buffer, class F>
HRESULT CoFlagArray::Transfer(DWORD count, Buffer* buffer, DWORD start, DWORD* done, F&& copyBit) {
  if (count == 0) return E_INVALIDARG;
  if (!buffer) return E_POINTER;
  auto lock = LockObject();
  DWORD n = 0;
  // The sum is 64-bit so that a start near the DWORD limit can't wrap to the front. With 10 bits,
  // start 6 and count 8, four bits are copied and S_FALSE is returned.
  while (n < count && ULONGLONG{start} + n < bits_) {
    copyBit(n, start + n);
    ++n;
  }
  if (done) *done = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT CoFlagArray::WriteBits(DWORD count, const BYTE* buffer, DWORD start, DWORD* written) {
  return Transfer(count, buffer, start, written,
                  [&](DWORD from, DWORD to) { Put(to, (buffer[from / 8] >> (from % 8)) & 1); });
}

HRESULT CoFlagArray::ReadBits(DWORD count, BYTE* buffer, DWORD start, DWORD* read) {
  return Transfer(count, buffer, start, read, [&](DWORD to, DWORD from) {
    const BYTE mask = static_cast<BYTE>(1u << (to % 8));
    // Changes just the addressed bit, so bits of the caller's last byte beyond the count keep
    // their values.
    buffer[to / 8] = Get(from) ? static_cast<BYTE>(buffer[to / 8] | mask) : static_cast<BYTE>(buffer[to / 8] & ~mask);
  });
}

HRESULT CoFlagArray::GetFlagCount(LONG setOnly, DWORD* count) {
  if (!count) return E_POINTER;
  *count = setOnly ? set_ : bits_;
  return *count ? S_OK : S_FALSE;
}

HRESULT CoFlagArray::SetFlag(DWORD bit) {
  auto lock = LockObject();
  if (bit >= bits_) return E_INVALIDARG;
  Put(bit, true);
  return S_OK;
}

HRESULT CoFlagArray::ClearFlag(DWORD bit) {
  auto lock = LockObject();
  if (bit >= bits_) return E_INVALIDARG;
  Put(bit, false);
  return S_OK;
}

HRESULT CoFlagArray::TestFlag(DWORD bit) {
  auto lock = LockObject();
  if (bit >= bits_) return E_INVALIDARG;
  return Get(bit) ? S_OK : S_FALSE;
}

HRESULT CoFlagArray::WriteBitsAtCursor(DWORD count, const BYTE* buffer, DWORD* written) {
  DWORD n = 0;
  const HRESULT hr = WriteBits(count, buffer, cursor_, &n);
  cursor_ += n;
  // Adds to *written instead of setting it, so the caller must initialise it and can total several
  // writes.
  if (written) *written += n;
  return hr;
}

HRESULT CoFlagArray::AdvanceCursor(DWORD count) {
  cursor_ += count;
  return cursor_ >= bits_ ? S_FALSE : S_OK;
}

HRESULT CoFlagArray::SetCursor(DWORD bit) {
  cursor_ = bit;
  return cursor_ >= bits_ ? S_FALSE : S_OK;
}

HRESULT CoFlagArray::GetCursor(DWORD* bit) {
  if (!bit) return E_POINTER;
  *bit = cursor_;
  return S_OK;
}

HRESULT CoFlagArray::SetNext(DWORD count, bool value) {
  if (count == 0) return E_INVALIDARG;
  // All or nothing, unlike Transfer: with 10 bits and the cursor at 8, a count of 2 fits and 3
  // fails without changing a flag.
  if (ULONGLONG{cursor_} + count - 1 >= bits_) return E_FAIL;
  for (DWORD i = 0; i < count; ++i) Put(cursor_++, value);
  return S_OK;
}

BOOL CoFlagArray::ResizeFlags(DWORD bits, LONG fill, LONG refuse) {
  if (refuse) return FALSE;
  auto lock = LockObject();
  BYTE* old = data_;
  const DWORD oldCapacity = capacity_;
  // Detaching the old buffer makes InitFlags allocate a new one instead of reusing or freeing it,
  // so the old bytes can still be copied over the fill.
  data_ = nullptr;
  capacity_ = 0;
  const bool ok = InitFlags(bits, fill) == S_OK;
  if (ok && old) std::memcpy(data_, old, oldCapacity < capacity_ ? oldCapacity : capacity_);
  std::free(old);
  return ok ? TRUE : FALSE;
}

}  // namespace krvutils
