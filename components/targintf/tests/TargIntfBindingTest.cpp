// The binding to the family at Init: the architecture objects, the target profile, the helper
// objects and the options read from the framework's ini file.
#include <filesystem>
#include <fstream>
#include <set>

#include "components/targintf/brp/Arm7BrpTable.h"
#include "components/targintf/brp/CortexBrpTable.h"
#include "components/targintf/brp/OstrelxBrpTable.h"
#include "components/targintf/tests/TargIntfTestSupport.h"
#include "framework/base/config/ZebCfgProfileObject.h"
#include "interfaces/ZEBSyncSig.h"
#include "platform/ui/TestDriver.h"

namespace targintftest {
namespace {

using BindingTest = TargIntfTest;

TEST_F(BindingTest, ArchitectureObjectsByControllerAndCoreFamily) {
  enum Table { kNone, kArm7, kCortex };
  struct Case {
    const char* family;
    const char* coreFamily;
    bool breakpoints;
    bool context;
    Table table;
  } const cases[] = {
      {"ARM", "CORTEX", true, true, kCortex},
      {"Zircel", "CORTEX", true, true, kCortex},
      {"ARM", "ARM7", true, true, kArm7},
      {"ARM", "CORTEX", false, true, kNone},
      {"Unknown", "CORTEX", true, false, kNone},
      {"PowerPC", "ETPU", true, false, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + "/" + c.coreFamily);
    ASSERT_EQ(InitAsCoreOf(c.family, c.coreFamily, c.breakpoints), S_OK);
    EXPECT_EQ(object_->GetArm7Context() != nullptr, c.context);
    CZEBBrpTableBase* table = object_->GetBrpTable();
    EXPECT_EQ(dynamic_cast<CCortexBrpTable*>(table) != nullptr, c.table == kCortex);
    EXPECT_EQ(dynamic_cast<CArm7BrpTable*>(table) != nullptr, c.table == kArm7);
    ASSERT_EQ(component_->Cleanup(), S_OK);
    EXPECT_EQ(object_->GetArm7Context(), nullptr);
  }
}

// Every controller and core family the binding names gets a context and, when the family sets
// breakpoints, a table; only a family it does not know gets neither.
TEST_F(BindingTest, EveryArchitectureGetsItsContextAndTable) {
  struct Case {
    const char* family;
    const char* coreFamily;
  } const cases[] = {{"ARM", "CORTEX"},     {"ARM", "ARM7"},       {"Zircel", "CORTEX"},  {"Zircel", "PVX"},
                     {"Zircel", "GTM"},     {"Zircel", "ZC"},      {"PowerPC", "GTM"},    {"PowerPC", "ETPU"},
                     {"PowerPC", "PPC"},    {"ETPU", "ETPU"},      {"SuperH", "SH"},      {"OstrelS-V2", "OSTRELX"},
                     {"QZV-Ostrelx", "OSTRELX"}, {"Unknown", "ETPU"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + "/" + c.coreFamily);
    ASSERT_EQ(InitAsCoreOf(c.family, c.coreFamily, true), S_OK);
    const bool known = std::string(c.family) != "Unknown";
    EXPECT_EQ(object_->GetBrpTable() != nullptr, known);
    const bool context = object_->GetArm7Context() || object_->GetOstrelxContext() || object_->GetZrCoreContext() ||
                         object_->GetZrPVXContext() || object_->GetGTMContext() || object_->GetPpcContext() ||
                         object_->GetEtpuContext() || object_->GetSuperHContext();
    EXPECT_EQ(context, known);
    ASSERT_EQ(component_->Cleanup(), S_OK);
  }
}

// The controller families ("Family=" of each controller section) of the generated boards'
// configurations whose cores name a target interface ("TargIntf=").
std::set<std::string> GeneratedControllerFamilies() {
  std::set<std::string> families;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(std::string(KRV_BIN_DIR) + "/../share", ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (path.extension() != ".cfg" || path.parent_path().filename() != "Targets") continue;
    std::ifstream in(path);
    std::set<std::string> named;
    bool targIntf = false;
    std::string section;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind('[', 0) == 0) section = line;
      else if (line.rfind("TargIntf=", 0) == 0) targIntf = true;
      else if (line.rfind("Family=", 0) == 0 && section != "[Main]" && section.find('.') == std::string::npos)
        named.insert(line.substr(7));
    }
    if (targIntf) families.insert(named.begin(), named.end());
  }
  return families;
}

