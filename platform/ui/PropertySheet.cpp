// The tabbed property sheet: a dialog made here with a tab strip and the sheet's buttons, pages
// as child dialogs from their own templates, and the page notifications in the host platform's
// order (PSN_KILLACTIVE before a page is left, PSN_SETACTIVE when one is shown, PSN_APPLY to
// every page made so far on OK and Apply, PSN_QUERYCANCEL and PSN_RESET on Cancel).
#include "platform/ui/PropertySheet.h"

#include <algorithm>
#include <cstdio>

#include "platform/resources/Resources.h"
#include "platform/ui/UiInternal.h"

namespace {

// A dialog unit count in pixels, rounded as the dialog manager rounds it.
int Units(int value, int base, int per) { return (value * base + per / 2) / per; }

// Handed to MakeDialog for sheets and pages alike, it ties the new window to its C++ object.
// AfxSheetProc finds the sheet through that tie, so the tie has to be there before WM_INITDIALOG
// arrives.
void AttachObject(HWND hwnd, void* object) { static_cast<CWnd*>(object)->SubclassWindow(hwnd); }

// The page's template: the one in memory (PSP_DLGINDIRECT), else its module's.
bool LoadPageTemplateOf(const CPropertyPage& page, platform::DialogTemplate& dialog) {
  if (page.m_psp.dwFlags & PSP_DLGINDIRECT)
    return platform::DecodeDialogTemplate(static_cast<const BYTE*>(page.m_psp.pResource), page.m_psp.cbResource, dialog);
  return platform::LoadDialogTemplate(page.m_hResource, page.m_lpszTemplateName.c_str(), dialog);
}

// Decodes the whole template just for its caption; a template that cannot be loaded gives an empty
// title, not an error.
std::string TitleOfTemplate(const CPropertyPage& page) {
  platform::DialogTemplate dialog;
  if (!LoadPageTemplateOf(page, dialog)) return {};
  return dialog.caption;
}

}  // namespace

// ---- CPropertyPage ----

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) {
  // The template is looked up in the module that constructs the page, found from the return
  // address. That address has to be taken here: inside Init it would point back into this
  // constructor. Id 130 is kept as "#130", the form WizardStep compares with.
  Init(platform::ModuleFromAddress(__builtin_return_address(0)), "#" + std::to_string(templateId), captionId);
}

CPropertyPage::CPropertyPage(LPCSTR templateName, UINT captionId) {
  Init(platform::ModuleFromAddress(__builtin_return_address(0)), templateName ? templateName : "", captionId);
}

// Shared by both constructors. A captionId of 0 leaves PSP_USETITLE unset, so GetTitle falls
// through to the template's own caption.
void CPropertyPage::Init(HMODULE module, const std::string& templateName, UINT captionId) {
  m_hResource = module;
  m_lpszTemplateName = templateName;
  m_psp.dwSize = sizeof m_psp;
  m_psp.hInstance = m_hResource;
  if (captionId != 0) {
    platform::LoadStringText(m_hResource, captionId, m_strCaption);
    m_psp.dwFlags |= PSP_USETITLE;
    // Points into m_strCaption without copying, so it holds only as long as that string is not
    // changed.
    m_psp.pszTitle = m_strCaption.c_str();
  }
}

// Leaves the sheet's list, so that the sheet keeps no pointer to a dead page. The sheet's
// destructor clears m_pSheet in turn, which lets either of the two go first.
CPropertyPage::~CPropertyPage() {
  if (m_pSheet != nullptr) m_pSheet->RemovePage(this);
}

// The title set in m_psp wins, then the loaded caption, then the caption of the page's template.
std::string CPropertyPage::GetTitle() const {
  if ((m_psp.dwFlags & PSP_USETITLE) && m_psp.pszTitle != nullptr) return m_psp.pszTitle;
  if (!m_strCaption.empty()) return m_strCaption;
  return TitleOfTemplate(*this);
}

// The first activation only clears the flag; later ones copy the members into the controls again.
// RemovePage sets the flag once more, because a page added again gets a new window.
BOOL CPropertyPage::OnSetActive() {
  if (m_bFirstSetActive) m_bFirstSetActive = false;
  else UpdateData(FALSE);
  return TRUE;
}

// Moves the controls' contents into the members. When that fails the answer is FALSE, which
// OnNotify turns into a refusal to leave the page.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

// The base accepts every time, since bad input has already been refused in OnKillActive. An
// override that returns FALSE stops ApplyAll at this page.
BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

BOOL CPropertyPage::OnQueryCancel() { return TRUE; }

// WizardStep reads the answer: 0 goes to the neighbouring page, -1 stays, and another value is the
// template id of the page to go to.
LRESULT CPropertyPage::OnWizardBack() { return 0; }
LRESULT CPropertyPage::OnWizardNext() { return 0; }
// WizardFinish sends no PSN_KILLACTIVE, so the last page's input is checked and taken over here.
BOOL CPropertyPage::OnWizardFinish() { return OnKillActive(); }

