/*
 * Times batches of equal transactions on one port and turns the elapsed time into rates.
 * perf_run_loop drives it: each perf_measure_* wrapper goes through Measure to perf_measure_lists,
 * and the figure it picks is folded into a running statistic in perf_state. perf_show_results then
 * formats those statistics as text for the display. The flags running and quit steer the loop, and
 * the hooks may change them, so the loop reads them again after dispatching events.
 */
#include "zan/tools/PerfEngine.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "zan/common/ZanHost.h"

namespace {

// The data of every transaction: its content is whatever it holds (zeros).
uint8_t g_scratch[1024];

void Alert(perf_state& s, const std::string& text) {
  if (s.alert)
    s.alert(text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

void Dispatch(perf_state& s, double seconds) {
  // Calling an empty std::function throws, so the hook is tested first.
  if (s.dispatch) s.dispatch(seconds);
}


// Runs one measurement and keeps the figure chosen by `pick`.
bool Measure(perf_state& s, int which, uint32_t n, uint32_t bytes, uint32_t lists, int pick) {
  // In the order perf_measure_lists fills them, which is what pick indexes: 0 transactions per
  // second, 1 bytes per second, 2 seconds.
  double figures[3];
  const zan_error_word e = perf_measure_lists(s.api, s.port, s.address, s.map, s.access, n, bytes, lists,
                                              &figures[0], &figures[1], &figures[2]);
  if (e) {
    // No figure is added on this path: the -1 placeholders would otherwise become the minimum and
    // spoil the average.
    perf_report_error(s, e);
    s.running = 0;
    return false;
  }
  perf_add_figure(s.stats[which], figures[pick]);
  return true;
}

}  // namespace

perf_state& perf_global_state() {
  static perf_state state;
  return state;
}

void perf_clear_results(perf_state& s) {
  for (auto& st : s.stats) st = perf_stats{};
  s.iterations = 0;
  for (auto& o : s.outputs) o.clear();
}

// With n = 32, bytes = 4 and lists = 4 finishing in 2000 microseconds, the results are 0.002 s,
// 128 / 0.002 = 64000 transactions per second and 256000 bytes per second.
zan_error_word perf_measure_lists(const zan_api_table* api, zan_port* port, uint32_t address, uint32_t map,
                                  uint32_t access, uint32_t n, uint32_t bytes, uint32_t lists,
                                  double* transactions_per_second, double* bytes_per_second, double* seconds) {
  *transactions_per_second = *bytes_per_second = *seconds = -1;
  if (!api || !port || !port->state ||
      (*port->state != ZAN_PORT_STATE_CONNECTED && *port->state != ZAN_PORT_STATE_INITIALISED))
    return ZAN_ERR_PORT_ACCESS;
  // The list's count field has 8 bits, hence 255. Every entry uses the same scratch buffer, so one
  // transaction may not be larger than it.
  if (n == 0 || n > 255 || bytes == 0 || bytes > sizeof g_scratch) return ZAN_ERR_PARAMETER;
  std::vector<zan_transaction> entries(n);
  for (auto& t : entries) {
    t.operation = static_cast<uint8_t>(access);
    t.map = static_cast<uint8_t>(map);
    t.count = static_cast<uint16_t>(bytes);
    t.address = address;
    t.data = g_scratch;
  }
  zan_list list;
  list.count = static_cast<uint8_t>(n);
  list.entries = entries.data();
  zan_error_word error = 0;
  const uint64_t start = zan_time_stamp();
  // All lists are sent before the first wait, so they can overlap in flight; waiting after each
  // send would measure no pipelining. An error in either loop skips the rest of both.
  for (uint32_t i = 0; i < lists && !error; ++i) api->send_list(port, &list, &error);
  for (uint32_t i = 0; i < lists && !error; ++i) api->wait_list(port, 10000, &list, &error);
  if (error) {
    // The list and its entries are locals, so lists still queued are cancelled before they go out
    // of scope. The separate error word keeps the first error for the caller.
    zan_error_word ignored = 0;
    api->cancel_lists(port, 10000, &ignored);
    return error;
  }
  // A clock that did not move counts as one microsecond rather than an infinite rate.
  uint64_t elapsed = zan_time_stamp() - start;
  if (elapsed == 0) elapsed = 1;
  *seconds = static_cast<double>(elapsed) / 1000000.0;
  *transactions_per_second = static_cast<double>(n * lists) / *seconds;
  *bytes_per_second = *transactions_per_second * bytes;
  return 0;
}

void perf_add_figure(perf_stats& st, double x) {
  if (x > st.maximum) st.maximum = x;
  if (x < st.minimum) st.minimum = x;
  // The old average is weighted by the old count, so the count may only grow afterwards: average
  // 10 over 2 figures plus 16 gives (20 + 16) / 3 = 12.
  st.average = (st.average * st.count + x) / (static_cast<double>(st.count) + 1);
  ++st.count;
}

bool perf_measure_single(perf_state& s) { return Measure(s, PERF_SINGLE, 1, s.transaction_bytes, s.lists, 0); }
bool perf_measure_multi(perf_state& s) { return Measure(s, PERF_MULTI, 32, s.transaction_bytes, s.lists, 0); }
bool perf_measure_block(perf_state& s) { return Measure(s, PERF_BLOCK, 1, s.block_bytes, s.lists, 1); }
// The list count is fixed at 1 here, whatever the pipelining input says, because the figure is the
// seconds of a single round trip.
bool perf_measure_turnaround(perf_state& s) { return Measure(s, PERF_TURNAROUND, 1, s.transaction_bytes, 1, 2); }

std::string perf_format_value(double v) {
  const int64_t i = static_cast<int64_t>(v);
  // The truncated value decides the form, and both forms are 11 characters wide: 9.99 keeps its
  // decimals, while 10.7 is shown as 10.
  if (i < 10) return perf_printf("       %-.2f", v);
  return perf_printf("%11" PRId64, i);
}

void perf_show_results(perf_state& s) {
  if (s.iterations == 0) {
    perf_clear_results(s);
    return;
  }
  s.outputs[0] = perf_printf("%11d", static_cast<int>(s.iterations));
  auto show = [&](int which, double scale) {
    const perf_stats& st = s.stats[which];
    // Output 0 is the iteration count, so PERF_BLOCK (2) fills outputs 7, 8 and 9.
    s.outputs[1 + 3 * which] = perf_format_value(st.average * scale);
    s.outputs[2 + 3 * which] = perf_format_value(st.minimum * scale);
    s.outputs[3 + 3 * which] = perf_format_value(st.maximum * scale);
  };
  // In block-only mode the other statistics get no figures and their minimum is still 1e100, which
  // does not fit the integer conversion in perf_format_value. The scales turn seconds into
  // microseconds and bytes into thousands of bytes.
  if (!s.block_only) {
    show(PERF_SINGLE, 1);
    show(PERF_MULTI, 1);
    show(PERF_TURNAROUND, 1000000.0);
  }
  show(PERF_BLOCK, 0.001);
}

void perf_report_error(perf_state& s, zan_error_word error) {
  const std::string names = zan_error_text(error);
  // A code within the low 8 bits only raises an alert and the program goes on; any higher bit also
  // sets quit, which ends perf_run_loop.
  if ((error & 0xFFFFFF00u) == 0) {
    Alert(s, perf_printf("ZAN Perfmeter Error %.100s", names.c_str()));
    return;
  }
  s.quit = 1;
  if ((error & ZAN_ERR_FATAL) && (error & ZAN_ERR_DEVICE_ACCESS))
    Alert(s, "ZAN Perfmeter FATAL ERROR Device Access HW");
  else
    Alert(s, perf_printf("ZAN Perfmeter FATAL ERROR %.64s", names.c_str()));
}

int perf_run_loop(perf_state& s) {
  for (;;) {
    Dispatch(s, 0.2);
    while (s.running && !s.quit) {
      ++s.iterations;
      // A Stop seen while the events are dispatched between two measurements ends the round
      // before the next one: a measurement after Stop (and a Clear with it) would add a figure
      // that the next round shows.
      bool left = false;
      if (!s.block_only) {
        bool (*const steps[])(perf_state&) = {perf_measure_single, perf_measure_multi, perf_measure_turnaround};
        for (auto step : steps) {
          step(s);
          // A failed step has already cleared running, so the round ends without another dispatch.
          if (s.running) Dispatch(s, 0);
          if (!s.running || s.quit) {
            left = true;
            break;
          }
        }
      }
      if (left) break;
      perf_measure_block(s);
      // A failed block measurement leaves before the results are shown. Testing running is enough,
      // since Measure clears it on fatal errors too.
      if (!s.running) break;
      perf_show_results(s);
      Dispatch(s, 0);
    }
    if (s.quit) return 0;
  }
}

std::string perf_printf(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}
