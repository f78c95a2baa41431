// The handler of the 32-bit, 16-bit and newer 16-bit core families through a probe slot against
// krvsim's maker boards on JTAG: identification and map counts, reads and writes with their
// checks (krvsim's io trace shows what reached the clients), the register window, the
// recovery after a bad echo, the map-132 options, the resets, the unlock and the reset time.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/Time.h"
#include "platform/devices/FtdiBackend.h"
#include "sim/tests/SimBoard.h"
#include "zan/chipserver/ChipDevIfPrav.h"
#include "zan/chipserver/ChipPort.h"
#include "zan/chipserver/tests/ChipSlot.h"
#include "zan/include/ZanPackets.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kKey[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
constexpr uint32_t kWrongKey[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF01};

// A slot whose init takes the boards' key unless told otherwise.
struct PravSlot : ChipSlot {
  uint8_t Init(uint32_t option, const uint32_t* key = kKey) { return ChipSlot::Init(option, key); }
  CChipDevIfPrav* Prav() { return dynamic_cast<CChipDevIfPrav*>(s.handler); }
};

Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// A maker board from sim/boards as shipped, with the test's changes appended (later keys override).
class PravSim : public sim::test::SimBoard {
 protected:
  virtual std::string Board() = 0;
  virtual std::string Changes() { return {}; }
  std::string BoardText() override { return sim::test::BoardFileText(Board()) + "\n" + Changes(); }
  std::vector<std::string> ExtraArgs() override { return TraceArgs(); }
  void SetUp() override {
    SimBoard::SetUp();
    previous_ = platform::SetFtdiBackend(platform::MakeFtdiBackendFromEnvironment());
    ASSERT_EQ(Control("trace io"), "ok io");
  }
  void TearDown() override {
    platform::SetFtdiBackend(previous_);
    SimBoard::TearDown();
  }
  // The trace written from now on.
  void Mark() { mark_ = Trace().size(); }
  std::string Since() { return Trace().substr(mark_); }
  std::string State(const std::string& key) { return StateField(" " + Control("state").substr(3), key); }

