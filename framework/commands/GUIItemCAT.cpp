/*
 * Keeps the chosen category as a number and converts it to and from a list position with
 * m_skipFirst as the offset. Before there is a window the number is only stored; Init later fills
 * the list and selects it, and a pick by the user writes it back. The conversion relies on the
 * list keeping the order of filling, so the box must not be sorted.
 */
#include "framework/commands/GUIItemCAT.h"

namespace {

constexpr UINT kToolsCategory = 6;

}  // namespace

BEGIN_MESSAGE_MAP(CGUIItemCAT, CComboBox)
ON_WM_CREATE()
ON_CONTROL_REFLECT(CBN_SELCHANGE, &CGUIItemCAT::OnSelChange)
END_MESSAGE_MAP()

CGUIItemCAT::CGUIItemCAT(UINT category, BOOL skipFirst) : m_category(category), m_skipFirst(skipFirst ? 1 : 0) {}

void CGUIItemCAT::Init() {
  CZEBGUICatNames().FillComboBox(*this, m_skipFirst ? 1 : 0, CZEBGUICatNames::kCount, -1);
  if (m_category != kNoCategory) SetCurSel(static_cast<int>(m_category) - m_skipFirst);
}

void CGUIItemCAT::SetMenuCAT(UINT category) {
  if (category == kNoCategory) category = kToolsCategory;
  if (m_hWnd == nullptr) {
    m_category = category;
    return;
  }
  // With the first category skipped, category 0 gives position -1, which clears the selection and
  // returns CB_ERR, so m_category keeps its old value.
  if (SetCurSel(static_cast<int>(category) - m_skipFirst) != CB_ERR) m_category = category;
}

BOOL CGUIItemCAT::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateAttached(0, WC_COMBOBOX, "", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                        parent != nullptr ? parent->GetSafeHwnd() : nullptr, id);
}

int CGUIItemCAT::OnCreate(LPCREATESTRUCT cs) {
  const int created = CComboBox::OnCreate(cs);
  if (created == -1) return -1;
  Init();
  return created;
}

void CGUIItemCAT::OnSelChange() {
  const int selected = GetCurSel();
  if (selected != CB_ERR) m_category = static_cast<UINT>(selected + m_skipFirst);
}

int CZEBGUICatNames::FillComboBox(CComboBox& box, int first, int last, int selection) const {
  box.ResetContent();
  if (first < 0) first = 0;
  // Init passes kCount itself, which is cut here to the last valid index.
  if (last > kCount - 1) last = kCount - 1;
  for (int category = first; category <= last; ++category) {
    const int item = box.AddString((*this)[category]);
    if (item < 0) continue;
    box.SetItemData(item, static_cast<DWORD_PTR>(category));
    if (category == selection) box.SetCurSel(item);
  }
  return box.GetCount();
}
