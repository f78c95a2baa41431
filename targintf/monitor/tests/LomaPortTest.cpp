// The two ports over LOMA's UART channel on the probe's single pin, against krvsim's pin variants
// of the Fennic board (the compact 16-bit monitor, skiff-fennic-pin.ini) and of the SarnA board
// (the 32-bit monitor, skiff-sarna-pin.ini), with LOMA and the broker on loopback: the boots, the
// memory operations with their piece sizes, the user program start, the refusals, a probe without
// the single-pin access and LOMA started by the port when none runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "components/targintf/zanclient/ZanClient.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/header/ZEBSectionWrappers.h"
#include "framework/header/tests/HostFakes.h"
#include "sim/tests/SimBoard.h"
#include "targintf/monitor/CortexMLomaSkiffTargetPort.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/LomaSkiffTargetPort.h"
#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffLibrary.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "zan/client/tests/ApiPeer.h"

namespace {

// Boots a simulated board through each port, moves data, and checks the outcome from two sides:
// what the port returns, logs or stores in info_, and what the simulator shows through Peek and
// its state text. SkiffPinBench holds the objects a port works on (setup_, info_, mon_, diag_),
// and the fixtures prepare them before they build a port. Setup values can still change
// afterwards, since the port looks at them when it connects or reads a block, so tests alter one
// setting and repeat a call. A port has to go before the board under it is taken down.
KRV_DEFINE_GUID(kSkiffLomaTestComponent, "6E2A9C41-7B3D-4F58-9A10-C4D85E2B7F63");

// With a loader size of 32 this start gives the logged range 0xFF8000-0xFF801F.
constexpr DWORD kPinLoaderStart = 0xFF8000;
// The longest test block, 2501 bytes from kPinRam + 1, ends at 0xFFA9C5, so the values written at
// kPinRam + 0x1000 do not touch it.
constexpr DWORD kPinRam = 0xFFA000;

// The block read pieces a port asks for.
template <class Port>
class PieceRecordingPort : public Port {
 public:
  using Port::Port;
  // The length is noted before the call goes on, so a piece counts even when its read fails. Bytes
  // the port fetches by another route, such as an unaligned head, do not show up here.
  BOOL ReadBlockChunk(DWORD address, DWORD length, BYTE* buffer) override {
    pieces.push_back(length);
    return Port::ReadBlockChunk(address, length, buffer);
  }
  // Grows over successive ReadBlock calls; a test that counts a second time has to clear it first.
  std::vector<DWORD> pieces;
};
using LomaPinPort = PieceRecordingPort<CLomaSkiffTargetPort>;
using CortexMPinPort = PieceRecordingPort<CCortexMLomaSkiffTargetPort>;

// Since 11 is odd, i * 11 passes through all 256 byte values before it repeats, and i >> 8 moves
// each further run of 256 by one. With seed 5, v[0] is 5 and v[256] is 6, so a piece that lands
// 256 bytes off does not compare equal.
std::vector<BYTE> SkiffLomaPattern(size_t n, BYTE seed) {
  std::vector<BYTE> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(seed + i * 11 + (i >> 8));
  return v;
}

// krvsim with a pin board; the port's setup and the board's LOMA images.
template <class Base>
class SkiffPinBench : public Base {
 protected:
  virtual const char* Board() = 0;
  std::string BoardText() override { return sim::test::BoardFileText(Board()) + "\n" + this->Extra(); }
  // The part before the first dot, such as skiff-fennic-pin, which is also the board's folder
  // under share.
  std::string Name() { return std::string(Board()).substr(0, std::string(Board()).find('.')); }

