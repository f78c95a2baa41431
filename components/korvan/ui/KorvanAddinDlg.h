// The server's main window (template 205): one flash module of the target picked from a list,
// its sectors, ranges and loaded sections, its switch, setup, erase, program, verify, protection
// and empty test, and the window's general settings. Jobs run through the user-interface object
// (CoZEBKorvanUi) in the job dialog; module calls go through the client wrappers.
//
//   CKorvanAddinDlg window(server, parent);   // the server as IUnknown
//   window.DoModal();                          // IDOK from Exit, IDCANCEL when it could not start
//
// Settings live under the key "Frontend" of the server's workspace; without a workspace they last
// for the window. The server must be version 1.17.0 or later, else the window works without it.
#pragma once

#include <string>

#include "components/korvan/KorvanWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/ControlWrappers.h"
#include "platform/ui/Dialog.h"

class CKorvanAddinDlg : public CDialog {
 public:
  enum { IDD = 205 };
  // The lowest server version the window works with.
  static constexpr const char* kRequiredVersion = "1.17.0";
  static constexpr const char* kDefaultProtocolFile = "verify.txt";
  static constexpr DWORD kHelpTopic = 1000;
  static constexpr UINT kStartupMessage = WM_USER + 1;

  CKorvanAddinDlg(IUnknown* server, CWnd* parent);
  ~CKorvanAddinDlg() override;

  // The state image of a sector (0 none, 1 to 5): locked 5, software protected 2, read
  // protection installed 3 (4 when disabled), protected 3 (4 when unlocked).
  static int SectorStateImage(BOOL locked, BOOL swProtected, BOOL readProtInstalled, BOOL readProtDisabled,
                              BOOL isProtected, BOOL unlocked);
  // Writes the head of a verify protocol file anew; FALSE when it cannot be created.
  static BOOL WriteProtocolHead(const std::string& path, const char* serverVersion);

 protected:
  // Where the window gets its error-info sink and its user-interface object (tests hand in their own).
  virtual BOOL CreateErrorSink(CZEBErrorInfoSinkWrapper& sink) { return sink.Create(); }
  virtual BOOL CreateUserInterface(CKorvanUiWrapper& ui) { return ui.Create(); }

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnDestroy();
  void OnPaint();
  LRESULT OnQueryDragIcon(WPARAM, LPARAM);
  LRESULT OnHelpInfo(WPARAM, LPARAM);
  LRESULT OnStartup(WPARAM, LPARAM);
  LRESULT OnTargetChanged(WPARAM, LPARAM);
  void OnModuleSelected();
  void OnSectorListClick(NMHDR* header, LRESULT* result);
  void OnEnable();
  void OnRemoveSelected();
  void OnRemoveAll();
  void OnErase();
  void OnProgram();
  void OnProgramAll();
  void OnVerify();
  void OnVerifyAll();
  void OnHwProtect();
  void OnSetup();
  void OnSwProtect();
  void OnInfo();
  void OnTestEmpty();
  void OnAbout();
  void OnHelp();
  void OnGeneral();
  void OnExit();
  void OnNothing() {}
  DECLARE_MESSAGE_MAP()

 private:
  BOOL HasServer() const { return m_server.IsValid(); }
  BOOL HasModule() const { return m_module.IsValid(); }
  void SetTitle();
  void SelectModule();
  void FillModuleList();
  void RefreshEnable();
  void FillSectorList();
  void RefreshSectionButtons();
  void RefreshModuleButtons();
  void EnableControl(int id, BOOL enable);
  void ReadSettings();
  void WriteSettings();
  void PrepareJob();
  void Verify(LONG module);
  // The collected errors under the window with a leading text (none: null), then cleared.
  void ShowErrors(const char* leadingText);
  std::string Text(UINT id) const;

  HICON m_hIcon = nullptr;
  IUnknown* m_pServerObject = nullptr;
  CZEBErrorInfoSinkWrapper m_errorSink;
  int m_bVerifyProt = 0;
  std::string m_strProtocolFile = kDefaultProtocolFile;
  LONG m_nLastModule = 0;
  CZEBStorageWrapper m_settings;
  CKorvanWrapper m_server;
  CFlashModWrapper m_module;
  CKorvanUiWrapper m_ui;
  int m_bVerifyOnExit = 0;
  int m_bVerifyPending = 0;
  int m_bJobDone = 0;
  int m_bStoreLoadedSections = 0;
  CComboBox m_moduleList;
  CListCtrl m_sectorList;
  CImageList m_stateImages;
};

// The server's main window over the server (SetKorvanMainWindowHook): a new window for the caller
// to run and delete.
CDialog* CreateKorvanMainWindow(IUnknown* server, CWnd* parent);
