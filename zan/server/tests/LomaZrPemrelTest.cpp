// LOMA with the maker's older 32-bit and 16-bit boards, end to end through the device access
// client library only: krvsim plays the IO-client debug block of the 16-bit family (pemrel.ini),
// of the newer 16-bit core family (fennic.ini, fennic-2.ini, fennic-dual.ini, fennic-dual-jtag.ini)
// and of an older 32-bit part (zr-older.ini), each as shipped, and its control channel and trace
// show what reached the device. The 16-bit core as its target interface drives it runs on
// pemrel.ini and fennic.ini with their generated driver images.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "zan/server/tests/LomaMakerBoard.h"

namespace {

constexpr uint32_t kReset = 2, kResetAndHalt = 6;
constexpr uint32_t kKey[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
constexpr uint32_t kWrongKey[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF01};
// Map 132 options of the family and of the slot.
constexpr uint32_t kOptUnlock = 0xA0100, kOptLock = 0xA0200, kOptIp = 0xB0100, kOptMaxWait = 0xC8400;
constexpr uint32_t kOptPostResetDelay = 0xC0020000;

std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
uint32_t Get32(const std::vector<uint8_t>& b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24; }

struct BoardCase {
  const char* file;
  const char* extra;
  uint32_t id;
  uint32_t maps;
  uint32_t ram0;         // RAM of map 0; 0: none (the dual-client part's 16-bit client has none)
  const char* afterHalt;  // the core after a reset with halt
};

class LomaOlderFamily : public LomaMakerBoard {
 protected:
  std::string Core() { return StateField(Control("state"), "core"); }
  uint64_t Counter(const std::string& name) { return std::stoull(StateField(Control("state"), name)); }
  // `data` written on `map` at `address`, compared with krvsim's memory, read back.
  void RoundTrip(uint8_t map, uint32_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out = data, back(data.size());
    uint16_t done = 0;
    ASSERT_EQ(Access(ZAN_TRA_W, map, address, out, &done), 0u);
    EXPECT_EQ(done, data.size());
    EXPECT_EQ(Peek(address, static_cast<uint32_t>(data.size())), data);
    ASSERT_EQ(Access(ZAN_TRA_R, map, address, back, &done), 0u);
    EXPECT_EQ(done, data.size());
    EXPECT_EQ(back, data);
  }
  zan_error_word Option(uint8_t op, uint32_t address, std::vector<uint8_t>& data, uint16_t* done = nullptr) {
    return Access(op, ZAN_MAP_ACCESS_HW, address, data, done);
  }
  uint32_t ReadOption(uint32_t address, zan_error_word* e = nullptr) {
    std::vector<uint8_t> v(4);
    const zan_error_word err = Option(ZAN_TRA_R, address, v);
    if (e) *e = err;
    return Get32(v);
  }
};

class LomaOlderBoards : public LomaOlderFamily, public ::testing::WithParamInterface<BoardCase> {
 protected:
  const char* Board() override { return GetParam().file; }
  std::string Extra() override { return GetParam().extra; }
};

constexpr char kNothing[] = "";

template <const char* kFile, const char* kExtra = kNothing>
class LomaBoard : public LomaOlderFamily {
 protected:
  const char* Board() override { return kFile; }
  std::string Extra() override { return kExtra; }
};

constexpr char kPemrel[] = "pemrel.ini", kFennic[] = "fennic.ini", kFennic2[] = "fennic-2.ini",
               kZrOlder[] = "zr-older.ini", kZrQlk[] = "zr-newer-qlk.ini";
// krvsim's key for the 16-bit device (eight halfwords, the low half of each word first).
constexpr char kPemrelKeyed[] = "[maker]\nkey=0x11223344,0x55667788,0x99AABBCC,0xDDEEFF00\n";
constexpr char kFennicHalts[] = "[maker]\nhalt_tries=3\n";
constexpr char kFennicHaltsLate[] = "[maker]\nhalt_tries=25\n";
// A part from the block-read threshold on, below the reference part, on the QLK connector.
constexpr char kBlockReadPart[] = "[jtag]\nidcode=0x1130C083\n";

using LomaPemrel = LomaBoard<kPemrel>;
using LomaPemrelKeyed = LomaBoard<kPemrel, kPemrelKeyed>;
using LomaFennicHalts = LomaBoard<kFennic, kFennicHalts>;
using LomaFennicHaltsLate = LomaBoard<kFennic, kFennicHaltsLate>;
using LomaFennic2 = LomaBoard<kFennic2>;
using LomaFennic2NeverHalts = LomaBoard<kFennic2, kFennicHaltsLate>;
using LomaZrOlder = LomaBoard<kZrOlder>;
using LomaBlockReads = LomaBoard<kZrQlk, kBlockReadPart>;

}  // namespace

TEST_P(LomaOlderBoards, IdentifiesResetsAndMovesMemoryOnEachMap) {
  const BoardCase& c = GetParam();
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(info.id0, c.id);
  for (uint32_t m = 0; m < 3; ++m) EXPECT_EQ(info.maps[m] != 0, m < c.maps) << m;
  EXPECT_EQ(Init(kResetAndHalt, apipeer::kZeroKey), 0u);
  EXPECT_EQ(Core(), c.afterHalt);
  EXPECT_EQ(Init(kReset, apipeer::kZeroKey), 0u);
  EXPECT_EQ(Core(), "running");
  EXPECT_EQ(Init(kResetAndHalt, apipeer::kZeroKey), 0u);
  EXPECT_EQ(Core(), c.afterHalt);
  if (c.ram0) RoundTrip(0, c.ram0, Pattern(0x1000, 3));
  if (c.maps > 1) RoundTrip(1, 0x80000000, Pattern(0x1000, 5));
}

// The pin reset of the newer 16-bit core parts gives the device no halt request; the halt request
// that follows it halts the dual-client part, on the QLK connector and on the JTAG port.
INSTANTIATE_TEST_SUITE_P(Boards, LomaOlderBoards,
                         ::testing::Values(BoardCase{"pemrel.ini", "", 0x1201D083, 1, 0xFF8000, "halted"},
                                           BoardCase{"fennic.ini", "", 0x1501A083, 1, 0xFF8000, "halted"},
                                           BoardCase{"fennic-dual.ini", "", 0x1504A083, 2, 0, "halted"},
                                           BoardCase{"fennic-dual-jtag.ini", "", 0x1504A083, 2, 0, "halted"},
                                           BoardCase{"zr-older.ini", "", 0x1105C083, 1, 0xF7E00000, "halted"}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           for (char& ch : n)
                             if (ch == '-' || ch == '.') ch = '_';
                           return n;
                         });

TEST_F(LomaPemrel, NamesTheFamilyAndResetsThroughInstruction10) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(zan_text(info.name), "Pemrel-Family");
  ASSERT_EQ(Control("trace core").rfind("ok", 0), 0u);
  EXPECT_EQ(Init(kResetAndHalt, apipeer::kZeroKey), 0u);
  EXPECT_NE(Trace().find("IR 0x10: the core will halt when it starts"), std::string::npos);
  EXPECT_EQ(Init(kReset, apipeer::kZeroKey), 0u);
  EXPECT_NE(Trace().find("IR 0x10: the core will run when it starts"), std::string::npos);
  // No post-reset delay on this family, whatever is written.
  EXPECT_EQ(ReadOption(kOptPostResetDelay), 0u);
  std::vector<uint8_t> v = Le32(500);
  EXPECT_EQ(Option(ZAN_TRA_W, kOptPostResetDelay, v), 0u);
  EXPECT_EQ(ReadOption(kOptPostResetDelay), 0u);
}

