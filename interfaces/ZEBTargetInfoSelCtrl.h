// The target selection control of targbase ("KRV.TargetInfoSelCtrl.4.5"): a windowed control
// that lists target configurations and reports the one chosen to its container.
#pragma once

#include "platform/com/Com.h"

KRV_DEFINE_GUID(CLSID_TargetInfoSelCtrl, "F67B5F2E-91DD-4D1B-A7E4-C00533F0DFBA");
KRV_DEFINE_GUID(LIBID_TargetInfoSelCtrlLib, "7B4C8CAF-58EB-4A33-9256-BD52917CB2F7");
inline constexpr const char* kTargetInfoSelCtrlProgId = "KRV.TargetInfoSelCtrl.4.5";

// TargetPath (dispid 1): the selected path; putting one selects it. Enabled (dispid 2): 0 disables
// the list and both buttons.
struct IZEBTargetInfoSelCtrl : IDispatch {
  virtual HRESULT get_TargetPath(BSTR* path) = 0;
  virtual HRESULT put_TargetPath(BSTR path) = 0;
  virtual HRESULT get_Enabled(LONG* enabled) = 0;
  virtual HRESULT put_Enabled(LONG enabled) = 0;
};
KRV_INTERFACE_IID(IZEBTargetInfoSelCtrl, "415270C9-972F-45CE-92B6-D853A6BBA336")
KRV_DISPATCH_TABLE(IZEBTargetInfoSelCtrl);

// The events (a dispatch interface): 1 SelectionChanged(BSTR path), 2 SelectionConfirmed(). A
// sink may implement this struct over DispatchImpl, or answer Invoke itself.
struct _IZEBTargetInfoSelEvents : IDispatch {
  virtual HRESULT SelectionChanged(BSTR path) = 0;
  virtual HRESULT SelectionConfirmed() = 0;
};
KRV_INTERFACE_IID(_IZEBTargetInfoSelEvents, "C2D1ECBB-CE90-45B3-AE47-C83EDF4C558C")
KRV_DISPATCH_TABLE(_IZEBTargetInfoSelEvents);
inline constexpr DISPID kSelectionChangedId = 1;
inline constexpr DISPID kSelectionConfirmedId = 2;