// The flag is kept even without a sheet window. With one, the sheet is told by message, finds the
// page by its window handle and works out the state of Apply anew.
void CPropertyPage::SetModified(BOOL changed) {
  m_bModified = changed != FALSE;
  if (m_pSheet != nullptr && m_pSheet->m_hWnd != nullptr)
    ::SendMessage(m_pSheet->m_hWnd, changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  // Only notifications that carry the sheet's window as sender are page notifications; those of
  // the page's own controls go on to CDialog.
  if (header == nullptr || m_pSheet == nullptr || header->hwndFrom != m_pSheet->m_hWnd)
    return CDialog::OnNotify(wParam, lParam, result);
  LRESULT r = 0;
  switch (header->code) {
    // The handlers answer TRUE for consent, but the notifications want something else: -1 refuses
    // PSN_SETACTIVE, while TRUE refuses PSN_KILLACTIVE, PSN_QUERYCANCEL and PSN_WIZFINISH.
    case PSN_SETACTIVE: r = OnSetActive() ? 0 : -1; break;
    case PSN_KILLACTIVE: r = OnKillActive() ? FALSE : TRUE; break;
    case PSN_APPLY:
      r = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
      // A page that refuses stays marked as modified, so its changes still count when PageChanged
      // decides about Apply.
      if (r == PSNRET_NOERROR) m_bModified = false;
      break;
    case PSN_RESET: OnReset(); break;
    case PSN_QUERYCANCEL: r = OnQueryCancel() ? FALSE : TRUE; break;
    case PSN_WIZBACK: r = OnWizardBack(); break;
    case PSN_WIZNEXT: r = OnWizardNext(); break;
    case PSN_WIZFINISH: r = OnWizardFinish() ? FALSE : TRUE; break;
    // Help reaches the page as an ordinary ID_HELP command, so the page can answer it with a
    // command handler.
    case PSN_HELP: ::SendMessage(m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_HELP), 0), 0); break;
    default: return CDialog::OnNotify(wParam, lParam, result);
  }
  if (result != nullptr) *result = r;
  return TRUE;
}

// ---- CPropertySheet ----

INT_PTR AfxSheetProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
  // Every other message is left to the dialog manager's default handling.
  if (message != WM_INITDIALOG) return FALSE;
  // The cast gives null when no object is tied to the window or when it is no sheet; TRUE then
  // lets the dialog manager set the focus itself.
  auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hwnd));
  return sheet ? sheet->OnInitDialog() : TRUE;
}

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage) : m_pParentWnd(parent) {
  platform::LoadStringText(platform::ModuleFromAddress(__builtin_return_address(0)), captionId, m_strCaption);
  m_psh.dwSize = sizeof m_psh;
  m_psh.dwFlags = PSH_PROPSHEETPAGE;
  m_psh.nStartPage = selectPage;
  // Points into m_strCaption, so whoever changes that string has to set this pointer again, as
  // SetTitle does.
  m_psh.pszCaption = m_strCaption.c_str();
}

CPropertySheet::CPropertySheet(LPCSTR caption, CWnd* parent, UINT selectPage)
    : m_strCaption(caption ? caption : ""), m_pParentWnd(parent) {
  m_psh.dwSize = sizeof m_psh;
  m_psh.dwFlags = PSH_PROPSHEETPAGE;
  m_psh.nStartPage = selectPage;
  m_psh.pszCaption = m_strCaption.c_str();
}

