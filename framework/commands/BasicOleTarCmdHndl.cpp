/*
 * Runs a component's commands from a static map: it answers status queries, dispatches execution
 * to member functions, and puts the commands into the host's GUI frame and takes them out again.
 * InitObjMap comes first, because it sizes the per-entry flags and view item slots that the GUI
 * code indexes by map position. CreateViewServerObjects fills those slots, and AddGUIItems then
 * remembers the frame, which later phases reuse until RemoveGUIItems forgets it. Entries differ in
 * kind (command item, view server, script resource), and KindOf decides which path an entry takes.
 */
#include "framework/commands/BasicOleTarCmdHndl.h"

#include <atomic>
#include <cstring>

#include "framework/base/profile/RegKeyMan.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/base/wrappers/ZEBGUIItemObjWrapper.h"
#include "framework/commands/ViewSrvItemObj.h"
#include "framework/commands/ViewSrvScriptRegEntry.h"
#include "framework/commands/ZebViewSrvInfoObj.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/com/ErrorInfo.h"
#include "platform/resources/Resources.h"

namespace {

// The second argument of the default view-server command: open from a view's storage, or close.
constexpr ULONG kViewSrvStorageRequest = 1;
constexpr ULONG kViewSrvCloseRequest = 16;

// A resource type or name below 65536 is an integer id, else a text.
bool IsIntResource(const char* name) { return reinterpret_cast<ULONG_PTR>(name) < 0x10000; }

// An integer id becomes its decimal digits, so type id 10 gives "10"; reading it as a text pointer
// would access an invalid address.
std::string ResourcePart(const char* name) {
  return IsIntResource(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name)) : std::string(name);
}

}  // namespace

ULONG ZebAllocateLocalIds(ULONG count) {
  // Local ids stay 32-bit and unique in the process; 0 stands for a separator and is never given.
  static std::atomic<ULONG> next{0x1000};
  // The caller gets the first id of its block: if next is 0x1000, a count of 3 returns 0x1000 and
  // moves next to 0x1003. A count of 0 still uses up one id. The atomic add keeps blocks from
  // overlapping when threads allocate at once.
  return next.fetch_add(count == 0 ? 1 : count);
}

CBasicOleTarCmdHndl::CBasicOleTarCmdHndl() = default;
CBasicOleTarCmdHndl::~CBasicOleTarCmdHndl() = default;

// Starts the map afresh: the inserted flags are cleared, old view items are destroyed and a new id
// block is taken. Call it before any GUI insertion and not while items are in a frame, since
// removal relies on the flags that are reset here.
void CBasicOleTarCmdHndl::InitObjMap(BOOL delegate) {
  m_bDelegate = delegate;
  const int count = GetMapEntryCount();
  m_inserted.assign(static_cast<size_t>(count), 0);
  m_viewItems.clear();
  m_viewItems.resize(static_cast<size_t>(count));
  m_nLocalIdBase = ZebAllocateLocalIds(static_cast<ULONG>(count) + 1);
}

const tagOleCommandTargetHandlerEntry* CBasicOleTarCmdHndl::Entry(int index) {
  const tagOleCommandTargetHandlerEntry* map = GetOleCmdTarMap();
  return map && index >= 0 && index < GetMapEntryCount() ? &map[index] : nullptr;
}

// The map ends at the first entry with an empty handler, so an entry without a handler hides those
// after it. A null map counts as empty.
int CBasicOleTarCmdHndl::GetMapEntryCount() {
  const tagOleCommandTargetHandlerEntry* map = GetOleCmdTarMap();
  int count = 0;
  while (map && map[count].pfnHandler) ++count;
  return count;
}

BOOL CBasicOleTarCmdHndl::IsGroup(const GUID* group) {
  const GUID* own = GetOleCmdTarGroupId();
  if (!own) return FALSE;
  // A handler whose own group is GUID_NULL answers for the default group, which callers may give
  // as a null pointer or as GUID_NULL.
  if (*own == GUID_NULL) return !group || *group == GUID_NULL;
  return group && *group == *own;
}

BOOL CBasicOleTarCmdHndl::GroupContainsCmd(const GUID* group, DWORD id) {
  return IsGroup(group) && static_cast<bool>(GetOleCmdTarEntry(id));
}

OleCmdTarHandler CBasicOleTarCmdHndl::GetOleCmdTarEntry(DWORD id) {
  const int count = GetMapEntryCount();
  const tagOleCommandTargetHandlerEntry* map = GetOleCmdTarMap();
  // The first entry with the id wins here, while ExecGroupFunc may go on to later entries with the
  // same id.
  for (int i = 0; i < count; ++i)
    if (map[i].nCmdId == id) return map[i].pfnHandler;
  return OleCmdTarHandler();
}

