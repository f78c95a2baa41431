// Test equipment: a family target interface that aggregates "KRV.TargIntf.4.5" as a real
// family does, and answers the generic object from a script the test writes:
// ITargIntfComponent, ITargIntfPreInit, ITargIntfConnection and ITargIntfUserApp answer as the
// script says and count their calls; ITargIntfMemAccess works on a byte array;
// ITargIntfMemModify records its calls; ITargIntfBreakpoints patches software breakpoints into
// it. Start and Check use the generic object's ITargIntfBrpTable as a family does (set the
// breakpoints, find the one hit at the program counter of the ARM image). ITargIntfMonExt
// finishes after a number of polls or never; ITargIntfRegAccess, ITargIntfOv2RegBank, ITargIntfCompSetupDlg,
// ITargIntfStateAfterReset and ITargIntfDownloadEvents answer and record as scripted.
// Given a device access setup, the family connects a probe through the client library instead
// and its single and block accesses go to the device (TestFamilyZan.h). Tests reach the script
// through ITestFamilyScript, so the family works the same in-process and from its module.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "components/targintf/tests/TestExternalFilter.h"
#include "components/targintf/zanclient/ZanSetup.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Com.h"

// Interfaces the family offers; a test clears the bits of the ones it must not.
enum : ULONG {
  kOfferComponent = 0x01,
  kOfferPreInit = 0x02,
  kOfferConnection = 0x04,
  kOfferUserApp = 0x08,
  kOfferMemAccess = 0x10,
  kOfferBreakpoints = 0x20,
  kOfferMemModify = 0x40,
  kOfferMonExt = 0x80,
  kOfferRegAccess = 0x100,
  kOfferCompSetupDlg = 0x200,
  kOfferStateAfterReset = 0x400,
  kOfferDownloadEvents = 0x800,
  kOfferSyncGroup = 0x1000,
  kOfferCommDev = 0x2000,
  kOfferGetCompSetup = 0x4000,
  kOfferAll = 0x7FFF,
  // Not in kOfferAll: the PVX co-processor's ITargIntfPVX.
  kOfferPVX = 0x8000,
};

struct CTestFamilyScript {
  ULONG offers = kOfferAll;
  // Connect answers in turn; when they run out, connectDefault.
  std::deque<HRESULT> connectAnswers;
  HRESULT connectDefault = S_OK;
  HRESULT disconnectAnswer = S_OK, testAnswer = S_OK, resetAnswer = S_OK, initAnswer = S_OK;
  HRESULT checkAnswer = S_OK;
  // ITargIntfUserApp: answers, and the program counter written into the ARM image when Check
  // answers 1 (stopped); the breakpoint found there.
  HRESULT startAnswer = S_OK, breakAnswer = S_OK, stepAnswer = S_OK, updateAnswer = S_OK;
  std::function<void()> onStart;  // called inside Start (a test moves its clock there)
  ULONG stopPC = 0;
  HRESULT hitAnswer = E_FAIL;
  BOOL hitUser = FALSE;
  // The feature word the family gives the generic object at its Init.
  ULONG features = 0;
  // ITargIntfMonExt: the result comes with the poll after this many (-1: never).
  int monExtPolls = 0;
  HRESULT monExtStartAnswer = S_OK;
  std::vector<BYTE> monExtResult;
  int monExtStarts = 0, monExtResultCalls = 0;
  ULONG monExtStart = 0, monExtFlags = 0;
  std::vector<ULONG> monExtTimeouts;
  // A program the monitor extension runs (the scripted flash driver): called at every start with
  // the parameter block; it may set the result and the polls.
  std::function<void(ULONG start, const BYTE* params, ULONG bytes)> onMonExtStart;
  // ITargIntfRegAccess: the names asked, the value answered, the value written.
  std::vector<std::string> registerNames;
  ULONG registerValue = 0x1234;
  HRESULT registerAnswer = S_OK;
  ULONG registerWritten = 0;
  // ITargIntfOv2RegBank: the register banks on the target and every call ("read 2", "write 0").
  USHORT banks[4][16] = {};
  std::vector<std::string> bankCalls;
  // ITargIntfCompSetupDlg: answers and what was applied and saved.
  HRESULT prepareAnswer = S_OK, dialogAnswer = S_OK;
  // The owner window of every setup dialog shown.
  std::vector<HWND> setupOwners;
  LONG applyAnswer = 1;
  std::vector<tagTargIntfSetupApply> applied;
  int setupSaves = 0;
  // ITargIntfComponent's answer to its setup dialog.
  HRESULT componentSetupAnswer = S_FALSE;
  // ITargIntfStateAfterReset: 0 runs after a reset, 1 halts.
  HRESULT stateAfterReset = 1;
  // ITargIntfPVX 4: S_OK when the last poll did not see the co-processor run.
  HRESULT pvxIdleAnswer = S_FALSE;
  // ITargIntfDownloadEvents.
  int patternStarts = 0, patternStops = 0;
  // ITargIntfPreInit: the section and key answered (S_FALSE when the section is empty).
  std::string section, key;
  // Capabilities the family answers itself.
  std::map<ULONG, ULONG> capabilities;
  // The family's part of a connection-failed report.
  std::string reportText;
  // Counters and what the family was given.
  int connects = 0, disconnects = 0, tests = 0, resets = 0, inits = 0, detaches = 0, starts = 0;
  std::vector<std::string> preInitFamilies;
  ULONG logLevel = 0;
  bool gotErrorSink = false;
  // The byte array behind ITargIntfMemAccess, from address memoryBase on.
  ULONG memoryBase = 0;
  std::vector<BYTE> memory = std::vector<BYTE>(0x1000);
  // Every memory access in order (a single write with its mask as the count); a failure every access answers (after recording it); the
  // width of CalcCRC's checksum (the framework's 16-bit CRC, or CRC-32).
  std::vector<CTestAccess> accesses;
  HRESULT memoryFailure = S_OK;
  bool crc32 = false;
  // The memory map options the family declares in its Init, as a family does (0: none).
  ULONG memMapOptions = 0;
  // ITargIntfSyncGroupHandling: every call as "name(arguments)" and the answer to each.
  std::vector<std::string> syncCalls;
  HRESULT syncAnswer = S_OK;
  // Marks the sync signal setup supported at Init, as a family whose target has sync signals.
  bool syncSigSupported = false;
  // ITargIntfCommDev: the port's device (not counted) and channel.
  IUnknown* portDevice = nullptr;
  LONG portChannel = 0;
  // ITargIntfGetCompSetup: the family's setup object (not counted).
  IDispatch* compSetup = nullptr;
  // When set, ITargIntfBreakpoints is this object's (not counted), so the generic object's table
  // reaches its hardware code and data breakpoints too.
  IUnknown* breakpoints = nullptr;
  // With a setup, Connect reaches the device through the client library at zanApiPath.
  const CZanSetup* zanSetup = nullptr;
  std::string zanApiPath;
  // The device and the server process it reached.
  uint32_t zanDeviceId = 0, zanServerPid = 0;
};

