// The 16-bit target interface's setup and information models: the declared keys as data, load and
// store through ini and XML storages (read back by Python's configparser), the target ports and
// lists, the 16-bit setup item, and the command lists with the page check of their text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/ZEBDiagHelper.h"
#include "targintf/ostrel/Setup.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::Variant;

namespace {

// Compares the setup and information models with literal expectations. The kOstrelKeys table is
// matched item by item against a new CSetup; the other setup tests write entries into a storage,
// call Load, change items, call Store and look at the result through the storage, the raw file or
// a Python script. The fixture gives each test its own setup, diagnostic helper and temporary
// folder, so no values pass from one test to the next. A file has to be saved before it is read
// from outside. The information model test needs no storage and runs without the fixture.
KRV_DEFINE_GUID(kOstrelSetupTestComponent, "5B1E7C20-93A4-4D6F-8E02-61C4A9F3B7D8");

struct OstrelKey {
  const char* name;
  const char* type;
  const char* text;  // null: no text form
  // Compared with the item's GetId(). The same number appears in the setup's changed mask:
  // changing OpsenVal, class 2, gives mask 2, and a class 2 item counts as a debug change, not a
  // connection change.
  WORD changeClass;
  // False for the five keys that Store must leave out of the section; the configparser test looks
  // for exactly these names.
  bool stored;
};
// Row i is compared with GetItem(i), so the order is part of the expectation: a key added to the
// setup needs its row at the same index. The text column also fixes the format per type, for
// example eight hex digits for a DWORD, four for a WORD, and "-1" for the ULONG ChangeJtagClk.
const OstrelKey kOstrelKeys[] = {
    {"PortType", "enum", "Default", 1, true},
    {"CommDevSel", "CString", "", 1, true},
    {"ZanIsDefault", "BOOL", "n", 0, false},
    {"TargetPort", "CString", "Default", 0, true},
    {"TargetPortId", "ULONG", "0", 0, false},
    {"MaxJtagClk", "ULONG", "1250", 1, true},
    {"ScanJtag", "BOOL", "n", 1, true},
    {"UseQlk", "BOOL", "n", 1, true},
    {"QlkMode", "enum", "2PIN", 1, true},
    {"JtagMuxPort", "int", "-1", 1, false},
    {"UseNewJtagEngine", "BOOL", "n", 1, false},
    {"ConnOption", "enum", "Default", 1, true},
    {"ResetWaitTime", "ULONG", "500", 1, true},
    {"SetPllOnReset", "DWORD", "0x00000000", 1, true},
    {"SetClockOnReset", "ULONG", "0", 1, true},
    {"ChangeJtagClk", "ULONG", "-1", 1, true},
    {"ExecInitCmds", "BOOL", "n", 1, true},
    {"InitScript", "InitScript", nullptr, 1, true},
    {"ResetMode", "enum", "Default", 1, true},
    {"DelayAfterReset", "ULONG", "0", 1, false},
    {"MaxTry", "ULONG", "5", 1, true},
    {"SimioAddr", "CString", "g_JtagSimioAccess", 2, true},
    {"MonExtStubStart", "DWORD", "0x00E007F0", 2, true},
    {"PtmMode", "int", "0", 2, true},
    {"OpsenVal", "WORD", "0xFFFF", 2, true},
    {"BreakLevel", "WORD", "0x0011", 2, true},
    {"HandleTraps", "WORD", "0x0000", 2, true},
    {"EnableExtCorr", "BOOL", "y", 2, true},
    {"HaltAfterReset", "BOOL", "y", 2, true},
    {"ReduceJtagClock", "BOOL", "n", 2, true},
    {"ExecOnStartCmds", "BOOL", "n", 2, true},
    {"OnStartScript", "InitScript", nullptr, 2, true},
    {"ExecOnHaltCmds", "BOOL", "n", 2, true},
    {"OnHaltScript", "InitScript", nullptr, 2, true},
    {"AllowJtagResetWhileRunning", "BOOL", "n", 2, true},
    {"MaxAccRetry", "ULONG", "1", 2, true},
    {"AccRetryDelay", "ULONG", "100", 2, true},
    {"EnableWdtWhileRunning", "BOOL", "n", 2, true},
    {"ZanDllPath", "CString", "zan_api.so", 1, true},
    {"ZanHost", "CString", "", 1, true},
    {"ZanTryStartSrv", "BOOL", "y", 1, true},
    {"ZanSrvPath", "CString", "servers/LOMA/LOMA", 1, true},
    {"ZanStopSrv", "BOOL", "y", 1, true},
    {"ZanRemoveLogFile", "BOOL", "n", 1, true},
    {"ZanSrvSel", "int", "-1", 1, true},
    {"ZanPortSel", "int", "0", 1, true},
};

class OstrelSetupTest : public HandlerFixture {
 protected:
  // A failed open is only recorded by the EXPECT; the wrapper is returned all the same and the
  // test goes on with it.
  CZEBStorageWrapper Open(const std::string& path, bool create, tagZEBStorageType type = ZEBStorageIni) {
    CZEBStorageWrapper root;
    EXPECT_EQ(handler_->OpenFile(type, Bstr(path).Get(), create ? 1 : 0, 0, root), S_OK);
    return root;
  }
  // A storage of the target database: its root carries the signature.
  CZEBStorageWrapper OpenTargbase(const std::string& path) {
    CZEBStorageWrapper root = Open(path, true);
    root.WriteString("Signature", "ZEB_TARGBASE_1.0");
    return root;
  }
  // Runs a few Python lines on the file and returns what they print. The script is spliced into a
  // single-quoted shell argument, so it must quote with double quotes only; it finds the parsed
  // file in "c".
  std::string ConfigParser(const std::string& path, const std::string& script) {
    const std::string out = files_.Path() + "/parsed.txt";
    // Setting optionxform to str keeps the case of the key names; by default configparser lowers
    // them and the printed dictionaries would show "initcmd0". The raw parser leaves percent signs
    // alone.
    const std::string command =
        "/usr/bin/python3 -c 'import configparser,sys\nc=configparser.RawConfigParser()\n"
        "c.optionxform=str\nc.read(sys.argv[1])\n" +
        script + "' '" + path + "' > '" + out + "'";
    // A script that raises, for example on a missing section, ends with a non-zero status; the
    // marker text then makes the caller's comparison fail visibly.
    if (std::system(command.c_str()) != 0) return "(failed)";
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  CSetup setup_;
  CZEBDiagHelper diag_{&kOstrelSetupTestComponent};
  TempDir files_;
};

TEST_F(OstrelSetupTest, DeclaresEveryKeyWithItsDefaultClassAndStoredFlag) {
  // Must be an ASSERT: the loop below indexes the table by the setup's count and would run past
  // its end if the setup had more items.
  ASSERT_EQ(setup_.GetCount(), sizeof(kOstrelKeys) / sizeof(kOstrelKeys[0]));
  for (UINT i = 0; i < setup_.GetCount(); ++i) {
    const OstrelKey& key = kOstrelKeys[i];
    CSetupItemBase* item = setup_.GetItem(i);
    SCOPED_TRACE(key.name);
    EXPECT_STREQ(item->GetName(), key.name);
    EXPECT_STREQ(item->GetTypeName(), key.type);
    EXPECT_EQ(item->GetId(), key.changeClass);
    EXPECT_EQ(item->IsStored() != 0, key.stored);
    std::string text;
    // Format has to fail for exactly the rows whose text is null, the three script items.
    EXPECT_EQ(item->Format(text) != 0, key.text != nullptr);
    if (key.text) {
      EXPECT_EQ(text, key.text);
    }
  }
  // The same default as the BreakLevel row: 0x0011 is 17.
  EXPECT_EQ(setup_.GetDefaultBreakLevel(), 17);
}

// The four clocks sit around the limit at 50: "49" is multiplied by 1000 to 49000, while "50" is
// kept as 50. "PortType" is written as "CommDev" and still has to load as OstrelPortZan.
TEST_F(OstrelSetupTest, LoadTakesSmallClocksAsMegahertzAndAlwaysTheDeviceAccessPort) {
  CZEBStorageWrapper root = Open(files_.Path() + "/load.ini", true);
  const struct {
    const char* maxJtagClk;
    DWORD expected;
  } cases[] = {{"5", 5000}, {"49", 49000}, {"50", 50}, {"1250", 1250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxJtagClk);
    // A new setup for each case, so that a value left from the previous load cannot satisfy the
    // checks; the storage is shared and its two entries are overwritten.
    CSetup setup;
    root.WriteString("MaxJtagClk", c.maxJtagClk);
    root.WriteString("PortType", "CommDev");
    EXPECT_TRUE(setup.Load(root, &diag_));
    EXPECT_EQ(setup.m_maxJtagClk.GetItemValue(), c.expected);
    EXPECT_EQ(setup.m_portType.GetItemValue(), OstrelPortZan);
    // Without a "TargetPort" entry the name stays "Default" and the identifier follows it.
    EXPECT_EQ(setup.m_targetPort.GetItemValue(), "Default");
    EXPECT_EQ(setup.m_targetPortId.GetItemValue(), kOstrelDefaultTargetPortId);
    EXPECT_FALSE(setup.m_zanIsDefault.GetItemValue());
  }
  // Written only after the loop, because the cases above expect ZanIsDefault to be false while
  // this entry is missing.
  root.WriteString("PortTypeDefault", "zan");
  CSetup setup;
  EXPECT_TRUE(setup.Load(root, &diag_));
  EXPECT_TRUE(setup.m_zanIsDefault.GetItemValue());
  // The change mask tells which kind of settings changed.
  setup.ClearChangedMask();
  // The mask was cleared first, so changes made by the load do not count. The value 3 differs from
  // the loaded level; setting an equal value would leave the mask empty. Clearing the connection
  // flag afterwards must not take the debug flag with it.
  setup.m_breakLevel.SetVariable(3);
  EXPECT_TRUE(setup.IsDebugChanged());
  EXPECT_FALSE(setup.IsConnectionChanged());
  setup.SetConnectionChanged(TRUE);
  EXPECT_TRUE(setup.IsConnectionChanged());
  setup.SetConnectionChanged(FALSE);
  EXPECT_FALSE(setup.IsConnectionChanged());
  EXPECT_TRUE(setup.IsDebugChanged());
}

// Writes one command into each of the three lists, stores, reads the file with Python and loads it
// into a second setup. The switches of the start and halt lists belong in the lists' own subkeys
// as "ExecInitCmds", not in the main section.
TEST_F(OstrelSetupTest, StoresWhatConfigparserReadsWithTheSwitchesInTheListKeys) {
  const std::string path = files_.Path() + "/setup.ini";
  {
    CZEBStorageWrapper root = OpenTargbase(path);
    CZEBStorageWrapper node;
    ASSERT_TRUE(root.OpenKey("Ostrel", TRUE, node));
    // The first load puts the lists into command-list mode (a target database).
    ASSERT_TRUE(setup_.Load(node, &diag_));
    ASSERT_TRUE(setup_.m_initScript.List().AddCmdText("SET 0xFF10 0x800"));
    ASSERT_TRUE(setup_.m_onStartScript.List().AddCmdText("COPY 0xF000 0xF002"));
    ASSERT_TRUE(setup_.m_onHaltScript.List().AddCmdText("DISWDT"));
    setup_.m_execOnStartCmds.SetVariable(TRUE);
    // Formatted by the item this would be 0x000F, but the ini file is expected to hold the short
    // form 0xF.
    setup_.m_handleTraps.SetVariable(0x000F);
    setup_.m_connOption.SetVariable(ZEBTargConnKeepRunning);
    node.WriteString("ExecOnStartCmds", "1");  // an old entry that the store removes
    EXPECT_TRUE(setup_.Store(node, &diag_));
    root.Save();
  }
  // The empty list in the output proves two things: the five keys that are not stored are absent,
  // and so are both switches, including the "ExecOnStartCmds" entry written by hand before the
  // store.
  const std::string stored =
      ConfigParser(path,
                   "s=c[\"Ostrel\"]\nfor k in [\"PortType\",\"ConnOption\",\"QlkMode\",\"HandleTraps\",\"MaxJtagClk\","
                   "\"InitCmd0\"]: print(k, s[k])\n"
                   "print(sorted(k for k in [\"ZanIsDefault\",\"TargetPortId\",\"JtagMuxPort\",\"UseNewJtagEngine\","
                   "\"DelayAfterReset\",\"ExecOnStartCmds\",\"ExecOnHaltCmds\"] if k in s))\n"
                   "print(dict(c[\"Ostrel.OnStart\"]))\nprint(dict(c[\"Ostrel.OnHalt\"]))");
  EXPECT_EQ(stored,
            "PortType ZAN\nConnOption KeepRunning\nQlkMode 2PIN\nHandleTraps 0xF\nMaxJtagClk 1250\n"
            "InitCmd0 SET 0xFF10 0x800\n[]\n"
            "{'InitCmd0': 'COPY 0xF000 0xF002', 'ExecInitCmds': '1'}\n{'InitCmd0': 'DISWDT', 'ExecInitCmds': '0'}\n");

  CSetup loaded;
  CZEBStorageWrapper root = Open(path, false);
  CZEBStorageWrapper node;
  // FALSE here, where the writing side passed TRUE: the key has to exist in the file already.
  ASSERT_TRUE(root.OpenKey("Ostrel", FALSE, node));
  EXPECT_TRUE(loaded.Load(node, &diag_));
  EXPECT_TRUE(loaded.m_execOnStartCmds.GetItemValue());
  EXPECT_FALSE(loaded.m_execOnHaltCmds.GetItemValue());
  EXPECT_TRUE(loaded.m_onHaltScript.List().IsEqual(setup_.m_onHaltScript.List()));
  EXPECT_EQ(loaded.m_handleTraps.GetItemValue(), 0x000F);
}

// With the port type CommDev, the selection text decides what Store writes:
// "Type=ZAN,DeviceNumber=0" gives "ZAN", whereas "Type=UBQ2" leaves "CommDev".
TEST_F(OstrelSetupTest, ACommunicationDeviceSelectionNamesThePortTypeStored) {
  const struct {
    const char* commDev;
    const char* stored;
  } cases[] = {{"Type=ZAN,DeviceNumber=0", "ZAN"}, {"Type=UBQ2", "CommDev"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commDev);
    CZEBStorageWrapper root = Open(files_.Path() + "/commdev.ini", true);
    CSetup setup;
    ASSERT_TRUE(setup.SetPortTypeValue(OstrelPortCommDev));
    setup.SetCommDevSel(c.commDev);
    EXPECT_TRUE(setup.IsCommDevChanged());
    EXPECT_TRUE(setup.Store(root, &diag_));
    std::string text;
    EXPECT_TRUE(root.ReadString("PortType", text));
    EXPECT_EQ(text, c.stored);
    // After the store, selecting the same text again must not count as a change.
    setup.SetCommDevSel(c.commDev);
    EXPECT_FALSE(setup.IsCommDevChanged());
  }
  CSetup setup;
  EXPECT_FALSE(setup.SetPortTypeValue(7));
  // The lists of a device of the device access type.
  struct Clocks : CJtagClkListerClient {
    std::string seen;
    // Each clock is appended as number, space, text and semicolon, so one string checks values,
    // order and count together: 1000 becomes "1000 1 MHz;".
    void OnJtagClock(DWORD kHz, const char* text) override { seen += std::to_string(kHz) + " " + text + ";"; }
  } clocks;
  setup.ListJtagClocks(OstrelPortCommDev, "Type=ZAN", clocks);
  EXPECT_EQ(clocks.seen, "1000 1 MHz;2000 2 MHz;5000 5 MHz;10000 10 MHz;");
  clocks.seen.clear();
  // The default port without a selection must not call the client at all; the text was cleared
  // above so that a stray call would show.
  setup.ListJtagClocks(OstrelPortDefault, "", clocks);
  EXPECT_EQ(clocks.seen, "");
  struct Ports : CTargetPortLister {
    std::vector<DWORD> ids;
    void OnTargetPort(const tagTargetPortStruct& port) override { ids.push_back(port.id); }
  } ports;
  setup.ListTargetPorts("Type=ZAN", ports);
  EXPECT_EQ(ports.ids, std::vector<DWORD>{kOstrelDefaultTargetPortId});
  // The two searches differ on a miss: an unknown name falls back to the default port, so the
  // result can be dereferenced, while an unknown identifier gives null.
  EXPECT_EQ(CSetup::FindTargetPortByName(OstrelPortZan, "nothing")->id, kOstrelDefaultTargetPortId);
  EXPECT_EQ(CSetup::FindTargetPort(OstrelPortZan, 1), nullptr);
  setup.m_ptmMode.SetVariable(3);
  EXPECT_EQ(setup.GetPtmTimerDivider(), 2u);
  // Each setter touches its own bit of HandleTraps. Starting from 0, the first sets 0x0004; class
  // B is then set and cleared again and must leave that bit alone.
  setup.SetHandleTrapStkUf(TRUE);
  setup.SetHandleTrapClassB(TRUE);
  setup.SetHandleTrapClassB(FALSE);
  EXPECT_EQ(setup.m_handleTraps.GetItemValue(), 0x0004);
}

TEST_F(OstrelSetupTest, TheSixteenBitItemKeepsTheLowHalfAndStoresFourHexDigits) {
  const std::string xml = files_.Path() + "/word.xml";
  {
    CZEBStorageWrapper root = Open(xml, true, ZEBStorageXml);
    // Wider than 16 bits on purpose: the load keeps 0x2345 of 0x12345.
    root.WriteLong("OpsenVal", 0x12345, 1, 8);
    CSetup setup;
    setup.Load(root, &diag_);
    EXPECT_EQ(setup.m_opsenVal.GetItemValue(), 0x2345);
    // Setting the value it already has tells nobody.
    setup.ClearChangedMask();
    setup.m_opsenVal.SetItemValue(0x2345);
    EXPECT_EQ(setup.GetChangedMask(), 0u);
    setup.m_opsenVal.SetItemValue(10);
    EXPECT_EQ(setup.GetChangedMask(), 2u);
    std::string text;
    setup.m_opsenVal.Format(text);
    EXPECT_EQ(text, "0x000A");
    EXPECT_TRUE(setup.Store(root, &diag_));
    root.Save();
    Variant out;
    // The value comes out as a 32-bit VT_I4 although the item holds 16 bits. In the other
    // direction SetValue cuts 0x1FFFF to 0xFFFF and refuses text that is no number. This runs
    // after the save, so the file still holds 0x000A.
    setup.m_opsenVal.GetValue(&out);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_TRUE(setup.m_opsenVal.SetValue(Variant(0x1FFFF)));
    EXPECT_EQ(setup.m_opsenVal.GetItemValue(), 0xFFFF);
    EXPECT_FALSE(setup.m_opsenVal.SetValue(Variant("not a number")));
  }
  std::ifstream in(xml);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("0x000A"), std::string::npos) << text.str();
}

TEST_F(OstrelSetupTest, CommandListsAcceptFiveCommandsAndTheCheckNamesTheLine) {
  const struct {
    const char* text;
    bool ok;
    const char* status;
    int line;
    // The list's size after the check. Each check starts the list anew, and on an error the
    // commands before the failing line stay: EINIT and COPY make 2 in the last case. A line end
    // after the last command adds nothing.
    int commands;
  } cases[] = {
      {"DISWDT", true, "No errors found", -1, 1},
      {"SET16 0xF000 0x1", false, "Line 1: Command 'SET16' not supported !", 0, 0},
      {"", true, "No errors found", -1, 0},
      {"SET 0xF000 0x1\r\nWAIT 0x5\r\n", true, "No errors found", -1, 2},
      {"EINIT\nCOPY 0xF000 0xF002 0xFF\nSET8 0x10 0x1\nDISWDT\nSET 0x1 0x2", false,
       "Line 3: Command 'SET8' not supported !", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string status;
    // A value that no case expects, so the check must write the line number on success too.
    int line = 99;
    EXPECT_EQ(CheckInitCmdText(setup_.m_initScript, c.text, status, &line) != 0, c.ok);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(setup_.m_initScript.List().GetSize(), c.commands);
  }
  // An empty line between two commands fails with the shared empty-line error.
  std::string status;
  EXPECT_FALSE(CheckInitCmdText(setup_.m_initScript, "DISWDT\n\nEINIT", status, nullptr));
  EXPECT_EQ(status.rfind("Line 2: ", 0), 0u) << status;
  // Identifiers 1, 2, 7, 8 and 9 are the five commands of this family; the others up to 16 must be
  // refused.
  for (WORD id = 1; id <= 16; ++id)
    EXPECT_EQ(setup_.m_initScript.List().IsCmdSupported(id) != 0, id == 1 || id == 2 || (id >= 7 && id <= 9)) << id;
  EXPECT_TRUE(setup_.m_initScript.List().IsCmdSupported(0x10001));  // the low 16 bits count
}

TEST(OstrelInfoTest, ListsTwentyFourValuesWithTheirTexts) {
  CInfo info;
  info.m_extClock.SetVariable(16000000);
  info.m_currentIoinfo.SetVariable(5);
  info.m_hasQlk.SetVariable(TRUE);
  info.m_hasXwpCan.SetVariable(TRUE);
  // In the order of the item indexes. Apart from the four values set above, these are the
  // defaults, so the table also fixes how each type prints its zero.
  const char* const expected[][2] = {
      {"FullCoreName", ""},
      {"ExtClock", "16000000"},
      {"IntClock", "0"},
      {"LastIntClock", "0"},
      {"ExpectedJtagId", "0x00000000"},
      {"TestModeSupport", "n"},
      {"HasQlk", "y"},
      {"HasXwp", "n"},
      {"HasXwpCan", "y"},
      {"HasVetr", "n"},
      {"HasIcache", "n"},
      {"IsFennicUle", "n"},
      {"CurrentIoinfo", "0x0005"},
      {"LastIoinfo", "0x0000"},
      {"AccessErrorCounter", "0"},
      {"NumOfSimioChannels", "0"},
      {"SyncSigSupported", "n"},
      {"ExtCurrSupported", "n"},
      {"PtmSupported", "n"},
      {"PtmTicksPerSecond", "0x00000000"},
      {"PtmLastTicks", "0x00000000"},
      {"ConnectRetries", "0"},
      {"EnaPravDone", "n"},
      {"PllCalc", ""},
  };
  ASSERT_EQ(info.GetCount(), 24u);
  for (UINT i = 0; i < info.GetCount(); ++i) {
    std::string text;
    EXPECT_STREQ(info.GetItem(i)->GetName(), expected[i][0]);
    EXPECT_TRUE(info.GetItem(i)->Format(text));
    EXPECT_EQ(text, expected[i][1]) << expected[i][0];
  }
  EXPECT_TRUE(info.IsQlkModeSupported(QlkIo2Pin));
  // HasXwp was left at "n", so this mode is refused although HasQlk and HasXwpCan are set.
  EXPECT_FALSE(info.IsQlkModeSupported(QlkIoXwp));
  EXPECT_TRUE(info.IsQlkModeSupported(QlkIoXwpCan));
  EXPECT_FALSE(info.IsQlkModeSupported(5));
}

}  // namespace
