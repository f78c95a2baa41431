// The diagnostic helper against a fake log sink, error-info sink and debug server: what reaches
// the log, what reaches the client as error information, and the diagnostic log file.
#include "framework/header/ZEBDiagHelper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "framework/header/tests/HostFakes.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/TempDir.h"

using hostfakes::CDebugServer;
using hostfakes::CErrorSink;
using hostfakes::CLevelListener;
using hostfakes::CLogSink;
using hostfakes::Make;
using hostfakes::RefCount;
using platform::ComPtr;

namespace {

KRV_DEFINE_GUID(kComponent, "0D7E5E51-4E33-4C56-9B0A-4F1E7A1D2C3B");

// Reads the whole file into one string; a file that cannot be opened gives an empty string. The
// stream is in text mode, so the CR LF checks on the log file rely on a platform that leaves the
// carriage return in place when reading.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every test gets a new fixture object and so two sinks of its own, with nothing logged or pushed
// yet. The helpers are locals of the tests and go before these sinks do.
class DiagHelperTest : public ::testing::Test {
 protected:
  // Takes away an error object that earlier code may have left on the thread, so that a test sees
  // only what its own helper put there.
  void SetUp() override { platform::TakeErrorInfo(); }
  // The description of the newest error object the sink took.
  std::string description() {
    // Needs at least one pushed error object, since back() on an empty vector is undefined. Call
    // it only after a report that went to the sink.
    platform::Bstr text;
    errors_->pushed.back()->GetDescription(&text);
    return text.Utf8();
  }
  ComPtr<CLogSink> log_ = Make<CLogSink>();
  ComPtr<CErrorSink> errors_ = Make<CErrorSink>();
};

// Each case gives the level, whether the error sink refuses, and the number of log lines expected.
// Level 9 stays silent even when the delivery fails; level 10 logs the text, and a refusal adds a
// second line about the failed delivery. The returned code and the stored last error are the same
// in all four cases.
TEST_F(DiagHelperTest, ReportErrorLogsFromLevelTenAndTellsAFailedDelivery) {
  struct Case {
    DWORD level;
    bool refuse;
    size_t lines;
  } cases[] = {{9, false, 0}, {9, true, 0}, {10, false, 1}, {10, true, 2}};
  for (const Case& c : cases) {
    CZEBDiagHelper diag(&kComponent);
    diag.SetSourceName("KRVThing");
    diag.SetLogLevel(c.level, log_, nullptr);
    diag.SetErrorInfoSink(errors_);
    // The helper is new for each case but both sinks are shared, so the lines of the case before
    // must go or the count below would include them.
    log_->lines.clear();
    errors_->refuse = c.refuse;
    EXPECT_EQ(diag.ReportError("Cannot %s", E_ACCESSDENIED, nullptr, nullptr, 5), E_ACCESSDENIED);
    EXPECT_EQ(diag.GetLastErrorCode(), E_ACCESSDENIED);
    ASSERT_EQ(log_->lines.size(), c.lines) << c.level << " " << c.refuse;
    if (c.lines > 0) {
      EXPECT_EQ(log_->lines[0].text, "Cannot %s");  // the text is logged literally
      // Kind 0 is the kind that ErrorPrintf logs with as well.
      EXPECT_EQ(log_->lines[0].kind, 0);
      EXPECT_EQ(log_->lines[0].source, "KRVThing");
    }
    if (c.lines > 1) {
      EXPECT_EQ(log_->lines[1].text, "!!! Failed to send error info !!!\n");
    }
  }
}

// Without an error sink the error object ends up on the calling thread; with one it goes to the
// sink alone. A null source or help file is filled from SetSourceName and SetHelpFile, while
// values given in the call win over them.
TEST_F(DiagHelperTest, ErrorObjectGoesToTheSinkOrToTheThread) {
  CZEBDiagHelper diag(&kComponent);
  diag.SetSourceName("KRVThing");
  diag.SetHelpFile("thing.chm");
  diag.ReportError("no target", E_FAIL, nullptr, nullptr, 42);
  // Taking the object also removes it from the thread, which lets the check after the second
  // report prove that nothing new arrived there.
  platform::ErrorText thread = platform::TakeErrorInfo();
  ASSERT_TRUE(thread.present);
  EXPECT_EQ(thread.description, "no target");
  EXPECT_EQ(thread.source, "KRVThing");
  EXPECT_EQ(thread.guid, kComponent);
  EXPECT_EQ(thread.helpFile, "thing.chm");
  EXPECT_EQ(thread.helpContext, 42u);

  diag.SetErrorInfoSink(errors_);
  diag.ReportError("no probe", E_FAIL, "Probe", "probe.chm", 7);
  EXPECT_FALSE(platform::TakeErrorInfo().present);
  ASSERT_EQ(errors_->pushed.size(), 1u);
  platform::Bstr text;
  errors_->pushed[0]->GetDescription(&text);
  EXPECT_EQ(text.Utf8(), "no probe");
  errors_->pushed[0]->GetSource(&text);
  EXPECT_EQ(text.Utf8(), "Probe");
  errors_->pushed[0]->GetHelpFile(&text);
  EXPECT_EQ(text.Utf8(), "probe.chm");
}

TEST_F(DiagHelperTest, FormattedAndResourceErrors) {
  CZEBDiagHelper diag(&kComponent);
  diag.SetErrorInfoSink(errors_);
  // The message is built printf style from the arguments at the end: 3 and "flash" give "3 sectors
  // of flash".
  diag.FormatError("%u sectors of %s", E_FAIL, 0, 3u, "flash");
  EXPECT_EQ(description(), "3 sectors of flash");
  // The resource string serves as the format, filled with "a.hex" and 2, and the code passed in
  // comes back as the result.
  EXPECT_EQ(diag.FormatResourceError(100, E_INVALIDARG, 0, "a.hex", 2), E_INVALIDARG);
  EXPECT_EQ(description(), "Cannot open 'a.hex' (2) !");
  // A missing resource does not suppress the report: a fixed text takes its place and the argument
  // is ignored.
  diag.FormatResourceError(999, E_FAIL, 0, "unused");
  EXPECT_EQ(description(), "(No message found !)");
  diag.ResourceError(101, E_FAIL, nullptr, nullptr, 0);
  EXPECT_EQ(description(), "Flash erased");
  diag.ResourceError(998, E_FAIL, nullptr, nullptr, 0);
  EXPECT_EQ(description(), "(No message found !)");
  // The number is printed as eight hex digits, so 0xBEEF becomes 0000BEEFh, and the result is
  // E_FAIL.
  EXPECT_EQ(diag.InternalError(0xBEEF, nullptr), E_FAIL);
  EXPECT_EQ(description(), "Internal error 0000BEEFh\nPlease report !");
  diag.InternalError(1, "FLASH");
  platform::Bstr source;
  errors_->pushed.back()->GetSource(&source);
  EXPECT_EQ(source.Utf8(), "FLASH");
  diag.SetLastErrorCode(E_POINTER);  // kept without a report
  EXPECT_EQ(diag.GetLastErrorCode(), E_POINTER);
  // Error texts are cut to 255 characters.
  diag.FormatError("%s", E_FAIL, 0, std::string(400, 'x').c_str());
  EXPECT_EQ(description(), std::string(255, 'x'));
  // ... and never inside a character: 254 bytes and a two-byte letter do not fit.
  diag.FormatError("%s\xC3\xA9", E_FAIL, 0, std::string(254, 'x').c_str());
  // A cut at byte 255 would keep 0xC3 without its second byte, which is not valid UTF-8, so the
  // whole letter is dropped and 254 bytes remain.
  EXPECT_EQ(description(), std::string(254, 'x'));
}

// A null format reports the system's text alone; otherwise that text fills the %s of the given
// format. A code without a system text is shown as hex digits instead of failing the report.
TEST_F(DiagHelperTest, SystemErrorsReportTheSystemText) {
  CZEBDiagHelper diag(&kComponent);
  diag.SetErrorInfoSink(errors_);
  // The result is a failure code in FACILITY_ITF with code 0x400, so the system error number
  // cannot be read back from it.
  EXPECT_EQ(diag.SystemError(ERROR_FILE_NOT_FOUND, nullptr, nullptr, nullptr, 0), static_cast<HRESULT>(0x80040400));
  EXPECT_EQ(description(), "The system cannot find the file specified.");
  diag.SystemError(ERROR_ACCESS_DENIED, "Open failed: %s", nullptr, nullptr, 0);
  EXPECT_EQ(description(), "Open failed: Access is denied.");
  diag.SystemError(0x1234ABCD, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(description(), "Unassigned system error 0x1234ABCD");
}

TEST_F(DiagHelperTest, PrintfFamiliesLogTheirKindAndSource) {
  CZEBDiagHelper diag(&kComponent);
  diag.SetSourceName("KRVThing");
  EXPECT_FALSE(diag.Printf("nobody hears %d", 1));  // no sink
  diag.SetLogLevel(100, log_, nullptr);
  EXPECT_TRUE(diag.IsTraceLevel());
  EXPECT_TRUE(diag.Printf("p%d", 1));
  EXPECT_TRUE(diag.SuccessPrintf("s"));
  EXPECT_TRUE(diag.WarningPrintf("w"));
  EXPECT_TRUE(diag.ErrorPrintf("e"));
  EXPECT_TRUE(diag.SourcePrintf("Src", "sp"));
  EXPECT_TRUE(diag.SourceSuccessPrintf("Src", "ss"));
  EXPECT_TRUE(diag.SourceWarningPrintf("Src", "sw"));
  EXPECT_TRUE(diag.SourceErrorPrintf("Src", "se"));
  EXPECT_TRUE(diag.LevelPrintf(4, "l"));
  EXPECT_TRUE(diag.SourceLevelPrintf("Src", 1, "sl"));
  // A null source falls back to the name set with SetSourceName, as the last expected row shows.
  EXPECT_TRUE(diag.LevelResourcePrintf(nullptr, 2, 101));
  // Unlike ResourceError, a missing string is not replaced by a fixed text here: the call answers
  // false and logs nothing.
  EXPECT_FALSE(diag.LevelResourcePrintf(nullptr, 2, 997));
  EXPECT_FALSE(diag.Printf("%s", ""));  // an empty result writes nothing
  // One row for each call above that answered true, in call order; the three that answered false
  // leave no row. Plain lines have kind 2, success 4, warnings 1 and errors 0, and the Level
  // variants pass their number through as the kind.
  const std::vector<std::tuple<LONG, std::string, std::string>> expected = {
      {2, "KRVThing", "p1"}, {4, "KRVThing", "s"},  {1, "KRVThing", "w"},  {0, "KRVThing", "e"},
      {2, "Src", "sp"},      {4, "Src", "ss"},      {1, "Src", "sw"},      {0, "Src", "se"},
      {4, "KRVThing", "l"},  {1, "Src", "sl"},      {2, "KRVThing", "Flash erased"}};
  ASSERT_EQ(log_->lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log_->lines[i].kind, std::get<0>(expected[i])) << i;
    EXPECT_EQ(log_->lines[i].source, std::get<1>(expected[i])) << i;
    EXPECT_EQ(log_->lines[i].text, std::get<2>(expected[i])) << i;
  }
  log_->lines.clear();
  diag.Printf("%s", std::string(600, 'y').c_str());
  // Log lines are cut at 511 characters, a different limit from the 255 of error texts.
  EXPECT_EQ(log_->lines.at(0).text, std::string(511, 'y'));
}

TEST_F(DiagHelperTest, LogFileHasItsHeaderAndEveryLine) {
  TempDir folder;
  const std::string path = folder.Path() + "/diag.log";
  CZEBDiagHelper diag(&kComponent);
  diag.SetSourceName("KRVThing");
  ASSERT_TRUE(diag.OpenDiagLog(path.c_str(), 100));
  // The level given for the file becomes the helper's level, with no log sink involved.
  EXPECT_EQ(diag.GetLevel(), 100u);
  EXPECT_FALSE(diag.Printf("line %d", 1));  // no sink, but the file takes it
  EXPECT_TRUE(diag.OpenDiagLog(nullptr, 3));  // closes
  diag.Printf("after close");
  // Read only after the file is closed. The text printed after the close must not be in it, which
  // the check of the last eight characters confirms.
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.find("\n\n"), std::string::npos);  // every line ends in CR LF
  EXPECT_EQ(text.substr(text.size() - 8), "line 1\r\n");
  // getline removes only the line feed, so every expected line still ends in a carriage return.
  const std::string dashes = std::string(58, '-') + "\r";
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, dashes);
  std::getline(lines, line);
  EXPECT_EQ(line, "\r");
  std::getline(lines, line);
  EXPECT_EQ(line, "  KRVThing Diagnostic Log\r");
  std::getline(lines, line);
  EXPECT_EQ(line, "  Log Level: 100\r");
  std::getline(lines, line);
  EXPECT_TRUE(line.rfind("  created: ", 0) == 0) << line;
  // The time changes from run to run, so only the width is compared: 11 characters of label, 18 of
  // date and time and the carriage return make 30. A field without its leading zero would fail.
  EXPECT_EQ(line.size(), std::string("  created: MM/DD/YY, HH:MM:SS\r").size());
  std::getline(lines, line);
  EXPECT_EQ(line, "\r");
  std::getline(lines, line);
  EXPECT_EQ(line, dashes);
  std::getline(lines, line);
  EXPECT_EQ(line, "line 1\r");
  EXPECT_FALSE(std::getline(lines, line));
  // A missing folder is not created; the call just answers false.
  EXPECT_FALSE(diag.OpenDiagLog((folder.Path() + "/missing/diag.log").c_str(), 1));
}

