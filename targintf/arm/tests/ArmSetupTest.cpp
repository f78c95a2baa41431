// The Cortex setup and information models: declared keys, load and store through an ini storage
// (read back by Python's configparser), the enumeration rules, the change mask, the device access
// face, the command scripts and the automation objects with their change events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/header/ZEBCompSetupImpl.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/tests/HostFakes.h"
#include "targintf/arm/ArmjtagPort.h"
#include "targintf/arm/Setup.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// Exercises the Cortex setup collection, its information counterpart, the reset options record and
// the automation objects around them. A collection has to be declared before its items can be
// found or stored; items are then changed directly, by text or through automation, and read back
// from a storage file, a second collection or the automation face. Storage tests write with Store
// or Save, then save the root, and only afterwards open the file again, partly through Python. The
// automation tests build on the same fixture but work on a collection inside a COM object and
// record its change events in a vector.
KRV_DEFINE_GUID(kArmTestComponent, "7C0E1F44-5A2B-4F6D-9E31-0B8A6D2C4E15");

// Every key in order: type, text of the default, change class, stored.
struct SetupKey {
  // A null text marks an item whose Format call fails, which holds for the three script items. An
  // id of 1 puts the item in the class that asks for a reconnect when it changes, 0 leaves the
  // connection alone.
  const char* name;
  const char* type;
  const char* text;
  WORD id;
  bool stored;
};
// The position matters: entry i is compared with GetItem(i), so a key added to CSetup needs its
// row at the same place. The 56 rows are also the number the automation test expects from Count.
const SetupKey kSetupKeys[] = {
    {"PortType", "enum", "Default", 1, true},
    {"CommDevSel", "CString", "", 1, true},
    {"JtagViaPod", "BOOL", "n", 0, true},
    {"TargetPort", "CString", "Default", 0, true},
    {"TargetPortId", "ULONG", "0", 0, false},
    {"JtagTapNumber", "ULONG", "0", 0, true},
    {"JtagNumOfTaps", "ULONG", "1", 0, true},
    {"JtagNumIrBefore", "ULONG", "0", 0, true},
    {"JtagNumIrAfter", "ULONG", "0", 0, true},
    {"MaxJtagClk", "ULONG", "1000", 1, true},
    {"AdaptiveJtagPhaseShift", "BOOL", "n", 1, true},
    {"DpType", "enum", "Jtag", 1, true},
    {"UseQlk", "BOOL", "n", 1, true},
    {"QlkMode", "enum", "2PIN", 1, true},
    {"ConnOption", "enum", "Default", 1, true},
    {"UseExtReset", "BOOL", "y", 1, true},
    {"ResetWaitTime", "ULONG", "500", 1, true},
    {"HaltAfterReset", "BOOL", "n", 1, true},
    {"ChangeJtagClk", "ULONG", "-1", 1, true},
    {"ExecInitCmds", "BOOL", "n", 1, true},
    {"InvalidateCache", "BOOL", "y", 1, true},
    {"ResetPulsLen", "ULONG", "10", 1, false},
    {"UseTrstOnReset", "BOOL", "n", 1, false},
    {"MaxTry", "ULONG", "1", 1, false},
    {"InitScript", "InitScript", nullptr, 0, true},
    {"SimioAddr", "CString", "g_JtagSimioAccess", 0, true},
    {"ExecOnStartCmds", "BOOL", "n", 0, true},
    {"OnStartScript", "InitScript", nullptr, 0, true},
    {"ExecOnHaltCmds", "BOOL", "n", 0, true},
    {"OnHaltScript", "InitScript", nullptr, 0, true},
    {"ExceptionMask", "DWORD", "0x00000000", 0, true},
    {"DefUserStreamChannel", "UINT", "0", 0, true},
    {"IgnoreReadErrorOnMaskedWrite", "BOOL", "n", 0, true},
    {"UseHwStartMode", "BOOL", "n", 0, true},
    {"UseSysRstRequest", "BOOL", "n", 0, true},
    {"ForceEndOfReset", "BOOL", "n", 1, true},
    {"StartupConfig", "BOOL", "y", 0, true},
    {"StartupCPSR", "DWORD", "0x000000D3", 0, true},
    {"StartupPC", "DWORD", "0x00000000", 0, true},
    {"HwConWaitTime", "DWORD", "0xFFFFFFFF", 1, false},
    {"ForceHaltDuringHar", "BOOL", "n", 1, true},
    {"ReconfigBmiForDebug", "BOOL", "n", 1, true},
    {"ReconfigBmiPinSet", "DWORD", "0x00000000", 1, true},
    {"ReconfigBmiClockRate", "DWORD", "0x00000014", 1, false},
    {"ClearRstStatusBeforeReset", "BOOL", "y", 0, true},
    {"ZanDllPath", "CString", "zan_api.so", 1, true},
    {"ZanHost", "CString", "", 1, true},
    {"ZanTryStartSrv", "BOOL", "y", 1, true},
    {"ZanSrvPath", "CString", "servers/LOMA/LOMA", 1, true},
    {"ZanStopSrv", "BOOL", "y", 1, true},
    {"ZanResetMode", "int", "2", 1, true},
    {"ZanRemoveLogFile", "BOOL", "n", 1, true},
    {"ZanSrvSel", "int", "-1", 1, true},
    {"ZanPortType", "int", "0", 1, true},
    {"ZanPortSel", "int", "0", 1, true},
    {"IsUsedByTester", "BOOL", "n", 0, false},
};

