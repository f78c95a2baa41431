/*
 * Keeps the open view servers of one GUI item and drives the host frame for them. An item reads
 * its class ID and instance rule from the registry, asks the frame to create, show or unload
 * views, and holds a CViewSrvInstObj per recorded view with its file name and storage. Opening
 * runs through AddOrPopup, which reuses or records a view; a load command then goes to the view,
 * and the file name is stored once that succeeds. SetGuiInitValues has to come first, because host
 * operations fail without a frame. Unloading only asks the host; RemoveViewServer drops the
 * record.
 */
#include "framework/commands/ViewSrvItemObj.h"

#include <exception>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/profile/RegKeyMan.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "framework/commands/ZebViewSrvInfoObj.h"
#include "platform/com/Automation.h"
#include "platform/core/Text.h"

namespace {

constexpr const char* kSourceFile = "SourceFile";
constexpr const char* kSourceFileInstFlag = "SourceFileInstFlag";
constexpr LONG kNetViewCategory = 7;

// Storage calls of the wrapper may raise; an instance record never does.
template <class F>
void Quietly(F&& fn) {
  // Only these two exception families are swallowed; anything else passes through. A throw skips
  // the rest of fn, so in SaveSrcFile a failed name write also skips the flags.
  try {
    fn();
  } catch (const CZEBException&) {
  } catch (const std::exception&) {
  }
}

}  // namespace

// ---- CViewSrvInstObj ----

CViewSrvInstObj::CViewSrvInstObj(IUnknown* viewServer, const char* fileName, IStorage* storage, BOOL fileAsPath)
    : m_strFileName(fileName ? fileName : ""), m_pViewServer(viewServer), m_bFileAsPath(fileAsPath) {
  // The storage has to be attached first, since LoadSrcFile reads from it when no name was given.
  // AddOrPopup relies on this: it passes a null name and gets the one stored with the view. Flags
  // are not read here; LoadFlags does that.
  if (storage) AssignStg(storage);
  if (m_strFileName.empty()) LoadSrcFile();
}

void CViewSrvInstObj::AssignStg(IStorage* storage) {
  m_storage.Close();
  if (storage) m_storage.Create(storage);
}

// The old name is dropped first, so after a missing storage or a failed read the record is
// unnamed. The result is 0 in every case; the outcome shows only in the name.
int CViewSrvInstObj::LoadSrcFile() {
  m_strFileName.clear();
  if (!m_storage.IsValid()) return 0;
  Quietly([&] {
    std::string name;
    if (m_bFileAsPath ? m_storage.ReadPath(kSourceFile, name, nullptr) : m_storage.ReadString(kSourceFile, name))
      m_strFileName = name;
  });
  return 0;
}

int CViewSrvInstObj::SaveSrcFile() {
  if (!m_storage.IsValid()) return 0;
  Quietly([&] {
    if (m_bFileAsPath)
      m_storage.WritePath(kSourceFile, m_strFileName.c_str(), nullptr);
    else
      m_storage.WriteString(kSourceFile, m_strFileName.c_str());
    if (m_bFlagsOnStg) {
      ULONG flags = m_flags;
      m_storage.WriteDword(kSourceFileInstFlag, flags);
    }
  });
  return 0;
}

int CViewSrvInstObj::SaveSettings() { return IsFileName() ? SaveSrcFile() : 0; }

int CViewSrvInstObj::LoadFlags() {
  if (!m_storage.IsValid()) return 0;
  Quietly([&] {
    ULONG flags = 0;
    if (m_storage.ReadDword(kSourceFileInstFlag, flags)) m_flags = flags;
  });
  return 0;
}

// Finds the lowest set flag: with 3 and 5 set, bit becomes 3. With none set, bit is left
// untouched.
BOOL CViewSrvInstObj::GetFirstFlag(UINT& bit) const {
  for (UINT i = 0; i < 32; ++i) {
    if (IsFlagSet(i)) {
      bit = i;
      return TRUE;
    }
  }
  return FALSE;
}

bool CViewSrvInstObj::operator==(const CViewSrvInstObj& other) const {
  return platform::EqualsNoCase(m_strFileName, other.m_strFileName);
}

