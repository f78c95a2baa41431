// CZanClient: the shared table, the server choice, the retry rules and the serial channel against
// the scripted server; the JTAG chain of krvsim through LOMA; starting and ending a LOMA installed
// in a ZAN_HOME.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/targintf/zanclient/ZanApiLayer.h"
#include "components/targintf/zanclient/ZanClient.h"
#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/base/profile/RegKey.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/ui/TestDriver.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "zan/client/tests/ApiPeer.h"
#include "zan/client/tests/ScriptedServer.h"
#include "zan/include/ZanPackets.h"
#include "zan/zdb/ZdbTable.h"

namespace {

using hostfakes::CErrorSink;
using hostfakes::CLogSink;
using platform::ComPtr;
using hostfakes::Make;

KRV_DEFINE_GUID(kClientTestComponent, "5B0F7C22-1D8E-4E0A-9C61-2A4D3E6F7A81");

// The installation's library by its file name, as a target configuration names it: the one beside
// the test program, this build's.
const char* kApiPath = "zan_api.so";

// A diagnostic helper whose reported errors and log lines the test reads.
struct Diag : hostfakes::CRecordingDiag {
  Diag() : CRecordingDiag(&kClientTestComponent) {}
};

zan_server_info ServerOffering(std::initializer_list<int> types) {
  zan_server_info s;
  for (int t : types) s.port_count[t] = 1;
  return s;
}

TEST(ZanClientChoice, ChoosesServerAndPortTypeAsTheSetupAsks) {
  zan_server_list list;
  list.count = 3;
  list.servers[0] = ServerOffering({ZAN_PORT_SIMULATOR});
  list.servers[1] = ServerOffering({ZAN_PORT_USB, ZAN_PORT_JTAG});
  list.servers[2] = ServerOffering({ZAN_PORT_DUMMY_DEVICE});
  zan_server_list onlyDummy;
  onlyDummy.count = 1;
  onlyDummy.servers[0] = list.servers[2];
  struct Case {
    const zan_server_list* list;
    int type, selection;
    int server, found;
  } cases[] = {
      {&list, 0, -1, 0, ZAN_PORT_SIMULATOR},   // the first server that offers one of the three
      {&list, 0, 1, 1, ZAN_PORT_JTAG},         // JTAG before USB on the chosen server
      {&list, 0, 2, -1, 0},                    // the chosen server offers none of them
      {&list, 0, 3, -1, 0},                    // a selection outside the list
      {&list, ZAN_PORT_USB, -1, 1, ZAN_PORT_USB},
      {&list, ZAN_PORT_USB, 0, -1, 0},
      {&list, ZAN_PORT_DUMMY_DEVICE, -1, 2, ZAN_PORT_DUMMY_DEVICE},
      {&list, 99, -1, 0, ZAN_PORT_SIMULATOR},  // a type outside 0..63 counts as any
      {&onlyDummy, 0, -1, -1, 0},
  };
  for (const auto& c : cases) {
    int found = 0;
    EXPECT_EQ(ZanChooseServer(*c.list, c.type, c.selection, &found), c.server) << c.type << " " << c.selection;
    EXPECT_EQ(found, c.found) << c.type << " " << c.selection;
  }
}

TEST(ZanClientLoad, AMissingLibraryIsReported) {
  Diag diag;
  CZanClient client(&diag.helper);
  EXPECT_FALSE(client.Init("no_such_api.so", nullptr));
  EXPECT_EQ(diag.LastError(), "Failed to load ZAN API DLL 'no_such_api.so' !");
  EXPECT_EQ(client.Api(), nullptr);
}

// The current folder changed for a scope, and put back.
struct ScopedCurrentFolder {
  explicit ScopedCurrentFolder(const std::string& folder) : before(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedCurrentFolder() { std::filesystem::current_path(before); }
  std::filesystem::path before;
};

// A target configuration travels between users: the library it names is the installation's, by
// file name. A path (full, relative to the current folder, or climbing out) is refused with the
// reason before anything is loaded.
TEST(ZanClientLoad, ALibraryPathFromTheConfigurationIsRefusedBeforeLoading) {
  TempDir elsewhere;
  std::filesystem::create_directories(elsewhere / "sub");
  const std::string copy = elsewhere / "sub/zan_api.so";
  std::filesystem::copy_file(KRV_BIN_DIR "/zan_api.so", copy);
  const ScopedCurrentFolder here(elsewhere.Path());
  for (const std::string& path : {copy, std::string("sub/zan_api.so"), std::string("./sub/zan_api.so"),
                                  std::string("sub\\zan_api.so"), std::string("..")}) {
    SCOPED_TRACE(path);
    Diag diag;
    CZanClient client(&diag.helper);
    EXPECT_FALSE(client.Init(path.c_str(), nullptr));
    EXPECT_EQ(client.Api(), nullptr);
    bool refused = false;
    for (const auto& error : diag.errors->pushed) {
      platform::Bstr text;
      error->GetDescription(&text);
      refused = refused || text.Utf8().rfind("ZAN API DLL '" + path + "' refused: ", 0) == 0;
    }
    EXPECT_TRUE(refused) << diag.LastError();
    EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);  // never loaded
  }
  const struct {
    const char* path;
    bool folders;
    const char* problem;
  } rules[] = {
      {"zan_api.so", false, ""},
      {"servers/LOMA/LOMA", true, ""},
      {"servers\\LOMA\\LOMA", true, ""},
      {"servers/LOMA/LOMA", false, "only a file name of the installation is loaded, no folder"},
      {"/opt/LOMA", true, "only a path below the installation folder is started, no full path"},
      {"\\opt\\LOMA", true, "only a path below the installation folder is started, no full path"},
      {"../LOMA", true, "a '..' step would leave the installation folder"},
      {"servers/../../LOMA", true, "a '..' step would leave the installation folder"},
      {"servers/..", true, "a '..' step would leave the installation folder"},
      {"servers/..x/LOMA", true, ""},
      {"", true, "no file is named"},
  };
  for (const auto& r : rules) EXPECT_EQ(ZanConfiguredCodeProblem(r.path, r.folders), r.problem) << r.path;
}

TEST(ZanClientLoad, LoadsTheDebuggerLibraryOverTheSameTableOnce) {
  struct FakeZdbTable {
    const zan_api_table* api;
    int loads;
  };
  Diag diag;
  CZanClient first(&diag.helper), second(&diag.helper);
  ASSERT_TRUE(first.Init(kApiPath, KRV_TEST_BIN_DIR "/FakeZdbModule.so"));
  const auto* zdb = static_cast<const FakeZdbTable*>(first.ZdbTable());
  ASSERT_NE(zdb, nullptr);
  EXPECT_EQ(zdb->api, first.Api());
  ASSERT_TRUE(second.Init(kApiPath, KRV_TEST_BIN_DIR "/FakeZdbModule.so"));
  EXPECT_EQ(second.ZdbTable(), zdb);
  EXPECT_EQ(zdb->loads, 1);  // shared, not loaded again
  second.Exit();
  first.Exit();

  CZanClient third(&diag.helper);
  EXPECT_FALSE(third.Init(kApiPath, "/nonexistent/zan_zdb.so"));
  EXPECT_EQ(diag.LastError(), "Failed to load ZAN ZDB DLL '/nonexistent/zan_zdb.so' !");
  EXPECT_EQ(third.ZdbTable(), nullptr);
  third.Exit();
}

TEST(ZanClientLoad, LoadsTheDebuggerLibraryItself) {
  Diag diag;
  CZanClient client(&diag.helper);
  ASSERT_TRUE(client.Init(kApiPath, KRV_BIN_DIR "/zan_zdb.so")) << diag.LastError();
  const auto* zdb = static_cast<const zan_zdb_table*>(client.ZdbTable());
  ASSERT_NE(zdb, nullptr);
  EXPECT_STREQ(zdb->description, "Automatic DLL Search");
  EXPECT_STREQ(zdb->build_date, "Feb 16 2011");
  client.Exit();
}

// A client on the scripted server's dummy port.
class ZanClientScripted : public ::testing::Test {
 protected:
  apipeer::ScriptedServer server;
  Diag diag;
  CZanClient client{&diag.helper};

