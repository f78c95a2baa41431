// The storage handler wrapper, the legacy storage wrapper, the root storage file, the XML
// storage wrapper and the setup persistence, against the storage handler of krvutils (ini,
// compound-file and XML backings) created through the (fake) utilities root object.
#include <gtest/gtest.h>

#include <fstream>
#include <cstring>
#include <map>
#include <vector>

#include "framework/base/storage/LegacyStorage.h"
#include "framework/base/storage/PersistZebStorage.h"
#include "framework/base/storage/RootZEBStorage.h"
#include "framework/base/storage/XMLStorageWrapper.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/system/OleDateTimeMS.h"
#include "framework/base/system/ZEBIndependendProgId.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/WrapperTestSupport.h"

using platform::ComPtr;

namespace {

// SetUp registers the fake component library and krvutils before each test, since the wrappers
// create their objects by ProgID. GoogleTest builds a new fixture for each test, so files_ is new
// each time and file names may repeat between tests.
class LegacyStorageTest : public RegisteredComponents {
 protected:
  void SetUp() override {
    Register(kFakeComponentsLibrary);
    Register(KRV_BIN_DIR "/krvutils.so");
  }
  std::string File(const char* name) { return files_.Path() + "/" + name; }
  // A fresh root of the type at a new file.
  void NewRoot(CZEBStorageWrapper& root, tagZEBStorageType type, const char* name) {
    // The ASSERT macros return from the enclosing function and need it to be void, so the root
    // comes back by reference. A failure ends this helper only, and the calling test runs on. The
    // handler is gone after the return, while root stays in use.
    CZEBStorageHandlerWrapper handler;
    ASSERT_TRUE(handler.Create());
    ASSERT_TRUE(handler.CreateFile(type, File(name).c_str(), root));
  }
  TempDir files_;
};

TEST_F(LegacyStorageTest, HandlerOpenRulesPerType) {
  CZEBStorageHandlerWrapper handler;
  // With no ProgID nothing is created and the result is FALSE. The handler stays empty, so the
  // next call on it raises E_UNEXPECTED instead of returning a result.
  EXPECT_FALSE(handler.Create(nullptr));
  EXPECT_EQ(ThrownBy([&] { handler.OpenZebIni(FALSE, TRUE, nullptr); }), E_UNEXPECTED);
  ASSERT_TRUE(handler.Create());

  const std::string junk = File("junk.bin");
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // handler opens the file.
  std::ofstream(junk) << "not a storage";
  CZEBStorageWrapper root;
  // A compound file that cannot be opened: FALSE, no exception.
  EXPECT_EQ(handler.OpenFile(ZEBStorageStruct, junk.c_str(), FALSE, TRUE, root), FALSE);
  EXPECT_FALSE(root.IsValid());
  // Another type: the handler's E_FAIL is raised.
  EXPECT_EQ(ThrownBy([&] { handler.OpenFile(ZEBStorageXml, junk.c_str(), FALSE, TRUE, root); }), E_FAIL);
  // A binary data file only read-only and without create; a type outside the list; no path.
  EXPECT_EQ(ThrownBy([&] { handler.OpenFile(ZEBStorageDataFile, junk.c_str(), TRUE, TRUE, root); }), E_INVALIDARG);
  EXPECT_EQ(ThrownBy([&] { handler.OpenFile(tagZEBStorageType(3), junk.c_str(), FALSE, FALSE, root); }),
            E_INVALIDARG);
  EXPECT_EQ(ThrownBy([&] { handler.OpenFile(ZEBStorageIni, "", FALSE, FALSE, root); }), E_INVALIDARG);
  EXPECT_EQ(ThrownBy([&] { handler.OpenRegKey(nullptr, "Software", FALSE, TRUE, root); }), E_NOTIMPL);

  // CreateFile replaces an existing file.
  ASSERT_TRUE(handler.CreateFile(ZEBStorageXml, junk.c_str(), root));
  // The path held plain text until now. The reported type shows that the file was made anew as XML
  // and not opened as it stood.
  EXPECT_EQ(root.GetType(), ZEBStorageXml);
}

TEST_F(LegacyStorageTest, OpeningChildKeys) {
  CZEBStorageWrapper root;
  NewRoot(root, ZEBStorageStruct, "keys.stg");
  CZEBLegacyStorageWrapper key;

  // A missing key: FALSE and empty; Open creates it.
  EXPECT_FALSE(key.OpenExisting("Setup", root, FALSE));
  EXPECT_FALSE(key.CZEBStorageWrapper::IsValid());
  ASSERT_TRUE(key.Open("Setup", root, FALSE));
  ASSERT_NE(key.GetInterface(), nullptr);  // the compound-file view came along
  ASSERT_NE(key.GetStorageObjPtr(), nullptr);
  EXPECT_TRUE(key.WriteString("Name", "first"));

  // A full stop is part of the name.
  ASSERT_TRUE(key.Open("A.B", root, FALSE));
  // Were the full stop a path separator, Open would have made a key A with a child B. The lookup
  // of A.B succeeds and the one of A fails, so a single key carries the whole name.
  EXPECT_TRUE(root.OpenKeyExt("A.B", FALSE, TRUE, CZEBStorageWrapper()));
  CZEBStorageWrapper probe;
  EXPECT_FALSE(root.OpenKeyExt("A", FALSE, TRUE, probe));

  // CreateNew replaces the key unless asked to keep it.
  std::string text;
  // The entry Name, written above, is the marker. With TRUE the existing key is kept and Name can
  // still be read; with FALSE an empty key takes its place and the read fails.
  ASSERT_TRUE(key.CreateNew("Setup", root, TRUE));
  EXPECT_TRUE(key.ReadString("Name", text));
  ASSERT_TRUE(key.CreateNew("Setup", root, FALSE));
  EXPECT_FALSE(key.ReadString("Name", text));

  // Read-only is the wrapper's own flag: the node would accept the write.
  ASSERT_TRUE(key.Open("Setup", root, TRUE));
  EXPECT_TRUE(key.IsReadOnly());
  EXPECT_FALSE(key.WriteString("Name", "blocked"));
  EXPECT_FALSE(key.WriteRect("Rect", RECT{1, 2, 3, 4}));
  // The key was made anew above and holds no Name, so the blocked write must leave none behind.
  // The refusal comes back as FALSE only: the last error stays S_OK, so a caller has to look at
  // the return value.
  EXPECT_FALSE(key.CZEBStorageWrapper::ExistEntry("Name"));
  EXPECT_EQ(key.GetLastError(), S_OK);

  // Attaching to the parent object directly works as well; an object that is no node does not.
  ASSERT_TRUE(key.OpenExisting("Setup", static_cast<IUnknown*>(root.GetUnknown()), FALSE));
  // The storage handler is a real COM object but not a storage node, so it shows that Open checks
  // what kind of object it gets, not just that the pointer is set.
  ComPtr<IUnknown> notANode;
  ASSERT_EQ(platform::CreateInstanceByProgId(CZEBStorageHandlerWrapper::kProgId, &notANode), S_OK);
  EXPECT_FALSE(key.Open("Setup", notANode.Get(), FALSE));

  // Detach hands the node over and leaves the wrapper empty.
  ASSERT_TRUE(key.Open("Setup", root, FALSE));
  ComPtr<DIZEBStorage> node;
  // Detach gives up the wrapper's reference and Attach takes it over without adding one, so the
  // count stays right. Assigning the raw pointer would add a second reference that nobody
  // releases.
  node.Attach(key.Detach());
  EXPECT_TRUE(node);
  EXPECT_FALSE(key.CZEBStorageWrapper::IsValid());
  EXPECT_EQ(key.GetInterface(), nullptr);
}

TEST_F(LegacyStorageTest, ComponentNodesMoveToTheIndependentProgId) {
  CZEBStorageWrapper root;
  NewRoot(root, ZEBStorageXml, "components.xml");
  CZEBLegacyStorageWrapper old;
  ASSERT_TRUE(old.Open("KRV.Korvan.4.4", root, FALSE));
  ASSERT_TRUE(old.WriteString("DrvLib", "FlashDrv_KRV.dat"));
  // The wrapper lets go of the old node here, so none still holds the key when it is renamed
  // below.
  old.Close();

  CZEBLegacyStorageWrapper node;
  // The root holds only KRV.Korvan.4.4 while version 4.5 is asked for. The key ends up as
  // KRV.Korvan with its entries kept, and the name with 4.4 is gone, as the two lookups below
  // confirm.
  ASSERT_TRUE(node.OpenComponentStgNode("KRV.Korvan.4.5", root, FALSE));
  std::string text;
  EXPECT_TRUE(node.ReadString("DrvLib", text));  // the older key, renamed
  EXPECT_EQ(text, "FlashDrv_KRV.dat");
  CZEBStorageWrapper probe;
  EXPECT_TRUE(root.OpenKeyExt("KRV.Korvan", FALSE, TRUE, probe));
  EXPECT_FALSE(root.OpenKeyExt("KRV.Korvan.4.4", FALSE, TRUE, probe));

  // Neither key: created; the read-only flag as asked.
  ASSERT_TRUE(node.OpenComponentStgNode("KRV.Targbase.4.5", root, TRUE));
  EXPECT_TRUE(node.IsReadOnly());
  EXPECT_TRUE(root.OpenKeyExt("KRV.Targbase", FALSE, TRUE, probe));
  // A ProgID without a full stop is no ProgID.
  EXPECT_FALSE(node.OpenComponentStgNode("Korvan", root, FALSE));

  CZEBIndependendProgId id("KRV.Korvan.4.5");
  EXPECT_EQ(id.GetProgId(), "KRV.Korvan");
  // The comparison drops the version on the right side as well: KRV.Korvan.3.0 becomes KRV.Korvan
  // and matches. Case counts, so krv.korvan does not.
  EXPECT_TRUE(id == "KRV.Korvan.3.0");
  EXPECT_FALSE(id == "krv.korvan");
  EXPECT_EQ(CZEBIndependendProgId("Korvan").IsValid(), 0u);
}

TEST_F(LegacyStorageTest, TypedEntries) {
  CZEBStorageWrapper root;
  NewRoot(root, ZEBStorageIni, "typed.ini");
  CZEBLegacyStorageWrapper key;
  ASSERT_TRUE(key.Open("Typed", root, FALSE));

  RECT rect{-1, 2, 300, 400}, back{};
  ASSERT_TRUE(key.WriteRect("Rect", rect));
  std::string text;
  key.ReadString("Rect", text);
  EXPECT_EQ(text, "-1,2,300,400");
  back = RECT{};
  EXPECT_TRUE(key.WriteString("Rect2", "10,20,30,40"));
  // Rect2 was written as plain text, so this shows that ReadRect takes any text in the order left,
  // top, right, bottom and does not depend on WriteRect.
  EXPECT_TRUE(key.ReadRect("Rect2", back));
  EXPECT_EQ(back.left, 10);
  EXPECT_EQ(back.bottom, 40);
  key.WriteString("Short", "1,2");
  // Two of the four numbers are missing, so the result is FALSE, yet left has already changed from
  // 10 to 1. A caller that needs the old rectangle after a failure must keep a copy.
  EXPECT_FALSE(key.ReadRect("Short", back));
  EXPECT_EQ(back.left, 1);  // fields are assigned as they convert

  const GUID guid = platform::GuidFromString("{4F31DD60-F576-11D2-B0CD-0000B45B10B3}").value();
  GUID guidBack{};
  ASSERT_TRUE(key.WriteGuid("Guid", guid));
  key.ReadString("Guid", text);
  EXPECT_EQ(text, "{4F31DD60-F576-11D2-B0CD-0000B45B10B3}");
  EXPECT_TRUE(key.ReadGuid("Guid", guidBack));
  EXPECT_EQ(guidBack, guid);
  EXPECT_FALSE(key.ReadGuid("Missing", guidBack));

  ULONG value = 7;
  ASSERT_TRUE(key.WriteDword("Count", value));
  // Cleared so that the 7 checked below can only come from the storage.
  value = 0;
  EXPECT_TRUE(key.ReadDword("Count", value));
  EXPECT_EQ(value, 7u);
  EXPECT_FALSE(key.ReadDword("Missing", value));
  // A failed ReadDword does not leave the variable alone: it held 7 from the read before and is 0
  // now. A default set before the call would be lost.
  EXPECT_EQ(value, 0u);
  // The last argument counts characters, not bytes: 3 of the six are stored, giving abc. The text
  // therefore need not end at a null.
  EXPECT_TRUE(key.WriteWideString("Wide", u"abcdef", 3));
  key.ReadString("Wide", text);
  EXPECT_EQ(text, "abc");

  // The rename that the node refuses sets the last error.
  EXPECT_FALSE(key.RenameElement("Missing", "Other"));
  EXPECT_EQ(key.GetLastError(), E_INVALIDARG);
}

TEST_F(LegacyStorageTest, DatesAndSpans) {
  CZEBStorageWrapper root;
  NewRoot(root, ZEBStorageXml, "dates.xml");
  CZEBLegacyStorageWrapper key;
  ASSERT_TRUE(key.Open("Dates", root, FALSE));

  COleDateTimeMS when;
  when.SetDateTime(2023, 7, 14, 9, 41, 27, 500);
  ASSERT_TRUE(key.WriteDateTime("When", when));
  std::string text;
  key.ReadString("When", text);
  EXPECT_EQ(text, "14.07.2023 09:41:27:500");
  double back = 0;
  EXPECT_TRUE(key.ReadDateTime("When", back));
  COleDateTimeMS second;
  second.SetDateTime(2023, 7, 14, 9, 41, 27);
  // The text carries 500 milliseconds, but reading a full date drops them. Half a second is about
  // 5.8e-6 days, far above the tolerance of 1e-9, so a kept fraction would fail here.
  EXPECT_NEAR(back, static_cast<double>(second), 1e-9);  // to the second

  key.WriteString("Span", "12:30:15:250");
  EXPECT_TRUE(key.ReadDateTime("Span", back));
  // Without a date the text is a span in days, and here the milliseconds do count: 12:30:15:250 is
  // 45015.25 seconds, or about 0.521 of a day.
  EXPECT_NEAR(back, (12 * 3600 + 30 * 60 + 15.25) / 86400.0, 1e-12);

  // Two-digit years turn over between 50 and 51: 50 is read as 2050, 51 as 1951. The day comes
  // first in the text, so 1.2 is the first of February.
  struct Case {
    const char* text;
    int year;
  } years[] = {{"1.2.50 0:0:0:0", 2050}, {"1.2.51 0:0:0:0", 1951}};
  for (const Case& c : years) {
    key.WriteString("Year", c.text);
    ASSERT_TRUE(key.ReadDateTime("Year", back)) << c.text;
    COleDateTimeMS expected;
    expected.SetDateTime(c.year, 2, 1, 0, 0, 0);
    EXPECT_EQ(back, static_cast<double>(expected)) << c.text;
  }
  // Three numbers with full stops but no time part are neither a date with time nor a span, so the
  // read fails.
  key.WriteString("Odd", "1.2.3");
  EXPECT_FALSE(key.ReadDateTime("Odd", back));
  EXPECT_FALSE(key.ReadDateTime("Missing", back));
}

TEST_F(LegacyStorageTest, TextLinesFromAMemoryStream) {
  const std::u16string text = u"first\r\nsecond\r\nthird\r\n";
  // Each call makes a new stream over its own block. The size is in bytes, two per UTF-16 unit: 22
  // units give 44 bytes, with no null at the end. CreateStreamOnHGlobal needs a movable block,
  // which must be locked to be written. TRUE hands the block to the stream, which frees it on its
  // last release, so nothing here frees it.
  auto stream = [&] {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() * 2);
    std::memcpy(GlobalLock(block), text.data(), text.size() * 2);
    GlobalUnlock(block);
    ComPtr<IStream> s;
    EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, &s), S_OK);
    return s;
  };

  CZEBStorageWrapper xmlRoot;
  NewRoot(xmlRoot, ZEBStorageXml, "lines.xml");
  CZEBLegacyStorageWrapper xml;
  ASSERT_TRUE(xml.Open("Notes", xmlRoot, FALSE));
  // The temporary ComPtr lives until the end of the full expression, so the stream stays alive
  // throughout the call.
  EXPECT_TRUE(xml.WriteGlobalStreamBufferToString("Text", stream().Get()));
  CZEBLegacyStorageWrapper lines;
  // In an XML storage the text becomes a child key with one entry per line, numbered from 1. The
  // line end shows up as a question mark in each entry, and nothing follows the last line end, so
  // there is no Line_4.
  ASSERT_TRUE(lines.OpenExisting("Text", xml, FALSE));
  std::string line;
  const char* expected[] = {"first?", "second?", "third?"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(lines.ReadString(platform::Format("Line_%d", i + 1).c_str(), line));
    EXPECT_EQ(line, expected[i]);
  }
  EXPECT_FALSE(lines.ReadString("Line_4", line));

  // Elsewhere the block goes as one binary entry, and the result is FALSE.
  CZEBStorageWrapper stgRoot;
  NewRoot(stgRoot, ZEBStorageStruct, "lines.stg");
  CZEBLegacyStorageWrapper stg;
  ASSERT_TRUE(stg.Open("Notes", stgRoot, FALSE));
  EXPECT_FALSE(stg.WriteGlobalStreamBufferToString("Text", stream().Get()));
  std::vector<BYTE> bytes(text.size() * 2);
  // FALSE above did not mean that nothing was stored: ReadBinary returns the number of bytes read,
  // and all 44 are there, line ends included.
  EXPECT_EQ(stg.ReadBinary("Text", static_cast<ULONG>(bytes.size()), bytes.data()), bytes.size());
  EXPECT_EQ(std::memcmp(bytes.data(), text.data(), bytes.size()), 0);
  EXPECT_FALSE(stg.WriteGlobalStreamBufferToString("Text", nullptr));
  EXPECT_EQ(stg.GetLastError(), E_INVALIDARG);
}

