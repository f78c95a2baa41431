// The performance meter's measurement engine: it sends lists of equal transactions to one
// device port through the client library's table, times them and keeps four figures
// (transactions per second of one- and 32-transaction lists, the byte rate of a block list,
// and the turnaround of one list) with their average, minimum and maximum. The window that
// shows them drives the engine through the run loop's event hook and the alert hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zan/include/ZanApi.h"

struct perf_stats {
  uint32_t count = 0;
  double average = 0;
  double maximum = 0;
  double minimum = 1e100;
};

enum { PERF_SINGLE, PERF_MULTI, PERF_BLOCK, PERF_TURNAROUND, PERF_NUM_STATS };
// The result outputs: the iteration count, then average, minimum and maximum of each figure.
constexpr int PERF_NUM_OUTPUTS = 1 + 3 * PERF_NUM_STATS;

struct perf_state {
  uint8_t running = 0;
  uint8_t quit = 0;
  uint8_t write_confirmed = 0;
  uint8_t block_only = 0;
  const zan_api_table* api = nullptr;
  zan_port* port = nullptr;
  std::string fields[6];  // address, address map, access type, bytes per block, bytes per transaction, pipelined lists
  uint8_t address_valid = 0;
  uint32_t address = 0;
  uint32_t map = 0;
  uint32_t block_bytes = 1024;
  uint32_t transaction_bytes = 4;
  uint32_t lists = 1;
  uint32_t access = ZAN_TRA_R;
  uint32_t iterations = 0;
  perf_stats stats[PERF_NUM_STATS];
  std::string outputs[PERF_NUM_OUTPUTS];
  // Shows an alert box with the text; the default writes it to standard error.
  std::function<void(const std::string&)> alert;
  // Dispatches the window's events for up to the given seconds (0: only those pending).
  std::function<void(double)> dispatch;
};

// The program's one state record.
perf_state& perf_global_state();

// Every count, average and maximum 0, minima 1e100, no iterations, empty outputs.
void perf_clear_results(perf_state& s);

// Sends `lists` copies of a list of `n` equal transactions and waits for them. The figures stay
// -1 on an error, which is returned (the port's queued lists are cancelled first).
zan_error_word perf_measure_lists(const zan_api_table* api, zan_port* port, uint32_t address, uint32_t map,
                                  uint32_t access, uint32_t n, uint32_t bytes, uint32_t lists,
                                  double* transactions_per_second, double* bytes_per_second, double* seconds);

// Adds one figure to a statistic.
void perf_add_figure(perf_stats& stats, double x);

// The four measurements; false after an error (reported, running cleared).
bool perf_measure_single(perf_state& s);
bool perf_measure_multi(perf_state& s);
bool perf_measure_block(perf_state& s);
bool perf_measure_turnaround(perf_state& s);

// One value as the result outputs show it.
std::string perf_format_value(double v);
void perf_show_results(perf_state& s);
void perf_report_error(perf_state& s, zan_error_word error);

// Runs the measurements while the running flag is set and dispatches events in between; returns
// the program's exit code once the quit flag is set.
int perf_run_loop(perf_state& s);

// printf into a string (at most 255 characters).
std::string perf_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
