// Communication devices: the framework components through which a family's port talks to a probe
// or card (one component class per kind of device), the comm-device manager that hands them out
// by name or protocol and the information object that lists them. The generic target interface
// owns the device of its family; the devices themselves are outside this system, so the operations
// not named here keep their slots only.
#pragma once

#include "interfaces/ZEBCompSetup.h"
#include "interfaces/ZEBComponent.h"
#include "platform/com/Com.h"

// A communication device. Its own operations follow the component operations.
struct IZEBCommDev : IZEBComponent {
  // The device's type and firmware text.
  virtual HRESULT GetTypeText(BSTR* text) = 0;  // own 1
  // The text of an open channel; fails when the device no longer answers.
  virtual HRESULT GetChannelText(LONG channel, BSTR* text) = 0;  // own 2
  // The firmware text of the probe behind the device.
  virtual HRESULT GetFirmwareText(BSTR* text) {  // own 3
    if (text) *text = nullptr;
    return E_NOTIMPL;
  }
  // The first parameter of the device's channels.
  virtual HRESULT GetFirstChannelParam(ULONG* value) = 0;  // own 4
  // The second parameter of the device's channels.
  virtual HRESULT GetSecondChannelParam(ULONG* value) = 0;  // own 5
  // A channel's description: three words, the second the largest data block a command may carry,
  // the third the largest reply (bytes).
  virtual HRESULT GetChannelInfo(ULONG* words) = 0;  // own 6
  virtual HRESULT Reserved7() { return E_NOTIMPL; }
  virtual HRESULT Reserved8() { return E_NOTIMPL; }
  virtual HRESULT Reserved9() { return E_NOTIMPL; }
  virtual HRESULT Reserved10() { return E_NOTIMPL; }
  virtual HRESULT Reserved11() { return E_NOTIMPL; }
  // Opens a channel of a kind; out: its handle.
  virtual HRESULT OpenChannel(LONG kind, ULONG flags, ULONG argument, LONG* channel) = 0;  // own 12
  virtual HRESULT CloseChannel(LONG channel) = 0;                                       // own 13
  virtual HRESULT Reserved14() { return E_NOTIMPL; }
  // Sends a command with its parameter and data blocks on a channel; out: the transaction.
  virtual HRESULT SendCommand(LONG channel, ULONG code, ULONG paramBytes, const BYTE* params, ULONG dataBytes,
                              const BYTE* data, ULONG* transaction) = 0;  // own 15
  // Waits for a transaction's end: its HRESULT is the completion status. With a reply buffer the
  // reply is copied (at most capacity bytes) and its length given.
  virtual HRESULT WaitCommand(ULONG transaction, ULONG timeout, ULONG capacity, BYTE* reply,
                              ULONG* replyBytes) = 0;  // own 16
};
KRV_INTERFACE_IID(IZEBCommDev, "13D22140-56CC-11D3-9D79-00105AAF26D3")

// The device's events; the fourth tells its client that the device has news.
struct _IZEBCommDevEvents : IUnknown {
  virtual HRESULT OnCommDevEvent1() = 0;
  virtual HRESULT OnCommDevEvent2() = 0;
  virtual HRESULT OnCommDevEvent3() = 0;
  virtual HRESULT OnCommDevNotify() = 0;
};
KRV_INTERFACE_IID(_IZEBCommDevEvents, "2E41FAB0-56CC-11D3-9D79-00105AAF26D3")

// Two calls of a device that the target interface's clients reach through it; their meaning is
// the device's. The target interface resolves a connection problem the device reported with them:
// Call1(parent window, problem data) for a problem of the first kind, Call2(parent window) for
// one of the second.
struct IZEBCommDevCalls : IUnknown {
  virtual HRESULT Reserved1() { return E_NOTIMPL; }
  virtual HRESULT Call1(intptr_t a, LONG b) = 0;  // 4
  virtual HRESULT Call2(intptr_t a) = 0;          // 5
};
KRV_INTERFACE_IID(IZEBCommDevCalls, "B7A0374B-5277-4908-B080-CE8D8679E349")

// A device's component setup, where its "DeviceNumber" is set.
struct IZEBCommDevSetupAccess : IUnknown {
  virtual HRESULT Reserved1() { return E_NOTIMPL; }
  virtual HRESULT Reserved2() { return E_NOTIMPL; }
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT GetCompSetup(DIZEBCompSetup** setup) = 0;  // 8
};
KRV_INTERFACE_IID(IZEBCommDevSetupAccess, "3A41BEE8-A244-41A5-B41F-B0A407B6840B")

