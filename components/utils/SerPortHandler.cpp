/*
 * Offers serial ports as COM objects. CoZEBSerPortHandler keeps a table of the ports found and
 * makes CoZEBSerPortComx objects, each holding one port number and one connection. Refresh fills
 * the table, and CreatePort uses it when a text is not a COM name, so descriptions can be resolved
 * only after a Refresh. A created port is still closed: Open has to succeed before data can be
 * sent or received. The dispatch tables at the end make the same methods callable by number or
 * name.
 */
#include "components/utils/SerPortHandler.h"

#include <strings.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "components/utils/Guard.h"
#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/system/NumberParsing.h"

namespace krvutils {

// Closes a port that the client left open when it released its last reference.
void CoZEBSerPortComx::FinalRelease() {
  auto lock = LockObject();
  if (port_.IsOpen()) port_.Close();
  number_ = 0;
}

HRESULT CoZEBSerPortComx::IsOpen(LONG* open) {
  if (!open) return E_POINTER;
  auto lock = LockObject();
  *open = port_.IsOpen() ? 1 : 0;
  return *open ? S_OK : S_FALSE;
}

HRESULT CoZEBSerPortComx::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    *name = platform::AllocBstr("COM" + std::to_string(number_));
    return *name ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CoZEBSerPortComx::Open(ULONG baudRate, LONG* opened) {
  if (!opened) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    // An open port is not opened again: a second call with another baud rate reports success but
    // keeps the first rate. Close must come first to change it.
    if (!port_.IsOpen()) port_.Open(number_, baudRate, 1000, 1000, 0, 0);
    *opened = port_.IsOpen() ? 1 : 0;
    return *opened ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBSerPortComx::Close() {
  auto lock = LockObject();
  if (port_.IsOpen()) port_.Close();
  return S_OK;
}

HRESULT CoZEBSerPortComx::GetBaudRate(ULONG* baudRate) {
  if (!baudRate) return E_POINTER;
  auto lock = LockObject();
  *baudRate = port_.IsOpen() ? port_.GetBaudRate() : 0;
  return port_.IsOpen() ? S_OK : S_FALSE;
}

HRESULT CoZEBSerPortComx::WriteText(VARIANT text) {
  if (text.vt != VT_BSTR) return E_INVALIDARG;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    if (!port_.IsOpen()) return S_FALSE;
    const std::string bytes = platform::BstrToUtf8(text.bstrVal);
    // An empty text sends nothing and counts as not sent.
    if (bytes.empty()) return S_FALSE;
    DWORD written = 0;
    // The comparison is in UTF-8 bytes, not characters: "é" needs 2 bytes written. A partial write
    // returns S_FALSE like a failed one.
    const bool sent = port_.Write(static_cast<DWORD>(bytes.size()), reinterpret_cast<const BYTE*>(bytes.data()),
                                  &written) &&
                      written == bytes.size();
    return sent ? S_OK : S_FALSE;
  });
}

HRESULT CoZEBSerPortComx::ReadText(VARIANT* text, ULONG delayMs) {
  if (!text) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    if (!port_.IsOpen()) return S_FALSE;
    // The lock stays held during the pause, so other calls on this port object wait until it is
    // over.
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // Only the bytes that have arrived by now are read, with no further waiting. If there are
    // none, text is left untouched.
    const DWORD waiting = port_.GetInputCount();
    if (waiting == 0) return S_FALSE;
    std::string bytes(waiting, '\0');
    DWORD read = 0;
    if (!port_.Read(waiting, reinterpret_cast<BYTE*>(bytes.data()), &read, 0)) return S_FALSE;
    // The text ends at the first zero byte: 4 bytes "OK\0\0" give a length of 2. Bytes after the
    // zero have been taken from the port and are lost, so binary data needs Read.
    bytes.resize(std::min<size_t>(read, std::strlen(bytes.c_str())));
    // The string is allocated before text is cleared, so running out of memory leaves the caller's
    // value intact.
    BSTR received = platform::AllocBstr(bytes);
    if (!received) return E_OUTOFMEMORY;
    VariantClear(text);
    text->vt = VT_BSTR;
    text->bstrVal = received;
    return S_OK;
  });
}

