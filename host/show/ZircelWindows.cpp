#include "host/show/ZircelWindows.h"

#include <cstdio>
#include <string>

#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "host/HostRun.h"
#include "host/show/HostGuiFrame.h"
#include "host/show/TargetManagerSession.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargIntfArch.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "interfaces/ZEBTargetManager.h"
#include "interfaces/ZEBZircel.h"
#include "platform/com/Bstr.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"

namespace krvhost {

namespace {

// The co-processor's command group (its class identifier) and "Invoke PVX Channel".
constexpr GUID kZircelPvxCommandGroup = platform::MakeGuid("0047CBCF-01FB-4373-8306-A23FB2778F64");
constexpr DWORD kZircelInvokeChannel = 8;
// The General page's button that opens the device access settings.
constexpr int kZircelZanSetupButton = 202;

using ZircelSession = CoreSession;

// A dialog of the connected core's target interface through its interface I: 0 when confirmed.
template <class I, class Call>
int ZircelCoreDialog(WindowHost& host, const ShowRequest& request, Call call) {
  if (!TakesOnlyTheConfiguration(request)) return kExitUsage;
  ZircelSession session;
  if (!session.Load(request)) return kExitSetup;
  platform::ComPtr<IDispatch> targIntf = session.MasterCore(request, true);
  if (!targIntf) return kExitSetup;
  platform::ComPtr<I> dialog;
  if (FAILED(targIntf->QueryInterface(IID_PPV_ARGS(&dialog)))) {
    std::fprintf(stderr, "krvhost: show: %s: the target interface of %s has no such window\n", request.name.c_str(),
                 request.config.c_str());
    return kExitUsage;
  }
  HRESULT hr = S_FALSE;
  const int code = host.ShowModal([&]() -> INT_PTR {
    hr = call(dialog.Get(), request.owner);
    return FAILED(hr) ? -1 : (hr == S_OK ? IDOK : IDCANCEL);
  });
  if (code != kExitDone || host.TakesShot()) return code;
  return hr == S_OK ? kExitDone : kExitJobFailed;
}

// A dialog of the core's settings through its interface I: without a workspace on the target
// manager's connected core; with --workspace INI on the core's target interface as the flash
// server loads it, which keeps the settings with its own in the workspace. 0 when confirmed.
template <class I>
int ZircelCoreSettingsDialog(WindowHost& host, const ShowRequest& request, const char* what, HRESULT (I::*show)(HWND)) {
  std::string workspacePath;
  if (!TakesOnlyAWorkspace(request, workspacePath)) return kExitUsage;
  if (workspacePath.empty())
    return ZircelCoreDialog<I>(host, request, [&](I* dialog, HWND owner) { return (dialog->*show)(owner); });
  return ShowServerTargIntfDialog(host, request, workspacePath, platform::IidOf<I>(), what,
                                  [&](IUnknown* dialog, bool& confirmed) {
                                    const HRESULT hr = (static_cast<I*>(dialog)->*show)(request.owner);
                                    confirmed = hr == S_OK;
                                    return hr;
                                  });
}

// The setup sheet's current page when its General page offers the device access settings.
HWND ZircelZanSetupButton(HWND sheet) {
  HWND page = reinterpret_cast<HWND>(::SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  HWND button = page ? ::GetDlgItem(page, kZircelZanSetupButton) : nullptr;
  return button && ::IsWindowEnabled(button) ? button : nullptr;
}

// Shown for a user: once the setup sheet is up, its "Setup" button is pressed.
void ZircelPressZanSetup(HWND, UINT, UINT_PTR id, DWORD) {
  HWND sheet = ::GetActiveWindow();
  HWND button = sheet ? ZircelZanSetupButton(sheet) : nullptr;
  if (!button) return;
  ::KillTimer(nullptr, id);
  ::PostMessage(::GetParent(button), WM_COMMAND, MAKEWPARAM(kZircelZanSetupButton, BN_CLICKED),
                reinterpret_cast<LPARAM>(button));
}

// The first core whose target interface offers "Invoke PVX Channel": the co-processor's. Its
// target interface in targIntf (null when none) and the core's name.
std::string ZircelCoprocessor(ZircelSession& session, platform::ComPtr<IDispatch>& targIntf) {
  targIntf = nullptr;
  for (LONG i = 0;; ++i) {
    platform::ComPtr<IDispatch> core, candidate;
    platform::ComPtr<DIZEBCore> coreItf;
    platform::ComPtr<IOleCommandTarget> commands;
    if (session.mcu->GetCore(platform::Variant(i), &core) != S_OK || !core) return {};
    OLECMD command{kZircelInvokeChannel, 0};
    if (SUCCEEDED(core->QueryInterface(IID_PPV_ARGS(&coreItf))) && coreItf->GetTargIntf(&candidate) == S_OK &&
        candidate && SUCCEEDED(candidate->QueryInterface(IID_PPV_ARGS(&commands))) &&
        commands->QueryStatus(&kZircelPvxCommandGroup, 1, &command, nullptr) == S_OK &&
        (command.cmdf & OLECMDF_SUPPORTED)) {
      targIntf = candidate;
      platform::Bstr name;
      coreItf->GetName(&name);
      return name.Utf8();
    }
  }
}

// The workspace ini file (made when missing) and, in it, the node that the host's frame hands
// the GUI items of the core named `core`: "GuiFrame", then the core's name. FALSE when either
// cannot be opened.
bool ZircelOpenGuiNode(const std::string& path, const std::string& core, CZEBStorageHandlerWrapper& handler,
                       CZEBStorageWrapper& workspace, CZEBStorageWrapper& node) {
  try {
    CZEBStorageWrapper frame;
    return handler.Create() && handler.OpenFile(ZEBStorageIni, path.c_str(), TRUE, FALSE, workspace) &&
           workspace.OpenKey("GuiFrame", TRUE, frame) &&
           frame.OpenKeyExt(core.empty() ? "Coprocessor" : core.c_str(), TRUE, TRUE, node) && node.IsValid();
  } catch (...) {
    return false;
  }
}

}  // namespace

int OpenTrapsWindow(WindowHost& host, const ShowRequest& request) {
  return ZircelCoreSettingsDialog(host, request, "trap settings",
                                  &IZEBHandleTargetExceptions::ShowTargetExceptionsDialog);
}

int OpenSuspendWindow(WindowHost& host, const ShowRequest& request) {
  return ZircelCoreSettingsDialog(host, request, "peripheral suspend settings",
                                  &IZEBHandlePeripheralSuspend::ShowSuspendDialog);
}

int OpenZanSettingsWindow(WindowHost& host, const ShowRequest& request) {
  if (!TakesOnlyTheConfiguration(request)) return kExitUsage;
  ZircelSession session;
  if (!session.Load(request)) return kExitSetup;
  platform::ComPtr<IDispatch> targIntf = session.MasterCore(request, false);
  platform::ComPtr<IZEBTargIntfSetupDlg> setup;
  if (!targIntf) return kExitSetup;
  if (FAILED(targIntf->QueryInterface(IID_PPV_ARGS(&setup)))) {
    std::fprintf(stderr, "krvhost: show: zan-settings: the target interface of %s has no setup\n",
                 request.config.c_str());
    return kExitUsage;
  }
  LONG changed = 0;
  bool pressed = false;
  UINT_PTR timer = 0;
  if (!host.TakesShot()) timer = ::SetTimer(nullptr, 0, 50, &ZircelPressZanSetup);
  const int code = host.ShowModal(
      [&]() -> INT_PTR {
        const HRESULT hr = setup->ShowSetupDlg(request.owner, 0, 0, &changed);
        return FAILED(hr) ? -1 : (changed ? IDOK : IDCANCEL);
      },
      nullptr,
      // For the picture: the sheet's button is pressed (the device access dialog is what is saved),
      // then the sheet is cancelled.
      [&](platform::ui::Responder& r) {
        HWND button = ZircelZanSetupButton(r.Dialog());
        if (!button || pressed) return false;
        pressed = true;
        ::SendMessage(::GetParent(button), WM_COMMAND, MAKEWPARAM(kZircelZanSetupButton, BN_CLICKED),
                      reinterpret_cast<LPARAM>(button));
        ::SendMessage(r.Dialog(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
      });
  if (timer) ::KillTimer(nullptr, timer);
  if (host.TakesShot() && !pressed) {
    std::fprintf(stderr, "krvhost: show: zan-settings: the setup of %s has no device access settings\n",
                 request.config.c_str());
    return kExitSetup;
  }
  if (code != kExitDone || host.TakesShot()) return code;
  return changed ? kExitDone : kExitJobFailed;
}

int OpenPvxChannelWindow(WindowHost& host, const ShowRequest& request) {
  std::string workspacePath;
  if (!TakesOnlyAWorkspace(request, workspacePath)) return kExitUsage;
  ShowRequest bare = request;
  bare.args.clear();
  if (!TakesOnlyTheConfiguration(bare)) return kExitUsage;
  // The host's GUI frame outlives the session: the co-processor takes its items out of it when
  // its target interface ends.
  platform::ComPtr<CHostGuiFrame> gui;
  if (FAILED(platform::CreateInstance(&gui)) || !gui) return kExitSetup;
  int code = kExitSetup;
  {
    ZircelSession session;
    if (!session.Load(request)) return kExitSetup;
    platform::ComPtr<IDispatch> targIntf;
    const std::string coreName = ZircelCoprocessor(session, targIntf);
    if (!targIntf) {
      std::fprintf(stderr, "krvhost: show: pvx-channel: %s has no co-processor\n", request.config.c_str());
      return kExitUsage;
    }
    // The workspace's node of the co-processor's GUI items: the storage its command handlers keep
    // their settings in (the channel dialog's history).
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper workspace, node;
    WorkspaceCopy copy;
    if (!workspacePath.empty() &&
        (!copy.Make(workspacePath) || !ZircelOpenGuiNode(copy.Path(), coreName, handler, workspace, node))) {
      std::fprintf(stderr, "krvhost: show: pvx-channel: the workspace %s could not be opened%s%s\n",
                   workspacePath.c_str(), copy.Problem().empty() ? "" : ": ", copy.Problem().c_str());
      return kExitSetup;
    }
    VARIANT_BOOL done = VARIANT_FALSE;
    if (session.manager->ConnectAll(VARIANT_FALSE, &done) != S_OK || done != VARIANT_TRUE) {
      std::fprintf(stderr, "krvhost: show: pvx-channel: the target of %s could not be connected\n",
                   request.config.c_str());
      return kExitSetup;
    }
    gui->connected = true;
    // The co-processor's target interface gets the frame with its storage, as a debugger host's
    // frame hands them over, and puts its "Invoke PVX Channel" item into it; the item is chosen.
    platform::ComPtr<ITargIntfComponent> component;
    IUnknown* storage = node.IsValid() ? node.GetUnknown() : nullptr;
    if (SUCCEEDED(targIntf->QueryInterface(IID_PPV_ARGS(&component))) && component)
      component->RestoreSettings(static_cast<IGUIFrame*>(gui.Get()), storage);
    const GuiItem* item = gui->ByCommand(kZircelPvxCommandGroup, kZircelInvokeChannel);
    if (item == nullptr) {
      std::fprintf(stderr, "krvhost: show: pvx-channel: the co-processor of %s offers no \"Invoke PVX Channel\"\n",
                   request.config.c_str());
    } else {
      const GuiItem chosen = *item;
      HRESULT hr = E_FAIL;
      code = host.ShowModal([&]() -> INT_PTR {
        hr = CHostGuiFrame::Run(chosen);
        return hr == S_OK ? IDOK : IDCANCEL;
      });
      if (code == kExitDone && !host.TakesShot()) code = hr == S_OK ? kExitDone : kExitJobFailed;
    }
    // What the dialog kept in the node goes to the workspace file.
    if (component) component->StoreSettings(static_cast<IGUIFrame*>(gui.Get()), storage);
    if (workspace.IsValid() && !copy.Commit(workspace)) {
      std::fprintf(stderr,
                   "krvhost: show: pvx-channel: the workspace %s could not be written whole (%s): it is as it was\n",
                   workspacePath.c_str(), copy.Problem().c_str());
      if (code == kExitDone) code = kExitJobFailed;
    }
    gui->connected = false;
  }
  // The target interfaces are gone (their items left the frame object); what stays is forgotten.
  gui->Forget();
  return code;
}

}  // namespace krvhost
