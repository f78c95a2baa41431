// The port classes of the 16-bit family: the clock parameter calculation and the diagnostic dumps.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/tests/FakeComponents.h"
#include "targintf/ostrel/ZanOstrelV2TargetPort.h"

using platform::ComPtr;

namespace {

// Checks the clock calculation against complete 13-word records and compares diagnostic dumps with
// literal text. The dumps are written through the normal file wrapper into a fake file that keeps
// the lines in memory, so neither hardware nor a disk file is needed. The ports are built without
// a device, and their fields are set directly before each dump.
struct ClockCase {
  DWORD target;
  DWORD oscillator;
  WORD p[13];
};

TEST(OstrelClockParams, WorkedRecordsAndFailingInputs) {
  const ClockCase cases[] = {
      {80000000, 8000000, {0, 5, 0, 0, 10, 8, 0x8000, 0x8100, 0xA705, 2, 6, 4, 3}},
      {80000000, 16000000, {0, 2, 3, 0, 10, 8, 0x8000, 0x8300, 0xA705, 2, 5, 4, 3}},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.oscillator);
    tagOstrelClockParams params;
    ASSERT_TRUE(COstrelV2TargetPort::CalcClockParams(c.target, c.oscillator, &params));
    for (int i = 0; i < 13; ++i) EXPECT_EQ(params.p[i], c.p[i]) << "p" << i;
  }
  // Pairs of target and oscillator: a small target, an oscillator one below 4000000, and a zero on
  // either side. Each must answer FALSE.
  const DWORD failing[][2] = {{100000, 8000000}, {80000000, 3999999}, {0, 8000000}, {80000000, 0}};
  for (const auto& f : failing) {
    tagOstrelClockParams params;
    EXPECT_FALSE(COstrelV2TargetPort::CalcClockParams(f[0], f[1], &params)) << f[0] << " from " << f[1];
  }
}

std::string DumpOstrelPort(const std::function<void(CZEBStdioFileWrapper&)>& write) {
  ComPtr<fakes::CFakeStdioFile> fake;
  EXPECT_EQ(platform::CreateInstance(&fake), S_OK);
  CZEBStdioFileWrapper file;
  EXPECT_TRUE(file.Create(static_cast<DIZEBStdioFile*>(fake.Get())));
  write(file);
  std::string text;
  // Joined without a separator, since the expected texts carry their own line ends.
  for (const auto& line : fake->lines) text += line;
  return text;
}

TEST(OstrelTargetPortDump, JtagFactsWithTheirUnitsAndTheIds) {
  CJtagTargetPort fresh;
  EXPECT_EQ(DumpOstrelPort([&](CZEBStdioFileWrapper& f) { fresh.WriteDiagInfo(f); }),
            "\nJTAG target infos:\n  JTAG-ID: 0x00000000\n  UsedJtagClk:       0 MHz\n"
            "  ExtVoltage:        0.0 V\n  IntVoltageUsed:    n\n");
  CJtagTargetPort jtag;
  jtag.m_dwJtagId = 0x1201D083;
  // Without this flag no client lines are printed, as the fresh port above shows. Once it is set
  // all four slots appear, and the two left at type 0 read "Unknown Client".
  jtag.m_bClientsValid = TRUE;
  jtag.m_lClientTypes[0] = 3;
  jtag.m_lClientTypes[1] = 130;
  jtag.m_dwUsedJtagClk = 51;
  // The low part counts tenths of a volt: 0x21 is 33, printed as 3.3 V. The top bit gives
  // "IntVoltageUsed".
  jtag.SetVoltageWord(0x8021);
  EXPECT_EQ(DumpOstrelPort([&](CZEBStdioFileWrapper& f) { jtag.WriteDiagInfo(f); }),
            "\nJTAG target infos:\n  JTAG-ID: 0x1201D083\n  Client  0: Vargul VQB16\n  Client  1: No Client\n"
            "  Client  2: Unknown Client\n  Client  3: Unknown Client\n  UsedJtagClk:       51 kHz\n"
            "  ExtVoltage:        3.3 V\n  IntVoltageUsed:    y\n");
  // The unit changes between 50 and 51: up to 50 the number is printed as MHz, above that as kHz.
  jtag.m_dwUsedJtagClk = 50;
  EXPECT_NE(DumpOstrelPort([&](CZEBStdioFileWrapper& f) { jtag.WriteDiagInfo(f); }).find("50 MHz"), std::string::npos);

  CZanOstrelV2TargetPort port(nullptr, nullptr);
  // The qualified call runs this class's own version, not an override; only the beginning of its
  // text is compared.
  const std::string ids =
      DumpOstrelPort([&](CZEBStdioFileWrapper& f) { port.COstrelV2TargetPort::WriteDiagInfo(f, 0); });
  EXPECT_EQ(ids.rfind("\nOstrelx target infos:\n  ChipId:   0x0000\n  ManufId:  0x0000\n\nJTAG target infos:\n", 0), 0u)
      << ids;
  // The flag follows the record's first word, here 1, and a null record clears it.
  WORD regBank[10] = {0x0001};
  EXPECT_FALSE(port.GetRegBankFlag());
  port.SetRegBankRecord(regBank);
  EXPECT_TRUE(port.GetRegBankFlag());
  port.SetRegBankRecord(nullptr);
  EXPECT_FALSE(port.GetRegBankFlag());
  // Without a setup model the operations that need one answer FALSE.
  BOOL out = TRUE;
  EXPECT_FALSE(port.Connect(1, &out));
  EXPECT_FALSE(port.ShowCommDevSetup(nullptr));
}

}  // namespace
