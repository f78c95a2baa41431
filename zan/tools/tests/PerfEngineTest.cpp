// The performance meter's measurement engine against LOMA's dummy device through zan_api.so.
#include <gtest/gtest.h>

#include <vector>

#include "zan/client/tests/ApiPeer.h"
#include "zan/tools/PerfEngine.h"

using namespace apipeer;

namespace {

// Runs the measuring functions and the run loop against a live device and checks the figures,
// texts and flags they leave in one perf_state. The fixture opens a port on the dummy device and
// puts an alert recorder on the state. The measuring calls add figures to the state's statistics,
// and perf_run_loop repeats them in rounds with calls of the dispatch hook in between. That hook
// plays the user: it clears running to stop measuring and sets quit to make the loop return. The
// PerfFigures tests need no server and check arithmetic, formatting and error texts alone.
class PerfEngine : public LomaFixture {
 protected:
  perf_state s;
  std::vector<std::string> alerts;
  zan_port* port = nullptr;

  void SetUp() override {
    LomaFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so this test is what
    // keeps a port from being opened on a half-made fixture.
    if (HasFatalFailure()) return;
    port = OpenDummy();
    ASSERT_NE(port, nullptr);
    s.api = api;
    s.port = port;
    s.alert = [this](const std::string& text) { alerts.push_back(text); };
    perf_clear_results(s);
  }
  void TearDown() override {
    zan_error_word e = 0;
    // The port has to be closed while the base fixture is still up. It is null when SetUp stopped
    // early.
    if (port) api->close_port(port, &e);
    LomaFixture::TearDown();
  }
};

}  // namespace

TEST(PerfFigures, StatisticsAndTheirTexts) {
  perf_stats st;
  perf_add_figure(st, 5);
  EXPECT_EQ(st.count, 1u);
  EXPECT_EQ(st.average, 5);
  EXPECT_EQ(st.minimum, 5);
  EXPECT_EQ(st.maximum, 5);
  perf_add_figure(st, 2);
  perf_add_figure(st, 11);
  // (5 + 2 + 11) / 3 = 6.
  EXPECT_EQ(st.average, 6);
  EXPECT_EQ(st.minimum, 2);
  EXPECT_EQ(st.maximum, 11);

  EXPECT_EQ(perf_format_value(9.5), "       9.50");
  // Texts are right-aligned in eleven characters. Values below ten, such as 9.5 and 0, get two
  // decimals; 12.7 loses its fraction without rounding up, and 1e10 fills the whole width.
  EXPECT_EQ(perf_format_value(12.7), "         12");
  EXPECT_EQ(perf_format_value(0), "       0.00");
  EXPECT_EQ(perf_format_value(1e10), "10000000000");

  perf_state s;
  s.iterations = 3;
  s.outputs[1] = "x";
  perf_clear_results(s);
  EXPECT_EQ(s.iterations, 0u);
  EXPECT_EQ(s.outputs[1], "");
  // The huge start value lets the first figure become the minimum whatever its size.
  EXPECT_EQ(s.stats[PERF_BLOCK].minimum, 1e100);
}

TEST(PerfFigures, ErrorAlerts) {
  const struct {
    zan_error_word error;
    const char* text;
    bool quit;
  } cases[] = {
      {ZAN_ERR_DEVICE_LOCKED, "ZAN Perfmeter Error DEVICE_LOCKED", false},
      {ZAN_ERR_DEVICE_DATA | ZAN_ERR_DEVICE_RESET, "ZAN Perfmeter Error DEVICE_DATA, DEVICE_RESET", false},
      {ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS, "ZAN Perfmeter FATAL ERROR Device Access HW", true},
      {ZAN_ERR_PORT_ACCESS, "ZAN Perfmeter FATAL ERROR PORT_ACCESS", true},
  };
  for (const auto& c : cases) {
    perf_state s;
    std::string alert;
    s.alert = [&](const std::string& t) { alert = t; };
    perf_report_error(s, c.error);
    EXPECT_EQ(alert, c.text);
    // Device errors leave quit at 0, so the user can start again; a fatal error or a lost port
    // sets it.
    EXPECT_EQ(s.quit, c.quit ? 1 : 0);
  }
}

TEST_F(PerfEngine, FourFiguresOnTheDummyDevice) {
  for (uint32_t access : {ZAN_TRA_R, ZAN_TRA_W, ZAN_TRA_RW, ZAN_TRA_WR}) {
    double tps, bps, sec;
    ASSERT_EQ(perf_measure_lists(api, port, 0x100, 0, access, 32, 8, 4, &tps, &bps, &sec), 0u) << access;
    EXPECT_GT(tps, 0);
    EXPECT_GT(sec, 0);
    EXPECT_DOUBLE_EQ(bps, tps * 8);  // each transaction's bytes count once, whatever the access
    // 32 times 4 gives 128 transactions, so rate times duration must give that number back; the
    // tolerance only covers floating-point rounding.
    EXPECT_NEAR(tps * sec, 128, 1e-6);
  }
  s.lists = 3;
  s.block_bytes = 512;
  EXPECT_TRUE(perf_measure_single(s));
  EXPECT_TRUE(perf_measure_multi(s));
  EXPECT_TRUE(perf_measure_block(s));
  EXPECT_TRUE(perf_measure_turnaround(s));
  for (const auto& st : s.stats) {
    EXPECT_EQ(st.count, 1u);
    EXPECT_EQ(st.minimum, st.maximum);
    EXPECT_EQ(st.average, st.maximum);
  }
  EXPECT_LT(s.stats[PERF_TURNAROUND].average, 1.0);
  EXPECT_TRUE(alerts.empty());
}

