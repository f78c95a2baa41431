/*
 * Runs the private-profile calls on real files in a temporary folder and checks the returned text,
 * the returned lengths and the exact bytes left on disk. The tests put a file in place or let a
 * call create it, then read it back through the same calls or as raw text, so that a change of
 * layout shows as well as a wrong value. Two tests bring in other processes: forked writers that
 * compete for one file, and Python's configparser as a second reader of the result.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/HResult.h"
#include "platform/profile/PrivateProfile.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

namespace {

// googletest builds a new fixture for every test, so no test sees the file of another.
class ProfileTest : public ::testing::Test {
 protected:
  void Write(const std::string& text) const { temp_.Write("test.ini", text); }
  std::string Read() const { return ReadAll(path_); }
  // Drops the returned length and cuts at 255 characters, so it suits short values only.
  std::string Get(const char* section, const char* key, const char* def = "") const {
    char buf[256];
    GetPrivateProfileString(section, key, def, buf, sizeof buf, path_.c_str());
    return buf;
  }
  // A "a\0b\0\0" list as a vector.
  static std::vector<std::string> Split(const char* list) {
    std::vector<std::string> out;
    // Stops at the empty string that the second null forms; a list without it would be read past
    // its end.
    for (const char* p = list; *p; p += std::strlen(p) + 1) out.emplace_back(p);
    return out;
  }

  TempDir temp_;
  // Members are initialised in declaration order: path_ needs dir_ and dir_ needs temp_, so the
  // three must stay in this order.
  const std::string dir_ = temp_.Path(), path_ = dir_ + "/test.ini";
};

// Used by the reading and the listing test. The second [main] and the second Name carry the
// first-match checks, and the blanks inside "[ targets.X ]" the trimming of section names.
const char* const kSample =
    "; settings of the board\r\n"
    "[Main]\r\n"
    "  Name =  Board One  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Inner=a\"b\"\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Name=second wins never\r\n"
    "Long=0123456789\r\n"
    "\r\n"
    "[ targets.X ]\n"  // an LF line among CR LF lines
    "Count=3\r\n"
    "; a comment=not a key\r\n"
    "[main]\r\n"
    "Late=in the second [Main]\r\n";

}  // namespace

TEST_F(ProfileTest, ReadsValuesByTheRules) {
  Write(kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    // The size the call is told, which may be less than the real buffer; result is the length it
    // must return, without the null.
    DWORD size;
    const char* text;
    DWORD result;
  } cases[] = {
      {"Main", "Name", "", 64, "Board One", 9},      // trimmed both sides
      {"MAIN", "name", "", 64, "Board One", 9},      // case-blind, first entry wins
      {" Main ", " Name ", "", 64, "Board One", 9},  // the caller's names are trimmed too
      {"Main", "Quoted", "", 64, "  spaced  ", 10},  // one pair of quotes removed
      {"Main", "Single", "", 64, "x", 1},
      {"Main", "Half", "", 64, "\"open", 5},  // unmatched quote kept
      {"Main", "Inner", "", 64, "a\"b\"", 4},
      {"Main", "Empty", "dflt", 64, "", 0},     // present but empty: not the default
      {"Main", "NoEquals", "dflt", 64, "", 0},  // a line without '=' is an entry
      {"Main", "Missing", "dflt  ", 64, "dflt", 4},  // default without trailing blanks
      {"Main", "Missing", nullptr, 64, "", 0},
      {"Main", "Long", "", 5, "0123", 4},            // cut to size-1
      {"Main", "Missing", "defaulttext", 4, "def", 3},
      {"targets.x", "count", "", 64, "3", 1},
      {"Main", "Late", "dflt", 64, "dflt", 4},  // only the first [Main] counts
      {"Nowhere", "Name", "dflt", 64, "dflt", 4},
      {"targets.X", "; a comment", "dflt", 64, "dflt", 4},
  };
  for (const Case& c : cases) {
    char buf[64];
    // Filled with 'x' so that zeros already in the buffer cannot stand in for a null the call
    // failed to write.
    std::memset(buf, 'x', sizeof buf);
    const DWORD n = GetPrivateProfileString(c.section, c.key, c.def, buf, c.size, path_.c_str());
    EXPECT_EQ(n, c.result) << c.section << "/" << c.key;
    EXPECT_STREQ(buf, c.text) << c.section << "/" << c.key;
  }
  char buf[8] = "unset";
  // With size 0 there is no room even for a null, so the buffer must stay untouched.
  EXPECT_EQ(GetPrivateProfileString("Main", "Name", "", buf, 0, path_.c_str()), 0u);
  EXPECT_STREQ(buf, "unset");
  const std::string missing = dir_ + "/none.ini";
  // A missing file reads as an empty one, so the default "d" comes back with length 1.
  EXPECT_EQ(GetPrivateProfileString("Main", "Name", "d", buf, sizeof buf, missing.c_str()), 1u);
  EXPECT_STREQ(buf, "d");
}

TEST_F(ProfileTest, ListsSectionAndKeyNamesWithTheCutRule) {
  Write(kSample);
  char buf[256];
  DWORD n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, path_.c_str());
  // The second [main] is not listed again, and the first spelling is the one reported.
  EXPECT_EQ(Split(buf), (std::vector<std::string>{"Main", "targets.X"}));
  EXPECT_EQ(n, 15u);  // "Main\0targets.X\0" without the final null
  EXPECT_EQ(GetPrivateProfileSectionNames(buf, sizeof buf, path_.c_str()), 15u);

  GetPrivateProfileString("main", nullptr, "", buf, sizeof buf, path_.c_str());
  // Name appears once although it has two entries, and Late is absent because only the first
  // [Main] is read.
  EXPECT_EQ(Split(buf), (std::vector<std::string>{"Name", "Quoted", "Single", "Half", "Inner", "Empty", "NoEquals",
                                                  "Long"}));
  GetPrivateProfileString("targets.X", nullptr, "", buf, sizeof buf, path_.c_str());
  EXPECT_EQ(Split(buf), (std::vector<std::string>{"Count"}));

  // Cut: the list ends with two nulls and the result is size-2.
  char small[8];
  n = GetPrivateProfileString(nullptr, nullptr, "", small, sizeof small, path_.c_str());
  // Of 8 characters the last two are nulls, which leaves 6 for the list: "Main", its null and "t".
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(std::string(small, 8), std::string("Main\0t\0\0", 8));
  // An absent section gives an empty list.
  n = GetPrivateProfileString("Nowhere", nullptr, "dflt", buf, sizeof buf, path_.c_str());
  // The default text plays no part when names are listed.
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buf[0], '\0');
}

// The default 99 is for a missing key or an empty value; "word" is present, so it gives 0. "0xFF"
// stops at the 'x' after reading 0, and -1 wraps to 0xFFFFFFFF in the unsigned result.
TEST_F(ProfileTest, ReadsNumbers) {
  Write("[N]\nhex=0xFF\ndec=255\nneg=-1\ntail=12abc\nword=abc\nempty=\nspaced=  42  \nquoted='7'\nplus=+5\n");
  struct {
    const char* key;
    UINT value;
  } cases[] = {{"hex", 0},   {"dec", 255},     {"neg", 0xFFFFFFFFu}, {"tail", 12}, {"word", 0},
               {"empty", 99}, {"missing", 99}, {"spaced", 42},       {"quoted", 7}, {"plus", 5}};
  for (const auto& c : cases) EXPECT_EQ(GetPrivateProfileInt("N", c.key, 99, path_.c_str()), c.value) << c.key;
}

TEST_F(ProfileTest, WritesKeepLayoutAndComments) {
  const std::string before =
      "; header comment\r\n"
      "[Main]\r\n"
      "  Name = old   ; not a comment in an ini value\r\n"
      "Other=1\r\n"
      "; trailing comment of Main\r\n"
      "\r\n"
      "[Next]\r\n"
      "x=1\r\n";
  Write(before);
  // The name keeps the file's spelling, but the blanks around it go, and so does the text after
  // ';', which was part of the old value.
  ASSERT_TRUE(WritePrivateProfileString("MAIN", "name", "new", path_.c_str()));
  // Goes below Other, the section's last entry, and so above the trailing comment.
  ASSERT_TRUE(WritePrivateProfileString("Main", "Added", "2", path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Fresh", "k", "v", path_.c_str()));
  EXPECT_EQ(Read(),
            "; header comment\r\n"
            "[Main]\r\n"
            "Name=new\r\n"
            "Other=1\r\n"
            "Added=2\r\n"
            "; trailing comment of Main\r\n"
            "\r\n"
            "[Next]\r\n"
            "x=1\r\n"
            "\r\n"
            "[Fresh]\r\n"
            "k=v\r\n");
  // Deleting a key, then a whole section; deleting what is absent succeeds and changes nothing.
  ASSERT_TRUE(WritePrivateProfileString("main", "OTHER", nullptr, path_.c_str()));
  // The section reaches up to the [Fresh] header, so the blank line before that header goes with
  // it; the one left over belongs to Main.
  ASSERT_TRUE(WritePrivateProfileString("next", nullptr, nullptr, path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Nowhere", "k", nullptr, path_.c_str()));
  EXPECT_EQ(Read(),
            "; header comment\r\n"
            "[Main]\r\n"
            "Name=new\r\n"
            "Added=2\r\n"
            "; trailing comment of Main\r\n"
            "\r\n"
            "[Fresh]\r\n"
            "k=v\r\n");
  EXPECT_EQ(Get("Next", "x", "gone"), "gone");
}

TEST_F(ProfileTest, CreatesTheFileAndRefusesLineBreaks) {
  const std::string path = dir_ + "/new.ini";
  ASSERT_TRUE(WritePrivateProfileString("Version", "Release", "4.5.12", path.c_str()));
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // An empty file has no line break to copy, so the lines get CR LF.
  EXPECT_EQ(s.str(), "[Version]\r\nRelease=4.5.12\r\n");

  // Deleting in a file that does not exist creates nothing.
  const std::string other = dir_ + "/other.ini";
  EXPECT_TRUE(WritePrivateProfileString("A", "b", nullptr, other.c_str()));
  EXPECT_FALSE(std::filesystem::exists(other));

  // A line break in a value, key or section would add entries of its own.
  EXPECT_FALSE(WritePrivateProfileString("Version", "Release", "1\r\n[Evil]\r\nx=1", path.c_str()));
  EXPECT_FALSE(WritePrivateProfileString("Version", "K\nx", "1", path.c_str()));
  EXPECT_FALSE(WritePrivateProfileString("V]\n[W", "K", "1", path.c_str()));
  // Looks at the error of the last refused call only.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The break sits in the second entry. All entries are checked before the file is touched, so
  // "a=1" must not be written either. The literal's own null supplies the second null of the list.
  EXPECT_FALSE(WritePrivateProfileSection("Version", "a=1\0b=2\nc=3\0", path.c_str()));
  // Keys that would read back as another key, a section or a comment.
  for (const char* key : {"Release=9", " [Evil]", ";hidden"})
    EXPECT_FALSE(WritePrivateProfileString("Version", key, "1", path.c_str())) << key;
  EXPECT_FALSE(WritePrivateProfileSection("Version", "a=1\0[Evil]\0", path.c_str()));
  std::ifstream again(path, std::ios::binary);
  std::stringstream s2;
  s2 << again.rdbuf();
  // The refused calls above must have left the file as it was first written.
  EXPECT_EQ(s2.str(), "[Version]\r\nRelease=4.5.12\r\n");
  // A file keeps its LF lines.
  Write("[A]\nx=1\n");
  ASSERT_TRUE(WritePrivateProfileString("A", "y", "2", path_.c_str()));
  EXPECT_EQ(Read(), "[A]\nx=1\ny=2\n");
}

TEST_F(ProfileTest, ReadsAndWritesWholeSections) {
  Write("[S]\r\n a = 1 \r\n; note\r\nflag\r\nb=\"q\"\r\n\r\n[T]\r\nz=9\r\n");
  char buf[64];
  DWORD n = GetPrivateProfileSection("s", buf, sizeof buf, path_.c_str());
  // Blanks around '=' are dropped and the comment is left out, but the quotes stay: only the
  // single-value calls remove them.
  EXPECT_EQ(Split(buf), (std::vector<std::string>{"a=1", "flag", "b=\"q\""}));
  // With their nulls the entries take 4, 5 and 6 characters; the final null is not counted.
  EXPECT_EQ(n, 15u);
  char small[6];
  // Size 6 leaves 4 characters for the list, which are "a=1" and its null.
  EXPECT_EQ(GetPrivateProfileSection("S", small, sizeof small, path_.c_str()), 4u);
  EXPECT_EQ(std::string(small, 6), std::string("a=1\0\0\0", 6));

  ASSERT_TRUE(WritePrivateProfileSection("S", "x=1\0y=2\0", path_.c_str()));
  // The note inside the section is gone with the old entries, while the blank line before [T]
  // stays.
  EXPECT_EQ(Read(), "[S]\r\nx=1\r\ny=2\r\n\r\n[T]\r\nz=9\r\n");
  ASSERT_TRUE(WritePrivateProfileSection("U", "u=3\0", path_.c_str()));
  EXPECT_EQ(Get("U", "u"), "3");
  ASSERT_TRUE(WritePrivateProfileSection("S", nullptr, path_.c_str()));
  EXPECT_EQ(Get("S", "x", "gone"), "gone");
}

// A write reads the file, changes it and replaces it, so without the lock one process could put
// back content that lacks the other's newest key. No file exists at the start, so its creation is
// contested too.
TEST_F(ProfileTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kKeys = 30;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < kKeys; ++i) {
        const std::string key = "K" + std::to_string(p) + "_" + std::to_string(i);
        // The two children write to different sections of the same file.
        if (!WritePrivateProfileString(p ? "B" : "A", key.c_str(), std::to_string(i).c_str(), path_.c_str()))
          ++failures;
      }
      // _exit skips the exit handlers and the stdio buffers copied from the parent. The status
      // carries the outcome, because a check that fails in a child is not counted in the parent.
      _exit(failures ? 1 : 0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "K" + std::to_string(p) + "_" + std::to_string(i);
      // The default -1 becomes 0xFFFFFFFF, which is no valid i, so a lost key cannot pass as a
      // value.
      EXPECT_EQ(GetPrivateProfileInt(p ? "B" : "A", key.c_str(), -1, path_.c_str()), static_cast<UINT>(i)) << key;
    }
}

TEST_F(ProfileTest, WrittenFilesParseInPythonConfigparser) {
  const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : nullptr;
  // python is null when there is no executable at that path, so this has to come before the
  // command string is built from it.
  KRV_NEED_TOOL(python, "python3");
  Write("; made by hand\r\n[Main]\r\nName=first\r\n\r\n[Targets.X]\r\nCount=1\r\n");
  // Name and Count exist already, Count under other letter case, and the other five entries are
  // new.
  const std::vector<std::tuple<const char*, const char*, const char*>> writes = {
      {"Main", "Name", "Board One"}, {"Main", "Path", "C:\\Quendra\\Korvan4"}, {"targets.x", "count", "3"},
      {"Version", "Release", "4.5.12"}, {"Main", "Hex", "1Fh"},          {"Main", "Neg", "-1"},
      {"Version", "Build", "7"},
  };
  for (const auto& [s, k, v] : writes) ASSERT_TRUE(WritePrivateProfileString(s, k, v, path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("Version", "Build", nullptr, path_.c_str()));

  const std::string script = dir_ + "/dump.py";
  // strict makes the parser fail on a repeated section or key, and optionxform = str stops it from
  // lower-casing the keys. The stream is a temporary, so the script is closed and complete when
  // this statement ends.
  std::ofstream(script) << "import configparser, sys\n"
                           "p = configparser.RawConfigParser(strict=True, interpolation=None)\n"
                           "p.optionxform = str\n"
                           "p.read(sys.argv[1], encoding='utf-8')\n"
                           "for s in p.sections():\n"
                           "    for k, v in p.items(s):\n"
                           "        print(s + '|' + k + '|' + v)\n";
  // Error output joins the pipe, so a Python traceback shows up in the failure message below.
  const std::string command = std::string(python) + " " + script + " " + path_ + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) output += line;
  // A parse error ends Python with a nonzero status, which pclose returns.
  ASSERT_EQ(pclose(pipe), 0) << output;

  // Every entry Python sees reads the same through our calls, and nothing is missing.
  std::istringstream lines(output);
  std::map<std::string, std::string> seen;
  for (std::string l; std::getline(lines, l);) {
    // Only the first two bars split, so a value may contain more. If there is no bar at all, a + 1
    // wraps to 0 and b is npos too, so one check covers both.
    const size_t a = l.find('|'), b = l.find('|', a + 1);
    ASSERT_NE(b, std::string::npos) << l;
    const std::string s = l.substr(0, a), k = l.substr(a + 1, b - a - 1), v = l.substr(b + 1);
    // The marker default tells a missing entry from one that is present but empty.
    EXPECT_EQ(Get(s.c_str(), k.c_str(), "<absent>"), v) << s << "/" << k;
    seen[s + "/" + k] = v;
  }
  // Seven writes, two of them over existing entries, less the deleted Build. The count comes
  // before the lookups below because operator[] would add a missing name to the map.
  EXPECT_EQ(seen.size(), 6u) << output;
  EXPECT_EQ(seen["Main/Name"], "Board One");
  EXPECT_EQ(seen["Main/Path"], "C:\\Quendra\\Korvan4");
  // The write used "targets.x" and "count"; the spelling already in the file must survive.
  EXPECT_EQ(seen["Targets.X/Count"], "3");
  EXPECT_EQ(seen["Version/Release"], "4.5.12");
  EXPECT_EQ(seen.count("Version/Build"), 0u);
}