// A family's board is generated with the family's controller name, and the binding chooses the
// context and table by it: every controller family of a generated board whose configuration
// names a target interface has its row (a family without one gets no context and no table, and
// nothing else says so).
TEST_F(BindingTest, EveryGeneratedBoardsControllerFamilyGetsItsContextAndTable) {
  const std::set<std::string> families = GeneratedControllerFamilies();
  ASSERT_TRUE(families.count("ARM")) << "the default board's configuration was not found below the build's share";
  for (const std::string& family : families) {
    SCOPED_TRACE(family);
    ASSERT_EQ(InitAsCoreOf(family.c_str(), "", true), S_OK);
    EXPECT_NE(object_->GetBrpTable(), nullptr);
    ASSERT_EQ(component_->Cleanup(), S_OK);
  }
}

// PowerPC cores outside the ETPU and GTM core families, SuperH cores and eTPU cores (of an eTPU
// controller or a PowerPC one): their context, and the table when the family sets breakpoints; the
// context's program counter word is the target interface's program counter.
TEST_F(BindingTest, PowerPcSuperHAndEtpuContexts) {
  enum Arch { kPpc, kSuperH, kEtpu };
  struct Case {
    const char* family;
    const char* coreFamily;
    bool breakpoints;
    Arch arch;
    ULONG pcWord;
  } const cases[] = {{"PowerPC", "PPC", true, kPpc, 128},  {"PowerPC", "PPC", false, kPpc, 128},
                     {"SuperH", "SH", true, kSuperH, 39},  {"PowerPC", "ETPU", true, kEtpu, 18},
                     {"ETPU", "ETPU", true, kEtpu, 18},    {"ETPU", "ETPU", false, kEtpu, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + "/" + c.coreFamily + (c.breakpoints ? " with breakpoints" : ""));
    ASSERT_EQ(InitAsCoreOf(c.family, c.coreFamily, c.breakpoints), S_OK);
    ASSERT_EQ(object_->GetPpcContext() != nullptr, c.arch == kPpc);
    ASSERT_EQ(object_->GetSuperHContext() != nullptr, c.arch == kSuperH);
    ASSERT_EQ(object_->GetEtpuContext() != nullptr, c.arch == kEtpu);
    CZEBBrpTableBase* table = object_->GetBrpTable();
    EXPECT_EQ(dynamic_cast<CPpcBrpTable*>(table) != nullptr, c.arch == kPpc && c.breakpoints);
    EXPECT_EQ(dynamic_cast<CSuperHBrpTable*>(table) != nullptr, c.arch == kSuperH && c.breakpoints);
    EXPECT_EQ(dynamic_cast<CEtpuBrpTable*>(table) != nullptr, c.arch == kEtpu && c.breakpoints);
    // The image address with a null pointer: E_FAIL, as without the context.
    const auto nullImage = [&](auto* tag) {
      ComPtr<std::remove_pointer_t<decltype(tag)>> base;
      EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
      return base->GetRegisterImage(nullptr);
    };
    EXPECT_EQ(c.arch == kPpc      ? nullImage(static_cast<IPpcTargIntfBase*>(nullptr))
              : c.arch == kSuperH ? nullImage(static_cast<ISuperHTargIntfBase*>(nullptr))
                                  : nullImage(static_cast<IEtpuTargIntfBase*>(nullptr)),
              E_FAIL);
    ComPtr<ITargIntfContext> context;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&context)), S_OK);
    ASSERT_EQ(context->SetProgramCounter(0x1234), S_OK);
    ULONG* block = c.arch == kPpc      ? object_->GetPpcContext()->GetRegisterBlock()
                   : c.arch == kSuperH ? object_->GetSuperHContext()->GetRegisterBlock()
                                       : object_->GetEtpuContext()->GetRegisterBlock();
    EXPECT_EQ(block[c.pcWord], 0x1234u);
    block[c.pcWord] = 0x5678;
    ULONG pc = 0;
    ASSERT_EQ(context->GetProgramCounter(&pc), S_OK);
    EXPECT_EQ(pc, 0x5678u);
    ASSERT_EQ(component_->Cleanup(), S_OK);
    EXPECT_EQ(object_->GetPpcContext(), nullptr);
    EXPECT_EQ(object_->GetSuperHContext(), nullptr);
    EXPECT_EQ(object_->GetEtpuContext(), nullptr);
  }
}

