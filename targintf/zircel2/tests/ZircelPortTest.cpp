// The target port's own algorithms over a byte-map double of the target: software breakpoints of
// the core and the co-processor, the trigger registers with their in-use mask, the context, the
// co-processor's context and channel trigger, target routines, the path-1 translation and the
// JTAG target information; the device access port's USB box branches over a recording client
// library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/header/tests/HostFakes.h"
#include "targintf/zircel2/Setup.h"
#include "targintf/zircel2/ZanZrPort.h"
#include "targintf/zircel2/ZircelPort.h"
#include "targintf/zircel2/tests/RecordingZan.h"

namespace {

// Identifies the component to the recording diagnostics of both fixtures below.
KRV_DEFINE_GUID(kZrPortTestComponent, "6C0B3E57-1A2D-4F49-9E8C-2B7D5A31F604");

// Base of the core's registers as the tests set it; register offsets are added to it, so 0xFD00
// lies at 0xF881FD00.
constexpr DWORD kRegs = 0xF8810000;

// A target of bytes: what is not in `rom` takes writes; accesses touching `faulty` fail. Every
// 32-bit write is logged as (address, value).
class CMapPort final : public CZircelPort {
 public:
  using CZircelPort::CZircelPort;
  ~CMapPort() = default;

  // Bytes that were never written read as 0, because the map creates them on first use.
  std::map<DWORD, BYTE> bytes;
  // Both sets hold single byte addresses, so a word is read-only or failing as a whole only if the
  // test enters each byte or the access touches one that fails.
  std::set<DWORD> rom, faulty;
  std::vector<std::pair<DWORD, DWORD>> writes;
  // With -1 the countdown is off. It switches itself off after a failure, so one setting causes
  // one failed write.
  int failWriteAfter = -1;  // the n-th write from now fails (0: the next)

  // Stores the lowest byte first and goes around the log, the read-only set and the failures,
  // which lets a test prepare memory without disturbing what it measures.
  void Poke(DWORD address, DWORD value) {
    for (int i = 0; i < 4; ++i) bytes[address + i] = static_cast<BYTE>(value >> (8 * i));
  }
  DWORD Peek(DWORD address) {
    DWORD v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<DWORD>(bytes[address + i]) << (8 * i);
    return v;
  }
  // One failing byte anywhere in the range is enough: with 0x90000000 marked, a four-byte access
  // at 0x8FFFFFFE fails too.
  bool Faulty(DWORD address, DWORD n) {
    for (DWORD i = 0; i < n; ++i)
      if (faulty.count(address + i)) return true;
    return false;
  }

