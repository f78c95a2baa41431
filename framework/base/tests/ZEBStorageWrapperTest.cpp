// The storage node wrapper, its enumerator wrapper and its events wrapper: against a fake node
// that keeps its entries in memory (references, result rules, composite values) and against
// the storage handler's ini backing (key paths, read-only files, events, enumeration).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/WrapperTestSupport.h"

using fakes::GiveText;
using fakes::RefCount;
using platform::Bstr;
using platform::ComPtr;

namespace {

// A storage node in memory: entries are texts, every write on a read-only node answers S_FALSE,
// and `fail` (when set) is what every member answers.
class CFakeNode : public platform::ObjectRoot, public fakes::NoDispatch<DIZEBStorage>, public IZEBStorage {
 public:
  // QueryInterface answers from this map. IDispatch is reached through DIZEBStorage, and
  // IZEBStorage is the second interface, which the wrapper fetches separately.
  BEGIN_COM_MAP(CFakeNode)
    COM_INTERFACE_ENTRY(DIZEBStorage)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBStorage)
    COM_INTERFACE_ENTRY(IZEBStorage)
  END_COM_MAP()

  // ---- DIZEBStorage ----
  HRESULT GetName(BSTR* name) override { return Answer([&] { return GiveText("Fake", name); }); }
  // A yes/no answer comes back twice: as 1 or 0 in the out-argument and as S_OK or S_FALSE in the
  // result. Both results count as success, so a "no" must not raise in the wrapper.
  HRESULT IsReadOnly(LONG* flag) override { return Flag(readOnly, flag); }
  HRESULT GetType(LONG* type) override { return Answer([&] { return *type = ZEBStorageXml, S_OK; }); }
  HRESULT GetPath(BSTR* path) override { return Answer([&] { return *path = nullptr, S_FALSE; }); }
  HRESULT OpenKey(BSTR name, LONG create, DIZEBStorage** key) override { return OpenKeyExt(name, create, 0, key); }
  HRESULT RemoveKey(BSTR) override { return E_NOTIMPL; }
  HRESULT ExistEntry(BSTR name, LONG* exists) override { return Flag(entries.count(Name(name)) != 0, exists); }
  // S_FALSE covers two cases here: the node is read-only, or there was no entry of that name.
  // Values written through WriteBinary live in another map and are not touched.
  HRESULT RemoveEntry(BSTR name) override {
    return Write(name, [&] { return entries.erase(Name(name)) ? S_OK : S_FALSE; });
  }
  // The value is kept as signed decimal text and the last two arguments are ignored. The wrapper's
  // 0xFFFFFFF0 arrives as LONG -16, is stored as "-16" and turns back into 0xFFFFFFF0 when it is
  // read.
  HRESULT WriteLong(BSTR name, LONG value, LONG, LONG) override { return Put(name, std::to_string(value)); }
  HRESULT ReadLong(BSTR name, LONG defaultValue, LONG* value) override {
    return Get(name, value, defaultValue, [](const std::string& s) { return static_cast<LONG>(std::stoll(s)); });
  }
  // std::to_string keeps six decimals, so 0.1 is stored as "0.100000". Tests against this node
  // should use values that survive that.
  HRESULT WriteDouble(BSTR name, DOUBLE value) override { return Put(name, std::to_string(value)); }
  HRESULT ReadDouble(BSTR name, DOUBLE defaultValue, DOUBLE* value) override {
    return Get(name, value, defaultValue, [](const std::string& s) { return std::stod(s); });
  }
  HRESULT WriteString(BSTR name, BSTR value) override { return Put(name, Name(value)); }
  HRESULT ReadString(BSTR name, BSTR* value) override { return ReadStringExt(name, 0, value); }
  HRESULT WriteFlag(BSTR name, LONG flag, LONG) override { return Put(name, flag ? "1" : "0"); }
  HRESULT ReadFlag(BSTR name, LONG defaultValue, LONG* flag) override {
    return Get(name, flag, defaultValue, [](const std::string& s) { return s == "1" ? 1 : 0; });
  }
  HRESULT CreateEnum(DIZEBStorageEnum**) override { return E_NOTIMPL; }
  HRESULT GetValid(LONG* valid) override { return Flag(true, valid); }
  HRESULT GetFileModified(LONG* modified) override { return Flag(!entries.empty(), modified); }
  HRESULT GetSaveOnWrite(LONG* flag) override { return Flag(false, flag); }
  HRESULT SetSaveOnWrite(LONG) override { return E_NOTIMPL; }
  HRESULT Save() override { return Answer([] { return S_OK; }); }
  HRESULT RenameElement(BSTR, BSTR) override { return E_NOTIMPL; }
  // Keeps the bare pointer without a reference, just for comparison in a test. The result depends
  // on the argument alone; neither `fail` nor `readOnly` is consulted.
  HRESULT Copy(DIZEBStorage* source) override {
    copiedFrom = source;
    return source ? S_OK : E_INVALIDARG;
  }
  HRESULT GetFolder(BSTR* folder) override { return Answer([&] { return GiveText("/data", folder); }); }
  HRESULT WritePath(BSTR, BSTR, VARIANT) override { return E_NOTIMPL; }
  HRESULT ReadPath(BSTR, VARIANT, BSTR*) override { return E_NOTIMPL; }
  HRESULT WriteText(BSTR name, BSTR text) override { return Put(name, "text:" + Name(text)); }
  HRESULT ReadText(BSTR, BSTR* text) override { return Answer([&] { return *text = nullptr, S_FALSE; }); }
  HRESULT RemoveText(BSTR) override { return E_NOTIMPL; }
  HRESULT GetParent(DIZEBStorage** parent) override { return Answer([&] { return *parent = nullptr, S_FALSE; }); }
  // The node is its own root. QueryInterface adds the reference that the caller then owns, which
  // the reference counting test relies on.
  HRESULT GetRoot(DIZEBStorage** root) override { return QueryInterface(IID_DIZEBStorage, reinterpret_cast<void**>(root)); }
  HRESULT WriteInt64(BSTR name, LONGLONG value, LONG, LONG) override { return Put(name, std::to_string(value)); }
  HRESULT ReadInt64(BSTR name, LONGLONG defaultValue, LONGLONG* value) override {
    return Get(name, value, defaultValue, [](const std::string& s) { return static_cast<LONGLONG>(std::stoull(s)); });
  }
  HRESULT GetNodeModified(LONG* modified) override { return Flag(false, modified); }
  // ReadString ends here too. The out-argument is set to null first, so a missing entry gives
  // S_FALSE with a null string, while an entry with empty text is still found and goes through
  // GiveText.
  HRESULT ReadStringExt(BSTR name, LONG, BSTR* value) override {
    return Answer([&] {
      *value = nullptr;
      auto found = entries.find(Name(name));
      return found == entries.end() ? S_FALSE : GiveText(found->second, value);
    });
  }

