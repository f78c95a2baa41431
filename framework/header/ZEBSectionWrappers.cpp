/*
 * Puts a plain C++ face on a section and a section list reached over COM: arguments become
 * variants and BSTRs, and a failed HRESULT becomes a fallback value or FALSE. Calls that fetch a
 * value run through Out and calls that only succeed or fail through Ok, while a few void and text
 * members test the pointer themselves. The dispatch pointer decides whether a wrapper is valid;
 * byte access goes through Direct(), which queries the second interface when first needed and
 * keeps it. Both pointers belong to one object, so they are dropped together.
 */
#include "framework/header/ZEBSectionWrappers.h"

#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/comext/ZEBWrapperSupport.h"
#include "framework/header/ZEBWrapperBase.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"

using ZEBWrapper::AddRefed;
using ZEBWrapper::ReleaseAndClear;

namespace {

// Keeps the 32 bits and changes only the sign: 0x80000000 goes out as -2147483648 and 0xFFFFFFFF
// as -1, so the receiver has to read the number as unsigned again.
platform::Variant Number(DWORD value) { return platform::Variant(static_cast<int32_t>(value)); }

// A number out of a member; the default when there is no interface or the call fails.
template <class I, class T, class F>
T Out(I* object, T fallback, F&& call) {
  if (!object) return fallback;
  // Starting from the fallback covers a call that succeeds without writing its result; a failing
  // call that did write one is overruled below. S_FALSE counts as success here, unlike in Ok.
  T value = fallback;
  return SUCCEEDED(call(object, &value)) ? value : fallback;
}

// TRUE for S_OK alone. S_FALSE would pass SUCCEEDED but comes out FALSE here, so a loop over
// GetNextSection ends on it just as on an error.
template <class I, class F>
BOOL Ok(I* object, F&& call) {
  return object && call(object) == S_OK ? TRUE : FALSE;
}

// The type of the cache slot picks the IID to ask for. A hit stays in the slot with its reference
// until Destroy() gives it back; after a miss the slot is null and the next call asks again.
template <class Direct, class I>
Direct* QueryDirect(I* object, Direct*& cache) {
  if (!cache && object && FAILED(object->QueryInterface(platform::IidOf<Direct>(), reinterpret_cast<void**>(&cache))))
    cache = nullptr;
  return cache;
}

}  // namespace

// ---------------------------------------------------------------- CZEBSectionWrapper

CZEBSectionWrapper::CZEBSectionWrapper(const CZEBSectionWrapper& other) : m_pSection(AddRefed(other.m_pSection)) {}

CZEBSectionWrapper& CZEBSectionWrapper::operator=(const CZEBSectionWrapper& other) {
  if (this != &other) {
    // The new reference is taken before Destroy() runs, so nothing that releasing the old object
    // sets off can take the new one away. The direct interface is not copied: Direct() asks for it
    // again when needed.
    DIZEBSection* held = AddRefed(other.m_pSection);
    Destroy();
    m_pSection = held;
  }
  return *this;
}

// The old interfaces go first, also when object is null or lacks the interface, so a failed Attach
// leaves the wrapper empty and not on its former object. The caller needs its own reference on
// object, since the release comes before the query.
BOOL CZEBSectionWrapper::Attach(IUnknown* object) {
  Destroy();
  if (!object) return FALSE;
  if (FAILED(object->QueryInterface(IID_DIZEBSection, reinterpret_cast<void**>(&m_pSection)))) m_pSection = nullptr;
  return IsValid();
}

void CZEBSectionWrapper::Destroy() {
  ReleaseAndClear(m_pSectionExt);
  ReleaseAndClear(m_pSection);
}

// Used as an out argument, as in GetNextSection(section, FALSE), this runs before the call itself,
// so the previous section is already released when the list is asked. The callee writes straight
// into m_pSection, and the emptied direct slot makes Direct() query the new object.
CZEBSectionWrapper::operator DIZEBSection**() {
  Destroy();
  return &m_pSection;
}

IZEBSection* CZEBSectionWrapper::Direct() { return QueryDirect(m_pSection, m_pSectionExt); }