// The window goes while the pages are still linked. Then the back pointers are cleared, so that a
// page destroyed later does not call RemovePage on a sheet that is gone. The sheet does not delete
// its pages.
CPropertySheet::~CPropertySheet() {
  if (m_hWnd != nullptr && IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  for (CPropertyPage* page : m_pages) page->m_pSheet = nullptr;
}

// Null and a page already in the list are ignored. Before the window exists only the list grows;
// OnInitDialog makes the tabs from it later.
void CPropertySheet::AddPage(CPropertyPage* page) {
  if (page == nullptr || GetPageIndex(page) >= 0) return;
  m_pages.push_back(page);
  page->m_pSheet = this;
  if (m_hWnd == nullptr) return;
  // The page is already in the list, so its index is the count less one. A tab's index has to
  // equal the page's index in m_pages, as OnNotify uses the one for the other.
  m_tab.InsertItem(GetPageCount() - 1, page->GetTitle().c_str());
  Layout();  // a larger page makes the sheet grow
}

void CPropertySheet::RemovePage(CPropertyPage* page) {
  const int index = GetPageIndex(page);
  if (index >= 0) RemovePage(index);
}

void CPropertySheet::RemovePage(int index) {
  if (index < 0 || index >= GetPageCount()) return;
  CPropertyPage* page = m_pages[static_cast<size_t>(index)];
  if (m_hWnd != nullptr && index == m_active) {
    // The page goes without being asked; a neighbour takes its place.
    const int next = index + 1 < GetPageCount() ? index + 1 : index - 1;
    // With no active page, ActivatePage neither asks nor hides the page being removed. Should the
    // neighbour refuse, the sheet stays without an active page.
    m_active = -1;
    if (next >= 0) ActivatePage(next, false);
  }
  m_pages.erase(m_pages.begin() + index);
  // Indexes above the removed page move down by one. With three pages and page 1 active, removing
  // it activates page 2; after the erase that page is at 1, so m_active goes from 2 to 1.
  if (m_active > index) --m_active;
  page->m_pSheet = nullptr;
  if (m_hWnd != nullptr) {
    m_tab.DeleteItem(index);
    if (m_active >= 0) m_tab.SetCurSel(m_active);
    if (page->m_hWnd != nullptr) page->DestroyWindow();
  }
  // The window is gone, so the next activation counts as a first one again.
  page->m_bFirstSetActive = true;
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

// Answers -1 for a page that is not in the list, which SetActivePage and RemovePage take as
// nothing to do.
int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
  for (size_t i = 0; i < m_pages.size(); ++i)
    if (m_pages[i] == page) return static_cast<int>(i);
  return -1;
}

// Until the window exists, the start page stands for the active one.
int CPropertySheet::GetActiveIndex() const {
  return m_hWnd != nullptr ? m_active : static_cast<int>(m_psh.nStartPage);
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(GetActiveIndex()); }

// Without a window this only records the start page, which OnInitDialog uses. With one, the
// current page is asked first and may refuse, and the answer is then FALSE.
BOOL CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  if (m_hWnd == nullptr) {
    m_psh.nStartPage = static_cast<UINT>(index);
    return TRUE;
  }
  return ActivatePage(index, true);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

// Null until OnInitDialog has attached the strip.
CTabCtrl* CPropertySheet::GetTabControl() const { return m_tab.m_hWnd ? const_cast<CTabCtrl*>(&m_tab) : nullptr; }

void CPropertySheet::SetTitle(LPCSTR text, UINT) {
  m_strCaption = text ? text : "";
  // The assignment may have moved the string's buffer, so the pointer is taken again.
  m_psh.pszCaption = m_strCaption.c_str();
  if (m_hWnd != nullptr) SetWindowText(m_strCaption.c_str());
}

// Sends the same WM_COMMAND a click would, so OnCommand handles both alike. A button the sheet
// does not have, or one that is disabled, does nothing.
void CPropertySheet::PressButton(int button) {
  int id = 0;
  switch (button) {
    case PSBTN_BACK: id = ID_WIZBACK; break;
    case PSBTN_NEXT: id = ID_WIZNEXT; break;
    case PSBTN_FINISH: id = ID_WIZFINISH; break;
    case PSBTN_OK: id = IDOK; break;
    case PSBTN_CANCEL: id = IDCANCEL; break;
    case PSBTN_APPLYNOW: id = ID_APPLY_NOW; break;
    case PSBTN_HELP: id = IDHELP; break;
    default: return;
  }
  HWND control = ::GetDlgItem(m_hWnd, id);
  if (control != nullptr && ::IsWindowEnabled(control))
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

void CPropertySheet::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

// Runs the sheet until it is ended and returns the result given to EndDialog, such as IDOK,
// IDCANCEL or ID_WIZFINISH; -1 means it was not shown. An empty sheet passes the display check, so
// that MakeSheet reports the real reason.
INT_PTR CPropertySheet::DoModal() {
  // Nobody could end a modal sheet without a display (or a test's responder).
  if (!m_pages.empty() && !platform::CanShowDialogs()) {
    std::fprintf(stderr, "%s: not shown (no display)\n", m_strCaption.c_str());
    return -1;
  }
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : m_psh.hwndParent;
  HWND hwnd = MakeSheet(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0);
  if (hwnd == nullptr) return -1;
  return platform::ui::RunModal(hwnd, owner, true);
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD exStyle) {
  if (parent != nullptr) m_pParentWnd = parent;
  // A style of -1 stands for the default one, which includes WS_VISIBLE.
  if (style == static_cast<DWORD>(-1)) style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : m_psh.hwndParent;
  // Made hidden and shown only after creation, so the provisional size does not appear on the
  // screen.
  HWND hwnd = MakeSheet(owner, style & ~WS_VISIBLE, exStyle);
  if (hwnd == nullptr) return FALSE;
  if (style & WS_VISIBLE) ::ShowWindow(hwnd, SW_SHOW);
  return TRUE;
}

// Builds the sheet's template in memory and makes the window from it. Every page template is
// loaded beforehand, so a missing one is reported before there is any window. The pages' own
// windows come later, from MakePage.
HWND CPropertySheet::MakeSheet(HWND owner, DWORD style, DWORD exStyle) {
  if (m_pages.empty()) {
    std::fprintf(stderr, "%s: a property sheet without pages is not shown\n", m_strCaption.c_str());
    return nullptr;
  }
  // The sheet takes the first page's font; its size comes from the largest page.
  platform::DialogTemplate sheet;
  // Layout only ever enlarges this, so a sheet shown again has to start from zero.
  m_pageSize = SIZE{0, 0};
  bool help = (m_psh.dwFlags & PSH_HASHELP) != 0;
  for (size_t i = 0; i < m_pages.size(); ++i) {
    platform::DialogTemplate page;
    if (!LoadPageTemplateOf(*m_pages[i], page)) {
      std::fprintf(stderr, "%s: page template %s not found\n", m_strCaption.c_str(), m_pages[i]->m_lpszTemplateName.c_str());
      return nullptr;
    }
    const std::string face = page.fontFace.empty() ? "MS Shell Dlg" : page.fontFace;
    const int size = page.fontSize > 0 ? page.fontSize : 8;
    if (i == 0) {
      sheet.fontFace = face;
      sheet.fontSize = static_cast<WORD>(size);
    }
    // One page with help is enough for the button to exist; UpdateHelpButton then enables it page
    // by page.
    if (m_pages[i]->m_psp.dwFlags & PSP_HASHELP) help = true;
  }
  if (help) m_psh.dwFlags |= PSH_HASHELP;
  sheet.caption = m_strCaption;
  sheet.style = style | DS_SETFONT;
  sheet.exStyle = exStyle;
  // Provisional size; Layout replaces it once the pages have been measured.
  sheet.cx = 200;
  sheet.cy = 100;
  // The controls get no position here, because Layout places them by id. They are made visible, so
  // those that start hidden lose WS_VISIBLE right after being added.
  const auto add = [&sheet](int id, const char* className, const char* text, DWORD style) {
    platform::DialogControl c;
    c.id = id;
    c.className = className;
    c.text = text;
    c.style = WS_CHILD | WS_VISIBLE | style;
    sheet.controls.push_back(c);
  };
  if (IsWizard()) {
    // The strip is there for the pages' titles but never shown; Finish takes Next's place.
    add(AFX_IDC_TAB_CONTROL, WC_TABCONTROL, "", WS_CLIPSIBLINGS);
    sheet.controls.back().style &= ~WS_VISIBLE;
    add(ID_WIZBACK, WC_BUTTON, "< &Back", WS_TABSTOP);
    add(ID_WIZNEXT, WC_BUTTON, "&Next >", WS_TABSTOP | BS_DEFPUSHBUTTON);
    add(ID_WIZFINISH, WC_BUTTON, "Finish", WS_TABSTOP);
    sheet.controls.back().style &= ~WS_VISIBLE;
    add(IDCANCEL, WC_BUTTON, "Cancel", WS_TABSTOP);
    m_wizardButtons = PSWIZB_BACK | PSWIZB_NEXT;
  } else {
    add(AFX_IDC_TAB_CONTROL, WC_TABCONTROL, "", WS_TABSTOP | WS_CLIPSIBLINGS);
    add(IDOK, WC_BUTTON, "OK", WS_TABSTOP | BS_DEFPUSHBUTTON);
    add(IDCANCEL, WC_BUTTON, "Cancel", WS_TABSTOP);
    // Apply starts disabled and is enabled by PageChanged when a page reports a change.
    if (!(m_psh.dwFlags & PSH_NOAPPLYNOW)) add(ID_APPLY_NOW, WC_BUTTON, "&Apply", WS_TABSTOP | WS_DISABLED);
  }
  if (m_psh.dwFlags & PSH_HASHELP) add(IDHELP, WC_BUTTON, "Help", WS_TABSTOP);
  // Has to come before MakeDialog: an index left from an earlier showing would make ActivatePage
  // take that page for active and return without making its window.
  m_active = -1;
  return platform::ui::MakeDialog(m_pages.front()->m_hResource, sheet, owner, &AfxSheetProc, 0, &AttachObject, this,
                                  false);
}

namespace {

// The focus to the sheet's active page's first control (the tab strip when it has none).
void FocusActivePage(CPropertySheet& sheet) {
  CPropertyPage* page = sheet.GetActivePage();
  HWND first = page && page->m_hWnd ? GetNextDlgTabItem(sheet.m_hWnd, nullptr, FALSE) : nullptr;
  // Walks the sheet's tab order until a control inside the page turns up, and stops when the order
  // comes round to its start. If none is found, `first` remains the sheet's first tab stop.
  for (HWND h = first; h != nullptr; h = GetNextDlgTabItem(sheet.m_hWnd, h, FALSE)) {
    if (page && IsChild(page->m_hWnd, h)) {
      first = h;
      break;
    }
    if (GetNextDlgTabItem(sheet.m_hWnd, h, FALSE) == first) break;
  }
  CTabCtrl* tab = sheet.GetTabControl();
  if (first != nullptr || tab != nullptr) ::SetFocus(first ? first : tab->m_hWnd);
}

}  // namespace

// The order matters: the strip is attached before tabs go in, the tabs are there before Layout
// asks the strip for its measures, and Layout sets the rectangle in which MakePage puts the first
// page.
BOOL CPropertySheet::OnInitDialog() {
  m_tab.SubclassWindow(::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL));
  for (size_t i = 0; i < m_pages.size(); ++i) m_tab.InsertItem(static_cast<int>(i), m_pages[i]->GetTitle().c_str());
  Layout();
  int start = static_cast<int>(m_psh.nStartPage);
  // A start page out of range becomes the first one: 5 in a sheet of three pages gives 0.
  if (start < 0 || start >= GetPageCount()) start = 0;
  if (!ActivatePage(start, false)) {
    // When the start page refuses, the others are tried in order until one accepts.
    for (int i = 0; i < GetPageCount() && m_active < 0; ++i) ActivatePage(i, false);
  }
  // The focus starts on the page's first control.
  FocusActivePage(*this);
  // FALSE tells the dialog manager that the focus is already set; TRUE would make it choose a
  // control itself.
  return FALSE;
}


// Measures the pages, then places strip, buttons and pages and sizes the sheet around them. Used
// at the start and again when a page is added to an open sheet.
void CPropertySheet::Layout() {
  platform::ui::DialogState* state = platform::ui::FindDialogState(m_hWnd);
  if (state == nullptr) return;
  // The largest page in pixels, each in the units of its own font.
  for (CPropertyPage* page : m_pages) {
    platform::DialogTemplate t;
    if (!LoadPageTemplateOf(*page, t)) continue;
    int baseX = 0, baseY = 0;
    platform::ui::FontBaseUnits(t.fontFace.empty() ? "MS Shell Dlg" : t.fontFace, t.fontSize > 0 ? t.fontSize : 8, baseX, baseY);
    // Dialog units are quarters of the font's base width and eighths of its height. A width of 213
    // with a base of 6 is (213 * 6 + 2) / 4 = 320 pixels, 319.5 rounded up.
    m_pageSize.cx = std::max<LONG>(m_pageSize.cx, Units(t.cx, baseX, 4));
    m_pageSize.cy = std::max<LONG>(m_pageSize.cy, Units(t.cy, baseY, 8));
  }
  // Margins and buttons use the units of the sheet's own font, unlike the pages above.
  const int margin = Units(7, state->baseX, 4);
  const int gap = Units(4, state->baseX, 4);
  const int buttonWidth = Units(50, state->baseX, 4), buttonHeight = Units(14, state->baseY, 8);
  RECT display{0, 0, m_pageSize.cx, m_pageSize.cy};
  // Grows the page area to the strip's full size, tabs and border included. A wizard shows no
  // strip, so there the page area is used as it is.
  if (!IsWizard()) m_tab.AdjustRect(TRUE, &display);
  const int tabWidth = display.right - display.left, tabHeight = display.bottom - display.top;
  m_tab.MoveWindow(margin, margin, tabWidth, tabHeight);
  m_pageRect = RECT{margin, margin, margin + tabWidth, margin + tabHeight};
  // The way back: from the strip's rectangle to the area inside it, where the pages go.
  if (!IsWizard()) m_tab.AdjustRect(FALSE, &m_pageRect);
  // The buttons in a row under the strip, right-aligned; a wizard's Finish lies on Next.
  const int ids[] = {ID_WIZBACK, ID_WIZNEXT, IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP};
  int right = margin + tabWidth;
  const int top = margin + tabHeight + gap + 2;
  std::vector<HWND> buttons;
  for (int id : ids)
    if (HWND b = ::GetDlgItem(m_hWnd, id)) buttons.push_back(b);
  // Placed from the right, so the last id present ends at the right edge. With a right edge of
  // 400, buttons 100 wide and a gap of 8, Apply starts at 300, Cancel at 192 and OK at 84.
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
    ::MoveWindow(*it, right - buttonWidth, top, buttonWidth, buttonHeight, TRUE);
    if (::GetDlgCtrlID(*it) == ID_WIZNEXT)
      if (HWND finish = ::GetDlgItem(m_hWnd, ID_WIZFINISH)) ::MoveWindow(finish, right - buttonWidth, top, buttonWidth, buttonHeight, TRUE);
    // Back sits against Next, as one pair.
    right -= buttonWidth + (::GetDlgCtrlID(*it) == ID_WIZNEXT ? 0 : gap);
  }
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, margin * 2 + tabWidth, top + buttonHeight + margin, SWP_NOMOVE | SWP_NOZORDER);
  // Pages made before the sheet grew have to follow; the others get this rectangle in MakePage.
  for (CPropertyPage* page : m_pages)
    if (page->m_hWnd != nullptr)
      ::MoveWindow(page->m_hWnd, m_pageRect.left, m_pageRect.top, m_pageRect.right - m_pageRect.left,
                   m_pageRect.bottom - m_pageRect.top, TRUE);
}

