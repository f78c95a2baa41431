// A core for the trigger configuration tests, one object for all its services: the service
// provider, the debug server with its expression evaluator (expressions by text from `exprs`,
// object sizes from `sizes`, else 4),
// the controller information (register addresses from `registers`), the target memory (words from
// `memory`; `readFails` answers E_FAIL) and a target interface that answers capability 282 with
// `feature` and records UpdateBreakpoints in `updates` (answering `updateResult`).
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/commands/OleCmdTarHelper.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBMemAccess.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Com.h"
#include "targintf/zircel2/PravModel2.h"

namespace pravfakes {

// Stands in for a debug session, so that trigger configuration code can run against tables that a
// test fills in. Code under test gets the core through QueryService, and through Exec it gets an
// evaluator that borrows pointers to the core's tables. Parse then finds an expression, and
// Evaluate and GetSize answer for the entry it found, so a successful Parse must come first.
// Register addresses, memory words and capabilities are answered by the core itself. Texts parsed
// and breakpoint updates are recorded in the core, where a test can check them afterwards.
class CoPravEvaluator : public platform::ObjectRoot, public IZebExprEvaluator {
 public:
  BEGIN_COM_MAP(CoPravEvaluator)
  COM_INTERFACE_ENTRY(IZebExprEvaluator)
  END_COM_MAP()
  HRESULT SetSite(IUnknown*) override { return S_OK; }
  // Looks the text up exactly as written, with no trimming or arithmetic: with only "main" in the
  // table, "main+4" fails. A failed Parse leaves m_found at the end of the map, where Evaluate and
  // GetSize must not be called.
  HRESULT Parse(BSTR text) override {
    const std::string expression = platform::BstrToUtf8(text);
    // Recorded before the lookup, so texts that fail to parse appear in the list too, in the order
    // asked and with repeats.
    parsed->push_back(expression);
    m_found = exprs->find(expression);
    return m_found == exprs->end() ? E_FAIL : S_OK;
  }
  // The variant type depends on the value: 0x100 comes back as VT_I4, while 0x80000100 comes back
  // as VT_UI4, because as a LONG it would be negative. 0x7FFFFFFF is the last value given as
  // VT_I4.
  HRESULT Evaluate(VARIANT* result) override {
    // Addresses above 0x7FFFFFFF as unsigned numbers (the validator does not take them negative).
    if (m_found->second > 0x7FFFFFFFu) {
      result->vt = VT_UI4;
      result->ulVal = m_found->second;
    } else {
      result->vt = VT_I4;
      result->lVal = static_cast<LONG>(m_found->second);
    }
    return S_OK;
  }
  // The size is looked up by the text of the expression last parsed, not by its value, so two
  // names for one address can have different sizes.
  HRESULT GetSize(ULONG* size) override {
    *size = 4;
    // The table is optional: with a null pointer or no entry for the text, the 4 set above stands.
    if (sizes && sizes->count(m_found->first)) *size = sizes->at(m_found->first);
    return S_OK;
  }
  // Borrowed from the core that made the evaluator and not owned, so the core must outlive it.
  // Since these are pointers and not copies, entries a test adds later are seen by the next Parse.
  // Parse needs this one and `parsed` to be set.
  const std::map<std::string, DWORD>* exprs = nullptr;
  const std::map<std::string, ULONG>* sizes = nullptr;  // object sizes other than 4
  std::vector<std::string>* parsed = nullptr;