// The cast turns the fallback -1 into 0xFFFFFFFF. It also restores high addresses, which come back
// signed: 0x80001000 arrives as a negative LONG with the same bits.
DWORD CZEBSectionWrapper::GetStartAddr() {
  return static_cast<DWORD>(Out(m_pSection, LONG{-1}, [](DIZEBSection* s, LONG* v) { return s->GetStartAddr(v); }));
}
DWORD CZEBSectionWrapper::GetEndAddr() {
  return static_cast<DWORD>(Out(m_pSection, LONG{-1}, [](DIZEBSection* s, LONG* v) { return s->GetEndAddr(v); }));
}
LONG CZEBSectionWrapper::GetSize() {
  return Out(m_pSection, LONG{0}, [](DIZEBSection* s, LONG* v) { return s->GetSize(v); });
}
LONG CZEBSectionWrapper::IsSelected() {
  return Out(m_pSection, LONG{0}, [](DIZEBSection* s, LONG* v) { return s->IsSelected(v); });
}
LONG CZEBSectionWrapper::HasData() {
  return Out(m_pSection, LONG{0}, [](DIZEBSection* s, LONG* v) { return s->HasData(v); });
}
LONG CZEBSectionWrapper::GetAddData() {
  return Out(m_pSection, LONG{0}, [](DIZEBSection* s, LONG* v) { return s->GetAddData(v); });
}
LONG CZEBSectionWrapper::IsAddrInSection(DWORD address) {
  return Out(m_pSection, LONG{0},
             [&](DIZEBSection* s, LONG* v) { return s->IsAddrInSection(static_cast<LONG>(address), v); });
}
LONG CZEBSectionWrapper::IsOffsetInSection(DWORD offset) {
  return Out(m_pSection, LONG{0},
             [&](DIZEBSection* s, LONG* v) { return s->IsOffsetInSection(static_cast<LONG>(offset), v); });
}
void CZEBSectionWrapper::SetSelection(LONG selected) {
  if (m_pSection) m_pSection->SetSelection(selected);
}
void CZEBSectionWrapper::SetAddData(LONG value) {
  if (m_pSection) m_pSection->SetAddData(value);
}
LONG CZEBSectionWrapper::CalcCRC(LONG start) {
  return Out(m_pSection, LONG{0}, [&](DIZEBSection* s, LONG* v) { return s->CalcCRC(start, v); });
}
BOOL CZEBSectionWrapper::GetDataArray(IZEBArray** array) {
  return Ok(m_pSection, [&](DIZEBSection* s) { return s->GetDataArray(array); });
}
BYTE* CZEBSectionWrapper::GetBuffer(DWORD offset, LONG allocate) {
  return Out(Direct(), static_cast<BYTE*>(nullptr),
             [&](IZEBSection* s, BYTE** v) { return s->GetBuffer(offset, allocate, v); });
}
BYTE* CZEBSectionWrapper::GetBufferByAddr(DWORD address, LONG allocate) {
  return Out(Direct(), static_cast<BYTE*>(nullptr),
             [&](IZEBSection* s, BYTE** v) { return s->GetBufferByAddr(address, allocate, v); });
}
// The four block transfers from here on leave done untouched when there is no direct interface,
// because no call is made; set it beforehand if it is read after FALSE.
BOOL CZEBSectionWrapper::InsertDataByAddr(DWORD address, DWORD size, const BYTE* data, DWORD* done) {
  return Ok(Direct(), [&](IZEBSection* s) { return s->InsertDataByAddr(address, size, data, done); });
}
BOOL CZEBSectionWrapper::InsertDataByOffset(DWORD offset, DWORD size, const BYTE* data, DWORD* done) {
  return Ok(Direct(), [&](IZEBSection* s) { return s->InsertDataByOffset(offset, size, data, done); });
}
BOOL CZEBSectionWrapper::GetDataByAddr(DWORD address, DWORD size, BYTE* data, DWORD* done) {
  return Ok(Direct(), [&](IZEBSection* s) { return s->GetDataByAddr(address, size, data, done); });
}
BOOL CZEBSectionWrapper::GetDataByOffset(DWORD offset, DWORD size, BYTE* data, DWORD* done) {
  return Ok(Direct(), [&](IZEBSection* s) { return s->GetDataByOffset(offset, size, data, done); });
}

// ---------------------------------------------------------------- CZEBSectionListWrapper

CZEBSectionListWrapper::CZEBSectionListWrapper(const CZEBSectionListWrapper& other)
    : m_pList(AddRefed(other.m_pList)) {}

CZEBSectionListWrapper& CZEBSectionListWrapper::operator=(const CZEBSectionListWrapper& other) {
  if (this != &other) {
    DIZEBSectionList* held = AddRefed(other.m_pList);
    Destroy();
    m_pList = held;
  }
  return *this;
}

BOOL CZEBSectionListWrapper::Attach(IUnknown* object) {
  Destroy();
  if (!object) return FALSE;
  if (FAILED(object->QueryInterface(IID_DIZEBSectionList, reinterpret_cast<void**>(&m_pList)))) m_pList = nullptr;
  return IsValid();
}

BOOL CZEBSectionListWrapper::Create() { return ZEBWrapper::CreateAndAttach(*this, kClassName); }

void CZEBSectionListWrapper::Destroy() {
  ReleaseAndClear(m_pListExt);
  ReleaseAndClear(m_pList);
}

CZEBSectionListWrapper::operator DIZEBSectionList**() {
  Destroy();
  return &m_pList;
}

IZEBSectionList* CZEBSectionListWrapper::Direct() { return QueryDirect(m_pList, m_pListExt); }

