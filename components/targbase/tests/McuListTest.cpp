// The "MCUs" entry: splitting, appending and removing names; the texts of the messages.
#include <gtest/gtest.h>

#include "components/targbase/McuList.h"
#include "components/targbase/TargbaseMessages.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/com/Com.h"

namespace {

// Checks how a comma-separated name list is split, extended and shortened, and how message
// identifiers become error texts. The list cases compare returned values and share no state. The
// message case goes through the COM error information: each format call leaves its text there, and
// the loop takes it before the next call can replace it.
TEST(McuListTest, SplitAppendRemove) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(SplitMcuList(" A , B"), (Names{"A", "B"}));
  EXPECT_EQ(SplitMcuList("A,A"), (Names{"A", "A"}));  // duplicates are the loader's to report
  EXPECT_EQ(SplitMcuList(""), Names{});
  EXPECT_EQ(SplitMcuList(" , X,,"), Names{"X"});
  EXPECT_EQ(AppendToMcuList("", "A"), "A");
  EXPECT_EQ(AppendToMcuList("A", "B"), "A,B");

  // Names match as whole items and by case: removing M1 from "M10,M1" leaves M10, and removing A
  // from "a,A" leaves a. Just the first match goes, so "A,B,A" becomes "B,A". Blanks around the
  // names that stay are dropped as well.
  const struct {
    const char* list;
    const char* name;
    const char* rest;
  } cases[] = {
      {"M10,M1", "M1", "M10"},  {"M1,M10", "M1", "M10"}, {"A,B,C", "A", "B,C"}, {"A,B,C", "B", "A,C"},
      {"A,B,C", "C", "A,B"},    {"A", "A", ""},          {"A,B", "X", "A,B"},   {"A, B ,C", "B", "A,C"},
      {"A,B,A", "A", "B,A"},    {"", "A", ""},           {"a,A", "A", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveFromMcuList(c.list, c.name), c.rest) << c.list << " - " << c.name;
}

}  // namespace

namespace {

// The string table carries the database's texts as the messages format them.
TEST(TargbaseMessagesTest, TextsOfTheStringTable) {
  CZEBDiagHelper diag(nullptr, "KRVTargbase", nullptr);
  const struct {
    unsigned id;
    const char* argument;
    const char* text;
  } cases[] = {
      {IDS_TARGBASE_MCU_NOT_UNIQUE, "A", "MCU name 'A' is not unique !"},
      {IDS_TARGBASE_INVALID_TYPE, "M", "MCU 'M': Invalid 'Type' entry !"},
      {IDS_TARGBASE_NO_TYPES, "", "Missing Types.dat file !\nPlease check installation !"},
      {IDS_TARGBASE_EDIT_MODE, "", "Edit mode required !"},
      {IDS_TARGBASE_OTHER_STEP, "", "(other)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diag.FormatResourceError(c.id, E_FAIL, 0, c.argument), E_FAIL);
    platform::ErrorText error = platform::TakeErrorInfo();
    EXPECT_EQ(error.description, c.text) << c.id;
  }
}

}  // namespace
