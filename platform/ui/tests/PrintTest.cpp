// The print spooler stand-in: printers and their level-2 records, device modes kept for the user,
// the default printer, printing contexts writing PDF files (pdfinfo counts their pages), the
// print dialogs through a test answer, the dialog itself and the no-display answer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/ui/Print.h"
#include "platform/ui/TestDriver.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/DisplayEnvironment.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using platform::ui::ScopedPrintDialogAnswer;
using platform::ui::ScopedTestPrinter;

namespace {

// Each test keeps the spooler's settings in a registry of its own.
class Printing : public ::testing::Test {
 protected:
  // Declared before registry_ because registry_'s initializer calls dir_.Path(). Members go in
  // reverse order, so the variable goes before the folder does.
  TempDir dir_;
  ScopedEnv registry_{"KRV_REGISTRY_DIR", dir_.Path()};
};

// The level-2 record of a printer (8-bit), read in the two steps programs use.
std::vector<BYTE> Info2(const char* name) {
  // Gives an empty vector when the printer can't be opened, so callers check empty() before they
  // read a record. The record's pointers lead into the same buffer. Returning the vector keeps its
  // storage, while a copy's pointers would still lead to the old one.
  HANDLE printer = nullptr;
  if (!OpenPrinterA(name, &printer, nullptr)) return {};
  DWORD needed = 0;
  // With no room given, the call has to fail and report the size in needed. GetLastError is read
  // straight after, before another call can replace the code.
  EXPECT_FALSE(GetPrinterA(printer, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buffer(needed);
  EXPECT_TRUE(GetPrinterA(printer, 2, buffer.data(), needed, &needed));
  ClosePrinter(printer);
  return buffer;
}

// Counts pages by reading pdfinfo's text: 6 is the length of "Pages:", and atoi skips the blanks
// after it, so "Pages:   2" gives 2. Without such a line the answer is -1, which no real count
// equals.
int PdfPages(const std::string& path) {
  const std::string out = CommandOutput("pdfinfo '" + path + "' 2>/dev/null");
  const size_t at = out.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

}  // namespace

TEST_F(Printing, PrintersHaveLevelTwoRecordsAndDeviceModes) {
  ScopedTestPrinter bare("Bare printer", false);
  DWORD needed = 0, count = 0;
  // Only needed matters here, so the result of this sizing call is not looked at.
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> all(needed);
  ASSERT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, all.data(), needed, &needed, &count));
  std::vector<std::string> names;
  // The buffer starts with an array of count records. Each name is copied into a string of its
  // own, and the checks search for names instead of relying on their order.
  for (DWORD i = 0; i < count; ++i) names.push_back(reinterpret_cast<PRINTER_INFO_2A*>(all.data())[i].pPrinterName);
  EXPECT_NE(std::find(names.begin(), names.end(), "KRV PDF"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Bare printer"), names.end());

  std::vector<BYTE> pdf = Info2("KRV PDF");
  ASSERT_FALSE(pdf.empty());
  const auto* info = reinterpret_cast<PRINTER_INFO_2A*>(pdf.data());
  EXPECT_STREQ(info->pPortName, "PDF:");
  ASSERT_NE(info->pDevMode, nullptr);
  // The 8-bit structure. The wide one below is 220 bytes because its device and form names hold 32
  // characters each, at one byte more per character: 156 + 32 + 32 = 220.
  EXPECT_EQ(info->pDevMode->dmSize, 156);
  EXPECT_STREQ(reinterpret_cast<const char*>(info->pDevMode->dmDeviceName), "KRV PDF");

  // A printer whose record has no device mode still has one through its document properties.
  std::vector<BYTE> bareInfo = Info2("Bare printer");
  ASSERT_FALSE(bareInfo.empty());
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2A*>(bareInfo.data())->pDevMode, nullptr);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Bare printer", &printer, nullptr));
  // With no mode flags and no output the call returns the size of the device mode instead of IDOK.
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer, nullptr, nullptr, nullptr, 0), 220);
  DEVMODEW mode{};
  // DM_OUT_BUFFER without DM_IN_PROMPT fills the mode and shows no dialog.
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer, nullptr, &mode, nullptr, DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(mode.dmSize, 220);
  EXPECT_EQ(std::u16string(mode.dmDeviceName), u"Bare printer");
  ClosePrinter(printer);
  EXPECT_FALSE(ClosePrinter(printer));  // a closed handle is refused

  HANDLE none = nullptr;
  EXPECT_FALSE(OpenPrinterA("No such printer", &none, nullptr));
  EXPECT_EQ(none, nullptr);
}

