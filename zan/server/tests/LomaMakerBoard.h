// A LOMA test fixture on one of krvsim's boards, through the device access client library only: krvsim plays the probe and the device (Board(), plus Extra()), LOMA and the broker
// run on loopback, and one port is open, mapped to the board's JTAG probe and connected.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/tests/SimBoard.h"
#include "tests/support/ClientPort.h"
#include "zan/client/tests/ApiPeer.h"

class LomaMakerBoard : public apipeer::LomaFixtureOn<sim::test::SimBoard> {
 protected:
  zan_port* port = nullptr;
  zan_device_info info{};
  zan_error_word connectError = 0;

  virtual const char* Board() = 0;
  std::string BoardText() override { return sim::test::BoardFileText(Board()) + "\n" + Extra(); }
  std::vector<std::string> ExtraArgs() override { return TraceArgs(); }

  // Runs once krvsim and LOMA are up, before the port opens.
  virtual void BeforeConnect() {}

  void SetUp() override {
    LomaFixtureOn::SetUp();
    if (HasFatalFailure()) return;
    BeforeConnect();
    if (HasFatalFailure()) return;
    const zan_server_info server = Server();
    zan_error_word e = 0;
    port = api->open_port(nullptr, &server, apipeer::kZeroKey, &e);
    ASSERT_NE(port, nullptr);
    api->map_port(port, 0, ZAN_PORT_JTAG, 0, &e);
    ASSERT_EQ(e, 0u);
    api->connect_to_device(port, 0, &info, &connectError);
  }
  void TearDown() override {
    zan_error_word e = 0;
    if (port) api->close_port(port, &e);
    LomaFixtureOn::TearDown();
  }

  zan_error_word Init(uint32_t option, const uint32_t* key) {
    zan_error_word e = 0;
    api->init_device(port, key, option, &e);
    return e;
  }
  zan_error_word Exchange(std::vector<zan_transaction>& entries, uint32_t flags = 0) {
    return krvtest::ExchangeList(api, port, entries, flags);
  }
  static zan_transaction Entry(uint8_t op, uint8_t map, uint32_t address, std::vector<uint8_t>& data) {
    return krvtest::Transaction(op, map, address, data);
  }
  zan_error_word Access(uint8_t op, uint8_t map, uint32_t address, std::vector<uint8_t>& data,
                        uint16_t* done = nullptr) {
    return krvtest::Transfer(api, port, op, map, address, data, done);
  }
  // Test data: n bytes that differ from one block to the next.
  static std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
    return v;
  }
};

// The default Cortex-M board, its flash holding a vector table: initial SP 0x20001000, reset
// handler at 0x100 (Thumb), so that a reset with halt stops at a known place.
class LomaCortexBoard : public LomaMakerBoard {
 protected:
  const char* Board() override { return "cm-sim.ini"; }
  void BeforeConnect() override {
    const std::string image = folder_ + "/vectors.bin";
    std::ofstream(image, std::ios::binary).write("\x00\x10\x00\x20\x01\x01\x00\x00", 8);
    ASSERT_EQ(Control("flash-load " + image), "ok");
  }
};
