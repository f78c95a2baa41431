/*
 * Keeps a set of child dialogs on one spot of a parent dialog and shows one of them at a time.
 * AddPage creates each page's window and ties the page to a list entry; ActivatePage validates and
 * hides the shown page before it shows the next, and the dialog's OK runs the same validation. Tab
 * crosses between dialog and page through the focus helpers: each side's helper calls its own
 * FocusLeaving, which puts the focus on an edge control of the other side. OnDestroy undoes
 * AddPage.
 */
#include "components/targbase/StackedDialog.h"

#include "framework/header/ComponentResources.h"

namespace MfcExt {

// ---------------------------------------------------------------- focus helpers

bool CFocusHelperClient::SetFocusToEdge(bool forward) {
  const UINT id = forward ? m_nFirstCtrlId : m_nLastCtrlId;
  CWnd* window = FocusWindow();
  // An id of 0, or an id with no control behind it, leaves the focus where it is.
  if (id == 0 || !window) return false;
  CWnd* control = window->GetDlgItem(static_cast<int>(id));
  if (!control) return false;
  control->SetFocus();
  return true;
}

BEGIN_MESSAGE_MAP(CFocusHelper, CStatic)
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

BOOL CFocusHelper::Create(CWnd* parent) {
  return CStatic::Create("", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 1, 1), parent, kId);
}

void CFocusHelper::OnSetFocus(CWnd* previous) {
  // The high bit of GetKeyState is set while Shift is down, so Tab passes true and lands on the
  // other side's first control, while Shift+Tab passes false and lands on its last.
  if (m_pClient) m_pClient->FocusLeaving((::GetKeyState(VK_SHIFT) & 0x8000) == 0);
  CStatic::OnSetFocus(previous);
}

// ---------------------------------------------------------------- page

TStackedPage::TStackedPage(UINT templateId, CWnd* parent) : CDialog(templateId, parent), m_nTemplateId(templateId) {}

BOOL TStackedPage::OnInitDialog() {
  CDialog::OnInitDialog();
  m_focusHelper.Create(this);
  return TRUE;
}

void TStackedPage::OnOK() {
  // Owner() is null until AddPage has set the entry and again after OnDestroy, so Enter then does
  // nothing.
  if (TStackedDialog* owner = Owner()) owner->OnOK();
}

void TStackedPage::OnCancel() {
  if (TStackedDialog* owner = Owner()) owner->OnCancel();
}

void TStackedPage::FocusLeaving(bool forward) {
  if (TStackedDialog* owner = Owner()) owner->SetFocusToEdge(forward);
}

// ---------------------------------------------------------------- dialog

BEGIN_MESSAGE_MAP(TStackedDialog, CDialog)
ON_WM_DESTROY()
END_MESSAGE_MAP()

TStackedDialog::TStackedDialog(UINT placeholderId, UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), m_nPlaceholderId(placeholderId) {}

BOOL TStackedDialog::OnInitDialog() {
  // WS_EX_CONTROLPARENT, set next, lets the dialog manager walk into this dialog's child windows
  // when it looks for the next tab stop.
  CDialog::OnInitDialog();
  ::SetWindowLong(m_hWnd, GWL_EXSTYLE, ::GetWindowLong(m_hWnd, GWL_EXSTYLE) | static_cast<LONG>(WS_EX_CONTROLPARENT));
  m_focusHelper.Create(this);
  return TRUE;
}

