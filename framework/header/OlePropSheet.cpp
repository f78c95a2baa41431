/*
 * Shows COM property pages in a property sheet that appears as tabs, as a wizard or as a tree
 * beside the page. Each page object is wrapped in a COlePropPage, a blank child dialog that the
 * object's own window fills; sheet notifications go through the wrapper to the object, and the
 * object's requests come back through the two site parts to the sheet. COlePropSheet makes the
 * wrappers just before it is shown, then Layout gives them one common rectangle. The sheet owns
 * the wrappers in m_pages, and a page has to leave the base class's list before it is deleted.
 */
#include "framework/header/OlePropSheet.h"

#include <algorithm>
#include <cstring>

#include "framework/commands/ZEBDib.h"
#include "framework/controls/SBitMap.h"
#include "platform/com/Bstr.h"
#include "platform/com/Runtime.h"
#include "platform/core/Text.h"
#include "platform/resources/DialogTemplate.h"
#include "platform/ui/DC.h"
#include "platform/ui/Ole.h"
#include "platform/win/HtmlHelp.h"

namespace {

// Takes over a string that the page object allocated with the COM task allocator: it is copied and
// then freed here, so the caller must not use the pointer again. Null gives an empty text.
std::string OlePageTaskText(LPOLESTR text) {
  if (text == nullptr) return {};
  std::string out = platform::Utf16ToUtf8(text);
  CoTaskMemFree(text);
  return out;
}

// A rectangle with swapped edges counts as empty too.
bool OlePageRectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

int OlePageRectWidth(const RECT& r) { return r.right - r.left; }

// A child window's rectangle in its parent's client coordinates.
RECT OlePageChildRect(HWND child) {
  RECT r{};
  ::GetWindowRect(child, &r);
  HWND parent = ::GetParent(child);
  // GetWindowRect answers in screen coordinates, so both corners are converted for the parent.
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ::ScreenToClient(parent, &corners[0]);
  ::ScreenToClient(parent, &corners[1]);
  return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

}  // namespace

// ---------------------------------------------------------------- COlePropPage

BEGIN_INTERFACE_MAP(COlePropPage, CPropertyPage)
INTERFACE_PART(COlePropPage, IID_IPropertyPageSite, PropertySite)
INTERFACE_PART(COlePropPage, IID_IZEBWizardPageSite, ZEBWizardPageSite)
END_INTERFACE_MAP()

AFX_IMPLEMENT_PART_IUNKNOWN(COlePropPage, PropertySite)
AFX_IMPLEMENT_PART_IUNKNOWN(COlePropPage, ZEBWizardPageSite)

COlePropPage::COlePropPage(IUnknown* pageObject, ULONG count, IUnknown** objects) : CPropertyPage(LPCSTR(""), 0) {
  if (pageObject == nullptr) AfxThrowOleException(E_POINTER);
  const HRESULT hr = pageObject->QueryInterface(IID_PPV_ARGS(&m_pPropPage));
  // A call that reports success but leaves no pointer is raised as E_NOINTERFACE, so the rest of
  // the class can rely on a page object after construction.
  if (FAILED(hr) || m_pPropPage == nullptr) AfxThrowOleException(FAILED(hr) ? hr : E_NOINTERFACE);
  Initialize(count, objects);
}

COlePropPage::COlePropPage(REFCLSID clsid, ULONG count, IUnknown** objects) : CPropertyPage(LPCSTR(""), 0) {
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IPropertyPage,
                                      reinterpret_cast<void**>(&m_pPropPage));
  if (FAILED(hr) || m_pPropPage == nullptr) AfxThrowOleException(FAILED(hr) ? hr : E_NOINTERFACE);
  Initialize(count, objects);
}

void COlePropPage::Initialize(ULONG count, IUnknown** objects) {
  // The sheet owns its pages; the page objects' references on the sites never delete one.
  EnableAutomation();
  // The site goes in first, so that the page object can already call back while it receives its
  // objects. No window exists yet, so Sheet() gives null then.
  HRESULT hr = m_pPropPage->SetPageSite(&m_xPropertySite);
  if (SUCCEEDED(hr) && count > 0 && objects != nullptr) {
    // A page with the extended interface takes its objects one by one and reports on the list as a
    // whole at the end; a plain page takes the array in one call.
    if (IZEBPropPage* zeb = GetZEBPropPage()) {
      for (ULONG i = 0; i < count; ++i) zeb->AddObject(objects[i]);
      hr = zeb->CompleteObjectLists();
      zeb->Release();
    } else {
      hr = m_pPropPage->SetObjects(count, objects);
    }
  }
  PROPPAGEINFO info{};
  if (SUCCEEDED(hr)) {
    info.cb = sizeof info;
    hr = m_pPropPage->GetPageInfo(&info);
  }
  // An exception leaving a constructor runs no destructor for this class, so the site and the
  // reference are given back here before the raise.
  if (FAILED(hr)) {
    m_pPropPage->SetPageSite(nullptr);
    m_pPropPage->Release();
    m_pPropPage = nullptr;
    AfxThrowOleException(hr);
  }
  m_strTitle = OlePageTaskText(info.pszTitle);
  m_strDocString = OlePageTaskText(info.pszDocString);
  m_strHelpFile = OlePageTaskText(info.pszHelpFile);
  m_dwHelpContext = info.dwHelpContext;
  m_sizePage = info.size;
  if (!m_strTitle.empty()) {
    m_psp.dwFlags |= PSP_USETITLE;
    // The page structure keeps a pointer into m_strTitle, so the title has to stay unchanged for
    // as long as the sheet may read it.
    m_psp.pszTitle = m_strTitle.c_str();
  }
  if (!m_strHelpFile.empty()) m_psp.dwFlags |= PSP_HASHELP;
  // An empty child dialog of 260 x 180 dialog units until the sheet gives it the page size.
  platform::DialogTemplate blank;
  blank.style = WS_CHILD;
  blank.cx = 260;
  blank.cy = 180;
  // The block has a fixed size so that m_psp.pResource stays valid when UpdateTemplateSize
  // rewrites the template in place. An encoded template has to fit in kTemplateBlockSize.
  m_templateBlock.assign(kTemplateBlockSize, 0);
  const std::vector<BYTE> encoded = platform::EncodeDialogTemplate(blank);
  std::copy(encoded.begin(), encoded.end(), m_templateBlock.begin());
  m_psp.dwFlags |= PSP_DLGINDIRECT;
  m_psp.pResource = m_templateBlock.data();
  m_psp.cbResource = m_templateBlock.size();
}

