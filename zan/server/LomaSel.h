// CLomaSel: the device slot of one probe (port type 3). It owns the slot's device access object
// and one family interface: it opens the probe (or, on the first slot, connects to an HDL
// simulator), detects the device behind it with reset retries, picks the family interface by the
// device's JTAG ID and answers the execution layer's reads and writes. The device's address maps
// go to the family interface; the option map (map 132) is served here and passes what it does not
// know to the family interface. It also keeps a message channel with an optional heartbeat
// thread, which is stopped and joined when the slot exits.
//
// Every operation runs on the server loop's thread; only the heartbeat thread runs beside it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/Ftd2xx.h"
#include "zan/probe/JouDeviceAccessImpl.h"
#include "zan/server/SelDevIf.h"
#include "zan/server/ZsSel.h"

class CLomaSel : public CZsSel {
 public:
  // A slot over its own device access object.
  CLomaSel();
  // A slot over another device access object (tests); it cannot talk to an HDL simulator.
  explicit CLomaSel(CJouDeviceAccess* device);
  ~CLomaSel() override;
  CLomaSel(const CLomaSel&) = delete;
  CLomaSel& operator=(const CLomaSel&) = delete;

  // ---- CZsSel ----------------------------------------------------------------------------------
  void SetSimHost(const zan_sim_host& host) override;
  void Init(uint8_t slot_index, std::FILE* trace, CZsGel* record) override;
  void Exit() override;
  void ConnectToDevice(uint8_t sel, zan_device_info& info, zan_error_word& error) override;
  void DisconnectDevice(uint8_t sel, zan_error_word& error) override;
  void InitDevice(uint8_t sel, const uint32_t* key, uint32_t option, zan_error_word& error) override;
  void SetAddrHigh(uint8_t sel, uint32_t high, zan_error_word& error) override;
  void BeginPacket(uint8_t sel, const zan_packet_access* accesses, size_t count) override;
  void AddToPacket(uint8_t sel, const zan_packet_access* accesses, size_t count) override;
  void EndPacket(uint8_t sel) override;
  bool TakesListsTogether(uint8_t sel) override;
  void Read(uint8_t sel, uint8_t map, uint32_t address, uint16_t count, uint8_t* buf, uint16_t& done,
            zan_error_word& error) override;
  void Write(uint8_t sel, uint8_t map, uint32_t address, uint16_t count, const uint8_t* buf, uint16_t& done,
             zan_error_word& error) override;
  int ChannelOpen(uint8_t record[48]) override;
  int ChannelClose() override;
  int ChannelReset() override;
  int ChannelSendMsg(uint32_t kind, const uint8_t* data, uint32_t length) override;
  void GetErrorInfo(uint8_t dest[268]) override;

  // ---- State (tests and traces) ---------------------------------------------------------------
  bool AccessOpen() const { return access_ != nullptr; }
  bool DevicePresent() const { return present_; }
  bool DetectionPending() const { return detectPending_; }
  bool NativeScanMode() const { return nativeScan_; }
  bool UartMode() const { return uartMode_; }
  uint32_t JtagId() const { return jtagId_; }
  uint32_t MapCount() const { return mapCount_; }
  CSelDevIf* Interface() const { return iface_; }
  bool InterfaceIsDefault() const { return iface_ == &default_; }
  bool HeartbeatRunning() const { return heartbeatRunning_; }
  uint32_t HeartbeatCount() const { return heartbeatCount_; }

 protected:
  // The family interface for a JTAG ID; null leaves the default interface in place.
  virtual std::unique_ptr<CSelDevIf> NewFamilyInterface(uint32_t jtagId);

 private:
  struct Preset {
    uint32_t id = 0;
    uint32_t word1 = 0;
    char name[32] = {};
  };

  void Trace(const char* text) const;
  // Maps a device access or family status into the error word; a lost probe closes the access.
  zan_error_word MapStatus(uint32_t status);
  bool OpenAccess(bool initial);
  void CloseAccess();
  void ChooseInterface(uint32_t jtagId);
  void HandOver();
  void DetectDevice(zan_error_word& error);
  bool ResetAndProbe(int mode, uint32_t settleMs);
  FT_HANDLE OpenUartPort();
  void StopHeartbeat();
  void HeartbeatLoop();

  // A read (into `in`) or a write (from `out`) of a device map or the option map.
  void Transfer(uint8_t map, uint32_t address, uint16_t count, uint8_t* in, const uint8_t* out, uint16_t& done,
                zan_error_word& error);
  // The option map; `direct` rows skip the caller's short-count check.
  void OptionRead(uint32_t address, uint16_t count, uint8_t* buf, uint16_t& done, zan_error_word& error, bool& direct);
  void OptionWrite(uint32_t address, uint16_t count, const uint8_t* buf, uint16_t& done, zan_error_word& error,
                   bool& direct);
  void PinOptionWrite(uint32_t address, uint32_t value, zan_error_word& error);
  uint32_t ShiftScanData(uint32_t bits, const uint8_t* source);
  void TelegramBatch(const uint8_t request[16], zan_error_word& error);
  void PinSequence(const uint8_t* words, size_t n, zan_error_word& error);

  uint8_t index_ = 0;
  std::FILE* trace_ = nullptr;
  CZsGel* gel_ = nullptr;
  CJouDeviceAccessImpl impl_;
  CJouDeviceAccess* device_;            // the slot's device access object
  CJouDeviceAccess* access_ = nullptr;  // the device access in use, null while closed
  CSelDevIfDefault default_;
  std::unique_ptr<CSelDevIf> family_;  // a family interface the slot created
  CSelDevIf* iface_ = &default_;
  uint32_t jtagId_ = 0;
  uint32_t mapCount_ = 0;
  bool nativeScan_ = false, uartMode_ = false, present_ = false, presetPending_ = false, detectPending_ = true;
  // Native scan mode.
  uint32_t scanRemaining_ = 0;
  bool moreFollows_ = false;
  std::vector<uint8_t> shiftResult_;  // the bytes of the last data shift
  // Telegram batch.
  uint32_t collected_ = 0;
  std::vector<uint8_t> batchResult_;
  Preset preset_;
  bool simSlot_ = false;
  zan_sim_host simHost_;
  uint8_t errorInfo_[268] = {};
  // Channel.
  FT_HANDLE uartPort_ = nullptr;
  uint8_t channelRecord_[48] = {};
  bool channelOpen_ = false;
  std::atomic<bool> heartbeatRunning_{false};
  std::atomic<uint32_t> heartbeatCount_{0};
  std::mutex heartbeatMutex_;  // guards the kept record and the stop request
  std::condition_variable heartbeatWake_;
  bool heartbeatStop_ = false;
  std::thread heartbeat_;
};

// Makes the selection object of probe slot `index`; the one place the server's entries create
// probe slots.
std::unique_ptr<CZsSel> zan_create_probe_slot(int index);
