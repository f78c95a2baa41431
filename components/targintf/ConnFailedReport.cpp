// CoZEBTargIntf: the connection-failed report and the list of the last reports.
#include "components/targintf/ConnFailedReport.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

#include "components/targintf/ZEBTargIntfObject.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/system/Mutex.h"
#include "framework/base/system/WinVers.h"
#include "platform/core/Text.h"

// Writes a text report when a connection fails and enters its path in a list shared by several
// processes. CreateConnFailedReport picks a folder, builds the file name with ReportNamePart and
// fills the file section by section. It then calls AppendLastReport, which adds the path under a
// named mutex and cuts the list to its newest lines. ScanConnectionProblem walks the same error
// sink separately, to classify the failure. Reporting is a side task, so exceptions are caught
// here, and a lost section or list entry does not undo the report.
std::string ReportNamePart(const std::string& name) {
  std::string part = name;
  for (char& c : part) {
    // Compared as unsigned values, so bytes above 127 are not negative and fall outside the
    // ranges. Each byte is replaced on its own: "a/b" becomes "a_b", and a two-byte UTF-8 letter
    // becomes "__".
    const unsigned char u = static_cast<unsigned char>(c);
    const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
                      c == '_' || c == '.';
    if (!keep) c = '_';
  }
  return part;
}

namespace {

// Cuts the list to its newest kLastReportsKept lines, replacing the file as a whole (a reader
// sees the old list or the new one); under the list's mutex.
void KeepNewestLastReports(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  // Each line gets its line feed back, including a last one that had none, so a later append
  // starts on a fresh line.
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  in.close();
  // Also covers a list that could not be opened, which reads as no lines. Past this point the
  // subtraction below cannot wrap: with 101 lines it starts at index 1 and drops only the oldest.
  if (lines.size() <= kLastReportsKept) return;
  // It sits in the same folder, so the rename stays within one file system and can replace the
  // list in one step. The fixed name relies on the caller holding the mutex.
  const std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (size_t i = lines.size() - kLastReportsKept; i < lines.size(); ++i) out << lines[i];
    // A failed write, such as on a full disk, drops the new file and keeps the long list. The next
    // append tries the cut again.
    if (!out.flush()) {
      out.close();
      std::remove(temp.c_str());
      return;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) std::remove(temp.c_str());
}

}  // namespace

BOOL AppendLastReport(const std::string& folder, const std::string& reportPath) {
  // The list's lock is held only while a line is added: a wait beyond the bound means a lock that
  // cannot be had (a stuck holder), and the report stays unlisted rather than the job hanging.
  Win32Ext::CMutex mutex;
  // Both failures return before the lock is held, so there is nothing to release on this path.
  if (!mutex.Create(kLastReportsMutex, 0) || !mutex.Acquire(kLastReportsLockWaitMs)) return FALSE;
  BOOL written = FALSE;
  try {
    CZEBStdioFileWrapper file;
    const std::string path = folder + "/" + kLastReportsFile;
    if (file.Create() && file.Create(path.c_str(), 1)) {
      file.WriteString((reportPath + "\n").c_str());
      // Closed before the cut, which reads the file through a stream of its own and has to find
      // the new line there.
      file.Close();
      // Set before the cut, so trouble while shortening the list does not report the added line as
      // lost.
      written = TRUE;
      KeepNewestLastReports(path);
    }
  } catch (...) {
  }
  mutex.Release();
  return written;
}

