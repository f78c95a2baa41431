// Data sets over the XML backing: recording in both layouts, the stored texts (judged by xmllint
// and Python's xml.etree), reading back, stored files written by hand (damaged ones too), dates
// across midnight and days, and the change manager.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "framework/base/system/OleDateTimeMS.h"
#include "framework/charts/XMLDataSet.h"
#include "framework/charts/tests/XMLDataSetFixtures.h"
#include "platform/core/Text.h"
#include "tests/support/ChartHostFakes.h"
#include "tests/support/OutsideTool.h"

using platform::Variant;

namespace {

std::string Clock(double d) { return COleDateTimeMS(d).Format("%d.%m.%Y %H:%M:%S:%MS"); }

CDataPoint Point(const VARIANT& x, const VARIANT& y) {
  CDataPoint p;
  p.SetXVar(x);
  p.SetYVar(y);
  return p;
}

struct ReadPoint {
  Variant x;
  Variant y;
};

// Exposes the current series.
class TestDataSet : public CXMLDataSet {
 public:
  // Meant for use between a successful open and ReleaseCurrentXMLDataSet, since the pointer stands
  // for the series that is open.
  CCurrentXMLDataSet* Current() { return m_pCurrent; }
};

// A "Data_series" key as stored, with the given types, name and layout.
std::string Series(const std::string& name, const std::string& xType, const std::string& yType,
                   const std::string& layout, const std::string& minX = "") {
  // An empty type leaves its entry out altogether, which is how a test writes an untyped series;
  // Min_X-Val is written even when empty. The types are variant type numbers as text, such as "3"
  // for VT_I4 or "7" for VT_DATE. The arguments go in unescaped and must already be valid XML
  // text.
  std::string s = "<Data_series type=\"key\"><Min_X-Val type=\"string\">" + minX + "</Min_X-Val>";
  if (!yType.empty()) s += "<Y-Value_Type type=\"string\">" + yType + "</Y-Value_Type>";
  if (!xType.empty()) s += "<X-Value_Type type=\"string\">" + xType + "</X-Value_Type>";
  return s + "<Series_Name type=\"string\">" + name + "</Series_Name>" + layout + "</Data_series>";
}

// The count is free text and need not agree with the lists, so damaged chunks can be written as
// well.
std::string Chunk(const std::string& xs, const std::string& ys, const std::string& count) {
  return "<Data_array type=\"key\"><X-Values type=\"string\">" + xs + "</X-Values><Y-Values type=\"string\">" + ys +
         "</Y-Values><Value_Count type=\"int\">" + count + "</Value_Count></Data_array>";
}

// The extra text goes inside Series_Data after the last point, where a reader walking the points
// comes across it.
std::string PerPoint(const std::vector<std::pair<std::string, std::string>>& points, const std::string& extra = "") {
  std::string s = "<Series_Data type=\"key\">";
  for (const auto& [x, y] : points)
    s += "<Data_point type=\"key\"><X-Value type=\"string\">" + x + "</X-Value><Y-Value type=\"string\">" + y +
         "</Y-Value></Data_point>";
  return s + extra + "</Series_Data>";
}


// One line per read point: the variant type and value of X and of Y ("-" for an empty value),
// dates to the nearest millisecond, reals with every digit.
std::string StoredValueText(const VARIANT& v) {
  // The leading type number makes equal values of different types differ, such as "2:5" and "3:5".
  // Nine digits for a float and seventeen for a double are enough to tell any two values apart, so
  // comparing these texts compares the reals exactly.
  switch (v.vt) {
    case VT_EMPTY: return "-";
    case VT_DATE:
      return "7:" + COleDateTimeMS(v.date).FormatRoundPrecision("%d.%m.%Y %H:%M:%S:%MS", 1, ExtPrecisionMilliSeconds);
    case VT_R4: return platform::Format("4:%.9g", static_cast<double>(v.fltVal));
    case VT_R8: return platform::Format("5:%.17g", v.dblVal);
    case VT_BOOL: return platform::Format("11:%d", static_cast<int>(v.boolVal));
    case VT_I1: return platform::Format("16:%d", static_cast<int>(v.cVal));
    case VT_UI1: return platform::Format("17:%u", static_cast<unsigned>(v.bVal));
    case VT_I2: return platform::Format("2:%d", static_cast<int>(v.iVal));
    case VT_UI2: return platform::Format("18:%u", static_cast<unsigned>(v.uiVal));
    case VT_I4: return platform::Format("3:%d", static_cast<int>(v.lVal));
    case VT_UI4: return platform::Format("19:%u", static_cast<unsigned>(v.ulVal));
    case VT_I8: return platform::Format("20:%lld", static_cast<long long>(v.llVal));
    case VT_UI8: return platform::Format("21:%llu", static_cast<unsigned long long>(v.ullVal));
    default: return platform::Format("%u:?", static_cast<unsigned>(v.vt));
  }
}

// Short chunks are printed with their lists and longer ones with their count alone, which keeps
// the expected texts readable for thousands of points.
const char* const kEtreeScript = R"(import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for s in root.findall('Data_series'):
    print('series', s.findtext('Series_Name'))
    for a in s.findall('Data_array'):
        n = a.findtext('Value_Count')
        if int(n) < 10:
            print('chunk', n, a.findtext('X-Values'), a.findtext('Y-Values'))
        else:
            print('chunk', n)
)";

}  // namespace

