// The XML backing: the file format (new file, tags, number and Base64 texts), hand-made files,
// saving, inner XML, renaming and copying, and the enumerator, node list and stream.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/system/Base64.h"
#include "interfaces/ZEBXmlStorage.h"
#include "platform/com/ErrorInfo.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/tests/XmlTestUtil.h"
#include "tests/support/TempDir.h"
#include "tests/support/OutsideTool.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// Fixture for the XML storage tests. Storages work on path_, while Saved() parses the same file
// again with a separate XmlDocument, so a test can tell what reached the disk from what the
// storage merely holds in memory. HandlerFixture supplies handler_, dir_ and the read helpers.
class XmlStorageTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    // The base SetUp has to run first, because path_ is built from its dir_.
    path_ = dir_ + "/s.xml";
  }
  ComPtr<DIZEBStorage> Create() {
    ComPtr<DIZEBStorage> root;
    EXPECT_EQ(handler_->CreateFile(ZEBStorageXml, Bstr(path_).Get(), &root), S_OK);
    return root;
  }
  ComPtr<DIZEBStorage> OpenText(const std::string& text, HRESULT expect = S_OK) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // OpenFile reads the path. Binary mode keeps the line ends as the test wrote them.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    return OpenFile(ZEBStorageXml, path_, 0, 0, expect);
  }
  // The saved file's "stg" element.
  platform::XmlNode Saved() {
    // A fresh document for each call, so nothing of an earlier load remains. The document is kept
    // in the fixture, not in a local, so it outlives the call that hands out its root element.
    doc_ = platform::XmlDocument();
    EXPECT_TRUE(doc_.load(path_)) << doc_.parseError().reason;
    return doc_.documentElement();
  }
  // A missing attribute comes back as "-", which lets the tables below state that an attribute
  // must be absent.
  static std::string Attr(const platform::XmlNode& e, const char* name) { return e.getAttribute(name).value_or("-"); }
  static ComPtr<IZEBStorageXmlHelper> Helper(DIZEBStorage* node) {
    ComPtr<IZEBStorageXmlHelper> helper;
    EXPECT_EQ(node->QueryInterface(IID_PPV_ARGS(&helper)), S_OK);
    return helper;
  }

  std::string path_;
  platform::XmlDocument doc_;
};

// 57 bytes are 19 groups of three and fill one line of 76 characters. With 58 bytes the line is
// followed by CRLF and the last byte becomes four more characters, two of them padding: 76 + 2 + 4
// = 82.
TEST(Base64Test, LinesOfTheStorage) {
  std::string bytes(58, '\xAB');
  const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
  const std::string text58 = Base64Encode(data, 58);
  EXPECT_EQ(text58.size(), 76u + 2 + 4);
  EXPECT_EQ(text58.substr(76, 2), "\r\n");
  EXPECT_EQ(text58.substr(80), "==");
  // A full line gets its CRLF even when no data follows it, whereas the short text "YWJj" gets
  // none.
  EXPECT_EQ(Base64Encode(data, 57).substr(76), "\r\n");
  EXPECT_EQ(Base64Encode(reinterpret_cast<const BYTE*>("abc"), 3), "YWJj");
  BYTE out[58];
  size_t n = 0;
  EXPECT_TRUE(Base64Decode(text58, out, sizeof out, &n));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), bytes);
  // One byte less than the 58 decoded bytes must fail and not give a cut result.
  EXPECT_FALSE(Base64Decode(text58, out, 57, &n));
  // Blanks and line breaks do not count: "YWJj" gives three bytes and "YQ==" one.
  EXPECT_EQ(Base64DecodedSize("YW Jj\r\nYQ=="), 4u);
}

