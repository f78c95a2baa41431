// The monitor target interface's setup, information and library: the declared items as data,
// load and store through an ini storage (read back by Python's configparser), the conversion of
// older setups, the control-line commands, the information's automation face, and the image
// names and reads of the monitor library the simulated board generates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/ZEBCompSetupImpl.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/ZEBSectionWrappers.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffLibrary.h"
#include "tests/support/TempDir.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// The fixture's diagnostic helper is given the address of this GUID, so it stays at namespace
// scope, where it outlives each fixture object.
KRV_DEFINE_GUID(kSkiffSetupTestComponent, "0C7E5A31-6B2D-4F18-9A47-D25E8F1C3B60");

// One expected setup item. The declaration test compares a row with the item at the same index, so
// the struct holds just what an item can report about itself.
struct SkiffKey {
  const char* name;
  const char* type;
  const char* text;  // null: no text form
  // False marks an item that Store leaves out of the ini. The store test checks this from the
  // other side, by looking for such keys in the written file.
  bool stored;
};
// Row order is part of the check: row i is held against GetItem(i), so an item inserted into the
// setup needs its row at the same place here. The texts also fix the formats: BOOL as y or n,
// BYTE, WORD and DWORD as two, four and eight hex digits, ULONG in decimal, with the odd case of
// S0BRL, a ULONG whose default prints as -1.
const SkiffKey kSkiffKeys[] = {
    {"PortNum", "int", "0", false},
    {"PortType", "enum", "Default", true},
    {"PortSel", "CString", "", true},
    {"ReqReset", "BOOL", "n", true},
    {"ReqResetMsg", "CString", "", true},
    {"ResetOnConnect", "BOOL", "y", true},
    {"ResetWaitTime", "ULONG", "500", true},
    {"ExecInitCmds", "BOOL", "n", true},
    {"ExtStartMode", "BOOL", "n", true},
    {"InitScript", "InitScript", nullptr, true},
    {"BaudRate", "ULONG", "9600", true},
    {"KLineProt", "BOOL", "n", true},
    {"UseRS232Drv", "BOOL", "y", true},
    {"CanPortNum", "ULONG", "1", true},
    {"MonType", "enum", "ASC", true},
    {"CheckAckCode", "BOOL", "y", true},
    {"AlwaysEINIT", "BOOL", "n", true},
    {"UseExtMon", "BOOL", "n", true},
    {"MonitorPath", "CString", "", true},
    {"LoaderStart", "DWORD", "0x00000000", false},
    {"LoaderSize", "DWORD", "0x00000000", false},
    {"UseExtMon2", "BOOL", "n", true},
    {"Mon2Path", "CString", "", true},
    {"Mon2Start", "DWORD", "0xFFFFFFFF", true},
    {"SCRMSupport", "BOOL", "n", true},
    {"SCRMBaudRate", "ULONG", "0", true},
    {"RSTCON_H", "BYTE", "0x00", true},
    {"S0BRL", "ULONG", "-1", true},
    {"UseChangedBaudRate", "BOOL", "n", true},
    {"Ov2PLLCON", "WORD", "0x7103", true},
    {"Ov2ASC0BG", "WORD", "0xFFFF", true},
    {"Ov2CANBTR", "WORD", "0xFFFF", true},
    {"ZrPllValue", "DWORD", "0x00000000", true},
    {"ZrPllValue2", "DWORD", "0x00000000", true},
    {"ZrPllValue3", "DWORD", "0x00000000", true},
    {"ZrAscBgValue", "DWORD", "0x00000000", true},
    {"ZrCanBtrValue", "DWORD", "0x00000000", true},
    {"FennicScrmClock", "ULONG", "40000000", true},
    {"FennicScrmPllValue", "CString", "", false},
    {"FennicScrmBrgValue", "CString", "", false},
    {"MaxReadBlockSize", "ULONG", "0", true},
    {"BootPasswd0", "DWORD", "0x5A1E3C97", true},
    {"BootPasswd1", "DWORD", "0x6B2D4F81", true},
    {"ZanDllPath", "CString", "zan_api.so", false},
    {"ZanHost", "CString", "", false},
    {"ZanTryStartSrv", "BOOL", "y", false},
    {"ZanSrvPath", "CString", "servers/LOMA/LOMA", false},
    {"ZanStopSrv", "BOOL", "y", false},
    {"ZanResetMode", "int", "2", false},
    {"ZanRemoveLogFile", "BOOL", "n", false},
    {"ZanSrvSel", "int", "-1", false},
    {"ZanPortType", "int", "0", false},
    {"ZanPortSel", "int", "0", false},
    {"LumeraEdBootWorkaround", "BOOL", "n", true},
};

