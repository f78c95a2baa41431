// XML document nodes: text forms, the modified mark, binding by name, dates, GUIDs, child lists,
// and the document file built from queued instructions (judged by xmllint).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "framework/base/storage/XMLDataStorage.h"
#include "framework/base/storage/XMLNode.h"
#include "framework/base/system/OleDateTimeMS.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

namespace {

// A root that counts the marks it hears.
class CountingNode : public CXMLNode {
 public:
  using CXMLNode::CXMLNode;
  // Counts only calls that set the mark, not those that clear it, and passes each one on so that
  // the node still keeps its own state.
  void SetModified(int modified) override {
    if (modified) ++marks;
    CXMLNode::SetModified(modified);
  }
  int marks = 0;
};

class XMLNodeTest : public ::testing::Test {
 protected:
  // Each test gets a freshly parsed document, so changes made by one cannot reach another. The two
  // elements of the same name let tests see which one a lookup picks.
  void SetUp() override { ASSERT_TRUE(doc_.loadXML("<Root><Item>old</Item><Item>second</Item></Root>")); }
  platform::XmlDocument doc_;
};

TEST_F(XMLNodeTest, TextForms) {
  CXMLNode root(doc_, "Root", 1);
  ASSERT_TRUE(root.IsNodeValid());
  CXMLNode value(&root, "Value", XMLNodeSelectOrCreate);
  ASSERT_TRUE(value.IsNodeValid());

  // The type of the assigned value picks the text form: unsigned is written as hexadecimal, int as
  // a flag and double as a decimal fraction. A signed number needs SetLong, because assigning the
  // int 5 stores only "TRUE".
  value = 255u;
  EXPECT_EQ(value.GetOwnText(), "0xFF");
  EXPECT_EQ(static_cast<ULONG>(value), 255u);
  value.SetLong(-12);
  EXPECT_EQ(value.GetOwnText(), "-12");
  EXPECT_EQ(value.GetLong(), -12);
  value = 5;  // a flag
  EXPECT_EQ(value.GetOwnText(), "TRUE");
  value = 0;
  EXPECT_EQ(value.GetOwnText(), "FALSE");
  value = 0.1;
  EXPECT_EQ(value.GetOwnText(), "0.1");
  EXPECT_DOUBLE_EQ(static_cast<double>(value), 0.1);

  struct Case {
    const char* text;
    int flag;
    ULONG hex;
    LONG dec;
  };
  // Every text is read in three ways. As a flag only "true" counts, in any of the cases tried.
  // "1A" is 0x1A as hexadecimal but 1 as decimal, which stops at the 'A'; "0x10" is 16 both ways.
  // "-5" read as unsigned wraps to 0xFFFFFFFB.
  for (const Case& c : {Case{"true", 1, 0, 0}, Case{"True", 1, 0, 0}, Case{"yes", 0, 0, 0}, Case{"1A", 0, 0x1A, 1},
                        Case{"0x10", 0, 0x10, 0x10}, Case{"-5", 0, 0xFFFFFFFBu, -5}}) {
    value = c.text;
    EXPECT_EQ(static_cast<int>(value), c.flag) << c.text;
    EXPECT_EQ(static_cast<ULONG>(value), c.hex) << c.text;
    EXPECT_EQ(value.GetLong(), c.dec) << c.text;
  }
  // The text is in the document.
  EXPECT_EQ(doc_.documentElement().selectSingleNode("Value").text(), "-5");
}

TEST_F(XMLNodeTest, ModifiedMarkReachesTheRootOncePerChange) {
  CountingNode root(doc_, "Root", 1);
  CXMLNode middle(&root, "Group", XMLNodeCreateOnly);
  CXMLNode leaf(&middle, "Leaf", XMLNodeCreateOnly);
  // Creating the two nodes may already have marked the root, so the count starts here.
  root.marks = 0;
  leaf = "text";
  leaf = "text";  // the same text again
  // Assignment compares first: the second, equal text causes no mark.
  EXPECT_EQ(root.marks, 1);
  EXPECT_TRUE(middle.GetModified());
  leaf = "Text";  // case counts
  EXPECT_EQ(root.marks, 2);
  // SetOwnText marks the node on each call, even with the text it already holds, so two calls
  // raise the count from 2 to 4.
  leaf.SetOwnText("Text");
  leaf.SetOwnText("Text");
  EXPECT_EQ(root.marks, 4);
  EXPECT_EQ(leaf.GetOwnText(), "Text");
}

TEST_F(XMLNodeTest, BindingByName) {
  CXMLNode root(doc_, "Root", 1);
  CXMLNode item(&root, "Item", XMLNodeSelectOnly);
  EXPECT_EQ(item.GetOwnText(), "old");  // the first of two

  // A missing element stays unbound: reads empty, writes do nothing.
  CXMLNode missing(&root, "Missing", XMLNodeSelectOnly);
  EXPECT_FALSE(missing.IsNodeValid());
  // S_FALSE means that the parent was searched without a match; a node without a parent gets
  // E_FAIL instead. S_FALSE passes SUCCEEDED, so callers have to compare with S_OK.
  EXPECT_EQ(missing.SelectNode(), S_FALSE);
  missing = "lost";
  EXPECT_EQ(missing.GetOwnText(), "");
  EXPECT_TRUE(doc_.documentElement().selectSingleNode("Missing").isNull());

  // Creating appends another element even when one of the name exists.
  CXMLNode added(&root, "Item", XMLNodeCreateOnly);
  EXPECT_EQ(doc_.documentElement().selectNodes("Item").length(), 3u);

  // Names are names, never queries; a name that is no XML name cannot be created.
  for (const char* name : {"*", "Item[2]", "../Root", "node()"}) {
    CXMLNode odd(&root, name, XMLNodeSelectOnly);
    EXPECT_FALSE(odd.IsNodeValid()) << name;
    EXPECT_TRUE(FAILED(odd.CreateOwnNode())) << name;
  }
  // Still the three Item elements: the refused creations left nothing behind.
  EXPECT_EQ(doc_.documentElement().childNodes().length(), 3u);

  // No parent: E_FAIL. Without a document nothing can be created.
  CXMLNode detached("Item");
  EXPECT_EQ(detached.SelectNode(), E_FAIL);
  EXPECT_EQ(detached.CreateOwnNode(), E_FAIL);
  // The parent is supplied with the call, and the name given to the constructor picks the first
  // Item below it.
  EXPECT_EQ(detached.SelectNodeFromParent(&root), S_OK);
  EXPECT_EQ(detached.GetOwnText(), "old");

  // Removal takes the element out of the document and unbinds the object, so its name reads empty
  // and a second removal gives 0.
  EXPECT_EQ(added.RemoveOwnNode(), 1);
  EXPECT_FALSE(added.IsNodeValid());
  EXPECT_EQ(added.GetNodeName(), "");
  EXPECT_EQ(added.RemoveOwnNode(), 0);
  EXPECT_EQ(doc_.documentElement().selectNodes("Item").length(), 2u);

  CXMLNode child;
  // The same object is bound to an existing child first and then to a new one; each call replaces
  // the earlier binding.
  EXPECT_EQ(root.GetChildNode("Item", child), S_OK);
  EXPECT_EQ(child.GetNodeName(), "Item");
  EXPECT_EQ(root.CreateChildNode("New", child), S_OK);
  child = "made";
  // The new element went to the end of the parent's children.
  EXPECT_EQ(doc_.documentElement().lastChild().xml(), "<New>made</New>");
}

// A text the document cannot hold is reported by the writers, and the element keeps its text;
// a write to an unbound node reports E_FAIL.
TEST_F(XMLNodeTest, WritesReportTextsTheDocumentRefuses) {
  CXMLNode root(doc_, "Root", 1);
  CXMLNode item(&root, "Item", XMLNodeSelectOnly);
  ASSERT_TRUE(item.IsNodeValid());
  EXPECT_EQ(item.SetNewOwnText("new"), S_OK);
  // An unchanged text is a success, not a special status.
  EXPECT_EQ(item.SetNewOwnText("new"), S_OK);  // unchanged
  // A control character that XML 1.0 forbids, the UTF-8 form of the noncharacter U+FFFE, and a
  // lead byte without its continuation byte. Both writers must refuse all three before they change
  // the element.
  for (const char* refused : {"a\x01z", "\xEF\xBF\xBE", "\xC3"}) {
    EXPECT_EQ(item.SetNewOwnText(refused), E_INVALIDARG) << refused;
    EXPECT_EQ(item.SetOwnText(refused), E_INVALIDARG) << refused;
    EXPECT_EQ(item.GetOwnText(), "new");
  }
  EXPECT_EQ(item.SetOwnText("again"), S_OK);
  CXMLNode missing(&root, "Missing", XMLNodeSelectOnly);
  EXPECT_EQ(missing.SetNewOwnText("lost"), E_FAIL);
  EXPECT_EQ(missing.SetOwnText("lost"), E_FAIL);
}

TEST_F(XMLNodeTest, DatesAndTimes) {
  // Builds the expected value as a day count, with the time of day as the fraction. The arguments
  // run from year to second, while the texts start with the day.
  const auto date = [](int y, int mo, int d, int h, int mi, int s) {
    COleDateTimeMS value;
    value.SetDateTime(y, mo, d, h, mi, s);
    return static_cast<double>(value);
  };
  CXMLNode root(doc_, "Root", 1);
  CXMLTimeNode when(&root, "When", 0);
  struct Case {
    const char* text;
    double days;
  };
  // Two-digit years turn over between 50 and 51: 50 is 2050, 51 is 1951. A time alone gives just
  // the fraction of a day, 66600.25 / 86400 for 18:30:00:250. A date without a time gives 0, as
  // does an empty text.
  for (const Case& c :
       {Case{"24.12.13 18:30:00:000", date(2013, 12, 24, 18, 30, 0)},
        Case{"24.12.51 0:0:0:0", date(1951, 12, 24, 0, 0, 0)}, Case{"24.12.50 0:0:0:0", date(2050, 12, 24, 0, 0, 0)},
        Case{"24/12/2013 18:30:05:999", date(2013, 12, 24, 18, 30, 5)},  // no milliseconds
        Case{"18:30:00:250", (18.5 * 3600 + 0.25) / 86400}, Case{"24.12.2013", 0}, Case{"", 0}}) {
    when = c.text;
    // 1e-9 days are less than a tenth of a millisecond, so a wrongly kept or lost millisecond part
    // would show.
    EXPECT_NEAR(when.GetDate(), c.days, 1e-9) << c.text;
  }
  // A quarter of a second is added as 0.25 / 86400 days and comes back as the last field, 250.
  // Writing uses a four-digit year, which avoids the two-digit rule on reading.
  when.SetDate(date(2013, 12, 24, 18, 30, 0) + 0.25 / 86400);
  EXPECT_EQ(when.GetOwnText(), "24.12.2013 18:30:00:250");

  // The last argument makes the node time-only: it writes no date part.
  CXMLTimeNode time(&root, "Time", 0, TRUE);
  time = (18.5 * 3600 + 0.25) / 86400;
  EXPECT_EQ(time.GetOwnText(), "18:30:00:250");
  // The comparison uses the day counts: a fraction below 1 against a date more than 40000 days on.
  EXPECT_TRUE(time < when);
  // The copy takes over the time-only setting along with the value.
  CXMLTimeNode copy = time;
  EXPECT_TRUE(copy.IsTimeOnly());
  EXPECT_TRUE(copy == time);
}

TEST_F(XMLNodeTest, GuidNodeKeepsItsGuidOnBadText) {
  CXMLNode root(doc_, "Root", 1);
  CXMLGUIDNode id(&root, "Id", 0);
  const GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 0xAB}};
  id = guid;
  // The first two bytes of Data4 form the fourth group, the other six the last one.
  EXPECT_EQ(id.GetOwnText(), "{12345678-9ABC-DEF0-0102-0304050607AB}");
  id = "not a guid";
  // A text that does not parse leaves the GUID in memory at its previous value.
  EXPECT_EQ(static_cast<GUID&>(id), guid);
  id = "{00000000-0000-0000-0000-000000000001}";
  EXPECT_EQ(static_cast<GUID*>(id)->Data4[7], 1);
  // The cast picks the pointer overload; a null there changes neither GUID nor text.
  id = static_cast<const GUID*>(nullptr);  // ignored
  EXPECT_EQ(id.GetOwnText(), "{00000000-0000-0000-0000-000000000001}");
}