class XMLDataSet : public XmlStorageTest {
 protected:
  // Has to come before a series is created or opened: a set without a root node answers E_FAIL. A
  // failing ASSERT leaves only this helper, and the calling test runs on.
  void Attach(CXMLDataSet& set) { ASSERT_EQ(set.GetRootNode().OpenProxyNode(file_.GetUnknown()), S_OK); }

  void Record(CXMLDataSet& set, const char* name, int timeX, int chunked, const std::vector<CDataPoint>& points,
              const char* expression = "") {
    ASSERT_EQ(set.CreateNewXMLDataSet(name, expression, timeX, chunked), S_OK);
    for (const CDataPoint& p : points) set.AddDataPoint(p);
    // The release reports whether anything was recorded, so a series without points gives FALSE.
    EXPECT_EQ(set.ReleaseCurrentXMLDataSet(), points.empty() ? FALSE : TRUE);
  }

  std::vector<ReadPoint> ReadBack(CXMLDataSet& set, const char* name, int timeX, LONG* max = nullptr) {
    std::vector<ReadPoint> points;
    // A series that cannot be opened comes back as an empty list, so the tests check the size
    // before they index.
    if (set.OpenExistingXMLDataSet(name, timeX) != S_OK) return points;
    CReadDataEnumeration e(set.GetPrintFormats());
    if (set.CreateListOfExistingDataPoints(e)) {
      if (max) *max = e.GetMaxDataPoints();
      CDataPoint p;
      // Starts at -1, so the 0 checked after the loop must have been written by the enumeration.
      LONG available = -1;
      // A bound that no sound series of these tests reaches: a reader that never ends fails.
      while (points.size() < 5000 && e.GetNextDataPoint(p, available)) points.push_back({p.GetXVar(), p.GetYVar()});
      // Asking once more after the end must fail again and report nothing available. This also
      // catches a loop stopped by the bound.
      EXPECT_FALSE(e.GetNextDataPoint(p, available));
      EXPECT_EQ(available, 0);
    }
    set.ReleaseCurrentXMLDataSet();
    return points;
  }

  // What Python's xml.etree finds in the saved file.
  std::string Etree() {
    // Called for the save, since the script reads the file from disk; the returned text is not
    // needed.
    Saved();
    const std::string script = files_.Write("check.py", kEtreeScript);
    // Errors from Python are merged into the output, so a file it cannot parse shows up in the
    // compared text.
    return CommandOutput("/usr/bin/python3 " + script + " " + path_ + " 2>&1");
  }
  void ExpectXmllintPasses() {
    Saved();
    if (!krvtest::UseTool(HaveXmllint(), "xmllint (libxml2-utils)")) return;
    EXPECT_EQ(std::system(("xmllint --noout " + path_).c_str()), 0);
  }
};

TEST_F(XMLDataSet, ChunksOfAThousandPoints) {
  CXMLDataSet set;
  Attach(set);
  ASSERT_EQ(set.CreateNewXMLDataSet("Ramp", "", FALSE, TRUE), S_OK);
  for (int i = 0; i < 2500; ++i) {
    set.AddDataPoint(Point(Variant(int32_t(i)), Variant(int16_t(i % 7))));
    // The 1000th point stores the first chunk at once; the 1001st starts the next.
    if (i == 998 || i == 999 || i == 1000) {
      const std::string text = Saved();
      const size_t first = text.find("<Data_array type=\"key\">");
      EXPECT_EQ(first == std::string::npos, i == 998) << i;
      // At i = 998 nothing was found and first is npos; adding 1 wraps it to 0, so this search
      // covers the whole text and must find nothing either. At 1000 the new point is still held in
      // memory, and the file shows one chunk.
      EXPECT_EQ(text.find("<Data_array type=\"key\">", first + 1), std::string::npos) << i;
    }
  }
  EXPECT_TRUE(set.ReleaseCurrentXMLDataSet());
  ExpectXmllintPasses();
  if (krvtest::UseTool(HavePython(), "python3")) {
    // 2500 points make two full chunks and a rest of 500, which the release above writes out.
    EXPECT_EQ(Etree(), "series Ramp\nchunk 1000\nchunk 1000\nchunk 500\n");
  }

  LONG max = 0;
  const std::vector<ReadPoint> points = ReadBack(set, "Ramp", FALSE, &max);
  EXPECT_EQ(max, 2500);
  ASSERT_EQ(points.size(), 2500u);
  for (int i = 0; i < 2500; ++i) {
    ASSERT_EQ(points[i].x, Variant(int32_t(i))) << i;
    ASSERT_EQ(points[i].y, Variant(int16_t(i % 7))) << i;
  }
}