void TStackedDialog::AddPage(TStackedPage* page, DWORD user1, DWORD user2, DWORD user3) {
  if (!page) return;
  // The page keeps a pointer to its entry. A std::list never moves its elements, so the pointer
  // stays valid as more pages are added; a vector would break it.
  TStackedPageEntry& entry = m_entries.emplace_back();
  entry.page = page;
  entry.owner = this;
  entry.user[0] = user1;
  entry.user[1] = user2;
  entry.user[2] = user3;
  // Set before Create, because OnInitDialog runs inside Create and a page may already ask for
  // Owner() there.
  page->m_pEntry = &entry;
  page->Create(page->TemplateId(), this);
  if (CWnd* placeholder = GetDlgItem(static_cast<int>(m_nPlaceholderId))) {
    // GetWindowRect gives screen coordinates, but a child window is placed in its parent's client
    // coordinates. Only the position is taken over; the page keeps its template's size.
    CRect rect;
    placeholder->GetWindowRect(&rect);
    ScreenToClient(&rect);
    page->SetWindowPos(nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
  }
  page->EnableWindow(TRUE);
  page->OnPageCreated();
  entry.created = 1;
}

bool TStackedDialog::ActivatePage(TStackedPage* page) {
  TStackedPageEntry* target = nullptr;
  TStackedPageEntry* current = nullptr;
  for (TStackedPageEntry& entry : m_entries) {
    if (!target && entry.page == page) target = &entry;
    if (!current && entry.active) current = &entry;
  }
  if (current) {
    // A refused validation returns before anything was hidden or any flag changed. Asking for the
    // page already shown also goes through this check, then hides and shows it again.
    if (!current->page->UpdateData(TRUE)) return false;
    current->page->OnPageDeactivate();
    current->page->ShowWindow(SW_HIDE);
    current->active = 0;
    OnPageSwitched(current->page, false);
  }
  if (target) {
    target->page->ShowWindow(SW_SHOW);
    target->page->Invalidate();
    target->page->UpdateWindow();
    // Runs before UpdateData(FALSE), so values the page sets in its members here still reach its
    // controls.
    target->page->OnPageActivate();
    target->active = 1;
    target->page->UpdateData(FALSE);
    OnPageSwitched(target->page, true);
  }
  return true;
}

bool TStackedDialog::ActivateFirstPage() { return m_entries.empty() ? true : ActivatePage(m_entries.front().page); }

bool TStackedDialog::ActivateNextPage() {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    // With pages A, B, C and B active, C is next; with C active, next equals end() and A follows.
    if (!it->active) continue;
    auto next = std::next(it);
    return ActivatePage(next == m_entries.end() ? m_entries.front().page : next->page);
  }
  return ActivateFirstPage();
}

TStackedPage* TStackedDialog::GetActivePage() const {
  for (const TStackedPageEntry& entry : m_entries)
    if (entry.active) return entry.page;
  return nullptr;
}

void TStackedDialog::OnOK() {
  TStackedPage* active = GetActivePage();
  if (active && !active->UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void TStackedDialog::FocusLeaving(bool forward) {
  if (TStackedPage* active = GetActivePage()) active->SetFocusToEdge(forward);
}

void TStackedDialog::OnDestroy() {
  for (TStackedPageEntry& entry : m_entries) {
    if (!entry.created) continue;
    // Cleared before the page's hooks run, so the entry no longer counts as created while they do.
    // OnPageDeactivate is called here for hidden pages too, not just for the active one.
    entry.created = 0;
    entry.page->OnPageDeactivate();
    entry.page->OnPageDestroy();
    entry.page->DestroyWindow();
    entry.page->m_pEntry = nullptr;
    entry.page = nullptr;
  }
  m_entries.clear();
  CDialog::OnDestroy();
}

// ---------------------------------------------------------------- message helpers

int ShowMessage(CWnd* window, const std::string& text, UINT type) {
  std::string caption;
  HWND owner = nullptr;
  if (window && window->m_hWnd) {
    owner = window->m_hWnd;
    window->GetWindowText(caption);
  }
  return ::MessageBox(owner, text.c_str(), caption.c_str(), type);
}

int ShowResourceMessage(CWnd* window, UINT stringId, UINT type) {
  std::string text;
  ZEBHeader::LoadComponentString(stringId, text, 1024);
  return ShowMessage(window, text, type);
}

}  // namespace MfcExt
