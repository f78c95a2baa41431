// A stand-in for the device access client library with one server that offers a USB box port
// (port type 4): its device is a plain memory in which the second-generation core's DBGSR, the
// bus-master block's debug enable and a halting trigger behave as the port expects; the 32-bit
// writes are recorded, and the test reads the records through `zr_recording_state`.
#include <cstdint>
#include <cstring>

#include "targintf/zircel2/tests/RecordingZan.h"
#include "zan/include/ZanApi.h"

namespace {

ZrRecordingState g_zrState;
uint32_t g_zrPortState = ZAN_PORT_STATE_CLOSED;
uint8_t g_zrPortType = ZAN_PORT_USB, g_zrInstance = 0, g_zrDeviceSel = 0;
zan_server_info g_zrServer;
zan_device_info g_zrDevice;
zan_port g_zrPort = {nullptr,       &g_zrPortState, &g_zrServer, &g_zrPortType,
                     &g_zrInstance, &g_zrDeviceSel, &g_zrDevice, ""};

uint32_t ZrDbgsr() { return (g_zrState.enableWrites >= 4 ? 1u : 0u) | (g_zrState.halted ? 2u : 0u); }

bool g_zrListFailed = false;

void ZrEntry(zan_transaction& t) {
  const bool write = (t.operation & 3) == ZAN_TRA_W;
  auto* data = static_cast<uint8_t*>(t.data);
  t.done = t.count;
  t.error = 0;
  if (t.map != 0) return;  // the access hardware's space: accepted
  if (write && g_zrState.failWrite != 0 && t.address == g_zrState.failWrite) {
    t.done = 0;
    t.error = static_cast<uint8_t>(ZAN_ERR_DEVICE_DATA);
    g_zrListFailed = true;
    return;
  }
  if (write) {
    uint32_t value = 0;
    if (t.count <= 4) std::memcpy(&value, data, t.count);
    if (t.count == 4) g_zrState.writes.emplace_back(t.address, value);
    if (t.address == g_zrState.regsBase + 0xFD00) {
      if (value & 4) g_zrState.halted = (value & 2) != 0;
      return;
    }
    // A trigger event word with the halt action stops a running core at its next instruction.
    if (t.address >= g_zrState.regsBase + 0xF000 && t.address < g_zrState.regsBase + 0xF040 && !(t.address & 4) &&
        (value & 7) == 2)
      g_zrState.halted = true;
    if (t.address == g_zrState.vglBase + 0x78) {
      ++g_zrState.enableWrites;
      return;
    }
    for (uint16_t i = 0; i < t.count; ++i) g_zrState.memory[t.address + i] = data[i];
    return;
  }
  if (t.address == g_zrState.regsBase + 0xFD00 && t.count == 4) {
    const uint32_t v = ZrDbgsr();
    std::memcpy(data, &v, 4);
    return;
  }
  for (uint16_t i = 0; i < t.count; ++i) data[i] = g_zrState.memory[t.address + i];
}

void ZrCancel(zan_port*, uint32_t, zan_error_word*) {}
void ZrClose(zan_port*, zan_error_word*) { g_zrPortState = ZAN_PORT_STATE_CLOSED; }
void ZrConnect(zan_port*, uint8_t, zan_device_info* info, zan_error_word*) {
  g_zrPortState = ZAN_PORT_STATE_CONNECTED;
  if (info) {
    *info = zan_device_info{};
    info->id0 = 0x1153C083;
  }
}
void ZrDisconnect(zan_port*, zan_error_word*) { g_zrPortState = ZAN_PORT_STATE_OPEN; }
void ZrExchange(zan_port*, zan_list* list, zan_error_word*) {
  for (uint8_t i = 0; i < list->count; ++i) ZrEntry(list->entries[i]);
}
void ZrExit(uint32_t, zan_error_word*) {}
uint32_t ZrPortStateOf(zan_port*) { return g_zrPortState; }
void ZrServers(const char*, zan_server_list* list, zan_error_word*) {
  *list = zan_server_list{};
  list->count = 1;
  zan_set_text(g_zrServer.name, "Recording");
  g_zrServer.port_count[ZAN_PORT_USB] = 1;
  list->servers[0] = g_zrServer;
}
void ZrInit(const zan_client_info*, zan_error_word*) {}
void ZrInitDevice(zan_port*, const uint32_t*, uint32_t option, zan_error_word*) {
  g_zrState.initOptions.push_back(option);
  g_zrPortState = ZAN_PORT_STATE_INITIALISED;
}
void ZrMap(zan_port*, uint32_t, uint8_t type, uint8_t instance, zan_error_word*) {
  g_zrPortType = type;
  g_zrInstance = instance;
}
zan_port* ZrOpen(void*, const zan_server_info*, const uint32_t*, zan_error_word*) {
  g_zrPortState = ZAN_PORT_STATE_OPEN;
  return &g_zrPort;
}
void ZrSend(zan_port*, zan_list* list, zan_error_word*) {
  g_zrListFailed = false;
  for (uint8_t i = 0; i < list->count; ++i) ZrEntry(list->entries[i]);
}
void ZrSleep(uint32_t) {}
void ZrWait(zan_port*, uint32_t, zan_list*, zan_error_word* error) {
  if (g_zrListFailed && error) *error |= ZAN_ERR_DEVICE_DATA;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const zan_api_table* zan_api_load(uint32_t version, zan_error_word*) {
  static zan_api_table table = [] {
    zan_api_table t{};
    t.api_version[0] = ZAN_API_VERSION_MAJOR;
    t.api_version[1] = ZAN_API_VERSION_MINOR;
    t.size = sizeof t;
    t.cancel_lists = ZrCancel;
    t.close_port = ZrClose;
    t.connect_to_device = ZrConnect;
    t.disconnect_device = ZrDisconnect;
    t.exchange_list = ZrExchange;
    t.exit = ZrExit;
    t.get_port_state = ZrPortStateOf;
    t.get_zan_servers = ZrServers;
    t.init = ZrInit;
    t.init_device = ZrInitDevice;
    t.map_port = ZrMap;
    t.open_port = ZrOpen;
    t.send_list = ZrSend;
    t.sleep_ms = ZrSleep;
    t.wait_list = ZrWait;
    return t;
  }();
  table.table_version = static_cast<uint16_t>(version);
  return &table;
}

// The recorded state: init options, the 32-bit writes, the memory (read and poked by the test).
extern "C" __attribute__((visibility("default"))) void* zr_recording_state() { return &g_zrState; }