  void SetUp() override {
    ASSERT_TRUE(registry_.Register(std::string(KRV_BIN_DIR) + "/krvutils.so")) << registry_.error;
    Base::SetUp();
    // A failed ASSERT in the base leaves only the base's SetUp, so without this check the rest
    // would run on a half-built board. Derived fixtures repeat it for the same reason.
    if (this->HasFatalFailure()) return;
    setup_.m_portType.SetVariable(SkiffPortLoma);
    setup_.SetZanApiPath("zan_api.so");
    // Fixtures built on LomaFixtureOn bring their own LOMA; SarnAPinNoServer turns this back on
    // after calling this SetUp.
    setup_.SetTryStartServer(FALSE);
  }
  // The board's image of `family` for the pin.
  bool LoadImage(const std::string& family, ULONG loaderStart) {
    CSkiffLibrary library;
    if (!library.SetPathIfExists(std::string(KRV_BIN_DIR) + "/../share/" + Name() + "/skiffif_KRV.dat")) return false;
    // Cuts the six characters of "skiff-": skiff-fennic-pin becomes FENNIC-PIN, and with the
    // family Ostrelx the image asked for is Ostrelx.SKIFF-FENNIC-PIN.LOMA. A name under six
    // characters would make substr throw.
    std::string mcu = Name().substr(6);
    std::transform(mcu.begin(), mcu.end(), mcu.begin(), ::toupper);
    // The SarnA image goes by another spelling than its board file, giving
    // CortexM.SKIFF-Sarn1-PIN.LOMA.
    if (mcu == "SARNA-PIN") mcu = "Sarn1-PIN";
    CZEBSectionListWrapper code;
    // SetImage is reached only after a successful read, so a failed lookup does not touch mon_.
    return library.ReadImage(family + ".SKIFF-" + mcu + ".LOMA", &code) && mon_.SetImage(code, loaderStart);
  }
  std::string State(const char* key) { return this->StateField(this->Control("state"), key); }
  // Takes the common base class, so recording and plain ports both fit. The running flag is
  // dropped; a test that must tell a boot from an attach looks in the log.
  bool Connect(CSkiffTargetPort& port) {
    BOOL running = FALSE;
    return port.Connect(0, &running) != 0;
  }

  // Declared before the other members here and so destroyed after them.
  ComponentRegistry registry_;
  hostfakes::CRecordingDiag diag_{&kSkiffLomaTestComponent};
  CSetup setup_;
  CInfo info_;
  CSkiffTargMon mon_;
};

// ---------------------------------------------------------------- the 16-bit port

class FennicPin : public SkiffPinBench<apipeer::LomaFixtureOn<sim::test::SimBoard>> {
 protected:
  const char* Board() override { return "skiff-fennic-pin.ini"; }
  void SetUp() override {
    SkiffPinBench::SetUp();
    if (HasFatalFailure()) return;
    setup_.m_baudRate.SetVariable(100000);
    setup_.m_loaderStart.SetVariable(kPinLoaderStart);
    setup_.m_loaderSize.SetVariable(32);
    setup_.m_initScript.List().SetArchType(2);
    info_.m_archType.SetVariable(2);
    ASSERT_TRUE(LoadImage("Ostrelx", kPinLoaderStart));
    port_ = std::make_unique<LomaPinPort>(&setup_, &info_);
    port_->SetTargMon(&mon_);
    ASSERT_TRUE(port_->Init(&diag_.helper));
  }
  // port_ is null when SetUp stopped early. The port is closed before the base teardown, while the
  // board it talks to is still up.
  void TearDown() override {
    if (port_) port_->Close();
    port_.reset();
    SkiffPinBench::TearDown();
  }
  std::unique_ptr<LomaPinPort> port_;
};

TEST_F(FennicPin, BootsAndCarriesMemoryValuesCrcAndTheUserProgram) {
  EXPECT_EQ(zan_text(CLomaSkiffTargetPort::ClientRecord().name), "ZAN Client Demo LOMA");
  ASSERT_TRUE(Connect(*port_)) << diag_.LastError();
  EXPECT_EQ(State("serial"), "monitor");
  EXPECT_TRUE(diag_.Logged("Send loader section: 0xFF8000-0xFF801F"));
  EXPECT_TRUE(port_->CheckConnection());
  EXPECT_EQ(info_.m_currBaudRate.GetItemValue(), 100000u);

  // An odd start and an odd end: the head and tail bytes through masked words.
  const std::vector<BYTE> data = SkiffLomaPattern(2501, 5);
  BOOL ok = FALSE;
  ASSERT_TRUE(port_->WriteBlock(0, 0, kPinRam + 1, 2501, data.data(), nullptr, &ok)) << diag_.LastError();
  EXPECT_EQ(Peek(kPinRam + 1, 2501), data);
  // Read pieces: the setting between 1 and 999, else 1000; never more than 1000 in one command.
  const struct {
    DWORD setting;
    std::vector<DWORD> pieces;
  } reads[] = {{600, {600, 600, 600, 600, 100}}, {0, {1000, 1000, 500}}, {1000, {1000, 1000, 500}}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.setting);
    setup_.m_maxReadBlockSize.SetVariable(r.setting);
    port_->pieces.clear();
    std::vector<BYTE> back(2501);
    ASSERT_TRUE(port_->ReadBlock(0, 0, kPinRam + 1, 2501, back.data(), nullptr, &ok)) << diag_.LastError();
    EXPECT_EQ(back, data);
    // Each expected list adds up to 2500, not 2501: the first byte sits at an odd address and does
    // not pass through ReadBlockChunk.
    EXPECT_EQ(port_->pieces, r.pieces);
  }
  setup_.m_maxReadBlockSize.SetVariable(0);
  port_->pieces.clear();
  std::vector<BYTE> back(1001);
  ASSERT_TRUE(port_->ReadBlock(0, 0, kPinRam + 2, 1001, back.data(), nullptr, &ok));
  // The offset is 1 because data[0] lies at kPinRam + 1. This read starts even with an odd length,
  // so the single byte is now at the tail.
  EXPECT_EQ(back, std::vector<BYTE>(data.begin() + 1, data.begin() + 1002));
  for (DWORD piece : port_->pieces) EXPECT_LE(piece, 1000u);