HRESULT CoZEBSerPortComx::WaitForInput(ULONG count, ULONG timeoutMs, ULONG* found) {
  if (!found) return E_POINTER;
  auto lock = LockObject();
  // S_OK says only that the port was open. After a timeout found may be less than count, so the
  // caller has to compare them.
  if (!port_.IsOpen()) {
    *found = 0;
    return S_FALSE;
  }
  *found = port_.WaitForInput(count, timeoutMs);
  return S_OK;
}

HRESULT CoZEBSerPortComx::GetInputCount(ULONG* count) {
  if (!count) return E_POINTER;
  auto lock = LockObject();
  if (!port_.IsOpen()) return S_FALSE;
  *count = port_.GetInputCount();
  return S_OK;
}

HRESULT CoZEBSerPortComx::Purge() {
  auto lock = LockObject();
  if (!port_.IsOpen()) return S_FALSE;
  port_.Purge(TRUE, TRUE);
  return S_OK;
}

HRESULT CoZEBSerPortComx::SetDTR(VARIANT_BOOL on) {
  auto lock = LockObject();
  if (!port_.IsOpen()) return S_FALSE;
  // Only VARIANT_TRUE, which is -1, switches the line on; a raw 1 counts as off. SetRTS follows
  // the same rule.
  port_.SetDTR(on == VARIANT_TRUE);
  return S_OK;
}

HRESULT CoZEBSerPortComx::SetRTS(VARIANT_BOOL on) {
  auto lock = LockObject();
  if (!port_.IsOpen()) return S_FALSE;
  port_.SetRTS(on == VARIANT_TRUE);
  return S_OK;
}

HRESULT CoZEBSerPortComx::Write(ULONG count, const BYTE* buffer, ULONG* written) {
  if (!written) return E_POINTER;
  if (count == 0 || !buffer) return E_INVALIDARG;
  auto lock = LockObject();
  // The raw methods Write and Read report a closed port as E_FAIL, where the text methods return
  // S_FALSE. On a failed transfer the byte count is still stored, so the caller can see how far it
  // got.
  if (!port_.IsOpen()) return E_FAIL;
  DWORD done = 0;
  const int sent = port_.Write(count, buffer, &done);
  *written = done;
  return sent ? S_OK : E_FAIL;
}

HRESULT CoZEBSerPortComx::Read(ULONG count, BYTE* buffer, ULONG timeoutMs, ULONG* read) {
  if (!read) return E_POINTER;
  // Bytes asked into no buffer would be written nowhere.
  if (count > 0 && !buffer) return E_INVALIDARG;
  auto lock = LockObject();
  if (!port_.IsOpen()) return E_FAIL;
  DWORD done = 0;
  const int received = port_.Read(count, buffer, &done, timeoutMs);
  *read = done;
  return received ? S_OK : E_FAIL;
}

// Reads the number behind a "COM" prefix in either case: "com12" gives 12, "LPT1" gives 0. Zero
// stands for "no port number" throughout this class.
LONG CoZEBSerPortHandler::GetPortNumber(const std::string& name) {
  LONG number = 0;
  if (name.size() < 3 || strncasecmp(name.c_str(), "COM", 3) != 0) return 0;
  return StrVal(name.c_str() + 3, &number, NumTypeDetect) ? number : 0;
}

// The match is exact, including case, and the first row that fits wins. The caller must hold the
// lock, because the table is walked here without taking it.
LONG CoZEBSerPortHandler::FindPortNumber(const std::string& text) const {
  for (const PortRecord& record : table_)
    if (record.description == text || record.name == text) return record.number;
  return 0;
}

// Called back from ForEachEntry while Refresh holds the lock, so the table is extended without
// locking again. An entry whose name is not a COM name stays in the table with number 0.
void CoZEBSerPortHandler::Lister::OnEntry(int, CWDMDeviceEntry* entry, BOOL) {
  const std::string& name = entry->GetAcceptedName();
  owner_.table_.push_back({GetPortNumber(name), name, entry->GetDescription()});
}