  void SetUp() override {
    ASSERT_TRUE(client.Init(kApiPath, nullptr));
    ASSERT_TRUE(client.OpenPort(server.Info(), ZAN_PORT_DUMMY_DEVICE, 0));
  }
  void TearDown() override {
    client.KillServer();
    client.Exit();
  }
  // The transactions of every list packet the server received (their data points into `kept`).
  std::vector<std::vector<uint8_t>> kept;
  std::vector<std::vector<zan_wire_transaction>> Packets() {
    std::vector<std::vector<zan_wire_transaction>> out;
    kept = server.Lists();
    for (const auto& p : kept) {
      zan_list_reader reader;
      EXPECT_TRUE(reader.Open(p.data(), p.size()));
      out.emplace_back();
      zan_wire_transaction t;
      while (reader.Next(t)) out.back().push_back(t);
    }
    return out;
  }
};

TEST_F(ZanClientScripted, ConnectWithResetFallsBackToHotAttachAfterDeviceAccess) {
  server.ScriptInit(ZAN_ERR_DEVICE_ACCESS);
  server.ScriptInit(ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  uint32_t id = 1;
  EXPECT_TRUE(client.ConnectDevice(1, 0, &id));
  EXPECT_TRUE(client.IsConnected());
  EXPECT_EQ(server.InitOptions(), (std::vector<uint32_t>{ZAN_DIO_RESET_AND_HALT, 0, 0}));
  EXPECT_TRUE(client.DisconnectDevice());

  // Three refusals: the connect fails and says so; the port stays open.
  for (int i = 0; i < 3; ++i) server.ScriptInit(ZAN_ERR_DEVICE_LOCKED);
  EXPECT_FALSE(client.ConnectDevice(0, 0, &id));
  EXPECT_EQ(diag.LastError(), "Failed to connect target device !");
  EXPECT_FALSE(client.IsConnected());
  EXPECT_NE(client.Port(), nullptr);
  const auto options = server.InitOptions();
  EXPECT_EQ(std::vector<uint32_t>(options.begin() + 3, options.end()), (std::vector<uint32_t>{0, 0, 0}));
}

TEST_F(ZanClientScripted, SingleAccessIsRetriedOnDeviceDataThreeTimes) {
  server.entry_error = ZAN_ERR_DEVICE_DATA | ZAN_ERR_DEVICE_RESET;
  server.failing_lists = 3;
  uint32_t value = 0xCAFEBABE;
  EXPECT_FALSE(client.ReadU32(0, 0x100, &value));
  EXPECT_EQ(server.Lists().size(), 3u);
  EXPECT_EQ(client.LastError(), ZAN_ERR_DEVICE_DATA | ZAN_ERR_DEVICE_RESET);
  EXPECT_EQ(client.LastFunction(), "wait_list");
  EXPECT_EQ(value, 0xCAFEBABEu);  // untouched by the failed read

  server.entry_error = ZAN_ERR_DEVICE_DATA;
  server.failing_lists = 2;
  EXPECT_TRUE(client.WriteU16(0, 0x100, 0x1234, TRUE));
  EXPECT_EQ(server.Lists().size(), 6u);
  EXPECT_TRUE(client.ReadU32(0, 0x100, &value));
  EXPECT_EQ(value, 0u);  // the scripted server reads zeros

  // Any other error is not retried, and a write reports it when asked to.
  server.entry_error = ZAN_ERR_DEVICE_ACCESS;
  server.failing_lists = 1;
  EXPECT_FALSE(client.WriteU8(0, 0x100, 1, TRUE));
  EXPECT_EQ(server.Lists().size(), 8u);
  EXPECT_EQ(diag.LastError(), "ZAN server error 0x00000004 in function wait_list !");
}

TEST_F(ZanClientScripted, AListWhoseWaitRunsOutIsCancelledAndItsLateAnswerGoesNowhere) {
  server.reply_delay_ms = 300;
  uint32_t late = 0x11111111;
  zan_transaction entry;
  zan_set_entry(&entry, 0, ZAN_OP_READ32 & 3, ZAN_OP_READ32 & 0x0C, 0x100, 4, &late);
  zan_list list{};
  list.count = 1;
  list.entries = &entry;
  ASSERT_EQ(client.SendList(&list), 0u);
  EXPECT_NE(client.WaitList(50, &list) & ZAN_ERR_TIMEOUT, 0u);
  server.reply_delay_ms = 0;
  uint32_t value = 1;
  EXPECT_TRUE(client.ReadU32(0, 0x100, &value));
  EXPECT_EQ(value, 0u);  // the scripted server reads zeros
  EXPECT_EQ(late, 0x11111111u);
}

TEST_F(ZanClientScripted, WriteSerialSendsKibChunksWithTheReplyTimeOnTheLast) {
  std::vector<uint8_t> data(2500);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(client.WriteSerial(static_cast<uint32_t>(data.size()), data.data(), 3, 100));
  const auto packets = Packets();
  ASSERT_EQ(packets.size(), 3u);
  const uint16_t sizes[] = {1024, 1024, 452};
  const uint16_t times[] = {100, 100, 100 + 20 * 3};
  size_t at = 0;
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(packets[i].size(), 2u);
    EXPECT_EQ(packets[i][0].address, DAE_ARW_QLK_UART_MODE_CNTRL);
    EXPECT_EQ(zan_get_u16(packets[i][0].data + 2), times[i]) << i;
    EXPECT_EQ(packets[i][1].address, DAE_AW_QLK_UART_MODE_TRM);
    ASSERT_EQ(packets[i][1].count, sizes[i]);
    EXPECT_EQ(std::vector<uint8_t>(packets[i][1].data, packets[i][1].data + sizes[i]),
              std::vector<uint8_t>(data.begin() + at, data.begin() + at + sizes[i]));
    at += sizes[i];
  }
  // A time-out of 0: the chunks before the last wait the character time.
  ASSERT_TRUE(client.WriteSerial(2000, data.data(), 0, 0));
  const auto more = Packets();
  ASSERT_EQ(more.size(), 5u);
  EXPECT_EQ(zan_get_u16(more[3][0].data + 2), 20);
  EXPECT_EQ(zan_get_u16(more[4][0].data + 2), 0);
  // A refused list fails the write.
  server.entry_error = ZAN_ERR_DEVICE_DATA;
  server.failing_lists = 1;
  EXPECT_FALSE(client.WriteSerial(4, data.data(), 0, 10));
}

TEST_F(ZanClientScripted, ReconnectMapsThePortSelectionItWasOpenedWith) {
  CZanClient other(nullptr);
  ASSERT_TRUE(other.Init(kApiPath, nullptr));
  ASSERT_TRUE(other.OpenPort(server.Info(), ZAN_PORT_DUMMY_DEVICE, 5));
  EXPECT_TRUE(other.Reconnect());
  ASSERT_NE(other.Port(), nullptr);
  EXPECT_EQ(*other.Port()->instance, 5);
  EXPECT_EQ(zan_port_state(other.Port()), ZAN_PORT_STATE_INITIALISED);
  other.KillServer();
  other.Exit();
  CZanClient closed(nullptr);
  EXPECT_FALSE(closed.Reconnect());
}

TEST_F(ZanClientScripted, JtagClockAsksForTheFrequencyInHertz) {
  struct Case {
    uint32_t clock;
    BOOL mhz;
    uint32_t hz;
  } cases[] = {{0, TRUE, 1500000}, {20, TRUE, 20000000}, {20, FALSE, 20000}, {150, TRUE, 150000}};
  for (const auto& c : cases) {
    client.SetJtagClock(c.clock, c.mhz);
    const auto packets = Packets();
    const auto& last = packets.back();
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[1].type, ZAN_OP_WRITE_READ32);
    EXPECT_EQ(last[1].address, DAE_ARW_JTAG_TCK_FREQUENCY);
    EXPECT_EQ(zan_get_u32(last[1].data), c.hz) << c.clock;
  }
}