TEST_F(LomaFennicHalts, TheHaltingResetHaltsOnTheFourthTry) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Control("trace core,io").rfind("ok", 0), 0u);
  EXPECT_EQ(Init(kResetAndHalt, apipeer::kZeroKey), 0u);
  EXPECT_EQ(Core(), "halted");
  const std::string t = Trace();
  size_t fails = 0;
  for (size_t at = t.find("halting attempt fails"); at != std::string::npos; at = t.find("halting attempt fails", at + 1))
    ++fails;
  EXPECT_EQ(fails, 3u);
  EXPECT_EQ(t.find("halt forced"), std::string::npos);
}

TEST_F(LomaFennicHaltsLate, AfterTwentyTriesTheLastResortStillHalts) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Control("trace core,io").rfind("ok", 0), 0u);
  EXPECT_EQ(Init(kResetAndHalt, apipeer::kZeroKey), 0u);
  EXPECT_EQ(Core(), "halted");
  EXPECT_NE(Trace().find("supervisor 0x3F: halt forced"), std::string::npos);
}

TEST_F(LomaFennic2, PinResetReleasesTheDeviceAndAHaltRequestHaltsIt) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(zan_text(info.name), "FennicE/Fennic-Family");
  ASSERT_EQ(Control("trace core").rfind("ok", 0), 0u);
  EXPECT_EQ(Init(kResetAndHalt, apipeer::kZeroKey), 0u);
  EXPECT_EQ(Core(), "halted");
  EXPECT_EQ(Init(kReset, apipeer::kZeroKey), 0u);
  EXPECT_EQ(Core(), "running");
  EXPECT_NE(Trace().find("reset line low"), std::string::npos);
  // Its post-reset delay, capped at 10000 µs.
  EXPECT_EQ(ReadOption(kOptPostResetDelay), 1100u);
  std::vector<uint8_t> v = Le32(20000);
  EXPECT_EQ(Option(ZAN_TRA_W, kOptPostResetDelay, v), 0u);
  EXPECT_EQ(ReadOption(kOptPostResetDelay), 10000u);
}

