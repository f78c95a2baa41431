// Short requests to the broker on this machine, each on its own connection: is it there, one
// request with its whole answer, and the request that ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zan/common/ZanSocket.h"
#include "zan/include/ZanHubProtocol.h"

// True when a broker answers on `port` with its welcome within `timeoutMs`; `pid`, when given,
// gets the process id the welcome shows.
bool zan_hub_answers(uint16_t port, uint32_t timeoutMs = 5000, uint32_t* pid = nullptr);

// Who holds the broker's port on this host (Unknown when nothing answers there); `uid` gets the
// owner's user id.
zan_peer_owner zan_hub_owner(uint16_t port, uint32_t* uid = nullptr);

// Sends one request to the broker on `port` (only when it is this user's) and, when `answer` is given, collects every packet of
// its answer until it closes. False when the broker cannot be reached, its welcome is wrong or the
// request cannot be sent.
bool zan_hub_request(uint16_t port, const uint8_t* packet, size_t len, std::vector<std::vector<uint8_t>>* answer,
                     uint32_t timeoutMs = 30000);

// Asks the broker to end ('9' with its guard word) and waits until it closes the connection.
bool zan_hub_terminate(uint16_t port, uint32_t guard = ZANHPAS_TERMINATE_GUARD);