// Each test gets its own declared collection, so changes made to setup_ in one test never reach
// another.
class ArmSetupTest : public HandlerFixture {
 protected:
  // The base class goes first because Open works through the handler_ it provides. Without Declare
  // the collection would not offer its items by index or name.
  void SetUp() override {
    HandlerFixture::SetUp();
    setup_.Declare(TRUE);
  }
  // A failed open is only recorded as an expectation failure and the wrapper is returned all the
  // same, so the calling test runs on and shows its follow-up failures too.
  CZEBStorageWrapper Open(const std::string& path, bool create) {
    CZEBStorageWrapper root;
    EXPECT_EQ(handler_->OpenFile(ZEBStorageIni, Bstr(path).Get(), create ? 1 : 0, 0, root), S_OK);
    return root;
  }
  // The ini file written for the setup, as configparser reads it: "key=value" lines of a section.
  std::string ConfigParser(const std::string& path, const std::string& script) {
    // The result file is overwritten by each call, so the text has to be taken out before the next
    // call, as done below.
    const std::string out = files_.Path() + "/parsed.txt";
    // The script sits inside single quotes on a shell command line, so neither it nor the path may
    // contain a single quote. Setting optionxform to str keeps the case of the keys, which
    // configparser would otherwise turn to lower case, and the raw parser leaves percent signs
    // alone.
    const std::string command = "/usr/bin/python3 -c 'import configparser,sys\nc=configparser.RawConfigParser()\n"
                                "c.optionxform=str\nc.read(sys.argv[1])\n" +
                                script + "' '" + path + "' > '" + out + "'";
    // configparser skips a file it cannot open, but the script then fails on the missing section
    // and Python exits with an error. The marker text makes the caller's comparison fail visibly
    // instead of comparing an old or empty result.
    if (std::system(command.c_str()) != 0) return "(failed)";
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  CSetup setup_;
  // Load and Store take this helper by pointer; the tests also pass null where they expect a
  // failure or need no report.
  CZEBDiagHelper diag_{&kArmTestComponent};
  TempDir files_;
};

// Walks the collection by index and holds each item against its table row, so a changed order,
// type, default or flag shows up under the key's name.
TEST_F(ArmSetupTest, DeclaresEveryKeyWithItsDefaultClassAndStoredFlag) {
  // This has to stop the test on a mismatch, because the loop indexes the table with the
  // collection's count and a longer collection would read past its end.
  ASSERT_EQ(setup_.GetCount(), sizeof(kSetupKeys) / sizeof(kSetupKeys[0]));
  for (UINT i = 0; i < setup_.GetCount(); ++i) {
    const SetupKey& key = kSetupKeys[i];
    CSetupItemBase* item = setup_.GetItem(i);
    SCOPED_TRACE(key.name);
    EXPECT_STREQ(item->GetName(), key.name);
    EXPECT_STREQ(item->GetTypeName(), key.type);
    EXPECT_EQ(item->GetId(), key.id);
    EXPECT_EQ(item->IsStored() != 0, key.stored);
    // The items are members of CSetup, such as m_maxJtagClk, and the collection reports that it
    // does not own them.
    EXPECT_FALSE(item->IsOwned());
    std::string text;
    // Format returns false for the script items, and their text is then not looked at.
    EXPECT_EQ(item->Format(text) != 0, key.text != nullptr);
    if (key.text) {
      EXPECT_EQ(text, key.text);
    }
  }
  CInfo info;
  // The information collection already has its items after construction; no Declare call is made
  // for it here.
  EXPECT_EQ(info.GetCount(), 68u);
}

// Missing keys are no error: Load succeeds on a storage without entries and the items keep their
// defaults, except for the port type.
TEST_F(ArmSetupTest, AnEmptyStorageLoadsTheDefaultsWithTheDeviceAccessPort) {
  CZEBStorageWrapper root = Open(files_.Path() + "/empty.ini", true);
  EXPECT_TRUE(setup_.Load(root, &diag_));
  // The declared default prints as "Default", yet after any load the item holds the device access
  // port, even if no entry was read.
  EXPECT_EQ(setup_.m_portType.GetItemValue(), JtagCortexPortZan);
  EXPECT_EQ(setup_.m_targetPortId.GetItemValue(), kDefaultTargetPortId);
  EXPECT_EQ(setup_.m_maxJtagClk.GetItemValue(), 1000u);
  EXPECT_EQ(setup_.m_zanSrvSel.GetItemValue(), -1);
  EXPECT_EQ(setup_.m_initScript.List().GetSize(), 0);
}

// Follows one set of values through three readers: Python on the ini file, a text search in the
// XML file and a second collection loading the ini file.
TEST_F(ArmSetupTest, StoresWhatConfigparserReadsAndLoadsItBack) {
  const std::string path = files_.Path() + "/setup.ini";
  {
    // The inner scope ends the writing wrappers before Python and the second collection open the
    // same file.
    CZEBStorageWrapper root = Open(path, true);
    CZEBStorageWrapper node;
    // TRUE creates the key if it is missing, while the later call with FALSE expects it to exist.
    // Storing below "Core" rather than in the root gives the script sections names such as
    // "Core.InitScript".
    ASSERT_TRUE(root.OpenKey("Core", TRUE, node));
    setup_.m_connOption.SetVariable(ZEBTargConnKeepRunning);
    setup_.m_qlkMode.SetVariable(QlkIoQlk2T);
    setup_.m_maxJtagClk.SetVariable(4000);
    setup_.m_exceptionMask.SetVariable(0x7F1);
    // Commands are parsed when added, so the file shows the normalised form: the commas are gone
    // and "wait 5" comes out as "WAIT 0x5".
    ASSERT_TRUE(setup_.m_initScript.List().AddCmdText("SET 0x40021000, 0x1, 0xFF"));
    ASSERT_TRUE(setup_.m_onStartScript.List().AddCmdText("wait 5"));
    setup_.m_execOnStartCmds.SetVariable(TRUE);
    EXPECT_TRUE(setup_.Store(node, &diag_));
    // Store only fills the storage; the file has to be saved before another reader can see the
    // values.
    root.Save();
  }
  // Prints some values, then those of the seven keys declared as not stored that appear in the
  // file, which must be an empty list, and last the two script sections as dictionaries.
  const std::string stored = ConfigParser(
      path, "s=c[\"Core\"]\nfor k in [\"PortType\",\"ConnOption\",\"QlkMode\",\"DpType\",\"MaxJtagClk\",\"StartupCPSR\","
            "\"ExceptionMask\",\"JtagViaPod\"]: print(k, s[k])\n"
            "print(sorted(k for k in [\"TargetPortId\",\"ResetPulsLen\",\"UseTrstOnReset\",\"MaxTry\",\"HwConWaitTime\","
            "\"ReconfigBmiClockRate\",\"IsUsedByTester\"] if k in s))\n"
            "print(dict(c[\"Core.InitScript\"]))\nprint(dict(c[\"Core.OnStartScript\"]))");
  // The stored form differs from the display form: JtagViaPod is "0" in the file although Format
  // gives "n", and 0x000000D3 is written as 0xD3. The switch m_execOnStartCmds ends up inside the
  // script's own section as ExecInitCmds. PortType is still "Default" because setup_ was never
  // loaded.
  EXPECT_EQ(stored,
            "PortType Default\nConnOption KeepRunning\nQlkMode QLK2T\nDpType Jtag\nMaxJtagClk 4000\n"
            "StartupCPSR 0xD3\nExceptionMask 0x7F1\nJtagViaPod 0\n[]\n"
            "{'InitCmd0': 'SET 0x40021000 0x1 0xFF'}\n{'InitCmd0': 'WAIT 0x5', 'ExecInitCmds': '1'}\n");

  // An ini storage writes hexadecimal numbers without leading zeros; an XML storage gives them
  // the eight digits the items ask for.
  const std::string xml = files_.Path() + "/setup.xml";
  {
    CZEBStorageWrapper root;
    ASSERT_EQ(handler_->OpenFile(ZEBStorageXml, Bstr(xml).Get(), 1, 0, root), S_OK);
    // The same collection goes into the root this time, so a difference between the files comes
    // from the storage format and not from the items.
    EXPECT_TRUE(setup_.Store(root, &diag_));
    root.Save();
  }
  std::ifstream xmlFile(xml);
  std::stringstream xmlText;
  xmlText << xmlFile.rdbuf();
  EXPECT_NE(xmlText.str().find("0x000000D3"), std::string::npos) << xmlText.str();

  // A fresh collection starts with the defaults, so a changed value found in it can only come from
  // the file.
  CSetup loaded;
  loaded.Declare(TRUE);
  CZEBStorageWrapper root = Open(path, false);
  CZEBStorageWrapper node;
  ASSERT_TRUE(root.OpenKey("Core", FALSE, node));
  EXPECT_TRUE(loaded.Load(node, &diag_));
  EXPECT_EQ(loaded.m_portType.GetItemValue(), JtagCortexPortZan);  // whatever was stored
  EXPECT_EQ(loaded.m_connOption.GetItemValue(), ZEBTargConnKeepRunning);
  EXPECT_EQ(loaded.m_qlkMode.GetItemValue(), QlkIoQlk2T);
  EXPECT_EQ(loaded.m_exceptionMask.GetItemValue(), 0x7F1u);
  // Compares the parsed commands, so the normalised spelling in the file does not matter.
  EXPECT_TRUE(loaded.m_initScript.List().IsEqual(setup_.m_initScript.List()));
  EXPECT_TRUE(loaded.m_execOnStartCmds.GetItemValue());
  EXPECT_EQ(loaded.m_onStartScript.GetText(), "WAIT 0x5\n");
}

// Loads one entry at a time into a new collection and checks both the result of Load and the value
// left in the item.
TEST_F(ArmSetupTest, EnumerationTextsFollowTheirRules) {
  const std::string path = files_.Path() + "/enums.ini";
  CZEBStorageWrapper root = Open(path, true);
  // For rows that fail to load, the value is the item's default: ConnOption stays at 0 and QlkMode
  // at 2, the value of "2PIN".
  const struct {
    const char* key;
    const char* text;
    bool loads;
    LONG value;
  } cases[] = {
      {"ConnOption", "KeepRunning", true, 3},
      {"ConnOption", "keeprunning", false, 0},  // names are case-sensitive
      {"QlkMode", "QLK2T", true, 5},
      {"QlkMode", "5", true, 5},
      {"QlkMode", "3", false, 2},  // no choice has the value 3: the item keeps its value
      {"DpType", "0x2", true, 2},
      {"PortType", "CommDev", true, 2},  // the access path is always the device access server
      {"PortType", "Default", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.text);
    // A new collection per row keeps a value loaded by one row from hiding a failed load in the
    // next.
    CSetup setup;
    setup.Declare(TRUE);
    root.WriteString(c.key, c.text);
    EXPECT_EQ(setup.Load(root, nullptr) != 0, c.loads);
    Variant value;
    // FindItem returns the common base type, and only enumeration items have the numeric value
    // compared here. A key of another type gives null and stops the test.
    auto* item = dynamic_cast<CEnumSetupItemBase*>(setup.FindItem(c.key, FALSE));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetItemValue(), c.value);
    // All rows share one storage. Without the removal the bad ConnOption text "keeprunning" would
    // still be there for the QlkMode rows and make their loads fail.
    root.RemoveEntry(c.key);
  }
  // "Cortex processor type" 9 lies between 4 and 5 in its table.
  CInfo info;
  LONG value = 0;
  EXPECT_TRUE(info.m_cortexProcessorType.ValueOfText("9", value));
  EXPECT_EQ(value, 9);
  // NameOfValue takes the value and GetChoiceName below takes the position in the table: value 9
  // and position 5 both lead to "LPC4XXX".
  EXPECT_STREQ(info.m_cortexProcessorType.NameOfValue(9), "LPC4XXX");
  std::string name;
  EXPECT_TRUE(info.m_cortexProcessorType.GetChoiceName(5, name));
  EXPECT_EQ(name, "LPC4XXX");

