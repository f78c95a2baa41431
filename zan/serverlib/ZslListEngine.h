// The list engine of a port executor: runs one transaction-list packet on a device port and
// builds its reply.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zan/serverlib/ZslDevicePort.h"

// Runs the list request `request` on device selection `sel` and writes the reply (type 0xC8)
// into `reply` (ZAN_MAX_PACKET_SIZE bytes); returns the reply size. Every transaction runs and
// reports its own status and error; the reply never grows beyond one packet.
size_t zsl_run_list(zan_device_port* port, uint8_t sel, const uint8_t* request, uint8_t* reply);