// Makes the page's window on its first activation. It stays hidden until ActivatePage has the
// page's consent.
bool CPropertySheet::MakePage(CPropertyPage* page) {
  platform::DialogTemplate t;
  if (!LoadPageTemplateOf(*page, t)) {
    std::fprintf(stderr, "%s: page template %s not found\n", m_strCaption.c_str(), page->m_lpszTemplateName.c_str());
    return false;
  }
  // A page is a child dialog without frame, inside the strip's display area.
  t.style = (t.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_THICKFRAME | WS_VISIBLE | WS_DISABLED)) |
            WS_CHILD | DS_CONTROL;
  // Lets the dialog manager step into the page for the tab order; without it neither Tab nor
  // FocusActivePage would reach the page's controls.
  t.exStyle |= WS_EX_CONTROLPARENT;
  t.x = t.y = 0;
  page->m_pParentWnd = this;
  HWND hwnd = platform::ui::MakeDialog(page->m_hResource, t, m_hWnd, &AfxDlgProc, 0, &AttachObject, page, false);
  if (hwnd == nullptr) return false;
  ::MoveWindow(hwnd, m_pageRect.left, m_pageRect.top, m_pageRect.right - m_pageRect.left, m_pageRect.bottom - m_pageRect.top,
               TRUE);
  return true;
}

