// CoZrPVXTargIntf, the co-processor target interface of the second generation
// ("KRV.Zr2PVXTargIntf.4.5"): the outer object of an aggregate over the generic target interface
// "KRV.TargIntf.4.5", like the core object, but without a probe connection of its own. Every
// target access goes through the core object of the same controller (its
// ICoreToPvxTargIntfBridge, PvxCoreBridge.h) with the co-processor's JTAG client number as the
// access path; the object connects after the core, starts a channel by a service request and sees
// the co-processor halt in its cached context.
//
//   ComPtr<IZEBComponent> component;                 // KRV.Zr2PVXTargIntf.4.5 by ProgID
//   component->Init(pvxDescription, empty, host);     // binds the master core's bridge
//   managed->Connect(2);                              // after the core's connect
//   ComPtr<ITargIntfPVX> pvx; pvx->PVXCall(channel);  // InvokeChannel
//
// The first generation's co-processor object is the same class made with ZircelGen1: it binds to
// the master core of its own core entry, keeps "BREAK_TRACE" of the workspace profile, invokes a
// channel only through a free CPU_SRC3 and tells halts at user breakpoints apart (513).
#pragma once

#include <string>

#include "framework/header/ZebCfgProfileClient.h"
#include "interfaces/ZEBZircel.h"
#include "platform/com/ConnectionPoint.h"
#include "targintf/common/TargIntfBaseImpl.h"
#include "targintf/zircel2/MemoryAccessFilter.h"
#include "targintf/zircel2/PvxCoreBridge.h"
#include "targintf/zircel2/SetupEnums.h"
#include "targintf/zircel2/ZrTargIntfGui.h"

class CZEBQueryEntryWrapper;

KRV_DEFINE_GUID(CLSID_ZrPVXTargIntf, "0047CBCF-01FB-4373-8306-A23FB2778F64");
inline constexpr const char* kZrPVXTargIntfProgId = "KRV.Zr2PVXTargIntf.4.5";
inline constexpr const char* kZrPVXTargIntfName = "Zr2PVXTargIntf";
inline constexpr const char* kZrPVXTargIntfDescription = "Zircel2-PVX Target Interface";
// The first generation's co-processor object (zirctarg.so) is the same class made with ZircelGen1.
KRV_DEFINE_GUID(CLSID_ZrPVXTargIntfGen1, "B0939841-DE14-423C-8D23-0FBA1E74C18F");
inline constexpr const char* kZrPVXTargIntfGen1ProgId = "KRV.ZrPVXTargIntf.4.5";
inline constexpr const char* kZrPVXTargIntfGen1Name = "ZrPVXTargIntf";
inline constexpr const char* kZrPVXTargIntfGen1Description = "KRV Zircel-PVX Target Interface";
// The level-2 trace events of the co-processor's connection point.
KRV_DEFINE_GUID(IID_IZebPravL2EvtSink, "84A32AF1-E57B-11D4-9116-0001034962B6");

// The interrupt source register whose service request starts a channel: "StepIntReg" of the core
// description, overridden by a workspace's "IntSrcAdr" other than -1.
class CIntSrcAddress {
 public:
  static constexpr DWORD kDefault = 0xFFFEFFF0;
  void ReadFromCoreInfo(CZEBQueryEntryWrapper& core);
  void Load(DIZEBStorage* storage);
  DWORD Get() const { return m_dwAddress; }

 private:
  DWORD m_dwAddress = kDefault;
};