// A null name compares as an empty one and so equals a record without a file. FindViewSrvObj turns
// null away before it gets here, but an empty string does match the first unnamed record.
bool CViewSrvInstObj::operator==(const char* fileName) const {
  return platform::EqualsNoCase(m_strFileName, fileName ? fileName : "");
}

HRESULT CViewSrvInstObj::Exec(const GUID* group, DWORD id, CVariantArray* in, CVariantArray* out) {
  if (!m_pViewServer) return E_NOINTERFACE;
  return COleCmdTarHelper(m_pViewServer, group).Exec(id, in, out, 0);
}

// ---- CViewSrvItemObj ----

IMPLEMENT_DYNCREATE(CViewSrvItemObj, CObject)
IMPLEMENT_DYNCREATE(CHTMLViewSrvItemObj, CViewSrvItemObj)
IMPLEMENT_DYNCREATE(CDerivedHTMLViewSrvItemObj, CHTMLViewSrvItemObj)

CViewSrvItemObj::~CViewSrvItemObj() = default;

BOOL CViewSrvItemObj::LoadViewSrvParameter(const char* name, const char* lookup) {
  m_strName = name ? name : "";
  m_strLookupName = lookup ? lookup : "";
  // Category and instance rule are reset before the first check, so a failed call does not leave
  // those of an earlier one.
  m_viewCat = 0;
  m_multiInst = 0;
  if (m_strName.empty()) return FALSE;
  CRegKeyMan servers;
  if (servers.OpenKey(HKEY_LOCAL_MACHINE, kZEBViewServerKey, 0) != 0) return FALSE;
  // The lookup name serves only for the class ID. With name A and lookup name B, the ID is read
  // under B, but MultiInst, ViewCat and NetViewServer are read under A.
  const std::string& key = m_strLookupName.empty() ? m_strName : m_strLookupName;
  if (servers.GetCLSIDValue(key.c_str(), nullptr, &m_clsid) != 0) return FALSE;
  ULONG value = 0;
  // MultiInst decides when it is present, and a missing ViewCat then leaves category 0. Otherwise
  // the mere presence of NetViewServer counts, whatever its value, and sets m_viewCat to 7 and
  // m_multiInst to 1. With neither value the answer is FALSE.
  if (servers.GetDwordValue(m_strName.c_str(), "MultiInst", value) == 0) {
    m_multiInst = static_cast<LONG>(value);
    ULONG category = 0;
    if (servers.GetDwordValue(m_strName.c_str(), "ViewCat", category) == 0) m_viewCat = static_cast<LONG>(category);
    return TRUE;
  }
  if (servers.GetDwordValue(m_strName.c_str(), "NetViewServer", value) == 0) {
    m_viewCat = kNetViewCategory;
    m_multiInst = 1;
    return TRUE;
  }
  return FALSE;
}

void CViewSrvItemObj::SetGuiInitValues(ULONG guiItemId, IUnknown* frame, IUnknown* debugServer, IUnknown* ownServer,
                                       IZEBGUIObject* guiObject) {
  m_guiItemId = guiItemId;
  m_pGuiFrame = frame;
  m_pDbgServer = debugServer;
  m_pOwnServer = ownServer;
  if (guiObject != m_guiObject.Get()) m_guiObject = guiObject;
}

platform::ComPtr<IGUIFrame> CViewSrvItemObj::GuiFrame(HRESULT& hr) const {
  platform::ComPtr<IGUIFrame> gui;
  hr = m_pGuiFrame ? m_pGuiFrame->QueryInterface(IID_PPV_ARGS(&gui)) : E_NOINTERFACE;
  if (FAILED(hr)) gui = nullptr;
  return gui;
}

platform::ComPtr<IZEBDebuggerFrame> CViewSrvItemObj::DebuggerFrame() const {
  platform::ComPtr<IZEBDebuggerFrame> frame;
  if (!m_pGuiFrame || FAILED(m_pGuiFrame->QueryInterface(IID_PPV_ARGS(&frame)))) frame = nullptr;
  return frame;
}

// ---- the host's operations ----

