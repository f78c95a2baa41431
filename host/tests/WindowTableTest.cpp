// Every window of the window host's table that krvhost can take a picture of (`show --list`, with
// --shot) is opened by a layout case in tests/mainjob/WindowLayout*Test.cpp: a window added to the
// table without one fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "host/show/WindowHost.h"

namespace {

// The window names the layout cases open: the first word of each `{"NAME", ARGS...}` case.
std::set<std::string> LayoutCaseNames() {
  std::set<std::string> names;
  const std::regex opened(R"re(\{"([a-z0-9-]+)"[,}])re");
  for (const auto& file : std::filesystem::directory_iterator(KRV_SOURCE_DIR "/tests/mainjob")) {
    const std::string name = file.path().filename().string();
    if (name.rfind("WindowLayout", 0) != 0 || file.path().extension() != ".cpp") continue;
    std::ifstream in(file.path());
    std::stringstream text;
    text << in.rdbuf();
    // Comments do not open windows.
    const std::string source = std::regex_replace(text.str(), std::regex("//[^\n]*"), "");
    for (std::sregex_iterator m(source.begin(), source.end(), opened), end; m != end; ++m) names.insert((*m)[1]);
  }
  return names;
}

TEST(WindowTable, EveryWindowWithAPictureHasALayoutCase) {
  const std::set<std::string> cases = LayoutCaseNames();
  ASSERT_FALSE(cases.empty()) << "no layout case found in " KRV_SOURCE_DIR "/tests/mainjob";
  for (const krvhost::WindowEntry& entry : krvhost::WindowTable())
    if (entry.picture)
      EXPECT_TRUE(cases.count(entry.name))
          << entry.name << " has no layout case in tests/mainjob/WindowLayout*Test.cpp";
}

}  // namespace
