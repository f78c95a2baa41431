// A small HDL simulator peer for tests: it listens on loopback, greets the first connection,
// logs every command it receives and answers each with one NUL-terminated text.
#pragma once

#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zan/common/ZanSocket.h"
#include "zan/probe/ZanSimHost.h"

namespace hdlsim {

class SimPeer {
 public:
  // `greeting` is sent on accept; after `dropAfter` commands (0: never) the peer hangs up.
  explicit SimPeer(std::string greeting, size_t dropAfter = 0) : greeting_(std::move(greeting)), dropAfter_(dropAfter) {
    listen_ = zan_listen_tcp("127.0.0.1", 0);
    port_ = static_cast<uint32_t>(zan_socket_port(listen_));
    thread_ = std::thread([this] { Run(); });
  }
  ~SimPeer() {
    shutdown(listen_, SHUT_RDWR);
    zan_close_socket(listen_);
    thread_.join();
  }
  zan_sim_host Host() const {
    zan_sim_host h;
    std::strcpy(h.host, "127.0.0.1");
    h.port = port_;
    return h;
  }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(m_);
    return commands_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_);
    commands_.clear();
  }
  std::string telegramAnswer = "OK 0x15 0x0000000A00000005";

 private:
  void Run() {
    int fd = accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    zan_send_all(fd, greeting_.c_str(), greeting_.size() + 1);
    char buf[4096];
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      std::string cmd(buf, static_cast<size_t>(n));
      size_t count;
      {
        std::lock_guard<std::mutex> lock(m_);
        commands_.push_back(cmd);
        count = commands_.size();
      }
      if (dropAfter_ && count >= dropAfter_) break;
      std::string answer = cmd.rfind("qlk_telegram", 0) == 0 ? telegramAnswer : "OK";
      zan_send_all(fd, answer.c_str(), answer.size() + 1);
    }
    zan_close_socket(fd);
  }

  std::string greeting_;
  size_t dropAfter_;
  int listen_ = -1;
  uint32_t port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::vector<std::string> commands_;
};

}  // namespace hdlsim
