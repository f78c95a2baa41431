/*
 * Stores and reads script references as text values under one per-user registry key. The
 * constructor opens the key, and the outcome decides whether the other methods touch the registry.
 * The resource path methods build and parse a text form on top of the plain value methods.
 */
#include "framework/commands/ViewSrvScriptRegEntry.h"

#include "framework/base/system/NumberParsing.h"
#include "framework/commands/ZebViewSrvInfoObj.h"

namespace {
constexpr ULONG kMaxValue = 1024;  // 1023 characters and the terminator
}  // namespace

CViewSrvScriptRegEntry::CViewSrvScriptRegEntry(const char* viewServer) {
  const std::string name = viewServer ? viewServer : "StdZEBResource";
  // An empty name, unlike null, opens nothing, so the later calls return FALSE.
  if (name.empty()) return;
  const std::string key = std::string(kZEBViewServerKey) + "\\" + name + "\\DefaultScript";
  m_bOpen = OpenKey(HKEY_CURRENT_USER, key.c_str(), TRUE) == 0;
}

BOOL CViewSrvScriptRegEntry::SetScriptValue(const char* value, const char* valueName) {
  return m_bOpen && SetSzValue(valueName, value ? value : "") == 0;
}

BOOL CViewSrvScriptRegEntry::GetScriptValue(std::string& value, const char* valueName) {
  if (!m_bOpen) return FALSE;
  char buffer[kMaxValue] = {};
  // On failure the caller's value stays unchanged.
  if (GetSzValue(valueName, buffer, sizeof buffer) != 0) return FALSE;
  value = buffer;
  return TRUE;
}

BOOL CViewSrvScriptRegEntry::SetScriptResourcePath(UINT commandId, const GUID& group, const char* description,
                                                   const char* valueName) {
  if (!m_bOpen) return FALSE;
  // The last backslash is written even for a null description, because GetScriptResourcePath fails
  // without it.
  const std::string path = "zeb:" + platform::GuidToString(group) + "\\" + std::to_string(commandId) + "\\" +
                           (description ? description : "");
  return SetScriptValue(path.c_str(), valueName);
}

BOOL CViewSrvScriptRegEntry::GetScriptResourcePath(UINT& commandId, GUID& group, std::string& description,
                                                   const char* valueName) {
  std::string path;
  if (!GetScriptValue(path, valueName)) return FALSE;
  if (path.compare(0, 4, "zeb:") != 0) return FALSE;
  const size_t brace = path.find('}');
  if (brace == std::string::npos) return FALSE;
  // The count keeps both braces: in "zeb:{AB}\7\x" the "}" is at 7, so 4 characters from 4 give
  // "{AB}".
  const std::string groupText = path.substr(4, brace - 3);
  // Skips "}" and the separator, leaving "7\x" in that example; the size test keeps substr from
  // throwing when the text ends at "}".
  const std::string rest = brace + 2 <= path.size() ? path.substr(brace + 2) : std::string();
  const size_t slash = rest.find('\\');
  if (slash == std::string::npos) return FALSE;
  LONG number = 0;
  if (!ScanNumericValue(rest.substr(0, slash).c_str(), number, 10)) return FALSE;
  commandId = static_cast<UINT>(number);
  // Only the first backslash splits, so a description may contain more. It and the command id are
  // already set if the group then fails to parse.
  description = rest.substr(slash + 1);
  const auto parsed = platform::GuidFromString(groupText);
  if (!parsed) return FALSE;
  group = *parsed;
  return TRUE;
}