  // Values of every width; 32 bits as two words.
  ASSERT_TRUE(port_->WriteValue(3, 0, kPinRam + 0x1000, 0x11223344, 0xFFFFFFFF, &ok));
  // Memory holds 44 33 22 11, low byte first; this replaces the second byte, so the 32-bit value
  // reads 0x1122AB44 and the word at + 0x1002 is still 0x1122.
  ASSERT_TRUE(port_->WriteValue(1, 0, kPinRam + 0x1001, 0xAB, 0xFF, &ok));
  EXPECT_EQ(Peek(kPinRam + 0x1000, 4), (std::vector<uint8_t>{0x44, 0xAB, 0x22, 0x11}));
  DWORD value = 0;
  BOOL valid = FALSE;
  ASSERT_TRUE(port_->ReadValue(3, 0, kPinRam + 0x1000, &value, &valid));
  EXPECT_EQ(value, 0x1122AB44u);
  ASSERT_TRUE(port_->ReadValue(2, 0, kPinRam + 0x1002, &value, &valid));
  EXPECT_EQ(value, 0x1122u);
  // Width code 2 is a word, which is refused at an odd address.
  EXPECT_FALSE(port_->ReadValue(2, 0, kPinRam + 0x1001, &value, &valid));

  WORD crc = 0;
  ASSERT_TRUE(port_->CalcCrc16(0, kPinRam + 1, 2501, &crc));
  CZEBCRCCalculator calc(CZEBCRCCalculator::c_dwCRC16Polynom);
  // The expected sum comes from the bytes sent, so a wrong write would show here as well.
  calc.AddBlock(static_cast<ULONG>(data.size()), data.data());
  EXPECT_EQ(crc, static_cast<WORD>(calc.GetCRC()));

  // More than the 16 bytes of the extension data fails at once.
  std::vector<BYTE> ext(17);
  BOOL done = TRUE;
  EXPECT_FALSE(port_->WriteMonExtData(kPinRam, 1, 17, ext.data()));
  EXPECT_FALSE(port_->ReadMonExtData(100, 1, 17, ext.data(), &done));

  BOOL running = FALSE;
  ASSERT_TRUE(port_->StartUserApp(kPinRam, 0, &running));
  EXPECT_TRUE(running);
  EXPECT_EQ(State("serial"), "user");
  port_->Disconnect();
  EXPECT_EQ(port_->Port(), nullptr);
}