// What a test scripts for the family of one core ("mcu.core") before the target manager
// creates it.
struct CTestFamilyCoreScript {
  HRESULT initAnswer = S_OK;
  // Connect answers in turn; when they run out, connectDefault.
  std::deque<HRESULT> connectAnswers;
  HRESULT connectDefault = S_OK;
  HRESULT resetAnswer = S_OK;
  HRESULT syncAnswer = S_OK;
  // How long Connect takes.
  ULONG connectDelayMs = 0;
  // The connect options the family declares (reset and keep running besides 0 and 2).
  ULONG connectOptions = 0x8 | 0x2;
};

// Shared by every family object of the process: one call log of all of them ("Connect M.C0",
// "ExecuteSyncGo(1) M.S1", ...) and the scripts by core. A family takes its core's script at
// its Init, from the core description the generic object was bound to.
struct CTestFamilyShared {
  std::mutex lock;
  std::vector<std::string> log;
  std::map<std::string, CTestFamilyCoreScript> cores;
  // The owner of every setup dialog a family of the process was asked to show.
  std::vector<HWND> setupOwners;

  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> guard(lock);
    log.push_back(entry);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(lock);
    return std::exchange(log, {});
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(lock);
    log.clear();
    cores.clear();
  }
};

struct ITestFamilyScript : IUnknown {
  virtual CTestFamilyScript* Script() = 0;
  // The process's shared log and core scripts (the module's, when created from it).
  virtual CTestFamilyShared* Shared() = 0;
  // The aggregated generic object's non-delegating IUnknown (no reference added).
  virtual IUnknown* Inner() = 0;
};
KRV_INTERFACE_IID(ITestFamilyScript, "6C7D1D2E-44A1-4E3B-9E55-2C1F6A1B0E41")

KRV_DEFINE_GUID(CLSID_TestTargIntfFamily, "0F3A9B51-7C2D-4E8A-9B61-3D5E7F102A44");
inline constexpr const char* kTestFamilyProgId = "KRV.TestTargIntfFamily.4.5";
inline constexpr const char* kTestFamilyName = "testtarg";

// How the family creates its inner object; by default CoCreateInstance of "KRV.TargIntf.4.5".
using TestFamilyInnerCreator = HRESULT (*)(IUnknown* outer, IUnknown** inner);
void SetTestFamilyInnerCreator(TestFamilyInnerCreator creator);

// The family object's creator (aggregation refused), for a class table and for direct creation.
HRESULT CreateTestFamily(IUnknown* outer, REFIID iid, void** object);

// The shared state of the families of the module (or program) that holds this code; a test
// that reaches the family only through the registry finds it in the module by this name.
extern "C" CTestFamilyShared* KrvTestFamilyShared();
