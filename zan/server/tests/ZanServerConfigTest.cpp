/*
 * Writes small configuration texts to a temporary folder, runs them through zan_read_server_config
 * and checks the resulting values, including the defaults for missing or unusable entries. The
 * password reader and the loopback check are also called directly. The last test covers detection
 * of an installed server, which depends on ZAN_HOME and the current directory; both belong to the
 * whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "zan/server/ZanServer.h"
#include "zan/common/ZanServerRules.h"
#include "zan/server/ZanServerConfig.h"

namespace {
// A configuration file holding `text`, in a folder of its own.
struct ConfigFile {
  // Must stay ahead of path: members are initialised in declaration order, and path's initialiser
  // calls dir.Write.
  TempDir dir;
  std::string path;
  explicit ConfigFile(const std::string& text) : path(dir.Write("zan_server_config.ini", text)) {}
};
}  // namespace

TEST(ZanServerConfig, DeviceSlotCountIsClamped) {
  // Counts end up within 1 to 16: 0 gives 1, 40 and -1 give 16. Prefixes select the base, so 010
  // is octal 8. A non-number or a commented-out entry gives 16, as does a file that does not
  // exist.
  const struct {
    const char* text;
    uint32_t slots;
  } cases[] = {{"ZAN_USB_MAX_DEVICES 0\n", 1},   {"ZAN_USB_MAX_DEVICES 40\n", 16},
               {"ZAN_USB_MAX_DEVICES -1\n", 16}, {"ZAN_USB_MAX_DEVICES 0x4 # four\n", 4},
               {"ZAN_USB_MAX_DEVICES 010\n", 8}, {"ZAN_USB_MAX_DEVICES many\n", 16},
               {"# ZAN_USB_MAX_DEVICES 3\n", 16}};
  for (const auto& c : cases) {
    ConfigFile f(c.text);
    EXPECT_EQ(zan_read_server_config(f.path).device_slots, c.slots) << c.text;
  }
  EXPECT_EQ(zan_read_server_config("/nonexistent/zan_server_config.ini").device_slots, 16u);
}

TEST(ZanServerConfig, SimulatorHostAndPort) {
  {
    // 70000 does not fit 16 bits and comes back as 65535.
    ConfigFile f("ZAN_HDL_SIM_HOST_ADDR simhost # the simulator\nZAN_HDL_SIM_HOST_PORT 70000\n");
    const auto c = zan_read_server_config(f.path);
    EXPECT_TRUE(c.has_sim);
    EXPECT_EQ(zan_text(c.sim.host), "simhost");
    EXPECT_EQ(c.sim.port, 0xFFFFu);
  }
  {
    // A 64-character host is not accepted, yet the port is still read.
    ConfigFile f("ZAN_HDL_SIM_HOST_ADDR " + std::string(64, 'h') + "\nZAN_HDL_SIM_HOST_PORT 4567\n");
    const auto c = zan_read_server_config(f.path);
    EXPECT_FALSE(c.has_sim);
    EXPECT_EQ(c.sim.port, 4567u);
  }
}

TEST(ZanServerConfig, PasswordTraceOptionAndListenAddress) {
  {
    // The # ends the password even without a space before it.
    ConfigFile f("ZAN_SERVER_PASSWORD abcde#not part of it\nZAN_PKT_TRACE_OPTION 3\nZAN_SERVER_LISTEN_ADDR any\n");
    const auto c = zan_read_server_config(f.path);
    EXPECT_EQ(c.password, "abcde");
    EXPECT_EQ(c.password_key[0], 0xED82CD11u);
    EXPECT_EQ(c.password_key[1], 0x8B6089C8u);
    EXPECT_EQ(c.password_key[3], 0u);
    EXPECT_EQ(c.trace_option, 3u);
    EXPECT_EQ(c.listen_address, "any");
  }
  {
    // A keyword without a value falls back to the default password; option 4 gives 0, whereas 3
    // was kept above.
    ConfigFile f("ZAN_SERVER_PASSWORD\nZAN_PKT_TRACE_OPTION 4\n");
    const auto c = zan_read_server_config(f.path);
    EXPECT_EQ(c.password, ZAN_DEFAULT_SERVER_PASSWORD);
    EXPECT_EQ(c.password_key[0], 0xA944FA78u);
    EXPECT_EQ(c.trace_option, 0u);
    EXPECT_EQ(c.listen_address, "127.0.0.1");
  }
  std::FILE* none = nullptr;
  // Non-zero start values show that the call clears both outputs when there is no file.
  uint32_t key[4] = {1, 1, 1, 1};
  std::string text = "x";
  zan_config_read_password(none, key, text);
  EXPECT_EQ(key[0], 0u);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(zan_is_loopback_address("127.0.0.1"));
  EXPECT_TRUE(zan_is_loopback_address("127.1.2.3"));
  EXPECT_FALSE(zan_is_loopback_address("any"));
  EXPECT_FALSE(zan_is_loopback_address("10.0.0.1"));
}

TEST(ZanServerStart, InstalledFolderGivesTheRegistrationName) {
  const TempDir dir;
  const std::string& home = dir.Path();
  const std::string folder = home + "/servers/LOMA";
  std::filesystem::create_directories(folder);
  const std::string before = std::filesystem::current_path();
  {
    ScopedEnv homeEnv("ZAN_HOME", home + "/");  // a trailing slash is dropped
    std::filesystem::current_path(folder);
    EXPECT_TRUE(zan_is_installed_server("LOMA"));
    // The folder name is compared case-sensitively.
    EXPECT_FALSE(zan_is_installed_server("loma"));
    std::filesystem::current_path(home);
    EXPECT_FALSE(zan_is_installed_server("LOMA"));
  }
  ScopedEnv noHome("ZAN_HOME", nullptr);
  // The right folder alone is not enough without ZAN_HOME.
  std::filesystem::current_path(folder);
  EXPECT_FALSE(zan_is_installed_server("LOMA"));
  std::filesystem::current_path(before);
}