  // The overrides up to InvalidateCache only make the class concrete and touch neither the memory
  // nor the log.
  BOOL Init(DWORD, CZEBStorageWrapper*) override { return TRUE; }
  BOOL Connect(DWORD, DWORD, IUnknown*, BOOL*) override { return TRUE; }
  BOOL DisconnectDevice() override { return TRUE; }
  BOOL Reset(BOOL*) override { return TRUE; }
  BOOL EnablePrav(BOOL, BOOL*) override { return TRUE; }
  BOOL GetTraceStatus(BYTE*) override { return TRUE; }
  BOOL ReadTraceRecords(DWORD, DWORD, BYTE*, DWORD*) override { return TRUE; }
  void GetTraceInfo(WORD*) override {}
  BOOL EnableTrace() override { return TRUE; }
  BOOL DisableTrace() override { return TRUE; }
  BOOL WriteStream(DWORD, DWORD, const BYTE*, DWORD*) override { return FALSE; }
  BOOL ReadStream(DWORD, DWORD, BYTE*, DWORD*) override { return FALSE; }
  BOOL InvalidateCache() override { return FALSE; }
  // The low four bits of the width choose the size: 1 is one byte, 2 is two, anything else is
  // four. The path and the last two arguments have no effect here, so a write replaces the full
  // width.
  int Write(DWORD, DWORD width, DWORD address, DWORD value, DWORD, BOOL) override {
    const DWORD n = (width & 0xF) == 1 ? 1 : (width & 0xF) == 2 ? 2 : 4;
    // The countdown reaches its failure at 0: a value of 6 lets six writes through and fails the
    // seventh. A failed write changes no byte and is not logged.
    if (failWriteAfter == 0 || Faulty(address, n)) {
      failWriteAfter = -1;
      return -1;
    }
    if (failWriteAfter > 0) --failWriteAfter;
    // Logged before the read-only check: a write to read-only memory still appears here and
    // returns 0, so a caller can find out only by reading back.
    if (n == 4) writes.emplace_back(address, value);
    for (DWORD i = 0; i < n; ++i)
      if (!rom.count(address + i)) bytes[address + i] = static_cast<BYTE>(value >> (8 * i));
    return 0;
  }
  // A failure returns 1 and leaves the value as it was; Write reports -1 instead.
  int Read(DWORD, DWORD width, DWORD address, DWORD* value) override {
    const DWORD n = (width & 0xF) == 1 ? 1 : (width & 0xF) == 2 ? 2 : 4;
    if (Faulty(address, n)) return 1;
    DWORD v = 0;
    for (DWORD i = 0; i < n; ++i) v |= static_cast<DWORD>(bytes[address + i]) << (8 * i);
    *value = v;
    return 0;
  }
  // Goes through Write, so the log and the failure countdown apply to each entry. It stops at the
  // first failure, and the entries before it stay written.
  int WriteList(DWORD path, DWORD width, DWORD count, const DWORD* addresses, const DWORD* values, const DWORD*,
                DWORD) override {
    for (DWORD i = 0; i < count; ++i)
      if (Write(path, width, addresses[i], values[i], 0xFFFFFFFF, FALSE) != 0) return 1;
    return 0;
  }
  int ReadList(DWORD path, DWORD width, DWORD count, const DWORD* addresses, DWORD* values, IZEBFlagArray*) override {
    for (DWORD i = 0; i < count; ++i)
      if (Read(path, width, addresses[i], &values[i]) != 0) return 1;
    return 0;
  }
  // The whole range is checked first, so a failing block changes nothing. Unlike Write, it passes
  // by the log, the read-only set and the countdown.
  int WriteBlock(DWORD, DWORD address, DWORD size, const BYTE* data, IZEBFlagArray*) override {
    if (Faulty(address, size)) return 1;
    for (DWORD i = 0; i < size; ++i) bytes[address + i] = data[i];
    return 0;
  }
  int ReadBlock(DWORD, DWORD address, DWORD size, BYTE* buffer, IZEBFlagArray*) override {
    if (Faulty(address, size)) return 1;
    for (DWORD i = 0; i < size; ++i) buffer[i] = bytes[address + i];
    return 0;
  }
  int Checksum(DWORD, DWORD, DWORD, DWORD*) override { return 1; }
  // Makes the base class's report reachable through the public interface, which is how the test
  // below asks for it.
  void WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD) override { WriteJtagTargetInfo(file); }
  BOOL Go(DWORD, DWORD, BOOL, int, DWORD, BOOL, BOOL*) override { return TRUE; }
  BOOL GetRunState(BOOL, DWORD, BOOL*, BOOL*, BOOL*) override { return TRUE; }
  BOOL Break(int) override { return TRUE; }
  // Stores the status register in m_dwDebugStatus, from which a routine start works out the value
  // it writes; a test that changes the register with Poke has to call this before the start.
  BOOL ReadDBGSR(BOOL) override { return Read(1, 3, m_dwCoreRegBase + kDBGSR, &m_dwDebugStatus) == 0; }
};

// The port keeps pointers to the setup, the info and the diagnostics, so it is declared last and
// is destroyed first.
class ZircelPortBase : public ::testing::Test {
 protected:
  hostfakes::CRecordingDiag diag{&kZrPortTestComponent};
  CSetup setup{ZircelGen2};
  CInfo info{ZircelGen2};
  CMapPort port{&setup, &info, &diag.helper};

  void SetUp() override {
    setup.DeclareItems(TRUE);
    // Without a core generation the port has no trigger registers, as the second port in the
    // trigger test shows.
    ASSERT_TRUE(info.SetCoreGeneration("ZR-1-6E"));
    port.SetBaseAddresses(kRegs, 0xF0036000, 0xF0000000, 0xF0000400);
  }
};

// Bit 1 of the address picks the half of the aligned word and bit 0 is ignored: 0xD0000102 and
// 0xD0000103 both patch the upper half, giving 0xA0002222.
TEST_F(ZircelPortBase, SoftwareBreakpointsReplaceTheHalfWordOfAddressBitOne) {
  const struct {
    DWORD address;
    DWORD patched;
  } cases[] = {{0xD0000100, 0x1111A000}, {0xD0000101, 0x1111A000}, {0xD0000102, 0xA0002222}, {0xD0000103, 0xA0002222}};
  for (const auto& c : cases) {
    port.Poke(0xD0000100, 0x11112222);
    DWORD saved = 0;
    EXPECT_EQ(port.SetSwBreakpoint(c.address, &saved), 0) << std::hex << c.address;
    // The whole aligned word is handed back, not just the replaced half, so clearing has to pick
    // the right half from it again.
    EXPECT_EQ(saved, 0x11112222u);
    EXPECT_EQ(port.Peek(0xD0000100), c.patched) << std::hex << c.address;
    // The other half changed meanwhile; clearing puts back only the replaced half.
    port.Poke(0xD0000100, c.address & 2 ? 0xA000BEEF : 0xBEEFA000);
    EXPECT_TRUE(port.ClearSwBreakpoint(c.address, saved));
    // For 0xD0000102 memory holds 0xA000BEEF and the saved word is 0x11112222: the upper half
    // comes from the saved word and the lower stays, which gives 0x1111BEEF. Writing back the full
    // word would lose 0xBEEF.
    EXPECT_EQ(port.Peek(0xD0000100), c.address & 2 ? 0x1111BEEFu : 0xBEEF2222u) << std::hex << c.address;
  }
  // Read-only memory: 1 and unchanged; a failing access: -1.
  port.Poke(0x80000000, 0x12345678);
  for (DWORD a = 0x80000000; a < 0x80000004; ++a) port.rom.insert(a);
  DWORD saved = 0;
  // The write itself returns 0 here, so the 1 can come only from reading the word back and finding
  // it unchanged.
  EXPECT_EQ(port.SetSwBreakpoint(0x80000002, &saved), 1);
  EXPECT_EQ(port.Peek(0x80000000), 0x12345678u);
  port.faulty.insert(0x90000000);
  EXPECT_EQ(port.SetSwBreakpoint(0x90000000, &saved), -1);
}