TEST_F(PerfEngine, RunLoopMeasuresUntilStoppedAndQuits) {
  s.running = 1;
  int dispatches = 0;
  s.dispatch = [&](double) {
    ++dispatches;
    // The hook waits for the round counter's padded text, so the test does not depend on how many
    // dispatches a round makes.
    if (s.outputs[0] == "          2") {  // shown after the second round
      s.running = 0;
      s.quit = 1;
    }
  };
  EXPECT_EQ(perf_run_loop(s), 0);
  EXPECT_EQ(s.iterations, 2u);
  EXPECT_EQ(s.outputs[0], "          2");
  for (int i = 1; i < PERF_NUM_OUTPUTS; ++i) EXPECT_FALSE(s.outputs[i].empty()) << i;
  for (const auto& st : s.stats) EXPECT_EQ(st.count, 2u);

  // Block only: the other rows keep their texts.
  const std::string single = s.outputs[1];
  // The statistics are not cleared between the two runs: the block figure goes from two to three
  // while the single figure stays at two.
  s.block_only = 1;
  s.running = 1;
  s.quit = 0;
  s.dispatch = [&](double) {
    if (s.outputs[0] == "          3") s.running = 0, s.quit = 1;
  };
  EXPECT_EQ(perf_run_loop(s), 0);
  EXPECT_EQ(s.stats[PERF_BLOCK].count, 3u);
  EXPECT_EQ(s.stats[PERF_SINGLE].count, 2u);
  EXPECT_EQ(s.outputs[1], single);
  EXPECT_EQ(s.outputs[0], "          3");
}

// Stop and Clear pressed together while a round runs (both seen in one dispatch between two
// measurements): no figure is taken after them, so the first round after the next Start shows
// each figure with average, minimum and maximum equal.
TEST_F(PerfEngine, StopAndClearBetweenMeasurementsLeaveNoFigureBehind) {
  s.running = 1;
  int dispatches = 0;
  s.dispatch = [&](double) {
    ++dispatches;
    if (dispatches == 2) {  // after the first measurement of the first round
      s.running = 0;
      perf_clear_results(s);
    } else if (dispatches == 3) {
      s.quit = 1;
    }
  };
  EXPECT_EQ(perf_run_loop(s), 0);
  EXPECT_EQ(s.iterations, 0u);
  for (const auto& st : s.stats) EXPECT_EQ(st.count, 0u);
  for (const auto& text : s.outputs) EXPECT_EQ(text, "");

  s.running = 1;
  s.quit = 0;
  s.dispatch = [&](double) {
    if (s.outputs[0] == "          1") s.running = 0, s.quit = 1;
  };
  EXPECT_EQ(perf_run_loop(s), 0);
  for (const auto& st : s.stats) {
    EXPECT_EQ(st.count, 1u);
    EXPECT_EQ(st.minimum, st.maximum);
  }
}

TEST_F(PerfEngine, DeviceErrorsStopTheRunAndPortErrorsEndIt) {
  // A device locked again: the run stops with an alert, the statistics stay.
  zan_error_word e = 0;
  api->init_device(port, kZeroKey, ZAN_DIO_RESET_AND_HALT, &e);
  s.running = 1;
  EXPECT_FALSE(perf_measure_single(s));
  EXPECT_EQ(s.running, 0);
  EXPECT_EQ(s.quit, 0);
  EXPECT_EQ(s.stats[PERF_SINGLE].count, 0u);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "ZAN Perfmeter Error DEVICE_LOCKED");

  // A port without a connected device fails with PORT_ACCESS, which ends the program.
  api->disconnect_device(port, &e);
  double tps, bps, sec;
  EXPECT_EQ(perf_measure_lists(api, port, 0, 0, 0, 1, 4, 1, &tps, &bps, &sec), ZAN_ERR_PORT_ACCESS);
  EXPECT_EQ(tps, -1);
  s.running = 1;
  // The loop calls this hook, and an empty std::function would throw. As it does nothing, only the
  // port error can end the loop.
  s.dispatch = [](double) {};
  EXPECT_EQ(perf_run_loop(s), 0);
  EXPECT_EQ(s.quit, 1);
  EXPECT_EQ(alerts.back(), "ZAN Perfmeter FATAL ERROR PORT_ACCESS");
}
