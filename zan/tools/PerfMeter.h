// The performance meter's start-up and inputs without their windows: connecting one device
// port (library, selection, clock, device key), the defaults and checks of the measurement
// inputs, the start rules, the window title and help texts, and the access hardware's clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zan/include/ZanApi.h"
#include "zan/tools/PerfEngine.h"
#include "zan/tools/PerfPasswords.h"
#include "zan/tools/PerfSelect.h"
#include "zan/tools/PerfUi.h"

// The input fields of perf_state::fields.
enum { PERF_FIELD_ADDRESS, PERF_FIELD_MAP, PERF_FIELD_ACCESS, PERF_FIELD_BLOCK, PERF_FIELD_TRANSACTION, PERF_FIELD_LISTS };

// The client information the meter identifies itself with.
zan_client_info perf_client_info();

// Loads the client library's function table (version 4); null with the error set when the
// library, its entry or the table is missing.
using perf_api_loader = std::function<const zan_api_table*(zan_error_word& error)>;
const zan_api_table* perf_load_api(zan_error_word& error);

// What the program keeps besides the measurement state.
struct perf_meter {
  perf_state* state = nullptr;
  perf_ui* ui = nullptr;
  perf_selection selection;
  perf_password_cache passwords;
  std::string device_key_text;  // the device key window's text, kept between showings
};

// Clears the flags, sets the input defaults and the results, loads the library, lets the user
// pick a device, shows the clock dialog for a JTAG-family port and initialises the device with
// the DummyDevice key or zeros, asking for a key while it stays locked. False on any failure
// (alerts only for the library and a failed hot attach).
bool perf_connect(perf_meter& m, const perf_api_loader& loader = perf_load_api);

// The input defaults: no address, map 0, access R, 1024 bytes per block, 4 bytes per
// transaction, one list.
void perf_set_defaults(perf_state& s);

// The checks that run when an input is left after an edit; each takes the field's text,
// corrects it when it is rejected (with its alert), stops a run and clears the results.
void perf_check_address(perf_state& s);
void perf_check_map(perf_state& s);
void perf_check_access(perf_state& s);
void perf_check_block(perf_state& s);
void perf_check_transaction(perf_state& s);
void perf_check_lists(perf_state& s);
// Start: needs a valid address; an access that writes is confirmed by a second Start.
void perf_start(perf_state& s);

// "Perfmeter <device> (<port type name> <instance>, Device <selection>)".
std::string perf_window_title(const zan_port* port);
// The help window's text; the window adds a closing line that credits its toolkit.
extern const char* const PERF_HELP_TEXT;

// The clock dialog of a JTAG-family port: the probe's JTAG clock (map 132, 0xC0100, in Hz).
struct perf_clock {
  const zan_api_table* api = nullptr;
  zan_port* port = nullptr;
  perf_ui* ui = nullptr;
  std::string current;  // the current clock output
};
constexpr uint32_t PERF_JTAG_CLOCK_ADDRESS = 0xC0100;
// Reads the clock of a port of type 3 and runs the dialog; other ports show none. False when
// no dialog was shown.
bool perf_read_clock(perf_clock& clock, const zan_api_table* api, zan_port* port, perf_ui& ui);
// Update: writes the typed MHz and shows the clock the probe set ("Error" on a failure).
void perf_set_clock(perf_clock& clock, const std::string& mhz_text);
// Hz as MHz: "%.2f" from 1 MHz, "%.4f" from 0.01, else "%.6f".
std::string perf_format_mhz(uint32_t hz);