// A serialisable object for the archive tests.
class CPoint3 : public CObject {
  DECLARE_SERIAL(CPoint3)
 public:
  // Both branches must name the fields in the same order, since the archive holds bare values
  // without names. A new field has to be added to both.
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring())
      ar << x << y << z;
    else
      ar >> x >> y >> z;
  }
  LONG x = 0, y = 0, z = 0;
};
// Pairs with DECLARE_SERIAL and lets an archive create a CPoint3 from its stored class name, which
// also needs the default constructor. The last argument is the schema number.
IMPLEMENT_SERIAL(CPoint3, CObject, 1)

TEST_F(LegacyStorageTest, ObjectsInStreamsAndXmlChildren) {
  CZEBStorageWrapper root;
  NewRoot(root, ZEBStorageStruct, "objects.stg");
  CZEBLegacyStorageWrapper key;
  ASSERT_TRUE(key.Open("Objects", root, FALSE));
  CPoint3 point;
  point.x = 1, point.y = -2, point.z = 3;
  ASSERT_TRUE(key.WriteObject("Point", &point));
  ASSERT_TRUE(key.WriteSerializedObject("Plain", point));
  CObject* loaded = nullptr;
  // ReadObject makes the object itself and hands it over, so the caller deletes it.
  // ReadSerializedObject below instead fills an object the caller already has.
  ASSERT_TRUE(key.ReadObject("Point", &loaded, RUNTIME_CLASS(CPoint3)));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(static_cast<CPoint3*>(loaded)->y, -2);
  delete loaded;
  CPoint3 plain;
  ASSERT_TRUE(key.ReadSerializedObject("Plain", plain));
  EXPECT_EQ(plain.z, 3);
  EXPECT_FALSE(key.ReadObject("Missing", &loaded, RUNTIME_CLASS(CPoint3)));
  EXPECT_FALSE(key.ReadObject("Point", nullptr, RUNTIME_CLASS(CPoint3)));

  // XML storages take several children of one name, appended.
  CZEBStorageWrapper xmlRoot;
  NewRoot(xmlRoot, ZEBStorageXml, "children.xml");
  CZEBLegacyStorageWrapper parent, first, second;
  ASSERT_TRUE(parent.Open("Items", xmlRoot, FALSE));
  // AppendNew adds another child even if one of that name exists, so first and second hold two
  // separate nodes both called Item.
  ASSERT_TRUE(first.AppendNew("Item", parent));
  ASSERT_TRUE(second.AppendNew("Item", parent));
  first.WriteString("Name", "one");
  second.WriteString("Name", "two");
  ComPtr<IZEBXMLStorageNodeList> children;
  ASSERT_TRUE(parent.GetChildXMLStorageNodes(&children));
  LONG count = 0;
  children->length(&count);
  EXPECT_EQ(count, 2);
  // The name Item would fit both children, so the wrapper itself is passed to say which node goes.
  // That wrapper is empty afterwards.
  EXPECT_TRUE(parent.DestroyElement(first));
  EXPECT_FALSE(first.CZEBStorageWrapper::IsValid());
  ASSERT_TRUE(parent.GetChildXMLStorageNodes(&children));
  children->length(&count);
  EXPECT_EQ(count, 1);
  // Not an XML storage: no appending.
  EXPECT_FALSE(first.AppendNew("Item", key));
  EXPECT_EQ(first.GetLastError(), E_NOINTERFACE);
  // Removing a key that does not exist counts as success, so callers need not check for it first.
  EXPECT_TRUE(key.DestroyElement("NoSuchKey"));
}

