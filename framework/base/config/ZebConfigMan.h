// The store under the configuration profile: typed reads and writes of (section, key) values over
// four sources at once, tried in this order:
//   1. the profile storage, a node of a framework storage (the workspace's configuration);
//   2. the target configuration, the private configuration "DebugServer" of the debugged core,
//      reached through a debug server;
//   3. the debugger's workspace storage, the root storage of the debug server's own profile;
//   4. the ini file.
// A read takes the first source that holds the value. A write goes to the target configuration
// or else the ini file, and also to the profile storage, as three write flags say; three
// protection flags block them. Reads teach the store where values live: a value found in the
// target configuration (or in the ini file) that differs from the default turns writing back
// there on.
//
// The store has no lock: the profile object calls it under its own. Storage failures other than
// a missing value raise CZEBException.
#pragma once

#include <functional>
#include <string>

#include "framework/base/profile/IniFileMan.h"
#include "framework/base/profile/ProfileMan.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "interfaces/ZebCfgProfile.h"
#include "platform/com/Variant.h"

class CZebConfigMan : public CProfileMan {
 public:
  CZebConfigMan();
  explicit CZebConfigMan(const char* iniPath);
  // The profile storage is attached to the storage (a framework storage node).
  explicit CZebConfigMan(IUnknown* storage);
  CZebConfigMan(const CZebConfigMan&) = delete;
  CZebConfigMan& operator=(const CZebConfigMan&) = delete;
  ~CZebConfigMan() override;

  // ---- the profile storage ----
  // Every storage taken here must be a framework storage node (DIZEBStorage); another object
  // makes the call fail.
  int Open(IUnknown* storage) { return Attach(storage); }
  int Attach(IUnknown* storage);
  void Close() { m_stg.Close(); }
  // The profile storage's compound storage with one reference for the caller; the profile
  // storage is empty afterwards.
  IStorage* Detach();
  // The existing child `name` of parent (never created).
  int OpenExisting(const char* name, IUnknown* parent, int unused = 0);
  // A new child `name` of parent; with keepExisting an existing child is used, else replaced.
  int CreateNew(const char* name, IUnknown* parent, int keepExisting);
  // The existing child, else a new one. Opening an existing child switches to writing to the
  // profile storage only.
  int Open(const char* name, IUnknown* parent);
  // Binds the target configuration and the debugger's workspace storage to the debug server;
  // a null debug server empties both. 1 when the target configuration was found.
  int OpenDgbCfgStorage(IUnknown* debugServer);
  int StgIsValid() const { return m_stg.IsValid() ? 1 : 0; }
  // The profile storage's compound storage (no reference; null when it has none).
  IStorage* GetInterface() const { return m_stg.GetInterface(); }
  int IsTargetCfgValid() const { return m_cfg.IsValid() ? 1 : 0; }

  // ---- the ini file ----
  void SetProfilePath(const char* path) { m_ini.SetProfilePath(path); }
  const char* GetProfilePath() const { return m_ini.GetProfilePath(); }
  int Exist() const { return m_ini.Exist(); }

  // The ini file exists and the profile storage is attached.
  int IsConfigProfileInitialized() const { return Exist() && StgIsValid(); }
  // Storage when the profile storage is attached, else ini file when it exists, else none.
  tagProfileType GetActProfileType() const;
  int Commit() { return 1; }

  // ---- write and protection flags (a write flag is never on while its protection is) ----
  void SetWriteToWspFlag(int v) { m_bWriteWsp = m_bProtectWsp ? 0 : v; }
  void SetWriteToIniFlag(int v) { m_bWriteIni = m_bProtectIni ? 0 : v; }
  void SetWriteToCfgFlag(int v) { m_bWriteCfg = m_bProtectCfg ? 0 : v; }
  int GetWriteToWspFlag() const { return m_bWriteWsp; }
  int GetWriteToIniFlag() const { return m_bWriteIni; }
  int GetWriteToCfgFlag() const { return m_bWriteCfg; }
  void SetProtectWspGlobalFlag(int v);
  void SetProtectZEBIniGlobalFlag(int v);
  void SetProtectTargetCfgGlobalFlag(int v);
  int GetProtectWspGlobalFlag() const { return m_bProtectWsp; }
  int GetProtectZEBIniGlobalFlag() const { return m_bProtectIni; }
  int GetProtectTargetCfgGlobalFlag() const { return m_bProtectCfg; }
  // 1 when only the profile storage may be written.
  int GetWriteToWspOnlyGlobalState() const { return !m_bProtectWsp && m_bProtectIni && m_bProtectCfg ? 1 : 0; }
  // Protects the profile storage for 0; protects the ini file and target configuration for
  // non-zero. The write flags are left alone.
  void SetWriteToWspOnlyGlobalFlagState(int v);
  int CanTryToRemoveIniEntry() const { return m_bWriteIni; }
  int CanTryToRemoveCfgEntry() const { return CanWriteToTargetCfg(); }

