// The print spooler over the toolkit's print support: the printers (the print system's and the
// built-in PDF printer), their device modes kept for the user, printing contexts that draw with a
// printer's painter page by page, the print dialogs and the class library's print classes.
#include "platform/ui/Print.h"

#include <unistd.h>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/core/ShellFolders.h"
#include "platform/core/Text.h"
#include "platform/registry/Registry.h"
#include "platform/ui/GdiInternal.h"
#include "platform/ui/UiInternal.h"
#include "platform/ui/Wnd.h"

namespace {

// The built-in printer's name. System() drops a print system queue of this name, so AllPrinters
// lists it no second time and FindPrinter, which takes the first match, reaches the built-in
// entry.
constexpr const char* kPdfPrinter = "KRV PDF";
constexpr const char* kSpoolerKey = "Software\\Quendra\\Print Spooler";
// Holds one binary value for each printer whose mode was stored. The value is named after the
// printer, and its data is a whole DEVMODEW as StoreMode writes it.
constexpr const char* kDevModesKey = "Software\\Quendra\\Print Spooler\\DevModes";
constexpr DWORD kErrorInvalidPrinterName = 1801;
constexpr DWORD kErrorInvalidLevel = 124;

// ---- Printers ----

struct PrinterEntry {
  std::string name;
  std::string port;
  std::string driver;
  std::string comment;
  DWORD attributes = PRINTER_ATTRIBUTE_LOCAL;
  bool writesPdf = false;       // the built-in printer and test printers
  bool devModeInRecord = true;  // the level-2 record carries the device mode
  // The paper that DefaultMode starts from. It stays A4 when the print system reports a default
  // size that kPapers doesn't list.
  short paper = DMPAPER_A4;
};

// Guards g_testPrinters and g_handles, and is held around the lookups and the stored settings. It
// isn't recursive: helpers such as FindPrinter, CurrentMode and DefaultPrinterName expect the
// caller to hold it, while the public calls take it themselves. Calling a public one with the lock
// held would deadlock, so the code closes the locked block before it opens a dialog or calls
// SetDefaultByName.
std::mutex g_printLock;
std::vector<PrinterEntry> g_testPrinters;

// The print system's printers and its default, asked once.
struct SystemPrinters {
  std::vector<PrinterEntry> printers;
  std::string defaultName;
};

struct PaperSize {
  short id;
  const char* name;
  QPageSize::PageSizeId qt;
};
// The papers this spooler knows. The order matters twice: PaperOf falls back to index 3, and the
// paper combo box is filled in this order, so its selection index is used directly as an index
// here.
constexpr PaperSize kPapers[] = {
    {DMPAPER_LETTER, "Letter", QPageSize::Letter},
    {DMPAPER_LEGAL, "Legal", QPageSize::Legal},
    {DMPAPER_A3, "A3", QPageSize::A3},
    {DMPAPER_A4, "A4", QPageSize::A4},
    {DMPAPER_A5, "A5", QPageSize::A5},
};
const PaperSize& PaperOf(short id) {
  for (const PaperSize& p : kPapers)
    if (p.id == id) return p;
  // Index 3 is A4. An unlisted paper id thus becomes A4 and is not reported as an error; inserting
  // a row before A4 would change the fallback.
  return kPapers[3];
}

const SystemPrinters& System() {
  // The list is built on the first call and kept for the life of the process, so a printer added
  // to the print system later doesn't show up until a restart. The object isn't deleted, which
  // keeps the returned reference valid even during static destruction.
  static const SystemPrinters* system = [] {
    // The toolkit's printer queries need an application object, so it has to exist before the
    // first one.
    platform::ui::EnsureApplication();
    auto* s = new SystemPrinters;
    for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
      PrinterEntry e;
      e.name = info.printerName().toStdString();
      // Printers are looked up by name, so a nameless one could not be addressed.
      if (e.name.empty() || e.name == kPdfPrinter) continue;
      e.port = info.location().isEmpty() ? "CUPS:" : info.location().toStdString();
      e.driver = info.makeAndModel().isEmpty() ? "CUPS" : info.makeAndModel().toStdString();
      e.comment = info.description().toStdString();
      e.attributes = info.isRemote() ? PRINTER_ATTRIBUTE_NETWORK : PRINTER_ATTRIBUTE_LOCAL;
      for (const PaperSize& p : kPapers)
        if (info.defaultPageSize().id() == p.qt) e.paper = p.id;
      s->printers.push_back(e);
    }
    s->defaultName = QPrinterInfo::defaultPrinterName().toStdString();
    return s;
  }();
  return *system;
}

// Every printer: the print system's, the built-in one, the tests'. Under g_printLock.
std::vector<PrinterEntry> AllPrinters() {
  // The order decides which entry wins, because FindPrinter returns the first match: the print
  // system's printers, then the built-in one, then the test ones. A test printer that repeats an
  // earlier name is therefore not found. The built-in entry also means the list is not empty,
  // which SetDefaultByName relies on when it takes the front.
  std::vector<PrinterEntry> all = System().printers;
  PrinterEntry pdf;
  pdf.name = kPdfPrinter;
  pdf.port = "PDF:";
  pdf.driver = "KRV PDF Writer";
  pdf.comment = "Writes PDF files";
  pdf.writesPdf = true;
  all.push_back(pdf);
  all.insert(all.end(), g_testPrinters.begin(), g_testPrinters.end());
  return all;
}

bool FindPrinter(const std::string& name, PrinterEntry& found) {
  for (const PrinterEntry& e : AllPrinters())
    if (e.name == name) {
      // Hands out a copy, so the caller can go on using the entry after it releases g_printLock.
      found = e;
      return true;
    }
  return false;
}

// ---- What the spooler keeps for the user ----

