/*
 * Checks the host helpers: reading the home folder and the broker port from the environment,
 * folding a 32-bit result into an exit status, starting programs and taking time stamps. The
 * environment tests change variables of the whole process, so each holds a ScopedEnv for its
 * variable while it does.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/core/Time.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "zan/common/ZanHost.h"

TEST(ZanHost, ReadHomeBoundsAndSlashes) {
  // Each value below is set under the guard, which puts the earlier one back.
  ScopedEnv guard("ZAN_HOME", nullptr);
  char buf[ZAN_HOME_BUFFER_SIZE];
  EXPECT_EQ(zan_read_home(buf), 0u);
  EXPECT_STREQ(buf, "");
  setenv("ZAN_HOME", "C:\\zan\\home", 1);
  // The count includes the terminating zero: 11 characters give 12. The raw read keeps the
  // backslashes; only zan_home turns them into slashes.
  EXPECT_EQ(zan_read_home(buf), 12u);
  EXPECT_STREQ(buf, "C:\\zan\\home");
  EXPECT_EQ(zan_home(), "C:/zan/home");
  setenv("ZAN_HOME", std::string(259, 'h').c_str(), 1);
  EXPECT_EQ(zan_read_home(buf), 260u);
  // A value that is too long is refused whole, not cut: 259 characters still give 260, 300 give 0
  // and an empty buffer.
  setenv("ZAN_HOME", std::string(300, 'h').c_str(), 1);
  EXPECT_EQ(zan_read_home(buf), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(zan_home(), "");
}

TEST(ZanHost, BrokerPortFromEnvironment) {
  ScopedEnv guard("ZAN_HUB_PORT", nullptr);
  EXPECT_EQ(zan_broker_port(), 3498);
  setenv("ZAN_HUB_PORT", "41000", 1);
  EXPECT_EQ(zan_broker_port(), 41000);
  EXPECT_EQ(zan_broker_port_problem(), "");
  setenv("ZAN_HUB_PORT", "", 1);
  EXPECT_EQ(zan_broker_port(), 3498);
  // A setting that is no port number reaches no port at all, and says why.
  for (const char* bad : {"0", "70000", "99999", "12ab", "abc", "-1", " 41000", "+41000", "000041000"}) {
    setenv("ZAN_HUB_PORT", bad, 1);
    EXPECT_EQ(zan_broker_port(), 0) << bad;
    EXPECT_EQ(zan_broker_port_problem(), std::string("ZAN_HUB_PORT=") + bad + " is not a port number (1 to 65535)");
  }
}

TEST(ZanHost, ExitStatusKeepsFailuresNonzero) {
  EXPECT_EQ(zan_exit_status(0), 0);
  EXPECT_EQ(zan_exit_status(0xFFFFFFFF), 255);
  // 512 is 0x200, whose low byte is 0 and would read as success to the parent process, so the
  // result comes from a higher byte. Where the low byte is nonzero, as in 0xD5CC0DA5, it is kept.
  EXPECT_EQ(zan_exit_status(512), 2);
  EXPECT_EQ(zan_exit_status(0xD5CC0DA5), 0xA5);
  EXPECT_EQ(zan_exit_status(0xEEEE0001), 1);
  EXPECT_EQ(zan_exit_status(0x08000000), 8);
}

TEST(ZanHost, RunProgramStartsWithoutShell) {
  const TempDir folder;
  const std::string dir = folder.Path();
  const std::string script = dir + "/marker";
  {
    // The inner block closes the stream, so the script is written out and no longer open for
    // writing when it is started.
    std::ofstream f(script);
    f << "#!/bin/sh\ntouch made\n";
  }
  chmod(script.c_str(), 0755);
  EXPECT_TRUE(zan_run_program_in(script, dir));
  // The script may still be running when the call returns, so its file is polled for up to 10
  // seconds. It touches a relative name, which lands in this folder only if the program was
  // started there.
  const ULONGLONG start = GetTickCount64();
  while (access((dir + "/made").c_str(), F_OK) != 0 && GetTickCount64() - start < 10000) Sleep(5);
  EXPECT_EQ(access((dir + "/made").c_str(), F_OK), 0);
  EXPECT_FALSE(zan_run_program(dir + "/missing"));
  EXPECT_FALSE(zan_run_program_in(script, dir + "/no-such-folder"));
}

TEST(ZanHost, TimeStampCountsUp) {
  const uint64_t a = zan_time_stamp();
  Sleep(2);
  EXPECT_GT(zan_time_stamp(), a);
}
