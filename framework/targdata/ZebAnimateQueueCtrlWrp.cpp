/*
 * Forwards typed calls to an ActiveX control through its dispatch interface. Either Create makes
 * the control in this window from the class id, and only then is there an object for the getters,
 * setters and Init to reach. They go through InvokeHelper with a dispatch id, a call kind, a
 * result type and, where there is an argument, a string of parameter types. Nothing is cached
 * here, so a getter asks the control each time.
 */
#include "framework/targdata/ZebAnimateQueueCtrlWrp.h"

#include <exception>

IMPLEMENT_DYNCREATE(CZebAnimateQueueCtrlWrp, CCmdTarget)

namespace {

constexpr DISPID kQueueHandleId = 1;
constexpr DISPID kQueueInitId = 3;
constexpr DISPID kRunningPeriodId = 4;
constexpr DISPID kHaltedPeriodId = 5;

}  // namespace

// The class name and the creation context are ignored, because the CLSID decides what is made.
BOOL CZebAnimateQueueCtrlWrp::Create(LPCSTR, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                                     CCreateContext*) {
  return CreateControl(GetClsid(), windowName, style, rect, parent, id);
}

BOOL CZebAnimateQueueCtrlWrp::Create(LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                                     CFile* persist, BOOL storage, BSTR licenseKey) {
  return CreateControl(GetClsid(), windowName, style, rect, parent, id, persist, storage, licenseKey);
}

LONG CZebAnimateQueueCtrlWrp::GetQueueHandle() {
  LONG handle = 0;
  try {
    InvokeHelper(kQueueHandleId, DISPATCH_PROPERTYGET, VT_I4, &handle, nullptr);
  } catch (const std::exception&) {
    // A control that cannot be asked reads like one whose handle is 0; the other getters let the
    // exception through to their caller.
    return 0;
  }
  return handle;
}

void CZebAnimateQueueCtrlWrp::SetQueueHandle(LONG handle) {
  // One type code for each argument that follows: InvokeHelper reads its variable arguments by
  // this list, so the two must agree.
  static const BYTE params[] = VTS_I4;
  InvokeHelper(kQueueHandleId, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, handle);
}

void CZebAnimateQueueCtrlWrp::Init(LPUNKNOWN debugServer) {
  static const BYTE params[] = VTS_UNKNOWN;
  InvokeHelper(kQueueInitId, DISPATCH_METHOD, VT_EMPTY, nullptr, params, debugServer);
}

LONG CZebAnimateQueueCtrlWrp::GetRunningTargetPeriod() {
  LONG period = 0;
  InvokeHelper(kRunningPeriodId, DISPATCH_PROPERTYGET, VT_I4, &period, nullptr);
  return period;
}

void CZebAnimateQueueCtrlWrp::SetRunningTargetPeriod(LONG period) {
  static const BYTE params[] = VTS_I4;
  InvokeHelper(kRunningPeriodId, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, period);
}

LONG CZebAnimateQueueCtrlWrp::GetHoldedTargetPeriod() {
  LONG period = 0;
  InvokeHelper(kHaltedPeriodId, DISPATCH_PROPERTYGET, VT_I4, &period, nullptr);
  return period;
}

void CZebAnimateQueueCtrlWrp::SetHoldedTargetPeriod(LONG period) {
  static const BYTE params[] = VTS_I4;
  InvokeHelper(kHaltedPeriodId, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, period);
}

OLE_COLOR CZebAnimateQueueCtrlWrp::GetBackColor() {
  LONG colour = 0;
  InvokeHelper(DISPID_BACKCOLOR, DISPATCH_PROPERTYGET, VT_I4, &colour, nullptr);
  // The cast keeps the bits: a system colour such as 0x80000005 travels as a negative LONG and
  // comes back unchanged.
  return static_cast<OLE_COLOR>(colour);
}

void CZebAnimateQueueCtrlWrp::SetBackColor(OLE_COLOR colour) {
  static const BYTE params[] = VTS_I4;
  InvokeHelper(DISPID_BACKCOLOR, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, static_cast<LONG>(colour));
}

LPDISPATCH CZebAnimateQueueCtrlWrp::GetFont() {
  LPDISPATCH font = nullptr;
  InvokeHelper(DISPID_FONT, DISPATCH_PROPERTYGET, VT_DISPATCH, &font, nullptr);
  return font;
}

void CZebAnimateQueueCtrlWrp::SetFont(LPDISPATCH font) {
  static const BYTE params[] = VTS_DISPATCH;
  InvokeHelper(DISPID_FONT, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, font);
}

void CZebAnimateQueueCtrlWrp::SetRefFont(LPDISPATCH font) {
  static const BYTE params[] = VTS_DISPATCH;
  InvokeHelper(DISPID_FONT, DISPATCH_PROPERTYPUTREF, VT_EMPTY, nullptr, params, font);
}