// ---- status ----

BOOL CBasicOleTarCmdHndl::InternalQueryStatus(const GUID* group, OLECMD* cmd, OLECMDTEXT* text, int& handled) {
  if (!IsGroup(group) || !cmd || !GetOleCmdTarEntry(cmd->cmdID)) return FALSE;
  // Enable, SetCheck and SetText act on this command and do nothing while it is null, so they have
  // an effect only during the DoUpdate call below.
  m_pCurrentCmd = cmd;
  m_bStateSet = FALSE;
  m_strText.clear();
  DoUpdate(cmd->cmdID);
  if (text && text->cmdtextf != OLECMDTEXTF_NONE) {
    std::u16string wide = platform::Utf8ToUtf16(m_strText);
    // One place is kept for the terminator. With cwBuf 5 and the text "Toolbar", room is 4, the
    // first three characters go and "lbar" is stored with cwActual 4. With cwBuf 0 nothing is
    // written and cwActual is 0.
    const size_t room = text->cwBuf > 0 ? text->cwBuf - 1 : 0;
    if (wide.size() > room) wide.erase(0, wide.size() - room);  // the rightmost characters stay
    OLECHAR* chars = text->rgwz;
    if (text->cwBuf > 0) {
      std::memcpy(chars, wide.data(), wide.size() * sizeof(OLECHAR));
      chars[wide.size()] = 0;
    }
    text->cwActual = static_cast<ULONG>(wide.size());
  }
  // Enable sets this flag; SetCheck and SetText do not. The return value says that the command
  // belongs to this handler, and handled says whether its enabled state was decided.
  handled = m_bStateSet;
  m_pCurrentCmd = nullptr;
  return TRUE;
}

void CBasicOleTarCmdHndl::Enable(BOOL enable) {
  if (!m_pCurrentCmd) return;
  if (enable)
    m_pCurrentCmd->cmdf |= OLECMDF_ENABLED;
  else
    m_pCurrentCmd->cmdf &= ~OLECMDF_ENABLED;
  m_bStateSet = TRUE;
}

void CBasicOleTarCmdHndl::SetCheck(int check) {
  if (!m_pCurrentCmd) return;
  // Both bits are cleared first, so the two states exclude each other: 1 latches, 2 gives the
  // undetermined state and other values leave the command unchecked.
  m_pCurrentCmd->cmdf &= ~(OLECMDF_LATCHED | OLECMDF_NINCHED);
  if (check == 1) m_pCurrentCmd->cmdf |= OLECMDF_LATCHED;
  if (check == 2) m_pCurrentCmd->cmdf |= OLECMDF_NINCHED;
}

void CBasicOleTarCmdHndl::SetText(const char* text) {
  if (m_pCurrentCmd) m_strText = text ? text : "";
}

// The answer for the particular id comes first; the general EnableMenuItem is asked only when
// EnableMenuItemId reports that it has none.
void CBasicOleTarCmdHndl::DoUpdate(DWORD id) {
  int found = 0;
  BOOL state = EnableMenuItemId(id, found);
  if (!found) state = EnableMenuItem();
  Enable(state);
}

BOOL CBasicOleTarCmdHndl::EnableMenuItemId(DWORD id, int& found) {
  const int count = GetMapEntryCount();
  const tagOleCommandTargetHandlerEntry* map = GetOleCmdTarMap();
  for (int i = 0; i < count; ++i) {
    // Only entries that need a connection are decided here. For the others found is 0, and the
    // FALSE returned is no statement about the command.
    if (map[i].nCmdId == id && map[i].bNeedsConnection) {
      found = 1;
      return IsTargetConnected();
    }
  }
  found = 0;
  return FALSE;
}

BOOL CBasicOleTarCmdHndl::IsTargetConnected() {
  if (!m_pOwnSrv) return FALSE;
  platform::ComPtr<IZEBTargetState> state;
  const HRESULT hr = m_pOwnSrv->QueryInterface(IID_PPV_ARGS(&state));
  // A server that lacks the interface counts as not connected, while any other failure is raised
  // so that it is not mistaken for a disconnected target.
  if (FAILED(hr) && hr != E_NOINTERFACE) throw platform::ComException(hr, "The target state cannot be reached");
  if (FAILED(hr) || !state) return FALSE;
  BOOL connected = FALSE;
  return SUCCEEDED(state->IsTargetConnected(&connected)) && connected;
}

