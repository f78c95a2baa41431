// The monitor ports over a communication device against the scripted test device: the PowerPC
// port's connect sequence with the boot parameter block byte for byte for both loaders, the
// monitor firmware's result texts with the diagnostic fetch and its report, and the monitor
// commands' layouts and answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/targintf/tests/TestCommDev.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/header/ZEBCanCalc.h"
#include "framework/header/tests/HostFakes.h"
#include "framework/seclist/SectionList.h"
#include "targintf/monitor/CommDevSkiffTargetPort.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffLibrary.h"
#include "tests/support/ComponentRegistryTest.h"

namespace {

using platform::ComPtr;
using Bytes = std::vector<BYTE>;

KRV_DEFINE_GUID(kSkiffCommDevTestComponent, "2C7E9A14-5D3B-4F60-8B21-6E0A4D9C3F17");

// A layout written field by field, little endian, at fixed offsets.
struct SkiffCdLayout {
  // u16 and u32 append to the bytes, while at16 and at32 overwrite bytes that must already exist,
  // so the size given to the constructor has to cover the highest offset used. An append after
  // SkiffCdLayout(80) would land at offset 80.
  Bytes b;
  explicit SkiffCdLayout(size_t size = 0) : b(size, 0) {}
  SkiffCdLayout& u16(DWORD v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
    return *this;
  }
  // The low half goes first, so 0xFEEDFACE becomes CE FA ED FE.
  SkiffCdLayout& u32(DWORD v) { return u16(v & 0xFFFF).u16(v >> 16); }
  SkiffCdLayout& at16(size_t at, DWORD v) {
    b[at] = static_cast<BYTE>(v);
    b[at + 1] = static_cast<BYTE>(v >> 8);
    return *this;
  }
  SkiffCdLayout& at32(size_t at, DWORD v) { return at16(at, v & 0xFFFF).at16(at + 2, v >> 16); }
};

// The port works on the fixture's own setup, info and monitor objects, so a test changes a setting
// and the next Connect sees it. These members are declared before the port and therefore outlive
// it. The scripted device is the other end: Reply queues what it answers, and its command list
// shows what the port sent.
class SkiffCommDevPort : public ComponentRegistryTest {
 protected:
  hostfakes::CRecordingDiag diag{&kSkiffCommDevTestComponent};
  CSetup setup;
  CInfo info;
  CSkiffTargMon mon;
  CPpcCommDevSkiffTargetPort port{&setup, &info, kTestCommDevProgId};
  // Null until SetUp has fetched it from the device that Init created.
  CTestCommDevScript* script = nullptr;
  ComPtr<ITestCommDevScript> device;
  // The two images differ in size and fill, so one cannot pass for the other.
  Bytes loader = Bytes(32, 0x5A), monitor = Bytes(64, 0xC3);

