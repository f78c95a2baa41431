/*
 * Opens the server's main window from krvhost, with an optional program file and workspace.
 * OpenMainWindow creates the server, has it work on a copy of the workspace, initialises it with a
 * CMainWindowHostObject, loads the file, connects and sends the command that opens the window.
 * Loading, connecting and opening happen only while the exit code is still kExitDone, but the
 * teardown also runs after one of them failed: settings are stored first, then come disconnect,
 * Cleanup and the commit of the copy. The host object passes commands on to the server, some of
 * them later from the message loop.
 */
#include "host/show/MainWindow.h"

#include <cstdio>
#include <deque>
#include <string>

#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "host/HostRun.h"
#include "interfaces/ZEBCompSetup.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBKorvan.h"
#include "platform/com/Com.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "platform/ui/Dialogs.h"

namespace krvhost {

namespace {

// The server's command 1: open its main window.
constexpr DWORD kOpenMainWindowCommand = 1;

// krvhost's host object for the server: its command target and its target state.
class CMainWindowHostObject : public platform::ObjectRoot, public IOleCommandTarget, public IZEBTargetState {
 public:
  BEGIN_COM_MAP(CMainWindowHostObject)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
    COM_INTERFACE_ENTRY(IZEBTargetState)
  END_COM_MAP()

  // The server, without a reference (it holds this object while it is initialised).
  IUnknown* server = nullptr;

  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override {
    platform::ComPtr<IOleCommandTarget> target = Target();
    return target ? target->QueryStatus(group, count, commands, text) : OLECMDERR_E_UNKNOWNGROUP;
  }
  // A delayed command runs on the server from the message loop, after the posting call returned.
  HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override {
    if (option & (ZEBCMDEXECOPT_DELAYED | ZEBCMDEXECOPT_ALWAYS_DELAYED)) {
      // Only the group and the id are kept; the command later runs with option 0 and null
      // arguments, so the caller's VARIANTs need not outlive this call. A null group is stored as
      // GUID_NULL.
      Pending().push_back({this, group ? *group : GUID_NULL, id});
      // The queue's reference keeps this object alive until RunPending has run the command.
      AddRef();
      // One timer is set for each queued command, and each takes the oldest entry, so commands run
      // in the order they were posted.
      SetTimer(nullptr, 0, 0, &CMainWindowHostObject::RunPending);
      return S_OK;
    }
    platform::ComPtr<IOleCommandTarget> target = Target();
    return target ? target->Exec(group, id, option, in, out) : OLECMDERR_E_UNKNOWNGROUP;
  }
  HRESULT IsTargetConnected(BOOL* connected) override {
    if (!connected) return E_POINTER;
    *connected = FALSE;
    platform::ComPtr<DIZEBKorvan> korvan;
    // Without a server, or when it cannot be asked, the answer is "not connected" with S_OK and
    // not an error.
    if (!server || FAILED(server->QueryInterface(IID_PPV_ARGS(&korvan)))) return S_OK;
    LONG state = 0;
    if (SUCCEEDED(korvan->IsTargetConnected(0, &state))) *connected = state != 0;
    return S_OK;
  }

