/*
 * Turns register, record and run-control requests into client-library entry lists, runs them on a
 * port and ORs the error bits into the caller's word. Single-entry requests go through
 * McdPortOneEntry to mcd_zan_run_list, which exchanges the list or queues and waits for it,
 * depending on the port's state word. Entries and buffers live on the stack, so a list has to be
 * finished or cancelled before its function returns. The debug-enabling helpers first read a
 * status word and write their sequence only while its bit 0 is clear. The connection helpers
 * cancel queued lists before they disconnect.
 */
#include "zan/mcd/McdZanPort.h"

#include <cstdio>
#include <cstring>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/probe/JouPlaceholders.h"

uint32_t mcd_zan_port_state(const zan_port* port) { return port && port->state ? *port->state : 0; }

uint32_t mcd_zan_port_type(const zan_port* port) { return port && port->port_type ? *port->port_type : 0; }

void mcd_zan_run_list(zan_port* port, zan_list* list, zan_error_word* error) {
  const zan_api_table* api = mcd_zan_api();
  const uint32_t state = mcd_zan_port_state(port);
  if (!api || state < 1 || state > 4) {
    *error |= ZAN_ERR_PORT_ACCESS;
    return;
  }
  if (state <= 2) {
    api->exchange_list(port, list, error);
  } else {
    // The caller's word may carry bits of earlier calls: a list sent is always waited for, or its
    // entries would be answered after they are gone.
    zan_error_word e = 0;
    api->send_list(port, list, &e);
    if (e == 0) api->wait_list(port, mcd_zan_list_wait_ms(), list, &e);
    if (e & ZAN_ERR_TIMEOUT) {
      // Still queued after the wait: cancelled, so its answer never reaches the caller's entries.
      zan_error_word own = 0;
      // The cancel reports into a word of its own that is dropped, so the caller sees the time-out
      // itself and not a follow-up error.
      api->cancel_lists(port, mcd_zan_list_wait_ms(), &own);
    }
    *error |= e;
  }
}

namespace {

void McdPortOneEntry(zan_port* port, uint8_t op, uint8_t map, uint32_t address, void* data, uint16_t size,
                     zan_error_word* error) {
  zan_transaction t;
  t.operation = op;
  t.map = map;
  t.count = size;
  t.address = address;
  t.data = data;
  zan_list list;
  list.count = 1;
  list.entries = &t;
  mcd_zan_run_list(port, &list, error);
}

}  // namespace

void mcd_zan_option_read(uint32_t address, zan_port* port, zan_error_word* error, uint8_t map, uint32_t* value) {
  // The buffer starts at zero, so *value becomes 0 when the port's state keeps the list from being
  // sent. Only the error word tells that apart from a 0 that was read.
  uint8_t buf[4] = {};
  McdPortOneEntry(port, ZAN_TRA_R | ZAN_TRA_WIDTH_32, map, address, buf, 4, error);
  *value = zan_get_u32(buf);
}

void mcd_zan_option_write(uint8_t map, uint32_t value, uint32_t address, zan_port* port, zan_error_word* error) {
  uint8_t buf[4];
  zan_put_u32(buf, value);
  McdPortOneEntry(port, ZAN_TRA_W | ZAN_TRA_WIDTH_32, map, address, buf, 4, error);
}

void mcd_zan_option_write_block(uint32_t address, void* data, uint16_t size, zan_port* port, zan_error_word* error) {
  McdPortOneEntry(port, ZAN_TRA_W, MCD_ZAN_OPTION_MAP, address, data, size, error);
}

void mcd_zan_option_read_block(uint32_t address, void* data, uint16_t size, zan_port* port, zan_error_word* error) {
  McdPortOneEntry(port, ZAN_TRA_R, MCD_ZAN_OPTION_MAP, address, data, size, error);
}

