// The text file, string collection, string table and file path objects, made by the root
// object.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "components/utils/tests/UtilitiesFixture.h"
#include "interfaces/ZEBStorage.h"
#include "interfaces/ZEBCompSetup.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

// Drives four small text objects through their interfaces: a text file, a string collection, a
// string table and a file path. The checks pair return codes with the values handed back. Returned
// strings pass through Take, which copies the text before freeing the BSTR and turns null into
// "<null>", so the pointer must not be used afterwards. Some tests combine objects: the collection
// saves into a storage node, and the path resolves macros from a table or from the installation
// information.
std::string Take(BSTR text) {
  std::string s = text ? platform::BstrToUtf8(text) : "<null>";
  SysFreeString(text);
  return s;
}

class TextObjectsTest : public UtilitiesFixture {
 protected:
  TempDir files_;
};

TEST_F(TextObjectsTest, TextFileOpensCreatesAndReadsLines) {
  auto file = Create<DIZEBStdioFile>("ZEB.StdioFile");
  ASSERT_TRUE(file);
  LONG out = -1;
  const std::string path = files_ / "t.txt";
  EXPECT_EQ(file->Open(Bstr(path).Get(), 1, &out), S_FALSE);  // missing
  EXPECT_EQ(out, 0);
  EXPECT_EQ(file->Open(Bstr("").Get(), 1, &out), E_INVALIDARG);
  EXPECT_EQ(file->Create(Bstr(path).Get(), 1, &out), S_OK);  // append creates it
  EXPECT_EQ(out, 1);
  EXPECT_EQ(file->WriteString(Bstr("a\n\nb").Get()), S_OK);
  EXPECT_EQ(file->Close(), S_OK);
  EXPECT_EQ(ReadAll(path), "a\r\n\r\nb");  // text mode writes CR LF
  // Append continues right after the b, since WriteString adds no line end of its own, so c joins
  // the last line as bc.
  EXPECT_EQ(file->Create(Bstr(path).Get(), 1, &out), S_OK);
  EXPECT_EQ(file->WriteString(Bstr("c").Get()), S_OK);
  file->Close();
  EXPECT_EQ(ReadAll(path), "a\r\n\r\nbc");

  ASSERT_EQ(file->Open(Bstr(path).Get(), 1, &out), S_OK);
  LONG readOnly = 0;
  EXPECT_EQ(file->GetReadOnly(&readOnly), S_OK);
  EXPECT_EQ(readOnly, 1);
  BSTR full = nullptr;
  EXPECT_EQ(file->GetPath(&full), S_OK);
  EXPECT_EQ(Take(full), path);
  LONG length = 0;
  EXPECT_EQ(file->GetLength(&length), S_OK);
  // Counted in bytes as stored, CR LF included: a, two line ends of two bytes each, b and c make
  // 7.
  EXPECT_EQ(length, 7);
  std::vector<std::pair<std::string, LONG>> lines;
  // Four reads for three lines: ok tells the empty second line ("", 1) from the end of the file
  // ("", 0), while the return code is S_OK for both.
  for (int i = 0; i < 4; ++i) {
    BSTR line = nullptr;
    LONG ok = -1;
    EXPECT_EQ(file->ReadString(&line, &ok), S_OK);
    lines.emplace_back(Take(line), ok);
  }
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, LONG>>{{"a", 1}, {"", 1}, {"bc", 1}, {"", 0}}));
  EXPECT_EQ(file->Close(), S_OK);
  EXPECT_EQ(file->GetReadOnly(&readOnly), S_FALSE);
  EXPECT_EQ(readOnly, 0);
  EXPECT_EQ(file->WriteString(Bstr("x").Get()), E_UNEXPECTED);  // nothing open
  EXPECT_EQ(file->IsOpen(&out), S_FALSE);

  // Without append the old content is gone.
  EXPECT_EQ(file->Create(Bstr(path).Get(), 0, &out), S_OK);
  file->Close();
  EXPECT_EQ(ReadAll(path), "");
}