// The site is a part of this object, so the page object is deactivated and made to let go of the
// site before the reference is released and the wrapper's memory goes away.
COlePropPage::~COlePropPage() {
  if (m_pPropPage != nullptr) {
    m_pPropPage->Deactivate();
    m_pPropPage->SetPageSite(nullptr);
    m_pPropPage->Release();
    m_pPropPage = nullptr;
  }
}

// Rewrites the template where it lies, because m_psp.pResource points at it. The block is zeroed
// first so that nothing of a longer encoding remains behind a shorter one; a block that cannot be
// decoded is left alone.
void COlePropPage::UpdateTemplateSize() {
  platform::DialogTemplate t;
  if (!platform::DecodeDialogTemplate(m_templateBlock.data(), m_templateBlock.size(), t)) return;
  t.cx = static_cast<SHORT>(m_sizePage.cx);
  t.cy = static_cast<SHORT>(m_sizePage.cy);
  const std::vector<BYTE> encoded = platform::EncodeDialogTemplate(t);
  std::fill(m_templateBlock.begin(), m_templateBlock.end(), 0);
  std::copy(encoded.begin(), encoded.end(), m_templateBlock.begin());
}

// Null means a plain page object, and the callers then fall back to IPropertyPage or the base
// class. A non-null result carries a reference that the caller must release.
IZEBPropPage* COlePropPage::GetZEBPropPage() const {
  IZEBPropPage* zeb = nullptr;
  if (m_pPropPage == nullptr || FAILED(m_pPropPage->QueryInterface(IID_PPV_ARGS(&zeb)))) return nullptr;
  return zeb;
}

GUID COlePropPage::GetPageId() const {
  GUID id{};
  if (IZEBPropPage* zeb = GetZEBPropPage()) {
    // A failing call may have written part of the id, so it is reset; a page without an id gives
    // the empty GUID.
    if (FAILED(zeb->GetPageId2(&id))) id = GUID{};
    zeb->Release();
  }
  return id;
}

void COlePropPage::ReleasePageObjects() {
  if (IZEBPropPage* zeb = GetZEBPropPage()) {
    zeb->ReleaseObjects();
    zeb->Release();
  }
}

// Builds the page's place in the tree, with levels separated by newlines, on first use and keeps
// it. With the title "Speed", the doc string "Port" gives "Port\nSpeed", while "Port\nSpeed" is
// taken as it is because its last line already is the title. An empty doc string puts the page at
// the top level under its title.
const std::string& COlePropPage::GetTreePath() {
  if (!m_treePathKnown) {
    if (m_strDocString.empty()) {
      m_strTreePath = m_strTitle;
    } else {
      const size_t cut = m_strDocString.rfind('\n');
      const std::string last = cut == std::string::npos ? m_strDocString : m_strDocString.substr(cut + 1);
      m_strTreePath = last == m_strTitle ? m_strDocString : m_strDocString + "\n" + m_strTitle;
    }
    m_treePathKnown = true;
  }
  return m_strTreePath;
}

// Finds the sheet through the parent window, so the result is null until the page's window exists.
// The site methods are reachable before that, hence their checks.
CPropertySheet* COlePropPage::Sheet() const {
  return dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(m_hWnd != nullptr ? ::GetParent(m_hWnd) : nullptr));
}

COlePropSheet* COlePropPage::OleSheet() const { return dynamic_cast<COlePropSheet*>(Sheet()); }

void COlePropPage::ForcePageRect() {
  // The rectangle stays empty until Layout hands one out; a page created earlier keeps its size
  // until then.
  if (m_hWnd == nullptr || OlePageRectEmpty(m_rectPage)) return;
  ::MoveWindow(m_hWnd, m_rectPage.left, m_rectPage.top, m_rectPage.right - m_rectPage.left,
               m_rectPage.bottom - m_rectPage.top, TRUE);
  // The page object's window fills the page.
  const RECT inside{0, 0, m_rectPage.right - m_rectPage.left, m_rectPage.bottom - m_rectPage.top};
  // Move works in the page's client coordinates, so the rectangle starts at 0, 0: a page at {212,
  // 6, 512, 206} passes {0, 0, 300, 200}.
  if (m_pPropPage != nullptr) m_pPropPage->Move(&inside);
}

// Makes the page object create its window inside this dialog and show it. Either step failing
// raises, which OnInitDialog turns into a later removal of the page.
void COlePropPage::ActivatePageObject() {
  RECT rect{};
  ::GetClientRect(m_hWnd, &rect);
  HRESULT hr = m_pPropPage->Activate(m_hWnd, &rect, TRUE);
  if (SUCCEEDED(hr)) hr = m_pPropPage->Show(SW_SHOW);
  if (FAILED(hr)) AfxThrowOleException(hr);
}

