/*
 * Checks the resource code from both ends: script text is compiled to a blob and decoded again,
 * and built modules have their strings, binary resources, version block and dialogs read back
 * through the Windows-style calls. The fixture loads one module before each of its tests and frees
 * it afterwards; expected values are spelled out here or read from the files in module-res.
 * Another module is opened purely as data to show that its code stays out of the process. The
 * script and blob tests need no module and work mostly in memory.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/core/HResult.h"
#include "platform/resources/DialogTemplate.h"
#include "platform/resources/Resources.h"
#include "platform/resources/rc/ResourceScript.h"
#include "tests/support/ScopedEnv.h"

namespace {

std::string ModulePath() { return std::string(KRV_TEST_BIN_DIR) + "/krvrestestmod.so"; }

// Binary mode keeps the bytes untranslated. A file that cannot be opened gives an empty string,
// which the callers then meet as a size mismatch.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibrary(ModulePath().c_str());
    // A fatal failure here skips the test body, so the tests use module_ without checking it.
    ASSERT_NE(module_, nullptr) << platform::GetLastLoadError();
  }
  // googletest runs TearDown even after a fatal failure in SetUp, so FreeLibrary can be handed a
  // null module_.
  void TearDown() override { FreeLibrary(module_); }
  HMODULE module_ = nullptr;
};

}  // namespace

// Strings are stored sixteen to a block, block = id / 16 + 1: ids 100, 101 and 111 share block 7,
// while 33024 lies in block 2065.
TEST_F(ResourcesTest, LoadsStringsById) {
  char buf[128];
  struct {
    UINT id;
    const char* text;
  } cases[] = {
      {100, "Hello from the module"},
      {101, "Grüße – 10 µs"},
      {111, "tab\there, quote \" and \"escaped\""},
      {33024, "Internal error %08Xh\nPlease report !"},
  };
  for (const auto& c : cases) {
    // The result counts UTF-8 bytes without the terminator, as strlen does, so the ü in string 101
    // counts as two.
    EXPECT_EQ(LoadString(module_, c.id, buf, sizeof buf), static_cast<INT>(std::strlen(c.text))) << c.id;
    EXPECT_STREQ(buf, c.text) << c.id;
  }
  // Absent: in an existing block, in a missing block, and beyond the id range.
  for (UINT id : {102u, 5000u, 70000u}) {
    // A mark that must be overwritten: an absent string still leaves an empty, terminated buffer.
    buf[0] = 'x';
    EXPECT_EQ(LoadString(module_, id, buf, sizeof buf), 0) << id;
    EXPECT_EQ(buf[0], '\0');
  }
  // Cut to size-1 bytes, never inside a character ("Grü" needs 4 bytes; 3 fit).
  char small[4];
  EXPECT_EQ(LoadString(module_, 101, small, sizeof small), 2);
  EXPECT_STREQ(small, "Gr");
  EXPECT_EQ(LoadString(module_, 100, small, 0), 0);
  std::string text;
  // LoadStringText needs no buffer size from the caller and reports an absent id by returning
  // false, where LoadString returns 0.
  EXPECT_TRUE(platform::LoadStringText(module_, 100, text));
  EXPECT_EQ(text, "Hello from the module");
  EXPECT_FALSE(platform::LoadStringText(module_, 102, text));
  // The program's own table through the null handle; the module's strings are not the program's.
  EXPECT_EQ(LoadString(nullptr, 1, buf, sizeof buf), 16);
  EXPECT_STREQ(buf, "from the program");
  EXPECT_EQ(LoadString(nullptr, 100, buf, sizeof buf), 0);
}

TEST_F(ResourcesTest, FindsBinaryResourcesByNameTypeAndId) {
  const std::string folder = std::string(KRV_SOURCE_DIR) + "/platform/resources/tests/module-res/";
  // Both spellings of the name, with a mixed-case type, must find the resource: lookup ignores
  // case.
  for (const char* name : {"FLASHDRV", "flashdrv"}) {
    HRSRC r = FindResource(module_, name, "SectionList");
    ASSERT_NE(r, nullptr) << name;
    HGLOBAL g = LoadResource(module_, r);
    const std::string expected = FileBytes(folder + "flashdrv.bin");
    // Asserted first, so that the memcmp below cannot run past a resource that came out too short.
    ASSERT_EQ(SizeofResource(module_, r), expected.size());
    EXPECT_EQ(std::memcmp(LockResource(g), expected.data(), expected.size()), 0);
  }
  // A bitmap by id, as MAKEINTRESOURCE and as "#109": the file without its 14-byte header.
  HRSRC bmp = FindResource(module_, MAKEINTRESOURCE(109), RT_BITMAP);
  ASSERT_NE(bmp, nullptr);
  // The two spellings of the id must give the same handle, not just equal contents.
  EXPECT_EQ(FindResource(module_, "#109", RT_BITMAP), bmp);
  const std::string file = FileBytes(folder + "toolbar.bmp");
  ASSERT_EQ(SizeofResource(module_, bmp), file.size() - 14);
  EXPECT_EQ(std::memcmp(LockResource(LoadResource(module_, bmp)), file.data() + 14, file.size() - 14), 0);
  // The string block holding ids 96..111 exists as block 7.
  EXPECT_NE(FindResource(module_, MAKEINTRESOURCE(7), RT_STRING), nullptr);

  // The error code tells how far the search got: here the type exists but lacks the name, while in
  // the next lookup the type itself is missing.
  EXPECT_EQ(FindResource(module_, "NOSUCH", "SECTIONLIST"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResource(module_, "FLASHDRV", "NOSUCHTYPE"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(FindResource(module_, MAKEINTRESOURCE(110), RT_BITMAP), nullptr);
  EXPECT_EQ(FindResource(nullptr, "FLASHDRV", "SECTIONLIST"), nullptr);  // not the program's
}

TEST_F(ResourcesTest, VersionInformationOfTheModuleFile) {
  // Starts at 99 so that the check for 0 proves the call wrote to it.
  DWORD handle = 99;
  const DWORD size = GetFileVersionInfoSize(ModulePath().c_str(), &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  // Rounds up to whole 32-bit words (53 bytes would take 14), which aligns the block for the
  // structures read from it through casts.
  std::vector<uint32_t> block((size + 3) / 4);
  ASSERT_TRUE(GetFileVersionInfo(ModulePath().c_str(), 0, size, block.data()));

  void* value = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValue(block.data(), "\\", &value, &len));
  // VS_FIXEDFILEINFO is thirteen 32-bit fields, 52 bytes; the length is asserted before the
  // pointer is read as that structure.
  ASSERT_EQ(len, 52u);
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_GT(fixed->dwStrucVersion, 0x29u);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00040005u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x000C0003u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00040005u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileType, VFT_DLL);

  ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &len));
  ASSERT_EQ(len, 4u);
  // The pair names the string table: language 0x409 and code page 1200 (0x04B0) form the key
  // 040904B0 used in the paths below.
  const auto* pair = static_cast<const WORD*>(value);
  EXPECT_EQ(pair[0], 0x409);
  EXPECT_EQ(pair[1], 1200);

  // The second path writes both the table key and the value name in another case, and must still
  // match.
  struct {
    const char* path;
    const char* text;
  } strings[] = {
      {"\\StringFileInfo\\040904B0\\CompanyName", "Quendra"},
      {"\\StringFileInfo\\040904b0\\fileversion", "4.5.12.3"},
      {"\\StringFileInfo\\040904B0\\InternalName", "krvrestestmod"},
  };
  for (const auto& s : strings) {
    ASSERT_TRUE(VerQueryValue(block.data(), s.path, &value, &len)) << s.path;
    EXPECT_STREQ(static_cast<const char*>(value), s.text);
    // Unlike LoadString, the length of a version string includes its terminator.
    EXPECT_EQ(len, std::strlen(s.text) + 1);
  }
  ASSERT_TRUE(VerQueryValue(block.data(), "\\StringFileInfo\\040904B0\\Comments", &value, &len));
  // A value that is present but empty succeeds with length 0; only a missing name or table makes
  // the query fail.
  EXPECT_EQ(len, 0u);
  EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo\\040904B0\\Missing", &value, &len));
  EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo\\04070000\\CompanyName", &value, &len));

  // Files without version information: a module without resources, a text file, no file.
  const std::string plain = std::string(KRV_TEST_BIN_DIR) + "/krvcoretestmod.so";
  EXPECT_EQ(GetFileVersionInfoSize(plain.c_str(), nullptr), 0u);
  const std::string script = std::string(KRV_SOURCE_DIR) + "/platform/resources/tests/module-res/module.rc";
  EXPECT_EQ(GetFileVersionInfoSize(script.c_str(), nullptr), 0u);
  EXPECT_EQ(GetFileVersionInfoSize("/no/such/file.so", nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ResourcesTest, DialogTemplates) {
  platform::DialogTemplate d;
  ASSERT_TRUE(platform::LoadDialogTemplate(module_, MAKEINTRESOURCE(206), d));
  EXPECT_EQ(d.caption, "Connection failed");
  EXPECT_EQ(d.fontFace, "MS Shell Dlg");
  EXPECT_EQ(d.fontSize, 8);
  EXPECT_EQ(d.cx, 250);
  EXPECT_EQ(d.cy, 120);
  EXPECT_EQ(d.style, 0x80000000u | 0x00C00000u | 0x00080000u | 0x80u | 0x40u);
  // Asserted because the loop below indexes the five rows of expected with the same i.
  ASSERT_EQ(d.controls.size(), 5u);
  constexpr DWORD child = 0x50000000;  // WS_CHILD | WS_VISIBLE
  // One row per control, in script order. 0x10000 is the tab stop bit, which Retry has and Cancel
  // lacks. The id -1 must come back signed, not as 65535.
  struct {
    INT id;
    const char* cls;
    const char* text;
    DWORD style;
    SHORT x, y, cx, cy;
  } expected[] = {
      {1001, "Button", "Retry", child | 0x10000 | 1, 10, 95, 50, 14},
      {2, "Button", "Cancel", child, 190, 95, 50, 14},  // NOT WS_TABSTOP took the default away
      {-1, "Static", "Interval (s):", child | 0x20000, 10, 10, 60, 8},
      {1002, "Edit", "", child | 0x800000 | 0x10000 | 0x80 | 0x2000, 75, 8, 40, 12},
      {1003, "msctls_updown32", "", child | 0x2 | 0x4 | 0x10, 115, 8, 10, 12},
  };
  for (size_t i = 0; i < d.controls.size(); ++i) {
    const auto& c = d.controls[i];
    EXPECT_EQ(c.id, expected[i].id) << i;
    EXPECT_EQ(c.className, expected[i].cls) << i;
    EXPECT_EQ(c.text, expected[i].text) << i;
    EXPECT_EQ(c.style, expected[i].style) << i;
    EXPECT_EQ(c.x, expected[i].x);
    EXPECT_EQ(c.y, expected[i].y);
    EXPECT_EQ(c.cx, expected[i].cx);
    EXPECT_EQ(c.cy, expected[i].cy);
  }
  EXPECT_FALSE(platform::LoadDialogTemplate(module_, MAKEINTRESOURCE(207), d));
}

// A module file opened as data: its resources are read from the file, none of its code is
// loaded or run, and the handle is no loaded module's.
TEST(DataModuleTest, ResourcesWithoutLoadingTheModule) {
  const std::string path = std::string(KRV_TEST_BIN_DIR) + "/krvresdatamod.so";
  // The variable has to be unset beforehand, or a value inherited from the environment would look
  // like the module's constructor having run.
  ScopedEnv ran("KRV_RES_DATA_MODULE_RAN", nullptr);
  HMODULE data = LoadLibraryEx(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr) << platform::GetLastLoadError();
  EXPECT_EQ(getenv("KRV_RES_DATA_MODULE_RAN"), nullptr) << "the module's code ran";
  // RTLD_NOLOAD loads nothing: dlopen returns a handle only if the library is already in the
  // process, so null proves that it is not.
  EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module was loaded";

  std::string text;
  EXPECT_TRUE(platform::LoadStringText(data, 100, text));
  EXPECT_EQ(text, "Hello from the module");
  EXPECT_NE(FindResource(data, MAKEINTRESOURCE(109), RT_BITMAP), nullptr);
  char name[4096];
  // The returned length leaves out the terminator, hence path.size().
  EXPECT_EQ(GetModuleFileName(data, name, sizeof name), path.size());
  EXPECT_EQ(name, path);
  // A data handle has no code to look up in, so the error is an invalid handle and not a missing
  // procedure.
  EXPECT_EQ(GetProcAddress(data, "MarkLoaded"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Two opens are two handles, each freed on its own.
  HMODULE second = LoadLibraryEx(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, data);
  // The second handle is read after this, which shows that closing one does not take away the data
  // of the other.
  EXPECT_TRUE(FreeLibrary(data));
  EXPECT_TRUE(platform::LoadStringText(second, 100, text));
  EXPECT_TRUE(FreeLibrary(second));

  // Refused: no such file, a file that is no module, no name.
  struct {
    std::string name;
    DWORD error;
  } refused[] = {
      {"/no/such/module.dll", ERROR_MOD_NOT_FOUND},
      {std::string(KRV_SOURCE_DIR) + "/platform/resources/tests/module-res/module.rc", ERROR_BAD_EXE_FORMAT},
      {"", ERROR_INVALID_PARAMETER},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(LoadLibraryEx(r.name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr) << r.name;
    EXPECT_EQ(GetLastError(), r.error) << r.name;
  }
}

TEST(ResourceScriptTest, FaultsNameTheirLine) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"STRINGTABLE\nBEGIN\n 1 \"a\"\n 1 \"b\"\nEND\n", "x.rc:4: string 1 defined twice"},
      {"STRINGTABLE\nBEGIN\n 1 \"open\nEND\n", "x.rc:3: text without its closing quote"},
      {"STRINGTABLE\nBEGIN\n UNKNOWN_ID \"a\"\nEND\n", "x.rc:3: number expected, found 'UNKNOWN_ID'"},
      {"#error stop\n", "x.rc:1: unsupported directive #error"},
      {"1 MENUEX\nBEGIN\nEND\n", "x.rc:1: MENUEX resources are not supported yet"},
      {"1 MENU\nBEGIN\n POPUP \"&File\"\n BEGIN\n END\nEND\n", "x.rc:5: empty popup menu"},
      {"1 MENU\nBEGIN\n MENUITEM \"a\", 2, BOLD\nEND\n", "x.rc:3: unknown menu option BOLD"},
      {"1 ACCELERATORS\nBEGIN\n \"^1\", 5\nEND\n", "x.rc:3: control key must be a letter"},
      {"1 ACCELERATORS\nBEGIN\n \"a\", 5, CONTROL\nEND\n", "x.rc:3: SHIFT and CONTROL need VIRTKEY"},
      {"1 TOOLBAR 0, 15\nBEGIN\nEND\n", "x.rc:1: toolbar button size out of range"},
      {"1 TOOLBAR 16, 15\nBEGIN\n BUTTON 0\nEND\n", "x.rc:3: toolbar id out of range"},
      {"X BITMAP \"missing.bmp\"\n", "x.rc:1: cannot read missing.bmp"},
      {"X RCDATA \"/\"\n", "x.rc:1: cannot read /"},  // a folder is not a file
      {"5 DIALOG 0, 0, 10, 10\nBEGIN\n  SLIDER 1, 2, 3, 4, 5\nEND\n", "x.rc:3: unknown control SLIDER"},
  };
  for (const auto& c : cases) {
    // A fresh script for each row keeps the strings, defines and error of one row out of the next.
    platform::ResourceScript script;
    EXPECT_FALSE(script.CompileText("x.rc", c.text)) << c.text;
    EXPECT_EQ(script.Error(), c.error) << c.text;
  }
}

// A combo box's kind given in its style replaces the keyword's default (CBS_SIMPLE) instead of
// adding to it: CBS_DROPDOWN stays an editable drop-down, not a drop-down list.
TEST(ResourceScriptTest, ComboBoxKindsAreTheOnesGiven) {
  platform::ResourceScript script;
  ASSERT_TRUE(script.CompileText("x.rc", R"(5 DIALOG 0, 0, 100, 60
BEGIN
  COMBOBOX 1, 2, 2, 50, 40, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL
  COMBOBOX 2, 2, 16, 50, 40, CBS_DROPDOWNLIST
  COMBOBOX 3, 2, 30, 50, 40
  COMBOBOX 4, 2, 44, 50, 40, WS_VSCROLL
END
)")) << script.Error();
  const std::vector<BYTE> blob = script.Blob();
  std::vector<platform::ResourceEntry> entries;
  ASSERT_TRUE(platform::ParseResourceBlobs(blob.data(), blob.size(), entries));
  platform::DialogTemplate dialog;
  for (const auto& e : entries) {
    // The first 5 is the dialog's id from the script, the second the numeric type of dialog
    // resources.
    if (e.nameId == 5 && e.typeId == 5) {
      ASSERT_TRUE(platform::DecodeDialogTemplate(e.data, e.size, dialog));
    }
  }
  // Also fails when no entry matched above, since the dialog then has no controls.
  ASSERT_EQ(dialog.controls.size(), 4u);
  // The kind is a number in the two lowest bits, not a set of flags: merging the default 1 into
  // CBS_DROPDOWN's 2 would give 3, the drop-down list.
  EXPECT_EQ(dialog.controls[0].style & 0x3, 0x2u);  // CBS_DROPDOWN
  EXPECT_TRUE(dialog.controls[0].style & 0x100);    // CBS_SORT
  EXPECT_EQ(dialog.controls[1].style & 0x3, 0x3u);  // CBS_DROPDOWNLIST
  EXPECT_EQ(dialog.controls[2].style & 0x3, 0x1u);  // CBS_SIMPLE, the default
  // WS_VSCROLL names no kind, so the default has to survive a style that is given without one.
  EXPECT_EQ(dialog.controls[3].style & 0x3, 0x1u);
}

// Menus, accelerator tables and toolbar layouts are stored in the original's binary layouts.
TEST(ResourceScriptTest, MenusAcceleratorsAndToolbarsInTheirBinaryLayouts) {
  const std::string folder = ::testing::TempDir();
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // script is compiled. The file sits in the script's folder because relative paths start there.
  std::ofstream(folder + "/tb.bin", std::ios::binary) << "TB";
  platform::ResourceScript script;
  ASSERT_TRUE(script.CompileText(folder + "/x.rc", R"(#define ID_OPEN 100
7 MENU
BEGIN
  POPUP "&File"
  BEGIN
    MENUITEM "&Open", ID_OPEN, CHECKED
    MENUITEM SEPARATOR
    MENUITEM "E&xit", 101, GRAYED
  END
  MENUITEM "&Help", 102
END
7 ACCELERATORS
BEGIN
  "o", ID_OPEN, VIRTKEY, CONTROL, SHIFT
  "^X", 101
  VK_F5, 102, VIRTKEY, ALT
END
7 TOOLBAR 16, 15
BEGIN
  BUTTON ID_OPEN
  SEPARATOR
  BUTTON 102
END
8 TOOLBAR "tb.bin"
)")) << script.Error();
  const std::vector<BYTE> blob = script.Blob();
  std::vector<platform::ResourceEntry> entries;
  ASSERT_TRUE(platform::ParseResourceBlobs(blob.data(), blob.size(), entries));
  // The menu, accelerators and first toolbar share id 7 and differ only in type, so the type is
  // key enough. Toolbar 8 is kept out, as it would overwrite the layout of toolbar 7.
  std::map<WORD, std::vector<BYTE>> byType;
  for (const auto& e : entries)
    if (e.nameId == 7) byType[e.typeId].assign(e.data, e.data + e.size);
  // Writes 16-bit values low byte first on any machine: 0x91 becomes the bytes 91 00.
  const auto words = [](std::initializer_list<int> list) {
    std::vector<BYTE> out;
    for (int w : list) {
      out.push_back(static_cast<BYTE>(w & 0xFF));
      out.push_back(static_cast<BYTE>(w >> 8));
    }
    return out;
  };
  // Header; popup "&File" (MF_POPUP) with Open (MF_CHECKED), a separator, Exit (MF_GRAYED|MF_END);
  // Help closes the bar (MF_END).
  EXPECT_EQ(byType[4], words({0, 0, 0x10, '&', 'F', 'i', 'l', 'e', 0, 0x08, 100, '&', 'O', 'p', 'e', 'n', 0,
                              0, 0, 0, 0x81, 101, 'E', '&', 'x', 'i', 't', 0, 0x80, 102, '&', 'H', 'e', 'l', 'p', 0}));
  // Four words per key: flags, key, command, padding. The virtual key "o" is stored as capital O;
  // "^X" is control character 24 (88 - 64) with no flags. The last entry also carries 0x80, so its
  // 0x91 is end mark, ALT (0x10) and VIRTKEY (0x01).
  EXPECT_EQ(byType[9], words({0x0D, 'O', 100, 0, 0x00, 24, 101, 0, 0x91, 0x74, 102, 0}));
  // Version 1, buttons of 16 by 15, three items, then their ids, with 0 standing for the
  // separator.
  EXPECT_EQ(byType[241], words({1, 16, 15, 3, 100, 0, 102}));
  // A toolbar given as a file stays a binary resource.
  bool fileToolbar = false;
  for (const auto& e : entries) fileToolbar |= e.nameId == 8 && e.typeId == 241 && e.size > 0;
  EXPECT_TRUE(fileToolbar);
}

TEST(ResourceBlobTest, DamagedBlobsAreRefusedNotRead) {
  platform::ResourceBlobWriter writer;
  // Type and name are each given as an id or, with id 0, as text. The next entry uses text for
  // both and has no data, so an empty payload is covered too.
  writer.Add(10, {}, 1, {}, 0x409, {1, 2, 3});
  writer.Add(0, "TYPE", 0, "name", 0x409, {});
  std::vector<BYTE> blob = writer.Finish();
  std::vector<platform::ResourceEntry> entries;
  ASSERT_TRUE(platform::ParseResourceBlobs(blob.data(), blob.size(), entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].typeName, "TYPE");
  // Added as "name": names come back in capitals.
  EXPECT_EQ(entries[1].name, "NAME");
  // Every cut of the blob is refused or read within its bounds (the sanitizers watch).
  for (size_t cut = 1; cut < blob.size(); ++cut) {
    // The cut is copied into a vector of exactly its own size, so that a read past it leaves the
    // allocation and a sanitizer can see it; a pointer into the whole blob would hide such a read.
    std::vector<BYTE> part(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(cut));
    entries.clear();
    EXPECT_FALSE(platform::ParseResourceBlobs(part.data(), part.size(), entries)) << cut;
  }
  blob[16] = 0xFF;  // first entry's size now runs past the end
  entries.clear();
  EXPECT_FALSE(platform::ParseResourceBlobs(blob.data(), blob.size(), entries));
}
