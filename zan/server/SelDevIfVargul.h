// Steps shared by the family interfaces that reach memory through the IO clients of the maker's
// bus-master debug block (the newer 32-bit interface and the interface of the older 32-bit and
// the 16-bit devices): the JTAG presence check, client selection, the QLK reply-error test and its
// recovery frame, and the value of an option write.
#pragma once

#include <cstdint>

#include "zan/probe/JouDeviceAccess.h"
#include "zan/server/SelDevIf.h"

// No client selected.
constexpr uint32_t SEL_NO_CLIENT = 255;
// The JTAG instruction that reaches the selected client (after 0xC0 and the select register).
constexpr uint32_t SEL_IR_CLIENT = 0xC1;

// QLK reply errors: no reply (0xE010) or a bad one (0xE012).
inline bool sel_reply_error(uint32_t st) { return st == JQX_E_NO_ANSWER || st == JQX_E_INVALID; }

// Queues the selection of the client with select number `number`: on JTAG the instruction 0xC0,
// the 3-bit select register and the instruction 0xC1; on QLK and XWP telegram 28 with a payload of
// `qlkBits` bits and no reply.
uint32_t sel_queue_client_select(CJouDeviceAccess* access, uint8_t number, uint32_t qlkBits);
// The reply of a queued telegram 28 (nothing to read on JTAG).
uint32_t sel_read_select_reply(CJouDeviceAccess* access);
// The JTAG presence check: instruction 0x04 and a 32-bit capture (the ID), BYPASS with a 32-bit
// pattern, instruction 0xC1. Present when the ID is neither 0 nor all ones and the pattern came
// back one bit late.
uint32_t sel_read_id_jtag(CJouDeviceAccess* access, uint32_t* id, bool* present);
// Queues the two activation telegrams that open a QLK or XWP port: telegram 17 with the 16-bit
// first payload, then telegram 17 with the 48-bit key whose bits 8-15 carry the wait byte
// ((max wait cycles + 3) / 8).
uint32_t sel_queue_qlk_activation(CJouDeviceAccess* access, uint32_t maxWait);
// The value of an option write: up to four bytes, little endian, zero-extended.
uint32_t sel_option_value(const uint8_t* buffer, uint16_t count);
// An option read's answer: min(count, 4) bytes of `value`, little endian; the count done.
uint16_t sel_put_option_value(uint8_t* buffer, uint16_t count, uint32_t value);

// The reply-error handling of reads, writes and options: a reply error ORs DEVICE_DATA into
// `status`, re-activates the link (`reactivate`) and re-initialises the selected client
// (`reinit`, when one is selected); the result is then the re-initialisation's, a reply error
// again counting as 0 (the slot's short-count check reports the rest). Other results pass.
template <class Reactivate, class Reinit>
uint32_t sel_recover_reply_error(uint32_t result, uint8_t* status, bool clientSelected, Reactivate&& reactivate,
                                 Reinit&& reinit) {
  if (!sel_reply_error(result)) return result;
  *status |= SEL_STATUS_DATA;
  reactivate();
  if (!clientSelected) return JQX_OK;
  const uint32_t st = reinit();
  return sel_reply_error(st) ? JQX_OK : st;
}
