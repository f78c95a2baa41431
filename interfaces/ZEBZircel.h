// The interfaces of the 32-bit family's core target interfaces (both generations).
#pragma once

#include "platform/com/Com.h"
#include "platform/core/WindowTypes.h"

// The level-2 trace hardware of a core, handed to one trace source at a time.
struct IZebTraceResource : IUnknown {
  // 3: the source that holds the trace; -1 when none.
  virtual HRESULT GetTraceSource(LONG* source) = 0;
  // 4: routes the trace to a source, -1 releases it; E_FAIL when the routing failed (the
  // source is kept all the same).
  virtual HRESULT SetTraceSource(LONG source) = 0;
};
KRV_INTERFACE_IID(IZebTraceResource, "9148C584-ECF7-4932-B6EC-B22AE6805D6B")

struct IZrPravL2 : IUnknown {
  // 3: the address the port last started the core at (0xFFFFFFFF until the first start); E_FAIL
  // without a port.
  virtual HRESULT GetStartAddress(ULONG* address) = 0;
};
KRV_INTERFACE_IID(IZrPravL2, "1DA22D74-F2A3-4644-BC15-C1F2C03D1425")

// The second-generation core target interface's own interface: five operations after IUnknown.
// Only 3 and 4 have a behaviour; 5 to 7 hold their slots and answer E_NOTIMPL.
struct IZrCoreTargIntf : IUnknown {
  // 3: 1 (TRUE) while the object is not reserved, else 0.
  virtual HRESULT IsAvailable() = 0;
  // 4: S_OK.
  virtual HRESULT Reserved4() = 0;
  // 5, 6, 7: E_NOTIMPL.
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
};
KRV_INTERFACE_IID(IZrCoreTargIntf, "CA654D90-732B-11D3-BA95-00400141A0CE")
// The same interface as the first-generation core object offers it: four operations, without
// the leading flag query, so its operations 3 to 6 are the second generation's 4 to 7.
struct IZrCoreTargIntf1 : IUnknown {
  // 3: S_OK.
  virtual HRESULT Reserved3() = 0;
  // 4, 5, 6: E_NOTIMPL.
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
};
KRV_INTERFACE_IID(IZrCoreTargIntf1, "CA654D90-732B-11D3-BA95-00400141A0CE")

// The co-processor target interface's own interface; the core calls 3 and 4 of every co-processor
// attached to it.
struct IZrPVXTargIntf : IUnknown {
  // 3: the core has connected.
  virtual HRESULT OnCoreConnected() = 0;
  // 4: whether the co-processor wants the next connect told (left as it is when it does not).
  virtual HRESULT GetNotifyPending(LONG* pending) = 0;
  // 5: S_OK.
  virtual HRESULT Test() = 0;
};
KRV_INTERFACE_IID(IZrPVXTargIntf, "18E09450-732D-11D3-BA95-00400141A0CE")

// The data cache ranges of a core, a list of word pairs that the communication-device port hands
// to the probe. The list's own operations answer without effect; clients read it.
struct DIZEBDcacheHandler : IDispatch {
  // 7: S_FALSE, nothing handed out.
  virtual HRESULT GetEnumerator(IUnknown** enumerator) = 0;
  // 8: the number of entries.
  virtual HRESULT GetCount(LONG* count) = 0;
  // 9, 10: the first or second word of an entry; E_INVALIDARG past the end.
  virtual HRESULT GetFirstWord(LONG index, VARIANT* value) = 0;
  virtual HRESULT GetSecondWord(LONG index, VARIANT* value) = 0;
  // 11: E_INVALIDARG unless both words are numbers; otherwise index -1 and S_FALSE, nothing added.
  virtual HRESULT Add(VARIANT first, VARIANT second, LONG* index) = 0;
  // 12, 13: done 0 and S_FALSE, nothing removed.
  virtual HRESULT Remove(LONG index, VARIANT_BOOL* done) = 0;
  virtual HRESULT RemoveAll(VARIANT_BOOL* done) = 0;
};
KRV_INTERFACE_IID(DIZEBDcacheHandler, "381F5ABC-43AC-4E8B-B2CF-0F7B16592D5C")
KRV_DISPATCH_TABLE(DIZEBDcacheHandler);

struct IZEBDcacheHandler : IUnknown {
  // 3: S_FALSE, nothing handed out.
  virtual HRESULT GetRangeObject(LONG index, IUnknown** object) = 0;
  // 4, 5: S_OK for a storage node, else E_INVALIDARG; nothing is read or written.
  virtual HRESULT Load(IUnknown* storage) = 0;
  virtual HRESULT Save(IUnknown* storage) = 0;
};
KRV_INTERFACE_IID(IZEBDcacheHandler, "2DB36E95-DA58-44AF-89FB-188884DC900B")

