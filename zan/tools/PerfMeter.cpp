/*
 * Prepares everything the measurement engine needs: a connected port, checked inputs and
 * permission to start. perf_connect comes first and stores the function table and port in
 * perf_state; the perf_meter must already point to its state and user interface. The perf_check_*
 * functions then turn field texts into the numbers the engine reads, and perf_start sets the
 * running flag that perf_run_loop waits for. The clock functions exchange short lists with the
 * probe while perf_connect shows their dialog, before the device is initialised.
 */
#include "zan/tools/PerfMeter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/Module.h"

namespace {

constexpr uint32_t kMaxMap = 63;
constexpr uint32_t kMaxLists = 16;
// Must not exceed the engine's scratch buffer, also 1024 bytes, or perf_measure_lists refuses the
// block with a parameter error.
constexpr uint32_t kMaxBlock = 1024;
constexpr uint32_t kPortTypeJtag = 3;
constexpr uint8_t kRead32 = ZAN_TRA_R | ZAN_TRA_WIDTH_32;
constexpr uint8_t kWriteRead32 = ZAN_TRA_WR | ZAN_TRA_WIDTH_32;

void Alert(perf_state& s, const std::string& text) {
  if (s.alert) s.alert(text);
}

// A number as "%i" reads it (decimal, 0x hexadecimal, leading 0 octal); false without one.
bool ReadNumber(const std::string& text, long& value) { return std::sscanf(text.c_str(), "%li", &value) == 1; }

// Every check ends a run and clears the results, for accepted and corrected values alike.
void Checked(perf_state& s) {
  // Clearing the flag makes perf_run_loop abandon the round, so figures taken with the old inputs
  // do not mix with those of the new ones.
  s.running = 0;
  perf_clear_results(s);
}

// One 32-bit clock list on map 132; false on an error.
bool ClockList(const zan_api_table* api, zan_port* port, zan_transaction* t, uint8_t count) {
  zan_list list;
  list.count = count;
  list.entries = t;
  zan_error_word e = 0;
  api->exchange_list(port, &list, &e);
  return e == 0;
}

// The entry keeps a pointer to the caller's word, which is both the source of a write and the
// target of a read, so the word must outlive the exchange.
zan_transaction ClockEntry(uint8_t operation, uint32_t* word) {
  zan_transaction t;
  t.operation = operation;
  t.map = ZAN_MAP_ACCESS_HW;
  t.count = sizeof *word;
  t.address = PERF_JTAG_CLOCK_ADDRESS;
  t.data = word;
  return t;
}

}  // namespace

const char* const PERF_HELP_TEXT =
    "ZAN Performance Measurement Tool\n\nZAN Perfmeter will measure the turnaround\ntime for one or several "
    "(pipelining parameter)\nZAN Lists. From this value the other results\ntransactions per second and net "
    "bandwidth are\ncalculated.\n\nNotes:\n\n- Multi Transaction Lists contain the maximum\n  possible number (32) "
    "of Transactions per List\n\n- In case of RW or WR access type, the net data\n  volume is NOT doubled for the "
    "block transfer\n  bandwidth calculation\n\n- For measuring the Turnaround Time a List with\n  one single "
    "Transaction is sent and the result\n  received. The pipelining parameter is ignored\n\n- Pipelining will only "
    "improve performance, if\n  there is significant latency for the communi-\n  cation between Client and Server "
    "and/or\n  between Server and ECF\n\n- The device selection window will also offer\n  the DummyDevice instances "
    "of a Server.\n  By measuring and comparing the performance\n  figures for the DummyDevice, the impact of\n  the "
    "Client Server and the Server ECF connec-\n  tion can be estimated.\n\n";

