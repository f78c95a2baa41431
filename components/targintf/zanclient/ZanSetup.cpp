/*
 * Moves the device access settings through the setup dialog and holds the rules the dialog obeys,
 * apart from its window. ShowZanSetupDialog copies a CZanSetupData into a CZanSetupDlg, runs it
 * and copies the fields back only after IDOK. The radio choice and the server path are two views
 * of one setting: RadioOfPath derives the choice on the way in, and Validate writes the path of a
 * fixed choice on the way out.
 */
#include "components/targintf/zanclient/ZanSetup.h"

#include <strings.h>

#include "components/targintf/zanclient/ZanClient.h"
#include "platform/win/CommonDialogs.h"

BOOL ZanIsLocalHostName(const std::string& host) {
  return host.empty() || strcasecmp(host.c_str(), "localhost") == 0 ? TRUE : FALSE;
}

CZanSetupDlg::Radio CZanSetupDlg::RadioOfPath(const std::string& path) {
  if (strcasecmp(path.c_str(), kZanLomaServerPath) == 0) return kRadioLoma;
  if (strcasecmp(path.c_str(), kZanUsbChipServerPath) == 0) return kRadioUsbChip;
  if (strcasecmp(path.c_str(), kZanUsbBoxServerPath) == 0) return kRadioUsbBox;
  // An empty path matches no fixed one and lands here too.
  return kRadioOther;
}

const char* CZanSetupDlg::PathOfRadio(Radio radio) {
  switch (radio) {
    case kRadioLoma: return kZanLomaServerPath;
    case kRadioUsbChip: return kZanUsbChipServerPath;
    case kRadioUsbBox: return kZanUsbBoxServerPath;
    default: return nullptr;
  }
}

bool CZanSetupDlg::IsEnabled(int control) const {
  const bool tryEnabled = !m_bUseRemoteHost;
  // The rules chain: a remote host disables the start option, and with it the server controls,
  // even while m_bTryStart is still set.
  const bool servers = tryEnabled && m_bTryStart;
  switch (control) {
    case IDC_HOST: return m_bUseRemoteHost;
    case IDC_TRY_START: return tryEnabled;
    case IDC_LOMA:
    case IDC_USB_CHIP:
    case IDC_USB_BOX:
    case IDC_OTHER:
    case IDC_STOP:
    case IDC_REMOVE_LOG: return servers;
    case IDC_SERVER_PATH:
    case IDC_SERVER_BROWSE: return servers && m_radio == kRadioOther;
    default: return true;
  }
}

BOOL CZanSetupDlg::Validate(std::string* message, int* focus) {
  if (m_strApiPath.empty()) {
    *message = "Invalid ZAN API DLL path selected !";
    *focus = IDC_API_PATH;
    return FALSE;
  }
  if (m_bUseRemoteHost && m_strHost.empty()) {
    *message = "Invalid host name selected !";
    *focus = IDC_HOST;
    return FALSE;
  }
  // PathOfRadio is null only for kRadioOther, so a path typed by the user survives just for that
  // choice, and only there can the next check fail.
  if (const char* fixed = PathOfRadio(m_radio)) m_strServerPath = fixed;
  if (m_strServerPath.empty()) {
    *message = "Invalid ZAN server path selected !";
    *focus = IDC_SERVER_PATH;
    return FALSE;
  }
  return TRUE;
}

const char* CZanSetupDlg::PortTypeText(int index) {
  static const char* const kTexts[kPortTypeCount] = {"(any)", "JTAG", "USB", "Simulator"};
  return index >= 0 && index < kPortTypeCount ? kTexts[index] : "";
}

int CZanSetupDlg::PortTypeOfIndex(int index) {
  static const int kTypes[kPortTypeCount] = {0, ZAN_PORT_JTAG, ZAN_PORT_USB, ZAN_PORT_SIMULATOR};
  return index >= 0 && index < kPortTypeCount ? kTypes[index] : 0;
}

HRESULT ShowZanSetupDialog(CZEBDiagHelper* diag, CZanSetupData& setup, HWND owner, const std::string& helpFile,
                           LONG helpContext, const std::function<INT_PTR(CZanSetupDlg&)>& run) {
  CZanClient client(diag);
  client.Init(setup.m_strApiPath.c_str(), nullptr);  // a failure is reported; the dialog opens anyway
  CZanSetupDlg dlg(owner);
  dlg.m_strApiPath = setup.m_strApiPath;
  dlg.m_strHost = setup.m_strHost;
  // The setup stores no such flag: a non-empty host stands for it, and clearing the box stores an
  // empty host. A stored "localhost" therefore opens with the box checked.
  dlg.m_bUseRemoteHost = setup.m_strHost.empty() ? FALSE : TRUE;
  dlg.m_bTryStart = setup.m_bTryStart;
  dlg.m_strServerPath = setup.m_strServerPath;
  dlg.m_bStopOnExit = setup.m_bStopOnExit;
  dlg.m_bRemoveLog = setup.m_bRemoveLog;
  dlg.m_nServerSelection = setup.m_nServerSelection;
  dlg.m_nPortType = setup.m_nPortType;
  dlg.m_nPortSelection = setup.m_nPortSelection;
  dlg.m_strHelpFile = helpFile;
  dlg.m_lHelpContext = helpContext;
  // Borrowed from this stack frame: valid only while this function runs.
  dlg.m_pClient = &client;
  dlg.m_radio = CZanSetupDlg::RadioOfPath(setup.m_strServerPath);
  const INT_PTR answer = run ? run(dlg) : dlg.DoModal();
  // Cancel and the -1 of a window that cannot be shown both end as S_FALSE, with the setup
  // untouched.
  HRESULT hr = S_FALSE;
  if (answer == IDOK) {
    setup.m_strApiPath = dlg.m_strApiPath;
    setup.m_strHost = dlg.m_bUseRemoteHost ? dlg.m_strHost : std::string();
    setup.m_bTryStart = dlg.m_bTryStart;
    setup.m_strServerPath = dlg.m_strServerPath;
    setup.m_bStopOnExit = dlg.m_bStopOnExit;
    setup.m_bRemoveLog = dlg.m_bRemoveLog;
    setup.m_nServerSelection = dlg.m_nServerSelection;
    // The list shows the stored port type; OK keeps the one the dialog was given.
    setup.m_nPortType = dlg.m_nPortType;
    setup.m_nPortSelection = dlg.m_nPortSelection;
    hr = S_OK;
  }
  client.Exit();
  return hr;
}
