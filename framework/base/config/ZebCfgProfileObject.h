// The configuration profile object: one configuration that the debugger host and every framework
// component share. The host builds its object from this class (it has no class id and is not
// registered; the host may derive from it or aggregate it and add interfaces), initialises it on
// an ini file, a storage object or a storage file, binds it to the target configuration through
// the debug server, and hands IZebCfgProfile4 to the components, which declare their entries by
// section and key and read and write them by the id the profile hands out.
//
//   platform::ComPtr<CZebCfgProfile> profile;
//   platform::CreateInstance(&profile);
//   profile->InitIniFileProfile(platform::Bstr("/home/me/zeb.ini"));   // event 0, then 1
//   ULONG id;
//   platform::Variant def(int32_t{10});
//   profile->InitEntry(platform::Bstr("System"), platform::Bstr("REPORT_LEVEL"), &def, &id);
//
// Entry ids: the section's index in the upper 16 bits, the entry's index in the section in the
// lower; 0xFFFFFFFF is no entry. Ids stay valid until the content is reset.
//
// Events (_ZebCfgProfileEvents, DISPID 1, the change as VT_UI4): 0 initialised, 1 loaded,
// 2 saved, 3 content reset (also while the object goes).
//
// The object is free-threaded: one lock serialises every access to the content. Copying between
// two profiles never holds both locks. When the controlling object also offers IZEBLogSink, the
// profile logs its accesses there (source "ZEBConfigProfile").
//
// A host class that has its own FinalRelease calls this class's.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/base/comext/ZebConnectionPoint.h"
#include "framework/base/config/ZebConfigDirector.h"
#include "framework/base/config/ZebConfigMan.h"
#include "framework/base/config/ZebConfigObjSection.h"
#include "framework/base/storage/Win32ExtStorage.h"
#include "interfaces/ZebCfgProfile.h"
#include "platform/com/Com.h"

