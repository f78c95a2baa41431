// The client of the host's storage file dialog object: it gets the object from the host's
// factory, configures it (texts from the calling module's string table or given directly, filter
// entries from tables), runs the four dialog kinds (0 create new, 1 open existing, 2 save as,
// 3 save) and attaches the chosen storage to a legacy storage wrapper, or creates a storage
// file by path without a dialog. Nothing here raises: an empty wrapper answers FALSE (the filter
// index -1). Copies hold a reference of their own.
//
// The initial-folder functions keep a folder per entry in the storage of a component's owner;
// GetOwnStorage raises platform::ComException when the host's site cannot be asked.
//
//   static const tagLocalStgFileDialogFilterEntry kTypes[] = {{ZEBStorageXml, IDS_XML_FILES}};
//   const tagLocalStgFileDialogStruct dialog{IDS_TITLE, IDS_KIND, 0, 0, 1, kTypes};
//   CZEBLocalStgFileDialogWrapper files(host, dialog);
//   CZEBLegacyStorageWrapper root;
//   if (files.SaveAsFileDialog(parent, root)) root.WriteString("Name", "x");
//
// String identifiers are looked up in the string table of the module that calls the wrapper.
#pragma once

#include <string>

#include "interfaces/ZEBDialogs.h"
#include "interfaces/ZEBStorage.h"
#include "platform/core/Module.h"

struct IStorage;
class CZEBLegacyStorageWrapper;

// A storage type of the dialog's filter with the string identifier of its filter text.
struct tagLocalStgFileDialogFilterEntry {
  tagZEBStorageType type;
  unsigned int stringId;
};
struct tagLocalStgFileDialogFilterEntryLPSZ {
  tagZEBStorageType type;
  const char* text;
};

// The texts of the dialog object (first, second, comment; a comment of 0 or null is none), its
// flags (0: none) and the storage types of its filter: count records at entries.
struct tagLocalStgFileDialogStruct {
  unsigned int firstId;
  unsigned int secondId;
  unsigned int commentId;
  ULONG flags;
  int count;
  const tagLocalStgFileDialogFilterEntry* entries;
};
struct tagLocalStgFileDialogStructLPSZ {
  const char* first;
  const char* second;
  const char* comment;
  ULONG flags;
  int count;
  const tagLocalStgFileDialogFilterEntryLPSZ* entries;
};

// Legacy file kinds of the filter.
struct tagLocalLegacyFileDialogFilterEntry {
  tagLegacyStorageType type;
  unsigned int stringId;
};
struct tagLocalLegacyFilterStruct {
  int count;
  const tagLocalLegacyFileDialogFilterEntry* entries;
};
struct tagLocalLegacyFileDialogFilterEntryStr {
  tagLegacyStorageType type;
  std::string text;
};
// The dialog's texts and legacy filter entries given as text; the dialog object gets the flags
// 0x2040000.
struct tagLocalLegacyFileDialogStructStr {
  unsigned int firstId;
  unsigned int secondId;
  unsigned int commentId;
  int count;
  const tagLocalLegacyFileDialogFilterEntryStr* entries;
};

class CZEBLocalStgFileDialogWrapper {
 public:
  CZEBLocalStgFileDialogWrapper() = default;
  CZEBLocalStgFileDialogWrapper(IUnknown* host, unsigned int firstId, unsigned int secondId, unsigned int commentId,
                                ULONG flags);
  CZEBLocalStgFileDialogWrapper(IUnknown* host, const tagLocalStgFileDialogStruct& dialog);
  CZEBLocalStgFileDialogWrapper(IUnknown* host, const tagLocalStgFileDialogStructLPSZ& dialog);
  CZEBLocalStgFileDialogWrapper(IUnknown* host, tagLocalLegacyFileDialogStructStr& dialog);
  CZEBLocalStgFileDialogWrapper(const CZEBLocalStgFileDialogWrapper& other);
  CZEBLocalStgFileDialogWrapper& operator=(const CZEBLocalStgFileDialogWrapper& other);
  virtual ~CZEBLocalStgFileDialogWrapper();

  // Gets a dialog object from the host's factory (asked of the host, else of the service object
  // of the host's debug server). TRUE when the object was had; the held one is released first.
  BOOL InitInterface(IUnknown* host, unsigned int firstId, unsigned int secondId, unsigned int commentId, ULONG flags);
  BOOL InitInterface(IUnknown* host, const char* first, const char* second, const char* comment, ULONG flags);
  // InitInterface, then the record's storage types in order; the result is InitInterface's.
  BOOL InitInterfaceFromStruct(IUnknown* host, const tagLocalStgFileDialogStruct& dialog);
  BOOL InitInterfaceFromStruct(IUnknown* host, const tagLocalStgFileDialogStructLPSZ& dialog);
  void ReleaseInterface();
  BOOL IsValid() const { return m_pStorage != nullptr; }
  IZEBLocalSettingsStorage* GetInterface() const { return m_pStorage; }