void CBasicOleTarCmdHndl::SetOwnViewSrvUnk(IUnknown* server) {
  m_pOwnViewSrv = server;
  platform::ComPtr<IZEBDebugServer> debugServer;
  if (server && SUCCEEDED(server->QueryInterface(IID_PPV_ARGS(&debugServer)))) m_bIsDebugServer = TRUE;
}

IUnknown* CBasicOleTarCmdHndl::DelegateCallUnk(const GUID* group, DWORD id) {
  // Gives the delegate server only in delegate mode and for a command in this map; otherwise the
  // caller gets null.
  return m_bDelegate && GroupContainsCmd(group, id) ? m_pDelegateSrv : nullptr;
}

// ---- dispatch ----

BOOL CBasicOleTarCmdHndl::ExecParam(const GUID* group, DWORD id, VARIANT* in, VARIANT* out, LONG& result) {
  return IsGroup(group) ? ExecGroupFunc(id, in, out, result) : FALSE;
}

// Tries the entries with this id in map order until one answers something other than
// OLECMDERR_E_UNKNOWNGROUP; a failure code also counts as an answer and ends the search. When no
// entry has the id, result is left untouched, so read it only after TRUE.
BOOL CBasicOleTarCmdHndl::ExecGroupFunc(DWORD id, VARIANT* in, VARIANT* out, LONG& result) {
  const int count = GetMapEntryCount();
  const tagOleCommandTargetHandlerEntry* map = GetOleCmdTarMap();
  if (!map) return FALSE;
  for (int i = 0; i < count; ++i) {
    const tagOleCommandTargetHandlerEntry& entry = map[i];
    if (entry.nCmdId != id) continue;
    {
      // The argument lists live in a block of their own, so the output is written back before the
      // result is tested and before the next entry builds new lists.
      CVariantArray inList(in, FALSE);
      CVariantArray outList(out, TRUE);  // writes back when it goes
      // The marker in the value name, together with a null script view server, selects the handler
      // form that also receives its map entry. In that case the value name is a flag and not a
      // name.
      const bool entryForm = !entry.pszScriptViewServer && entry.pszScriptValueName &&
                             std::strcmp(entry.pszScriptValueName, OLECMDTARHNDLINDFNC_MARKER) == 0;
      if (entryForm && entry.pfnHandler.withEntry)
        result = (this->*entry.pfnHandler.withEntry)(&entry, inList, outList);
      else if (!entryForm && entry.pfnHandler.plain)
        result = (this->*entry.pfnHandler.plain)(inList, outList);
      else
        result = OLECMDERR_E_UNKNOWNGROUP;  // no member of the form the entry asks for
    }
    if (result != OLECMDERR_E_UNKNOWNGROUP) return TRUE;
  }
  return FALSE;
}

// ---- GUI insertion ----

CBasicOleTarCmdHndl::EntryKind CBasicOleTarCmdHndl::KindOf(const tagOleCommandTargetHandlerEntry* entry) {
  // The order of the tests matters: an entry with a GUI item name is a view server even if it also
  // names a script view server. What remains without a script view server is a plain command item.
  if (!entry) return EntryKind::Command;
  if (entry->pszGuiItemName) return EntryKind::ViewServer;
  if (!entry->pszScriptViewServer) return EntryKind::CommandItem;
  return EntryKind::ScriptResource;
}

BOOL CBasicOleTarCmdHndl::IsValidGuiEntry(const tagOleCommandTargetHandlerEntry* entry) {
  if (!entry) return FALSE;
  switch (KindOf(entry)) {
    case EntryKind::ViewServer:
      return entry->pViewItemClass != nullptr;
    case EntryKind::CommandItem:
      // A value of -1 means "none" for the string and for both categories. A command item needs
      // its string and at least one place to appear, so menu 3 with toolbar -1 is valid and -1
      // with -1 is not.
      return entry->nStringResId != -1 && (entry->nMenuCat != -1 || entry->nToolbarCat != -1);
    case EntryKind::ScriptResource:
      return entry->nStringResId != -1 && entry->pszScriptResType != nullptr;
    default:
      return FALSE;
  }
}

HMODULE CBasicOleTarCmdHndl::GetResourceModule() {
  const tagOleCommandTargetHandlerEntry* map = GetOleCmdTarMap();
  // The module is found from the address of the map itself, so resources are loaded from the
  // module that holds the map, whichever module this code runs in.
  return map ? platform::ModuleFromAddress(map) : nullptr;
}

