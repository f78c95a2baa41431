/*
 * Reads and writes single configuration values by section and key across several stores. A read
 * asks the profile storage m_stg, the target configuration m_cfg, the workspace storage m_wsp
 * borrowed from the debug server's profile, and last the ini file; the first that has the value
 * wins. A write goes to the target configuration or else to the ini file, and besides that to
 * m_stg, as the write flags allow; m_wsp is only read. Reading also steers writing: a value other
 * than the default, found in the target configuration or the ini file, switches on write flags.
 */
#include "framework/base/config/ZebConfigMan.h"

#include <cstring>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/wrappers/RelPathHelper.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/com/ErrorInfo.h"

CZebConfigMan::CZebConfigMan() : m_ini("") {}

CZebConfigMan::CZebConfigMan(const char* iniPath) : m_ini(iniPath ? iniPath : "") {}

// The result of Attach is not kept; GetActProfileType tells afterwards whether a storage is in
// use.
CZebConfigMan::CZebConfigMan(IUnknown* storage) : m_ini("") { Attach(storage); }

// The explicit calls fix the order, whatever the order of the members: the borrowed workspace
// storage goes before the target configuration, and the profile storage goes last.
CZebConfigMan::~CZebConfigMan() {
  m_wsp.Close();
  m_cfg.Destroy();
  m_stg.Close();
}

// ---- the profile storage ----

int CZebConfigMan::Attach(IUnknown* storage) { return m_stg.Create(storage) ? 1 : 0; }

IStorage* CZebConfigMan::Detach() {
  // The pointer is taken out before Close, which ends the wrapper's hold on the storage.
  IStorage* storage = m_stg.DetachIStorage();
  m_stg.Close();
  return storage;
}

int CZebConfigMan::OpenExisting(const char* name, IUnknown* parent, int) {
  return m_stg.OpenExisting(name, parent, FALSE) ? 1 : 0;
}

int CZebConfigMan::CreateNew(const char* name, IUnknown* parent, int keepExisting) {
  return m_stg.CreateNew(name, parent, keepExisting) ? 1 : 0;
}

// Looks for an existing storage first and makes a new one only when that fails. The write flags
// move only for an existing storage opened by name; opening without a name leaves them alone.
int CZebConfigMan::Open(const char* name, IUnknown* parent) {
  if (OpenExisting(name, parent)) {
    if (name) {
      // An existing workspace section holds the settings: write only there.
      SetWriteToIniFlag(0);
      SetWriteToCfgFlag(0);
      SetWriteToWspFlag(1);
    }
    return 1;
  }
  // A new storage leaves the write flags as they were, so m_bWriteWsp still decides whether values
  // reach it.
  return CreateNew(name, parent, 0);
}

// Drops the old target configuration before binding the new one. The result speaks of the target
// configuration alone: whether the workspace storage could be borrowed is not reported. A null
// server also closes the borrowed storage.
int CZebConfigMan::OpenDgbCfgStorage(IUnknown* debugServer) {
  m_cfg.Destroy();
  const int result = m_cfg.CreateStorage(debugServer);
  if (result) {
    // The debugger's own profile lends its root storage.
    platform::ComPtr<IZEBDebugServer> server;
    platform::ComPtr<IUnknown> service;
    platform::ComPtr<IZebCfgProfile4> profile;
    IUnknown* root = nullptr;
    // Each step needs the pointer of the step before, so each is tested along with its HRESULT. A
    // break anywhere in the chain just skips the borrowing.
    if (SUCCEEDED(debugServer->QueryInterface(IID_PPV_ARGS(&server))) && server &&
        SUCCEEDED(server->GetServiceObject(&service)) && service &&
        SUCCEEDED(service->QueryInterface(IID_PPV_ARGS(&profile))) && profile &&
        SUCCEEDED(profile->get_InternalRootStorage(&root)) && root)
      m_wsp.Create(root);
  }
  if (!debugServer) m_wsp.Close();
  return result;
}

tagProfileType CZebConfigMan::GetActProfileType() const {
  // The storage outranks the ini file, as it does in reading: with both present the answer is
  // ProfileTypeStorage.
  if (StgIsValid()) return ProfileTypeStorage;
  return Exist() ? ProfileTypeIniFile : ProfileTypeNone;
}

// ---- flags ----

void CZebConfigMan::SetProtectWspGlobalFlag(int v) {
  m_bProtectWsp = v;
  if (v) m_bWriteWsp = 0;
}