// Writes one entry of each kind through the storage, then checks tag, attributes and text of each
// in the saved file, and finally reads some back.
TEST_F(XmlStorageTest, NewFileAndElementForms) {
  ComPtr<DIZEBStorage> root = Create();
  EXPECT_EQ(ReadAll(path_), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<stg format=\"2.0\">\r\n</stg>\r\n");
  EXPECT_EQ(root->WriteString(Bstr("Last File").Get(), Bstr("a.hex").Get()), S_OK);
  EXPECT_EQ(root->WriteString(Bstr("1").Get(), Bstr("one").Get()), S_OK);
  // The third argument asks for hexadecimal and the fourth for a digit count. The results below
  // come out 4, 8 or 16 digits wide: a count of 0 gives 0x00FF, 5 gives eight digits and 9 gives
  // sixteen.
  EXPECT_EQ(root->WriteLong(Bstr("h8").Get(), 255, 1, 8), S_OK);
  EXPECT_EQ(root->WriteLong(Bstr("h0").Get(), 255, 1, 0), S_OK);
  // Decimal numbers are stored unsigned, so -1 becomes 4294967295. The ReadLong at the end of the
  // test must turn that back into -1.
  EXPECT_EQ(root->WriteLong(Bstr("d").Get(), -1, 0, 0), S_OK);
  EXPECT_EQ(root->WriteInt64(Bstr("q").Get(), 0x1234567890LL, 1, 9), S_OK);
  EXPECT_EQ(root->WriteInt64(Bstr("q5").Get(), 0x12345LL, 1, 5), S_OK);
  EXPECT_EQ(root->WriteDouble(Bstr("pi").Get(), 0.5), S_OK);
  // Any nonzero flag is expected as "1" in the file, here from 7.
  EXPECT_EQ(root->WriteFlag(Bstr("f").Get(), 7, 0), S_OK);
  const BYTE data[3] = {'a', 'b', 'c'};
  EXPECT_EQ(Ext(root)->WriteBinary(Bstr("b").Get(), 3, data), S_OK);
  EXPECT_EQ(Key(root, "K")->WriteString(Bstr("in").Get(), Bstr("x").Get()), S_OK);
  // A name that is no XML name and no number cannot be stored.
  EXPECT_EQ(root->WriteString(Bstr("1abc").Get(), Bstr("x").Get()), E_UNEXPECTED);

  // The XML declaration is 43 characters long, and its CRLF makes 45. It must survive the saves
  // that followed the creation.
  EXPECT_EQ(ReadAll(path_).substr(0, 45), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n");
  platform::XmlNode stg = Saved();
  EXPECT_EQ(Attr(stg, "format"), "2.0");
  // One row per element: the XPath query that finds it, then its attributes and text. The name
  // column is "-" where the tag equals the entry name, as no "name" attribute is written then;
  // "Last File" and "1" are no XML names and need one.
  struct Expect {
    const char* query;
    const char* type;
    const char* name;
    const char* text;
  } expected[] = {
      {"Last_File", "string", "Last File", "a.hex"}, {"_1", "string", "1", "one"},
      {"h8", "int", "-", "0x000000FF"},              {"h0", "int", "-", "0x00FF"},
      {"d", "int", "-", "4294967295"},               {"q", "int", "-", "0x0000001234567890"},
      {"q5", "int", "-", "0x00012345"},              {"pi", "double", "-", "0.5"},
      {"f", "flag", "-", "1"},                       {"b", "bin", "-", "YWJj"},
      {"K", "key", "-", "x"},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.query);
    platform::XmlNode n = stg.selectSingleNode(e.query);
    // Leaves the test on a missing element, since the checks after it need a real node.
    ASSERT_FALSE(n.isNull());
    EXPECT_EQ(Attr(n, "type"), e.type);
    EXPECT_EQ(Attr(n, "name"), e.name);
    // For the key "K" the text is that of its child entry, "x", because text() covers the
    // descendants.
    EXPECT_EQ(n.text(), e.text);
  }
  // The byte count of a binary entry stands beside the Base64 text in a "size" attribute.
  EXPECT_EQ(Attr(stg.selectSingleNode("b"), "size"), "3");
  EXPECT_EQ(ReadString(root, "Last File"), "a.hex");
  EXPECT_EQ(ReadString(root, "h8"), "0x000000FF");  // a string read takes any kind
  EXPECT_EQ(ReadLong(root, "d"), -1);
}

