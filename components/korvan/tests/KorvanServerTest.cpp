// The flash programming server "KRV.Korvan.4.5" as a host reaches it: created by ProgID in a
// private registry with the utilities, the target database, the generic target interface and
// the test family registered; initialised with a written target configuration over a types
// storage and a driver library written by the data-file writer. The core's target interface is
// the test family, whose monitor extension runs the scripted flash driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <fstream>
#include <mutex>
#include <sstream>

#include "components/korvan/Korvan.h"
#include "components/korvan/engine/DrvLibHandler.h"
#include "components/korvan/tests/KorvanTestTools.h"
#include "components/targintf/tests/TestFamily.h"
#include "components/targintf/tests/TestFamilyDriver.h"
#include "framework/base/wrappers/ZEBTargbaseWrapper.h"
#include "framework/header/ZebPatternSink.h"
#include "framework/header/tests/HostFakes.h"
#include "framework/seclist/IntelHexReader.h"
#include "interfaces/ZEBKorvan.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/registry/tests/RegistryFixture.h"
#include "sim/gen/DatWriter.h"
#include "tests/support/HostGuiFakes.h"
#include "tests/support/ScopedEnv.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using sim::dat::Node;

constexpr const char* kSuiteKey = "Software\\Quendra\\Korvan4\\4.5";
constexpr const char* kClassKey = "CLSID\\{FC481F8C-BD04-4C95-8FB5-3AA82DF1BAB2}";
using korvan_test::kFlash;
using korvan_test::kRam;
using korvan_test::kTrBuf;

// The events of the server as "id: arguments" lines; failing every call when asked.
struct EventLog {
  // Each entry is the event's dispatch id, a colon and the arguments with a blank before each,
  // such as "4: 42". An event without arguments is just "1:".
  std::vector<std::string> lines;
  HRESULT answer = S_OK;
  // The handler keeps a pointer to this log, so the log must outlive the connection. That is why
  // the tests unadvise before they end.
  ComPtr<IDispatch> Sink() {
    ComPtr<IDispatch> sink;
    EXPECT_EQ(platform::CreateDispatchSink(
                  DIID__DZEBKorvanEvents,
                  [this](DISPID id, DISPPARAMS* params) {
                    std::string line = std::to_string(id) + ":";
                    // A dispatch call passes its arguments last first. Counting down from cArgs
                    // puts them back into the order of the call.
                    for (UINT i = params ? params->cArgs : 0; i > 0; --i) {
                      platform::Variant arg(params->rgvarg[i - 1]);
                      line += " " + (arg.vt == VT_BSTR ? platform::BstrToUtf8(arg.bstrVal) : std::to_string(arg.ToInt32()));
                    }
                    lines.push_back(line);
                    // The line is recorded before the answer is given, so a failing sink still
                    // logs the events it was told.
                    return answer;
                  },
                  &sink),
              S_OK);
    return sink;
  }
};

// Counts the component events; may clean the server up while it is told it is ready.
class CComponentSink : public platform::ObjectRoot, public _IZEBComponentEvents {
 public:
  BEGIN_COM_MAP(CComponentSink)
    COM_INTERFACE_ENTRY(_IZEBComponentEvents)
  END_COM_MAP()
  HRESULT OnInit() override {
    events.push_back("init");
    // Calls back into the component while its Init is still running, so the component is already
    // cleaned up when the event returns.
    return cleanupOnInit ? cleanupOnInit->Cleanup() : S_OK;
  }
  HRESULT OnCleanup() override {
    events.push_back("cleanup");
    return S_OK;
  }
  HRESULT OnBeginCmdSequence() override { return S_OK; }
  HRESULT OnEndCmdSequence() override { return S_OK; }
  HRESULT OnTestZEBComponent() override { return S_OK; }
  std::vector<std::string> events;
  // Not counted, so sink and component don't keep each other alive. The test holds the component
  // for as long as this is set.
  IZEBComponent* cleanupOnInit = nullptr;
};

// The debugger host of an embedded server. Its current core is a core of the target database
// that also hands out the target interface the host works with; its frame records the
// commands it is sent; it is the source of the target-pattern events.
class CHostCore : public platform::ObjectRoot, public IZEBCoreTargIntfAccess {
 public:
  // Interfaces missing from this map are passed on to description, so one object answers both as a
  // core of the database and as the source of the target interface. description has to be set
  // before the server asks for them.
  BEGIN_COM_MAP(CHostCore)
    COM_INTERFACE_ENTRY(IZEBCoreTargIntfAccess)
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(description.Get())
  END_COM_MAP()
  HRESULT GetTargIntfObject(IUnknown** object) override {
    *object = targIntf.Get();
    // Without a target interface the call fails with a null output. Otherwise the reference added
    // below belongs to the caller.
    if (!*object) return E_FAIL;
    (*object)->AddRef();
    return S_OK;
  }
  ComPtr<IZEBCoreInfo> description;
  ComPtr<IUnknown> targIntf;
};

class CHostFrame : public hostfakes::CRecordingGuiFrame, public IOleCommandTarget {
 public:
  BEGIN_COM_MAP(CHostFrame)
    COM_INTERFACE_ENTRY(IGUIFrame)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
  END_COM_MAP()
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
  // Commands of other groups are accepted but not kept, so the list holds just those addressed to
  // this server.
  HRESULT Exec(const GUID* group, DWORD id, DWORD, VARIANT*, VARIANT*) override {
    if (group && *group == CLSID_CoKorvan) commands.push_back(id);
    return S_OK;
  }
  std::vector<DWORD> commands;
};

class CHostDebugServer : public platform::ObjectRoot,
                         public IZEBDebugServer,
                         public platform::ConnectionPointContainerImpl {
 public:
  // The connection points are listed beside the debug server, so the embedded server can find the
  // pattern events on the very object it was initialised with.
  BEGIN_COM_MAP(CHostDebugServer)
    COM_INTERFACE_ENTRY(IZEBDebugServer)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  HRESULT GetServiceObject(IUnknown** service) override {
    *service = nullptr;
    return E_NOTIMPL;
  }
  // frame and core are used without a check, so the test has to fill in both before it passes this
  // object to a server.
  HRESULT GetMainFrame(IUnknown** object) override { return frame->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object)); }
  HRESULT GetCoreObject(IUnknown** object) override { return core->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object)); }
  // The end of a pattern (a download of the host); the number of sinks told.
  size_t EndPattern() { return patterns.Fire(2, platform::Variant(int32_t{0}), platform::Variant(int32_t{0})); }
  ComPtr<CHostCore> core;
  ComPtr<CHostFrame> frame;
  // Fires events under the target-pattern interface. EndPattern sends event 2 and returns how many
  // sinks heard it, which tells the test whether the server is connected.
  platform::DispEventSource patterns{this, DIID__ZebTargetPatternEvents};
};

