// Documents: loading, parse errors, safe parsing, saving (checked with xmllint) and round trips.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "platform/xml/XmlDocument.h"
#include "platform/xml/tests/XmlTestUtil.h"
#include "tests/support/TempDir.h"
#include "tests/support/OutsideTool.h"

using namespace platform;

namespace {

// A document with every kind of node and texts that need escaping or another encoding.
XmlDocument BuildSample(const std::string& encoding) {
  XmlDocument doc;
  // The declaration is an ordinary processing instruction node with the target xml. It has to be
  // the first child, and save takes the output encoding from it.
  doc.appendChild(doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"" + encoding + "\""));
  doc.appendChild(doc.createComment(" sample "));
  XmlNode root = doc.appendChild(doc.createElement("stg"));
  root.setAttribute("format", "2.0");
  // The literal is split after \x9F because a hex escape takes every hex digit that follows, and
  // the e would be read as part of it. The tab is here because XML parsers turn a raw tab in an
  // attribute value into a space, so it must be written as a reference.
  root.setAttribute("note", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC <&\"'>\ttab");
  XmlNode a = root.appendChild(doc.createElement("a"));
  // The characters ]]> may not stand as they are in element text, so this value survives only if
  // the serializer escapes the > as well.
  a.setText("x < y & z ]]> \xC3\xBC\xE2\x82\xAC");
  XmlNode b = root.appendChild(doc.createElement("b"));
  // Only characters that ISO-8859-1 has may appear here and in the comment below. CDATA sections
  // and comments cannot hold character references, so a euro sign would make save throw in the
  // Latin-1 run.
  b.appendChild(doc.createCDATASection("<raw> & ] \xC3\xA9"));
  root.appendChild(doc.createComment("inner \xC3\xA4"));
  root.appendChild(doc.createProcessingInstruction("app", "run fast"));
  XmlNode p = root.appendChild(doc.createElement("p"));
  // Mixed content: the blanks beside the em element belong to the text, so indentation added here
  // by save would change what is read back.
  p.appendChild(doc.createTextNode("Hello "));
  p.appendChild(doc.createElement("em")).setText("big");
  p.appendChild(doc.createTextNode(" world"));
  root.appendChild(doc.createElement("empty"));
  // A parser turns a raw CR LF into a single LF. The CR comes back only when it is written as a
  // character reference.
  root.appendChild(doc.createElement("lines")).setText("one\ntwo\r\nthree");
  return doc;
}

}  // namespace

// The parameter is the encoding name. It goes into the declaration of the sample and is expected
// again in the first bytes of the saved file.
class XmlRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(XmlRoundTrip, EveryNodeKindSurvivesSaveAndLoad) {
  TempDir dir;
  std::string path = dir.File("sample.xml");
  XmlDocument doc = BuildSample(GetParam());
  doc.save(path);

  std::string bytes = ReadAll(path);
  // rfind with position 0 can match only at the start, so a result of 0 means that the file begins
  // with this declaration.
  EXPECT_EQ(bytes.rfind(std::string("<?xml version=\"1.0\" encoding=\"") + GetParam() + "\"?>\r\n", 0), 0u) << bytes;
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  // Two CRs in a row would mean that a line end was converted twice, with CR LF becoming CR CR LF.
  EXPECT_EQ(bytes.find("\r\r"), std::string::npos);
  if (std::string(GetParam()) == "ISO-8859-1") {
    // The euro sign is U+20AC, which is 8364 in decimal, while U+00FC and U+00DF fit into one
    // Latin-1 byte each.
    EXPECT_NE(bytes.find("Gr\xFC\xDF" "e &#8364;"), std::string::npos) << bytes;  // Latin-1 bytes, a reference for the euro
  } else {
    EXPECT_NE(bytes.find("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"), std::string::npos) << bytes;
  }
  if (krvtest::UseTool(xmltest::HaveXmllint(), "xmllint (libxml2-utils)")) {
    EXPECT_TRUE(xmltest::XmllintAccepts(path)) << bytes;
  } else {
    GTEST_LOG_(INFO) << "xmllint is not installed; the saved file is not cross-checked";
  }

