// Printer support against the print spooler stand-in: a printer's settings read and written
// (the change announced to top-level windows), the default printer switched and put back, the
// chosen printer in an XML storage (read back by xmllint), target devices byte for byte, a
// three-page document printed through IPrint to a PDF file (pages counted by pdfinfo), the
// set-up dialog and the preparation of a view's print job.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/commands/ZEBContextMenuManager.h"
#include "framework/commands/ZebPrinterSupport.h"
#include "platform/com/Object.h"
#include "platform/core/Text.h"
#include "platform/ui/TestDriver.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/DisplayEnvironment.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using platform::ComPtr;
using platform::ui::PrintDialogRequest;
using platform::ui::ScopedPrintDialogAnswer;
using platform::ui::ScopedTestPrinter;

namespace {

// The call's result is dropped, so a failure shows up as whatever it leaves in the text, which
// starts out empty.
std::string DefaultPrinter() {
  std::string name;
  CZebPrinterSupport::GetDefaultPrinterA(name);
  return name;
}

bool HavePdfinfo() { return access("/usr/bin/pdfinfo", X_OK) == 0; }

// Gives -1 when the tool prints no "Pages:" line, so a missing or unreadable file cannot match an
// expected count. The 6 is the length of "Pages:", and atoi skips the blanks before the number.
int PdfPages(const std::string& path) {
  const std::string out = CommandOutput("pdfinfo '" + path + "' 2>/dev/null");
  const size_t at = out.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

// What the process's top-level test window heard: the message and the text lParam points to.
std::vector<std::pair<UINT, std::string>> g_heard;
// For both recorded messages lParam must point to a zero-terminated narrow text. It is copied at
// once, so the record does not depend on the sender's buffer. Messages go on to DefWindowProc in
// either case, which window creation relies on.
LRESULT HearingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVMODECHANGE || message == WM_WININICHANGE)
    g_heard.emplace_back(message, reinterpret_cast<const char*>(lParam));
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Fixture with one application object and one extra printer. Both members exist before SetUp hands
// the application to the printer support, and both outlive TearDown, so the state after the exit
// can still be checked.
class PrinterSupport : public RegisteredComponents {
 protected:
  void SetUp() override {
    // The list is global and would otherwise carry messages over from an earlier test in the same
    // process.
    g_heard.clear();
    ASSERT_TRUE(CZebPrinterSupport::InitZEBPrinterAppInstance(&app_));
  }
  void TearDown() override {
    CZebPrinterSupport::ExitZEBPrinterAppInstance();
    // Leaving must clear the selected printer's name. The application object is still alive here,
    // so a name left behind is seen.
    EXPECT_STREQ(app_.GetActualPrinter(), "");
  }
  CZEBBaseWinApp app_{"printer-tests"};
  ScopedTestPrinter office_{"Office"};
};

// A document of some pages that prints each on the target device it is given.
class TestDocument : public platform::ObjectRoot, public IPrint {
 public:
  BEGIN_COM_MAP(TestDocument)
  COM_INTERFACE_ENTRY(IPrint)
  END_COM_MAP()

  HRESULT SetInitialPageNum(LONG first) override {
    firstPage = first;
    return S_OK;
  }
  HRESULT GetPageInfo(LONG* first, LONG* count) override {
    // A set failure code leaves before the output values are touched, so a test can follow that
    // very code through the caller.
    if (FAILED(pageInfoResult)) return pageInfoResult;
    *first = firstPage;
    *count = pages;
    return S_OK;
  }
  // Prints the way a real document server would: it makes its own context from the target device
  // it is handed, draws the pages of the first range and reports how many it printed and which was
  // last. The arguments are kept for the tests.
  HRESULT Print(DWORD flags, DVTARGETDEVICE** device, PAGESET** set, STGMEDIUM*, IContinueCallback*, LONG first,
                LONG* printed, LONG* last) override {
    // The arguments are recorded before anything can fail, so a flagsSeen still at 0 tells a test
    // that Print was not reached.
    flagsSeen = flags;
    firstSeen = first;
    // Only the first range of the page set is used, so a caller passing several would see just
    // that one printed.
    range = (*set)->rgPages[0];
    setSize = (*set)->cbStruct;
    HDC dc = _ZebOleCreateDC(*device);
    if (dc == nullptr) return E_FAIL;
    // No output file is given. With KRV_PRINT_DIR set, the document's name becomes the file's
    // name, "Three pages.pdf".
    DOCINFOW doc{sizeof doc, u"Three pages", nullptr, nullptr, 0};
    if (StartDocW(dc, &doc) <= 0) return E_FAIL;
    LONG n = 0;
    // Both ends of the range are printed. For pages 2 to 3 the loop runs twice, so 2 is reported
    // as printed and 3 as the last page.
    for (LONG page = range.nFromPage; page <= range.nToPage; ++page, ++n) {
      StartPage(dc);
      const std::string text = "Page " + std::to_string(page);
      TextOut(dc, 300, 300, text.c_str(), static_cast<int>(text.size()));
      EndPage(dc);
    }
    EndDoc(dc);
    DeleteDC(dc);
    *printed = n;
    *last = range.nToPage;
    return S_OK;
  }