BOOL COlePropPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  try {
    ActivatePageObject();
  } catch (const COleException&) {
    // The raise ends here, inside the window's creation: the sheet leaves the page out once
    // the activation in progress is over.
    if (COlePropSheet* sheet = OleSheet()) sheet->DropPageLater(this);
    return TRUE;
  }
  // "#32770" is the window class of dialogs. WS_EX_CONTROLPARENT lets the Tab key move into the
  // controls of such a nested dialog instead of treating it as a single control. A longer class
  // name is cut to the buffer and cannot match.
  HWND child = ::GetWindow(m_hWnd, GW_CHILD);
  char className[16] = {};
  if (child != nullptr && ::GetClassName(child, className, sizeof className) > 0 &&
      std::strcmp(className, "#32770") == 0)
    ::SetWindowLong(child, GWL_EXSTYLE, ::GetWindowLong(child, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
  ForcePageRect();
  return TRUE;
}

// Any success code counts as applied, S_FALSE included; the extended interface's Apply replaces
// the plain one rather than adding to it.
BOOL COlePropPage::OnApply() {
  HRESULT hr;
  if (IZEBPropPage* zeb = GetZEBPropPage()) {
    hr = zeb->Apply();
    zeb->Release();
  } else {
    hr = m_pPropPage->Apply();
  }
  return SUCCEEDED(hr);
}

// The page object hears of the event before the base class handles it; a page object without the
// extended interface is passed over and just the base handler runs.
#define KRV_OLEPAGE_PLAIN(name, op)             \
  void COlePropPage::name() {                   \
    if (IZEBPropPage* zeb = GetZEBPropPage()) { \
      zeb->op();                                \
      zeb->Release();                           \
    }                                           \
    CPropertyPage::name();                      \
  }
KRV_OLEPAGE_PLAIN(OnReset, Reset)
KRV_OLEPAGE_PLAIN(OnOK, OK)
KRV_OLEPAGE_PLAIN(OnCancel, Cancel)
#undef KRV_OLEPAGE_PLAIN

#define KRV_OLEPAGE_RESULT(type, name, op, fallback) \
  type COlePropPage::name() {                        \
    IZEBPropPage* zeb = GetZEBPropPage();            \
    if (zeb == nullptr) return fallback;             \
    LONG result = static_cast<LONG>(fallback);       \
    zeb->op(&result);                                \
    zeb->Release();                                  \
    return static_cast<type>(result);                \
  }
KRV_OLEPAGE_RESULT(BOOL, OnSetActive, SetActive, CPropertyPage::OnSetActive())
KRV_OLEPAGE_RESULT(BOOL, OnKillActive, KillActive, CPropertyPage::OnKillActive())
KRV_OLEPAGE_RESULT(BOOL, OnQueryCancel, QueryCancel, TRUE)
KRV_OLEPAGE_RESULT(LRESULT, OnWizardBack, WizardBack, 0)
KRV_OLEPAGE_RESULT(LRESULT, OnWizardNext, WizardNext, 0)
#undef KRV_OLEPAGE_RESULT

BOOL COlePropPage::OnWizardFinish() {
  // Starting from 0 means that a page object that lacks the extended interface, or leaves the
  // result unwritten, does not let the wizard finish.
  LONG result = 0;
  if (IZEBPropPage* zeb = GetZEBPropPage()) {
    zeb->WizardFinish(&result);
    zeb->Release();
  }
  CPropertySheet* sheet = Sheet();
  // WM_NULL does nothing by itself, but posting it wakes a message loop that is waiting, so the
  // loop runs once more after the finish was accepted.
  if (result != 0 && sheet != nullptr && sheet->IsWizard() && ::IsWindow(sheet->m_hWnd))
    ::PostMessage(sheet->m_hWnd, WM_NULL, 0, 0);
  return result != 0 ? TRUE : FALSE;
}

BOOL COlePropPage::PreTranslateMessage(MSG* msg) {
  // Compared with S_OK rather than tested for success, because S_FALSE means that the page object
  // did not use the message and the base class should see it.
  if (m_pPropPage != nullptr && m_pPropPage->TranslateAccelerator(msg) == S_OK) return TRUE;
  return CPropertyPage::PreTranslateMessage(msg);
}

BOOL COlePropPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const BOOL handled = CPropertyPage::OnNotify(wParam, lParam, result);
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  // A result of -1 is the page's refusal to become active; the rectangle, the tree selection and
  // the remembered path then stay as they are. The base class has to run first, since its handling
  // produces that result.
  if (handled && header != nullptr && header->code == PSN_SETACTIVE && (result == nullptr || *result != -1)) {
    ForcePageRect();
    if (COlePropSheet* sheet = OleSheet()) sheet->OnPageSetActive(this);
  }
  return handled;
}

BOOL COlePropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(static_cast<DWORD>(wParam)) == ID_HELP) {
    OnHelp();
    return TRUE;
  }
  return CPropertyPage::OnCommand(wParam, lParam);
}

void COlePropPage::OnHelp() {
  const std::u16string dir = platform::Utf8ToUtf16(m_strHelpFile);
  // Any answer but S_OK means the page object showed no help itself, so the topic it named in its
  // page info is opened instead.
  if (m_pPropPage != nullptr && m_pPropPage->Help(dir.c_str()) == S_OK) return;
  HtmlHelp(m_hWnd, m_strHelpFile.c_str(), HH_HELP_CONTEXT, m_dwHelpContext);
}

// ---- IPropertyPageSite

HRESULT COlePropPage::XPropertySite::OnStatusChange(DWORD flags) {
  // METHOD_PROLOGUE gets from the nested site part to the page that contains it, as pThis. Of the
  // status flags only the dirty one has an effect here.
  METHOD_PROLOGUE(COlePropPage, PropertySite)
  if (flags & PROPPAGESTATUS_DIRTY) pThis->SetModified(TRUE);
  return S_OK;
}

HRESULT COlePropPage::XPropertySite::GetLocaleID(LCID* locale) {
  if (locale == nullptr) return E_POINTER;
  *locale = LOCALE_USER_DEFAULT;
  return S_OK;
}

HRESULT COlePropPage::XPropertySite::GetPageContainer(IUnknown** container) {
  // A COM caller may look at the out pointer even after a failure, so it is cleared first.
  if (container != nullptr) *container = nullptr;
  return E_NOTIMPL;
}

HRESULT COlePropPage::XPropertySite::TranslateAccelerator(MSG*) { return E_NOTIMPL; }

// ---- IZEBWizardPageSite

HRESULT COlePropPage::XZEBWizardPageSite::SetWizardButtons(DWORD buttons) {
  // The message is posted, so the buttons change only after the handler in progress has returned.
  // A page that asks for them while it is being activated gets its setting after the activation.
  METHOD_PROLOGUE(COlePropPage, ZEBWizardPageSite)
  if (CPropertySheet* sheet = pThis->Sheet()) ::PostMessage(sheet->m_hWnd, PSM_SETWIZBUTTONS, 0, buttons);
  return S_OK;
}

HRESULT COlePropPage::XZEBWizardPageSite::SetActivePageById(GUID id) {
  METHOD_PROLOGUE(COlePropPage, ZEBWizardPageSite)
  if (COlePropSheet* sheet = pThis->OleSheet()) sheet->ActivatePageByID(id);
  return S_OK;
}

HRESULT COlePropPage::XZEBWizardPageSite::GetActivePageId(GUID* id) {
  METHOD_PROLOGUE(COlePropPage, ZEBWizardPageSite)
  if (id == nullptr) return E_POINTER;
  *id = GUID{};
  // The answer is the empty GUID when there is no sheet or the active page is not a COlePropPage,
  // and still S_OK.
  CPropertySheet* sheet = pThis->Sheet();
  if (auto* active = sheet != nullptr ? dynamic_cast<COlePropPage*>(sheet->GetActivePage()) : nullptr)
    *id = active->GetPageId();
  return S_OK;
}

HRESULT COlePropPage::XZEBWizardPageSite::SetActivePageByIndex(LONG index) {
  METHOD_PROLOGUE(COlePropPage, ZEBWizardPageSite)
  if (CPropertySheet* sheet = pThis->Sheet()) sheet->SetActivePage(static_cast<int>(index));
  return S_OK;
}

HRESULT COlePropPage::XZEBWizardPageSite::GetActivePageIndex(LONG* index) {
  METHOD_PROLOGUE(COlePropPage, ZEBWizardPageSite)
  if (index == nullptr) return E_POINTER;
  CPropertySheet* sheet = pThis->Sheet();
  *index = sheet != nullptr ? sheet->GetActiveIndex() : 0;
  return S_OK;
}

