// The 8-bit family's serial loader interface and its flash module over a serial port whose other
// end the test plays: a pseudo-terminal pinned as COM3, a loader that records every block the
// host sends (a block ends when the line stays quiet) and answers it as the test says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/korvan/BravelFlashIntf.h"
#include "components/korvan/engine/BravelFlashMod.h"
#include "components/korvan/engine/FlashModFactory.h"
#include "components/korvan/tests/TestFlashMod.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/com/Bstr.h"
#include "tests/support/SerialPortPin.h"

namespace {

using Bytes = std::vector<BYTE>;

KRV_DEFINE_GUID(kBravelTestServerId, "5D2E7A41-93C8-4B0F-8E6A-1C7F4B9D2E30");

// The loader on the master side of the pseudo-terminal.
class CPlayedLoader {
 public:
  // Answers a block (its index among the blocks, the bytes); the bytes to send back.
  using Answer = std::function<Bytes(size_t, const Bytes&)>;

  // Both ends stay open for the life of the object. With slave_ held here, the master side sees no
  // hang-up when the host closes its own handle, so one test can close and reopen the port. A
  // failed openpty leaves both at -1, which Ok() reports.
  CPlayedLoader() {
    if (openpty(&master_, &slave_, name_, nullptr, nullptr) != 0) master_ = slave_ = -1;
  }
  // The thread must be joined before the descriptors close, because Run polls and writes master_
  // until it ends.
  ~CPlayedLoader() {
    Stop();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  bool Ok() const { return master_ >= 0; }
  std::string Path() const { return name_; }
  void Start() {
    // Set before the thread starts, otherwise Run could find the flag false and return at once.
    running_ = true;
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    running_ = false;
    // After a join the thread is no longer joinable, so TearDown and the destructor can both call
    // Stop. The wait lasts until the current poll or answer returns.
    if (thread_.joinable()) thread_.join();
  }
  void SetAnswer(Answer answer) {
    // Applies from the next completed block on; a block already being answered uses the copy Run
    // took.
    std::lock_guard<std::mutex> guard(mutex_);
    answer_ = std::move(answer);
  }
  std::vector<Bytes> Blocks() {
    std::lock_guard<std::mutex> guard(mutex_);
    // A copy made under the lock, since the loader thread may append while the test compares.
    return blocks_;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Also restarts the index handed to the answer function at 0, because Run derives it from the
    // size of this list.
    blocks_.clear();
  }

 private:
  // Collects bytes until the line is quiet for 15 ms, then treats them as one block, records it
  // and sends the reply. The protocol's own lengths are not looked at, so two blocks sent without
  // waiting for an answer would be recorded as one.
  void Run() {
    Bytes pending;
    while (running_) {
      pollfd p{master_, POLLIN, 0};
      const int ready = poll(&p, 1, 15);
      if (ready > 0 && (p.revents & POLLIN)) {
        BYTE chunk[256];
        const ssize_t n = read(master_, chunk, sizeof chunk);
        if (n > 0) pending.insert(pending.end(), chunk, chunk + n);
        // More bytes may follow, so the block stays open until a poll finds nothing to read.
        continue;
      }
      if (pending.empty()) continue;
      size_t index = 0;
      Answer answer;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        // Recorded before the reply goes out: once the host has its answer, Blocks() already holds
        // the block and the tests need no waiting.
        blocks_.push_back(pending);
        index = blocks_.size() - 1;
        answer = answer_;
      }
      // Called without the lock, so an answer that sleeps does not hold up Blocks(), Clear() or
      // SetAnswer().
      const Bytes reply = answer(index, pending);
      pending.clear();
      // An empty reply keeps the loader silent, which is how a test plays a missing response. A
      // failed write ends the thread.
      if (!reply.empty() && write(master_, reply.data(), reply.size()) < 0) break;
    }
  }

  int master_ = -1, slave_ = -1;
  char name_[128] = {};
  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Bytes> blocks_;
  // 0x55 is the code the host takes as accepted, so a test that sets no answer gets a loader that
  // agrees to everything.
  Answer answer_ = [](size_t, const Bytes&) { return Bytes{0x55}; };
};

// The interface with the test's diagnostic helper; the server's attach and release are counted.
class CBravelIntfUnderTest : public CBravelFlashIntf {
 public:
  explicit CBravelIntfUnderTest(CZEBDiagHelper& diag) : m_diag(diag) {}
  int attached = 0, released = 0;

