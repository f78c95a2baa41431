// The database's two files: the read-only types storage (Types_KRV.dat, the catalogue of
// controller families and types, cores, protocols and memory device handlers) and the loaded
// target configuration (an ini storage), with the configuration's root entries, its controller
// list and the catalogue queries of the editor and wizard pages. The database object derives
// from it and supplies the controllers through the two hooks.
//
// Messages are reported through the diagnostic helper given at construction (string table of
// the module, TargbaseMessages.h); the storage wrappers raise CZEBException on a failing node,
// which the database's guarded operations turn into E_UNEXPECTED.
#pragma once

#include <string>

#include "framework/base/storage/ZEBStorageWrapper.h"
#include "platform/core/Guid.h"

class CInfoStgChain;
class CZEBDiagHelper;

// What the listing operations fill (the pages' listers implement it): Clear, then one Add per
// entry. Families and handlers: (running position, name, description); types: (position, name,
// ""); steps: (1 for the final "(other)" entry else 0, step, ""); values: (number, description,
// value).
struct IInfoLister {
  virtual ~IInfoLister() = default;
  virtual void Clear() = 0;
  virtual void Add(int position, const std::string& name, const std::string& text) = 0;
};

class CTargbaseConfig {
 public:
  static constexpr const char* kTypesFile = "Types_KRV.dat";
  static constexpr const char* kTypesSignature = "ZEB_TYPES_1.0";
  static constexpr const char* kTypesVersion = "2.5.0";  // the oldest accepted

  explicit CTargbaseConfig(CZEBDiagHelper& diag) : m_diag(diag) {}
  CTargbaseConfig(const CTargbaseConfig&) = delete;
  CTargbaseConfig& operator=(const CTargbaseConfig&) = delete;
  virtual ~CTargbaseConfig() = default;

  // ---- types storage ----
  // The first existing of: zeb.ini [Targbase] TypesStgPath, Types_KRV.dat beside the module that
  // holds this code, Types_KRV.dat in the installation folder. False when none exists.
  static bool FindTypesStorage(std::string& path);
  // Finds, opens and checks the types storage (signature, version 2.5.0 or later, "Protocols").
  HRESULT OpenTypesStorage();
  void CloseTypesStorage();
  CZEBStorageWrapper& GetTypesStorage() { return m_types; }
  CZEBStorageWrapper& GetProtocols() { return m_protocols; }
  // The key path `name` ("Types.ARM.CMSIM") of the types storage, with its bases, into `chain`.
  bool OpenTypeDescription(const char* name, CInfoStgChain& chain);

  // ---- configuration ----
  bool IsConfigLoaded() const { return m_config.IsValid(); }
  CZEBStorageWrapper& GetConfig() { return m_config; }
  const std::string& GetConfigPath() const { return m_configPath; }
  void SetConfigPath(const std::string& path) { m_configPath = path; }
  // Opens the file writable and creates the controllers of its "MCUs" entry. Strict: the first
  // controller that fails fails the load; lenient: it is skipped. S_OK or the reported code.
  HRESULT LoadConfiguration(const char* path, bool lenient);
  // Writes a new file with only the signature and opens it as the configuration.
  bool CreateEmptyConfiguration(const char* path);
  // Detaches the configuration storage (the path stays).
  void DetachConfiguration() { m_config.Destroy(); }
  // "Description" and, with join, "Description1".. up to 31 joined by CR LF. S_FALSE when empty;
  // message 33033 when no configuration is loaded.
  HRESULT ReadDescription(bool join, std::string& text);
  // One entry per CR LF separated line; removes the entry after the last one written.
  bool WriteDescription(const std::string& text);

  // ---- catalogue ----
  void SetCheckFamilyRequired(bool on) { m_checkFamilyRequired = on; }
  bool GetCheckFamilyRequired() const { return m_checkFamilyRequired; }
  bool ListFamilies(IInfoLister& lister);
  bool ListTypes(const char* family, const char* current, IInfoLister& lister);
  bool ListSteps(const char* family, const char* type, IInfoLister& lister);
  bool ListHandlers(IInfoLister& lister);
  bool GetHandlerParam(const char* handler, const char* family, const char* type, int number, std::string& name,
                       std::string& description, IInfoLister& values);
  bool ListValues(CZEBStorageWrapper& node, const std::string& prefix, IInfoLister& lister);
  static bool IsProtocolListInstalled(const std::string& names);
  // True when name + ".4.5" is a registered ProgID; the CLSID is zeroed first.
  static bool ProgIdToClsid(const std::string& name, CLSID& clsid);

 protected:
  // The controllers, kept by the database.
  virtual bool HasMcu(const std::string& name) = 0;
  virtual bool CreateMcu(CZEBStorageWrapper& key, const std::string& name, const std::string& family,
                         const std::string& type, bool lenient) = 0;

  CZEBDiagHelper& m_diag;

 private:
  // The sub-key of `path` (dotted) of the types storage; false when missing.
  bool OpenTypesKey(const std::string& path, CZEBStorageWrapper& key);

  CZEBStorageWrapper m_types;
  CZEBStorageWrapper m_protocols;
  CZEBStorageWrapper m_config;
  std::string m_configPath;
  bool m_checkFamilyRequired = true;
};
