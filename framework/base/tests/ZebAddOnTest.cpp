// Add-ons: the registered list of a debug server, and a workspace loading, adjusting, storing
// and unloading them against a fake debug server (provider, log sink, core with the target's
// configuration) and the test add-on of AddOnTestModule.so, over XML and compound workspaces.
#include <gtest/gtest.h>

#include <fstream>

#include "framework/base/config/ZebAddOn.h"
#include "framework/base/storage/RootZEBStorage.h"
#include "framework/base/tests/AddOnTestObjects.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "platform/win/TestAnswers.h"

using platform::ComPtr;

namespace {

const std::string kAddOnModule = KRV_TEST_BIN_DIR "/AddOnTestModule.so";

// Add-ons of two debuggers: resolved by ProgID, by class id, not at all, hidden with and
// without "LoadAlways", another debugger's and a switched-off one.
const char* const kAddOnsFixture = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Quendra\Korvan4\4.5\AddOns\Plotter]
@="Signal plotter"
"ProgID"="KRV.TestAddOn.4.5"
"Zircel Debugger"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Quendra\Korvan4\4.5\AddOns\ByClsid]
@="Found by class id"
"CLSID"="{5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E02}"
"Zircel Debugger"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Quendra\Korvan4\4.5\AddOns\Broken]
@="Nothing behind it"
"ProgID"="KRV.Missing.4.5"
"CLSID"="{00000000-1111-2222-3333-444444444444}"
"Zircel Debugger"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Quendra\Korvan4\4.5\AddOns\HiddenOnly]
@="Hidden"
"ProgID"="KRV.TestAddOn.4.5"
"Hidden"=dword:00000001
"Zircel Debugger"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Quendra\Korvan4\4.5\AddOns\HiddenAlways]
@="Hidden, always loaded"
"ProgID"="KRV.TestAddOn.4.5"
"Hidden"=dword:00000001
"LoadAlways"=dword:00000002
"Zircel Debugger"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Quendra\Korvan4\4.5\AddOns\OtherDebugger]
@="Another debugger's"
"ProgID"="KRV.TestAddOn.4.5"
"PVX/DMA Debugger"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Quendra\Korvan4\4.5\AddOns\SwitchedOff]
@="Switched off"
"ProgID"="KRV.TestAddOn.4.5"
"Zircel Debugger"=dword:00000000
)";

// The debug server's side as a debug server class makes it.
class CTestRegAddOns : public CZebRegAddOnCollection {
 public:
  using CZebRegAddOnCollection::GetAddOnDataFromProf;
  using CZebRegAddOnCollection::GetAddOnDescr;
  using CZebRegAddOnCollection::GetAddOnFlagsFromProf;
  using CZebRegAddOnCollection::GetAddOnName;
  using CZebRegAddOnCollection::GetNumberOfAddOns;
  using CZebRegAddOnCollection::IsAddOnDescrSupported;
  using CZebRegAddOnCollection::IsAddOnSupported;
  using CZebRegAddOnCollection::LoadDbgSuppportedAddOnList;
};

