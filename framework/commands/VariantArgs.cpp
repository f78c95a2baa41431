/*
 * Wraps command arguments held in VARIANTs and converts them between a list of arguments and a
 * one-dimensional SAFEARRAY. Values are mostly moved as plain bits, so each argument carries
 * m_bOwned, which says whether InternalFree releases its string or interface. Freeing a SAFEARRAY
 * of VARIANTs also clears its elements; the code therefore blanks elements whose contents belong
 * elsewhere before it destroys or resizes such an array. COleCmdTarArg ties the parts together: it
 * builds an array from a list for a call and, when output is wanted, rebuilds the list from that
 * array in its destructor.
 */
#include "framework/commands/VariantArgs.h"

#include <new>
#include <utility>

#include "platform/com/ErrorInfo.h"

namespace {

[[noreturn]] void ThrowInvalidArg(const char* what) { throw platform::ComException(E_INVALIDARG, what); }

// Resets VARIANT elements to VT_EMPTY without freeing what they hold.
void BlankElements(VARIANT* elements, ULONG count) {
  for (ULONG i = 0; i < count; ++i) VariantInit(&elements[i]);
}

// Reads the single bound directly; a null array or one with several dimensions counts as empty.
ULONG ElementCount(SAFEARRAY* array) {
  return array && SafeArrayGetDim(array) == 1 ? array->rgsabound[0].cElements : 0;
}

// The type must match exactly, so a VARIANT that refers to an array through VT_BYREF is not
// accepted.
bool HoldsVariantArray(const VARIANT* v) {
  return v && v->vt == (VT_ARRAY | VT_VARIANT) && v->parray && SafeArrayGetDim(v->parray) == 1;
}

}  // namespace

// ---- CVariantArgs ----

CVariantArgs::CVariantArgs(const CVariantArgs& other) : CVariantArgs() { *this = other; }

// An owned value is duplicated, so both sides free their own; a borrowed one is copied as bits and
// stays borrowed, and its real owner must outlive both arguments.
CVariantArgs& CVariantArgs::operator=(const CVariantArgs& other) {
  if (this == &other) return *this;
  if (other.m_bOwned) {
    VARIANT copy = other.Copy();
    InternalFree();
    m_var = copy;
    // A failed copy comes back as VT_EMPTY and is therefore not marked as owned.
    m_bOwned = m_var.vt == VT_BSTR || m_var.vt == VT_UNKNOWN || m_var.vt == VT_DISPATCH;
  } else {
    AssignVariant(other.m_var);
  }
  return *this;
}

CVariantArgs::CVariantArgs(CVariantArgs&& other) noexcept
    : m_var(other.m_var), m_bOwned(std::exchange(other.m_bOwned, FALSE)), m_buffer(std::move(other.m_buffer)) {
  // The bits now live in this object; blanking the other one keeps a single owner for the string
  // or interface.
  VariantInit(&other.m_var);
}

CVariantArgs& CVariantArgs::operator=(CVariantArgs&& other) noexcept {
  if (this == &other) return *this;
  InternalFree();
  m_var = other.m_var;
  m_bOwned = std::exchange(other.m_bOwned, FALSE);
  VariantInit(&other.m_var);
  return *this;
}

// Releases the value only when it is owned, but resets the argument to VT_EMPTY in either case, so
// a second call does nothing.
void CVariantArgs::InternalFree() {
  if (m_bOwned) {
    if (m_var.vt == VT_BSTR)
      SysFreeString(m_var.bstrVal);
    else if (m_var.vt == VT_DISPATCH || m_var.vt == VT_UNKNOWN)
      VariantClear(&m_var);
  }
  m_bOwned = FALSE;
  VariantInit(&m_var);
}

// The caller must pass the field that belongs to vt. The value ends up borrowed, because
// InternalFree clears m_bOwned; callers that hand over ownership set the flag afterwards.
template <class T>
CVariantArgs& CVariantArgs::Store(VARTYPE vt, T VARIANT::*field, T value) {
  InternalFree();
  m_var.vt = vt;
  m_var.*field = value;
  return *this;
}