TEST(ZanClientShared, ASecondClientSharesTheTableAndKeepsItWhenTheFirstLeaves) {
  CZanClient first(nullptr), second(nullptr);
  ASSERT_TRUE(first.Init(kApiPath, nullptr));
  EXPECT_EQ(first.ApiVersion(), "unknown");  // the library has no version resource
  ASSERT_TRUE(second.Init(kApiPath, nullptr));
  EXPECT_EQ(second.Api(), first.Api());
  EXPECT_EQ(second.ApiVersion(), "");
  first.Exit();
  EXPECT_EQ(first.Api(), nullptr);
  EXPECT_EQ(zan_layer_api(), second.Api());  // still published for the client that stays
  ASSERT_NE(second.Api(), nullptr);
  apipeer::ScriptedServer server;
  ASSERT_TRUE(second.OpenPort(server.Info(), ZAN_PORT_DUMMY_DEVICE, 0));
  EXPECT_TRUE(second.WriteU32(0, 0, 1, TRUE));
  second.KillServer();
  second.Exit();
  EXPECT_EQ(zan_layer_api(), nullptr);
}

// LOMA with krvsim's Cortex-M board on port type 3.
class ZanClientSim : public apipeer::LomaFixtureOn<sim::test::SimBoard> {
 protected:
  Diag diag;
  CZanClient client{&diag.helper};
  CZanSetupData setup;