TEST_F(ZircelPortBase, CoprocessorBreakpointsUseFc01AndKeepBitZero) {
  port.Poke(0xF0050000, 0x33334444);
  DWORD saved = 0;
  EXPECT_EQ(port.SetPvxBreakpoint(2, 0xF0050002, &saved), 0);
  // Only the replaced half word is saved, unlike for the core's breakpoints, where the full word
  // is.
  EXPECT_EQ(saved, 0x3333u);
  EXPECT_EQ(port.Peek(0xF0050000), 0xFC014444u);
  EXPECT_TRUE(port.ClearPvxBreakpoint(2, 0xF0050002, saved));
  EXPECT_EQ(port.Peek(0xF0050000), 0x33334444u);
  EXPECT_EQ(port.SetPvxBreakpoint(2, 0xF0050000, &saved), 0);
  EXPECT_EQ(saved, 0x4444u);
  // Odd 0x3333 and even 0x4444 both become 0xFC01, so the lowest bit of the replaced half word
  // makes no difference.
  EXPECT_EQ(port.Peek(0xF0050000), 0x3333FC01u);
}

// The record holds the event of unit n in word n and its address in word 8 + n, and word 16 goes
// to the register at 0xFD10. The registers of unit n lie at 0xF000 + 8 * n, so record[2] goes to
// 0xF010 and record[10] to 0xF014.
TEST_F(ZircelPortBase, TriggersProgramTheirMaskAndNeverLeaveAPartialSet) {
  DWORD record[CZircelPort::kTriggerWords] = {};
  record[2] = 0x1022, record[3] = 0x2022, record[10] = 0xD0000010, record[11] = 0xD0000020, record[16] = 0x2A;
  // Bits 2 and 3 select units 2 and 3, and bit 8 selects word 16. Units without a bit are not
  // written.
  record[CZircelPort::kTriggerMaskWord] = 0x0C | 0x100;
  ASSERT_TRUE(port.SetTriggers(record));
  EXPECT_EQ(port.GetTriggersInUse(), 0x10Cu);
  // Both event registers cleared first, then event and address of each pair, then SWEVT.
  const std::vector<std::pair<DWORD, DWORD>> order = {
      {kRegs + 0xF010, 0},      {kRegs + 0xF018, 0},          {kRegs + 0xF010, 0x1022}, {kRegs + 0xF014, 0xD0000010},
      {kRegs + 0xF018, 0x2022}, {kRegs + 0xF01C, 0xD0000020}, {kRegs + 0xFD10, 0x2A}};
  // Comparing the complete log checks the order and also that no other unit was touched.
  EXPECT_EQ(port.writes, order);
  DWORD back[CZircelPort::kTriggerWords] = {};
  ASSERT_TRUE(port.GetTriggers(back));
  // The words of unused units have to come back as zero, as they are in the record.
  EXPECT_EQ(std::vector<DWORD>(back, back + 19), std::vector<DWORD>(record, record + 19));

  // A failure part-way clears every register programmed so far.
  port.writes.clear();
  port.failWriteAfter = 6;  // clear 3 pairs' words ..., then fail in the new set
  // Units 0 and 1 are chosen while 2 and 3 are still in use, so after the failure both the old and
  // the new registers have to be clean.
  record[CZircelPort::kTriggerMaskWord] = 0x03;
  record[0] = 0x3022, record[9] = 0xFFFFFFFE;
  EXPECT_FALSE(port.SetTriggers(record));
  EXPECT_EQ(port.GetTriggersInUse(), 0u);
  // Covers the 16 registers of units 0 to 7, so a leftover from either set would be found.
  for (DWORD offset = 0xF000; offset < 0xF040; offset += 4) EXPECT_EQ(port.Peek(kRegs + offset), 0u) << offset;

  // Other core versions: no trigger registers, no access.
  ASSERT_TRUE(port.SetTriggers(record));
  info.SetCoreGeneration("ZR-1-6E");
  // This info has no core generation set, so the port built on it has to refuse before it writes
  // anything.
  CInfo other(ZircelGen2);
  CMapPort plain(&setup, &other, &diag.helper);
  EXPECT_FALSE(plain.ClearTriggers());
  EXPECT_FALSE(plain.SetTriggers(record));
  EXPECT_TRUE(plain.writes.empty());
  EXPECT_TRUE(port.ClearTriggers());
  EXPECT_EQ(port.GetTriggersInUse(), 0u);
}