  // A value without a choice is taken from a number and then cannot be stored.
  CSetup setup;
  setup.Declare(TRUE);
  EXPECT_TRUE(setup.m_qlkMode.SetValue(Variant(3)));
  EXPECT_EQ(setup.m_qlkMode.GetItemValue(), 3);
  // Text must match a choice by name or number, so "3" is refused while the number 3 was taken as
  // it is. The refusal leaves the item at 3, and this one item without a name makes the whole
  // Store fail.
  EXPECT_FALSE(setup.m_qlkMode.SetValue(Variant("3")));
  EXPECT_FALSE(setup.Store(root, nullptr));
}

TEST_F(ArmSetupTest, PortTypeHelpersAndTargetPorts) {
  EXPECT_EQ(FindPortTypeByName("zan")->value, JtagCortexPortZan);  // helpers match in any case
  EXPECT_EQ(FindPortType(4), nullptr);
  EXPECT_EQ(setup_.FindTargetPort(JtagCortexPortZan, "Pod7")->id, kDefaultTargetPortId);  // falls back to Default
  setup_.m_portType.SetVariable(JtagCortexPortCommDev);
  // With the port type set to CommDev, the "Type=" part of the device configuration decides the
  // effective type, and its name is matched in any case. Without that part, as in the next call,
  // the type remains CommDev.
  setup_.SetCommDevConfig("Name=Probe 1, Type=zan");
  EXPECT_EQ(setup_.GetEffectivePortType(), JtagCortexPortZan);
  setup_.SetCommDevConfig("Name=Probe 1");
  EXPECT_EQ(setup_.GetEffectivePortType(), JtagCortexPortCommDev);
  EXPECT_FALSE(setup_.SetPortTypeValue(7));
  // Without the communication-device components the default path lists no target ports.
  struct Lister : CTargetPortLister {
    int count = 0;
    void OnTargetPort(const tagTargetPortStruct&) override { ++count; }
  } lister;
  // The lister's count runs on over both calls. It is still 0 after the default path, so the 1
  // checked at the end comes from the device access port alone.
  setup_.ListTargetPorts(JtagCortexPortDefault, lister);
  EXPECT_EQ(lister.count, 0);
  setup_.ListTargetPorts(JtagCortexPortZan, lister);
  EXPECT_EQ(lister.count, 1);
}

