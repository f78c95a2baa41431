// Test doubles of the performance meter's core: a scripted UI that records what the windows
// were told and answers their questions from queues, and a client library table over scripted
// servers (devices per port instance and selection, a server key, list answers).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zan/tools/PerfMeter.h"

namespace perftest {

class ScriptUi : public perf_ui {
 public:
  std::vector<std::string> alerts;
  std::string rows[PERF_MAX_ENTRIES];
  bool select_shown = false;
  int dispatches = 0;
  uint64_t now_ms = 0;  // advanced by each dispatch by the time it was given
  // Runs at each dispatch with its number (1, 2, ...); a test clicks here.
  std::function<void(int)> on_dispatch;
  // Answers of the password window: {claim, unlock}, or none for Abort.
  std::deque<std::optional<std::pair<std::string, std::string>>> passwords;
  std::vector<std::string> password_servers;  // the server each showing named
  std::vector<bool> password_locked;
  std::deque<std::optional<std::string>> device_keys;  // key texts, or none for Abort
  int device_key_asks = 0;
  // What the clock dialog does: the texts typed before each Update; then Ok.
  std::vector<std::string> clock_updates;
  std::vector<std::string> clock_shown;  // the current output at the start and after each Update
  int clock_dialogs = 0;

  void Alert(const std::string& text) override { alerts.push_back(text); }
  void Dispatch(double seconds) override {
    ++dispatches;
    now_ms += static_cast<uint64_t>(seconds * 1000) + 1;
    if (on_dispatch) on_dispatch(dispatches);
    // A test that forgot to end the loop fails instead of hanging.
    if (dispatches > 200) throw std::runtime_error("select loop did not end");
  }
  void ShowSelectWindow(const std::string&) override { select_shown = true; }
  void SetSelectRow(int row, const std::string& text) override { rows[row] = text; }
  void HideSelectWindow() override { select_shown = false; }
  bool AskPasswords(const std::string& server, bool key_required, std::string& claim, std::string& unlock) override {
    password_servers.push_back(server);
    password_locked.push_back(key_required);
    if (passwords.empty()) return false;
    auto answer = passwords.front();
    passwords.pop_front();
    if (!answer) return false;
    claim = answer->first;
    unlock = answer->second;
    return true;
  }
  bool AskDeviceKey(const std::string&, std::string& text) override {
    ++device_key_asks;
    if (device_keys.empty()) return false;
    auto answer = device_keys.front();
    device_keys.pop_front();
    if (!answer) return false;
    text = *answer;
    return true;
  }
  void RunClockDialog(perf_clock& clock) override {
    ++clock_dialogs;
    clock_shown.push_back(clock.current);
    for (const auto& text : clock_updates) {
      perf_set_clock(clock, text);
      clock_shown.push_back(clock.current);
    }
  }
};

// A scripted server of the fake library.
struct FakeServer {
  zan_server_info info;
  uint32_t key[4] = {};  // the key open_port must carry (all zero: none asked)
  // The error of connect_to_device at (port type, instance, selection); 0 = a device.
  std::function<zan_error_word(unsigned, unsigned, unsigned)> connect;
  // The error of init_device for a key.
  std::function<zan_error_word(const uint32_t*)> init = [](const uint32_t*) { return 0u; };
  // Answers a list; the default fails every one with DEVICE_ACCESS.
  std::function<zan_error_word(zan_list*)> list = [](zan_list*) { return ZAN_ERR_DEVICE_ACCESS; };
};

struct FakePort {
  zan_port handle{};
  uint32_t state = ZAN_PORT_STATE_OPEN;
  zan_server_info server;
  uint8_t type = 0, instance = 0, sel = 0;
  zan_device_info device;
  FakeServer* owner = nullptr;
  bool closed = false;
  FakePort() {
    handle.reserved = this;
    handle.state = &state;
    handle.server = &server;
    handle.port_type = &type;
    handle.instance = &instance;
    handle.device_sel = &sel;
    handle.device = &device;
    handle.mode = "";
  }
};

class FakeApi {
 public:
  std::vector<std::unique_ptr<FakeServer>> servers;
  std::vector<std::unique_ptr<FakePort>> ports;
  zan_error_word list_error = 0;  // get_zan_servers
  std::vector<std::vector<uint32_t>> opened_with;  // the key of every open_port
  zan_api_table table{};

