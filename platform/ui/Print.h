// Printing: the print spooler's calls over the toolkit's print support, printing contexts, the
// print dialogs and the class library's print dialog and job description. Not in Afx.h.
//
// Printers are the ones the toolkit's print support finds (the desktop's print system, when the
// machine has one) and "KRV PDF", always there, which writes PDF files. The spooler keeps its own
// default printer (at first the print system's default, else "KRV PDF") and the device modes
// programs set, in the user's registry hive under "Software\Quendra\Print Spooler"; the desktop's
// own default printer is never changed. Texts of the A calls are UTF-8, of the W calls UTF-16.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/storage/Storage.h"
#include "platform/ui/DC.h"
#include "platform/ui/WinApp.h"
#include "platform/win/CommonDialogs.h"

// ---- Device modes -------------------------------------------------------------------------------

inline constexpr int CCHDEVICENAME = 32;
inline constexpr int CCHFORMNAME = 32;
inline constexpr WORD DM_SPECVERSION = 0x0401;

// The 8-bit device mode: 156 bytes, then dmDriverExtra bytes of the driver's own.
struct DEVMODEA {
  BYTE dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  short dmOrientation;
  short dmPaperSize;
  short dmPaperLength;  // tenths of a millimetre
  short dmPaperWidth;
  short dmScale;
  short dmCopies;
  short dmDefaultSource;
  short dmPrintQuality;  // dots per inch, or a negative DMRES_ value
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  BYTE dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
static_assert(sizeof(DEVMODEA) == 156, "the host's 8-bit device mode");

// The wide device mode: the names are 32 UTF-16 units, 220 bytes, then the driver's bytes.
struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  short dmOrientation;
  short dmPaperSize;
  short dmPaperLength;
  short dmPaperWidth;
  short dmScale;
  short dmCopies;
  short dmDefaultSource;
  short dmPrintQuality;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
static_assert(sizeof(DEVMODEW) == 220, "the host's wide device mode");
using DEVMODE = DEVMODEA;
using LPDEVMODEA = DEVMODEA*;
using LPDEVMODEW = DEVMODEW*;

// dmFields: which members carry a value.
inline constexpr DWORD DM_ORIENTATION = 0x00000001;
inline constexpr DWORD DM_PAPERSIZE = 0x00000002;
inline constexpr DWORD DM_PAPERLENGTH = 0x00000004;
inline constexpr DWORD DM_PAPERWIDTH = 0x00000008;
inline constexpr DWORD DM_SCALE = 0x00000010;
inline constexpr DWORD DM_COPIES = 0x00000100;
inline constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
inline constexpr DWORD DM_PRINTQUALITY = 0x00000400;
inline constexpr DWORD DM_COLOR = 0x00000800;
inline constexpr DWORD DM_DUPLEX = 0x00001000;
inline constexpr DWORD DM_YRESOLUTION = 0x00002000;
inline constexpr DWORD DM_COLLATE = 0x00008000;
inline constexpr DWORD DM_FORMNAME = 0x00010000;
inline constexpr short DMORIENT_PORTRAIT = 1;
inline constexpr short DMORIENT_LANDSCAPE = 2;
inline constexpr short DMPAPER_LETTER = 1;
inline constexpr short DMPAPER_LEGAL = 5;
inline constexpr short DMPAPER_A3 = 8;
inline constexpr short DMPAPER_A4 = 9;
inline constexpr short DMPAPER_A5 = 11;

// DocumentProperties modes: DM_OUT_BUFFER writes the result to the output mode, DM_IN_BUFFER
// merges the input mode's fields into the printer's, DM_IN_PROMPT shows the properties dialog.
// Mode 0 answers the size of the printer's device mode.
inline constexpr DWORD DM_UPDATE = 1;
inline constexpr DWORD DM_COPY = 2;
inline constexpr DWORD DM_PROMPT = 4;
inline constexpr DWORD DM_MODIFY = 8;
inline constexpr DWORD DM_OUT_BUFFER = DM_COPY;
inline constexpr DWORD DM_IN_PROMPT = DM_PROMPT;
inline constexpr DWORD DM_IN_BUFFER = DM_MODIFY;

// ---- The spooler --------------------------------------------------------------------------------

struct PRINTER_INFO_2A {
  LPSTR pServerName;
  LPSTR pPrinterName;
  LPSTR pShareName;
  LPSTR pPortName;
  LPSTR pDriverName;
  LPSTR pComment;
  LPSTR pLocation;
  DEVMODEA* pDevMode;  // null for a printer whose record carries none
  LPSTR pSepFile;
  LPSTR pPrintProcessor;
  LPSTR pDatatype;
  LPSTR pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};
struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  DEVMODEW* pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};
struct PRINTER_DEFAULTSA {
  LPSTR pDatatype;
  DEVMODEA* pDevMode;
  DWORD DesiredAccess;
};
struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  DEVMODEW* pDevMode;
  DWORD DesiredAccess;
};
inline constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x00000001;
inline constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
inline constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
inline constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;
inline constexpr DWORD PRINTER_ENUM_DEFAULT = 0x00000001;
inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
inline constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;
inline constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x00000004;
inline constexpr DWORD PRINTER_ACCESS_USE = 0x00000008;
inline constexpr DWORD PRINTER_ALL_ACCESS = 0x000F000C;

