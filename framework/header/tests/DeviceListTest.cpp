// Device sets, device lists, the COM port list and device notification over a mocked device
// tree (umockdev; the program runs under umockdev-wrapper): a USB serial adapter, an on-board
// UART, ports pinned in the registry under other names, a virtual terminal, and USB probes that
// come and go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <umockdev.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/header/ComPortDeviceList.h"
#include "framework/header/ComPortHelper.h"
#include "framework/header/SetupApi.h"
#include "platform/core/HResult.h"
#include "platform/devices/DeviceSource.h"
#include "platform/devices/SerialLine.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Afx.h"
#include "platform/ui/AfxCmn.h"
#include "tests/support/ComponentRegistryTest.h"

namespace {

// A probe's interface class, mapped to the USB device with its ids.
constexpr GUID kProbeClass = {0x3F2A7C10, 0x11D4, 0x4E6B, {0x9A, 0x51, 0x20, 0x6C, 0x44, 0x0B, 0x7E, 0x01}};
constexpr WORD kVendor = 0x0ABC;
constexpr WORD kProbeProduct = 0x5678;

class DeviceListTest : public ComponentRegistryTest {
 protected:
  void SetUp() override {
    testbed_ = umockdev_testbed_new();
    if (!umockdev_in_mock_environment()) GTEST_SKIP() << "no mocked device tree: run under umockdev-wrapper";
    platform::devices::MapDeviceClass(kProbeClass, {"usb", "usb_device", false, kVendor, kProbeProduct});
    // A USB serial adapter with its tty, an on-board UART, two UARTs pinned under other names,
    // and a virtual terminal (no parent device: not a serial port).
    const std::string adapter = AddUsb("1-1", "1234", "USB Serial Adapter", "/dev/bus/usb/001/002");
    Add("tty", "ttyUSB0", adapter, {}, {"DEVNAME", "/dev/ttyUSB0", "ID_PATH", "pci-0000:00:14.0-usb-0:1:1.0"});
    for (const char* pnp : {"00:01", "00:02", "00:03"}) {
      const std::string parent = Add("pnp", pnp, "", {}, {});
      const std::string tty = std::string("ttyS") + static_cast<char>('0' + (pnp[4] - '1'));
      Add("tty", tty, parent, {}, {"DEVNAME", "/dev/" + tty});
    }
    Add("tty", "tty0", "", {}, {"DEVNAME", "/dev/tty0"});
    Pin("LPT1", "/dev/ttyS1");
    Pin("com7", "/dev/ttyS2");
  }
  void TearDown() override {
    if (testbed_) g_object_unref(testbed_);
  }

