/*
 * Edits the remap ranges in a list control whose cell texts are the working data: loading writes
 * m_ranges out as hex text, the buttons change rows only, and OK parses the rows back into a new
 * table. That table replaces m_ranges only after it has been checked as a whole, so a refused
 * exchange or Cancel leaves the owner's ranges as they were. Adding and modifying go through the
 * second dialog, which edits one range and refuses a size of 0 itself.
 */
#include "components/korvan/ui/AdvancedRemapDlg.h"

#include <cstdint>

#include "components/korvan/res/resource.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "framework/base/system/NumberParsing.h"
#include "platform/core/Text.h"
#include "platform/ui/Controls.h"

namespace {
constexpr DWORD kAdvancedRemapHelpContext = 3700;
constexpr int kRemapColumnWidth = 80;
// A cell is read back from at most this many characters.
constexpr int kRemapCellChars = 31;
}  // namespace

// ---------------------------------------------------------------- advanced remap

BEGIN_MESSAGE_MAP(CAdvancedRemapDlg, CDialog)
  ON_BN_CLICKED(IDC_REMAP_ADD, &CAdvancedRemapDlg::OnAdd)
  ON_BN_CLICKED(IDC_REMAP_MODIFY, &CAdvancedRemapDlg::OnModify)
  ON_BN_CLICKED(IDC_REMAP_REMOVE, &CAdvancedRemapDlg::OnRemove)
  ON_BN_CLICKED(IDC_REMAP_REMOVE_ALL, &CAdvancedRemapDlg::OnRemoveAll)
  ON_BN_CLICKED(IDC_HELP_BUTTON, &CAdvancedRemapDlg::OnHelp)
  ON_NOTIFY(NM_CLICK, IDC_REMAP_LIST, &CAdvancedRemapDlg::OnListClick)
  ON_NOTIFY(NM_DBLCLK, IDC_REMAP_LIST, &CAdvancedRemapDlg::OnListDoubleClick)
END_MESSAGE_MAP()

CAdvancedRemapDlg::CAdvancedRemapDlg(CWnd* parent) : CDialog(IDD, parent) {}

// The base call runs the loading exchange, which attaches m_list and fills it; only then can the
// style be set and the row count be asked for the buttons.
BOOL CAdvancedRemapDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  UpdateButtons();
  return TRUE;
}

// Writes the 0x prefix that lets ReadRow detect the base: 4096 becomes "0x1000" and is read back
// as 4096.
void CAdvancedRemapDlg::SetRow(int row, const RemapRange& range) {
  m_list.SetItemText(row, 0, platform::Format("0x%X", range.start).c_str());
  m_list.SetItemText(row, 1, platform::Format("0x%X", range.size).c_str());
  m_list.SetItemText(row, 2, platform::Format("0x%X", range.offset).c_str());
}

// range is written only after all three cells have parsed, so on FALSE the caller's value is
// untouched. Negative numbers and numbers above 0xFFFFFFFF are refused before the cast to 32 bits,
// which would otherwise cut 0x100000000 down to 0.
BOOL CAdvancedRemapDlg::ReadRow(int row, RemapRange& range) const {
  ULONG values[3] = {};
  for (int column = 0; column < 3; ++column) {
    char text[kRemapCellChars + 1] = {};
    m_list.GetItemText(row, column, text, sizeof text);
    int64_t value = 0;
    if (!StrVal64(text, &value, NumTypeDetect) || value < 0 || value > 0xFFFFFFFFll) return FALSE;
    values[column] = static_cast<ULONG>(value);
  }
  range = RemapRange{values[0], values[1], values[2]};
  return TRUE;
}

int CAdvancedRemapDlg::SelectedRow() const { return m_list.GetNextItem(-1, LVNI_SELECTED); }

// Ends in Fail, which leaves the exchange by an exception as in MFC, so callers need no return
// after it and the buttons must be brought up to date before.
void CAdvancedRemapDlg::ShowRow(CDataExchange* dx, int row) {
  dx->PrepareCtrl(IDC_REMAP_LIST);
  m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_list.EnsureVisible(row, FALSE);
  UpdateButtons();
  dx->Fail();
}

void CAdvancedRemapDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_REMAP_LIST, m_list);
  if (!dx->m_bSaveAndValidate) {
    m_list.DeleteAllItems();
    // Columns go one by one from the front until none is left, so a second loading exchange does
    // not double them.
    while (m_list.DeleteColumn(0)) {
    }
    m_list.InsertColumn(0, "Start", LVCFMT_LEFT, kRemapColumnWidth);
    m_list.InsertColumn(1, "Size", LVCFMT_LEFT, kRemapColumnWidth);
    m_list.InsertColumn(2, "Offset", LVCFMT_LEFT, kRemapColumnWidth);
    for (const RemapRange& range : m_ranges.Ranges()) {
      const int row = m_list.InsertItem(m_list.GetItemCount(), "");
      if (row >= 0) SetRow(row, range);
    }
    return;
  }
  // Rows in order: the first of size 0 stops the exchange, then the table must stand together.
  CRemapRangeTable table;
  // List row of each table entry. The two part ways once an unreadable row is left out: with row 1
  // skipped, entry 1 is row 2, and that is the row to show when IsValid refuses entry 1.
  std::vector<int> rows;
  for (int row = 0; row < m_list.GetItemCount(); ++row) {
    RemapRange range;
    if (!ReadRow(row, range)) continue;
    if (range.size == 0) {
      KorvanMessageBox(KorvanDialogText(m_hResource, IDS_REMAP_SIZE_ZERO).c_str(), MB_OK | MB_ICONERROR);
      ShowRow(dx, row);
    }
    table.Add(range);
    rows.push_back(row);
  }
  ULONG refused = 0;
  if (!table.IsValid(&refused)) {
    KorvanMessageBox(KorvanDialogText(m_hResource, IDS_INVALID_REMAP_RANGE).c_str(), MB_OK | MB_ICONERROR);
    ShowRow(dx, refused < rows.size() ? rows[refused] : 0);
  }
  m_ranges = table;
}

