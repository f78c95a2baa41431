// Both builds of the USB box server as processes, with the broker, krvsim's USB boxes (over
// KRV_USB_SIM) and clients through zan_api.so: boxes that come and go, the slot count and key, a
// second instance, and a server without a broker or boxes.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>

#include "sim/tests/SimBoard.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "zan/boxserver/BoxServer.h"

namespace {

struct Build {
  const char* program;
  zan_box_texts texts;
};
const Build kBuilds[] = {{"zan_server_usb11_jtag_over_usb_box", ZAN_BOX_TEXTS_USB_BOX},
                         {"zan_server_usb11_jtag_over_sorbin", ZAN_BOX_TEXTS_USB_PROBE}};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A client port on a slot: connected and initialised.
struct SlotClient {
  explicit SlotClient(const zan_api_table* table) : api(table) {}
  const zan_api_table* api = nullptr;
  zan_port* port = nullptr;
  zan_device_info info;

  // `deviceKey` unlocks the device at its init.
  zan_error_word Open(const zan_server_info& server, uint8_t type, uint8_t instance,
                      const uint32_t* deviceKey = nullptr) {
    const uint32_t zero[4] = {};
    zan_error_word e = 0;
    port = api->open_port(nullptr, &server, zero, &e);
    if (!port) return e ? e : ZAN_ERR_CONNECTION;
    api->map_port(port, 0, type, instance, &e);
    if (e == 0) api->connect_to_device(port, 0, &info, &e);
    if (e == 0) api->init_device(port, deviceKey ? deviceKey : zero, ZAN_DIO_HOT_ATTACH, &e);
    return e;
  }
  // Writes `data` at `address` and reads it back into `back`.
  zan_error_word WriteRead(uint8_t map, uint32_t address, std::vector<uint8_t>& data, std::vector<uint8_t>& back) {
    zan_transaction t[2];
    t[0].operation = ZAN_TRA_W;
    t[0].map = map;
    t[0].count = static_cast<uint16_t>(data.size());
    t[0].address = address;
    t[0].data = data.data();
    t[1] = t[0];
    t[1].operation = ZAN_TRA_R;
    back.assign(data.size(), 0);
    t[1].data = back.data();
    zan_list list;
    list.count = 2;
    list.entries = t;
    zan_error_word e = 0;
    api->exchange_list(port, &list, &e);
    return e;
  }
  void Close() {
    zan_error_word e = 0;
    if (port) api->close_port(port, &e);
    port = nullptr;
  }
};

class BoxServerProcess : public sim::test::SimBoard, public ::testing::WithParamInterface<Build> {
 protected:
  std::string Extra() override { return "[box]\nuid=0x5A000001\n[box.2]\nuid=0x5A000002\nplugged=off\n"; }
  std::string Log() const { return ReadAll(rig_.server->work / GetParam().texts.logFile); }
  zan_server_info Listed() {
    std::vector<zan_server_info> list;
    EXPECT_TRUE(krvtest::BrokerList(rig_.broker->port, 1, &list));
    return list.empty() ? zan_server_info{} : list[0];
  }
  krvtest::ProcessRig rig_;
};

TEST_P(BoxServerProcess, BoxesComeAndGoAndSlotsServeThem) {
  ASSERT_NE(rig_.LoadClient("box test"), nullptr) << rig_.error;
  ASSERT_TRUE(rig_.StartServer(GetParam().program, "ZAN_USB_MAX_DEVICES 2\n")) << rig_.error;
  const zan_server_info server = Listed();
  EXPECT_EQ(zan_text(server.name), GetParam().texts.serverName);
  EXPECT_EQ(zan_text(server.date), "Jan 17 2012");
  EXPECT_EQ(server.server_version[0], 1);
  EXPECT_EQ(server.server_version[1], 16);
  EXPECT_EQ(server.port_count[ZAN_PORT_USB], 2);
  EXPECT_EQ(server.port_count[ZAN_PORT_DUMMY_DEVICE], 1);
  EXPECT_EQ(server.key_required, 0);

  // The box plugged before the start is in slot 0: a list on map 0 reaches the board's RAM.
  ASSERT_TRUE(krvtest::WaitFor([&] { return Log().find("(unique ID 0x5A000001) attached") != std::string::npos; }))
      << Log();
  // The log names the box before its slot opens, and a slot without its box refuses at once.
  SlotClient first(rig_.api);
  ASSERT_TRUE(krvtest::WaitFor(
      [&] {
        first.Close();
        return first.Open(server, ZAN_PORT_USB, 0) == 0;
      },
      10000));
  EXPECT_EQ(first.info.id0, 0x4BA00477u);
  std::vector<uint8_t> data(200), back;
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3 + 1);
  ASSERT_EQ(first.WriteRead(0, 0x20000100, data, back), 0u);
  EXPECT_EQ(back, data);
  EXPECT_EQ(Peek(0x20000100, 200), data);

