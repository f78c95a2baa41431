/*
 * Carries out the server's commands for the host and builds the item list through which the host
 * reaches them. Each command first checks for a server and a connected target, then works inside a
 * try block, so what is thrown there comes back as E_UNEXPECTED. SetOwnSrvUnk and SetOwnViewSrvUnk
 * must both have been called with an object before a command can succeed: the commands work on the
 * first and ask the second for the target state. The item list creates its handler objects once,
 * in its constructor, and QueryStatus later depends on the container set there.
 */
#include "components/korvan/KorvanDlgHandler.h"

#include "components/korvan/res/resource.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/commands/DesktopWindow.h"
#include "interfaces/ZEBKorvan.h"
#include "platform/ui/Dialog.h"

namespace {

constexpr tagGUIInitOrderEntry kKorvanPhase0 = tagGUIInitOrderEntry(0);
constexpr const char* kAutoCloseParam = "AutoCloseExecCmdDialog";

// One hook serves every handler, and it is read each time a window is made, so a change affects
// the next opening and not a window already running.
KorvanMainWindowHook g_mainWindow = nullptr;

}  // namespace

KorvanMainWindowHook SetKorvanMainWindowHook(KorvanMainWindowHook hook) {
  KorvanMainWindowHook before = g_mainWindow;
  g_mainWindow = hook;
  return before;
}

const tagOleCommandTargetHandlerEntry CKorvanDlgHandler::kMap[] = {
    {kKorvanCmdOpenMainWindow, &CKorvanDlgHandler::OnOpenMainWindow, IDS_CMD_OPEN_MAIN, 6, -1, nullptr, nullptr, 0,
     nullptr, nullptr, nullptr, 0, kKorvanPhase0},
    {kKorvanCmdProgramAll, &CKorvanDlgHandler::OnProgramAll, -1, -1, -1, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
     0, kKorvanPhase0},
    {kKorvanCmdStartAfterDownload, &CKorvanDlgHandler::OnStartAfterDownload, -1, -1, -1, nullptr, nullptr, 0, nullptr,
     nullptr, nullptr, 0, kKorvanPhase0},
    OLECMDTAR_END_ENTRY};

CKorvanDlgHandler::CKorvanDlgHandler() { InitObjMap(FALSE); }

CKorvanDlgHandler::~CKorvanDlgHandler() {
  delete m_pMainWindow;
  m_pMainWindow = nullptr;
}

const GUID* CKorvanDlgHandler::GetOleCmdTarGroupId() { return &CLSID_CoKorvan; }

void CKorvanDlgHandler::SetOwnSrvUnk(IUnknown* server) {
  // Kept as a plain pointer without a reference of its own, so the server must stay alive while
  // commands can still arrive.
  m_pServer = server;
  CBasicOleTarCmdHndl::SetOwnSrvUnk(server);
}

void CKorvanDlgHandler::SetOwnViewSrvUnk(IUnknown* server) {
  m_pViewServer = server;
  CBasicOleTarCmdHndl::SetOwnViewSrvUnk(server);
}

BOOL CKorvanDlgHandler::EnableMenuItem() {
  if (!m_pViewServer) return FALSE;
  platform::ComPtr<IZEBTargetState> state;
  const HRESULT hr = m_pViewServer->QueryInterface(IID_PPV_ARGS(&state));
  // E_NOINTERFACE only means that the view server has no target state, which disables the
  // commands; any other failure is thrown.
  if (FAILED(hr) && hr != E_NOINTERFACE) throw platform::ComException(hr, "The target state cannot be reached");
  if (FAILED(hr) || !state) return FALSE;
  BOOL connected = FALSE;
  state->IsTargetConnected(&connected);
  return connected;
}

CDialog* CKorvanDlgHandler::CreateMainWindow(IUnknown* server, CWnd* parent) {
  return g_mainWindow ? g_mainWindow(server, parent) : nullptr;
}

