// The window of the host's refresh queue settings control (CLSID
// {B38A0C87-D8E9-4A62-B067-0C79F87A719A}): the control is made with CWnd::CreateControl and its
// properties and method are reached through its dispatch interface. Where the control is not
// registered, Create fails and no window is made.
#pragma once

#include "platform/ui/Afx.h"
#include "platform/ui/Ole.h"

KRV_DEFINE_GUID(CLSID_ZebAnimateQueueCtrl, "B38A0C87-D8E9-4A62-B067-0C79F87A719A");

class CZebAnimateQueueCtrlWrp : public CWnd {
  DECLARE_DYNCREATE(CZebAnimateQueueCtrlWrp)

 public:
  static const CLSID& GetClsid() { return CLSID_ZebAnimateQueueCtrl; }
  BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              CCreateContext* context = nullptr);
  BOOL Create(LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id, CFile* persist = nullptr,
              BOOL storage = FALSE, BSTR licenseKey = nullptr);

  // Dispatch id 1; 0 when the control cannot be asked.
  LONG GetQueueHandle();
  void SetQueueHandle(LONG handle);
  // Dispatch id 3: the debug server.
  void Init(LPUNKNOWN debugServer);
  LONG GetRunningTargetPeriod();
  void SetRunningTargetPeriod(LONG period);
  LONG GetHoldedTargetPeriod();
  void SetHoldedTargetPeriod(LONG period);
  OLE_COLOR GetBackColor();
  void SetBackColor(OLE_COLOR colour);
  // The font as IDispatch (one reference for the caller); put, and put by reference.
  LPDISPATCH GetFont();
  void SetFont(LPDISPATCH font);
  void SetRefFont(LPDISPATCH font);
};
