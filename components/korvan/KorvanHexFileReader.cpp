/*
 * Filters the data records of a program file and passes them to the flash modules through the
 * sink. ReadWith resets the state with Start and runs the format's reader, which calls back into
 * DataRecord for each data record; DataRecord shifts and cuts the record, and Pass hands over the
 * pieces. A module failure travels back through the reader as kAbortedByModule, with the real
 * HRESULT kept in m_moduleError.
 */
#include "components/korvan/KorvanHexFileReader.h"

#include <algorithm>
#include <cstdint>

using SectionList::CSection;
using SectionList::tagError;

void CKorvanHexFileReader::Start(SectionList::CSectionList* filter) {
  m_pFilter = filter;
  m_bOutside = FALSE;
  m_moduleError = S_OK;
}

tagError CKorvanHexFileReader::Pass(ULONG address, ULONG length, const BYTE* data) {
  ULONG taken = 0;
  const HRESULT hr = m_sink.WriteToFlashModules(address, length, data, &taken);
  if (FAILED(hr)) {
    m_moduleError = hr;
    return kAbortedByModule;
  }
  if (taken < length) m_bOutside = TRUE;
  return SectionList::ERR_NONE;
}

tagError CKorvanHexFileReader::DataRecord(ULONG address, ULONG length, const BYTE* data) {
  if (length == 0) return SectionList::ERR_NONE;
  if (m_shift) address = m_bShiftDown ? address - m_shift : address + m_shift;
  if (!m_pFilter) return Pass(address, length, data);
  // The parts of the record inside selected sections, each cut at the section's edges.
  const uint64_t end = uint64_t{address} + length;  // one past the record
  for (CSection* s = m_pFilter->GetFirstSection(TRUE); s; s = m_pFilter->GetNextSection(TRUE)) {
    // A 16-byte record at 0x0FF8 against a section starting at 0x1000 gives first 0x1000 and last
    // 0x1008, so 8 bytes go on from data + 8.
    const uint64_t first = std::max<uint64_t>(address, s->GetStartAddr());
    const uint64_t last = std::min<uint64_t>(end, uint64_t{s->GetStartAddr()} + s->GetSize());
    if (first >= last) continue;
    const tagError error = Pass(static_cast<ULONG>(first), static_cast<ULONG>(last - first), data + (first - address));
    if (error != SectionList::ERR_NONE) return error;
  }
  return SectionList::ERR_NONE;
}

HRESULT CKorvanHexFileReader::ReadWith(SectionList::CSectionListReader& reader, const char* path,
                                       SectionList::CSectionList* filter, SectionList::tagAddMode mode,
                                       std::string& errorText) {
  Start(filter);
  // ReadFileExt needs a list to fill, but the hooked InsertData diverts the records, so this one
  // is only a local placeholder.
  SectionList::CSectionList records;
  const tagError error = reader.ReadFileExt(records, path, TRUE, mode, m_bIgnoreErrors ? 1 : 0);
  if (error == SectionList::ERR_NONE) return S_OK;
  if (error == kAbortedByModule) return FAILED(m_moduleError) ? m_moduleError : E_FAIL;
  SectionList::GetErrorMessage(errorText, error, reader.GetLastLine());
  return E_FAIL;
}
