/*
 * Shows a modal dialog after a failed connection, with the collected error messages and the choice
 * to change the setup, view a report, retry, ignore or exit. CoZEBCantConnectBox keeps the
 * settings between calls; ShowDialog copies them into a CCantConnectDlg, runs it and takes the
 * result and the changed settings back. Inside the dialog a timer that is set anew after each tick
 * counts towards an automatic retry, and it is paused while the setup or the report is being
 * opened. End is where the controls are read back before the dialog closes.
 */
#include "components/utils/CantConnectBox.h"

#include "components/utils/Guard.h"
#include "components/utils/MsgBox.h"
#include "framework/base/comext/AtlExtErrorInfo.h"
#include "framework/base/system/FilePath.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/ZEBTargetWrappers.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/core/Text.h"
#include "platform/ui/Afx.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/HtmlHelp.h"

namespace krvutils {
namespace {

// The controls of dialog 206.
constexpr int kCantConnectMessages = 216;
constexpr int kCantConnectChange = 217;
constexpr int kCantConnectView = 218;
constexpr int kCantConnectBeep = 219;
constexpr int kCantConnectPeriodic = 220;
constexpr int kCantConnectInterval = 221;
constexpr int kCantConnectSpin = 222;
constexpr int kCantConnectRetry = 223;
constexpr int kCantConnectIgnore = 224;
constexpr int kCantConnectExit = 225;
constexpr UINT kCaretToStart = WM_USER + 1;

// Every line feed preceded by one carriage return; carriage returns of the text's own dropped.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

BEGIN_MESSAGE_MAP(CCantConnectDlg, CDialog)
  ON_BN_CLICKED(kCantConnectChange, &CCantConnectDlg::OnChange)
  ON_BN_CLICKED(kCantConnectView, &CCantConnectDlg::OnView)
  ON_BN_CLICKED(kCantConnectRetry, &CCantConnectDlg::OnRetry)
  ON_BN_CLICKED(kCantConnectIgnore, &CCantConnectDlg::OnIgnore)
  ON_BN_CLICKED(kCantConnectExit, &CCantConnectDlg::OnExit)
  ON_BN_CLICKED(kCantConnectPeriodic, &CCantConnectDlg::OnPeriodicRetry)
  ON_WM_TIMER()
  ON_EN_CHANGE(kCantConnectInterval, &CCantConnectDlg::OnIntervalChange)
  ON_MESSAGE(kCaretToStart, &CCantConnectDlg::OnCaretToStart)
END_MESSAGE_MAP()

CCantConnectDlg::CCantConnectDlg(CWnd* parent) : CDialog(IDD, parent) {}

// Runs in both directions: the base OnInitDialog fills the controls from the members, and
// UpdateData(TRUE) in End reads them back.
void CCantConnectDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Check(dx, kCantConnectBeep, m_bBeep);
  DDX_Check(dx, kCantConnectPeriodic, m_bPeriodicRetry);
  DDX_Text(dx, kCantConnectInterval, m_nRetryInterval);
}

// Joins the messages into one text, newest first, each under a line naming its source and followed
// by an empty line. Entries that are null or yield no details are left out.
std::string CCantConnectDlg::MessagesText(IZEBErrorInfoSink* sink) {
  std::string text;
  for (const auto& info : ErrorInfosNewestFirst(sink)) {
    std::string description, source;
    if (!info || !AtlExt::GetErrorInfo(info.Get(), description, &source, nullptr, nullptr, nullptr)) continue;
    text += "Message from component '" + source + "' :\r\n" + WithCrLf(description) + "\r\n\r\n";
  }
  return text;
}

BOOL CCantConnectDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (m_bBeep) MessageBeep(MB_ICONERROR);
  if (m_pErrorSource) SetDlgItemText(kCantConnectMessages, MessagesText(m_pErrorSource).c_str());
  // The focus is set by hand, which is why the method returns FALSE: after TRUE the dialog manager
  // would set the focus itself.
  GotoDlgCtrl(GetDlgItem(kCantConnectRetry));
  GetDlgItem(kCantConnectChange)->EnableWindow(m_pCallback || m_pTargIntf ? TRUE : FALSE);

