// The list engine of a port executor: runs one transaction-list packet on a device port and
// builds its reply, checking every access against the ranges other connections reserved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zan/common/ZanReservations.h"
#include "zan/serverlib/ZslDevicePort.h"

// The number of ranges a port's table holds.
constexpr int ZSL_MAX_RESERVATIONS = 16;

// Runs the list request `request` of the connection in its byte 3 on device selection `sel`
// and writes the reply (type 0xC8) into `reply` (ZAN_MAX_PACKET_SIZE bytes); returns the reply
// size. A list with the reservation flag replaces the connection's ranges in `table` instead.
// Every transaction runs and reports its own status and error; the reply never grows beyond
// one packet: a transaction whose read data would not fit runs nothing and reports its failure
// with DEVICE_DATA and 0 bytes.
size_t zsl_run_list(zan_device_port* port, uint8_t sel, const zan_reservation_table& table, const uint8_t* request,
                    uint8_t* reply);