// A core that refuses the halt request runs on: the reset and halt does not answer success.
TEST_F(LomaFennic2NeverHalts, AResetAndHaltThatLeavesTheCoreRunningFails) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(Init(kResetAndHalt, apipeer::kZeroKey), ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(Core(), "running");
  EXPECT_EQ(Init(kReset, apipeer::kZeroKey), 0u);
}

TEST_F(LomaPemrelKeyed, EightHalfwordsUnlockAndAWrongKeyLeavesItLocked) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(Init(kResetAndHalt, kKey), 0u);
  EXPECT_EQ(StateField(Control("state"), "locked"), "0");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Init(kResetAndHalt, kWrongKey), ZAN_ERR_DEVICE_LOCKED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
  EXPECT_EQ(StateField(Control("state"), "locked"), "1");
  std::vector<uint8_t> data(2);
  EXPECT_NE(Access(ZAN_TRA_R, 0, 0xFF8000, data), 0u);
  EXPECT_EQ(Init(0, kKey), 0u);
  EXPECT_EQ(Access(ZAN_TRA_R, 0, 0xFF8000, data), 0u);
}

TEST_F(LomaPemrel, SixteenBitTransfersTheBoundAndTheSpecialRegisterWindow) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kResetAndHalt, apipeer::kZeroKey), 0u);
  // Single bytes and halfwords up to the last address of the 24-bit space.
  RoundTrip(0, 0xFFFFFE, {0xA5, 0x5A});
  RoundTrip(0, 0xFFFFFF, {0x3C});
  RoundTrip(0, 0xFF8001, {0x7E});
  // Refused: an odd count above one, an odd address for a halfword, the first address above the
  // bound. Nothing is done.
  for (auto [address, count] : {std::pair<uint32_t, size_t>{0xFF8000, 3}, {0xFF8001, 2}, {0x1000000, 1}}) {
    std::vector<uint8_t> data(count, 0xEE);
    uint16_t done = 9;
    EXPECT_NE(Access(ZAN_TRA_W, 0, address, data, &done), 0u) << address;
    EXPECT_EQ(done, 0) << address;
  }
  // A special register: written and read back through the configuration 0x41 window.
  ASSERT_EQ(Control("trace io").rfind("ok", 0), 0u);
  std::vector<uint8_t> sfr{0x34, 0x12}, back(2);
  EXPECT_EQ(Access(ZAN_TRA_W, 0, 0x16BA1010, sfr), 0u);
  EXPECT_EQ(Access(ZAN_TRA_R, 0, 0x16BA1010, back), 0u);
  EXPECT_EQ(back, sfr);
  EXPECT_NE(Trace().find("special register 16 -> 0x1234"), std::string::npos);
}