class KorvanServerTest : public RegistryFixture {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  // The order matters: the private registry comes first, then the modules the server relies on,
  // then the server itself. After that come the files that its Init reads. A test that needs other
  // files rewrites them before it calls Start.
  void SetUp() override {
    RegistryFixture::SetUp();
    // A home folder of its own keeps settings of the user who runs the tests out of the results.
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {KRV_BIN_DIR "/krvutils.so", KRV_BIN_DIR "/targbase.so", KRV_BIN_DIR "/krvtarg.so",
                               KRV_TEST_BIN_DIR "/krvtargtestfamily.so"})
      ASSERT_NE(registry_.Register(module), nullptr) << registry_.error;
    korvan_ = registry_.Register(KRV_BIN_DIR "/korvan.so");
    ASSERT_NE(korvan_, nullptr) << registry_.error;
    // The installation path and the ini file both lead into the temporary folder, so the server
    // finds the files written below and no real installation.
    SetString(HKEY_LOCAL_MACHINE, kSuiteKey, "Path", install_.Path());
    SetString(HKEY_CURRENT_USER, kSuiteKey, "ZebIni", install_ / "krv.ini");
    // These 64 bytes are the driver image. They go into the driver library and into the scripted
    // driver of PrepareTarget, and the two have to stay the same.
    for (ULONG i = 0; i < 64; ++i) image_.push_back(static_cast<BYTE>(i * 7 + 5));
    WriteTypes();
    WriteLibrary(install_ / "lib.dat", "2.1");
    WriteKrvIni(install_ / "lib.dat");
    cfg_ = install_.Write("target.cfg", Cfg());
    log_ = hostfakes::Make<hostfakes::CLogSink>();
  }
  void TearDown() override {
    // The server is cleaned up and released while the registry and its modules are still there.
    // The check covers tests that created no server, and the explicit call in InitFailsByItsCause.
    if (server_) server_->Cleanup();
    server_ = nullptr;
    RegistryFixture::TearDown();
  }

  // The types of one controller CMSIM: its core, the flash the server handles, a flash of
  // another core's server and a memory no server handles.
  void WriteTypes(std::vector<Node> flashExtra = {}, bool secondFlash = false, const char* handler = "Korvan") {
    // Four sectors of 0x400 bytes make up the range size of 0x1000. The sector text spells out its
    // address while the range uses kFlash, so both must be changed together.
    std::vector<Node> flash = {Node::String("Description", "On-chip flash"), Node::Long("MapVars", 1),
                               Node::Long("Range0Size", 0x1000), Node::Long("Range0Start0", kFlash),
                               Node::String("Handler", handler), Node::String("Sector0", "0x20008000,0x400,4")};
    for (Node& n : flashExtra) flash.push_back(std::move(n));
    // The four devices exercise the choice of modules. FLASH and the optional FLASH2 name a
    // handler, HSMFLASH names Korvan too but carries HsmKorvan, and EEP has no handler at all.
    const std::string types = sim::dat::File({
        Node::String("Signature", "ZEB_TYPES_1.0"), Node::String("Version", "2.5.0"), Node::Key("Protocols", {}),
        Node::Key("Types",
                  {Node::Key("ARM", {Node::Key("CMSIM",
                                               {Node::String("Masters", "Core"),
                                                Node::String("MemDevs", secondFlash ? "FLASH,FLASH2,HSMFLASH,EEP" : "FLASH,HSMFLASH,EEP"),
                                                Node::Long("IntClock", 8000), Node::Long("ExtClock", 8000),
                                                Node::Key("Core", {Node::String("Family", "CORTEX"),
                                                                   Node::String("Type", "CORTEXM3")}),
                                                Node::Key("FLASH", std::move(flash)),
                                                Node::Key("FLASH2", {Node::String("Description", "Second flash"), Node::Long("MapVars", 1),
                                                                     Node::Long("Range0Size", 0x800), Node::Long("Range0Start0", kFlash + 0x1000),
                                                                     Node::String("Handler", "Korvan"),
                                                                     Node::String("Sector0", "0x20009000,0x400,2")}),
                                                Node::Key("HSMFLASH", {Node::Long("MapVars", 1), Node::Long("Range0Size", 0x400),
                                                                       Node::Long("Range0Start0", 0x20009000),
                                                                       Node::String("Handler", "Korvan"),
                                                                       Node::Long("HsmKorvan", 1)}),
                                                Node::Key("EEP", {Node::Long("MapVars", 1), Node::Long("Range0Size", 0x100),
                                                                  Node::Long("Range0Start0", 0x2000A000)})})})}),
        Node::Key("Cores", {Node::Key("CORTEX", {Node::Long("WordSize", 32), Node::Key("CORTEXM3", {})})}),
    });
    // The old file is replaced as a whole. The server must not yet be initialised, since it builds
    // its modules from these types during Init.
    std::ofstream(install_ / "types.dat", std::ios::binary | std::ios::trunc) << types;
  }
  void WriteLibrary(const std::string& path, const char* version, const char* mcu = "CMSIM") {
    // Builds a new driver entry on each call, so FLASH and FLASH2 get equal but separate ones. Its
    // single section is the driver image at the RAM base.
    auto entry = [&] {
      return Node::Key("Def", {Node::String("Title", "Test"), Node::String("Version", "1.0"),
                               Node::Sections("SecList", {{kRam, std::string(image_.begin(), image_.end())}})});
    };
    // A driver is found by controller name and then by device name. Another mcu name therefore
    // yields a valid library that has nothing for the devices of CMSIM.
    const std::vector<Node> root = {
        Node::String("Signature", CDrvLibHandler::kSignature), Node::String("Version", version),
        Node::Key("Intern", {Node::Key(mcu, {Node::Key("FLASH", {entry()}), Node::Key("FLASH2", {entry()})})})};
    std::ofstream(path, std::ios::binary | std::ios::trunc) << sim::dat::File(root);
  }
  void WriteKrvIni(const std::string& drvLib) {
    // With an empty drvLib the [Korvan] section is left out altogether, which sends the server to
    // the installation folder for its library.
    std::ofstream(install_ / "krv.ini", std::ios::trunc)
        << "[Targbase]\nTypesStgPath=" << (install_ / "types.dat") << "\n"
        << (drvLib.empty() ? std::string() : "[Korvan]\nDrvLib=" + drvLib + "\n");
  }
  static std::string Cfg(const std::string& description = "Test board") {
    // The names are linked: MCUs lists the section [CMSIM], and [CMSIM.Core] gives that
    // controller's core the test family as its target interface. The description can be varied so
    // that a test sees which file was loaded.
    return "[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=CMSIM\nDescription=" + description +
           "\n\n[CMSIM]\nFamily=ARM\nType=CMSIM\n\n[CMSIM.Core]\nEnabled=1\nTargIntf=KRV.TestTargIntfFamily\n";
  }

  HRESULT Create() { return platform::CreateInstanceByProgId("KRV.Korvan.4.5", &server_); }
  HRESULT Init(const std::string& cfg) { return server_->Init(Bstr(cfg).Get()); }
  // Created, logging at level 100 into log_, and initialised with the configuration.
  void Start() {
    ASSERT_EQ(Create(), S_OK);
    // The sink is connected before Init, so the messages of a failing Init are there for Errors()
    // to show.
    ASSERT_EQ(server_->SetLogSink(static_cast<IZEBLogSink*>(log_.Get()), 100), S_OK);
    ASSERT_EQ(Init(cfg_), S_OK) << Errors();
  }
  // Collects the lines of kind 0, each followed by a line break. A search text that ends in a line
  // break therefore matches only at the end of a message.
  std::string Errors() const {
    std::string text;
    for (const auto& line : log_->lines)
      if (line.kind == 0) text += line.text + "\n";
    return text;
  }
  // Compares whole lines of whatever kind; a part of a line does not count.
  bool Logged(const std::string& text) const {
    for (const auto& line : log_->lines)
      if (line.text == text) return true;
    return false;
  }
  ComPtr<DIZEBFlashMod> Module(const char* name) {
    ComPtr<IDispatch> object;
    EXPECT_EQ(server_->GetFlashMod(platform::Variant(name), &object), S_OK);
    ComPtr<DIZEBFlashMod> module;
    // If the server gave no object the result stays null, so callers check it before they use it.
    if (object) object->QueryInterface(IID_PPV_ARGS(&module));
    return module;
  }

  // The server's target interface with the scripted driver over the family's memory: 64 KiB at
  // the RAM base, the flash erased.
  void PrepareTarget() {
    // The target interface is the one the server made in its Init, so Start has to come first.
    // Scripting this very object is what lets the server's jobs reach the simulated memory.
    ComPtr<IZEBKorvan> direct;
    ASSERT_EQ(server_->QueryInterface(IID_PPV_ARGS(&direct)), S_OK);
    ASSERT_EQ(direct->GetTargIntf(&target_), S_OK);
    ComPtr<ITestFamilyScript> holder;
    ASSERT_EQ(target_->QueryInterface(IID_PPV_ARGS(&holder)), S_OK);
    // Belongs to the target object and is not counted, so it is valid only while target_ is held.
    script_ = holder->Script();
    // The family's features reach the generic object at its Init, which the server ran: the
    // monitor extension is switched on directly.
    ComPtr<ITargIntfBase> base;
    ASSERT_EQ(target_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
    ASSERT_EQ(base->SetFeatures(4), S_OK);
    script_->memoryBase = kRam;
    // RAM is filled with 0xEE, so bytes that a test did not write can be told from zeros and from
    // erased flash.
    script_->memory.assign(0x10000, 0xEE);
    // 0x2000 bytes cover FLASH at offset 0 and FLASH2 at offset 0x1000, so the same setup serves
    // tests with one module or two.
    std::fill(script_->memory.begin() + (kFlash - kRam), script_->memory.begin() + (kFlash - kRam) + 0x2000, 0xFF);
    driver_ = std::make_unique<CTestFamilyDriver>(kRam, image_);
    // The address of the transfer buffer is handed over in 16-bit halves, high half first: an
    // address such as 0x20001000 would become 0x2000 and 0x1000.
    driver_->init[1] = static_cast<USHORT>(kTrBuf >> 16);
    driver_->init[2] = static_cast<USHORT>(kTrBuf);
    driver_->flashStart = kFlash;
    driver_->flashSize = 0x2000;
    driver_->init[4] = 0x001F;  // erase, program, verify, and the flash reads directly
    driver_->init[5] = 0x0001;  // the empty test
    // Installed last, after the parameters and the memory are set up.
    driver_->Install(*script_);
    ASSERT_EQ(target_->QueryInterface(IID_PPV_ARGS(&helper_)), S_OK);
  }
  // Connects with reset and halt; the family reports the core halted.
  void ConnectTarget() {
    ComPtr<ITargIntfBase> base;
    ASSERT_EQ(target_->QueryInterface(IID_PPV_ARGS(&base)), S_OK);
    // The options must be in place before Connect, which acts on them.
    ASSERT_EQ(base->AddConnectOptions(0x8), S_OK);
    ComPtr<IZEBTargIntf> targIntf;
    ASSERT_EQ(target_->QueryInterface(IID_PPV_ARGS(&targIntf)), S_OK);
    ULONG state = 0;
    ASSERT_EQ(targIntf->Connect(1, &state), S_OK);
    // Connecting alone does not tell the server. This call reports the state to it, 1 for a halted
    // core, and the modules become active.
    ASSERT_EQ(helper_->NotifyConnected(1), S_OK);
  }
  // Turns a target address into a pointer into the simulated memory. There is no range check: the
  // address must lie within the 64 KiB from kRam, and the pointer lasts until the memory is
  // assigned anew.
  const BYTE* Memory(ULONG address) const { return script_->memory.data() + (address - kRam); }
  std::string ReadAllOf(const std::string& path) const {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Loads bytes into the modules as the debugger's writes into flash do.
  void LoadThroughTheFilter(ULONG address, const std::vector<BYTE>& bytes) {
    ComPtr<IZEBTargIntf> targIntf;
    ASSERT_EQ(target_->QueryInterface(IID_PPV_ARGS(&targIntf)), S_OK);
    // The server sits in the path of these writes: an address inside a flash module ends up in
    // that module's sections and the simulated flash stays as it is.
    ASSERT_EQ(targIntf->WriteBlock(1, address, static_cast<ULONG>(bytes.size()), bytes.data(), nullptr), S_OK);
  }

  TempDir home_, install_;
  HMODULE korvan_ = nullptr;
  std::vector<BYTE> image_;
  std::string cfg_;
  ComPtr<hostfakes::CLogSink> log_;
  ComPtr<DIZEBKorvan> server_;
  ComPtr<IUnknown> target_;
  ComPtr<ITargIntfAsyncHelper> helper_;
  CTestFamilyScript* script_ = nullptr;
  std::unique_ptr<CTestFamilyDriver> driver_;
};

TEST_F(KorvanServerTest, RegistrationWritesTheClassKeysAndEveryClassCanBeCreated) {
  // The lookup is followed link by link: the versioned name leads to the class id, the plain name
  // to the current version, and the class key back to the versioned name.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Korvan.4.5\\CLSID", nullptr), "{FC481F8C-BD04-4C95-8FB5-3AA82DF1BAB2}");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Korvan.4.5", nullptr), "KRV FLASH/OTP Memory Programming Tool");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Korvan\\CurVer", nullptr), "KRV.Korvan.4.5");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, kClassKey, nullptr), "KRV FLASH/OTP Memory Programming Tool");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\ProgID").c_str(), nullptr), "KRV.Korvan.4.5");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\InprocServer32").c_str(), "ThreadingModel"),
            "Both");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (std::string(kClassKey) + "\\TypeLib").c_str(), nullptr),
            "{7B4C8CAF-58EB-4A33-9256-BD52917CB2F7}");
  // The user-interface object's row.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.KorvanUi.4.5\\CLSID", nullptr), "{D1B7B9CB-92CD-4562-958E-A8F3C6A5F501}");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.KorvanUi\\CurVer", nullptr), "KRV.KorvanUi.4.5");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.KorvanUi.4.5", nullptr), "KRV Korvan User Interface");

  // Every class of the table is created, stand-alone and aggregated.
  auto getClassObject =
      reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(GetProcAddress(korvan_, "DllGetClassObject"));
  // The factory is taken from the module's own export, so these checks don't go through the
  // registry keys tested above.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(getClassObject(CLSID_CoKorvan, IID_PPV_ARGS(&factory)), S_OK);
  ComPtr<IZEBKorvan> plain;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&plain)), S_OK);
  // The server's command handler knows command 1; without a host object it is not enabled.
  ComPtr<IOleCommandTarget> commands;
  ASSERT_EQ(plain->QueryInterface(IID_PPV_ARGS(&commands)), S_OK);
  OLECMD command{1, 0};
  EXPECT_EQ(commands->QueryStatus(&CLSID_CoKorvan, 1, &command, nullptr), S_OK);
  // Both bits are masked out and compared together, so the test fails if the command is unknown as
  // well as if it is enabled.
  EXPECT_EQ(command.cmdf & (OLECMDF_SUPPORTED | OLECMDF_ENABLED), OLECMDF_SUPPORTED);
  // A command that no item of the server carries out is an unknown one to its host.
  EXPECT_EQ(commands->Exec(&CLSID_CoKorvan, 1, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  EXPECT_EQ(commands->Exec(&CLSID_CoKorvan, 99, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  // The sink merely serves as an outer object here. COM lets an aggregated object be created for
  // IID_IUnknown alone, hence the separate inner pointer.
  ComPtr<IUnknown> outer = hostfakes::Make<CComponentSink>(), inner;
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  ComPtr<DIZEBKorvan> viaInner;
  EXPECT_EQ(inner->QueryInterface(IID_PPV_ARGS(&viaInner)), S_OK);
  // The interface is released before the inner object. It counts on the outer object, so it would
  // not keep the inner one alive.
  viaInner = nullptr;
  inner = nullptr;

  auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(korvan_, "DllUnregisterServer"));
  ASSERT_EQ(unreg(), S_OK);
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Korvan.4.5\\CLSID", nullptr), "<missing>");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Korvan", nullptr), "<missing>");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, kClassKey, nullptr), "<missing>");
}

