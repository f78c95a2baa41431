// An accumulator of list entries that sends them as several lists (at most 32 entries and 1024
// bytes each, groups of marked entries kept together where they fit) and waits for them.
#pragma once

#include <cstdint>

#include "platform/core/Types.h"
#include "zan/include/ZanApi.h"

class CZanListBatch {
 public:
  static constexpr int kCapacity = 256;
  static constexpr int kMaxListEntries = 32;
  static constexpr uint32_t kMaxListBytes = 1024;

  // Takes the port and the time-out when they are given (non-null, non-zero); empties the batch.
  void Reset(zan_port* port, uint32_t timeout_ms);
  // Appends an entry and adds its byte count to the total; `full` becomes TRUE once the batch
  // holds kCapacity entries. An entry offered to a full batch is not taken (FALSE).
  BOOL AddEntry(uint8_t map, uint8_t access, uint8_t width, uint32_t address, uint32_t ignored, uint16_t count,
                void* data, BOOL group, BOOL* full);
  // Splits the entries into lists and sends them; `group_split` is TRUE when a limit cut a run
  // of marked entries.
  void SendAll(BOOL* group_split, zan_error_word* error);
  // Waits for every list; `bytes` is the bytes done up to the first failed entry. `condition`
  // is FALSE when that entry failed in its data part as its access kind tells. An error from
  // bit 8 upwards cancels the port's lists.
  void WaitAll(uint32_t* bytes, zan_error_word* error, BOOL* condition);

  int EntryCount() const { return m_nEntries; }
  int ListCount() const { return m_nLists; }
  uint32_t ByteTotal() const { return m_dwBytes; }
  const zan_list& List(int i) const { return m_lists[i]; }
  const zan_transaction& Entry(int i) const { return m_entries[i]; }

 private:
  zan_port* m_pPort = nullptr;
  uint32_t m_dwTimeout = 0;
  int m_nLists = -1;  // -1 while building
  int m_nEntries = 0;
  uint32_t m_dwBytes = 0;
  zan_list m_lists[kCapacity];
  zan_transaction m_entries[kCapacity];
};
