// The history list: its order and limits, its stored form in an ini profile (read back by
// configparser) and in a compound-file storage node, and its log lines for unusable nodes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/base/profile/IniProfile.h"
#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/controls/History.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/OutsideTool.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// Feeds texts to a history and compares the whole list, newest first, as a vector of strings. The
// ini and storage tests write inside an inner block, so that the histories in it are destroyed
// before the result is examined. The result is then read by a second history, by the profile or by
// an outside parser. The last test instead reads the thread's error information, which a failing
// load or save fills in.
std::vector<std::string> HistoryTexts(const CHistory& history) {
  std::vector<std::string> texts;
  for (CHistory::POSITION pos = history.GetHeadPosition(); pos;) texts.push_back(history.GetNext(pos));
  return texts;
}

using Texts = std::vector<std::string>;

// Every case starts from a fresh history. The additions run from oldest to newest and the expected
// list from newest to oldest, so the two columns read in opposite directions.
TEST(HistoryTest, MostRecentFirstWithoutDuplicatesWithinTheMaximum) {
  const Texts ten = {"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"};
  const struct {
    const char* name;
    Texts added;  // in this order
    // Zero leaves the maximum alone, because the loop calls SetMaxCnt only for other values.
    unsigned maxCnt;
    Texts expected;
  } cases[] = {
      {"a b a", {"a", "b", "a"}, 0, {"a", "b"}},
      {"empty texts change nothing", {"a", "", "b", ""}, 0, {"b", "a"}},
      {"case counts", {"a", "A"}, 0, {"A", "a"}},
      {"eleventh drops the oldest",
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
       0,
       {"10", "9", "8", "7", "6", "5", "4", "3", "2", "1"}},
      {"a known one moves to the head",
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "3"},
       0,
       {"3", "9", "8", "7", "6", "5", "4", "2", "1", "0"}},
      {"a smaller maximum is ignored", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, 5, ten},
      {"a larger maximum holds more",
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"},
       12,
       {"11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CHistory history;
    if (c.maxCnt) history.SetMaxCnt(c.maxCnt);
    for (const std::string& text : c.added) history.AddHead(text.c_str());
    EXPECT_EQ(HistoryTexts(history), c.expected);
    // Ten is the floor: asking for 5 still reports at least 10 and keeps all ten texts, while
    // asking for 12 lets the twelve-text case keep everything.
    EXPECT_GE(history.GetMaxCnt(), 10u);
  }
}

class HistoryIniTest : public ::testing::Test {
 protected:
  // The default section as configparser reads it, "name=value" lines in file order.
  std::string Parsed() {
    // Gives a marker text instead of failing, so the caller can tell a machine without the
    // interpreter from a file that did not parse.
    if (access("/usr/bin/python3", X_OK) != 0) return "(no python3)";
    const std::string out = files_.Path() + "/parsed.txt";
    // The line breaks sit inside the shell's single quotes, so Python receives a multi-line
    // program. RawConfigParser leaves percent signs alone, and optionxform=str keeps the case of
    // names, which would otherwise come back as "adr0".
    const std::string command =
        "/usr/bin/python3 -c 'import configparser,sys\nc=configparser.RawConfigParser()\nc.optionxform=str\n"
        "c.read(sys.argv[1])\nfor k,v in c[\"Main\"].items(): print(k+\"=\"+v)' '" +
        path_ + "' > '" + out + "'";
    if (std::system(command.c_str()) != 0) return "(failed)";
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Must stay declared before path_, whose initialiser calls files_.Path(); members are
  // initialised in declaration order.
  TempDir files_;
  std::string path_ = files_.Path() + "/history.ini";
};

TEST_F(HistoryIniTest, SavingWritesEveryEntryAndPadsBeyondTheList) {
  {
    Profile::CIniProfile ini(path_.c_str(), "Main");
    CHistory history;
    history.SetKeyName("Adr");
    // Added last, "buf+4" becomes entry 0 and "0x10" entry 2. Entries 3 to 9 are written empty to
    // fill the maximum of ten.
    for (const char* text : {"0x10", "main", "buf+4"}) history.AddHead(text);
    history.Save(&ini);
  }
  const std::string parsed = Parsed();
  // Comes before the comparison, which would otherwise take the marker text for file content.
  KRV_NEED_TOOL(parsed != "(no python3)", "python3");
  EXPECT_EQ(parsed, "Adr0=buf+4\nAdr1=main\nAdr2=0x10\nAdr3=\nAdr4=\nAdr5=\nAdr6=\nAdr7=\nAdr8=\nAdr9=\n");

  // A raised maximum writes as many entries.
  {
    Profile::CIniProfile ini(path_.c_str(), "Main");
    CHistory history;
    history.SetKeyName("Adr");
    history.SetMaxCnt(20);
    history.AddHead("x");
    history.Save(&ini);
  }
  // The file still held "main" and "0x10" under Adr1 and Adr2 from the first save. The padding has
  // to blank them, or a later load would bring them back behind "x".
  std::string twenty = "Adr0=x\n";
  for (int i = 1; i < 20; ++i) twenty += "Adr" + std::to_string(i) + "=\n";
  EXPECT_EQ(Parsed(), twenty);
}

TEST_F(HistoryIniTest, LoadingStopsAtTheFirstEmptyEntryAndBoundHistoriesSaveAtTheirEnd) {
  {
    std::ofstream out(path_);
    // Input2 is empty, so loading ends there and Input3 is not reached.
    out << "[Main]\nInput0=one\nInput1=two\nInput2=\nInput3=after the gap\n";
  }
  Profile::CIniProfile ini(path_.c_str(), "Main");
  {
    CHistory history;
    history.SetKeyName("Input");
    // Binding also loads at once, so the key name has to be set first.
    history.SetStg(&ini);
    EXPECT_EQ(HistoryTexts(history), (Texts{"one", "two"}));
    // The list is now three, one, two. The end of the block writes these as Input0 to Input2, over
    // the old gap.
    history.AddHead("three");
  }                      // saved to the bound profile
  CHistory again(&ini);  // key name "History": nothing stored under it
  EXPECT_EQ(again.GetCount(), 0);
  again.SetKeyName("Input");
  // Loaded explicitly, since the constructor had already looked under the default key name and
  // found nothing.
  again.Load(&ini);
  EXPECT_EQ(HistoryTexts(again), (Texts{"three", "one", "two"}));
}

TEST_F(HistoryIniTest, KeyNamesLongerThanThirtyOneCharactersWork) {
  const std::string key(40, 'k');
  Profile::CIniProfile ini(path_.c_str(), "Main");
  {
    CHistory history;
    {
      std::string name = key;  // the history keeps its own copy
      history.SetKeyName(name.c_str());
      // Overwrites the caller's buffer after the call. A history that kept only the pointer would
      // save under a name made of x's.
      name.assign(40, 'x');
    }
    history.AddHead("long");
    history.Save(&ini);
  }
  char text[64] = "";
  // Asks for the full 40-character key plus the index, so a name cut at 31 characters would not be
  // found. The null section means the profile's own, "Main".
  ini.Read(nullptr, (key + "0").c_str(), "", text, sizeof text);
  EXPECT_STREQ(text, "long");
  CHistory history;
  history.SetKeyName(key.c_str());
  history.Load(&ini);
  EXPECT_EQ(HistoryTexts(history), (Texts{"long"}));
}

class HistoryStorageTest : public IniStorageHandlerTest {};

TEST_F(HistoryStorageTest, CompoundFileStorageRoundTrip) {
  const std::string path = files_.File("history.stg");
  {
    ComPtr<DIZEBStorage> root;
    ASSERT_EQ(handler_->OpenFile(ZEBStorageStruct, Bstr(path).Get(), 1, 0, &root), S_OK);
    CZEBStorageWrapper node;
    ASSERT_TRUE(node.Create(root.Get()));
    Win32Ext::CStorage storage;
    ASSERT_TRUE(node.AttachTo(storage));
    {
      // Bound to the storage, so no Save call is needed. This block has to end before node.Save()
      // below, because the history writes its entries in its destructor.
      CHistory history(&storage);
      history.SetKeyName("Adr");
      history.AddHead("0x1000");
      history.AddHead("main");
    }  // saved through its storage profile
    // The node form of the same history, straight on the node.
    CHistory direct;
    direct.SetKeyName("Sym");
    direct.AddHead("count");
    // The cast selects the overload that takes a node instead of a profile.
    direct.Save(static_cast<DIZEBStorage*>(root.Get()));
    node.Save();
  }
  ComPtr<DIZEBStorage> root;
  ASSERT_EQ(handler_->OpenFile(ZEBStorageStruct, Bstr(path).Get(), 0, 1, &root), S_OK);
  CZEBStorageWrapper node;
  ASSERT_TRUE(node.Create(root.Get()));
  Win32Ext::CStorage storage;
  ASSERT_TRUE(node.AttachTo(storage));
  CHistory history;
  history.SetKeyName("Adr");
  history.Load(&storage);
  EXPECT_EQ(HistoryTexts(history), (Texts{"main", "0x1000"}));
  CHistory direct;
  direct.SetKeyName("Sym");
  direct.Load(static_cast<DIZEBStorage*>(root.Get()));
  EXPECT_EQ(HistoryTexts(direct), (Texts{"count"}));
}

// Without a log sink an error line becomes the thread's error information.
std::string LastLoggedError() {
  // GetErrorInfo hands over the error object and clears it for the thread, so each call sees only
  // an error raised since the previous one.
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return "";
  BSTR text = nullptr;
  info->GetDescription(&text);
  const std::string description = text ? platform::BstrToUtf8(text) : "";
  // The description belongs to the caller; SysFreeString accepts null.
  SysFreeString(text);
  return description;
}

TEST(HistoryNodeTest, NodesThatAreNoStorageAreLoggedAndLeaveTheListAlone) {
  CHistory history;
  history.SetKeyName("Adr");
  history.AddHead("kept");
  // The cast names the overload, as a bare nullptr would fit more than one pointer type.
  history.Load(static_cast<IZEBStorage*>(nullptr));
  EXPECT_NE(LastLoggedError().find("could not load history Adr"), std::string::npos);
  history.Save(static_cast<DIZEBStorage*>(nullptr));
  EXPECT_NE(LastLoggedError().find("could not save history Adr"), std::string::npos);
  EXPECT_EQ(HistoryTexts(history), (Texts{"kept"}));
}

}  // namespace
