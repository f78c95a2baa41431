// The serial ports of the 32-bit families against krvsim's serial targets (the SarnA, PowerPC and
// Zircel boots with their options, the 32-bit framing behind the value and block operations) and
// against a system loader the test plays on a pseudo-terminal of its own. COM9 is pinned to the
// line in the fixture's private registry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/header/ZEBSectionWrappers.h"
#include "framework/header/tests/HostFakes.h"
#include "sim/tests/SimBoard.h"
#include "targintf/monitor/CortexMRs232SkiffTargetPort.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/PpcRs232SkiffTargetPort.h"
#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffLibrary.h"
#include "targintf/monitor/ZrRs232SkiffTargetPort.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/SerialPortPin.h"

namespace {

KRV_DEFINE_GUID(kWidePortTestComponent, "0E5C3A71-6B2D-4F08-9A1E-7D4C2B8F3A65");

// The init command list's records (a loaded list can hold kinds its editor refuses).
std::vector<InitCmdEntry>& WideCmdRecords(CZEBTargInitCmdList& list) {
  // The list's records are out of reach of outside code, but a derived class may name the
  // inherited member. Because m_cmds is declared in the base, &Access::m_cmds is a pointer to a
  // member of the base, so it applies to a plain list and no cast to Access is needed.
  struct Access : CZEBTargInitCmdList {
    static std::vector<InitCmdEntry> CZEBTargInitCmdList::*Records() { return &Access::m_cmds; }
  };
  // Hands back a live reference, so assigning to it replaces the list's records in place and the
  // list must outlive it.
  return list.*Access::Records();
}

// What SetUp needs to know about one family. board names both the .ini file and the share
// directory, kind goes to SetChipKind, and archType also decides which port class is built.
struct WideBoard {
  const char* board;
  const char* image;  // the library key
  DWORD loaderStart;  // 0xFFFFFFFF: no loader section
  int kind;
  DWORD archType;
};

// Fixture for a port talking to a simulated board. A family supplies Board() and, where the stock
// board file does not fit, Edits(); tests then adjust setup_ and info_ before calling Connect().
class WidePortSim : public sim::test::SimBoard {
 protected:
  virtual WideBoard Board() const = 0;
  // Replacements in the board file.
  virtual std::vector<std::pair<std::string, std::string>> Edits() const { return {}; }
  std::string BoardText() override {
    std::string text = sim::test::BoardFileText(std::string(Board().board) + ".ini");
    // Each edit replaces the first match and sees the result of the edits before it. A text the
    // board file does not hold makes find return npos, and replace then throws std::out_of_range,
    // so an outdated edit cannot pass unnoticed.
    for (const auto& [from, to] : Edits()) text.replace(text.find(from), from.size(), to);
    return text;
  }
  void SetUp() override {
    ASSERT_TRUE(registry_.Register(std::string(KRV_BIN_DIR) + "/krvutils.so")) << registry_.error;
    // A fatal assertion in the base SetUp leaves just that function; the wrapper makes this one
    // stop as well instead of carrying on without a board.
    ASSERT_NO_FATAL_FAILURE(SimBoard::SetUp());
    ASSERT_TRUE(PinComPort("COM9", serialPath_));
    const WideBoard b = Board();
    setup_.m_portType.SetVariable(SkiffPortCom);
    setup_.m_portSel.SetVariable("COM9");
    setup_.m_baudRate.SetVariable(9600);
    setup_.m_loaderStart.SetVariable(b.loaderStart);
    setup_.m_loaderSize.SetVariable(32);
    setup_.m_initScript.List().SetArchType(b.archType);
    info_.m_archType.SetVariable(b.archType);
    CSkiffLibrary library;
    ASSERT_TRUE(library.SetPathIfExists(std::string(KRV_BIN_DIR) + "/../share/" + b.board + "/skiffif_KRV.dat"));
    CZEBSectionListWrapper code;
    ASSERT_TRUE(library.ReadImage(b.image, &code));
    ASSERT_TRUE(mon_.SetImage(code, b.loaderStart));
    // Both special ports are held through the Cortex-M port's pointer, as they derive from it. Any
    // architecture other than 3 and 4 gets the Cortex-M port itself.
    if (b.archType == 3)
      port_ = std::make_unique<CZrRs232SkiffTargetPort>(&setup_, &info_);
    else if (b.archType == 4)
      port_ = std::make_unique<CPpcRs232SkiffTargetPort>(&setup_, &info_);
    else
      port_ = std::make_unique<CCortexMRs232SkiffTargetPort>(&setup_, &info_);
    port_->SetChipKind(b.kind);
    port_->SetTargMon(&mon_);
    port_->Init(&diag_.helper);
  }
  // Runs even when SetUp stopped early, hence the null check. The port is disconnected and
  // destroyed before the simulated board goes away.
  void TearDown() override {
    if (port_) port_->Disconnect();
    port_.reset();
    SimBoard::TearDown();
  }
  bool Connect() {
    BOOL running = FALSE;
    return port_->Connect(0, &running) != 0;
  }
  std::string Phase() { return StateField(Control("state"), "serial"); }
  // Matches whole log lines, so a trailing space in the expected text counts.
  size_t Count(const std::string& text) {
    size_t n = 0;
    for (const auto& line : diag_.log->lines) n += line.text == text;
    return n;
  }