// Tries the workspace's folder first, then the installation's path 8, then its base path, and
// gives FALSE if all are empty. FALSE also means the file could not be opened or written.
BOOL CoZEBTargIntf::CreateConnFailedReport(int connectFailed) {
  std::string folder;
  try {
    if (Workspace().IsValid()) {
      std::string workspacePath;
      Workspace().GetPath(workspacePath);
      const size_t slash = workspacePath.find_last_of("/\\");
      // A path without a separator, or with its only one at the very start, leaves the folder
      // empty and so moves on to the next choice.
      if (slash != std::string::npos) folder = workspacePath.substr(0, slash);
    }
  } catch (...) {
  }
  CZEBInstInfoWrapper info;
  const bool haveInfo = CZEBInstInfoWrapper::IsAvailable() && info.Create();
  try {
    if (folder.empty() && haveInfo) info.GetPath(8u, folder);
    if (folder.empty() && haveInfo) info.GetBasePath(folder);
  } catch (...) {
  }
  if (folder.empty()) return FALSE;
  const std::string path = folder + "/__connection_failed_report__" + ReportNamePart(m_strControllerName) + "_" +
                           ReportNamePart(m_strCoreName) + ".txt";
  // Stored before the file is opened, so it names the intended path even when creating the file
  // fails.
  m_strReportPath = path;

  try {
    CZEBStdioFileWrapper file;
    if (!file.Create() || !file.Create(path.c_str(), 0)) return FALSE;
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    file.WriteString("----------------------------------------------------------\n\n");
    file.WriteString("  Connection Failed Report from\n");
    file.WriteString(platform::Format("  %s, Version: %s\n", "Quendra Korvan Target Interface", kVersion).c_str());
    file.WriteString(platform::Format("  created: %02d/%02d/%04d, %02d:%02d:%02d\n\n", local.tm_mon + 1, local.tm_mday,
                                      local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec)
                         .c_str());
    file.WriteString("----------------------------------------------------------\n");
    // The optional sections have their own try blocks, so one that throws is cut short while the
    // rest of the report is still written.
    try {
      Win32Ext::CWinVers version;
      file.WriteString("\nWindows version:\n");
      file.WriteString(platform::Format("  %s (%s)\n", version.GetWinVers(), version.GetCDSVersion()).c_str());
      if (version.IsWinNT()) file.WriteString(platform::Format("  Admin: %s\n", geteuid() == 0 ? "yes" : "no").c_str());
    } catch (...) {
    }
    file.WriteString("\nKRV version:\n");
    // Collected first and written in one go: if a query throws halfway, the file gets the failure
    // line instead of half a block.
    std::string versionLines;
    try {
      if (haveInfo) {
        std::string release, base;
        info.GetRelease(release);
        const LONG build = info.GetBuild();
        info.GetBasePath(base);
        versionLines = platform::Format("  Release:  %s\n", release.c_str()) +
                       platform::Format("  Build:    %d\n", static_cast<int>(build)) +
                       platform::Format("  Path:     %s\n", base.c_str());
      }
    } catch (...) {
      versionLines.clear();
    }
    file.WriteString(versionLines.empty() ? "\nFailed to determine ZEB version !\n" : versionLines.c_str());
    try {
      if (m_coreInfo.IsValid()) {
        CZEBMcuInfoWrapper mcu;
        m_coreInfo.GetMcuInfo(mcu);
        // The file that holds the controller's own configuration key.
        std::string cfg;
        CZEBStorageWrapper key;
        IZEBMcuInfo* entry = mcu;
        if (entry && entry->AccPrivateConfig(platform::Bstr(".").Get(), key) == S_OK && key.IsValid()) key.GetPath(cfg);
        if (!cfg.empty())
          file.WriteString(platform::Format("\nTarget configuration file:\n  %s\n", cfg.c_str()).c_str());
      }
    } catch (...) {
    }
    if (IZEBErrorInfoSink* sink = m_diag.GetErrorInfoSink()) {
      file.WriteString("\nError messages:\n");
      platform::ComPtr<IErrorInfo> error;
      // Starts again at the first error and ends at the first result other than S_OK, so an empty
      // sink leaves just the heading.
      for (HRESULT hr = sink->GetFirstErrorInfo(FALSE, &error); hr == S_OK && error;
           hr = sink->GetNextErrorInfo(&error)) {
        platform::Bstr source, description;
        error->GetSource(&source);
        error->GetDescription(&description);
        file.WriteString(platform::Format("  %s: %s\n", source.Utf8().c_str(), description.Utf8().c_str()).c_str());
      }
    }
    if (m_pComponent) {
      try {
        m_pComponent->WriteReport(file.GetUnknown(), connectFailed);
      } catch (...) {
      }
    }
    file.WriteString("\n\n");
    try {
      file.Close();
    } catch (...) {
    }
  } catch (...) {
    return FALSE;
  }

  if (m_diag.IsLogLevel(10)) m_diag.LevelPrintf(2, "Connection failed report created: %s", path.c_str());
  std::string listFolder;
  try {
    // The list has its own folder, separate from the report's. The result is ignored, as the
    // report exists whether or not it is listed.
    if (haveInfo && info.GetPath(1u, listFolder) && !listFolder.empty()) AppendLastReport(listFolder, path);
  } catch (...) {
  }
  return TRUE;
}

// Sets the problem kind from the first matching error in the sink and stops there. A kind already
// set is kept, so repeated calls do not change it.
void CoZEBTargIntf::ScanConnectionProblem() {
  IZEBErrorInfoSink* sink = m_diag.GetErrorInfoSink();
  if (m_nProblemKind != 0 || !sink) return;
  platform::ComPtr<IErrorInfo> error;
  for (HRESULT hr = sink->GetFirstErrorInfo(FALSE, &error); hr == S_OK && error; hr = sink->GetNextErrorInfo(&error)) {
    platform::ComPtr<IZEBErrorRecordCode> record;
    HRESULT code = S_OK;
    // Errors that carry no record code are passed over; they do not end the search.
    if (FAILED(error->QueryInterface(IID_PPV_ARGS(&record))) || !record || FAILED(record->GetCode(&code))) continue;
    if (code != ZEB_E_CONNECTION_PROBLEM && code != ZEB_E_CONNECTION_PROBLEM2) continue;
    m_nProblemKind = code == ZEB_E_CONNECTION_PROBLEM ? 1 : 2;
    if (code == ZEB_E_CONNECTION_PROBLEM) {
      LONG data = 0;
      // Only kind 1 comes with data, and a failed query leaves the earlier value in place.
      if (SUCCEEDED(record->GetProblemData(&data))) m_nProblemData = data;
    }
    return;
  }
}
