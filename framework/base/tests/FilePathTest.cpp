/*
 * Checks how CFilePath splits a path into host, drive, folder, file and extension, and how its
 * editors put the parts together again. Decomposition and Editors are tables in which each row
 * builds a fresh path, so a new case is one more row. The rows mix backslash and slash styles,
 * because both must work on the same system. The other tests cover quoted input, caller-supplied
 * buffers, paths beyond 260 characters and the check for a file on disk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "framework/base/system/FilePath.h"
#include "tests/support/TempDir.h"

using Win32Ext::CFilePath;

namespace {

// The sizes count the separators and the texts drop the outer ones, so the five sizes add up to
// the length of the path. For C:\dir\sub\name.tar.gz that is 2 + 9 + 8 + 3 = 22: the folder's 9
// include the separator at either end, the extension's 3 include the dot.
struct Parts {
  const char* text;
  unsigned host, drive, dir, file, ext;
  const char* hostText;
  const char* driveText;
  const char* dirText;
  const char* fileText;
  const char* extText;
  const char* folder;  // GetFolder(0)
  int full, rel;
};

// The last dot starts the extension unless it opens the name, so .profile is all file name while
// .. splits into a dot and an empty extension. In these rows IsRelPath is 1 whenever both a folder
// and a file are present, even for a rooted path; IsFullPath also wants the root.
TEST(FilePathTest, Decomposition) {
  const Parts cases[] = {
      {"C:\\dir\\sub\\name.tar.gz", 0, 2, 9, 8, 3, "", "C", "dir\\sub", "name.tar", "gz", "C:\\dir\\sub\\", 1, 1},
      {"C:/dir/sub/name.tar.gz", 0, 2, 9, 8, 3, "", "C", "dir/sub", "name.tar", "gz", "C:/dir/sub/", 1, 1},
      {"\\\\server\\share\\f.txt", 8, 0, 7, 1, 4, "server", "", "share", "f", "txt", "\\\\server\\share\\", 1, 1},
      {"\\\\server", 8, 0, 0, 0, 0, "server", "", "", "", "", "\\\\server", 0, 0},
      {".profile", 0, 0, 0, 8, 0, "", "", "", ".profile", "", "", 0, 0},
      {"..", 0, 0, 0, 1, 1, "", "", "", ".", "", "", 0, 0},
      {"name.", 0, 0, 0, 4, 1, "", "", "", "name", "", "", 0, 0},
      {"dir\\f.txt", 0, 0, 4, 1, 4, "", "", "dir", "f", "txt", "dir\\", 0, 1},
      {"/usr/lib/libkrvlib.so", 0, 0, 9, 9, 3, "", "", "usr/lib", "libkrvlib", "so", "/usr/lib/", 1, 1},
      {"/", 0, 0, 1, 0, 0, "", "", "", "", "", "/", 0, 0},
      {"a/../b/./c.d.e", 0, 0, 9, 3, 2, "", "", "a/../b/.", "c.d", "e", "a/../b/./", 0, 1},
      {"dir\\sub\\", 0, 0, 8, 0, 0, "", "", "dir\\sub", "", "", "dir\\sub\\", 0, 0},
      {"//x/y", 0, 0, 4, 1, 0, "", "", "/x", "y", "", "//x/", 1, 1},  // POSIX: not a host
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CFilePath p(c.text);
    EXPECT_STREQ(p.GetPath(), c.text);
    EXPECT_EQ(p.GetHostSize(), c.host);
    EXPECT_EQ(p.GetDriveSize(), c.drive);
    EXPECT_EQ(p.GetDirSize(), c.dir);
    EXPECT_EQ(p.GetFileSize(), c.file);
    EXPECT_EQ(p.GetExtSize(), c.ext);
    EXPECT_EQ(p.GetHost(), c.hostText);
    EXPECT_EQ(p.GetDrive(), c.driveText);
    EXPECT_EQ(p.GetDir(), c.dirText);
    EXPECT_EQ(p.GetFile(), c.fileText);
    EXPECT_EQ(p.GetExt(), c.extText);
    EXPECT_EQ(p.GetFolder(), c.folder);
    // The expected extension is cut from the end of the input by its size, because extText lacks
    // the dot. For "name." the size is 1, which gives "name" plus ".".
    EXPECT_EQ(p.GetFileName(), std::string(c.fileText) + (c.ext ? std::string(c.text).substr(std::string(c.text).size() - c.ext) : ""));
    EXPECT_EQ(p.IsFullPath(), c.full);
    EXPECT_EQ(p.IsRelPath(), c.rel);
  }
  // A nonzero argument leaves out the trailing separator that the folder column of the table
  // carries.
  EXPECT_EQ(CFilePath("C:\\dir\\sub\\name.tar.gz").GetFolder(1), "C:\\dir\\sub");
}

TEST(FilePathTest, SetPathAndBuffers) {
  CFilePath empty;
  EXPECT_EQ(empty.GetPath(), nullptr);
  EXPECT_EQ(empty.ExistFile(), 0);
  // Enclosing quotes are removed, and so is an opening quote without a partner. A lone quote
  // leaves an empty text, not the null pointer of a path that was never set.
  EXPECT_STREQ(CFilePath("\"C:\\a b\\f.txt\"").GetPath(), "C:\\a b\\f.txt");
  EXPECT_STREQ(CFilePath("\"x").GetPath(), "x");
  CFilePath quote("\"");
  EXPECT_STREQ(quote.GetPath(), "");

  CFilePath p("C:\\dir\\sub\\name.tar.gz");
  char buf[64];
  // The filler makes a write by a failing getter visible.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(p.GetFile(buf, 8), 0);  // needs file size + 1
  EXPECT_EQ(buf[0], '#');           // untouched on failure
  EXPECT_EQ(p.GetFile(buf, 9), 1);
  EXPECT_STREQ(buf, "name.tar");
  EXPECT_EQ(p.GetExt(buf, 2), 0);
  EXPECT_EQ(p.GetExt(buf, 3), 1);
  EXPECT_STREQ(buf, "gz");
  EXPECT_EQ(p.GetDrive(buf, 1), 0);
  // "dir\sub" has 7 characters, so 7 bytes leave no room for the terminator and 8 are enough.
  EXPECT_EQ(p.GetDir(buf, 7), 0);
  EXPECT_EQ(p.GetDir(buf, 8), 1);
  EXPECT_STREQ(buf, "dir\\sub");
  // The folder "C:\dir\sub\" has 11 characters with its trailing separator and needs 12 bytes.
  // "name.tar.gz" is 11 long as well, so 11 bytes fail for it below.
  EXPECT_EQ(p.GetFolder(buf, 11, 0), 0);  // the folder and file name getters check too
  EXPECT_EQ(p.GetFolder(buf, 12, 0), 1);
  EXPECT_EQ(p.GetFileName(buf, 11), 0);
  EXPECT_EQ(p.GetHost(buf, 64), 1);  // an absent part is the empty text
  EXPECT_STREQ(buf, "");

  CFilePath copy;
  copy = p;
  // Editing the source after the assignment shows that the copy holds its own text.
  p.SetExt("x");
  EXPECT_STREQ(copy.GetPath(), "C:\\dir\\sub\\name.tar.gz");
}

TEST(FilePathTest, Editors) {
  // The edit is a function, so a row can call any editor and also check its return value, as the
  // AddRelPath rows do. The rows fix some edge cases: DirUp at the root changes nothing, SetHost
  // replaces the drive, an empty extension keeps the dot, and AddRelPath replaces the file name
  // but leaves ".." unresolved.
  struct Case {
    const char* start;
    std::function<void(CFilePath&)> edit;
    const char* want;
  } cases[] = {
      {"C:\\a\\b\\f.txt", [](CFilePath& p) { p.DirUp(); }, "C:\\a\\f.txt"},
      {"C:\\a\\f.txt", [](CFilePath& p) { p.DirUp(); }, "C:\\f.txt"},
      {"C:\\f.txt", [](CFilePath& p) { p.DirUp(); }, "C:\\f.txt"},
      {"a\\f.txt", [](CFilePath& p) { p.DirUp(); }, "f.txt"},
      {"/home/u/f", [](CFilePath& p) { p.DirUp(); }, "/home/f"},
      {"C:\\a\\f.txt", [](CFilePath& p) { p.SetExt("ini"); }, "C:\\a\\f.ini"},
      {"C:\\a\\f.txt", [](CFilePath& p) { p.SetExt(".ini"); }, "C:\\a\\f.ini"},
      {"C:\\a\\f.txt", [](CFilePath& p) { p.SetExt(""); }, "C:\\a\\f."},
      {"C:\\a\\x.txt", [](CFilePath& p) { EXPECT_EQ(p.AddRelPath("\\b\\y.txt"), 1); }, "C:\\a\\b\\y.txt"},
      {"/opt/krv/bin/x", [](CFilePath& p) { EXPECT_EQ(p.AddRelPath("../lib/y.so"), 1); }, "/opt/krv/bin/../lib/y.so"},
      {"C:\\a\\f.txt", [](CFilePath& p) { p.SetDrive("D"); }, "D:\\a\\f.txt"},
      {"C:\\a\\f.txt", [](CFilePath& p) { p.SetHost("srv"); }, "\\\\srv\\a\\f.txt"},
      {"C:\\a\\f.txt", [](CFilePath& p) { p.SetDir("x\\y"); }, "C:\\x\\y\\f.txt"},
      {"/a/f.txt", [](CFilePath& p) { p.SetDir("x/y/"); }, "/x/y/f.txt"},
      {"/a/f.txt", [](CFilePath& p) { p.SetDir(""); }, "/f.txt"},
      {"C:\\a\\f.txt", [](CFilePath& p) { p.SetFile("g"); }, "C:\\a\\g.txt"},
      {"C:\\a\\f.txt", [](CFilePath& p) { p.SetFileName("g.bin"); }, "C:\\a\\g.bin"},
      {"C:\\a\\f.txt", [](CFilePath& p) { p.SetFolder("/tmp/w"); }, "/tmp/w/f.txt"},
      {"f.txt", [](CFilePath& p) { p.SetFolder("/tmp/w/"); }, "/tmp/w/f.txt"},
      {"C:\\a\\f.txt", [](CFilePath& p) { p.DirDown("\\b"); }, "C:\\a\\b\\f.txt"},
      {"/a/f.txt", [](CFilePath& p) { p.DirDown("b/c"); }, "/a/b/c/f.txt"},
      {"/a/f.txt", [](CFilePath& p) { p.DirDown(""); }, "/a/f.txt"},
  };
  for (const auto& c : cases) {
    CFilePath p(c.start);
    c.edit(p);
    EXPECT_STREQ(p.GetPath(), c.want) << "from " << c.start;
  }
}

TEST(FilePathTest, LongPaths) {
  // No fixed 260-character limit: long paths work, and a result past the system limit is
  // refused with the path unchanged.
  const std::string longDir = "/" + std::string(300, 'd') + "/";
  CFilePath p((longDir + "f.txt").c_str());
  EXPECT_EQ(p.GetDirSize(), longDir.size());
  p.SetExt("bin");
  EXPECT_EQ(std::string(p.GetPath()), longDir + "f.bin");
  // The added name replaces f.bin, so the result is the 302-character folder plus 3000 characters,
  // still within the limit.
  EXPECT_EQ(p.AddRelPath(std::string(3000, 'r').c_str()), 1);
  // Taken as a string of its own, so the comparison below does not depend on the object's buffer.
  const std::string before = p.GetPath();
  // The added text alone is as long as the limit, so with the folder in front the result must
  // exceed it.
  EXPECT_EQ(p.AddRelPath(std::string(Win32Ext::kMaxPathLength, 'r').c_str()), 0);
  EXPECT_EQ(std::string(p.GetPath()), before);
}

TEST(FilePathTest, ExistFile) {
  TempDir dir;
  const std::string f = dir.Write("sub/file.txt", "x");
  EXPECT_EQ(Win32Ext::ExistFile(f.c_str()), 1);
  EXPECT_EQ(Win32Ext::ExistFile((dir / "sub").c_str()), 0);  // a folder is no file
  EXPECT_EQ(Win32Ext::ExistFile((dir / "missing").c_str()), 0);
  std::string stored = dir.Path() + "\\sub\\file.txt";  // a stored name with backslashes
  EXPECT_EQ(CFilePath(stored.c_str()).ExistFile(), 1);
}

}  // namespace