TEST_F(BindingTest, TheSixteenBitFamiliesGetTheirContextAndTheContextInterfaceAnswersFromIt) {
  struct Case {
    const char* family;
    bool ostrelV2;
    bool breakpoints;  // the family offers them: the 16-bit table
  } const cases[] = {{"OstrelS-V2", true, true}, {"QZV-Ostrelx", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    ASSERT_EQ(InitAsCoreOf(c.family, "OSTRELX", c.breakpoints), S_OK);
    CoOstrelxCtxObject* context = object_->GetOstrelxContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->IsOstrelV2(), c.ostrelV2);
    EXPECT_EQ(dynamic_cast<COstrelxBrpTable*>(object_->GetBrpTable()) != nullptr, c.breakpoints);
    ComPtr<ITargIntfContext> access;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&access)), S_OK);
    ASSERT_EQ(access->WriteRegister(2, 0xFFFE, 0x1234, 0xFFFFFFFF), S_OK);
    ASSERT_EQ(access->WriteRegister(2, 0xFE08, 0x0003, 0xFFFFFFFF), S_OK);
    ULONG value = 0;
    ASSERT_EQ(access->GetProgramCounter(&value), S_OK);
    EXPECT_EQ(value, 0x031234u);
    ASSERT_EQ(access->SetProgramCounter(0x055678), S_OK);
    ASSERT_EQ(access->ReadRegister(2, 0xFFFE, &value), S_OK);
    EXPECT_EQ(value, 0x5678u);
    EXPECT_EQ(access->ReadRegister(2, 0x1000, &value), E_FAIL);
    EXPECT_EQ(access->IsSpecialRegister(0xFFAC), S_OK);
    EXPECT_EQ(access->IsSpecialRegister(0xFFAE), E_FAIL);
    context->RegisterBlock()[30] = 0x0100;
    context->RegisterBlock()[31] = 0x0002;
    ASSERT_EQ(access->RestoreProgramCounter(), S_OK);
    EXPECT_EQ(context->GetPC(), 0x020100u);
    // The base interface hands out the blocks and decodes trap flags into the context.
    ComPtr<IOstrelxTargIntfBase> base;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
    void* block = nullptr;
    ASSERT_EQ(base->GetRegisterImage(&block), S_OK);
    EXPECT_EQ(block, context->RegisterBlock());
    ASSERT_EQ(base->GetRegisterBlock4(&block), S_OK);
    EXPECT_EQ(block, context->OstrelV2Words());
    ULONG code = 0;
    ASSERT_EQ(base->SetTrapFlags(0x4000, &code), S_OK);
    EXPECT_EQ(code, 1u);
    LONG trap = 0;
    ASSERT_EQ(base->GetTrapCode(&trap), S_OK);
    EXPECT_EQ(trap, 1);
    // The family's context values switch the OstrelV2 and ST10F2XX register words.
    // (0xFF0C is an OstrelV2 word only, 0xFF0A a word of both.)
    ASSERT_EQ(base->SetContextValues(0, 1), S_OK);
    EXPECT_EQ(access->ReadRegister(2, 0xFF0C, &value), E_FAIL);
    EXPECT_EQ(access->ReadRegister(2, 0xFF0A, &value), S_OK);
    ASSERT_EQ(base->SetContextValues(1, 0), S_OK);
    EXPECT_EQ(access->ReadRegister(2, 0xFF0C, &value), S_OK);
    ASSERT_EQ(base->SetContextValues(0, 0), S_OK);
    EXPECT_EQ(access->ReadRegister(2, 0xFF0A, &value), E_FAIL);
    ASSERT_EQ(component_->Cleanup(), S_OK);
    EXPECT_EQ(object_->GetOstrelxContext(), nullptr);
  }
}