 protected:
  CZEBDiagHelper* DiagHelper() override { return &m_diag; }
  void TellAttached() override { ++attached; }
  void TellReleased() override { ++released; }

 private:
  CZEBDiagHelper& m_diag;
};

Bytes Block(std::initializer_list<int> values) {
  Bytes bytes;
  for (int v : values) bytes.push_back(static_cast<BYTE>(v));
  return bytes;
}

// The data block bytes: type, optional count, data, zeros up to the total length less one, the
// XOR checksum.
Bytes WithChecksum(Bytes bytes) {
  // The XOR of a whole block including its checksum is therefore 0. For 01 10 20 30 the data bytes
  // cancel out (10 ^ 20 ^ 30 = 0) and the checksum is 01.
  BYTE sum = 0;
  for (BYTE b : bytes) sum ^= b;
  bytes.push_back(sum);
  return bytes;
}

class BravelLoaderTest : public IniStorageHandlerTest {
 protected:
  void SetUp() override {
    IniStorageHandlerTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be checked here before handler_ and path_ are used.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(loader_.Ok());
    ASSERT_TRUE(PinComPort("COM3", loader_.Path()));
    ASSERT_EQ(handler_->OpenFile(ZEBStorageIni, platform::Bstr(path_).Get(), 1, 0, &root_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&core_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&device_), S_OK);
    device_->name = "FLASH";
  }
  void TearDown() override {
    // The host's port closes first, then the loader thread stops, and the storage of the base
    // class goes last.
    intf_.Port().Close();
    loader_.Stop();
    IniStorageHandlerTest::TearDown();
  }
  // "BravelIntf" with the entries, given to the core description; InitTarget reads it.
  void Settings(const std::string& portSel, ULONG portNum) {
    CZEBStorageWrapper root, key;
    // The assertions here only leave this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    ASSERT_TRUE(root.Create(root_.Get()));
    ASSERT_TRUE(root.OpenKey("BravelIntf", TRUE, key));
    key.WriteString("PortSel", portSel.c_str());
    key.WriteLong("PortNum", portNum, FALSE, 0);
    core_->config["BravelIntf"] = key.GetUnknown();
    ASSERT_TRUE(intf_.InitTarget(static_cast<IZEBCoreInfo*>(core_.Get())));
  }
  void Connect() {
    ASSERT_NO_FATAL_FAILURE(Settings("", 3));
    // The loader has to run before the interface connects, since Connect waits for the answer to
    // its synchronisation byte.
    loader_.Start();
    ASSERT_EQ(intf_.Connect(), 1) << diag_.LastError();
    // Drops the 0x80 of the synchronisation, so a test's first own block has index 0.
    loader_.Clear();
  }

