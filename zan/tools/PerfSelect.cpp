/*
 * Finds the devices that a host's servers offer, holds one open port per device and hands the
 * picked one to the caller. perf_select_device runs the loop: a refresh closes the listed ports,
 * has perf_open_all_ports fill the list again and writes the rows, then window events are
 * dispatched. The window's callbacks act on the shared perf_selection, whose flags the loop tests
 * after each dispatch. Other functions read a port's access-hardware records and format them, with
 * the device and server data, as text.
 */
#include "zan/tools/PerfSelect.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "zan/common/ZanHost.h"
#include "zan/include/ZanPackets.h"
#include "zan/tools/PerfEngine.h"

namespace {

constexpr unsigned kServerConfigPort = 63;
constexpr size_t kNameRecordSize = ZAN_ECF_NAME_INFO_SIZE;
constexpr size_t kEcfInfoSize = 168;
constexpr uint32_t kEcfInfoAddress = 32768;

uint64_t NowMs() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Cancels pending lists before the disconnect and the close. Errors are dropped, because the port
// is given up either way.
void ClosePort(const zan_api_table* api, zan_port* port) {
  zan_error_word e = 0;
  api->cancel_lists(port, PERF_CANCEL_MS, &e);
  api->disconnect_device(port, &e);
  api->close_port(port, &e);
}

// `keep` is the row left open, -1 for none. count is not touched, so callers that empty the list
// reset it themselves.
void CloseEntries(perf_selection& sel, int keep) {
  for (int i = 0; i < PERF_MAX_ENTRIES; ++i) {
    if (sel.ports[i] && i != keep) ClosePort(sel.api, sel.ports[i]);
    if (i != keep) sel.ports[i] = nullptr;
  }
}

// What a connect at one device selection found: a device (the port joins the list), none (the
// next instance follows), or an error (the server is done with).
enum class Probe { kDevice, kNone, kError };

Probe Connect(const zan_api_table* api, zan_port* port, unsigned type, unsigned instance, unsigned d,
              zan_error_word& error) {
  zan_error_word e = 0;
  zan_device_info info;
  api->map_port(port, 0, static_cast<uint8_t>(type), static_cast<uint8_t>(instance), &e);
  api->connect_to_device(port, static_cast<uint8_t>(d), &info, &e);
  // Only these two exact values mean that no device answers; with any further bit set the result
  // is an error, whose bits join the caller's.
  if (e == ZAN_ERR_DEVICE_ACCESS || e == (ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS)) return Probe::kNone;
  if (e != 0) {
    error |= e;
    return Probe::kError;
  }
  return Probe::kDevice;
}

}  // namespace

void perf_select_change(perf_selection& sel, const std::string& host) {
  sel.host = host.substr(0, PERF_HOST_MAX);
  sel.refresh = true;
}

void perf_select_pick(perf_selection& sel, int row) {
  // A row beyond the list has a null port and gives -1, which the loop reads as nothing picked.
  sel.selected = row >= 0 && row < PERF_MAX_ENTRIES && sel.ports[row] ? row : -1;
}

void perf_select_close(perf_selection& sel) {
  sel.closed = true;
  CloseEntries(sel, -1);
  sel.count = 0;
}

// Expects an emptied list. One port is opened ahead of the probing; a device found keeps it, and a
// fresh port is opened for the next selection. With two devices on one instance, port A takes
// selection 0, B takes 1, and C finds none at 2 and moves on to the next instance or is closed at
// the end. An error ends the work on this server only; the next server is still tried.
void perf_open_all_ports(perf_selection& sel, perf_ui& ui, const zan_server_list& servers, zan_error_word& error) {
  const zan_api_table* api = sel.api;
  for (uint32_t s = 0; s < servers.count && s < ZAN_MAX_SERVERS; ++s) {
    const zan_server_info& server = servers.servers[s];
    bool any = false;
    // A server with no port of a type below 63 is skipped before any password is asked for.
    for (unsigned t = 0; t < kServerConfigPort; ++t) any = any || server.port_count[t] != 0;
    if (!any) continue;
    uint32_t key[4] = {};
    zan_port* port = perf_open_port_with_key(api, *sel.passwords, ui, server, key);
    bool done = port == nullptr;
    for (unsigned t = 0; t < kServerConfigPort && !done; ++t) {
      for (unsigned i = 0; i < server.port_count[t] && !done; ++i) {
        for (unsigned d = 0; d < 256 && !done; ++d) {
          const Probe p = Connect(api, port, t, i, d, error);
          if (p == Probe::kNone) break;
          if (p == Probe::kError) {
            done = true;
            break;
          }
          sel.ports[sel.count] = port;
          std::memcpy(sel.keys[sel.count], key, sizeof key);
          // A full list returns here, before another port is opened, so none is left over to
          // close.
          if (++sel.count == PERF_MAX_ENTRIES) return;
          port = perf_open_port_with_key(api, *sel.passwords, ui, server, key);
          done = port == nullptr;
        }
      }
    }
    // The port opened last holds no device.
    if (port) ClosePort(api, port);
  }
}

