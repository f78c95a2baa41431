// Nodes: names and types, text, tree changes, lists, attributes, XPath and node lifetimes.
#include <gtest/gtest.h>

#include "platform/xml/XmlDocument.h"

using namespace platform;

namespace {

// A failed parse is reported with the parser's reason but does not stop the test: EXPECT_TRUE is
// non-fatal, so the caller still gets a document back and its later checks run on whatever that
// holds.
XmlDocument Load(const std::string& text) {
  XmlDocument doc;
  EXPECT_TRUE(doc.loadXML(text)) << doc.parseError().reason;
  return doc;
}

// Takes the list by reference because nextNode advances the list's own cursor. Collection starts
// where that cursor stands, not at the first item, and leaves it at the end, so a list already
// stepped through needs reset() first.
std::vector<std::string> Names(XmlNodeList& list) {
  std::vector<std::string> names;
  while (XmlNode n = list.nextNode()) names.push_back(n.nodeName());
  return names;
}

}  // namespace

TEST(XmlNode, NamesAndTypesOfEveryKind) {
  XmlDocument doc = Load(
      "<?xml version=\"1.0\"?><!--top--><?app go?><r xmlns:p=\"urn:p\" p:at=\"1\"><p:e/>t<![CDATA[c]]><!--c--><?pi d?></r>");
  XmlNode r = doc.documentElement();
  // One row per node kind, with what the five accessors should give. The document itself fits in
  // the node column, and kinds without a value of their own, the document and elements, expect an
  // empty string.
  struct Case {
    XmlNode node;
    DOMNodeType type;
    const char* name;
    const char* typeString;
    const char* value;
  } cases[] = {
      {doc, NODE_DOCUMENT, "#document", "document", ""},
      {doc.childNodes().item(0), NODE_PROCESSING_INSTRUCTION, "xml", "processinginstruction", "version=\"1.0\""},
      {doc.childNodes().item(1), NODE_COMMENT, "#comment", "comment", "top"},
      {doc.childNodes().item(2), NODE_PROCESSING_INSTRUCTION, "app", "processinginstruction", "go"},
      {r, NODE_ELEMENT, "r", "element", ""},
      {r.getAttributeNode("p:at"), NODE_ATTRIBUTE, "p:at", "attribute", "1"},
      {r.childNodes().item(0), NODE_ELEMENT, "p:e", "element", ""},
      {r.childNodes().item(1), NODE_TEXT, "#text", "text", "t"},
      {r.childNodes().item(2), NODE_CDATA_SECTION, "#cdata-section", "cdatasection", "c"},
      {r.childNodes().item(3), NODE_COMMENT, "#comment", "comment", "c"},
      {r.childNodes().item(4), NODE_PROCESSING_INSTRUCTION, "pi", "processinginstruction", "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fatal on purpose: the accessors below throw on an empty handle, so a missing node would
    // otherwise end the test with an exception instead of naming the row.
    ASSERT_FALSE(c.node.isNull());
    EXPECT_EQ(c.node.nodeType(), c.type);
    EXPECT_EQ(c.node.nodeName(), c.name);
    EXPECT_EQ(c.node.nodeTypeString(), c.typeString);
    EXPECT_EQ(c.node.nodeValue(), c.value);
  }
  XmlNode e = r.firstChild();
  EXPECT_EQ(e.baseName(), "e");
  EXPECT_EQ(e.prefix(), "p");
  EXPECT_EQ(e.namespaceURI(), "urn:p");
  EXPECT_EQ(r.getAttributeNode("p:at").xml(), "p:at=\"1\"");
  // Nodes at the top level are each followed by a CR LF pair, the root included, while nothing is
  // inserted between the children of r. Extra breaks there would change its mixed content.
  EXPECT_EQ(doc.xml(), "<?xml version=\"1.0\"?>\r\n<!--top-->\r\n<?app go?>\r\n"
                       "<r xmlns:p=\"urn:p\" p:at=\"1\"><p:e/>t<![CDATA[c]]><!--c--><?pi d?></r>\r\n");
}

TEST(XmlNode, TextOfMixedContent) {
  XmlDocument doc = Load("<p> Hello <b>big <i>bad</i></b>, <![CDATA[<wide>]]><!--not this--><?pi nor this?> world! </p>");
  XmlNode p = doc.documentElement();
  // The text runs are joined first and trimmed as one string: the blanks at the two outer ends go,
  // but those after "Hello" and before "world!" stay. CDATA counts as text; the comment and the
  // processing instruction add nothing.
  EXPECT_EQ(p.text(), "Hello big bad, <wide> world!");
  EXPECT_EQ(doc.text(), p.text());
  EXPECT_EQ(p.selectSingleNode("b").text(), "big bad");
  // A comment is left out of its parent's text but still answers with its own when asked directly.
  EXPECT_EQ(p.selectSingleNode("comment()").text(), "not this");
  // The switch is set after loading and p was fetched before it, yet the outer blanks come back.
  // They were kept in the tree, and the trimming happens when text() is read.
  doc.setPreserveWhiteSpace(true);
  EXPECT_EQ(p.text(), " Hello big bad, <wide> world! ");
  EXPECT_EQ(doc.createElement("e").text(), "");
}

TEST(XmlNode, SetTextReplacesChildrenAndOldHandlesStayValid) {
  XmlDocument doc = Load("<r><a>one<b>two</b></a></r>");
  XmlNode a = doc.documentElement().firstChild();
  XmlNode b = a.selectSingleNode("b");
  XmlNode bText = b.firstChild();
  a.setText("new & <text>");
  EXPECT_EQ(a.xml(), "<a>new &amp; &lt;text&gt;</a>");
  EXPECT_EQ(a.childNodes().length(), 1u);
  // Replacing the content detaches b without taking it apart: its own text child is still there
  // and still names b as its parent, so handles into the removed part go on working.
  EXPECT_TRUE(b.parentNode().isNull());
  EXPECT_EQ(bText.nodeValue(), "two");
  EXPECT_EQ(bText.parentNode(), b);
  a.appendChild(b);  // a removed node can go back in
  EXPECT_EQ(a.xml(), "<a>new &amp; &lt;text&gt;<b>two</b></a>");
  // An empty string leaves no child at all, rather than one empty text node.
  a.setText("");
  EXPECT_FALSE(a.hasChildNodes());
  // Despite its name, this variable holds an element; the attribute node is v. Setting the text of
  // v must show up when the element is asked for the attribute's value.
  XmlNode attr = doc.documentElement().appendChild(doc.createElement("c"));
  attr.setAttribute("v", "1");
  XmlNode v = attr.getAttributeNode("v");
  v.setText("2");
  EXPECT_EQ(*attr.getAttribute("v"), "2");
}

TEST(XmlNode, ChildNodesIsLiveAndIterates) {
  XmlDocument doc = Load("<r><a/><b/><c/></r>");
  XmlNode r = doc.documentElement();
  XmlNodeList list = r.childNodes();
  EXPECT_EQ(list.length(), 3u);
  EXPECT_EQ(list.item(1).nodeName(), "b");
  EXPECT_TRUE(list.item(3).isNull());
  EXPECT_EQ(list.nextNode().nodeName(), "a");
  // The list was taken before these changes and must show them. Its cursor is a position, not a
  // node: after one step it stands at index 1, the insertion at the front moves "a" from index 0
  // to 1, and so the next step returns "a" a second time.
  r.insertBefore(doc.createElement("first"), r.firstChild());
  r.appendChild(doc.createElement("d"));
  EXPECT_EQ(list.length(), 5u);
  EXPECT_EQ(list.item(1).nodeName(), "a");
  EXPECT_EQ(list.nextNode().nodeName(), "a");
  EXPECT_EQ(list.nextNode().nodeName(), "b");
  list.reset();
  EXPECT_EQ(Names(list), (std::vector<std::string>{"first", "a", "b", "c", "d"}));
  EXPECT_TRUE(list.nextNode().isNull());
  // Taking the first child off five times empties r, and the list fetched at the start of the test
  // must then report zero items.
  for (size_t i = 0; i < 5; ++i) r.removeChild(r.firstChild());
  EXPECT_EQ(list.length(), 0u);
  EXPECT_TRUE(list.item(0).isNull());
}

TEST(XmlNode, TreeChangesAndTheirRules) {
  XmlDocument doc = Load("<r><a/><b/><c/></r>");
  XmlNode r = doc.documentElement();
  XmlNode a = r.selectSingleNode("a"), b = r.selectSingleNode("b"), c = r.selectSingleNode("c");
  // c is already a child of r, so the insertion must take it out of its old place; a copy left
  // behind would show up as a second c in the next check.
  EXPECT_EQ(r.insertBefore(c, a), c);  // moves
  EXPECT_EQ(r.xml(), "<r><c/><a/><b/></r>");
  EXPECT_EQ(r.replaceChild(doc.createElement("x"), a), a);
  EXPECT_EQ(r.xml(), "<r><c/><x/><b/></r>");
  EXPECT_TRUE(a.parentNode().isNull());
  EXPECT_EQ(r.removeChild(b), b);
  // b is detached at this point. Nodes can be joined outside the tree and then put back as one
  // subtree, as the next line does.
  b.appendChild(a);
  r.appendChild(b);
  EXPECT_EQ(r.xml(), "<r><c/><x/><b><a/></b></r>");
  EXPECT_EQ(a.parentNode().parentNode(), r);
  // Adjacent text nodes stay separate nodes.
  a.appendChild(doc.createTextNode("1"));
  XmlNode two = a.appendChild(doc.createTextNode("2"));
  EXPECT_EQ(a.childNodes().length(), 2u);
  EXPECT_EQ(two.previousSibling().nodeValue(), "1");

  // Runs f and checks the result code of the XmlException it throws. Both a missing exception and
  // a wrong code are non-fatal failures, so the remaining rules are still tried; another exception
  // type would leave the test.
  auto expectHr = [](HRESULT hr, auto&& f) {
    try {
      f();
      ADD_FAILURE() << "no exception";
    } catch (const XmlException& e) {
      EXPECT_EQ(e.hr(), hr) << e.what();
    }
  };
  // a sits in b, which sits in r, so this would make r its own descendant. The cases that follow
  // use E_FAIL for a shape the tree does not permit and E_INVALIDARG for a reference node that is
  // not a child of the node called.
  expectHr(E_FAIL, [&] { a.appendChild(r); });                               // an ancestor
  expectHr(E_FAIL, [&] { a.appendChild(a); });                               // itself
  expectHr(E_FAIL, [&] { doc.appendChild(doc.createElement("second")); });   // two roots
  expectHr(E_FAIL, [&] { doc.appendChild(doc.createTextNode("t")); });       // text at top
  expectHr(E_FAIL, [&] { r.appendChild(doc); });
  expectHr(E_FAIL, [&] { r.appendChild(doc.createAttribute("at")); });
  expectHr(E_FAIL, [&] { r.appendChild(doc.createProcessingInstruction("xml", "version=\"1.0\"")); });
  expectHr(E_FAIL, [&] { doc.appendChild(doc.createProcessingInstruction("xml", "version=\"1.0\"")); });
  expectHr(E_INVALIDARG, [&] { r.insertBefore(doc.createElement("y"), a); });  // a is not r's child
  expectHr(E_INVALIDARG, [&] { r.removeChild(a); });
  expectHr(E_FAIL, [&] { doc.createTextNode("t").appendChild(doc.createElement("z")); });
  // None of the refused calls may have changed the tree. The two text nodes under a are written
  // without a break, hence "12".
  EXPECT_EQ(r.xml(), "<r><c/><x/><b><a>12</a></b></r>");

  // The declaration goes first; the document element can be swapped.
  doc.insertBefore(doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"utf-8\""), doc.firstChild());
  XmlNode other = doc.createElement("other");
  // The new element takes the place of r, which keeps its content as a detached tree; appending a
  // second root was refused above, so swapping needs this call.
  doc.setDocumentElement(other);
  EXPECT_EQ(doc.xml(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<other/>\r\n");
  EXPECT_EQ(r.xml(), "<r><c/><x/><b><a>12</a></b></r>");
}

TEST(XmlNode, CloneNode) {
  XmlDocument doc = Load("<r xmlns:p='urn:p'><p:a k='v'><b>t</b></p:a></r>");
  XmlNode a = doc.documentElement().firstChild();
  XmlNode deep = a.cloneNode(true);
  XmlNode shallow = a.cloneNode(false);
  EXPECT_TRUE(deep.parentNode().isNull());
  // The clone has no parent from which p could be in scope, so the output has to declare the
  // prefix itself. Attributes are copied in both modes; the flag decides about the children.
  EXPECT_EQ(deep.xml(), "<p:a xmlns:p=\"urn:p\" k=\"v\"><b>t</b></p:a>");
  EXPECT_EQ(shallow.xml(), "<p:a xmlns:p=\"urn:p\" k=\"v\"/>");
  EXPECT_EQ(deep.ownerDocument(), doc);
  deep.setAttribute("k", "changed");
  // The change was made on the clone, so the source must keep its value; shared attributes would
  // fail here.
  EXPECT_EQ(*a.getAttribute("k"), "v");
  doc.documentElement().appendChild(deep);
  EXPECT_EQ(doc.documentElement().selectNodes("*").length(), 2u);
}

TEST(XmlNode, AttributesAndTheAttributeMap) {
  XmlDocument doc = Load("<r a='1' b='2'/>");
  XmlNode r = doc.documentElement();
  EXPECT_EQ(*r.getAttribute("a"), "1");
  EXPECT_FALSE(r.getAttribute("missing").has_value());
  // Holds an ampersand and double quotes, the two characters that need escaping inside a
  // double-quoted attribute value.
  r.setAttribute("a", "one & \"two\"");
  r.setAttribute("c", "3");
  r.removeAttribute("b");
  // Removing a name that is not there is accepted silently, unlike removeChild with a node that is
  // no child.
  r.removeAttribute("missing");
  EXPECT_EQ(r.xml(), "<r a=\"one &amp; &quot;two&quot;\" c=\"3\"/>");

  XmlNamedNodeMap map = r.attributes();
  EXPECT_EQ(map.length(), 2u);
  EXPECT_EQ(map.item(1).nodeName(), "c");
  EXPECT_TRUE(map.item(2).isNull());
  EXPECT_EQ(map.getNamedItem("a").text(), "one & \"two\"");
  EXPECT_TRUE(map.getNamedItem("zz").isNull());
  EXPECT_EQ(map.nextNode().nodeName(), "a");
  EXPECT_EQ(map.nextNode().nodeName(), "c");
  EXPECT_TRUE(map.nextNode().isNull());
  EXPECT_TRUE(doc.createTextNode("t").attributes().isNull());

  XmlNode d = doc.createAttribute("d");
  d.setText("4");
  // setNamedItem returns the attribute it displaced, so a new name gives an empty handle. The
  // second call with the same name returns d itself, the identical node and not a copy.
  EXPECT_TRUE(map.setNamedItem(d).isNull());
  XmlNode d2 = doc.createAttribute("d");
  d2.setText("5");
  XmlNode replaced = map.setNamedItem(d2);
  EXPECT_EQ(replaced, d);
  EXPECT_EQ(*r.getAttribute("d"), "5");
  EXPECT_EQ(map.removeNamedItem("d"), d2);
  EXPECT_FALSE(r.getAttribute("d").has_value());
  EXPECT_THROW(r.setAttribute("bad name", "x"), XmlException);
  r.setAttribute("xml:space", "preserve");
  // The xml prefix is bound by the XML namespaces standard, so it resolves although the document
  // declares no such prefix.
  EXPECT_EQ(r.getAttributeNode("xml:space").namespaceURI(), "http://www.w3.org/XML/1998/namespace");
}

TEST(XmlNode, XPathSelections) {
  XmlDocument doc = Load(
      "<stg format='2.0'><k type='key'><e type='int'>1</e><e type='string' name='x y'>s</e></k>"
      "<k type='key'><e type='int'>2</e></k><_1 name='1'/></stg>");
  XmlNode stg = doc.documentElement();
  // count is the expected number of matches and first the name of the first one; a null first
  // means selectSingleNode must give an empty handle.
  struct Case {
    XmlNode context;
    const char* query;
    size_t count;
    const char* first;
  } cases[] = {
      {stg, "k", 2, "k"},
      {stg, "k/e[@type='int']", 2, "e"},
      {stg, "k/e[@name='x y']", 1, "e"},
      {doc, "//e", 3, "e"},
      {doc, "/stg/@format", 1, "format"},
      {stg, "*[last()]", 1, "_1"},
      {stg, "k[2]/e", 1, "e"},
      {stg, "nothing", 0, nullptr},
      {stg.firstChild(), "..", 1, "stg"},
      {stg, "k/e/text()", 3, "#text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    XmlNodeList list = c.context.selectNodes(c.query);
    EXPECT_EQ(list.length(), c.count);
    XmlNode single = c.context.selectSingleNode(c.query);
    if (c.first == nullptr) {
      EXPECT_TRUE(single.isNull());
    } else {
      EXPECT_EQ(single.nodeName(), c.first);
      // Both calls must agree on the node itself; comparing names alone would let a different e
      // pass.
      EXPECT_EQ(single, list.item(0));
    }
  }
  EXPECT_EQ(stg.selectSingleNode("k[2]/e").text(), "2");
  EXPECT_THROW(stg.selectNodes("k[["), XmlException);
  // Valid XPath, but its result is a number and not a set of nodes, so it cannot be returned as a
  // list.
  EXPECT_THROW(stg.selectNodes("count(k)"), XmlException);
  EXPECT_THROW(stg.selectNodes("q:k"), XmlException);  // undeclared prefix
  EXPECT_THROW(XmlNode().selectNodes("k"), XmlException);
}

TEST(XmlNode, GetElementsByTagNameInDocumentOrder) {
  XmlDocument doc = Load("<r><a i='1'><a i='2'/></a><b><a i='3'/></b></r>");
  XmlNodeList as = doc.getElementsByTagName("a");
  ASSERT_EQ(as.length(), 3u);
  // The i attributes number the a elements in document order, the nested one second. A search that
  // went level by level would give 1, 3, 2.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(*as.item(i).getAttribute("i"), std::to_string(i + 1));
  // The element searched from is not counted: below r there are three a elements and one b, which
  // makes 4.
  EXPECT_EQ(doc.documentElement().getElementsByTagName("*").length(), 4u);
  EXPECT_EQ(doc.documentElement().selectSingleNode("b").getElementsByTagName("a").length(), 1u);
  EXPECT_EQ(doc.getElementsByTagName("none").length(), 0u);
}

TEST(XmlNode, NodesMoveBetweenDocumentsAndOutliveThem) {
  // The prefix p is bound to a different URI here than in the source document, so the moved
  // element must keep its own binding when it arrives.
  XmlDocument target = Load("<stg xmlns:p='urn:target'/>");
  XmlNode moved, kept, keptAttr;
  {
    XmlDocument source = Load("<r xmlns:p='urn:p' xml:space='preserve'><p:k p:a='1' xml:lang='de'><e>v</e></p:k><x/></r>");
    XmlNode k = source.documentElement().firstChild();
    kept = k.selectSingleNode("e");
    keptAttr = k.getAttributeNode("p:a");
    // k is moved, not copied, and its subtree goes along: kept, held since before the move, must
    // report the new owner too. The source document is destroyed at the end of this block.
    moved = target.documentElement().appendChild(k);
    XmlNode inner = Load("<?xml version='1.0'?><i>inner</i>").firstChild();
    target.documentElement().appendChild(Load("<j>from a loaded text</j>").documentElement());
    EXPECT_THROW(target.documentElement().appendChild(inner), XmlException);  // the declaration goes first only
  }
  EXPECT_EQ(moved.ownerDocument(), target);
  EXPECT_EQ(kept.ownerDocument(), target);
  EXPECT_EQ(kept.text(), "v");
  EXPECT_EQ(keptAttr.namespaceURI(), "urn:p");
  EXPECT_EQ(target.documentElement().selectNodes("*").length(), 2u);
  std::string xml = target.xml();
  // Parsing the output again proves that the merged tree, with p bound to two URIs, is still
  // well-formed. The query uses *[1], so it needs no prefix.
  XmlDocument reread;
  ASSERT_TRUE(reread.loadXML(xml)) << xml;
  EXPECT_EQ(reread.documentElement().selectSingleNode("*[1]/e").text(), "v");
  EXPECT_EQ(*reread.documentElement().firstChild().getAttribute("xml:lang"), "de");
}

TEST(XmlNode, HandlesKeepTheirDocumentAlive) {
  XmlNode root, removed, created;
  {
    XmlDocument doc = Load("<r><a><b/></a></r>");
    root = doc.documentElement();
    removed = root.removeChild(root.firstChild()).firstChild();  // only a grandchild is held
    created = doc.createElement("c");
  }
  EXPECT_EQ(root.ownerDocument().documentElement(), root);
  // The handle to b alone has to keep its detached parent alive, since the handle to a was a
  // temporary that is long gone.
  EXPECT_EQ(removed.parentNode().nodeName(), "a");
  root.appendChild(created);
  root.appendChild(removed.parentNode());
  EXPECT_EQ(root.xml(), "<r><c/><a><b/></a></r>");
  // A reload drops the tree but not the nodes still held.
  XmlDocument doc = root.ownerDocument();
  // Loading again replaces the tree, but the old root survives through its handle and can even be
  // placed in the new tree, as the next checks show.
  ASSERT_TRUE(doc.loadXML("<fresh/>"));
  EXPECT_EQ(root.xml(), "<r><c/><a><b/></a></r>");
  doc.documentElement().appendChild(root);
  EXPECT_EQ(doc.xml(), "<fresh><r><c/><a><b/></a></r></fresh>\r\n");
}

TEST(XmlNode, EmptyHandlesThrow) {
  XmlNode empty;
  EXPECT_FALSE(empty);
  try {
    empty.nodeName();
    FAIL();
  } catch (const XmlException& e) {
    EXPECT_EQ(e.hr(), E_POINTER);
  }
  EXPECT_THROW(empty.text(), XmlException);
  EXPECT_THROW(empty.childNodes(), XmlException);
  EXPECT_THROW(XmlNamedNodeMap().length(), XmlException);
  // Passes whether nextNode itself throws on an empty list or returns an empty handle whose
  // nodeName then throws.
  EXPECT_THROW(XmlNodeList().nextNode().nodeName(), XmlException);
  XmlDocument doc;
  EXPECT_THROW(doc.appendChild(empty), XmlException);
}
