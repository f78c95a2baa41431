/*
 * Runs an OLE property page over two object collections: the IUnknown list kept here and the
 * IDispatch array of COlePropertyPage. Objects arrive through IZEBPropPage's AddObject,
 * CompleteObjectLists then merges and rebuilds both collections, and only afterwards is the help
 * service searched for among them. Activation, apply and wizard calls from the sheet are passed to
 * the page's own handlers, while calls in the other direction go through the page site when it
 * supports IZEBWizardPageSite. ReleaseObjects drops the references on request, on window
 * destruction and in the destructor.
 */
#include "framework/commands/ZebPropertyPage.h"

#include <new>

#include "platform/com/Bstr.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Ole.h"
#include "platform/ui/WinApp.h"

// Interfaces not listed here are looked up in the map of COlePropertyPage.
BEGIN_INTERFACE_MAP(CZebPropertyPage, COlePropertyPage)
INTERFACE_PART(CZebPropertyPage, IID_IZEBPropPage, ZEBPropertyPage)
END_INTERFACE_MAP()

BEGIN_MESSAGE_MAP(CZebPropertyPage, COlePropertyPage)
ON_WM_DESTROY()
END_MESSAGE_MAP()

AFX_IMPLEMENT_PART_IUNKNOWN(CZebPropertyPage, ZEBPropertyPage)

CZebPropertyPage::CZebPropertyPage(UINT templateId, UINT captionId) : COlePropertyPage(templateId, captionId) {
  // The template belongs to the module of the code that constructs the page.
  m_hResource = platform::ModuleFromAddress(__builtin_return_address(0));
}

// Covers a page whose window was never created and so got no OnDestroy; after an earlier release
// the lists are empty and nothing is released twice.
CZebPropertyPage::~CZebPropertyPage() { ReleaseObjects(); }

// The array is borrowed: no references are added, and the pointer holds only until the list next
// changes.
IUnknown** CZebPropertyPage::GetObjectUnkArray(ULONG* count) {
  if (count != nullptr) *count = static_cast<ULONG>(m_unkObjects.size());
  return m_unkObjects.empty() ? nullptr : m_unkObjects.data();
}

// Only stores the values. The service id and the doc string take effect at the next
// InternalCompleteObjectLists, so set them before it; OnHelp reads the topic id directly.
void CZebPropertyPage::SetZEBHelpInfo(const char* docString, const GUID& helpService, const GUID& helpTopic) {
  m_strZebDocString = docString != nullptr ? docString : "";
  m_helpServiceId = helpService;
  m_helpTopicId = helpTopic;
}

// The list owns one reference per entry, so an object added twice is held twice and released
// twice.
HRESULT CZebPropertyPage::AddObjPtrToUnkList(IUnknown* object) {
  if (object == nullptr) return E_INVALIDARG;
  try {
    m_unkObjects.push_back(object);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Taken only after push_back succeeded, so running out of memory leaves the object's count
  // unchanged.
  object->AddRef();
  _ResolvePointerReferences(object);
  return S_OK;
}

// Moves the standard objects into the own list, then hands every listed object that has IDispatch
// back to the standard array. For example, own list X (no IDispatch) and standard array A, B
// become own list X, A, B and standard array A, B.
void CZebPropertyPage::InternalCompleteObjectLists() {
  ULONG count = 0;
  LPDISPATCH* standard = GetObjectArray(&count);
  if (count > 0) {
    for (ULONG i = 0; i < count; ++i) AddObjPtrToUnkList(standard[i]);
    // The own list already holds its references here, so emptying the array cannot destroy the
    // objects. The pointer in standard must not be used after this.
    m_xPropertyPage.SetObjects(0, nullptr);  // the page's own array is empty now
  }
  std::vector<IUnknown*> dispatches;
  for (IUnknown* object : m_unkObjects) {
    IDispatch* dispatch = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) && dispatch != nullptr)
      dispatches.push_back(dispatch);
  }
  if (!dispatches.empty()) {
    m_xPropertyPage.SetObjects(static_cast<ULONG>(dispatches.size()), dispatches.data());
    // Gives back the references QueryInterface added; the standard array keeps its own.
    for (IUnknown* dispatch : dispatches) dispatch->Release();
  } else {
    // Without a dispatch object SetObjects is not called, so the page is told of the change
    // directly.
    OnObjectsChanged();
  }
  if (m_helpTopicId != GUID_NULL && GetHTMLHelpService()) {
    BSTR file = nullptr;
    if (SUCCEEDED(m_pHelpService->get_HelpFilePath(&file)) && file != nullptr) {
      SetHelpInfo(m_strZebDocString.c_str(), platform::BstrToUtf8(file).c_str(), 0);
      SysFreeString(file);
    }
  }
}