// JtagViaPod and TargetPort have id 0 in the key table and MaxJtagClk has id 1, so only the second
// copy sets the reconnect state. CopyFrom returns true for both, so its result does not tell
// whether a reconnect is needed.
TEST_F(ArmSetupTest, OnlyReconnectClassChangesAskForAReconnect) {
  CSetup edited;
  edited.Declare(TRUE);
  edited.m_jtagViaPod.SetVariable(TRUE);
  edited.m_targetPort.SetVariable("Pod2");
  EXPECT_TRUE(setup_.CopyFrom(edited));
  EXPECT_FALSE(setup_.IsReconnectRequired());
  edited.m_maxJtagClk.SetVariable(2000);
  EXPECT_TRUE(setup_.CopyFrom(edited));
  EXPECT_TRUE(setup_.IsReconnectRequired());
  // The state stays set until it is cleared explicitly, which a caller does once it has dealt with
  // the change.
  setup_.ClearChangedMask();
  EXPECT_FALSE(setup_.IsReconnectRequired());
}

TEST_F(ArmSetupTest, TheDeviceAccessFaceReachesTheZanItems) {
  // CSetup can be used as a CZanSetup, and the setters called through this reference change the
  // very items that are stored and shown by the collection.
  CZanSetup& zan = setup_;
  // The default host name is empty and counts as the local host, as does "localhost" in any case.
  EXPECT_TRUE(zan.IsLocalHost());
  zan.SetHostName("LOCALHOST");
  EXPECT_TRUE(zan.IsLocalHost());
  zan.SetHostName("probehost");
  EXPECT_FALSE(zan.IsLocalHost());
  EXPECT_EQ(setup_.m_zanHost.GetItemValue(), "probehost");
  // A setter of this face marks the change like an edit of the item does: ZanHost has id 1.
  EXPECT_TRUE(setup_.IsReconnectRequired());
  zan.ClearHostName();
  EXPECT_EQ(setup_.m_zanHost.GetItemValue(), "");
  zan.SetPortType(3);
  zan.SetServerSelection(1);
  zan.SetStopServerOnExit(FALSE);
  EXPECT_EQ(setup_.m_zanPortType.GetItemValue(), 3);
  EXPECT_EQ(setup_.m_zanSrvSel.GetItemValue(), 1);
  EXPECT_FALSE(setup_.m_zanStopSrv.GetItemValue());
  setup_.SetResetMode(1);
  EXPECT_EQ(setup_.m_zanResetMode.GetItemValue(), 1);
  setup_.SetProbeSerialNumber(1234);
  // The serial number is not kept by this setup: the getter still returns 0 after 1234 was passed
  // in.
  EXPECT_EQ(setup_.GetProbeSerialNumber(), 0u);
}

