/*
 * Obtains a menu, property sheet or help interface from a site's service provider and forwards
 * calls to it. Each wrapper owns one reference to its interface: the lookup or a copy acquires it,
 * assignment exchanges it, and the destructor gives it up. A failed lookup is not reported by the
 * constructors; it leaves a null pointer that the calls test before use. Menu entries all pass
 * through one private method, so building a menu is a sequence of calls whose order decides the
 * nesting.
 */
#include "framework/charts/GraphWinServices.h"

#include "framework/base/comext/ZEBWrapperSupport.h"
#include "interfaces/ZEBDialogs.h"
#include "platform/com/Com.h"
#include "platform/win/Window.h"

namespace {

inline constexpr UINT kMenuSeparator = 0x0800;  // MF_SEPARATOR
inline constexpr UINT kMenuPopup = 0x0010;      // MF_POPUP

using ZEBWrapper::AddRefed;

template <class I>
void Release(I*& pointer) {
  if (I* held = pointer) {
    // The pointer is cleared before the call, so code that runs during the release and comes back
    // to the wrapper finds null and not a dying object.
    pointer = nullptr;
    held->Release();
  }
}

// Holds other's interface in place of the own one.
template <class I>
void Share(I*& own, I* other) {
  // Taking the new reference before dropping the old one keeps other alive even if the old object
  // held the last reference to it. Assigning a wrapper to itself ends at this test.
  if (own == other) return;
  AddRefed(other);
  Release(own);
  own = other;
}

// The service of the site's service provider as interface I; null when there is none.
template <class I>
I* QueryServiceOf(IUnknown* site, REFGUID service, HRESULT* result = nullptr) {
  I* object = nullptr;
  platform::ComPtr<IServiceProvider> provider;
  // Stays the result when the site is null or offers no service provider.
  HRESULT hr = E_NOINTERFACE;
  if (site && SUCCEEDED(site->QueryInterface(IID_PPV_ARGS(&provider))) && provider)
    hr = provider->QueryService(service, platform::IidOf<I>(), reinterpret_cast<void**>(&object));
  // A failing provider may have written something to the output, so it is discarded and callers
  // can rely on null.
  if (FAILED(hr)) object = nullptr;
  if (result) *result = hr;
  return object;
}

}  // namespace

// ---- CLocalMenuWrapper ----

CLocalMenuWrapper::CLocalMenuWrapper(IUnknown* menu, GUID* commandGroup, IUnknown* commandTarget)
    : m_pCommandGroup(commandGroup), m_pCommandTarget(commandTarget) {
  // Takes a reference of its own, so the caller keeps and releases the one it passed in. An object
  // without the interface leaves the wrapper invalid.
  if (menu) menu->QueryInterface(IID_IGraphWinLocalMenu, reinterpret_cast<void**>(&m_pMenu));
}

CLocalMenuWrapper::CLocalMenuWrapper(IUnknown* site, REFGUID service)
    : m_pMenu(QueryServiceOf<IGraphWinLocalMenu>(site, service)) {}

CLocalMenuWrapper::CLocalMenuWrapper(const CLocalMenuWrapper& other)
    : m_pMenu(AddRefed(other.m_pMenu)),
      m_pCommandGroup(other.m_pCommandGroup),
      m_pCommandTarget(other.m_pCommandTarget) {}

// Only the menu is reference counted. The group and target are copied as bare pointers, so both
// must outlive every copy of the wrapper that still adds items.
CLocalMenuWrapper& CLocalMenuWrapper::operator=(const CLocalMenuWrapper& other) {
  Share(m_pMenu, other.m_pMenu);
  m_pCommandGroup = other.m_pCommandGroup;
  m_pCommandTarget = other.m_pCommandTarget;
  return *this;
}

CLocalMenuWrapper::~CLocalMenuWrapper() { Release(m_pMenu); }

BOOL CLocalMenuWrapper::AddItem(const char* text, UINT commandId, const GUID* group, IUnknown* target, UINT flags) {
  if (!m_pMenu) return FALSE;
  platform::Bstr label;
  if (text) label = platform::Bstr(text);
  return SUCCEEDED(m_pMenu->AddMenuItem(label.Get(), commandId, group, target, flags));
}

