// A scripted fake of the client library for the core connection tests: it records every queued
// list, completes waits in queue order (failing a read at a scripted byte), keeps map 0 as a
// plain memory (with the halt and register-ready bits of DHCSR following C_HALT), and answers
// the access hardware's records on the port index where the hardware is.
#pragma once

#include <cstring>
#include <map>
#include <vector>

#include "zan/include/ZanApi.h"

namespace {

// The fake client library: every queued list is recorded; waits complete the entries in queue
// order, failing a read at a scripted byte.
struct BcFakeClient {
  std::vector<std::vector<zan_transaction>> lists;  // as queued
  std::vector<zan_list*> queued;
  int64_t failAtByte = -1;       // the byte offset (over all entries) at which a read fails
  zan_error_word waitExtra = 0;  // ORed into every wait's error word
  int64_t resetAtByte = -1;      // the entry holding this byte offset reports a device reset, done whole
  int hwIndex = 0;               // the port index where the access hardware answers; -1: gone
  uint8_t mappedIndex = 0;
  uint32_t deviceId = 0x0411F083;
  int cancels = 0, connects = 0, disconnects = 0, runLedWrites = 0;
  uint64_t bytesSoFar = 0;
  std::map<uint32_t, uint8_t> memory;   // map 0
  std::vector<uint32_t> refusedWrites;  // addresses whose writes are dropped (flash)
  uint32_t inits = 0;
  const uint32_t* lastKey = nullptr;
  uint32_t lastOption = 0;
  std::vector<std::vector<zan_transaction>> exchanged;  // as exchanged (data not kept)
};
BcFakeClient* bcFake = nullptr;

void BcFillHw(uint8_t* hw) {
  std::memset(hw, 0, ZAN_ECF_INFO_SIZE);
  std::strcpy(reinterpret_cast<char*>(hw), "ZAN JTAG SIM");
  std::strcpy(reinterpret_cast<char*>(hw) + 64, "Quendra");
  std::strcpy(reinterpret_cast<char*>(hw) + 96, "SIMJ0001");
}

void BcCancel(zan_port*, uint32_t, zan_error_word*) { ++bcFake->cancels; }
void BcDisconnect(zan_port*, zan_error_word*) { ++bcFake->disconnects; }
void BcConnect(zan_port* port, uint8_t, zan_device_info* info, zan_error_word*) {
  ++bcFake->connects;
  info->id0 = bcFake->deviceId;
  const_cast<zan_device_info*>(port->device)->id0 = bcFake->deviceId;
}
void BcMapPort(zan_port*, uint32_t, uint8_t, uint8_t instance, zan_error_word*) { bcFake->mappedIndex = instance; }
void BcSleep(uint32_t) {}

void BcMemory(zan_transaction& t);

void BcExchange(zan_port*, zan_list* list, zan_error_word* error) {
  bcFake->exchanged.emplace_back(list->entries, list->entries + list->count);
  for (uint32_t i = 0; i < list->count; ++i) {
    zan_transaction& t = list->entries[i];
    t.status = 0;
    t.error = 0;
    t.done = t.count;
    if (t.map != 132) {
      BcMemory(t);
      continue;
    }
    if (t.address == DAE_AW_ECF_RUNLED_ON || t.address == DAE_AW_ECF_RUNLED_OFF) {
      ++bcFake->runLedWrites;
      continue;
    }
    if (bcFake->hwIndex != bcFake->mappedIndex) {
      t.status = ZAN_RES_READ_FAILED;
      t.error = ZAN_ERR_DEVICE_DATA;
      t.done = 0;
      *error |= ZAN_ERR_DEVICE_DATA;
      continue;
    }
    if (t.address == DAE_AR_ECF_HW_INFO) BcFillHw(static_cast<uint8_t*>(t.data));
  }
}

// Moves one entry's data through the memory of map 0.
void BcMemory(zan_transaction& t) {
  if (t.map != 0 || !t.data) return;
  uint8_t* p = static_cast<uint8_t*>(t.data);
  auto read = [&] {
    for (uint16_t i = 0; i < t.count; ++i) p[i] = bcFake->memory[t.address + i];
    if (t.address == 0xE000EDF0u && t.count == 4) {  // DHCSR: the status half, halted with C_HALT
      p[2] = (p[0] & 2) ? 3 : 0;                     // S_HALT, S_REGRDY
      p[3] = 0;
    }
  };
  auto write = [&] {
    for (uint32_t a : bcFake->refusedWrites)
      if (a >= t.address && a < t.address + t.count) return;
    for (uint16_t i = 0; i < t.count; ++i) bcFake->memory[t.address + i] = p[i];
  };
  switch (t.operation & 3) {
    case ZAN_TRA_R:
      read();
      break;
    case ZAN_TRA_W:
      write();
      break;
    case ZAN_TRA_RW: {
      std::vector<uint8_t> out(p, p + t.count);
      read();
      std::vector<uint8_t> in(p, p + t.count);
      std::memcpy(p, out.data(), t.count);
      write();
      std::memcpy(p, in.data(), t.count);
      break;
    }
    default:
      write();
      read();
      break;
  }
}

void BcInitDevice(zan_port*, const uint32_t* key, uint32_t option, zan_error_word*) {
  ++bcFake->inits;
  bcFake->lastKey = key;
  bcFake->lastOption = option;
}

void BcSend(zan_port*, zan_list* list, zan_error_word*) {
  bcFake->lists.emplace_back(list->entries, list->entries + list->count);
  bcFake->queued.push_back(list);
}

void BcWait(zan_port*, uint32_t, zan_list* list, zan_error_word* error) {
  for (uint32_t i = 0; i < list->count; ++i) {
    zan_transaction& t = list->entries[i];
    t.status = 0;
    t.error = 0;
    t.done = t.count;
    const int64_t fail = bcFake->failAtByte;
    const int64_t at = static_cast<int64_t>(bcFake->bytesSoFar);
    if (fail >= 0 && fail < at + t.count && (t.operation & 3) == ZAN_TRA_R) {
      t.done = static_cast<uint16_t>(fail > at ? fail - at : 0);
      t.status = ZAN_RES_READ_FAILED;
      t.error = ZAN_ERR_DEVICE_DATA;
      *error |= ZAN_ERR_DEVICE_DATA;
      bcFake->failAtByte = -1;
      bcFake->bytesSoFar = 1u << 30;  // nothing after the failure is done
    } else if (bcFake->bytesSoFar >= (1u << 30)) {
      t.done = 0;
    } else {
      BcMemory(t);
      const int64_t reset = bcFake->resetAtByte;
      if (reset >= at && reset < at + t.count) {
        t.error = ZAN_ERR_DEVICE_RESET;
        *error |= ZAN_ERR_DEVICE_RESET;
      }
    }
    bcFake->bytesSoFar += t.count;
  }
  *error |= bcFake->waitExtra;
}

zan_api_table BcTable() {
  zan_api_table t{};
  t.api_version[0] = 3;
  t.api_version[1] = 5;
  t.cancel_lists = BcCancel;
  t.connect_to_device = BcConnect;
  t.disconnect_device = BcDisconnect;
  t.exchange_list = BcExchange;
  t.init_device = BcInitDevice;
  t.map_port = BcMapPort;
  t.send_list = BcSend;
  t.sleep_ms = BcSleep;
  t.wait_list = BcWait;
  return t;
}

struct BcPort {
  uint32_t state = ZAN_PORT_STATE_INITIALISED;
  zan_server_info server{};
  uint8_t type = ZAN_PORT_JTAG, instance = 0, sel = 0;
  zan_device_info device{};
  zan_port port{nullptr, &state, &server, &type, &instance, &sel, &device, ""};
  BcPort() {
    device.id0 = 0x0411F083;
    server.port_count[ZAN_PORT_JTAG] = 4;
  }
};

}  // namespace