TEST_F(KorvanServerTest, InitMakesOneModulePerDeviceTheServerHandles) {
  ASSERT_EQ(Create(), S_OK);
  LONG count = 0;
  // A server that has not been initialised refuses the call and leaves the reason in the thread's
  // error object. GetErrorInfo takes that object away, so it has to be read right after the
  // failing call.
  EXPECT_EQ(server_->GetNumOfFlashMods(&count), E_FAIL);  // not initialised yet
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  Bstr text;
  info->GetDescription(&text);
  EXPECT_EQ(text.Utf8(), "Component was not initialized !");

  // Start creates a second server object that replaces the one used above.
  ASSERT_NO_FATAL_FAILURE(Start());
  // A second Init on a running server changes nothing and says so with S_FALSE. To load another
  // configuration, Cleanup has to come first.
  EXPECT_EQ(Init(cfg_), S_FALSE);
  ASSERT_EQ(server_->GetNumOfFlashMods(&count), S_OK);
  EXPECT_EQ(count, 1);  // HSMFLASH belongs to another core's server, EEP to none
  // The name is matched without regard to case: "flash" finds the module that calls itself FLASH.
  ComPtr<DIZEBFlashMod> module = Module("flash");
  ASSERT_TRUE(module);
  Bstr name;
  EXPECT_EQ(module->get_Name(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "FLASH");
  LONG sectors = 0;
  EXPECT_EQ(module->get_NumOfSectors(&sectors), S_OK);
  EXPECT_EQ(sectors, 4);
  ComPtr<IDispatch> none;
  // With a single module the index 1 is already out of range. A device that the server skipped is
  // no more reachable by name than by number.
  EXPECT_EQ(server_->GetFlashMod(platform::Variant(int32_t{1}), &none), E_INVALIDARG);
  EXPECT_EQ(server_->GetFlashMod(platform::Variant("HSMFLASH"), &none), E_INVALIDARG);
  Bstr description;
  EXPECT_EQ(server_->GetTargetDescription(&description), S_OK);
  EXPECT_EQ(description.Utf8(), "Test board");
  EXPECT_TRUE(Logged("Create FlashMod FLASH object"));
  EXPECT_TRUE(Logged("Use Driver Library " + (install_ / "lib.dat") + ", V2.1"));
  Bstr version;
  EXPECT_EQ(server_->GetVersion(&version), S_OK);
  EXPECT_EQ(version.Utf8(), "KRV FLASH/OTP Memory Programming Tool V1.28.6");
}

TEST_F(KorvanServerTest, InitFailsByItsCause) {
  struct Case {
    const char* name;
    // Kept as a function because it changes files and registry entries that exist only after the
    // case's own SetUp.
    std::function<std::string()> prepare;  // the configuration to init with
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no configuration", [this] { return install_ / "missing.cfg"; },
       "Target configuration file not found\n"},
      {"no target database",
       [this] {
         // Removes the target database from the private registry. The SetUp of the next case
         // registers it again.
         auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(LoadLibrary(KRV_BIN_DIR "/targbase.so"),
                                                                      "DllUnregisterServer"));
         EXPECT_EQ(unreg(), S_OK);
         return cfg_;
       },
       "ZEB target configuration file found but\nZEB Target Info Handler not installed"},
      {"configuration not loadable",
       [this] {
         // The file is well formed, but its controller does not exist in the types storage, so it
         // is found and then can't be loaded.
         return install_.Write("bad.cfg", "[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=NOPE\n\n[NOPE]\nFamily=X\nType=Y\n");
       },
       "Can't load ZEB target configuration file\n"},
      {"no driver library",
       [this] {
         // The ini file names a library that was not written.
         WriteKrvIni(install_ / "nolib.dat");
         return cfg_;
       },
       "Can't open FLASH driver library\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp once and will run TearDown at the end, so this order keeps the
    // pairs balanced. Each case gets a new registry, new files and an empty log, so an error found
    // below belongs to this case.
    ASSERT_NO_FATAL_FAILURE(TearDown());
    ASSERT_NO_FATAL_FAILURE(SetUp());
    const std::string cfg = c.prepare();
    ASSERT_EQ(Create(), S_OK);
    ASSERT_EQ(server_->SetLogSink(static_cast<IZEBLogSink*>(log_.Get()), 10), S_OK);
    EXPECT_EQ(Init(cfg), E_FAIL);
    EXPECT_NE(Errors().find(c.error), std::string::npos) << Errors();
    // Left cleaned up: not initialised, and a second try fails the same way.
    ComPtr<IZEBComponent> component;
    ASSERT_EQ(server_->QueryInterface(IID_PPV_ARGS(&component)), S_OK);
    // The failed Init has to undo what it had built, so that the object answers like one that was
    // never initialised.
    EXPECT_EQ(component->IsInitialized(), S_FALSE);
    LONG count = 0;
    EXPECT_EQ(server_->GetNumOfFlashMods(&count), E_FAIL);
  }
}

