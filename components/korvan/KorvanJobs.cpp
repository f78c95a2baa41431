// The server's whole-target jobs, cancel, the after-download step and the list of target
// memory that jobs changed.
#include "components/korvan/Korvan.h"
#include "components/korvan/engine/FlashModObject.h"
#include "components/korvan/engine/KorvanError.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "platform/core/Text.h"

namespace {
// The dialog command handler's commands the after-download step posts to the host.
constexpr DWORD kCmdOpenProgramDialog = 1;
constexpr DWORD kCmdProgram = 3;
}  // namespace

HRESULT CFlashModWrapperEx::OnActionText(BSTR text) {
  m_server.FireActionText(text ? platform::BstrToUtf8(text).c_str() : "");
  return S_OK;
}

HRESULT CFlashModWrapperEx::OnProgress(LONG percent) {
  m_server.FireProgress(percent);
  return S_OK;
}

// Each module in list order with the job wrapper attached: a ready module is announced (event 5)
// and its job run; a failure ends the walk with its HRESULT. A module that holds loaded data but
// is not ready fails the job, and so does a job that ran on none of the modules there are: nothing
// is ever reported done that was not done. A target without flash modules has nothing to do.
template <class J>
HRESULT CoKorvan::WholeTargetJob(J&& job) {
  return Guarded(TRUE, [&]() -> HRESULT {
    HRESULT result = S_OK;
    BOOL ran = FALSE;
    for (CoFlashMod* module : m_flashMods) {
      CFlashModWrapperEx wrapper(*this);
      try {
        wrapper.Attach(static_cast<DIZEBFlashMod*>(module), TRUE);
        m_jobModule = module;
        if (module->IsReady()) {
          std::string text;
          if (!module->Module() || !module->Module()->GetDescription(text) || text.empty()) text = module->DeviceName();
          FireFlashModName(text.c_str());
          job(wrapper);
          ran = TRUE;
        } else if (module->HasLoadedData(FALSE)) {
          result = module->ReportError(KE_NOT_READY_FOR_COMMAND, E_FAIL);
        }
      } catch (const CZEBException& e) {
        // The job's own answer: a cancelled one stays S_FALSE; the module reported its error.
        result = e.m_hr != S_OK ? e.m_hr : E_FAIL;
      }
      m_jobModule = nullptr;
      wrapper.Detach();
      if (result != S_OK) return FAILED(result) ? Fail(result) : result;
    }
    if (!ran && !m_flashMods.empty()) return Report(KE_NOT_READY_FOR_COMMAND, E_FAIL);
    return S_OK;
  });
}

HRESULT CoKorvan::EraseChip() {
  return WholeTargetJob([](CFlashModWrapperEx& module) { module.EraseChip(); });
}

HRESULT CoKorvan::EraseSelectedSectors() {
  return WholeTargetJob([](CFlashModWrapperEx& module) { module.EraseSelectedSectors(); });
}

HRESULT CoKorvan::ProgramSections() {
  return WholeTargetJob([](CFlashModWrapperEx& module) { module.ProgramSections(); });
}

HRESULT CoKorvan::VerifySections(BSTR logFile, LONG* differences) {
  if (!differences) return Fail(E_POINTER);
  *differences = 0;
  const std::string path = logFile ? platform::BstrToUtf8(logFile) : std::string();
  LONG sum = 0;
  const HRESULT hr =
      WholeTargetJob([&](CFlashModWrapperEx& module) { sum += module.VerifySections(path.c_str()); });
  *differences = sum;
  return hr;
}

// Chained: each module's checksum starts from the one before it.
HRESULT CoKorvan::CalcSectionsCheckSum(LONG onTarget, LONG, LONG* checksum) {
  if (!checksum) return Fail(E_POINTER);
  LONG value = 0;
  const HRESULT hr = WholeTargetJob(
      [&](CFlashModWrapperEx& module) { value = module.CalcSectionsCheckSum(onTarget, value); });
  *checksum = value;
  return hr;
}

// Without the lock: a job that runs on another thread is reached.
HRESULT CoKorvan::Cancel() {
  m_cancel = TRUE;
  if (CoFlashMod* module = m_jobModule) module->CancelJob();
  return S_OK;
}

void CoKorvan::AfterDownload() {
  bool loaded = false;
  for (CoFlashMod* module : m_flashMods)
    if (module->HasLoadedData(FALSE)) {
      loaded = true;
      break;
    }
  IUnknown* host = GuiFrame();
  if (!loaded || !host || (m_scriptRunning.load() & 0xFFFF) != 0 || m_hideOnMulticoreLoad) return;
  COleCmdTarHelper commands(host, &CLSID_CoKorvan);
  commands.DelayedExec(m_autoStartProgAfterDownload ? kCmdProgram : kCmdOpenProgramDialog, nullptr, nullptr, 0);
}

void CoKorvan::ClearChangedRanges() { m_changedRanges.RemoveSections(FALSE); }

void CoKorvan::AddChangedRange(ULONG address, ULONG length) {
  m_changedRanges.AddSection(address, length, nullptr, SectionList::ADD_MERGE);
}

// The host's memory-change notification belongs to the debugger framework, which this build
// has not: the list is kept for it.
void CoKorvan::ReportChangedRanges() {}
