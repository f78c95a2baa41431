// Another user of the same host against this user's broker and LOMA, and this user's programs
// against another user's broker: the real programs, the other side run as a second Unix user made
// for the test. Nobody but the user (and root) uses the probe, ends the programs or takes the
// registrations; a client and a server trust only a broker of their own user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/OutsideTool.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SecondUser.h"
#include "tests/support/TempDir.h"
#include "zan/common/ZanHubClient.h"
#include "zan/server/tests/LomaTestClient.h"

namespace {

using krvtest::WaitFor;
using lomatest::Client;

class SecondUserLoma : public ::testing::Test {
 protected:
  void SetUp() override {
    KRV_NEED_SECOND_USER(other);
    uid = std::to_string(other.Uid());
    otherRuntime = other.Folder();
    otherWork = other.Folder();
  }
  // The user goes, and what still runs as it, whatever the test's outcome.
  void TearDown() override { other.Remove(); }
  // The environment of the other user's programs: its own lock folder, the broker port given.
  std::vector<std::string> OtherEnv(uint16_t port) const {
    return {"ZAN_HUB_PORT=" + std::to_string(port), "KRV_RUNTIME_DIR=" + otherRuntime, "HOME=" + otherWork};
  }
  size_t Listed(uint16_t port) {
    std::vector<zan_server_info> list;
    return krvtest::BrokerList(port, 1, &list) ? list.size() : 0;
  }