TEST_F(KorvanServerTest, ASinkThatCleansUpInTheInitEventFailsInit) {
  ASSERT_EQ(Create(), S_OK);
  ComPtr<CComponentSink> sink = hostfakes::Make<CComponentSink>();
  ComPtr<IZEBComponent> component;
  ASSERT_EQ(server_->QueryInterface(IID_PPV_ARGS(&component)), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(platform::Advise(server_.Get(), static_cast<_IZEBComponentEvents*>(sink.Get()),
                             platform::IidOf<_IZEBComponentEvents>(), &cookie),
            S_OK);
  // The first round shows the normal order of events, with a sink that leaves the server alone.
  ASSERT_EQ(Init(cfg_), S_OK);
  EXPECT_EQ(server_->Cleanup(), S_OK);
  EXPECT_EQ(sink->events, (std::vector<std::string>{"init", "cleanup"}));
  // From here on the sink cleans the server up inside the event. Init has to look at its state
  // again afterwards, or it would report success for an object that is already taken down.
  sink->cleanupOnInit = component.Get();
  EXPECT_EQ(Init(cfg_), E_FAIL);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  Bstr text;
  info->GetDescription(&text);
  EXPECT_EQ(text.Utf8(), "Not ready after 'Init' event !");
  EXPECT_EQ(component->IsInitialized(), S_FALSE);
  // The connection is given up while both objects still exist.
  platform::Unadvise(server_.Get(), platform::IidOf<_IZEBComponentEvents>(), &cookie);
}

TEST_F(KorvanServerTest, ARelativeConfigurationComesFromTheTargetsFolderThenTheCurrentFolder) {
  // Two files of the same name differ only in their description, which later tells which of them
  // was loaded.
  install_.Write("Targets/rel.cfg", Cfg("From Targets"));
  TempDir current;
  current.Write("rel.cfg", Cfg("From the current folder"));
  char before[4096];
  // The working directory belongs to the whole process, so it is remembered here and set back at
  // the end for the tests that follow.
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(current.Path().c_str()), 0);
  Bstr description;
  ASSERT_EQ(Create(), S_OK);
  EXPECT_EQ(Init("rel.cfg"), S_OK);
  EXPECT_EQ(server_->GetTargetDescription(&description), S_OK);
  EXPECT_EQ(description.Utf8(), "From Targets");
  // Needed before the next Init, which would otherwise answer S_FALSE and keep the first
  // configuration.
  EXPECT_EQ(server_->Cleanup(), S_OK);
  // With the first candidate gone the same relative name must now be found in the current folder.
  std::remove((install_ / "Targets/rel.cfg").c_str());
  EXPECT_EQ(Init("rel.cfg"), S_OK);
  EXPECT_EQ(server_->GetTargetDescription(&description), S_OK);
  EXPECT_EQ(description.Utf8(), "From the current folder");
  ASSERT_EQ(chdir(before), 0);
}

TEST_F(KorvanServerTest, TheIniFilesDriverLibraryComesBeforeTheInstallationFolders) {
  // A second library lies in the installation folder under the name that is looked for there.
  // Version 9.9 against 2.1 shows in the log which one was taken.
  WriteLibrary(install_ / "FlashDrv_KRV.dat", "9.9");
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(Logged("Use Driver Library " + (install_ / "lib.dat") + ", V2.1"));
  EXPECT_EQ(server_->Cleanup(), S_OK);
  // Without the DrvLib entry the library in the installation folder gets its turn.
  WriteKrvIni("");
  ASSERT_EQ(server_->SetLogSink(static_cast<IZEBLogSink*>(log_.Get()), 100), S_OK);
  EXPECT_EQ(Init(cfg_), S_OK);
  EXPECT_TRUE(Logged("Use Driver Library " + (install_ / "FlashDrv_KRV.dat") + ", V9.9"));
}

TEST_F(KorvanServerTest, ModulesFollowTheTargetAndAModuleJobProgramsThroughTheDriver) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EventLog events;
  ComPtr<IDispatch> sink = events.Sink();
  DWORD cookie = 0;
  ASSERT_EQ(platform::Advise(server_.Get(), sink.Get(), DIID__DZEBKorvanEvents, &cookie), S_OK);
  ComPtr<DIZEBFlashMod> module = Module("FLASH");
  ASSERT_TRUE(module);
  LONG ready = 1;
  // No target is connected yet, so the module exists but can't work.
  EXPECT_EQ(module->get_IsReady(&ready), S_FALSE);
  ASSERT_NO_FATAL_FAILURE(PrepareTarget());
  ASSERT_NO_FATAL_FAILURE(ConnectTarget());
  EXPECT_EQ(module->get_IsReady(&ready), S_OK) << Errors();
  // Event 1 tells the host that the target was attached, and the module is ready from then on.
  EXPECT_NE(std::find(events.lines.begin(), events.lines.end(), "1:"), events.lines.end());

  // The debugger's writes into the flash are loaded into the module, not written.
  std::vector<BYTE> data(0x200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 13 + 2);
  ComPtr<IZEBTargIntf> targIntf;
  ASSERT_EQ(target_->QueryInterface(IID_PPV_ARGS(&targIntf)), S_OK);
  // The block covers offsets 0x100 to 0x2FF of the flash and so lies within the first 0x400-byte
  // sector. This is why one section and the text for sector 0 are expected below.
  ASSERT_EQ(targIntf->WriteBlock(1, kFlash + 0x100, static_cast<ULONG>(data.size()), data.data(), nullptr), S_OK);
  // Still erased: the write went into the module's list and not into the flash.
  EXPECT_EQ(*Memory(kFlash + 0x100), 0xFF);
  LONG sections = 0;
  EXPECT_EQ(module->get_NumOfSections(&sections), S_OK);
  EXPECT_EQ(sections, 1);

  // Without sinks of its own the module's texts reach the server's events 3 and 6.
  events.lines.clear();
  EXPECT_EQ(module->ProgramSections(), S_OK) << Errors();
  // The programming itself goes through the scripted driver, so finding the data in the simulated
  // flash proves the whole way from the module to the driver.
  EXPECT_EQ(std::vector<BYTE>(Memory(kFlash + 0x100), Memory(kFlash + 0x300)), data);
  EXPECT_NE(std::find(events.lines.begin(), events.lines.end(), "3: Erase Sector 0"), events.lines.end());
  EXPECT_TRUE(std::any_of(events.lines.begin(), events.lines.end(), [](const std::string& l) { return l.rfind("6: ", 0) == 0; }));
  LONG differences = 1;
  EXPECT_EQ(module->VerifySections(Bstr("").Get(), &differences), S_OK) << Errors();
  EXPECT_EQ(differences, 0);

  // The release event deactivates the module.
  events.lines.clear();
  ASSERT_EQ(helper_->NotifyDisconnected(), S_OK);
  EXPECT_EQ(module->get_IsReady(&ready), S_FALSE);
  // Exactly one event: the release is announced once and no other event comes with it.
  EXPECT_EQ(events.lines, (std::vector<std::string>{"2:"}));
  // The loaded section does not help here; without a target the job is refused with an error, not
  // skipped.
  EXPECT_EQ(module->ProgramSections(), E_FAIL);
  EXPECT_NE(Errors().find("Not ready for command"), std::string::npos);
  platform::Unadvise(server_.Get(), DIID__DZEBKorvanEvents, &cookie);
}