CVariantArgs& CVariantArgs::StoreOwnedString(BSTR text) {
  if (!text) return *this;  // out of memory: the argument stays as it was
  Store(VT_BSTR, &VARIANT::bstrVal, text);
  m_bOwned = TRUE;
  return *this;
}

CVariantArgs& CVariantArgs::operator=(unsigned short value) { return Store(VT_UI2, &VARIANT::uiVal, value); }
CVariantArgs& CVariantArgs::operator=(long value) { return Store(VT_I4, &VARIANT::lVal, static_cast<LONG>(value)); }
CVariantArgs& CVariantArgs::operator=(unsigned long value) {
  return Store(VT_UI4, &VARIANT::ulVal, static_cast<ULONG>(value));
}
CVariantArgs& CVariantArgs::operator=(unsigned int value) { return Store(VT_UI4, &VARIANT::ulVal, value); }
// An int stands for a boolean here, while a long becomes VT_I4. The low 16 bits are stored as they
// are: 1 stays 1 and does not become VARIANT_TRUE, which is -1.
CVariantArgs& CVariantArgs::operator=(int value) {
  return Store(VT_BOOL, &VARIANT::boolVal, static_cast<VARIANT_BOOL>(static_cast<int16_t>(value)));
}
// No reference is added, so the caller must keep the interface alive while the argument holds it.
CVariantArgs& CVariantArgs::operator=(IUnknown* value) { return Store(VT_UNKNOWN, &VARIANT::punkVal, value); }
CVariantArgs& CVariantArgs::operator=(IDispatch* value) { return Store(VT_DISPATCH, &VARIANT::pdispVal, value); }
CVariantArgs& CVariantArgs::operator=(void* value) { return Store(VT_BYREF, &VARIANT::byref, value); }
CVariantArgs& CVariantArgs::operator=(const OLECHAR* text) { return StoreOwnedString(SysAllocString(text ? text : u"")); }
CVariantArgs& CVariantArgs::operator=(const char* text) { return StoreOwnedString(platform::AllocBstr(text ? text : "")); }

CVariantArgs& CVariantArgs::operator=(const VARIANT& value) {
  if (&value == &m_var) return *this;
  // Copying by length keeps null characters inside the string, and the copy exists before the old
  // value is freed.
  if (value.vt == VT_BSTR) return StoreOwnedString(SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal)));
  AssignVariant(value);
  return *this;
}

// Unlike assigning an IDispatch pointer, this takes over the caller's reference, which
// InternalFree later releases.
void CVariantArgs::AtachDispatch(IDispatch* value) {
  Store(VT_DISPATCH, &VARIANT::pdispVal, value);
  m_bOwned = value != nullptr;
}

void CVariantArgs::AssignVariant(const VARIANT& value) {
  if (&value == &m_var) return;
  const VARIANT bits = value;  // value may live in what InternalFree releases
  InternalFree();
  m_var = bits;
}

// The getters do not convert: a value of another type gives FALSE and leaves the output as it was.
BOOL CVariantArgs::GetString(std::string& text) const {
  if (m_var.vt != VT_BSTR) return FALSE;
  text = platform::BstrToUtf8(m_var.bstrVal);
  return TRUE;
}

BOOL CVariantArgs::GetU2Value(unsigned short& value) const {
  if (m_var.vt != VT_UI2) return FALSE;
  value = m_var.uiVal;
  return TRUE;
}

BOOL CVariantArgs::GetI4Value(LONG& value) const {
  if (m_var.vt != VT_I4) return FALSE;
  value = m_var.lVal;
  return TRUE;
}

BOOL CVariantArgs::GetU4Value(ULONG& value) const {
  if (m_var.vt != VT_UI4) return FALSE;
  value = m_var.ulVal;
  return TRUE;
}

