// The list engine: runs the transactions of a list request on one device slot and builds the
// reply, and keeps the address ranges that clients reserve on a slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zan/include/ZanPackets.h"
#include "zan/server/ZsExecLayer.h"

// Checks a list request before any of it runs: the header and every transaction inside the
// packet, no fill beyond the pattern buffer, and the largest reply the list can produce within
// `reply_cap`. False means the list breaks the rules (LIST_RULE) and must not run at all.
bool zan_check_list(const uint8_t* request, size_t len, size_t reply_cap);

// Runs a checked list on the slot for device selection `sel`; `owner` is the connection index
// of the requesting session (its own reservations never block it). ORs the transactions'
// errors into `list_error`; returns the reply size.
size_t zan_execute_list(const uint8_t* request, size_t len, uint8_t* reply, CZsGel& gel, uint8_t sel, uint8_t owner,
                        zan_error_word& list_error);

// Announces to the slot's device the plain reads and writes of `n` list packets of one session
// that run next, one after another, so that it may run them as few probe batches: from the
// first packet on, every packet that passes the list check with the first one's mode bits, up
// to and including the first one that holds other transactions (its plain start only), which
// ends the announcement. While lists are announced, a call adds the packets that run after them.
// Nothing when ranges are reserved on the slot. Every packet still runs through
// zan_execute_list, which then announces nothing of its own, until zan_end_announced_lists.
// True when lists are announced.
bool zan_announce_lists(CZsGel& gel, uint8_t sel, const uint8_t* const* requests, const size_t* lens, size_t n);
void zan_end_announced_lists(CZsGel& gel, uint8_t sel);

// Runs a checked reservation list: replaces the owner's ranges on the slot with the listed ones.
size_t zan_reserve_address_ranges(CZsGel& gel, uint8_t sel, uint8_t owner, const uint8_t* request, size_t len,
                                  uint8_t* reply);

// How many bytes of an access (mode 0 read, 1 write) at high:t.address another connection's
// range lets through; status 0x80 when a range blocks it.
void zan_check_reservation(const CZsGel& gel, uint8_t sel, uint8_t connection, int mode, const zan_wire_transaction& t,
                           uint32_t high, uint16_t& allowed, uint8_t& status);

// Drops every range of a connection on the slot.
void zan_release_reservations(uint8_t connection, CZsGel& gel);
