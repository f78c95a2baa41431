/*
 * Runs two windows of the target information database, the wizard that creates a configuration and
 * the control that selects one, and turns how each ended into an exit code. Both openers check
 * their arguments before making anything, hand the window to the host, and take their objects down
 * before they judge the outcome. The host's own code comes first; what the user did counts only
 * when the host reports success and no picture was asked for.
 */
#include "host/show/TargetChoiceWindow.h"

#include <cstdio>
#include <string>

#include "host/HostRun.h"
#include "interfaces/ZEBTargbase.h"
#include "interfaces/ZEBTargetInfoSelCtrl.h"
#include "platform/com/Com.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/ui/Afx.h"
#include "platform/ui/Ole.h"

namespace krvhost {

int OpenNewTargetWindow(WindowHost& host, const ShowRequest& request) {
  if (request.args.size() != 1 || request.args[0].empty()) {
    std::fprintf(stderr, "krvhost: show: new-target takes the FILE to create\n");
    return kExitUsage;
  }
  platform::ComPtr<IZEBTargbase> database;
  VARIANT empty;
  VariantInit(&empty);
  if (FAILED(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &database)) || !database ||
      FAILED(database->Init(empty, empty, nullptr))) {
    std::fprintf(stderr, "krvhost: show: new-target: the target information database could not be made\n");
    return kExitSetup;
  }
  // Starts as a failure, so a host that never runs the callback is not taken for a created file.
  HRESULT created = E_FAIL;
  INT_PTR answer = IDCANCEL;
  const int code = host.ShowModal(
      [&]() -> INT_PTR {
        // The call gets the address of the string and may replace it, so the string is detached
        // from its wrapper and whatever the pointer holds afterwards is freed here.
        BSTR path = platform::Bstr(request.args[0]).Detach();
        created = database->CreateInfoFile(&path, request.owner, nullptr);
        SysFreeString(path);
        if (FAILED(created)) return -1;
        // A success code other than S_OK, such as S_FALSE, counts as cancelled.
        return created == S_OK ? IDOK : IDCANCEL;
      },
      &answer);
  if (FAILED(created)) {
    platform::ComPtr<IErrorInfo> info;
    platform::Bstr text;
    if (GetErrorInfo(0, &info) == S_OK && info && info->GetDescription(&text) == S_OK)
      std::fprintf(stderr, "krvhost: show: new-target: %s\n", text.Utf8().c_str());
  }
  // Comes after the error text was read, because later COM calls may replace the thread's error
  // information.
  database->Cleanup();
  if (FAILED(created)) return kExitSetup;
  if (code != kExitDone || host.TakesShot()) return code;
  return answer == IDOK ? kExitDone : kExitJobFailed;
}

namespace {

// The control's face is a dialog laid out in dialog units: the control and the window take its
// size, whatever the dialog font measures.
void FitToControlFace(CWnd& window, CWnd& control) {
  const HWND face = ::GetWindow(control.m_hWnd, GW_CHILD);
  // Without a child window both keep the sizes they were created with.
  if (face == nullptr) return;
  RECT faceRect{}, outer{}, inner{};
  ::GetWindowRect(face, &faceRect);
  const int width = faceRect.right - faceRect.left, height = faceRect.bottom - faceRect.top;
  control.SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  window.GetWindowRect(&outer);
  window.GetClientRect(&inner);
  // The window needs its border on top of the face: 330 by 310 outside with 314 by 271 inside adds
  // 16 and 39, so a face of 400 by 300 gives 416 by 339.
  window.SetWindowPos(nullptr, 0, 0, width + (outer.right - outer.left) - inner.right,
                      height + (outer.bottom - outer.top) - inner.bottom, SWP_NOMOVE | SWP_NOZORDER);
}

}  // namespace

int OpenChooseTargetWindow(WindowHost& host, const ShowRequest& request) {
  if (!request.args.empty()) {
    std::fprintf(stderr, "krvhost: show: choose-target takes no arguments\n");
    return kExitUsage;
  }
  // Has to precede CreateControl, which needs control container support switched on.
  AfxEnableControlContainer();
  CWnd window, control;
  if (!window.CreateEx(0, nullptr, "Choose Target Configuration", WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                       330, 310, nullptr, 0) ||
      !control.CreateControl(kTargetInfoSelCtrlProgId, nullptr, WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 320, 300), &window,
                             100)) {
    std::fprintf(stderr, "krvhost: show: choose-target: the target selection control could not be made\n");
    // The window may have been made even though the control was not.
    if (window.m_hWnd) window.DestroyWindow();
    return kExitSetup;
  }
  FitToControlFace(window, control);
  platform::ComPtr<IZEBTargetInfoSelCtrl> selector;
  control.GetControlUnknown()->QueryInterface(IID_PPV_ARGS(&selector));
  std::string confirmed;
  bool done = false;
  platform::ComPtr<IDispatch> sink;
  platform::CreateDispatchSink(
      IID__IZEBTargetInfoSelEvents,
      [&](DISPID id, DISPPARAMS*) {
        if (id != kSelectionConfirmedId || !selector) return S_OK;
        platform::Bstr path;
        selector->get_TargetPath(&path);
        confirmed = path.Utf8();
        // An empty path does not count as a choice, and the window stays open.
        done = !confirmed.empty();
        // Posted rather than closed directly, so the control's event call returns before its
        // window is destroyed.
        if (done) window.PostMessage(WM_CLOSE, 0, 0);
        return S_OK;
      },
      &sink);
  DWORD cookie = 0;
  if (selector) platform::Advise(selector.Get(), sink.Get(), IID__IZEBTargetInfoSelEvents, &cookie);
  const int code = host.Show(window.m_hWnd);
  // The sink writes to locals of this function by reference, so it is disconnected before they go;
  // the selector is then released ahead of the control it belongs to.
  if (selector) platform::Unadvise(selector.Get(), IID__IZEBTargetInfoSelEvents, &cookie);
  selector = nullptr;
  if (control.m_hWnd) control.DestroyWindow();
  if (window.m_hWnd) window.DestroyWindow();
  if (code != kExitDone || host.TakesShot()) return code;
  if (!done) return kExitJobFailed;
  // Reached only with a confirmed path, so standard output carries the path and nothing else.
  std::printf("%s\n", confirmed.c_str());
  return kExitDone;
}

}  // namespace krvhost