// Checks which spellings a script accepts, how it words a refusal and that a refused command adds
// nothing to the list.
TEST_F(ArmSetupTest, ScriptsAcceptTheComponentsCommands) {
  CInitCmdList& list = setup_.m_initScript.List();
  // Commas and blanks both separate parameters, and the command name may be in lower case; GetText
  // later returns "SET 0x10 0x12 0xFF".
  EXPECT_TRUE(list.AddCmdText("set,0x10 0x12 0xFF"));
  EXPECT_TRUE(list.AddCmdText("SETCP 1 2"));
  EXPECT_TRUE(list.AddCmdText("EXECOPCODE 0x46C0"));
  EXPECT_FALSE(list.AddCmdText("DISWDT"));
  // The list keeps the text of its last failure, so each message is checked before the next
  // command is tried.
  EXPECT_EQ(list.GetLastErrorText(), "Command 'DISWDT' not supported !");
  EXPECT_FALSE(list.AddCmdText("SET 0x10"));
  EXPECT_EQ(list.GetLastErrorText(), "Missing parameter in command 'SET 0x10' !");
  EXPECT_FALSE(list.AddCmdText("SET 0x10 zz"));
  EXPECT_EQ(list.GetLastErrorText(), "Invalid parameter in command 'SET 0x10 zz' !");
  // Three commands were accepted and three refused, so a refused one left no half-filled entry
  // behind.
  EXPECT_EQ(list.GetSize(), 3);
  EXPECT_EQ(setup_.m_initScript.GetText(), "SET 0x10 0x12 0xFF\nSETCP 0x1 0x2\nEXECOPCODE 0x46C0\n");
}