TEST_F(LegacyStorageTest, StorageFilesOpenCreateAndTemporary) {
  CZEBLegacyStorageWrapper file;
  // Without a path a temporary file is made under a name only GetPath can tell. The path is read
  // while the file is open, and the test removes the file itself after Close.
  ASSERT_TRUE(file.CreateOrOpenStorageFile(nullptr, TRUE, FALSE, ZEBStorageStruct));
  std::string path;
  file.GetPath(path);
  EXPECT_NE(path.find("/zebStg"), std::string::npos) << path;
  file.Close();
  unlink(path.c_str());

  // Opening a missing file creates it.
  const std::string missing = File("missing.xml");
  ASSERT_TRUE(file.CreateOrOpenStorageFile(missing.c_str(), FALSE, FALSE, ZEBStorageXml));
  file.WriteString("Key", "value");
  // The value is saved before the wrapper closes, so the read-only open below finds it in the file
  // and not in an object left in memory.
  file.FullSave();
  file.Close();
  ASSERT_TRUE(file.CreateOrOpenStorageFile(missing.c_str(), FALSE, TRUE, ZEBStorageXml));
  std::string text;
  EXPECT_TRUE(file.ReadString("Key", text));
  EXPECT_TRUE(file.IsReadOnly());
}

TEST_F(LegacyStorageTest, RootFilesChooseTheirType) {
  const std::string xmlPath = File("root.xml");
  CRootZEBStorage root;
  EXPECT_EQ(root.GetType(), 0);  // empty: the last known type, none yet
  // Type 0 leaves the choice to the wrapper. CreateNewFile settles on XML here, while
  // OpenExistingFile on a missing file further down makes a compound file.
  ASSERT_TRUE(root.CreateNewFile(xmlPath.c_str(), tagZEBStorageType(0)));
  EXPECT_EQ(root.GetType(), ZEBStorageXml);
  EXPECT_EQ(root.GetPath(), xmlPath);
  // Immediate saving is off.
  EXPECT_FALSE(root.GetSaveOnWrite());
  root.CZEBStorageWrapper::WriteString("Title", "Board");
  root.FullSave();
  root.Close();
  EXPECT_EQ(root.GetType(), ZEBStorageXml);  // empty again: the last known type

  ASSERT_TRUE(root.OpenExistingFile(xmlPath.c_str(), tagZEBStorageType(0), FALSE));
  EXPECT_EQ(root.GetType(), ZEBStorageXml);  // not a compound file, so XML
  std::string text;

  CRootZEBStorage moved;
  // Moving hands over the open storage together with its path: root is left empty, and moved reads
  // Title without opening the file again.
  ASSERT_TRUE(moved.MoveObject(root));
  EXPECT_FALSE(root.CZEBStorageWrapper::IsValid());
  EXPECT_EQ(moved.GetPath(), xmlPath);
  EXPECT_TRUE(moved.ReadString("Title", text));
  EXPECT_EQ(text, "Board");
  moved.Close();

  // A missing file opened without a type becomes a compound file.
  const std::string stgPath = File("new.stg");
  ASSERT_TRUE(root.OpenExistingFile(stgPath.c_str(), tagZEBStorageType(0), FALSE));
  EXPECT_NE(root.GetType(), ZEBStorageXml);  // the compound backing reports its nodes as type 2
  std::u16string widePath = platform::Utf8ToUtf16(stgPath);
  // This asks the platform about the file itself, independently of the type the wrapper reports.
  // S_OK means a compound file; any other readable file gives S_FALSE.
  EXPECT_EQ(StgIsStorageFile(widePath.c_str()), S_OK);

  CRootZEBStorage shared;
  // Unlike MoveObject, Open on another root shares the storage: both wrappers hold the same
  // interface pointer afterwards.
  ASSERT_TRUE(shared.Open(root));
  EXPECT_EQ(shared.GetPath(), stgPath);
  EXPECT_EQ(shared.GetInterface(), root.GetInterface());
}

