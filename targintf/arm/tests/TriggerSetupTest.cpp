// The trigger setups: their declared keys, the enumeration and masked number items, storing and
// loading through an ini storage (the trigger file form, read back by Python's configparser),
// copying, listing, and resolving the address texts through a symbol service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/ZEBDiagHelper.h"
#include "targintf/arm/TriggerSetup.h"
#include "tests/support/FakeSymbolServer.h"
#include "tests/support/TempDir.h"

using platform::Bstr;

namespace {

// Checks the trigger setups CCortexM3TriggerSetup and CCortexA8TriggerSetup from declared key to
// resolved address. The fixture turns ini text into a file, opens it through the handler as a
// storage and loads a setup from it; in the other direction it stores a setup and has Python parse
// the saved file. Key order matters throughout, because several tests address items by their
// position in the list. Symbol lookups go to a fake server whose table the test fills first and
// whose record of parsed texts it compares afterwards.
KRV_DEFINE_GUID(kTriggerTestComponent, "3D6F0B1E-8A42-4C57-9E0D-6B1F2A4C8E33");

std::vector<std::string> Keys(const CSetupItemCollection& setup) {
  std::vector<std::string> keys;
  for (UINT i = 0; i < setup.GetCount(); ++i) keys.push_back(setup.GetItem(i)->GetName());
  return keys;
}

class TriggerSetupTest : public HandlerFixture {
 protected:
  // A failed open is recorded by EXPECT_EQ but does not stop the test, so the caller still gets
  // the wrapper and goes on with it.
  CZEBStorageWrapper Open(const std::string& path, bool create) {
    CZEBStorageWrapper root;
    EXPECT_EQ(handler_->OpenFile(ZEBStorageIni, Bstr(path).Get(), create ? 1 : 0, 0, root), S_OK);
    return root;
  }
  // Writes an ini file and loads the setup from it.
  BOOL LoadFrom(CSetupItemCollection& setup, const std::string& text) {
    const std::string path = files_.Path() + "/in.trg";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Open reads it. Every call overwrites the same in.trg.
    std::ofstream(path) << text;
    CZEBStorageWrapper root = Open(path, false);
    return setup.Load(root, &diag_);
  }
  // The [Main] section of a file as configparser reads it: "key=value" lines in file order.
  std::string MainSection(const std::string& path) {
    const std::string out = files_.Path() + "/parsed.txt";
    // Setting optionxform to str keeps the case of the keys, which configparser would otherwise
    // turn to lower case, and RawConfigParser leaves percent signs in values alone. The section
    // list is printed first, so the entries start on the second line.
    const std::string command =
        "/usr/bin/python3 -c 'import configparser,sys\nc=configparser.RawConfigParser()\nc.optionxform=str\n"
        "c.read(sys.argv[1])\nprint(c.sections())\nfor k,v in c[\"Main\"].items(): print(k+\"=\"+v)' '" +
        path + "' > '" + out + "'";
    // The fallback text has no line break and is not a section list, so a caller that compares the
    // first line fails there.
    if (std::system(command.c_str()) != 0) return "(failed)";
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  CZEBDiagHelper diag_{&kTriggerTestComponent};
  TempDir files_;
};

TEST_F(TriggerSetupTest, TheCortexMSetupDeclaresItsKeysInOrder) {
  CCortexM3TriggerSetup setup;
  const std::vector<std::string> keys = Keys(setup);
  // One remap key, eight FPB comparators with 3 keys and four DWT comparators with 10 keys make
  // 65.
  ASSERT_EQ(keys.size(), 1u + 8 * 3 + 4 * 10);
  EXPECT_EQ(keys[0], "FP_REMAP");
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 1, keys.begin() + 4),
            (std::vector<std::string>{"FP_COMP0.COMP", "FP_COMP0.ENABLE", "FP_COMP0.REPLACE"}));
  // Comparator n starts at 1 + 3n, so the last key of comparator 7 is at 1 + 21 + 2 = 24, and the
  // DWT keys begin at 25.
  EXPECT_EQ(keys[24], "FP_COMP7.REPLACE");
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 25, keys.begin() + 35),
            (std::vector<std::string>{"DWT_COMP0", "DWT_MASK0", "DWT_FUNC0.DATAVADDR0", "DWT_FUNC0.DATAVADDR1",
                                      "DWT_FUNC0.DATAVSIZE", "DWT_FUNC0.CYCMATCH", "DWT_FUNC0.EMITRANGE",
                                      "DWT_FUNC0.LNK1ENA", "DWT_FUNC0.DATAVMATCH", "DWT_FUNC0.FUNCTION"}));
  // Comparator 1 starts at 35, and its keys do not follow the order of comparator 0: LNK1ENA comes
  // before CYCMATCH here, and after EMITRANGE there.
  EXPECT_EQ(std::vector<std::string>(keys.begin() + 40, keys.begin() + 43),
            (std::vector<std::string>{"DWT_FUNC1.LNK1ENA", "DWT_FUNC1.CYCMATCH", "DWT_FUNC1.EMITRANGE"}));
  EXPECT_EQ(keys.back(), "DWT_FUNC3.FUNCTION");
  std::string text;
  // Nothing has set this item, so the text shows its default, 3, in the hexadecimal form.
  ASSERT_TRUE(setup.m_dwt[0].datavAddr1.Format(text));
  EXPECT_EQ(text, "0x3");
}

