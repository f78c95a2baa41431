// Binding of an optional JTAG I/O driver library with the QVY API: the library is loaded by the
// name the caller gives (a bare name is looked for where LoadLibrary looks, beside the program),
// its exports are resolved into a table of 27 entry points (17 required, 10 optional), and the
// reason of a failed binding (the system error and the export name) is kept.
//
//   CQvyDllHandler qvy;
//   if (!qvy.Load("qvyjtag.dll"))
//     report(qvy.GetLastErrorCode(), qvy.GetFailedName());
//   qvy.WriteByteViaWord(0x1006, 0x5A, 1, 0, 0, 0);
#pragma once

#include "platform/core/Module.h"
#include "platform/core/Types.h"

class CQvyDllHandler {
 public:
  // The entry points in table order; the first kRequiredEntries must be exported.
  enum Entry {
    kAutoConfigure,
    kBreak,
    kChangeMode,
    kClose,
    kComReceive,
    kComRequest,
    kComSend,
    kExit,
    kInfo,
    kInit,
    kOpen,
    kRead,
    kReadBlock,
    kSupervisor,
    kTrace,
    kWrite,
    kWriteBlock,
    kInjectCommandShort,
    kInjectCommandLong,
    kSetIp,
    kGetIp,
    kItrap,
    kItraps,
    kPecTransferWord,
    kPecTransferByte,
    kTraceAddress,
    kTraceRegister,
    kEntryCount
  };
  static constexpr int kRequiredEntries = kWriteBlock + 1;
  // The export name of an entry point; null outside the table.
  static const char* EntryName(int entry);

  // "qvy_read" (address, value out, width, two further arguments) and "qvy_write" (address,
  // value, width, three further arguments); width 0 is a 32-bit word. 0 is success.
  using ReadFn = int (*)(DWORD address, DWORD* value, DWORD width, DWORD arg2, DWORD arg3);
  using WriteFn = int (*)(DWORD address, DWORD value, DWORD width, DWORD arg1, DWORD arg2, DWORD arg3);

  CQvyDllHandler() = default;
  CQvyDllHandler(const CQvyDllHandler&) = delete;
  CQvyDllHandler& operator=(const CQvyDllHandler&) = delete;
  virtual ~CQvyDllHandler() { Unload(); }

  // Unloads, loads the library and resolves the entry points. FALSE when the library does not
  // load or a required export is missing (the library then stays loaded with the entry points
  // resolved so far, until the next Load or Unload); a missing optional export is remembered as
  // the failed name but does not fail.
  BOOL Load(const char* fileName);
  // Frees a loaded library once and clears every entry point.
  void Unload();
  // GetProcAddress; on failure keeps the system error and the name.
  BOOL ResolveEntry(void** entry, const char* name);

  // Width 1 writes a byte as a read-modify-write of its aligned 32-bit word ("qvy_read" and
  // "qvy_write" with width 0); any other width goes to "qvy_write" as it is. The result of the
  // write; the read's result when the read fails (nothing is written), -1 without the entries.
  int WriteByteViaWord(DWORD address, DWORD value, DWORD width, DWORD arg1, DWORD arg2, DWORD arg3);
  // Zeros the library's shared block "map_file_qvy_api" (112 bytes), creating it when missing.
  static BOOL ResetSharedMemory();

  BOOL IsLoaded() const { return m_hModule != nullptr; }
  void* GetEntry(int entry) const { return entry >= 0 && entry < kEntryCount ? m_entries[entry] : nullptr; }
  DWORD GetLastErrorCode() const { return m_dwLastError; }
  // The export whose lookup failed last; null when none failed.
  const char* GetFailedName() const { return m_pszFailedName; }

  static constexpr const char* kSharedMemoryName = "map_file_qvy_api";
  static constexpr DWORD kSharedMemorySize = 112;

 private:
  void* m_entries[kEntryCount] = {};
  HMODULE m_hModule = nullptr;
  DWORD m_dwLastError = 0;
  const char* m_pszFailedName = nullptr;
};