TEST_F(XMLDataSet, ValueListTexts) {
  // An X list holds the first value and then differences; a Y list holds the values themselves. An
  // entry equal to the one before it is left empty. In "Steps", 100, 101, 102, 104 has the
  // differences 1, 1, 2 and becomes "100;1;;2", and the Y values 1, 1, 1, 2 become "1;;;2".
  // Unsigned values are written in hex with an "h", so 255 reads "FFh".
  struct Case {
    const char* name;
    std::vector<CDataPoint> points;
    const char* etree;
  } cases[] = {
      {"Steps",
       {Point(Variant(int32_t(100)), Variant(int16_t(1))), Point(Variant(int32_t(101)), Variant(int16_t(1))),
        Point(Variant(int32_t(102)), Variant(int16_t(1))), Point(Variant(int32_t(104)), Variant(int16_t(2)))},
       "chunk 4 100;1;;2 1;;;2"},
      {"Even",
       {Point(Variant(int32_t(10)), Variant(uint32_t(255))), Point(Variant(int32_t(13)), Variant(uint32_t(255))),
        Point(Variant(int32_t(16)), Variant(uint32_t(16)))},
       "chunk 3 10;3; FFh;;10h"},
      {"Reals", {Point(Variant(int32_t(-2)), Variant(1.5)), Point(Variant(int32_t(-5)), Variant(-0.25))},
       "chunk 2 -2;-3 1.5;-0.25"},
  };
  CXMLDataSet set;
  Attach(set);
  std::string expected;
  for (const auto& c : cases) {
    Record(set, c.name, FALSE, TRUE, c.points);
    // The series are expected in the order they were recorded, because the script walks the keys
    // in file order.
    expected += std::string("series ") + c.name + "\n" + c.etree + "\n";
  }
  ExpectXmllintPasses();
  if (krvtest::UseTool(HavePython(), "python3")) {
    EXPECT_EQ(Etree(), expected);
  }
  for (const auto& c : cases) {
    const std::vector<ReadPoint> back = ReadBack(set, c.name, FALSE);
    ASSERT_EQ(back.size(), c.points.size()) << c.name;
    for (size_t i = 0; i < back.size(); ++i) {
      // The comparison covers the type too: an int16 stored as text has to return as an int16,
      // which works through the type entries of the series.
      EXPECT_EQ(back[i].x, Variant(c.points[i].GetXVar())) << c.name << i;
      EXPECT_EQ(back[i].y, Variant(c.points[i].GetYVar())) << c.name << i;
    }
  }
}

TEST_F(XMLDataSet, SeriesEntriesInTheirOrderWithExtremes) {
  CXMLDataSet set;
  Attach(set);
  Record(set, "Dip", FALSE, TRUE,
         {Point(Variant(int32_t(1)), Variant(5.0)), Point(Variant(int32_t(2)), Variant(3.0)),
          Point(Variant(int32_t(3)), Variant(3.0)), Point(Variant(int32_t(4)), Variant(4.0))},
         "adc[0]");
  const std::string text = Saved();
  // The indexes count points from 1 and name the last point that reached the extreme. The maximum
  // 5 is at point 1; the minimum 3 occurs at points 2 and 3 and gives 3.
  const char* order[] = {
      "<Min_X-Val type=\"string\">1</Min_X-Val>",
      "<Min_Y-Val type=\"string\">3</Min_Y-Val>",
      "<Max_X-Val type=\"string\">4</Max_X-Val>",
      "<Max_Y-Val type=\"string\">5</Max_Y-Val>",
      "<Last_Min_Y-Index type=\"string\">3</Last_Min_Y-Index>",  // the second 3
      "<Last_Max_Y-Index type=\"string\">1</Last_Max_Y-Index>",
      "<Y-Value_Type type=\"string\">5</Y-Value_Type>",
      "<X-Value_Type type=\"string\">3</X-Value_Type>",
      "<Series_Name type=\"string\">Dip</Series_Name>",
      "<Series_Expression type=\"string\">adc[0]</Series_Expression>",
      "<Data_array type=\"key\">",
  };
  size_t at = 0;
  for (const char* entry : order) {
    // The search starts at the previous match, so an entry that is present but too early in the
    // file fails as well.
    const size_t found = text.find(entry, at);
    ASSERT_NE(found, std::string::npos) << entry << "\n" << text;
    at = found;
  }
}