HRESULT COlePropPage::XZEBWizardPageSite::SetCaption(BSTR caption, UINT style) {
  METHOD_PROLOGUE(COlePropPage, ZEBWizardPageSite)
  if (CPropertySheet* sheet = pThis->Sheet()) sheet->SetTitle(platform::BstrToUtf8(caption).c_str(), style);
  return S_OK;
}

HRESULT COlePropPage::XZEBWizardPageSite::SetFinishText(BSTR text) {
  METHOD_PROLOGUE(COlePropPage, ZEBWizardPageSite)
  if (CPropertySheet* sheet = pThis->Sheet()) {
    // This message is sent, not posted, because it carries a pointer into a local string that is
    // gone at the end of the block.
    const std::string finish = platform::BstrToUtf8(text);
    ::SendMessage(sheet->m_hWnd, PSM_SETFINISHTEXT, 0, reinterpret_cast<LPARAM>(finish.c_str()));
  }
  return S_OK;
}

HRESULT COlePropPage::XZEBWizardPageSite::EndDialog(LONG result) {
  METHOD_PROLOGUE(COlePropPage, ZEBWizardPageSite)
  if (CPropertySheet* sheet = pThis->Sheet()) sheet->EndDialog(static_cast<int>(result));
  return S_OK;
}

HRESULT COlePropPage::XZEBWizardPageSite::RemovePageNode(BSTR text) {
  METHOD_PROLOGUE(COlePropPage, ZEBWizardPageSite)
  COlePropSheet* sheet = pThis->OleSheet();
  if (sheet == nullptr) return E_INVALIDARG;
  // Removing the node can delete this very page, so nothing here may touch pThis after the call.
  return sheet->RemovePageNode(platform::BstrToUtf8(text).c_str()) ? S_OK : E_INVALIDARG;
}

// ---------------------------------------------------------------- COlePropSheet

COlePropSheet::COlePropSheet(IUnknown* object, LPCSTR caption, CWnd* parent, LPCSTR selectedPath, BOOL treeMode)
    : CPropertySheet(caption, parent, 0), m_pObject(object), m_bTreeMode(treeMode), m_pWizardBitmap(new CSBitMap) {
  EnableAutomation();
  SetSelectedPath(selectedPath);
}

COlePropSheet::~COlePropSheet() {
  // The page windows are children of the sheet's window, so the window goes while the page objects
  // still exist, and only then are the pages deleted.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  RemoveAllPages();
  m_pWizardBitmap->DeleteObject();
  delete m_pWizardBitmap;
}

// "Port\nSpeed" gives "Port" and "Speed". An empty path gives no parts, a newline at the end adds
// none, and two newlines in a row give an empty part between them.
std::vector<std::string> COlePropSheet::SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string rest = path;
  while (!rest.empty()) {
    const size_t cut = rest.find('\n');
    if (cut == std::string::npos) {
      parts.push_back(rest);
      break;
    }
    parts.push_back(rest.substr(0, cut));
    rest = rest.substr(cut + 1);
  }
  return parts;
}

// Stores the path and its parts together, since MatchesSelectedPath reads both. Null clears the
// selection; the result is the number of parts.
int COlePropSheet::SetSelectedPath(LPCSTR path) {
  m_strSelectedPath = path != nullptr ? path : "";
  m_selectedParts = SplitPath(m_strSelectedPath);
  return static_cast<int>(m_selectedParts.size());
}

// The base class lets go of each page before it is deleted, as it holds the same pointers. The
// largest size is reset too, or pages created next would be measured against the old ones.
void COlePropSheet::RemoveAllPages() {
  for (COlePropPage* page : m_pages) {
    CPropertySheet::RemovePage(page);
    page->ReleasePageObjects();
    delete page;
  }
  m_pages.clear();
  m_sizeLargest = SIZE{0, 0};
}

// A single part is compared with the page title. With several, each part has to occur somewhere in
// the page's tree path, whatever the order: "Port\nSpeed" matches a page at "Device\nPort\nSpeed".
// No selection matches no page.
bool COlePropSheet::MatchesSelectedPath(COlePropPage* page) {
  const size_t n = m_selectedParts.size();
  if (n == 0) return false;
  if (n == 1) return page->GetPageTitle() == m_strSelectedPath;
  const std::vector<std::string> parts = SplitPath(page->GetTreePath());
  if (parts.size() < n) return false;
  return std::all_of(m_selectedParts.begin(), m_selectedParts.end(), [&](const std::string& wanted) {
    return std::find(parts.begin(), parts.end(), wanted) != parts.end();
  });
}

void COlePropSheet::AddPage(IUnknown* pageObject, const GUID* clsid) {
  // The pages get either the one object of the sheet or, when m_pObjects is set, that whole list
  // in its place.
  ULONG count = 1;
  IUnknown* single = m_pObject;
  IUnknown** objects = &single;
  if (m_pObjects != nullptr) {
    count = static_cast<ULONG>(m_pObjects->size());
    objects = m_pObjects->data();
  }
  COlePropPage* page = nullptr;
  try {
    page = clsid != nullptr ? new COlePropPage(*clsid, count, objects) : new COlePropPage(pageObject, count, objects);
  } catch (const CException&) {
    return;  // left out without a message
  }
  m_pages.push_back(page);
  CPropertySheet::AddPage(page);
  SIZE size = page->GetPageSize();
  m_sizeLargest.cx = std::max(m_sizeLargest.cx, size.cx);
  m_sizeLargest.cy = std::max(m_sizeLargest.cy, size.cy);
  // The page takes the largest width and height so far. After a page of 200 x 100, one of 150 x
  // 120 becomes 200 x 120, while the first keeps its 200 x 100; Layout later gives both the same
  // rectangle.
  size.cx = std::max(size.cx, m_sizeLargest.cx);
  size.cy = std::max(size.cy, m_sizeLargest.cy);
  page->SetPageSize(size);
  // The new page is the last one, so its index is the count less one. When several pages match,
  // the last match becomes the start page.
  if (MatchesSelectedPath(page)) SetOleActivePage(GetOlePageCount() - 1);
  // One page with help is enough to turn on help for the sheet, which also makes Layout count the
  // Help button.
  if (page->m_psp.dwFlags & PSP_HASHELP) m_psh.dwFlags |= PSH_HASHELP;
}