// Gives null for a missing frame or for an object that is no GUI frame, and raises on any other
// failure, so callers must be ready for both.
platform::ComPtr<IGUIFrame> CBasicOleTarCmdHndl::FrameOf(IUnknown* frame) {
  platform::ComPtr<IGUIFrame> gui;
  if (!frame) return gui;
  const HRESULT hr = frame->QueryInterface(IID_PPV_ARGS(&gui));
  if (FAILED(hr) && hr != E_NOINTERFACE) throw platform::ComException(hr, "The GUI frame cannot be reached");
  if (FAILED(hr)) gui = nullptr;
  return gui;
}

BOOL CBasicOleTarCmdHndl::InsertPhase(IUnknown* frame, tagGUIInitOrderEntry order) {
  platform::ComPtr<IGUIFrame> gui = FrameOf(frame);
  if (!gui) return FALSE;
  const int count = GetMapEntryCount();
  // The result of a single entry is ignored, so one that fails does not keep the rest out of the
  // GUI. TRUE therefore means that the frame was reached, not that all entries went in.
  for (int i = 0; i < count; ++i) AddGUIItemEntry(gui.Get(), i, order);
  if (m_nMRUCmdId != -1) SetMRUFileInterface(static_cast<ULONG>(m_nMRUCmdId), FALSE);
  return TRUE;
}

BOOL CBasicOleTarCmdHndl::AddGUIItems(IUnknown* frame, IUnknown* storage) {
  // The frame is stored before the phase runs, because CreateMapEntry and SetMRUFileInterface read
  // the member and not the argument. Phase 0 is the initial insertion.
  m_pGuiFrame = frame;
  m_pGuiStorage = storage;
  return InsertPhase(frame, tagGUIInitOrderEntry(0));
}

BOOL CBasicOleTarCmdHndl::PostAddGUIItems(tagGUIInitOrderEntry order) {
  // Later phases need the frame and the storage that AddGUIItems remembered. Without a storage
  // they are refused, and order 0 is refused because AddGUIItems has already run that phase.
  if (!m_pGuiFrame || !m_pGuiStorage || order <= 0) return FALSE;
  return InsertPhase(m_pGuiFrame, order);
}

BOOL CBasicOleTarCmdHndl::PreRemoveGUIItems(tagGUIInitOrderEntry order) {
  if (order <= 0) return FALSE;
  platform::ComPtr<IGUIFrame> gui = FrameOf(m_pGuiFrame);
  if (!gui) return FALSE;
  const int count = GetMapEntryCount();
  // Removal takes the given phase and those above it: order 2 removes entries of phases 2 and 3
  // and leaves those of 0 and 1 for RemoveGUIItems.
  for (int i = 0; i < count; ++i) RemoveGUIItemEntry(gui.Get(), i, order);
  return TRUE;
}

BOOL CBasicOleTarCmdHndl::RemoveGUIItems() {
  BOOL result = FALSE;
  platform::ComPtr<IGUIFrame> gui;
  try {
    gui = FrameOf(m_pGuiFrame);
  } catch (const platform::ComException&) {
    gui = nullptr;  // the frame is forgotten below all the same
  }
  if (gui) {
    const int count = GetMapEntryCount();
    // Order 0 matches the entries of phase 0 and later, so whatever PreRemoveGUIItems left behind
    // goes now.
    for (int i = 0; i < count; ++i) RemoveGUIItemEntry(gui.Get(), i, tagGUIInitOrderEntry(0));
    if (m_nMRUCmdId != -1) SetMRUFileInterface(0, TRUE);
    result = TRUE;
  }
  // From here on FindResourceName finds nothing, and pointers it returned earlier are no longer
  // valid.
  m_scriptDescriptions.clear();
  m_scriptValueNames.clear();
  m_pGuiFrame = nullptr;
  m_pGuiStorage = nullptr;
  return result;
}