TEST_F(Printing, ChangedModesAndTheDefaultAreKeptForTheUser) {
  ScopedTestPrinter office("Office");
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Office", &printer, nullptr));
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  ASSERT_NE(info->pDevMode, nullptr);
  // pDevMode points into buffer, so these edits change the very record that SetPrinterW receives.
  info->pDevMode->dmOrientation = DMORIENT_LANDSCAPE;
  info->pDevMode->dmCopies = 3;
  ASSERT_TRUE(SetPrinterW(printer, 2, buffer.data(), 0));
  ClosePrinter(printer);
  // Read back through a fresh handle and in the 8-bit form: the change was made wide and the first
  // handle is closed, so the values must come from what the spooler kept.
  std::vector<BYTE> again = Info2("Office");
  ASSERT_FALSE(again.empty());
  const DEVMODEA* mode = reinterpret_cast<PRINTER_INFO_2A*>(again.data())->pDevMode;
  EXPECT_EQ(mode->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(mode->dmCopies, 3);

  // The default: changed for this user's programs, read back in both widths.
  ASSERT_TRUE(SetDefaultPrinterA("Office"));
  char name[64] = {};
  // Too small on purpose. The call fails and sets size to 7, the six letters of "Office" and the
  // terminator.
  DWORD size = 3;
  EXPECT_FALSE(GetDefaultPrinterA(name, &size));
  EXPECT_EQ(size, 7u);
  // size is both input and output, so it is set to the buffer's full length again before the next
  // call.
  size = sizeof name;
  ASSERT_TRUE(GetDefaultPrinterA(name, &size));
  EXPECT_STREQ(name, "Office");
  // A refused name leaves the default alone, as the wide reading below still finds "Office".
  EXPECT_FALSE(SetDefaultPrinterA("No such printer"));
  WCHAR wide[64] = {};
  // Counted in characters, not bytes, so sizeof wide would claim twice the room there is.
  size = 64;
  ASSERT_TRUE(GetDefaultPrinterW(wide, &size));
  EXPECT_EQ(std::u16string(wide), u"Office");
}

TEST_F(Printing, APdfPrintoutHasItsPagesAndAnAbortedOneNoFile) {
  TempDir out;
  // Jobs that name no output file land in this folder, apart from the registry's.
  ScopedEnv printDir("KRV_PRINT_DIR", out.Path());
  HDC dc = CreateDC(nullptr, "KRV PDF", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
  // 210 mm / 25.4 * 300 = 2480.3, cut to 2480. PHYSICALWIDTH is the same, so the printable width
  // has no side margins.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2480);  // A4 at 300 dots per inch
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 2480);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(StartPage(dc), SP_ERROR);  // no job yet

  // With no output name the file is called after the document, and the slash in "Report/1" becomes
  // an underscore.
  DOCINFOA doc{sizeof doc, "Report/1", nullptr, nullptr, 0};
  ASSERT_GT(StartDoc(dc, &doc), 0);
  // Two rounds of StartPage and EndPage make the two pages that pdfinfo counts at the end.
  for (int page = 0; page < 2; ++page) {
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_TRUE(Rectangle(dc, 100, 100, 1000, 600));
    EXPECT_TRUE(TextOut(dc, 120, 120, "Page", 4));
    ASSERT_GT(EndPage(dc), 0);
  }
  ASSERT_GT(EndDoc(dc), 0);
  const std::string written = out / "Report_1.pdf";  // the document's name, without folders
  EXPECT_TRUE(std::filesystem::exists(written));

  const std::string aborted = out / "aborted.pdf";
  // This job names its own output file and runs on the same context, which is free again after
  // EndDoc.
  DOCINFOA second{sizeof second, "Aborted", aborted.c_str(), nullptr, 0};
  ASSERT_GT(StartDoc(dc, &second), 0);
  ASSERT_GT(StartPage(dc), 0);
  EXPECT_TRUE(Rectangle(dc, 0, 0, 10, 10));
  // Aborted in the middle of a page, without EndPage; the job must leave no file under the name it
  // was given.
  EXPECT_GT(AbortDoc(dc), 0);
  EXPECT_FALSE(std::filesystem::exists(aborted));
  EXPECT_TRUE(DeleteDC(dc));

  HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(GetDeviceCaps(display, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_TRUE(DeleteDC(display));
  // The page count comes last because it alone depends on an outside tool.
  KRV_NEED_TOOL(access("/usr/bin/pdfinfo", X_OK) == 0, "pdfinfo (poppler-utils)");
  EXPECT_EQ(PdfPages(written), 2);
}

TEST_F(Printing, PrintDialogsAnswerThroughTheTestAnswerOrCancelWithoutADisplay) {
  ScopedTestPrinter second("Second printer");
  {
    // The block ends before the test answer is set up, so this PrintDlg has neither a display nor
    // an answer and must return FALSE with no handles to free.
    DisplayEnvironment none(nullptr);
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.Flags = PD_PRINTSETUP;
    EXPECT_FALSE(PrintDlg(&pd));
    EXPECT_EQ(pd.hDevNames, nullptr);
  }
  ScopedPrintDialogAnswer answer(true, "Second printer");
  CPrintDialog dialog(TRUE);
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.GetDeviceName(), "Second printer");
  EXPECT_EQ(dialog.GetPortName(), "TEST:");
  // Only the CPrintDialog is recorded. TRUE in its constructor asked for the setup form, which is
  // what the request's setup field shows.
  ASSERT_EQ(answer.Requests().size(), 1u);
  EXPECT_TRUE(answer.Requests()[0].setup);
  DEVMODEA* mode = dialog.GetDevMode();
  ASSERT_NE(mode, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(mode->dmDeviceName), "Second printer");
  // GetDevMode returned a pointer into the locked block, so the lock is given back before the
  // block is freed. Both handles are the caller's to free.
  GlobalUnlock(dialog.m_pd.hDevMode);
  GlobalFree(dialog.m_pd.hDevMode);
  GlobalFree(dialog.m_pd.hDevNames);
}

TEST_F(Printing, TheSetupDialogChoosesAPrinterAndItsPaper) {
  ScopedTestPrinter second("Second printer");
  TempDir shots;  // the run's folder when it names one, else a folder of the test's own
  const char* given = std::getenv("KRV_UI_SHOTS");
  const std::string folder = given != nullptr && *given != 0 ? given : shots.Path();
  ScopedEnv shotFolder("KRV_UI_SHOTS", folder);
  // Runs while PrintDlg is open, so it has to be in place before that call.
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    EXPECT_EQ(r.Caption(), "Print Setup");
    r.Item(cmb4).Select("Second printer");
    // The port text follows the printer chosen in the list just before.
    EXPECT_EQ(r.Item(stc12).Text(), "TEST:");
    r.Item(cmb2).Select("Letter");
    r.Item(rad2).Click();
    EXPECT_TRUE(r.Shot("print-setup"));
    r.Item(IDOK).Click();
  });
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_PRINTSETUP | PD_RETURNDC;
  ASSERT_TRUE(PrintDlg(&pd));
  EXPECT_EQ(responder.Calls(), 1);
  EXPECT_TRUE(std::filesystem::exists(folder + "/print-setup.png"));
  const auto* mode = static_cast<const DEVMODEA*>(GlobalLock(pd.hDevMode));
  EXPECT_EQ(mode->dmPaperSize, DMPAPER_LETTER);
  EXPECT_EQ(mode->dmOrientation, DMORIENT_LANDSCAPE);
  GlobalUnlock(pd.hDevMode);
  ASSERT_NE(pd.hDC, nullptr);
  // Landscape lays the 11 inch side across: 11 * 300 = 3300. Upright it would be 8.5 * 300 = 2550.
  EXPECT_EQ(GetDeviceCaps(pd.hDC, HORZRES), 3300);  // Letter across, at 300 dots per inch
  // PD_RETURNDC made this context, and the caller deletes it along with the two memory blocks.
  DeleteDC(pd.hDC);
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);
}

