// The serial port of the 16-bit families against krvsim's serial targets: the bootstrap-loader
// boot of the monitor image the board's library holds (with init commands, SCRM and EINIT), the
// monitor commands behind the memory operations, and the failures a target shows. COM7 is pinned
// to krvsim's pseudo-terminal in the fixture's private registry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/header/ZEBSectionWrappers.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/win/TestAnswers.h"
#include "sim/tests/SimBoard.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/OstrelxRs232SkiffTargetPort.h"
#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffLibrary.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/SerialPortPin.h"

namespace {

// Runs the serial port class against two kinds of target. SkiffPortSim connects it to a simulated
// board whose memory, phase and rate can be read from outside, while SkiffScriptedTarget answers
// byte by byte from a thread, for replies a test wants to choose itself. Both pin a COM name to a
// pseudo-terminal, fill setup_ and mon_, and give them to the port, which looks at them again on
// each Connect, so tests change them between connects. A booted monitor keeps running after
// Disconnect; a test that wants a second boot has to send "serial-reset" first.
KRV_DEFINE_GUID(kSkiffPortTestComponent, "3F6B2D90-1C4E-4A7B-8D35-9E0A7C1F5B24");

constexpr DWORD kLoaderStart = 0xFF0000;
// The 5000-byte block from here ends at 0xFF5387, below the flash driver's place at 0xFF6000.
constexpr DWORD kRam = 0xFF4000;

// The init command list's records, as a loaded list can hold kinds its editor refuses.
std::vector<InitCmdEntry>& SkiffCmdRecords(CZEBTargInitCmdList& list) {
  struct Access : CZEBTargInitCmdList {
    // A derived class may name the protected m_cmds, and &Access::m_cmds still has the type of a
    // pointer to a member of the base. It can therefore be applied to any CZEBTargInitCmdList
    // without a cast.
    static std::vector<InitCmdEntry> CZEBTargInitCmdList::*Records() { return &Access::m_cmds; }
  };
  // A reference into the list itself, so a push_back here changes what the next Connect runs and
  // skips the checks of AddCmdText.
  return list.*Access::Records();
}

class SkiffPortSim : public sim::test::SimBoard {
 protected:
  virtual const char* Board() { return "skiff-ostrelx.ini"; }
  virtual std::string BoardExtra() { return {}; }
  // The added newline lets BoardExtra open a section of its own, as the Pemrelx fixture does.
  std::string BoardText() override { return sim::test::BoardFileText(Board()) + "\n" + BoardExtra(); }
  std::string Name() { return std::string(Board()).substr(0, std::string(Board()).find('.')); }

  void SetUp() override {
    ASSERT_TRUE(registry_.Register(std::string(KRV_BIN_DIR) + "/krvutils.so")) << registry_.error;
    // Without the wrapper a fatal failure in the base would end only the base's SetUp and this one
    // would go on without a board.
    ASSERT_NO_FATAL_FAILURE(SimBoard::SetUp());
    ASSERT_FALSE(serialPath_.empty());
    // Needs the path that SimBoard::SetUp has just provided, and must come before the port opens
    // COM7.
    ASSERT_TRUE(PinComPort("COM7", serialPath_));
    setup_.m_portType.SetVariable(SkiffPortCom);
    setup_.m_portSel.SetVariable("COM7");
    setup_.m_loaderStart.SetVariable(kLoaderStart);
    setup_.m_loaderSize.SetVariable(32);
    setup_.m_initScript.List().SetArchType(1);
    info_.m_archType.SetVariable(1);
    info_.m_extClock.SetVariable(8000000);
    // The virtual kLine picks the image variant here, so a K-line fixture overrides it; setting
    // m_kLineProt in a test body does not change the image.
    ASSERT_TRUE(LoadImage(kLine() ? ".K" : ".Def"));
    port_ = std::make_unique<COstrelxRs232SkiffTargetPort>(&setup_, &info_);
    port_->SetTargMon(&mon_);
    port_->Init(&diag_.helper);
  }
  void TearDown() override {
    // The port goes first, while the simulator still holds the other end of the line.
    port_.reset();
    SimBoard::TearDown();
  }
  virtual bool kLine() { return false; }

