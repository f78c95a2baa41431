/*
 * Turns a path into that of an existing file. ResolvePath settles full paths itself and passes
 * relative ones, folder by folder, to ResolveInstInfoPath, which joins and tests them; m_instInfo
 * is created only once a relative path needs a folder.
 */
#include "framework/base/wrappers/RelPathHelper.h"

#include "framework/base/system/FilePath.h"

BOOL CRelPathHelper::ResolvePath(const char* path, std::string& resolved, BOOL userData, BOOL appData, BOOL vokData,
                                 BOOL base) {
  if (!path || !*path) return FALSE;
  try {
    const Win32Ext::CFilePath file(path);
    if (file.IsFullPath()) {
      if (!file.ExistFile()) return FALSE;
      resolved = Win32Ext::NativePath(path);
      return TRUE;
    }
    const struct {
      BOOL wanted;
      UINT id;
    } order[] = {{userData, kUserData}, {appData, kAppData}, {vokData, kVokData}, {base, kBase}};
    for (const auto& folder : order) {
      if (!folder.wanted) continue;
      if (!m_instInfo.IsValid() && !m_instInfo.Create()) return FALSE;
      if (ResolveInstInfoPath(folder.id, path, resolved)) return TRUE;
    }
  } catch (...) {  // whatever fails, the path is not resolved
  }
  return FALSE;
}

BOOL CRelPathHelper::ResolveInstInfoPath(UINT id, const char* relPath, std::string& resolved) {
  std::string folder;
  m_instInfo.GetPath(id, folder);
  // An unknown folder counts as a miss, so ResolvePath goes on to the next one.
  if (folder.empty()) return FALSE;
  std::string full = Win32Ext::NativePath(folder.c_str());
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  const std::string rel = Win32Ext::NativePath(relPath);
  full += '/';
  // Skips one leading separator: "/opt/suite/" with "\Drivers\a.dat" gives
  // "/opt/suite/Drivers/a.dat", without a doubled slash.
  full += rel.c_str() + (rel.starts_with('/') ? 1 : 0);
  if (!Win32Ext::ExistFile(full.c_str())) return FALSE;
  resolved = full;
  return TRUE;
}
