// The USB box server's own rules in process: its configuration, and what it does with a box's
// description record (the log, the firmware file check, the update program's start).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/core/NamedMutex.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "zan/boxserver/BoxServer.h"
#include "zan/include/ZanProtocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Parses the text the way the server does, from an open file. The stream is a temporary, so it is
// flushed and closed at the end of its statement, before fopen reads the same path. The
// configuration is returned by value and outlives the file.
zan_box_config ConfigOf(const std::string& text) {
  TempDir dir;
  std::ofstream(dir / "zan_server_config.ini") << text;
  std::FILE* f = std::fopen((dir / "zan_server_config.ini").c_str(), "r");
  const zan_box_config config = zan_box_read_config(f);
  std::fclose(f);
  return config;
}

// Each row gives a file text and the three values expected from it. The device count is held to 1
// through 16: 0 becomes 1 and 20 becomes 16. Numbers may be hexadecimal (0x8 gives 8), a '#' after
// a number ends the value, and a key behind a '#' leaves the default of 4. A trace option of 4 is
// not taken and reads as 0, while 2 is kept. A password ends at the first space but keeps its '#'.
TEST(BoxServerConfig, KeysAsTheServerReadsThem) {
  struct Case {
    const char* text;
    uint32_t devices, trace;
    const char* password;
  } cases[] = {
      {"ZAN_USB_MAX_DEVICES 0\n", 1, 0, "Mt qcadodiy yws"},
      {"ZAN_USB_MAX_DEVICES 15\n", 15, 0, "Mt qcadodiy yws"},
      {"ZAN_USB_MAX_DEVICES 16\n", 16, 0, "Mt qcadodiy yws"},
      {"ZAN_USB_MAX_DEVICES 20\n", 16, 0, "Mt qcadodiy yws"},
      {"ZAN_USB_MAX_DEVICES 0x8 # eight\nZAN_PKT_TRACE_OPTION 2 # 3\n", 8, 2, "Mt qcadodiy yws"},
      {"# ZAN_USB_MAX_DEVICES 9\nZAN_PKT_TRACE_OPTION 4\n", 4, 0, "Mt qcadodiy yws"},
      {"ZAN_SERVER_PASSWORD se#cret more\n", 4, 0, "se#cret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const zan_box_config config = ConfigOf(c.text);
    EXPECT_EQ(config.devices, c.devices);
    EXPECT_EQ(config.trace, c.trace);
    EXPECT_EQ(config.password, c.password);
  }
  // A password with a '#' is taken whole; without one the key words are 0.
  uint32_t key[4];
  zan_server_key_from_password("se#cret", key);
  const zan_box_config keyed = ConfigOf("ZAN_SERVER_PASSWORD se#cret\n");
  EXPECT_EQ(std::vector<uint32_t>(keyed.key, keyed.key + 4), std::vector<uint32_t>(key, key + 4));
  // Rules out that the comparison above passed on two all-zero keys.
  EXPECT_NE(keyed.key[0], 0u);
  const zan_box_config open = ConfigOf("ZAN_USB_MAX_DEVICES 2\n");
  // The OR of the four words is 0 only when each of them is 0.
  EXPECT_EQ(open.key[0] | open.key[1] | open.key[2] | open.key[3], 0u);
  EXPECT_FALSE(open.enforceFirmwareDownload);
  // This key takes no value; its presence alone turns the option on.
  EXPECT_TRUE(ConfigOf("ZAN_USB_ED_ENFORCE_FW_DOWNLOAD\n").enforceFirmwareDownload);
  EXPECT_EQ(zan_box_read_config(nullptr).devices, ZAN_BOX_DEFAULT_DEVICES);
}

// The length limit is 64 characters: 64 pass and 65 do not. Empty names, the folder names "." and
// "..", both kinds of slash, control characters, spaces and a leading '-' are refused too, since
// the name ends up both in a path and in an argument of the update program.
TEST(BoxServerConfig, FirmwareNamesThatStayInTheFolder) {
  EXPECT_TRUE(zan_box_plain_firmware_name("box-sim.fw"));
  EXPECT_TRUE(zan_box_plain_firmware_name(std::string(64, 'a')));
  for (const std::string& bad :
       {std::string(), std::string(65, 'a'), std::string("."), std::string(".."), std::string("../x.fw"),
        std::string("a/b"), std::string("a\\b"), std::string("a\nb"), std::string("\x7f"),
        std::string("a -force -erase.img"), std::string("-erase"), std::string("a\tb")})
    EXPECT_FALSE(zan_box_plain_firmware_name(bad)) << bad;
}

// A box's description record.
Bytes Record(uint32_t uid, uint8_t kind, uint16_t version, uint32_t flags, const std::string& name) {
  // Twelve fixed bytes come first: the identifier at 0, the kind at 4, the version at 6 and the
  // flags at 8, with byte 5 left 0. The name follows with its terminating 0, so "box-sim.fw" makes
  // a record of 12 + 10 + 1 = 23 bytes. Version 0x0105 is logged as V1.5, the high byte being the
  // major number.
  Bytes r(12, 0);
  zan_put_u32(r.data(), uid);
  r[4] = kind;
  zan_put_u16(r.data() + 6, version);
  zan_put_u32(r.data() + 8, flags);
  r.insert(r.end(), name.begin(), name.end());
  r.push_back(0);
  return r;
}

// Hands description records straight to the server object, with no server process or USB box, and
// looks at the two visible results: the log text and the arguments of the started update program.
class BoxAttach : public ::testing::Test {
 protected:
  // Optional because runtime_, whose path it needs, is declared later and is not yet constructed
  // when this member is. SetUp fills it in.
  std::optional<ScopedEnv> runtimeEnv_;
  void SetUp() override {
    runtimeEnv_.emplace("KRV_RUNTIME_DIR", runtime_.Path());
    std::filesystem::create_directories(dir_ / "firmware");
    // The update program's stand-in writes its arguments, one a line.
    const std::string program = dir_ / "firmware/UpdateFw2";
    // The arguments go to args.tmp first and are then renamed, so a test polling for args.txt
    // cannot find it half written.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                              "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n";
    // A file made by ofstream has no execute permission, and the update program has to be started
    // as a program.
    chmod(program.c_str(), 0755);
    app_.SetFirmwareFolder(dir_ / "firmware");
  }
  // Replaces box-sim.fw with a bare 32-byte header: the signature at 0, a constant word at 4, the
  // version at 8 and zeros after that.
  void Firmware(uint32_t signature, uint16_t version) {
    Bytes h(32, 0);
    zan_put_u32(h.data(), signature);
    zan_put_u32(h.data() + 4, 0x2984BEAF);
    zan_put_u16(h.data() + 8, version);
    std::ofstream(dir_ / "firmware/box-sim.fw", std::ios::binary).write(reinterpret_cast<const char*>(h.data()), 32);
  }
  // The log of one report, and the update program's arguments ("" when it did not start).
  std::pair<std::string, std::string> Attach(const Bytes& record, bool expectStart) {
    // Removes what an earlier report left, so an args.txt found afterwards belongs to this one.
    std::filesystem::remove(dir_ / "firmware/args.txt");
    const std::string logPath = dir_ / "log.txt";
    std::FILE* log = std::fopen(logPath.c_str(), "w");
    app_.SetLog(log);
    app_.BoxAttached(record.data(), record.size());
    std::fclose(log);
    // The file is closed by now, so the server must not keep the pointer until the next report.
    app_.SetLog(nullptr);
    std::string args;
    if (expectStart) {
      // The update program runs as a process of its own and may finish after BoxAttached returns,
      // hence the wait.
      EXPECT_TRUE(krvtest::WaitFor([&] { return std::filesystem::exists(dir_ / "firmware/args.txt"); }, 10000));
      args = ReadAll(dir_ / "firmware/args.txt");
    }
    return {ReadAll(logPath), args};
  }

  TempDir runtime_, dir_;
  CMain app_{ZAN_BOX_TEXTS_USB_BOX};
};

TEST_F(BoxAttach, BoxWithFirmwareAgainstItsFile) {
  const Bytes box = Record(0x5A0000C1, 0x20, 0x0105, 2, "box-sim.fw");
  const std::string head =
      "\nJTAG over USB Box (unique ID 0x5A0000C1) attached (Firmware V1.5)\n  Associated firmware file is box-sim.fw\n";
  struct Case {
    const char* what;
    uint32_t signature;
    uint16_t version;
    const char* log;
  } cases[] = {
      {"same version", 0x5ACC3796, 0x0105, "  Firmware file has same version number. No update required\n\n"},
      {"lower version", 0x5ACC3796, 0x0104,
       "  WARNING: Firmware file has lower version number (V1.4) than\n           the firmware in the Box. It will be "
       "ignored\n\n"},
      {"corrupted header", 0x5ACC3797, 0x0106, "  WARNING: Firmware file is corrupted. It will be ignored\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The box stays at V1.5 while its file is rewritten for each row.
    Firmware(c.signature, c.version);
    EXPECT_EQ(Attach(box, false).first, head + c.log);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "firmware/args.txt"));
  }
  // A newer file starts the update program with the box's identifier and the file's name.
  Firmware(0x5ACC3796, 0x0106);
  const auto [log, args] = Attach(box, true);
  EXPECT_EQ(log,
            head + "  Firmware file has higher version number (V1.6)\n  Firmware update tool started successfully\n\n");
  EXPECT_EQ(args, "-batch\n-id=0x5A0000C1\n-fw=box-sim.fw\n");
  // While the update program holds its mutex, only the warning.
  platform::NamedMutex running(ZAN_BOX_UPDATE_MUTEX);
  // The test holds the mutex itself, in place of a running update program.
  ASSERT_TRUE(running.TryLock());
  EXPECT_EQ(Attach(box, false).first, head +
                                          "  Firmware file has higher version number (V1.6)\n"
                                          "  WARNING: Update tool is already running\n"
                                          "           Please close the tool and plug-in the box again\n\n");
  running.Unlock();
  // A short header is as corrupted as a wrong signature.
  std::ofstream(dir_ / "firmware/box-sim.fw") << "short";
  // Five bytes cannot fill the 32-byte header.
  EXPECT_EQ(Attach(box, false).first, head + "  WARNING: Firmware file is corrupted. It will be ignored\n\n");
}