  bool LoadImage(const char* suffix) {
    CSkiffLibrary library;
    if (!library.SetPathIfExists(std::string(KRV_BIN_DIR) + "/../share/" + Name() + "/skiffif_KRV.dat")) return false;
    // Cuts "skiff-" and upper-cases the rest: skiff-fennic with the suffix .K asks for
    // Ostrelx.SKIFF-FENNIC.K.
    std::string mcu = Name().substr(6);
    std::transform(mcu.begin(), mcu.end(), mcu.begin(), ::toupper);
    CZEBSectionListWrapper code;
    return library.ReadImage("Ostrelx.SKIFF-" + mcu + suffix, &code) && mon_.SetImage(code, kLoaderStart);
  }
  bool Connect() {
    BOOL running = FALSE;
    return port_->Connect(0, &running) != 0;
  }
  std::string Phase() { return StateField(Control("state"), "serial"); }
  // The rate the target really runs at, which can differ from the nominal one in m_currBaudRate.
  std::string Rate() { return StateField(Control("state"), "rate"); }
  size_t Logged(const std::string& prefix) {
    size_t count = 0;
    // rfind with position 0 can match only at the start of the line, so this counts lines that
    // begin with the prefix.
    for (const auto& line : diag_.log->lines) count += line.text.rfind(prefix, 0) == 0;
    return count;
  }

