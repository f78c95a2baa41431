// Printer support over the print spooler: a printer's settings, the default printer, printing
// through IPrint, the set-up dialog and the target-device helpers. The storage side is
// ZebPrinterPersistance.cpp (the application's header and the storage classes' do not meet).
#include "framework/commands/ZebPrinterSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "framework/commands/ZEBContextMenuManager.h"
#include "platform/com/Automation.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"

// Reads a printer's level 2 record from the spooler, lets the driver's dialog edit its device
// mode, writes it back, and turns it into the target device that an OLE object's IPrint needs. The
// support objects load lazily: the name is fixed at construction, and the spooler is asked when
// settings or a target device are first wanted. The application pointer here is shared by the
// static forwarders, so it must be set before they have any effect. The free functions convert
// between the two forms of a printer choice, the DEVNAMES and DEVMODE handles of print dialogs and
// the single-block DVTARGETDEVICE, and prepare a print job from them.
CZEBBaseWinApp* CZebPrinterSupport::s_pApp = nullptr;

namespace {

constexpr UINT kPageDescriptionString = 61508;  // the class library's page description format

// The size of a target device's header: size and four offsets.
constexpr size_t kTargetHeader = 12;

// Copies the terminating zero as well, so the target needs (size + 1) * 2 bytes: "LPT1:" takes 12.
void PutText16(BYTE* target, const std::u16string& text) {
  std::memcpy(target, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

// Reads text at a byte offset inside the device block; an offset of 0 or past the end gives empty
// text. The scan stops at a zero or at the block's end, so with tdSize 20 and offset 12 it reads
// at most 4 units. Each unit is copied with memcpy because the offset may be odd.
std::u16string Text16At(const DVTARGETDEVICE* device, WORD offset) {
  if (offset == 0 || offset >= device->tdSize) return {};
  const BYTE* at = reinterpret_cast<const BYTE*>(device) + offset;
  const size_t units = (device->tdSize - offset) / 2;
  std::u16string text;
  for (size_t i = 0; i < units; ++i) {
    char16_t c;
    std::memcpy(&c, at + 2 * i, 2);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// The send waits for the receivers, so callers can pass the text of a local string. The timeout of
// 1000 ms keeps a hung window from blocking the caller for good, and the result is ignored.
void Broadcast(UINT message, const char* text) {
  DWORD_PTR result = 0;
  ::SendMessageTimeout(HWND_BROADCAST, message, 0, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 1000, &result);
}

}  // namespace

// ---- CZebPrinterSupport ----

CZebPrinterSupport::CZebPrinterSupport(const char* printerName)
    : m_strPrnName(platform::Utf8ToUtf16(printerName != nullptr ? printerName : "")) {
  // Only clears the members; the printer is not opened until GetPrinterInfo.
  CZebPrinterSupport::BaseInit();
}

CZebPrinterSupport::~CZebPrinterSupport() { CZebPrinterSupport::FreeResources(); }

// Sets the members without freeing anything, so calling it while handles are held would lose them.
void CZebPrinterSupport::BaseInit() {
  m_hPrinter = nullptr;
  m_hPrinterInfo = nullptr;
  m_pPrinterInfo = nullptr;
  m_hDevMode = nullptr;
  m_dwDevModeSize = 0;
}

// Frees what GetPrinterInfo acquired and nulls each member, so a second call does nothing. The
// record and the separate device mode go together because the record's pDevMode may point into the
// latter. The printer name stays, which lets GetPrinterInfo open the printer again.
void CZebPrinterSupport::FreeResources() {
  if (m_hPrinterInfo != nullptr) {
    GlobalUnlock(m_hPrinterInfo);
    GlobalFree(m_hPrinterInfo);
  }
  m_hPrinterInfo = nullptr;
  m_pPrinterInfo = nullptr;
  if (m_hPrinter != nullptr) ::ClosePrinter(m_hPrinter);
  m_hPrinter = nullptr;
  if (m_hDevMode != nullptr) {
    GlobalUnlock(m_hDevMode);
    GlobalFree(m_hDevMode);
  }
  m_hDevMode = nullptr;
  m_dwDevModeSize = 0;
}

// Loads the printer afresh, dropping the earlier handle and record first. A failure part way can
// leave the handle and record in place, but pDevMode is then still null and ChkValidObj rejects
// them; the next load or the destructor frees them.
BOOL CZebPrinterSupport::GetPrinterInfo() {
  CZebPrinterSupport::FreeResources();
  if (!::OpenPrinterW(m_strPrnName.c_str(), &m_hPrinter, nullptr)) {
    m_hPrinter = nullptr;
    return FALSE;
  }
  DWORD needed = 0;
  // The first call passes no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER while
  // reporting the size. That size covers the strings and device mode stored behind the structure,
  // so it is larger than PRINTER_INFO_2W itself.
  if (!::GetPrinterW(m_hPrinter, 2, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
  if (needed == 0) return FALSE;
  m_hPrinterInfo = GlobalAlloc(GPTR, needed);
  if (m_hPrinterInfo == nullptr) return FALSE;
  m_pPrinterInfo = static_cast<PRINTER_INFO_2W*>(GlobalLock(m_hPrinterInfo));
  if (!::GetPrinterW(m_hPrinter, 2, reinterpret_cast<LPBYTE>(m_pPrinterInfo), needed, &needed)) return FALSE;
  if (m_pPrinterInfo->pDevMode != nullptr) {
    // The driver's private bytes follow the public part: dmSize 220 with dmDriverExtra 1000 makes
    // 1220 bytes to copy.
    m_dwDevModeSize = m_pPrinterInfo->pDevMode->dmSize + m_pPrinterInfo->pDevMode->dmDriverExtra;
    return TRUE;
  }
  // No device mode in the record: the document properties give the printer's.
  const LONG size = ::DocumentPropertiesW(nullptr, m_hPrinter, m_strPrnName.data(), nullptr, nullptr, 0);
  // With mode 0 the call returns the number of bytes a full device mode needs; zero or less means
  // it failed.
  if (size <= 0) return FALSE;
  m_hDevMode = GlobalAlloc(GPTR, static_cast<SIZE_T>(size));
  if (m_hDevMode == nullptr) return FALSE;
  auto* mode = static_cast<DEVMODEW*>(GlobalLock(m_hDevMode));
  if (::DocumentPropertiesW(nullptr, m_hPrinter, m_strPrnName.data(), mode, nullptr, DM_OUT_BUFFER) != IDOK)
    return FALSE;
  m_dwDevModeSize = static_cast<DWORD>(size);
  // Hooked into the record only after the driver has filled it, so later code finds the mode in
  // one place whichever way it was obtained. The memory still belongs to m_hDevMode.
  m_pPrinterInfo->pDevMode = mode;
  return TRUE;
}

// True only after a complete load. The device mode is part of the test because the record's memory
// can exist without one.
BOOL CZebPrinterSupport::ChkValidObj() const {
  return m_hPrinter != nullptr && m_pPrinterInfo != nullptr && m_pPrinterInfo->pDevMode != nullptr;
}

// Works on the wide device mode, loading the printer first if needed. The same buffer is input and
// output, so the driver's changes land directly in the loaded record, and nothing reaches the
// spooler until SetPrinterInfo. A cancelled dialog gives FALSE.
BOOL CZebPrinterSupport::DocumentPropertiesA(DWORD mode, CWnd* wnd) {
  if (!ChkValidObj() && !GetPrinterInfo()) return FALSE;
  DEVMODEW* devMode = m_pPrinterInfo->pDevMode;
  return ::DocumentPropertiesW(wnd != nullptr ? wnd->GetSafeHwnd() : nullptr, m_hPrinter, m_strPrnName.data(), devMode,
                               devMode, mode) == IDOK;
}

// Writes the loaded record back and does not load one itself. The broadcast follows only a
// successful write, so that other programs reread settings that are already in place.
BOOL CZebPrinterSupport::SetPrinterInfo() {
  if (!ChkValidObj()) return FALSE;
  if (!::SetPrinterW(m_hPrinter, 2, reinterpret_cast<LPBYTE>(m_pPrinterInfo), 0)) return FALSE;
  const std::string name = platform::Utf16ToUtf8(m_strPrnName);
  Broadcast(WM_DEVMODECHANGE, name.c_str());
  return TRUE;
}

// The driver's dialog starts from the current mode and writes the user's choices into it; on
// cancel the spooler is not touched.
BOOL CZebPrinterSupport::SetupPrinter(CWnd* parent) {
  if (!DocumentPropertiesA(DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER, parent)) return FALSE;
  return SetPrinterInfo();
}

// The spooler's own calls on every platform: the default printer is the spooler's.
BOOL CZebPrinterSupport::GetDefaultPrinterA(std::string& name) {
  char buffer[1024] = {};
  DWORD size = sizeof buffer;
  // A name that does not fit the buffer counts as failure, and the caller's string is changed only
  // on success.
  if (!::GetDefaultPrinterA(buffer, &size) || buffer[0] == 0) return FALSE;
  name = buffer;
  return TRUE;
}

BOOL CZebPrinterSupport::SetDefaultPrinterA(const char* name) {
  if (name == nullptr) return FALSE;
  if (!::SetDefaultPrinterA(name)) return FALSE;
  // The text names the settings section that changed, which is how receivers of this message tell
  // what to reread.
  Broadcast(WM_WININICHANGE, "windows");
  return TRUE;
}

// The pointer is kept even when FALSE is returned for want of a default printer, so the forwarders
// work from then on. Passing null detaches the application.
BOOL CZebPrinterSupport::InitZEBPrinterAppInstance(CZEBBaseWinApp* app) {
  s_pApp = app;
  if (app == nullptr) return FALSE;
  std::string name;
  if (!GetDefaultPrinterA(name)) return FALSE;
  app->SetActualPrinter(name.c_str());
  return TRUE;
}

// Clears the application's printer name before letting go of the pointer; the forwarders then
// answer with an empty name or FALSE, or do nothing.
void CZebPrinterSupport::ExitZEBPrinterAppInstance() {
  if (s_pApp != nullptr) s_pApp->SetActualPrinter("");
  s_pApp = nullptr;
}

// This and the next three functions let the persistence code reach the application without
// including its header.
std::string CZebPrinterSupport::AppPrinterName() { return s_pApp != nullptr ? s_pApp->GetActualPrinter() : ""; }

void CZebPrinterSupport::SetAppPrinterName(const char* name) {
  if (s_pApp != nullptr) s_pApp->SetActualPrinter(name);
}

BOOL CZebPrinterSupport::AppPrinterDeviceDefaults(PRINTDLGA* dialog) {
  return s_pApp != nullptr && s_pApp->GetPrinterDeviceDefaults(dialog);
}

// TRUE has the application free the names and mode it held before. It keeps the new handles, so
// callers must not free them afterwards.
void CZebPrinterSupport::AppSelectPrinter(HGLOBAL devNames, HGLOBAL devMode) {
  if (s_pApp != nullptr) s_pApp->SelectPrinter(devNames, devMode, TRUE);
}

// ---- CZebDefaultPrintSupport ----

CZebDefaultPrintSupport::CZebDefaultPrintSupport() : CZebPrinterSupport(nullptr) {
  // Remembers the default printer at construction; nothing is switched until
  // SwitchDefPrinterToSelectedPrinter.
  GetDefaultPrinterA(m_strPrevDefPrinter);
}

CZebDefaultPrintSupport::~CZebDefaultPrintSupport() {
  // The old default comes back only when this object really changed it, so an unused object leaves
  // the system setting alone.
  if (m_bSwitched) SetDefaultPrinterA(m_strPrevDefPrinter.c_str());
}

BOOL CZebDefaultPrintSupport::SwitchDefPrinterToSelectedPrinter() {
  // Once switched, further calls just answer true; after a failed attempt the flag stays 0 and the
  // switch can be tried again.
  if (!m_bSwitched && HasApp()) m_bSwitched = SetDefaultPrinterA(AppPrinterName().c_str()) ? 1 : 0;
  return m_bSwitched;
}

// ---- CZebIPrintSupport ----

CZebIPrintSupport::CZebIPrintSupport(const char* printerName) : CZebPrinterSupport(printerName) {
  // Without a given name, the application's print defaults supply both the name and a ready target
  // device, so Print can skip the spooler. If they give no name, the application's printer name is
  // used and the target device is built later. The global handles are only unlocked here, not
  // freed.
  if (m_strPrnName.empty() && HasApp()) {
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    if (AppPrinterDeviceDefaults(&pd) && pd.hDevNames != nullptr) {
      auto* names = static_cast<DEVNAMES*>(GlobalLock(pd.hDevNames));
      auto* mode = pd.hDevMode != nullptr ? static_cast<DEVMODEA*>(GlobalLock(pd.hDevMode)) : nullptr;
      m_strPrnName = platform::Utf8ToUtf16(reinterpret_cast<const char*>(names) + names->wDeviceOffset);
      // The result needs no check: on failure the pointer is null, and Print then builds the
      // target through GetPrinterDevInfo.
      _ZebOleCreateTargetDevice(names, mode, &m_pTargetDevice);
      if (mode != nullptr) GlobalUnlock(pd.hDevMode);
      GlobalUnlock(pd.hDevNames);
    }
    if (m_strPrnName.empty()) m_strPrnName = platform::Utf8ToUtf16(AppPrinterName());
  }
}

// Takes the printer name from the job's dialog; the page range is read from the same print info
// when Print runs.
CZebIPrintSupport::CZebIPrintSupport(CPrintInfo* printInfo) : CZebPrinterSupport(nullptr), m_pPrintInfo(printInfo) {
  if (printInfo != nullptr && printInfo->m_pPD != nullptr)
    m_strPrnName = platform::Utf8ToUtf16(printInfo->m_pPD->GetDeviceName());
}

CZebIPrintSupport::~CZebIPrintSupport() { CZebIPrintSupport::FreeResources(); }

void CZebIPrintSupport::BaseInit() {
  CZebPrinterSupport::BaseInit();
  m_pTargetDevice = nullptr;
}

// The target device comes from CoTaskMemAlloc and so has to go back through CoTaskMemFree, which
// accepts null. The base destructor runs the base part once more and finds it already cleared.
void CZebIPrintSupport::FreeResources() {
  CZebPrinterSupport::FreeResources();
  CoTaskMemFree(m_pTargetDevice);
  m_pTargetDevice = nullptr;
}

// Builds the target device as one block: header, driver, device and port names, then the device
// mode. With driver "ABC", device "Laser" and port "LPT1:" the names take 8, 12 and 12 bytes, so
// the offsets are 12, 20, 32 and 44 for the mode. An earlier target survives a failed
// GetPrinterInfo but not a later failure.
BOOL CZebIPrintSupport::GetPrinterDevInfo() {
  if (!GetPrinterInfo()) return FALSE;
  CoTaskMemFree(m_pTargetDevice);
  m_pTargetDevice = nullptr;
  const std::u16string driver = m_pPrinterInfo->pDriverName != nullptr ? m_pPrinterInfo->pDriverName : u"";
  const std::u16string device = m_pPrinterInfo->pPrinterName != nullptr ? m_pPrinterInfo->pPrinterName : u"";
  const std::u16string port = m_pPrinterInfo->pPortName != nullptr ? m_pPrinterInfo->pPortName : u"";
  const size_t driverBytes = (driver.size() + 1) * 2, deviceBytes = (device.size() + 1) * 2,
               portBytes = (port.size() + 1) * 2;
  const size_t size = kTargetHeader + driverBytes + deviceBytes + portBytes + m_dwDevModeSize + 36;
  if (size > 0xFFFF) return FALSE;  // the offsets are words
  auto* target = static_cast<DVTARGETDEVICE*>(CoTaskMemAlloc(size));
  if (target == nullptr) return FALSE;
  // Zeroing matters because the 36 bytes added to the size are never written afterwards.
  std::memset(target, 0, size);
  auto* bytes = reinterpret_cast<BYTE*>(target);
  target->tdSize = static_cast<DWORD>(size);
  target->tdDriverNameOffset = static_cast<WORD>(kTargetHeader);
  target->tdDeviceNameOffset = static_cast<WORD>(kTargetHeader + driverBytes);
  target->tdPortNameOffset = static_cast<WORD>(kTargetHeader + driverBytes + deviceBytes);
  target->tdExtDevmodeOffset = static_cast<WORD>(kTargetHeader + driverBytes + deviceBytes + portBytes);
  PutText16(bytes + target->tdDriverNameOffset, driver);
  PutText16(bytes + target->tdDeviceNameOffset, device);
  PutText16(bytes + target->tdPortNameOffset, port);
  std::memcpy(bytes + target->tdExtDevmodeOffset, m_pPrinterInfo->pDevMode, m_dwDevModeSize);
  m_pTargetDevice = target;
  return TRUE;
}

// Prints through the object's IPrint, making the target device first when there is none. Page
// numbers come from the print info if there is one, otherwise from the object itself.
HRESULT CZebIPrintSupport::Print(IPrint* print, DWORD flags) {
  if (m_pTargetDevice == nullptr && !GetPrinterDevInfo()) return E_FAIL;
  if (print == nullptr) return E_FAIL;
  auto* pages = static_cast<PAGESET*>(CoTaskMemAlloc(sizeof(PAGESET)));
  if (pages == nullptr) return E_FAIL;
  // PAGESET already has room for one range, so its plain size is enough for cPageRange 1.
  pages->cbStruct = sizeof(PAGESET);
  pages->fOddPages = TRUE;
  pages->fEvenPages = TRUE;
  pages->cPageRange = 1;
  LONG first = 1;
  if (m_pPrintInfo != nullptr && m_pPrintInfo->m_pPD != nullptr) {
    pages->rgPages[0].nFromPage = m_pPrintInfo->m_pPD->m_pd.nFromPage;
    pages->rgPages[0].nToPage = m_pPrintInfo->m_pPD->m_pd.nToPage;
    first = static_cast<LONG>(m_pPrintInfo->m_nCurPage);
  } else {
    LONG count = 0;
    const HRESULT hr = print->GetPageInfo(&first, &count);
    if (FAILED(hr)) {
      CoTaskMemFree(pages);
      return hr;
    }
    pages->rgPages[0].nFromPage = first;
    // The range is inclusive: first 3 with count 4 gives pages 3 to 6.
    pages->rgPages[0].nToPage = first + count - 1;
  }
  LONG printed = 0, last = 0;
  // The target device and page set are passed by address because the object may replace them. Both
  // are therefore task memory, and the pointers are used as they stand after the call.
  const HRESULT hr = print->Print(flags | PRINTFLAG_RECOMPOSETODEVICE, &m_pTargetDevice, &pages, nullptr, nullptr,
                                  first, &printed, &last);
  CoTaskMemFree(pages);
  return hr;
}

// ---- CZebPrinterSetupDialog ----

CZebPrinterSetupDialog::CZebPrinterSetupDialog(CWnd* parent)
    : CPrintDialog(TRUE, PD_NOSELECTION | PD_NOPAGENUMS | PD_USEDEVMODECOPIES | PD_HIDEPRINTTOFILE, parent) {
  // Starts the dialog on the application's current printer instead of the system default.
  CZebPrinterSupport::AppPrinterDeviceDefaults(&m_pd);
}

// Only OK changes the application: it takes the chosen name and then the dialog's device handles,
// which belong to it from then on.
INT_PTR CZebPrinterSetupDialog::DoModal() {
  const INT_PTR result = CPrintDialog::DoModal();
  if (result == IDOK) {
    CZebPrinterSupport::SetAppPrinterName(GetDeviceName().c_str());
    CZebPrinterSupport::AppSelectPrinter(m_pd.hDevNames, m_pd.hDevMode);
  }
  return result;
}

// ---- Target devices ----

HDC _ZebOleCreateDC(DVTARGETDEVICE* device) {
  // No target device means the screen. In either case the caller owns the returned context and has
  // to delete it.
  if (device == nullptr) return ::CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  const std::u16string driver = Text16At(device, device->tdDriverNameOffset);
  const std::u16string name = Text16At(device, device->tdDeviceNameOffset);
  const std::u16string port = Text16At(device, device->tdPortNameOffset);
  // The mode sits at any even offset: read it into a record of its own.
  DEVMODEW mode{};
  const WORD at = device->tdExtDevmodeOffset;
  // Without a usable mode offset the driver gets a null mode and applies its own defaults.
  const bool hasMode = at != 0 && at < device->tdSize;
  if (hasMode)
    std::memcpy(&mode, reinterpret_cast<const BYTE*>(device) + at, std::min<size_t>(sizeof mode, device->tdSize - at));
  return ::CreateDCW(driver.c_str(), name.c_str(), port.c_str(), hasMode ? &mode : nullptr);
}

// Converts narrow DEVNAMES and DEVMODEA data into a wide target device in a single task memory
// block, which the caller frees with CoTaskMemFree. Once `out` is known to be valid it is nulled,
// so every later failure leaves null there. A null mode is allowed and leaves the mode offset 0.
BOOL _ZebOleCreateTargetDevice(DEVNAMES* names, DEVMODEA* mode, DVTARGETDEVICE** out) {
  if (out == nullptr) return FALSE;
  *out = nullptr;
  if (names == nullptr) return FALSE;
  const char* base = reinterpret_cast<const char*>(names);
  const std::u16string driver = platform::Utf8ToUtf16(base + names->wDriverOffset);
  const std::u16string device = platform::Utf8ToUtf16(base + names->wDeviceOffset);
  const std::u16string port = platform::Utf8ToUtf16(base + names->wOutputOffset);
  const size_t driverBytes = (driver.size() + 1) * 2, deviceBytes = (device.size() + 1) * 2,
               portBytes = (port.size() + 1) * 2;
  // The wide mode: both names grow by 32 characters' worth, 64 bytes; the driver's bytes follow.
  constexpr size_t kNameA = CCHDEVICENAME, kNameW = CCHDEVICENAME * 2;
  // The form name starts at byte 70 in the narrow structure and at 102 in the wide one, the 32
  // bytes of difference coming from the device name before it.
  constexpr size_t kFormA = offsetof(DEVMODEA, dmFormName), kFormW = offsetof(DEVMODEW, dmFormName);
  size_t modeBytes = 0;
  if (mode != nullptr) {
    // A mode that ends before the form name would lack some of the fixed fields copied below, so
    // it is refused.
    if (mode->dmSize < kFormA) return FALSE;
    // For example, dmSize 156 with 100 driver bytes needs 156 + 64 + 100 = 320 bytes.
    modeBytes = mode->dmSize + 64u + mode->dmDriverExtra;
  }
  const size_t size = kTargetHeader + driverBytes + deviceBytes + portBytes + modeBytes;
  // Every offset is below the total size, so this bound keeps the casts to WORD from cutting one
  // off.
  if (size > 0xFFFF) return FALSE;
  auto* target = static_cast<DVTARGETDEVICE*>(CoTaskMemAlloc(size));
  if (target == nullptr) return FALSE;
  std::memset(target, 0, size);
  auto* bytes = reinterpret_cast<BYTE*>(target);
  target->tdSize = static_cast<DWORD>(size);
  target->tdDriverNameOffset = static_cast<WORD>(kTargetHeader);
  target->tdDeviceNameOffset = static_cast<WORD>(kTargetHeader + driverBytes);
  target->tdPortNameOffset = static_cast<WORD>(kTargetHeader + driverBytes + deviceBytes);
  PutText16(bytes + target->tdDriverNameOffset, driver);
  PutText16(bytes + target->tdDeviceNameOffset, device);
  PutText16(bytes + target->tdPortNameOffset, port);
  if (mode != nullptr) {
    target->tdExtDevmodeOffset = static_cast<WORD>(kTargetHeader + driverBytes + deviceBytes + portBytes);
    BYTE* w = bytes + target->tdExtDevmodeOffset;
    const auto* a = reinterpret_cast<const BYTE*>(mode);
    // Reads at most `capacity` bytes, since a full name field may lack a terminator, and writes at
    // most capacity - 1 units. The block was zeroed, so the last unit stays as the terminator.
    auto widen = [](BYTE* to, const BYTE* from, size_t capacity) {
      const std::u16string text = platform::Utf8ToUtf16(
          std::string(reinterpret_cast<const char*>(from), strnlen(reinterpret_cast<const char*>(from), capacity)));
      std::memcpy(to, text.data(), std::min(text.size(), capacity - 1) * 2);
    };
    widen(w, a, kNameA);
    const size_t middle = std::min<size_t>(mode->dmSize, kFormA) - kNameA;  // dmSpecVersion .. dmCollate
    // These 38 bytes have the same layout in both structures and only move from offset 32 to 64.
    std::memcpy(w + kNameW, a + kNameA, middle);
    if (mode->dmSize > kFormA) {
      widen(w + kFormW, a + kFormA, CCHFORMNAME);
      // Whatever follows the form name moves by the full 64 bytes: with dmSize 156, the 54 bytes
      // at 102 go to 166 and end at 220.
      if (mode->dmSize > kFormA + CCHFORMNAME)
        std::memcpy(w + kFormW + 2 * CCHFORMNAME, a + kFormA + CCHFORMNAME, mode->dmSize - kFormA - CCHFORMNAME);
    }
    // The copy of the fixed fields brought the narrow dmSize along, so it has to be overwritten
    // after that copy: 156 becomes 220. The driver's bytes are found through this value.
    const WORD wideSize = static_cast<WORD>(mode->dmSize + 64);
    std::memcpy(w + offsetof(DEVMODEW, dmSize), &wideSize, sizeof wideSize);
    std::memcpy(w + mode->dmSize + 64, a + mode->dmSize, mode->dmDriverExtra);
  }
  *out = target;
  return TRUE;
}

// Reads the printer's narrow level 2 record and repacks it as the DEVNAMES and DEVMODE handles a
// print dialog uses. On success the caller owns both handles; on failure the outputs are not
// written and nothing stays allocated.
BOOL _ZebGetPrinterDevice(const WCHAR* printer, HGLOBAL* devNames, HGLOBAL* devMode) {
  if (printer == nullptr || devNames == nullptr || devMode == nullptr) return FALSE;
  HANDLE handle = nullptr;
  if (!::OpenPrinterW(printer, &handle, nullptr)) return FALSE;
  DWORD needed = 0, again = 0;
  ::GetPrinterA(handle, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  // The record must have the same size in both calls; if it changed in between, the read is
  // rejected.
  const BOOL read = needed > 0 && ::GetPrinterA(handle, 2, buffer.data(), needed, &again) && again == needed;
  ::ClosePrinter(handle);
  if (!read) return FALSE;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  if (info->pDevMode == nullptr) return FALSE;
  const size_t modeSize = sizeof(DEVMODEA) + info->pDevMode->dmDriverExtra;
  // Print dialogs expect movable global memory, so the block has to be locked before each access.
  HGLOBAL mode = GlobalAlloc(GHND, modeSize);
  if (mode == nullptr) return FALSE;
  std::memcpy(GlobalLock(mode), info->pDevMode, modeSize);
  GlobalUnlock(mode);
  const std::string driver = info->pDriverName != nullptr ? info->pDriverName : "";
  const std::string device = info->pPrinterName != nullptr ? info->pPrinterName : "";
  const std::string port = info->pPortName != nullptr ? info->pPortName : "";
  // The 3 is for the terminators. With "ABC", "Laser" and "LPT1:" the offsets are 8, 12 and 18,
  // and the total is 24 bytes.
  const size_t namesSize = sizeof(DEVNAMES) + driver.size() + device.size() + port.size() + 3;
  HGLOBAL names = namesSize <= 0xFFFF ? GlobalAlloc(GHND, namesSize) : nullptr;
  if (names == nullptr) {
    // The mode is already allocated at this point and has not been handed out, so it must be
    // released here.
    GlobalFree(mode);
    return FALSE;
  }
  auto* record = static_cast<DEVNAMES*>(GlobalLock(names));
  char* text = reinterpret_cast<char*>(record);
  record->wDriverOffset = sizeof(DEVNAMES);
  record->wDeviceOffset = static_cast<WORD>(record->wDriverOffset + driver.size() + 1);
  record->wOutputOffset = static_cast<WORD>(record->wDeviceOffset + device.size() + 1);
  record->wDefault = 0;
  std::memcpy(text + record->wDriverOffset, driver.c_str(), driver.size() + 1);
  std::memcpy(text + record->wDeviceOffset, device.c_str(), device.size() + 1);
  std::memcpy(text + record->wOutputOffset, port.c_str(), port.size() + 1);
  GlobalUnlock(names);
  *devNames = names;
  *devMode = mode;
  return TRUE;
}

// The context is created from the target device and its own mode, while the handles carry the mode
// the spooler holds for a printer of that name. The context is stored first and stays in the
// dialog even when the lookup returns FALSE.
BOOL _ZebInitPrintDialogDeviceSpecificStructure(DVTARGETDEVICE* device, CPrintDialog* dialog) {
  if (device == nullptr || dialog == nullptr) return FALSE;
  dialog->m_pd.hDC = _ZebOleCreateDC(device);
  const std::u16string name = Text16At(device, device->tdDeviceNameOffset);
  return _ZebGetPrinterDevice(name.c_str(), &dialog->m_pd.hDevNames, &dialog->m_pd.hDevMode);
}

BOOL _ZebDoPreparePrinting(CPrintInfo* info) {
  if (info == nullptr || info->m_pPD == nullptr) return FALSE;
  PRINTDLGA& pd = info->m_pPD->m_pd;
  // Keeps the range valid for the dialog: minimum 3 with maximum 1 becomes 3 to 3.
  if (pd.nMinPage > pd.nMaxPage) pd.nMaxPage = pd.nMinPage;
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return FALSE;
  // Previews, direct jobs and document objects not told to prompt run without the dialog as long
  // as a printer can be found; all others ask the user.
  if (info->m_bPreview || info->m_bDirect || (info->m_bDocObject && !(info->m_dwFlags & PRINTFLAG_PROMPTUSER))) {
    if (pd.hDC == nullptr) {
      // The default printer; the dialog only when there is none and the job may ask the user.
      if (!app->GetPrinterDeviceDefaults(&pd)) {
        // A document object that may not bother the user skips the dialog and goes on to
        // CreatePrinterDC, which decides whether the job can run.
        if (!info->m_bDocObject || (info->m_dwFlags & PRINTFLAG_MAYBOTHERUSER))
          if (app->DoPrintDialog(info->m_pPD) != IDOK) return FALSE;
      }
      if (pd.hDC == nullptr && info->m_pPD->CreatePrinterDC() == nullptr) return FALSE;
    }
    // Nobody was asked for a range, so the job covers all of the document's pages.
    pd.nFromPage = static_cast<WORD>(info->GetMinPage());
    pd.nToPage = static_cast<WORD>(info->GetMaxPage());
  } else if (app->DoPrintDialog(info->m_pPD) != IDOK) {
    return FALSE;
  }
  // The dialog may return OK without having made a device context, so one is created here before
  // printing can start.
  if (pd.hDC == nullptr && info->m_pPD->CreatePrinterDC() == nullptr) return FALSE;
  info->m_nNumPreviewPages = app->m_nNumPreviewPages;
  info->m_strPageDesc.clear();
  platform::LoadStringText(nullptr, kPageDescriptionString, info->m_strPageDesc);
  return TRUE;
}
