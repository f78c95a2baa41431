// The configuration profile object over real stores (ini files, storage files of the storage
// handler) with dispatch sinks, an aggregating host with a log sink, copies between profiles on
// two threads, and the dispatch face driven by name as a script drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "framework/base/config/DispZebCfgProfile.h"
#include "framework/base/config/ZebCfgProfileObject.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/tests/FakeCfgProfile.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBLogSink.h"
#include "platform/profile/PrivateProfile.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// A host object that aggregates the profile and logs what it is told.
class CProfileHost : public platform::ObjectRoot, public IZEBLogSink {
 public:
  // The log sink is answered by the host itself; the blind entry passes requests for unlisted
  // interfaces on to the inner profile. The test hands the host to the profile in no other way.
  BEGIN_COM_MAP(CProfileHost)
    COM_INTERFACE_ENTRY(IZEBLogSink)
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(inner_.Get())
  END_COM_MAP()

  HRESULT FinalConstruct() {
    // Passing the host's controlling unknown makes the profile part of the host's identity. COM
    // requires an aggregated object to be asked for IID_IUnknown, which yields its own
    // non-delegating unknown, the one the host must hold.
    return platform::Creator<CZebCfgProfile>::CreateInstance(GetControllingUnknown(), IID_IUnknown,
                                                             reinterpret_cast<void**>(&inner_));
  }
  void FinalRelease() { inner_.Reset(); }

  // Each message becomes one line of kind, source and text, so kind 2 from ZEBConfigProfile starts
  // with "2 ZEBConfigProfile: ". The test compares these lines literally.
  HRESULT LogMessage(LONG kind, BSTR source, BSTR text) override {
    lines.push_back(std::to_string(kind) + " " + platform::BstrToUtf8(source) + ": " + platform::BstrToUtf8(text));
    return S_OK;
  }
  HRESULT RegisterSource(IUnknown*, DWORD*) override { return E_NOTIMPL; }
  HRESULT UnregisterSource(DWORD) override { return E_NOTIMPL; }
  HRESULT AddOutputStream(ISequentialStream*) override { return E_NOTIMPL; }
  HRESULT RemoveOutputStream(ISequentialStream*) override { return E_NOTIMPL; }
  HRESULT GetLogLevel(LONG* level) override {
    *level = logLevel;
    return S_OK;
  }

  std::vector<std::string> lines;
  LONG logLevel = 100;

 private:
  ComPtr<IUnknown> inner_;
};

