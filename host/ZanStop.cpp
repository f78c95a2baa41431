// zan_stop: ends the device access servers the broker on ZAN_HUB_PORT lists and then the broker
// itself, each by its own terminate request, as the family's clients do. Used by the main job's
// script to leave nothing running. Exit code 0 when the broker is gone afterwards (or was not
// running), 1 otherwise; no broker on the port says so on standard output.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>

#include "zan/common/ZanHost.h"
#include "zan/common/ZanHubClient.h"
#include "zan/common/ZanSocket.h"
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

constexpr const char* kUsage =
    "usage: zan_stop [--help]\n"
    "Ends the device access servers the broker on ZAN_HUB_PORT (default 3498) lists, each by its\n"
    "own terminate request, and then the broker. It takes no arguments. Exit code 0 when no broker\n"
    "answers afterwards (also when none was running), 1 when one still answers or the port is held\n"
    "by a program that is not the broker, 2 for a usage error or a ZAN_HUB_PORT that is no port.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const int code = zan_check_no_arguments(argc, argv, "zan_stop", kUsage); code >= 0) return code;
  if (const std::string problem = zan_broker_port_problem(); !problem.empty()) {
    std::fprintf(stderr, "zan_stop: %s\n", problem.c_str());
    return 2;
  }
  const uint16_t port = zan_broker_port();
  if (!zan_hub_answers(port, 2000)) {
    // Nothing listening is nothing to stop; something else on the port is not ours to end.
    int fd = zan_connect_tcp("127.0.0.1", port);
    if (fd < 0) {
      std::printf("zan_stop: no broker runs on port %u, nothing to stop\n", static_cast<unsigned>(port));
      return 0;
    }
    zan_close_socket(fd);
    std::fprintf(stderr, "zan_stop: port %u is held by a program that is not the broker; nothing was stopped\n",
                 static_cast<unsigned>(port));
    return 1;
  }
  // Only this user's broker and servers are ended; another user's are left alone.
  uint32_t uid = 0;
  if (const zan_peer_owner owner = zan_hub_owner(port, &uid); owner != zan_peer_owner::Own) {
    std::fprintf(stderr, "zan_stop: the broker on port %u is held by %s, not by user %u; not ended\n",
                 static_cast<unsigned>(port), zan_peer_owner_text(owner, uid).c_str(),
                 static_cast<unsigned>(geteuid()));
    return 1;
  }
  const int servers = TerminateServers();
  zan_hub_terminate(port);
  for (int i = 0; i < 100 && zan_hub_answers(port, 2000); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool gone = !zan_hub_answers(port, 2000);
  if (!gone) {
    std::fprintf(stderr, "zan_stop: %d server%s asked to end, but the broker on port %u still answers\n", servers,
                 servers == 1 ? "" : "s", static_cast<unsigned>(port));
    return 1;
  }
  std::printf("zan_stop: %d server%s asked to end, broker on port %u ended\n", servers, servers == 1 ? "" : "s",
              static_cast<unsigned>(port));
  return 0;
}