zan_port* perf_select_device(perf_selection& sel, perf_ui& ui, uint32_t key[4]) {
  sel.host = "localhost";
  ui.ShowSelectWindow(sel.host);
  sel.refresh = true;
  sel.selected = -1;
  // NowMs counts from its first call, so the first reading is near 0 and would fail the 300 ms
  // test; this flag lets the first refresh through.
  bool refreshed = false;
  uint64_t last = 0;
  do {
    sel.closed = false;
    const uint64_t now = sel.now_ms ? sel.now_ms() : NowMs();
    // With last at 1000, the next refresh comes at 1301 or later. It closes and reopens every
    // port, so a port pointer taken from the list holds only until then.
    if (sel.refresh && (!refreshed || now - last > PERF_REFRESH_MS)) {
      CloseEntries(sel, -1);
      refreshed = true;
      last = now;
      sel.count = 0;
      zan_error_word error = 0;
      zan_server_list servers;
      sel.api->get_zan_servers(sel.host.c_str(), &servers, &error);
      if (error == 0) perf_open_all_ports(sel, ui, servers, error);
      if (error != 0) {
        // Stops the refresh until Change sets it again, so the alert does not come back every 300
        // ms. Ports already opened on other servers are closed too.
        sel.refresh = false;
        CloseEntries(sel, -1);
        sel.count = 0;
        ui.Alert(perf_printf("ZAN Errors %.100s", zan_error_text(error).c_str()));
      }
      for (int r = 0; r < PERF_MAX_ENTRIES; ++r)
        ui.SetSelectRow(r, r < sel.count ? zan_text(sel.ports[r]->device->name) : std::string());
      if (!sel.refresh) ui.SetSelectRow(0, "Press Change button to display");
    }
    // Callbacks run in here. The loop tests `selected` right after it, before a refresh can close
    // the picked port.
    ui.Dispatch(PERF_REFRESH_MS / 1000.0);
  } while (!sel.closed && !(sel.selected >= 0 && sel.selected < sel.count));
  zan_port* chosen = nullptr;
  // When the window was closed, perf_select_close has already closed the ports, and `key` stays
  // unwritten.
  if (!sel.closed) {
    chosen = sel.ports[sel.selected];
    std::memcpy(key, sel.keys[sel.selected], sizeof sel.keys[sel.selected]);
    CloseEntries(sel, sel.selected);
  }
  ui.HideSelectWindow();
  return chosen;
}

void perf_start_server_program(const std::string& host) {
  const std::string home = zan_home();
  if (home.empty()) return;
  zan_run_program_with(home + "/clients/zan_server_control_panel", {host.substr(0, PERF_HOST_MAX)});
}

// Both records go in one exchange, so a failure of the second must be told apart from one of the
// first. A port in another state is refused before the exchange, and then *ecf is not written.
void zan_read_ecf_info(const zan_api_table* api, zan_port* port, zan_ecf_name_info& name, zan_ecf_info* ecf,
                       zan_error_word& error) {
  // The port's access kind (open, connected, initialised) decides, not the port type it maps.
  const uint32_t kind = port->state ? *port->state : ZAN_PORT_STATE_CLOSED;
  if (kind < 1 || kind > 4) {
    error |= ZAN_ERR_PORT_ACCESS;
    name = zan_ecf_name_info{};
    return;
  }
  uint8_t name_bytes[kNameRecordSize] = {};
  uint8_t ecf_bytes[kEcfInfoSize] = {};
  zan_transaction t[2];
  t[0].operation = ZAN_TRA_R;
  t[0].map = ZAN_MAP_ACCESS_HW;
  t[0].count = kNameRecordSize;
  t[0].address = 0;
  t[0].data = name_bytes;
  t[1].operation = ZAN_TRA_R;
  t[1].map = ZAN_MAP_ACCESS_HW;
  t[1].count = kEcfInfoSize;
  t[1].address = kEcfInfoAddress;
  t[1].data = ecf_bytes;
  zan_list list;
  list.count = ecf ? 2 : 1;
  list.entries = t;
  zan_error_word e = 0;
  api->exchange_list(port, &list, &e);
  zan_decode_ecf_name_info(name_bytes, name);
  if (ecf) {
    zan_decode_ecf_info(ecf_bytes, *ecf);
    // The list failed on device access but the name record did not, so only the hardware
    // information could not be read. Dropping the bit lets perf_port_info_text still describe the
    // device instead of answering "No device connected".
    if ((e & ZAN_ERR_DEVICE_ACCESS) && !(t[0].error & ZAN_ERR_DEVICE_ACCESS)) {
      e &= ~ZAN_ERR_DEVICE_ACCESS;
      *ecf = zan_ecf_info{};
    } else if (e == ZAN_ERR_DEVICE_DATA) {
      *ecf = zan_ecf_info{};
    }
  }
  if (e & ZAN_ERR_DEVICE_ACCESS) name = zan_ecf_name_info{};
  error |= e;
}

