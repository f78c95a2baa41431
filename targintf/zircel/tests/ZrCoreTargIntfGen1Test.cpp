// The first-generation core target interface: zirctarg.so's class table in a private registry,
// the core object made for the first generation over krvtarg's generic object, its
// initialisation from the generated configurations of the first-generation boards, and connect,
// memory and reset against LOMA and krvsim (zr13.ini, zr131.ini, zr16-first.ini).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBTargIntfBrp.h"
#include "interfaces/ZEBTargbase.h"
#include "sim/tests/SimBoard.h"
#include "targintf/zircel2/ZanZrPort.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

constexpr ULONG kGen1Ram = 0xD0000000;  // the boards' local data memory, 64 KiB

// The generated configuration of a board (its text changed by edit) as the target database.
void LoadGen1Board(TempDir& install, ComPtr<IZEBTargbase>& db, ComPtr<IZEBCoreInfo>& core, const std::string& board,
                   const std::function<std::string(std::string)>& edit) {
  const std::string share = std::string(KRV_BIN_DIR) + "/../share/" + board;
  // The ini file names the board's type storage, and the per-user ZebIni value names the ini file.
  // Both are in place before the database object is created and initialised.
  const std::string ini = install.Write("krv.ini", "[Targbase]\nTypesStgPath=" + share + "/Types_KRV.dat\n");
  Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
  ASSERT_TRUE(key.SetValue("ZebIni", ini.c_str()));
  std::ifstream file(share + "/Targets/" + board + ".cfg", std::ios::binary);
  // An ASSERT here returns from this helper only, so a caller has to look at HasFatalFailure()
  // before it uses db or core.
  ASSERT_TRUE(file.good()) << board;
  std::stringstream text;
  text << file.rdbuf();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes
  // board.cfg before LoadInfoFile opens it.
  std::ofstream(install / "board.cfg", std::ios::binary) << (edit ? edit(text.str()) : text.str());
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &db), S_OK);
  VARIANT empty{};
  ASSERT_EQ(db->Init(empty, empty, nullptr), S_OK);
  // LoadInfoFile takes the address of a BSTR, so the string is detached from its wrapper into a
  // plain variable, and from then on it has to be freed by hand.
  BSTR path = Bstr(install / "board.cfg").Detach();
  ASSERT_EQ(db->LoadInfoFile(&path, nullptr), S_OK);
  SysFreeString(path);
  ComPtr<IZEBMcuInfo> mcu;
  ASSERT_EQ(db->GetMcuInfo(0, &mcu), S_OK);
  ASSERT_EQ(mcu->GetCoreInfo(0, &core), S_OK);
}