  // Both components have to be registered before Init, which creates the communication device by
  // its program id. Image, chip kind and port type are set first as well. The device is then
  // queried for its script interface, so the test and the port share one script.
  void SetUp() override {
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/krvtargtestcommdev.so"), nullptr) << registry_.error;
    ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvutils.so"), nullptr) << registry_.error;
    setup.m_initScript.List().SetArchType(4);
    info.m_archType.SetVariable(4);
    mon.LoaderList().AddSection(0x40000000, static_cast<ULONG>(loader.size()), loader.data(),
                                SectionList::ADD_SEPARATE);
    mon.MonitorList().AddSection(0x40001000, static_cast<ULONG>(monitor.size()), monitor.data(),
                                 SectionList::ADD_SEPARATE);
    port.SetTargMon(&mon);
    // This value comes back at offset 2 of the boot parameter block.
    port.SetChipKind(0x400);
    port.SetPortType(2);
    ASSERT_TRUE(port.Init(&diag.helper)) << diag.LastError();
    ASSERT_EQ(port.GetCommDev()->QueryInterface(IID_PPV_ARGS(&device)), S_OK);
    script = device->Script();
  }
  void TearDown() override { port.Close(); }
  // Answers are kept per command code, status and bytes together, and must be queued before the
  // call that sends the command.
  void Reply(ULONG code, HRESULT status, Bytes bytes = {}) { script->replies[code].push_back({status, bytes}); }
  // Two 16-bit words, the acknowledge first: 0x0055 and 0x1C49 give 55 00 49 1C.
  static Bytes BootAnswer(WORD ack, WORD btr) { return SkiffCdLayout().u16(ack).u16(btr).b; }
  std::vector<ULONG> Codes() const {
    std::vector<ULONG> codes;
    for (const auto& c : script->commands) codes.push_back(c.code);
    return codes;
  }
  // Searches from the back, so a repeated command yields its latest sending. The result is null
  // when the code was not sent, and it points into the script's list, so it must not be kept
  // across further commands or a clear.
  const CTestCommDevScript::Command* Last(ULONG code) const {
    for (auto it = script->commands.rbegin(); it != script->commands.rend(); ++it)
      if (it->code == code) return &*it;
    return nullptr;
  }
  // The texts come in the order they were pushed and pile up over a whole test unless the list is
  // cleared.
  std::vector<std::string> Errors() {
    std::vector<std::string> texts;
    for (const auto& e : diag.errors->pushed) {
      platform::Bstr text;
      e->GetDescription(&text);
      texts.push_back(text.Utf8());
    }
    return texts;
  }
  // Collects the handler's part of the report in a fake file, line ends included; the device lines
  // that the port writes ahead of it are missing here.
  std::vector<std::string> DiagLines() {
    auto fake = hostfakes::Make<fakes::CFakeStdioFile>();
    CZEBStdioFileWrapper file;
    EXPECT_TRUE(file.Create(static_cast<DIZEBStdioFile*>(fake.Get())));
    port.Handler().WriteDiagInfo(file);
    return fake->lines;
  }
  // The numbers differ from one another so that a value landing in the wrong field of the boot
  // block shows up. The loader size of 100 is deliberately not the 32 bytes of the loader image:
  // the block carries the setting.
  void SerialSetup() {
    setup.m_monType.SetVariable(SkiffMonAsc);
    setup.m_resetOnConnect.SetVariable(TRUE);
    setup.m_resetWaitTime.SetVariable(250);
    setup.m_execInitCmds.SetVariable(TRUE);
    setup.m_baudRate.SetVariable(57600);
    setup.m_loaderSize.SetVariable(100);
    setup.m_bootPasswd0.SetVariable(0xFEEDFACE);
    setup.m_bootPasswd1.SetVariable(0xCAFEBEEF);
    setup.m_kLineProt.SetVariable(TRUE);
    setup.m_useRS232Drv.SetVariable(FALSE);
  }
};

// ---------------------------------------------------------------- connect and the boot block

TEST_F(SkiffCommDevPort, ConnectsWithTheSerialLoaderBlockFieldByField) {
  SerialSetup();
  Reply(0x410, S_OK, BootAnswer(0x00D5, 0));
  // Starts as TRUE so that the check below proves Connect wrote it.
  BOOL running = TRUE;
  ASSERT_TRUE(port.Connect(0, &running)) << diag.LastError();
  EXPECT_FALSE(running);
  ASSERT_EQ(script->opened.size(), 1u);
  EXPECT_EQ(script->opened[0][0], 22u);
  EXPECT_EQ(script->opened[0][1], 0x03080000u);
  // The section table, the loader's and the monitor's data (an empty init list sends nothing), the boot.
  EXPECT_EQ(Codes(), (std::vector<ULONG>{0x100, 0x101, 0x101, 0x410}));
  // The whole 80 bytes are compared, so offsets not named here must be zero. Offset 8 is the
  // loader size, 26 the reset wait time, 28 and 32 the passwords, and 48 the configured baud rate.
  const Bytes expected = SkiffCdLayout(80)
                             .at16(0, 0x0005)
                             .at16(2, 0x400)
                             .at16(4, 1)
                             .at16(6, 500)
                             .at16(8, 100)
                             .at16(14, 100)
                             .at16(26, 250)
                             .at32(28, 0xFEEDFACE)
                             .at32(32, 0xCAFEBEEF)
                             .at32(48, 57600)
                             .at16(54, 0x0001)
                             .at32(64, 115200)
                             .at16(70, 0x0001)
                             .b;
  EXPECT_EQ(Last(0x410)->params, expected);
  // The rate recorded after the boot is the one at offset 64, not the 57600 at offset 48.
  EXPECT_EQ(info.m_currBaudRate.GetItemValue(), 115200u);
  EXPECT_EQ(port.Handler().GetAckCode(), 0xD5);
  EXPECT_TRUE(port.IsChannelOpen());
  // The channel number stays -1 although the channel is open, so it cannot serve as the test for
  // an open channel.
  EXPECT_EQ(port.GetChannel(), -1);
  // The port's report: the device, then the handler's lines.
  auto fake = hostfakes::Make<fakes::CFakeStdioFile>();
  CZEBStdioFileWrapper file;
  ASSERT_TRUE(file.Create(static_cast<DIZEBStdioFile*>(fake.Get())));
  port.WriteDiagInfo(file, 0);
  ASSERT_GE(fake->lines.size(), 6u);
  // Six lines reach just past the handler's heading; the rest of its report is checked in the
  // failure tests.
  EXPECT_EQ(std::vector<std::string>(fake->lines.begin(), fake->lines.begin() + 6),
            (std::vector<std::string>{"\nCommunication device:\n", "  Type/Firmware:  Test device FW 1.0\n",
                                      "  Serial Number:  1\n", "  System Clock:   0\n",
                                      "\nCommunication protocol handler:\n", "  LastCmd:      0x0410\n"}));
}

// In the first case the device's value and the expected clock agree. In the second the device
// offers 40000000 but the timing must come from 16000000, which shows that the port does not take
// the device's value for that card.
struct CanCase {
  const char* name;
  LONG portType;
  const char* typeText;
  ULONG secondValue;
  DWORD clock;  // the device clock the timing must come from
  DWORD field10;
};

TEST_F(SkiffCommDevPort, ConnectsWithTheCanLoaderBlockFieldByField) {
  const CanCase cases[] = {
      {"clock from the channel, port type 2", 2, "Test device FW 1.0", 20000000, 20000000, 0x400},
      {"fixed-clock card, port type 3", 3, "KWMB PC Card", 40000000, 16000000, 0},
  };
  for (const CanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the connection of the previous case before the command list is cleared, so the stop
    // command does not remain in the list.
    port.Disconnect();
    script->commands.clear();
    script->typeText = c.typeText;
    script->secondValue = c.secondValue;
    port.SetPortType(c.portType);
    setup.m_monType.SetVariable(SkiffMonCan);
    setup.m_resetOnConnect.SetVariable(FALSE);
    // With reset on connect switched off, this wait time is not sent: offset 26 of the expected
    // block stays 0.
    setup.m_resetWaitTime.SetVariable(250);
    setup.m_execInitCmds.SetVariable(FALSE);
    setup.m_baudRate.SetVariable(500);
    setup.m_loaderSize.SetVariable(32);
    setup.m_canPortNum.SetVariable(1);
    setup.m_bootPasswd0.SetVariable(0x11223344);
    setup.m_bootPasswd1.SetVariable(0x55667788);
    Reply(0x410, S_OK, BootAnswer(0x0055, 0x1C49));
    ASSERT_TRUE(port.Connect(0, nullptr)) << diag.LastError();
    CZEBCanCalc calc;
    // The expected timing is worked out from the case's clock in kHz, independently of what the
    // port chose.
    calc.SetBaudRate(c.clock / 1000, 500);
    // The fields give the rate: the device's CAN controller counts two clock periods a quantum.
    ASSERT_NE(calc.m_BRP + calc.m_TSEG1 + calc.m_TSEG2, 0);
    // The division gives 500 at 20000 kHz only if quanta times prescaler is 20, and at 16000 kHz
    // only if it is 16.
    EXPECT_EQ(c.clock / 1000 / ((calc.m_TSEG1 + calc.m_TSEG2 + 3u) * (calc.m_BRP + 1u) * 2u), 500u);
    // From offset 48 on, the block is laid out differently from the serial one: 48 and 52 hold
    // 32-bit values here, where the serial block has its baud rate at 48 and a 16-bit field at 54.
    // Offset 56 is the CAN port number.
    SkiffCdLayout expected(80);
    expected.at16(2, 0x400)
        .at16(4, 2)
        .at16(6, 500)
        .at16(8, 32)
        .at16(10, c.field10)
        .at32(28, 0x11223344)
        .at32(32, 0x55667788)
        .at32(48, 0x22C)
        .at32(52, 0x22B)
        .at16(56, 1);
    // The four timing fields are single bytes, so they are set directly instead of through at16.
    expected.b[58] = calc.m_BRP;
    expected.b[59] = calc.m_TSEG1;
    expected.b[60] = calc.m_TSEG2;
    expected.b[61] = calc.m_SJW;
    EXPECT_EQ(Last(0x410)->params, expected.b);
    EXPECT_EQ(info.m_currBaudRate.GetItemValue(), 500u);
    EXPECT_EQ(port.Handler().GetAckCode(), 0x55);
    EXPECT_EQ(port.Handler().GetTargBTR(), 0x1C49);
  }
}

TEST_F(SkiffCommDevPort, ConnectStopsAtTheFirstFailingStep) {
  SerialSetup();
  // Without an image nothing is sent after the channel opens.
  port.SetTargMon(nullptr);
  EXPECT_FALSE(port.Connect(0, nullptr));
  EXPECT_TRUE(script->commands.empty());
  port.SetTargMon(&mon);
  // A refused section table ends it before the boot.
  Reply(0x100, 0x8004);
  EXPECT_FALSE(port.Connect(0, nullptr));
  // The boot command 0x410 is absent, and the 0x400 after the refused table is the diagnostic
  // fetch that error reporting makes.
  EXPECT_EQ(Codes(), (std::vector<ULONG>{0x100, 0x400}));
  // No answer is queued for that fetch, so only the first error is checked.
  EXPECT_EQ(Errors().front(), "Failed to download monitor to target !");
}

// ---------------------------------------------------------------- failures and the diagnostic block

TEST_F(SkiffCommDevPort, RefusedBootReportsTheMonitorCodeAndTheDiagnosticBlock) {
  SerialSetup();
  // The boot fails but still returns its two words, which is why the report below shows 4 expected
  // and 4 returned bytes.
  Reply(0x410, 0xC003, BootAnswer(0x0000, 0x0000));
  const Bytes block = SkiffCdLayout()
                          .u32(0x40000064)  // LastAddr
                          .u16(3)           // ProtError
                          .u16(2)           // LastInitCmd
                          .u16(417)         // ErrorLine
                          .u16(0x1234)
                          .u16(0xABCD)
                          .u16(0x00FF)
                          .b;
  // The 16 bytes above plus four single bytes make the 20-byte block. The first three bytes appear
  // as LastCmdCode, LastCmdAck and LastCmdEnd; the fourth has no line in the report.
  Bytes full = block;
  for (BYTE b : {0x93, 0xAA, 0xEA, 0x00}) full.push_back(b);
  Reply(0x400, S_OK, full);
  EXPECT_FALSE(port.Connect(0, nullptr));
  EXPECT_EQ(Errors(), std::vector<std::string>{"No BSL acknowledge from target !"});
  EXPECT_EQ(Codes().back(), 0x400u);
  // The fetch leaves the boot command's diagnostics.
  EXPECT_EQ(port.Handler().GetLastCmd(), 0x410u);
  EXPECT_EQ(port.Handler().GetLastResult(), 0xC003u);
  EXPECT_EQ(DiagLines(),
            (std::vector<std::string>{
                "  LastCmd:      0x0410\n", "  LastResult:   0xC003\n", "  ExpBytes:     4 (0x0004)\n",
                "  RetBytes:     4 (0x0004)\n", "  LastTimeout:  10000\n", "\nTarget information:\n",
                "  AckCode:      0x00\n", "  TargBTR:      0x00\n", "\nProtocol diagnostic output:\n",
                "  ErrorLine:    417\n", "  LastAddr:     0x40000064\n", "  ProtError:    3\n", "  LastInitCmd:  2\n",
                "  LastCmdCode:  0x93\n", "  LastCmdAck:   0xAA\n", "  LastCmdEnd:   0xEA\n",
                "  DiagValue1:   0x1234\n", "  DiagValue2:   0xABCD\n", "  DiagValue3:   0x00FF\n"}));
}

TEST_F(SkiffCommDevPort, FailedDiagnosticFetchReportsItAndMarksTheBlockInvalid) {
  SerialSetup();
  Reply(0x410, 0xC004, BootAnswer(0x00D6, 0x0102));
  // The refused fetch still delivers 20 bytes of 0x77. They must not be kept, so the block is
  // expected to read as zeros.
  Reply(0x400, 0x8000, Bytes(20, 0x77));
  EXPECT_FALSE(port.Connect(0, nullptr));
  // The boot's own error comes first and the failed fetch adds a second one.
  EXPECT_EQ(Errors(),
            (std::vector<std::string>{"Invalid BSL acknowledge from target !", "Failed to get diagnostic output !"}));
  EXPECT_FALSE(port.Handler().IsDiagValid());
  EXPECT_EQ(Bytes(port.Handler().GetDiagBlock(), port.Handler().GetDiagBlock() + 20), Bytes(20, 0));
  const std::vector<std::string> lines = DiagLines();
  ASSERT_GE(lines.size(), 4u);
  // The acknowledge and BTR words of the failed boot remain in the report, while a single line
  // replaces the fields of the block.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"  AckCode:      0xD6\n", "  TargBTR:      0x102\n",
                                      "\nProtocol diagnostic output:\n", "  Diagnostic output invalid !\n"}));
}

