// The synchronisation signals of a multi-core target: five signal masks that the family target
// interface applies when the user program starts and breaks. In this order, as one block of five
// 32-bit words: start set, start clear, break set, break clear, pause.
#pragma once

#include "platform/com/Com.h"
#include "platform/core/WindowTypes.h"

inline constexpr int kSyncSigMaskCount = 5;

// The setup object's automation face. Every member takes the object's lock; a put that does not
// change a mask does not mark the setup modified.
struct DIZEBSyncSigSetup : IDispatch {
  virtual HRESULT get_Supported(VARIANT_BOOL* supported) = 0;
  // All masks 0, and the setup marked modified.
  virtual HRESULT Reset() = 0;
  virtual HRESULT get_OnStartSetSig(ULONG* mask) = 0;
  virtual HRESULT put_OnStartSetSig(ULONG mask) = 0;
  virtual HRESULT get_OnStartClrSig(ULONG* mask) = 0;
  virtual HRESULT put_OnStartClrSig(ULONG mask) = 0;
  virtual HRESULT get_OnBreakSetSig(ULONG* mask) = 0;
  virtual HRESULT put_OnBreakSetSig(ULONG mask) = 0;
  virtual HRESULT get_OnBreakClrSig(ULONG* mask) = 0;
  virtual HRESULT put_OnBreakClrSig(ULONG mask) = 0;
  virtual HRESULT get_PauseOnSigMask(ULONG* mask) = 0;
  virtual HRESULT put_PauseOnSigMask(ULONG mask) = 0;
};
KRV_INTERFACE_IID(DIZEBSyncSigSetup, "3920843E-33D5-42B3-8D24-704593C0C627")
KRV_DISPATCH_TABLE(DIZEBSyncSigSetup);

// What the target interface offers its family object; takes no lock of the target interface.
struct ITargIntfSyncSigSetup : IUnknown {
  virtual HRESULT SetSyncSigSupported(ULONG supported) = 0;
  // S_OK when the masks were modified since the flag was last cleared, S_FALSE when not (and
  // without a setup object, where masks is not written).
  virtual HRESULT GetSyncSigMasks(ULONG* masks, BOOL clear) = 0;
};
KRV_INTERFACE_IID(ITargIntfSyncSigSetup, "925CE4E1-D931-4FA1-9267-1F86213BC2F9")

// What the target interface offers clients: the setup dialog.
struct IZEBSyncSigSetupDlg : IUnknown {
  // S_OK when the target has sync signals, S_FALSE otherwise.
  virtual HRESULT IsSyncSigSetupAvailable() = 0;
  // S_OK and changed 1 when the user took new masks; S_FALSE when the dialog was cancelled or
  // not shown.
  virtual HRESULT ShowSyncSigSetup(HWND parent, BOOL* changed) = 0;
};
KRV_INTERFACE_IID(IZEBSyncSigSetupDlg, "C2B30DC7-8E34-4C82-84B9-3277E54D0F62")