BOOL CVariantArgs::GetBoolValue(int& value) const {
  if (m_var.vt != VT_BOOL) return FALSE;
  // VARIANT_TRUE arrives as -1, so callers should test for non-zero rather than compare with 1.
  value = m_var.boolVal;
  return TRUE;
}

BOOL CVariantArgs::GetVoidPtr(void*& value) const {
  if (m_var.vt != VT_BYREF) return FALSE;
  value = m_var.byref;
  return TRUE;
}

// Basis of the conversion operators, which report a type mismatch by exception where the getters
// return FALSE.
template <class T>
T CVariantArgs::Expect(VARTYPE vt, T VARIANT::*field) const {
  if (m_var.vt != vt) ThrowInvalidArg("The command argument has another type");
  return m_var.*field;
}

CVariantArgs::operator const char*() {
  // The UTF-8 text lives in m_buffer, so the returned pointer is good until the next such
  // conversion or the end of the argument.
  m_buffer = platform::BstrToUtf8(Expect(VT_BSTR, &VARIANT::bstrVal));
  return m_buffer.c_str();
}
CVariantArgs::operator const OLECHAR*() const { return Expect(VT_BSTR, &VARIANT::bstrVal); }
CVariantArgs::operator unsigned short() const { return Expect(VT_UI2, &VARIANT::uiVal); }
CVariantArgs::operator long() const { return Expect(VT_I4, &VARIANT::lVal); }
CVariantArgs::operator unsigned long() const { return Expect(VT_UI4, &VARIANT::ulVal); }
CVariantArgs::operator unsigned int() const { return Expect(VT_UI4, &VARIANT::ulVal); }
CVariantArgs::operator int() const { return Expect(VT_BOOL, &VARIANT::boolVal); }
CVariantArgs::operator IUnknown*() const { return Expect(VT_UNKNOWN, &VARIANT::punkVal); }
CVariantArgs::operator IDispatch*() const { return Expect(VT_DISPATCH, &VARIANT::pdispVal); }
CVariantArgs::operator void*() const { return Expect(VT_BYREF, &VARIANT::byref); }

// dest must be an initialised VARIANT, since its old contents are cleared before the result is
// stored.
HRESULT CVariantArgs::ChangeType(VARTYPE vt, VARIANT* dest) {
  if (!dest) return E_POINTER;
  // VT_VARIANT asks for the value as it is: dest gets a copy of its own (a new string, a new
  // reference), so that neither side frees what the other holds.
  if (vt == VT_VARIANT) {
    VariantClear(dest);
    return VariantCopy(dest, &m_var);
  }
  return VariantChangeType(dest, &m_var, 0, vt);
}

VARIANT CVariantArgs::Copy() const {
  VARIANT copy;
  VariantInit(&copy);
  if (FAILED(VariantCopy(&copy, &m_var))) VariantInit(&copy);
  return copy;
}

// The result is an independent copy even when the value was only borrowed, so the caller has to
// clear it in both cases.
VARIANT CVariantArgs::Detach() {
  VARIANT copy = Copy();
  InternalFree();
  return copy;
}

// ---- CVariantArray ----

CVariantArray::CVariantArray(long count) {
  if (count > 0) m_args.resize(static_cast<size_t>(count));
}

CVariantArray::CVariantArray(VARIANT* source, BOOL output) {
  // The arguments borrow the elements, so the source array must stay alive while the list uses
  // them.
  CreateArgumentArray(source, FALSE);
  m_bOutput = source && output;
  m_pSource = source;
}

CVariantArray::~CVariantArray() {
  if (m_bFromArgArray && m_bOutput) WriteBack();
}

