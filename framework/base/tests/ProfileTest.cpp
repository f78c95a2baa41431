/*
 * Checks the typed settings profile over its two backings, an ini file and a registry key. The ini
 * tests either write through the profile and compare the raw file text, or put raw text in the
 * file and check what the typed reads make of it. The registry tests go through a key that their
 * fixture opens before the test body runs. The backings differ in what they keep: an ini value is
 * text that is parsed on reading, while a registry value has a type, and reading it as another
 * type gives the default. Many reads therefore pass a default that differs from the stored value,
 * so that a failed read cannot look like a good one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/base/profile/IniProfile.h"
#include "framework/base/profile/RegProfile.h"
#include "platform/registry/Registry.h"
#include "platform/registry/tests/RegistryFixture.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using Profile::CIniProfile;
using Profile::CProfile;
using Profile::CRegProfile;

namespace {

// GoogleTest builds a new fixture object for each test, so no test sees the settings of another.
// "Main" is the section used when a call names none.
class IniProfileTest : public ::testing::Test {
 protected:
  std::string Text() const { return ReadAll(path_); }
  // Members are initialised in declaration order: path_ is built from dir_ and ini_ from path_, so
  // these three must stay in this order.
  TempDir dir_;
  std::string path_ = dir_ / "settings.ini";
  CIniProfile ini_{path_.c_str(), "Main"};
};

// Each typed writer's exact ini text.
TEST_F(IniProfileTest, WritersProduceTheirTextForms) {
  // The braces zero the whole structure, including the bytes of lfFaceName after the terminator.
  // The memcmp with the font read back depends on that.
  LOGFONTA font{};
  font.lfHeight = -12;
  font.lfWeight = 700;
  font.lfItalic = 1;
  font.lfCharSet = 238;
  font.lfPitchAndFamily = 34;
  std::strcpy(font.lfFaceName, "Courier New");
  WINDOWPLACEMENT placement{};
  placement.showCmd = 1;
  placement.rcNormalPosition = {10, 20, 630, 470};  // left, top, right, bottom
  const char* const names[] = {"Off", "Slow", "Fast", nullptr};

  // The braced types pick the Write overload: LONG, LONGLONG, BYTE, WORD and double each have
  // their own.
  ini_.Write("S", "Long", LONG{-42});
  ini_.WriteInt("S", "Int", 7);
  ini_.Write("S", "Big", LONGLONG{-1234567890123LL});
  ini_.Write("S", "HexByte", BYTE{0x1F}, NumTypeHexadecimal);
  ini_.Write("S", "DecWord", WORD{65535}, NumTypeDecimal);
  // Radix 10 writes the value as signed, so 0xFFFFFFFF appears as -1; the hexadecimal writer keeps
  // it as FFFFFFFFh.
  ini_.WriteDword("S", "AllOnes", 0xFFFFFFFFu, 10);
  ini_.WriteDwordHex("S", "AllOnesHex", 0xFFFFFFFFu);
  ini_.WriteDwordHex("S", "Zero", 0);
  ini_.WriteByteHex("S", "Byte", 0xAB);
  ini_.WriteWordHex("S", "Word", 0x1234);
  // The nearest double to 0.1 is written with 20 significant digits. 17 are enough to restore any
  // double, so the read below can compare for exact equality.
  ini_.Write("S", "Double", 0.1);
  // A flag is reduced to 0 or 1 before it is written, so 7 gives "1" in the default style.
  ini_.WriteFlag("S", "Flag0", 7);
  ini_.WriteFlag("S", "Flag1", 1, CProfile::FlagTrueFalse);
  ini_.WriteFlag("S", "Flag2", 0, CProfile::FlagOnOff);
  ini_.WriteFlag("S", "Flag3", 1, CProfile::FlagYesNo);
  ini_.WriteEnum("S", "Enum", names, 2);
  ini_.WriteEnum("S", "EnumNumber", 2);
  // A COLORREF holds red in its low byte: 0x00FF8000 is red 0x00, green 0x80 and blue 0xFF. Each
  // part is padded to three places, which gives "  0,128,255".
  ini_.WriteColor("S", "Colour", 0x00FF8000);
  ini_.WriteFont("S", "Font", font);
  // The text order is showCmd, top, left, bottom, right, not the order of the RECT members. The
  // rectangle {10, 20, 630, 470} becomes 20,10,470,630.
  ini_.WriteWindowPlacement("S", "Window", placement);
  ini_.WriteString("S", "Text", "a b, c");

  // The whole file is compared, so this also fixes the CRLF line ends and that entries stand in
  // the order they were first written.
  EXPECT_EQ(Text(),
            "[S]\r\n"
            "Long=-42\r\n"
            "Int=7\r\n"
            "Big=-1234567890123\r\n"
            "HexByte=1Fh\r\n"
            "DecWord=65535\r\n"
            "AllOnes=-1\r\n"
            "AllOnesHex=FFFFFFFFh\r\n"
            "Zero=0h\r\n"
            "Byte=ABh\r\n"
            "Word=1234h\r\n"
            "Double=0.10000000000000000555\r\n"
            "Flag0=1\r\n"
            "Flag1=True\r\n"
            "Flag2=Off\r\n"
            "Flag3=Yes\r\n"
            "Enum=Fast\r\n"
            "EnumNumber=2\r\n"
            "Colour=  0,128,255\r\n"
            "Font=Courier New,FFFFFFF4h,0,0,0,700,1,0,0,238,0,0,0,34\r\n"
            "Window=1,20,10,470,630\r\n"
            "Text=a b, c\r\n");

  // And every one reads back.
  EXPECT_EQ(ini_.ReadLong("S", "Long", 0), -42);
  EXPECT_EQ(ini_.Read("S", "Big", LONGLONG{0}), -1234567890123LL);
  // The text is "-1"; read as a DWORD it wraps back to 0xFFFFFFFF.
  EXPECT_EQ(ini_.ReadDword("S", "AllOnes", 0), 0xFFFFFFFFu);
  EXPECT_EQ(ini_.ReadDword("S", "AllOnesHex", 0), 0xFFFFFFFFu);
  EXPECT_EQ(ini_.ReadByte("S", "Byte", 0), 0xAB);
  EXPECT_EQ(ini_.ReadWord("S", "Word", 0), 0x1234);
  EXPECT_EQ(ini_.ReadDouble("S", "Double", 0.0), 0.1);
  EXPECT_EQ(ini_.ReadEnum("S", "Enum", names, 0), 2);
  COLORREF colour = 0;
  EXPECT_EQ(ini_.ReadColor("S", "Colour", colour), 1);
  EXPECT_EQ(colour, 0x00FF8000u);
  LOGFONTA back{};
  EXPECT_EQ(ini_.ReadFont("S", "Font", back), 1);
  EXPECT_EQ(std::memcmp(&back, &font, sizeof font), 0);
  WINDOWPLACEMENT where{};
  EXPECT_EQ(ini_.ReadWindowPlacement("S", "Window", where), 1);
  EXPECT_EQ(where.showCmd, 1u);
  EXPECT_EQ(where.rcNormalPosition.left, 10);
  EXPECT_EQ(where.rcNormalPosition.top, 20);
  EXPECT_EQ(where.rcNormalPosition.right, 630);
  EXPECT_EQ(where.rcNormalPosition.bottom, 470);
  EXPECT_EQ(ini_.Read("S", "Text", "", 64), "a b, c");
}

TEST_F(IniProfileTest, SectionsMapUnderTheBaseKeyOrToTheDefault) {
  CIniProfile plain(path_.c_str());
  // With neither a default section nor a base key given, a null section goes to [Main].
  plain.Write(nullptr, "Mode", LONG{1});
  CIniProfile withDefault(path_.c_str(), "Defaults");
  // An empty section name falls back to the default section just as a null one does.
  withDefault.Write("", "Mode", LONG{2});
  CIniProfile tools(path_.c_str());
  ASSERT_EQ(tools.SetBaseKey("Tools"), 1);
  EXPECT_TRUE(tools.IsBaseKeySet());
  // Under a base key a null section means the base key's own section, [Tools]. A named one is
  // joined to it with a dot, as in [Tools.Flash].
  tools.Write(nullptr, "Mode", LONG{3});
  tools.Write("Flash", "Mode", LONG{3});
  EXPECT_EQ(Text(), "[Main]\r\nMode=1\r\n\r\n[Defaults]\r\nMode=2\r\n\r\n[Tools]\r\nMode=3\r\n\r\n[Tools.Flash]\r\nMode=3\r\n");

  // A long section name under a base key is composed whole.
  const std::string longSection(200, 'x');
  tools.Write(longSection.c_str(), "K", LONG{5});
  EXPECT_EQ(tools.ReadLong(longSection.c_str(), "K", 0), 5);
  EXPECT_NE(Text().find("[Tools." + longSection + "]"), std::string::npos);

  EXPECT_EQ(tools.RemoveEntry("Flash", "Mode"), 1);
  EXPECT_EQ(tools.ReadLong("Flash", "Mode", -1), -1);
  EXPECT_EQ(tools.RemoveKey(nullptr), 1);
  // The closing bracket matters: [Tools.] sections with longer names may still be in the file and
  // must not match.
  EXPECT_EQ(Text().find("[Tools]"), std::string::npos);
}

// Malformed or missing numbers give the default; the suffix and prefix forms are read.
TEST_F(IniProfileTest, NumberReadsFallBackToTheDefault) {
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // first read. Its lines end in a bare LF, which the reader accepts as well as CRLF.
  std::ofstream(path_) << "[Main]\nh=0h\nx=0x0\nd=0\ne=\nbad=12abc\nbig=300\nhuge=70000\nneg=-5\nbin=101b\n"
                          "quoted=\"0x10\"\n";
  struct Case {
    const char* key;
    // A stored zero must come back as 0 and not as the default 99. "12abc" is refused whole rather
    // than read as 12, "-5" wraps to 0xFFFFFFFB, "101b" is binary 5, and quotes around a number
    // are dropped.
    ULONG expected;
  } const dwords[] = {{"h", 0}, {"x", 0}, {"d", 0}, {"e", 99}, {"missing", 99}, {"bad", 99},
                      {"neg", 0xFFFFFFFBu}, {"bin", 5}, {"quoted", 16}};
  for (const Case& c : dwords) EXPECT_EQ(ini_.ReadDword(c.key, 99), c.expected) << c.key;
  EXPECT_EQ(ini_.ReadLong("bad", 17), 17);
  // A value too wide for the type gives the default instead of being cut: 300 exceeds a byte and
  // 70000 a word, while 300 fits a word.
  EXPECT_EQ(ini_.ReadByte("big", 9), 9);
  EXPECT_EQ(ini_.ReadWord("huge", 9), 9);
  EXPECT_EQ(ini_.ReadWord("big", 9), 300);
  EXPECT_EQ(ini_.Read(nullptr, "bad", LONGLONG{-3}), -3);
  EXPECT_EQ(ini_.ReadDouble("e", 2.5), 2.5);
  // The arguments after the key are the lowest value, the highest value and the default. 300 lies
  // outside 0 to 100 and gives 4; 0 is on the lower limit and is accepted.
  EXPECT_EQ(ini_.ReadEnum(nullptr, "big", 0, 100, 4), 4);
  EXPECT_EQ(ini_.ReadEnum(nullptr, "d", 0, 100, 4), 0);

  // A primitive that cannot work (no key name) fails the read and leaves the default.
  LONG value = 0;
  EXPECT_EQ(ini_.Read(nullptr, nullptr, LONG{8}, &value), 0);
  EXPECT_EQ(ini_.ReadLong(nullptr, nullptr, 8), 8);
  double real = 0;
  EXPECT_EQ(ini_.Read(nullptr, nullptr, 1.5, &real), 0);
  EXPECT_EQ(real, 1.5);
}

TEST_F(IniProfileTest, FlagsReadWordsNumbersAndDefaults) {
  // The value of h starts with the byte 0x01; the escape ends there because x is not a hexadecimal
  // digit. That text reads as 1.
  std::ofstream(path_) << "[Main]\na=yes\nb=OFF\nc=On\nd=2\ne=maybe\nf=\ng=7\nh=\x01x\ni=0\n";
  // Defaults are chosen to differ from the result where a word is recognised. Where the text is
  // not recognised, the default returns unreduced, so 5 stays 5.
  struct Case {
    const char* key;
    int defaultValue;
    int expected;
  } const cases[] = {{"a", 0, 1}, {"b", 1, 0}, {"c", 0, 1}, {"d", 5, 5}, {"e", 5, 5},
                     {"f", 5, 1},  // empty: the number path with the default reduced to 1
                     {"missing", 0, 0}, {"g", 3, 3},  // an ini text that is no flag word, even a number
                     {"h", 0, 1}, {"i", 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(ini_.ReadFlag(c.key, c.defaultValue), c.expected) << c.key;
}

TEST_F(IniProfileTest, ColoursFontsAndPlacementsNeedAllTheirParts) {
  std::ofstream(path_) << "[Main]\nc=0x10,20,300\nshort=1,2\nfont=Arial,10h,0\nw=1,2,3,4\nw6=3,1,2,3,4,9\n";
  COLORREF colour = 0;
  EXPECT_EQ(ini_.ReadColor(nullptr, "c", colour), 1);
  // Each part is cut to its low byte: 0x10 is 16, and 300 becomes 300 - 256 = 44.
  EXPECT_EQ(colour, RGB(16, 20, 44));
  colour = 5;
  EXPECT_EQ(ini_.ReadColor(nullptr, "short", colour), 0);
  EXPECT_EQ(ini_.ReadColor(nullptr, "missing", colour), 0);
  EXPECT_EQ(colour, 5u);

  LOGFONTA font{};
  // Set beforehand to show that a field whose part is missing keeps its old value. The text ends
  // after the third part, before the weight.
  font.lfWeight = 400;
  EXPECT_EQ(ini_.ReadFont(nullptr, "font", font), 0);
  EXPECT_STREQ(font.lfFaceName, "Arial");  // the parts before the missing one are taken
  EXPECT_EQ(font.lfHeight, 16);
  EXPECT_EQ(font.lfWeight, 400);

  WINDOWPLACEMENT placement{};
  placement.flags = 3;
  // Four numbers are one short of the five needed. In w6 the sixth is ignored, and right is 4
  // because it comes last in the stored order.
  EXPECT_EQ(ini_.ReadWindowPlacement(nullptr, "w", placement), 0);
  EXPECT_EQ(ini_.ReadWindowPlacement(nullptr, "w6", placement), 1);
  EXPECT_EQ(placement.showCmd, 3u);
  EXPECT_EQ(placement.rcNormalPosition.right, 4);
  EXPECT_EQ(placement.flags, 3u);  // other fields are not touched
}

TEST_F(IniProfileTest, EnumerationsAndTexts) {
  const char* const names[] = {"Auto", "Manual", nullptr};
  std::ofstream(path_) << "[Main]\nm=MANUAL\nu=other\nlong=" << std::string(100, 'z') << "\n";
  // Names are matched without regard to case, so "MANUAL" finds "Manual" at index 1.
  EXPECT_EQ(ini_.ReadEnum(nullptr, "m", names, 0), 1);
  EXPECT_EQ(ini_.ReadEnum(nullptr, "u", names, 0), 0);
  EXPECT_EQ(ini_.ReadEnum(nullptr, "missing", names, 1), 1);
  EXPECT_EQ(CProfile::String2Enum("auto", names), 0);
  // The whole name must match; sharing the start "Auto" is not enough.
  EXPECT_EQ(CProfile::String2Enum("Automatic", names), -1);

  // A table index outside the table writes nothing.
  EXPECT_EQ(ini_.WriteEnum(nullptr, "e", names, 2), 0);
  EXPECT_EQ(ini_.WriteEnum(nullptr, "e", names, -1), 0);
  EXPECT_EQ(ini_.Read(nullptr, "e", "none", 16), "none");

  char buffer[8];
  ini_.ReadString("long", "", buffer, sizeof buffer);
  // Eight bytes hold seven characters and the terminator.
  EXPECT_STREQ(buffer, "zzzzzzz");
  std::string text;
  ini_.ReadString("missing", "fallback", text, 64);
  EXPECT_EQ(text, "fallback");

  // An ini profile returns 0 for CLSID writes and reads alike.
  EXPECT_EQ(ini_.WriteCLSID(nullptr, "id", GUID{}), 0);
  EXPECT_EQ(ini_.ReadCLSID(nullptr, "id", GUID{}), 0);
}

// A string read's size counts the terminator: the text is cut to size - 1 characters, however
// large the size, and a size up to 0xFFFFFFFF costs no more than the text.
TEST_F(IniProfileTest, StringReadSizes) {
  const std::string longText(1000, 'y');
  std::ofstream(path_) << "[Main]\nshort=abc\nlong=" << longText << "\n";
  struct Case {
    const char* key;
    ULONG size;
    // Around the limit, size 1001 just holds the 1000 characters and their terminator, while 1000
    // leaves 999. Size 0 gives an empty text.
    std::string expected;
  } cases[] = {
      {"short", 0xFFFFFFFFu, "abc"},     {"long", 0xFFFFFFFFu, longText}, {"long", 0x80000000u, longText},
      {"missing", 0xFFFFFFFFu, "dflt"},  {"long", 1001, longText},         {"long", 1000, longText.substr(0, 999)},
      {"long", 257, longText.substr(0, 256)}, {"short", 3, "ab"},       {"short", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.size));
    // The earlier content proves that the output is replaced even when the result is empty.
    std::string text = "untouched";
    ini_.Read(nullptr, c.key, "dflt", text, c.size);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(ini_.Read(nullptr, c.key, "dflt", c.size), c.expected);
  }
  std::string text;
  // This overload takes a signed size, so -1 gives an empty text, unlike 0xFFFFFFFF passed as a
  // ULONG above.
  ini_.ReadString("long", "", text, -1);
  EXPECT_EQ(text, "");
  ini_.ReadString("long", "", text, 0x7FFFFFFF);
  EXPECT_EQ(text, longText);
}

TEST_F(IniProfileTest, DoublesRoundTrip) {
  // The list includes the smallest normal magnitude, 2.2250738585072014e-308, and the smallest
  // subnormal, where lost digits or a flush to zero would show. The default 7.0 is not among the
  // values, so a failed read cannot pass.
  const double values[] = {0.0, -0.5, 3.141592653589793, 1e300, -2.2250738585072014e-308, 123456789.123456789,
                           4.9406564584124654e-324};
  int i = 0;
  for (double v : values) {
    const std::string key = "d" + std::to_string(i++);
    ini_.WriteDouble(key.c_str(), v);
    EXPECT_EQ(ini_.ReadDouble(key.c_str(), 7.0), v) << key;
  }
}

TEST_F(IniProfileTest, ValidityFollowsTheFile) {
  EXPECT_EQ(ini_.IsValid(), 0);
  // The first write creates the file, and from then on the profile is valid.
  ini_.WriteInt("k", 1);
  EXPECT_EQ(ini_.IsValid(), 1);
  CIniProfile none;
  EXPECT_EQ(none.IsValid(), 0);
  // Without a path the getter returns an empty text, not null; EXPECT_STREQ tells the two apart.
  EXPECT_STREQ(none.GetIniFilePath(), "");
}

TEST(IniProfileModulePath, ExtensionReplacesTheModulesOwn) {
  // The address of a function inside the library leads to that library's module rather than to the
  // test program.
  HMODULE self = platform::ModuleFromAddress(reinterpret_cast<const void*>(&Profile::ModuleFileWithExtension));
  const std::string library = platform::ModulePath(self);
  ASSERT_NE(library.find("libkrvlib.so"), std::string::npos);
  const std::string folder = library.substr(0, library.rfind('/') + 1);
  EXPECT_EQ(CIniProfile(self, nullptr).GetIniFilePath(), folder + "libkrvlib.ini");
  EXPECT_EQ(CIniProfile(self, "cfg").GetIniFilePath(), folder + "libkrvlib.cfg");

  // Only a dot in the file name counts, not one in a folder name.
  TempDir dir;
  std::filesystem::create_directories(dir / ".config");
  std::filesystem::copy_file(KRV_TEST_BIN_DIR "/krvvertestmod.so", dir / ".config/tool.so");
  HMODULE module = LoadLibrary((dir / ".config/tool.so").c_str());
  ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
  EXPECT_EQ(CIniProfile(module, "").GetIniFilePath(), dir / ".config/tool.ini");
  FreeLibrary(module);
}

// Python's configparser reads what the profile writes.
TEST_F(IniProfileTest, ConfigParserReadsTheFile) {
  KRV_NEED_TOOL(std::system("python3 -c 'import configparser' >/dev/null 2>&1") == 0, "python3");
  // The base key takes over from the default section "Main", so the null sections below go to
  // [Tools].
  ini_.SetBaseKey("Tools");
  ini_.WriteDwordHex("Flash", "Base", 0x8000000);
  ini_.WriteColor(nullptr, "Colour", RGB(1, 2, 3));
  ini_.WriteFlag(nullptr, "On", 1, CProfile::FlagYesNo);
  const std::string script = dir_ / "check.py";
  // ConfigParser lower-cases option names, hence 'base' for "Base". Turning interpolation off
  // makes it take a percent sign literally.
  std::ofstream(script) << "import configparser,sys\n"
                           "c=configparser.ConfigParser(interpolation=None)\n"
                           "c.read(sys.argv[1])\n"
                           "print(c['Tools.Flash']['base'],c['Tools']['colour'],c['Tools'].getboolean('on'))\n";
  const std::string out = dir_ / "out.txt";
  ASSERT_EQ(std::system(("python3 " + script + " " + path_ + " > " + out).c_str()), 0);
  // The colour is stored as "  1,  2,  3"; configparser strips the leading blanks of a value but
  // keeps the inner ones.
  EXPECT_EQ(ReadAll(out), "8000000h 1,  2,  3 True\n");
}

// ---- Registry backing ----

// The binary primitives are for backings' own users; the test reaches them through a subclass.
struct RegProfileWithBinary : CRegProfile {
  using CRegProfile::_ReadBin;
  using CRegProfile::_WriteBin;
};

class RegProfileTest : public RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    // The last argument allows the key to be created. A failed ASSERT here keeps the test body
    // from running on a closed profile.
    ASSERT_EQ(profile_.OpenKey(HKEY_CURRENT_USER, "Software\\Quendra\\Test", 1), 1);
  }
  RegProfileWithBinary profile_;
};

TEST_F(RegProfileTest, ValuesKeepTheirTypesAndMismatchesGiveDefaults) {
  profile_.Write(nullptr, "Count", LONG{-7});
  profile_.Write("Sub", "Big", LONGLONG{0x123456789ABCDEF0LL});
  profile_.WriteString("Sub", "Name", "flash");
  profile_.WriteDouble("Sub", "Ratio", 0.25);

  EXPECT_EQ(profile_.ReadLong("Count", 0), -7);
  EXPECT_EQ(profile_.Read("Sub", "Big", LONGLONG{0}), 0x123456789ABCDEF0LL);
  EXPECT_EQ(profile_.Read("Sub", "Name", "", 32), "flash");
  EXPECT_EQ(profile_.ReadDouble("Sub", "Ratio", 0.0), 0.25);

  // A text read as a number, a number read as a text, a DWORD read as a QWORD: the defaults.
  EXPECT_EQ(profile_.ReadLong("Sub", "Name", 11), 11);
  EXPECT_EQ(profile_.Read(nullptr, "Count", "dflt", 32), "dflt");
  EXPECT_EQ(profile_.Read(nullptr, "Count", LONGLONG{5}), 5);
  // The wide value is not cut to its low 32 bits; the type mismatch gives the default 6.
  EXPECT_EQ(profile_.Read("Sub", "Big", LONG{6}), 6);
  // A text that does not fit: the default cut to the buffer.
  char small[4];
  // "flash" needs six bytes and the buffer has four. The result is "abc" from the default, not
  // "fla" from the stored text, and the call still reports success.
  EXPECT_EQ(profile_.Read("Sub", "Name", "abcdef", small, sizeof small), 1);
  EXPECT_STREQ(small, "abc");

  // A missing section reads as defaults with success.
  LONG value = 0;
  EXPECT_EQ(profile_.Read("Nowhere", "Count", LONG{3}, &value), 1);
  EXPECT_EQ(value, 3);

  // Flags and enumerations are numbers here.
  profile_.WriteFlag(nullptr, "Flag", 9);
  EXPECT_EQ(profile_.ReadFlag("Flag", 0), 1);
  // WriteFlag reduced 9 to 1, but a number stored by Write comes back from ReadFlag as it is. The
  // ini profile gives the default for the text "7".
  profile_.Write(nullptr, "Flag", LONG{7});
  EXPECT_EQ(profile_.ReadFlag("Flag", 0), 7);
  profile_.WriteFlag(nullptr, "Word", 0, CProfile::FlagOnOff);
  EXPECT_EQ(profile_.ReadFlag("Word", 1), 0);
}

TEST_F(RegProfileTest, BinaryValuesCountTheirBytes) {
  BYTE data[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(profile_._WriteBin("Bin", "Blob", data, sizeof data), 1);
  BYTE back[8] = {};
  ULONG read = 0;
  EXPECT_EQ(profile_._ReadBin("Bin", "Blob", back, sizeof back, &read), 1);
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(std::memcmp(back, data, 5), 0);
  // Too small a buffer fails and says how much is needed; another type fails; so does a missing section.
  EXPECT_EQ(profile_._ReadBin("Bin", "Blob", back, 2, &read), 0);
  EXPECT_EQ(read, 5u);
  profile_.WriteString("Bin", "Text", "x");
  EXPECT_EQ(profile_._ReadBin("Bin", "Text", back, sizeof back, &read), 0);
  EXPECT_EQ(profile_._ReadBin("None", "Blob", back, sizeof back, &read), 0);
}

TEST_F(RegProfileTest, RemovalsAndClosedProfiles) {
  profile_.WriteInt("Sec", "A", 1);
  profile_.WriteInt("Sec", "B", 2);
  // A backslash in the section name makes a nested key, so Deep lies under Sec.
  profile_.WriteInt("Sec\\Deep", "C", 3);
  EXPECT_EQ(profile_.RemoveEntry("Sec", "A"), 1);
  EXPECT_EQ(profile_.ReadInt("Sec", "A", -1), -1);
  EXPECT_EQ(profile_.RemoveEntry("Sec", "A"), 0);
  // IsError reflects the latest operation: it is set by the failed second removal and is clear
  // again after the successful RemoveKey calls.
  EXPECT_EQ(profile_.IsError(), 1);
  EXPECT_EQ(profile_.RemoveKey("Sec"), 0);  // it has a sub-key
  EXPECT_EQ(profile_.RemoveKey("Sec\\Deep"), 1);
  // Only sub-keys block the removal. Sec still holds the value B here and goes together with it.
  EXPECT_EQ(profile_.RemoveKey("Sec"), 1);
  EXPECT_EQ(profile_.IsError(), 0);
  EXPECT_EQ(profile_.ReadInt("Sec", "B", -1), -1);

  // A copy has its own handle: closing the original leaves it working.
  CRegProfile copy(profile_);
  EXPECT_NE(copy.GetKey(), profile_.GetKey());
  EXPECT_EQ(profile_.CloseKey(), 1);
  EXPECT_EQ(profile_.IsValid(), 0);
  EXPECT_EQ(profile_.Write(nullptr, "X", LONG{1}), 0);
  LONG value = 0;
  // On a closed profile Read reports failure, unlike a missing section on an open one, while
  // ReadLong can only show it by returning the default.
  EXPECT_EQ(profile_.Read(nullptr, "X", LONG{4}, &value), 0);
  EXPECT_EQ(profile_.ReadLong("X", 4), 4);
  EXPECT_EQ(copy.Write(nullptr, "X", LONG{1}), 1);
  EXPECT_EQ(copy.ReadLong("X", 4), 1);

  // Opening without create fails on a missing key; a null parent is refused.
  CRegProfile missing;
  EXPECT_EQ(missing.OpenKey(HKEY_CURRENT_USER, "Software\\Nobody", 0), 0);
  EXPECT_EQ(missing.IsError(), 1);
  // The cast selects the overload that takes an HKEY, since a bare nullptr would also fit the one
  // that takes a parent profile.
  EXPECT_EQ(missing.OpenKey(static_cast<HKEY>(nullptr), "x", 1), 0);
  CRegProfile child;
  EXPECT_EQ(child.OpenKey(&copy, "Child", 1), 1);
  // Child is the key this profile itself has open, so removing it also leaves the profile closed.
  EXPECT_EQ(child.RemoveKey(copy.GetKey(), "Child"), 1);
  EXPECT_EQ(child.IsValid(), 0);
}

}  // namespace