TEST_F(ArmSetupTest, TheResetOptionsRecordLoadsSavesAndPrints) {
  const std::string path = files_.Path() + "/reset.ini";
  CTargetSetup record;
  // Both values differ from the defaults, TRUE and 500, so the loaded record cannot pass by simply
  // keeping its defaults.
  record.m_bResetOnConnect = FALSE;
  record.m_dwResetWaitTime = 1200;
  {
    CZEBStorageWrapper root = Open(path, true);
    EXPECT_TRUE(record.Save(root, &diag_));
    root.Save();
  }
  CTargetSetup loaded;
  CZEBStorageWrapper root = Open(path, false);
  EXPECT_TRUE(loaded.Load(root, &diag_));
  EXPECT_FALSE(loaded.m_bResetOnConnect);
  EXPECT_EQ(loaded.m_dwResetWaitTime, 1200u);
  CZEBStorageWrapper none;
  // A wrapper that was never opened makes Load fail, and the null diagnostics pointer is accepted
  // in that case.
  EXPECT_FALSE(loaded.Load(none, nullptr));
  char* text = nullptr;
  size_t size = 0;
  std::FILE* memory = open_memstream(&text, &size);
  loaded.Print(memory);
  // The stream sets the text pointer and the size only when it is flushed or closed, so the
  // comparison has to follow the close. The buffer then belongs to the caller and is freed below.
  std::fclose(memory);
  EXPECT_STREQ(text, "  ResetOnConnect: n\n  ResetWaitTime: 1200 ms\n");
  std::free(text);
  loaded.SetDefaults();
  EXPECT_TRUE(loaded.m_bResetOnConnect);
  EXPECT_EQ(loaded.m_dwResetWaitTime, 500u);
}

// ---- automation ----