// Modify and Remove need a selected row, Remove All just a row. Nothing refreshes this by itself,
// so code that adds or deletes rows has to call it afterwards.
void CAdvancedRemapDlg::UpdateButtons() {
  const BOOL rows = m_list.GetItemCount() > 0;
  const BOOL selected = rows && SelectedRow() >= 0;
  if (CWnd* w = GetDlgItem(IDC_REMAP_MODIFY)) w->EnableWindow(selected);
  if (CWnd* w = GetDlgItem(IDC_REMAP_REMOVE)) w->EnableWindow(selected);
  if (CWnd* w = GetDlgItem(IDC_REMAP_REMOVE_ALL)) w->EnableWindow(rows);
}

void CAdvancedRemapDlg::OnAdd() {
  CRemapRangeDlg dialog(this);
  if (dialog.DoModal() == IDOK) {
    const int row = m_list.InsertItem(m_list.GetItemCount(), platform::Format("0x%X", dialog.m_nStart).c_str());
    if (row >= 0) {
      m_list.SetItemText(row, 1, platform::Format("0x%X", dialog.m_nSize).c_str());
      m_list.SetItemText(row, 2, platform::Format("0x%X", dialog.m_nOffset).c_str());
    }
  }
  UpdateButtons();
}

void CAdvancedRemapDlg::OnModify() {
  const int row = SelectedRow();
  RemapRange range;
  // The row's own text is the source, so a row that cannot be read opens no dialog.
  if (row >= 0 && ReadRow(row, range)) {
    CRemapRangeDlg dialog(this);
    dialog.m_nStart = range.start;
    dialog.m_nSize = range.size;
    dialog.m_nOffset = range.offset;
    if (dialog.DoModal() == IDOK) SetRow(row, RemapRange{dialog.m_nStart, dialog.m_nSize, dialog.m_nOffset});
  }
  UpdateButtons();
}

void CAdvancedRemapDlg::OnRemove() {
  const int row = SelectedRow();
  if (row >= 0) m_list.DeleteItem(row);
  UpdateButtons();
}

void CAdvancedRemapDlg::OnRemoveAll() {
  m_list.DeleteAllItems();
  UpdateButtons();
}

void CAdvancedRemapDlg::OnHelp() { ShowKorvanHelp(m_hWnd, m_hResource, kAdvancedRemapHelpContext); }

void CAdvancedRemapDlg::OnListClick(NMHDR*, LRESULT* result) {
  UpdateButtons();
  *result = 0;
}

void CAdvancedRemapDlg::OnListDoubleClick(NMHDR*, LRESULT* result) {
  OnModify();
  *result = 0;
}

// ---------------------------------------------------------------- one range

CRemapRangeDlg::CRemapRangeDlg(CWnd* parent)
    : CDialog(IDD, parent),
      m_startEdit(NumTypeHexadecimal, MfcExt::NumDecoPrefix, 8),
      m_sizeEdit(NumTypeHexadecimal, MfcExt::NumDecoPrefix, 8),
      m_offsetEdit(NumTypeHexadecimal, MfcExt::NumDecoPrefix, 8) {
  for (MfcExt::CNumericEdit* edit : {&m_startEdit, &m_sizeEdit, &m_offsetEdit}) edit->SetAllowEmpty(TRUE);
}

// Subclassing comes before the base call, since that runs the first DoDataExchange, which works
// through the three edit objects.
BOOL CRemapRangeDlg::OnInitDialog() {
  m_startEdit.SubclassDlgItem(IDC_RANGE_START, this);
  m_sizeEdit.SubclassDlgItem(IDC_RANGE_SIZE, this);
  m_offsetEdit.SubclassDlgItem(IDC_RANGE_OFFSET, this);
  CDialog::OnInitDialog();
  m_startEdit.SetFocus();
  return FALSE;  // the focus is set
}

void CRemapRangeDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  m_startEdit.DoDataExchange(dx, m_nStart);
  m_sizeEdit.DoDataExchange(dx, m_nSize);
  m_offsetEdit.DoDataExchange(dx, m_nOffset);
  // Only saving checks the size: a new range starts with size 0 and must still load.
  if (dx->m_bSaveAndValidate && m_nSize == 0) {
    dx->PrepareEditCtrl(IDC_RANGE_SIZE);
    KorvanMessageBox(KorvanDialogText(m_hResource, IDS_REMAP_SIZE_ZERO).c_str(), MB_OK | MB_ICONERROR);
    dx->Fail();
  }
}