zan_client_info perf_client_info() {
  zan_client_info c;
  zan_set_text(c.name, "ZAN Perfmeter");
  zan_set_text(c.vendor, ZAN_VENDOR_NAME);
  c.client_version[0] = 3;
  c.client_version[1] = 6;
  c.api_version[0] = 4;
  c.api_version[1] = 0;
  zan_set_text(c.date, "Aug  9 2013");
  c.pid = 0;
  return c;
}

const zan_api_table* perf_load_api(zan_error_word& error) {
  HMODULE library = LoadLibrary("zan_api.so");
  if (library == nullptr) return nullptr;
  auto load = reinterpret_cast<zan_api_load_fn>(GetProcAddress(library, ZAN_API_LOAD_NAME));
  // The error word is tested below but not cleared here, so the caller has to pass it in as 0, as
  // perf_connect does.
  const zan_api_table* table = load ? load(4, &error) : nullptr;
  // A table that comes with an error is rejected as well. Once the library is freed, no pointer
  // obtained from it may be used.
  if (table == nullptr || error != 0) {
    FreeLibrary(library);
    return nullptr;
  }
  return table;  // the library stays loaded for the program's life
}

// Sets each number together with its field text, so the two agree without running the checks. It
// leaves block_only and write_confirmed alone; perf_connect clears those itself.
void perf_set_defaults(perf_state& s) {
  s.fields[PERF_FIELD_ADDRESS].clear();
  s.address_valid = 0;
  s.map = 0;
  s.fields[PERF_FIELD_MAP] = "0";
  s.access = ZAN_TRA_R;
  s.fields[PERF_FIELD_ACCESS] = "R";
  s.block_bytes = kMaxBlock;
  s.fields[PERF_FIELD_BLOCK] = "1024";
  s.transaction_bytes = 4;
  s.fields[PERF_FIELD_TRANSACTION] = "4";
  s.lists = 1;
  s.fields[PERF_FIELD_LISTS] = "1";
}

void perf_check_address(perf_state& s) {
  long v = 0;
  std::string& text = s.fields[PERF_FIELD_ADDRESS];
  // Negative input is taken as its 32-bit pattern: -8 becomes 0xFFFFFFF8. The accepted text is
  // rewritten as eight hexadecimal digits, so "16" turns into "0x00000010".
  if (ReadNumber(text, v) && v >= -0x80000000L && v <= 0xFFFFFFFFL && v % 8 == 0) {
    s.address = static_cast<uint32_t>(v);
    s.address_valid = 1;
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%8.8X", s.address);
    text = buf;
  } else {
    Alert(s, "Only 32 bit 8 byte aligned values");
    // The old address stays in the state, but with this flag at 0 perf_start refuses to run.
    s.address_valid = 0;
    text.clear();
  }
  Checked(s);
}

void perf_check_map(perf_state& s) {
  long v = 0;
  if (ReadNumber(s.fields[PERF_FIELD_MAP], v) && v >= 0 && v <= static_cast<long>(kMaxMap)) {
    s.map = static_cast<uint32_t>(v);
  } else {
    char buf[48];
    std::snprintf(buf, sizeof buf, "Only values between 0 and %d", static_cast<int>(kMaxMap));
    Alert(s, buf);
    s.map = 0;
    s.fields[PERF_FIELD_MAP] = "0";
  }
  Checked(s);
}

void perf_check_access(perf_state& s) {
  static const struct {
    const char* lower;
    const char* upper;
    uint32_t access;
  } kinds[] = {{"r", "R", ZAN_TRA_R}, {"w", "W", ZAN_TRA_W}, {"rw", "RW", ZAN_TRA_RW}, {"wr", "WR", ZAN_TRA_WR}};
  std::string& text = s.fields[PERF_FIELD_ACCESS];
  bool found = false;
  for (const auto& k : kinds) {
    // The whole text has to match in one case: "rw" and "RW" are accepted, "Rw" is not. Storing
    // the upper-case form cannot trigger a second match, because no two kinds share a spelling.
    if (text != k.lower && text != k.upper) continue;
    s.access = k.access;
    text = k.upper;
    found = true;
  }
  if (!found) {
    Alert(s, "Only R, W, RW and WR");
    s.access = ZAN_TRA_R;
    text = "R";
  }
  Checked(s);
}

