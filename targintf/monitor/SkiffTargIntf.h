// CoSkiffTargIntf, the serial monitor target interface "KRV.SkiffTargIntf.4.5": the outer object
// of an aggregate over the generic target interface "KRV.TargIntf.4.5" (TargIntfBaseImpl). It
// reaches controllers without a debug probe through their bootstrap loader and the Skiff monitor:
// it owns the setup and the information objects, the one target port of the chip family, the
// monitor image and library, the memory access filter and the command handler; every interface
// not in its map is the inner object's.
//
//   ComPtr<IZEBComponent> component;                       // KRV.SkiffTargIntf.4.5 by ProgID
//   component->Init(coreDescription, empty, host);          // the inner object calls InitComponent
//   managed->Connect(1);                                    // PreparePort, the image, the boot
//   component->Cleanup();                                   // CleanupComponent
//
// The members are grouped by concern in their own files:
//   SkiffTargIntf.cpp            creation, aggregation, component operations, port and image
//   SkiffTargIntfConnection.cpp  connection, memory, user program, monitor extension, filter,
//                                command handler
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/header/ZEBCompSetupImpl.h"
#include "interfaces/ZEBMemoryMap.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Com.h"
#include "platform/com/StdInterfaces.h"
#include "targintf/common/TargIntfBaseImpl.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffLibrary.h"
#include "targintf/monitor/SkiffTargetPort.h"

class CSetupDlg;
class CZEBMcuInfoWrapper;

// The family interface of the object: one operation that answers S_OK.
struct ISkiffTargIntf : IUnknown {
  virtual HRESULT Reserved() = 0;
};
KRV_INTERFACE_IID(ISkiffTargIntf, "235743CC-0986-42DD-8237-EA6A9A7763BD")

KRV_DEFINE_GUID(CLSID_ZEBSkiffTargIntf, "D41FF21F-3A27-4D37-81A7-BD1D1A0B9D79");
KRV_DEFINE_GUID(LIBID_ZEBSkiffTargIntf, "7B4C8CAF-58EB-4A33-9256-BD52917CB2F7");
inline constexpr const char* kSkiffTargIntfProgId = "KRV.SkiffTargIntf.4.5";
inline constexpr const char* kSkiffTargIntfName = "SkiffTargIntf";
inline constexpr const char* kSkiffTargIntfDescription = "Skiffer Target Interface";
inline constexpr const char* kSkiffTargIntfVersion = "1.5.7";
// The setup command of the host's menu (the command group is the object's class id).
inline constexpr DWORD kSkiffCmdSetupTargIntf = 6;

// The object's command handler: the setup command, which opens the generic object's setup
// dialog over the host's desktop window.
class CSkiffTargIntfGuiItemList {
 public:
  void SetOuter(IUnknown* outer) { m_pOuter = outer; }
  void SetHostUnknown(IUnknown* host) { m_pHost = host; }
  void Detach() { m_pOuter = nullptr; }
  IUnknown* GetHost() const { return m_pHost; }
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text);
  HRESULT Exec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out);
  // Command 6: E_FAIL with arguments or without a host; else the setup dialog's answer.
  HRESULT OnSetupTargIntf(VARIANT* in);

 private:
  IUnknown* m_pOuter = nullptr;  // no reference: the object owns this list
  IUnknown* m_pHost = nullptr;   // no reference: the object's own identity
};

// The memory access filter of the controller's hidden ranges: reads give zeros (0x00040400),
// writes are dropped. It lives and dies with its object.
class CMyMemoryAccessFilter : public IZEBMemoryAccessFilter {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 0; }
  HRESULT WriteMem(ULONG, ULONG, ULONG, ULONG) override { return S_OK; }
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override;
  HRESULT WriteMemMulti(ULONG, ULONG, const ULONG*, const ULONG*, IUnknown*) override { return S_OK; }
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags) override;
  HRESULT WriteBlock(ULONG, ULONG, ULONG, const BYTE*, IUnknown*) override { return S_OK; }
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) override;

  // The ranges from the controller's "FilterMemAccRange%d" entries (0, 1, ... up to the first
  // missing or empty one; texts that do not scan are skipped).
  void LoadFilterRanges(CZEBMcuInfoWrapper& mcu);
  const std::vector<tagZEBMemRange>& Ranges() const { return m_ranges; }
  // Installs the filter over the ranges (TRUE without ranges); FALSE when it could not.
  BOOL InstallFilter(ITargIntfBase* base);
  void RemoveFilter(ITargIntfBase* base);
  ULONG GetCookie() const { return m_cookie; }

 private:
  std::vector<tagZEBMemRange> m_ranges;
  ULONG m_cookie = 0;
};