  // ---- IZEBStorage ----
  HRESULT CanBinary(LONG* can) override { return Flag(true, can); }
  // The arguments are checked before Write, so a null name, null data or zero size is E_INVALIDARG
  // even on a read-only node. A valid write replaces the whole earlier value.
  HRESULT WriteBinary(BSTR name, LONG size, const BYTE* data) override {
    if (!name || !data || size == 0) return E_INVALIDARG;
    return Write(name, [&] { return binaries[Name(name)].assign(data, data + size), S_OK; });
  }
  // Copies as much as fits and reports that number: with 5 bytes stored, a size of 8 gives 5 and a
  // size of 2 gives 2. A missing name returns before the buffer is touched, so the buffer may be
  // null in that case.
  HRESULT ReadBinary(BSTR name, LONG size, BYTE* buffer, LONG* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    auto found = binaries.find(Name(name));
    if (found == binaries.end()) return S_FALSE;
    *count = std::min(size, static_cast<LONG>(found->second.size()));
    std::memcpy(buffer, found->second.data(), static_cast<size_t>(*count));
    return S_OK;
  }
  HRESULT GetBinarySize(BSTR name, LONG* size) override {
    auto found = binaries.find(Name(name));
    *size = found == binaries.end() ? 0 : static_cast<LONG>(found->second.size());
    return found == binaries.end() ? S_FALSE : S_OK;
  }
  HRESULT CanInnerXML(LONG* can) override { return Flag(false, can); }
  HRESULT WriteInnerXML(BSTR name, BSTR xml) override { return Put(name, "xml:" + Name(xml)); }
  HRESULT ReadInnerXML(BSTR, BSTR* xml) override { return *xml = nullptr, S_FALSE; }
  // Reports the state after the call, not the state asked for. With lockedReadOnly set, a flag of
  // 0 leaves the node read-only, stores 1 in the state and answers S_FALSE.
  HRESULT SetReadOnly(LONG flag, LONG* state) override {
    readOnly = flag != 0 || lockedReadOnly;
    *state = readOnly;
    return flag == 0 && lockedReadOnly ? S_FALSE : S_OK;
  }
  // No key is ever opened. The call is logged as text, such as "A.B,create,literal", and answered
  // with a null key and S_FALSE. OpenKey comes through here with literal 0.
  HRESULT OpenKeyExt(BSTR name, LONG create, LONG literal, DIZEBStorage** key) override {
    openedKeys.push_back(Name(name) + (create ? ",create" : "") + (literal ? ",literal" : ""));
    *key = nullptr;
    return S_FALSE;
  }
  HRESULT ReadSectionList(BSTR, DIZEBSectionList** list) override { return *list = nullptr, S_FALSE; }
  HRESULT GetID(LONG* id) override { return *id = 4711, S_OK; }

  std::map<std::string, std::string> entries;
  std::map<std::string, std::vector<BYTE>> binaries;
  std::vector<std::string> openedKeys;
  // Not a counted reference: compare it, do not call through it.
  DIZEBStorage* copiedFrom = nullptr;
  bool readOnly = false;
  bool lockedReadOnly = false;  // SetReadOnly cannot make the node writable
  HRESULT fail = S_OK;

