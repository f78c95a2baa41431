// The storage classes over compound files: typed value layouts, texts, fonts, objects, element
// handling, reference counting, and the older classes' defaults. olefile judges the files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/base/storage/LegacyStorage.h"
#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/base/system/FontText.h"
#include "platform/storage/tests/StorageTestUtil.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<BYTE>;

// The bytes of the stream name of storage, read through the raw interface.
Bytes RawStream(IStorage* storage, const char16_t* name) {
  // Released on return, which closes the stream; while it was open, another exclusive open of the
  // same stream would be denied.
  platform::ComPtr<IStream> stream;
  if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)))
    return {};
  // Reads at most 4096 bytes, enough for the small values here; a longer stream would come back
  // cut. A stream that cannot be opened gives the same empty result as an empty one.
  Bytes bytes(4096);
  ULONG got = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
  bytes.resize(got);
  return bytes;
}

// A small serialisable object for the archive tests. DECLARE_SERIAL and IMPLEMENT_SERIAL give it
// the runtime class by which an archive names it and creates it again on loading.
class CMarker : public CObject {
  DECLARE_SERIAL(CMarker)
 public:
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      // The archive stores no field names, so loading must take the fields in this same order and
      // with the same types.
      ar << value_ << name_;
    } else {
      ar >> value_ >> name_;
    }
  }
  DWORD value_ = 0;
  std::string name_;
};
IMPLEMENT_SERIAL(CMarker, CObject, 1)

class Win32ExtStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(stg_.CreateNew(dir_.File("values.stg").c_str(), nullptr, FALSE)); }
  // Declared before stg_, so it is destroyed after it and the file is closed before its directory
  // goes.
  TempDir dir_;
  Win32Ext::CStorage stg_;
};