void CVariantArray::WriteBack() {
  if (!HoldsVariantArray(m_pSource)) return;
  SAFEARRAY* array = m_pSource->parray;
  // A locked array cannot be resized; testing this before the blanking leaves its elements intact.
  if (array->cLocks) return;
  // The source's elements were copied in unowned; they are not freed here.
  BlankElements(static_cast<VARIANT*>(array->pvData), ElementCount(array));
  // The array takes the length of the list: a source of two elements whose list was resized to
  // three ends with three.
  SAFEARRAYBOUND bound{static_cast<ULONG>(m_args.size()), 0};
  if (FAILED(SafeArrayRedim(array, &bound))) return;  // the arguments then free what they own
  auto* elements = static_cast<VARIANT*>(array->pvData);
  for (size_t i = 0; i < m_args.size(); ++i) {
    elements[i] = m_args[i].m_var;
    // The array now holds the bits, so the argument must not free them when the list is destroyed.
    m_args[i].m_bOwned = FALSE;
  }
}

// Without take the arguments borrow the elements and the source stays as it is. With take the bits
// move into the list, strings become owned, and the source array is destroyed. A source that holds
// no argument array gives an empty list and 0.
long CVariantArray::CreateArgumentArray(VARIANT* source, BOOL take) {
  m_args.clear();
  m_bFromArgArray = FALSE;
  if (!HoldsVariantArray(source)) return 0;
  m_bFromArgArray = TRUE;
  SAFEARRAY* array = source->parray;
  const ULONG count = ElementCount(array);
  auto* elements = static_cast<VARIANT*>(array->pvData);
  m_args.resize(count);
  for (ULONG i = 0; i < count; ++i) {
    m_args[i].m_var = elements[i];
    m_args[i].m_bOwned = take && elements[i].vt == VT_BSTR;
  }
  if (take) {
    VariantInit(source);
    // SafeArrayDestroy clears each VARIANT it finds, which would free the strings that the
    // arguments have just taken over.
    BlankElements(elements, count);
    SafeArrayDestroy(array);
  }
  return static_cast<long>(count);
}

long CVariantArray::CopyOwnerShipOfArray(VARIANT* source) {
  const long count = CreateArgumentArray(source, TRUE);
  // Leaves source as VT_EMPTY even when it held no argument array and the count is 0.
  if (source) VariantInit(source);
  return count;
}

// Empties the list without freeing anything, for values that now belong to someone else.
void CVariantArray::ClearOriginalArray() {
  for (auto& arg : m_args) arg.m_bOwned = FALSE;
  m_args.clear();
}

BOOL CVariantArray::Resize(long count) {
  if (count < 0) return FALSE;
  try {
    // Added arguments start empty; arguments cut off at the end free what they own.
    m_args.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  return TRUE;
}

CVariantArray& CVariantArray::operator=(const CVariantSafeArray& array) {
  m_args.clear();
  const VARIANT* elements = array.Elements();
  const long count = array.GetSafeArraySize();
  m_args.resize(static_cast<size_t>(count));
  // Strings are duplicated and owned by the list, while other values are borrowed as bits.
  for (long i = 0; i < count; ++i) m_args[i] = elements[i];
  return *this;
}

CVariantArgs& CVariantArray::operator[](long index) {
  if (index < 0 || static_cast<size_t>(index) >= m_args.size()) ThrowInvalidArg("No command argument at this index");
  return m_args[static_cast<size_t>(index)];
}

const CVariantArgs& CVariantArray::operator[](long index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_args.size()) ThrowInvalidArg("No command argument at this index");
  return m_args[static_cast<size_t>(index)];
}

// ---- COneDimSafeArray ----

COneDimSafeArray::COneDimSafeArray(VARTYPE vt, long count) : m_vt(vt) {
  VariantInit(&m_var);
  if (count > 0) CreateOneDimSafeArray(count);
}

COneDimSafeArray::~COneDimSafeArray() { DestroyArray(); }

void COneDimSafeArray::DestroyArray() {
  SAFEARRAY* array = GetArray();
  if (array && !m_bAlias) {
    // SafeArrayDestroy refuses a locked array, so the lock taken by LockSafeArray has to go first.
    UnlockSafeArray();
    BeforeDestroy();
    SafeArrayDestroy(array);
  }
  m_pData = nullptr;
  m_bAlias = FALSE;
  VariantInit(&m_var);
}