  std::shared_ptr<platform::FtdiBackend> previous_;
  size_t mark_ = 0;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// zr-p2.ini: a supported two-client part of the new-reset groups (reads ID1 in reset B).
class PravZrNewer : public PravSim {
 protected:
  std::string Board() override { return "zr-p2.ini"; }
  static constexpr uint32_t kRam = 0xD0000000;
  // Connected, unlocked by the key of the init.
  void Ready(PravSlot& slot) {
    zan_device_info info;
    ASSERT_EQ(slot.Connect(&info), 0);
    ASSERT_EQ(slot.Init(ZAN_DIO_HOT_ATTACH) & ~ZAN_ERR_DEVICE_RESET, 0);
  }
};

TEST_F(PravZrNewer, ConnectsAndUnlocksWithTheKey) {
  PravSlot slot;
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(info.id0, 0x1117C083u);
  EXPECT_EQ(zan_text(info.name), "Zircel-Family");
  EXPECT_EQ(info.maps[0], 2);
  EXPECT_EQ(info.maps[1], 2);
  ASSERT_NE(slot.Prav(), nullptr);
  EXPECT_EQ(slot.Prav()->Flags() & (PRAV_F_SECOND_CLIENT | PRAV_F_NEW_RESET | PRAV_F_READ_ID1),
            PRAV_F_SECOND_CLIENT | PRAV_F_NEW_RESET | PRAV_F_READ_ID1);
  // No reset: the clients are configured, the power-on reset and the lock are reported by the
  // status word, and the key goes in as four 32-bit words.
  Mark();
  EXPECT_EQ(slot.Init(ZAN_DIO_RESET), ZAN_ERR_DEVICE_RESET);
  const std::string t = Since();
  EXPECT_EQ(Count(t, "code 14 write"), 0u);
  EXPECT_EQ(Count(t, "key word"), 3u);
  EXPECT_NE(t.find("key complete: unlocked"), std::string::npos);
  EXPECT_NE(t.find("code 4 write 0xDDEEFF00"), std::string::npos);
  EXPECT_EQ(State("locked"), "0");
  // Unlocked, nothing more to report.
  EXPECT_EQ(slot.Init(ZAN_DIO_HOT_ATTACH), 0);
}

TEST_F(PravZrNewer, AWrongKeyPollsForTwoSecondsAndReportsLocked) {
  PravSlot slot;
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  Mark();
  // Timed in the millisecond ticks the handler's poll is timed by: a poll of N ticks may take a
  // little less than N ms of real time, but never fewer ticks.
  const ULONGLONG t0 = GetTickCount64();
  const uint8_t e = slot.Init(ZAN_DIO_HOT_ATTACH, kWrongKey);
  const ULONGLONG ms = GetTickCount64() - t0;
  EXPECT_EQ(e & ZAN_ERR_DEVICE_LOCKED, ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(e & (ZAN_ERR_DEVICE_DATA | ZAN_ERR_DEVICE_ACCESS), 0);
  EXPECT_GE(ms, 2000);
  EXPECT_LT(ms, 10000);
  const std::string t = Since();
  // The key once, then the status polled.
  EXPECT_EQ(Count(t, "code 4 write"), 4u);
  EXPECT_GT(Count(t, "code 11 read 0x0080"), 4u);
  EXPECT_EQ(State("locked"), "1");
}

TEST_F(PravZrNewer, ReadsAndWritesWithTheirChecks) {
  PravSlot slot;
  ASSERT_NO_FATAL_FAILURE(Ready(slot));
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  uint16_t done = 0;
  Mark();
  EXPECT_EQ(slot.Write(0, kRam, data, &done), 0);
  EXPECT_EQ(done, 8);
  EXPECT_EQ(Peek(kRam, 8), data);
  EXPECT_EQ(Count(Since(), "code 2 write"), 2u);
  Mark();
  Bytes back;
  EXPECT_EQ(slot.Read(0, kRam, 8, &back), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(Count(Since(), "code 3 read"), 2u);
  // The second client reaches the same bus.
  EXPECT_EQ(slot.Read(1, kRam + 4, 4, &back), 0);
  EXPECT_EQ(back, Bytes({5, 6, 7, 8}));

  struct Case {
    uint32_t address;
    uint16_t count;
    Bytes want;  // empty: refused
  };
  const Case reads[] = {
      {kRam + 2, 2, {3, 4}}, {kRam + 3, 1, {4}}, {kRam, 3, {}}, {kRam + 1, 2, {}}, {kRam + 2, 4, {}}, {kRam, 6, {}},
  };
  for (const Case& c : reads) {
    Mark();
    const uint8_t e = slot.Read(0, c.address, c.count, &back, &done);
    if (c.want.empty()) {
      EXPECT_EQ(e, ZAN_ERR_DEVICE_DATA) << std::hex << c.address << " " << c.count;
      EXPECT_EQ(done, 0);
      EXPECT_EQ(Count(Since(), "client 0:"), 0u) << "a refused access sends nothing";
    } else {
      EXPECT_EQ(e, 0);
      EXPECT_EQ(back, c.want) << std::hex << c.address << " " << c.count;
    }
  }
  // A byte at an address ending in 3: one byte write of a word of ones with the byte in its
  // lane, between two address writes.
  Mark();
  EXPECT_EQ(slot.Write(0, kRam + 3, {0xA5}, &done), 0);
  EXPECT_EQ(done, 1);
  const std::string t = Since();
  const size_t a1 = t.find("code 1 write 0xD0000003"), w = t.find("code 8 write 0xA5FFFFFF");
  ASSERT_NE(w, std::string::npos) << t;
  EXPECT_LT(a1, w);
  EXPECT_NE(t.find("code 1 write 0xD0000003", w), std::string::npos);
  EXPECT_EQ(Peek(kRam, 4), Bytes({1, 2, 3, 0xA5}));
  EXPECT_EQ(slot.Write(0, kRam + 6, {0x11, 0x22}, &done), 0);
  EXPECT_EQ(Peek(kRam + 4, 4), Bytes({5, 6, 0x11, 0x22}));
  // A write the bus refuses (flash) counts nothing.
  EXPECT_EQ(slot.Write(0, 0x80000000, data, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 0);
}

TEST_F(PravZrNewer, ABadEchoReportsDataAndTheClientIsConfiguredAgain) {
  PravSlot slot;
  ASSERT_NO_FATAL_FAILURE(Ready(slot));
  Bytes back;
  ASSERT_EQ(slot.Read(0, kRam, 4, &back), 0);
  ASSERT_EQ(Control("fault io-bad-echo 1"), "ok");
  Mark();
  uint16_t done = 0;
  EXPECT_EQ(slot.Read(0, kRam, 4, &back, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 0);
  const std::string t = Since();
  const size_t select = t.find("client select 1");
  ASSERT_NE(select, std::string::npos) << t;
  EXPECT_NE(t.find("client 0: code 0 write 0x0C1", select), std::string::npos);
  EXPECT_EQ(slot.Read(0, kRam, 4, &back), 0);
  EXPECT_EQ(back.size(), 4u);
  // A write counts the words up to the first that failed: with the address and the first of
  // three words echoed badly, nothing, though the two after it answer well.
  ASSERT_EQ(Control("fault io-bad-echo 2"), "ok");
  EXPECT_EQ(slot.Write(0, kRam, Bytes(12, 0x5C), &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 0);
}

TEST_F(PravZrNewer, OptionsOfTheHandler) {
  PravSlot slot;
  ASSERT_NO_FATAL_FAILURE(Ready(slot));
  uint8_t e = 0;
  uint16_t done = 0;
  // The status word of client 1, then client 2 does not exist.
  slot.OptionWord(0xC8100 + 4, &e, &done);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(done, 4);
  slot.OptionWord(0xC8100 + 8, &e, &done);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_DATA);
  // Outside the handler's table.
  slot.OptionWord(0xC8900, &e);
  EXPECT_EQ(e & ZAN_ERR_DEVICE_ACCESS, ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(slot.SetOption(0xC8900, 1) & ZAN_ERR_DEVICE_ACCESS, ZAN_ERR_DEVICE_ACCESS);
  // The instruction pointer of a 32-bit client: nothing done.
  EXPECT_EQ(slot.SetOption(0xB0100, 0x123456, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 0);
  slot.OptionWord(0xB0100, &e, &done);
  EXPECT_EQ(done, 0);
  // A new-reset part opens and closes its registers through the protection word.
  EXPECT_EQ(slot.SetOption(0xA0100, 0), 0);
  EXPECT_EQ(Peek(0xF000047C, 4), Le32(0xC0));
  EXPECT_EQ(slot.SetOption(0xA0200, 0), 0);
  EXPECT_EQ(Peek(0xF000047C, 4), Le32(0x40));
  // The reset time of the family, unchanged by a value of its own.
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_RESET_TIME), 100u);
  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_RESET_TIME, 20000000), 0);
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_RESET_TIME), 100u);
}

TEST_F(PravZrNewer, HardResetsRunSequenceBAtTheLowerClock) {
  PravSlot slot;
  ASSERT_NO_FATAL_FAILURE(Ready(slot));
  ASSERT_EQ(slot.SetOption(DAE_ARW_JTAG_TCK_FREQUENCY, 1000000), 0);
  ASSERT_EQ(Control("trace io,mpsse,core"), "ok mpsse,core,io");
  Mark();
  EXPECT_EQ(slot.Init(ZAN_DIO_HARD_RESET) & ~ZAN_ERR_DEVICE_LOCKED, ZAN_ERR_DEVICE_RESET);
  std::string t = Since();
  const size_t slow = t.find("TCK 400000 Hz"), reset = t.find("code 14 write 0x4501");
  ASSERT_NE(slow, std::string::npos);
  ASSERT_NE(reset, std::string::npos);
  EXPECT_LT(slow, reset);
  EXPECT_NE(t.find("TCK 1000000 Hz", reset), std::string::npos);
  EXPECT_EQ(State("tck_hz"), "1000000");
  EXPECT_EQ(State("core"), "running");
  // The part reads its second ID after the reset; the next connect reports it (the handler is not
  // attached afresh while the device stays the same).
  EXPECT_EQ(slot.Prav()->GetId1(), 0x00A5C0DEu);
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(info.id1, 0x00A5C0DEu);

  Mark();
  EXPECT_EQ(slot.Init(ZAN_DIO_RESET_AND_HALT) & ~ZAN_ERR_DEVICE_LOCKED, ZAN_ERR_DEVICE_RESET);
  EXPECT_NE(Since().find("code 14 write 0x4503"), std::string::npos);
  EXPECT_EQ(State("core"), "halted");
}

// The same board whose second client does not answer.
class PravZrOneClient : public PravZrNewer {
 protected:
  std::string Changes() override { return PravZrNewer::Changes() + "[maker]\nclients=1\n"; }
};

TEST_F(PravZrOneClient, ASecondClientThatDoesNotAnswerLeavesOneMap) {
  PravSlot slot;
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(info.maps[0], 2);
  EXPECT_EQ(info.maps[1], 0);
  Bytes back;
  EXPECT_EQ(slot.Read(1, kRam, 4, &back), ZAN_ERR_DEVICE_ACCESS);
}

// zr-older.ini: an early part with one client whose reset request goes through IO_SET_OJCONF,
// and whose registers are guarded by the watchdog word pair.
class PravZrOlder : public PravSim {
 protected:
  std::string Board() override { return "zr-older.ini"; }
};

TEST_F(PravZrOlder, ResetsThroughTheClientAndRewritesTheWatchdogWord) {
  PravSlot slot;
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(info.id0, 0x1105C083u);
  EXPECT_EQ(info.maps[0], 2);
  EXPECT_EQ(info.maps[1], 0);
  EXPECT_EQ(slot.Prav()->Flags() & PRAV_F_NEW_RESET, 0u);
  Mark();
  EXPECT_EQ(slot.Init(ZAN_DIO_RESET_AND_HALT), ZAN_ERR_DEVICE_RESET);
  EXPECT_NE(Since().find("code 14 write 0x0003"), std::string::npos) << Since();
  EXPECT_EQ(State("core"), "halted");
  EXPECT_EQ(State("nsrst"), "0");
  Mark();
  EXPECT_EQ(slot.Init(ZAN_DIO_HARD_RESET), ZAN_ERR_DEVICE_RESET);
  EXPECT_NE(Since().find("code 14 write 0x0002"), std::string::npos);
  EXPECT_EQ(State("core"), "running");
  // No reset time without the new-reset flag.
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_RESET_TIME), 0u);

  // Watchdog word Q protected (bit 0): option 0xA0100 runs the password rewrite.
  auto q = [&] {
    Bytes b;
    slot.Read(0, 0xF0000020, 4, &b);
    return b;
  };
  EXPECT_EQ(q(), Le32(0x5A3C00F1));
  Mark();
  EXPECT_EQ(slot.SetOption(0xA0100, 0), 0) << Since();
  EXPECT_EQ(q(), Le32(0x5A3C00F2));
  EXPECT_EQ(slot.SetOption(0xA0100, 0), 0);  // already open: nothing more
  EXPECT_EQ(slot.SetOption(0xA0200, 0), 0);
  EXPECT_EQ(q(), Le32(0x5A3C00FB));
  // One client: its status option for client 1 answers nothing.
  uint16_t done = 0;
  slot.OptionWord(0xC8100 + 4, nullptr, &done);
  EXPECT_EQ(done, 0);
  slot.OptionWord(0xC8100, nullptr, &done);
  EXPECT_EQ(done, 4);
}

