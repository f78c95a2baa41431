// The device access Cortex port against LOMA and krvsim's Cortex-M board: the attach with reset
// and halt, memory operations with their chunking, masks and validity, the CRC next to the
// target, register transfers, monitor extensions with krvsim's flash driver, user streams and
// the diagnostic report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/FakeDataUtils.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/tests/HostFakes.h"
#include "sim/tests/SimBoard.h"
#include "targintf/arm/Setup.h"
#include "targintf/arm/ZanArmjtagPort.h"
#include "tests/support/TempDir.h"
#include "zan/client/tests/ApiPeer.h"

namespace {

using hostfakes::CErrorSink;
using hostfakes::CLogSink;
using hostfakes::Make;
using platform::ComPtr;

KRV_DEFINE_GUID(kPortTestComponent, "2E6A9D31-4C07-4B8F-A1D2-5F3E7B9C0A46");

constexpr DWORD kRam = 0x20000000;

struct Diag : hostfakes::CRecordingDiag {
  Diag() : CRecordingDiag(&kPortTestComponent) {}
};

// The setup of a port on the simulated board through the running server; a second client of the
// same server takes the same one.
void DeclareSimSetup(CSetup& setup) {
  setup.Declare(TRUE);
  setup.SetCoreType("CORTEXM3");
  setup.SetZanApiPath("zan_api.so");
  setup.SetPortType(ZAN_PORT_JTAG);
  setup.SetTryStartServer(FALSE);
}

class ArmPortSim : public apipeer::LomaFixtureOn<sim::test::SimBoard> {
 protected:
  Diag diag;
  CSetup setup;
  CInfo info;
  DWORD context[40] = {};
  std::unique_ptr<CZanArmjtagPort> port;

