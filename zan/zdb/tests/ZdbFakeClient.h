// A fake client library for the ZDB layer's tests: one port whose state, type and device record
// the test sets, a plain memory per map (or the HDL simulator's debug model behind every map but
// 132), the access hardware's records on map 132, and a record of every list with how it was
// sent. Waits can be given error classes; writes to "stuck" addresses of the memory do not stick.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/HdlDebugModel.h"
#include "zan/include/ZanApi.h"

namespace zdbfake {

struct Sent {
  enum How { kExchange, kQueued } how;
  std::vector<zan_transaction> entries;       // as handed over (results not kept)
  std::vector<std::vector<uint8_t>> written;  // each entry's data to write, as handed over
};

struct Fake {
  uint32_t state = ZAN_PORT_STATE_INITIALISED;
  uint8_t type = ZAN_PORT_JTAG;
  uint8_t instance = 0, sel = 0;
  zan_server_info server{};
  zan_device_info device{};
  zan_port port{nullptr, &state, &server, &type, &instance, &sel, &device, ""};
  std::string hwName = "ZAN JTAG SIM";
  std::map<uint64_t, uint8_t> memory;  // (map << 40 | address) -> byte
  std::set<uint32_t> stuck;            // map-0 addresses whose writes are dropped
  std::set<uint32_t> failing;          // map-0 addresses whose accesses fail (DEVICE_DATA)
  // Map-132 words the access hardware reads (else 0).
  std::map<uint32_t, uint32_t> options;
  std::unique_ptr<sim::HdlDebugModel> model;
  std::vector<Sent> sent;
  std::vector<uint32_t> waitTimeouts;
  std::vector<zan_error_word> waitErrors;  // ORed into the next waits, one each
  int cancels = 0;

  uint8_t& Byte(uint8_t map, uint32_t address) { return memory[static_cast<uint64_t>(map) << 40 | address]; }
};

inline Fake* fake = nullptr;

inline void ZdbFakeRun(zan_list* list, zan_error_word* error) {
  uint32_t upper = 0;
  for (unsigned i = 0; i < list->count; ++i) {
    zan_transaction& t = list->entries[i];
    t.status = 0;
    t.error = 0;
    t.done = 0;
    if (t.operation >= ZAN_TRA_64BIT_BASE_ADDR && t.operation < ZAN_TRA_FILL) {
      upper = t.address;
      continue;
    }
    uint8_t* p = static_cast<uint8_t*>(t.data);
    if (t.map == ZAN_MAP_ACCESS_HW) {
      std::memset(p, 0, t.count);
      if (t.address == DAE_AR_ECF_HW_INFO && t.count >= 64)
        std::strncpy(reinterpret_cast<char*>(p), fake->hwName.c_str(), 63);
      if (fake->options.count(t.address) && t.count >= 4) {
        const uint32_t v = fake->options[t.address];
        for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
      }
      t.done = t.count;
      continue;
    }
    if (fake->model) {
      const uint64_t a = static_cast<uint64_t>(upper) << 32 | t.address;
      const auto r = (t.operation & 3) == ZAN_TRA_W ? fake->model->Write(t.map, a, p, t.count)
                                                    : fake->model->Read(t.map, a, p, t.count);
      if (r == sim::HdlDebugModel::Result::Ok) {
        t.done = t.count;
      } else {
        t.error = r == sim::HdlDebugModel::Result::Data ? ZAN_ERR_DEVICE_DATA : ZAN_ERR_DEVICE_ACCESS;
        *error |= t.error;
      }
      continue;
    }
    if (t.map == 0)
      for (uint16_t k = 0; k < t.count; ++k)
        if (fake->failing.count(t.address + k)) {
          t.done = k;
          t.error = ZAN_ERR_DEVICE_DATA;
          *error |= ZAN_ERR_DEVICE_DATA;
          break;
        }
    if (t.error) continue;
    auto read = [&] {
      for (uint16_t k = 0; k < t.count; ++k) p[k] = fake->Byte(t.map, t.address + k);
    };
    auto write = [&] {
      for (uint16_t k = 0; k < t.count; ++k)
        if (t.map != 0 || !fake->stuck.count(t.address + k)) fake->Byte(t.map, t.address + k) = p[k];
    };
    switch (t.operation & 3) {
      case ZAN_TRA_R:
        read();
        break;
      case ZAN_TRA_W:
        write();
        break;
      case ZAN_TRA_WR:
        write();
        read();
        break;
      default: {
        std::vector<uint8_t> out(p, p + t.count);
        read();
        std::vector<uint8_t> in(p, p + t.count);
        std::memcpy(p, out.data(), t.count);
        write();
        std::memcpy(p, in.data(), t.count);
      }
    }
    t.done = t.count;
  }
}

inline void ZdbFakeRecord(Sent::How how, const zan_list* list) {
  Sent s{how, {list->entries, list->entries + list->count}, {}};
  for (const zan_transaction& t : s.entries) {
    const bool writes = t.operation < ZAN_TRA_64BIT_BASE_ADDR && (t.operation & 3) != ZAN_TRA_R && t.data;
    const auto* p = static_cast<const uint8_t*>(t.data);
    s.written.push_back(writes ? std::vector<uint8_t>(p, p + t.count) : std::vector<uint8_t>{});
  }
  fake->sent.push_back(std::move(s));
}

inline void ZdbFakeExchange(zan_port*, zan_list* list, zan_error_word* error) {
  ZdbFakeRecord(Sent::kExchange, list);
  ZdbFakeRun(list, error);
}
inline void ZdbFakeSend(zan_port*, zan_list* list, zan_error_word*) { ZdbFakeRecord(Sent::kQueued, list); }
inline void ZdbFakeWait(zan_port*, uint32_t timeout, zan_list* list, zan_error_word* error) {
  fake->waitTimeouts.push_back(timeout);
  if (!fake->waitErrors.empty()) {
    *error |= fake->waitErrors.front();
    fake->waitErrors.erase(fake->waitErrors.begin());
    return;
  }
  ZdbFakeRun(list, error);
}
inline void ZdbFakeCancel(zan_port*, uint32_t, zan_error_word*) { ++fake->cancels; }

inline zan_api_table ZdbFakeTable() {
  zan_api_table t{};
  t.api_version[0] = 3;
  t.api_version[1] = 5;
  t.cancel_lists = ZdbFakeCancel;
  t.exchange_list = ZdbFakeExchange;
  t.send_list = ZdbFakeSend;
  t.wait_list = ZdbFakeWait;
  return t;
}

}  // namespace zdbfake
