// The DOM wrappers: results for "nothing there", exceptions for failures and empty wrappers,
// number texts, and loading and saving files.
#include "framework/header/DOMNode.h"

#include <gtest/gtest.h>

#include "platform/com/Bstr.h"
#include "tests/support/TempDir.h"

using namespace MSXML;

namespace {

// The checks here are EXPECT, since ASSERT macros return without a value and can't stand in a
// function that returns one; a failed load is recorded and the caller still gets the document.
CDOMDocument Loaded(const char* text) {
  CDOMDocument doc;
  EXPECT_TRUE(doc.Create(u"Msxml2.DOMDocument.4.0"));
  EXPECT_TRUE(doc.LoadXML(text));
  return doc;
}

}  // namespace

TEST(DOMNodeTest, CreateTakesDocumentProgIdsOnly) {
  CDOMDocument doc;
  EXPECT_TRUE(doc.Create(u"Msxml2.DOMDocument.6.0"));
  EXPECT_TRUE(doc.Create("Msxml2.FreeThreadedDOMDocument"));
  EXPECT_FALSE(doc.Create(u"Msxml2.XMLHTTP"));
  // The cast picks the wide-character form, as Create is also called with narrow text.
  EXPECT_FALSE(doc.Create(static_cast<const OLECHAR*>(nullptr)));
  EXPECT_THROW(doc.LoadXML("<a/>"), CDOMException);  // the failed Create left it empty
}

TEST(DOMNodeTest, EmptyWrappersThrow) {
  CDOMNode node;
  CDOMElement element;
  CDOMNodeList list;
  std::string text;
  EXPECT_THROW(node.GetText(text), CDOMException);
  EXPECT_THROW(node.GetNodeType(), CDOMException);
  EXPECT_THROW(element.SetAttribute("a", "1"), CDOMException);
  EXPECT_THROW(list.GetLength(), CDOMException);
  CDOMParseError error;
  EXPECT_THROW(error.GetLine(), CDOMException);
}

TEST(DOMNodeTest, ReadsTextsAttributesAndLists) {
  // The children cover three cases: a has text plus a hexadecimal, a decimal and a non-numeric
  // attribute, b is empty, and c holds only blanks.
  CDOMDocument doc = Loaded("<stg><a n='0x1F' d='12' t='x'>text</a><b/><c>  </c></stg>");
  CDOMNode root;
  doc.GetDocumentElement(root);
  CDOMNodeList children;
  root.GetChildNodes(children);
  ASSERT_EQ(children.GetLength(), 3);
  CDOMNode first;
  children.GetItem(0, first);
  // Valid indexes are 0 to 2, so 3 is one past the end. The failed call must leave first alone,
  // because it is attached as the a element next.
  EXPECT_THROW(children.GetItem(3, first), CDOMException);

  CDOMElement a;
  ASSERT_TRUE(a.Attach(first));
  std::string text = "old";
  EXPECT_TRUE(a.GetText(text));
  EXPECT_EQ(text, "text");
  LONG n = 0;
  EXPECT_TRUE(a.GetAttribute("n", &n));
  // The 0x prefix makes the text hexadecimal: 1 * 16 + 15 = 31.
  EXPECT_EQ(n, 0x1F);
  EXPECT_TRUE(a.GetAttribute("d", &n));
  EXPECT_EQ(n, 12);
  EXPECT_FALSE(a.GetAttribute("t", &n));
  text = "kept";
  // A missing attribute is an ordinary result, not an exception, and the caller's string keeps its
  // old value.
  EXPECT_FALSE(a.GetAttribute("missing", text));
  EXPECT_EQ(text, "kept");
  // The BSTR already holds a string when it is passed in; the test frees only what it holds after
  // the call.
  BSTR value = SysAllocString(u"old");
  EXPECT_TRUE(a.GetAttribute(platform::Bstr("t").Get(), value));
  EXPECT_EQ(platform::BstrToUtf8(value), "x");
  SysFreeString(value);

  CDOMNode b, c;
  children.GetItem(1, b);
  children.GetItem(2, c);
  EXPECT_FALSE(b.GetText(text));
  EXPECT_FALSE(b.GetFirstChild(first));
  EXPECT_FALSE(c.GetTextNumber(&n));

  // The list's own iteration ends with FALSE.
  int seen = 0;
  for (CDOMNode it; children.NextNode(it);) ++seen;
  EXPECT_EQ(seen, 3);
  // The loop above ran to the end, so the list must be rewound before NextNode can deliver a node
  // again.
  EXPECT_EQ(children.Reset(), S_OK);
  EXPECT_TRUE(children.NextNode(first));

  CDOMNamedNodeMap attributes;
  ASSERT_TRUE(a.GetAttributes(attributes));
  EXPECT_EQ(attributes.GetLength(), 3);
  CDOMAttribute attribute;
  EXPECT_TRUE(attributes.GetNamedItem("d", attribute));
  attribute.GetValue(text);
  EXPECT_EQ(text, "12");
  EXPECT_FALSE(attributes.GetNamedItem("zz", attribute));
  EXPECT_THROW(attribute.Attach(root), CDOMException);  // an element is no attribute

  CDOMNode found;
  // The path is relative to root, so it looks for an a child of stg whose t attribute is x.
  EXPECT_TRUE(root.SelectSingleNode("a[@t='x']", found));
  EXPECT_FALSE(root.SelectSingleNode("zz", found));
}

