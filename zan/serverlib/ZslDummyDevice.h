// The DummyDevice port that the library adds to every server that does not bring its own port
// of type 1: a device in memory that clients connect, unlock, read and write, and that echoes
// every channel message.
//
// Map 0: 4096 bytes of memory. Map 1: 256 bytes holding the host-to-device mailbox at 0 and
// the device-to-host mailbox at 128. Map 132: the 96-byte description record at 0 and a
// 16-byte scratch area at 1024 (a nonzero first word turns channels off).
#pragma once

#include "zan/serverlib/ZslDevicePort.h"

constexpr const char* ZSL_DUMMY_DEVICE_DATE = "Jan 31 2011";

// A new DummyDevice port record; its port_close frees the whole record. `date` is the port's
// and the description record's date text; `queue_mode` is true when the library runs with a
// request queue.
zan_device_port* zsl_dummy_device_new(const char* date = ZSL_DUMMY_DEVICE_DATE, bool queue_mode = false);
