// Debugger configurations and the hand-over that starts one.
//
// A configuration (HKLM "Software\Quendra\Korvan4\4.5\<name>") names three cooperating servers,
// each as one sub-key below "Debug Server", "CPU Architecture Server" and "Symbol Engine" (default
// value the class id in brace form, "Description", for the debug server also "Icon" =
// "module,bitmap id"), and optionally a "Master Debugger" that must run first.
//
// Starting one is a hand-over through a per-user profile (HKCU
// "Software\Quendra\Korvan4\4.5\ZEBProfile<n>", n from 0 to 31): the front end writes the
// configuration with "LoadFlag" 1 (waiting) and, when it registered its workspace object in the
// running object table, the registration's cookie and class id; then it creates the debug
// server. The debug server, while it is made, takes the waiting profile over: creates the CPU
// architecture server and the symbol engine aggregated into itself ("LoadFlag" becomes 13),
// takes the workspace object out of the running object table and deletes the profile.
//
//   front end:    InsertWspIntoROT(CLSID_Workspace, workspace); LoadDbgServer();
//   debug server: LoadNextProfileWaitForLoading(GetControllingUnknown());   // while being made
//
// Only classes registered in HKCR are created; a class id from a profile is never a file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/Interface.h"
#include "platform/registry/Registry.h"

class CRegKeyMan;
class CImageList;
class CListBox;

class CDbgSrvReg {
 public:
  static constexpr const char* kBasePath = "Software\\Quendra\\Korvan4\\4.5";
  static constexpr const char* kProfileName = "ZEBProfile";
  static constexpr ULONG kNoProfile = 0x7FFFFFFF;

  CDbgSrvReg() : CDbgSrvReg(nullptr, nullptr) {}
  // HKEY_LOCAL_MACHINE: the configuration of that name; HKEY_CURRENT_USER: the profile of that
  // key name; any other root leaves the object empty.
  CDbgSrvReg(HKEY root, const char* name);
  CDbgSrvReg(const CDbgSrvReg&) = default;
  CDbgSrvReg& operator=(const CDbgSrvReg&) = default;

  // Reads the machine-wide configuration; the valid flag (all three servers found).
  int InitFromDebuggerCfg(const char* configurationName);
  // Reads the user profile of that key name; 1 on success.
  int InitFromFromUserPart(const char* profileKeyName);

  int IsValidCfg() const { return m_bValid; }
  const char* GetCfgName() const { return m_strCfgName.c_str(); }
  const char* GetDbgSrvName() const { return m_strDbgSrvName.c_str(); }
  const char* GetMasterDbgCfg() const { return m_strMasterCfg.c_str(); }
  int MasterDbgNeeded() const { return !m_strMasterCfg.empty(); }
  const char* GetAlternateCfgPath() const { return m_strAltCfgPath.c_str(); }
  void SetAlternateCfgPath(const char* path) { m_strAltCfgPath = path ? path : ""; }
  int ExistAlternateCfgPath() const { return !m_strAltCfgPath.empty(); }
  int GetImageListIndex() const { return m_nImageListIndex; }

  // Adds the configuration's name to the list box; the new item's index.
  int FillListBox(CListBox& list) const;
  // Adds the debug server's large icon, the bitmap of its id in the icon module, to the list with
  // that mask colour; the module is opened as data, none of its code runs. 1 when the list holds
  // it (GetImageListIndex), else 0 and the index -1 (no icon, no module, no such bitmap).
  int AddDebugServerLargeIconToList(CImageList& list, ULONG maskColour);

  // The current profile becomes "ZEBProfile<n>".
  void SetCurrentProfile(int n);
  // The number of the current profile; kNoProfile when there is none.
  int GetCurrentProfile() const { return GetCurrentProfile(m_strUserKey.c_str()); }
  // Deletes the current profile (its three server sub-keys, then the key) and forgets it.
  void DeleteUserCfg();

 protected:
  void BasicInitProf() { m_strUserKey = std::string(kBasePath) + "\\"; }
  void BasicInitCfg() { m_strCfgKey = std::string(kBasePath) + "\\"; }
  void SetCurrentProfile(const char* keyName);
  // The number behind the first "ZEBProfile" of the name; kNoProfile without one.
  static int GetCurrentProfile(const char* keyName);
  int ReadUserFlag();
  int WriteUserFlag();
  // ORs bits into the profile's "LoadFlag"; 0 when it cannot be read or written.
  int ChangeUserFlag(DWORD bits);
  // "LoadFlag" of that profile key; 0xFFFFFFFF when missing.
  static ULONG ReadLoadFlag(const char* keyName);
  // The lowest free profile number, kNoProfile when all 32 are taken.
  static ULONG FindEmptyProfile();
  int CreateNewUserProfileToLoad();
  int ReadFromUserPart();
  int WriteToUserPart();
  // The first server sub-key below key\subKey whose default value is a class id; with
  // withIcon its "Icon" too. 1 when found.
  int FindAnyServer(CRegKeyMan& key, const char* subKey, std::string& name, std::string& description, GUID& clsid,
                    bool withIcon);
  int FindServer(CRegKeyMan& key, const char* subKey, std::string& name, std::string& description, GUID& clsid) {
    return FindAnyServer(key, subKey, name, description, clsid, false);
  }
  static int ReadServerUserCfg(CRegKeyMan& key, const char* subKey, std::string& name, std::string& description,
                               GUID& clsid, std::string& path);
  static int WriteServerUserCfg(CRegKeyMan& key, const char* subKey, const std::string& name,
                                const std::string& description, const GUID& clsid, const std::string& path);

