// "ZEB.InstInfo": where the installation and its data live. Each object looks up once, on
// first use: the installation folder (the machine value "Path", else the folder of this
// library), the user data, application data and framework-maker data folders (registry values
// of the current user, then of the machine, then the desktop's default folders), the common
// configuration file krv.ini and the well-known subfolders; release.ver names the release.
//
// The shell folders come from platform/core/ShellFolders.h: personal documents and per-user
// application data. The all-users folders have no counterpart, so their candidates are skipped
// and the default texts built on the shared documents use the per-user application data.
#pragma once

#include <string>

#include "interfaces/ZEBUtilities.h"

namespace krvutils {

class CoZEBInstInfo : public platform::ObjectRoot,
                      public platform::DispatchImpl<DIZEBInstInfo>,
                      public IZEBInstInfo {
 public:
  BEGIN_COM_MAP(CoZEBInstInfo)
    COM_INTERFACE_ENTRY(DIZEBInstInfo)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBInstInfo)
  END_COM_MAP()

  // DIZEBInstInfo
  HRESULT GetProduct(BSTR* text) override { return ReleaseText("Product", text); }
  HRESULT GetRelease(BSTR* text) override { return ReleaseText("Release", text); }
  HRESULT GetBuild(LONG* build) override;
  HRESULT GetUpdate(BSTR* text) override { return ReleaseText("Update", text); }
  HRESULT GetPath(VARIANT path, BSTR* result) override;
  HRESULT CheckCompReg(BSTR progId, LONG* registered) override;
  HRESULT GetProductVersion(BSTR* text) override;
  HRESULT CheckUserData(LONG* known) override;
  // IZEBInstInfo
  HRESULT GetDefUserDataPath(LONG personal, BSTR* path) override;
  HRESULT GetDefAppDataPath(BSTR* path) override;
  HRESULT GetDefVokDataPath(BSTR* path) override;
  HRESULT GetUserDataRegEntry(LONG currentUser, BSTR* path) override { return GetRegEntry(currentUser, "UserData", path); }
  HRESULT SetUserDataRegEntry(LONG currentUser, BSTR path) override { return SetRegEntry(currentUser, "UserData", path); }
  HRESULT GetAppDataRegEntry(LONG currentUser, BSTR* path) override { return GetRegEntry(currentUser, "AppData", path); }
  HRESULT SetAppDataRegEntry(LONG currentUser, BSTR path) override { return SetRegEntry(currentUser, "AppData", path); }
  HRESULT GetVokDataRegEntry(LONG currentUser, BSTR* path) override { return GetRegEntry(currentUser, "VokData", path); }
  HRESULT SetVokDataRegEntry(LONG currentUser, BSTR path) override { return SetRegEntry(currentUser, "VokData", path); }
  HRESULT CreateUserData(VARIANT folder, LONG* created) override;
  HRESULT CreateAppData(VARIANT folder, LONG* created) override;
  HRESULT CreateVokData(VARIANT folder, LONG* created) override;

  // The folder the path id names (S_FALSE semantics: empty when not available).
  static constexpr int kPathIds = 14;

 private:
  void LookUp();
  void LookUpUserData();
  void LookUpAppData();
  void LookUpVokData();
  void LookUpIni();
  // The folder for a name below the ini's [Path], the machine value and the data folders.
  std::string NamedLookUp(const std::string& name, bool machine, bool userData, bool appData);
  std::string PathOfId(int id);
  std::string DefUserData(bool personal) const;
  std::string DefAppData() const;
  std::string DefVokData() const;
  // Makes a data folder with its krv.ini and Log and Targets; false when it cannot.
  bool MakeDataFolder(const std::string& folder);
  HRESULT ReleaseText(const char* key, BSTR* text);
  HRESULT GetRegEntry(LONG currentUser, const char* name, BSTR* path);
  HRESULT SetRegEntry(LONG currentUser, const char* name, BSTR path);

  std::string base_, ini_, userData_, appData_, vokData_;
};

}  // namespace krvutils