  LONG firstPage = 1, pages = 3, firstSeen = 0;
  HRESULT pageInfoResult = S_OK;
  DWORD flagsSeen = 0;
  ULONG setSize = 0;
  PAGERANGE range{};
};

}  // namespace

TEST_F(PrinterSupport, SettingsAreReadWrittenAndAnnounced) {
  EXPECT_STREQ(app_.GetActualPrinter(), DefaultPrinter().c_str());  // the start takes the default

  // A record without a device mode gets the document properties' one.
  ScopedTestPrinter bare("Bare", false);
  CZebPrinterSupport bareSupport("Bare");
  // Naming a printer is not enough: the object becomes valid only once GetPrinterInfo has
  // succeeded.
  EXPECT_FALSE(bareSupport.ChkValidObj());
  ASSERT_TRUE(bareSupport.GetPrinterInfo());
  EXPECT_TRUE(bareSupport.ChkValidObj());
  ASSERT_NE(bareSupport.GetPrinterInfo2()->pDevMode, nullptr);
  // 220 bytes is the wide DEVMODEW: the 156 bytes of DEVMODEA plus one more byte for each of the
  // 64 characters in its device and form names.
  EXPECT_EQ(bareSupport.GetDevModeSize(), 220u);
  EXPECT_EQ(std::u16string(bareSupport.GetPrinterInfo2()->pDevMode->dmDeviceName), u"Bare");
  EXPECT_FALSE(CZebPrinterSupport("No such printer").GetPrinterInfo());

  // The set-up: the properties (answered) change the mode, which is written back and announced.
  WNDCLASSA wc{};
  wc.lpfnWndProc = &HearingProc;
  wc.lpszClassName = "PrinterTestTopLevel";
  RegisterClass(&wc);
  // The window has no parent, so it counts as top-level and hears broadcasts. It must exist before
  // SetupPrinter runs, or the announcement would pass unrecorded.
  HWND top = CreateWindowEx(0, "PrinterTestTopLevel", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  {
    // Stands in for the user at the properties dialog: it edits the mode in place, and returning
    // true means OK.
    ScopedPrintDialogAnswer answer([](const PrintDialogRequest& request, DEVMODEW& mode, std::string&) {
      EXPECT_TRUE(request.properties);
      mode.dmOrientation = DMORIENT_LANDSCAPE;
      mode.dmCopies = 2;
      return true;
    });
    CZebPrinterSupport office("Office");
    ASSERT_TRUE(office.SetupPrinter(nullptr));
    ASSERT_EQ(answer.Requests().size(), 1u);
    EXPECT_EQ(answer.Requests()[0].printer, "Office");
  }
  // Exactly one entry also shows that no WM_WININICHANGE came along with the device mode message.
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0], std::make_pair(WM_DEVMODECHANGE, std::string("Office")));
  // A fresh object has to ask the spooler, so the values below cannot come from what the first
  // object still holds in memory.
  CZebPrinterSupport again("Office");
  ASSERT_TRUE(again.GetPrinterInfo());
  EXPECT_EQ(again.GetPrinterInfo2()->pDevMode->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(again.GetPrinterInfo2()->pDevMode->dmCopies, 2);
  {
    // Cancelled: nothing written, nothing announced.
    ScopedPrintDialogAnswer cancel(false);
    EXPECT_FALSE(again.SetupPrinter(nullptr));
  }
  EXPECT_EQ(g_heard.size(), 1u);
  DestroyWindow(top);
}

