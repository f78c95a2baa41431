// The driver library reader over libraries written by the data-file writer and by krvdatgen's
// description reader: the signature, the default entry paths, entries with aliases and images,
// and the listings.
#include <gtest/gtest.h>

#include <fstream>

#include "components/korvan/engine/DrvLibHandler.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/seclist/SectionList.h"
#include "sim/gen/DatDescription.h"
#include "sim/gen/DatWriter.h"

namespace {

using sim::dat::Node;

// Write() puts each library under one file name, so a second library in a test overwrites the
// first. Tests go through library_ alone, in the order Open, then OpenEntry or a listing, then
// ReadImage for the entry that was opened.
class DrvLibHandlerTest : public IniStorageHandlerTest {
 protected:
  std::string Write(const std::vector<Node>& root) {
    const std::string path = files_.File("FlashDrv_KRV.dat");
    std::ofstream(path, std::ios::binary) << sim::dat::File(root);
    return path;
  }
  // The version text is made from the title, so "Main" gives "Main 1.0". A test can therefore tell
  // which entry a returned version was read from, which matters where an alias leads to another
  // entry. The nodes in more follow these two values.
  static Node Entry(const char* name, const char* title, std::vector<Node> more = {}) {
    std::vector<Node> values = {Node::String("Title", title), Node::String("Version", std::string(title) + " 1.0")};
    for (Node& n : more) values.push_back(std::move(n));
    return Node::Key(name, std::move(values));
  }