// The 16-bit family on its JTAG port. Its write scans are cut to 32 bits, so the acknowledge of
// a 24-bit address write must come within two clocks: the board answers after one.
class PravPemrel : public PravSim {
 protected:
  std::string Board() override { return "pemrel.ini"; }
};

TEST_F(PravPemrel, SixteenBitClientAccessesAndTheRegisterWindow) {
  PravSlot slot;
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(zan_text(info.name), "Pemrel-Family");
  EXPECT_EQ(info.maps[0], 2);
  EXPECT_EQ(info.maps[1], 0);
  EXPECT_EQ(slot.Init(ZAN_DIO_HOT_ATTACH) & ~ZAN_ERR_DEVICE_RESET, 0);
  constexpr uint32_t kRam16 = 0xFF8000;
  uint16_t done = 0;
  Mark();
  EXPECT_EQ(slot.Write(0, kRam16, {1, 2, 3, 4}, &done), 0) << Since();
  EXPECT_EQ(done, 4);
  EXPECT_EQ(Peek(kRam16, 4), Bytes({1, 2, 3, 4}));
  Bytes back;
  EXPECT_EQ(slot.Read(0, kRam16, 4, &back), 0);
  EXPECT_EQ(back, Bytes({1, 2, 3, 4}));
  EXPECT_EQ(slot.Write(0, kRam16 + 3, {0x77}), 0);
  EXPECT_EQ(Peek(kRam16, 4), Bytes({1, 2, 3, 0x77}));
  EXPECT_EQ(slot.Read(0, kRam16 + 3, 1, &back), 0);
  EXPECT_EQ(back, Bytes({0x77}));
  // Odd counts above one, odd addresses of words and addresses above 24 bits are refused.
  EXPECT_EQ(slot.Read(0, kRam16, 3, &back), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(slot.Read(0, kRam16 + 1, 2, &back), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(slot.Read(0, 0x1000000, 2, &back), ZAN_ERR_DEVICE_DATA);

  // The register window: configuration 0x41, the register number in bits 16-23.
  Mark();
  EXPECT_EQ(slot.Write(0, PRAV_REGISTER_WINDOW + 2, {0x34, 0x12}), 0);
  std::string t = Since();
  EXPECT_NE(t.find("code 0 write 0x41"), std::string::npos) << t;
  EXPECT_NE(t.find("code 1 write 0x020000"), std::string::npos) << t;
  EXPECT_NE(t.find("code 0 write 0x01"), std::string::npos) << t;
  EXPECT_EQ(slot.Read(0, PRAV_REGISTER_WINDOW + 2, 2, &back), 0);
  EXPECT_EQ(back, Bytes({0x34, 0x12}));

  // The instruction pointer: loaded from an address write, read back in two halves.
  EXPECT_EQ(slot.SetOption(0xB0100, 0x123456), 0);
  EXPECT_EQ(slot.OptionWord(0xB0100), 0x123456u);
}

TEST_F(PravPemrel, WindowModeOpensAProtectedRegister) {
  PravSlot slot;
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  slot.Init(ZAN_DIO_HOT_ATTACH);
  // A protected register refuses a plain write.
  EXPECT_EQ(slot.Write(0, 0xF0A0, {0x11, 0x22}), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(slot.SetOption(0xA0100, 0), 0);
  uint16_t done = 0;
  EXPECT_EQ(slot.Write(0, 0xF0A0, {0x11, 0x22}, &done), 0);
  EXPECT_EQ(done, 2);
  Bytes back;
  EXPECT_EQ(slot.Read(0, 0xF0A0, 2, &back), 0);
  EXPECT_EQ(back, Bytes({0x11, 0x22}));
  EXPECT_EQ(slot.SetOption(0xA0200, 0), 0);
  EXPECT_EQ(slot.Write(0, 0xF0A0, {0x33, 0x44}), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(slot.Read(0, 0xF0A0, 2, &back), 0);
  EXPECT_EQ(back, Bytes({0x11, 0x22}));
}

TEST_F(PravPemrel, ResetAThroughTheResetRequest) {
  PravSlot slot;
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  // The hold line (control bit 0) up: the sequence pulls it with the reset line and raises it last.
  ASSERT_EQ(slot.SetOption(ZAN_CHIP_OPT_PIN_SET, 1), 0);
  EXPECT_EQ(slot.Init(ZAN_DIO_RESET_AND_HALT), ZAN_ERR_DEVICE_RESET);
  EXPECT_EQ(State("core"), "halted");
  EXPECT_EQ(slot.Init(ZAN_DIO_HARD_RESET), ZAN_ERR_DEVICE_RESET);
  EXPECT_EQ(State("core"), "running");
}

// The Fennic boards on their JTAG port.
class PravFennicFirst : public PravSim {
 protected:
  std::string Board() override { return "fennic-jtag.ini"; }
  std::string Changes() override { return "[maker]\nhalt_tries=3\n"; }
};

TEST_F(PravFennicFirst, SpecialConnectHaltsAndTheResetTimeIsBounded) {
  PravSlot slot;
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(info.maps[0], 2);
  EXPECT_EQ(info.maps[1], 0);
  EXPECT_EQ(slot.Init(ZAN_DIO_RESET_AND_HALT) & ~ZAN_ERR_DEVICE_LOCKED, ZAN_ERR_DEVICE_RESET);
  EXPECT_EQ(State("core"), "halted");
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_RESET_TIME), 1000u);
  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_RESET_TIME, 20000000), 0);
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_RESET_TIME), 10000000u);
  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_RESET_TIME, PRAV_DEFAULT_RESET_TIME), 0);
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_RESET_TIME), 1000u);
}