// Drops the service found earlier, then asks the own list and after it the standard array; the
// first object that provides the service wins. Its reference is kept in m_pHelpService until the
// next search or ReleaseObjects.
BOOL CZebPropertyPage::GetHTMLHelpService() {
  if (m_pHelpService != nullptr) {
    m_pHelpService->Release();
    m_pHelpService = nullptr;
  }
  if (m_helpServiceId == GUID_NULL) return FALSE;
  auto ask = [this](IUnknown* object) {
    IServiceProvider* provider = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(IID_PPV_ARGS(&provider))) || provider == nullptr) return false;
    void* service = nullptr;
    const HRESULT hr = provider->QueryService(m_helpServiceId, IID_IZEBHtmlHelp, &service);
    provider->Release();
    if (FAILED(hr) || service == nullptr) return false;
    m_pHelpService = static_cast<IZEBHtmlHelp*>(service);
    return true;
  };
  for (IUnknown* object : m_unkObjects)
    if (ask(object)) return TRUE;
  ULONG count = 0;
  LPDISPATCH* standard = GetObjectArray(&count);
  for (ULONG i = 0; i < count; ++i)
    if (ask(standard[i])) return TRUE;
  return FALSE;
}

// Shows the topic through the service and ignores the file name; FALSE lets the caller go on with
// its default handling.
BOOL CZebPropertyPage::OnHelp(LPCSTR helpFile) {
  (void)helpFile;
  if (m_helpTopicId == GUID_NULL || m_pHelpService == nullptr) return FALSE;
  return SUCCEEDED(m_pHelpService->ShowHTMLHelp(m_helpTopicId, m_hWnd)) ? TRUE : FALSE;
}

BOOL CZebPropertyPage::PreTranslateMessage(MSG* msg) {
  // GetKeyState is negative while a key is down, so F1 counts only with Shift, Ctrl and Alt all
  // up; other combinations go to the base class.
  if (msg != nullptr && msg->message == WM_KEYUP && msg->wParam == VK_F1 && GetKeyState(VK_SHIFT) >= 0 &&
      GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0) {
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pszHelpFilePath != nullptr && *app->m_pszHelpFilePath != '\0' &&
        OnHelp(app->m_pszHelpFilePath))
      return TRUE;
  }
  return COlePropertyPage::PreTranslateMessage(msg);
}

BOOL CZebPropertyPage::OnSetActive() {
  // The first activation does not read the source; each later one refreshes the page and returns
  // that result.
  if (m_bFirstActivation) {
    m_bFirstActivation = FALSE;
    return TRUE;
  }
  return UpdateDataFromSource();
}

void CZebPropertyPage::ReleaseObjects() {
  _ReleaseInternalObject();
  if (m_pHelpService != nullptr) {
    m_pHelpService->Release();
    m_pHelpService = nullptr;
  }
  while (!m_unkObjects.empty()) {
    IUnknown* object = m_unkObjects.back();
    // Removed before Release, so a nested call triggered by the object's destruction cannot
    // release it again.
    m_unkObjects.pop_back();
    object->Release();
  }
  ULONG count = 0;
  if (GetObjectArray(&count) != nullptr && count > 0) m_xPropertyPage.SetObjects(0, nullptr);
}

void CZebPropertyPage::OnDestroy() {
  // Done before the base handler, while the window still exists.
  ReleaseObjects();
  COlePropertyPage::OnDestroy();
}