TEST_F(TextObjectsTest, BinaryAccessSeeksAndSetsTheLength) {
  auto file = Create<IZEBStdioFile>("ZEB.StdioFile");
  ASSERT_TRUE(file);
  const std::string path = files_ / "b.bin";
  LONG out = 0;
  ASSERT_EQ(file->OpenExt(Bstr(path).Get(), 4096 | 2 | 32768, &out), S_OK);
  const BYTE data[] = {1, '\n', 3, 4, 5};
  EXPECT_EQ(file->Write(sizeof data, data), S_OK);
  ULONG position = 0;
  EXPECT_EQ(file->GetPosition(&position), S_OK);
  EXPECT_EQ(position, 5u);
  // Counted from the end: 5 - 2 = 3, so the bytes 4 and 5 are left, and the read below, asking for
  // 8, succeeds with a count of 2.
  EXPECT_EQ(file->Seek(-2, 2, &position), S_OK);
  EXPECT_EQ(position, 3u);
  BYTE back[8] = {};
  ULONG read = 0;
  EXPECT_EQ(file->Read(sizeof back, back, &read), S_OK);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(back[0], 4);
  EXPECT_EQ(file->Read(1, nullptr, &read), E_INVALIDARG);
  EXPECT_EQ(file->Seek(-1, 0, &position), E_UNEXPECTED);
  ComPtr<DIZEBStdioFile> disp;
  ASSERT_EQ(file->QueryInterface(IID_PPV_ARGS(&disp)), S_OK);
  EXPECT_EQ(disp->SetLength(2), S_OK);
  LONG length = 0;
  EXPECT_EQ(disp->GetLength(&length), S_OK);
  EXPECT_EQ(length, 2);
  disp->Close();
  EXPECT_EQ(ReadAll(path), std::string("\x01\n", 2));  // binary: no CR added
}

TEST_F(TextObjectsTest, StringCollectionSavesIntoAStorageNode) {
  auto many = Create<DIZEBStringCollection>("ZEB.StringCollection");
  auto three = Create<DIZEBStringCollection>("ZEB.StringCollection");
  ASSERT_TRUE(many && three);
  LONG count = 0;
  for (int i = 0; i < 10; ++i) many->Add(Bstr("old" + std::to_string(i)).Get(), &count);
  for (const char* s : {"x", "", "z"}) three->Add(Bstr(s).Get(), &count);

  const std::string ini = files_ / "c.ini";
  auto root = OpenFile(1, ini, 1, 0);
  ASSERT_TRUE(root);
  auto node = Key(root.Get(), "List");
  ComPtr<IPersistZebStorage> persistMany, persistThree;
  ASSERT_EQ(many->QueryInterface(IID_PPV_ARGS(&persistMany)), S_OK);
  ASSERT_EQ(three->QueryInterface(IID_PPV_ARGS(&persistThree)), S_OK);
  // Both collections save into one node, and the order matters: the ten old items go first, then
  // the three new ones overwrite Item0 to Item2. Load must therefore go by the stored Size instead
  // of reading on until an item is missing.
  EXPECT_EQ(persistMany->Save(node.Get(), 0), S_OK);
  EXPECT_EQ(persistThree->Save(node.Get(), 0), S_OK);  // Item3.. stay in the node
  EXPECT_EQ(root->Save(), S_OK);
  EXPECT_EQ(ReadString(node.Get(), "Item9"), "old9");

  // The empty text in the middle comes back too.
  EXPECT_EQ(persistMany->Load(node.Get()), S_OK);
  EXPECT_EQ(many->GetCount(&count), S_OK);
  EXPECT_EQ(count, 3);
  BSTR item = nullptr;
  EXPECT_EQ(many->GetItem(1, &item), S_OK);
  EXPECT_EQ(Take(item), "");
  item = nullptr;
  EXPECT_EQ(many->GetItem(2, &item), S_OK);
  EXPECT_EQ(Take(item), "z");
  item = nullptr;
  // Position 3 is past the end although the node still has an Item3.
  EXPECT_EQ(many->GetItem(3, &item), S_FALSE);
  EXPECT_EQ(persistMany->Load(nullptr), E_INVALIDARG);

  // A node without "Size" leaves the collection empty.
  EXPECT_EQ(persistMany->Load(Key(root.Get(), "Empty").Get()), S_OK);
  EXPECT_EQ(many->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0);
}

