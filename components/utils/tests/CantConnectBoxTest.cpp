// The connection failure box: its object's settings and registration, and dialog 206 driven
// offscreen over a sink and a target interface of the test's own: the messages newest first,
// the caption with the core's name, the report opened with the desktop's opener, the periodic
// retry counted in ticks the test sends, the no-exit form and Escape doing nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "components/utils/CantConnectBox.h"
#include "components/utils/ErrorInfoSink.h"
#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/comext/AtlExtErrorInfo.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/FakeDataUtils.h"
#include "framework/base/tests/FakeTargetInfo.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "tests/support/ScopedEnv.h"

using platform::Bstr;
using platform::ComPtr;
using platform::ui::ScopedResponder;
using CantConnectResponder = platform::ui::Responder;

namespace {

// A core description that answers its dispatch interface too (the wrapper asks for it).
class CNamedCore : public fakes::CFakeCoreInfo {
 public:
  BEGIN_COM_MAP(CNamedCore)
    COM_INTERFACE_ENTRY(IZEBCoreInfo)
    COM_INTERFACE_ENTRY(DIZEBCoreInfo)
  END_COM_MAP()
};

// A target interface with its core's description, its report and setup calls counted.
class CReportingTarget : public fakes::CFakeTargIntf,
                         public fakes::NoDispatch<DIZEBTargIntf>,
                         public IZEBTargIntfConnFailedReport {
 public:
  BEGIN_COM_MAP(CReportingTarget)
    COM_INTERFACE_ENTRY(IZEBTargIntf)
    COM_INTERFACE_ENTRY(DIZEBTargIntf)
    COM_INTERFACE_ENTRY(IZEBTargIntfConnFailedReport)
  END_COM_MAP()

  HRESULT GetCoreInfo(IDispatch** info) override {
    *info = static_cast<DIZEBCoreInfo*>(core.Get());
    (*info)->AddRef();
    return S_OK;
  }
  HRESULT GetReportPath(BSTR* path) override { return Bstr(report).CopyTo(path); }
  HRESULT ShowSetup(HWND, LONG* result) override {
    ++setups;
    *result = 1;
    return S_OK;
  }

  ComPtr<CNamedCore> core;
  std::string report;
  int setups = 0;
};

class CantConnectBoxTest : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.CantConnectBox.4.5", &box_), S_OK);
  }
  ComPtr<IZEBCantConnectBox> box_;
};

ComPtr<IErrorInfo> Error(const char* source, const char* description) {
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(AtlExt::CreateErrorInfo(&info, description, source, GUID{}, nullptr, 0), 1);
  return info;
}