void perf_check_block(perf_state& s) {
  long v = 0;
  const std::string& text = s.fields[PERF_FIELD_BLOCK];
  if (ReadNumber(text, v) && v >= 8 && v <= static_cast<long>(kMaxBlock) && v % 8 == 0) {
    s.block_bytes = static_cast<uint32_t>(v);
    // Number parsing stops at the first character that does not fit, so "512bo" gives 512 bytes
    // and also switches to block-only mode. After a hexadecimal number a space is needed, since
    // the b would be read as a digit: "0x40 bo" is 64 bytes.
    s.block_only = text.find("bo") != std::string::npos ? 1 : 0;
  } else {
    Alert(s, "Values only multiple of 8 up to 1024");
    s.block_bytes = kMaxBlock;
    s.fields[PERF_FIELD_BLOCK] = "1024";
  }
  Checked(s);
}

void perf_check_transaction(perf_state& s) {
  long v = 0;
  if (ReadNumber(s.fields[PERF_FIELD_TRANSACTION], v) && (v == 1 || v == 2 || v == 4 || v == 8)) {
    s.transaction_bytes = static_cast<uint32_t>(v);
  } else {
    Alert(s, "Values only 1, 2, 4 or 8");
    s.transaction_bytes = 4;
    s.fields[PERF_FIELD_TRANSACTION] = "4";
  }
  Checked(s);
}

void perf_check_lists(perf_state& s) {
  long v = 0;
  if (ReadNumber(s.fields[PERF_FIELD_LISTS], v) && v >= 1 && v <= static_cast<long>(kMaxLists)) {
    s.lists = static_cast<uint32_t>(v);
  } else {
    Alert(s, "Only values between 1 and 16");
    s.lists = 1;
    s.fields[PERF_FIELD_LISTS] = "1";
  }
  Checked(s);
}

void perf_start(perf_state& s) {
  if (!s.address_valid) {
    Alert(s, "Please enter a valid address");
    return;
  }
  // The first Start with a writing access type only warns and records the confirmation; the second
  // one runs. The confirmation then holds until perf_connect clears it, even if the access type
  // changes in between.
  if (s.access != ZAN_TRA_R && !s.write_confirmed) {
    Alert(s, "With this Access Type the tool will write to the address range.\nPress Start again to continue");
    s.write_confirmed = 1;
    return;
  }
  s.running = 1;
}

// Reads through the port's device, type, instance and selection pointers, so it needs a port that
// has been selected. Longer titles are cut to 159 characters.
std::string perf_window_title(const zan_port* port) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "Perfmeter %s (%s %d, Device %d)", zan_text(port->device->name).c_str(),
                zan_port_type_name(*port->port_type), *port->instance, *port->device_sel);
  return buf;
}

