// CJouDeviceAccessImpl: the device access object of one probe slot. It opens the slot's probe
// (or connects to an HDL simulator), knows the pin wiring of each probe model, finds out which
// debug interface the target answers on (JTAG, XWP with the SWD or QLK protocol, QLK, SWD) and
// reads the device's JTAG ID, keeps the interface clock, and forwards pin, scan, telegram, SWD and
// UART operations to its transport in batches.
//
// Used by the server loop's thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "zan/probe/JouDeviceAccess.h"
#include "zan/probe/JqxDevAccFtdi.h"
#include "zan/probe/ZanSimHost.h"

// The probe models, by the probe's USB product identifier.
enum class JouModel : uint8_t { A, B, C, C2, D, Simulator, Other };

class CJouDeviceAccessImpl : public CJouDeviceAccess {
 public:
  CJouDeviceAccessImpl() = default;
  ~CJouDeviceAccessImpl() override;
  CJouDeviceAccessImpl(const CJouDeviceAccessImpl&) = delete;
  CJouDeviceAccessImpl& operator=(const CJouDeviceAccessImpl&) = delete;

  // Connects to the HDL simulator at `host` in place of a probe (QLK only, clock 1000 Hz, the
  // access-hardware record "HDL Simulator QLK"). 0 or 0xE001.
  uint32_t OpenSimulator(const zan_sim_host& host);
  // Where the detection's notes go ("Access HW has JTAG interface to target\n", ...); none by
  // default.
  void SetMessageSink(JqxMessageSink sink) { sink_ = std::move(sink); }
  bool IsOpen() const { return transport_ != nullptr; }
  JouModel Model() const { return model_; }
  // The hardware pin word (bits 0..7 the MPSSE high byte, 8..15 the low byte) and its direction.
  uint32_t HardwarePins() const { return hwPins_; }
  uint32_t HardwareDirection() const { return hwDir_; }
  // The model configuration for a product identifier (maker's vendor id in the upper 16 bits).
  static JouModel ModelOf(uint32_t productId);
  // Abstract pin word <-> hardware pin word for a model and interface.
  static uint32_t ToHardware(JouModel model, uint32_t kind, uint32_t word);
  static uint32_t FromHardware(JouModel model, uint32_t kind, uint32_t hw);
  // Sets the model's configuration as Open does (tests use it without a probe).
  void SetModel(JouModel model, uint32_t kind);
  // Replaces the transport (tests); the object owns it from now on.
  void SetTransport(std::unique_ptr<CJqxDevAccFtdi> transport, uint32_t caps, uint32_t productId);

  // ---- CJouDeviceAccess ----------------------------------------------------------------------
  uint32_t GetVersion() override { return 0x300; }
  void Destroy() override { Close(); }
  bool IsSimulator() override { return transport_ && transport_->IsSimulator(); }
  bool IsSwdOnQlkPins() override { return swd_ != 0; }
  uint32_t Open() override;
  uint32_t DetectInterface(uint8_t* found) override;
  uint32_t Attach(uint32_t jtagId) override;
  void Close() override;
  uint32_t GetEcfInfo(zan_ecf_info* info) override;
  uint32_t GetInterface() override { return kind_; }
  void GetVersions(uint8_t major[3], uint8_t minor[3]) override;
  uint32_t GetJtagId() override { return jtagId_; }
  uint32_t GetClock() override;
  uint32_t SetClock(uint32_t hz) override;
  uint32_t ResetTap(bool tmsReset, uint8_t* noAnswer) override;
  void GetPinMasks(uint32_t* drivable, uint32_t* readable) override;
  uint32_t GetPins(uint32_t* value, uint32_t* direction) override;
  uint32_t GetPinOutputs() override;
  uint32_t SetPins(uint32_t word, int32_t newLevels = -1, uint32_t* levels = nullptr) override;
  void BeginBatch() override;
  uint32_t QueueClock(uint32_t hz) override;
  uint32_t QueueWaitClocks(uint32_t count) override;
  uint32_t QueueDelay(uint32_t us, bool lineFlag) override;
  uint32_t QueuePins(uint32_t word) override;
  uint32_t QueueTrst(bool tmsReset) override;
  uint32_t QueueTms(uint32_t count, uint64_t pattern) override;
  uint32_t QueueIrScan(uint32_t bits, uint64_t data) override;
  uint32_t QueueDrCapture(uint32_t bits) override;
  uint32_t QueueDrScanOut(uint32_t bits, const uint8_t* data) override;
  uint32_t QueueDrShift(uint32_t bits, const uint8_t* data, bool keep) override;
  uint32_t Execute() override;
  uint32_t GetScanResult(uint32_t bits, uint8_t* data, uint32_t capacity) override;
  uint32_t QueueSwdRequest(bool ap, bool read, uint32_t reg, uint32_t data) override;
  uint32_t QueueSwdLineReset() override;
  uint32_t GetSwdResult(uint32_t* data) override;
  uint32_t QueueQlkTelegram(uint32_t code, uint32_t dataBits, uint32_t replyBits, uint64_t data) override;
  uint32_t QueueVglWords(const uint32_t* words, uint32_t byteCount) override;
  uint32_t GetQlkLine(uint32_t code, uint32_t* words, uint32_t capacity, uint32_t* byteCount) override;
  uint32_t GetQlkReply(uint64_t* value) override;
  uint32_t GetXwpResult(uint16_t* bytesDone) override;
  uint32_t QueueRegisterRead(uint32_t reg, uint32_t width) override;
  uint32_t QueueRegisterWrite(uint32_t reg, uint32_t bits, uint32_t data) override;
  uint32_t GetRegisterRead(uint32_t reg, uint32_t* value) override;
  uint32_t GetRegisterWriteStatus(uint32_t reg) override;
  void SetTurnaroundClocks(uint32_t clocks) override { turnaround_ = clocks; }
  uint32_t SendXwpWakeUp(uint32_t length) override;
  bool IsUartCapable() override;
  bool UartEnter() override;
  uint32_t UartLeave() override;
  uint32_t UartGetConfig() override { return uartConfig_; }
  uint32_t UartSetConfig(uint32_t config) override;
  uint32_t UartSyncBreak(uint32_t bitTimes) override;
  uint32_t UartReceive(uint8_t* buffer, uint32_t length, uint32_t* count) override;
  uint32_t UartTransmit(const uint8_t* bytes, uint32_t length, uint32_t* count) override;