class CZebCfgProfile : public platform::SupportErrorInfoImpl<IZebCfgProfile>,
                       public platform::ConnectionPointContainerImpl,
                       public IZebCfgProfile4,
                       public platform::ObjectRoot {
 public:
  BEGIN_COM_MAP(CZebCfgProfile)
    COM_INTERFACE_ENTRY_IID(IID_IZebCfgProfile, IZebCfgProfile4)
    COM_INTERFACE_ENTRY_IID(IID_IZebCfgProfile2, IZebCfgProfile4)
    COM_INTERFACE_ENTRY_IID(IID_IZebCfgProfile3, IZebCfgProfile4)
    COM_INTERFACE_ENTRY(IZebCfgProfile4)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  CZebCfgProfile() = default;
  virtual ~CZebCfgProfile() = default;
  // Empties the storages and the content (event 3 to the sinks still connected).
  void FinalRelease();

  // ---- IZebCfgProfile ----
  HRESULT InitIniFileProfile(BSTR path) override;
  HRESULT InitStgFileProfile(BSTR file, BSTR section) override;
  HRESULT InitStgObjProfile(IStorage* storage) override;
  HRESULT InitRegistryProfile(HKEY key, BSTR path) override;
  HRESULT InitEntry(BSTR section, BSTR key, VARIANT* defaultValue, ULONG* id) override;
  HRESULT get_EntryValueID(ULONG id, VARIANT* value) override;
  HRESULT put_EntryValueID(ULONG id, VARIANT* value) override;
  HRESULT get_EntryValueKey(BSTR section, BSTR key, VARIANT* defaultValue, VARIANT* value) override;
  HRESULT put_EntryValueKey(BSTR section, BSTR key, VARIANT* defaultValue, VARIANT* value) override;
  HRESULT SaveProfile() override;
  HRESULT LoadProfile() override;
  HRESULT ResetProfileContent() override;
  HRESULT get_CfgProfile(IZebCfgProfile* source) override;
  HRESULT put_CfgProfile(IZebCfgProfile* target) override;
  HRESULT InitEnumArray(ULONG id, ULONG count, BSTR* names) override;
  // ---- IZebCfgProfile2 ----
  HRESULT get_ProfileType(tagProfileType* type, BSTR* path) override;
  HRESULT put_ReadOnlyFlag(ULONG id, int flag) override;
  HRESULT get_ReadOnlyFlag(ULONG id, int* flag) override;
  HRESULT get_WriteWspOnlyFlagID(ULONG id, int* flag) override;
  HRESULT put_WriteWspOnlyFlagID(ULONG id, int flag) override;
  HRESULT get_WriteWspOnlyFlagKey(BSTR section, BSTR key, int* flag) override;
  HRESULT put_WriteWspOnlyFlagKey(BSTR section, BSTR key, int flag) override;
  HRESULT get_WriteIniFileOnlyFlagID(ULONG id, int* flag) override;
  HRESULT put_WriteIniFileOnlyFlagID(ULONG id, int flag) override;
  HRESULT get_WriteIniFileOnlyFlagKey(BSTR section, BSTR key, int* flag) override;
  HRESULT put_WriteIniFileOnlyFlagKey(BSTR section, BSTR key, int flag) override;
  HRESULT get_WriteTargetCfgOnlyFlagID(ULONG id, int* flag) override;
  HRESULT put_WriteTargetCfgOnlyFlagID(ULONG id, int flag) override;
  HRESULT get_WriteTargetCfgOnlyFlagKey(BSTR section, BSTR key, int* flag) override;
  HRESULT put_WriteTargetCfgOnlyFlagKey(BSTR section, BSTR key, int flag) override;
  // ---- IZebCfgProfile3 ----
  HRESULT InitPathEntry(BSTR section, BSTR key, VARIANT* defaultValue, ULONG* id) override;
  HRESULT get_RootPathOfEntry(ULONG id, BSTR* path) override;
  HRESULT put_RootPathOfEntry(ULONG id, BSTR path) override;
  HRESULT get_IniFilePath(BSTR* path) override;
  HRESULT put_InitTargetCfgStg(IUnknown* debugServer) override;
  HRESULT get_InternalRootStorage(IUnknown** storage) override;
  // ---- IZebCfgProfile4 ----
  HRESULT get_ProtectZEBIniWrite(int* flag) override;
  HRESULT put_ProtectZEBIniWrite(int flag) override;
  HRESULT get_ProtectTargetCfgWrite(int* flag) override;
  HRESULT put_ProtectTargetCfgWrite(int flag) override;
  HRESULT get_ProtectWspWrite(int* flag) override;
  HRESULT put_ProtectWspWrite(int flag) override;
  HRESULT get_ProtectWspFlagID(ULONG id, int* flag) override;
  HRESULT put_ProtectWspFlagID(ULONG id, int flag) override;
  HRESULT get_ProtectWspFlagKey(BSTR section, BSTR key, int* flag) override;
  HRESULT put_ProtectWspFlagKey(BSTR section, BSTR key, int flag) override;
  HRESULT get_ProtectIniFileFlagID(ULONG id, int* flag) override;
  HRESULT put_ProtectIniFileFlagID(ULONG id, int flag) override;
  HRESULT get_ProtectIniFileFlagKey(BSTR section, BSTR key, int* flag) override;
  HRESULT put_ProtectIniFileFlagKey(BSTR section, BSTR key, int flag) override;
  HRESULT get_ProtectTargetCfgFlagID(ULONG id, int* flag) override;
  HRESULT put_ProtectTargetCfgFlagID(ULONG id, int flag) override;
  HRESULT get_ProtectTargetCfgFlagKey(BSTR section, BSTR key, int* flag) override;
  HRESULT put_ProtectTargetCfgFlagKey(BSTR section, BSTR key, int flag) override;
  HRESULT SetLogLevel(tagZEBLogLevel level, int logReads) override;

  static ULONG CreateEntryID(int section, int entry) {
    return (static_cast<ULONG>(section) << 16) | (static_cast<ULONG>(entry) & 0xFFFF);
  }
  static int SectionIndexFromID(ULONG id) { return static_cast<int>(id >> 16); }

 protected:
  CZebConfigMan& Profile() { return m_store; }
  // The first section whose trimmed, upper-cased name equals the name prepared the same way.
  int FindSectionIndex(const char* name) const;
  // The section's index, a new section's when missing; -1 when memory runs out.
  int CreateSection(const char* name);
  // The id of the section's entry (both made when missing); no entry when either cannot be.
  ULONG CreateEntry(const char* section, const char* key);
  // The entry of a table row with its typed default.
  ULONG CreateEntry(tagZEBConfigEntryId id);
  // The entry of the key in the first section that has one.
  CZebConfigObjEntry* FindEntry(const char* key) const;
  CZebConfigObjEntry* FindEntryFromID(ULONG id) const;
  // Deletes every section and fires event 3.
  void DeleteSectionArray();
  void FireProfileChanges(tagPROFILECHANGES kind);
  // Accesses by id and by entry to the controlling object's log sink; 1 when logged.
  int LogMsg(ULONG id, int write);
  int LogMsg(CZebConfigObjEntry* entry, int write);

 private:
  using Lock = std::unique_lock<std::recursive_mutex>;
  // Runs body under the profile lock; what the store and the value copies raise becomes
  // E_OUTOFMEMORY or E_FAIL.
  template <class F>
  HRESULT Locked(F&& body);
  // The key forms: an empty section searches every section, a named one is made when missing.
  CZebConfigObjEntry* EntryOfKey(BSTR section, BSTR key);
  HRESULT InitEntryOf(BSTR section, BSTR key, VARIANT* defaultValue, ULONG* id, bool path);
  // The flag members by id and by key, logged as writes.
  template <class Get>
  HRESULT GetFlagID(ULONG id, int* flag, Get get);
  template <class Put>
  HRESULT PutFlagID(ULONG id, Put put);
  template <class Get>
  HRESULT GetFlagKey(BSTR section, BSTR key, int* flag, Get get);
  template <class Put>
  HRESULT PutFlagKey(BSTR section, BSTR key, Put put);
  int LogText(bool exists, const std::string& text);

  std::recursive_mutex m_lock;  // the profile lock
  std::vector<std::unique_ptr<CZebConfigObjSection>> m_sections;
  CZebConfigMan m_store;
  Win32Ext::CStorage m_stgFile;  // the compound file of InitStgFileProfile
  tagProfileType m_profileType = ProfileTypeNone;
  tagZEBLogLevel m_logLevel = 10;
  int m_logReads = 0;
  ZebConnectionPointImpl<CZebCfgProfile, &DIID__ZebCfgProfileEvents> m_events{this};
};
