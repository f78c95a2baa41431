// The server's whole-target jobs, cancel, the after-download step and the list of target
// memory that jobs changed.
#include "components/korvan/FlashModObject.h"
#include "components/korvan/Korvan.h"

HRESULT CoKorvan::EraseChip() { return E_NOTIMPL; }
HRESULT CoKorvan::EraseSelectedSectors() { return E_NOTIMPL; }
HRESULT CoKorvan::ProgramSections() { return E_NOTIMPL; }
HRESULT CoKorvan::VerifySections(BSTR, LONG*) { return E_NOTIMPL; }
HRESULT CoKorvan::CalcSectionsCheckSum(LONG, LONG, LONG*) { return E_NOTIMPL; }

// Without the lock: a job that runs on another thread is reached.
HRESULT CoKorvan::Cancel() {
  m_cancel = TRUE;
  if (CoFlashMod* module = m_jobModule) module->CancelJob();
  return S_OK;
}

void CoKorvan::AfterDownload() {}

void CoKorvan::ClearChangedRanges() { m_changedRanges.RemoveSections(FALSE); }

void CoKorvan::AddChangedRange(ULONG address, ULONG length) {
  m_changedRanges.AddSection(address, length, nullptr, SectionList::ADD_MERGE);
}

void CoKorvan::ReportChangedRanges() {}