 private:
  void Note(const char* text) const {
    if (sink_) sink_(text);
  }
  bool PinControl() const;
  uint32_t ConfigureTransport();
  // The pin configuration: the lines taken over (pin-control models) and written once.
  uint32_t ApplyPins();
  uint32_t WriteHardwarePins();
  void RebuildHardwarePins();
  void AuxLinesFromLevels();
  // Detection pieces.
  uint32_t ReadJtagId(bool* found);
  uint32_t TryXwp(bool* found);
  uint32_t TryQlk(bool* found);
  uint32_t TrySwd(bool* found);
  uint32_t SwdIdRead(bool* found);
  uint32_t QlkIdRead(bool* found);
  uint32_t XwpResync(uint32_t sampling, bool swdForm);
  void PostDetection();
  // Opens and configures the probe this object had before, by its serial number; null when there
  // was none or it does not open. The outputs are those of the first open.
  FT_HANDLE ReopenOwnProbe(DWORD* chip, uint32_t* caps, DWORD* id, zan_ecf_info* record, std::string* serial);
  uint32_t SetSampling(uint32_t hz);
  uint32_t QueueWakeUpPattern(uint32_t length);
  uint32_t TelegramWait(uint32_t code, uint32_t replyBits) const;
  uint32_t QueueTelegram(uint32_t code, uint32_t dataBits, uint32_t replyBits, uint64_t data, bool skip);
  // Results of telegrams the caller does not read (instruction telegrams) are passed over.
  void Queued(bool skip) {
    if (kind_ != JQX_IF_JTAG) pendingSkips_.push_back(skip);
  }
  void SkipAuto();
  void Consumed(size_t records) { resultCursor_ += records; }
  uint32_t UartBitDivisor() const;

  std::unique_ptr<CJqxDevAccFtdi> transport_;
  JqxMessageSink sink_;
  uint32_t kind_ = 0;
  uint32_t caps_ = 0;
  uint8_t swd_ = 0;
  uint8_t uart_ = 0;
  JouModel model_ = JouModel::Other;
  uint32_t config_ = 0, pinMask_ = 0, readMask_ = 0, outMask_ = 0, outLevels_ = 0;
  uint32_t hwPins_ = 0, hwDir_ = 0;
  bool pinsApplied_ = false;
  uint32_t productId_ = 0;
  uint32_t clock_ = 0;            // interface clock (Hz)
  uint32_t clientClock_ = 400000;  // the clock the client asked for last
  uint32_t sampling_ = 6000000;   // XWP sampling clock (Hz)
  uint32_t jtagId_ = 0;
  uint32_t turnaround_ = 0;
  uint64_t lastInstruction_ = 0;
  zan_ecf_info record_{};
  // The probe opened last (channel A's serial number and chip type), taken back first on reopen.
  std::string ownSerial_;
  DWORD ownChip_ = 0;
  // UART state.
  uint32_t uartConfig_ = 0;
  uint32_t uartSampling_ = 0;
  std::vector<uint8_t> received_;
  size_t receivedAt_ = 0;
  // Results to pass over, per transport record, of the queued and of the executed batch.
  std::vector<bool> pendingSkips_, resultSkips_;
  size_t resultCursor_ = 0;
  std::deque<uint32_t> pendingVgl_, resultVgl_;  // words per QueueVglWords
  std::vector<uint8_t> scratch_;
};
