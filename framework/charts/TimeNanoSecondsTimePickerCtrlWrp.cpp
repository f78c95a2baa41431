/*
 * Hosts a COM control as a window and turns typed calls into invocations on its dispatch
 * interface. After one of the Create overloads has made the control, a property method passes a
 * dispatch id and a value type to InvokeHelper, some directly, others through the small helpers
 * for longs and dates. No property value is cached here, so a getter asks the control on each
 * call.
 */
#include "framework/charts/TimeNanoSecondsTimePickerCtrlWrp.h"

IMPLEMENT_DYNCREATE(CTimeNanoSecondsTimePickerCtrlWrp, CWnd)

namespace {

constexpr DISPID kPickerResolutionId = 1;
constexpr DISPID kPickerSpanId = 2;
constexpr DISPID kPickerMinSpanId = 3;
constexpr DISPID kPickerMaxSpanId = 4;
constexpr DISPID kPickerMaxUnitId = 5;

// The class library's dispatch helper has no date parameter type: a date travels as a VT_DATE
// variant.
void PutPickerDate(CWnd& picker, DISPID id, DATE value) {
  // InvokeHelper is variadic and reads its arguments by these type bytes. VTS_VARIANT stands for a
  // pointer to a VARIANT, which is why the address is passed below. A VT_DATE variant owns no
  // memory, so it needs no VariantClear.
  static const BYTE params[] = VTS_VARIANT;
  VARIANT date;
  VariantInit(&date);
  date.vt = VT_DATE;
  date.date = value;
  picker.InvokeHelper(id, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, &date);
}

void PutPickerLong(CWnd& picker, DISPID id, LONG value) {
  static const BYTE params[] = VTS_I4;
  picker.InvokeHelper(id, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, value);
}

LONG GetPickerLong(CWnd& picker, DISPID id) {
  LONG value = 0;
  picker.InvokeHelper(id, DISPATCH_PROPERTYGET, VT_I4, &value, nullptr);
  return value;
}

}  // namespace

BOOL CTimeNanoSecondsTimePickerCtrlWrp::Create(LPCSTR, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                                               UINT id, CCreateContext*) {
  return CreateControl(GetClsid(), windowName, style, rect, parent, id);
}

BOOL CTimeNanoSecondsTimePickerCtrlWrp::Create(LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                                               CFile* persist, BOOL storage, BSTR licenseKey) {
  return CreateControl(GetClsid(), windowName, style, rect, parent, id, persist, storage, licenseKey);
}

void CTimeNanoSecondsTimePickerCtrlWrp::SetBackColor(OLE_COLOR colour) {
  // The cast only carries the 32 bits over: the system colour 0x80000005 travels as the long
  // -2147483643, and the cast in GetBackColor turns it back.
  PutPickerLong(*this, DISPID_BACKCOLOR, static_cast<LONG>(colour));
}

OLE_COLOR CTimeNanoSecondsTimePickerCtrlWrp::GetBackColor() {
  return static_cast<OLE_COLOR>(GetPickerLong(*this, DISPID_BACKCOLOR));
}

void CTimeNanoSecondsTimePickerCtrlWrp::SetFillColor(OLE_COLOR colour) {
  PutPickerLong(*this, DISPID_FILLCOLOR, static_cast<LONG>(colour));
}

OLE_COLOR CTimeNanoSecondsTimePickerCtrlWrp::GetFillColor() {
  return static_cast<OLE_COLOR>(GetPickerLong(*this, DISPID_FILLCOLOR));
}

void CTimeNanoSecondsTimePickerCtrlWrp::SetFont(LPDISPATCH font) {
  static const BYTE params[] = VTS_DISPATCH;
  InvokeHelper(DISPID_FONT, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, font);
}

void CTimeNanoSecondsTimePickerCtrlWrp::SetRefFont(LPDISPATCH font) {
  static const BYTE params[] = VTS_DISPATCH;
  // A reference assignment where SetFont makes a value assignment; the flag alone tells the two
  // apart, as id and argument are the same.
  InvokeHelper(DISPID_FONT, DISPATCH_PROPERTYPUTREF, VT_EMPTY, nullptr, params, font);
}

LPDISPATCH CTimeNanoSecondsTimePickerCtrlWrp::GetFont() {
  LPDISPATCH font = nullptr;
  InvokeHelper(DISPID_FONT, DISPATCH_PROPERTYGET, VT_DISPATCH, &font, nullptr);
  return font;
}

void CTimeNanoSecondsTimePickerCtrlWrp::SetEnabled(BOOL enabled) {
  static const BYTE params[] = VTS_BOOL;
  InvokeHelper(DISPID_ENABLED, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, params, enabled);
}

BOOL CTimeNanoSecondsTimePickerCtrlWrp::GetEnabled() {
  BOOL enabled = FALSE;
  // For VT_BOOL the helper writes a full BOOL, not a 16-bit VARIANT_BOOL, so the variable must be
  // a BOOL.
  InvokeHelper(DISPID_ENABLED, DISPATCH_PROPERTYGET, VT_BOOL, &enabled, nullptr);
  return enabled;
}

void CTimeNanoSecondsTimePickerCtrlWrp::SetTimeResolution(tagTimeAxisMinResolution resolution) {
  PutPickerLong(*this, kPickerResolutionId, resolution);
}

void CTimeNanoSecondsTimePickerCtrlWrp::SetTimeSpan(DATE span) { PutPickerDate(*this, kPickerSpanId, span); }

DATE CTimeNanoSecondsTimePickerCtrlWrp::GetTimeSpan() {
  VARIANT value;
  VariantInit(&value);
  // VT_VARIANT takes the result in whatever type the control gave it, and with it the duty to
  // clear it.
  InvokeHelper(kPickerSpanId, DISPATCH_PROPERTYGET, VT_VARIANT, &value, nullptr);
  // Converts in place. A failed conversion leaves the old contents in value, which still have to
  // be cleared.
  const HRESULT hr = VariantChangeType(&value, &value, 0, VT_DATE);
  const DATE span = SUCCEEDED(hr) ? value.date : 0;
  VariantClear(&value);
  // Thrown only after VariantClear, since the exception would skip it and leak a string or object
  // result.
  if (FAILED(hr)) AfxThrowOleException(hr);
  return span;
}

void CTimeNanoSecondsTimePickerCtrlWrp::SetMinTimeSpan(DATE span) { PutPickerDate(*this, kPickerMinSpanId, span); }

void CTimeNanoSecondsTimePickerCtrlWrp::SetMaxTimeSpan(DATE span) { PutPickerDate(*this, kPickerMaxSpanId, span); }

void CTimeNanoSecondsTimePickerCtrlWrp::SetMaxTimeUnit(tagTimeAxisMaxTimeUnit unit) {
  PutPickerLong(*this, kPickerMaxUnitId, unit);
}
