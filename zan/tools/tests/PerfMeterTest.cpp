// The performance meter's core through a scripted UI: input checks and start rules, texts,
// passwords, device selection, connecting and the clock dialog, over a scripted client library
// table, and through zan_api.so the DummyDevice of LOMA and a scripted server.
#include <gtest/gtest.h>

#include <filesystem>

#include "zan/client/tests/ApiPeer.h"
#include "zan/client/tests/ScriptedServer.h"
#include "zan/include/ZanPackets.h"
#include "zan/server/tests/LomaTestClient.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "zan/tools/tests/PerfFakes.h"

using perftest::FakeApi;
using perftest::FakeServer;
using perftest::ScriptUi;

namespace {

// Drives the meter's core without windows and checks the state, alerts and texts it leaves. The
// early tests call the input checks and text builders directly. The later ones open ports, fill
// the selection rows and connect, with ScriptUi as the user: its dispatch hook picks rows and its
// queues answer the password, key and clock questions. FakeApi first stands in for the client
// library, so errors and device layouts can be chosen freely; after that the same paths run
// through the real library against started servers. A port that perf_connect or perf_select_device
// hands out stays open until the test closes it.
perf_state Inputs(std::vector<std::string>& alerts) {
  perf_state s;
  // The hook keeps a reference to the caller's vector and is copied or moved along with the
  // returned state, so the vector must outlive that state.
  s.alert = [&](const std::string& t) { alerts.push_back(t); };
  perf_set_defaults(s);
  return s;
}

}  // namespace

TEST(PerfInputs, ChecksAcceptOrCorrectWithTheirAlerts) {
  // A refused address leaves its field blank, while the other fields fall back to a usable value:
  // map 64 becomes 0, block size 1030 becomes 1024, transaction size 3 becomes 4. Addresses must
  // be multiples of 8, so 0x1008 passes and 0x1004 does not. Access "rw" is accepted and shown in
  // capitals, but the mixed "Wr" is refused.
  const struct {
    int field;
    void (*check)(perf_state&);
    const char* typed;
    const char* text;   // the field afterwards
    const char* alert;  // "" none
  } cases[] = {
      {PERF_FIELD_ADDRESS, perf_check_address, "0x1008", "0x00001008", ""},
      {PERF_FIELD_ADDRESS, perf_check_address, "64", "0x00000040", ""},
      {PERF_FIELD_ADDRESS, perf_check_address, "0x7", "", "Only 32 bit 8 byte aligned values"},
      {PERF_FIELD_ADDRESS, perf_check_address, "0x1004", "", "Only 32 bit 8 byte aligned values"},
      {PERF_FIELD_ADDRESS, perf_check_address, "zz", "", "Only 32 bit 8 byte aligned values"},
      {PERF_FIELD_MAP, perf_check_map, "63", "63", ""},
      {PERF_FIELD_MAP, perf_check_map, "64", "0", "Only values between 0 and 63"},
      {PERF_FIELD_ACCESS, perf_check_access, "rw", "RW", ""},
      {PERF_FIELD_ACCESS, perf_check_access, "Wr", "R", "Only R, W, RW and WR"},
      {PERF_FIELD_ACCESS, perf_check_access, "X", "R", "Only R, W, RW and WR"},
      {PERF_FIELD_BLOCK, perf_check_block, "0x100", "0x100", ""},
      {PERF_FIELD_BLOCK, perf_check_block, "1030", "1024", "Values only multiple of 8 up to 1024"},
      {PERF_FIELD_BLOCK, perf_check_block, "4", "1024", "Values only multiple of 8 up to 1024"},
      {PERF_FIELD_TRANSACTION, perf_check_transaction, "8", "8", ""},
      {PERF_FIELD_TRANSACTION, perf_check_transaction, "3", "4", "Values only 1, 2, 4 or 8"},
      {PERF_FIELD_LISTS, perf_check_lists, "16", "16", ""},
      {PERF_FIELD_LISTS, perf_check_lists, "17", "1", "Only values between 1 and 16"},
      {PERF_FIELD_LISTS, perf_check_lists, "0", "1", "Only values between 1 and 16"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> alerts;
    perf_state s = Inputs(alerts);
    // The state starts as a running one with five rounds done, so that the stop and the clearing
    // below are visible even for input that is accepted.
    s.running = 1;
    s.iterations = 5;
    s.fields[c.field] = c.typed;
    c.check(s);
    EXPECT_EQ(s.fields[c.field], c.text) << c.typed;
    EXPECT_EQ(alerts, std::string(c.alert).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.alert})
        << c.typed;
    EXPECT_EQ(s.running, 0);  // every check stops a run and clears the results
    EXPECT_EQ(s.iterations, 0u);
  }
}

TEST(PerfInputs, ValuesBlockOnlyAndTheStartRules) {
  std::vector<std::string> alerts;
  perf_state s = Inputs(alerts);
  // The letters after the number switch block-only on, and the number is still read as the size.
  // The plain "512" further down must switch it off again, or the other measurements would stay
  // disabled.
  s.fields[PERF_FIELD_BLOCK] = "1024bo";
  perf_check_block(s);
  EXPECT_EQ(s.block_only, 1);
  EXPECT_EQ(s.block_bytes, 1024u);
  s.fields[PERF_FIELD_BLOCK] = "512";
  perf_check_block(s);
  EXPECT_EQ(s.block_only, 0);
  EXPECT_EQ(s.block_bytes, 512u);
  s.fields[PERF_FIELD_ACCESS] = "wr";
  perf_check_access(s);
  EXPECT_EQ(s.access, ZAN_TRA_WR);

  // The start rules are checked in order: with no address the start is refused before the access
  // type matters. With an address and WR, the first press only warns and the second one runs,
  // which makes two alerts in all.
  perf_start(s);
  EXPECT_EQ(alerts.back(), "Please enter a valid address");
  EXPECT_EQ(s.running, 0);
  s.fields[PERF_FIELD_ADDRESS] = "0x2000";
  perf_check_address(s);
  EXPECT_EQ(s.address, 0x2000u);
  perf_start(s);  // a writing access: warned once
  EXPECT_EQ(alerts.back(), "With this Access Type the tool will write to the address range.\nPress Start again to continue");
  EXPECT_EQ(s.running, 0);
  perf_start(s);
  EXPECT_EQ(s.running, 1);
  EXPECT_EQ(alerts.size(), 2u);
}