  // A core's object stands for its target interface: take the target interface it carries.
  if (m_pTargIntf) {
    platform::ComPtr<IZEBCoreTargIntfAccess> access;
    platform::ComPtr<IUnknown> object;
    if (SUCCEEDED(m_pTargIntf->QueryInterface(IID_PPV_ARGS(&access))) &&
        SUCCEEDED(access->GetTargIntfObject(&object)) && object) {
      platform::ComPtr<IZEBTargIntf> targIntf;
      object->QueryInterface(IID_PPV_ARGS(&targIntf));
      // From here on the member stands for the target interface itself, which the report and
      // caption steps below query, so this exchange has to come before them. If the carried object
      // has no IZEBTargIntf, the member stays null and those steps use their defaults.
      m_pTargIntf.Reset();
      if (targIntf) m_pTargIntf = static_cast<IUnknown*>(targIntf.Get());
    }
  }

  // The report: the target interface's own, else the one in the installation folder.
  m_strReportPath.clear();
  platform::ComPtr<IZEBTargIntfConnFailedReport> report;
  BSTR path = nullptr;
  // Only S_OK counts as a report path; another success code such as S_FALSE leads to the default
  // file.
  if (m_pTargIntf && SUCCEEDED(m_pTargIntf->QueryInterface(IID_PPV_ARGS(&report))) &&
      report->GetReportPath(&path) == S_OK) {
    m_strReportPath = platform::BstrToUtf8(path);
  } else {
    std::string folder;
    QueryZEBPath(folder);
    // Adds the separator only where it is absent: "a/b" and "a/b/" give the same path. With an
    // empty folder the bare file name remains, relative to the current directory.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    m_strReportPath = folder + "__connection_failed_report__.txt";
  }
  // Frees the string on both branches; for a null BSTR this does nothing.
  SysFreeString(path);

  // The caption names the core.
  if (m_pTargIntf) {
    try {
      CZEBTargIntfWrapper2 targIntf;
      IDispatch* coreInfo = nullptr;
      if (targIntf.Attach(m_pTargIntf.Get()) && targIntf.GetCoreInfo(&coreInfo) && coreInfo) {
        CZEBCoreInfoWrapper2 core;
        std::string name;
        if (core.Attach(coreInfo) && core.GetVisibleName(1, name) && !name.empty()) {
          std::string old;
          GetWindowText(old);
          // The name goes in front of the existing caption: "Core" and "No connection" give "Core
          // - No connection".
          SetWindowText(platform::Format("%s - %s", name.c_str(), old.c_str()).c_str());
        }
        coreInfo->Release();
      }
    } catch (...) {
      // The caption stays as it is.
    }
  }

  // Must follow the choice of the path above. The file is looked for once, at opening, so a report
  // written later does not enable the button.
  GetDlgItem(kCantConnectView)->EnableWindow(Win32Ext::ExistFile(m_strReportPath.c_str()) ? TRUE : FALSE);
  if (m_bPeriodicRetry) StartRetryTimer();
  // The arrows offer 1 to 10, while SetRetryInterval also takes 0 as a way to switch the periodic
  // retry off.
  SendDlgItemMessage(m_hWnd, kCantConnectSpin, UDM_SETRANGE32, 1, 10);
  if (m_bNoExit) {
    GetDlgItem(kCantConnectExit)->ShowWindow(SW_HIDE);
    // Only the label changes: the button keeps its control id and still runs OnIgnore.
    SetDlgItemText(kCantConnectIgnore, "Cancel");
  }
  // Posted, not sent, so that it is handled from the message queue after this method has returned
  // and the dialog is set up.
  PostMessage(kCaretToStart);
  return FALSE;  // the focus is on "&Retry"
}

// An empty selection at 0 puts the caret before the first character, and EM_SCROLLCARET brings it
// into view, so the newest message is what the user sees first.
LRESULT CCantConnectDlg::OnCaretToStart(WPARAM, LPARAM) {
  SendDlgItemMessage(m_hWnd, kCantConnectMessages, EM_SETSEL, 0, 0);
  SendDlgItemMessage(m_hWnd, kCantConnectMessages, EM_SCROLLCARET, 0, 0);
  return 0;
}