  // A box plugged later goes to the free slot.
  ASSERT_EQ(Control("box-plug 0x5A000002"), "ok");
  ASSERT_TRUE(krvtest::WaitFor([&] { return Log().find("(unique ID 0x5A000002) attached") != std::string::npos; }))
      << Log();
  SlotClient second(rig_.api);
  ASSERT_TRUE(krvtest::WaitFor(
      [&] {
        second.Close();
        return second.Open(server, ZAN_PORT_USB, 1) == 0;
      },
      10000));
  second.Close();

  ASSERT_EQ(Control("box-unplug 0x5A000002"), "ok");
  ASSERT_TRUE(krvtest::WaitFor([&] { return Count(Log(), "WARNING: USB device removed") == 1; }));

  // The box leaves at its next bulk transfer: the list fails, with DEVICE_ACCESS when that was
  // one of the list's, with DEVICE_DATA when the reader's poll met it first and the slot had no
  // box by the time the list came.
  ASSERT_EQ(Control("fault usb-gone 1"), "ok");
  EXPECT_NE(first.WriteRead(0, 0x20000100, data, back) & (ZAN_ERR_DEVICE_ACCESS | ZAN_ERR_DEVICE_DATA), 0u);
  first.Close();
  ASSERT_TRUE(krvtest::WaitFor([&] { return Count(Log(), "WARNING: USB device removed") == 2; }));
  // It comes back to the same slot, and the next connect works; so after a replug.
  ASSERT_EQ(Control("box-plug 0x5A000001"), "ok");
  for (const size_t attached : {2, 3}) {
    if (attached == 3) {
      ASSERT_EQ(Control("box-replug 0x5A000001"), "ok");
    }
    ASSERT_TRUE(krvtest::WaitFor([&] { return Count(Log(), "(unique ID 0x5A000001) attached") == attached; })) << Log();
    SlotClient again(rig_.api);
    ASSERT_TRUE(krvtest::WaitFor(
        [&] {
          again.Close();
          return again.Open(server, ZAN_PORT_USB, 0) == 0;
        },
        10000));
    EXPECT_EQ(again.WriteRead(0, 0x20000200, data, back), 0u);
    EXPECT_EQ(back, data);
    again.Close();
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, BoxServerProcess, ::testing::ValuesIn(kBuilds),
                         [](const auto& info) { return std::string(info.param.program).substr(27); });

class BoxServerInstance : public sim::test::SimBoard {
 protected:
  std::string Extra() override { return "[box]\nuid=0x5A000001\n"; }
};

TEST_F(BoxServerInstance, SixteenSlotsAKeyAndOneInstance) {
  krvtest::ProcessRig rig;
  ASSERT_NE(rig.LoadClient("box test"), nullptr) << rig.error;
  ASSERT_TRUE(rig.StartServer(kBuilds[0].program, "ZAN_USB_MAX_DEVICES 16\nZAN_SERVER_PASSWORD pa#ss\n")) << rig.error;
  uint32_t key[4];
  zan_server_key_from_password("pa#ss", key);
  rig.server->askToEnd = [&](uint16_t) {
    zan_error_word e = 0;
    zan_server_list list;
    rig.api->get_zan_servers("localhost", &list, &e);
    if (list.count != 1) return;
    if (zan_port* p = rig.api->open_port(nullptr, &list.servers[0], key, &e)) {
      rig.api->terminate_server(p, 0, &e);
      rig.api->close_port(p, &e);
    }
  };
  std::vector<zan_server_info> list;
  ASSERT_TRUE(krvtest::BrokerList(rig.broker->port, 1, &list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].port_count[ZAN_PORT_USB], 16);
  EXPECT_EQ(list[0].port_count[ZAN_PORT_DUMMY_DEVICE], 0);
  EXPECT_EQ(list[0].key_required, 1);
  const std::string logPath = rig.server->work / ZAN_BOX_TEXTS_USB_BOX.logFile;
  ASSERT_TRUE(krvtest::WaitFor([&] { return ReadAll(logPath).find("attached") != std::string::npos; }));
  const std::string log = ReadAll(logPath);
  EXPECT_EQ(log.rfind("Logfile of ZAN Server \"JTAG over USB MARBBox\" (V1.16)\n\n"
                      "ZAN Server key was set with password in zan_server_config.ini\n\n",
                      0),
            0u)
      << log;
  EXPECT_EQ(log.find("pa#ss"), std::string::npos);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%8.8X", key[0]);
  EXPECT_EQ(log.find(hex), std::string::npos);
  // A second instance ends at once and leaves the log alone.
  platform::Process second;
  ASSERT_TRUE(second.Start(std::string(KRV_BIN_DIR) + "/" + kBuilds[0].program, {}, rig.server->work.Path()));
  ASSERT_EQ(second.Wait(20000), WAIT_OBJECT_0);
  EXPECT_EQ(second.ExitCode(), static_cast<DWORD>(ZAN_BOX_EXIT_ANOTHER_RUNNING));
  EXPECT_EQ(ReadAll(logPath), log);
  rig.server->Stop();
  EXPECT_EQ(rig.server->process.ExitCode(), 0u);
}

// A box that sends garbage of its own: the log takes the first bad reply head as it is and counts
// the rest in a few lines, and the slot serves again once the box behaves.
TEST_F(BoxServerInstance, ABabblingBoxDoesNotFillTheLog) {
  krvtest::ProcessRig rig;
  ASSERT_NE(rig.LoadClient("box test"), nullptr) << rig.error;
  ASSERT_TRUE(rig.StartServer(kBuilds[0].program, "ZAN_USB_MAX_DEVICES 1\n")) << rig.error;
  const std::string logPath = rig.server->work / ZAN_BOX_TEXTS_USB_BOX.logFile;
  ASSERT_TRUE(krvtest::WaitFor([&] { return ReadAll(logPath).find("attached") != std::string::npos; }));
  constexpr unsigned kGarbage = 3000;
  ASSERT_EQ(Control("fault box-babble " + std::to_string(kGarbage)), "ok");
  // Every bad head is accounted for: a line of its own, or counted in a later line.
  size_t lines = 0;
  const auto accounted = [&] {
    std::istringstream in(ReadAll(logPath));
    unsigned total = 0;
    lines = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find("bad reply head (") != std::string::npos) {
        ++total, ++lines;
      } else if (const size_t at = line.find(" more bad reply heads"); at != std::string::npos) {
        total += static_cast<unsigned>(std::stoul(line.substr(line.rfind(' ', at - 1) + 1)));
        ++lines;
      }
    }
    return total;
  };
  ASSERT_TRUE(krvtest::WaitFor([&] { return accounted() == kGarbage; }, 60000)) << accounted();
  EXPECT_LE(lines, 6u) << ReadAll(logPath);

  const zan_server_info server = [&] {
    std::vector<zan_server_info> list;
    EXPECT_TRUE(krvtest::BrokerList(rig.broker->port, 1, &list));
    return list.empty() ? zan_server_info{} : list[0];
  }();
  SlotClient client(rig.api);
  ASSERT_EQ(client.Open(server, ZAN_PORT_USB, 0), 0u);
  std::vector<uint8_t> data(64, 0xA5), back;
  EXPECT_EQ(client.WriteRead(0, 0x20000100, data, back), 0u);
  EXPECT_EQ(back, data);
  client.Close();
}

