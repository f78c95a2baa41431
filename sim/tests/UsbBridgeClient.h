// Test helper: the client side of the USB bridge frames, written from sim/README.md ("The USB
// bridge"). It runs over any transport that takes one request frame and returns one reply frame
// (FrameTransport of BridgeClient.h over a TCP link, or the bridge in process).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/tests/BridgeClient.h"

namespace sim::test {

// Builds request payloads for the USB bridge and unpacks its reply bodies, with multi-byte numbers
// in little-endian order. Each operation passes its number and payload through Call to the one
// BridgeClient, and hands back the status byte it gets. List yields paths, Open turns a path into
// a handle, and the other device operations take that handle. SetConfiguration must come before
// bulk transfers, which otherwise answer kWrongEndpoint.
struct UsbDeviceInfo {
  uint32_t id;
  uint16_t vid, pid;
  std::string path;
};

class UsbBridgeClient {
 public:
  enum : uint8_t { kOk = 0, kInvalidHandle = 1, kNoDevice = 2, kWrongEndpoint = 3, kIoError = 4, kParameter = 6 };
  explicit UsbBridgeClient(BridgeClient::Transport t) : client_(std::move(t)) {}

  static void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  // The path field is 64 bytes wide: a shorter path is filled with zeros, a longer one is cut and
  // then carries no terminator.
  static void PutPath(Bytes& b, const std::string& path) {
    for (size_t i = 0; i < 64; ++i) b.push_back(i < path.size() ? static_cast<uint8_t>(path[i]) : 0);
  }
  // Stops at the first zero, at the field's width or at the end of the body, so a full-width or
  // truncated field is read within bounds.
  static std::string Text(const Bytes& b, size_t at, size_t width) {
    std::string s;
    for (size_t i = at; i < at + width && i < b.size() && b[i]; ++i) s += static_cast<char>(b[i]);
    return s;
  }

  uint8_t Call(uint8_t op, const Bytes& payload, Bytes* body = nullptr) { return client_.Call(op, payload, body); }

  uint8_t List(std::vector<UsbDeviceInfo>* out) {
    Bytes b;
    const uint8_t st = Call(1, {}, &b);
    const uint32_t n = BridgeClient::Get32(b, 0);
    // A record is 72 bytes: id 4, vid 2, pid 2, path 64. The second starts at 4 + 72 = 76 and is
    // taken only if the body has at least 148 bytes, whatever the count says. Records are
    // appended, so the caller clears the list.
    for (uint32_t i = 0; i < n && 4 + (i + 1) * 72 <= b.size(); ++i) {
      const size_t at = 4 + i * 72;
      out->push_back({BridgeClient::Get32(b, at), static_cast<uint16_t>(b[at + 4] | (b[at + 5] << 8)),
                      static_cast<uint16_t>(b[at + 6] | (b[at + 7] << 8)), Text(b, at + 8, 64)});
    }
    return st;
  }
  uint8_t Open(const std::string& path, uint32_t* handle) {
    Bytes p, b;
    PutPath(p, path);
    const uint8_t st = Call(2, p, &b);
    *handle = BridgeClient::Get32(b, 0);
    return st;
  }
  uint8_t Close(uint32_t handle) {
    Bytes p;
    BridgeClient::Put32(p, handle);
    return Call(3, p);
  }
  uint8_t Descriptor(uint32_t handle, uint8_t type, uint8_t index, uint16_t max, Bytes* out) {
    Bytes p, b;
    BridgeClient::Put32(p, handle);
    p.push_back(type);
    p.push_back(index);
    Put16(p, max);
    const uint8_t st = Call(4, p, &b);
    // Skips the length word; a body under 4 bytes gives an empty result instead of an iterator
    // past the end.
    out->assign(b.begin() + (b.size() >= 4 ? 4 : b.size()), b.end());
    // 0xFE lies outside the status enum and replaces the bridge's status when the length word
    // differs from the bytes received.
    return out->size() == BridgeClient::Get32(b, 0) ? st : 0xFE;
  }
  uint8_t SetConfiguration(uint32_t handle, uint8_t configuration, uint8_t interface = 0, uint8_t alternate = 0) {
    Bytes p;
    BridgeClient::Put32(p, handle);
    p.insert(p.end(), {configuration, interface, alternate});
    return Call(5, p);
  }
  uint8_t BulkWrite(uint32_t handle, uint8_t endpoint, const Bytes& data, uint32_t* written = nullptr) {
    Bytes p, b;
    BridgeClient::Put32(p, handle);
    p.push_back(endpoint);
    BridgeClient::Put32(p, static_cast<uint32_t>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    const uint8_t st = Call(6, p, &b);
    // Set whatever the status is, so check the status first.
    if (written) *written = BridgeClient::Get32(b, 0);
    return st;
  }
  uint8_t BulkRead(uint32_t handle, uint8_t endpoint, uint32_t max, Bytes* data) {
    Bytes p, b;
    BridgeClient::Put32(p, handle);
    p.push_back(endpoint);
    BridgeClient::Put32(p, max);
    const uint8_t st = Call(7, p, &b);
    data->assign(b.begin() + (b.size() >= 4 ? 4 : b.size()), b.end());
    return data->size() == BridgeClient::Get32(b, 0) ? st : 0xFE;
  }
  uint8_t ResetPipe(uint32_t handle, uint8_t endpoint) {
    Bytes p;
    BridgeClient::Put32(p, handle);
    p.push_back(endpoint);
    return Call(8, p);
  }
  // Arrivals (1) and removals (2) since the last call, with the path.
  uint8_t Events(std::vector<std::pair<uint8_t, std::string>>* out) {
    Bytes b;
    const uint8_t st = Call(9, {}, &b);
    const uint32_t n = BridgeClient::Get32(b, 0);
    // An event is 65 bytes, a kind and a 64-byte path: the second has its kind at 69 and its path
    // at 70. Events are appended to what the caller already holds.
    for (uint32_t i = 0; i < n && 4 + (i + 1) * 65 <= b.size(); ++i)
      out->emplace_back(b[4 + i * 65], Text(b, 5 + i * 65, 64));
    return st;
  }

 private:
  BridgeClient client_;
};

}  // namespace sim::test