// Files written by hand may lack what the storage itself writes: here "stg" has no format, "n" has
// no type and a comment stands between the entries.
TEST_F(XmlStorageTest, HandMadeFiles) {
  ComPtr<DIZEBStorage> root = OpenText(
      "<?xml version=\"1.0\"?>\n<stg><n>0x10</n><s type=\"string\">0x10</s><!-- note --><f type=\"flag\">yes</f>"
      "<g type=\"flag\">2</g><Last_File>plain</Last_File></stg>");
  ASSERT_TRUE(root);
  EXPECT_EQ(ReadLong(root, "n"), 16);
  // The same text as in "n", but its type says string, so a number read is refused. The -77 is
  // what the ReadLong helper returns when no value was read.
  EXPECT_EQ(ReadLong(root, "s", S_FALSE), -77);
  LONG flag = 0;
  // The flag texts "yes" and "2" both read as 1, though the storage itself writes "1".
  EXPECT_EQ(root->ReadFlag(Bstr("f").Get(), 0, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(root->ReadFlag(Bstr("g").Get(), 0, &flag), S_OK);
  EXPECT_EQ(flag, 1);
  // An element without a "name" attribute is found under any name that gives its tag.
  EXPECT_EQ(ReadString(root, "Last File"), "plain");
  // The entries come in document order, and the comment node is not among them.
  EXPECT_EQ(Names(root, false), (std::vector<std::string>{"n", "s", "f", "g", "Last_File"}));

  // Three reasons to refuse a file: a root element other than "stg", a format other than 2.0, and
  // text that is not well-formed. A missing format attribute, as above, is accepted.
  EXPECT_FALSE(OpenText("<root format=\"2.0\"/>", E_FAIL));
  EXPECT_FALSE(OpenText("<stg format=\"1.0\"/>", E_FAIL));
  EXPECT_FALSE(OpenText("<stg><open></stg>", E_FAIL));
  EXPECT_TRUE(OpenText("<stg format=\"2.0\"/>"));
  // Calls the handler directly, because the path is one that OpenText would first create.
  ComPtr<DIZEBStorage> none;
  EXPECT_EQ(handler_->OpenFile(ZEBStorageXml, Bstr(dir_ + "/missing.xml").Get(), 0, 0, &none), E_FAIL);
}

// A key and an entry may share a name, so removal and renaming have to deal with both kinds of
// element.
TEST_F(XmlStorageTest, RemoveRenameAndCopy) {
  ComPtr<DIZEBStorage> root = Create();
  Key(root, "A")->WriteLong(Bstr("a").Get(), 1, 0, 0);
  root->WriteString(Bstr("A").Get(), Bstr("entry").Get());
  EXPECT_EQ(root->RemoveKey(Bstr("A").Get()), S_OK);  // the key and the entry of the name
  // Starts at 1, though the check below looks at the return code alone.
  LONG exists = 1;
  EXPECT_EQ(root->ExistEntry(Bstr("A").Get(), &exists), S_FALSE);

  ComPtr<DIZEBStorage> k = Key(root, "K");
  k->WriteLong(Bstr("x").Get(), 5, 0, 0);
  const BYTE data[2] = {1, 2};
  Ext(root)->WriteBinary(Bstr("b").Get(), 2, data);
  root->WriteString(Bstr("taken").Get(), Bstr("t").Get());
  // Renaming onto a name in use gives S_FALSE. The next rename still finds "K", so the refused one
  // left it in place.
  EXPECT_EQ(root->RenameElement(Bstr("K").Get(), Bstr("taken").Get()), S_FALSE);
  EXPECT_EQ(root->RenameElement(Bstr("K").Get(), Bstr("L").Get()), S_OK);
  EXPECT_EQ(root->RenameElement(Bstr("b").Get(), Bstr("c").Get()), S_OK);
  // The child value moved along with its key; likewise the binary entry below keeps its recorded
  // size under the new name.
  EXPECT_EQ(ReadLong(Key(root, "L", 0), "x"), 5);
  LONG size = 0;
  EXPECT_EQ(Ext(root)->GetBinarySize(Bstr("c").Get(), &size), S_OK);
  EXPECT_EQ(size, 2);

  // Copy appends the other storage's elements.
  ComPtr<DIZEBStorage> other = OpenFile(ZEBStorageXml, dir_ + "/o.xml", 1, 0);
  other->WriteString(Bstr("from").Get(), Bstr("other").Get());
  Key(other, "OK")->WriteLong(Bstr("o").Get(), 9, 0, 0);
  EXPECT_EQ(root->Copy(other), S_OK);
  EXPECT_EQ(ReadString(root, "from"), "other");
  EXPECT_EQ(ReadLong(Key(root, "OK", 0), "o"), 9);
  // The source must be unchanged: Copy duplicates the elements and does not move them.
  EXPECT_EQ(ReadString(other, "from"), "other");
  // The copied key is in the file exactly once, without a call of Save in this test.
  EXPECT_EQ(Saved().selectNodes("OK").length(), 1u);
}

// Follows one storage through delayed saving. The save setting belongs to the storage as a whole,
// while the modified flags are kept for each node.
TEST_F(XmlStorageTest, SavingRules) {
  ComPtr<DIZEBStorage> root = Create();
  ComPtr<DIZEBStorage> key = Key(root, "K");
  EXPECT_EQ(root->SetSaveOnWrite(0), S_OK);
  LONG flag = 1;
  // The setting was changed through the root but is read through the key, so both nodes must see
  // the same one.
  EXPECT_EQ(key->GetSaveOnWrite(&flag), S_FALSE);
  EXPECT_EQ(key->WriteLong(Bstr("v").Get(), 1, 0, 0), S_OK);
  // With saving on write switched off, the new value exists in memory only, until the explicit
  // Save.
  EXPECT_TRUE(Saved().selectSingleNode("K/v").isNull());
  // Save called on a sub-key writes the file, not just its own part of the tree.
  EXPECT_EQ(key->Save(), S_OK);
  EXPECT_FALSE(Saved().selectSingleNode("K/v").isNull());
  EXPECT_EQ(root->GetFileModified(&flag), S_FALSE);
  EXPECT_EQ(key->GetNodeModified(&flag), S_OK);  // the save cleared the root's flags only

  // A file without write permission is not written.
  root->WriteLong(Bstr("w").Get(), 1, 0, 0);
  // The failed save must leave "w" pending. The permission is given back before the references are
  // released, or the final save could not write the file either.
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  EXPECT_EQ(root->Save(), S_FALSE);
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  // The key goes before the root, so no reference is left when the file is read again and the save
  // at release has happened.
  key.Reset();
  root.Reset();  // the release saves what is left
  EXPECT_FALSE(Saved().selectSingleNode("w").isNull());
}

TEST_F(XmlStorageTest, InnerXml) {
  ComPtr<DIZEBStorage> root = Create();
  ComPtr<IZEBStorage> ext = Ext(root);
  // Markup is stored as child elements of "x" and must read back as the same text.
  EXPECT_EQ(ext->WriteInnerXML(Bstr("x").Get(), Bstr("<a n=\"1\"><b/></a>").Get()), S_OK);
  Bstr xml;
  EXPECT_EQ(ext->ReadInnerXML(Bstr("x").Get(), &xml), S_OK);
  EXPECT_EQ(xml.Utf8(), "<a n=\"1\"><b/></a>");
  // The fragment's declaration stays out of the element, so the file still loads.
  EXPECT_EQ(ext->WriteInnerXML(Bstr("x").Get(), Bstr("<?xml version=\"1.0\"?><c/>").Get()), S_OK);
  EXPECT_EQ(ext->ReadInnerXML(Bstr("x").Get(), &xml), S_OK);
  EXPECT_EQ(xml.Utf8(), "<c/>");
  // The second write replaced the value; it did not append another "x" element.
  EXPECT_EQ(Saved().selectNodes("x").length(), 1u);
  // An unclosed tag is refused, and no entry "y" comes into being, as the read after it shows.
  EXPECT_EQ(ext->WriteInnerXML(Bstr("y").Get(), Bstr("<open>").Get()), S_FALSE);
  EXPECT_EQ(ext->ReadInnerXML(Bstr("y").Get(), &xml), S_FALSE);
}

// Names with characters beyond ISO-8859-1, the files' encoding: an element name cannot carry a
// character reference, so the tag replaces them and the "name" attribute keeps the name. Each
// reads back exactly from the reopened file, which xmllint accepts.
TEST_F(XmlStorageTest, NamesBeyondTheFileEncodingReadBackExactly) {
  // The name is given in UTF-8, beside the tag expected in the file. A blank and a character
  // outside Latin-1 each become one underscore, also for a character that takes two UTF-16 units:
  // "Last", blank and key sign give "Last__".
  struct Case {
    const char* name;
    const char* tag;
  } cases[] = {
      {"Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e"},   // Latin-1 letters stay in the tag
      {"Pfeil\xE2\x86\x92Ziel", "Pfeil_Ziel"},                // a three-byte character
      {"\xE5\x90\x8D\xE5\x89\x8D", "__"},                      // nothing of the name is Latin-1
      {"Last \xF0\x9F\x94\x91", "Last__"},                      // beyond the BMP, with a blank
  };
  {
    // The inner block releases the storage before the file is checked and opened again, so the
    // checks below rest on the file alone.
    ComPtr<DIZEBStorage> root = Create();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(root->WriteString(Bstr(c.name).Get(), Bstr(std::string("v:") + c.name).Get()), S_OK);
      // The same characters are used for an entry, for a key with a "K" in front and for an entry
      // inside that key, so each kind of element goes through the name handling.
      ComPtr<DIZEBStorage> key = Key(root, (std::string("K") + c.name).c_str());
      ASSERT_TRUE(key);
      EXPECT_EQ(key->WriteLong(Bstr(c.name).Get(), 7, 0, 0), S_OK);
    }
  }
  // The xmllint check depends on the tool being there; the checks after it run in either case.
  if (krvtest::UseTool(xmltest::HaveXmllint(), "xmllint (libxml2-utils)")) {
    EXPECT_TRUE(xmltest::XmllintAccepts(path_)) << ReadAll(path_);
  }
  platform::XmlNode stg = Saved();
  ComPtr<DIZEBStorage> again = OpenFile(ZEBStorageXml, path_, 0, 0);
  ASSERT_TRUE(again);
  std::vector<std::string> entries, keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    entries.push_back(c.name);
    keys.push_back(std::string("K") + c.name);
    EXPECT_EQ(ReadString(again, c.name), std::string("v:") + c.name);
    EXPECT_EQ(ReadLong(Key(again, keys.back().c_str(), 0), c.name), 7);
    platform::XmlNode e = stg.firstChild();
    // Finds the entry by its stored name, or by its tag if it has no "name" attribute. The search
    // cannot go by tag, because the tag is what is being tested. The type check passes over the
    // keys.
    while (!e.isNull() && (Attr(e, "type") != "string" || e.getAttribute("name").value_or(e.nodeName()) != c.name)) {
      e = e.nextSibling();
    }
    ASSERT_FALSE(e.isNull());
    EXPECT_EQ(e.nodeName(), c.tag);
  }
  // Names and order must both match what was written, with entries and keys listed separately.
  EXPECT_EQ(Names(again, false), entries);
  EXPECT_EQ(Names(again, true), keys);
}

