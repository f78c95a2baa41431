// Shared oracle of the section-list fuzz targets: whatever a reader accepts, our writer must
// write and the same reader must read back into the same bytes.
#pragma once

#include <cstring>
#include <sstream>

#include "framework/seclist/SectionList.h"
#include "framework/seclist/SectionListReader.h"

namespace seclist_fuzz {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Every section of original (all with data) must appear, byte for byte, in copy.
inline void ExpectSameBytes(SectionList::CSectionList& original, SectionList::CSectionList& copy) {
  for (auto* s = original.GetFirstSection(FALSE); s; s = original.GetNextSection(FALSE)) {
    if (!s->HasData()) continue;
    auto* t = copy.GetSectionByAddr(s->GetStartAddr());
    Check(t != nullptr && t->HasData());
    Check(uint64_t(s->GetStartAddr()) + s->GetSize() - 1 <= t->GetEndAddr());
    const BYTE* a = s->GetBuffer(0, FALSE);
    const BYTE* b = t->GetBufferByAddr(s->GetStartAddr(), FALSE);
    Check(std::memcmp(a, b, s->GetSize()) == 0);
  }
}

// Reads data with reader; when that succeeds with data in every section, writes the list with
// writer, reads it back and compares.
template <class Reader, class Writer>
void ReadWriteRead(const uint8_t* data, size_t size) {
  using namespace SectionList;
  if (size < 1) return;
  const tagAddMode mode = static_cast<tagAddMode>(data[0] % 3);
  const int lenient = (data[0] >> 2) & 1;
  const int readData = ((data[0] >> 3) & 1) == 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::istringstream in(text);
  Reader reader;
  CSectionList list;
  tagError error = reader.ReadStreamExt(list, in, readData, mode, lenient);
  // Sections never overlap and stay in order, whatever the outcome.
  uint64_t next = 0;
  for (auto* s = list.GetFirstSection(FALSE); s; s = list.GetNextSection(FALSE)) {
    Check(s->GetSize() != 0 && s->GetStartAddr() >= next);
    next = uint64_t(s->GetStartAddr()) + s->GetSize();
    Check(next <= 0x100000000ull);
  }
  // An empty list writes as a bare end record, which no reader takes for a program file.
  if (error != ERR_NONE || !readData || list.GetSectionCount() == 0) return;
  for (auto* s = list.GetFirstSection(FALSE); s; s = list.GetNextSection(FALSE))
    if (!s->HasData()) return;
  std::ostringstream out;
  Writer writer;
  Check(writer.WriteStream(list, out) == ERR_NONE);
  std::istringstream back(out.str());
  CSectionList copy;
  Reader again;
  Check(again.ReadStreamExt(copy, back, 1, ADD_JOIN, 0) == ERR_NONE);
  ExpectSameBytes(list, copy);
}

}  // namespace seclist_fuzz