TEST_F(XMLDataSet, AMaximumOfNaNsKeepsItsStart) {
  CXMLNotifyStorageBaseNode root;
  ASSERT_TRUE(root.Create(file_.GetUnknown()));
  CXMLNodePrintFmtArray formats(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  CXMLMinMaxValPoint max(&root, "Max", &formats, FALSE, TRUE, TRUE, nullptr, nullptr, FALSE);
  // Any comparison with NaN is false, so no point replaces the start value -DBL_MAX. The text then
  // stays empty, and that start value does not reach the file.
  for (int i = 0; i < 3; ++i) max.CheckMinMax(Point(Variant(int32_t(i)), Variant(std::nan(""))));
  EXPECT_EQ(max.GetExtreme(), -DBL_MAX);
  EXPECT_EQ(max.GetNodeString(), "");
}

TEST_F(XMLDataSet, AnEmptyRecordingLeavesNothing) {
  CXMLDataSet set;
  Attach(set);
  Record(set, "A", FALSE, TRUE, {Point(Variant(int32_t(1)), Variant(1.0))});
  const std::string before = Saved();
  for (int chunked : {TRUE, FALSE}) {
    ASSERT_EQ(set.CreateNewXMLDataSet("Empty", "expr", TRUE, chunked), S_OK);
    EXPECT_FALSE(set.ReleaseCurrentXMLDataSet());
    // The whole file is compared, so neither the series key nor its name may remain once the
    // recording ends without points.
    EXPECT_EQ(Saved(), before);
  }
  EXPECT_FALSE(set.ReleaseCurrentXMLDataSet());  // none current
}

TEST_F(XMLDataSet, OpensByExactNameTheFirstOfDuplicates) {
  CXMLDataSet set;
  Attach(set);
  Record(set, "A", FALSE, TRUE, {Point(Variant(int32_t(1)), Variant(1.0))});
  Record(set, "B", FALSE, FALSE, {Point(Variant(int32_t(2)), Variant(2.0))});
  Record(set, "A", FALSE, TRUE, {Point(Variant(int32_t(3)), Variant(3.0))});
  const std::string before = Saved();
  // Names are matched with their case: only "B" exists. The failed open leaves no series current,
  // which the null name confirms.
  EXPECT_EQ(set.OpenExistingXMLDataSet("b", FALSE), E_FAIL);
  EXPECT_EQ(set.GetActualDataSetName(), nullptr);
  ASSERT_EQ(set.OpenExistingXMLDataSet("B", FALSE), S_OK);
  EXPECT_STREQ(set.GetActualDataSetName(), "B");
  // FALSE because nothing was recorded, although a series was open.
  EXPECT_FALSE(set.ReleaseCurrentXMLDataSet());
  EXPECT_EQ(Saved(), before);  // opening and releasing change nothing

  // The two series named "A" differ in their X value, 1 in the first and 3 in the second, so the
  // value read tells which one was opened.
  const std::vector<ReadPoint> a = ReadBack(set, "A", FALSE);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].x, Variant(int32_t(1)));

  // Never attached to a storage, so both calls fail at the missing root node.
  CXMLDataSet detached;
  EXPECT_EQ(detached.CreateNewXMLDataSet("X", "", FALSE, TRUE), E_FAIL);
  EXPECT_EQ(detached.OpenExistingXMLDataSet("A", FALSE), E_FAIL);
}

TEST_F(XMLDataSet, ReadsStoredLists) {
  // The X list of "Repeat" is a start and four differences of 1, giving 1 to 5. Its Y list has
  // three entries for a count of 5: the empty one repeats 7, and past the end of the list the last
  // value, 9, goes on.
  OpenText(Series("Repeat", "3", "2", Chunk("1;1;1;1;1", "7;;9", "5")) +
           Series("Chunks", "3", "2", Chunk("0;1", "4", "1000") + Chunk("", "", "0") + Chunk("5;1", "6", "20")) +
           Series("Damaged", "3", "2",
                  Chunk("1;1", "1", "5000") + Chunk("1;1", "1", "-3") + Chunk("1;zz;1", "8", "4") + Chunk("x", "", "2")) +
           Series("Untyped", "", "", Chunk("1;1", "2;3", "2")));
  CXMLDataSet set;
  Attach(set);

  std::vector<ReadPoint> points = ReadBack(set, "Repeat", FALSE);
  ASSERT_EQ(points.size(), 5u);
  const int16_t ys[] = {7, 7, 9, 9, 9};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(points[i].y, Variant(ys[i])) << i;
    EXPECT_EQ(points[i].x, Variant(int32_t(1 + i))) << i;
  }

  LONG max = 0;
  points = ReadBack(set, "Chunks", FALSE, &max);
  // The total adds up the counts of the usable chunks, 1000 + 20; the empty chunk between them
  // adds nothing.
  EXPECT_EQ(max, 1020);
  ASSERT_EQ(points.size(), 1020u);
  EXPECT_EQ(points[999].x, Variant(int32_t(999)));
  // Each chunk starts afresh from its own first value: the second begins at 5 and, with the
  // difference 1 repeated for 20 points, ends at 24.
  EXPECT_EQ(points[1000].x, Variant(int32_t(5)));
  EXPECT_EQ(points[1019].x, Variant(int32_t(24)));

  // Counts outside 1 to 1000 pass the chunk over; an unreadable difference ends the sound part.
  points = ReadBack(set, "Damaged", FALSE);
  // The counts 5000 and -3 drop their chunks, which leaves 4 + 2 points. In the chunk of four, X
  // is 1 and then empty from "zz" on, while Y goes on giving 8: a damaged X list neither shortens
  // the chunk nor disturbs the Y values.
  ASSERT_EQ(points.size(), 6u);
  EXPECT_EQ(points[0].x, Variant(int32_t(1)));
  EXPECT_EQ(points[1].x.vt, VT_EMPTY);
  EXPECT_EQ(points[3].y, Variant(int16_t(8)));
  EXPECT_EQ(points[4].x.vt, VT_EMPTY);  // "x" is no number

  // Without type entries a chunk reads empty values.
  points = ReadBack(set, "Untyped", FALSE);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].x.vt, VT_EMPTY);
  EXPECT_EQ(points[1].y.vt, VT_EMPTY);
}