TEST_F(Win32ExtStorageTest, TypedValuesHaveTheirByteLayouts) {
  const GUID guid = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = -2;
  ASSERT_TRUE(stg_.WriteInt("Int", -2));
  ASSERT_TRUE(stg_.WriteFlag("Flag", 1));
  ASSERT_TRUE(stg_.WriteLong("Long", 0x12345678));
  ASSERT_TRUE(stg_.WriteDword("Dword", 0xFFFFFFFEu));
  ASSERT_TRUE(stg_.WriteWord("Word", 0xABCD));
  ASSERT_TRUE(stg_.WriteByte("Byte", 0x7F));
  ASSERT_TRUE(stg_.WriteInt64("Int64", -3));
  ASSERT_TRUE(stg_.WriteUInt64("UInt64", 0x0102030405060708ull));
  ASSERT_TRUE(stg_.WriteDouble("Double", 1.5));
  ASSERT_TRUE(stg_.WriteGuid("Guid", guid));
  ASSERT_TRUE(stg_.WriteRect("Rect", RECT{1, -1, 0x100, 2}));
  // A 16-byte record: the type in the first two bytes, three reserved words, then the value at
  // offset 8. The last four bytes are unused by a LONG and are zero because v was zero-filled.
  ASSERT_TRUE(stg_.WriteVariant("Variant", v));
  // Texts are stored as UTF-16 with a two-byte null, so two letters take 6 bytes.
  ASSERT_TRUE(stg_.WriteString("String", "Ab"));
  const BYTE bin[] = {9, 8, 7};
  ASSERT_TRUE(stg_.WriteBinary("Binary", 3, bin));

  // The streams are compared as raw bytes before the typed reads, because a writer and a reader
  // that agreed on a wrong layout would still pass a round trip. Numbers are little-endian; in the
  // GUID this applies to the first three fields, and the last eight bytes keep their order.
  const struct {
    const char16_t* name;
    Bytes bytes;
  } expected[] = {
      {u"Int", {0xFE, 0xFF, 0xFF, 0xFF}},
      {u"Flag", {1, 0, 0, 0}},
      {u"Long", {0x78, 0x56, 0x34, 0x12}},
      {u"Dword", {0xFE, 0xFF, 0xFF, 0xFF}},
      {u"Word", {0xCD, 0xAB}},
      {u"Byte", {0x7F}},
      {u"Int64", {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {u"UInt64", {8, 7, 6, 5, 4, 3, 2, 1}},
      {u"Double", {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {u"Guid", {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77,
                 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}},
      {u"Rect", {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 2, 0, 0, 0}},
      {u"Variant", {3, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {u"String", {'A', 0, 'b', 0, 0, 0}},
      {u"Binary", {9, 8, 7}},
  };
  for (const auto& e : expected)
    EXPECT_EQ(RawStream(stg_, e.name), e.bytes) << platform::Utf16ToUtf8(e.name);

  int i = 0, flag = 0;
  LONG l = 0;
  DWORD d = 0;
  WORD w = 0;
  BYTE b = 0;
  LONGLONG i64 = 0;
  ULONGLONG u64 = 0;
  double dbl = 0;
  GUID g{};
  RECT r{};
  VARIANT rv{};
  EXPECT_TRUE(stg_.ReadInt("Int", i) && i == -2);
  EXPECT_TRUE(stg_.ReadFlag("Flag", flag) && flag == 1);
  EXPECT_TRUE(stg_.ReadLong("Long", l) && l == 0x12345678);
  EXPECT_TRUE(stg_.ReadDword("Dword", d) && d == 0xFFFFFFFEu);
  EXPECT_TRUE(stg_.ReadWord("Word", w) && w == 0xABCD);
  EXPECT_TRUE(stg_.ReadByte("Byte", b) && b == 0x7F);
  EXPECT_TRUE(stg_.ReadInt64("Int64", i64) && i64 == -3);
  EXPECT_TRUE(stg_.ReadUInt64("UInt64", u64) && u64 == 0x0102030405060708ull);
  EXPECT_TRUE(stg_.ReadDouble("Double", dbl) && dbl == 1.5);
  EXPECT_TRUE(stg_.ReadGuid("Guid", g) && g == guid);
  EXPECT_TRUE(stg_.ReadRect("Rect", r));
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, -1);
  EXPECT_EQ(r.right, 0x100);
  EXPECT_EQ(r.bottom, 2);
  EXPECT_TRUE(stg_.ReadVariant("Variant", rv));
  EXPECT_EQ(rv.vt, VT_I4);
  EXPECT_EQ(rv.lVal, -2);
  BYTE back[4] = {};
  ULONG read = 0;
  // A short read returns FALSE but still reports the 3 bytes it found, so the count is useful
  // after a failure.
  EXPECT_FALSE(stg_.ReadBinary("Binary", 4, back, read));  // asks for more than there is
  EXPECT_EQ(read, 3u);
  EXPECT_TRUE(stg_.ReadBinary("Binary", 3, back, read));
}

TEST_F(Win32ExtStorageTest, MissingAndShortValuesFail) {
  // A value other than zero, to show that a failed read leaves the caller's variable alone.
  LONG l = 7;
  EXPECT_FALSE(stg_.ReadLong("Missing", l));
  EXPECT_EQ(stg_.GetLastError(), STG_E_FILENOTFOUND);
  EXPECT_EQ(l, 7);
  ASSERT_TRUE(stg_.WriteWord("Short", 1));
  int i = 0;
  // The stream holds two bytes and an int needs four. The last error is still S_OK afterwards, so
  // only the return value tells a short value from a good one.
  EXPECT_FALSE(stg_.ReadInt("Short", i));
  EXPECT_FALSE(stg_.ExistStream("Missing"));
  EXPECT_TRUE(stg_.ExistStream("Short"));
  EXPECT_EQ(stg_.GetLastError(), S_OK);  // ExistStream leaves the last error alone

  // An object with no storage behind it answers FALSE to reads, writes, removal and commit.
  Win32Ext::CStorage closed;
  EXPECT_FALSE(closed.ReadLong("Short", l));
  EXPECT_FALSE(closed.WriteLong("Short", l));
  EXPECT_FALSE(closed.DestroyElement("Short"));
  EXPECT_FALSE(closed.Commit());
}

TEST_F(Win32ExtStorageTest, VariantsThatHoldPointersAreRefused) {
  VARIANT text{};
  text.vt = VT_BSTR;
  text.bstrVal = nullptr;
  // The pointer is null, so it is the type that is refused. No stream is left behind either.
  EXPECT_FALSE(stg_.WriteVariant("V", text));
  EXPECT_EQ(stg_.GetLastError(), DISP_E_BADVARTYPE);
  EXPECT_FALSE(stg_.ExistStream("V"));

  // A stream that claims to hold a text pointer never turns into one.
  const BYTE forged[16] = {VT_BSTR, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0};
  ASSERT_TRUE(stg_.WriteBinary("Forged", 16, forged));
  VARIANT v;
  v.vt = VT_I4;
  // v starts as VT_I4, so VT_EMPTY shows that a refused read resets the variant. Clearing it later
  // then frees nothing, where a kept VT_BSTR would have the forged bytes at offset 8 taken as a
  // pointer.
  EXPECT_FALSE(stg_.ReadVariant("Forged", v));
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST_F(Win32ExtStorageTest, StringsAreNotTruncatedAndReadUpToTheirMaximum) {
  {
    Win32Ext::CStream stream;
    ASSERT_TRUE(stream.CreateNew("Text", stg_, FALSE));
    ASSERT_TRUE(stream.WriteString("abcdef"));
    // Starts again at offset 0 and does not shorten the stream. The first text took 14 bytes (six
    // letters and the null), the second overwrites 8 of them, and the old tail stays. Reading ends
    // at the first null and so gives just the second text.
    ASSERT_TRUE(stream.WriteString("xyz"));
  }
  EXPECT_EQ(RawStream(stg_, u"Text").size(), 14u);
  std::string text;
  // A maximum of 0 asks for the whole stream.
  EXPECT_TRUE(stg_.ReadString("Text", text, 0));
  EXPECT_EQ(text, "xyz");

  ASSERT_TRUE(stg_.WriteString("Six", "abcdef"));
  char buffer[4];
  // The maximum does not count the null: a limit of 3 needs a buffer of 4.
  EXPECT_TRUE(stg_.ReadString("Six", buffer, 3));
  EXPECT_STREQ(buffer, "abc");
  EXPECT_TRUE(stg_.ReadString("Six", text, 3));
  EXPECT_EQ(text, "abc");

  // Non-ASCII text: the buffer form cuts at a whole character, the string form keeps it all.
  ASSERT_TRUE(stg_.WriteString("Umlauts", "\xC3\xA4\xC3\xB6\xC3\xBC"));
  // Each letter takes two bytes in UTF-8 but one unit in UTF-16. Three bytes of buffer hold one
  // letter and half of the next, so one is returned; for the string form the limit of 3 covers all
  // three letters.
  EXPECT_TRUE(stg_.ReadString("Umlauts", buffer, 3));
  EXPECT_STREQ(buffer, "\xC3\xA4");
  EXPECT_TRUE(stg_.ReadString("Umlauts", text, 3));
  EXPECT_EQ(text, "\xC3\xA4\xC3\xB6\xC3\xBC");

  // An empty stream has nothing to read in the whole-stream form.
  ASSERT_TRUE(stg_.WriteBinary("Empty", 0, nullptr));
  EXPECT_FALSE(stg_.ReadString("Empty", text, 0));
}

TEST_F(Win32ExtStorageTest, FontsRoundTripThroughTheirText) {
  LOGFONT font{};
  font.lfHeight = -12;
  font.lfWeight = 700;
  font.lfItalic = 1;
  font.lfCharSet = 0xEE;
  font.lfPitchAndFamily = 34;
  std::strcpy(font.lfFaceName, "Sans Serif");
  // The height is written as 32-bit hexadecimal with an h suffix, so -12 becomes FFFFFFF4h; the
  // other numbers are decimal, as in 238 for the character set 0xEE.
  EXPECT_EQ(FormatFontText(font), "Sans Serif,FFFFFFF4h,0,0,0,700,1,0,0,238,0,0,0,34");
  ASSERT_TRUE(stg_.WriteFont("Font", font));
  LOGFONT back{};
  ASSERT_TRUE(stg_.ReadFont("Font", back));
  EXPECT_EQ(back.lfHeight, -12);
  EXPECT_EQ(back.lfWeight, 700);
  EXPECT_EQ(back.lfCharSet, 0xEE);
  EXPECT_EQ(back.lfPitchAndFamily, 34);
  EXPECT_STREQ(back.lfFaceName, "Sans Serif");

  // Missing pieces give FALSE with the fields before them assigned; empty pieces are skipped.
  ASSERT_TRUE(stg_.WriteString("Short", "Mono,,10h,3"));
  LOGFONT part{};
  part.lfEscapement = 99;
  // The empty piece is skipped and not taken as a height, so 10h gives height 16 and 3 gives the
  // width. The text then ends, and the 99 set before shows that the escapement was not touched.
  EXPECT_FALSE(stg_.ReadFont("Short", part));
  EXPECT_STREQ(part.lfFaceName, "Mono");
  EXPECT_EQ(part.lfHeight, 16);
  EXPECT_EQ(part.lfWidth, 3);
  EXPECT_EQ(part.lfEscapement, 99);
  EXPECT_FALSE(stg_.ReadFont("Missing", part));

  // A face name longer than the record's buffer is cut to 31 bytes.
  ASSERT_TRUE(stg_.WriteString("Long", (std::string(40, 'F') + ",1,2,3,4,5,6,7,8,9,10,11,12,13").c_str()));
  // The cut name does not disturb the rest: the 13 numbers after it still land in their own
  // fields, the last one in lfPitchAndFamily.
  ASSERT_TRUE(stg_.ReadFont("Long", back));
  EXPECT_EQ(std::string(back.lfFaceName), std::string(31, 'F'));
  EXPECT_EQ(back.lfPitchAndFamily, 13);
}

TEST_F(Win32ExtStorageTest, ObjectsAreArchivedInAStream) {
  CMarker marker;
  marker.value_ = 42;
  marker.name_ = "answer";
  ASSERT_TRUE(stg_.WriteObject("Obj", &marker));
  CObject* loaded = nullptr;
  ASSERT_TRUE(stg_.ReadObject("Obj", &loaded, RUNTIME_CLASS(CMarker)));
  // ReadObject creates the object and the caller must delete it. The owner is separate from loaded
  // because loaded is passed as a destination again below.
  std::unique_ptr<CObject> owner(loaded);
  auto* back = dynamic_cast<CMarker*>(loaded);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->value_, 42u);
  EXPECT_EQ(back->name_, "answer");
  EXPECT_FALSE(stg_.ReadObject("Missing", &loaded, RUNTIME_CLASS(CMarker)));
  EXPECT_FALSE(stg_.ReadObject("Obj", nullptr, RUNTIME_CLASS(CMarker)));
}

TEST_F(Win32ExtStorageTest, SubStoragesElementsAndExclusiveOpens) {
  Win32Ext::CStorage sub;
  ASSERT_TRUE(sub.CreateNew("Sub", stg_, FALSE));
  ASSERT_TRUE(sub.WriteLong("A", 1));
  std::string name;
  EXPECT_EQ(sub.GetName(name), 3u);
  EXPECT_EQ(name, "Sub");
  // The sub-storage is open: creating it again, even replacing, is refused.
  Win32Ext::CStorage again;
  EXPECT_FALSE(again.CreateNew("Sub", stg_, FALSE));
  EXPECT_EQ(again.GetLastError(), STG_E_ACCESSDENIED);
  sub.Close();
  // With TRUE as the last argument an existing element is an error; with FALSE it is replaced,
  // provided that nobody has it open.
  EXPECT_FALSE(again.CreateNew("Sub", stg_, TRUE));
  EXPECT_EQ(again.GetLastError(), STG_E_FILEALREADYEXISTS);
  ASSERT_TRUE(again.CreateNew("Sub", stg_, FALSE));  // replaces: "A" is gone
  EXPECT_FALSE(again.ExistStream("A"));
  again.Close();

  // A stream held open makes a typed read of it fail with the access error.
  Win32Ext::CStream held;
  ASSERT_TRUE(stg_.WriteLong("Held", 5));
  // The typed reads open the stream themselves and exclusively, so a stream already open in the
  // same program blocks them too.
  ASSERT_TRUE(held.OpenExisting("Held", stg_, FALSE));
  LONG l = 0;
  EXPECT_FALSE(stg_.ReadLong("Held", l));
  EXPECT_EQ(stg_.GetLastError(), STG_E_ACCESSDENIED);
  held.Close();

  ASSERT_TRUE(stg_.RenameElement("Held", "Kept"));
  EXPECT_TRUE(stg_.ReadLong("Kept", l));
  Win32Ext::CStgEnumerator e;
  ASSERT_TRUE(e.Create(stg_));
  std::vector<std::string> names;
  Win32Ext::CStatStg element;
  while (e.GetNextElement(element)) {
    element.GetName(name);
    // Builds name:size with a slash after storages: a LONG gives "Kept:4", and a storage reports
    // size 0.
    names.push_back(name + (element.IsStorage() ? "/" : "") + ":" + std::to_string(element.GetSizeLow()));
  }
  EXPECT_FALSE(e.GetNextElement(name));
  // Sorted because the order of enumeration is not the order of creation.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Kept:4", "Sub/:0"}));
  // An enumerator at its end stays there until it is reset.
  e.Reset();
  EXPECT_TRUE(e.GetNextElement(name));

  ASSERT_TRUE(stg_.DestroyElement("Kept"));
  EXPECT_FALSE(stg_.DestroyElement("Kept"));
  EXPECT_EQ(stg_.GetLastError(), STG_E_FILENOTFOUND);
}

TEST_F(Win32ExtStorageTest, StreamOperations) {
  Win32Ext::CStream s;
  ASSERT_TRUE(s.CreateNew("S", stg_, FALSE));
  ASSERT_TRUE(s.Write("abcdef", 6));
  ULONG size = 0;
  EXPECT_TRUE(s.GetSize(size));
  EXPECT_EQ(size, 6u);
  // Both bytes are the letter A, so byte order plays no part; the four bytes after them remain.
  ASSERT_TRUE(s.WriteWord(0x4141));  // at offset 0
  // With FALSE this only goes back to the start, as the full read below shows; with TRUE, further
  // down, it also empties the stream.
  ASSERT_TRUE(s.Revert(FALSE));
  char text[7] = {};
  ULONG read = 99;
  EXPECT_TRUE(s.Read(text, 6, &read));
  EXPECT_STREQ(text, "AAcdef");
  EXPECT_FALSE(s.Read(text, 6, &read));  // at the end: a short read
  EXPECT_EQ(read, 0u);
  ASSERT_TRUE(s.Revert(TRUE));
  EXPECT_TRUE(s.GetSize(size));
  EXPECT_EQ(size, 0u);
  s.Close();
  EXPECT_FALSE(s.WriteLong(1));
  EXPECT_FALSE(s.GetSize(size));
  EXPECT_FALSE(s.OpenExisting("S", nullptr, TRUE));

  ASSERT_TRUE(s.CreateMemoryStream());
  ASSERT_TRUE(s.WriteString("mem"));
  std::string back;
  // No rewind is needed after the write: this form reads from the start of the stream by itself.
  EXPECT_TRUE(s.ReadString(back, 0));
  EXPECT_EQ(back, "mem");
}

TEST(Win32ExtStorageRefs, AttachAdoptsAndOpenAddsAReference) {
  TempDir dir;
  IStorage* raw = nullptr;
  ASSERT_EQ(StgCreateDocfile(platform::Utf8ToUtf16(dir.File("r.stg")).c_str(),
                             STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, &raw),
            S_OK);
  raw->AddRef();  // 2: one for Attach to take over
  {
    Win32Ext::CStorage adopted;
    adopted.Attach(raw);
    Win32Ext::CStorage opened(raw);  // 3
    // FinalRelease gives up the object's reference and returns the count that remains, here 2 for
    // raw and adopted. The object is then empty, so its destructor does not release a second time.
    EXPECT_EQ(opened.FinalRelease(), 2u);
    EXPECT_FALSE(opened.IsValid());
  }  // the adopted reference goes with the object: 1
  // The last reference closes the file, which allows it to be opened again below.
  EXPECT_EQ(raw->Release(), 0u);

  Win32Ext::CStorage file;
  ASSERT_TRUE(file.OpenExisting(dir.File("r.stg").c_str(), nullptr, TRUE));
  EXPECT_FALSE(file.WriteLong("X", 1));  // read-only
  // Detach hands the object's reference to the caller without releasing it. The 0 from Release
  // shows that it was the only one.
  IStorage* detached = file.Detach();
  EXPECT_FALSE(file.IsValid());
  EXPECT_EQ(detached->Release(), 0u);
}

TEST(Win32ExtStorageFiles, OpenCopyAndOpenOrCreate) {
  TempDir dir;
  Win32Ext::CStorage stg;
  ASSERT_TRUE(stg.Open(dir.File("a.stg").c_str(), nullptr));  // creates
  ASSERT_TRUE(stg.WriteLong("N", 3));
  stg.Close();
  ASSERT_TRUE(stg.Open(dir.File("a.stg").c_str(), nullptr));  // opens
  LONG n = 0;
  EXPECT_TRUE(stg.ReadLong("N", n));
  stg.Close();
  Win32Ext::CStorage copy;
  // The source was closed above, so it can be opened again for copying; the copy is left open in
  // the object.
  ASSERT_TRUE(copy.OpenCopy(dir.File("a.stg").c_str(), dir.File("b.stg").c_str(), FALSE));
  EXPECT_TRUE(copy.ReadLong("N", n) && n == 3);
  copy.Close();
  EXPECT_FALSE(copy.OpenCopy(dir.File("missing.stg").c_str(), dir.File("c.stg").c_str(), FALSE));
  // A missing source gives the general E_FAIL, not the file-not-found code that a missing stream
  // gives, so callers cannot see the cause from it.
  EXPECT_EQ(copy.GetLastError(), E_FAIL);

  Win32Ext::CStorage target;
  ASSERT_TRUE(target.CreateNew(dir.File("t.stg").c_str(), nullptr, FALSE));
  ASSERT_TRUE(stg.OpenExisting(dir.File("a.stg").c_str(), nullptr, TRUE));
  // Copy takes its source as an open storage, and one opened read-only is enough.
  EXPECT_TRUE(target.Copy(stg));
  EXPECT_TRUE(target.ReadLong("N", n) && n == 3);
  EXPECT_FALSE(target.Copy(nullptr));
}

// olefile, written by nobody here, sees the same stream names and bytes.
TEST(Win32ExtStorageInterop, OlefileReadsTheValueStreams) {
  const char* python = "/usr/bin/python3";
  std::string out;
  // The access check comes first, so Python is started only if it is there to run.
  KRV_NEED_TOOL(access(python, X_OK) == 0 && storage_test::Run({python, "-c", "import olefile"}, &out) == 0,
                "olefile (python3-olefile)");
  TempDir dir;
  const std::string path = dir.File("values.stg");
  {
    // sub is destroyed before root, its parent, and both are closed when the block ends, before
    // Python opens the file.
    Win32Ext::CStorage root, sub;
    ASSERT_TRUE(root.CreateNew(path.c_str(), nullptr, FALSE));
    ASSERT_TRUE(sub.CreateNew("Settings", root, FALSE));
    ASSERT_TRUE(sub.WriteDword("Count", 0x01020304));
    ASSERT_TRUE(sub.WriteString("Name", "Zx"));
    ASSERT_TRUE(sub.WriteRect("Frame", RECT{1, 2, 3, 4}));
    ASSERT_TRUE(root.WriteDouble("Scale", -0.5));
  }
  ASSERT_EQ(storage_test::Run({python, "-c",
                               "import olefile,sys\n"
                               "ole=olefile.OleFileIO(sys.argv[1])\n"
                               "for e in sorted(ole.listdir()):\n"
                               "  print('/'.join(e), ole.openstream(e).read().hex())\n",
                               path},
                              &out),
            0);
  // Scale sorts before Settings. -0.5 is BFE0000000000000 in hexadecimal and appears here with its
  // low byte first.
  EXPECT_EQ(out,
            "Scale 000000000000e0bf\n"
            "Settings/Count 04030201\n"
            "Settings/Frame 01000000020000000300000004000000\n"
            "Settings/Name 5a0078000000\n");
}

// ---------------------------------------------------------------------------------------------
// The older classes

TEST(OldStorage, DefaultsForMissingAndShortValues) {
  TempDir dir;
  CStorage stg;
  // Before the first open the result is a failure code, so an object that was not opened does not
  // look usable.
  EXPECT_EQ(stg.GetOpenHRes(), E_FAIL);
  // These classes answer 0 for success and -1 for failure from open, commit and copy, the reverse
  // of the TRUE and FALSE of the Win32Ext ones.
  EXPECT_EQ(stg.OpenFile(dir.File("old.stg").c_str()), 0);  // a missing file is created
  EXPECT_EQ(stg.GetOpenHRes(), S_OK);
  EXPECT_EQ(stg.ReadLong("Missing", 5), 5);
  stg.WriteWord("Short", 1);
  // A stream shorter than the value gives the default just as a missing one does; the caller
  // cannot tell them apart.
  EXPECT_EQ(stg.ReadLong("Short", 5), 5);
  EXPECT_EQ(stg.ReadWord("Short", 5), 1);
  stg.WriteDouble("D", 2.25);
  EXPECT_EQ(stg.ReadDouble("D", 0), 2.25);
  stg.WriteByte("B", 0x80);
  EXPECT_EQ(stg.ReadByte("B", 0), 0x80);
  stg.WriteDword("W", 0xCAFEF00Du);
  EXPECT_EQ(stg.ReadDword("W", 0), 0xCAFEF00Du);

  char buffer[16] = "untouched";
  stg.ReadString("Missing", "dflt", buffer, 15);
  EXPECT_STREQ(buffer, "dflt");
  std::string text = "untouched";
  stg.ReadString("Missing", "dflt", text, 15);
  EXPECT_EQ(text, "dflt");
  stg.WriteString("T", "hello");
  stg.ReadString("T", "dflt", text, 15);
  EXPECT_EQ(text, "hello");
  // The limit leaves out the null, so "hel" takes four bytes of the buffer.
  stg.ReadString("T", "dflt", buffer, 3);
  EXPECT_STREQ(buffer, "hel");

  BYTE raw[4] = {1, 2, 3, 4};
  EXPECT_TRUE(stg.WriteBuffer("Buf", raw, 2));
  // Only two bytes are stored. The whole destination is cleared before reading, so the result is
  // 1, 2, 0, 0 and the old 3 and 4 are lost although the call answers FALSE.
  EXPECT_FALSE(stg.ReadBuffer("Buf", raw, 4));
  EXPECT_EQ(raw[0], 1);
  EXPECT_EQ(raw[2], 0);  // zeroed first
  EXPECT_FALSE(stg.ReadBuffer("Buf", nullptr, 4));
  EXPECT_FALSE(stg.WriteBuffer("Buf", nullptr, 4));

  CStream closed;
  // A closed stream still delivers the default text, while the raw Read reports -1.
  closed.ReadString("dflt", text, 10);
  EXPECT_EQ(text, "dflt");
  closed.ReadString("dflt", buffer, 10);
  EXPECT_STREQ(buffer, "dflt");
  EXPECT_EQ(closed.Read(buffer, 1), -1);

  CStorage empty;
  EXPECT_EQ(empty.ReadInt("X", 9), 9);
  EXPECT_EQ(empty.OpenStream("X"), nullptr);
  EXPECT_EQ(empty.Commit(), -1);
}

TEST(OldStorage, HeapObjectsEnumeratorsAndArchives) {
  TempDir dir;
  CStorage stg;
  ASSERT_EQ(stg.CreateNewFile(dir.File("old.stg").c_str()), 0);
  EXPECT_STREQ(stg.GetRuntimeClass()->m_lpszClassName, "CStorage");
  EXPECT_TRUE(stg.IsKindOf(RUNTIME_CLASS(CObject)));

  // The objects returned by these methods are on the heap and belong to the caller; deleting one
  // closes its element.
  std::unique_ptr<CStorage> sub(stg.OpenStorage("Sub"));  // created
  ASSERT_NE(sub, nullptr);
  std::string name;
  EXPECT_EQ(sub->GetName(name), 0);
  EXPECT_EQ(name, "Sub");
  sub->WriteInt("I", -4);
  // Must be a separate step. In a single reset(stg.OpenExistingStorage(...)) the argument is
  // evaluated before the old object is deleted, and the open would give null because the storage
  // is still in use.
  sub.reset();
  sub.reset(stg.OpenExistingStorage("Sub"));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->ReadInt("I", 0), -4);
  EXPECT_EQ(stg.OpenExistingStorage("Sub"), nullptr);  // still open in sub
  sub.reset();

  std::unique_ptr<CStream> s(stg.CreateNewStream("Seq"));
  ASSERT_NE(s, nullptr);
  s->WriteString("one");
  s->WriteString("two");  // at the current position, after the first
  s.reset();
  s.reset(stg.OpenExistingStream("Seq"));
  char buffer[8];
  // Reads from the start and stops at the first null, so the second text is not included.
  s->ReadString("", buffer, 7);
  EXPECT_STREQ(buffer, "one");
  s.reset();

  CMarker marker;
  marker.value_ = 7;
  stg.WriteObject("Obj", &marker);
  std::unique_ptr<CObject> loaded(stg.ReadObject("Obj", RUNTIME_CLASS(CMarker)));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(static_cast<CMarker*>(loaded.get())->value_, 7u);
  // A damaged archive is swallowed: no object.
  stg.WriteBuffer("Bad", "\xFF\xFF\x01\x00\x09\x00Nonesuch", 15);
  EXPECT_EQ(stg.ReadObject("Bad", RUNTIME_CLASS(CMarker)), nullptr);
  EXPECT_EQ(stg.ReadObject("Missing", RUNTIME_CLASS(CMarker)), nullptr);

  std::unique_ptr<COleStreamFile> file(stg.OpenExistingStreamFile("Obj"));
  ASSERT_NE(file, nullptr);
  EXPECT_GT(file->GetLength(), 0u);
  file.reset();

  std::unique_ptr<CStgEnumerator> e(stg.CreateEnumerator());
  ASSERT_NE(e, nullptr);
  std::vector<std::string> seen;
  ULONG type = 0;
  ULARGE_INTEGER size;
  while (e->GetNextNameAndType(name, type, size))
    seen.push_back(name + ":" + std::to_string(type) + ":" + std::to_string(size.QuadPart));
  std::sort(seen.begin(), seen.end());
  // Type 1 is a storage and 2 a stream. Seq has 16 bytes for two texts of three letters and a null
  // in UTF-16. Obj has 18: 13 for the class header with its 7-letter name, 4 for value_ and 1 for
  // the empty name_.
  EXPECT_EQ(seen, (std::vector<std::string>{"Bad:2:15", "Obj:2:18", "Seq:2:16", "Sub:1:0"}));

  EXPECT_EQ(stg.RenameElement("Seq", "Seq2"), 0);
  EXPECT_EQ(stg.DestroyElement("Seq2"), 0);
  EXPECT_EQ(stg.DestroyElement("Seq2"), -1);
  CStorage other;
  ASSERT_EQ(other.CreateNewFile(dir.File("other.stg").c_str()), 0);
  EXPECT_EQ(other.Copy(&stg), 0);
  EXPECT_EQ(other.ReadDword("Missing", 1), 1u);
  // Shows that Copy also takes the contents of sub-storages, not just the streams at the top.
  sub.reset(other.OpenExistingStorage("Sub"));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->ReadInt("I", 0), -4);
  EXPECT_EQ(other.Copy(nullptr), -1);
}

}  // namespace