// A printer by name: FALSE (ERROR_INVALID_PRINTER_NAME) for a name no printer has.
BOOL OpenPrinterA(LPCSTR name, HANDLE* printer, PRINTER_DEFAULTSA* defaults);
BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, PRINTER_DEFAULTSW* defaults);
BOOL ClosePrinter(HANDLE printer);
// Level 2 only: the record, its texts and device mode in `buffer`; FALSE with
// ERROR_INSUFFICIENT_BUFFER and the size in *needed when it is too small.
BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, DWORD* needed);
BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, DWORD* needed);
// Level 2: keeps the record's device mode as the printer's (for the user), and
// PRINTER_ATTRIBUTE_DEFAULT makes it the default printer. The other members are the printer's.
BOOL SetPrinterA(HANDLE printer, DWORD level, LPBYTE info, DWORD command);
BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD command);
// Level 2 records of every printer (PRINTER_ENUM_DEFAULT: the default printer only).
BOOL EnumPrintersA(DWORD flags, LPSTR server, DWORD level, LPBYTE buffer, DWORD size, DWORD* needed, DWORD* returned);
// The printer's device mode: see DM_OUT_BUFFER and the others. IDOK, IDCANCEL when the dialog
// was cancelled, the size for mode 0, -1 on failure.
LONG DocumentPropertiesA(HWND owner, HANDLE printer, LPSTR device, DEVMODEA* out, DEVMODEA* in, DWORD mode);
LONG DocumentPropertiesW(HWND owner, HANDLE printer, LPWSTR device, DEVMODEW* out, DEVMODEW* in, DWORD mode);
// The spooler's default printer; with a buffer too small FALSE (ERROR_INSUFFICIENT_BUFFER) and the
// characters needed (with the terminator) in *size.
BOOL GetDefaultPrinterA(LPSTR buffer, DWORD* size);
BOOL GetDefaultPrinterW(LPWSTR buffer, DWORD* size);
// A null or empty name: the first printer. FALSE for an unknown printer.
BOOL SetDefaultPrinterA(LPCSTR name);
BOOL SetDefaultPrinterW(LPCWSTR name);

// ---- Printing contexts --------------------------------------------------------------------------

inline constexpr int PHYSICALWIDTH = 110;
inline constexpr int PHYSICALHEIGHT = 111;
inline constexpr int PHYSICALOFFSETX = 112;
inline constexpr int PHYSICALOFFSETY = 113;
inline constexpr int SP_ERROR = -1;

struct DOCINFOA {
  int cbSize;
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;  // a file the printout goes to (the PDF printer's file)
  LPCSTR lpszDatatype;
  DWORD fwType;
};
struct DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
};
using DOCINFO = DOCINFOA;

// "DISPLAY" as driver (or device) makes a context of the screen; otherwise the printer named by
// `device` with `mode` (null: its own), a printing context (GetDeviceCaps: its page in dots at
// its resolution). Freed with DeleteDC.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA* mode);
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode);
inline HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA* mode) {
  return CreateDCA(driver, device, port, mode);
}
// A print job on a printing context: the job number (> 0) or SP_ERROR. "KRV PDF" writes to
// lpszOutput, else $KRV_PRINT_DIR/<document name>.pdf, else the user's documents folder.
int StartDocA(HDC dc, const DOCINFOA* info);
int StartDocW(HDC dc, const DOCINFOW* info);
inline int StartDoc(HDC dc, const DOCINFOA* info) { return StartDocA(dc, info); }
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
// Ends the job without its printout (the PDF file is removed).
int AbortDoc(HDC dc);

// ---- Print dialogs ------------------------------------------------------------------------------

// Device names: offsets (in characters) of the driver, device and port names from the start of
// the record, each text ending in a zero; wDefault DN_DEFAULTPRN for the default printer.
struct DEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;
  WORD wDefault;
};
inline constexpr WORD DN_DEFAULTPRN = 0x0001;

using LPPRINTHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using LPSETUPHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
struct PRINTDLGA {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;   // movable global memory: DEVMODEA
  HGLOBAL hDevNames;  // movable global memory: DEVNAMES and its texts
  HDC hDC;
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
  LPPRINTHOOKPROC lpfnPrintHook;
  LPSETUPHOOKPROC lpfnSetupHook;
  LPCSTR lpPrintTemplateName;
  LPCSTR lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
};
using PRINTDLG = PRINTDLGA;
using LPPRINTDLGA = PRINTDLGA*;

inline constexpr DWORD PD_ALLPAGES = 0x00000000;
inline constexpr DWORD PD_SELECTION = 0x00000001;
inline constexpr DWORD PD_PAGENUMS = 0x00000002;
inline constexpr DWORD PD_NOSELECTION = 0x00000004;
inline constexpr DWORD PD_NOPAGENUMS = 0x00000008;
inline constexpr DWORD PD_COLLATE = 0x00000010;
inline constexpr DWORD PD_PRINTTOFILE = 0x00000020;
inline constexpr DWORD PD_PRINTSETUP = 0x00000040;
inline constexpr DWORD PD_NOWARNING = 0x00000080;
inline constexpr DWORD PD_RETURNDC = 0x00000100;
inline constexpr DWORD PD_RETURNIC = 0x00000200;
inline constexpr DWORD PD_RETURNDEFAULT = 0x00000400;
inline constexpr DWORD PD_SHOWHELP = 0x00000800;
inline constexpr DWORD PD_USEDEVMODECOPIES = 0x00040000;
inline constexpr DWORD PD_USEDEVMODECOPIESANDCOLLATE = 0x00040000;
inline constexpr DWORD PD_DISABLEPRINTTOFILE = 0x00080000;
inline constexpr DWORD PD_HIDEPRINTTOFILE = 0x00100000;
inline constexpr DWORD PD_NONETWORKBUTTON = 0x00200000;

// Control ids of the print dialogs, as the host's dialog headers name them: the printer combo
// box and its properties button, the paper size, the orientation, the page range and the copies.
inline constexpr int cmb4 = 0x0473;   // printer
inline constexpr int psh2 = 0x0401;   // properties
inline constexpr int cmb2 = 0x0471;   // paper size
inline constexpr int rad1 = 0x0420;   // portrait (setup) / all pages (print)
inline constexpr int rad2 = 0x0421;   // landscape (setup) / selection (print)
inline constexpr int rad3 = 0x0422;   // pages (print)
// edt1 (0x0480, CommonDialogs.h): from page
inline constexpr int edt2 = 0x0481;   // to page
inline constexpr int edt3 = 0x0482;   // copies
inline constexpr int stc12 = 0x043B;  // the printer's port ("Where:")

// The print dialog ("Print"; "Print Setup" with PD_PRINTSETUP) on the printer of hDevNames (else
// the default printer) with the mode of hDevMode; TRUE with new hDevNames/hDevMode (and hDC with
// PD_RETURNDC). PD_RETURNDEFAULT answers the default printer's without a dialog (both handles must
// be null). FALSE when cancelled; without a display and without a test answer, cancelled.
BOOL PrintDlgA(PRINTDLGA* dialog);
inline BOOL PrintDlg(PRINTDLGA* dialog) { return PrintDlgA(dialog); }

// ---- The class library --------------------------------------------------------------------------

class CWnd;

// The print dialog of the class library; with printSetupOnly the set-up dialog (PD_PRINTSETUP),
// else the print dialog returning a context (PD_RETURNDC).
class CPrintDialog {
 public:
  explicit CPrintDialog(BOOL printSetupOnly,
                        DWORD flags = PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE |
                                      PD_NOSELECTION,
                        CWnd* parent = nullptr);
  virtual ~CPrintDialog();
  CPrintDialog(const CPrintDialog&) = delete;
  CPrintDialog& operator=(const CPrintDialog&) = delete;
  // IDOK or IDCANCEL.
  virtual INT_PTR DoModal();
  // The default printer's names and mode in m_pd (no dialog).
  BOOL GetDefaults();
  // The context of the chosen printer (made by the dialog, or by CreatePrinterDC).
  HDC GetPrinterDC() const { return m_pd.hDC; }
  HDC CreatePrinterDC();
  DEVMODEA* GetDevMode() const;  // locked; null without a mode
  std::string GetDriverName() const;
  std::string GetDeviceName() const;
  std::string GetPortName() const;
  int GetCopies() const;
  int GetFromPage() const { return m_pd.nFromPage; }
  int GetToPage() const { return m_pd.nToPage; }
  BOOL PrintAll() const { return !PrintRange() && !PrintSelection(); }
  BOOL PrintRange() const { return (m_pd.Flags & PD_PAGENUMS) != 0; }
  BOOL PrintSelection() const { return (m_pd.Flags & PD_SELECTION) != 0; }
  BOOL PrintCollate() const { return (m_pd.Flags & PD_COLLATE) != 0; }

