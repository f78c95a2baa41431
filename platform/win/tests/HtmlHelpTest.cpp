// HTML help: the desktop's opener takes the file (one argument, no shell), a message-only window
// stands for the viewer, the test answer records the requests, and without a display or a file
// there is no viewer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/win/HtmlHelp.h"
#include "platform/win/Window.h"
#include "tests/support/DisplayEnvironment.h"
#include "tests/support/ScopedEnv.h"

namespace {

std::string ReadHelpFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteHelpFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// A folder with a help file and a desktop opener that writes down its arguments, one a line.
class HtmlHelpTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("krv-htmlhelp-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_ / "bin");
    help_ = (folder_ / "guide; echo x.chm").string();  // a shell would split this name
    WriteHelpFile(help_, "help");
    const std::filesystem::path opener = folder_ / "bin" / "xdg-open";
    WriteHelpFile(opener,
                  "#!/bin/sh\n"
                  "printf '%s\\n' \"$@\" >> \"$KRV_TEST_OPENED\"\n"
                  "exit ${KRV_TEST_OPENER_EXIT:-0}\n");
    chmod(opener.c_str(), 0755);
    path_.emplace("PATH", (folder_ / "bin").c_str());
    opened_.emplace("KRV_TEST_OPENED", (folder_ / "opened.txt").c_str());
  }
  void TearDown() override {
    HtmlHelp(nullptr, nullptr, HH_CLOSE_ALL, 0);
    path_.reset();
    opened_.reset();
    std::filesystem::remove_all(folder_);
  }
  std::string Opened() const { return ReadHelpFile(folder_ / "opened.txt"); }

  std::filesystem::path folder_;
  std::string help_;
  std::optional<ScopedEnv> path_;
  std::optional<ScopedEnv> opened_;
};

TEST_F(HtmlHelpTest, TheAnswerRecordsFileCommandAndContext) {
  DisplayEnvironment none(nullptr);  // the answer stands in for the desktop
  platform::ScopedHelpAnswer answer;
  HWND caller = reinterpret_cast<HWND>(0x1234);
  HWND viewer = HtmlHelp(caller, "/help/krvtarg.chm", HH_HELP_CONTEXT, 7100);
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(IsWindow(viewer));
  EXPECT_EQ(HtmlHelp(nullptr, "/help/krvtarg.chm", HH_DISPLAY_TOPIC, 0), viewer);  // one viewer
  EXPECT_EQ(HtmlHelp(nullptr, nullptr, HH_CLOSE_ALL, 0), nullptr);
  EXPECT_FALSE(IsWindow(viewer));

  const auto requests = answer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].caller, caller);
  EXPECT_EQ(requests[0].file, "/help/krvtarg.chm");
  EXPECT_EQ(requests[0].command, HH_HELP_CONTEXT);
  EXPECT_EQ(requests[0].data, 7100u);
  EXPECT_EQ(requests[1].command, HH_DISPLAY_TOPIC);
  EXPECT_EQ(requests[2].command, HH_CLOSE_ALL);
  EXPECT_EQ(Opened(), "");  // the desktop was not asked

  platform::ScopedHelpAnswer refusing(false);
  EXPECT_EQ(HtmlHelp(nullptr, "/help/krvtarg.chm", HH_HELP_CONTEXT, 1), nullptr);
  EXPECT_EQ(refusing.Requests().size(), 1u);
  EXPECT_EQ(answer.Requests().size(), 3u);  // the innermost answer took it
}

TEST_F(HtmlHelpTest, WithADisplayTheOpenerTakesTheFileAsOneArgument) {
  DisplayEnvironment display(":0");
  HWND viewer = HtmlHelp(nullptr, (help_ + "::/start.htm").c_str(), HH_HELP_CONTEXT, 6000);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(Opened(), help_ + "\n");  // topic dropped, the name not split

  struct Case {
    const char* what;
    std::string file;
    UINT command;
    const char* exitCode;
  } const cases[] = {
      {"missing file", (folder_ / "none.chm").string(), HH_DISPLAY_TOPIC, "0"},
      {"opener refuses", help_, HH_DISPLAY_TOPIC, "4"},
      {"unknown command", help_, 0x0017, "0"},
  };
  for (const Case& c : cases) {
    ScopedEnv exitCode("KRV_TEST_OPENER_EXIT", c.exitCode);
    std::filesystem::remove(folder_ / "opened.txt");
    EXPECT_EQ(HtmlHelp(nullptr, c.file.c_str(), c.command, 0), nullptr) << c.what;
  }
  ScopedEnv noOpener("PATH", (folder_ / "nowhere").c_str());
  EXPECT_EQ(HtmlHelp(nullptr, help_.c_str(), HH_DISPLAY_TOPIC, 0), nullptr);
}

TEST_F(HtmlHelpTest, WithoutADisplayThereIsNoViewer) {
  DisplayEnvironment none(nullptr);
  EXPECT_EQ(HtmlHelp(nullptr, help_.c_str(), HH_DISPLAY_TOPIC, 0), nullptr);
  EXPECT_EQ(HtmlHelp(nullptr, help_.c_str(), HH_HELP_CONTEXT, 42), nullptr);
  EXPECT_EQ(Opened(), "");
}

}  // namespace