BOOL COneDimSafeArray::CreateOneDimSafeArray(long count) {
  if (count < 0) return FALSE;
  SAFEARRAY* array = GetArray();
  // An array that already has the wanted size is kept together with its contents.
  if (array && GetSafeArraySize() == count) return TRUE;
  if (array) {
    UnlockSafeArray();
    // Resizing a VARIANT array drops all old values, even when it grows; blanking keeps the call
    // from freeing contents that belong elsewhere.
    if (m_vt == VT_VARIANT) BlankElements(static_cast<VARIANT*>(array->pvData), ElementCount(array));
    SAFEARRAYBOUND bound{static_cast<ULONG>(count), 0};
    return SUCCEEDED(SafeArrayRedim(array, &bound));
  }
  array = SafeArrayCreateVector(m_vt, 0, static_cast<ULONG>(count));
  if (!array) return FALSE;
  m_var.vt = static_cast<VARTYPE>(VT_ARRAY | m_vt);
  m_var.parray = array;
  m_bAlias = FALSE;
  return TRUE;
}

long COneDimSafeArray::GetSafeArraySize() const {
  if (m_var.vt != (VT_ARRAY | m_vt) || !m_var.parray || SafeArrayGetDim(m_var.parray) != 1) return 0;
  LONG lower = 0, upper = 0;
  if (FAILED(SafeArrayGetLBound(m_var.parray, 1, &lower)) || FAILED(SafeArrayGetUBound(m_var.parray, 1, &upper)))
    return 0;
  // Bounds are inclusive: 0 to 4 gives a span of 4 and a size of 5, and an empty array has a span
  // of -1. The subtraction is done in 64 bits because extreme bounds would overflow 32.
  const int64_t span = static_cast<int64_t>(upper) - lower;
  if (span < 0 || span >= 0x7FFFFFFF) return 0;
  return static_cast<long>(span + 1);
}

void* COneDimSafeArray::LockSafeArray() {
  // Repeated calls share one lock, so a single UnlockSafeArray is enough.
  if (m_pData) return m_pData;
  SAFEARRAY* array = GetArray();
  if (!array || FAILED(SafeArrayAccessData(array, &m_pData))) m_pData = nullptr;
  return m_pData;
}

void COneDimSafeArray::UnlockSafeArray() {
  if (m_pData && GetArray()) SafeArrayUnaccessData(GetArray());
  m_pData = nullptr;
}

// Moves the array here and leaves source as VT_EMPTY. The element type is not compared with m_vt;
// on a mismatch GetSafeArraySize reports 0.
BOOL COneDimSafeArray::Attach(VARIANT& source) {
  if (!(source.vt & VT_ARRAY)) return FALSE;
  DestroyArray();
  m_var = source;
  VariantInit(&source);
  return TRUE;
}

BOOL COneDimSafeArray::Detach(VARIANT& dest) {
  // dest has to be empty, because its contents would be overwritten without being freed.
  if (dest.vt != VT_EMPTY || !GetArray()) return FALSE;
  UnlockSafeArray();
  dest = m_var;
  VariantInit(&m_var);
  m_bAlias = FALSE;
  return TRUE;
}

// Shares the source's array instead of duplicating it; m_bAlias keeps DestroyArray from freeing
// it, and the source must outlive this object's use of it.
BOOL COneDimSafeArray::MakeCopy(VARIANT& source) {
  if (!(source.vt & VT_ARRAY)) return FALSE;
  DestroyArray();
  m_var = source;
  m_bAlias = TRUE;
  return TRUE;
}

void COneDimSafeArray::Clear() {
  UnlockSafeArray();
  VariantInit(&m_var);
  m_bAlias = FALSE;
}