// A debug server with the add-on provider (answered from the registry for "Zircel Debugger"),
// a log sink and a core that holds the target's configuration.
class CFakeAddOnServer : public platform::ObjectRoot,
                         public IZEBDebugServer,
                         public IZEBAddOnProvider,
                         public IZEBLogSink,
                         public CZebRegAddOnCollection {
 public:
  BEGIN_COM_MAP(CFakeAddOnServer)
    COM_INTERFACE_ENTRY(IZEBDebugServer)
    COM_INTERFACE_ENTRY(IZEBAddOnProvider)
    if (offerLogSink) {
      COM_INTERFACE_ENTRY(IZEBLogSink)
    }
  END_COM_MAP()

  HRESULT FinalConstruct() {
    LoadDbgSuppportedAddOnList("Zircel Debugger", 1);
    return platform::CreateInstance(&core);
  }

  // ---- debug server ----
  HRESULT GetServiceObject(IUnknown** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetCoreObject(IUnknown** out) override { return core->QueryInterface(IID_IUnknown, (void**)out); }

  // ---- provider ----
  HRESULT GetCount(LONG* count) override {
    *count = NoOfAddOns();
    return S_OK;
  }
  HRESULT GetAddOnData(ULONG index, BSTR* name, BSTR* description, BSTR* progId, GUID* clsid) override {
    return GetAddOnDataFromProf(index, name, description, progId, clsid);
  }
  HRESULT GetAddOnData(BSTR* name, BSTR* description, BSTR* progId, GUID* clsid) override {
    return GetAddOnDataFromProf(0, name, description, progId, clsid);
  }
  HRESULT GetAddOnFlags(ULONG index, int* hidden, int* loadAlways) override {
    return GetAddOnFlagsFromProf(index, hidden, loadAlways);
  }
  HRESULT LoadUnloadRequest(int load, BSTR name, BSTR clsid) override {
    requests.push_back(std::to_string(load) + ":" + platform::BstrToUtf8(name) + ":" + platform::BstrToUtf8(clsid));
    return load ? loadAnswer : unloadAnswer;
  }

  // ---- log sink ----
  HRESULT LogMessage(LONG, BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT RegisterSource(IUnknown* source, DWORD* cookie) override {
    sources.push_back(source);
    *cookie = static_cast<DWORD>(100 + sources.size());
    return registerAnswer;
  }
  HRESULT UnregisterSource(DWORD cookie) override {
    unregistered.push_back(cookie);
    return S_OK;
  }
  HRESULT AddOutputStream(ISequentialStream*) override { return E_NOTIMPL; }
  HRESULT RemoveOutputStream(ISequentialStream*) override { return E_NOTIMPL; }
  HRESULT GetLogLevel(LONG* level) override {
    *level = 3;
    return S_OK;
  }

  ComPtr<fakes::CFakeCoreInfo> core;
  bool offerLogSink = true;
  HRESULT loadAnswer = S_OK, unloadAnswer = S_OK, registerAnswer = S_OK;
  std::vector<std::string> requests;
  std::vector<IUnknown*> sources;
  std::vector<DWORD> unregistered;
};

class AddOnTest : public RegisteredComponents {
 protected:
  void SetUp() override {
    std::ofstream(registry_.Path() + "/machine.reg") << kAddOnsFixture;
    Register(kAddOnModule);
    Register(KRV_BIN_DIR "/krvutils.so");
  }
  std::string File(const char* name) { return files_.Path() + "/" + name; }

  TempDir files_;
};

// The script of an entry's loaded component; keep holds the component while the test reads it.
CAddOnTestScript* ScriptOf(CZebAddOnEntry& entry, ComPtr<ITestScript>& keep) {
  ComPtr<IZEBComponent> component;
  component.Attach(entry.GetAddIn());
  if (!component || FAILED(component->QueryInterface(IID_PPV_ARGS(&keep)))) return nullptr;
  return keep->Script();
}

TEST_F(AddOnTest, RegisteredListOfADebugger) {
  CTestRegAddOns addOns;
  ASSERT_EQ(addOns.LoadDbgSuppportedAddOnList("Zircel Debugger", 1), 1);

  // Every supported add-on is named; sub-keys come in the registry's alphabetical order.
  ASSERT_EQ(addOns.GetNumberOfAddOns(), 5);
  EXPECT_EQ(addOns.GetAddOnName(0), "Broken");
  EXPECT_EQ(addOns.GetAddOnDescr(0), "Nothing behind it");
  EXPECT_TRUE(addOns.IsAddOnSupported("HiddenOnly"));
  EXPECT_FALSE(addOns.IsAddOnSupported("hiddenonly"));
  EXPECT_FALSE(addOns.IsAddOnSupported("OtherDebugger"));
  EXPECT_FALSE(addOns.IsAddOnSupported("SwitchedOff"));
  EXPECT_TRUE(addOns.IsAddOnDescrSupported("Signal plotter"));
  EXPECT_THROW(addOns.GetAddOnName(5), CInvalidArgException);
  EXPECT_THROW(addOns.GetAddOnDescr(-1), CInvalidArgException);

  // Only the loadable ones are entries: unresolved and hidden without LoadAlways are dropped.
  ASSERT_EQ(addOns.NoOfAddOns(), 3);
  EXPECT_EQ(addOns.GetIndexFromName("ByClsid"), 0);
  EXPECT_EQ(addOns.GetIndexFromName("HiddenAlways"), 1);
  EXPECT_EQ(addOns.GetIndexFromName("Plotter"), 2);
  EXPECT_EQ(addOns.GetIndexFromName("Broken"), -1);
  EXPECT_EQ(addOns[3], nullptr);

  platform::Bstr name, description, progId;
  GUID clsid{};
  ASSERT_EQ(addOns.GetAddOnDataFromProf(0, &name, &description, &progId, &clsid), S_OK);
  EXPECT_EQ(name.Utf8(), "ByClsid");
  EXPECT_EQ(description.Utf8(), "Found by class id");
  EXPECT_EQ(progId.Utf8(), kTestAddOnByClsidProgId);  // from the class registration
  EXPECT_EQ(clsid, CLSID_TestAddOnByClsid);
  ASSERT_EQ(addOns.GetAddOnDataFromProf(2, &name, &description, &progId, &clsid), S_OK);
  EXPECT_EQ(progId.Utf8(), kTestAddOnProgId);
  EXPECT_EQ(clsid, CLSID_TestAddOn);
  EXPECT_EQ(addOns.GetAddOnDataFromProf(3, &name, &description, &progId, &clsid), E_INVALIDARG);
  EXPECT_EQ(addOns.GetAddOnDataFromProf(0, &name, nullptr, &progId, &clsid), E_POINTER);

  int hidden = -1, loadAlways = -1;
  ASSERT_EQ(addOns.GetAddOnFlagsFromProf(1, &hidden, &loadAlways), S_OK);
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(loadAlways, 1);  // any non-zero value counts as 1
  ASSERT_EQ(addOns.GetAddOnFlagsFromProf(2, &hidden, &loadAlways), S_OK);
  EXPECT_EQ(hidden + loadAlways, 0);
  EXPECT_EQ(addOns.GetAddOnFlagsFromProf(7, &hidden, &loadAlways), E_INVALIDARG);

  // Without reset the arrays grow; a debugger without add-ons gives none.
  CTestRegAddOns other;
  EXPECT_EQ(other.LoadDbgSuppportedAddOnList("QZV OstrelX Debugger", 1), 0);
  EXPECT_EQ(other.GetNumberOfAddOns(), 0);
}

TEST_F(AddOnTest, AnOverlongSubKeyNameEndsTheEnumeration) {
  HKEY key = nullptr;
  const std::string longName = std::string(CZebRegAddOnEntry::kAddOnsKey) + "\\A" + std::string(30, 'x');
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  CTestRegAddOns addOns;
  EXPECT_EQ(addOns.LoadDbgSuppportedAddOnList("Zircel Debugger", 1), 0);
  EXPECT_EQ(addOns.GetNumberOfAddOns(), 0);
}

class AddOnWorkspaceTest : public AddOnTest, public ::testing::WithParamInterface<tagZEBStorageType> {
 protected:
  void SetUp() override {
    AddOnTest::SetUp();
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&host_), S_OK);
    ASSERT_TRUE(workspace_.CreateNewFile(File("workspace").c_str(), GetParam()));
    ASSERT_TRUE(profile_.Open(CZebAddOnCollection::kProfileStorage, workspace_, FALSE));
  }
  IUnknown* Server() { return static_cast<IZEBDebugServer*>(server_.Get()); }
  // The "LOAD_STATE" of an add-on's sub-storage; -1 when the sub-storage is missing.
  int LoadState(const char* name) {
    CZEBLegacyStorageWrapper settings;
    if (!settings.OpenExisting(name, profile_, FALSE)) return -1;
    return settings.ReadFlag("LOAD_STATE", 0);
  }
  // An entry for the provider's add-on of that name, marked for loading in the workspace.
  void MarkedEntry(const char* name, CZebAddOnEntry& entry) {
    entry = CZebAddOnEntry(Server(), static_cast<unsigned>(server_->GetIndexFromName(name)));
    ASSERT_TRUE(entry.IsValidEntry());
    ASSERT_EQ(entry.MarkOrCheckStgForLoad(profile_, 0), 1);
  }

  ComPtr<CFakeAddOnServer> server_;
  ComPtr<CTestHost> host_;
  CRootZEBStorage workspace_;
  CZEBLegacyStorageWrapper profile_;
};