TEST_F(FennicPin, ALoaderAboveTheBootBufferFailsBeforeTheChannel) {
  // The loaded image is still good; the size setting alone causes the refusal. The board staying
  // in "bsl" shows that it was not booted.
  setup_.m_loaderSize.SetVariable(257);
  EXPECT_FALSE(Connect(*port_));
  EXPECT_EQ(diag_.LastError(), "Bad loader section");
  EXPECT_EQ(port_->Port(), nullptr);
  EXPECT_EQ(State("serial"), "bsl");
}

// A probe on the two-pin wire only: no single-pin access, no port taken.
class QlkProbe : public FennicPin {
 protected:
  const char* Board() override { return "fennic.ini"; }
  void SetUp() override {
    // Goes past FennicPin::SetUp to the bench, so no image is loaded and mon_ stays empty. The
    // expected error is still about opening the port, not about the image. TearDown is inherited
    // from FennicPin.
    SkiffPinBench::SetUp();
    if (HasFatalFailure()) return;
    port_ = std::make_unique<LomaPinPort>(&setup_, &info_);
    port_->SetTargMon(&mon_);
    ASSERT_TRUE(port_->Init(&diag_.helper));
  }
};

TEST_F(QlkProbe, AProbeWithoutTheSinglePinAccessIsNotTaken) {
  EXPECT_FALSE(Connect(*port_));
  EXPECT_EQ(diag_.LastError(), "Failed to open serial port !");
  EXPECT_EQ(port_->Port(), nullptr);
}

// ---------------------------------------------------------------- the Cortex-M port

class SarnAPin : public SkiffPinBench<apipeer::LomaFixtureOn<sim::test::SimBoard>> {
 protected:
  const char* Board() override { return "skiff-sarna-pin.ini"; }
  void SetUp() override {
    SkiffPinBench::SetUp();
    if (HasFatalFailure()) return;
    setup_.m_baudRate.SetVariable(115200);
    setup_.m_initScript.List().SetArchType(5);
    info_.m_archType.SetVariable(5);
    ASSERT_TRUE(LoadImage("CortexM", 0xFFFFFFFF));
    port_ = MakePort(0x502);
  }
  void TearDown() override {
    port_.reset();
    SkiffPinBench::TearDown();
  }
  // Hands the port to the caller, but the port keeps working on the fixture's setup_, info_ and
  // mon_, so it must not outlive them. The chip kind is set before any Connect.
  std::unique_ptr<CortexMPinPort> MakePort(int kind) {
    auto port = std::make_unique<CortexMPinPort>(&setup_, &info_);
    port->SetChipKind(kind);
    port->SetTargMon(&mon_);
    port->Init(&diag_.helper);
    return port;
  }
  std::unique_ptr<CortexMPinPort> port_;
};