// Rebuilds the pages from the first source that applies: the class list, then the object's own
// page provider, then its ISpecifyPropertyPages. An object that has the provider interface is not
// asked for the other one, even if the provider yields no pages.
void COlePropSheet::CreatePages() {
  RemoveAllPages();
  if (m_pClassList != nullptr) {
    for (const GUID& clsid : *m_pClassList) AddPage(nullptr, &clsid);
  } else if (m_pObject != nullptr) {
    IZEBPropPageProvider* provider = nullptr;
    ISpecifyPropertyPages* specify = nullptr;
    if (SUCCEEDED(m_pObject->QueryInterface(IID_PPV_ARGS(&provider))) && provider != nullptr) {
      IEnumUnknown* pages = nullptr;
      if (SUCCEEDED(provider->EnumPropertyPages(&m_pageId, &pages)) && pages != nullptr) {
        pages->Reset();
        IUnknown* pageObject = nullptr;
        ULONG fetched = 0;
        while (pages->Next(1, &pageObject, &fetched) == S_OK) {
          if (fetched == 1 && pageObject != nullptr) AddPage(pageObject, nullptr);
          // The enumerator's reference is given back in each round; the wrapper took its own
          // through QueryInterface, so a page that was left out is let go here as well.
          if (pageObject != nullptr) pageObject->Release();
          pageObject = nullptr;
        }
        pages->Release();
      }
      provider->Release();
    } else if (SUCCEEDED(m_pObject->QueryInterface(IID_PPV_ARGS(&specify))) && specify != nullptr) {
      CAUUID classes{0, nullptr};
      if (SUCCEEDED(specify->GetPages(&classes))) {
        for (ULONG i = 0; i < classes.cElems; ++i) AddPage(nullptr, &classes.pElems[i]);
        // The object allocated the array of class ids with the task allocator, and it belongs to
        // the caller after GetPages.
        CoTaskMemFree(classes.pElems);
      }
      specify->Release();
    }
  }
  // The sizes have to be in the templates before DoModal or Create goes on to build windows from
  // them.
  for (COlePropPage* page : m_pages) page->UpdateTemplateSize();
}

INT_PTR COlePropSheet::DoModal() {
  CreatePages();
  return CPropertySheet::DoModal();
}

BOOL COlePropSheet::Create(CWnd* parent, DWORD style, DWORD exStyle) {
  CreatePages();
  return CPropertySheet::Create(parent, style, exStyle);
}

BOOL COlePropSheet::OnInitDialog() {
  // The base class comes first, because Layout measures the buttons, the tab control and the
  // active page that exist only after it.
  const BOOL result = CPropertySheet::OnInitDialog();
  Layout();
  return result;
}

// Places the buttons in one of two ways, chosen by the gap from Layout. Up to 10 pixels, they run
// from the left edge with that gap. Above 10, they are pushed to the right edge, 6 pixels apart,
// last button outermost: three buttons of 75 in a strip ending at 400 start at 163, 244 and 325.
void COlePropSheet::PlaceButtons(const std::vector<int>& buttons) {
  if (m_nButtonGap <= 10) {
    int x = m_rectButtons.left;
    for (int id : buttons) {
      HWND button = ::GetDlgItem(m_hWnd, id);
      const int width = OlePageRectWidth(OlePageChildRect(button));
      ::MoveWindow(button, x, m_rectButtons.top, width, m_rectButtons.bottom - m_rectButtons.top, TRUE);
      x += width + m_nButtonGap;
    }
    return;
  }
  int right = m_rectButtons.right;
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
    HWND button = ::GetDlgItem(m_hWnd, *it);
    const int width = OlePageRectWidth(OlePageChildRect(button));
    ::MoveWindow(button, right - width, m_rectButtons.top, width, m_rectButtons.bottom - m_rectButtons.top, TRUE);
    right -= width + 6;
  }
}