  // ---- configuration: TRUE when the object's member succeeded ----
  // FALSE also when the text does not load.
  BOOL AddStorageTypeString(tagZEBStorageType type, unsigned int stringId);
  BOOL AddStorageTypeString(const tagLocalStgFileDialogFilterEntry& entry);
  BOOL AddStorageTypeString(const tagLocalStgFileDialogFilterEntryLPSZ& entry);
  BOOL AddLegacyTypeString(tagLegacyStorageType type, const char* text);
  BOOL AddLegacyTypeString(tagLegacyStorageType type, unsigned int stringId);
  BOOL AddLegacyTypeString(const tagLocalLegacyFileDialogFilterEntry& entry);
  // Every entry is tried; TRUE only when all were added.
  BOOL AddLegacyTypeFilter(const tagLocalLegacyFilterStruct& filter);
  // The getters assign the text only when the member succeeded.
  BOOL SetComment(const char* text);
  BOOL GetComment(std::string& text);
  BOOL SetStorageIdentifier(const char* text);
  BOOL GetStorageIdentifier(std::string& text);
  BOOL SetLastStoragePath(const char* path);
  BOOL GetLastStoragePath(std::string& path);
  BOOL SetXSLForm(const char* text);
  BOOL GetXSLForm(std::string& text);
  BOOL SetRecentlyUsedPath(const char* path);
  BOOL GetRecentlyUsedPath(std::string& path);
  BOOL SetSelectedFilterIndex(int index);
  // -1 when empty or when the member fails.
  int GetSelectedFilterIndex();

  // ---- dialogs: the chosen storage attached to target; FALSE (target as it was) when empty,
  // cancelled or failed ----
  BOOL CreateNewFileDialog(HWND parent, CZEBLegacyStorageWrapper& target) { return FileDialog(0, parent, target); }
  BOOL ExistingFileDialog(HWND parent, CZEBLegacyStorageWrapper& target) { return FileDialog(1, parent, target); }
  BOOL SaveAsFileDialog(HWND parent, CZEBLegacyStorageWrapper& target) { return FileDialog(2, parent, target); }
  BOOL SaveFileDialog(HWND parent, CZEBLegacyStorageWrapper& target) { return FileDialog(3, parent, target); }
  // The chosen path without opening; type is read as the proposed type and takes the chosen one.
  BOOL CreateNewFileDialogPath(HWND parent, std::string& path, tagZEBStorageType& type) {
    return FileDialogPath(0, parent, path, type);
  }
  BOOL ExistingFileDialogPath(HWND parent, std::string& path, tagZEBStorageType& type) {
    return FileDialogPath(1, parent, path, type);
  }
  BOOL SaveAsFileDialogPath(HWND parent, std::string& path, tagZEBStorageType& type) {
    return FileDialogPath(2, parent, path, type);
  }
  BOOL SaveFileDialogPath(HWND parent, std::string& path, tagZEBStorageType& type) {
    return FileDialogPath(3, parent, path, type);
  }
  // Opens (or, with create or when the open fails, creates) the storage file and attaches it.
  BOOL CreateObject(const char* path, tagZEBStorageType type, int create, int readOnly,
                    CZEBLegacyStorageWrapper& target);

 private:
  BOOL Init(HMODULE module, IUnknown* host, unsigned int firstId, unsigned int secondId, unsigned int commentId,
            ULONG flags);
  // first and second null: they did not load.
  BOOL InitTexts(IUnknown* host, const char* first, const char* second, bool hasComment, const char* comment,
                 ULONG flags);
  BOOL InitFromStruct(HMODULE module, IUnknown* host, const tagLocalStgFileDialogStruct& dialog);
  BOOL AddStorageType(HMODULE module, tagZEBStorageType type, unsigned int stringId);
  BOOL AddLegacyType(HMODULE module, tagLegacyStorageType type, unsigned int stringId);
  BOOL FileDialog(LONG kind, HWND parent, CZEBLegacyStorageWrapper& target);
  BOOL FileDialogPath(LONG kind, HWND parent, std::string& path, tagZEBStorageType& type);
  BOOL Attach(IStorage* storage, CZEBLegacyStorageWrapper& target);

  IZEBLocalSettingsStorage* m_pStorage = nullptr;
};

// The storage of the owner of a component object (one reference for the caller), or null when
// the object has no site or no owner. Raises platform::ComException with the query's result when
// the site cannot be asked, E_POINTER when the owner has no site.
IStorage* GetOwnStorage(IUnknown* object);

// The folder kept under entry in the own storage of storage (when given) or of object. When it
// is missing or no folder any more, the host's default folder (the fallback flag is set; the
// stored text stays when the host gives none).
std::string GetInitialDir(IUnknown* object, IStorage* storage, const char* entry, int* fallbackUsed);
// Keeps folder under entry, relative to the storage's own folder.
void SaveInitialDir(IUnknown* object, IStorage* storage, const char* entry, std::string folder);