 private:
  static std::string Name(BSTR text) { return platform::BstrToUtf8(text); }
  template <class F>
  HRESULT Answer(F&& body) {
    // A failure code wins over the body, which is then not run, so out-arguments keep what the
    // caller had in them. A success code in `fail` has no effect.
    return FAILED(fail) ? fail : body();
  }
  HRESULT Flag(bool value, LONG* out) {
    return Answer([&] { return *out = value ? 1 : 0, value ? S_OK : S_FALSE; });
  }
  template <class F>
  HRESULT Write(BSTR name, F&& body) {
    // The order decides which answer wins: a null name gives E_INVALIDARG, then a set `fail` gives
    // its code, then a read-only node gives S_FALSE, and only after that does the body change
    // anything.
    if (!name) return E_INVALIDARG;
    return Answer([&] { return readOnly ? S_FALSE : body(); });
  }
  HRESULT Put(BSTR name, const std::string& text) {
    return Write(name, [&] { return entries[Name(name)] = text, S_OK; });
  }
  template <class T, class Parse>
  HRESULT Get(BSTR name, T* value, T defaultValue, Parse parse) {
    // A missing entry hands back the default together with S_FALSE, so the caller can tell a
    // default from a stored value that happens to equal it.
    return Answer([&] {
      auto found = entries.find(Name(name));
      *value = found == entries.end() ? defaultValue : parse(found->second);
      return found == entries.end() ? S_FALSE : S_OK;
    });
  }
};

// A node without the second interface.
class CFakeNodeDispatchOnly : public CFakeNode {
 public:
  // The class still derives from IZEBStorage, but this map replaces the inherited one and leaves
  // that interface out, so QueryInterface for it fails.
  BEGIN_COM_MAP(CFakeNodeDispatchOnly)
    COM_INTERFACE_ENTRY(DIZEBStorage)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBStorage)
  END_COM_MAP()
};

// Tests set up or inspect the node directly through fake_ and act on it through node_. Each holds
// its own reference, so fake_ stays usable after node_ is emptied.
class FakeStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&fake_), S_OK);
    ASSERT_TRUE(node_.Create(fake_->GetUnknown()));
  }
  ComPtr<CFakeNode> fake_;
  CZEBStorageWrapper node_;
};

// Writes every composite kind of value and reads it back through the same node.
void CheckCompositeRoundTrip(CZEBStorageWrapper& node) {
  WINDOWPLACEMENT placement{};
  placement.showCmd = 3;
  // A negative left edge and a value given in hex check that signs survive and that numbers are
  // written in decimal: 0x300 becomes 768.
  placement.rcNormalPosition = {.left = -8, .top = 20, .right = 1024, .bottom = 0x300};
  EXPECT_TRUE(node.WriteWindowPlacement("Placement", placement));
  WINDOWPLACEMENT read{};
  // These two fields are not part of the stored text. They get values beforehand so that a read
  // that clears the whole structure would be noticed.
  read.length = 44;
  read.ptMaxPosition = {5, 6};
  EXPECT_TRUE(node.ReadWindowPlacement("Placement", read));
  EXPECT_EQ(read.showCmd, 3u);
  EXPECT_EQ(read.rcNormalPosition.left, -8);
  EXPECT_EQ(read.rcNormalPosition.top, 20);
  EXPECT_EQ(read.rcNormalPosition.right, 1024);
  EXPECT_EQ(read.rcNormalPosition.bottom, 0x300);
  EXPECT_EQ(read.length, 44u);  // the fields outside the text stay as they were
  EXPECT_EQ(read.ptMaxPosition.y, 6);

  EXPECT_TRUE(node.WriteColor("Color", RGB(255, 128, 1)));
  ULONG color = 0;
  EXPECT_TRUE(node.ReadColor("Color", color));
  EXPECT_EQ(color, RGB(255, 128, 1));

  LOGFONT font{};
  std::strcpy(font.lfFaceName, "Courier New");
  // A negative height is written as 32-bit two's complement in hex: -12 becomes FFFFFFF4h, and the
  // reader has to turn that back into -12.
  font.lfHeight = -12;
  font.lfWidth = 7;
  font.lfWeight = 700;
  font.lfItalic = 1;
  font.lfCharSet = 238;
  font.lfPitchAndFamily = 0x31;
  EXPECT_TRUE(node.WriteFont("Font", font));
  LOGFONT readFont;
  // The fill pattern makes any field that ReadFont leaves unset differ from the zeroes in the font
  // written, so the memcmp below finds it.
  std::memset(&readFont, 0x55, sizeof readFont);
  EXPECT_TRUE(node.ReadFont("Font", readFont));
  // Compares the numeric fields in one go. The face name is the last member and is compared as a
  // string, since the bytes behind its terminator need not match.
  EXPECT_EQ(std::memcmp(&readFont, &font, offsetof(LOGFONT, lfFaceName)), 0);
  EXPECT_STREQ(readFont.lfFaceName, "Courier New");

  // Tables of names end with a null entry. The text at the index is what gets stored, so
  // reordering a table does not change the meaning of stored values.
  static const char* const kModes[] = {"Off", "Erase", "Program", nullptr};
  EXPECT_TRUE(node.WriteEnum("Mode", kModes, 2));
  EXPECT_EQ(node.ReadEnum("Mode", kModes, 0), 2);

  const BYTE bytes[] = {0, 1, 2, 0xFE, 0xFF};
  // Not every backing holds binary values. The fake node does, while the ini root answers FALSE in
  // the read-only test, so this part depends on the node.
  if (node.CanBinary()) {
    EXPECT_TRUE(node.WriteBinary("Blob", sizeof bytes, bytes));
    EXPECT_EQ(node.GetBinarySize("Blob"), sizeof bytes);
    // The buffer is larger than the value, so the result must be the 5 bytes stored and not the 8
    // asked for.
    BYTE back[8] = {};
    EXPECT_EQ(node.ReadBinary("Blob", sizeof back, back), sizeof bytes);
    EXPECT_EQ(std::memcmp(back, bytes, sizeof bytes), 0);
    EXPECT_EQ(node.ReadBinary("Blob", 2, back), 2u);
  }
}