TEST_F(TriggerSetupTest, TheCortexARSetupDeclaresOnlyThePairsTheCoreHas) {
  // Six breakpoint pairs, the context mask 0x30 and two watchpoint pairs; a breakpoint pair has 11
  // keys and a watchpoint pair 8, 82 in all.
  CCortexA8TriggerSetup setup(6, 0x30, 2);
  const std::vector<std::string> keys = Keys(setup);
  ASSERT_EQ(keys.size(), 6u * 11 + 2 * 8);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 11),
            (std::vector<std::string>{"BCR0.B", "BCR0.M1", "BVR0", "BCR0.BAM", "BCR0.M2", "BCR0.BAS", "BVR0.ASID",
                                      "BVR0.PROCID", "BCR0.S", "BCR0.DOMAIN", "BCR0.LINKED"}));
  EXPECT_EQ(keys[66], "WCR0.B");
  EXPECT_EQ(keys.back(), "WCR1.LINKED");
  EXPECT_EQ(setup.FindItem("BCR6.B", FALSE), nullptr);

  // Keys of higher pairs in a stored setup are ignored.
  ASSERT_TRUE(LoadFrom(setup, "[Main]\nBCR5.B=1\nBCR6.B=1\nWCR2.B=1\nBVR5=main\n"));
  EXPECT_TRUE(setup.m_bp[5].b.GetItemValue());
  // The member for pair 6 exists although its keys are not declared, so it can be read here to
  // show that the load left it alone.
  EXPECT_FALSE(setup.m_bp[6].b.GetItemValue());
  EXPECT_FALSE(setup.m_wp[2].b.GetItemValue());
  EXPECT_EQ(setup.m_bp[5].bvr.GetItemValue(), "main");
  // Counts above 16 are cut to 16 pairs of each kind: 176 + 128 = 304 items.
  EXPECT_EQ(CCortexA8TriggerSetup(40, 0, 40).GetCount(), 16u * 11 + 16 * 8);
}

