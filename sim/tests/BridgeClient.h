// Test helper: the client side of the FTDI bridge frames, written from sim/README.md. It runs
// over any transport that takes one request frame and returns one reply frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim::test {

using Bytes = std::vector<uint8_t>;

struct DeviceInfo {
  uint32_t flags, type, id, location;
  std::string serial, description;
};

class BridgeClient {
 public:
  // Takes a whole request frame (with its length), returns a whole reply frame.
  using Transport = std::function<Bytes(const Bytes&)>;
  explicit BridgeClient(Transport t) : transport_(std::move(t)) {}

  static void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  static uint32_t Get32(const Bytes& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
  }
  static Bytes Frame(uint8_t op, const Bytes& payload) {
    Bytes f;
    Put32(f, static_cast<uint32_t>(payload.size() + 1));
    f.push_back(op);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
  }
  // Sends one call; returns the status and leaves the reply's fields (after the status) in body.
  uint8_t Call(uint8_t op, const Bytes& payload, Bytes* body = nullptr) {
    Bytes r = transport_(Frame(op, payload));
    if (r.size() < 5 || Get32(r, 0) != r.size() - 4) return 0xFF;
    if (body) body->assign(r.begin() + 5, r.end());
    return r[4];
  }

  uint8_t List(std::vector<DeviceInfo>* out) {
    Bytes b;
    uint8_t st = Call(1, {}, &b);
    uint32_t n = Get32(b, 0);
    for (uint32_t i = 0; i < n && 4 + (i + 1) * 96 <= b.size(); ++i) {
      size_t at = 4 + i * 96;
      DeviceInfo d{Get32(b, at), Get32(b, at + 4), Get32(b, at + 8), Get32(b, at + 12), {}, {}};
      d.serial = std::string(reinterpret_cast<const char*>(&b[at + 16]));
      d.description = std::string(reinterpret_cast<const char*>(&b[at + 32]));
      out->push_back(d);
    }
    return st;
  }
  uint8_t Open(uint32_t mode, uint32_t index, const std::string& name, uint32_t* handle) {
    Bytes p, b;
    Put32(p, mode);
    Put32(p, index);
    for (size_t i = 0; i < 64; ++i) p.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    uint8_t st = Call(2, p, &b);
    *handle = Get32(b, 0);
    return st;
  }
  uint8_t Simple(uint8_t op, uint32_t handle) {
    Bytes p;
    Put32(p, handle);
    return Call(op, p);
  }
  uint8_t SetBitMode(uint32_t handle, uint8_t mask, uint8_t mode) {
    Bytes p;
    Put32(p, handle);
    p.push_back(mask);
    p.push_back(mode);
    return Call(7, p);
  }
  uint8_t Write(uint32_t handle, const Bytes& data, uint32_t* written = nullptr) {
    Bytes p, b;
    Put32(p, handle);
    Put32(p, static_cast<uint32_t>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    uint8_t st = Call(8, p, &b);
    if (written) *written = Get32(b, 0);
    return st;
  }
  uint8_t Queue(uint32_t handle, uint32_t* count) {
    Bytes b;
    uint8_t st = Call(9, [&] { Bytes p; Put32(p, handle); return p; }(), &b);
    *count = Get32(b, 0);
    return st;
  }
  uint8_t Read(uint32_t handle, uint32_t n, Bytes* data) {
    Bytes p, b;
    Put32(p, handle);
    Put32(p, n);
    uint8_t st = Call(10, p, &b);
    uint32_t got = Get32(b, 0);
    data->assign(b.begin() + (b.size() >= 4 ? 4 : b.size()), b.end());
    if (data->size() != got) return 0xFE;  // the count must match the bytes that follow
    return st;
  }

 private:
  Transport transport_;
};

// The transport over a connected TCP link (a test link with SendAll and ReadExact): one request
// frame out, one reply frame with its length back; an empty frame when the link fails.
template <typename Link>
BridgeClient::Transport FrameTransport(Link& link) {
  return [&link](const Bytes& frame) {
    Bytes reply(4);
    if (!link.SendAll(frame.data(), frame.size()) || !link.ReadExact(reply.data(), 4)) return Bytes{};
    reply.resize(4 + BridgeClient::Get32(reply, 0));
    if (!link.ReadExact(reply.data() + 4, reply.size() - 4)) return Bytes{};
    return reply;
  };
}

}  // namespace sim::test
