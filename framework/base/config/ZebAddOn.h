// Add-ons: framework components that a debug server loads into its session besides its own.
//
// The suite registers them below HKLM "Software\Quendra\Korvan4\4.5\AddOns", one sub-key per
// add-on: default value the description, "ProgID" (tried first) or "CLSID", one REG_DWORD per
// debugger that supports it, "Hidden" and "LoadAlways". The debug server's side
// (CZebRegAddOnCollection) lists the add-ons of its debugger and answers the provider interface
// from that list; the workspace's side (CZebAddOnCollection) builds its entries from the debug
// server and loads them: from the user's choice ("LOAD_STATE" in the add-on's sub-storage of
// "STG_ADDON_PROF" in the workspace), from the "LoadAlways" mark, or from the flag named after
// the add-on in the private information "LoadedAddOn" of the debug server's core.
//
// Only classes registered in HKCR are created: a ProgID or class id from the registry or from a
// debug server is resolved through the class registration, never used as a file.
//
//   CZebAddOnCollection addOns;
//   addOns.InitFromWorkspace(workspace, debugServer, host);   // loads what is marked
//   ...
//   addOns.StoreSettings();
//   addOns.CleanUp(debugServer);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "interfaces/ZEBComponent.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Bstr.h"
#include "platform/registry/Registry.h"

class CRegKeyMan;

// One registered add-on as the registry describes it.
class CZebRegAddOnEntry {
 public:
  static constexpr const char* kAddOnsKey = "Software\\Quendra\\Korvan4\\4.5\\AddOns";

  // With a name, InitFromKeyName(name) below root\basePath (null: the AddOns key).
  explicit CZebRegAddOnEntry(const char* name = nullptr, const char* basePath = kAddOnsKey,
                             HKEY root = HKEY_LOCAL_MACHINE);
  virtual ~CZebRegAddOnEntry() = default;
  CZebRegAddOnEntry(const CZebRegAddOnEntry&) = default;
  CZebRegAddOnEntry& operator=(const CZebRegAddOnEntry&) = default;

  // Resolves the add-on's key: "ProgID" through its class registration, else "CLSID" (the ProgID
  // then comes from the class registration); when resolved, the description. The valid flag.
  int InitFromKeyName(const char* name);

  int IsValidEntry() const { return m_bValid; }
  int IsHidden() const { return m_bHidden; }
  int ShouldAlwaysLoaded() const { return m_bLoadAlways; }
  const std::string& GetName() const { return m_strName; }
  const std::string& GetDescription() const { return m_strDescription; }
  const std::string& GetProgID() const { return m_strProgId; }
  const GUID* GetClsid() const { return &m_clsid; }
  void SetHiddenState(int hidden) { m_bHidden = hidden; }
  void SetInitialLoadState(int loadAlways) { m_bLoadAlways = loadAlways; }
  // Case-sensitive comparison with the name.
  bool operator==(const char* name) const { return name && m_strName == name; }

 protected:
  virtual void BaseInit();
  // A text value of at most 126 characters; 0 (and an empty text) when it cannot be read.
  static int GetSzValue(CRegKeyMan& key, const char* name, std::string& text);
  int CLSIDFromProgIdString(CRegKeyMan& key);
  int CLSIDFromCLSIDString(CRegKeyMan& key);
  // The class id as braced text, made on first need.
  const std::string& ClsidText();

  int m_bValid = 0;
  GUID m_clsid{};
  std::string m_strClsid;  // braced text of m_clsid; empty until needed
  std::string m_strProgId;
  std::string m_strDescription;
  HKEY m_hRoot = HKEY_LOCAL_MACHINE;
  std::string m_strBasePath = kAddOnsKey;
  std::string m_strName;
  int m_bHidden = 0;
  int m_bLoadAlways = 0;
};

// An add-on in a workspace: its load flags, its settings storage and, while loaded, its
// component.
class CZebAddOnEntry : public CZebRegAddOnEntry {
 public:
  static constexpr DWORD kNoCookie = 0xFFFFFFFF;

