// Resolves a path that a stored setting or file names relative to the suite's folders: the
// user data, application data, data and installation folders of the installation information,
// each only when asked for, in that order; the first folder holding the file wins.
//
//   CRelPathHelper helper;
//   std::string file;
//   if (helper.ResolvePath("Drivers\\FlashDrv_KRV.dat", file, TRUE, TRUE, TRUE, TRUE)) Load(file);
//
// A full path stands for itself when the file exists. Resolved paths are written with "/"; a
// relative path may use "\" or "/".
#pragma once

#include <string>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "platform/core/Types.h"

class CRelPathHelper {
 public:
  // The installation information's folder ids.
  enum : UINT { kBase = 0, kAppData = 1, kUserData = 2, kVokData = 13 };

  CRelPathHelper() = default;
  CRelPathHelper(const CRelPathHelper& other) = default;
  CRelPathHelper& operator=(const CRelPathHelper& other) = default;
  virtual ~CRelPathHelper() = default;

  // TRUE and `resolved` set when the file is found; FALSE, `resolved` untouched, when not, when
  // no folder is asked for, or when the installation information is not available.
  virtual BOOL ResolvePath(const char* path, std::string& resolved, BOOL userData, BOOL appData, BOOL vokData,
                           BOOL base);
  // The folder of `id` joined with `relPath`; TRUE when that file exists. May raise the
  // framework exception when the installation information fails.
  BOOL ResolveInstInfoPath(UINT id, const char* relPath, std::string& resolved);

 protected:
  // Created from the utilities component on first use.
  CZEBInstInfoWrapper m_instInfo;
};