HRESULT CoZEBSerPortHandler::CreatePort(VARIANT port, DIZEBSerPort** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return GuardUnexpected([&] {
    LONG number = 0;
    bool isText = port.vt == VT_BSTR;
    if (isText) {
      const std::string text = platform::BstrToUtf8(port.bstrVal);
      auto lock = LockObject();
      // A COM name is resolved without the table, so "COM5" works before any Refresh; other texts
      // must equal a name or description in it.
      number = GetPortNumber(text);
      if (number == 0) number = FindPortNumber(text);
      if (number == 0) return E_INVALIDARG;
    } else {
      DWORD value = 0;
      if (!AtlExt::GetDwordFromVariant(port, value)) return E_INVALIDARG;
      number = static_cast<LONG>(value);
      if (number == 0) return E_FAIL;
    }
    // Every call makes a separate object, also for the same number. Whether the port exists shows
    // only when Open is called.
    platform::ComPtr<CoZEBSerPortComx> made;
    if (FAILED(platform::CreateInstance(&made)) || !made) return E_FAIL;
    made->SetPortNumber(number);
    return made->QueryInterface(IID_PPV_ARGS(object));
  });
}

HRESULT CoZEBSerPortHandler::Refresh(LONG* count) {
  if (!count) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    // The old rows go first, since OnEntry only appends. Row numbers obtained before this call may
    // mean other ports afterwards.
    table_.clear();
    ports_.EnumeratePorts(TRUE, nullptr, TRUE);
    *count = ports_.ForEachEntry(lister_);
    return S_OK;
  });
}

HRESULT CoZEBSerPortHandler::GetCount(LONG* count) {
  if (!count) return E_POINTER;
  auto lock = LockObject();
  *count = static_cast<LONG>(table_.size());
  return S_OK;
}

// Gives null for a negative or too large row. The pointer goes into the table itself, so it may be
// used only under the lock that was held for the call.
const CoZEBSerPortHandler::PortRecord* CoZEBSerPortHandler::Row(LONG row) const {
  return row >= 0 && static_cast<size_t>(row) < table_.size() ? &table_[row] : nullptr;
}

HRESULT CoZEBSerPortHandler::GetPortNumberAt(LONG row, LONG* number) {
  if (!number) return E_POINTER;
  auto lock = LockObject();
  const PortRecord* record = Row(row);
  if (!record) return S_FALSE;
  *number = record->number;
  return S_OK;
}

// The member pointer selects the column, so that name and description share the same checks. An
// unknown row returns S_FALSE and leaves text untouched.
HRESULT CoZEBSerPortHandler::TextAt(LONG row, std::string PortRecord::*field, BSTR* text) {
  if (!text) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    const PortRecord* record = Row(row);
    if (!record) return S_FALSE;
    *text = platform::AllocBstr(record->*field);
    return *text ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CoZEBSerPortHandler::GetPortNameAt(LONG row, BSTR* name) { return TextAt(row, &PortRecord::name, name); }

HRESULT CoZEBSerPortHandler::GetPortDescriptionAt(LONG row, BSTR* description) {
  return TextAt(row, &PortRecord::description, description);
}

}  // namespace krvutils

using platform::DispMethod;

// Callers that invoke by number depend on these identifiers, so a method must keep its number when
// entries are moved or added. The table is built once, on first use.
KRV_DISPATCH_TABLE(DIZEBSerPort) {
  using I = DIZEBSerPort;
  static const platform::DispatchTable table{
      DispMethod("IsOpen", 1, &I::IsOpen),           DispMethod("GetName", 2, &I::GetName),
      DispMethod("Open", 3, &I::Open),               DispMethod("Close", 4, &I::Close),
      DispMethod("GetBaudRate", 5, &I::GetBaudRate), DispMethod("WriteText", 6, &I::WriteText),
      DispMethod("ReadText", 7, &I::ReadText),       DispMethod("WaitForInput", 8, &I::WaitForInput),
      DispMethod("GetInputCount", 9, &I::GetInputCount), DispMethod("Purge", 10, &I::Purge),
      DispMethod("SetDTR", 11, &I::SetDTR),          DispMethod("SetRTS", 12, &I::SetRTS),
  };
  return table;
}

KRV_DISPATCH_TABLE(DIZEBSerPortHandler) {
  using I = DIZEBSerPortHandler;
  static const platform::DispatchTable table{
      DispMethod("CreatePort", 1, &I::CreatePort),
      DispMethod("Refresh", 2, &I::Refresh),
      DispMethod("GetCount", 3, &I::GetCount),
      DispMethod("GetPortNumberAt", 4, &I::GetPortNumberAt),
      DispMethod("GetPortNameAt", 5, &I::GetPortNameAt),
      DispMethod("GetPortDescriptionAt", 6, &I::GetPortDescriptionAt),
  };
  return table;
}
