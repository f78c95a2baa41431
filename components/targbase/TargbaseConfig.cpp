/*
 * Finds and checks the types storage, loads or creates a target configuration held in an ini
 * storage, and fills listers from the types storage. OpenTypesStorage comes first, because the
 * catalogue queries go through OpenTypesKey or OpenTypeDescription, and both work on the m_types
 * it opens. LoadConfiguration and CreateEmptyConfiguration both leave their file open in m_config,
 * which the description methods then read and write. Controllers are not kept here: the load asks
 * the derived database through HasMcu and hands it each complete entry through CreateMcu.
 */
#include "components/targbase/TargbaseConfig.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>

#include "components/targbase/InfoStgChain.h"
#include "components/targbase/McuList.h"
#include "components/targbase/TargbaseMessages.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/profile/IniProfile.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/controls/VersionNumber.h"
#include "framework/header/ComponentResources.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/com/Com.h"
#include "platform/core/Module.h"

namespace {

constexpr DWORD kNoStorageHandler = 0x01000000;  // internal error: no storage handler
// Counts the numbered entries only, so with the plain "Description" a joined text has at most 32
// lines.
constexpr int kMaxDescriptionLines = 31;

// Tests existence only, not whether the file can be read; a file that exists but cannot be opened
// is found here and fails later in OpenTypesStorage.
bool Exists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// "/opt/x/lib.so" gives "/opt/x" and a bare "lib.so" gives ".", so the caller can append "/" and a
// file name in both cases.
std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Elements of a comma list, each cut to `limit` characters.
std::vector<std::string> Elements(const std::string& list, size_t limit) {
  std::vector<std::string> out;
  // The bound is at <= size, so "a," yields "a" and an empty element, and an empty list yields one
  // empty element. Both callers therefore deal with an empty list before calling. Blanks around
  // the commas are kept.
  for (size_t at = 0; at <= list.size();) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    out.push_back(list.substr(at, std::min(comma - at, limit)));
    at = comma + 1;
  }
  return out;
}

}  // namespace

bool CTargbaseConfig::FindTypesStorage(std::string& path) {
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper ini, section;
    // A configured path wins only when the file exists; a stale entry falls through to the other
    // places, which overwrite path.
    if (handler.Create() && handler.OpenZebIni(FALSE, TRUE, ini) && ini.OpenKey("Targbase", FALSE, section) &&
        section.IsValid() && section.ReadString("TypesStgPath", path) && Exists(path))
      return true;
  } catch (const CZEBException&) {
    // no framework ini file: the other places
  }
  // The function's own address identifies the module that contains this code, which need not be
  // the running executable.
  path = Folder(platform::ModulePath(platform::ModuleFromAddress(reinterpret_cast<const void*>(&FindTypesStorage)))) +
         "/" + kTypesFile;
  if (Exists(path)) return true;
  std::string install;
  if (QueryZEBPath(install)) {
    while (!install.empty() && (install.back() == '/' || install.back() == '\\')) install.pop_back();
    // Trailing separators were removed above, so "/opt/krv/" and "/opt/krv" lead to the same file
    // name.
    path = install + "/" + kTypesFile;
    if (Exists(path)) return true;
  }
  // Without this the caller would get back the last candidate that was tried, although it does not
  // exist.
  path.clear();
  return false;
}

// Closes whatever an earlier call opened before it searches, so a repeated call works on the file
// found now and not on the old one.
HRESULT CTargbaseConfig::OpenTypesStorage() {
  CloseTypesStorage();
  std::string path;
  if (!FindTypesStorage(path)) return m_diag.FormatResourceError(IDS_TARGBASE_NO_TYPES, E_FAIL, 0);
  CZEBStorageHandlerWrapper handler;
  if (!handler.Create()) return m_diag.InternalError(kNoStorageHandler, nullptr);
  try {
    // A false result, an invalid storage and an exception from the wrapper all end in the one
    // handler below, which reports the path.
    if (!handler.OpenFile(ZEBStorageDataFile, path.c_str(), FALSE, TRUE, m_types) || !m_types.IsValid())
      throw CZEBException();
  } catch (const CZEBException&) {
    m_types.Destroy();
    return m_diag.FormatResourceError(IDS_TARGBASE_TYPES_OPEN, E_FAIL, 0, path.c_str());
  }
  if (!m_types.OpenKey("Protocols", FALSE, m_protocols) || !m_protocols.IsValid()) return E_FAIL;
  std::string signature, version;
  // The whole signature must match, unlike the configuration's, where only the first 12 characters
  // count.
  if (!m_types.ReadString("Signature", signature) || signature != kTypesSignature)
    return m_diag.FormatResourceError(IDS_TARGBASE_TYPES_INVALID, E_FAIL, 0, path.c_str());
  m_types.ReadString("Version", version);
  // A negative result means older than kTypesVersion: 2.4.9 is refused, 2.5.0 itself is accepted.
  // The message takes the path, the version found and the version needed, in that order.
  if (MfcExt::CVersionNumber(version.c_str()).Compare(kTypesVersion, TRUE, FALSE) < 0)
    return m_diag.FormatResourceError(IDS_TARGBASE_TYPES_VERSION, E_FAIL, 0, path.c_str(), version.c_str(),
                                      kTypesVersion);
  if (m_diag.IsLogLevel(50)) m_diag.Printf("Using TypesInfo %s, V%s", path.c_str(), version.c_str());
  return S_OK;
}

