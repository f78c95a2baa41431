/*
 * Carries one job from the dialog to a worker thread and its outcome back as a posted message.
 * OnInitDialog first points the events of the wrapper that drives the job at this window, then
 * posts the start message; OnStart creates the thread, which goes through RunJob to the module or
 * server wrapper. While it works, the wrapper's event messages update the text and progress
 * fields. OnJobDone joins the thread, turns code and count into the shown text and decides whether
 * the dialog closes. The borrowed event window is handed back only after the worker has been
 * joined.
 */
#include "components/korvan/ui/ExecCmdDlg.h"

#include <system_error>

#include "components/korvan/res/resource.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "platform/com/Runtime.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"
#include "platform/ui/Controls.h"

namespace {

constexpr DWORD kExecCmdHelpContext = 1700;

// Both conversions go through uint32_t so that a failure code, which is negative, is not
// sign-extended in a 64-bit WPARAM. E_FAIL travels as 0x80004005 with the upper half zero and
// comes back as the same negative HRESULT.
WPARAM ResultToWParam(HRESULT result) { return static_cast<WPARAM>(static_cast<uint32_t>(result)); }
HRESULT ResultFromWParam(WPARAM value) { return static_cast<HRESULT>(static_cast<uint32_t>(value)); }

}  // namespace

BEGIN_MESSAGE_MAP(CExecCmdDlg, CDialog)
  ON_BN_CLICKED(IDC_START, &CExecCmdDlg::OnStart)
  ON_BN_CLICKED(IDC_HELP_BUTTON, &CExecCmdDlg::OnHelp)
  ON_MESSAGE(CExecCmdDlg::kStartJobMessage, &CExecCmdDlg::OnStartJob)
  ON_MESSAGE(CExecCmdDlg::kJobDoneMessage, &CExecCmdDlg::OnJobDone)
  ON_MESSAGE(KorvanEventMessage::ActionText, &CExecCmdDlg::OnActionText)
  ON_MESSAGE(KorvanEventMessage::Progress, &CExecCmdDlg::OnProgress)
  ON_MESSAGE(KorvanEventMessage::FlashModName, &CExecCmdDlg::OnFlashModName)
  ON_MESSAGE(KorvanEventMessage::InfoText, &CExecCmdDlg::OnInfoText)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CExecCmdDlg::CExecCmdDlg(CKorvanWrapper& server, CFlashModWrapper& module, CZEBErrorInfoSinkWrapper* errorSink,
                         CWnd* parent)
    : CDialog(IDD, parent), m_server(server), m_module(module), m_pErrorSink(errorSink) {}

CExecCmdDlg::~CExecCmdDlg() {
  // OnDestroy has waited for the worker already, unless the window never got that far; what the
  // worker uses lives until it ends.
  if (m_worker.joinable()) m_worker.join();
  // Does nothing when OnDestroy has already handed the window back, as the first call clears
  // m_bEventWindowTaken.
  GiveBackEventWindow();
}

std::string CExecCmdDlg::Text(UINT id) const { return KorvanDialogText(m_hResource, id); }

BOOL CExecCmdDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (DisableHelp) GetDlgItem(IDC_HELP_BUTTON)->EnableWindow(FALSE);
  // These branches must pick the same wrapper as DrivenByServer, because GiveBackEventWindow uses
  // that test to decide where the saved handle goes. Job 7 takes the server's window even when a
  // valid module is held.
  if (JobCode == JobReadFileSections) {
    m_hWndPrevious = m_server.m_hWnd;
    m_server.m_hWnd = m_hWnd;
    GetDlgItem(IDC_CURRENT_DEVICE)->EnableWindow(FALSE);
  } else if (HasModule()) {
    m_hWndPrevious = m_module.m_hWnd;
    m_module.m_hWnd = m_hWnd;
    // The device name is only informative: if reading it raises, the field keeps its text and the
    // job still starts.
    try {
      std::string device = m_module.Description();
      if (device.empty()) device = m_module.Name();
      SetDlgItemText(IDC_CURRENT_DEVICE, device.c_str());
    } catch (const CZEBException&) {
    }
  } else {
    m_hWndPrevious = m_server.m_hWnd;
    m_server.m_hWnd = m_hWnd;
  }
  m_bEventWindowTaken = TRUE;
  // Posted, not called, so that initialisation finishes before the job begins and its first events
  // arrive.
  if (StartImmediately) PostMessage(kStartJobMessage);
  return TRUE;
}

// Relies on JobCode and the module's validity being what they were in OnInitDialog; otherwise the
// saved handle would go to the other wrapper.
void CExecCmdDlg::GiveBackEventWindow() {
  if (!m_bEventWindowTaken) return;
  m_bEventWindowTaken = FALSE;
  if (DrivenByServer())
    m_server.m_hWnd = m_hWndPrevious;
  else
    m_module.m_hWnd = m_hWndPrevious;
}

