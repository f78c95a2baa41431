#include "tools/admin/FileAssoc.h"

#include "framework/base/profile/RegKey.h"
#include "platform/core/Text.h"

namespace {

constexpr const char* kDesktopHost = "ZebDesktop.exe";
constexpr const char* kVisualPlatformHost = "ZEBVisualPlatform.exe";

// A folder as compared and joined: '\' read as '/', trailing separators dropped.
std::string NormalFolder(std::string_view text) {
  std::string folder(text);
  for (char& c : folder) {
    if (c == '\\') c = '/';
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The program file a host program name stands for: programs carry no ".exe" in this build.
std::string ProgramFile(const std::string& host) {
  if (host.size() > 4 && platform::EqualsNoCase(host.substr(host.size() - 4), ".exe")) {
    return host.substr(0, host.size() - 4);
  }
  return host;
}

// The program path of an open command: the text inside its leading quotes, or up to the first
// blank when it is not quoted.
std::string ProgramOfCommand(const std::string& command) {
  if (!command.empty() && command[0] == '"') {
    const size_t end = command.find('"', 1);
    return command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  return command.substr(0, command.find(' '));
}

}  // namespace

bool IsSameFolder(std::string_view a, std::string_view b) {
  return !a.empty() && !b.empty() && NormalFolder(a) == NormalFolder(b);
}

FileAssocEntry::FileAssocEntry(const char* extension, const char* fileTypeKey, int scope)
    : m_nScope(scope), m_strExtension(extension ? extension : "") {
  m_strFileTypeKey = fileTypeKey ? std::string(fileTypeKey) : m_strExtension + "_file";
}

FileAssocEntry FileAssocEntry::Workspace(int scope, const char* extension) {
  FileAssocEntry entry(extension, platform::Format("zeb_%s_file", extension).c_str(), scope);
  entry.m_strDescription = "ZEB Workspace File";
  entry.m_nCommandForm = 2;
  entry.m_nIconIndex = 0;
  entry.SetHost(kHostVisualPlatform);
  return entry;
}

bool FileAssocEntry::OpenClassesKey(Win32Ext::CRegKey& key, const char* name, int create, int readOnly) const {
  // The root is opened with full access whatever the sub-key needs: a scope this process may not
  // change reads as having no association.
  Win32Ext::CRegKey root;
  if (!root.Open(m_nScope ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, nullptr, 0, 0)) return false;
  std::string path = "Software\\Classes";
  if (name && *name) path += std::string("\\") + name;
  return key.Open(root, path.c_str(), create, readOnly) != 0;
}

bool FileAssocEntry::Read() {
  Win32Ext::CRegKey extKey;
  std::string fileType;
  if (!OpenClassesKey(extKey, ("." + m_strExtension).c_str(), 0, 1) || !extKey.QueryValue(nullptr, fileType)) {
    return false;
  }
  m_strFileTypeKey = fileType;
  Win32Ext::CRegKey typeKey;
  std::string description;
  if (!OpenClassesKey(typeKey, fileType.c_str(), 0, 1) || !typeKey.QueryValue(nullptr, description)) return false;
  m_strDescription = description;
  Win32Ext::CRegKey commandKey;
  std::string command;
  if (!commandKey.Open(typeKey, "shell\\open\\command", 0, 1) || !commandKey.QueryValue(nullptr, command)) {
    return false;
  }
  m_strOpenCommand = command;
  return true;
}

void FileAssocEntry::ReadStatus(const char* folder) {
  // The file-type key found is taken over only when it is the suite's own (its program lies in the
  // installation folder): another program's key, which may serve other extensions too, is never
  // written into nor removed; associating then writes the suite's own key and points the
  // extension at it, removing takes away the extension's key alone.
  const std::string ownKey = m_strFileTypeKey;
  const std::string ownDescription = m_strDescription;
  ReadOwnStatus(folder);
  if (m_status != asInstFolder) {
    m_strFileTypeKey = ownKey;
    m_strDescription = ownDescription;
  }
}

void FileAssocEntry::ReadOwnStatus(const char* folder) {
  m_status = asNone;
  if (!Read()) return;
  m_status = asOtherProgram;
  const std::string program = ProgramOfCommand(m_strOpenCommand);
  const size_t separator = program.find_last_of("/\\");
  const std::string programFolder = separator == std::string::npos ? "" : program.substr(0, separator);
  const std::string name = separator == std::string::npos ? program : program.substr(separator + 1);
  const size_t dot = name.find_last_of('.');
  const std::string title = dot == std::string::npos ? name : name.substr(0, dot);
  if (folder && IsSameFolder(programFolder, folder)) {
    m_status = asInstFolder;
  }
  if (!title.empty()) m_strHost = title + ".exe";
}

std::string FileAssocEntry::BuildOpenCommand(const std::string& programPath) const {
  switch (m_nCommandForm) {
    case 1:
      return "\"" + programPath + "\" \"%1\"";
    case 2:
      return "\"" + programPath + "\" -p\"%1\"";
    default:
      return "\"" + programPath + "\"";
  }
}

bool FileAssocEntry::Write() {
  if ((m_strExtension.empty() && m_strExtension2.empty()) || m_strFileTypeKey.empty() || m_strOpenCommand.empty()) {
    return false;
  }
  Win32Ext::CRegKey typeKey;
  if (!OpenClassesKey(typeKey, m_strFileTypeKey.c_str(), 1, 0)) return false;
  if (!m_strDescription.empty() && !typeKey.SetValue(nullptr, m_strDescription.c_str())) return false;
  Win32Ext::CRegKey commandKey;
  if (!commandKey.Open(typeKey, "shell\\open\\command", 1, 0) || !commandKey.SetValue(nullptr, m_strOpenCommand.c_str())) {
    return false;
  }
  if (!m_strIcon.empty()) {
    Win32Ext::CRegKey iconKey;
    if (!iconKey.Open(typeKey, "DefaultIcon", 1, 0) || !iconKey.SetValue(nullptr, m_strIcon.c_str())) return false;
  }
  for (const std::string* ext : {&m_strExtension, &m_strExtension2}) {
    if (ext->empty()) continue;
    Win32Ext::CRegKey extKey;
    if (!OpenClassesKey(extKey, ("." + *ext).c_str(), 1, 0) || !extKey.SetValue(nullptr, m_strFileTypeKey.c_str())) {
      return false;
    }
  }
  return true;
}

bool FileAssocEntry::Remove() {
  // Deletes one key of Software\Classes with everything in it. A key that does not exist is
  // skipped (true); otherwise the answer is that of deleting the key itself.
  auto removeClassesKey = [this](const std::string& name) {
    Win32Ext::CRegKey key;
    if (!OpenClassesKey(key, name.c_str(), 0, 0)) return true;
    key.RemoveEntry(nullptr);
    key.RemoveAllSubKeys();
    key.Close();
    Win32Ext::CRegKey classes;
    return OpenClassesKey(classes, "", 0, 0) && classes.RemoveKey(name.c_str(), 0);
  };
  bool result = true;
  if (!m_strFileTypeKey.empty()) result = removeClassesKey(m_strFileTypeKey);
  for (const std::string* ext : {&m_strExtension, &m_strExtension2}) {
    if (!ext->empty() && !removeClassesKey("." + *ext)) result = false;
  }
  return result;
}

bool FileAssocEntry::Apply(const char* folder) {
  switch (m_action) {
    case aaAssociate: {
      const std::string program = NormalFolder(folder ? folder : "") + "/" + ProgramFile(m_strHost);
      m_strOpenCommand = BuildOpenCommand(program);
      m_strIcon = "\"" + program + "\"," + std::to_string(m_nIconIndex);
      return Write();
    }
    case aaRemove:
      return Remove();
    default:
      return true;
  }
}

int FileAssocEntry::GetHostKind() const {
  if (platform::EqualsNoCase(m_strHost, kDesktopHost)) return kHostDesktop;
  if (platform::EqualsNoCase(m_strHost, kVisualPlatformHost)) return kHostVisualPlatform;
  return kHostOther;
}

void FileAssocEntry::SetHost(int kind) {
  if (kind == kHostDesktop) m_strHost = kDesktopHost;
  if (kind == kHostVisualPlatform) m_strHost = kVisualPlatformHost;
}

FileAssocPair::FileAssocPair(int scope)
    : m_wsp(FileAssocEntry::Workspace(scope, "wsp")), m_wsx(FileAssocEntry::Workspace(scope, "wsx")) {}

void FileAssocPair::ReadStatus() {
  m_wsp.ReadStatus(m_strFolder.c_str());
  m_wsx.ReadStatus(m_strFolder.c_str());
}

bool FileAssocPair::Apply() {
  const bool wsp = m_wsp.Apply(m_strFolder.c_str());
  const bool wsx = m_wsx.Apply(m_strFolder.c_str());
  return wsp && wsx;
}

void FileAssocPair::AssociateAll() {
  for (FileAssocEntry* entry : {&m_wsp, &m_wsx}) {
    entry->SetHost(FileAssocEntry::kHostVisualPlatform);
    entry->m_action = aaAssociate;
  }
}

void FileAssocPair::SetActionsFromStatus(bool remove) {
  for (FileAssocEntry* entry : {&m_wsp, &m_wsx}) {
    entry->m_action = entry->m_status == asInstFolder ? (remove ? aaRemove : aaAssociate) : aaLeaveUnchanged;
  }
}