TEST(PerfTexts, ClockTitleAndKeys) {
  // The number of decimals grows as the clock gets slower, so that small values keep their digits:
  // 5000 Hz is shown with six, 10000 Hz and 500000 Hz with four, 10 MHz with two.
  EXPECT_EQ(perf_format_mhz(5000), "0.005000");
  EXPECT_EQ(perf_format_mhz(500000), "0.5000");
  EXPECT_EQ(perf_format_mhz(10000000), "10.00");
  EXPECT_EQ(perf_format_mhz(10000), "0.0100");

  perftest::FakePort port;
  zan_set_text(port.device.name, "Cortex Part");
  port.type = 3;
  port.instance = 2;
  port.sel = 1;
  EXPECT_EQ(perf_window_title(&port.handle), "Perfmeter Cortex Part (QLK/JTAG/XWP/SWD 2, Device 1)");

  uint32_t key[4] = {};
  // Each number follows C's prefixes, so 010 is octal and gives 8, and a line break separates as
  // well as a space. Three numbers are too few, and bare letters are not taken as hexadecimal
  // without 0x.
  ASSERT_TRUE(perf_parse_device_key("0x10 010 12\n0xFFFFFFFF", key));
  EXPECT_EQ(key[0], 16u);
  EXPECT_EQ(key[1], 8u);
  EXPECT_EQ(key[2], 12u);
  EXPECT_EQ(key[3], 0xFFFFFFFFu);
  EXPECT_FALSE(perf_parse_device_key("1 2 3", key));
  EXPECT_FALSE(perf_parse_device_key("a b c d", key));
  // The text offered as the default must itself parse, or accepting it unchanged would be refused.
  EXPECT_TRUE(perf_parse_device_key(PERF_DEVICE_KEY_TEXT, key));
}

TEST(PerfTexts, DeviceInfoTextWithAndWithoutAccessHardware) {
  zan_device_info device;
  zan_set_text(device.name, "DummyDevice");
  device.id0 = 0x12345DD0;
  // Nonzero map entries are listed by their index, so the entries set at 0, 1 and 40 give "0, 1,
  // 40" in the text.
  device.id1 = 0xEEEEEEEE;
  device.maps[0] = 2;
  device.maps[1] = 2;
  device.maps[40] = 1;
  zan_server_info server;
  zan_set_text(server.name, "LOMA");
  zan_set_text(server.vendor, "Quendra");
  server.server_version[0] = 3;
  server.server_version[1] = 5;
  zan_set_text(server.date, "Jan 31 2011");
  server.library_version[0] = 2;
  server.library_version[1] = 10;
  server.api_version[0] = 4;
  zan_set_text(server.host, "127.0.0.1");
  zan_set_text(server.port, "40123");
  server.pid = 4711;
  // Of the port counts only the two that are set get a line, with the number right-aligned behind
  // the type's name.
  server.port_count[1] = 1;
  server.port_count[3] = 12;
  const std::string head =
      "Device DummyDevice\n"
      "  Device ID0 is 0x12345DD0\n"
      "  Device ID1 is 0xEEEEEEEE\n"
      "  Valid Address Maps: 0, 1, 40\n\n"
      "Connected over ZAN Server\n"
      "  Name: LOMA\n"
      "  Provider: Quendra\n"
      "  Release V3.5 (Jan 31 2011) based on\n"
      "  Server library V2.10 and ZAN API V4.0\n"
      "  Host address \"127.0.0.1\" on port 40123\n"
      "  Process ID 4711\n"
      "  Server provides these ports:\n"
      "  DummyDevice        1 instances\n"
      "  QLK/JTAG/XWP/SWD  12 instances\n\n";
  EXPECT_EQ(perf_device_info_text(device, server, 1, 0, 0, nullptr), head + "  Using DummyDevice port 0\n\n");
  EXPECT_EQ(perf_device_info_text(device, server, 3, 2, 255, nullptr), head + "  Using QLK/JTAG/XWP/SWD port 2\n\n");

  // A null pointer leaves the hardware part out altogether, while an empty record, as here, gives
  // the line that the information is not available.
  zan_ecf_info ecf;
  EXPECT_EQ(perf_device_info_text(device, server, 3, 2, 1, &ecf),
            head + "  Using QLK/JTAG/XWP/SWD port 2, dev sel 1\n\nECF HW info not available\n\n");
  zan_set_text(ecf.name, "JTAG Probe D");
  zan_set_text(ecf.provider, "Quendra");
  zan_set_text(ecf.serial, "SN0042");
  // The low part selects the interface name, and 512 gives SWD. The high bits select the adapter
  // wording: 0x81000000 reports isolation and 0x82000000 the converter. The low value 3 of the
  // next word has no name and shows as Unknown.
  ecf.interface_word = 0x81000000u | 512;
  const std::string hw = head + "  Using QLK/JTAG/XWP/SWD port 2, dev sel 1\n\n" +
                         "Access Hardware\n  Name: JTAG Probe D \n  Provider: Quendra \n  Serial Number: SN0042\n";
  EXPECT_EQ(perf_device_info_text(device, server, 3, 2, 1, &ecf),
            hw + "  Galvanic isolation used  Active Interface: SWD \n");
  ecf.interface_word = 0x82000000u | 3;
  EXPECT_EQ(perf_device_info_text(device, server, 3, 2, 1, &ecf), hw + "  TRNPL converter used  Active Interface: Unknown \n");
  ecf.interface_word = 1;  // not valid: no interface line
  EXPECT_EQ(perf_device_info_text(device, server, 3, 2, 1, &ecf), hw);
  device.maps[0] = 0;
  EXPECT_NE(perf_device_info_text(device, server, 1, 0, 0, nullptr).find("  Valid Address Maps: None, 1, 40\n"),
            std::string::npos);
}

// ---- Passwords -----------------------------------------------------------------------------