// A host's debug server that is also the debugger's own configuration profile.
class CDebuggerProfile : public CZebCfgProfile, public IZEBDebugServer {
 public:
  BEGIN_COM_MAP(CDebuggerProfile)
  COM_INTERFACE_ENTRY(IZEBDebugServer)
  COM_INTERFACE_ENTRY_CHAIN(CZebCfgProfile)
  END_COM_MAP()
  HRESULT GetServiceObject(IUnknown** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetCoreObject(IUnknown** out) override { return core.CopyTo(out); }
  HRESULT SaveProfile() override {
    ++saves;
    return CZebCfgProfile::SaveProfile();
  }
  ComPtr<IUnknown> core;
  int saves = 0;

  // The listeners of the profile's events.
  size_t Listeners() {
    ComPtr<IConnectionPoint> point;
    ComPtr<IEnumConnections> connections;
    if (FindConnectionPoint(DIID__ZebCfgProfileEvents, &point) != S_OK || point->EnumConnections(&connections) != S_OK)
      return 0;
    size_t n = 0;
    for (CONNECTDATA data; connections->Next(1, &data, nullptr) == S_OK; ++n) data.pUnk->Release();
    return n;
  }
};

TEST_F(BindingTest, TheDebugServersOptionsFollowTheHostsProfile) {
  ComPtr<CDebuggerProfile> host;
  ASSERT_EQ(platform::CreateInstance(&host), S_OK);
  host->core = static_cast<IZEBCoreInfo*>(core_.Get());
  AddPrivateConfig(kTestFamilyName);
  VARIANT setup1{}, setup2{};
  ASSERT_EQ(component_->Init(setup1, setup2, host->GetUnknown()), S_OK);
  // The six options are declared in the debug server's profile, and their clients listen to it.
  for (const char* key : {"SERVICE", "CRC_CHECK", "IgnoreProgramFromWsp", "VIRTUAL_SECTION_UPDATE", "EXISTING_CODE",
                          "DONTSTOPP_PROGRAM"}) {
    platform::Variant def;
    EXPECT_EQ(host->get_EntryValueKey(platform::Bstr("").Get(), platform::Bstr(key).Get(), &def, nullptr), S_OK) << key;
  }
  EXPECT_EQ(host->Listeners(), 6u);
  // Before a save the first three options take their saving values (the second FALSE), the
  // fourth only when a project is saved too.
  auto value = [&](const char* section, const char* key) {
    platform::Variant v;
    EXPECT_EQ(host->get_EntryValueKey(platform::Bstr(section).Get(), platform::Bstr(key).Get(), nullptr, &v), S_OK);
    v.ChangeType(VT_I4);
    return v.lVal;
  };
  // The defaults are the other way round for two of them: CRC_CHECK is TRUE, IgnoreProgramFromWsp
  // FALSE. Each connected client saves its profile: three saves for a workspace, four with the
  // project.
  ComPtr<ITargIntfDbgSrvProps> props;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&props)), S_OK);
  EXPECT_EQ(props->PrepareSave(1), S_OK);  // nothing for other kinds
  EXPECT_EQ(host->saves, 0);
  EXPECT_EQ(props->PrepareSave(2), S_OK);
  EXPECT_EQ(host->saves, 3);
  EXPECT_NE(value("System", "SERVICE"), 0);
  EXPECT_EQ(value("Monitor", "CRC_CHECK"), 0);
  EXPECT_NE(value("System", "IgnoreProgramFromWsp"), 0);
  EXPECT_EQ(props->PrepareSave(3), S_OK);
  EXPECT_EQ(host->saves, 7);
  EXPECT_NE(value("Monitor", "VIRTUAL_SECTION_UPDATE"), 0);
  ASSERT_EQ(component_->Cleanup(), S_OK);
  EXPECT_EQ(host->Listeners(), 0u);

  // Without a host nothing connects, and the clean-up passes the clients by.
  ASSERT_EQ(InitWithCore(), S_OK);
  ASSERT_EQ(component_->Cleanup(), S_OK);
}

TEST_F(BindingTest, WithoutTheFamilyComponentInitFails) {
  script_->offers = kOfferAll & ~kOfferComponent;
  Errors();
  EXPECT_EQ(InitBare(), E_FAIL);
  EXPECT_EQ(component_->IsInitialized(), S_FALSE);
  const auto texts = errors_->Descriptions();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Component initialisation failed !"), texts.end());
  EXPECT_EQ(script_->inits, 0);
}