  std::string Add(const std::string& subsystem, const std::string& name, const std::string& parent,
                  const std::vector<std::string>& attributes, const std::vector<std::string>& properties) {
    std::vector<const char*> attrs, props;
    for (const std::string& a : attributes) attrs.push_back(a.c_str());
    for (const std::string& p : properties) props.push_back(p.c_str());
    attrs.push_back(nullptr);
    props.push_back(nullptr);
    gchar* path = umockdev_testbed_add_devicev(testbed_, subsystem.c_str(), name.c_str(),
                                               parent.empty() ? nullptr : parent.c_str(),
                                               const_cast<gchar**>(attrs.data()), const_cast<gchar**>(props.data()));
    std::string result = path ? path : "";
    g_free(path);
    return result;
  }
  std::string AddUsb(const std::string& name, const std::string& product, const std::string& text,
                     const std::string& node, const std::string& authorized = "1") {
    return Add("usb", name, "",
               {"idVendor", "0abc", "idProduct", product, "product", text, "authorized", authorized},
               // The kernel announces a USB device's ids with every event, its removal too.
               {"DEVTYPE", "usb_device", "DEVNAME", node, "PRODUCT", "abc/" + product + "/100"});
  }
  void Pin(const char* name, const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, platform::devices::kSerialPortsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                            static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  UMockdevTestbed* testbed_ = nullptr;
};

struct PortRow {
  std::string name, hardwareId, description, location;
};

std::vector<PortRow> Rows(CComPortDeviceList& list) {
  std::vector<PortRow> rows;
  for (int i = 0; i < list.GetCount(); ++i) {
    CWDMDeviceEntry* e = list.GetEntry(i);
    rows.push_back({e->GetName(), e->GetHardwareId(), e->GetDescription(), e->GetLocation()});
  }
  return rows;
}

TEST_F(DeviceListTest, ComPortListNamesTheSerialTtysAndSkipsOtherPortNames) {
  CComPortDeviceList list(FALSE, nullptr, 0);
  ASSERT_TRUE(list.IsEnumerated());
  const std::vector<PortRow> rows = Rows(list);
  ASSERT_EQ(rows.size(), 3u);
  // In path order; the unpinned ttys take the lowest free numbers, com7 is upper-cased and LPT1
  // and the virtual terminal are left out.
  EXPECT_EQ(rows[0].name, "COM1");
  EXPECT_TRUE(list.GetEntry(0)->IsInstanceId("PNP\\00:01\\ttyS0"));
  EXPECT_EQ(rows[0].hardwareId, "PNP\\00:01");
  EXPECT_EQ(rows[0].location, "");
  EXPECT_EQ(rows[1].name, "COM7");
  EXPECT_TRUE(list.GetEntry(1)->IsInstanceId("PNP\\00:03\\ttyS2"));
  EXPECT_EQ(rows[2].name, "COM2");
  EXPECT_EQ(rows[2].hardwareId, "USB\\VID_0ABC&PID_1234");
  EXPECT_EQ(rows[2].description, "USB Serial Adapter");
  EXPECT_EQ(rows[2].location, "pci-0000:00:14.0-usb-0:1:1.0");
  EXPECT_EQ(list.GetEntry(2)->GetAcceptedName(), "COM2");

  // The serial port classes find the same lines by number.
  EXPECT_EQ(platform::devices::ComPortPath(2), "/dev/ttyUSB0");
  EXPECT_EQ(platform::devices::ComPortPath(7), "/dev/ttyS2");
  EXPECT_EQ(platform::devices::ComPortPath(3), "");
}

// A port pinned to a pseudo-terminal (a tty without a device behind it) is a present port of the
// list while its node is there; a pin to a missing node is not.
TEST_F(DeviceListTest, APortPinnedToAPseudoTerminalIsListed) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string pty = ::ptsname(master);
  Pin("COM9", pty);
  Pin("COM5", "/dev/pts/no-such-terminal");
  CComPortDeviceList list(FALSE, nullptr, 0);
  const std::vector<PortRow> rows = Rows(list);
  // In path order: /dev/pts before /dev/tty.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].name, "COM9");
  EXPECT_EQ(rows[0].hardwareId, "ROOT\\PINNED");
  EXPECT_EQ(rows[0].description, "Serial line " + pty);
  EXPECT_EQ(rows[1].name, "COM1");
  CComPortHelper ports(nullptr);
  ASSERT_TRUE(ports.RefreshPortList());
  ASSERT_EQ(ports.GetPortCount(), 4);
  EXPECT_EQ(ports.GetPort(0), std::make_pair(9, "Serial line " + pty));
  // The terminal gone, the port is gone.
  ::close(master);
  ASSERT_TRUE(ports.RefreshPortList());
  EXPECT_EQ(ports.GetPortCount(), 3);
}

TEST_F(DeviceListTest, DeferredEnumerationRunsOnceUntilRefreshed) {
  CComPortDeviceList list(TRUE, nullptr, 0);
  EXPECT_FALSE(list.IsEnumerated());
  EXPECT_EQ(list.GetCount(), 3);
  Add("tty", "ttyUSB1", AddUsb("1-2", "1235", "Second Adapter", "/dev/bus/usb/001/003"), {}, {"DEVNAME", "/dev/ttyUSB1"});
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_TRUE(list.EnumeratePorts(TRUE, nullptr, TRUE));
  EXPECT_EQ(list.GetCount(), 4);
  // An enumerator keeps the devices of that bus.
  EXPECT_TRUE(list.EnumeratePorts(TRUE, "usb", FALSE));
  EXPECT_EQ(list.GetCount(), 2);
}

TEST_F(DeviceListTest, SelectionFollowsTheListedNames) {
  CComPortDeviceList list(FALSE, nullptr, 0);
  list.SelectByName("COM7");
  EXPECT_TRUE(list.HasSelection());
  EXPECT_TRUE(list.IsEntrySelected(list.GetEntry(1)));
  EXPECT_FALSE(list.IsEntrySelected(list.GetEntry(0)));
  list.SelectByName("COM9");
  EXPECT_FALSE(list.HasSelection());
  EXPECT_TRUE(list.Select(list.GetEntry(2)));
  EXPECT_EQ(list.GetSelectedName(), "COM2");
  CComPortDeviceEntry stranger;
  stranger.Accepts("COM1");
  EXPECT_FALSE(list.Select(&stranger));
  EXPECT_EQ(list.GetSelectedName(), "COM2");

  struct Lister : CComPortDeviceLister {
    std::vector<std::string> seen;
    void OnEntry(int position, CWDMDeviceEntry* entry, BOOL selected) override {
      seen.push_back(std::to_string(position) + entry->GetName() + (selected ? "*" : ""));
    }
  } lister;
  EXPECT_EQ(list.ForEachEntry(lister), 3);
  EXPECT_EQ(lister.seen, (std::vector<std::string>{"0COM1", "1COM7", "2COM2*"}));
}

TEST_F(DeviceListTest, DeviceSetReadsPropertiesAndKeepsSetsItDidNotMake) {
  const std::string longText(1500, 'x');
  AddUsb("1-4", "5678", longText, "/dev/bus/usb/001/004", "0");
  CSetupApi setup;
  ASSERT_TRUE(setup.GetClassDevs(&kProbeClass, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT, nullptr));
  SP_DEVICE_INTERFACE_DATA data{};
  ASSERT_TRUE(setup.EnumDeviceInterfaces(&kProbeClass, 0, &data));
  EXPECT_FALSE(setup.EnumDeviceInterfaces(&kProbeClass, 1, &data));  // the adapter is of another product
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  ASSERT_TRUE(setup.EnumDeviceInterfaces(&kProbeClass, 0, &data));
  std::string path, text;
  ASSERT_TRUE(setup.GetDeviceInterfacePath(&data, path));
  EXPECT_EQ(path, "/dev/bus/usb/001/004");
  ASSERT_TRUE(setup.GetDeviceRegistryProperty(SPDRP_DEVICEDESC, text));
  EXPECT_EQ(text, longText);
  ASSERT_TRUE(setup.GetDeviceRegistryProperty(SPDRP_HARDWAREID, text));
  EXPECT_EQ(text, "USB\\VID_0ABC&PID_5678");
  EXPECT_FALSE(setup.GetDeviceRegistryProperty(SPDRP_LOCATION_INFORMATION, text));
  ASSERT_TRUE(setup.GetDeviceInstanceId(text));
  EXPECT_EQ(text, "USB\\VID_0ABC&PID_5678\\1-4");

  Cfg32Func cfg;
  const DEVINST node = setup.GetDeviceInfoData().DevInst;
  ASSERT_TRUE(cfg.GetDeviceId(node, text, TRUE));
  EXPECT_EQ(text, "USB\\VID_0ABC&PID_5678");
  EXPECT_TRUE(cfg.IsDisabled(node));  // not authorised
  EXPECT_FALSE(cfg.IsStarted(node));
  EXPECT_FALSE(cfg.GetStatus(0));

  {
    // A set received from another object is not destroyed with this one.
    CSetupApi borrower(static_cast<const CDeviceInfoSet&>(setup));
    EXPECT_TRUE(borrower.DestroyDeviceInfoList());
  }
  EXPECT_TRUE(setup.EnumDeviceInfo(0));
  ASSERT_TRUE(setup.GetDeviceRegistryProperty(SPDRP_HARDWAREID, text));
}

TEST_F(DeviceListTest, DriverInstallationIsNotSupported) {
  CSetupApi setup;
  ASSERT_TRUE(setup.GetClassDevs(&GUID_DEVCLASS_PORTS, DIGCF_PRESENT, nullptr));
  ASSERT_TRUE(setup.EnumDeviceInfo(0));
  SP_CLASSINSTALL_HEADER header{sizeof(SP_CLASSINSTALL_HEADER), DIF_PROPERTYCHANGE};
  SetLastError(0);
  EXPECT_FALSE(setup.CallClassInstaller(&header, 4));
  EXPECT_EQ(GetLastError(), 0u);  // refused before anything was asked
  std::string text;
  HKEY key = nullptr;
  DWORD scan = 1;
  Cfg32Func cfg;
  const struct {
    const char* name;
    std::function<BOOL()> call;
  } calls[] = {
      {"CallClassInstaller", [&] { return setup.CallClassInstaller(&header, sizeof header); }},
      {"ChangeState", [&] { return setup.ChangeState(1, 0); }},
      {"RemoveDevice", [&] { return setup.RemoveDevice(0); }},
      {"SetDeviceRegistryProperty", [&] { return setup.SetDeviceRegistryProperty(SPDRP_DEVICEDESC, "x"); }},
      {"InstallClass", [&] { return setup.InstallClass("/tmp/x.inf", 0); }},
      {"CopyOEMInf", [&] { return setup.CopyOEMInf("/tmp/x.inf", text); }},
      {"ScanFileQueue", [&] { return setup.ScanFileQueue(nullptr, 0, nullptr, &scan); }},
      {"Reenumerate", [&] { return cfg.Reenumerate(TRUE); }},
      {"OpenDevNodeKey", [&] { return cfg.OpenDevNodeKey(setup.GetDeviceInfoData().DevInst, 0, &key); }},
      {"CreateInfDriverList", [&] { return setup.CreateInfDriverList(&GUID_DEVCLASS_PORTS, "/tmp/x.inf", nullptr); }},
  };
  for (const auto& c : calls) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.name;
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED) << c.name;
  }
  EXPECT_EQ(scan, 0u);
}