void CZebConfigMan::SetProtectZEBIniGlobalFlag(int v) {
  m_bProtectIni = v;
  if (v) m_bWriteIni = 0;
}

void CZebConfigMan::SetProtectTargetCfgGlobalFlag(int v) {
  m_bProtectCfg = v;
  if (v) m_bWriteCfg = 0;
}

// Sets the protection members directly, so the m_bWrite flags keep their values, unlike in the
// setters above. With 1 the workspace is open and the other two are protected; with 0 the
// workspace is protected and the other two stay as they were.
void CZebConfigMan::SetWriteToWspOnlyGlobalFlagState(int v) {
  m_bProtectWsp = v ? 0 : 1;
  if (v) {
    m_bProtectIni = v;
    m_bProtectCfg = v;
  }
}

// ---- section openers ----

int CZebConfigMan::OpenExistingTargetCfgSection(Node& node, const char* section) {
  return m_cfg.IsValid() && node.OpenExisting(section, m_cfg, FALSE) ? 1 : 0;
}

int CZebConfigMan::OpenExistingWorkspaceStgSection(Node& node, const char* section) {
  return m_wsp.IsValid() && node.OpenExisting(section, m_wsp, FALSE) ? 1 : 0;
}

// Answers 0 both when writing is not allowed and when the section cannot be opened; WriteStores
// takes either as the sign to turn to the ini file.
int CZebConfigMan::OpenTargetCfgSectionForWrite(Node& node, const char* section) {
  return CanWriteToTargetCfg() && node.Open(section, m_cfg, FALSE) ? 1 : 0;
}

// ---- the layered read and write ----

template <class T>
bool CZebConfigMan::ReadStorages(const char* section, const T& defaultValue, T& value,
                                 const std::function<bool(Node&, T&)>& stored) {
  {
    // The order of these blocks is the rank of the stores. Each node has its own scope, so a
    // section is closed before the next store is asked.
    Node node;
    if (m_stg.IsValid() && node.OpenExisting(section, m_stg, FALSE) && stored(node, value)) return true;
  }
  {
    Node node;
    if (OpenExistingTargetCfgSection(node, section) && stored(node, value)) {
      // A target value that differs from the default switches on writing to the target
      // configuration, so a later change goes back to where the value came from. One equal to the
      // default is returned without touching the flag.
      if (!(value == defaultValue)) SetWriteToCfgFlag(1);
      return true;
    }
  }
  Node node;
  // On false, value may already hold what a reader left in it, so callers use it only after true
  // and otherwise take the ini file's answer.
  return OpenExistingWorkspaceStgSection(node, section) && stored(node, value);
}

// The target configuration and the ini file exclude each other, while m_stg is served
// independently. With no writable target and both m_bWriteIni and m_bWriteWsp set, the value lands
// in the ini file and in m_stg. With no store open to writing it is dropped without a report.
void CZebConfigMan::WriteStores(const char* section, const std::function<void(Node&)>& toStorage,
                                const std::function<void()>& toIni) {
  {
    Node node;
    if (OpenTargetCfgSectionForWrite(node, section))
      toStorage(node);
    else if (m_bWriteIni)
      toIni();
  }
  if (m_bWriteWsp && m_stg.IsValid()) {
    Node node;
    if (node.Open(section, m_stg, FALSE)) toStorage(node);
  }
}

std::string CZebConfigMan::Resolved(const std::string& text) {
  std::string path = text;
  CRelPathHelper helper;
  try {
    // A failed resolve may have changed path already, so the original text is put back.
    if (!helper.ResolvePath(text.c_str(), path, TRUE, TRUE, TRUE, TRUE)) path = text;
  } catch (const CZEBException&) {
    path = text;  // no installation information: the text stands as it is
  }
  return path;
}

// ---- removal ----

void CZebConfigMan::RemoveSection(const char* section) {
  m_ini.RemoveSection(section);
  if (CanWriteToTargetCfg()) {
    // The exception is caught here so that the removal from m_stg below still runs.
    try {
      m_cfg.RemoveKey(section);
    } catch (const CZEBException&) {
      // a target configuration that refuses keeps the section
    }
  }
  if (m_stg.IsValid()) m_stg.DestroyElement(section);
}

