// The window of the time-span picker control (CLSID {8588C918-C92A-4277-92CE-856493443ED7}), a
// control for entering spans down to nanoseconds that is not part of this system: the control is
// made with CWnd::CreateControl and its properties are reached through its dispatch interface.
// Where the control is not registered, Create fails and no window is made. A failing call
// throws the class library's COleDispatchException (or COleException).
//
//   CTimeNanoSecondsTimePickerCtrlWrp picker;
//   if (picker.Create("Span", WS_CHILD | WS_VISIBLE, rect, this, IDC_SPAN)) {
//     picker.SetTimeResolution(TimeAxisResolutionMicroSeconds);
//     picker.SetTimeSpan(COleDateTimeMSSpan(0, 0, 0, 5));
//   }
#pragma once

#include "framework/charts/TimeAxisTranslation.h"
#include "platform/ui/Afx.h"
#include "platform/ui/Ole.h"

KRV_DEFINE_GUID(CLSID_TimeNanoSecondsTimePickerCtrl, "8588C918-C92A-4277-92CE-856493443ED7");

// The largest unit the picker shows its span in.
enum tagTimeAxisMaxTimeUnit : int32_t {
  TimeAxisMaxTimeUnitSeconds = 0,
  TimeAxisMaxTimeUnitMinutes = 1,
  TimeAxisMaxTimeUnitHours = 2,
  TimeAxisMaxTimeUnitDays = 3,
};

class CTimeNanoSecondsTimePickerCtrlWrp : public CWnd {
  DECLARE_DYNCREATE(CTimeNanoSecondsTimePickerCtrlWrp)

 public:
  static const CLSID& GetClsid() { return CLSID_TimeNanoSecondsTimePickerCtrl; }
  // The window's creation (virtual from here on: the class library's CWnd has none): the class
  // name and the context are not used, no persisted state is passed.
  virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      CCreateContext* context = nullptr);
  BOOL Create(LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id, CFile* persist = nullptr,
              BOOL storage = FALSE, BSTR licenseKey = nullptr);

  // The stock properties: back colour (-501), fill colour (-510), font (-512, as IDispatch: put,
  // put by reference; one reference for the caller of GetFont) and enabled (-514).
  void SetBackColor(OLE_COLOR colour);
  OLE_COLOR GetBackColor();
  void SetFillColor(OLE_COLOR colour);
  OLE_COLOR GetFillColor();
  void SetFont(LPDISPATCH font);
  void SetRefFont(LPDISPATCH font);
  LPDISPATCH GetFont();
  void SetEnabled(BOOL enabled);
  BOOL GetEnabled();
  // The picker's own properties (dispatch ids 1-5); spans are automation dates in days.
  void SetTimeResolution(tagTimeAxisMinResolution resolution);
  void SetTimeSpan(DATE span);
  DATE GetTimeSpan();
  void SetMinTimeSpan(DATE span);
  void SetMaxTimeSpan(DATE span);
  void SetMaxTimeUnit(tagTimeAxisMaxTimeUnit unit);
};
