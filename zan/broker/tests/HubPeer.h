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
#include "tests/support/ProcessRig.h"
#include "zan/common/ZanSocket.h"
#include "zan/include/ZanHubProtocol.h"

namespace hubpeer {

// The broker client of the test bench (tests/support/ProcessRig.h).
using krvtest::BrokerUp;
using krvtest::FreePort;
using krvtest::WaitFor;

// Sends one request to the broker and collects every packet of its answer until it closes.
// False when the broker cannot be reached or its welcome is wrong.
inline bool Request(uint16_t port, const uint8_t* packet, size_t len, std::vector<std::vector<uint8_t>>* answer) {
  return krvtest::BrokerRequest(port, packet, len, answer);
}

inline zan_client_info TestClient() {
  zan_client_info c;
  zan_set_text(c.name, "hub test");
  c.pid = static_cast<uint32_t>(getpid());
  return c;
}

// The server list of the broker ('1'); false when the answer is not a well-formed list.
inline bool List(uint16_t port, uint32_t selector, std::vector<zan_server_info>* out) {
  return krvtest::BrokerList(port, selector, out, "hub test");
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

inline bool Terminate(uint16_t port, uint32_t guard) { return krvtest::TerminateBroker(port, guard); }

// A broker process with its own port, lock folder and installation folder.
using Hub = krvtest::Broker;

}  // namespace hubpeer
