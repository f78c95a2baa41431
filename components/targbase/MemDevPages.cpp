#include "components/targbase/MemDevPages.h"

#include <algorithm>
#include <cstdio>

#include "components/targbase/McuInfo.h"
#include "components/targbase/MemDevInfo.h"
#include "components/targbase/Targbase.h"
#include "components/targbase/res/resource.h"
#include "framework/controls/DlgHelper.h"
#include "framework/header/ComponentResources.h"

namespace {

constexpr int kIntMemPageHelp = 8400;
constexpr int kExtMemPageHelp = 8500;
constexpr int kRangeColumnWidth = 70;

std::string RangeText(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

// ---------------------------------------------------------------- range arithmetic

std::string CRangeCalc::SizeText(ULONG size) {
  char text[32];
  if (size < 1024) {
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(size));
  } else {
    const double k = size / 1024.0;
    if (k >= 1024.0)
      std::snprintf(text, sizeof text, "%.3f M", size / 1048576.0);
    else
      std::snprintf(text, sizeof text, "%.3f K", k);
  }
  return text;
}

bool CRangeCalc::CutAtHighest() {
  if (End() <= highest) return false;
  size = highest - start + 1;
  return true;
}

void CRangeCalc::Spin(int delta) {
  uint64_t power = 0;
  for (uint64_t p = 1; p <= size; p <<= 1) power = p;
  uint64_t next;
  if (delta == -1)
    next = std::min<uint64_t>(power * 2, largest);
  else
    next = size == power ? power / 2 : power;
  size = static_cast<ULONG>(std::max<uint64_t>(next, 1));
  CutAtHighest();
}

bool CRangeCalc::SetStart(ULONG value) {
  if (value > highest) return false;
  start = value;
  CutAtHighest();
  return true;
}

CRangeCalc::EndResult CRangeCalc::SetEnd(ULONG value) {
  if (value < start) return EndResult::kBelowStart;
  const uint64_t wanted = static_cast<uint64_t>(value) - start + 1;
  if (wanted > largest) {
    size = largest;
    return EndResult::kTooLarge;
  }
  if (value <= highest) {
    size = static_cast<ULONG>(wanted);
    return EndResult::kTaken;
  }
  size = highest - start + 1;
  return EndResult::kCut;
}

// ---------------------------------------------------------------- range dialog

BEGIN_MESSAGE_MAP(CRangeEditDlg, CDialog)
ON_EN_KILLFOCUS(IDC_RANGE_START, &CRangeEditDlg::OnStartKillFocus)
ON_EN_KILLFOCUS(IDC_RANGE_END, &CRangeEditDlg::OnEndKillFocus)
ON_NOTIFY(UDN_DELTAPOS, IDC_RANGE_SPIN, &CRangeEditDlg::OnSpin)
END_MESSAGE_MAP()

CRangeEditDlg::CRangeEditDlg(DWORD digits, CWnd* parent)
    : CDialog(IDD_RANGE_EDIT, parent),
      m_startEdit(NumTypeHexadecimal, MfcExt::NumDecoNone, digits),
      m_endEdit(NumTypeHexadecimal, MfcExt::NumDecoNone, digits) {}

BOOL CRangeEditDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_calc.start = m_dwStart;
  m_calc.size = m_dwSize;
  m_calc.highest = m_dwHighest;
  m_calc.largest = m_dwLargest;
  m_calc.CutAtHighest();
  m_startEdit.SubclassDlgItem(IDC_RANGE_START, this);
  m_endEdit.SubclassDlgItem(IDC_RANGE_END, this);
  m_startEdit.SetValue(m_calc.start);
  ShowEnd();
  ShowSize();
  return TRUE;
}

void CRangeEditDlg::ShowEnd() { m_endEdit.SetValue(static_cast<DWORD>(m_calc.End())); }

void CRangeEditDlg::ShowSize() { SetDlgItemText(IDC_RANGE_SIZE, m_calc.SizeText().c_str()); }

