// The host's GUI frame object (IGUIFrame) as krvhost's frames give it to the components they host
// with their workspace storage: each component registers its command items with it and puts them
// into the menu of their category; the frame runs an item's command on the item's owner
// (IOleCommandTarget) and asks the owner whether it is enabled. It is also the target state
// (IZEBTargetState) the components' commands ask. The components hold it without a reference:
// it outlives them, and `Forget` drops what is left of their items once they are gone.
//
//   platform::ComPtr<CHostGuiFrame> gui;
//   platform::CreateInstance(&gui);
//   family->RestoreSettings(static_cast<IGUIFrame*>(gui.Get()), storage);
//   if (const GuiItem* item = gui->ByCommand(group, id)) CHostGuiFrame::Run(*item);
//
// User-interface thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "framework/commands/ZEBGUICatNames.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Afx.h"

namespace krvhost {

// The frame's command ids of the inserted items: one each, from here on.
inline constexpr UINT kFirstItemCommand = 0x8000;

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
  // The item of the command in the group; null when no component registered it.
  GuiItem* ByCommand(const GUID& group, ULONG commandId) {
    for (GuiItem& item : items)
      if (item.grouped && item.group == group && item.commandId == commandId) return &item;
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

}  // namespace krvhost