TEST_F(BoxAttach, OtherKindsAndRecordsThatAreRefused) {
  // Boot mode: the update program without -fw.
  auto [log, args] = Attach(Record(0x5A0000B0, 0x19, 0, 0, ""), true);
  EXPECT_EQ(log,
            "\nJTAG over USB Box (unique ID 0x5A0000B0) attached\n  Firmware update tool started successfully\n\n");
  EXPECT_EQ(args, "-batch\n-id=0x5A0000B0\n");

  // An empty log means the record is passed over silently. The 4-byte record ends before its kind
  // at offset 4 and logs nothing; the 8-byte one has kind 0x20 but stops before the flags at
  // offset 8, and gets a warning.
  struct Case {
    const char* what;
    Bytes record;
    const char* log;
  } cases[] = {
      {"pre-release", Record(1, 0x61, 0x0100, 0, "x"),
       "\nWARNING: Outdated (Dec. 2004) pre-release JTAG over USB Box attached\n\n"},
      {"flags that do not match", Record(1, 0x20, 0x0100, 4, "box-sim.fw"),
       "\nunexpected type of Sorbin / USB Box detected!\n\n"},
      {"another kind", Record(1, 0x33, 0x0100, 2, "box-sim.fw"), ""},
      {"a record of 4 bytes", Bytes{1, 2, 3, 4}, ""},
      {"a record shorter than its fields", Bytes{1, 2, 3, 4, 0x20, 0, 1, 1},
       "\nWARNING: USB box description of 8 bytes is shorter than its fields; the box is ignored\n\n"},
      {"a name with a separator", Record(2, 0x20, 0x0100, 2, "../box-sim.fw"),
       "\nJTAG over USB Box (unique ID 0x00000002) attached (Firmware V1.0)\n  Associated firmware file is "
       "../box-sim.fw\n  No update available in firmware directory\n\n"},
      {"the parent folder", Record(2, 0x20, 0x0100, 2, ".."),
       "\nJTAG over USB Box (unique ID 0x00000002) attached (Firmware V1.0)\n  Associated firmware file is ..\n  No "
       "update available in firmware directory\n\n"},
      {"no such file", Record(2, 0x20, 0x0100, 2, "none.fw"),
       "\nJTAG over USB Box (unique ID 0x00000002) attached (Firmware V1.0)\n  Associated firmware file is none.fw\n  "
       "No update available in firmware directory\n\n"},
  };
  // V2.0 is above the V1.0 in the rows that name a file, so a missing start cannot be put down to
  // the version.
  Firmware(0x5ACC3796, 0x0200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Attach(c.record, false).first, c.log);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "firmware/args.txt"));
  }
  // A name that would carry switches into the update program starts nothing, even with a newer
  // file of that name in the folder.
  for (const std::string name : {"a -force -erase.img", "-erase"}) {
    SCOPED_TRACE(name);
    // With the file really there, only the name itself can be the reason for the refusal, although
    // the log words it like a missing file.
    std::filesystem::copy_file(dir_ / "firmware/box-sim.fw", dir_ / ("firmware/" + name),
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(Attach(Record(4, 0x20, 0x0100, 2, name), false).first,
              "\nJTAG over USB Box (unique ID 0x00000004) attached (Firmware V1.0)\n  Associated firmware file is " +
                  name + "\n  No update available in firmware directory\n\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "firmware/args.txt"));
  }
  // An update program that cannot start.
  std::filesystem::remove(dir_ / "firmware/UpdateFw2");
  // Kind 0x19 needs no firmware file, so the report goes straight to the start, which fails
  // because the program was just removed.
  EXPECT_EQ(Attach(Record(3, 0x19, 0, 0, ""), false).first,
            "\nJTAG over USB Box (unique ID 0x00000003) attached\n  ERROR: Could not start /firmware/UpdateFw2\n\n");
}

}  // namespace