void CRangeEditDlg::OnSpin(NMHDR* header, LRESULT* result) {
  m_calc.Spin(reinterpret_cast<NMUPDOWN*>(header)->iDelta);
  ShowEnd();
  ShowSize();
  *result = 1;  // the control keeps its position: the size is what moves
}

void CRangeEditDlg::OnStartKillFocus() {
  DWORD value = 0;
  if (!m_startEdit.CheckValue(&value) || !m_calc.SetStart(value)) {
    MessageBeep(MB_ICONHAND);
    m_startEdit.SetValue(m_calc.start);
    m_startEdit.SetFocus();
    return;
  }
  ShowEnd();
  ShowSize();
}

void CRangeEditDlg::OnEndKillFocus() {
  DWORD value = 0;
  if (!m_endEdit.CheckValue(&value)) value = 0;
  const CRangeCalc::EndResult result = m_calc.SetEnd(value);
  ShowSize();
  if (result == CRangeCalc::EndResult::kTaken) return;
  ShowEnd();
  m_endEdit.SetFocus();
  MessageBeep(MB_ICONHAND);
}

void CRangeEditDlg::OnOK() {
  m_dwStart = m_calc.start;
  m_dwSize = m_calc.size;
  EndDialog(IDOK);
}

// ---------------------------------------------------------------- listers

void CMyMemDevHandlerParamLister::OnValueAdded(int index, const std::string& description, const std::string&) {
  if (!m_combo.m_hWnd) return;
  const int item = m_combo.AddString(description.c_str());
  if (item >= 0) m_combo.SetItemData(item, static_cast<DWORD_PTR>(index));
}

// ---------------------------------------------------------------- common

void CMemDevPageBase::FillRanges(bool secondView) {
  if (!m_ranges.m_hWnd) return;
  m_ranges.DeleteAllItems();
  while (m_ranges.DeleteColumn(0)) {
  }
  m_ranges.InsertColumn(0, "Start", LVCFMT_LEFT, kRangeColumnWidth);
  m_ranges.InsertColumn(1, "End", LVCFMT_LEFT, kRangeColumnWidth);
  if (!m_pDevice) return;
  ULONG views = 1;
  if (secondView) m_pDevice->GetNumOfMapVars(&views);
  const size_t view = views > 1 ? 1 : 0;
  int row = 0;
  for (const CoZEBMemDevInfo::Range& range : m_pDevice->Ranges()) {
    const uint64_t start = range.start[view];
    m_ranges.InsertItem(row, RangeText(start).c_str());
    m_ranges.SetItemText(row, 1, RangeText(start + range.size - 1).c_str());
    ++row;
  }
}

void CMemDevPageBase::ToggleEnabled() {
  if (!m_pDevice) return;
  const EditTargEnableRequest request{m_pDevice, m_pDevice->Enabled() ? 0 : 1};
  SendEditorCommand(kEditCmdEnableNode, &request);
  m_nEnabled = m_pDevice->Enabled() ? BST_CHECKED : BST_UNCHECKED;
  CheckDlgButton(IDC_ENABLE, static_cast<UINT>(m_nEnabled));
}

// ---------------------------------------------------------------- on-chip page

BEGIN_MESSAGE_MAP(CIntMemPage, CMemDevPageBase)
ON_BN_CLICKED(IDC_ENABLE, &CIntMemPage::OnEnable)
END_MESSAGE_MAP()

CIntMemPage::CIntMemPage(CWnd* parent) : CMemDevPageBase(IDD_INTMEM_PAGE, parent) {}

BOOL CIntMemPage::OnInitDialog() {
  CMemDevPageBase::OnInitDialog();
  m_ranges.SubclassDlgItem(IDC_MEM_RANGES, this);
  return TRUE;
}

void CIntMemPage::OnPageActivate() {
  m_nEnabled = m_pDevice && m_pDevice->Enabled() ? BST_CHECKED : BST_UNCHECKED;
  FillRanges(true);
  UpdateData(FALSE);
  SetEditorHelpContext(kIntMemPageHelp);
}

