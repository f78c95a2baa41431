// The application's current printer in a storage (the legacy storage wrapper): kept as the text
// "SelectedPrinter", restored only while such a printer exists.
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/commands/ZebPrinterSupport.h"
#include "platform/core/Text.h"

namespace {
constexpr const char* kSelectedPrinterEntry = "SelectedPrinter";
}

// Passes no printer name to the base, because only the stored entry and the application's printer
// matter here.
CZebPrinterPersistance::CZebPrinterPersistance(IUnknown* storage)
    : CZebPrinterSupport(nullptr), m_stg(std::make_unique<CZEBLegacyStorageWrapper>(storage)) {}

// Defined here, where the storage wrapper's type is complete, as the unique_ptr needs for deleting
// it.
CZebPrinterPersistance::~CZebPrinterPersistance() = default;

BOOL CZebPrinterPersistance::RestoreSelectedPrinter() {
  if (!m_stg->IsValid() || !HasApp()) return FALSE;
  std::string name;
  if (!m_stg->ReadString(kSelectedPrinterEntry, name) || name.empty()) return FALSE;
  HANDLE printer = nullptr;
  // Opening the printer only tests that it exists, so the handle is closed at once.
  if (!::OpenPrinterA(name.c_str(), &printer, nullptr)) return FALSE;
  ::ClosePrinter(printer);
  SetAppPrinterName(name.c_str());
  HGLOBAL names = nullptr, mode = nullptr;
  // The name is already set, so a failed device lookup still counts as restored; only the device
  // names and mode are then left unselected.
  if (_ZebGetPrinterDevice(platform::Utf8ToUtf16(name).c_str(), &names, &mode)) AppSelectPrinter(names, mode);
  return TRUE;
}

BOOL CZebPrinterPersistance::StoreSelectedPrinter() {
  if (!m_stg->IsValid() || !HasApp()) return FALSE;
  return m_stg->WriteString(kSelectedPrinterEntry, AppPrinterName().c_str());
}