TEST_F(DiagHelperTest, LogSinkConnectionAndLevels) {
  log_->registration = true;
  ComPtr<CLevelListener> listener = Make<CLevelListener>();
  {
    // The inner block ends the lives of both helpers before the reference counts are read at the
    // end.
    CZEBDiagHelper diag(&kComponent);
    EXPECT_FALSE(diag.AdviseLogSink(listener));  // no log sink yet
    diag.SetLogLevel(50, log_, static_cast<IZEBLogSink*>(log_.Get()));
    EXPECT_TRUE(diag.HasLogSink());
    EXPECT_EQ(diag.GetLevel(), 50u);
    log_->level = 33;
    // The helper's own level and the sink's level are separate: this asks the sink and gets 33,
    // while GetLevel stays at 50.
    EXPECT_EQ(diag.GetLogSinkLevel(), 33u);
    EXPECT_TRUE(diag.AdviseLogSink(listener));
    log_->events.Fire([](_IZEBLogSinkEvents* s) { return s->OnLogLevelChanged(77); });
    EXPECT_EQ(listener->heard, 77);

    CZEBDiagHelper copy(diag, &kComponent);  // shares sink and level, registers nothing
    EXPECT_EQ(copy.GetLogSink(), diag.GetLogSink());
    EXPECT_EQ(copy.GetLevel(), 50u);

    // Passing a null sink undoes the connection in one call: the listener is unadvised, the
    // registration is given back once with cookie 7, and both levels read 0. The copy still holds
    // the sink at this point.
    diag.SetLogLevel(0, nullptr, nullptr);
    EXPECT_FALSE(diag.HasLogSink());
    EXPECT_EQ(diag.GetLevel(), 0u);
    EXPECT_EQ(log_->unregistered, std::vector<DWORD>{7});
    EXPECT_EQ(log_->events.SinkCount(), 0u);  // unadvised on the way
    EXPECT_EQ(diag.GetLogSinkLevel(), 0u);
  }
  // The one reference left is the fixture's own, so neither helper has kept the sink.
  EXPECT_EQ(RefCount(static_cast<IZEBLogSink*>(log_.Get())), 1u);
  EXPECT_EQ(RefCount(listener.Get()), 1u);
}