void CIntMemPage::DoDataExchange(CDataExchange* dx) {
  CMemDevPageBase::DoDataExchange(dx);
  DDX_Check(dx, IDC_ENABLE, m_nEnabled);
}

// ---------------------------------------------------------------- external page

BEGIN_MESSAGE_MAP(CExtMemPage, CMemDevPageBase)
ON_CBN_SELCHANGE(IDC_MEM_HANDLER, &CExtMemPage::OnHandlerChanged)
ON_EN_CHANGE(IDC_MEM_DESCRIPTION, &CExtMemPage::OnDescriptionChange)
ON_BN_CLICKED(IDC_ENABLE, &CExtMemPage::OnEnable)
ON_BN_CLICKED(IDC_PAGE_ADD, &CExtMemPage::OnAdd)
ON_BN_CLICKED(IDC_PAGE_MODIFY, &CExtMemPage::OnModify)
ON_BN_CLICKED(IDC_PAGE_REMOVE, &CExtMemPage::OnRemove)
ON_NOTIFY(NM_CLICK, IDC_MEM_RANGES, &CExtMemPage::OnListClick)
ON_NOTIFY(NM_DBLCLK, IDC_MEM_RANGES, &CExtMemPage::OnListDblClick)
ON_NOTIFY(NM_RCLICK, IDC_MEM_RANGES, &CExtMemPage::OnListRClick)
ON_NOTIFY(LVN_KEYDOWN, IDC_MEM_RANGES, &CExtMemPage::OnListKeyDown)
ON_COMMAND(ID_RANGE_ADD, &CExtMemPage::OnMenuAdd)
ON_COMMAND(ID_RANGE_MODIFY, &CExtMemPage::OnMenuModify)
ON_COMMAND(ID_RANGE_REMOVE, &CExtMemPage::OnMenuRemove)
END_MESSAGE_MAP()

CExtMemPage::CExtMemPage(CWnd* parent)
    : CMemDevPageBase(IDD_EXTMEM_PAGE, parent),
      m_params{{0, IDC_MEM_PARAM0, IDC_MEM_PARAM0_LABEL}, {1, IDC_MEM_PARAM1, IDC_MEM_PARAM1_LABEL}} {}

BOOL CExtMemPage::OnInitDialog() {
  CMemDevPageBase::OnInitDialog();
  m_menu.LoadMenu(IDR_RANGE_MENU);
  m_ranges.SubclassDlgItem(IDC_MEM_RANGES, this);
  m_handler.SubclassDlgItem(IDC_MEM_HANDLER, this);
  for (CMyMemDevHandlerParamLister& param : m_params) param.m_combo.SubclassDlgItem(param.m_nComboId, this);
  return TRUE;
}

void CExtMemPage::OnHandlerAdded(int index, const std::string&, const std::string& description) {
  const int item = m_handler.AddString(description.c_str());
  if (item >= 0) m_handler.SetItemData(item, static_cast<DWORD_PTR>(index));
}

