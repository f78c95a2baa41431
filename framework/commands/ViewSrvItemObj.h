// View items and view instances. A command handler makes one view item per command map entry
// that names a view server; the item asks the host's GUI frame to create, bring forward and
// unload views of that server, loads files into them with the server's load command, records
// each open view in an instance record (with the view's settings storage, which keeps the view's
// source file), and reports opened and closed files to the host's list of recent files.
//
// The host's interfaces are IGUIFrame and, where present, IZEBDebuggerFrame of the frame the
// handler was given (interfaces/ZEBHost.h). A frame without IGUIFrame makes the operations
// answer E_NOINTERFACE; nothing raises.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/commands/VariantArgs.h"
#include "interfaces/ZEBGUIObject.h"
#include "interfaces/ZEBHost.h"
#include "platform/storage/Archive.h"

// One open view: its view server (held without a reference; the host owns it), its settings
// storage and the source file it shows.
class CViewSrvInstObj {
 public:
  CViewSrvInstObj() : CViewSrvInstObj(nullptr, nullptr, nullptr, TRUE) {}
  // Attaches the storage (when given); without a file name the name is read from it.
  CViewSrvInstObj(IUnknown* viewServer, const char* fileName, IStorage* storage, BOOL fileAsPath);
  CViewSrvInstObj(const CViewSrvInstObj&) = delete;
  CViewSrvInstObj& operator=(const CViewSrvInstObj&) = delete;
  virtual ~CViewSrvInstObj() = default;

  // Releases the storage held, then attaches the new one (none for null).
  void AssignStg(IStorage* storage);
  void DeleteStgObj() { m_storage.Close(); }
  CZEBLegacyStorageWrapper& GetStgObj() { return m_storage; }
  // "SourceFile" of the storage (as a path, or as text); the file name is emptied first.
  int LoadSrcFile();
  // Writes "SourceFile" and, with flags on storage, "SourceFileInstFlag".
  int SaveSrcFile();
  int SaveSettings();
  int LoadFlags();

  // Flags 0 to 31.
  void SetFlag(UINT bit) { m_flags |= 1u << bit; }
  void ClearFlag(UINT bit) { m_flags &= ~(1u << bit); }
  BOOL IsFlagSet(UINT bit) const { return (m_flags >> bit) & 1u; }
  // The lowest set flag; FALSE when none is set.
  BOOL GetFirstFlag(UINT& bit) const;

  IUnknown* GetUnkPtr() const { return m_pViewServer; }
  BOOL IsInterfaceLoaded() const { return m_pViewServer != nullptr; }
  const std::string& GetFileName() const { return m_strFileName; }
  BOOL IsFileName() const { return !m_strFileName.empty(); }
  void SetSrcFileName(const char* name) { m_strFileName = name ? name : ""; }
  void EmptySrcFile() { m_strFileName.clear(); }
  BOOL HandleFlagOnStg() const { return m_bFlagsOnStg; }
  void SetHandleFlagOnStg(BOOL on) { m_bFlagsOnStg = on; }
  BOOL HandleFilePath() const { return m_bFileAsPath; }
  void SetHandleFilePath(BOOL on) { m_bFileAsPath = on; }

  CViewSrvInstObj& operator=(IUnknown* viewServer) {
    m_pViewServer = viewServer;
    return *this;
  }
  CViewSrvInstObj& operator=(const char* fileName) {
    SetSrcFileName(fileName);
    return *this;
  }
  CViewSrvInstObj& operator=(IStorage* storage) {
    AssignStg(storage);
    return *this;
  }
  // File names compare case-blind; view servers by identity.
  bool operator==(const CViewSrvInstObj& other) const;
  bool operator==(const char* fileName) const;
  bool operator==(const IUnknown* viewServer) const { return m_pViewServer == viewServer; }

  // Runs the command on the view server (execution option 0); E_NOINTERFACE without one.
  HRESULT Exec(const GUID* group, DWORD id, CVariantArray* in, CVariantArray* out);

 private:
  std::string m_strFileName;
  IUnknown* m_pViewServer = nullptr;
  CZEBLegacyStorageWrapper m_storage;
  UINT m_flags = 0;
  BOOL m_bFileAsPath = TRUE;
  BOOL m_bFlagsOnStg = FALSE;
};

// The view item of one view server.
class CViewSrvItemObj : public CObject {
  DECLARE_DYNCREATE(CViewSrvItemObj)

 public:
  CViewSrvItemObj() = default;
  // Deletes the instance records and releases the GUI object.
  ~CViewSrvItemObj() override;