// A page without a window answers 0, which the callers read as consent. The notification lives on
// the stack, which is enough because SendMessage returns only after it has been handled.
LRESULT CPropertySheet::NotifyPage(CPropertyPage* page, UINT code, LPARAM lParam) {
  if (page == nullptr || page->m_hWnd == nullptr) return 0;
  PSHNOTIFY notify{{m_hWnd, 0, code}, lParam};
  return ::SendMessage(page->m_hWnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

// True when the active page may be left, or when there is none.
bool CPropertySheet::KillActive() {
  CPropertyPage* page = GetPage(m_active);
  return page == nullptr || NotifyPage(page, PSN_KILLACTIVE, 0) == FALSE;
}

// Turns to a page: the current one is asked, the new one is made if needed and asked too, and only
// then are the windows swapped. A refusal leaves the old page shown and the strip on it.
// `askCurrent` is false where the question has already been put or must not be.
bool CPropertySheet::ActivatePage(int index, bool askCurrent) {
  if (index < 0 || index >= GetPageCount()) return false;
  // Already there: success without any notification.
  if (index == m_active) return true;
  if (askCurrent && !KillActive()) {
    m_tab.SetCurSel(m_active);
    return false;
  }
  CPropertyPage* page = m_pages[static_cast<size_t>(index)];
  if (page->m_hWnd == nullptr && !MakePage(page)) return false;
  // Sent while the old page is still visible and m_active still names it, so a refusal has nothing
  // to undo but the tab.
  if (NotifyPage(page, PSN_SETACTIVE, 0) == -1) {
    m_tab.SetCurSel(m_active);
    return false;
  }
  if (CPropertyPage* old = GetPage(m_active); old != nullptr && old->m_hWnd != nullptr) old->ShowWindow(SW_HIDE);
  m_active = index;
  page->ShowWindow(SW_SHOW);
  m_tab.SetCurSel(index);
  UpdateHelpButton();
  return true;
}

// Callers run KillActive first, so that the active page's input has been checked. The first
// refusal ends the round, but pages before it have already applied their changes. `closing` tells
// the pages whether OK or Apply was pressed.
bool CPropertySheet::ApplyAll(bool closing) {
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* page = m_pages[static_cast<size_t>(i)];
    if (page->m_hWnd == nullptr) continue;  // never shown: nothing to apply
    const LRESULT r = NotifyPage(page, PSN_APPLY, closing);
    // PSNRET_INVALID brings the refusing page to the front; the other refusal leaves the current
    // page where it is.
    if (r == PSNRET_INVALID) {
      ActivatePage(i, false);
      return false;
    }
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  if (HWND apply = ::GetDlgItem(m_hWnd, ID_APPLY_NOW)) ::EnableWindow(apply, FALSE);
  return true;
}

// Only the active page can refuse the cancel, but every page that has a window is told to reset.
void CPropertySheet::Cancel() {
  if (NotifyPage(GetPage(m_active), PSN_QUERYCANCEL, 0) != FALSE) return;
  for (CPropertyPage* page : m_pages)
    if (page->m_hWnd != nullptr) NotifyPage(page, PSN_RESET, 0);
  EndDialog(IDCANCEL);
}

// Apply stays enabled as long as one page has changes: with two modified pages, clearing one
// leaves it on. A null page changes no flag and only has the state worked out again.
void CPropertySheet::PageChanged(CPropertyPage* page, bool changed) {
  if (page != nullptr) page->m_bModified = changed;
  bool any = false;
  for (CPropertyPage* p : m_pages) any = any || p->m_bModified;
  if (HWND apply = ::GetDlgItem(m_hWnd, ID_APPLY_NOW)) ::EnableWindow(apply, any);
}

void CPropertySheet::SetWizardButtons(DWORD flags) {
  m_wizardButtons = flags;
  if (m_hWnd == nullptr || !IsWizard()) return;
  HWND back = ::GetDlgItem(m_hWnd, ID_WIZBACK), next = ::GetDlgItem(m_hWnd, ID_WIZNEXT),
       finish = ::GetDlgItem(m_hWnd, ID_WIZFINISH);
  // Either flag puts Finish in the place of Next, but only PSWIZB_FINISH enables it. The default
  // button follows, so Enter presses the one that is shown.
  const bool finishing = (flags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
  ::EnableWindow(back, (flags & PSWIZB_BACK) != 0);
  ::EnableWindow(next, (flags & PSWIZB_NEXT) != 0);
  ::EnableWindow(finish, (flags & PSWIZB_FINISH) != 0);
  ::ShowWindow(next, finishing ? SW_HIDE : SW_SHOW);
  ::ShowWindow(finish, finishing ? SW_SHOW : SW_HIDE);
  ::SendMessage(m_hWnd, DM_SETDEFID, static_cast<WPARAM>(finishing ? ID_WIZFINISH : ID_WIZNEXT), 0);
}

// Asks twice: the page first answers PSN_WIZNEXT or PSN_WIZBACK, which may redirect the step, and
// then gets PSN_KILLACTIVE from ActivatePage, where it can still refuse.
void CPropertySheet::WizardStep(bool forward) {
  CPropertyPage* page = GetPage(m_active);
  if (page == nullptr) return;
  const LRESULT r = NotifyPage(page, forward ? PSN_WIZNEXT : PSN_WIZBACK, 0);
  if (r == -1) return;
  int target = m_active + (forward ? 1 : -1);
  if (r != 0) {
    // The page named by its template id.
    target = -1;
    // Matches the "#" form made by the constructor that takes a template id, so a page made with a
    // textual name is not found this way.
    const std::string name = "#" + std::to_string(r);
    for (int i = 0; i < GetPageCount(); ++i)
      if (m_pages[static_cast<size_t>(i)]->m_lpszTemplateName == name) target = i;
  }
  // Beyond either end, or with an unknown id, the wizard stays where it is.
  if (target < 0 || target >= GetPageCount()) return;
  // The new page's first control takes the focus (the last page's are hidden now).
  if (ActivatePage(target, true)) FocusActivePage(*this);
}

// Only the current page is asked; no PSN_APPLY goes out, so the pages' data has to be used by
// whoever gets ID_WIZFINISH as the result.
void CPropertySheet::WizardFinish() {
  CPropertyPage* page = GetPage(m_active);
  if (page != nullptr && NotifyPage(page, PSN_WIZFINISH, 0) != FALSE) return;
  EndDialog(ID_WIZFINISH);
}

void CPropertySheet::UpdateHelpButton() {
  HWND help = ::GetDlgItem(m_hWnd, IDHELP);
  CPropertyPage* page = GetActivePage();
  if (help != nullptr) ::EnableWindow(help, page != nullptr && (page->m_psp.dwFlags & PSP_HASHELP));
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
  // Ctrl+Tab and Ctrl+PgDn turn to the next page, with Shift or PgUp to the one before, wherever
  // the focus is in the sheet; the page being left may refuse.
  if (msg != nullptr && msg->message == WM_KEYDOWN && !IsWizard() && GetPageCount() > 1 &&
      (msg->wParam == VK_TAB || msg->wParam == VK_NEXT || msg->wParam == VK_PRIOR) && GetKeyState(VK_CONTROL) < 0 &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    const bool back = msg->wParam == VK_PRIOR || (msg->wParam == VK_TAB && GetKeyState(VK_SHIFT) < 0);
    // Adding count - 1 steps back without going negative. With three pages, back from 0 gives 2 %
    // 3 = 2, and forward from 2 gives 3 % 3 = 0.
    const int count = GetPageCount();
    // The focus follows to the new page unless it was on the tab strip.
    if (ActivatePage((m_active + (back ? count - 1 : 1)) % count, true) && ::GetFocus() != m_tab.m_hWnd)
      FocusActivePage(*this);
    // The key counts as handled even when the page refused, so it does not also move the focus.
    return TRUE;
  }
  // All else goes to the dialog manager, which handles Tab, Enter and Escape.
  return IsDialogMessage(m_hWnd, msg);
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case PSM_SETCURSEL: return ActivatePage(static_cast<int>(wParam), true);
    case PSM_GETCURRENTPAGEHWND: {
      CPropertyPage* page = GetPage(m_active);
      return reinterpret_cast<LRESULT>(page ? page->m_hWnd : nullptr);
    }
    case PSM_GETTABCONTROL: return reinterpret_cast<LRESULT>(m_tab.m_hWnd);
    case WM_HELP: {
      // F1 in the sheet is its Help button, while that is there and enabled.
      HWND help = ::GetDlgItem(m_hWnd, IDHELP);
      if (help == nullptr || !::IsWindowEnabled(help)) return 0;
      NotifyPage(GetPage(m_active), PSN_HELP, 0);
      return TRUE;
    }
    // wParam holds the page's window, as SetModified sends it.
    case PSM_CHANGED: case PSM_UNCHANGED: {
      CPropertyPage* changed = nullptr;
      for (CPropertyPage* page : m_pages)
        if (page->m_hWnd == reinterpret_cast<HWND>(wParam)) changed = page;
      PageChanged(changed, message == PSM_CHANGED);
      return 0;
    }
    case PSM_PRESSBUTTON: PressButton(static_cast<int>(wParam)); return 0;
    case PSM_SETWIZBUTTONS: SetWizardButtons(static_cast<DWORD>(lParam)); return 0;
    case PSM_SETTITLE: SetTitle(reinterpret_cast<LPCSTR>(lParam)); return 0;
    case PSM_SETFINISHTEXT:
      if (HWND finish = ::GetDlgItem(m_hWnd, ID_WIZFINISH); finish != nullptr && lParam != 0) {
        // As the host platform's: Finish with that text shown and enabled, Back and Next hidden.
        ::SetWindowText(finish, reinterpret_cast<LPCSTR>(lParam));
        // This disables Back but leaves it visible, so it is hidden separately below.
        SetWizardButtons(PSWIZB_FINISH);
        if (HWND back = ::GetDlgItem(m_hWnd, ID_WIZBACK)) ::ShowWindow(back, SW_HIDE);
      }
      return 0;
    // The same steps as the Apply button, but the sender learns whether all pages accepted.
    case PSM_APPLY: return KillActive() && ApplyAll(false);
    default: return CWnd::WindowProc(message, wParam, lParam);
  }
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  const WORD code = HIWORD(static_cast<DWORD>(wParam));
  // BN_CLICKED is 0, so the IDOK and IDCANCEL that the dialog manager sends for Enter and Escape
  // arrive here like clicks.
  if (code == BN_CLICKED) {
    switch (LOWORD(static_cast<DWORD>(wParam))) {
      case IDOK:
        // The sheet closes only if the active page may be left and every page made so far accepts;
        // otherwise it stays open.
        if (KillActive() && ApplyAll(true)) EndDialog(IDOK);
        return TRUE;
      case IDCANCEL: Cancel(); return TRUE;
      case ID_APPLY_NOW:
        if (KillActive()) ApplyAll(false);
        return TRUE;
      case IDHELP: NotifyPage(GetPage(m_active), PSN_HELP, 0); return TRUE;
      case ID_WIZBACK: WizardStep(false); return TRUE;
      case ID_WIZNEXT: WizardStep(true); return TRUE;
      case ID_WIZFINISH: WizardFinish(); return TRUE;
      default: break;
    }
  }
  return CWnd::OnCommand(wParam, lParam);
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header != nullptr && m_tab.m_hWnd != nullptr && header->hwndFrom == m_tab.m_hWnd) {
    if (header->code == TCN_SELCHANGING) {
      // A page that refuses to be left keeps the strip where it is (and the focus it took).
      if (result) *result = KillActive() ? FALSE : TRUE;
      return TRUE;
    }
    if (header->code == TCN_SELCHANGE) {
      const int chosen = m_tab.GetCurSel();
      // The page being left has already agreed at TCN_SELCHANGING, so it is not asked again. The
      // strip has moved by now and is set back if the new page refuses.
      if (!ActivatePage(chosen, false)) m_tab.SetCurSel(m_active);
      if (result) *result = 0;
      return TRUE;
    }
  }
  return CWnd::OnNotify(wParam, lParam, result);
}