TEST_F(TriggerSetupTest, EnumerationsLoadAKeyOrAValueAndNothingElse) {
  CCortexA8TriggerSetup a8(2, 0x3, 1);
  // A text has to match an entry of the enumeration: "1" is a number but no entry, and
  // "breakanywhere" differs from the key in case. "0x7FFFFFFF" loads as 31, not as the number it
  // spells.
  struct Case {
    const char* stored;
    bool loads;
    LONG value;
  } cases[] = {{"BreakAnywhere", true, 32}, {"32", true, 32}, {"0x7FFFFFFF", true, 31},
               {"1", false, 0},             {"breakanywhere", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Starting from 0 keeps the value of the case before from passing for this one, and shows that
    // a refused text leaves the item unchanged.
    a8.m_bp[0].bam.SetItemValue(0);
    EXPECT_EQ(LoadFrom(a8, std::string("[Main]\nBCR0.BAM=") + c.stored + "\n") != 0, c.loads);
    EXPECT_EQ(a8.m_bp[0].bam.GetItemValue(), c.value);
  }
  CCortexM3TriggerSetup m3;
  ASSERT_TRUE(LoadFrom(m3, "[Main]\nDWT_FUNC0.FUNCTION=EtmWr\nDWT_FUNC1.FUNCTION=EtmRd\nFP_COMP0.REPLACE=Both\n"));
  EXPECT_EQ(m3.m_dwt[0].function.GetItemValue(), 9);
  EXPECT_STREQ(m3.m_dwt[0].function.GetDisplayText(), "ETM trigger on read");
  EXPECT_EQ(m3.m_dwt[1].function.GetItemValue(), 10);
  EXPECT_STREQ(m3.m_dwt[1].function.GetDisplayText(), "ETM trigger on write");
  EXPECT_EQ(m3.m_fpb[0].replace.GetItemValue(), FPBReplaceBoth);

  // The masked numbers keep their low bits whichever way they are set.
  m3.m_dwt[1].datavAddr0.SetVariable(0x13);
  // Two bits are kept: 0x13 becomes 3 here, and the 6 set by key name below becomes 2.
  EXPECT_EQ(m3.m_dwt[1].datavAddr0.GetItemValue(), 3u);
  EXPECT_TRUE(m3.SetItemValue("DWT_FUNC1.DATAVSIZE", platform::Variant(6)));
  EXPECT_EQ(m3.m_dwt[1].datavSize.GetItemValue(), 2u);
}

TEST_F(TriggerSetupTest, AStoredSetupIsATriggerFileThatConfigparserReadsAndThatLoadsBack) {
  const std::string path = files_.Path() + "/saved.trg";
  CCortexM3TriggerSetup setup;
  setup.m_fpRemap.SetItemValue("0x20000100");
  setup.m_fpb[3].comp.SetItemValue("main");
  setup.m_fpb[3].enable.SetItemValue(TRUE);
  setup.m_fpb[3].replace.SetItemValue(FPBReplaceUpper);
  setup.m_dwt[2].function.SetItemValue(9);
  setup.m_dwt[2].mask.SetItemValue(4);
  {
    // The scope ends this wrapper after Save, before Python and the second Open read the file.
    CZEBStorageWrapper root = Open(path, true);
    ASSERT_TRUE(setup.Store(root, &diag_));
    root.Save();
  }
  const std::string parsed = MainSection(path);
  EXPECT_EQ(parsed.substr(0, parsed.find('\n')), "['Main']");
  std::vector<std::string> keys;
  // Skips the section list; each remaining line is cut at its first equals sign to get the key.
  std::istringstream lines(parsed.substr(parsed.find('\n') + 1));
  for (std::string line; std::getline(lines, line);) keys.push_back(line.substr(0, line.find('=')));
  EXPECT_EQ(keys, Keys(setup));  // every declared item, disabled ones too
  // The search text includes the line breaks on both sides, so only whole lines match.
  // FP_COMP0.REPLACE was never set and shows that a default is written too, and value 9 is stored
  // by its key, EtmWr.
  for (const char* entry : {"FP_REMAP=0x20000100", "FP_COMP3.COMP=main", "FP_COMP3.REPLACE=Upper",
                            "FP_COMP0.REPLACE=Auto", "DWT_FUNC2.FUNCTION=EtmWr", "DWT_MASK2=4"})
    EXPECT_NE(parsed.find(std::string("\n") + entry + "\n"), std::string::npos) << entry;

  CCortexM3TriggerSetup loaded;
  CZEBStorageWrapper root = Open(path, false);
  ASSERT_TRUE(loaded.Load(root, &diag_));
  EXPECT_TRUE(loaded.IsEqual(setup));

  // The copy is taken from the loaded setup, so these values have passed through both the file and
  // CopyFrom.
  CCortexM3TriggerSetup copy;
  ASSERT_TRUE(copy.CopyFrom(loaded));
  EXPECT_EQ(copy.m_fpb[3].replace.GetItemValue(), FPBReplaceUpper);
  EXPECT_EQ(copy.m_dwt[2].function.GetItemValue(), 9);
  EXPECT_EQ(copy.m_fpRemap.GetItemValue(), "0x20000100");
}

TEST_F(TriggerSetupTest, SymbolsResolveThroughTheSymbolServiceEachOnItsOwn) {
  platform::ComPtr<fakes::CoFakeDebugServer> server;
  ASSERT_EQ(platform::CreateInstance(&server), S_OK);
  // The table is keyed by the text as the service receives it, with the leading ampersand.
  server->symbols.table["&main"] = {0x00000801, 2};
  server->symbols.table["&g_data"] = {0x20000040, 4};

  CCortexM3TriggerSetup setup;
  setup.m_fpRemap.SetItemValue("0x00012345");
  // "main" and "&main" must reach the same entry: the ampersand is added only where it is lacking.
  setup.m_fpb[0].comp.SetItemValue("main");
  setup.m_fpb[1].comp.SetItemValue("&main");
  setup.m_fpb[2].comp.SetItemValue("nowhere");
  // A stale address, set so that the failed lookup has something to clear; it must read 0
  // afterwards.
  setup.m_fpb[2].address.SetItemValue(0x1234);
  setup.m_dwt[3].comp.SetItemValue("g_data");
  // Without a host numbers resolve, symbols do not.
  EXPECT_FALSE(setup.ResolveSymbols(nullptr));
  // The remap text is a number and resolves without a host, but its low bits are dropped: 0x12345
  // becomes 0x12340.
  EXPECT_EQ(setup.m_fpRemapValue.GetItemValue(), 0x00012340u);
  EXPECT_FALSE(setup.m_fpb[0].resolved);
  EXPECT_EQ(setup.m_fpb[2].address.GetItemValue(), 0u);

  // The result is FALSE because of "nowhere" alone; the items before and after it still get their
  // addresses, so one failure does not end the pass.
  EXPECT_FALSE(setup.ResolveSymbols(server->GetUnknown()));
  EXPECT_EQ(setup.m_fpRemapValue.GetItemValue(), 0x00012340u);
  EXPECT_TRUE(setup.m_fpb[0].resolved);
  EXPECT_EQ(setup.m_fpb[0].address.GetItemValue(), 0x801u);
  EXPECT_EQ(setup.m_fpb[1].address.GetItemValue(), 0x801u);
  EXPECT_FALSE(setup.m_fpb[2].resolved);
  EXPECT_EQ(setup.m_fpb[2].address.GetItemValue(), 0u);
  EXPECT_EQ(setup.m_dwt[3].address.GetItemValue(), 0x20000040u);
  EXPECT_FALSE(setup.m_dwt[0].resolved);  // empty: nothing to resolve
  // The lookups follow the item order, one for each symbol text: "&main" is asked twice, and the
  // numeric remap address is not asked at all.
  EXPECT_EQ(server->symbols.parsed, (std::vector<std::string>{"&main", "&main", "&nowhere", "&g_data"}));

  // Empty texts are no failure: the default setup resolves.
  CCortexM3TriggerSetup defaults;
  EXPECT_TRUE(defaults.ResolveSymbols(server->GetUnknown()));
  CCortexA8TriggerSetup a8(2, 0, 1);
  a8.m_wp[0].wvr.SetItemValue("g_data");
  EXPECT_TRUE(a8.ResolveSymbols(server->GetUnknown()));
  EXPECT_EQ(a8.m_wp[0].address.GetItemValue(), 0x20000040u);
  // This pair was left untouched and counts as resolved, unlike the empty m_dwt[0] of the Cortex-M
  // setup above, whose flag stays FALSE.
  EXPECT_TRUE(a8.m_bp[1].resolved);
}

TEST_F(TriggerSetupTest, ListersGetTheTablesInOrderAndTheLinkListFollowsTheContextMask) {
  // One type implements the three lister interfaces and appends to a single vector, so each
  // listing below gets its own Recorder.
  struct Recorder : CCortexA8LinkToLister, CCortexA8AccessModeLister, CCortexM3DWTFunctionLister {
    void OnLinkTo(LONG value, const char* text) override { entries.emplace_back(value, text); }
    void OnAccessMode(LONG value, const char* text) override { entries.emplace_back(value, text); }
    void OnDWTFunction(LONG value, const char* text) override { entries.emplace_back(value, text); }
    std::vector<std::pair<LONG, std::string>> entries;
  };
  Recorder links;
  CCortexA8TriggerSetup(6, 0x30, 2).ListLinkTos(links);
  // Mask 0x30 has bits 4 and 5 set, which gives Break4 and Break5; the entry for no link, 256,
  // comes last.
  EXPECT_EQ(links.entries, (std::vector<std::pair<LONG, std::string>>{{4, "Break4"}, {5, "Break5"}, {256, "None"}}));
  Recorder modes;
  CCortexA8TriggerSetup(1, 0, 1).ListAccessModes(modes);
  EXPECT_EQ(modes.entries, (std::vector<std::pair<LONG, std::string>>{{1, "Load"}, {2, "Store"}, {3, "Load/Store"}}));
  Recorder functions;
  CCortexM3TriggerSetup().ListDWTFunctions(functions);
  ASSERT_EQ(functions.entries.size(), 12u);
  EXPECT_EQ(functions.entries[11], (std::pair<LONG, std::string>{11, "ETM trigger on read or write"}));
}

}  // namespace