TEST_F(Printing, ThePropertiesDialogChangesPaperOrientationAndCopies) {
  const char* given = std::getenv("KRV_UI_SHOTS");
  const std::string folder = given != nullptr && *given != 0 ? given : dir_.Path();
  ScopedEnv shotFolder("KRV_UI_SHOTS", folder);
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    EXPECT_EQ(r.Caption(), "KRV PDF Document Properties");
    r.Item(cmb2).Select("A5");
    r.Item(rad2).Click();
    r.Item(edt3).SetText("4");
    EXPECT_TRUE(r.Shot("print-properties"));
    r.Item(IDOK).Click();
  });
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA("KRV PDF", &printer, nullptr));
  DEVMODEA mode{};
  // DM_IN_PROMPT shows the dialog and DM_OUT_BUFFER writes the choice to mode. No input mode is
  // passed, so the dialog starts from the printer's own settings.
  ASSERT_EQ(DocumentPropertiesA(nullptr, printer, nullptr, &mode, nullptr, DM_IN_PROMPT | DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(mode.dmPaperSize, DMPAPER_A5);
  EXPECT_STREQ(reinterpret_cast<const char*>(mode.dmFormName), "A5");
  EXPECT_EQ(mode.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(mode.dmCopies, 4);
  // Only what the printer keeps changes it: the dialog alone did not.
  std::vector<BYTE> info = Info2("KRV PDF");
  // The 4 copies reached only the caller's mode. Without a SetPrinter call the printer's record
  // still says 1.
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2A*>(info.data())->pDevMode->dmCopies, 1);
  ClosePrinter(printer);
}