  void SetUp() override {
    LomaFixtureOn::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(client.Init(kApiPath, nullptr));
    setup.SetPortType(ZAN_PORT_JTAG);
  }
  void TearDown() override {
    client.DisconnectDevice();
    client.KillServer();
    client.Exit();
    LomaFixtureOn::TearDown();
  }
};

// "Select" (hidden in the template) opens the server selection, which probes the host as it opens
// and only closes; the probe leaves the probe free for the client.
TEST_F(ZanClientSim, TheServerSelectionProbesTheHostAndCloses) {
  CZanSetupDlg dlg;
  dlg.m_strApiPath = kApiPath;
  dlg.m_pClient = &client;
  std::vector<std::string> captions;
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    captions.push_back(r.Caption());
    if (captions.size() == 1) {
      r.Shot("targintf-zan-setup-select-owner");
      ::SendMessage(r.Dialog(), WM_COMMAND, MAKEWPARAM(CZanSetupDlg::IDC_SELECT, BN_CLICKED),
                    reinterpret_cast<LPARAM>(r.Item(CZanSetupDlg::IDC_SELECT).Hwnd()));
      r.Item(IDCANCEL).Click();
    } else {
      r.Shot("targintf-zan-select");
      r.Item(IDOK).Click();
    }
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_EQ(captions[1], "Select Server and Port");
  ASSERT_TRUE(client.OpenServer(setup));
  EXPECT_TRUE(diag.Logged("  Server name:         LOMA"));
}