TEST_F(LomaPemrel, ProtectedRegistersInstructionPointerAndOptions) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kResetAndHalt, apipeer::kZeroKey), 0u);
  // A protected register refuses a plain write; unlocked, it takes one; locked again, it refuses.
  std::vector<uint8_t> word{0x21, 0x43}, any(4), back(2);
  uint16_t done = 0;
  EXPECT_NE(Access(ZAN_TRA_W, 0, 0xF0A0, word, &done), 0u);
  EXPECT_EQ(done, 0);
  ASSERT_EQ(Option(ZAN_TRA_W, kOptUnlock, any), 0u);
  EXPECT_EQ(Access(ZAN_TRA_W, 0, 0xF0A0, word, &done), 0u);
  EXPECT_EQ(done, 2);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0xF0A0, back), 0u);
  EXPECT_EQ(back, word);
  ASSERT_EQ(Option(ZAN_TRA_W, kOptLock, any), 0u);
  std::vector<uint8_t> other{0x00, 0x00};
  EXPECT_NE(Access(ZAN_TRA_W, 0, 0xF0A0, other), 0u);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0xF0A0, back), 0u);
  EXPECT_EQ(back, word);

  // The instruction pointer: set, then read back.
  std::vector<uint8_t> ip = Le32(0x12ABCE);
  ASSERT_EQ(Option(ZAN_TRA_W, kOptIp, ip), 0u);
  EXPECT_EQ(ReadOption(kOptIp), 0x12ABCEu);

  // Wait cycles are capped at 80; unknown options answer DEVICE_ACCESS.
  std::vector<uint8_t> wait = Le32(200);
  ASSERT_EQ(Option(ZAN_TRA_W, kOptMaxWait, wait), 0u);
  EXPECT_EQ(ReadOption(kOptMaxWait), 80u);
  zan_error_word e = 0;
  ReadOption(0xC8F00, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);
}

TEST_F(LomaZrOlder, WatchdogPasswordAccessAndClientKindChecks) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(zan_text(info.name), "Zircel-Family");
  ASSERT_EQ(Init(kResetAndHalt, apipeer::kZeroKey), 0u);
  // The watchdog control word, as the device reads it.
  auto q = [&] {
    std::vector<uint8_t> v(4);
    EXPECT_EQ(Access(ZAN_TRA_R, 0, 0xF0000020, v), 0u);
    return Get32(v);
  };
  ASSERT_EQ(q() & 1, 1u);
  std::vector<uint8_t> any(4);
  ASSERT_EQ(Option(ZAN_TRA_W, kOptUnlock, any), 0u);
  EXPECT_EQ(q() & 1, 0u);
  ASSERT_EQ(Option(ZAN_TRA_W, kOptLock, any), 0u);
  EXPECT_EQ(q() & 1, 1u);
  EXPECT_EQ(q() & 0xFFFFFF00u, 0x5A3C0000u);

  // A 3-byte transfer is refused; the instruction pointer of a 32-bit client is not supported,
  // and the slot stays open for the next read.
  std::vector<uint8_t> three(3);
  uint16_t done = 9;
  EXPECT_NE(Access(ZAN_TRA_W, 0, 0xF7E00000, three, &done), 0u);
  EXPECT_EQ(done, 0);
  zan_error_word e = 0;
  ReadOption(kOptIp, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);
  std::vector<uint8_t> ip = Le32(0x100);
  EXPECT_EQ(Option(ZAN_TRA_W, kOptIp, ip), ZAN_ERR_DEVICE_ACCESS);
  RoundTrip(0, 0xF7E00100, {1, 2, 3, 4, 5, 6, 7, 8});
}