BOOL CLocalMenuWrapper::AddMenuItem(const char* text, UINT commandId, UINT flags) {
  return AddItem(text, commandId, m_pCommandGroup, m_pCommandTarget, flags);
}

// Separators and the start and end of a popup run no command, so they pass id 0 and neither group
// nor target, even if the wrapper has them.
BOOL CLocalMenuWrapper::AddSeparator() { return AddItem(nullptr, 0, nullptr, nullptr, kMenuSeparator); }

BOOL CLocalMenuWrapper::AddPopupMenu(const char* text) { return AddItem(text, 0, nullptr, nullptr, kMenuPopup); }

BOOL CLocalMenuWrapper::ReturnToLowerMenu() {
  return AddItem(nullptr, 0, nullptr, nullptr, GRAPHWIN_MENU_END_POPUP);
}

BOOL CLocalMenuWrapper::ShowMenu(HWND window) {
  if (!m_pMenu || !window) return FALSE;
  // Zeroed first, so the position is defined even when the pointer cannot be read.
  POINT where{};
  GetCursorPos(&where);
  return SUCCEEDED(m_pMenu->ShowMenu(window, where.x, where.y));
}

// ---- CGraphPropSheetServiceWrapper ----

CGraphPropSheetServiceWrapper::CGraphPropSheetServiceWrapper(IUnknown* site, REFGUID service)
    : m_pSheet(QueryServiceOf<IGraphPropSheetService>(site, service)) {}

CGraphPropSheetServiceWrapper::CGraphPropSheetServiceWrapper(const CGraphPropSheetServiceWrapper& other)
    : m_pSheet(AddRefed(other.m_pSheet)) {}

CGraphPropSheetServiceWrapper& CGraphPropSheetServiceWrapper::operator=(const CGraphPropSheetServiceWrapper& other) {
  Share(m_pSheet, other.m_pSheet);
  return *this;
}

CGraphPropSheetServiceWrapper::~CGraphPropSheetServiceWrapper() { Release(m_pSheet); }

int CGraphPropSheetServiceWrapper::DoModal() {
  if (!m_pSheet) return -1;
  // The start value also covers a service that succeeds without writing a result. A caller cannot
  // tell -1 as a failure from a sheet that itself closed with -1.
  LONG result = -1;
  if (FAILED(m_pSheet->DoModal(&result))) return -1;
  return result;
}

void CGraphPropSheetServiceWrapper::SetSelectedNode(const char* name) {
  // Selecting a node belongs to a second interface that the sheet may lack, in which case the call
  // does nothing. It concerns the page shown first, so call it before DoModal.
  platform::ComPtr<IZEBOlePropSheet> select;
  if (m_pSheet && SUCCEEDED(m_pSheet->QueryInterface(IID_PPV_ARGS(&select))) && select)
    select->SetSelectedNode(platform::Bstr(name ? name : ""));
}

// ---- GraphWinHelpServiceWrapper ----

GraphWinHelpServiceWrapper::GraphWinHelpServiceWrapper(const GraphWinHelpServiceWrapper& other)
    : m_pHelp(AddRefed(other.m_pHelp)) {}

GraphWinHelpServiceWrapper& GraphWinHelpServiceWrapper::operator=(const GraphWinHelpServiceWrapper& other) {
  Share(m_pHelp, other.m_pHelp);
  return *this;
}

GraphWinHelpServiceWrapper::~GraphWinHelpServiceWrapper() { Release(m_pHelp); }

HRESULT GraphWinHelpServiceWrapper::CreateGraphwinHTMLHelpObj(IUnknown* site) {
  // The old service is dropped before the new lookup, so after a failure the wrapper has none,
  // even if it had one before.
  Release(m_pHelp);
  HRESULT hr = E_NOINTERFACE;
  m_pHelp = QueryServiceOf<IZEBHtmlHelp>(site, SID_GraphWinHelpService, &hr);
  return hr;
}

BOOL GraphWinHelpServiceWrapper::ShowHTMLHelp(REFGUID topic, HWND parent) {
  // Only S_OK counts as shown; another success code such as S_FALSE gives FALSE, unlike in the
  // menu calls, which accept any success.
  return m_pHelp && m_pHelp->ShowHTMLHelp(topic, parent) == S_OK;
}