// A probe list: the devices of the probe's interface class, kept current by notification.
class ProbeList : public CWDMSetupApi {
 public:
  ProbeList() : CWDMSetupApi(nullptr, 0) { m_guidInterfaceClass = kProbeClass; }
  void OnDeviceArrival(const char* path) override {
    threads.push_back(std::this_thread::get_id());
    CWDMSetupApi::OnDeviceArrival(path);
  }
  void OnDeviceRemoval(const char* path) override {
    threads.push_back(std::this_thread::get_id());
    CWDMSetupApi::OnDeviceRemoval(path);
  }
  // Dispatches until the list holds count entries (bounded).
  bool DispatchUntil(int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (GetCount() != count) {
      if (std::chrono::steady_clock::now() > end) return false;
      DispatchDeviceChanges(100);
    }
    return true;
  }
  std::vector<std::thread::id> threads;
};

TEST_F(DeviceListTest, NotificationsKeepAListCurrentOnTheOwnersThread) {
  ProbeList list;
  ASSERT_TRUE(list.EnumerateInterfaces(TRUE, nullptr, TRUE));
  EXPECT_EQ(list.GetCount(), 0);
  ASSERT_TRUE(list.EnableNotification());
  EXPECT_TRUE(list.EnableNotification());  // a second call keeps listening

  // A USB device of another product arrives unheard; the probe is added.
  AddUsb("2-1", "1234", "Other", "/dev/bus/usb/002/002");
  const std::string probe = AddUsb("2-2", "5678", "Probe", "/dev/bus/usb/002/003");
  ASSERT_TRUE(list.DispatchUntil(1));
  EXPECT_EQ(list.GetEntry(0)->GetInterfacePath(), "/dev/bus/usb/002/003");
  EXPECT_EQ(list.GetEntry(0)->GetDescription(), "Probe");
  EXPECT_EQ(list.DispatchDeviceChanges(0), 0);

  umockdev_testbed_uevent(testbed_, probe.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, probe.c_str());
  ASSERT_TRUE(list.DispatchUntil(0));
  ASSERT_EQ(list.threads.size(), 2u);  // the other product was never delivered
  for (const std::thread::id& id : list.threads) EXPECT_EQ(id, std::this_thread::get_id());

  list.DisableNotification();
  list.DisableNotification();
  EXPECT_EQ(list.GetNotifyDescriptor(), -1);
}

