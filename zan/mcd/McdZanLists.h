// The list block of a core connection: the pieces of one execution of MCD transactions as
// client-library entries, cut into client lists of at most 32 entries; a list takes the next
// entry while its size, the sizes before it and 12 bytes for every entry but the newest stay
// within 1024 bytes. All lists are queued before the first wait.
#pragma once

#include <cstdint>

#include "zan/include/ZanApi.h"

constexpr uint32_t MCD_ZAN_BLOCK_ENTRIES = 256;
constexpr uint32_t MCD_ZAN_LIST_MAX_ENTRIES = 32;
constexpr uint32_t MCD_ZAN_LIST_MAX_BYTES = 1024;
constexpr uint32_t MCD_ZAN_LIST_ENTRY_BYTES = 12;

struct mcd_zan_list_block {
  zan_port* port = nullptr;
  uint32_t timeout = 10000;
  uint32_t lists = 0;    // lists cut (and queued) by mcd_zan_send_lists
  uint32_t entries = 0;  // entries appended
  uint32_t bytes = 0;    // bytes of all entries
  zan_list headers[MCD_ZAN_BLOCK_ENTRIES];
  zan_transaction entry[MCD_ZAN_BLOCK_ENTRIES];
  uint32_t atomicOverflow = 0;  // cuts inside an atomic sequence by the last send
  uint32_t queued = 0;          // lists the last send queued
};

// Empties the block (keeping its port and time-out).
void mcd_zan_block_clear(mcd_zan_list_block* block);
// Cuts the entries into lists and queues them with send_list; stops at the first send error.
void mcd_zan_send_lists(mcd_zan_list_block* block, zan_error_word* error);
// Waits for every queued list and sums the bytes done up to and including the first failed
// entry; `readFlag` tells whether that failure was a read (1 when none failed). Empties the
// block's counts; an error of 256 or more cancels the port's lists and empties the block.
void mcd_zan_wait_lists(mcd_zan_list_block* block, uint32_t* bytesDone, zan_error_word* error, uint8_t* readFlag);