TEST_F(LegacyStorageTest, XmlWrapperHoldsTheElement) {
  CZEBStorageWrapper xmlRoot;
  NewRoot(xmlRoot, ZEBStorageXml, "dom.xml");
  CXMLStorageWrapper node;
  ASSERT_TRUE(node.Open("Window", xmlRoot, FALSE));
  ASSERT_FALSE(node.GetBaseNode().isNull());
  node.WriteString("Width", "640");
  // The element is the live node behind the key, so a written entry shows up in its XML at once,
  // without a save.
  EXPECT_NE(node.GetBaseNode().xml().find("640"), std::string::npos);
  node.Close();
  EXPECT_TRUE(node.GetBaseNode().isNull());

  CZEBStorageWrapper iniRoot;
  NewRoot(iniRoot, ZEBStorageIni, "dom.ini");
  // Opening still succeeds on an ini storage and only the element is missing, so code that uses
  // GetBaseNode has to check isNull even after a successful Open.
  ASSERT_TRUE(node.Open("Window", iniRoot, FALSE));
  EXPECT_TRUE(node.GetBaseNode().isNull());  // no XML helper, no element
}

// A setup object over named values.
class CFakeSetup : public platform::ObjectRoot, public fakes::NoDispatch<DIZEBCompSetup> {
 public:
  BEGIN_COM_MAP(CFakeSetup)
    COM_INTERFACE_ENTRY(DIZEBCompSetup)
  END_COM_MAP()
  HRESULT GetValue(BSTR name, VARIANT* value) override {
    auto found = values.find(platform::BstrToUtf8(name));
    if (found == values.end()) return E_INVALIDARG;
    // VariantCopy clears the target first, so the caller must pass an initialised VARIANT. It also
    // duplicates a string, so the caller clears its copy without touching the map.
    return VariantCopy(value, &found->second);
  }
  HRESULT SetValue(BSTR name, VARIANT value, VARIANT_BOOL* done) override {
    // Any name is accepted and the old value is replaced together with its type, which lets the
    // test check both what the loader passes and as which type.
    values[platform::BstrToUtf8(name)] = platform::Variant(value);
    *done = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT UpdateValue(BSTR) override { return E_NOTIMPL; }
  HRESULT Load(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Save(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT UpdateAll() override { return E_NOTIMPL; }
  HRESULT Count(LONG*) override { return E_NOTIMPL; }
  HRESULT Name(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT ValueText(BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT Exists(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT EnumCount(BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT EnumValue(BSTR, VARIANT, LONG*) override { return E_NOTIMPL; }
  HRESULT EnumName(BSTR, LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT EnumEntry(BSTR, LONG, BSTR*) override { return E_NOTIMPL; }
  std::map<std::string, platform::Variant> values;
};

TEST_F(LegacyStorageTest, SetupSettingsByTheirType) {
  CZEBStorageWrapper root;
  NewRoot(root, ZEBStorageXml, "setup.xml");
  ComPtr<CFakeSetup> setup;
  ASSERT_EQ(platform::CreateInstance(&setup), S_OK);
  setup->values["Short"] = platform::Variant(static_cast<SHORT>(-1));
  setup->values["Long"] = platform::Variant(static_cast<LONG>(0x12345678));
  setup->values["Byte"] = platform::Variant(static_cast<BYTE>(0xAB));
  setup->values["Real"] = platform::Variant(2.5);
  setup->values["Text"] = platform::Variant("board");
  setup->values["Flag"] = platform::Variant(true);
  DIZEBCompSetup* object = setup.Get();
  // The temporary Bstr lives until the end of the full expression, long enough for the save or
  // load call it is passed to.
  auto name = [](const char* text) { return platform::Bstr(text); };

  for (const char* n : {"Short", "Long", "Byte", "Real", "Text", "Flag"})
    EXPECT_EQ(IPersistZebStorage_Save(root, object, name(n)), S_OK) << n;
  std::string text;
  root.ReadString("Short", text);
  // The SHORT -1 is widened to 32 bits before it is written, hence eight digits. The byte 0xAB is
  // written with four, as 0x00AB.
  EXPECT_EQ(text, "0xFFFFFFFF");  // sign-extended, hexadecimal
  root.ReadString("Byte", text);
  EXPECT_EQ(text, "0x00AB");

  // Change every setting, then load them back.
  setup->values["Short"] = platform::Variant(static_cast<SHORT>(5));
  setup->values["Text"] = platform::Variant("other");
  setup->values["Flag"] = platform::Variant(false);
  for (const char* n : {"Short", "Long", "Byte", "Real", "Text", "Flag"})
    EXPECT_EQ(IPersistZebStorage_Load(root, object, name(n)), S_OK) << n;
  EXPECT_EQ(setup->values["Short"].vt, VT_I2);
  // The text 0xFFFFFFFF returns as a SHORT of -1, so the setting keeps its type over the round
  // trip.
  EXPECT_EQ(setup->values["Short"].iVal, -1);
  EXPECT_EQ(setup->values["Byte"].bVal, 0xAB);
  EXPECT_EQ(setup->values["Text"].ToUtf8(), "board");
  EXPECT_EQ(setup->values["Flag"].boolVal, 1);  // the flag as read

  // A missing entry: S_FALSE and the setting unchanged.
  setup->values["New"] = platform::Variant(static_cast<LONG>(9));
  // S_FALSE also passes SUCCEEDED, so a caller that must know whether the entry was there has to
  // compare with S_OK.
  EXPECT_EQ(IPersistZebStorage_Load(root, object, name("New")), S_FALSE);
  EXPECT_EQ(setup->values["New"].lVal, 9);
  // Unknown settings and unsupported types.
  EXPECT_EQ(IPersistZebStorage_Load(root, object, name("Nothing")), E_FAIL);
  EXPECT_EQ(IPersistZebStorage_Save(root, object, name("Nothing")), E_FAIL);
  VARIANT lpstr;
  VariantInit(&lpstr);
  // The type alone is enough for the refusal, so no text is attached.
  lpstr.vt = VT_LPSTR;
  setup->values["Ansi"] = platform::Variant(lpstr);
  EXPECT_EQ(IPersistZebStorage_Save(root, object, name("Ansi")), E_FAIL);
}

}  // namespace
