/*
 * Writes list records as comma-separated INI values and parses them back into records. The Write
 * and Read methods of a kind must agree on the field order: file version, build except for system
 * modules, product version, then the extras of that kind. An empty value stands for an item that
 * was not found, and group rows are not written. Both directions use m_strSection, so SetSection
 * has to be called before rows are passed.
 */
#include "tools/admin/ReportFile.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/core/Text.h"

namespace {

constexpr ULONG kReportValueSize = 256;  // 255 characters and the terminator
constexpr size_t kReportFieldLength = 31;
constexpr size_t kReportPathLength = 260;

// The fields of a row value: split at ",", a run of commas counting as one.
std::vector<std::string> ReportFields(const std::string& value) {
  // "1.2.3,4,4.5,reg" gives four fields. Since empty fields vanish, the later ones would move up,
  // so a writer must not leave a field empty in the middle.
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < value.size()) {
    if (value[at] == ',') {
      ++at;
      continue;
    }
    size_t end = value.find(',', at);
    if (end == std::string::npos) end = value.size();
    fields.push_back(value.substr(at, end - at));
    at = end;
  }
  return fields;
}

// An index past the end gives an empty text, which lets callers read short rows without checking
// the count first.
std::string ReportField(const std::vector<std::string>& fields, size_t index, size_t length = kReportFieldLength) {
  if (index >= fields.size()) return std::string();
  return fields[index].substr(0, length);
}

// Versions, build and product version of a found item: "1.2.3,4,4.5".
std::string ReportVersions(const CInfoItemBase& record, bool withBuild) {
  std::string text;
  // The first field holds three numbers only; the revision follows as a field of its own when
  // withBuild is set.
  record.m_fileVersion.Format(text, "%u.%u.%u");
  if (withBuild) text += platform::Format(",%u", static_cast<unsigned>(record.m_fileVersion.GetRevision()));
  std::string product;
  record.m_productVersion.Format(product, "%u.%u");
  return text + "," + product;
}

void ReportReadVersions(CInfoItemBase& record, const std::vector<std::string>& fields, bool withBuild) {
  record.m_fileVersion.FromString(ReportField(fields, 0).c_str());
  // The product version is field 2 when a build is present and field 1 when it is not, hence the
  // moving index.
  size_t next = 1;
  if (withBuild) {
    const std::string build = ReportField(fields, next++);
    // The first field carried no revision, so the version is set again with its three numbers
    // unchanged and the build as the fourth: "1.2.3,4" becomes 1.2.3.4.
    record.m_fileVersion.Set(record.m_fileVersion.GetMajor(), record.m_fileVersion.GetMinor(),
                             record.m_fileVersion.GetBuild(), std::strtoul(build.c_str(), nullptr, 10));
  }
  record.m_productVersion.FromString(ReportField(fields, next).c_str());
}

}  // namespace

bool CReportFile::CreateFile() {
  std::FILE* file = std::fopen(GetIniFilePath(), "wb");
  if (!file) return false;
  std::fprintf(file, "%s\r\n", kReportComment);
  // Buffered text may reach the disk only on closing, so a failed close also counts as a failure
  // to create the file.
  return std::fclose(file) == 0;
}

const char* CReportFile::RegCompsSection() {
  std::string text;
  Read("Main", "AdminVersion", "", text, kReportValueSize);
  MfcExt::CVersionNumber version;
  version.FromString(text.c_str());
  return version.Compare(2, 7, 1, 0) < 0 ? kSectionRegisteredComponentsOld : kSectionRegisteredComponents;
}

void CReportFile::WriteInstMod(int, CInstMod& record) {
  if (record.GetKind() == mkGroup) return;
  std::string value;
  if (record.m_bPresent) {
    value = ReportVersions(record, true);
    if (record.m_regStatus == rsHere) value += ",reg";
  }
  WriteString(m_strSection.c_str(), record.GetName(), value.c_str());
}

void CReportFile::WriteRegComp(int, CRegComp& record) {
  if (record.GetKind() == mkGroup) return;
  // The key is written even when the component is not registered, with an empty value that
  // ReadRegComp turns back into rsNotHere.
  std::string value;
  if (record.m_regStatus == rsHere) {
    value = ReportVersions(record, true) + "," + record.m_strPath;
    // The last field exists only when the check was made, so three states fit: absent for not
    // checked, "0" for failed and "1" for passed.
    if (record.m_bViCheck) value += record.m_bViPassed ? ",1" : ",0";
  }
  WriteString(m_strSection.c_str(), record.GetName(), value.c_str());
}

void CReportFile::WriteSysMod(int, CSysMod& record) {
  if (record.GetKind() == mkGroup) return;
  std::string value;
  if (record.m_bPresent) value = ReportVersions(record, false) + "," + record.m_strPath;
  WriteString(m_strSection.c_str(), record.GetName(), value.c_str());
}

void CReportFile::WritePathInfo(int, CPathInfo& record) {
  if (!record.m_pEntry) return;
  WriteString(m_strSection.c_str(), record.m_pEntry->name, record.m_strPath.c_str());
}

std::string CReportFile::ReadMainPath() {
  std::string path;
  Read("Main", "Path", "", path, kReportPathLength);
  return path;
}

void CReportFile::ReadInstMod(CInstMod& record) {
  std::string value;
  Read(m_strSection.c_str(), record.GetName(), "", value, kReportValueSize);
  // Returning here leaves the record as it was constructed, so the caller should pass a fresh one.
  if (value.empty()) return;
  record.m_bPresent = true;
  const std::vector<std::string> fields = ReportFields(value);
  ReportReadVersions(record, fields, true);
  if (platform::EqualsNoCase(ReportField(fields, 3), "reg")) record.m_regStatus = rsHere;
}

void CReportFile::ReadRegComp(CRegComp& record) {
  record.m_regStatus = rsNotHere;
  std::string value;
  Read(m_strSection.c_str(), record.GetName(), "", value, kReportValueSize);
  if (value.empty()) return;
  record.m_regStatus = rsHere;
  const std::vector<std::string> fields = ReportFields(value);
  ReportReadVersions(record, fields, true);
  record.m_strPath = ReportField(fields, 3, kReportPathLength);
  // Fields 0 to 3 are version, build, product version and path; a fifth one means that the check
  // was made.
  record.m_bViCheck = fields.size() > 4;
  record.m_bViPassed = record.m_bViCheck && ReportField(fields, 4) == "1";
}

void CReportFile::ReadSysMod(CSysMod& record) {
  std::string value;
  Read(m_strSection.c_str(), record.GetName(), "", value, kReportValueSize);
  if (value.empty()) return;
  record.m_bPresent = true;
  const std::vector<std::string> fields = ReportFields(value);
  ReportReadVersions(record, fields, false);
  // System rows have no build, so the path is field 2 here and not field 3 as for registered
  // components.
  record.m_strPath = ReportField(fields, 2, kReportPathLength);
}

void CReportFile::ReadPathInfo(CPathInfo& record) {
  if (!record.m_pEntry) return;
  // The value is taken whole and not split, so a comma inside the path is kept.
  Read(m_strSection.c_str(), record.m_pEntry->name, "", record.m_strPath, kReportPathLength);
}