class PravFennicDual : public PravSim {
 protected:
  std::string Board() override { return "fennic-dual-jtag.ini"; }
};

TEST_F(PravFennicDual, TheThirtyTwoBitSecondClientIsAMap) {
  PravSlot slot;
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(info.maps[0], 2);
  EXPECT_EQ(info.maps[1], 2);
  EXPECT_EQ(slot.Init(ZAN_DIO_HOT_ATTACH) & ~ZAN_ERR_DEVICE_RESET, 0);
  uint16_t done = 0;
  ASSERT_EQ(slot.SetOption(ZAN_CHIP_OPT_PIN_SET, 1), 0);
  EXPECT_EQ(slot.Write(1, 0x80000000, {9, 8, 7, 6, 5, 4, 3, 2}, &done), 0);
  EXPECT_EQ(done, 8);
  Bytes back;
  EXPECT_EQ(slot.Read(1, 0x80000000, 8, &back), 0);
  EXPECT_EQ(back, Bytes({9, 8, 7, 6, 5, 4, 3, 2}));
  // Reset sequence C: without halt the core runs; with halt the clock pulse train, TCK pulsed as
  // a pin after the reset line's release, halts it.
  EXPECT_EQ(slot.Init(ZAN_DIO_HARD_RESET) & ~ZAN_ERR_DEVICE_LOCKED, ZAN_ERR_DEVICE_RESET);
  EXPECT_EQ(State("core"), "running");
  EXPECT_EQ(slot.Init(ZAN_DIO_RESET_AND_HALT) & ~ZAN_ERR_DEVICE_LOCKED, ZAN_ERR_DEVICE_RESET);
  EXPECT_EQ(State("core"), "halted");
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_RESET_TIME), 800u);
}