  // Reads the view server's registration: the class identifier from the lookup key (the name's
  // when lookup is empty), "MultiInst" and "ViewCat" of the name's key, or for a network view
  // server without "MultiInst" view category 7 and several instances. FALSE when there is
  // neither, or no class identifier.
  virtual BOOL LoadViewSrvParameter(const char* name, const char* lookup);
  // Opens the file in a view (the default path, or a new empty view, without a path).
  virtual HRESULT AddViewServerLoadFile(const char* path);
  virtual const char* GetDefaultFilePath() { return nullptr; }
  virtual void PreProccessAddMRUList(CViewSrvInstObj* instance) { SetMRUSrcFileFromInstObj(instance, 1); }
  virtual void PostProccessAddMRUList(CViewSrvInstObj* instance) { SetMRUSrcFileFromInstObj(instance, 0); }

  // The GUI values of the command map entry; the item keeps a reference on the GUI object.
  void SetGuiInitValues(ULONG guiItemId, IUnknown* frame, IUnknown* debugServer, IUnknown* ownServer,
                        IZEBGUIObject* guiObject);
  BOOL IsGUIInitialized() const { return m_pGuiFrame != nullptr; }

  HRESULT AddViewServer() { return AddOrPopupViewSrv(nullptr); }
  // A view (the reused one, or a new one); its file name is emptied unless keepName.
  HRESULT CreateNewEmptyViewServer(IUnknown** viewServer, BOOL keepName);
  // Forgets the view's record (the host's close command); E_INVALIDARG when not listed.
  HRESULT RemoveViewServer(IUnknown* viewServer);
  HRESULT UnloadViewServer(const char* fileName);
  HRESULT UnloadViewServer(IUnknown* viewServer);
  // Asks the frame to unload every view and lets the GUI object go; E_FAIL while views are still
  // listed afterwards.
  HRESULT CloseOpenViews();
  BOOL BringViewServerToTop(IUnknown* viewServer);
  BOOL BringViewServerToTop(const char* fileName);
  BOOL BringActiveDebuggerViewServerToTop(IUnknown* viewServer, BOOL plainFrame);
  // The focused view; name receives its file name when this item lists it.
  HRESULT GetViewServerWithFocus(IUnknown** viewServer, std::string& name);
  BOOL IsViewAlreadyOpened(const char* fileName) { return FindViewSrvObjFromFileName(fileName) != nullptr; }
  IUnknown* FindFirstViewSrvObjUnk() const;
  IUnknown* FindViewSrvUnkWithName(const char* fileName);
  void SaveSettings();
  BOOL IsViewServerDisabledByFilter();

  void UseMRUSrcFileIntf(BOOL use) { m_bUseMRU = use; }
  BOOL IsMRUSrcFileIntfUsed() const { return m_bUseMRU; }
  void SetSingleInstanceFlag(BOOL on) { m_bSingleInstance = on; }
  BOOL GetSingleInstanceFlag() const { return m_bSingleInstance; }
  void SetHandleStorageStringAsFilePathFlag(BOOL on) { m_bStgStringAsPath = on; }
  BOOL GetHandleStorageStringAsFilePathFlag() const { return m_bStgStringAsPath; }

  const std::string& GetViewSrvName() const { return m_strName; }
  const GUID& GetViewSrvClsid() const { return m_clsid; }
  LONG GetViewCat() const { return m_viewCat; }
  LONG GetMultiInst() const { return m_multiInst; }
  ULONG GetGuiItemId() const { return m_guiItemId; }
  size_t GetInstanceCount() const { return m_instances.size(); }
  CViewSrvInstObj* GetInstance(size_t index) const {
    return index < m_instances.size() ? m_instances[index].get() : nullptr;
  }