  krvtest::SecondUser other;
  std::string uid, otherRuntime, otherWork;
  TempDir out;
};

// The victim's broker (its diagnostics in a file) and LOMA; the other user's zan_stop, LOMA and a
// session of its own at the victim's LOMA are each refused with a line, and the victim's programs
// go on serving the victim.
TEST_F(SecondUserLoma, AnotherUsersStopRegistrationAndSessionAreRefused) {
  krvtest::Broker broker;
  const std::string brokerLog = out / "broker.txt";
  {
    ScopedEnv trace("ZAN_HUB_TRACE", "1");
    broker.process.RedirectOutput(brokerLog);
    ASSERT_TRUE(broker.Start());
  }
  krvtest::Server loma;
  loma.askToEnd = [](uint16_t port) {
    Client c;
    if (c.Open(port) && c.Identify("victim") == 0) c.Terminate();
  };
  ASSERT_TRUE(loma.Start(broker.port, "LOMA", "ZAN_PKT_TRACE_OPTION 1\n")) << loma.Output();
  const uint32_t brokerPid = krvtest::BrokerPid(broker.port);

  // zan_stop: the list and the terminate request are refused; the broker and LOMA stay.
  const krvtest::ProgramRun stop = other.Run({KRV_BIN_DIR "/zan_stop"}, OtherEnv(broker.port), out.Path());
  EXPECT_EQ(stop.code, 1) << stop.out << stop.err;
  EXPECT_NE(stop.err.find("still answers"), std::string::npos) << stop.err;
  EXPECT_EQ(krvtest::BrokerPid(broker.port), brokerPid);
  EXPECT_TRUE(loma.process.IsRunning());
  EXPECT_EQ(Listed(broker.port), 1u);

  // The other user's LOMA registers: refused; it ends when no broker identifies itself.
  std::ofstream(otherWork + "/zan_server_config.ini") << "ZAN_SERVER_BROKER_TIMEOUT_MS 3000\n";
  const krvtest::ProgramRun intruder = other.Run({KRV_BIN_DIR "/LOMA"}, OtherEnv(broker.port), out.Path(), otherWork);
  EXPECT_EQ(intruder.code, 0xA5) << intruder.out << intruder.err;
  EXPECT_EQ(Listed(broker.port), 1u);

  // A session and a terminate of the other user's own, straight at the victim's LOMA.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setresgid(other.Uid(), other.Uid(), other.Uid()) != 0 || setresuid(other.Uid(), other.Uid(), other.Uid()) != 0)
      _exit(10);
    Client session, ender;
    if (!session.Open(loma.port) || session.Identify("intruder") != ZAN_ERR_SERVER_LOCKED) _exit(11);
    if (!ender.Open(loma.port) || ender.Terminate() != ZAN_ERR_COMMAND_FAILED) _exit(12);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_TRUE(loma.process.IsRunning());

  // The victim is served as before.
  Client mine;
  ASSERT_TRUE(mine.Open(loma.port));
  EXPECT_EQ(mine.Identify("victim"), 0u);
  EXPECT_EQ(mine.Connect(ZAN_PORT_DUMMY_DEVICE, 0), 0u);

  const std::string refused = " of user " + uid + " refused";
  const std::string hub = ReadAll(brokerLog), server = loma.Output();
  EXPECT_NE(hub.find("Warning - server list request" + refused), std::string::npos) << hub;
  EXPECT_NE(hub.find("Warning - terminate request" + refused), std::string::npos) << hub;
  EXPECT_NE(hub.find("Warning - registration" + refused), std::string::npos) << hub;
  EXPECT_NE(server.find("session" + refused), std::string::npos) << server;
  EXPECT_NE(server.find("terminate request" + refused), std::string::npos) << server;
}

// The other user holds the broker port first: the victim's LOMA does not register there, the
// victim's zan_stop ends nothing of the other user's, and the client library lists no server of it.
TEST_F(SecondUserLoma, AnotherUsersBrokerIsNotTrusted) {
  krvtest::PortClaim claim;
  const uint16_t port = krvtest::FreePort(&claim);
  krvtest::StartedProgram hub;
  ASSERT_TRUE(other.Start(hub, {KRV_BIN_DIR "/zan_hub"}, OtherEnv(port), out / "hub.txt", otherWork));
  ASSERT_TRUE(WaitFor([&] { return krvtest::BrokerUp(port); })) << ReadAll(out / "hub.txt");
  uint32_t owner = 0;
  EXPECT_EQ(zan_hub_owner(port, &owner), zan_peer_owner::Other);
  EXPECT_EQ(owner, other.Uid());

  TempDir work, runtime;
  ScopedEnv portEnv("ZAN_HUB_PORT", std::to_string(port));
  ScopedEnv runtimeEnv("KRV_RUNTIME_DIR", runtime.Path());
  const krvtest::ProgramRun loma = krvtest::RunProgramIn({KRV_BIN_DIR "/LOMA"}, out.Path(), 60, work.Path());
  EXPECT_EQ(loma.code, 0xA5);
  EXPECT_EQ(loma.err, "LOMA: the broker on port " + std::to_string(port) + " is held by user " + uid +
                          ", not by user 0; not registered\n");

  const krvtest::ProgramRun stop = krvtest::RunProgramIn({KRV_BIN_DIR "/zan_stop"}, out.Path(), 60);
  EXPECT_EQ(stop.code, 1);
  EXPECT_EQ(stop.err, "zan_stop: the broker on port " + std::to_string(port) + " is held by user " + uid +
                          ", not by user 0; not ended\n");
  EXPECT_TRUE(krvtest::BrokerUp(port));

  zan_error_word error = 0;
  const zan_api_table* api = krvtest::LoadClientTable(4, &error);
  ASSERT_NE(api, nullptr);
  zan_client_info client;
  zan_set_text(client.name, "victim");
  api->init(&client, &error);
  zan_server_list list;
  error = 0;
  api->get_zan_servers("localhost", &list, &error);
  EXPECT_NE(error & ZAN_ERR_ZANHPAS, 0u);
  EXPECT_EQ(list.count, 0u);
  api->exit(1000, &error);
}

// With neither runtime setting, the lock folder is /tmp/quendra-UID, which another user may have
// made first, open to all, with a link where the broker's lock goes. The broker refuses the
// folder with one line naming it and its owner, and writes nothing through the link.
TEST_F(SecondUserLoma, AnotherUsersLockFolderIsRefusedAndNothingWrittenThroughIt) {
  const std::string folder = other.Folder();
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  TempDir mine;
  const std::string precious = mine.Write("precious.txt", "keep me\n");
  ASSERT_EQ(symlink(precious.c_str(), (folder + "/ZAN_ZANHPAS_Server.lock").c_str()), 0);
  ASSERT_EQ(lchown((folder + "/ZAN_ZANHPAS_Server.lock").c_str(), other.Uid(), other.Uid()), 0);

  krvtest::PortClaim claim;
  ScopedEnv port("ZAN_HUB_PORT", std::to_string(krvtest::FreePort(&claim)));
  ScopedEnv runtime("KRV_RUNTIME_DIR", folder);
  const krvtest::ProgramRun hub = krvtest::RunProgramIn({KRV_BIN_DIR "/zan_hub"}, out.Path(), 60);
  EXPECT_EQ(hub.code, 255);
  EXPECT_EQ(hub.err, "the runtime folder " + folder + " belongs to user " + other.Name() + " (uid " + uid +
                         "), not to user root (uid 0); refused\n");
  EXPECT_EQ(ReadAll(precious), "keep me\n");
}

}  // namespace
