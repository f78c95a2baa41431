/*
 * Collects transactions in one fixed array, cuts it into lists and collects their results. The
 * lists point straight into that array, so the entries must stay untouched between SendAll and
 * WaitAll. WaitAll then empties the batch for the next round, keeping port and time-out.
 */
#include "components/targintf/zanclient/ZanListBatch.h"

#include "components/targintf/zanclient/ZanApiLayer.h"

void CZanListBatch::Reset(zan_port* port, uint32_t timeout_ms) {
  if (port) m_pPort = port;
  if (timeout_ms) m_dwTimeout = timeout_ms;
  m_nLists = -1;
  m_nEntries = 0;
  m_dwBytes = 0;
}

BOOL CZanListBatch::AddEntry(uint8_t map, uint8_t access, uint8_t width, uint32_t address, uint32_t, uint16_t count,
                             void* data, BOOL group, BOOL* full) {
  if (m_nEntries >= kCapacity) {
    if (full) *full = TRUE;
    return FALSE;
  }
  zan_transaction& t = m_entries[m_nEntries++];
  zan_set_entry(&t, map, access, width, address, count, data);
  // The mark travels in the status field until SendAll reads it to place the cuts.
  t.status = group ? ZAN_TRA_GROUP_MARK : 0;
  m_dwBytes += count;
  if (full) *full = m_nEntries >= kCapacity ? TRUE : FALSE;
  return TRUE;
}

void CZanListBatch::SendAll(BOOL* group_split, zan_error_word* error) {
  if (group_split) *group_split = FALSE;
  m_nLists = 0;
  zan_list* list = nullptr;
  uint32_t size = 0;
  for (int i = 0; i < m_nEntries; ++i) {
    if (!list) {
      list = &m_lists[m_nLists++];
      *list = zan_list{};
      list->entries = &m_entries[i];
      size = 0;
    }
    const zan_transaction& t = m_entries[i];
    size += t.count;
    ++list->count;
    const bool marked = t.status == ZAN_TRA_GROUP_MARK;
    const bool group_starts = marked && i > 0 && m_entries[i - 1].status != ZAN_TRA_GROUP_MARK;
    const bool entries_full = list->count >= kMaxListEntries;
    // Looks ahead so the list closes before the entry that would overflow it. With 12 bytes
    // charged per earlier entry, 256-byte entries go three to a list: 792 + 256 exceeds 1024. A
    // single larger entry still goes out, alone.
    const bool bytes_full = i + 1 < m_nEntries && size + m_entries[i + 1].count > kMaxListBytes;
    if (group_starts || entries_full || bytes_full) {
      if ((entries_full || bytes_full) && marked && group_split) *group_split = TRUE;
      list = nullptr;
    } else {
      size += 12;
    }
  }
  const zan_api_table* api = zan_layer_api();
  if (!api) {
    *error |= ZAN_ERR_PARAMETER;
    return;
  }
  for (int i = 0; i < m_nLists; ++i) api->send_list(m_pPort, &m_lists[i], error);
}

void CZanListBatch::WaitAll(uint32_t* bytes, zan_error_word* error, BOOL* condition) {
  const zan_api_table* api = zan_layer_api();
  if (!api) {
    *error |= ZAN_ERR_PARAMETER;
    return;
  }
  // The time-out applies to each list separately, so the whole wait can last several times as
  // long.
  for (int i = 0; i < m_nLists; ++i) api->wait_list(m_pPort, m_dwTimeout, &m_lists[i], error);
  uint32_t sum = 0;
  int stop = -1;
  for (int i = 0; i < m_nEntries; ++i) {
    sum += m_entries[i].done;
    // Bit 0 alone does not count as a failure. The failed entry's own done bytes are already in
    // the sum.
    if ((m_entries[i].error & ~1u) != 0) {
      stop = i;
      break;
    }
  }
  BOOL ok = TRUE;
  // Any other kind of failure leaves the condition TRUE, so callers must check the error word as
  // well.
  if (stop >= 0 && (m_entries[stop].error & ~1u) == ZAN_ENTRY_DEVICE_DATA) {
    const zan_transaction& t = m_entries[stop];
    switch (t.operation & 3) {
      case 0: ok = TRUE; break;
      case 1: ok = FALSE; break;
      case 2: ok = (t.status & 1) ? TRUE : FALSE; break;
      default: ok = (t.status & 2) ? FALSE : TRUE; break;
    }
  }
  if (condition) *condition = ok;
  if (bytes) *bytes = sum;
  m_nEntries = 0;
  m_nLists = 0;
  m_dwBytes = 0;
  if (*error & ~0xFFu) {
    // The cancel gets its own word, merged afterwards, so the error that led here is kept.
    zan_error_word own = 0;
    api->cancel_lists(m_pPort, m_dwTimeout, &own);
    Reset(m_pPort, m_dwTimeout);
    *error |= own;
  }
}
