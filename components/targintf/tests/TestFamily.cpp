/*
 * Plays the family side of a target interface: a COM object that aggregates the generic object and
 * answers its calls from a script. FinalConstruct creates the inner object, Init then binds the
 * family to its core and takes that core's script, and later calls record themselves in m_script
 * before answering from it. Memory accesses pass through Record first, then go to the probe port
 * or, after a range check, to a byte array. The call log and the core scripts are shared by the
 * families of the module under one lock, while m_script has none.
 */
#include "components/targintf/tests/TestFamily.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>

#include "components/targintf/tests/TestFamilyZan.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "interfaces/ZEBSyncSig.h"
#include "interfaces/ZEBTargIntfArch.h"
#include "interfaces/ZEBUtilities.h"
#include "platform/core/Text.h"

namespace {

// COM hands out the non-delegating IUnknown of an aggregated object only when IID_IUnknown is
// asked for, so another interface cannot be requested here while outer is set.
HRESULT CreateInnerByClass(IUnknown* outer, IUnknown** inner) {
  return CoCreateInstance(CLSID_CoZEBTargIntf, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(inner));
}

// Read once in each FinalConstruct, so a change affects the families created after it; atomic
// because a test may set it while another thread creates one.
std::atomic<TestFamilyInnerCreator> g_creator{&CreateInnerByClass};

// Built at its first use, which C++ makes thread-safe. Each module that links this code has its
// own copy, which is why KrvTestFamilyShared exports the address.
CTestFamilyShared& SharedState() {
  static CTestFamilyShared shared;
  return shared;
}

// Two bases declare a ShowSetup: the one with a LONG belongs to ITargIntfComponent, the one with
// the owner alone to ITargIntfCompSetupDlg. They have separate scripted answers.
class CTestFamily : public platform::ObjectRoot,
                    public ITestFamilyScript,
                    public ITargIntfComponent,
                    public ITargIntfPreInit,
                    public ITargIntfConnection,
                    public ITargIntfUserApp,
                    public ITargIntfMemAccess,
                    public ITargIntfMemModify,
                    public ITargIntfBreakpoints,
                    public ITargIntfMonExt,
                    public ITargIntfRegAccess,
                    public ITargIntfOv2RegBank,
                    public ITargIntfCompSetupDlg,
                    public ITargIntfStateAfterReset,
                    public ITargIntfDownloadEvents,
                    public ITargIntfSyncGroupHandling,
                    public ITargIntfCommDev,
                    public ITargIntfGetCompSetup,
                    public ITargIntfPVX {
 public:
  // The family is itself the outer object: it passes its own IUnknown to the inner one as the
  // controlling identity.
  DECLARE_NOT_AGGREGATABLE(CTestFamily)

  BEGIN_COM_MAP(CTestFamily)
    COM_INTERFACE_ENTRY(ITestFamilyScript)
    if (Offered(krvIid)) {
      // An interface whose offer bit is cleared skips this whole block and falls through to the
      // inner object at the end of the map, as if the family did not implement it.
      COM_INTERFACE_ENTRY(ITargIntfComponent)
      COM_INTERFACE_ENTRY(ITargIntfPreInit)
      COM_INTERFACE_ENTRY(ITargIntfConnection)
      COM_INTERFACE_ENTRY(ITargIntfUserApp)
      COM_INTERFACE_ENTRY(ITargIntfMemAccess)
      COM_INTERFACE_ENTRY(ITargIntfMemModify)
      if (m_script.breakpoints && krvIid == platform::IidOf<ITargIntfBreakpoints>())
        return m_script.breakpoints->QueryInterface(krvIid, krvOut);
      // Reached for ITargIntfBreakpoints only when the script names no object of its own; the
      // return above has to come first, or this entry would answer with the family's software
      // breakpoints.
      COM_INTERFACE_ENTRY(ITargIntfBreakpoints)
      COM_INTERFACE_ENTRY(ITargIntfMonExt)
      COM_INTERFACE_ENTRY(ITargIntfRegAccess)
      COM_INTERFACE_ENTRY(ITargIntfOv2RegBank)
      COM_INTERFACE_ENTRY(ITargIntfCompSetupDlg)
      COM_INTERFACE_ENTRY(ITargIntfStateAfterReset)
      COM_INTERFACE_ENTRY(ITargIntfDownloadEvents)
      COM_INTERFACE_ENTRY(ITargIntfSyncGroupHandling)
      COM_INTERFACE_ENTRY(ITargIntfCommDev)
      COM_INTERFACE_ENTRY(ITargIntfGetCompSetup)
      COM_INTERFACE_ENTRY(ITargIntfPVX)
    }
    // Has to stay last: it passes on whatever is still unanswered, so placed earlier it would hide
    // the family's own interfaces behind the inner object's.
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_inner.Get())
  END_COM_MAP()