BOOL CZebPropertyPage::GetFontFromPageResource(std::string& face, int& points) {
  platform::DialogTemplate dialog;
  if (!platform::LoadDialogTemplate(m_hResource, m_lpszTemplateName.c_str(), dialog)) {
    // The first word of the object is its vtable pointer, which leads to the module defining the
    // most derived class; this is the fallback when m_hResource lacks the template.
    HMODULE own = platform::ModuleFromAddress(*reinterpret_cast<void* const*>(this));
    if (own == nullptr || !platform::LoadDialogTemplate(own, m_lpszTemplateName.c_str(), dialog)) return FALSE;
  }
  if (dialog.fontFace.empty()) return FALSE;
  face = dialog.fontFace;
  points = dialog.fontSize;
  return TRUE;
}

BOOL CZebPropertyPage::GetOleFontFromPageResource(IDispatch** font) {
  if (font == nullptr) return FALSE;
  *font = nullptr;
  std::string face;
  int points = 0;
  if (!GetFontFromPageResource(face, points)) return FALSE;
  std::u16string wide = platform::Utf8ToUtf16(face);
  // The description points into wide, which must therefore outlive the OleCreateFontIndirect call.
  FONTDESC desc{sizeof(FONTDESC), wide.data(), {}, 0, 0, FALSE, FALSE, FALSE};
  // CY counts in ten-thousandths, so 9 points become 90000.
  desc.cySize.int64 = static_cast<LONGLONG>(points) * 10000;
  return SUCCEEDED(OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(font))) && *font != nullptr;
}

// Returns a new reference the caller must release, or null when the site is no wizard; the sheet
// methods below then do nothing.
IZEBWizardPageSite* CZebPropertyPage::WizardSite() {
  IZEBWizardPageSite* site = nullptr;
  if (m_lpPageSite == nullptr || FAILED(m_lpPageSite->QueryInterface(IID_PPV_ARGS(&site)))) return nullptr;
  return site;
}

void CZebPropertyPage::SetSheetWizardButtons(DWORD buttons) {
  if (IZEBWizardPageSite* site = WizardSite()) {
    site->SetWizardButtons(buttons);
    site->Release();
  }
}
void CZebPropertyPage::SetActivePagePageID(const GUID& id) {
  if (IZEBWizardPageSite* site = WizardSite()) {
    site->SetActivePageById(id);
    site->Release();
  }
}
void CZebPropertyPage::GetActivePagePageID(GUID& id) {
  if (IZEBWizardPageSite* site = WizardSite()) {
    site->GetActivePageId(&id);
    site->Release();
  }
}
void CZebPropertyPage::SetActivePagePageIndex(LONG index) {
  if (IZEBWizardPageSite* site = WizardSite()) {
    site->SetActivePageByIndex(index);
    site->Release();
  }
}
// The result is -1 when there is no wizard site.
LONG CZebPropertyPage::GetActivePagePageIndex() {
  LONG index = -1;
  if (IZEBWizardPageSite* site = WizardSite()) {
    site->GetActivePageIndex(&index);
    site->Release();
  }
  return index;
}
void CZebPropertyPage::SetSheetCaption(const char* caption, UINT style) {
  if (IZEBWizardPageSite* site = WizardSite()) {
    // The BSTR stays the caller's under COM rules, hence the free after the call; a null caption
    // is sent as empty text.
    BSTR text = platform::AllocBstr(caption != nullptr ? caption : "");
    site->SetCaption(text, style);
    SysFreeString(text);
    site->Release();
  }
}
void CZebPropertyPage::SetSheetFinishText(const char* finish) {
  if (IZEBWizardPageSite* site = WizardSite()) {
    BSTR text = platform::AllocBstr(finish != nullptr ? finish : "");
    site->SetFinishText(text);
    SysFreeString(text);
    site->Release();
  }
}
void CZebPropertyPage::EndDialog(LONG result) {
  if (IZEBWizardPageSite* site = WizardSite()) {
    site->EndDialog(result);
    site->Release();
  }
}

// ---- IZEBPropPage ----