TEST_F(LomaBlockReads, TwentyBytesComeAsBlocksOfFourAndSixteen) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kResetAndHalt, kKey), 0u);
  const std::vector<uint8_t> data = Pattern(20, 9);
  ASSERT_EQ(Control("poke 0xD0000040 " + [&] {
              std::string hex;
              char b[3];
              for (uint8_t x : data) {
                snprintf(b, sizeof b, "%02x", x);
                hex += b;
              }
              return hex;
            }()),
            "ok");
  ASSERT_EQ(Control("trace qlk").rfind("ok", 0), 0u);
  std::vector<uint8_t> back(20);
  uint16_t done = 0;
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0xD0000040, back, &done), 0u);
  EXPECT_EQ(done, 20);
  EXPECT_EQ(back, data);
  const std::string t = Trace();
  // One word by the 7-bit form, then four by the 8-bit block form.
  const size_t one = t.find("telegram 26 client_read, 7 data bits 0x53"),
               four = t.find("telegram 26 client_read, 8 data bits 0x73");
  EXPECT_NE(one, std::string::npos);
  EXPECT_NE(four, std::string::npos);
  EXPECT_LT(one, four);
}

// The 16-bit core's debug unit through LOMA: a halt written to 0xF0FC reads back halted there and
// in the IO status option, the instruction pointer option shows where the core stopped, and a
// low-power state shows in the IO status.
class LomaOstrelDebugUnit : public LomaOlderFamily, public ::testing::WithParamInterface<const char*> {
 protected:
  const char* Board() override { return GetParam(); }
  std::string Extra() override { return "[core]\nsteps_per_batch=4\n"; }
  uint16_t Read16(uint32_t address) {
    std::vector<uint8_t> v(2);
    EXPECT_EQ(Access(ZAN_TRA_R, 0, address, v), 0u) << std::hex << address;
    return static_cast<uint16_t>(v[0] | v[1] << 8);
  }
  zan_error_word Write16(uint32_t address, uint16_t value) {
    std::vector<uint8_t> v{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return Access(ZAN_TRA_W, 0, address, v);
  }
};

TEST_P(LomaOstrelDebugUnit, HaltReadsBackInTheStatusWordTheIoStatusAndTheInstructionPointer) {
  constexpr uint32_t kCodeAt = 0xFF8000, kOptIoinfo = 0xC8200;
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kReset, apipeer::kZeroKey), 0u);
  std::vector<uint8_t> code(256, 0), ip = Le32(kCodeAt);
  ASSERT_EQ(Access(ZAN_TRA_W, 0, kCodeAt, code), 0u);
  ASSERT_EQ(Option(ZAN_TRA_W, kOptIp, ip), 0u);
  EXPECT_EQ(Read16(0xF0FC) & 0x000C, 0u);  // running
  EXPECT_EQ(ReadOption(kOptIoinfo) & 0x4, 0u);
  ASSERT_EQ(Write16(0xF0FC, 0x0018), 0u);
  EXPECT_EQ(Read16(0xF0FC) & 0x000C, 0x000Cu);
  EXPECT_EQ(ReadOption(kOptIoinfo) & 0x4, 0x4u);
  const uint32_t stopped = ReadOption(kOptIp);
  EXPECT_GT(stopped, kCodeAt);  // the batches before the halt ran code
  EXPECT_LT(stopped, kCodeAt + code.size());
  EXPECT_EQ(ReadOption(kOptIp), stopped);  // and nothing runs while halted
  char ipText[16];
  snprintf(ipText, sizeof ipText, "ip=0x%06X", stopped);
  EXPECT_NE(Control("state").find(ipText), std::string::npos);
  // Resumed, then asleep: IO status bit 8.
  ASSERT_EQ(Write16(0xF0FC, 0x0001), 0u);
  ASSERT_EQ(Control("power sleep"), "ok");
  EXPECT_EQ(ReadOption(kOptIoinfo) & 0x103, 0x100u);
  ASSERT_EQ(Control("power on"), "ok");
  EXPECT_EQ(ReadOption(kOptIoinfo) & 0x103, 0u);
}

