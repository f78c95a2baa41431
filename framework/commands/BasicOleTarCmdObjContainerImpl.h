// The menu-items container of a component: its command handlers (IZEBMenuItem), its GUI control
// handlers (IZEBGUICtrlItem) and the list of its view servers, shown to the host as one command
// target. It is a template so that each component instantiates it and its objects count in the
// component's own module. DefaultCtrl is the handler of control entries without a creator.
//
//   class CMyGuiItems : public CBasicOleTarCmdClass {
//    public:
//     CMyGuiItems() : CBasicOleTarCmdClass(CMDGROUP_My) {
//       platform::ComPtr<CZebBasicOleTarCmdObjContainerImpl<>> container;
//       if (SUCCEEDED(platform::CreateInstance(&container))) SetContainer(container.Get());
//     }
//   };
#pragma once

#include <vector>

#include "framework/commands/BasicGUICtrlHndl.h"
#include "framework/commands/FindStringArray.h"

namespace zebcmd {
// The view servers a component offers (see InitWithClsid); defined in ZebViewSrvInfoObj.cpp.
BOOL ReadComponentViewServers(const GUID& clsid, CFindStringArray& list, LONG& highestCategory);
}  // namespace zebcmd

template <class DefaultCtrl = CDefaultGUICtrlHndl>
class CZebBasicOleTarCmdObjContainerImpl : public platform::ObjectRoot,
                                           public IZEBMenuItemsContainer,
                                           public IOleCommandTarget {
 public:
  BEGIN_COM_MAP(CZebBasicOleTarCmdObjContainerImpl)
    COM_INTERFACE_ENTRY(IZEBMenuItemsContainer)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
  END_COM_MAP()

  // The view servers registered for the component (number 0: single use).
  CFindStringArray& ViewServers() { return m_viewServers; }
  // The highest view category of the view servers read by InitWithClsid.
  LONG HighestViewCategory() const { return m_highestViewCategory; }

  // Empties both item lists and the view servers, then reads the view servers the component
  // offers: below HKLM's view-server key, the component's CLSID key has one sub key per view
  // server (its CLSID, the default value its name); a view server whose own key has "ViewCat"
  // and "MultiInst" is listed with its "MultipleUse" number, one without "ViewCat" only when
  // "NetViewServer" is 1 (number 1). FALSE when the component's key is missing.
  BOOL InitWithClsid(const GUID& clsid) {
    auto lock = LockObject();
    m_items.clear();
    m_ctrls.clear();
    m_viewServers = CFindStringArray();
    return zebcmd::ReadComponentViewServers(clsid, m_viewServers, m_highestViewCategory);
  }

  // To every handler; the own server also to every GUI control item.
  HRESULT SetOwnSrvUnk(IUnknown* server) override {
    auto lock = LockObject();
    for (auto& item : m_items) item->SetOwnSrvUnk(server);
    for (auto& ctrl : m_ctrls) ctrl->put_ItemOwner(server);
    return S_OK;
  }
  HRESULT SetDelegateSrvUnk(IUnknown* server) override {
    auto lock = LockObject();
    for (auto& item : m_items) item->SetDelegateSrvUnk(server);
    return S_OK;
  }
  HRESULT SetOwnViewSrvUnk(IUnknown* server) override {
    auto lock = LockObject();
    for (auto& item : m_items) item->SetOwnViewSrvUnk(server);
    return S_OK;
  }

  // One handler per entry, made by the entry's creator or as DefaultCtrl; it is kept when its
  // InitCtrlEntry gives a non-zero answer (a handler that accepts its entry answers E_FAIL).
  HRESULT AddGUICtrlItems(const tagOleGuiCtrlEntry* table) override {
    if (!table) return E_POINTER;
    auto lock = LockObject();
    for (const tagOleGuiCtrlEntry* entry = table; entry->nToolbarCat != -1; ++entry) {
      platform::ComPtr<IZEBGUICtrlItem> ctrl;
      const HRESULT hr = entry->pfnCreate
                             ? entry->pfnCreate(IID_IZEBGUICtrlItem, reinterpret_cast<void**>(&ctrl))
                             : CBasicGUICtrlHndlIntfImpl<DefaultCtrl>::CreateInstance(
                                   IID_IZEBGUICtrlItem, reinterpret_cast<void**>(&ctrl));
      if (FAILED(hr) || !ctrl) continue;
      if (ctrl->InitCtrlEntry(entry) != S_OK) m_ctrls.push_back(ctrl);
    }
    return S_OK;
  }

  // Adds a command handler unless one already in the container takes its first command (then
  // S_OK without adding); the added handler makes its view-server item objects.
  HRESULT AddMenuItem(IUnknown* object) override {
    platform::ComPtr<IZEBMenuItem> item;
    GUID group{};
    ULONG first = 0;
    const HRESULT hr = FirstCommandOf(object, item, group, first);
    if (hr == E_INVALIDARG) return hr;
    auto lock = LockObject();
    if (hr == S_OK && LastTaking(group, first) != m_items.size()) return S_OK;
    m_items.push_back(item);
    item->CreateViewServerObjects(&m_viewServers);
    return S_OK;
  }
  // Removes the most recently added handler that takes the given handler's first command;
  // S_FALSE when there is none.
  HRESULT RemoveMenuItem(IUnknown* object) override {
    platform::ComPtr<IZEBMenuItem> item;
    GUID group{};
    ULONG first = 0;
    const HRESULT hr = FirstCommandOf(object, item, group, first);
    if (hr != S_OK) return hr;
    auto lock = LockObject();
    const size_t index = LastTaking(group, first);
    if (index == m_items.size()) return S_FALSE;
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    return S_OK;
  }

  // Every handler's GUI items in order (the first failure ends the walk with its result), then
  // every GUI control item.
  HRESULT InitGuiFrame(IUnknown* frame, IStorage* storage) override {
    auto lock = LockObject();
    for (auto& item : m_items) {
      const HRESULT hr = item->AddGUIItems(frame, storage);
      if (FAILED(hr)) return hr;
    }
    for (auto& ctrl : m_ctrls) ctrl->AddGUIOLECtrlItemEntry(frame);
    return S_OK;
  }
  HRESULT CleanupGuiFrame() override {
    auto lock = LockObject();
    for (auto& item : m_items) item->RemoveGUIItems();
    for (auto& ctrl : m_ctrls) ctrl->RemoveGUIOLECtrlItemEntry();
    return S_OK;
  }
  HRESULT StoreSettings() override {
    auto lock = LockObject();
    for (auto& item : m_items) item->StoreSettings();
    return S_OK;
  }

  // Global GUI commands go to every control item; other groups to the handlers in order.
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override {
    auto lock = LockObject();
    if (group && *group == CMDGROUP_ZebGlobalGUI) {
      HRESULT result = OLECMDERR_E_UNKNOWNGROUP;
      for (auto& ctrl : m_ctrls) {
        if (platform::ComPtr<IOleCommandTarget> target = TargetOf(ctrl.Get())) {
          const HRESULT hr = target->QueryStatus(group, count, commands, text);
          if (SUCCEEDED(hr)) result = hr;
        }
      }
      return result;
    }
    if (!commands) return E_POINTER;
    // Each command not yet supported goes to the handlers in order until one answers.
    BOOL allSupported = TRUE;
    for (ULONG i = 0; i < count; ++i) {
      if (commands[i].cmdf & OLECMDF_SUPPORTED) continue;
      for (auto& item : m_items) {
        platform::ComPtr<IOleCommandTarget> target = TargetOf(item.Get());
        if (target && SUCCEEDED(target->QueryStatus(group, 1, &commands[i], text))) break;
      }
      if (!(commands[i].cmdf & OLECMDF_SUPPORTED)) allSupported = FALSE;
    }
    return allSupported ? S_OK : OLECMDERR_E_UNKNOWNGROUP;
  }
  HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override {
    auto lock = LockObject();
    if (group && *group == CMDGROUP_ZebGlobalGUI) {
      HRESULT result = OLECMDERR_E_UNKNOWNGROUP;
      for (auto& ctrl : m_ctrls) {
        if (platform::ComPtr<IOleCommandTarget> target = TargetOf(ctrl.Get())) {
          const HRESULT hr = target->Exec(group, id, option, in, out);
          if (hr != OLECMDERR_E_UNKNOWNGROUP) result = hr;
        }
      }
      return result;
    }
    // The handlers in order, then the control items: the first that takes the command answers.
    for (auto& item : m_items) {
      platform::ComPtr<IOleCommandTarget> target = TargetOf(item.Get());
      if (!target) continue;
      const HRESULT hr = target->Exec(group, id, option, in, out);
      if (SUCCEEDED(hr)) return hr;
    }
    for (auto& ctrl : m_ctrls) {
      platform::ComPtr<IOleCommandTarget> target = TargetOf(ctrl.Get());
      if (!target) continue;
      const HRESULT hr = target->Exec(group, id, option, in, out);
      if (SUCCEEDED(hr)) return hr;
    }
    return OLECMDERR_E_UNKNOWNGROUP;
  }

 private:
  // The handler face of object and its first command: E_INVALIDARG without the face, S_FALSE
  // when it names no first command.
  static HRESULT FirstCommandOf(IUnknown* object, platform::ComPtr<IZEBMenuItem>& item, GUID& group, ULONG& first) {
    if (!object || FAILED(object->QueryInterface(IID_PPV_ARGS(&item)))) return E_INVALIDARG;
    return SUCCEEDED(item->GetFirstCommand(&group, &first)) ? S_OK : S_FALSE;
  }
  // The index of the most recently added handler that takes the command; the count when none.
  size_t LastTaking(const GUID& group, ULONG id) {
    for (size_t i = m_items.size(); i-- > 0;)
      if (m_items[i]->GroupContainsCmd(&group, id) == S_OK) return i;
    return m_items.size();
  }
  static platform::ComPtr<IOleCommandTarget> TargetOf(IUnknown* object) {
    platform::ComPtr<IOleCommandTarget> target;
    if (FAILED(object->QueryInterface(IID_PPV_ARGS(&target)))) target = nullptr;
    return target;
  }

  LONG m_highestViewCategory = 0;
  std::vector<platform::ComPtr<IZEBMenuItem>> m_items;
  std::vector<platform::ComPtr<IZEBGUICtrlItem>> m_ctrls;
  CFindStringArray m_viewServers;
};