class PerfPasswords : public ::testing::Test {
 protected:
  // FakeApi registers itself as the one current instance that its table's functions look up, so a
  // test must not have two of them alive at once.
  FakeApi api;
  ScriptUi ui;
  perf_password_cache cache;

  // Scripts a server that opens only with the key made from these two passwords. Note the order:
  // perf_password_key takes the unlock password first, this helper the claim first. A server with
  // only a claim password does not announce key_required, yet still refuses a wrong key. The
  // returned reference stays valid when more servers are added, because each one is allocated on
  // its own.
  FakeServer& Locked(const char* name, const std::string& claim, const std::string& unlock, uint32_t pid = 100) {
    FakeServer& s = api.AddServer(name, pid);
    s.info.key_required = unlock.empty() ? 0 : 1;
    perf_password_key(unlock, claim, s.key);
    return s;
  }
  // The key that opened the port is dropped here; what carries over from one call to the next is
  // the cache.
  zan_port* Open(const FakeServer& s) {
    uint32_t key[4] = {};
    return perf_open_port_with_key(&api.table, cache, ui, s.info, key);
  }
};

TEST_F(PerfPasswords, AskedOnceRetriedAndAbortRemembered) {
  FakeServer& locked = Locked("Locked", "", "secret");
  // The first answer is refused by the server, which brings the alert and a second question. The
  // accepted answer then serves the next open from the cache, so the number of questions stays at
  // two.
  ui.passwords = {std::make_pair("", "wrong"), std::make_pair("", "secret")};
  ASSERT_NE(Open(locked), nullptr);
  EXPECT_EQ(ui.alerts, std::vector<std::string>{"Wrong passwords. Please retry."});
  EXPECT_EQ(ui.password_servers, (std::vector<std::string>{"Locked", "Locked"}));
  EXPECT_TRUE(ui.password_locked[0]);
  ASSERT_NE(Open(locked), nullptr);  // a second port: no question
  EXPECT_EQ(ui.password_servers.size(), 2u);

  // Abort is remembered for the server; the same server restarted (another pid) asks anew.
  FakeServer& other = Locked("Other", "claim", "");
  ui.passwords = {std::nullopt};
  EXPECT_EQ(Open(other), nullptr);
  // The answer queue is empty by now, so a second question would also end in a null port. Only the
  // unchanged count of three shows that nothing was asked.
  EXPECT_EQ(Open(other), nullptr);
  EXPECT_EQ(ui.password_servers.size(), 3u);
  EXPECT_FALSE(ui.password_locked[2]);
  // The cache tells servers apart by process id too, so the remembered Abort no longer applies.
  // The unlock text typed next must not enter the key: the server's key was made with an empty
  // one, and the open would fail otherwise.
  other.info.pid = 101;
  ui.passwords = {std::make_pair("claim", "ignored: the server is not locked")};
  EXPECT_NE(Open(other), nullptr);
  EXPECT_EQ(ui.password_servers.size(), 4u);
}

TEST_F(PerfPasswords, TheSeventeenthServerReplacesTheLeastRecentlyUsed) {
  // The answers are queued in the order of the servers and taken one for each question, so the
  // servers must be opened in that same order for the passwords to fit.
  std::vector<FakeServer*> servers;
  for (int i = 0; i < 17; ++i) {
    servers.push_back(&Locked(("S" + std::to_string(i)).c_str(), "", "pw" + std::to_string(i)));
    ui.passwords.push_back(std::make_pair("", "pw" + std::to_string(i)));
  }
  for (int i = 0; i < 16; ++i) ASSERT_NE(Open(*servers[i]), nullptr) << i;
  // The cache holds sixteen servers. Using S0 again makes S1 the oldest entry, so S16 pushes out
  // S1. S0 then still opens without a question, and S1 asks the eighteenth.
  ASSERT_NE(Open(*servers[0]), nullptr);  // S0 used again: S1 is the least recent now
  EXPECT_EQ(ui.password_servers.size(), 16u);
  ASSERT_NE(Open(*servers[16]), nullptr);
  EXPECT_EQ(ui.password_servers.size(), 17u);
  ASSERT_NE(Open(*servers[0]), nullptr);
  EXPECT_EQ(ui.password_servers.size(), 17u);
  ui.passwords.push_back(std::make_pair("", "pw1"));
  ASSERT_NE(Open(*servers[1]), nullptr);  // forgotten: asked again
  EXPECT_EQ(ui.password_servers.size(), 18u);
}

// ---- Device selection ----------------------------------------------------------------------

class PerfSelection : public ::testing::Test {
 protected:
  FakeApi api;
  ScriptUi ui;
  perf_password_cache cache;
  perf_selection sel;
  void SetUp() override {
    sel.api = &api.table;
    sel.passwords = &cache;
    // Time comes from the scripted UI, which moves it forward at each dispatch. Refreshes that
    // depend on elapsed time therefore run the same way on a slow machine.
    sel.now_ms = [this] { return ui.now_ms; };
  }
};

TEST_F(PerfSelection, AChainOfTwoEightOfNineAndSelect) {
  FakeServer& chain = api.AddServer("Chain");
  chain.info.port_count[3] = 1;
  // Selections 0 and 1 answer with a device and the next one fails, which is how the search learns
  // that the port's chain has ended.
  chain.connect = [](unsigned, unsigned, unsigned d) { return d < 2 ? 0u : ZAN_ERR_DEVICE_ACCESS; };
  FakeServer& many = api.AddServer("Many");
  many.info.port_count[1] = 1;
  many.info.port_count[3] = 1;
  many.info.port_count[63] = 1;  // never opened
  // Selection 4 fails with a fatal bit as well, and the search must still go on to the next port.
  // With four devices on each of its two ports this server could fill eight rows; after the
  // chain's two only six are left, so its last port shows two.
  many.connect = [](unsigned t, unsigned, unsigned d) {
    if (t == 63) ADD_FAILURE() << "ServerConfig opened";
    return d < 4 ? 0u : ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS;
  };
  // Select on an empty row keeps the loop going; then row 7.
  ui.on_dispatch = [&](int n) { perf_select_pick(sel, n == 1 ? 8 : 7); };
  // The key starts out nonzero so that the check of key[0] below proves it was overwritten with
  // the one the chosen server was opened with.
  uint32_t key[4] = {1, 1, 1, 1};
  zan_port* chosen = perf_select_device(sel, ui, key);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(ui.dispatches, 2);
  const std::string expected[8] = {"Dev 3.0.0", "Dev 3.0.1", "Dev 1.0.0", "Dev 1.0.1",
                                   "Dev 1.0.2", "Dev 1.0.3", "Dev 3.0.0", "Dev 3.0.1"};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(ui.rows[r], expected[r]) << r;
  EXPECT_EQ(zan_text(chosen->device->name), "Dev 3.0.1");
  EXPECT_EQ(key[0], 0u);
  // The fake keeps closed ports in its list and marks them, so this counts what is still open: the
  // chosen port alone, which now belongs to the caller.
  EXPECT_EQ(api.OpenPorts(), 1);  // every other port closed, the ninth device never held
  EXPECT_FALSE(ui.select_shown);
}

