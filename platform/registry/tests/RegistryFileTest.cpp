/*
 * Checks that registry calls and the hive files machine.reg and user.reg in the test's folder
 * mirror each other. Some tests put a file in place and query it through the API; others change
 * keys through the API and then look at the file's text, its mode or a fresh parse by
 * RegistryHive. Two tests fork, so that what one process writes must show up in another. A child
 * reports through its exit code, which the parent collects before it checks the keys.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/registry/RegistryHive.h"
#include "platform/registry/tests/RegistryFixture.h"

using RegistryFileTest = RegistryFixture;

namespace {
// Binary mode keeps the file's line ends as they are. A file that cannot be opened gives an empty
// string, not an error.
std::string Fixture(const char* name) {
  std::ifstream in(std::string(KRV_SOURCE_DIR) + "/platform/registry/tests/data/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Asks for the size first, then reads into a buffer of that size. A missing key, a missing value
// and an empty value give the same empty vector, and a missing key leaves *type as the caller had
// it, so callers check type and bytes together.
std::vector<BYTE> Query(HKEY root, const char* path, const char* name, DWORD* type) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
  DWORD size = 0;
  std::vector<BYTE> data;
  if (RegQueryValueEx(k, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
    data.resize(size);
    RegQueryValueEx(k, name, nullptr, type, data.data(), &size);
  }
  RegCloseKey(k);
  return data;
}
}  // namespace

TEST_F(RegistryFileTest, ReadsAHandWrittenEditorFile) {
  WriteFile("machine.reg", Fixture("handwritten.reg"));
  const char* suite = "Software\\Quendra\\Korvan4\\4.5";
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, suite, "Path"), "C:\\Program Files\\Quendra\\Korvan4");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, suite, ""), "suite");
  DWORD type = 0;
  auto flags = Query(HKEY_LOCAL_MACHINE, suite, "Flags", &type);
  EXPECT_EQ(type, REG_DWORD);
  // 0x2a as a little-endian DWORD: the low byte comes first.
  EXPECT_EQ(flags, (std::vector<BYTE>{0x2a, 0, 0, 0}));

  const std::string addOns = std::string(suite) + "\\AddOns";
  auto data = Query(HKEY_LOCAL_MACHINE, addOns.c_str(), "Data", &type);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(data.size(), 29u);
  // Offset 28 is the last of the 29 bytes, so this shows the data was read to its end.
  EXPECT_EQ(data[28], 0x1c);
  auto expand = Query(HKEY_LOCAL_MACHINE, addOns.c_str(), "Expand", &type);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  // The stored text keeps its %...% reference; a plain query does not expand it.
  EXPECT_STREQ(reinterpret_cast<const char*>(expand.data()), "%ZAN_HOME%\\bin");
  // Two texts, "a" and "bc", each with its null, and one more null that ends the list.
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, addOns.c_str(), "Multi", &type), (std::vector<BYTE>{'a', 0, 'b', 'c', 0, 0}));
  EXPECT_EQ(type, REG_MULTI_SZ);
  auto big = Query(HKEY_LOCAL_MACHINE, addOns.c_str(), "Big", &type);
  EXPECT_EQ(type, REG_QWORD);
  ULONGLONG q = 0;
  ASSERT_EQ(big.size(), 8u);
  std::memcpy(&q, big.data(), 8);
  EXPECT_EQ(q, 0x0123456789ABCDEFull);
  // Quotes stand in both the value's name and its text, so unescaping is checked on both sides.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, addOns.c_str(), "Quote \"q\""), "say \"hi\"");
  // HKEY_CLASSES_ROOT keys in the machine file are the machine's Software\Classes.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "CLSID\\{58A968A5-E3CE-4743-9CE4-A27357009527}\\InprocServer32",
                      "ThreadingModel"),
            "Both");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Gone", "a"), "<missing>");
}

TEST_F(RegistryFileTest, WrittenFilesAreEditorTextWithMode0600AndReadBack) {
  SetString(HKEY_CURRENT_USER, "Software\\Quendra", "Path", "C:\\a \"b\"");
  SetString(HKEY_CURRENT_USER, "Software\\Quendra", "Lines", "one\r\ntwo");  // must not break the line
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Quendra", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  // 100 bytes written as hex pairs with commas come to about 300 characters, so this value makes
  // the writer wrap its lines.
  std::vector<BYTE> big(100);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i);
  ASSERT_EQ(RegSetValueEx(k, "Big", 0, REG_BINARY, big.data(), 100), ERROR_SUCCESS);
  RegCloseKey(k);

  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/user.reg").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadFile("user.reg");
  // rfind with position 0 can match at the start alone, so this is a prefix test. It fixes the
  // header, a section for the parent key though it has no values, and the escaping of backslash
  // and quote.
  EXPECT_EQ(text.rfind("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quendra]\r\n\"Path\"=\"C:\\\\a \\\"b\\\"\"\r\n", 0),
            0u)
      << text;
  // Text with a line break is written as hex with its type number, 1 for REG_SZ. The nine bytes
  // are "one", 0d 0a, "two" and the null.
  EXPECT_NE(text.find("\"Lines\"=hex(1):6f,6e,65,0d,0a,74,77,6f,00\r\n"), std::string::npos) << text;
  std::istringstream lines(text);
  // getline strips the line feed but leaves the carriage return, so 81 means 80 visible
  // characters.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 81u) << line;

  // A fresh parse of the file gives the same values and writes the same text.
  platform::RegistryHive hive("HKEY_CURRENT_USER");
  std::string error;
  ASSERT_TRUE(hive.Parse(text, &error)) << error;
  EXPECT_EQ(hive.Serialize(), text);
  // Both lookups use another letter case than the one written, since names match without regard to
  // case.
  const platform::RegValue* lines2 = hive.Find({"software", "QUENDRA"})->FindValue("lines");
  ASSERT_NE(lines2, nullptr);
  EXPECT_EQ(lines2->type, REG_SZ);
  // Eight characters and the stored null; the explicit length keeps that null in the comparison.
  EXPECT_EQ(std::string(lines2->data.begin(), lines2->data.end()), std::string("one\r\ntwo", 9));
}

TEST_F(RegistryFileTest, ABrokenFileIsReportedAndNeverOverwritten) {
  const std::string broken = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"x\"=strange\r\n";
  WriteFile("user.reg", broken);
  HKEY k = nullptr;
  // The fault shows at the open, and the create below fails the same way, so no change can replace
  // the text on disk.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "A", 0, KEY_READ, &k), ERROR_BADKEY);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_BADKEY);
  EXPECT_EQ(ReadFile("user.reg"), broken);
  // The machine hive is unaffected.
  MakeKey(HKEY_LOCAL_MACHINE, "Fine");

  // Table of faults the parser must reject rather than misread.
  const char* bad[] = {
      "not a registry file\r\n",
      "REGEDIT4\r\n\"v\"=\"outside a key\"\r\n",
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\A\r\n",
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n",  // another hive's key
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=dword:123456789\r\n",
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=hex:1,,2\r\n",
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=hex(zz):01\r\n",
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"unterminated\r\n",
      "REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=\"a\" trailing\r\n",
  };
  for (const char* text : bad) {
    // A new hive for each text, so that nothing left from one failed parse can affect the next.
    platform::RegistryHive hive("HKEY_CURRENT_USER");
    std::string error;
    EXPECT_FALSE(hive.Parse(text, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

// The parent opens its handle before the fork and keeps it open, so the query at the end shows
// that an open handle picks up a change made elsewhere.
TEST_F(RegistryFileTest, SeesWritesOfAnotherProcess) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HKEY c = nullptr;
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Shared", 0, KEY_ALL_ACCESS, &c);
    const char v[] = "from child";
    if (rc == ERROR_SUCCESS) rc = RegSetValueEx(c, "Who", 0, REG_SZ, reinterpret_cast<const BYTE*>(v), sizeof v);
    // _exit ends the child at once. A return would let it carry on as a second test run and tear
    // down the fixture the parent still uses.
    _exit(rc == ERROR_SUCCESS ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  char buf[32] = {};
  DWORD size = sizeof buf;
  EXPECT_EQ(RegQueryValueEx(k, "Who", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "from child");
  RegCloseKey(k);
}

// Both children change the same hive file. If one wrote back a state read before the other's
// change, a key would be gone, and the count and the lookups below would show it.
TEST_F(RegistryFileTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kKeys = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < kKeys; ++i) {
        // The process number is part of the name, so the two children never create the same key.
        const std::string path = "Software\\Classes\\CLSID\\P" + std::to_string(p) + "_" + std::to_string(i);
        HKEY k = nullptr;
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
            ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        const DWORD v = static_cast<DWORD>(i);
        if (RegSetValueEx(k, "N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != ERROR_SUCCESS) ++failures;
        RegCloseKey(k);
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  // Both children were started before the first wait, so they can overlap; the checks start after
  // both have ended.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HKEY clsid = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &clsid), ERROR_SUCCESS);
  DWORD subKeys = 0;
  ASSERT_EQ(RegQueryInfoKey(clsid, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  // 2 * 40 = 80 keys, exact because the test began with an empty registry.
  EXPECT_EQ(subKeys, 2u * kKeys);
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kKeys; ++i) {
      const std::string name = "P" + std::to_string(p) + "_" + std::to_string(i);
      HKEY k = nullptr;
      ASSERT_EQ(RegOpenKeyEx(clsid, name.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS) << name;
      // 99 lies outside the written range 0 to 39, so a query that leaves v alone cannot pass.
      DWORD v = 99, size = 4;
      EXPECT_EQ(RegQueryValueEx(k, "N", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
      EXPECT_EQ(v, static_cast<DWORD>(i));
      RegCloseKey(k);
    }
  }
  RegCloseKey(clsid);
}

TEST_F(RegistryFileTest, WriteAccessFollowsTheFilePermissions) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write every file; the check cannot show here";
  MakeKey(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5");
  // Leaves the owner read permission alone: opening for writing must fail at the open itself,
  // while opening for reading still works.
  ASSERT_EQ(chmod((dir_ + "/machine.reg").c_str(), 0400), 0);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5", 0, KEY_ALL_ACCESS, &k),
            ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
}