void CCantConnectDlg::OnCancel() {
  // Escape and the close box do not end the dialog: only its three buttons do.
}

// The timer goes first so that no further tick can start a retry. The controls must be read before
// the dialog closes, because ShowDialog takes the settings from the members afterwards. EndDialog
// gets IDOK whatever the choice was; the outcome travels in m_nResult.
void CCantConnectDlg::End(int result) {
  m_nResult = result;
  StopRetryTimer();
  UpdateData(TRUE);
  EndDialog(IDOK);
}

// Stops a running timer first, so there is at most one. The tick count is left alone, so a pause
// for the setup or the report does not start the wait over.
void CCantConnectDlg::StartRetryTimer() {
  StopRetryTimer();
  m_nTimerId = SetTimer(kRetryTimer, kRetryPeriodMs, nullptr);
}

// Clearing the id makes a second stop harmless, which callers rely on: OnTimer stops the timer,
// and StartRetryTimer stops it again.
void CCantConnectDlg::StopRetryTimer() {
  if (m_nTimerId != 0) KillTimer(m_nTimerId);
  m_nTimerId = 0;
}

void CCantConnectDlg::OnTimer(UINT_PTR id) {
  CDialog::OnTimer(id);
  // The timer is ended on each tick and set again only if more waiting is needed, so no tick
  // arrives from it while a retry is under way. With interval 3, ticks 1 to 3 set it again and the
  // fourth retries.
  StopRetryTimer();
  // With interval n the automatic retry comes after n + 1 ticks.
  if (++m_nTicks > m_nRetryInterval) OnRetry();
  else StartRetryTimer();
}

// Flips the member instead of reading the check box, so both must start out equal; the base
// OnInitDialog sees to that. Switching on starts the count from 0.
void CCantConnectDlg::OnPeriodicRetry() {
  if (m_bPeriodicRetry) {
    m_bPeriodicRetry = 0;
    StopRetryTimer();
  } else {
    m_bPeriodicRetry = 1;
    m_nTicks = 0;
    StartRetryTimer();
  }
}

void CCantConnectDlg::OnIntervalChange() {
  std::string text;
  GetDlgItemText(kCantConnectInterval, text);
  LONG value = 0;
  // Text that cannot be read as a number, or a value of 0 or less, keeps the last interval, so a
  // field emptied while typing does no harm. OnTimer compares with the member on each tick, so a
  // new value counts at once.
  if (StrVal(text.c_str(), &value, NumTypeDetect) && value > 0) m_nRetryInterval = static_cast<UINT>(value);
}

void CCantConnectDlg::OnChange() {
  // Paused so that an automatic retry cannot fire behind the open setup window; the timer is set
  // again at the end if the periodic retry is on.
  StopRetryTimer();
  // The callback takes precedence over the target interface. Without one, IZEBTargIntfSetupDlg is
  // tried first, and the plain ShowSetup of IZEBTargIntf serves objects that do not offer it.
  if (m_pCallback) {
    m_pCallback->ShowSetup(m_hWnd);
  } else if (m_pTargIntf) {
    platform::ComPtr<IZEBTargIntfSetupDlg> setup;
    LONG result = 0;
    if (SUCCEEDED(m_pTargIntf->QueryInterface(IID_PPV_ARGS(&setup)))) {
      setup->ShowSetupDlg(m_hWnd, 1, 1, &result);
    } else {
      platform::ComPtr<IZEBTargIntf> targIntf;
      if (SUCCEEDED(m_pTargIntf->QueryInterface(IID_PPV_ARGS(&targIntf)))) targIntf->ShowSetup(m_hWnd, &result);
    }
  }
  if (m_bPeriodicRetry) StartRetryTimer();
}

// A callback can refuse the report through MayShowReport; without a callback it is opened whenever
// there is a path.
void CCantConnectDlg::OnView() {
  StopRetryTimer();
  // The desktop's opener shows the report (the path as its one argument; no shell).
  if ((!m_pCallback || m_pCallback->MayShowReport(m_hWnd)) && !m_strReportPath.empty())
    platform::OpenWithDesktopOpener(m_strReportPath.c_str());
  if (m_bPeriodicRetry) StartRetryTimer();
}