INSTANTIATE_TEST_SUITE_P(Boards, LomaOstrelDebugUnit, ::testing::Values("pemrel.ini", "fennic-2.ini"),
                         [](const auto& info) { return info.param[0] == 'p' ? std::string("pemrel") : "fennic_2"; });

// The 16-bit core as its target interface drives it, through LOMA with hand-written lists: the
// flash driver called through the monitor-extension stub answers Init in R8-R15 and returns to
// the stub's break word, which halts with halt reason 010; on the Fennic board the clock
// programming with the worked record of the clock calculation reaches 80 MHz from 8 MHz.
class LomaCore16 : public LomaOstrelDebugUnit {
 protected:
  static constexpr uint32_t kStub = 0xE007F0, kDriverAt = 0xE00800, kIpOption = 0xB0100;
  std::string Name() const { return GetParam()[0] == 'p' ? "pemrel" : "fennic"; }
  std::string Extra() override {
    return "[core]\nsteps_per_batch=4\n[driver]\nimage=" + std::string(KRV_BIN_DIR) + "/../share/" + Name() +
           "/sim/flashdrv-" + Name() + ".bin\n";
  }
  std::vector<uint8_t> DriverImage() {
    std::ifstream f(std::string(KRV_BIN_DIR) + "/../share/" + Name() + "/sim/flashdrv-" + Name() + ".bin",
                    std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  // 15.121's protected write: level 0 writes plainly, else unlock to level 0 with b = 0, write,
  // and lock again with the old level. The fixed words and pattern are the placeholders'.
  void ProtectedWrite(uint32_t address, uint16_t value) {
    const unsigned level = (Read16(0xF0C2) >> 11) & 3U;
    auto command = [&](unsigned l) {
      for (uint16_t w : {uint16_t{0xAAAA}, uint16_t{0x5554}, uint16_t{0x96FF}, static_cast<uint16_t>(l << 11)})
        ASSERT_EQ(Write16(0xF0C0, w), 0u);
    };
    if (level) command(0);
    ASSERT_EQ(Write16(address, value), 0u) << std::hex << address;
    if (level) command(level);
  }
  void PollClockStatus(uint16_t mask, uint16_t want) {
    for (int i = 0; i < 20; ++i)
      if ((Read16(0xF0BC) & mask) == want) return;
    ADD_FAILURE() << "0xF0BC never gave " << want << " in " << mask;
  }
  void Step(uint16_t k) {
    ProtectedWrite(0xF1BE, static_cast<uint16_t>((k - 1) | 0x8000));
    ProtectedWrite(0xF1BA, static_cast<uint16_t>(Read16(0xF1BA) | 4));
    PollClockStatus(8, 8);
  }
  void LockWait(bool set) {
    const uint16_t v = Read16(0xF1B8);
    ProtectedWrite(0xF1B8, static_cast<uint16_t>(set ? v | 1 : v & ~1));
    PollClockStatus(1, set ? 0 : 1);
  }
};

TEST_P(LomaCore16, TheDriverBehindTheStubAnswersInitAndTheBreakWordHalts) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kResetAndHalt, apipeer::kZeroKey), 0u);
  ASSERT_EQ(Read16(0xF0FC) & 0x000C, 0x000Cu);
  std::vector<uint8_t> image = DriverImage();
  ASSERT_EQ(image.size(), 256u);
  ASSERT_EQ(Access(ZAN_TRA_W, 0, kDriverAt, image), 0u);
  std::vector<uint8_t> stub = {0xA5, 0x5A, 0xA5, 0xA5, 0xEC, 0x04, 0xBB, 0x01,
                               0x8C, 0x00, 0xEC, 0xF0, 0xEC, 0xF1, 0xDB, 0x00};
  ASSERT_EQ(Access(ZAN_TRA_W, 0, kStub, stub), 0u);
  // As the target interface's monitor-extension call: 0xFF10, [CP], [CP + 2], R8-R15, 0xF0F4,
  // the instruction pointer at the stub, resume.
  const uint16_t cp = Read16(0xFE10);
  ASSERT_EQ(Write16(0xFF10, 0x0800), 0u);
  ASSERT_EQ(Write16(cp, static_cast<uint16_t>(kDriverAt >> 16)), 0u);
  ASSERT_EQ(Write16(cp + 2, static_cast<uint16_t>(kDriverAt)), 0u);
  const uint16_t init[8] = {0, 0, 8000, 125, 8, 0, 0, 0x80FF};  // Init at 8 MHz
  for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(Write16(cp + 16 + 2 * i, init[i]), 0u);
  ASSERT_EQ(Write16(0xF0F4, 9), 0u);
  std::vector<uint8_t> ip = Le32(kStub);
  ASSERT_EQ(Option(ZAN_TRA_W, kIpOption, ip), 0u);
  ASSERT_EQ(Write16(0xF0FC, 1), 0u);
  uint16_t status = 0;
  for (int i = 0; i < 200 && !((status = Read16(0xF0FC)) & 0x000C); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(status & 0x000C, 0x000Cu);
  EXPECT_EQ(status & 0xE000, 0x4000u);  // bits 13-15: 010, the break word
  EXPECT_EQ(ReadOption(kIpOption), kStub + 8);
  std::vector<uint16_t> answer;
  for (uint32_t i = 0; i < 8; ++i) answer.push_back(Read16(cp + 16 + 2 * i));
  EXPECT_EQ(answer, (std::vector<uint16_t>{0x8000, 0x00FF, 0x8000, 0xFFFF, 0x94DF, 0x0001, 0x0000, 0x0000}));
  EXPECT_NE(Control("state").find("drv_cmds=1 "), std::string::npos);
}

