// The general settings of the server's main window: the verify protocol file and the
// automatic steps. The owner fills the members before DoModal and reads them after IDOK.
#pragma once

#include <string>

#include "platform/ui/Dialog.h"

class CGeneralSetupDlg : public CDialog {
 public:
  enum { IDD = 217 };
  explicit CGeneralSetupDlg(CWnd* parent = nullptr);

  int m_bVerifyProt = 0;
  std::string m_strVerifyProtFile;
  int m_bVerifyOnExit = 0;
  int m_bStoreLoadedSections = 0;
  int m_bAutoStartProgAfterDownload = 0;
  int m_bAutoCloseExecCmdDialog = 0;

  // The file dialog's filter index for a protocol path: 1 for a ".txt" file (any letter case),
  // 2 for another extension, 0 (the dialog's own) without one.
  static DWORD FilterIndexOf(const std::string& path);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnVerifyProt();
  void OnBrowse();
  void OnHelp();
  DECLARE_MESSAGE_MAP()
};