// Each store follows its own flag, so one call can remove the key from all three, where a write
// picks either the target configuration or the ini file. Sections are opened with OpenExisting, as
// a removal has no need to make one.
void CZebConfigMan::RemoveEntry(const char* section, const char* key) {
  if (m_bWriteIni) m_ini.RemoveEntry(section, key);
  if (CanWriteToTargetCfg()) {
    Node node;
    if (OpenExistingTargetCfgSection(node, section)) node.RemoveEntry(key);
  }
  if (m_bWriteWsp && m_stg.IsValid()) {
    Node node;
    if (node.OpenExisting(section, m_stg, FALSE)) node.RemoveEntry(key);
  }
}

// ---- texts ----

void CZebConfigMan::ReadString(const char* section, const char* key, const char* defaultValue, std::string& text,
                               int size) {
  // The copy turns a null default into an empty text, which can be compared with what was read.
  const std::string def = defaultValue ? defaultValue : "";
  // A text counts as found when the node reports it, even if it equals the default. The size limit
  // applies to the ini file only; the storages fill the string without it.
  if (ReadStorages<std::string>(section, def, text,
                                [&](Node& node, std::string& v) { return node.ReadString(key, v) != FALSE; }))
    return;
  m_ini.ReadString(section, key, defaultValue, text, size);
  if (text != def) EnableWriteToZEBIniAndTargetCfg(1);
}

void CZebConfigMan::ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                               int size) {
  // Without room for even the closing zero, nothing is read and the buffer stays untouched.
  if (!buffer || size <= 0) return;
  const std::string def = defaultValue ? defaultValue : "";
  std::string text;
  if (ReadStorages<std::string>(section, def, text, [&](Node& node, std::string& v) {
        if (!node.ReadString(key, v)) return false;
        // Leaves room for the closing zero: with size 4, "hello" is cut to "hel".
        if (v.size() >= static_cast<size_t>(size)) v.resize(static_cast<size_t>(size) - 1);
        return true;
      })) {
    // Copies the closing zero too; after the cut above, the length plus one is at most size.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return;
  }
  m_ini.ReadString(section, key, defaultValue, buffer, size);
  if (def != buffer) EnableWriteToZEBIniAndTargetCfg(1);
}

// WriteStores decides which of the two functions run, and toStorage may run twice, for the target
// configuration and for m_stg. Both finish before it returns, so capturing by reference is enough.
void CZebConfigMan::WriteString(const char* section, const char* key, const char* text) {
  WriteStores(
      section, [&](Node& node) { node.WriteString(key, text); }, [&] { m_ini.WriteString(section, key, text); });
}

// Follows the order of ReadStorages but spells it out, because only texts from the target
// configuration and the ini file pass through Resolved. The comparison with the default uses the
// resolved path, not the stored text.
void CZebConfigMan::ReadPath(const char* section, const char* key, const char* defaultValue, std::string& path,
                             int size) {
  const std::string def = defaultValue ? defaultValue : "";
  {
    Node node;
    if (m_stg.IsValid() && node.OpenExisting(section, m_stg, FALSE) && node.ReadPath(key, path, nullptr)) return;
  }
  {
    Node node;
    std::string stored;
    if (OpenExistingTargetCfgSection(node, section) && node.ReadPath(key, stored, nullptr)) {
      path = Resolved(stored);
      if (path != def) SetWriteToCfgFlag(1);
      return;
    }
  }
  {
    Node node;
    if (OpenExistingWorkspaceStgSection(node, section) && node.ReadPath(key, path, nullptr)) return;
  }
  std::string text;
  m_ini.ReadString(section, key, defaultValue, text, size);
  path = Resolved(text);
  if (path != def) EnableWriteToZEBIniAndTargetCfg(1);
}

// The ini file gets the path as plain text; it is resolved when ReadPath reads it back.
void CZebConfigMan::WritePath(const char* section, const char* key, const char* path) {
  WriteStores(
      section, [&](Node& node) { node.WritePath(key, path, nullptr); },
      [&] { m_ini.WriteString(section, key, path); });
}

// ---- numbers ----

int CZebConfigMan::ReadInt(const char* section, const char* key, int defaultValue) {
  int value = defaultValue;
  // The node stores unsigned numbers, so -1 travels as 0xFFFFFFFF and is cast back. The node's own
  // answer decides whether the value was found, so a stored value equal to the default ends the
  // search.
  if (ReadStorages<int>(section, defaultValue, value, [&](Node& node, int& v) {
        ULONG stored = 0;
        const BOOL found = node.ReadLong(key, stored, static_cast<ULONG>(defaultValue));
        v = static_cast<int>(stored);
        return found != FALSE;
      }))
    return value;
  value = m_ini.ReadInt(section, key, defaultValue);
  if (value != defaultValue) EnableWriteToZEBIniAndTargetCfg(1);
  return value;
}

