// An in-process server built on the library, over memory devices, running its loop on a thread
// of the test, with its broker (a zan_hub process on a private port and ZAN_HOME).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "zan/server/tests/LomaTestClient.h"
#include "zan/serverlib/ZslServer.h"
#include "zan/serverlib/tests/MemoryDevicePort.h"

namespace zsltest {

using lomatest::Client;

struct ServerOptions {
  int jtag = 1;
  bool no_dummy = false;
  bool stalling = false;  // wrap the first port's executor in a StallingExecutor
  uint32_t queue = 4600;
  uint32_t key[4] = {};
  uint32_t packet_timeout_ms = ZSL_DEFAULT_PACKET_TIMEOUT_MS;
};

class Rig {
 public:
  krvtest::Broker broker;  // ZAN_HOME, ZAN_HUB_PORT and KRV_RUNTIME_DIR of its own
  TempDir folder;
  std::vector<std::unique_ptr<MemoryDevice>> devices;
  std::unique_ptr<StallingExecutor> stall;
  zan_server_state* state = nullptr;
  zan_error_word start_error = 0;
  uint16_t port = 0;

  ~Rig() { Stop(); }

  // Creates the server (the broker must be running unless a test wants otherwise) and runs it.
  bool Start(const ServerOptions& o = {}, bool run = true) {
    zan_server_buffer buffer;
    zan_set_text(buffer.info.name, "ZSL Rig");
    buffer.no_dummy_device = o.no_dummy ? 1 : 0;
    buffer.packet_timeout_ms = o.packet_timeout_ms;
    for (int i = 0; i < o.jtag; ++i) {
      devices.push_back(std::make_unique<MemoryDevice>());
      executors_.push_back(zan_port_executor_new(&devices.back()->port, -1, 1));
    }
    if (o.stalling && !executors_.empty()) {
      stall = std::make_unique<StallingExecutor>(executors_[0]);
      executors_[0] = &stall->entry;
    }
    buffer.ports[ZAN_PORT_JTAG].instances = static_cast<uint8_t>(o.jtag);
    buffer.ports[ZAN_PORT_JTAG].executors = executors_.empty() ? nullptr : executors_.data();
    log_ = std::fopen(folder.File("log.txt").c_str(), "w");
    state = zan_server_new(buffer, "zsl_rig", o.key, o.queue, log_, &start_error);
    const std::string text = zan_text(zan_server_get_info(state).port);
    port = static_cast<uint16_t>(text.empty() ? 0 : std::stoi(text));
    if (start_error != 0 || !run) return start_error == 0;
    thread_ = std::thread([this] { zan_server_run(state, &run_error); });
    return true;
  }
  // True when the loop has ended by itself within the bound.
  bool Ended(unsigned ms = 10000) {
    return krvtest::WaitFor([&] { return zan_server_run_state(state) == ZSL_STATE_ENDED; }, ms);
  }
  void Stop() {
    if (state == nullptr) return;
    zan_error_word e = 0;
    zan_server_stop(state, &e);
    if (thread_.joinable()) thread_.join();
    zan_server_delete(state, &e);
    state = nullptr;
    if (log_) std::fclose(log_);
    log_ = nullptr;
  }
  std::string Log() const { return ReadAll(folder.File("log.txt")); }
  zan_error_word run_error = 0;

 private:
  std::vector<zan_port_executor*> executors_;
  std::thread thread_;
  std::FILE* log_ = nullptr;
};

// An init request under the client's connection index.
inline uint64_t Init(Client& c, uint32_t option, const uint32_t key[4]) {
  zan_init_request r;
  r.connection = c.index;
  r.option = option;
  for (int i = 0; i < 4; ++i) r.key[i] = key[i];
  uint8_t p[ZAN_MAX_PACKET_SIZE];
  return c.WordReply(p, zan_encode_init(r, p, sizeof p), ZAN_PKTDSC_INIT_DEVICE);
}

// The word of the next packet when it is a fatal-error reply (any connection byte); else
// 0xBAD0000BAD.
inline uint64_t NextFatal(Client& c) {
  zan_word_packet w;
  if (!c.Receive() || !zan_decode_word_packet(c.buf, c.size, ZAN_PKTDSC_FATAL_ERROR, w)) return 0xBAD0000BADull;
  return w.word;
}

// A client identified and connected to the memory device (selection 0 of port 3, instance 0).
inline std::unique_ptr<Client> Connected(uint16_t port, const char* name = "tester", uint32_t option = ZAN_DIO_HOT_ATTACH) {
  auto c = std::make_unique<Client>();
  if (!c->Open(port) || c->Identify(name) != 0) return nullptr;
  if (c->Connect(ZAN_PORT_JTAG, 0) != 0) return nullptr;
  c->index = c->buf[3];
  if (Init(*c, option, kDeviceKey) != 0) return nullptr;
  return c;
}

}  // namespace zsltest