BOOL CBasicOleTarCmdHndl::AddGUIItemEntry(IGUIFrame* frame, int index, tagGUIInitOrderEntry order) {
  const tagOleCommandTargetHandlerEntry* entry = Entry(index);
  // An entry that is invalid or belongs to another phase is skipped and counts as success.
  if (!IsValidGuiEntry(entry) || entry->nGuiInitOrder != order) return TRUE;
  const EntryKind kind = KindOf(entry);
  // The command is registered under its local id before menu and toolbar items refer to that id. A
  // view server is finished at this point, since its categories travel in the GUI object.
  if (CreateMapEntry(frame, index)) {
    if (kind == EntryKind::ViewServer) return TRUE;
    const ULONG localId = CreateLocalID(index);
    HMODULE module = GetResourceModule();
    using Insert = HRESULT (IGUIFrame::*)(ULONG, LONG, LONG, HMODULE);
    // The item, then its separator (local id 0, no texts) when the entry asks for one.
    auto insert = [&](Insert call, LONG category) {
      HRESULT hr = (frame->*call)(localId, category, entry->nStringResId, module);
      if (SUCCEEDED(hr) && entry->bSeparator) hr = (frame->*call)(0, category, 0, nullptr);
      return hr;
    };
    HRESULT hr = S_OK;
    // Equal categories need one combined call: 3 and 3 insert both items at once. Both being -1
    // cannot occur here, because IsValidGuiEntry refuses such a command item.
    if (entry->nMenuCat == entry->nToolbarCat) {
      hr = insert(&IGUIFrame::InsertMenuAndToolbarItem, entry->nMenuCat);
    } else {
      if (entry->nMenuCat != -1) {
        hr = insert(&IGUIFrame::InsertMenuItem, entry->nMenuCat);
        // A failed menu insertion skips the toolbar. The registration stays flagged as inserted,
        // so the normal removal still takes the command out.
        if (FAILED(hr)) return FALSE;
      }
      if (entry->nToolbarCat != -1) hr = insert(&IGUIFrame::InsertToolbarItem, entry->nToolbarCat);
    }
    return SUCCEEDED(hr);
  }
  // CreateMapEntry refuses script resources, which is how they get here. Another kind arrives only
  // when its registration failed, and has nothing to publish.
  if (kind != EntryKind::ScriptResource) return TRUE;
  // A script resource is published to the view server's default script.
  std::string description;
  CreateStreamResourceDescription(static_cast<UINT>(entry->nStringResId), entry->pszScriptResType, description);
  const GUID* group = GetOleCmdTarGroupId();
  CViewSrvScriptRegEntry script(entry->pszScriptViewServer);
  if (!group || !script.SetScriptResourcePath(entry->nCmdId, *group, description.c_str(), entry->pszScriptValueName))
    return FALSE;
  // The two lists are parallel: position i of one belongs to position i of the other, so an empty
  // name is stored where the entry has none.
  m_scriptDescriptions.push_back(description);
  m_scriptValueNames.push_back(entry->pszScriptValueName ? entry->pszScriptValueName : "");
  return TRUE;
}

BOOL CBasicOleTarCmdHndl::CreateMapEntry(IGUIFrame* frame, int index) {
  const tagOleCommandTargetHandlerEntry* entry = Entry(index);
  if (!IsValidGuiEntry(entry) || KindOf(entry) == EntryKind::ScriptResource || !frame) return FALSE;
  // An entry already registered is not registered a second time; callers see the same TRUE as for
  // a new registration.
  if (m_inserted[static_cast<size_t>(index)]) return TRUE;
  // The frame gets the component's COM object as the command's owner, and the own server only when
  // there is no such object.
  IUnknown* owner = m_pComObj ? m_pComObj : m_pOwnSrv;
  const ULONG localId = CreateLocalID(index);
  HRESULT hr;
  if (KindOf(entry) == EntryKind::ViewServer) {
    // The item's texts, bitmap and accelerator come from the view server's registration and
    // the entry's resources, through a GUI object that the frame keeps.
    CZEBGUIItemObjWrapper gui;
    if (!gui) {
      hr = E_FAIL;
    } else {
      hr = gui->InitFromViewSrvRegistry(platform::Bstr(entry->pszGuiItemName).Get());
      if (SUCCEEDED(hr)) {
        if (entry->nStringResId != -1)
          gui->LoadFromResource(static_cast<ULONG>(entry->nStringResId), GetResourceModule());
        if (entry->nMenuCat != -1) gui->SetMenuCat(static_cast<ULONG>(entry->nMenuCat));
        if (entry->nToolbarCat != -1) gui->SetToolbarCat(static_cast<ULONG>(entry->nToolbarCat));
        // The view item receives its local id, frame and servers before the frame learns of the
        // command, so it is set up by the time the command can be invoked.
        if (CViewSrvItemObj* item = GetViewSrvItemObj(index))
          item->SetGuiInitValues(localId, m_pGuiFrame, GetDbgSrvUnk(), m_pOwnSrv, gui.Get());
        gui->SetOwner(m_pOwnSrv);
        hr = frame->RegisterCommandItem(localId, entry->nCmdId, owner, GetOleCmdTarGroupId(), gui.Get());
      }
    }
  } else {
    hr = frame->RegisterCommandItem(localId, entry->nCmdId, owner, GetOleCmdTarGroupId(), nullptr);
  }
  // The flag records the outcome: after a failure it stays 0, so removal skips the entry and a
  // later call can try again.
  m_inserted[static_cast<size_t>(index)] = SUCCEEDED(hr);
  return SUCCEEDED(hr);
}

