/*
 * Forwards calls to the utility objects for calculation, check sums and arrays, converting between
 * the unsigned values of callers and the signed ones of the interfaces. The check sum and array
 * wrappers hold a second, direct interface next to the dispatch one; it is fetched when block or
 * buffer access first needs it and must be dropped whenever the main object changes. Failures
 * there are raised through Check, while the array maker answers 0 instead.
 */
#include "framework/base/wrappers/ZEBDataUtilWrappers.h"

using ZEBWrapper::AddRefed;
using ZEBWrapper::Check;
using ZEBWrapper::Held;
using ZEBWrapper::ReleaseAndClear;

// ---- CZEBCanCalcWrapper ----

ULONG CZEBCanCalcWrapper::Get(HRESULT (DIZEBCanCalc::*get)(ULONG*)) {
  ULONG value = 0;
  // The getter arrives as a member pointer, so one body serves every property of this signature.
  Check((Disp()->*get)(&value));
  return value;
}

void CZEBCanCalcWrapper::Set(HRESULT (DIZEBCanCalc::*put)(ULONG), ULONG value) { Check((Disp()->*put)(value)); }

// ---- CZEBCheckSumWrapper ----

CZEBCheckSumWrapper& CZEBCheckSumWrapper::operator=(const CZEBCheckSumWrapper& other) {
  if (this != &other) {
    // The new reference is taken before the old one is released, because both wrappers may hold
    // the same object.
    IZEBCheckSum* direct = AddRefed(other.m_pCheckSum);
    CZEBUtilityWrapperT::operator=(other);
    ReleaseAndClear(m_pCheckSum);
    m_pCheckSum = direct;
  }
  return *this;
}

void CZEBCheckSumWrapper::Destroy() {
  ReleaseAndClear(m_pCheckSum);
  CZEBUtilityWrapperT::Destroy();
}

ULONG CZEBCheckSumWrapper::GetValue() {
  LONG value = 0;
  Check(Disp()->get_Value(&value));
  // The cast keeps the bits: a LONG of -1 comes back as 0xFFFFFFFF.
  return static_cast<ULONG>(value);
}

void CZEBCheckSumWrapper::SetValue(ULONG value) { Check(Disp()->put_Value(static_cast<LONG>(value))); }

tagZEBCheckSumMode CZEBCheckSumWrapper::GetMode() {
  tagZEBCheckSumMode mode = ZEBCheckSumCRC16;
  Check(Disp()->get_Mode(&mode));
  return mode;
}

void CZEBCheckSumWrapper::SetMode(tagZEBCheckSumMode mode) { Check(Disp()->put_Mode(mode)); }

ULONG CZEBCheckSumWrapper::Add(IUnknown* object) {
  LONG value = 0;
  Check(Disp()->Add(object, &value));
  return static_cast<ULONG>(value);
}

namespace {

// The count of an Add as the object takes it: a 32-bit number in a VARIANT.
VARIANT CountVariant(UINT count) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = static_cast<LONG>(count);
  return v;
}

}  // namespace

ULONG CZEBCheckSumWrapper::AddByte(BYTE value, UINT count) {
  LONG checksum = 0;
  Check(Disp()->AddByte(value, CountVariant(count), &checksum));
  return static_cast<ULONG>(checksum);
}

ULONG CZEBCheckSumWrapper::AddWord(USHORT value, UINT count) {
  LONG checksum = 0;
  // 0xFFFF travels as the SHORT -1, the same 16 bits.
  Check(Disp()->AddWord(static_cast<SHORT>(value), CountVariant(count), &checksum));
  return static_cast<ULONG>(checksum);
}

ULONG CZEBCheckSumWrapper::AddDword(ULONG value, UINT count) {
  LONG checksum = 0;
  Check(Disp()->AddDword(static_cast<LONG>(value), CountVariant(count), &checksum));
  return static_cast<ULONG>(checksum);
}

void CZEBCheckSumWrapper::PrepareAccessCheckSum() {
  DIZEBCheckSum* disp = Disp();
  // An interface fetched earlier is used again, so a run of AddBlock calls queries once.
  if (m_pCheckSum) return;
  HRESULT hr = disp->QueryInterface(platform::IidOf<IZEBCheckSum>(), reinterpret_cast<void**>(&m_pCheckSum));
  if (FAILED(hr)) {
    // Cleared before raising, so that the next call asks again and Destroy has nothing to release.
    m_pCheckSum = nullptr;
    ThrowZEBException(hr, nullptr, nullptr);
  }
}

ULONG CZEBCheckSumWrapper::AddBlock(ULONG count, const BYTE* data) {
  PrepareAccessCheckSum();
  DWORD checksum = 0;
  Check(m_pCheckSum->AddBlock(count, data, &checksum));
  return checksum;
}

// ---- CZEBArrayWrapper ----

CZEBArrayWrapper::CZEBArrayWrapper(const CZEBArrayWrapper& other)
    : m_pArray(AddRefed(other.m_pArray)), m_pDirect(AddRefed(other.m_pDirect)) {}

CZEBArrayWrapper& CZEBArrayWrapper::operator=(const CZEBArrayWrapper& other) {
  if (this != &other) {
    DIZEBArray* array = AddRefed(other.m_pArray);
    IZEBArray* direct = AddRefed(other.m_pDirect);
    // Both references must be in hand before this: the two wrappers may share one array, and
    // Destroy could otherwise free it.
    Destroy();
    m_pArray = array;
    m_pDirect = direct;
  }
  return *this;
}