TEST_F(ZanClientSim, ScansTheTwoTapChainAndConnects) {
  // The host's probe ports opened, read and closed again: the probe stays free for the client.
  client.ProbeHost("localhost");
  ASSERT_TRUE(client.OpenServer(setup));
  EXPECT_EQ(client.PortType(), ZAN_PORT_JTAG);
  EXPECT_EQ(client.SelectedServer(), 0);
  EXPECT_TRUE(diag.Logged("  Server name:         LOMA"));
  zan_device_info info;
  zan_error_word e = 0;
  api->connect_to_device(client.Port(), 0, &info, &e);
  ASSERT_EQ(e & ~ZAN_ERR_DEVICE_RESET, 0u);
  BOOL single = TRUE;
  uint32_t first = 0;
  e = 0;
  zan_scan_jtag_id(client.Port(), &single, &first, &e);
  EXPECT_EQ(e & ~ZAN_ERR_DEVICE_RESET, 0u) << server.Output();
  EXPECT_FALSE(single);
  EXPECT_TRUE(first == 0x4BA00477u || first == 0x0601F083u) << std::hex << first;
  zan_cancel_and_disconnect(client.Port(), 1000);

  uint32_t id = 0;
  ASSERT_TRUE(client.ConnectDevice(1, 0, &id));
  EXPECT_EQ(id, 0x0601F083u);
  EXPECT_TRUE(client.WriteU32(0, 0x20000000, 0x12345678, TRUE));
  uint32_t value = 0;
  EXPECT_TRUE(client.ReadU32(0, 0x20000000, &value));
  EXPECT_EQ(value, 0x12345678u);
  std::string name;
  client.GetProbeInfo(&name);
  EXPECT_FALSE(name.empty());
}

// A device access installation in a private ZAN_HOME (the broker's) with LOMA at its fixed path,
// and a private registry without "Software\ZAN".
class ZanClientServerStart : public ::testing::Test {
 protected:
  TempDir registry;
  krvtest::Broker broker;
  Diag diag;
  CZanClient client{&diag.helper};
  CZanSetupData setup;
  std::string folder = broker.home.Path() + "/servers/LOMA";

  std::optional<ScopedEnv> registryEnv_;
  void SetUp() override {
    registryEnv_.emplace("KRV_REGISTRY_DIR", registry.Path());
    ASSERT_TRUE(broker.Start());
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");
    ASSERT_TRUE(client.Init(kApiPath, nullptr));
    setup.SetTryStartServer(TRUE);
    setup.SetServerPath(kZanLomaServerPath);
    setup.SetStopServerOnExit(TRUE);
    setup.SetRemoveServerLog(TRUE);
    setup.SetPortType(ZAN_PORT_DUMMY_DEVICE);
    std::ofstream(folder + "/logfile.txt") << "old";
  }
  void TearDown() override {
    client.KillServer();
    client.Exit();
  }
};

