// Recording stand-ins for the debugger host's GUI side, shared by the tests of every component:
// a GUI frame that records each call in order and answers what the test sets (the debugger frame
// answers IZEBDebuggerFrame too), the views such a frame creates, a target state with a switch,
// and a debug server that offers both (it answers IZEBDebugServer, so handlers take it as their
// debug server).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/Com.h"

namespace hostfakes {

// One call on the GUI frame: the operation's name and its arguments.
struct GuiCall {
  explicit GuiCall(std::string name, ULONG local = 0, ULONG command = 0, LONG cat = 0, LONG string = 0)
      : op(std::move(name)), localId(local), commandId(command), category(cat), stringId(string) {}
  std::string op;
  ULONG localId = 0;
  ULONG commandId = 0;
  LONG category = 0;
  LONG stringId = 0;
  std::string text;  // texts, CLSIDs and paths
  IUnknown* owner = nullptr;
  GUID group{};
  bool groupGiven = false;
  bool operator==(const GuiCall&) const = default;
};

// A view the frame creates: a command target that records the commands run on it, each as the
// command id and its input values as texts (an interface as "<object>").
class CFakeViewServer : public platform::ObjectRoot, public IOleCommandTarget {
 public:
  BEGIN_COM_MAP(CFakeViewServer)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
  END_COM_MAP()

  struct Command {
    GUID group{};
    bool groupGiven = false;
    DWORD id = 0;
    std::vector<std::string> in;
  };
  std::vector<Command> commands;
  HRESULT execResult = S_OK;

  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
  HRESULT Exec(const GUID* group, DWORD id, DWORD, VARIANT* in, VARIANT*) override {
    Command c;
    if (group) c.group = *group, c.groupGiven = true;
    c.id = id;
    if (in && in->vt == (VT_ARRAY | VT_VARIANT)) {
      LONG low = 0, high = -1;
      SafeArrayGetLBound(in->parray, 1, &low);
      SafeArrayGetUBound(in->parray, 1, &high);
      for (LONG i = low; i <= high; ++i) {
        platform::Variant value;
        SafeArrayGetElement(in->parray, &i, static_cast<VARIANT*>(&value));
        c.in.push_back(value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH ? "<object>" : value.ToUtf8());
      }
    }
    commands.push_back(c);
    return execResult;
  }
};

class CRecordingGuiFrame : public platform::ObjectRoot, public IZEBDebuggerFrame {
 public:
  BEGIN_COM_MAP(CRecordingGuiFrame)
    COM_INTERFACE_ENTRY(IGUIFrame)
  END_COM_MAP()

  std::vector<GuiCall> calls;
  HRESULT registerResult = S_OK;  // RegisterCommandItem
  HRESULT insertResult = S_OK;    // the Insert* operations
  HRESULT removeResult = S_OK;    // RemoveCommandItem

  // Views: every view the frame made (the frame owns them); what the view operations answer;
  // the storage a new view gets (a reference for the caller; none without the function); the
  // host's close command, run by UnloadViewServer; the view with the focus; the item state.
  std::vector<platform::ComPtr<CFakeViewServer>> views;
  HRESULT addResult = S_OK;
  HRESULT popupResult = S_OK;
  HRESULT unloadResult = S_OK;
  std::function<IStorage*()> makeStorage;
  std::function<void(IUnknown* view)> onUnload;
  IUnknown* focus = nullptr;
  DWORD itemState = 0;

  // The calls of one operation.
  std::vector<GuiCall> Of(const std::string& op) const {
    std::vector<GuiCall> out;
    for (const auto& c : calls)
      if (c.op == op) out.push_back(c);
    return out;
  }