// Works out the rectangles for the tree, wizard or tab form, resizes the sheet to them, hands
// every page the same rectangle and then places the buttons. It measures live windows, so the
// sheet's window must exist.
void COlePropSheet::Layout() {
  const bool wizard = IsWizard();
  const std::vector<int> list = wizard ? std::vector<int>{ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDCANCEL, IDHELP}
                                       : std::vector<int>{IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP};
  // B is the button height, measured on the first button, with 22 when there is none. S adds up
  // the widths and n counts the buttons that are going to be placed, so a button skipped below
  // takes neither width nor gap.
  int B = 22, S = 0, n = 0;
  if (HWND first = ::GetDlgItem(m_hWnd, list.front())) {
    const RECT r = OlePageChildRect(first);
    B = r.bottom - r.top;
  }
  std::vector<int> visible;
  for (int id : list) {
    if (id == IDHELP && !(m_psh.dwFlags & PSH_HASHELP)) continue;
    if (id == ID_APPLY_NOW && (m_psh.dwFlags & PSH_NOAPPLYNOW)) continue;
    HWND button = ::GetDlgItem(m_hWnd, id);
    if (button == nullptr) continue;
    visible.push_back(id);
    S += OlePageRectWidth(OlePageChildRect(button));
    ++n;
  }
  const int W = m_sizeLargest.cx, H = m_sizeLargest.cy;
  CTabCtrl* tab = GetTabControl();
  bool placeButtons = true;
  if (m_bTreeMode) {
    // The tree is 200 pixels wide and the page starts 6 pixels to its right. A page of 300 x 200
    // gives a button strip from 218 to 506; three buttons of 75 leave a gap of (288 - 225) / 2 =
    // 31.
    m_rectTree = RECT{6, 6, 206, H + 12};
    m_rectPage = RECT{212, 6, W + 212, H + 6};
    m_ptSeparator[0] = POINT{218, H + 12};
    m_ptSeparator[1] = POINT{W + 206, H + 12};
    m_rectButtons = RECT{218, H + 24, W + 206, H + 24 + B};
    // A single button has no gap to divide by, so it gets all the spare width as its gap.
    m_nButtonGap = n > 1 ? (OlePageRectWidth(m_rectButtons) - S) / (n - 1) : OlePageRectWidth(m_rectButtons) - S;
    // 11 is the smallest gap for which PlaceButtons aligns to the right. The page, the separator
    // and the strip grow together by the difference, for example by 6 for a gap of 5.
    if (m_nButtonGap <= 10) {
      const int widen = 11 - m_nButtonGap;
      m_rectPage.right += widen;
      m_ptSeparator[1].x += widen;
      m_rectButtons.right += widen;
      m_nButtonGap = 11;
    }
    m_rectClient = RECT{0, 0, m_rectPage.right + 6, H + B + 30};
    // The tab control is hidden, not destroyed: the page count and the active index are still read
    // from it.
    if (tab != nullptr) tab->ShowWindow(SW_HIDE);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, m_rectClient.right, m_rectClient.bottom,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A repeated layout moves the existing tree; the first one creates it.
    if (m_tree.m_hWnd != nullptr) {
      m_tree.MoveWindow(m_rectTree.left, m_rectTree.top, OlePageRectWidth(m_rectTree),
                        m_rectTree.bottom - m_rectTree.top);
    } else {
      m_tree.CreateEx(
          WS_EX_CLIENTEDGE,
          WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_DISABLEDRAGDROP | TVS_LINESATROOT | TVS_HASLINES | TVS_HASBUTTONS,
          m_rectTree, this, kTreeCtrlId);
    }
  } else if (wizard) {
    // With a bitmap of 100 x 200 the frame is {6, 6, 110, 210} and a page of 300 x 180 lands at
    // {116, 6, 416, 186}. The bitmap reaches lower than the page, so y is the frame's bottom, 210:
    // the separator runs from 12 to 410 at 216, and the buttons start at 228.
    const bool bitmap = !OlePageRectEmpty(m_rectBitmap);
    const bool frame = !OlePageRectEmpty(m_rectFrame);
    const int left = bitmap ? m_rectFrame.right + 6 : 6, top = bitmap ? m_rectFrame.top : 6;
    m_rectPage = RECT{left, top, left + W, top + H};
    const int x1 = frame ? m_rectFrame.left + 6 : m_rectPage.left + 6;
    const int y = frame && m_rectBitmap.bottom >= m_rectPage.bottom ? m_rectFrame.bottom : m_rectPage.bottom;
    m_ptSeparator[0] = POINT{x1, y + 6};
    m_ptSeparator[1] = POINT{m_rectPage.right - 6, y + 6};
    m_rectButtons = RECT{x1, y + 18, m_rectPage.right - 6, y + 18 + B};
    // The buttons need their widths plus 6 pixels between neighbours: four that total 300 need
    // 318. A narrower strip grows to that, and the separator and page edge follow.
    const int needed = S + 6 * (n - 1);
    if (OlePageRectWidth(m_rectButtons) < needed) {
      m_rectButtons.right = x1 + needed;
      m_ptSeparator[1].x = m_rectButtons.right;
      m_rectPage.right = m_rectButtons.right + 6;
    }
    m_rectClient = RECT{0, 0, m_rectPage.right + 6, y + B + 24};
    if (tab != nullptr) tab->ShowWindow(SW_HIDE);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, m_rectClient.right, m_rectClient.bottom,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_nButtonGap = 11;  // right-aligned, 6 pixels apart
  } else {
    ::GetClientRect(m_hWnd, &m_rectClient);
    COlePropPage* active = GetOleActivePage();
    if (tab != nullptr && active != nullptr && active->m_hWnd != nullptr) {
      m_rectTab = OlePageChildRect(tab->m_hWnd);
      // The height under the tab strip is noted before anything moves, because the buttons are
      // centred in it later.
      const int below = m_rectClient.bottom - m_rectTab.bottom;
      m_rectPage = OlePageChildRect(active->m_hWnd);
      // The wanted size less the present one; either may be negative. A page of 260 x 180 that
      // should be 300 x 170 gives 40 and -10. Client area, strip and page change by the same
      // amounts, so the margins between them stay.
      const int dx = W - OlePageRectWidth(m_rectPage), dy = H - (m_rectPage.bottom - m_rectPage.top);
      m_rectClient.right += dx;
      m_rectTab.right += dx;
      m_rectPage.right += dx;
      m_rectClient.bottom += dy;
      m_rectTab.bottom += dy;
      m_rectPage.bottom += dy;
      // The sheet and the tab strip resized to the client and strip rectangles.
      const auto resize = [&] {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, m_rectClient.right, m_rectClient.bottom,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        tab->MoveWindow(m_rectTab.left, m_rectTab.top, OlePageRectWidth(m_rectTab), m_rectTab.bottom - m_rectTab.top);
      };
      // A strip whose tabs wrap into more (or fewer) rows at the new width takes a tab's height a
      // row more (less), and the page moves down (up) with it.
      const int rows = tab->GetRowCount();
      resize();
      if (const int moreRows = tab->GetRowCount() - rows; moreRows != 0) {
        RECT item{};
        tab->GetItemRect(0, &item);
        const int dy2 = (item.bottom - item.top) * moreRows;
        m_rectClient.bottom += dy2;
        m_rectTab.bottom += dy2;
        // The page's top moves along with its bottom here, so the page keeps its height.
        m_rectPage.top += dy2;
        m_rectPage.bottom += dy2;
        resize();
      }
      m_rectButtons.left = m_rectTab.left;
      m_rectButtons.right = m_rectTab.right;
      // With 43 pixels under the strip and buttons 23 high, the buttons start 10 below it.
      m_rectButtons.top = m_rectTab.bottom + (below - B) / 2;
      m_rectButtons.bottom = m_rectButtons.top + B;
      // The layer's buttons are wider than the host's: a strip too narrow for them all, 6 pixels
      // apart, grows with the sheet instead of letting them overlap.
      const int needed = S + 6 * (n - 1);
      if (n > 0 && OlePageRectWidth(m_rectButtons) < needed) {
        const int widen = needed - OlePageRectWidth(m_rectButtons);
        m_rectClient.right += widen;
        m_rectTab.right += widen;
        m_rectButtons.right += widen;
        resize();
      }
      // In a strip of 240, three buttons of 75 leave (240 - 225) / 2 = 7, so they are spread from
      // the left. A strip that was just widened gives exactly 6.
      m_nButtonGap = n > 1 ? (OlePageRectWidth(m_rectButtons) - S) / (n - 1) : 0;
    } else {
      // Without a tab control or an active page window there is nothing to measure; the buttons
      // are placed only if an earlier layout left a rectangle for them.
      placeButtons = !OlePageRectEmpty(m_rectButtons);
    }
  }
  // Pages whose window does not exist yet just store the rectangle and apply it in OnInitDialog.
  for (COlePropPage* page : m_pages) page->SetPageRect(m_rectPage);
  // The page shown first was activated before the rectangle was known: it and its page object
  // take the rectangle now, as every page activated later does.
  if (COlePropPage* active = GetOleActivePage(); active != nullptr && active->m_hWnd != nullptr)
    active->ForcePageRect();
  if (placeButtons) PlaceButtons(visible);
  if (m_bTreeMode) {
    // The nodes have to exist and carry their page data before the active page can be looked up
    // among them.
    FillTree();
    SelectPageNode(GetOleActivePage());
  }
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// A tree item refers to its page by the page's address, held as a number; 0 stands for no page.
DWORD_PTR COlePropSheet::PositionOf(const COlePropPage* page) const {
  return std::find(m_pages.begin(), m_pages.end(), page) != m_pages.end() ? reinterpret_cast<DWORD_PTR>(page) : 0;
}

// Looks the number up among the living pages instead of casting it back, so an item that still
// carries the address of a removed page gives null and not a dangling pointer.
COlePropPage* COlePropSheet::PageAt(DWORD_PTR position) const {
  for (COlePropPage* page : m_pages)
    if (reinterpret_cast<DWORD_PTR>(page) == position) return page;
  return nullptr;
}

// Walks the path level by level and adds only what is not there yet, so "Port\nSpeed" and
// "Port\nParity" share one "Port" item. Each part is looked for among the direct children alone,
// which lets the same text appear in different branches. An empty path gives null.
HTREEITEM COlePropSheet::NodeOfPath(const std::string& path) {
  HTREEITEM node = TVI_ROOT;
  for (const std::string& part : SplitPath(path)) {
    HTREEITEM found = nullptr;
    for (HTREEITEM child = m_tree.GetChildItem(node == TVI_ROOT ? nullptr : node); child != nullptr;
         child = m_tree.GetNextSiblingItem(child)) {
      if (m_tree.GetItemText(child) == part) {
        found = child;
        break;
      }
    }
    if (found == nullptr)
      found = m_tree.InsertItem(TVIF_TEXT | TVIF_PARAM, part.c_str(), 0, 0, 0, 0, 0, node, TVI_LAST);
    node = found;
  }
  return node == TVI_ROOT ? nullptr : node;
}

void COlePropSheet::FillTree() {
  if (m_tree.m_hWnd == nullptr) return;
  for (COlePropPage* page : m_pages) {
    HTREEITEM node = NodeOfPath(page->GetTreePath());
    if (node == nullptr) continue;
    // Levels that just group pages keep the data 0 from their insertion and are not bold. When two
    // pages have the same path, the later one takes over the item.
    m_tree.SetItemData(node, PositionOf(page));
    m_tree.SetItemState(node, TVIS_BOLD, TVIS_BOLD);
    m_tree.Expand(node, TVE_EXPAND);
    for (HTREEITEM up = m_tree.GetParentItem(node); up != nullptr; up = m_tree.GetParentItem(up))
      m_tree.Expand(up, TVE_EXPAND);
  }
}

// Searches below an item before looking at the item itself; a null parent starts at the top level.
// Null means not found.
HTREEITEM COlePropSheet::FindItemByData(HTREEITEM parent, DWORD_PTR data) {
  for (HTREEITEM child = m_tree.GetChildItem(parent); child != nullptr; child = m_tree.GetNextSiblingItem(child)) {
    if (HTREEITEM below = FindItemByData(child, data)) return below;
    if (m_tree.GetItemData(child) == data) return child;
  }
  return nullptr;
}

// Looks at an item before its children, so of several items with the same text the first from the
// top is found.
HTREEITEM COlePropSheet::FindItemByText(HTREEITEM parent, const std::string& text) {
  for (HTREEITEM child = m_tree.GetChildItem(parent); child != nullptr; child = m_tree.GetNextSiblingItem(child)) {
    if (m_tree.GetItemText(child) == text) return child;
    if (HTREEITEM below = FindItemByText(child, text)) return below;
  }
  return nullptr;
}

void COlePropSheet::SelectPageNode(COlePropPage* page) {
  if (!m_bTreeMode || m_tree.m_hWnd == nullptr || page == nullptr) return;
  const DWORD_PTR position = PositionOf(page);
  if (position == 0) return;
  HTREEITEM item = FindItemByData(nullptr, position);
  // Selecting an item sends a change notification back to OnNotify, so an item that is selected
  // already is left alone.
  if (item == nullptr || m_tree.GetSelectedItem() == item) return;
  m_tree.Select(item, TVGN_CARET);
  m_tree.SetFocus();
}

void COlePropSheet::OnPageSetActive(COlePropPage* page) {
  // The sheet is activating the page already: only its node and the path follow.
  COlePropPage* outer = m_pPageInSetActive;
  // While this is set, OnNotify does not answer the tree's selection change with another
  // activation. The former value is put back afterwards, because activations can nest.
  m_pPageInSetActive = page;
  OnPageActivated(page);
  m_pPageInSetActive = outer;
}

void COlePropSheet::OnPageActivated(COlePropPage* page) {
  if (page == nullptr) return;
  // In tree mode selecting the node is enough, as the tree's notification then switches the page
  // in OnNotify. Otherwise the page is switched here, unless it is active or being activated
  // already.
  if (m_bTreeMode) {
    SelectPageNode(page);
  } else if (page != m_pPageInSetActive && GetOleActivePage() != page) {
    try {
      SetOleActivePage(page);
    } catch (const CException&) {
    }
  }
  // Remembering the path lets the next CreatePages start on the page that was active last.
  SetSelectedPath(page->GetTreePath().c_str());
}

void COlePropSheet::ActivatePageByID(const GUID& id) {
  const std::list<COlePropPage*> pages = m_pages;
  for (COlePropPage* page : pages) {
    const GUID pageId = page->GetPageId();
    // Every page with the id is activated in turn, not just the first one found.
    if (std::memcmp(&pageId, &id, sizeof id) == 0) OnPageActivated(page);
  }
}

void COlePropSheet::RemoveNode(HTREEITEM item) {
  while (HTREEITEM child = m_tree.GetChildItem(item)) RemoveNode(child);
  // The children are gone by now, so the tree is taken down from its leaves. An item without a
  // page is simply deleted.
  if (COlePropPage* page = PageAt(m_tree.GetItemData(item))) {
    CPropertySheet::RemovePage(page);
    page->ReleasePageObjects();
    m_pages.remove(page);
    delete page;
  }
  m_tree.DeleteItem(item);
}

// Matches the text of one item, not a whole path, and removes everything below it: removing "Port"
// also deletes the page at "Port\nSpeed". FALSE outside tree mode or when no item has the text.
BOOL COlePropSheet::RemovePageNode(LPCSTR text) {
  if (!m_bTreeMode || m_tree.m_hWnd == nullptr || text == nullptr) return FALSE;
  HTREEITEM item = FindItemByText(nullptr, text);
  if (item == nullptr) return FALSE;
  RemoveNode(item);
  return TRUE;
}

// Once the window exists the tab control is the authority on the count; before that it is the list
// of pages.
int COlePropSheet::GetOlePageCount() const {
  CTabCtrl* tab = GetTabControl();
  if (m_hWnd != nullptr && tab != nullptr) return tab->GetItemCount();
  return static_cast<int>(m_pages.size());
}

int COlePropSheet::GetOleActiveIndex() const {
  CTabCtrl* tab = GetTabControl();
  if (m_hWnd != nullptr && tab != nullptr) return tab->GetCurSel();
  return static_cast<int>(m_psh.nStartPage);
}

int COlePropSheet::GetOlePageIndex(const COlePropPage* page) const {
  for (int i = 0; i < GetOlePageCount(); ++i)
    if (GetPage(i) == page) return i;
  return -1;
}

// With a window, the sheet is asked for the current page's handle, and the result is null when
// that handle belongs to none of the pages in m_pages. Before the window exists, the start page
// counts as active.
COlePropPage* COlePropSheet::GetOleActivePage() const {
  if (m_hWnd != nullptr) {
    const HWND current = reinterpret_cast<HWND>(::SendMessage(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0));
    for (COlePropPage* page : m_pages)
      if (page->m_hWnd != nullptr && page->m_hWnd == current) return page;
    return nullptr;
  }
  return dynamic_cast<COlePropPage*>(GetPage(static_cast<int>(m_psh.nStartPage)));
}

BOOL COlePropSheet::SetOleActivePage(int index) {
  // With a window the sheet switches at once; without one the index is only stored as the page to
  // start on.
  if (m_hWnd != nullptr) return static_cast<BOOL>(::SendMessage(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(index), 0));
  m_psh.nStartPage = static_cast<UINT>(index);
  return TRUE;
}

BOOL COlePropSheet::SetOleActivePage(COlePropPage* page) {
  if (page == nullptr) AfxThrowOleException(E_INVALIDARG);
  return SetOleActivePage(GetOlePageIndex(page));
}

BOOL COlePropSheet::PreTranslateMessage(MSG* msg) {
  // The active page goes first, so that its page object's accelerators win over the sheet's own
  // keys.
  if (COlePropPage* page = GetOleActivePage(); page != nullptr && page->PreTranslateMessage(msg)) return TRUE;
  return CPropertySheet::PreTranslateMessage(msg);
}

BOOL COlePropSheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header != nullptr && header->idFrom == kTreeCtrlId &&
      (header->code == TVN_SELCHANGEDA || header->code == TVN_SELCHANGEDW)) {
    const auto* change = reinterpret_cast<const NMTREEVIEW*>(lParam);
    COlePropPage* page = PageAt(change->itemNew.lParam);
    // The page is switched only when the item has one, no activation is in progress and the page
    // is not active yet. These checks end the circle of page activation, node selection and
    // notification.
    if (page != nullptr && m_pPageInSetActive == nullptr && page != GetOleActivePage()) SetOleActivePage(page);
    // Activating a page can take the focus away; giving it back lets the next arrow key move on in
    // the tree.
    if (change->action == TVC_BYKEYBOARD) m_tree.SetFocus();
    if (result != nullptr) *result = 0;
    return TRUE;
  }
  return CPropertySheet::OnNotify(wParam, lParam, result);
}

