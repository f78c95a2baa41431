// A device access server for the library's tests, written from the wire protocol's packet
// tables: it welcomes on loopback, accepts every identification, connects, initialises (as
// scripted) and disconnects one device, answers lists with every byte done (reads give zeros) or
// as scripted, keeps the list packets it was sent, and answers channel installs as the test scripts them. It can also say that its port
// has message channels, which LOMA's ports do not. Scripted, it offers several ports with a
// number of devices on each (a chain answers more than device selection 0) and refuses every
// identification without its key. One thread per connection.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "zan/common/ZanSocket.h"
#include "zan/include/ZanApi.h"
#include "zan/include/ZanHubProtocol.h"
#include "zan/include/ZanPackets.h"

namespace apipeer {

class ScriptedServer {
 public:
  // What the server does with a channel install: answer with a channel packet (type 0xD0 or
  // 0xDF with code and flags), a fatal-error reply (type 0xCF with `word`), or nothing (type 0).
  // Without a scripted answer it acknowledges.
  struct InstallAnswer {
    uint8_t type = ZAN_PKTDSC_CHANNEL_ACK;
    uint8_t code = 0;
    uint8_t flags = 0;
    zan_error_word word = 0;
  };

  std::atomic<uint8_t> channel_byte{1};  // byte 88 of the port's name record
  // Nonzero: the next list is answered with a fatal-error reply of this word instead.
  std::atomic<zan_error_word> fatal_next_list{0};
  // The next `failing_lists` lists are answered with this error byte in every entry and no bytes
  // done.
  std::atomic<int> failing_lists{0};
  std::atomic<uint8_t> entry_error{0};
  // Lists are answered this many milliseconds late.
  std::atomic<int> reply_delay_ms{0};

  ScriptedServer() {
    listener_ = zan_listen_tcp("127.0.0.1", 0);
    port_ = zan_socket_port(listener_);
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    accept_.join();
    zan_close_socket(listener_);
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : sessions_) t.join();
    for (int& fd : fds_) zan_close_socket(fd);
  }

  zan_server_info Info() {
    zan_server_info s;
    zan_set_text(s.name, "Scripted");
    zan_set_text(s.port, std::to_string(port_));
    s.pid = static_cast<uint32_t>(getpid());
    std::lock_guard<std::mutex> lock(mu_);
    if (devices_.empty()) s.port_count[ZAN_PORT_DUMMY_DEVICE] = 1;
    for (const auto& [port, count] : devices_)
      s.port_count[port.first] = std::max(s.port_count[port.first], static_cast<uint8_t>(port.second + 1));
    s.key_required = locked_ ? 1 : 0;
    return s;
  }

  // The ports, by (port type, instance), and how many devices each has: device selections 0 to
  // count - 1 connect, "Scripted <type>.<instance>.<selection>", later ones get DEVICE_ACCESS.
  // Unscripted, the server has one DummyDevice port on which every selection connects.
  void ScriptDevices(std::map<std::pair<uint8_t, uint8_t>, uint8_t> devices) {
    std::lock_guard<std::mutex> lock(mu_);
    devices_ = std::move(devices);
  }
  // Identifications with another key get SERVER_LOCKED; the broker's is let in, as servers do.
  void RequireKey(const uint32_t key[4]) {
    std::lock_guard<std::mutex> lock(mu_);
    std::memcpy(key_, key, sizeof key_);
    locked_ = true;
  }
  // The device connects received so far (not the port mappings).
  std::vector<zan_connect_request> Connects() {
    std::lock_guard<std::mutex> lock(mu_);
    return connects_;
  }
  // Client connections let in and still open (the broker's not counted).
  int OpenClients() const { return open_clients_; }

