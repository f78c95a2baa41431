// The serial port handler's table over a mocked device tree (umockdev; the program runs under
// umockdev-wrapper): a USB serial adapter and an on-board UART pinned as com7.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <string>

#include "components/utils/tests/UtilitiesFixture.h"
#include "interfaces/ZEBSerPort.h"
#include "platform/devices/SerialLine.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

// Runs the port handler against two mocked devices, one with a product name and no pinned number,
// the other the reverse, so that both ways of numbering and describing a port are covered.
class SerPortTableTest : public UtilitiesFixture {
 protected:
  void SetUp() override {
    testbed_ = umockdev_testbed_new();
    // Without the wrapper the handler would see the machine's real ports, so the test is skipped
    // before any device is added.
    if (!umockdev_in_mock_environment()) GTEST_SKIP() << "no mocked device tree: run under umockdev-wrapper";
    UtilitiesFixture::SetUp();
    // The two null-terminated lists are the device's attributes and its properties. The returned
    // path serves as the parent of the tty below and has to be freed by the caller.
    gchar* usb = umockdev_testbed_add_device(testbed_, "usb", "1-1", nullptr, "idVendor", "0abc", "idProduct", "1234",
                                             "product", "USB Serial Adapter", nullptr, "DEVTYPE", "usb_device", nullptr);
    g_free(umockdev_testbed_add_device(testbed_, "tty", "ttyUSB0", usb, nullptr, "DEVNAME", "/dev/ttyUSB0", nullptr));
    g_free(usb);
    // This parent has no product attribute, so the UART is expected to be described by its own
    // device name, ttyS0.
    gchar* pnp = umockdev_testbed_add_device(testbed_, "pnp", "00:01", nullptr, nullptr, nullptr);
    g_free(umockdev_testbed_add_device(testbed_, "tty", "ttyS0", pnp, nullptr, "DEVNAME", "/dev/ttyS0", nullptr));
    g_free(pnp);
    SetString(HKEY_CURRENT_USER, platform::devices::kSerialPortsKey, "com7", "/dev/ttyS0");
    handler_ = Create<DIZEBSerPortHandler>("ZEB.SerPortHandler");
    ASSERT_TRUE(handler_);
  }
  // The handler is released while the mocked devices and the base fixture still exist.
  void TearDown() override {
    handler_.Reset();
    if (testbed_) g_object_unref(testbed_);
    UtilitiesFixture::TearDown();
  }

  UMockdevTestbed* testbed_ = nullptr;
  ComPtr<DIZEBSerPortHandler> handler_;
};

TEST_F(SerPortTableTest, RefreshFillsTheTableAndDescriptionsFindTheirPorts) {
  LONG count = -1;
  EXPECT_EQ(handler_->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0);  // empty until the first Refresh
  ComPtr<DIZEBSerPort> port;
  // A description can only be found in the table, which is still empty. The same call succeeds
  // after Refresh.
  EXPECT_EQ(handler_->CreatePort(Variant("USB Serial Adapter"), &port), E_INVALIDARG);

  ASSERT_EQ(handler_->Refresh(&count), S_OK);
  ASSERT_EQ(count, 2);
  // The rows do not follow the port numbers: the pinned 7 comes first, then the adapter, which
  // gets 1. The pin was written as "com7", but the name is reported in upper case.
  const struct {
    LONG number;
    const char* name;
    const char* description;
  } rows[] = {{7, "COM7", "ttyS0"}, {1, "COM1", "USB Serial Adapter"}};
  for (LONG row = 0; row < 2; ++row) {
    LONG number = 0;
    Bstr name, description;
    EXPECT_EQ(handler_->GetPortNumberAt(row, &number), S_OK);
    EXPECT_EQ(handler_->GetPortNameAt(row, &name), S_OK);
    EXPECT_EQ(handler_->GetPortDescriptionAt(row, &description), S_OK);
    EXPECT_EQ(number, rows[row].number);
    EXPECT_EQ(name.Utf8(), rows[row].name);
    EXPECT_EQ(description.Utf8(), rows[row].description);
  }
  // Row 2 is just past the two rows. The 99 shows that a failed lookup leaves the output alone.
  LONG number = 99;
  Bstr text;
  EXPECT_EQ(handler_->GetPortNumberAt(2, &number), S_FALSE);
  EXPECT_EQ(number, 99);
  EXPECT_EQ(handler_->GetPortNameAt(2, &text), S_FALSE);
  EXPECT_EQ(handler_->GetPortDescriptionAt(-1, &text), S_FALSE);
  EXPECT_EQ(handler_->GetPortNameAt(0, nullptr), E_POINTER);
  EXPECT_EQ(handler_->Refresh(nullptr), E_POINTER);

  ASSERT_EQ(handler_->CreatePort(Variant("USB Serial Adapter"), &port), S_OK);
  Bstr name;
  EXPECT_EQ(port->GetName(&name), S_OK);
  EXPECT_EQ(name.Utf8(), "COM1");
}

}  // namespace
