// COlePropertyPage: a property page object whose page is the dialog of its template, made as a
// child of the frame's window, with data exchange to the edited objects through IDispatch.
#include <algorithm>

#include "platform/com/Bstr.h"
#include "platform/core/Module.h"
#include "platform/resources/Resources.h"
#include "platform/ui/OleControl.h"
#include "platform/ui/UiInternal.h"

namespace {

// Copies UTF-8 text into a UTF-16 string from CoTaskMemAlloc, because COM has the caller of
// GetPageInfo free such strings with CoTaskMemFree. One unit is added for the terminator: "Size"
// takes 5 units, 10 bytes. Null when the allocation fails.
LPOLESTR PageTaskString(const std::string& text) {
  const std::u16string wide = platform::Utf8ToUtf16(text);
  auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (copy == nullptr) return nullptr;
  std::copy(wide.begin(), wide.end(), copy);
  copy[wide.size()] = 0;
  return copy;
}

}  // namespace

// Both IIDs lead to the same part: IPropertyPage2 extends IPropertyPage, so one vtable serves
// callers of either.
BEGIN_INTERFACE_MAP(COlePropertyPage, CDialog)
INTERFACE_PART(COlePropertyPage, IID_IPropertyPage2, PropertyPage)
INTERFACE_PART(COlePropertyPage, IID_IPropertyPage, PropertyPage)
END_INTERFACE_MAP()

BEGIN_MESSAGE_MAP(COlePropertyPage, CDialog)
END_MESSAGE_MAP()

COlePropertyPage::COlePropertyPage(UINT templateId, UINT captionId)
    : m_nTemplateId(templateId), m_nCaptionId(captionId) {
  // The return address lies in the code that called this constructor, which identifies the module
  // to search for resources. It has to be read here directly; in a helper it would point back into
  // this file.
  m_hResource = platform::ModuleFromAddress(__builtin_return_address(0));
  m_lpszTemplateName = "#" + std::to_string(templateId);
}

// Runs from both GetPageInfo and Activate, whichever comes first. Only success is remembered, so a
// failed load is tried again on the next call.
bool COlePropertyPage::LoadPageTemplate() {
  if (m_templateLoaded) return true;
  platform::DialogTemplate dialog;
  if (!platform::LoadDialogTemplate(m_hResource, m_lpszTemplateName.c_str(), dialog)) {
    // A base class in another module constructed the page: the template is the module's of the
    // page's own class.
    HMODULE own = platform::ModuleFromAddress(*reinterpret_cast<void* const*>(this));
    // The address looked up is the object's first word, its vtable pointer. Once construction is
    // over this is the vtable of the most derived class, so the lookup must not move into the
    // constructor, where it would still be this class's.
    if (own == nullptr || !platform::LoadDialogTemplate(own, m_lpszTemplateName.c_str(), dialog)) return false;
    // Kept so that the caption string below comes from the module that had the template.
    m_hResource = own;
  }
  m_templateLoaded = true;
  std::string caption;
  // A name given through SetPageName wins, then the caption string, then the template's own
  // caption.
  if (m_strPageName.empty() && m_nCaptionId != 0 && platform::LoadStringText(m_hResource, m_nCaptionId, caption))
    m_strPageName = caption;
  if (m_strPageName.empty()) m_strPageName = dialog.caption;
  int baseX = 0, baseY = 0;
  // A dialog unit is a quarter of the font's base width and an eighth of its base height. With
  // base units 6 by 13, a 200 by 100 template gives (1200 + 2) / 4 = 300 and (1300 + 4) / 8 = 163
  // pixels.
  platform::ui::FontBaseUnits(dialog.fontFace.empty() ? "MS Shell Dlg" : dialog.fontFace,
                              dialog.fontSize > 0 ? dialog.fontSize : 8, baseX, baseY);
  // Dialog units to pixels as the dialog manager maps them (rounded).
  m_sizePage = SIZE{(dialog.cx * baseX + 2) / 4, (dialog.cy * baseY + 4) / 8};
  return true;
}

// Gives back the references the page owns: one per object from QueryInterface in SetObjects, and
// the one SetPageSite took on the site.
COlePropertyPage::~COlePropertyPage() {
  for (LPDISPATCH object : m_objects) object->Release();
  if (m_lpPageSite != nullptr) m_lpPageSite->Release();
}