BOOL CBasicOleTarCmdHndl::RemoveGUIItemEntry(IGUIFrame* frame, int index, tagGUIInitOrderEntry order) {
  const tagOleCommandTargetHandlerEntry* entry = Entry(index);
  // Entries that were not inserted, script resources among them, are passed over as success.
  if (!IsValidGuiEntry(entry) || entry->nGuiInitOrder < order || !m_inserted[static_cast<size_t>(index)])
    return TRUE;
  HRESULT hr = E_FAIL;
  // The open views are closed while the command is still registered. Their result counts only
  // without a frame; otherwise the frame's answer replaces it.
  if (CViewSrvItemObj* item = GetViewSrvItemObj(index)) hr = item->CloseOpenViews();
  if (frame) hr = frame->RemoveCommandItem(CreateLocalID(index));
  // The flag is cleared even when the frame reports a failure, so the removal is not tried again.
  m_inserted[static_cast<size_t>(index)] = 0;
  return SUCCEEDED(hr);
}

BOOL CBasicOleTarCmdHndl::SetMRUFileInterface(ULONG id, BOOL release) {
  platform::ComPtr<IGUIFrame> gui = FrameOf(m_pGuiFrame);
  CViewSrvItemObj* item = GetFirstViewSrvItemObj();
  if (!gui || !item) return FALSE;
  // The same call sets and releases the command; a null server tells the frame that the handler no
  // longer serves it.
  const HRESULT hr = gui->SetMRUFileCommand(id, release ? nullptr : m_pOwnSrv, GetOleCmdTarGroupId());
  // The item follows the frame's answer. If setting fails, its state stays as it was; if releasing
  // fails, it stops using the interface all the same.
  if (SUCCEEDED(hr))
    item->UseMRUSrcFileIntf(!release);
  else if (release)
    item->UseMRUSrcFileIntf(FALSE);
  return SUCCEEDED(hr);
}

// ---- view items ----

CViewSrvItemObj* CBasicOleTarCmdHndl::GetViewSrvItemObj(int index) const {
  return index >= 0 && static_cast<size_t>(index) < m_viewItems.size() ? m_viewItems[static_cast<size_t>(index)].get()
                                                                         : nullptr;
}

CViewSrvItemObj* CBasicOleTarCmdHndl::GetFirstViewSrvItemObj() const {
  for (const auto& item : m_viewItems)
    if (item) return item.get();
  return nullptr;
}

BOOL CBasicOleTarCmdHndl::IsDerivedViewServer(const char* name, std::string& base) {
  // The base is filled in every case: a server that is not derived gets its own name, so the
  // caller can use it without looking at the result.
  base = name ? name : "";
  if (!name || !*name) return FALSE;
  CRegKeyMan servers;
  if (servers.OpenKey(HKEY_LOCAL_MACHINE, kZEBViewServerKey, 0) != 0) return FALSE;
  // There is room for 30 characters and the terminator.
  char text[31] = {};
  if (servers.GetSzValue(name, "BaseViewServer", text, sizeof text) != 0) return FALSE;
  base = text;
  return TRUE;
}

BOOL CBasicOleTarCmdHndl::CreateViewServerItemObject(int index, const char* name) {
  const tagOleCommandTargetHandlerEntry* entry = Entry(index);
  if (!entry || !entry->pViewItemClass || !entry->pViewItemClass->IsDerivedFrom(RUNTIME_CLASS(CViewSrvItemObj)))
    return FALSE;
  if (GetViewSrvItemObj(index)) return FALSE;  // the slot is taken
  // The new object is held here until it has loaded its parameters, so each early return destroys
  // it.
  std::unique_ptr<CObject> object(entry->pViewItemClass->CreateObject());
  auto* item = dynamic_cast<CViewSrvItemObj*>(object.get());
  if (!item || !item->LoadViewSrvParameter(entry->pszGuiItemName, name)) return FALSE;
  item->SetHandleStorageStringAsFilePathFlag(m_bHandleStorageStringAsFilePath);
  // Ownership moves to the slot. The release has to come first, or two owners would delete the
  // same item.
  object.release();
  m_viewItems[static_cast<size_t>(index)].reset(item);
  return TRUE;
}