std::string perf_device_info_text(const zan_device_info& device, const zan_server_info& server, unsigned port_type,
                                  unsigned instance, unsigned sel, const zan_ecf_info* ecf) {
  std::string t;
  t += perf_printf("Device %.32s\n", zan_text(device.name).c_str());
  t += perf_printf("  Device ID0 is 0x%8.8X\n", device.id0);
  t += perf_printf("  Device ID1 is 0x%8.8X\n", device.id1);
  t += "  Valid Address Maps:";
  t += device.maps[0] ? " 0" : " None";
  for (unsigned m = 1; m < ZAN_NUM_ADDRESS_MAPS; ++m)
    if (device.maps[m]) t += perf_printf(", %u", m);
  t += "\n\n";
  t += "Connected over ZAN Server\n";
  t += perf_printf("  Name: %.32s\n", zan_text(server.name).c_str());
  t += perf_printf("  Provider: %.32s\n", zan_text(server.vendor).c_str());
  t += perf_printf("  Release V%d.%d (%.16s) based on\n", server.server_version[0], server.server_version[1],
              zan_text(server.date).c_str());
  t += perf_printf("  Server library V%d.%d and ZAN API V%d.%d\n", server.library_version[0], server.library_version[1],
              server.api_version[0], server.api_version[1]);
  t += perf_printf("  Host address \"%s\" on port %s\n", zan_text(server.host).c_str(), zan_text(server.port).c_str());
  t += perf_printf("  Process ID %d\n", static_cast<int>(server.pid));
  t += "  Server provides these ports:\n";
  for (unsigned p = 0; p < ZAN_NUM_PORT_TYPES; ++p)
    if (server.port_count[p]) t += perf_printf("  %-16s  %2d instances\n", zan_port_type_name(p), server.port_count[p]);
  t += "\n";
  if (sel != 0 && sel < 255)
    t += perf_printf("  Using %s port %u, dev sel %u\n\n", zan_port_type_name(port_type), instance, sel);
  else
    t += perf_printf("  Using %s port %u\n\n", zan_port_type_name(port_type), instance);
  if (ecf == nullptr) return t;
  if (zan_text(ecf->name).empty()) return t + "ECF HW info not available\n\n";
  t += "Access Hardware\n";
  t += perf_printf("  Name: %.64s \n", zan_text(ecf->name).c_str());
  t += perf_printf("  Provider: %.32s \n", zan_text(ecf->provider).c_str());
  t += perf_printf("  Serial Number: %.16s\n", zan_text(ecf->serial).c_str());
  // Bit 31 must be set for this part to be shown; bits 24 to 30 hold the isolation and the low 20
  // bits the interface. 0x81000001 gives isolation 1 and interface 1, JTAG.
  if (ecf->interface_word & 0x80000000u) {
    const unsigned isolation = (ecf->interface_word >> 24) & 0x7F;
    if (isolation == 1) t += "  Galvanic isolation used";
    if (isolation == 2) t += "  TRNPL converter used";
    const char* name = "Unknown";
    switch (ecf->interface_word & 0xFFFFF) {
      case 1: name = "JTAG"; break;
      case 2: name = "QLK"; break;
      case 4: name = "XWP"; break;
      case 512: name = "SWD"; break;
      case 1024: name = "XWP_SWD"; break;
      case 65536: name = "UART"; break;
      default: break;
    }
    t += perf_printf("  Active Interface: %.10s \n", name);
  }
  return t;
}

std::string perf_port_info_text(const zan_api_table* api, zan_port* port) {
  const unsigned type = *port->port_type;
  if (type < 3)
    return perf_device_info_text(*port->device, *port->server, type, *port->instance, *port->device_sel, nullptr);
  zan_ecf_name_info name;
  zan_ecf_info ecf;
  zan_error_word e = 0;
  zan_read_ecf_info(api, port, name, &ecf, e);
  if (e != 0) return "No device connected";
  return perf_device_info_text(*port->device, *port->server, type, *port->instance, *port->device_sel, &ecf);
}
