// The section list object against the framework's section list classes: program files read
// through the object give the sections the framework's readers give; failed adds and reads leave
// the list as it was; section lists read from data files and compound-file storages; the data
// files the build generates hold their descriptions.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/seclist/AutoSecListReader.h"
#include "framework/seclist/BinSecListReader.h"
#include "framework/seclist/IntelHexReader.h"
#include "framework/seclist/MotorolaSreReader.h"
#include "framework/seclist/SectionListStgReader.h"
#include "interfaces/ZEBSectionList.h"
#include "platform/core/LittleEndian.h"
#include "sim/gen/DatDescription.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;
namespace SL = SectionList;

namespace {

// A list as (start, data) pairs.
using Sections = std::vector<std::pair<DWORD, std::string>>;

// Flattens a framework list into pairs that EXPECT_EQ can compare and print. A section without a
// buffer becomes a run of '?' of its size, the same placeholder the overload below uses, so lists
// from either side compare directly.
Sections Of(SL::CSectionList& list) {
  Sections out;
  for (ULONG i = 0; i < list.GetSectionCount(); ++i) {
    SL::CSection* s = list.GetSectionByIndex(i);
    const BYTE* data = s->GetBuffer(0, FALSE);
    out.emplace_back(s->GetStartAddr(), data ? std::string(reinterpret_cast<const char*>(data), s->GetSize())
                                             : std::string(s->GetSize(), '?'));
  }
  return out;
}

// Does the same through the COM interfaces. Sizes and addresses come from DIZEBSection, but the
// bytes need the IZEBSection interface of the same object, hence the QueryInterface for each
// section.
Sections Of(DIZEBSectionList* list) {
  Sections out;
  LONG count = 0;
  list->GetSectionCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<DIZEBSection> s;
    EXPECT_EQ(list->GetSectionByIndex(i, &s), S_OK);
    ComPtr<IZEBSection> raw;
    EXPECT_EQ(s->QueryInterface(IID_PPV_ARGS(&raw)), S_OK);
    LONG start = 0, size = 0, hasData = 0;
    s->GetStartAddr(&start);
    s->GetSize(&size);
    s->HasData(&hasData);
    // The string starts as all '?' and `done` is not checked, so a read that delivers fewer bytes
    // leaves '?' at the end and shows up as a mismatch in the caller's comparison.
    std::string data(size, '?');
    DWORD done = 0;
    if (hasData) raw->GetDataByOffset(0, size, reinterpret_cast<BYTE*>(data.data()), &done);
    out.emplace_back(static_cast<DWORD>(start), data);
  }
  return out;
}

class SectionListTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    ASSERT_EQ(Make(CLSID_CoSectionList, &list_), S_OK);
    // The reference list has a gap between its sections: the first covers 0x1000 to 0x1027, the
    // second starts at 0x20000. That second address does not fit in 16 bits, so the hex and
    // S-record files must carry wider addresses. The sections do not touch, so reading with
    // ADD_JOIN keeps them as two.
    reference_.AddSection(0x1000, 40, reinterpret_cast<const BYTE*>("0123456789abcdefghijklmnopqrstuvwxyzABCD"),
                          SL::ADD_SEPARATE);
    reference_.AddSection(0x20000, 5, reinterpret_cast<const BYTE*>("\x01\x02\x03\x04\x05"), SL::ADD_SEPARATE);
    reference_.SetStartAddr(0x1004);
  }
  // Adds an address range without data. With the default mode 0 an overlap with an existing
  // section is refused.
  HRESULT Add(DWORD start, DWORD size, LONG mode = 0) {
    return list_->AddSection(Variant(start), Variant(size), mode, nullptr);
  }
  // Returns the list's text for its last failure. It is empty again once a later call succeeds.
  std::string ErrorText() {
    Bstr text;
    list_->GetErrorText(&text);
    return text.Utf8();
  }

  TempDir dir_files_;
  ComPtr<DIZEBSectionList> list_;
  SL::CSectionList reference_;
};