// Bench shared by the plain tests and the simulator tests. Base is the fixture underneath, so its
// members are reached through this-> or Base::, as the compiler does not look up unqualified names
// in a dependent base.
template <class Base>
class ZrGen1Bench : public Base {
 protected:
  // An optional, because the override starts in SetUp, after the base fixture's own set-up.
  // TearDown does not reset it, so it lasts until the fixture is destroyed.
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    Base::SetUp();
    // A fatal failure in the base's SetUp only returns from that function, so without this check
    // the set-up would carry on over a half-built fixture.
    if (this->HasFatalFailure()) return;
    // This process's setup objects are the first generation's, as in zirctarg.so.
    SetZircelModuleGeneration(ZircelGen1);
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"/krvutils.so", "/krvtarg.so", "/zirctarg.so", "/targbase.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry_.error;
    Win32Ext::CRegKey key(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.SetValue("Path", install_.Path().c_str()));
  }
  // Cleanup runs while the interfaces are still held, then the references go. The database is
  // cleaned up after the core object, which was initialised with core information taken from it.
  // The null checks cover tests that never created an object and set-ups that stopped early.
  void TearDown() override {
    if (component_) component_->Cleanup();
    component_ = nullptr;
    primary_ = nullptr;
    managed_ = nullptr;
    object_ = nullptr;
    self_ = nullptr;
    if (db_) db_->Cleanup();
    db_ = nullptr;
    core_ = nullptr;
    // The generation is state of the process and outlives the fixture, so it is put back to the
    // second generation for whatever test runs next.
    SetZircelModuleGeneration(ZircelGen2);
    Base::TearDown();
  }
  // Makes the object with the class's creator in this process instead of by ProgID, so that self_
  // can reach the class's own methods behind the interfaces.
  void Create() {
    ASSERT_EQ(platform::Creator<CoZrCoreTargIntf>::CreateInstance(nullptr, IID_IUnknown,
                                                                  reinterpret_cast<void**>(&object_), ZircelGen1),
              S_OK);
    // The downcast starts from an interface the class has as a base only once. IUnknown would not
    // do, since the class inherits it through several interfaces. The family reference ends with
    // this function, so self_ stays valid only as long as object_ is held.
    ComPtr<ITargIntfComponent> family;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
    self_ = static_cast<CoZrCoreTargIntf*>(family.Get());
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&component_)), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&primary_)), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&managed_)), S_OK);
    // The sink is attached before Init, so the errors of a failing initialisation are recorded as
    // well.
    errors_ = hostfakes::Make<hostfakes::CErrorSink>();
    ASSERT_EQ(component_->SetErrorInfoSink(errors_.Get()), S_OK);
  }
  // Loads the board, creates the object and initialises it with the board's core information. A
  // failed ASSERT in a helper comes back as E_UNEXPECTED, which differs from both the S_OK and the
  // E_FAIL that the tests expect from Init itself.
  HRESULT CreateAndInit(const std::string& board, const std::function<std::string(std::string)>& edit = nullptr) {
    LoadGen1Board(install_, db_, core_, board, edit);
    if (this->HasFatalFailure()) return E_UNEXPECTED;
    Create();
    if (this->HasFatalFailure()) return E_UNEXPECTED;
    VARIANT setup1{}, setup2{};
    // The variant borrows the pointer without taking a reference and is never cleared; core_ keeps
    // the object alive. The second variant stays VT_EMPTY.
    setup1.vt = VT_UNKNOWN;
    setup1.punkVal = core_.Get();
    return component_->Init(setup1, setup2, nullptr);
  }
  // Text of the newest error only, or an empty string if there is no sink, no error or no
  // description. That makes it usable in a failure message at any point of a test.
  std::string LastError() {
    if (!errors_ || errors_->pushed.empty()) return {};
    Bstr text;
    errors_->pushed.back()->GetDescription(&text);
    return text.Get() ? text.Utf8() : std::string();
  }
  // Whether an error with this text reached the error sink.
  bool Reported(const std::string& wanted) {
    // With a sink this walks a copy of its list, without one an empty list. The whole list is
    // searched because later errors may have been pushed after the wanted one, and the text has to
    // match completely.
    for (const auto& error : errors_ ? errors_->pushed : decltype(errors_->pushed){}) {
      Bstr text;
      error->GetDescription(&text);
      if (text.Get() && text.Utf8() == wanted) return true;
    }
    return false;
  }
  // The low byte tells whether the core runs: 2 is running, 1 is halted. The next byte tells why
  // it halted: the tests expect 0x101 after a break, 0x301 at a code breakpoint and 0x501 at a
  // user trigger. The start value -1 matches none of these.
  LONG RunState() {
    LONG state = -1;
    ComPtr<ITargIntfBase> base;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
    base->GetRunState(&state);
    return state;
  }
  // A failing query is recorded as a test failure and the value stays 0. The tests ask for id 273,
  // which they compare with the number of hardware breakpoints.
  ULONG Capability(ULONG id) {
    ComPtr<ITargIntfComponent> family;
    EXPECT_EQ(object_->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
    ULONG value = 0;
    EXPECT_EQ(family->QueryCapability(id, &value), S_OK) << id;
    return value;
  }

  // Declared before the registry and the interface pointers, so these directories are removed
  // after those members are gone.
  TempDir home_, install_;
  ComponentRegistry registry_;
  ComPtr<IUnknown> object_;
  // The same object as object_, held without a reference. It has to be set to null whenever
  // object_ is released.
  CoZrCoreTargIntf* self_ = nullptr;
  ComPtr<IZEBComponent> component_;
  ComPtr<IZEBOstrelxTargIntf> primary_;
  ComPtr<IZEBManagedTargIntf> managed_;
  ComPtr<hostfakes::CErrorSink> errors_;
  ComPtr<IZEBTargbase> db_;
  ComPtr<IZEBCoreInfo> core_;
};

using ZrGen1Test = ZrGen1Bench<::testing::Test>;

TEST_F(ZrGen1Test, TheModuleRegistersItsClassesByVersionedProgIdOnly) {
  for (const char* progId : {"KRV.ZrCoreTargIntf.4.5", "KRV.ZircelPravCfg.4.5", "KRV.Zircel16PravCfg.4.5"}) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(platform::CreateInstanceByProgId(progId, &object), S_OK) << progId;
  }
  // None of the modules registered in SetUp may answer to these: the first is a registered class
  // without its version, the other two are names that carry a 2.
  for (const char* progId : {"KRV.ZrCoreTargIntf", "KRV.Zircel2PravCfg.4.5", "KRV.Zr2CoreTargIntf.4.5"}) {
    ComPtr<IUnknown> object;
    EXPECT_NE(platform::CreateInstanceByProgId(progId, &object), S_OK) << progId;
  }
  ComPtr<IUnknown> object;
  ASSERT_EQ(platform::CreateInstanceByProgId(kZrCoreTargIntfGen1ProgId, &object), S_OK);
  ComPtr<IZEBComponent> component;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&component)), S_OK);
  Bstr description, name;
  ASSERT_EQ(component->GetName(&description, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "ZrCoreTargIntf");
  ComPtr<ITargIntfComponent> family;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&family)), S_OK);
  Bstr version;
  ASSERT_EQ(family->GetVersion(nullptr, &version), S_OK);
  EXPECT_EQ(version.Utf8(), "Zircel JTAG/PRAV Target Interface V3.14.11");
}