 private:
  struct Command {
    CMainWindowHostObject* host;  // one reference, given back after the command ran
    GUID group;
    DWORD id;
  };
  static std::deque<Command>& Pending() {
    static std::deque<Command> pending;
    return pending;
  }
  static void RunPending(HWND, UINT, UINT_PTR timer, DWORD) {
    // A timer repeats until it is killed; this one stands for a single command.
    KillTimer(nullptr, timer);
    if (Pending().empty()) return;
    const Command command = Pending().front();
    // Removed before it runs: a command that opens a modal window runs a message loop of its own,
    // in which further timers must find the next command and not this one.
    Pending().pop_front();
    if (platform::ComPtr<IOleCommandTarget> target = command.host->Target())
      target->Exec(&command.group, command.id, 0, nullptr, nullptr);
    command.host->Release();
  }
  // Asks the server anew for each call and keeps no reference to it. Once server is null the
  // answer is null, and callers then do nothing or report an unknown group.
  platform::ComPtr<IOleCommandTarget> Target() {
    platform::ComPtr<IOleCommandTarget> target;
    if (!server || FAILED(server->QueryInterface(IID_PPV_ARGS(&target)))) target = nullptr;
    return target;
  }
};

// The last error the server reported into the sink, as krvhost's error line.
void PrintServerError(const char* step, CZEBErrorInfoSinkWrapper& sink, HRESULT hr) {
  // Prefers the server's own text. Without a sink, an error or a description it prints the code: a
  // connect that succeeds but leaves the state at 0 is passed in as E_FAIL and reads "connect
  // failed (0x80004005)".
  platform::ComPtr<IErrorInfo> last;
  platform::Bstr text;
  if (sink.IsValid() && sink.GetLastErrorInfo(FALSE, &last) && last && SUCCEEDED(last->GetDescription(&text)) &&
      !text.Utf8().empty())
    std::fprintf(stderr, "krvhost: %s: %s\n", step, text.Utf8().c_str());
  else
    std::fprintf(stderr, "krvhost: %s failed (0x%08X)\n", step, static_cast<unsigned>(hr));
}

// The server's general options that last with a workspace: the server keeps them in its
// "Frontend" key when a debugger hosts it; stand-alone the host stores and restores them there.
constexpr const char* kFrontendKey = "Frontend";
constexpr const char* kFrontendOptions[] = {"AutoStartProgAfterDownload", "AutoCloseExecCmdDialog", "AllowOverwrite"};

// The options are a convenience, so a missing key or an exception leaves the server's values as
// they are and the window still opens.
void RestoreFrontendOptions(DIZEBKorvan* server, CZEBStorageWrapper& workspace) {
  try {
    CZEBStorageWrapper frontend;
    if (!workspace.OpenKey(kFrontendKey, FALSE, frontend) || !frontend.IsValid()) return;
    for (const char* option : kFrontendOptions) {
      int flag = 0;
      // An option for which ReadFlag answers false is not sent to the server.
      if (frontend.ReadFlag(option, flag, 0))
        server->PutConfigParam(platform::Bstr(option).Get(), platform::Variant(static_cast<LONG>(flag != 0)));
    }
  } catch (...) {
  }
}

// The settings the user set in the window go to the workspace before the server cleans up: the
// server's (StoreServerWorkspace) and the general options.
void StoreServerSettings(IZEBComponent* component, DIZEBKorvan* server, CZEBStorageWrapper& workspace) {
  StoreServerWorkspace(component, workspace);
  try {
    CZEBStorageWrapper frontend;
    if (!workspace.OpenKey(kFrontendKey, TRUE, frontend) || !frontend.IsValid()) return;
    for (const char* option : kFrontendOptions) {
      // The server may answer with a VT_BOOL or a VT_I4, and non-zero counts as set in both; a
      // value of another type is written as false.
      platform::Variant value;
      if (SUCCEEDED(server->GetConfigParam(platform::Bstr(option).Get(), &value)))
        frontend.WriteFlag(option, value.vt == VT_BOOL ? value.boolVal != 0 : value.vt == VT_I4 && value.lVal != 0);
    }
  } catch (...) {
  }
}

}  // namespace

// Needs an initialised component, so it must run before Cleanup. A component without
// IPersistZebStorage skips the Save but is still asked to store its settings, and a missing target
// interface is passed over.
void StoreServerWorkspace(IZEBComponent* component, CZEBStorageWrapper& workspace) {
  platform::ComPtr<IPersistZebStorage> persist;
  if (SUCCEEDED(component->QueryInterface(IID_PPV_ARGS(&persist))) && persist) persist->Save(workspace.GetUnknown(), 0);
  component->StoreSettings();
  // The target interface the server made keeps its own settings in the same workspace (its
  // peripheral suspend and trigger settings among them) when it is asked to store them.
  platform::ComPtr<IZEBKorvan> korvan;
  platform::ComPtr<IUnknown> targIntf;
  platform::ComPtr<IZEBComponent> targIntfComponent;
  if (SUCCEEDED(component->QueryInterface(IID_PPV_ARGS(&korvan))) && SUCCEEDED(korvan->GetTargIntf(&targIntf)) &&
      targIntf && SUCCEEDED(targIntf->QueryInterface(IID_PPV_ARGS(&targIntfComponent))) && targIntfComponent)
    targIntfComponent->StoreSettings();
}

int OpenMainWindow(WindowHost& host, const ShowRequest& request) {
  std::string file, workspacePath;
  // Takes at most one file, in either order with --workspace. A second file, an empty argument, an
  // unknown option or a --workspace without a value ends in the usage message; of two --workspace
  // options the later one counts.
  for (size_t i = 0; i < request.args.size(); ++i) {
    const std::string& arg = request.args[i];
    if (arg == "--workspace" && i + 1 < request.args.size()) {
      workspacePath = request.args[++i];
    } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
      file = arg;
    } else {
      std::fprintf(stderr, "krvhost: show: main takes [FILE] [--workspace INI]\n");
      return kExitUsage;
    }
  }
  if (request.config.empty()) {
    std::fprintf(stderr, "krvhost: show: main needs a target configuration (-t CFG or KRV_TARGET)\n");
    return kExitUsage;
  }
  CoInitialize(nullptr);
  int code = kExitDone;
  {
    platform::ComPtr<IZEBComponent> component;
    platform::ComPtr<DIZEBKorvan> server;
    if (FAILED(platform::CreateInstanceByProgId("KRV.Korvan.4.5", &component)) || !component ||
        FAILED(component->QueryInterface(IID_PPV_ARGS(&server)))) {
      std::fprintf(stderr, "krvhost: show: main: KRV.Korvan.4.5 cannot be created (is it registered?)\n");
      CoUninitialize();
      return kExitSetup;
    }
    CZEBErrorInfoSinkWrapper sink;
    // Set before Init, so that the text of an error during Init is there for PrintServerError.
    if (sink.Create()) component->SetErrorInfoSink(sink.GetSink());
    CZEBStorageWrapper workspace;
    WorkspaceCopy copy;
    if (!workspacePath.empty()) {
      CZEBStorageHandlerWrapper handler;
      try {
        // The server is given the copy; the user's file is not touched until Commit. A failed step
        // and an exception both end with an invalid workspace, which is the one thing tested
        // below.
        if (!copy.Make(workspacePath) || !handler.Create() ||
            !handler.OpenFile(ZEBStorageIni, copy.Path().c_str(), TRUE, FALSE, workspace))
          workspace.Destroy();
      } catch (...) {
        workspace.Destroy();
      }
      if (!workspace.IsValid()) {
        std::fprintf(stderr, "krvhost: show: main: the workspace %s cannot be opened%s%s\n", workspacePath.c_str(),
                     copy.Problem().empty() ? "" : ": ", copy.Problem().c_str());
        CoUninitialize();
        return kExitSetup;
      }
    }
    platform::ComPtr<CMainWindowHostObject> hostObject;
    platform::CreateInstance(&hostObject);
    // A plain pointer: the server holds the host object, and a reference back would keep both
    // alive in a circle.
    hostObject->server = component.Get();
    platform::Variant config(request.config.c_str());
    platform::Variant storage;
    if (workspace.IsValid()) {
      storage.vt = VT_UNKNOWN;
      storage.punkVal = workspace.GetUnknown();
      // The variant gives back a reference when it is cleared, so it needs one of its own. Without
      // a workspace the variant stays empty.
      storage.punkVal->AddRef();
    }
    HRESULT hr = component->Init(config, storage, hostObject->GetUnknown());
    bool initialised = SUCCEEDED(hr);
    bool connected = false;
    if (!initialised) {
      PrintServerError(("init " + request.config).c_str(), sink, hr);
      code = kExitSetup;
    } else if (workspace.IsValid()) {
      RestoreFrontendOptions(server.Get(), workspace);
    }
    if (code == kExitDone && !file.empty()) {
      hr = server->OpenFile(platform::Bstr(file).Get(), 1, platform::Variant());
      if (FAILED(hr)) {
        PrintServerError(("load " + file).c_str(), sink, hr);
        code = kExitJobFailed;
      }
    }
    if (code == kExitDone) {
      LONG state = 0;
      hr = server->ConnectTarget(&state);
      // Success of the call is not enough: a state of 0 means there is no connection.
      connected = SUCCEEDED(hr) && state != 0;
      if (!connected) {
        PrintServerError("connect", sink, FAILED(hr) ? hr : E_FAIL);
        code = kExitSetup;
      }
    }
    if (code == kExitDone) {
      platform::ComPtr<IOleCommandTarget> commands;
      component->QueryInterface(IID_PPV_ARGS(&commands));
      // The answer follows DoModal: IDOK when the command succeeded, -1 when the window could not
      // be opened or the server takes no commands.
      code = host.ShowModal([&]() -> INT_PTR {
        if (!commands) return -1;
        return SUCCEEDED(commands->Exec(&CLSID_CoKorvan, kOpenMainWindowCommand, 0, nullptr, nullptr)) ? IDOK : -1;
      });
    }
    // Stored before disconnect and Cleanup, while the server and its target interface can still be
    // asked. This also happens after a failed load or connect, but not after a failed Init.
    if (initialised && workspace.IsValid()) StoreServerSettings(component.Get(), server.Get(), workspace);
    if (connected) server->DisconnectTarget();
    if (initialised) component->Cleanup();
    // A delayed command may still hold the host object; with server cleared it finds no target and
    // just gives back its reference.
    hostObject->server = nullptr;
    component->SetErrorInfoSink(nullptr);
    // Comes after Cleanup, so what the server writes to the workspace while it cleans up is
    // included.
    if (workspace.IsValid() && !copy.Commit(workspace)) {
      std::fprintf(stderr, "krvhost: show: main: the workspace %s could not be written whole (%s): it is as it was\n",
                   workspacePath.c_str(), copy.Problem().c_str());
      // An earlier failure keeps its own code.
      if (code == kExitDone) code = kExitJobFailed;
    }
  }
  // The block above has ended by now, so its COM pointers are released before COM is shut down.
  CoUninitialize();
  return code;
}

}  // namespace krvhost