TEST_F(BindingTest, InitTwiceBindsOnce) {
  ASSERT_EQ(InitBare(), S_OK);
  EXPECT_EQ(InitBare(), S_FALSE);
  EXPECT_EQ(script_->inits, 1);
}

TEST_F(BindingTest, TargetProfileFromTheFamilySection) {
  script_->section = "ZircelTargIntf";
  script_->key = "PortType";
  AddPrivateConfig("ZircelTargIntf", "PortType");
  AddPrivateConfig(kTestFamilyName);
  Log(50);
  ASSERT_EQ(InitWithCore(), S_OK);
  EXPECT_EQ(script_->preInitFamilies, std::vector<std::string>{"Zircel-Family"});
  std::string name;
  object_->TargetProfile().GetName(name);
  EXPECT_EQ(name, "ZircelTargIntf");
  const auto texts = LogTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Private info 'ZircelTargIntf' used as Target Profile"), texts.end());
}

TEST_F(BindingTest, SectionWithoutTheSelectionKeyFallsBackToTheComponentName) {
  script_->section = "ZircelTargIntf";
  script_->key = "PortType";
  AddPrivateConfig("ZircelTargIntf");
  AddPrivateConfig(kTestFamilyName);
  ASSERT_EQ(InitWithCore(), S_OK);
  std::string name;
  object_->TargetProfile().GetName(name);
  EXPECT_EQ(name, kTestFamilyName);
}

TEST_F(BindingTest, NoProfileUnderTheComponentNameFails) {
  Errors();
  EXPECT_EQ(InitWithCore(), E_FAIL);
  const auto texts = errors_->Descriptions();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Invalid target profile testtarg !"), texts.end());
}

TEST_F(BindingTest, IniFileAsTargetProfile) {
  const std::string path = install_.Write("profile.ini", "[other]\nx=1\n");
  ASSERT_EQ(InitWithPath(path), S_OK);
  EXPECT_TRUE(object_->HasIniProfile());
  EXPECT_TRUE(object_->TargetProfile().IsValid());
  ASSERT_EQ(component_->Cleanup(), S_OK);

  Errors();
  const std::string bad = install_ / "missing/folder/profile.ini";
  EXPECT_EQ(InitWithPath(bad), E_FAIL);
  const auto texts = errors_->Descriptions();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Invalid target profile " + bad + " !"), texts.end());
}

TEST_F(BindingTest, NoProfileAtAllIsReportedAtLevel50) {
  Log(50);
  ASSERT_EQ(InitBare(), S_OK);
  const auto& lines = log_->lines;
  const auto found =
      std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.text == "No Target Profile !"; });
  ASSERT_NE(found, lines.end());
  EXPECT_EQ(found->kind, 1);
}

TEST_F(BindingTest, HelperObjectsAndTheFamilysInit) {
  Errors();
  Log(30);
  ASSERT_EQ(InitBare(), S_OK);
  EXPECT_NE(object_->GetTimeMeasurement(), nullptr);
  EXPECT_NE(object_->GetSyncSigSetup(), nullptr);
  ASSERT_NE(object_->GetStatistics(), nullptr);
  EXPECT_EQ(object_->GetStatistics()->Collection().GetCount(), 3);
  ASSERT_NE(object_->GetUserStreamHandler(), nullptr);
  EXPECT_EQ(object_->GetUserStreamHandler()->GetChannelCount(), 1u);
  EXPECT_EQ(script_->inits, 1);
  EXPECT_EQ(script_->logLevel, 30u);
  EXPECT_TRUE(script_->gotErrorSink);
  ASSERT_EQ(component_->Cleanup(), S_OK);
  EXPECT_EQ(script_->detaches, 1);
  EXPECT_EQ(object_->GetStatistics(), nullptr);

  script_->initAnswer = E_FAIL;
  EXPECT_EQ(InitBare(), E_FAIL);
}