void CZebConfigMan::WriteInt(const char* section, const char* key, int value) {
  WriteStores(
      section, [&](Node& node) { node.WriteLong(key, static_cast<ULONG>(value), FALSE, 0); },
      [&] { m_ini.WriteInt(section, key, value); });
}

// A flag equal to the default counts as not found and the search goes on. With default 1, a 1 in
// m_stg and a 0 in the ini file, the result is 0 if the other stores hold no flag.
int CZebConfigMan::ReadFlag(const char* section, const char* key, int defaultValue) {
  int value = defaultValue;
  if (ReadStorages<int>(section, defaultValue, value, [&](Node& node, int& v) {
        node.ReadFlag(key, v, defaultValue);
        return v != defaultValue;
      }))
    return value;
  value = m_ini.ReadFlag(section, key, defaultValue);
  if (value != defaultValue) EnableWriteToZEBIniAndTargetCfg(1);
  return value;
}

void CZebConfigMan::WriteFlag(const char* section, const char* key, int flag) {
  WriteStores(
      section, [&](Node& node) { node.WriteFlag(key, flag); }, [&] { m_ini.WriteFlag(section, key, flag); });
}

// The unsigned numbers of the storages: found when the value differs from the default.
#define KRV_READ_CHANGED_LONG(T, defaultValue)                                 \
  [&](Node& node, T& v) {                                                      \
    ULONG stored = 0;                                                          \
    node.ReadLong(key, stored, static_cast<ULONG>(defaultValue));              \
    v = static_cast<T>(stored);                                                \
    return stored != static_cast<ULONG>(defaultValue);                         \
  }

// Unlike ReadInt, a stored number equal to the default does not end the search: with default 10,
// 10 in m_stg and 20 in the ini file, this gives 20 when the stores between hold none.
LONG CZebConfigMan::ReadLong(const char* section, const char* key, LONG defaultValue) {
  LONG value = defaultValue;
  if (ReadStorages<LONG>(section, defaultValue, value, KRV_READ_CHANGED_LONG(LONG, defaultValue))) return value;
  value = m_ini.ReadLong(section, key, defaultValue);
  if (value != defaultValue) EnableWriteToZEBIniAndTargetCfg(1);
  return value;
}

void CZebConfigMan::WriteLong(const char* section, const char* key, LONG value) {
  WriteStores(
      section, [&](Node& node) { node.WriteLong(key, static_cast<ULONG>(value), FALSE, 0); },
      [&] { m_ini.WriteLong(section, key, value); });
}

ULONG CZebConfigMan::ReadDword(const char* section, const char* key, ULONG defaultValue) {
  ULONG value = defaultValue;
  if (ReadStorages<ULONG>(section, defaultValue, value, KRV_READ_CHANGED_LONG(ULONG, defaultValue))) return value;
  value = m_ini.ReadDword(section, key, defaultValue);
  if (value != defaultValue) EnableWriteToZEBIniAndTargetCfg(1);
  return value;
}

// The radix matters only for the ini file's text; the storages keep the number itself. The same
// holds for the byte, word and unsigned 64-bit writers.
void CZebConfigMan::WriteDword(const char* section, const char* key, ULONG value, int radix) {
  WriteStores(
      section, [&](Node& node) { node.WriteLong(key, value, FALSE, 0); },
      [&] { m_ini.WriteDword(section, key, value, radix); });
}

// The storages hold 32 bits, of which the low 8 are returned; the comparison with the default is
// made before this narrowing.
BYTE CZebConfigMan::ReadByte(const char* section, const char* key, BYTE defaultValue) {
  BYTE value = defaultValue;
  if (ReadStorages<BYTE>(section, defaultValue, value, KRV_READ_CHANGED_LONG(BYTE, defaultValue))) return value;
  value = m_ini.ReadByte(section, key, defaultValue);
  if (value != defaultValue) EnableWriteToZEBIniAndTargetCfg(1);
  return value;
}

void CZebConfigMan::WriteByte(const char* section, const char* key, BYTE value, int radix) {
  WriteStores(
      section, [&](Node& node) { node.WriteLong(key, value, FALSE, 0); },
      [&] { m_ini.WriteByte(section, key, value, radix); });
}