TEST_F(TextObjectsTest, StringTableFindsKeysIgnoringCaseAndPositionsByNumber) {
  auto table = Create<DIZEBStringTable>("ZEB.StringTable");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->AddString(Bstr("first").Get(), Variant("A")), S_OK);
  EXPECT_EQ(table->AddString(Bstr("second").Get(), Variant("a")), S_OK);
  // AddString turns the number into the key text "3", while GetString takes a number as a
  // zero-based position. Once the next entry is added, the text "3" finds "third" and the number 3
  // finds "no key".
  EXPECT_EQ(table->AddString(Bstr("third").Get(), Variant(int32_t{3})), S_OK);  // key "3"
  EXPECT_EQ(table->AddString(Bstr("no key").Get(), Variant()), S_OK);
  // Of two entries whose keys differ only in case, the first one added is found. Position 4 is one
  // past the last of the four entries, and a boolean finds nothing.
  struct Case {
    Variant key;
    HRESULT hr;
    const char* text;
  } cases[] = {
      {Variant("a"), S_OK, "first"},       {Variant("A"), S_OK, "first"},
      {Variant("3"), S_OK, "third"},       {Variant(int32_t{3}), S_OK, "no key"},
      {Variant(uint16_t{1}), S_OK, "second"}, {Variant(4.0), S_FALSE, "<null>"},
      {Variant("b"), S_FALSE, "<null>"},   {Variant(true), S_FALSE, "<null>"},
  };
  for (const Case& c : cases) {
    BSTR text = nullptr;
    EXPECT_EQ(table->GetString(c.key, &text), c.hr);
    EXPECT_EQ(Take(text), c.text);
  }
  EXPECT_EQ(table->SetString(Variant("missing"), Bstr("x").Get()), S_FALSE);
  ULONG size = 0;
  EXPECT_EQ(table->GetSize(&size), S_OK);
  // Still four: SetString changes an existing entry and does not add a missing one.
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(table->SetString(Variant("A"), Bstr("changed").Get()), S_OK);
  EXPECT_EQ(table->RemoveString(Variant("a")), S_OK);  // the first one
  BSTR text = nullptr;
  EXPECT_EQ(table->GetString(Variant("A"), &text), S_OK);
  // The second entry comes up with its own text, so SetString and RemoveString each touched only
  // the first match.
  EXPECT_EQ(Take(text), "second");
  EXPECT_EQ(table->RemoveString(Variant(int32_t{7})), S_FALSE);
  EXPECT_EQ(table->Clear(), S_OK);
  EXPECT_EQ(table->GetSize(&size), S_OK);
  EXPECT_EQ(size, 0u);
}