HRESULT CViewSrvItemObj::AddViewServerInternal(IUnknown** viewServer, IStorage** storage) {
  HRESULT hr;
  platform::ComPtr<IGUIFrame> gui = GuiFrame(hr);
  return gui ? gui->AddViewServer(m_guiItemId, viewServer, storage) : hr;
}

HRESULT CViewSrvItemObj::PopupViewServerInternal(IUnknown* viewServer) {
  HRESULT hr;
  platform::ComPtr<IGUIFrame> gui = GuiFrame(hr);
  return gui ? gui->PopupViewServer(m_guiItemId, viewServer) : hr;
}

HRESULT CViewSrvItemObj::UnloadViewServerInternal(IUnknown* viewServer) {
  HRESULT hr;
  platform::ComPtr<IGUIFrame> gui = GuiFrame(hr);
  return gui ? gui->UnloadViewServer(m_guiItemId, viewServer) : hr;
}

HRESULT CViewSrvItemObj::AddActiveDebuggerViewServerInternal(IUnknown** viewServer, IStorage** storage,
                                                             BOOL plainFrame) {
  // Even with plainFrame the call goes through IZEBDebuggerFrame; the flag only picks between its
  // two add methods. PopupActiveDebuggerViewServerInternal takes the same flag for the matching
  // popup.
  platform::ComPtr<IZEBDebuggerFrame> frame = DebuggerFrame();
  if (!frame) return E_NOINTERFACE;
  return plainFrame ? frame->AddViewServer(m_guiItemId, viewServer, storage)
                    : frame->AddActiveDebuggerViewServer(m_guiItemId, viewServer, storage);
}

HRESULT CViewSrvItemObj::PopupActiveDebuggerViewServerInternal(IUnknown* viewServer, BOOL plainFrame) {
  platform::ComPtr<IZEBDebuggerFrame> frame = DebuggerFrame();
  if (!frame) return E_NOINTERFACE;
  return plainFrame ? frame->PopupViewServer(m_guiItemId, viewServer)
                    : frame->PopupActiveDebuggerViewServer(m_guiItemId, viewServer);
}

// ---- the instance records ----

CViewSrvInstObj* CViewSrvItemObj::FindViewSrvObj(IUnknown* viewServer, size_t* position) const {
  for (size_t i = 0; i < m_instances.size(); ++i) {
    if (*m_instances[i] == viewServer) {
      if (position) *position = i;
      return m_instances[i].get();
    }
  }
  return nullptr;
}

CViewSrvInstObj* CViewSrvItemObj::FindViewSrvObj(const char* fileName, size_t* position) const {
  if (!fileName) return nullptr;
  for (size_t i = 0; i < m_instances.size(); ++i) {
    if (*m_instances[i] == fileName) {
      if (position) *position = i;
      return m_instances[i].get();
    }
  }
  return nullptr;
}

IUnknown* CViewSrvItemObj::FindFirstViewSrvObjUnk() const {
  return m_instances.empty() ? nullptr : m_instances.front()->GetUnkPtr();
}

IUnknown* CViewSrvItemObj::FindViewSrvUnkWithName(const char* fileName) {
  CViewSrvInstObj* instance = FindViewSrvObj(fileName);
  return instance ? instance->GetUnkPtr() : nullptr;
}

// Returns the record to reuse, and null when a new view is needed. With m_multiInst 0 and a view
// on record, the first record comes back; with m_multiInst 1 the answer is null.
CViewSrvInstObj* CViewSrvItemObj::MustCreateNewInstance() const {
  return !m_instances.empty() && m_multiInst == 0 ? m_instances.front().get() : nullptr;
}

BOOL CViewSrvItemObj::SetViewSrvFileName(IUnknown* viewServer, const char* fileName) {
  CViewSrvInstObj* instance = FindViewSrvObj(viewServer);
  if (!instance) return FALSE;
  instance->SetSrcFileName(fileName);
  return TRUE;
}

// Takes over the record, also on failure: if the list cannot grow, nothing else owns the record
// and it is deleted here, so the caller must not touch it after FALSE. A null record counts as
// success.
BOOL CViewSrvItemObj::AddViewSrvObj(CViewSrvInstObj* instance) {
  if (!instance) return TRUE;
  try {
    m_instances.emplace_back(instance);
  } catch (const std::bad_alloc&) {
    delete instance;
    return FALSE;
  }
  PreProccessAddMRUList(instance);
  return TRUE;
}

