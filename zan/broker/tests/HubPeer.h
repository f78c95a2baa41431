// Test helpers for the broker and the servers that register with it: a private installation
// folder, a free port, and a small broker client written from the broker's packet table.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Process.h"
#include "platform/core/Time.h"
#include "tests/support/TempDir.h"
#include "zan/common/ZanSocket.h"
#include "zan/include/ZanHubProtocol.h"

namespace hubpeer {

// A TCP port nothing listens on right now.
inline uint16_t FreePort() {
  int fd = zan_listen_tcp("127.0.0.1", 0);
  const int port = zan_socket_port(fd);
  zan_close_socket(fd);
  return static_cast<uint16_t>(port);
}

// Waits until `cond` holds, at most `ms` milliseconds.
inline bool WaitFor(const std::function<bool()>& cond, DWORD ms = 20000) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (cond()) return true;
    if (GetTickCount64() - start > ms) return false;
    Sleep(5);
  }
}

// Sends one request to the broker and collects every packet of its answer until it closes.
// False when the broker cannot be reached or its welcome is wrong.
inline bool Request(uint16_t port, const uint8_t* packet, size_t len, std::vector<std::vector<uint8_t>>* answer) {
  int fd = zan_connect_tcp("127.0.0.1", port);
  if (fd < 0) return false;
  zan_set_receive_timeout(fd, 30000);
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  zan_error_word e = 0;
  zan_welcome_packet w;
  if (!zan_receive_packet(fd, buf, e) || !zan_decode_welcome(buf, zan_packet_size(buf), w) ||
      w.type != ZANHPAS_PKT_WELCOME || w.marker != ZAN_BYTE_ORDER_MARKER) {
    zan_close_socket(fd);
    return false;
  }
  bool ok = zan_send_all(fd, packet, len);
  while (ok && answer) {
    e = 0;
    if (!zan_receive_packet(fd, buf, e)) break;
    answer->emplace_back(buf, buf + zan_packet_size(buf));
  }
  zan_close_socket(fd);
  return ok;
}

inline bool BrokerUp(uint16_t port) {
  int fd = zan_connect_tcp("127.0.0.1", port);
  if (fd < 0) return false;
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  zan_error_word e = 0;
  zan_set_receive_timeout(fd, 5000);
  const bool ok = zan_receive_packet(fd, buf, e) && buf[2] == ZANHPAS_PKT_WELCOME;
  zan_close_socket(fd);  // the broker reports a crashed client and goes on
  return ok;
}

inline zan_client_info TestClient() {
  zan_client_info c;
  zan_set_text(c.name, "hub test");
  c.pid = static_cast<uint32_t>(getpid());
  return c;
}

// The server list of the broker ('1'); false when the answer is not a well-formed list.
inline bool List(uint16_t port, uint32_t selector, std::vector<zan_server_info>* out) {
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  const size_t n = zanhpas_encode_get_servers({selector, TestClient()}, buf, sizeof buf);
  std::vector<std::vector<uint8_t>> answer;
  if (!Request(port, buf, n, &answer) || answer.empty()) return false;
  out->clear();
  for (size_t i = 0; i < answer.size(); ++i) {
    zanhpas_server_entry e;
    if (!zanhpas_decode_server_entry(answer[i].data(), answer[i].size(), e)) return false;
    if (e.last != (i + 1 == answer.size() ? 1 : 0)) return false;
    if (answer.size() == 1 && e.count == 0) break;  // the empty answer
    if (e.count != answer.size()) return false;
    out->push_back(e.info);
  }
  return true;
}

inline size_t Running(uint16_t port) {
  std::vector<zan_server_info> list;
  return List(port, ZANHPAS_SELECT_RUNNING, &list) ? list.size() : static_cast<size_t>(-1);
}

// Asks the broker to start a server by name ('5'); the result word, or 0xFFFFFFFF.
inline uint32_t StartByName(uint16_t port, const char* name) {
  zanhpas_start_server s;
  s.client = TestClient();
  zan_set_text(s.info.name, name);
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  const size_t n = zanhpas_encode_start_server(s, buf, sizeof buf);
  std::vector<std::vector<uint8_t>> answer;
  zan_word_packet r;
  if (!Request(port, buf, n, &answer) || answer.size() != 1 ||
      !zan_decode_word_packet(answer[0].data(), answer[0].size(), ZANHPAS_PKT_START_RESULT, r))
    return 0xFFFFFFFFu;
  return r.word;
}

inline bool Terminate(uint16_t port, uint32_t guard) {
  uint8_t buf[8];
  const size_t n = zan_encode_word_packet({ZANHPAS_PKT_TERMINATE, 0, guard}, buf, sizeof buf);
  std::vector<std::vector<uint8_t>> answer;
  return Request(port, buf, n, &answer);
}

// A broker process with its own port, lock folder and installation folder.
struct Hub {
  TempDir home;
  TempDir runtime;
  uint16_t port = FreePort();
  platform::Process process;

  Hub() {
    std::filesystem::create_directories(home.Path() + "/zanhpas");
    std::filesystem::create_directories(home.Path() + "/servers");
    setenv("ZAN_HOME", home.Path().c_str(), 1);
    setenv("ZAN_HUB_PORT", std::to_string(port).c_str(), 1);
    setenv("KRV_RUNTIME_DIR", runtime.Path().c_str(), 1);
  }
  ~Hub() {
    if (process.IsRunning()) {
      Terminate(port, ZANHPAS_TERMINATE_GUARD);
      if (process.Wait(5000) != WAIT_OBJECT_0) process.Terminate();
    }
  }
  bool Start() {
    if (!process.Start(std::string(KRV_BIN_DIR) + "/zan_hub", {})) return false;
    return WaitFor([&] { return BrokerUp(port) || !process.IsRunning(); }) && process.IsRunning();
  }
};

}  // namespace hubpeer