TEST_F(XMLNodeTest, NodeListWithAndWithoutFilter) {
  // Replaces the fixture's document by one that mixes text and elements.
  ASSERT_TRUE(doc_.loadXML("<Root>a<Item>1</Item>b<Other/><Item>2</Item></Root>"));
  CXMLNode root(doc_, "Root", 1);
  // Without a name filter the list also returns text nodes, in document order.
  CXMLNodeList all(&root, nullptr);
  CXMLNode node;
  std::string seen;
  while (all.GetNextNode(node)) seen += node.GetOwnNode().nodeName() + " ";
  EXPECT_EQ(seen, "#text Item #text Other Item ");
  // After the end of the list, node still refers to the wrapper that the list was made from.
  EXPECT_EQ(node.GetParentObject(), &root);

  CXMLNodeList items(&root, "Item");
  seen.clear();
  while (items.GetNextNode(node)) seen += node.GetOwnText() + " ";
  EXPECT_EQ(seen, "1 2 ");
  // The list is used up at this point; only a reset makes it return the first Item again.
  items.ResetIterator();
  EXPECT_EQ(items.GetNextNode(node), 1);

  EXPECT_EQ(CXMLNodeList().CreateChildListFromParent(nullptr, nullptr), 0);
}

// ---- the document file ----