// m_protocols is a key opened from m_types, so it is released before the storage it came from.
void CTargbaseConfig::CloseTypesStorage() {
  m_protocols.Destroy();
  m_types.Destroy();
}

// The validity test comes first, so every catalogue query made before the types storage is open
// simply gets false.
bool CTargbaseConfig::OpenTypesKey(const std::string& path, CZEBStorageWrapper& key) {
  return m_types.IsValid() && m_types.OpenKey(path.c_str(), FALSE, key) && key.IsValid();
}

// The chain is emptied even when the call then fails, so it cannot keep entries of a description
// opened earlier. It gets the diagnostic helper before it opens anything.
bool CTargbaseConfig::OpenTypeDescription(const char* name, CInfoStgChain& chain) {
  chain.Clear();
  chain.SetDiag(&m_diag);
  return name && m_types.IsValid() && chain.OpenKey(m_types, name, FALSE);
}

// Adds to the controllers the database already has, so the caller closes the old configuration
// first. A strict load that fails leaves m_config open and the controllers created so far in
// place; NewConfiguration calls CloseConfiguration for that reason. The configuration path is left
// to the caller.
HRESULT CTargbaseConfig::LoadConfiguration(const char* path, bool lenient) {
  CZEBStorageHandlerWrapper handler;
  if (!handler.Create()) return m_diag.InternalError(kNoStorageHandler, nullptr);
  try {
    if (!handler.OpenFile(ZEBStorageIni, path, FALSE, FALSE, m_config) || !m_config.IsValid()) throw CZEBException();
  } catch (const CZEBException&) {
    m_config.Destroy();
    return m_diag.FormatResourceError(IDS_TARGBASE_CFG_OPEN, E_FAIL, 0, path);
  }
  std::string signature, list;
  // Only the first 12 characters are compared and case is ignored, so "ZEB_TARGBASE_2.0", as
  // CreateEmptyConfiguration writes it, passes, and so does any other version suffix.
  if (!m_config.ReadString("Signature", signature) || strncasecmp(signature.c_str(), "ZEB_TARGBASE", 12) != 0)
    return m_diag.FormatResourceError(IDS_TARGBASE_CFG_INVALID, E_FAIL, 0, path);
  // A configuration without controllers is valid; a file fresh from CreateEmptyConfiguration ends
  // here.
  if (!m_config.ReadString("MCUs", list) || list.empty()) return S_OK;
  for (const std::string& name : SplitMcuList(list)) {
    // A name listed twice is reported but does not fail even a strict load, because the continue
    // skips the check at the end of the loop. The first controller of that name stays.
    if (HasMcu(name)) {
      m_diag.FormatResourceError(IDS_TARGBASE_MCU_NOT_UNIQUE, E_FAIL, 0, name.c_str());
      continue;
    }
    CZEBStorageWrapper key;
    std::string family, type;
    // Stays false in each branch that reports a problem, so a controller gets one message here,
    // for the first thing missing, and CreateMcu runs only with both family and type read.
    bool created = false;
    if (!m_config.OpenKey(name.c_str(), TRUE, key) || !key.IsValid())
      m_diag.FormatResourceError(IDS_TARGBASE_MCU_KEY, E_FAIL, 0, name.c_str());
    else if (!key.ReadString("Family", family))
      m_diag.FormatResourceError(IDS_TARGBASE_INVALID_FAMILY, E_FAIL, 0, name.c_str());
    else if (!key.ReadString("Type", type))
      m_diag.FormatResourceError(IDS_TARGBASE_INVALID_TYPE, E_FAIL, 0, name.c_str());
    else
      created = CreateMcu(key, name, family, type, lenient);
    if (!created && !lenient) return E_FAIL;
  }
  return S_OK;
}

