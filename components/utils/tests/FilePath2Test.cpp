/*
 * Turns paths into relative and absolute forms with CFilePath2 and checks the parts a parsed path
 * falls into. The helpers Relative and Absolute parse path and base, combine them into a third
 * object and fold a failure at any step into "<fail>", so a case can name a refusal as plain text.
 * Parse reads both kinds of slash, while the separator given to the constructor is the one GetPath
 * writes.
 */
#include "components/utils/FilePath2.h"

#include <gtest/gtest.h>

using krvutils::CFilePath2;

namespace {

// Relative form of path against base, or "<fail>".
std::string Relative(const std::string& path, const std::string& base, char sep = '\\') {
  CFilePath2 p(sep), b(sep), out(sep);
  if (!p.Parse(path) || !b.Parse(base) || !p.MakeRelative(b, out)) return "<fail>";
  return out.GetPath();
}
std::string Absolute(const std::string& path, const std::string& base, char sep = '\\') {
  CFilePath2 p(sep), b(sep), out(sep);
  if (!p.Parse(path) || !b.Parse(base) || !p.MakeAbsolute(b, out)) return "<fail>";
  return out.GetPath();
}

TEST(FilePath2Test, RelativeAndAbsoluteForms) {
  struct Case {
    const char* path;
    const char* base;
    const char* relative;
  } const cases[] = {
      {"C:\\a\\b\\f.txt", "C:\\a\\c\\", "..\\b\\f.txt"},
      {"c:\\A\\f.txt", "C:\\a\\", "f.txt"},
      {"C:\\a\\b\\f.txt", "C:\\a\\c", "b\\f.txt"},  // without a trailing separator c is a file name
      {"D:\\x\\f.txt", "C:\\a\\", "<fail>"},
      {"C:\\a\\", "C:\\a\\", "<fail>"},  // no file name
      {"\\\\srv\\share\\f.txt", "\\\\SRV\\other\\", "..\\share\\f.txt"},
      {"/home/u/p/f.cfg", "/home/u/w/", "..\\p\\f.cfg"},
      {"/home/u/f.cfg", "C:\\u\\", "<fail>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Relative(c.path, c.base), c.relative) << c.path << " / " << c.base;

  EXPECT_EQ(Absolute("..\\b\\f.txt", "C:\\a\\c\\"), "C:\\a\\b\\f.txt");
  // Steps above the root are dropped: one ".." leaves "a", and the other two have nothing left to
  // remove.
  EXPECT_EQ(Absolute("..\\..\\..\\f.txt", "C:\\a\\"), "C:\\f.txt");
  // A path that is already absolute is refused, not passed through, and so is a base without a
  // root.
  EXPECT_EQ(Absolute("C:\\x\\f.txt", "C:\\a\\"), "<fail>");
  EXPECT_EQ(Absolute("f.txt", "rel\\"), "<fail>");
  EXPECT_EQ(Absolute("../p/f.cfg", "/home/u/w/", '/'), "/home/u/p/f.cfg");
  // A full POSIX path is not resolved again.
  EXPECT_EQ(Absolute("/etc/f.cfg", "/home/u/", '/'), "<fail>");
}

TEST(FilePath2Test, Components) {
  CFilePath2 p('\\');
  ASSERT_TRUE(p.Parse("\\\\srv\\share\\f.txt"));
  EXPECT_EQ(p.Server(), "srv");
  EXPECT_EQ(p.Folders(), std::vector<std::string>{"share"});
  EXPECT_EQ(p.FileName(), "f");
  EXPECT_EQ(p.Extension(), "txt");
  EXPECT_EQ(p.GetPath(), "\\\\srv\\share\\f.txt");

  ASSERT_TRUE(p.Parse("a.b.c"));
  EXPECT_EQ(p.FileName(), "a.b");
  EXPECT_EQ(p.Extension(), "c");
  ASSERT_TRUE(p.Parse(".cfg"));
  // A dot at the very start does not begin an extension.
  EXPECT_EQ(p.FileName(), ".cfg");
  EXPECT_EQ(p.Extension(), "");
  ASSERT_TRUE(p.Parse("C:/x//y/f.txt"));
  EXPECT_EQ(p.GetPath(), "C:\\x\\y\\f.txt");
  CFilePath2 q('/');
  ASSERT_TRUE(q.Parse("c:\\X\\Y\\F.TXT"));
  // Equality ignores both case and separator.
  EXPECT_TRUE(p.Equals(q));

  // 259 characters are accepted; the next path has 3 + 260 = 263 and is refused.
  EXPECT_TRUE(p.Parse(std::string(259, 'a')));
  EXPECT_FALSE(p.Parse("C:\\" + std::string(260, 'a')));
}

}  // namespace
