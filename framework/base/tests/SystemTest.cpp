/*
 * Tests the wrappers for registry keys, module version data, system version and service control,
 * with the results they give on Linux. The registry tests run on a fixture and build their keys
 * under HKEY_CURRENT_USER\Software. Most wrapper calls return 1 or 0, and the reason for a 0 is
 * then read with GetLastError, so a status check has to follow its call directly. The version
 * tests read the test program itself and a small test library, and the service tests expect an
 * empty database.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/base/profile/RegKey.h"
#include "framework/base/system/ModuleVersion.h"
#include "framework/base/system/Service.h"
#include "framework/base/system/WinVers.h"
#include "platform/registry/Registry.h"
#include "platform/registry/tests/RegistryFixture.h"
#include "tests/support/ScopedEnv.h"

using Win32Ext::CRegKey;

namespace {

class RegKeyTest : public RegistryFixture {
 protected:
  // Looks the key up through the plain registry call, so the answer does not depend on the wrapper
  // under test. The handle is closed again at once, because an open one would outlive the check.
  static bool Exists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
};

TEST_F(RegKeyTest, OpeningRules) {
  CRegKey key;
  // Read-only never creates, even when asked to.
  EXPECT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\T", 1, 1), 0);
  EXPECT_EQ(key.GetLastError(), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(Exists("Software\\T"));
  // The last two arguments are create and read-only. A writable open without create fails on a
  // missing key too; only the pair 1, 0 makes it.
  EXPECT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\T", 0, 0), 0);
  EXPECT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\T", 1, 0), 1);
  EXPECT_TRUE(Exists("Software\\T"));

  // A failing open still closes the key that was open.
  EXPECT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\Missing", 0, 0), 0);
  EXPECT_EQ(key.IsOpen(), 0);
  EXPECT_EQ(key.Open(static_cast<HKEY>(nullptr), "x"), 0);

  // A read-only key cannot write.
  CRegKey parent(HKEY_CURRENT_USER, "Software");
  ASSERT_TRUE(parent.IsOpen());
  CRegKey reader;
  // Opens relative to another wrapper's key. T exists since the creating open above, so read-only
  // access succeeds here.
  ASSERT_EQ(reader.Open(parent, "T", 0, 1), 1);
  EXPECT_EQ(reader.SetValue("v", DWORD{1}), 0);
  EXPECT_EQ(reader.GetLastError(), static_cast<LONG>(ERROR_ACCESS_DENIED));
  CRegKey closed;
  // A closed wrapper is no valid parent, so the open gives 0.
  EXPECT_EQ(closed.Open(CRegKey(), "T"), 0);

  // Operations on a closed key give 0 and leave the last status alone.
  EXPECT_EQ(reader.Close(), 1);
  // Closing twice is allowed and reports success again.
  EXPECT_EQ(reader.Close(), 1);
  DWORD value = 0;
  EXPECT_EQ(reader.QueryValue("v", value), 0);
  // The refused write had left ERROR_ACCESS_DENIED; closing replaced it with ERROR_SUCCESS, and
  // the query on the closed key did not touch that.
  EXPECT_EQ(reader.GetLastError(), static_cast<LONG>(ERROR_SUCCESS));

  // Attach and Detach hand the key over without closing it.
  HKEY raw = parent.Detach();
  EXPECT_EQ(parent.IsOpen(), 0);
  CRegKey owner;
  owner.Attach(raw);
  EXPECT_EQ(owner.GetKey(), raw);
}

TEST_F(RegKeyTest, TypedValuesAcceptOnlyTheirType) {
  CRegKey key(HKEY_CURRENT_USER, "Software\\T", 1);
  const BYTE blob[] = {9, 8, 7};
  ASSERT_EQ(key.SetValue("Number", DWORD{0xDEADBEEF}), 1);
  ASSERT_EQ(key.SetValue("Text", "hello"), 1);
  // The binary form takes the byte count before the data.
  ASSERT_EQ(key.SetValue("Blob", DWORD{sizeof blob}, blob), 1);

  DWORD number = 0;
  EXPECT_EQ(key.QueryValue("Number", number), 1);
  EXPECT_EQ(number, 0xDEADBEEFu);
  // A type mismatch is a failure, not a conversion.
  EXPECT_EQ(key.QueryValue("Text", number), 0);  // REG_SZ through the DWORD form

  char text[16];
  DWORD size = sizeof text;
  EXPECT_EQ(key.QueryValue("Text", size, text), 1);
  // The size counts the terminator: five letters and the zero make 6.
  EXPECT_EQ(size, 6u);
  EXPECT_STREQ(text, "hello");
  // The size is input and output: it holds the buffer's capacity before the call and the stored
  // length after it. It has to be set again before each query, or the next one would see a
  // capacity of 6.
  size = sizeof text;
  EXPECT_EQ(key.QueryValue("Blob", size, text), 0);

  BYTE bytes[8];
  size = sizeof bytes;
  EXPECT_EQ(key.QueryValue("Blob", size, bytes), 1);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(bytes[2], 7);

  std::string s;
  EXPECT_EQ(key.QueryValue("Text", s), 1);
  EXPECT_EQ(s, "hello");
  EXPECT_EQ(key.QueryValue("Number", s), 0);
  EXPECT_EQ(key.QueryValue("Missing", s), 0);
  // A missing value can be told from one of the wrong type by this status.
  EXPECT_EQ(key.GetLastError(), static_cast<LONG>(ERROR_FILE_NOT_FOUND));

  // An expandable text comes back expanded, also when that makes it shorter.
  {
    ScopedEnv drive("KRV_TEST_DRIVE", "C:");
    const char raw[] = "%KRV_TEST_DRIVE%";
    // Written with the plain call to get the type REG_EXPAND_SZ. The stored text takes 17 bytes
    // with its terminator and expands to the two characters "C:", so a result sized by the stored
    // length would carry extra characters.
    ASSERT_EQ(RegSetValueEx(key.GetKey(), "Drive", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(raw), sizeof raw),
              ERROR_SUCCESS);
    EXPECT_EQ(key.QueryValue("Drive", s), 1);
    EXPECT_EQ(s, "C:");
  }

  EXPECT_EQ(key.RemoveEntry("Text"), 1);
  EXPECT_EQ(key.RemoveEntry("Text"), 0);
}

TEST_F(RegKeyTest, EnumerationAndRecursiveRemoval) {
  CRegKey root(HKEY_CURRENT_USER, "Software\\T", 1);
  // Opening with create makes the missing levels in between as well: the first path yields A, A1
  // and A11.
  for (const char* path : {"A\\A1\\A11", "A\\A2", "B", "C\\C1"}) {
    CRegKey sub;
    ASSERT_EQ(sub.Open(root, path, 1), 1) << path;
  }
  root.SetValue("one", DWORD{1});
  root.SetValue("two", "2");

  std::string keys;
  char name[64];
  // Starts the enumeration at the first sub-key. GetNextKey then moves on by one for each call and
  // returns 0 at the end.
  root.BeginKeyEnum();
  while (root.GetNextKey(name, sizeof name)) keys += std::string(name) + ";";
  // Direct children only; A1, A11, A2 and C1 do not show up.
  EXPECT_EQ(keys, "A;B;C;");
  // This status separates the normal end of the list from a real failure.
  EXPECT_EQ(root.GetLastError(), static_cast<LONG>(ERROR_NO_MORE_ITEMS));
  std::string values;
  DWORD type = 0;
  root.BeginValueEnum();
  while (root.GetNextValue(name, sizeof name, type)) values += std::string(name) + ":" + std::to_string(type) + ";";
  // The numbers are the registry types: 4 is REG_DWORD, 1 is REG_SZ.
  EXPECT_EQ(values, "one:4;two:1;");

  // Without its sub-keys a key with sub-keys is not removed.
  EXPECT_EQ(root.RemoveKey("A", 0), 0);
  EXPECT_EQ(root.GetLastError(), static_cast<LONG>(ERROR_ACCESS_DENIED));
  // The refused removal must not have deleted part of the tree before it failed.
  EXPECT_TRUE(Exists("Software\\T\\A\\A1\\A11"));
  EXPECT_EQ(root.RemoveKey("A", 1), 1);
  EXPECT_FALSE(Exists("Software\\T\\A"));
  EXPECT_EQ(root.RemoveKey("Nothing", 1), 0);
  EXPECT_EQ(root.GetLastError(), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(root.RemoveAllSubKeys(), 1);
  EXPECT_FALSE(Exists("Software\\T\\B"));
  EXPECT_FALSE(Exists("Software\\T\\C"));
  // RemoveAllSubKeys empties the key but keeps the key itself.
  EXPECT_TRUE(Exists("Software\\T"));
  DWORD one = 0;
  EXPECT_EQ(root.QueryValue("one", one), 1);  // values stay
}

// ---- Versions ----

TEST(ModuleVersion, ReadsTheProgramsVersionInformation) {
  Win32Ext::CModuleVersion version;
  EXPECT_EQ(version.GetFileVersion(), "");  // nothing read yet
  // A null module handle stands for the running program.
  ASSERT_EQ(version.ReadFileVersionInfo(static_cast<HINSTANCE>(nullptr)), 1);
  EXPECT_EQ(version.dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(version.dwFileVersionMS, MAKELONG(5, 4));
  EXPECT_EQ(version.dwFileVersionLS, MAKELONG(3, 12));
  EXPECT_EQ(version.GetCodePage(), 1200);
  EXPECT_EQ(version.GetCompanyName(), "Quendra");
  EXPECT_EQ(version.GetFileVersion(), "4.5.12.3");
  std::string text = "x";
  // An empty text can come with 1 or 0, so the return value, not the text, tells whether the entry
  // was found.
  EXPECT_EQ(version.GetComments(text), 1);
  EXPECT_EQ(text, "");
  EXPECT_EQ(version.GetSpecialBuild(text), 0);
  char small[8];
  // "Korvan" needs six characters and the terminator, so a size of 7 just fits.
  EXPECT_EQ(version.GetValue("ProductName", small, 7), 1);
  EXPECT_STREQ(small, "Korvan");
  EXPECT_EQ(version.GetValue("ProductName", small, 6), 0);  // no room for the terminator
}

TEST(ModuleVersion, WithoutTranslationTableUsesCodePage1252) {
  const std::string module = std::string(KRV_TEST_BIN_DIR) + "/krvvertestmod.so";
  Win32Ext::CModuleVersion version;
  ASSERT_EQ(version.ReadFileVersionInfo(module.c_str()), 1);
  EXPECT_EQ(version.GetCodePage(), 1252);
  EXPECT_EQ(version.GetInternalName(), "krvvertestmod");
  EXPECT_EQ(version.dwFileVersionMS, MAKELONG(2, 1));

  Win32Ext::_DllVersionInfo info{};
  // info starts zeroed, and the library's export refuses any cbSize but the structure's own size.
  // The wrapper therefore has to fill in cbSize, five DWORDs or 20 bytes, before it calls the
  // export. The 4 reported here comes from that export, while the version resource read above says
  // 1.2.
  EXPECT_EQ(Win32Ext::CModuleVersion::DllGetVersion(module.c_str(), info), 1);
  EXPECT_EQ(info.cbSize, 20u);
  EXPECT_EQ(info.dwMajorVersion, 4u);
  EXPECT_EQ(info.dwBuildNumber, 12u);

  // A library without the export, and a file that is no library or has no version.
  const std::string registryLib = std::string(KRV_BIN_DIR) + "/libkrvlib.so";
  EXPECT_EQ(Win32Ext::CModuleVersion::DllGetVersion(registryLib.c_str(), info), 0);
  EXPECT_EQ(Win32Ext::CModuleVersion::DllGetVersion("/nonexistent/x.so", info), 0);
  EXPECT_EQ(version.ReadFileVersionInfo("/nonexistent/x.so"), 0);
}

// ---- System information ----

TEST(WinVers, NamesFollowTheVersionTable) {
  struct Case {
    DWORD platform, major, minor;
    // The three numbers must match a known row exactly. 6.3, 10.0 and 5.2 get no name from a
    // neighbouring version, and 6.1 counts only with platform 2.
    const char* name;
  } const cases[] = {{2, 6, 2, "Win8"},    {2, 6, 1, "Win7"},    {2, 6, 0, "Vista"},     {2, 5, 1, "WinXP"},
                     {2, 5, 0, "Win2000"}, {2, 4, 0, "WinNT4"},  {2, 6, 3, "(unknown)"}, {2, 10, 0, "(unknown)"},
                     {2, 5, 2, "(unknown)"}, {1, 4, 0, "Win95"}, {1, 4, 10, "Win98"},    {1, 4, 90, "WinME"},
                     {0, 6, 1, "(unknown)"}};
  for (const Case& c : cases) {
    Win32Ext::CWinVers v;
    v.dwPlatformId = c.platform;
    v.dwMajorVersion = c.major;
    v.dwMinorVersion = c.minor;
    EXPECT_STREQ(v.GetWinVers(), c.name) << c.platform << " " << c.major << "." << c.minor;
  }
  Win32Ext::CWinVers me;
  // The major version stays as the constructor set it, so neither answer depends on it. IsWin98 is
  // also true for minor version 90; code that must tell the two apart has to ask IsWinME as well.
  me.dwPlatformId = 1;
  me.dwMinorVersion = 90;
  EXPECT_TRUE(me.IsWin98() && me.IsWinME());
}

TEST(WinVers, LinuxAnswersFromTheKernel) {
  Win32Ext::CWinVers v;
  // The size of the ANSI version structure: five DWORDs and 128 characters, 20 + 128 = 148.
  EXPECT_EQ(v.dwOSVersionInfoSize, 148u);
  EXPECT_FALSE(v.IsWinNT() || v.IsWin9x() || v.IsNT4() || v.IsWin95() || v.IsWin2000OrLater());
  EXPECT_STREQ(v.GetWinVers(), "(unknown)");
  // rfind with position 0 is a test for the prefix.
  EXPECT_EQ(std::string(v.GetCDSVersion()).rfind("Linux ", 0), 0u) << v.GetCDSVersion();
  EXPECT_GT(v.GetMajorVersion(), 2u);
  // Checked in one direction only, since a 32-bit program may run on a 64-bit kernel.
  if (sizeof(void*) == 8) {
    EXPECT_EQ(Win32Ext::CWinVers::Running64BitVersion(), 1);
  }
  EXPECT_EQ(Win32Ext::RunningAsAdmin(), geteuid() == 0 ? 1 : 0);
}

TEST(Services, TheDatabaseHasNoServices) {
  Win32Ext::CSCManager manager;
  Win32Ext::CService service;
  EXPECT_EQ(manager.OpenServiceA(service, "krvusb", 3), 0);  // closed manager
  ASSERT_EQ(manager.Open(SC_MANAGER_ALL_ACCESS), 1);
  // Opening a manager that is already open succeeds too.
  EXPECT_EQ(manager.Open(0), 1);
  EXPECT_EQ(manager.OpenServiceToQueryConfig(service, "krvusb"), 0);
  EXPECT_EQ(manager.GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(service.IsOpen(), 0);
  EXPECT_EQ(manager.CreateDriver("krvusb", "/x", nullptr, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL), 0);
  EXPECT_EQ(manager.GetLastError(), ERROR_NOT_SUPPORTED);
  // The pointer and the count start with wrong values, so the checks below prove that the call
  // overwrites both even when it finds nothing.
  ENUM_SERVICE_STATUSA* list = reinterpret_cast<ENUM_SERVICE_STATUSA*>(&manager);
  DWORD count = 7;
  EXPECT_EQ(manager.EnumerateExistingDriverServices(&list, count), 1);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0u);
  int running = 5;
  EXPECT_EQ(service.QueryRunning(running), 0);
  EXPECT_EQ(service.QueryPath(), nullptr);
  // A service that was never opened reports an invalid handle.
  EXPECT_EQ(service.GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