class ArmAutomationTest : public ArmSetupTest {
 protected:
  // Builds the object, declares its collection and only then connects the sink, so events_ starts
  // empty in each test. The object's collection is separate from the inherited setup_, which these
  // tests leave alone.
  void SetUp() override {
    ArmSetupTest::SetUp();
    ASSERT_EQ(platform::CreateInstance(&object_), S_OK);
    object_->Collection().Declare(TRUE);
    ASSERT_EQ(platform::CreateDispatchSink(
                  DIID__DZEBCompSetupEvents,
                  [this](DISPID id, DISPPARAMS* params) {
                    // The name is read only if the event has exactly one argument; otherwise the
                    // event is still recorded, with an empty name.
                    std::string name;
                    if (params && params->cArgs == 1) name = platform::BstrToUtf8(params->rgvarg[0].bstrVal);
                    events_.push_back({id, name});
                    return S_OK;
                  },
                  &sink_),
              S_OK);
    ASSERT_EQ(platform::Advise(object_->GetUnknown(), sink_.Get(), DIID__DZEBCompSetupEvents, &cookie_), S_OK);
  }
  void TearDown() override {
    // The sink's callback holds a pointer to this fixture and writes to events_. It is
    // disconnected before the members are destroyed, so a late event cannot reach a dead vector.
    platform::Unadvise(object_->GetUnknown(), DIID__DZEBCompSetupEvents, &cookie_);
    ArmSetupTest::TearDown();
  }
  ComPtr<ZEBCompSetupImpl<CSetup>> object_;
  ComPtr<IDispatch> sink_;
  DWORD cookie_ = 0;
  std::vector<std::pair<DISPID, std::string>> events_;
};