// Inner XML whose names, CDATA sections, comments or processing instructions hold characters
// the file's encoding lacks cannot be stored as it is: the text is refused with a reason, and
// the old value and the file stay. Text and attribute values can, and read back exactly.
TEST_F(XmlStorageTest, InnerXmlBeyondTheFileEncoding) {
  ComPtr<DIZEBStorage> root = Create();
  ComPtr<IZEBStorage> ext = Ext(root);
  const std::string arrow = "\xE2\x86\x92";
  const std::string omega = "\xCE\xA9";  // a letter, so it may stand in a name
  // The two accepted values. The arrow is outside Latin-1 but stands in text and an attribute
  // value, where a character reference can carry it. The second has a CDATA section, which cannot
  // hold references, but its letter is in Latin-1.
  for (const std::string& xml : std::vector<std::string>{"<a t=\"" + arrow + "\">x" + arrow + "y</a>", "<a>\xC3\xA9<![CDATA[\xC3\xA9]]></a>"}) {
    SCOPED_TRACE(xml);
    EXPECT_EQ(ext->WriteInnerXML(Bstr("x").Get(), Bstr(xml).Get()), S_OK);
    // Opened from the file while the first storage is still alive, so the value read is the saved
    // one.
    ComPtr<DIZEBStorage> again = OpenFile(ZEBStorageXml, path_, 0, 0);
    Bstr back;
    EXPECT_EQ(Ext(again)->ReadInnerXML(Bstr("x").Get(), &back), S_OK);
    EXPECT_EQ(back.Utf8(), xml);
  }
  // The file as the second accepted value left it. Each refusal below must keep it byte for byte.
  const std::string kept = ReadAll(path_);
  // Pairs a text to refuse with the words its error description must contain, so the reason has to
  // name the right part of the XML.
  struct Refused {
    const char* what;
    std::string xml;
  } refused[] = {
      {"CDATA", "<a><![CDATA[" + arrow + "]]></a>"},
      {"comment", "<a><!--" + arrow + "--></a>"},
      {"processing instruction", "<a><?pi " + arrow + "?></a>"},
      {"processing instruction", "<?p" + omega + " data?><a/>"},
      {"element name", "<a><b" + omega + "/></a>"},
      {"attribute name", "<a n" + omega + "=\"1\"/>"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.xml);
    // Clears the error information, so that a description found afterwards stems from this write
    // and not from an earlier row.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(ext->WriteInnerXML(Bstr("x").Get(), Bstr(r.xml).Get()), S_FALSE);
    EXPECT_NE(platform::TakeErrorInfo().description.find(r.what), std::string::npos);
    EXPECT_EQ(ReadAll(path_), kept);
    Bstr back;
    EXPECT_EQ(ext->ReadInnerXML(Bstr("x").Get(), &back), S_OK);
    // The old value is the last one the loop above stored, still readable from memory.
    EXPECT_EQ(back.Utf8(), "<a>\xC3\xA9<![CDATA[\xC3\xA9]]></a>");
  }
}

