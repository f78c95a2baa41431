// Feeds a stream of packets to the server's packet handlers on a connection whose client is
// identified, bound to the unlocked dummy device and holds a reservation; replies go to a
// socket pair that is drained after every packet. Faults show as sanitizer reports.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "zan/include/ZanPackets.h"
#include "zan/server/ZanServer.h"

namespace {

void Drain(int fd) {
  uint8_t sink[4096];
  while (read(fd, sink, sizeof sink) > 0) {
  }
}

void Feed(ZanServer& server, zan_connection& c, const uint8_t* packet, size_t len, int drain) {
  std::memcpy(c.buf, packet, len);
  bool identification = false, terminate = false;
  server.HandlePacket(c, len, identification, terminate);
  Drain(drain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  fcntl(sv[1], F_SETFL, O_NONBLOCK);
  const int big = 1 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  {
    zan_server_info info;
    zan_fill_loma_server_info(info, 0);
    CZsExecLayerDevice layer(nullptr, {});
    layer.InitSlots();
    zan_server_params params;
    ZanServer server(info, layer, params, "");
    zan_connection c;
    c.fd = sv[0];
    c.index = 1;
    c.local_peer = true;
    uint8_t p[ZAN_MAX_PACKET_SIZE];
    zan_client_id_request id;
    zan_set_text(id.client.name, "fuzz");
    Feed(server, c, p, zan_encode_client_id(id, p, sizeof p), sv[1]);
    Feed(server, c, p, zan_encode_connect({1, ZAN_PORT_DUMMY_DEVICE, 0, 0, 0}, p, sizeof p), sv[1]);
    zan_init_request init;
    std::memcpy(init.key, ZAN_DUMMY_DEVICE_KEY, sizeof ZAN_DUMMY_DEVICE_KEY);
    Feed(server, c, p, zan_encode_init(init, p, sizeof p), sv[1]);
    zan_list_builder reserve(p, sizeof p, {1, 1, 0, ZAN_LC_RESERVE_ADDR_RANGE, 0});
    reserve.Add({ZAN_TRA_W, 0, 0x0040, 0x100, nullptr, 0});
    Feed(server, c, p, reserve.Finish(), sv[1]);

    // The input is a sequence of packets, each led by its 16-bit size.
    size_t at = 0;
    while (at + 2 <= size) {
      size_t len = zan_get_u16(data + at);
      if (len < 2) len = 2;
      if (len > ZAN_MAX_PACKET_SIZE) len = ZAN_MAX_PACKET_SIZE;
      if (len > size - at) len = size - at;
      // Terminate requests are left out: they would only end the stream early.
      if (len >= 3 && data[at + 2] != ZAN_PKTCS_TERMINATE_SERVER) Feed(server, c, data + at, len, sv[1]);
      at += len;
    }
    c.fd = -1;
    if (c.identified) layer.FreeSession(c.session);
  }
  close(sv[0]);
  close(sv[1]);
  return 0;
}