// The window goes first, while the derived object is still whole; during the destructor, virtual
// calls would no longer reach the derived class.
void COlePropertyPage::OnFinalRelease() {
  if (m_hWnd != nullptr) DestroyWindow();
  delete this;
}

LPDISPATCH* COlePropertyPage::GetObjectArray(ULONG* count) {
  if (count != nullptr) *count = static_cast<ULONG>(m_objects.size());
  return m_objects.empty() ? nullptr : m_objects.data();
}

// The flag is set before the site is told, so a site that calls back into IsPageDirty at once sees
// the new state. Clearing the flag notifies nobody.
void COlePropertyPage::SetModifiedFlag(BOOL modified) {
  m_bDirty = modified;
  if (modified && m_lpPageSite != nullptr) m_lpPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE);
}

void COlePropertyPage::SetHelpInfo(LPCSTR docString, LPCSTR helpFile, DWORD helpContext) {
  m_strDocString = docString ? docString : "";
  m_strHelpFile = helpFile ? helpFile : "";
  m_dwHelpContext = helpContext;
}

BOOL COlePropertyPage::OnInitDialog() {
  // Filling controls can send notifications such as EN_CHANGE straight away; the flag keeps
  // OnCommand from taking them for edits by the user.
  m_loading = true;
  const BOOL result = CDialog::OnInitDialog();
  m_loading = false;
  return result;
}

// The site sees each message before the dialog does; S_OK from it means the message is used up.
BOOL COlePropertyPage::PreTranslateMessage(MSG* msg) {
  if (m_lpPageSite != nullptr && m_lpPageSite->TranslateAccelerator(msg) == S_OK) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

BOOL COlePropertyPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT code = HIWORD(wParam);
  // A nonzero lParam is the window of a control, which leaves out menu and accelerator commands.
  // The codes are compared without regard to the kind of control, so a push button's click marks
  // the page dirty just as a check box's does.
  if (!m_loading && lParam != 0 &&
      (code == EN_CHANGE || code == BN_CLICKED || code == CBN_SELCHANGE || code == CBN_EDITCHANGE ||
       code == LBN_SELCHANGE))
    SetModifiedFlag(TRUE);
  return CDialog::OnCommand(wParam, lParam);
}

// TRUE only if there is at least one object and every one accepted the value. A failure doesn't
// stop the loop: with three objects and the second refusing, the third is still written and the
// result is FALSE.
BOOL COlePropertyPage::SetObjectsProperty(LPCSTR name, const VARIANT& value) {
  BOOL all = !m_objects.empty();
  for (LPDISPATCH object : m_objects) {
    // The name is resolved anew for each object, since objects of different classes may use
    // different DISPIDs for the same property.
    platform::Bstr member(name ? name : "");
    LPOLESTR names[] = {member};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
      all = FALSE;
      continue;
    }
    VARIANTARG arg = value;
    // Automation expects the new value of a property put as an argument named DISPID_PROPERTYPUT.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    if (FAILED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                              nullptr)))
      all = FALSE;
  }
  return all;
}

// Reads the first object only; when several objects are edited, differing values in the others go
// unnoticed.
BOOL COlePropertyPage::GetObjectsProperty(LPCSTR name, VARIANT* value) {
  if (m_objects.empty() || value == nullptr) return FALSE;
  platform::Bstr member(name ? name : "");
  LPOLESTR names[] = {member};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(m_objects.front()->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return FALSE;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return SUCCEEDED(m_objects.front()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value,
                                             nullptr, nullptr));
}

AFX_IMPLEMENT_PART_IUNKNOWN(COlePropertyPage, PropertyPage)

HRESULT COlePropertyPage::XPropertyPage::SetPageSite(IPropertyPageSite* site) {
  METHOD_PROLOGUE(COlePropertyPage, PropertyPage)
  if (site != nullptr) site->AddRef();
  // The new site already has its reference at this point, so setting the same site again can't
  // destroy it. A null site just drops the old one, and OnSetPageSite runs in that case too.
  if (pThis->m_lpPageSite != nullptr) pThis->m_lpPageSite->Release();
  pThis->m_lpPageSite = site;
  pThis->OnSetPageSite();
  return S_OK;
}