// The server object of the test's own build, for the events no public operation of this build
// fires yet (progress and the module name of the whole-target jobs).
TEST_F(KorvanServerTest, EveryEventReachesTheNextSinkWhenOneFails) {
  // Built directly from the class, since the Fire methods are not part of an interface. No Init is
  // needed to fire events.
  ComPtr<CoKorvan> local;
  ASSERT_EQ(platform::CreateInstance(&local), S_OK);
  EventLog failing, other;
  failing.answer = E_FAIL;
  DWORD first = 0, second = 0;
  ComPtr<IDispatch> failingSink = failing.Sink(), otherSink = other.Sink();
  // The failing sink is connected first, so a loop that stopped at the first error would leave the
  // second log empty.
  ASSERT_EQ(platform::Advise(static_cast<IZEBKorvan*>(local.Get()), failingSink.Get(), DIID__DZEBKorvanEvents, &first), S_OK);
  ASSERT_EQ(platform::Advise(static_cast<IZEBKorvan*>(local.Get()), otherSink.Get(), DIID__DZEBKorvanEvents, &second), S_OK);
  // The failure of one sink comes back as the result, but it must not keep the event from the next
  // one.
  EXPECT_EQ(local->FireTargetAttached(), E_FAIL);
  local->FireTargetReleased();
  local->FireActionText("Erase Chip");
  local->FireProgress(42);
  local->FireFlashModName("On-chip flash");
  local->FireInfoText("1 sectors erased");
  const std::vector<std::string> expected = {"1:", "2:", "3: Erase Chip", "4: 42", "5: On-chip flash", "6: 1 sectors erased"};
  EXPECT_EQ(failing.lines, expected);
  EXPECT_EQ(other.lines, expected);
  EXPECT_EQ(platform::Unadvise(static_cast<IZEBKorvan*>(local.Get()), DIID__DZEBKorvanEvents, &first), S_OK);
  // The connection has been removed, so a second attempt with what is left in the cookie finds
  // nothing.
  DWORD gone = first;
  EXPECT_EQ(platform::Unadvise(static_cast<IZEBKorvan*>(local.Get()), DIID__DZEBKorvanEvents, &gone),
            CONNECT_E_NOCONNECTION);
  platform::Unadvise(static_cast<IZEBKorvan*>(local.Get()), DIID__DZEBKorvanEvents, &second);
}

TEST_F(KorvanServerTest, SetLogFileWritesTheServersLines) {
  ASSERT_EQ(Create(), S_OK);
  // Level 0 turns logging off, so the name is not looked at. With a level above 0 the same empty
  // name is refused.
  EXPECT_EQ(server_->SetLogFile(Bstr("").Get(), 0), S_OK);  // off, whatever the name
  EXPECT_EQ(server_->SetLogFile(Bstr("").Get(), 100), E_INVALIDARG);
  const std::string path = install_ / "korvan.log";
  ASSERT_EQ(server_->SetLogFile(Bstr(path).Get(), 100), S_OK);
  ASSERT_EQ(Init(cfg_), S_OK);
  // Logging is switched off before the file is read, so the server no longer writes to it.
  ASSERT_EQ(server_->SetLogFile(Bstr("").Get(), 0), S_OK);
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("Init(), Version 1.28.6"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Create FlashMod FLASH object"), std::string::npos) << text.str();
}

TEST_F(KorvanServerTest, ConnectTargetChecksTheConnectionTheTargetStateAndTheModules) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(PrepareTarget());
  LONG flag = 1;
  // Makes the scripted target refuse to connect. flag starts at 1 to show that the failing call
  // clears it.
  script_->connectDefault = E_FAIL;
  EXPECT_EQ(server_->ConnectTarget(&flag), E_FAIL);
  EXPECT_EQ(flag, 0);
  EXPECT_NE(Errors().find("Can't connect to Target"), std::string::npos) << Errors();
  script_->connectDefault = S_OK;

  // Connected with the core halted: no second connect, the modules are ready.
  ASSERT_EQ(helper_->NotifyConnected(1), S_OK);
  // Remembers the number of connects, to prove that ConnectTarget uses the existing connection and
  // does not open another.
  const int connects = script_->connects;
  EXPECT_EQ(server_->ConnectTarget(&flag), S_OK) << Errors();
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(script_->connects, connects);
  LONG connected = 0;
  // With 0 the question is just whether there is a connection; with 1 the core must also be in a
  // state that allows flash work. The running core below answers the two differently.
  EXPECT_EQ(server_->IsTargetConnected(0, &connected), S_OK);
  EXPECT_EQ(server_->IsTargetConnected(1, &connected), S_OK);
  EXPECT_EQ(connected, 1);

  // Running: connected, but not ready for flash work.
  ASSERT_EQ(helper_->NotifyConnected(2), S_OK);
  EXPECT_EQ(server_->IsTargetConnected(0, &connected), S_OK);
  EXPECT_EQ(server_->IsTargetConnected(1, &connected), S_FALSE);
  EXPECT_EQ(connected, 0);
  // A connection is not enough: with the core running, the call fails and clears the flag although
  // the target is there.
  EXPECT_EQ(server_->ConnectTarget(&flag), E_FAIL);
  EXPECT_EQ(flag, 0);
  EXPECT_NE(Errors().find("Target not ready"), std::string::npos) << Errors();

  ASSERT_EQ(server_->DisconnectTarget(), S_OK);
  EXPECT_EQ(server_->IsTargetConnected(0, &connected), S_FALSE);
}

TEST_F(KorvanServerTest, AModuleThatDoesNotBecomeReadySitsThisRunOutWithoutChangingTheConfiguration) {
  // Replaces the library before Start reads it. The library itself is valid, so Init succeeds and
  // the lack of a driver shows only when the module should become ready.
  WriteLibrary(install_ / "lib.dat", "2.1", "OTHER");  // no driver for the device
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(PrepareTarget());
  const std::string before = ReadAllOf(cfg_);
  ASSERT_EQ(helper_->NotifyConnected(1), S_OK);
  LONG flag = 1;
  // S_FALSE and not an error: the connection was made, but the module did not become ready.
  EXPECT_EQ(server_->ConnectTarget(&flag), S_FALSE);
  EXPECT_EQ(flag, 0);
  EXPECT_TRUE(std::any_of(log_->lines.begin(), log_->lines.end(), [](const hostfakes::CLogSink::Line& l) {
    return l.kind == 0 && l.source == "FLASH" && l.text == "Not ready for command";
  })) << Errors();
  LONG enabled = 1;
  // The module has been disabled for this run. A new run starts again from what the configuration
  // says.
  EXPECT_EQ(Module("FLASH")->get_Enabled(&enabled), S_FALSE);
  // The whole-target job fails instead of skipping the module silently.
  EXPECT_EQ(server_->ProgramSections(), E_FAIL);
  ComPtr<IPersistZebStorage> persist;
  ASSERT_EQ(server_->QueryInterface(IID_PPV_ARGS(&persist)), S_OK);
  EXPECT_EQ(server_->Cleanup(), S_OK);
  // The file is compared after Cleanup, so a change written while the server shuts down would be
  // caught as well.
  EXPECT_EQ(ReadAllOf(cfg_), before);
}

