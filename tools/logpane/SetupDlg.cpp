/*
 * Builds the one-page property sheet for the columns; DoDataExchange moves each column's
 * visibility between the page's own table and its check boxes, and OnDefaults resets that table.
 */
#include "tools/logpane/SetupDlg.h"

#include "platform/ui/CommonControls.h"
#include "tools/logpane/res/resource.h"

namespace {
// Indexed like CColumnTable, so the ids must keep the table's column order.
const int kSetupBoxes[CColumnTable::kColumns] = {IDC_COL_INDEX, IDC_COL_TYPE, IDC_COL_TIME, IDC_COL_SRC, IDC_COL_MSG};
}  // namespace

BEGIN_MESSAGE_MAP(CSetupPage, CPropertyPage)
ON_COMMAND(ID_HELP, &CSetupPage::OnHelp)
END_MESSAGE_MAP()

CSetupPage::CSetupPage(UINT templateId) : CPropertyPage(templateId) { m_psp.dwFlags |= PSP_HASHELP; }

BEGIN_MESSAGE_MAP(CColumnsPage, CSetupPage)
ON_BN_CLICKED(IDC_COL_DEFAULTS, &CColumnsPage::OnDefaults)
END_MESSAGE_MAP()

CColumnsPage::CColumnsPage() : CSetupPage(IDD_COLUMNS) {}

void CColumnsPage::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  for (int i = 0; i < CColumnTable::kColumns; ++i) {
    // DDX_Check writes checked only when saving; on load the line after it puts the same value
    // back.
    int checked = m_columns.At(i)->m_visible ? 1 : 0;
    DDX_Check(dx, kSetupBoxes[i], checked);
    m_columns.At(i)->m_visible = checked != 0;
  }
}

void CColumnsPage::OnDefaults() {
  m_columns.Defaults();
  UpdateData(FALSE);
}

CSetupDlg::CSetupDlg(CWnd* parent) : CPropertySheet(IDS_SETUP_CAPTION, parent, 0) {
  m_psh.dwFlags |= PSH_NOAPPLYNOW;
  AddPage(&m_columnsPage);
}
