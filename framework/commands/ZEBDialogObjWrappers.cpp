/*
 * Wraps COM objects behind dialogs and debug contexts in classes that mostly answer 1 or 0, or a
 * fixed failure value, instead of an HRESULT. The symbol browser comes from a site's service
 * provider, the target context from a debug server command, and the settings dialog and property
 * sheet from the utility class by their program identifiers. A wrapper may be left without its
 * object, so the methods test for it before they call through. The property sheet also keeps host,
 * parent and caption between calls, and Show uses all three.
 */
#include "framework/commands/ZEBDialogObjWrappers.h"

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/LegacyStorage.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/commands/DesktopWindow.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "framework/commands/ZEBDib.h"
#include "platform/com/Bstr.h"
#include "platform/com/StdInterfaces.h"
#include "platform/resources/Resources.h"
#include "platform/win/Window.h"

namespace {

// Any success code counts, so S_FALSE gives 1 as well.
int Succeeded(HRESULT hr) { return SUCCEEDED(hr) ? 1 : 0; }

// A new object of the utility class, asked for I; null when either cannot be had.
template <class I>
void CreateUtilityInterface(const char* progId, platform::ComPtr<I>& held) {
  IUnknown* object = ZEBWrapper::CreateUtilityObject(progId);
  if (!object) return;
  if (FAILED(object->QueryInterface(IID_PPV_ARGS(&held)))) held.Reset();
  // The query gave held a reference of its own, so the one from the creation is dropped whether or
  // not the query succeeded.
  object->Release();
}

}  // namespace

// ---- symbol browser

CZEBSymbolBrowserWrapper::CZEBSymbolBrowserWrapper(IUnknown* site, tagSYMBOLBROWSERMODE mode, HWND parent) {
  if (site) BaseInit(site, mode, parent);
}

int CZEBSymbolBrowserWrapper::BaseInit(IUnknown* site, tagSYMBOLBROWSERMODE mode, HWND parent) {
  // The old browser goes first, so a failed second initialisation leaves the wrapper empty rather
  // than on the previous site's browser.
  m_browser.Reset();
  if (!site) return 0;
  platform::ComPtr<IServiceProvider> provider;
  if (FAILED(site->QueryInterface(IID_PPV_ARGS(&provider))) || !provider) return 0;
  // The interface identifier doubles as the service identifier.
  if (FAILED(provider->QueryService(IID_IZEBSymbolBrowser, IID_IZEBSymbolBrowser,
                                    reinterpret_cast<void**>(&m_browser))) ||
      !m_browser) {
    m_browser.Reset();
    return 0;
  }
  // The results of setting mode and parent are not looked at: 1 means that the browser was
  // obtained, not that it accepted both.
  Mode(mode);
  if (parent && ::IsWindow(parent)) m_browser->SetParentWindow(parent);
  return 1;
}

int CZEBSymbolBrowserWrapper::Mode(tagSYMBOLBROWSERMODE mode) { return m_browser ? Succeeded(m_browser->SetMode(mode)) : 0; }

int CZEBSymbolBrowserWrapper::InitialValues(VARIANT first, VARIANT second) {
  return m_browser ? Succeeded(m_browser->SetInitialValues(first, second)) : 0;
}

int CZEBSymbolBrowserWrapper::ParentWindow(HWND parent) {
  // A null or destroyed window is refused here, while BaseInit merely skips it.
  if (!m_browser || !::IsWindow(parent)) return 0;
  return Succeeded(m_browser->SetParentWindow(parent));
}

int CZEBSymbolBrowserWrapper::PutMessageID(long id) { return m_browser ? Succeeded(m_browser->PutMessageID(id)) : 0; }

HWND CZEBSymbolBrowserWrapper::GetDialogWindow() {
  HWND window = nullptr;
  // A failed call may have written to the output, so it is set back to null.
  if (m_browser && FAILED(m_browser->GetDialogWindow(&window))) window = nullptr;
  return window;
}

long CZEBSymbolBrowserWrapper::GetAddress() {
  LONG address = 0;
  // Failure reads as 0, which a caller cannot tell from a real address of 0. GetParameter behaves
  // the same way.
  if (m_browser && FAILED(m_browser->GetAddress(&address))) address = 0;
  return address;
}