  HRESULT RegisterCommandItem(ULONG localId, ULONG commandId, IUnknown* owner, const GUID* group,
                              IUnknown*) override {
    GuiCall c{"RegisterCommandItem", localId, commandId};
    c.owner = owner;
    if (group) c.group = *group, c.groupGiven = true;
    calls.push_back(c);
    return registerResult;
  }
  HRESULT InsertMenuAndToolbarItem(ULONG localId, LONG category, LONG stringId, HMODULE) override {
    return Insert("InsertMenuAndToolbarItem", localId, category, stringId);
  }
  HRESULT InsertMenuItem(ULONG localId, LONG category, LONG stringId, HMODULE) override {
    return Insert("InsertMenuItem", localId, category, stringId);
  }
  HRESULT InsertToolbarItem(ULONG localId, LONG category, LONG stringId, HMODULE) override {
    return Insert("InsertToolbarItem", localId, category, stringId);
  }
  HRESULT RemoveCommandItem(ULONG localId) override {
    calls.push_back(GuiCall{"RemoveCommandItem", localId});
    return removeResult;
  }
  HRESULT InsertControlItem(ULONG localId, ULONG category, LONG width, BSTR clsid) override {
    GuiCall c{"InsertControlItem", localId, 0, static_cast<LONG>(category), width};
    c.text = platform::BstrToUtf8(clsid);
    calls.push_back(c);
    return insertResult;
  }
  HRESULT AddViewServer(ULONG guiItemId, IUnknown** viewServer, IStorage** storage) override {
    return NewView("AddViewServer", guiItemId, viewServer, storage);
  }
  HRESULT PopupViewServer(ULONG guiItemId, IUnknown* viewServer) override {
    return View("PopupViewServer", guiItemId, viewServer, popupResult);
  }
  HRESULT UnloadViewServer(ULONG guiItemId, IUnknown* viewServer) override {
    const HRESULT hr = View("UnloadViewServer", guiItemId, viewServer, unloadResult);
    if (SUCCEEDED(hr) && onUnload) onUnload(viewServer);
    return hr;
  }
  HRESULT SetItemTextPart2(ULONG localId, BSTR text) override { return Text("SetItemTextPart2", localId, text); }
  HRESULT SetItemTextPart1(ULONG localId, BSTR text) override { return Text("SetItemTextPart1", localId, text); }
  HRESULT GetViewServerWithFocus(ULONG guiItemId, IUnknown** viewServer) override {
    calls.push_back(GuiCall{"GetViewServerWithFocus", guiItemId});
    if (!viewServer) return E_POINTER;
    *viewServer = focus;
    return focus ? S_OK : E_FAIL;
  }
  HRESULT SetMRUFileCommand(ULONG commandId, IUnknown* owner, const GUID* group) override {
    GuiCall c{"SetMRUFileCommand", 0, commandId};
    c.owner = owner;
    if (group) c.group = *group, c.groupGiven = true;
    calls.push_back(c);
    return S_OK;
  }
  HRESULT SetMRUSourceFile(BSTR path, LONG opened) override {
    GuiCall c{"SetMRUSourceFile"};
    c.text = platform::BstrToUtf8(path);
    c.category = opened;
    calls.push_back(c);
    return S_OK;
  }
  HRESULT GetGUIItemState(ULONG guiItemId, DWORD* state) override {
    calls.push_back(GuiCall{"GetGUIItemState", guiItemId});
    if (!state) return E_POINTER;
    *state = itemState;
    return S_OK;
  }
  HRESULT AddActiveDebuggerViewServer(ULONG guiItemId, IUnknown** viewServer, IStorage** storage) override {
    return NewView("AddActiveDebuggerViewServer", guiItemId, viewServer, storage);
  }
  HRESULT PopupActiveDebuggerViewServer(ULONG guiItemId, IUnknown* viewServer) override {
    return View("PopupActiveDebuggerViewServer", guiItemId, viewServer, popupResult);
  }
  HRESULT ViewServerRemoved(ULONG guiItemId, IUnknown* viewServer) override {
    return View("ViewServerRemoved", guiItemId, viewServer, S_OK);
  }

  // The names of the calls in order.
  std::vector<std::string> Ops() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.op);
    return out;
  }

 private:
  HRESULT NewView(const char* op, ULONG guiItemId, IUnknown** viewServer, IStorage** storage) {
    if (viewServer) *viewServer = nullptr;
    if (storage) *storage = nullptr;
    if (FAILED(addResult)) {
      calls.push_back(GuiCall{op, guiItemId});
      return addResult;
    }
    platform::ComPtr<CFakeViewServer> view;
    platform::CreateInstance(&view);
    views.push_back(view);
    GuiCall c{op, guiItemId};
    c.owner = view.Get();
    calls.push_back(c);
    if (viewServer) *viewServer = view.Get();
    if (storage && makeStorage) *storage = makeStorage();
    return S_OK;
  }
  HRESULT View(const char* op, ULONG guiItemId, IUnknown* viewServer, HRESULT result) {
    GuiCall c{op, guiItemId};
    c.owner = viewServer;
    calls.push_back(c);
    return result;
  }
  HRESULT Insert(const char* op, ULONG localId, LONG category, LONG stringId) {
    calls.push_back(GuiCall{op, localId, 0, category, stringId});
    return insertResult;
  }
  HRESULT Text(const char* op, ULONG localId, BSTR text) {
    GuiCall c{op, localId};
    c.text = platform::BstrToUtf8(text);
    calls.push_back(c);
    return S_OK;
  }
};

// The debugger's frame: the recording frame answering IZEBDebuggerFrame too.
class CRecordingDebuggerFrame : public CRecordingGuiFrame {
 public:
  BEGIN_COM_MAP(CRecordingDebuggerFrame)
    COM_INTERFACE_ENTRY(IGUIFrame)
    COM_INTERFACE_ENTRY(IZEBDebuggerFrame)
  END_COM_MAP()
};

// The target state with a switch.
class CFakeTargetState : public platform::ObjectRoot, public IZEBTargetState {
 public:
  BEGIN_COM_MAP(CFakeTargetState)
    COM_INTERFACE_ENTRY(IZEBTargetState)
  END_COM_MAP()
  BOOL connected = FALSE;
  int asked = 0;
  HRESULT IsTargetConnected(BOOL* out) override {
    ++asked;
    if (!out) return E_POINTER;
    *out = connected;
    return S_OK;
  }
};

// A debug server with a target state; its service and core objects are not served.
class CFakeDebugServer : public platform::ObjectRoot, public IZEBDebugServer, public IZEBTargetState {
 public:
  BEGIN_COM_MAP(CFakeDebugServer)
    COM_INTERFACE_ENTRY(IZEBDebugServer)
    COM_INTERFACE_ENTRY(IZEBTargetState)
  END_COM_MAP()
  BOOL connected = FALSE;
  HRESULT GetServiceObject(IUnknown** service) override {
    if (service) *service = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetCoreObject(IUnknown** core) override {
    if (core) *core = nullptr;
    return E_NOTIMPL;
  }
  HRESULT IsTargetConnected(BOOL* out) override {
    if (!out) return E_POINTER;
    *out = connected;
    return S_OK;
  }
};

}  // namespace hostfakes
