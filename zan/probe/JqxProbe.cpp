#include "zan/probe/JqxProbe.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/Time.h"

namespace {

struct Enumeration {
  DWORD count = 0;
  DWORD next = 0;
  DWORD last = 0;
  bool enumerated = false;
};
Enumeration g_enum;
std::function<DWORD()> g_tick;

DWORD Tick() { return g_tick ? g_tick() : GetTickCount(); }

struct Prefix {
  const char* text;
  uint32_t kind;
};
constexpr Prefix kPrefixes[] = {
    {"ZAN JTAG ", JQX_KIND_JTAG},
    {"ZAN QLK ", JQX_KIND_QLK},
    {"ZAN XWP ", JQX_KIND_XWP},
    {"ZAN ZS ", JQX_KIND_QLK | JQX_KIND_XWP},
    {"ZAN JQX ", JQX_KIND_JTAG | JQX_KIND_QLK | JQX_KIND_XWP},
};

// Reads and drops what waits (at most 0xFFFF bytes; more is left). False when more waited.
bool DropWaiting(FT_HANDLE handle) {
  DWORD waiting = 0;
  if (FT_GetQueueStatus(handle, &waiting) != FT_OK || waiting == 0) return true;
  if (waiting > 0xFFFF) return false;
  std::vector<uint8_t> scratch(waiting);
  DWORD got = 0;
  FT_Read(handle, scratch.data(), waiting, &got);
  return true;
}

// Polls the queue every 2 ms, at most 10 times, until bytes wait.
DWORD PollQueue(FT_HANDLE handle) {
  DWORD waiting = 0;
  for (int i = 0; i < 10; ++i) {
    Sleep(2);
    if (FT_GetQueueStatus(handle, &waiting) != FT_OK) return 0;
    if (waiting) break;
  }
  return waiting;
}

}  // namespace

void jqx_reset_enumeration() { g_enum = Enumeration{}; }
void jqx_set_tick_source(std::function<DWORD()> tick) { g_tick = std::move(tick); }

uint32_t jqx_probe_kind(const std::string& description) {
  if (description.size() < 2 || description.compare(description.size() - 2, 2, " A") != 0) return 0;
  for (const Prefix& p : kPrefixes)
    if (description.rfind(p.text, 0) == 0) return p.kind;
  return 0;
}

FT_STATUS jqx_enter_mpsse(FT_HANDLE handle, DWORD chipType) {
  FT_STATUS st = FT_SetBitMode(handle, 0, FT_BITMODE_RESET);
  if (st == FT_OK) st = FT_SetBitMode(handle, 0, FT_BITMODE_MPSSE);
  if (st != FT_OK) return st;
  // Two invalid commands and send-immediate: a synchronised engine answers FA AA FA AB.
  const uint8_t sync[] = {0xAA, 0xAB, 0x87};
  DWORD written = 0;
  st = FT_Write(handle, sync, sizeof sync, &written);
  if (st != FT_OK) return st;
  DWORD waiting = PollQueue(handle);
  if (waiting == 4) {
    uint8_t answer[4];
    DWORD got = 0;
    st = FT_Read(handle, answer, 4, &got);
  } else {
    Sleep(2);
    if (!DropWaiting(handle)) return FT_IO_ERROR;
  }
  if (st == FT_OK && chipType == FT_DEVICE_2232H) {
    // No divide-by-5 (60 MHz base), no adaptive clocking, no three-phase clocking.
    const uint8_t setup[] = {0x8A, 0x97, 0x8D};
    st = FT_Write(handle, setup, sizeof setup, &written);
    Sleep(2);
  }
  return st;
}

FT_STATUS jqx_configure_channel(FT_HANDLE handle, DWORD chipType) {
  Sleep(2);
  FT_STATUS st = FT_ResetDevice(handle);
  if (st == FT_OK) {
    DropWaiting(handle);
    if ((st = FT_SetUSBParameters(handle, 65536, 65536)) == FT_OK &&
        (st = FT_SetChars(handle, 0, 0, 0, 0)) == FT_OK && (st = FT_SetTimeouts(handle, 0, 5000)) == FT_OK &&
        (st = FT_SetLatencyTimer(handle, 2)) == FT_OK)
      st = FT_SetFlowControl(handle, FT_FLOW_RTS_CTS, 0, 0);
  }
  return jqx_enter_mpsse(handle, chipType);
}

