// The MCD library's test rig: krvsim on a Cortex-M board (the probe and the device), the broker
// and LOMA on loopback, all private to the test. LOMA is ended through the client library (with
// the password's key words when it has one) unless a closed server already ended it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim/tests/SimBoard.h"
#include "tests/support/ProcessRig.h"
#include "zan/include/ZanApi.h"

// The lines a command writes to its standard output (without their line ends) and its exit status.
inline std::vector<std::string> McdCommandLines(const std::string& command, int* status) {
  std::vector<std::string> lines;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return lines;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  *status = pclose(p);
  return lines;
}

class McdLomaRig : public sim::test::SimBoard {
 protected:
  krvtest::Broker hub;
  krvtest::Server loma;
  std::string password;

  virtual const char* Board() { return "cortex-m4.ini"; }
  std::string BoardText() override { return sim::test::BoardFileText(Board()); }

  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(hub.Start());
    loma.askToEnd = [this](uint16_t) { EndLomaThroughClient(); };
  }
  void TearDown() override {
    if (loma.process.IsRunning())
      loma.Stop();
    else
      EndLomaThroughClient();  // a server the broker started
    hub.Stop();
    SimBoard::TearDown();
  }

  // LOMA with a configuration file of these lines (the password, if any, noted for its end).
  void StartLoma(const std::string& config = "", const std::string& serverPassword = "") {
    password = serverPassword;
    ASSERT_TRUE(loma.Start(hub.port, "LOMA", config)) << loma.Output();
  }

  void EndLomaThroughClient() {
    zan_error_word e = 0;
    const zan_api_table* api = krvtest::LoadClientTable(4, &e);
    if (!api) return;
    zan_client_info c;
    zan_set_text(c.name, "mcd test rig");
    api->init(&c, &e);
    zan_server_list list;
    e = 0;
    api->get_zan_servers("localhost", &list, &e);
    uint32_t key[4] = {};
    if (!password.empty()) zan_server_key_from_password(password, key);
    for (uint32_t i = 0; e == 0 && i < list.count; ++i) {
      zan_error_word pe = 0;
      zan_port* p = api->open_port(nullptr, &list.servers[i], key, &pe);
      if (!p) continue;
      api->terminate_server(p, 0, &pe);
      api->close_port(p, &pe);
    }
    api->exit(1000, &e);
  }
};
