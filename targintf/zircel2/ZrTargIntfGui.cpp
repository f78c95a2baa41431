/*
 * Puts the commands of the core and co-processor target interfaces on the debugger's menus and
 * carries them out. A list's constructor creates a container, fills it with the registered view
 * servers and then adds the handlers, in that order. When a command runs, its handler takes the
 * target interface object from Server(), queries it for the interface behind that command and
 * opens a dialog over the window found through the object's debug server. EnableMenuItemId queries
 * the same object again on each call, so the enabled state follows the target's current run state.
 */
#include "targintf/zircel2/ZrTargIntfGui.h"

#include "framework/commands/BasicOleTarCmdHndlIntfImpl.h"
#include "framework/commands/DesktopWindow.h"
#include "framework/commands/ViewSrvItemObj.h"
#include "interfaces/ZEBArmTrace.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargIntfArch.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "interfaces/ZEBZircel.h"
#include "targintf/zircel2/ChannelDlg.h"

namespace zebcmd {
// Declared here by hand, so the parameter types must match the definition exactly or the program
// fails to link.
BOOL ReadComponentViewServers(const GUID& clsid, CFindStringArray& list, LONG& highestCategory);
}  // namespace zebcmd

namespace {

// The debug server of a target interface object (the owner its generic object holds), null when
// it has none. The desktop window is looked for from there: the object's own ITargIntfBase
// shares its identifier with the host component interface the finder would take it for.
platform::ComPtr<IUnknown> ZrGuiDebugServer(IUnknown* object) {
  platform::ComPtr<ITargIntfBase> base;
  platform::ComPtr<IUnknown> server;
  if (object && SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&base))) && base) base->QueryDebugServer(&server);
  return server;
}

HWND ZrGuiParentWindow(IUnknown* object) {
  // Declared before the finder so that the reference outlives it. A null object gives a null
  // server, which is still passed on.
  platform::ComPtr<IUnknown> server = ZrGuiDebugServer(object);
  CZebDesktopWindow parent(server.Get(), ZEB_DESKTOP_ANY);
  return parent.GetHandle();
}

// The run state's low byte is 1 (halted).
BOOL ZrGuiIsHalted(IUnknown* object) {
  platform::ComPtr<ITargIntfBase> base;
  if (!object || FAILED(object->QueryInterface(IID_PPV_ARGS(&base))) || !base) return FALSE;
  LONG state = 0;
  // The upper bytes are masked off because they can differ between halts: 0x101 and 0x301 both
  // count as halted, 2 does not. A failed read counts as not halted, which leaves the commands
  // that depend on it disabled.
  return SUCCEEDED(base->GetRunState(&state)) && (state & 0xFF) == 1;
}

// IZrCoreTargIntf 3 answers 0.
BOOL ZrGuiIsCoreAvailable(IUnknown* object) {
  platform::ComPtr<IZrCoreTargIntf> core;
  // Compared with 0 rather than tested with SUCCEEDED, so another success code such as 1 counts as
  // not available.
  return object && SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&core))) && core && core->IsAvailable() == 0;
}

BOOL ZrGuiHasTargIntf(IUnknown* object) {
  platform::ComPtr<IZEBTargIntf> targIntf;
  return object && SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&targIntf))) && targIntf;
}

// Operation 3 of the interface I of the object, with the parent window found for it.
template <class I, class Call>
HRESULT ZrGuiCallDialog(IUnknown* object, CVariantArray& in, Call call) {
  // Arguments, a null object and a missing interface all give the same E_FAIL, before a parent
  // window is looked for. Past these checks the caller gets the dialog's own result unchanged.
  if (in.GetSize() > 0 || !object) return E_FAIL;
  platform::ComPtr<I> dialog;
  if (FAILED(object->QueryInterface(IID_PPV_ARGS(&dialog))) || !dialog) return E_FAIL;
  return call(dialog.Get(), ZrGuiParentWindow(object));
}

// A handler made through its COM face and handed its own unknown; appended to the container.
template <class T>
void ZrGuiAddHandler(CZrTargIntfGuiItemListCOMContainer& container) {
  platform::ComPtr<CBasicOleTarCmdHndlIntfImpl<T>> handler;
  // A handler that can't be created is skipped without a report; the list then lacks its commands.
  if (FAILED(platform::CreateInstance(&handler)) || !handler) return;
  IUnknown* unknown = static_cast<IZEBMenuItem*>(handler.Get());
  // The handler gets its unknown before it is added, because adding it already makes its view
  // items. The local reference ends with this function, so the handler lives on only through a
  // reference the container takes.
  handler->Handler().SetOwnComObjUnk(unknown);
  container.AddMenuItem(unknown);
}

}  // namespace

