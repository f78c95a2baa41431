// The serial port objects over a pty pair whose slave is pinned as COM4: port objects by name
// and number, opening, texts and bytes both ways, the closed port's answers, the exclusive open.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "components/utils/tests/UtilitiesFixture.h"
#include "interfaces/ZEBSerPort.h"
#include "platform/devices/SerialLine.h"

using platform::Bstr;
using platform::ComPtr;
using platform::Variant;

namespace {

class SerPortTest : public UtilitiesFixture {
 protected:
  void SetUp() override {
    UtilitiesFixture::SetUp();
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    SetString(HKEY_CURRENT_USER, platform::devices::kSerialPortsKey, "COM4", name);
    handler_ = Create<DIZEBSerPortHandler>("ZEB.SerPortHandler");
    ASSERT_TRUE(handler_);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    UtilitiesFixture::TearDown();
  }
  ComPtr<DIZEBSerPort> Port(const Variant& which) {
    ComPtr<DIZEBSerPort> port;
    EXPECT_EQ(handler_->CreatePort(which, &port), S_OK);
    return port;
  }
  // What the other end received, waiting (bounded) for count bytes.
  std::string Received(size_t count) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (text.size() < count && std::chrono::steady_clock::now() < end) {
      char chunk[256];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n > 0) text.append(chunk, static_cast<size_t>(n));
    }
    return text;
  }
  // Waits (bounded) until the port has count bytes waiting.
  static bool Waiting(DIZEBSerPort* port, ULONG count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    ULONG have = 0;
    while (port->GetInputCount(&have) == S_OK && have < count)
      if (std::chrono::steady_clock::now() > end) return false;
    return have >= count;
  }

  int master_ = -1, slave_ = -1;
  ComPtr<DIZEBSerPortHandler> handler_;
};

TEST_F(SerPortTest, PortsByNameAndNumber) {
  for (const Variant& which : {Variant("com4"), Variant("COM4"), Variant(LONG{4}), Variant("COM0x4")}) {
    ComPtr<DIZEBSerPort> port = Port(which);
    ASSERT_TRUE(port);
    Bstr name;
    EXPECT_EQ(port->GetName(&name), S_OK);
    EXPECT_EQ(name.Utf8(), "COM4");
  }
  ComPtr<DIZEBSerPort> port;
  EXPECT_EQ(handler_->CreatePort(Variant("no such port"), &port), E_INVALIDARG);
  EXPECT_EQ(handler_->CreatePort(Variant(LONG{0}), &port), E_FAIL);
  VARIANT null{};
  null.vt = VT_NULL;
  EXPECT_EQ(handler_->CreatePort(null, &port), E_INVALIDARG);
  EXPECT_EQ(handler_->CreatePort(Variant("COM4"), nullptr), E_POINTER);
  // Any number gives a port object; opening tells whether the port exists.
  ComPtr<DIZEBSerPort> absent = Port(Variant(LONG{250}));
  LONG open = -1;
  EXPECT_EQ(absent->Open(9600, &open), S_FALSE);
  EXPECT_EQ(open, 0);
}

TEST_F(SerPortTest, TextsAndBytesOverTheLine) {
  ComPtr<DIZEBSerPort> port = Port(Variant("COM4"));
  LONG open = -1;
  ASSERT_EQ(port->Open(9600, &open), S_OK);
  EXPECT_EQ(open, 1);
  // A second open keeps the settings.
  EXPECT_EQ(port->Open(19200, &open), S_OK);
  ULONG baud = 0;
  EXPECT_EQ(port->GetBaudRate(&baud), S_OK);
  EXPECT_EQ(baud, 9600u);

  EXPECT_EQ(port->WriteText(Variant("hello")), S_OK);
  EXPECT_EQ(Received(5), "hello");
  EXPECT_EQ(port->WriteText(Variant("")), S_FALSE);
  EXPECT_EQ(port->WriteText(Variant(LONG{5})), E_INVALIDARG);

  Variant text("untouched");
  EXPECT_EQ(port->ReadText(&text, 0), S_FALSE);
  EXPECT_EQ(text.ToUtf8(), "untouched");
  ASSERT_EQ(write(master_, "abc\0def", 7), 7);
  ASSERT_TRUE(Waiting(port.Get(), 7));
  EXPECT_EQ(port->ReadText(&text, 1), S_OK);
  EXPECT_EQ(text.ToUtf8(), "abc");  // up to the first zero byte

  ComPtr<IZEBSerPort> bytes;
  ASSERT_EQ(port->QueryInterface(IID_PPV_ARGS(&bytes)), S_OK);
  ULONG written = 0, read = 0;
  const BYTE out[3] = {1, 0, 2};
  EXPECT_EQ(bytes->Write(3, out, &written), S_OK);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(Received(3), std::string("\1\0\2", 3));
  EXPECT_EQ(bytes->Write(0, out, &written), E_INVALIDARG);
  EXPECT_EQ(bytes->Write(3, out, nullptr), E_POINTER);
  ASSERT_EQ(write(master_, "xy", 2), 2);
  BYTE in[4] = {};
  EXPECT_EQ(bytes->Read(4, in, 50, &read), S_OK);  // fewer bytes than asked within the time-out
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(bytes->Read(4, nullptr, 0, &read), E_INVALIDARG);

  // The port is held alone.
  ComPtr<DIZEBSerPort> other = Port(Variant(LONG{4}));
  EXPECT_EQ(other->Open(9600, &open), S_FALSE);

  EXPECT_EQ(port->Close(), S_OK);
  EXPECT_EQ(port->IsOpen(&open), S_FALSE);
  EXPECT_EQ(open, 0);
  ULONG count = 77;
  EXPECT_EQ(port->GetInputCount(&count), S_FALSE);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(port->WaitForInput(1, 0, &count), S_FALSE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(port->GetBaudRate(&baud), S_FALSE);
  EXPECT_EQ(port->Purge(), S_FALSE);
  EXPECT_EQ(port->SetDTR(VARIANT_TRUE), S_FALSE);
  EXPECT_EQ(port->WriteText(Variant("x")), S_FALSE);
  EXPECT_EQ(bytes->Write(3, out, &written), E_FAIL);
  EXPECT_EQ(bytes->Read(1, in, 0, &read), E_FAIL);
  EXPECT_EQ(port->Close(), S_OK);
  // Now the other object may have it.
  EXPECT_EQ(other->Open(9600, &open), S_OK);
}

}  // namespace