std::string StoredDefault() {
  char buffer[1024] = {};
  DWORD size = sizeof buffer;
  // A missing value, one of another type or one too long for the buffer reads as an empty string,
  // which DefaultPrinterName takes as no choice made.
  if (RegGetValue(HKEY_CURRENT_USER, kSpoolerKey, "Device", RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return {};
  return buffer;
}

// Creates the key if needed and writes one value under it. `size` counts bytes, so for REG_SZ the
// caller must include the terminating zero.
bool StoreValue(const char* key, const std::string& name, DWORD type, const void* data, DWORD size) {
  HKEY k = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueEx(k, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

// The default printer: the one the user chose while it exists, else the print system's, else the
// built-in one. Under g_printLock.
std::string DefaultPrinterName() {
  PrinterEntry e;
  const std::string stored = StoredDefault();
  // The stored name is checked against the present list, so a chosen printer that is gone is
  // passed over. Its value stays in the registry and counts again once the printer is back.
  if (!stored.empty() && FindPrinter(stored, e)) return stored;
  const std::string system = System().defaultName;
  if (!system.empty() && FindPrinter(system, e)) return system;
  return kPdfPrinter;
}

// Copies the text into a fixed array of `capacity` units, cut so that a terminator still fits:
// with a capacity of 32, a name of 40 units keeps its first 31. The whole array is zeroed first,
// because these structures are stored and copied as raw bytes and would otherwise carry leftovers
// behind the text.
void SetWide(WCHAR* target, size_t capacity, const std::string& text) {
  std::u16string wide = platform::Utf8ToUtf16(text);
  if (wide.size() >= capacity) wide.resize(capacity - 1);
  std::fill(target, target + capacity, u'\0');
  std::copy(wide.begin(), wide.end(), target);
}

// Stops at the first zero or at `capacity`, so an array filled to its last unit without a
// terminator is not read past its end.
std::string FromWide(const WCHAR* text, size_t capacity) {
  size_t n = 0;
  while (n < capacity && text[n] != 0) ++n;
  return platform::Utf16ToUtf8(std::u16string_view(text, n));
}

// The printer's own device mode, before the user changed it.
DEVMODEW DefaultMode(const PrinterEntry& e) {
  DEVMODEW m{};
  SetWide(m.dmDeviceName, CCHDEVICENAME, e.name);
  m.dmSpecVersion = DM_SPECVERSION;
  m.dmDriverVersion = 1;
  m.dmSize = sizeof(DEVMODEW);
  // These bits name the members filled in below. Colour and duplex are left out here, and Merge
  // adds their bits once a caller supplies them.
  m.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_SCALE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLLATE |
               DM_FORMNAME;
  m.dmOrientation = DMORIENT_PORTRAIT;
  m.dmPaperSize = e.paper;
  m.dmScale = 100;
  m.dmCopies = 1;
  m.dmPrintQuality = 300;
  m.dmYResolution = 300;
  SetWide(m.dmFormName, CCHFORMNAME, PaperOf(e.paper).name);
  return m;
}

// The printer's device mode for the user: the one a program set, else its own.
DEVMODEW CurrentMode(const PrinterEntry& e) {
  DEVMODEW m{};
  DWORD size = sizeof m;
  DWORD type = 0;
  HKEY k = nullptr;
  bool stored = false;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kDevModesKey, 0, KEY_READ, &k) == ERROR_SUCCESS) {
    // The stored bytes are used when the value is binary and has exactly the size of this
    // structure, both by length and by its own dmSize. Anything else, such as a value left by
    // another layout, falls back to DefaultMode, so a partly filled `m` isn't returned.
    stored = RegQueryValueEx(k, e.name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&m), &size) == ERROR_SUCCESS &&
             type == REG_BINARY && size == sizeof m && m.dmSize == sizeof m;
    RegCloseKey(k);
  }
  if (!stored) return DefaultMode(e);
  // No private driver data follows the structure here, so the count of extra bytes must be zero,
  // or a reader would look for data behind it. The device name is set again from the entry, so
  // that it agrees with the printer asked for.
  m.dmDriverExtra = 0;
  SetWide(m.dmDeviceName, CCHDEVICENAME, e.name);
  return m;
}

// Takes the mode by value and normalizes size, extra bytes and name in that copy. CurrentMode
// accepts nothing but records of this exact size, so dmSize has to be right before the write.
void StoreMode(const PrinterEntry& e, DEVMODEW m) {
  m.dmSize = sizeof m;
  m.dmDriverExtra = 0;
  SetWide(m.dmDeviceName, CCHDEVICENAME, e.name);
  StoreValue(kDevModesKey, e.name, REG_BINARY, &m, sizeof m);
}

// The fields `in` carries, over `m`.
void Merge(DEVMODEW& m, const DEVMODEW& in) {
  const DWORD f = in.dmFields;
  if ((f & DM_ORIENTATION) && (in.dmOrientation == DMORIENT_PORTRAIT || in.dmOrientation == DMORIENT_LANDSCAPE))
    m.dmOrientation = in.dmOrientation;
  if ((f & DM_PAPERSIZE) && in.dmPaperSize > 0) {
    // Goes through PaperOf, so the mode holds a listed paper and the form name matches it. An
    // unlisted id turns into A4 here.
    m.dmPaperSize = PaperOf(in.dmPaperSize).id;
    SetWide(m.dmFormName, CCHFORMNAME, PaperOf(m.dmPaperSize).name);
  }
  if ((f & DM_SCALE) && in.dmScale > 0) m.dmScale = in.dmScale;
  // Too many copies are capped, not refused: 2000 becomes 999, while 0 or a negative count leaves
  // the old value.
  if ((f & DM_COPIES) && in.dmCopies > 0) m.dmCopies = std::min<short>(in.dmCopies, 999);
  // Win32 also allows negative codes here, such as DMRES_HIGH. They fail the lower bound and leave
  // the present resolution, so the value can be used as dots per inch in the page arithmetic.
  if ((f & DM_PRINTQUALITY) && in.dmPrintQuality >= 72 && in.dmPrintQuality <= 1200)
    m.dmPrintQuality = in.dmPrintQuality;
  if ((f & DM_YRESOLUTION) && in.dmYResolution >= 72 && in.dmYResolution <= 1200) m.dmYResolution = in.dmYResolution;
  if (f & DM_COLLATE) m.dmCollate = in.dmCollate;
  if (f & DM_COLOR) {
    m.dmColor = in.dmColor;
    // DefaultMode doesn't set this bit, so it is added when the member gets a value. The members
    // handled above have theirs from the start.
    m.dmFields |= DM_COLOR;
  }
  if (f & DM_DUPLEX) {
    m.dmDuplex = in.dmDuplex;
    m.dmFields |= DM_DUPLEX;
  }
}

// Between the two layouts: the names converted, the members between and after them as they are.
constexpr size_t kMiddleA = offsetof(DEVMODEA, dmSpecVersion), kMiddleW = offsetof(DEVMODEW, dmSpecVersion);
constexpr size_t kMiddleLength = offsetof(DEVMODEA, dmFormName) - kMiddleA;
constexpr size_t kTailA = offsetof(DEVMODEA, dmLogPixels), kTailW = offsetof(DEVMODEW, dmLogPixels);
constexpr size_t kTailLength = sizeof(DEVMODEA) - kTailA;

// Reads a whole DEVMODEA whatever its dmSize says, so the caller must make sure that many bytes
// are there; PrintDlgA checks the block size for this reason. dmFields lies in the middle part and
// comes across unchanged, so Merge can use the result directly.
DEVMODEW Widen(const DEVMODEA& a) {
  DEVMODEW w{};
  std::memcpy(reinterpret_cast<BYTE*>(&w) + kMiddleW, reinterpret_cast<const BYTE*>(&a) + kMiddleA, kMiddleLength);
  std::memcpy(reinterpret_cast<BYTE*>(&w) + kTailW, reinterpret_cast<const BYTE*>(&a) + kTailA, kTailLength);
  SetWide(w.dmDeviceName, CCHDEVICENAME,
          std::string(reinterpret_cast<const char*>(a.dmDeviceName),
                      strnlen(reinterpret_cast<const char*>(a.dmDeviceName), CCHDEVICENAME)));
  SetWide(w.dmFormName, CCHFORMNAME,
          std::string(reinterpret_cast<const char*>(a.dmFormName),
                      strnlen(reinterpret_cast<const char*>(a.dmFormName), CCHFORMNAME)));
  // The middle copy brought over the size and extra-byte count of the A structure, so both have to
  // be set again after it.
  w.dmSize = sizeof(DEVMODEW);
  w.dmDriverExtra = 0;
  return w;
}

void SetNarrow(BYTE* target, size_t capacity, const std::string& text) {
  // The length is fitted as UTF-8 and not simply cut, because a character may take several bytes.
  // One byte of the capacity is kept back for the terminator.
  const size_t n = platform::Utf8FitLength(text, capacity - 1);
  std::memset(target, 0, capacity);
  std::memcpy(target, text.data(), n);
}

DEVMODEA Narrow(const DEVMODEW& w) {
  DEVMODEA a{};
  std::memcpy(reinterpret_cast<BYTE*>(&a) + kMiddleA, reinterpret_cast<const BYTE*>(&w) + kMiddleW, kMiddleLength);
  std::memcpy(reinterpret_cast<BYTE*>(&a) + kTailA, reinterpret_cast<const BYTE*>(&w) + kTailW, kTailLength);
  SetNarrow(a.dmDeviceName, CCHDEVICENAME, FromWide(w.dmDeviceName, CCHDEVICENAME));
  SetNarrow(a.dmFormName, CCHFORMNAME, FromWide(w.dmFormName, CCHFORMNAME));
  // Must follow the copy of the middle part, which carries the wide structure's size.
  a.dmSize = sizeof(DEVMODEA);
  a.dmDriverExtra = 0;
  return a;
}

// ---- Printer handles ----

constexpr uint32_t kPrinterMagic = 0x4B50524E;
// What a HANDLE points to. It keeps the printer's name and not its entry, so the entry is looked
// up afresh at each use and a printer that has gone since is noticed.
struct PrinterHandle {
  uint32_t magic = kPrinterMagic;
  std::string name;
};
// The open handles. A handle is looked up here by address before it is dereferenced, so a closed
// or foreign pointer gives ERROR_INVALID_HANDLE and no read of freed memory. OpenPrinterByName
// adds to the set, and ClosePrinter removes and deletes.
std::set<PrinterHandle*> g_handles;

// The printer a handle opened (under g_printLock); false for a stale handle or a printer gone.
bool PrinterOfHandle(HANDLE handle, PrinterEntry& e) {
  auto* h = static_cast<PrinterHandle*>(handle);
  if (h == nullptr || g_handles.count(h) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!FindPrinter(h->name, e)) {
    SetLastError(kErrorInvalidPrinterName);
    return false;
  }
  return true;
}

BOOL OpenPrinterByName(const std::string& name, HANDLE* printer) {
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *printer = nullptr;
  std::lock_guard<std::mutex> lock(g_printLock);
  PrinterEntry e;
  if (!FindPrinter(name, e)) {
    SetLastError(kErrorInvalidPrinterName);
    return FALSE;
  }
  auto* h = new PrinterHandle;
  h->name = name;
  g_handles.insert(h);
  *printer = h;
  return TRUE;
}

// ---- Level-2 records ----

template <typename Ch>
std::basic_string<Ch> TextOf(const std::string& text) {
  // The internal texts are UTF-8, so the one-byte form is a plain copy and the wide form is
  // converted. `if constexpr` is needed because the two branches return different types.
  if constexpr (sizeof(Ch) == 1) {
    return text;
  } else {
    return platform::Utf8ToUtf16(text);
  }
}

// Lays the record out in `buffer`: the record, the device mode, then the texts.
template <typename Info, typename Mode, typename Ch>
BOOL FillInfo2(const PrinterEntry& e, const Mode* mode, LPBYTE buffer, DWORD size, DWORD* needed) {
  // The order is name, port, driver, comment, empty, print processor, data type. `place` below
  // uses the same indices, so a change here must be matched in the pointer assignments.
  const std::basic_string<Ch> texts[] = {TextOf<Ch>(e.name),    TextOf<Ch>(e.port), TextOf<Ch>(e.driver),
                                         TextOf<Ch>(e.comment), TextOf<Ch>(""),     TextOf<Ch>("WinPrint"),
                                         TextOf<Ch>("RAW")};
  size_t total = sizeof(Info) + (mode != nullptr ? sizeof(Mode) : 0);
  for (const auto& t : texts) total += (t.size() + 1) * sizeof(Ch);
  // Set before the buffer test, so that a first call without a buffer learns the size.
  // EnumPrintersA uses it this way, too. Terminators are counted for each text, in units of Ch.
  if (needed != nullptr) *needed = static_cast<DWORD>(total);
  if (buffer == nullptr || size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memset(buffer, 0, total);
  auto* info = reinterpret_cast<Info*>(buffer);
  BYTE* at = buffer + sizeof(Info);
  if (mode != nullptr) {
    std::memcpy(at, mode, sizeof(Mode));
    // The pointers lead into the caller's own buffer. The record is therefore valid as long as
    // that buffer stays in place, and a plain byte copy elsewhere needs its pointers moved, as
    // EnumPrintersA does.
    info->pDevMode = reinterpret_cast<Mode*>(at);
    at += sizeof(Mode);
  }
  Ch* place[7];
  for (int i = 0; i < 7; ++i) {
    place[i] = reinterpret_cast<Ch*>(at);
    std::memcpy(at, texts[i].c_str(), (texts[i].size() + 1) * sizeof(Ch));
    at += (texts[i].size() + 1) * sizeof(Ch);
  }
  info->pPrinterName = place[0];
  // Share name, location, separator file and parameters share the one empty text at index 4, so a
  // reader gets an empty string and not a null pointer.
  info->pShareName = place[4];
  info->pPortName = place[1];
  info->pDriverName = place[2];
  info->pComment = place[3];
  info->pLocation = place[4];
  info->pSepFile = place[4];
  info->pPrintProcessor = place[5];
  info->pDatatype = place[6];
  info->pParameters = place[4];
  // Reads the stored default, so g_printLock must be held here. The attribute is worked out for
  // each record and isn't kept in the entry.
  const bool isDefault = e.name == DefaultPrinterName();
  info->Attributes = e.attributes | PRINTER_ATTRIBUTE_QUEUED | (isDefault ? PRINTER_ATTRIBUTE_DEFAULT : 0);
  info->Priority = 1;
  return TRUE;
}

template <typename Info, typename Mode, typename Ch>
BOOL GetPrinterImpl(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, DWORD* needed) {
  // Held until the record is filled, because PrinterOfHandle, CurrentMode and FillInfo2 all need
  // it.
  std::lock_guard<std::mutex> lock(g_printLock);
  PrinterEntry e;
  if (!PrinterOfHandle(printer, e)) return FALSE;
  if (level != 2) {
    SetLastError(kErrorInvalidLevel);
    return FALSE;
  }
  const DEVMODEW wide = CurrentMode(e);
  if constexpr (sizeof(Ch) == 1) {
    const DEVMODEA narrow = Narrow(wide);
    return FillInfo2<Info, Mode, Ch>(e, e.devModeInRecord ? &narrow : nullptr, buffer, size, needed);
  } else {
    return FillInfo2<Info, Mode, Ch>(e, e.devModeInRecord ? &wide : nullptr, buffer, size, needed);
  }
}

BOOL SetDefaultByName(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_printLock);
  PrinterEntry e;
  // An empty name picks the first entry of the list: the print system's first printer, or the
  // built-in one if it has none.
  const std::string chosen = name.empty() ? AllPrinters().front().name : name;
  if (!FindPrinter(chosen, e)) {
    SetLastError(kErrorInvalidPrinterName);
    return FALSE;
  }
  // The size includes the terminating zero, as REG_SZ data should.
  return StoreValue(kSpoolerKey, "Device", REG_SZ, chosen.c_str(), static_cast<DWORD>(chosen.size() + 1)) ? TRUE
                                                                                                          : FALSE;
}

BOOL SetPrinterImpl(HANDLE printer, DWORD level, const DEVMODEW* mode, DWORD attributes) {
  // Declared outside the locked block because its name is still needed after the lock is released.
  PrinterEntry e;
  {
    std::lock_guard<std::mutex> lock(g_printLock);
    if (!PrinterOfHandle(printer, e)) return FALSE;
    if (level != 2) {
      SetLastError(kErrorInvalidLevel);
      return FALSE;
    }
    if (mode != nullptr) {
      // Merges into the mode in force, so members the caller didn't mark in dmFields keep their
      // stored values.
      DEVMODEW m = CurrentMode(e);
      Merge(m, *mode);
      StoreMode(e, m);
    }
  }
  // SetDefaultByName takes g_printLock itself, so this has to stay outside the block above.
  // Without the attribute the default is left as it is; it can't be withdrawn through this call.
  if (attributes & PRINTER_ATTRIBUTE_DEFAULT) return SetDefaultByName(e.name);
  return TRUE;
}

}  // namespace

