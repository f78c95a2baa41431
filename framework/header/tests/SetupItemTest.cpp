// Setup items and collections: change notifications, look-ups by name and path, copies and
// comparisons, ownership, and loading and storing through every storage backing of the storage
// handler and through ini-file profiles.
#include "framework/header/SetupItem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/profile/IniProfile.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBStorage.h"
#include "platform/core/Module.h"
#include "sim/gen/DatWriter.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"

using platform::ComPtr;
using platform::Variant;

namespace {

// Checks setup items that report changes to an owning collection as mask bits and can be reached
// by name or dotted path. In the storage tests one CTestSetup is stored, and a second one with
// other starting values loads the result, so each starting value that survives marks an entry that
// was not read. Failures go from the items through the fixture's diagnostic helper into an error
// sink, which Reported() drains. Collections here mostly list items that are plain members or
// locals, so a collection that outlives its items has to be emptied with RemoveAll() first.
KRV_DEFINE_GUID(kSetupComponent, "5A0B64C2-86E1-4A52-8E55-0F3C1D2B4A61");

// A collection the way a component declares its setup: two plain items and a nested collection.
class CTestSetup : public CSetupItemCollection {
 public:
  // Each item gets its own mask bit, so a test can tell from GetChangedMask() which one changed.
  // The final FALSE keeps deletion away from the collection, because the items are members and not
  // heap objects.
  CTestSetup(int port, const std::string& name, int depth) {
    m_port.Init(this, "Port", port, 0x01, TRUE, FALSE);
    m_name.Init(this, "Name", name, 0x02, TRUE, FALSE);
    m_nest.InitNested(this, "Nest");
    // The owner given here is m_nest, so bit 0x04 shows up in the mask of m_nest and not in that
    // of the outer collection.
    m_depth.Init(&m_nest, "Depth", depth, 0x04, TRUE, FALSE);
    m_nest.AddItem(&m_depth);
    AddItem(&m_port);
    AddItem(&m_name);
    AddItem(&m_nest);
  }
  // C++ destroys the members before the base class destructor runs, and that destructor resets
  // what is still listed. Emptying the list here keeps it from reaching items that no longer
  // exist.
  ~CTestSetup() override { RemoveAll(); }  // before the member items go

  CSetupItem_int m_port;
  CSetupItem_CString m_name;
  CSetupItemCollection m_nest;
  CSetupItem_int m_depth;
};

// An item that counts its deletions.
class CCountedItem : public CSetupItem_int {
 public:
  explicit CCountedItem(int* deleted) : m_deleted(deleted) {}
  // Counts every destruction, whether the collection deletes the item or a local goes out of
  // scope, so the counter has to outlive the item.
  ~CCountedItem() override { ++*m_deleted; }

