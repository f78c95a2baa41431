// The execution layer: between the packet handlers and the device slots. It keeps one slot
// record per slot and one session per identified client, binds sessions to slots, forwards
// connect, init, disconnect and list requests to the bound slot, and tells each session about
// device resets and fatal access failures that other sessions caused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "zan/common/ZanReservations.h"
#include "zan/include/ZanProtocol.h"
#include "zan/server/ZsSel.h"

constexpr int ZAN_MAX_RESERVATIONS = 32;
constexpr int ZAN_MAX_DEVICE_SLOTS = 16;

// Callback of a slot record for the slot's channel messages; the server does nothing with them.
class CZsGelCb {
 public:
  virtual ~CZsGelCb() = default;
  virtual void OnChannelMsg(uint32_t kind, const uint8_t* data, uint32_t length) = 0;
};

// The record of one slot.
class CZsGel : public CZsGelCb {
 public:
  void OnChannelMsg(uint32_t, const uint8_t*, uint32_t) override {}

  CZsSel* sel = nullptr;
  zan_reservation reservations[ZAN_MAX_RESERVATIONS];
  uint8_t reservation_count = 0;
  zan_reservation_table reservation_table() { return {reservations, ZAN_MAX_RESERVATIONS, &reservation_count}; }
  uint32_t reset_counts[32] = {};  // per device selection 0..31
  uint32_t fatal_count = 0;        // FATAL | DEVICE_ACCESS failures seen on the slot
  uint32_t session_count = 0;      // sessions bound to the slot
  bool lists_announced = false;    // the device knows the accesses of the lists that run next
  bool announce_closed = false;    // no further list joins them
  uint32_t announced_mode = 0;     // their mode bits
  uint8_t index = 0;
  std::FILE* trace = nullptr;
};

// One identified client.
struct zan_session {
  zan_client_info client;
  CZsGel* slot = nullptr;
  uint32_t seen_reset_count = 0;
  uint32_t seen_fatal_count = 0;
  uint8_t sel = 0;
  uint8_t connection = 0;
};

// The execution layer interface the packet handlers call.
class CZsExecLayer {
 public:
  virtual ~CZsExecLayer() = default;
  virtual void InitSlots() = 0;
  virtual void ExitSlots() = 0;
  virtual zan_session* NewSession(const zan_client_info& client, uint8_t connection) = 0;
  virtual void FreeSession(zan_session* session) = 0;
  virtual void BindSession(zan_session* session, uint8_t port_type, uint8_t port_index) = 0;
  virtual void ConnectToDevice(zan_session* session, uint8_t sel, zan_device_info& info, zan_error_word& error) = 0;
  virtual void DisconnectDevice(zan_session* session, zan_error_word& error) = 0;
  virtual void InitDevice(zan_session* session, uint32_t option, const uint32_t* key, zan_error_word& error) = 0;
  // Runs a list request of `len` bytes into `reply` (capacity `cap`); returns the reply size.
  virtual size_t ExecuteList(zan_session* session, const uint8_t* request, size_t len, uint8_t* reply, size_t cap,
                             zan_error_word& error) = 0;
  virtual void KepFexec(zan_session* session, uint32_t function_id, uint32_t length, const uint8_t* data,
                        uint32_t& result_length, uint8_t* result, uint32_t& status) = 0;
  // Before list requests of one session that arrived together run one after another, each
  // through ExecuteList: the slot's device may run their accesses ahead, together. Called again
  // with the lists that arrived since, as long as it answered true; EndLists after the last.
  // Nothing by default.
  virtual bool AnnounceLists(zan_session*, const uint8_t* const*, const size_t*, size_t) { return false; }
  virtual void EndLists(zan_session*) {}
};

// The execution layer over one dummy-device slot (port type 1) and the probe slots (port type 3).
class CZsExecLayerDevice : public CZsExecLayer {
 public:
  // `slots` are the probe slots' selection objects (not owned), at most 16.
  CZsExecLayerDevice(std::FILE* trace, std::vector<CZsSel*> slots);
  ~CZsExecLayerDevice() override;

  void InitSlots() override;
  void ExitSlots() override;
  zan_session* NewSession(const zan_client_info& client, uint8_t connection) override;
  void FreeSession(zan_session* session) override;
  void BindSession(zan_session* session, uint8_t port_type, uint8_t port_index) override;
  void ConnectToDevice(zan_session* session, uint8_t sel, zan_device_info& info, zan_error_word& error) override;
  void DisconnectDevice(zan_session* session, zan_error_word& error) override;
  void InitDevice(zan_session* session, uint32_t option, const uint32_t* key, zan_error_word& error) override;
  size_t ExecuteList(zan_session* session, const uint8_t* request, size_t len, uint8_t* reply, size_t cap,
                     zan_error_word& error) override;
  void KepFexec(zan_session* session, uint32_t function_id, uint32_t length, const uint8_t* data,
                uint32_t& result_length, uint8_t* result, uint32_t& status) override;
  bool AnnounceLists(zan_session* session, const uint8_t* const* requests, const size_t* lens, size_t n) override;
  void EndLists(zan_session* session) override;

  bool slots_initialised() const { return initialised_; }
  size_t device_slot_count() const { return device_gels_.size(); }
  CZsGel& dummy_record() { return dummy_gel_; }
  CZsGel& device_record(size_t i) { return device_gels_[i]; }

 private:
  // True (and the error word FATAL | DEVICE_ACCESS) when another session's fatal failure on the
  // slot has not been reported to this session yet.
  bool FatalGate(zan_session* session, zan_error_word& error);
  void Count(zan_session* session, zan_error_word error, bool resets);
  void Unbind(zan_session* session);

  std::FILE* trace_;
  std::unique_ptr<CZsSel> dummy_;
  CZsGel dummy_gel_;
  std::vector<CZsSel*> device_sels_;
  std::vector<CZsGel> device_gels_;
  bool initialised_ = false;
};