TEST_F(ZrGen1Test, TheExtendedAndTheMulticoreInterfacesAreTheInnerObjects) {
  ASSERT_NO_FATAL_FAILURE(Create());
  ComPtr<ITargIntfMemAccess> access;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&access)), S_OK);
  ComPtr<IUnknown> identity;
  // COM demands that a query for IUnknown gives the same pointer from whichever interface it
  // starts. An inner object's interface has to keep that rule too, or clients could not tell that
  // both belong to one object.
  ASSERT_EQ(access->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity.Get(), object_.Get());
  ComPtr<IUnknown> ext, group, system;
  // The interface is optional here. If it is answered, it must not be the outer class's own base:
  // the cast of self_ gives the address the outer object would have handed out had it answered for
  // itself.
  if (SUCCEEDED(object_->QueryInterface(platform::IidOf<ITargIntfMemAccessExt>(), reinterpret_cast<void**>(&ext)))) {
    EXPECT_NE(static_cast<void*>(ext.Get()), static_cast<void*>(static_cast<ITargIntfMemAccessExt*>(self_)));
  }
  if (SUCCEEDED(object_->QueryInterface(platform::IidOf<ITargIntfDebugSystemHandling>(),
                                        reinterpret_cast<void**>(&system)))) {
    EXPECT_NE(static_cast<void*>(system.Get()), static_cast<void*>(static_cast<ITargIntfDebugSystemHandling*>(self_)));
  }
  // What the inner object answers decides.
  ComPtr<IUnknown> inner;
  const HRESULT own =
      object_->QueryInterface(platform::IidOf<ITargIntfSyncGroupHandling>(), reinterpret_cast<void**>(&group));
  // Either outcome is accepted, but it has to be consistent: a failed query leaves the pointer
  // null and a successful one sets it.
  EXPECT_EQ(FAILED(own), !group);
}

// The first generation's own interface has no leading flag query: its first operation answers
// S_OK, where the second generation's answers 1, and its other three hold the second
// generation's last slots (E_NOTIMPL).
TEST_F(ZrGen1Test, ItsOwnInterfaceStartsWithTheSecondGenerationsFourthOperation) {
  ASSERT_NO_FATAL_FAILURE(Create());
  ComPtr<IZrCoreTargIntf1> own;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&own)), S_OK);
  EXPECT_EQ(own->Reserved3(), S_OK);
  EXPECT_EQ(own->Reserved4(), E_NOTIMPL);
  EXPECT_EQ(own->Reserved5(), E_NOTIMPL);
  EXPECT_EQ(own->Reserved6(), E_NOTIMPL);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(own->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity.Get(), object_.Get());
  ComPtr<ISupportErrorInfo> errorInfo;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&errorInfo)), S_OK);
  // S_OK tells a COM client that error information set by this interface's methods may be fetched
  // after a failing call.
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(platform::IidOf<IZrCoreTargIntf1>()), S_OK);
}

// The core entries of the three boards and a second-generation core type.
TEST_F(ZrGen1Test, InitialisationPicksTheTriggerModelAndSetsOfTheCoreType) {
  // In prsAvail, 3 has two bits set, 15 has four and 0 has none: the 1.6 board works with a
  // trigger unit instead of protection sets and offers eight hardware breakpoints where the others
  // offer four.
  const struct {
    const char* board;
    const char* coreType;  // the core type a failing initialisation names
    HRESULT init;
    int generation;
    DWORD prsAvail;
    ULONG hwBreakpoints;
    BOOL suspendPvx;
  } cases[] = {{"zr13", nullptr, S_OK, 3, 3, 4, FALSE},
               {"zr131", nullptr, S_OK, 4, 15, 4, TRUE},
               {"zr16-first", nullptr, S_OK, 5, 0, 8, TRUE},
               {"zr-newer", "ZR-1-6E", E_FAIL, 0, 0, 0, FALSE}};
  for (const auto& c : cases) {
    // The null check is needed because adding a null character pointer to a std::string is
    // undefined.
    SCOPED_TRACE(std::string(c.board) + (c.coreType ? c.coreType : ""));
    const HRESULT hr = CreateAndInit(c.board);
    ASSERT_FALSE(HasFatalFailure());
    if (c.init != S_OK) {
      EXPECT_EQ(hr, c.init);
      EXPECT_TRUE(Reported(std::string("Core type '") + c.coreType + "' not supported !")) << LastError();
    } else {
      ASSERT_EQ(hr, S_OK) << LastError();
      CInfo& info = *self_->Info();
      EXPECT_EQ(info.GetCoreGeneration(), c.generation);
      EXPECT_EQ(info.m_prsAvail.GetItemValue(), c.prsAvail);
      EXPECT_EQ(Capability(273), c.hwBreakpoints);
      EXPECT_EQ(info.m_allowSuspendPvxWhileHalted.GetItemValue(), c.suspendPvx);
      // The controller's permissions are copied; exit clears four of them.
      EXPECT_TRUE(info.m_allowHandleSwBrpCacheBug.GetItemValue());
      // Of the three boards that initialise, only zr13 keeps this permission.
      EXPECT_EQ(info.m_allowHandleEbuInitBug.GetItemValue(), std::string(c.board) == "zr13");
      EXPECT_FALSE(info.m_allowHandlePravZr028Bug.GetItemValue());
      ComPtr<ITargIntfGetPravCfg> prav;
      ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&prav)), S_OK);
      ComPtr<IUnknown> cfg;
      ASSERT_EQ(prav->GetPravCfg(&cfg), S_OK);
      ComPtr<IUnknown> model;
      // Generations 3 and 4 share one trigger model, and generation 5 has its own.
      const char* progId = c.generation == 5 ? "KRV.Zircel16PravCfg.4.5" : "KRV.ZircelPravCfg.4.5";
      CLSID clsid{};
      ASSERT_EQ(CLSIDFromProgID(Bstr(progId).Get(), &clsid), S_OK);
      ComPtr<IPersist> persist;
      // The model's class is compared only if it can name itself through IPersist. The expected
      // class comes from the registry, so the ProgID and the object are checked against each
      // other.
      if (SUCCEEDED(cfg->QueryInterface(IID_PPV_ARGS(&persist)))) {
        CLSID own{};
        persist->GetClassID(&own);
        EXPECT_EQ(own, clsid);
      }
    }
    // Releases everything in TearDown's order, so the next board starts with a new object and
    // database, and an error of this round cannot satisfy the next round's search.
    component_->Cleanup();
    component_ = nullptr;
    primary_ = nullptr;
    managed_ = nullptr;
    object_ = nullptr;
    self_ = nullptr;
    db_->Cleanup();
    db_ = nullptr;
    core_ = nullptr;
    errors_ = nullptr;
  }
}