void mcd_zan_read_hw_info(zan_port* port, uint8_t* hw, zan_error_word* error, uint8_t* name) {
  const zan_api_table* api = mcd_zan_api();
  const uint32_t state = mcd_zan_port_state(port);
  if (!api || state < 1 || state > 4) {
    *error |= ZAN_ERR_PORT_ACCESS;
    // Only the name record is zeroed on this path. The hw buffer keeps its old contents, so
    // callers must look at the error before using it.
    std::memset(name, 0, ZAN_ECF_NAME_INFO_SIZE);
    return;
  }
  zan_transaction t[2];
  t[0].operation = ZAN_TRA_R;
  t[0].map = MCD_ZAN_OPTION_MAP;
  t[0].count = ZAN_ECF_NAME_INFO_SIZE;
  t[0].address = DAE_AR_ECF_INFO;
  t[0].data = name;
  t[1].operation = ZAN_TRA_R;
  t[1].map = MCD_ZAN_OPTION_MAP;
  t[1].count = ZAN_ECF_INFO_SIZE;
  t[1].address = DAE_AR_ECF_HW_INFO;
  t[1].data = hw;
  zan_list list;
  // Both entries are filled in either way; the count keeps the second one, whose data pointer
  // would be null, out of the list.
  list.count = hw ? 2 : 1;
  list.entries = t;
  zan_error_word e = 0;
  api->exchange_list(port, &list, &e);
  if (hw) {
    // The list's word has DEVICE_ACCESS but the name entry does not, so the hardware record alone
    // failed. With that bit alone set, e ends as 0 and the caller recognises the missing record by
    // hw[0] being 0.
    if ((e & ZAN_ERR_DEVICE_ACCESS) && !(t[0].error & ZAN_ERR_DEVICE_ACCESS)) {
      e &= ~ZAN_ERR_DEVICE_ACCESS;
      std::memset(hw, 0, ZAN_ECF_INFO_SIZE);
    }
    // Unlike the case above, DEVICE_DATA stays in the error word although the record is zeroed.
    if (e == ZAN_ERR_DEVICE_DATA) std::memset(hw, 0, ZAN_ECF_INFO_SIZE);
  }
  if (e & ZAN_ERR_DEVICE_ACCESS) std::memset(name, 0, ZAN_ECF_NAME_INFO_SIZE);
  *error |= e;
}

std::string mcd_zan_acc_hw_text(const uint8_t* hw) {
  char text[64];
  // The precisions bound each read, so neither field needs a terminator. At most 44 + 1 + 16 = 61
  // characters and the null are written, which fits the 64 bytes.
  std::snprintf(text, sizeof text, "%.44s %.16s", reinterpret_cast<const char*>(hw),
                reinterpret_cast<const char*>(hw + 96));
  return text;
}

void mcd_zan_disconnect(zan_port* port) {
  const zan_api_table* api = mcd_zan_api();
  if (!api || !port) return;
  zan_error_word e = 0;
  api->cancel_lists(port, 10000, &e);
  api->disconnect_device(port, &e);
}

void mcd_zan_release_port(zan_port* port) {
  const zan_api_table* api = mcd_zan_api();
  if (!api || !port) return;
  mcd_zan_disconnect(port);
  zan_error_word e = 0;
  api->close_port(port, &e);
}

void mcd_zan_copy_text(char* field, size_t size, const char* text) {
  if (size == 0) return;
  // At least one byte is left for the memset, which both terminates the field and wipes old
  // contents. With size 4 and "abcdef", n is 3 and one zero follows; a null text clears the whole
  // field.
  const size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) std::memcpy(field, text, n);
  std::memset(field + n, 0, size - n);
}

void mcd_zan_reconnect(zan_port* port, zan_error_word* error) {
  const zan_api_table* api = mcd_zan_api();
  if (!api || !port) {
    *error |= ZAN_ERR_PORT_ACCESS;
    return;
  }
  if (mcd_zan_port_state(port) != 1) {
    api->cancel_lists(port, 10000, error);
    api->disconnect_device(port, error);
  }
  zan_device_info info;
  // A port without a device selection connects to device 0. The device information returned is not
  // passed on.
  api->connect_to_device(port, port->device_sel ? *port->device_sel : 0, &info, error);
}

void mcd_zan_init_device(zan_error_word* error, zan_port* port, uint32_t option) {
  const zan_api_table* api = mcd_zan_api();
  if (!api) {
    *error |= ZAN_ERR_PORT_ACCESS;
    return;
  }
  static const uint32_t emptyKey[4] = {};
  // The minor number counts only within major 3: 3.3 gets the key, while 3.4 and 4.0 get a null
  // pointer.
  const bool noKey = api->api_version[0] > 3 || (api->api_version[0] == 3 && api->api_version[1] >= 4);
  api->init_device(port, noKey ? nullptr : emptyKey, option, error);
}

void mcd_zan_read16_f0fc(zan_port* port, zan_error_word* error, uint16_t* value) {
  uint8_t buf[2] = {};
  McdPortOneEntry(port, ZAN_TRA_R | ZAN_TRA_WIDTH_16, 0, 0xF0FC, buf, 2, error);
  *value = zan_get_u16(buf);
}

void mcd_zan_ostrel_halt(zan_port* port, zan_error_word* error) {
  uint8_t buf[2];
  zan_put_u16(buf, 24);
  McdPortOneEntry(port, ZAN_TRA_W | ZAN_TRA_WIDTH_16, 0, 0xF0FC, buf, 2, error);
}

