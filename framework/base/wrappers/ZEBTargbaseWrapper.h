// The client of the target information database component "KRV.Targbase.4.5": the component
// operations of the wrapper template, the loading of target configurations, the controllers
// and the database's own keys.
//
//   CZEBTargbaseWrapper targbase;
//   targbase.Create(FALSE);
//   targbase.Init(nullptr, nullptr, nullptr, nullptr, host);
//   if (targbase.LoadInfoFile(path)) {
//     CZEBMcuInfoWrapper mcu;
//     targbase.GetMcuInfo(0, mcu);
//   }
#pragma once

#include <string>

#include "framework/base/wrappers/ZEBComponentWrapper.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"

class CZEBTargbaseWrapper : public CZEBComponentWrapper<CZEBTargbaseWrapper, IZEBTargbase> {
 public:
  static constexpr const char* kProgId = "KRV.Targbase.4.5";

  CZEBTargbaseWrapper() = default;
  CZEBTargbaseWrapper(const CZEBTargbaseWrapper& other);
  CZEBTargbaseWrapper& operator=(const CZEBTargbaseWrapper& other);
  ~CZEBTargbaseWrapper() override { Destroy(); }

  using CZEBComponentWrapper::Create;
  // Creates the database component; advises its events when advise is not 0.
  void Create(int advise) { Create(kProgId, advise); }

  int IsInfoFileLoaded();
  // Loads the configuration at path (no window); 1 for S_OK, 0 for S_FALSE.
  int LoadInfoFile(const std::string& path) { return LoadInfoFile(path.c_str()); }
  int LoadInfoFile(const char* path);
  // Lets the database ask the user when path is empty; the path it returns is copied back
  // whatever the result. 1 for S_OK.
  int LoadInfoFile(HWND parent, std::string& path);
  int CreateInfoFile(const std::string& path, const char* text) { return CreateInfoFile(path.c_str(), text); }
  int CreateInfoFile(const char* path, const char* text);
  // The database chooses the file; its path is copied back on success.
  int CreateInfoFile(HWND parent, std::string& path, const char* text);
  void CloseInfoFile();
  int EditInfoFile(HWND parent, const char* name, const char* text);
  // 1 with the description; 0 with an emptied string when there is none.
  int GetDescription(std::string& description);
  ULONG GetNumOfMcus();
  int GetMcuInfo(ULONG index, IZEBMcuInfo** mcu);

  // The database's own keys, as for the entry wrappers.
  int QueryStringEntry(const char* name, std::string& value);
  int QueryNumEntry(const char* name, ULONG defaultValue, ULONG& value);
  int AccPrivateConfig(const char* name, DIZEBStorage** storage);
  void RemovePrivateConfig(const char* name);
  // Shows the database's selection; 1 with the selection, 0 when the user cancelled.
  int SelTargbase(HWND parent, int mode, std::string& selection);

  // The automation interface, asked for on first need; null when there is none. No reference
  // for the caller.
  DIZEBTargbase* GetDisp();
  // The path of the loaded configuration; 0 when it cannot be had. Never raises.
  int GetInfoFilePath(std::string& path);

  // The database's options; without its option interface the setters do nothing and the
  // getters give 0. Never raise.
  void SetLoadCpuDbs(int load);
  int GetLoadCpuDbs();
  void SetCheckFamilyRequired(int check);
  int GetCheckFamilyRequired();

 protected:
  void OnDestroy() override;

 private:
  // Whether the option interface is available (asked for on first need).
  int PrepareAccessToTargbaseEx();

  DIZEBTargbase* m_pDisp = nullptr;  // null until GetDisp
  IZEBTargbaseEx* m_pEx = nullptr;   // null until first needed
};