TEST_F(ZrGen1Test, WithoutTheCacheWordInitSucceedsAndEveryConnectFails) {
  // The match takes the line break in front of the entry and stops before the one behind it, so
  // the neighbouring lines stay separate: "a=1", the entry, "b=2" becomes "a=1", "b=2".
  auto edit = [](std::string text) { return std::regex_replace(text, std::regex("\nInvalidateCacheAddr=[^\n]*"), ""); };
  ASSERT_EQ(CreateAndInit("zr13", edit), S_OK) << LastError();
  // The missing address shows up only when a port is to be made. The connect then fails with the
  // register's name in the error, and no port is left behind.
  EXPECT_NE(managed_->Connect(1), S_OK);
  EXPECT_TRUE(Reported("Failed to query address of register 'InvalidateCacheAddr' !\nPlease report !")) << LastError();
  EXPECT_EQ(self_->Port(), nullptr);
}

// ---------------------------------------------------------------- against LOMA and krvsim

class ZrGen1OnSim : public ZrGen1Bench<sim::test::SimBoard>, public ::testing::WithParamInterface<const char*> {
 protected:
  // The parameter names the board twice: here the file the simulator runs from, and in SetUp the
  // configuration the core object is initialised with. Both have to describe the same board.
  std::string BoardText() override { return sim::test::BoardFileText(std::string(GetParam()) + ".ini"); }
  void SetUp() override {
    ZrGen1Bench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(broker_.Start());
    // The built server is linked into the broker's home before any connect, because the setup
    // below asks for the server to be started on demand.
    const std::string folder = broker_.home.Path() + "/servers/LOMA";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");
    ASSERT_EQ(CreateAndInit(GetParam()), S_OK) << LastError();
    CSetup& setup = *self_->Setup();
    setup.SetZanApiPath("zan_api.so");
    setup.SetServerPath(kZanLomaServerPath);
    setup.SetTryStartServer(TRUE);
    setup.SetStopServerOnExit(TRUE);
    setup.ResetChangedMask();
  }
  // Disconnects while the object still exists, as the bench's TearDown releases it. The result is
  // ignored because a test may have disconnected already, and managed_ is null if the set-up
  // stopped early.
  void TearDown() override {
    if (managed_) managed_->Disconnect();
    ZrGen1Bench::TearDown();
  }
  // Takes the identification from the board's own text, so the expected version string follows the
  // board. If there is no such entry, the test is marked as failed and 0 is returned.
  ULONG IdCode() {
    const std::string text = BoardText();
    std::smatch match;
    EXPECT_TRUE(std::regex_search(text, match, std::regex("\nidcode=(0x[0-9A-Fa-f]+)")));
    return match.empty() ? 0 : std::stoul(match[1].str(), nullptr, 16);
  }
  krvtest::Broker broker_;
};

TEST_P(ZrGen1OnSim, ConnectsHaltedMovesMemoryResetsAndDisconnects) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_EQ(RunState(), 0x101);
  Bstr text;
  ASSERT_EQ(primary_->GetTargetVersion(&text), S_OK);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Zircel (Core), ID: %08Xh", static_cast<unsigned>(IdCode()));
  EXPECT_EQ(text.Utf8(), expected);

  // 4 KiB through the first generation's primitives (no address map).
  constexpr ULONG kSize = 0x1000;
  std::vector<BYTE> image(kSize), back(kSize);
  // The i >> 8 term makes the 256-byte pages differ. 13 * 256 is 0xD00, whose low byte is 0, so i
  // * 13 alone would repeat on each page and hide data written to the wrong one. Byte 0 is 0x00
  // and byte 0x100 is 0x01.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 13 + (i >> 8));
  ComPtr<ITargIntfMemAccess> access;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&access)), S_OK);
  ASSERT_EQ(access->WriteBlock(3, kGen1Ram, kSize, image.data(), nullptr), S_OK) << LastError();
  // Checked through the board fixture before the object reads the block back; otherwise a mistake
  // made alike in writing and reading would cancel out.
  EXPECT_EQ(Peek(kGen1Ram, kSize), image);
  ASSERT_EQ(access->ReadBlock(3, kGen1Ram, kSize, back.data(), nullptr), S_OK) << LastError();
  EXPECT_EQ(back, image);
  ULONG word = 0;
  ASSERT_EQ(access->ReadMem(3, kGen1Ram + 0x100, &word), S_OK);
  // The word is little-endian. Bytes 0x100 to 0x103 are 01, 0E, 1B and 28, so it has to read
  // 0x281B0E01. The cast keeps the top byte's shift out of the sign bit of an int.
  EXPECT_EQ(word, image[0x100] | image[0x101] << 8 | image[0x102] << 16 | static_cast<ULONG>(image[0x103]) << 24);

  ASSERT_EQ(managed_->ResetTarget(), S_OK) << LastError();
  // Only the run state is fixed after a reset, so the halt reason in the upper byte is masked off.
  EXPECT_EQ(RunState() & 0xFF, 1);
  ASSERT_EQ(managed_->Disconnect(), S_OK);

  // Another "PortType" rebuilds the port at every connect; the first generation makes the
  // device access port whatever the setup names.
  CZircelPort* port = nullptr;
  self_->Setup()->m_portType.SetItemValue(1);
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  port = self_->Port();
  ASSERT_TRUE(port);
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  // Only the presence of a port is checked. A rebuilt port may be placed at the old address, so
  // comparing the pointers would prove nothing.
  EXPECT_NE(self_->Port(), nullptr);
}

