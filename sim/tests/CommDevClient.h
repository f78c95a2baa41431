// Test helper: the host side of the communication device's link frames, written from
// sim/README.md ("The communication-device link"). It runs over any transport that takes one
// request frame and returns one reply frame (FrameTransport of BridgeClient.h over TCP, or the
// link in process).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/tests/BridgeClient.h"

namespace sim::test {

class CommDevClient {
 public:
  static constexpr uint16_t kCommandKind = 0x27, kTraceKind = 0x41;

  explicit CommDevClient(BridgeClient::Transport t) : transport_(std::move(t)) {}

  static void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  static void Put32(Bytes& b, uint32_t v) { BridgeClient::Put32(b, v); }
  static uint16_t Get16(const Bytes& b, size_t at) {
    return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
  }
  static uint32_t Get32(const Bytes& b, size_t at) { return BridgeClient::Get32(b, at); }

  // One frame; returns the frame status (0xFF: no or a malformed reply) and the fields.
  uint8_t Call(uint8_t op, const Bytes& payload, Bytes* fields = nullptr) {
    Bytes r = transport_(BridgeClient::Frame(op, payload));
    if (r.size() < 5 || Get32(r, 0) != r.size() - 4) return 0xFF;
    if (fields) fields->assign(r.begin() + 5, r.end());
    return r[4];
  }

  // Opens a channel; `description` gets its three words.
  uint8_t Open(uint16_t kind, uint32_t flags, uint32_t* handle, uint32_t description[3] = nullptr) {
    Bytes p, f;
    Put16(p, kind);
    Put32(p, flags);
    const uint8_t st = Call(1, p, &f);
    *handle = Get32(f, 0);
    if (description)
      for (int i = 0; i < 3; ++i) description[i] = Get32(f, 4 + 4 * i);
    return st;
  }
  uint8_t Close(uint32_t handle) {
    Bytes p;
    Put32(p, handle);
    return Call(2, p);
  }
  // One probe command: the frame status; `status` the probe's, `reply` its bytes.
  uint8_t Command(uint32_t handle, uint16_t code, const Bytes& param, const Bytes& data, uint16_t* status,
                  Bytes* reply) {
    Bytes p, f;
    Put32(p, handle);
    Put16(p, code);
    Put32(p, static_cast<uint32_t>(param.size()));
    p.insert(p.end(), param.begin(), param.end());
    Put32(p, static_cast<uint32_t>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    const uint8_t st = Call(3, p, &f);
    *status = Get16(f, 0);
    const uint32_t n = Get32(f, 2);
    reply->assign(f.begin() + std::min<size_t>(6, f.size()), f.end());
    if (reply->size() != n) return 0xFE;  // the count must match the bytes that follow
    return st;
  }
  uint8_t Texts(std::string* type, uint32_t* serial, std::string* firmware) {
    Bytes f;
    const uint8_t st = Call(4, {}, &f);
    if (f.size() != 132) return 0xFE;
    *type = std::string(reinterpret_cast<const char*>(f.data()));
    *serial = Get32(f, 64);
    *firmware = std::string(reinterpret_cast<const char*>(f.data() + 68));
    return st;
  }

 private:
  BridgeClient::Transport transport_;
};

}  // namespace sim::test
