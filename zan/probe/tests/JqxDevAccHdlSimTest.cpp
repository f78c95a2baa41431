// The HDL simulator transport against a small text-protocol peer on loopback: the peer greets,
// logs every command it receives and answers each with one NUL-terminated text.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zan/probe/JqxDevAccHdlSim.h"
#include "zan/probe/tests/HdlSimPeer.h"

namespace {

using hdlsim::SimPeer;

using Strings = std::vector<std::string>;

TEST(JqxDevAccHdlSim, GreetingWithoutWelcomeIsRefused) {
  SimPeer peer("Hello");
  CJqxDevAccHdlSim sim;
  EXPECT_EQ(sim.Connect(peer.Host()), ZAN_ERR_FATAL);
  EXPECT_FALSE(sim.Connected());
}

TEST(JqxDevAccHdlSim, UnreachableSimulatorFails) {
  int fd = zan_listen_tcp("127.0.0.1", 0);
  zan_sim_host h;
  std::strcpy(h.host, "127.0.0.1");
  h.port = static_cast<uint32_t>(zan_socket_port(fd));
  zan_close_socket(fd);  // nobody listens there now
  CJqxDevAccHdlSim sim;
  EXPECT_EQ(sim.Connect(h), ZAN_ERR_FATAL);
}

TEST(JqxDevAccHdlSim, ConnectReleasesAndClockIsFixed) {
  SimPeer peer("Welcome! HDL simulation");
  {
    CJqxDevAccHdlSim sim;
    ASSERT_EQ(sim.Connect(peer.Host()), 0u);
    EXPECT_TRUE(sim.IsSimulator());
    EXPECT_EQ(peer.Commands(), Strings{"release"});
    uint32_t d = 7;
    EXPECT_EQ(sim.ClockDivisor(400000, &d), 1000u);
    EXPECT_EQ(sim.SetClock(400000, &d), JQX_OK);
    EXPECT_EQ(sim.QueueClock(20000000, &d), JQX_OK);
  }
  // Closing hands the device back.
  Strings expect{"release", "release"};
  EXPECT_EQ(peer.Commands(), expect);
}

TEST(JqxDevAccHdlSim, TelegramsPinsAndReset) {
  SimPeer peer("Welcome!");
  CJqxDevAccHdlSim sim;
  ASSERT_EQ(sim.Connect(peer.Host()), 0u);
  peer.Clear();

  // Reset line held (bit 1 clear): nothing is sent and the replies read as 0.
  sim.SetPinWords(0x0005, 0);
  sim.BeginBatch();
  sim.QueueSimTelegram(0x21, 0, 13, 32);
  EXPECT_EQ(sim.Execute(), JQX_OK);
  uint64_t v = 1;
  EXPECT_EQ(sim.GetQlkReply(&v), JQX_OK);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(sim.Answer(), "TIMEOUT due to PORST active");
  EXPECT_TRUE(peer.Commands().empty());

  // Only bits outside 0x1366 change: no drive command. Then the reset is released.
  sim.QueuePins(0x0005 | 0x0C00 | 0x0080, 0x0001);
  EXPECT_TRUE(peer.Commands().empty());
  sim.QueuePins(0x0107 | 0x20, 0);
  sim.QueuePins(0x1002, 0);
  Strings drives{"drive qlk0=1 qlk1=0 porst_n=1 trst_n=1 testmode_n=1",
                 "drive qlk0=1 qlk1=1 porst_n=Z trst_n=1 testmode_n=Z"};
  EXPECT_EQ(peer.Commands(), drives);
  EXPECT_EQ(CJqxDevAccHdlSim::DriveCommand(0x0302), "drive qlk0=1 qlk1=L porst_n=1 trst_n=1 testmode_n=0");
  peer.Clear();

  // A plain telegram, then one whose low six bits are 0x0F (the fixed telegram after the time-out),
  // then a long reply of two words.
  sim.BeginBatch();
  sim.QueueSimTelegram(0x12345678, 0x9, 40, 32);
  sim.QueueSimTelegram(0x4F, 0, 13, 0);
  sim.QueueSimTelegram(0x1A, 0, 13, 64);
  EXPECT_EQ(sim.Execute(), JQX_OK);
  Strings expect{"qlk_telegram 0x912345678 40 39 1", "qlk_set_timeout 127", "qlk_telegram 0x157F1CF 25 14 1",
                 "qlk_telegram 0x00000001A 13 39 2"};
  EXPECT_EQ(peer.Commands(), expect);
  EXPECT_EQ(sim.GetQlkReply(&v), JQX_OK);
  EXPECT_EQ(v, 0x15u);
  EXPECT_EQ(sim.GetQlkReply(&v), JQX_OK);
  EXPECT_EQ(v, 0x15u);
  std::vector<uint32_t> words;
  EXPECT_EQ(sim.GetQlkLine(26, &words), JQX_OK);
  EXPECT_EQ(words, (std::vector<uint32_t>{0x15, 5}));
  // Execute rewinds the result cursor.
  EXPECT_EQ(sim.Execute(), JQX_OK);
  EXPECT_EQ(sim.GetQlkReply(&v), JQX_OK);
  EXPECT_EQ(v, 0x15u);
  peer.Clear();

  // Wake-up: three alternating toggles of the clock pin; nothing for fewer than 2 clocks or with
  // the line flag.
  sim.QueueWaitClocks(1, false);
  sim.QueueWaitClocks(8, true);
  EXPECT_TRUE(peer.Commands().empty());
  sim.QueueWaitClocks(2, false);
  Strings wake;
  for (int i = 0; i < 3; ++i) {
    wake.push_back("drive qlk0=0 qlk1=Z");
    wake.push_back("drive qlk0=1 qlk1=Z");
  }
  EXPECT_EQ(peer.Commands(), wake);
}

TEST(JqxDevAccHdlSim, BrokenLinkReportsOnce) {
  SimPeer peer("Welcome!", 2);  // hangs up on the second command after the greeting's release
  CJqxDevAccHdlSim sim;
  ASSERT_EQ(sim.Connect(peer.Host()), 0u);
  sim.SetPinWords(0x0002, 0);
  sim.BeginBatch();
  sim.QueueSimTelegram(0x21, 0, 13, 8);
  EXPECT_FALSE(sim.Connected());
  EXPECT_EQ(sim.Execute(), JQX_E_PROBE);
  EXPECT_EQ(sim.Execute(), JQX_OK);
  uint64_t v = 1;
  EXPECT_EQ(sim.GetQlkReply(&v), JQX_OK);
  EXPECT_EQ(v, 0u);
  // Nothing further is sent and no further failure is reported.
  sim.QueueWaitClocks(4, false);
  sim.QueuePins(0x1002, 0);
  EXPECT_EQ(sim.Execute(), JQX_OK);
}

}  // namespace
