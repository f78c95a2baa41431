// The binary data-file backing: files from the fixture generator, the rules of lookups and
// enumeration, refused changes, and damaged files that must read as missing, never crash.
#include <gtest/gtest.h>

#include <fstream>

#include "components/utils/DatFileView.h"
#include "sim/gen/DatWriter.h"
#include "components/utils/tests/HandlerFixture.h"
#include "framework/seclist/SectionList.h"
#include "interfaces/ZEBSectionList.h"

using sim::dat::Node;
using sim::dat::Section;
using platform::Bstr;
using platform::ComPtr;

namespace {

class DatStorageTest : public HandlerFixture {
 protected:
  ComPtr<DIZEBStorage> Open(const std::string& bytes, HRESULT expect = S_OK) {
    const std::string path = dir_ + "/t.dat";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // OpenFile reads the path.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return OpenFile(ZEBStorageDataFile, path, 0, 1, expect);
  }
  ComPtr<DIZEBStorage> Open(const std::vector<Node>& root) { return Open(sim::dat::File(root)); }
};

TEST_F(DatStorageTest, HeaderAndRootRecordAreChecked) {
  const std::string good = sim::dat::File({Node::Long("a", 1)});
  EXPECT_TRUE(Open(good));
  EXPECT_TRUE(Open(sim::dat::File({Node::Long("a", 1)}, 0x12340000, 12)));  // the root offset is used
  // Most cases spoil one field of a good image: the signature at byte 0, the version at 8, the
  // root offset at 16, the child count at 24 or the root marker at 26. The root offset counts from
  // the end of the 24-byte header, so 0xFFFFFFF0 + 24 would wrap to 8 in 32 bits and look valid. A
  // count of 0xFFFF asks for a table of 262140 bytes.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"lower half of the version", sim::dat::File({}, 0x12340001)},
      {"upper half of the version", sim::dat::File({}, 0x12350000)},
      {"signature", "ZEBDAT02" + good.substr(8)},
      {"root marker", good.substr(0, 26) + "xx" + good.substr(28)},
      {"empty file", ""},
      {"header only", good.substr(0, 24)},
      {"root offset past the end", good.substr(0, 16) + Node::Le(0xFFFFFFF0u, 4) + good.substr(20)},
      {"child table past the end", good.substr(0, 24) + Node::Le(0xFFFF, 2) + good.substr(26)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Open(c.bytes, E_FAIL));
  }
  // Goes to the handler directly, because Open would create the file first.
  ComPtr<DIZEBStorage> none;
  EXPECT_EQ(handler_->OpenFile(ZEBStorageDataFile, Bstr(dir_ + "/missing.dat").Get(), 0, 1, &none), E_FAIL);
}