BOOL CViewSrvItemObj::RemoveViewSrvObj(IUnknown* viewServer) {
  size_t position = 0;
  CViewSrvInstObj* instance = FindViewSrvObj(viewServer, &position);
  if (!instance) return FALSE;
  // The frame and the recent-files hook hear of the removal while the record still exists, since
  // erasing it destroys it. A missing debugger frame does not stop the removal.
  if (platform::ComPtr<IZEBDebuggerFrame> frame = DebuggerFrame()) frame->ViewServerRemoved(m_guiItemId, viewServer);
  PostProccessAddMRUList(instance);
  m_instances.erase(m_instances.begin() + static_cast<std::ptrdiff_t>(position));
  return TRUE;
}

// ---- opening views ----

template <class Popup, class Add>
HRESULT CViewSrvItemObj::AddOrPopup(CViewSrvInstObj** instance, BOOL* created, Popup popup, Add add) {
  if (instance) *instance = nullptr;
  if (created) *created = FALSE;
  CViewSrvInstObj* reused = MustCreateNewInstance();
  // E_NOINTERFACE here only means that no view was brought forward; it leads to add below, as does
  // a failed popup. With a loaded view and m_multiInst 0, popup succeeds, add is skipped and
  // created stays FALSE.
  HRESULT hr = reused && reused->IsInterfaceLoaded() ? popup(reused->GetUnkPtr()) : E_NOINTERFACE;
  IUnknown* viewServer = nullptr;
  IStorage* storage = nullptr;
  if (FAILED(hr)) hr = add(&viewServer, &storage);
  CViewSrvInstObj* result = reused;
  if (SUCCEEDED(hr) && viewServer && !reused) {
    auto* record = new (std::nothrow) CViewSrvInstObj(viewServer, nullptr, storage, m_bStgStringAsPath);
    // The null test is needed because AddViewSrvObj answers TRUE for null. If memory runs out
    // here, hr stays successful but the instance is null, which is why callers test both.
    if (record && AddViewSrvObj(record)) {
      result = record;
      if (created) *created = TRUE;
    }
  }
  if (storage) storage->Release();  // the record holds its own
  if (instance) *instance = result;
  return hr;
}

HRESULT CViewSrvItemObj::AddOrPopupViewSrvCreationFlag(CViewSrvInstObj** instance, BOOL* created) {
  return AddOrPopup(
      instance, created, [this](IUnknown* view) { return PopupViewServerInternal(view); },
      [this](IUnknown** view, IStorage** storage) { return AddViewServerInternal(view, storage); });
}

HRESULT CViewSrvItemObj::AddOrPopupViewSrv(CViewSrvInstObj** instance) {
  return AddOrPopupViewSrvCreationFlag(instance, nullptr);
}

HRESULT CViewSrvItemObj::AddOrPopupActiveDebuggerViewSrvCreationFlag(CViewSrvInstObj** instance, BOOL* created,
                                                                     BOOL plainFrame) {
  return AddOrPopup(
      instance, created,
      [this, plainFrame](IUnknown* view) { return PopupActiveDebuggerViewServerInternal(view, plainFrame); },
      [this, plainFrame](IUnknown** view, IStorage** storage) {
        return AddActiveDebuggerViewServerInternal(view, storage, plainFrame);
      });
}

HRESULT CViewSrvItemObj::AddOrPopupActiveDebuggerViewSrv(CViewSrvInstObj** instance, BOOL plainFrame) {
  return AddOrPopupActiveDebuggerViewSrvCreationFlag(instance, nullptr, plainFrame);
}

HRESULT CViewSrvItemObj::LoadFileInto(CViewSrvInstObj& instance, const char* path) {
  CVariantArray in(1);
  in[0] = path;
  // The path travels as a string that the list owns and frees. Storing the name only after success
  // keeps FindViewSrvObj from finding a file that the view did not load.
  const HRESULT hr = instance.Exec(m_pLoadCmdGroup, m_nLoadCmdId, &in, nullptr);
  if (SUCCEEDED(hr)) instance.SetSrcFileName(path);
  return hr;
}