// The page is still in use by its own activation when this is called, so its removal waits in the
// message queue. Registering the same text in WindowProc yields the same message number.
void COlePropSheet::DropPageLater(COlePropPage* page) {
  static const UINT dropMessage = ::RegisterWindowMessage("KRV.OlePropSheet.DropPage");
  ::PostMessage(m_hWnd, dropMessage, 0, reinterpret_cast<LPARAM>(page));
}

void COlePropSheet::DropPage(COlePropPage* page) {
  // The page may have been removed while the message was waiting, so the pointer is only compared
  // with the list before it is used.
  if (page == nullptr || std::find(m_pages.begin(), m_pages.end(), page) == m_pages.end()) return;
  // The item stays, since other pages may hang below it, but with data 0 selecting it activates
  // nothing.
  if (m_bTreeMode && m_tree.m_hWnd != nullptr)
    if (HTREEITEM item = FindItemByData(nullptr, PositionOf(page))) m_tree.SetItemData(item, 0);
  CPropertySheet::RemovePage(page);
  page->ReleasePageObjects();
  m_pages.remove(page);
  delete page;
}

LRESULT COlePropSheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  static const UINT dropMessage = ::RegisterWindowMessage("KRV.OlePropSheet.DropPage");
  if (message == dropMessage) {
    DropPage(reinterpret_cast<COlePropPage*>(lParam));
    return 0;
  }
  if (message == WM_PAINT) {
    // The base class paints first; otherwise it could paint over the separator and the bitmap.
    const LRESULT done = CPropertySheet::WindowProc(message, wParam, lParam);
    Paint();
    return done;
  }
  return CPropertySheet::WindowProc(message, wParam, lParam);
}