LONG CZEBSectionListWrapper::GetSectionCount() {
  return Out(m_pList, LONG{0}, [](DIZEBSectionList* l, LONG* v) { return l->GetSectionCount(v); });
}
BOOL CZEBSectionListWrapper::GetSectionByIndex(LONG index, DIZEBSection** section) {
  return Ok(m_pList, [&](DIZEBSectionList* l) { return l->GetSectionByIndex(index, section); });
}
BOOL CZEBSectionListWrapper::GetSectionByAddr(DWORD address, DIZEBSection** section) {
  return Ok(m_pList, [&](DIZEBSectionList* l) { return l->GetSectionByAddr(Number(address), section); });
}
BOOL CZEBSectionListWrapper::GetFirstSection(DIZEBSection** section, LONG selectedOnly) {
  return Ok(m_pList, [&](DIZEBSectionList* l) { return l->GetFirstSection(selectedOnly, section); });
}
BOOL CZEBSectionListWrapper::GetLastSection(DIZEBSection** section, LONG selectedOnly) {
  return Ok(m_pList, [&](DIZEBSectionList* l) { return l->GetLastSection(selectedOnly, section); });
}
// The call passes the filter but no current section, and the wrapper given as section is empty by
// then, so the position has to be kept by the list object itself. Copies of this wrapper share
// that object.
BOOL CZEBSectionListWrapper::GetNextSection(DIZEBSection** section, LONG selectedOnly) {
  return Ok(m_pList, [&](DIZEBSectionList* l) { return l->GetNextSection(selectedOnly, section); });
}
BOOL CZEBSectionListWrapper::GetPrevSection(DIZEBSection** section, LONG selectedOnly) {
  return Ok(m_pList, [&](DIZEBSectionList* l) { return l->GetPrevSection(selectedOnly, section); });
}
BOOL CZEBSectionListWrapper::AddSection(DWORD start, DWORD size, LONG addMode, DIZEBSection** section) {
  return Ok(m_pList, [&](DIZEBSectionList* l) { return l->AddSection(Number(start), Number(size), addMode, section); });
}
void CZEBSectionListWrapper::RemoveSectionByIndex(LONG index) {
  if (m_pList) m_pList->RemoveSectionByIndex(Number(static_cast<DWORD>(index)));
}
void CZEBSectionListWrapper::RemoveSections(LONG selectedOnly) {
  if (m_pList) m_pList->RemoveSections(selectedOnly);
}
BOOL CZEBSectionListWrapper::ReadFile(const char* path) {
  return Ok(m_pList, [&](DIZEBSectionList* l) { return l->ReadFile(platform::Bstr(path ? path : "")); });
}
BOOL CZEBSectionListWrapper::WriteFile(const char* path, LONG format) {
  return Ok(m_pList, [&](DIZEBSectionList* l) {
    return l->WriteFile(platform::Bstr(path ? path : ""), Number(static_cast<DWORD>(format)));
  });
}
// Without an object or after a failed call text keeps its old content, a null BSTR empties it, and
// otherwise it receives the UTF-8 form.
void CZEBSectionListWrapper::GetErrorText(std::string& text) {
  if (!m_pList) return;
  platform::Bstr returned;
  if (SUCCEEDED(m_pList->GetErrorText(&returned))) text = returned.Get() ? returned.Utf8() : std::string();
}
// The call can fail, and so can turning its variant into a number; both end in 0xFFFFFFFF, which a
// caller cannot tell from a real start address of that value.
DWORD CZEBSectionListWrapper::GetStartAddr() {
  if (!m_pList) return 0xFFFFFFFF;
  platform::Variant address;
  DWORD value = 0;
  if (FAILED(m_pList->GetStartAddr(&address)) || !AtlExt::GetDwordFromVariant(address, value)) return 0xFFFFFFFF;
  return value;
}
void CZEBSectionListWrapper::SetStartAddr(DWORD address) {
  if (m_pList) m_pList->SetStartAddr(Number(address));
}
LONG CZEBSectionListWrapper::GetMaxSectionSize() {
  return Out(m_pList, LONG{0}, [](DIZEBSectionList* l, LONG* v) { return l->GetMaxSectionSize(v); });
}
void CZEBSectionListWrapper::SetMaxSectionSize(LONG size) {
  if (m_pList) m_pList->SetMaxSectionSize(size);
}
LONG CZEBSectionListWrapper::CalcCRC(LONG start) {
  return Out(m_pList, LONG{0}, [&](DIZEBSectionList* l, LONG* v) { return l->CalcCRC(start, v); });
}
BOOL CZEBSectionListWrapper::ReadBinaryFile(const char* path, DWORD start) {
  return Ok(m_pList, [&](DIZEBSectionList* l) {
    platform::Variant startVariant;
    AtlExt::GetVariantFromDword(start, startVariant);
    VARIANT_BOOL done = VARIANT_FALSE;
    return l->ReadBinaryFile(platform::Bstr(path ? path : ""), startVariant, &done);
  });
}
// Raw bytes, and the storage of ReadStg, go through the direct interface: a list object that lacks
// it answers FALSE here while the members above keep working.
BOOL CZEBSectionListWrapper::InsertData(DWORD address, DWORD size, const BYTE* data, DWORD* done) {
  return Ok(Direct(), [&](IZEBSectionList* l) { return l->InsertData(address, size, data, done); });
}
BOOL CZEBSectionListWrapper::ReadStg(IStorage* storage) {
  return Ok(Direct(), [&](IZEBSectionList* l) { return l->ReadStg(storage); });
}
