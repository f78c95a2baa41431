// The dialog "Installed Products": the releases of the suite the system knows as installed, with
// their versions and installation folders.
#pragma once

#include <string>

#include "platform/ui/AfxCmn.h"
#include "platform/ui/Dialog.h"
#include "tools/admin/InstInfoList.h"

class CInstInfoDlg : public CDialog, public CInstInfoLister {
 public:
  CInstInfoDlg(const CInstInfoList& products, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void ListProduct(const std::string& product, const std::string& version, const std::string& location) override;

 private:
  const CInstInfoList& m_products;
  CListCtrl m_list;
};
