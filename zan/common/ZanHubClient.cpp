#include "zan/common/ZanHubClient.h"

#include "zan/common/ZanSocket.h"
#include "zan/include/ZanPackets.h"

bool zan_hub_answers(uint16_t port, uint32_t timeoutMs, uint32_t* pid) {
  int fd = zan_connect_tcp("127.0.0.1", port);
  if (fd < 0) return false;
  zan_set_receive_timeout(fd, timeoutMs);
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  zan_error_word e = 0;
  const bool ok = zan_receive_packet(fd, buf, e) && buf[2] == ZANHPAS_PKT_WELCOME;
  zan_close_socket(fd);  // the broker reports a crashed client and goes on
  zan_welcome_packet welcome;
  // A welcome that has the right type but cannot be decoded still counts as an answer; the pid is
  // then 0.
  if (pid) *pid = ok && zan_decode_welcome(buf, zan_packet_size(buf), welcome) ? welcome.info.pid : 0;
  return ok;
}

zan_peer_owner zan_hub_owner(uint16_t port, uint32_t* uid) {
  int fd = zan_connect_tcp("127.0.0.1", port);
  if (fd < 0) return zan_peer_owner::Unknown;
  const zan_peer_owner owner = zan_peer_owner_of(fd, uid);
  zan_close_socket(fd);
  return owner;
}

bool zan_hub_request(uint16_t port, const uint8_t* packet, size_t len, std::vector<std::vector<uint8_t>>* answer,
                     uint32_t timeoutMs) {
  int fd = zan_connect_tcp("127.0.0.1", port);
  if (fd < 0) return false;
  // Requests go to this user's broker only.
  if (zan_peer_owner_of(fd) != zan_peer_owner::Own) {
    zan_close_socket(fd);
    return false;
  }
  zan_set_receive_timeout(fd, timeoutMs);
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  zan_error_word e = 0;
  zan_welcome_packet w;
  if (!zan_receive_packet(fd, buf, e) || !zan_decode_welcome(buf, zan_packet_size(buf), w) ||
      w.type != ZANHPAS_PKT_WELCOME || w.marker != ZAN_BYTE_ORDER_MARKER) {
    zan_close_socket(fd);
    return false;
  }
  bool ok = zan_send_all(fd, packet, len);
  // A closed connection and a receive timeout both end the loop and leave ok alone, which reports
  // only that the request was sent.
  while (ok && answer) {
    e = 0;
    if (!zan_receive_packet(fd, buf, e)) break;
    answer->emplace_back(buf, buf + zan_packet_size(buf));
  }
  zan_close_socket(fd);
  return ok;
}

bool zan_hub_terminate(uint16_t port, uint32_t guard) {
  uint8_t buf[8];
  const size_t n = zan_encode_word_packet({ZANHPAS_PKT_TERMINATE, 0, guard}, buf, sizeof buf);
  // The packets collected here are not looked at, but passing a null answer would skip the receive
  // loop and return without waiting for the broker to close.
  std::vector<std::vector<uint8_t>> answer;
  return zan_hub_request(port, buf, n, &answer);
}
