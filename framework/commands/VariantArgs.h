// Arguments of framework commands. A command's arguments travel through
// IOleCommandTarget::Exec as one VARIANT holding a one-dimensional SAFEARRAY of VARIANTs
// (VT_ARRAY | VT_VARIANT), in each direction. These classes build and read such arguments and
// hand strings and interfaces between a caller, a command handler and a delayed executor
// without copies:
//
//   CVariantArgs       one argument: a VARIANT and whether the argument frees its content
//   CVariantArray      an argument list
//   COneDimSafeArray   a one-dimensional SAFEARRAY held in a VARIANT
//   CVariantSafeArray  the same with VARIANT elements; it never frees element contents
//   COleCmdTarArg      the caller's bridge from a list to the VARIANT handed to Exec
//
// Ownership: an argument set from text owns its new BSTR; one set from an interface neither adds
// nor owns a reference (AtachDispatch stores one that is owned). Strings that cross into a list
// that takes ownership become owned there; interfaces stay unowned, so a reference handed
// through an argument array belongs to whoever finally takes the pointer.
//
//   // caller                                     // receiver (inside Exec)
//   CVariantArray in(2), out(1);                    CVariantArray args(pvaIn, FALSE);
//   in[0] = 5ul; in[1] = "name";                    CVariantArray result(pvaOut, TRUE);
//   helper.Exec(200, &in, &out, 0);                 result[0] = static_cast<IUnknown*>(obj);
//   IUnknown* obj = out[0];                         // written back when `result` goes
//
// Type errors in the conversion operators and index errors on a list raise
// platform::ComException with E_INVALIDARG; the typed reads answer FALSE instead.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Automation.h"

class CVariantSafeArray;

class CVariantArgs {
 public:
  CVariantArgs() { VariantInit(&m_var); }
  // A copy of an owned string or interface is a copy of its own (a new BSTR, a new reference);
  // everything else is copied bit for bit, unowned.
  CVariantArgs(const CVariantArgs& other);
  CVariantArgs& operator=(const CVariantArgs& other);
  // A move hands the content and its ownership over; the source becomes empty.
  CVariantArgs(CVariantArgs&& other) noexcept;
  CVariantArgs& operator=(CVariantArgs&& other) noexcept;
  ~CVariantArgs() { InternalFree(); }

  // Each assignment frees content the argument owns before it stores the new value.
  CVariantArgs& operator=(unsigned short value);  // VT_UI2
  CVariantArgs& operator=(long value);            // VT_I4 (cut to 32 bits)
  CVariantArgs& operator=(unsigned long value);   // VT_UI4 (cut to 32 bits)
  CVariantArgs& operator=(unsigned int value);    // VT_UI4
  // VT_BOOL carrying the low 16 bits unchanged (1 stays 1). BOOL and LONG are int here: pass a
  // signed 32-bit number as `long` to get VT_I4.
  CVariantArgs& operator=(int value);
  CVariantArgs& operator=(IUnknown* value);   // VT_UNKNOWN, no reference added, not owned
  CVariantArgs& operator=(IDispatch* value);  // VT_DISPATCH, no reference added, not owned
  CVariantArgs& operator=(void* value);       // VT_BYREF without a base type
  // An owned VT_BSTR; on a memory failure the argument stays as it was.
  CVariantArgs& operator=(const OLECHAR* text);
  CVariantArgs& operator=(const char* text);
  // A VT_BSTR is copied into an owned string; any other type is copied bit for bit, unowned.
  CVariantArgs& operator=(const VARIANT& value);

  // Stores the interface and owns the reference (released when the argument is freed).
  void AtachDispatch(IDispatch* value);
  // Frees owned content, then copies the VARIANT bit for bit (unowned).
  void AssignVariant(const VARIANT& value);
  void ReleaseOwnerShip() { m_bOwned = FALSE; }
  // Owns a VT_BSTR content.
  void TakeOwnerShip() {
    if (m_var.vt == VT_BSTR) m_bOwned = TRUE;
  }
  BOOL IsOwned() const { return m_bOwned; }

