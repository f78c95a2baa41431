/*
 * Exercises the registry calls within one process: handles and their access, value types and
 * buffer sizes, enumeration order, deletion, the merged HKEY_CLASSES_ROOT view and its override,
 * environment expansion and typed reads. The registry tests start from the fixture's empty folder,
 * which is why they can expect exact counts and name lists. They usually write through one handle
 * or helper, close it and read back through another. Size arguments go in as the room available
 * and come out as the length, so they are set again before each reuse.
 */
#include <cstring>
#include <vector>

#include "platform/registry/tests/RegistryFixture.h"
#include "tests/support/ScopedEnv.h"

using RegistryTest = RegistryFixture;

TEST_F(RegistryTest, CreateOpenAndReadOnlyHandles) {
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Quendra", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  // A failed open leaves no handle behind.
  EXPECT_EQ(k, nullptr);
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5", 0, nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  RegCloseKey(k);
  // The same path in other letter case must find the existing key, which the disposition reports,
  // and not make a second one beside it.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\quendra\\KORVAN4\\4.5", 0, nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, &k, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  RegCloseKey(k);

  // A read-only handle refuses changes; sub-keys open relative to it.
  HKEY ro = nullptr, sub = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Quendra", 0, KEY_READ, &ro), ERROR_SUCCESS);
  const DWORD one = 1;
  // Access is fixed when the handle is opened. The create below is refused too, though it asks for
  // full access to the new key, because its parent handle is read-only.
  EXPECT_EQ(RegSetValueEx(ro, "X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyEx(ro, "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_ACCESS_DENIED);
  ASSERT_EQ(RegOpenKeyEx(ro, "Korvan4\\4.5", 0, KEY_READ, &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
  RegCloseKey(ro);
  // The machine and user hives are separate.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Quendra", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  // The address of a local variable was never handed out as a handle, so it must be answered with
  // an error.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&disp)), ERROR_INVALID_HANDLE);
  // A key's header takes one line in the hive file, so a name with a line break is refused.
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Bad\nName", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, ValuesOfEveryTypeAndTheBufferRules) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const DWORD dw = 0xDEADBEEF;
  const ULONGLONG qw = 0x0123456789ABCDEFull;
  const BYTE bin[] = {0, 1, 2, 0xFF};
  const char multi[] = "one\0two\0";  // two texts and the closing null
  // Sizes are in bytes and count the closing null of texts: "default text" has 12 characters and
  // is stored as 13. The empty name is the key's default value.
  struct Case {
    const char* name;
    DWORD type;
    const void* data;
    DWORD size;
  } cases[] = {
      {"", REG_SZ, "default text", 13},
      {"Path", REG_SZ, "C:\\X \"quoted\"", 14},
      {"Exp", REG_EXPAND_SZ, "%HOME%/x", 9},
      {"Dw", REG_DWORD, &dw, 4},
      {"Qw", REG_QWORD, &qw, 8},
      {"Bin", REG_BINARY, bin, 4},
      {"Multi", REG_MULTI_SZ, multi, 9},
      {"Empty", REG_BINARY, nullptr, 0},
  };
  for (const Case& c : cases)
    ASSERT_EQ(RegSetValueEx(k, c.name, 0, c.type, static_cast<const BYTE*>(c.data), c.size), ERROR_SUCCESS) << c.name;
  RegCloseKey(k);

  // Read back through a fresh handle, after the hive went through its file.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\t", 0, KEY_READ, &k), ERROR_SUCCESS);
  for (const Case& c : cases) {
    // 99 is no type used in the table, so the check below shows that the call filled it in. A null
    // buffer asks for type and size without data.
    DWORD type = 99, size = 0;
    ASSERT_EQ(RegQueryValueEx(k, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
    // The extra byte keeps the pointer non-null for the value of size 0, and the 0xCC fill makes
    // bytes that were not copied stand out.
    std::vector<BYTE> buf(size + 1, 0xCC);
    DWORD got = size;
    ASSERT_EQ(RegQueryValueEx(k, c.name, nullptr, &type, buf.data(), &got), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(got, c.size);
    // The empty value has a null data pointer, which must not reach memcmp.
    if (c.size) {
      EXPECT_EQ(std::memcmp(buf.data(), c.data, c.size), 0) << c.name;
    }
    if (c.size) {
      // One byte too few: the call fails and reports the full size needed. For "Dw", 3 goes in and
      // 4 comes out.
      DWORD small = c.size - 1;
      EXPECT_EQ(RegQueryValueEx(k, c.name, nullptr, nullptr, buf.data(), &small), ERROR_MORE_DATA) << c.name;
      EXPECT_EQ(small, c.size);
    }
  }
  // Case-blind value names; null name is the default value.
  char text[64];
  // The size is both input and output, so it is reset to the whole buffer before each of these
  // queries.
  DWORD size = sizeof text;
  ASSERT_EQ(RegQueryValueEx(k, "PATH", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "C:\\X \"quoted\"");
  size = sizeof text;
  ASSERT_EQ(RegQueryValueEx(k, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "default text");
  size = sizeof text;
  EXPECT_EQ(RegQueryValueEx(k, "Missing", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
}

TEST_F(RegistryTest, TextWithoutNullGetsOneWhenThereIsRoom) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // Length 3 leaves out the literal's null, so the value is stored without one.
  ASSERT_EQ(RegSetValueEx(k, "S", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
  char buf[8];
  // With the buffer full of 'x', a null after "abc" can only come from the query.
  std::memset(buf, 'x', sizeof buf);
  DWORD size = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(k, "S", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  // The size stays the stored length; the added null is not counted.
  EXPECT_EQ(size, 3u);
  EXPECT_STREQ(buf, "abc");
  RegCloseKey(k);
}

TEST_F(RegistryTest, NamesKeepTheirCaseAndEnumerateInOrder) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "E", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // Created out of order and in mixed case, to show that the order seen below comes from the
  // registry.
  for (const char* name : {"beta", "Alpha", "GAMMA"}) MakeKey(k, name);
  MakeKey(k, "ALPHA");  // the same key: keeps "Alpha"
  const DWORD v = 7;
  for (const char* name : {"Zed", "abc", "Mid"})
    ASSERT_EQ(RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  // Sets an existing value under another spelling. It keeps its first spelling "Zed" and its
  // place, and the count stays at three.
  ASSERT_EQ(RegSetValueEx(k, "ZED", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);

  std::vector<std::string> keys, values;
  char name[64];
  // The loop has no count of its own: it ends when the index passes the last sub-key, and another
  // error fails the test.
  for (DWORD i = 0;; ++i) {
    // The call replaces the size with the name's length without the null, so it must be set to the
    // full buffer for each index.
    DWORD size = sizeof name;
    const LONG rc = RegEnumKeyEx(k, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(size, std::strlen(name));
    keys.push_back(name);
  }
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name, type = 0;
    const LONG rc = RegEnumValue(k, i, name, &size, nullptr, &type, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    values.push_back(name);
  }
  // Keys come sorted without regard to case; plain byte order would put "GAMMA" before "beta".
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "GAMMA"}));
  // Values come in the order they were first set, not sorted: "abc" would otherwise lead.
  EXPECT_EQ(values, (std::vector<std::string>{"Zed", "abc", "Mid"}));

  DWORD small = 5;  // "Alpha" needs 6 with its null
  EXPECT_EQ(RegEnumKeyEx(k, 0, name, &small, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  DWORD subKeys = 0, maxKey = 0, nValues = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subKeys, &maxKey, nullptr, &nValues, &maxName, &maxData,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  // The longest lengths do not count the null: 5 for "Alpha" and "GAMMA", 3 for the value names.
  // The largest data is a 4-byte DWORD.
  EXPECT_EQ(maxKey, 5u);
  EXPECT_EQ(nValues, 3u);
  EXPECT_EQ(maxName, 3u);
  EXPECT_EQ(maxData, 4u);
  RegCloseKey(k);
}

TEST_F(RegistryTest, DeletingValuesKeysAndTrees) {
  MakeKey(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\AddOns\\One");
  SetString(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4", "V", "x");
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Quendra", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  // A key with sub-keys is not deleted by RegDeleteKey.
  EXPECT_EQ(RegDeleteKey(k, "Korvan4\\4.5"), ERROR_ACCESS_DENIED);
  // The leaf has no sub-keys and can go; a second delete of the same key then finds nothing.
  EXPECT_EQ(RegDeleteKey(k, "Korvan4\\4.5\\AddOns\\One"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(k, "Korvan4\\4.5\\AddOns\\One"), ERROR_FILE_NOT_FOUND);
  // An empty path would mean the predefined root itself, which cannot be deleted.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);

  HKEY kv = nullptr;
  // Opened before the tree is deleted, so that it can be queried afterwards.
  ASSERT_EQ(RegOpenKeyEx(k, "Korvan4", 0, KEY_ALL_ACCESS, &kv), ERROR_SUCCESS);
  // Value names match without regard to case here too: "v" deletes "V".
  EXPECT_EQ(RegDeleteValue(kv, "v"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(kv, "v"), ERROR_FILE_NOT_FOUND);
  // Deleting the tree under an open handle leaves that handle pointing at nothing.
  EXPECT_EQ(RegDeleteTree(k, "Korvan4"), ERROR_SUCCESS);
  // The handle is still a valid one, so the error names the deleted key and not the handle, and it
  // is still closed below.
  EXPECT_EQ(RegQueryValueEx(kv, "x", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4", "V"), "<missing>");
  RegCloseKey(kv);

  // RegDeleteTree with no sub-key empties the key and keeps it.
  SetString(HKEY_CURRENT_USER, "Software\\Quendra\\A\\B", "x", "1");
  SetString(HKEY_CURRENT_USER, "Software\\Quendra", "y", "2");
  EXPECT_EQ(RegDeleteTree(k, nullptr), ERROR_SUCCESS);
  // Both start at 9, so zeros must come from the call. It goes through the same handle k, which
  // shows that the emptied key itself is still there.
  DWORD subKeys = 9, values = 9;
  ASSERT_EQ(RegQueryInfoKey(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys + values, 0u);
  RegCloseKey(k);
}

TEST_F(RegistryTest, ClassesRootMergesUserOverMachine) {
  // "Thing" will exist in both hives and "Other" in the machine's alone, so the test can tell
  // merging from plain lookup.
  SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\KRV.Thing.4.5\\CLSID", "", "{MACHINE}");
  SetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\KRV.Other.4.5\\CLSID", "", "{OTHER}");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Thing.4.5\\CLSID", ""), "{MACHINE}");
  SetString(HKEY_CURRENT_USER, "Software\\Classes\\KRV.Thing.4.5\\CLSID", "", "{USER}");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Thing.4.5\\CLSID", ""), "{USER}");

  // Sub-keys of both hives, once each, in order.
  HKEY root = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &root), ERROR_SUCCESS);
  std::vector<std::string> names;
  char name[64];
  for (DWORD i = 0;; ++i) {
    // The size is input and output here as well, so each index starts with the full buffer.
    DWORD size = sizeof name;
    if (RegEnumKeyEx(root, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  RegCloseKey(root);
  // "Thing" is in both hives and is listed once.
  EXPECT_EQ(names, (std::vector<std::string>{"KRV.Other.4.5", "KRV.Thing.4.5"}));

  // New keys through HKCR go to the machine hive, changes to a user key stay with the user.
  SetString(HKEY_CLASSES_ROOT, "CLSID\\{NEW}\\InprocServer32", "ThreadingModel", "Both");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{NEW}\\InprocServer32", "ThreadingModel"),
            "Both");
  // This key already exists in the user hive, so the write goes there; the two checks below show
  // the user's value changed and the machine's text untouched.
  SetString(HKEY_CLASSES_ROOT, "KRV.Thing.4.5\\CLSID", "", "{USER2}");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Classes\\KRV.Thing.4.5\\CLSID", ""), "{USER2}");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\KRV.Thing.4.5\\CLSID", ""), "{MACHINE}");

  // Deleting through HKCR removes the user's entry first, uncovering the machine's.
  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "KRV.Thing.4.5"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Thing.4.5\\CLSID", ""), "{MACHINE}");
  // The first delete removed the user's key. This one removes the machine's, and a third finds
  // nothing left.
  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "KRV.Thing.4.5"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.Thing.4.5\\CLSID", ""), "<missing>");
  EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "KRV.Thing.4.5"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, PerUserRegistrationThroughOverride) {
  HKEY userClasses = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &userClasses, nullptr),
            ERROR_SUCCESS);
  // From here until the override is cleared, HKEY_CLASSES_ROOT stands for the user's classes key,
  // so new keys no longer go to the machine hive.
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses), ERROR_SUCCESS);
  RegCloseKey(userClasses);  // the override keeps what the handle stood for
  SetString(HKEY_CLASSES_ROOT, "KRV.PerUser.4.5\\CurVer", "", "KRV.PerUser.4.5");
  // A null key restores the usual view. This comes before the checks, so that they read through
  // the ordinary merge of both hives.
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Classes\\KRV.PerUser.4.5\\CurVer", ""), "KRV.PerUser.4.5");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Classes\\KRV.PerUser.4.5\\CurVer", ""), "<missing>");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.PerUser.4.5\\CurVer", ""), "KRV.PerUser.4.5");
}

TEST(ExpandEnvironmentTest, ReferencesAndBuffer) {
  ScopedEnv a("KRV_EXP_A", "alpha");
  ScopedEnv none("KRV_EXP_NONE", nullptr);
  // An unknown reference stays as written, percent signs included, and so does a lone percent
  // sign. The percent sign that ends an unknown name can also open the next reference: in
  // "%KRV_EXP_NONE%KRV_EXP_A%" the text up to the second sign is copied, and "%KRV_EXP_A%" then
  // becomes "alpha".
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"%KRV_EXP_A%\\bin", "alpha\\bin"},
      {"x%KRV_EXP_NONE%y", "x%KRV_EXP_NONE%y"},
      {"100%", "100%"},
      {"%%KRV_EXP_A%", "%alpha"},
      {"%KRV_EXP_NONE%KRV_EXP_A%", "%KRV_EXP_NONEalpha"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ExpandEnvironment(c.in), c.out) << c.in;
  char buf[6];
  // The result counts the null: 5 + 1 = 6, which just fills the buffer.
  EXPECT_EQ(ExpandEnvironmentStrings("%KRV_EXP_A%", buf, sizeof buf), 6u);
  EXPECT_STREQ(buf, "alpha");
  // "alpha!" needs 7 bytes and the buffer has 6; the call returns the size needed, and the
  // buffer's contents are not checked.
  EXPECT_EQ(ExpandEnvironmentStrings("%KRV_EXP_A%!", buf, sizeof buf), 7u);
}

TEST_F(RegistryTest, GetValueChecksTypesAndExpands) {
  ScopedEnv home("KRV_REG_HOME", "/opt/zan");
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\ZAN", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const char exp[] = "%KRV_REG_HOME%/bin";
  const DWORD dw = 5;
  ASSERT_EQ(RegSetValueEx(k, "Exp", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(exp), sizeof exp), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, "Dw", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), 4), ERROR_SUCCESS);
  // Stores a DWORD of 2 bytes. Setting it succeeds; the wrong length is reported when a typed read
  // asks for a DWORD.
  ASSERT_EQ(RegSetValueEx(k, "Short", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), 2), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, "NoNull", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
  RegCloseKey(k);
  // Asking for REG_SZ accepts an expandable text, since it is expanded first and then reported as
  // REG_SZ. With RRF_NOEXPAND it keeps its own type and no longer passes that filter. Type and
  // text matter in the successful rows alone.
  struct {
    const char* name;
    DWORD flags;
    LONG rc;
    DWORD type;
    const char* text;  // for texts
  } cases[] = {
      {"Exp", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, "/opt/zan/bin"},
      {"Exp", RRF_RT_ANY | RRF_NOEXPAND, ERROR_SUCCESS, REG_EXPAND_SZ, "%KRV_REG_HOME%/bin"},
      {"Exp", RRF_RT_REG_SZ | RRF_NOEXPAND, ERROR_UNSUPPORTED_TYPE, 0, nullptr},
      {"Dw", RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE, 0, nullptr},
      {"Dw", RRF_RT_DWORD, ERROR_SUCCESS, REG_DWORD, nullptr},
      {"Short", RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH, 0, nullptr},
      {"NoNull", RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ, "abc"},
      {"Missing", RRF_RT_ANY, ERROR_FILE_NOT_FOUND, 0, nullptr},
  };
  for (const auto& c : cases) {
    char buf[64];
    // The fill shows that the null after "NoNull" was added by the call.
    std::memset(buf, 'x', sizeof buf);
    DWORD type = 0, size = sizeof buf;
    EXPECT_EQ(RegGetValue(HKEY_LOCAL_MACHINE, "Software\\ZAN", c.name, c.flags, &type, buf, &size), c.rc) << c.name;
    if (c.rc != ERROR_SUCCESS) continue;
    EXPECT_EQ(type, c.type) << c.name;
    if (c.text) {
      EXPECT_STREQ(buf, c.text) << c.name;
      // The size counts the null even where none was stored: "NoNull" has 3 bytes and reports 4.
      EXPECT_EQ(size, std::strlen(c.text) + 1) << c.name;
    }
  }
  char tiny[4];
  DWORD size = sizeof tiny;
  EXPECT_EQ(RegGetValue(HKEY_LOCAL_MACHINE, "Software\\ZAN", "Exp", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, nullptr, tiny,
                        &size),
            ERROR_MORE_DATA);
  // "/opt/zan/bin" is 12 characters and a null. The size needed is that of the expanded text, not
  // of the stored one.
  EXPECT_EQ(size, 13u);
  // RRF_ZEROONFAILURE leaves an empty text in the buffer instead of part of the value.
  EXPECT_EQ(tiny[0], 0);
}