void jqx_check_variant(uint32_t* features, const std::string& serial, DWORD chipType, const std::string& description) {
  int major = 0, minor = 0;
  if (std::sscanf(description.c_str(), "ZAN JQX miniDrubble V%d.%d", &major, &minor) != 2) return;
  if (major * 16 + minor < 0x31 || serial.empty()) return;
  std::string second = serial.substr(0, 15);
  second.back() = 'B';
  FT_HANDLE b = nullptr;
  if (FT_OpenEx(second.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &b) != FT_OK) return;
  bool ok = jqx_configure_channel(b, chipType) == FT_OK;
  const uint8_t readHigh[] = {0x83, 0x87};
  DWORD written = 0, got = 0;
  uint8_t pins = 0;
  ok = ok && FT_Write(b, readHigh, sizeof readHigh, &written) == FT_OK && written == sizeof readHigh;
  ok = ok && PollQueue(b) > 0 && FT_Read(b, &pins, 1, &got) == FT_OK && got == 1;
  if (ok && (pins & 7) == 5) *features |= JQX_FEATURE_VARIANT_2;
  if (ok && (pins & 7) == 6) *features |= JQX_FEATURE_VARIANT_1;
  FT_ResetDevice(b);
  FT_Close(b);
}

FT_HANDLE jqx_find_probe(DWORD* chipType, uint32_t* kind, DWORD* id, zan_ecf_info* record, std::string* serialOut) {
  *chipType = 0;
  *kind = 0;
  *id = 0;
  *record = zan_ecf_info{};
  if (serialOut) serialOut->clear();

  DWORD now = Tick();
  DWORD elapsed = now - g_enum.last;
  // No enumeration yet, or a clock that went back: as if a second had passed.
  if (!g_enum.enumerated || elapsed > 0x7FFFFFFF) elapsed = 1000;
  if (g_enum.next >= g_enum.count && elapsed < 1000) return nullptr;
  g_enum.last = now;
  g_enum.enumerated = true;
  if (elapsed >= 1000) {
    Sleep(10);
    g_enum.next = 0;
    if (FT_CreateDeviceInfoList(&g_enum.count) != FT_OK) {
      g_enum.count = 0;
      return nullptr;
    }
  }

  FT_HANDLE handle = nullptr;
  char serial[16] = {}, description[64] = {};
  DWORD flags = 0, type = 0, devId = 0, location = 0;
  for (; g_enum.next < g_enum.count; ++g_enum.next) {
    FT_HANDLE listed = nullptr;
    if (FT_GetDeviceInfoDetail(g_enum.next, &flags, &type, &devId, &location, serial, description, &listed) != FT_OK)
      continue;
    serial[15] = description[63] = 0;
    uint32_t k = jqx_probe_kind(description);
    if (!k || FT_Open(static_cast<int>(g_enum.next), &handle) != FT_OK) continue;
    *kind = k;
    break;  // the next search starts here, finds this one open and passes over it
  }
  if (!handle) {
    g_enum.last = Tick();
    *kind = 0;
    return nullptr;
  }

  if (jqx_configure_channel(handle, type) != FT_OK) {
    FT_CyclePort(handle);
    FT_Close(handle);
    // A probe whose set-up failed (its link was lost) is passed over for the rest of this round,
    // as one that another slot took: the next slot's search must not take it in place of the slot
    // that found it, which gets it with its own next search.
    ++g_enum.next;
    *kind = 0;
    return nullptr;
  }

  std::string desc = description, ser = serial;
  zan_set_text(record->name, desc.substr(0, desc.size() - 2));
  zan_set_text(record->provider, (devId >> 16) == JQX_MAKER_VENDOR_ID ? ZAN_VENDOR_NAME : "Unknown");
  zan_set_text(record->serial, ser.empty() ? ser : ser.substr(0, ser.size() - 1));
  record->features = JQX_FEATURE_PRESENT;
  if (*kind & JQX_KIND_JTAG) record->features |= JQX_FEATURE_JTAG;
  if (*kind & JQX_KIND_QLK) record->features |= JQX_FEATURE_QLK;
  if (*kind & JQX_KIND_XWP) record->features |= JQX_FEATURE_XWP;
  jqx_check_variant(&record->features, ser, type, desc);

  if (devId == (JQX_MAKER_VENDOR_ID << 16 | JQX_PID_MODEL_C_FIRST) && type == FT_DEVICE_2232H)
    devId = JQX_MAKER_VENDOR_ID << 16 | JQX_PID_MODEL_D;
  *chipType = type;
  *id = devId;
  if (serialOut) *serialOut = ser;
  return handle;
}