class CoZrPVXTargIntf : public platform::ObjectRoot,
                        public platform::ConnectionPointContainerImpl,
                        public ISupportErrorInfo,
                        public ITargIntfComponent,
                        public ITargIntfConnection,
                        public ITargIntfMemAccess,
                        public ITargIntfUserApp,
                        public ITargIntfCommDev,
                        public ITargIntfBreakpoints,
                        public ITargIntfPVX,
                        public ITargIntfStateAfterReset,
                        public TargIntfBaseImpl<CoZrPVXTargIntf, IZrPVXTargIntf>,
                        public IZebTraceResource {
 public:
  DECLARE_NOT_AGGREGATABLE(CoZrPVXTargIntf)

  // No ITargIntfRegAccess: the generic object hands its family no register object, so its own
  // described register access (width, the special flag, ITargIntfMemAccess 3 and 4) serves the
  // co-processor's registers.
  BEGIN_COM_MAP(CoZrPVXTargIntf)
  // The first generation has no ITargIntfStateAfterReset: the question goes to the inner object.
  if (!krvMap.identity && m_generation == ZircelGen1 && krvIid == platform::IidOf<ITargIntfStateAfterReset>())
    return m_pInner ? m_pInner->QueryInterface(krvIid, krvOut) : E_NOINTERFACE;
  COM_INTERFACE_ENTRY(ITargIntfComponent)
  COM_INTERFACE_ENTRY(ITargIntfConnection)
  COM_INTERFACE_ENTRY(ITargIntfMemAccess)
  COM_INTERFACE_ENTRY(ITargIntfUserApp)
  COM_INTERFACE_ENTRY(ITargIntfCommDev)
  COM_INTERFACE_ENTRY(ITargIntfBreakpoints)
  COM_INTERFACE_ENTRY(ITargIntfPVX)
  COM_INTERFACE_ENTRY(IZrPVXTargIntf)
  COM_INTERFACE_ENTRY(IZebTraceResource)
  COM_INTERFACE_ENTRY(IOleCommandTarget)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  COM_INTERFACE_ENTRY(ITargIntfStateAfterReset)
  COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_pInner.Get())
  END_COM_MAP()

  // The object's messages (res/Zirctarg2.rc).
  enum : UINT {
    IDS_PVX_CONNECTION_TEXT = 102,
    IDS_PVX_UNALIGNED = 33036,
    IDS_PVX_CANT_CONNECT = 33792,
    IDS_PVX_CONTEXT_FAILED = 33793,
    IDS_PVX_INFO_ENTRY = 33810,
    IDS_PVX_NO_MASTER = 33814,
    IDS_PVX_RUN_STATE_UNKNOWN = 33921,
    IDS_PVX_RECONNECTED = 33924,
  };
  static constexpr HRESULT kNotDone = 0x40400, kRetried = 0x40402, kConnectFailed = 0x80040401;

  explicit CoZrPVXTargIntf(ZircelGeneration generation = ZircelGen2);
  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- ISupportErrorInfo ----
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

  // ---- ITargIntfComponent ----
  HRESULT Init() override;    // InitComponent
  HRESULT Detach() override;  // ExitComponent
  HRESULT SetLogLevel(ULONG level, IZEBLogSink* sink) override;
  HRESULT LogLevelChanged(ULONG level) override;
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) override;
  HRESULT ShowSetup(HWND, LONG) override { return E_NOTIMPL; }
  HRESULT RestoreSettings(IUnknown* guiFrame, IUnknown* workspace) override {
    return InitGuiFrame(guiFrame, workspace);
  }
  HRESULT StoreSettings(IUnknown* guiFrame, IUnknown* workspace) override;
  HRESULT QueryCapability(ULONG, ULONG*) override { return S_FALSE; }
  HRESULT WriteReport(IUnknown*, LONG) override { return S_OK; }
  HRESULT GetVersion(IZEBVersionInfo** info, BSTR* text) override;

  // ---- ITargIntfConnection ----
  HRESULT Connect(LONG mode) override;
  HRESULT Disconnect() override;
  HRESULT TestConnection() override;
  HRESULT ResetTarget() override;

  // ---- ITargIntfMemAccess ----
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override;
  HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                        IUnknown* progress) override;
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags) override;
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) override;
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) override;
  HRESULT FillBlock(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT CopyBlock(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) override;

  // ---- ITargIntfUserApp ----
  HRESULT Start(ULONG address, LONG userBreakpoints) override;  // StartUserApp
  HRESULT Break() override;                                     // BreakUserApp
  HRESULT Check() override;                                     // CheckUserApp
  HRESULT SingleStep(ULONG) override { return E_NOTIMPL; }
  HRESULT UpdateBreakpoints(LONG userBreakpoints) override;

  // ---- ITargIntfCommDev: the core's device ----
  HRESULT GetCommDev(IUnknown** device) override;
  HRESULT GetChannel(LONG* value) override;

  // ---- ITargIntfBreakpoints: software breakpoints in the code memory, set by the core ----
  HRESULT CheckSwBreakpoint(ULONG, ULONG) override { return S_OK; }
  HRESULT SetSwBreakpoint(ULONG address, ULONG type, ULONG* saved) override;
  HRESULT ClearSwBreakpoint(ULONG address, ULONG type, ULONG saved) override;
  HRESULT Reserved(ULONG) override { return S_OK; }
  HRESULT CommitBreakpoints() override { return S_OK; }

  // ---- ITargIntfPVX ----
  HRESULT PVXCall(ULONG channel) override { return InvokeChannel(channel); }
  HRESULT IsAppRunningFlagClear() override { return m_bAppRunning ? S_OK : S_FALSE; }
  HRESULT InvokeChannel(ULONG channel);

  // ---- ITargIntfStateAfterReset ----
  HRESULT GetStateAfterReset() override { return m_bDummy ? S_OK : S_FALSE; }

  // ---- IZrPVXTargIntf ----
  HRESULT OnCoreConnected() override { return S_OK; }
  HRESULT GetNotifyPending(LONG* connected) override { return RefreshTargetState(connected); }
  // The first generation's master co-processor: connected (1) or not (0), then disconnected
  // through the generic object; a non-master one and the second generation do nothing.
  HRESULT RefreshTargetState(LONG* connected);
  HRESULT Test() override;

  // ---- IZebTraceResource: the master core's ----
  HRESULT GetTraceSource(LONG* source) override;
  HRESULT SetTraceSource(LONG source) override;

  // ---- the menu command "Invoke PVX Channel" through the GUI item list (ZrTargIntfGui.h) ----
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override {
    return m_guiItemList.QueryStatus(group, count, commands, text);
  }
  HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override {
    return m_guiItemList.Exec(group, id, option, in, out);
  }
  HRESULT InitGuiFrame(IUnknown* frame, IUnknown* storage);
  HRESULT StoreGuiSettings();
  CZrPvxTargIntfGuiItemList& GuiItemList() { return m_guiItemList; }

  // ---- for the tests ----
  DWORD GetIntSrcAddress() const { return m_intSrcAddress.Get(); }
  LONG GetJtagClient() const { return m_lJtagClient; }
  BOOL IsDummy() const { return m_bDummy; }
  const std::string& GetMcuName() const { return m_strMcuName; }
  const std::string& GetMasterName() const { return m_strMasterName; }
  BOOL IsNonMaster() const { return m_bNonMaster; }
  CZebCfgProfileClientImpl& BreakTrace() { return m_breakTrace; }
  CPvxCoreBridge& Bridge() { return m_bridge; }
  CMyMemoryAccessFilter& Filter() { return m_filter; }
  // Bit 6 of the cached context's first word clear: the channel has stopped.
  BOOL IsHalted();

 private:
  HRESULT InitSteps();
  HRESULT ConnectSteps(LONG mode);
  HRESULT CheckSteps();
  BOOL BindBridge();
  BOOL ReadContext();
  // The breakpoint table's set (throws when it fails).
  void ApplyBreakpoints(LONG userBreakpoints);
  // TRUE when the table names the breakpoint of the halt; user: whether it is the user's.
  BOOL CheckHaltAtBreakpoint(BOOL* user = nullptr);
  void OnHalted(BOOL known);
  // The stored error when there is one, else E_FAIL: a failed bridge access never answers success.
  HRESULT StoredFailure() const;
  // ITargIntfBase 56 on every address; the unaligned message when it refuses.
  HRESULT CheckAligned(ULONG mode, ULONG count, const ULONG* addresses);
  void Notify(ULONG mode, ULONG address, ULONG value, ULONG mask);
  HRESULT CommonResult(int result);
  ULONG Client() const { return static_cast<ULONG>(m_lJtagClient); }
  void SetRunState(LONG state) {
    if (m_pBase) m_pBase->SetRunState(state);
  }
  BOOL IsRunning() { return m_pBase && m_pBase->IsRunning() == S_OK; }
  BOOL IsFirstGeneration() const { return m_generation == ZircelGen1; }
  // The first generation's channel start through CPU_SRC3 (after PVX_CS is enabled).
  HRESULT RequestChannelGen1(ULONG channel, HRESULT enable);
  // The master core's interface I through the bridge's object.
  template <class I>
  platform::ComPtr<I> CoreInterface() {
    platform::ComPtr<I> face;
    if (m_bridge.Get()) m_bridge.Get()->QueryInterface(IID_PPV_ARGS(&face));
    return face;
  }

  ZircelGeneration m_generation;
  platform::ConnectionPoint m_pravL2Events{this, IID_IZebPravL2EvtSink};
  CIntSrcAddress m_intSrcAddress;
  LONG m_lJtagClient = 1;
  std::string m_strMcuName, m_strMasterName;
  BOOL m_bAppRunning = FALSE;
  CPvxCoreBridge m_bridge;
  BOOL m_bDummy = FALSE;
  CMyMemoryAccessFilter m_filter;
  BOOL m_bConnectionLost = FALSE;
  // First generation: the core entry is not its controller's master core (set by Init).
  BOOL m_bNonMaster = TRUE;
  // First generation: "BREAK_TRACE" of the debug server's profile, written to the workspace only.
  CZebCfgProfileClientImpl m_breakTrace{ZEBCFG_SYSTEM_BREAK_TRACE};
  CZrPvxTargIntfGuiItemList m_guiItemList{CMDGROUP_ZrPvxTargIntf};
};

// The class table's row of the second generation's co-processor object (zirctarg2.so).
platform::ClassEntry Zr2PVXTargIntfClassEntry();
