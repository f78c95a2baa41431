// The probe behind the communication device (sim/CommDevLink.h, sim/boards/MAKER-DEVICES.md section
// 11): the link's frames, every command's reply layout, connect with reset and halt, go and run
// state with the timer snapshots, a partial read with its error map, the lists at halt, a routine,
// the program-counter sampler and the trace channel, and bad input. In process, through the link's
// frames; one test runs krvsim with --commdev.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "sim/Checksum.h"
#include "sim/CommDevLink.h"
#include "sim/Model.h"
#include "sim/tests/CommDevClient.h"
#include "sim/tests/SimBoard.h"
#include "sim/tests/TestBoard.h"

namespace sim {
namespace {

using test::Bytes;
using test::CommDevClient;

constexpr uint32_t kCdWin = 0xF8810000, kCdVgl = 0xF0000400, kCdStm = 0xF0001000, kCdRam = 0xD0000000,
                   kCdBoot = 0x80000000;
constexpr size_t kCdPcInContext = 4 * 34;

Bytes W32(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words) CommDevClient::Put32(b, w);
  return b;
}
Bytes W16(std::initializer_list<uint16_t> halves) {
  Bytes b;
  for (uint16_t h : halves) CommDevClient::Put16(b, h);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// The 128-byte connect block: core, timer and bus-master bases, connect flags, clock, reset
// request words and the connect option.
Bytes ConnectBlock(unsigned option, uint32_t flags, uint32_t khz = 2000, std::vector<uint16_t> words = {},
                   uint32_t stm = 0) {
  Bytes b(128, 0);
  auto put = [&](size_t at, uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(4, kCdWin, 4);
  put(12, stm, 4);
  put(24, kCdVgl, 4);
  put(36, flags, 4);
  put(76, khz, 4);
  for (size_t i = 0; i < words.size(); ++i) put(88 + 2 * i, words[i], 2);
  put(98, option, 2);
  return b;
}
constexpr uint32_t kCdHaltAfterReset = 0x400 | 0x8 | 0x2 | 0x1;

// The start block of a go: start address, flags, no stream channels, initial wait.
Bytes StartBlock(uint32_t start, uint32_t flags, uint16_t wait = 0) {
  return Cat(
      {W32({start, flags | 0x60000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0}), W16({0, 0, wait, 0})});
}

Board CdBoard(const std::string& file, const std::string& extra) {
  Board board = test::NamedBoard(file, extra);
  board.folder = std::string(KRV_BIN_DIR) + "/../share/zr2-multi/sim";  // the three-core board's driver image
  return board;
}

// A model with the link in process and the command channel open.
class CommDevBench : public ::testing::Test {
 protected:
  explicit CommDevBench(const std::string& file = "zr-newer-locked.ini",
                        const std::string& extra = "[zircel]\nsteps_per_batch=4\n")
      : model(CdBoard(file, extra)), link(std::make_unique<CommDevLink>(model)), client([this](const Bytes& frame) {
          Bytes in = frame, out;
          if (!link->Process(in, out)) closed = true;
          return out;
        }) {
    std::string error;
    EXPECT_TRUE(model.Start(&error)) << error;
    EXPECT_EQ(client.Open(CommDevClient::kCommandKind, 0x50000, &channel), 0);
  }

  // One command on the command channel; its probe status.
  uint16_t Cmd(uint16_t code, const Bytes& param, Bytes* reply = nullptr, const Bytes& data = {}) {
    uint16_t status = 0xFFFF;
    Bytes r;
    EXPECT_EQ(client.Command(channel, code, param, data, &status, &r), 0) << std::hex << code;
    if (reply) *reply = r;
    return status;
  }
  Bytes ConnectHalted(uint32_t khz = 2000) {
    Bytes r;
    EXPECT_EQ(Cmd(0x410, ConnectBlock(1, kCdHaltAfterReset, khz), &r), 0);
    return r;
  }
  uint32_t ReadWord(uint32_t addr) {
    Bytes r;
    EXPECT_EQ(Cmd(0x471, W16({0, 4, 1, 0}), &r, W32({addr})), 0);
    return CommDevClient::Get32(r, 0);
  }
  // Polls the run state until the core halts (bounded); the last reply.
  Bytes UntilHalted() {
    Bytes r;
    for (int i = 0; i < 100; ++i)
      if (Cmd(0x431, W32({0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}), &r) == 0) return r;
    ADD_FAILURE() << "the core did not halt";
    return r;
  }
  std::string TraceTo(const char* name) {
    const std::string path = ::testing::TempDir() + "/" + name;
    std::remove(path.c_str());
    EXPECT_TRUE(model.trace.OpenFile(path));
    EXPECT_TRUE(model.trace.SetLevel("commdev"));
    return path;
  }
  static std::string Text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  Model model;
  std::unique_ptr<CommDevLink> link;
  CommDevClient client;
  uint32_t channel = 0;
  bool closed = false;
};

class CommDevMulti : public CommDevBench {
 protected:
  CommDevMulti() : CommDevBench("zr2-multi-locked.ini", "") {}
};

TEST_F(CommDevBench, TheLinkOpensChannelsWithTheirDescriptionAndGivesTheDeviceTexts) {
  std::string type, firmware;
  uint32_t serial = 0, trace = 0, again = 0, description[3] = {};
  ASSERT_EQ(client.Texts(&type, &serial, &firmware), 0);
  EXPECT_EQ(type, "ZAN COMMDEV SIM Rev. 1");
  EXPECT_EQ(serial, 1001U);
  EXPECT_EQ(firmware, "krvsim probe firmware 1.0");
  ASSERT_EQ(client.Open(CommDevClient::kTraceKind, 0x2030000, &trace, description), 0);
  EXPECT_NE(trace, channel);
  EXPECT_EQ(description[0], 0x41U);
  EXPECT_EQ(description[1], 2048U);
  EXPECT_EQ(description[2], 4096U);
  EXPECT_EQ(client.Open(CommDevClient::kTraceKind, 0x2030000, &again), 3);  // one trace channel
  // Another core's command channel beside the first, with a probe state of its own.
  ASSERT_EQ(client.Open(CommDevClient::kCommandKind, 0x50000, &again), 0);
  EXPECT_NE(again, channel);
  ConnectHalted();
  uint16_t status = 0;
  Bytes r;
  ASSERT_EQ(client.Command(again, 0x471, W16({0, 4, 1, 0}), W32({kCdRam}), &status, &r), 0);
  EXPECT_EQ(status, 0x8011);  // not connected on this channel
  EXPECT_EQ(client.Close(again), 0);
  ReadWord(kCdRam);  // the first channel stays connected
  EXPECT_EQ(client.Open(0x55, 0, &again), 6);
  EXPECT_EQ(client.Close(trace), 0);
  EXPECT_EQ(client.Close(trace), 1);
}

TEST_F(CommDevBench, ConnectWithResetAndHaltLeavesTheCoreHaltedAtItsBootAddress) {
  struct Case {
    const char* what;
    Bytes block;
  } cases[] = {
      {"supervisor reset", ConnectBlock(1, kCdHaltAfterReset)},
      {"reset request words", ConnectBlock(1, kCdHaltAfterReset | 0x20000, 2000, {0x0303, 0x0103})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes r;
    ASSERT_EQ(Cmd(0x410, c.block, &r), 0);
    ASSERT_EQ(r.size(), 216U);
    EXPECT_EQ(CommDevClient::Get32(r, 0), 0x1153C083U);     // JTAG ID
    EXPECT_EQ(CommDevClient::Get32(r, 4) & 0x1F03U, 0x3U);  // DBGSR: enabled, halted, no cause
    EXPECT_EQ(CommDevClient::Get32(r, 24), 2000U);          // used clock
    EXPECT_EQ(CommDevClient::Get16(r, 28), 0);              // not running
    EXPECT_EQ(CommDevClient::Get16(r, 30), 33);             // 3.3 V
    EXPECT_EQ(CommDevClient::Get16(r, 36), 0x104);          // halted by reset, reset detected
    EXPECT_EQ(CommDevClient::Get16(r, 40), 4);              // stream channels
    EXPECT_EQ(CommDevClient::Get16(r, 42), 0x04);           // IOINFO: halted
    EXPECT_EQ(CommDevClient::Get16(r, 52), 0x32);           // two 32-bit clients
    EXPECT_EQ(CommDevClient::Get16(r, 54), 0x32);
    EXPECT_EQ(CommDevClient::Get32(r, 60 + kCdPcInContext), kCdBoot);  // the context's PC
    EXPECT_TRUE(model.zircel.Halted());
    EXPECT_EQ(model.zircel.Pc(), kCdBoot);
    EXPECT_FALSE(model.io.Locked());
  }
  EXPECT_TRUE(model.vgl.HaltAfterReset());  // the request words set it

  // Break on a running core; the state flags of the faults; cold start fails the connect.
  ASSERT_EQ(Cmd(0x430, StartBlock(kCdBoot, 0)), 1);
  ASSERT_EQ(model.Zircel(0)->CoreState(), ZircelCore::State::Running);
  ASSERT_TRUE(model.ApplyFault("etk", "on", nullptr));
  ASSERT_TRUE(model.ApplyFault("test-mode", "on", nullptr));
  Bytes r;
  ASSERT_EQ(Cmd(0x410, ConnectBlock(2, 0xB), &r), 0);
  EXPECT_EQ(CommDevClient::Get16(r, 36), 0x13);  // halted by break, test mode, ETK
  EXPECT_EQ(model.zircel.Cause(), ZircelCore::kCauseHalt);
  EXPECT_EQ(Cmd(0x477, W16({0}), &r), 0);
  EXPECT_EQ(r, W16({0}));  // the ETK owns the target until the debugger asks
  EXPECT_EQ(Cmd(0x477, W16({3}), &r), 0);
  EXPECT_EQ(r, W16({1}));
  // The reset command: halted at boot again, with its 188-byte reply.
  ASSERT_EQ(Cmd(0x410, ConnectBlock(0, 0xB)), 0);
  ASSERT_EQ(Cmd(0x412, W16({1, 0}), &r), 0);
  ASSERT_EQ(r.size(), 188U);
  EXPECT_EQ(CommDevClient::Get32(r, 0) & 0x1F03U, 0x3U);
  EXPECT_EQ(CommDevClient::Get16(r, 20), 0);
  EXPECT_EQ(CommDevClient::Get16(r, 22), 0x104);
  EXPECT_EQ(CommDevClient::Get16(r, 24), 0x04);
  EXPECT_EQ(CommDevClient::Get32(r, 32 + kCdPcInContext), kCdBoot);
  ASSERT_TRUE(model.ApplyFault("cold-start", "on", nullptr));
  EXPECT_EQ(Cmd(0x410, ConnectBlock(0, 0xB), &r), 0xC028);
  EXPECT_EQ(Cmd(0x473, W32({kCdRam, 4})), 0x8011);  // not connected
}

// A part whose first two halting attempts fail.
class CommDevTries : public CommDevBench {
 protected:
  CommDevTries() : CommDevBench("zr-newer-locked.ini", "[maker]\nhalt_tries=2\n") {}
};

TEST_F(CommDevTries, AConnectTriesTheHaltingResetUpToItsTryCount) {
  Bytes block = ConnectBlock(1, kCdHaltAfterReset), r;
  block[106] = 2;  // the try count
  block[112] = 1;  // a PRAV configuration word
  ASSERT_EQ(Cmd(0x410, block, &r), 0);
  EXPECT_EQ(CommDevClient::Get16(r, 36), 0x08);  // PRAV enabled; neither try halted
  EXPECT_EQ(CommDevClient::Get16(r, 46), 2);
  EXPECT_FALSE(model.zircel.Halted());
  block[106] = 3;
  ASSERT_EQ(Cmd(0x410, block, &r), 0);
  EXPECT_EQ(CommDevClient::Get16(r, 36), 0x10C);
  EXPECT_EQ(CommDevClient::Get16(r, 46), 1);  // the part halts now
  EXPECT_TRUE(model.zircel.Halted());
}

TEST_F(CommDevBench, EveryCommandAnswersItsLayout) {
  ConnectHalted();
  Bytes records(172);
  for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<uint8_t>(i);
  Bytes triggers(100, 0);
  triggers[0] = 0x02, triggers[1] = 0x10;                         // TR0EVT 0x1002: code, halt
  triggers[32] = 0x00, triggers[33] = 0x05, triggers[35] = 0xD0;  // TR0ADR 0xD0000500
  triggers[80] = 0x01;                                            // mask: pair 0
  Bytes triggersBack(100, 0);
  for (size_t i : {0, 1, 33, 35}) triggersBack[i] = triggers[i];
  triggersBack[64] = 0x02;                           // SWEVT: the breakpoint made it halt
  triggersBack[80] = 0xFF, triggersBack[81] = 0x07;  // every word read
  const Bytes crcData = {1, 2, 3, 4, 5};
  Checksum crc(Checksum::kSignatureMode);
  crc.Add(crcData.data(), crcData.size());
  struct Row {
    uint16_t code;
    Bytes param, data;
    uint16_t status;
    Bytes reply;
  } rows[] = {
      {0x470,
       Cat({W16({0, 4, 2, 0}), W32({kCdRam + 0x100, 0x11223344, 0xFFFFFFFF, kCdRam + 0x200, 0x55667788, 0xFFFFFFFF})}),
       {},
       0,
       {}},
      {0x471, W16({0, 4, 1, 0}), W32({kCdRam + 0x100}), 0, W32({0x11223344})},
      {0x471, W16({0, 2, 2, 0}), W32({kCdRam + 0x102, kCdRam + 0x100}), 0, W32({0x1122, 0x3344})},
      {0x471, W16({0, 1, 1, 0}), W32({kCdRam + 0x103}), 0, W32({0x11})},
      {0x470, Cat({W16({0, 4, 1, 0}), W32({kCdRam + 0x100, 0xAA00, 0xFF00})}), {}, 0, {}},  // masked
      {0x473, Cat({W32({kCdRam + 0x101}), W16({3, 0})}), {}, 0, {0xAA, 0x22, 0x11}},
      {0x472, Cat({W32({kCdRam + 0x301}), W16({5, 0})}), crcData, 0, {}},
      {0x473, Cat({W32({kCdRam + 0x300}), W16({7, 0})}), {}, 0, {0, 1, 2, 3, 4, 5, 0}},
      {0x476, Cat({W32({0x6003, kCdRam + 0x301}), W16({5, 0})}), {}, 0, W32({crc.Result()})},
      {0x476, Cat({W32({0x8005, kCdRam + 0x301}), W16({5, 0})}), {}, 0x800D, {}},
      {0x470, Cat({W16({0, 3, 1, 0}), W32({kCdRam, 0, 0})}), {}, 0x8018, {}},  // width 3
      {0x420, W32({kCdRam + 0x200}), {}, 0, W32({0x55667788})},
      {0x471, W16({0, 4, 1, 0}), W32({kCdRam + 0x200}), 0, W32({0x5566A000})},
      {0x421, W32({kCdRam + 0x200, 0x55667788}), {}, 0, {}},
      {0x471, W16({0, 4, 1, 0}), W32({kCdRam + 0x200}), 0, W32({0x55667788})},
      {0x420, W32({kCdBoot}), {}, 0xC009, {}},  // flash takes no breakpoint
      {0x425, Cat({W16({1, 0}), W32({kCdRam + 0x204, 0x0000BEEF, 0x0000FFFF})}), {}, 0, {}},
      {0x471, W16({0, 4, 1, 0}), W32({kCdRam + 0x204}), 0, W32({0xBEEF})},
      {0x426, Cat({W16({1, 0}), W32({kCdRam + 0x208, 2, 0})}), {}, 0, {}},
      {0x471, W16({0, 4, 1, 0}), W32({kCdRam + 0x208}), 0, W32({2})},
      {0x413, {}, {}, 0, W16({0})},  // halted
      {0x414, W16({0x2}), {}, 0, {}},
      {0x422, W32({3}), {}, 0, {}},
      {0x423, triggers, {}, 0, {}},
      {0x424, {}, {}, 0, triggersBack},
      {0x42B, {}, {}, 0, {}},
      {0x471, W16({0, 4, 1, 0}), W32({0x10000000}), 0x8009, W32({0})},  // nothing there
      {0x42D, records, {}, 0, records},
      {0x433, Cat({W32({0xC0000000}), W16({0, 1}), W32({kCdRam, kCdRam + 0x1000})}), {}, 0, W32({1})},
      {0x400, {}, {}, 0, W32({0x10000000, 0x04, 0x8009, 0, 0, 0, 0, 0})},
      {0x132, W16({1}), {}, 0, Cat({W16({1}), Bytes{1, 0, 0, 0, 0, 0}})},
      {0x478, W32({0x3000, 0x10, 8}), {}, 0, W32({0, 0x3000})},  // zr-newer has no emulation memory
      {0x0A07, {}, {}, 0, {1, 0, 1, 0}},
      {0x0999, {}, {}, 0x800F, {}},
      {0x411, W16({0}), {}, 0, {}},
      {0x473, Cat({W32({kCdRam}), W16({4, 0})}), {}, 0x8011, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << row.code);
    Bytes reply;
    EXPECT_EQ(Cmd(row.code, row.param, &reply, row.data), row.status);
    EXPECT_EQ(reply, row.reply);
  }
}

TEST_F(CommDevBench, GoHitsABreakpointRunsTheOnHaltListAndBreakAndStepHalt) {
  ConnectHalted();
  const uint32_t code = kCdRam + 0x1000, bp = code + 0x10, cell = kCdRam + 0x400;
  Bytes r;
  ASSERT_EQ(Cmd(0x420, W32({bp}), &r), 0);
  // The OnHalt list: SET cell := 0xCAFE; COPY16 of its low half to cell + 4.
  ASSERT_EQ(Cmd(0x106, Cat({W16({2, 0}), W16({1, 2}), W32({cell, 0xCAFE, 0}), W16({4, 2}), W32({cell, cell + 4, 0})})),
            0);
  ASSERT_EQ(Cmd(0x430, StartBlock(code, 0x1000), &r), 1);  // running
  EXPECT_EQ(CommDevClient::Get32(r, 0) & 2U, 0U);
  r = UntilHalted();
  EXPECT_EQ((CommDevClient::Get32(r, 0) >> 8) & 0x1FU, ZircelCore::kCauseDebug);
  EXPECT_EQ(CommDevClient::Get32(r, 52 + kCdPcInContext), bp);
  EXPECT_EQ(ReadWord(cell), 0xCAFEU);
  EXPECT_EQ(ReadWord(cell + 4), 0xCAFEU);

  // Without the flag the list stays put; a break halts the running core.
  ASSERT_EQ(Cmd(0x470, Cat({W16({0, 4, 1, 0}), W32({cell, 0, 0xFFFFFFFF})})), 0);
  ASSERT_EQ(Cmd(0x430, StartBlock(bp + 2, 0)), 1);
  ASSERT_EQ(Cmd(0x432, W16({2, 0}), &r), 0);
  EXPECT_EQ((CommDevClient::Get32(r, 0) >> 8) & 0x1FU, ZircelCore::kCauseHalt);
  EXPECT_EQ(ReadWord(cell), 0U);
  // A step goes one instruction.
  ASSERT_EQ(Cmd(0x430, StartBlock(code + 0x20, 0x40), &r), 0);
  EXPECT_EQ(CommDevClient::Get32(r, 52 + kCdPcInContext), code + 0x22);
  // A halt that does not happen.
  ASSERT_EQ(Cmd(0x430, StartBlock(code + 0x20, 0)), 1);
  ASSERT_TRUE(model.ApplyFault("no-halt", "1", nullptr));
  EXPECT_EQ(Cmd(0x432, W16({2, 0}), &r), 0xC014);
  EXPECT_EQ(Cmd(0x413, {}, &r), 0);
  EXPECT_EQ(r, W16({1}));  // still running
}

TEST_F(CommDevBench, ARoutineRunsToItsDebugInstructionAndTheContextComesBack) {
  ConnectHalted();
  const uint32_t routine = kCdRam + 0x2000;
  ASSERT_EQ(Cmd(0x470, Cat({W16({0, 4, 1, 0}), W32({kCdWin + 0xFF00, 0x1234, 0xFFFFFFFF})})), 0);  // D0
  ASSERT_EQ(Cmd(0x472, Cat({W32({routine + 8}), W16({2, 0})}), nullptr, Bytes{0x00, 0xA0}), 0);
  ASSERT_EQ(Cmd(0x441, {}), 0x8008);  // no routine started
  ASSERT_EQ(Cmd(0x440, W32({routine, 1, 2, 3, 4, 5, 6, 7, 8})), 0);
  Bytes r;
  uint16_t status = 1;
  for (int i = 0; i < 20 && status == 1; ++i) status = Cmd(0x441, {}, &r);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(r, W32({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(model.zircel.D(0), 0x1234U);
  EXPECT_EQ(model.zircel.Pc(), kCdBoot);
}

TEST_F(CommDevBench, APartialReadAnswersZeroForTheFailedWordsAndItsErrorMapMarksThem) {
  ConnectHalted(10000);  // above the slow window's 3 MHz
  ASSERT_TRUE(model.ApplyFault("bus-fault", "0xD0000104 4", nullptr));
  Bytes r;
  ASSERT_EQ(Cmd(0x470, Cat({W16({0, 4, 2, 0}), W32({kCdRam + 0x100, 7, 0xFFFFFFFF, kCdRam + 0x108, 9, 0xFFFFFFFF})})),
            0);
  EXPECT_EQ(Cmd(0x471, W16({0, 4, 3, 0}), &r, W32({kCdRam + 0x100, kCdRam + 0x104, kCdRam + 0x108})), 0x8009);
  EXPECT_EQ(r, W32({7, 0, 9}));
  EXPECT_EQ(Cmd(0x132, W16({3}), &r), 0);
  EXPECT_EQ(r, Cat({W16({3}), Bytes{0x02, 0, 0, 0, 0, 0}}));
  // A block read that runs into the slow window: its bytes there fail.
  EXPECT_EQ(Cmd(0x473, Cat({W32({0xD000BFFE}), W16({4, 0})}), &r), 0x8009);
  EXPECT_EQ(r.size(), 4U);
  EXPECT_EQ(Cmd(0x132, W16({4}), &r), 0);
  EXPECT_EQ(r, Cat({W16({4}), Bytes{0x0C, 0, 0, 0, 0, 0}}));
  // A device locked from outside: every word fails, the diagnostics show the lock.
  ASSERT_TRUE(model.ApplyFault("locked", "on", nullptr));
  EXPECT_EQ(Cmd(0x471, W16({0, 4, 1, 0}), &r, W32({kCdRam + 0x100})), 0x8009);
  EXPECT_EQ(Cmd(0x470, Cat({W16({0, 4, 1, 0}), W32({kCdRam, 1, 0xFFFFFFFF})})), 0x8000);
  ASSERT_EQ(Cmd(0x400, {}, &r), 0);
  EXPECT_EQ(CommDevClient::Get32(r, 0), kCdRam);
  EXPECT_EQ(CommDevClient::Get32(r, 4) & 0x80U, 0x80U);
  EXPECT_EQ(CommDevClient::Get32(r, 8), 0x8000U);
}

TEST_F(CommDevBench, TheSamplerAndTheTraceChannelRecordTheRunningCoresPc) {
  ASSERT_EQ(Cmd(0x410, ConnectBlock(0, 0xB)), 0);  // no reset: the core runs on
  uint32_t trace = 0;
  ASSERT_EQ(client.Open(CommDevClient::kTraceKind, 0x2030000, &trace), 0);
  uint16_t status = 0;
  Bytes r;
  ASSERT_EQ(client.Command(trace, 0x900, W32({0x11}), {}, &status, &r), 0);
  ASSERT_EQ(status, 0);
  Bytes reg;
  ASSERT_EQ(Cmd(0x0A01, W32({8, 0, 0, 1}), &reg, Bytes(52, 0)), 0);
  ASSERT_EQ(reg.size(), 24U);
  const uint32_t handle = CommDevClient::Get32(reg, 0);
  EXPECT_EQ(CommDevClient::Get32(reg, 4), 8U);     // entry size: the word count and the PC
  EXPECT_EQ(CommDevClient::Get32(reg, 8), 1024U);  // entries kept
  for (int i = 0; i < 3; ++i) Cmd(0x0A07, {});
  ASSERT_EQ(Cmd(0x0A02, W32({handle, 8}), &r), 0);
  const uint32_t n = CommDevClient::Get32(r, 0);
  ASSERT_GE(n, 3U);
  ASSERT_EQ(r.size(), 12 + 20 * n);
  EXPECT_EQ(CommDevClient::Get32(r, 4), 0U);  // none waiting
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = 12 + 20 * i;
    EXPECT_EQ(CommDevClient::Get32(r, at), 8U);       // flags: the kind
    EXPECT_EQ(CommDevClient::Get32(r, at + 8), 1U);   // one entry
    EXPECT_EQ(CommDevClient::Get32(r, at + 12), 1U);  // of one word
    if (i > 0) {
      EXPECT_EQ(CommDevClient::Get32(r, at + 4), CommDevClient::Get32(r, at - 16) + 1);   // in order
      EXPECT_EQ(CommDevClient::Get32(r, at + 16), CommDevClient::Get32(r, at - 4) + 16);  // 4 steps of 4 bytes
    }
  }
  ASSERT_EQ(Cmd(0x0A04, W32({handle}), &r), 0);
  ASSERT_EQ(r.size(), 32U);
  EXPECT_EQ(CommDevClient::Get32(r, 0), 1U);
  EXPECT_EQ(CommDevClient::Get32(r, 28), model.zircel.Pc());
  ASSERT_EQ(Cmd(0x0A03, W32({handle, 8}), &r), 0);
  EXPECT_EQ(r.size(), 12U);
  ASSERT_EQ(Cmd(0x0A06, W32({handle, 8, 1, 0}), &r), 0);
  EXPECT_EQ(r.size(), 8U);
  // The trace channel's records: PC, timer word, core.
  ASSERT_EQ(client.Command(trace, 0x901, {}, {}, &status, &r), 0);
  ASSERT_EQ(r.size(), 20U);
  const uint32_t held = CommDevClient::Get32(r, 8);
  ASSERT_GE(held, 5U);
  ASSERT_EQ(client.Command(trace, 0x902, W32({0, held}), {}, &status, &r), 0);
  ASSERT_EQ(r.size(), 10U * held);
  for (uint32_t i = 1; i < held; ++i)
    EXPECT_EQ(CommDevClient::Get32(r, 10 * i), CommDevClient::Get32(r, 10 * (i - 1)) + 16);
  // Unregistered, and a registration of another kind.
  EXPECT_EQ(Cmd(0x0A05, W32({handle}), &r), 0);
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(Cmd(0x0A02, W32({handle, 2})), 0x8015);
  EXPECT_EQ(Cmd(0x0A01, W32({5, 0, 0, 0})), 0x800D);
  EXPECT_EQ(Cmd(0x0A01, W32({8, 0, 0, 40}), nullptr, Bytes(40 * 52, 0)), 0x800D);  // above the channel's 2048
}

TEST_F(CommDevBench, StreamsUseTheRingsAtTheirAddresses) {
  ConnectHalted();
  const uint32_t ring = kCdRam + 0x800;
  ASSERT_EQ(Cmd(0x470,
                Cat({W16({0, 4, 3, 0}), W32({ring, 8, 0xFFFFFFFF, ring + 4, 0, 0xFFFFFFFF, ring + 8, 0, 0xFFFFFFFF})})),
            0);
  Bytes r;
  EXPECT_EQ(Cmd(0x141, Cat({W16({0, 3}), Bytes{1, 2, 3}})), 0x8015);  // no address yet
  ASSERT_EQ(Cmd(0x431, W32({2, ring, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF})), 0);
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(Cmd(0x141, Cat({W16({0, 10}), data}), &r), 0);
  EXPECT_EQ(r, W16({7}));  // a ring of 8 holds 7
  ASSERT_EQ(Cmd(0x142, W16({0, 4}), &r), 0);
  EXPECT_EQ(r, (Bytes{1, 2, 3, 4}));
  ASSERT_EQ(Cmd(0x141, Cat({W16({0, 3}), Bytes{11, 12, 13}}), &r), 0);  // wraps around
  EXPECT_EQ(r, W16({3}));
  ASSERT_EQ(Cmd(0x142, W16({0, 100}), &r), 0);
  EXPECT_EQ(r, (Bytes{5, 6, 7, 11, 12, 13}));
  ASSERT_EQ(Cmd(0x142, W16({0, 100}), &r), 0);
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(Cmd(0x142, W16({1, 4})), 0x8015);
}

TEST_F(CommDevMulti, TheCoprocessorCommandsStartAChannelAndReadItsContext) {
  ASSERT_EQ(Cmd(0x410, ConnectBlock(1, kCdHaltAfterReset)), 0);
  constexpr uint32_t regs = 0xF0043F00, data = 0xF0068000, code = 0xF0060000;
  const uint32_t context = data + 32 * 3;
  Bytes r;
  ASSERT_EQ(Cmd(0x470,
                Cat({W16({0, 4, 2, 0}), W32({regs + 0x10, 1, 0xFFFFFFFF, context, (0x10U << 16) | 0x40, 0xFFFFFFFF})})),
            0);  // enabled; channel 3 active at unit 0x10
  ASSERT_EQ(Cmd(0x461, Cat({W32({code + 2 * 0x14}), W16({0})}), &r), 0);
  EXPECT_EQ(r, W32({0}));
  ASSERT_EQ(Cmd(0x463, Cat({W32({0x33, 0x22, 0x11, 0x00}), W16({3, 20, 0})}), &r), 0);
  EXPECT_EQ(r, W32({4}));  // stopped at its debug instruction
  ASSERT_EQ(Cmd(0x460, Cat({W32({regs, data}), W16({0})}), &r), 0);
  ASSERT_EQ(r.size(), 60U);
  EXPECT_EQ(CommDevClient::Get32(r, 0), 3U);
  EXPECT_EQ(CommDevClient::Get32(r, 4), context);
  EXPECT_EQ(CommDevClient::Get32(r, 8), 0x14U << 16);  // the PC on it, no longer active
  EXPECT_EQ(CommDevClient::Get32(r, 8 + 16), 0x00U);   // R0-R3 in words 4-7
  EXPECT_EQ(CommDevClient::Get32(r, 8 + 28), 0x33U);
  EXPECT_EQ(CommDevClient::Get32(r, 8 + 36), 1U);  // CS: enabled, not running
  ASSERT_EQ(Cmd(0x462, Cat({W32({code + 2 * 0x14, 0}), W16({0})})), 0);
  EXPECT_EQ(ReadWord(code + 0x28), 0U);
}

TEST_F(CommDevMulti, GoAndRunStateCarryTheSystemTimerSnapshots) {
  Bytes r;
  ASSERT_EQ(Cmd(0x410, ConnectBlock(1, kCdHaltAfterReset, 2000, {}, kCdStm), &r), 0);
  const uint32_t code = kCdRam + 0x1000, bp = code + 0x40;
  ASSERT_EQ(Cmd(0x420, W32({bp})), 0);
  ASSERT_EQ(Cmd(0x430, StartBlock(code, 0x100), &r), 1);
  EXPECT_EQ(CommDevClient::Get32(r, 48), 0x10U);  // the start snapshot only
  const uint32_t start = CommDevClient::Get32(r, 12);
  r = UntilHalted();
  EXPECT_EQ(CommDevClient::Get32(r, 48), 0x30U);
  EXPECT_EQ(CommDevClient::Get32(r, 12), start);
  const uint32_t stop = CommDevClient::Get32(r, 24);
  EXPECT_GT(stop, start);
  EXPECT_EQ((stop - start) % 1000, 0U);  // whole batches of the timer
  EXPECT_EQ(stop, static_cast<uint32_t>(model.stm.Counter()));
  EXPECT_EQ(CommDevClient::Get32(r, 52 + kCdPcInContext), bp);
  // The slaves stay in their boot loop.
  EXPECT_TRUE(model.Zircel(1)->InBootLoop());
}

TEST_F(CommDevBench, BadInputIsRefusedAndTraced) {
  const std::string path = TraceTo("commdev-bad.txt");
  EXPECT_EQ(Cmd(0x0999, {}), 0x800F);
  EXPECT_EQ(Cmd(0x410, Bytes(10, 0)), 0x800D);
  EXPECT_EQ(Cmd(0x472, Bytes(2049, 0)), 0x800D);
  uint32_t trace = 0;
  ASSERT_EQ(client.Open(CommDevClient::kTraceKind, 0, &trace), 0);
  uint16_t status = 0;
  Bytes r;
  ASSERT_EQ(client.Command(trace, 0x470, {}, {}, &status, &r), 0);
  EXPECT_EQ(status, 0x800F);  // not a trace channel command
  ASSERT_EQ(client.Close(trace), 0);
  EXPECT_EQ(client.Command(trace, 0x901, {}, {}, &status, &r), 1);
  EXPECT_EQ(client.Call(9, {}), 17);
  EXPECT_EQ(client.Call(3, {1, 2}), 6);

  // An injected status answers instead of the command's own, with its reply.
  ConnectHalted();
  ASSERT_TRUE(model.ApplyFault("cd-status", "0x800E 0x420", nullptr));
  EXPECT_EQ(Cmd(0x420, W32({kCdRam}), &r), 0x800E);
  EXPECT_EQ(r.size(), 4U);
  EXPECT_EQ(Cmd(0x421, W32({kCdRam, 0})), 0);
  EXPECT_EQ(Cmd(0x420, W32({kCdRam})), 0);
  // N 0 holds until the faults are cleared.
  ASSERT_TRUE(model.ApplyFault("cd-status", "0x800E 0x420 0", nullptr));
  EXPECT_EQ(Cmd(0x420, W32({kCdRam})), 0x800E);
  EXPECT_EQ(Cmd(0x420, W32({kCdRam})), 0x800E);
  ASSERT_TRUE(model.ApplyFault("clear", "", nullptr));
  EXPECT_EQ(Cmd(0x420, W32({kCdRam})), 0);

  // A frame of length 0 and the injected drop close the link.
  Bytes in = {0, 0, 0, 0}, out;
  EXPECT_FALSE(link->Process(in, out));
  EXPECT_TRUE(out.empty());
  link = std::make_unique<CommDevLink>(model);
  ASSERT_EQ(client.Open(CommDevClient::kCommandKind, 0, &channel), 0);
  ASSERT_TRUE(model.ApplyFault("cd-drop", "", nullptr));
  EXPECT_EQ(client.Call(4, {}), 0xFF);
  EXPECT_TRUE(closed);

  const std::string text = Text(path);
  for (const char* line :
       {"unknown command 0x0999", "parameter block of 10 bytes, it needs 128", "2049 parameter and 0 data bytes",
        "no such channel", "unknown op 9", "frame of length 0", "the link drops", "answers 0x800E instead of 0x0000"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(CommDevBench, RandomCommandsNeitherCrashNorBreakTheLink) {
  ASSERT_EQ(Cmd(0x410, ConnectBlock(1, kCdHaltAfterReset)), 0);
  const uint16_t codes[] = {0x102, 0x106,  0x107,  0x132,  0x141,  0x142,  0x400,  0x411,  0x412, 0x413, 0x414, 0x420,
                            0x421, 0x422,  0x423,  0x424,  0x425,  0x426,  0x42B,  0x42D,  0x430, 0x431, 0x432, 0x433,
                            0x440, 0x441,  0x460,  0x461,  0x462,  0x463,  0x470,  0x471,  0x472, 0x473, 0x476, 0x477,
                            0x478, 0x0A01, 0x0A02, 0x0A03, 0x0A04, 0x0A05, 0x0A06, 0x0A07, 0x0999};
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245U + 12345U) >> 8; };
  for (int i = 0; i < 3000; ++i) {
    Bytes param(next() % 200), data(next() % 2 ? 0 : next() % 64);
    for (uint8_t& b : param) b = static_cast<uint8_t>(next());
    for (uint8_t& b : data) b = static_cast<uint8_t>(next());
    if (param.size() >= 4 && next() % 2) param[2] = param[3] = 0;  // small counts and sizes too
    const uint16_t code = codes[next() % std::size(codes)];
    uint16_t status = 0;
    Bytes reply;
    ASSERT_EQ(client.Command(channel, code, param, data, &status, &reply), 0) << std::hex << code;
    EXPECT_LE(reply.size(), 4096U);
    if (next() % 50 == 0) Cmd(0x410, ConnectBlock(next() % 4, next()));
  }
  EXPECT_FALSE(closed);
}

// krvsim with --commdev: the start line names the link, and a connect halts the core.
class CommDevProcess : public test::SimBoard {
 protected:
  std::string BoardText() override { return test::BoardFileText("zr-newer-locked.ini"); }
  std::vector<std::string> ExtraArgs() override { return {"--commdev", "127.0.0.1:0"}; }
};

TEST_F(CommDevProcess, TheListenerServesTheFrames) {
  const size_t at = startLine_.find(" commdev=127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << startLine_;
  test::TcpLink link;
  ASSERT_TRUE(link.Connect(std::stoi(startLine_.substr(at + 19))));
  CommDevClient c(test::FrameTransport(link));
  uint32_t channel = 0;
  ASSERT_EQ(c.Open(CommDevClient::kCommandKind, 0x50000, &channel), 0);
  uint16_t status = 0xFFFF;
  Bytes r;
  ASSERT_EQ(c.Command(channel, 0x410, ConnectBlock(1, kCdHaltAfterReset), {}, &status, &r), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(StateField(Control("state"), "core32"), "halted");
  EXPECT_EQ(Control("fault cd-drop"), "ok");
  EXPECT_EQ(c.Command(channel, 0x413, {}, {}, &status, &r), 0xFF);  // the device is lost
}

}  // namespace
}  // namespace sim
