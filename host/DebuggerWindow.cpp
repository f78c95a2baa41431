#include "host/DebuggerWindow.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "framework/commands/ZEBGUICatNames.h"
#include "host/HostRun.h"
#include "host/TargetManagerSession.h"
#include "interfaces/ZEBComponent.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBKorvan.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Afx.h"

namespace krvhost {

namespace {

// The frame's command ids of the inserted items: one each, from here on.
constexpr UINT kFirstItemCommand = 0x8000;

// One command item a component registered with the frame.
struct GuiItem {
  ULONG localId = 0;
  ULONG commandId = 0;
  platform::ComPtr<IUnknown> owner;
  GUID group{};
  bool grouped = false;
  // Its menu entry: the menu of its category, the menu text (the first of the item's texts), a
  // separator after it; category -1 while it has none.
  LONG category = -1;
  std::string text;
  bool separatorAfter = false;
  UINT frameCommand = 0;
};

// The host's GUI frame object: the components' command items, and the target state that their
// commands ask. `changed` runs when the menus changed (the window builds its menu bar anew).
class CHostGuiFrame : public platform::ObjectRoot, public IGUIFrame, public IZEBTargetState {
 public:
  BEGIN_COM_MAP(CHostGuiFrame)
  COM_INTERFACE_ENTRY(IGUIFrame)
  COM_INTERFACE_ENTRY(IZEBTargetState)
  END_COM_MAP()

  std::vector<GuiItem> items;
  bool connected = false;
  std::function<void()> changed;

  GuiItem* ByFrameCommand(UINT command) {
    for (GuiItem& item : items)
      if (item.frameCommand == command) return &item;
    return nullptr;
  }

  // Whether the item's owner has its command enabled now, as its QueryStatus answers.
  static bool Enabled(const GuiItem& item) {
    platform::ComPtr<IOleCommandTarget> target;
    if (!item.owner || FAILED(item.owner->QueryInterface(IID_PPV_ARGS(&target)))) return false;
    OLECMD command{item.commandId, 0};
    const HRESULT hr = target->QueryStatus(item.grouped ? &item.group : nullptr, 1, &command, nullptr);
    return SUCCEEDED(hr) && (command.cmdf & OLECMDF_ENABLED) != 0;
  }

  // Runs the item's command on its owner, without arguments.
  static HRESULT Run(const GuiItem& item) {
    platform::ComPtr<IOleCommandTarget> target;
    if (!item.owner || FAILED(item.owner->QueryInterface(IID_PPV_ARGS(&target)))) return E_NOINTERFACE;
    return target->Exec(item.grouped ? &item.group : nullptr, item.commandId, 0, nullptr, nullptr);
  }

  void Forget() {
    items.clear();
    changed = nullptr;
  }

