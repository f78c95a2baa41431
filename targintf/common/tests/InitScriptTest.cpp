// Init commands and init scripts: the command grammar with its errors and register names, the
// text form, the "InitCmd%d" storage form, the two script modes (checking, splitting, converting,
// loading and saving) and the script object by slot in both modes.
#include <gtest/gtest.h>

#include <cstring>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/tests/HostFakes.h"
#include "targintf/common/InitScriptBase.h"
#include "targintf/common/ZEBInitScript.h"
#include "targintf/common/ZEBTargInitCmdList.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

KRV_DEFINE_GUID(kInitScriptComponent, "0E1B7C55-3A4F-4C9E-9B61-2D7A8F10C3E4");

// A target interface's list: SET, COPY, WAIT and DISWDT.
class CTestCmdList : public CZEBTargInitCmdList {
 public:
  // SRST is left out on purpose: the grammar knows the name, so "SRST" must fail with error 6 (not
  // supported), while a name it does not know, such as FOO, fails with error 2.
  BOOL IsCmdSupported(DWORD id) const override { return id == kSet || id == kCopy || id == kWait || id == kDisWdt; }
};

// The list is a public member so that a test can read its error code and size directly, even when
// the script itself only returned FALSE.
class CTestScript : public CInitScriptBase {
 public:
  // An empty cmdListKey puts the "InitCmd%d" entries straight into the storage given to Save and
  // Load; otherwise they go under the child key of that name.
  explicit CTestScript(BOOL cmdListMode, const char* cmdListKey = "") {
    SetScriptMode("InitScript", cmdListMode, cmdListKey);
  }
  CZEBTargInitCmdList& GetInitCmdList() override { return list; }
  void OnChanged() override { ++changed; }
  // Reads the lines back through the script's own accessors, so the result depends on the mode:
  // "SET 1 2" comes back as "SET 0x1 0x2" from a command list, but unchanged from a script.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < GetLineCount(); ++i) {
      std::string line;
      GetLine(i, line);
      lines.push_back(line);
    }
    return lines;
  }
  CTestCmdList list;
  int changed = 0;
};

struct Parsed {
  bool ok;
  int error;
  std::string text;  // the error text, or the record's numeric text
};

// Parses the text and formats the record again in numeric form, adding the parameter count so that
// dropped operands show: "SET 1 2 3 4" gives "SET 0x1 0x2 0x3 #3". The list's error is read only
// after a failure; a success reports a literal 0.
Parsed Parse(CZEBTargInitCmdList& list, const char* text) {
  InitCmdEntry cmd;
  if (!list.ParseCmd(text, cmd)) return {false, list.GetLastError(), list.GetLastErrorText()};
  std::string form;
  EXPECT_TRUE(list.FormatCmd(cmd, form, TRUE));
  return {true, 0, form + " #" + std::to_string(cmd.count)};
}

// The core starts without registers; a test fills registerAddresses before it parses or formats a
// name.
ComPtr<fakes::CFakeCoreInfo> MakeCore() {
  ComPtr<fakes::CFakeCoreInfo> core;
  EXPECT_EQ(platform::CreateInstance(&core), S_OK);
  return core;
}

