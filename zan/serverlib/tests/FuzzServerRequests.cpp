// Feeds a byte stream of request packets to a server built on the library, on a connection
// that is identified, connected to a device and has unlocked it: the first byte's low bit picks
// the memory device (no channels) or the DummyDevice (channels and its echo). The server runs
// unregistered in this process. Faults show as sanitizer reports; a terminate request that ends
// the server gets a new one for the next input.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "zan/common/ZanSocket.h"
#include "zan/include/ZanPackets.h"
#include "zan/serverlib/ZslServer.h"
#include "zan/serverlib/tests/MemoryDevicePort.h"

namespace {

struct Server {
  zsltest::MemoryDevice device;
  zan_port_executor* executor = nullptr;
  zan_server_state* state = nullptr;
  std::thread loop;
  uint16_t port = 0;

  Server() {
    executor = zan_port_executor_new(&device.port, -1, 1);
    zan_server_buffer buffer;
    buffer.ports[ZAN_PORT_JTAG].instances = 1;
    buffer.ports[ZAN_PORT_JTAG].executors = &executor;
    zan_error_word error = 0;
    state = zan_server_new(buffer, "fuzz", nullptr, 4600, nullptr, &error);
    port = static_cast<uint16_t>(std::atoi(zan_text(zan_server_get_info(state).port).c_str()));
    loop = std::thread([this] {
      zan_error_word e = 0;
      zan_server_run(state, &e);
    });
  }
  ~Server() {
    zan_error_word e = 0;
    zan_server_stop(state, &e);
    loop.join();
    zan_server_delete(state, &e);
  }
};

bool Exchange(int fd, const uint8_t* packet, size_t n) {
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  zan_error_word e = 0;
  return zan_send_all(fd, packet, n) && zan_receive_packet(fd, buf, e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    setenv("ZAN_HUB_PORT", "1", 1);  // no broker: the server runs unregistered
    unsetenv("ZAN_HOME");
    return true;
  }();
  (void)once;
  static Server* server = new Server;
  if (zan_server_run_state(server->state) == ZSL_STATE_ENDED) {
    delete server;
    server = new Server;
  }
  int fd = zan_connect_tcp("127.0.0.1", server->port);
  if (fd < 0) return 0;
  zan_set_receive_timeout(fd, 5000);
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  zan_error_word e = 0;
  zan_receive_packet(fd, buf, e);  // the welcome
  zan_client_id_request id;
  zan_set_text(id.client.name, "fuzz");
  const bool dummy = size > 0 && (data[0] & 1);
  const uint8_t port_type = dummy ? ZAN_PORT_DUMMY_DEVICE : ZAN_PORT_JTAG;
  bool ready = Exchange(fd, buf, zan_encode_client_id(id, buf, sizeof buf)) &&
               Exchange(fd, buf, zan_encode_connect({0, port_type, 0, 0, 0}, buf, sizeof buf));
  const uint8_t index = buf[3];
  zan_init_request init;
  init.connection = index;
  for (int i = 0; i < 4; ++i) init.key[i] = dummy ? ZAN_DUMMY_DEVICE_KEY[i] : zsltest::kDeviceKey[i];
  ready = ready && Exchange(fd, buf, zan_encode_init(init, buf, sizeof buf));
  if (ready && size > 1) {
    zan_send_all(fd, data + 1, size - 1);
    shutdown(fd, SHUT_WR);
    while (recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }
  zan_close_socket(fd);
  return 0;
}