// The old file is removed first so that none of its entries survive in the new one.
bool CTargbaseConfig::CreateEmptyConfiguration(const char* path) {
  unlink(path);
  // The signature goes in before the storage opens the file; without it LoadConfiguration would
  // refuse the file later.
  Profile::CIniProfile(path, "Main").WriteString("Main", "Signature", "ZEB_TARGBASE_2.0");
  CZEBStorageHandlerWrapper handler;
  // The comma expression is needed because InternalError yields an error code, and a nonzero code
  // returned as bool would count as success.
  if (!handler.Create()) return m_diag.InternalError(kNoStorageHandler, nullptr), false;
  try {
    if (handler.OpenFile(ZEBStorageIni, path, TRUE, FALSE, m_config) && m_config.IsValid()) return true;
  } catch (const CZEBException&) {
  }
  m_config.Destroy();
  m_diag.FormatResourceError(IDS_TARGBASE_CFG_OPEN, E_FAIL, 0, path);
  return false;
}

HRESULT CTargbaseConfig::ReadDescription(bool join, std::string& text) {
  text.clear();
  if (!m_config.IsValid()) return m_diag.FormatResourceError(IDS_TARGBASE_NO_CFG, E_FAIL, 0);
  m_config.ReadString("Description", text);
  // Reading stops at the first missing number: with Description "A", Description1 "B" and
  // Description3 "D" the result is "A", CR LF, "B". Without join the loop does not run at all.
  for (int n = 1; join && n <= kMaxDescriptionLines; ++n) {
    std::string line;
    if (!m_config.ReadString(("Description" + std::to_string(n)).c_str(), line)) break;
    text += "\r\n" + line;
  }
  return text.empty() ? S_FALSE : S_OK;
}

bool CTargbaseConfig::WriteDescription(const std::string& text) {
  int written = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    // Empty lines are not stored: "A", an empty line and "B" become Description "A" and
    // Description1 "B", which keeps the numbers free of gaps for ReadDescription.
    if (end > at) {
      const std::string entry = written ? "Description" + std::to_string(written) : std::string("Description");
      m_config.WriteString(entry.c_str(), text.substr(at, end - at).c_str());
      ++written;
    }
    // Steps over CR LF; after the last line this lands beyond the end and stops the loop.
    at = end + 2;
  }
  // Removing one entry is enough to cut off an older, longer text: after two lines Description2
  // goes, and ReadDescription stops there even if Description3 is still in the file.
  if (written) m_config.RemoveEntry(("Description" + std::to_string(written)).c_str());
  return true;
}

bool CTargbaseConfig::ListFamilies(IInfoLister& lister) {
  lister.Clear();
  CZEBStorageWrapper types;
  // Without the key the list is empty, but the call still counts as done.
  if (!OpenTypesKey("Types", types)) return true;
  CZEBStorageEnumWrapper keys;
  types.CreateEnum(keys);
  int position = 0;
  for (std::string name; keys.IsValid() && keys.GetNextKey(name);) {
    CZEBStorageWrapper family;
    if (!types.OpenKey(name.c_str(), FALSE, family) || !family.IsValid()) continue;
    std::string description, required;
    family.ReadString("Description", description, name.c_str());
    // A family that names required protocols is left out when one of them is not registered,
    // unless the check is switched off. The position advances only for families that are added, so
    // it has no gaps.
    if (m_checkFamilyRequired && family.ReadString("Required", required) && !IsProtocolListInstalled(required))
      continue;
    if (family.ReadFlag("Hidden", FALSE)) continue;
    lister.Add(position++, name, description);
  }
  return true;
}

bool CTargbaseConfig::ListTypes(const char* family, const char* current, IInfoLister& lister) {
  lister.Clear();
  CZEBStorageWrapper types;
  if (!family || !OpenTypesKey(std::string("Types.") + family, types)) return true;
  CZEBStorageEnumWrapper keys;
  types.CreateEnum(keys);
  int position = 0;
  for (std::string name; keys.IsValid() && keys.GetNextKey(name);) {
    // This key sits among the types but is not offered as one.
    if (!strcasecmp(name.c_str(), "Registers")) continue;
    CZEBStorageWrapper type;
    if (!types.OpenKey(name.c_str(), FALSE, type) || !type.IsValid()) continue;
    // "Hidden" is only the default for "BaseType": a type with BaseType 0 is listed even if Hidden
    // is 1.
    const bool base = type.ReadFlag("BaseType", type.ReadFlag("Hidden", FALSE));
    // A base type is normally left out, but the one named by current is let through, so a type
    // already in use still appears in its list.
    if (!base || (current && !strcasecmp(name.c_str(), current))) lister.Add(position++, name, "");
  }
  return true;
}

