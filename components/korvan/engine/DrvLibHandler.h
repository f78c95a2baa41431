// The reader of the flash driver library FlashDrv_KRV.dat: a read-only binary data file with the
// signature "ZEB_FLASHLIB_1.0" that holds the flash driver programs with their descriptions.
//
//   Intern.<controller type>.<memory device>.<entry>   on-chip drivers; "Def" is the default
//   Extern.<family key>.Arch<bus mode>.<architecture>.<entry>   external flash drivers
//
// An entry holds "Title", "Version", "DrvStart", "TrBufStart", "TrBufSize", "CRCCap", "Note",
// an optional "Alias" (the path of the entry read in its place, followed once) and the image as
// the section list "SecList" (else the entry key's unnamed value). The handler only reads.
#pragma once

#include <string>

#include "framework/base/storage/ZEBStorageWrapper.h"

namespace SectionList {
class CSectionList;
}

// What a listing tells about each entry besides its title and path.
struct DrvLibEntryInfo {
  std::string version;
  ULONG drvStart = 0xFFFFFFFFu;
  ULONG trBufStart = 0xFFFFFFFFu;
  ULONG trBufSize = 0xFFFFFFFFu;
  BOOL crcCap = FALSE;
  std::string note;
};

// Receives the listed entries.
class CDrvLibLister {
 public:
  virtual ~CDrvLibLister() = default;
  virtual void AddDriver(const char* title, const char* entryPath, const DrvLibEntryInfo& info) = 0;
};

class CDrvLibHandler {
 public:
  static constexpr const char* kSignature = "ZEB_FLASHLIB_1.0";
  static constexpr const char* kFileName = "FlashDrv_KRV.dat";

  CDrvLibHandler() = default;
  CDrvLibHandler(const CDrvLibHandler&) = delete;
  CDrvLibHandler& operator=(const CDrvLibHandler&) = delete;
  ~CDrvLibHandler() { Close(); }

  // Closes what is open, opens the file read-only and checks its signature (with regard to case).
  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return m_root.IsValid(); }
  // The library's version; empty while none is open.
  const std::string& GetVersion() const { return m_version; }

  // "Intern.<type key>.<device>.Def"; the controllers of the family "OstrelS-V2" share the key
  // "Pemrelx". Always true.
  static bool GetDefaultInternEntry(const char* mcuFamily, const char* mcuType, const char* device, std::string& path);
  // "Extern.<family key>.Arch<bus mode>.<architecture>.<RAM>" by the controller family; false for
  // a family without external defaults.
  static bool GetDefaultExternEntry(const char* mcuFamily, const char* mcuType, const char* coreType,
                                    const char* extType, LONG busMode, std::string& path);
  // The key of an external flash family: "AM29FX" -> "Am29" and so on, else the type itself.
  static std::string FamilyKey(const char* extType);

  // Opens the entry (following its Alias once) and reads its Version and, when asked, Title.
  bool OpenEntry(const char* path, std::string& version, std::string* title = nullptr);
  // The opened entry's image ("SecList", else the unnamed value) into the list, emptied first.
  bool ReadImage(SectionList::CSectionList& list);
  bool ReadEntryString(const char* name, std::string& text);
  bool GetEntryTitle(const char* path, std::string& title);

  bool ListInternEntries(CDrvLibLister& lister, const char* mcuFamily, const char* mcuType, const char* device);
  // path: "Intern.<type>.<device>".
  bool ListInternEntriesOf(CDrvLibLister& lister, const char* path);
  // An empty McuFamily lists every architecture.
  bool ListExternEntries(CDrvLibLister& lister, LONG busMode, const char* extType, const char* mcuFamily);

 private:
  // Every entry with a Title below the key; false when the storage reports an error.
  bool ListKey(CDrvLibLister& lister, CZEBStorageWrapper& key, const std::string& prefix);
  static void ReadInfo(CZEBStorageWrapper& entry, DrvLibEntryInfo& info);

  CZEBStorageWrapper m_root;
  CZEBStorageWrapper m_entry;
  std::string m_version;
};
