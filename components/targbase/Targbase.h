// CoZEBTargbase, "KRV.Targbase.4.5": the target information database. It loads one target
// configuration file, creates a controller object (CoZEBMcuInfo) for every controller it lists
// and hands them out; it holds the read-only types storage that its info objects read their
// descriptions from (CTargbaseConfig); it lets the user choose, create, copy and edit
// configurations.
//
// Every guarded operation of the database and of its info objects runs inside the component
// frame's call lock; changing operations also require edit mode (the edit guard), which the
// automation member OpenFile and the new-target wizard switch on.
#pragma once

#include <string>
#include <vector>

#include "components/targbase/InfoObjBase.h"
#include "components/targbase/TargbaseConfig.h"
#include "framework/header/ZEBComponentImpl.h"
#include "interfaces/ZEBLogSink.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/com/Com.h"

class CoZEBMcuInfo;
class CTargFileDlg;

KRV_DEFINE_GUID(CLSID_CoZEBTargbase, "496DCCB3-4720-4C16-86C6-BA670FEC8FE8");

// The numbers of the component frame's messages in targbase's string table.
inline constexpr ZEBComponentMessages kTargbaseFrameMessages{32768, 32769, 32772, 32776};

class CoZEBTargbase : public ZEBComponentImpl<IZEBTargbase>,
                      public platform::DispatchImpl<DIZEBTargbase>,
                      public IZEBTargbaseEx,
                      public _IZEBLogSinkEvents,
                      public platform::SupportErrorInfoImpl<IZEBComponent, IZEBTargbase>,
                      public CInfoObjBase,
                      public CTargbaseConfig {
 public:
  static constexpr const char* kName = "KRVTargbase";
  static constexpr const char* kDescription = "KRV Target Information Handler";
  static constexpr const char* kVersion = "1.16.2";

  CoZEBTargbase();
  ~CoZEBTargbase() override;

  BEGIN_COM_MAP(CoZEBTargbase)
    COM_INTERFACE_ENTRY(IZEBTargbase)
    COM_INTERFACE_ENTRY(IZEBTargbaseEx)
    COM_INTERFACE_ENTRY(DIZEBTargbase)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBTargbase)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(_IZEBLogSinkEvents)
  END_COM_MAP()

  HRESULT FinalConstruct();
  void FinalRelease() { ZEBComponentImpl::FinalRelease(); }

  // ---- IZEBTargbase ----
  HRESULT IsInfoFileLoaded() override;
  HRESULT LoadInfoFile(BSTR* path, HWND parent) override;
  HRESULT CreateInfoFile(BSTR* path, HWND parent, BSTR text) override;
  HRESULT CloseInfoFile() override;
  HRESULT EditInfoFile(BSTR path, HWND parent, BSTR text) override;
  HRESULT GetDescription(LONG join, BSTR* description) override;
  HRESULT GetNumOfMcus(ULONG* count) override;
  HRESULT GetMcuInfo(ULONG index, IZEBMcuInfo** mcu) override;
  HRESULT QueryStringEntry(BSTR name, BSTR* value) override;
  HRESULT QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* value) override;
  HRESULT AccPrivateConfig(BSTR name, DIZEBStorage** storage) override;
  HRESULT RemovePrivateConfig(BSTR name) override;
  HRESULT SelTargbase(HWND parent, LONG mode, BSTR* path) override;

  // ---- IZEBTargbaseEx ----
  HRESULT SetLoadCpuDbs(LONG load) override;
  HRESULT GetLoadCpuDbs(LONG* load) override;
  HRESULT SetCheckFamilyRequired(LONG check) override;
  HRESULT GetCheckFamilyRequired(LONG* check) override;

  // ---- _IZEBLogSinkEvents ----
  HRESULT OnLogLevelChanged(LONG level) override;

  // ---- DIZEBTargbase ----
  HRESULT get_Version(BSTR* text) override;
  HRESULT Init() override;
  HRESULT Cleanup() override { return FrameCleanup(); }
  HRESULT get_IsLoaded(VARIANT_BOOL* loaded) override;
  HRESULT get_EditMode(VARIANT_BOOL* editMode) override;
  HRESULT get_FilePath(BSTR* path) override;
  HRESULT LoadFile(BSTR path) override;
  HRESULT OpenFile(BSTR path, LONG create) override;
  HRESULT CloseFile() override;
  HRESULT get_Description(BSTR* text) override;
  HRESULT put_Description(BSTR text) override;
  HRESULT get_NumOfMcus(ULONG* count) override;
  HRESULT get_McuInfo(ULONG index, IDispatch** mcu) override;
  HRESULT Reserved14(LONG) override;
  HRESULT AddMcu(BSTR name, BSTR family, BSTR type, IDispatch** mcu) override;
  HRESULT WriteStringEntry(BSTR name, BSTR value) override;
  HRESULT WriteNumEntry(BSTR name, ULONG value) override;
  HRESULT get_Mcu(VARIANT selector, DIZEBMcuInfo** mcu) override;

  // IZEBComponent's Init, beside the automation member of the same name. Cleanup serves both.
  using ZEBComponentImpl::Init;

  // ---- component frame hooks ----
  HRESULT OnInit(VARIANT setup1, VARIANT setup2, IUnknown* host) override;
  HRESULT OnCleanup() override;
  void OnSetLogLevel(ULONG level, IZEBLogSink* sink) override;

  // ---- CInfoObjBase ----
  int GetObjType() const override { return kTargbase; }

  // ---- for the info objects, the editor and the wizard (inside the call lock) ----
  // The command guard of the info objects: op inside the call lock of an initialised database.
  template <class F>
  HRESULT CommandGuard(F&& op) {
    return Guarded(TRUE, std::forward<F>(op));
  }
  // The edit guard: as the command guard, and "Edit mode required !" without edit mode.
  template <class F>
  HRESULT EditGuard(F&& op) {
    return Guarded(TRUE, [&]() -> HRESULT {
      if (!CheckEditMode()) return GetLastErrorCode();
      return op();
    });
  }
  // True in edit mode; otherwise reports "Edit mode required !" (the caller is inside the lock).
  bool CheckEditMode();
  bool IsEditMode() const { return m_bEditMode; }
  void SetEditMode(bool on) { m_bEditMode = on; }
  CoZEBMcuInfo* FindMcu(const std::string& name) const;
  CoZEBMcuInfo* GetMcuAt(size_t index) const { return index < m_mcus.size() ? m_mcus[index] : nullptr; }
  size_t GetMcuCount() const { return m_mcus.size(); }
  // Adds a controller key, creates the controller and appends its name to "MCUs".
  bool AddMcu(const std::string& name, const std::string& family, const std::string& type, bool lenient);
  // Removes the controller's name from "MCUs", its keys and the controller itself.
  HRESULT RemoveMcu(CoZEBMcuInfo* mcu);
  void CloseConfiguration();
  IUnknown* GetHost() const { return m_pHost; }

 protected:
  bool HasMcu(const std::string& name) override { return FindMcu(name) != nullptr; }
  bool CreateMcu(CZEBStorageWrapper& key, const std::string& name, const std::string& family,
                 const std::string& type, bool lenient) override;

 private:
  void FireMcuListChanged();
  // Whether a dialog may be shown: yes without a host; with one, the host's platform object says.
  bool MayAskUser();
  // Loads path strictly and keeps it as the configuration path; closes again on failure.
  HRESULT LoadStrict(const std::string& path);
  // LoadFile and OpenFile: loads strictly (or, with create, writes a new empty file); with edit
  // the database enters edit mode.
  HRESULT OpenOrLoad(BSTR path, bool edit, bool create);

  IUnknown* m_pHost = nullptr;  // no reference
  bool m_bEditMode = false;
  bool m_bLoadCpuDbs = true;
  std::vector<CoZEBMcuInfo*> m_mcus;  // one reference each
  platform::EventSource<_IZEBTargbaseEvents> m_mcuListEvents{this};

 public:
  // The selection dialog while SelTargbase shows it (its new-file handlers set its file name).
  CTargFileDlg* m_pCurrentSelDlg = nullptr;
};

// The component's HTML help file: "korvanhost.chm" in the installation's help folder (empty when
// the folder is not known).
std::string TargbaseHelpFile();
// Opens that file at a help context for the owner window; FALSE without the file or a viewer.
BOOL OpenTargbaseHelp(UINT context, HWND owner);
