/*
 * Decides where a server may listen, whether it runs from its installed folder, and whether a
 * client is the local broker, and it starts that broker and waits for it. The checks on
 * configuration and folders work on text and file status alone, while the listener and peer checks
 * ask the socket for its real addresses. Starting and waiting are separate steps: zan_start_broker
 * returns once the process exists, and zan_wait_for_broker then polls until the port accepts a
 * connection.
 */
#include "zan/common/ZanServerRules.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/core/Time.h"
#include "zan/common/ZanConfigFile.h"
#include "zan/common/ZanHost.h"
#include "zan/common/ZanSocket.h"
#include "zan/include/ZanHubProtocol.h"

bool zan_is_loopback_address(const std::string& address) {
  if (address == "localhost") return true;
  in_addr a{};
  if (inet_pton(AF_INET, address.c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

std::string zan_config_file_problem(const char* path, bool loopback_only) {
  struct stat st {};
  // A path that stat cannot reach is no problem here, so a server without a configuration file
  // gets the empty answer.
  if (stat(path, &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return std::string(path) + (S_ISDIR(st.st_mode) ? " is a folder" : " is no regular file") +
                                   ", not the server's configuration file";
  if (!loopback_only) return {};
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return std::string(path) + ": " + std::strerror(errno);
  const std::string address = zan_config_read_token(file, "ZAN_SERVER_LISTEN_ADDR");
  std::fclose(file);
  if (address.empty() || zan_is_loopback_address(address)) return {};
  return std::string("ZAN_SERVER_LISTEN_ADDR ") + address + " in " + path +
         " is not taken: this server listens on 127.0.0.1 only";
}

bool zan_is_installed_folder(const std::string& here, const std::string& home, const std::string& name) {
  if (name.size() >= 65 || home.empty()) return false;
  std::string folder = here;
  for (char& c : folder)
    if (c == '\\') c = '/';
  std::string root = home;
  for (char& c : root)
    if (c == '\\') c = '/';
  while (!root.empty() && root.back() == '/') root.pop_back();
  // The match is exact text after the slashes are unified: home "/opt/zan/" and name "abc" need
  // the folder "/opt/zan/servers/abc".
  return folder == root + "/servers/" + name;
}

bool zan_is_installed_server(const std::string& name) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return false;
  return zan_is_installed_folder(cwd, zan_home(), name);
}

bool zan_open_server_listeners(const std::string& address, int& listener, int& loopback) {
  const bool any = address == "any" || address == "0.0.0.0" || address.empty();
  loopback = -1;
  // A port that is taken on the loopback interface already is given up for another one.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Port 0 lets the system choose a free port, so each attempt can get a different one.
    listener = zan_listen_tcp(any ? nullptr : address.c_str(), 0);
    if (listener < 0) return false;
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
      zan_close_socket(listener);
      return false;
    }
    const uint32_t ip = ntohl(bound.sin_addr.s_addr);
    if (ip == INADDR_ANY || ip == INADDR_LOOPBACK) return true;
    loopback = zan_listen_tcp("127.0.0.1", static_cast<uint16_t>(zan_socket_port(listener)));
    if (loopback >= 0) return true;
    zan_close_socket(listener);
  }
  return false;
}

bool zan_is_broker_claim(const zan_client_info& client, bool local_peer, uint32_t broker_pid) {
  // A broker pid of 0 stands for none known and matches no client, not even one that reports pid 0
  // itself.
  return local_peer && broker_pid != 0 && client.pid == broker_pid && zan_text(client.name) == ZANHPAS_CLIENT_NAME;
}

bool zan_is_local_peer(int fd) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;
  return peer.sin_family == AF_INET && (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
}

bool zan_start_broker(const std::string& home) {
  std::string root = home;
  for (char& c : root)
    if (c == '\\') c = '/';
  while (!root.empty() && root.back() == '/') root.pop_back();
  if (root.empty()) return false;
  return zan_run_program_in(root + "/zanhpas/zan_hub", root + "/zanhpas");
}

bool zan_wait_for_broker(uint32_t bound_ms) {
  const ULONGLONG start = GetTickCount64();
  DWORD pause = 5;
  // Elapsed time is compared, not a deadline; a bound of 0 returns false without one attempt.
  while (GetTickCount64() - start < bound_ms) {
    int fd = zan_connect_tcp("127.0.0.1", zan_broker_port());
    if (fd >= 0) {
      zan_close_socket(fd);
      return true;
    }
    Sleep(pause);
    // The pause doubles from 5 ms through 10, 20, 40 and 80 to 160 and then stays there, so a
    // quick start is noticed early and a slow one is not polled hard.
    if (pause < 100) pause *= 2;
  }
  return false;
}