TEST_F(KorvanServerTest, WriteMemAndReadMemTakeTheirVariantShapes) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(PrepareTarget());
  ASSERT_EQ(helper_->NotifyConnected(1), S_OK);
  const ULONG at = kRam + 0x800;
  // Size 0 means that the variant's own type decides: a 32-bit value writes four bytes, lowest
  // first. The fifth byte still has the 0xEE fill, so no more than four were written.
  EXPECT_EQ(server_->WriteMem(at, platform::Variant(uint32_t{0x11223344}), 0), S_OK) << Errors();
  EXPECT_EQ(std::vector<BYTE>(Memory(at), Memory(at + 5)), (std::vector<BYTE>{0x44, 0x33, 0x22, 0x11, 0xEE}));
  // An explicit size of 2 cuts the 32-bit value to its low half. The 0x22 behind it is left over
  // from the write before.
  EXPECT_EQ(server_->WriteMem(at, platform::Variant(int32_t{0x5566}), 2), S_OK);
  EXPECT_EQ(std::vector<BYTE>(Memory(at), Memory(at + 3)), (std::vector<BYTE>{0x66, 0x55, 0x22}));
  // Three bytes is not a valid element size, and text can't be written as a number. Neither call
  // touches the memory, as the later checks show.
  EXPECT_EQ(server_->WriteMem(at, platform::Variant(int32_t{1}), 3), E_INVALIDARG);
  EXPECT_EQ(server_->WriteMem(at, platform::Variant("text"), 0), E_INVALIDARG);
  // An array of bytes, and an array of variants taken at the element size.
  platform::Variant bytes;
  bytes.vt = VT_ARRAY | VT_UI1;
  bytes.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
  BYTE* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(bytes.parray, reinterpret_cast<void**>(&data)), S_OK);
  data[0] = 1, data[1] = 2, data[2] = 3;
  // The lock taken by SafeArrayAccessData is given back before the array is passed on.
  SafeArrayUnaccessData(bytes.parray);
  EXPECT_EQ(server_->WriteMem(at, bytes, 0), S_OK);
  // Three elements write three bytes; the 0x11 behind them dates from the first write.
  EXPECT_EQ(std::vector<BYTE>(Memory(at), Memory(at + 4)), (std::vector<BYTE>{1, 2, 3, 0x11}));
  platform::Variant words;
  words.vt = VT_ARRAY | VT_VARIANT;
  words.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  VARIANT* elements = nullptr;
  ASSERT_EQ(SafeArrayAccessData(words.parray, reinterpret_cast<void**>(&elements)), S_OK);
  // Detach moves the value into the element, so the array owns it and the temporary leaves nothing
  // to free.
  platform::Variant(int32_t{0x0A0B}).Detach(&elements[0]);
  platform::Variant("not a number").Detach(&elements[1]);  // skipped
  SafeArrayUnaccessData(words.parray);
  EXPECT_EQ(server_->WriteMem(at, words, 2), S_OK);
  // The number is written as two bytes. The text element writes nothing, so the third byte is
  // still the 3 of the byte array.
  EXPECT_EQ(std::vector<BYTE>(Memory(at), Memory(at + 3)), (std::vector<BYTE>{0x0B, 0x0A, 3}));

  // Reading: an empty variant gets one byte, an array is filled completely.
  platform::Variant value;
  EXPECT_EQ(server_->ReadMem(at, &value, 0), S_OK);
  EXPECT_EQ(value.vt, VT_I1);
  // VT_I1 is a signed char, so the cast keeps values from 0x80 up from comparing as negative
  // numbers.
  EXPECT_EQ(static_cast<BYTE>(value.cVal), 0x0B);
  EXPECT_EQ(server_->ReadMem(at, &value, 3), E_INVALIDARG);
  EXPECT_EQ(server_->ReadMem(at, &value, -1), E_INVALIDARG);
  platform::Variant halves;
  halves.vt = VT_ARRAY | VT_I2;
  halves.parray = SafeArrayCreateVector(VT_I2, 0, 2);
  // The element type and count of the array set what is read: two 16-bit values, so four bytes.
  // Memory holds 0B 0A 03 11, which gives 0x0A0B and 0x1103.
  EXPECT_EQ(server_->ReadMem(at, &halves, 0), S_OK);
  SHORT* read = nullptr;
  ASSERT_EQ(SafeArrayAccessData(halves.parray, reinterpret_cast<void**>(&read)), S_OK);
  EXPECT_EQ(static_cast<USHORT>(read[0]), 0x0A0B);
  EXPECT_EQ(static_cast<USHORT>(read[1]), 0x1103);
  SafeArrayUnaccessData(halves.parray);
}

TEST_F(KorvanServerTest, WholeTargetJobsWorkOnEveryModuleInTurn) {
  // Adds FLASH2 to the types. This has to come before Start, which makes one module per device.
  WriteTypes({}, true);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(PrepareTarget());
  ASSERT_EQ(helper_->NotifyConnected(1), S_OK);
  LONG flag = 0;
  ASSERT_EQ(server_->ConnectTarget(&flag), S_OK) << Errors();
  std::vector<BYTE> a(0x100, 0x5A), b(0x80, 0xC3);
  // One block goes into each module: 0x10 lies in FLASH, and 0x1010 lies 0x10 into FLASH2, which
  // begins at 0x1000. The fill values differ, so a mix-up of the modules would be seen.
  ASSERT_NO_FATAL_FAILURE(LoadThroughTheFilter(kFlash + 0x10, a));
  ASSERT_NO_FATAL_FAILURE(LoadThroughTheFilter(kFlash + 0x1010, b));
  EventLog events;
  ComPtr<IDispatch> sink = events.Sink();
  DWORD cookie = 0;
  ASSERT_EQ(platform::Advise(server_.Get(), sink.Get(), DIID__DZEBKorvanEvents, &cookie), S_OK);

  EXPECT_EQ(server_->ProgramSections(), S_OK) << Errors();
  EXPECT_EQ(std::vector<BYTE>(Memory(kFlash + 0x10), Memory(kFlash + 0x110)), a);
  EXPECT_EQ(std::vector<BYTE>(Memory(kFlash + 0x1010), Memory(kFlash + 0x1090)), b);
  // Each module is announced, then its steps and progress follow.
  std::vector<std::string> kinds;
  // Folds repeated events of the same id into one entry. The first character is enough because the
  // ids here have a single digit.
  for (const std::string& line : events.lines)
    if (kinds.empty() || kinds.back() != line.substr(0, 1)) kinds.push_back(line.substr(0, 1));
  // The module is announced by its description and before anything else, so a host can label the
  // steps that follow.
  EXPECT_EQ(events.lines.front(), "5: On-chip flash");
  EXPECT_NE(std::find(events.lines.begin(), events.lines.end(), "5: Second flash"), events.lines.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "3"), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "4"), kinds.end());

  LONG differences = -1;
  EXPECT_EQ(server_->VerifySections(Bstr("").Get(), &differences), S_OK) << Errors();
  EXPECT_EQ(differences, 0);
  // The target checksum chains B on A.
  LONG whole = 0, first = 0, second = 0;
  // The whole-target result must equal the checksum of FLASH2 started with that of FLASH. This
  // holds only if the modules are taken in order and each result is passed on to the next.
  EXPECT_EQ(server_->CalcSectionsCheckSum(1, 0, &whole), S_OK) << Errors();
  EXPECT_EQ(Module("FLASH")->CalcSectionsCheckSum(1, 0, &first), S_OK);
  EXPECT_EQ(Module("FLASH2")->CalcSectionsCheckSum(1, first, &second), S_OK);
  EXPECT_EQ(whole, second);
  LONG host = 0;
  // The first argument decides who calculates: 1 the target, 0 the host from the loaded sections.
  // Both must agree, since the flash has just been programmed from those sections.
  EXPECT_EQ(server_->CalcSectionsCheckSum(0, 0, &host), S_OK);
  EXPECT_EQ(host, whole);

  // A failing first module stops the job before the second.
  script_->memory[kFlash + 0x10 - kRam] = 0x00;  // the first module's data now differ
  // Replaces one entry of the driver's command table with one that just sets an error status, so
  // each programming call from here on is refused.
  driver_->table[0x0003] = [](CTestFamilyDriver::Block& block) { block[7] = 0x8011; };  // programming refused
  events.lines.clear();
  EXPECT_EQ(server_->ProgramSections(), E_FAIL);
  // The log was cleared before the job, so this search sees the failed run alone: the second
  // module was not even announced.
  EXPECT_EQ(std::find(events.lines.begin(), events.lines.end(), "5: Second flash"), events.lines.end());
  platform::Unadvise(server_.Get(), DIID__DZEBKorvanEvents, &cookie);
}

// A controller without a memory device for this server: no modules, and the whole-target jobs
// have nothing to do.
TEST_F(KorvanServerTest, WithoutFlashModulesTheWholeTargetJobsDoNothingAndSucceed) {
  // With another handler the FLASH device belongs to somebody else, which leaves no device for
  // this server.
  WriteTypes({}, false, "Other");
  ASSERT_NO_FATAL_FAILURE(Start());
  LONG count = -1;
  EXPECT_EQ(server_->GetNumOfFlashMods(&count), S_OK);
  EXPECT_EQ(count, 0);
  // No target was prepared or connected. With no module to work on, the jobs succeed without
  // needing one.
  EXPECT_EQ(server_->EraseChip(), S_OK) << Errors();
  EXPECT_EQ(server_->ProgramSections(), S_OK) << Errors();
  LONG differences = -1, checksum = -1;
  // The outputs start at -1, so the zeros below prove that they are set even when there is nothing
  // to do.
  EXPECT_EQ(server_->VerifySections(Bstr("").Get(), &differences), S_OK);
  EXPECT_EQ(differences, 0);
  EXPECT_EQ(server_->CalcSectionsCheckSum(1, 0, &checksum), S_OK);
  // With nothing to add, the start value of 0 comes back as the checksum.
  EXPECT_EQ(checksum, 0);
}

