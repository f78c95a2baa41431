// XML tables: rows written with OutputFormat and read back, lists of like-named elements, and the
// export as separated values, read back by Python's csv module.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/base/storage/XMLTable.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

namespace {

// Writes rows and cells into an XML document held by the fixture, then checks them through the
// resulting XML, a second table object or the exported CSV. The tables work directly on the nodes
// under Root(), so what one object writes another can read as long as doc_ is not reloaded. The
// last constructor argument is 0 where a test builds new elements and 1 where it reads existing
// ones. Exports also depend on a list separator source that is static, thus shared by all tests.
// The column list ends with nullptr because the array is passed without a length.
const char* const kColumns[] = {"Name", "Value", nullptr};

// Passes its variable arguments on as a va_list to the row's own OutputFormat. Unlike the table's
// OutputFormat, which adds a row on each call, this fills a row that already exists.
void Fill(CXMLNodeArray& row, const char* format, ...) {
  va_list args;
  va_start(args, format);
  row.OutputFormat(format, args);
  va_end(args);
}

class XMLTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(doc_.loadXML("<Root/>")); }
  // The source is static and outlives the table, so without this reset a separator set by one test
  // would reach the next.
  void TearDown() override { CXMLTableExportCSV::SetListSeparatorSource(nullptr); }
  platform::XmlNode Root() const { return doc_.documentElement(); }
  platform::XmlDocument doc_;
  TempDir files_;
};

TEST_F(XMLTableTest, RowsWrittenAndReadBack) {
  {
    CXMLTableInOutput table(Root(), "Table", "Row", kColumns, 0);
    table.OutputFormat("%s %d", "abc", 5);
    table.OutputFormat("%s,%d;%s\t%s", "x", 1, "extra", "pieces");  // extra pieces are ignored
    const LONG row = table.AddRow();
    table[row][1] = "kept";
    Fill(table[row], "%s", " ; ");  // no pieces: nothing changes
    ASSERT_EQ(table.GetEntryCount(), 3);
    EXPECT_EQ(table[0].GetEntryCount(), 2);
    EXPECT_THROW(table[3], CInvalidArgException);
    EXPECT_THROW(table[0][2], CInvalidArgException);
    EXPECT_THROW(table[-1], CInvalidArgException);
  }
  // The third row's Name was never assigned, yet its element is there: AddRow creates every
  // column, and an unset one is written as an empty element.
  EXPECT_EQ(Root().xml(),
            "<Root><Table><Row><Name>abc</Name><Value>5</Value></Row>"
            "<Row><Name>x</Name><Value>1</Value></Row>"
            "<Row><Name/><Value>kept</Value></Row></Table></Root>");

  // Fewer pieces than columns: the others keep their texts.
  {
    CXMLTableInOutput table(Root(), "Table", "Row", kColumns, 1);
    ASSERT_EQ(table.GetEntryCount(), 3);
    // The reference is taken before another row is changed and read afterwards, so it has to stay
    // usable across other accesses to the table.
    CXMLNodeArray& row = table[2];
    table[0][0] = "first";
    EXPECT_EQ(table[0][0].GetOwnText(), "first");
    EXPECT_EQ(table[1].GetNodeName(), "Row");
    EXPECT_EQ(static_cast<std::string>(row[1]), "kept");
  }
  // A row without a column reads empty; the table notices nothing missing.
  ASSERT_TRUE(doc_.loadXML("<Root><Table><Row><Value>7</Value></Row></Table></Root>"));
  // Columns can also come as a vector, which knows its size and needs no closing nullptr.
  CXMLTableInOutput table(Root(), "Table", "Row", std::vector<std::string>{"Name", "Value"}, 1);
  ASSERT_EQ(table.GetEntryCount(), 1);
  // The missing Name gives an invalid node instead of an exception, and reading its text yields an
  // empty string. An index outside the column list, by contrast, throws.
  EXPECT_FALSE(table[0][0].IsNodeValid());
  EXPECT_EQ(table[0][0].GetOwnText(), "");
  EXPECT_EQ(table[0][1].GetLong(), 7);
}

TEST_F(XMLTableTest, OutputFormatFillsTheColumnsOfTheLastRow) {
  CXMLTableInOutput table(Root(), "Table", "Row", kColumns, 0);
  table.OutputFormat("%s %d", "abc", 5);
  // One piece for two columns: the new row gets "only" in Name, its Value stays empty, and the row
  // before keeps its 5.
  table.OutputFormat("%s", "only");
  EXPECT_EQ(static_cast<std::string>(table[1][0]), "only");
  EXPECT_EQ(static_cast<std::string>(table[1][1]), "");
  EXPECT_EQ(table[0][1].GetLong(), 5);
}

TEST_F(XMLTableTest, SingleNodeArray) {
  {
    CXMLSingleNodeArray list(Root(), "Files", "File", 0);
    // AddMember returns the index of the new element, which the subscript then uses for the
    // assignment.
    list[list.AddMember()] = "a.hex";
    list[list.AddMember()] = "b.hex";
    EXPECT_THROW(list[2], CInvalidArgException);
  }
  CXMLSingleNodeArray list(Root(), "Files", "File", 1);
  ASSERT_EQ(list.GetEntryCount(), 2);
  EXPECT_EQ(list[1].GetOwnText(), "b.hex");
  // In read mode a new member is the first existing one.
  EXPECT_EQ(list[list.AddMember()].GetOwnText(), "a.hex");
  // Still two File elements: the AddMember call in read mode added none.
  EXPECT_EQ(doc_.documentElement().selectNodes("Files/File").length(), 2u);
}

