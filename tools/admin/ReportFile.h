// A diagnostic report (*.rpt): a comment line, [Main] with the location, creation time, system,
// rights and release texts, and one section per list. The report object is the lister each list
// writes its rows through, and the reader each list reads its rows back with; the current
// section is set before a list is handed to it.
#pragma once

#include <string>

#include "tools/admin/AdminFile.h"
#include "tools/admin/InfoItem.h"
#include "tools/admin/PathInfoList.h"

inline constexpr const char* kReportComment = "; KRV4 installed components report";
inline constexpr const char* kSectionInstalledModules = "Installed Modules";
inline constexpr const char* kSectionRegisteredComponents = "Registered Components";
inline constexpr const char* kSectionRegisteredComponentsOld = "Registred Components";  // before 2.7.1
inline constexpr const char* kSectionSystemModules = "System Modules";
inline constexpr const char* kSectionPathInformation = "Path Information";

class CReportFile : public CCheckedIniProfile,
                    public CInstModsLister,
                    public CRegCompsLister,
                    public CSysModsLister,
                    public CPathInfoLister {
 public:
  explicit CReportFile(const char* path) : CCheckedIniProfile(path) {}

  // Creates (or empties) the file with its comment line; false when it cannot be created.
  bool CreateFile();
  void SetSection(const char* section) { m_strSection = section ? section : ""; }
  const std::string& GetSection() const { return m_strSection; }
  // The section the registered components are read from: the old spelling for reports of tool
  // versions below 2.7.1 (also without or with an unreadable AdminVersion).
  const char* RegCompsSection();

  void ListInstMod(int index, CInstMod& record) override { WriteInstMod(index, record); }
  void ListRegComp(int index, CRegComp& record) override { WriteRegComp(index, record); }
  void ListSysMod(int index, CSysMod& record) override { WriteSysMod(index, record); }
  void ListPathInfo(int index, CPathInfo& record) override { WritePathInfo(index, record); }

  void WriteInstMod(int index, CInstMod& record);
  void WriteRegComp(int index, CRegComp& record);
  void WriteSysMod(int index, CSysMod& record);
  void WritePathInfo(int index, CPathInfo& record);

  // [Main] Path, at most 259 characters.
  std::string ReadMainPath();
  void ReadInstMod(CInstMod& record);
  void ReadRegComp(CRegComp& record);
  void ReadSysMod(CSysMod& record);
  void ReadPathInfo(CPathInfo& record);

 private:
  std::string m_strSection;
};
