// The target interface of a core: the component operations, then the target operations. The
// first ones are declared here, up to the memory primitives that the framework's memory access
// calls; the target interface component declares the rest after them, in its order.
//
// Every memory primitive takes the access mode first: its low byte is the access (1, 2 and 3
// for 8-, 16- and 32-bit words, 3 for blocks), bits 8 to 15 select the memory space (0 the
// first). Results are HRESULTs, success codes above 0 included.
#pragma once

#include "interfaces/ZEBComponent.h"
#include "interfaces/ZEBDataUtils.h"

struct IZEBTargIntf : IZEBComponent {
  // The connection state (0 not connected, 1 idle, 2 command running, 3 monitor extension
  // executing) and, when text is not null, its text.
  virtual HRESULT GetConnectionState(BSTR* text, LONG* state) = 0;
  virtual HRESULT Connect(LONG mode, ULONG* state) = 0;
  virtual HRESULT Disconnect(LONG mode) = 0;
  virtual HRESULT GetTargetVersion(BSTR* version) = 0;
  virtual HRESULT TestConnection(ULONG* state) = 0;
  virtual HRESULT ResetTarget(ULONG* state) = 0;
  virtual HRESULT ExecSpecialCmd(BSTR command) = 0;

  // One word; the mask selects the bits written.
  virtual HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) = 0;
  virtual HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) = 0;
  virtual HRESULT ModifyMem(ULONG mode, ULONG command, ULONG address, ULONG mask) = 0;
  virtual HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                IUnknown* progress) = 0;
  virtual HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                               IZEBFlagArray* flags) = 0;
  virtual HRESULT ModifyMemMulti(ULONG mode, ULONG command, ULONG count, const ULONG* addresses, ULONG mask,
                                 IUnknown* progress) = 0;
  // A block of bytes. A flag array given to ReadBlock is enlarged to at least count flags
  // (dropped for the read when it cannot be) and marks byte by byte whether the byte was read.
  virtual HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) = 0;
  virtual HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) = 0;
};
KRV_INTERFACE_IID(IZEBTargIntf, "4F31DD60-F576-11D2-B0CD-0000B45B10B3")

// The target interface's automation interface: memory and registers by name, connection, the
// user application and the target interface's auxiliary objects. A member the object does not
// serve answers E_NOTIMPL.
struct DIZEBTargIntf : IDispatch {
  virtual HRESULT GetVersionText(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT GetCompSetup(IUnknown**) { return E_NOTIMPL; }
  virtual HRESULT GetCompInfo(IUnknown**) { return E_NOTIMPL; }
  // option: "Reset", "Break", "KeepRunning" or the number 0 to 2.
  virtual HRESULT Connect(VARIANT /*option*/, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT Disconnect(VARIANT /*reserved*/) { return E_NOTIMPL; }
  virtual HRESULT IsConnected(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT Reserved7(LONG) { return E_NOTIMPL; }
  virtual HRESULT ResetTarget(VARIANT_BOOL*) { return E_NOTIMPL; }
  // address: a number, or a text naming a register or a symbol; width: 1 byte, 2 word, 3 double
  // word, empty for the target interface's choice.
  virtual HRESULT WriteMem(VARIANT /*address*/, VARIANT /*value*/, VARIANT /*width*/, VARIANT_BOOL*) {
    return E_NOTIMPL;
  }
  virtual HRESULT ReadMem(VARIANT /*address*/, VARIANT /*width*/, VARIANT* /*value*/) { return E_NOTIMPL; }
  virtual HRESULT WriteArray(VARIANT /*address*/, IUnknown* /*array*/, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT ReadArray(VARIANT /*address*/, IUnknown* /*array*/, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT WriteSections(IUnknown* /*sectionList*/, LONG /*mode*/, VARIANT /*option*/, VARIANT_BOOL*) {
    return E_NOTIMPL;
  }
  virtual HRESULT ReadSections(IUnknown* /*sectionList*/, VARIANT /*option*/, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT Reserved15(LONG) { return E_NOTIMPL; }
  virtual HRESULT GetUserAppPC(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT StartUserApp(VARIANT /*address*/, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT BreakUserApp(VARIANT /*reserved*/, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT IsUserAppRunning(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT GetCommDev(IUnknown**) { return E_NOTIMPL; }
  virtual HRESULT GetPravCfg(IUnknown**) { return E_NOTIMPL; }
  virtual HRESULT Reserved22(IUnknown**) { return E_NOTIMPL; }
  virtual HRESULT GetSuspendCfg(IUnknown**) { return E_NOTIMPL; }
  virtual HRESULT GetMemMapHandler(IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT GetCoreInfo(IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT GetName(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT GetUserStreamHandler(IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT IsRunning(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT GetTimeMeasurement(IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT GetSyncSigSetup(IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT GetStatistics(IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT GetCore(IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT CanStepToAddress(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT SingleStep(VARIANT /*address*/, VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT GetDebugSystem(IUnknown**) { return E_NOTIMPL; }
};
KRV_INTERFACE_IID(DIZEBTargIntf, "5782C095-4522-47DE-9479-02D756AE6A59")

// What the objects of GetPravCfg and GetSuspendCfg answer.
KRV_DEFINE_GUID(IID_ZEBTargIntfPravCfg, "7E91B8A3-C3F7-4F42-8B98-A77BA7FE5ACE");
KRV_DEFINE_GUID(IID_ZEBTargIntfSuspendCfg, "03D30511-19CE-4E76-AA04-22CCFBEB945C");

// The target interface's setup dialog, shown modally.
struct IZEBTargIntfSetupDlg : IUnknown {
  virtual HRESULT ShowSetupDlg(HWND parent, LONG modal, LONG connected, LONG* result) = 0;
};
KRV_INTERFACE_IID(IZEBTargIntfSetupDlg, "FC34C6FA-1DD9-40FB-9B3F-25C03A092B1D")

// The target interface's trigger dialog (IZEBTargIntfTriggerDlg) is declared in ZEBArmTrace.h.

// A further face of the object that stands for a core (a debug server's or the target manager's):
// its eleventh operation hands out the object that carries the core's IZEBTargIntf.
struct IZEBCoreTargIntfAccess : IUnknown {
  virtual HRESULT Reserved0() { return E_NOTIMPL; }
  virtual HRESULT Reserved1() { return E_NOTIMPL; }
  virtual HRESULT Reserved2() { return E_NOTIMPL; }
  virtual HRESULT Reserved3() { return E_NOTIMPL; }
  virtual HRESULT Reserved4() { return E_NOTIMPL; }
  virtual HRESULT Reserved5() { return E_NOTIMPL; }
  virtual HRESULT Reserved6() { return E_NOTIMPL; }
  virtual HRESULT Reserved7() { return E_NOTIMPL; }
  virtual HRESULT Reserved8() { return E_NOTIMPL; }
  virtual HRESULT Reserved9() { return E_NOTIMPL; }
  virtual HRESULT GetTargIntfObject(IUnknown** object) = 0;
};
KRV_INTERFACE_IID(IZEBCoreTargIntfAccess, "C8E1E3E0-EB3B-11D1-B41B-006097804445")