HRESULT CViewSrvItemObj::AddViewServerLoadFile(const char* path) {
  if (!path || !*path) path = GetDefaultFilePath();
  if (!path || !*path) return AddOrPopupViewSrv(nullptr);
  // A file already on record is brought forward without loading it again. With m_multiInst 0, an
  // item showing a.txt that is asked for b.txt misses here, gets the record of a.txt from
  // AddOrPopup, and LoadFileInto then loads b.txt and renames that record.
  if (CViewSrvInstObj* open = FindViewSrvObj(path)) return PopupViewServerInternal(open->GetUnkPtr());
  CViewSrvInstObj* instance = nullptr;
  const HRESULT hr = AddOrPopupViewSrv(&instance);
  if (FAILED(hr) || !instance) return hr;
  return LoadFileInto(*instance, path);
}

HRESULT CViewSrvItemObj::CreateNewEmptyViewServer(IUnknown** viewServer, BOOL keepName) {
  if (viewServer) *viewServer = nullptr;
  CViewSrvInstObj* instance = nullptr;
  const HRESULT hr = AddOrPopupViewSrv(&instance);
  if (SUCCEEDED(hr) && instance) {
    // A new record may have taken a name from its storage, so the name is dropped unless the
    // caller wants it.
    if (!keepName) instance->EmptySrcFile();
    if (viewServer) *viewServer = instance->GetUnkPtr();
  }
  return hr;
}

// ---- closing views ----

HRESULT CViewSrvItemObj::RemoveViewServer(IUnknown* viewServer) {
  return RemoveViewSrvObj(viewServer) ? S_OK : E_INVALIDARG;
}

HRESULT CViewSrvItemObj::UnloadViewServer(const char* fileName) {
  CViewSrvInstObj* instance = FindViewSrvObj(fileName);
  return instance ? UnloadViewServerInternal(instance->GetUnkPtr()) : E_INVALIDARG;
}

HRESULT CViewSrvItemObj::UnloadViewServer(IUnknown* viewServer) {
  return FindViewSrvObj(viewServer) ? UnloadViewServerInternal(viewServer) : E_INVALIDARG;
}

HRESULT CViewSrvItemObj::CloseOpenViews() {
  // The host's close command removes records while this runs: walk a copy of the list.
  std::vector<IUnknown*> views;
  for (const auto& instance : m_instances)
    if (instance->IsInterfaceLoaded()) views.push_back(instance->GetUnkPtr());
  // An earlier unload may have taken this view's record along, so each pointer is looked up again
  // before use.
  for (IUnknown* view : views)
    if (FindViewSrvObj(view)) UnloadViewServerInternal(view);
  m_guiObject = nullptr;
  return m_instances.empty() ? S_OK : E_FAIL;
}

// ---- bringing views forward and asking about them ----

BOOL CViewSrvItemObj::BringViewServerToTop(IUnknown* viewServer) {
  return FindViewSrvObj(viewServer) && SUCCEEDED(PopupViewServerInternal(viewServer));
}

BOOL CViewSrvItemObj::BringViewServerToTop(const char* fileName) {
  CViewSrvInstObj* instance = FindViewSrvObj(fileName);
  return instance && SUCCEEDED(PopupViewServerInternal(instance->GetUnkPtr()));
}

BOOL CViewSrvItemObj::BringActiveDebuggerViewServerToTop(IUnknown* viewServer, BOOL plainFrame) {
  return FindViewSrvObj(viewServer) && SUCCEEDED(PopupActiveDebuggerViewServerInternal(viewServer, plainFrame));
}

HRESULT CViewSrvItemObj::GetViewServerWithFocus(IUnknown** viewServer, std::string& name) {
  if (!viewServer) return E_POINTER;
  *viewServer = nullptr;
  HRESULT hr;
  platform::ComPtr<IGUIFrame> gui = GuiFrame(hr);
  if (!gui) return hr;
  hr = gui->GetViewServerWithFocus(m_guiItemId, viewServer);
  // A view with the focus that is not on record here is still returned, but name keeps its old
  // value.
  if (SUCCEEDED(hr) && *viewServer)
    if (CViewSrvInstObj* instance = FindViewSrvObj(*viewServer)) name = instance->GetFileName();
  return hr;
}

