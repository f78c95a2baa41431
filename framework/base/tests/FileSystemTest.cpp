/*
 * Checks the file system helpers against real files in a temporary folder that each test makes for
 * itself. The first tests cover existence checks, folder creation, the splitting of names and the
 * shortening of paths for display. The later ones cover temporary files, the open, close and flush
 * policies of CFile, and directory walks by mask. Many inputs use backslashes or mixed case,
 * because stored names of that form must still find their files here.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "framework/base/system/DirWalker.h"
#include "framework/base/system/File.h"
#include "framework/base/system/FilePath.h"
#include "framework/base/system/FileSystem.h"
#include "framework/base/system/TempFileName.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using Win32Ext::CDirWalker;
using Win32Ext::CFile;

namespace {

bool IsDir(const std::string& p) { return std::filesystem::is_directory(p); }

// ZEBCheckDirPath accepts a mask that leads to a folder, here s* for sub. TestIfNameIsValid wants
// exactly one match, which is why a second .hex file is written.
TEST(FileSystemTest, ExistenceTests) {
  TempDir dir;
  const std::string f = dir.Write("a.hex", "x");
  dir.Write("b.hex", "y");
  std::filesystem::create_directory(dir / "sub");
  EXPECT_EQ(ZEBCheckDirPath(f.c_str()), 0);
  EXPECT_NE(ZEBCheckDirPath((dir / "sub").c_str()), 0);
  EXPECT_NE(ZEBCheckDirPath((dir / "s*").c_str()), 0);
  EXPECT_EQ(ZEBCheckDirPath((dir / "missing").c_str()), 0);
  EXPECT_EQ(TestIfNameIsValid((dir / "a.*").c_str()), 1);
  EXPECT_EQ(TestIfNameIsValid((dir / "*.hex").c_str()), 0);  // two match
  EXPECT_EQ(TestIfNameIsValid((dir / "*.s19").c_str()), 0);  // none
  EXPECT_EQ(FileExist(f.c_str()), 1);
  EXPECT_EQ(FileExist((dir / "sub").c_str()), 0);
  EXPECT_EQ(FileExist((dir / "nope").c_str()), 0);
}

TEST(FileSystemTest, CreateMultiDirectory) {
  TempDir dir;
  // Only the first level exists, so the call has to step over a present folder and then create two
  // more.
  std::filesystem::create_directory(dir / "a");
  EXPECT_EQ(CreateMultiDirectory(dir / "a/b/c"), 1);
  EXPECT_TRUE(IsDir(dir / "a/b/c"));
  EXPECT_EQ(CreateMultiDirectory(dir / "a/b/d"), 1);  // b exists: creates d
  EXPECT_EQ(CreateMultiDirectory(dir / "a/b/c"), 1);  // exists already
  EXPECT_EQ(CreateMultiDirectory(dir / "x/y/"), 1);    // trailing separators are ignored
  EXPECT_TRUE(IsDir(dir / "x/y"));
  EXPECT_EQ(CreateMultiDirectory(dir.Path() + "\\p\\q  "), 1);  // stored backslashes, blanks
  EXPECT_TRUE(IsDir(dir / "p/q"));
  EXPECT_EQ(CreateMultiDirectory(""), 0);
  const std::string file = dir.Write("file", "x");
  EXPECT_EQ(CreateMultiDirectory(file + "/below"), 0);  // a file in the way
  EXPECT_EQ(CreateMultiDirectory(file), 0);
  // The current folder is never changed.
  const auto cwd = std::filesystem::current_path();
  CreateMultiDirectory(dir / "m/n");
  EXPECT_EQ(std::filesystem::current_path(), cwd);
}

// The expected values differ between helpers that look alike: GetSymbolFileName adds a dot to a
// name without an extension, and CutFileName cuts at the first dot, so a.b.c gives "a" and ".b.c".
TEST(FileSystemTest, NamePieces) {
  EXPECT_EQ(GetSymbolFileName("C:\\x\\prog"), "prog.");
  EXPECT_EQ(GetSymbolFileName("C:\\x\\prog.elf"), "prog.elf");
  EXPECT_EQ(GetSymbolFileName("/opt/x/prog.elf"), "prog.elf");
  EXPECT_EQ(GetSymbolFileDirectory("C:\\x\\prog.elf"), "C:\\x\\");
  EXPECT_EQ(GetSymbolFileDirectory("/opt/x/prog.elf"), "/opt/x/");
  std::string base, ext;
  CutFileName("a.b.c", base, ext);
  EXPECT_EQ(base, "a");
  EXPECT_EQ(ext, ".b.c");
  CutFileName("abc", base, ext);
  EXPECT_EQ(base, "abc");
  EXPECT_EQ(ext, "");
  std::string file;
  UINT index = 99;
  InternalGetIconInfo("shell32.dll,12", file, index);
  EXPECT_EQ(file, "shell32.dll");
  EXPECT_EQ(index, 12u);
  // The index still holds 12 from the call before, so this shows that a name without a number
  // resets it to 0.
  InternalGetIconInfo("app.exe", file, index);
  EXPECT_EQ(file, "app.exe");
  EXPECT_EQ(index, 0u);

  std::string full, folder, name;
  EXPECT_EQ(CreateFullPathAndPieces("/opt/krv/zeb.ini", full, folder, name), 1);
  EXPECT_EQ(folder, "/opt/krv/");
  EXPECT_EQ(name, "zeb.ini");
  // With 0 as the last argument the file need not exist; with 1, as below, a missing file is a
  // failure.
  EXPECT_EQ(CreateFullPath("rel/x.ini", full, 0), 1);
  EXPECT_EQ(full, std::filesystem::current_path().string() + "/rel/x.ini");
  EXPECT_EQ(CreateFullPath("rel/missing.ini", full, 1), 0);
  EXPECT_EQ(CreateFullPathAndPieces("", full, folder, name), 0);
  std::string module;
  EXPECT_EQ(GetModuleFullPathName(module), 1);
  // The test program must be built under a name that contains this text.
  EXPECT_NE(module.find("framework_base_tests"), std::string::npos) << module;
}

// A path that fits is kept: the first has 23 characters and stays whole at 23. In this table a
// shortened form is used only when the maximum exceeds its length by at least 2.
// "C:\...\cccc\file.txt" has 20 characters, so it appears at 22 but not at 21, and
// "C:\...\file.txt" has 15, so it appears at 17 but not at 16. After that the bare file name
// remains, even if it is longer than the maximum, unless keep is 0, which gives an empty text.
TEST(FileSystemTest, AbbreviatePath) {
  const struct {
    const char* path;
    int max, keep;
    const char* want;
  } cases[] = {
      {"C:\\aa\\bbb\\cccc\\file.txt", 23, 1, "C:\\aa\\bbb\\cccc\\file.txt"},
      {"C:\\aa\\bbb\\cccc\\file.txt", 40, 1, "C:\\aa\\bbb\\cccc\\file.txt"},
      {"C:\\aa\\bbb\\cccc\\file.txt", 22, 1, "C:\\...\\cccc\\file.txt"},
      {"C:\\aa\\bbb\\cccc\\file.txt", 21, 1, "C:\\...\\file.txt"},
      {"C:\\aa\\bbb\\cccc\\file.txt", 17, 1, "C:\\...\\file.txt"},
      {"C:\\aa\\bbb\\cccc\\file.txt", 16, 1, "file.txt"},
      {"C:\\aa\\bbb\\cccc\\file.txt", 8, 1, "file.txt"},
      {"C:\\aa\\bbb\\cccc\\file.txt", 5, 1, "file.txt"},
      {"C:\\aa\\bbb\\cccc\\file.txt", 5, 0, ""},
      {"C:/aa//bbb/cccc/file.txt", 22, 1, "C:\\...\\cccc\\file.txt"},
      {"\\\\srv\\share\\aa\\bbb\\f.txt", 23, 1, "\\\\srv\\share\\...\\f.txt"},
      {"/home/user/projects/board/file.hex", 30, 1, "/.../projects/board/file.hex"},
      {"/home/user/projects/board/file.hex", 21, 1, "/.../board/file.hex"},
  };
  for (const auto& c : cases) {
    char buf[128];
    std::strcpy(buf, c.path);
    ZebAbbreviatePath(buf, c.max, c.keep);
    EXPECT_STREQ(buf, c.want) << c.path << " max " << c.max;
    // The text is shortened in place, so a result longer than the input could overrun a buffer
    // sized for the path.
    EXPECT_LE(std::strlen(buf), std::strlen(c.path));
  }
}

TEST(FileSystemTest, TemporaryFiles) {
  TempDir dir;
  // Sends the temporary files to this test's folder, so the names can be compared with a known
  // prefix.
  ScopedEnv tmp("TMPDIR", dir.Path());
  std::string name;
  ASSERT_NE(GetTempFileNameEx("krv", name), 0u);
  // A result of 0 from rfind with start 0 means that the name begins with the prefix.
  EXPECT_EQ(name.rfind(dir.Path() + "/krv", 0), 0u) << name;
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  // Only the owner may read or write the new file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  char buf[MAX_PATH];
  ASSERT_NE(GetTempFileNameEx("../x/", buf), 0u);  // separators cannot leave the folder
  EXPECT_EQ(std::string(buf).rfind(dir.Path() + "/.._x_", 0), 0u) << buf;

  Win32Ext::CTempFileName t;
  EXPECT_EQ(t.IsValid(), 0);
  // Deleting succeeds when nothing was created, whereas a second delete after a created file is
  // gone fails further down.
  EXPECT_EQ(t.Delete(), 1);
  ASSERT_EQ(t.Create("zeb", 0), 1);
  ASSERT_EQ(t.IsValid(), 1);
  Win32Ext::CTempFileName u;
  ASSERT_EQ(u.Create("zeb", 0), 1);
  EXPECT_STRNE(t.GetPath(), u.GetPath());
  EXPECT_EQ(t.Delete(), 1);
  EXPECT_EQ(Win32Ext::ExistFile(t), 0);
  EXPECT_EQ(t.Delete(), 0);  // already gone
  // A given unique number names the file; the same number again fails instead of reusing it.
  Win32Ext::CTempFileName v, w;
  ASSERT_EQ(v.Create("u", 0x1A), 1);
  // The number is written as at least four hexadecimal digits, so 0x1A gives 001A.
  EXPECT_EQ(std::string(v.GetPath()), dir.Path() + "/u001A.tmp");
  EXPECT_EQ(w.Create("u", 0x1A), 0);
  // A link planted under the name is not followed.
  symlink((dir / "target").c_str(), (dir / "u002B.tmp").c_str());
  EXPECT_EQ(w.Create("u", 0x2B), 0);
  // The link's target does not exist, so creating a file through the link would have made it
  // appear.
  EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

TEST(FileTest, WritePolicies) {
  TempDir dir;
  const std::string path = dir / "log.txt";
  // The constructor only stores the path and mode; the first write therefore fails until
  // open-on-access is set.
  CFile f(path.c_str(), "w");
  EXPECT_EQ(f.WriteString("x"), 0);  // closed, no open-on-access
  f.SetOpenOnAccess(1);
  f.SetCloseAfterWrite(1);
  EXPECT_EQ(f.WriteString("first\n"), 1);
  EXPECT_EQ(f.IsOpen(), 0);            // closed after the write
  EXPECT_EQ(ReadAll(path), "first\r\n");  // text mode writes CR LF
  EXPECT_EQ(f.WriteString("second\n"), 1);
  EXPECT_EQ(ReadAll(path), "second\r\n");  // "w" truncates on each reopen
  // The file was closed after the last write, so the new mode takes effect when the next write
  // reopens it, and the earlier line survives.
  f.SetMode("a");
  EXPECT_EQ(f.Printf("%s %lu\n", "n", 42u), 1);
  EXPECT_EQ(ReadAll(path), "second\r\nn 42\r\n");

  CFile g((dir / "bin").c_str(), "wb");
  g.SetOpenOnAccess(1);
  g.SetFlushOnWrite(1);
  const unsigned char bytes[] = {1, '\n', 3};
  unsigned written = 0;
  EXPECT_EQ(g.Write(3, bytes, &written), 1);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(g.IsOpen(), 1);
  EXPECT_EQ(ReadAll(dir / "bin"), std::string("\x01\n\x03", 3));  // flushed, untranslated
  const std::string big(5000, 'z');
  EXPECT_EQ(g.Printf("%s", big.c_str()), 1);  // no 255-character cut
  g.Close();
  EXPECT_EQ(ReadAll(dir / "bin").size(), 3u + 5000u);

  CFile r((dir / "log.txt").c_str(), "r");
  ASSERT_EQ(r.Open(), 1);
  char line[64];
  ASSERT_NE(r.ReadString(sizeof line, line), 0);
  EXPECT_STREQ(line, "second\n");  // CR LF reads as a line end
  unsigned char chunk[64];
  unsigned got = 0;
  EXPECT_EQ(r.Read(sizeof chunk, chunk, got), 1);  // a short read at the end is success
  // The rest of the file is "n 42" with CR LF, 6 bytes: Read counts the CR, while ReadString above
  // turned the pair into a single line end.
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(r.CheckEndOfFile(), 1);
  EXPECT_EQ(r.ReadString(sizeof line, line), 0);

  CFile longName((dir.Path() + "/" + std::string(300, 'n')).c_str(), "w");
  // The 301 are the separator and the 300 letters of the name.
  EXPECT_EQ(std::string(longName.GetPath()).size(), dir.Path().size() + 301);  // never cut
  EXPECT_EQ(longName.Open(), 0);  // the system refuses the name: an error, not another file
  EXPECT_EQ(CFile().Exists(), 0);
}

// The entries are chosen to tell the search functions apart: B.HEX for case, sub2.hex for a folder
// that matches a file mask, and .hidden for a dot folder, which FindNext reports but
// FindNextSubDir leaves out along with "." and "..".
TEST(DirWalkerTest, MasksAndKinds) {
  TempDir dir;
  dir.Write("a.hex");
  dir.Write("B.HEX");
  dir.Write("c.s19");
  dir.Write("sub1/x");
  dir.Write(".hidden/x");
  std::filesystem::create_directory(dir / "sub2.hex");

  // Walks to the end with one of the three search functions. The names go into a set because a
  // directory has no fixed order.
  auto collect = [&](const std::string& pattern, int (CDirWalker::*next)(const char*)) {
    std::set<std::string> names;
    CDirWalker w;
    while ((w.*next)(pattern.c_str())) names.insert(w.GetFileName());
    EXPECT_EQ((w.*next)(pattern.c_str()), 0);  // stays at the end
    return names;
  };
  using S = std::set<std::string>;
  EXPECT_EQ(collect(dir / "*.hex", &CDirWalker::FindNextFileA), (S{"a.hex", "B.HEX"}));
  EXPECT_EQ(collect(dir / "*", &CDirWalker::FindNextSubDir), (S{"sub1", "sub2.hex"}));
  // The mask *.* also matches names without a dot, such as sub1.
  EXPECT_EQ(collect(dir / "*.*", &CDirWalker::FindNext),
            (S{".", "..", "a.hex", "B.HEX", "c.s19", "sub1", "sub2.hex", ".hidden"}));
  EXPECT_EQ(collect(dir / "?.s19", &CDirWalker::FindNext), (S{"c.s19"}));
  EXPECT_EQ(collect(dir / "none*", &CDirWalker::FindNext), S{});
  EXPECT_EQ(collect(dir / "missing/*", &CDirWalker::FindNext), S{});

  CDirWalker w;
  ASSERT_EQ(w.FindNextSubDir((dir / "sub*").c_str()), 1);
  EXPECT_EQ(w.IsDirectory(), 1);
  // A file time counts 100-nanosecond steps from 1601, so the high half is nonzero for any
  // present-day date.
  EXPECT_NE(w.GetLastWriteTime()->dwHighDateTime, 0u);
  // Ends the folder search, so that the next call starts afresh with another mask and another kind
  // of entry.
  w.Reset();
  ASSERT_EQ(w.FindNextFileA((dir.Path() + "\\c.*").c_str()), 1);  // stored backslashes
  EXPECT_STREQ(w.GetFileName(), "c.s19");
  EXPECT_EQ(w.IsReadOnly(), 0);
}

}  // namespace