  explicit CZebAddOnEntry(const char* name = nullptr, const char* basePath = kAddOnsKey,
                          HKEY root = HKEY_LOCAL_MACHINE);
  // From the debug server's provider: its one add-on, or the one at index.
  explicit CZebAddOnEntry(IUnknown* debugServer);
  CZebAddOnEntry(IUnknown* debugServer, unsigned int index);
  // A copy holds its own references on the component, the error-info sink and the storage.
  CZebAddOnEntry(const CZebAddOnEntry& other);
  CZebAddOnEntry& operator=(const CZebAddOnEntry& other);
  ~CZebAddOnEntry() override;

  // Name, description and ProgID from the provider (all three must be there); with an index
  // also the hidden and load-always marks. The valid flag; 0 without a provider.
  int InitFromDebugServer(IUnknown* debugServer);
  int InitFromDebugServer(IUnknown* debugServer, unsigned int index);

  int IsAddOnLoaded() const { return m_pComponent != nullptr; }
  // The settings storage is open and "LOAD_STATE" is set.
  int IsMarkedForLoad() const { return m_settings.CZEBStorageWrapper::IsValid() && m_bLoadEnable; }
  int GetLoadState() const { return m_nLoadState; }
  void SetLoadState(int state) { m_nLoadState = state; }
  void AdjustLoadState() { m_nLoadState = IsMarkedForLoad(); }

  // Opens the add-on's settings storage in the profile storage; unless checkOnly, creates it
  // when missing and sets "LOAD_STATE". Answers IsMarkedForLoad.
  int MarkOrCheckStgForLoad(CZEBLegacyStorageWrapper& profile, int checkOnly);
  // The add-on's flag in the target's configuration; a set flag marks the add-on for loading.
  int CheckCfgProfForLoad(CZEBLegacyStorageWrapper& profile, CZEBStorageWrapper& configuration);
  // Clears "LOAD_STATE", closes the settings storage and, with deleteStorage, removes it; with
  // deleteStorage 1 only when it was removed.
  int SuspendFromLoad(CZEBLegacyStorageWrapper& profile, int deleteStorage);

  // Creates, connects and initialises the component (S_OK when already loaded).
  HRESULT LoadAddOn(IUnknown* debugServer, IUnknown* host);
  // Cleans up and releases the component unless the debug server refuses; a null debug server
  // is not asked.
  void Unload(IUnknown* debugServer);
  HRESULT RestoreSettings();
  HRESULT StoreSettings();
  // Brings the add-on to the requested load state.
  HRESULT AdjustAddOnLoad(IUnknown* debugServer, IUnknown* host, CZEBLegacyStorageWrapper& profile, int deleteFlag);
  // The loaded component's capability 1 (may be unloaded now).
  int CanUnloadNow();
  // The component with a new reference for the caller; null when not loaded.
  IZEBComponent* GetAddIn();

 protected:
  void BaseInit() override;
  // "LOAD_STATE" of the open settings storage; the flag is kept.
  void SetLoadEnable(int enable);
  int GetLoadEnable();
  void DeleteStgObj();
  // Shows the error information that the component left in the sink when hr failed; 1 when
  // hr succeeded (or there is no sink), 0 otherwise.
  int ErrorHandler(HRESULT hr);
  // The debug server's answer to loading (1) or unloading (0); granted without a provider.
  int LoadUnloadRequest(int load, IUnknown* debugServer);

  int m_bLoadEnable = 0;
  int m_nLoadState = 0;
  IZEBComponent* m_pComponent = nullptr;  // one reference while loaded
  CZEBLegacyStorageWrapper m_settings;
  IZEBErrorInfoSink* m_pErrorSink = nullptr;  // one reference
  DWORD m_dwLogCookie = kNoCookie;

 private:
  // Keeps what the provider answered (hr); valid when name, description and ProgID are there.
  int TakeAddOnData(HRESULT hr, const platform::Bstr& name, const platform::Bstr& description,
                    const platform::Bstr& progId, const GUID& clsid);
  void CopyFrom(const CZebAddOnEntry& other);
  void ReleaseAll();
};

