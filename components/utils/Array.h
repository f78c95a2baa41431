// Typed memory buffers as COM objects: CoArray holds 8-, 16- or 32-bit elements in a buffer of
// its own or in one lent by its owner (a section shows its data this way); CoArrayMaker
// ("ZEB.ArrayMaker") makes empty arrays.
#pragma once

#include "interfaces/ZEBDataUtils.h"

namespace krvutils {

// The owner of a lent buffer. The array takes Lock after its own lock and calls Unlock before
// releasing it, around every access, and asks LentBuffer under that lock for where the buffer
// is now: an owner may move or resize it between two accesses.
class CArrayBufferLock {
 public:
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // The buffer and its size in bytes; null when the owner has none.
  virtual BYTE* LentBuffer(ULONG* size) = 0;

 protected:
  ~CArrayBufferLock() = default;
};

// The byte size of count elements of a type (only its low byte counts); 0 for another type.
ULONGLONG ArrayByteSize(LONG type, LONG count);

class CoArray : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBArray>, public IZEBArray {
 public:
  BEGIN_COM_MAP(CoArray)
    COM_INTERFACE_ENTRY(DIZEBArray)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBArray)
  END_COM_MAP()

  ~CoArray() { FreeBuffer(); }

  // A new zero-filled buffer of count elements; FALSE (and an empty array) when the count is
  // negative or too large, or the buffer cannot be had.
  virtual BOOL Init(LONG type, LONG count);
  virtual void FreeBuffer();
  // Shows the owner's buffer (count elements of the array's type); only when there is no buffer.
  void AttachBuffer(LONG count, BYTE* data, CArrayBufferLock* lock);
  // The owner takes its buffer back: the array is empty afterwards.
  void DetachBuffer();

  // DIZEBArray
  HRESULT SetItem(LONG position, ULONG value) override;
  HRESULT GetItem(LONG position, ULONG* value) override;
  HRESULT GetSize(LONG* count) override;
  HRESULT GetType(LONG* type) override;
  HRESULT CanResize(LONG* canResize) override;
  HRESULT Resize(LONG count) override;
  HRESULT CalcCheckSum(ULONG start, ULONG* checksum) override;
  HRESULT Fill(ULONG value) override;
  HRESULT GetText(BSTR* text) override;
  // IZEBArray
  HRESULT GetBuffer(BYTE** address) override;
  HRESULT GetByteSize(ULONG* size) override;

 private:
  class Guard;
  LONG ElementType() const { return type_ & 0xFF; }

  LONG type_ = 0;
  LONG count_ = 0;
  BYTE* data_ = nullptr;
  int owns_ = 0;
  CArrayBufferLock* lock_ = nullptr;
};

// Makes an array of the type and count into *array; E_INVALIDARG (and no array) when the buffer
// cannot be made.
HRESULT CreateArray(LONG type, LONG count, DIZEBArray** array);

class CoArrayMaker : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBArrayMaker> {
 public:
  BEGIN_COM_MAP(CoArrayMaker)
    COM_INTERFACE_ENTRY(DIZEBArrayMaker)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT MakeByteArray(LONG count, DIZEBArray** array) override { return Make(ZEBArrayByte, count, array); }
  HRESULT MakeWordArray(LONG count, DIZEBArray** array) override { return Make(ZEBArrayWord, count, array); }
  HRESULT MakeDwordArray(LONG count, DIZEBArray** array) override { return Make(ZEBArrayDword, count, array); }

 private:
  static HRESULT Make(LONG type, LONG count, DIZEBArray** array) {
    if (!array) return E_POINTER;
    return CreateArray(type, count, array);
  }
};

}  // namespace krvutils
