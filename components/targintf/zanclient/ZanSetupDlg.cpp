// The device access setup dialog's window (template 212) and the server selection (template 220).
#include "components/targintf/zanclient/ZanClient.h"
#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "platform/ui/Afx.h"
#include "platform/win/HtmlHelp.h"

namespace {

constexpr int kZanSelectTemplateId = 220;

// Probes the host when it opens; shows nothing of it. OK and Cancel only close it.
class CZanSelectDlg : public CDialog {
 public:
  CZanSelectDlg(CZanClient* client, const std::string& host, CWnd* parent)
      : CDialog(kZanSelectTemplateId, parent), m_pClient(client), m_strHost(host) {}

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // A null client skips the probe; the window opens all the same.
    if (m_pClient) m_pClient->ProbeHost(m_strHost.c_str());
    return TRUE;
  }

 private:
  CZanClient* m_pClient;
  std::string m_strHost;
};

// The window over a CZanSetupDlg that it references but does not own. UpdateData moves values
// through DoDataExchange, while clicks on the check boxes and radio buttons go through
// UpdateEnabling. Both write straight into m_data, so it can hold changed values even after
// Cancel; the caller has to go by the answer of DoModal.
class CZanSetupWnd : public CDialog {
 public:
  CZanSetupWnd(CZanSetupDlg& data, CWnd* parent) : CDialog(CZanSetupDlg::kTemplateId, parent), m_data(data) {}

  BOOL OnInitDialog() override {
    // The base call makes the first exchange, from m_data to the controls. It has to precede
    // UpdateEnabling, which reads the check boxes back and would otherwise overwrite m_data with
    // their blank state.
    CDialog::OnInitDialog();
    HWND list = ::GetDlgItem(m_hWnd, CZanSetupDlg::IDC_PORT_TYPE);
    ::SendMessage(list, CB_RESETCONTENT, 0, 0);
    // Stays -1 when the stored port type is not in the list; CB_SETCURSEL then leaves the list
    // without a selection.
    int selected = -1;
    for (int i = 0; i < CZanSetupDlg::kPortTypeCount; ++i) {
      // The returned index is used rather than i, because a sorted list may place the text
      // elsewhere. A negative result is an error, and that entry is left out.
      const LRESULT item =
          ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(CZanSetupDlg::PortTypeText(i)));
      if (item < 0) continue;
      ::SendMessage(list, CB_SETITEMDATA, item, CZanSetupDlg::PortTypeOfIndex(i));
      if (CZanSetupDlg::PortTypeOfIndex(i) == m_data.m_nPortType) selected = static_cast<int>(item);
    }
    ::SendMessage(list, CB_SETCURSEL, selected, 0);
    UpdateEnabling();
    return TRUE;
  }

  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, CZanSetupDlg::IDC_API_PATH, m_data.m_strApiPath);
    DDX_Check(dx, CZanSetupDlg::IDC_USE_REMOTE, m_data.m_bUseRemoteHost);
    DDX_Text(dx, CZanSetupDlg::IDC_HOST, m_data.m_strHost);
    DDX_Check(dx, CZanSetupDlg::IDC_TRY_START, m_data.m_bTryStart);
    // DDX_Radio works on an int and counts the buttons of the group from IDC_LOMA, so their order
    // in the template has to match the Radio values. It gives -1 when no button is checked; the
    // previous choice is kept then.
    int radio = m_data.m_radio;
    DDX_Radio(dx, CZanSetupDlg::IDC_LOMA, radio);
    if (dx->m_bSaveAndValidate && radio >= 0) m_data.m_radio = static_cast<CZanSetupDlg::Radio>(radio);
    DDX_Text(dx, CZanSetupDlg::IDC_SERVER_PATH, m_data.m_strServerPath);
    DDX_Check(dx, CZanSetupDlg::IDC_STOP, m_data.m_bStopOnExit);
    DDX_Check(dx, CZanSetupDlg::IDC_REMOVE_LOG, m_data.m_bRemoveLog);
  }

  void OnOK() override {
    // Validate looks only at m_data, so the controls have to be read into it first.
    if (!UpdateData(TRUE)) return;
    std::string message;
    int focus = 0;
    if (!m_data.Validate(&message, &focus)) {
      AfxMessageBox(message.c_str(), MB_OK | MB_ICONERROR);
      ::SetFocus(::GetDlgItem(m_hWnd, focus));
      return;
    }
    // Closes directly instead of through CDialog::OnOK, which would read the controls again and
    // replace the fixed path that Validate has just stored with the text of the edit field.
    EndDialog(IDOK);
  }

 private:
  // The check boxes and the radio choice as they are now, and the enabling rules over them.
  void UpdateEnabling() {
    m_data.m_bUseRemoteHost = ::IsDlgButtonChecked(m_hWnd, CZanSetupDlg::IDC_USE_REMOTE) == BST_CHECKED;
    m_data.m_bTryStart = ::IsDlgButtonChecked(m_hWnd, CZanSetupDlg::IDC_TRY_START) == BST_CHECKED;
    // The position in this array becomes the Radio value, so the order must follow the enum. The
    // control IDs cannot serve for that: IDC_LOMA is 334, but IDC_USB_CHIP is 331.
    static const int kRadios[] = {CZanSetupDlg::IDC_LOMA, CZanSetupDlg::IDC_USB_CHIP, CZanSetupDlg::IDC_USB_BOX,
                                  CZanSetupDlg::IDC_OTHER};
    for (int i = 0; i < 4; ++i)
      if (::IsDlgButtonChecked(m_hWnd, kRadios[i]) == BST_CHECKED) m_data.m_radio = static_cast<CZanSetupDlg::Radio>(i);
    static const int kRuled[] = {CZanSetupDlg::IDC_HOST,        CZanSetupDlg::IDC_TRY_START,
                                 CZanSetupDlg::IDC_LOMA,        CZanSetupDlg::IDC_USB_CHIP,
                                 CZanSetupDlg::IDC_USB_BOX,     CZanSetupDlg::IDC_OTHER,
                                 CZanSetupDlg::IDC_SERVER_PATH, CZanSetupDlg::IDC_SERVER_BROWSE,
                                 CZanSetupDlg::IDC_STOP,        CZanSetupDlg::IDC_REMOVE_LOG};
    // A control that gets a rule in IsEnabled must also be listed in kRuled, or its state here
    // never changes.
    for (int id : kRuled) ::EnableWindow(::GetDlgItem(m_hWnd, id), m_data.IsEnabled(id) ? TRUE : FALSE);
  }

  void Browse(int edit, const char* extension, const char* filter) {
    std::string start;
    if (CWnd* field = GetDlgItem(edit)) field->GetWindowText(start);
    CFileDialog files(TRUE, extension, start.c_str(), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, filter, this);
    // Only the edit field changes; m_data receives the path with the next exchange.
    if (files.DoModal() == IDOK) ::SetDlgItemText(m_hWnd, edit, files.GetPathName().c_str());
  }

  void OnApiBrowse() { Browse(CZanSetupDlg::IDC_API_PATH, "so", "ZAN-API Library (*.so)|*.so|All Files (*)|*||"); }
  void OnServerBrowse() { Browse(CZanSetupDlg::IDC_SERVER_PATH, nullptr, "Server executable|*|All Files (*)|*||"); }
  void OnRuleClicked() { UpdateEnabling(); }
  void OnHelp() {
    // Without a help file of its own, the dialog passes the same context number to the module's
    // help.
    if (!m_data.m_strHelpFile.empty())
      HtmlHelp(m_hWnd, m_data.m_strHelpFile.c_str(), HH_HELP_CONTEXT, static_cast<DWORD_PTR>(m_data.m_lHelpContext));
    else
      ModuleHelpFunc(static_cast<UINT>(m_data.m_lHelpContext), m_hWnd);
  }
  void OnSelect() {
    std::string host;
    // Read from the control, since text typed since the last exchange is not in m_data yet. An
    // empty field probes "localhost".
    if (CWnd* field = GetDlgItem(CZanSetupDlg::IDC_HOST)) field->GetWindowText(host);
    CZanSelectDlg select(m_data.m_pClient, host.empty() ? "localhost" : host, this);
    select.DoModal();
  }

  CZanSetupDlg& m_data;

  DECLARE_MESSAGE_MAP()
};