HRESULT CoZEBCantConnectBox::SetBeep(LONG beep) {
  m_bBeep = beep;
  return S_OK;
}

HRESULT CoZEBCantConnectBox::GetBeep(LONG* beep) {
  if (!beep) return E_POINTER;
  *beep = m_bBeep;
  return S_OK;
}

HRESULT CoZEBCantConnectBox::SetPeriodicRetry(LONG retry) {
  m_bPeriodicRetry = retry;
  return S_OK;
}

HRESULT CoZEBCantConnectBox::GetPeriodicRetry(LONG* retry) {
  if (!retry) return E_POINTER;
  *retry = m_bPeriodicRetry;
  return S_OK;
}

// Accepts 0 to 10; 11 is refused and the old value stays. An interval of 0 also turns the periodic
// retry off, but a later non-zero interval does not turn it on again: that takes SetPeriodicRetry.
HRESULT CoZEBCantConnectBox::SetRetryInterval(ULONG seconds) {
  if (seconds > 10) return E_INVALIDARG;
  m_nRetryInterval = seconds;
  if (seconds == 0) m_bPeriodicRetry = 0;
  return S_OK;
}

HRESULT CoZEBCantConnectBox::GetRetryInterval(LONG* seconds) {
  if (!seconds) return E_POINTER;
  *seconds = static_cast<LONG>(m_nRetryInterval);
  return S_OK;
}

// Null is refused, so a source once set can be replaced but not removed. SetTargetInterface and
// SetSetupCallback keep the same rule.
HRESULT CoZEBCantConnectBox::SetErrorSource(IZEBErrorInfoSink* sink) {
  if (!sink) return E_INVALIDARG;
  m_pErrorSource = sink;
  return S_OK;
}

HRESULT CoZEBCantConnectBox::SetTargetInterface(IUnknown* targetInterface) {
  if (!targetInterface) return E_INVALIDARG;
  m_pTargIntf = targetInterface;
  return S_OK;
}

HRESULT CoZEBCantConnectBox::SetNoExit(LONG noExit) {
  m_bNoExit = noExit;
  return S_OK;
}

HRESULT CoZEBCantConnectBox::GetNoExit(LONG* noExit) {
  if (!noExit) return E_POINTER;
  *noExit = m_bNoExit;
  return S_OK;
}

HRESULT CoZEBCantConnectBox::SetSetupCallback(IZEBCantConnectSetupCallback* callback) {
  if (!callback) return E_INVALIDARG;
  m_pCallback = callback;
  return S_OK;
}

HRESULT CoZEBCantConnectBox::ShowDialog(HWND parent, LONG* result) {
  if (!result) return E_POINTER;
  return GuardUnexpected([&] {
    CCantConnectDlg dialog(parent ? CWnd::FromHandle(parent) : nullptr);
    // The flags are reduced to 0 or 1 because they feed check boxes, while the setters accept
    // other non-zero numbers too.
    dialog.m_bBeep = m_bBeep ? 1 : 0;
    dialog.m_bPeriodicRetry = m_bPeriodicRetry ? 1 : 0;
    dialog.m_nRetryInterval = m_nRetryInterval;
    dialog.m_bNoExit = m_bNoExit;
    dialog.m_pErrorSource = m_pErrorSource.Get();
    // The dialog may exchange its own pointer for the target interface a core carries; the box
    // keeps the object it was given.
    dialog.m_pTargIntf = m_pTargIntf;
    dialog.m_pCallback = m_pCallback.Get();
    dialog.DoModal();
    *result = dialog.m_nResult;
    // The user's choices become the defaults of the next ShowDialog. The no-exit flag is not
    // copied back, as the dialog does not change it.
    m_bBeep = dialog.m_bBeep;
    m_bPeriodicRetry = dialog.m_bPeriodicRetry;
    m_nRetryInterval = dialog.m_nRetryInterval;
    return S_OK;
  });
}

}  // namespace krvutils