TEST_F(ZanClientServerStart, StartsLomaFromZanHomeOpensItAndEndsIt) {
  ASSERT_TRUE(client.StartServer(setup));
  EXPECT_EQ(client.StartedServerPath(), folder + "/LOMA");
  EXPECT_FALSE(std::filesystem::exists(folder + "/logfile.txt"));
  EXPECT_TRUE(diag.Logged("Starting ZAN server '" + folder + "/LOMA' ..."));
  EXPECT_TRUE(client.HoldsServerProcess());
  ASSERT_TRUE(client.OpenServer(setup));
  const pid_t pid = static_cast<pid_t>(client.Servers().servers[client.SelectedServer()].pid);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), 0);
  client.KillServer();
  EXPECT_EQ(client.Port(), nullptr);
  EXPECT_FALSE(client.HoldsServerProcess());
  EXPECT_NE(kill(pid, 0), 0);  // ended and reaped
}

// A server that needs longer than a few seconds to register (a loaded machine) is waited for: the
// connect after the start finds it instead of giving up.
TEST_F(ZanClientServerStart, AServerSlowToRegisterIsWaitedFor) {
  const std::string slow = broker.home.Path() + "/servers/SLOW";
  std::filesystem::create_directories(slow);
  std::ofstream(slow + "/LOMA") << "#!/bin/sh\nsleep 7\nexec " KRV_BIN_DIR "/LOMA \"$@\"\n";
  std::filesystem::permissions(slow + "/LOMA", std::filesystem::perms::owner_all);
  setup.SetServerPath("servers/SLOW/LOMA");  // below ZAN_HOME
  ASSERT_TRUE(client.StartServer(setup));
  EXPECT_TRUE(client.OpenServer(setup)) << diag.LastError();
}

TEST_F(ZanClientServerStart, ARelativePathResolvesOnlyAgainstTheInstallation) {
  // The registry's folder comes before ZAN_HOME.
  {
    Win32Ext::CRegKey key(HKEY_LOCAL_MACHINE, "Software\\ZAN", 1);
    ASSERT_TRUE(key.SetValue("", (broker.home.Path() + "/servers").c_str()));
  }
  setup.SetServerPath("LOMA/LOMA");
  ASSERT_TRUE(client.StartServer(setup));
  EXPECT_EQ(client.StartedServerPath(), folder + "/LOMA");
  client.KillServer();

  // With neither, the start is refused instead of running whatever the current folder holds.
  {
    Win32Ext::CRegKey key(HKEY_LOCAL_MACHINE, "Software", 0);
    key.RemoveKey("ZAN", 1);
  }
  const std::string home = broker.home.Path();
  {
    ScopedEnv noHome("ZAN_HOME", nullptr);
    setup.SetServerPath(kZanLomaServerPath);
    EXPECT_FALSE(client.StartServer(setup));
  }
  EXPECT_EQ(diag.LastError(), "Failed to start ZAN server !");
  EXPECT_FALSE(client.HoldsServerProcess());
}

// A server path outside the installation (full, or climbing out with "..") is refused with its
// reason before anything is removed or started.
TEST_F(ZanClientServerStart, AServerOutsideTheInstallationIsRefusedBeforeAnythingStarts) {
  TempDir elsewhere;
  const std::string marker = elsewhere / "started";
  const std::string program = elsewhere.Write("LOMA", "#!/bin/sh\ntouch " + marker + "\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::ofstream(elsewhere / "logfile.txt") << "keep";
  const std::string climbing = "servers/../../" + std::filesystem::relative(program, broker.home.Path()).string();
  for (const std::string& path : {program, climbing, std::string("..\\LOMA")}) {
    SCOPED_TRACE(path);
    setup.SetServerPath(path);
    EXPECT_FALSE(client.StartServer(setup));
    EXPECT_EQ(diag.LastError().rfind("ZAN server path '" + path + "' refused: ", 0), 0u) << diag.LastError();
    EXPECT_FALSE(client.HoldsServerProcess());
    EXPECT_TRUE(client.StartedServerPath().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(ReadAll(elsewhere / "logfile.txt"), "keep");
}

TEST_F(ZanClientServerStart, ARemoteHostStartsNothingAndTouchesNothing) {
  setup.SetHostName("far.example");
  EXPECT_FALSE(client.StartServer(setup));
  EXPECT_TRUE(std::filesystem::exists(folder + "/logfile.txt"));
  EXPECT_TRUE(client.StartedServerPath().empty());
  EXPECT_FALSE(diag.Logged("Removing log file '" + folder + "/logfile.txt' ..."));
  setup.SetHostName("LOCALHOST");
  setup.SetTryStartServer(FALSE);
  EXPECT_FALSE(client.StartServer(setup));
  EXPECT_TRUE(std::filesystem::exists(folder + "/logfile.txt"));
}

}  // namespace