TEST_F(SectionListTest, ProgramFilesReadAsTheFrameworkReadsThem) {
  const std::string hex = dir_files_ / "a.hex", sre = dir_files_ / "a.sre", bin = dir_files_ / "a.bin";
  ASSERT_EQ(SL::CIntelHexWriter().WriteFile(reference_, hex.c_str()), SL::ERR_NONE);
  ASSERT_EQ(SL::CMotorolaSreWriter().WriteFile(reference_, sre.c_str()), SL::ERR_NONE);
  ASSERT_EQ(SL::CBinSecListWriter().WriteFile(reference_, bin.c_str()), SL::ERR_NONE);
  for (const std::string& path : {hex, sre, bin}) {
    SCOPED_TRACE(path);
    SL::CSectionList expected;
    SL::tagFileType type;
    // The framework's own reader detects the format and gives the expected list. The object under
    // test must reach the same result from the path alone.
    ASSERT_EQ(SL::CAutoSecListReader().ReadFile(type, expected, path.c_str(), nullptr, 1, SL::ADD_JOIN), SL::ERR_NONE);
    // From the second round on, the list still holds the previous file's sections. Address 1 lies
    // clear of them, so this add succeeds, and a ReadFile that kept old contents would fail the
    // comparisons below.
    ASSERT_EQ(Add(0x1, 1), S_OK);  // replaced by the file
    ASSERT_EQ(list_->ReadFile(Bstr(path).Get()), S_OK);
    EXPECT_EQ(Of(list_), Of(expected));
    // Comparing with the reference as well catches data lost in both readers, which a comparison
    // with `expected` alone would pass.
    EXPECT_EQ(Of(list_), Of(reference_));
    Variant start;
    list_->GetStartAddr(&start);
    // The start address is compared with the framework reader's result and not with reference_, so
    // a format is not required to store one. kNoStartAddr is the fallback for a variant without a
    // number.
    EXPECT_EQ(start.ToUInt32(SL::kNoStartAddr), expected.GetStartAddr());
  }
  // A raw binary image is one section from the given address.
  const std::string raw = dir_files_.Write("raw.bin", "RAWDATA");
  VARIANT_BOOL done = VARIANT_FALSE;
  EXPECT_EQ(list_->ReadBinaryFile(Bstr(raw).Get(), Variant(0x8000u), &done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  // Only the raw image is left, so ReadBinaryFile replaces the sections of the last program file
  // just as ReadFile does.
  EXPECT_EQ(Of(list_), (Sections{{0x8000, "RAWDATA"}}));

  // The list's CRC is the framework calculator's over every section's bytes in order.
  ASSERT_EQ(list_->ReadFile(Bstr(hex).Get()), S_OK);
  CZEBCRCCalculator crc(CZEBCRCCalculator::c_dwCRC16Polynom);
  // Both sides start from the same value, 0x55. The blocks are then fed back to back: the
  // addresses between 0x1028 and 0x20000 add nothing to the CRC.
  crc.SetCRC(0x55);
  crc.AddBlock(40, reinterpret_cast<const BYTE*>("0123456789abcdefghijklmnopqrstuvwxyzABCD"));
  crc.AddBlock(5, reinterpret_cast<const BYTE*>("\x01\x02\x03\x04\x05"));
  LONG value = 0;
  EXPECT_EQ(list_->CalcCRC(0x55, &value), S_OK);
  EXPECT_EQ(static_cast<ULONG>(value), crc.GetCRC());
}

TEST_F(SectionListTest, WriteFileFormats) {
  // An empty file cannot be read as a section list. The failure comes first so that the check at
  // the end also shows that its error text does not linger.
  ASSERT_EQ(list_->ReadFile(Bstr(dir_files_.Write("in.sre", "")).Get()), E_FAIL);
  ASSERT_EQ(Add(0x100, 4), S_OK);
  ComPtr<DIZEBSection> s;
  ASSERT_EQ(list_->GetFirstSection(0, &s), S_OK);
  ComPtr<IZEBSection> raw;
  ASSERT_EQ(s->QueryInterface(IID_PPV_ARGS(&raw)), S_OK);
  DWORD done = 0;
  // A section made by AddSection has no data yet, so four bytes are put in at offset 0 to give the
  // writers something to write.
  EXPECT_EQ(raw->InsertDataByOffset(0, 4, reinterpret_cast<const BYTE*>("abcd"), &done), S_OK);
  // The format may be a name, a number or an empty variant. The first character written tells the
  // formats apart: 'S' starts a Motorola record and ':' an Intel hex record. A `first` of 0 marks
  // a refused format, for which no output is checked.
  struct Case {
    Variant format;
    HRESULT result;
    char first;
  } cases[] = {{Variant("SRE"), S_OK, 'S'}, {Variant("hex"), S_OK, ':'}, {Variant("bin"), S_OK, ':'},
               {Variant(), S_OK, ':'},      {Variant(2), S_OK, 'S'},     {Variant(3), E_INVALIDARG, 0}};
  for (const Case& c : cases) {
    const std::string out = dir_files_ / "out.txt";
    // Without this, the file left by the previous case could satisfy the check when the current
    // call writes nothing.
    std::remove(out.c_str());
    EXPECT_EQ(list_->WriteFile(Bstr(out).Get(), c.format), c.result);
    if (c.first) {
      EXPECT_EQ(ReadAll(out).substr(0, 1), std::string(1, c.first));
    }
  }
  // The last case was refused with E_INVALIDARG, so a bad format argument leaves no error text
  // behind.
  EXPECT_EQ(ErrorText(), "");
}

TEST_F(SectionListTest, FailuresLeaveTheListAsItWas) {
  ASSERT_EQ(Add(0x100, 0x10), S_OK);
  ASSERT_EQ(Add(0x200, 0x10), S_OK);
  // This snapshot is compared again after each failing call below. The first of them asks for
  // 0x108 to 0x10B, which lies inside the section from 0x100 to 0x10F.
  const Sections before = Of(list_);
  // An overlap with add mode 0.
  EXPECT_EQ(Add(0x108, 4), E_FAIL);
  EXPECT_EQ(ErrorText(), "section overlap error");
  EXPECT_EQ(Of(list_), before);
  // A file that does not read, and an empty raw image.
  EXPECT_EQ(list_->ReadFile(Bstr(dir_files_.Write("bad.hex", ":10000000zz\n")).Get()), E_FAIL);
  EXPECT_NE(ErrorText(), "");
  EXPECT_EQ(Of(list_), before);
  // Starts as true so that the check below proves the call itself stored false.
  VARIANT_BOOL done = VARIANT_TRUE;
  EXPECT_EQ(list_->ReadBinaryFile(Bstr(dir_files_.Write("empty.bin", "")).Get(), Variant(0), &done), S_FALSE);
  EXPECT_EQ(done, VARIANT_FALSE);
  // Two bytes from 0xFFFFFFFF would need an address past the 32-bit range, so the image is refused
  // and the list stays as it was.
  EXPECT_EQ(list_->ReadBinaryFile(Bstr(dir_files_.Write("x.bin", "xy")).Get(), Variant(0xFFFFFFFFu), &done), S_FALSE);
  EXPECT_EQ(Of(list_), before);
  EXPECT_EQ(Add(0x300, 1), S_OK);
  EXPECT_EQ(ErrorText(), "");

  // ReadStg adds to the sections there; one that overlaps them changes nothing.
  SL::CSectionList stored;
  // The stored section covers 0x110 to 0x11F. It begins right after the list's 0x100 to 0x10F
  // section, which matters for the join at the end.
  stored.AddSection(0x110, 0x10, reinterpret_cast<const BYTE*>("0123456789ABCDEF"), SL::ADD_SEPARATE);
  const std::string file = dir_files_ / "s.stg";
  ASSERT_EQ(SL::CSectionListStgWriter().WriteFile(stored, file.c_str(), nullptr), SL::ERR_NONE);
  ComPtr<IStorage> stg;
  ASSERT_EQ(StgOpenStorage(platform::Utf8ToUtf16(file).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                           0, &stg),
            S_OK);
  ComPtr<IZEBSectionList> ext;
  ASSERT_EQ(list_->QueryInterface(IID_PPV_ARGS(&ext)), S_OK);
  const Sections three = Of(list_);
  // One byte at 0x118 falls inside the stored range, so the next ReadStg has to fail.
  EXPECT_EQ(Add(0x118, 1), S_OK);
  EXPECT_EQ(ext->ReadStg(stg), E_FAIL);
  // The list is ordered by address, not by time of adding: 0x100, 0x118, 0x200, 0x300. Index 1 is
  // therefore the byte just added, and removing it must give back the earlier snapshot if the
  // failed ReadStg left nothing behind.
  EXPECT_EQ(list_->RemoveSectionByIndex(Variant(1)), S_OK);
  EXPECT_EQ(Of(list_), three);
  EXPECT_EQ(ext->ReadStg(stg), S_OK);
  LONG count = 0;
  EXPECT_EQ(list_->GetSectionCount(&count), S_OK);
  // Without the join there would be four sections. The result is 0x100 to 0x11F, 0x200 and 0x300.
  EXPECT_EQ(count, 3);  // 0x100 and 0x110 joined
  EXPECT_EQ(ext->ReadStg(nullptr), E_INVALIDARG);
}

TEST_F(SectionListTest, SectionsAndTheirDataArray) {
  // Starts at 7 so that the zero below must have been written by the call, which answers S_FALSE
  // for an empty list.
  LONG count = 7;
  EXPECT_EQ(list_->GetSectionCount(&count), S_FALSE);
  EXPECT_EQ(count, 0);
  ComPtr<DIZEBSection> s;
  EXPECT_EQ(list_->GetFirstSection(0, &s), E_INVALIDARG);
  EXPECT_EQ(list_->GetSectionByAddr(Variant("x"), &s), E_INVALIDARG);
  ASSERT_EQ(list_->AddSection(Variant(0x10), Variant(4), 0, &s), S_OK);
  LONG value = 0;
  EXPECT_EQ(s->GetEndAddr(&value), S_OK);
  // The end address is inclusive: 0x10 + 4 - 1 = 0x13. The address 0x14 tested next is the first
  // one outside.
  EXPECT_EQ(value, 0x13);
  EXPECT_EQ(s->IsAddrInSection(0x14, nullptr), S_FALSE);
  EXPECT_EQ(s->CalcCRC(0, &value), S_FALSE);  // no data yet

  ComPtr<IZEBArray> array, again;
  ASSERT_EQ(s->GetDataArray(&array), S_OK);
  ASSERT_EQ(s->GetDataArray(&again), S_OK);
  EXPECT_TRUE(array == again.Get());
  ComPtr<DIZEBArray> items;
  ASSERT_EQ(array->QueryInterface(IID_PPV_ARGS(&items)), S_OK);
  EXPECT_EQ(items->CanResize(&value), S_OK);
  // The array reports that it cannot be resized while it shows the section's bytes, yet Resize
  // further down succeeds by leaving those bytes.
  EXPECT_EQ(value, 0);
  // The section had no data at the CalcCRC above, but the read below succeeds, so using the array
  // has given it a buffer. Index 3 is address 0x13.
  EXPECT_EQ(items->SetItem(3, 0x41), S_OK);
  ComPtr<IZEBSection> raw;
  ASSERT_EQ(s->QueryInterface(IID_PPV_ARGS(&raw)), S_OK);
  BYTE bytes[4] = {};
  DWORD done = 0;
  EXPECT_EQ(raw->GetDataByOffset(0, 4, bytes, &done), S_OK);
  EXPECT_EQ(bytes[3], 0x41);  // the array shows the section's own bytes

  // A join that moves the section's data: the array follows it.
  ComPtr<DIZEBSection> grown;
  // Mode 1 joins neighbours: 0x10 to 0x13 and 0x14 to 0x17 become one section of 8 bytes. An array
  // still holding the old size or buffer would fail the next checks, which expect 8 items and the
  // 0x41 written before the join.
  ASSERT_EQ(list_->AddSection(Variant(0x14), Variant(4), 1, &grown), S_OK);
  EXPECT_EQ(items->GetSize(&value), S_OK);
  EXPECT_EQ(value, 8);
  ULONG item = 0;
  EXPECT_EQ(items->GetItem(3, &item), S_OK);
  EXPECT_EQ(item, 0x41u);

  // Resizing gives the array a buffer of its own; the section keeps its data.
  EXPECT_EQ(items->Resize(2), S_OK);
  EXPECT_EQ(items->SetItem(1, 0x55), S_OK);
  EXPECT_EQ(raw->GetDataByOffset(1, 1, bytes, &done), S_OK);
  // 0xFF is what a section byte holds before anything writes to it. Reading 0x55 here would mean
  // that the array still wrote through to the section.
  EXPECT_EQ(bytes[0], 0xFF);

  // The section keeps handing out the same array.
  ComPtr<IZEBArray> same;
  // `array` came from `s` before the join and has since been resized, yet the joined section still
  // returns that very object.
  ASSERT_EQ(grown->GetDataArray(&same), S_OK);
  EXPECT_TRUE(same == array.Get());

  // A section dropped by the list: its array still answers but shows nothing.
  ComPtr<DIZEBSection> other;
  ASSERT_EQ(list_->AddSection(Variant(0x100), Variant(4), 0, &other), S_OK);
  ComPtr<IZEBArray> shown;
  ASSERT_EQ(other->GetDataArray(&shown), S_OK);
  ComPtr<DIZEBArray> shownItems;
  ASSERT_EQ(shown->QueryInterface(IID_PPV_ARGS(&shownItems)), S_OK);
  EXPECT_EQ(shownItems->GetSize(&value), S_OK);
  EXPECT_EQ(value, 4);
  // From here on, the section and array objects live only through the pointers held in this test.
  // The array must notice that its section is gone and report size 0 instead of reaching for the
  // old bytes.
  EXPECT_EQ(list_->RemoveSections(0), S_OK);
  EXPECT_EQ(shownItems->GetSize(&value), S_OK);  // still answers, but shows nothing
  EXPECT_EQ(value, 0);
  EXPECT_EQ(shownItems->GetItem(0, &item), E_INVALIDARG);
  EXPECT_EQ(grown->GetStartAddr(&value), S_OK);  // the detached section object lives on

  Variant start;
  // A real address is set first so that the empty variant after it has something to clear. A list
  // without a start address answers S_FALSE and leaves the variant empty.
  EXPECT_EQ(list_->SetStartAddr(Variant(0x40u)), S_OK);
  EXPECT_EQ(list_->SetStartAddr(Variant()), S_OK);
  EXPECT_EQ(list_->GetStartAddr(&start), S_FALSE);
  EXPECT_EQ(start.vt, VT_EMPTY);
}

TEST_F(SectionListTest, StoragesHandOutTheirSectionLists) {
  using sim::dat::Node;
  // In "Overlap" the first section covers 0x1000 to 0x1004, so the byte at 0x1002 collides with
  // it.
  const std::string dat = dir_files_.Write(
      "s.dat", sim::dat::File({Node::Sections("Image", {{0x1000, "abcde"}, {0x2000, "xyz"}}),
                                 Node::Sections("Empty", {}),
                                 Node::Sections("Overlap", {{0x1000, "abcde"}, {0x1002, "x"}})}));
  ComPtr<DIZEBStorage> root = OpenFile(ZEBStorageDataFile, dat, 0, 1);
  ComPtr<DIZEBSectionList> read;
  // The name is stored as "Image" and asked for as "image", so the lookup ignores case.
  ASSERT_EQ(Ext(root)->ReadSectionList(Bstr("image").Get(), &read), S_OK);
  EXPECT_EQ(Of(read), (Sections{{0x1000, "abcde"}, {0x2000, "xyz"}}));
  // An empty list still counts as found: S_OK and an object with no sections. A list that cannot
  // be built gives S_FALSE and a null pointer instead.
  ASSERT_EQ(Ext(root)->ReadSectionList(Bstr("Empty").Get(), &read), S_OK);
  EXPECT_EQ(Of(read), Sections{});
  EXPECT_EQ(Ext(root)->ReadSectionList(Bstr("Overlap").Get(), &read), S_FALSE);
  EXPECT_FALSE(read);

  // A compound file keeps a section list in a key.
  const std::string stg = dir_files_ / "s.stg";
  ASSERT_EQ(SL::CSectionListStgWriter().WriteFile(reference_, stg.c_str(), "List"), SL::ERR_NONE);
  root = OpenFile(ZEBStorageStruct, stg, 0, 1);
  ASSERT_EQ(Ext(root)->ReadSectionList(Bstr("List").Get(), &read), S_OK);
  EXPECT_EQ(Of(read), Of(reference_));
  EXPECT_EQ(Ext(root)->ReadSectionList(Bstr("None").Get(), &read), S_FALSE);
  // A newly created XML file gives the same S_FALSE as a missing key.
  EXPECT_EQ(Ext(OpenFile(ZEBStorageXml, dir_files_ / "x.xml", 1, 0))->ReadSectionList(Bstr("List").Get(), &read),
            S_FALSE);
}

}  // namespace

namespace {

class GeneratedDataFileTest : public SectionListTest {
 protected:
  // Checks that `key` holds exactly `children` of a description, in their order, values through
  // the reads that their type serves.
  static void ExpectHolds(DIZEBStorage* key, const std::vector<sim::dat::Node>& children, const std::string& path) {
    // Names are gathered by kind in the description's order. The two comparisons at the end then
    // catch entries that are extra, missing or out of order, which the reads in the loop would not
    // notice.
    std::vector<std::string> keys, values;
    for (const sim::dat::Node& n : children) {
      SCOPED_TRACE(path + "/" + n.name);
      (n.type == sim::dat::kKey ? keys : values).push_back(n.name);
      const Bstr name(n.name);
      switch (n.type) {
        case sim::dat::kKey: {
          // The last argument, 0, opens an existing key without creating it, so a key absent from
          // the file fails here.
          ComPtr<DIZEBStorage> sub = Key(key, n.name.c_str(), 0);
          ASSERT_TRUE(sub);
          ExpectHolds(sub.Get(), n.children, path + "/" + n.name);
          break;
        }
        case sim::dat::kString:
          // The described value ends with a terminator that ReadString does not return, so its
          // last byte is cut off before comparing.
          EXPECT_EQ(ReadString(key, n.name.c_str()), n.value.substr(0, n.value.size() - 1));
          break;
        case sim::dat::kInteger: {
          LONGLONG v = 0;
          EXPECT_EQ(key->ReadInt64(name.Get(), 0, &v), S_OK);
          // The description holds an integer as 8 little-endian bytes. The 32-bit read after it
          // must give the low half: 0x100000002 would read as 2.
          EXPECT_EQ(sim::dat::Node::Le(v, 8), n.value);
          EXPECT_EQ(ReadLong(key, n.name.c_str()), static_cast<LONG>(v));
          break;
        }
        case sim::dat::kDouble: {
          DOUBLE d = 0;
          EXPECT_EQ(key->ReadDouble(name.Get(), 0, &d), S_OK);
          // The value read is encoded again and compared byte for byte, so no rounding is
          // tolerated.
          EXPECT_EQ(sim::dat::Node::Double("", d).value, n.value);
          break;
        }
        case sim::dat::kBinary: {
          LONG size = 0, count = 0;
          EXPECT_EQ(Ext(key)->GetBinarySize(name.Get(), &size), S_OK);
          std::string bytes(size, '\0');
          EXPECT_EQ(Ext(key)->ReadBinary(name.Get(), size, reinterpret_cast<BYTE*>(bytes.data()), &count), S_OK);
          // A binary value starts with its length in 4 little-endian bytes. The count that
          // ReadBinary reported is used to rebuild it, so a wrong count fails as well as wrong
          // data.
          EXPECT_EQ(sim::dat::Node::Le(count, 4) + bytes, n.value);
          break;
        }
        case sim::dat::kSections: {
          // The description's sections, taken from the written value: count, then size, start,
          // CRC, marker, a reserved word and the padded bytes of each.
          const BYTE* value = reinterpret_cast<const BYTE*>(n.value.data());
          auto u32 = [&](size_t at) { return platform::GetLE<uint32_t>(value + at); };
          Sections expected;
          // The first header is at offset 4, after the count. A section of 5 bytes takes 16 for
          // its header plus (5 + 3) / 4 * 4 = 8 for its padded data, so the next header is at 28.
          // Only the 5 real bytes go into the expected data.
          for (size_t i = 0, at = 4; i < u32(0); ++i, at += 16 + (u32(at) + 3) / 4 * 4)
            expected.emplace_back(u32(at + 4), n.value.substr(at + 16, u32(at)));
          ComPtr<DIZEBSectionList> read;
          ASSERT_EQ(Ext(key)->ReadSectionList(name.Get(), &read), S_OK);
          EXPECT_EQ(Of(read.Get()), expected);
          // Guards against a comparison of two empty lists passing without having checked
          // anything.
          EXPECT_FALSE(expected.empty());
          break;
        }
        default:
          ADD_FAILURE() << "a description writes no type " << n.type;
      }
    }
    EXPECT_EQ(Names(key, true), keys) << path;
    EXPECT_EQ(Names(key, false), values) << path;
  }
};

// The data files the build writes for the default board: each opens through the handler and
// holds every key and value of the description it was generated from.
TEST_F(GeneratedDataFileTest, BuildsFilesHoldingTheirDescriptions) {
  const std::string share = std::string(KRV_BIN_DIR) + "/../share/";
  for (auto [name, from] : {std::pair{"Types_KRV", "types"}, {"FlashDrv_KRV", "flashdrv"}}) {
    SCOPED_TRACE(name);
    const std::string description = share + "gen/cm-sim-" + from + ".txt";
    std::ifstream in(description, std::ios::binary);
    // The description must already have been generated next to the built program; the message
    // gives the path that was tried.
    ASSERT_TRUE(in) << description;
    std::stringstream text;
    text << in.rdbuf();
    std::vector<sim::dat::Node> root;
    std::string error;
    ASSERT_TRUE(sim::dat::ParseDescription(text.str(), share + "gen", &root, &error)) << error;
    ComPtr<DIZEBStorage> storage = OpenFile(ZEBStorageDataFile, share + name + ".dat", 0, 1);
    ASSERT_TRUE(storage);
    ExpectHolds(storage.Get(), root, "");
  }
  // The types storage has what the database looks for first.
  ComPtr<DIZEBStorage> types = OpenFile(ZEBStorageDataFile, share + "Types_KRV.dat", 0, 1);
  EXPECT_EQ(ReadString(types, "Signature"), "ZEB_TYPES_1.0");
  ComPtr<DIZEBStorage> cortex = Key(Key(types, "Cores", 0), "CORTEX", 0);
  EXPECT_EQ(ReadLong(cortex, "WordSize"), 32);
}

}  // namespace