  // ---- IGUIFrame ----
  HRESULT RegisterCommandItem(ULONG localId, ULONG commandId, IUnknown* owner, const GUID* group, IUnknown*) override {
    if (localId == 0 || owner == nullptr) return E_INVALIDARG;
    GuiItem item;
    item.localId = localId;
    item.commandId = commandId;
    item.owner = owner;
    if (group) item.group = *group, item.grouped = true;
    item.frameCommand = m_nextCommand++;
    items.push_back(item);
    return S_OK;
  }
  HRESULT InsertMenuAndToolbarItem(ULONG localId, LONG category, LONG stringId, HMODULE module) override {
    return InsertMenuItem(localId, category, stringId, module);
  }
  HRESULT InsertMenuItem(ULONG localId, LONG category, LONG stringId, HMODULE module) override {
    // Local id 0: a separator after the last item of the category.
    if (localId == 0) {
      for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->category == category) {
          it->separatorAfter = true;
          break;
        }
      Changed();
      return S_OK;
    }
    GuiItem* item = ByLocalId(localId);
    if (item == nullptr || category < 0 || category >= CZEBGUICatNames::kCount) return E_INVALIDARG;
    std::string texts;
    if (!platform::LoadStringText(module, static_cast<UINT>(stringId), texts)) return E_FAIL;
    item->text = texts.substr(0, texts.find('\n'));
    item->category = category;
    Changed();
    return S_OK;
  }
  HRESULT InsertToolbarItem(ULONG, LONG, LONG, HMODULE) override { return S_OK; }  // the frame has no toolbar
  HRESULT RemoveCommandItem(ULONG localId) override {
    const auto gone =
        std::remove_if(items.begin(), items.end(), [&](const GuiItem& i) { return i.localId == localId; });
    if (gone == items.end()) return E_INVALIDARG;
    items.erase(gone, items.end());
    Changed();
    return S_OK;
  }
  HRESULT InsertControlItem(ULONG, ULONG, LONG, BSTR) override { return E_NOTIMPL; }
  HRESULT AddViewServer(ULONG, IUnknown** viewServer, IStorage** storage) override {
    if (viewServer) *viewServer = nullptr;
    if (storage) *storage = nullptr;
    return E_NOTIMPL;
  }
  HRESULT PopupViewServer(ULONG, IUnknown*) override { return E_NOTIMPL; }
  HRESULT UnloadViewServer(ULONG, IUnknown*) override { return E_NOTIMPL; }
  HRESULT SetItemTextPart2(ULONG, BSTR) override { return E_NOTIMPL; }
  HRESULT SetItemTextPart1(ULONG, BSTR) override { return E_NOTIMPL; }
  HRESULT GetViewServerWithFocus(ULONG, IUnknown** viewServer) override {
    if (viewServer) *viewServer = nullptr;
    return E_FAIL;
  }
  HRESULT SetMRUFileCommand(ULONG, IUnknown*, const GUID*) override { return E_NOTIMPL; }
  HRESULT SetMRUSourceFile(BSTR, LONG) override { return E_NOTIMPL; }

  // ---- IZEBTargetState ----
  HRESULT IsTargetConnected(BOOL* state) override {
    if (!state) return E_POINTER;
    *state = connected ? TRUE : FALSE;
    return S_OK;
  }

 private:
  GuiItem* ByLocalId(ULONG localId) {
    for (GuiItem& item : items)
      if (item.localId == localId) return &item;
    return nullptr;
  }
  void Changed() {
    if (changed) changed();
  }

  UINT m_nextCommand = kFirstItemCommand;
};

// The frame window: its menu bar holds one menu per category of the items, in category order,
// each with its items in the order they came.
class CDebuggerFrame : public CFrameWnd {
 public:
  explicit CDebuggerFrame(CHostGuiFrame& gui) : m_gui(gui) {}
  ~CDebuggerFrame() override { DropMenu(); }

  void BuildMenuBar() {
    if (GetSafeHwnd() == nullptr) return;
    std::map<LONG, HMENU> popups;
    for (const GuiItem& item : m_gui.items) {
      if (item.category < 0 || item.text.empty()) continue;
      HMENU& popup = popups[item.category];
      if (popup == nullptr) popup = ::CreatePopupMenu();
      ::AppendMenu(popup, MF_STRING, item.frameCommand, item.text.c_str());
      if (item.separatorAfter) ::AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    }
    HMENU bar = ::CreateMenu();
    const CZEBGUICatNames names;
    for (const auto& [category, popup] : popups)
      ::AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), (std::string("&") + names[category]).c_str());
    ::SetMenu(m_hWnd, bar);
    DropMenu();
    m_menu = bar;
    ::DrawMenuBar(m_hWnd);
  }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (const GuiItem* item = m_gui.ByFrameCommand(LOWORD(wParam)); item != nullptr && lParam == 0) {
      const GuiItem chosen = *item;  // the command may change the items
      const HRESULT hr = CHostGuiFrame::Run(chosen);
      if (FAILED(hr))
        std::fprintf(stderr, "krvhost: show: debugger: %s failed (0x%08X)\n", chosen.text.c_str(),
                     static_cast<unsigned>(hr));
      return TRUE;
    }
    return CFrameWnd::OnCommand(wParam, lParam);
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const LRESULT result = CFrameWnd::WindowProc(message, wParam, lParam);
    // An opening menu shows each item as its owner answers for it now.
    if (message == WM_INITMENUPOPUP) {
      HMENU popup = reinterpret_cast<HMENU>(wParam);
      for (int i = 0, count = ::GetMenuItemCount(popup); i < count; ++i) {
        const UINT id = ::GetMenuItemID(popup, i);
        if (const GuiItem* item = m_gui.ByFrameCommand(id))
          ::EnableMenuItem(popup, id, MF_BYCOMMAND | (CHostGuiFrame::Enabled(*item) ? MF_ENABLED : MF_GRAYED));
      }
    }
    return result;
  }

 private:
  // The bar made last, when it is no longer the window's.
  void DropMenu() {
    if (m_menu != nullptr) ::DestroyMenu(m_menu);
    m_menu = nullptr;
  }

  CHostGuiFrame& m_gui;
  HMENU m_menu = nullptr;
};

}  // namespace