long CZEBSymbolBrowserWrapper::GetParameter() {
  LONG parameter = 0;
  if (m_browser && FAILED(m_browser->GetParameter(&parameter))) parameter = 0;
  return parameter;
}

const char* CZEBSymbolBrowserWrapper::GetLabel() {
  // The text is kept in the member so that the returned pointer outlives the call; it holds until
  // the next GetLabel or the end of the wrapper. Without a label the result is an empty text, not
  // null.
  m_label.clear();
  platform::Bstr label;
  if (m_browser && SUCCEEDED(m_browser->GetLabel(&label))) m_label = label.Utf8();
  return m_label.c_str();
}

long CZEBSymbolBrowserWrapper::DoModalHResult() { return m_browser ? m_browser->DoModal() : E_FAIL; }

// ---- target context

CZEBTargetContextObjWrapper::CZEBTargetContextObjWrapper(IUnknown* debugServer) {
  if (debugServer) CreateContextObj(debugServer);
}

int CZEBTargetContextObjWrapper::CreateContextObj(IUnknown* debugServer) {
  // Any earlier context is closed even when the new server is null, so a failed call leaves the
  // wrapper empty.
  ReleaseContextObj();
  if (!debugServer) return 0;
  COleCmdTarHelper server(debugServer, &CMDGROUP_ZebDebugServer);
  IUnknown* object = nullptr;
  HRESULT hr = E_FAIL;
  try {
    hr = server.CreateZebObj(ZEB_DEBUGSERVER_CMD_TARGET_CONTEXT, &object);
  } catch (const platform::ComException&) {
    return 0;  // this wrapper never raises
  }
  if (FAILED(hr) || !object) return 0;
  // The wrapper is itself the smart pointer: &*this applies its address operator, which gives the
  // inner interface slot, whereas plain this would be the wrapper's own address.
  if (FAILED(object->QueryInterface(IID_PPV_ARGS(&*this)))) Reset();
  object->Release();
  return IsContextValid();
}

void CZEBTargetContextObjWrapper::ReleaseContextObj() {
  if (!Get()) return;
  // The context must be told to close while the pointer is still held; Reset then only drops the
  // reference.
  Get()->Close(0);
  Reset();
}

int CZEBTargetContextObjWrapper::GetIP(unsigned long& ip) {
  ULONG value = 0;
  if (!Get() || FAILED(Get()->GetIP(&value))) return 0;
  // The caller's variable is written on success alone and keeps its old value otherwise.
  // GetRegAccessHandle follows the same rule.
  ip = value;
  return 1;
}

int CZEBTargetContextObjWrapper::SetIP(unsigned long ip) {
  return Get() ? Succeeded(Get()->SetIP(static_cast<ULONG>(ip))) : 0;
}

int CZEBTargetContextObjWrapper::GetRegAccessHandle(const char16_t* name, unsigned long& handle) {
  ULONG value = 0;
  if (!Get() || !name || FAILED(Get()->LookupRegister(name, &value))) return 0;
  handle = value;
  return 1;
}

int CZEBTargetContextObjWrapper::GetRegAccessHandle(const char* name, unsigned long& handle) {
  if (!name) return 0;
  const platform::Bstr wide(name);
  return GetRegAccessHandle(wide.Get(), handle);
}

int CZEBTargetContextObjWrapper::GetContextRegViaHandle(unsigned long handle, unsigned char* data) {
  // No length is passed along, so the buffer must be large enough for the register behind the
  // handle.
  return Get() ? Succeeded(Get()->ReadRegister(static_cast<ULONG>(handle), data)) : 0;
}

int CZEBTargetContextObjWrapper::SetContextRegViaHandle(unsigned long handle, unsigned char* data) {
  return Get() ? Succeeded(Get()->WriteRegister(static_cast<ULONG>(handle), data)) : 0;
}