  CPlayedLoader loader_;
  platform::ComPtr<DIZEBStorage> root_;
  platform::ComPtr<fakes::CFakeCoreInfo> core_;
  platform::ComPtr<fakes::CFakeMemDevInfo> device_;
  hostfakes::CRecordingDiag diag_{&kBravelTestServerId};
  // Keeps a reference to diag_.helper, so it is declared after diag_ and destroyed before it.
  CBravelIntfUnderTest intf_{diag_.helper};
};

TEST_F(BravelLoaderTest, EmptyPortSelOpensThePortNumberAndSynchronises) {
  ASSERT_NO_FATAL_FAILURE(Settings("", 3));
  // Port name and baud rate are known after InitTarget, before any port is opened: an empty
  // PortSel with PortNum 3 gives COM3.
  EXPECT_EQ(intf_.GetPortSel(), "COM3");
  EXPECT_EQ(intf_.GetBaudRate(), 9600u);
  loader_.Start();
  ASSERT_EQ(intf_.Connect(), 1) << diag_.LastError();
  // Synchronising sends the single byte 0x80, without block type or checksum, and takes 0x55 as
  // the answer.
  EXPECT_EQ(loader_.Blocks(), std::vector<Bytes>{Block({0x80})});
  EXPECT_TRUE(intf_.IsConnected());
  BYTE state = 0;
  EXPECT_TRUE(intf_.GetTargetState(&state));
  EXPECT_EQ(state, 1);
  EXPECT_EQ(intf_.attached, 1);
  std::string version;
  intf_.GetTargetVersion(version);
  EXPECT_EQ(version, "Bravel Target");
  intf_.Disconnect();
  EXPECT_FALSE(intf_.IsConnected());
  EXPECT_FALSE(intf_.Port().IsOpen());
  EXPECT_EQ(intf_.released, 1);
}

TEST_F(BravelLoaderTest, ConnectFailuresReportAndLeaveThePortClosed) {
  // A port name pinned to nothing.
  ASSERT_TRUE(PinComPort("COM9", "/nonexistent/krv-bravel-line"));
  // A PortSel that is not empty wins over the port number, here 1.
  ASSERT_NO_FATAL_FAILURE(Settings("COM9", 1));
  EXPECT_EQ(intf_.Connect(), 0);
  EXPECT_EQ(diag_.LastError(), "Failed to open serial port COM9 !");
  // An answer later than 500 ms plus one byte's time at 9600 baud.
  ASSERT_NO_FATAL_FAILURE(Settings("", 3));
  // One byte at 9600 baud takes about 1 ms, so the host gives up after roughly 501 ms and the 600
  // ms here miss the limit by a clear margin.
  loader_.SetAnswer([](size_t, const Bytes&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return Bytes{0x55};
  });
  loader_.Start();
  EXPECT_EQ(intf_.Connect(), 0);
  EXPECT_EQ(diag_.LastError(), "No response from bootstrap loader !");
  EXPECT_FALSE(intf_.Port().IsOpen());
  EXPECT_FALSE(intf_.IsConnected());
  // The server hears of an attach only after a successful synchronisation, so neither failure may
  // count one.
  EXPECT_EQ(intf_.attached, 0);
}

TEST_F(BravelLoaderTest, BlocksGoOutAsTheLoaderTakesThem) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const BYTE erase[5] = {7, 7, 7, 0xFF, 3};
  // A header is eight bytes: type 0, the mode, five data bytes and the checksum. Here 04 ^ 07 ^ 07
  // ^ 07 ^ FF ^ 03 gives FF.
  EXPECT_TRUE(intf_.SendHeaderBlock(4, erase, 1000));
  // The last block of a transfer has type 2 and a count byte. With no data it is filled with zeros
  // to 33 bytes, and the checksum makes 34, the block size 32 plus 2.
  EXPECT_TRUE(intf_.SendDataBlock(32, 0, nullptr, TRUE, 1000));
  const BYTE three[3] = {0x10, 0x20, 0x30};
  // A block that is not the last has type 1, no count and no fill: three data bytes make five
  // bytes on the line.
  EXPECT_TRUE(intf_.SendDataBlock(32, 3, three, FALSE, 1000));
  // count N - 1 and N: no fill, count + 3 bytes.
  EXPECT_TRUE(intf_.SendDataBlock(4, 3, three, TRUE, 1000));
  Bytes endBlock = {0x02, 0x00};
  endBlock.resize(33, 0);
  const std::vector<Bytes> expected = {Block({0x00, 0x04, 0x07, 0x07, 0x07, 0xFF, 0x03, 0xFF}), WithChecksum(endBlock),
                                       Block({0x01, 0x10, 0x20, 0x30, 0x01}),
                                       Block({0x02, 0x03, 0x10, 0x20, 0x30, 0x01})};
  EXPECT_EQ(endBlock.size() + 1, 34u);
  EXPECT_EQ(WithChecksum(endBlock).back(), 0x02);
  EXPECT_EQ(loader_.Blocks(), expected);
}

TEST_F(BravelLoaderTest, ResultCodesOfTheLoader) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  struct Case {
    BYTE answer;
    bool accepted;
    const char* report;  // empty: nothing reported
  };
  const BYTE none[5] = {};
  for (const Case& c : {Case{0x55, true, ""}, Case{0xFC, false, ""}, Case{0xFD, false, "Protection error !"},
                        Case{0xFE, false, "Checksum error !"}, Case{0xFF, false, "Block type error !"},
                        Case{0x42, false, ""}}) {
    // Without this the silent codes 0xFC and 0x42 would still show the report of the case before
    // them.
    diag_.errors->pushed.clear();
    const BYTE code = c.answer;
    loader_.SetAnswer([code](size_t, const Bytes&) { return Bytes{code}; });
    EXPECT_EQ(intf_.SendHeaderBlock(1, none, 500) != FALSE, c.accepted) << int(c.answer);
    // The raw code is kept for refused blocks too, so a caller can tell the silent refusals apart.
    EXPECT_EQ(intf_.GetLastLoaderResult(), c.answer);
    EXPECT_EQ(diag_.LastError(), c.report) << int(c.answer);
  }
  // A refused block leaves the line open.
  EXPECT_TRUE(intf_.IsConnected());
  loader_.SetAnswer([](size_t, const Bytes&) { return Bytes{}; });
  // No answer within the 50 ms is reported, unlike an unknown answer byte such as 0x42, which is
  // refused without a message.
  EXPECT_FALSE(intf_.SendHeaderBlock(1, none, 50));
  EXPECT_EQ(diag_.LastError(), "No response from target !");
}

