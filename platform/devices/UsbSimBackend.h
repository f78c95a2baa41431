// The simulator back end of the USB layer: carries the calls to krvsim's USB bridge over TCP
// (KRV_USB_SIM=host:port; frames in README.md, "The USB bridge (client side)"). One connection per
// process, opened at the first call and again after it broke; handles of a broken connection
// answer "device gone". Arrivals and removals come from the bridge's event record of that
// connection, asked every few milliseconds while someone waits for them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices/UsbDevice.h"
#include "platform/devices/UsbEventRecords.h"

namespace platform::usb {

class UsbSimBackend : public UsbBackend {
 public:
  explicit UsbSimBackend(std::string address) : address_(std::move(address)) {}
  ~UsbSimBackend() override;

  const char* Name() const override { return "sim"; }
  UsbStatus List(std::vector<UsbDeviceEntry>* out) override;
  UsbStatus Open(const std::string& path, uint64_t* handle) override;
  void Close(uint64_t handle) override;
  UsbStatus GetDescriptor(uint64_t handle, uint8_t type, uint8_t index, uint16_t max,
                          std::vector<uint8_t>* out) override;
  UsbStatus SetConfiguration(uint64_t handle, uint8_t configuration, uint8_t interface, uint8_t alternate) override;
  UsbStatus Bulk(uint64_t handle, uint8_t endpoint, uint8_t* data, size_t size, size_t* done, int waitMs) override;
  UsbStatus ResetPipe(uint64_t handle, uint8_t endpoint) override;
  uint64_t SubscribeEvents() override;
  void UnsubscribeEvents(uint64_t id) override;
  bool WaitEvents(uint64_t id, std::vector<UsbDeviceEvent>* out, int timeoutMs) override;

 private:
  using Bytes = std::vector<uint8_t>;
  bool Connect();
  void Disconnect();
  // One request frame and its reply; false when the link failed (the connection is dropped).
  bool Call(uint8_t op, const Bytes& payload, uint8_t* status, Bytes* fields);
  // A call on a handle: USB_ERR_NO_DEVICE for a handle of an earlier connection.
  UsbStatus HandleCall(uint8_t op, uint64_t handle, const Bytes& extra, Bytes* fields);
  // Takes the bridge's events of this connection into every record.
  void PollEvents();

  std::string address_;
  std::mutex lock_;
  int fd_ = -1;
  uint32_t connection_ = 0;
  uint32_t recordOf_ = 0;  // the connection whose event record the bridge keeps (0: none)
  bool eventsBroken_ = false;
  UsbEventRecords records_;
};

}  // namespace platform::usb