WORD CZebConfigMan::ReadWord(const char* section, const char* key, WORD defaultValue) {
  WORD value = defaultValue;
  if (ReadStorages<WORD>(section, defaultValue, value, KRV_READ_CHANGED_LONG(WORD, defaultValue))) return value;
  value = m_ini.ReadWord(section, key, defaultValue);
  if (value != defaultValue) EnableWriteToZEBIniAndTargetCfg(1);
  return value;
}

void CZebConfigMan::WriteWord(const char* section, const char* key, WORD value, int radix) {
  WriteStores(
      section, [&](Node& node) { node.WriteLong(key, value, FALSE, 0); },
      [&] { m_ini.WriteWord(section, key, value, radix); });
}

#undef KRV_READ_CHANGED_LONG

// The node's answer decides, as in ReadInt. The comparison with the default is exact, without a
// tolerance.
double CZebConfigMan::ReadDouble(const char* section, const char* key, double defaultValue) {
  double value = defaultValue;
  if (ReadStorages<double>(section, defaultValue, value,
                           [&](Node& node, double& v) { return node.ReadDouble(key, v, defaultValue) != FALSE; }))
    return value;
  value = m_ini.ReadDouble(section, key, defaultValue);
  if (value != defaultValue) EnableWriteToZEBIniAndTargetCfg(1);
  return value;
}

void CZebConfigMan::WriteDouble(const char* section, const char* key, double value) {
  WriteStores(
      section, [&](Node& node) { node.WriteDouble(key, value); }, [&] { m_ini.WriteDouble(section, key, value); });
}

LONGLONG CZebConfigMan::ReadInt64(const char* section, const char* key, LONGLONG defaultValue) {
  LONGLONG value = defaultValue;
  if (ReadStorages<LONGLONG>(section, defaultValue, value, [&](Node& node, LONGLONG& v) {
        // The node knows only unsigned 64-bit numbers, so a negative value passes through as its
        // bit pattern; -1 comes back as -1.
        ULONGLONG stored = 0;
        node.ReadInt64(key, stored, static_cast<ULONGLONG>(defaultValue));
        v = static_cast<LONGLONG>(stored);
        return v != defaultValue;
      }))
    return value;
  value = m_ini.ReadInt64(section, key, defaultValue);
  if (value != defaultValue) EnableWriteToZEBIniAndTargetCfg(1);
  return value;
}

void CZebConfigMan::WriteInt64(const char* section, const char* key, LONGLONG value) {
  WriteStores(
      section, [&](Node& node) { node.WriteInt64(key, static_cast<ULONGLONG>(value), FALSE, 0); },
      [&] { m_ini.WriteInt64(section, key, value); });
}

ULONGLONG CZebConfigMan::ReadUInt64(const char* section, const char* key, ULONGLONG defaultValue) {
  ULONGLONG value = defaultValue;
  if (ReadStorages<ULONGLONG>(section, defaultValue, value, [&](Node& node, ULONGLONG& v) {
        // The types agree here, so the node fills the result directly. As in ReadInt64, a value
        // equal to the default sends the search on to the next store.
        node.ReadInt64(key, v, defaultValue);
        return v != defaultValue;
      }))
    return value;
  value = m_ini.ReadUInt64(section, key, defaultValue);
  if (value != defaultValue) EnableWriteToZEBIniAndTargetCfg(1);
  return value;
}

void CZebConfigMan::WriteUInt64(const char* section, const char* key, ULONGLONG value, int radix) {
  WriteStores(
      section, [&](Node& node) { node.WriteInt64(key, value, FALSE, 0); },
      [&] { m_ini.WriteUInt64(section, key, value, radix); });
}

// ---- the value record ----

CZebConfigObjData::CZebConfigObjData(const CZebConfigObjData& other) : platform::Variant() { *this = other; }

// VariantCopy clears the target before copying, so the target must already be a valid variant; the
// copy constructor therefore builds an empty base first and then assigns.
CZebConfigObjData& CZebConfigObjData::operator=(const CZebConfigObjData& other) {
  if (this == &other) return *this;
  const HRESULT hr = VariantCopy(this, &other);
  // Thrown before m_strText and m_nValue are touched, so these two keep their old contents when
  // the copy fails.
  if (FAILED(hr)) throw platform::ComException(hr, "The value cannot be copied");
  m_strText = other.m_strText;
  m_nValue = other.m_nValue;
  return *this;
}
