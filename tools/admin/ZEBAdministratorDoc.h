// The administration tool's single document: a live location (an installation folder) or a
// diagnostic report read from a file, with the four lists the tabs show, the release texts, the
// system's text and whether the user may change machine-wide settings.
#pragma once

#include <string>

#include "platform/ui/Afx.h"
#include "tools/admin/InstModsList.h"
#include "tools/admin/PathInfoList.h"
#include "tools/admin/RegCompsList.h"
#include "tools/admin/SysModsList.h"
#include "tools/admin/VerFileHandler.h"

class CZEBAdministratorDoc : public CDocument {
 public:
  CZEBAdministratorDoc();

  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(LPCSTR path) override;
  void SetTitle(LPCSTR title) override;

  // The folder, or without one the installation folder (else the program's folder).
  BOOL LoadLocation(const char* folder = nullptr);
  // False, the document unchanged, when the file does not exist.
  BOOL LoadReport(const char* file);
  BOOL Refresh();
  BOOL SaveReport(const char* file);
  BOOL SetupUserDataFolder();
  // zeb.ini opened with the desktop's opener; nothing is reported when a step fails.
  void EditIniFile();
  void UpdateUserDataFlag();
  // Clears the four lists' loaded flags: each view scans (or reads) again at its next update.
  void ClearLoadedFlags();

  std::string m_strLocation;
  CVerFileHandler m_verFile;
  CInstModsList m_instMods{&m_verFile};
  CRegCompsList m_regComps{&m_verFile};
  CSysModsList m_sysMods{&m_verFile};
  CPathInfoList m_pathInfo;
  std::string m_strRelease;
  std::string m_strBuild;
  std::string m_strUpdate;
  std::string m_strUpdateBuild;
  std::string m_strWindows;
  int m_bAdministrator = 0;
  int m_bReportMode = 0;
  int m_bUserData = 0;
  int m_bFilter = 0;
  int m_bModified = 0;

  DECLARE_DYNCREATE(CZEBAdministratorDoc)
  DECLARE_MESSAGE_MAP()
};