// ---------------------------------------------------------------- the comm-device manager

inline constexpr const char* kCommDevManagerProgId = "KRV.CommDevManager.4.5";
inline constexpr const char* kCommDevInfoProgId = "KRV.CommDevInfo.4.5";

struct DIZEBCommDevManager : IDispatch {
  // ok: VARIANT_TRUE when the manager is ready.
  virtual HRESULT Initialize(VARIANT_BOOL full, VARIANT_BOOL* ok) = 0;
  virtual HRESULT GetCommDevInfo(IDispatch** info) = 0;
  // The device of a name (VT_BSTR) or of a protocol mask (VT_I8); S_FALSE and null when none.
  virtual HRESULT GetCommDev(VARIANT key, IUnknown** device) = 0;
  // owner: the owner window as VT_I8; chosen: the device name the user picked.
  virtual HRESULT SelectCommDev(VARIANT owner, BSTR current, LONG flags, BSTR* chosen) = 0;
  virtual HRESULT CheckCommDev(BSTR name, VARIANT_BOOL* ok) = 0;
  virtual HRESULT GetDisplayName(BSTR name, BSTR* text) = 0;
};
KRV_INTERFACE_IID(DIZEBCommDevManager, "FC4BC09C-67D3-43E0-943A-42FF93FBF1FF")
KRV_DEFINE_GUID(DIID__DZEBCommDevManagerEvents, "69D7B4FB-2A7E-47BA-88FA-E9D14B07508F");

// What the manager hands out for a call of the generic target interface's CallCommDevManager.
struct IZEBCommDevManagerCall : IUnknown {
  virtual HRESULT Reserved1() { return E_NOTIMPL; }
  virtual HRESULT Reserved2() { return E_NOTIMPL; }
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT Call(LONG value) = 0;  // 7
};
KRV_INTERFACE_IID(IZEBCommDevManagerCall, "5C0F3A64-8E51-4B0C-9A6E-0C2D7F1E4B91")

// The manager's custom interface.
struct IZEBCommDevManager : IUnknown {
  // Registers a client object of the manager (the target manager registers itself with flag 1).
  virtual HRESULT RegisterClient(LONG flag, IUnknown* client, DWORD* cookie) = 0;  // 3
  virtual HRESULT UnregisterClient(DWORD cookie) = 0;
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT Reserved6() { return E_NOTIMPL; }
  virtual HRESULT Reserved7() { return E_NOTIMPL; }
  virtual HRESULT Reserved8() { return E_NOTIMPL; }
  virtual HRESULT GetCallObject(ULONG a, ULONG b, IZEBCommDevManagerCall** object) = 0;  // 11
  // The display text of a protocol mask.
  virtual HRESULT GetProtocolText(ULONG low, ULONG high, BSTR* text) = 0;  // 12
};
KRV_INTERFACE_IID(IZEBCommDevManager, "A739E6F6-BC28-4790-9FF6-7A6F43A196F8")

// The devices the information object lists.
struct DIZEBCommDevDeviceInfo : IDispatch {
  virtual HRESULT GetName(BSTR* name) = 0;
};
KRV_INTERFACE_IID(DIZEBCommDevDeviceInfo, "0E5B7C21-93A4-4F86-B1D2-6A8C3E9F0D57")

struct DIZEBCommDevInfo : IDispatch {
  virtual HRESULT Initialize(VARIANT_BOOL full) = 0;  // 7
  virtual HRESULT Uninitialize() = 0;                 // 8
  // The display text and the name of the listed entry at index (VT_I4); S_FALSE past the end.
  virtual HRESULT GetEntryText(VARIANT index, BSTR* text) = 0;  // 9
  virtual HRESULT GetEntryName(VARIANT index, BSTR* name) = 0;  // 10
  // Reads the list of devices again.
  virtual HRESULT Refresh() = 0;
  // The entry at index (VT_I4) of a kind.
  virtual HRESULT GetDevice(VARIANT index, LONG kind, IDispatch** entry) = 0;
};
KRV_INTERFACE_IID(DIZEBCommDevInfo, "FA7ABE7F-BB9D-45E1-B0DC-B7B35C00B145")
KRV_DEFINE_GUID(DIID__DZEBCommDevInfoEvents, "2EE275C7-F440-49B3-B288-8E34352C5362");
KRV_DEFINE_GUID(IID_IZEBCommDevInfo, "7CE09A58-2776-4D8F-AC2C-A3B5B2F03838");
