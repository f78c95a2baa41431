/*
 * Lets the user pick a serial port, the way it is to be remembered and a baud rate. The interface
 * object supplies the ports through a callback: FillPortList passes m_portLister to ListPorts, and
 * its AddPort puts each text into the drop-down and selects the remembered one. OK hands the
 * chosen port text back to the interface and keeps the rate in m_nBaudRate, which
 * RunBravelSetupDialog copies to its caller after IDOK.
 */
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "components/korvan/ui/BravelTargIntfSetupDlg.h"

#include <algorithm>
#include <cstring>

#include "components/korvan/res/resource.h"
#include "platform/core/Text.h"
#include "platform/ui/Controls.h"

namespace {
// A starting m_nBaudRate outside this table selects nothing, and OK is refused until the user
// picks a rate.
constexpr LONG kBravelBaudRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
}  // namespace

BEGIN_MESSAGE_MAP(CBravelTargIntfSetupDlg, CDialog)
  ON_BN_CLICKED(IDC_REFRESH_PORTS, &CBravelTargIntfSetupDlg::OnRefresh)
END_MESSAGE_MAP()

CBravelTargIntfSetupDlg::CBravelTargIntfSetupDlg(CBravelPortSelection* flashIntf, CWnd* parent)
    : CDialog(IDD, parent), m_pFlashIntf(flashIntf), m_portLister(*this) {}

void CBravelTargIntfSetupDlg::DoDataExchange(CDataExchange* dx) { CDialog::DoDataExchange(dx); }

LRESULT CBravelTargIntfSetupDlg::Combo(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
  return SendDlgItemMessage(m_hWnd, id, message, wParam, lParam);
}

BOOL CBravelTargIntfSetupDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Set before the ports are listed, so that AddPort can replace this default with the way the
  // remembered port was stored.
  CheckRadioButton(IDC_REMEMBER_DEVICE_NAME, IDC_REMEMBER_DESCRIPTION, IDC_REMEMBER_DESCRIPTION);
  FillPortList();
  Combo(IDC_BAUD_RATE, CB_RESETCONTENT);
  for (const LONG rate : kBravelBaudRates) {
    const std::string text = platform::Format("%d", static_cast<int>(rate));
    const LRESULT index = Combo(IDC_BAUD_RATE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (index < 0) continue;
    // The rate travels as item data, so OnOK needs neither the list order nor a parse of the text.
    Combo(IDC_BAUD_RATE, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(rate));
    if (rate == m_nBaudRate) Combo(IDC_BAUD_RATE, CB_SETCURSEL, static_cast<WPARAM>(index));
  }
  return TRUE;
}

// Called back from ListPorts, which FillPortList reaches only after checking m_pFlashIntf; hence
// the pointer is used here without a test.
void CBravelTargIntfSetupDlg::CPortListerPart::AddPort(const std::string& portText) {
  const LRESULT index = m_owner.Combo(IDC_PORT_SEL, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(portText.c_str()));
  if (index < 0) return;  // not added: skipped
  BOOL byDescription = FALSE;
  if (!m_owner.m_pFlashIntf->IsRememberedPort(portText, byDescription)) return;
  m_owner.Combo(IDC_PORT_SEL, CB_SETCURSEL, static_cast<WPARAM>(index));
  m_owner.CheckRadioButton(IDC_REMEMBER_DEVICE_NAME, IDC_REMEMBER_DESCRIPTION,
                           byDescription ? IDC_REMEMBER_DESCRIPTION : IDC_REMEMBER_DEVICE_NAME);
}

void CBravelTargIntfSetupDlg::FillPortList() {
  Combo(IDC_PORT_SEL, CB_RESETCONTENT);
  if (m_pFlashIntf) m_pFlashIntf->ListPorts(m_portLister);
}

void CBravelTargIntfSetupDlg::OnRefresh() { FillPortList(); }

void CBravelTargIntfSetupDlg::OnOK() {
  const LRESULT port = Combo(IDC_PORT_SEL, CB_GETCURSEL);
  if (port < 0) {
    KorvanMessageBox(IDS_INVALID_PORT_SELECTION, MB_OK | MB_ICONERROR);
    GotoDlgCtrl(GetDlgItem(IDC_PORT_SEL));
    return;
  }
  const LRESULT length = Combo(IDC_PORT_SEL, CB_GETLBTEXTLEN, static_cast<WPARAM>(port));
  // One character more than the reported length, for the terminator CB_GETLBTEXT writes; a
  // negative error length still gives a buffer of 1. The resize afterwards drops the terminator.
  std::string portText(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
  Combo(IDC_PORT_SEL, CB_GETLBTEXT, static_cast<WPARAM>(port), reinterpret_cast<LPARAM>(portText.data()));
  portText.resize(std::strlen(portText.c_str()));
  if (m_pFlashIntf) m_pFlashIntf->RememberPort(portText, IsDlgButtonChecked(IDC_REMEMBER_DESCRIPTION) == BST_CHECKED);
  const LRESULT rate = Combo(IDC_BAUD_RATE, CB_GETCURSEL);
  if (rate < 0) {
    KorvanMessageBox(IDS_INVALID_BAUD_RATE_SELECTION, MB_OK | MB_ICONERROR);
    GotoDlgCtrl(GetDlgItem(IDC_BAUD_RATE));
    return;
  }
  m_nBaudRate = static_cast<LONG>(Combo(IDC_BAUD_RATE, CB_GETITEMDATA, static_cast<WPARAM>(rate)));
  CDialog::OnOK();
}

INT_PTR RunBravelSetupDialog(HWND parent, CBravelPortSelection& ports, LONG& baudRate) {
  CBravelTargIntfSetupDlg dialog(&ports, parent ? CWnd::FromHandle(parent) : nullptr);
  dialog.m_nBaudRate = baudRate;
  const INT_PTR result = dialog.DoModal();
  if (result == IDOK) baudRate = dialog.m_nBaudRate;
  return result;
}