// Each source word gets its own value, so two swapped registers or banks would show up in the
// comparison.
TEST_F(ZircelPortBase, ContextIsTheWindowsWordsInTheirOrder) {
  DWORD expected[CZircelPort::kContextWords];
  for (int i = 0; i < 16; ++i) port.Poke(kRegs + 0xFF80 + 4 * i, expected[i] = 0xA0 + i);
  for (int i = 0; i < 16; ++i) port.Poke(kRegs + 0xFF00 + 4 * i, expected[16 + i] = 0xD0 + i);
  // The last two offsets are not in rising order: 0xFE3C goes to word 37 and 0xFE38 to word 38.
  // Word 34 comes from 0xFE08, the program counter.
  const DWORD singles[] = {0xFE00, 0xFE04, 0xFE08, 0xFE28, 0xFE2C, 0xFE3C, 0xFE38};
  for (int i = 0; i < 7; ++i) port.Poke(kRegs + singles[i], expected[32 + i] = 0x100 + i);
  DWORD context[CZircelPort::kContextWords] = {};
  ASSERT_TRUE(port.SaveContext(context));
  EXPECT_EQ(std::vector<DWORD>(context, context + 39), std::vector<DWORD>(expected, expected + 39));
  // A null buffer is accepted and reported as success.
  EXPECT_TRUE(port.SaveContext(nullptr));
  // Changing the words and emptying the target ensures that what is read afterwards was written by
  // the restore and is not left over from the save.
  for (DWORD& word : context) word ^= 0x5A5A0000;
  port.bytes.clear();
  ASSERT_TRUE(port.RestoreContext(context));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(port.Peek(kRegs + singles[i]), (0x100u + i) ^ 0x5A5A0000);
  EXPECT_EQ(port.Peek(kRegs + 0xFF80), 0xA0u ^ 0x5A5A0000);
}

TEST_F(ZircelPortBase, RoutinesStartThroughSwevtAndPollOnlyAHaltedCore) {
  const DWORD data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  port.Poke(kRegs + 0xFD00, 0x43);
  // Loads 0x43 into the stored debug status; the start derives its own value from that copy.
  ASSERT_TRUE(port.ReadDBGSR(FALSE));
  ASSERT_TRUE(port.StartTargetRoutine(0xD0000200, data));
  EXPECT_EQ(port.Peek(kRegs + 0xFE08), 0xD0000200u);
  EXPECT_EQ(port.Peek(kRegs + 0xFD10), 0x2Au);
  EXPECT_EQ(port.Peek(kRegs + 0xFD00), 0x55u);  // (0x43 & ~0x16) | 0x14
  // Offset 0xFF1C is 0xFF00 + 4 * 7, the last of the eight data registers, and so receives
  // data[7].
  EXPECT_EQ(port.Peek(kRegs + 0xFF1C), 8u);

  DWORD out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  BOOL finished = TRUE;
  // Bit 1 is clear, so the poll reports an unfinished routine and must leave the results alone:
  // out[0] is still 9 afterwards.
  port.Poke(kRegs + 0xFD00, 0x01);  // running
  ASSERT_TRUE(port.PollTargetRoutine(&finished, out));
  EXPECT_FALSE(finished);
  EXPECT_EQ(out[0], 9u);
  // Bit 1 is now set, which the poll takes as halted, and it fetches the eight data registers.
  port.Poke(kRegs + 0xFD00, 0x03);
  port.Poke(kRegs + 0xFF00, 0x77);
  ASSERT_TRUE(port.PollTargetRoutine(&finished, out));
  EXPECT_TRUE(finished);
  EXPECT_EQ(out[0], 0x77u);
  // Register 7 still holds the value from the start, since the test changed only register 0.
  EXPECT_EQ(out[7], 8u);

  ASSERT_TRUE(port.InitCodeRange());
  EXPECT_EQ(port.Peek(kRegs + 0xD004), 0xFFFFFFFFu);
  EXPECT_EQ(port.Peek(kRegs + 0xE200), 0x29u);
}

