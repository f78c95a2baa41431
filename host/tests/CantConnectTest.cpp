// The connection failure box end to end: the flash server connects krvtarg through LOMA to the
// cm-sim board, whose simulator is not started, so the connection fails; the box shows what the
// components reported, the caption with the core's name and the report krvtarg wrote, opened with
// the desktop's opener, and retries by itself after the ticks the test sends. A private broker
// and LOMA, the components registered in a private registry, as the main job sets them up.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "components/korvan/KorvanWrapper.h"
#include "framework/base/comext/ZEBException.h"
#include "interfaces/ZEBDialogs.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Runtime.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "zan/common/ZanSocket.h"

namespace {

using platform::ComPtr;

class CantConnectTest : public ::testing::Test {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"krvutils.so", "targbase.so", "krvtarg.so", "armjtag.so", "korvan.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/" + module), nullptr) << registry_.error;
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SetSuiteString(HKEY_LOCAL_MACHINE, "Path", KRV_BIN_DIR));
    ASSERT_NO_FATAL_FAILURE(
        mainjob_test::SetSuiteString(HKEY_CURRENT_USER, "ZebIni", mainjob_test::kShare + "/krv.ini"));
    ASSERT_TRUE(broker_.Start());
    std::filesystem::create_directories(broker_.home.Path() + "/servers/LOMA");
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", broker_.home.Path() + "/servers/LOMA/LOMA");
    cfgPath_ = work_.Path() + "/cm-sim.cfg";
    ASSERT_NO_FATAL_FAILURE(mainjob_test::WriteBoardConfig(mainjob_test::kShare + "/Targets/cm-sim.cfg", cfgPath_));
    CoInitialize(nullptr);
  }
  void TearDown() override {
    try {
      if (server_.IsValid()) {
        server_.SetErrorInfoSink(nullptr);
        server_.Cleanup();
        server_.Destroy();
      }
    } catch (const CZEBException&) {
    }
    broker_.Stop();
  }

  TempDir home_, work_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  // The simulated probe's bridge: a port nobody listens on, as when krvsim is not running.
  ScopedEnv probe_{"KRV_FTDI_SIM", ("127.0.0.1:" + std::to_string(krvtest::FreePort())).c_str()};
  std::string cfgPath_;
  CKorvanWrapper server_;
};

TEST_F(CantConnectTest, TheBoxShowsTheFailedConnection) {
  ComPtr<IZEBErrorInfoSink> sink;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.ErrorInfoSink.4.5", &sink), S_OK);
  LONG connected = 1;
  try {
    server_.Create("KRV.Korvan.4.5", TRUE);
    server_.SetErrorInfoSink(sink.Get());
    server_.Init(cfgPath_.c_str());
    connected = server_.ConnectTarget();
  } catch (const CZEBException& e) {
    connected = 0;  // a connection that throws failed as well
  }
  ASSERT_EQ(connected, 0);
  IUnknown* targIntf = nullptr;
  server_.GetTargIntf(&targIntf);
  ASSERT_NE(targIntf, nullptr);
  ComPtr<IUnknown> target;
  target.Attach(targIntf);

  // The desktop's opener of this test: records its arguments.
  const std::string bin = work_.Path() + "/bin", heard = work_.Path() + "/opened.txt";
  std::filesystem::create_directories(bin);
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << heard << "'\n";
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const char* oldPath = getenv("PATH");
  ScopedEnv path("PATH", (bin + ":" + (oldPath ? oldPath : "")).c_str());

  ComPtr<IZEBCantConnectBox> box;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.CantConnectBox.4.5", &box), S_OK);
  EXPECT_EQ(box->SetRetryInterval(11), E_INVALIDARG);
  ASSERT_EQ(box->SetErrorSource(sink.Get()), S_OK);
  ASSERT_EQ(box->SetTargetInterface(target.Get()), S_OK);
  ASSERT_EQ(box->SetRetryInterval(2), S_OK);
  ASSERT_EQ(box->SetPeriodicRetry(1), S_OK);
  bool retried = false;
  std::string messages, caption;
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    caption = r.Caption();
    messages = r.Item(216).Text();
    r.Shot("cant-connect-loma");
    ASSERT_TRUE(r.Item(218).IsEnabled()) << "no report";
    r.Item(218).Click();
    HWND dialog = r.Dialog();
    SendMessage(dialog, WM_TIMER, 100, 0);
    SendMessage(dialog, WM_TIMER, 100, 0);
    EXPECT_TRUE(r.IsOpen());
    SendMessage(dialog, WM_TIMER, 100, 0);
    retried = !r.IsOpen();
  });
  LONG result = 0;
  ASSERT_EQ(box->ShowDialog(nullptr, &result), S_OK);
  EXPECT_TRUE(retried);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(messages.rfind("Message from component '", 0), 0u) << messages;
  EXPECT_NE(messages.find("\r\n\r\n"), std::string::npos) << messages;
  const std::string suffix = " - Can't establish Connection to Target";
  ASSERT_GT(caption.size(), suffix.size()) << caption;
  EXPECT_EQ(caption.substr(caption.size() - suffix.size()), suffix);

  // The report krvtarg wrote is what the opener was given.
  ComPtr<IZEBTargIntfConnFailedReport> report;
  ASSERT_EQ(target->QueryInterface(IID_PPV_ARGS(&report)), S_OK);
  platform::Bstr reportPath;
  ASSERT_EQ(report->GetReportPath(&reportPath), S_OK);
  EXPECT_TRUE(std::filesystem::exists(reportPath.Utf8())) << reportPath.Utf8();
  std::ifstream opened(heard);
  std::string argument;
  std::getline(opened, argument);
  EXPECT_EQ(argument, reportPath.Utf8() + "|");
}