TEST_F(PrinterSupport, TheSelectedPrinterIsDefaultOnceAndTheOldDefaultComesBack) {
  // The default and the selected printer must differ at the start, or a switch could not be told
  // from no switch.
  ASSERT_TRUE(CZebPrinterSupport::SetDefaultPrinterA("KRV PDF"));
  EXPECT_FALSE(CZebPrinterSupport::SetDefaultPrinterA(nullptr));
  app_.SetActualPrinter("Office");
  {
    // Creating the object changes nothing yet; the default moves only with the call below.
    CZebDefaultPrintSupport switcher;
    EXPECT_EQ(DefaultPrinter(), "KRV PDF");
    EXPECT_TRUE(switcher.SwitchDefPrinterToSelectedPrinter());
    EXPECT_EQ(DefaultPrinter(), "Office");
    // Once: a second call does not switch again.
    ASSERT_TRUE(CZebPrinterSupport::SetDefaultPrinterA("KRV PDF"));
    // The second call still reports TRUE although it leaves the default alone, so the result means
    // "switched already or now".
    EXPECT_TRUE(switcher.SwitchDefPrinterToSelectedPrinter());
    EXPECT_EQ(DefaultPrinter(), "KRV PDF");
    // Puts the default on "Office" by hand, so that the check after the block proves the
    // destructor restored "KRV PDF". Left on "KRV PDF", that check would pass with no restoring at
    // all.
    ASSERT_TRUE(CZebPrinterSupport::SetDefaultPrinterA("Office"));
  }
  EXPECT_EQ(DefaultPrinter(), "KRV PDF");
  {
    // An application printer that does not exist: no switch, nothing to put back.
    app_.SetActualPrinter("Gone");
    CZebDefaultPrintSupport switcher;
    EXPECT_FALSE(switcher.SwitchDefPrinterToSelectedPrinter());
  }
  // The failed switch must not make the destructor write a default of its own.
  EXPECT_EQ(DefaultPrinter(), "KRV PDF");
}

TEST_F(PrinterSupport, TheSelectedPrinterIsKeptInAStorage) {
  Register(KRV_BIN_DIR "/krvutils.so");
  TempDir files;
  const std::string path = files.File("printer.xml");
  {
    CZEBStorageWrapper root;
    CZEBStorageHandlerWrapper handler;
    ASSERT_TRUE(handler.Create());
    ASSERT_TRUE(handler.CreateFile(ZEBStorageXml, path.c_str(), root));
    app_.SetActualPrinter("Office");
    CZebPrinterPersistance persist(root.GetUnknown());
    ASSERT_TRUE(persist.StoreSelectedPrinter());

    // Another printer is selected between storing and restoring, so the restore has something
    // visible to change.
    app_.SetActualPrinter("KRV PDF");
    ASSERT_TRUE(persist.RestoreSelectedPrinter());
    EXPECT_STREQ(app_.GetActualPrinter(), "Office");
    PRINTDLGA pd{};
    ASSERT_TRUE(app_.GetPrinterDeviceDefaults(&pd));
    CPrintDialog selected(TRUE);
    // The handle is only borrowed from the application to read the device name through the dialog
    // class, so the test does not free it.
    selected.m_pd.hDevNames = pd.hDevNames;
    EXPECT_EQ(selected.GetDeviceName(), "Office");

    // A stored printer that no longer exists: FALSE, nothing changes.
    ASSERT_TRUE(root.WriteString("SelectedPrinter", "Gone"));
    app_.SetActualPrinter("KRV PDF");
    EXPECT_FALSE(persist.RestoreSelectedPrinter());
    EXPECT_STREQ(app_.GetActualPrinter(), "KRV PDF");
    // A failed restore has to keep the device handles as well as the name; the same handle as
    // before proves that they were not replaced.
    EXPECT_EQ(app_.m_hDevNames, pd.hDevNames);
    // Overwrites the "Gone" entry, which is why xmllint finds "KRV PDF" at the end.
    ASSERT_TRUE(persist.StoreSelectedPrinter());
    EXPECT_FALSE(CZebPrinterPersistance(nullptr).StoreSelectedPrinter());
  }
  // The tool is asked for last, so the checks above run without it. By now the storage wrappers
  // are out of scope and no longer hold the file.
  KRV_NEED_TOOL(HaveXmllint(), "xmllint (libxml2-utils)");
  EXPECT_EQ(CommandOutput("xmllint --xpath 'string(/stg/SelectedPrinter)' " + path), "KRV PDF\n")
      << CommandOutput("cat " + path);
}

