// Printer support of the framework: one current printer per application (the name the
// application object keeps), a printer's settings read and changed through the print spooler,
// the chosen printer kept in a storage, the chosen printer made the default for a while, printing
// a document object through IPrint, the printer set-up dialog and the helpers that describe a
// printer to document objects (target devices).
#pragma once

#include <memory>
#include <string>

#include "platform/com/PrintInterfaces.h"
#include "platform/ui/Print.h"

class CWnd;
class CZEBBaseWinApp;
class CZEBLegacyStorageWrapper;

class CZebPrinterSupport {
 public:
  explicit CZebPrinterSupport(const char* printerName);
  virtual ~CZebPrinterSupport();
  CZebPrinterSupport(const CZebPrinterSupport&) = delete;
  CZebPrinterSupport& operator=(const CZebPrinterSupport&) = delete;

  const WCHAR* GetPrnName() const { return m_strPrnName.c_str(); }
  // Opens the printer and reads its level-2 information; a record without a device mode gets
  // one from the document properties (a copy the object owns). FALSE when anything fails.
  BOOL GetPrinterInfo();
  // The printer is open and its information carries a device mode.
  BOOL ChkValidObj() const;
  // The document properties on the information's device mode, in place, with `mode`
  // (DM_IN_BUFFER, DM_IN_PROMPT, DM_OUT_BUFFER); TRUE on IDOK.
  BOOL DocumentPropertiesA(DWORD mode, CWnd* wnd);
  // The printer's document-properties dialog, then the settings written back.
  BOOL SetupPrinter(CWnd* parent);
  // What GetPrinterInfo read (null before): the wide level-2 information and its mode's size.
  const PRINTER_INFO_2W* GetPrinterInfo2() const { return m_pPrinterInfo; }
  DWORD GetDevModeSize() const { return m_dwDevModeSize; }

  // The spooler's default printer.
  static BOOL GetDefaultPrinterA(std::string& name);
  static BOOL SetDefaultPrinterA(const char* name);
  // Remembers the application whose current printer the classes use; its current printer becomes
  // the default printer's name. FALSE without an application or a default printer.
  static BOOL InitZEBPrinterAppInstance(CZEBBaseWinApp* app);
  // Empties the application's current printer and forgets the application.
  static void ExitZEBPrinterAppInstance();

 protected:
  virtual void BaseInit();
  virtual void FreeResources();
  // Writes the level-2 information back; then WM_DEVMODECHANGE with the printer's name to the
  // process's top-level windows.
  BOOL SetPrinterInfo();

  // The application (null when none is known) and what the classes do with it.
  static bool HasApp() { return s_pApp != nullptr; }
  static std::string AppPrinterName();
  static void SetAppPrinterName(const char* name);
  static BOOL AppPrinterDeviceDefaults(PRINTDLGA* dialog);
  static void AppSelectPrinter(HGLOBAL devNames, HGLOBAL devMode);

  HANDLE m_hPrinter = nullptr;
  HGLOBAL m_hPrinterInfo = nullptr;  // PRINTER_INFO_2W and what it points to
  PRINTER_INFO_2W* m_pPrinterInfo = nullptr;
  HGLOBAL m_hDevMode = nullptr;  // the own device mode, when the information has none
  std::u16string m_strPrnName;
  DWORD m_dwDevModeSize = 0;

 private:
  friend class CZebPrinterSetupDialog;
  static CZEBBaseWinApp* s_pApp;
};

// The application's current printer in a storage, as the text "SelectedPrinter".
class CZebPrinterPersistance : public CZebPrinterSupport {
 public:
  explicit CZebPrinterPersistance(IUnknown* storage);
  ~CZebPrinterPersistance() override;
  // A stored printer that exists becomes the application's current and selected printer; FALSE
  // without storage, application or such a printer.
  BOOL RestoreSelectedPrinter();
  BOOL StoreSelectedPrinter();

 protected:
  std::unique_ptr<CZEBLegacyStorageWrapper> m_stg;
};

// Makes the application's current printer the default printer while it lives.
class CZebDefaultPrintSupport : public CZebPrinterSupport {
 public:
  CZebDefaultPrintSupport();
  // Puts the remembered default back when it switched.
  ~CZebDefaultPrintSupport() override;
  // Switches once; the switched flag.
  BOOL SwitchDefPrinterToSelectedPrinter();

 protected:
  std::string m_strPrevDefPrinter;
  int m_bSwitched = 0;
};

// Prints a document object on a printer through its IPrint.
class CZebIPrintSupport : public CZebPrinterSupport {
 public:
  // An empty name: the application's printer (its device defaults, else its current printer).
  explicit CZebIPrintSupport(const char* printerName);
  // The printer of the print dialog of `printInfo` (not owned), its page range and current page.
  explicit CZebIPrintSupport(CPrintInfo* printInfo);
  ~CZebIPrintSupport() override;
  // One page range: the print info's, else all the document's pages (IPrint::GetPageInfo, whose
  // failure is returned). E_FAIL without a document or a target device.
  HRESULT Print(IPrint* print, DWORD flags);
  const DVTARGETDEVICE* GetTargetDevice() const { return m_pTargetDevice; }

 protected:
  void BaseInit() override;
  void FreeResources() override;
  // The target device of the printer's information (task memory).
  BOOL GetPrinterDevInfo();

  DVTARGETDEVICE* m_pTargetDevice = nullptr;
  CPrintInfo* m_pPrintInfo = nullptr;
};

// The set-up-only print dialog on the application's printer; IDOK makes the chosen printer the
// application's current and selected one.
class CZebPrinterSetupDialog : public CPrintDialog {
 public:
  explicit CZebPrinterSetupDialog(CWnd* parent);
  INT_PTR DoModal() override;
};

// A context for a target device: the display's for none.
HDC _ZebOleCreateDC(DVTARGETDEVICE* device);
// A wide target device (task memory) from 8-bit device names and mode; FALSE without `out` or
// memory.
BOOL _ZebOleCreateTargetDevice(DEVNAMES* names, DEVMODEA* mode, DVTARGETDEVICE** out);
// The dialog's printer context, device names and mode for the target device's printer.
BOOL _ZebInitPrintDialogDeviceSpecificStructure(DVTARGETDEVICE* device, CPrintDialog* dialog);
// Device names and mode (movable global memory, the caller's) of a printer.
BOOL _ZebGetPrinterDevice(const WCHAR* printer, HGLOBAL* devNames, HGLOBAL* devMode);
// A view's preparation of a print job: the print dialog or the default printer, the printer
// context, the preview pages and the page description format (string 61508 of the program).
BOOL _ZebDoPreparePrinting(CPrintInfo* info);
