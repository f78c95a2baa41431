// The database object "KRV.Targbase.4.5": registration, Init and Cleanup, loading through the
// custom interface (the host's permission to ask the user, the editor), the automation members
// with the edit guard, and the controller list with its event.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "components/targbase/McuList.h"
#include "components/targbase/tests/TargbaseFixture.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"

using sim::dat::Node;

namespace {

// The types of the controller list tests: family ARM with the type CMSIM, one core.
std::string SmallTypes(const std::string& version = "2.5.0") {
  // Masters names the subkey Core, whose Family and Type lead on to Cores, CORTEX, CORTEXM3. Both
  // branches must agree, so rename an entry in one only together with the other. The version is a
  // parameter for the tests of Init.
  return sim::dat::File({
      Node::String("Signature", "ZEB_TYPES_1.0"),
      Node::String("Version", version),
      Node::Key("Protocols", {}),
      Node::Key("Types", {Node::Key("ARM", {Node::Key("CMSIM", {Node::String("Masters", "Core"),
                                                                Node::Key("Core", {Node::String("Family", "CORTEX"),
                                                                                   Node::String("Type", "CORTEXM3")})})})}),
      Node::Key("Cores", {Node::Key("CORTEX", {Node::Long("WordSize", 32), Node::Key("CORTEXM3", {})})}),
  });
}

// Counts the list events and may clean the database up while it is told that it is ready.
class CEventSink : public platform::ObjectRoot, public _IZEBTargbaseEvents, public _IZEBComponentEvents {
 public:
  // Both event interfaces derive from IUnknown, so converting the sink straight to IUnknown* would
  // be ambiguous. That is why the tests cast it to the interface they subscribe with.
  BEGIN_COM_MAP(CEventSink)
    COM_INTERFACE_ENTRY(_IZEBTargbaseEvents)
    COM_INTERFACE_ENTRY(_IZEBComponentEvents)
  END_COM_MAP()
  HRESULT OnMcuListChanged(IZEBTargbase*) override {
    ++listChanges;
    return S_OK;
  }
  // With cleanupOnInit set, this re-enters the database while its Init call is still running.
  HRESULT OnInit() override { return cleanupOnInit ? cleanupOnInit->Cleanup() : S_OK; }
  HRESULT OnCleanup() override { return S_OK; }
  HRESULT OnBeginCmdSequence() override { return S_OK; }
  HRESULT OnEndCmdSequence() override { return S_OK; }
  HRESULT OnTestZEBComponent() override { return S_OK; }
  int listChanges = 0;
  // A plain pointer without a reference: the database holds the sink while it is subscribed, and a
  // counted pointer back would form a cycle. The database must therefore outlive any event that
  // uses it.
  IZEBTargbase* cleanupOnInit = nullptr;
};

class TargbaseTest : public TargbaseFixture {};

TEST_F(TargbaseTest, RegistrationWritesAndRemovesTheClassKeys) {
  // The fixture's SetUp has already called DllRegisterServer, so the keys can be checked at once.
  const char* clsidKey = "CLSID\\{496DCCB3-4720-4C16-86C6-BA670FEC8FE8}";
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Targbase.4.5\\CLSID", nullptr), "{496DCCB3-4720-4C16-86C6-BA670FEC8FE8}");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Targbase\\CurVer", nullptr), "KRV.Targbase.4.5");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, clsidKey, nullptr), "KRV Target Information Handler");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (std::string(clsidKey) + "\\InprocServer32").c_str(), "ThreadingModel"),
            "Both");
  auto getClassObject =
      reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(GetProcAddress(targbaseModule_, "DllGetClassObject"));
  platform::ComPtr<IClassFactory> factory;
  // An interface ID is passed where a class ID belongs, which stands for a class the module does
  // not serve.
  EXPECT_EQ(getClassObject(IID_IZEBTargbase, IID_PPV_ARGS(&factory)), CLASS_E_CLASSNOTAVAILABLE);

  auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(targbaseModule_, "DllUnregisterServer"));
  ASSERT_EQ(unreg(), S_OK);
  // GetString gives "<missing>" for a key that is not there, so this differs from a key left
  // behind with an empty value.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Targbase.4.5\\CLSID", nullptr), "<missing>");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, clsidKey, nullptr), "<missing>");
}