// ---- The spooler's calls ----

BOOL OpenPrinterA(LPCSTR name, HANDLE* printer, PRINTER_DEFAULTSA*) {
  return OpenPrinterByName(name != nullptr ? name : "", printer);
}

BOOL OpenPrinterW(LPCWSTR name, HANDLE* printer, PRINTER_DEFAULTSW*) {
  return OpenPrinterByName(name != nullptr ? platform::Utf16ToUtf8(name) : "", printer);
}

BOOL ClosePrinter(HANDLE printer) {
  std::lock_guard<std::mutex> lock(g_printLock);
  auto* h = static_cast<PrinterHandle*>(printer);
  // erase both checks the handle and forgets it, so closing the same handle twice fails the second
  // time and doesn't delete again.
  if (h == nullptr || g_handles.erase(h) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete h;
  return TRUE;
}

BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, DWORD* needed) {
  return GetPrinterImpl<PRINTER_INFO_2A, DEVMODEA, char>(printer, level, buffer, size, needed);
}

BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, DWORD* needed) {
  return GetPrinterImpl<PRINTER_INFO_2W, DEVMODEW, char16_t>(printer, level, buffer, size, needed);
}

BOOL SetPrinterA(HANDLE printer, DWORD level, LPBYTE info, DWORD) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* record = reinterpret_cast<const PRINTER_INFO_2A*>(info);
  DEVMODEW wide{};
  // `wide` has to live in this scope, since a pointer to it is passed on. A null pDevMode is
  // passed on as null and leaves the stored mode untouched.
  if (record->pDevMode != nullptr) wide = Widen(*record->pDevMode);
  return SetPrinterImpl(printer, level, record->pDevMode != nullptr ? &wide : nullptr, record->Attributes);
}

BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE info, DWORD) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* record = reinterpret_cast<const PRINTER_INFO_2W*>(info);
  return SetPrinterImpl(printer, level, record->pDevMode, record->Attributes);
}

