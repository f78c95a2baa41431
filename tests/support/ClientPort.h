// Transactions through an open port of zan_api.so, for the tests that drive a server through the
// client library.
#pragma once

#include <cstdint>
#include <vector>

#include "zan/include/ZanApi.h"

namespace krvtest {

// A transaction over all of `data` (read into it, or written from it).
inline zan_transaction Transaction(uint8_t op, uint8_t map, uint32_t address, std::vector<uint8_t>& data) {
  zan_transaction t;
  t.operation = op;
  t.map = map;
  t.count = static_cast<uint16_t>(data.size());
  t.address = address;
  t.data = data.data();
  return t;
}

// One list of `entries` through `port`; the wait's error word. Each entry's bytes done and error
// byte come back in it.
inline zan_error_word ExchangeList(const zan_api_table* api, zan_port* port, std::vector<zan_transaction>& entries,
                                   uint32_t flags = 0) {
  zan_list list;
  list.flags = flags;
  list.count = static_cast<uint8_t>(entries.size());
  list.entries = entries.data();
  zan_error_word e = 0;
  api->exchange_list(port, &list, &e);
  return e;
}

// A list of one transaction; its bytes done through `done`.
inline zan_error_word Transfer(const zan_api_table* api, zan_port* port, uint8_t op, uint8_t map, uint32_t address,
                               std::vector<uint8_t>& data, uint16_t* done = nullptr) {
  std::vector<zan_transaction> list{Transaction(op, map, address, data)};
  const zan_error_word e = ExchangeList(api, port, list);
  if (done) *done = list[0].done;
  return e;
}

}  // namespace krvtest
