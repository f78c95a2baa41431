// Property strings, the communication-device type table and the completion of a device's
// settings from the per-device keys of an ini storage.
#include "targintf/common/CommDevPropMap.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "tests/support/TempDir.h"

namespace {

// Checks property maps mainly through their joined text, in which names come out sorted whatever
// the input order, so one string comparison proves both which keys are there and which are not.
// The plain map comes first, then the device map with its type table. Last, a fixture writes keys
// into an ini storage and a device map completes itself from them.
std::string Joined(const MfcExt::CPropMap& map) {
  std::string text;
  map.Join(text);
  return text;
}

TEST(PropMapTest, PropertyStringsAndMapOperations) {
  const struct {
    const char* text;
    const char* joined;
  } cases[] = {
      {"Type=JTAG,,PortName=LPT1, Foo", "PortName=LPT1,Type=JTAG"},
      {"Type=JTAG, Type=FTDI", "Type=JTAG"},  // a repeated name keeps its first value
      {" A = 1 = 2 , B==3, =4, C=", "A=1,B=3"},
      {"", ""},
  };
  MfcExt::CPropMap map;
  // In the third row blanks around names and values go, A keeps 1 and loses what follows its
  // second equals sign, the doubled sign in B==3 counts as one, and =4 and C= are dropped for want
  // of a name or a value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Without this stale entry the rows could not tell a Parse that replaces the contents from one
    // that adds to them.
    map.SetAt("Old", "x");
    EXPECT_TRUE(map.Parse(c.text));  // empties first
    EXPECT_EQ(Joined(map), c.joined);
  }
  map.Parse("A=1,B=2");
  map.AddPropString("B=9,C=3");  // adds, never overrides
  EXPECT_EQ(Joined(map), "A=1,B=2,C=3");
  // TRUE does not mean the value was stored: A is already there and stays 1.
  EXPECT_TRUE(map.SetAt("A", "7"));
  EXPECT_EQ(Joined(map), "A=1,B=2,C=3");
  MfcExt::CPropMap other;
  other.Parse("C=8,D=4");
  map.Merge(other);
  EXPECT_EQ(Joined(map), "A=1,B=2,C=3,D=4");
  EXPECT_TRUE(map.RemoveKey("A"));
  EXPECT_FALSE(map.RemoveKey("A"));
  // Copy replaces where Merge only adds: B goes, and C changes from 3 to 8.
  map.Copy(other);
  EXPECT_EQ(Joined(map), "C=8,D=4");
  map.SetType("");
  EXPECT_FALSE(map.Has("Type"));
  map.SetType("JTAG");
  EXPECT_TRUE(map.Has("Type"));
  map.RemoveAll();
  EXPECT_FALSE(map.RemoveKey("C"));
  // Case does not matter, but the word "true" is not accepted, which is why ForceLoaderUpdate=true
  // reads as off in the next test.
  for (const char* yes : {"1", "On", "YES"}) EXPECT_TRUE(MfcExt::StrIsTrue(yes)) << yes;
  for (const char* no : {"true", "0", "", "onn"}) EXPECT_FALSE(MfcExt::StrIsTrue(no)) << no;
}

TEST(CommDevPropMapTest, TypeTableAndDeviceProperties) {
  EXPECT_STREQ(GetCommDevTypeName(4), "JTAG");  // the first of the two id-4 rows
  EXPECT_STREQ(GetCommDevProgId(6), "ZEB.COMxCommDev.4.5");
  EXPECT_STREQ(GetCommDevTypeDesc(1), "KWMB Communication Card");
  EXPECT_EQ(GetCommDevTypeName(2), nullptr);
  ASSERT_NE(FindCommDevType("ftdi"), nullptr);
  // Names are matched without regard to case. FTDI shares id 4 with JTAG, so going from name to id
  // and back turns FTDI into JTAG.
  EXPECT_EQ(FindCommDevType("ftdi")->id, 4);
  int rows = 0;
  // A row with id 0 ends the table, so no real type can use 0; GetTypeId answers it for an unknown
  // name.
  for (const CommDevTypeEntry* row = GetCommDevTypeTable(); row->id != 0; ++row) ++rows;
  EXPECT_EQ(rows, 8);

  CCommDevPropMap props;
  props.Parse("Type=UBQ2,MultiAccess=On,ForceLoaderUpdate=true");
  EXPECT_TRUE(props.IsMultiAccess());
  EXPECT_FALSE(props.IsForceLoaderUpdate());
  EXPECT_FALSE(props.IsForceCfgROMUpdate());
  EXPECT_TRUE(props.HasPortSettings());  // "MultiAccess" counts whatever its value
  EXPECT_EQ(props.GetTypeId(), 5);
  // An id without a row is refused and leaves the map untouched, while the accepted id 4 below
  // drops every other property.
  EXPECT_FALSE(props.SetTypeById(2));
  EXPECT_EQ(Joined(props), "ForceLoaderUpdate=true,MultiAccess=On,Type=UBQ2");
  EXPECT_TRUE(props.SetTypeById(4));
  EXPECT_EQ(Joined(props), "Type=JTAG");
  EXPECT_FALSE(props.HasPortSettings());
  props.Parse("Type=Other");
  EXPECT_EQ(props.GetTypeId(), 0);

  const struct {
    const char* text;
    int index;
  } numbers[] = {{"DeviceNumber=0x10", 16}, {"DeviceNumber=12", 12}, {"DeviceNumber=abc", -1}, {"Type=JTAG", -1}};
  for (const auto& n : numbers) {
    props.Parse(n.text);
    EXPECT_EQ(props.GetDeviceIndex(), n.index) << n.text;
  }

  // Empty strings and FALSE leave no key at all, and TRUE is stored as 1.
  props.SetAllProps("COMX", "", "3", "", "COM1", "", "/fw.bin", "", TRUE, FALSE, TRUE);
  EXPECT_EQ(Joined(props),
            "DeviceNumber=3,ExtFwPath=/fw.bin,ForceCfgROMUpdate=1,MultiAccess=1,PortName=COM1,Type=COMX");
  props.SetPortProps("JTAG", "LPT", "", "10.0.0.2", "", "Port 1");
  EXPECT_EQ(Joined(props), "FixedIP=10.0.0.2,PortDesc=Port 1,PortType=LPT,Type=JTAG");
}