  FakeApi() {
    current() = this;
    table.table_version = 4;
    table.init = [](const zan_client_info*, zan_error_word*) {};
    table.get_zan_servers = [](const char*, zan_server_list* list, zan_error_word* e) {
      FakeApi& f = *current();
      *list = zan_server_list{};
      if (f.list_error) {
        *e |= f.list_error;
        return;
      }
      for (auto& s : f.servers) list->servers[list->count++] = s->info;
    };
    table.open_port = [](void*, const zan_server_info* server, const uint32_t* key, zan_error_word* e) -> zan_port* {
      FakeApi& f = *current();
      f.opened_with.push_back({key[0], key[1], key[2], key[3]});
      for (auto& s : f.servers) {
        if (zan_text(s->info.port) != zan_text(server->port) || s->info.pid != server->pid) continue;
        if (std::memcmp(s->key, key, sizeof s->key) != 0) {
          *e |= ZAN_ERR_SERVER_LOCKED;
          return nullptr;
        }
        f.ports.push_back(std::make_unique<FakePort>());
        f.ports.back()->server = s->info;
        f.ports.back()->owner = s.get();
        return &f.ports.back()->handle;
      }
      *e |= ZAN_ERR_NO_SERVER;
      return nullptr;
    };
    table.map_port = [](zan_port* p, uint32_t, uint8_t type, uint8_t instance, zan_error_word*) {
      Of(p).type = type;
      Of(p).instance = instance;
    };
    table.connect_to_device = [](zan_port* p, uint8_t sel, zan_device_info* info, zan_error_word* e) {
      FakePort& port = Of(p);
      const zan_error_word r = port.owner->connect(port.type, port.instance, sel);
      *e |= r;
      *info = zan_device_info{};
      if (r) return;
      port.sel = sel;
      port.state = ZAN_PORT_STATE_CONNECTED;
      zan_set_text(info->name, "Dev " + std::to_string(port.type) + "." + std::to_string(port.instance) + "." +
                                   std::to_string(sel));
      port.device = *info;
    };
    table.init_device = [](zan_port* p, const uint32_t* key, uint32_t, zan_error_word* e) {
      *e |= Of(p).owner->init(key);
    };
    table.exchange_list = [](zan_port* p, zan_list* list, zan_error_word* e) { *e |= Of(p).owner->list(list); };
    table.cancel_lists = [](zan_port*, uint32_t, zan_error_word*) {};
    table.disconnect_device = [](zan_port*, zan_error_word*) {};
    table.close_port = [](zan_port* p, zan_error_word*) { Of(p).closed = true; };
  }
  ~FakeApi() { current() = nullptr; }

  FakeServer& AddServer(const char* name, uint32_t pid = 100) {
    servers.push_back(std::make_unique<FakeServer>());
    FakeServer& s = *servers.back();
    zan_set_text(s.info.name, name);
    zan_set_text(s.info.host, "localhost");
    zan_set_text(s.info.port, std::to_string(4000 + servers.size()));
    s.info.pid = pid;
    s.connect = [](unsigned, unsigned, unsigned) { return ZAN_ERR_DEVICE_ACCESS; };
    return s;
  }
  int OpenPorts() const {
    int n = 0;
    for (const auto& p : ports) n += !p->closed;
    return n;
  }
  static FakePort& Of(zan_port* p) { return *static_cast<FakePort*>(p->reserved); }
  static FakeApi*& current() {
    static FakeApi* api = nullptr;
    return api;
  }
};

}  // namespace perftest