TEST_F(TargbaseTest, InitOpensTheTypesStorageOnce) {
  // Created by hand instead of through Start(), which asserts that Init succeeds.
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db_), S_OK);
  VARIANT empty;
  VariantInit(&empty);
  // A failed Init leaves the object usable for another try: the same db_ fails without a file,
  // fails again with version 2.4.9, and then succeeds with 2.10.0.
  EXPECT_EQ(db_->Init(empty, empty, nullptr), E_FAIL);  // no types storage anywhere
  EXPECT_NE(LastError().find("Component initialisation failed !"), std::string::npos);
  EXPECT_EQ(db_->IsInitialized(), S_FALSE);

  UseTypes(SmallTypes("2.4.9"));
  EXPECT_EQ(db_->Init(empty, empty, nullptr), E_FAIL);
  UseTypes(SmallTypes("2.10.0"));
  EXPECT_EQ(db_->Init(empty, empty, nullptr), S_OK);
  // A second Init on a ready database answers S_FALSE instead of starting over.
  EXPECT_EQ(db_->Init(empty, empty, nullptr), S_FALSE);
  // Preset to 7 so that the 0 below proves the call writes its result even when it answers S_FALSE
  // for an empty list.
  ULONG count = 7;
  EXPECT_EQ(db_->GetNumOfMcus(&count), S_FALSE);
  EXPECT_EQ(count, 0u);
  platform::Bstr name;
  EXPECT_EQ(db_->GetName(nullptr, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "KRVTargbase");
  platform::ComPtr<IZEBVersionInfo> version;
  platform::Bstr text;
  EXPECT_EQ(db_->GetVersion(&version, &text), S_OK);
  EXPECT_EQ(text.Utf8(), "KRV Target Information Handler V1.16.2");
  EXPECT_TRUE(version);

  // A sink that cleans the database up while it is told that it is ready.
  db_->Cleanup();
  platform::ComPtr<CEventSink> sink;
  ASSERT_EQ(platform::CreateInstance(&sink), S_OK);
  sink->cleanupOnInit = db_.Get();
  DWORD cookie = 0;
  ASSERT_EQ(platform::Advise(db_.Get(), static_cast<_IZEBComponentEvents*>(sink.Get()), IID__IZEBComponentEvents,
                             &cookie),
            S_OK);
  // The event is fired from within Init, which checks its state again afterwards. It reports
  // E_FAIL rather than claim success for a database that a listener has just cleaned up.
  EXPECT_EQ(db_->Init(empty, empty, nullptr), E_FAIL);
  EXPECT_NE(LastError().find("Not ready after 'Init' event !"), std::string::npos);
  platform::Unadvise(db_.Get(), IID__IZEBComponentEvents, &cookie);
}

TEST_F(TargbaseTest, QueryInterfaceAnswersTheDatabaseInterfacesOnly) {
  UseTypes(SmallTypes());
  Start();
  platform::ComPtr<IUnknown> p;
  // The database does not hand out IZEBComponent by query, although it has members such as Init
  // and Cleanup.
  EXPECT_EQ(db_->QueryInterface(IID_IZEBComponent, reinterpret_cast<void**>(&p)), E_NOINTERFACE);
  for (const IID* iid : {&IID_IZEBTargbaseEx, &IID_DIZEBTargbase, &IID_IDispatch, &IID_ISupportErrorInfo,
                         &IID_IConnectionPointContainer, &IID__IZEBLogSinkEvents}) {
    // Releases the interface of the previous pass before the pointer's slot is filled again.
    p = nullptr;
    EXPECT_EQ(db_->QueryInterface(*iid, reinterpret_cast<void**>(&p)), S_OK);
  }
  platform::ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(db_->QueryInterface(IID_PPV_ARGS(&support)), S_OK);
  // Support for error information is answered independently of QueryInterface: IZEBComponent is
  // confirmed here though the query refuses it, and DIZEBTargbase is denied though the query
  // answers it.
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IZEBComponent), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_DIZEBTargbase), S_FALSE);
}