  XmlDocument again;
  ASSERT_TRUE(again.load(path)) << again.parseError().reason;
  // save indents the file, but the loaded tree must still equal the one in memory. This holds
  // because load drops the white space between elements.
  EXPECT_EQ(again.xml(), doc.xml());
  XmlNode root = again.documentElement();
  EXPECT_EQ(*root.getAttribute("note"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC <&\"'>\ttab");
  EXPECT_EQ(root.selectSingleNode("a").text(), "x < y & z ]]> \xC3\xBC\xE2\x82\xAC");
  EXPECT_EQ(root.selectSingleNode("b").firstChild().nodeType(), NODE_CDATA_SECTION);
  EXPECT_EQ(root.selectSingleNode("p").text(), "Hello big world");
  // nodeValue is compared instead of text() because text() cuts off white space at the ends and
  // could hide a difference.
  EXPECT_EQ(root.selectSingleNode("lines").firstChild().nodeValue(), "one\ntwo\r\nthree");
  EXPECT_EQ(again.firstChild().nodeName(), "xml");

  // A second save of the loaded document gives the same file.
  again.save(dir.File("second.xml"));
  EXPECT_EQ(ReadAll(dir.File("second.xml")), bytes);
}

INSTANTIATE_TEST_SUITE_P(Encodings, XmlRoundTrip, ::testing::Values("UTF-8", "ISO-8859-1"));

TEST(XmlDocument, NewStorageFileTextLoadsAndSavesInItsEncoding) {
  TempDir dir;
  std::string path = dir.Write("new.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<stg format=\"2.0\">\r\n</stg>\r\n");
  XmlDocument doc;
  ASSERT_TRUE(doc.load(path));
  EXPECT_EQ(doc.url(), path);
  // The two children are the declaration and stg. The line breaks around them do not become nodes.
  EXPECT_EQ(doc.childNodes().length(), 2u);
  EXPECT_EQ(doc.firstChild().xml(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  XmlNode stg = doc.documentElement();
  EXPECT_EQ(stg.nodeName(), "stg");
  EXPECT_FALSE(stg.hasChildNodes());  // the line break inside was white space only
  XmlNode entry = stg.appendChild(doc.createElement("Last_File"));
  entry.setAttribute("name", "Last File");
  entry.setAttribute("type", "string");
  entry.setText("C:\\temp\\a\xC3\xA9.hex");
  // The document is written over the file it was loaded from, in the encoding its declaration
  // names, so the é of the entry becomes the single byte E9.
  doc.save(path);
  std::string bytes = ReadAll(path);
  EXPECT_NE(bytes.find("a\xE9.hex"), std::string::npos);
  if (krvtest::UseTool(xmltest::HaveXmllint(), "xmllint (libxml2-utils)")) {
    EXPECT_TRUE(xmltest::XmllintAccepts(path)) << bytes;
  }
  XmlDocument again;
  ASSERT_TRUE(again.load(path));
  EXPECT_EQ(again.documentElement().selectSingleNode("Last_File[@name='Last File']").text(), "C:\\temp\\a\xC3\xA9.hex");
}

TEST(XmlDocument, SaveWithoutDeclarationWritesUtf8AndIndents) {
  TempDir dir;
  XmlDocument doc;
  ASSERT_TRUE(doc.loadXML("<r><k><e>\xC3\xBC</e></k></r>"));
  doc.save(dir.File("plain.xml"));
  // Each level is indented by two spaces and lines end in CR LF. The element e holds only text and
  // stays on one line, since a break inside it would become part of its content.
  EXPECT_EQ(ReadAll(dir.File("plain.xml")), "<r>\r\n  <k>\r\n    <e>\xC3\xBC</e>\r\n  </k>\r\n</r>\r\n");
  // The setting is also read at save time: the same tree, loaded without it, is now written
  // without indentation, with just a CR LF after the root.
  doc.setPreserveWhiteSpace(true);
  doc.save(dir.File("plain.xml"));
  EXPECT_EQ(ReadAll(dir.File("plain.xml")), "<r><k><e>\xC3\xBC</e></k></r>\r\n");
}

TEST(XmlDocument, ParseErrorsTellWhereAndEmptyTheDocument) {
  struct Case {
    const char* text;
    LONG line;
  } cases[] = {
      {"<a>\n<b>\n</a>", 3},
      {"<a x='1' x='2'/>", 1},
      {"<?xml version='1.0'?>\n<a>\n  <b attr=x/>\n</a>", 3},
      {"<a>&undefined;</a>", 1},
      {"<p:a/>", 1},  // undeclared prefix
      {"<a/>\n<b/>", 2},
      {"<a>\xC3</a>", 1},  // broken UTF-8
      {"", 0},
      {"   ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    XmlDocument doc;
    // A good document is loaded first, so the checks below show that a failed load removes the
    // earlier content instead of keeping it.
    ASSERT_TRUE(doc.loadXML("<old/>"));
    XmlNode old = doc.documentElement();
    EXPECT_FALSE(doc.loadXML(c.text));
    XmlParseError e = doc.parseError();
    EXPECT_TRUE(FAILED(e.errorCode));
    EXPECT_FALSE(e.reason.empty());
    if (c.line > 0) {
      EXPECT_EQ(e.line, c.line) << e.reason;
    }
    EXPECT_TRUE(doc.documentElement().isNull());
    EXPECT_EQ(doc.childNodes().length(), 0u);
    EXPECT_EQ(old.nodeName(), "old");  // handles on the old tree stay valid
    EXPECT_TRUE(old.parentNode().isNull());
  }
  XmlDocument doc;
  EXPECT_FALSE(doc.loadXML("<r>\n  <b attr=x/>\n</r>"));
  EXPECT_GT(doc.parseError().linepos, 0);
  EXPECT_EQ(doc.parseError().srcText, "  <b attr=x/>");
  EXPECT_GT(doc.parseError().filepos, 0);
  // A successful load must clear the error left by the failed one before it.
  ASSERT_TRUE(doc.loadXML("<ok/>"));
  EXPECT_EQ(doc.parseError().errorCode, 0);
}

TEST(XmlDocument, LoadOfMissingOrUnreadableFileFails) {
  TempDir dir;
  XmlDocument doc;
  EXPECT_FALSE(doc.load(dir.File("missing.xml")));
  EXPECT_EQ(doc.parseError().errorCode, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // The path that failed is reported only in the parse error. The document's own url stays empty
  // because nothing was loaded from there.
  EXPECT_EQ(doc.parseError().url, dir.File("missing.xml"));
  EXPECT_EQ(doc.url(), "");
  // POSIX systems let a folder be opened for reading and fail only at the read, so a successful
  // open alone must not count as a loaded file.
  EXPECT_FALSE(doc.load(dir.Path()));  // a folder
  EXPECT_TRUE(FAILED(doc.parseError().errorCode));
}

TEST(XmlDocument, LoadXmlTakesUtf8WhateverTheDeclarationSays) {
  XmlDocument doc;
  // The bytes C3 A9 are é in UTF-8 but would be two characters in ISO-8859-1. One é in the result
  // shows that the declared encoding was ignored, while the declaration node keeps its text.
  ASSERT_TRUE(doc.loadXML("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>")) << doc.parseError().reason;
  EXPECT_EQ(doc.documentElement().text(), "\xC3\xA9");
  EXPECT_EQ(doc.firstChild().nodeValue(), "version=\"1.0\" encoding=\"ISO-8859-1\"");
}

TEST(XmlDocument, WhiteSpaceIsDroppedUnlessPreserved) {
  const char* text = "<r>\n  <a>  x  </a>\n  <b xml:space=\"preserve\">  <c/>  </b>\n</r>";
  XmlDocument doc;
  ASSERT_TRUE(doc.loadXML(text));
  XmlNode r = doc.documentElement();
  // Only a and b remain. With white space preserved, the three runs around them count too, which
  // gives the 5 expected further down.
  EXPECT_EQ(r.childNodes().length(), 2u);
  EXPECT_EQ(r.selectSingleNode("a").text(), "x");
  // The trimming happens in text() only; the text node itself still holds its blanks.
  EXPECT_EQ(r.selectSingleNode("a").firstChild().nodeValue(), "  x  ");
  // xml:space="preserve" overrides the document setting for b, so its children are blanks, c and
  // blanks.
  EXPECT_EQ(r.selectSingleNode("b").childNodes().length(), 3u);

  XmlDocument keep;
  keep.setPreserveWhiteSpace(true);
  ASSERT_TRUE(keep.loadXML(text));
  EXPECT_EQ(keep.documentElement().childNodes().length(), 5u);
  EXPECT_EQ(keep.documentElement().selectSingleNode("a").text(), "  x  ");
}

// Parsing reads nothing but the text: no external entity, no external DTD, no network; entity
// bombs fail to load.
TEST(XmlDocument, ParsingNeverReachesOutAndEntityBombsFail) {
  TempDir dir;
  dir.Write("secret.txt", "TOPSECRET");
  // The DTD declares an entity and a default attribute, so reading it would show in two ways: &e;
  // would resolve, or an a element would gain the attribute d.
  dir.Write("ext.dtd", "<!ENTITY e \"TOPSECRET\"><!ATTLIST a d CDATA \"TOPSECRET\">");

  // A local listener reveals network access. The port stays 0 in the zeroed address, so bind picks
  // a free one and getsockname reads it back for the URL. listen must come before parsing, because
  // the system then completes connections by itself and no accept is needed.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  std::string http = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";

  // Each level refers ten times to the one below. l9 would therefore expand to 10^9 copies of the
  // three letters of l0, about 3 GB from a very short text.
  std::string lol = "<!DOCTYPE l [<!ENTITY l0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    lol += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) lol += "&l" + std::to_string(i - 1) + ";";
    lol += "\">";
  }
  lol += "]><l>&l9;</l>";
  // There is no nesting here, so a depth limit would not catch it: 20,000 references to 50,000
  // characters make 10^9 characters from a source of about 150 KB.
  std::string quadratic = "<!DOCTYPE q [<!ENTITY big \"" + std::string(50000, 'x') + "\">]><q>";
  for (int i = 0; i < 20000; ++i) quadratic += "&big;";
  quadratic += "</q>";
  // Here the number of references is what is large, 200,000 to a single entity.
  std::string many = "<!DOCTYPE q [<!ENTITY e \"\">]><q>";
  for (int i = 0; i < 200000; ++i) many += "&e;";
  many += "</q>";

  // Every text here must fail to load. The fourth one expands its entities inside an attribute
  // value instead of element content. The later ones name external entities or DTDs through
  // relative paths, a file URL and the listener's URL.
  const std::string refused[] = {
      lol,
      quadratic,
      many,
      "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
      "<l x='&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'/>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"secret.txt\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + dir.File("secret.txt") + "\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"ext.dtd\"> %p;]><a>&e;</a>",
      "<!DOCTYPE a SYSTEM \"ext.dtd\"><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + http + "\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + http + "\"> %p;]><a/>",
      "<!DOCTYPE a [<!ENTITY e PUBLIC \"-//x\" \"" + http + "\" NDATA n>]><a/>",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text.substr(0, 120));
    // The text goes through a file in the folder that also holds secret.txt and ext.dtd, so the
    // relative names would resolve if the parser followed them.
    dir.Write("doc.xml", text);
    XmlDocument doc;
    EXPECT_FALSE(doc.load(dir.File("doc.xml")));
    EXPECT_TRUE(FAILED(doc.parseError().errorCode));
    EXPECT_EQ(doc.xml().find("TOPSECRET"), std::string::npos);
    // The error message is checked as well, since a parser that had read the file could quote its
    // content there.
    EXPECT_EQ(doc.parseError().reason.find("TOPSECRET"), std::string::npos);
  }

  // An external DTD is not read, so its defaults do not apply; the document itself loads.
  for (const std::string& dtd : {std::string("ext.dtd"), http}) {
    dir.Write("doc.xml", "<!DOCTYPE a SYSTEM \"" + dtd + "\"><a/>");
    XmlDocument doc;
    ASSERT_TRUE(doc.load(dir.File("doc.xml"))) << doc.parseError().reason;
    EXPECT_FALSE(doc.documentElement().getAttribute("d").has_value());
  }

  // A waiting connection makes the listener readable, and with a timeout of 0 poll returns at
  // once. The result 0 means that nothing connected during any of the loads above, so this must
  // stay after them and before close.
  pollfd pfd{listener, POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 0), 0) << "the parser connected to the network";
  close(listener);

  // Internal entities are expanded; ProhibitDTD refuses any DOCTYPE.
  XmlDocument doc;
  // m expands to hi<i>hi</i>, which adds hihi to the text each time it is used. With the leading
  // "hi & " this gives "hi & hihihihi".
  ASSERT_TRUE(doc.loadXML("<!DOCTYPE a [<!ENTITY e \"hi\"><!ENTITY m \"&e;<i>&e;</i>\">]><a>&e; &amp; <b x='&e;'/>&m;&m;</a>"));
  EXPECT_EQ(doc.documentElement().text(), "hi & hihihihi");
  EXPECT_EQ(doc.documentElement().xml(), "<a>hi &amp; <b x=\"hi\"/>hi<i>hi</i>hi<i>hi</i></a>");
  EXPECT_EQ(doc.childNodes().item(0).nodeType(), NODE_DOCUMENT_TYPE);
  // Expanded entity text joins its neighbours: "hi & " is one text node, so b is the very next
  // sibling.
  EXPECT_EQ(*doc.documentElement().firstChild().nextSibling().getAttribute("x"), "hi");
  doc.setProperty("ProhibitDTD", "true");
  EXPECT_FALSE(doc.loadXML("<!DOCTYPE a><a/>"));
  EXPECT_TRUE(doc.loadXML("<a/>"));
}

TEST(XmlDocument, SaveReplacesAtomicallyAndFailsCleanly) {
  TempDir dir;
  XmlDocument doc;
  ASSERT_TRUE(doc.loadXML("<a/>"));
  std::string path = dir.Write("out.xml", "old");
  // 0640 is chosen to differ from the usual mode of a new file, so the check after save shows that
  // the old file's mode was carried over.
  chmod(path.c_str(), 0640);
  doc.save(path);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadAll(path), "<a/>\r\n");

  try {
    doc.save(dir.File("no/such/folder.xml"));
    FAIL() << "save into a missing folder succeeded";
  } catch (const XmlException& e) {
    EXPECT_TRUE(FAILED(e.hr()));
  }
  // Root may write to files whatever their mode, so the read-only case can only be tested as
  // another user.
  if (geteuid() != 0) {
    // The folder stays writable, and replacing a file by rename needs only that. save must
    // therefore honour the mode of the file itself and leave its content alone.
    chmod(path.c_str(), 0440);
    ASSERT_TRUE(doc.loadXML("<b/>"));
    EXPECT_THROW(doc.save(path), XmlException);
    EXPECT_EQ(ReadAll(path), "<a/>\r\n");
  }
  // Nothing but the saved file is left in the folder.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1u);
}

// A document saved in ISO-8859-1: text and attribute values carry any character as a character
// reference; names, CDATA sections, comments and processing instructions cannot, so a character
// beyond the encoding there is refused before the file is touched.
TEST(XmlDocument, SaveRefusesWhatItsEncodingCannotCarry) {
  TempDir dir;
  const std::string arrow = "\xE2\x86\x92";
  const std::string omega = "\xCE\xA9";  // a letter, so it may stand in a name
  const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
  const std::string path = dir.Write("out.xml", "old");
  {
    XmlDocument doc;
    // The arrow stands only in an attribute value and in text, where a reference can carry it. The
    // name and the CDATA section use é, which Latin-1 has as a byte.
    const std::string xml = "<r a=\"" + arrow + "\">x" + arrow + "<e\xC3\xA9>\xC3\xA9</e\xC3\xA9><![CDATA[\xC3\xA9]]></r>";
    ASSERT_TRUE(doc.loadXML(head + xml));
    doc.save(path);
    if (krvtest::UseTool(xmltest::HaveXmllint(), "xmllint (libxml2-utils)")) {
      EXPECT_TRUE(xmltest::XmllintAccepts(path)) << ReadAll(path);
    }
    XmlDocument back;
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(back.documentElement().xml(), xml);
  }
  // This content is the baseline: each refused save below must leave the file exactly like this.
  const std::string saved = ReadAll(path);
  struct Case {
    const char* what;
    std::string xml;
  } cases[] = {
      {"element name", "<r><e" + omega + "/></r>"},
      {"attribute name", "<r a" + omega + "=\"1\"/>"},
      {"prefix", "<r xmlns:p" + omega + "=\"urn:x\"/>"},
      {"CDATA", "<r><![CDATA[" + arrow + "]]></r>"},
      {"comment", "<r><!--" + arrow + "--></r>"},
      {"processing instruction", "<r><?pi " + arrow + "?></r>"},
      {"processing instruction", "<r><?p" + omega + " x?></r>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    XmlDocument doc;
    // Loading succeeds because the tree in memory holds any character. The encoding matters only
    // when the document is saved.
    ASSERT_TRUE(doc.loadXML(head + c.xml));
    try {
      doc.save(path);
      ADD_FAILURE() << "saved";
    } catch (const XmlException& e) {
      EXPECT_EQ(e.hr(), E_INVALIDARG);
      // The message has to name the kind of node at fault, which is why the what texts in the
      // table must match its wording.
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadAll(path), saved);
    // Without a declaration the file is UTF-8, which carries everything.
    XmlDocument plain;
    ASSERT_TRUE(plain.loadXML(c.xml));
    plain.save(dir.File("plain.xml"));
    XmlDocument back;
    ASSERT_TRUE(back.load(dir.File("plain.xml")));
    EXPECT_EQ(back.documentElement().xml(), plain.documentElement().xml());
  }
}

TEST(XmlDocument, TextsThatXmlCannotHoldAreRefused) {
  XmlDocument doc;
  XmlNode e = doc.appendChild(doc.createElement("e"));
  EXPECT_THROW(doc.createTextNode(std::string("a\x01" "b")), XmlException);
  EXPECT_THROW(e.setText("bad \xFF utf8"), XmlException);
  // The explicit length 4 keeps the NUL in the string; built from the pointer alone, it would end
  // before it.
  EXPECT_THROW(e.setAttribute("a", std::string("nul\0", 4)), XmlException);
  EXPECT_THROW(doc.createComment("a--b"), XmlException);
  // A trailing hyphen would run into the closing mark and give --->, which XML does not allow.
  EXPECT_THROW(doc.createComment("ends-"), XmlException);
  EXPECT_THROW(doc.createCDATASection("a]]>b"), XmlException);
  EXPECT_THROW(doc.createProcessingInstruction("pi", "a?>b"), XmlException);
  // The target xml is accepted only with the data of a real declaration, which has to start with
  // the version.
  EXPECT_THROW(doc.createProcessingInstruction("xml", "encoding=\"x\""), XmlException);
  // In order: no name, a digit at the start, a blank inside, a prefix with nothing after it, and
  // two colons.
  for (const char* name : {"", "1abc", "a b", "a:", "p:q:r"}) {
    SCOPED_TRACE(name);
    try {
      doc.createElement(name);
      ADD_FAILURE() << "accepted";
    } catch (const XmlException& x) {
      EXPECT_EQ(x.hr(), E_INVALIDARG);
    }
  }
  EXPECT_THROW(doc.createElement("p:x"), XmlException);  // a prefix needs a namespace
  // The namespace declaration appears in the output although no xmlns attribute was set; it
  // follows from the URI given to createNode.
  EXPECT_EQ(doc.createNode(NODE_ELEMENT, "p:x", "urn:p").xml(), "<p:x xmlns:p=\"urn:p\"/>");
}

TEST(XmlDocument, Properties) {
  XmlDocument doc;
  EXPECT_EQ(doc.getProperty("SelectionLanguage"), "XPath");
  doc.setProperty("SelectionLanguage", "XPath");
  doc.setAsync(false);
  EXPECT_FALSE(doc.async());
  EXPECT_THROW(doc.setProperty("NoSuchProperty", "1"), XmlException);
  EXPECT_THROW(doc.setProperty("SelectionNamespaces", "xmlns:p=urn"), XmlException);
  // Both kinds of quotes and extra blanks between the declarations are accepted. The property is
  // set before loadXML and must still apply to the document loaded afterwards.
  doc.setProperty("SelectionNamespaces", "xmlns:p='urn:p'  xmlns:q=\"urn:q\"");
  ASSERT_TRUE(doc.loadXML("<r xmlns:x='urn:p'><x:a/><a/></r>"));
  // Prefixes are matched by URI: p in the query and x in the document both stand for urn:p. The
  // plain a is in no namespace, so only one node is found.
  EXPECT_EQ(doc.selectNodes("//p:a").length(), 1u);
}
