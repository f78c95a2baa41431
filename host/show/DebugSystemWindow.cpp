/*
 * Connects the target of one configuration down to its master core, then shows that core's target
 * interface in a view server control that fills a plain frame window. The opener works in stages,
 * each needing the object the one before produced: session, target, controller, core, target
 * interface, frame, control. Objects come back as general interface pointers and are queried for
 * the interface the next stage calls. A stage that fails ends the opener with kExitSetup, so the
 * frame is only made once the target is connected.
 */
#include "host/show/DebugSystemWindow.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/HostRun.h"
#include "host/show/TargetManagerSession.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBTargetManager.h"
#include "interfaces/ZEBZircel.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"
#include "platform/ui/Afx.h"
#include "platform/ui/Ole.h"

namespace krvhost {

namespace {

constexpr const char* kDebugSystemViewProgId = "ZEB.Zircel2TargIntfView.4.5";
constexpr UINT kDebugSystemControlId = 0xE900;  // the frame's first pane

// The frame of the view server: the control fills its client area.
class CDebugSystemFrame : public CFrameWnd {
 public:
  // Has no window until CreateControl succeeds, so code that may run earlier must test its handle.
  CWnd m_control;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The base class goes first, so the frame has handled its new size before the control is
    // fitted to it. WM_SIZE can arrive while the frame is still being created, before there is a
    // control to move.
    const LRESULT result = CFrameWnd::WindowProc(message, wParam, lParam);
    if (message == WM_SIZE && m_control.GetSafeHwnd() != nullptr) {
      RECT client{};
      GetClientRect(&client);
      m_control.MoveWindow(0, 0, client.right - client.left, client.bottom - client.top);
    }
    return result;
  }
};

}  // namespace

int OpenDebugSystemWindow(WindowHost& host, const ShowRequest& request) {
  if (!TakesOnlyTheConfiguration(request)) return kExitUsage;
  TargetManagerSession session;
  if (!session.Create(true)) return kExitSetup;
  // The target of CFG, its first controller's master core connected (its target interface loaded
  // first).
  VARIANT_BOOL done = VARIANT_FALSE;
  platform::ComPtr<IDispatch> target, mcu, first, master;
  platform::ComPtr<DIZEBTarget> targetItf;
  platform::ComPtr<DIZEBMcu> mcuItf;
  platform::ComPtr<IZEBMcu> mcuCustom;
  platform::ComPtr<DIZEBCore> core;
  // Compared with S_OK, not tested with FAILED, so a success code such as S_FALSE also ends the
  // opener.
  if (session.manager->Init(platform::Variant(), &done) != S_OK) {
    std::fprintf(stderr, "krvhost: show: debug-system: the target manager did not initialise\n");
    return kExitSetup;
  }
  if (session.manager->AddTarget(platform::Variant(request.config), platform::Variant(), &target) != S_OK ||
      FAILED(target->QueryInterface(IID_PPV_ARGS(&targetItf)))) {
    std::fprintf(stderr, "krvhost: show: debug-system: %s: the target could not be added\n", request.config.c_str());
    return kExitSetup;
  }
  // Index 0 picks the first controller and then its first core. The tests stop at the first
  // failure, so a null pointer is never queried. Two interfaces of the same controller are kept:
  // one gives the cores, the other loads the target interfaces.
  if (targetItf->GetMcu(platform::Variant(LONG{0}), &mcu) != S_OK || !mcu ||
      FAILED(mcu->QueryInterface(IID_PPV_ARGS(&mcuItf))) || FAILED(mcu->QueryInterface(IID_PPV_ARGS(&mcuCustom))) ||
      mcuItf->GetCore(platform::Variant(LONG{0}), &first) != S_OK || !first ||
      FAILED(first->QueryInterface(IID_PPV_ARGS(&core)))) {
    std::fprintf(stderr, "krvhost: show: debug-system: %s: no controller with a core\n", request.config.c_str());
    return kExitSetup;
  }
  // Starts as true, so the first core is kept when IsMaster fails. It is replaced only when it
  // says it is not the master and GetMaster yields an object.
  VARIANT_BOOL isMaster = VARIANT_TRUE;
  if (core->IsMaster(&isMaster) == S_OK && isMaster == VARIANT_FALSE && core->GetMaster(&master) == S_OK && master) {
    // If the master cannot be queried, core stays null and the test below reports the failed
    // connection.
    core = nullptr;
    master->QueryInterface(IID_PPV_ARGS(&core));
  }
  VARIANT_BOOL connected = VARIANT_FALSE;
  platform::ComPtr<IDispatch> targIntf;
  if (!core || FAILED(mcuCustom->LoadTargIntfs()) || core->Connect(platform::Variant(LONG{1}), &connected) != S_OK ||
      connected == VARIANT_FALSE || core->GetTargIntf(&targIntf) != S_OK || !targIntf) {
    std::fprintf(stderr, "krvhost: show: debug-system: the target of %s could not be connected\n",
                 request.config.c_str());
    return kExitSetup;
  }

  // The view server shows the second-generation 32-bit cores only; their target interfaces are
  // the ones that handle target exceptions. Another family's target would show an empty window.
  platform::ComPtr<IZEBHandleTargetExceptions> secondGeneration;
  // The interface serves only as a mark of the family; none of its methods is called, and the
  // reference is dropped right after the test.
  if (FAILED(targIntf->QueryInterface(IID_PPV_ARGS(&secondGeneration)))) {
    std::fprintf(stderr, "krvhost: show: debug-system: the target of %s is no second-generation 32-bit target\n",
                 request.config.c_str());
    return kExitSetup;
  }
  secondGeneration = nullptr;

  AfxEnableControlContainer();
  // The title takes the bare file name: "boards/demo.cfg" gives "demo".
  const std::string name = std::filesystem::path(request.config).stem().string();
  CDebugSystemFrame frame;
  if (!frame.Create(nullptr, ("Zircel2 Debug System Window - " + name).c_str(), WS_OVERLAPPEDWINDOW,
                    DefaultPlaceRect(560, 400))) {
    std::fprintf(stderr, "krvhost: show: debug-system: the frame could not be made\n");
    return kExitSetup;
  }
  RECT client{};
  frame.GetClientRect(&client);
  platform::ComPtr<IZebViewSrv> view;
  // The control gets the client area as it is now, because the frame's first WM_SIZE came before
  // the control existed.
  if (!frame.m_control.CreateControl(kDebugSystemViewProgId, nullptr, WS_VISIBLE, client, &frame,
                                     kDebugSystemControlId) ||
      FAILED(frame.m_control.GetControlUnknown()->QueryInterface(IID_PPV_ARGS(&view)))) {
    std::fprintf(stderr, "krvhost: show: debug-system: the view server %s could not be made\n", kDebugSystemViewProgId);
    frame.DestroyWindow();
    return kExitSetup;
  }
  view->Init(target.Get(), nullptr);
  view->InitFuncServerIntf(targIntf.Get(), nullptr, 0);
  const int code = host.Show(frame.m_hWnd);
  // Cleanup comes while the control's window, the target and its interface still exist; the view
  // reference is dropped before the frame is destroyed.
  view->Cleanup();
  view = nullptr;
  // The window may already have been closed during Show, and then there is nothing left to
  // destroy.
  if (frame.GetSafeHwnd() != nullptr) frame.DestroyWindow();
  return code;
}

}  // namespace krvhost