// ---------------------------------------------------------------- the container

BOOL CZrTargIntfGuiItemListCOMContainer::ReadOwnViewServers(const GUID& clsid) {
  // Held until the return, so the list is filled under the object's lock. The category is required
  // by the call but not used here.
  auto lock = LockObject();
  LONG category = 0;
  return zebcmd::ReadComponentViewServers(clsid, ViewServers(), category);
}

// ---------------------------------------------------------------- the core's handlers

const tagOleCommandTargetHandlerEntry CZrCoreTargIntfDlgHandler::kMap[] = {
    {kZrCmdDebugEvents, &CZrCoreTargIntfDlgHandler::OnDebugEvents, 215, 3, 3, nullptr, nullptr, 0, nullptr, nullptr,
     nullptr, 0, tagGUIInitOrderEntry(0)},
    {kZrCmdTraps, &CZrCoreTargIntfDlgHandler::OnTraps, 216, 3, 3, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
     tagGUIInitOrderEntry(0)},
    {kZrCmdSuspend, &CZrCoreTargIntfDlgHandler::OnSuspend, 217, 3, 3, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
     tagGUIInitOrderEntry(0)},
    {kZrCmdTargetSetup, &CZrCoreTargIntfDlgHandler::OnTargetSetup, 104, 7, 7, nullptr, nullptr, 0, nullptr, nullptr,
     nullptr, 0, tagGUIInitOrderEntry(0)},
    OLECMDTAR_END_ENTRY};

// The view command has no method of its own: its row names the inherited default handler together
// with the view server's name and item class. The end entry closes the table, so new rows go
// before it.
const tagOleCommandTargetHandlerEntry CZrCoreTargIntfViewHandler::kMap[] = {
    {kZrCmdViewServer, &CZrCoreTargIntfViewHandler::OnDefaultViewServerHandler, -1, 3, 3, "Zr2TargIntfView",
     RUNTIME_CLASS(CViewSrvItemObj), 0, nullptr, nullptr, nullptr, 0, tagGUIInitOrderEntry(0)},
    OLECMDTAR_END_ENTRY};

HRESULT CZrCoreTargIntfDlgHandler::OnDebugEvents(CVariantArray& in, CVariantArray&) {
  return ZrGuiCallDialog<IZEBHandleDebugEvents>(
      Server(), in, [](IZEBHandleDebugEvents* dialog, HWND parent) { return dialog->ShowDebugEventsDialog(parent); });
}

HRESULT CZrCoreTargIntfDlgHandler::OnTraps(CVariantArray& in, CVariantArray&) {
  return ZrGuiCallDialog<IZEBHandleTargetExceptions>(Server(), in, [](IZEBHandleTargetExceptions* dialog, HWND parent) {
    return dialog->ShowTargetExceptionsDialog(parent);
  });
}

HRESULT CZrCoreTargIntfDlgHandler::OnSuspend(CVariantArray& in, CVariantArray&) {
  return ZrGuiCallDialog<IZEBHandlePeripheralSuspend>(
      Server(), in, [](IZEBHandlePeripheralSuspend* dialog, HWND parent) { return dialog->ShowSuspendDialog(parent); });
}

HRESULT CZrCoreTargIntfDlgHandler::OnTargetSetup(CVariantArray& in, CVariantArray&) {
  return ZrGuiCallDialog<IZEBTargIntfSetupDlg>(Server(), in, [](IZEBTargIntfSetupDlg* dialog, HWND parent) {
    // Receives the dialog's change flag, which is dropped; the caller sees only the HRESULT.
    LONG changed = 0;
    return dialog->ShowSetupDlg(parent, 0, 0, &changed);
  });
}

BOOL CZrCoreTargIntfDlgHandler::EnableMenuItemId(DWORD id, int& found) {
  // Set before the checks, so an unknown id or an object without IZEBTargIntf is reported as found
  // but disabled.
  found = 1;
  IUnknown* server = Server();
  if (!ZrGuiHasTargIntf(server)) return FALSE;
  switch (id) {
    case kZrCmdDebugEvents:
    case kZrCmdTargetSetup:
      return TRUE;
    case kZrCmdTraps:
      return ZrGuiIsHalted(server);
    case kZrCmdSuspend:
      // Needs both answers: with availability 0, run state 0x101 enables the command and run state
      // 2 disables it.
      return ZrGuiIsCoreAvailable(server) && ZrGuiIsHalted(server);
    default:
      return FALSE;
  }
}