void mcd_zan_ostrel_debug_prepare(zan_port* port, zan_error_word* error) {
  if (mcd_zan_port_type(port) == 3) {
    // A port without device information looks up the role with id 0.
    const uint32_t id = port && port->device ? port->device->id0 : 0;
    if (!zan_device_has_role(id, ZAN_ROLE_OSTREL_PREPARE)) return;
  }
  zan_error_word e = 0;
  uint16_t control = 0;
  mcd_zan_read16_f0fc(port, &e, &control);
  *error |= e;
  // An error word of exactly 1 does not stop the sequence, though it has already been reported to
  // the caller; any higher bit does.
  if (e > 1 || (control & 1)) return;
  static const uint16_t values[4] = {0, 0xF0FC, 0x2200, 1};
  static const uint32_t addresses[4] = {0xF0EC, 0xF0EE, 0xF0F0, 0xF0FC};
  uint8_t bufs[4][2];
  zan_transaction t[4];
  for (int i = 0; i < 4; ++i) {
    zan_put_u16(bufs[i], values[i]);
    // The write to 0xF0FC comes last and is a write-read entry. Its value 1 sets bit 0, the bit
    // tested above, so a later call that reads it back as set sends nothing.
    t[i].operation = i < 3 ? (ZAN_TRA_W | ZAN_TRA_WIDTH_32) : (ZAN_TRA_WR | ZAN_TRA_WIDTH_32);
    t[i].map = 0;
    t[i].count = 2;
    t[i].address = addresses[i];
    t[i].data = bufs[i];
  }
  zan_list list;
  list.count = 4;
  list.entries = t;
  mcd_zan_run_list(port, &list, error);
}

void mcd_zan_debug_enable(zan_port* port, zan_error_word* error) {
  constexpr uint32_t kStatus = 0xF0000480u, kEnable = 0xF0000478u;
  zan_error_word e = 0;
  uint32_t status = 0;
  mcd_zan_option_read(kStatus, port, &e, 0, &status);
  *error |= e;
  if (e > 1 || (status & 1)) return;
  uint8_t bufs[5][4];
  zan_transaction t[5];
  for (int i = 0; i < 5; ++i) {
    // The index i % 2 writes the two words as a pair, twice over: words 0, 1, 0, 1 to kEnable. The
    // fifth entry reads kStatus; its value is not evaluated, only its error bits reach the caller.
    zan_put_u32(bufs[i], i < 4 ? JOU_DEBUG_ENABLE_BYTES[i % 2] : 0);
    t[i].operation = (i < 4 ? ZAN_TRA_W : ZAN_TRA_R) | ZAN_TRA_WIDTH_32;
    t[i].map = 0;
    t[i].count = 4;
    t[i].address = i < 4 ? kEnable : kStatus;
    t[i].data = bufs[i];
  }
  zan_list list;
  list.count = 5;
  list.entries = t;
  mcd_zan_run_list(port, &list, error);
}

void zdb_set_run_led(zan_port* port, uint8_t on, zan_error_word* error) {
  const zan_api_table* api = mcd_zan_api();
  if (!api || !port) {
    *error |= ZAN_ERR_PORT_ACCESS;
    return;
  }
  zan_transaction t;
  t.operation = ZAN_TRA_W;
  t.map = MCD_ZAN_OPTION_MAP;
  // The entry carries no data, so the address alone says whether the indicator goes on or off.
  t.count = 0;
  t.address = on ? DAE_AW_ECF_RUNLED_ON : DAE_AW_ECF_RUNLED_OFF;
  zan_list list;
  list.count = 1;
  list.entries = &t;
  api->exchange_list(port, &list, error);
}

uint32_t mcd_zan_device_generation(uint32_t portType, uint32_t idcode) {
  if (portType == 4) return 2;
  if (portType != 3) return 0;
  // The tests run in turn and the first hit gives 2, so a part found by its family or role need
  // not be in the table below. A type 3 part that none of them matches is generation 1.
  if (zan_device_family_of_id(idcode) == ZAN_FAMILY_BRAVEL) return 2;
  if (zan_device_has_role(idcode, ZAN_ROLE_GENERATION_EXTRA)) return 2;
  static const int second[] = {10, 11, 20, 21, 23, 26, 30, 31, 40, 50, 51, 52, 53, 60, 65, 70};
  const int derivative = zan_derivative_index_of_id(idcode);
  for (int d : second)
    if (d == derivative) return 2;
  return 1;
}