 private:
  int* m_deleted;
};

// Any type other than VT_I4 gives -999, so a variant of the wrong type fails the comparison
// instead of having its bytes read as a number.
int IntOf(const VARIANT& v) { return v.vt == VT_I4 ? v.lVal : -999; }

TEST(SetupItemTest, ChangesNotifyTheOwnerOnce) {
  CTestSetup setup(1, "a", 2);
  EXPECT_EQ(setup.GetChangedMask(), 0u);  // Init sends nothing
  // Setting the value the item already holds is no change, so the mask stays 0.
  setup.m_port.SetItemValue(1);
  EXPECT_EQ(setup.GetChangedMask(), 0u);
  setup.m_port.SetItemValue(5);
  EXPECT_EQ(setup.GetChangedMask(), 0x01u);
  setup.m_name.SetVariable("b");  // through Update
  EXPECT_EQ(setup.m_name.GetItemValue(), "b");
  // Bits add up and are not replaced: 0x01 from the port and 0x02 from the name give 0x03.
  EXPECT_EQ(setup.GetChangedMask(), 0x03u);
  setup.m_depth.SetItemValue(9);  // its owner is the nested collection
  EXPECT_EQ(setup.GetChangedMask(), 0x03u);
  EXPECT_EQ(setup.m_nest.GetChangedMask(), 0x04u);
  setup.m_port.SetVariable(6);
  setup.m_port.Sync();
  EXPECT_EQ(setup.m_port.GetItemValue(), 6);
  EXPECT_EQ(setup.m_port.GetId(), 0x01);
  EXPECT_STREQ(setup.m_nest.GetTypeName(), "Collection");
  EXPECT_TRUE(setup.m_nest.IsNested());
}

TEST(SetupItemTest, VariantsInAndOut) {
  CTestSetup setup(1, "a", 2);
  // The 16-bit value is widened without its sign, so the item ends at 65535 and not at -1.
  EXPECT_TRUE(setup.m_port.SetValue(Variant(int16_t{-1})));  // VT_I2 -1 is 0xFFFF
  EXPECT_EQ(setup.m_port.GetItemValue(), 0xFFFF);
  // Text is not parsed into a number and a number is not formatted into text. A mismatched variant
  // is refused and the old value stays.
  EXPECT_FALSE(setup.m_port.SetValue(Variant("12")));
  EXPECT_FALSE(setup.m_name.SetValue(Variant(12)));
  EXPECT_EQ(setup.m_name.GetItemValue(), "a");
  EXPECT_TRUE(setup.m_name.SetValue(Variant("text")));
  Variant out;
  setup.m_name.GetValue(&out);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_EQ(out.ToUtf8(), "text");
  EXPECT_EQ(setup.m_port.GetVarType(), VT_I4);
  // A collection has no value of its own, which VT_EMPTY expresses.
  EXPECT_EQ(setup.m_nest.GetVarType(), VT_EMPTY);
}

TEST(SetupItemTest, FindByNameAndByPath) {
  // [Port, Name, Nest[Depth]] and a second collection [A, N[X], B]
  CTestSetup setup(1, "a", 2);
  // The look-up ignores case. With FALSE it covers the direct entries only, which is why Depth,
  // one level down, is not found below.
  EXPECT_EQ(setup.FindItem("port", FALSE), &setup.m_port);
  EXPECT_EQ(setup.FindItem("Nest", FALSE), &setup.m_nest);
  EXPECT_EQ(setup.FindItem("Depth", FALSE), nullptr);

  CSetupItemCollection outer;
  CSetupItem_int a, b, x;
  CSetupItemCollection n;
  a.Init(&outer, "A", 1, 0, TRUE, FALSE);
  b.Init(&outer, "B", 2, 0, TRUE, FALSE);
  n.InitNested(&outer, "N");
  x.Init(&n, "X", 3, 0, TRUE, FALSE);
  n.AddItem(&x);
  outer.AddItem(&a);
  // A null item may be passed. The look-ups below still reach N and B, which are added after it.
  outer.AddItem(nullptr);
  outer.AddItem(&n);
  outer.AddItem(&b);
  // With nested search the nested collection answers and the walk ends there.
  EXPECT_EQ(outer.FindItem("B", TRUE), nullptr);
  // The order A, N, B decides the nested search. X is matched inside N, and A is matched because
  // it stands before N, while B stands behind N and needs the flat search.
  EXPECT_EQ(outer.FindItem("X", TRUE), &x);
  EXPECT_EQ(outer.FindItem("A", TRUE), &a);
  EXPECT_EQ(outer.FindItem("B", FALSE), &b);
  EXPECT_EQ(outer.FindItem("N", FALSE), &n);

  Variant value;
  EXPECT_TRUE(outer.GetValueByPath("N.X", &value));
  EXPECT_EQ(IntOf(value), 3);
  // The paths fail for different reasons: A is a plain item without children, an empty part names
  // nothing, N is a collection without a value, and Q exists on neither level.
  for (const char* bad : {"A.Y", "", ".X", "N", "Q", "N.Q"}) EXPECT_FALSE(outer.GetValueByPath(bad, &value)) << bad;
  EXPECT_TRUE(outer.SetValueByPath("N.X", Variant(30)));
  EXPECT_EQ(x.GetItemValue(), 30);
  EXPECT_FALSE(outer.SetValueByPath("A.Y", Variant(1)));
  // By name: nested search first, then the path.
  EXPECT_TRUE(outer.GetItemValue("X", &value));
  EXPECT_EQ(IntOf(value), 30);
  // No item is called "N.X", so the search by name misses and the text is then resolved as a path.
  EXPECT_TRUE(outer.SetItemValue("N.X", Variant(31)));
  EXPECT_EQ(x.GetItemValue(), 31);
  EXPECT_FALSE(outer.UpdateItem("B"));
  // Starts at -1 so that the 0 below proves the call wrote it. An int item has no enumeration
  // choices, which counts as success, while an unknown name fails.
  int count = -1;
  EXPECT_TRUE(outer.GetItemEnumCount("A", &count));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(outer.GetItemEnumCount("Q", &count));
  // outer is declared first and therefore destroyed last, after a, b, x and n. It must let go of
  // them while they still exist.
  outer.RemoveAll();
  n.RemoveAll();
}

TEST(SetupItemTest, CopyAndCompare) {
  CTestSetup one(1, "a", 2), two(5, "b", 6);
  EXPECT_FALSE(one.IsEqual(two));
  EXPECT_TRUE(one.CopyFrom(two));
  EXPECT_TRUE(one.IsEqual(two));
  // The copy goes down into the nested collection: Depth takes 6 from its namesake in two.
  EXPECT_EQ(one.m_depth.GetItemValue(), 6);
  // A copy counts as a change like any other. Port and Name give 0x03, and the bit of Depth went
  // to m_nest.
  EXPECT_EQ(one.GetChangedMask(), 0x03u);

  // The other side lacks Name: all else is copied, the result is FALSE.
  CSetupItemCollection partial;
  CSetupItem_int port;
  CSetupItemCollection nest;
  CSetupItem_int depth;
  port.Init(&partial, "Port", 77, 0, TRUE, FALSE);
  nest.InitNested(&partial, "Nest");
  depth.Init(&nest, "Depth", 88, 0, TRUE, FALSE);
  nest.AddItem(&depth);
  partial.AddItem(&port);
  partial.AddItem(&nest);
  EXPECT_FALSE(one.CopyFrom(partial));
  EXPECT_EQ(one.m_port.GetItemValue(), 77);
  // Nest stands behind Name in the list of one, so 88 shows that the walk goes on after the item
  // it could not find.
  EXPECT_EQ(one.m_depth.GetItemValue(), 88);
  // The comparison is one-sided: it looks for a namesake of each item of the object it is called
  // on. one has a Name that partial lacks, whereas the reverse call finds a match for everything.
  EXPECT_FALSE(one.IsEqual(partial));
  EXPECT_TRUE(partial.IsEqual(one));  // every item of partial has an equal namesake
  // Both collections are declared before the items they list and so outlive them. Each has to be
  // emptied by itself.
  partial.RemoveAll();
  nest.RemoveAll();
}

TEST(SetupItemTest, ResetDeletesWhatTheCollectionOwns) {
  int deleted = 0;
  {
    CSetupItemCollection autoDelete(TRUE);
    // These items never go through Init, so their deletion rests on the TRUE given to the
    // collection's constructor alone.
    for (int i = 0; i < 3; ++i) autoDelete.AddItem(new CCountedItem(&deleted));
    autoDelete.Reset();
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(autoDelete.GetCount(), 0u);
  }
  deleted = 0;
  // Declared outside the inner block so that it outlives the collection and can be examined after
  // the collection's destructor has run.
  CCountedItem kept(&deleted);
  {
    CSetupItemCollection plain(FALSE);
    auto* owned = new CCountedItem(&deleted);
    // The last argument hands this one item to a collection that otherwise deletes nothing.
    owned->Init(&plain, "Owned", 0, 0, TRUE, TRUE);
    kept.Init(&plain, "Kept", 0, 0, TRUE, FALSE);
    plain.AddItem(owned);
    plain.AddItem(&kept);
  }  // the destructor resets
  // Only the owned item is counted here. kept adds its own deletion when the test ends, after this
  // check.
  EXPECT_EQ(deleted, 1);
  EXPECT_STREQ(kept.GetName(), "");  // reset on removal
  EXPECT_EQ(kept.GetOwner(), nullptr);
}

TEST(SetupItemTest, DumpWritesNameAndText) {
  ComPtr<fakes::CFakeStdioFile> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  CZEBStdioFileWrapper file;
  ASSERT_TRUE(file.Create(static_cast<DIZEBStdioFile*>(fake.Get())));
  CTestSetup setup(42, "COM1", 3);
  setup.Dump(file);
  // The nested collection writes no line of its own, and Depth has the same indent as the outer
  // items.
  EXPECT_EQ(fake->lines, (std::vector<std::string>{"  Port:  42\n", "  Name:  COM1\n", "  Depth:  3\n"}));
}

// ---- storages ----

class SetupStorageTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    // The sink has to be connected before a test loads or stores, since Reported() sees only what
    // reaches it through diag_.
    errors_ = hostfakes::Make<hostfakes::CErrorSink>();
    diag_.SetErrorInfoSink(errors_);
  }
  // The root of a storage file of the type, created when asked.
  bool Open(LONG type, const std::string& path, LONG create, LONG readOnly, CZEBStorageWrapper& root) {
    // Only S_OK counts, so another success code such as S_FALSE makes Open() fail, as does a root
    // that is not valid.
    return handler_->OpenFile(type, platform::Bstr(path).Get(), create, readOnly, root) == S_OK && root.IsValid();
  }
  // Returns the descriptions pushed since the last call and empties the sink, so each check sees
  // only the failures of the steps just before it.
  std::vector<std::string> Reported() {
    std::vector<std::string> texts;
    for (auto& info : errors_->pushed) {
      platform::Bstr text;
      info->GetDescription(&text);
      texts.push_back(text.Utf8());
    }
    errors_->pushed.clear();
    return texts;
  }

  // Declared before diag_, so it is destroyed after the helper that reports into it.
  ComPtr<hostfakes::CErrorSink> errors_;
  CZEBDiagHelper diag_{&kSetupComponent};
  TempDir files_;
};