TEST_F(ZircelPortBase, CoprocessorContextAndChannelTrigger) {
  // The first is the base of the module's registers, the second that of the area where the
  // channels' contexts are saved.
  constexpr DWORD kPvx = 0xF0060000, kSave = 0xF0070000;
  port.Poke(kPvx, 0);
  port.Poke(kPvx + 0x10, 0x11);
  // The channel number is taken from the second byte: 0x0305 gives 3.
  port.Poke(kPvx + 0x14, 0x0305);  // channel 3
  port.Poke(kPvx + 0x20, 0x22);
  // Each channel has eight words of four bytes, so channel 3 starts at 3 * 32 = 96.
  for (int i = 0; i < 8; ++i) port.Poke(kSave + 96 + 4 * i, 0x300 + i);
  DWORD record[17] = {};
  // Words 13 and 14 are inputs and have to be set before the call; the rest of the record is
  // filled by it.
  record[13] = kPvx, record[14] = kSave;
  ASSERT_TRUE(port.ReadPvxContext(2, record));
  EXPECT_EQ(record[0], 0x300u);
  EXPECT_EQ(record[7], 0x307u);
  EXPECT_EQ(record[8], 0x11u);
  EXPECT_EQ(record[15], 3u);
  EXPECT_EQ(record[16], kSave + 96);
  // A value of 2 in the module's first register makes the read fail, where 0 let it through.
  port.Poke(kPvx, 2);  // the module is off
  EXPECT_FALSE(port.ReadPvxContext(2, record));

  // The request: control word, then the node's request and its old value back, the status bit.
  port.Poke(0xF0061000, 0x0000ABCD);
  port.Poke(0xF0062000, 0x1234);
  // Has to be in place before the request, since nothing in the double would set it later; it is
  // what makes the result 1.
  port.Poke(0xF0063010, 4);
  port.writes.clear();
  const DWORD request[6] = {0xF0063000, 0xF0062000, 0xF0061000, 0x00770000, 5, 0};
  int result = 0;
  ASSERT_TRUE(port.TriggerPvxChannel(2, request, &result));
  EXPECT_EQ(result, 1);
  const std::vector<std::pair<DWORD, DWORD>> order = {
      {0xF0061000, 0x0077ABCD | 0x40}, {0xF0062000, 0x9405}, {0xF0062000, 0x1234}};
  // The last entry puts back 0x1234, so the node is left as it was found.
  EXPECT_EQ(port.writes, order);
}

TEST_F(ZircelPortBase, PathOneTranslationByCoreVersion) {
  info.m_psprBaseAddr.SetItemValue(0x70100000);
  info.m_icacheBaseAddr.SetItemValue(0x70180000);
  info.m_dsprBaseAddr.SetItemValue(0x70000000);
  // The size goes in and comes out, cut where the translation changes. 0xD00FFFF0 with 0x100 bytes
  // keeps 0x10, up to the end of its window at 0xD0100000. An untranslated address is cut too:
  // 0xBFFFFFF0 with 0x40 bytes keeps 0x10, because 0xC0000000 starts a translated window. A caller
  // therefore has to loop until its full length is done.
  const struct {
    const char* core;
    BOOL translate;
    DWORD address, size;
    DWORD target, cut;
  } cases[] = {
      {"ZR-1-6E", FALSE, 0xD0000000, 4, 0xD0000000, 4},
      {"ZR-1-6E", TRUE, 0xD0000010, 4, 0x70000010, 4},
      {"ZR-1-6E", TRUE, 0xD00FFFF0, 0x100, 0x700FFFF0, 0x10},
      {"ZR-1-6E", TRUE, 0xC0000020, 8, 0x70100020, 8},
      {"ZR-1-6E", TRUE, 0xC0200000, 4, 0x70180000, 4},
      {"ZR-1-6E", TRUE, 0xC0100000, 0x200000, 0xC0100000, 0x100000},
      {"ZR-1-6E", TRUE, 0xBFFFFFF0, 0x40, 0xBFFFFFF0, 0x10},
      {"ZR-1-6E", TRUE, 0xD0100000, 0x40, 0xD0100000, 0x40},
      {"ZR-1-3", FALSE, 0xC0000004, 4, 0xE8000004, 4},
      {"ZR-1-3", FALSE, 0xC03FFFFC, 0x10, 0xE83FFFFC, 4},
      {"ZR-1-3", FALSE, 0xD0000100, 4, 0xE8400100, 4},
      {"ZR-1-3", FALSE, 0xD4000100, 4, 0xE8500100, 4},
      {"ZR-1-3", FALSE, 0xD2000000, 4, 0xD2000000, 4},
      {"ZR-1-3", FALSE, 0xD4100000, 4, 0xD4100000, 4},
      {"ZR-1-3-1", TRUE, 0xD0000010, 4, 0xD0000010, 4},  // the first generation translates on 1.3 only
  };
  for (const auto& c : cases) {
    // Character 5 of the name is the digit after "ZR-1-", so '3' picks the first generation and
    // '6' the second.
    CInfo coreInfo(c.core[5] == '3' ? ZircelGen1 : ZircelGen2);
    ASSERT_TRUE(coreInfo.SetCoreGeneration(c.core));
    coreInfo.m_psprBaseAddr.SetItemValue(0x70100000);
    coreInfo.m_icacheBaseAddr.SetItemValue(0x70180000);
    coreInfo.m_dsprBaseAddr.SetItemValue(0x70000000);
    setup.m_useTranslateAddr.SetItemValue(c.translate);
    CMapPort translator(&setup, &coreInfo, &diag.helper);
    // Copied because the call shortens it.
    DWORD size = c.size;
    EXPECT_EQ(translator.TranslateLocalAddress(c.address, &size), c.target) << c.core << std::hex << " " << c.address;
    EXPECT_EQ(size, c.cut) << c.core << std::hex << " " << c.address;
  }
  CMapPort noInfo(&setup, nullptr, &diag.helper);
  // Without core information the answer is 0, and a null size pointer is allowed.
  EXPECT_EQ(noInfo.TranslateLocalAddress(0xD0000000, nullptr), 0u);
}

