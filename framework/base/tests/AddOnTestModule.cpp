// The test module of the add-on and hand-over tests: an add-on component (registered twice, so
// that one registration can be found by ProgID and one by class id), a debug server that takes
// the waiting hand-over profile over while it is made, and the two servers it aggregates.
#include "framework/base/config/DbgSrvReg.h"
#include "framework/base/profile/RegKeyMan.h"
#include "framework/base/tests/AddOnTestObjects.h"
#include "interfaces/ZEBDebugServer.h"

namespace {

// Logs calls by name in its script, in the order they arrive, and takes its answers from the same
// script, which a test reaches by querying the object for ITestScript.
class CTestAddOn : public platform::ObjectRoot, public IZEBComponent, public ITestScript {
 public:
  BEGIN_COM_MAP(CTestAddOn)
    COM_INTERFACE_ENTRY(IZEBComponent)
    COM_INTERFACE_ENTRY(ITestScript)
  END_COM_MAP()

  CAddOnTestScript* Script() override { return &m_script; }

  HRESULT GetName(BSTR*, BSTR* name) override { return platform::Bstr("TestAddOn").CopyTo(name); }
  HRESULT GetVersion(IZEBVersionInfo** info, BSTR*) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ShowAbout(HWND) override { return E_NOTIMPL; }
  HRESULT SetLogLevel(ULONG level, IZEBLogSink* sink) override {
    m_script.logLevel = level;
    m_script.logSink = sink;
    return Call("SetLogLevel");
  }
  // m_sink holds a reference until the next call replaces it. The two log texts let a test tell
  // setting the sink from clearing it.
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) override {
    m_sink = sink;
    m_script.hasErrorSink = sink != nullptr;
    return Call(sink ? "SetErrorInfoSink" : "SetErrorInfoSink(null)");
  }
  HRESULT ShowSetup(HWND, LONG*) override { return E_NOTIMPL; }
  HRESULT QueryCapabilities(ULONG count, ULONG* ids, ULONG* values) override {
    // Only id 1 has an answer of its own; other ids read as 0. Both arrays must hold count
    // elements.
    for (ULONG i = 0; i < count; ++i) values[i] = ids[i] == 1 ? m_script.canUnload : 0;
    return Call("QueryCapabilities");
  }
  HRESULT Init(VARIANT setup1, VARIANT setup2, IUnknown* host) override {
    m_script.setupTypes[0] = setup1.vt;
    m_script.setupTypes[1] = setup2.vt;
    // The pointer is taken only when vt says that the union holds one; for other types the record
    // stays null.
    m_script.setup[0] = setup1.vt == VT_UNKNOWN ? setup1.punkVal : nullptr;
    m_script.setup[1] = setup2.vt == VT_UNKNOWN ? setup2.punkVal : nullptr;
    m_script.host = host;
    // A host without a script is allowed, and the answers then keep their defaults. With one they
    // are copied before the outcome is decided, so the host settles what this very Init returns.
    // canUnload is not copied and stays 1 unless changed through Script().
    platform::ComPtr<ITestScript> hostScript;
    if (host && SUCCEEDED(host->QueryInterface(IID_PPV_ARGS(&hostScript)))) {
      const CAddOnTestScript& answers = *hostScript->Script();
      m_script.initAnswer = answers.initAnswer;
      m_script.restoreAnswer = answers.restoreAnswer;
      m_script.storeAnswer = answers.storeAnswer;
      m_script.errorText = answers.errorText;
    }
    Call("Init");
    // The error text goes into the sink before the failure is returned, so the caller finds it
    // there when it sees the result.
    if (FAILED(m_script.initAnswer)) Fail();
    return m_script.initAnswer;
  }
  HRESULT Cleanup() override { return Call("Cleanup"); }
  HRESULT IsInitialized() override { return S_OK; }
  HRESULT RestoreSettings() override {
    Call("RestoreSettings");
    return m_script.restoreAnswer;
  }
  // A failing answer also pushes errorText, the same text that Init uses; RestoreSettings only
  // returns its answer.
  HRESULT StoreSettings() override {
    Call("StoreSettings");
    if (FAILED(m_script.storeAnswer)) Fail();
    return m_script.storeAnswer;
  }
  HRESULT BeginCmdSequence() override { return S_OK; }
  HRESULT EndCmdSequence() override { return S_OK; }
  HRESULT ShowDiagSetup(HWND) override { return E_NOTIMPL; }
  HRESULT Test_IZEBComponent() override { return S_OK; }

 private:
  // The result is S_OK whatever the script says, so methods with an answer of their own ignore it
  // and return that answer.
  HRESULT Call(const char* name) {
    m_script.calls.push_back(name);
    return S_OK;
  }
  // Leaves the error text in the sink, as a component reports a failure.
  void Fail() {
    platform::ComPtr<ICreateErrorInfo> create;
    // Without a sink there is nowhere to report to, and the failure shows in the return value
    // alone.
    if (!m_sink || FAILED(CreateErrorInfo(&create))) return;
    create->SetSource(platform::Bstr("TestAddOn"));
    create->SetDescription(platform::Bstr(m_script.errorText));
    platform::ComPtr<IErrorInfo> info;
    // The text is written through ICreateErrorInfo but handed on as IErrorInfo, so the object has
    // to be asked for its other interface.
    if (SUCCEEDED(create->QueryInterface(IID_PPV_ARGS(&info)))) m_sink->PushErrorInfo(info.Get());
  }