TEST_F(DiagHelperTest, AttachTakesTheOwnersSinks) {
  CZEBDiagHelper none(&kComponent);
  EXPECT_EQ(none.Attach(nullptr), E_FAIL);

  log_->level = 25;
  CZEBDiagHelper diag(static_cast<IZEBLogSink*>(log_.Get()), "KRVThing", &kComponent);
  EXPECT_EQ(diag.GetLogSink(), static_cast<IZEBLogSink*>(log_.Get()));
  EXPECT_EQ(diag.GetLevel(), 25u);  // the sink's own level replaces 10
  EXPECT_EQ(diag.GetErrorInfoSink(), nullptr);

  ComPtr<CDebugServer> server = Make<CDebugServer>();
  server->errorObject = static_cast<IZEBErrorInfoSink*>(errors_.Get());
  // The server fake is given only an error sink, so the helper takes that one and stays without a
  // log sink.
  CZEBDiagHelper hosted(static_cast<IZEBDebugServer*>(server.Get()), &kComponent);
  EXPECT_EQ(hosted.GetErrorInfoSink(), static_cast<IZEBErrorInfoSink*>(errors_.Get()));
  EXPECT_FALSE(hosted.HasLogSink());
  hosted.ReportError("x", E_FAIL, nullptr, nullptr, 0);
  EXPECT_EQ(errors_->pushed.size(), 1u);
}

}  // namespace