bool perf_connect(perf_meter& m, const perf_api_loader& loader) {
  perf_state& s = *m.state;
  perf_ui& ui = *m.ui;
  s.running = 0;
  s.quit = 0;
  s.write_confirmed = 0;
  s.block_only = 0;
  perf_set_defaults(s);
  perf_clear_results(s);
  zan_error_word error = 0;
  const zan_api_table* api = loader(error);
  if (api == nullptr || error != 0) {
    ui.Alert("Error: Could not load ZAN API library\n");
    return false;
  }
  s.api = api;
  const zan_client_info me = perf_client_info();
  api->init(&me, &error);
  m.selection.api = api;
  // The selection now points into this same perf_meter, so a copied or moved meter would still
  // refer to the password cache of the old one.
  m.selection.passwords = &m.passwords;
  uint32_t server_key[4] = {};
  zan_port* port = perf_select_device(m.selection, ui, server_key);
  // Ends without an alert of its own when no port was selected.
  if (port == nullptr) return false;
  s.port = port;
  // Lives only for this call; the dialog works on it while perf_read_clock runs. The result is
  // ignored because a port without a clock dialog is no failure.
  perf_clock clock;
  perf_read_clock(clock, api, port, ui);
  uint32_t key[4] = {};
  if (*port->port_type == ZAN_PORT_DUMMY_DEVICE) std::memcpy(key, ZAN_DUMMY_DEVICE_KEY, sizeof key);
  // The word was last used for the client's init call; resetting it keeps an older code from being
  // taken for the result of init_device.
  error = 0;
  api->init_device(port, key, ZAN_DIO_HOT_ATTACH, &error);
  if (m.device_key_text.empty()) m.device_key_text = PERF_DEVICE_KEY_TEXT;
  // Asks again only while the result is exactly the locked code; any other error ends the loop and
  // is handled below. The word is reset before each attempt, and giving up in the key window
  // returns false without an alert.
  while (error == ZAN_ERR_DEVICE_LOCKED) {
    if (!perf_ask_device_key(ui, *port->device, m.device_key_text, key)) return false;
    error = 0;
    api->init_device(port, key, ZAN_DIO_HOT_ATTACH, &error);
  }
  if (error == 0) return true;
  if (error & ZAN_ERR_DEVICE_ACCESS)
    ui.Alert(
        "Error: Hot attach to device failed! Please reset device\nwhile active JTAG drubble box is attached and "
        "restart then.\n");
  return false;
}

bool perf_read_clock(perf_clock& clock, const zan_api_table* api, zan_port* port, perf_ui& ui) {
  if (*port->port_type != kPortTypeJtag) return false;
  clock.api = api;
  clock.port = port;
  clock.ui = &ui;
  uint32_t hz = 0;
  zan_transaction t = ClockEntry(kRead32, &hz);
  // A failed read does not suppress the dialog: it opens with "Error" as the current clock, and
  // the function still returns true.
  clock.current = ClockList(api, port, &t, 1) ? perf_format_mhz(hz) : "Error";
  ui.RunClockDialog(clock);
  return true;
}

void perf_set_clock(perf_clock& clock, const std::string& mhz_text) {
  float mhz = 0;
  // A negative or non-finite frequency is no clock either.
  if (std::sscanf(mhz_text.c_str(), "%f", &mhz) != 1 || !std::isfinite(mhz) || mhz < 0) {
    // Relies on perf_read_clock having filled in the user interface pointer. The displayed clock
    // stays as it was when the input is rejected.
    clock.ui->Alert("Please enter a float value!");
    return;
  }
  const double hz = std::trunc(static_cast<double>(mhz) * 1000000.0);
  // Converting a double beyond the 32-bit range is undefined in C++, so larger values are capped
  // first: "5000" gives 0xFFFFFFFF, while "10" gives 10000000.
  uint32_t word = hz > 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(hz);
  uint32_t scratch = 0;
  // The first entry's value goes to scratch and is dropped. The second sends word and receives the
  // answer in the same variable, so the text below shows what came back rather than what was
  // typed.
  zan_transaction t[2] = {ClockEntry(kRead32, &scratch), ClockEntry(kWriteRead32, &word)};
  clock.current = ClockList(clock.api, clock.port, t, 2) ? perf_format_mhz(word) : "Error";
}

std::string perf_format_mhz(uint32_t hz) {
  const float mhz = static_cast<float>(hz) / 1000000.0f;
  char buf[32];
  // Smaller clocks get more decimals so they do not round to zero: 25000000 Hz gives "25.00",
  // 500000 gives "0.5000" and 1000 gives "0.001000".
  const char* format = mhz >= 1.0f ? "%.2f" : mhz >= 0.01f ? "%.4f" : "%.6f";
  std::snprintf(buf, sizeof buf, format, static_cast<double>(mhz));
  return buf;
}
