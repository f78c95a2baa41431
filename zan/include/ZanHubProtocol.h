// The broker's packets: what crosses the socket of zan_hub, the meeting point of the device
// access family on one host. A connection to the broker carries exactly one request; the broker
// welcomes it ('0'), reads one packet, answers and closes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zan/include/ZanPackets.h"
#include "zan/include/ZanProtocol.h"

enum : uint8_t {
  ZANHPAS_PKT_WELCOME = '0',
  ZANHPAS_PKT_GET_SERVERS = '1',
  ZANHPAS_PKT_SERVER_ENTRY = '2',
  ZANHPAS_PKT_REGISTER_SERVER = '3',
  ZANHPAS_PKT_START_SERVER = '5',
  ZANHPAS_PKT_START_RESULT = '6',
  ZANHPAS_PKT_TERMINATE = '?',
};

constexpr size_t ZANHPAS_GET_SERVERS_SIZE = 100;
constexpr size_t ZANHPAS_SERVER_ENTRY_SIZE = 260;
constexpr size_t ZANHPAS_REGISTER_SIZE = 324;
constexpr size_t ZANHPAS_START_SERVER_SIZE = 348;
constexpr size_t ZANHPAS_MAX_SERVERS = 16;
// Selector of a list request that asks for the running servers; any other value asks for the
// servers the broker can start.
constexpr uint32_t ZANHPAS_SELECT_RUNNING = 1;
// The client name the broker identifies itself with to a registering server.
constexpr const char* ZANHPAS_CLIENT_NAME = "ZANHPAS";

// '1': list request, 100 bytes.
struct zanhpas_get_servers {
  uint32_t selector = ZANHPAS_SELECT_RUNNING;
  zan_client_info client;
};
size_t zanhpas_encode_get_servers(const zanhpas_get_servers& p, uint8_t* out, size_t cap);
bool zanhpas_decode_get_servers(const uint8_t* in, size_t len, zanhpas_get_servers& p);

// '2': one entry of a list answer, 260 bytes.
struct zanhpas_server_entry {
  uint8_t count = 0;  // entries in the whole answer (low 8 bits)
  uint8_t last = 0;   // 1 on the last packet of the answer
  zan_server_info info;
};
size_t zanhpas_encode_server_entry(const zanhpas_server_entry& p, uint8_t* out, size_t cap);
bool zanhpas_decode_server_entry(const uint8_t* in, size_t len, zanhpas_server_entry& p);

// '3': registration of a server, 324 bytes.
struct zanhpas_register {
  zan_server_info info;
  char name[68] = {};  // registration name, NUL-terminated
};
size_t zanhpas_encode_register(const zanhpas_register& p, uint8_t* out, size_t cap);
bool zanhpas_decode_register(const uint8_t* in, size_t len, zanhpas_register& p);

// '5': start request, 348 bytes; only the wanted server's name is read by the broker.
struct zanhpas_start_server {
  zan_client_info client;
  zan_server_info info;
};
size_t zanhpas_encode_start_server(const zanhpas_start_server& p, uint8_t* out, size_t cap);
bool zanhpas_decode_start_server(const uint8_t* in, size_t len, zanhpas_start_server& p);

// '6' (start result) and '?' (terminate with its guard word) are 8-byte word packets
// (zan_encode_word_packet / zan_decode_word_packet); the welcome '0' is a zan_welcome_packet.