  int m_bValid = 0;
  GUID m_clsidDbgSrv{};
  GUID m_clsidSymEngine{};
  GUID m_clsidArchSrv{};
  std::string m_strCfgName;
  std::string m_strDbgSrvName, m_strDbgSrvDescr;
  std::string m_strArchSrvName, m_strArchSrvDescr;
  std::string m_strSymEngineName, m_strSymEngineDescr;
  std::string m_strMasterCfg;
  std::string m_strAltCfgPath;
  std::string m_strIconModule;
  LONG m_nIconBitmapId = -1;
  LONG m_nSmallIconIndex = -1;
  LONG m_nImageListIndex = -1;
  int m_bWspRegistered = 0;
  DWORD m_dwWspCookie = 0xFFFFFFFF;
  GUID m_clsidWsp{};
  std::string m_strUserKey;
  std::string m_strCfgKey;
  ULONG m_dwLoadFlag = 0;
};

// The configurations the suite knows, in the order of m_lpszPossibleDbgCfg, valid ones only.
class CDbgSrvRegCollection {
 public:
  static const char* const m_lpszPossibleDbgCfg[3];

  CDbgSrvRegCollection();
  CDbgSrvRegCollection(const CDbgSrvRegCollection&) = delete;
  CDbgSrvRegCollection& operator=(const CDbgSrvRegCollection&) = delete;
  ~CDbgSrvRegCollection();

  int NoOfConfigurations() const { return static_cast<int>(m_list.size()); }
  CDbgSrvReg* operator[](int index) const;
  // The first configuration of that name (case-sensitive); null when none.
  CDbgSrvReg* operator[](const char* name) const;
  // The configuration exists and its chain of masters ends at one without master, every link
  // existing and none visited twice.
  int IsValidConfiguration(const char* name) const;
  // 1 when the configuration is valid and now active; otherwise none is active.
  int SetActiveDebugger(const char* name);
  const char* GetDebugSrvName() const;
  const char* GetMasterDbgCfg() const;
  int MasterDbgNeeded() const;
  void DeleteDebuggerConfigurations();
  // Adds every configuration's name in list order; their number.
  int FillListBox(CListBox& list) const;

 protected:
  // The configurations' large icons (32 x 32), loaded with that mask colour when the list has
  // none yet.
  CImageList& GetLargeIconList(ULONG maskColour);
  // Deletes both image lists.
  void ClearImageList();

 private:
  // Makes the large-icon list anew and adds every configuration's icon; 1 when each got one.
  int LoadLargeImageList(ULONG maskColour);
  CDbgSrvReg* GetDbgCfg() const { return m_active < 0 ? nullptr : (*this)[m_active]; }
  CDbgSrvReg* GetDebugSrvCfgByName(const char* name, int& position) const;

  std::vector<std::unique_ptr<CDbgSrvReg>> m_list;
  int m_active = -1;
  std::unique_ptr<CImageList> m_largeIcons;
  std::unique_ptr<CImageList> m_smallIcons;  // made empty, deleted with the large one
};

// The hand-over: the front end's and the debug server's side. Only a derived class makes one.
class CDbgSrvRegLoad : public CDbgSrvReg {
 protected:
  CDbgSrvRegLoad(HKEY root, const char* name) : CDbgSrvReg(root, name) {}
  CDbgSrvRegLoad(const CDbgSrvRegLoad&) = delete;
  CDbgSrvRegLoad& operator=(const CDbgSrvRegLoad&) = delete;
  ~CDbgSrvRegLoad();

  int IsDbgSrvLoaded() const { return m_pDbgSrv != nullptr; }
  // Front end: writes a new waiting profile and creates the debug server (E_INVALIDARG when no
  // profile is free).
  HRESULT LoadDbgServer();
  void ReleaseDbgSrv();
  void RelaseAggregatedServer();
  // Front end: registers the workspace object (strongly) under clsid for the debug server.
  HRESULT InsertWspIntoROT(const GUID& clsid, IUnknown* workspace);
  // Debug server: takes the first waiting profile over with outer as the aggregating object;
  // E_INVALIDARG when none was taken.
  HRESULT LoadNextProfileWaitForLoading(IUnknown* outer);

  IUnknown* m_pOuter = nullptr;  // not owned
  IUnknown* m_pDbgSrv = nullptr;
  IUnknown* m_pArchSrv = nullptr;
  IUnknown* m_pSymEngine = nullptr;
  IUnknown* m_pWorkspace = nullptr;

 private:
  void SetOuterUnknown(IUnknown* outer) { m_pOuter = outer; }
  HRESULT LoadServer(const GUID& clsid, const GUID& iid, IUnknown** object);
  HRESULT LoadAggregatedServer();
  void RevokeWorkspace();
};
