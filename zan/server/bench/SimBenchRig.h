// The rig of the download benchmarks: krvsim on a board text, the broker and LOMA, one port of
// LOMA mapped to JTAG, krvsim's control channel, and the transfer counters with the rate a real
// FT2232H probe would reach, modelled as
//   time = TCK cycles / TCK + USB round trips x 125 us
// over the bytes moved.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zan/client/tests/LomaRig.h"

namespace simbench {

constexpr double kRoundTrip = 125e-6;  // modelled USB round trip (one high-speed microframe)
constexpr uint32_t kEntry = 0x1000;    // bytes per list entry (the library sends 1 KiB pieces)
constexpr uint32_t kEntriesPerList = 64;

// `text` with its first `from` replaced by `to`; empty when it has no `from`.
inline std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) return {};
  return text.replace(at, from.size(), to);
}

// The text of a board file, or empty.
inline std::string BoardText(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

struct SimBenchRig : lomarig::LomaRig {
  int control = -1;
  zan_port* port = nullptr;

  // One control channel command of krvsim; the answer line.
  std::string Control(const std::string& command) {
    const std::string line = command + "\n";
    if (!zan_send_all(control, line.data(), line.size())) return {};
    std::string answer;
    char buf[65536];
    for (;;) {
      const ssize_t n = recv(control, buf, sizeof buf, 0);
      if (n <= 0) return answer;
      answer.append(buf, static_cast<size_t>(n));
      if (answer.back() == '\n') break;
    }
    answer.pop_back();
    return answer;
  }
  std::map<std::string, double> Counters() {
    std::map<std::string, double> out;
    std::istringstream in(Control("state"));
    for (std::string item; in >> item;) {
      const size_t eq = item.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = item.substr(0, eq);
      if (key == "tck" || key == "usb_writes" || key == "usb_reads" || key == "round_trips" || key == "drw_bytes" ||
          key == "qlk_telegrams")
        out[key] = std::stod(item.substr(eq + 1));
    }
    return out;
  }

  // krvsim on `board` (written into the rig's folder), the broker and LOMA, and a JTAG port.
  bool StartAll(const std::string& board, const char* clientName) {
    if (board.empty() || !StartSimulator(simFolder.Write("board.ini", board))) {
      std::fprintf(stderr, "krvsim: %s\n", board.empty() ? "no board file" : error.c_str());
      return false;
    }
    control = zan_connect_tcp("127.0.0.1", static_cast<uint16_t>(sim->controlPort));
    if (control < 0 || !LomaRig::Start(clientName)) return false;
    port = Open(ZAN_PORT_JTAG);
    return port != nullptr;
  }
  // Connects the port's device, resets and halts it and asks for `hz` TCK; the error word.
  zan_error_word ConnectHalted(zan_device_info* info, uint32_t hz) {
    const uint32_t zero[4] = {};
    zan_error_word e = 0;
    api->connect_to_device(port, 0, info, &e);
    api->init_device(port, zero, ZAN_DIO_RESET_AND_HALT, &e);
    return e | SetClock(hz);
  }
  // Sets the probe's clock through the option map.
  zan_error_word SetClock(uint32_t hz) {
    uint8_t bytes[4];
    zan_put_u32(bytes, hz);
    zan_transaction clock;
    clock.operation = ZAN_TRA_W;
    clock.map = ZAN_MAP_ACCESS_HW;
    clock.count = 4;
    clock.address = DAE_ARW_JTAG_TCK_FREQUENCY;
    clock.data = bytes;
    zan_list l;
    l.count = 1;
    l.entries = &clock;
    zan_error_word e = 0;
    api->exchange_list(port, &l, &e);
    return e;
  }
  void Stop() {
    EndServer(port);
    port = nullptr;
    if (control >= 0) Control("quit");
    zan_close_socket(control);
    control = -1;
    ProcessRig::Stop();
  }

  // `bytes` at `base` on `map` in lists of 4 KiB entries; the first error word.
  zan_error_word Move(uint8_t op, uint8_t map, uint32_t base, uint8_t* data, uint32_t bytes) {
    std::vector<zan_transaction> entries;
    for (uint32_t off = 0; off < bytes; off += kEntry) {
      zan_transaction t;
      t.operation = op;
      t.map = map;
      t.count = static_cast<uint16_t>(std::min(kEntry, bytes - off));
      t.address = base + off;
      t.data = data + off;
      entries.push_back(t);
    }
    for (size_t i = 0; i < entries.size(); i += kEntriesPerList) {
      zan_list list;
      list.count = static_cast<uint8_t>(std::min<size_t>(kEntriesPerList, entries.size() - i));
      list.entries = entries.data() + i;
      zan_error_word e = 0;
      api->exchange_list(port, &list, &e);
      if (e) return e;
    }
    return 0;
  }

  // Runs `move` (one transfer of `bytes`) once per iteration, timed by the wall clock, and sets
  // krvsim's counters per transfer and the modelled time and rate at `tckHz`. The modelled rate
  // in MB/s, 0 when the transfer failed.
  template <class Move>
  double Measure(benchmark::State& state, uint32_t bytes, double tckHz, Move&& move) {
    std::map<std::string, double> sum;
    for (auto _ : state) {
      const auto before = Counters();
      const auto start = std::chrono::steady_clock::now();
      const zan_error_word e = move();
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (e) {
        state.SkipWithError(("transfer failed, error word " + std::to_string(e)).c_str());
        return 0;
      }
      for (const auto& [key, value] : Counters()) sum[key] += value - before.at(key);
    }
    const double n = static_cast<double>(state.iterations());
    if (n == 0) return 0;
    for (const auto& [key, value] : sum) state.counters[key] = value / n;
    const double modelled = sum["tck"] / n / tckHz + sum["round_trips"] / n * kRoundTrip;
    state.counters["tck_s"] = sum["tck"] / n / tckHz;
    state.counters["usb_s"] = sum["round_trips"] / n * kRoundTrip;
    state.counters["modelled_s"] = modelled;
    state.counters["modelled_MBps"] = bytes / modelled / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    return bytes / modelled / 1e6;
  }
};

}  // namespace simbench