void CExtMemPage::OnPageActivate() {
  m_bDescriptionChanged = false;
  m_ranges.SetExtendedStyle(m_ranges.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  m_handler.ResetContent();
  if (m_pTarget) m_pTarget->ListHandlers(static_cast<CMemDevHandlerLister&>(*this));
  FillRanges(false);
  m_strDescription.clear();
  m_strName.clear();
  m_nEnabled = BST_UNCHECKED;
  m_nHandler = -1;
  if (m_pDevice) {
    m_pDevice->GetDescriptionText(m_strDescription);
    m_strName = m_pDevice->Name();
    m_nEnabled = m_pDevice->Enabled() ? BST_CHECKED : BST_UNCHECKED;
    platform::Bstr handler;
    if (m_pDevice->QueryHandler(&handler) == S_OK) m_nHandler = FindHandler(handler.Utf8());
  }
  FillParams();
  UpdateData(FALSE);
  UpdateRangeButtons();
  SetEditorHelpContext(kExtMemPageHelp);
}

void CExtMemPage::FillParams() {
  std::string family, type, handler;
  if (m_pDevice && m_pDevice->Mcu()) {
    family = m_pDevice->Mcu()->Family();
    type = m_pDevice->Mcu()->Type();
  }
  if (const char* key = GetHandlerName(m_nHandler)) handler = key;
  for (CMyMemDevHandlerParamLister& param : m_params) {
    param.Clear();
    param.m_strParamKey.clear();
    param.m_strParamCaption.clear();
    param.m_combo.ResetContent();
    if (!handler.empty() && m_pTarget)
      m_pTarget->GetHandlerParam(handler.c_str(), family.c_str(), type.c_str(), param.m_nParam, param.m_strParamKey,
                                 param.m_strParamCaption, param);
    const bool any = param.GetValueCount() > 0;
    MfcExt::CDlgHelper::EnableDlgItem(this, param.m_nLabelId, any);
    MfcExt::CDlgHelper::EnableDlgItem(this, param.m_nComboId, any);
    if (any)
      MfcExt::CDlgHelper::SetItemText(this, param.m_nLabelId, param.m_strParamCaption + " :");
    else
      param.m_combo.ResetContent();
  }
}

void CExtMemPage::OnHandlerChanged() {
  const int item = m_handler.GetCurSel();
  m_nHandler = item >= 0 ? static_cast<int>(m_handler.GetItemData(item)) : -1;
  FillParams();
  UpdateData(FALSE);
}

void CExtMemPage::OnDescriptionChange() {
  std::string text;
  GetDlgItemText(IDC_MEM_DESCRIPTION, text);
  if (text != m_strDescription) m_bDescriptionChanged = true;
}

void CExtMemPage::DoDataExchange(CDataExchange* dx) {
  CMemDevPageBase::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    if (!m_pDevice) return;
    for (CMyMemDevHandlerParamLister& param : m_params) {
      if (param.GetValueCount() == 0) continue;
      param.m_combo.SetCurSel(-1);  // none chosen until the device names one
      platform::Bstr value;
      if (m_pDevice->QueryStringEntry(platform::Bstr(param.m_strParamKey).Get(), &value) != S_OK) continue;
      const int index = param.FindValue(value.Utf8());
      for (int i = 0; index >= 0 && i < param.m_combo.GetCount(); ++i)
        if (static_cast<int>(param.m_combo.GetItemData(i)) == index) param.m_combo.SetCurSel(i);
    }
    m_handler.SetCurSel(-1);
    for (int i = 0; m_nHandler >= 0 && i < m_handler.GetCount(); ++i)
      if (static_cast<int>(m_handler.GetItemData(i)) == m_nHandler) m_handler.SetCurSel(i);
    DDX_Text(dx, IDC_MEM_DESCRIPTION, m_strDescription);
    DDX_Check(dx, IDC_ENABLE, m_nEnabled);
    return;
  }
  if (!m_pDevice || !m_bWritesEnabled) return;
  if (m_bDescriptionChanged) {
    GetDlgItemText(IDC_MEM_DESCRIPTION, m_strDescription);
    m_pDevice->SetDescription(m_strDescription);
    m_bDescriptionChanged = false;
  }
  std::string handler;
  if (const char* key = GetHandlerName(m_nHandler)) handler = key;
  std::string names[2], values[2];
  for (CMyMemDevHandlerParamLister& param : m_params) {
    if (param.GetValueCount() == 0) continue;
    const int item = param.m_combo.GetCurSel();
    const char* value = item >= 0 ? param.GetValue(static_cast<int>(param.m_combo.GetItemData(item))) : nullptr;
    if (!value) {
      MfcExt::ShowResourceMessage(this, IDS_SELECT_PARAMETER, MB_OK | MB_ICONWARNING);
      dx->PrepareCtrl(static_cast<int>(param.m_nComboId));
      dx->Fail();
    }
    names[param.m_nParam] = param.m_strParamKey;
    values[param.m_nParam] = value;
  }
  m_pDevice->SetHandler(handler, names, values);
}