BOOL CBasicOleTarCmdHndl::CreateViewServerObjects(CFindStringArray& available) {
  const int count = GetMapEntryCount();
  for (int i = 0; i < count; ++i) {
    const tagOleCommandTargetHandlerEntry* entry = Entry(i);
    if (!entry->pszGuiItemName || !entry->pViewItemClass) continue;
    std::string base;
    const BOOL derived = IsDerivedViewServer(entry->pszGuiItemName, base);
    BOOL made = FALSE;
    // The list is searched for the base name. For a server A derived from B, finding B is enough
    // to create the item for A.
    if (available.FindString(base.c_str())) {
      made = CreateViewServerItemObject(i, base.c_str());
      // The entry's own name is removed, not the base: in the example A goes and B stays available
      // for other entries. A name that was used up is not offered to later entries.
      if (made) available.RemoveString(entry->pszGuiItemName);
    }
    // A derived server gets its item even when its base is not in the list. The function's result
    // is 0 whatever was created.
    if (!made && derived) CreateViewServerItemObject(i, base.c_str());
  }
  return 0;
}

HRESULT CBasicOleTarCmdHndl::StoreSettings() {
  // Only the first view item is asked to save, and a handler without one also answers 0.
  if (CViewSrvItemObj* item = GetFirstViewSrvItemObj()) item->SaveSettings();
  return 0;
}

// Chooses by the form of the arguments: none asks the user for a file, one text is the file to
// load, and an object with a number either reopens from a storage (1) or closes views (16). Other
// forms give E_INVALIDARG.
HRESULT CBasicOleTarCmdHndl::OnDefaultViewServerHandler(CVariantArray& in, CVariantArray& out) {
  CViewSrvItemObj* item = GetFirstViewSrvItemObj();
  if (!item) return E_INVALIDARG;
  // Without a file, the user picks one; an empty choice opens an empty view.
  auto fromDialog = [&]() -> HRESULT {
    std::string path;
    // A dialog that returns FALSE ends the command with E_INVALIDARG, which differs from an
    // accepted but empty path: that one is passed on as null.
    if (!SourceFileDialog(path)) return E_INVALIDARG;
    return item->AddViewServerLoadFile(path.empty() ? nullptr : path.c_str());
  };
  try {
    if (in.GetSize() == 0) return fromDialog();
    if (in.GetSize() == 1 && in[0] == VT_BSTR) {
      std::string path;
      in[0].GetString(path);
      return item->AddViewServerLoadFile(path.c_str());
    }
    ULONG what = 0;
    if (in.GetSize() != 2 || in[0] != VT_UNKNOWN || !in[1].GetU4Value(what)) return E_INVALIDARG;
    if (what == kViewSrvCloseRequest) return OnCloseViewServer(in, out, item);
    if (what != kViewSrvStorageRequest) return E_INVALIDARG;
    // A view's settings storage: the file it showed.
    platform::ComPtr<IStorage> storage;
    IUnknown* object = static_cast<IUnknown*>(in[0]);
    // An object without IStorage is no error: the view object is then built without storage, and
    // if it yields no file name the user is asked for one.
    if (!object || FAILED(object->QueryInterface(IID_PPV_ARGS(&storage)))) storage = nullptr;
    CViewSrvInstObj view(nullptr, nullptr, storage.Get(), m_bHandleStorageStringAsFilePath);
    if (view.IsFileName()) return item->AddViewServerLoadFile(view.GetFileName().c_str());
    return fromDialog();
  } catch (const platform::ComException& e) {
    // A raised COM error becomes the command's result, so the caller sees the original code.
    return e.Result();
  }
}

HRESULT CBasicOleTarCmdHndl::OnCloseViewServer(CVariantArray& in, CVariantArray&, CViewSrvItemObj* item) {
  ULONG what = 0;
  // The arguments are checked again, so the function does not depend on having been reached
  // through OnDefaultViewServerHandler.
  if (!item || in.GetSize() != 2 || in[0] != VT_UNKNOWN || !in[1].GetU4Value(what) || what != kViewSrvCloseRequest)
    return E_INVALIDARG;
  IUnknown* view = static_cast<IUnknown*>(in[0]);
  // A null object means all open views of the item; otherwise just the given view is removed.
  return view ? item->RemoveViewServer(view) : item->CloseOpenViews();
}

// ---- script resources ----

