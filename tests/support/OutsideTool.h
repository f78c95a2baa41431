// Test support: a cross-check against an outside tool (xmllint, olefile, srec_cat, objcopy, gsf,
// python3 ...) that is missing never passes unseen.
//
//   KRV_NEED_TOOL(HaveXmllint(), "xmllint (libxml2-utils)");
//
// With KRV_REQUIRE_OUTSIDE_TOOLS set (`make test`, which installs the tools) the case fails
// naming the tool. Otherwise it is skipped, and a program whose cases all passed or were skipped
// ends its output with the line "Cross-checks skipped, outside tool missing: TOOL: Suite.Case ...",
// which the test registration gives CTest as the program's skip pattern: CTest then lists the
// program as skipped, not passed. A program with a failed case prints no such line and fails.
// Use it in a test body or a fixture's SetUp (it returns from the function). A cross-check in the
// middle of a longer case, whose other checks run on without the tool, asks with
//
//   if (krvtest::UseTool(HaveXmllint(), "xmllint (libxml2-utils)")) { ... }
//
// which fails the case or notes it the same way (the case itself passes then, and the program is
// still listed as skipped). A tool that is present and answers nothing, or not what it should,
// is a failure of the case like any other: only the tool's absence is a skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace krvtest {

// The line CTest's skip pattern matches (cmake/Krv.cmake).
inline constexpr const char* kSkippedCrossChecks = "Cross-checks skipped, outside tool missing:";

inline bool OutsideToolsRequired() {
  const char* value = std::getenv("KRV_REQUIRE_OUTSIDE_TOOLS");
  return value && *value && std::string(value) != "0";
}

class MissingToolReport : public ::testing::EmptyTestEventListener {
 public:
  // The report of this program; its listener is installed with the first missing tool.
  static MissingToolReport& Instance() {
    static MissingToolReport* report = [] {
      auto* made = new MissingToolReport;
      ::testing::UnitTest::GetInstance()->listeners().Append(made);  // owned by GoogleTest
      return made;
    }();
    return *report;
  }
  // Notes the running case as skipped for `tool`; the text for the case's own skip message.
  std::string Note(const std::string& tool) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::lock_guard<std::mutex> hold(lock_);
    cases_[tool].insert(test ? std::string(test->test_suite_name()) + "." + test->name() : "(set-up)");
    return std::string("outside tool missing: ") + tool;
  }
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!unit.Passed() || cases_.empty()) return;
    std::string line = kSkippedCrossChecks;
    for (const auto& [tool, names] : cases_) {
      line += " " + tool + ":";
      for (const std::string& name : names) line += " " + name;
      line += ";";
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::set<std::string>> cases_;
};

// True when `available`; otherwise fails the case (KRV_REQUIRE_OUTSIDE_TOOLS) or notes it as
// having skipped a cross-check for `tool`, and answers false.
inline bool UseTool(bool available, const std::string& tool) {
  if (available) return true;
  if (OutsideToolsRequired())
    ADD_FAILURE() << "outside tool missing: " << tool << " (make test installs it)";
  else
    MissingToolReport::Instance().Note(tool);
  return false;
}

}  // namespace krvtest

// Fails (KRV_REQUIRE_OUTSIDE_TOOLS) or skips the case when `available` is false; `tool` names
// the tool and its package.
#define KRV_NEED_TOOL(available, tool)                                                \
  if (available) {                                                                    \
  } else if (::krvtest::OutsideToolsRequired())                                       \
    GTEST_FAIL() << "outside tool missing: " << (tool) << " (make test installs it)"; \
  else                                                                                \
    GTEST_SKIP() << ::krvtest::MissingToolReport::Instance().Note(tool)
