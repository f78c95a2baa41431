// The 8-bit family end to end: krvhost and the flash server in a private registry program, verify
// and erase krvsim's bravel-bsl board through its bootstrap loader on a pseudo-terminal pinned as
// COM7 (no probe, no target interface), LOMA reads the result through the monitor link, and the
// server's serial setup dialog writes the target configuration that the next run takes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "components/korvan/res/resource.h"
#include "components/korvan/tests/BravelHostRun.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "interfaces/ZEBKorvan.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Runtime.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ScopedEnv.h"

namespace {

using platform::ui::Responder;
using platform::ui::ScopedResponder;

using namespace bravelhost;

TEST_F(BravelHostRun, ProgramsAndVerifiesThroughTheLoader) {
  std::string out;
  ASSERT_EQ(Host({"program", demo_}, &out), 0) << out;
  const std::string programmed = Flash();
  EXPECT_TRUE(programmed == DemoImage()) << "the flash differs from objcopy's image";
  // LOMA reads the same bytes through the monitor link.
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(6, apipeer::kZeroKey), 0u);  // reset and halt: the core in the monitor
  for (const uint32_t at : {0x0000u, 0x0F80u, 0x4000u, 0xDF00u}) {
    std::vector<uint8_t> bytes(0x100);
    ASSERT_EQ(Access(ZAN_TRA_R, 0, at, bytes), 0u) << at;
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == programmed.substr(at, 0x100)) << at;
  }
  // Each job opens the line anew: the loader, not the routine a verify left running.
  EXPECT_NE(Control("state").find("bsl="), std::string::npos);
  ASSERT_EQ(Host({"verify", demo_}, &out), 0) << out;
  EXPECT_NE(Control("state").find("bsl=routine"), std::string::npos);
  EXPECT_EQ(Host({"verify", demo_}, &out), 0) << out;

  // A byte changed behind the server's back: the routine finds the difference.
  std::string changed = programmed;
  changed[0x4100] = static_cast<char>(changed[0x4100] ^ 0x5A);
  const std::string file = work_.Path() + "/changed.bin";
  std::ofstream(file, std::ios::binary) << changed;
  ASSERT_EQ(Control("flash-load " + file).rfind("ok", 0), 0u);
  EXPECT_EQ(Host({"verify", demo_}, &out), 3) << out;

  // No checksum through the loader: refused, nothing changed.
  const std::string log = work_.Path() + "/korvan.log";
  EXPECT_EQ(Host({"--log", log, "checksum", demo_}, &out), 1) << out;
  EXPECT_NE(ReadAll(log).find("Can't calculate a checksum !"), std::string::npos) << ReadAll(log);
  EXPECT_TRUE(Flash() == changed);
  EXPECT_EQ(Host({"erase"}, &out), 0) << out;
  EXPECT_TRUE(Flash() == std::string(kBravelFlashSize, '\0'));
}

// "Skip unchanged sectors": the job compares first through the verification routine, then erases
// and programs only the sectors that differ over the loader (the line opened again for it) and
// verifies them.
TEST_F(BravelHostRun, SkipUnchangedSectorsProgramsTheChangedSectorsAndVerifiesThem) {
  std::string out;
  ASSERT_EQ(Host({"program", demo_}, &out), 0) << out;
  std::string target = Flash();
  ASSERT_TRUE(target == DemoImage());
  // Sector 2 gets a wrong data byte, sector 4 a stray byte where the demo has no data.
  target[0x2100] = static_cast<char>(target[0x2100] ^ 0x5A);
  target[0x4800] = 0x33;
  const std::string file = work_.Path() + "/changed.bin";
  std::ofstream(file, std::ios::binary) << target;
  ASSERT_EQ(Control("flash-load " + file).rfind("ok", 0), 0u);
  std::ofstream(cfg_, std::ios::app) << "\n[BRV8SIM.FLASH]\nSkipUnchangedSectors=1\nAutoErase=1\nAutoVerify=1\n";

  // The job verifies itself (AutoVerify), which ends the connection: krvhost's own verify is left out.
  ASSERT_EQ(Host({"--no-verify", "program", demo_}, &out), 0) << out;
  const std::string programmed = Flash();
  std::string expected = DemoImage();
  expected[0x4800] = 0x33;  // sector 4 was left alone
  EXPECT_TRUE(programmed == expected) << "the flash differs from the demo with the stray byte of sector 4";
  // The job verified what it programmed: the routine runs.
  EXPECT_NE(Control("state").find("bsl=routine"), std::string::npos);
}