TEST_F(BravelLoaderTest, PortChoiceOfTheSetupDialog) {
  struct Lister : CBravelPortLister {
    void AddPort(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
  } lister;
  intf_.ListPorts(lister);
  ASSERT_FALSE(lister.texts.empty());
  // Starts as the opposite of the expected result, so the check below proves that IsRememberedPort
  // wrote it.
  BOOL byDescription = TRUE;
  // The flag chooses which part of the listed text is kept: FALSE the port name before the colon,
  // TRUE the description after it.
  intf_.RememberPort("COM3: Line of the test", FALSE);
  EXPECT_EQ(intf_.GetPortSel(), "COM3");
  EXPECT_TRUE(intf_.IsRememberedPort("COM3: Line of the test", byDescription));
  EXPECT_FALSE(byDescription);
  intf_.RememberPort("COM3: Line of the test", TRUE);
  EXPECT_EQ(intf_.GetPortSel(), "Line of the test");
  EXPECT_TRUE(intf_.IsRememberedPort("COM3: Line of the test", byDescription));
  EXPECT_TRUE(byDescription);
}

// ---------------------------------------------------------------- the module over the loader

class BravelModuleTest : public BravelLoaderTest {
 protected:
  // Enables and attaches the module whatever Init returned, so callers assert the result before
  // going on. No line is needed for this; only tests that transfer blocks call Connect first.
  HRESULT Init() {
    CFlashModInitParams params;
    params.owner = &owner_;
    params.server = &server_;
    params.deviceName = "FLASH";
    params.memDev = device_.Get();
    params.diag = &diag_.helper;
    params.flashIntf = &intf_;
    params.coreType = "Bravel";
    const HRESULT hr = module_.Init(params);
    module_.SetEnabled(TRUE);
    module_.OnTargetAttached();
    return hr;
  }
  void TearDown() override {
    // The module was given pointers to the interface, the owner and the server, so it exits before
    // the base class closes the port.
    module_.Exit();
    BravelLoaderTest::TearDown();
  }
  // Builds the expected eight-byte header. Mode 16 with the data 0, 0, 1, 0, 0 gives 00 10 00 00
  // 01 00 00 11.
  static Bytes Header(int mode, std::initializer_list<int> data) {
    Bytes bytes = {0x00, static_cast<BYTE>(mode)};
    for (int d : data) bytes.push_back(static_cast<BYTE>(d));
    return WithChecksum(bytes);
  }

  CTestFlashModOwner owner_;
  CTestFlashServer server_;
  CBravelFlashMod module_;
};

TEST_F(BravelModuleTest, TheEightBitCoreSelectsTheModuleWhateverTheClass) {
  // The core type decides alone: even the class name of a 32-bit module, or an empty one, yields
  // the 8-bit module.
  for (const char* flashModClass : {"", "ZRSA", "Pemrelx"}) {
    std::unique_ptr<CFlashMod> module(CreateFlashMod(flashModClass, "Bravel"));
    EXPECT_NE(dynamic_cast<CBravelFlashMod*>(module.get()), nullptr) << flashModClass;
  }
}

TEST_F(BravelModuleTest, ReadyOnceAttachedAndEnabledWithItsOperations) {
  // Start address, sector size and number of sectors: two sectors of 0x1000 bytes from address 0.
  device_->texts["Sector0"] = "0x0000,0x1000,2";
  device_->numbers["IsBravelKx"] = 1;
  // Sector 0 has no such entry and counts as type 0, so the two sectors show both burst sizes.
  device_->numbers["Sector1BravelType"] = 2;
  ASSERT_EQ(Init(), S_OK);
  EXPECT_EQ(module_.GetState(), FlashModReady);
  EXPECT_TRUE(module_.CanEraseChip() && module_.CanProgram() && module_.CanVerifyByDriver());
  EXPECT_FALSE(module_.CanReadFlash() || module_.CanChecksumByDriver() || module_.CanTestEmptyByDriver() ||
               module_.CanProtectChip());
  // BravelKx sectors of type 0 program 64-byte bursts.
  EXPECT_EQ(module_.GetSector(0)->GetRangeAt(0)->GetBurstSize(), 64u);
  EXPECT_EQ(module_.GetSector(1)->GetRangeAt(0)->GetBurstSize(), 32u);
  module_.OnTargetReleased();
  EXPECT_EQ(module_.GetState(), FlashModIdle);
  EXPECT_FALSE(module_.CanEraseChip());
}

TEST_F(BravelModuleTest, EraseCommandsOfTheThreeParts) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  device_->texts["Sector0"] = "0x0000,0x400,1";
  device_->numbers["IsBravelK"] = 1;
  device_->numbers["Sector0PageSize"] = 256;
  ASSERT_EQ(Init(), S_OK);
  EXPECT_EQ(module_.EraseChipOnTarget(), FlashJobDone);
  // The whole chip goes with one header of mode 16 whose third data byte is 1; the page erases
  // below carry 0 there and an address in the first two.
  EXPECT_EQ(loader_.Blocks(), std::vector<Bytes>{Header(16, {0, 0, 1, 0, 0})});
  loader_.Clear();
  // The sector is erased page by page: 0x400 / 256 gives four headers, for 0x0000, 0x0100, 0x0200
  // and 0x0300, high address byte first.
  EXPECT_EQ(module_.EraseSectorOnTarget(0, module_.GetSector(0)), FlashJobDone);
  EXPECT_EQ(loader_.Blocks(),
            (std::vector<Bytes>{Header(16, {0x00, 0x00, 0, 0, 0}), Header(16, {0x01, 0x00, 0, 0, 0}),
                                Header(16, {0x02, 0x00, 0, 0, 0}), Header(16, {0x03, 0x00, 0, 0, 0})}));
  // A plain part: the sector's erase bits.
  module_.Exit();
  device_->numbers.clear();
  // The low byte 3 is the erase bits and the high byte 2 their index among the header's five data
  // bytes, hence 0, 0, 3, 0, 0 below. The changed description takes effect with the new Init.
  device_->numbers["Sector0BravelModeInfo"] = 0x0203;
  ASSERT_EQ(Init(), S_OK);
  loader_.Clear();
  EXPECT_EQ(module_.EraseSectorOnTarget(0, module_.GetSector(0)), FlashJobDone);
  EXPECT_EQ(module_.EraseChipOnTarget(), FlashJobDone);
  EXPECT_EQ(loader_.Blocks(), (std::vector<Bytes>{Header(4, {0, 0, 3, 0, 0}), Header(4, {7, 7, 7, 0xFF, 3})}));
  // A refused block fails the erase.
  loader_.SetAnswer([](size_t, const Bytes&) { return Bytes{0xFD}; });
  EXPECT_EQ(module_.EraseChipOnTarget(), FlashJobFailed);
  EXPECT_EQ(diag_.LastError(), "Protection error !");
}