TEST_F(PerfSelection, ErrorsStopTheRefreshUntilChangeAndClosingEndsIt) {
  FakeServer& s = api.AddServer("One");
  s.info.port_count[1] = 1;
  s.connect = [](unsigned, unsigned, unsigned d) { return d == 0 ? 0u : ZAN_ERR_DEVICE_ACCESS; };
  api.list_error = ZAN_ERR_NO_SERVER;
  // The four dispatches are steps of one session: the failed list shows one alert and the hint in
  // row 0, the second passes without action, the third repairs the list and presses Change, and
  // the fourth sees the device and closes the window.
  ui.on_dispatch = [&](int n) {
    if (n == 1) {
      EXPECT_EQ(ui.alerts.size(), 1u);
      EXPECT_EQ(ui.rows[0], "Press Change button to display");
    }
    if (n == 3) {  // nothing refreshed meanwhile
      EXPECT_EQ(ui.alerts.size(), 1u);
      api.list_error = 0;
      // The host typed here is longer than the limit and is cut to PERF_HOST_MAX characters, which
      // the next step checks.
      perf_select_change(sel, std::string(100, 'h'));
    }
    if (n == 4) {
      EXPECT_EQ(sel.host.size(), PERF_HOST_MAX);
      EXPECT_EQ(ui.rows[0], "Dev 1.0.0");
      EXPECT_EQ(api.OpenPorts(), 1);
      perf_select_close(sel);
    }
  };
  uint32_t key[4];
  // Closing the window gives no port, and the one held for the row on display must be closed as
  // well.
  EXPECT_EQ(perf_select_device(sel, ui, key), nullptr);
  ASSERT_FALSE(ui.alerts.empty());
  EXPECT_EQ(ui.alerts[0].rfind("ZAN Errors ", 0), 0u) << ui.alerts[0];
  EXPECT_EQ(ui.dispatches, 4);
  EXPECT_EQ(api.OpenPorts(), 0);
}

TEST_F(PerfSelection, ALockedServerAsksForItsPasswordBeforeItsDevicesAppear) {
  FakeServer& s = api.AddServer("Locked");
  s.info.key_required = 1;
  s.info.port_count[1] = 1;
  perf_password_key("pw", "", s.key);
  s.connect = [](unsigned, unsigned, unsigned d) { return d == 0 ? 0u : ZAN_ERR_DEVICE_ACCESS; };
  ui.passwords = {std::make_pair("", "pw")};
  ui.on_dispatch = [&](int) { perf_select_pick(sel, 0); };
  uint32_t key[4] = {};
  ASSERT_NE(perf_select_device(sel, ui, key), nullptr);
  EXPECT_EQ(ui.password_servers.size(), 1u);  // the second port of the server asked nothing
  // The caller gets the key that opened the server, so it can open further ports there without
  // asking.
  EXPECT_EQ(std::memcmp(key, s.key, sizeof key), 0);
}

// ---- Connecting and the clock --------------------------------------------------------------

class PerfConnect : public ::testing::Test {
 protected:
  FakeApi api;
  ScriptUi ui;
  perf_state state;
  perf_meter m;
  FakeServer* server = nullptr;
  std::vector<std::vector<uint32_t>> init_keys;

  void SetUp() override {
    m.state = &state;
    m.ui = &ui;
    server = &api.AddServer("Srv");
    server->connect = [](unsigned, unsigned, unsigned d) { return d == 0 ? 0u : ZAN_ERR_DEVICE_ACCESS; };
    // A click on row 0 at each dispatch ends the selection as soon as a device is listed, so the
    // tests of this fixture only deal with what follows it.
    ui.on_dispatch = [&](int) { perf_select_pick(m.selection, 0); };
  }
  bool Connect() {
    // perf_connect gets the library table from a callback, which lets a test pass the fake table,
    // the real one or a failed load.
    return perf_connect(m, [&](zan_error_word&) { return &api.table; });
  }
  // Wraps the scripted answer so that each key tried on the device is recorded in order. The
  // record grows over several connects unless the test clears it.
  void Init(std::function<zan_error_word(const uint32_t*)> f) {
    server->init = [this, f](const uint32_t* k) {
      init_keys.push_back({k[0], k[1], k[2], k[3]});
      return f(k);
    };
  }
};

TEST_F(PerfConnect, TheDummyDeviceOpensWithItsKeyAndALockedDeviceAsks) {
  server->info.port_count[ZAN_PORT_DUMMY_DEVICE] = 1;
  Init([](const uint32_t* k) {
    return std::memcmp(k, ZAN_DUMMY_DEVICE_KEY, sizeof ZAN_DUMMY_DEVICE_KEY) ? ZAN_ERR_DEVICE_LOCKED : 0u;
  });
  ASSERT_TRUE(Connect());
  // The key is tried without a dialog on this port type, and the single entry in init_keys shows
  // that it was the first one tried, with no failed attempt before it.
  EXPECT_EQ(ui.device_key_asks, 0);
  EXPECT_EQ(ui.clock_dialogs, 0);  // no JTAG-family port
  EXPECT_EQ(state.fields[PERF_FIELD_BLOCK], "1024");
  EXPECT_EQ(init_keys.size(), 1u);
}