TEST_F(BravelHostRun, NoLineAndALateLoader) {
  std::string out;
  ASSERT_EQ(Control("fault bsl-late 600"), "ok");
  EXPECT_EQ(Host({"erase"}, &out), 4) << out;
  EXPECT_NE(out.find("No response from bootstrap loader !"), std::string::npos) << out;
  ASSERT_EQ(Control("fault bsl-late 0"), "ok");
  EXPECT_EQ(Host({"erase"}, &out), 0) << out;

  ASSERT_TRUE(PinComPort("COM7", "/nonexistent/krv-bravel-line"));
  EXPECT_EQ(Host({"erase"}, &out), 4) << out;
  EXPECT_NE(out.find("Failed to open serial port COM7 !"), std::string::npos) << out;
}

// The serial setup through the server: the present ports are offered (the remembered COM7, a
// pinned name, is none of them); no port (8008) and no rate (8009) keep it open; OK writes the port and the rate into
// the target configuration, Cancel nothing; the next run takes the rate.
TEST_F(BravelHostRun, SerialSetupWritesTheConfigurationTheNextRunTakes) {
  platform::ComPtr<DIZEBKorvan> server;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Korvan.4.5", &server), S_OK);
  ASSERT_EQ(server->Init(platform::Bstr(cfg_).Get()), S_OK);
  LONG changed = 0;
  std::string chosen;
  platform::ScopedMessageBoxAnswer boxes([](const platform::MessageBoxRequest&) { return IDOK; });
  {
    ScopedResponder responder([&](Responder& r) {
      EXPECT_EQ(r.Item(IDC_BAUD_RATE).Text(), "9600");
      r.Shot("bravel-serial-setup");
      SendMessage(r.Item(IDC_PORT_SEL).Hwnd(), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      r.Item(IDOK).Click();
      EXPECT_TRUE(r.IsOpen());
      r.Item(IDC_PORT_SEL).Select(0);
      chosen = r.Item(IDC_PORT_SEL).Text();
      SendMessage(r.Item(IDC_BAUD_RATE).Hwnd(), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      r.Item(IDOK).Click();
      EXPECT_TRUE(r.IsOpen());
      r.Item(IDC_BAUD_RATE).Select("19200");
      r.Item(IDC_REMEMBER_DESCRIPTION).Check(false);
      r.Item(IDC_REMEMBER_DEVICE_NAME).Check(true);
      r.Item(IDOK).Click();
    });
    EXPECT_EQ(server->ShowTargetSetupStandalone(0, &changed), S_OK);
  }
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(boxes.Requests().size(), 2u);
  EXPECT_EQ(boxes.Requests()[0].text, "Invalid port selection !");
  EXPECT_EQ(boxes.Requests()[1].text, "Invalid baud rate selection !");
  const std::string portName = chosen.substr(0, chosen.find(':'));
  ASSERT_EQ(portName.rfind("COM", 0), 0u) << chosen;
  {
    ScopedResponder responder([&](Responder& r) {
      EXPECT_EQ(r.Item(IDC_PORT_SEL).Text(), chosen);
      EXPECT_EQ(r.Item(IDC_BAUD_RATE).Text(), "19200");
      r.Item(IDC_BAUD_RATE).Select("38400");
      r.Item(IDCANCEL).Click();
    });
    EXPECT_EQ(server->ShowTargetSetupStandalone(0, &changed), S_FALSE);
  }
  EXPECT_EQ(changed, 0);
  server->Cleanup();
  server = nullptr;

  const std::string command =
      "/usr/bin/python3 -c 'import configparser,sys; c=configparser.ConfigParser(interpolation=None); "
      "c.optionxform=str; c.read(sys.argv[1]); s=c[\"BRV8SIM.Core.BravelIntf\"]; "
      "print(s[\"PortSel\"], s[\"BaudRate\"], \"PortNum\" in s)' '" +
      cfg_ + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  ASSERT_TRUE(read) << command;
  EXPECT_EQ(std::string(line), portName + " 19200 False\n");

  // The chosen port leads to krvsim's line.
  ASSERT_TRUE(PinComPort(portName, serialPath_));
  std::string out;
  ASSERT_EQ(Host({"erase"}, &out), 0) << out;
  EXPECT_NE(Control("state").find("rate=19200"), std::string::npos) << Control("state");

  const std::string png = work_.Path() + "/setup.png";
  ScopedEnv qpa("QT_QPA_PLATFORM", "offscreen");
  EXPECT_EQ(Host({"show", "setup", "--shot", png}, &out), 0) << out;
  EXPECT_GT(std::filesystem::exists(png) ? std::filesystem::file_size(png) : 0u, 0u);
}

}  // namespace