  HRESULT FinalConstruct() {
    // As a family does: create the inner object, check the contract, give it the family's name.
    if (const HRESULT hr = g_creator.load()(GetUnknown(), &m_inner); FAILED(hr)) return hr;
    // Kept to this scope. Interfaces of an aggregated object count their references on the outer
    // one, so a member holding such a pointer would keep the family alive by itself.
    platform::ComPtr<IBaseCompInit> init;
    if (FAILED(m_inner->QueryInterface(IID_PPV_ARGS(&init)))) return E_NOINTERFACE;
    // Compared with S_OK because S_FALSE is a success code too and would pass a FAILED test.
    if (init->CheckVersion(kTargIntfContractVersion) != S_OK) return E_FAIL;
    init->SetName(kTestFamilyName);
    init->SetDescription("Test target interface family");
    return S_OK;
  }
  // Lets the inner object go while the family is still whole, before its members are destroyed.
  void FinalRelease() { m_inner = nullptr; }

  // ---- ITestFamilyScript ----
  CTestFamilyScript* Script() override { return &m_script; }
  IUnknown* Inner() override { return m_inner.Get(); }
  CTestFamilyShared* Shared() override { return &SharedState(); }

  // ---- ITargIntfComponent ----
  HRESULT Init() override {
    ++m_script.inits;
    // Comes before the log and the options below: Log stays silent until the core's name is known,
    // and m_connectOptions and initAnswer are filled in here.
    TakeCoreScript();
    Log("Init");
    platform::ComPtr<ITargIntfBase> base;
    if (SUCCEEDED(m_inner->QueryInterface(IID_PPV_ARGS(&base)))) {
      // Options of 0 are not passed on, which leaves the generic object's own setting in place;
      // the feature word is set even when it is 0.
      if (m_connectOptions) base->SetConnectOptions(m_connectOptions);
      if (m_script.memMapOptions) base->SetMemMapOptions(m_script.memMapOptions);
      base->SetFeatures(m_script.features);
    }
    platform::ComPtr<ITargIntfSyncSigSetup> syncSignals;
    if (m_script.syncSigSupported && SUCCEEDED(m_inner->QueryInterface(IID_PPV_ARGS(&syncSignals))))
      syncSignals->SetSyncSigSupported(1);
    // Answered last, so a scripted failure still leaves the generic object with its options and
    // features set.
    return m_script.initAnswer;
  }
  HRESULT Detach() override {
    ++m_script.detaches;
    return S_OK;
  }
  HRESULT SetLogLevel(ULONG level, IZEBLogSink*) override {
    m_script.logLevel = level;
    return S_OK;
  }
  HRESULT LogLevelChanged(ULONG level) override {
    m_script.logLevel = level;
    return S_OK;
  }
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) override {
    m_script.gotErrorSink = sink != nullptr;
    return S_OK;
  }
  HRESULT ShowSetup(HWND, LONG) override { return m_script.componentSetupAnswer; }
  HRESULT RestoreSettings(IUnknown*, IUnknown*) override { return S_OK; }
  HRESULT StoreSettings(IUnknown*, IUnknown*) override { return S_OK; }
  HRESULT QueryCapability(ULONG id, ULONG* value) override {
    // A capability missing from the script gives S_FALSE and leaves *value untouched, which
    // differs from one scripted with the value 0.
    const auto it = m_script.capabilities.find(id);
    if (it == m_script.capabilities.end()) return S_FALSE;
    *value = it->second;
    return S_OK;
  }
  HRESULT WriteReport(IUnknown* file, LONG) override {
    platform::ComPtr<DIZEBStdioFile> text;
    // A family with no text, no file or a file of another kind adds nothing and still succeeds, so
    // the rest of the report is not held up.
    if (m_script.reportText.empty() || !file || FAILED(file->QueryInterface(IID_PPV_ARGS(&text)))) return S_OK;
    return text->WriteString(platform::Bstr(m_script.reportText).Get());
  }
  HRESULT GetVersion(IZEBVersionInfo**, BSTR*) override { return E_NOTIMPL; }

  // ---- ITargIntfPreInit ----
  HRESULT GetProfileSection(BSTR family, BSTR* section, BSTR* key) override {
    // Recorded before the section is looked at, so a call answered with S_FALSE shows up as well;
    // a null name is kept as an empty string.
    m_script.preInitFamilies.push_back(family ? platform::BstrToUtf8(family) : std::string());
    if (m_script.section.empty()) return S_FALSE;
    *section = SysAllocString(platform::Bstr(m_script.section).Get());
    *key = SysAllocString(platform::Bstr(m_script.key).Get());
    return S_OK;
  }

  // ---- ITargIntfConnection ----
  HRESULT Connect(LONG option) override {
    // Counted and logged before the delay, so the shared log gives the order in which connects
    // began, not ended. Option 2 on core "M.C0" logs "Connect(2) M.C0".
    ++m_script.connects;
    Log(platform::Format("Connect(%d)", static_cast<int>(option)));
    if (m_delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
    // With a probe setup the scripted answers are neither used nor consumed. The device and server
    // ids are copied even when the connect fails.
    if (m_script.zanSetup) {
      const HRESULT hr = m_zan.Connect(m_script.zanApiPath, *m_script.zanSetup);
      m_script.zanDeviceId = m_zan.DeviceId();
      m_script.zanServerPid = m_zan.ServerPid();
      return hr;
    }
    // With connectAnswers {E_FAIL, S_OK} the first call fails, the second succeeds, and from the
    // third on connectDefault answers.
    if (m_script.connectAnswers.empty()) return m_script.connectDefault;
    const HRESULT hr = m_script.connectAnswers.front();
    m_script.connectAnswers.pop_front();
    return hr;
  }
  HRESULT Disconnect() override {
    ++m_script.disconnects;
    Log("Disconnect");
    // The port's outcome does not reach the caller, who gets disconnectAnswer with a probe too.
    if (m_script.zanSetup) m_zan.Disconnect();
    return m_script.disconnectAnswer;
  }
  HRESULT TestConnection() override {
    ++m_script.tests;
    return m_script.testAnswer;
  }
  HRESULT ResetTarget() override {
    ++m_script.resets;
    Log("Reset");
    return m_script.resetAnswer;
  }

  // ---- ITargIntfUserApp: the breakpoints go through the generic object's table ----
  HRESULT Start(ULONG, LONG userBreakpoints) override {
    // Counted before anything can cancel the start, and onStart runs before a breakpoint is set.
    // The cancel code 0x40404 has its top bit clear, so SUCCEEDED holds for it and a caller has to
    // compare the value itself.
    ++m_script.starts;
    if (m_script.onStart) m_script.onStart();
    // With a breakpoint table (its mode taken) every breakpoint must be set, else the start is
    // cancelled.
    if (platform::ComPtr<ITargIntfBrpTable> table; SUCCEEDED(m_inner->QueryInterface(IID_PPV_ARGS(&table))))
      if (table->SetBreakpointMode(userBreakpoints) == S_OK && table->SetAllBreakpoints(userBreakpoints) != S_OK)
        return 0x40404;
    // Also reached when there is no table or it does not take the mode; neither cancels the start.
    return m_script.startAnswer;
  }
  HRESULT Break() override { return m_script.breakAnswer; }
  HRESULT Check() override {
    // The program counter goes into the register image before the table is asked, because the hit
    // is looked up at that address. Without a table hitAnswer keeps its earlier value.
    if (m_script.checkAnswer == 1) {
      platform::ComPtr<IArmTargIntfBase> arm;
      void* image = nullptr;
      if (SUCCEEDED(m_inner->QueryInterface(IID_PPV_ARGS(&arm))) && arm->GetRegisterImage(&image) == S_OK)
        static_cast<ULONG*>(image)[kArm7ContextPC] = m_script.stopPC;
      if (platform::ComPtr<ITargIntfBrpTable> table; SUCCEEDED(m_inner->QueryInterface(IID_PPV_ARGS(&table))))
        m_script.hitAnswer = table->GetHitBreakpoint(&m_script.hitUser);
    }
    return m_script.checkAnswer;
  }
  HRESULT SingleStep(ULONG) override { return m_script.stepAnswer; }
  HRESULT UpdateBreakpoints(LONG) override { return m_script.updateAnswer; }

  // ---- ITargIntfMonExt ----
  HRESULT StartMonExt(ULONG start, ULONG bytes, void* params, ULONG flags) override {
    ++m_script.monExtStarts;
    m_script.monExtStart = start;
    m_script.monExtFlags = flags;
    // Each start begins a new count of polls, so monExtPolls applies to every run afresh.
    m_polls = 0;
    // Runs before the answer is read and before the first poll, so the hook can still set the
    // result and the polls of this run. Its arguments are ordered start, params, bytes, unlike
    // this method's.
    if (m_script.onMonExtStart) m_script.onMonExtStart(start, static_cast<const BYTE*>(params), bytes);
    return m_script.monExtStartAnswer;
  }
  HRESULT GetMonExtResult(ULONG bytes, void* buffer, ULONG timeout, ULONG* count) override {
    ++m_script.monExtResultCalls;
    m_script.monExtTimeouts.push_back(timeout);
    // With monExtPolls 2 the counter stands at 0 and 1 for the first two calls, which give
    // S_FALSE, and the third call gets the result. A negative value ends the test before the
    // counter moves, so the run never finishes.
    if (m_script.monExtPolls < 0 || m_polls++ < m_script.monExtPolls) return S_FALSE;
    // Copies the smaller of buffer and result: 16 bytes asked with a result of 4 copies 4 and
    // reports a count of 4.
    const ULONG n = std::min<ULONG>(bytes, static_cast<ULONG>(m_script.monExtResult.size()));
    std::memcpy(buffer, m_script.monExtResult.data(), n);
    *count = n;
    return S_OK;
  }

  // ---- ITargIntfRegAccess ----
  HRESULT GetRegister(const char* name, IUnknown*, VARIANT* value) override {
    m_script.registerNames.push_back(name);
    value->vt = VT_UI4;
    value->ulVal = m_script.registerValue;
    return m_script.registerAnswer;
  }
  HRESULT SetRegister(const char* name, IUnknown*, VARIANT value) override {
    // Reads and writes share this list, in call order; registerWritten holds the last value
    // written.
    m_script.registerNames.push_back(name);
    m_script.registerWritten = value.ulVal;
    return m_script.registerAnswer;
  }

  // ---- ITargIntfOv2RegBank ----
  HRESULT ReadRegBank(LONG bank, USHORT* words) override {
    m_script.bankCalls.push_back(platform::Format("read %d", static_cast<int>(bank)));
    // The mask keeps the index within the four banks: bank 5 reads bank 1, though the call list
    // shows 5. The caller's buffer has to hold 16 words.
    std::memcpy(words, m_script.banks[bank & 3], sizeof m_script.banks[0]);
    return S_OK;
  }
  HRESULT WriteRegBank(LONG bank, const USHORT* words) override {
    m_script.bankCalls.push_back(platform::Format("write %d", static_cast<int>(bank)));
    std::memcpy(m_script.banks[bank & 3], words, sizeof m_script.banks[0]);
    return S_OK;
  }

  // ---- ITargIntfCompSetupDlg ----
  HRESULT PrepareSetup(HWND) override { return m_script.prepareAnswer; }
  HRESULT ShowSetup(HWND owner) override {
    m_script.setupOwners.push_back(owner);
    {
      // Noted a second time in the shared state, under its lock, for a test that cannot reach this
      // object's script.
      CTestFamilyShared& shared = SharedState();
      std::lock_guard<std::mutex> guard(shared.lock);
      shared.setupOwners.push_back(owner);
    }
    return m_script.dialogAnswer;
  }
  HRESULT ApplySetup(tagTargIntfSetupApply* apply) override {
    // Copied before the answer is filled in, so the record shows what the caller passed.
    m_script.applied.push_back(*apply);
    apply->apply = m_script.applyAnswer;
    return S_OK;
  }
  HRESULT SaveSetup(DIZEBStorage*) override {
    ++m_script.setupSaves;
    return S_OK;
  }

  // ---- ITargIntfPVX ----
  HRESULT PVXCall(ULONG) override { return E_NOTIMPL; }
  HRESULT IsAppRunningFlagClear() override { return m_script.pvxIdleAnswer; }

  // ---- ITargIntfStateAfterReset, ITargIntfDownloadEvents ----
  HRESULT GetStateAfterReset() override { return m_script.stateAfterReset; }
  HRESULT OnPatternStart() override {
    ++m_script.patternStarts;
    return S_OK;
  }
  HRESULT OnPatternStop() override {
    ++m_script.patternStops;
    return S_OK;
  }

  // ---- ITargIntfSyncGroupHandling: recorded, answered from the script ----
  HRESULT CanSyncGo(LONG v) override { return Sync("CanSyncGo", v); }
  HRESULT CanSyncQuery(LONG v) override { return Sync("CanSyncQuery", v); }
  HRESULT CanSyncBreak(LONG v) override { return Sync("CanSyncBreak", v); }
  HRESULT PrepareSyncGo(LONG group, LONG kind) override { return Sync("PrepareSyncGo", group, kind); }
  HRESULT ExecuteSyncGo(LONG group) override { return Sync("ExecuteSyncGo", group); }
  HRESULT PrepareSyncBreak(LONG group) override { return Sync("PrepareSyncBreak", group); }
  HRESULT ExecuteSyncBreak(LONG group) override { return Sync("ExecuteSyncBreak", group); }
  HRESULT UndoPrepareSync(LONG group) override { return Sync("UndoPrepareSync", group); }
  // Only the object's presence is recorded, as "(1,1)" or "(1,0)" for group 1; no reference is
  // kept.
  HRESULT SetRunCtrlGroupSyncObj(LONG group, IUnknown* object) override {
    return Sync("SetRunCtrlGroupSyncObj", group, object ? 1 : 0);
  }

  // ---- ITargIntfCommDev: the port's device and channel ----
  HRESULT GetCommDev(IUnknown** device) override {
    if (!device) return E_FAIL;
    *device = m_script.portDevice;
    return S_OK;
  }
  HRESULT GetChannel(LONG* channel) override {
    if (!channel) return E_FAIL;
    *channel = m_script.portChannel;
    return S_OK;
  }

  // ---- ITargIntfGetCompSetup ----
  HRESULT GetCompSetup(IDispatch** setup) override {
    if (!setup || !m_script.compSetup) return E_FAIL;
    // The caller receives a reference of its own. The script's pointer holds none, so the test has
    // to keep the object alive while the family may be asked for it.
    m_script.compSetup->AddRef();
    *setup = m_script.compSetup;
    return S_OK;
  }
  HRESULT GetCompInfo(IDispatch**) override { return E_FAIL; }

  // ---- ITargIntfMemAccess over the byte array; a mask of 0 writes the whole word ----
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override {
    // Any scripted answer other than S_OK, success codes included, ends the access here: it is
    // recorded, but memory stays unchanged.
    if (const HRESULT hr = Record({"WriteMem", mode, address, mask}); hr != S_OK) return hr;
    // Through the probe only whole writes are possible; a mask other than 0 gives E_NOTIMPL.
    if (m_script.zanSetup) return mask ? E_NOTIMPL : m_zan.WriteMem(mode, address, value);
    return Write(mode, address, value, mask);
  }
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override {
    if (const HRESULT hr = Record({"ReadMem", mode, address, 1}); hr != S_OK) return hr;
    if (m_script.zanSetup) return m_zan.ReadMem(mode, address, value);
    return Read(mode, address, value);
  }
  HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values, IUnknown*) override {
    // Needs at least one address, as the first is read for the record. The multi accesses work on
    // the byte array even when a probe setup is given.
    if (const HRESULT hr = Record({"WriteMemMulti", mode, addresses[0], count}); hr != S_OK) return hr;
    // Stops at the first address outside the array; the values written before it stay.
    for (ULONG i = 0; i < count; ++i)
      if (FAILED(Write(mode, addresses[i], values[i], 0))) return E_FAIL;
    return S_OK;
  }
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray*) override {
    if (const HRESULT hr = Record({"ReadMemMulti", mode, addresses[0], count}); hr != S_OK) return hr;
    for (ULONG i = 0; i < count; ++i)
      if (FAILED(Read(mode, addresses[i], &values[i]))) return E_FAIL;
    return S_OK;
  }
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown*) override {
    if (const HRESULT hr = Record({"WriteBlock", mode, start, count}); hr != S_OK) return hr;
    if (m_script.zanSetup) return m_zan.WriteBlock(start, count, data);
    // Copy serves both directions and so takes a writable pointer; with write set it only reads
    // from data.
    return Copy(start, count, const_cast<BYTE*>(data), true) ? S_OK : E_FAIL;
  }
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray*) override {
    if (const HRESULT hr = Record({"ReadBlock", mode, start, count}); hr != S_OK) return hr;
    if (m_script.zanSetup) return m_zan.ReadBlock(start, count, data);
    return Copy(start, count, data, false) ? S_OK : E_FAIL;
  }
  HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) override {
    if (const HRESULT hr = Record({"FillBlock", mode, start, count}); hr != S_OK) return hr;
    // Only the low byte of the pattern counts: 0x1234 fills the range with 0x34.
    std::vector<BYTE> bytes(count, static_cast<BYTE>(pattern));
    return Copy(start, count, bytes.data(), true) ? S_OK : E_FAIL;
  }
  HRESULT CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) override {
    if (const HRESULT hr = Record({"CopyBlock", mode, source, count}); hr != S_OK) return hr;
    // Going through a buffer keeps overlapping ranges correct. If the source is out of range, the
    // destination is not touched.
    std::vector<BYTE> bytes(count);
    return Copy(source, count, bytes.data(), false) && Copy(destination, count, bytes.data(), true) ? S_OK : E_FAIL;
  }
  HRESULT CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) override {
    if (const HRESULT hr = Record({"CalcCRC", mode, start, count}); hr != S_OK) return hr;
    // The calculator reads straight from the array and bypasses Copy, so the range has to be
    // checked here.
    if (!Inside(start, count)) return E_FAIL;
    CZEBCRCCalculator calculator(m_script.crc32 ? 32 : CZEBCRCCalculator::c_dwCRC16Polynom);
    *checksum = calculator.CalcBlock(count, m_script.memory.data() + (start - m_script.memoryBase));
    return S_OK;
  }

  // ---- ITargIntfMemModify: recorded only ----
  HRESULT ModifyMem(ULONG mode, ULONG, ULONG address, ULONG mask) override {
    return Record({"ModifyMem", mode, address, mask});
  }
  HRESULT ModifyMemMulti(ULONG mode, ULONG, ULONG count, const ULONG* addresses, ULONG, IUnknown*) override {
    return Record({"ModifyMemMulti", mode, addresses[0], count});
  }

  // ---- ITargIntfBreakpoints: a software breakpoint is the byte 0xBE patched in ----
  HRESULT CheckSwBreakpoint(ULONG address, ULONG) override { return Inside(address, 1) ? S_OK : S_FALSE; }
  HRESULT SetSwBreakpoint(ULONG address, ULONG, ULONG* saved) override {
    // 1 is S_FALSE, a success code, so the caller has to compare it; *saved is left as it was.
    if (!Inside(address, 1)) return 1;
    // A reference into the array, so the old byte must be saved before 0xBE replaces it. Setting
    // the same address twice without a clear would save 0xBE as the original.
    BYTE& cell = m_script.memory[address - m_script.memoryBase];
    *saved = cell;
    cell = 0xBE;
    return S_OK;
  }
  HRESULT ClearSwBreakpoint(ULONG address, ULONG, ULONG saved) override {
    if (!Inside(address, 1)) return E_FAIL;
    // Puts back the byte the caller got from SetSwBreakpoint; nothing about it is remembered here.
    m_script.memory[address - m_script.memoryBase] = static_cast<BYTE>(saved);
    return S_OK;
  }
  HRESULT Reserved(ULONG) override { return E_NOTIMPL; }
  HRESULT CommitBreakpoints() override { return S_OK; }

 private:
  // Looks up the offer bit of an interface. The interface map asks this for each id that is not
  // the script interface, including ids that only the inner object knows.
  bool Offered(REFIID iid) const {
    static const std::pair<const GUID*, ULONG> kBits[] = {
        {&platform::IidOf<ITargIntfComponent>(), kOfferComponent},   {&platform::IidOf<ITargIntfPreInit>(), kOfferPreInit},
        {&platform::IidOf<ITargIntfConnection>(), kOfferConnection}, {&platform::IidOf<ITargIntfUserApp>(), kOfferUserApp},
        {&platform::IidOf<ITargIntfMemAccess>(), kOfferMemAccess},   {&platform::IidOf<ITargIntfBreakpoints>(), kOfferBreakpoints},
        {&platform::IidOf<ITargIntfMemModify>(), kOfferMemModify},
        {&platform::IidOf<ITargIntfMonExt>(), kOfferMonExt},         {&platform::IidOf<ITargIntfRegAccess>(), kOfferRegAccess},
        {&platform::IidOf<ITargIntfCompSetupDlg>(), kOfferCompSetupDlg},
        {&platform::IidOf<ITargIntfStateAfterReset>(), kOfferStateAfterReset},
        {&platform::IidOf<ITargIntfDownloadEvents>(), kOfferDownloadEvents},
        {&platform::IidOf<ITargIntfSyncGroupHandling>(), kOfferSyncGroup},
        {&platform::IidOf<ITargIntfCommDev>(), kOfferCommDev},
        {&platform::IidOf<ITargIntfGetCompSetup>(), kOfferGetCompSetup},
        {&platform::IidOf<ITargIntfPVX>(), kOfferPVX}};
    for (const auto& [id, bit] : kBits)
      if (*id == iid) return (m_script.offers & bit) != 0;
    // Interfaces without a bit count as offered: ITargIntfOv2RegBank is one and cannot be switched
    // off. An id foreign to the family gets true as well and simply matches no entry.
    return true;
  }
  // Records the call in the script and, with a core, in the shared log. Here b = -1 stands for "no
  // second argument": ("PrepareSyncGo", 1, 2) gives "PrepareSyncGo(1,2)", ("ExecuteSyncGo", 1)
  // gives "ExecuteSyncGo(1)".
  HRESULT Sync(const char* name, LONG a, LONG b = -1) {
    const std::string call = b == -1 ? platform::Format("%s(%d)", name, static_cast<int>(a))
                                     : platform::Format("%s(%d,%d)", name, static_cast<int>(a), static_cast<int>(b));
    m_script.syncCalls.push_back(call);
    Log(call);
    return m_script.syncAnswer;
  }
  // With a core: the call in the shared log as "call mcu.core".
  void Log(const std::string& call) {
    // Add takes the shared lock, which is not recursive, so Log must not be called while holding
    // it.
    if (!m_strCore.empty()) SharedState().Add(call + " " + m_strCore);
  }
  // The core's name from the description the generic object holds, and the test's script for
  // it when there is one.
  void TakeCoreScript() {
    platform::ComPtr<ITargIntfBase> base;
    platform::ComPtr<IZEBCoreInfo> info;
    // Without a core description the answers the test put into m_script stay as they are, and
    // m_connectOptions stays 0.
    if (FAILED(m_inner->QueryInterface(IID_PPV_ARGS(&base))) || base->GetCoreInfo(&info) != S_OK || !info) return;
    platform::ComPtr<IZEBMcuInfo> mcu;
    platform::Bstr core, controller;
    info->GetName(&core);
    if (info->GetMcuInfo(&mcu) == S_OK && mcu) mcu->GetName(&controller);
    // Controller "M" and core "C0" give "M.C0", the key under which a test files its script.
    m_strCore = controller.Utf8() + "." + core.Utf8();
    CTestFamilyShared& shared = SharedState();
    std::lock_guard<std::mutex> guard(shared.lock);
    const auto it = shared.cores.find(m_strCore);
    // A copy, so Connect uses up its own answers and another Init starts again with the full list.
    // A core without an entry gets the defaults, and these replace what m_script held before.
    const CTestFamilyCoreScript script = it == shared.cores.end() ? CTestFamilyCoreScript() : it->second;
    m_connectOptions = script.connectOptions;
    m_script.initAnswer = script.initAnswer;
    m_script.connectAnswers = script.connectAnswers;
    m_script.connectDefault = script.connectDefault;
    m_script.resetAnswer = script.resetAnswer;
    m_script.syncAnswer = script.syncAnswer;
    m_delayMs = script.connectDelayMs;
  }
  // Bytes per access, chosen by the low byte of the mode alone: 0x102 gives 2, and anything but 1
  // or 2 there gives 4.
  static ULONG Width(ULONG mode) {
    switch (mode & 0xFF) {
      case 1: return 1;
      case 2: return 2;
      default: return 4;
    }
  }
  // Every access is listed before the scripted answer is returned, so refused ones can be checked
  // too.
  HRESULT Record(const CTestAccess& access) {
    m_script.accesses.push_back(access);
    return m_script.memoryFailure;
  }
  // Merges under the mask by reading first. With width 1, old 0x12, value 0xFF and mask 0x0F the
  // result is 0x10 | 0x0F = 0x1F. Copying the first bytes of a ULONG takes its low bytes, which
  // relies on a little-endian host.
  HRESULT Write(ULONG mode, ULONG address, ULONG value, ULONG mask) {
    const ULONG width = Width(mode);
    ULONG old = 0;
    if (!Copy(address, width, reinterpret_cast<BYTE*>(&old), false)) return E_FAIL;
    if (mask == 0) mask = 0xFFFFFFFF;
    const ULONG merged = (old & ~mask) | (value & mask);
    return Copy(address, width, const_cast<BYTE*>(reinterpret_cast<const BYTE*>(&merged)), true) ? S_OK : E_FAIL;
  }
  // Cleared first, so a read of 1 or 2 bytes leaves the upper ones 0 and a failed read gives 0.
  HRESULT Read(ULONG mode, ULONG address, ULONG* value) {
    *value = 0;
    return Copy(address, Width(mode), reinterpret_cast<BYTE*>(value), false) ? S_OK : E_FAIL;
  }
  // Compares by subtraction because address + count could wrap around; the first two tests keep
  // both differences from going below 0. With base 0x1000 and size 0x1000, 2 bytes at 0x1FFE fit
  // (0xFFE <= 0xFFE), 4 do not (0xFFE > 0xFFC).
  bool Inside(ULONG address, ULONG count) const {
    return address >= m_script.memoryBase && count <= m_script.memory.size() &&
           address - m_script.memoryBase <= m_script.memory.size() - count;
  }
  // Moves the whole range or nothing; the check comes before the cell pointer is formed.
  bool Copy(ULONG address, ULONG count, BYTE* bytes, bool write) {
    if (!Inside(address, count)) return false;
    BYTE* cell = m_script.memory.data() + (address - m_script.memoryBase);
    if (write)
      std::memcpy(cell, bytes, count);
    else
      std::memcpy(bytes, cell, count);
    return true;
  }

  // Script hands out the address of this member, so a test may use it only while it holds a
  // reference to the family.
  CTestFamilyScript m_script;
  // "mcu.core", empty until Init finds a core description; an empty name keeps the family out of
  // the shared log.
  std::string m_strCore;
  ULONG m_delayMs = 0;
  ULONG m_connectOptions = 0;
  CTestFamilyZanPort m_zan;
  int m_polls = 0;
  // The family's owning reference to the generic object; its other interfaces are queried anew for
  // each use.
  platform::ComPtr<IUnknown> m_inner;
};

}  // namespace

// Null brings back creation by class. The choice lasts until the next call, so a test that sets a
// creator affects the tests after it unless it resets it.
void SetTestFamilyInnerCreator(TestFamilyInnerCreator creator) {
  g_creator = creator ? creator : &CreateInnerByClass;
}

HRESULT CreateTestFamily(IUnknown* outer, REFIID iid, void** object) {
  return platform::CreatorOf<CTestFamily>(outer, iid, object);
}

// C linkage keeps the name unmangled and the visibility attribute exports it even from a module
// built with hidden symbols. The state stays the module's own: the pointer ends with the module's
// unloading.
extern "C" __attribute__((visibility("default"))) CTestFamilyShared* KrvTestFamilyShared() { return &SharedState(); }