TEST_F(BravelModuleTest, DescriptionsBeyondTheLimitsEraseNothing) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  device_->texts["Sector0"] = "0x0000,0x300,1";
  device_->numbers["IsBravelK"] = 1;
  // 0x300 bytes are one and a half pages of 0x200. Init still succeeds and logs the sector; only
  // its erase is refused.
  device_->numbers["Sector0PageSize"] = 0x200;
  ASSERT_EQ(Init(), S_OK);
  EXPECT_TRUE(diag_.Logged("Sector 0: size 0x300 is no multiple of the page size 0x200, the sector can't be erased"));
  EXPECT_EQ(module_.EraseSectorOnTarget(0, module_.GetSector(0)), FlashJobFailed);
  module_.Exit();
  device_->numbers.clear();
  // The five data bytes have the indexes 0 to 4, so the 5 in the high byte names none of them.
  device_->numbers["Sector0BravelModeInfo"] = 0x0501;
  ASSERT_EQ(Init(), S_OK);
  EXPECT_TRUE(diag_.Logged("Sector 0: invalid erase mode info 0x0501, the sector can't be erased"));
  EXPECT_EQ(module_.EraseSectorOnTarget(0, module_.GetSector(0)), FlashJobFailed);
  // Covers both descriptions, as nothing cleared the list in between: the refusal comes before any
  // block is sent.
  EXPECT_TRUE(loader_.Blocks().empty());
}