  CAddOnTestScript m_script;
  platform::ComPtr<IZEBErrorInfoSink> m_sink;
};

class CTestArchServer : public platform::ObjectRoot, public ITestArchServer {
 public:
  BEGIN_COM_MAP(CTestArchServer)
    COM_INTERFACE_ENTRY(ITestArchServer)
  END_COM_MAP()
  HRESULT ArchName(BSTR* name) override { return platform::Bstr("arch").CopyTo(name); }
};

class CTestSymbolEngine : public platform::ObjectRoot, public ITestSymbolEngine {
 public:
  BEGIN_COM_MAP(CTestSymbolEngine)
    COM_INTERFACE_ENTRY(ITestSymbolEngine)
  END_COM_MAP()
  HRESULT EngineName(BSTR* name) override { return platform::Bstr("symbols").CopyTo(name); }
};

// The debug server: while it is made it takes the waiting profile over, aggregating the CPU
// architecture server and the symbol engine, and records what it saw.
class CTestDebugServer : public platform::ObjectRoot,
                         public IZEBDebugServer,
                         public ITestScript,
                         public CDbgSrvRegLoad {
 public:
  DECLARE_NOT_AGGREGATABLE(CTestDebugServer)
  CTestDebugServer() : CDbgSrvRegLoad(nullptr, nullptr) {}

  // The blind entries pass on queries for interfaces not listed above them, to the symbol engine
  // first and then to the architecture server. This is how ITestSymbolEngine and ITestArchServer
  // are reached from outside.
  BEGIN_COM_MAP(CTestDebugServer)
    COM_INTERFACE_ENTRY(IZEBDebugServer)
    COM_INTERFACE_ENTRY(ITestScript)
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_pSymEngine)
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_pArchSrv)
  END_COM_MAP()

  HRESULT FinalConstruct() {
    // The order of these steps matters: the profile list is read on both sides of the take-over,
    // and the flag and workspace only after it, so the script shows what the take-over changed.
    m_script.profilesBefore = Profiles();
    m_script.takeOver = LoadNextProfileWaitForLoading(GetControllingUnknown());
    m_script.profilesAfter = Profiles();
    m_script.loadFlag = m_dwLoadFlag;
    m_script.workspace = m_pWorkspace;
    // Only the success of the lookup counts. The reference it returns is released at once, so the
    // check does not keep the workspace alive.
    IUnknown* still = nullptr;
    m_script.stillInTable = SUCCEEDED(GetActiveObject(m_clsidWsp, nullptr, &still));
    if (still) still->Release();
    platform::ComPtr<ITestArchServer> arch;
    platform::ComPtr<ITestSymbolEngine> engine;
    // The queries go through this object's own interface map, which lists neither interface, so
    // success means that both aggregated servers answered.
    m_script.aggregated = SUCCEEDED(GetUnknown()->QueryInterface(IID_PPV_ARGS(&arch))) &&
                          SUCCEEDED(GetUnknown()->QueryInterface(IID_PPV_ARGS(&engine)));
    return S_OK;  // a debug server also runs without a hand-over
  }

  HRESULT GetServiceObject(IUnknown** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetCoreObject(IUnknown** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  CAddOnTestScript* Script() override { return &m_script; }

 private:
  // The user's profiles as "name=LoadFlag".
  static std::vector<std::string> Profiles() {
    std::vector<std::string> found;
    CRegKeyMan key;
    // A base key that cannot be opened gives an empty list, the same result as a key with no
    // profiles.
    if (key.OpenKey(HKEY_CURRENT_USER, kBasePath, FALSE) != 0) return found;
    char name[64];
    while (key.GetNextKeyName(name, sizeof name) == 0) {
      // A name passes if it contains kProfileName at any position, so longer names built around it
      // are listed too.
      if (std::string(name).find(kProfileName) == std::string::npos) continue;
      // Set anew for each key, so the flag of one profile cannot carry over to the next.
      ULONG flag = 0;
      key.GetDwordValue(name, "LoadFlag", flag);
      found.push_back(std::string(name) + "=" + std::to_string(flag));
    }
    return found;
  }

  CAddOnTestScript m_script;
};

// The table that the module macro below receives; a new test class needs an entry here. The two
// add-on entries share one creator and differ in how they are registered: only the first has a
// version-independent ProgID.
const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_TestAddOn,
     .progId = kTestAddOnProgId,
     .versionIndependentProgId = "KRV.TestAddOn",
     .description = "KRV Test Add-on",
     .create = platform::CreatorOf<CTestAddOn>},
    {.clsid = CLSID_TestAddOnByClsid,
     .progId = kTestAddOnByClsidProgId,
     .description = "KRV Test Add-on found by class id",
     .create = platform::CreatorOf<CTestAddOn>},
    {.clsid = CLSID_TestDebugServer,
     .progId = "KRV.TestDebugServer.4.5",
     .description = "KRV Test Debug Server",
     .create = platform::CreatorOf<CTestDebugServer>},
    {.clsid = CLSID_TestArchServer,
     .progId = "KRV.TestArchServer.4.5",
     .description = "KRV Test CPU Architecture Server",
     .create = platform::CreatorOf<CTestArchServer>},
    {.clsid = CLSID_TestSymbolEngine,
     .progId = "KRV.TestSymbolEngine.4.5",
     .description = "KRV Test Symbol Engine",
     .create = platform::CreatorOf<CTestSymbolEngine>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