// The sync signal dialog through the target interface's IZEBSyncSigSetupDlg: shown only once the
// family marked the setup supported; a field that does not parse keeps it open; OK takes the
// masks back, marked modified for the family.
TEST_F(BindingTest, TheSyncSignalDialogOfAFamilyThatMarksTheSetupSupported) {
  script_->syncSigSupported = true;
  ASSERT_EQ(InitAsCoreOf("ARM", "CORTEX", true), S_OK);
  ComPtr<IZEBSyncSigSetupDlg> dialog;
  ComPtr<ITargIntfSyncSigSetup> family;
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&dialog)), S_OK);
  ASSERT_EQ(family_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
  ULONG masks[5] = {};
  family->GetSyncSigMasks(masks, TRUE);
  EXPECT_EQ(dialog->IsSyncSigSetupAvailable(), S_OK);
  std::string caption;
  bool keptOpen = false, focused = false;
  BOOL changed = FALSE;
  {
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      caption = r.Caption();
      r.Shot("targintf-syncsig-family");
      r.Item(204).SetText("0x81");
      r.Item(206).SetText("zzz");
      r.Item(IDOK).Click();
      keptOpen = r.IsOpen();
      focused = r.Item(206).HasFocus();
      r.Item(206).SetText("3");
      r.Item(IDOK).Click();
    });
    EXPECT_EQ(dialog->ShowSyncSigSetup(nullptr, &changed), S_OK);
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(caption, "MCU1.Core0 - Synchronisation Signaling Setup");
  EXPECT_TRUE(keptOpen);
  EXPECT_TRUE(focused);
  EXPECT_EQ(family->GetSyncSigMasks(masks, TRUE), S_OK);
  EXPECT_EQ(masks[0], 0x81u);
  EXPECT_EQ(masks[2], 3u);

  // Not supported (any more): nothing is shown and nothing changes.
  ASSERT_EQ(family->SetSyncSigSupported(0), S_OK);
  platform::ui::ScopedResponder never([](platform::ui::Responder& r) { r.Item(IDOK).Click(); });
  EXPECT_EQ(dialog->IsSyncSigSetupAvailable(), S_FALSE);
  changed = TRUE;
  EXPECT_EQ(dialog->ShowSyncSigSetup(nullptr, &changed), S_FALSE);
  EXPECT_FALSE(changed);
  EXPECT_EQ(never.Calls(), 0);
  EXPECT_EQ(family->GetSyncSigMasks(masks, TRUE), S_FALSE);
}

TEST_F(BindingTest, SaveAlwaysFromTheFrameworkIni) {
  ASSERT_EQ(InitBare(), S_OK);
  EXPECT_FALSE(object_->IsSaveAlways());
  ASSERT_EQ(component_->Cleanup(), S_OK);
  const std::string ini = install_.Write("krv.ini", "[ZEBTargIntf]\nSaveAlways=1\n");
  Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
  ASSERT_TRUE(key.SetValue("ZebIni", ini.c_str()));
  ASSERT_EQ(InitBare(), S_OK);
  EXPECT_TRUE(object_->IsSaveAlways());
}

}  // namespace
}  // namespace targintftest

namespace targintftest {
namespace {

// With the target information database itself: the simulated Cortex-M board's configuration,
// its core description handed over as setup1.
TEST_F(BindingTest, TheCortexBoardOfTheRealDatabase) {
  ComPtr<IZEBTargbase> db;
  ComPtr<IZEBCoreInfo> core;
  ASSERT_NO_FATAL_FAILURE(LoadSimBoard(db, core));
  VARIANT empty{};

  // The family names its settings section; the board's configuration has its selection key.
  script_->section = "ArmjtagIntf";
  script_->key = "PortType";
  VARIANT setup1{};
  setup1.vt = VT_UNKNOWN;
  setup1.punkVal = core.Get();
  ASSERT_EQ(component_->Init(setup1, empty, nullptr), S_OK);
  EXPECT_EQ(script_->preInitFamilies, std::vector<std::string>{"ARM"});
  EXPECT_NE(object_->GetArm7Context(), nullptr);
  EXPECT_NE(dynamic_cast<CCortexBrpTable*>(object_->GetBrpTable()), nullptr);
  std::string name;
  object_->TargetProfile().GetName(name);
  EXPECT_EQ(name, "CMSIM.Core.ArmjtagIntf");
  EXPECT_TRUE(object_->TargetProfile().ExistEntry("PortType"));
  EXPECT_EQ(object_->GetControllerName(), "CMSIM");
  EXPECT_EQ(object_->GetCoreName(), "Core");
  ASSERT_EQ(component_->Cleanup(), S_OK);
  db->Cleanup();
}

}  // namespace
}  // namespace targintftest
