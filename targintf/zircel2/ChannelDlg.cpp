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

void CChannelDlg::OnOK() {
  CDialog::OnOK();
  if (m_pStorage) m_channel.Save(m_pStorage.Get());
}