void CBasicOleTarCmdHndl::CreateStreamResourceDescription(UINT id, const char* type, std::string& text) {
  // The text is appended, so pass an empty string. Id 101 with type "HTML" gives "101,HTML", and
  // with the integer type 10 gives "101,10". FindResourceName compares this text exactly, so
  // publishing and lookup must build it the same way.
  text += std::to_string(static_cast<int>(id)) + "," + ResourcePart(type);
}

const char* CBasicOleTarCmdHndl::FindResourceName(const char* description) const {
  if (!description) return nullptr;
  for (size_t i = 0; i < m_scriptDescriptions.size(); ++i)
    if (m_scriptDescriptions[i] == description) return m_scriptValueNames[i].c_str();
  return nullptr;
}

const char* CBasicOleTarCmdHndl::FindResourceName(UINT id, const char* type) const {
  std::string description;
  CreateStreamResourceDescription(id, type, description);
  return FindResourceName(description.c_str());
}

HRESULT CBasicOleTarCmdHndl::CreateStreamResource(const char* type, const char* name, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  HMODULE module = GetResourceModule();
  HRSRC resource = module ? FindResource(module, name, type) : nullptr;
  if (!resource) return E_INVALIDARG;
  const DWORD size = SizeofResource(module, resource);
  const void* bytes = LockResource(LoadResource(module, resource));
  // An empty resource passes, since missing bytes are an error only when the size is not 0; the
  // copy below is then skipped.
  if (!bytes && size) return E_INVALIDARG;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return E_OUTOFMEMORY;
  if (size) {
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
  }
  // With TRUE the stream owns the block and frees it on its last release. If the call fails the
  // block still belongs to this function, which is why it is freed below.
  const HRESULT hr = CreateStreamOnHGlobal(block, TRUE, stream);
  if (FAILED(hr)) {
    GlobalFree(block);
    return E_INVALIDARG;
  }
  return S_OK;
}

namespace {

// A resource name or type from an argument: a text, or an integer id (low 16 bits). Gives the
// form FindResource takes (an id as MAKEINTRESOURCE); false for another type.
bool ResourceArgument(const CVariantArgs& arg, std::string& text, const char*& name) {
  ULONG number = 0;
  if (arg.GetU4Value(number)) {
    // Only the low 16 bits form an id, so 65637 becomes 101.
    name = MAKEINTRESOURCE(number & 0xFFFF);
    return true;
  }
  if (!arg.GetString(text)) return false;
  // The name points into the caller's string, which must stay alive and unchanged while the name
  // is in use.
  name = text.c_str();
  return true;
}

// One part of "name,type": an integer id when it reads as a number, else the text.
const char* ResourcePartOf(const std::string& part) {
  LONG number = 0;
  // "101" becomes the integer id 101, while "HTML" stays text and points into the part passed in,
  // so that string must outlive the result.
  if (ScanNumericValue(part.c_str(), number, 10)) return MAKEINTRESOURCE(static_cast<ULONG>(number) & 0xFFFF);
  return part.c_str();
}

}  // namespace

// Accepts the name and type as two arguments or as one "name,type" text, and puts the stream into
// the single output argument. Failures while making the stream, a lack of memory included, are all
// reported as E_INVALIDARG.
HRESULT CBasicOleTarCmdHndl::OnResourceStream(CVariantArray& in, CVariantArray& out) {
  if (out.GetSize() != 1) return E_INVALIDARG;
  // These strings are declared out here because name and type may point into them until the stream
  // has been created.
  std::string nameText, typeText;
  const char* name = nullptr;
  const char* type = nullptr;
  if (in.GetSize() == 2) {
    if (!ResourceArgument(in[0], nameText, name)) name = nullptr;
    if (!ResourceArgument(in[1], typeText, type)) type = nullptr;
  } else if (in.GetSize() == 1 && in[0] == VT_BSTR) {
    std::string text;
    in[0].GetString(text);
    // The first comma separates the parts: "101,HTML" gives id 101 and type "HTML", the form that
    // CreateStreamResourceDescription writes. Further commas stay in the type.
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return E_INVALIDARG;
    nameText = text.substr(0, comma);
    typeText = text.substr(comma + 1);
    name = ResourcePartOf(nameText);
    type = ResourcePartOf(typeText);
  } else {
    return E_INVALIDARG;
  }
  if (!name || !type) return E_INVALIDARG;
  IStream* stream = nullptr;
  if (FAILED(CreateStreamResource(type, name, &stream))) return E_INVALIDARG;
  out[0] = static_cast<IUnknown*>(stream);  // the reference passes to the receiver
  return S_OK;
}