HRESULT CKorvanDlgHandler::OnOpenMainWindow(CVariantArray& in, CVariantArray&) {
  if (in.GetSize() > 0 || !m_pServer || !EnableMenuItem()) return E_FAIL;
  // DoModal dispatches messages, so this command can arrive again while the window is up. The
  // member is set before DoModal and cleared after it, and the nested call ends here with success.
  if (m_pMainWindow) return S_OK;
  try {
    const HWND parent = ZEBParentHandle(m_pServer);
    m_pMainWindow = CreateMainWindow(m_pServer, parent ? CWnd::FromHandle(parent) : nullptr);
    if (!m_pMainWindow) return S_OK;
    m_pMainWindow->DoModal();
  } catch (...) {
    // Clearing the member here as well lets a later command open a new window after a failure.
    delete m_pMainWindow;
    m_pMainWindow = nullptr;
    return E_UNEXPECTED;
  }
  delete m_pMainWindow;
  m_pMainWindow = nullptr;
  return S_OK;
}

HRESULT CKorvanDlgHandler::OnProgramAll(CVariantArray&, CVariantArray&) {
  if (!m_pServer || !EnableMenuItem()) return E_FAIL;
  try {
    CKorvanUiWrapper ui;
    if (!CreateUserInterface(ui)) return S_OK;
    CKorvanWrapper server;
    server.Create(m_pServer, FALSE);
    LONG close = 0;
    // The setting is optional: if it is missing or reading it throws a CZEBException, close is 0
    // and programming still goes ahead.
    try {
      if (!server.GetConfigParam(kAutoCloseParam, close)) close = 0;
    } catch (const CZEBException&) {
      close = 0;
    }
    ui.SetParentWindow(ZEBParentHandle(m_pServer));
    ui.SetStartImmediately(TRUE);
    ui.SetCloseWhenDone(close);
    ui.SetShowErrors(TRUE);
    ui.SetShowTime(FALSE);
    ui.SetServerObject(server.GetServer());
    ui.ExecProgramSections(-1);
    ui.Detach();
    server.Destroy();
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CKorvanDlgHandler::OnStartAfterDownload(CVariantArray&, CVariantArray&) {
  if (!m_pServer || !EnableMenuItem()) return E_FAIL;
  try {
    CKorvanWrapper server;
    server.Create(m_pServer, FALSE);
    server.StartAfterDownload();
    server.Destroy();
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CKorvanDlgHandlerObject::CreateInstance(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  platform::ComPtr<CKorvanDlgHandlerObject> object;
  const HRESULT hr = platform::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  // The caller gets its own reference from QueryInterface; the local pointer gives up its
  // reference on return, so an object without the requested interface does not linger.
  return object->QueryInterface(iid, out);
}

// ---------------------------------------------------------------- the GUI item list

const KorvanMenuItemCreator CKorvanGuiItemList::kMenuItemClasses[] = {&CKorvanDlgHandlerObject::CreateInstance,
                                                                      nullptr};

CKorvanGuiItemList::CKorvanGuiItemList() : CBasicOleTarCmdClass(CLSID_CoKorvan) {
  platform::ComPtr<CKorvanGuiItemListCOMContainer> container;
  if (FAILED(platform::CreateInstance(&container)) || !container) return;
  container->InitWithClsid(CLSID_CoKorvan);
  if (!SetContainer(container->GetUnknown())) return;
  for (const KorvanMenuItemCreator* creator = kMenuItemClasses; *creator; ++creator) {
    platform::ComPtr<IZEBMenuItem> item;
    // An item that cannot be created is left out and the rest of the table is still tried, up to
    // the closing null.
    if (FAILED((*creator)(IID_IZEBMenuItem, reinterpret_cast<void**>(&item))) || !item) continue;
    AddMenuItem(item.Get());
  }
}

HRESULT CKorvanGuiItemList::QueryStatus(const GUID* group, ULONG count, OLECMD commands[], OLECMDTEXT* text) {
  if (!commands) return E_POINTER;
  if (!m_container) return E_NOINTERFACE;
  BOOL unsupported = FALSE;
  for (ULONG i = 0; i < count; ++i) {
    // Only commands without the supported flag are asked, one at a time, so a flag already set on
    // entry counts as an answer. If the second of three commands stays unknown, the first and
    // third keep their flags and the call returns OLECMDERR_E_UNKNOWNGROUP.
    if (!(commands[i].cmdf & OLECMDF_SUPPORTED)) CBasicOleTarCmdClass::QueryStatus(group, 1, &commands[i], text);
    if (!(commands[i].cmdf & OLECMDF_SUPPORTED)) unsupported = TRUE;
  }
  return unsupported ? OLECMDERR_E_UNKNOWNGROUP : S_OK;
}
