// The user data folder dialog: the default folder of the current user, a folder of the user's own,
// the default folder of all users or a folder for all users; the two default folders can be
// deleted from it. The caller fills the fields before DoModal and reads them after IDOK.
#pragma once

#include <string>

#include "platform/ui/Dialog.h"

class CUserDataDlg : public CDialog {
 public:
  explicit CUserDataDlg(CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  std::string m_strDefUserFolder;    // read-only edit 1004
  std::string m_strUserFolder;       // edit 1005
  std::string m_strDefCommonFolder;  // read-only edit 1014
  std::string m_strCommonFolder;     // edit 1006
  std::string m_strAppDataFolder;    // the default application data folder, not shown
  int m_bDefUserExists = 0;          // cleared when the dialog deletes the folder
  int m_bDefCommonExists = 0;
  int m_bAppDataExists = 0;
  int m_nChoice = 0;  // the radio button 0 to 3; any other value selects none
  int m_bMayChangeAllUsers = 0;

 protected:
  void OnBrowseUserFolder();
  void OnBrowseCommonFolder();
  void OnDeleteDefUserFolder();
  void OnDeleteDefCommonFolder();
  void UpdateLabels();

  DECLARE_MESSAGE_MAP()

 private:
  void BrowseInto(int editId);
  // Asks with `question` and deletes the folder on Yes; true when it went.
  bool AskAndDelete(const char* question, const std::string& folder);
};

// The radio button SetupUserData starts with: 0 to 3, or -1 for none.
int InitialUserDataChoice(const CUserDataDlg& dialog, bool forceDefault);

// Deletes a folder with everything in it, by path: the current directory stays as it is and a
// symbolic link inside is removed as a link, never followed. Stops at the first entry that cannot
// be deleted; true when the folder itself went.
bool DeleteFolderWithContents(const std::string& folder);