TEST_F(XMLTableTest, EmptyTableWritesNoFile) {
  CXMLTableExportCSV table(Root(), "Table", "Row", kColumns, 0);
  const std::string path = files_.File("empty.csv");
  // TRUE asks for the header line, but column names alone are not enough to create a file.
  EXPECT_FALSE(table.SaveToCSV(path.c_str(), TRUE));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(XMLTableTest, PlainValuesKeepTheirBytes) {
  CXMLTableExportCSV::SetListSeparatorSource([] { return std::string(";"); });
  CXMLTableExportCSV table(Root(), "Table", "Row", kColumns, 0);
  table.OutputFormat("%s %d", "abc", 5);
  table.OutputFormat("%s %s", "a,b", "x");
  const std::string path = files_.File("out.csv");
  ASSERT_TRUE(table.SaveToCSV(path.c_str(), TRUE));
  EXPECT_EQ(ReadAll(path), "Name;Value\r\nabc;5\r\na;b\r\n");  // "a,b" was cut into two pieces
  // A direct assignment is not cut into pieces, so the comma stays in the cell. It needs no quotes
  // in the file because the separator here is a semicolon.
  table[1][0] = "a,b";
  ASSERT_TRUE(table.SaveToCSV(path.c_str(), FALSE));
  EXPECT_EQ(ReadAll(path), "abc;5\r\na,b;b\r\n");
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files_.Path()), {}), 1);
  // A path that cannot be written: FALSE.
  EXPECT_FALSE(table.SaveToCSV(files_.File("no/such/folder/out.csv").c_str(), FALSE));
  // The path names an existing directory, which cannot be opened as a file.
  EXPECT_FALSE(table.SaveToCSV(files_.Path().c_str(), FALSE));
}

TEST_F(XMLTableTest, SeparatorSource) {
  // A separator is cut to three characters, so five bars come back as three; an empty one falls
  // back to the default.
  CXMLTableExportCSV::SetListSeparatorSource([] { return std::string("|||||"); });
  EXPECT_EQ(CXMLTableExportCSV::GetListSeparator(), "|||");
  CXMLTableExportCSV::SetListSeparatorSource([] { return std::string(); });
  EXPECT_EQ(CXMLTableExportCSV::GetListSeparator(), ",");
  CXMLTableExportCSV::SetListSeparatorSource(nullptr);
  EXPECT_EQ(CXMLTableExportCSV::GetListSeparator(), ",");  // the C locale's decimal point is "."
}

// Values holding separators, quotes and line breaks read back cell for cell.
TEST_F(XMLTableTest, PythonCsvReadsEveryCellBack) {
  KRV_NEED_TOOL(HavePython(), "python3");
  const std::vector<std::vector<std::string>> rows = {
      {"plain", "a,b"}, {"semi;colon", "say \"hi\""}, {"two\r\nlines", "lf\nonly"}, {"\"", ""}};
  const std::string script = files_.Write("read.py",
                                          "import csv, sys\n"
                                          "with open(sys.argv[1], newline='') as f:\n"
                                          "    for row in csv.reader(f, delimiter=sys.argv[2]):\n"
                                          "        print(repr(row))\n");
  CXMLTableExportCSV table(Root(), "Table", "Row", kColumns, 0);
  for (const auto& cells : rows) {
    CXMLNodeArray& row = table[table.AddRow()];
    // SetNewOwnText stores the cell as it is. OutputFormat would cut values such as "a,b" or
    // "semi;colon" at their separators.
    for (size_t i = 0; i < cells.size(); ++i) row[static_cast<LONG>(i)].SetNewOwnText(cells[i].c_str());
  }
  for (const std::string separator : {",", ";", "\t"}) {
    // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
    // so the conditional operator would otherwise find no common one.
    CXMLTableExportCSV::SetListSeparatorSource(separator == ","   ? +[] { return std::string(","); }
                                               : separator == ";" ? +[] { return std::string(";"); }
                                                                  : +[] { return std::string("\t"); });
    const std::string path = files_.File("table.csv");
    ASSERT_TRUE(table.SaveToCSV(path.c_str(), TRUE));
    // The single quotes keep the shell from treating a semicolon as the end of the command or
    // dropping a tab as white space.
    const std::string out = CommandOutput("/usr/bin/python3 '" + script + "' '" + path + "' '" + separator + "'");
    std::string expected = "['Name', 'Value']\n";
    for (const auto& cells : rows) {
      expected += "[";
      for (size_t i = 0; i < cells.size(); ++i) {
        std::string quoted;
        // Rebuilds what Python's repr prints for these cells: a line feed becomes a backslash and
        // an n, while double quotes stay as they are inside the single quotes.
        for (char c : cells[i]) quoted += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\'' ? "\\'" : std::string(1, c);
        expected += (i ? ", '" : "'") + quoted + "'";
      }
      expected += "]\n";
    }
    EXPECT_EQ(out, expected) << "separator " << separator;
  }
}

}  // namespace
