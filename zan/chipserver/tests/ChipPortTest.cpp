// The probe slot without a probe, the plug-in's loading, the configuration reader of the chip
// server and the probe's pin maps and IO reply decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "zan/chipserver/ChipDevIf.h"
#include "zan/chipserver/ChipPort.h"
#include "zan/chipserver/UsbChipServer.h"
#include "zan/common/ZanDeviceFamily.h"
#include "zan/include/ZanPackets.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/probe/tests/FakeFtdi.h"

namespace {

// Runs a slot against a fake D2XX layer, an empty plug-in folder and a clock the test moves by
// hand. The plug-in state, its folder and the clock are shared by the whole process, so SetUp
// replaces them and TearDown puts them back for the tests that follow.
struct NoProbe : ::testing::Test {
  jqx_test::FakeFtdiScope ftdi;  // no FT2232 at all
  // In milliseconds; the clock callback reads this member at each call, so adding to it moves the
  // slot's time at once.
  uint64_t now = 100000;
  void SetUp() override {
    zan_chip_forget_plugin();
    zan_chip_set_plugin_folder(temp.Path());
    zan_chip_set_clock([this] { return now; });
  }
  void TearDown() override {
    // The callback holds `this`, so it has to go before the fixture is destroyed.
    zan_chip_set_clock(nullptr);
    zan_chip_set_plugin_folder("");
    zan_chip_forget_plugin();
  }
  TempDir temp;
};

TEST_F(NoProbe, ConnectFailsAndRetriesOnlyAfterASecond) {
  zan_device_port* port = zan_chip_port_new(nullptr, false);
  zan_error_word se = 0;
  port->port_install_callbacks(port, nullptr, nullptr, nullptr, &se);
  // Installing the callbacks already tries to open a probe at time 100000, so this count is the
  // baseline that the later connects are measured against.
  const int afterInstall = ftdi.fake->createCalls;
  EXPECT_GT(afterInstall, 0);
  zan_device_info info;
  uint8_t e = 0;
  port->port_connect_device(port, 0, &info, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(ftdi.fake->createCalls, afterInstall);  // within the second: no new open
  // The time is now 100999, still inside the second since the attempt at 100000.
  now += 999;
  e = 0;
  port->port_connect_device(port, 0, &info, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(ftdi.fake->createCalls, afterInstall);
  // Now 101000: exactly 1000 ms after the attempt is enough for a new one, so the limit itself
  // belongs to the retry side.
  now += 1;
  e = 0;
  port->port_connect_device(port, 0, &info, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);
  EXPECT_GT(ftdi.fake->createCalls, afterInstall);

  // The access-hardware record still answers, with no probe versions.
  uint8_t buf[96];
  uint16_t done = 0;
  // The error byte is cleared before each call, so that a value left by the previous one cannot
  // satisfy the check.
  e = 0;
  port->port_read(port, 0, ZAN_MAP_ACCESS_HW, DAE_AR_ECF_INFO, 96, buf, &done, &e);
  EXPECT_EQ(e, 0);
  ASSERT_EQ(done, 96);
  zan_ecf_name_info record;
  zan_decode_ecf_name_info(buf, record);
  EXPECT_EQ(zan_text(record.name), "JTAG over USB Chip");
  EXPECT_EQ(record.major_numbers[0], 2);
  EXPECT_EQ(record.major_numbers[1], 0);
  EXPECT_EQ(record.minor_numbers[0], 2);
  EXPECT_EQ(record.minor_numbers[2], 0);
  // Options that need a probe do nothing; other maps need a device.
  e = 0;
  // The access-hardware map is reachable without a probe, hence DEVICE_DATA here and DEVICE_ACCESS
  // for map 0 below. `done` still holds 96 from the read above, so the 0 shows that the failing
  // read sets it.
  port->port_read(port, 0, ZAN_MAP_ACCESS_HW, DAE_ARW_JTAG_TCK_FREQUENCY, 4, buf, &done, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 0);
  e = 0;
  port->port_read(port, 0, 0, 0, 4, buf, &done, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);
  e = 0;
  port->port_init_device(port, 0, nullptr, 0, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);
  port->port_close(port, 0);
}

// The plug-in is looked for in one folder only; what it does wrong goes to the log.
TEST_F(NoProbe, PluginLoading) {
  const std::string plugin = temp / ZAN_CHIP_PLUGIN_FILE;
  // One state of the plug-in folder: `prepare` puts the file there, `version` goes into the
  // environment variable set for the test plug-in, and `lines` is the expected log. The version
  // has the major number in the high byte, so 0x0201 is reported as V2.1.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* version;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"none present", [] {}, nullptr, {}},
      {"no library", [&] { std::ofstream(plugin) << "not a library\n"; }, nullptr,
       {"WARNING: zan_server_eha_vok_ubq.so is no loadable library: "}},
      {"another API version",
       [&] { std::filesystem::copy_file(KRV_TEST_BIN_DIR "/chip_test_plugin.so", plugin); }, "0x0201",
       {"WARNING: zan_server_eha_vok_ubq.so has wrong API version. \n",
        "         API version is V2.1 instead of V2.2\n"}},
      {"the right version", [&] { std::filesystem::copy_file(KRV_TEST_BIN_DIR "/chip_test_plugin.so", plugin); },
       "0x0202", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // copy_file without options fails on an existing target, and a file left by the previous case
    // would also spoil "none present".
    std::filesystem::remove(plugin);
    c.prepare();
    ScopedEnv version("ZAN_TEST_PLUGIN_VERSION", c.version);
    // Without this the outcome of the previous case would stand, since a process looks for the
    // plug-in once. The environment variable is set before the slot below loads it.
    zan_chip_forget_plugin();
    const std::string logPath = temp / "log.txt";
    std::FILE* log = std::fopen(logPath.c_str(), "w");
    zan_device_port* port = zan_chip_port_new(log, false);
    zan_error_word se = 0;
    port->port_install_callbacks(port, nullptr, nullptr, nullptr, &se);
    const auto* slot = static_cast<zan_chip_slot*>(port->instance);
    EXPECT_EQ(slot->plugin != nullptr, std::string(c.what) == "the right version");
    // A second slot does not load it again.
    zan_device_port* second = zan_chip_port_new(log, false);
    second->port_install_callbacks(second, nullptr, nullptr, nullptr, &se);
    port->port_close(port, 0);
    second->port_close(second, 0);
    // Closing flushes the buffered text, so the log has to be closed before it is read back.
    std::fclose(log);
    const std::string text = ReadAll(logPath);
    std::string expected;
    for (const auto& l : c.lines) expected += l;
    // A single expected line is compared as a prefix only, because the text after its colon is not
    // fixed here. Two lines must match the whole log with one empty line after them, and no lines
    // means an empty log.
    if (c.lines.size() == 1) EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
    else if (c.lines.empty()) EXPECT_EQ(text, "");
    else EXPECT_EQ(text, expected + "\n");
  }
}

// The stream is handed over at its end, right after writing, so the reader has to go back to the
// start by itself. The temporary file vanishes when it is closed.
zan_chip_config Config(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  zan_chip_config c = zan_chip_read_config(f);
  std::fclose(f);
  return c;
}

// The device table's supported parts and the server's family table meet: each family of the table
// has supported parts, each supported part reaches its family's handler, and the server is built
// with every handler kind (a miss anywhere would leave a device on the default handler, silently).
TEST(ChipFamilies, SupportedPartsAndTheFamilyTableMeet) {
  size_t count = 0;
  const ChipFamilyRow* rows = zan_chip_family_rows(&count);
  std::map<uint32_t, ChipHandlerKind> table;
  for (size_t i = 0; i < count; ++i) {
    // emplace refuses a key that is already there, so a family listed twice fails here instead of
    // silently losing its second row.
    EXPECT_TRUE(table.emplace(rows[i].family, rows[i].kind).second) << rows[i].family;
    EXPECT_NE(rows[i].kind, ChipHandlerKind::Default) << rows[i].family;
  }
  std::set<uint32_t> supported;
  for (uint32_t id : zan_device_ids_with_role(ZAN_ROLE_CHIP_SUPPORTED)) {
    const uint32_t family = zan_chip_supported_family(id);
    supported.insert(family);
    // This has to stop the test: table[family] on the next line would insert a missing family and
    // so hide the gap from the loop over the table below.
    ASSERT_TRUE(table.count(family)) << std::hex << id << ": its family has no handler row";
    EXPECT_EQ(zan_chip_handler_kind(id), table[family]) << std::hex << id;
    EXPECT_STRNE(zan_device_family_name(id, 3), "Unknown Device") << std::hex << id;
  }
  // The opposite direction: a row whose family no supported part reaches is reported as well.
  for (const auto& [family, kind] : table) EXPECT_TRUE(supported.count(family)) << family << ": no supported part";
  // Starts at 1 to leave out Default, the one kind for which no handler object is expected.
  for (size_t kind = 1; kind < kChipHandlerKinds; ++kind)
    EXPECT_NE(zan_chip_new_handler(static_cast<ChipHandlerKind>(kind)), nullptr) << kind;
  EXPECT_EQ(zan_chip_new_handler(ChipHandlerKind::Default), nullptr);
}

TEST(ChipConfig, Cases) {
  struct Case {
    const char* text;
    uint32_t slots;
    uint32_t trace;
    bool ignore;
  };
  // Slot numbers are clamped to 1..16: 0 gives 1, while 40 and -1 give 16. The C prefixes count,
  // so 0x10 is 16 and 010 is octal 8; a key without a number keeps the default of 4. A trace level
  // of 4 is out of range and becomes 0, and of two trace lines the first wins.
  const Case cases[] = {
      {"", 4, 0, false},
      {"ZAN_USB_MAX_DEVICES 0\n", 1, 0, false},
      {"ZAN_USB_MAX_DEVICES 40\n", 16, 0, false},
      {"ZAN_USB_MAX_DEVICES -1\n", 16, 0, false},
      {"ZAN_USB_MAX_DEVICES 0x10\n", 16, 0, false},
      {"ZAN_USB_MAX_DEVICES 010\n", 8, 0, false},
      {"ZAN_USB_MAX_DEVICES\n", 4, 0, false},
      {"IGNORE_FTDI_DEVICE_NAME 0\n", 4, 0, true},
      {"x IGNORE_FTDI_DEVICE_NAME # off\n", 4, 0, true},
      {"# IGNORE_FTDI_DEVICE_NAME\n", 4, 0, false},
      {"#ZAN_PKT_TRACE_OPTION 2\n", 4, 0, false},
      {"ZAN_PKT_TRACE_OPTION 4\n", 4, 0, false},
      {"ZAN_PKT_TRACE_OPTION 2\nZAN_PKT_TRACE_OPTION 3\n", 4, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const zan_chip_config config = Config(c.text);
    EXPECT_EQ(config.slots, c.slots);
    EXPECT_EQ(config.trace, c.trace);
    EXPECT_EQ(config.ignoreNames, c.ignore);
  }
  // Without a file: no key, an empty password text; without the key: the default text.
  const zan_chip_config none = zan_chip_read_config(nullptr);
  EXPECT_EQ(none.password, "");
  EXPECT_EQ(none.slots, 4u);
  const zan_chip_config noKey = Config("ZAN_USB_MAX_DEVICES 2\n");
  EXPECT_EQ(noKey.password, "Mt qcadodiy yws");
  EXPECT_EQ(noKey.key[0] | noKey.key[1] | noKey.key[2] | noKey.key[3], 0u);
  // A password may hold a '#'; a blank ends it.
  uint32_t key[4];
  // The expected words come from the same derivation function, so the check is that the reader
  // passes on the whole text, including the part after '#'.
  zan_server_key_from_password("pa#ss", key);
  const zan_chip_config hash = Config("ZAN_SERVER_PASSWORD pa#ss\n");
  EXPECT_EQ(hash.password, "pa#ss");
  EXPECT_EQ(std::memcmp(hash.key, key, sizeof key), 0);
  EXPECT_EQ(hash.key[3], 0u);
  EXPECT_EQ(Config("ZAN_SERVER_PASSWORD two words\n").password, "two");
}

TEST(ChipConfig, LinesLongerThan255CharactersAreCutAndReported) {
  // The key behind the 255th character is no line of its own.
  const std::string longLine = std::string(260, 'x') + " ZAN_USB_MAX_DEVICES 2\n";
  // The 260 x's alone pass the limit, so the slot key behind them is cut off and the default of 4
  // stays. The trace key on the third line shows that reading goes on at the next real line, not
  // in the middle of the long one.
  const zan_chip_config config = Config("# first\n" + longLine + "ZAN_PKT_TRACE_OPTION 1\n");
  EXPECT_EQ(config.slots, 4u);
  EXPECT_EQ(config.trace, 1u);
  // Lines count from 1 and comment lines are counted too, so the long one is number 2.
  EXPECT_EQ(config.longLines, std::vector<unsigned>{2});
  // The limit itself: 255 characters before the line break still fit and are not reported.
  EXPECT_TRUE(Config(std::string(255, 'y') + "\n").longLines.empty());
}

TEST(ChipLog, CreatedPrivateAndNeverThroughALink) {
  TempDir temp;
  const std::string target = temp.Write("elsewhere.txt", "keep\n");
  std::filesystem::create_symlink(target, temp / ZAN_CHIP_LOG_FILE);
  EXPECT_EQ(zan_chip_open_log(temp.Path()), nullptr);
  // Not only is the open refused, the link's target also keeps its content, so the truncation
  // never reached it.
  EXPECT_EQ(ReadAll(target), "keep\n");
  // This removes the link itself, not the file it points to, so the next open creates a new file.
  std::filesystem::remove(temp / ZAN_CHIP_LOG_FILE);
  std::FILE* log = zan_chip_open_log(temp.Path());
  ASSERT_NE(log, nullptr);
  std::fclose(log);
  // Compared for equality over all permission bits, so any access for group or others fails the
  // test.
  EXPECT_EQ(std::filesystem::status(temp / ZAN_CHIP_LOG_FILE).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(ChipProbe, PinMapsOfTheKinds) {
  EXPECT_EQ(jda_probe_kind(JQX_MAKER_VENDOR_ID << 16 | JOU_PID_MODEL_A), JdaProbeKind::A);
  EXPECT_EQ(jda_probe_kind(JQX_MAKER_VENDOR_ID << 16 | JOU_PID_MODEL_B), JdaProbeKind::B);
  EXPECT_EQ(jda_probe_kind(JQX_MAKER_VENDOR_ID << 16 | JOU_PID_MODEL_C[3]), JdaProbeKind::C);
  EXPECT_EQ(jda_probe_kind(JQX_MAKER_VENDOR_ID << 16 | JOU_PID_MODEL_C2), JdaProbeKind::D);
  // The product id of model A under another vendor is no model A: both halves of the USB id decide
  // the kind.
  EXPECT_EQ(jda_probe_kind(0x0403u << 16 | JOU_PID_MODEL_A), JdaProbeKind::Other);
  struct Case {
    JdaProbeKind kind;
    uint32_t control;
    uint32_t mode;
    uint32_t raw;
  };
  // Raw bit 24 of kind A belongs to control bit 31 in JTAG mode and to control bit 24 in QLK mode,
  // so the mode is part of the lookup. A raw value of 0 means that the kind has no pin for that
  // control bit: 0x0100 gives 0x02 on kind C but nothing on A. The last row maps three control
  // bits at once.
  const Case cases[] = {
      {JdaProbeKind::A, 1u << 31, JDA_WIRE_JTAG, 1u << 24},
      {JdaProbeKind::A, 1u << 24, JDA_WIRE_QLK, 1u << 24},
      {JdaProbeKind::A, 1u << 30, JDA_WIRE_JTAG, 1u << 27},
      {JdaProbeKind::B, 0x2000, JDA_WIRE_JTAG, 0x80},
      {JdaProbeKind::C, 0x0004, JDA_WIRE_JTAG, 0x80},
      {JdaProbeKind::D, 0x0200, JDA_WIRE_JTAG, 0x10},
      {JdaProbeKind::D, 1u << 28, JDA_WIRE_JTAG, 0},
      {JdaProbeKind::C, 0x0100, JDA_WIRE_JTAG, 0x02},
      {JdaProbeKind::A, 0x0100, JDA_WIRE_JTAG, 0},
      {JdaProbeKind::Other, 0x00210001, JDA_WIRE_JTAG, 0x2C},
  };
  // Each row is checked in both directions, but only raw bits 1 to 7 are expected to read back:
  // 0x80 on kind B must give 0x2000 again, while 1 << 24 on kind A must give 0.
  for (const Case& c : cases) {
    EXPECT_EQ(jda_raw_of_control(c.control, c.kind, c.mode), c.raw) << std::hex << c.control;
    // The GPIO pins read back into the same control bits; TCK, TDI and TMS are never read.
    EXPECT_EQ(jda_control_of_raw(c.raw, c.kind, c.mode), (c.raw & 0xFE) ? c.control : 0u) << std::hex << c.control;
  }
}

}  // namespace