  ComponentRegistry registry_;
  hostfakes::CRecordingDiag diag_{&kWidePortTestComponent};
  CSetup setup_;
  CInfo info_;
  CSkiffTargMon mon_;
  // Declared last and so destroyed first: the port holds the addresses of setup_, info_, mon_ and
  // the diag helper.
  std::unique_ptr<CCortexMRs232SkiffTargetPort> port_;
};

// ---------------------------------------------------------------- SarnA: rate and word lanes

class SarnAPortSim : public WidePortSim {
 protected:
  // Architecture 5 has no branch of its own in SetUp, so this family runs on the Cortex-M port
  // class.
  WideBoard Board() const override { return {"skiff-sarna", "CortexM.SKIFF-Sarn1.Def", 0xFFFFFFFF, 0x502, 5}; }
};

TEST_F(SarnAPortSim, OpensAt28800AndReachesWordsByLane) {
  // Replaces the 9600 from SetUp. The connection still ends at 28800, which is read back from
  // info_.
  setup_.m_baudRate.SetVariable(115200);
  ASSERT_TRUE(Connect()) << diag_.LastError();
  EXPECT_EQ(info_.m_currBaudRate.GetItemValue(), 28800u);
  EXPECT_EQ(Phase(), "monitor");
  constexpr DWORD kAt = 0x20004000;
  BOOL ok = FALSE;
  // Width codes here are 3 for a word, 2 for a half and 1 for a byte. The word lies in memory as
  // 44 33 22 11, so the half at +2 reads 0x1122 and the byte at +1 reads 0x33, while a half at the
  // odd address +1 is refused.
  ASSERT_TRUE(port_->WriteValue(3, 0, kAt, 0x11223344, 0xFFFFFFFF, &ok));
  DWORD value = 0;
  ASSERT_TRUE(port_->ReadValue(2, 0, kAt + 2, &value, &ok));
  EXPECT_EQ(value, 0x1122u);
  EXPECT_FALSE(port_->ReadValue(2, 0, kAt + 1, &value, &ok));
  ASSERT_TRUE(port_->ReadValue(1, 0, kAt + 1, &value, &ok));
  EXPECT_EQ(value, 0x33u);
  // Seven bytes at 4n+3: a merged byte, one block word, a merged half.
  const std::vector<BYTE> seven = {1, 2, 3, 4, 5, 6, 7};
  ASSERT_TRUE(port_->WriteBlock(0, 0, kAt + 3, 7, seven.data(), nullptr, &ok));
  // The byte 1 lands at +3 over the old 0x11, the word 2 3 4 5 at +4 and the half 6 7 at +8. The
  // three bytes below and the two above must stay untouched.
  EXPECT_EQ(Peek(kAt, 12), (std::vector<uint8_t>{0x44, 0x33, 0x22, 1, 2, 3, 4, 5, 6, 7, 0, 0}));
  std::vector<BYTE> back(7);
  ASSERT_TRUE(port_->ReadBlock(0, 0, kAt + 3, 7, back.data(), nullptr, &ok));
  EXPECT_EQ(back, seven);
}

// ---------------------------------------------------------------- PowerPC: SETSPR

class PpcPortSim : public WidePortSim {
 protected:
  WideBoard Board() const override { return {"skiff-ppc", "PowerPc.SKIFF-PPC.Def", 0x40000000, 0x400, 4}; }
};

TEST_F(PpcPortSim, SetSprWritesWholeOrReadsFirstUnderAMask) {
  setup_.m_bootPasswd0.SetVariable(0xFEEDFACE);
  setup_.m_bootPasswd1.SetVariable(0xCAFEBEEF);
  setup_.m_loaderSize.SetVariable(100);
  setup_.m_execInitCmds.SetVariable(TRUE);
  auto& cmds = WideCmdRecords(setup_.m_initScript.List());
  // Each record holds register, value and mask. Mask 0 writes the value whole; mask 0x0000FFFF
  // replaces the low half alone, so 0xAAAA5555 and then 0x1234 leave 0xAAAA1234.
  cmds = {{CZEBTargInitCmdList::kSetSpr, 3, {272, 0xAAAA5555, 0}},
          {CZEBTargInitCmdList::kSetSpr, 3, {272, 0x00001234, 0x0000FFFF}}};
  ASSERT_TRUE(Connect()) << diag_.LastError();
  EXPECT_EQ(info_.m_currBaudRate.GetItemValue(), 115200u);
  DWORD value = 0;
  // Reads the register back by passing an mfspr instruction with the register number merged into
  // it.
  ASSERT_TRUE(port_->CallFunction(CCortexMRs232SkiffTargetPort::kFuncReadReg,
                                  0x7C0002A6 | CPpcRs232SkiffTargetPort::RegisterField(272), nullptr, &value, 100));
  EXPECT_EQ(value, 0xAAAA1234u);
  // The instruction stores the two five-bit halves of the number swapped. 272 is 8 * 32 + 16, so
  // 16 << 16 gives 0x100000 and 8 << 11 gives 0x4000.
  EXPECT_EQ(CPpcRs232SkiffTargetPort::RegisterField(272), 0x00104000u);
  // A wrong password: no boot mode listens and no monitor answers.
  port_->Disconnect();
  // Resets the target's serial side first, as a monitor left running from the first connection
  // could otherwise answer the second one.
  ASSERT_EQ(Control("serial-reset"), "ok");
  setup_.m_bootPasswd1.SetVariable(0xCAFEBEEE);
  EXPECT_FALSE(Connect());
  EXPECT_EQ(diag_.LastError(),
            "Bootstrap loader not responding !\nPlease check:\n- Target power supply\n- Communication cable\n- "
            "Communication settings");
}

// ---------------------------------------------------------------- Zircel: errata and SCRM

class ZrPortSim : public WidePortSim {
 protected:
  WideBoard Board() const override { return {"skiff-zircel", "Zircel.SKIFF-ZIRCEL.Def", 0xD0000000, 0x300, 3}; }
  std::vector<std::pair<std::string, std::string>> Edits() const override {
    // Turns one line of the board file into three, so the simulated chip takes two PLL words and
    // shows both errata.
    return {{"pll_values=1", "pll_values=2\nlumera_ed=on\nlumera_kline=on"}};
  }
};

TEST_F(ZrPortSim, EdWorkaroundTwiceKLineErratumWithoutKLineAndScrmWithTwoPllWords) {
  setup_.m_lumeraEdBootWorkaround.SetVariable(TRUE);
  info_.m_lumeraKlineBug.SetVariable(TRUE);  // without K-line the whole loader goes out
  setup_.m_scrmSupport.SetVariable(TRUE);
  setup_.m_scrmBaudRate.SetVariable(0);
  setup_.m_zrPllValue.SetVariable(0x11);
  setup_.m_zrPllValue2.SetVariable(0x22);
  setup_.m_zrPllValue3.SetVariable(0x33);
  setup_.m_zrAscBgValue.SetVariable(129);  // 40 MHz / (32 * 130): 9615 baud
  info_.m_pllValueCount.SetVariable(2);
  ASSERT_TRUE(Connect()) << diag_.LastError();
  EXPECT_EQ(Phase(), "monitor");
  EXPECT_EQ(Count("Apply Lumera ED boot workaround... "), 1u);
  // The range is 32 bytes long, the loader size from SetUp. The workaround is logged once but
  // sends the loader twice; the monitor goes out once.
  EXPECT_EQ(Count("Send loader section: 0xD0000000-0xD000001F"), 2u);
  EXPECT_EQ(Count("Send monitor section: 0xD0000100-0xD00004FF"), 1u);
  EXPECT_TRUE(diag_.Logged("Execute SCRM command: PLL=0x00000011,0x00000022,0x00000033 ASC0_BG=0x00000081"));
  // 9615 baud is within 0.2 percent of the 9600 already in use, so no rate change is expected in
  // the log.
  EXPECT_EQ(Count("Baud rate changed to 9600"), 0u);
  auto* zr = static_cast<CZrRs232SkiffTargetPort*>(port_.get());
  // After the leading byte come little-endian words: the two PLL values that m_pllValueCount asks
  // for, then 129 as 0x81. The third PLL value gets no word, although the log line above lists it.
  EXPECT_EQ(zr->MakeScrmBlock(129), (std::vector<BYTE>{0x33, 0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x81, 0, 0, 0}));
  EXPECT_TRUE(port_->CheckConnection());

  // A monitor that runs already: the zero byte gets no answer, the ping does.
  port_->Disconnect();
  // Without this the workaround line of the first connection would still be counted below.
  diag_.log->lines.clear();
  ASSERT_TRUE(Connect()) << diag_.LastError();
  EXPECT_TRUE(diag_.Logged("Connected to already running Target"));
  EXPECT_EQ(Count("Apply Lumera ED boot workaround... "), 0u);
}

// ---------------------------------------------------------------- a system loader played here

// The system loader the test plays: `onByte` answers each byte the host sends.
class StmScriptedTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registry_.Register(std::string(KRV_BIN_DIR) + "/krvutils.so")) << registry_.error;
    char name[128] = {};
    // name receives the path of the slave side, which the port opens as COM9. The test keeps its
    // own slave descriptor open too, so the master does not report a hang-up while the port is
    // closed.
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    ASSERT_TRUE(PinComPort("COM9", name));
    setup_.m_portType.SetVariable(SkiffPortCom);
    setup_.m_portSel.SetVariable("COM9");
    setup_.m_baudRate.SetVariable(9600);
    const std::vector<BYTE> monitor(300, 0x6D);
    mon_.MonitorList().AddSection(0x20000000, 300, monitor.data(), SectionList::ADD_SEPARATE);
    port_ = std::make_unique<CCortexMRs232SkiffTargetPort>(&setup_, &info_);
    port_->SetChipKind(0x500);
    port_->SetTargMon(&mon_);
    port_->Init(&diag_.helper);
  }
  // The port goes first, while the script can still answer it. The descriptors are closed after
  // the join, so the thread never polls a closed one.
  void TearDown() override {
    port_.reset();
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(slave_);
    close(master_);
  }
  // Starts the thread that plays the loader; an empty answer means silence. Call it once per test,
  // since assigning to a std::thread that is still joinable ends the program. The 20 ms poll
  // timeout lets the loop notice stop_ on a quiet line.
  void Run(std::function<std::vector<BYTE>(BYTE)> onByte) {
    thread_ = std::thread([this, onByte] {
      while (!stop_) {
        pollfd pfd{master_, POLLIN, 0};
        if (poll(&pfd, 1, 20) <= 0 || !(pfd.revents & POLLIN)) continue;
        BYTE byte = 0;
        if (read(master_, &byte, 1) != 1) continue;
        const std::vector<BYTE> answer = onByte(byte);
        // The negation uses the result of write, because a cast to void alone does not silence
        // GCC's unused-result warning.
        if (!answer.empty()) (void)!write(master_, answer.data(), answer.size());
      }
    });
  }

  int master_ = -1, slave_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  ComponentRegistry registry_;
  hostfakes::CRecordingDiag diag_{&kWidePortTestComponent};
  CSetup setup_;
  CInfo info_;
  CSkiffTargMon mon_;
  std::unique_ptr<CCortexMRs232SkiffTargetPort> port_;
};

