// A krvsim board served by a server program (the chip server, or LOMA on the same device) with the
// broker, reached through the client library: Connect starts the program and opens one port
// mapped to the board's probe; TearDown closes it and stops the program before krvsim.
#pragma once

#include <string>
#include <vector>

#include "sim/tests/SimBoard.h"
#include "tests/support/ClientPort.h"
#include "tests/support/ProcessRig.h"

class ChipServedBoard : public sim::test::SimBoard {
 protected:
  void TearDown() override {
    Disconnect();
    SimBoard::TearDown();
  }

  // Starts `program` and connects a port to the board's device.
  void Connect(const char* program) {
    ASSERT_TRUE(rig.StartServer(program, "ZAN_USB_MAX_DEVICES 1\n")) << rig.error;
    std::vector<zan_server_info> list;
    ASSERT_TRUE(krvtest::BrokerList(rig.broker->port, 1, &list));
    ASSERT_EQ(list.size(), 1u);
    zan_error_word e = 0;
    const uint32_t zero[4] = {};
    port = rig.api->open_port(nullptr, &list[0], zero, &e);
    ASSERT_NE(port, nullptr);
    rig.api->map_port(port, 0, ZAN_PORT_JTAG, 0, &e);
    ASSERT_EQ(ConnectAgain(), 0u) << program;
  }
  zan_error_word ConnectAgain() {
    zan_error_word e = 0;
    rig.api->connect_to_device(port, 0, &info, &e);
    return e;
  }
  zan_error_word Init(uint32_t option, const uint32_t* key = kNoKey) {
    zan_error_word e = 0;
    rig.api->init_device(port, key, option, &e);
    return e;
  }
  void Disconnect() {
    zan_error_word e = 0;
    if (port) rig.api->close_port(port, &e);
    port = nullptr;
    rig.server.reset();
  }
  zan_error_word Access(uint8_t op, uint8_t map, uint32_t address, std::vector<uint8_t>& data,
                        uint16_t* done = nullptr) {
    return krvtest::Transfer(rig.api, port, op, map, address, data, done);
  }

  static constexpr uint32_t kNoKey[4] = {};
  krvtest::ProcessRig rig;
  zan_port* port = nullptr;
  zan_device_info info{};
};