TEST_F(DatStorageTest, LookupsAndEnumeration) {
  // A wrong entry marker affects lookup and enumeration differently. ReadLong misses this entry
  // but still finds "After" behind it, while the enumerator stops here and lists six of the eight
  // children.
  Node hidden = Node::Long("Hidden", 5);
  hidden.marker = 0x4321;
  ComPtr<DIZEBStorage> root = Open({
      Node::Long("Twice", 1),
      Node::String("TWICE", "second"),
      Node::Key("Sub", {Node::Long("s", 7), Node::Key("Deep", {})}),
      Node::String("Empty", ""),
      Node::Binary("Bin", "0123456789"),
      Node::Long("Flag", 2),
      hidden,
      Node::Long("After", 3),
  });
  ASSERT_TRUE(root);
  // Names compare without regard to case; the first in table order wins.
  EXPECT_EQ(ReadLong(root, "twice"), 1);
  EXPECT_EQ(ReadString(root, "Twice"), "S_FALSE:<untouched>");  // an integer is no string
  EXPECT_EQ(ReadString(root, "Empty"), "S_FALSE:<untouched>");
  LONG flag = 0;
  EXPECT_EQ(root->ReadFlag(Bstr("Flag").Get(), 0, &flag), S_OK);
  EXPECT_EQ(flag, 2);  // the stored value
  LONG exists = 0;
  EXPECT_EQ(root->ExistEntry(Bstr("Sub").Get(), &exists), S_OK);
  // ExistEntry accepts a key, but reading it as a number gives S_FALSE; -77 is what the helper
  // returns when no value was read.
  EXPECT_EQ(ReadLong(root, "Sub", S_FALSE), -77);
  EXPECT_EQ(ReadLong(root, "Hidden", S_FALSE), -77);
  EXPECT_EQ(ReadLong(root, "After"), 3);

  BYTE buffer[4];
  LONG count = 0, size = 0;
  // A buffer smaller than the value is no error: 4 of the 10 bytes are copied and the result is
  // still S_OK. Callers that need the whole value ask GetBinarySize first.
  EXPECT_EQ(Ext(root)->ReadBinary(Bstr("Bin").Get(), 4, buffer, &count), S_OK);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "0123");
  EXPECT_EQ(Ext(root)->GetBinarySize(Bstr("Bin").Get(), &size), S_OK);
  EXPECT_EQ(size, 10);

  // A dot separates the levels of a key path. The node's name keeps the caller's spelling, so
  // "sub" stays in lower case although the file holds "Sub".
  ComPtr<DIZEBStorage> deep = Key(root, "sub.Deep", 0);
  Bstr name;
  EXPECT_EQ(deep->GetName(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "sub.Deep");
  EXPECT_EQ(ReadLong(Key(root, "Sub", 0), "s"), 7);

  // The enumerator lists both twins and ends at the damaged entry.
  ComPtr<DIZEBStorageEnum> e;
  ASSERT_EQ(root->CreateEnum(&e), S_OK);
  ComPtr<IZEBStorageEnum> elements;
  ASSERT_EQ(e->QueryInterface(IID_PPV_ARGS(&elements)), S_OK);
  std::vector<std::string> listed;
  for (;;) {
    LONG isKey = 0;
    Bstr n;
    if (elements->GetNextElement(&isKey, &n) != S_OK) break;
    listed.push_back(n.Utf8() + (isKey ? "/" : ""));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"Twice", "TWICE", "Sub/", "Empty", "Bin", "Flag"}));
  // The loop above ran the enumerator to its end, so it has to be rewound. GetNextKey then passes
  // over the two values in front of "Sub".
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->GetNextKey(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "Sub");
  EXPECT_EQ(e->GetName(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "");
  LONG isKey = 0, sz = 0;
  EXPECT_EQ(elements->GetNextElementInfo(&isKey, &sz, nullptr, &name), E_NOTIMPL);
}

// The file is rewritten in place and shrinks while the storage is open: the nodes keep
// reading what the file held when it was opened.
TEST_F(DatStorageTest, FileShrunkWhileOpen) {
  std::vector<Node> nodes = {Node::String("Name", std::string(5000, 'n')), Node::Binary("Bin", std::string(9000, 'b')),
                             Node::Key("Sub", {Node::Long("s", 7)}),
                             Node::Sections("List", {{0x100, std::string(6000, 'd')}})};
  const std::string path = dir_ + "/t.dat";
  // The cuts leave nothing, the header with a few bytes of the root record, and a stop inside the
  // 5000 characters of "Name". The values read below therefore can't come from what is left of the
  // file.
  for (size_t kept : {size_t{0}, size_t{30}, size_t{4000}}) {
    SCOPED_TRACE(kept);
    // Opening again writes the full file back after the previous turn cut it.
    ComPtr<DIZEBStorage> root = Open(nodes);
    ASSERT_TRUE(root);
    // Opened before the cut, so that a child node is tested as well as the root.
    ComPtr<DIZEBStorage> sub = Key(root, "Sub", 0);
    ASSERT_TRUE(sub);
    const std::string bytes = sim::dat::File(nodes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, kept);
    EXPECT_EQ(ReadString(root, "Name"), std::string(5000, 'n'));
    EXPECT_EQ(ReadLong(sub, "s"), 7);
    std::vector<BYTE> buffer(9000);
    LONG count = 0;
    EXPECT_EQ(Ext(root)->ReadBinary(Bstr("Bin").Get(), 9000, buffer.data(), &count), S_OK);
    EXPECT_EQ(count, 9000);
    EXPECT_EQ(buffer.back(), 'b');
    ComPtr<DIZEBSectionList> list;
    EXPECT_EQ(Ext(root)->ReadSectionList(Bstr("List").Get(), &list), S_OK);
    EXPECT_EQ(Names(root, true), (std::vector<std::string>{"Sub"}));
  }
}