TEST_P(AddOnWorkspaceTest, LoadsFromTheThreeSourcesAndUnloads) {
  // The user chose Plotter; the target's configuration asks for ByClsid; HiddenAlways always.
  CZEBLegacyStorageWrapper plotter;
  ASSERT_TRUE(plotter.Open("Plotter", profile_, FALSE));
  ASSERT_TRUE(plotter.WriteFlag("LOAD_STATE", 1));
  plotter.Close();
  ASSERT_TRUE(profile_.WriteFlag(CZebAddOnCollection::kDeleteFlag, 0));
  CRootZEBStorage configuration;
  ASSERT_TRUE(configuration.CreateNewFile(File("target.xml").c_str(), ZEBStorageXml));
  ASSERT_TRUE(configuration.WriteFlag("ByClsid", 1));
  server_->core->config["LoadedAddOn"] = configuration.GetUnknown();

  CZebAddOnCollection addOns;
  ASSERT_EQ(addOns.InitFromWorkspace(workspace_, Server(), host_->GetUnknown()), 1);
  ASSERT_EQ(addOns.NoOfAddOns(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(addOns[i]->IsAddOnLoaded()) << addOns[i]->GetName();
  EXPECT_EQ(LoadState("Plotter"), 1);
  EXPECT_EQ(LoadState("HiddenAlways"), 1);
  EXPECT_EQ(LoadState("ByClsid"), 1);
  EXPECT_EQ(server_->requests.at(0), "1:HiddenAlways:{5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E01}");
  ASSERT_EQ(server_->sources.size(), 3u);

  // Init got the debug server, the structured storage of the add-on's settings and the host.
  CZebAddOnEntry& entry = *addOns[addOns.GetIndexFromName("Plotter")];
  ComPtr<ITestScript> keep;
  CAddOnTestScript* script = ScriptOf(entry, keep);
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->calls, (std::vector<std::string>{"SetErrorInfoSink", "SetLogLevel", "Init", "RestoreSettings"}));
  EXPECT_EQ(script->logLevel, 3u);
  EXPECT_EQ(script->logSink, static_cast<IZEBLogSink*>(server_.Get()));
  EXPECT_EQ(script->setupTypes[0], VT_UNKNOWN);
  EXPECT_EQ(script->setupTypes[1], VT_UNKNOWN);
  EXPECT_EQ(script->setup[0], Server());
  ComPtr<IStorage> settings;
  ASSERT_NE(script->setup[1], nullptr);
  EXPECT_EQ(script->setup[1]->QueryInterface(IID_PPV_ARGS(&settings)), S_OK);
  EXPECT_EQ(script->host, host_->GetUnknown());
  EXPECT_EQ(entry.CanUnloadNow(), 1);

  EXPECT_EQ(addOns.StoreSettings(), S_OK);
  EXPECT_EQ(script->calls.back(), "StoreSettings");

  // The user unchecks Plotter: stored, unloaded, suspended; its sub-storage stays.
  entry.SetLoadState(0);
  EXPECT_EQ(addOns.AdjustAddOnLoad(Server(), host_->GetUnknown()), S_OK);
  EXPECT_FALSE(entry.IsAddOnLoaded());
  EXPECT_EQ(LoadState("Plotter"), 0);
  EXPECT_EQ(script->calls, (std::vector<std::string>{"SetErrorInfoSink", "SetLogLevel", "Init", "RestoreSettings",
                                                      "QueryCapabilities", "StoreSettings", "StoreSettings", "Cleanup",
                                                      "SetErrorInfoSink(null)", "SetLogLevel"}));
  EXPECT_EQ(script->logLevel, 0u);
  EXPECT_EQ(server_->requests.back(), "0:Plotter:{5B0C8E21-3D47-4F6A-9E12-7C4A1B2D3E01}");
  ASSERT_EQ(server_->unregistered.size(), 1u);

  // ... and checks it again: marked, loaded, restored.
  entry.SetLoadState(1);
  EXPECT_EQ(addOns.AdjustAddOnLoad(&entry, Server(), host_->GetUnknown()), S_OK);
  EXPECT_TRUE(entry.IsAddOnLoaded());
  EXPECT_EQ(LoadState("Plotter"), 1);

  addOns.CleanUp(Server());
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(addOns[i]->IsAddOnLoaded());
  EXPECT_EQ(server_->unregistered.size(), 4u);
  EXPECT_EQ(addOns.StoreSettings(), E_INVALIDARG);  // the profile storage is closed
}

TEST_P(AddOnWorkspaceTest, DeleteFlagRemovesTheSettingsOfAnUncheckedAddOn) {
  ASSERT_TRUE(profile_.WriteFlag(CZebAddOnCollection::kDeleteFlag, 1));
  CZebAddOnCollection addOns;
  addOns.InitFromWorkspace(workspace_, Server(), host_->GetUnknown());
  ASSERT_EQ(addOns.GetDeleteFlag(), 1);
  CZebAddOnEntry& entry = *addOns[addOns.GetIndexFromName("HiddenAlways")];
  ASSERT_TRUE(entry.IsAddOnLoaded());
  ComPtr<ITestScript> keep;
  CAddOnTestScript* script = ScriptOf(entry, keep);
  ASSERT_NE(script, nullptr);
  entry.SetLoadState(0);
  EXPECT_EQ(addOns.AdjustAddOnLoad(Server(), host_->GetUnknown()), S_OK);
  EXPECT_EQ(LoadState("HiddenAlways"), -1);
  // With the delete flag the settings are not stored first.
  EXPECT_EQ(std::count(script->calls.begin(), script->calls.end(), "StoreSettings"), 0);
}

TEST_P(AddOnWorkspaceTest, FailuresOfLoadingAndUnloading) {
  CZebAddOnEntry entry;
  MarkedEntry("Plotter", entry);

  // A failed Init: the error box shows the add-on's details, the add-on is unloaded again and
  // no longer marked.
  host_->script.initAnswer = E_FAIL;
  host_->script.errorText = "No target";
  {
    platform::ScopedMessageBoxAnswer box(IDOK);
    EXPECT_EQ(entry.LoadAddOn(Server(), host_->GetUnknown()), E_FAIL);
    const auto shown = box.Requests();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text.rfind("Plotter Error Details", 0), 0u) << shown[0].text;
    EXPECT_NE(shown[0].text.find("No target"), std::string::npos) << shown[0].text;
    EXPECT_EQ(shown[0].type & 0xF0, MB_ICONERROR);
  }
  EXPECT_FALSE(entry.IsAddOnLoaded());
  EXPECT_FALSE(entry.IsMarkedForLoad());
  EXPECT_EQ(LoadState("Plotter"), 0);
  EXPECT_TRUE(server_->sources.empty());

  // Refused by the debug server: E_INVALIDARG.
  host_->script.initAnswer = S_OK;
  ASSERT_EQ(entry.MarkOrCheckStgForLoad(profile_, 0), 1);
  server_->loadAnswer = S_FALSE;
  EXPECT_EQ(entry.LoadAddOn(Server(), host_->GetUnknown()), E_INVALIDARG);
  server_->loadAnswer = S_OK;

  // A log sink that refuses the registration: its answer, the add-on loaded all the same.
  server_->registerAnswer = E_ACCESSDENIED;
  EXPECT_EQ(entry.LoadAddOn(Server(), host_->GetUnknown()), E_ACCESSDENIED);
  ASSERT_TRUE(entry.IsAddOnLoaded());
  ComPtr<ITestScript> keep;
  CAddOnTestScript* script = ScriptOf(entry, keep);
  ASSERT_NE(script, nullptr);
  const size_t calls = script->calls.size();
  EXPECT_EQ(entry.LoadAddOn(Server(), host_->GetUnknown()), S_OK);  // loaded: nothing is done
  EXPECT_EQ(script->calls.size(), calls);

  // A copy holds its own reference on the component.
  const ULONG references = fakes::RefCount(keep.Get());
  {
    CZebAddOnEntry copy(entry);
    EXPECT_EQ(fakes::RefCount(keep.Get()), references + 1);
  }
  EXPECT_EQ(fakes::RefCount(keep.Get()), references);

  // A refused unload leaves it loaded; Unload(null) asks nobody and cleans up.
  server_->unloadAnswer = S_FALSE;
  entry.Unload(Server());
  EXPECT_TRUE(entry.IsAddOnLoaded());
  const size_t requests = server_->requests.size();
  entry.Unload(nullptr);
  EXPECT_FALSE(entry.IsAddOnLoaded());
  EXPECT_EQ(server_->requests.size(), requests);
  EXPECT_TRUE(server_->unregistered.empty());
  EXPECT_EQ(script->calls.back(), "SetLogLevel");
  EXPECT_EQ(entry.StoreSettings(), E_INVALIDARG);
  EXPECT_EQ(entry.CanUnloadNow(), 0);

  // Suspending with delete removes the sub-storage.
  EXPECT_EQ(entry.SuspendFromLoad(profile_, 1), 1);
  EXPECT_EQ(LoadState("Plotter"), -1);
  EXPECT_FALSE(entry.IsMarkedForLoad());
}

