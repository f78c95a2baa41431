// File associations of the workspace files (".wsp", ".wsx") with one of the two host programs of
// an installation folder, for the whole machine (HKEY_LOCAL_MACHINE) or the current user
// (HKEY_CURRENT_USER). The administration tool shows and changes them; the registration tool
// moves them along when an installation is registered in another folder.
//
// Registry layout of an extension E with file-type key K, below the scope's root key:
//   Software\Classes\K                      default: description (when not empty)
//   Software\Classes\K\shell\open\command   default: open command
//   Software\Classes\K\DefaultIcon          default: "program",index (when the icon is not empty)
//   Software\Classes\.E                     default: K
//
// Host programs keep their names with ".exe" ("ZEBVisualPlatform.exe"); the program file they
// stand for follows the build's rule for programs and has no extension.
#pragma once

#include <string>
#include <string_view>

namespace Win32Ext {
class CRegKey;
}

// Whether two texts name the same installation folder: '\\' is read as '/' and trailing separators
// do not count. Folder names keep their case, as the file system does.
bool IsSameFolder(std::string_view a, std::string_view b);

enum tagAssocStatus {
  asNotRead = 0,       // the status was never read
  asNone = 1,          // no complete association
  asInstFolder = 2,    // associated with a program in the installation folder
  asOtherProgram = 3,  // associated with a program elsewhere
};

enum tagAssocAction {
  aaLeaveUnchanged = 0,
  aaAssociate = 1,
  aaRemove = 2,
};

class FileAssocEntry {
 public:
  // Host kinds: the two host programs of the suite by their file names.
  static constexpr int kHostOther = 0;
  static constexpr int kHostDesktop = 1;         // "ZebDesktop.exe"
  static constexpr int kHostVisualPlatform = 2;  // "ZEBVisualPlatform.exe"

  // A general entry: the file-type key is "%s_file" of the extension unless a name is given.
  explicit FileAssocEntry(const char* extension, const char* fileTypeKey = nullptr, int scope = 0);
  // A workspace entry: key "zeb_%s_file", description "ZEB Workspace File", command form 2, icon
  // index 0, host kind 2.
  static FileAssocEntry Workspace(int scope, const char* extension);

  // Opens the scope's root key with full access, then Software\Classes\<name> below it (an empty
  // name is Software\Classes itself): read-only, with full access, or created with `create`.
  bool OpenClassesKey(Win32Ext::CRegKey& key, const char* name, int create, int readOnly) const;

  // Reads an existing association of the extension (file-type key, description, open command);
  // true when complete. Nothing is created.
  bool Read();
  // Sets the status and, from the program of a found association, the host program. The file-type
  // key and description found are kept only for an association into the installation folder.
  void ReadStatus(const char* folder);
  bool Write();
  bool Remove();
  // Performs the action for the installation folder: Write or Remove, true for "leave unchanged".
  bool Apply(const char* folder);

  int GetHostKind() const;
  void SetHost(int kind);
  // The open command of the entry's command form for a program path.
  std::string BuildOpenCommand(const std::string& programPath) const;

  int m_nScope = 0;  // 1: machine, 0: current user
  std::string m_strExtension;
  std::string m_strExtension2;
  std::string m_strFileTypeKey;
  std::string m_strDescription;
  std::string m_strOpenCommand;
  std::string m_strIcon;
  tagAssocStatus m_status = asNotRead;
  tagAssocAction m_action = aaLeaveUnchanged;
  std::string m_strHost = "ZEBVisualPlatform.exe";
  // 0: "program"; 1: "program" "%1"; 2: "program" -p"%1"
  int m_nCommandForm = 0;
  int m_nIconIndex = 0;

 private:
  // The status as read, with the file-type key and description found.
  void ReadOwnStatus(const char* folder);
};

class FileAssocPair {
 public:
  explicit FileAssocPair(int scope);

  void SetFolder(const char* folder) { m_strFolder = folder ? folder : ""; }
  const std::string& GetFolder() const { return m_strFolder; }
  // Both entries against the pair's folder.
  void ReadStatus();
  // Applies both entries (the second also when the first fails); true when both succeed.
  bool Apply();
  // Host kind 2 and "associate" for both entries.
  void AssociateAll();
  // An entry found associated into the examined folder is associated anew, or removed with
  // `remove`; every other entry is left unchanged.
  void SetActionsFromStatus(bool remove);

  FileAssocEntry m_wsp;
  FileAssocEntry m_wsx;
  std::string m_strFolder;
};