  CDrvLibHandler library_;
};

// Flattens each callback into "path title version", with " crc" added when the entry has that
// capability. Comparing the whole vector checks the order of the listing as well as its contents.
class Lister : public CDrvLibLister {
 public:
  void AddDriver(const char* title, const char* path, const DrvLibEntryInfo& info) override {
    entries.push_back(std::string(path) + " " + title + " " + info.version + (info.crcCap ? " crc" : ""));
  }
  std::vector<std::string> entries;
};

TEST_F(DrvLibHandlerTest, TheSignatureMustMatchWithItsCase) {
  const std::vector<Node> good = {Node::String("Signature", "ZEB_FLASHLIB_1.0"), Node::String("Version", "4.2")};
  ASSERT_TRUE(library_.Open(Write(good).c_str()));
  EXPECT_EQ(library_.GetVersion(), "4.2");
  // The first signature differs from the right one in case alone, the second is another name
  // altogether. The good library opened above must not show through: after a refused Open the
  // version is empty and the handler is closed.
  for (const char* signature : {"zeb_flashlib_1.0", "ZEB_TYPES_1.0"}) {
    EXPECT_FALSE(library_.Open(Write({Node::String("Signature", signature), Node::String("Version", "4.2")}).c_str()))
        << signature;
    EXPECT_EQ(library_.GetVersion(), "");
    EXPECT_FALSE(library_.IsOpen());
  }
  EXPECT_FALSE(library_.Open(files_.File("missing.dat").c_str()));
  // The right signature in a plain INI text is not enough, because the reader expects the binary
  // form that the data-file writer produces.
  std::ofstream(files_.File("text.dat")) << "[Main]\nSignature=ZEB_FLASHLIB_1.0\n";
  EXPECT_FALSE(library_.Open(files_.File("text.dat").c_str()));
}

TEST_F(DrvLibHandlerTest, DefaultEntryPathsFollowTheControllerFamily) {
  std::string path;
  // For this family the type plays no part in the path: "Anything" is dropped and the key is
  // Pemrelx. For ARM below, the type itself becomes the second part of the path.
  EXPECT_TRUE(CDrvLibHandler::GetDefaultInternEntry("OstrelS-V2", "Anything", "PFLASH", path));
  EXPECT_EQ(path, "Intern.Pemrelx.PFLASH.Def");
  EXPECT_TRUE(CDrvLibHandler::GetDefaultInternEntry("ARM", "CMSIM", "FLASH", path));
  EXPECT_EQ(path, "Intern.CMSIM.FLASH.Def");
  struct Case {
    const char *family, *type, *core, *extType;
    LONG mode;
    const char* expected;
  };
  // The path is Extern, chip family, Arch plus the mode, core, RAM kind. The chip type loses its
  // suffix and takes the library's spelling, so "i28fx" gives "I28" and "M58BWX" gives "m58",
  // while "SST39" stays whole. The core OstrelV2 wins over the type OstrelTV, and an unknown type
  // falls back to Ostrelx. In these cases Zircel gets IRAM whatever the mode; the others get XRAM
  // for modes 1 and 2 and PRAM for 4 and 5.
  for (const Case& c : {Case{"Zircel", "Z1", "", "AM29FX", 3, "Extern.Am29.Arch3.Zircel.IRAM"},
                        Case{"qzv-ostrelx", "OstrelTV", "C1", "i28fx", 1, "Extern.I28.Arch1.OstrelTV.XRAM"},
                        Case{"QZV-Ostrelx", "Other", "C1", "AT29CX", 2, "Extern.At29.Arch2.Ostrelx.XRAM"},
                        Case{"QZV-Ostrelx", "OstrelTV", "OstrelV2", "M58BWX", 5, "Extern.m58.Arch5.OstrelV2.PRAM"},
                        Case{"OstrelS-V2", "", "", "auto", 4, "Extern.Auto.Arch4.OstrelV2.PRAM"},
                        Case{"Zircel", "", "", "SST39", 1, "Extern.SST39.Arch1.Zircel.IRAM"}}) {
    EXPECT_TRUE(CDrvLibHandler::GetDefaultExternEntry(c.family, c.type, c.core, c.extType, c.mode, path));
    EXPECT_EQ(path, c.expected);
  }
  // ARM has a default internal entry but no external one, so the call reports failure even with
  // every argument filled in.
  EXPECT_FALSE(CDrvLibHandler::GetDefaultExternEntry("ARM", "CMSIM", "CORTEXM3", "AM29FX", 1, path));
}

TEST_F(DrvLibHandlerTest, EntriesFollowOneAliasAndReadTheirImage) {
  // Two sections with a gap between them, 40 bytes and 2 bytes long. The second one serves again
  // as the image of "Bare", so the two images can be told apart by their section count.
  const std::vector<sim::dat::Section> image = {{0x20000000, std::string(40, '\x11')}, {0x20000100, "\x22\x23"}};
  ASSERT_TRUE(library_.Open(
      Write({Node::String("Signature", "ZEB_FLASHLIB_1.0"), Node::String("Version", "1"),
             Node::Key("Intern",
                       {Node::Key("CMSIM",
                                  {Node::Key("FLASH",
                                             {Entry("Def", "Main", {Node::Sections("SecList", image)}),
                                              Entry("Old", "Old", {Node::String("Alias", "Intern.CMSIM.FLASH.Def")}),
                                              Entry("Lost", "Lost", {Node::String("Alias", "Intern.CMSIM.FLASH.None")}),
                                              Entry("Bare", "Bare", {Node::Sections("", {image[1]})})})})})})
          .c_str()));
  std::string version, title;
  SectionList::CSectionList list;
  // "Old" has a title and a version of its own, but the alias is followed before they are read, so
  // both come from "Def". The image also comes from there, as "Old" holds none.
  ASSERT_TRUE(library_.OpenEntry("Intern.CMSIM.FLASH.Old", version, &title));
  EXPECT_EQ(version, "Main 1.0");
  EXPECT_EQ(title, "Main");
  ASSERT_TRUE(library_.ReadImage(list));
  ASSERT_EQ(list.GetSectionCount(), 2u);
  EXPECT_EQ(list.GetSectionByIndex(1)->GetStartAddr(), 0x20000100u);
  // Index 39 is the last byte of the 40-byte section, so a section that was cut short would show
  // here.
  EXPECT_EQ(list.GetSectionByIndex(0)->GetBuffer(0, FALSE)[39], 0x11);
  // An alias that names a missing entry, and a missing entry, do not open.
  EXPECT_FALSE(library_.OpenEntry("Intern.CMSIM.FLASH.Lost", version));
  // The failed OpenEntry also drops the entry opened before it. Otherwise this call would still
  // deliver the image reached through "Old".
  EXPECT_FALSE(library_.ReadImage(list));
  EXPECT_FALSE(library_.OpenEntry("Intern.CMSIM.RAM.Def", version));
  // Without "SecList" the entry key's unnamed value is the image.
  ASSERT_TRUE(library_.OpenEntry("Intern.CMSIM.FLASH.Bare", version));
  // The list still holds the two sections of the earlier read. A count of one afterwards shows
  // that ReadImage replaces the contents and does not append to them.
  ASSERT_TRUE(library_.ReadImage(list));
  ASSERT_EQ(list.GetSectionCount(), 1u);
  EXPECT_EQ(list.GetSectionByIndex(0)->GetSize(), 2u);
  // The title can be asked for by path, without opening the entry first.
  EXPECT_TRUE(library_.GetEntryTitle("Intern.CMSIM.FLASH.Bare", title));
  EXPECT_EQ(title, "Bare");
  library_.Close();
  // "Def" is in the library and its image was read above, so the refusal comes from Close alone.
  EXPECT_FALSE(library_.OpenEntry("Intern.CMSIM.FLASH.Def", version));
}

TEST_F(DrvLibHandlerTest, ListingsShowTitledEntriesOfTheFamilysArchitectures) {
  // Each architecture gets one titled entry and one key without a title. The listings must pass
  // over the second, since a key without a title is no driver to offer.
  auto arch = [](const char* name) { return Node::Key(name, {Entry("XRAM", name), Node::Key("NoTitle", {})}); };
  ASSERT_TRUE(library_.Open(
      Write({Node::String("Signature", "ZEB_FLASHLIB_1.0"), Node::String("Version", "1"),
             Node::Key("Intern", {Node::Key("CMSIM", {Node::Key("FLASH", {Entry("Def", "Default", {Node::Long("CRCCap", 1)}),
                                                                         Entry("Alt", "Alternative")})})}),
             Node::Key("Extern", {Node::Key("Am29", {Node::Key("Arch1", {arch("ARM"), arch("XScale"), arch("CORTEX"),
                                                                          arch("PPC"), arch("Custom")})})})})
          .c_str()));
  Lister intern;
  // The entries come in the order of the file, and CRCCap=1 on "Def" alone gives the " crc" mark
  // to the first line alone.
  EXPECT_TRUE(library_.ListInternEntries(intern, "ARM", "CMSIM", "FLASH"));
  EXPECT_EQ(intern.entries, (std::vector<std::string>{"Intern.CMSIM.FLASH.Def Default Default 1.0 crc",
                                                      "Intern.CMSIM.FLASH.Alt Alternative Alternative 1.0"}));
  Lister same;
  // The same listing by a ready path instead of family, type and memory name.
  EXPECT_TRUE(library_.ListInternEntriesOf(same, "Intern.CMSIM.FLASH"));
  EXPECT_EQ(same.entries, intern.entries);
  Lister arm;
  // The lower-case chip type still finds the key "Am29". For the ARM family the architectures ARM,
  // XScale, CORTEX and Custom are listed, and PPC is left out.
  EXPECT_TRUE(library_.ListExternEntries(arm, 1, "am29fx", "ARM"));
  EXPECT_EQ(arm.entries, (std::vector<std::string>{"Extern.Am29.Arch1.ARM.XRAM ARM ARM 1.0",
                                                   "Extern.Am29.Arch1.XScale.XRAM XScale XScale 1.0",
                                                   "Extern.Am29.Arch1.CORTEX.XRAM CORTEX CORTEX 1.0",
                                                   "Extern.Am29.Arch1.Custom.XRAM Custom Custom 1.0"}));
  Lister all;
  // An empty family name switches the filter off, so PPC is listed too: five entries instead of
  // four.
  EXPECT_TRUE(library_.ListExternEntries(all, 1, "AM29FX", ""));
  EXPECT_EQ(all.entries.size(), 5u);
  // Missing keys list nothing; a closed library fails.
  Lister none;
  EXPECT_TRUE(library_.ListExternEntries(none, 7, "AM29FX", "ARM"));
  EXPECT_TRUE(library_.ListInternEntries(none, "ARM", "CMSIM", "RAM"));
  EXPECT_TRUE(none.entries.empty());
  library_.Close();
  // Unlike the missing keys above, which count as an empty but successful listing, a closed
  // library makes the call fail.
  EXPECT_FALSE(library_.ListExternEntries(none, 1, "AM29FX", "ARM"));
}

TEST_F(DrvLibHandlerTest, ReadsALibraryWrittenFromADescription) {
  // These eight bytes become the image. The description below names the file without a directory,
  // and both lie in the same place.
  std::ofstream(files_.File("drv.bin"), std::ios::binary) << std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  // The description writes paths with slashes and declares each parent key before its children;
  // the reader then finds the same entry under a dotted path. The seclist value loads drv.bin as
  // one section at 0x20000000.
  std::ofstream(files_.File("lib.txt")) << "[/]\nSignature = str:ZEB_FLASHLIB_1.0\nVersion = str:2.0\n"
                                           "[Intern]\n[Intern/CMSIM]\n[Intern/CMSIM/FLASH]\n[Intern/CMSIM/FLASH/Def]\n"
                                           "Title = str:Generated\nVersion = str:1.5\nCRCCap = int:1\n"
                                           "SecList = seclist:0x20000000:drv.bin\n";
  std::string error;
  ASSERT_TRUE(sim::dat::GenerateDatFile(files_.File("lib.txt"), files_.File("lib.dat"), &error)) << error;
  ASSERT_TRUE(library_.Open(files_.File("lib.dat").c_str()));
  // The library's version 2.0 and the entry's version 1.5 differ on purpose: a mix-up of the two
  // levels would fail one of the checks.
  EXPECT_EQ(library_.GetVersion(), "2.0");
  std::string version;
  ASSERT_TRUE(library_.OpenEntry("Intern.CMSIM.FLASH.Def", version));
  EXPECT_EQ(version, "1.5");
  SectionList::CSectionList list;
  ASSERT_TRUE(library_.ReadImage(list));
  ASSERT_EQ(list.GetSectionCount(), 1u);
  EXPECT_EQ(list.GetSectionByIndex(0)->GetStartAddr(), 0x20000000u);
  // The last of the eight bytes of drv.bin, so the file arrived at its full length.
  EXPECT_EQ(list.GetSectionByIndex(0)->GetBuffer(0, FALSE)[7], 8);
}

}  // namespace
