// Recording stand-ins for the debugger host's GUI side, shared by the tests of every component:
// a GUI frame that records each call in order and answers what the test sets, a target state
// with a switch, and a debug server that offers both (it answers IZEBDebugServer, so handlers
// take it as their debug server).
#pragma once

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

class CRecordingGuiFrame : public platform::ObjectRoot, public IGUIFrame {
 public:
  BEGIN_COM_MAP(CRecordingGuiFrame)
    COM_INTERFACE_ENTRY(IGUIFrame)
  END_COM_MAP()

  std::vector<GuiCall> calls;
  HRESULT registerResult = S_OK;  // RegisterCommandItem
  HRESULT insertResult = S_OK;    // the Insert* operations
  HRESULT removeResult = S_OK;    // RemoveCommandItem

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
  HRESULT AddViewServer(ULONG, IUnknown** viewServer, IStorage** storage) override {
    if (viewServer) *viewServer = nullptr;
    if (storage) *storage = nullptr;
    return E_NOTIMPL;
  }
  HRESULT PopupViewServer(ULONG, IUnknown*) override { return E_NOTIMPL; }
  HRESULT UnloadViewServer(ULONG, IUnknown*) override { return E_NOTIMPL; }
  HRESULT SetItemTextPart2(ULONG localId, BSTR text) override { return Text("SetItemTextPart2", localId, text); }
  HRESULT SetItemTextPart1(ULONG localId, BSTR text) override { return Text("SetItemTextPart1", localId, text); }
  HRESULT GetViewServerWithFocus(ULONG, IUnknown** viewServer) override {
    if (viewServer) *viewServer = nullptr;
    return E_NOTIMPL;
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

 private:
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
