// The per-user record of script resources of a view server: the key
// HKEY_CURRENT_USER\Software\Quendra\Korvan4\4.5\View Server\<name>\DefaultScript, whose values
// hold script resource paths "zeb:{group}\<command id>\<description>".
#pragma once

#include <string>

#include "framework/base/profile/RegKeyMan.h"

class CViewSrvScriptRegEntry : public CRegKeyMan {
 public:
  // Opens the key of the view server (null: "StdZEBResource"), creating it when missing.
  explicit CViewSrvScriptRegEntry(const char* viewServer);
  CViewSrvScriptRegEntry(const CViewSrvScriptRegEntry&) = delete;
  CViewSrvScriptRegEntry& operator=(const CViewSrvScriptRegEntry&) = delete;

  BOOL IsOpen() const { return m_bOpen; }

  // Plain text values (reads at most 1023 characters); FALSE when the key is not open or the
  // registry call fails.
  BOOL SetScriptValue(const char* value, const char* valueName);
  BOOL GetScriptValue(std::string& value, const char* valueName);
  // "zeb:" + the group in registry text form + "\" + the command id in decimal + "\" + the
  // description.
  BOOL SetScriptResourcePath(UINT commandId, const GUID& group, const char* description, const char* valueName);
  // TRUE only when the prefix (case-sensitive), the "}", the "\" after the number, the number
  // and the group all read; the outputs may be partly written on failure.
  BOOL GetScriptResourcePath(UINT& commandId, GUID& group, std::string& description, const char* valueName);

 private:
  int m_bOpen = FALSE;
};
