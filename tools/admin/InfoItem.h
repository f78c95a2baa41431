// The administration tool's module catalogue, the record each list holds per catalogue row, and
// the look-ups that fill a record: the version information of a file, the component registration
// of a ProgID, the framework type library's registration and the version texts of data files.
//
// Catalogue names are the suite's module names ("krvutils.dll"): they are the keys of the release
// file and the reports. The file of a name follows the build's rule (BuiltFileName.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/controls/VersionNumber.h"

enum tagModuleKind {
  mkGroup = 1,             // heading row
  mkProgram = 2,           // version information; registration through LocalServer32
  mkInprocServer = 3,      // version information; registration through InprocServer32
  mkStorageFile = 4,       // compound storage file with version values
  mkTypeLibrary = 5,       // registration of the framework type library
  mkTargetLibrary = 6,     // presence only
  mkNetAssembly = 7,       // version information; InprocServer32 with CodeBase
  mkFrameworkStorage = 8,  // framework data file opened through the storage handler
  mkVersionText = 9,       // version texts at bytes 16 to 39 of the file
};

enum tagRegStatus {
  rsUnknown = 0,
  rsNone = 1,     // no registration applies
  rsNotHere = 2,  // not registered, or registered with another file
  rsHere = 3,     // registered with this file
};

enum tagVersionStatus {
  vsNotListed = 0,
  vsMatch = 1,
  vsOlder = 2,  // the module's version is lower than the listed one
  vsNewer = 3,
};

struct ModuleCatalogEntry {
  const char* name;  // module file name or heading text; null ends a table
  bool update;
  const char* subFolder;
  tagModuleKind kind;
  bool nameColour;  // clear: the name is shown grey
  const char* progId;
  const char* minimumVersion;  // system modules only
  bool optional;               // a missing file shows "---" instead of "missing"
  const char* viProgId;        // version-independent ProgID to check
};

// The suite's catalogue: one row per module (a target interface's among the "Target Interfaces:"
// group) or group heading, ended by a row without a name.
extern const ModuleCatalogEntry g_ModuleCatalog[];

// The fixed values the tool gives for its own file.
inline constexpr const char* kAdminDescription = "Quendra Korvan Administration and Diagnostic Tool";
inline constexpr const char* kAdminVersion = "2.12.8";
inline constexpr unsigned kAdminBuild = 4413;

// Whether two paths name the same file or folder: both made canonical (links resolved, "." and
// ".." removed, '\\' read as '/'), then compared with case counting.
bool IsSamePath(const std::string& a, const std::string& b);

namespace Win32Ext {
class CRegKey;
}
// The server file of an open InprocServer32 or LocalServer32 key: for a .NET assembly (kind 7)
// the CodeBase URL without "file://" (the path keeps its '/'), else the default value with its
// double quotes and surrounding blanks removed.
bool ReadServerPath(Win32Ext::CRegKey& key, int kind, std::string& path);

class CInfoItemBase {
 public:
  explicit CInfoItemBase(const ModuleCatalogEntry* row = nullptr) : m_pEntry(row) {}
  virtual ~CInfoItemBase() = default;

  const ModuleCatalogEntry* GetEntry() const { return m_pEntry; }
  const char* GetName() const { return m_pEntry && m_pEntry->name ? m_pEntry->name : ""; }
  const char* GetSubFolder() const { return m_pEntry && m_pEntry->subFolder ? m_pEntry->subFolder : ""; }
  int GetKind() const { return m_pEntry ? m_pEntry->kind : 0; }
  bool GetUpdate() const { return m_pEntry && m_pEntry->update; }
  bool GetNameColour() const { return m_pEntry && m_pEntry->nameColour; }
  bool GetOptional() const { return m_pEntry && m_pEntry->optional; }
  const char* GetProgId() const { return m_pEntry ? m_pEntry->progId : nullptr; }
  const char* GetMinimumVersion() const { return m_pEntry ? m_pEntry->minimumVersion : nullptr; }
  const char* GetViProgId() const { return m_pEntry ? m_pEntry->viProgId : nullptr; }

  // Description, file version (build from the fixed words), product version, private and special
  // build from the file at the path; false only for an empty path.
  bool ReadVersionInfo();
  // CLSID, server path, threading model and the version-independent check of the row's ProgID
  // from HKEY_CLASSES_ROOT; true when a server file was found.
  bool LookUpRegistration();
  // The registered framework type library's file as the path; true when registered.
  bool LookUpTypeLibrary();
  // File and product version from the 24 bytes at offset 16 of the file.
  bool ReadVersionText();
  // The five version values of a compound storage file, or of a framework data file opened
  // through the storage handler (kind 8); nothing is read when the file does not open.
  void ReadStorageVersions(class CZEBStorageHandlerWrapper* handler);

  const ModuleCatalogEntry* m_pEntry = nullptr;
  std::string m_strPath;
  tagRegStatus m_regStatus = rsUnknown;
  tagVersionStatus m_versionStatus = vsNotListed;
  std::string m_strDescription;
  MfcExt::CVersionNumber m_fileVersion;
  MfcExt::CVersionNumber m_productVersion;
  std::string m_strPrivateBuild;
  std::string m_strSpecialBuild;
  std::string m_strThreadingModel;
  std::string m_strClsid;
  bool m_bViCheck = false;
  bool m_bViPassed = false;

 protected:
  void SetAdminValues();
};

class CInstMod : public CInfoItemBase {
 public:
  using CInfoItemBase::CInfoItemBase;
  bool m_bPresent = false;
};

class CRegComp : public CInfoItemBase {
 public:
  using CInfoItemBase::CInfoItemBase;
  // Sets and returns the at-location flag: the server file lies in the location folder.
  bool IsAtLocation(const std::string& location);
  bool m_bAtLocation = false;
};

class CSysMod : public CInfoItemBase {
 public:
  using CInfoItemBase::CInfoItemBase;
  bool m_bPresent = false;
};

class CVerFileHandler;

class CInfoListBase {
 public:
  explicit CInfoListBase(CVerFileHandler* handler) : m_pVerFile(handler) {}
  virtual ~CInfoListBase() = default;
  bool IsLoaded() const { return m_bLoaded; }
  void SetLoaded(bool loaded) { m_bLoaded = loaded; }

 protected:
  CVerFileHandler* m_pVerFile = nullptr;  // not owned
  bool m_bLoaded = false;
};

// The list callbacks: one call per record with its index from 0.
class CInstModsLister {
 public:
  virtual ~CInstModsLister() = default;
  virtual void ListInstMod(int index, CInstMod& record) = 0;
};
class CRegCompsLister {
 public:
  virtual ~CRegCompsLister() = default;
  virtual void ListRegComp(int index, CRegComp& record) = 0;
};
class CSysModsLister {
 public:
  virtual ~CSysModsLister() = default;
  virtual void ListSysMod(int index, CSysMod& record) = 0;
};
