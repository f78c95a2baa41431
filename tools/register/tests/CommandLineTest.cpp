// The registration tool's command line, and how it tells a .NET assembly from other files.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/LittleEndian.h"
#include "tests/support/TempDir.h"
#include "tools/register/CommandLineInfo.h"
#include "tools/register/RegisterApp.h"

namespace {

struct Flags {
  std::string workPath;
  int all, unregister, silent, help, regOle, noUnregOld, filesOnly;
  bool operator==(const Flags&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Flags& f) {
  return out << "'" << f.workPath << "' a" << f.all << " u" << f.unregister << " s" << f.silent << " h" << f.help
             << " ole" << f.regOle << " nuo" << f.noUnregOld << " w" << f.filesOnly;
}

Flags Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "register");
  CMyCommandLineInfo info;
  info.ParseCommandLine(static_cast<int>(args.size()), args.data());
  return {info.m_strWorkPath, info.m_bAll,    info.m_bUnregister, info.m_bSilent,
          info.m_bHelp,       info.m_bRegOle, info.m_bNoUnregOld, info.m_bFilesOnly};
}

TEST(CommandLineTest, SwitchesAndTheWorkPath) {
  struct Case {
    std::vector<const char*> args;
    Flags expected;
  } cases[] = {
      // A quoted folder ending in a backslash arrives with its closing quote: the quote goes.
      {{"/U", "/S", "C:\\Korvan\\\""}, {"C:\\Korvan\\", 0, 1, 1, 0, 0, 0, 0}},
      {{"/unregister", "-silent", "/all"}, {"", 1, 1, 1, 0, 0, 0, 0}},
      // Case matters for the whole-word switches and for /w; the others set nothing (and are
      // unknown, below).
      {{"/regole", "/W", "/x"}, {"", 0, 0, 0, 0, 0, 0, 0}},
      {{"/RegOle", "/w", "/NoUnregOld"}, {"", 0, 0, 0, 0, 1, 1, 1}},
      {{"/?"}, {"", 0, 0, 0, 1, 0, 0, 0}},
      {{"-H"}, {"", 0, 0, 0, 1, 0, 0, 0}},
      // Two plain parameters: the second is the work path.
      {{"first", "second"}, {"second", 0, 0, 0, 0, 0, 0, 0}},
      // An absolute path holds a further "/"; a root-level folder is written with its slash.
      {{"/s", "/opt/korvan/bin"}, {"/opt/korvan/bin", 0, 0, 1, 0, 0, 0, 0}},
      {{"/srv/"}, {"/srv/", 0, 0, 0, 0, 0, 0, 0}},
      {{"/srv"}, {"", 0, 0, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const char* a : c.args) text += std::string(a) + " ";
    EXPECT_EQ(Parse(c.args), c.expected) << text;
  }
}

TEST(CommandLineTest, TheFirstUnknownSwitchIsKeptAsGiven) {
  const struct {
    std::vector<const char*> args;
    const char* unknown;
  } cases[] = {
      {{"/s", "/bogus", "-x"}, "/bogus"},
      {{"/regole"}, "/regole"},
      {{"/W"}, "/W"},
      {{"--verbose"}, "--verbose"},
      {{"/"}, "/"},
      {{"--help"}, ""},
      {{"/srv/"}, ""},
      {{"/RegOle", "/h"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "register");
    CMyCommandLineInfo info;
    info.ParseCommandLine(static_cast<int>(args.size()), args.data());
    EXPECT_EQ(info.m_strUnknown, c.unknown) << c.args[0];
  }
}

// A file that has the PE signature at the stored offset and the given runtime header address.
std::string PeFile(uint32_t peOffset, uint32_t runtimeHeader, size_t size) {
  std::string bytes(size, '\0');
  auto put = [&](size_t at, uint32_t value) {
    if (at + 4 <= bytes.size()) platform::PutLE(reinterpret_cast<BYTE*>(&bytes[at]), value);
  };
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put(60, peOffset);
  if (peOffset + 4 <= size) bytes.replace(peOffset, 4, std::string("PE\0\0", 4));
  put(peOffset + 232, runtimeHeader);
  return bytes;
}

TEST(NetAssemblyTest, OnlyAPeFileWithARuntimeHeaderIsAnAssembly) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    int assembly;
  } cases[] = {
      {"assembly.so", PeFile(128, 0x2008, 1024), 1},
      {"native.so", PeFile(128, 0, 1024), 0},
      {"elf.so", std::string("\x7f" "ELF") + std::string(200, '\1'), 0},
      // The header offset or the directory entry lies beyond the end of the file.
      {"short.so", PeFile(128, 0x2008, 300), 0},
      {"farpe.so", PeFile(0xFFFFFFF0u, 0, 512), 0},
      {"tiny.so", "MZ", 0},
      {"empty.so", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CRegisterApp::IsNetAssembly(dir.Write(c.name, c.content)), c.assembly) << c.name;
  }
  EXPECT_EQ(CRegisterApp::IsNetAssembly(dir / "missing.so"), 0);
}

}  // namespace

namespace {

// The external registration programs, which this platform does not have: a program put in their
// place is started with an argument vector and judged by its exit code.
TEST(RegistrationProgramTest, RegasmIsJudgedByItsExitCodeOnlyWhenRegistering) {
  TempDir dir;
  const std::string assembly = dir.Write("lib.so", "x");
  const std::string logPath = dir / "register.log";
  {
    CRegisterApp app;
    app.m_fileLog = std::fopen(logPath.c_str(), "w");
    app.m_bLog = 1;
    app.m_strWorkPath = dir.Path();
    app.m_strRegasm = "/bin/false";
    EXPECT_EQ(app.RegisterAssembly(1, assembly, "lib.so"), 0);
    EXPECT_EQ(app.RegisterAssembly(0, assembly, "lib.so"), 1);
    app.m_strRegasm = "/bin/true";
    EXPECT_EQ(app.RegisterAssembly(1, assembly, "lib.so"), 1);
    // A command line that would not fit the program's buffer is not started.
    const std::string longPath = dir.Path() + "/" + std::string(kCommandLineBuffer, 'a');
    EXPECT_EQ(app.RegisterAssembly(1, longPath, "long.so"), 0);
    app.m_strRegasm = dir / "missing-regasm";
    EXPECT_EQ(app.RegisterAssembly(1, assembly, "lib.so"), 0);
    EXPECT_EQ(app.m_nFailed, 3);
  }
  const std::string log = ReadAll(logPath);
  EXPECT_EQ(log.substr(0, log.find("aaaa")),
            "Register " + assembly + " failed (0x00000000)\r\nRegister " + assembly + " ok\r\nRegister " + assembly +
                " ok\r\nRegister " + dir.Path() + "/");
  EXPECT_NE(log.find("aaa failed (0x000000CE)\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Register " + assembly + " failed (0x00000002)\r\n"), std::string::npos) << log;
}

}  // namespace