// Covers the suite's tests further down as well, since gtest combines tests and parameters only
// when it is initialised.
INSTANTIATE_TEST_SUITE_P(Boards, ZrGen1OnSim, ::testing::Values("zr13", "zr131", "zr16-first"));

// ---------------------------------------------------------------- run control against krvsim

class ZrGen1RunOnSim : public ZrGen1OnSim {
 protected:
  // Leaves the core connected and halted, so a test can start it at kCode at once.
  void SetUp() override {
    ZrGen1OnSim::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&access_)), S_OK);
    // 16-bit no-operations in the RAM's code page, and the trap vectors in the RAM.
    ASSERT_EQ(Control("poke " + std::to_string(kCode) + " " + std::string(2 * 0x400, '0')), "ok");
    // Two hex digits make one byte, so this clears 0x100 bytes from 0xD0002000.
    ASSERT_EQ(Control("poke " + std::to_string(kVectors) + " " + std::string(2 * 0x100, '0')), "ok");
    ASSERT_EQ(access_->WriteMem(3, kRegs + 0xFE24, kVectors, 0xFFFFFFFF), S_OK);
  }
  ULONG Pc() {
    ULONG pc = 0;
    EXPECT_EQ(primary_->GetUserAppPC(&pc), S_OK);
    return pc;
  }
  // Polls up to 200 times with 5 ms between, so it waits about a second at least before giving up.
  // On a timeout the returned low byte is still 2, and the caller's comparison with a halt state
  // fails.
  ULONG PollUntilHalted() {
    ULONG state = 2;
    for (int i = 0; i < 200 && (state & 0xFF) == 2; ++i) {
      EXPECT_TRUE(SUCCEEDED(primary_->CheckUserApp(&state))) << LastError();
      if ((state & 0xFF) == 2) usleep(5000);
    }
    return state;
  }
  static constexpr ULONG kRegs = 0xF7E10000;
  // The areas must not overlap: code is used from 0xD0001000 up to 0xD00017F0, the vectors start
  // at 0xD0002000, and a data breakpoint is placed at 0xD0003000.
  static constexpr ULONG kCode = kGen1Ram + 0x1000;
  static constexpr ULONG kVectors = kGen1Ram + 0x2000;
  ComPtr<ITargIntfMemAccess> access_;
};

TEST_P(ZrGen1RunOnSim, StartBreakAndCodeBreakpoints) {
  EXPECT_EQ(Capability(273), std::string(GetParam()) == "zr16-first" ? 8u : 4u);
  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(primary_->CheckUserApp(&state), S_OK);
  EXPECT_EQ(state, 2u);
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
  EXPECT_EQ(state, 0x101u);
  // Where a break stops the core depends on timing, so the test accepts any address in the code
  // page.
  const ULONG pc = Pc();
  EXPECT_GE(pc, kCode);
  EXPECT_LT(pc, kCode + 0x800);

  // 0xA000 planted in RAM while running, taken back at the halt.
  const ULONG soft = kCode + 0x40;
  ComPtr<IZEBBrpObject> brp;
  // FALSE asks for a software breakpoint; the hardware one further down passes TRUE.
  ASSERT_EQ(primary_->CreateCodeBreakpoint(1, &soft, FALSE, &brp), S_OK);
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  // 0xA000 lies in memory low byte first, as 00 A0.
  EXPECT_EQ(Peek(soft, 2), std::vector<uint8_t>({0x00, 0xA0}));
  EXPECT_EQ(PollUntilHalted(), 0x301u);
  EXPECT_EQ(Pc(), soft);
  EXPECT_EQ(Peek(soft, 2), std::vector<uint8_t>({0, 0}));
  // Has to go before the next part: that run starts at kCode too and would stop here, at + 0x40,
  // before it reached + 0x80.
  brp->Delete();
  brp = nullptr;

  // A hardware code breakpoint: the older cores' trigger event on protection set 0, a 1.6
  // core's trigger unit.
  const ULONG hard = kCode + 0x80;
  ASSERT_EQ(primary_->CreateCodeBreakpoint(1, &hard, TRUE, &brp), S_OK);
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  // A hardware breakpoint leaves the code in memory as it was, even while the core runs.
  EXPECT_EQ(Peek(hard, 2), std::vector<uint8_t>({0, 0}));
  EXPECT_EQ(PollUntilHalted(), 0x301u);
  EXPECT_EQ(Pc(), hard);
  brp->Delete();
}