TEST_F(DeviceListTest, RemovalMatchesThePathInAnyLetterCase) {
  AddUsb("3-1", "5678", "Probe", "/dev/bus/usb/003/007");
  ProbeList list;
  ASSERT_TRUE(list.RefreshInterfaces(kProbeClass));
  ASSERT_EQ(list.GetCount(), 1);
  list.OnDeviceRemoval("/DEV/Bus/USB/003/007");
  EXPECT_EQ(list.GetCount(), 0);
  // Arrival of a path that is no longer there adds nothing.
  list.OnDeviceArrival("/dev/bus/usb/003/009");
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(DeviceListTest, PortHelperTurnsPortTextsIntoNumbers) {
  CComPortHelper ports;
  EXPECT_EQ(ports.GetPortNumber("COM3"), 3);  // absent, but named: the list is not read
  EXPECT_EQ(ports.GetPortNumber("com12"), 12);
  EXPECT_EQ(ports.GetPortNumber("3"), 3);
  EXPECT_EQ(ports.GetPortCount(), 0);
  EXPECT_EQ(ports.GetPortNumber("usb serial ADAPTER"), 2);  // a present port's description
  EXPECT_EQ(ports.GetPortCount(), 3);
  EXPECT_EQ(ports.GetPort(2), std::make_pair(2, std::string("USB Serial Adapter")));
  EXPECT_EQ(ports.GetPortNumber("Nothing Like It"), 1);
  EXPECT_EQ(ports.GetPortNumber("0"), 1);
  EXPECT_EQ(ports.GetPortNumber(""), 1);
}

TEST(ComPortHelperTexts, SplitNameAndMatchAsTheSerialSetupListsThem) {
  EXPECT_EQ(CComPortHelper::FormatPortText(4, "Board UART"), "COM4: Board UART");
  struct Row {
    const char* text;
    bool splits;
    const char* name;
    const char* description;
  };
  for (const Row& row : {Row{"COM4: Board UART", true, "COM4", "Board UART"}, Row{" COM4 :  ", true, "COM4", ""},
                         Row{"COM4:a:b", true, "COM4", "a:b"}, Row{":Board", false, "", ""},
                         Row{"COM4", false, "", ""}}) {
    std::string name = "x", description = "x";
    EXPECT_EQ(CComPortHelper::SplitPortText(row.text, name, description), row.splits ? TRUE : FALSE) << row.text;
    EXPECT_EQ(name, row.name) << row.text;
    EXPECT_EQ(description, row.description) << row.text;
  }
  EXPECT_EQ(CComPortHelper::GetRememberedText("COM4: Board UART", TRUE), "Board UART");
  EXPECT_EQ(CComPortHelper::GetRememberedText("COM4: Board UART", FALSE), "COM4");
  EXPECT_EQ(CComPortHelper::GetRememberedText("COM4: ", TRUE), "COM4");
  EXPECT_EQ(CComPortHelper::GetRememberedText(" COM5 ", TRUE), "COM5");

  struct Match {
    const char* text;
    BOOL matches;
    BOOL byDescription;
  };
  for (const Match& m : {Match{"com4", TRUE, FALSE}, Match{"BOARD uart", TRUE, TRUE}, Match{"COM5", FALSE, -1},
                         Match{"", FALSE, -1}}) {
    BOOL byDescription = -1;
    EXPECT_EQ(CComPortHelper::MatchPortText("COM4: Board UART", m.text, byDescription), m.matches) << m.text;
    EXPECT_EQ(byDescription, m.byDescription) << m.text;
  }
  BOOL byDescription = -1;
  EXPECT_FALSE(CComPortHelper::MatchPortText("COM4", "COM4", byDescription));  // does not split
}

TEST_F(DeviceListTest, ListsOfAnUnknownClassStayEmpty) {
  CWDMSetupApi list(nullptr, 0);
  EXPECT_TRUE(list.RefreshAll(TRUE));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_FALSE(list.EnableNotification());
  EXPECT_TRUE(list.EnumerateAll(TRUE));
  EXPECT_GE(list.GetCount(), 9);  // every device of the tree, each accepted by the plain entry
}

// The fillers over the controls of a dialog made from a template (not shown): the ports as
// items whose data is their entry, the shown selection, and the selection read back.
TEST_F(DeviceListTest, FillersPutThePortsIntoControls) {
  CDialog dialog;
  ASSERT_TRUE(dialog.Create(5910));
  CComboBox combo;
  CListBox box;
  CListCtrl report;
  combo.Attach(dialog.GetDlgItem(5911)->m_hWnd);
  box.Attach(dialog.GetDlgItem(5912)->m_hWnd);
  report.Attach(dialog.GetDlgItem(5913)->m_hWnd);

  CComPortDeviceList list(FALSE, nullptr, 0);
  list.SelectByName("COM7");
  EXPECT_TRUE(list.FillComboBox(combo, FALSE));
  ASSERT_EQ(combo.GetCount(), 3);
  EXPECT_EQ(combo.GetCurSel(), 1);  // the selected port is shown
  EXPECT_EQ(reinterpret_cast<CWDMDeviceEntry*>(combo.GetItemData(2)), list.GetEntry(2));
  RECT rect{};
  combo.GetWindowRect(&rect);
  EXPECT_EQ(rect.bottom - rect.top, combo.GetItemHeight(-1) + combo.GetItemHeight(0) * 4);
  EXPECT_TRUE(list.FillComboBox(combo, TRUE));  // the first port becomes the selection
  EXPECT_EQ(list.GetSelectedName(), "COM1");
  EXPECT_EQ(combo.GetCurSel(), 0);

  list.SelectByName("COM2");
  EXPECT_TRUE(list.FillListBox(box, FALSE));
  EXPECT_EQ(box.GetCount(), 3);
  EXPECT_EQ(box.GetCurSel(), 2);
  box.SetCurSel(1);
  EXPECT_TRUE(list.SelectFromListBox(box));
  EXPECT_EQ(list.GetSelectedName(), "COM7");
  box.SetCurSel(-1);
  EXPECT_FALSE(list.SelectFromListBox(box));

  report.InsertColumn(0, "Port", LVCFMT_LEFT, 60);
  for (int i = 0; i < 3; ++i) {
    report.InsertItem(i, list.GetEntry(i)->GetName().c_str());
    report.SetItemData(i, reinterpret_cast<DWORD_PTR>(list.GetEntry(i)));
  }
  EXPECT_FALSE(list.SelectFromListCtrl(report));
  report.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  report.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_TRUE(list.SelectFromListCtrl(report));
  EXPECT_EQ(list.GetSelectedName(), "COM2");  // the last selected item wins

  // An empty list empties the control.
  CComPortDeviceList none(TRUE, nullptr, 0);
  EXPECT_TRUE(none.EnumeratePorts(TRUE, "nothing", FALSE));
  EXPECT_FALSE(none.FillComboBox(combo, TRUE));
  EXPECT_EQ(combo.GetCount(), 0);
  EXPECT_FALSE(none.FillListBox(box, FALSE));
  EXPECT_EQ(box.GetCount(), 0);
  combo.Detach();
  box.Detach();
  report.Detach();
  dialog.DestroyWindow();
}

}  // namespace