// The core's trigger (debug event) set-up, opened from a menu: operation 3 with the parent window.
struct IZEBHandleDebugEvents : IUnknown {
  virtual HRESULT ShowDebugEventsDialog(HWND parent) = 0;
};
KRV_INTERFACE_IID(IZEBHandleDebugEvents, "B70EF2CD-6CA3-4C6D-B7E5-5AD4D5A2D922")

// The core's trap handling set-up: operation 3 shows its dialog for the parent window; S_OK when
// it was confirmed and its settings taken over, S_FALSE when cancelled.
struct IZEBHandleTargetExceptions : IUnknown {
  virtual HRESULT ShowTargetExceptionsDialog(HWND parent) = 0;
};
KRV_INTERFACE_IID(IZEBHandleTargetExceptions, "4923C95A-8C33-4411-8E5D-7EED5FE0E1AB")

// The core's peripheral suspend set-up: operation 3 shows its dialog for the parent window,
// operation 4 answers S_OK.
struct IZEBHandlePeripheralSuspend : IUnknown {
  virtual HRESULT ShowSuspendDialog(HWND parent) = 0;
  virtual HRESULT IsSuspendSupported() = 0;
};
KRV_INTERFACE_IID(IZEBHandlePeripheralSuspend, "B8D1B5E8-40C5-41D2-9514-FD332B56AF1B")

// The core's services to the co-processor target interface of the same controller, which has no
// probe connection of its own. `client` is the co-processor's JTAG client, the port mode of the
// core's port operations. The memory slots answer S_OK, 0x40400 (not done), 0x40402 (done after a
// retry-class event) or a failure.
struct ICoreToPvxTargIntfBridge : IUnknown {
  virtual HRESULT ConnectPvx(ULONG mode, ULONG* id, LONG* running) = 0;  // 3
  virtual HRESULT DisconnectPvx() = 0;  // 4
  // The 68-byte context record (the caller fills the register-block and data bases).
  virtual HRESULT ReadPvxContext(ULONG client, DWORD* record) = 0;  // 5
  // S_OK set, 1 not writable, 2, E_FAIL.
  virtual HRESULT SetPvxBreakpoint(ULONG client, ULONG address, ULONG* saved) = 0;  // 6
  virtual HRESULT ClearPvxBreakpoint(ULONG client, ULONG address, ULONG saved) = 0;  // 7
  // The 24-byte start record; running: the co-processor still runs after the delay.
  virtual HRESULT StartPvx(ULONG client, const DWORD* record, LONG* running) = 0;  // 8
  virtual HRESULT WriteWord(ULONG client, ULONG mode, ULONG address, ULONG value, ULONG mask) = 0;  // 9
  virtual HRESULT ReadWord(ULONG client, ULONG mode, ULONG address, ULONG* value) = 0;  // 10
  virtual HRESULT WriteList(ULONG client, ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                            const ULONG* masks, ULONG last) = 0;  // 11
  virtual HRESULT ReadList(ULONG client, ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                           IUnknown* option) = 0;  // 12
  // progress: an IZEBFlagArray; blocked access marks the whole size in it.
  virtual HRESULT WriteBlock(ULONG client, ULONG address, ULONG size, const BYTE* data, IUnknown* progress) = 0;  // 13
  virtual HRESULT ReadBlock(ULONG client, ULONG address, ULONG size, BYTE* data, IUnknown* progress) = 0;  // 14
  virtual HRESULT Checksum(ULONG client, ULONG address, ULONG size, ULONG* checksum) = 0;  // 15
  virtual HRESULT GetSecondaryStatus(LONG* status) = 0;  // 16
  // S_OK when a 32-bit read at the address succeeds (or access is blocked while running), else 1.
  virtual HRESULT CheckReadable(ULONG client, ULONG address) = 0;  // 17
  virtual HRESULT GetFilterMemAcc(LONG* value) = 0;  // 18
  virtual HRESULT AttachCoprocessor(IUnknown* component) = 0;  // 19
  virtual HRESULT DetachCoprocessor(IUnknown* component) = 0;  // 20
};
KRV_INTERFACE_IID(ICoreToPvxTargIntfBridge, "FC3F0AC0-E3A4-4D0F-897E-EE70A6EDF127")
