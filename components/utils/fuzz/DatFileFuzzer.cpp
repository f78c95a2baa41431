// The binary data-file reader against any bytes: every key reachable from the root (to a bounded
// depth, since a damaged file may point a key at itself), every child read as every kind of
// value, looked up by name, and section-list values read into a section list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "components/utils/DatFileView.h"
#include "framework/seclist/SectionList.h"

namespace {

constexpr int kMaxDepth = 6;

void Walk(const krvutils::CDatFileView& view, size_t key, int depth, int* budget) {
  const size_t count = view.ChildCount(key);
  for (size_t i = 0; i < count && *budget > 0; ++i, --*budget) {
    krvutils::DatEntry entry;
    if (!view.EntryAt(key, i, &entry)) continue;
    krvutils::DatEntry found;
    view.Find(key, entry.name, &found);
    LONG l = 0;
    LONGLONG ll = 0;
    double d = 0;
    std::string s;
    DWORD size = 0, copied = 0;
    BYTE buffer[64];
    view.ReadLong(entry, &l);
    view.ReadInt64(entry, &ll);
    view.ReadDouble(entry, &d);
    view.ReadString(entry, &s);
    view.BinarySize(entry, &size);
    view.ReadBinary(entry, sizeof buffer, buffer, &copied);
    SectionList::CSectionList list;
    view.ReadSections(entry, &list);
    size_t sub = 0;
    if (depth < kMaxDepth && view.SubKey(entry, &sub)) Walk(view, sub, depth + 1, budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  krvutils::CDatFileView view(data, size);
  size_t root = 0;
  if (!view.RootKey(&root)) return 0;
  int budget = 4096;
  Walk(view, root, 0, &budget);
  return 0;
}