  void SetUp() override {
    LomaFixtureOn::SetUp();
    if (HasFatalFailure()) return;
    DeclareSimSetup(setup);
    port = std::make_unique<CZanArmjtagPort>(&setup, &info, context, &diag.helper);
    ASSERT_TRUE(port->InitPort(&diag.helper));
  }
  void TearDown() override {
    if (port) {
      port->Disconnect();
      port->Close();
    }
    LomaFixtureOn::TearDown();
  }
  void ConnectHalted() {
    BOOL running = TRUE;
    ASSERT_TRUE(port->Connect(1, &running)) << diag.LastError();
    ASSERT_FALSE(running);
  }
  bool Poke(DWORD address, const std::vector<BYTE>& bytes) {
    std::string hex;
    char buf[3];
    for (BYTE b : bytes) std::snprintf(buf, sizeof buf, "%02X", b), hex += buf;
    return Control("poke " + std::to_string(address) + " " + hex) == "ok";
  }
  std::string State() { return Control("state"); }
  DWORD Word(const std::vector<BYTE>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
  }
};

TEST_F(ArmPortSim, ConnectsWithResetAndHaltAndReports) {
  ConnectHalted();
  EXPECT_TRUE(port->IsConnected());
  EXPECT_EQ(port->GetJtagId(), 0x0601F083u);  // the part behind the JTAG-DP (placeholders.ini)
  EXPECT_EQ(port->GetUsedJtagClock(), 1000u);  // "MaxJtagClk"
  EXPECT_EQ(StateField(State(), "tck_hz"), "1000000");
  EXPECT_EQ(port->GetRunStateWord() & 1, 0u);
  EXPECT_NE(State().find("core=halted"), std::string::npos) << State();
  // The ROM table scan found the FPB and wrote FP_CTRL = 3; the context holds the reset PC.
  DWORD fpctrl = 0;
  EXPECT_TRUE(port->ReadUnit(3, 0, CZanArmjtagPort::kFP_CTRL, &fpctrl));
  EXPECT_EQ(fpctrl & 1, 1u);
  EXPECT_NE(context[39], 0u);
  EXPECT_TRUE(info.m_canSimio.GetItemValue());
  EXPECT_EQ(info.m_numOfSimioChannels.GetItemValue(), 1u);
  EXPECT_EQ(info.m_iceCrusherAddr.GetItemValue(), 0xFFFFFFFFu);

  ComPtr<fakes::CFakeStdioFile> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  CZEBStdioFileWrapper file;
  ASSERT_TRUE(file.Create(static_cast<DIZEBStdioFile*>(fake.Get())));
  port->WriteDiagInfo(file, 0);
  std::string text;
  for (const auto& line : fake->lines) text += line;
  EXPECT_NE(text.find("\nSettings:\n  PortType:  Default\n"), std::string::npos) << text;
  char id[64];
  std::snprintf(id, sizeof id, "  JTAG-ID:           0x%08X\n", static_cast<unsigned>(port->GetJtagId()));
  EXPECT_NE(text.find(id), std::string::npos) << text;
  EXPECT_NE(text.find("  IntVoltageUsed:    n\n\nTarget infos:\n  FullCoreName:  \n"), std::string::npos);
  EXPECT_NE(text.find("\nCommunication device:\n  Type/Firmware:  \n  Serial Number:  0\n"), std::string::npos);
  EXPECT_NE(text.find("\nZAN related information:\n"), std::string::npos) << text;
}

TEST_F(ArmPortSim, MemoryOperationsRefuseWhatTheyCannotDo) {
  BOOL ok = TRUE;
  DWORD value = 0;
  EXPECT_FALSE(port->WriteValue(3, 0, kRam, 1, 0xFFFFFFFF, &ok));
  EXPECT_EQ(diag.LastError(), "Target not connected !");
  ConnectHalted();
  const struct {
    const char* what;
    std::function<BOOL()> call;
    const char* error;
  } cases[] = {
      {"space 3 write", [&] { return port->WriteValue(3, 3, kRam, 1, 0xFFFFFFFF, &ok); }, "Invalid address space !"},
      {"space 3 block", [&] { return port->ReadBlock(3, 3, kRam, 4, reinterpret_cast<BYTE*>(&value), nullptr, &ok); },
       "Invalid address space !"},
      {"space 3 copy", [&] { return port->CopyMemory(3, kRam, kRam + 4, 4); }, "Invalid address space !"},
      {"odd halfword", [&] { return port->WriteValue(2, 0, kRam + 1, 1, 0xFFFF, &ok); },
       "Invalid function argument ! Please report !"},
      {"mode 4", [&] { return port->ReadValue(4, 0, kRam, &value, &ok); }, "Invalid access mode for memory access !"},
  };
  for (const auto& c : cases) {
    diag.errors->pushed.clear();
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(diag.LastError(), c.error) << c.what;
  }
}

TEST_F(ArmPortSim, BlocksGoInListsOfAKilobyteAndKeepHeadsAndTails) {
  ConnectHalted();
  std::vector<BYTE> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7 + 3);
  BOOL ok = FALSE;
  const DWORD before = port->ListsSent();
  ASSERT_TRUE(port->WriteBlock(3, 0, kRam + 0x1000, 3000, data.data(), nullptr, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(port->ListsSent() - before, 3u);  // 1024 + 1024 + 952
  EXPECT_EQ(Peek(kRam + 0x1000, 3000), data);
  // A kilobyte across a TAR block boundary reads back whole.
  std::vector<BYTE> kilobyte(1024);
  ASSERT_TRUE(port->ReadBlock(3, 0, kRam + 0x1200, 1024, kilobyte.data(), nullptr, &ok));
  EXPECT_TRUE(std::equal(kilobyte.begin(), kilobyte.end(), data.begin() + 0x200));

  // A list answered "device data" is sent three times, not a fourth; without a flag array the
  // write then fails as a whole.
  ASSERT_EQ(Control("fault bus-fault " + std::to_string(kRam + 0x1800) + " 4").rfind("ok", 0), 0u);
  const DWORD sent = port->ListsSent();
  EXPECT_FALSE(port->WriteUnits(3, 0, kRam + 0x1700, 1024, data.data(), nullptr));
  EXPECT_EQ(port->ListsSent() - sent, 3u);
  ASSERT_EQ(Control("fault bus-fault clear").rfind("ok", 0), 0u);

  // A misaligned head and a short tail are read, merged and written back.
  ASSERT_TRUE(Poke(kRam + 0x2000, std::vector<BYTE>(12, 0xEE)));
  const BYTE middle[7] = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_TRUE(port->WriteBlock(3, 0, kRam + 0x2002, 7, middle, nullptr, &ok));
  EXPECT_EQ(Peek(kRam + 0x2000, 12), (std::vector<BYTE>{0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 7, 0xEE, 0xEE, 0xEE}));
  BYTE back[7] = {};
  ASSERT_TRUE(port->ReadBlock(3, 0, kRam + 0x2002, 7, back, nullptr, &ok));
  EXPECT_TRUE(std::equal(back, back + 7, middle));

  // A block whose second word faults is flagged byte by byte; without a flag array it fails.
  ASSERT_EQ(Control("fault bus-fault " + std::to_string(kRam + 0x2004) + " 4").rfind("ok", 0), 0u);
  ComPtr<fakes::CFakeFlagArray> flags;
  ASSERT_EQ(platform::CreateInstance(&flags), S_OK);
  flags->InitFlags(12, 0);
  BYTE buffer[12] = {};
  EXPECT_TRUE(port->ReadBlock(3, 0, kRam + 0x2000, 12, buffer, flags.Get(), &ok));
  EXPECT_FALSE(ok);
  for (ULONG bit = 0; bit < 12; ++bit) EXPECT_EQ(flags->TestFlag(bit), bit >= 4 && bit < 8 ? S_OK : S_FALSE) << bit;
  EXPECT_EQ(buffer[8], 7);  // the unit after the failed one was still read
  EXPECT_FALSE(port->ReadBlock(3, 0, kRam + 0x2000, 12, buffer, nullptr, &ok));
}

// Block writes queue their lists: a chunk that fails in the middle of a long block is flagged
// unit by unit, the chunks before it count as written, and the lists sent behind it are taken off
// the queue (the next access gets its own answer).
TEST_F(ArmPortSim, AQueuedBlockWriteFlagsTheChunkThatFailed) {
  ConnectHalted();
  std::vector<BYTE> data(12 * 1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 13 + 5);
  ASSERT_EQ(Control("fault bus-fault " + std::to_string(kRam + 0x4000 + 5 * 1024 + 8) + " 4").rfind("ok", 0), 0u);
  ComPtr<fakes::CFakeFlagArray> flags;
  ASSERT_EQ(platform::CreateInstance(&flags), S_OK);
  flags->InitFlags(static_cast<ULONG>(data.size()), 0);
  EXPECT_TRUE(port->WriteUnits(3, 0, kRam + 0x4000, static_cast<DWORD>(data.size()), data.data(), flags.Get()));
  for (ULONG bit = 0; bit < data.size(); ++bit)
    ASSERT_EQ(flags->TestFlag(bit), bit >= 5 * 1024 + 8 && bit < 5 * 1024 + 12 ? S_OK : S_FALSE) << bit;
  ASSERT_EQ(Control("fault bus-fault clear").rfind("ok", 0), 0u);
  std::vector<BYTE> expected(data);
  for (int i = 8; i < 12; ++i) expected[5 * 1024 + i] = Peek(kRam + 0x4000 + 5 * 1024 + i, 1)[0];
  EXPECT_EQ(Peek(kRam + 0x4000, static_cast<ULONG>(data.size())), expected);
  DWORD value = 0;
  ASSERT_TRUE(port->ReadUnit(3, 0, kRam + 0x4000, &value));
  EXPECT_EQ(value, Word(data, 0));
  EXPECT_TRUE(port->WriteUnits(3, 0, kRam + 0x4000, static_cast<DWORD>(data.size()), data.data(), nullptr));
  EXPECT_EQ(Peek(kRam + 0x4000, static_cast<ULONG>(data.size())), data);
}

TEST_F(ArmPortSim, MaskedWritesKeepTheOtherBits) {
  ConnectHalted();
  ASSERT_TRUE(Poke(kRam + 0x100, {0x44, 0x33, 0x22, 0x11}));
  BOOL ok = FALSE;
  ASSERT_TRUE(port->WriteValue(3, 0, kRam + 0x100, 0xAABBCCDD, 0x0000FF00, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Word(Peek(kRam + 0x100, 4), 0), 0x1122CC44u);

  // A read that fails: the entry fails, unless the setting takes the old value as 0 (the write
  // then faults as well here, so a value list with a flag array shows both outcomes).
  ComPtr<fakes::CFakeFlagArray> flags;
  ASSERT_EQ(platform::CreateInstance(&flags), S_OK);
  flags->InitFlags(2, 0);
  ASSERT_EQ(Control("fault bus-fault " + std::to_string(kRam + 0x10C) + " 4").rfind("ok", 0), 0u);
  const DWORD addresses[2] = {kRam + 0x104, kRam + 0x10C};
  const DWORD values[2] = {0x12345678, 1};
  const DWORD masks[2] = {0x0000FF00, 0x0000FF00};
  EXPECT_TRUE(port->WriteValues(3, 0, 2, addresses, values, masks, flags.Get(), &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(diag.LastError(), "Operation has failed partly !");
  EXPECT_EQ(flags->TestFlag(0), S_FALSE);
  EXPECT_EQ(flags->TestFlag(1), S_OK);

  ASSERT_EQ(Control("fault bus-fault clear").rfind("ok", 0), 0u);
  setup.m_ignoreReadErrorOnMaskedWrite.SetVariable(TRUE);
  ASSERT_TRUE(Poke(kRam + 0x108, {0xFF, 0xFF, 0xFF, 0xFF}));
  ASSERT_TRUE(Control("fault bus-fault " + std::to_string(kRam + 0x108) + " 4 9").rfind("ok", 0) == 0);
  ASSERT_TRUE(port->WriteValue(3, 0, kRam + 0x108, 0xAABBCCDD, 0x0000FF00, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Word(Peek(kRam + 0x108, 4), 0), 0x0000CC00u);
}

TEST_F(ArmPortSim, CopiesOverlappingRangesAndComputesTheCrcOfTheRange) {
  ConnectHalted();
  std::vector<BYTE> data(1756);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i ^ (i >> 8));
  ASSERT_TRUE(Poke(kRam + 0x3000, data));
  ASSERT_TRUE(port->CopyMemory(0, kRam + 0x3000, kRam + 0x3000 + 256, 1500));
  std::vector<BYTE> expected(data.begin(), data.begin() + 256);
  expected.insert(expected.end(), data.begin(), data.begin() + 1500);
  EXPECT_EQ(Peek(kRam + 0x3000, 1756), expected);

  std::vector<BYTE> crcData(5000);
  for (size_t i = 0; i < crcData.size(); ++i) crcData[i] = static_cast<BYTE>((i * 31) >> 3);
  ASSERT_TRUE(Poke(kRam + 0x4002, crcData));
  WORD crc = 0;
  ASSERT_TRUE(port->CalcCrc16(0, kRam + 0x4002, 5000, &crc));
  TempDir dir;
  const std::string path = dir.Path() + "/data.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(crcData.data()), crcData.size());
  const std::string out = dir.Path() + "/crc.txt";
  // The 16-bit signature: one shift per 16-bit word (low byte first), the word XORed in, the
  // feedback mask 0x6003 XORed when bit 15 falls out; "123456789" gives 0xEA0D.
  const std::string command =
      "/usr/bin/python3 -c 'import sys\n"
      "def crc(d):\n if len(d)%2: d+=bytes(1)\n r=0\n for i in range(0,len(d),2):\n"
      "  w=d[i]|(d[i+1]<<8)\n  c=r>>15\n  r=((r<<1)&0xFFFF)^w\n  r^=0x6003 if c else 0\n return r\n"
      "assert crc(b\"123456789\")==0xEA0D, hex(crc(b\"123456789\"))\n"
      "print(crc(open(sys.argv[1],\"rb\").read()))' '" + path + "' > '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  unsigned expectedCrc = 0;
  in >> expectedCrc;
  EXPECT_EQ(crc, expectedCrc);
}

TEST_F(ArmPortSim, RegistersTransferWhileHaltedAndFailWhileRunning) {
  ConnectHalted();
  DWORD value = 0;
  ASSERT_TRUE(port->WriteCoreRegister(4, 0xCAFE0004));
  ASSERT_TRUE(port->ReadCoreRegister(4, &value));
  EXPECT_EQ(value, 0xCAFE0004u);
  // A running core never sets S_REGRDY: the read fails and hands out nothing.
  BOOL running = FALSE;
  context[39] = kRam + 0x10;  // anything but the driver runs away
  ASSERT_TRUE(port->StartUserAppEx(0xFFFFFFFF, 0, FALSE, FALSE, &running));
  EXPECT_TRUE(running);
  value = 0x5A5A5A5A;
  EXPECT_FALSE(port->ReadCoreRegister(4, &value));
  EXPECT_EQ(value, 0x5A5A5A5Au);
  DWORD state = 0;
  EXPECT_TRUE(port->GetRunState(FALSE, &state));
  EXPECT_EQ(state, 1u);
  EXPECT_TRUE(port->BreakUserApp());
  EXPECT_TRUE(port->GetRunState(FALSE, &state));
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(context[39] & ~1u, (kRam + 0x10) & ~1u);
}

TEST_F(ArmPortSim, TheRomTableScanStopsAtZeroAndTakesOnlyCoreSightComponents) {
  // A ROM table in RAM: the five fixed entries (only the FPB present), then a trace buffer, a
  // component of another class, the end mark and a cross-trigger interface behind it.
  const DWORD table = kRam + 0x8000;
  auto word = [](DWORD v) { return std::vector<BYTE>{BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; };
  std::vector<BYTE> entries;
  for (DWORD e : {0u, 0u, 0x1003u, 0u, 0u, 0x1003u, 0x2003u, 0u, 0x3003u}) {
    auto w = word(e);
    entries.insert(entries.end(), w.begin(), w.end());
  }
  ASSERT_TRUE(Poke(table, entries));
  // Identification words: the low byte of each counts (part number 0x907 / 0x906 / 0x906).
  auto ids = [&](DWORD component, DWORD part, DWORD cls) {
    std::vector<BYTE> block;
    for (DWORD v : {part & 0xFF, (part >> 8) & 0xF, 0u, 0u, 0x0Du, (cls << 4) | 0x0u, 0x05u, 0xB1u}) {
      auto w = word(v);
      block.insert(block.end(), w.begin(), w.end());
    }
    return Poke(component + 0xFE0, block);
  };
  ASSERT_TRUE(ids(table + 0x1000, 0x907, 9));
  ASSERT_TRUE(ids(table + 0x2000, 0x906, 1));
  ASSERT_TRUE(ids(table + 0x3000, 0x906, 9));
  info.m_romTableAddr.SetVariable(table);
  ConnectHalted();
  EXPECT_EQ(port->Context().etb, table + 0x1000);
  EXPECT_EQ(port->Context().cti[0], 0xFFFFFFFFu);  // class 1, and the one behind the end mark
  EXPECT_EQ(info.m_etbBase.GetItemValue(), table + 0x1000);
  DWORD fpctrl = 0;
  EXPECT_TRUE(port->ReadUnit(3, 0, CZanArmjtagPort::kFP_CTRL, &fpctrl));
  EXPECT_EQ(fpctrl & 1, 1u);  // FP_CTRL = 3 written: enabled (the key bit reads as 0)
}

TEST_F(ArmPortSim, SoftwareBreakpointsTakeTheirHalfwordAndFailInFlash) {
  ConnectHalted();
  ASSERT_TRUE(Poke(kRam + 0x700, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  DWORD saved = 0, status = 0;
  ASSERT_TRUE(port->SetSwBreakpoint(kRam + 0x702, &saved, &status));
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(saved, 0x44332211u);
  EXPECT_EQ(Word(Peek(kRam + 0x700, 4), 0), 0xBE002211u);  // bit 1 set: the upper halfword
  ASSERT_TRUE(port->SetSwBreakpoint(kRam + 0x702, &saved, &status));
  EXPECT_EQ(status, 4u);  // already there
  ASSERT_TRUE(port->ClearSwBreakpoint(kRam + 0x702, 0x44332211, &status));
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(Word(Peek(kRam + 0x700, 4), 0), 0x44332211u);
  ASSERT_TRUE(port->ClearSwBreakpoint(kRam + 0x702, 0x44332211, &status));
  EXPECT_EQ(status, 5u);  // no breakpoint there
  ASSERT_TRUE(port->SetSwBreakpoint(kRam + 0x704, &saved, &status));
  EXPECT_EQ(Word(Peek(kRam + 0x704, 4), 0), 0x8877BE00u);  // bit 1 clear: the lower halfword
  // Flash takes no bus writes.
  ASSERT_TRUE(port->SetSwBreakpoint(0x100, &saved, &status));
  EXPECT_EQ(status, 3u);
}

TEST_F(ArmPortSim, AnExtensionStartSetsTheRegistersAndAHaltClearsTheComparators) {
  ConnectHalted();
  BOOL running = FALSE;
  // A comparator armed before the start is cleared when the halt is processed.
  DWORD image[69] = {};
  image[9] = kRam + 0x40, image[13] = 0, image[17] = 5;  // DWT comparator 0: read watchpoint
  ASSERT_TRUE(port->WriteHwDebugRegs(image));
  DWORD back[69] = {};
  ASSERT_TRUE(port->ReadHwDebugRegs(back));
  EXPECT_EQ(back[9], kRam + 0x40);
  const WORD params[8] = {1, 2, 3, 4, 5, 6, 7, 0xFFFF};
  ASSERT_TRUE(port->StartMonExt(kRam + 0x10, params));  // no driver there: it runs away
  const std::string state = State();
  EXPECT_NE(state.find("core=running"), std::string::npos) << state;
  EXPECT_NE(state.find("xpsr=0x01000000"), std::string::npos) << state;
  EXPECT_TRUE(port->BreakMonExt());
  DWORD value = 0;
  for (DWORD r = 0; r < 8; ++r) {
    ASSERT_TRUE(port->ReadCoreRegister(r, &value));
    EXPECT_EQ(value, params[r]) << r;
  }
  running = TRUE;
  ASSERT_TRUE(port->IsUserAppRunning(&running));
  EXPECT_FALSE(running);
  ASSERT_TRUE(port->ReadHwDebugRegs(back));
  for (int i = 0; i < 21; ++i) EXPECT_EQ(back[i], 0u) << i;
}

TEST_F(ArmPortSim, StatusReadsThatFailLookRunningUpToTwentyFiveTimes) {
  ConnectHalted();
  ASSERT_EQ(Control("fault bus-fault 0xE000EDF0 4").rfind("ok", 0), 0u);
  for (int i = 1; i <= 25; ++i) ASSERT_TRUE(port->ReadCoreStatus(TRUE)) << i;
  EXPECT_FALSE(port->ReadCoreStatus(TRUE));
  ASSERT_EQ(Control("fault bus-fault clear").rfind("ok", 0), 0u);
  EXPECT_FALSE(port->ReadCoreStatus(TRUE));  // halted, read again
  EXPECT_EQ(port->Context().statusFailures, 0u);
}

// A user program start that cannot read the core's status has started nothing and says so.
TEST_F(ArmPortSim, AUserAppStartThatCannotReadTheStatusFails) {
  ConnectHalted();
  for (BOOL grouped : {FALSE, TRUE}) {
    SCOPED_TRACE(grouped ? "grouped" : "one access per list");
    port->SetGroupedCommands(grouped);
    ASSERT_EQ(Control("fault bus-fault 0xE000EDF0 4").rfind("ok", 0), 0u);  // DHCSR
    BOOL running = TRUE;
    const BOOL started = port->StartUserAppEx(0xFFFFFFFF, 0, FALSE, FALSE, &running);
    ASSERT_EQ(Control("fault bus-fault clear").rfind("ok", 0), 0u);
    EXPECT_FALSE(started);
    EXPECT_FALSE(running);
    EXPECT_EQ(diag.LastError(), "Failed to start user app !");
    EXPECT_NE(State().find("core=halted"), std::string::npos) << State();
    // With the status readable again the start goes through.
    ASSERT_TRUE(port->StartUserAppEx(0xFFFFFFFF, 0, FALSE, FALSE, &running)) << diag.LastError();
    EXPECT_NE(State().find("core=running"), std::string::npos) << State();
    ASSERT_TRUE(port->BreakUserApp()) << diag.LastError();
  }
}

TEST_F(ArmPortSim, CommandScriptsRunAtConnectWithTheirMasks) {
  ASSERT_TRUE(Poke(kRam + 0x900, {0x34, 0x12, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0xDD}));
  CInitCmdList& script = setup.m_initScript.List();
  ASSERT_TRUE(script.AddCmdText("SET16 0x20000900 0xABCD 0x00FF"));  // keeps bits 8-15
  ASSERT_TRUE(script.AddCmdText("COPY 0x20000904 0x20000908"));
  ASSERT_TRUE(script.AddCmdText("WAIT 1"));
  setup.m_execInitCmds.SetVariable(TRUE);
  ConnectHalted();
  const std::vector<BYTE> after = Peek(kRam + 0x900, 12);
  EXPECT_EQ(after[0], 0xCD);
  EXPECT_EQ(after[1], 0x12);
  EXPECT_EQ(Word(after, 8), 0xDDCCBBAAu);
  // A command the parser accepts but the port does not run.
  CInitCmdList other;
  ASSERT_TRUE(other.AddCmdText("SETCP 1 2"));
  EXPECT_FALSE(port->ExecuteCommandList(other));
  EXPECT_EQ(diag.LastError(), "Unknown initialization command !");
  CInitCmdList faulting;
  ASSERT_TRUE(faulting.AddCmdText("SET 0x00000100 1"));  // flash takes no bus writes
  EXPECT_FALSE(port->ExecuteCommandList(faulting));
  EXPECT_EQ(diag.LastError(), "Executing initialization command failed !");
}

TEST_F(ArmPortSim, AConnectionCheckAndAResetLeaveTheTargetUsable) {
  ConnectHalted();
  ASSERT_TRUE(Poke(kRam, {0x01, 0x02, 0x03, 0x04}));
  DWORD pc = 0;
  ASSERT_TRUE(port->ReadCoreRegister(15, &pc));
  EXPECT_TRUE(port->CheckConnection());
  EXPECT_EQ(Word(Peek(kRam, 4), 0), 0x04030201u);  // nothing executed, nothing written
  DWORD after = 0;
  ASSERT_TRUE(port->ReadCoreRegister(15, &after));
  EXPECT_EQ(after, pc);
  BOOL running = TRUE;
  ASSERT_TRUE(port->ResetTargetEx(1, &running)) << diag.LastError();
  EXPECT_FALSE(running);
  EXPECT_TRUE(port->IsConnected());
  EXPECT_NE(State().find("core=halted"), std::string::npos);
  port->Disconnect();
  EXPECT_FALSE(port->IsConnected());
  EXPECT_FALSE(port->CheckConnection());
}

// krvsim's flash driver in RAM, started as a monitor extension.
class ArmPortDriver : public ArmPortSim {
 protected:
  void DownloadDriver() {
    std::ifstream f(std::string(KRV_BIN_DIR) + "/../share/sim/flashdrv-cm-sim.bin", std::ios::binary);
    std::vector<BYTE> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(image.empty());
    BOOL ok = FALSE;
    ASSERT_TRUE(port->WriteBlock(1, 0, kRam, static_cast<DWORD>(image.size()), image.data(), nullptr, &ok));
  }
  // Polls the extension until it finishes, at most 10 s.
  bool Finish(WORD results[8]) {
    for (int i = 0; i < 1000; ++i) {
      BOOL finished = FALSE;
      if (!port->CheckMonExt(&finished, results)) return false;
      if (finished) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(ArmPortDriver, AnExtensionGetsItsParametersAndHandsBackItsResults) {
  ConnectHalted();
  DownloadDriver();
  const WORD init[8] = {0, 0, 8000, 125, 8, 0, 0, 0x80FF};
  ASSERT_TRUE(port->StartMonExt(kRam, init)) << diag.LastError();
  WORD results[8] = {};
  ASSERT_TRUE(Finish(results)) << diag.LastError();
  EXPECT_EQ(std::vector<WORD>(results, results + 8),
            (std::vector<WORD>{0x8000, 0x2000, 0x8000, 0xFFFF, 0x84DF, 0x0001, 0, 0}));
  EXPECT_FALSE(port->IsMonExtRunning());
  // The halt came from the BKPT of the driver: halt reason 1.
  EXPECT_EQ(port->Context().haltReason, 1u);
  EXPECT_EQ(port->Context().dfsr & 0x02, 0x02u);
}

// A driver command goes in a few lists: the registers travel as one grouped list each way and
// only the words that changed since the halt are written.
TEST_F(ArmPortDriver, ADriverCommandCostsAFewListsBesidesItsPolls) {
  ConnectHalted();
  DownloadDriver();
  const WORD init[8] = {0, 0, 8000, 125, 8, 0, 0, 0x80FF};
  const DWORD before = port->ListsSent();
  ASSERT_TRUE(port->StartMonExt(kRam, init));
  const DWORD started = port->ListsSent();
  WORD results[8] = {};
  int polls = 0;
  for (BOOL finished = FALSE; !finished && polls < 1000; ++polls) {
    ASSERT_TRUE(port->CheckMonExt(&finished, results));
    if (!finished) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const DWORD collected = port->ListsSent();
  std::cerr << "lists: start " << started - before << ", collect " << collected - started << " in " << polls
            << " polls\n";
  EXPECT_LE(started - before, 2u);
  EXPECT_LE(collected - started - (polls - 1), 2u);
}

// krvsim's USB round trips of a driver command whose first poll finds its end: the start's list
// (status, registers, DFSR, DEMCR), the DHCSR write that lets the core go, the poll, the halt's
// list (DHCSR, DEMCR, registers). The same command one access per list costs 18.
TEST_F(ArmPortDriver, ADriverCommandTakesFourRoundTripsWhenItsFirstPollFindsItsEnd) {
  ConnectHalted();
  DownloadDriver();
  const auto roundTrips = [&] {
    const std::string state = State();
    const size_t at = state.find("round_trips=");
    return at == std::string::npos ? -1L : std::stol(state.substr(at + 12));
  };
  const auto driverIdle = [&] {
    for (int i = 0; i < 500; ++i) {
      if (State().find("driver=idle") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  const WORD init[8] = {0, 0, 8000, 125, 8, 0, 0, 0x80FF};
  const WORD empty[8] = {15, 0, 0, 0, 0, 0, 0x8000, 0x80FF};
  WORD results[8] = {};
  // The first command after the connect also learns DEMCR; the ones after it are counted.
  ASSERT_TRUE(port->StartMonExt(kRam, init)) << diag.LastError();
  ASSERT_TRUE(Finish(results)) << diag.LastError();
  for (const WORD* params : {init, empty, init}) {
    const long before = roundTrips();
    ASSERT_TRUE(port->StartMonExt(kRam, params)) << diag.LastError();
    ASSERT_TRUE(driverIdle());
    BOOL finished = FALSE;
    ASSERT_TRUE(port->CheckMonExt(&finished, results)) << diag.LastError();
    EXPECT_TRUE(finished);
    EXPECT_EQ(roundTrips() - before, 4) << params[0];
    EXPECT_EQ(results[0], params[0] == 0 ? 0x8000 : 15);
    EXPECT_EQ(results[7], 0);
  }
}

// A start compares what it wrote unread with what it read in the same list: DEMCR changed behind
// the port since the last halt is written again with the extension's catches before the core
// goes; a core someone else let go is not started (and is halted again).
TEST_F(ArmPortDriver, AStartChecksTheWordsItWroteUnread) {
  ConnectHalted();
  DownloadDriver();
  const WORD init[8] = {0, 0, 8000, 125, 8, 0, 0, 0x80FF};
  WORD results[8] = {};
  ASSERT_TRUE(port->StartMonExt(kRam, init)) << diag.LastError();
  ASSERT_TRUE(Finish(results)) << diag.LastError();
  ASSERT_TRUE(port->WriteUnit(3, 0, CZanArmjtagPort::kDEMCR, 0x00000001, TRUE));  // TRCENA off
  ASSERT_EQ(Control("fault drv-slow ChipErase 5000").rfind("ok", 0), 0u);
  const WORD erase[8] = {1, 0, 0, 0, 0, 0, 0, 0x80FF};
  ASSERT_TRUE(port->StartMonExt(kRam, erase)) << diag.LastError();
  DWORD demcr = 0;
  ASSERT_TRUE(port->ReadUnit(3, 0, CZanArmjtagPort::kDEMCR, &demcr));
  EXPECT_EQ(demcr, 0x7F1u);
  EXPECT_TRUE(port->BreakMonExt());
  ASSERT_EQ(Control("fault drv-slow ChipErase off").rfind("ok", 0), 0u);

  // Another client lets the core go (at an address without the driver: it runs on).
  Diag otherDiag;
  CSetup otherSetup;
  CInfo otherInfo;
  DWORD otherContext[40] = {};
  DeclareSimSetup(otherSetup);
  CZanArmjtagPort other(&otherSetup, &otherInfo, otherContext, &otherDiag.helper);
  ASSERT_TRUE(other.InitPort(&otherDiag.helper));
  BOOL running = TRUE;
  ASSERT_TRUE(other.Connect(2, &running)) << otherDiag.LastError();
  ASSERT_TRUE(other.StartUserApp(kRam + 0x400, 0, &running)) << otherDiag.LastError();
  ASSERT_NE(State().find("core=running"), std::string::npos);
  const DWORD drvCmds = [&] {
    const std::string state = State();
    return static_cast<DWORD>(std::stoul(state.substr(state.find("drv_cmds=") + 9)));
  }();
  EXPECT_FALSE(port->StartMonExt(kRam, init));
  EXPECT_FALSE(port->IsMonExtRunning());
  EXPECT_NE(State().find("core=halted"), std::string::npos) << State();
  EXPECT_NE(State().find("drv_cmds=" + std::to_string(drvCmds)), std::string::npos) << State();
  other.ReleaseTarget(FALSE);
  other.Close();
  // The next start runs the command.
  ASSERT_TRUE(port->StartMonExt(kRam, init)) << diag.LastError();
  ASSERT_TRUE(Finish(results)) << diag.LastError();
  EXPECT_EQ(results[0], 0x8000);
}

TEST_F(ArmPortDriver, AStartWhileAnExtensionRunsDoesNotTakeTheOldResult) {
  ConnectHalted();
  DownloadDriver();
  ASSERT_EQ(Control("fault drv-slow ChipErase 5000").rfind("ok", 0), 0u);
  const WORD erase[8] = {1, 0, 0, 0, 0, 0, 0, 0x80FF};
  ASSERT_TRUE(port->StartMonExt(kRam, erase));
  BOOL finished = TRUE;
  WORD results[8] = {};
  ASSERT_TRUE(port->CheckMonExt(&finished, results));
  ASSERT_FALSE(finished);  // cancelled here: the erase runs on
  const WORD init[8] = {0, 0, 8000, 125, 8, 0, 0, 0x80FF};
  ASSERT_TRUE(port->StartMonExt(kRam, init)) << diag.LastError();
  ASSERT_TRUE(Finish(results));
  EXPECT_EQ(results[0], 0x8000);  // Init's answer, not the erase's
  EXPECT_EQ(results[7], 0);
}

// A start that cannot read the core's status does not know whether it started anything: it
// fails instead of handing out the result of the command before it.
TEST_F(ArmPortDriver, AStartThatCannotReadTheStatusFails) {
  ConnectHalted();
  DownloadDriver();
  const WORD init[8] = {0, 0, 8000, 125, 8, 0, 0, 0x80FF};
  ASSERT_TRUE(port->StartMonExt(kRam, init));
  WORD results[8] = {};
  ASSERT_TRUE(Finish(results));
  ASSERT_EQ(Control("fault bus-fault 0xE000EDF0 4").rfind("ok", 0), 0u);  // DHCSR
  // TestEmpty of sector 0.
  const WORD empty[8] = {15, 0, 0, 0, 0, 0, 0x8000, 0x80FF};
  const BOOL started = port->StartMonExt(kRam, empty);
  ASSERT_EQ(Control("fault bus-fault clear").rfind("ok", 0), 0u);
  if (started && Finish(results))
    ADD_FAILURE() << "the start was taken and answered " << std::hex << results[0] << " " << results[7];
  EXPECT_FALSE(started);
  EXPECT_NE(diag.LastError().find("Connection to target lost"), std::string::npos) << diag.LastError();
  // Once the status reads again, the next command runs and answers its own result.
  ASSERT_TRUE(port->StartMonExt(kRam, empty)) << diag.LastError();
  ASSERT_TRUE(Finish(results)) << diag.LastError();
  EXPECT_EQ(results[0], 15);  // TestEmpty's own block, not Init's answer
  EXPECT_EQ(results[7], 0);   // the board's sector 0 is erased
}

// A command whose core is reset, or halted by someone else, before the driver's end has no
// result: a reset from outside (S_RESET_ST), another client's reset and halt (reported by the
// server: that client's reads take S_RESET_ST), another client's halt without reset (DFSR).
TEST_F(ArmPortDriver, AResetOrAForeignHaltDuringACommandFailsIt) {
  ConnectHalted();
  DownloadDriver();
  ASSERT_EQ(Control("fault drv-slow ChipErase 5000").rfind("ok", 0), 0u);
  const struct {
    const char* name;
    DWORD otherClientConnect;  // 0: `reset` over the control channel
    const char* error;
  } cases[] = {
      {"reset from outside", 0, "the target was reset during the FLASH driver command"},
      {"another client resets", 1, "the target was reset during the FLASH driver command"},
      {"another client halts", 2, "the target halted during the FLASH driver command, not at the driver's end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WORD erase[8] = {1, 0, 0, 0, 0, 0, 0, 0x80FF};
    ASSERT_TRUE(port->StartMonExt(kRam, erase)) << diag.LastError();
    BOOL finished = TRUE;
    WORD results[8] = {};
    ASSERT_TRUE(port->CheckMonExt(&finished, results));
    ASSERT_FALSE(finished);
    Diag otherDiag;
    CSetup otherSetup;
    CInfo otherInfo;
    DWORD otherContext[40] = {};
    DeclareSimSetup(otherSetup);
    CZanArmjtagPort other(&otherSetup, &otherInfo, otherContext, &otherDiag.helper);
    ASSERT_TRUE(other.InitPort(&otherDiag.helper));
    if (c.otherClientConnect == 0) {
      ASSERT_EQ(Control("reset"), "ok");
    } else {
      BOOL running = TRUE;
      ASSERT_TRUE(other.Connect(c.otherClientConnect, &running)) << otherDiag.LastError();
    }
    EXPECT_FALSE(Finish(results)) << "answered " << std::hex << results[0] << " " << results[7];
    EXPECT_EQ(diag.LastError().rfind(c.error, 0), 0u) << diag.LastError();
    EXPECT_FALSE(port->IsMonExtRunning());
    other.ReleaseTarget(FALSE);  // leaves the core halted and debug on
    other.Close();
  }
}

// A probe or server lost during a command ends it at the next poll, not after its time-out.
class ArmPortLostLink : public ArmPortDriver, public ::testing::WithParamInterface<const char*> {};

TEST_P(ArmPortLostLink, ALostLinkFailsTheCommandAtOnce) {
  ConnectHalted();
  DownloadDriver();
  ASSERT_EQ(Control("fault drv-slow ChipErase 20000").rfind("ok", 0), 0u);
  const WORD erase[8] = {1, 0, 0, 0, 0, 0, 0, 0x80FF};
  ASSERT_TRUE(port->StartMonExt(kRam, erase));
  BOOL finished = TRUE;
  WORD results[8] = {};
  ASSERT_TRUE(port->CheckMonExt(&finished, results));
  ASSERT_FALSE(finished);
  if (std::string(GetParam()) == "probe") {
    StopSim();
  } else {
    ::kill(loma.Pid(), SIGKILL);
    loma.Wait(5000);
  }
  const auto lost = std::chrono::steady_clock::now();
  EXPECT_FALSE(port->CheckMonExt(&finished, results));
  EXPECT_LT(std::chrono::steady_clock::now() - lost, std::chrono::seconds(5));
  EXPECT_EQ(diag.LastError().rfind("Connection to target lost", 0), 0u) << diag.LastError();
}

INSTANTIATE_TEST_SUITE_P(ProbeAndServer, ArmPortLostLink, ::testing::Values("probe", "server"));

TEST_F(ArmPortSim, UserStreamsUseTheControlWordsOfTheBlock) {
  ConnectHalted();
  const DWORD block = kRam + 0x6000;
  port->SetSimioAddress(0, block);
  port->SetSimioChannelMask(1);
  // The target waits for input (bit 23) with its side active (0xAA in bits 8-15).
  ASSERT_TRUE(Poke(block, {0x00, 0xAA, 0x80, 0x00}));
  ASSERT_TRUE(Poke(block + 72, {0x85, 0xAA, 0x00, 0x00}));  // 5 bytes ready
  ASSERT_TRUE(Poke(block + 80, {'h', 'e', 'l', 'l', 'o', 0, 0, 0}));
  context[39] = kRam + 0x10;
  BOOL running = FALSE;
  ASSERT_TRUE(port->StartUserAppEx(0xFFFFFFFF, 0, FALSE, FALSE, &running));
  EXPECT_EQ(Peek(block + 3, 1)[0], 0xAA);  // marked as attached
  std::vector<BYTE> data(70);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i + 1);
  DWORD written = 0;
  ASSERT_TRUE(port->WriteUserStream(0, 70, data.data(), &written));
  EXPECT_EQ(written, 64u);
  const std::vector<BYTE> sent = Peek(block, 72);
  EXPECT_EQ(Word(sent, 0), 0xAA40AA00u);  // count 64 in bits 16-22, bit 23 cleared
  EXPECT_EQ(std::vector<BYTE>(sent.begin() + 8, sent.end()), std::vector<BYTE>(data.begin(), data.begin() + 64));
  // Bit 23 now clear: nothing more is sent.
  ASSERT_TRUE(port->WriteUserStream(0, 3, data.data(), &written));
  EXPECT_EQ(written, 0u);
  BYTE buffer[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(port->ReadUserStream(0, sizeof buffer, buffer, &read));
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "hello");
  EXPECT_EQ(Peek(block + 72, 1)[0], 0x05);  // bit 7 cleared
}

TEST(ArmPortBase, BaseAnswersAndDecodings) {
  CSetup setup;
  CInfo info;
  DWORD context[40] = {};
  Diag diag;
  CZanArmjtagPort port(&setup, &info, context, &diag.helper);
  EXPECT_EQ(port.GetChannel(), -1);
  EXPECT_TRUE(port.IsChannelOpen());
  EXPECT_EQ(port.GetSimioAddress(4), 0xFFFFFFFFu);
  EXPECT_EQ(port.GetSimioAddress(0), 0xFFFFFFFFu);
  port.SetVoltageWord(0x8021);
  EXPECT_TRUE(port.IsIntVoltageUsed());
  EXPECT_FLOAT_EQ(port.GetExtVoltage(), 3.3f);
  port.SetVoltageWord(0x0032);
  EXPECT_FALSE(port.IsIntVoltageUsed());
  EXPECT_FLOAT_EQ(port.GetExtVoltage(), 5.0f);
  // DFSR bits by precedence: external, vector catch, watchpoint, breakpoint, halt request.
  for (auto [dfsr, reason] : {std::pair<DWORD, DWORD>{0x0A, 3}, {0x02, 1}, {0x06, 2}, {0x1F, 4}, {0x01, 0}})
    EXPECT_EQ(CZanArmjtagPort::HaltReasonOf(dfsr), reason) << dfsr;
  port.SetHaltCause(3);
  EXPECT_EQ(port.FetchHaltCause(), 3u);
  EXPECT_EQ(port.FetchHaltCause(), 0u);
  EXPECT_EQ(CZanArmjtagPort::CoreTypeFromName("cortexm3"), 3u);
  EXPECT_EQ(CZanArmjtagPort::CoreTypeFromName("CORTEXM3X"), 0u);
  EXPECT_EQ(CZanArmjtagPort::CoreTypeFromName("CORTEXR4"), 5u);
  port.IdentifyProbe("ZAN MiniDrubble JTAG");
  EXPECT_TRUE(port.IsMiniDrubbleProbe());
  port.IdentifyProbe("ZAN JTAG MiniDrubble");
  EXPECT_FALSE(port.IsMiniDrubbleProbe());
  port.IdentifyProbe("ZAN Calvora board");
  EXPECT_TRUE(port.IsBoardProbe());
  EXPECT_FALSE(port.ReadEtbData(0, nullptr, 0));
  EXPECT_EQ(diag.LastError(), "Function not implemented ! Please report !");
}

}  // namespace