BOOL CZrCoreTargIntfViewHandler::EnableMenuItemId(DWORD id, int& found) {
  found = 1;
  IUnknown* server = Server();
  if (!ZrGuiHasTargIntf(server)) return FALSE;
  return id == kZrCmdViewServer && ZrGuiIsCoreAvailable(server);
}

// ---------------------------------------------------------------- the co-processor's handler

const tagOleCommandTargetHandlerEntry CZrPvxTargIntfDlgHandler::kMap[] = {
    {kZrCmdInvokeChannel, &CZrPvxTargIntfDlgHandler::InvokeChannel, 206, 3, 3, nullptr, nullptr, 0, nullptr, nullptr,
     nullptr, 0, tagGUIInitOrderEntry(0)},
    OLECMDTAR_END_ENTRY};

BOOL CZrPvxTargIntfDlgHandler::AddGUIItems(IUnknown* frame, IUnknown* storage) {
  // Cleared first so that a call with null storage doesn't keep the one from an earlier call.
  m_pStorage = nullptr;
  if (storage) storage->QueryInterface(IID_PPV_ARGS(&m_pStorage));
  return CZrTargIntfCmdHndl::AddGUIItems(frame, storage);
}

BOOL CZrPvxTargIntfDlgHandler::RemoveGUIItems() {
  // Releases the storage reference taken in AddGUIItems; a channel dialog opened after this gets
  // null storage.
  m_pStorage = nullptr;
  return CZrTargIntfCmdHndl::RemoveGUIItems();
}

HRESULT CZrPvxTargIntfDlgHandler::InvokeChannel(CVariantArray& in, CVariantArray&) {
  IUnknown* server = Server();
  if (in.GetSize() > 0 || !server) return E_FAIL;
  // Queried before the dialog opens, so the user isn't asked for a channel the object could not
  // start.
  platform::ComPtr<IZEBZrPVXTargIntf> pvx;
  if (FAILED(server->QueryInterface(IID_PPV_ARGS(&pvx))) || !pvx) return E_FAIL;
  CChannelDlg dialog(CWnd::FromHandle(ZrGuiParentWindow(server)));
  dialog.m_pStorage = m_pStorage;
  dialog.SetSymbolSite(ZrGuiDebugServer(server).Get());
  // Cancelling also returns E_FAIL, so a caller can't tell it from a missing interface. The
  // channel is read after the window has closed, from the dialog object, which is still in scope.
  if (dialog.DoModal() != IDOK) return E_FAIL;
  return pvx->CoreCall(dialog.m_dwChannel);
}

// ---------------------------------------------------------------- the lists

CZrCoreTargIntfGuiItemList::CZrCoreTargIntfGuiItemList(const GUID& clsid) : CBasicOleTarCmdClass(clsid) {
  // A constructor can't return the failure: the list stays without handlers, and Container() is
  // null if the creation itself failed.
  if (FAILED(platform::CreateInstance(&m_pContainer)) || !m_pContainer ||
      !SetContainer(static_cast<IZEBMenuItemsContainer*>(m_pContainer.Get())))
    return;
  // The view servers first: each handler makes its view items from them as it is added.
  m_pContainer->ReadOwnViewServers(clsid);
  ZrGuiAddHandler<CZrCoreTargIntfDlgHandler>(*m_pContainer);
  ZrGuiAddHandler<CZrCoreTargIntfViewHandler>(*m_pContainer);
}

CZrPvxTargIntfGuiItemList::CZrPvxTargIntfGuiItemList(const GUID& clsid) : CBasicOleTarCmdClass(clsid) {
  if (FAILED(platform::CreateInstance(&m_pContainer)) || !m_pContainer ||
      !SetContainer(static_cast<IZEBMenuItemsContainer*>(m_pContainer.Get())))
    return;
  // Read before the handler is added, as in the core's list. The result is ignored, so a class
  // without registered view servers still gets its command.
  m_pContainer->ReadViewServers(clsid);
  ZrGuiAddHandler<CZrPvxTargIntfDlgHandler>(*m_pContainer);
}
