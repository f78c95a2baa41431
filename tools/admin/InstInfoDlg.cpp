/*
 * Shows the installed products in a three-column list, which the product list fills by calling
 * back ListProduct once per product.
 */
#include "tools/admin/InstInfoDlg.h"

#include "tools/admin/res/resource.h"

CInstInfoDlg::CInstInfoDlg(const CInstInfoList& products, CWnd* parent)
    : CDialog(IDD_INSTINFO, parent), m_products(products) {}

void CInstInfoDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_INSTINFO_LIST, m_list);
}

BOOL CInstInfoDlg::OnInitDialog() {
  // The base call runs the data exchange that attaches m_list to its control, so it must come
  // before the columns are inserted.
  CDialog::OnInitDialog();
  m_list.InsertColumn(0, "Product", LVCFMT_LEFT, 250);
  m_list.InsertColumn(1, "Version", LVCFMT_LEFT, 80);
  m_list.InsertColumn(2, "Location", LVCFMT_LEFT, 300);
  m_list.DeleteAllItems();
  m_products.ForEach(*this);
  return TRUE;
}

void CInstInfoDlg::ListProduct(const std::string& product, const std::string& version, const std::string& location) {
  const int item = m_list.InsertItem(m_list.GetItemCount(), product.c_str());
  if (item < 0) return;
  m_list.SetItemText(item, 1, version.c_str());
  m_list.SetItemText(item, 2, location.c_str());
}