  // TRUE and the value when the type matches exactly; FALSE otherwise.
  BOOL GetString(std::string& text) const;
  BOOL GetU2Value(unsigned short& value) const;
  BOOL GetI4Value(LONG& value) const;
  BOOL GetU4Value(ULONG& value) const;
  BOOL GetBoolValue(int& value) const;  // VT_BOOL
  BOOL GetVoidPtr(void*& value) const;

  // The value when the type matches exactly; ComException(E_INVALIDARG) otherwise. The text
  // lives in the argument's own buffer until the next conversion.
  operator const char*();
  operator const OLECHAR*() const;
  operator unsigned short() const;
  operator long() const;
  operator unsigned long() const;
  operator unsigned int() const;
  operator int() const;  // VT_BOOL
  operator IUnknown*() const;
  operator IDispatch*() const;
  operator void*() const;

  BOOL IsType(VARTYPE vt) const { return m_var.vt == vt; }
  bool operator==(VARTYPE vt) const { return m_var.vt == vt; }
  bool operator==(VARENUM vt) const { return m_var.vt == vt; }
  bool operator!=(VARTYPE vt) const { return m_var.vt != vt; }
  bool operator!=(VARENUM vt) const { return m_var.vt != vt; }
  VARTYPE GetType() const { return m_var.vt; }
  const VARIANT& GetVariant() const { return m_var; }
  // Copies the bits out (the argument keeps what it owns).
  void FillVariant(VARIANT* out) const {
    if (out) *out = m_var;
  }

  // The value converted to vt into dest (E_POINTER without dest); VT_VARIANT gives dest a copy
  // of its own of the value as it is.
  HRESULT ChangeType(VARTYPE vt, VARIANT* dest);
  // A deep copy (VT_EMPTY when the copy fails).
  VARIANT Copy() const;
  // A deep copy; then owned content is freed and the argument becomes VT_EMPTY.
  VARIANT Detach();

 private:
  friend class CVariantArray;
  // Frees an owned string or interface; the type becomes VT_EMPTY.
  void InternalFree();
  template <class T>
  T Expect(VARTYPE vt, T VARIANT::*field) const;
  // Frees what the argument owns, then stores the value unowned.
  template <class T>
  CVariantArgs& Store(VARTYPE vt, T VARIANT::*field, T value);
  // Stores a new string that the argument owns; a null one (out of memory) changes nothing.
  CVariantArgs& StoreOwnedString(BSTR text);

  VARIANT m_var;
  int m_bOwned = FALSE;
  std::string m_buffer;  // the 8-bit form of a string for the text conversion
};

class CVariantArray {
 public:
  explicit CVariantArray(long count = 0);
  // Built from an argument array without taking anything; the output flag is set only when
  // source is given.
  CVariantArray(VARIANT* source, BOOL output);
  CVariantArray(const CVariantArray&) = delete;
  CVariantArray& operator=(const CVariantArray&) = delete;
  // An output list built from an argument array writes its arguments back into the source's
  // SAFEARRAY (re-dimensioned to the list's length) and gives up their ownership.
  ~CVariantArray();

  // Empties the list; when source holds VT_ARRAY|VT_VARIANT fills it element by element. With
  // take the SAFEARRAY is moved out of source (which becomes VT_EMPTY), every VT_BSTR element
  // becomes owned and the emptied SAFEARRAY is destroyed; without, elements are copied bit for
  // bit and none is owned. Returns the count.
  long CreateArgumentArray(VARIANT* source, BOOL take);
  long TakeOwnerShipOfArray(VARIANT* source) { return CreateArgumentArray(source, TRUE); }
  long CopyOwnerShipOfArray(VARIANT* source);
  // Every argument gives up ownership and the list is emptied: the values belong to someone
  // else now.
  void ClearOriginalArray();
  // FALSE on a memory failure. New arguments are empty; removed ones are freed.
  BOOL Resize(long count);
  // Copies the elements in: strings duplicated and owned, other types bit for bit.
  CVariantArray& operator=(const CVariantSafeArray& array);

  long GetSize() const { return static_cast<long>(m_args.size()); }
  // ComException(E_INVALIDARG) for an index outside the list.
  CVariantArgs& operator[](long index);
  const CVariantArgs& operator[](long index) const;
  CVariantArgs& GetAt(long index) { return (*this)[index]; }