TEST_F(XMLDataSet, ReadsStoredPointsOneByOne) {
  OpenText(Series("Typed", "3", "2", PerPoint({{"1", "10"}, {"2", "20"}, {"3", "30"}})) +
           Series("Plain", "", "", PerPoint({{"1.5", "2.5"}, {"2.5", "x"}, {"3.5", "4"}})) +
           Series("Odd", "3", "2", PerPoint({{"1", "1"}}, "<Other type=\"key\"/><Note type=\"string\">n</Note>")));
  CXMLDataSet set;
  Attach(set);
  std::vector<ReadPoint> points = ReadBack(set, "Typed", FALSE);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[2].x, Variant(int32_t(3)));
  EXPECT_EQ(points[2].y, Variant(int16_t(30)));

  points = ReadBack(set, "Plain", FALSE);
  ASSERT_EQ(points.size(), 3u);
  // Without type entries single points are read as reals, unlike chunks, which give empty values.
  // Text that is no number, such as "x", empties only its own value, and the next point reads
  // normally.
  EXPECT_EQ(points[0].x, Variant(1.5));
  EXPECT_EQ(points[1].y.vt, VT_EMPTY);
  EXPECT_EQ(points[2].y, Variant(4.0));

  // Other children of the key are no points, and reading ends.
  points = ReadBack(set, "Odd", FALSE);
  ASSERT_EQ(points.size(), 1u);
}

TEST_F(XMLDataSet, StartDateIsMidnightOfTheSmallestX) {
  // The series has no data at all, so the start date can come only from the stored Min_X-Val.
  OpenText(Series("T", "7", "5", "", "05.03.2024 14:03:07:045"));
  TestDataSet set;
  Attach(set);
  set.SetAbsoluteTimeMode(TRUE);
  ASSERT_EQ(set.OpenExistingXMLDataSet("T", TRUE), S_OK);
  EXPECT_DOUBLE_EQ(set.Current()->GetXValueStartDate(), At(2024, 3, 5, 0, 0, 0, 0));
  set.ReleaseCurrentXMLDataSet();
  set.SetAbsoluteTimeMode(FALSE);
  // The start date needs both the absolute-time mode and a time X axis. This open turns off the
  // first and the next one the second, and each gives 0.
  ASSERT_EQ(set.OpenExistingXMLDataSet("T", TRUE), S_OK);
  EXPECT_EQ(set.Current()->GetXValueStartDate(), 0.0);
  set.ReleaseCurrentXMLDataSet();
  ASSERT_EQ(set.OpenExistingXMLDataSet("T", FALSE), S_OK);
  EXPECT_EQ(set.Current()->GetXValueStartDate(), 0.0);
  set.ReleaseCurrentXMLDataSet();
}

TEST_F(XMLDataSet, DatesKeepTheirDay) {
  std::vector<CDataPoint> midnight, days;
  for (int i = 0; i < 6; ++i) {
    // Steps of 5 ms from 23:59:59.990, so the third point falls exactly on midnight and the rest
    // on the next day.
    midnight.push_back(Point(Date(At(2024, 3, 5, 23, 59, 59, 990) + i * 5 / 86400e3), Variant(double(i))));
    // Half days from 06:00 on the 5th; the last point lies 2.5 days later, at 18:00 on the 7th,
    // which the stored text below must name with its date.
    days.push_back(Point(Date(At(2024, 3, 5, 6, 0, 0, 0) + i * 0.5), Variant(double(i))));
  }
  TestDataSet set;
  Attach(set);
  set.SetAbsoluteTimeMode(TRUE);
  Record(set, "Midnight", TRUE, TRUE, midnight);
  Record(set, "Days", TRUE, FALSE, days);
  ExpectXmllintPasses();
  const std::string text = Saved();
  // Six points in one chunk: the start, the step 5 and four empty entries that repeat it. Crossing
  // midnight neither breaks the chunk nor changes the step.
  EXPECT_NE(text.find("<X-Values type=\"string\">05.03.2024 23:59:59:990;5;;;;</X-Values>"), std::string::npos) << text;
  EXPECT_NE(text.find("<X-Value type=\"string\">07.03.2024 18:00:00:000</X-Value>"), std::string::npos) << text;

  for (const auto& [name, points] : {std::pair{"Midnight", &midnight}, std::pair{"Days", &days}}) {
    const std::vector<ReadPoint> back = ReadBack(set, name, TRUE);
    ASSERT_EQ(back.size(), points->size()) << name;
    for (size_t i = 0; i < back.size(); ++i) {
      ASSERT_EQ(back[i].x.vt, VT_DATE);
      EXPECT_NEAR(back[i].x.date, (*points)[i].GetXVal(), 0.5 / 86400e3) << name << i;
    }
  }
}