TEST_F(SetupStorageTest, StoreAndLoadThroughEveryWritableBacking) {
  const struct {
    LONG type;
    const char* file;
  } backings[] = {{ZEBStorageIni, "setup.ini"},
                  {ZEBStorageStructTemp, "setup.stg"},
                  {ZEBStorageStruct, "setup.cfs"},
                  {ZEBStorageXml, "setup.xml"}};
  for (const auto& backing : backings) {
    SCOPED_TRACE(backing.file);
    const std::string path = files_.Path() + "/" + backing.file;
    {
      // This root lives in its own block, so it is gone before the same path is opened again for
      // reading.
      CZEBStorageWrapper root;
      ASSERT_TRUE(Open(backing.type, path, 1, 0, root));
      CTestSetup stored(1234, "Serial Ä", 7);
      stored.m_depth.SetStored(FALSE);  // not written
      EXPECT_TRUE(stored.Store(root, &diag_));
      root.Save();
    }
    CZEBStorageWrapper root;
    ASSERT_TRUE(Open(backing.type, path, 0, 1, root));
    // All three starting values differ from the stored 1234, "Serial Ä" and 7, so a value that was
    // not read cannot pass for a loaded one.
    CTestSetup loaded(0, "none", 99);
    EXPECT_TRUE(loaded.Load(root, &diag_));
    EXPECT_EQ(loaded.m_port.GetItemValue(), 1234);
    EXPECT_EQ(loaded.m_name.GetItemValue(), "Serial Ä");
    EXPECT_EQ(loaded.m_depth.GetItemValue(), 99);  // missing entry: kept, no change
    // Loading counts as a change: Port and Name set 0x01 and 0x02. The missing Depth is neither a
    // change nor an error, so the nested mask stays 0 and nothing is reported.
    EXPECT_EQ(loaded.GetChangedMask(), 0x03u);
    EXPECT_EQ(loaded.m_nest.GetChangedMask(), 0u);
    EXPECT_TRUE(Reported().empty());

    // LoadValue puts the entry into the value and leaves the variable.
    CTestSetup values(0, "none", 99);
    EXPECT_TRUE(values.LoadValue(root, &diag_));
    EXPECT_EQ(values.m_port.GetItemValue(), 1234);
    EXPECT_EQ(values.m_port.GetVariable(), 0);
  }
}

