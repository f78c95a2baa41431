// The 32-bit family's setup and information of both generations: the declared keys as data, load
// and save through an ini storage (read back by Python's configparser), the enumerations and
// their lists, the information items and core generations, the init scripts, and the
// automation objects over them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/header/ZEBCompSetupImpl.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/tests/HostFakes.h"
#include "targintf/common/ZEBInitScript.h"
#include "targintf/zircel2/Setup.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// The fixture's CZEBDiagHelper is built from the address of this GUID, so it has to be an object
// of static lifetime and not a temporary.
KRV_DEFINE_GUID(kZircelTestComponent, "3E5B2A91-0C7D-4F18-B6A2-9D41E07C5F23");

// One key of the family's setup in declaration order: its type, its default text for the
// second generation's master and other cores and for the first generation (null: not declared),
// its change class (the first generation's where it differs) and whether Save writes it.
struct ZrKey {
  // Rows name the key exactly as declared, since ExpectKeys compares it with EXPECT_STREQ. Lookups
  // by name through FindItem are tested separately with other spellings.
  const char* name;
  const char* type;
  // In the three default columns a null pointer and an empty string mean different things: null
  // leaves the key out of that set, while "" declares it with an empty default, as for CommDevSel.
  // Writing "" where null is meant makes the expected count one too high.
  const char* master;
  const char* other;
  const char* first;
  // Compared with the item's GetId. A change to an item of class 1 shows up as
  // IsReconnectRequired, one of class 2 as IsApplyRequired; the copy test below sees both with the
  // halt script (2) and the init script (1).
  WORD changeClass;
  bool stored;
  // -1 means that the first generation uses changeClass too. The default initializer lets rows
  // leave the field out; only FilterMemAcc sets it, having class 0 in the second generation and 2
  // in the first.
  int firstClass = -1;
};
// A marker, not a default text: ExpectKeys recognises it by comparing pointers. Rows must
// therefore use this constant, because a second literal with the same characters need not have the
// same address and would then be compared as ordinary text.
constexpr const char* kScript = "(script)";
// The row order is part of the test, as ExpectKeys matches rows to items by index; a new key
// belongs at its place of declaration and not at the end. Of the 87 rows, 70 apply to the second
// generation's master, 49 to its other cores and 72 to the first generation. The 70 and 72 appear
// again as literal counts in the last two tests, so a new row may need those changed as well.
const ZrKey kZrKeys[] = {
    {"PortType", "enum", "Default", "Default", "Default", 1, true},
    {"CommDevSel", "CString", "", "", "", 1, true},
    {"TargetPort", "CString", "Default", "", "Default", 0, true},
    {"TargetPortId", "ULONG", "0", "0", "0", 0, false},
    {"ZanIsDefault", "BOOL", "n", "n", "n", 0, false},
    {"MaxJtagClk", "ULONG", "10000", "10000", "10000", 1, true},
    {"CheckJtagId", "BOOL", "y", "y", nullptr, 1, true},
    {"ScanJTAG", "BOOL", "n", "n", "n", 1, true},
    {"Prav1ViaPod", "BOOL", "n", "n", "n", 1, true},
    {"EtksArbiterMode", "int", "0", "0", "0", 1, false},
    {"RefreshJtag", "BOOL", "n", "n", "n", 1, true},
    {"RefreshHarr", "BOOL", "n", "n", "n", 1, true},
    {"ReenablePrav", "BOOL", "y", "y", nullptr, 1, true},
    {"ReduceJtagClock", "BOOL", "n", "n", "n", 1, true},
    {"UseQlk", "BOOL", "n", "n", "n", 1, true},
    {"QlkMode", "enum", "2PIN", "2PIN", "2PIN", 1, true},
    {"JtagMuxPort", "int", "-1", "-1", "-1", 1, false},
    {"UseNewJtagEngine", "BOOL", "y", "y", "n", 1, false},
    {"ConnOption", "enum", "Default", "Default", "Default", 1, true},
    {"ResetWaitTime", "ULONG", "500", "500", "500", 1, true},
    {"ResetMode", "enum", "Default", "Default", "Default", 1, true},
    {"DiswdtOnReset", "BOOL", "n", "n", "n", 1, true},
    {"SetPllOnReset", "DWORD", "0x00000000", "0x00000000", "0x00000000", 1, true},
    {"SetPllOnReset2", "DWORD", "0x00000000", "0x00000000", "0x00000000", 1, true},
    {"ImprovedInactiveAfterResetDetection", "BOOL", nullptr, "y", nullptr, 0, false},
    {"ExecInitCmds", "BOOL", "y", nullptr, "y", 1, true},
    {"InitScript", "InitScript", kScript, nullptr, kScript, 1, true},
    {"FailOnResetMalfunction", "BOOL", "n", nullptr, "n", 1, true},
    {"ResetPulseLen", "ULONG", "10", nullptr, "10", 1, true},
    {"AddResetDelay", "ULONG", "0", nullptr, "0", 1, true},
    {"UseTrstOnReset", "BOOL", "n", nullptr, "n", 1, false},
    {"ExecEmemInitOnReset", "DWORD", "0x00000000", nullptr, nullptr, 0, false},
    {"MaxTry", "ULONG", "1", "1", "1", 1, true},
    {"UseTranslateAddr", "BOOL", "y", "y", nullptr, 2, true},
    {"DownloadToAllRams", "BOOL", "n", "n", nullptr, 0, true},
    {"HaltAfterReset", "BOOL", "n", "n", "n", 2, true},
    {"SimioAddr", "CString", "g_JtagSimioAccess", "g_JtagSimioAccess", "g_JtagSimioAccess", 2, true},
    {"UseStmForPtm", "int", "1", "1", "1", 2, true},
    {"ExecOnStartCmds", "BOOL", "n", "n", "n", 2, true},
    {"OnStartScript", "InitScript", kScript, kScript, kScript, 2, true},
    {"ExecOnHaltCmds", "BOOL", "n", "n", "n", 2, true},
    {"OnHaltScript", "InitScript", kScript, kScript, kScript, 2, true},
    {"UseTriggerToBreak", "BOOL", "y", "y", "y", 2, true},
    {"UseIoinfoHalt", "BOOL", "y", "y", "n", 2, true},
    {"UseOstateStable", "BOOL", "y", "y", "n", 2, true},
    {"AllowJtagResetWhileRunning", "BOOL", "y", "y", "y", 2, true},
    {"MaxAccRetry", "ULONG", "1", "1", "1", 2, true},
    {"AccRetryDelay", "ULONG", "10", "10", "100", 2, true},
    {"DefPravReserved", "CString", "", "", "", 0, false},
    {"UseRestartWhileRunningHandling", "BOOL", "n", "n", nullptr, 0, false},
    {"DebugResetOnDisconnect", "BOOL", "n", nullptr, nullptr, 0, true},
    {"IgnoreEmemAccessErrors", "BOOL", "n", "n", nullptr, 0, false},
    {"RemapEmemAccess", "BOOL", "n", "n", nullptr, 0, false},
    {"EnableAutomaticHsmStart", "BOOL", "n", nullptr, nullptr, 0, false},
    {"EnableAutomaticHsmRunControl", "BOOL", "n", nullptr, nullptr, 0, false},
    {"IvIcacheOnHalt", "BOOL", "y", "y", nullptr, 2, true},
    {"IvPlbOnHalt", "BOOL", "y", "y", nullptr, 2, true},
    {"SuspendSlaveCores", "BOOL", "n", "n", nullptr, 0, true},
    {"FilterMemAcc", "BOOL", "y", "y", "y", 0, true, 2},
    {"HandleFlashBug", "BOOL", nullptr, nullptr, "n", 1, true},
    {"HandleEdBootBug", "BOOL", nullptr, nullptr, "n", 1, true},
    {"EdBootBugChangePc", "DWORD", nullptr, nullptr, "0xD4000000", 1, true},
    {"HandleAbmHeader", "BOOL", nullptr, nullptr, "n", 1, true},
    {"UseExtAbmHeader", "BOOL", nullptr, nullptr, "n", 1, true},
    {"HandleBromZr002Bug", "BOOL", nullptr, nullptr, "n", 1, true},
    {"WaitForStartOfBootCode", "BOOL", nullptr, nullptr, "n", 1, false},
    {"HandleEbuInitBug", "BOOL", nullptr, nullptr, "n", 1, true},
    {"VelkoDAddrTrans", "BOOL", nullptr, nullptr, "n", 2, true},
    {"AlwaysSetSusp", "BOOL", nullptr, nullptr, "n", 2, true},
    {"SuspSTMOnHalt", "BOOL", nullptr, nullptr, "n", 2, true},
    {"HandleSwBrpCacheBug", "BOOL", nullptr, nullptr, "n", 2, true},
    {"PxrosHrSupport", "BOOL", nullptr, nullptr, "n", 2, false},
    {"UseAllProtRegSets", "BOOL", nullptr, nullptr, "n", 2, false},
    {"HandlePravZr028Bug", "BOOL", nullptr, nullptr, "n", 2, true},
    {"SuspendPvxWhileHalted", "BOOL", nullptr, nullptr, "n", 0, true},
    {"ZanDllPath", "CString", "zan_api.so", nullptr, "zan_api.so", 1, true},
    {"ZanHost", "CString", "", nullptr, "", 1, true},
    {"ZanTryStartSrv", "BOOL", "y", nullptr, "y", 1, true},
    {"ZanSrvPath", "CString", "servers/LOMA/LOMA", nullptr, "servers/LOMA/LOMA", 1, true},
    {"ZanStopSrv", "BOOL", "y", nullptr, "y", 1, true},
    {"ZanResetHelperBreakAddr", "CString", "main", nullptr, "main", 1, true},
    {"ZanResetMode", "int", "2", nullptr, "2", 1, true},
    {"ZanRemoveLogFile", "BOOL", "n", nullptr, "n", 1, true},
    {"ZanForwardSerNum", "BOOL", "n", nullptr, "n", 1, true},
    {"ZanSrvSel", "int", "-1", nullptr, "-1", 1, true},
    {"ZanPortType", "int", "0", nullptr, "0", 1, true},
    {"ZanPortSel", "int", "0", nullptr, "0", 1, true},
};