TEST_F(SkiffCommDevPort, MapsResultCodesToTheirTexts) {
  struct Case {
    DWORD code;
    const char* text;
  };
  const Case cases[] = {
      {0xC000, "Failed to open communication channel !"},
      {0xC00A, "Failed to open target reset channel !"},
      {0x8008, "Invalid target state !"},
      {0x800C, "Program execution time measurement failed !"},
      {0x8005, "Failed to verify monitor on target !"},
  };
  // An open channel is enough here, since the handler's ReportError is called directly without a
  // boot.
  ASSERT_TRUE(port.Handler().OpenMonitorChannel());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Clearing the list lets the comparison demand exactly one error for each code.
    diag.errors->pushed.clear();
    // ReportError fetches the diagnostic block, and without a good 20-byte answer the fetch would
    // add an error of its own.
    Reply(0x400, S_OK, Bytes(20));
    port.Handler().ReportError(c.code);
    EXPECT_EQ(Errors(), std::vector<std::string>{c.text});
  }
}

TEST_F(SkiffCommDevPort, BootAnswerOfAnotherSizeIsAProtocolError) {
  SerialSetup();
  // The status is good and only the length is wrong: two bytes where the boot answer has four.
  Reply(0x410, S_OK, Bytes{0xD5, 0x00});
  EXPECT_FALSE(port.Connect(0, nullptr));
  EXPECT_EQ(Errors().front(), "Communication device protocol error ! Please report !");
}