TEST_F(XMLDataSet, AFileWithTimesOfDayStillReads) {
  // An older file in absolute-time mode: the first X of a chunk holds only the time of day.
  OpenText(Series("Old", "7", "5", Chunk("14:03:07:045;10;;", "1.000000", "4"), "05.03.2024 14:03:07:045"));
  CXMLDataSet set;
  Attach(set);
  // In this mode the day comes from Min_X-Val: midnight of 05.03.2024 plus the stored
  // 14:03:07.045. Three steps of 10 ms then lead to 075 for the last point.
  set.SetAbsoluteTimeMode(TRUE);
  const std::vector<ReadPoint> back = ReadBack(set, "Old", TRUE);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(Clock(back[0].x.date), "05.03.2024 14:03:07:045");
  EXPECT_EQ(Clock(back[3].x.date), "05.03.2024 14:03:07:075");
  EXPECT_EQ(back[3].y, Variant(1.0));
}

TEST_F(XMLDataSet, AStepTooLongForItsUnitsStartsANewChunk) {
  const double t0 = At(2024, 3, 5, 10, 0, 0, 0);
  // In nanoseconds the steps are 1.0e9, 2.5e9 and 0.5e9. The middle one is beyond the signed
  // 32-bit range and is not stored as a step; the point after it opens a second chunk with its
  // full date.
  const double offsets[] = {0, 1.0, 3.5, 4.0};  // seconds; 2.5 s are too many nanoseconds
  std::vector<CDataPoint> points;
  for (double s : offsets) points.push_back(Point(Date(t0 + s / 86400.0), Variant(s)));
  CXMLDataSet set;
  Attach(set);
  set.SetTimeResolution(TimeAxisResolutionNanoSeconds);
  Record(set, "Slow", TRUE, TRUE, points);
  // Dates in days carry about a microsecond: the finest fields and the step counts are not exact.
  if (krvtest::UseTool(HavePython(), "python3")) {
    // The step may come out just under or just over a second, so 999 and 1000 followed by six
    // digits are both accepted, and likewise 499 and 500 for the half second.
    EXPECT_TRUE(std::regex_match(
        Etree(), std::regex("series Slow\n"
                            "chunk 2 05\\.03\\.2024 10:00:0[0-9]:[0-9:]+;(999|1000)[0-9]{6} 0;1\n"
                            "chunk 2 05\\.03\\.2024 10:00:03:[0-9:]+;(499|500)[0-9]{6} 3\\.5;4\n")))
        << Etree();
  }
  const std::vector<ReadPoint> back = ReadBack(set, "Slow", TRUE);
  ASSERT_EQ(back.size(), 4u);
  // The tolerance is a thousandth of a millisecond, expressed in days.
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(back[i].x.date, points[i].GetXVal(), 1e-3 / 86400e3) << i;
}

TEST_F(XMLDataSet, ChangeManagerClosesAndReopensOnce) {
  platform::ComPtr<fakes::CFakeDataSetManager> manager;
  ASSERT_EQ(platform::CreateInstance(&manager), S_OK);
  IUnknown* unknown = static_cast<IZEBDataSourceManager*>(manager.Get());
  {
    // Passing TRUE and then asking for the close still sends one close, not two. The end of the
    // scope sends the matching open.
    CXMLDataSetChangeMgr change(unknown, TRUE);
    change.CheckCloseCurrentDataSet();
    EXPECT_EQ(manager->switches, "close;");
  }
  EXPECT_EQ(manager->switches, "close;open;");
  manager->switches.clear();
  { CXMLDataSetChangeMgr change(unknown, FALSE); }
  // Created with FALSE and never asked to close, so the destructor has nothing to reopen.
  EXPECT_EQ(manager->switches, "");
  {
    CXMLDataSetChangeMgr change;
    change.CheckCloseCurrentDataSet();  // no manager: nothing
    // The manager may be supplied after construction; the earlier call without one has not used up
    // the close.
    change.SetDataObjCommObjManagerUnk(unknown);
    change.CheckCloseCurrentDataSet();
  }
  EXPECT_EQ(manager->switches, "close;open;");
}

TEST_F(XMLDataSet, RecordsWithRestoredFormats) {
  CXMLNodePrintFmtArray decimal(TRUE, CXMLNodePrintFmtArray::m_cDefPrintFmt);
  decimal.SwitchUnsignedFmtDecimalHex(TRUE);
  CXMLDataSet set;
  Attach(set);
  // Reports failure while the storage holds no format block. The second call succeeds because
  // StoreSettings has written one in between.
  EXPECT_FALSE(set.RestorePrintFmtArray(file_.GetUnknown(), FALSE));  // no block yet
  ASSERT_TRUE(decimal.StoreSettings(file_));
  ASSERT_TRUE(set.RestorePrintFmtArray(file_.GetUnknown(), FALSE));
  Record(set, "U", FALSE, TRUE,
         {Point(Variant(int32_t(1)), Variant(uint32_t(255))), Point(Variant(int32_t(2)), Variant(uint32_t(16)))});
  if (krvtest::UseTool(HavePython(), "python3")) {
    // The restored formats write 255 and 16 in decimal, where the default ones give "FFh" and
    // "10h".
    EXPECT_EQ(Etree(), "series U\nchunk 2 1; 255;16\n");  // the step equals the first text
  }
  // Reading uses the formats of the same set, so the decimal texts are understood as they were
  // written.
  const std::vector<ReadPoint> back = ReadBack(set, "U", FALSE);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].y, Variant(uint32_t(16)));
}