HRESULT COlePropertyPage::XPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
  METHOD_PROLOGUE(COlePropertyPage, PropertyPage)
  if (pThis->m_hWnd != nullptr) return E_UNEXPECTED;
  if (parent == nullptr || rect == nullptr) return E_POINTER;
  // Must come before Create, as it may move m_hResource to the module that really has the
  // template.
  if (!pThis->LoadPageTemplate()) return E_FAIL;
  if (!pThis->Create(pThis->m_nTemplateId, CWnd::FromHandle(parent))) return E_OUTOFMEMORY;
  // The page lives inside the frame's window whatever its template says.
  if (!(pThis->GetStyle() & WS_CHILD)) {
    // The style changes before SetParent, which doesn't turn a popup into a child by itself.
    pThis->ModifyStyle(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU, WS_CHILD);
    ::SetParent(pThis->m_hWnd, parent);
  }
  // The frame passes edges, MoveWindow wants a size: left 10 and right 310 make a width of 300.
  pThis->MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  return S_OK;
}

// Only the window goes; the site, the objects and the dirty flag stay with the page object.
HRESULT COlePropertyPage::XPropertyPage::Deactivate() {
  METHOD_PROLOGUE(COlePropertyPage, PropertyPage)
  if (pThis->m_hWnd != nullptr) pThis->DestroyWindow();
  return S_OK;
}

HRESULT COlePropertyPage::XPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  METHOD_PROLOGUE(COlePropertyPage, PropertyPage)
  if (info == nullptr) return E_POINTER;
  // No window is needed: title and size come from the template, so a frame can lay out its tabs
  // before activating a page.
  if (!pThis->LoadPageTemplate()) return E_FAIL;
  info->cb = sizeof(PROPPAGEINFO);
  info->pszTitle = PageTaskString(pThis->m_strPageName);
  info->size = pThis->m_sizePage;
  info->pszDocString = pThis->m_strDocString.empty() ? nullptr : PageTaskString(pThis->m_strDocString);
  info->pszHelpFile = pThis->m_strHelpFile.empty() ? nullptr : PageTaskString(pThis->m_strHelpFile);
  info->dwHelpContext = pThis->m_dwHelpContext;
  return S_OK;
}

HRESULT COlePropertyPage::XPropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  METHOD_PROLOGUE(COlePropertyPage, PropertyPage)
  if (count > 0 && objects == nullptr) return E_POINTER;
  // The new references gather in a local list, so an object without IDispatch makes the call fail
  // with the page's present objects untouched. If the third of three fails, the first two are
  // released again.
  std::vector<LPDISPATCH> dispatches;
  for (ULONG i = 0; i < count; ++i) {
    IDispatch* dispatch = nullptr;
    if (objects[i] == nullptr ||
        FAILED(objects[i]->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
      for (LPDISPATCH d : dispatches) d->Release();
      return E_NOINTERFACE;
    }
    dispatches.push_back(dispatch);
  }
  // The old references go only after the new ones are held, so an object in both lists survives. A
  // count of 0 simply empties the page's list.
  for (LPDISPATCH object : pThis->m_objects) object->Release();
  pThis->m_objects = std::move(dispatches);
  pThis->m_bDirty = FALSE;
  // The hook runs before the controls are refilled, so members it sets can still show up in them.
  pThis->OnObjectsChanged();
  if (pThis->m_hWnd != nullptr) {
    pThis->m_loading = true;
    pThis->UpdateData(FALSE);
    pThis->m_loading = false;
  }
  return S_OK;
}

HRESULT COlePropertyPage::XPropertyPage::Show(UINT command) {
  METHOD_PROLOGUE(COlePropertyPage, PropertyPage)
  if (pThis->m_hWnd == nullptr) return E_UNEXPECTED;
  pThis->ShowWindow(static_cast<int>(command));
  return S_OK;
}

HRESULT COlePropertyPage::XPropertyPage::Move(LPCRECT rect) {
  METHOD_PROLOGUE(COlePropertyPage, PropertyPage)
  if (rect == nullptr) return E_POINTER;
  if (pThis->m_hWnd == nullptr) return E_UNEXPECTED;
  pThis->MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  return S_OK;
}

HRESULT COlePropertyPage::XPropertyPage::IsPageDirty() {
  METHOD_PROLOGUE(COlePropertyPage, PropertyPage)
  return pThis->m_bDirty ? S_OK : S_FALSE;
}

