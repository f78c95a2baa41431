#include "zan/mcd/McdZanPort.h"

#include <cstdio>
#include <cstring>

#include "zan/mcd/McdZanState.h"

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
    api->send_list(port, list, error);
    if (*error == 0) api->wait_list(port, 10000, list, error);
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
  list.count = hw ? 2 : 1;
  list.entries = t;
  zan_error_word e = 0;
  api->exchange_list(port, &list, &e);
  if (hw) {
    if ((e & ZAN_ERR_DEVICE_ACCESS) && !(t[0].error & ZAN_ERR_DEVICE_ACCESS)) {
      e &= ~ZAN_ERR_DEVICE_ACCESS;
      std::memset(hw, 0, ZAN_ECF_INFO_SIZE);
    }
    if (e == ZAN_ERR_DEVICE_DATA) std::memset(hw, 0, ZAN_ECF_INFO_SIZE);
  }
  if (e & ZAN_ERR_DEVICE_ACCESS) std::memset(name, 0, ZAN_ECF_NAME_INFO_SIZE);
  *error |= e;
}

std::string mcd_zan_acc_hw_text(const uint8_t* hw) {
  char text[64];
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
  const size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) std::memcpy(field, text, n);
  std::memset(field + n, 0, size - n);
}
