// Test helpers for the users of zan_api.so: the library loaded by path, and a broker with LOMA
// and its dummy device on loopback, all redirected to private folders and ports.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "zan/broker/tests/HubPeer.h"
#include "zan/include/ZanApi.h"

namespace apipeer {

using namespace hubpeer;


const uint32_t kZeroKey[4] = {0, 0, 0, 0};

inline const zan_api_table* LoadTable(uint32_t version, zan_error_word* error) {
  return krvtest::LoadClientTable(version, error);
}

// A broker and LOMA on loopback (the test bench's krvtest::Broker and krvtest::Server) over the
// fixture `Base` (a test that needs more running, such as the simulated board, names its fixture;
// Base's SetUp runs first and its TearDown last). LOMA is asked to end through the client library.
template <class Base = ::testing::Test>
class LomaFixtureOn : public Base {
 protected:
  Hub hub;
  krvtest::Server server;
  platform::Process& loma = server.process;
  const zan_api_table* api = nullptr;

  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure()) return;
    zan_error_word e = 0;
    api = LoadTable(4, &e);
    ASSERT_NE(api, nullptr) << dlerror();
    ASSERT_EQ(e, 0u);
    zan_client_info c;
    zan_set_text(c.name, "api test");
    api->init(&c, &e);
    ASSERT_EQ(e, 0u);
    ASSERT_TRUE(hub.Start());
    server.askToEnd = [this](uint16_t) { TerminateThroughClient(); };
    ASSERT_TRUE(server.Start(hub.port, "LOMA")) << server.Output();
    ASSERT_EQ(Running(hub.port), 1u);
  }
  void TearDown() override {
    StopLoma();
    Base::TearDown();
  }
  void StopLoma() { server.Stop(); }
  void TerminateThroughClient() {
    zan_error_word e = 0;
    zan_server_list list;
    api->get_zan_servers("localhost", &list, &e);
    if (e == 0 && list.count == 1) {
      zan_port* p = api->open_port(nullptr, &list.servers[0], kZeroKey, &e);
      if (p) {
        api->terminate_server(p, 0, &e);
        api->close_port(p, &e);
      }
    }
  }

  zan_server_info Server() {
    zan_server_list list;
    zan_error_word e = 0;
    api->get_zan_servers("localhost", &list, &e);
    EXPECT_EQ(e, 0u);
    EXPECT_EQ(list.count, 1u);
    return list.servers[0];
  }

  // A port on the dummy device, connected and unlocked; null on any error.
  zan_port* OpenDummy(const zan_api_table* t = nullptr) {
    t = t ? t : api;
    const zan_server_info server = Server();
    zan_error_word e = 0;
    zan_port* p = t->open_port(nullptr, &server, kZeroKey, &e);
    if (!p) return nullptr;
    zan_device_info info;
    t->map_port(p, 0, ZAN_PORT_DUMMY_DEVICE, 0, &e);
    t->connect_to_device(p, 0, &info, &e);
    t->init_device(p, ZAN_DUMMY_DEVICE_KEY, ZAN_DIO_HOT_ATTACH, &e);
    if (e & ~ZAN_ERR_DEVICE_RESET) {
      t->close_port(p, &e);
      return nullptr;
    }
    return p;
  }
};
using LomaFixture = LomaFixtureOn<>;

}  // namespace apipeer