// Checks the stored texts as well as the round trip, because a writer and reader that swapped the
// same two fields would still agree with each other.
TEST_F(FakeStorageTest, CompositeValuesRoundTrip) {
  CheckCompositeRoundTrip(node_);
  EXPECT_EQ(fake_->entries["Placement"], "3,20,-8,768,1024");  // top before left, bottom before right
  EXPECT_EQ(fake_->entries["Color"], "255,128,1");
  // The face name comes first, then the 13 numeric fields in LOGFONT order: height, width,
  // escapement, orientation, weight 700, italic 1, underline, strikeout, character set 238, three
  // quality fields and pitch 49, which is 0x31.
  EXPECT_EQ(fake_->entries["Font"], "Courier New,FFFFFFF4h,7,0,0,700,1,0,0,238,0,0,0,49");
  EXPECT_EQ(fake_->entries["Mode"], "Program");
}

TEST_F(FakeStorageTest, CompositeReadsOfMalformedTexts) {
  auto& entries = fake_->entries;
  ULONG color = 99;
  // Blanks and tabs around the pieces of a color are accepted, unlike those of a window placement
  // further down.
  entries["Color"] = " 255 ,\t128, 0 ";
  EXPECT_TRUE(node_.ReadColor("Color", color));
  EXPECT_EQ(color, RGB(255, 128, 0));
  color = 99;
  entries["Color"] = "255,128";
  EXPECT_FALSE(node_.ReadColor("Color", color));
  // The three forms are a 0x prefix, an h suffix and a b suffix for binary: 16, 31 and 5.
  entries["Color"] = "0x10,1Fh,101b";  // every number form of the parser
  EXPECT_TRUE(node_.ReadColor("Color", color));
  EXPECT_EQ(color, RGB(16, 31, 5));
  // A color is taken whole or not at all. The first piece is valid here, yet the value from the
  // previous read stays.
  entries["Color"] = "1,x,3";
  EXPECT_FALSE(node_.ReadColor("Color", color));
  EXPECT_EQ(color, RGB(16, 31, 5));
  EXPECT_FALSE(node_.ReadColor("Missing", color));

  WINDOWPLACEMENT placement{};
  placement.rcNormalPosition.right = 77;
  // A placement is filled piece by piece, so a text that ends early returns FALSE but leaves the
  // pieces already read in place. The right edge is the missing fifth piece and keeps its 77.
  entries["Placement"] = "1,2,3,4";
  EXPECT_FALSE(node_.ReadWindowPlacement("Placement", placement));
  EXPECT_EQ(placement.showCmd, 1u);
  EXPECT_EQ(placement.rcNormalPosition.top, 2);
  EXPECT_EQ(placement.rcNormalPosition.left, 3);
  EXPECT_EQ(placement.rcNormalPosition.bottom, 4);
  EXPECT_EQ(placement.rcNormalPosition.right, 77);
  // Reading stops at the third piece, " 7": showCmd and top take 5 and 6, and left keeps the 3
  // from the read before.
  entries["Placement"] = "5,6, 7,8,9";  // pieces are not trimmed: a blank is a bad digit
  EXPECT_FALSE(node_.ReadWindowPlacement("Placement", placement));
  EXPECT_EQ(placement.showCmd, 5u);
  EXPECT_EQ(placement.rcNormalPosition.top, 6);
  EXPECT_EQ(placement.rcNormalPosition.left, 3);

  LOGFONT font{};
  // 31 bytes and the terminator fill the 32 bytes of lfFaceName. The two numbers present are still
  // stored, 10h as 16, although the result is FALSE.
  entries["Font"] = std::string(40, 'F') + ",10h,1";  // face name cut to 31 bytes; pieces missing
  EXPECT_FALSE(node_.ReadFont("Font", font));
  EXPECT_EQ(std::string(font.lfFaceName), std::string(31, 'F'));
  EXPECT_EQ(font.lfHeight, 16);
  EXPECT_EQ(font.lfWidth, 1);
  // With all 14 pieces present the read succeeds whatever they contain: "zz" becomes height 0, and
  // 257 is 0x101, of which the italic byte keeps 1.
  entries["Font"] = "Arial,zz,1,2,3,4,257,0,0,0,0,0,0,0";  // conversions are not checked
  EXPECT_TRUE(node_.ReadFont("Font", font));
  EXPECT_EQ(font.lfHeight, 0);
  EXPECT_EQ(font.lfItalic, 1);  // a byte field keeps the low 8 bits
}

