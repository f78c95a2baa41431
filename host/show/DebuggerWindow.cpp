/*
 * Connects a flash programming server to the target of one configuration and shows a frame whose
 * menus are made of the command items that the server and its target interface register. The GUI
 * frame object is the shared state: components add items to it, its changed callback makes the
 * window rebuild the menu bar, and a chosen menu entry is looked up there and run on its owner.
 * Teardown order matters, because the components may still touch the GUI frame object during their
 * cleanup, after the window has gone.
 */
#include "host/show/DebuggerWindow.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "framework/commands/ZEBGUICatNames.h"
#include "host/HostRun.h"
#include "host/show/HostGuiFrame.h"
#include "host/show/TargetManagerSession.h"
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

// The frame window: its menu bar holds one menu per category of the items, in category order,
// each with its items in the order they came.
class CDebuggerFrame : public CFrameWnd {
 public:
  explicit CDebuggerFrame(CHostGuiFrame& gui) : m_gui(gui) {}
  ~CDebuggerFrame() override { DropMenu(); }

  // Builds the whole bar anew from the items each time. Because the map is sorted by category,
  // items of categories 3, 1 and 3 give the menu of 1 first, then that of 3 with two entries.
  void BuildMenuBar() {
    // The changed callback stays set until Show has returned, so it can come when the window is
    // already closed.
    if (GetSafeHwnd() == nullptr) return;
    std::map<LONG, HMENU> popups;
    for (const GuiItem& item : m_gui.items) {
      // An item that was registered but not yet put into a menu has category -1 and is left out.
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
    // The old bar is destroyed only after the window has taken the new one. SetMenu does not free
    // the bar it replaces, and DestroyMenu takes the popups along with it.
    DropMenu();
    m_menu = bar;
    ::DrawMenuBar(m_hWnd);
  }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    // lParam is 0 for a menu choice; a control's notification carries its window handle there and
    // goes to the base class.
    if (const GuiItem* item = m_gui.ByFrameCommand(LOWORD(wParam)); item != nullptr && lParam == 0) {
      const GuiItem chosen = *item;  // the command may change the items
      const HRESULT hr = CHostGuiFrame::Run(chosen);
      if (FAILED(hr))
        std::fprintf(stderr, "krvhost: show: debugger: %s failed (0x%08X)\n", chosen.text.c_str(),
                     static_cast<unsigned>(hr));
      // A failed command also counts as handled, so the base class does not see it again.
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
        // Separators and submenus have no id of an item (those start at 0x8000), so the lookup
        // skips them.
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

  // Not owned: the GUI frame object has to outlive this window.
  CHostGuiFrame& m_gui;
  HMENU m_menu = nullptr;
};

}  // namespace

int OpenDebuggerWindow(WindowHost& host, const ShowRequest& request) {
  if (!TakesOnlyTheConfiguration(request)) return kExitUsage;
  // Made outside the block below, so it is still there when the server and component references
  // are released at the block's end.
  platform::ComPtr<CHostGuiFrame> gui;
  if (FAILED(platform::CreateInstance(&gui)) || !gui) return kExitSetup;
  // Stays the answer when the frame cannot be made; the cleanup at the end of the block runs all
  // the same.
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
    // The call can succeed and still report no connection, so both are tested. Init has already
    // run here, hence the Cleanup before returning.
    if (FAILED(server->ConnectTarget(&connected)) || !connected) {
      std::fprintf(stderr, "krvhost: show: debugger: the target of %s could not be connected\n",
                   request.config.c_str());
      component->Cleanup();
      return kExitSetup;
    }
    // Set before the settings are restored, so a command that asks for the target state from then
    // on is told it is connected.
    gui->connected = true;

    const std::string name = std::filesystem::path(request.config).stem().string();
    CDebuggerFrame frame(*gui);
    if (!frame.Create(nullptr, ("Debugger - " + name).c_str(), WS_OVERLAPPEDWINDOW, DefaultPlaceRect(480, 200))) {
      std::fprintf(stderr, "krvhost: show: debugger: the frame could not be made\n");
    } else {
      // Captures the local frame by reference, so it must be cleared before the frame goes out of
      // scope.
      gui->changed = [&frame] { frame.BuildMenuBar(); };
      // The server's menus, then the target interface's: each puts its items into the frame.
      component->RestoreSettings();
      // The target interface's menus are optional: if any of these steps fails, the window opens
      // with the server's items alone.
      platform::ComPtr<IZEBKorvan> korvan;
      platform::ComPtr<IUnknown> targIntf;
      platform::ComPtr<ITargIntfComponent> family;
      if (SUCCEEDED(server->QueryInterface(IID_PPV_ARGS(&korvan))) && SUCCEEDED(korvan->GetTargIntf(&targIntf)) &&
          targIntf && SUCCEEDED(targIntf->QueryInterface(IID_PPV_ARGS(&family))))
        family->RestoreSettings(static_cast<IGUIFrame*>(gui.Get()), nullptr);
      // Dropped before the window is shown, so this function holds no reference to the target
      // interface when the target is disconnected.
      family = nullptr;
      targIntf = nullptr;
      korvan = nullptr;
      // Gives the window a bar even when no component has inserted an item.
      frame.BuildMenuBar();
      code = host.Show(frame.m_hWnd);
      // Removing an item during the components' cleanup calls this callback, which must no longer
      // reach the frame.
      gui->changed = nullptr;
      if (frame.GetSafeHwnd() != nullptr) frame.DestroyWindow();
    }
    // Undoes the setup in reverse: the state first, then the connection, then the component.
    gui->connected = false;
    server->DisconnectTarget();
    component->Cleanup();
  }
  // The components are gone (their items left the frame object); what stays is forgotten.
  gui->Forget();
  return code;
}

}  // namespace krvhost