TEST_F(SarnAPin, BootsAt28kHzCarriesMemoryAndAttachesToTheRunningMonitor) {
  ASSERT_TRUE(Connect(*port_)) << diag_.LastError();
  EXPECT_EQ(State("serial"), "monitor");
  // The setup asks for 115200, yet the monitor ends up at 28800, so the port's own choice of rate
  // is what info_ has to show.
  EXPECT_EQ(info_.m_currBaudRate.GetItemValue(), 28800u);
  // This also makes the later check sound: the log is not cleared, so a hit after the second
  // Connect must come from that one.
  EXPECT_FALSE(diag_.Logged("Connected to already running Target"));

  const std::vector<BYTE> data = SkiffLomaPattern(1203, 9);
  BOOL ok = FALSE;
  ASSERT_TRUE(port_->WriteBlock(0, 0, kPinRam + 1, 1203, data.data(), nullptr, &ok)) << diag_.LastError();
  EXPECT_EQ(Peek(kPinRam + 1, 1203), data);
  // "MaxReadBlockSize" 600 lies above 511: pieces of 512.
  setup_.m_maxReadBlockSize.SetVariable(600);
  std::vector<BYTE> back(1203);
  ASSERT_TRUE(port_->ReadBlock(0, 0, kPinRam + 1, 1203, back.data(), nullptr, &ok)) << diag_.LastError();
  EXPECT_EQ(back, data);
  // From kPinRam + 1 it takes 3 bytes to reach a multiple of four; the other 1200 split into 512 +
  // 512 + 176.
  EXPECT_EQ(port_->pieces, (std::vector<DWORD>{512, 512, 176}));
  ASSERT_TRUE(port_->WriteValue(2, 0, kPinRam + 0x802, 0xBEEF, 0xFFFF, &ok));
  DWORD value = 0;
  BOOL valid = FALSE;
  ASSERT_TRUE(port_->ReadValue(3, 0, kPinRam + 0x800, &value, &valid));
  // The word at + 0x802 is the upper half of the 32-bit value at + 0x800. The lower half was not
  // written here, so it is shifted out.
  EXPECT_EQ(value >> 16, 0xBEEFu);
  WORD crc = 0;
  ASSERT_TRUE(port_->CalcCrc16(0, kPinRam + 1, 1203, &crc));
  CZEBCRCCalculator calc(CZEBCRCCalculator::c_dwCRC16Polynom);
  calc.AddBlock(static_cast<ULONG>(data.size()), data.data());
  EXPECT_EQ(crc, static_cast<WORD>(calc.GetCRC()));

  // A second port finds the monitor running.
  port_->Close();
  // Works on the same setup_, info_ and mon_ as the first port, which is closed by now.
  auto again = MakePort(0x502);
  ASSERT_TRUE(Connect(*again)) << diag_.LastError();
  EXPECT_TRUE(diag_.Logged("Connected to already running Target"));
  BOOL running = FALSE;
  ASSERT_TRUE(again->StartUserApp(kPinRam, 0, &running));
  EXPECT_TRUE(running);
  EXPECT_EQ(State("serial"), "user");
  again->Close();
}

TEST_F(SarnAPin, OnlyTheSarnALoaderBootsHere) {
  for (int kind : {0x501, 0x500}) {
    SCOPED_TRACE(kind);
    auto port = MakePort(kind);
    EXPECT_FALSE(Connect(*port));
    EXPECT_EQ(diag_.LastError(), "Start monitor failed");
    port->Close();
  }
  // Neither attempt moved the board out of its boot loader.
  EXPECT_EQ(State("serial"), "bsl");
}

// No LOMA runs: the Cortex-M port starts it and stops it at Close.
class SarnAPinNoServer : public SkiffPinBench<sim::test::SimBoard> {
 protected:
  const char* Board() override { return "skiff-sarna-pin.ini"; }
  void SetUp() override {
    SkiffPinBench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(broker_.Start());
    const std::string folder = broker_.home.Path() + "/servers/LOMA";
    std::filesystem::create_directories(folder);
    // The link puts the built LOMA at the path below the broker's home that SetServerPath names.
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", folder + "/LOMA");
    setup_.m_baudRate.SetVariable(28800);
    setup_.SetServerPath("servers/LOMA/LOMA");  // below ZAN_HOME
    // Has to follow the bench's SetUp, which sets this to FALSE.
    setup_.SetTryStartServer(TRUE);
    setup_.SetStopServerOnExit(TRUE);
    info_.m_archType.SetVariable(5);
    ASSERT_TRUE(LoadImage("CortexM", 0xFFFFFFFF));
  }
  krvtest::Broker broker_;
};

TEST_F(SarnAPinNoServer, TheCortexMPortStartsLomaAndStopsItAtClose) {
  CCortexMLomaSkiffTargetPort port(&setup_, &info_);
  port.SetChipKind(0x502);
  port.SetTargMon(&mon_);
  port.Init(&diag_.helper);
  ASSERT_TRUE(Connect(port)) << diag_.LastError();
  ASSERT_TRUE(port.GetClient());
  EXPECT_TRUE(port.GetClient()->HoldsServerProcess());
  EXPECT_EQ(hubpeer::Running(broker_.port), 1u);
  port.Close();
  EXPECT_EQ(port.GetClient(), nullptr);
  // The client is gone as soon as Close returns, but the process may take a moment to leave the
  // broker, so the count is polled.
  EXPECT_TRUE(krvtest::WaitFor([&] { return hubpeer::Running(broker_.port) == 0; }));
}

}  // namespace
