/*
 * Keeps address ranges as one sorted list of separate blocks and answers lookups on it.
 * FindAddress does the searching and leaves m_cursor on the range it found or on the next one, and
 * Insert, Read, NextAvailAdr and NextAvailRange continue from there. That cursor outlives the
 * call, so code that erases list entries must set it again before returning. CopyRange moves the
 * bytes both for merging and for reading.
 */
#include "framework/controls/Ranges.h"

#include <algorithm>
#include <cstring>

namespace {

ULONG RangeLast(const tagRANGE& range) { return range.start + range.size - 1; }

bool RangeHolds(const tagRANGE& range, ULONG address) {
  return range.size != 0 && address >= range.start && address <= RangeLast(range);
}

}  // namespace

int CopyRange(tagRANGE* dst, tagRANGE* src) {
  if (!dst || !src || dst->size == 0 || src->size == 0) return 0;
  const ULONG first = std::max(dst->start, src->start);
  const ULONG last = std::min(RangeLast(*dst), RangeLast(*src));
  if (first > last) return 0;
  if (dst->data && src->data)
    std::memmove(dst->data + (first - dst->start), src->data + (first - src->start), size_t(last - first) + 1);
  return 1;
}

int CRanges::FindAddress(ULONG address) {
  if (m_list.empty()) return 0;
  // The walk starts at the last result, so neighbouring lookups take few steps; an end cursor
  // cannot be dereferenced, hence the step back to the last range.
  Pos cur = m_cursor == m_list.end() ? std::prev(m_list.end()) : m_cursor;
  while (address < cur->start && cur != m_list.begin()) --cur;
  while (cur != m_list.end() && address >= cur->start && address > RangeLast(*cur)) ++cur;
  m_cursor = cur;
  return cur != m_list.end() && RangeHolds(*cur, address) ? 1 : 0;
}

CRanges::Pos CRanges::Holder(ULONG address) { return FindAddress(address) ? m_cursor : m_list.end(); }

int CRanges::Insert(tagRANGE* range) {
  if (!range || range->size == 0) return 1;
  const ULONG s = range->start;
  const ULONG last = RangeLast(*range);
  const Pos none = m_list.end();
  const Pos beforeStart = s > 0 ? Holder(s - 1) : none;
  const Pos atStart = Holder(s);
  const Pos atLast = Holder(last);
  const Pos afterEnd = last < 0xFFFFFFFFu ? Holder(last + 1) : none;

  // Both ends lie in one stored range, so its bytes are overwritten in place and the list keeps
  // its shape.
  if (atStart != none && atStart == atLast) {
    if (range->data && atStart->data) CopyRange(&*atStart, range);
    m_cursor = atStart;
    return 1;
  }
  // Touching neighbours count too: with 0x100-0x103 stored, inserting 4 bytes at 0x104 finds 0x103
  // held, so the merged range is 0x100-0x107, size 8.
  const ULONG mergedStart = atStart != none ? atStart->start : beforeStart != none ? beforeStart->start : s;
  const ULONG mergedLast = atLast != none ? RangeLast(*atLast) : afterEnd != none ? RangeLast(*afterEnd) : last;

  tagRANGE merged{mergedStart, mergedLast - mergedStart + 1, nullptr};
  if (range->data) merged.data = new BYTE[size_t(merged.size)]();
  Pos pos = m_list.begin();
  while (pos != m_list.end() && pos->start < mergedStart) ++pos;
  while (pos != m_list.end() && pos->start <= mergedLast) {
    if (merged.data) CopyRange(&merged, &*pos);
    delete[] pos->data;
    pos = m_list.erase(pos);
  }
  // Copied after the old contents, so the new bytes replace them where both exist.
  if (merged.data) CopyRange(&merged, range);
  // The cursor may still name an erased entry, so it moves to the merged one.
  m_cursor = m_list.insert(pos, merged);
  return 1;
}

int CRanges::Write(ULONG address, ULONG length, const BYTE* data) {
  tagRANGE range{address, length, const_cast<BYTE*>(data)};
  return Insert(&range);
}

int CRanges::Read(ULONG address, ULONG length, BYTE* data) {
  if (length == 0 || !FindAddress(address)) return 0;
  tagRANGE wanted{address, length, data};
  // A span running past the top address is cut there: 0x20 bytes at 0xFFFFFFF0 become 0x10.
  const ULONG last = RangeLast(wanted) < address ? 0xFFFFFFFFu : RangeLast(wanted);
  wanted.size = last - address + 1;
  for (Pos pos = m_cursor; pos != m_list.end() && pos->start <= last; ++pos)
    if (pos->data && data) CopyRange(&wanted, &*pos);
  return 1;
}

int CRanges::ContainsAdr(ULONG address) { return FindAddress(address); }

int CRanges::NextAvailAdr(ULONG& address) {
  if (FindAddress(address)) return 1;
  if (m_list.empty() || m_cursor == m_list.end()) return 0;
  address = m_cursor->start;
  return 1;
}

int CRanges::NextAvailRange(tagRANGE& range) {
  if (m_list.empty()) return 0;
  if (!FindAddress(range.start)) {
    if (m_cursor == m_list.end() || range.size == 0) return 0;
    const ULONG last = RangeLast(range) < range.start ? 0xFFFFFFFFu : RangeLast(range);
    if (m_cursor->start > last) return 0;
  }
  const ULONG start = std::max(range.start, m_cursor->start);
  // The size runs to the stored end, even past the requested one: with 0x100-0x10F stored, a
  // request for 4 bytes at 0x108 returns size 8.
  range.size = RangeLast(*m_cursor) - start + 1;
  range.start = start;
  return 1;
}

tagRANGE CRanges::RemoveHead() {
  tagRANGE head = m_list.front();
  m_list.pop_front();
  m_cursor = m_list.begin();
  return head;
}

void CRanges::RemoveAll() {
  for (tagRANGE& range : m_list) delete[] range.data;
  m_list.clear();
  m_cursor = m_list.end();
}
