/*
 * Fills the section lists of monitor images: an extension's in one go from an Intel hex file, a
 * target monitor's piece by piece through AddSection and InsertData.
 */
#include "components/targintf/monext/MonExt.h"

#include "framework/seclist/IntelHexReader.h"

using namespace SectionList;

// A new file replaces the image: nothing of the one loaded before stays behind.
BOOL CZEBMonExt::Load(const char* path) {
  // Clear also drops the loaded flag, so both failure returns below leave IsLoaded FALSE.
  Clear();
  CIntelHexReader reader;
  if (reader.ReadFile(*this, path, 1, ADD_JOIN) != ERR_NONE) return FALSE;
  CSection* first = GetFirstSection(FALSE);
  if (!first) return FALSE;
  SetLoaded(first->GetStartAddr());
  return TRUE;
}

void CZEBTargMon::Clear() {
  m_image.RemoveSections(FALSE);
  m_family.RemoveSections(FALSE);
}

BOOL CZEBTargMon::AddSection(ULONG start, ULONG size) {
  return m_image.AddSection(start, size, nullptr, ADD_SEPARATE) == ERR_NONE;
}

BOOL CZEBTargMon::InsertData(ULONG address, ULONG size, const BYTE* data) {
  ULONG copied = 0;
  // A partial copy counts as failure: 6 of 8 bytes stored gives FALSE.
  return m_image.InsertData(address, size, data, &copied) == ERR_NONE && copied == size;
}

BYTE* CZEBTargMon::GetBufferByAddr(ULONG address) {
  CSection* section = m_image.GetSectionByAddr(address);
  return section ? section->GetBufferByAddr(address, TRUE) : nullptr;
}
