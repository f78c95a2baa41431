// Address ranges with their contents: the memory document's pending edits and write queue.
//
// `CRanges` keeps its ranges sorted by start address, never overlapping and never touching: new
// data merges with every range it overlaps or touches and its bytes win. Ends are compared as
// last addresses (start + size - 1), so a range may end at 0xFFFFFFFF.
//
//   CRanges edits;
//   BYTE bytes[4] = {1, 2, 3, 4};
//   edits.Write(0x100, 4, bytes);      // the list owns a copy
//   tagRANGE head = edits.RemoveHead();  // the caller owns head.data (delete[])
//
// The destructor frees the entries but not their data buffers (call `RemoveAll` for both).
#pragma once

#include <list>

#include "framework/targdata/MemAccess.h"

// Copies the bytes of `src` that fall inside `dst` into dst's buffer; 0 when they do not overlap.
int CopyRange(tagRANGE* dst, tagRANGE* src);

class CRanges {
 public:
  CRanges() = default;
  CRanges(const CRanges&) = delete;
  CRanges& operator=(const CRanges&) = delete;
  virtual ~CRanges() = default;

  // Stores the range; a given data buffer is copied. Always 1.
  int Insert(tagRANGE* range);
  int Write(ULONG address, ULONG length, const BYTE* data);
  // 1 when `address` is stored: the bytes of every range from the one that holds it up to the
  // span's last address are copied over `data`; 0 leaves `data` untouched.
  int Read(ULONG address, ULONG length, BYTE* data);
  int ContainsAdr(ULONG address);
  // 1 when `address` is stored, or moved to the start of the next range; 0 when none follows.
  int NextAvailAdr(ULONG& address);
  // The stored range at or after the range's start that begins inside the range, from its start
  // to the stored range's end; 0 when there is none.
  int NextAvailRange(tagRANGE& range);
  // The lowest range; the caller owns its data. The list must not be empty.
  tagRANGE RemoveHead();
  // Frees every range and its data.
  void RemoveAll();

  int GetCount() const { return static_cast<int>(m_list.size()); }
  bool IsEmpty() const { return m_list.empty(); }
  const std::list<tagRANGE>& GetRanges() const { return m_list; }

 private:
  using Pos = std::list<tagRANGE>::iterator;
  // 1 with the cursor on the range that holds the address; else 0 with the cursor on the first
  // range after it (none at the end). An empty list leaves the cursor alone.
  int FindAddress(ULONG address);
  // The range that holds the address after a lookup, or none.
  Pos Holder(ULONG address);

  std::list<tagRANGE> m_list;
  Pos m_cursor = m_list.end();
};