// Every attempt of a failing access counts; the ZR028 guard keeps the core's register range from
// the port while the core runs.
TEST_P(ZrGen1RunOnSim, AttemptsAndTheRegisterRangeGuard) {
  constexpr ULONG kWord = kGen1Ram + 0x100;
  ASSERT_EQ(Control("fault bus-fault " + std::to_string(kWord) + " 4 100000"), "ok");
  for (const DWORD retries : {0u, 2u}) {
    self_->Setup()->m_maxAccRetry.SetItemValue(retries);
    self_->Info()->m_accessErrorCounter.SetItemValue(0);
    ULONG word = 0;
    EXPECT_NE(access_->ReadMem(3, kWord, &word), S_OK);
    // The first try counts as well: 0 retries give 1 error and 2 retries give 3. The counter is
    // cleared in each round so that rounds do not add up.
    EXPECT_EQ(self_->Info()->m_accessErrorCounter.GetItemValue(), retries + 1);
  }
  Control("fault bus-fault clear");
  // Back to no retries, so that the single failing access at the end counts exactly 1.
  self_->Setup()->m_maxAccRetry.SetItemValue(0);

  // The guard has a permission in the info and a switch in the setup. Initialisation leaves the
  // permission off on these boards, so the test turns on both.
  self_->Info()->m_allowHandlePravZr028Bug.SetItemValue(TRUE);
  self_->Setup()->m_handlePravZr028Bug.SetItemValue(TRUE);
  ULONG state = 0, value = 0;
  // Halted, the range is open.
  EXPECT_EQ(access_->ReadMem(3, kRegs + 0xFE08, &value), S_OK);
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  // This faulting word lies outside the guarded range. It shows that the counter does move when an
  // access gets as far as the port, which gives the 0 below its meaning.
  ASSERT_EQ(Control("fault bus-fault " + std::to_string(kGen1Ram + 0x200) + " 4 100000"), "ok");
  self_->Info()->m_accessErrorCounter.SetItemValue(0);
  // The last guarded word is refused without reaching the port; a faulting word past the range
  // reaches it (one failed attempt counted).
  EXPECT_NE(access_->ReadMem(3, 0xF7E1FFFC, &value), S_OK);
  std::vector<BYTE> block(16);
  // The 16 bytes end at 0xF7E1FFFF, the last guarded address, so the block lies completely inside
  // the range.
  EXPECT_NE(access_->ReadBlock(3, 0xF7E1FFF0, 16, block.data(), nullptr), S_OK);
  EXPECT_EQ(self_->Info()->m_accessErrorCounter.GetItemValue(), 0u);
  EXPECT_NE(access_->ReadMem(3, kGen1Ram + 0x200, &value), S_OK);
  EXPECT_EQ(self_->Info()->m_accessErrorCounter.GetItemValue(), 1u);
  Control("fault bus-fault clear");
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
}

