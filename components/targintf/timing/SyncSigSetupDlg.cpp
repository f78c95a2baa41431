// The sync signal setup dialog's window (template 201): the title "%s - %s" of the prefix and the
// template's caption, the five masks in the fields 204 to 208.
#include "components/targintf/timing/SyncSigSetup.h"
#include "platform/ui/Afx.h"

namespace {

class CSyncSigSetupWnd : public CDialog {
 public:
  CSyncSigSetupWnd(CSyncSigSetupDlg& data, CWnd* parent) : CDialog(201, parent), m_data(data) {}

  BOOL OnInitDialog() override {
    std::string caption;
    GetWindowText(caption);
    SetWindowText(m_data.Title(caption.c_str()).c_str());
    return CDialog::OnInitDialog();
  }

  void DoDataExchange(CDataExchange* dx) override {
    std::string fields[kSyncSigMaskCount];
    if (!dx->m_bSaveAndValidate) m_data.ExchangeOut(fields);
    for (int i = 0; i < kSyncSigMaskCount; ++i) DDX_Text(dx, CSyncSigSetupDlg::kFirstMaskField + i, fields[i]);
    if (!dx->m_bSaveAndValidate) return;
    int bad = 0;
    if (!m_data.ExchangeIn(fields, &bad)) {
      dx->PrepareEditCtrl(bad);
      dx->Fail();
    }
  }

 private:
  CSyncSigSetupDlg& m_data;
};

}  // namespace

INT_PTR CSyncSigSetupDlg::DoModal() {
  CSyncSigSetupWnd dialog(*this, m_hParent ? CWnd::FromHandle(m_hParent) : nullptr);
  return dialog.DoModal();
}