class XMLDataStorageTest : public ::testing::Test {
 protected:
  // An independent parser judges the file: the exit code is 0 only when xmllint could read it as
  // well-formed XML.
  void ExpectXmllintPasses(const std::string& path) {
    KRV_NEED_TOOL(HaveXmllint(), "xmllint (libxml2-utils)");
    EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0);
  }
  TempDir files_;
};

// Attributes are queued by the storage's own users.
class AttributeStorage : public CXMLDataStorage {
 public:
  void Attribute(const char* name, const char* text) { AppendNode(name, text, XMLDocAttribute); }
};

TEST_F(XMLDataStorageTest, NewFileIsWrittenOnlyWhenElementsWereAdded) {
  const std::string path = files_.File("data.xml");
  {
    CXMLDataStorage storage;
    // No element is queued in this block, so the storage leaves no file when it goes out of scope.
    EXPECT_EQ(storage.OpenCreateXMLSrc(path.c_str(), 0, "Exported rows"), S_OK);
    EXPECT_TRUE(storage.IsCreatedNew());
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  {
    AttributeStorage storage;
    ASSERT_EQ(storage.OpenCreateXMLSrc(path.c_str(), 0, "Exported rows"), S_OK);
    // The instructions run in order: the attribute belongs to the element opened last, and both
    // rows go inside it until it is closed.
    storage.OpenStructuredNode("Rows");
    storage.Attribute("count", "2");
    // The ampersand must be escaped in the file, or the xmllint check would fail.
    storage.AppendSingleNode("Row", "a & b");
    storage.AppendSingleNode("Row", "");
    storage.CloseStructuredNode();
    // Writes the file and gives up the document, so the second call finds none and returns E_FAIL.
    EXPECT_EQ(storage.ReleaseDocumentObject(), S_OK);
    EXPECT_EQ(storage.ReleaseDocumentObject(), E_FAIL);
  }
  const std::string text = ReadAll(path);
  EXPECT_NE(text.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), std::string::npos) << text;
  EXPECT_NE(text.find("<!--Exported rows-->"), std::string::npos) << text;
  ExpectXmllintPasses(path);

  // Opened again, the rows are there and new ones go under the document element.
  {
    CXMLDataStorage storage;
    ASSERT_EQ(storage.OpenCreateXMLSrc(path.c_str(), 0, nullptr), S_OK);
    EXPECT_FALSE(storage.IsCreatedNew());
    // Saved without an explicit release: the destructor at the end of the block writes the file.
    storage.AppendSingleNode("Row", "third");
  }
  platform::XmlDocument doc;
  ASSERT_TRUE(doc.load(path));
  const platform::XmlNode rows = doc.documentElement();
  EXPECT_EQ(rows.getAttribute("count").value_or(""), "2");
  // Two rows from the first session, the empty one included, and one from the second.
  ASSERT_EQ(rows.selectNodes("Row").length(), 3u);
  EXPECT_EQ(rows.selectNodes("Row").item(0).text(), "a & b");
  EXPECT_EQ(rows.selectNodes("Row").item(2).text(), "third");
  ExpectXmllintPasses(path);
}