// Picks the column of kZrKeys. The first generation has a single column because its keys don't
// depend on the flag given to DeclareItems.
enum class ZrSet { Master, Other, First };

// Filters the table down to the rows whose column isn't null, keeping their order, then compares
// the setup's items with them one by one: name, type, class, stored flag and default text. It must
// run on a freshly declared setup, since the values are expected to be the defaults.
void ExpectKeys(const CSetup& setup, ZrSet set) {
  std::vector<const ZrKey*> expected;
  for (const ZrKey& key : kZrKeys)
    if ((set == ZrSet::Master ? key.master : set == ZrSet::Other ? key.other : key.first)) expected.push_back(&key);
  // Has to be an ASSERT: the loop below indexes expected by the setup's own count, so a setup with
  // more items than rows would read past the vector's end. The ASSERT leaves only this helper; the
  // calling test goes on with its next set.
  ASSERT_EQ(setup.GetCount(), expected.size());
  for (UINT i = 0; i < setup.GetCount(); ++i) {
    const ZrKey& key = *expected[i];
    const char* text = set == ZrSet::Master ? key.master : set == ZrSet::Other ? key.other : key.first;
    CSetupItemBase* item = setup.GetItem(i);
    SCOPED_TRACE(key.name);
    EXPECT_STREQ(item->GetName(), key.name);
    EXPECT_STREQ(item->GetTypeName(), key.type);
    // For FilterMemAcc this expects 2 with the first generation and 0 otherwise. The other rows
    // hold -1 in firstClass and so fall through to changeClass in all three sets.
    EXPECT_EQ(item->GetId(), set == ZrSet::First && key.firstClass >= 0 ? key.firstClass : key.changeClass);
    EXPECT_EQ(item->IsStored() != 0, key.stored);
    std::string shown;
    if (text == kScript) {
      // A script item has no one-line text form, so Format reports failure; its value is an
      // automation object instead. The other items must format successfully, even those whose text
      // is empty.
      EXPECT_FALSE(item->Format(shown));
      EXPECT_EQ(item->GetVarType(), VT_DISPATCH);
    } else {
      EXPECT_TRUE(item->Format(shown));
      EXPECT_EQ(shown, text);
    }
  }
  // Declaring the items and giving them their defaults must not count as a change, or a new setup
  // would ask for a reconnect before anyone touched it.
  EXPECT_EQ(setup.GetChangedMask(), 0u);
}