void CExecCmdDlg::OnDestroy() {
  // A joinable worker here means OnJobDone has not run, and its message can no longer reach this
  // window.
  if (m_worker.joinable()) {
    // Destroyed before the end message: the job is cancelled and its outcome taken here.
    if (!Cancelled) {
      Cancelled = TRUE;
      RequestCancel();
    }
    // The join must come before the reads: only then are the worker's writes to both fields
    // complete and visible to this thread.
    m_worker.join();
    ResultCode = m_workerResult;
    ResultCount = m_workerCount;
  }
  GiveBackEventWindow();
  CDialog::OnDestroy();
}

LRESULT CExecCmdDlg::OnStartJob(WPARAM, LPARAM) {
  OnStart();
  return 0;
}

void CExecCmdDlg::OnStart() {
  // The flag is not reset when a job ends, so a later start message or click has no effect.
  if (m_bStarted) return;  // one job per dialog
  m_bStarted = TRUE;
  GetDlgItem(IDC_START)->EnableWindow(FALSE);
  // The worker posts to this copy, so it need not read m_hWnd while the window's own thread may
  // change it.
  m_hWndWorkerTarget = m_hWnd;
  try {
    m_worker = std::thread([this] { ExecCmdThreadProc(this); });
  } catch (const std::system_error& e) {
    // The std::thread constructor throws when no thread can be created. m_worker then stays
    // unjoinable, so the later clean-up has nothing to wait for.
    ResultCode = E_FAIL;  // the job never ran
    ::MessageBox(m_hWnd, e.code().message().c_str(), kKorvanProductTitle, MB_OK | MB_ICONERROR);
    EndDialog(IDCANCEL);
    return;
  }
  CWnd* exit = GetDlgItem(IDCANCEL);
  exit->SetWindowText(Text(IDS_CANCEL).c_str());
  exit->EnableWindow(AllowCancel);
}

DWORD CExecCmdDlg::ExecCmdThreadProc(void* param) {
  auto* dialog = static_cast<CExecCmdDlg*>(param);
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Only S_OK lets the job run. Any other success code still has to be balanced by CoUninitialize,
  // whereas a failure must not be.
  if (init != S_OK) {
    if (SUCCEEDED(init)) CoUninitialize();
    ::PostMessage(dialog->m_hWndWorkerTarget, kJobDoneMessage, ResultToWParam(init), 0);
    return 0;
  }
  const DWORD start = GetTickCount();
  HRESULT result = S_OK;
  LONG count = 0;
  // No exception may leave the thread function, as that would terminate the process. An exception
  // carrying S_OK becomes E_FAIL, so a raised error is not reported as success.
  try {
    count = dialog->RunJob();
  } catch (const CZEBException& e) {
    result = e.m_hr != S_OK ? e.m_hr : E_FAIL;
  } catch (...) {
    result = E_UNEXPECTED;
  }
  // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and an end
  // of 0x10 give 32 ms. The three fields are set before the post because OnJobDone may run as soon
  // as the message is queued.
  dialog->ElapsedTime = GetTickCount() - start;
  dialog->m_workerResult = result;
  dialog->m_workerCount = count;
  ::PostMessage(dialog->m_hWndWorkerTarget, kJobDoneMessage, ResultToWParam(result), static_cast<LPARAM>(count));
  CoUninitialize();
  return 0;
}

// Runs on the worker thread and blocks until the wrapper call returns. The protect jobs and
// JobCheckSum need a module; without one they do nothing and end as a success with count 0, as
// does an unknown JobCode.
LONG CExecCmdDlg::RunJob() {
  const bool module = HasModule();
  // The count of the erase and program jobs: the sectors a module skipped.
  auto skipped = [this, module]() -> LONG {
    LONG value = 0;
    // Only the low 16 bits count as skipped sectors: 0x10003 yields 3. A value that can't be read
    // counts as 0.
    if (module && m_module.GetInternalValue("SectorsSkipped", value)) return value & 0xFFFF;
    return 0;
  };
  switch (JobCode) {
    case JobEraseChip:
      module ? m_module.EraseChip() : m_server.EraseChip();
      return skipped();
    case JobEraseSelectedSectors:
      module ? m_module.EraseSelectedSectors() : m_server.EraseSelectedSectors();
      return skipped();
    case JobProgram:
      module ? m_module.ProgramSections() : m_server.ProgramSections();
      return skipped();
    case JobVerify:
      return module ? m_module.VerifySections(VerifyLogPath.c_str()) : m_server.VerifySections(VerifyLogPath.c_str());
    case JobProtectChip:
      if (module) m_module.ProtectChip();
      return 0;
    case JobProtectSelectedSectors:
      if (module) m_module.ProtectSelectedSectors();
      return 0;
    case JobReadFileSections:
      m_server.ReadFileSections(ReadArgument);
      return 0;
    case JobSectionsCheckSum:
      return module ? m_module.CalcSectionsCheckSum(ChecksumOnTarget, ChecksumMode)
                    : m_server.CalcSectionsCheckSum(ChecksumOnTarget);
    case JobCheckSum:
      return module ? m_module.CalcCheckSum(ChecksumMode) : 0;
    default:
      return 0;
  }
}

