// Section lists read from the resources of the running program (tests/res/seclist.rc).
#include <gtest/gtest.h>

#include "framework/seclist/BinSecListReader.h"
#include "framework/seclist/IntelHexReader.h"
#include "framework/seclist/MotorolaSreReader.h"
#include "framework/seclist/tests/SeclistTestUtil.h"

using namespace SectionList;
using seclist_test::Bytes;
using seclist_test::Range;
using seclist_test::Ranges;

// Reads binary lists by resource name and by number. A null module means the running program, and
// a null type leaves the choice to the reader.
TEST(SectionListResource, BinaryLayout) {
  struct Case {
    const char* name;
    int readData;
    tagAddMode mode;
    tagError error;
    std::vector<Range> ranges;
  };
  // The lower case name finds EXAMPLE too, since resource names ignore case. A wrong signature
  // gives a different error here than from a stream. CUT breaks off after its first section, so
  // that one stays in the list, with or without data as asked.
  const Case cases[] = {
      {"EXAMPLE", 0, ADD_JOIN, ERR_NONE, {{0x100, 4, false}, {0x200, 2, false}}},
      {"example", 1, ADD_JOIN, ERR_INVALID_DATA_IN_STREAM, {{0x100, 4, true}}},
      {"ADJACENT", 1, ADD_JOIN, ERR_NONE, {{0x1000, 18, true}}},
      {"ADJACENT", 1, ADD_SEPARATE, ERR_NONE, {{0x1000, 16, true}, {0x1010, 2, true}}},
      {"BADSIG", 0, ADD_JOIN, ERR_INVALID_STREAM_SIGNATURE, {}},
      {"COUNT", 0, ADD_JOIN, ERR_TOO_MANY_SECTIONS, {}},
      {"BADSUM", 1, ADD_JOIN, ERR_INVALID_DATA_IN_STREAM, {{0x100, 4, true}}},
      {"CUT", 1, ADD_JOIN, ERR_READ_STREAM, {{0x1000, 16, true}}},
      {"CUT", 0, ADD_JOIN, ERR_READ_STREAM, {{0x1000, 16, false}}},
      {"MISSING", 0, ADD_JOIN, ERR_RESOURCE_NOT_FOUND, {}},
  };
  CBinSecListReader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSectionList list;
    EXPECT_EQ(c.error, reader.ReadResource(list, nullptr, c.name, nullptr, c.readData, c.mode));
    EXPECT_EQ(c.ranges, Ranges(list));
  }
  CSectionList list;
  // This call takes a number in place of a name and states the type explicitly.
  ASSERT_EQ(ERR_NONE, reader.ReadResource(list, nullptr, 7u, "SECTIONLIST", 1, ADD_JOIN));
  EXPECT_EQ((std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x10, 0x20}),
            Bytes(list, 0x1000, 18));
  EXPECT_EQ(ERR_RESOURCE_NOT_FOUND, reader.ReadResource(list, nullptr, "EXAMPLE", "OTHER", 0, ADD_JOIN));
}

TEST(SectionListResource, IntelHexText) {
  CIntelHexReader reader;
  // The null type and the explicit one both have to find MONITOR.
  for (const char* type : {static_cast<const char*>(nullptr), "HEXTEXT"}) {
    CSectionList list;
    // The start record in the text must replace this value.
    list.SetStartAddr(0x42);
    // The text ends at the zero byte; what follows it is not read.
    ASSERT_EQ(ERR_NONE, reader.ReadResource(list, nullptr, "MONITOR", type, 1, ADD_JOIN));
    EXPECT_EQ((std::vector<Range>{{0x10, 4, true}}), Ranges(list));
    EXPECT_EQ((std::vector<BYTE>{1, 2, 3, 4}), Bytes(list, 0x10, 4));
    EXPECT_EQ(0x12345678u, list.GetStartAddr());
  }
  CSectionList list;
  list.SetStartAddr(0x42);
  EXPECT_EQ(ERR_RESOURCE_NOT_FOUND, reader.ReadResource(list, nullptr, "NOPE", nullptr, 1, ADD_JOIN));
  // Unlike NOPE this resource is found, but it holds no hex record, which is the same error as for
  // a text of comments only.
  EXPECT_EQ(ERR_INVALID_FILE_TYPE, reader.ReadResource(list, nullptr, "EXAMPLE", nullptr, 1, ADD_JOIN));

  // Readers without resource support say so.
  CMotorolaSreReader srec;
  EXPECT_EQ(ERR_NOT_IMPLEMENTED, srec.ReadResource(list, nullptr, "MONITOR", nullptr, 1, ADD_JOIN));
}
