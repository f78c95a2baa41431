// Rules every device access server of the family follows, whatever engine it runs: where it
// listens, when its folder makes it an installed server, and which client is the broker that
// the server registered with.
#pragma once

#include <cstdint>
#include <string>

#include "zan/include/ZanProtocol.h"

// The single-instance lock of the USB device access server, its console build and the USB chip
// server: only one of them runs at a time.
constexpr const char* ZAN_SERVER_MUTEX = "QND_ZAN_JTAG_over_USB_Chip_Server_Mutex";

// True when the address text names the loopback interface ("localhost" or 127.x.x.x).
bool zan_is_loopback_address(const std::string& address);

// True when `here` (a folder path) is the installed folder <home>/servers/<name> of a server:
// backslashes count as slashes, trailing slashes of `home` are dropped, the comparison is exact;
// a name of 65 characters or more, or an empty home, never matches.
bool zan_is_installed_folder(const std::string& here, const std::string& home, const std::string& name);
// The same for the current folder and ZAN_HOME.
bool zan_is_installed_server(const std::string& name);

// Why a server refuses its configuration file `path` (zan_server_config.ini), or empty: a folder
// or anything else that is no regular file where the file should be; and, for the servers that
// listen on the local host only (`loopback_only`: the USB chip and box servers), a
// ZAN_SERVER_LISTEN_ADDR that names another address than a loopback one. A missing file is no
// problem: every key keeps its default.
std::string zan_config_file_problem(const char* path, bool loopback_only);

// Opens a server's listener on `address` ("any", "0.0.0.0" or empty: every interface; else one
// address) on a free port. A server that listens on one address other than a loopback one
// listens on 127.0.0.1 as well, on the same port, because the broker connects back there;
// `loopback` is then that second socket, else -1. False when no listener could be opened.
bool zan_open_server_listeners(const std::string& address, int& listener, int& loopback);

// True when a client identification is the claim of the broker the server registered with:
// the broker's client name, a peer on the local host, and the process id the broker showed in
// its welcome at the registration (0: the server is not registered, nobody is the broker).
bool zan_is_broker_claim(const zan_client_info& client, bool local_peer, uint32_t broker_pid);

// True when the peer of an accepted socket is on the local host.
bool zan_is_local_peer(int fd);

// Starts the broker <home>/zanhpas/zan_hub in its own folder, without a shell and without
// waiting for it. False when it could not be started.
bool zan_start_broker(const std::string& home);
// Waits up to `bound_ms` until the broker's port takes connections; false when it does not.
bool zan_wait_for_broker(uint32_t bound_ms);