// A packet of word accesses to the 16-bit client runs as one probe batch: the same answers as
// access by access, in far fewer round trips; an access that fails inside the batch answers as it
// would alone, and those after it still arrive.
TEST_P(LomaCore16, APacketOfWordAccessesRunsAsOneBatch) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kResetAndHalt, apipeer::kZeroKey), 0u);
  constexpr uint32_t kAt = 0xFF8400;
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<zan_transaction> entries;
  // Four halfwords and a 16-byte block written, then read back in another order and size.
  for (uint32_t i = 0; i < 4; ++i) {
    buffers.push_back({static_cast<uint8_t>(0x10 + i), static_cast<uint8_t>(0xC0 + i)});
    entries.push_back(Entry(ZAN_TRA_W | ZAN_TRA_WIDTH_16, 0, kAt + 2 * i, buffers.back()));
  }
  buffers.push_back(Pattern(16, 7));
  entries.push_back(Entry(ZAN_TRA_W, 0, kAt + 8, buffers.back()));
  for (uint32_t i = 0; i < 4; ++i) {
    buffers.push_back(std::vector<uint8_t>(2));
    entries.push_back(Entry(ZAN_TRA_R | ZAN_TRA_WIDTH_16, 0, kAt + 2 * (3 - i), buffers.back()));
  }
  buffers.push_back(std::vector<uint8_t>(4));
  entries.push_back(Entry(ZAN_TRA_R | ZAN_TRA_WIDTH_16, 0, kAt + 8, buffers.back()));
  for (size_t i = 0; i < entries.size(); ++i) entries[i].data = buffers[i].data();
  const uint64_t before = Counter("round_trips");
  ASSERT_EQ(Exchange(entries), 0u);
  const uint64_t grouped = Counter("round_trips") - before;
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(buffers[5 + i], buffers[3 - i]) << i;
  EXPECT_EQ(buffers[9], std::vector<uint8_t>(buffers[4].begin(), buffers[4].begin() + 4));
  for (const auto& t : entries) EXPECT_EQ(t.done, t.count);
  std::vector<uint8_t> all;
  for (uint32_t i = 0; i < 5; ++i) all.insert(all.end(), buffers[i].begin(), buffers[i].end());
  EXPECT_EQ(Peek(kAt, 24), all);

  const uint64_t alone = Counter("round_trips");
  for (auto entry : entries) {
    std::vector<zan_transaction> one{entry};
    ASSERT_EQ(Exchange(one), 0u);
  }
  EXPECT_LT(grouped * 3, Counter("round_trips") - alone) << grouped;

  // The first IO instruction of the writes goes unanswered: that write fails as it would alone,
  // the ones behind it arrive.
  std::vector<zan_transaction> writes(entries.begin(), entries.begin() + 5);
  for (uint32_t i = 0; i < 5; ++i) buffers[i][0] ^= 0xFF;
  ASSERT_EQ(Control("fault io-no-ack 1").rfind("ok", 0), 0u);
  EXPECT_NE(Exchange(writes) & ZAN_ERR_DEVICE_DATA, 0u);
  EXPECT_NE(writes[0].error, 0u);
  for (uint32_t i = 1; i < 5; ++i) {
    EXPECT_EQ(writes[i].error, 0u) << i;
    EXPECT_EQ(writes[i].done, writes[i].count) << i;
    EXPECT_EQ(Peek(kAt + (i < 4 ? 2 * i : 8), writes[i].count), buffers[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, LomaCore16, ::testing::Values("pemrel.ini", "fennic.ini"),
                         [](const auto& info) { return info.param[0] == 'p' ? std::string("pemrel") : "fennic"; });

// 15.122's clock programming with 15.120's record for 80 MHz from an 8 MHz oscillator, on the
// Fennic board's clock unit (the older part has the clock word 0xF1D0 only).
class LomaCore16Clock : public LomaCore16 {};

TEST_P(LomaCore16Clock, ClockProgrammingWithTheWorkedRecordEndsAt80MHz) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kResetAndHalt, apipeer::kZeroKey), 0u);
  // The record's steps in its order: divider, settle, VCO range, the loop locked, dividers up.
  ProtectedWrite(0xF1B4, 0x0000);
  Step(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the record's oscillator settle time
  Step(8);
  ProtectedWrite(0xF1BC, 0x8000);
  LockWait(true);
  ProtectedWrite(0xF1BA, 0x8100);
  ProtectedWrite(0xF1B8, 0xA705);
  Step(6);
  LockWait(false);
  Step(4);
  Step(3);
  EXPECT_NE(StateField(Control("state"), "clock16"), "80000000");  // the last divider not yet in
  Step(2);
  EXPECT_EQ(StateField(Control("state"), "clock16"), "80000000");
  EXPECT_EQ(Read16(0xF0C2), 0x5AC3u);  // locked again at level 3
}

INSTANTIATE_TEST_SUITE_P(Boards, LomaCore16Clock, ::testing::Values("fennic.ini"),
                         [](const auto&) { return std::string("fennic"); });