// The order matters: the table runs before a core is attached, so "SET PSW 1" fails with 5 there,
// succeeds once the core knows PSW, and fails with 5 again after Reset.
TEST(InitCmdListTest, GrammarErrorsAndRegisterNames) {
  CTestCmdList list;
  const struct {
    const char* text;
    Parsed expected;
  } cases[] = {
      {"", {false, 7, "Empty lines not supported !"}},
      {",, ", {false, 1, "Syntax error in command ',, ' !"}},
      {"FOO 1", {false, 2, "Unknown command 'FOO 1' !"}},
      {"SET 0x10", {false, 3, "Missing parameter in command 'SET 0x10' !"}},
      {"SET 0x10 zz", {false, 5, "Invalid parameter in command 'SET 0x10 zz' !"}},
      {"SET PSW 1", {false, 5, "Invalid parameter in command 'SET PSW 1' !"}},  // no core attached
      {"SRST", {false, 6, "Command 'SRST' not supported !"}},
      {"SET 1 2 3 4", {true, 0, "SET 0x1 0x2 0x3 #3"}},
      {"set,0x10 0x12 0xFF", {true, 0, "SET 0x10 0x12 0xFF #3"}},
      {"SET 0x10, 0x12", {true, 0, "SET 0x10 0x12 #2"}},
      {"DISWDT x", {true, 0, "DISWDT #0"}},
      {"WAIT 10 20", {true, 0, "WAIT 0xA #1"}},
      {"copy -1 10h", {true, 0, "COPY 0xFFFFFFFF 0x10 #2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed got = Parse(list, c.text);
    EXPECT_EQ(got.ok, c.expected.ok);
    EXPECT_EQ(got.error, c.expected.error);
    EXPECT_EQ(got.text, c.expected.text);
  }
  // A null text is treated like an empty one and gives the same code, 7.
  InitCmdEntry scratch;
  EXPECT_FALSE(list.ParseCmd(nullptr, scratch));
  EXPECT_EQ(list.GetLastError(), 7);

  // Messages without a text keep their "%s"; codes outside 1 to 7 change only the code.
  list.SetError(4, nullptr);
  EXPECT_EQ(list.GetLastErrorText(), "Unknown register name !");
  list.SetError(2, nullptr);
  EXPECT_EQ(list.GetLastErrorText(), "Unknown command '%s' !");
  list.SetError(9, "x");
  EXPECT_EQ(list.GetLastError(), 9);
  EXPECT_EQ(list.GetLastErrorText(), "Unknown command '%s' !");

  // Register names through the core: flagged positions only, the first 32 bytes of a token.
  auto core = MakeCore();
  const std::string longName(32, 'R');
  core->registerAddresses = {{"PSW", 0xFE04}, {longName, 0xF0001000}};
  ASSERT_TRUE(list.SetCoreInfo(static_cast<IZEBCoreInfo*>(core.Get())));
  EXPECT_EQ(Parse(list, "SET PSW 1").text, "SET 0xFE04 0x1 #2");
  // The token is 40 characters long, 32 times R and then TAILTAIL. It is cut to its first 32
  // before the lookup, so it still finds longName.
  EXPECT_EQ(Parse(list, ("SET " + longName + "TAILTAIL 1").c_str()).text, "SET 0xF0001000 0x1 #2");
  EXPECT_EQ(Parse(list, "SET 1 PSW").error, 5);  // the value is a number only
  EXPECT_EQ(Parse(list, "COPY 4 PSW").text, "COPY 0x4 0xFE04 #2");
  list.Reset();  // lets go of the core
  EXPECT_EQ(Parse(list, "SET PSW 1").error, 5);
}

TEST(InitCmdListTest, TextFormsParseBackByteForByte) {
  CTestCmdList list;
  auto core = MakeCore();
  core->registerAddresses = {{"PSW", 0xFE04}};
  list.SetCoreInfo(static_cast<IZEBCoreInfo*>(core.Get()));
  // The values cover the top bit and all bits set, which a signed conversion could spoil. Unused
  // parameters are zero because the records are compared as raw memory below.
  const InitCmdEntry records[] = {
      {CZEBTargInitCmdList::kSet, 3, {0xFE04, 0x80000000, 0xFFFFFFFF}},
      {CZEBTargInitCmdList::kCopy, 2, {0, 0xFE04, 0}},
      {CZEBTargInitCmdList::kWait, 1, {7, 0, 0}},
      {CZEBTargInitCmdList::kDisWdt, 0, {0, 0, 0}},
  };
  for (const InitCmdEntry& record : records) {
    std::string numeric;
    // The numeric form has to be asked for: with the core attached, 0xFE04 would otherwise be
    // written as PSW.
    ASSERT_TRUE(list.FormatCmd(record, numeric, TRUE));
    SCOPED_TRACE(numeric);
    InitCmdEntry parsed;
    ASSERT_TRUE(list.ParseCmd(numeric.c_str(), parsed));
    // Comparing every byte also checks that ParseCmd clears the parameters the command did not
    // give, such as the third one of "COPY 0x0 0xFE04".
    EXPECT_EQ(0, memcmp(&parsed, &record, sizeof record));
    EXPECT_EQ(sizeof parsed, 16u);
  }
  std::string text;
  ASSERT_TRUE(list.FormatCmd(records[0], text, FALSE));
  EXPECT_EQ(text, "SET PSW 0x80000000 0xFFFFFFFF");
  // Address 0 belongs to no register of the core, so it stays a number next to the resolved PSW.
  ASSERT_TRUE(list.FormatCmd(records[1], text, FALSE));
  EXPECT_EQ(text, "COPY 0x0 PSW");
  EXPECT_FALSE(list.FormatCmd(InitCmdEntry{99, 0, {}}, text, TRUE));
  EXPECT_EQ(list.GetLastError(), 2);
  // A record has room for three parameters, so a count of 4 is refused even though the command id
  // is valid.
  EXPECT_FALSE(list.FormatCmd(InitCmdEntry{1, 4, {}}, text, TRUE));

  // A copy takes the other list's core and drops what this list does not support.
  CTestCmdList copy;
  // copy was not given a core of its own, so PSW in its text shows that CopyFrom passed the core
  // on along with the records.
  ASSERT_TRUE(list.AddCmd(records[0]));
  ASSERT_TRUE(copy.CopyFrom(list));
  ASSERT_TRUE(copy.GetCmdText(0, text, FALSE));
  EXPECT_EQ(text, "SET PSW 0x80000000 0xFFFFFFFF");
  EXPECT_TRUE(copy.IsEqual(list));
}

// ---- storages ----

class InitScriptStorageTest : public HandlerFixture {
 protected:
  // handler_ belongs to the base fixture, so the base SetUp runs first. If opening the file fails
  // here, the fatal assertion keeps the test body from running with an unopened root_.
  void SetUp() override {
    HandlerFixture::SetUp();
    ASSERT_EQ(handler_->OpenFile(ZEBStorageIni, Bstr(files_.Path() + "/setup.ini").Get(), 1, 0, root_), S_OK);
  }
  // The default "<missing>" tells an entry that does not exist from one stored as an empty string.
  std::string Entry(const char* name) {
    std::string text;
    root_.ReadString(name, text, "<missing>");
    return text;
  }
  // The descriptions of the errors reported to the sink.
  static std::vector<std::string> Reported(hostfakes::CRecordingDiag& diag) {
    std::vector<std::string> texts;
    for (auto& info : diag.errors->pushed) {
      Bstr text;
      info->GetDescription(&text);
      texts.push_back(text.Utf8());
    }
    return texts;
  }

  // Members are destroyed in reverse order, so root_ goes before the TempDir object that holds its
  // file.
  TempDir files_;
  CZEBStorageWrapper root_;
};

TEST_F(InitScriptStorageTest, CommandEntriesSaveOverALongerListAndLoadToTheGap) {
  // Five old entries are overwritten by three commands. Save writes 0 to 2 and removes only entry
  // 3; entry 4 stays behind, but the gap at 3 ends the next Load before reaching it.
  for (int i = 0; i < 5; ++i) root_.WriteString(platform::Format("InitCmd%d", i).c_str(), "WAIT 1");
  CTestCmdList list;
  for (const char* text : {"SET 0x10 0x20", "WAIT 5", "COPY 1 2 0xFF"}) ASSERT_TRUE(list.AddCmdText(text));
  EXPECT_TRUE(list.Save(root_));
  EXPECT_EQ(Entry("InitCmd0"), "SET 0x10 0x20");
  EXPECT_EQ(Entry("InitCmd2"), "COPY 0x1 0x2 0xFF");
  EXPECT_EQ(Entry("InitCmd3"), "<missing>");
  EXPECT_EQ(Entry("InitCmd4"), "WAIT 1");

  CTestCmdList loaded;
  // Loading three commands, not four, proves that the leftover InitCmd4 is not picked up.
  EXPECT_TRUE(loaded.Load(root_, nullptr));
  EXPECT_TRUE(loaded.IsEqual(list));

  // A faulty entry is skipped, logged above level 9, and makes the result FALSE.
  root_.WriteString("InitCmd1", "SRST");
  hostfakes::CRecordingDiag diag(&kInitScriptComponent);
  diag.helper.SetLogLevel(10, diag.log, nullptr);
  EXPECT_FALSE(loaded.Load(root_, &diag.helper));
  // The SET and COPY entries remain: a faulty entry does not end the loading as a gap does. The
  // three commands from the first Load are gone, so Load replaces the content instead of adding to
  // it.
  EXPECT_EQ(loaded.GetSize(), 2);
  EXPECT_TRUE(diag.Logged("Invalid init command: SRST !"));
}

TEST(InitScriptTest, ScriptChecksAndSplitting) {
  CTestScript script(FALSE);
  ASSERT_TRUE(script.SetText("; comment\n\nSET 0x10 0x20\nFOO\n", FALSE));
  int errors = -1;
  EXPECT_FALSE(script.CheckScript(errors));
  EXPECT_EQ(errors, 1);
  // A line state is -1 for a line with nothing to check or not yet checked, 0 for a valid command,
  // and otherwise the command list's error code, here 2 for the unknown FOO.
  EXPECT_EQ(script.GetLineState(0), -1);
  EXPECT_EQ(script.GetLineState(1), -1);
  EXPECT_EQ(script.GetLineState(2), 0);
  EXPECT_EQ(script.GetLineState(3), 2);
  std::string message;
  // The search starts after the given index, so -1 covers the whole script and passing the last
  // hit continues from there. The index counts from 0, unlike the line numbers in the reported
  // messages.
  EXPECT_EQ(script.FindErrorLine(-1, &message), 3);
  EXPECT_EQ(message, "Unknown command 'FOO' !");
  EXPECT_EQ(script.FindErrorLine(3, nullptr), -1);
  // A script with a faulty line yields no command list at all, not a partial one.
  EXPECT_EQ(script.GetCmdList(), nullptr);
  EXPECT_FALSE(script.AllLinesUnchecked(errors));
  script.ResetLineStates();
  EXPECT_TRUE(script.AllLinesUnchecked(errors));

  // A final newline ends a line and does not start another, so "WAIT 1\n" is one line and "WAIT
  // 1\n\n" is two. Script mode stores any line; command-list mode stops at the first line it
  // cannot parse, which is why the empty line leaves one command and error 7.
  const struct {
    const char* text;
    BOOL cmdListMode;
    BOOL ok;
    std::vector<std::string> lines;
    int error;  // of the command list after a failure; the faulty script lines otherwise
  } cases[] = {
      {"SET 1 2\n\nWAIT 5", FALSE, TRUE, {"SET 1 2", "", "WAIT 5"}, 0},
      {"SET 1 2\n\nWAIT 5", TRUE, FALSE, {"SET 0x1 0x2"}, 7},
      {"WAIT 1\n", FALSE, TRUE, {"WAIT 1"}, 0},
      {"WAIT 1\n\n", FALSE, TRUE, {"WAIT 1", ""}, 0},
      {"", TRUE, TRUE, {}, 0},
      // CR LF ends split at LF keep the CR: harmless in a script, a failure in a command list.
      {"SET 1 2\r\nWAIT 5\r\nFOO\r\n", FALSE, TRUE, {"SET 1 2\r", "WAIT 5\r", "FOO\r"}, 1},
      {"SET 1 2\r\nWAIT 5\r\n", TRUE, FALSE, {}, 5},
      {"DISWDT\r\n", TRUE, FALSE, {}, 2},
  };
  // With a CR kept, the token "2\r" is no valid number in a command list (error 5), and "DISWDT\r"
  // is no known command (error 2). In script mode only FOO counts as faulty, so the number of
  // errors is 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CTestScript split(c.cmdListMode);
    EXPECT_EQ(split.SetText(c.text, FALSE), c.ok);
    EXPECT_EQ(split.Lines(), c.lines);
    if (!c.ok) {
      EXPECT_EQ(split.list.GetLastError(), c.error);
    } else if (!c.cmdListMode) {
      split.CheckScript(errors);
      EXPECT_EQ(errors, c.error);
    }
  }

  // CR LF separators when asked; the text form follows the mode.
  CTestScript crlf(TRUE);
  // TRUE makes SetText split at CR LF, so no CR is left in the last token and the text that fails
  // in the table above is accepted here.
  ASSERT_TRUE(crlf.SetText("SET 1 2\r\nWAIT 5\r\n", TRUE));
  std::string text;
  crlf.GetText(text, TRUE);
  EXPECT_EQ(text, "SET 0x1 0x2\r\nWAIT 0x5\r\n");
  EXPECT_EQ(crlf.GetCmdList(), &crlf.list);
  // CheckLine accepts a comment even in command-list mode, where it could not be stored as a
  // command.
  EXPECT_TRUE(crlf.CheckLine("  # note"));
  EXPECT_FALSE(crlf.CheckLine("SRST"));
  EXPECT_EQ(crlf.CheckCommand("SRST", &message), 6);
  EXPECT_EQ(message, "Command 'SRST' not supported !");
}

TEST_F(InitScriptStorageTest, ConvertedListSavesAsScriptAndDropsTheCommandEntries) {
  // The indices have gaps between them because the removal must cover the whole range and not stop
  // at the first missing entry, as Load does.
  for (int i : {0, 50, 98, 99}) root_.WriteString(platform::Format("InitCmd%d", i).c_str(), "WAIT 1");
  CTestScript script(TRUE);
  ASSERT_TRUE(script.AddLine("SET 1 2"));
  ASSERT_TRUE(script.AddLine("WAIT 5"));
  EXPECT_TRUE(script.ConvertToScript());
  EXPECT_FALSE(script.IsCmdListMode());
  EXPECT_TRUE(script.GetDropOldCmds());
  EXPECT_EQ(script.list.GetSize(), 0);
  // Converting leaves an empty line after the commands, so two commands become three lines.
  EXPECT_EQ(script.Lines(), (std::vector<std::string>{"SET 0x1 0x2", "WAIT 0x5", ""}));

  ASSERT_TRUE(script.Save(root_));
  for (int i : {0, 50, 98}) EXPECT_EQ(Entry(platform::Format("InitCmd%d", i).c_str()), "<missing>") << i;
  EXPECT_EQ(Entry("InitCmd99"), "WAIT 1");  // only 0 to 98

  CTestScript loaded(FALSE);
  EXPECT_TRUE(loaded.Load(root_, nullptr));
  // The empty last line has to survive the round trip too, or the two scripts would differ.
  EXPECT_TRUE(loaded.IsEqual(script));
  ASSERT_NE(loaded.GetCmdList(), nullptr);
  // The empty line is valid but adds no command, so three lines give a list of two.
  EXPECT_EQ(loaded.list.GetSize(), 2);

  // A copy takes the mode and the lines; a command-list item differs from a script.
  CTestScript copy(TRUE);
  // The copy begins in the other mode, so equality after Copy shows that the mode was taken over
  // along with the lines.
  EXPECT_FALSE(copy.IsEqual(script));
  copy.Copy(script);
  EXPECT_TRUE(copy.IsEqual(script));

  ComPtr<fakes::CFakeStdioFile> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  CZEBStdioFileWrapper file;
  ASSERT_TRUE(file.Create(static_cast<DIZEBStdioFile*>(fake.Get())));
  CTestScript empty(TRUE);
  empty.Dump(file);
  script.Dump(file);
  EXPECT_EQ(fake->lines,
            (std::vector<std::string>{"  InitScript Commands:\n", "    No commands defined\n", "  InitScript Script:\n",
                                      "    SET 0x1 0x2\n", "    WAIT 0x5\n", "    \n"}));
}

TEST_F(InitScriptStorageTest, AFaultyScriptLoadsWithItsStatesAndReportsFromLevel50) {
  root_.WriteString("Version", "1");  // the ini storage writes a text section only into an existing file
  ASSERT_TRUE(root_.WriteText("InitScript", "SET 1 2\nFOO\n; fine\nSET 1\n"));
  std::string back;
  ASSERT_TRUE(root_.ReadText("InitScript", back));
  // Reading the text back first makes sure the storage kept the LF line ends, so a later failure
  // points at the script and not at the storage.
  ASSERT_EQ(back, "SET 1 2\nFOO\n; fine\nSET 1\n");
  for (DWORD level : {50u, 49u}) {
    SCOPED_TRACE(level);
    hostfakes::CRecordingDiag diag(&kInitScriptComponent);
    diag.helper.SetLogLevel(level, diag.log, nullptr);
    CTestScript script(FALSE);
    // Load returns FALSE for the faults but keeps all four lines and their states, at both log
    // levels; only the reporting depends on the level.
    EXPECT_FALSE(script.Load(root_, &diag.helper));
    EXPECT_EQ(script.GetLineCount(), 4);
    EXPECT_EQ(script.GetLineState(3), 3);
    const std::vector<std::string> expected =
        level >= 50
            ? std::vector<std::string>{"Script 'InitScript' contains 2 errors !", "  Line 2: Unknown command 'FOO' ! ",
                                       "  Line 4: Missing parameter in command 'SET 1' ! "}
            : std::vector<std::string>{};
    EXPECT_EQ(Reported(diag), expected);
  }
  // No entry: nothing changes.
  CTestScript kept(FALSE);
  kept.AddLine("x");
  // Changing the name keeps the line already added. As nothing is stored under "Other", Load
  // returns TRUE without checking that line, although "x" is no command.
  kept.SetScriptMode("Other", FALSE, "");
  EXPECT_TRUE(kept.Load(root_, nullptr));
  EXPECT_EQ(kept.GetLineCount(), 1);
}

TEST_F(InitScriptStorageTest, CommandListUnderAChildKeyAndItsExecFlag) {
  CTestScript script(TRUE, "InitScript");
  ASSERT_TRUE(script.AddLine("WAIT 3"));
  ASSERT_TRUE(script.Save(root_));
  // The flag is written by hand into the same child key that Save used for the commands, which is
  // where LoadExecFlag looks for it.
  CZEBStorageWrapper key;
  ASSERT_TRUE(root_.OpenKey("InitScript", TRUE, key));
  key.WriteFlag("ExecInitCmds", 1);

  CTestScript loaded(TRUE, "InitScript");
  EXPECT_TRUE(loaded.Load(root_, nullptr));
  EXPECT_TRUE(loaded.IsEqual(script));
  CSetupItem_BOOL flag;
  flag.Init(nullptr, "ExecInitCmds", FALSE, 0, TRUE, FALSE);
  EXPECT_TRUE(loaded.LoadExecFlag(root_, flag));
  EXPECT_TRUE(flag.GetVariable());
  CTestScript missing(TRUE, "Nothing");
  EXPECT_TRUE(missing.Load(root_, nullptr));  // no key: no error
  missing.SetScriptMode("Nothing", TRUE, "Nothing");
  // The flag is TRUE from the load above, so it is set to FALSE first; a stored or invented TRUE
  // would then be noticed.
  flag.SetVariable(FALSE);
  missing.LoadExecFlag(root_, flag);  // nothing stored: the flag keeps its value
  EXPECT_FALSE(flag.GetVariable());
  missing.SetScriptMode("Nothing", FALSE, "");
  EXPECT_FALSE(missing.LoadExecFlag(root_, flag));  // script mode has no flag
}

// ---- the script object ----

class CCountingOwner : public CSetupItemCollectionBase {
 public:
  // Counts the change notices the item sends to its owner, which shows whether an operation
  // altered the content, whatever result it returned.
  WORD OnItemChanged(const char*, WORD) override {
    ++changes;
    return 0;
  }
  int changes = 0;
};

class InitScriptObjectTest : public ::testing::Test {
 protected:
  // The script object is reached as a client would reach it, through the item's value as a
  // dispatch pointer. script_ holds its own reference, so the object stays valid after the local
  // Variant is gone.
  void SetUp() override {
    item_.Init(&owner_, "InitScript", 0, TRUE);
    Variant value;
    item_.GetValue(&value);
    ASSERT_EQ(value.vt, VT_DISPATCH);
    ASSERT_EQ(value.pdispVal->QueryInterface(IID_PPV_ARGS(&script_)), S_OK);
  }
  std::pair<HRESULT, VARIANT_BOOL> Add(const char* line) {
    // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so a call that leaves its output untouched
    // cannot pass for either answer.
    auto added = static_cast<VARIANT_BOOL>(7);
    const HRESULT hr = script_->AddLine(Bstr(line).Get(), &added);
    return {hr, added};
  }
  // Tells a null string from an empty one: a line out of range must return S_FALSE together with
  // an allocated empty string.
  std::pair<HRESULT, std::string> Line(LONG index) {
    Bstr text;
    const HRESULT hr = script_->Line(index, &text);
    return {hr, text.Get() ? text.Utf8() : "<null>"};
  }
  LONG Count() {
    LONG count = -1;
    EXPECT_EQ(script_->Count(&count), S_OK);
    return count;
  }

  CCountingOwner owner_;
  CSetupItem_InitScriptT<CTestCmdList> item_;
  ComPtr<DIZEBInitScript> script_;
};

TEST_F(InitScriptObjectTest, EveryOperationBySlotInBothModes) {
  // The HRESULT and the flag carry the same answer: S_OK goes with VARIANT_TRUE and S_FALSE with
  // VARIANT_FALSE.
  const std::pair<HRESULT, VARIANT_BOOL> yes{S_OK, VARIANT_TRUE}, no{S_FALSE, VARIANT_FALSE};
  // Command-list mode: a comment is acceptable but not appended.
  EXPECT_EQ(Add("; comment"), yes);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Add("FOO"), no);
  EXPECT_EQ(owner_.changes, 0);  // nothing appended
  EXPECT_EQ(Add("SET 1 2"), yes);
  EXPECT_EQ(owner_.changes, 1);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Line(0), (std::pair<HRESULT, std::string>{S_OK, "SET 0x1 0x2"}));
  EXPECT_EQ(Line(1), (std::pair<HRESULT, std::string>{S_FALSE, ""}));
  Bstr text;
  EXPECT_EQ(script_->Item(0, &text), S_OK);
  EXPECT_EQ(text.Utf8(), "SET 0x1 0x2");
  EXPECT_EQ(script_->Name(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "InitScript");
  auto flag = static_cast<VARIANT_BOOL>(7);
  EXPECT_EQ(script_->CheckLine(Bstr("SRST").Get(), &flag), S_FALSE);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(script_->IsCmdList(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  const int changes = owner_.changes;
  // SetText replaces the old command, stores WAIT 1, fails at FOO and does not go on to WAIT 2. It
  // returns S_FALSE, yet the owner is notified once.
  EXPECT_EQ(script_->SetText(Bstr("WAIT 1\nFOO\nWAIT 2").Get(), &flag), S_FALSE);
  EXPECT_EQ(Count(), 1);                   // the lines before the faulty one
  EXPECT_EQ(owner_.changes, changes + 1);  // the content changed all the same
  Variant result;
  EXPECT_EQ(script_->Reserved13(Variant(), &result), E_FAIL);
  EXPECT_EQ(script_->Reserved29(Variant(), nullptr), E_POINTER);
  EXPECT_EQ(script_->Count(nullptr), E_POINTER);

  // Converting switches to script mode once.
  EXPECT_EQ(script_->ConvertToScript(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(script_->IsCmdList(&flag), S_FALSE);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(script_->ConvertToScript(&flag), S_FALSE);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(Count(), 2);  // the command and the empty line

  // Script mode: comments are lines, "a\nb\n" is two lines, both faulty.
  EXPECT_EQ(Add("; comment"), yes);
  EXPECT_EQ(Count(), 3);
  // In script mode SetText succeeds even with faulty lines, because it does not check them;
  // CheckScript finds both.
  EXPECT_EQ(script_->SetText(Bstr("a\nb\n").Get(), &flag), S_OK);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(script_->GetText(&text), S_OK);
  EXPECT_EQ(text.Utf8(), "a\nb\n");
  LONG errors = -1;
  EXPECT_EQ(script_->CheckScript(&errors), S_FALSE);
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(item_.GetLineState(1), 2);
  EXPECT_EQ(script_->Clear(), S_OK);
  EXPECT_EQ(Count(), 0);
  // A script without lines has no faults, so the result changes from S_FALSE to S_OK.
  EXPECT_EQ(script_->CheckScript(&errors), S_OK);

  // The item's reset detaches the object.
  item_.Reset();
  // script_ still holds the object after the item's reset, so its calls must answer E_FAIL instead
  // of reaching the item.
  EXPECT_EQ(script_->Count(&errors), E_FAIL);
  EXPECT_EQ(script_->Clear(), E_FAIL);
  EXPECT_EQ(script_->AddLine(Bstr("WAIT 1").Get(), &flag), E_FAIL);
}

}  // namespace
