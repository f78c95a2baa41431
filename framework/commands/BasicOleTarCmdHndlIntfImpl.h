// The COM face of a component's command handler: an object with IZEBMenuItem and
// IOleCommandTarget that holds the handler T (a CBasicOleTarCmdHndl) and forwards to it. No
// exception crosses the interfaces: one raised inside the handler gives E_UNEXPECTED, with the
// text in the thread's error info.
//
//   const platform::ClassEntry kClasses[] = {
//       {.clsid = CLSID_MyCmds, .progId = "KRV.MyCmds.4.5", ...,
//        .create = platform::CreatorOf<CBasicOleTarCmdHndlIntfImpl<CMyCmds>>}};
#pragma once

#include "framework/commands/BasicOleTarCmdHndl.h"
#include "platform/com/ErrorInfo.h"

namespace zebcmd {

// Runs body; any exception becomes E_UNEXPECTED (its text in the thread's error info).
template <class F>
HRESULT GuardedFace(const char* source, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    // Must run inside the catch block, since it works on the exception being handled. Its return
    // value is dropped, so callers see the same E_UNEXPECTED whatever was raised.
    platform::HResultFromCurrentException(source);
    return E_UNEXPECTED;
  }
}

}  // namespace zebcmd

// T is a member built together with this object, so it needs a default constructor. The interface
// methods go through Face, which adds the lock and the exception guard; Handler() bypasses both.
template <class T>
class CBasicOleTarCmdHndlIntfImpl : public platform::ObjectRoot, public IZEBMenuItem, public IOleCommandTarget {
 public:
  BEGIN_COM_MAP(CBasicOleTarCmdHndlIntfImpl)
    COM_INTERFACE_ENTRY(IZEBMenuItem)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
  END_COM_MAP()

  T& Handler() { return m_handler; }

  // ---- IZEBMenuItem ----
  HRESULT SetOwnSrvUnk(IUnknown* server) override {
    // The setter returns void; the comma expression gives the lambda an S_OK to return.
    return Face([&] { return m_handler.SetOwnSrvUnk(server), S_OK; });
  }
  HRESULT SetDelegateSrvUnk(IUnknown* server) override {
    return Face([&] { return m_handler.SetDelegateSrvUnk(server), S_OK; });
  }
  HRESULT SetOwnViewSrvUnk(IUnknown* server) override {
    return Face([&] { return m_handler.SetOwnViewSrvUnk(server), S_OK; });
  }
  HRESULT AddGUIItems(IUnknown* frame, IUnknown* storage) override {
    // FALSE becomes E_FAIL, while an exception becomes E_UNEXPECTED. The container's InitGuiFrame
    // stops at either, so the handlers after this one get no GUI items.
    return Face([&] { return m_handler.AddGUIItems(frame, storage) ? S_OK : E_FAIL; });
  }
  HRESULT RemoveGUIItems() override {
    return Face([&] { return m_handler.RemoveGUIItems() ? S_OK : E_FAIL; });
  }
  HRESULT StoreSettings() override {
    return Face([&] { return m_handler.StoreSettings(); });
  }
  HRESULT PostAddGUIItems(tagGUIInitOrderEntry order) override {
    // Works on the frame remembered by AddGUIItems, so it has to come after that call and before
    // RemoveGUIItems.
    return Face([&] { return m_handler.PostAddGUIItems(order) ? S_OK : E_FAIL; });
  }
  HRESULT PreRemoveGUIItems(tagGUIInitOrderEntry order) override {
    return Face([&] { return m_handler.PreRemoveGUIItems(order) ? S_OK : E_FAIL; });
  }
  HRESULT GroupContainsCmd(const GUID* group, ULONG commandId) override {
    return Face([&] { return m_handler.GroupContainsCmd(group, commandId) ? S_OK : E_INVALIDARG; });
  }
  HRESULT GetFirstCommand(GUID* group, ULONG* commandId) override {
    return Face([&]() -> HRESULT {
      if (!group || !commandId) return E_POINTER;
      const tagOleCommandTargetHandlerEntry* map = m_handler.GetOleCmdTarMap();
      const GUID* own = m_handler.GetOleCmdTarGroupId();
      // A map holding just the end entry has no first command. On failure neither output is
      // written, and the container then adds the handler without looking for a duplicate.
      if (!map || !map[0].pfnHandler || !own) return E_FAIL;
      *group = *own;
      *commandId = map[0].nCmdId;
      return S_OK;
    });
  }
  HRESULT CreateViewServerObjects(CFindStringArray* available) override {
    return Face([&]() -> HRESULT {
      if (!available) return E_POINTER;
      // The list is changed in place: a single-use view server taken here is gone for handlers
      // added later.
      m_handler.CreateViewServerObjects(*available);
      return S_OK;
    });
  }

  // ---- IOleCommandTarget ----
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override {
    return Face([&]() -> HRESULT {
      if (!commands || count == 0) return E_POINTER;
      HRESULT failure = E_FAIL;
      // The first command's id decides for the whole array. A failing delegate is not final: the
      // own handler is tried next, and the delegate's code is returned only if that handler knows
      // none of the commands.
      if (IUnknown* delegate = m_handler.DelegateCallUnk(group, commands[0].cmdID)) {
        platform::ComPtr<IOleCommandTarget> target;
        if (SUCCEEDED(delegate->QueryInterface(IID_PPV_ARGS(&target)))) {
          failure = target->QueryStatus(group, count, commands, text);
          if (SUCCEEDED(failure)) return failure;
        }
      }
      // The first command the handler knows ends the query; the container passes commands singly.
      for (ULONG i = 0; i < count; ++i) {
        int handled = 0;
        if (!m_handler.InternalQueryStatus(group, &commands[i], text, handled)) continue;
        // A known command whose update set no state still answers S_OK, but with the bit cleared,
        // so the container counts it as unsupported.
        if (handled)
          commands[i].cmdf |= OLECMDF_SUPPORTED;
        else
          commands[i].cmdf &= ~OLECMDF_SUPPORTED;
        return S_OK;
      }
      return failure;
    });
  }
  HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override {
    return Face([&]() -> HRESULT {
      if (IUnknown* delegate = m_handler.DelegateCallUnk(group, id)) {
        platform::ComPtr<IOleCommandTarget> target;
        if (SUCCEEDED(delegate->QueryInterface(IID_PPV_ARGS(&target)))) {
          const HRESULT hr = target->Exec(group, id, option, in, out);
          if (SUCCEEDED(hr)) return hr;
        }
      }
      // Reached without a delegate or after it failed; its failure code is not kept. FALSE means a
      // foreign group or that every matching entry declined.
      LONG result = E_FAIL;
      return m_handler.ExecParam(group, id, in, out, result) ? static_cast<HRESULT>(result) : E_FAIL;
    });
  }

 private:
  template <class F>
  HRESULT Face(F&& body) {
    // Taken outside the guard, so the lock is held through the whole body, including calls to a
    // delegate.
    auto lock = LockObject();
    return zebcmd::GuardedFace("command handler", std::forward<F>(body));
  }

  T m_handler;
};