// With no worker to join, either before the start or after OnJobDone, this closes the dialog.
// During a job it only asks for the cancel; the dialog stays until the end message arrives.
void CExecCmdDlg::OnCancel() {
  if (!m_worker.joinable()) {
    EndDialog(IDOK);
    return;
  }
  if (!AllowCancel || Cancelled) return;  // Escape and the close button act as the button would
  Cancelled = TRUE;
  RequestCancel();
}

// Called on the window's thread while the worker is inside RunJob. If the request raises, the job
// simply runs to its own end.
void CExecCmdDlg::RequestCancel() {
  try {
    if (!DrivenByServer())
      m_module.Cancel();
    else
      m_server.Cancel();
  } catch (const CZEBException&) {
  }
}

void CExecCmdDlg::CheckConnection() {
  try {
    if (m_server.IsValid() && !m_server.IsTargetConnected(1)) m_server.DisconnectTarget();
  } catch (const CZEBException&) {
  }
}

LRESULT CExecCmdDlg::OnJobDone(WPARAM result, LPARAM count) {
  // The worker has posted its last message, so this waits at most for its COM clean-up. Afterwards
  // IsRunning is false and OnCancel closes the dialog.
  if (m_worker.joinable()) m_worker.join();
  ResultCode = ResultFromWParam(result);
  ResultCount = static_cast<LONG>(count);
  BOOL closeNow = CloseWhenDone;
  std::string text;
  if (ResultCode < 0) {
    text = Text(IDS_FAILED);
    if (ShowErrors && m_pErrorSink) ShowKorvanSinkErrors(*m_pErrorSink, m_hWnd);
    CheckConnection();
    // After an error both flags are needed to close, whereas a cancelled job closes on
    // CloseWhenDone alone.
    closeNow = CloseWhenDone && CloseOnError;
  } else if (ResultCode == 1) {
    text = Text(IDS_CANCELLED);
    if (m_pErrorSink) m_pErrorSink->Clear();
    CheckConnection();
  } else {
    if (JobCode == JobVerify) {
      text = platform::Format("%d differences detected", ResultCount);
      if (ResultCount != 0) {
        // Differences share code 1 with a cancel; Cancelled and ResultCount tell them apart. With
        // 3 differences the caller sees code 1 and count 3.
        ResultCode = 1;
        closeNow = CloseWhenDone && CloseOnError;
      }
    } else if (JobCode == JobSectionsCheckSum) {
      text = platform::Format(ChecksumOnTarget ? "Checksum on target: 0x%04X" : "Checksum in buffer: 0x%04X",
                              static_cast<unsigned>(ResultCount));
      // Stays open even with CloseWhenDone, as otherwise the sum would vanish before it could be
      // read.
      closeNow = FALSE;
    } else if (JobCode == JobCheckSum) {
      text = platform::Format("Checksum: 0x%04X", static_cast<unsigned>(ResultCount));
      closeNow = FALSE;
    } else {
      text = Text(IDS_SUCCESS);
      if (ResultCount != 0) text += platform::Format(" (%d sectors skipped)", ResultCount);
    }
    if (ShowTime) text += platform::Format(" (Time: %d ms)", static_cast<int>(ElapsedTime));
  }
  SetDlgItemText(IDC_RESULT, text.c_str());
  if (closeNow) {
    EndDialog(IDOK);
  } else {
    CWnd* exit = GetDlgItem(IDCANCEL);
    exit->SetWindowText(Text(IDS_EXIT).c_str());
    exit->EnableWindow(TRUE);
  }
  return 0;
}

LRESULT CExecCmdDlg::OnActionText(WPARAM, LPARAM) {
  // The message carries no text, so it is fetched from the wrapper that drives the job.
  const std::string text = DrivenByServer() ? m_server.GetActionText() : m_module.GetActionText();
  SetDlgItemText(IDC_OPERATION, text.c_str());
  return 0;
}

LRESULT CExecCmdDlg::OnProgress(WPARAM percent, LPARAM) {
  SendDlgItemMessage(m_hWnd, IDC_PROGRESS, PBM_SETPOS, percent, 0);
  return 0;
}

LRESULT CExecCmdDlg::OnFlashModName(WPARAM, LPARAM) {
  SetDlgItemText(IDC_CURRENT_DEVICE, m_server.GetFlashModName().c_str());
  return 0;
}

LRESULT CExecCmdDlg::OnInfoText(WPARAM, LPARAM) {
  const std::string text = HasModule() ? m_module.GetInfoText() : m_server.GetInfoText();
  SetDlgItemText(IDC_RESULT, text.c_str());
  return 0;
}

void CExecCmdDlg::OnHelp() { ShowKorvanHelp(m_hWnd, m_hResource, kExecCmdHelpContext); }

// Catches F1 before it is dispatched to the control that has the focus.
BOOL CExecCmdDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1) {
    OnHelp();
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}