TEST_F(SetupStorageTest, LoadFromADataFileAndKeepDefaultsOfMissingKeys) {
  using sim::dat::Node;
  const std::string path = files_.Path() + "/setup.dat";
  // The tree has the shape of CTestSetup: two entries at the root and a key Nest with Depth below
  // it. The stream is binary so that the bytes go out unchanged.
  std::ofstream(path, std::ios::binary) << sim::dat::File(
      {Node::Long("Port", 57600), Node::String("Name", "Probe"), Node::Key("Nest", {Node::Long("Depth", 3)})});
  CZEBStorageWrapper root;
  ASSERT_TRUE(Open(ZEBStorageDataFile, path, 0, 1, root));
  CTestSetup loaded(0, "none", 99);
  EXPECT_TRUE(loaded.Load(root, &diag_));
  EXPECT_EQ(loaded.m_port.GetItemValue(), 57600);
  EXPECT_EQ(loaded.m_name.GetItemValue(), "Probe");
  EXPECT_EQ(loaded.m_depth.GetItemValue(), 3);

  // A storage without the nested key: the nested collection loads nothing and is reported.
  const std::string flat = files_.Path() + "/flat.xml";
  CZEBStorageWrapper flatRoot;
  ASSERT_TRUE(Open(ZEBStorageXml, flat, 1, 0, flatRoot));
  flatRoot.WriteLong("Port", 9, 0, 0);
  CTestSetup partial(0, "none", 99);
  // A missing plain entry and a missing key are treated differently. Name is absent too, yet it
  // keeps "none" without a report, and only Nest makes the result FALSE.
  EXPECT_FALSE(partial.Load(flatRoot, &diag_));
  EXPECT_EQ(partial.m_port.GetItemValue(), 9);
  EXPECT_EQ(partial.m_name.GetItemValue(), "none");
  EXPECT_EQ(partial.m_depth.GetItemValue(), 99);
  EXPECT_EQ(Reported(), std::vector<std::string>{"Failed to load setup item  'Nest' !"});

  // Stores into the read-only data file fail item by item.
  CTestSetup stored(1, "x", 2);
  // Storing goes on after each failure, so every direct item gets its own message. Depth has none,
  // because Nest fails as a whole.
  EXPECT_FALSE(stored.Store(root, &diag_));
  EXPECT_EQ(Reported(), (std::vector<std::string>{"Failed to store setup item  'Port' !",
                                                  "Failed to store setup item  'Name' !",
                                                  "Failed to store setup item  'Nest' !"}));
}

