/*
 * Splits a block's queued transactions into lists, sends them in order, then waits and reports how
 * far they got. The send step builds headers pointing into the block's own entry array, so the
 * entries must stay in place until the wait step ends. The `queued` count links the two: only
 * lists sent without error are waited for.
 */
#include "zan/mcd/McdZanLists.h"

#include "zan/mcd/McdZanPort.h"

void mcd_zan_block_clear(mcd_zan_list_block* block) {
  for (uint32_t i = 0; i < MCD_ZAN_BLOCK_ENTRIES; ++i) {
    block->entry[i] = zan_transaction{};
    block->headers[i] = zan_list{};
  }
  block->lists = block->entries = block->bytes = 0;
  block->atomicOverflow = block->queued = 0;
}

void mcd_zan_send_lists(mcd_zan_list_block* block, zan_error_word* error) {
  const zan_api_table* api = mcd_zan_api();
  block->lists = 0;
  block->queued = 0;
  block->atomicOverflow = 0;
  const uint32_t n = block->entries;
  uint32_t first = 0, count = 0, bytes = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (count == 0) {
      first = i;
      bytes = 0;
    }
    const zan_transaction& t = block->entry[i];
    const bool flagged = t.status == ZAN_TRA_GROUP_MARK;
    bytes += t.count;
    ++count;
    bool close = i + 1 == n;
    if (!close) {
      // With marks off, off, on, on, off, the lists are entries 0-1 and 2-4: leaving a sequence
      // does not end a list.
      const zan_transaction& next = block->entry[i + 1];
      // An atomic sequence starts a list of its own: the entry before its first one ends the list.
      if (!flagged && next.status == ZAN_TRA_GROUP_MARK) close = true;
      // The byte count holds the sizes and 12 for every entry before this one.
      if (count == MCD_ZAN_LIST_MAX_ENTRIES || bytes + next.count > MCD_ZAN_LIST_MAX_BYTES) {
        close = true;
        if (flagged) ++block->atomicOverflow;
      }
    }
    if (!close) {
      bytes += MCD_ZAN_LIST_ENTRY_BYTES;
      continue;
    }
    // Each list holds at least one entry, so there are never more headers than entries.
    zan_list& h = block->headers[block->lists++];
    h = zan_list{};
    h.count = static_cast<uint8_t>(count);
    h.entries = &block->entry[first];
    count = 0;
  }
  if (!api) {
    *error |= ZAN_ERR_PORT_ACCESS;
    return;
  }
  for (uint32_t k = 0; k < block->lists; ++k) {
    zan_error_word e = 0;
    api->send_list(block->port, &block->headers[k], &e);
    *error |= e;
    // Later lists are held back once one fails, keeping the order of transactions.
    if (e) break;
    ++block->queued;
  }
}

void mcd_zan_wait_lists(mcd_zan_list_block* block, uint32_t* bytesDone, zan_error_word* error, uint8_t* readFlag) {
  const zan_api_table* api = mcd_zan_api();
  for (uint32_t k = 0; api && k < block->queued; ++k)
    api->wait_list(block->port, block->timeout, &block->headers[k], error);
  uint32_t done = 0;
  *readFlag = 1;
  for (uint32_t i = 0; i < block->entries; ++i) {
    const zan_transaction& t = block->entry[i];
    // The first failed entry's own bytes still count: 4 done, then 2 on a failing entry, gives 6.
    done += t.done;
    // An entry's error classes of 2 or more mean it failed; a device reset alone (1) does not
    // end the bytes done.
    if (t.error < 2) continue;
    // The read flag tells which direction failed; it stays 1 for other errors.
    if ((t.error & ~ZAN_ERR_DEVICE_RESET) == ZAN_ERR_DEVICE_DATA) {
      switch (t.operation & 3) {
        case ZAN_TRA_R:
          *readFlag = 1;
          break;
        case ZAN_TRA_W:
          *readFlag = 0;
          break;
        case ZAN_TRA_RW:
          *readFlag = t.status & ZAN_RES_READ_FAILED ? 1 : 0;
          break;
        default:
          *readFlag = t.status & ZAN_RES_WRITE_FAILED ? 0 : 1;
          break;
      }
    }
    break;
  }
  *bytesDone = done;
  block->entries = 0;
  block->lists = 0;
  block->queued = 0;
  // The caller's word is accumulated, so an error left by the send step also cancels and clears
  // here.
  if (*error >= 256) {
    zan_error_word e = 0;
    if (api) api->cancel_lists(block->port, block->timeout, &e);
    mcd_zan_block_clear(block);
    *error |= e;
  }
}