 protected:
  // Appends the record (a null one: TRUE, nothing done) and reports its file as opened.
  BOOL AddViewSrvObj(CViewSrvInstObj* instance);
  // Tells the debugger frame, reports the file as closed, deletes the record; FALSE when the
  // view is not listed.
  BOOL RemoveViewSrvObj(IUnknown* viewServer);
  CViewSrvInstObj* FindViewSrvObj(IUnknown* viewServer, size_t* position = nullptr) const;
  CViewSrvInstObj* FindViewSrvObj(const char* fileName, size_t* position = nullptr) const;
  CViewSrvInstObj* FindViewSrvObjWithName(const char* fileName) const { return FindViewSrvObj(fileName); }
  CViewSrvInstObj* FindViewSrvObjFromFileName(const char* fileName) const { return FindViewSrvObj(fileName); }
  CViewSrvInstObj* FindViewSrvObjFromUnknown(IUnknown* viewServer) const { return FindViewSrvObj(viewServer); }
  // The view to reuse: the oldest one while views are listed and the server is single-instance.
  CViewSrvInstObj* MustCreateNewInstance() const;
  BOOL SetViewSrvFileName(IUnknown* viewServer, const char* fileName);
  HRESULT AddOrPopupViewSrv(CViewSrvInstObj** instance);
  HRESULT AddOrPopupViewSrvCreationFlag(CViewSrvInstObj** instance, BOOL* created);
  HRESULT AddOrPopupActiveDebuggerViewSrv(CViewSrvInstObj** instance, BOOL plainFrame);
  HRESULT AddOrPopupActiveDebuggerViewSrvCreationFlag(CViewSrvInstObj** instance, BOOL* created, BOOL plainFrame);
  HRESULT AddViewServerInternal(IUnknown** viewServer, IStorage** storage);
  HRESULT PopupViewServerInternal(IUnknown* viewServer);
  HRESULT UnloadViewServerInternal(IUnknown* viewServer);
  HRESULT AddActiveDebuggerViewServerInternal(IUnknown** viewServer, IStorage** storage, BOOL plainFrame);
  HRESULT PopupActiveDebuggerViewServerInternal(IUnknown* viewServer, BOOL plainFrame);
  // Reports a file to the host's recent files (1 opened, 0 closed); an empty path is TRUE
  // without a call, a frame without IGUIFrame FALSE.
  BOOL SetMRUSrcFile(const char* path, LONG opened);
  // Only while the item reports recent files.
  BOOL SetMRUSrcFileFromInstObj(CViewSrvInstObj* instance, LONG opened);
  // Runs the load command with the path on the view and takes the path as its file name.
  HRESULT LoadFileInto(CViewSrvInstObj& instance, const char* path);

  platform::ComPtr<IGUIFrame> GuiFrame(HRESULT& hr) const;
  // Brings the reusable view forward, else creates one (and records it when nothing was reused).
  template <class Popup, class Add>
  HRESULT AddOrPopup(CViewSrvInstObj** instance, BOOL* created, Popup popup, Add add);
  platform::ComPtr<IZEBDebuggerFrame> DebuggerFrame() const;

  std::vector<std::unique_ptr<CViewSrvInstObj>> m_instances;  // oldest first
  std::string m_strName;
  std::string m_strLookupName;
  GUID m_clsid{};
  LONG m_viewCat = 0;
  LONG m_multiInst = 0;
  ULONG m_guiItemId = static_cast<ULONG>(-1);
  IUnknown* m_pGuiFrame = nullptr;
  IUnknown* m_pDbgServer = nullptr;
  IUnknown* m_pOwnServer = nullptr;
  BOOL m_bUseMRU = FALSE;
  const GUID* m_pLoadCmdGroup = nullptr;
  DWORD m_nLoadCmdId = 1;
  BOOL m_bSingleInstance = FALSE;
  BOOL m_bStgStringAsPath = TRUE;
  platform::ComPtr<IZEBGUIObject> m_guiObject;
};

// The load command group of HTML view servers.
KRV_DEFINE_GUID(CMDGROUP_ZebHTMLViewServer, "1F7971D1-50D1-11D2-B2D1-00A02457BF0F");

// An HTML view server's item: an open file is brought forward only in single instance.
class CHTMLViewSrvItemObj : public CViewSrvItemObj {
  DECLARE_DYNCREATE(CHTMLViewSrvItemObj)

 public:
  CHTMLViewSrvItemObj() { m_pLoadCmdGroup = &CMDGROUP_ZebHTMLViewServer; }
  HRESULT AddViewServerLoadFile(const char* path) override;
  // The view showing oldName shows newName; E_FAIL when none does.
  HRESULT UpdateFileName(const char* newName, const char* oldName);
};

// The HTML item of a derived view server: its default page is named by the view server, the
// debug server opens it as a document, and an open page is left as it is.
class CDerivedHTMLViewSrvItemObj : public CHTMLViewSrvItemObj {
  DECLARE_DYNCREATE(CDerivedHTMLViewSrvItemObj)

 public:
  HRESULT AddViewServerLoadFile(const char* path) override;
  const char* GetDefaultFilePath() override { return m_strName.c_str(); }
};
