/*
 * Binds the driver library's exports by name into a table of untyped pointers that callers pick by
 * index. Load fills the table, and WriteByteViaWord casts two of its slots back to function types
 * before calling them. Unload frees the module and nulls the whole table together, so that no slot
 * points into a freed library. ResetSharedMemory stands apart and needs no loaded library.
 */
#include "targintf/common/QvyDllHandler.h"

#include <cstring>

#include "framework/header/MemoryMappedFile.h"
#include "platform/core/HResult.h"

namespace {

// Indexed by Entry, so the order must match the enum: with two names swapped both would still
// resolve, but calls would reach the wrong export through the wrong signature.
const char* const kQvyExportNames[CQvyDllHandler::kEntryCount] = {
    "qvy_auto_configure",
    "qvy_break",
    "qvy_change_mode",
    "qvy_close",
    "qvy_com_receive",
    "qvy_com_request",
    "qvy_com_send",
    "qvy_exit",
    "qvy_info",
    "qvy_init",
    "qvy_open",
    "qvy_read",
    "qvy_read_block",
    "qvy_supervisor",
    "qvy_trace",
    "qvy_write",
    "qvy_write_block",
    "qvy_inject_command_short",
    "qvy_inject_command_long",
    "qvy_set_ip",
    "qvy_get_ip",
    "qvy_itrap",
    "qvy_itraps",
    "qvy_pec_transfer_word",
    "qvy_pec_transfer_byte",
    "qvy_trace_address",
    "qvy_trace_register",
};

}  // namespace

const char* CQvyDllHandler::EntryName(int entry) {
  return entry >= 0 && entry < kEntryCount ? kQvyExportNames[entry] : nullptr;
}

BOOL CQvyDllHandler::Load(const char* fileName) {
  Unload();
  m_hModule = LoadLibrary(fileName ? fileName : "");
  if (!m_hModule) {
    m_dwLastError = GetLastError();
    return FALSE;
  }
  for (int entry = 0; entry < kRequiredEntries; ++entry)
    if (!ResolveEntry(&m_entries[entry], kQvyExportNames[entry])) return FALSE;
  for (int entry = kRequiredEntries; entry < kEntryCount; ++entry)
    ResolveEntry(&m_entries[entry], kQvyExportNames[entry]);
  return TRUE;
}

void CQvyDllHandler::Unload() {
  if (m_hModule) {
    FreeLibrary(m_hModule);
    m_hModule = nullptr;
  }
  for (void*& entry : m_entries) entry = nullptr;
}

BOOL CQvyDllHandler::ResolveEntry(void** entry, const char* name) {
  if (!entry) return FALSE;
  *entry = m_hModule ? GetProcAddress(m_hModule, name) : nullptr;
  if (*entry) return TRUE;
  // Read straight after GetProcAddress, before another system call can replace the thread's error
  // code.
  m_dwLastError = m_hModule ? GetLastError() : ERROR_INVALID_HANDLE;
  m_pszFailedName = name;
  return FALSE;
}

int CQvyDllHandler::WriteByteViaWord(DWORD address, DWORD value, DWORD width, DWORD arg1, DWORD arg2, DWORD arg3) {
  const auto write = reinterpret_cast<WriteFn>(m_entries[kWrite]);
  if (!write) return -1;
  if (width != 1) return write(address, value, width, arg1, arg2, arg3);
  const auto read = reinterpret_cast<ReadFn>(m_entries[kRead]);
  if (!read) return -1;
  const DWORD wordAddress = address & ~DWORD{3};
  DWORD word = 0;
  // Writing back a word that was not read would overwrite the other three bytes.
  if (const int result = read(wordAddress, &word, 0, arg2, arg3)) return result;
  // Bytes are numbered little-endian: address 0x1006 gives word address 0x1004 and shift 16, so
  // value 0x5A turns the word 0x11223344 into 0x115A3344.
  const DWORD shift = (address & 3) * 8;
  word = (word & ~(DWORD{0xFF} << shift)) | ((value & 0xFF) << shift);
  return write(wordAddress, word, 0, arg1, arg2, arg3);
}

BOOL CQvyDllHandler::ResetSharedMemory() {
  Win32Ext::CMemoryMappedFile block;
  void* view = block.MapFile(nullptr, kSharedMemoryName, kSharedMemorySize, FALSE);
  if (!view) return FALSE;
  std::memset(view, 0, kSharedMemorySize);
  block.Close();
  return TRUE;
}