// krvhost connects the configuration's target as a job does and, when that fails, shows the box;
// offscreen it saves its picture. The connection still fails: the run ends with 4 after Ignore
// or Exit, and with the picture's code for --shot.
TEST_F(CantConnectTest, KrvhostShowsTheBoxWhenConnectingFails) {
  std::filesystem::create_directories(work_.File("xdg"));
  std::filesystem::permissions(work_.File("xdg"), std::filesystem::perms::owner_all);
  ScopedEnv runtime("XDG_RUNTIME_DIR", work_.File("xdg"));
  const std::string png = work_.File("cant-connect.png");
  const krvtest::ProgramRun run =
      krvtest::RunProgramIn({KRV_BIN_DIR "/krvhost", "-t", cfgPath_, "show", "cant-connect", "--shot", png}, work_.Path());
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

}  // namespace

namespace {

// krvhost's connect as a user meets it with no broker running yet: the components registered, the
// device access installation in place (the target interface starts LOMA, LOMA the broker), and the
// simulated probe's bridge on a port nobody listens on.
class ConnectFailureLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* module : {"krvutils.so", "targbase.so", "krvtarg.so", "armjtag.so", "korvan.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/" + module), nullptr) << registry_.error;
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SetSuiteString(HKEY_LOCAL_MACHINE, "Path", KRV_BIN_DIR));
    ASSERT_NO_FATAL_FAILURE(
        mainjob_test::SetSuiteString(HKEY_CURRENT_USER, "ZebIni", mainjob_test::kShare + "/krv.ini"));
    broker_.ProvideForServers();
    std::filesystem::create_directories(broker_.home.Path() + "/servers/LOMA");
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", broker_.home.Path() + "/servers/LOMA/LOMA");
    std::ofstream(broker_.home.Path() + "/zanhpas/zan_hub.ids") << "LOMA\n";
  }

  krvtest::ProgramRun Program() {
    return krvtest::RunProgramIn(
        {KRV_BIN_DIR "/krvhost", "-t", mainjob_test::kShare + "/Targets/cm-sim.cfg", "program", mainjob_test::kDemo},
        work_.Path(), 60);
  }

  TempDir home_, work_;
  ScopedEnv homeEnv_{"HOME", home_.Path()};
  ComponentRegistry registry_;
  krvtest::Broker broker_;  // not started: the connect starts it
  ScopedEnv probe_{"KRV_FTDI_SIM", ("127.0.0.1:" + std::to_string(krvtest::FreePort())).c_str()};
};

// The first line of a failed connect names its cause: the device when the server was found (not
// the broker that was only not started yet), the port when another program holds the broker's
// port, and then at once (the connect does not wait for servers whose registration cannot work).
TEST_F(ConnectFailureLinesTest, TheFirstLineNamesTheCause) {
  const krvtest::ProgramRun failed = Program();
  EXPECT_EQ(failed.code, 4);
  EXPECT_EQ(failed.err.rfind("krvhost: connect: Failed to connect target device ! (ArmjtagIntf)\n", 0), 0u)
      << failed.err;
  broker_.Stop();

  // A program that takes connections on the broker's port and never answers.
  int holder = zan_listen_tcp("127.0.0.1", broker_.port);
  ASSERT_GE(holder, 0);
  const krvtest::ProgramRun held = Program();
  zan_close_socket(holder);
  EXPECT_EQ(held.code, 4);
  EXPECT_EQ(held.err.rfind("krvhost: connect: Port " + std::to_string(broker_.port) +
                               " of this host is held by a program that does not answer as the ZAN broker: end it, "
                               "or set ZAN_HUB_PORT to another port ! (ArmjtagIntf)\n",
                           0),
            0u)
      << held.err;
  EXPECT_EQ(held.out, "");
  // The lines after the cause add to it: none names another cause (no server found, no probe).
  auto addsOnly = [](const std::string& err) {
    return err.find("No JTAG ZAN") == std::string::npos && err.find("KRV_FTDI_SIM is not set") == std::string::npos;
  };
  EXPECT_TRUE(addsOnly(held.err)) << held.err;

  // A port setting that is no port: said first, and no server is started to fail on it; without a
  // simulated probe set either, the cause is still the port, and no guess at the probe follows.
  ScopedEnv port("ZAN_HUB_PORT", "abc");
  ScopedEnv noProbe("KRV_FTDI_SIM", nullptr);
  const krvtest::ProgramRun unusable = Program();
  EXPECT_EQ(unusable.code, 4);
  EXPECT_EQ(
      unusable.err.rfind("krvhost: connect: ZAN_HUB_PORT=abc is not a port number (1 to 65535) ! (ArmjtagIntf)\n", 0),
      0u)
      << unusable.err;
  EXPECT_TRUE(addsOnly(unusable.err)) << unusable.err;
}

}  // namespace