TEST_F(SetupStorageTest, NamedCollectionKeepsItsItemsUnderItsOwnKey) {
  const std::string path = files_.Path() + "/named.ini";
  CZEBStorageWrapper root;
  ASSERT_TRUE(Open(ZEBStorageIni, path, 1, 0, root));
  CTestSetup setup(3, "c", 4);
  // With a name but no owner, the collection puts its entries under the key Device instead of
  // directly into the root it is given.
  setup.InitNested(nullptr, "Device");
  EXPECT_TRUE(setup.Store(root, nullptr));
  root.Save();
  CZEBStorageWrapper device, nest;
  ASSERT_TRUE(root.OpenKey("Device", FALSE, device));
  // The default of 0 differs from the stored 3, so a missing entry would show. A dotted path opens
  // the nested key in one step below.
  EXPECT_EQ(device.ReadLong("Port", 0u), 3u);
  ASSERT_TRUE(root.OpenKey("Device.Nest", FALSE, nest));
  EXPECT_EQ(nest.ReadLong("Depth", 0u), 4u);
}

TEST_F(SetupStorageTest, NamedCollectionLoadsFromItsChildSection) {
  const std::string path = files_.Path() + "/device.ini";
  {
    CZEBStorageWrapper root;
    ASSERT_TRUE(Open(ZEBStorageIni, path, 1, 0, root));
    CTestSetup setup(5, "Probe", 6);
    setup.InitNested(nullptr, "Device");
    ASSERT_TRUE(setup.Store(root, nullptr));
    root.Save();
  }
  // Another ini reader finds the items in the collection's own section.
  KRV_NEED_TOOL(access("/usr/bin/python3", X_OK) == 0, "python3");
  // configparser turns option names into lower case unless optionxform is replaced. The script
  // uses single quotes only, because the shell command wraps it in double quotes.
  const std::string script = "import configparser,sys\nc=configparser.RawConfigParser()\nc.optionxform=str\n"
                             "c.read(sys.argv[1])\nprint(c.get('Device','Port'), c.get('Device','Name'))\n";
  // Error output is merged into the pipe, so if Python fails, its first line appears in the
  // message of the exit code check.
  FILE* out = popen(("/usr/bin/python3 -c \"" + script + "\" '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[256] = {};
  // The result is kept and asserted only after pclose(), because a failing ASSERT leaves the
  // function and would leave the pipe open.
  const bool read = std::fgets(line, sizeof line, out) != nullptr;
  EXPECT_EQ(pclose(out), 0) << line;
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(line), "5 Probe\n");

  CZEBStorageWrapper root;
  ASSERT_TRUE(Open(ZEBStorageIni, path, 0, 1, root));
  CTestSetup loaded(0, "none", 0);
  // The name must match the one used for storing, since it selects the section that is read.
  loaded.InitNested(nullptr, "Device");
  EXPECT_TRUE(loaded.Load(root, &diag_));
  EXPECT_EQ(loaded.m_port.GetItemValue(), 5);
  EXPECT_EQ(loaded.m_depth.GetItemValue(), 6);
}

TEST_F(SetupStorageTest, ProfilesKeepNestedItemsInDottedSections) {
  const std::string path = files_.Path() + "/profile.ini";
  Profile::CIniProfile profile(path.c_str());
  CTestSetup stored(21, "Twenty one", 22);
  EXPECT_TRUE(stored.Store(profile, "Setup", &diag_));
  // The file is read while the profile object still exists and without a separate save call, so
  // Store() itself must have brought the entries to disk.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[Setup]"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("[Setup.Nest]"), std::string::npos) << text.str();

  CTestSetup loaded(0, "none", 0);
  EXPECT_TRUE(loaded.Load(profile, "Setup", &diag_));
  EXPECT_EQ(loaded.m_port.GetItemValue(), 21);
  EXPECT_EQ(loaded.m_name.GetItemValue(), "Twenty one");
  EXPECT_EQ(loaded.m_depth.GetItemValue(), 22);
  CTestSetup missing(5, "five", 6);
  // A section that does not exist is no failure for a profile, not even for the nested collection,
  // unlike the missing Nest key of a storage. The values stay and no change is noted.
  EXPECT_TRUE(missing.Load(profile, "Elsewhere", &diag_));
  EXPECT_EQ(missing.m_port.GetItemValue(), 5);
  EXPECT_EQ(missing.m_name.GetItemValue(), "five");
  EXPECT_EQ(missing.GetChangedMask(), 0u);
}

// The typed items in a profile section: numbers in decimal, flags as 1 or 0, an enumeration by
// its choice's name, an empty or unknown name failing its load.
TEST_F(SetupStorageTest, TypedItemsInAProfileSection) {
  struct TestChoice {
    LONG value;
    const char* name;
  };
  // The values have a gap, 4 standing at index 2, so a mix-up of index and value would show. The
  // entry with the null name closes the table.
  static const TestChoice kChoices[] = {{0, "Default"}, {1, "System"}, {4, "Block"}, {0, nullptr}};
  CSetupItemCollection owner;
  CSetupItem_BOOL flag;
  CSetupItem_ULONG clock;
  CSetupItem_DWORD mask;
  CSetupItem_UINT count;
  CEnumSetupItem<LONG, TestChoice> mode(kChoices);
  flag.Init(&owner, "Flag", TRUE, 1, TRUE, FALSE);
  clock.Init(&owner, "Clock", 20000, 1, TRUE, FALSE);
  mask.Init(&owner, "Mask", 0x1F, 1, TRUE, FALSE);
  count.Init(&owner, "Count", 0xFFFFFFFF, 1, TRUE, FALSE);
  mode.CSetupItem<LONG>::Init(&owner, "Mode", 4, 1, TRUE, FALSE);
  // The element type is spelled out because the addresses have different types, from which a plain
  // braced list could not deduce a common one.
  for (CSetupItemBase* item : std::initializer_list<CSetupItemBase*>{&flag, &clock, &mask, &count, &mode})
    owner.AddItem(item);

  // Text forms and variant types.
  std::string text;
  // These display texts are not what the profile gets: the flag is "y" here and 1 there, the mask
  // is hexadecimal here and 31 there.
  const std::pair<CSetupItemBase*, const char*> shown[] = {
      {&flag, "y"}, {&clock, "20000"}, {&mask, "0x0000001F"}, {&count, "4294967295"}, {&mode, "Block"}};
  for (const auto& [item, expected] : shown) {
    EXPECT_TRUE(item->Format(text));
    EXPECT_EQ(text, expected);
  }
  EXPECT_EQ(flag.GetVarType(), VT_BOOL);
  Variant value;
  flag.GetValue(&value);
  EXPECT_EQ(value.vt, VT_BOOL);
  flag.SetVariantAsI4(TRUE);  // the type stays, the value goes out as a number
  flag.GetValue(&value);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 1);
  EXPECT_EQ(flag.GetVarType(), VT_BOOL);

  const std::string path = files_.Path() + "/typed.ini";
  Profile::CIniProfile profile(path.c_str());
  EXPECT_TRUE(owner.Store(profile, "Typed", &diag_));
  std::ifstream in(path);
  std::stringstream written;
  written << in.rdbuf();
  // Numbers are written as signed decimals, so the count 0xFFFFFFFF becomes -1. The entries follow
  // the order in which the items were added.
  EXPECT_EQ(written.str(), "[Typed]\r\nFlag=1\r\nClock=20000\r\nMask=31\r\nCount=-1\r\nMode=Block\r\n");

  CSetupItemCollection again;
  CSetupItem_BOOL flag2;
  CSetupItem_ULONG clock2;
  CSetupItem_DWORD mask2;
  CEnumSetupItem<LONG, TestChoice> mode2(kChoices);
  flag2.Init(&again, "Flag", FALSE, 1, TRUE, FALSE);
  clock2.Init(&again, "Clock", 0, 1, TRUE, FALSE);
  mask2.Init(&again, "Mask", 0, 1, TRUE, FALSE);
  mode2.CSetupItem<LONG>::Init(&again, "Mode", 0, 1, TRUE, FALSE);
  // The second set of items is never added to its collection. Each one loads by itself from the
  // section, by its own name.
  EXPECT_TRUE(flag2.LoadValue(profile, "Typed", &diag_));
  EXPECT_TRUE(clock2.Load(profile, "Typed", &diag_));
  EXPECT_TRUE(mask2.LoadValue(profile, "Typed", &diag_));
  EXPECT_TRUE(mode2.LoadValue(profile, "Typed", &diag_));
  EXPECT_TRUE(flag2.GetItemValue());
  EXPECT_EQ(clock2.GetItemValue(), 20000u);
  EXPECT_EQ(mask2.GetItemValue(), 0x1Fu);
  EXPECT_EQ(mode2.GetItemValue(), 4);

  // An enumeration entry that is empty, missing or names no choice fails; the value load goes
  // back to the working copy first.
  struct Case {
    const char* entry;
    BOOL loaded;
    LONG value;
  } const cases[] = {{"System", TRUE, 1}, {"1", TRUE, 1}, {"system", FALSE, 0}, {"", FALSE, 0}, {nullptr, FALSE, 0}};
  // Names are matched with their case: "System" gives 1 and "system" fails. The number "1" is
  // accepted as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry ? c.entry : "missing");
    if (c.entry)
      profile.WriteString("Enum", "Mode", c.entry);
    else
      profile.RemoveEntry("Enum", "Mode");
    mode2.Init(&again, "Mode", 0, 1, TRUE, FALSE);  // working copy 0
    // The value is now 4 while the working copy is 0, so the 0 expected after a failed load can
    // only come from the working copy.
    mode2.SetItemValue(4);
    EXPECT_EQ(mode2.LoadValue(profile, "Enum", &diag_), c.loaded);
    EXPECT_EQ(mode2.GetItemValue(), c.value);
  }
  // A value that is no choice is not stored.
  mode2.SetItemValue(9);
  EXPECT_FALSE(mode2.Store(profile, "Enum", &diag_));
  owner.RemoveAll();  // before the member items go
}

}  // namespace