void COlePropSheet::Paint() {
  const bool wizard = IsWizard();
  // The tab form has neither separator nor bitmap.
  if (!m_bTreeMode && !wizard) return;
  CClientDC dc(this);
  CPen pen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  CPen* old = dc.SelectObject(&pen);
  dc.MoveTo(m_ptSeparator[0].x, m_ptSeparator[0].y);
  dc.LineTo(m_ptSeparator[1].x, m_ptSeparator[1].y);
  // The pen is destroyed before the device context, so it must not be selected any more by then.
  dc.SelectObject(old);
  if (wizard && m_bBitmapPresent) {
    dc.Draw3dRect(&m_rectFrame, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    m_pWizardBitmap->PaintBitmapCore(&dc, m_rectBitmap.left, m_rectBitmap.top);
  }
}

// Must run in wizard mode and before Layout, which reads the two rectangles set here to make room
// for the picture. On failure the bitmap rectangle stays empty and the page starts at the left
// margin.
BOOL COlePropSheet::AttachWizardBitmap(const ZEBDib* image) {
  m_pWizardBitmap->DeleteObject();
  m_bBitmapPresent = FALSE;
  m_rectBitmap = RECT{0, 0, 0, 0};
  if (image == nullptr || !IsWizard()) return FALSE;
  CBitmap rendered;
  m_bBitmapPresent = image->FillSysColorBitmap(rendered, 1);
  if (!m_bBitmapPresent) return FALSE;
  // Detach passes the handle on, so that the local bitmap's destructor does not delete what the
  // wizard bitmap now holds.
  if (!m_pWizardBitmap->AttachBM(rendered.Detach())) {
    m_bBitmapPresent = FALSE;
    return FALSE;
  }
  m_rectBitmap = RECT{8, 8, 8 + m_pWizardBitmap->GetBitmapWidth(), 8 + m_pWizardBitmap->GetBitmapHeight()};
  m_rectFrame = RECT{m_rectBitmap.left - 2, m_rectBitmap.top - 2, m_rectBitmap.right + 2, m_rectBitmap.bottom + 2};
  return TRUE;
}