class CoSkiffTargIntf : public platform::ObjectRoot,
                        public ISupportErrorInfo,
                        public ITargIntfPreInit,
                        public ITargIntfComponent,
                        public ITargIntfConnection,
                        public ITargIntfMemAccess,
                        public ITargIntfUserApp,
                        public ITargIntfMonExt,
                        public ITargIntfCommDev,
                        public ITargIntfGetCompSetup,
                        public ITargIntfCompSetupDlg,
                        public TargIntfBaseImpl<CoSkiffTargIntf, ISkiffTargIntf> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoSkiffTargIntf)

  // ISupportErrorInfo is not in the map: the inner object answers it.
  BEGIN_COM_MAP(CoSkiffTargIntf)
    COM_INTERFACE_ENTRY(ITargIntfPreInit)
    COM_INTERFACE_ENTRY(ITargIntfComponent)
    COM_INTERFACE_ENTRY(ITargIntfConnection)
    COM_INTERFACE_ENTRY(ITargIntfMemAccess)
    COM_INTERFACE_ENTRY(ITargIntfUserApp)
    COM_INTERFACE_ENTRY(ITargIntfMonExt)
    COM_INTERFACE_ENTRY(ITargIntfCommDev)
    COM_INTERFACE_ENTRY(ISkiffTargIntf)
    COM_INTERFACE_ENTRY(ITargIntfGetCompSetup)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
    COM_INTERFACE_ENTRY(ITargIntfCompSetupDlg)
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_pInner.Get())
  END_COM_MAP()

  // Status values of the memory operations.
  static constexpr HRESULT kNotValid = 0x00040400, kNotAllValid = 0x00040402;

  CoSkiffTargIntf();
  ~CoSkiffTargIntf();
  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- ISupportErrorInfo, ISkiffTargIntf ----
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
  HRESULT Reserved() override { return S_OK; }

  // ---- ITargIntfPreInit (GetPredecessorInfo) ----
  HRESULT GetProfileSection(BSTR family, BSTR* section, BSTR* key) override;

  // ---- ITargIntfComponent ----
  HRESULT Init() override;    // InitComponent
  HRESULT Detach() override;  // CleanupComponent
  HRESULT SetLogLevel(ULONG level, IZEBLogSink* sink) override;
  HRESULT LogLevelChanged(ULONG level) override;
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) override;
  HRESULT ShowSetup(HWND, LONG) override { return E_NOTIMPL; }
  HRESULT RestoreSettings(IUnknown* guiFrame, IUnknown* workspace) override;
  HRESULT StoreSettings(IUnknown* guiFrame, IUnknown* workspace) override;
  HRESULT QueryCapability(ULONG id, ULONG* value) override;
  HRESULT WriteReport(IUnknown* file, LONG flags) override;  // WriteDiagInfo
  HRESULT GetVersion(IZEBVersionInfo** info, BSTR* text) override;

  // ---- ITargIntfConnection (SkiffTargIntfConnection.cpp) ----
  HRESULT Connect(LONG option) override;
  HRESULT Disconnect() override;
  HRESULT TestConnection() override;
  HRESULT ResetTarget() override;

  // ---- ITargIntfMemAccess ----
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override;
  HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                        IUnknown* flags) override;
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags) override;
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* flags) override;
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) override;
  HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) override;
  HRESULT CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) override;
  HRESULT CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) override;

  // ---- ITargIntfUserApp ----
  HRESULT Start(ULONG address, LONG userBreakpoints) override;  // StartUserApp
  HRESULT Break() override;                                     // BreakUserApp
  HRESULT Check() override;                                     // CheckUserApp
  HRESULT SingleStep(ULONG) override { return E_NOTIMPL; }
  HRESULT UpdateBreakpoints(LONG) override { return E_NOTIMPL; }

  // ---- ITargIntfMonExt ----
  HRESULT StartMonExt(ULONG address, ULONG bytes, void* params, ULONG flags) override;
  HRESULT GetMonExtResult(ULONG bytes, void* buffer, ULONG timeout, ULONG* count) override;

  // ---- ITargIntfCommDev ----
  HRESULT GetCommDevSerialNumber(ULONG* value) override;
  HRESULT GetCommDev(IUnknown** device) override;
  HRESULT GetChannel(LONG* channel) override;

  // ---- ITargIntfGetCompSetup ----
  HRESULT GetCompSetup(IDispatch** setup) override;
  HRESULT GetCompInfo(IDispatch** info) override;

  // ---- ITargIntfCompSetupDlg: the setup sheet over the working copy ----
  HRESULT PrepareSetup(HWND parent) override;  // CreateSetupDlg
  HRESULT ShowSetup(HWND parent) override;     // RunSetupDlg (S_OK for OK, S_FALSE otherwise)
  HRESULT ApplySetup(tagTargIntfSetupApply* apply) override;
  HRESULT SaveSetup(DIZEBStorage* storage) override;

  // ---- IOleCommandTarget and the command handler's entry points ----
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
  HRESULT Exec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) override;
  HRESULT QueryCommandStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text);
  HRESULT ExecCommand(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out);

  // ---- port and image ----
  BOOL PreparePort();
  void ReleasePort();
  BOOL LoadMonitorImage(const std::string& baseName);
  BOOL ShowPortSetup(CSetup* setup, HWND parent, LONG portType);
  BOOL IsMonitorArea(DWORD address, DWORD length);

  // ---- for the other parts of the object and the tests ----
  CSetup* Setup() const { return m_pSetup ? &m_pSetup->Collection() : nullptr; }
  CInfo* Info() const { return m_pInfo ? &m_pInfo->Collection() : nullptr; }
  CSkiffTargetPort* Port() const { return m_pPort; }
  CSkiffTargMon& TargMon() { return m_targMon; }
  CMyMemoryAccessFilter& Filter() { return m_filter; }
  BOOL IsShowHiddenPages() const { return m_bShowHiddenPages; }
  BOOL IsConnected() const { return m_bConnected; }
  DWORD GetRegsBaseAddr() const { return m_dwRegsBaseAddr; }
  DWORD GetStartAddress() const { return m_dwStartAddress; }
  DWORD GetInitialClockDiv() const { return m_dwInitialClockDiv; }
  CSkiffTargIntfGuiItemList& GuiItems() { return m_guiItems; }
  // The copy of the setup the setup dialog edits.
  const CSetup& WorkingSetup() const { return m_workingSetup; }
  // The sheet CreateSetupDlg made, until RunSetupDlg has run it.
  CSetupDlg* SetupDlg() const { return m_pSetupDlg; }

 private:
  HRESULT InitSteps();
  // The port of a chip family and port type (null: none); the setup's ProgID for types 2 to 4.
  CSkiffTargetPort* MakePort(DWORD archType, LONG portType, CSetup* setup, CInfo* info);
  BOOL SetPortChipKind();
  HRESULT ConnectSteps(LONG option);
  // FALSE from the port: the generic object is told, E_FAIL.
  HRESULT PortFailed();
  HRESULT BlockedByMonitor(DWORD address, DWORD length);

  BOOL m_bShowHiddenPages = FALSE;
  platform::ComPtr<ZEBCompSetupImpl<CSetup>> m_pSetup;
  platform::ComPtr<ZEBCompInfoImpl<CInfo>> m_pInfo;
  LONG m_nPortType = 0;
  CSkiffTargetPort* m_pPort = nullptr;
  CSkiffTargMon m_targMon;
  CSkiffLibrary m_library;
  BOOL m_bConnected = FALSE;
  CSkiffTargIntfGuiItemList m_guiItems;
  DWORD m_dwInitialClockDiv = 0;
  CSetup m_workingSetup;
  CMyMemoryAccessFilter m_filter;
  DWORD m_dwRegsBaseAddr = 0;
  DWORD m_dwStartAddress = 0;
  BOOL m_bSetupPrepared = FALSE;
  CSetupDlg* m_pSetupDlg = nullptr;
  void DeleteSetupDlg();
};
