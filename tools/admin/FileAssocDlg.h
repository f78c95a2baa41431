// The dialog "Setup File Associations": the workspace file associations of the machine or of the
// current user with the installation's host programs, shown and changed for one scope at a time.
#pragma once

#include "platform/ui/Dialog.h"
#include "tools/admin/FileAssoc.h"

class CFileAssocDlg : public CDialog {
 public:
  // `administrator`: the machine's settings may be shown; `preset`: both actions start at
  // "associate with ZEBVisualPlatform.exe".
  CFileAssocDlg(int administrator, int preset, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;

  // The status text of an entry.
  static const char* StatusText(const FileAssocEntry& entry);

  FileAssocPair m_machine{1};
  FileAssocPair m_user{0};
  int m_bAdministrator = 0;
  int m_bPreset = 0;
  int m_bShowMachine = 0;  // the pair shown: the machine's or the current user's

 protected:
  void OnShowMachine();
  void OnShowUser();
  void ShowStatus();

  DECLARE_MESSAGE_MAP()
};