TEST_F(PerfConnect, ALockedDeviceAsksUntilItOpensOrAbort) {
  server->info.port_count[4] = 1;
  Init([](const uint32_t* k) { return k[0] == 0x1234 && k[3] == 7 ? 0u : ZAN_ERR_DEVICE_LOCKED; });
  // The three answers take different paths. "1 2" does not parse, so it brings an alert and never
  // reaches the device. The second parses but is refused, which asks again without an alert. The
  // third opens. Together with the first attempt before any question that makes three init calls
  // for three questions.
  ui.device_keys = {std::string("1 2"), std::string("0x1234 0 0 6"), std::string("0x1234 0 0 7")};
  ASSERT_TRUE(Connect());
  EXPECT_EQ(ui.device_key_asks, 3);
  EXPECT_EQ(ui.alerts, std::vector<std::string>{"Please enter 4 unsigned integer key values!"});
  EXPECT_EQ(init_keys.front(), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(init_keys.size(), 3u);

  ui.device_keys = {std::nullopt};
  init_keys.clear();
  EXPECT_FALSE(Connect());
}

TEST_F(PerfConnect, FailuresAndTheirAlerts) {
  server->info.port_count[4] = 1;
  // Only the two errors together give the advice to reset the device. The data error alone, tried
  // next, makes connecting fail without an alert from here.
  Init([](const uint32_t*) { return ZAN_ERR_DEVICE_ACCESS | ZAN_ERR_DEVICE_DATA; });
  EXPECT_FALSE(Connect());
  EXPECT_EQ(ui.alerts, std::vector<std::string>{"Error: Hot attach to device failed! Please reset device\nwhile "
                                                "active JTAG drubble box is attached and restart then.\n"});
  ui.alerts.clear();
  Init([](const uint32_t*) { return ZAN_ERR_DEVICE_DATA; });
  EXPECT_FALSE(Connect());
  EXPECT_TRUE(ui.alerts.empty());
  // A loader that returns null ends the connect before any selection and shows its own message,
  // whatever error bit it set.
  EXPECT_FALSE(perf_connect(m, [](zan_error_word& e) {
    e |= ZAN_ERR_PARAMETER;
    return nullptr;
  }));
  EXPECT_EQ(ui.alerts, std::vector<std::string>{"Error: Could not load ZAN API library\n"});
}

TEST_F(PerfConnect, TheClockDialogOfAJtagPort) {
  server->info.port_count[3] = 1;
  uint32_t probe_hz = 4000000;
  std::vector<std::vector<uint8_t>> operations;
  // Plays the probe: a write-read rounds the wanted clock down to a multiple of 100 kHz, and each
  // transaction returns the clock then in force. The expectations inside also fix the map, address
  // and size of the clock access.
  server->list = [&](zan_list* l) -> zan_error_word {
    std::vector<uint8_t> ops;
    for (int i = 0; i < l->count; ++i) {
      zan_transaction& t = l->entries[i];
      ops.push_back(t.operation);
      EXPECT_EQ(t.map, ZAN_MAP_ACCESS_HW);
      EXPECT_EQ(t.address, PERF_JTAG_CLOCK_ADDRESS);
      EXPECT_EQ(t.count, 4);
      uint32_t* word = static_cast<uint32_t*>(t.data);
      if (t.operation == (ZAN_TRA_WR | ZAN_TRA_WIDTH_32)) probe_hz = *word / 100000 * 100000;  // the probe rounds
      *word = probe_hz;
    }
    operations.push_back(ops);
    return 0;
  };
  // "1.55" asks for 1550000 Hz, which the probe rounds down to 1500000, so "1.50" is shown. "abc"
  // and "-2" are refused before any list is sent and leave the display as it was. "0.005" asks for
  // 5000 Hz, which rounds to 0 and shows as "0.000000".
  ui.clock_updates = {"1.55", "abc", "-2", "0.005"};
  ASSERT_TRUE(Connect());
  EXPECT_EQ(ui.clock_dialogs, 1);
  EXPECT_EQ(ui.clock_shown, (std::vector<std::string>{"4.00", "1.50", "1.50", "1.50", "0.000000"}));
  EXPECT_EQ(ui.alerts, (std::vector<std::string>{"Please enter a float value!", "Please enter a float value!"}));
  // Read; then read and write-read for each accepted Update.
  EXPECT_EQ(operations, (std::vector<std::vector<uint8_t>>{{8}, {8, 11}, {8, 11}}));

  // A failed read shows "Error".
  server->list = [](zan_list*) { return ZAN_ERR_DEVICE_ACCESS; };
  ui.clock_updates.clear();
  ui.clock_shown.clear();
  // A clock that cannot be read does not stop the connect; the dialog still opens, with "Error" as
  // its current value.
  ASSERT_TRUE(Connect());
  EXPECT_EQ(ui.clock_shown, std::vector<std::string>{"Error"});
}

// ---- LOMA through zan_api.so ---------------------------------------------------------------

class PerfOnLoma : public apipeer::LomaFixture {};

TEST_F(PerfOnLoma, TheDummyDeviceConnectsWithoutAKeyDialog) {
  ScriptUi ui;
  perf_state state;
  perf_meter m;
  m.state = &state;
  m.ui = &ui;
  // Pick the DummyDevice's row.
  ui.on_dispatch = [&](int) {
    // The row is found by its port type because its position depends on what else the server
    // offers. While no such row exists nothing is picked and the selection goes on.
    for (int r = 0; r < m.selection.count; ++r)
      if (*m.selection.ports[r]->port_type == ZAN_PORT_DUMMY_DEVICE) perf_select_pick(m.selection, r);
  };
  ASSERT_TRUE(perf_connect(m, [&](zan_error_word&) { return api; }));
  EXPECT_EQ(ui.device_key_asks, 0);
  // The message is evaluated only when the check fails, and then the list has a first element; on
  // an empty vector front() would be undefined.
  EXPECT_TRUE(ui.alerts.empty()) << ui.alerts.front();
  EXPECT_EQ(perf_window_title(state.port), "Perfmeter DummyDevice (DummyDevice 0, Device 0)");
  const std::string info = perf_port_info_text(api, state.port);
  EXPECT_EQ(info.rfind("Device DummyDevice\n", 0), 0u) << info;
  EXPECT_NE(info.find("  Using DummyDevice port 0\n\n"), std::string::npos) << info;
  zan_error_word e = 0;
  api->close_port(state.port, &e);
}

TEST(PerfServerProgram, TheControlPanelStartsWithTheHostNameAsItsOneArgument) {
  TempDir home;
  // The program is looked up below ZAN_HOME, so the variable set further down must point at this
  // directory before the start.
  const std::filesystem::path program = home / "clients/zan_server_control_panel";
  std::filesystem::create_directories(program.parent_path());
  const std::string out = home / "args.txt";
  // The control panel stand-in writes its arguments, one a line.
  home.Write("clients/zan_server_control_panel", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " + out + "\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  ScopedEnv homeEnv("ZAN_HOME", home.Path());
  // The spaces and the semicolon would split the text or start a second command if a shell read
  // it. Arriving as one line of output proves that it was handed over as a single argument.
  perf_start_server_program("my host; rm -rf x");
  // The program runs on its own after the call returns, so its output is polled until the whole
  // line is there.
  EXPECT_TRUE(krvtest::WaitFor([&] { return ReadAll(out) == "my host; rm -rf x\n"; }, 10000)) << ReadAll(out);
  std::filesystem::remove(program);
  // There is nothing to compare after this call: the test passes if it returns without throwing or
  // crashing.
  perf_start_server_program("localhost");  // a missing program is ignored
}

TEST(PerfEcfInfo, RecordsAndWhatTheirErrorsLeave) {
  FakeApi api;
  FakeServer& s = api.AddServer("Hw");
  zan_ecf_name_info name_in;
  zan_set_text(name_in.name, "Probe Driver");
  zan_ecf_info ecf_in;
  zan_set_text(ecf_in.name, "JTAG Probe D");
  zan_error_word list_error = 0;
  uint8_t first_entry_error = 0;
  // Both records are filled in even when an error is scripted. An empty name in the results below
  // therefore comes from the reader clearing the record that failed, not from missing data.
  s.list = [&](zan_list* l) {
    EXPECT_EQ(l->entries[0].address, 0u);
    EXPECT_EQ(l->entries[0].count, ZAN_ECF_NAME_INFO_SIZE);
    zan_encode_ecf_name_info(name_in, static_cast<uint8_t*>(l->entries[0].data));
    // The entry's own error is set apart from the list's error, as the reader uses it to tell
    // which of the two records failed.
    l->entries[0].error = first_entry_error;
    if (l->count == 2) {
      EXPECT_EQ(l->entries[1].address, 32768u);
      EXPECT_EQ(l->entries[1].count, 168);
      zan_encode_ecf_info(ecf_in, static_cast<uint8_t*>(l->entries[1].data));
    }
    return list_error;
  };
  const zan_server_info info = s.info;
  uint32_t zero[4] = {};
  zan_error_word e = 0;
  zan_port* port = api.table.open_port(nullptr, &info, zero, &e);
  // An access error counts against the first record only if that entry carries it; otherwise the
  // name is kept, the second record is cleared and no error is reported. A data error is passed on
  // even with a good first entry. A closed port or an unknown state 5 gives PORT_ACCESS.
  ASSERT_NE(port, nullptr);
  // The port's access kind decides whether the records are read; the port type it maps does not.
  const struct {
    uint32_t kind;
    uint8_t type;
    zan_error_word list_error;
    uint8_t first_entry_error;
    zan_error_word error;
    const char* name;
    const char* ecf;
  } cases[] = {
      {ZAN_PORT_STATE_CONNECTED, 3, 0, 0, 0, "Probe Driver", "JTAG Probe D"},
      {ZAN_PORT_STATE_CONNECTED, 3, ZAN_ERR_DEVICE_ACCESS, 0, 0, "Probe Driver", ""},  // only the second record failed
      {ZAN_PORT_STATE_CONNECTED, 3, ZAN_ERR_DEVICE_ACCESS, ZAN_ERR_DEVICE_ACCESS, ZAN_ERR_DEVICE_ACCESS, "",
       "JTAG Probe D"},
      {ZAN_PORT_STATE_INITIALISED, 4, ZAN_ERR_DEVICE_DATA, 0, ZAN_ERR_DEVICE_DATA, "Probe Driver", ""},
      {ZAN_PORT_STATE_INITIALISED, 9, 0, 0, 0, "Probe Driver", "JTAG Probe D"},
      {ZAN_PORT_STATE_OPEN, 0, 0, 0, 0, "Probe Driver", "JTAG Probe D"},
      {ZAN_PORT_STATE_CLOSED, 3, 0, 0, ZAN_ERR_PORT_ACCESS, "", "untouched"},
      {5, 3, 0, 0, ZAN_ERR_PORT_ACCESS, "", "untouched"},
  };
  for (const auto& c : cases) {
    api.ports.back()->state = c.kind;
    api.ports.back()->type = c.type;
    list_error = c.list_error;
    first_entry_error = c.first_entry_error;
    zan_ecf_name_info name;
    zan_ecf_info ecf;
    // This marker separates a record that was cleared, which becomes empty, from one the reader
    // never touched.
    zan_set_text(ecf.name, "untouched");
    zan_error_word error = 0;
    zan_read_ecf_info(&api.table, port, name, &ecf, error);
    EXPECT_EQ(error, c.error) << c.kind << " " << int(c.type) << " " << c.list_error;
    EXPECT_EQ(zan_text(name.name), c.name) << c.kind << " " << int(c.type) << " " << c.list_error;
    EXPECT_EQ(zan_text(ecf.name), c.ecf) << c.kind << " " << int(c.type) << " " << c.list_error;
  }
}

TEST(PerfPasswordsOnLoma, APasswordedLomaAsksOnceForTwoPorts) {
  lomatest::Loma loma;
  // The password in the server's configuration is what makes it announce key_required, checked
  // below, and refuse the first answer.
  ASSERT_TRUE(loma.Start("LOMA", "ZAN_SERVER_LISTEN_ADDR any\nZAN_SERVER_PASSWORD s3cret\n"));
  zan_error_word e = 0;
  const zan_api_table* api = apipeer::LoadTable(4, &e);
  ASSERT_NE(api, nullptr);
  const zan_client_info me = perf_client_info();
  api->init(&me, &e);
  zan_server_list servers;
  api->get_zan_servers("localhost", &servers, &e);
  ASSERT_EQ(e, 0u);
  ASSERT_EQ(servers.count, 1u);
  EXPECT_EQ(servers.servers[0].key_required, 1);

  ScriptUi ui;
  perf_password_cache cache;
  ui.passwords = {std::make_pair("", "guess"), std::make_pair("", "s3cret")};
  uint32_t key[4] = {};
  zan_port* first = perf_open_port_with_key(api, cache, ui, servers.servers[0], key);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ui.alerts, std::vector<std::string>{"Wrong passwords. Please retry."});
  uint32_t again[4] = {};
  zan_port* second = perf_open_port_with_key(api, cache, ui, servers.servers[0], again);
  ASSERT_NE(second, nullptr);
  // Two questions came from the first port, for the wrong and the right password. The second port
  // added none and received the same key through the cache.
  EXPECT_EQ(ui.password_servers.size(), 2u);
  EXPECT_EQ(std::memcmp(key, again, sizeof key), 0);
  // The first port has to stay open, since the request to end the server is sent over it.
  api->close_port(second, &e);
  // The server ends only while no other client is connected: until it has seen the second port
  // go, it refuses (and the request is made again).
  EXPECT_TRUE(krvtest::WaitFor([&] {
    zan_error_word refused = 0;
    api->terminate_server(first, 0, &refused);
    return refused == 0;
  }));
  api->close_port(first, &e);
  EXPECT_EQ(loma.process.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

// LOMA with krvsim's probe on port type 3: the clock dialog before the device's init.
class PerfOnProbe : public apipeer::LomaFixtureOn<sim::test::SimBoard> {};

TEST_F(PerfOnProbe, TheClockDialogShowsWhatTheProbeSet) {
  ScriptUi ui;
  perf_state state;
  perf_meter m;
  m.state = &state;
  m.ui = &ui;
  ui.on_dispatch = [&](int) {
    for (int r = 0; r < m.selection.count; ++r)
      if (*m.selection.ports[r]->port_type == ZAN_PORT_JTAG) perf_select_pick(m.selection, r);
  };
  // One Update is scripted, so the dialog shows two values: the clock found at the start, 0.4 MHz,
  // and the one in force after the change.
  ui.clock_updates = {"1.5"};
  ASSERT_TRUE(perf_connect(m, [&](zan_error_word&) { return api; })) << (ui.alerts.empty() ? "" : ui.alerts[0]);
  ASSERT_EQ(ui.clock_dialogs, 1);
  ASSERT_EQ(ui.clock_shown.size(), 2u);
  EXPECT_EQ(ui.clock_shown[0], "0.4000");
  // The clock the probe set, read again: the dialog showed it rather than the typed value.
  uint32_t hz = 0;
  // A single 32-bit read of the clock word over the port that perf_connect left open, so the value
  // comes from the probe and not from anything the dialog kept.
  zan_transaction t;
  t.operation = ZAN_TRA_R | ZAN_TRA_WIDTH_32;
  t.map = ZAN_MAP_ACCESS_HW;
  t.count = 4;
  t.address = PERF_JTAG_CLOCK_ADDRESS;
  t.data = &hz;
  zan_list list;
  list.count = 1;
  list.entries = &t;
  zan_error_word e = 0;
  api->exchange_list(state.port, &list, &e);
  ASSERT_EQ(e, 0u);
  EXPECT_EQ(ui.clock_shown[1], perf_format_mhz(hz));
  // The probe may settle on a clock near the wanted one, so 1.2 to 1.8 MHz is accepted, while the
  // text above must match the value read exactly.
  EXPECT_NEAR(hz, 1500000.0, 300000.0);
  EXPECT_EQ(perf_window_title(state.port).rfind("Perfmeter Cortex-Family (QLK/JTAG/XWP/SWD 0, Device 0)", 0), 0u)
      << perf_window_title(state.port);
  api->close_port(state.port, &e);
}

// The older servers' library: its test server with one memory device and its DummyDevice.
TEST(PerfOnServerLibrary, ItsDevicesAreListedAndItsDummyDeviceOpensWithTheSameKey) {
  krvtest::Broker broker;
  // The broker has to run before the server starts, because the server registers with it and is
  // found through its list.
  ASSERT_TRUE(broker.Start());
  TempDir work;
  platform::Process server;
  server.RedirectOutput(work / "out.txt");
  ASSERT_TRUE(server.Start(std::string(KRV_TEST_BIN_DIR) + "/zsl_test_server", {"-jtag", "1"}, work.Path()));
  std::vector<zan_server_info> listed;
  // Starting the process does not mean it has registered, so the test waits until the broker lists
  // exactly one server before it looks for devices.
  ASSERT_TRUE(krvtest::WaitFor([&] { return krvtest::BrokerList(broker.port, 1, &listed) && listed.size() == 1; }));
  zan_error_word e = 0;
  const zan_api_table* api = apipeer::LoadTable(4, &e);
  ASSERT_NE(api, nullptr);
  ScriptUi ui;
  perf_state state;
  perf_meter m;
  m.state = &state;
  m.ui = &ui;
  ui.on_dispatch = [&](int) {
    EXPECT_EQ(ui.rows[0], "DummyDevice");
    EXPECT_EQ(ui.rows[1], "Memory Device");
    // The empty third row shows that the server offers these two devices and no more.
    EXPECT_EQ(ui.rows[2], "");
    perf_select_pick(m.selection, 0);
  };
  ASSERT_TRUE(perf_connect(m, [&](zan_error_word&) { return api; })) << (ui.alerts.empty() ? "" : ui.alerts[0]);
  EXPECT_EQ(ui.device_key_asks, 0);
  EXPECT_EQ(perf_window_title(state.port), "Perfmeter DummyDevice (DummyDevice 0, Device 0)");
  // The server is ended over the port that is still open, and the wait below makes sure that its
  // process is gone before the broker and the work directory are.
  api->terminate_server(state.port, 0, &e);
  api->close_port(state.port, &e);
  EXPECT_EQ(server.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

// ---- A scripted server through zan_api.so --------------------------------------------------

// What real servers cannot show: a chain, more devices than rows, and a server refusing the key.
// The scripted server registers with a broker on loopback as servers do.
class PerfOnScripted : public ::testing::Test {
 protected:
  krvtest::Broker broker;
  apipeer::ScriptedServer server;
  const zan_api_table* api = nullptr;
  ScriptUi ui;

  void SetUp() override {
    zan_error_word e = 0;
    api = apipeer::LoadTable(4, &e);
    ASSERT_NE(api, nullptr);
    const zan_client_info me = perf_client_info();
    api->init(&me, &e);
    ASSERT_TRUE(broker.Start());
  }
  // Registers the server once it is scripted: the broker keeps what it showed then.
  void Register() {
    zanhpas_register r;
    // The server's description is taken at this moment, so ports and keys must be scripted before
    // the call. The name is set afterwards because the expected row and password texts carry it.
    r.info = server.Info();
    zan_set_text(r.name, "Scripted");
    uint8_t buf[ZAN_MAX_PACKET_SIZE];
    std::vector<std::vector<uint8_t>> answer;
    ASSERT_TRUE(krvtest::BrokerRequest(broker.port, buf, zanhpas_encode_register(r, buf, sizeof buf), &answer));
    // The request returning is not enough: the test goes on only when the broker counts the server
    // as running, or the first list could come back empty.
    ASSERT_TRUE(krvtest::WaitFor([&] { return hubpeer::Running(broker.port) == 1; }));
  }
};

TEST_F(PerfOnScripted, AChainOfTwoEightOfNineListedAndEveryOtherPortClosed) {
  // Nine devices: a chain of two on port type 1, three and four on two instances of type 3; the
  // ServerConfig port is never opened.
  server.ScriptDevices({{{1, 0}, 2}, {{3, 0}, 3}, {{3, 1}, 4}, {{63, 0}, 1}});
  Register();
  perf_password_cache cache;
  perf_selection sel;
  sel.api = api;
  sel.passwords = &cache;
  sel.now_ms = [this] { return ui.now_ms; };
  ui.on_dispatch = [&](int) {
    const std::string expected[8] = {"Scripted 1.0.0", "Scripted 1.0.1", "Scripted 3.0.0", "Scripted 3.0.1",
                                     "Scripted 3.0.2", "Scripted 3.1.0", "Scripted 3.1.1", "Scripted 3.1.2"};
    for (int r = 0; r < 8; ++r) EXPECT_EQ(ui.rows[r], expected[r]) << r;
    // Each row holds its own open port while the window is up, so eight connections are expected
    // here and one after the choice.
    EXPECT_EQ(server.OpenClients(), 8);  // the ninth device was never held
    perf_select_pick(sel, 1);
  };
  uint32_t key[4] = {1, 1, 1, 1};
  zan_port* chosen = perf_select_device(sel, ui, key);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(zan_text(chosen->device->name), "Scripted 1.0.1");
  EXPECT_EQ(ui.dispatches, 1);
  EXPECT_EQ(key[0], 0u);
  EXPECT_FALSE(ui.select_shown);
  // The server notices closed connections a little later than the client closes them, hence the
  // wait for the count to fall to one.
  EXPECT_TRUE(krvtest::WaitFor([&] { return server.OpenClients() == 1; })) << server.OpenClients();
  for (const auto& c : server.Connects()) EXPECT_NE(c.port_type, 63);
  zan_error_word e = 0;
  api->close_port(chosen, &e);
}

TEST_F(PerfOnScripted, ALockedServerAndALockedDeviceOpenAfterTheirQuestions) {
  uint32_t locked[4];
  perf_password_key("pw", "", locked);
  // The script needs both locks before Register: the server refuses ports without this key, and
  // the scripted init error makes the device ask for one.
  server.RequireKey(locked);
  server.ScriptDevices({{{1, 0}, 1}});
  server.ScriptInit(ZAN_ERR_DEVICE_LOCKED);
  Register();
  perf_state state;
  perf_meter m;
  m.state = &state;
  m.ui = &ui;
  ui.passwords = {std::make_pair("", "guess"), std::make_pair("", "pw")};
  ui.device_keys = {std::string("0x1234 0 0 7")};
  // Select on the empty second row keeps the window up; the next refresh asks nothing again.
  ui.on_dispatch = [&](int n) { perf_select_pick(m.selection, n == 1 ? 1 : 0); };
  ASSERT_TRUE(perf_connect(m, [&](zan_error_word&) { return api; })) << (ui.alerts.empty() ? "" : ui.alerts[0]);
  EXPECT_EQ(ui.dispatches, 2);
  EXPECT_EQ(ui.alerts, std::vector<std::string>{"Wrong passwords. Please retry."});
  EXPECT_EQ(ui.password_servers, (std::vector<std::string>{"Scripted", "Scripted"}));
  EXPECT_TRUE(ui.password_locked[0]);
  EXPECT_EQ(ui.device_key_asks, 1);
  // One init was refused as locked and the second, with the typed key, went through.
  EXPECT_EQ(server.InitOptions().size(), 2u);
  EXPECT_EQ(zan_text(state.port->device->name), "Scripted 1.0.0");
  zan_error_word e = 0;
  api->close_port(state.port, &e);

  // Abort is remembered: the refused server is not asked again and no port stays open.
  perf_password_cache cache;
  const zan_server_info info = server.Info();
  ui.passwords = {std::nullopt};
  for (int i = 0; i < 2; ++i) {
    uint32_t key[4] = {};
    EXPECT_EQ(perf_open_port_with_key(api, cache, ui, info, key), nullptr);
  }
  EXPECT_EQ(ui.password_servers.size(), 3u);
  EXPECT_TRUE(krvtest::WaitFor([&] { return server.OpenClients() == 0; })) << server.OpenClients();
}
