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
#include "zan/common/ZanHubClient.h"
#include "zan/include/ZanApi.h"

namespace {

// The folder of this program, where the client library sits beside it.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string text(path, static_cast<size_t>(n));
  return text.substr(0, text.rfind('/'));
}

// Asks every server the broker lists to end (the client library opens this user's only);
// answers how many were asked.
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
  if (!zan_hub_answers(port, 2000)) return 0;
  // Only this user's broker and servers are ended; another user's are left alone.
  uint32_t uid = 0;
  if (const zan_peer_owner owner = zan_hub_owner(port, &uid); owner != zan_peer_owner::Own) {
    std::printf("zan_stop: the broker on port %u is held by %s, not by user %u; not ended\n",
                static_cast<unsigned>(port), zan_peer_owner_text(owner, uid).c_str(),
                static_cast<unsigned>(geteuid()));
    return 1;
  }
  const int servers = TerminateServers();
  zan_hub_terminate(port);
  for (int i = 0; i < 100 && zan_hub_answers(port, 2000); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool gone = !zan_hub_answers(port, 2000);
  std::printf("zan_stop: %d server%s asked to end, broker on port %u %s\n", servers, servers == 1 ? "" : "s",
              static_cast<unsigned>(port), gone ? "ended" : "still answers");
  return gone ? 0 : 1;
}