  // ---- values ----
  void RemoveSection(const char* section) override;
  void RemoveEntry(const char* section, const char* key) override;
  void ReadString(const char* section, const char* key, const char* defaultValue, std::string& text,
                  int size) override;
  void ReadString(const char* section, const char* key, const char* defaultValue, char* buffer, int size) override;
  void WriteString(const char* section, const char* key, const char* text) override;
  int ReadInt(const char* section, const char* key, int defaultValue) override;
  void WriteInt(const char* section, const char* key, int value) override;
  int ReadFlag(const char* section, const char* key, int defaultValue) override;
  void WriteFlag(const char* section, const char* key, int flag) override;
  LONG ReadLong(const char* section, const char* key, LONG defaultValue) override;
  void WriteLong(const char* section, const char* key, LONG value) override;
  double ReadDouble(const char* section, const char* key, double defaultValue) override;
  void WriteDouble(const char* section, const char* key, double value) override;
  BYTE ReadByte(const char* section, const char* key, BYTE defaultValue) override;
  void WriteByte(const char* section, const char* key, BYTE value, int radix) override;
  WORD ReadWord(const char* section, const char* key, WORD defaultValue) override;
  void WriteWord(const char* section, const char* key, WORD value, int radix) override;
  ULONG ReadDword(const char* section, const char* key, ULONG defaultValue) override;
  void WriteDword(const char* section, const char* key, ULONG value, int radix) override;
  LONGLONG ReadInt64(const char* section, const char* key, LONGLONG defaultValue);
  void WriteInt64(const char* section, const char* key, LONGLONG value);
  ULONGLONG ReadUInt64(const char* section, const char* key, ULONGLONG defaultValue);
  void WriteUInt64(const char* section, const char* key, ULONGLONG value, int radix);
  // Paths: the storages keep them relative to their own folder; the target configuration's and
  // the ini file's texts are resolved against the suite's folders.
  void ReadPath(const char* section, const char* key, const char* defaultValue, std::string& path, int size);
  void WritePath(const char* section, const char* key, const char* path);

 private:
  using Node = CZEBLegacyStorageWrapper;
  void EnableWriteToZEBIniAndTargetCfg(int v) {
    SetWriteToIniFlag(v);
    SetWriteToCfgFlag(v);
  }
  int CanWriteToTargetCfg() const { return m_cfg.IsValid() && m_bWriteCfg ? 1 : 0; }
  int OpenExistingTargetCfgSection(Node& node, const char* section);
  int OpenExistingWorkspaceStgSection(Node& node, const char* section);
  int OpenTargetCfgSectionForWrite(Node& node, const char* section);

  // The read through the three storages: `stored` reads the key from a node into the value and
  // tells whether it counts as found. Found in the target configuration and different from the
  // default turns writing there on. False: the ini file decides.
  template <class T>
  bool ReadStorages(const char* section, const T& defaultValue, T& value,
                    const std::function<bool(Node&, T&)>& stored);
  // The write to the target configuration or the ini file, and to the profile storage.
  void WriteStores(const char* section, const std::function<void(Node&)>& toStorage,
                   const std::function<void()>& toIni);
  // The ini text of a path resolved against the suite's folders (unchanged when not found).
  static std::string Resolved(const std::string& text);

  int m_bWriteWsp = 1;
  int m_bWriteCfg = 1;
  int m_bWriteIni = 1;
  int m_bProtectWsp = 0;
  int m_bProtectIni = 0;
  int m_bProtectCfg = 0;
  CIniFileMan m_ini;
  Node m_stg;                   // the profile storage
  CZEBPrivCoreInfoStorage m_cfg{"DebugServer"};  // the target configuration
  Node m_wsp;                   // the debugger's workspace storage
};

// A store with a backup profile.
class CZebConfigObj {
 public:
  CZebConfigObj(CZebConfigMan* profile, CProfileMan* backup) : m_pProfile(profile), m_pBackup(backup) {}
  CZebConfigMan& Profile() const { return *m_pProfile; }
  CProfileMan* BackupProfile() const { return m_pBackup; }
  int IsConfigProfileInitialized() const { return m_pProfile->IsConfigProfileInitialized(); }

 private:
  CZebConfigMan* m_pProfile;
  CProfileMan* m_pBackup;
};

// A value record: a value, a text and a number. A copy that cannot copy the value raises
// platform::ComException.
class CZebConfigObjData : public platform::Variant {
 public:
  CZebConfigObjData() = default;
  CZebConfigObjData(const CZebConfigObjData& other);
  CZebConfigObjData& operator=(const CZebConfigObjData& other);

  std::string m_strText;
  int32_t m_nValue = 0;
};