// A text that does not parse is refused and the old value stays, in memory and in the file; a
// renamed inner-XML entry stays inner XML.
TEST_F(XmlStorageTest, InnerXmlRefusalAndRename) {
  ComPtr<DIZEBStorage> root = Create();
  ComPtr<IZEBStorage> ext = Ext(root);
  ASSERT_EQ(ext->WriteInnerXML(Bstr("x").Get(), Bstr("<a n=\"1\"><b>t</b></a>").Get()), S_OK);
  EXPECT_EQ(ext->WriteInnerXML(Bstr("x").Get(), Bstr("<open>").Get()), S_FALSE);
  // Empty text is refused like broken markup, so it cannot be used to clear an entry.
  EXPECT_EQ(ext->WriteInnerXML(Bstr("x").Get(), Bstr("").Get()), S_FALSE);
  Bstr xml;
  EXPECT_EQ(ext->ReadInnerXML(Bstr("x").Get(), &xml), S_OK);
  EXPECT_EQ(xml.Utf8(), "<a n=\"1\"><b>t</b></a>");
  // Looks through the saved file with a path into the value, which works because the markup is
  // stored as real elements.
  EXPECT_EQ(Saved().selectSingleNode("x/a/b").text(), "t");

  ASSERT_EQ(root->RenameElement(Bstr("x").Get(), Bstr("y").Get()), S_OK);
  EXPECT_EQ(ext->ReadInnerXML(Bstr("y").Get(), &xml), S_OK);
  EXPECT_EQ(xml.Utf8(), "<a n=\"1\"><b>t</b></a>");
  platform::XmlNode y = Saved().selectSingleNode("y");
  ASSERT_FALSE(y.isNull());
  // The type has to survive the rename, since it marks the element as inner XML and not as a plain
  // text entry.
  EXPECT_EQ(Attr(y, "type"), "innerxml");
  EXPECT_FALSE(y.selectSingleNode("a/b").isNull());
  EXPECT_TRUE(Saved().selectSingleNode("x").isNull());
}