// Looks a register up by name and reads or writes it in one step. found tells whether the lookup
// gave a handle, the HRESULT how the last call went: a read that fails after a good lookup returns
// its error with found at 1.
HRESULT CZEBTargetContextObjWrapper::ContextRegister(const char16_t* name, unsigned char* data, int* found,
                                                     bool write) {
  if (found) *found = 0;
  if (!Get() || !data || !name) return E_FAIL;
  // Preset to the no-handle value, so a lookup that succeeds without supplying a handle still
  // counts as not found. The result is then a success code with found at 0, which is why callers
  // need to look at both.
  ULONG handle = 0xFFFFFFFFu;
  const HRESULT hr = Get()->LookupRegister(name, &handle);
  if (FAILED(hr) || handle == 0xFFFFFFFFu) return hr;  // unknown to the context: not found
  if (found) *found = 1;
  return write ? Get()->WriteRegister(handle, data) : Get()->ReadRegister(handle, data);
}

// ---- GUI item settings dialog

CZEBGUIItemUserDialogWrapper::CZEBGUIItemUserDialogWrapper() { CreateUtilityInterface(kProgId, *this); }

void CZEBGUIItemUserDialogWrapper::SetUserUserItemObj(IUnknown* item) {
  if (Get()) Get()->SetUserUserItemObj(item);
}

IUnknown* CZEBGUIItemUserDialogWrapper::GetUserItemObj() {
  IUnknown* item = nullptr;
  if (Get() && FAILED(Get()->GetUserItemObj(&item))) item = nullptr;
  // Nothing is released here, so a reference handed out by the dialog passes to the caller.
  return item;
}

void CZEBGUIItemUserDialogWrapper::SetDebuggerEnabled(int enabled) {
  if (Get()) Get()->SetDebuggerEnabled(enabled ? TRUE : FALSE);
}

void CZEBGUIItemUserDialogWrapper::SetHelpfilePath(const char* path) {
  if (Get()) Get()->SetHelpfilePath(platform::Bstr(path).Get());
}

void CZEBGUIItemUserDialogWrapper::SetHelpContextId(unsigned int id) {
  if (Get()) Get()->SetHelpContextId(id);
}

long CZEBGUIItemUserDialogWrapper::ShowGUIItemUserSettingsDlg(HWND parent, const char* text) {
  LONG result = -1;
  if (!Get()) return result;
  // The explicit -1 covers a failed call that has already changed result.
  if (FAILED(Get()->ShowGUIItemUserSettingsDlg(parent, platform::Bstr(text).Get(), &result))) return -1;
  return result;
}

// ---- OLE property sheet

CZEBOlePropSheetWrapper::~CZEBOlePropSheetWrapper() {
  // The sheet has to be cleaned up before the reference to it is dropped.
  Cleanup();
  m_sheet.Reset();
}

int CZEBOlePropSheetWrapper::Create() {
  m_sheet.Reset();
  CreateUtilityInterface(kProgId, m_sheet);
  return IsValid();
}

HRESULT CZEBOlePropSheetWrapper::Init(IUnknown* host, IUnknown* storage) {
  if (!CheckValidObj()) return E_NOINTERFACE;
  // Kept for Show, which looks for a parent window through the host and compares the object with
  // it. It is set before the sheet's Init has answered, so it remains after a failure too.
  m_host = host;
  return m_sheet->Init(host, storage);
}

HRESULT CZEBOlePropSheetWrapper::Cleanup() {
  m_host = nullptr;
  // The host is forgotten even when there is no sheet to clean up.
  return m_sheet ? m_sheet->Cleanup() : E_NOINTERFACE;
}

int CZEBOlePropSheetWrapper::SetStoragePointerInternal(IUnknown* storage) {
  // The other overloads end here once reduced to an IUnknown. A null one is passed on to the
  // sheet, whereas a null CStorage is refused before it gets this far.
  return CheckValidObj() ? Succeeded(m_sheet->SetStoragePointer(storage)) : 0;
}

int CZEBOlePropSheetWrapper::SetStoragePointer(IUnknown* storage) { return SetStoragePointerInternal(storage); }

int CZEBOlePropSheetWrapper::SetStoragePointer(CStorage* storage) {
  return storage ? SetStoragePointerInternal(storage->GetInterface()) : 0;
}

int CZEBOlePropSheetWrapper::SetStoragePointer(CZEBStorageWrapper& storage) {
  return SetStoragePointerInternal(storage.GetUnknown());
}

int CZEBOlePropSheetWrapper::SetStoragePointer(CZEBLegacyStorageWrapper& storage) {
  return SetStoragePointerInternal(storage.GetInterface());
}