TEST_F(TextObjectsTest, FilePathPartsAndMacros) {
  auto path = Create<DIZEBFilePath>("ZEB.FilePath");
  ASSERT_TRUE(path);
  BSTR text = nullptr;
  EXPECT_EQ(path->GetPath(&text), S_FALSE);
  // S_FALSE for an unset path comes with an empty text, not null, which Take would show as
  // "<null>".
  EXPECT_EQ(Take(text), "");
  EXPECT_EQ(path->SetPath(Bstr("/opt/krv/targets/demo.cfg").Get()), S_OK);
  struct Part {
    HRESULT (DIZEBFilePath::*get)(BSTR*);
    const char* text;
  } parts[] = {{&DIZEBFilePath::GetFolder, "/opt/krv/targets/"},
               {&DIZEBFilePath::GetFolderNoSlash, "/opt/krv/targets"},
               {&DIZEBFilePath::GetFileName, "demo.cfg"},
               {&DIZEBFilePath::GetFile, "demo"},
               {&DIZEBFilePath::GetExt, "cfg"}};
  for (const Part& p : parts) {
    // Take has freed the previous text; without this reset, a getter that left the pointer alone
    // would cause a second free.
    text = nullptr;
    EXPECT_EQ(((*path.Get()).*(p.get))(&text), S_OK);
    EXPECT_EQ(Take(text), p.text);
  }
  LONG full = 0;
  EXPECT_EQ(path->IsFullPath(&full), S_OK);
  EXPECT_EQ(full, 1);
  EXPECT_EQ(path->DirUp(), S_OK);
  text = nullptr;
  path->GetPath(&text);
  // DirUp drops the last folder, targets, and keeps the file name.
  EXPECT_EQ(Take(text), "/opt/krv/demo.cfg");
  LONG exists = 1;
  EXPECT_EQ(path->ExistFile(&exists), S_FALSE);

  // Macros from a string table: a missing key drops out and marks the result unresolved.
  auto table = Create<DIZEBStringTable>("ZEB.StringTable");
  table->AddString(Bstr("/data").Get(), Variant("Root"));
  LONG resolved = -1;
  // $(Root) gives /data and $(Nope) gives nothing, whereas the $ before z opens no parenthesis and
  // stays as text. The path is set even though the result is S_FALSE.
  EXPECT_EQ(path->ResolvePath(Bstr("$(Root)/x/$(Nope)y.cfg$z").Get(), table.Get(), &resolved), S_FALSE);
  EXPECT_EQ(resolved, 0);
  text = nullptr;
  path->GetPath(&text);
  EXPECT_EQ(Take(text), "/data/x/y.cfg$z");
  EXPECT_EQ(path->ResolvePath(Bstr("$(root)/a.cfg").Get(), table.Get(), &resolved), S_OK);
  EXPECT_EQ(resolved, 1);

  // A text longer than 260 characters is cut at 260.
  const std::string longText = "/" + std::string(300, 'n');
  EXPECT_EQ(path->ResolvePath(Bstr(longText).Get(), nullptr, &resolved), S_OK);
  text = nullptr;
  path->GetPath(&text);
  // The 301 characters shrink to the slash and 259 letters, and the call still answers S_OK.
  EXPECT_EQ(Take(text), longText.substr(0, 260));

  // Macros from the installation information: folder names, and the named look-up.
  const std::string base = files_ / "install";
  std::filesystem::create_directories(base + "/Targets");
  // The registry value names the installation folder, under which $(Targets) resolves to the
  // Targets folder created above.
  SetString(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5", "Path", base);
  auto info = Create<IUnknown>("ZEB.InstInfo");
  EXPECT_EQ(path->ResolvePath(Bstr("$(Targets)/demo.cfg").Get(), info.Get(), &resolved), S_OK);
  EXPECT_EQ(resolved, 1);
  text = nullptr;
  path->GetPath(&text);
  EXPECT_EQ(Take(text), base + "/Targets/demo.cfg");
  // An empty macro name makes the installation information fail: the path stays.
  EXPECT_EQ(path->ResolvePath(Bstr("$()x").Get(), info.Get(), &resolved), E_UNEXPECTED);
  text = nullptr;
  path->GetPath(&text);
  EXPECT_EQ(Take(text), base + "/Targets/demo.cfg");
  // The result pointer is required even for a text without macros.
  EXPECT_EQ(path->ResolvePath(Bstr("x").Get(), nullptr, nullptr), E_POINTER);
}

}  // namespace