  ComponentRegistry registry_;
  hostfakes::CRecordingDiag diag_{&kSkiffPortTestComponent};
  CSetup setup_;
  CInfo info_;
  CSkiffTargMon mon_;
  std::unique_ptr<COstrelxRs232SkiffTargetPort> port_;
};

TEST_F(SkiffPortSim, BootsTheMonitorAndCarriesTheMemoryOperations) {
  // Already known before Connect, taken from the name COM7.
  EXPECT_EQ(port_->GetComPortNumber(), 7);
  ASSERT_TRUE(Connect()) << diag_.LastError();
  EXPECT_EQ(Phase(), "monitor");
  EXPECT_TRUE(diag_.Logged("Acknowledge code 0xD5 received"));
  EXPECT_TRUE(diag_.Logged("Send loader section: 0xFF0000-0xFF001F"));
  EXPECT_TRUE(diag_.Logged("Send monitor section: 0xFF0100-0xFF02FF"));
  EXPECT_EQ(info_.m_currBaudRate.GetItemValue(), 9600u);

  // 5000 bytes go out as 4096 + 904 and read back in pieces of the setting.
  std::vector<BYTE> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7 + 3);
  BOOL ok = FALSE;
  ASSERT_TRUE(port_->WriteBlock(0, 0, kRam, 5000, data.data(), nullptr, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Peek(kRam, 5000), data);
  const struct {
    DWORD setting;
    size_t pieces;
  } reads[] = {{100, 50}, {0, 2}, {5000, 2}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.setting);
    setup_.m_maxReadBlockSize.SetVariable(r.setting);
    // The pieces are counted from the log, so lines of earlier reads have to go first.
    diag_.log->lines.clear();
    std::vector<BYTE> back(5000);
    ok = FALSE;
    ASSERT_TRUE(port_->ReadBlock(0, 0, kRam, 5000, back.data(), nullptr, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(back, data);
    // One such line per piece: 5000 bytes at 100 each give 50, while 0 and 5000 both give two.
    EXPECT_EQ(Logged("COstrelxRs232SkiffTargetPort::ReadBlock("), r.pieces);
  }
  // Four bytes at an odd address: a masked word, a 2-byte block and a masked word.
  const BYTE four[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  ASSERT_TRUE(port_->WriteBlock(0, 0, kRam + 1, 4, four, nullptr, &ok));
  // Looks one byte past each end of the write: data[0] and data[5] share words with the new bytes
  // and must survive the masked writes.
  EXPECT_EQ(Peek(kRam, 6), (std::vector<uint8_t>{data[0], 0xA1, 0xB2, 0xC3, 0xD4, data[5]}));
  BYTE odd[4] = {};
  ASSERT_TRUE(port_->ReadBlock(0, 0, kRam + 1, 4, odd, nullptr, &ok));
  EXPECT_TRUE(std::equal(odd, odd + 4, four));

  // Values: the width codes and the alignments they need.
  DWORD value = 0;
  BOOL valid = FALSE;
  EXPECT_FALSE(port_->ReadValue(2, 0, 0xFA01, &value, &valid));
  ASSERT_TRUE(port_->WriteValue(2, 0, kRam + 0x20, 0xBEEF, 0xFFFF, &ok));
  // The word 0xBEEF is stored as EF BE, so the byte at + 0x21 is its high half.
  ASSERT_TRUE(port_->ReadValue(1, 0, kRam + 0x21, &value, &valid));
  EXPECT_EQ(value, 0xBEu);
  ASSERT_TRUE(port_->WriteValue(3, 0, kRam + 8, 0x12345678, 0xFFFFFFFF, &ok));
  ASSERT_TRUE(port_->ReadValue(1, 0, kRam + 9, &value, &valid));
  EXPECT_EQ(value, 0x56u);
  // At + 8 memory holds 78 56 34 12; replacing the 56 by EE makes the 32-bit value 0x1234EE78.
  ASSERT_TRUE(port_->WriteValue(1, 0, kRam + 9, 0xEE, 0xFF, &ok));
  ASSERT_TRUE(port_->ReadValue(3, 0, kRam + 8, &value, &valid));
  EXPECT_EQ(value, 0x1234EE78u);
  // The address is even but not a multiple of four, which a 32-bit access needs.
  EXPECT_FALSE(port_->ReadValue(3, 0, kRam + 2, &value, &valid));
  EXPECT_FALSE(port_->WriteValue(2, 0, kRam + 1, 1, 0xFFFF, &ok));
  EXPECT_FALSE(port_->ReadValue(4, 0, kRam, &value, &valid));
  // Bits 24 to 31 of an address are not sent.
  ASSERT_TRUE(port_->ReadValue(2, 0, 0x7F000000 | (kRam + 8), &value, &valid));
  // 0x7FFF4008 goes out as 0xFF4008, where the low word of 0x1234EE78 lies.
  EXPECT_EQ(value, 0xEE78u);

  // The CRC of a range with odd edges against the test's own over the simulated memory.
  WORD crc = 0;
  ASSERT_TRUE(port_->CalcCrc16(0, kRam + 3, 777, &crc));
  // Taken from the simulator and not from data, because the value writes above changed bytes
  // inside this range.
  const std::vector<uint8_t> bytes = Peek(kRam + 3, 777);
  CZEBCRCCalculator own;
  EXPECT_EQ(crc, static_cast<WORD>(own.CalcBlock(static_cast<ULONG>(bytes.size()), bytes.data())));

  // A reconnect finds the monitor running: no loader, no init commands.
  port_->Disconnect();
  // Leaves only the second Connect in the log, so the count of loader sections below can be zero.
  diag_.log->lines.clear();
  setup_.m_execInitCmds.SetVariable(TRUE);
  ASSERT_TRUE(setup_.m_initScript.List().AddCmdText("SET 0xFF4100 0x1111"));
  ASSERT_TRUE(Connect()) << diag_.LastError();
  EXPECT_TRUE(diag_.Logged("Connected to already running Target"));
  EXPECT_EQ(Logged("Send loader section"), 0u);
  // Offset 0x100 still holds the block pattern, 03 0A, so 11 11 could come only from the init
  // command.
  EXPECT_NE(Peek(0xFF4100, 2), (std::vector<uint8_t>{0x11, 0x11}));
}

TEST_F(SkiffPortSim, TheFlashDriversInitRunsThroughTheDataCommand) {
  ASSERT_TRUE(Connect()) << diag_.LastError();
  std::ifstream file(std::string(KRV_BIN_DIR) + "/../share/skiff-ostrelx/sim/flashdrv-cm-sim.bin", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<BYTE> driver((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that cannot be opened yields an empty vector, which stops the test here.
  ASSERT_FALSE(driver.empty());
  constexpr DWORD kDriverAt = 0xFF6000;
  BOOL ok = FALSE;
  ASSERT_TRUE(port_->WriteBlock(0, 0, kDriverAt, static_cast<DWORD>(driver.size()), driver.data(), nullptr, &ok));
  // Init: clock 20 MHz in kHz, 1,000,000 / kHz and MHz; w7 preset.
  const WORD words[8] = {0, 0, 20000, 50, 20, 0, 0, 0x80FF};
  BYTE block[16];
  // Low byte first: 20000 is 0x4E20, so block[4] becomes 0x20 and block[5] becomes 0x4E.
  for (int i = 0; i < 8; ++i)
    block[2 * i] = static_cast<BYTE>(words[i]), block[2 * i + 1] = static_cast<BYTE>(words[i] >> 8);
  // Eight items of two bytes make up the 16 bytes of block.
  ASSERT_TRUE(port_->WriteMonExtData(kDriverAt, 8, 2, block)) << diag_.LastError();
  BYTE answer[16] = {};
  BOOL done = FALSE;
  // A read that succeeds with done still FALSE means the driver has not finished. The loop allows
  // 200 polls, and a read that fails ends the test at once.
  for (int poll = 0; poll < 200 && !done; ++poll) ASSERT_TRUE(port_->ReadMonExtData(10, 8, 2, answer, &done));
  ASSERT_TRUE(done);
  auto word = [&answer](int i) { return static_cast<WORD>(answer[2 * i] | answer[2 * i + 1] << 8); };
  EXPECT_EQ(word(0), 0x8000);
  EXPECT_EQ(word(1), 0x00FF);
  EXPECT_EQ(word(2), 0x8000);
  EXPECT_EQ(word(3), 0xFFFF);
  EXPECT_EQ(word(4), 0x84DF);
  EXPECT_EQ(word(7), 0);
}

TEST_F(SkiffPortSim, ReadSumsAreRetriedTwiceAndPingsAnswered) {
  ASSERT_TRUE(Connect()) << diag_.LastError();
  EXPECT_TRUE(port_->CheckConnection());
  std::vector<BYTE> buffer(64);
  BOOL ok = FALSE;
  // Two checksum errors that the third attempt recovers: logged, but no error is recorded.
  EXPECT_EQ(Control("fault mon-sum 2"), "ok");
  // Errors are compared by count, since the list is not cleared and may hold earlier ones.
  const size_t before = diag_.errors->pushed.size();
  EXPECT_TRUE(port_->ReadBlock(0, 0, kRam, 64, buffer.data(), nullptr, &ok));
  EXPECT_EQ(diag_.errors->pushed.size(), before) << diag_.LastError();
  EXPECT_TRUE(diag_.Logged("ReadBlock/CS-Error(0xFF4000-0xFF403F): CS-Host=0x0000, CS-Targ=0x0001"));
  // Three bad sums use up the first try and both repeats, so this read has to fail.
  EXPECT_EQ(Control("fault mon-sum 3"), "ok");
  ok = FALSE;
  EXPECT_FALSE(port_->ReadBlock(0, 0, kRam, 64, buffer.data(), nullptr, &ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(diag_.LastError(), "Bad checksum while block read");
  EXPECT_TRUE(diag_.Logged("ReadBlock/CS-Error(0xFF4000-0xFF403F): CS-Host=0x0000, CS-Targ=0x0001"));
  // A garbled answer to a ping is FALSE without a report.
  const size_t errors = diag_.errors->pushed.size();
  EXPECT_EQ(Control("fault ser-garble 1"), "ok");
  EXPECT_FALSE(port_->CheckConnection());
  EXPECT_EQ(diag_.errors->pushed.size(), errors);
  // The fault covered one answer, so this ping shows that the failed one did not break the
  // connection.
  EXPECT_TRUE(port_->CheckConnection());
}

TEST_F(SkiffPortSim, InitCommandsRunAfterTheBootAndAnUnknownKindStopsIt) {
  setup_.m_execInitCmds.SetVariable(TRUE);
  setup_.m_alwaysEINIT.SetVariable(TRUE);
  CInitCmdList& list = setup_.m_initScript.List();
  for (const char* text : {"SET 0xFF4200 0xA5A5", "SET 0xFF4202 0x1234 0x00FF", "COPY 0xFF4200 0xFF4204 0xF0F0", "SRST",
                           "OstrelINIT 0x0042", "EINIT"})
    ASSERT_TRUE(list.AddCmdText(text)) << text;
  ASSERT_TRUE(Connect()) << diag_.LastError();
  // The masks show in the result: 0x1234 under 0x00FF changes the low byte alone and gives 34 00,
  // and the copy of 0xA5A5 under 0xF0F0 gives A0 A0.
  EXPECT_EQ(Peek(0xFF4200, 6), (std::vector<uint8_t>{0xA5, 0xA5, 0x34, 0x00, 0xA0, 0xA0}));

  // A record of a kind this port does not run.
  port_->Disconnect();
  // Without the reset the next Connect would find the monitor running and skip the init commands,
  // and with them the unknown record.
  Control("serial-reset");
  InitCmdEntry wait;
  wait.id = CZEBTargInitCmdList::kWait;
  wait.count = 1;
  wait.arg[0] = 10;
  SkiffCmdRecords(list).push_back(wait);
  EXPECT_FALSE(Connect());
  EXPECT_EQ(diag_.LastError().rfind("Unknown init command syntax 'WAIT", 0), 0u) << diag_.LastError();
  // A failure after the boot still closes the line.
  EXPECT_FALSE(port_->GetSerialPort()->IsOpen());
}

TEST_F(SkiffPortSim, ScrmOnAClassicChipMovesTheTargetsRate) {
  setup_.m_scrmSupport.SetVariable(TRUE);
  setup_.m_rstconH.SetVariable(0x1C);
  setup_.m_scrmBaudRate.SetVariable(19200);
  ASSERT_TRUE(Connect()) << diag_.LastError();
  // With the clock unknown, 20 MHz is taken: 20000000 / (32 * 19200) - 1 is about 31.6, which
  // rounds to 32, or 0x20.
  EXPECT_TRUE(diag_.Logged("Execute SCRM command: RSTCON_H=0x1C, S0BRL=0x20"));
  EXPECT_TRUE(diag_.Logged("Baud rate changed to 19200"));
  EXPECT_EQ(info_.m_currBaudRate.GetItemValue(), 19200u);
  // The 20 MHz served for the calculation and is not stored as a known clock.
  EXPECT_EQ(info_.m_intClock.GetItemValue(), 0u);
  // Reload 32 gives 20000000 / (32 * 33) = 18939, about 1.4 percent below the nominal 19200, and
  // the line still works.
  EXPECT_EQ(Rate(), "18939");
  EXPECT_TRUE(port_->CheckConnection());

  // 115200 from an unknown clock: reload 4 (20 MHz taken), which the target runs at 125000.
  port_->Disconnect();
  Control("serial-reset");
  setup_.m_scrmBaudRate.SetVariable(115200);
  diag_.log->lines.clear();
  EXPECT_FALSE(Connect());
  EXPECT_TRUE(diag_.Logged("Execute SCRM command: RSTCON_H=0x1C, S0BRL=0x04"));
  // 125000 against 115200 is more than 8 percent off, so the host loses the target after the
  // switch.
  EXPECT_EQ(diag_.LastError(), "Connection lost after single chip reset handling");
}

TEST_F(SkiffPortSim, ScrmWithoutANewRateKeepsTheLine) {
  setup_.m_scrmSupport.SetVariable(TRUE);
  info_.m_intClock.SetVariable(20000000);
  ASSERT_TRUE(Connect()) << diag_.LastError();
  // The clock is given this time: 20000000 / (32 * 9600) - 1 is about 64.1, so the reload is 64,
  // or 0x40.
  EXPECT_TRUE(diag_.Logged("Execute SCRM command: RSTCON_H=0x00, S0BRL=0x40"));
  EXPECT_FALSE(diag_.Logged("Baud rate changed to 9600"));
  EXPECT_EQ(info_.m_currBaudRate.GetItemValue(), 9600u);
  EXPECT_EQ(info_.m_intClock.GetItemValue(), 20000000u);
}

TEST_F(SkiffPortSim, FailuresOfTheBoot) {
  // A reset prompt first, its default text.
  platform::ScopedMessageBoxAnswer answer([](const platform::MessageBoxRequest&) { return IDOK; });
  // Makes Connect ask for a reset before it talks to the target; the answer object above replies
  // OK without a dialog.
  setup_.m_reqReset.SetVariable(TRUE);
  EXPECT_EQ(Control("fault bsl-silent on"), "ok");
  EXPECT_FALSE(Connect());
  EXPECT_EQ(diag_.LastError(),
            "Bootstrap loader not responding !\nPlease check:\n- Target power supply\n- Communication cable\n- "
            "Communication settings");
  EXPECT_FALSE(port_->GetSerialPort()->IsOpen());
  ASSERT_EQ(answer.Requests().size(), 1u);
  EXPECT_EQ(answer.Requests()[0].text, "Please RESET Your Target System !");
  EXPECT_EQ(Control("fault bsl-silent off"), "ok");
  // Switched off again so the later connects do not prompt.
  setup_.m_reqReset.SetVariable(FALSE);

  // A loader one byte short: the target takes a monitor byte for the loader's last.
  SectionList::CSection* loader = mon_.LoaderList().GetFirstSection(FALSE);
  std::vector<BYTE> bytes(31);
  ULONG copied = 0;
  // The bytes are copied out first, because the section belongs to the list that is emptied next.
  loader->GetDataByOffset(0, 31, bytes.data(), &copied);
  mon_.LoaderList().RemoveSections(FALSE);
  mon_.LoaderList().AddSection(kLoaderStart, 31, bytes.data(), SectionList::ADD_SEPARATE);
  // The setting matches the shortened section, so the host's own size check passes and the fault
  // shows on the target, which still waits for 32 bytes.
  setup_.m_loaderSize.SetVariable(31);
  EXPECT_FALSE(Connect());
  EXPECT_EQ(diag_.LastError(), "Start monitor failed");

  // A size beyond the boot buffer is refused before the line is touched; a section longer than
  // the loader size after the zero byte.
  Control("serial-reset");
  setup_.m_loaderSize.SetVariable(257);
  EXPECT_FALSE(Connect());
  EXPECT_EQ(diag_.LastError(), "Bad loader section");
  EXPECT_EQ(Phase(), "bsl");
  EXPECT_FALSE(port_->GetSerialPort()->IsOpen());
  // The list still holds the 31-byte section from above, one more than this size.
  setup_.m_loaderSize.SetVariable(30);
  EXPECT_FALSE(Connect());
  EXPECT_EQ(diag_.LastError(), "Bad loader section");
  // The zero byte was already answered, so the target is left waiting for a loader. This is why a
  // reset follows before the next boot.
  EXPECT_EQ(Phase(), "loader");

  // A line at a rate the loader does not take: nothing answers.
  ASSERT_TRUE(LoadImage(".Def"));
  // Goes back to 32 to match the image just reloaded, which replaces the 31-byte loader.
  setup_.m_loaderSize.SetVariable(32);
  EXPECT_EQ(Control("serial-reset"), "ok");
  setup_.m_baudRate.SetVariable(19200);
  ASSERT_TRUE(Connect()) << diag_.LastError();  // the loader detects its rate from the zero byte
  port_->Disconnect();
  // No reset in between, on purpose: the monitor still runs at 19200, so neither the check for a
  // running monitor nor the zero byte gets an answer at 9600.
  setup_.m_baudRate.SetVariable(9600);
  EXPECT_FALSE(Connect());
  EXPECT_EQ(diag_.LastError().rfind("Bootstrap loader not responding !", 0), 0u);

  // Without an image nothing is tried.
  COstrelxRs232SkiffTargetPort bare(&setup_, &info_);
  // SetTargMon is not called, and Connect gives up before it creates a serial port, hence the null
  // below.
  bare.Init(&diag_.helper);
  BOOL running = FALSE;
  EXPECT_FALSE(bare.Connect(0, &running));
  EXPECT_EQ(bare.GetSerialPort(), nullptr);
}

// The Pemrelx single chip reset: PLLCON and the baud generator.
class SkiffPemrelPortSim : public SkiffPortSim {
 protected:
  std::string BoardExtra() override { return "[serial]\nscrm=pemrel\n"; }
};

TEST_F(SkiffPemrelPortSim, ScrmSendsPllconAndTheBaudGenerator) {
  port_->SetChipKind(0x200);
  setup_.m_scrmSupport.SetVariable(TRUE);
  setup_.m_scrmBaudRate.SetVariable(19200);
  // Sent as given: 63 is the 0x003F in the logged command.
  setup_.m_ov2Asc0Bg.SetVariable(63);
  ASSERT_TRUE(Connect()) << diag_.LastError();
  EXPECT_TRUE(diag_.Logged("Execute SCRM command: PLLCON=0x7103, ASC0_BG=0x003F"));
  EXPECT_EQ(Rate(), "19531");
  EXPECT_EQ(info_.m_intClock.GetItemValue(), port_->CalcPemrelxClock(0x7103));
  // Keeps the comparison above from passing with zero on both sides.
  EXPECT_NE(info_.m_intClock.GetItemValue(), 0u);
}

// The Fennicx part on a K-line with the loader erratum.
class SkiffFennicPortSim : public SkiffPortSim {
 protected:
  const char* Board() override { return "skiff-fennic.ini"; }
  bool kLine() override { return true; }
};

TEST_F(SkiffFennicPortSim, KLineBootWithTheErratumAndTheFennicScrm) {
  // These settings are read at Connect; the matching .K image was already loaded in SetUp through
  // kLine.
  setup_.m_kLineProt.SetVariable(TRUE);
  port_->SetChipKind(0x210);
  port_->SetBslErratum(TRUE);
  setup_.m_scrmSupport.SetVariable(TRUE);
  setup_.m_scrmBaudRate.SetVariable(19200);
  ASSERT_TRUE(Connect()) << diag_.LastError();
  EXPECT_TRUE(port_->IsKLine());
  EXPECT_EQ(Rate(), "19231");
  // info_ keeps the requested 19200, although the target reports 19231.
  EXPECT_EQ(info_.m_currBaudRate.GetItemValue(), 19200u);
  BYTE bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BOOL ok = FALSE;
  ASSERT_TRUE(port_->WriteBlock(0, 0, kRam, 8, bytes, nullptr, &ok));
  EXPECT_EQ(Peek(kRam, 8), std::vector<uint8_t>(bytes, bytes + 8));
}

TEST_F(SkiffPortSim, AMissingEchoOnAKLineFails) {
  // The board is a plain serial one, so the host waits for an echo of its own bytes that does not
  // come.
  setup_.m_kLineProt.SetVariable(TRUE);
  EXPECT_FALSE(Connect());
  bool echoFailed = false;
  // Looks through all recorded errors, since a later one may have been pushed on top of the echo
  // failure.
  for (const auto& error : diag_.errors->pushed) {
    platform::Bstr text;
    error->GetDescription(&text);
    echoFailed = echoFailed || text.Utf8() == "K-Line protocol failed";
  }
  EXPECT_TRUE(echoFailed);
}

// A target the test plays on a pseudo-terminal of its own: it answers the zero byte with
// `ackBytes`, takes the loader and `monitorSize` monitor bytes, starts the monitor with 0xAA and
// answers every ping with `pingAnswer`.
class SkiffScriptedTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    // The thread plays the target on master_, and the port opens the slave by name. Holding slave_
    // open as well keeps the master readable while the port has the line closed.
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    ASSERT_TRUE(PinComPort("COM8", name));
    setup_.m_portType.SetVariable(SkiffPortCom);
    setup_.m_portSel.SetVariable("COM8");
    setup_.m_loaderStart.SetVariable(kLoaderStart);
    setup_.m_loaderSize.SetVariable(32);
    // Two bytes short of the loader size of 32, so the port has to fill up the rest.
    loader_.assign(30, 0x5C);
    mon_.LoaderList().AddSection(kLoaderStart, 30, loader_.data(), SectionList::ADD_SEPARATE);
    const std::vector<BYTE> monitor(monitorSize_, 0x6D);
    mon_.MonitorList().AddSection(0xFF0100, monitorSize_, monitor.data(), SectionList::ADD_SEPARATE);
    port_ = std::make_unique<COstrelxRs232SkiffTargetPort>(&setup_, &info_);
    port_->SetTargMon(&mon_);
    port_->Init(&diag_.helper);
  }
  void TearDown() override {
    // The port goes first, then the thread is stopped and joined, and only then are the
    // descriptors closed, so the thread does not poll a closed one. joinable covers a test that
    // never called Run.
    port_.reset();
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(slave_);
    close(master_);
  }
  void Run() {
    // The thread walks through zero byte, loader, monitor and running in that order and does not
    // go back, so one Run serves one boot. ackBytes has to be set before.
    thread_ = std::thread([this] {
      enum { kZero, kLoader, kMonitor, kRunning } phase = kZero;
      size_t count = 0;
      while (!stop_) {
        pollfd pfd{master_, POLLIN, 0};
        // The 20 ms limit makes the loop look at stop_ again even when nothing arrives, which
        // bounds the wait in TearDown.
        if (poll(&pfd, 1, 20) <= 0 || !(pfd.revents & POLLIN)) continue;
        BYTE byte = 0;
        if (read(master_, &byte, 1) != 1) continue;
        if (phase == kZero && byte == 0) {
          (void)!write(master_, ackBytes.data(), ackBytes.size());
          phase = kLoader;
        } else if (phase == kLoader) {
          received.push_back(byte);
          // 32 is the m_loaderSize from SetUp and must change with it. The count starts over for
          // the monitor bytes.
          if (++count == 32) phase = kMonitor, count = 0;
        } else if (phase == kMonitor) {
          // The start code goes out after the last monitor byte, not earlier.
          if (++count == monitorSize_) {
            const BYTE ack = 0xAA;
            (void)!write(master_, &ack, 1);
            phase = kRunning;
          }
        } else if (phase == kRunning && byte == 0x93) {
          (void)!write(master_, pingAnswer.data(), pingAnswer.size());
        }
      }
    });
  }

  static constexpr ULONG monitorSize_ = 16;
  int master_ = -1, slave_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::vector<BYTE> ackBytes = {0xD5};
  // CheckConnection needs both bytes; the first alone is not enough.
  std::vector<BYTE> pingAnswer = {0xAA, 0xEA};
  // Collects the loader bytes alone, so the padding can be compared exactly.
  std::vector<BYTE> received;
  std::vector<BYTE> loader_;
  ComponentRegistry registry_;
  hostfakes::CRecordingDiag diag_{&kSkiffPortTestComponent};
  CSetup setup_;
  CInfo info_;
  CSkiffTargMon mon_;
  std::unique_ptr<COstrelxRs232SkiffTargetPort> port_;
};

TEST_F(SkiffScriptedTarget, AShortLoaderIsPaddedAndALongAnswerKeepsItsLastByte) {
  // 300 bytes after the zero byte: the last one is the acknowledge code.
  ackBytes.assign(299, 0x11);
  // The codes differ on purpose: taking any byte but the last would log 0x11 and not 0xC7.
  ackBytes.push_back(0xC7);
  Run();
  BOOL running = FALSE;
  ASSERT_TRUE(port_->Connect(0, &running)) << diag_.LastError();
  EXPECT_TRUE(diag_.Logged("Acknowledge code 0xC7 received"));
  std::vector<BYTE> expected = loader_;
  // The 30 loader bytes followed by two zero bytes.
  expected.resize(32, 0);
  EXPECT_EQ(received, expected);
  EXPECT_TRUE(port_->CheckConnection());
  // A ping answered by the acknowledge alone is FALSE and reports nothing.
  pingAnswer = {0xAA};
  const size_t errors = diag_.errors->pushed.size();
  EXPECT_FALSE(port_->CheckConnection());
  EXPECT_EQ(diag_.errors->pushed.size(), errors);
}

}  // namespace