TEST_F(PrinterSupport, TargetDevicesAndTheirContexts) {
  HDC display = _ZebOleCreateDC(nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(GetDeviceCaps(display, TECHNOLOGY), DT_RASDISPLAY);
  DeleteDC(display);

  // Device names "Drv", "Office", "P:" and a mode with four bytes of the driver's own.
  std::vector<BYTE> names(sizeof(DEVNAMES) + 4 + 7 + 3);
  auto* dn = reinterpret_cast<DEVNAMES*>(names.data());
  dn->wDriverOffset = 8;
  dn->wDeviceOffset = 12;
  dn->wOutputOffset = 19;
  // 14 bytes take in the zero that the compiler adds after "P:".
  std::memcpy(names.data() + 8, "Drv\0Office\0P:", 14);
  std::vector<BYTE> modeBytes(sizeof(DEVMODEA) + 4);
  auto* mode = reinterpret_cast<DEVMODEA*>(modeBytes.data());
  std::memcpy(mode->dmDeviceName, "Office", 7);
  std::memcpy(mode->dmFormName, "Letter", 7);
  mode->dmSpecVersion = DM_SPECVERSION;
  mode->dmSize = sizeof(DEVMODEA);
  // Must equal the number of private bytes that follow the structure, since a reader finds them by
  // dmSize and dmDriverExtra alone.
  mode->dmDriverExtra = 4;
  mode->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
  mode->dmOrientation = DMORIENT_LANDSCAPE;
  mode->dmPaperSize = DMPAPER_LETTER;
  mode->dmCopies = 5;
  // The last member of the structure, so finding it at offset 216 of the wide mode shows that the
  // conversion reached the end.
  mode->dmPanningHeight = 0x11223344;
  std::memcpy(modeBytes.data() + sizeof(DEVMODEA), "\xAA\xBB\xCC\xDD", 4);

  DVTARGETDEVICE* td = nullptr;
  // Without a place for the result the call must refuse rather than write.
  EXPECT_FALSE(_ZebOleCreateTargetDevice(dn, mode, nullptr));
  ASSERT_TRUE(_ZebOleCreateTargetDevice(dn, mode, &td));
  // The result is read as plain bytes, so the test checks the layout itself and not the compiler's
  // view of a structure.
  const auto* b = reinterpret_cast<const BYTE*>(td);
  // Puts 16-bit values together low byte first, and dword does the same with two words, so the
  // reads need no alignment.
  auto word = [&](size_t at) { return static_cast<unsigned>(b[at] | b[at + 1] << 8); };
  auto dword = [&](size_t at) { return static_cast<unsigned>(word(at) | word(at + 2) << 16); };
  auto text = [&](size_t at) {
    std::u16string s;
    for (; word(at) != 0; at += 2) s.push_back(static_cast<char16_t>(word(at)));
    return platform::Utf16ToUtf8(s);
  };
  // Header, names from offset 12, then the wide mode (220 bytes) and the driver's four bytes.
  struct Field {
    size_t at;
    unsigned value;
  };
  // The names are wide here, so they take 4, 7 and 3 characters of two bytes: 8, 14 and 6. They
  // start at 12, 20 and 34, and the mode at 40.
  constexpr size_t m = 12 + 8 + 14 + 6;  // the mode's offset
  EXPECT_EQ(dword(0), m + 220 + 4);
  // Offsets 4 to 10 are the header's offsets of driver, device, port and mode. In the mode the
  // 64-byte device name comes first, then version, size (220, no longer the narrow one), driver
  // bytes, orientation 2 for landscape, paper 1 for Letter and 5 copies.
  for (const Field& f : {Field{4, 12}, Field{6, 20}, Field{8, 34}, Field{10, m}, Field{m + 64, DM_SPECVERSION},
                         Field{m + 68, 220}, Field{m + 70, 4}, Field{m + 76, 2}, Field{m + 78, 1}, Field{m + 86, 5}})
    EXPECT_EQ(word(f.at), f.value) << "at " << f.at;
  EXPECT_EQ(dword(m + 72), DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES);
  EXPECT_EQ(dword(m + 216), 0x11223344u);
  EXPECT_EQ(text(12), "Drv");
  EXPECT_EQ(text(20), "Office");
  EXPECT_EQ(text(34), "P:");
  EXPECT_EQ(text(m), "Office");
  EXPECT_EQ(text(m + 102), "Letter");
  // The private bytes are copied unchanged: AA BB CC DD, read low byte first, gives 0xDDCCBBAA.
  EXPECT_EQ(dword(m + 220), 0xDDCCBBAAu);

  // The target device's printer and mode make its context.
  HDC dc = _ZebOleCreateDC(td);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_GT(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES));  // landscape
  DeleteDC(dc);
  CPrintDialog dialog(FALSE);
  // Fills the dialog with a context and two global handles, which the test has to release itself
  // further down.
  ASSERT_TRUE(_ZebInitPrintDialogDeviceSpecificStructure(td, &dialog));
  EXPECT_NE(dialog.m_pd.hDC, nullptr);
  EXPECT_EQ(dialog.GetDeviceName(), "Office");
  // The target device says "P:", yet the dialog shows "TEST:", so the port is not copied from the
  // target device.
  EXPECT_EQ(dialog.GetPortName(), "TEST:");
  const auto* devNames = static_cast<const DEVNAMES*>(GlobalLock(dialog.m_pd.hDevNames));
  // The first name follows the 8-byte structure directly, and wDefault 0 means that the names are
  // not marked as the default printer's.
  EXPECT_EQ(devNames->wDriverOffset, 8);
  EXPECT_EQ(devNames->wDefault, 0);
  GlobalUnlock(dialog.m_pd.hDevNames);
  DeleteDC(dialog.m_pd.hDC);
  GlobalFree(dialog.m_pd.hDevNames);
  GlobalFree(dialog.m_pd.hDevMode);
  // The target device is the caller's to release, with the COM task allocator.
  CoTaskMemFree(td);
}