TEST_F(TargbaseTest, AutomationMembersKeepToTheEditGuard) {
  UseTypes(SmallTypes());
  Start();
  platform::ComPtr<DIZEBStorage> node;
  EXPECT_EQ(db_->AccPrivateConfig(platform::Bstr(".").Get(), &node), E_FAIL);  // nothing loaded
  EXPECT_EQ(db_->RemovePrivateConfig(platform::Bstr(".").Get()), E_FAIL);
  EXPECT_NE(LastError().find("Can't remove private key ."), std::string::npos);
  // Writing through automation needs edit mode, which OpenFile enters and LoadFile does not.
  EXPECT_EQ(disp_->put_Description(platform::Bstr("x").Get()), E_FAIL);
  EXPECT_NE(LastError().find("Edit mode required !"), std::string::npos);

  const std::string path = dir_ + "/new.cfg";
  // With 1 as its second argument OpenFile creates the file, and S_FALSE tells that it is a new
  // one.
  EXPECT_EQ(disp_->OpenFile(platform::Bstr(path).Get(), 1), S_FALSE);
  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(disp_->get_EditMode(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // An open file blocks loading, even of the same path, until CloseFile is called.
  EXPECT_EQ(disp_->LoadFile(platform::Bstr(path).Get()), E_FAIL);
  EXPECT_NE(LastError().find("Please close current file first !"), std::string::npos);
  EXPECT_EQ(disp_->put_Description(platform::Bstr("Board X\r\nsecond").Get()), S_OK);
  // A number 0 is a real value and stays in the file as "Zero=0". An empty string, in contrast,
  // deletes its entry, as "Gone" shows below.
  EXPECT_EQ(disp_->WriteNumEntry(platform::Bstr("Zero").Get(), 0), S_OK);
  EXPECT_EQ(disp_->WriteStringEntry(platform::Bstr("Gone").Get(), platform::Bstr("x").Get()), S_OK);
  EXPECT_EQ(disp_->WriteStringEntry(platform::Bstr("Gone").Get(), platform::Bstr("").Get()), S_OK);
  ULONG value = 7;
  // The default is 7, so reading 0 proves that the stored entry was found.
  EXPECT_EQ(db_->QueryNumEntry(platform::Bstr("Zero").Get(), 7, &value), S_OK);
  EXPECT_EQ(value, 0u);
  platform::Bstr text;
  EXPECT_EQ(db_->QueryStringEntry(platform::Bstr("Gone").Get(), &text), S_FALSE);
  EXPECT_EQ(db_->GetDescription(1, &text), S_OK);
  EXPECT_EQ(text.Utf8(), "Board X\r\nsecond");

  platform::ComPtr<DIZEBStorage> again;
  // This node stays held while a second one is opened, written through and the file closed, so
  // several nodes must be able to work on one file together.
  ASSERT_EQ(db_->AccPrivateConfig(platform::Bstr(".").Get(), &node), S_OK);
  ASSERT_EQ(db_->AccPrivateConfig(platform::Bstr("Client").Get(), &again), S_OK);
  EXPECT_EQ(again->WriteLong(platform::Bstr("K").Get(), 5, 0, 0), S_OK);
  // Both nodes are still referenced here. Closing must nevertheless leave edit mode and have every
  // change in the file, which is read right after.
  EXPECT_EQ(disp_->CloseFile(), S_OK);
  EXPECT_EQ(disp_->get_EditMode(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  const std::string file = ReadAll(path);
  // The test never wrote a signature: creating the file puts in the current one, without which it
  // could not be loaded again below.
  EXPECT_NE(file.find("Signature=ZEB_TARGBASE_2.0"), std::string::npos) << file;
  EXPECT_NE(file.find("Zero=0"), std::string::npos) << file;
  EXPECT_NE(file.find("[Client]"), std::string::npos) << file;
  EXPECT_EQ(file.find("Gone"), std::string::npos) << file;

  // Loading (not opening) does not enter edit mode; the path is kept.
  EXPECT_EQ(disp_->LoadFile(platform::Bstr("").Get()), E_INVALIDARG);
  EXPECT_EQ(disp_->LoadFile(platform::Bstr(path).Get()), S_OK);
  EXPECT_EQ(disp_->get_FilePath(&text), S_OK);
  EXPECT_EQ(text.Utf8(), path);
  EXPECT_EQ(disp_->WriteNumEntry(platform::Bstr("Zero").Get(), 1), E_FAIL);
}

TEST_F(TargbaseTest, ControllersAreAddedAndRemovedByName) {
  UseTypes(SmallTypes());
  Start();
  platform::ComPtr<CEventSink> sink;
  ASSERT_EQ(platform::CreateInstance(&sink), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(platform::Advise(db_.Get(), static_cast<_IZEBTargbaseEvents*>(sink.Get()), IID__IZEBTargbaseEvents, &cookie),
            S_OK);
  // Removing the first, middle and last name covers each place where a comma has to go. In
  // "M10,M1" the name M1 is also the beginning of M10, so a removal by plain text search would
  // damage the wrong entry.
  const struct {
    const char* list;
    const char* removed;
    const char* left;
  } cases[] = {{"A,B,C", "A", "B,C"}, {"A,B,C", "B", "A,C"}, {"A,B,C", "C", "A,B"}, {"M10,M1", "M1", "M10"}};
  for (const auto& c : cases) {
    const std::string path = dir_ + "/list.cfg";
    // From the second pass on list.cfg already exists. The expected lists and counts hold only
    // because opening with 1 starts with an empty configuration again.
    ASSERT_EQ(disp_->OpenFile(platform::Bstr(path).Get(), 1), S_FALSE);
    // Reset after opening, so only the additions and the removal are counted: "A,B,C" gives 3 + 1
    // = 4 events, "M10,M1" gives 2 + 1 = 3.
    sink->listChanges = 0;
    for (const std::string& name : SplitMcuList(c.list)) {
      platform::ComPtr<IDispatch> added;
      ASSERT_EQ(disp_->AddMcu(platform::Bstr(name).Get(), platform::Bstr("ARM").Get(), platform::Bstr("CMSIM").Get(),
                              &added),
                S_OK);
      ASSERT_TRUE(added);
    }
    platform::Variant selector(c.removed);
    platform::ComPtr<DIZEBMcuInfo> mcu;
    ASSERT_EQ(disp_->get_Mcu(selector, &mcu), S_OK) << c.removed;
    // Removal starts at the controller object, yet has to update the database's list, the MCUs
    // entry, the controller's section in the file and the listeners. The checks below cover each
    // of them.
    EXPECT_EQ(mcu->Remove(), S_OK);
    platform::Bstr list;
    EXPECT_EQ(db_->QueryStringEntry(platform::Bstr("MCUs").Get(), &list), S_OK);
    EXPECT_EQ(list.Utf8(), c.left) << c.list << " without " << c.removed;
    EXPECT_EQ(sink->listChanges, static_cast<int>(SplitMcuList(c.list).size()) + 1);
    // An unknown name is no error: the answer is S_FALSE, as it is for the index 9 after the loop,
    // whereas an empty name is E_INVALIDARG.
    EXPECT_EQ(disp_->get_Mcu(selector, &mcu), S_FALSE);
    ULONG count = 0;
    EXPECT_EQ(disp_->get_NumOfMcus(&count), S_OK);
    EXPECT_EQ(count, SplitMcuList(c.left).size());
    // The brackets belong to the search text: "[M1]" does not match the section "[M10]", which
    // must remain.
    EXPECT_EQ(ReadAll(path).find("[" + std::string(c.removed) + "]"), std::string::npos) << ReadAll(path);
    EXPECT_EQ(disp_->CloseFile(), S_OK);
  }
  platform::ComPtr<DIZEBMcuInfo> none;
  EXPECT_EQ(disp_->get_Mcu(platform::Variant(9), &none), S_FALSE);
  EXPECT_EQ(disp_->get_Mcu(platform::Variant(""), &none), E_INVALIDARG);
  platform::Unadvise(db_.Get(), IID__IZEBTargbaseEvents, &cookie);
}

TEST_F(TargbaseTest, LoadInfoFileAsksTheHostBeforeAnyDialog) {
  UseTypes(SmallTypes());
  platform::ComPtr<hostfakes::CDesktop> host;
  ASSERT_EQ(platform::CreateInstance(&host), S_OK);
  // The host goes in as the first setup value of Init; the database asks it whether the user may
  // be disturbed.
  Start(static_cast<IZEBDesktop*>(host.Get()));
  // Answers each message box with OK and keeps the requests, so the test can also prove that no
  // box was shown.
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  // The fake host does not allow interaction until userInteractive is set, so the missing file
  // ends quietly in S_FALSE with nothing loaded.
  EXPECT_EQ(Load(dir_ + "/missing.cfg"), S_FALSE);
  EXPECT_EQ(db_->IsInfoFileLoaded(), S_FALSE);
  EXPECT_TRUE(boxes.Requests().empty());

  // A user may be asked: the box names the missing file; the selection dialog, with no window to
  // show, answers as cancelled.
  host->userInteractive = VARIANT_TRUE;
  EXPECT_EQ(Load(dir_ + "/missing.cfg"), S_FALSE);
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].caption, "Missing target configuration");
  EXPECT_NE(boxes.Requests()[0].text.find("missing.cfg\n cannot be loaded!"), std::string::npos);

  const std::string cfg = WriteCfg("[Main]\nSignature=zeb_targbase_1.0\nMCUs=CMSIM\n[CMSIM]\nFamily=ARM\nType=CMSIM\n");
  // Loading works in the same session after two unsuccessful tries; they leave nothing that would
  // have to be closed first.
  EXPECT_EQ(Load(cfg), S_OK);
  EXPECT_EQ(Load(cfg), S_FALSE);  // already loaded
  EXPECT_EQ(Name(Mcu(0).Get()), "CMSIM");
  EXPECT_EQ(db_->CloseInfoFile(), S_OK);
  EXPECT_EQ(db_->IsInfoFileLoaded(), S_FALSE);
}

// A controller's TypeInfo entry names a file of its own that describes its type (a relative path
// lies in the installation's CPU database folder); the log names the file it tried.
TEST_F(TargbaseTest, ASeparateTypeInfoFileDescribesTheType) {
  UseTypes(SmallTypes());
  Start();
  auto sink = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(db_->SetLogLevel(100, sink.Get()), S_OK);
  const std::string folder = install_ + "/CpuDbs";
  std::filesystem::create_directories(folder);
  // The section is named after the type, and [OWN.Core] stands for what is a nested key in the
  // types storage. SmallTypes has no type OWN, so the load below can succeed only through this
  // file.
  std::ofstream(folder + "/own.ini") << "[OWN]\nMasters=Core\nDescription=Chip of its own\n"
                                        "[OWN.Core]\nFamily=CORTEX\nType=CORTEXM3\n";
  // Kind and text must both match exactly. The test expects kind 2 for the file that was loaded
  // and kind 1 for the fallback to the defaults.
  const auto logged = [&](LONG kind, const std::string& text) {
    return std::any_of(sink->lines.begin(), sink->lines.end(),
                       [&](const hostfakes::CLogSink::Line& l) { return l.kind == kind && l.text == text; });
  };
  const std::string own =
      WriteCfg("[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=M\n[M]\nFamily=ARM\nType=OWN\nTypeInfo=own.ini\n");
  ASSERT_EQ(Load(own), S_OK) << LastError();
  platform::Bstr description;
  EXPECT_EQ(Mcu(0)->GetDescription(&description), S_OK);
  EXPECT_EQ(description.Utf8(), "Chip of its own");
  EXPECT_TRUE(logged(2, "Separate TypeInfo " + folder + "/own.ini loaded"));

  // Through automation the new device comes back to the caller: without a place for it nothing
  // is added.
  EXPECT_EQ(db_->CloseInfoFile(), S_OK);
  // With 0 the existing file is opened for editing and its content kept, hence S_OK instead of the
  // S_FALSE of a new file.
  ASSERT_EQ(disp_->OpenFile(platform::Bstr(own).Get(), 0), S_OK) << LastError();
  platform::ComPtr<DIZEBMcuInfo> mcu;
  ASSERT_EQ(Mcu(0)->QueryInterface(IID_PPV_ARGS(&mcu)), S_OK);
  // The device's section exists before the call, so the missing MemDevs entry below shows that the
  // refused call did not add the device to the controller's list.
  std::ofstream(own, std::ios::app) << "[M.Memory0]\n";
  // The null pointer has to be noticed before anything is written; a later check would leave a
  // device in the file that the caller never received.
  EXPECT_EQ(mcu->AddMemDev(platform::Bstr("Memory0").Get(), nullptr), E_POINTER);
  EXPECT_EQ(ReadAll(own).find("MemDevs="), std::string::npos);
  platform::ComPtr<IDispatch> device;
  EXPECT_EQ(mcu->AddMemDev(platform::Bstr("Memory0").Get(), &device), S_OK);
  EXPECT_NE(device, nullptr);
  EXPECT_EQ(disp_->CloseFile(), S_OK);

  // A file that is not there: the types storage describes the type.
  ASSERT_EQ(Load(WriteCfg("[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=M\n[M]\nFamily=ARM\nType=CMSIM\n"
                          "TypeInfo=gone.ini\n")),
            S_OK)
      << LastError();
  EXPECT_TRUE(logged(1, "Failed to load separate TypeInfo " + folder + "/gone.ini, using defaults !"));

  // A core kept after its file is closed answers E_FAIL, with the number's default.
  platform::ComPtr<IZEBCoreInfo> core;
  // The reference keeps the core object itself alive past CloseInfoFile, but not the configuration
  // it reads from.
  ASSERT_EQ(Mcu(0)->GetCoreInfo(0, &core), S_OK);
  ULONG number = 7;
  EXPECT_EQ(core->GetMultiCoreIndex(&number), S_OK);
  EXPECT_EQ(db_->CloseInfoFile(), S_OK);
  // The number was set by the successful call above; a failing call must overwrite it too, so that
  // a caller ignoring the result does not go on with an old value. The default differs by getter:
  // 0 here, 0xFFFFFFFF below.
  EXPECT_EQ(core->GetMultiCoreIndex(&number), E_FAIL);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(core->GetCodeRamStartLocal(&number), E_FAIL);
  EXPECT_EQ(number, 0xFFFFFFFFu);
}

TEST_F(TargbaseTest, EditInfoFileLoadsLenientlyAndWarnsOfAReadOnlyFile) {
  UseTypes(SmallTypes());
  Start();
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  // Clicks Cancel in the editor dialog, so that EditInfoFile returns without a user. Like the
  // message box answer, it stays in force for every call in this test.
  platform::ui::ScopedResponder cancel([](platform::ui::Responder& r) { r.Item(IDCANCEL).Click(); });
  // A lacks its Type, which separates strict from lenient loading. B names a step although CMSIM
  // in SmallTypes lists none.
  const std::string cfg =
      WriteCfg("[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=A,B\n[A]\nFamily=ARM\n[B]\nFamily=ARM\nType=CMSIM\nStep=B1\n");
  EXPECT_EQ(Load(cfg), E_FAIL);  // strict: A has no type
  EXPECT_EQ(db_->IsInfoFileLoaded(), S_FALSE);
  // S_FALSE reports only that the editor was cancelled. The configuration loaded for it stays
  // loaded, with B as its single controller.
  EXPECT_EQ(db_->EditInfoFile(platform::Bstr(cfg).Get(), nullptr, nullptr), S_FALSE);  // the editor is cancelled
  EXPECT_EQ(db_->IsInfoFileLoaded(), S_OK);
  ULONG count = 0;
  EXPECT_EQ(db_->GetNumOfMcus(&count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(Name(Mcu(0).Get()), "B");
  EXPECT_NE(ReadAll(cfg).find("Step=B1"), std::string::npos);  // the lenient load keeps the step
  // Without an error-info sink the editor shows the load's error information as it opens.
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_NE(boxes.Requests()[0].text.find("'A'"), std::string::npos) << boxes.Requests()[0].text;
  // The type value combines button and icon bits, so the mask is needed to compare the icon alone.
  EXPECT_EQ(boxes.Requests()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));

  if (geteuid() != 0) {  // every file is writable for root
    chmod(cfg.c_str(), 0444);
    EXPECT_EQ(db_->EditInfoFile(platform::Bstr(cfg).Get(), nullptr, nullptr), S_FALSE);
    // Write permission is restored before the checks, so a failing assertion cannot leave a
    // read-only file behind.
    chmod(cfg.c_str(), 0644);
    // Box 0 comes from the first edit. This one may show the load warning for A again, so the
    // total is only bounded from below, but the write protection notice has to come first, at
    // index 1.
    ASSERT_GE(boxes.Requests().size(), 2u);
    EXPECT_NE(boxes.Requests()[1].text.find("write protected"), std::string::npos);
  }
  // A null path and an empty one are told apart: E_POINTER for the first, E_INVALIDARG for the
  // second.
  EXPECT_EQ(db_->EditInfoFile(nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(db_->EditInfoFile(platform::Bstr("").Get(), nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