TEST_F(DatStorageTest, ChangesAreRefused) {
  ComPtr<DIZEBStorage> root = Open({Node::Long("a", 1), Node::Key("K", {})});
  ASSERT_TRUE(root);
  // Refusals here are S_FALSE, a success code, so a caller that tests only for failure will not
  // notice that nothing was written. The ReadLong further down confirms that "a" is still 1.
  EXPECT_EQ(root->WriteLong(Bstr("a").Get(), 2, 0, 0), S_FALSE);
  EXPECT_EQ(root->RemoveEntry(Bstr("a").Get()), S_FALSE);
  EXPECT_EQ(root->RenameElement(Bstr("a").Get(), Bstr("b").Get()), S_FALSE);
  EXPECT_EQ(root->Save(), S_FALSE);
  const BYTE data[1] = {1};
  EXPECT_EQ(Ext(root)->WriteBinary(Bstr("b").Get(), 1, data), S_FALSE);
  LONG out = 0;
  // Asks to turn read-only off. The output reports the state that remains, which is 1.
  EXPECT_EQ(Ext(root)->SetReadOnly(0, &out), S_FALSE);
  EXPECT_EQ(out, 1);
  ComPtr<IZEBStorageWritable> writable;
  ASSERT_EQ(root->QueryInterface(IID_PPV_ARGS(&writable)), S_OK);
  EXPECT_EQ(writable->IsFileWritable(&out), S_FALSE);
  EXPECT_EQ(ReadLong(root, "a"), 1);
  ComPtr<IStorage> stg;
  ASSERT_EQ(root->QueryInterface(IID_PPV_ARGS(&stg)), S_OK);
  STATSTG stat{};
  // QueryInterface hands out IStorage, yet Stat is not implemented, so getting the interface does
  // not mean that its methods work.
  EXPECT_EQ(stg->Stat(&stat, STATFLAG_NONAME), E_NOTIMPL);

  // Keys are never created: with create set an existing key only opens when its node lives.
  Key(root, "K", 1, S_FALSE);
  // Holding k keeps the node alive for the next line. There the create flag gives back the same
  // object, as the pointer comparison shows.
  ComPtr<DIZEBStorage> k = Key(root, "K", 0);
  EXPECT_TRUE(Key(root, "K", 1) == k.Get());
}

