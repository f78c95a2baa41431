#include "zan/serverlib/ZslDummyDevice.h"

#include <cstring>

// The port's record and its answers. It serves no device yet: every device selection answers
// DEVICE_ACCESS, and it has no message channels.
namespace {

void InstallCallbacks(zan_device_port*, zan_port_fatal_fn, zan_port_message_fn, void*, zan_error_word*) {}
void Close(zan_device_port* port, uint32_t) { delete port; }
void Connect(zan_device_port*, uint8_t, zan_device_info* info, uint8_t* error) {
  *info = zan_device_info{};
  info->id0 = info->id1 = ZAN_NO_ID_REGISTER;
  *error |= ZAN_ERR_DEVICE_ACCESS;
}
void Init(zan_device_port*, uint8_t, const uint32_t*, uint32_t, uint8_t* error) { *error |= ZAN_ERR_DEVICE_ACCESS; }
void Read(zan_device_port*, uint8_t, uint8_t, uint32_t, uint16_t, uint8_t*, uint16_t* done, uint8_t* error) {
  *done = 0;
  *error |= ZAN_ERR_DEVICE_ACCESS;
}
void Write(zan_device_port*, uint8_t, uint8_t, uint32_t, uint16_t, const uint8_t*, uint16_t* done, uint8_t* error) {
  *done = 0;
  *error |= ZAN_ERR_DEVICE_ACCESS;
}
void SetBase(zan_device_port*, uint8_t, uint32_t upper, uint8_t* error) {
  if (upper != 0) *error |= ZAN_ERR_DEVICE_DATA;
}
void Notify(zan_device_port*, uint8_t) {}
int32_t Poll(zan_device_port*, uint8_t, int32_t* counter) {
  *counter = 0;
  return 0;
}

}  // namespace

zan_device_port* zsl_dummy_device_new() {
  auto* port = new zan_device_port;
  port->name = "DummyDevice";
  port->vendor = ZAN_VENDOR_NAME;
  const uint8_t version[4] = {3, 5, 1, 0};
  std::memcpy(port->version, version, sizeof version);
  port->date = "Jan 31 2011";
  port->port_type = ZAN_PORT_DUMMY_DEVICE;
  port->port_install_callbacks = InstallCallbacks;
  port->port_close = Close;
  port->port_connect_device = Connect;
  port->port_init_device = Init;
  port->port_read = Read;
  port->port_write = Write;
  port->port_set_base_address = SetBase;
  port->port_channel_notify = Notify;
  port->port_channel_poll = Poll;
  return port;
}