bool CTargbaseConfig::ListSteps(const char* family, const char* type, IInfoLister& lister) {
  lister.Clear();
  CZEBStorageWrapper key;
  std::string steps;
  if (!family || !type || !OpenTypesKey(std::string("Types.") + family + "." + type, key) ||
      !key.ReadString("Steps", steps) || steps.empty())
    return false;
  // The steps "a,b" arrive as (0, "a"), (0, "b") and then (1, "(other)"); the number, not the
  // translated text, tells the last entry apart.
  for (const std::string& step : Elements(steps, 31)) lister.Add(0, step, "");
  std::string other;
  ZEBHeader::LoadComponentString(IDS_TARGBASE_OTHER_STEP, other);
  lister.Add(1, other, "");
  return true;
}

bool CTargbaseConfig::ListHandlers(IInfoLister& lister) {
  lister.Clear();
  CZEBStorageWrapper handlers;
  if (!OpenTypesKey("Handler", handlers)) return false;
  CZEBStorageEnumWrapper keys;
  handlers.CreateEnum(keys);
  int position = 0;
  for (std::string name; keys.IsValid() && keys.GetNextKey(name);) {
    CZEBStorageWrapper handler;
    std::string description;
    // A handler without a description is passed over; when none remains the method returns false.
    if (handlers.OpenKey(name.c_str(), FALSE, handler) && handler.IsValid() &&
        handler.ReadString("Description", description))
      lister.Add(position++, name, description);
  }
  return position > 0;
}

bool CTargbaseConfig::GetHandlerParam(const char* handlerName, const char* family, const char* type, int number,
                                      std::string& name, std::string& description, IInfoLister& values) {
  name.clear();
  description.clear();
  values.Clear();
  CZEBStorageWrapper handler, param;
  // The entry "Param" plus the number holds the parameter's name, and that name is also the
  // sub-key with its details.
  if (!handlerName || !OpenTypesKey(std::string("Handler.") + handlerName, handler) ||
      !handler.ReadString(("Param" + std::to_string(number)).c_str(), name) ||
      !handler.OpenKey(name.c_str(), FALSE, param) || !param.IsValid())
    return false;
  param.ReadString("Description", description, name.c_str());
  // Starts at the parameter's general key and moves to the family's key, then to the type's key
  // below it, as far as they exist. A type is looked up only under an existing family key.
  CZEBStorageWrapper node = param, familyKey, typeKey;
  if (family && param.OpenKey(family, FALSE, familyKey) && familyKey.IsValid()) {
    node = familyKey;
    if (type && familyKey.OpenKey(type, FALSE, typeKey) && typeKey.IsValid()) node = typeKey;
  }
  // The values carry the parameter's name as prefix in each of these keys: for "Mode" they are
  // "Mode0", "Mode1" and so on. Finding none still leaves the result true, with an empty list.
  ListValues(node, name, values);
  return true;
}

// The first missing number ends the list, whereas a key that lacks Description or Value is only
// skipped. The lister gets the key's own number, so 0 and 2 can follow each other.
bool CTargbaseConfig::ListValues(CZEBStorageWrapper& node, const std::string& prefix, IInfoLister& lister) {
  for (int n = 0;; ++n) {
    CZEBStorageWrapper value;
    if (!node.OpenKey((prefix + std::to_string(n)).c_str(), FALSE, value) || !value.IsValid()) break;
    std::string description, text;
    if (value.ReadString("Description", description) && value.ReadString("Value", text))
      lister.Add(n, description, text);
  }
  return true;
}

bool CTargbaseConfig::IsProtocolListInstalled(const std::string& names) {
  // Elements would turn an empty list into one empty name, and the lookup would then try ".4.5".
  if (names.empty()) return true;
  CLSID clsid;
  for (const std::string& name : Elements(names, 255))
    if (!ProgIdToClsid(name, clsid)) return false;
  return true;
}

bool CTargbaseConfig::ProgIdToClsid(const std::string& name, CLSID& clsid) {
  clsid = CLSID{};
  return SUCCEEDED(platform::ClsidFromProgId(name + ".4.5", &clsid));
}
