// zan_stop: ends the device access servers the broker on ZAN_HUB_PORT lists and then the broker
// itself, each by its own terminate request, as the family's clients do. Used by the main job's
// script to leave nothing running. Exit code 0 when the broker is gone afterwards (or was not
// running), 1 otherwise.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>

#include "zan/common/ZanHost.h"
#include "zan/common/ZanSocket.h"
#include "zan/include/ZanApi.h"
#include "zan/include/ZanHubProtocol.h"

namespace {

// The folder of this program, where the client library sits beside it.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string text(path, static_cast<size_t>(n));
  return text.substr(0, text.rfind('/'));
}

bool BrokerAnswers(uint16_t port) {
  int fd = zan_connect_tcp("127.0.0.1", port);
  if (fd < 0) return false;
  zan_set_receive_timeout(fd, 2000);
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  zan_error_word e = 0;
  const bool ok = zan_receive_packet(fd, buf, e) && buf[2] == ZANHPAS_PKT_WELCOME;
  zan_close_socket(fd);
  return ok;
}

void TerminateBroker(uint16_t port) {
  int fd = zan_connect_tcp("127.0.0.1", port);
  if (fd < 0) return;
  zan_set_receive_timeout(fd, 5000);
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  zan_error_word e = 0;
  if (zan_receive_packet(fd, buf, e)) {
    const size_t n = zan_encode_word_packet({ZANHPAS_PKT_TERMINATE, 0, ZANHPAS_TERMINATE_GUARD}, buf, sizeof buf);
    if (zan_send_all(fd, buf, n))
      while (zan_receive_packet(fd, buf, e)) {
      }
  }
  zan_close_socket(fd);
}

// Asks every server the broker lists to end; answers how many were asked.
int TerminateServers() {
  void* library = dlopen((ProgramFolder() + "/zan_api.so").c_str(), RTLD_NOW);
  if (!library) return 0;
  auto load = reinterpret_cast<zan_api_load_fn>(dlsym(library, ZAN_API_LOAD_NAME));
  zan_error_word e = 0;
  const zan_api_table* api = load ? load(4, &e) : nullptr;
  if (!api) return 0;
  zan_client_info client;
  zan_set_text(client.name, "zan_stop");
  api->init(&client, &e);
  if (e != 0) return 0;
  zan_server_list list;
  api->get_zan_servers("localhost", &list, &e);
  int asked = 0;
  for (uint32_t i = 0; e == 0 && i < list.count; ++i) {
    const uint32_t key[4] = {};
    zan_error_word pe = 0;
    zan_port* port = api->open_port(nullptr, &list.servers[i], key, &pe);
    if (!port) continue;
    api->terminate_server(port, 0, &pe);
    api->close_port(port, &pe);
    ++asked;
  }
  api->exit(1000, &e);
  return asked;
}

}  // namespace

int main() {
  const uint16_t port = zan_broker_port();
  if (!BrokerAnswers(port)) return 0;
  const int servers = TerminateServers();
  TerminateBroker(port);
  for (int i = 0; i < 100 && BrokerAnswers(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool gone = !BrokerAnswers(port);
  std::printf("zan_stop: %d server%s asked to end, broker on port %u %s\n", servers, servers == 1 ? "" : "s",
              static_cast<unsigned>(port), gone ? "ended" : "still answers");
  return gone ? 0 : 1;
}