TEST_F(ZircelPortBase, TargetInformationNamesClientsAndTheClockUnit) {
  // The lines are joined into one text so that a search can span several of them and check their
  // order as well.
  auto dump = [&](CZircelPort& p) {
    platform::ComPtr<fakes::CFakeStdioFile> fake;
    EXPECT_EQ(platform::CreateInstance(&fake), S_OK);
    CZEBStdioFileWrapper file;
    EXPECT_TRUE(file.Create(static_cast<DIZEBStdioFile*>(fake.Get())));
    p.WriteDiagInfo(file, 0);
    std::string text;
    for (const auto& line : fake->lines) text += line;
    return text;
  };
  port.SetJtagId(0x1153C083);
  // The unit follows from the number: 51 is printed as kHz, while 50 further down is printed as
  // MHz.
  port.SetUsedJtagClock(51);
  // The voltage is kept in tenths, so 33 is printed as 3.3 V.
  port.SetExtVoltageTenths(33);
  port.SetPvxCipId(0xCAFE);
  std::string text = dump(port);
  EXPECT_NE(text.find("\nSettings:\n  PortType:  "), std::string::npos) << text;
  EXPECT_NE(text.find("\nJTAG target infos:\n  JTAG-ID:           0x1153C083\n  UsedJtagClk:       51 kHz\n"
                      "  ExtVoltage:        3.3 V\n  IntVoltageUsed:    n\n  PVX Cip-ID:        0x0000CAFE\n"),
            std::string::npos)
      << text;
  port.SetUsedJtagClock(50);
  // Until this is set the clock line follows the JTAG-ID directly; afterwards four client lines
  // stand before it.
  port.SetClientsValid(TRUE);
  port.SetClientType(0, 1);
  port.SetClientType(1, 3);
  port.SetClientType(2, 130);
  // 7 has no name and is printed as unknown, whereas 130 is a known value meaning that no client
  // is there.
  port.SetClientType(3, 7);
  text = dump(port);
  EXPECT_NE(
      text.find("  Client  0:        Vargul VQB\n  Client  1:        Vargul VQB16\n"
                "  Client  2:        No Client\n  Client  3:        Unknown Client\n  UsedJtagClk:       50 MHz\n"),
      std::string::npos)
      << text;
  // Without a setup the report prints a placeholder and carries on.
  CMapPort noSetup(nullptr, &info, &diag.helper);
  EXPECT_NE(dump(noSetup).find("\nSettings:\n  (invalid setup object):\n"), std::string::npos);
  EXPECT_EQ(noSetup.GetClientType(7), CZircelPort::kNoJtag);
  EXPECT_STREQ(CZircelPort::GetClientName(2), "Vargul Ostrel");
  EXPECT_STREQ(CZircelPort::GetClientName(129), "No IO Mode");
}

// The device access port on a USB box port (type 4), over the recording client library.
class ZircelPortUsb : public ::testing::Test {
 protected:
  // The full path is used to open the library here, while the port is given the bare file name.
  static constexpr const char* kLibrary = KRV_TEST_BIN_DIR "/zircel_recording_zan.so";
  hostfakes::CRecordingDiag diag{&kZrPortTestComponent};
  CSetup setup{ZircelGen2};
  CInfo info{ZircelGen2};
  // The fixture owns this buffer and the port only gets its address, so a test can place a
  // register value in it directly.
  DWORD context[CZircelPort::kContextWords] = {};
  ZrRecordingState* state = nullptr;
  // Created in SetUp and deleted in TearDown; it stays null if SetUp stops early.
  CZanZrQVYPort* port = nullptr;

