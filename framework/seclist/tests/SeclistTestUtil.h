// Small helpers for the section-list tests: list snapshots and byte patterns.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/seclist/SectionList.h"

namespace seclist_test {

struct Range {
  ULONG start;
  ULONG size;
  bool data;
  bool operator==(const Range&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Range& r) {
  char text[64];
  std::snprintf(text, sizeof text, "[0x%X +0x%X%s]", r.start, r.size, r.data ? " data" : "");
  return os << text;
}

// The sections of a list, in order (walks with the position).
inline std::vector<Range> Ranges(SectionList::CSectionList& list) {
  std::vector<Range> out;
  for (auto* s = list.GetFirstSection(FALSE); s; s = list.GetNextSection(FALSE))
    out.push_back({s->GetStartAddr(), s->GetSize(), s->HasData() != 0});
  return out;
}

// count bytes of the list from address (one section); empty when the section has no data.
inline std::vector<BYTE> Bytes(SectionList::CSectionList& list, ULONG address, ULONG count) {
  auto* s = list.GetSectionByAddr(address);
  std::vector<BYTE> out(count);
  ULONG copied = 0;
  if (!s || s->GetDataByAddr(address, count, out.data(), &copied) != SectionList::ERR_NONE)
    return {};
  out.resize(copied);
  return out;
}

inline std::vector<BYTE> Pattern(ULONG count, BYTE seed) {
  std::vector<BYTE> out(count);
  for (ULONG i = 0; i < count; ++i) out[i] = static_cast<BYTE>(seed + i * 7);
  return out;
}

struct ReadResult {
  SectionList::tagError error;
  ULONG line;
};

// Reads text with a fresh Reader; gives the result and the reader's last line.
template <class Reader>
ReadResult ReadText(SectionList::CSectionList& list, const std::string& text, int readData,
                    SectionList::tagAddMode mode, int lenient) {
  std::istringstream in(text);
  Reader reader;
  SectionList::tagError e = reader.ReadStreamExt(list, in, readData, mode, lenient);
  return {e, reader.GetLastLine()};
}

}  // namespace seclist_test