TEST_F(ArmAutomationTest, ValuesEnumerationsAndChangeEvents) {
  DIZEBCompSetup* face = object_.Get();
  VARIANT_BOOL done = VARIANT_FALSE;
  // Writing the value an item already has raises no change event.
  EXPECT_EQ(face->SetValue(Bstr("QlkMode").Get(), Variant("2PIN"), &done), S_OK);  // the current value
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(face->SetValue(Bstr("qlkmode").Get(), Variant("QLK2"), &done), S_OK);
  EXPECT_EQ(done, VARIANT_TRUE);
  EXPECT_EQ(object_->Collection().m_qlkMode.GetItemValue(), QlkIoQlk2);
  // Names are found in any case, and the event passes on the name as the caller spelled it, not as
  // it was declared.
  EXPECT_EQ(events_, (std::vector<std::pair<DISPID, std::string>>{{1, "qlkmode"}}));
  Variant value;
  EXPECT_EQ(face->GetValue(Bstr("QLKMODE").Get(), &value), S_OK);
  EXPECT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(platform::BstrToUtf8(value.bstrVal), "QLK2");

  LONG number = 0;
  // EnumValue takes a number or a choice name and returns the number. Unlike the item's own
  // SetValue, it refuses a number that has no choice, as with 4 below.
  EXPECT_EQ(face->EnumValue(Bstr("ConnOption").Get(), Variant(3), &number), S_OK);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(face->EnumValue(Bstr("ConnOption").Get(), Variant("Break"), &number), S_OK);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(face->EnumValue(Bstr("ConnOption").Get(), Variant(4), &number), E_INVALIDARG);
  Bstr text;
  EXPECT_EQ(face->EnumName(Bstr("DpType").Get(), 4, &text), S_OK);
  EXPECT_EQ(text.Utf8(), "XWP");
  EXPECT_EQ(face->EnumEntry(Bstr("DpType").Get(), 0, &text), E_INVALIDARG);
  EXPECT_EQ(face->EnumCount(Bstr("DpType").Get(), &number), S_OK);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(face->EnumCount(Bstr("MaxJtagClk").Get(), &number), E_INVALIDARG);  // no enumeration
  EXPECT_EQ(face->Count(&number), S_OK);
  EXPECT_EQ(number, 56);
  EXPECT_EQ(face->ValueText(Bstr("StartupCPSR").Get(), &text), S_OK);
  // The automation text has the full eight digits, as Format gives it, and not the short form of
  // the ini file.
  EXPECT_EQ(text.Utf8(), "0x000000D3");
  EXPECT_EQ(face->Load(Variant("setup.ini"), &done), E_NOTIMPL);

  // The script item hands out its script object.
  EXPECT_EQ(face->GetValue(Bstr("InitScript").Get(), &value), S_OK);
  ASSERT_EQ(value.vt, VT_DISPATCH);
  ComPtr<DIZEBInitScript> script;
  ASSERT_EQ(value.pdispVal->QueryInterface(IID_PPV_ARGS(&script)), S_OK);
  // The script object works on the collection's own list: the two lines set here are found in
  // m_initScript without any copying back. SET may leave out its third parameter, and the text
  // read back then has none.
  EXPECT_EQ(script->SetText(Bstr("SET 0x20000000 1\nWAIT 2\n").Get(), &done), S_OK);
  EXPECT_EQ(object_->Collection().m_initScript.List().GetSize(), 2);
  EXPECT_EQ(script->GetText(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "SET 0x20000000 0x1\nWAIT 0x2\n");
}

// Copies the listed options as automation values, by name, from one object to another.
// Enumerations travel as their text this way.
TEST_F(ArmAutomationTest, MasterOptionsCopyByNameIntoASlave) {
  ComPtr<ZEBCompSetupImpl<CSetup>> slave;
  ASSERT_EQ(platform::CreateInstance(&slave), S_OK);
  slave->Collection().Declare(TRUE);
  CSetup& master = object_->Collection();
  master.m_maxJtagClk.SetVariable(12000);
  master.m_connOption.SetVariable(ZEBTargConnBreak);
  master.m_commDevSel.SetVariable("Type=ZAN");
  // ResetPulsLen is declared as not stored, which shows that this copy does not depend on the
  // stored flag.
  master.m_resetPulsLen.SetVariable(33);
  for (const char* name : CSetup::kMasterOptions) {
    SCOPED_TRACE(name);
    Variant value;
    ASSERT_EQ(object_->GetValue(Bstr(name).Get(), &value), S_OK);
    VARIANT_BOOL done = VARIANT_FALSE;
    EXPECT_EQ(slave->SetValue(Bstr(name).Get(), value, &done), S_OK);
  }
  EXPECT_EQ(slave->Collection().m_maxJtagClk.GetItemValue(), 12000u);
  EXPECT_EQ(slave->Collection().m_connOption.GetItemValue(), ZEBTargConnBreak);
  EXPECT_EQ(slave->Collection().m_commDevSel.GetItemValue(), "Type=ZAN");
  EXPECT_EQ(slave->Collection().m_resetPulsLen.GetItemValue(), 33u);
  // The values arrive through SetValue, so the slave records them as changes, and MaxJtagClk alone
  // has the class that asks for a reconnect.
  EXPECT_TRUE(slave->Collection().IsReconnectRequired());
}

TEST_F(ArmAutomationTest, TheInformationIsReadOnlyAndDumpsItsItems) {
  ComPtr<ZEBCompInfoImpl<CInfo>> info;
  ASSERT_EQ(platform::CreateInstance(&info), S_OK);
  LONG count = 0;
  EXPECT_EQ(info->Count(&count), S_OK);
  EXPECT_EQ(count, 68);
  Bstr name;
  // Names are counted from 0, so 67 is the last of the 68 items.
  EXPECT_EQ(info->Name(67, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "NumOfActiveCores");
  Variant value;
  EXPECT_EQ(info->GetValue(Bstr("romtableaddr").Get(), &value), S_OK);
  // The variant delivers a signed 32-bit number, here -1, and the cast gives back the unsigned
  // address value.
  EXPECT_EQ(static_cast<DWORD>(value.ToInt32()), 0xFFFFFFFFu);
  VARIANT_BOOL exists = VARIANT_TRUE;
  // An unknown name is not an error for Exists; it answers with S_FALSE, which a SUCCEEDED test
  // would take for a success.
  EXPECT_EQ(info->Exists(Bstr("Nothing").Get(), &exists), S_FALSE);

  ComPtr<fakes::CFakeStdioFile> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  CZEBStdioFileWrapper file;
  ASSERT_TRUE(file.Create(static_cast<DIZEBStdioFile*>(fake.Get())));
  info->Collection().DumpTo(file);
  // One line is written per item, so the position of a line equals the item's index.
  ASSERT_EQ(fake->lines.size(), 68u);
  // An empty value still gets its line, which ends after the separator. Lines may carry a
  // descriptive label instead of the key, as the one at index 19 does.
  EXPECT_EQ(fake->lines[0], "  FullCoreName:  \n");
  EXPECT_EQ(fake->lines[4], "  BigEndian:  n\n");
  EXPECT_EQ(fake->lines[19], "  ETM base address:  0x00000000\n");
}

}  // namespace