// Declared here because the next test uses it ahead of its definition.
std::string WriteHex(const std::string& path, ULONG address, const std::vector<BYTE>& bytes);

TEST_F(KorvanServerTest, EmbeddedTheHostsCoreDatabaseAndPatternEventsServeTheServer) {
  // The host's target interface (the one a stand-alone server made) and its target database.
  ASSERT_NO_FATAL_FAILURE(Start());
  // The fixture's server plays the part of the host's target interface; the server under test is a
  // second object created further down.
  ComPtr<IZEBKorvan> standAlone;
  ASSERT_EQ(server_->QueryInterface(IID_PPV_ARGS(&standAlone)), S_OK);
  ComPtr<CHostDebugServer> host = hostfakes::Make<CHostDebugServer>();
  host->core = hostfakes::Make<CHostCore>();
  host->frame = hostfakes::Make<CHostFrame>();
  ASSERT_EQ(standAlone->GetTargIntf(&host->core->targIntf), S_OK);
  // The host has a target database of its own, loaded from the same configuration. It is declared
  // after the host and is cleaned up explicitly at the end of the test.
  CZEBTargbaseWrapper database;
  database.Create(0);
  ASSERT_TRUE(database.Init(nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(database.LoadInfoFile(cfg_), 1);
  ComPtr<IZEBMcuInfo> mcu;
  ASSERT_EQ(database.GetMcuInfo(0, &mcu), 1);
  // Fills in the part of the host core that answers for the database. The embedded server gets
  // from there to the controller and on to the database.
  ASSERT_EQ(mcu->GetCoreInfo(0, &host->core->description), S_OK);

  ComPtr<IZEBKorvan> embedded;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Korvan.4.5", &embedded), S_OK);
  ASSERT_EQ(embedded->SetLogLevel(100, static_cast<IZEBLogSink*>(log_.Get())), S_OK);
  // Passing a debug server is what makes the server run embedded. The two empty variants take the
  // place of a configuration, which here comes from the host.
  ASSERT_EQ(embedded->Init(platform::Variant(), platform::Variant(), static_cast<IZEBDebugServer*>(host.Get())), S_OK)
      << Errors();
  ComPtr<DIZEBKorvan> automation;
  ASSERT_EQ(embedded->QueryInterface(IID_PPV_ARGS(&automation)), S_OK);
  // The database is the host's, reached through the core's controller.
  Bstr description;
  EXPECT_EQ(automation->GetTargetDescription(&description), S_OK);
  EXPECT_EQ(description.Utf8(), "Test board");
  // Reconfiguring from outside is refused before anything else is looked at.
  for (BSTR path : {Bstr(cfg_).Get(), static_cast<BSTR>(nullptr)}) {
    EXPECT_EQ(automation->Init(path), E_FAIL);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    Bstr text;
    info->GetDescription(&text);
    EXPECT_EQ(text.Utf8(), "Can't do that while running inside ZEBDesktop !");
  }
  // The end of a host's pattern offers programming once program data are loaded.
  EXPECT_EQ(host->EndPattern(), 1u);
  // The event did reach the server, as the count of 1 shows, but with no program data loaded it
  // sends the host no command.
  EXPECT_TRUE(host->frame->commands.empty());
  std::vector<BYTE> bytes(0x20, 0x5A);
  const std::string hex = WriteHex(install_ / "image.hex", kFlash + 0x10, bytes);
  // The 1 loads the file into the modules at once, so there are data to program when the next
  // pattern ends.
  ASSERT_EQ(automation->OpenFile(Bstr(hex).Get(), 1, platform::Variant()), S_OK) << Errors();
  EXPECT_EQ(host->EndPattern(), 1u);
  EXPECT_EQ(host->frame->commands, std::vector<DWORD>{1});  // the programming dialog
  ASSERT_EQ(embedded->Cleanup(), S_OK);
  // Cleanup must disconnect from the host's events. A sink left behind would be called on a server
  // that is already taken down.
  EXPECT_EQ(host->EndPattern(), 0u);
  database.Cleanup();
}

TEST_F(KorvanServerTest, CancelFromAnotherThreadEndsTheRunningJob) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(PrepareTarget());
  ASSERT_EQ(helper_->NotifyConnected(1), S_OK);
  ASSERT_NO_FATAL_FAILURE(LoadThroughTheFilter(kFlash + 0x10, std::vector<BYTE>(0x40, 0x12)));
  // Counted up on the job's thread and read on this one, hence atomic.
  std::atomic<int> starts{0};
  // Entry 2 of the command table is the erase. With polls at -1 the driver stays busy, so the job
  // can end only through the cancel. The handler refers to locals of this test, and the job is
  // joined before they go.
  driver_->table[2] = [&](CTestFamilyDriver::Block&) {  // the erase never answers
    driver_->polls = -1;
    ++starts;
  };
  // Written by the job's thread and read after join, so it needs no lock. The start value is none
  // that the test accepts.
  HRESULT result = E_UNEXPECTED;
  std::thread job([&] { result = server_->ProgramSections(); });
  // The wait makes sure that the cancel meets a job that is really running. The limit of 20
  // seconds turns an erase that is not reached into a failed check instead of an endless wait
  // here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (starts == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // EXPECT and not ASSERT: leaving the test here with the thread not joined would end the whole
  // program.
  EXPECT_GT(starts.load(), 0);
  EXPECT_EQ(server_->Cancel(), S_OK);
  job.join();
  // A cancelled job answers S_FALSE, which sets it apart from one that failed.
  EXPECT_EQ(result, S_FALSE) << Errors();
}

TEST_F(KorvanServerTest, OptionsByNameAndTheTargetInterfacesParameters) {
  ASSERT_EQ(Create(), S_OK);
  platform::Variant value;
  // This option can be read and set without Init, and its name is matched without regard to case.
  // AllowOverwrite below shows that other options need an initialised server.
  EXPECT_EQ(server_->GetConfigParam(Bstr("scriptisrunning").Get(), &value), S_OK);  // before Init
  EXPECT_EQ(value.vt, VT_BOOL);
  EXPECT_EQ(server_->PutConfigParam(Bstr("ScriptIsRunning").Get(), platform::Variant(int16_t{-1})), S_OK);
  EXPECT_EQ(server_->GetConfigParam(Bstr("SCRIPTISRUNNING").Get(), &value), S_OK);
  EXPECT_EQ(value.boolVal, VARIANT_TRUE);
  EXPECT_EQ(server_->GetConfigParam(Bstr("AllowOverwrite").Get(), &value), E_FAIL);  // not initialised
  ASSERT_EQ(server_->SetLogSink(static_cast<IZEBLogSink*>(log_.Get()), 10), S_OK);
  ASSERT_EQ(Init(cfg_), S_OK);
  // A number is accepted for a switch but stored as a boolean: the 1 reads back as VARIANT_TRUE,
  // which is -1.
  EXPECT_EQ(server_->PutConfigParam(Bstr("allowoverwrite").Get(), platform::Variant(int32_t{1})), S_OK);
  EXPECT_EQ(server_->GetConfigParam(Bstr("AllowOverwrite").Get(), &value), S_OK);
  EXPECT_EQ(value.vt, VT_BOOL);
  EXPECT_EQ(value.boolVal, VARIANT_TRUE);
  // Text is refused, not taken as true or false. The option is TRUE at this point, so the next
  // change to FALSE is a real one.
  EXPECT_EQ(server_->PutConfigParam(Bstr("AllowOverwrite").Get(), platform::Variant("yes")), E_INVALIDARG);
  EXPECT_EQ(server_->PutConfigParam(Bstr("AllowOverwrite").Get(), platform::Variant(false)), S_OK);
  EXPECT_EQ(server_->GetConfigParam(Bstr("AllowOverwrite").Get(), &value), S_OK);
  EXPECT_EQ(value.boolVal, VARIANT_FALSE);
  EXPECT_EQ(server_->GetConfigParam(Bstr("NoSuchParameter").Get(), &value), E_FAIL);
  EXPECT_NE(Errors().find("Unknown configuration parameter 'NoSuchParameter'"), std::string::npos) << Errors();
  LONG mode = 7;
  // Mode 2 is out of range, while 1 is accepted. mode starts at 7 to show that the getter fills it
  // in.
  EXPECT_EQ(server_->PutChecksumMode(2), E_INVALIDARG);
  EXPECT_EQ(server_->PutChecksumMode(1), S_OK);
  EXPECT_EQ(server_->GetChecksumMode(&mode), S_OK);
  EXPECT_EQ(mode, 1);
}

// ---------------------------------------------------------------- program files

// Writes an Intel hex file of the bytes at address.
std::string WriteHex(const std::string& path, ULONG address, const std::vector<BYTE>& bytes) {
  // The bytes become one section that the framework's own writer saves. The path is returned so
  // that a call can stand where the file name is needed.
  SectionList::CSectionList list;
  EXPECT_EQ(list.AddSection(address, static_cast<ULONG>(bytes.size()), bytes.data(), SectionList::ADD_JOIN),
            SectionList::ERR_NONE);
  SectionList::CIntelHexWriter writer;
  EXPECT_EQ(writer.WriteFile(list, path.c_str()), SectionList::ERR_NONE);
  return path;
}

TEST_F(KorvanServerTest, ProgramFileReachesTheModulesAndItsSectionObjects) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::vector<BYTE> bytes(0x30);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i + 1);
  const std::string hex = WriteHex(install_ / "image.hex", kFlash + 0x10, bytes);
  // With 1 the sections go into the modules as part of opening, so the module has its section
  // without a further call.
  ASSERT_EQ(server_->OpenFile(Bstr(hex).Get(), 1, platform::Variant()), S_OK) << Errors();
  LONG count = 0;
  EXPECT_EQ(Module("FLASH")->get_NumOfSections(&count), S_OK);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(server_->GetNumOfFileSections(&count), S_OK);
  EXPECT_EQ(count, 1);

  // The section object loads the file's data on demand; its checksum follows the mode.
  ComPtr<IDispatch> object;
  ASSERT_EQ(server_->GetFileSection(0, &object), S_OK);
  EXPECT_EQ(server_->GetFileSection(1, &object), E_INVALIDARG);
  // Fetched again, because the refused call above was given the same output pointer.
  ASSERT_EQ(server_->GetFileSection(0, &object), S_OK);
  ComPtr<IZEBKorvanSection> section;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&section)), S_OK);
  BYTE* data = nullptr;
  // Opening did not have to keep the bytes for this: the section object asks the server, which
  // loads them from the file. The pointer leads to the section's own buffer, so the bytes are
  // copied for the comparison and nothing is freed.
  ASSERT_EQ(section->SectionData(&data), S_OK);
  EXPECT_EQ(std::vector<BYTE>(data, data + bytes.size()), bytes);
  ASSERT_EQ(server_->PutChecksumMode(1), S_OK);
  ComPtr<DIZEBKorvanSection> view;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&view)), S_OK);
  LONG sum = 0;
  EXPECT_EQ(view->SectionCRC(0, &sum), S_OK);
  // Mode 1 is the plain byte sum. The bytes count from 1 to 0x30, so the sum is 48 * 49 / 2 =
  // 1176.
  EXPECT_EQ(sum, 0x30 * 0x31 / 2);

  // Data outside every module: the modules take what is theirs and the answer says the rest
  // was not taken. The section object of a section that is gone answers E_FAIL.
  const std::string outside = WriteHex(install_ / "outside.hex", 0x30000000, bytes);
  // With 0 the file is opened but not passed to the modules, so that AddFileSections can be tested
  // by itself. The open also replaces the section list.
  ASSERT_EQ(server_->OpenFile(Bstr(outside).Get(), 0, platform::Variant()), S_OK);
  VARIANT_BOOL added = VARIANT_TRUE;
  EXPECT_EQ(server_->AddFileSections(0, &added), S_FALSE);
  EXPECT_EQ(added, VARIANT_FALSE);
  // view stands for the section at kFlash + 0x10, and the list now holds one at 0x30000000
  // instead.
  EXPECT_EQ(view->SectionCRC(0, &sum), E_FAIL);
  EXPECT_EQ(server_->OpenFile(Bstr("").Get(), 0, platform::Variant()), E_INVALIDARG);
}