  void SetUp() override {
    // Opening the same file twice yields the same loaded library, so the state fetched here is the
    // one the port's client writes to. It is never closed and so outlives a test, which is why the
    // state is reset below.
    void* library = dlopen(kLibrary, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto access = reinterpret_cast<void* (*)()>(dlsym(library, "zr_recording_state"));
    ASSERT_NE(access, nullptr);
    state = static_cast<ZrRecordingState*>(access());
    *state = ZrRecordingState{};
    // The items have to be declared and the port type and library path set before Init, which uses
    // them to load the client.
    setup.DeclareItems(TRUE);
    setup.SetZanApiPath("zircel_recording_zan.so");  // the same file, beside the test program
    setup.SetPortType(ZAN_PORT_USB);
    setup.SetTryStartServer(FALSE);
    setup.m_useTranslateAddr.SetItemValue(FALSE);
    ASSERT_TRUE(info.SetCoreGeneration("ZR-1-6E"));
    port = new CZanZrQVYPort(&setup, &info, &diag.helper);
    port->SetBaseAddresses(kRegs, 0xF0036000, 0xF0000000, 0xF0000400);
    port->SetContextBuffer(context);
    ASSERT_TRUE(port->Init(0, nullptr));
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at a fatal assertion, so there may be no port.
    if (port) port->Exit();
    delete port;
  }
  // Where the write (address, value) comes in the record; -1 when it is missing.
  int WriteAt(DWORD address, DWORD value, size_t from = 0) {
    for (size_t i = from; i < state->writes.size(); ++i)
      if (state->writes[i] == std::make_pair(address, value)) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(ZircelPortUsb, AResetConnectBecomesABreakConnectWithTheCoprocessorReset) {
  // The target starts out running, so the connect has to halt it by itself.
  state->halted = false;
  BOOL running = TRUE;
  ASSERT_TRUE(port->Connect(1, 0, nullptr, &running)) << diag.LastError();
  EXPECT_FALSE(running);
  EXPECT_EQ(port->Client().PortType(), ZAN_PORT_USB);
  EXPECT_EQ(state->initOptions, std::vector<uint32_t>{ZAN_DIO_HOT_ATTACH});  // option 2, not a reset
  // Halted by trigger unit 0, which is cleared again; then the protected co-processor reset.
  const int trigger = WriteAt(kRegs + 0xF000, 0x3022);
  ASSERT_GE(trigger, 0);
  // The search starts at the trigger's own write, so a clearing of the register before it does not
  // count.
  EXPECT_GT(WriteAt(kRegs + 0xF000, 0, trigger), trigger);
  const int reset = WriteAt(0xF0043F10, 0);
  // Must be greater than 0, not just found, because the entry before it is read next.
  ASSERT_GT(reset, 0);
  // The reset write stands directly between 0xC0 and 0x40 to the same register; any write in
  // between would fail these checks.
  EXPECT_EQ(state->writes[reset - 1], std::make_pair(0xF000047Cu, 0xC0u));
  EXPECT_EQ(state->writes[reset + 1], std::make_pair(0xF000047Cu, 0x40u));
  EXPECT_EQ(WriteAt(0xF000047C, 0x3000), -1);  // no watchdog word: not a reset connect
  // The halt PC comes from the context.
  context[34] = 0x80000123;
  DWORD pc = 0;
  ASSERT_TRUE(port->GetHaltPc(&pc));
  EXPECT_EQ(pc, 0x80000123u);

  // Reset: a reset connect with the break forced and the co-processor reset again.
  state->writes.clear();
  ASSERT_TRUE(port->Reset(&running)) << diag.LastError();
  EXPECT_EQ(state->initOptions, (std::vector<uint32_t>{ZAN_DIO_HOT_ATTACH, ZAN_DIO_RESET_AND_HALT}));
  EXPECT_NE(WriteAt(kRegs + 0xF000, 0x3022), -1);
  EXPECT_NE(WriteAt(0xF0043F10, 0), -1);
  EXPECT_NE(WriteAt(0xF000047C, 0x3000), -1);  // the watchdog word of a reset connect
}

}  // namespace

// A routine's lists over the recording library: a failed write of the start keeps the DBGSR
// write back (a list runs on past a failed entry), a failed side write does not; a finished
// routine's results come from the data registers and a failed side write at the end does not
// fail the poll; the routine is held, and its context goes back before the next other access,
// which a failed restore fails (the context stays owed until one succeeds, and no routine goes
// on from it meanwhile).
TEST_F(ZircelPortUsb, QueuedRoutineListsAndTheirFailures) {
  BOOL running = TRUE;
  ASSERT_TRUE(port->Connect(1, 0, nullptr, &running)) << diag.LastError();
  // Writes to the library's memory directly, so neither the record of writes nor failWrite is
  // involved.
  auto poke = [&](DWORD address, DWORD value) {
    for (int i = 0; i < 4; ++i) state->memory[address + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  auto peek = [&](DWORD address) {
    DWORD value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<DWORD>(state->memory[address + i]) << (8 * i);
    return value;
  };
  // The user's registers (a failed start leaves what it wrote, as the step-by-step one does).
  auto userRegisters = [&] {
    // Each bank gets its own leading digit and each register its own number, so a value restored
    // to the wrong place is recognised.
    for (DWORD i = 0; i < 16; ++i) {
      poke(kRegs + CZircelPort::kAddrRegs + 4 * i, 0xA0000000 + i);
      poke(kRegs + CZircelPort::kDataRegs + 4 * i, 0xD0000000 + i);
    }
    for (DWORD offset : {0xFE00u, 0xFE04u, 0xFE08u, 0xFE28u, 0xFE3Cu, 0xFE38u})
      poke(kRegs + offset, 0xC0000000 + offset);
    // All ones make the single bit visible that the start clears: bit 15, which leaves 0xFFFF7FFF.
    poke(kRegs + CZircelPort::kICR, 0xFFFFFFFF);
    poke(0xF0000494, 0x12345678);
  };
  userRegisters();
  // Sets bits 1 and 2 of the word, so 0x12345678 becomes 0x1234567E.
  const CZircelPort::SideWrite before[1] = {{0xF0000494, 6, 7}};
  const CZircelPort::SideWrite after[1] = {{0xF0000494, 0, 6}};
  const DWORD data[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // The value the start has to write to DBGSR, worked out from the status the port holds after
  // connecting.
  const DWORD go = (port->GetDebugStatus() & ~0x16u) | 0x14;

  // Writes to this one address fail from here on, and the others still go through.
  state->failWrite = kRegs + CZircelPort::kICR;
  size_t from = state->writes.size();
  EXPECT_EQ(port->StartTargetRoutineQueued(0xD0000600, data, before, 1), CZircelPort::kRoutineFailed);
  // Without this write the core never starts, so it must not run on registers that were only
  // partly set.
  EXPECT_EQ(WriteAt(kRegs + CZircelPort::kDBGSR, go, from), -1);
  EXPECT_TRUE(state->halted);

  // Refilled because the failed start has already overwritten some registers.
  userRegisters();
  state->failWrite = 0xF0000494;
  from = state->writes.size();
  ASSERT_EQ(port->StartTargetRoutineQueued(0xD0000600, data, before, 1), CZircelPort::kRoutineDone);
  EXPECT_GE(WriteAt(kRegs + CZircelPort::kDBGSR, go, from), 0);
  EXPECT_EQ(peek(kRegs + CZircelPort::kPC), 0xD0000600u);
  EXPECT_EQ(peek(kRegs + CZircelPort::kICR), 0xFFFF7FFFu);
  for (DWORD i = 0; i < 8; ++i) EXPECT_EQ(peek(kRegs + CZircelPort::kDataRegs + 4 * i), data[i]) << i;

  // Running: nothing else is read or written.
  state->failWrite = 0xF0000494;
  BOOL finished = TRUE;
  DWORD results[8] = {};
  from = state->writes.size();
  ASSERT_EQ(port->PollTargetRoutineQueued(&finished, results, after, 1), CZircelPort::kRoutineDone);
  EXPECT_FALSE(finished);
  // The poll may not even try its side write while the routine runs.
  EXPECT_EQ(state->writes.size(), from);
  // Halted with a result and a register of its own.
  state->halted = true;
  poke(kRegs + CZircelPort::kDataRegs + 28, 0x99);
  // A register the routine spoiled: it has to survive the poll and disappear when the context is
  // written back.
  poke(kRegs + CZircelPort::kAddrRegs, 0xBAD);
  ASSERT_EQ(port->PollTargetRoutineQueued(&finished, results, after, 1), CZircelPort::kRoutineDone);
  ASSERT_TRUE(finished);
  // The first seven results are the values passed in and only the last was changed. They arrive
  // although the side write failed.
  EXPECT_EQ(std::vector<DWORD>(results, results + 8),
            (std::vector<DWORD>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x99}));
  EXPECT_TRUE(port->IsRoutineHeld());
  // Still the routine's value, so the poll has not written the context back.
  EXPECT_EQ(peek(kRegs + CZircelPort::kAddrRegs), 0xBADu);
  // Any status read counts as another access and has to restore the user's registers first.
  ASSERT_TRUE(port->ReadDBGSR(TRUE));
  EXPECT_FALSE(port->IsRoutineHeld());
  EXPECT_EQ(peek(kRegs + CZircelPort::kAddrRegs), 0xA0000000u);
  EXPECT_EQ(peek(kRegs + CZircelPort::kDataRegs + 28), 0xD0000007u);
  EXPECT_EQ(peek(kRegs + CZircelPort::kPC), 0xC000FE08u);
  // The bit cleared by the start is set again.
  EXPECT_EQ(peek(kRegs + CZircelPort::kICR), 0xFFFFFFFFu);

  state->failWrite = 0;
  ASSERT_EQ(port->StartTargetRoutineQueued(0xD0000600, data, before, 1), CZircelPort::kRoutineDone);
  // With no failure set, the side write arrives: 0x78 turns into 0x7E.
  EXPECT_EQ(peek(0xF0000494), 0x1234567Eu);
  state->halted = true;
  ASSERT_EQ(port->PollTargetRoutineQueued(&finished, results, after, 1), CZircelPort::kRoutineDone);
  ASSERT_TRUE(finished);
  poke(kRegs + CZircelPort::kAddrRegs, 0xBAD);
  // Makes the write-back of the first address register fail, so the restore is incomplete.
  state->failWrite = kRegs + CZircelPort::kAddrRegs;
  EXPECT_FALSE(port->ReadDBGSR(FALSE));
  EXPECT_TRUE(port->IsRoutineHeld());
  // The next routine does not go on from registers written back in part: the write-back comes
  // first (and fails again here).
  EXPECT_EQ(port->StartTargetRoutineQueued(0xD0000600, data, before, 1), CZircelPort::kRoutineStepByStep);
  EXPECT_TRUE(port->IsRoutineHeld());
  state->failWrite = 0;
  // Once the register accepts writes, the same call pays the owed context and releases the
  // routine.
  EXPECT_TRUE(port->ReadDBGSR(FALSE));
  EXPECT_FALSE(port->IsRoutineHeld());
  EXPECT_EQ(peek(kRegs + CZircelPort::kAddrRegs), 0xA0000000u);
}