TEST_F(BravelModuleTest, ProgramAndVerifyBlocks) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  device_->texts["Sector0"] = "0x0000,0x1000,1";
  ASSERT_EQ(Init(), S_OK);
  Bytes data(40);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i + 1);
  // The header's third data byte is the full length of the data blocks that follow: type, count,
  // 32 data bytes and checksum make 35. The single data block is also the last one, so no empty
  // end block follows.
  EXPECT_EQ(module_.ProgramBlock(0x1234, 32, 1, data.data()), FlashJobDone);
  Bytes last = {0x02, 32};
  last.insert(last.end(), data.begin(), data.begin() + 32);
  EXPECT_EQ(loader_.Blocks(), (std::vector<Bytes>{Header(2, {0x12, 0x34, 35, 0, 0}), WithChecksum(last)}));

  loader_.Clear();
  // A value no result here can have, so the 0 below proves that the count was written.
  ULONG differences = 99;
  // The 40 bytes go as 32 at 0x0100 and 8 at 0x0120, each piece with its own header, a data block
  // and an empty end block. The lengths announced are 32 + 2 = 0x22 and 8 + 2 = 10.
  EXPECT_EQ(module_.VerifyBlockByDriver(0x0100, 40, data.data(), &differences), FlashJobDone);
  EXPECT_EQ(differences, 0u);
  Bytes full = {0x01};
  full.insert(full.end(), data.begin(), data.begin() + 32);
  Bytes end32 = {0x02, 0x00}, end8 = {0x02, 0x00}, rest = {0x01};
  // The end blocks are filled to the length of their piece's data block less one, 33 and 9 bytes;
  // the checksum completes 34 and 10.
  end32.resize(33, 0);
  end8.resize(9, 0);
  rest.insert(rest.end(), data.begin() + 32, data.end());
  const std::vector<Bytes> blocks = {Header(2, {0x01, 0x00, 0x22, 0, 0}), WithChecksum(full), WithChecksum(end32),
                                     Header(2, {0x01, 0x20, 10, 0, 0}),   WithChecksum(rest), WithChecksum(end8)};
  EXPECT_EQ(loader_.Blocks(), blocks);

  // 0xFC with the routine's trailing bytes: counted, the rest discarded, nothing reported.
  loader_.Clear();
  diag_.errors->pushed.clear();
  loader_.SetAnswer([](size_t index, const Bytes&) {
    // Index 1 is the data block of the first piece, behind its header at index 0.
    return index == 1 ? Bytes{0xFC, 0x01, 0x02, 0x03} : Bytes{0x55};
  });
  EXPECT_EQ(module_.VerifyBlockByDriver(0x0100, 40, data.data(), &differences), FlashJobDone);
  // A mismatch counts the whole 32-byte block, not the bytes that differ.
  EXPECT_EQ(differences, 32u);
  // Had the trailing 01 02 03 stayed in the receive buffer, the next block would have read one of
  // them as its answer.
  EXPECT_EQ(intf_.GetLastLoaderResult(), 0x55);
  EXPECT_TRUE(diag_.errors->pushed.empty());
  EXPECT_EQ(loader_.Blocks().size(), 6u);

  // A damaged answer (a byte that is no loader answer) or a checksum error is a transfer error:
  // the block goes again after a header at its address, and counts no difference.
  for (const BYTE damaged : {BYTE{0x0F}, BYTE{0xFE}}) {
    loader_.Clear();
    // Only the first attempt is damaged; the repeated block has index 3 and gets 0x55. The list
    // must be cleared first for these indexes to hold.
    loader_.SetAnswer([damaged](size_t index, const Bytes&) { return index == 1 ? Bytes{damaged} : Bytes{0x55}; });
    EXPECT_EQ(module_.VerifyBlockByDriver(0x0100, 40, data.data(), &differences), FlashJobDone) << int(damaged);
    EXPECT_EQ(differences, 0u);
    const std::vector<Bytes> again = {Header(2, {0x01, 0x00, 0x22, 0, 0}),
                                      WithChecksum(full),
                                      Header(2, {0x01, 0x00, 0x22, 0, 0}),
                                      WithChecksum(full),
                                      WithChecksum(end32),
                                      Header(2, {0x01, 0x20, 10, 0, 0}),
                                      WithChecksum(rest),
                                      WithChecksum(end8)};
    EXPECT_EQ(loader_.Blocks(), again) << int(damaged);
  }
  // A line that stays damaged fails the verify after three more attempts.
  loader_.Clear();
  // Headers are told apart by their type byte 0 and still accepted, so the repeats fail on the
  // data block alone.
  loader_.SetAnswer([](size_t, const Bytes& block) { return block[0] == 0x00 ? Bytes{0x55} : Bytes{0x0F}; });
  EXPECT_EQ(module_.VerifyBlockByDriver(0x0100, 40, data.data(), &differences), FlashJobFailed);
  EXPECT_EQ(loader_.Blocks().size(), 8u);  // the header, then the block four times with three headers
}