// ---------------------------------------------------------------- the monitor commands

TEST_F(SkiffCommDevPort, MonitorCommandsSendTheirLayoutsAndReadTheirAnswers) {
  ASSERT_TRUE(port.Handler().OpenMonitorChannel());
  // The user program: start address and 0; bit 0 of the answer is the running flag.
  Reply(0x430, S_OK, SkiffCdLayout().u16(1).b);
  BOOL running = FALSE;
  EXPECT_TRUE(port.StartUserApp(0x40002000, 0, &running));
  EXPECT_TRUE(running);
  EXPECT_EQ(Last(0x430)->params, SkiffCdLayout().u32(0x40002000).u32(0).b);
  // Extension data out.
  const Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Eight items of two bytes make the 16 bytes of data. Address, count and item size travel as
  // parameters, the data separately.
  EXPECT_TRUE(port.WriteMonExtData(0x40003000, 8, 2, data.data()));
  EXPECT_EQ(Last(0x440)->params, SkiffCdLayout().u32(0x40003000).u16(8).u16(2).b);
  EXPECT_EQ(Last(0x440)->data, data);
  // Extension data in: none yet, the data, a failure.
  BYTE buffer[16] = {};
  // Starts as TRUE so that the first, unfinished read has to clear it.
  BOOL done = TRUE;
  Reply(0x441, 0x0001);
  // Status 1 means that nothing is ready yet: the call succeeds with done cleared, and the caller
  // is expected to ask again.
  EXPECT_TRUE(port.ReadMonExtData(50, 8, 2, buffer, &done));
  EXPECT_FALSE(done);
  // The wait time is the first argument of the call but the last word of the parameters.
  EXPECT_EQ(Last(0x441)->params, SkiffCdLayout().u16(8).u16(2).u16(50).b);
  Reply(0x441, S_OK, data);
  EXPECT_TRUE(port.ReadMonExtData(50, 8, 2, buffer, &done));
  EXPECT_TRUE(done);
  EXPECT_EQ(Bytes(buffer, buffer + 16), data);
  // One byte short of the 16 that eight items of two need, which counts as a protocol error and
  // not as partial data.
  Reply(0x441, S_OK, Bytes(15, 0));
  EXPECT_FALSE(port.ReadMonExtData(50, 8, 2, buffer, &done));
  EXPECT_EQ(diag.LastError(), "Communication device protocol error ! Please report !");
  Reply(0x441, 0x8005);
  // Answering the diagnostic fetch keeps the verify text as the last error.
  Reply(0x400, S_OK, Bytes(20));
  EXPECT_FALSE(port.ReadMonExtData(50, 8, 2, buffer, &done));
  EXPECT_FALSE(done);
  EXPECT_EQ(diag.LastError(), "Failed to verify monitor on target !");
}

TEST_F(SkiffCommDevPort, DisconnectStopsTheMonitorAndClosesTheChannel) {
  SerialSetup();
  // Both words are nonzero, so the zeros expected after Disconnect prove that it cleared them.
  Reply(0x410, S_OK, BootAnswer(0x00D5, 0x0011));
  ASSERT_TRUE(port.Connect(0, nullptr));
  port.Disconnect();
  EXPECT_EQ(Last(0x411)->params, SkiffCdLayout().u16(0).b);
  EXPECT_EQ(port.Handler().GetAckCode(), 0);
  EXPECT_EQ(port.Handler().GetTargBTR(), 0);
  EXPECT_FALSE(port.IsChannelOpen());
  EXPECT_FALSE(port.CheckConnection());
  // Without a channel nothing more is sent.
  const size_t sent = script->commands.size();
  port.Disconnect();
  EXPECT_EQ(script->commands.size(), sent);
}

}  // namespace