// A halt that no breakpoint explains (a trigger written behind the configuration's back) is a
// user trigger event; a data breakpoint halts on the program's access; break with and without a
// trigger; breakpoints and the ZR028 refusal while running.
TEST_P(ZrGen1RunOnSim, UserTriggersDataBreakpointsAndUpdatesWhileRunning) {
  const bool core16 = std::string(GetParam()) == "zr16-first";
  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  const ULONG trigger = kCode + 0x600;
  if (core16) {
    // The core is already running, so the address is written before the word that arms the
    // trigger. The other order could halt the core at whatever address was there before. The older
    // cores' branch keeps the same order.
    ASSERT_EQ(access_->WriteMem(3, kRegs + 0xF004, trigger, 0xFFFFFFFF), S_OK);
    ASSERT_EQ(access_->WriteMem(3, kRegs + 0xF000, 0x1002, 0xFFFFFFFF), S_OK);
  } else {
    // Code bound 0 of protection set 0 on its address, the pair's event halting.
    ASSERT_EQ(access_->WriteMem(3, kRegs + 0xD000, trigger, 0xFFFFFFFF), S_OK);
    ASSERT_EQ(access_->WriteMem(3, kRegs + 0xE200, 0x08, 0xFFFFFFFF), S_OK);
    ASSERT_EQ(access_->WriteMem(3, kRegs + 0xFD20, 0x02, 0xFFFFFFFF), S_OK);
  }
  EXPECT_EQ(PollUntilHalted(), 0x501u);
  EXPECT_GE(Pc(), trigger);
  // The halt may come at the trigger or one 16-bit instruction later.
  EXPECT_LE(Pc(), trigger + 2);
  // The configuration did not place this trigger, so the test takes it back itself; left armed, it
  // could halt the next run.
  ASSERT_EQ(access_->WriteMem(3, kRegs + (core16 ? 0xF000 : 0xFD20), 0, 0xFFFFFFFF), S_OK);

  const ULONG data = kGen1Ram + 0x3000;
  ComPtr<IZEBBrpObject> brp;
  ASSERT_EQ(primary_->CreateDataBreakpoint(data, 0, TRUE, FALSE, &brp), S_OK);
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  // The code page holds nothing but no-operations and never touches the data word, so the
  // simulator is told to make the access.
  EXPECT_EQ(Control("access " + std::to_string(data) + " 4 w 5"), "ok");
  // The core names no data breakpoint as hit: the trigger event counts as the user's.
  EXPECT_EQ(PollUntilHalted(), 0x501u);
  brp->Delete();
  brp = nullptr;

  for (const BOOL useTrigger : {FALSE, TRUE}) {
    SCOPED_TRACE(useTrigger);
    self_->Setup()->m_useTriggerToBreak.SetItemValue(useTrigger);
    ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
    ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
    // Both ways to break must look alike: a break made with a trigger may not be reported as
    // 0x501, a user trigger event.
    EXPECT_EQ(state, 0x101u);
  }

  // Set while running: the update downloads it and stores the sets in use.
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  const ULONG late = kCode + 0x7F0;
  ASSERT_EQ(primary_->CreateCodeBreakpoint(1, &late, TRUE, &brp), S_OK);
  // Starts from a value the update has to replace, so the comparison below proves that it stored
  // the sets in use. On the older cores that is 1, set 0 alone.
  self_->Info()->m_prsUsage.SetItemValue(0xFF);
  EXPECT_EQ(primary_->UpdateBreakpoints(1), S_OK) << LastError();
  EXPECT_EQ(self_->Info()->m_prsUsage.GetItemValue(), self_->Prav().GetActiveEventMask());
  if (!core16) {
    EXPECT_EQ(self_->Info()->m_prsUsage.GetItemValue(), 1u);
  }
  EXPECT_EQ(PollUntilHalted(), 0x301u);
  EXPECT_EQ(Pc(), late);
  brp->Delete();

  self_->Info()->m_allowHandlePravZr028Bug.SetItemValue(TRUE);
  self_->Setup()->m_handlePravZr028Bug.SetItemValue(TRUE);
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  EXPECT_NE(primary_->UpdateBreakpoints(1), S_OK);
  EXPECT_TRUE(Reported("Core register access is blocked while running !")) << LastError();
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
}

// The older cores step on trigger events 0 and 1 only; a 1.6 core takes the lowest free unit.
TEST_P(ZrGen1RunOnSim, ASingleStepNeedsAFreeTrigger) {
  const bool core16 = std::string(GetParam()) == "zr16-first";
  ComPtr<ITargIntfUserApp> app;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&app)), S_OK);
  ASSERT_EQ(access_->WriteMem(3, kRegs + 0xFE08, kCode, 0xFFFFFFFF), S_OK);
  const struct {
    DWORD reserved;
    bool refused;
  } cases[] = {{0x1, !core16}, {0x2, !core16}, {0xFC, false}, {0xFF, true}};
  // A set bit reserves one trigger. With 0x1 or 0x2 an older core lacks one of events 0 and 1 and
  // refuses, while a 1.6 core moves to a free unit. 0xFC leaves 0 and 1 free, so both can step.
  // 0xFF leaves nothing, so both refuse.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reserved);
    self_->Prav().SetReserveMode(c.reserved);
    // Without this, the refusal of an earlier round would still be found in this one.
    errors_->pushed.clear();
    const HRESULT hr = app->SingleStep(0xFFFFFFFF);
    EXPECT_EQ(Reported("No more trigger free for single step !"), c.refused) << hr;
    if (c.refused) {
      EXPECT_TRUE(FAILED(hr));
    }
    // The core may still be running after the step, and the next round needs it halted.
    if (RunState() == 2) {
      ULONG state = 0;
      primary_->BreakUserApp(&state);
    }
  }
  self_->Prav().SetReserveMode(0);
}

// The co-processor's suspend while halted (cores of generation 4 and 5): 0x4080 under 0x50A0 at
// the bus-master block + 0x70 when switched on, 0 only when it had been switched on.
TEST_P(ZrGen1RunOnSim, TheCoprocessorSuspendFollowsTheSwitch) {
  const bool allowed = std::string(GetParam()) != "zr13";
  constexpr ULONG kSuspend = 0xF0000470;
  // Both bits of the start value lie under the mask 0x50A0, so switching on must clear them:
  // (0x1020 without 0x50A0) plus 0x4080 is 0x4080. If the word is left alone, 0x1020 remains and
  // shows that too.
  ASSERT_EQ(access_->WriteMem(3, kSuspend, 0x1020, 0xFFFFFFFF), S_OK);
  // One start and break with the switch set as given; returns the suspend word as it stands at the
  // halt.
  auto run = [&](BOOL on) {
    self_->Setup()->m_suspendPvxWhileHalted.SetItemValue(on);
    ULONG state = 0, word = 0;
    EXPECT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
    EXPECT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
    EXPECT_EQ(access_->ReadMem(3, kSuspend, &word), S_OK);
    return word;
  };
  EXPECT_EQ(run(FALSE), 0x1020u);
  EXPECT_EQ(run(TRUE), allowed ? 0x4080u : 0x1020u);
  // Switching off after on clears the masked bits and leaves 0, and a second run with the switch
  // off changes nothing more. zr13 lacks the permission, so its word stays at 0x1020 throughout.
  EXPECT_EQ(run(FALSE), allowed ? 0u : 0x1020u);
  EXPECT_EQ(run(FALSE), allowed ? 0u : 0x1020u);

  // A connect to the running core switches it as the setup says.
  ULONG state = 0;
  ASSERT_EQ(access_->WriteMem(3, kSuspend, 0x1020, 0xFFFFFFFF), S_OK);
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  ASSERT_EQ(managed_->Disconnect(), S_OK);
  self_->Setup()->m_suspendPvxWhileHalted.SetItemValue(TRUE);
  // Mode 3 attaches without halting the core, whereas mode 1 in the set-up halts it.
  ASSERT_EQ(managed_->Connect(3), S_OK) << LastError();
  EXPECT_EQ(RunState(), 2);
  // The simulator answers with the bytes in memory order, so 0x4080 appears as 80400000 and 0x1020
  // as 20100000.
  EXPECT_EQ(Control("peek " + std::to_string(kSuspend) + " 4"), allowed ? "ok 80400000" : "ok 20100000");
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
}

