/*
 * Checks two settings stores, an INI file and a registry key, that offer the same Read and Write
 * calls, and the text helpers of CProfileMan. The INI tests write to a file in a temporary
 * directory, compare its bytes and read values back. The registry tests work below a key that the
 * fixture opens for writing, where a section is a subkey. The Read calls answer a missing value
 * with the caller's default, while the registry Get and Set calls return 0 for success and -1 for
 * failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "framework/base/profile/IniFileMan.h"
#include "framework/base/profile/RegKeyMan.h"
#include "platform/registry/Registry.h"
#include "platform/registry/tests/RegistryFixture.h"
#include "tests/support/TempDir.h"

namespace {

TEST(ProfileManHelpers, NumberTextsAndTokens) {
  // A character that is no digit counts as a digit of value 0: "12x4" runs through 1, 12, 120 and
  // 1204, and the '-' of "-5" adds nothing. 4294967296 is 2^32 and wraps to 0.
  struct Case {
    const char* text;
    ULONG value;
  } const cases[] = {{"0x000000FF", 255}, {"FFh", 255}, {"255", 255}, {"12x4", 1204}, {"", 0},
                     {"0XaB", 0xAB},      {"-5", 5},    {"4294967296", 0}, {"ffH", 255}, {"h", 0}};
  for (const Case& c : cases) EXPECT_EQ(CProfileMan::StrngVal(c.text), c.value) << c.text;
  EXPECT_EQ(CProfileMan::StrngVal(nullptr), 0u);
  EXPECT_EQ(CProfileMan::StrngVal64("0x123456789ABCDEF0"), 0x123456789ABCDEF0ull);
  EXPECT_EQ(CProfileMan::CharVal('f', 16), 15);
  EXPECT_EQ(CProfileMan::CharVal('f', 10), 0);

  // Indexes count tokens from 0. Neighbouring separators act as one and leading ones are skipped,
  // so "b" is token 1 in spite of the double comma.
  EXPECT_STREQ(CProfileMan::SubStrng("a,,b;c", ",;", 0), "a");
  EXPECT_STREQ(CProfileMan::SubStrng("a,,b;c", ",;", 1), "b");
  EXPECT_STREQ(CProfileMan::SubStrng(";;a,,b;c", ",;", 2), "c");
  EXPECT_EQ(CProfileMan::SubStrng("a,,b;c", ",;", 3), nullptr);
  // A token of 255 characters is refused with a null result, not shortened.
  const std::string longToken(255, 'x');
  EXPECT_EQ(CProfileMan::SubStrng(longToken.c_str(), ",", 0), nullptr);
  EXPECT_EQ(CProfileMan::IsSepar(',', ",;"), 1);
  EXPECT_EQ(CProfileMan::IsSepar('\0', ",;"), 0);
  EXPECT_EQ(CProfileMan::T2DOUBLE("2.5e1"), 25.0);
}

class IniFileManTest : public ::testing::Test {
 protected:
  // The declaration order matters: members are initialised in this order, path_ needs dir_, and
  // ini_ needs path_.
  TempDir dir_;
  std::string path_ = dir_ / "old.ini";
  CIniFileMan ini_{path_.c_str()};
};

TEST_F(IniFileManTest, WritersProduceTheirTextForms) {
  // Radix 16 pads with zeros to the width of the type: eight digits for a DWORD, four for a WORD,
  // two for a BYTE. The 64-bit form pads to at least eight, so 0xAB becomes 0x000000AB while
  // 0x123456789 keeps its nine.
  ini_.WriteDword("S", "DwHex", 255, 16);
  ini_.WriteDword("S", "Dw", 0xFFFFFFFFu, 10);
  ini_.WriteWord("S", "WHex", 0xAB, 16);
  ini_.WriteByte("S", "BHex", 0xA, 16);
  ini_.WriteByte("S", "B", 200, 10);
  ini_.WriteInt("S", "Int", -3);
  ini_.WriteLong("S", "Long", -70000);
  ini_.WriteFlag("S", "Flag", 9);
  ini_.WriteDouble("S", "Double", 1.5);
  ini_.WriteInt64("S", "I64", -5000000000LL);
  ini_.WriteUInt64("S", "U64Hex", 0x123456789ull, 16);
  ini_.WriteUInt64("S", "U64Small", 0xABull, 16);
  ini_.WriteUInt64("S", "U64", 18446744073709551615ull, 10);
  ini_.WriteString("S", "Text", "x y");
  ini_.WriteEnum("S", "Enum", 4);
  // The whole file is compared, so the order of the writes above and the CR LF line ends are part
  // of the expectation.
  EXPECT_EQ(ReadAll(path_),
            "[S]\r\nDwHex=0x000000FF\r\nDw=4294967295\r\nWHex=0x00AB\r\nBHex=0x0A\r\nB=200\r\nInt=-3\r\n"
            "Long=-70000\r\nFlag=1\r\nDouble=1.5\r\nI64=-5000000000\r\nU64Hex=0x123456789\r\n"
            "U64Small=0x000000AB\r\nU64=18446744073709551615\r\nText=x y\r\nEnum=4\r\n");
  EXPECT_EQ(ini_.ReadDword("S", "DwHex", 0), 255u);
  EXPECT_EQ(ini_.ReadDword("S", "Dw", 0), 0xFFFFFFFFu);
  EXPECT_EQ(ini_.ReadLong("S", "Long", 0), -70000);
  EXPECT_EQ(ini_.ReadDouble("S", "Double", 0), 1.5);
  EXPECT_EQ(ini_.ReadUInt64("S", "U64Hex", 0), 0x123456789ull);
  EXPECT_EQ(ini_.ReadUInt64("S", "U64", 0), 18446744073709551615ull);
  // The arguments after the name are minimum, maximum and default: 4 lies outside 0 to 3 and gives
  // 1, but is accepted for 0 to 4.
  EXPECT_EQ(ini_.ReadEnum("S", "Enum", 0, 3, 1), 1);
  EXPECT_EQ(ini_.ReadEnum("S", "Enum", 0, 4, 1), 4);
}

TEST_F(IniFileManTest, ReadsFollowTheOldRules) {
  // The file is written directly, with bare LF line ends, to hold texts that the writers would not
  // produce.
  std::ofstream(path_) << "[S]\nhex=FFh\nmixed=12x4\nbig=300\nfive=5\nabc=abc\nempty=\nlong=12abc\n"
                          "word=0x12345\n";
  EXPECT_EQ(ini_.ReadDword("S", "hex", 0), 255u);
  EXPECT_EQ(ini_.ReadDword("S", "mixed", 0), 1204u);
  // 300 is 0x12C, whose low byte 0x2C is 44.
  EXPECT_EQ(ini_.ReadByte("S", "big", 7), 44);  // cut to 8 bits, not the default
  EXPECT_EQ(ini_.ReadWord("S", "word", 7), 0x2345);
  EXPECT_EQ(ini_.ReadByte("S", "empty", 7), 7);
  EXPECT_EQ(ini_.ReadDword("S", "missing", 7), 7u);
  EXPECT_EQ(ini_.ReadFlag("S", "five", 0), 1);
  // A text without digits reads as 0 and does not fall back to the default; a missing entry does,
  // with the default 9 turned into 1.
  EXPECT_EQ(ini_.ReadFlag("S", "abc", 1), 0);
  EXPECT_EQ(ini_.ReadFlag("S", "missing", 9), 1);
  // The signed readers stop at the first character that is no digit, unlike ReadDword, which makes
  // 1204 of "12x4".
  EXPECT_EQ(ini_.ReadInt("S", "long", 0), 12);
  EXPECT_EQ(ini_.ReadLong("S", "long", 0), 12);
  EXPECT_EQ(ini_.ReadLong("S", "missing", -8), -8);
  EXPECT_EQ(ini_.ReadDouble("S", "missing", 0.1), 0.1);
  EXPECT_EQ(ini_.ReadUInt64("S", "missing", 3), 3u);

  std::string text;
  // The size includes the terminator, so 3 leaves room for two characters, and the buffer of 4
  // below receives "def".
  ini_.ReadString("S", "mixed", "d", text, 3);
  EXPECT_EQ(text, "12");
  char buffer[4];
  ini_.ReadString("S", "missing", "default", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "def");

  ini_.RemoveEntry("S", "hex");
  EXPECT_EQ(ini_.ReadDword("S", "hex", 1), 1u);
  // In the Windows profile functions a null key name deletes the section, so this case needs its
  // own check.
  ini_.RemoveEntry("S", nullptr);  // never the whole section
  EXPECT_EQ(ini_.ReadInt("S", "five", 0), 5);
  ini_.RemoveSection("S");
  EXPECT_EQ(ini_.ReadInt("S", "five", 0), 0);
  // Removing the only section empties the file but does not delete it.
  EXPECT_EQ(ini_.Exist(), 1);
  ini_.SetProfilePath(nullptr);
  EXPECT_STREQ(ini_.GetProfilePath(), "");
  EXPECT_EQ(ini_.Exist(), 0);
}

TEST(IniFileManPath, DefaultIsTheCallersModuleWithIni) {
  CIniFileMan ini;
  // The test program has no dot in its name: no path.
  EXPECT_STREQ(ini.GetProfilePath(), "");
}

class RegKeyManTest : public RegistryFixture {
 protected:
  void SetUp() override {
    // The base fixture must run first, as it prepares the registry in which the key is then
    // opened. The last argument 1 asks for write access and creates a missing key; 0 only opens an
    // existing one for reading.
    RegistryFixture::SetUp();
    ASSERT_EQ(man_.OpenKey(HKEY_CURRENT_USER, "Software\\Quendra\\Old", 1), 0);
  }
  CRegKeyMan man_;
};

TEST_F(RegKeyManTest, OpeningAndClosing) {
  const HKEY key = man_.GetKey();
  EXPECT_EQ(man_.OpenKey(HKEY_CURRENT_USER, "Software", 0), -1);  // already open: the old key stays
  EXPECT_EQ(man_.GetKey(), key);
  CRegKeyMan reader;
  EXPECT_EQ(reader.OpenKey(HKEY_CURRENT_USER, "Software\\Missing", 0), -1);
  // The casts choose between the HKEY and CRegKeyMan overloads, which a bare nullptr would leave
  // ambiguous.
  EXPECT_EQ(reader.OpenKey(static_cast<HKEY>(nullptr), "x", 1), -1);
  EXPECT_EQ(reader.OpenKey(static_cast<CRegKeyMan*>(nullptr), "x", 1), -1);
  // An empty subkey name opens the parent key itself, here a second time and for reading only.
  EXPECT_EQ(reader.OpenKey(&man_, "", 0), 0);
  EXPECT_EQ(reader.SetDwordValue("v", 1), -1);  // opened for reading
  EXPECT_EQ(reader.CloseKey(), 0);
  EXPECT_EQ(reader.CloseKey(), 0);
  EXPECT_EQ(reader.IsValid(), 0);
  ULONG value = 0;
  EXPECT_EQ(reader.GetDwordValue("v", value), -1);

  CRegKeyMan child;
  ASSERT_EQ(child.OpenKey(&man_, "Child", 1), 0);
  // RemoveKey also closes the object's own key, so child is invalid afterwards; the second call
  // fails because the subkey is gone.
  EXPECT_EQ(child.RemoveKey(man_.GetKey(), "Child"), 0);
  EXPECT_EQ(child.IsValid(), 0);
  EXPECT_EQ(child.RemoveKey(man_.GetKey(), "Child"), -1);
}

TEST_F(RegKeyManTest, ValuesInTheKeyAndInSections) {
  const BYTE blob[] = {1, 2, 3};
  // Without a section name the value lies in the opened key itself; with one it lies in that
  // subkey, which the setter creates when needed.
  EXPECT_EQ(man_.SetDwordValue("D", 0x89ABCDEF), 0);
  EXPECT_EQ(man_.SetSzValue("Sec", "T", "text"), 0);
  EXPECT_EQ(man_.SetBinaryValue("Sec", "B", blob, sizeof blob), 0);
  ULONG d = 0;
  EXPECT_EQ(man_.GetDwordValue("D", d), 0);
  EXPECT_EQ(d, 0x89ABCDEFu);
  EXPECT_EQ(man_.GetDwordValue("Sec", "T", d), -1);  // a text is no DWORD
  char text[8];
  EXPECT_EQ(man_.GetSzValue("Sec", "T", text, sizeof text), 0);
  EXPECT_STREQ(text, "text");
  // "text" needs five bytes with its terminator. A buffer that is too small is an error here,
  // whereas ReadString shortens the text.
  EXPECT_EQ(man_.GetSzValue("Sec", "T", text, 3), -1);  // does not fit
  EXPECT_EQ(man_.GetSzValue("Nowhere", "T", text, sizeof text), -1);
  BYTE back[3] = {};
  EXPECT_EQ(man_.GetBinaryValue("Sec", "B", back, sizeof back), 0);
  EXPECT_EQ(back[2], 3);
  EXPECT_EQ(man_.GetBinaryValue("D", back, sizeof back), -1);

  const GUID id = *platform::GuidFromString("{CA8A9780-280D-11CF-A24D-444553540000}");
  EXPECT_EQ(man_.SetCLSIDValue("Sec", "Id", id), 0);
  // The class identifier is stored as text of 38 characters plus terminator, too long for the 8
  // bytes of this buffer.
  EXPECT_EQ(man_.GetSzValue("Sec", "Id", text, sizeof text), -1);
  char idText[64];
  EXPECT_EQ(man_.GetSzValue("Sec", "Id", idText, sizeof idText), 0);
  EXPECT_STREQ(idText, "{CA8A9780-280D-11CF-A24D-444553540000}");
  GUID back2{};
  EXPECT_EQ(man_.GetCLSIDValue("Sec", "Id", &back2), 0);
  EXPECT_EQ(back2, id);
  EXPECT_EQ(man_.SetCLSID("Id2", id), 0);
  EXPECT_EQ(man_.GetCLSID("Id2", &back2), 0);
  // "D" holds a DWORD and "Bad" holds text that is no GUID; both must fail.
  EXPECT_EQ(man_.GetCLSID("D", &back2), -1);
  man_.WriteString(nullptr, "Bad", "not a class");
  EXPECT_EQ(man_.GetCLSID("Bad", &back2), -1);
}

TEST_F(RegKeyManTest, EnumerationIndexesAdvanceOnEveryCall) {
  man_.WriteInt("Sec\\A", "x", 1);
  man_.WriteInt("Sec\\B", "x", 1);
  man_.WriteInt("Sec", "v1", 1);
  man_.WriteString("Sec", "v2", "2");
  char name[64];
  // The object keeps the index between calls: 0 gives A, 1 is used up by B although a one-byte
  // buffer holds only the terminator, and 2 finds no further key.
  EXPECT_EQ(man_.GetNextKeyName("Sec", name, sizeof name), 0);
  EXPECT_STREQ(name, "A");
  EXPECT_EQ(man_.GetNextKeyName("Sec", name, 1), -1);  // B does not fit, but its index is used
  EXPECT_EQ(man_.GetNextKeyName("Sec", name, sizeof name), -1);
  man_.ResetKeyEnum();
  EXPECT_EQ(man_.GetNextKeyName(name, sizeof name), 0);
  EXPECT_STREQ(name, "Sec");
  ULONG type = 0;
  // Values have an index of their own, which still stands at 0 after the key enumeration above.
  EXPECT_EQ(man_.GetNextValueName("Sec", name, sizeof name, &type), 0);
  EXPECT_STREQ(name, "v1");
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(man_.GetNextValueName("Sec", name, sizeof name, &type), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(man_.GetNextValueName("Sec", name, sizeof name, &type), -1);
  man_.ResetValueEnum();
  EXPECT_EQ(man_.GetNextValueName("Sec", name, sizeof name, &type), 0);
  EXPECT_STREQ(name, "v1");
}

TEST_F(RegKeyManTest, SlotOperationsKeepTypesAndDefaults) {
  // The writers choose the stored type: radix 16 gives a text, as the GetSzValue calls below
  // confirm, while WriteInt stores a REG_DWORD.
  man_.WriteDword("S", "Hex", 255, 16);
  man_.WriteByte("S", "Byte", 7, 10);
  man_.WriteWord("S", "Word", 0x1234, 16);
  man_.WriteDouble("S", "Real", 2.25);
  man_.WriteFlag("S", "Flag", 5);
  man_.WriteLong("S", "Long", -9);
  man_.WriteInt("S", "Int", 12);
  char text[16];
  EXPECT_EQ(man_.GetSzValue("S", "Hex", text, sizeof text), 0);
  EXPECT_STREQ(text, "0x000000FF");
  EXPECT_EQ(man_.GetSzValue("S", "Word", text, sizeof text), 0);
  EXPECT_STREQ(text, "0x1234");
  EXPECT_EQ(man_.ReadDword("S", "Hex", 0), 255u);
  EXPECT_EQ(man_.ReadByte("S", "Byte", 0), 7);
  EXPECT_EQ(man_.ReadWord("S", "Word", 0), 0x1234);
  EXPECT_EQ(man_.ReadDouble("S", "Real", 0), 2.25);
  EXPECT_EQ(man_.ReadFlag("S", "Flag", 0), 1);
  EXPECT_EQ(man_.ReadLong("S", "Long", 0), -9);
  EXPECT_EQ(man_.ReadInt("S", "Int", 0), 12);
  // Type mismatches and missing sections give the defaults.
  EXPECT_EQ(man_.ReadInt("S", "Hex", 3), 3);
  // ReadDword does not accept the REG_DWORD that WriteInt stored, just as ReadInt refuses the text
  // under "Hex".
  EXPECT_EQ(man_.ReadDword("S", "Int", 3), 3u);
  EXPECT_EQ(man_.ReadDouble("Missing", "Real", 0.5), 0.5);
  // The default comes back unchanged as 9, whereas the INI reader turns it into 1.
  EXPECT_EQ(man_.ReadFlag("S", "Real", 9), 9);
  std::string s;
  man_.ReadString("S", "Int", "default", s, 4);
  EXPECT_EQ(s, "def");
  man_.ReadString("S", "Hex", "", s, 64);
  EXPECT_EQ(s, "0x000000FF");

  man_.RemoveEntry("S", "Hex");
  EXPECT_EQ(man_.ReadDword("S", "Hex", 1), 1u);
  man_.RemoveSection("S");
  EXPECT_EQ(man_.ReadInt("S", "Int", -1), -1);
  man_.RemoveSection(nullptr);  // never the key itself
  // Success here shows that the key is still open and writable after the null section name.
  EXPECT_EQ(man_.SetDwordValue("still", 1), 0);
}

}  // namespace