// The TCP port a process listens on, from /proc (0 when none yet).
uint16_t ListeningPort(pid_t pid) {
  std::vector<std::string> inodes;
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* d = opendir(fdDir.c_str())) {
    while (dirent* e = readdir(d)) {
      char target[128] = {};
      if (readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0 &&
          std::strncmp(target, "socket:[", 8) == 0)
        inodes.emplace_back(target + 8, std::strlen(target) - 9);
    }
    closedir(d);
  }
  std::ifstream tcp("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(tcp, line);
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state == "0A" && std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
      return static_cast<uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
  }
  return 0;
}

TEST(BoxServerAlone, ServesWithoutABrokerAndWithoutBoxes) {
  // No broker to find or start, and the libusb back end (no box on this machine).
  TempDir work, runtime;
  ScopedEnv noHome("ZAN_HOME", nullptr);
  ScopedEnv noSim("KRV_USB_SIM", nullptr);
  ScopedEnv hubPort("ZAN_HUB_PORT", std::to_string(krvtest::FreePort()));
  ScopedEnv runtimeEnv("KRV_RUNTIME_DIR", runtime.Path());
  struct Guarded : platform::Process {
    ~Guarded() {
      if (IsRunning()) Terminate();
    }
  } server;
  server.RedirectOutput(work / "out.txt");
  ASSERT_TRUE(server.Start(std::string(KRV_BIN_DIR) + "/" + kBuilds[0].program, {}, work.Path()));
  uint16_t port = 0;
  ASSERT_TRUE(krvtest::WaitFor([&] { return (port = ListeningPort(server.Pid())) != 0 || !server.IsRunning(); }));
  ASSERT_NE(port, 0);
  const std::string logPath = work / ZAN_BOX_TEXTS_USB_BOX.logFile;
  ASSERT_TRUE(
      krvtest::WaitFor([&] { return ReadAll(logPath).find("Waiting for first ZAN Client") != std::string::npos; }));

  zan_error_word e = 0;
  const zan_api_table* api = krvtest::LoadClientTable(4, &e);
  ASSERT_NE(api, nullptr);
  zan_client_info me;
  zan_set_text(me.name, "box test");
  api->init(&me, &e);
  zan_server_info info;
  zan_set_text(info.host, "127.0.0.1");
  zan_set_text(info.port, std::to_string(port));
  // The DummyDevice carries this build's date.
  SlotClient dummy(api);
  ASSERT_EQ(dummy.Open(info, ZAN_PORT_DUMMY_DEVICE, 0, ZAN_DUMMY_DEVICE_KEY), 0u);
  std::vector<uint8_t> record(96), back;
  zan_transaction t;
  t.operation = ZAN_TRA_R;
  t.map = 132;
  t.count = 96;
  t.data = record.data();
  zan_list list;
  list.count = 1;
  list.entries = &t;
  api->exchange_list(dummy.port, &list, &e);
  ASSERT_EQ(e, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 72)), "Aug 22 2007");
  EXPECT_EQ(record[88], 0);  // no channels without a queue
  // A channel request is refused at once.
  uint32_t number = 0;
  const auto start = std::chrono::steady_clock::now();
  api->install_channel(dummy.port, 0, &number, &e);
  EXPECT_NE(e, 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  // A USB slot without a box answers with an error, and the server goes on.
  SlotClient slot(api);
  EXPECT_NE(slot.Open(info, ZAN_PORT_USB, 0), 0u);
  slot.Close();
  e = 0;
  api->terminate_server(dummy.port, 0, &e);
  dummy.Close();
  ASSERT_EQ(server.Wait(10000), WAIT_OBJECT_0);
  EXPECT_EQ(server.ExitCode(), 0u);
}

}  // namespace