HRESULT CZebPropertyPage::XZEBPropertyPage::AddObject(IUnknown* object) {
  METHOD_PROLOGUE(CZebPropertyPage, ZEBPropertyPage)
  return pThis->AddObjPtrToUnkList(object);
}
HRESULT CZebPropertyPage::XZEBPropertyPage::CompleteObjectLists() {
  METHOD_PROLOGUE(CZebPropertyPage, ZEBPropertyPage)
  pThis->InternalCompleteObjectLists();
  return S_OK;
}
HRESULT CZebPropertyPage::XZEBPropertyPage::ReleaseObjects() {
  METHOD_PROLOGUE(CZebPropertyPage, ZEBPropertyPage)
  pThis->ReleaseObjects();
  return S_OK;
}
HRESULT CZebPropertyPage::XZEBPropertyPage::SetPageId(const GUID* id) {
  // A null id keeps the previous one and still succeeds.
  if (id != nullptr) m_pageId = *id;
  return S_OK;
}
HRESULT CZebPropertyPage::XZEBPropertyPage::SetPageId2(const GUID* id) {
  if (id != nullptr) m_pageId2 = *id;
  return S_OK;
}
HRESULT CZebPropertyPage::XZEBPropertyPage::GetPageId2(GUID* id) {
  if (id == nullptr) return E_POINTER;
  *id = m_pageId2;
  return S_OK;
}
HRESULT CZebPropertyPage::XZEBPropertyPage::GetGroupName(BSTR* name) {
  METHOD_PROLOGUE(CZebPropertyPage, ZEBPropertyPage)
  if (name == nullptr) return E_POINTER;
  *name = platform::AllocBstr(pThis->_GetPropPageGroup());
  return S_OK;
}
HRESULT CZebPropertyPage::XZEBPropertyPage::SetGroupName(const OLECHAR* name) {
  m_groupName = name != nullptr ? platform::Utf16ToUtf8(name) : std::string();
  return S_OK;
}
// The page's own apply goes first; when it declines, the standard IPropertyPage Apply decides the
// result. The modified flag is cleared here only after the page's own apply succeeded, so an
// exception from it leaves the page modified.
HRESULT CZebPropertyPage::XZEBPropertyPage::Apply() {
  METHOD_PROLOGUE(CZebPropertyPage, ZEBPropertyPage)
  try {
    if (!pThis->IsModified()) return S_OK;
    if (pThis->_ApplyPageChangesToSource()) {
      pThis->m_bDirty = FALSE;
      return S_OK;
    }
    return pThis->m_xPropertyPage.Apply();
  } catch (...) {
    return S_OK;  // a failed apply leaves the page as it is
  }
}
HRESULT CZebPropertyPage::XZEBPropertyPage::Reset() {
  METHOD_PROLOGUE(CZebPropertyPage, ZEBPropertyPage)
  pThis->OnReset();
  return S_OK;
}
HRESULT CZebPropertyPage::XZEBPropertyPage::OK() {
  METHOD_PROLOGUE(CZebPropertyPage, ZEBPropertyPage)
  pThis->OnOK();
  return S_OK;
}
HRESULT CZebPropertyPage::XZEBPropertyPage::Cancel() {
  METHOD_PROLOGUE(CZebPropertyPage, ZEBPropertyPage)
  pThis->OnCancel();
  return S_OK;
}
// The page's answer travels in *result, while the HRESULT reports only a null pointer: a handler
// returning -1 gives S_OK with *result at -1.
#define KRV_ZEBPAGE_RESULT(name, call)                                \
  HRESULT CZebPropertyPage::XZEBPropertyPage::name(LONG* result) { \
    METHOD_PROLOGUE(CZebPropertyPage, ZEBPropertyPage)                \
    if (result == nullptr) return E_POINTER;                          \
    *result = static_cast<LONG>(pThis->call());                       \
    return S_OK;                                                      \
  }
KRV_ZEBPAGE_RESULT(SetActive, OnSetActive)
KRV_ZEBPAGE_RESULT(KillActive, OnKillActive)
KRV_ZEBPAGE_RESULT(QueryCancel, OnQueryCancel)
KRV_ZEBPAGE_RESULT(WizardBack, OnWizardBack)
KRV_ZEBPAGE_RESULT(WizardNext, OnWizardNext)
KRV_ZEBPAGE_RESULT(WizardFinish, OnWizardFinish)
#undef KRV_ZEBPAGE_RESULT