TEST_F(BravelModuleTest, BeginVerifyDownloadsAndStartsTheRoutine) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  device_->texts["Sector0"] = "0x0000,0x1000,1";
  ASSERT_EQ(Init(), S_OK);
  const Bytes& routine = CBravelFlashMod::VerifyRoutine();
  // 213 bytes are six full blocks of 32 and a rest of 21, which fixes the ten blocks expected
  // below: header, six blocks, last block, start header and 0x80.
  ASSERT_EQ(routine.size(), 213u);
  EXPECT_EQ(module_.BeginVerify(), FlashJobDone);
  const auto blocks = loader_.Blocks();
  ASSERT_EQ(blocks.size(), 10u);
  // Mode 0 with the load address 0xF000 and 34-byte data blocks.
  EXPECT_EQ(blocks[0], Header(0, {0xF0, 0x00, 0x22, 0, 0}));
  for (size_t i = 1; i <= 6; ++i) EXPECT_EQ(blocks[i].size(), 34u);
  Bytes last = {0x02, 21};
  last.insert(last.end(), routine.begin() + 192, routine.end());
  // Type, count and 21 bytes are 23, so ten zeros fill the block to 33 before the checksum.
  last.resize(33, 0);
  EXPECT_EQ(blocks[7], WithChecksum(last));
  EXPECT_EQ(blocks[8], Header(1, {0, 0, 0, 0, 0}));
  // The host synchronises again with 0x80 after the start header, as it does when connecting.
  EXPECT_EQ(blocks[9], Block({0x80}));
  EXPECT_EQ(module_.EndVerify(), FlashJobDone);
  // Ending the verify drops the connection, so further transfers need a new Connect.
  EXPECT_FALSE(intf_.IsConnected());
}

TEST_F(BravelModuleTest, BravelKRefusesAProgramJobWithVerify) {
  device_->texts["Sector0"] = "0x0000,0x1000,1";
  device_->numbers["IsBravelK"] = 1;
  ASSERT_EQ(Init(), S_OK);
  module_.Settings().autoVerify = FALSE;
  EXPECT_TRUE(module_.CheckOptions());
  // With automatic verify on, the options are refused before a job starts, since this part has no
  // verify by the driver. Without it the same job is accepted.
  module_.Settings().autoVerify = TRUE;
  EXPECT_FALSE(module_.CanVerifyByDriver());
  EXPECT_FALSE(module_.CheckOptions());
}

TEST_F(BravelModuleTest, LoadDataRefusesAnOverlap) {
  device_->texts["Sector0"] = "0x0000,0x100,2";
  ASSERT_EQ(Init(), S_OK);
  module_.Settings().allowOverwrite = FALSE;
  // The first section fills sector 0 and half of sector 1, up to 0x017F, so the 16 bytes from
  // 0x0170 fall wholly on loaded data.
  const Bytes first(0x180, 0x11), other(0x10, 0x22);
  ULONG taken = 0;
  EXPECT_TRUE(module_.LoadData(0x0000, static_cast<ULONG>(first.size()), first.data(), &taken));
  EXPECT_EQ(taken, 0x180u);
  EXPECT_FALSE(module_.LoadData(0x0170, static_cast<ULONG>(other.size()), other.data(), &taken));
  EXPECT_TRUE(diag_.Logged("Section overlap detected at 0x00000170, data skipped"));
  module_.SetEnabled(FALSE);
  // A disabled module reports success but takes nothing, and the overlap at address 0 does not
  // matter to it.
  EXPECT_TRUE(module_.LoadData(0x0000, 1, other.data(), &taken));
  EXPECT_EQ(taken, 0u);
}

}  // namespace