class SkiffSetupTest : public HandlerFixture {
 protected:
  // The result is checked with EXPECT_EQ because gtest's ASSERT macros need a function returning
  // void. A failed open therefore marks the test as failed but still hands the wrapper back to the
  // caller.
  CZEBStorageWrapper Open(const std::string& path, bool create) {
    CZEBStorageWrapper root;
    EXPECT_EQ(handler_->OpenFile(ZEBStorageIni, Bstr(path).Get(), create ? 1 : 0, 0, root), S_OK);
    return root;
  }
  // Lets Python's own ini parser judge the file, so the check doesn't lean on the storage code
  // that wrote it. The script sits inside a single-quoted shell argument, hence it may contain
  // double quotes but no single ones. Setting optionxform to str keeps the case of the keys, which
  // configparser would otherwise turn to lower case.
  std::string ConfigParser(const std::string& path, const std::string& script) {
    const std::string out = files_.Path() + "/parsed.txt";
    const std::string command =
        "/usr/bin/python3 -c 'import configparser,sys\nc=configparser.RawConfigParser()\n"
        "c.optionxform=str\nc.read(sys.argv[1])\n" +
        script + "' '" + path + "' > '" + out + "'";
    // A script that raises, for instance on a missing key, ends Python with a nonzero status. The
    // text returned then can't equal an expected output, so the caller's comparison fails.
    if (std::system(command.c_str()) != 0) return "(failed)";
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // gtest builds a new fixture for each test, so this setup starts with its declared defaults
  // whatever another test has set.
  CSetup setup_;
  CZEBDiagHelper diag_{&kSkiffSetupTestComponent};
  TempDir files_;
};

TEST_F(SkiffSetupTest, DeclaresEveryItemInOrderWithItsTypeDefaultAndStoredFlag) {
  // Has to be an ASSERT: the loop runs to the setup's count and indexes the table with it, so a
  // setup with more items than rows would read past the table's end.
  ASSERT_EQ(setup_.GetCount(), sizeof(kSkiffKeys) / sizeof(kSkiffKeys[0]));
  for (UINT i = 0; i < setup_.GetCount(); ++i) {
    const SkiffKey& key = kSkiffKeys[i];
    CSetupItemBase* item = setup_.GetItem(i);
    SCOPED_TRACE(key.name);
    EXPECT_STREQ(item->GetName(), key.name);
    EXPECT_STREQ(item->GetTypeName(), key.type);
    EXPECT_EQ(item->IsStored() != 0, key.stored);
    std::string text;
    // Format reports whether the item has a text form. InitScript is the row with a null text:
    // there a zero result is expected and the string is not compared.
    EXPECT_EQ(item->Format(text) != 0, key.text != nullptr);
    if (key.text) {
      EXPECT_EQ(text, key.text);
    }
  }
}

// PortNum is the older way to name a port. Small numbers are COM ports, so 2 gives COM2; 256, 257
// and 258 stand for port types 4, 2 and 3 without a selection; numbers above them are COM ports
// again, so 0x103, which is 0x100 + 3, gives COM3. Zero leaves the default type.
TEST_F(SkiffSetupTest, LoadConvertsOlderPortNumbersAndKeepsTheDefaultBaudRate) {
  const struct {
    const char* portNum;
    LONG portType;
    const char* portSel;
  } cases[] = {
      {"2", SkiffPortCom, "COM2"}, {"0x103", SkiffPortCom, "COM3"}, {"256", 4, ""}, {"257", 2, ""}, {"258", 3, ""},
      {"0", SkiffPortDefault, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.portNum);
    CZEBStorageWrapper root = Open(files_.Path() + "/old.ini", true);
    root.WriteString("PortNum", c.portNum);
    CSetup setup;
    EXPECT_TRUE(setup.Load(root, &diag_));
    EXPECT_EQ(setup.m_portType.GetItemValue(), c.portType);
    EXPECT_EQ(setup.m_portSel.GetItemValue(), c.portSel);
    // The ini holds nothing but PortNum, so 9600 can only be the declared default: a missing key
    // leaves its item as it was.
    EXPECT_EQ(setup.m_baudRate.GetItemValue(), 9600u);
    // What the conversion gave is stored and reads back, the communication-device kinds too.
    const std::string path = files_.Path() + "/stored.ini";
    // Each turn writes the same file name. Without the removal, keys left by the previous case
    // could satisfy the read-back of this one.
    std::remove(path.c_str());
    {
      // The inner scope ends the writing wrapper's life before the same file is opened again for
      // reading.
      CZEBStorageWrapper stored = Open(path, true);
      EXPECT_TRUE(setup.Store(stored, &diag_));
      stored.Save();
    }
    CSetup again;
    CZEBStorageWrapper stored = Open(path, false);
    EXPECT_TRUE(again.Load(stored, &diag_));
    EXPECT_EQ(again.m_portType.GetItemValue(), c.portType);
    EXPECT_EQ(again.m_portSel.GetItemValue(), c.portSel);
  }
  // A port type of its own wins over an old number.
  CZEBStorageWrapper root = Open(files_.Path() + "/both.ini", true);
  root.WriteString("PortNum", "2");
  root.WriteString("PortType", "LOMA");
  CSetup setup;
  EXPECT_TRUE(setup.Load(root, &diag_));
  EXPECT_EQ(setup.m_portType.GetItemValue(), SkiffPortLoma);
  // The number 2 alone would have given COM2, so the empty selection shows that the conversion was
  // skipped as a whole, not just its port type.
  EXPECT_EQ(setup.m_portSel.GetItemValue(), "");
}

// Values go through a full circle: set on setup_, stored in a section, read by configparser, then
// loaded into a second setup. Items at their default, such as MonType and BaudRate, are expected
// in the file too, so Store does not leave out a value for being the default.
TEST_F(SkiffSetupTest, StoresWhatConfigparserReadsAndNeverTheDeviceAccessKeys) {
  const std::string path = files_.Path() + "/setup.ini";
  {
    CZEBStorageWrapper root = Open(path, true);
    CZEBStorageWrapper node;
    ASSERT_TRUE(root.OpenKey("Skiff", TRUE, node));
    setup_.m_portType.SetVariable(SkiffPortCom);
    setup_.m_portSel.SetVariable("COM7");
    setup_.m_rstconH.SetVariable(0x1C);
    // The two Zan items get values other than their defaults. Their absence from the file is then
    // due to the stored flag and not to an unchanged value.
    setup_.m_zanHost.SetVariable("far.example");
    setup_.m_zanResetMode.SetVariable(5);
    ASSERT_TRUE(setup_.GetOnConnectCmds().AddCmdText("set RTS"));
    // Upper case and a comma go in, while the file is expected to hold "wait 100": the list keeps
    // the parsed command and writes it in its own form.
    ASSERT_TRUE(setup_.GetOnConnectCmds().AddCmdText("WAIT,100"));
    ASSERT_TRUE(setup_.GetOnDisconnectCmds().AddCmdText("clr dtr"));
    node.WriteString("OnConnect2", "wait 5");  // an entry past the list, which the store removes
    EXPECT_TRUE(setup_.Store(node, &diag_));
    root.Save();
  }
  // The first print raises a KeyError if a listed key is missing. The second collects the keys
  // that must not be there, so an empty list is the good result; OnConnect2 is among them because
  // the list has just two entries, 0 and 1.
  EXPECT_EQ(ConfigParser(path,
                         "s=c[\"Skiff\"]\nfor k in [\"PortType\",\"PortSel\",\"MonType\",\"RSTCON_H\",\"BaudRate\","
                         "\"OnConnect0\",\"OnConnect1\",\"OnDisconnect0\"]: print(k, s[k])\n"
                         "print(sorted(k for k in s if k.startswith(\"Zan\") or k in [\"PortNum\",\"LoaderStart\","
                         "\"LoaderSize\",\"FennicScrmPllValue\",\"OnConnect2\",\"OnDisconnect1\"]))"),
            "PortType COMX\nPortSel COM7\nMonType ASC\nRSTCON_H 0x1C\nBaudRate 9600\nOnConnect0 set RTS\n"
            "OnConnect1 wait 100\nOnDisconnect0 clr DTR\n[]\n");

  CSetup loaded;
  CZEBStorageWrapper root = Open(path, false);
  CZEBStorageWrapper node;
  ASSERT_TRUE(root.OpenKey("Skiff", FALSE, node));
  EXPECT_TRUE(loaded.Load(node, &diag_));
  EXPECT_EQ(loaded.m_portType.GetItemValue(), SkiffPortCom);
  EXPECT_EQ(loaded.m_rstconH.GetItemValue(), 0x1C);
  EXPECT_TRUE(loaded.GetOnConnectCmds().IsEqual(setup_.GetOnConnectCmds()));
  EXPECT_TRUE(loaded.GetOnDisconnectCmds().IsEqual(setup_.GetOnDisconnectCmds()));
  // setup_ still holds a host name, but the key never reached the file, so the fresh setup keeps
  // its empty default.
  EXPECT_EQ(loaded.m_zanHost.GetItemValue(), "");
}

TEST_F(SkiffSetupTest, ControlLineCommandsParseAndAFaultyEntryEmptiesItsList) {
  // Blank and comma both separate, case does not matter, and a wait value may be hex, so "wait
  // 0x10" comes back as "wait 16". The rows at 1000 and 1001 mark the upper limit of a wait. A
  // line other than RTS or DTR, a missing value and a surplus word are refused.
  const struct {
    const char* text;
    bool parses;
    const char* formatted;
  } cases[] = {
      {"set RTS", true, "set RTS"},   {"CLR,dtr", true, "clr DTR"},  {"WAIT,1000", true, "wait 1000"},
      {"wait 0x10", true, "wait 16"}, {"wait 1001", false, nullptr}, {"set CTS", false, nullptr},
      {"toggle RTS", false, nullptr}, {"wait", false, nullptr},      {"set RTS DTR", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CCtrlCmdList::Cmd cmd{};
    ASSERT_EQ(CCtrlCmdList::ParseCmd(c.text, cmd) != 0, c.parses);
    if (c.parses) {
      EXPECT_EQ(CCtrlCmdList::FormatCmd(cmd), c.formatted);
    }
  }
  // Only the first 63 characters count.
  CCtrlCmdList::Cmd cut{};
  // "wait" and 58 blanks make 62 characters, so the digit 1 is the 63rd and the x the 64th. Cut
  // there, the text parses with value 1; uncut, "1x" would follow the command word.
  ASSERT_TRUE(CCtrlCmdList::ParseCmd((std::string("wait") + std::string(58, ' ') + "1x").c_str(), cut));
  EXPECT_EQ(cut.value, 1u);
  CZEBStorageWrapper root = Open(files_.Path() + "/lines.ini", true);
  root.WriteString("OnConnect0", "set RTS");
  root.WriteString("OnConnect1", "wait 1001");
  root.WriteString("OnDisconnect0", "clr DTR");
  root.WriteString("OnDisconnect2", "clr RTS");  // after a gap: not read
  CSetup setup;
  // OnConnect1 exceeds the wait limit, so Load reports failure and drops the valid OnConnect0 with
  // it. The other list is still read, and its size of 1 comes from OnDisconnect0 alone.
  EXPECT_FALSE(setup.Load(root, &diag_));
  EXPECT_EQ(setup.GetOnConnectCmds().GetSize(), 0);
  EXPECT_EQ(setup.GetOnDisconnectCmds().GetSize(), 1);
}

TEST_F(SkiffSetupTest, PortSelectionFromListEntriesAndPortTypeQueries) {
  // The flag picks the side of the colon: FALSE keeps the port name before it, TRUE the
  // description behind it. Blanks around the colon are not kept.
  EXPECT_TRUE(setup_.SetPortSelFromEntry("COM3 : USB serial adapter", FALSE));
  EXPECT_EQ(setup_.m_portSel.GetItemValue(), "COM3");
  // CheckPortSel tells which side of an entry equals the selection, ignoring case: 0 for the port
  // name, 1 for the description, -1 for neither.
  EXPECT_EQ(setup_.CheckPortSel("com3: other"), 0);
  EXPECT_TRUE(setup_.SetPortSelFromEntry("COM3: USB serial adapter", TRUE));
  EXPECT_EQ(setup_.m_portSel.GetItemValue(), "USB serial adapter");
  EXPECT_EQ(setup_.CheckPortSel("COM9: usb SERIAL adapter"), 1);
  EXPECT_EQ(setup_.CheckPortSel("COM9: another"), -1);
  // An entry with nothing before the colon and one with no colon at all are both refused, and the
  // earlier selection stays in place.
  EXPECT_FALSE(setup_.SetPortSelFromEntry(":COM4", FALSE));
  EXPECT_FALSE(setup_.SetPortSelFromEntry("COM4", FALSE));
  EXPECT_EQ(setup_.m_portSel.GetItemValue(), "USB serial adapter");

  EXPECT_EQ(CSetup::GetPortTypeFlags(SkiffPortCom), 3u);
  EXPECT_EQ(CSetup::GetPortTypeFlags(SkiffPortLoma), 0u);
  EXPECT_EQ(CSetup::GetPortTypeFlags(4), 0u);
  EXPECT_EQ(CSetup::GetPortTypeProgId(SkiffPortCom), nullptr);
  EXPECT_FALSE(CSetup::GetPortTypeResetSupport(SkiffPortCom));
  // No communication device is registered here.
  EXPECT_EQ(CSetup::GetDefaultCommDevPortType(), 0);
  EXPECT_EQ(CSetup::GetPortTypeFromName("ZEB.UBQCommDev.4.5"), 0);
  // The communication-device types have no table entry: their device is the one the default
  // pairs with each; the other types have none.
  EXPECT_EQ(CSetup::GetPortTypeProgId(2), nullptr);
  EXPECT_STREQ(CSetup::GetCommDevProgId(2), "ZEB.UBQCommDev.4.5");
  EXPECT_STREQ(CSetup::GetCommDevProgId(3), "ZEB.UBQ2CommDev.4.5");
  EXPECT_STREQ(CSetup::GetCommDevProgId(4), "ZEB.KWMBCommDev.4.5");
  for (LONG other : {0, 1, 5, 6}) EXPECT_EQ(CSetup::GetCommDevProgId(other), nullptr) << other;

  // Collects a listing into one string and marks the selected entry with a star. Entries are
  // appended, so the text has to be cleared between two listings.
  struct Rates : CSetup::Lister {
    std::string text;
    void OnEntry(LONG, const std::string& entry, BOOL selected) override { text += entry + (selected ? "* " : " "); }
  };
  Rates rates;
  setup_.ListBaudRates(rates, SkiffPortCom, SkiffMonAsc, "XC-Sarn1-16");
  // The star falls on 9600 because that is the setup's current baud rate. The next two listings
  // don't contain this rate and therefore show no star.
  EXPECT_EQ(rates.text, "2400 4800 9600* 14400 19200 28800 ");
  rates.text.clear();
  setup_.ListBaudRates(rates, SkiffPortLoma, SkiffMonAsc, "XC-Sarn1-16");
  EXPECT_EQ(rates.text, "10000 20000 50000 ");
  rates.text.clear();
  setup_.ListBaudRates(rates, SkiffPortCom, SkiffMonCan, "STM32F1");
  EXPECT_EQ(rates.text, "125 ");
  rates.text.clear();
  // No clear follows this call, so the next comparison also proves that the failed listing added
  // no entry.
  EXPECT_FALSE(setup_.ListCanPorts(rates));
  setup_.ListMonTypesOfPortType(rates, SkiffPortCom);
  EXPECT_EQ(rates.text, "ASC bootstrap loader* ");
}

TEST_F(SkiffSetupTest, InitCommandKindsFollowTheArchitecture) {
  // The same words recur under different numbers: EINIT passes for 2 but not for 3 or 0, SETSPR
  // for 4 but not for 5. The verdict thus depends on the architecture and not on the syntax alone.
  const struct {
    DWORD arch;
    const char* text;
    bool accepted;
  } cases[] = {
      {1, "SET 0xFF10 0x800", true},
      {3, "COPY 0xF000 0xF002", true},
      {2, "EINIT", true},
      {1, "SRST", true},
      {2, "OstrelINIT 0x1234", true},
      {3, "EINIT", false},
      {1, "WAIT 10", false},
      {4, "SETSPR 1 2", true},
      {5, "SETSPR 1 2", false},
      {0, "EINIT", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CInitCmdList list;
    // Must come before AddCmdText, which judges the command by the architecture set at that
    // moment. A new list per case keeps one row from affecting the next.
    list.SetArchType(c.arch);
    EXPECT_EQ(list.AddCmdText(c.text) != 0, c.accepted);
  }
}

TEST(SkiffInfo, ItemsTextsAndTheZircelDerivative) {
  ComPtr<ZEBCompInfoImpl<CInfo>> info;
  ASSERT_EQ(platform::CreateInstance(&info), S_OK);
  LONG count = 0;
  EXPECT_EQ(info->Count(&count), S_OK);
  // With 23 items the last index is 22. Checking the names at 0 and 22 pins both ends of the
  // order.
  EXPECT_EQ(count, 23);
  Bstr name;
  EXPECT_EQ(info->Name(0, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "ArchType");
  EXPECT_EQ(info->Name(22, &name), S_OK);
  EXPECT_EQ(name.Utf8(), "AbmModeDetected");
  CInfo& items = info->Collection();
  // Set through the C++ collection and read through the automation methods, which shows that both
  // work on the same items.
  items.m_scrmSupport.SetVariable(TRUE);
  Bstr text;
  EXPECT_EQ(info->ValueText(Bstr("ScrmSupport").Get(), &text), S_OK);
  EXPECT_EQ(text.Utf8(), "y");
  EXPECT_EQ(info->ValueText(Bstr("CanBslBug").Get(), &text), S_OK);
  EXPECT_EQ(text.Utf8(), "n");
  Variant value;
  EXPECT_EQ(info->GetValue(Bstr("PllValueCount").Get(), &value), S_OK);
  EXPECT_EQ(value.ToInt32(), 1);
  VARIANT_BOOL exists = VARIANT_TRUE;
  EXPECT_EQ(info->Exists(Bstr("Nothing").Get(), &exists), S_FALSE);

  // The text is matched without regard to case, and two names may share a number: ZR-1-3-1 and
  // ZR-1-3-2 both give 4.
  items.SetZrDerivate("zr-1-3-1");
  EXPECT_EQ(items.m_zrDerivate.GetItemValue(), 4u);
  items.SetZrDerivate("ZR-1-3-2");
  EXPECT_EQ(items.m_zrDerivate.GetItemValue(), 4u);
  items.SetZrDerivate("ZR-1-6");
  EXPECT_EQ(items.m_zrDerivate.GetItemValue(), 5u);
  // A derivative number alone does not make the target a Zircel; IsZircel turns true once the
  // architecture is 3.
  EXPECT_FALSE(items.IsZircel());
  items.m_archType.SetVariable(3);
  EXPECT_TRUE(items.IsZircel());
}

class SkiffLibraryTest : public HandlerFixture {
 protected:
  // The board's generated library, found relative to the binaries' folder. Tests reading it depend
  // on that file having been generated.
  const std::string library_ = std::string(KRV_BIN_DIR) + "/../share/skiff-ostrelx/skiffif_KRV.dat";
  TempDir files_;
};

// A name is family, image and transport joined by dots, and an empty image leaves its place empty.
// Architectures 1 and 2 share the family Ostrelx. LOMA wins over the K line, and K appears just
// for a COM port with the ASC monitor, so the CAN row ends in Def although kLine is set.
TEST_F(SkiffLibraryTest, ImageNamesByFamilyControllerAndTransport) {
  const struct {
    DWORD arch;
    const char* image;
    LONG portType;
    BOOL kLine;
    LONG monType;
    const char* name;
  } cases[] = {
      {3, "", SkiffPortCom, FALSE, SkiffMonAsc, "Zircel..Def"},
      {1, "SKIFF-OSTRELX", SkiffPortLoma, TRUE, SkiffMonAsc, "Ostrelx.SKIFF-OSTRELX.LOMA"},
      {2, "SKIFF-OSTRELX", SkiffPortCom, TRUE, SkiffMonAsc, "Ostrelx.SKIFF-OSTRELX.K"},
      {2, "N", SkiffPortCom, TRUE, SkiffMonCan, "Ostrelx.N.Def"},
      {4, "P", SkiffPortDefault, FALSE, SkiffMonAsc, "PowerPc.P.Def"},
      {5, "C", SkiffPortCom, FALSE, SkiffMonAsc, "CortexM.C.Def"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CSkiffLibrary::MakeImageName(c.arch, c.image, c.portType, c.kLine, c.monType), c.name);
}

TEST_F(SkiffLibraryTest, ReadsAnImageAndSplitsLoaderFromMonitor) {
  CSkiffLibrary library;
  EXPECT_FALSE(library.SetPathIfExists(files_.Path() + "/none.dat"));
  // A path that doesn't exist is not taken over, so the library stays without one.
  EXPECT_EQ(library.GetPath(), "");
  ASSERT_TRUE(library.SetPathIfExists(library_));
  // Every variant is its own key: no fallback, and a missing key shows only when read.
  EXPECT_TRUE(library.ReadImage("Ostrelx.SKIFF-OSTRELX.K", nullptr));
  EXPECT_FALSE(library.ReadImage("Ostrelx..Def", nullptr));
  EXPECT_FALSE(library.ReadImage("Ostrelx.SKIFF-OSTRELX", nullptr));
  CZEBSectionListWrapper code;
  EXPECT_FALSE(library.ReadImage("Zircel.SKIFF-OSTRELX.Def", &code));
  ASSERT_TRUE(library.ReadImage("Ostrelx.SKIFF-OSTRELX.Def", &code));
  CSkiffTargMon mon;
  // The section that starts exactly at the given address becomes the loader, here 32 bytes at
  // 0xFF0000. What is left, starting at 0xFF0100, goes to the monitor list.
  ASSERT_TRUE(mon.SetImage(code, 0xFF0000));
  ASSERT_EQ(mon.LoaderList().GetSectionCount(), 1u);
  EXPECT_EQ(mon.LoaderList().GetSectionByIndex(0)->GetSize(), 32u);
  ASSERT_EQ(mon.MonitorList().GetSectionCount(), 1u);
  EXPECT_EQ(mon.MonitorList().GetSectionByIndex(0)->GetStartAddr(), 0xFF0100u);
  // No section at the loader address; all ones: everything is monitor.
  EXPECT_FALSE(mon.SetImage(code, 0xFF0004));
  ASSERT_TRUE(mon.SetImage(code, 0xFFFFFFFF));
  EXPECT_EQ(mon.LoaderList().GetSectionCount(), 0u);
  EXPECT_EQ(mon.MonitorList().GetSectionCount(), 2u);
}

}  // namespace