TEST_F(PrinterSupport, ADocumentPrintsItsPagesThroughIPrint) {
  TempDir out;
  // Set before printing, so that the PDF files land in the test's own folder and go with it.
  ScopedEnv printDir("KRV_PRINT_DIR", out.Path());
  ComPtr<TestDocument> doc;
  ASSERT_EQ(platform::CreateInstance(&doc), S_OK);
  CZebIPrintSupport support("KRV PDF");
  EXPECT_EQ(support.Print(nullptr, 0), E_FAIL);
  ASSERT_EQ(support.Print(doc.Get(), PRINTFLAG_MAYBOTHERUSER), S_OK);
  // The caller's flags are passed on, with PRINTFLAG_RECOMPOSETODEVICE added.
  EXPECT_EQ(doc->flagsSeen, PRINTFLAG_MAYBOTHERUSER | PRINTFLAG_RECOMPOSETODEVICE);
  // A PAGESET with one range: four 4-byte members and one 8-byte PAGERANGE make 24.
  EXPECT_EQ(doc->setSize, 24u);
  // Without a print job the range comes from the document: first page 1 and 3 pages give 1 to 3.
  EXPECT_EQ(doc->range.nFromPage, 1);
  EXPECT_EQ(doc->range.nToPage, 3);
  // The target device: header, the three names, the printer's mode and 36 spare bytes.
  const DVTARGETDEVICE* td = support.GetTargetDevice();
  ASSERT_NE(td, nullptr);
  // Wide names with their zeros: 15 + 8 + 5 = 28 characters, or 56 bytes. The mode thus starts at
  // 68, and the whole takes 68 + 220 + 36 = 324 bytes.
  const size_t names = (std::strlen("KRV PDF Writer") + 1 + std::strlen("KRV PDF") + 1 + std::strlen("PDF:") + 1) * 2;
  EXPECT_EQ(td->tdSize, 12 + names + 220 + 36);
  EXPECT_EQ(td->tdExtDevmodeOffset, 12 + names);
  const std::string file = out / "Three pages.pdf";
  ASSERT_TRUE(std::filesystem::exists(file));
  const std::string first = out / "first.pdf";
  // The next print uses the same document name and so the same file name. Moving the first result
  // away keeps both for the page counts at the end.
  std::filesystem::rename(file, first);

  // A failing page count is returned as it came, and nothing prints.
  doc->pageInfoResult = static_cast<HRESULT>(0x80040154);
  doc->flagsSeen = 0;
  EXPECT_EQ(support.Print(doc.Get(), 0), static_cast<HRESULT>(0x80040154));
  EXPECT_EQ(doc->flagsSeen, 0u);

  // With a print job's description: its dialog's range and current page.
  CPrintInfo info;
  CPrintDialog& pd = *info.m_pPD;
  // Fetches the default printer's handles without showing a dialog. The test frees them below,
  // after the job has used them.
  ASSERT_TRUE(pd.GetDefaults());
  // The dialog's range of 2 to 3 must win over the document's own 1 to 3.
  pd.m_pd.nFromPage = 2;
  pd.m_pd.nToPage = 3;
  info.m_nCurPage = 2;
  CZebIPrintSupport jobSupport(&info);
  doc->pageInfoResult = S_OK;
  ASSERT_EQ(jobSupport.Print(doc.Get(), 0), S_OK);
  EXPECT_EQ(doc->range.nFromPage, 2);
  EXPECT_EQ(doc->range.nToPage, 3);
  // The job's current page reaches the document as the first page number.
  EXPECT_EQ(doc->firstSeen, 2);
  GlobalFree(pd.m_pd.hDevNames);
  GlobalFree(pd.m_pd.hDevMode);
  KRV_NEED_TOOL(HavePdfinfo(), "pdfinfo (poppler-utils)");
  EXPECT_EQ(PdfPages(first), 3);
  EXPECT_EQ(PdfPages(file), 2);
}