int OpenDebuggerWindow(WindowHost& host, const ShowRequest& request) {
  if (!TakesOnlyTheConfiguration(request)) return kExitUsage;
  platform::ComPtr<CHostGuiFrame> gui;
  if (FAILED(platform::CreateInstance(&gui)) || !gui) return kExitSetup;
  int code = kExitSetup;
  {
    platform::ComPtr<DIZEBKorvan> server;
    platform::ComPtr<IZEBComponent> component;
    if (FAILED(platform::CreateInstanceByProgId("KRV.Korvan.4.5", &server)) || !server ||
        FAILED(server->QueryInterface(IID_PPV_ARGS(&component)))) {
      std::fprintf(stderr, "krvhost: show: debugger: KRV.Korvan.4.5 could not be made (is korvan registered?)\n");
      return kExitSetup;
    }
    // The frame object is the server's host: its GUI frame and the target state its commands ask.
    if (FAILED(component->Init(platform::Variant(request.config), platform::Variant(),
                               static_cast<IGUIFrame*>(gui.Get())))) {
      std::fprintf(stderr, "krvhost: show: debugger: the server could not be initialised with %s\n",
                   request.config.c_str());
      return kExitSetup;
    }
    LONG connected = 0;
    if (FAILED(server->ConnectTarget(&connected)) || !connected) {
      std::fprintf(stderr, "krvhost: show: debugger: the target of %s could not be connected\n",
                   request.config.c_str());
      component->Cleanup();
      return kExitSetup;
    }
    gui->connected = true;

    const std::string name = std::filesystem::path(request.config).stem().string();
    CDebuggerFrame frame(*gui);
    if (!frame.Create(nullptr, ("Debugger - " + name).c_str(), WS_OVERLAPPEDWINDOW, RECT{0, 0, 480, 200})) {
      std::fprintf(stderr, "krvhost: show: debugger: the frame could not be made\n");
    } else {
      gui->changed = [&frame] { frame.BuildMenuBar(); };
      // The server's menus, then the target interface's: each puts its items into the frame.
      component->RestoreSettings();
      platform::ComPtr<IZEBKorvan> korvan;
      platform::ComPtr<IUnknown> targIntf;
      platform::ComPtr<ITargIntfComponent> family;
      if (SUCCEEDED(server->QueryInterface(IID_PPV_ARGS(&korvan))) && SUCCEEDED(korvan->GetTargIntf(&targIntf)) &&
          targIntf && SUCCEEDED(targIntf->QueryInterface(IID_PPV_ARGS(&family))))
        family->RestoreSettings(static_cast<IGUIFrame*>(gui.Get()), nullptr);
      family = nullptr;
      targIntf = nullptr;
      korvan = nullptr;
      frame.BuildMenuBar();
      code = host.Show(frame.m_hWnd);
      gui->changed = nullptr;
      if (frame.GetSafeHwnd() != nullptr) frame.DestroyWindow();
    }
    gui->connected = false;
    server->DisconnectTarget();
    component->Cleanup();
  }
  // The components are gone (their items left the frame object); what stays is forgotten.
  gui->Forget();
  return code;
}

}  // namespace krvhost