TEST_F(DatStorageTest, DamagedRecordsReadAsMissing) {
  // Each file has a good child "ok" and then a damaged child "x", the last record of the file.
  auto file = [](const std::string& entry) {
    const std::string ok = sim::dat::EntryRecord(Node::Long("ok", 9));
    // Table offsets count from the start of the key record. Count and marker take 2 bytes each and
    // the two offsets 4 each, so "ok" begins at 12 and "x" right behind it.
    const std::string root = Node::Le(2, 2) + Node::Le(0x5678, 2) + Node::Le(12, 4) + Node::Le(12 + ok.size(), 4);
    // The 12 zero bytes complete the header and include a root offset of 0, which puts the root
    // record directly after it.
    return std::string("ZEBDAT01") + Node::Le(0x12340000, 4) + std::string(12, '\0') + root + ok + entry;
  };
  auto head = [](uint16_t type, uint32_t nameSize) {
    return Node::Le(type, 2) + Node::Le(0x1234, 2) + Node::Le(0, 4) + Node::Le(nameSize, 4) + Node::Le(0, 4);
  };
  // The strings with inner zeros are given an explicit length, since construction from a plain
  // literal would stop at the first zero. Sizes are chosen to tempt the arithmetic: a binary count
  // of 0xFFFFFFF0 can wrap when added to a position in 32 bits, and 0x7FFF children need a table
  // of 131068 bytes where none follows.
  struct Case {
    const char* what;
    std::string entry;
  } cases[] = {
      {"name size past the end", head(1, 0x7FFFFFFF) + "x"},
      {"unterminated name", head(1, 4) + "xxxx"},
      {"integer cut short", head(1, 4) + std::string("x\0\0\0", 4) + "\1\2"},
      {"string without end", head(4, 4) + std::string("x\0\0\0", 4) + "abc"},
      {"binary count past the end", head(6, 4) + std::string("x\0\0\0", 4) + Node::Le(0xFFFFFFF0u, 4)},
      {"key record past the end", head(0, 4) + std::string("x\0\0\0", 4) + Node::Le(0x7FFF, 2) + Node::Le(0x5678, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<DIZEBStorage> root = Open(file(c.entry));
    ASSERT_TRUE(root);
    // Damage in one entry neither stops the file from opening nor hides its neighbour, unlike the
    // faults in the header or root record, which make Open fail.
    EXPECT_EQ(ReadLong(root, "ok"), 9);
    LONG v = 0, size = 0, count = 0;
    BYTE buffer[8];
    // Each reader is tried on each case, whatever type the entry claims. Only "not S_OK" is
    // required here, so the exact code may differ between readers.
    EXPECT_NE(root->ReadLong(Bstr("x").Get(), 0, &v), S_OK);
    EXPECT_EQ(ReadString(root, "x"), "S_FALSE:<untouched>");
    EXPECT_NE(Ext(root)->GetBinarySize(Bstr("x").Get(), &size), S_OK);
    EXPECT_NE(Ext(root)->ReadBinary(Bstr("x").Get(), 8, buffer, &count), S_OK);
    ComPtr<DIZEBStorage> key;
    EXPECT_NE(root->OpenKey(Bstr("x").Get(), 0, &key), S_OK);
  }
}

// Section-list values as the reader checks them.
TEST(DatFileViewTest, SectionListValues) {
  // The five bytes of "abcde" are no multiple of four, so the reader has to step over padding to
  // reach the second section. In the overlap case six bytes from 0x1000 reach 0x1005, past the
  // next start at 0x1004. Three bytes from 0xFFFFFFFE would need an address above 0xFFFFFFFF.
  struct Case {
    const char* what;
    std::vector<Section> sections;
    bool ok;
  } cases[] = {
      {"two sections", {{0x1000, "abcde"}, {0x2000, std::string(8, '\x11')}}, true},
      {"no section", {}, true},
      {"overlap", {{0x1000, "abcdef"}, {0x1004, "xy"}}, false},
      {"wrong CRC", {{0x1000, "abc", 1}}, false},
      {"wrong marker", {{0x1000, "abc", 0, 0xABCE}}, false},
      {"size 0", {{0x1000, ""}}, false},
      {"past the address space", {{0xFFFFFFFE, "abc"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = sim::dat::File({Node::Sections("S", c.sections)});
    krvutils::CDatFileView view(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
    size_t root = 0;
    krvutils::DatEntry entry;
    ASSERT_TRUE(view.RootKey(&root));
    // The entry is stored as "S", so the view itself already ignores case, without the storage
    // layer on top.
    ASSERT_TRUE(view.Find(root, "s", &entry));
    SectionList::CSectionList list;
    EXPECT_EQ(view.ReadSections(entry, &list), c.ok);
    if (!c.ok) continue;
    ASSERT_EQ(list.GetSectionCount(), c.sections.size());
    for (size_t i = 0; i < c.sections.size(); ++i) {
      SectionList::CSection* s = list.GetSectionByIndex(static_cast<ULONG>(i));
      EXPECT_EQ(s->GetStartAddr(), c.sections[i].start);
      // Sized by the section's own length, so padding that slipped into the data would show up as
      // a difference.
      std::string data(s->GetSize(), '\0');
      ULONG copied = 0;
      s->GetDataByOffset(0, s->GetSize(), reinterpret_cast<BYTE*>(data.data()), &copied);
      EXPECT_EQ(data, c.sections[i].data);
    }
  }
  // A count larger than the records present.
  std::string bytes = sim::dat::File({Node::Sections("S", {{0x1000, "abcd"}})});
  // The search starts behind the 24-byte header and has an explicit length because the name field
  // contains zeros. That field is 4 bytes long and the section count follows it, hence the + 4.
  const size_t count = bytes.find("S\0\0\0", 24, 4) + 4;
  // Claims three sections where one is stored, so the reader must run out of bytes and refuse the
  // value as a whole.
  bytes.replace(count, 4, Node::Le(3, 4));
  krvutils::CDatFileView view(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  size_t root = 0;
  krvutils::DatEntry entry;
  ASSERT_TRUE(view.RootKey(&root) && view.Find(root, "S", &entry));
  SectionList::CSectionList list;
  EXPECT_FALSE(view.ReadSections(entry, &list));
}

}  // namespace