class CommDevStorageTest : public HandlerFixture {
 protected:
  // An ini storage with the per-device keys of the rows: {key, entry, value, ...}.
  CZEBStorageWrapper Storage(std::initializer_list<std::pair<const char*, std::pair<const char*, const char*>>> rows) {
    CZEBStorageWrapper root;
    EXPECT_EQ(handler_->OpenFile(ZEBStorageIni, platform::Bstr(dir_.Path() + "/devices.ini").Get(), 1, 0, root), S_OK);
    for (const auto& [key, entry] : rows) {
      CZEBStorageWrapper node;
      // Rows may repeat a key: opening it again reaches the same key, so PortType and DeviceNumber
      // gather under UBQ2CommDev.
      EXPECT_TRUE(root.OpenKey(key, TRUE, node));
      node.WriteString(entry.first, entry.second);
    }
    return root;
  }
  TempDir dir_;
};

TEST_F(CommDevStorageTest, LoadFromStorageCompletesTheMap) {
  const struct {
    const char* props;
    std::initializer_list<std::pair<const char*, std::pair<const char*, const char*>>> stored;
    const char* joined;
  } cases[] = {
      {"Type=UBQ2",
       {{"UBQ2CommDev", {"PortType", "1394"}}, {"UBQ2CommDev", {"DeviceNumber", "7"}}},
       "DeviceNumber=7,PortType=Firewire,Type=UBQ2"},
      {"Type=JTAG", {{"JTAGCommDev", {"PortType", "ANY"}}}, "Type=JTAG"},
      {"Type=KWMB",
       {{"KWMBCommDev", {"DeviceNumber", "7"}}, {"KWMBCommDev", {"UseKwmbSerialNo", "K123"}}},
       "DeviceNumber=K123,Type=KWMB"},
      {"Type=kwmb", {{"kwmbCommDev", {"DeviceNumber", "7"}}}, "Type=kwmb"},
      {"Type=UBQ3",
       {{"UBQ3CommDev", {"UseFixedIp", "1"}}, {"UBQ3CommDev", {"FixedIP", "10.0.0.9"}}},
       "FixedIP=10.0.0.9,Type=UBQ3"},
      {"Type=UBQ3",
       {{"UBQ3CommDev", {"UseFixedIp", "1"}},
        {"UBQ3CommDev", {"FixedIP", "10.0.0.9"}},
        {"UBQ3CommDev", {"DeviceNumber", "2"}}},
       "DeviceNumber=2,Type=UBQ3"},
      {"Type=UBQ3", {{"UBQ3CommDev", {"UseFixedIp", "0"}}, {"UBQ3CommDev", {"FixedIP", "10.0.0.9"}}}, "Type=UBQ3"},
      {"Type=UBQ,PortType=USB", {{"UBQCommDev", {"PortType", "ETH"}}}, "PortType=USB,Type=UBQ"},  // present wins
      {"Type=DUMMY", {{"UBQCommDev", {"PortType", "ETH"}}}, "Type=DUMMY"},                        // no key of its own
      {"PortName=X", {{"CommDev", {"PortType", "ETH"}}}, "PortName=X"},                           // no type
  };
  // The key read is the type's name followed by CommDev. A PortType of 1394 becomes Firewire and
  // ANY adds nothing; UseKwmbSerialNo takes the place of DeviceNumber; FixedIP counts only with
  // UseFixedIp on and no DeviceNumber stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.props);
    // The rows share one file path. Left in place, the DeviceNumber=2 stored for UBQ3 would turn
    // up in the next UBQ3 row, which expects the type alone.
    std::remove((dir_.Path() + "/devices.ini").c_str());
    CZEBStorageWrapper root = Storage(c.stored);
    CCommDevPropMap props;
    props.Parse(c.props);
    props.LoadFromStorage(root);
    EXPECT_EQ(Joined(props), c.joined);
  }
  // A wrapper that was never opened must leave the map as parsed.
  CZEBStorageWrapper none;
  CCommDevPropMap props;
  props.Parse("Type=JTAG");
  props.LoadFromStorage(none);
  EXPECT_EQ(Joined(props), "Type=JTAG");
}

}  // namespace