TEST_F(XMLDataStorageTest, DamagedFileIsLeftAsItWas) {
  // Row is never closed, so parsing fails. The CR LF line ends would reveal a file that had been
  // parsed and written back.
  const std::string damaged = "<?xml version=\"1.0\"?>\r\n<Rows><Row>kept</Rows>\r\n";
  const std::string path = files_.Write("data.xml", damaged);
  {
    CXMLDataStorage storage;
    EXPECT_TRUE(FAILED(storage.OpenCreateXMLSrc(path.c_str(), 0, "comment")));
    EXPECT_EQ(storage.GetDocument(), nullptr);
    // After the failed open there is no document, so this row must not reach the file.
    storage.AppendSingleNode("Row", "new");
    EXPECT_EQ(storage.ReleaseDocumentObject(), E_FAIL);
  }
  EXPECT_EQ(ReadAll(path), damaged);

  // Asked to create, the document starts new and replaces the file.
  {
    CXMLDataStorage storage;
    // The second argument asks for a new document, so the damaged content is not parsed and cannot
    // make the open fail.
    ASSERT_EQ(storage.OpenCreateXMLSrc(path.c_str(), 1, nullptr), S_OK);
    storage.AppendSingleNode("Rows", nullptr);
  }
  platform::XmlDocument doc;
  ASSERT_TRUE(doc.load(path));
  EXPECT_EQ(doc.documentElement().nodeName(), "Rows");
  // A null text makes an empty element without a text node.
  EXPECT_FALSE(doc.documentElement().hasChildNodes());
}

}  // namespace