// Lays out all records as one array at the start of the buffer, followed by each printer's mode
// and texts. A first pass adds up the sizes; a second builds each record in a scratch block with
// FillInfo2, copies its variable part behind the array and moves the pointers to match.
BOOL EnumPrintersA(DWORD flags, LPSTR, DWORD level, LPBYTE buffer, DWORD size, DWORD* needed, DWORD* returned) {
  if (returned != nullptr) *returned = 0;
  if (level != 2) {
    SetLastError(kErrorInvalidLevel);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_printLock);
  std::vector<PrinterEntry> printers = AllPrinters();
  if (flags & PRINTER_ENUM_DEFAULT) {
    const std::string name = DefaultPrinterName();
    // Narrows the list to the default printer, as the flag asks. The other bits of `flags` are not
    // looked at.
    std::erase_if(printers, [&](const PrinterEntry& e) { return e.name != name; });
  }
  // The records first, then each printer's device mode and texts.
  std::vector<std::vector<BYTE>> parts;
  size_t total = printers.size() * sizeof(PRINTER_INFO_2A);
  for (const PrinterEntry& e : printers) {
    DWORD one = 0;
    const DEVMODEA mode = Narrow(CurrentMode(e));
    // Called without a buffer just for the size. It returns FALSE and sets the last error by
    // design; what counts is `one`.
    FillInfo2<PRINTER_INFO_2A, DEVMODEA, char>(e, e.devModeInRecord ? &mode : nullptr, nullptr, 0, &one);
    total += one - sizeof(PRINTER_INFO_2A);
  }
  if (needed != nullptr) *needed = static_cast<DWORD>(total);
  if (buffer == nullptr || size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The first free byte behind the record array. It moves on by one printer's variable part at a
  // time.
  BYTE* rest = buffer + printers.size() * sizeof(PRINTER_INFO_2A);
  for (size_t i = 0; i < printers.size(); ++i) {
    const PrinterEntry& e = printers[i];
    const DEVMODEA mode = Narrow(CurrentMode(e));
    DWORD one = 0;
    FillInfo2<PRINTER_INFO_2A, DEVMODEA, char>(e, e.devModeInRecord ? &mode : nullptr, nullptr, 0, &one);
    std::vector<BYTE> whole(one);
    FillInfo2<PRINTER_INFO_2A, DEVMODEA, char>(e, e.devModeInRecord ? &mode : nullptr, whole.data(), one, &one);
    // Move the pointers from the scratch record to their place in the caller's buffer.
    PRINTER_INFO_2A info = *reinterpret_cast<PRINTER_INFO_2A*>(whole.data());
    const size_t tail = one - sizeof(PRINTER_INFO_2A);
    std::memcpy(rest, whole.data() + sizeof(PRINTER_INFO_2A), tail);
    // Keeps a pointer's distance from the end of the scratch record: one that led 40 bytes past
    // the record now leads to rest + 40. It must use `rest` before that is advanced below, and
    // `whole` must still be alive.
    auto relocate = [&](auto* p) {
      using T = decltype(p);
      return p == nullptr
                 ? nullptr
                 : reinterpret_cast<T>(rest + (reinterpret_cast<BYTE*>(p) - whole.data() - sizeof(PRINTER_INFO_2A)));
    };
    info.pPrinterName = relocate(info.pPrinterName);
    info.pShareName = relocate(info.pShareName);
    info.pPortName = relocate(info.pPortName);
    info.pDriverName = relocate(info.pDriverName);
    info.pComment = relocate(info.pComment);
    info.pLocation = relocate(info.pLocation);
    info.pDevMode = relocate(info.pDevMode);
    info.pSepFile = relocate(info.pSepFile);
    info.pPrintProcessor = relocate(info.pPrintProcessor);
    info.pDatatype = relocate(info.pDatatype);
    info.pParameters = relocate(info.pParameters);
    std::memcpy(buffer + i * sizeof(PRINTER_INFO_2A), &info, sizeof info);
    rest += tail;
  }
  if (returned != nullptr) *returned = static_cast<DWORD>(printers.size());
  return TRUE;
}

namespace {

// Declared ahead because it ends up in PrintDialogProc, which in turn calls DocumentPropertiesImpl
// for the Properties button.
bool RunPropertiesDialog(HWND owner, const std::string& printer, DEVMODEW& mode);

// The document properties on the wide layout; the A call converts around it.
LONG DocumentPropertiesImpl(HWND owner, HANDLE printer, const std::string& device, DEVMODEW* out, const DEVMODEW* in,
                            DWORD mode) {
  PrinterEntry e;
  DEVMODEW m{};
  {
    // Released before the dialog opens, because ShowState and the printer combo box take the same
    // lock while it runs.
    std::lock_guard<std::mutex> lock(g_printLock);
    if (printer != nullptr) {
      if (!PrinterOfHandle(printer, e)) return -1;
    } else if (!FindPrinter(device, e)) {
      SetLastError(kErrorInvalidPrinterName);
      return -1;
    }
    m = CurrentMode(e);
  }
  if ((mode & DM_IN_BUFFER) && in != nullptr) Merge(m, *in);
  // Leaves before the update and the output, so a cancelled dialog changes neither the stored mode
  // nor the caller's buffer.
  if ((mode & DM_IN_PROMPT) && !RunPropertiesDialog(owner, e.name, m)) return IDCANCEL;
  if ((mode & DM_UPDATE)) {
    std::lock_guard<std::mutex> lock(g_printLock);
    StoreMode(e, m);
  }
  // The input was merged before this write, so `in` and `out` may be the same structure.
  if ((mode & DM_OUT_BUFFER) && out != nullptr) *out = m;
  return IDOK;
}

}  // namespace

LONG DocumentPropertiesA(HWND owner, HANDLE printer, LPSTR device, DEVMODEA* out, DEVMODEA* in, DWORD mode) {
  // A mode of zero asks for the size of the structure a caller has to allocate; no printer is
  // looked up for it.
  if (mode == 0) return sizeof(DEVMODEA);
  DEVMODEW wideIn{};
  if (in != nullptr) wideIn = Widen(*in);
  DEVMODEW wideOut{};
  const LONG r = DocumentPropertiesImpl(owner, printer, device != nullptr ? device : "", &wideOut,
                                        in != nullptr ? &wideIn : nullptr, mode);
  if (r == IDOK && (mode & DM_OUT_BUFFER) && out != nullptr) *out = Narrow(wideOut);
  return r;
}

LONG DocumentPropertiesW(HWND owner, HANDLE printer, LPWSTR device, DEVMODEW* out, DEVMODEW* in, DWORD mode) {
  if (mode == 0) return sizeof(DEVMODEW);
  return DocumentPropertiesImpl(owner, printer, device != nullptr ? platform::Utf16ToUtf8(device) : "", out, in, mode);
}

BOOL GetDefaultPrinterA(LPSTR buffer, DWORD* size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name;
  {
    std::lock_guard<std::mutex> lock(g_printLock);
    name = DefaultPrinterName();
  }
  // Counts the terminator: a name of 7 bytes needs 8. A caller with too small a buffer finds this
  // number in *size and can call again. A success reports it as well.
  const DWORD need = static_cast<DWORD>(name.size() + 1);
  if (buffer == nullptr || *size < need) {
    *size = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), need);
  *size = need;
  return TRUE;
}