  PRINTDLGA m_pd{};

 protected:
  CWnd* m_pParentWnd;
};

// A print job's description, as a view's printing takes it through its steps.
struct CPrintInfo {
  CPrintInfo();
  ~CPrintInfo();
  CPrintInfo(const CPrintInfo&) = delete;
  CPrintInfo& operator=(const CPrintInfo&) = delete;
  void SetMinPage(UINT page) { m_pPD->m_pd.nMinPage = static_cast<WORD>(page); }
  void SetMaxPage(UINT page) { m_pPD->m_pd.nMaxPage = static_cast<WORD>(page); }
  UINT GetMinPage() const { return m_pPD->m_pd.nMinPage; }
  UINT GetMaxPage() const { return m_pPD->m_pd.nMaxPage; }
  UINT GetFromPage() const { return m_pPD->m_pd.nFromPage; }
  UINT GetToPage() const { return m_pPD->m_pd.nToPage; }
  UINT GetOffsetPage() const { return m_nOffsetPage; }

  CPrintDialog* m_pPD;  // owned
  BOOL m_bDocObject = FALSE;
  DWORD m_dwFlags = 0;  // PRINTFLAG_* of a document object's print
  int m_nOffsetPage = 0;
  BOOL m_bDirect = FALSE;
  BOOL m_bPreview = FALSE;
  BOOL m_bContinuePrinting = TRUE;
  UINT m_nCurPage = 1;
  UINT m_nNumPreviewPages = 0;
  std::string m_strPageDesc;
  void* m_lpUserData = nullptr;
  CRect m_rectDraw;
  UINT m_nJobNumber = static_cast<UINT>(SP_ERROR);
};

// ---- Tests --------------------------------------------------------------------------------------

namespace platform::ui {

// A printer of one test while it lives: queued locally, writing PDF files as "KRV PDF" does (to
// lpszOutput or the print folder). Without its own device mode, its level-2 record carries none
// (the document properties still give one).
class ScopedTestPrinter {
 public:
  explicit ScopedTestPrinter(std::string name, bool withDevMode = true,
                             std::string port = "TEST:", std::string driver = "KRV Test Driver");
  ~ScopedTestPrinter();
  ScopedTestPrinter(const ScopedTestPrinter&) = delete;
  ScopedTestPrinter& operator=(const ScopedTestPrinter&) = delete;
  const std::string& Name() const { return m_name; }

 private:
  std::string m_name;
};

// Answers every print dialog (PrintDlg, CPrintDialog, the document properties' prompt) while it
// lives, innermost first: the function gets the printer the dialog would open on and the device
// mode it shows (which it may change) and answers whether it was confirmed and the printer chosen
// (empty: the one it opened on). The requests are kept.
struct PrintDialogRequest {
  bool setup = false;       // the set-up dialog
  bool properties = false;  // the document properties of one printer
  std::string printer;
  DWORD flags = 0;
};
class ScopedPrintDialogAnswer {
 public:
  using Answer = std::function<bool(const PrintDialogRequest& request, DEVMODEW& mode, std::string& printer)>;
  explicit ScopedPrintDialogAnswer(Answer answer);
  template <typename F>
  requires std::is_invocable_r_v<bool, F&, const PrintDialogRequest&, DEVMODEW&, std::string&>
  explicit ScopedPrintDialogAnswer(F answer) : ScopedPrintDialogAnswer(Answer(std::move(answer))) {}
  // Confirms with `printer` (empty: as it opened) or cancels.
  explicit ScopedPrintDialogAnswer(bool confirm, std::string printer = "");
  ~ScopedPrintDialogAnswer();
  ScopedPrintDialogAnswer(const ScopedPrintDialogAnswer&) = delete;
  ScopedPrintDialogAnswer& operator=(const ScopedPrintDialogAnswer&) = delete;
  const std::vector<PrintDialogRequest>& Requests() const { return m_requests; }

  // The innermost answer's (used by the printing files).
  static ScopedPrintDialogAnswer* Current();
  bool Run(const PrintDialogRequest& request, DEVMODEW& mode, std::string& printer);

 private:
  Answer m_answer;
  std::vector<PrintDialogRequest> m_requests;
  ScopedPrintDialogAnswer* m_outer;
};

}  // namespace platform::ui