TEST_F(XMLDataSet, AStoredFileReadsAsBefore) {
  // Written and read back by an earlier build; the text file holds what that build read.
  file_.Destroy();
  // The paths are relative, so the test depends on the directory it is run from. The storage is
  // closed first because its file is replaced here.
  files_.Write("set.xml", ReadAll("tests/data/recorded-set.xml"));
  ASSERT_TRUE(file_.CreateOrOpenStorageFile(path_.c_str(), FALSE, FALSE, ZEBStorageXml));
  CXMLDataSet set;
  Attach(set);
  set.SetAbsoluteTimeMode(TRUE);
  std::string read;
  for (const char* name : {"Ticks", "Counts", "Shorts", "Gap", "Chars"}) {
    const std::string n = name;
    read += "series " + n + "\n";
    // Two of the series have a time axis and must be opened as such. One that cannot be opened
    // adds only its heading, so it appears as missing lines in the comparison.
    for (const ReadPoint& p : ReadBack(set, name, n == "Ticks" || n == "Shorts"))
      read += StoredValueText(p.x) + " " + StoredValueText(p.y) + "\n";
  }
  EXPECT_EQ(read, ReadAll("tests/data/recorded-set.txt"));
}

TEST_F(XMLDataSet, TimesReadBackWithinHalfAUnit) {
  struct Case {
    const char* name;
    tagTimeAxisMinResolution resolution;
    double period;  // in units of the resolution
    double offset;  // of the first point from a whole second, in units
    int count;
    int chunked;
  } cases[] = {
      {"Period2.5ms", TimeAxisResolutionMilliSeconds, 2.5, 0, 2500, TRUE},
      {"Period0.4ms", TimeAxisResolutionMilliSeconds, 0.4, 0, 1500, TRUE},
      {"StepsOf1us", TimeAxisResolutionMicroSeconds, 1, 0, 2000, TRUE},
      {"Period0.7us", TimeAxisResolutionMicroSeconds, 0.7, 0, 1200, TRUE},
      {"OffTheUnit", TimeAxisResolutionMilliSeconds, 2.5, 0.7, 1200, TRUE},
      {"PerPoint", TimeAxisResolutionMilliSeconds, 0.4, 0.7, 40, FALSE},
  };
  for (const Case& c : cases) {
    const double perDay = c.resolution == TimeAxisResolutionMilliSeconds ? 86400e3 : 86400e6;
    // Starting one second before midnight, the series with a 2.5 ms period pass it at point 400.
    const double start = COleDateTimeMS::Linear(At(2024, 3, 5, 23, 59, 59, 0));  // runs across midnight
    std::vector<CDataPoint> points;
    for (int i = 0; i < c.count; ++i)
      points.push_back(
          Point(Date(COleDateTimeMS::FromLinear(start + (c.offset + i * c.period) / perDay)), Variant(double(i))));
    CXMLDataSet set;
    Attach(set);
    set.SetTimeResolution(c.resolution);
    set.SetAbsoluteTimeMode(TRUE);
    Record(set, c.name, TRUE, c.chunked, points);
    const std::vector<ReadPoint> back = ReadBack(set, c.name, TRUE);
    ASSERT_EQ(back.size(), points.size()) << c.name;
    // Half a unit, and one step of a date value of this century (2^-37 days, about 0.63 us).
    const double tolerance = 0.5 / perDay + std::ldexp(1.0, -37);
    for (size_t i = 0; i < back.size(); ++i) {
      ASSERT_EQ(back[i].x.vt, VT_DATE) << c.name;
      ASSERT_NEAR(back[i].x.date, points[i].GetXVal(), tolerance)
          << c.name << " point " << i << " read " << (back[i].x.date - points[i].GetXVal()) * perDay << " units off";
      // Y is the index of the point, so a lost or doubled point is noticed even where neighbouring
      // times lie within the tolerance.
      ASSERT_EQ(back[i].y, Variant(double(i))) << c.name << i;
    }
  }
}