TEST_F(KorvanServerTest, BinaryImagesAndSectionsAlongTheSectors) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string bin = install_ / "image.bin";
  // 0x500 bytes from offset 0x400 end at 0x8FF, well inside the module's 0x1000 bytes. The
  // temporary stream closes the file at the end of the statement.
  std::ofstream(bin, std::ios::binary) << std::string(0x500, '\x5A');
  VARIANT_BOOL done = VARIANT_FALSE;
  ASSERT_EQ(server_->LoadBinaryFile(Bstr(bin).Get(), platform::Variant(static_cast<int32_t>(kFlash + 0x400)),
                                    VARIANT_FALSE, &done), S_OK) << Errors();
  EXPECT_EQ(done, VARIANT_TRUE);
  // The same file at an address that no module covers: the call itself works, but S_FALSE and the
  // cleared flag say that nothing was taken.
  EXPECT_EQ(server_->LoadBinaryFile(Bstr(bin).Get(), platform::Variant(static_cast<int32_t>(0x30000000)), VARIANT_FALSE,
                                    &done), S_FALSE);
  EXPECT_EQ(done, VARIANT_FALSE);

  // From inside the first sector over the next one: one joined section of the size asked.
  ASSERT_EQ(server_->AddSectorSections(platform::Variant(static_cast<int32_t>(kFlash + 0x100)),
                                       platform::Variant(int32_t{0x800}), VARIANT_FALSE, &done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  LONG count = 0;
  ASSERT_EQ(server_->GetNumOfFileSections(&count), S_OK);
  // Offsets 0x100 to 0x8FF touch three sectors and give pieces of 0x300, 0x400 and 0x100 bytes.
  // Together they are the 0x800 asked for, and they must end up joined as one section.
  ASSERT_EQ(count, 1);
  ComPtr<IDispatch> object;
  ASSERT_EQ(server_->GetFileSection(0, &object), S_OK);
  ComPtr<DIZEBKorvanSection> view;
  ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(&view)), S_OK);
  LONG value = 0;
  view->get_SectionStart(&value);
  EXPECT_EQ(static_cast<ULONG>(value), kFlash + 0x100);
  view->get_SectionSize(&value);
  EXPECT_EQ(value, 0x800);
  // Past the module's last sector: nothing is left behind.
  EXPECT_EQ(server_->AddSectorSections(platform::Variant(static_cast<int32_t>(kFlash + 0xC00)),
                                       platform::Variant(int32_t{0x800}), VARIANT_FALSE, &done), S_FALSE);
  ASSERT_EQ(server_->GetNumOfFileSections(&count), S_OK);
  // 0xC00 + 0x800 = 0x1400 goes past the module's end at 0x1000. The part that would fit is not
  // kept, and the section made before is gone as well.
  EXPECT_EQ(count, 0);
}

TEST_F(KorvanServerTest, FileSectionsReadFromTheTargetAndSaved) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ComPtr<IDispatch> none;
  // No file is opened: the section is made by address and size alone and has no bytes until the
  // target is read.
  ASSERT_EQ(server_->AddFileSection(platform::Variant(static_cast<int32_t>(kFlash)), platform::Variant(int32_t{0x600}),
                                    &none), S_OK);
  EXPECT_EQ(server_->ReadFileSections(0), E_FAIL);  // not connected
  EXPECT_NE(Errors().find("Target not ready"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(PrepareTarget());
  ASSERT_NO_FATAL_FAILURE(ConnectTarget());
  // Filled after PrepareTarget, which assigns the memory anew and would wipe the pattern. The
  // 0x600 bytes run over the first sector into the second.
  for (ULONG i = 0; i < 0x600; ++i) script_->memory[kFlash - kRam + i] = static_cast<BYTE>(i * 3);
  ASSERT_EQ(server_->ReadFileSections(0), S_OK) << Errors();

  const std::string path = install_ / "read.hex";
  // The sections hold data now, so they can be written in the chosen format although no file was
  // ever opened.
  ASSERT_EQ(server_->SaveFile(Bstr(path).Get(), platform::Variant("hex")), S_OK);
  SectionList::CSectionList list;
  SectionList::CIntelHexReader reader;
  // Read back with the framework's own reader, whose join mode puts the many records together into
  // one section again.
  ASSERT_EQ(reader.ReadFile(list, path.c_str(), 1, SectionList::ADD_JOIN), SectionList::ERR_NONE);
  ASSERT_EQ(list.GetSectionCount(), 1u);
  const BYTE* saved = list.GetFirstSection(FALSE)->GetBuffer(0, FALSE);
  // The comparison is with the target's memory itself, so it covers the read, the save and the
  // read back in one go.
  EXPECT_EQ(std::vector<BYTE>(saved, saved + 0x600), std::vector<BYTE>(Memory(kFlash), Memory(kFlash) + 0x600));
}

}  // namespace
