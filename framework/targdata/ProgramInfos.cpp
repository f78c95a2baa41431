/*
 * Wraps a debug server's list of loaded programs so that callers can address programs by position,
 * while the server itself is walked by identifier. Per-program queries go through GetProgramInfo,
 * which turns the position into an identifier and fetches the information object anew on each
 * call, so nothing but the list pointer is cached. Without an attached list, or on a failed call,
 * the getters fall back to zero or empty text. The free functions put an identifier behind a name
 * and take it off again.
 */
#include "framework/targdata/ProgramInfos.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "framework/base/system/FileSystem.h"

std::string AppendProgramIDString(const char* name, LONG id) {
  return std::string(name ? name : "") + " @" + std::to_string(id);
}

std::string CutProgramIDString(const char* text) {
  std::string s = text ? text : "";
  const size_t at = s.find('@');
  if (at == std::string::npos) return s;
  s.erase(at);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

LONG ExtractProgramID(const char* text, LONG defaultId) {
  const char* at = text ? std::strchr(text, '@') : nullptr;
  if (!at || !at[1]) return defaultId;
  // atol stops at the first character that is no digit, so "main.c @12 x" gives 12.
  return static_cast<LONG>(std::atol(at + 1));
}

int CProgramInfos::Init(IUnknown* server) {
  if (server && server == static_cast<IUnknown*>(m_pInfos.Get())) return 1;
  platform::ComPtr<IZEBProgramInfos> infos;
  if (server && FAILED(server->QueryInterface(IID_PPV_ARGS(&infos)))) infos = nullptr;
  // A server that offers no list also replaces the old pointer, so the previous server's programs
  // are gone after this.
  m_pInfos = infos;
  return 1;
}

LONG CProgramInfos::GetNumber() {
  LONG count = 0;
  if (m_pInfos && FAILED(m_pInfos->GetNumber(&count))) count = 0;
  return count;
}

platform::ComPtr<IUnknown> CProgramInfos::GetProgramInfo(LONG index, LONG& id) {
  id = 0;
  if (!m_pInfos || index < 0 || index >= GetNumber()) return nullptr;
  LONG current = 0;
  // The server only steps from one identifier to the next, starting from 0, so position 2 takes
  // three GetNextID calls.
  for (LONG i = 0; i <= index; ++i) {
    LONG next = 0;
    if (FAILED(m_pInfos->GetNextID(current, &next))) return nullptr;
    current = next;
  }
  if (current == 0) return nullptr;
  id = current;
  platform::ComPtr<IUnknown> info;
  if (FAILED(m_pInfos->GetProgramInfo(current, &info)) || !info) {
    // Clearing the identifier keeps the pair consistent: it is nonzero only together with an
    // object.
    id = 0;
    return nullptr;
  }
  return info;
}

platform::ComPtr<IZEBProgramInfo> CProgramInfos::Info(LONG index) {
  LONG id = 0;
  platform::ComPtr<IUnknown> object = GetProgramInfo(index, id);
  platform::ComPtr<IZEBProgramInfo> info;
  if (object && FAILED(object->QueryInterface(IID_PPV_ARGS(&info)))) info = nullptr;
  return info;
}

LONG CProgramInfos::GetID(LONG index) {
  LONG id = 0;
  GetProgramInfo(index, id);
  return id;
}

std::string CProgramInfos::GetSource(LONG index) {
  platform::ComPtr<IZEBProgramInfo> info = Info(index);
  if (!info) return {};
  BSTR source = nullptr;
  std::string text;
  if (info->GetSource(&source) == S_OK) text = platform::BstrToUtf8(source);
  SysFreeString(source);
  return text;
}

std::string CProgramInfos::GetName(LONG index) { return GetSymbolFileName(GetSource(index).c_str()); }

std::string CProgramInfos::GetUIName(LONG index) {
  const LONG id = GetID(index);
  if (id <= 0) return {};
  const std::string name = GetName(index);
  const size_t first = name.find_first_not_of('|');
  std::string token;
  // Leading bars are skipped: "||main|x" starts at 2, finds the next bar at 6 and yields "main".
  // Without a later bar the count is huge and substr stops at the end.
  if (first != std::string::npos) token = name.substr(first, name.find('|', first) - first);
  return "@" + std::to_string(id) + ": " + token;
}

INT CProgramInfos::IsHex(LONG index) {
  platform::ComPtr<IZEBProgramInfo> info = Info(index);
  INT flag = 0;
  if (!info || info->IsHex(&flag) != S_OK) return 0;
  return flag;
}

INT CProgramInfos::IsSymbolsOnly(LONG index) {
  platform::ComPtr<IZEBProgramInfo> info = Info(index);
  INT flag = 0;
  if (!info || info->IsSymbolsOnly(&flag) != S_OK) return 0;
  return flag;
}