BOOL GetDefaultPrinterW(LPWSTR buffer, DWORD* size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string name;
  {
    std::lock_guard<std::mutex> lock(g_printLock);
    name = platform::Utf8ToUtf16(DefaultPrinterName());
  }
  // Counts UTF-16 units, not bytes, and includes the terminator, which c_str() supplies to the
  // copy below.
  const DWORD need = static_cast<DWORD>(name.size() + 1);
  if (buffer == nullptr || *size < need) {
    *size = need;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(name.c_str(), name.c_str() + need, buffer);
  *size = need;
  return TRUE;
}

BOOL SetDefaultPrinterA(LPCSTR name) { return SetDefaultByName(name != nullptr ? name : ""); }
BOOL SetDefaultPrinterW(LPCWSTR name) { return SetDefaultByName(name != nullptr ? platform::Utf16ToUtf8(name) : ""); }

// ---- Printing contexts ----

struct PrinterDevice {
  PrinterEntry printer;
  DEVMODEW mode{};
  // Must outlive the painter, which draws on it. Finish resets the painter first for this reason.
  std::unique_ptr<QPrinter> qprinter;
  std::unique_ptr<QPainter> painter;
  std::string output;  // the PDF file being written
  bool inDoc = false;
  bool pageOpen = false;
  bool pageBegun = false;  // a page was drawn on already (the next one is a new page)

  int Dpi() const { return mode.dmPrintQuality > 0 ? mode.dmPrintQuality : 300; }
  // The page in dots, the orientation applied.
  QSize PageDots() const {
    // Turns millimetres into dots, rounded to the nearest: A4 is 210 x 297 mm, so at 300 dpi 210 *
    // 300 / 25.4 = 2480.3 gives 2480 and 297 * 300 / 25.4 = 3507.9 gives 3508. Landscape swaps the
    // two to 3508 x 2480.
    const QSizeF mm = QPageSize(PaperOf(mode.dmPaperSize).qt).size(QPageSize::Millimeter);
    const int w = static_cast<int>(mm.width() * Dpi() / 25.4 + 0.5),
              h = static_cast<int>(mm.height() * Dpi() / 25.4 + 0.5);
    return mode.dmOrientation == DMORIENT_LANDSCAPE ? QSize(h, w) : QSize(w, h);
  }
  // Ends the document, whether finished or aborted, and clears all its state. It can be called
  // with nothing open: the pointers are then null and `output` is empty.
  void Finish(bool abort) {
    if (painter != nullptr && painter->isActive()) {
      // The abort has to come while the painter is still active, because end() would complete the
      // job.
      if (abort && qprinter != nullptr) qprinter->abort();
      painter->end();
    }
    painter.reset();
    qprinter.reset();
    // Removes the unfinished PDF after painter and printer have let go of it. `output` is cleared
    // next, so a later Finish(true) can't delete a file that EndDoc has completed.
    if (abort && !output.empty()) ::unlink(output.c_str());
    output.clear();
    inDoc = pageOpen = pageBegun = false;
  }
  // A context dropped in the middle of a document counts as aborted. After EndDoc this finds no
  // output name and leaves the finished file alone.
  ~PrinterDevice() { Finish(true); }
};

namespace {

// Job numbers start at 1, so a successful StartDoc returns a positive value, distinct from the
// negative SP_ERROR.
int g_nextJob = 1;

bool IsDisplay(const std::string& name) { return platform::EqualsNoCase(name, "DISPLAY"); }

HDC MakeDC(const std::string& driver, const std::string& device, const DEVMODEW* mode) {
  platform::ui::EnsureApplication();
  // A display name, or no names at all, gives a context that measures but has no printer behind
  // it. StartDoc and the page calls refuse such a context because its `printer` is null.
  if (IsDisplay(driver) || IsDisplay(device) || (driver.empty() && device.empty())) {
    auto* dc = new HDC__;
    dc->created = true;
    dc->measureOnly = true;
    dc->s.font = platform::ui::DialogFontHandle("MS Shell Dlg", 8);
    return dc;
  }
  auto printer = std::make_shared<PrinterDevice>();
  {
    std::lock_guard<std::mutex> lock(g_printLock);
    // The device name alone selects the printer. A driver name without a device gets past the test
    // above and fails here.
    if (!FindPrinter(device, printer->printer)) {
      SetLastError(kErrorInvalidPrinterName);
      return nullptr;
    }
    printer->mode = CurrentMode(printer->printer);
  }
  // Changes just this context's copy, so it needs no lock, and the stored mode stays as it was.
  if (mode != nullptr) Merge(printer->mode, *mode);
  auto* dc = new HDC__;
  dc->created = true;
  dc->measureOnly = true;  // draws only while a page is open
  dc->printer = printer;
  dc->s.font = platform::ui::DialogFontHandle("MS Shell Dlg", 8);
  return dc;
}

// A document name as a file name: no folders, nothing hidden, bounded.
std::string FileNameOf(std::string name) {
  if (name.empty()) name = "Document";
  for (char& c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  if (name[0] == '.') name[0] = '_';
  // Bounded before the extension is added, so the ".pdf" is not cut off.
  name.resize(platform::Utf8FitLength(name, 200));
  return name + ".pdf";
}

int StartDocImpl(HDC dc, const std::string& docName, const std::string& output) {
  // A context has one document at a time; a second StartDoc is refused until EndDoc or AbortDoc.
  if (dc == nullptr || dc->printer == nullptr || dc->printer->inDoc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  PrinterDevice& p = *dc->printer;
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // Resolution, paper and orientation are taken from the same mode as PageDots uses, so the
  // surface matches the size that PrinterDeviceCaps reported. They are set before a painter begins
  // on the printer.
  printer->setResolution(p.Dpi());
  // Puts the origin at the corner of the sheet and not at the printable margin. This agrees with
  // PrinterDeviceCaps, which reports a physical offset of 0.
  printer->setFullPage(true);
  printer->setPageSize(QPageSize(PaperOf(p.mode.dmPaperSize).qt));
  printer->setPageOrientation(p.mode.dmOrientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                         : QPageLayout::Portrait);
  printer->setCopyCount(std::max<int>(1, p.mode.dmCopies));
  printer->setDocName(QString::fromStdString(docName));
  // An output name turns any printer's document into a PDF file. The built-in and test printers
  // write one even without a name.
  if (p.printer.writesPdf || !output.empty()) {
    std::string path = output;
    if (path.empty()) {
      // The folder is the environment variable's if that is set and not empty, else the user's
      // documents folder. An output name given by the caller is used as it stands.
      const char* folder = getenv("KRV_PRINT_DIR");
      const std::string dir = folder != nullptr && *folder != 0 ? folder : platform::PersonalDocumentsFolder();
      path = dir + "/" + FileNameOf(docName);
    }
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(path));
    // Kept so that Finish can delete the file if the document is aborted.
    p.output = path;
  } else {
    printer->setPrinterName(QString::fromStdString(p.printer.name));
  }
  // Assigned after all settings are made. The painter is still missing at this point; StartPage
  // creates it with the first page.
  p.qprinter = std::move(printer);
  p.inDoc = true;
  return g_nextJob++;
}

}  // namespace

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const DEVMODEA* mode) {
  DEVMODEW wide{};
  if (mode != nullptr) wide = Widen(*mode);
  return MakeDC(driver != nullptr ? driver : "", device != nullptr ? device : "", mode != nullptr ? &wide : nullptr);
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW* mode) {
  return MakeDC(driver != nullptr ? platform::Utf16ToUtf8(driver) : "",
                device != nullptr ? platform::Utf16ToUtf8(device) : "", mode);
}

int StartDocA(HDC dc, const DOCINFOA* info) {
  if (info == nullptr) return SP_ERROR;
  return StartDocImpl(dc, info->lpszDocName != nullptr ? info->lpszDocName : "",
                      info->lpszOutput != nullptr ? info->lpszOutput : "");
}

int StartDocW(HDC dc, const DOCINFOW* info) {
  if (info == nullptr) return SP_ERROR;
  return StartDocImpl(dc, info->lpszDocName != nullptr ? platform::Utf16ToUtf8(info->lpszDocName) : "",
                      info->lpszOutput != nullptr ? platform::Utf16ToUtf8(info->lpszOutput) : "");
}

int StartPage(HDC dc) {
  if (dc == nullptr || dc->printer == nullptr || !dc->printer->inDoc || dc->printer->pageOpen) return SP_ERROR;
  PrinterDevice& p = *dc->printer;
  if (p.painter == nullptr) {
    p.painter = std::make_unique<QPainter>();
    // Beginning on the printer opens the first page, so that page needs no newPage(). On failure
    // the painter is dropped, and the next StartPage tries again from the start.
    if (!p.painter->begin(p.qprinter.get())) {
      p.painter.reset();
      return SP_ERROR;
    }
  } else if (p.pageBegun && !p.qprinter->newPage()) {
    return SP_ERROR;
  }
  p.painter->setRenderHint(QPainter::Antialiasing, false);
  p.pageOpen = p.pageBegun = true;
  // The context borrows the painter while a page is open; PrinterDevice owns it. EndPage, and
  // AbortDoc for an open page, must clear this pointer before the painter goes.
  dc->painter = p.painter.get();
  dc->measureOnly = false;
  return 1;
}

int EndPage(HDC dc) {
  if (dc == nullptr || dc->printer == nullptr || !dc->printer->pageOpen) return SP_ERROR;
  // Just marks the page as closed and detaches the drawing. The painter stays active, as the
  // following pages are drawn with the same one.
  dc->printer->pageOpen = false;
  dc->painter = nullptr;
  dc->measureOnly = true;
  return 1;
}

int EndDoc(HDC dc) {
  if (dc == nullptr || dc->printer == nullptr || !dc->printer->inDoc) return SP_ERROR;
  // Detaches the context from the painter before Finish destroys it.
  if (dc->printer->pageOpen) EndPage(dc);
  dc->printer->Finish(false);
  return 1;
}

int AbortDoc(HDC dc) {
  if (dc == nullptr || dc->printer == nullptr || !dc->printer->inDoc) return SP_ERROR;
  // Must precede Finish, which deletes the painter this points to.
  dc->painter = nullptr;
  dc->measureOnly = true;
  dc->printer->Finish(true);
  return 1;
}

namespace platform::ui {

// Answers device capabilities from the context's mode. The caller must have checked that
// dc->printer is set, as it is dereferenced at once.
int PrinterDeviceCaps(HDC dc, int index) {
  const PrinterDevice& p = *dc->printer;
  const QSize page = p.PageDots();
  const int dpi = p.Dpi();
  switch (index) {
    case DRIVERVERSION:
      return 0x0400;
    case TECHNOLOGY:
      return DT_RASPRINTER;
    case HORZRES:
    case PHYSICALWIDTH:
      return page.width();
    case VERTRES:
    case PHYSICALHEIGHT:
      return page.height();
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY:
      return 0;  // the whole sheet is printable
    case HORZSIZE:
      // Goes back from dots to millimetres, so it returns the paper size up to rounding: 2480 *
      // 25.4 / 300 = 209.97 gives 210 for A4.
      return static_cast<int>(page.width() * 25.4 / dpi + 0.5);
    case VERTSIZE:
      return static_cast<int>(page.height() * 25.4 / dpi + 0.5);
    case LOGPIXELSX:
      return dpi;
    case LOGPIXELSY:
      return p.mode.dmYResolution > 0 ? p.mode.dmYResolution : dpi;
    case BITSPIXEL:
      return 24;
    case PLANES:
      return 1;
    case NUMCOLORS:
      // The Win32 answer for devices with more than 8 bits per pixel.
      return -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT;
    case ASPECTX:
    case ASPECTY:
      return dpi;
    case ASPECTXY:
      // The diagonal of a square of dpi by dpi dots, rounded: 424 at 300 dpi.
      return static_cast<int>(dpi * 1.41421356 + 0.5);
    case COLORRES:
      return 24;
    default:
      return 0;
  }
}

}  // namespace platform::ui

// ---- Test printers and answers ----

namespace platform::ui {

ScopedTestPrinter::ScopedTestPrinter(std::string name, bool withDevMode, std::string port, std::string driver)
    : m_name(std::move(name)) {
  PrinterEntry e;
  e.name = m_name;
  e.port = std::move(port);
  e.driver = std::move(driver);
  e.comment = "Test printer";
  // Documents sent to a test printer go to a PDF file and don't reach a print queue.
  e.writesPdf = true;
  e.devModeInRecord = withDevMode;
  std::lock_guard<std::mutex> lock(g_printLock);
  g_testPrinters.push_back(e);
}

ScopedTestPrinter::~ScopedTestPrinter() {
  std::lock_guard<std::mutex> lock(g_printLock);
  for (auto it = g_testPrinters.begin(); it != g_testPrinters.end(); ++it)
    if (it->name == m_name) {
      g_testPrinters.erase(it);
      break;
    }
}

namespace {
// The innermost active answer, or null when dialogs are really shown. Instances form a stack
// through m_outer, so they must be destroyed in the reverse order of their creation.
ScopedPrintDialogAnswer* g_answer = nullptr;
}

ScopedPrintDialogAnswer::ScopedPrintDialogAnswer(Answer answer)
    : m_answer(std::move(answer)), m_outer(std::exchange(g_answer, this)) {}

ScopedPrintDialogAnswer::ScopedPrintDialogAnswer(bool confirm, std::string printer)
    : ScopedPrintDialogAnswer([confirm, printer](const PrintDialogRequest&, DEVMODEW&, std::string& chosen) {
        // Without a printer name the dialog's own choice stays, and the answer just confirms or
        // cancels.
        if (confirm && !printer.empty()) chosen = printer;
        return confirm;
      }) {}

ScopedPrintDialogAnswer::~ScopedPrintDialogAnswer() { g_answer = m_outer; }

ScopedPrintDialogAnswer* ScopedPrintDialogAnswer::Current() { return g_answer; }

bool ScopedPrintDialogAnswer::Run(const PrintDialogRequest& request, DEVMODEW& mode, std::string& printer) {
  // Recorded before the answer is asked, so refused dialogs appear in the list as well.
  m_requests.push_back(request);
  return m_answer(request, mode, printer);
}

}  // namespace platform::ui

// ---- The dialogs ----

namespace {

using platform::ui::PrintDialogRequest;
using platform::ui::ScopedPrintDialogAnswer;

// What one dialog works on. `setup` and `properties` choose among three layouts; with neither set
// it is the Print dialog. PrintTemplate, ShowState, ReadState and PrintDialogProc all branch on
// the same two flags and have to stay in step. It lives on the caller's stack while the modal
// dialog runs.
struct DialogState {
  bool setup = false;
  bool properties = false;
  DWORD flags = 0;
  std::string printer;
  DEVMODEW mode{};
  std::vector<std::string> printers;
  WORD fromPage = 0, toPage = 0, minPage = 0, maxPage = 0;
};

platform::DialogControl Control(int id, const char* cls, const char* text, DWORD style, SHORT x, SHORT y, SHORT cx,
                                SHORT cy) {
  platform::DialogControl c;
  c.id = id;
  c.className = cls;
  c.text = text;
  c.style = WS_CHILD | WS_VISIBLE | style;
  c.x = x;
  c.y = y;
  c.cx = cx;
  c.cy = cy;
  return c;
}

platform::DialogTemplate PrintTemplate(const DialogState& s) {
  platform::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  t.fontFace = "MS Shell Dlg";
  t.fontSize = 8;
  auto& c = t.controls;
  // Leaves 56 units for the printer group, which the properties layout lacks, so its controls move
  // up to the top.
  const SHORT top = s.properties ? 0 : 56;
  if (s.properties) {
    t.caption = s.printer + " Document Properties";
  } else {
    t.caption = s.setup ? "Print Setup" : "Print";
    c.push_back(Control(-1, "Button", "Printer", BS_GROUPBOX, 7, 4, 266, 48));
    c.push_back(Control(-1, "Static", "&Name:", SS_LEFT, 14, 18, 36, 8));
    c.push_back(Control(cmb4, "ComboBox", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, 52, 16, 152, 120));
    c.push_back(Control(psh2, "Button", "&Properties...", BS_PUSHBUTTON | WS_TABSTOP, 210, 15, 56, 14));
    c.push_back(Control(-1, "Static", "Where:", SS_LEFT, 14, 36, 36, 8));
    c.push_back(Control(stc12, "Static", "", SS_LEFT, 52, 36, 214, 8));
  }
  if (s.setup || s.properties) {
    c.push_back(Control(-1, "Button", "Paper", BS_GROUPBOX, 7, top + 4, 150, 36));
    c.push_back(Control(-1, "Static", "Si&ze:", SS_LEFT, 14, top + 20, 30, 8));
    c.push_back(
        Control(cmb2, "ComboBox", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, 46, top + 18, 104, 100));
    c.push_back(Control(-1, "Button", "Orientation", BS_GROUPBOX, 163, top + 4, 110, 36));
    // rad1 and rad2 mean orientation here but All and Selection in the Print layout. Code that
    // reads them has to look at the state's flags first.
    c.push_back(
        Control(rad1, "Button", "P&ortrait", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 170, top + 14, 60, 10));
    c.push_back(Control(rad2, "Button", "L&andscape", BS_AUTORADIOBUTTON, 170, top + 26, 60, 10));
  } else {
    c.push_back(Control(-1, "Button", "Print range", BS_GROUPBOX, 7, top + 4, 150, 52));
    c.push_back(Control(rad1, "Button", "&All", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 14, top + 14, 60, 10));
    c.push_back(Control(rad2, "Button", "&Selection",
                        BS_AUTORADIOBUTTON | ((s.flags & PD_NOSELECTION) ? WS_DISABLED : 0), 14, top + 26, 60, 10));
    const DWORD pages = (s.flags & PD_NOPAGENUMS) ? WS_DISABLED : 0;
    c.push_back(Control(rad3, "Button", "Pa&ges", BS_AUTORADIOBUTTON | pages, 14, top + 38, 36, 10));
    c.push_back(Control(edt1, "Edit", "", ES_NUMBER | WS_BORDER | WS_TABSTOP | WS_GROUP | pages, 52, top + 37, 30, 12));
    c.push_back(Control(edt2, "Edit", "", ES_NUMBER | WS_BORDER | WS_TABSTOP | pages, 90, top + 37, 30, 12));
  }
  if (!s.setup) {
    const SHORT y = s.properties ? top + 46 : top + 4;
    const SHORT x = s.properties ? 7 : 163;
    c.push_back(Control(-1, "Static", "Number of &copies:", SS_LEFT, x + 7, y + 14, 64, 8));
    c.push_back(Control(edt3, "Edit", "", ES_NUMBER | WS_BORDER | WS_TABSTOP | WS_GROUP, x + 74, y + 12, 30, 12));
  }
  // Places the buttons under the last group. Print gives 56 + 62 = 118, Setup 56 + 46 = 102 and
  // Properties 0 + 72 = 72; the dialog's height is 20 more in each case.
  const SHORT bottom = static_cast<SHORT>(top + (s.properties ? 72 : s.setup ? 46 : 62));
  c.push_back(Control(IDOK, "Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 162, bottom, 50, 14));
  c.push_back(Control(IDCANCEL, "Button", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 218, bottom, 50, 14));
  t.cx = 280;
  t.cy = static_cast<SHORT>(bottom + 20);
  return t;
}

// Shows the state's printer and mode in the controls.
void ShowState(HWND dialog, const DialogState& s) {
  if (!s.properties) {
    for (size_t i = 0; i < s.printers.size(); ++i)
      if (s.printers[i] == s.printer) SendDlgItemMessage(dialog, cmb4, CB_SETCURSEL, i, 0);
    PrinterEntry e;
    {
      std::lock_guard<std::mutex> lock(g_printLock);
      // If the printer isn't found, `e` stays empty and the "Where:" text is blank.
      FindPrinter(s.printer, e);
    }
    SetDlgItemText(dialog, stc12, e.port.c_str());
  }
  if (s.setup || s.properties) {
    for (size_t i = 0; i < std::size(kPapers); ++i)
      if (kPapers[i].id == s.mode.dmPaperSize) SendDlgItemMessage(dialog, cmb2, CB_SETCURSEL, i, 0);
    CheckRadioButton(dialog, rad1, rad2, s.mode.dmOrientation == DMORIENT_LANDSCAPE ? rad2 : rad1);
  }
  if (!s.setup) SetDlgItemInt(dialog, edt3, static_cast<UINT>(std::max<short>(1, s.mode.dmCopies)), FALSE);
}

// Takes what the controls show into the state.
void ReadState(HWND dialog, DialogState& s) {
  if (s.setup || s.properties) {
    const LRESULT paper = SendDlgItemMessage(dialog, cmb2, CB_GETCURSEL, 0, 0);
    if (paper >= 0 && static_cast<size_t>(paper) < std::size(kPapers)) {
      s.mode.dmPaperSize = kPapers[paper].id;
      SetWide(s.mode.dmFormName, CCHFORMNAME, kPapers[paper].name);
    }
    s.mode.dmOrientation = IsDlgButtonChecked(dialog, rad2) == BST_CHECKED ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  }
  if (!s.setup) {
    BOOL ok = FALSE;
    const UINT copies = GetDlgItemInt(dialog, edt3, &ok, FALSE);
    // An empty, unreadable or zero count keeps the previous one. The cap of 999 is the same as in
    // Merge and keeps the value within a short.
    if (ok && copies >= 1) s.mode.dmCopies = static_cast<short>(std::min<UINT>(copies, 999));
  }
  if (!s.setup && !s.properties) {
    // Both bits are cleared first, so choosing All drops a selection or page range that the caller
    // passed in.
    s.flags &= ~(PD_PAGENUMS | PD_SELECTION);
    if (IsDlgButtonChecked(dialog, rad2) == BST_CHECKED) s.flags |= PD_SELECTION;
    if (IsDlgButtonChecked(dialog, rad3) == BST_CHECKED) {
      s.flags |= PD_PAGENUMS;
      BOOL ok = FALSE;
      const UINT from = GetDlgItemInt(dialog, edt1, &ok, FALSE);
      // A page outside the document moves to the nearest end: with pages 1 to 10, 0 becomes 1 and
      // 50 becomes 10. The last page is also held at or above the first, so 5 to 3 becomes 5 to 5.
      if (ok) s.fromPage = static_cast<WORD>(std::clamp<UINT>(from, s.minPage, s.maxPage));
      const UINT to = GetDlgItemInt(dialog, edt2, &ok, FALSE);
      if (ok) s.toPage = static_cast<WORD>(std::clamp<UINT>(to, s.fromPage, s.maxPage));
    }
  }
}

INT_PTR PrintDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* s = reinterpret_cast<DialogState*>(GetWindowLongPtr(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      s = reinterpret_cast<DialogState*>(lParam);
      // Keeps the state's address with the window for later messages. The caller waits in the
      // modal call, so the state outlives the dialog.
      SetWindowLongPtr(dialog, DWLP_USER, lParam);
      if (!s->properties)
        for (const std::string& name : s->printers)
          SendDlgItemMessage(dialog, cmb4, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      if (s->setup || s->properties)
        for (const PaperSize& p : kPapers)
          SendDlgItemMessage(dialog, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.name));
      if (!s->setup && !s->properties) {
        CheckRadioButton(dialog, rad1, rad3, (s->flags & PD_PAGENUMS) ? rad3 : (s->flags & PD_SELECTION) ? rad2 : rad1);
        SetDlgItemInt(dialog, edt1, s->fromPage, FALSE);
        SetDlgItemInt(dialog, edt2, s->toPage, FALSE);
      }
      ShowState(dialog, *s);
      return TRUE;
    }
    case WM_COMMAND: {
      // A command can arrive before WM_INITDIALOG has stored the state, for example when controls
      // are created.
      if (s == nullptr) return FALSE;
      const int id = LOWORD(wParam);
      if (id == cmb4 && HIWORD(wParam) == CBN_SELCHANGE) {
        const LRESULT index = SendDlgItemMessage(dialog, cmb4, CB_GETCURSEL, 0, 0);
        if (index >= 0 && static_cast<size_t>(index) < s->printers.size()) {
          s->printer = s->printers[index];
          PrinterEntry e;
          // The guard ends with this block, before ShowState below takes the same lock.
          std::lock_guard<std::mutex> lock(g_printLock);
          // Switching the printer loads that printer's stored mode and discards the changes made
          // in this dialog for the previous one.
          if (FindPrinter(s->printer, e)) s->mode = CurrentMode(e);
        }
        ShowState(dialog, *s);
        return TRUE;
      }
      if (id == psh2) {
        // Takes up what was changed in the controls first, so the properties dialog starts from
        // it. The result comes back to this dialog alone: without DM_UPDATE nothing is stored for
        // the user.
        ReadState(dialog, *s);
        DEVMODEW m = s->mode;
        if (DocumentPropertiesImpl(dialog, nullptr, s->printer, &m, &s->mode,
                                   DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER) == IDOK) {
          s->mode = m;
          ShowState(dialog, *s);
        }
        return TRUE;
      }
      if (id == IDOK) {
        ReadState(dialog, *s);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// A test's answer, else the dialog (cancelled without a display). True when confirmed.
bool RunDialog(HWND owner, DialogState& s) {
  if (ScopedPrintDialogAnswer* answer = ScopedPrintDialogAnswer::Current()) {
    PrintDialogRequest request;
    request.setup = s.setup;
    request.properties = s.properties;
    request.printer = s.printer;
    request.flags = s.flags;
    std::string chosen = s.printer;
    DEVMODEW m = s.mode;
    // The answer works on copies, so a refusal leaves the state as it was.
    if (!answer->Run(request, m, chosen)) return false;
    if (chosen != s.printer) {
      PrinterEntry e;
      std::lock_guard<std::mutex> lock(g_printLock);
      if (!FindPrinter(chosen, e)) return false;
      // Another printer brings its own stored mode, which replaces whatever the answer wrote to
      // `m`. A name that isn't in the list counts as a cancel.
      m = CurrentMode(e);
      s.printer = chosen;
    }
    s.mode = m;
    return true;
  }
  return DialogBoxIndirectParam(nullptr, PrintTemplate(s), owner, &PrintDialogProc, reinterpret_cast<LPARAM>(&s)) ==
         IDOK;
}

bool RunPropertiesDialog(HWND owner, const std::string& printer, DEVMODEW& mode) {
  DialogState s;
  s.properties = true;
  s.printer = printer;
  s.mode = mode;
  if (!RunDialog(owner, s)) return false;
  mode = s.mode;
  return true;
}

// Device names of a printer in movable global memory.
HGLOBAL MakeDevNames(const PrinterEntry& e, bool isDefault, HGLOBAL reuse) {
  // A header followed by the driver, device and port texts, each with its terminator. The offsets
  // count bytes from the start of the block: with the usual 8-byte header, driver "PS", device
  // "Lab" and port "LPT1:", they are 8, 11 and 15, and the size is 21.
  const size_t size = sizeof(DEVNAMES) + e.driver.size() + 1 + e.name.size() + 1 + e.port.size() + 1;
  HGLOBAL block = reuse != nullptr ? GlobalReAlloc(reuse, size, GMEM_MOVEABLE) : GlobalAlloc(GHND, size);
  if (block == nullptr) return nullptr;
  auto* bytes = static_cast<char*>(GlobalLock(block));
  // A reused block still holds its old texts, so it is cleared before filling.
  std::memset(bytes, 0, size);
  auto* names = reinterpret_cast<DEVNAMES*>(bytes);
  size_t at = sizeof(DEVNAMES);
  names->wDriverOffset = static_cast<WORD>(at);
  std::memcpy(bytes + at, e.driver.c_str(), e.driver.size() + 1);
  at += e.driver.size() + 1;
  names->wDeviceOffset = static_cast<WORD>(at);
  std::memcpy(bytes + at, e.name.c_str(), e.name.size() + 1);
  at += e.name.size() + 1;
  names->wOutputOffset = static_cast<WORD>(at);
  std::memcpy(bytes + at, e.port.c_str(), e.port.size() + 1);
  names->wDefault = isDefault ? DN_DEFAULTPRN : 0;
  GlobalUnlock(block);
  return block;
}

// Global blocks hold the A layout, since PrintDlgA and CPrintDialog work with it. A reused block
// is resized to exactly one structure.
HGLOBAL MakeDevMode(const DEVMODEW& mode, HGLOBAL reuse) {
  HGLOBAL block =
      reuse != nullptr ? GlobalReAlloc(reuse, sizeof(DEVMODEA), GMEM_MOVEABLE) : GlobalAlloc(GHND, sizeof(DEVMODEA));
  if (block == nullptr) return nullptr;
  const DEVMODEA narrow = Narrow(mode);
  std::memcpy(GlobalLock(block), &narrow, sizeof narrow);
  GlobalUnlock(block);
  return block;
}

// The text at a DEVNAMES offset, bounded by the block.
std::string DevNamesText(HGLOBAL names, int which) {
  if (names == nullptr) return {};
  const size_t size = GlobalSize(names);
  const auto* bytes = static_cast<const char*>(GlobalLock(names));
  std::string text;
  if (bytes != nullptr && size >= sizeof(DEVNAMES)) {
    const auto* d = reinterpret_cast<const DEVNAMES*>(bytes);
    const WORD offset = which == 0 ? d->wDriverOffset : which == 1 ? d->wDeviceOffset : d->wOutputOffset;
    // Both the offset and the length are checked against the block's real size, so a bad offset
    // gives an empty text and a missing terminator ends the text at the block's end.
    if (offset < size) text.assign(bytes + offset, strnlen(bytes + offset, size - offset));
  }
  GlobalUnlock(names);
  return text;
}

}  // namespace

// Picks the printer and mode, runs the dialog unless just the defaults are asked for, and writes
// the result into the caller's global blocks, resizing them if they exist. g_printLock is taken in
// short stretches and not held while the dialog is open.
BOOL PrintDlgA(PRINTDLGA* pd) {
  if (pd == nullptr || pd->lStructSize != sizeof(PRINTDLGA)) return FALSE;
  DialogState s;
  s.setup = (pd->Flags & PD_PRINTSETUP) != 0;
  s.flags = pd->Flags;
  PrinterEntry e;
  {
    std::lock_guard<std::mutex> lock(g_printLock);
    for (const PrinterEntry& p : AllPrinters()) s.printers.push_back(p.name);
    const std::string named = DevNamesText(pd->hDevNames, 1);
    // The printer named by the caller is used if it still exists, otherwise the default one.
    s.printer = !named.empty() && FindPrinter(named, e) ? named : DefaultPrinterName();
    if (!FindPrinter(s.printer, e)) return FALSE;
    s.mode = CurrentMode(e);
  }
  if (pd->Flags & PD_RETURNDEFAULT) {
    // As in Win32, a request for defaults needs both handles to be null, because the call
    // allocates them.
    if (pd->hDevMode != nullptr || pd->hDevNames != nullptr) return FALSE;
  } else {
    // The block must hold a full DEVMODEA, as Widen reads all of it. A smaller one is ignored, and
    // the printer's stored mode is used.
    if (pd->hDevMode != nullptr && GlobalSize(pd->hDevMode) >= sizeof(DEVMODEA)) {
      const DEVMODEA given = *static_cast<const DEVMODEA*>(GlobalLock(pd->hDevMode));
      GlobalUnlock(pd->hDevMode);
      Merge(s.mode, Widen(given));
    }
    s.fromPage = pd->nFromPage;
    s.toPage = pd->nToPage;
    s.minPage = pd->nMinPage;
    // Raised to the minimum if it is lower, because ReadState clamps the first page between these
    // two and needs them in order.
    s.maxPage = std::max(pd->nMinPage, pd->nMaxPage);
    // Without PD_USEDEVMODECOPIES the count in the structure outranks the one in the mode. From
    // here on dmCopies carries it for the dialog.
    if (!(pd->Flags & PD_USEDEVMODECOPIES) && pd->nCopies > 0) s.mode.dmCopies = static_cast<short>(pd->nCopies);
    if (!RunDialog(pd->hwndOwner, s)) return FALSE;
    std::lock_guard<std::mutex> lock(g_printLock);
    // The user may have switched to another printer, so the entry is fetched again for the names
    // and the DC.
    if (!FindPrinter(s.printer, e)) return FALSE;
  }
  bool isDefault = false;
  {
    std::lock_guard<std::mutex> lock(g_printLock);
    isDefault = DefaultPrinterName() == e.name;
  }
  HGLOBAL names = MakeDevNames(e, isDefault, pd->hDevNames);
  HGLOBAL mode = MakeDevMode(s.mode, pd->hDevMode);
  if (names == nullptr || mode == nullptr) return FALSE;
  pd->hDevNames = names;
  pd->hDevMode = mode;
  if (!(pd->Flags & PD_RETURNDEFAULT)) {
    // Just the two range bits come back from the dialog; the caller's other flags stay as passed.
    pd->Flags = (pd->Flags & ~(PD_PAGENUMS | PD_SELECTION)) | (s.flags & (PD_PAGENUMS | PD_SELECTION));
    pd->nFromPage = s.fromPage;
    pd->nToPage = s.toPage;
    // With PD_USEDEVMODECOPIES the count is in the mode's dmCopies and this is 1, so a caller that
    // looks at both doesn't multiply the copies.
    pd->nCopies = (pd->Flags & PD_USEDEVMODECOPIES) ? 1 : static_cast<WORD>(std::max<short>(1, s.mode.dmCopies));
  }
  // The new context belongs to the caller, who has to delete it.
  if (pd->Flags & (PD_RETURNDC | PD_RETURNIC)) pd->hDC = MakeDC(e.driver, e.name, &s.mode);
  return TRUE;
}

// ---- The class library ----

namespace {
// Frees the two blocks of a selection; either may be null.
void FreePrinterSelection(HANDLE devMode, HANDLE devNames) {
  if (devMode != nullptr) GlobalFree(devMode);
  if (devNames != nullptr) GlobalFree(devNames);
}
}  // namespace

BOOL CWinApp::GetPrinterDeviceDefaults(PRINTDLGA* printDialog) {
  afxFreePrinterSelection = &FreePrinterSelection;
  if (m_hDevNames == nullptr) {
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.Flags = PD_RETURNDEFAULT;
    if (PrintDlgA(&pd)) {
      // A mode without names is not a complete selection, so it is freed before the new pair
      // replaces it.
      FreePrinterSelection(m_hDevMode, nullptr);
      m_hDevNames = pd.hDevNames;
      m_hDevMode = pd.hDevMode;
    }
  }
  // The blocks stay the application's; the dialog structure just borrows the handles. With a null
  // argument the defaults are still loaded but the result is FALSE, which DoPrintDialog ignores.
  if (m_hDevNames == nullptr || printDialog == nullptr) return FALSE;
  printDialog->hDevNames = m_hDevNames;
  printDialog->hDevMode = m_hDevMode;
  return TRUE;
}

void CWinApp::SelectPrinter(HANDLE devNames, HANDLE devMode, BOOL freeOld) {
  afxFreePrinterSelection = &FreePrinterSelection;
  if (freeOld) {
    // A handle that is being set again is not freed, or the application would keep a dead one.
    if (m_hDevNames != nullptr && m_hDevNames != devNames) GlobalFree(m_hDevNames);
    if (m_hDevMode != nullptr && m_hDevMode != devMode) GlobalFree(m_hDevMode);
  }
  m_hDevNames = devNames;
  m_hDevMode = devMode;
}

INT_PTR CWinApp::DoPrintDialog(CPrintDialog* dialog) {
  if (dialog == nullptr) return IDCANCEL;
  GetPrinterDeviceDefaults(nullptr);
  dialog->m_pd.hDevMode = m_hDevMode;
  dialog->m_pd.hDevNames = m_hDevNames;
  const INT_PTR result = dialog->DoModal();
  // PrintDlgA resizes the application's own blocks, so the handles in the dialog now stand for the
  // same memory. The old ones may have been replaced by the resize, so they are taken over without
  // freeing.
  SelectPrinter(dialog->m_pd.hDevNames, dialog->m_pd.hDevMode, FALSE);
  return result;
}

CPrintDialog::CPrintDialog(BOOL printSetupOnly, DWORD flags, CWnd* parent) : m_pParentWnd(parent) {
  m_pd.lStructSize = sizeof m_pd;
  // A dialog that isn't for setup asks for a printer DC, which PrintDlgA leaves in m_pd.hDC.
  m_pd.Flags = flags | (printSetupOnly ? PD_PRINTSETUP : PD_RETURNDC);
  m_pd.nCopies = 1;
}

CPrintDialog::~CPrintDialog() = default;

INT_PTR CPrintDialog::DoModal() {
  m_pd.hwndOwner = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : nullptr;
  return PrintDlgA(&m_pd) ? IDOK : IDCANCEL;
}

// Sets the flag for this one call, so a later DoModal shows the dialog again. PrintDlgA refuses
// the request if m_pd already holds a mode or names.
BOOL CPrintDialog::GetDefaults() {
  m_pd.Flags |= PD_RETURNDEFAULT;
  const BOOL ok = PrintDlgA(&m_pd);
  m_pd.Flags &= ~PD_RETURNDEFAULT;
  return ok;
}

HDC CPrintDialog::CreatePrinterDC() {
  // The previous context is deleted first, so a handle taken from an earlier call is no longer
  // valid afterwards.
  if (m_pd.hDC != nullptr) DeleteDC(m_pd.hDC);
  m_pd.hDC = nullptr;
  if (m_pd.hDevNames == nullptr) return nullptr;
  const std::string driver = DevNamesText(m_pd.hDevNames, 0), device = DevNamesText(m_pd.hDevNames, 1),
                    port = DevNamesText(m_pd.hDevNames, 2);
  const DEVMODEA* mode = GetDevMode();
  m_pd.hDC = CreateDCA(driver.c_str(), device.c_str(), port.c_str(), mode);
  // Matches the lock that GetDevMode took. It is skipped when there was no mode, because then
  // nothing was locked.
  if (mode != nullptr) GlobalUnlock(m_pd.hDevMode);
  return m_pd.hDC;
}

// Returns a pointer into the block and leaves the block locked, so the caller must call
// GlobalUnlock on m_pd.hDevMode when done. A null result, for a missing or too small block, needs
// no unlock.
DEVMODEA* CPrintDialog::GetDevMode() const {
  if (m_pd.hDevMode == nullptr || GlobalSize(m_pd.hDevMode) < sizeof(DEVMODEA)) return nullptr;
  return static_cast<DEVMODEA*>(GlobalLock(m_pd.hDevMode));
}

std::string CPrintDialog::GetDriverName() const { return DevNamesText(m_pd.hDevNames, 0); }
std::string CPrintDialog::GetDeviceName() const { return DevNamesText(m_pd.hDevNames, 1); }
std::string CPrintDialog::GetPortName() const { return DevNamesText(m_pd.hDevNames, 2); }

int CPrintDialog::GetCopies() const {
  // With this flag PrintDlgA puts 1 in nCopies and the real count in the mode, so the mode is read
  // first. nCopies serves when there is no usable mode.
  if (m_pd.Flags & PD_USEDEVMODECOPIES) {
    const DEVMODEA* mode = GetDevMode();
    if (mode == nullptr) return m_pd.nCopies;
    const int copies = mode->dmCopies;
    GlobalUnlock(m_pd.hDevMode);
    return copies;
  }
  return m_pd.nCopies;
}

// Owns the dialog object. The page range starts as 1 to 0xFFFF, the largest a WORD can hold, and
// the count of copies is read from the mode because of PD_USEDEVMODECOPIES.
CPrintInfo::CPrintInfo() : m_pPD(new CPrintDialog(FALSE, PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOSELECTION)) {
  SetMinPage(1);
  SetMaxPage(0xFFFF);
  m_pPD->m_pd.nFromPage = 1;
  m_pPD->m_pd.nToPage = 0xFFFF;
}

CPrintInfo::~CPrintInfo() {
  // CPrintDialog's destructor has no code to delete the DC, so it is done here while the handle
  // can still be read.
  if (m_pPD != nullptr && m_pPD->m_pd.hDC != nullptr) DeleteDC(m_pPD->m_pd.hDC);
  delete m_pPD;
}