int CZEBOlePropSheetWrapper::SetObjects(unsigned long count, IUnknown** objects) {
  return CheckValidObj() ? Succeeded(m_sheet->SetObjects(count, objects)) : 0;
}

int CZEBOlePropSheetWrapper::SetPages(unsigned long count, GUID* pageClsids) {
  return CheckValidObj() ? Succeeded(m_sheet->SetPages(count, pageClsids)) : 0;
}

int CZEBOlePropSheetWrapper::SetWizardMode(int wizard) {
  return CheckValidObj() ? Succeeded(m_sheet->SetWizardMode(wizard ? TRUE : FALSE)) : 0;
}

int CZEBOlePropSheetWrapper::SetEnhancedModePPID(const GUID& page) {
  return CheckValidObj() ? Succeeded(m_sheet->SetEnhancedModePPID(page)) : 0;
}

int CZEBOlePropSheetWrapper::SetSelectedNode(const char* node) {
  return CheckValidObj() ? Succeeded(m_sheet->SetSelectedNode(platform::Bstr(node).Get())) : 0;
}

int CZEBOlePropSheetWrapper::SetWizardBitmap(unsigned int resourceId) {
  // The resource is looked up in the module that contains the call, so a helper in another module
  // has to use the overload that takes the module.
  return SetWizardBitmap(platform::ModuleFromAddress(__builtin_return_address(0)), resourceId);
}

int CZEBOlePropSheetWrapper::SetWizardBitmap(HMODULE module, unsigned int resourceId) {
  if (!CheckValidObj()) return 0;
  // The sheet takes the picture as text: the bitmap resource is loaded, turned into a base64
  // stream and handed over as a BSTR. A failure at any step returns 0 before the sheet is touched.
  ZEBDib bitmap;
  if (!bitmap.LoadBitmapResource(module, MAKEINTRESOURCE(resourceId))) return 0;
  std::u16string text;
  if (!bitmap.GenerateBase64Stream(text)) return 0;
  const platform::Bstr base64(reinterpret_cast<const OLECHAR*>(text.c_str()), static_cast<UINT>(text.size()));
  return Succeeded(m_sheet->SetWizardBitmap(base64.Get()));
}

void CZEBOlePropSheetWrapper::SetCaption(unsigned int stringId) {
  std::string text;
  // A string that cannot be loaded leaves the earlier caption in place.
  if (platform::LoadStringText(platform::ModuleFromAddress(__builtin_return_address(0)), stringId, text)) {
    m_caption = text;
  }
}

void CZEBOlePropSheetWrapper::PrepareObjParameter(IUnknown* object) {
  if (!m_sheet || !object) return;
  LONG objects = 0, pages = 0;
  m_sheet->GetObjectCount(&objects);
  m_sheet->GetPageCount(&pages);
  // Decides whether Show's object replaces what SetObjects gave. With no objects it is set. With
  // two objects and no pages it is set unless it is the host itself. With two objects and three
  // pages the prepared list stays.
  if (objects == 0 || (pages == 0 && object != m_host)) m_sheet->SetObject(object);
}

unsigned long CZEBOlePropSheetWrapper::Show(HWND parent, const char* caption, IUnknown* object) {
  // A caption given here also stays for later calls; null uses the one from SetCaption or an
  // earlier Show.
  if (caption) m_caption = caption;
  // A proper parent stays; otherwise the host desktop's window owns the sheet. Where the host has
  // none, the given window is kept: a modal sheet is never left without the window it was shown over.
  m_parent = ZEBVerifyParentWindow(parent, m_host, ZEB_DESKTOP_ANY);
  // Reached when the check found no window: the given one is used if it still exists.
  if (!m_parent && parent && ::IsWindow(parent)) m_parent = parent;
  if (!CheckValidObj()) return 0xFFFFFFFFu;
  PrepareObjParameter(object);
  LONG result = -1;
  // Failure gives 0xFFFFFFFF, the same value that a result of -1 from the sheet becomes in the
  // cast below.
  if (FAILED(m_sheet->Show(m_parent, platform::Bstr(m_caption).Get(), &result))) return 0xFFFFFFFFu;
  return static_cast<ULONG>(result);
}