// Gives the tests a round trip through real files: WriteIni makes an input file, LoadCore reads
// its Core key into a setup, SaveCore writes a setup out, and ConfigParser lets Python read the
// result, so that the storage isn't checked only against itself. handler_ comes from
// HandlerFixture.
class ZircelSetupTest : public HandlerFixture {
 protected:
  // Uses EXPECT and not ASSERT because gtest's ASSERT macros return without a value and don't
  // compile in a function that returns one. After a failed open the test therefore carries on with
  // whatever wrapper it got.
  CZEBStorageWrapper Open(const std::string& path, bool create) {
    CZEBStorageWrapper root;
    EXPECT_EQ(handler_->OpenFile(ZEBStorageIni, Bstr(path).Get(), create ? 1 : 0, 0, root), S_OK);
    return root;
  }
  // The ini file as configparser reads it; script prints what the test compares.
  std::string ConfigParser(const std::string& path, const std::string& script) {
    // The two markers are kept apart on purpose. Callers hand "(no python3)" to KRV_NEED_TOOL as a
    // missing tool, while "(failed)" reaches the comparison and makes the test fail.
    if (access("/usr/bin/python3", X_OK) != 0) return "(no python3)";
    const std::string out = files_.Path() + "/parsed.txt";
    // The Python program stands inside single quotes for the shell, so script may contain double
    // quotes and newlines but no single quote; the paths are quoted the same way. Setting
    // optionxform to str keeps the case of the keys, which configparser would otherwise turn to
    // lower case, and the raw parser leaves percent signs in values alone.
    const std::string command =
        "/usr/bin/python3 -c 'import configparser,sys\nc=configparser.RawConfigParser(allow_no_value=True)\n"
        "c.optionxform=str\nc.read(sys.argv[1])\n" +
        script + "' '" + path + "' > '" + out + "'";
    // A non-zero status covers a Python exception as well, for example a KeyError when the script
    // asks for a key that wasn't saved.
    if (std::system(command.c_str()) != 0) return "(failed)";
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // An ini file with the key "Core" holding the entries; a target database when signed.
  std::string WriteIni(const std::string& name, const std::string& entries, bool signedAsDatabase,
                       const char* signature = "ZEB_TARGBASE_1.0") {
    // The same name overwrites the earlier file, which the looping tests rely on to start each
    // case from fresh content.
    const std::string path = files_.Path() + "/" + name;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // Open reads it below. The entries may open further sections themselves, as the database test
    // does with [Core.OnHaltScript].
    std::ofstream(path) << "[Core]\n" << entries;
    if (signedAsDatabase) {
      CZEBStorageWrapper root = Open(path, false);
      // The signature goes on the root, beside the Core key and not inside it, and is written
      // through the storage so that the test needn't know how a root value looks in the file.
      // Nothing reaches the file before root.Save().
      EXPECT_TRUE(root.WriteString("Signature", signature));
      root.Save();
    }
    return path;
  }
  // Returns the result of Load instead of checking it, because the enumeration test expects some
  // loads to fail. The key is opened with FALSE here, as WriteIni or SaveCore has already made it;
  // SaveCore passes TRUE since its file may be new.
  BOOL LoadCore(CSetup& setup, const std::string& path) {
    CZEBStorageWrapper root = Open(path, false);
    CZEBStorageWrapper node;
    EXPECT_TRUE(root.OpenKey("Core", FALSE, node));
    return setup.Load(node, &diag_);
  }
  // The setup fills the Core node first and root.Save() comes last; without that call the entries
  // would stay in the storage object. Being a void function, it can use ASSERT for the steps that
  // the rest depends on.
  void SaveCore(CSetup& setup, const std::string& path, bool signedAsDatabase) {
    CZEBStorageWrapper root = Open(path, true);
    if (signedAsDatabase) {
      ASSERT_TRUE(root.WriteString("Signature", "ZEB_TARGBASE_1.0"));
    }
    CZEBStorageWrapper node;
    ASSERT_TRUE(root.OpenKey("Core", TRUE, node));
    EXPECT_TRUE(setup.Save(node, &diag_));
    root.Save();
  }

  CZEBDiagHelper diag_{&kZircelTestComponent};
  TempDir files_;
};

// Covers the three declared sets and then the lookups. The master and the other core are both
// second generation and differ only in the flag given to DeclareItems.
TEST_F(ZircelSetupTest, DeclaresTheKeysOfEachSetInOrder) {
  CSetup master(ZircelGen2), other(ZircelGen2), first(ZircelGen1);
  EXPECT_EQ(master.GetCount(), 0u);  // nothing before the declaration
  master.DeclareItems(TRUE);
  other.DeclareItems(FALSE);
  first.DeclareItems(FALSE);  // the first generation's one set, whatever the flag
  ExpectKeys(master, ZrSet::Master);
  ExpectKeys(other, ZrSet::Other);
  ExpectKeys(first, ZrSet::First);

  // Another core finds none of the master's keys and keeps their master defaults.
  EXPECT_EQ(other.FindItem("ZanHost", TRUE), nullptr);
  EXPECT_EQ(other.FindItem("InitScript", TRUE), nullptr);
  // The item's member exists in every CSetup even when it isn't declared, so code may read it on
  // any core. Declaring decides only whether the key is listed, and so whether FindItem can see
  // it.
  EXPECT_FALSE(other.m_debugResetOnDisconnect.GetItemValue());
  EXPECT_EQ(other.GetZanApiPath(), "zan_api.so");
  // With TRUE as its second argument FindItem ignores case, so "zanhost" finds ZanHost.
  EXPECT_NE(master.FindItem("zanhost", TRUE), nullptr);
  // This key goes the other way: it belongs to the other cores alone, so a master must not find
  // it.
  EXPECT_EQ(master.FindItem("ImprovedInactiveAfterResetDetection", TRUE), nullptr);
  EXPECT_EQ(first.FindItem("CheckJtagId", TRUE), nullptr);
}

TEST_F(ZircelSetupTest, SavesWhatConfigparserReadsInAWorkspace) {
  CSetup setup(ZircelGen2);
  setup.DeclareItems(TRUE);
  // A workspace's load chooses the script text.
  EXPECT_TRUE(LoadCore(setup, WriteIni("empty.ini", "", false)));
  // The values set here differ from their defaults, which lets the read-back below tell a loaded
  // value from a declared one.
  setup.m_qlkMode.SetItemValue(QlkIoQlk2);
  setup.m_resetMode.SetItemValue(ResetModeBlock);
  setup.m_setPllOnReset.SetItemValue(0x1F);
  setup.m_execOnStartCmds.SetItemValue(TRUE);
  // Two lines, of which the first is a comment. The text must survive whole, while the command
  // list made from it holds one command only.
  ASSERT_TRUE(setup.m_onStartScript.SetText("; started\nSET 0x10 0x20"));
  const std::string path = files_.Path() + "/workspace.ini";
  SaveCore(setup, path, false);
  // The script prints some stored values, then those of the 13 unstored master keys that turn up
  // in the file, then the sections. The empty list in the expected output thus shows that none of
  // the 13 was written; a key whose stored flag changes must be added here or taken out.
  const std::string parsed = ConfigParser(
      path,
      "s=c[\"Core\"]\nfor k in [\"PortType\",\"QlkMode\",\"ResetMode\",\"ConnOption\",\"SetPllOnReset\","
      "\"MaxJtagClk\",\"CheckJtagId\",\"ExecOnStartCmds\",\"ZanSrvPath\"]: print(k, s[k])\n"
      "print(sorted(k for k in s if k in [\"TargetPortId\",\"ZanIsDefault\",\"JtagMuxPort\",\"UseNewJtagEngine\","
      "\"EtksArbiterMode\",\"UseTrstOnReset\",\"ExecEmemInitOnReset\",\"DefPravReserved\","
      "\"UseRestartWhileRunningHandling\",\"IgnoreEmemAccessErrors\",\"RemapEmemAccess\","
      "\"EnableAutomaticHsmStart\",\"EnableAutomaticHsmRunControl\"]))\n"
      "print(sorted(c.sections()))");
  KRV_NEED_TOOL(parsed != "(no python3)", "python3");
  // The stored form isn't the shown form: a BOOL is written as 1 where Format gives y, and 0x1F is
  // written without leading zeros. PortType is ZAN although its default is Default, because the
  // load at the start of the test forced it. Each script is a subkey of Core, which the ini
  // storage writes as a section with a dotted name.
  EXPECT_EQ(parsed,
            "PortType ZAN\nQlkMode QLK2\nResetMode Block\nConnOption Default\nSetPllOnReset 0x1F\n"
            "MaxJtagClk 10000\nCheckJtagId 1\nExecOnStartCmds 1\nZanSrvPath servers/LOMA/LOMA\n[]\n"
            "['Core', 'Core.InitScript', 'Core.OnHaltScript', 'Core.OnStartScript']\n");

  // Read back: the script text and the flag from the setup's own key.
  CSetup loaded(ZircelGen2);
  loaded.DeclareItems(TRUE);
  EXPECT_TRUE(LoadCore(loaded, path));
  EXPECT_EQ(loaded.m_qlkMode.GetItemValue(), QlkIoQlk2);
  EXPECT_EQ(loaded.m_resetMode.GetItemValue(), ResetModeBlock);
  EXPECT_EQ(loaded.m_setPllOnReset.GetItemValue(), 0x1Fu);
  EXPECT_TRUE(loaded.m_execOnStartCmds.GetItemValue());
  EXPECT_FALSE(loaded.m_onStartScript.IsCmdListMode());
  // (The ini storage hands back the blank line before the next section as well.)
  EXPECT_EQ(loaded.m_onStartScript.GetText().rfind("; started\nSET 0x10 0x20\n", 0), 0u);
  // The list is available in text mode too and is made from the text: "; started" adds nothing and
  // the SET line adds one command, hence a size of 1.
  ASSERT_NE(loaded.m_onStartScript.GetCmdList(), nullptr);
  EXPECT_EQ(loaded.m_onStartScript.GetCmdList()->GetSize(), 1);
}

TEST_F(ZircelSetupTest, OtherSignaturesLoadAsAWorkspace) {
  // Only the database's own signature, exactly, selects command lists.
  for (const char* signature : {"ZEB_TARGBASE_2.0", "zeb_targbase_1.0"}) {
    CSetup setup(ZircelGen2);
    setup.DeclareItems(TRUE);
    // One candidate differs from the real signature in its version, the other only in case, so
    // neither a prefix match nor a comparison ignoring case would pass.
    EXPECT_TRUE(LoadCore(setup, WriteIni("other.ini", "", true, signature)));
    EXPECT_FALSE(setup.m_initScript.IsCmdListMode()) << signature;
    EXPECT_FALSE(setup.m_onHaltScript.IsCmdListMode()) << signature;
  }
}

// In a target database the exec flags of the start and halt scripts aren't entries of Core. Each
// is stored as ExecInitCmds in the key of its script, and the test follows that through a load, a
// save and a second load.
TEST_F(ZircelSetupTest, ATargetDatabaseKeepsTheExecFlagsInsideTheScriptKeys) {
  CSetup setup(ZircelGen2);
  setup.DeclareItems(TRUE);
  // The mode comes with a load from the database.
  const std::string path = WriteIni("targbase.ini", "[Core.OnHaltScript]\nExecInitCmds=1\n", true);
  EXPECT_TRUE(LoadCore(setup, path));
  EXPECT_TRUE(setup.m_onHaltScript.IsCmdListMode());
  // The file has no ExecOnHaltCmds entry; the flag comes from ExecInitCmds=1 in Core.OnHaltScript.
  // The start script has no such key, so its flag stays off.
  EXPECT_TRUE(setup.m_execOnHaltCmds.GetItemValue());
  EXPECT_FALSE(setup.m_execOnStartCmds.GetItemValue());
  setup.m_execOnStartCmds.SetItemValue(TRUE);
  // List() edits the commands directly and fits the command list mode that the load selected.
  ASSERT_TRUE(setup.m_initScript.List().AddCmdText("SET 0x10 0x20"));
  ASSERT_TRUE(setup.m_onStartScript.List().AddCmdText("WAIT 5"));
  const std::string saved = files_.Path() + "/saved.ini";
  SaveCore(setup, saved, true);
  const std::string parsed =
      ConfigParser(saved,
                   "s=c[\"Core\"]\nprint([k for k in [\"ExecOnStartCmds\",\"ExecOnHaltCmds\"] if k in s])\n"
                   "print(s[\"InitCmd0\"])\nprint(dict(c[\"Core.OnStart\"]))\n"
                   "print(dict(c[\"Core.OnStartScript\"]), dict(c[\"Core.OnHaltScript\"]))");
  KRV_NEED_TOOL(parsed != "(no python3)", "python3");
  // The first line shows that Core holds neither flag. The init script's command is stored in Core
  // itself, while the start script's goes to Core.OnStart. Commands are written in a normal form
  // with hexadecimal numbers, so "WAIT 5" comes back as WAIT 0x5.
  EXPECT_EQ(parsed,
            "[]\nSET 0x10 0x20\n{'InitCmd0': 'WAIT 0x5'}\n"
            "{'ExecInitCmds': '1'} {'ExecInitCmds': '1'}\n");

  CSetup loaded(ZircelGen2);
  loaded.DeclareItems(TRUE);
  // A new object is used so that the flag and both lists can only come from the saved file.
  EXPECT_TRUE(LoadCore(loaded, saved));
  EXPECT_TRUE(loaded.m_execOnStartCmds.GetItemValue());
  EXPECT_EQ(loaded.m_onStartScript.List().GetSize(), 1);
  EXPECT_EQ(loaded.m_initScript.List().GetSize(), 1);
}

// Whatever port type the file names, the setup ends up with ZrQvyPortZan, and the checks are about
// what happens on the way: the clock's unit, the default flag and whether a reconnect is asked
// for. Each case starts from a loaded port type of 2, so that the second load shows only its own
// changes.
TEST_F(ZircelSetupTest, LoadForcesTheDeviceAccessPortAndConvertsTheClock) {
  struct Case {
    const char* entries;
    // The clock in kHz after loading. A stored 20 with port type ZAN becomes 20000, but 50 with
    // port type Default stays 50, so the conversion depends on the port type as stored and not on
    // the forced one.
    DWORD clock;
    // Set from PortTypeDefault: "zan" counts in any case, whereas an empty value or "ZANX"
    // doesn't.
    BOOL zanIsDefault;
    // A changed value counts even if it's changed back. With PortType=CommDev the clock stays at
    // 10000, but the port type goes from 2 to 3 and is then forced to 2 again, which still asks
    // for a reconnect. PortType=ZAN leaves it at 2 throughout and asks for nothing.
    bool reconnect;  // after a first load of port type 2 and a cleared mask
  } const cases[] = {
      {"PortType=ZAN\n", 10000, FALSE, false},
      {"PortType=2\nMaxJtagClk=10000\n", 10000, FALSE, false},
      {"MaxJtagClk=20\nPortType=ZAN\n", 20000, FALSE, true},  // the clock changed
      {"MaxJtagClk=50\nPortType=Default\n", 50, FALSE, true},
      {"MaxJtagClk=10000\nPortType=CommDev\nPortTypeDefault=zan\n", 10000, TRUE, true},
      {"PortType=ZAN\nPortTypeDefault=\n", 10000, FALSE, false},
      {"PortTypeDefault=ZANX\n", 10000, FALSE, true},  // a missing port type is 1 first
  };
  const std::string two = WriteIni("two.ini", "PortType=2\n", false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    CSetup setup(ZircelGen2);
    setup.DeclareItems(TRUE);
    EXPECT_TRUE(LoadCore(setup, two));
    EXPECT_TRUE(setup.IsReconnectRequired());  // 1 became 2
    // Without this the first load's change from 1 to 2 would stay in the mask, and every case
    // would report a reconnect.
    setup.ResetChangedMask();
    EXPECT_TRUE(LoadCore(setup, WriteIni("case.ini", c.entries, false)));
    EXPECT_EQ(setup.m_portType.GetItemValue(), ZrQvyPortZan);
    EXPECT_EQ(setup.m_maxJtagClk.GetItemValue(), c.clock);
    EXPECT_EQ(setup.m_zanIsDefault.GetItemValue(), c.zanIsDefault);
    EXPECT_EQ(setup.IsReconnectRequired() != 0, c.reconnect);
    EXPECT_EQ(setup.m_targetPortId.GetItemValue(), kZrDefaultTargetPortId);
  }
}

TEST_F(ZircelSetupTest, EnumerationEntriesLoadByNameOrNumber) {
  struct Case {
    const char* stored;
    BOOL loaded;
    // The mode after the load, which starts from Application. That value in a row means the load
    // failed and left the item alone; Default means the load replaced it, as happens with an empty
    // or absent entry.
    LONG mode;
  } const cases[] = {
      {"ResetMode=System\n", TRUE, ResetModeSystem},
      {"ResetMode=1\n", TRUE, ResetModeSystem},
      {"ResetMode=system\n", FALSE, ResetModeApplication},  // names are case-sensitive
      {"ResetMode=9\n", FALSE, ResetModeApplication},
      {"ResetMode=\n", TRUE, ResetModeDefault},  // the shadow value
      {"", TRUE, ResetModeDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    CSetup setup(ZircelGen2);
    setup.DeclareItems(TRUE);
    // Must differ from the item's default, or a failed load couldn't be told from one that set the
    // default.
    setup.m_resetMode.SetItemValue(ResetModeApplication);
    EXPECT_EQ(LoadCore(setup, WriteIni("enum.ini", c.stored, false)), c.loaded);
    EXPECT_EQ(setup.m_resetMode.GetItemValue(), c.mode);
  }

  // A number variant outside the table is taken; the next store of the item fails.
  CSetup setup(ZircelGen2);
  setup.DeclareItems(TRUE);
  // SetValue doesn't check a number against the table, so the item can hold a mode without a name.
  // Storing needs the name and fails, and Save passes that failure on to its caller.
  EXPECT_TRUE(setup.m_qlkMode.SetValue(Variant(9)));
  EXPECT_EQ(setup.m_qlkMode.GetItemValue(), 9);
  CZEBStorageWrapper root = Open(files_.Path() + "/nine.ini", true);
  EXPECT_FALSE(setup.m_qlkMode.Store(root, nullptr));
  EXPECT_FALSE(setup.Save(root, &diag_));
}

TEST_F(ZircelSetupTest, PortTypeOfACommunicationDeviceIsStoredByItsTypeName) {
  // With port type CommDev the text written is taken from the Type property of the device
  // selection. "Type=zan" matches in any case and is stored as ZAN; a type outside the table or an
  // empty selection is stored as CommDev.
  struct Case {
    const char* selection;
    const char* stored;
  } const cases[] = {{"Type=zan, PortName=LPT1", "ZAN"}, {"Type=UBQ2", "CommDev"}, {"", "CommDev"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    CSetup setup(ZircelGen2);
    setup.DeclareItems(TRUE);
    // The port type is set directly and no file is loaded, because a load would force it to
    // ZrQvyPortZan and the case would no longer be tested.
    ASSERT_TRUE(setup.SetPortTypeIfKnown(ZrQvyPortCommDev));
    setup.SetCommDevSel(c.selection);
    const std::string path = files_.Path() + "/commdev.ini";
    // SaveCore opens an existing file as it is, so the file of the previous round is removed to
    // keep its entries out of this one. On the first round there's none and the failing remove
    // does no harm.
    std::remove(path.c_str());
    SaveCore(setup, path, false);
    const std::string parsed = ConfigParser(path, "print(c[\"Core\"][\"PortType\"])");
    KRV_NEED_TOOL(parsed != "(no python3)", "python3");
    EXPECT_EQ(parsed, std::string(c.stored) + "\n");
  }
  CSetup setup(ZircelGen2);
  setup.DeclareItems(TRUE);
  // An unknown port type is refused and the old value stays, so callers can pass an unchecked
  // number and look at the result.
  EXPECT_FALSE(setup.SetPortTypeIfKnown(7));
  EXPECT_EQ(setup.m_portType.GetItemValue(), ZrQvyPortDefault);
}

TEST_F(ZircelSetupTest, CommDevSelectionChangedFlagComparesProperties) {
  CSetup setup(ZircelGen2);
  setup.DeclareItems(TRUE);
  setup.SetCommDevSel("Type=ZAN,PortName=LPT1");
  EXPECT_TRUE(setup.GetCommDevSelChanged());
  EXPECT_TRUE(setup.IsReconnectRequired());
  // The same properties in another order, spacing and case of the value aren't a change. The flag
  // describes the latest call only and is cleared here, so it has to be read before the next
  // SetCommDevSel.
  setup.SetCommDevSel("PortName=lpt1, Type=ZAN");
  EXPECT_FALSE(setup.GetCommDevSelChanged());
  setup.SetCommDevSel("PortName=lpt1, Type=ZAN, DeviceNumber=2");
  EXPECT_TRUE(setup.GetCommDevSelChanged());

  CSetup copy(ZircelGen2);
  copy.DeclareItems(TRUE);
  // A copy takes over the changed flag together with the text, so whoever receives the copy still
  // learns of the change. The text is kept as it was given, not put into a normal order.
  EXPECT_TRUE(copy.CopyFrom(setup));
  EXPECT_TRUE(copy.GetCommDevSelChanged());
  EXPECT_EQ(copy.m_commDevSel.GetItemValue(), "PortName=lpt1, Type=ZAN, DeviceNumber=2");
  EXPECT_TRUE(copy.IsReconnectRequired());
}

// The listers collect what they are handed.
struct ZrLists : CConnOptionLister, CResetModeLister, CQlkModeLister, CJtagClkListerClient, CTargetPortLister {
  // The two vectors run in parallel, with one entry in each per callback. Nothing clears them, so
  // every list that is compared needs an object of its own.
  std::vector<int> ids;
  std::vector<std::string> texts;
  // A set flag is appended to the text as "+", which lets a comparison of texts check the flag as
  // well.
  int OnConnOption(int id, const char* description, int flag) override {
    ids.push_back(id);
    texts.push_back(std::string(description) + (flag ? "+" : ""));
    return 1;
  }
  void OnResetMode(int id, const char* description) override {
    ids.push_back(id);
    texts.push_back(description);
  }
  void OnQlkMode(int id, const char* description) override {
    ids.push_back(id);
    texts.push_back(description);
  }
  int OnJtagClock(unsigned kHz, const char* text) override {
    ids.push_back(static_cast<int>(kHz));
    texts.push_back(text);
    return 1;
  }
  int OnTargetPort(const tagTargetPortStruct* port) override {
    ids.push_back(static_cast<int>(port->id));
    texts.push_back(port->name);
    return 1;
  }
};

TEST_F(ZircelSetupTest, TablesLookUpsAndListsOfBothGenerations) {
  // Compares addresses: the lookup by name, in any case, and the lookup by number must lead to the
  // same table entry.
  EXPECT_EQ(FindPortType("zan"), FindPortTypeById(ZrQvyPortZan));
  EXPECT_EQ(FindPortType("Nope"), nullptr);
  // An unknown port name falls back to the default port as long as the port type is known. With an
  // unknown port type, such as 7, the result is null, so callers must still check for it.
  ASSERT_NE(FindTargetPort(ZrQvyPortZan, "no such port"), nullptr);
  EXPECT_EQ(FindTargetPort(ZrQvyPortZan, "no such port")->id, kZrDefaultTargetPortId);
  EXPECT_EQ(FindTargetPort(7, "Default"), nullptr);
  EXPECT_EQ(FindTargetPortById(ZrQvyPortCommDev, kZrDefaultTargetPortId)->name, std::string("Default"));
  EXPECT_EQ(FindTargetPortById(7, kZrDefaultTargetPortId), nullptr);
  EXPECT_STREQ(GetResetModeName(4, ZircelGen2), "Block");
  EXPECT_EQ(GetResetModeName(4, ZircelGen1), nullptr);
  CMyCommDevPropMap props;
  props.Parse("Type=CommDev");
  EXPECT_EQ(props.GetPortTypeId(), ZrQvyPortCommDev);
  // Parsing again replaces the earlier properties; otherwise Type=CommDev would still be there.
  // Without a Type the port type is 0, which isn't the number of a port type in the table.
  props.Parse("PortName=LPT1");
  EXPECT_EQ(props.GetPortTypeId(), 0);

  struct Generation {
    ZircelGeneration generation;
    // Ids in the order they must be listed. The first generation has one more connection option
    // (4), the second two more modes (5 and 6).
    std::vector<int> connOptions, qlkModes;
    std::vector<std::string> resetModeNames;
  } const generations[] = {
      {ZircelGen2, {0, 1, 2, 3}, {2, 3, 4, 5, 6}, {"Default", "System", "Application", "Software", "Block"}},
      {ZircelGen1, {0, 1, 2, 3, 4}, {2, 3, 4}, {"Default", "System", "Application", "Software"}},
  };
  for (const Generation& g : generations) {
    SCOPED_TRACE(g.generation);
    CSetup setup(g.generation);
    setup.DeclareItems(TRUE);
    ZrLists options, modes;
    setup.ListConnOptions(&options);
    EXPECT_EQ(options.ids, g.connOptions);
    EXPECT_EQ(options.texts.front(), "(default)");
    // The last option differs between the generations, id 4 for the first and id 3 for the second,
    // and in both it's handed over with the flag set.
    EXPECT_EQ(options.texts.back(),
              g.generation == ZircelGen1 ? "Wait for target reset+" : "Keep application running+");
    setup.m_qlkMode.ListModes(&modes);
    EXPECT_EQ(modes.ids, g.qlkModes);
    std::vector<std::string> names;
    for (int i = 0; i < setup.m_resetMode.GetChoiceCount(); ++i) {
      std::string name;
      setup.m_resetMode.GetChoiceName(i, name);
      names.push_back(name);
    }
    EXPECT_EQ(names, g.resetModeNames);
  }

  // Only the device access port type offers clocks; a selection names its port type.
  CSetup setup(ZircelGen2);
  setup.DeclareItems(TRUE);
  // Default, communication device and a number outside the table: none of them may list a clock.
  for (int type : {1, 3, 7}) {
    ZrLists none;
    setup.ListJtagClocks(type, &none);
    EXPECT_TRUE(none.ids.empty()) << type;
  }
  ZrLists clocks, selected, ports, noPorts;
  setup.ListJtagClocks(ZrQvyPortZan, &clocks);
  EXPECT_EQ(clocks.ids, (std::vector<int>{1000, 2000, 5000, 10000, 20000}));
  EXPECT_EQ(clocks.texts.back(), "20 MHz");
  // CommDev alone offers no clocks, but the Type in the selection takes its place, and the five
  // clocks of ZAN are listed.
  setup.ListJtagClocksForSelection(ZrQvyPortCommDev, "Type=ZAN", &selected);
  EXPECT_EQ(selected.ids.size(), 5u);
  setup.ListTargetPortsForSelection("Type=Default", &ports);
  EXPECT_EQ(ports.texts, std::vector<std::string>{"Default"});
  // A selection without a Type leads to no port type and so to an empty list, not to the default
  // port.
  setup.ListTargetPortsForSelection("PortName=LPT1", &noPorts);
  EXPECT_TRUE(noPorts.ids.empty());
}

TEST_F(ZircelSetupTest, ResetModesFollowTheCoreGeneration) {
  struct Case {
    ZircelGeneration generation;
    const char* coreType;
    // The order counts as well as the content: first generation cores from ZR-1-3-1 on list 3
    // before 2. Without a core type nothing is listed, as the core generation is still 0.
    std::vector<int> listed;
  } const cases[] = {
      {ZircelGen2, nullptr, {}},         {ZircelGen2, "ZR-1-6E", {0, 1, 2, 4}}, {ZircelGen2, "zr-1-6p", {0, 1, 2, 4}},
      {ZircelGen1, "ZR-1-2", {}},        {ZircelGen1, "ZR-1-3", {0, 1}},        {ZircelGen1, "ZR-1-3-1", {0, 3, 2}},
      {ZircelGen1, "ZR-1-6", {0, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coreType ? c.coreType : "none");
    CInfo info(c.generation);
    CSetup setup(c.generation);
    setup.DeclareItems(TRUE);
    if (c.coreType) {
      ASSERT_TRUE(info.SetCoreGeneration(c.coreType));
    }
    ZrLists modes;
    // The return value is the number of modes handed to the lister, including 0 when there are
    // none.
    EXPECT_EQ(setup.ListResetModes(&modes, info), static_cast<int>(c.listed.size()));
    EXPECT_EQ(modes.ids, c.listed);
    // Only a core of generation 6 refuses a mode: 3 becomes 0.
    setup.m_resetMode.SetItemValue(ResetModeSoftware);
    // Only the second generation's types reach 6 here; the first generation's ZR-1-6 is core
    // generation 5 and keeps mode 3.
    const bool six = info.GetCoreGeneration() == 6;
    EXPECT_EQ(setup.ValidateResetMode(info) != 0, !six);
    EXPECT_EQ(setup.m_resetMode.GetItemValue(), six ? ResetModeDefault : ResetModeSoftware);
    setup.m_resetMode.SetItemValue(ResetModeBlock);
    // Validation is looser than the list: Block is accepted for every case here, even for first
    // generation cores that don't list it. A valid mode is therefore not proof that the mode was
    // offered.
    EXPECT_TRUE(setup.ValidateResetMode(info));
  }
}

TEST_F(ZircelSetupTest, TargetPortOfTheGeneralPage) {
  CSetup setup(ZircelGen2);
  setup.DeclareItems(TRUE);
  // The stored name is matched in any case, and setting the port by its id afterwards puts the
  // table's own spelling back.
  setup.m_targetPort.SetItemValue("default");
  EXPECT_EQ(setup.GetTargetPortId(), kZrDefaultTargetPortId);
  EXPECT_TRUE(setup.SetTargetPortById(kZrDefaultTargetPortId));
  EXPECT_EQ(setup.m_targetPort.GetItemValue(), "Default");
  EXPECT_EQ(setup.m_targetPortId.GetItemValue(), kZrDefaultTargetPortId);
  // An unknown id is refused, yet the call isn't without effect: the id item reads 0 afterwards.
  EXPECT_FALSE(setup.SetTargetPortById(0x1234));
  EXPECT_EQ(setup.m_targetPortId.GetItemValue(), 0u);
  setup.m_targetPort.SetItemValue("x");
  // Id 0 is accepted as the default port and replaces the unknown name "x".
  EXPECT_TRUE(setup.SetTargetPortById(0));
  EXPECT_EQ(setup.m_targetPort.GetItemValue(), "Default");
  // A communication device's "Type" picks the port type; an unknown one stays 3.
  setup.SetCommDevSel("Type=ZAN");
  EXPECT_EQ(setup.GetEffectivePortType(ZrQvyPortCommDev), ZrQvyPortZan);
  // The selection still says Type=ZAN, but it's consulted only when the given port type is
  // CommDev; other port types come back unchanged.
  EXPECT_EQ(setup.GetEffectivePortType(ZrQvyPortDefault), ZrQvyPortDefault);
  setup.SetCommDevSel("Type=UBQ2");
  EXPECT_EQ(setup.GetEffectivePortType(ZrQvyPortCommDev), ZrQvyPortCommDev);
}

TEST_F(ZircelSetupTest, InformationItemsOfBothGenerations) {
  CInfo info(ZircelGen2);
  // CInfo has its items from construction on and needs no call like DeclareItems. The count must
  // hold before the fixed index 47 is used below.
  ASSERT_EQ(info.GetCount(), 48u);
  for (UINT i = 0; i < info.GetCount(); ++i) {
    CSetupItemBase* item = info.GetItem(i);
    SCOPED_TRACE(item->GetName());
    EXPECT_EQ(item->GetId(), 0);
    EXPECT_TRUE(item->IsStored());
    const std::string name = item->GetName();
    // The member of the variant that may be read depends on vt, so the checks below look at the
    // type before they touch bstrVal. Four items don't start out empty or zero: IsMaster and
    // IsFakeDualCore are 1, DefSuspMode is 2 and ActualConnOption is "Default".
    Variant value;
    item->GetValue(&value);
    if (name == "IsMaster" || name == "IsFakeDualCore")
      EXPECT_EQ(value.vt == VT_I4 ? value.lVal : -1, 1);  // a flag as VT_I4
    else if (name == "DefSuspMode")
      EXPECT_EQ(value.lVal, 2);
    else if (value.vt == VT_BSTR)
      EXPECT_EQ(platform::BstrToUtf8(value.bstrVal), name == "ActualConnOption" ? "Default" : "");
    else
      EXPECT_EQ(value.lVal, 0);
  }
  EXPECT_STREQ(info.GetItem(0)->GetName(), "CoreName");
  EXPECT_STREQ(info.GetItem(47)->GetName(), "HsmBootEnabled");
  EXPECT_EQ(info.FindItem("hAsQlK", TRUE), &info.m_hasQlk);
  EXPECT_EQ(info.GetCoreGeneration(), 0);
  // ZR-1-6 is a type of the first generation, so the second refuses it and the core generation
  // stays 0, meaning unknown.
  EXPECT_FALSE(info.SetCoreGeneration("ZR-1-6"));
  EXPECT_EQ(info.GetCoreGeneration(), 0);

  const char* const kFirst[] = {"FullCoreName",
                                "ExtClock",
                                "IntClock",
                                "SysClock",
                                "EtkConnected",
                                "TestModeSupport",
                                "HaltedByReset",
                                "HaltedByBreak",
                                "PravEnaByDbg",
                                "VetrsgcBugHandlingAddr",
                                "DetectAbmModeType",
                                "AbmModeDetected",
                                "ResetDetected",
                                "ExpectedJtagId",
                                "CurrentIoinfo",
                                "LastIoinfo",
                                "AccessErrorCounter",
                                "AllowHandleSwBrpCacheBug",
                                "AllowHandleEdBootBug",
                                "AllowHandleFlashBug",
                                "AllowHandleAbmHeader",
                                "AllowHaltAfterReset",
                                "AllowHandleBromZr002Bug",
                                "AllowHandleEbuInitBug",
                                "AllowHandlePravZr028Bug",
                                "AllowSuspendPvxWhileHalted",
                                "HasQlk",
                                "HasXwp",
                                "HasXwpCan",
                                "NumOfSimioChannels",
                                "PtmTicksPerSecond",
                                "PtmLastTicks",
                                "PrsAvail",
                                "PrsUsage",
                                "PllCalc"};
  CInfo first(ZircelGen1);
  // ASSERT keeps kFirst[i] within the array in the loop below, which runs to the item count of the
  // object.
  ASSERT_EQ(first.GetCount(), std::size(kFirst));
  for (UINT i = 0; i < first.GetCount(); ++i) {
    SCOPED_TRACE(kFirst[i]);
    EXPECT_STREQ(first.GetItem(i)->GetName(), kFirst[i]);
    std::string text;
    first.GetItem(i)->Format(text);
    // Accepts the empty or zero text of whichever type the item has, so the table needs names
    // only. A first generation item with another starting value would fail here.
    EXPECT_TRUE(text.empty() || text == "n" || text == "0" || text == "0x00000000") << text;
  }
  EXPECT_EQ(first.FindItem("IsMaster", TRUE), nullptr);

  struct Type {
    const char* name;
    // The core generation isn't the number in the type's name: ZR-1-3-1 is 4 and ZR-1-6 is 5. A 0
    // marks a name that must be refused, such as ZR-1-6E, which only the second generation knows.
    int generation;
  } const types[] = {{"ZR-1-0", 1}, {"ZR-1-2", 2}, {"zr-1-3", 3}, {"zr-1-3-1", 4}, {"ZR-1-6", 5}, {"ZR-1-6E", 0}};
  for (const Type& t : types) {
    CInfo one(ZircelGen1);
    EXPECT_EQ(one.SetCoreGeneration(t.name) != 0, t.generation != 0) << t.name;
    EXPECT_EQ(one.GetCoreGeneration(), t.generation) << t.name;
  }
}

TEST_F(ZircelSetupTest, QlkModesTheControllerSupports) {
  struct Case {
    ZircelGeneration generation;
    // Without qlk no mode is supported, whatever the other flags say; with it mode 2 always is. In
    // the third case xwp and wideTest add 3 and 5, in the fourth xwpCan and wide add 4 and 6. The
    // first generation stops at 4 even with all flags set.
    BOOL qlk, xwp, xwpCan, wideTest, wide;
    std::vector<int> supported;
  } const cases[] = {
      {ZircelGen2, FALSE, TRUE, TRUE, TRUE, TRUE, {}},         {ZircelGen2, TRUE, FALSE, FALSE, FALSE, FALSE, {2}},
      {ZircelGen2, TRUE, TRUE, FALSE, TRUE, FALSE, {2, 3, 5}}, {ZircelGen2, TRUE, FALSE, TRUE, FALSE, TRUE, {2, 4, 6}},
      {ZircelGen1, TRUE, TRUE, TRUE, TRUE, TRUE, {2, 3, 4}},
  };
  for (const Case& c : cases) {
    CInfo info(c.generation);
    info.m_hasQlk.SetItemValue(c.qlk);
    info.m_hasXwp.SetItemValue(c.xwp);
    info.m_hasXwpCan.SetItemValue(c.xwpCan);
    info.m_hasWideQlkTest.SetItemValue(c.wideTest);
    info.m_hasWideQlk.SetItemValue(c.wide);
    std::vector<int> supported;
    // Runs past both ends of the modes 2 to 6, so that numbers outside them are shown to be
    // refused too.
    for (int mode = 0; mode <= 8; ++mode)
      if (info.IsQlkModeSupported(mode)) supported.push_back(mode);
    EXPECT_EQ(supported, c.supported);
    EXPECT_EQ(info.GetChangedMask(), 0u);  // information changes ask for nothing
  }
}

TEST_F(ZircelSetupTest, InitScriptCommandsAndRegisterNames) {
  CInitCmdList list;
  std::vector<int> accepted;
  // Tries a range of command ids instead of the known ones only, so that a command that becomes
  // supported by mistake is noticed.
  for (DWORD id = 1; id <= 16; ++id)
    if (list.IsCmdSupported(id)) accepted.push_back(static_cast<int>(id));
  EXPECT_EQ(accepted, (std::vector<int>{1, 2, 7}));
  EXPECT_FALSE(list.AddCmdText("SET16 0x10 0x20"));

  auto core = hostfakes::Make<fakes::CFakeCoreInfo>();
  // The fake core knows the second register only as EBU_ADDSEL2, without the R, and the third with
  // it. The name EBU_ADDRSEL2 therefore has to be translated before the core can resolve it, while
  // EBU_ADDRSEL3 must go through as it is.
  core->registerAddresses = {{"EBU_ADDSEL2", 0xF8000088}, {"EBU_ADDRSEL3", 0xF800008C}};
  ASSERT_TRUE(list.SetCoreInfo(static_cast<IZEBCoreInfo*>(core.Get())));
  struct Case {
    const char* token;
    BOOL names;
    BOOL parsed;
    DWORD value;
  } const cases[] = {
      {"ebu_addrsel2", TRUE, TRUE, 0xF8000088},  // resolved as EBU_ADDSEL2
      {"EBU_ADDRSEL3", TRUE, TRUE, 0xF800008C},  // the core knows the name itself
      {"EBU_ADDRSEL2", FALSE, FALSE, 0},         // names off: numbers only
      {"EBU_ADDRSEL1", TRUE, FALSE, 0},          // the core knows neither
      {"0x20", TRUE, TRUE, 0x20},
  };
  for (const Case& c : cases) {
    DWORD value = 0;
    EXPECT_EQ(list.ParseArg(c.token, c.names, value), c.parsed) << c.token;
    // After a failed parse the value isn't compared, so the 0 in those rows is only a filler.
    if (c.parsed) {
      EXPECT_EQ(value, c.value) << c.token;
    }
  }
}

TEST_F(ZircelSetupTest, InitScriptItemsNotifyCopiesAndDetachTheirEditingObject) {
  CSetup setup(ZircelGen2), other(ZircelGen2);
  setup.DeclareItems(TRUE);
  other.DeclareItems(TRUE);
  // These keys decide where a target database keeps the commands: "OnStart" is what makes the
  // section Core.OnStart in the database test above.
  EXPECT_EQ(setup.m_onStartScript.GetCmdListKey(), "OnStart");
  EXPECT_EQ(setup.m_onHaltScript.GetCmdListKey(), "OnHalt");
  EXPECT_EQ(setup.m_initScript.GetCmdListKey(), "");
  EXPECT_EQ(setup.m_onStartScript.GetScriptName(), "OnStartScript");

  // An equal script copies without a notification; a different one with the item's class.
  EXPECT_TRUE(setup.m_onStartScript.CopyFrom(other.m_onStartScript));
  EXPECT_EQ(setup.GetChangedMask(), 0u);
  ASSERT_TRUE(other.m_initScript.List().AddCmdText("WAIT 1"));
  ASSERT_TRUE(other.m_onHaltScript.List().AddCmdText("WAIT 2"));
  // The halt script is copied before the init script on purpose. The mask collects changes, so
  // only in this order can the test see that class 2 alone asks for an apply and not for a
  // reconnect.
  EXPECT_TRUE(setup.m_onHaltScript.CopyFrom(other.m_onHaltScript));
  EXPECT_TRUE(setup.IsApplyRequired());
  EXPECT_FALSE(setup.IsReconnectRequired());
  EXPECT_TRUE(setup.m_initScript.CopyFrom(other.m_initScript));
  EXPECT_TRUE(setup.IsReconnectRequired());

  // The editing object: one per item; after a reset the client's reference reaches no script.
  Variant first, second;
  setup.m_onHaltScript.GetValue(&first);
  setup.m_onHaltScript.GetValue(&second);
  ASSERT_EQ(first.vt, VT_DISPATCH);
  // Both calls must return the same object, so that two clients edit the same script and not
  // separate copies.
  EXPECT_EQ(first.pdispVal, second.pdispVal);
  ComPtr<DIZEBInitScript> script;
  ASSERT_EQ(first.pdispVal->QueryInterface(IID_PPV_ARGS(&script)), S_OK);
  Bstr text;
  EXPECT_EQ(script->GetText(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "WAIT 0x2\n");
  // The client still holds its reference to the editing object, so the object outlives the reset.
  // It's cut off from the script, and GetText must then fail instead of reaching an item that has
  // been reset.
  setup.RemoveAll();  // resets every item
  EXPECT_EQ(setup.m_onHaltScript.List().GetSize(), 0);
  EXPECT_EQ(script->GetText(&text), E_FAIL);
}

TEST_F(ZircelSetupTest, AutomationObjectsListGetAndSetByNameInAnyCase) {
  ComPtr<ZEBCompSetupImpl<CSetup>> setup;
  ASSERT_EQ(platform::CreateInstance(&setup), S_OK);
  setup->Collection().DeclareItems(TRUE);
  LONG count = 0;
  ASSERT_EQ(setup->Count(&count), S_OK);
  // The number of rows in kZrKeys with a master default; it has to follow when a key is added
  // there.
  EXPECT_EQ(count, 70);
  Bstr name;
  ASSERT_EQ(setup->Name(0, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "PortType");
  Variant value;
  ASSERT_EQ(setup->GetValue(Bstr("checkjtagid").Get(), &value), S_OK);
  // A BOOL item arrives as VT_I4 with 1 and not as VT_BOOL, so clients mustn't compare it with
  // VARIANT_TRUE.
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 1);
  VARIANT_BOOL done = VARIANT_FALSE;
  // An enumeration takes the entry's name as a string; the clock below takes a number. Both go
  // through the same SetValue and mark the setup as changed, just as a direct change would.
  ASSERT_EQ(setup->SetValue(Bstr("RESETMODE").Get(), Variant("System"), &done), S_OK);
  EXPECT_EQ(setup->Collection().m_resetMode.GetItemValue(), ResetModeSystem);
  ASSERT_EQ(setup->SetValue(Bstr("maxjtagclk").Get(), Variant(2000), &done), S_OK);
  EXPECT_EQ(setup->Collection().m_maxJtagClk.GetItemValue(), 2000u);
  EXPECT_TRUE(setup->Collection().IsReconnectRequired());

  ComPtr<ZEBCompInfoImpl<CInfo>> info;
  ASSERT_EQ(platform::CreateInstance(&info), S_OK);
  ASSERT_EQ(info->Count(&count), S_OK);
  EXPECT_EQ(count, 48);
  ASSERT_EQ(info->GetValue(Bstr("DEFSUSPMODE").Get(), &value), S_OK);
  EXPECT_EQ(value.lVal, 2);
  Bstr shown;
  ASSERT_EQ(info->ValueText(Bstr("ismaster").Get(), &shown), S_OK);
  // ValueText gives the text of Format, so the flag is "y" here, while GetValue gives such a flag
  // as the number 1.
  EXPECT_EQ(shown.Utf8(), "y");
}

TEST_F(ZircelSetupTest, TheModulesGenerationIsTheObjectsDefault) {
  // The module's generation is shared by the whole process. ASSERT ends the test before it's
  // altered if the starting point isn't the one restored below.
  ASSERT_EQ(GetZircelModuleGeneration(), ZircelGen2);
  SetZircelModuleGeneration(ZircelGen1);
  // Both objects take the generation when they're constructed, so they must be made between the
  // two calls that set it.
  CSetup setup;
  CInfo info;
  // Restored before the checks, so that the following tests find the second generation again
  // whatever the checks give. The objects already made keep the first generation.
  SetZircelModuleGeneration(ZircelGen2);
  EXPECT_EQ(setup.GetGeneration(), ZircelGen1);
  // No DeclareItems is called here, yet the first generation's 72 keys are there. The second
  // generation's setup in the first test is empty until its keys are declared, because it has to
  // be told whether the core is the master.
  EXPECT_EQ(setup.GetCount(), 72u);
  EXPECT_EQ(info.GetCount(), 35u);
}

}  // namespace
