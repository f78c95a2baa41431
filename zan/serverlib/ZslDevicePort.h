// The device port interface of the server library: the record through which the library
// reaches one probe slot, and the port executor that serialises every call into it and turns
// request packets into operations.
//
// A server creates each device port, wraps it with zan_port_executor_new and hands the
// executors to zan_server_new (ZslServer.h). Operations report the low byte of the error word
// (DEVICE_RESET, DEVICE_LOCKED, DEVICE_ACCESS, DEVICE_DATA) through their error byte; their
// return values are not used, except port_channel_poll's.
#pragma once

#include <cstdint>

#include "zan/include/ZanProtocol.h"

struct zan_device_port;

// Called by a port from any thread: the library answers every client bound to the port with a
// fatal-error reply carrying the word plus SERVER_ECF.
using zan_port_fatal_fn = void (*)(void* context, zan_error_word error);
// Called by a port when a channel message arrived: wakes the executor's channel thread.
using zan_port_message_fn = void (*)(void* context);

struct zan_device_port {
  const char* name = nullptr;     // shown to clients ("DummyDevice")
  const char* vendor = nullptr;
  uint8_t version[4] = {};        // major, minor, sub, build
  const char* date = nullptr;
  uint32_t port_type = 0;         // zan_port_type number
  void* instance = nullptr;       // the implementation's own state

  // Once, before any other operation, on the server's main thread.
  void (*port_install_callbacks)(zan_device_port* port, zan_port_fatal_fn fatal, zan_port_message_fn message,
                                 void* context, zan_error_word* server_error) = nullptr;
  // Once, at server end: the port frees its state.
  void (*port_close)(zan_device_port* port, uint32_t reserved) = nullptr;
  void (*port_connect_device)(zan_device_port* port, uint8_t sel, zan_device_info* info, uint8_t* error) = nullptr;
  void (*port_init_device)(zan_device_port* port, uint8_t sel, const uint32_t* key, uint32_t option,
                           uint8_t* error) = nullptr;
  void (*port_read)(zan_device_port* port, uint8_t sel, uint8_t map, uint32_t address, uint16_t count, uint8_t* buf,
                    uint16_t* done, uint8_t* error) = nullptr;
  void (*port_write)(zan_device_port* port, uint8_t sel, uint8_t map, uint32_t address, uint16_t count,
                     const uint8_t* buf, uint16_t* done, uint8_t* error) = nullptr;
  void (*port_set_base_address)(zan_device_port* port, uint8_t sel, uint32_t upper, uint8_t* error) = nullptr;
  void (*port_channel_notify)(zan_device_port* port, uint8_t sel) = nullptr;
  // Nonzero: the device supports message channels. Zero: `counter` says what becomes of a
  // channel request (at or below the executor's threshold dropped, above it refused).
  int32_t (*port_channel_poll)(zan_device_port* port, uint8_t sel, int32_t* counter) = nullptr;
};

// The base-address operation of a port with 32-bit addresses: only an upper word of 0 is taken,
// anything else answers DEVICE_DATA.
void zan_port_base_address_zero(zan_device_port* port, uint8_t sel, uint32_t upper, uint8_t* error);

// What an executor asks of its device port slot: the next request packet (a packet of type
// ZAN_PKT_NO_PKT_IN_BUF when there is none; the packet stays valid until the next fetch), the
// delivery of a reply packet, and the report of a port's fatal error.
using zan_fetch_fn = const uint8_t* (*)(void* context);
using zan_deliver_fn = void (*)(void* context, const uint8_t* reply);
using zan_error_notify_fn = void (*)(void* context, zan_error_word error);

// The port table entry: one per port instance. A server may hand in a record of its own that
// wraps another (as a packet trace does); the library calls only these fields.
struct zan_port_executor {
  uint32_t port_type = 0;
  void* self = nullptr;
  // Ends the channel thread's use, calls port_close and frees the entry.
  void (*free)(zan_port_executor* entry, uint32_t reserved) = nullptr;
  // Stores the slot's functions, calls port_install_callbacks, clears the request bookkeeping.
  void (*bind)(zan_port_executor* entry, zan_fetch_fn fetch, zan_deliver_fn deliver, zan_error_notify_fn notify,
               void* context, zan_error_word* error) = nullptr;
  // Executes the requests the slot has for it.
  void (*submit)(zan_port_executor* entry, uint32_t reserved, zan_error_word* error) = nullptr;
  // Ends the channel thread at its next wake-up.
  void (*reset)(zan_port_executor* entry) = nullptr;
};

// An executor over a device port. `timeout_ms` bounds the channel thread's waits (-1: none);
// `channel_threshold` decides over channel requests to a port without channels. Null when the
// port lacks an operation.
zan_port_executor* zan_port_executor_new(zan_device_port* port, int32_t timeout_ms, int32_t channel_threshold);

// Replies an executor builds besides the list reply.
constexpr size_t ZAN_EXEC_CONNECT_REPLY_SIZE = 112;  // error byte at 4, info-valid byte at 5, info at 8
constexpr size_t ZAN_EXEC_INIT_REPLY_SIZE = 8;        // error byte at 4
constexpr size_t ZAN_CLIENT_CON_CLOSED_SIZE = 4;
// The internal requests a slot sends its executor: connect (device selection at 4) and init
// (option at 4, four key words at 8).
constexpr size_t ZAN_EXEC_CONNECT_REQUEST_SIZE = 8;
constexpr size_t ZAN_EXEC_INIT_REQUEST_SIZE = 24;
// The connection index of the "last user gone" connection-closed request.
constexpr uint8_t ZAN_ALL_CONNECTIONS_CLOSED = 0xBC;