// The same two-client part on the QLK wire of an FT2232D probe, ADBUS3 the data driver.
class PravQlk : public PravSim {
 protected:
  std::string Board() override { return "zr-p2-qlk-d.ini"; }
};

TEST_F(PravQlk, TheHandlerOnTheQlkWire) {
  ASSERT_EQ(Control("trace io,qlk"), "ok io,qlk");
  PravSlot slot;
  ASSERT_EQ(slot.s.wireMode, JDA_WIRE_QLK);
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0) << Trace();
  EXPECT_EQ(info.id0, 0x1117C083u);
  EXPECT_EQ(info.maps[0], 2);
  EXPECT_EQ(info.maps[1], 2);
  EXPECT_EQ(slot.Init(ZAN_DIO_HOT_ATTACH) & ~ZAN_ERR_DEVICE_RESET, 0) << Trace();
  EXPECT_EQ(State("locked"), "0");
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
  uint16_t done = 0;
  EXPECT_EQ(slot.Write(0, 0xD0000000, data, &done), 0);
  EXPECT_EQ(done, 8);
  EXPECT_EQ(Peek(0xD0000000, 8), data);
  Bytes back;
  EXPECT_EQ(slot.Read(0, 0xD0000000, 8, &back), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(slot.Read(1, 0xD0000002, 2, &back), 0);
  EXPECT_EQ(back, Bytes({3, 4}));

  // The probe itself: a 40-bit data scan as two moreDR telegrams and a closing swapDR that the
  // fetch skips, so the next reply is the next telegram's; a 24-bit IO read has no QLK form.
  CJdaProbe& probe = slot.s.own;
  probe.Begin();
  EXPECT_EQ(probe.IoInstruction(PRAV_IO_CLIENT_ID, 24), JDA_FAILURE);
  EXPECT_EQ(probe.ShiftIr(8, 0x04), JDA_OK);
  EXPECT_EQ(probe.ReadDr(40), JDA_OK);
  EXPECT_EQ(probe.ShiftIr(8, 0xC1), JDA_OK);
  Mark();
  ASSERT_EQ(probe.Execute(), JDA_OK);
  uint32_t unused = 0;
  EXPECT_EQ(probe.QlkReply(JDA_QLK_SET_IR, &unused), JDA_OK);
  const uint8_t* out = nullptr;
  EXPECT_EQ(probe.FetchResult(40, &out), JDA_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(zan_get_u32(out), 0x1117C083u);
  EXPECT_EQ(probe.QlkReply(JDA_QLK_SET_IR, &unused), JDA_OK);
  const std::string t = Since();
  const size_t a = t.find("jtag_moreDR"), b = t.find("jtag_moreDR", a + 1), c = t.find("jtag_swapDR", b + 1);
  EXPECT_NE(a, std::string::npos) << t;
  EXPECT_NE(b, std::string::npos) << t;
  EXPECT_NE(c, std::string::npos) << t;
}

// The QLK part behind a probe of no known kind (no enable line to drive): a link lost at the ID
// read's batch is a lost probe, so the slot closes it and the next connect opens it again.
class PravQlkOtherProbe : public PravQlk {
 protected:
  std::string Changes() override { return "[probe]\npid=0x0001\n"; }
};

TEST_F(PravQlkOtherProbe, ALinkLostAtTheIdReadClosesTheProbe) {
  PravSlot slot;
  ASSERT_EQ(slot.s.wireMode, JDA_WIRE_QLK);
  ASSERT_EQ(slot.s.own.Kind(), JdaProbeKind::Other);
  ASSERT_EQ(Control("fault link-lost write 1"), "ok");
  zan_device_info info;
  EXPECT_EQ(slot.Connect(&info), ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(slot.s.active, nullptr);
  EXPECT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(info.id0, 0x1117C083u);
}

}  // namespace