TEST_P(AddOnWorkspaceTest, AFailedStoreShowsTheBoxAndIsAnswered) {
  server_->offerLogSink = false;
  CZebAddOnCollection addOns;
  CZEBLegacyStorageWrapper settings;
  ASSERT_TRUE(settings.Open("Plotter", profile_, FALSE));
  ASSERT_TRUE(settings.WriteFlag("LOAD_STATE", 1));
  ASSERT_EQ(addOns.InitFromWorkspace(workspace_, Server(), host_->GetUnknown()), 1);
  CZebAddOnEntry& plotter = *addOns[addOns.GetIndexFromName("Plotter")];
  ASSERT_TRUE(plotter.IsAddOnLoaded());
  ComPtr<ITestScript> keep;
  ASSERT_NE(ScriptOf(plotter, keep), nullptr);
  keep->Script()->storeAnswer = E_OUTOFMEMORY;
  platform::ScopedMessageBoxAnswer box(IDOK);
  EXPECT_EQ(addOns.StoreSettings(), E_OUTOFMEMORY);
  ASSERT_EQ(box.Requests().size(), 1u);
  EXPECT_EQ(box.Requests()[0].text.rfind("Plotter Error Details", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backings, AddOnWorkspaceTest, ::testing::Values(ZEBStorageXml, ZEBStorageStruct),
                         [](const auto& info) { return info.param == ZEBStorageXml ? "Xml" : "Compound"; });

}  // namespace