// An ordered list of entries, owning them.
class CZebAddOnCollectionBase {
 public:
  CZebAddOnCollectionBase() = default;
  CZebAddOnCollectionBase(const CZebAddOnCollectionBase&) = delete;
  CZebAddOnCollectionBase& operator=(const CZebAddOnCollectionBase&) = delete;
  virtual ~CZebAddOnCollectionBase() { ClearAddOnList(); }

  int NoOfAddOns() const { return static_cast<int>(m_list.size()); }
  // The entry at index, null outside the list.
  CZebRegAddOnEntry* operator[](int index) const;
  // The position of the first entry of that name, -1 when none.
  int GetIndexFromName(const char* name) const;

 protected:
  void ClearAddOnList() { m_list.clear(); }

  std::vector<std::unique_ptr<CZebRegAddOnEntry>> m_list;
};

// The debug server's side. Only a debug server's class derives from it.
class CZebRegAddOnCollection : public CZebAddOnCollectionBase {
 protected:
  CZebRegAddOnCollection() = default;

  // Lists the add-ons registered for the debugger: the name and description arrays take every
  // supported one, the entry list only the loadable ones (resolved; hidden only with
  // "LoadAlways"). 1 when the list is not empty.
  int LoadDbgSuppportedAddOnList(const char* debuggerName, int reset);

  int GetNumberOfAddOns() const { return static_cast<int>(m_names.size()); }
  // An index outside the arrays raises CInvalidArgException.
  const std::string& GetAddOnName(int index) const;
  const std::string& GetAddOnDescr(int index) const;
  int IsAddOnSupported(const char* name) const;
  int IsAddOnDescrSupported(const char* description) const;

  void ResetEnumCnt() { m_enumCount = 0; }
  ULONG GetEnumCnt() const { return m_enumCount; }
  void IncEnumCnt() { ++m_enumCount; }

  // The provider's members 2 and 5 from the entry list.
  HRESULT GetAddOnDataFromProf(unsigned int index, BSTR* name, BSTR* description, BSTR* progId, GUID* clsid);
  HRESULT GetAddOnFlagsFromProf(unsigned int index, int* hidden, int* loadAlways);

  std::vector<std::string> m_names;
  std::vector<std::string> m_descriptions;
  ULONG m_enumCount = 0;
};

// The workspace's side.
class CZebAddOnCollection : public CZebAddOnCollectionBase {
 public:
  static constexpr const char* kProfileStorage = "STG_ADDON_PROF";
  static constexpr const char* kDeleteFlag = "ADD_ON_DEL_FLAG";

  CZebAddOnCollection() = default;
  ~CZebAddOnCollection() override;

  // Builds the entries from the debug server's provider and loads those that the workspace,
  // the load-always mark or the target's configuration ask for. 1 when one was loaded.
  virtual int InitFromWorkspace(CZEBStorageWrapper& workspace, IUnknown* debugServer, IUnknown* host);
  // Brings every entry to its requested load state: the last failure, else S_OK (E_INVALIDARG
  // without the profile storage). With an entry: only that entry's failure is answered.
  HRESULT AdjustAddOnLoad(IUnknown* debugServer, IUnknown* host);
  HRESULT AdjustAddOnLoad(CZebAddOnEntry* entry, IUnknown* debugServer, IUnknown* host);
  // Writes the delete flag and the loaded add-ons' settings: S_OK when every loaded add-on
  // stored them, else the last failure (E_INVALIDARG without the profile storage).
  HRESULT StoreSettings();
  void Unload(IUnknown* debugServer);
  virtual void CleanUp(IUnknown* debugServer);
  void AdjustLoadState();
  int GetDeleteFlag() const { return m_bDeleteFlag; }
  void SetDeleteFlag(int flag) { m_bDeleteFlag = flag; }
  CZebAddOnEntry* operator[](int index) const;

 protected:
  void DeleteStgObj() { m_profile.Close(); }

  int m_bDeleteFlag = 0;
  CZEBLegacyStorageWrapper m_profile;

 private:
  // LoadAddOn and RestoreSettings; true when both succeed.
  static bool Load(CZebAddOnEntry& entry, IUnknown* debugServer, IUnknown* host);
};