 private:
  // Points into the core's map. Adding entries keeps it valid, but erasing the entry it stands on
  // or clearing the map does not, so parse again after that.
  std::map<std::string, DWORD>::const_iterator m_found;
};

// One COM object plays several roles, so a test sets up and inspects a single instance. The tables
// are public and read at the time of each call, so changing one between calls changes the next
// answer. CoSheetCore derives from this class to add a configuration profile.
class CoPravCore : public platform::ObjectRoot,
                   public IServiceProvider,
                   public IOleCommandTarget,
                   public IZEBDebugServer,
                   public IZEBControllerInfo,
                   public IZebMemAccess,
                   public IZEBOstrelxTargIntf {
 public:
  // Lists what QueryInterface, and therefore QueryService, can hand out; an interface added to the
  // bases needs an entry here too. IZEBTargIntf is not named among the bases and is reached
  // through IZEBOstrelxTargIntf.
  BEGIN_COM_MAP(CoPravCore)
  COM_INTERFACE_ENTRY(IServiceProvider)
  COM_INTERFACE_ENTRY(IOleCommandTarget)
  COM_INTERFACE_ENTRY(IZEBDebugServer)
  COM_INTERFACE_ENTRY(IZEBControllerInfo)
  COM_INTERFACE_ENTRY(IZebMemAccess)
  COM_INTERFACE_ENTRY(IZEBTargIntf)
  COM_INTERFACE_ENTRY(IZEBOstrelxTargIntf)
  END_COM_MAP()

  std::map<std::string, DWORD> exprs;
  std::map<std::string, ULONG> sizes;  // the size of an expression's object when not 4
  std::vector<std::string> parsed;  // every text the evaluator was asked for
  // Keyed by the exact register name, including its case.
  std::map<std::string, DWORD> registers;
  // Keyed by the address at which a read starts; each entry is one whole 32-bit word.
  std::map<DWORD, DWORD> memory;
  bool readFails = false;
  ULONG feature = 0;
  // One entry per UpdateBreakpoints call, holding its argument, so both the number and the order
  // of calls can be checked.
  std::vector<LONG> updates;
  HRESULT updateResult = S_OK;

  // IServiceProvider: the object itself for each service it offers.
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
    // The service id only decides whether the request is accepted; the interface returned depends
    // on iid alone. QueryInterface adds the reference that the caller must release.
    if (service == platform::IidOf<IZEBDebugServer>() || service == SID_ZEBControllerInfo ||
        service == SID_ZebTargetMemAccess)
      return QueryInterface(iid, object);
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // IOleCommandTarget: command 205 of the debug server's group makes an evaluator.
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
  // The caller passes in a VARIANT that already holds an array of variants with at least one
  // element, and the evaluator comes back in element 0. The type must match exactly, so an array
  // passed with VT_BYREF is refused as not supported.
  HRESULT Exec(const GUID* group, DWORD command, DWORD, VARIANT*, VARIANT* out) override {
    if (!group || *group != CMDGROUP_ZebDebugServer || command != ZEBCMD_CREATE_EXPR_EVALUATOR || !out ||
        out->vt != (VT_ARRAY | VT_VARIANT))
      return OLECMDERR_E_NOTSUPPORTED;
    platform::ComPtr<CoPravEvaluator> evaluator;
    platform::CreateInstance(&evaluator);
    // All three pointers are set before the evaluator is handed out, because Parse uses them
    // without a check.
    evaluator->exprs = &exprs;
    evaluator->sizes = &sizes;
    evaluator->parsed = &parsed;
    VARIANT* items = nullptr;
    // Locks the array while its elements are accessed directly. The matching SafeArrayUnaccessData
    // below is needed, since a locked array cannot be destroyed.
    if (FAILED(SafeArrayAccessData(out->parray, reinterpret_cast<void**>(&items)))) return E_FAIL;
    // Releases whatever the caller left in the element before it is overwritten.
    VariantClear(&items[0]);
    items[0].vt = VT_UNKNOWN;
    items[0].punkVal = static_cast<IZebExprEvaluator*>(evaluator.Get());
    // This reference belongs to the array element and is released when the array is destroyed.
    // Without it the evaluator would be gone once the local ComPtr goes out of scope.
    items[0].punkVal->AddRef();
    SafeArrayUnaccessData(out->parray);
    return S_OK;
  }
  // IZEBDebugServer
  HRESULT GetServiceObject(IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetCoreObject(IUnknown**) override { return E_NOTIMPL; }
  // IZEBControllerInfo: the address lookup.
  HRESULT LoadRegisterDescription(BSTR, LONG, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT UnloadRegisterDescription(LONG*) override { return E_NOTIMPL; }
  HRESULT GetAllRegisters(SAFEARRAY**, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT GetRegister(BSTR, SAFEARRAY**, SAFEARRAY**) override { return E_NOTIMPL; }
  // An unknown name fails and leaves *address as it was, so callers must check the result before
  // using it.
  HRESULT GetRegisterAddress(BSTR name, ULONG* address) override {
    const auto found = registers.find(platform::BstrToUtf8(name));
    if (found == registers.end()) return E_FAIL;
    *address = found->second;
    return S_OK;
  }
  HRESULT GetWordSize(ULONG*) override { return E_NOTIMPL; }
  HRESULT GetCoreRegisters(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetRegisterBlocks(SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT GetBlockRegisters(BSTR, SAFEARRAY**) override { return E_NOTIMPL; }
  // IZebMemAccess
  HRESULT Read(ULONG address, ULONG count, BYTE* buffer) override {
    // Only whole 32-bit words can be read; another count fails just as readFails does, and the
    // buffer is left untouched.
    if (readFails || count != 4) return E_FAIL;
    // An address that was never set reads as 0, and the lookup adds that zero entry to the map.
    // Addresses must match exactly: with a word stored at 0x100, a read at 0x102 gives 0 and not
    // part of that word.
    const DWORD word = memory[address];
    // Copies the word in the byte order of the host, so on a little-endian machine 0x12345678
    // arrives as 78 56 34 12.
    std::memcpy(buffer, &word, 4);
    return S_OK;
  }
  HRESULT Write(ULONG, ULONG, const BYTE*) override { return E_NOTIMPL; }
  // The target interface: capability 282 and UpdateBreakpoints.
  HRESULT QueryCapabilities(ULONG count, ULONG* ids, ULONG* values) override {
    // The two arrays run in parallel: for ids {5, 282} and a feature of 3 the values are {0, 3}.
    // Unknown ids get 0 and the call still succeeds.
    for (ULONG i = 0; i < count; ++i) values[i] = ids[i] == 282 ? feature : 0;
    return S_OK;
  }
  HRESULT UpdateBreakpoints(LONG userBreakpoints) override {
    // Recorded before answering, so a call that is made to fail through updateResult is counted as
    // well.
    updates.push_back(userBreakpoints);
    return updateResult;
  }
  // From here on the methods exist so that the class can be instantiated. Each answers E_NOTIMPL
  // and leaves its out arguments untouched, so code that starts to depend on one sees a failure
  // and not an invented value.
  HRESULT GetName(BSTR*, BSTR*) override { return E_NOTIMPL; }
  HRESULT GetVersion(IZEBVersionInfo**, BSTR*) override { return E_NOTIMPL; }
  HRESULT ShowAbout(HWND) override { return E_NOTIMPL; }
  HRESULT SetLogLevel(ULONG, IZEBLogSink*) override { return E_NOTIMPL; }
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink*) override { return E_NOTIMPL; }
  HRESULT ShowSetup(HWND, LONG*) override { return E_NOTIMPL; }
  HRESULT Init(VARIANT, VARIANT, IUnknown*) override { return E_NOTIMPL; }
  HRESULT Cleanup() override { return E_NOTIMPL; }
  HRESULT IsInitialized() override { return E_NOTIMPL; }
  HRESULT RestoreSettings() override { return E_NOTIMPL; }
  HRESULT StoreSettings() override { return E_NOTIMPL; }
  HRESULT BeginCmdSequence() override { return E_NOTIMPL; }
  HRESULT EndCmdSequence() override { return E_NOTIMPL; }
  HRESULT ShowDiagSetup(HWND) override { return E_NOTIMPL; }
  HRESULT Test_IZEBComponent() override { return E_NOTIMPL; }
  HRESULT GetConnectionState(BSTR*, LONG*) override { return E_NOTIMPL; }
  HRESULT Connect(LONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Disconnect(LONG) override { return E_NOTIMPL; }
  HRESULT GetTargetVersion(BSTR*) override { return E_NOTIMPL; }
  HRESULT TestConnection(ULONG*) override { return E_NOTIMPL; }
  HRESULT ResetTarget(ULONG*) override { return E_NOTIMPL; }
  HRESULT ExecSpecialCmd(BSTR) override { return E_NOTIMPL; }
  HRESULT WriteMem(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT ReadMem(ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT ModifyMem(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT WriteMemMulti(ULONG, ULONG, const ULONG*, const ULONG*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT ReadMemMulti(ULONG, ULONG, const ULONG*, ULONG*, IZEBFlagArray*) override { return E_NOTIMPL; }
  HRESULT ModifyMemMulti(ULONG, ULONG, ULONG, const ULONG*, ULONG, IUnknown*) override { return E_NOTIMPL; }
  HRESULT WriteBlock(ULONG, ULONG, ULONG, const BYTE*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT ReadBlock(ULONG, ULONG, ULONG, BYTE*, IZEBFlagArray*) override { return E_NOTIMPL; }
  HRESULT FillBlock(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT CopyBlock(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT CalcTargetCRC(ULONG, ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT CalcBlockCRC(ULONG, ULONG, const BYTE*, ULONG*) override { return E_NOTIMPL; }
  HRESULT CalcPatternCRC(ULONG, ULONG, BYTE, ULONG*) override { return E_NOTIMPL; }
  HRESULT LoadFile(VARIANT, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT CreateBreakpoint(IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT CreateCodeBreakpoint(ULONG, const ULONG*, LONG, IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT CreateDataBreakpoint(ULONG, ULONG, LONG, LONG, IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT GetFirstBreakpoint(IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT GetNextBreakpoint(IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT FindBreakpointByAddress(ULONG, IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT FindBreakpointByName(BSTR, IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT GetHitBreakpoint(IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT GetFailedBreakpoint(IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT GetBreakpointCount(LONG*) override { return E_NOTIMPL; }
  HRESULT RemoveBreakpoint(IZEBBrpObject*) override { return E_NOTIMPL; }
  HRESULT RemoveAllBreakpoints() override { return E_NOTIMPL; }
  HRESULT GetTargetState(BSTR*, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetUserAppPC(ULONG*) override { return E_NOTIMPL; }
  HRESULT StartUserApp(ULONG, LONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT BreakUserApp(ULONG*) override { return E_NOTIMPL; }
  HRESULT CheckUserApp(ULONG*) override { return E_NOTIMPL; }
  HRESULT SingleStep(ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Reserved41() override { return E_NOTIMPL; }
  HRESULT GetOstrelxContext(IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetTrapCode(ULONG*) override { return E_NOTIMPL; }
  HRESULT SetOstrelxRecord(ULONG, const USHORT*) override { return E_NOTIMPL; }
  HRESULT GetClassQuery1(ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetClassQuery2(ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT ClassCall3(void*) override { return E_NOTIMPL; }
  HRESULT GetOstrelxConnection(ULONG*) override { return E_NOTIMPL; }
  HRESULT Reserved49() override { return E_NOTIMPL; }
};

}  // namespace pravfakes