TEST_F(PrinterSupport, TheSetupDialogMakesTheChosenPrinterTheApplications) {
  ASSERT_TRUE(CZebPrinterSupport::SetDefaultPrinterA("Office"));
  app_.SetActualPrinter("Office");
  {
    // With no display the dialog cannot open. That has to count as a cancel and leave the selected
    // printer alone.
    DisplayEnvironment none(nullptr);
    CZebPrinterSetupDialog dialog(nullptr);
    EXPECT_EQ(dialog.m_pd.Flags, PD_PRINTSETUP | 0x14000Cu);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_STREQ(app_.GetActualPrinter(), "Office");
  }
  TempDir shots;  // the run's folder when it names one
  const char* given = std::getenv("KRV_UI_SHOTS");
  // The value is copied into a string before the variable is set again below, since the pointer
  // from getenv may not survive that.
  const std::string folder = given != nullptr && *given != 0 ? given : shots.Path();
  ScopedEnv shotFolder("KRV_UI_SHOTS", folder);
  // Must be in place before DoModal, which returns only when the dialog is closed. The responder
  // checks that the application's printer is preselected, picks another and presses OK.
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    EXPECT_EQ(r.Caption(), "Print Setup");
    EXPECT_EQ(r.Item(cmb4).Text(), "Office");
    r.Item(cmb4).Select("KRV PDF");
    EXPECT_TRUE(r.Shot("printer-setup"));
    r.Item(IDOK).Click();
  });
  CZebPrinterSetupDialog dialog(nullptr);
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_STREQ(app_.GetActualPrinter(), "KRV PDF");
  // The application takes over the dialog's own handle instead of a copy, so the test must not
  // free it.
  EXPECT_EQ(app_.m_hDevNames, dialog.m_pd.hDevNames);
  PRINTDLGA pd{};
  ASSERT_TRUE(app_.GetPrinterDeviceDefaults(&pd));
  CPrintDialog selected(TRUE);
  selected.m_pd.hDevNames = pd.hDevNames;
  EXPECT_EQ(selected.GetDeviceName(), "KRV PDF");
  EXPECT_TRUE(std::filesystem::exists(folder + "/printer-setup.png"));
}

TEST_F(PrinterSupport, PreparingAPreviewTakesTheDefaultPrinterAndThePageDescription) {
  CPrintInfo info;
  // A preview takes the default printer without asking, so no dialog answer is prepared for this
  // part.
  info.m_bPreview = TRUE;
  info.SetMaxPage(4);
  app_.m_nNumPreviewPages = 2;
  ASSERT_TRUE(_ZebDoPreparePrinting(&info));
  EXPECT_NE(info.m_pPD->m_pd.hDC, nullptr);
  EXPECT_EQ(info.m_pPD->GetDeviceName(), DefaultPrinter());
  // The document's last page, 4, becomes the end of the dialog's range.
  EXPECT_EQ(info.m_pPD->m_pd.nToPage, 4);
  EXPECT_EQ(info.m_nNumPreviewPages, 2u);
  // Two formats, each ended by a line break: one for a single page and one for a pair of page
  // numbers.
  EXPECT_EQ(info.m_strPageDesc, "Page %u\nPages %u-%u\n");

  // Printing asks the print dialog: cancelled, no job.
  CPrintInfo asked;
  ScopedPrintDialogAnswer cancel(false);
  EXPECT_FALSE(_ZebDoPreparePrinting(&asked));
  ASSERT_EQ(cancel.Requests().size(), 1u);
  // The request must be for the print dialog and not for its set-up form.
  EXPECT_FALSE(cancel.Requests()[0].setup);
}