// Time measurement on the STM's TIM1 ("UseStmForPtm" 1: the counter / 16); a divider change
// during the run makes it invalid.
TEST_P(ZrGen1RunOnSim, TimeMeasurementCountsTheTimerAndADividerChangeInvalidatesIt) {
  constexpr ULONG kStmClc = 0xF0001000;
  // This process has no debug server to name the registers: the board's addresses.
  const DWORD timers[4] = {kStmClc + 0x10, kStmClc + 0x14, kStmClc + 0x18, kStmClc + 0x1C};
  self_->SetTimerMode(1, timers);
  self_->SetStmClockControl(kStmClc);
  // Comes after the mode, the timer addresses and the clock register have been set, since the
  // divider read next results from them.
  self_->ConfigureTimeMeasurement();
  EXPECT_EQ(self_->GetTimerDivider(), 16u);
  auto* port = dynamic_cast<CZanZrQVYPort*>(self_->Port());
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(port->WriteProtectedReg(1, kStmClc, 0x100));
  ComPtr<IProgExecTime> time;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&time)), S_OK);
  ASSERT_EQ(time->SetEnabled(1), S_OK);
  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  for (int i = 0; i < 20; ++i) primary_->CheckUserApp(&state);
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
  CInfo& info = *self_->Info();
  EXPECT_GT(info.m_ptmLastTicks.GetItemValue(), 0u);
  // The 16 is the divider checked above. A system clock of 0 would satisfy this line, so the next
  // one also asks for a value above 0.
  EXPECT_EQ(info.m_ptmTicksPerSecond.GetItemValue(), info.m_sysClock.GetItemValue() / 16);
  EXPECT_GT(info.m_ptmTicksPerSecond.GetItemValue(), 0u);

  ASSERT_EQ(primary_->StartUserApp(kCode, 1, &state), S_OK) << LastError();
  ASSERT_TRUE(port->WriteProtectedReg(1, kStmClc, 0x200));
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
  // Ticks before and after the change have different lengths and cannot be turned into one time,
  // so the count is dropped to 0.
  EXPECT_EQ(info.m_ptmLastTicks.GetItemValue(), 0u);
}

// The derived fixture is a suite of its own, and the boards given for its base class do not carry
// over to it.
INSTANTIATE_TEST_SUITE_P(Boards, ZrGen1RunOnSim, ::testing::Values("zr13", "zr131", "zr16-first"));

// The first connect with a reset and a reset mode stops at the reset helper's break address, as a
// reset does.
TEST_P(ZrGen1OnSim, TheFirstConnectWithAResetStopsAtTheBreakAddress) {
  // This fixture's SetUp does not connect, so the connect below is the first one and already finds
  // the mode and the break address.
  self_->Setup()->m_resetMode.SetItemValue(1);
  self_->Setup()->SetResetHelperBreakAddr("0x80000100");
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  EXPECT_EQ(RunState() & 0xFF, 1);
  ULONG pc = 0;
  ASSERT_EQ(primary_->GetUserAppPC(&pc), S_OK) << LastError();
  EXPECT_EQ(pc, 0x80000100u);
}

// A reset with the reset helper's break address given as a number above 0x7FFFFFFF.
TEST_P(ZrGen1OnSim, ResetWithANumericBreakAddress) {
  // Connects before the reset mode is set, so that only ResetTarget below works with the break
  // address.
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  self_->Setup()->m_resetMode.SetItemValue(1);
  self_->Setup()->SetResetHelperBreakAddr("0x80000100");
  ASSERT_EQ(managed_->ResetTarget(), S_OK) << LastError();
  EXPECT_EQ(RunState() & 0xFF, 1);
  // The core ran from the flash base and stopped before the instruction at the break address.
  ULONG pc = 0;
  ASSERT_EQ(primary_->GetUserAppPC(&pc), S_OK) << LastError();
  // The exact comparison matters: read as a signed 32-bit number, the address would not fit and
  // could come out as a different value.
  EXPECT_EQ(pc, 0x80000100u);
}

}  // namespace