TEST_F(FakeStorageTest, EnumeratedEntries) {
  // The first null ends the table, so "C" at index 2 is out of reach. Writing an index at or past
  // that null, or a negative one, returns FALSE and stores nothing.
  static const char* const kHoles[] = {"A", nullptr, "C", nullptr};
  EXPECT_FALSE(node_.WriteEnum("E", kHoles, 2));  // past a null entry
  EXPECT_FALSE(node_.WriteEnum("E", kHoles, -1));
  EXPECT_TRUE(fake_->entries.empty());

  const std::string longName(40, 'x');
  // Matches the entry before it in the first 32 bytes apart from case, and names are compared
  // without regard to case, so the two cannot be told apart.
  const std::string sameStart = std::string(32, 'X') + "other";
  const char* const table[] = {"Alpha", "Beta", longName.c_str(), sameStart.c_str(), nullptr};
  // Neither a valid index nor the default, so the checks below show that the value was really set,
  // on a match as well as on a miss.
  int value = -5;
  fake_->entries["E"] = "beta";
  EXPECT_TRUE(node_.ReadEnum("E", table, 0, &value));
  EXPECT_EQ(value, 1);
  fake_->entries["E"] = "Gamma";
  EXPECT_FALSE(node_.ReadEnum("E", table, 0, &value));
  EXPECT_EQ(value, 0);
  // An empty text matches no name and falls back to the default, just as a missing entry does.
  fake_->entries["E"] = "";
  EXPECT_EQ(node_.ReadEnum("E", table, 3), 3);
  EXPECT_EQ(node_.ReadEnum("Missing", table, 1), 1);
  // Only the first 32 bytes are compared: both long names read as the first of them.
  fake_->entries["E"] = sameStart;
  // The search runs from the front and stops at the first match, so the text of entry 3 is read as
  // 2.
  EXPECT_EQ(node_.ReadEnum("E", table, 0), 2);
}

// The wrapper turns S_FALSE into FALSE and a failure code into an exception. This test goes
// through both, and through what happens to the out-argument each time.
TEST_F(FakeStorageTest, ResultRules) {
  EXPECT_TRUE(node_.WriteLong("Long", 0xFFFFFFF0u, TRUE, 8));
  EXPECT_EQ(node_.ReadLong("Long", 1), 0xFFFFFFF0u);
  ULONG value = 0;
  EXPECT_FALSE(node_.ReadLong("Missing", value, 7));
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(node_.ReadLong("Missing", 7), 7u);
  EXPECT_TRUE(node_.WriteInt64("Big", 0x123456789ULL, FALSE, 0));
  EXPECT_EQ(node_.ReadInt64("Big", 0), 0x123456789ULL);
  EXPECT_EQ(node_.ReadDouble("Missing", 2.5), 2.5);
  int flag = 9;
  EXPECT_FALSE(node_.ReadFlag("Missing", flag, 1));
  EXPECT_EQ(flag, 1);

  std::string text = "old";
  // A default, even an empty one, makes the read of a missing entry succeed. With a null default
  // the same read returns FALSE and still empties the text.
  EXPECT_TRUE(node_.ReadString("Missing", text, ""));
  EXPECT_EQ(text, "");
  text = "old";
  EXPECT_FALSE(node_.ReadString("Missing", text, nullptr));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(node_.ReadStringExt("Missing", 10, text, "dflt"));
  EXPECT_EQ(text, "dflt");
  text = "old";
  // These readers take no default, so a missing value leaves the caller's text alone, in contrast
  // to ReadString above.
  EXPECT_FALSE(node_.ReadText("Missing", text));
  EXPECT_FALSE(node_.ReadInnerXML("Missing", text));
  node_.GetPath(text);  // the node reports no path
  EXPECT_EQ(text, "old");
  node_.GetFolder(text);
  EXPECT_EQ(text, "/data");

  fake_->readOnly = true;
  // A refused write is an ordinary FALSE and not an exception, so callers have to look at the
  // result.
  EXPECT_FALSE(node_.WriteLong("Long", 1, FALSE, 0));
  EXPECT_FALSE(node_.WriteString("S", "x"));
  EXPECT_TRUE(node_.IsReadOnly());

  // The read-only switch reports the state after the call.
  fake_->lockedReadOnly = true;
  // TRUE means that the node is still read-only, not that the switch worked. Once the lock is
  // gone, the same call returns FALSE because the node is writable.
  EXPECT_TRUE(node_.SetReadOnly(FALSE));
  fake_->lockedReadOnly = false;
  EXPECT_FALSE(node_.SetReadOnly(FALSE));

  EXPECT_EQ(ThrownBy([&] { node_.WriteBinary("Empty", 0, reinterpret_cast<const BYTE*>("")); }), E_INVALIDARG);
  // A null buffer will do here, because a missing entry is answered with a count of 0 before
  // anything is copied.
  EXPECT_EQ(node_.ReadBinary("Missing", 4, nullptr), 0u);
  EXPECT_EQ(node_.GetBinarySize("Missing"), 0u);
  EXPECT_EQ(node_.GetID(), 4711);
  EXPECT_TRUE(node_.IsFileWritable());  // a node that cannot tell

  // A key that is missing and not to be created: FALSE and an empty child. The key flags
  // travel as given.
  CZEBStorageWrapper key;
  // The wrapper holds a node beforehand, so the check after OpenKey proves that a failed open
  // empties it.
  ASSERT_TRUE(key.Create(fake_->GetUnknown()));
  EXPECT_FALSE(node_.OpenKey("A.B", FALSE, key));
  EXPECT_FALSE(key.IsValid());
  EXPECT_FALSE(node_.OpenKeyExt("A.B", TRUE, TRUE, key));
  EXPECT_FALSE(node_.OpenKeyExt("C", FALSE, FALSE, key));
  EXPECT_EQ(fake_->openedKeys, (std::vector<std::string>{"A.B", "A.B,create,literal", "C"}));

  // A failure of the node raises its code and leaves the wrapper as it was.
  fake_->fail = E_FAIL;
  // The entry exists by now, so the exception can come only from the node's failure code.
  EXPECT_EQ(ThrownBy([&] { node_.ReadLong("Long", 0); }), E_FAIL);
  EXPECT_EQ(ThrownBy([&] { node_.GetName(text); }), E_FAIL);
  EXPECT_TRUE(node_.IsValid());
}