int CExtMemPage::FirstSelectedRange() const { return m_ranges.GetNextItem(-1, LVNI_SELECTED); }

void CExtMemPage::UpdateRangeButtons() {
  const BOOL selected = m_ranges.m_hWnd && m_ranges.GetSelectedCount() > 0;
  MfcExt::CDlgHelper::EnableDlgItem(this, IDC_PAGE_MODIFY, selected);
  MfcExt::CDlgHelper::EnableDlgItem(this, IDC_PAGE_REMOVE, selected);
}

void CExtMemPage::EditRange(int index) {
  if (!m_pDevice) return;
  const auto& ranges = m_pDevice->Ranges();
  CRangeEditDlg dialog(8, this);
  if (index < 0 || static_cast<size_t>(index) >= ranges.size()) {
    index = -1;
    dialog.m_dwStart = ranges.empty() ? 0 : ranges.back().start[0] + ranges.back().size;
    dialog.m_dwSize = CRangeCalc::kDefaultSize;
  } else {
    dialog.m_dwStart = ranges[static_cast<size_t>(index)].start[0];
    dialog.m_dwSize = ranges[static_cast<size_t>(index)].size;
  }
  if (dialog.DoModal() != IDOK) return;
  const ULONG at = index < 0 ? CoZEBMemDevInfo::kAppend : static_cast<ULONG>(index);
  if (!m_pDevice->SetRange(at, dialog.m_dwStart, dialog.m_dwSize))
    MfcExt::ShowResourceMessage(this, IDS_RANGE_REFUSED, MB_OK | MB_ICONERROR);
  FillRanges(false);
  UpdateRangeButtons();
}

void CExtMemPage::RemoveSelectedRanges() {
  if (!m_pDevice) return;
  std::vector<int> rows;
  for (int i = m_ranges.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_ranges.GetNextItem(i, LVNI_SELECTED))
    rows.push_back(i);
  int removed = 0;
  for (int row : rows) {
    m_pDevice->RemoveRange(static_cast<size_t>(row - removed));
    m_ranges.DeleteItem(row - removed);
    ++removed;
  }
  UpdateRangeButtons();
}

void CExtMemPage::OnAdd() { EditRange(FirstSelectedRange()); }

void CExtMemPage::OnModify() {
  const int row = FirstSelectedRange();
  if (row >= 0) EditRange(row);
}

void CExtMemPage::OnListClick(NMHDR*, LRESULT* result) {
  UpdateRangeButtons();
  *result = 0;
}

void CExtMemPage::OnListDblClick(NMHDR* header, LRESULT* result) {
  EditRange(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem);
  *result = 0;
}

void CExtMemPage::OnListKeyDown(NMHDR* header, LRESULT* result) {
  const WORD key = reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey;
  if (key == VK_INSERT) EditRange(-1);
  if (key == VK_DELETE) RemoveSelectedRanges();
  *result = 0;
}

void CExtMemPage::OnListRClick(NMHDR*, LRESULT* result) {
  *result = 0;
  POINT cursor{};
  GetCursorPos(&cursor);
  CRect client(cursor.x, cursor.y, cursor.x, cursor.y);
  m_ranges.ScreenToClient(&client);
  m_nMenuIndex = m_ranges.HitTest(CPoint(client.left, client.top));
  CMenu* popup = m_menu.GetSubMenu(0);
  if (!popup) return;
  const bool hit = m_nMenuIndex >= 0;
  popup->EnableMenuItem(ID_RANGE_ADD, MF_BYCOMMAND | (hit ? MF_GRAYED : MF_ENABLED));
  popup->EnableMenuItem(ID_RANGE_MODIFY, MF_BYCOMMAND | (hit ? MF_ENABLED : MF_GRAYED));
  popup->EnableMenuItem(ID_RANGE_REMOVE, MF_BYCOMMAND | (hit ? MF_ENABLED : MF_GRAYED));
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, this);
}