class ProfileTest : public RegisteredComponents {
 protected:
  // The component libraries are registered before the first object is created. ini_ is only a path
  // here: no file is written, and the first test relies on the file being absent.
  void SetUp() override {
    Register(kFakeComponentsLibrary);
    Register(KRV_BIN_DIR "/krvutils.so");
    ini_ = files_.File("zeb.ini");
    ASSERT_EQ(platform::CreateInstance(&profile_), S_OK);
  }
  // The sinks are disconnected while profile_ and events_ are still alive, since each handler
  // captures the fixture and writes into events_.
  void TearDown() override {
    for (auto& [sink, cookie] : sinks_) platform::Unadvise(profile_->GetUnknown(), DIID__ZebCfgProfileEvents, &cookie);
  }
  // A dispatch sink that records the changes into events with its tag.
  void AddSink(const std::string& tag) {
    ComPtr<IDispatch> sink;
    ASSERT_EQ(platform::CreateDispatchSink(DIID__ZebCfgProfileEvents,
                                           [this, tag](DISPID id, DISPPARAMS* params) {
                                             // The handler expects dispatch id 1 and an unsigned
                                             // code as argument. Tag "a" with code 2 is stored as
                                             // "a2", so one list shows both the order of events
                                             // and the order of sinks.
                                             EXPECT_EQ(id, 1);
                                             EXPECT_EQ(params->rgvarg[0].vt, VT_UI4);
                                             events_.push_back(tag + std::to_string(params->rgvarg[0].ulVal));
                                             return S_OK;
                                           },
                                           &sink),
              S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(platform::Advise(profile_->GetUnknown(), sink.Get(), DIID__ZebCfgProfileEvents, &cookie), S_OK);
    sinks_.emplace_back(sink, cookie);
  }
  ULONG Declare(IZebCfgProfile* profile, const char* section, const char* key, const Variant& def) {
    // InitEntry takes a pointer to a non-const value, so the caller's default is copied first. The
    // id starts as ZEBCFG_NO_ENTRY, which the getters reject, so an id that was not filled in
    // cannot pass for entry 0.
    Variant copy(def);
    ULONG id = ZEBCFG_NO_ENTRY;
    EXPECT_EQ(profile->InitEntry(Bstr(section), Bstr(key), &copy, &id), S_OK);
    return id;
  }
  std::string IniText(const char* section, const char* key) {
    char buffer[64];
    GetPrivateProfileString(section, key, "<none>", buffer, sizeof buffer, ini_.c_str());
    return buffer;
  }
  // A compound file root of the storage handler and its structured storage.
  ComPtr<IStorage> NewCompoundRoot(const char* name) {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root;
    EXPECT_TRUE(handler.Create());
    // The handler and the root wrapper are locals that end with this method. The returned pointer
    // holds its own reference, gained by QueryInterface, to the storage.
    EXPECT_TRUE(handler.CreateFile(ZEBStorageStruct, files_.File(name).c_str(), root));
    ComPtr<IStorage> storage;
    EXPECT_EQ(root.GetUnknown()->QueryInterface(IID_PPV_ARGS(&storage)), S_OK);
    return storage;
  }

  TempDir files_;
  std::string ini_;
  ComPtr<CZebCfgProfile> profile_;
  std::vector<std::string> events_;
  // Each sink is kept with its cookie, because TearDown needs the cookie to disconnect it.
  std::vector<std::pair<ComPtr<IDispatch>, DWORD>> sinks_;
};

TEST_F(ProfileTest, InitialisationLoadSaveAndResetFireTheirEventsToEverySinkInOrder) {
  AddSink("a");
  AddSink("b");
  tagProfileType type;
  Bstr path;
  // A missing ini file: initialised only, no profile yet.
  ASSERT_EQ(profile_->InitIniFileProfile(Bstr(ini_)), S_OK);
  // A missing file is no error: the call succeeds and code 0 still reaches both sinks, while the
  // type stays ProfileTypeNone.
  EXPECT_EQ(events_, (std::vector<std::string>{"a0", "b0"}));
  ASSERT_EQ(profile_->get_ProfileType(&type, &path), S_OK);
  EXPECT_EQ(type, ProfileTypeNone);

  // This write creates the file, so the second initialisation finds it and the type changes to
  // ProfileTypeIniFile.
  WritePrivateProfileString("System", "REPORT_LEVEL", "50", ini_.c_str());
  events_.clear();
  ASSERT_EQ(profile_->InitIniFileProfile(Bstr(ini_)), S_OK);
  ASSERT_EQ(profile_->get_ProfileType(&type, &path), S_OK);
  EXPECT_EQ(type, ProfileTypeIniFile);
  EXPECT_EQ(path.Utf8(), ini_);
  // The declared default is 10 but the file holds 50. Reading 50 below proves that the stored
  // value wins over the default.
  const ULONG id = Declare(profile_.Get(), "System", "REPORT_LEVEL", Variant(int32_t{10}));
  Variant value;
  ASSERT_EQ(profile_->get_EntryValueID(id, &value), S_OK);  // loads the entry (event 1)
  EXPECT_EQ(value.lVal, 50);
  Variant changed(int32_t{20});
  ASSERT_EQ(profile_->put_EntryValueID(id, &changed), S_OK);
  ASSERT_EQ(profile_->SaveProfile(), S_OK);
  EXPECT_EQ(IniText("System", "REPORT_LEVEL"), "20");
  ASSERT_EQ(profile_->ResetProfileContent(), S_OK);
  // The list covers everything since the clear: 0 from the repeated initialisation, then 1 twice,
  // 2 and 3. Within each code "a" comes before "b", the order in which the sinks were connected.
  EXPECT_EQ(events_, (std::vector<std::string>{"a0", "b0", "a1", "b1", "a1", "b1", "a2", "b2", "a3", "b3"}));
  // The reset drops the entries too, so an id handed out before it is no longer valid and the
  // entry must be declared again.
  EXPECT_EQ(profile_->get_EntryValueID(id, &value), E_INVALIDARG);
}

TEST_F(ProfileTest, EntryIdsAndKeys) {
  ASSERT_EQ(profile_->InitIniFileProfile(Bstr(ini_)), S_OK);
  const ULONG first = Declare(profile_.Get(), "System", "A", Variant(int32_t{1}));
  // Section names match regardless of case and surrounding blanks, so " system " joins "System"
  // instead of opening a new section.
  const ULONG second = Declare(profile_.Get(), " system ", "b", Variant(int32_t{2}));
  const ULONG other = Declare(profile_.Get(), "Other", "B", Variant(int32_t{3}));
  // The id holds the section index in its upper 16 bits and the entry index in the lower 16. The
  // second key of section 0 is thus 0x00001, and the first key of section 1 is 0x10000.
  EXPECT_EQ(first, 0x00000u);
  EXPECT_EQ(second, 0x00001u);
  EXPECT_EQ(other, 0x10000u);

  Variant value;
  // With two sections, 0x20000 points past the last one; 0x00005 points to a sixth entry in a
  // section that has two.
  for (ULONG bad : {ZEBCFG_NO_ENTRY, 0x20000u, 0x00005u}) EXPECT_EQ(profile_->get_EntryValueID(bad, &value), E_INVALIDARG);
  EXPECT_EQ(profile_->get_EntryValueID(first, nullptr), E_POINTER);
  EXPECT_EQ(profile_->InitEntry(nullptr, Bstr("A"), &value, nullptr), E_POINTER);

  // An empty section finds the key in the first section that has it; a named one makes the
  // entry, which then has no value to give.
  Variant def;
  // "B" matches "b" in System, whose default is 2, before the search gets to the entry in Other
  // with default 3.
  ASSERT_EQ(profile_->get_EntryValueKey(Bstr(""), Bstr("B"), &def, &value), S_OK);
  EXPECT_EQ(def.lVal, 2);
  // An empty section only searches. It never makes an entry, so an unknown key is an error here,
  // unlike with the named section below.
  EXPECT_EQ(profile_->get_EntryValueKey(Bstr(""), Bstr("Nothing"), nullptr, &value), E_INVALIDARG);
  EXPECT_EQ(profile_->get_EntryValueKey(Bstr("New"), Bstr("Key"), nullptr, &value), E_FAIL);
  // The same entry succeeds when only the default is asked for; the failure above came from asking
  // for a value.
  EXPECT_EQ(profile_->get_EntryValueKey(Bstr("New"), Bstr("Key"), &def, nullptr), S_OK);

  // The flag members by id and by key; the global workspace-only state.
  int flag = -1;
  // Setting by id and reading by key, then the reverse for the next flag, shows that both forms
  // reach the same entry.
  ASSERT_EQ(profile_->put_WriteWspOnlyFlagID(first, 1), S_OK);
  ASSERT_EQ(profile_->get_WriteWspOnlyFlagKey(Bstr("System"), Bstr("A"), &flag), S_OK);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(profile_->put_ProtectIniFileFlagKey(Bstr("System"), Bstr("b"), 1), S_OK);
  ASSERT_EQ(profile_->get_ProtectIniFileFlagID(second, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(profile_->get_ProtectWspFlagID(0x30000, &flag), E_INVALIDARG);
  EXPECT_EQ(profile_->get_ProtectWspFlagID(first, nullptr), E_POINTER);
  // Null for both section and key addresses the global state instead of an entry.
  ASSERT_EQ(profile_->put_WriteWspOnlyFlagKey(nullptr, nullptr, 1), S_OK);
  ASSERT_EQ(profile_->get_WriteWspOnlyFlagKey(nullptr, nullptr, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  // Clearing the ini protection also clears the global workspace-only state: the flag set to 1
  // above reads 0 afterwards.
  ASSERT_EQ(profile_->put_ProtectZEBIniWrite(0), S_OK);
  ASSERT_EQ(profile_->get_WriteWspOnlyFlagKey(nullptr, nullptr, &flag), S_OK);
  EXPECT_EQ(flag, 0);
}

TEST_F(ProfileTest, AnUntypedEntryKeepsItsTypeBesideItsValue) {
  ASSERT_EQ(profile_->InitIniFileProfile(Bstr(ini_)), S_OK);
  // The empty default gives the entry no type, so saving must record one next to the value under
  // the key with the "__T__" suffix.
  const ULONG id = Declare(profile_.Get(), "Compiler", "Level", Variant());
  Variant three(int32_t{3});
  ASSERT_EQ(profile_->put_EntryValueID(id, &three), S_OK);
  ASSERT_EQ(profile_->SaveProfile(), S_OK);
  EXPECT_EQ(IniText("Compiler", "Level"), "3");
  // The two 3s are unrelated: one is the value just stored, the other the number of its variant
  // type.
  EXPECT_EQ(IniText("Compiler", "Level__T__"), "3");  // VT_I4

  // Nothing is declared on this second profile, so the VT_I4 it reports can come only from the
  // type stored in the ini file.
  ComPtr<CZebCfgProfile> fresh;
  ASSERT_EQ(platform::CreateInstance(&fresh), S_OK);
  ASSERT_EQ(fresh->InitIniFileProfile(Bstr(ini_)), S_OK);
  Variant value;
  ASSERT_EQ(fresh->get_EntryValueKey(Bstr("Compiler"), Bstr("Level"), nullptr, &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 3);
}

TEST_F(ProfileTest, StorageFilesAndTheirProtectionEntries) {
  AddSink("");
  // Without an attached profile storage a section cannot be opened.
  EXPECT_EQ(profile_->InitStgFileProfile(nullptr, Bstr("DebugServer")), E_INVALIDARG);
  // A failed initialisation fires no event.
  EXPECT_TRUE(events_.empty());

  WritePrivateProfileString("System", "Other", "1", ini_.c_str());
  ASSERT_EQ(profile_->InitIniFileProfile(Bstr(ini_)), S_OK);
  int flag = -1;
  // No stored protection: the defaults ("TRUE") protect the ini file and the target
  // configuration.
  ASSERT_EQ(profile_->InitStgObjProfile(NewCompoundRoot("plain.stg").Get()), S_OK);
  // A null file name means the storage attached by InitStgObjProfile, so that call must come
  // first. The same call failed above while nothing was attached.
  ASSERT_EQ(profile_->InitStgFileProfile(nullptr, Bstr("DebugServer")), S_OK);
  ASSERT_EQ(profile_->get_ProtectZEBIniWrite(&flag), S_OK);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(profile_->get_ProtectTargetCfgWrite(&flag), S_OK);
  EXPECT_EQ(flag, 1);

  // "OFF" stored in the section leaves the ini file writable.
  ComPtr<IStorage> root = NewCompoundRoot("workspace.stg");
  {
    // The wrappers live only in this block, so they are gone before the second profile opens the
    // same root.
    CZEBStorageWrapper node, system;
    ASSERT_TRUE(node.Create(root.Get()));
    // The key joins the section name given to InitStgFileProfile and the entry's own section with
    // a dot. It does not exist in the new root yet.
    ASSERT_TRUE(node.OpenKey("DebugServer.System", TRUE, system));
    ASSERT_TRUE(system.WriteString("ZEBINI_WRITE_PROTECTION", "OFF"));
  }
  // A separate profile is used so that the protection read from the first storage cannot influence
  // this result.
  ComPtr<CZebCfgProfile> other;
  ASSERT_EQ(platform::CreateInstance(&other), S_OK);
  ASSERT_EQ(other->InitStgObjProfile(root.Get()), S_OK);
  ASSERT_EQ(other->InitStgFileProfile(nullptr, Bstr("DebugServer")), S_OK);
  ASSERT_EQ(other->get_ProtectZEBIniWrite(&flag), S_OK);
  EXPECT_EQ(flag, 0);

  // A file name opens (or makes) the compound file through the storage handler.
  const std::string file = files_.File("named.stg");
  ASSERT_EQ(profile_->InitStgFileProfile(Bstr(file), Bstr("DebugServer")), S_OK);
  tagProfileType type;
  Bstr path;
  ASSERT_EQ(profile_->get_ProfileType(&type, &path), S_OK);
  EXPECT_EQ(type, ProfileTypeStorage);
  IUnknown* lent = nullptr;
  ASSERT_EQ(profile_->get_InternalRootStorage(&lent), S_OK);
  EXPECT_NE(lent, nullptr);
  // The section name is required even when a file is named.
  EXPECT_EQ(profile_->InitStgFileProfile(Bstr(file), nullptr), E_INVALIDARG);
}

TEST_F(ProfileTest, AccessesAreLoggedToTheAggregatingHostsSink) {
  ComPtr<CProfileHost> host;
  ASSERT_EQ(platform::CreateInstance(&host), S_OK);
  ComPtr<IZebCfgProfile4> profile;
  ASSERT_EQ(host->QueryInterface(IID_PPV_ARGS(&profile)), S_OK);
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(profile->QueryInterface(IID_PPV_ARGS(&a)), S_OK);
  ASSERT_EQ(host->QueryInterface(IID_PPV_ARGS(&b)), S_OK);
  // COM identity: asking the aggregated profile for IUnknown must give the host's pointer, not the
  // inner one.
  EXPECT_EQ(a.Get(), b.Get());
  ComPtr<ISupportErrorInfo> errors;
  ASSERT_EQ(profile->QueryInterface(IID_PPV_ARGS(&errors)), S_OK);
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IZebCfgProfile), S_OK);
  // Rich error information is claimed for IZebCfgProfile only, though the object also implements
  // IZebCfgProfile4.
  EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IZebCfgProfile4), S_FALSE);

  ASSERT_EQ(profile->InitIniFileProfile(Bstr(ini_)), S_OK);
  // The second argument switches the logging of reads by id. Writes are logged even while it is 0.
  ASSERT_EQ(profile->SetLogLevel(100, 0), S_OK);
  const ULONG id = Declare(profile.Get(), "System", "Mask", Variant(uint32_t{0}));
  Variant value(uint32_t{10});
  ASSERT_EQ(profile->put_EntryValueID(id, &value), S_OK);
  ASSERT_EQ(profile->get_EntryValueID(id, &value), S_OK);  // no read line without log reads
  // A read by key is logged although log reads are off, and its line names only the key: it is the
  // "Mask" line without "[System]" in the expected list.
  ASSERT_EQ(profile->get_EntryValueKey(Bstr("System"), Bstr("Mask"), nullptr, &value), S_OK);
  ASSERT_EQ(profile->SetLogLevel(100, 1), S_OK);
  ASSERT_EQ(profile->get_EntryValueID(id, &value), S_OK);
  EXPECT_EQ(profile->get_EntryValueID(0x50000, &value), E_INVALIDARG);
  EXPECT_EQ(profile->get_EntryValueKey(Bstr(""), Bstr("Nothing"), nullptr, &value), E_INVALIDARG);
  // Accesses have kind 2 and invalid entries kind 1. Values appear as hex with at least four
  // digits, so 10 becomes 0x000A. Only the failed access by id can name the id.
  EXPECT_EQ(host->lines, (std::vector<std::string>{
                             "2 ZEBConfigProfile: write access - [System],Mask = 0x000A/def.= 0x0000",
                             "2 ZEBConfigProfile: read access - Mask = 0x000A/def.= 0x0000",
                             "2 ZEBConfigProfile: read access - [System],Mask = 0x000A/def.= 0x0000",
                             "1 ZEBConfigProfile: Access to invalid configuration entry 0x50000!",
                             "1 ZEBConfigProfile: Access to invalid configuration entry!"}));
}

TEST_F(ProfileTest, CopiesBetweenTwoProfilesInBothDirectionsAtOnceFinish) {
  ComPtr<CZebCfgProfile> other;
  ASSERT_EQ(platform::CreateInstance(&other), S_OK);
  for (int i = 0; i < 20; ++i) {
    Declare(profile_.Get(), "A", ("Key" + std::to_string(i)).c_str(), Variant(int32_t{i}));
    Declare(other.Get(), "B", ("Key" + std::to_string(i)).c_str(), Variant(int32_t{i}));
  }
  // Each run pulls 50 copies from one profile into the other. With the arguments swapped in the
  // second run, each profile is source and target at once, the case where taking two locks in
  // opposite orders would block both threads.
  auto copy = [](IZebCfgProfile* from, IZebCfgProfile* to) {
    for (int i = 0; i < 50; ++i)
      if (FAILED(to->get_CfgProfile(from))) return false;
    return true;
  };
  // The async policy forces a thread of its own for each direction; a deferred run would not start
  // until get and the two would never overlap.
  auto ab = std::async(std::launch::async, copy, profile_.Get(), other.Get());
  auto ba = std::async(std::launch::async, copy, other.Get(), profile_.Get());
  ASSERT_EQ(ab.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(ba.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(ab.get());
  EXPECT_TRUE(ba.get());

  // A copy into a fresh profile carries the defaults and values; a copy into itself keeps them.
  Declare(profile_.Get(), "A", "Key7", Variant(int32_t{7}));
  ComPtr<CZebCfgProfile> fresh;
  ASSERT_EQ(platform::CreateInstance(&fresh), S_OK);
  // put_CfgProfile copies from the object into its argument, so the keys of profile_ appear in
  // fresh.
  ASSERT_EQ(profile_->put_CfgProfile(fresh.Get()), S_OK);
  ASSERT_EQ(profile_->put_CfgProfile(profile_.Get()), S_OK);
  Variant def;
  // Key7 may by now exist in both sections A and B, but its default is 7 in each, so the first
  // match gives the same answer.
  ASSERT_EQ(fresh->get_EntryValueKey(Bstr(""), Bstr("Key7"), &def, nullptr), S_OK);
  EXPECT_EQ(def.lVal, 7);
  EXPECT_EQ(profile_->put_CfgProfile(nullptr), E_POINTER);
}

// ---- the dispatch face ----

// A debug server that is also the debugger's own profile; SaveProfile answers `saved`.
class CDebugServerProfile : public fakes::CCfgProfile, public IZEBDebugServer {
 public:
  // A request for IID_IZebCfgProfile is answered with the IZebCfgProfile4 pointer inherited from
  // the fake profile, so one object serves as both server and profile.
  BEGIN_COM_MAP(CDebugServerProfile)
    COM_INTERFACE_ENTRY(IZEBDebugServer)
    COM_INTERFACE_ENTRY_IID(IID_IZebCfgProfile, IZebCfgProfile4)
  END_COM_MAP()
  HRESULT GetServiceObject(IUnknown** out) override { return service.CopyTo(out); }
  HRESULT GetCoreObject(IUnknown** out) override {
    *out = nullptr;
    return E_FAIL;
  }
  HRESULT SaveProfile() override {
    calls.push_back("SaveProfile");
    return saved;
  }
  ComPtr<IUnknown> service;
  // S_FALSE is a success code distinct from S_OK, so the test can recognise this object's answer
  // when it comes back through Save.
  HRESULT saved = S_FALSE;
};

TEST_F(ProfileTest, TheDispatchFaceRoutesDebugServerValuesToTheDebuggersProfile) {
  ComPtr<fakes::CCfgProfile> main;
  ComPtr<CDebugServerProfile> debugger;
  ASSERT_EQ(platform::CreateInstance(&main), S_OK);
  ASSERT_EQ(platform::CreateInstance(&debugger), S_OK);
  // The face is given only the debugger; it reaches the main profile through the debugger's
  // GetServiceObject.
  debugger->service = main->GetUnknown();
  // Both profiles get the same two keys, each with its owner's name as value, so a value read back
  // tells which profile was asked.
  for (auto* p : {static_cast<fakes::CCfgProfile*>(main.Get()), static_cast<fakes::CCfgProfile*>(debugger.Get())}) {
    p->entries.push_back({});
    p->entries.back().section = "System";
    p->entries.back().key = "SERVICE";
    p->entries.back().value = Variant(p == main.Get() ? "main" : "debugger");
    p->entries.push_back({});
    p->entries.back().section = "System";
    p->entries.back().key = "REPORT_LEVEL";
    p->entries.back().value = Variant(p == main.Get() ? "main" : "debugger");
  }
  ComPtr<CDispZebCfgProfile> face;
  ASSERT_EQ(platform::CreateInstance(&face), S_OK);
  face->SetCfgProfUnkPtr(debugger->GetUnknown(), TRUE);

  // As a script: names to ids, then Invoke.
  ComPtr<IDispatch> script;
  ASSERT_EQ(face->QueryInterface(IID_PPV_ARGS(&script)), S_OK);
  auto id = [&](const char* name) {
    std::u16string wide = platform::Utf8ToUtf16(name);
    LPOLESTR names[] = {wide.data()};
    DISPID dispid = -1;
    EXPECT_EQ(script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid), S_OK) << name;
    return dispid;
  };
  auto get = [&](const char* key) {
    // Invoke takes arguments last first, so the call is ConfigParam(key, section), the order also
    // used by get_ConfigParam below.
    Variant args[2] = {Variant("System"), Variant(key)};  // reversed
    DISPPARAMS params{args, nullptr, 2, 0};
    Variant result;
    EXPECT_EQ(script->Invoke(id("ConfigParam"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params,
                             &result, nullptr, nullptr),
              S_OK);
    return result.ToUtf8();
  };
  // Of two keys in the same section, SERVICE goes to the debugger's profile and REPORT_LEVEL to
  // the main one, so the key decides the route.
  EXPECT_EQ(get("SERVICE"), "debugger");
  EXPECT_EQ(get("REPORT_LEVEL"), "main");

  // A write by name saves the main profile, also for a value of the debugger.
  Variant args[3] = {Variant(int32_t{1}), Variant("System"), Variant("SERVICE")};
  // A property put must name the new value DISPID_PROPERTYPUT. The value stands first in the
  // array, followed by section and key in reverse order.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{args, &named, 3, 1};
  ASSERT_EQ(script->Invoke(id("ConfigParam"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                           nullptr, nullptr),
            S_OK);
  // The put is the debugger's last recorded call, so the write did not save that profile
  // afterwards; the save went to the main one.
  EXPECT_EQ(debugger->calls.back(), "put_EntryValueKey System SERVICE");
  EXPECT_EQ(main->calls.back(), "SaveProfile");

  // Save answers the debugger profile's result.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant result;
  EXPECT_EQ(face->Save(), S_FALSE);
  // Invoke passes the method's S_FALSE through unchanged instead of turning it into S_OK.
  EXPECT_EQ(script->Invoke(id("Save"), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr,
                           nullptr),
            S_FALSE);

  // Without a profile: E_NOINTERFACE.
  face->SetCfgProfUnkPtr(nullptr, FALSE);
  Variant value;
  EXPECT_EQ(face->get_ConfigParam(Bstr("SERVICE"), Bstr("System"), &value), E_NOINTERFACE);
  EXPECT_EQ(face->Save(), E_NOINTERFACE);
}

}  // namespace
