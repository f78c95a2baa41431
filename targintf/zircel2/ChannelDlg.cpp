#include "targintf/zircel2/ChannelDlg.h"

#include "framework/header/ComponentResources.h"

CChannelDlg::CChannelDlg(CWnd* parent) : CDialog(IDD, parent) {}

BOOL CChannelDlg::OnInitDialog() {
  m_channel.SubclassDlgItem(kChannelBox, this);
  if (m_pSite) m_channel.SetClientSite(m_pSite.Get());
  if (m_pStorage) m_channel.Load(m_pStorage.Get());
  return CDialog::OnInitDialog();
}

void CChannelDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) return;
  unsigned channel = 0;
  if (!m_channel.GetUINT(&channel)) {
    dx->PrepareCtrl(kChannelBox);
    std::string text;
    ZEBHeader::LoadComponentString(kNoAddressString, text);
    AfxMessageBox(text.c_str(), MB_OK);
    dx->Fail();
  }
  m_dwChannel = channel;
}

// The history goes to the storage only when the dialog ends with OK: a text that does not
// evaluate keeps the dialog open, and a Cancel after it must leave the stored history as it was.
void CChannelDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (m_pStorage) m_channel.Save(m_pStorage.Get());
  EndDialog(IDOK);
}