// Each control that UpdateEnabling reads (two check boxes, four radio buttons) needs its
// OnRuleClicked entry, or the enabling goes stale after a click on it.
BEGIN_MESSAGE_MAP(CZanSetupWnd, CDialog)
  ON_BN_CLICKED(CZanSetupDlg::IDC_API_BROWSE, &CZanSetupWnd::OnApiBrowse)
  ON_BN_CLICKED(CZanSetupDlg::IDC_SERVER_BROWSE, &CZanSetupWnd::OnServerBrowse)
  ON_BN_CLICKED(CZanSetupDlg::IDC_USE_REMOTE, &CZanSetupWnd::OnRuleClicked)
  ON_BN_CLICKED(CZanSetupDlg::IDC_TRY_START, &CZanSetupWnd::OnRuleClicked)
  ON_BN_CLICKED(CZanSetupDlg::IDC_LOMA, &CZanSetupWnd::OnRuleClicked)
  ON_BN_CLICKED(CZanSetupDlg::IDC_USB_CHIP, &CZanSetupWnd::OnRuleClicked)
  ON_BN_CLICKED(CZanSetupDlg::IDC_USB_BOX, &CZanSetupWnd::OnRuleClicked)
  ON_BN_CLICKED(CZanSetupDlg::IDC_OTHER, &CZanSetupWnd::OnRuleClicked)
  ON_BN_CLICKED(CZanSetupDlg::IDC_HELP, &CZanSetupWnd::OnHelp)
  ON_BN_CLICKED(CZanSetupDlg::IDC_SELECT, &CZanSetupWnd::OnSelect)
END_MESSAGE_MAP()

}  // namespace

INT_PTR CZanSetupDlg::DoModal() {
  CZanSetupWnd dialog(*this, m_hParent ? CWnd::FromHandle(m_hParent) : nullptr);
  return dialog.DoModal();
}