TEST_F(StmScriptedTarget, ANackSyncsAndAGetOfTenCommandsFallsBackToTheRunningMonitor) {
  std::atomic<int> syncs{0}, gets{0};
  Run([&](BYTE b) -> std::vector<BYTE> {
    // 0x1F is the loader's NACK. It still proves that a loader is listening, so the port must not
    // send a second 0x7F.
    if (b == 0x7F) return ++syncs, std::vector<BYTE>{0x1F};
    // Get is sent as 0x00 followed by its complement 0xFF, so the answer waits for the second
    // byte.
    if (b == 0x00) return {};
    if (b == 0xFF) {
      ++gets;
      return {0x79, 10, 0x31, 0, 1, 2, 0x11, 0x21, 0x31, 0x43, 0x63, 0x73, 0x79};
    }
    // With no download started after Get, this reply is what lets the port report a running
    // monitor.
    if (b == 0x93) return {0xAA, 0xEA};
    return {};
  });
  BOOL running = FALSE;
  ASSERT_TRUE(port_->Connect(0, &running)) << diag_.LastError();
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(gets, 1);
  EXPECT_TRUE(diag_.Logged("Connected to already running Target"));
}

TEST_F(StmScriptedTarget, ThirtyTwoRefusedSyncsThenNoMonitor) {
  std::atomic<int> syncs{0};
  Run([&](BYTE b) -> std::vector<BYTE> {
    // 0x55 is neither ACK (0x79) nor NACK, so unlike the NACK in the test above it does not count
    // as a sync.
    if (b == 0x7F) return ++syncs, std::vector<BYTE>{0x55};
    return {};
  });
  BOOL running = FALSE;
  EXPECT_FALSE(port_->Connect(0, &running));
  // The port gives up after exactly 32 tries. The script is silent on every other byte, so no
  // running monitor is found either and Connect fails.
  EXPECT_EQ(syncs, 32);
  EXPECT_EQ(diag_.LastError(), "Start monitor failed");
}

}  // namespace
