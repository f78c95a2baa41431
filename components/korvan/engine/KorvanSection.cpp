/*
 * Presents one section of a section list to automation clients. The object remembers the section's
 * start address instead of a pointer, and its accessors look the section up again through Find, so
 * a rebuilt list leaves no stale section pointer behind. CreateKorvanSection checks the address
 * and binds the object through SetSection; once the section is gone, calls answer E_FAIL.
 * SectionData can have the server load the file's data, while SectionCRC works only on data
 * already present.
 */
#include "components/korvan/engine/KorvanSection.h"

#include "framework/base/system/ZEBCRCCalculator.h"
#include "platform/com/ComPtr.h"

using SectionList::CSection;

// Get and put of SectionSelected share id 5, which makes them one property to automation.
// SectionData has no entry, so this table does not offer it by name.
KRV_DISPATCH_TABLE(DIZEBKorvanSection) {
  using I = DIZEBKorvanSection;
  static const platform::DispatchTable table{
      platform::DispGet("SectionStart", 1, &I::get_SectionStart),
      platform::DispGet("SectionSize", 2, &I::get_SectionSize),
      platform::DispMethod("SectionCRC", 3, &I::SectionCRC),
      platform::DispGet("SectionHasData", 4, &I::get_SectionHasData),
      platform::DispGet("SectionSelected", 5, &I::get_SectionSelected),
      platform::DispPut("SectionSelected", 5, &I::put_SectionSelected)};
  return table;
}

void CoKorvanSection::SetSection(IUnknown* keeper, SectionList::CSectionList* list, ULONG start,
                                 CKorvanSectionServer* server) {
  // Taking the new reference first keeps the keeper alive when the same one is set again. List and
  // server are not counted and must outlive their use here.
  if (keeper) keeper->AddRef();
  if (m_pKeeper) m_pKeeper->Release();
  m_pKeeper = keeper;
  m_pList = list;
  m_start = start;
  m_pServer = server;
}

void CoKorvanSection::FinalRelease() {
  m_pList = nullptr;
  m_pServer = nullptr;
  if (IUnknown* keeper = m_pKeeper) {
    m_pKeeper = nullptr;
    keeper->Release();
  }
}

CSection* CoKorvanSection::Find() const {
  if (!m_pList) return nullptr;
  CSection* section = m_pList->GetSectionByAddr(m_start);
  // The start must match exactly: if the lookup for 0x1800 yields a section starting at 0x1000,
  // the result is null.
  return section && section->GetStartAddr() == m_start ? section : nullptr;
}

namespace {

// The cast keeps the bits, so a start address of 0x80000000 reaches the caller as a negative LONG.
template <class T>
HRESULT Answer(CSection* section, LONG* out, T value) {
  if (!out) return E_POINTER;
  if (!section) return E_FAIL;
  *out = static_cast<LONG>(value(*section));
  return S_OK;
}

}  // namespace

HRESULT CoKorvanSection::get_SectionStart(LONG* start) {
  return Answer(Find(), start, [](const CSection& s) { return s.GetStartAddr(); });
}

HRESULT CoKorvanSection::get_SectionSize(LONG* size) {
  return Answer(Find(), size, [](const CSection& s) { return s.GetSize(); });
}

HRESULT CoKorvanSection::get_SectionHasData(LONG* hasData) {
  return Answer(Find(), hasData, [](const CSection& s) { return s.HasData() ? 1 : 0; });
}

HRESULT CoKorvanSection::get_SectionSelected(LONG* selected) {
  return Answer(Find(), selected, [](const CSection& s) { return s.IsSelected() ? 1 : 0; });
}

HRESULT CoKorvanSection::put_SectionSelected(LONG selected) {
  CSection* section = Find();
  if (!section) return E_FAIL;
  section->SetSelection(selected ? TRUE : FALSE);
  return S_OK;
}

HRESULT CoKorvanSection::SectionCRC(LONG startValue, LONG* checksum) {
  if (!checksum) return E_POINTER;
  CSection* section = Find();
  if (!section) return E_FAIL;
  const BOOL byteSum = m_pServer && m_pServer->UsesByteSum();
  // Without a server the CRC-16 polynomial applies.
  CZEBCRCCalculator calculator(byteSum ? 0 : CZEBCRCCalculator::c_dwCRC16Polynom);
  calculator.SetCRC(static_cast<ULONG>(startValue));
  const BYTE* data = section->GetBuffer(0, FALSE);
  if (!data) return E_FAIL;
  calculator.AddBlock(section->GetSize(), data);
  *checksum = static_cast<LONG>(calculator.GetCRC());
  return S_OK;
}

HRESULT CoKorvanSection::SectionData(BYTE** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  CSection* section = Find();
  if (!section) return E_FAIL;
  BYTE* buffer = section->GetBuffer(0, FALSE);
  if (!buffer && m_pServer) {
    // Loading the file's data fills the list's buffers; the section is looked up again since the
    // load may have rebuilt the list.
    if (!m_pServer->LoadFileData()) return E_FAIL;
    section = Find();
    if (!section) return E_FAIL;
    buffer = section->GetBuffer(0, FALSE);
  }
  *data = buffer;
  // S_FALSE comes with a null pointer: no buffer exists, even after a load if there is a server.
  return buffer ? S_OK : S_FALSE;
}

HRESULT CreateKorvanSection(IUnknown* keeper, SectionList::CSectionList& list, ULONG start,
                            CKorvanSectionServer* server, IDispatch** section) {
  if (!section) return E_POINTER;
  *section = nullptr;
  CSection* found = list.GetSectionByAddr(start);
  if (!found || found->GetStartAddr() != start) return E_FAIL;
  platform::ComPtr<CoKorvanSection> object;
  if (FAILED(platform::CreateInstance(&object)) || !object) return E_OUTOFMEMORY;
  object->SetSection(keeper, &list, start, server);
  // The caller gets its own reference; the local one ends on return, which also frees the object
  // if the query fails.
  return object->QueryInterface(IID_DIZEBKorvanSection, reinterpret_cast<void**>(section));
}