  void ScriptInstall(InstallAnswer a) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_.push_back(a);
  }
  // A channel packet the server sends unasked just before its reply to the next list.
  void ScriptBeforeNextList(const zan_channel_reply& r) {
    std::lock_guard<std::mutex> lock(mu_);
    before_list_.push_back(r);
  }
  // Sends the install answer held back by a dropped install (type 0) now.
  void AnswerLate(const zan_channel_reply& r) {
    std::lock_guard<std::mutex> lock(mu_);
    uint8_t buf[ZAN_CHANNEL_REPLY_SIZE];
    const size_t n = zan_encode_channel_reply(r, buf, sizeof buf);
    for (int fd : fds_) zan_send_all(fd, buf, n);
  }

  // The words the next device inits are answered with (0 once they are used up).
  void ScriptInit(zan_error_word word) {
    std::lock_guard<std::mutex> lock(mu_);
    init_answers_.push_back(word);
  }
  // The options of the device inits received so far.
  std::vector<uint32_t> InitOptions() {
    std::lock_guard<std::mutex> lock(mu_);
    return init_options_;
  }

  // The list packets and channel installs received so far.
  std::vector<std::vector<uint8_t>> Lists() {
    std::lock_guard<std::mutex> lock(mu_);
    return lists_;
  }
  std::vector<zan_channel_install> Installs() {
    std::lock_guard<std::mutex> lock(mu_);
    return installs_;
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard<std::mutex> lock(mu_);
      fds_.push_back(fd);
      const uint8_t index = static_cast<uint8_t>(fds_.size());
      sessions_.emplace_back([this, fd, index] { Serve(fd, index); });
    }
  }

  void Serve(int fd, uint8_t index) {
    uint8_t buf[ZAN_MAX_PACKET_SIZE], out[ZAN_MAX_PACKET_SIZE];
    zan_welcome_packet w;
    w.info = Info();
    zan_send_all(fd, out, zan_encode_welcome(w, out, sizeof out));
    bool client = false;
    for (;;) {
      zan_error_word e = 0;
      if (!zan_receive_packet(fd, buf, e)) break;
      const size_t len = zan_packet_size(buf);
      size_t n = 0;
      switch (buf[2]) {
        case ZAN_PKTCS_CLIENT_ID: {
          const zan_error_word word = Identify(buf, len, client);
          n = zan_encode_word_packet({ZAN_PKTSC_CLIENT_ID, index, word}, out, sizeof out);
          break;
        }
        case ZAN_PKTCSD_CONNECT_TO_DEVICE:
          n = ConnectReply(buf, len, index, out);
          break;
        case ZAN_PKTCSD_DISCONNECT_DEVICE:
          n = zan_encode_word_packet({ZAN_PKTDSC_DISCONNECT_DEVICE, index, 0}, out, sizeof out);
          break;
        case ZAN_PKTCSD_INIT_DEVICE:
          n = zan_encode_word_packet({ZAN_PKTDSC_INIT_DEVICE, index, InitAnswer(buf, len)}, out, sizeof out);
          break;
        case ZAN_PKTCSD_LIST:
          n = ListReply(fd, buf, len, out);
          break;
        case ZAN_PKTCSD_CHANNEL_INSTALL:
          n = InstallReply(buf, len, index, out);
          break;
        default:
          break;
      }
      if (n) zan_send_all(fd, out, n);
    }
    if (client) --open_clients_;
  }

  zan_error_word Identify(const uint8_t* buf, size_t len, bool& client) {
    zan_client_id_request id;
    if (!zan_decode_client_id(buf, len, id)) return ZAN_ERR_CONNECTION;
    const bool broker = zan_text(id.client.name) == ZANHPAS_CLIENT_NAME;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!broker && locked_ && std::memcmp(id.key, key_, sizeof key_) != 0) return ZAN_ERR_SERVER_LOCKED;
    }
    if (!broker && !client) {
      client = true;
      ++open_clients_;
    }
    return 0;
  }

  size_t ConnectReply(const uint8_t* buf, size_t len, uint8_t index, uint8_t* out) {
    zan_connect_request c;
    zan_connect_reply r;
    r.connection = index;
    if (zan_decode_connect(buf, len, c) && !c.map_port_only) {
      std::lock_guard<std::mutex> lock(mu_);
      connects_.push_back(c);
      if (!devices_.empty()) {
        const auto it = devices_.find({c.port_type, c.port_index});
        if (it == devices_.end() || c.device_sel >= it->second) {
          r.error = ZAN_ERR_DEVICE_ACCESS;
        } else {
          zan_set_text(r.device.name, "Scripted " + std::to_string(c.port_type) + "." + std::to_string(c.port_index) +
                                          "." + std::to_string(c.device_sel));
        }
      }
    }
    return zan_encode_connect_reply(r, out, ZAN_MAX_PACKET_SIZE);
  }

  size_t ListReply(int fd, const uint8_t* buf, size_t len, uint8_t* out) {
    zan_list_reader reader;
    if (!reader.Open(buf, len)) return 0;
    if (const int delay = reply_delay_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::vector<zan_channel_reply> before;
    {
      std::lock_guard<std::mutex> lock(mu_);
      lists_.emplace_back(buf, buf + len);
      before.swap(before_list_);
    }
    for (const auto& r : before) {
      uint8_t b[ZAN_CHANNEL_REPLY_SIZE];
      zan_send_all(fd, b, zan_encode_channel_reply(r, b, sizeof b));
    }
    if (const zan_error_word fatal = fatal_next_list.exchange(0))
      return zan_encode_fatal_reply(fatal, out, ZAN_MAX_PACKET_SIZE);
    const uint8_t failure = failing_lists.fetch_sub(1) > 0 ? entry_error.load() : 0;
    if (failing_lists < 0) failing_lists = 0;
    size_t at = ZAN_LIST_HEADER_SIZE;
    zan_wire_transaction t;
    while (reader.Next(t)) {
      const bool access = t.type < ZAN_TRA_64BIT_BASE_ADDR;
      const bool fill = t.type >= ZAN_TRA_FILL && t.type < 0x30;
      const bool reads = access && (t.type & 3) != ZAN_TRA_W;
      out[at] = reads ? ZAN_RES_DATA_FOLLOWS : 0;
      out[at + 1] = failure;
      zan_put_u16(out + at + 2, (access || fill) && !failure ? t.count : 0);
      at += ZAN_RESULT_HEADER_SIZE;
      if (reads) {
        std::memset(out + at, 0, zan_round4(t.count));
        if (t.map == ZAN_MAP_ACCESS_HW && t.address == 0 && t.count == ZAN_ECF_NAME_INFO_SIZE) {
          zan_ecf_name_info record;
          zan_set_text(record.name, "Scripted");
          record.channels = channel_byte;
          zan_encode_ecf_name_info(record, out + at);
        }
        at += zan_round4(t.count);
      }
    }
    const zan_list_header& h = reader.header();
    zan_encode_list_reply_header({h.connection, 0, h.list_id, h.count, h.control}, static_cast<uint16_t>(at), out);
    return at;
  }

  zan_error_word InitAnswer(const uint8_t* buf, size_t len) {
    zan_init_request r;
    std::lock_guard<std::mutex> lock(mu_);
    if (zan_decode_init(buf, len, r)) init_options_.push_back(r.option);
    if (init_answers_.empty()) return 0;
    const zan_error_word word = init_answers_.front();
    init_answers_.pop_front();
    return word;
  }

  size_t InstallReply(const uint8_t* buf, size_t len, uint8_t index, uint8_t* out) {
    zan_channel_install install;
    if (!zan_decode_channel_install(buf, len, install)) return 0;
    InstallAnswer a;
    {
      std::lock_guard<std::mutex> lock(mu_);
      installs_.push_back(install);
      if (!answers_.empty()) {
        a = answers_.front();
        answers_.pop_front();
      }
    }
    if (a.type == ZAN_PKTDSC_FATAL_ERROR) return zan_encode_fatal_reply(a.word, out, ZAN_MAX_PACKET_SIZE);
    if (a.type == 0) return 0;
    return zan_encode_channel_reply({a.type, index, ZAN_PKTCSD_CHANNEL_INSTALL, a.code, a.flags}, out,
                                    ZAN_MAX_PACKET_SIZE);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accept_;
  std::mutex mu_;
  std::vector<int> fds_;
  std::vector<std::thread> sessions_;
  std::deque<InstallAnswer> answers_;
  std::vector<zan_channel_reply> before_list_;
  std::vector<std::vector<uint8_t>> lists_;
  std::vector<zan_channel_install> installs_;
  std::deque<zan_error_word> init_answers_;
  std::vector<uint32_t> init_options_;
  std::map<std::pair<uint8_t, uint8_t>, uint8_t> devices_;
  uint32_t key_[4] = {};
  bool locked_ = false;
  std::vector<zan_connect_request> connects_;
  std::atomic<int> open_clients_{0};
};

}  // namespace apipeer
