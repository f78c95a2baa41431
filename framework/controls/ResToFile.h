// A resource of a loaded module as a file or a memory stream. The resource is looked up in the
// calling module, then in the program. Bitmap resources get the 14-byte file header that makes
// them ".BMP" files; string resources are written as their text without terminator. A file is
// written when it is missing or older than the module file (or when forced). Paths are written
// with "/".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Module.h"
#include "platform/resources/Resources.h"

#include "platform/storage/Storage.h"

class CResToFile {
 public:
  // A numeric type (RT_BITMAP, RT_RCDATA, ...) or a type name, and a numeric or named resource.
  CResToFile(UINT typeId, UINT nameId);
  CResToFile(const char* typeName, UINT nameId);
  CResToFile(const char* typeName, const char* name);
  CResToFile(const CResToFile&) = delete;
  CResToFile& operator=(const CResToFile&) = delete;
  virtual ~CResToFile();

  const std::string& GetCompletePath() const { return m_completePath; }
  // The module file's modification time in seconds since 1970; 0 when the resource was not found.
  int64_t GetLastModifiedTime() const { return m_moduleTime; }

  // Writes the resource as folder/fileName (fileName null: the folder is the file's path) with
  // its default extension when the update check asks for it or `force` is set.
  BOOL CopyResourceToFile(const char* folder, const char* fileName, BOOL force);
  // The same into the temporary folder: the complete path, or null.
  const char* CopyResourceToTmpFile(const char* fileName, BOOL force);
  // A new memory stream holding the file header (if any) and the data, at its start; null when
  // the resource is missing. The caller releases it.
  IStream* CreateResourceStream();
  // The temporary folder ($TMPDIR, else the system's) with a closing "/"; FALSE when it is not a
  // folder that can be entered.
  static BOOL GetTempFilePath(std::string& path);

 private:
  void ClearObj();
  void GetLastMofified();
  BOOL Load(BOOL reload);
  BOOL Lock();
  void Unlock();
  void Unload();
  void CreateFileHeader();
  void FreeFileHeader() { m_header.clear(); }
  void AddDefExtension(const std::string& path);
  BOOL GenCheckFile(const std::string& path);
  BOOL CopyToFile();
  bool IsStringType() const { return m_numericType && m_typeId == 6; }

  bool m_numericType = true;
  UINT m_typeId = 0;
  std::string m_typeName;
  bool m_numericName = true;
  UINT m_nameId = 0;
  std::string m_name;
  HMODULE m_callingModule = nullptr;

  HMODULE m_module = nullptr;
  bool m_found = false;
  HRSRC m_resource = nullptr;
  HGLOBAL m_loaded = nullptr;
  const BYTE* m_locked = nullptr;
  DWORD m_size = 0;
  std::string m_string;
  bool m_stringLoaded = false;
  std::vector<BYTE> m_header;
  int64_t m_moduleTime = 0;
  BOOL m_bUpdateNeeded = FALSE;
  std::string m_completePath;
};
