/*
 * Opens HTML help for a page GUID from two sides. The help object turns the GUID into a context id
 * through the table its derived class supplies and hands it to HtmlHelp with the application's
 * help file path. The wrapper asks a debug server for such an object as a service, holds one
 * reference to it and turns the HRESULT of its show call into 1 or 0.
 */
#include "framework/targdata/ZEBHtmlHelpObj.h"

#include "framework/commands/DesktopWindow.h"
#include "platform/ui/WinApp.h"
#include "platform/win/HtmlHelp.h"

// ---- CoZEBHtmlHelpObj ----

CoZEBHtmlHelpObj::CoZEBHtmlHelpObj() {
  const CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_pszHelpFilePath != nullptr) m_strHelpFilePath = app->m_pszHelpFilePath;
}

HRESULT CoZEBHtmlHelpObj::put_DebugSrv(IUnknown* debugServer) {
  m_pDebugSrv = debugServer;
  return S_OK;
}

HRESULT CoZEBHtmlHelpObj::get_HelpFilePath(BSTR* path) {
  if (path == nullptr) return E_POINTER;
  *path = platform::AllocBstr(m_strHelpFilePath);
  return S_OK;
}

DWORD CoZEBHtmlHelpObj::GetHelpIdFromGUID(REFGUID page) {
  const ZEBHTMLHELPENTRY* entry = GetHelpTable();
  // The id 0xFFFFFFFF ends the walk, not a null pGuid: an entry with a null GUID is merely passed
  // over.
  for (; entry != nullptr && entry->dwHelpId != 0xFFFFFFFF; ++entry)
    if (entry->pGuid != nullptr && *entry->pGuid == page) return entry->dwHelpId;
  return 0;
}

HRESULT CoZEBHtmlHelpObj::ShowHTMLHelp(REFGUID page, HWND window) {
  const DWORD id = GetHelpIdFromGUID(page);
  const HWND caller = ::IsWindow(window) ? window : ZEBDesktopHandleFromUnknown(m_pDebugSrv, ZEB_DESKTOP_ANY);
  // Id 0 stands for not found, so a table entry with id 0 would also open the default topic.
  const HWND viewer = id != 0 ? HtmlHelp(caller, m_strHelpFilePath.c_str(), HH_HELP_CONTEXT, id)
                              : HtmlHelp(caller, m_strHelpFilePath.c_str(), HH_DISPLAY_TOPIC, 0);
  return viewer != nullptr ? S_OK : S_FALSE;
}

// ---- DebugSrvHelpServiceWrapper ----

DebugSrvHelpServiceWrapper::DebugSrvHelpServiceWrapper(IUnknown* object) { CreateDebugSrvHTMLHelpObj(object); }

DebugSrvHelpServiceWrapper::DebugSrvHelpServiceWrapper(const DebugSrvHelpServiceWrapper& other)
    : m_pHelp(other.m_pHelp) {
  if (m_pHelp != nullptr) m_pHelp->AddRef();
}

DebugSrvHelpServiceWrapper& DebugSrvHelpServiceWrapper::operator=(const DebugSrvHelpServiceWrapper& other) {
  // Taking the new reference before dropping the old one keeps the object alive on
  // self-assignment.
  if (other.m_pHelp != nullptr) other.m_pHelp->AddRef();
  if (m_pHelp != nullptr) m_pHelp->Release();
  m_pHelp = other.m_pHelp;
  return *this;
}

DebugSrvHelpServiceWrapper::~DebugSrvHelpServiceWrapper() {
  if (m_pHelp != nullptr) m_pHelp->Release();
}

HRESULT DebugSrvHelpServiceWrapper::CreateDebugSrvHTMLHelpObj(IUnknown* object) {
  if (m_pHelp != nullptr) m_pHelp->Release();
  m_pHelp = nullptr;
  IServiceProvider* provider = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider))) ||
      provider == nullptr)
    return E_NOINTERFACE;
  void* help = nullptr;
  const HRESULT hr = provider->QueryService(SID_ZEBDebugSrvHelpService, IID_IZEBHtmlHelp, &help);
  provider->Release();
  // QueryService hands over a reference of its own, so no AddRef follows; the destructor gives it
  // back.
  if (SUCCEEDED(hr)) m_pHelp = static_cast<IZEBHtmlHelp*>(help);
  return hr;
}

int DebugSrvHelpServiceWrapper::ShowHTMLHelp(REFGUID page, HWND window) {
  if (m_pHelp == nullptr) return 0;
  return m_pHelp->ShowHTMLHelp(page, window) == S_OK ? 1 : 0;
}