TEST_F(CantConnectBoxTest, SettingsAndRegistration) {
  LONG value = 0;
  EXPECT_EQ(box_->GetRetryInterval(&value), S_OK);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(box_->SetRetryInterval(11), E_INVALIDARG);
  EXPECT_EQ(box_->SetPeriodicRetry(1), S_OK);
  EXPECT_EQ(box_->SetRetryInterval(0), S_OK);  // also switches the periodic retry off
  EXPECT_EQ(box_->GetPeriodicRetry(&value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(box_->SetErrorSource(nullptr), E_INVALIDARG);
  EXPECT_EQ(box_->SetTargetInterface(nullptr), E_INVALIDARG);
  EXPECT_EQ(box_->ShowDialog(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(box_->GetNoExit(nullptr), E_POINTER);
  ComPtr<IZEBCantConnectBox2> box2;
  ASSERT_EQ(box_->QueryInterface(IID_PPV_ARGS(&box2)), S_OK);
  EXPECT_EQ(box2->SetSetupCallback(nullptr), E_INVALIDARG);

  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.CantConnectBox.4.5\\CLSID", ""), "{CEDD353B-09A1-4B5B-9104-D9F2F318B927}");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "CLSID\\{CEDD353B-09A1-4B5B-9104-D9F2F318B927}", ""),
            "KRV CantConnectBox Class");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.CantConnectBox\\CLSID", ""), "<missing>");

  // Without a display and a responder the box is not shown and decides nothing.
  LONG result = -1;
  EXPECT_EQ(box_->ShowDialog(nullptr, &result), S_OK);
  EXPECT_EQ(result, 0);
}

TEST_F(CantConnectBoxTest, MessagesCaptionReportAndRetry) {
  auto sink = ComPtr<IZEBErrorInfoSink>();
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.ErrorInfoSink.4.5", &sink), S_OK);
  ASSERT_EQ(sink->PushErrorInfo(Error("Target", "No answer").Get()), S_OK);
  ASSERT_EQ(sink->PushErrorInfo(Error("LOMA", "a\nb\r\nc\rd").Get()), S_OK);

  ComPtr<CReportingTarget> target;
  ASSERT_EQ(platform::CreateInstance(&target), S_OK);
  ASSERT_EQ(platform::CreateInstance(&target->core), S_OK);
  target->report = temp_.Path() + "/report.txt";
  std::ofstream(target->report) << "connect failed\n";

  // The desktop's opener of this test: records its arguments.
  const std::string bin = temp_.Path() + "/bin", heard = temp_.Path() + "/opened.txt";
  std::filesystem::create_directories(bin);
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << heard << "'\n";
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  ScopedEnv pathEnv("PATH", bin + ":" + path);

  ASSERT_EQ(box_->SetErrorSource(sink.Get()), S_OK);
  ASSERT_EQ(box_->SetTargetInterface(target->GetUnknown()), S_OK);
  ASSERT_EQ(box_->SetRetryInterval(2), S_OK);
  ASSERT_EQ(box_->SetPeriodicRetry(1), S_OK);
  bool done = false;
  ScopedResponder responder([&](CantConnectResponder& r) {
    EXPECT_EQ(r.Caption(), "Mcu1.Core - Can't establish Connection to Target");
    EXPECT_EQ(r.Item(216).Text(),
              "Message from component 'LOMA' :\r\na\r\nb\r\ncd\r\n\r\n"
              "Message from component 'Target' :\r\nNo answer\r\n\r\n");
    EXPECT_TRUE(r.Item(223).HasFocus());
    EXPECT_TRUE(r.Item(217).IsEnabled());
    EXPECT_TRUE(r.Item(225).IsVisible());
    EXPECT_EQ(platform::TimerPeriod(r.Dialog(), 100), 1000u);
    r.Shot("cant-connect");
    r.Key(VK_ESCAPE);  // nothing
    SendMessage(r.Dialog(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(r.IsOpen());
    ASSERT_TRUE(r.Item(218).IsEnabled());
    r.Item(218).Click();
    r.Item(217).Click();
    EXPECT_EQ(target->setups, 1);
    // With interval 2 the third tick retries.
    HWND dialog = r.Dialog();
    SendMessage(dialog, WM_TIMER, 100, 0);
    SendMessage(dialog, WM_TIMER, 100, 0);
    EXPECT_TRUE(r.IsOpen());
    SendMessage(dialog, WM_TIMER, 100, 0);
    done = !r.IsOpen();
  });
  LONG result = 0;
  ASSERT_EQ(box_->ShowDialog(nullptr, &result), S_OK);
  EXPECT_TRUE(done);
  EXPECT_EQ(result, 1);
  std::ifstream opened(heard);
  std::string argument;
  std::getline(opened, argument);
  EXPECT_EQ(argument, target->report + "|");
}

TEST_F(CantConnectBoxTest, NoExitShowsTwoButtons) {
  ASSERT_EQ(box_->SetNoExit(1), S_OK);
  ScopedResponder responder([](CantConnectResponder& r) {
    EXPECT_FALSE(r.Item(225).IsVisible());
    EXPECT_EQ(r.Item(224).Text(), "Cancel");
    EXPECT_FALSE(r.Item(217).IsEnabled());  // no target interface, no callback
    EXPECT_FALSE(r.Item(218).IsEnabled());  // no report in the installation folder
    r.Item(224).Click();
  });
  LONG result = 0;
  ASSERT_EQ(box_->ShowDialog(nullptr, &result), S_OK);
  EXPECT_EQ(result, 2);
}

}  // namespace