  BOOL IsOutput() const { return m_bOutput; }
  BOOL IsFromArgumentArray() const { return m_bFromArgArray; }

 private:
  void WriteBack();

  std::vector<CVariantArgs> m_args;
  int m_bOutput = FALSE;
  int m_bFromArgArray = FALSE;
  VARIANT* m_pSource = nullptr;
};

class COneDimSafeArray {
 public:
  // count > 0 creates the array (lower bound 0).
  COneDimSafeArray(VARTYPE vt, long count);
  COneDimSafeArray(const COneDimSafeArray&) = delete;
  COneDimSafeArray& operator=(const COneDimSafeArray&) = delete;
  // Destroys an array it owns (unlocking it first).
  virtual ~COneDimSafeArray();

  // Nothing when the size already is count; re-dimensions an existing array, else creates one.
  BOOL CreateOneDimSafeArray(long count);
  // 0 unless the VARIANT holds a one-dimensional array of the element type.
  long GetSafeArraySize() const;
  // The data pointer (null on failure); the array stays locked until UnlockSafeArray.
  void* LockSafeArray();
  void UnlockSafeArray();
  // Needs VT_ARRAY in source: destroys the own array and takes the source's; source becomes
  // VT_EMPTY.
  BOOL Attach(VARIANT& source);
  // Moves the array out into dest, which must be VT_EMPTY.
  BOOL Detach(VARIANT& dest);
  // Refers to the source's array without owning it.
  BOOL MakeCopy(VARIANT& source);
  // Forgets the array without destroying it.
  void Clear();
  // Only for VT_UI1: appends the bytes to bytes, destroys the array and forgets it; FALSE on a
  // memory failure.
  BOOL AttachToByteArray(std::vector<BYTE>& bytes);

  VARIANT* GetVariantPtr() { return &m_var; }
  SAFEARRAY* GetArray() const { return (m_var.vt & VT_ARRAY) ? m_var.parray : nullptr; }
  VARTYPE GetElementType() const { return m_vt; }

 protected:
  // Destroys (or, for an alias, forgets) the array.
  void DestroyArray();
  virtual void BeforeDestroy() {}

  VARIANT m_var;
  VARTYPE m_vt;
  void* m_pData = nullptr;
  int m_bAlias = FALSE;  // the array is someone else's
};

class CVariantSafeArray : public COneDimSafeArray {
 public:
  explicit CVariantSafeArray(long count = 0) : COneDimSafeArray(VT_VARIANT, count) {}
  // When source holds an array of variants: alias refers to it, otherwise it is taken.
  CVariantSafeArray(VARIANT* source, BOOL alias);
  // Elements are reset to VT_EMPTY (not cleared) before an owned array is destroyed.
  ~CVariantSafeArray() override;

  // Creates or re-dimensions the array to the list's length and copies each argument's
  // VARIANT bit for bit.
  CVariantSafeArray& operator=(const CVariantArray& list);
  // Sizes the list to the array and copies each element in (strings duplicated and owned).
  void CopyToCArray(CVariantArray& list);
  // Sizes the list, frees each argument's content and copies each element bit for bit, unowned.
  void CopyTempToCArray(CVariantArray& list);

  // The elements without taking a lock; null without an array.
  VARIANT* Elements() const;

 protected:
  void BeforeDestroy() override;
};

class COleCmdTarArg {
 public:
  // When the list has arguments, the safe array receives their VARIANTs (bit copies).
  COleCmdTarArg(CVariantArray* list, BOOL output);
  COleCmdTarArg(const COleCmdTarArg&) = delete;
  COleCmdTarArg& operator=(const COleCmdTarArg&) = delete;
  // An output argument hands the returned values to the list, which owns the strings.
  ~COleCmdTarArg();

  // The safe array's VARIANT when it has elements, else the shared empty VARIANT.
  VARIANT* GetPointer();

  // Non-null and VT_ARRAY|VT_VARIANT.
  static BOOL ContainsArguments(const VARIANT* v);
  static VARIANT* EmptyCmdTarArg() { return &m_DefaultReturnVal; }

 private:
  static VARIANT m_DefaultReturnVal;

  int m_bOutput;
  CVariantArray* m_pList;
  CVariantSafeArray m_array;
  long m_nCount;
};