BOOL CViewSrvItemObj::IsViewServerDisabledByFilter() {
  platform::ComPtr<IZEBDebuggerFrame> frame = DebuggerFrame();
  DWORD state = 0;
  return frame && SUCCEEDED(frame->GetGUIItemState(m_guiItemId, &state)) &&
         (state & ZEB_GUIITEM_DISABLED_BY_FILTER) != 0;
}

void CViewSrvItemObj::SaveSettings() {
  for (const auto& instance : m_instances)
    if (instance->IsFileName()) instance->SaveSrcFile();
}

// ---- recent files ----

BOOL CViewSrvItemObj::SetMRUSrcFile(const char* path, LONG opened) {
  HRESULT hr;
  platform::ComPtr<IGUIFrame> gui = GuiFrame(hr);
  if (!gui) return FALSE;
  if (!path || !*path) return TRUE;
  platform::Bstr text(path);
  if (!text.Get()) return FALSE;  // out of memory
  return SUCCEEDED(gui->SetMRUSourceFile(text.Get(), opened));
}

BOOL CViewSrvItemObj::SetMRUSrcFileFromInstObj(CViewSrvInstObj* instance, LONG opened) {
  if (!m_bUseMRU || !instance) return FALSE;
  return SetMRUSrcFile(instance->GetFileName().c_str(), opened);
}

// ---- HTML items ----

HRESULT CHTMLViewSrvItemObj::AddViewServerLoadFile(const char* path) {
  if (!path || !*path) path = GetDefaultFilePath();
  if (!path || !*path) return AddOrPopupViewSrv(nullptr);
  // Without m_bSingleInstance the search is skipped, so the same page can be open in several views
  // when m_multiInst allows it.
  if (m_bSingleInstance)
    if (CViewSrvInstObj* open = FindViewSrvObj(path)) return PopupViewServerInternal(open->GetUnkPtr());
  CViewSrvInstObj* instance = nullptr;
  const HRESULT hr = AddOrPopupViewSrv(&instance);
  if (FAILED(hr) || !instance) return hr;
  return LoadFileInto(*instance, path);
}

HRESULT CHTMLViewSrvItemObj::UpdateFileName(const char* newName, const char* oldName) {
  // Only the record is renamed; the view gets no command. If several records have the old name,
  // just the first one changes.
  CViewSrvInstObj* instance = FindViewSrvObj(oldName);
  if (!instance) return E_FAIL;
  instance->SetSrcFileName(newName);
  return S_OK;
}

HRESULT CDerivedHTMLViewSrvItemObj::AddViewServerLoadFile(const char* path) {
  if (!path || !*path) path = GetDefaultFilePath();
  if (!path || !*path) return AddOrPopupViewSrv(nullptr);
  // A page that is already open is left as it is: no popup, no reload.
  if (FindViewSrvObj(path)) return S_OK;
  CViewSrvInstObj* instance = nullptr;
  HRESULT hr = AddOrPopupViewSrv(&instance);
  if (FAILED(hr) || !instance) return hr;
  // The debug server opens the page as a document; the view loads that document.
  CVariantArray request(1), document(1);
  request[0] = path;
  hr = COleCmdTarHelper(m_pDbgServer, &CMDGROUP_ZebDebugServer).Exec(ZEBCMD_OPEN_HTML_DOCUMENT, &request, &document, 0);
  if (FAILED(hr)) return hr;
  // The type is checked first because the conversion raises an exception for anything but
  // VT_UNKNOWN. Any other answer is passed to the view as a null interface.
  IUnknown* object = document[0] == VT_UNKNOWN ? static_cast<IUnknown*>(document[0]) : nullptr;
  CVariantArray in(1);
  in[0] = object;
  hr = instance->Exec(m_pLoadCmdGroup, m_nLoadCmdId, &in, nullptr);
  if (SUCCEEDED(hr)) instance->SetSrcFileName(path);
  // These lists neither add nor release interface references, so the one returned by the debug
  // server belongs to this method. It must last until the view's Exec has returned, and it is
  // released whether or not the load succeeded.
  if (object) object->Release();
  return hr;
}