HRESULT COlePropertyPage::XPropertyPage::Apply() {
  METHOD_PROLOGUE(COlePropertyPage, PropertyPage)
  if (!pThis->m_bDirty) return S_OK;
  if (pThis->m_hWnd == nullptr) return E_UNEXPECTED;
  // UpdateData(TRUE) lets the DDP_ functions queue their writes here. The queue starts empty, and
  // when validation fails it is thrown away, so leftover writes can't reach the objects in a later
  // Apply.
  pThis->m_pendingWrites.clear();
  if (!pThis->UpdateData(TRUE)) {
    pThis->m_pendingWrites.clear();
    return E_FAIL;  // a check failed: the control is focused
  }
  // The queue is moved to a local first, because a write calls into foreign objects that may
  // re-enter the page while the loop runs. The clear gives the moved-from vector a definite empty
  // state.
  auto writes = std::move(pThis->m_pendingWrites);
  pThis->m_pendingWrites.clear();
  for (auto& write : writes) write();
  pThis->m_bDirty = FALSE;
  return S_OK;
}

HRESULT COlePropertyPage::XPropertyPage::Help(LPCOLESTR helpDir) {
  METHOD_PROLOGUE(COlePropertyPage, PropertyPage)
  const std::string dir = helpDir != nullptr ? platform::BstrToUtf8(const_cast<BSTR>(helpDir)) : std::string();
  return pThis->OnHelp(dir.c_str()) ? S_OK : S_FALSE;
}

HRESULT COlePropertyPage::XPropertyPage::TranslateAccelerator(MSG* msg) {
  METHOD_PROLOGUE(COlePropertyPage, PropertyPage)
  if (msg == nullptr) return E_POINTER;
  if (pThis->m_hWnd == nullptr) return S_FALSE;
  // IsDialogMessage handles the dialog keys, such as Tab between controls; S_FALSE leaves the
  // message to the frame.
  return ::IsDialogMessage(pThis->m_hWnd, msg) ? S_OK : S_FALSE;
}

HRESULT COlePropertyPage::XPropertyPage::EditProperty(DISPID id) {
  METHOD_PROLOGUE(COlePropertyPage, PropertyPage)
  return pThis->OnEditProperty(id) ? S_OK : E_NOTIMPL;
}

// ---- Property exchange of pages ----

namespace {

// Loading sets the member at once, saving only queues the write. A DDP_ call therefore belongs
// before the DDX_ call of the same member: on loading the control then shows the fetched value,
// and on saving the write runs after DDX_ has stored the control's text.
template <class Load, class Store>
void ExchangePageProperty(CDataExchange* dx, LPCSTR name, Load load, Store store) {
  auto* page = dynamic_cast<COlePropertyPage*>(dx->m_pDlgWnd);
  if (page == nullptr || name == nullptr) return;
  if (!dx->m_bSaveAndValidate) {
    platform::Variant value;
    // If the property can't be read, the member keeps its value.
    if (page->GetObjectsProperty(name, &value)) load(value);
  } else {
    // The name is copied because the write runs later. The store function holds the member by
    // reference and reads it only then, so the member must belong to the page, not be a local
    // variable.
    page->m_pendingWrites.push_back(
        [page, property = std::string(name), store] { page->SetObjectsProperty(property.c_str(), store()); });
  }
}

}  // namespace

// The control id is unused: this binds only member and property, and a separate DDX_ call ties the
// member to the control.
void DDP_Text(CDataExchange* dx, int, std::string& member, LPCSTR propName) {
  ExchangePageProperty(
      dx, propName, [&](platform::Variant& v) { member = v.ToUtf8(); },
      [&member] { return platform::Variant(member); });
}

void DDP_Text(CDataExchange* dx, int, LONG& member, LPCSTR propName) {
  ExchangePageProperty(
      dx, propName, [&](platform::Variant& v) { member = v.ToInt32(); },
      [&member] { return platform::Variant(static_cast<int32_t>(member)); });
}

// Loading yields 0 or 1; saving turns any nonzero value, so also 2, into true.
void DDP_Check(CDataExchange* dx, int, int& member, LPCSTR propName) {
  ExchangePageProperty(
      dx, propName, [&](platform::Variant& v) { member = v.ToBool() ? 1 : 0; },
      [&member] { return platform::Variant(member != 0); });
}

// Belongs at the end of a page's exchange, since the writes read members that the DDX_ calls must
// have filled. Apply then finds the queue empty; without this call Apply runs the writes itself.
void DDP_PostProcessing(CDataExchange* dx) {
  auto* page = dynamic_cast<COlePropertyPage*>(dx->m_pDlgWnd);
  if (page == nullptr || !dx->m_bSaveAndValidate) return;
  auto writes = std::move(page->m_pendingWrites);
  page->m_pendingWrites.clear();
  for (auto& write : writes) write();
}