TEST(DOMNodeTest, ChangesTheTree) {
  CDOMDocument doc = Loaded("<stg/>");
  CDOMNode root;
  doc.GetDocumentElement(root);
  CDOMElement e;
  doc.CreateElement("key", e);
  EXPECT_TRUE(e.SetAttribute("type", "key"));
  EXPECT_TRUE(e.SetAttribute(platform::Bstr("name").Get(), u"A B"));
  e.SetText("v");
  EXPECT_TRUE(root.AppendChild(e));
  // An XML name can't begin with a digit, so the parser refuses it and the wrapper throws.
  EXPECT_THROW(doc.CreateElement("1bad", e), CDOMException);
  CDOMNode clone;
  // The copy is taken while key is still attached; the XML checked below shows that it includes
  // the child, its attributes and its text.
  EXPECT_TRUE(root.CloneNode(clone));
  EXPECT_THROW(root.InsertBefore(), CDOMException);
  BSTR xml = nullptr;
  EXPECT_EQ(clone.GetXML(xml), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(xml), "<stg><key type=\"key\" name=\"A B\">v</key></stg>");
  SysFreeString(xml);
  CDOMNode child, removed;
  ASSERT_TRUE(root.GetFirstChild(child));
  EXPECT_TRUE(root.RemoveChild(child, removed));
  EXPECT_FALSE(root.HasChildNodes());
  // The removed node stays usable through its own wrapper after leaving the tree.
  EXPECT_EQ(removed.GetNodeType(), platform::NODE_ELEMENT);
}

TEST(DOMNodeTest, LoadsAndSavesFiles) {
  TempDir dir;
  const std::string bad = dir.Write("bad.xml", "<stg><open></stg>");
  CDOMDocument doc;
  ASSERT_TRUE(doc.Create(u"Msxml2.DOMDocument.4.0"));
  EXPECT_FALSE(doc.Load(bad.c_str()));
  CDOMParseError error;
  doc.GetParseError(error);
  EXPECT_NE(error.GetErrorCode(), 0);
  EXPECT_EQ(error.GetLine(), 1);
  std::string reason;
  error.GetReason(reason);
  EXPECT_FALSE(reason.empty());
  // An unreadable file gives FALSE just like malformed XML, whereas a failed Save below throws.
  EXPECT_FALSE(doc.Load((dir / "missing.xml").c_str()));

  // The bytes C3 A4 are one character in UTF-8, although the declaration names ISO-8859-1. Save
  // follows the declaration, so the file holds the single byte E4.
  ASSERT_TRUE(doc.LoadXML("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><stg format=\"2.0\">\xC3\xA4</stg>"));
  const std::string out = dir / "out.xml";
  EXPECT_TRUE(doc.Save(out.c_str()));
  EXPECT_NE(ReadAll(out).find("<stg format=\"2.0\">\xE4</stg>"), std::string::npos);
  EXPECT_TRUE(doc.Load(out.c_str()));
  std::string url;
  EXPECT_TRUE(doc.GetURL(url));
  EXPECT_THROW(doc.Save((dir / "no/such/folder/x.xml").c_str()), CDOMException);
  doc.SetProperty("SelectionLanguage", "XPath");
  EXPECT_THROW(doc.SetProperty("NoSuchProperty", "1"), CDOMException);
}