void CZEBArrayWrapper::Create(IUnknown* object) {
  if (!object) ThrowZEBException(E_UNEXPECTED, nullptr, nullptr);
  object->AddRef();  // the object may be the one held
  Destroy();
  HRESULT hr = object->QueryInterface(platform::IidOf<DIZEBArray>(), reinterpret_cast<void**>(&m_pArray));
  // Ends only the temporary reference; a successful query has added the wrapper's own.
  object->Release();
  if (FAILED(hr)) {
    m_pArray = nullptr;
    ThrowZEBException(hr, nullptr, nullptr);
  }
}

void CZEBArrayWrapper::Destroy() {
  ReleaseAndClear(m_pDirect);
  ReleaseAndClear(m_pArray);
}

CZEBArrayWrapper::operator DIZEBArray**() {
  // The caller writes straight into the member, so the old reference must go first or it would
  // leak. Destroy also drops m_pDirect, which would otherwise still lead GetBuffer to the former
  // array.
  Destroy();
  return &m_pArray;
}

CZEBArrayWrapper::operator IDispatch**() {
  Destroy();
  // No query follows the deposit, so the pointer written here must already be a DIZEBArray.
  return reinterpret_cast<IDispatch**>(&m_pArray);
}

void CZEBArrayWrapper::SetItem(LONG index, ULONG value) { Check(Held(m_pArray)->SetItem(index, value)); }

void CZEBArrayWrapper::GetItem(LONG index, ULONG& value) { Check(Held(m_pArray)->GetItem(index, &value)); }

ULONG CZEBArrayWrapper::GetItem(LONG index) {
  ULONG value = 0;
  GetItem(index, value);
  return value;
}

LONG CZEBArrayWrapper::GetSize() {
  LONG size = 0;
  Check(Held(m_pArray)->GetSize(&size));
  return size;
}

LONG CZEBArrayWrapper::GetType() {
  LONG type = 0;
  Check(Held(m_pArray)->GetType(&type));
  return type;
}

int CZEBArrayWrapper::CanResize() {
  LONG can = 0;
  Check(Held(m_pArray)->CanResize(&can));
  return can;
}

void CZEBArrayWrapper::Resize(LONG size) {
  Check(Held(m_pArray)->Resize(size));
}

ULONG CZEBArrayWrapper::CalcCheckSum(ULONG mode) {
  ULONG checksum = 0;
  Check(Held(m_pArray)->CalcCheckSum(mode, &checksum));
  return checksum;
}

void CZEBArrayWrapper::Fill(ULONG value) { Check(Held(m_pArray)->Fill(value)); }

int CZEBArrayWrapper::AccessArray() {
  // A missing IZEBArray is answered with 0, not raised, and is asked for again on the next call.
  // An empty wrapper also gives 0.
  if (!m_pDirect && m_pArray &&
      FAILED(m_pArray->QueryInterface(platform::IidOf<IZEBArray>(), reinterpret_cast<void**>(&m_pDirect))))
    m_pDirect = nullptr;
  return m_pDirect != nullptr;
}

BYTE* CZEBArrayWrapper::GetBuffer() {
  Held(m_pArray);
  // Here the direct interface is required, so an array without it raises E_UNEXPECTED.
  if (!AccessArray()) ThrowZEBException(E_UNEXPECTED, nullptr, nullptr);
  BYTE* buffer = nullptr;
  Check(m_pDirect->GetBuffer(&buffer));
  return buffer;
}

// ---- CZEBArrayMakerWrapper ----

CZEBArrayMakerWrapper& CZEBArrayMakerWrapper::operator=(const CZEBArrayMakerWrapper& other) {
  if (this != &other) {
    DIZEBArrayMaker* maker = AddRefed(other.m_pMaker);
    // Comes after AddRefed for the same reason as in the array wrapper: the maker may be shared.
    Destroy();
    m_pMaker = maker;
  }
  return *this;
}

int CZEBArrayMakerWrapper::Create() {
  IUnknown* object = ZEBWrapper::CreateUtilityObject(kClassName);
  if (!object) return 0;
  int created = Create(object);
  // The overload took its own reference if it succeeded, so the one from creation ends here either
  // way.
  object->Release();
  return created;
}

int CZEBArrayMakerWrapper::Create(IUnknown* object) {
  if (!object) return 0;
  object->AddRef();  // the object may be the one held
  Destroy();
  HRESULT hr = object->QueryInterface(platform::IidOf<DIZEBArrayMaker>(), reinterpret_cast<void**>(&m_pMaker));
  object->Release();
  // The previous maker is already released at this point, so a failed query leaves the wrapper
  // empty.
  if (hr != S_OK) m_pMaker = nullptr;
  return m_pMaker != nullptr;
}

int CZEBArrayMakerWrapper::Make(HRESULT (DIZEBArrayMaker::*make)(LONG, DIZEBArray**), ULONG count,
                                DIZEBArray** array) {
  if (!m_pMaker) return 0;
  // Only S_OK counts as made; a failure code becomes 0 and is not raised, unlike in the wrappers
  // above.
  return (m_pMaker->*make)(static_cast<LONG>(count), array) == S_OK;
}

int CZEBArrayMakerWrapper::CreateByteArray(ULONG count, DIZEBArray** array) {
  return Make(&DIZEBArrayMaker::MakeByteArray, count, array);
}

int CZEBArrayMakerWrapper::CreateWordArray(ULONG count, DIZEBArray** array) {
  return Make(&DIZEBArrayMaker::MakeWordArray, count, array);
}

int CZEBArrayMakerWrapper::CreateDwordArray(ULONG count, DIZEBArray** array) {
  return Make(&DIZEBArrayMaker::MakeDwordArray, count, array);
}