BOOL COneDimSafeArray::AttachToByteArray(std::vector<BYTE>& bytes) {
  if (m_vt != VT_UI1) return FALSE;
  const long count = GetSafeArraySize();
  const auto* data = static_cast<const BYTE*>(LockSafeArray());
  if (count > 0 && !data) return FALSE;
  try {
    // The bytes are appended: two already present and an array of three make five. The array is
    // destroyed only after this has succeeded.
    if (count > 0) bytes.insert(bytes.end(), data, data + count);
  } catch (const std::bad_alloc&) {
    UnlockSafeArray();
    return FALSE;
  }
  DestroyArray();
  return TRUE;
}

// ---- CVariantSafeArray ----

CVariantSafeArray::CVariantSafeArray(VARIANT* source, BOOL alias) : COneDimSafeArray(VT_VARIANT, 0) {
  // An unsuitable source is left untouched and this object stays empty.
  if (!HoldsVariantArray(source)) return;
  if (alias)
    MakeCopy(*source);
  else
    Attach(*source);
}

CVariantSafeArray::~CVariantSafeArray() {
  // The base's destructor cannot reach BeforeDestroy of this class any more.
  DestroyArray();
}

void CVariantSafeArray::BeforeDestroy() {
  // The strings and interfaces in the elements are not freed with the array; that is left to their
  // owners.
  if (SAFEARRAY* array = GetArray()) BlankElements(static_cast<VARIANT*>(array->pvData), ElementCount(array));
}

// Gives direct access without a lock, so the pointer is good only until the array is resized or
// destroyed.
VARIANT* CVariantSafeArray::Elements() const {
  SAFEARRAY* array = GetArray();
  return array && m_var.vt == (VT_ARRAY | VT_VARIANT) ? static_cast<VARIANT*>(array->pvData) : nullptr;
}

CVariantSafeArray& CVariantSafeArray::operator=(const CVariantArray& list) {
  // An alias is dropped first, so that the array it shares is neither resized nor overwritten.
  if (m_bAlias) Clear();
  const long count = list.GetSize();
  if (!CreateOneDimSafeArray(count)) return *this;
  VARIANT* elements = Elements();
  for (long i = 0; i < count; ++i) list[i].FillVariant(&elements[i]);
  return *this;
}

void CVariantSafeArray::CopyToCArray(CVariantArray& list) { list = *this; }

// Borrows the elements instead of duplicating strings as CopyToCArray does, so the list may be
// used only while their owner keeps them.
void CVariantSafeArray::CopyTempToCArray(CVariantArray& list) {
  const long count = GetSafeArraySize();
  if (!list.Resize(count)) return;
  const VARIANT* elements = Elements();
  for (long i = 0; i < count; ++i) list[i].AssignVariant(elements[i]);
}

// ---- COleCmdTarArg ----

VARIANT COleCmdTarArg::m_DefaultReturnVal{};

COleCmdTarArg::COleCmdTarArg(CVariantArray* list, BOOL output)
    : m_bOutput(FALSE), m_pList(list), m_nCount(list ? list->GetSize() : 0) {
  // With no arguments m_bOutput stays FALSE, and the destructor leaves the list alone.
  if (m_nCount > 0) {
    m_bOutput = output;
    m_array = *list;
  }
}

COleCmdTarArg::~COleCmdTarArg() {
  // The list takes over the strings the array holds after the call, so it must still exist when
  // this object is destroyed.
  if (m_bOutput && m_pList) m_pList->CreateArgumentArray(GetPointer(), TRUE);
}

// Without arguments the result is a static VARIANT shared by all instances, so callers do not get
// a null pointer.
VARIANT* COleCmdTarArg::GetPointer() {
  return m_array.GetSafeArraySize() > 0 ? m_array.GetVariantPtr() : &m_DefaultReturnVal;
}

// Checks the type only; unlike HoldsVariantArray it accepts a null array or one with several
// dimensions.
BOOL COleCmdTarArg::ContainsArguments(const VARIANT* v) { return v && v->vt == (VT_ARRAY | VT_VARIANT); }