TEST_F(XMLDataSet, EveryValueTypeRoundTrips) {
  // Built by hand because VARIANT_BOOL is a short, and constructing a variant from a short gives
  // VT_I2.
  auto boolean = [](VARIANT_BOOL b) {
    Variant v;
    v.vt = VT_BOOL;
    v.boolVal = b;
    return v;
  };
  struct Case {
    const char* name;
    // Neighbours lie at opposite ends of their type: the step from INT64_MIN to INT64_MAX does not
    // fit an int64, yet the values must return exactly. 2^53 + 1 has no exact double, so a detour
    // through one would change it.
    std::vector<Variant> values;
    // False for the reals, which use the index as X: a real rebuilt from a difference need not
    // match the original, as 5e-324 is lost when it is added to -1e300.
    bool alsoAsX;  // the values as difference-coded X values too
  } cases[] = {
      {"I1", {Variant(int8_t(-128)), Variant(int8_t(127)), Variant(int8_t(0)), Variant(int8_t(-1))}, true},
      {"UI1", {Variant(uint8_t(255)), Variant(uint8_t(0)), Variant(uint8_t(17))}, true},
      {"I2", {Variant(int16_t(-32768)), Variant(int16_t(32767)), Variant(int16_t(5))}, true},
      {"UI2", {Variant(uint16_t(65535)), Variant(uint16_t(0)), Variant(uint16_t(4660))}, true},
      {"I4", {Variant(int32_t(INT32_MIN)), Variant(int32_t(INT32_MAX)), Variant(int32_t(-7))}, true},
      {"UI4", {Variant(uint32_t(UINT32_MAX)), Variant(uint32_t(0)), Variant(uint32_t(16))}, true},
      {"BOOL", {boolean(VARIANT_TRUE), boolean(VARIANT_FALSE), boolean(VARIANT_FALSE), boolean(VARIANT_TRUE)}, true},
      {"I8",
       {Variant(int64_t(INT64_MIN)), Variant(int64_t(INT64_MAX)), Variant(int64_t(-1)),
        Variant(int64_t((int64_t(1) << 53) + 1))},
       true},
      {"UI8",
       {Variant(uint64_t(UINT64_MAX)), Variant(uint64_t(0)), Variant(uint64_t(1) << 63),
        Variant(uint64_t((uint64_t(1) << 53) + 1))},
       true},
      {"R4", {Variant(0.1f), Variant(1.5e-7f), Variant(-3.4e38f), Variant(0.1f)}, false},
      {"R8", {Variant(1.5e-7), Variant(0.1), Variant(-1e300), Variant(5e-324), Variant(1.0 / 3)}, false},
  };
  CXMLDataSet set;
  Attach(set);
  for (const Case& c : cases) {
    for (int chunked : {TRUE, FALSE}) {
      std::vector<CDataPoint> points;
      for (size_t i = 0; i < c.values.size(); ++i)
        points.push_back(Point(c.alsoAsX ? c.values[i] : Variant(int32_t(i)), c.values[i]));
      // Each layout gets its own name, since opening by name finds the first of duplicates and the
      // second layout would never be read.
      const std::string name = std::string(c.name) + (chunked ? "-chunks" : "-points");
      Record(set, name.c_str(), FALSE, chunked, points);
      const std::vector<ReadPoint> back = ReadBack(set, name.c_str(), FALSE);
      ASSERT_EQ(back.size(), points.size()) << name;
      for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(StoredValueText(back[i].y), StoredValueText(c.values[i])) << name << " point " << i;
        EXPECT_EQ(StoredValueText(back[i].x), StoredValueText(points[i].GetXVar())) << name << " point " << i;
      }
    }
  }
  ExpectXmllintPasses();
}

TEST_F(XMLDataSet, AnEmptyValueKeepsTheOthersInPlace) {
  // A default variant has the type VT_EMPTY and stands for a value that was not measured.
  const Variant none;
  struct Case {
    const char* name;
    std::vector<Variant> ys;
  } cases[] = {
      {"Middle", {Variant(int32_t(0)), none, Variant(int32_t(20)), Variant(int32_t(30)), Variant(int32_t(40))}},
      {"First", {none, Variant(int32_t(5)), Variant(int32_t(6))}},
      {"Runs", {Variant(1.5), none, none, Variant(1.5), Variant(2.5), none}},
  };
  CXMLDataSet set;
  Attach(set);
  for (const Case& c : cases) {
    std::vector<CDataPoint> points;
    for (size_t i = 0; i < c.ys.size(); ++i) points.push_back(Point(Variant(int32_t(i)), c.ys[i]));
    Record(set, c.name, FALSE, TRUE, points);
    const std::vector<ReadPoint> back = ReadBack(set, c.name, FALSE);
    ASSERT_EQ(back.size(), c.ys.size()) << c.name;
    for (size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(back[i].x, Variant(int32_t(i))) << c.name << i;
      // A value that was there reads as itself; a missing one reads empty or as the one before.
      if (c.ys[i].vt != VT_EMPTY) {
        EXPECT_EQ(StoredValueText(back[i].y), StoredValueText(c.ys[i])) << c.name << " point " << i;
      } else {
        // An empty list entry already means "same as before", so a missing value cannot be told
        // from a repeated one; only at the start is there nothing to repeat. The comparison uses
        // the value read before and not the one recorded, because in "Runs" the point before may
        // be missing too.
        EXPECT_EQ(StoredValueText(back[i].y), i == 0 ? "-" : StoredValueText(back[i - 1].y)) << c.name << i;
      }
    }
  }
}