// Builds "K" with four children in this order: key "A", entry "e", key "Name B" and binary entry
// "bin". The expected positions and counts below all follow from that order.
TEST_F(XmlStorageTest, EnumeratorAndNodeList) {
  ComPtr<DIZEBStorage> root = Create();
  ComPtr<DIZEBStorage> k = Key(root, "K");
  Key(k, "A");
  k->WriteString(Bstr("e").Get(), Bstr("v").Get());
  Key(k, "Name B");
  const BYTE data[5] = {};
  Ext(k)->WriteBinary(Bstr("bin").Get(), 5, data);

  ComPtr<DIZEBStorageEnum> e;
  ASSERT_EQ(k->CreateEnum(&e), S_OK);
  Bstr name;
  // Walking the keys passes over "e" between the two of them. After Reset, walking the entries
  // passes over "A" in the same way.
  EXPECT_EQ(e->GetNextKey(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "A");
  EXPECT_EQ(e->GetNextKey(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "Name B");
  EXPECT_EQ(e->GetNextKey(&name), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->GetNextEntry(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "e");
  // GetName gives the name of the node being enumerated, not of the current child.
  EXPECT_EQ(e->GetName(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "K");

  ComPtr<IEnumSTATSTG> stats;
  ASSERT_EQ(e->QueryInterface(IID_PPV_ARGS(&stats)), S_OK);
  STATSTG stat[2] = {};
  // Starts at a value no call here should return, so the 0 at the end must have been written.
  ULONG fetched = 7;
  // Asking for two elements at once is refused and does not move the position: the next call still
  // gives "Name B".
  EXPECT_EQ(stats->Next(2, stat, &fetched), E_INVALIDARG);
  EXPECT_EQ(stats->Next(1, stat, &fetched), S_OK);  // after "e": "Name B"
  EXPECT_EQ(stat[0].type, STGTY_STORAGE);
  // Stat hands out the name as task memory, which the caller has to free.
  CoTaskMemFree(stat[0].pwcsName);
  EXPECT_EQ(stats->Next(1, stat, &fetched), S_OK);
  EXPECT_EQ(stat[0].type, STGTY_STREAM);
  EXPECT_EQ(stat[0].cbSize.QuadPart, 5u);
  EXPECT_EQ(platform::Utf16ToUtf8(stat[0].pwcsName), "bin");
  CoTaskMemFree(stat[0].pwcsName);
  EXPECT_EQ(stats->Next(1, stat, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  ComPtr<IZEBXMLStorageNodeList> list;
  ASSERT_EQ(Helper(k)->GetChildXMLStorageNodes(&list), S_OK);
  LONG count = 0;
  EXPECT_EQ(list->length(&count), S_OK);
  EXPECT_EQ(count, 4);
  // With 1 as second argument just the keys are counted, 2 of the 4 children. A null name means no
  // restriction by name.
  EXPECT_EQ(list->GetMemberCount(nullptr, 1, &count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(list->GetMemberCount(Bstr("A").Get(), 1, &count), S_OK);
  EXPECT_EQ(count, 1);
  ComPtr<DIZEBStorage> member;
  EXPECT_EQ(list->GetNextMember(nullptr, 1, &member), S_OK);
  EXPECT_EQ(member->GetName(&name), S_OK);
  // The name of a member includes its parent, joined by a dot.
  EXPECT_EQ(name.Utf8(), "K.A");
  EXPECT_EQ(list->GetNextMember(nullptr, 1, &member), S_OK);
  EXPECT_EQ(member->GetName(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "K.Name_B");  // the tag is the key name
  // The first call past the end and the one after it return different codes, so a loop must not
  // wait for ZEB_NO_MORE_ITEMS alone.
  EXPECT_EQ(list->GetNextMember(nullptr, 1, &member), E_INVALIDARG);
  EXPECT_EQ(list->GetNextMember(nullptr, 1, &member), ZEB_NO_MORE_ITEMS);
  // Valid indexes are 0 to 3. The failed call also has to clear member, which still held a node
  // from the calls before.
  EXPECT_NE(list->item(4, &member), S_OK);
  EXPECT_FALSE(member);
  // Index 1 is the entry "e", since item counts keys and entries alike.
  EXPECT_EQ(list->item(1, &member), S_OK);
  EXPECT_EQ(ReadString(member, "e"), "S_FALSE:<untouched>");  // an entry's node has no children
  EXPECT_EQ(list->nextNode(&member), E_INVALIDARG);  // GetNextMember used up the shared position
  EXPECT_EQ(list->reset(), S_OK);
  EXPECT_EQ(list->nextNode(&member), S_OK);
  EXPECT_EQ(member->GetName(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "K.A");
}

// Appending always adds an element, even if one with the same tag exists, which is how a storage
// comes to hold a list of equal tags.
TEST_F(XmlStorageTest, HelperAppendsAndDestroysElements) {
  ComPtr<DIZEBStorage> root = Create();
  ComPtr<IZEBStorageXmlHelper> helper = Helper(root);
  ComPtr<DIZEBStorage> first, second;
  EXPECT_EQ(helper->AppendNewXMLNode(Bstr("Item").Get(), &first), S_OK);
  EXPECT_EQ(helper->AppendNewXMLNode(Bstr("Item").Get(), &second), S_OK);
  first->WriteLong(Bstr("n").Get(), 1, 0, 0);
  second->WriteLong(Bstr("n").Get(), 2, 0, 0);
  EXPECT_EQ(Saved().selectNodes("Item").length(), 2u);
  EXPECT_EQ(helper->DestroyElement(first.Get()), S_OK);
  // The element is already gone, so destroying it again fails although the caller's reference is
  // still held.
  EXPECT_EQ(helper->DestroyElement(first.Get()), E_FAIL);
  EXPECT_EQ(helper->DestroyElement(nullptr), E_POINTER);
  EXPECT_EQ(root->Save(), S_OK);
  platform::XmlNodeList items = Saved().selectNodes("Item");
  ASSERT_EQ(items.length(), 1u);
  // The remaining text "2" shows that the second item survived and the destroyed one was the
  // first.
  EXPECT_EQ(items.item(0).text(), "2");
  platform::XmlNode element;
  EXPECT_EQ(helper->GetNode(&element), S_OK);
  EXPECT_EQ(element.nodeName(), "stg");
}

// A stream is a view of a binary entry: what is written to it shows at once in the size and bytes
// of the entry.
TEST_F(XmlStorageTest, StreamsOverBinaryEntries) {
  ComPtr<DIZEBStorage> root = Create();
  ComPtr<IStorage> stg;
  ASSERT_EQ(root->QueryInterface(IID_PPV_ARGS(&stg)), S_OK);
  ComPtr<IStream> stream;
  // Opening does not create, so the entry has to come from CreateStream.
  EXPECT_EQ(stg->OpenStream(u"s", nullptr, STGM_READ, 0, &stream), STG_E_FILENOTFOUND);
  ASSERT_EQ(stg->CreateStream(u"s", STGM_READWRITE | STGM_CREATE, 0, 0, &stream), S_OK);
  ULONG done = 0;
  EXPECT_EQ(stream->Write("abc", 3, &done), S_OK);
  EXPECT_EQ(done, 3u);
  // The entry records the byte count, and Seek moves the position.
  LONG size = 0;
  EXPECT_EQ(Ext(root)->GetBinarySize(Bstr("s").Get(), &size), S_OK);
  EXPECT_EQ(size, 3);
  STATSTG stat{};
  // STATFLAG_NONAME leaves the name out, so there is nothing to free here.
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 3u);
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{};
  EXPECT_EQ(stream->Seek(zero, STREAM_SEEK_SET, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 0u);
  char buffer[8] = {};
  // Asks for 8 bytes with 3 available: a short read is still S_OK, and done tells the length.
  EXPECT_EQ(stream->Read(buffer, 8, &done), S_OK);
  EXPECT_EQ(std::string(buffer, done), "abc");
  LARGE_INTEGER back{};
  back.QuadPart = -1;
  // One byte before the end of 3 is position 2. Writing "XY" there overwrites the "c" and extends
  // the entry by one, giving "abXY".
  EXPECT_EQ(stream->Seek(back, STREAM_SEEK_END, &at), S_OK);
  EXPECT_EQ(stream->Write("XY", 2, &done), S_OK);
  back.QuadPart = -10;
  // A position before the start is refused.
  EXPECT_EQ(stream->Seek(back, STREAM_SEEK_SET, &at), STG_E_INVALIDFUNCTION);
  ComPtr<ISequentialStream> sequential;
  // The object does not offer ISequentialStream, even though IStream is derived from it.
  EXPECT_EQ(stream->QueryInterface(IID_PPV_ARGS(&sequential)), E_NOINTERFACE);

  BYTE bytes[4] = {};
  LONG count = 0;
  EXPECT_EQ(Ext(root)->ReadBinary(Bstr("s").Get(), 4, bytes, &count), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "abXY");
  // An opened stream starts with the entry's bytes.
  ComPtr<IStream> again;
  ASSERT_EQ(stg->OpenStream(u"s", nullptr, STGM_READ, 0, &again), S_OK);
  EXPECT_EQ(again->Read(buffer, 8, &done), S_OK);
  EXPECT_EQ(std::string(buffer, done), "abXY");

  // Sub-storages take their names literally; Stat names the node.
  ComPtr<IStorage> sub;
  // The dot is part of the name here and does not lead to a key "B" inside "A".
  ASSERT_EQ(stg->CreateStorage(u"A.B", STGM_READWRITE | STGM_CREATE, 0, 0, &sub), S_OK);
  EXPECT_EQ(sub->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(platform::Utf16ToUtf8(stat.pwcsName), "A.B");
  CoTaskMemFree(stat.pwcsName);
  ComPtr<IStorage> missing;
  EXPECT_EQ(stg->OpenStorage(u"Nope", nullptr, STGM_READ, nullptr, 0, &missing), STG_E_FILENOTFOUND);
  EXPECT_EQ(stg->DestroyElement(u"A.B"), S_OK);
  EXPECT_EQ(sub->Stat(&stat, STATFLAG_NONAME), E_FAIL);  // its node went with it
}

}  // namespace