TEST_F(FakeStorageTest, EmptyWrapperRaisesUnexpected) {
  CZEBStorageWrapper empty;
  std::string text;
  ULONG value = 0;
  BYTE byte = 0;
  // A sample of calls of different kinds: plain members, ones with a default, ones that need the
  // second interface and composite reads. On an empty wrapper a default does not help; each of
  // them raises E_UNEXPECTED.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"GetName", [&] { empty.GetName(text); }},
      {"IsReadOnly", [&] { empty.IsReadOnly(); }},
      {"OpenKey", [&] { empty.OpenKey("A", TRUE, nullptr); }},
      {"ReadLong", [&] { empty.ReadLong("A", value, 0); }},
      {"WriteString", [&] { empty.WriteString("A", "b"); }},
      {"ReadString", [&] { empty.ReadString("A", text, "d"); }},
      {"Save", [&] { empty.Save(); }},
      {"CanBinary", [&] { empty.CanBinary(); }},
      {"ReadBinary", [&] { empty.ReadBinary("A", 1, &byte); }},
      {"GetID", [&] { empty.GetID(); }},
      {"IsFileWritable", [&] { empty.IsFileWritable(); }},
      {"ReadColor", [&] { empty.ReadColor("A", value); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(ThrownBy(call), E_UNEXPECTED) << name;
  // Create reports a null object through its result instead of raising, and the wrapper stays
  // empty.
  EXPECT_FALSE(empty.Create(nullptr));
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.GetUnknown(), nullptr);

  CZEBStorageEnumWrapper enumerator;
  EXPECT_EQ(ThrownBy([&] { enumerator.Reset(); }), E_UNEXPECTED);
  int isKey = 0;
  EXPECT_EQ(ThrownBy([&] { enumerator.GetNextElement(isKey, text); }), E_UNEXPECTED);
}

TEST_F(FakeStorageTest, OneReferencePerInterfacePointer) {
  IUnknown* object = fake_->GetUnknown();
  // The counts below are relative to this one, so they hold however many references the fixture
  // itself keeps.
  const ULONG attached = RefCount(object);  // the fixture's holder and the wrapper's node
  node_.CanBinary();                          // fetches the second interface
  EXPECT_EQ(RefCount(object), attached + 1);
  // The second interface is kept after its first use, so another call must not add a reference.
  node_.CanBinary();
  EXPECT_EQ(RefCount(object), attached + 1);
  {
    CZEBStorageWrapper copy(node_);
    // A copy takes references of its own to both interfaces, hence two more. The assignment below
    // adds another two, and leaving the scope gives all four back.
    EXPECT_EQ(RefCount(object), attached + 3);
    CZEBStorageWrapper assigned;
    assigned = copy;
    EXPECT_EQ(RefCount(object), attached + 5);
  }
  EXPECT_EQ(RefCount(object), attached + 1);

  // An object that is no storage node is refused and the node held is kept.
  ComPtr<fakes::CFakeStringTable> table;
  ASSERT_EQ(platform::CreateInstance(&table), S_OK);
  // The new object is asked for the storage interface before the held node is let go, so a refusal
  // changes nothing.
  EXPECT_FALSE(node_.Create(table->GetUnknown()));
  EXPECT_EQ(node_.GetUnknown(), static_cast<DIZEBStorage*>(fake_.Get()));

  // Passing the wrapper as an out-argument empties it first.
  DIZEBStorage** slot = node_;
  // Both references of the wrapper are gone, the node's and that of the second interface, which
  // leaves one fewer than at the start.
  EXPECT_EQ(*slot, nullptr);
  EXPECT_EQ(RefCount(object), attached - 1);
  EXPECT_TRUE(CZEBStorageWrapper(node_).GetUnknown() == nullptr);
  // The slot points into the wrapper, so the reference stored there belongs to the wrapper and is
  // released by Destroy.
  ASSERT_EQ(fake_->GetRoot(slot), S_OK);
  EXPECT_EQ(RefCount(object), attached);
  node_.Destroy();
  EXPECT_EQ(RefCount(object), attached - 1);
}

TEST_F(FakeStorageTest, CopyTakesTheOtherNodeAndAMissingSecondInterfaceRaises) {
  ComPtr<CFakeNodeDispatchOnly> other;
  ASSERT_EQ(platform::CreateInstance(&other), S_OK);
  EXPECT_TRUE(node_.Copy(other->GetUnknown()));
  // The node receives the other object's DIZEBStorage pointer. The cast is needed because the
  // object has several bases at different addresses.
  EXPECT_EQ(fake_->copiedFrom, static_cast<DIZEBStorage*>(other.Get()));
  EXPECT_EQ(ThrownBy([&] { node_.Copy(nullptr); }), E_INVALIDARG);

  CZEBStorageWrapper plain;
  ASSERT_TRUE(plain.Create(other->GetUnknown()));
  // Create needs just the first interface, so the lack of the second shows up at the first call
  // that uses it. The wrapper remains valid for the other calls.
  EXPECT_EQ(ThrownBy([&] { plain.CanBinary(); }), E_NOINTERFACE);
  EXPECT_EQ(ThrownBy([&] { plain.GetID(); }), E_NOINTERFACE);
  EXPECT_TRUE(plain.IsValid());
}

// ---- against the ini backing of the storage handler ----

class CRecordingNode : public CZEBStorageWrapperWithEvents {
 public:
  // Filled in the order in which the notifications arrive; the prefix tells which of the three
  // handlers was called.
  std::vector<std::string> events;

 protected:
  void _OnEntryWritten(const char* name) override { events.push_back(std::string("written:") + name); }
  void _OnEntryRemoved(const char* name) override { events.push_back(std::string("removed:") + name); }
  void _OnKeyRemoved(const char* name) override { events.push_back(std::string("key removed:") + name); }
};

class IniStorageTest : public IniStorageHandlerTest {
 protected:
  // The root goes in as an out-argument, which empties it before the handler fills it. A failing
  // ASSERT leaves only this helper, so the calling test would carry on with an empty root.
  void Open(CZEBStorageWrapper& root, LONG readOnly = 0) {
    ASSERT_EQ(handler_->OpenFile(ZEBStorageIni, Bstr(path_).Get(), 1, readOnly, root), S_OK);
  }
};

TEST_F(IniStorageTest, KeyPathsOpenLevelByLevel) {
  CZEBStorageWrapper root, key;
  Open(root);
  // A dot separates levels, and with the create flag the missing ones are made on the way. The
  // same key is then reached in two single steps without creating anything.
  ASSERT_TRUE(root.OpenKey("Setup.Window", TRUE, key));
  EXPECT_TRUE(key.WriteLong("Width", 640, FALSE, 0));
  EXPECT_TRUE(key.WriteLong("Mask", 0xFF00, TRUE, 4));

  CZEBStorageWrapper setup, window, parent;
  ASSERT_TRUE(root.OpenKey("Setup", FALSE, setup));
  ASSERT_TRUE(setup.OpenKey("Window", FALSE, window));
  EXPECT_EQ(window.ReadLong("Width", 0), 640u);
  EXPECT_EQ(window.ReadLong("Mask", 0), 0xFF00u);
  // Two wrappers reach one node by different routes, so a change made through one is visible
  // through the other.
  EXPECT_EQ(window.GetID(), key.GetID());  // the same live node
  EXPECT_TRUE(window.GetParent(parent));
  EXPECT_EQ(parent.GetID(), setup.GetID());
  // The root has no parent: the answer is FALSE, not an exception.
  EXPECT_FALSE(root.GetParent(parent));
  EXPECT_EQ(root.GetType(), ZEBStorageIni);

  std::string path;
  root.GetPath(path);
  EXPECT_EQ(path, path_);
  // The hex flag and the width of 4 set the form in the file, 0xFF00, while the value reads back
  // as the same number.
  EXPECT_NE(ReadAll(path_).find("Mask=0xFF00"), std::string::npos);
}

TEST_F(IniStorageTest, TypedValuesAndTexts) {
  CZEBStorageWrapper root, key;
  Open(root);
  ASSERT_TRUE(root.OpenKey("Values", TRUE, key));
  EXPECT_TRUE(key.WriteString("Text", "grün, 7"));
  EXPECT_TRUE(key.WriteFlag("Flag", TRUE));
  EXPECT_TRUE(key.WriteDouble("Double", 0.1));
  EXPECT_TRUE(key.WriteInt64("Big", 0x1122334455667788ULL, TRUE, 16));
  std::string text;
  EXPECT_TRUE(key.ReadString("Text", text, nullptr));
  EXPECT_EQ(text, "grün, 7");
  EXPECT_EQ(key.ReadFlag("Flag", FALSE), TRUE);
  // An exact comparison on purpose: the text in the file must carry enough digits to give the same
  // double again.
  EXPECT_EQ(key.ReadDouble("Double", 0), 0.1);
  EXPECT_EQ(key.ReadInt64("Big", 0), 0x1122334455667788ULL);
  EXPECT_TRUE(key.ExistEntry("Text"));
  EXPECT_TRUE(key.RemoveEntry("Text"));
  // Removing an entry that is already gone is a FALSE, not an error.
  EXPECT_FALSE(key.RemoveEntry("Text"));
  EXPECT_FALSE(key.ExistEntry("Text"));

  CheckCompositeRoundTrip(key);
  EXPECT_NE(ReadAll(path_).find("Font=Courier New,FFFFFFF4h,7,0,0,700,1,0,0,238,0,0,0,49"), std::string::npos);

  // Paths are stored relative to the given base and read back absolute.
  EXPECT_TRUE(key.WritePath("Driver", (files_.Path() + "/drivers/flash.dat").c_str(), files_.Path().c_str()));
  EXPECT_TRUE(key.ReadPath("Driver", text, files_.Path().c_str()));
  EXPECT_EQ(text, files_.Path() + "/drivers/flash.dat");
  text = "unchanged";
  // With no stored path the text is left alone, and a null base is accepted.
  EXPECT_FALSE(key.ReadPath("NoDriver", text, nullptr));
  EXPECT_EQ(text, "unchanged");
}

TEST_F(IniStorageTest, ReadOnlyFileRefusesWritesWithoutRaising) {
  {
    // The inner scope releases its wrappers before the file is opened a second time, this time
    // read-only.
    CZEBStorageWrapper root, key;
    Open(root);
    ASSERT_TRUE(root.OpenKey("Main", TRUE, key));
    key.WriteLong("Value", 5, FALSE, 0);
  }
  CZEBStorageWrapper root, key;
  Open(root, TRUE);
  EXPECT_TRUE(root.IsReadOnly());
  ASSERT_TRUE(root.OpenKey("Main", FALSE, key));
  EXPECT_FALSE(key.WriteLong("Value", 6, FALSE, 0));
  EXPECT_EQ(key.ReadLong("Value", 0), 5u);
  EXPECT_FALSE(root.CanBinary());
}

TEST_F(IniStorageTest, EventsReachTheWrapperWhileAdvised) {
  CRecordingNode root;
  EXPECT_FALSE(root.AdviseEvents());  // empty
  Open(root);
  CZEBStorageWrapper key;
  // The key is made before the connection exists, so its creation and its entry cause no events,
  // and it is released before it is removed below.
  ASSERT_TRUE(root.OpenKey("Gone", TRUE, key));
  key.WriteLong("x", 1, FALSE, 0);
  key.Destroy();

  EXPECT_TRUE(root.AdviseEvents());
  // A second connection is refused; otherwise each change would be recorded twice.
  EXPECT_FALSE(root.AdviseEvents());
  root.WriteString("Name", "value");
  root.RemoveEntry("Name");
  root.RemoveKey("Gone");
  EXPECT_EQ(root.events, (std::vector<std::string>{"written:Name", "removed:Name", "key removed:Gone"}));

  // A copy starts without a connection; the original keeps its own.
  {
    CRecordingNode copy;
    // The cast picks the base class's assignment, which takes over the node but not the
    // connection.
    static_cast<CZEBStorageWrapper&>(copy) = root;
    root.WriteString("Second", "2");
    EXPECT_TRUE(copy.events.empty());
  }
  root.WriteString("Third", "3");
  // Three events from before plus "Second" and "Third", one each, so the end of the copy did not
  // cut the original's connection.
  EXPECT_EQ(root.events.size(), 5u);

  root.UnadviseEvents();
  root.WriteString("Unheard", "x");
  EXPECT_EQ(root.events.size(), 5u);
  EXPECT_TRUE(root.AdviseEvents());

  // Giving the wrapper as an out-argument ends its connection before the slot is filled.
  CZEBStorageWrapper sameNode(root);
  // sameNode keeps the old node alive while root moves on to the child. Neither the write on the
  // old node nor the one on the child is heard, and the count stays at 5.
  ASSERT_TRUE(sameNode.OpenKey("Child", TRUE, root));
  sameNode.WriteString("NotHeard", "x");
  root.WriteString("OnTheChild", "x");
  EXPECT_EQ(root.events.size(), 5u);
}

TEST_F(IniStorageTest, AttachToHandsOverTheStructuredStorageView) {
  CZEBStorageWrapper root;
  Win32Ext::CStorage target;
  EXPECT_FALSE(root.AttachTo(target));  // empty: no exception
  Open(root);
  const ULONG before = RefCount(root.GetUnknown());
  ASSERT_TRUE(root.AttachTo(target));
  EXPECT_TRUE(target.IsValid());
  // The target owns this reference and gives it back in Close, so the wrapper and the target can
  // be let go in either order.
  EXPECT_EQ(RefCount(root.GetUnknown()), before + 1);  // one reference, now the target's
  target.Close();
  EXPECT_EQ(RefCount(root.GetUnknown()), before);

  // A node without that view.
  ComPtr<CFakeNode> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  CZEBStorageWrapper node;
  ASSERT_TRUE(node.Create(fake->GetUnknown()));
  EXPECT_FALSE(node.AttachTo(target));
  EXPECT_FALSE(target.IsValid());
}

TEST_F(IniStorageTest, EnumeratesKeysAndEntries) {
  CZEBStorageWrapper root, key;
  Open(root);
  ASSERT_TRUE(root.OpenKey("Node", TRUE, key));
  CZEBStorageWrapper child;
  ASSERT_TRUE(key.OpenKey("Child", TRUE, child));
  // An entry one level down, which must not turn up among the entries of the node itself.
  child.WriteLong("c", 1, FALSE, 0);
  key.WriteString("a", "1");
  key.WriteString("b", "2");

  CZEBStorageEnumWrapper enumerator;
  key.CreateEnum(enumerator);
  ASSERT_TRUE(enumerator.IsValid());
  enumerator.Reset();
  std::vector<std::string> entries, keys;
  for (std::string name; enumerator.GetNextEntry(name);) entries.push_back(name);
  EXPECT_EQ(entries, (std::vector<std::string>{"a", "b"}));
  if (enumerator.CanEnumKeys()) {
    // Starts again from the front, since the loop over the entries has already run to its end.
    enumerator.Reset();
    for (std::string name; enumerator.GetNextKey(name);) keys.push_back(name);
    EXPECT_EQ(keys, (std::vector<std::string>{"Child"}));
  }
  std::string name;
  enumerator.GetName(name);
  EXPECT_EQ(name, "Node");

  // Copies of the enumerator hold their own references; the node's enumerator goes with them.
  CZEBStorageEnumWrapper copy(enumerator);
  // The copy has to stay usable after the wrapper it was made from has let go.
  enumerator.Destroy();
  EXPECT_NO_THROW(copy.Reset());
}

}  // namespace
