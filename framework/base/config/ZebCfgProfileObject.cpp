/*
 * Implements the configuration profile as a COM object: sections of entries in memory, backed by a
 * store that reads and writes them. Calls arrive with BSTR texts or entry ids, run inside Locked,
 * which holds m_lock and turns exceptions into HRESULTs, and resolve to an entry through
 * FindEntryFromID or EntryOfKey. An Init call has to bind the store first; it then loads the
 * sections that exist by that time. An entry id encodes the section's position in m_sections, so
 * ids last only until the sections are cleared. Changes to the whole profile are announced to the
 * connected event sinks by FireProfileChanges.
 */
#include "framework/base/config/ZebCfgProfileObject.h"

#include <new>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "interfaces/ZEBLogSink.h"
#include "platform/com/ErrorInfo.h"
#include "platform/core/Text.h"

namespace {

constexpr const char* kLogSource = "ZEBConfigProfile";

// Section names, keys and paths cross the interface as BSTR but are held and compared as UTF-8, so
// incoming texts are converted here before use.
std::string Text(BSTR text) { return platform::BstrToUtf8(text); }

}  // namespace

// Runs body under m_lock and keeps C++ exceptions from crossing the COM boundary. Bodies call
// other members that lock again, as get_EntryValueID does with LoadProfile, so m_lock has to allow
// re-entry by the thread that holds it.
template <class F>
HRESULT CZebCfgProfile::Locked(F&& body) {
  try {
    Lock lock(m_lock);
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const platform::ComException& e) {
    // Only the out-of-memory code survives the translation. A ComException carrying
    // DISP_E_BADVARTYPE, for example, reaches the caller as E_FAIL.
    return e.Result() == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_FAIL;
  } catch (...) {
    return E_FAIL;  // the store's framework exception, or anything else below
  }
}

// Runs when the last reference is gone, so no exception may leave it. The store is closed before
// m_stgFile because its section may have been opened inside that root storage. SaveProfile is not
// called here.
void CZebCfgProfile::FinalRelease() {
  try {
    Lock lock(m_lock);
    m_store.Close();
    m_stgFile.Close();
    DeleteSectionArray();
  } catch (...) {
    // the object goes in any case
  }
}

// ---- content ----

int CZebCfgProfile::FindSectionIndex(const char* name) const {
  // The name gets the same trimming as profile strings before the comparison, and a null name is
  // looked up as the empty one. The result is a position in m_sections, or -1.
  std::string prepared = name ? name : "";
  CZebConfigObjEntry::TrimmProfileString(prepared);
  for (size_t i = 0; i < m_sections.size(); ++i)
    if (m_sections[i]->IsSection(prepared.c_str())) return static_cast<int>(i);
  return -1;
}

// Returns the position of the section, appending it if it is missing. Appending leaves the
// positions of existing sections alone, which keeps the ids already handed out valid. The result
// is -1 when memory for the new section runs out.
int CZebCfgProfile::CreateSection(const char* name) {
  const int index = FindSectionIndex(name);
  if (index >= 0) return index;
  try {
    m_sections.push_back(std::make_unique<CZebConfigObjSection>(name, m_store));
    return static_cast<int>(m_sections.size() - 1);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

// Builds the id from two positions, the section's in m_sections and the entry's within that
// section. ZEBCFG_NO_ENTRY is returned if either cannot be made.
ULONG CZebCfgProfile::CreateEntry(const char* section, const char* key) {
  const int s = CreateSection(section);
  if (s < 0) return ZEBCFG_NO_ENTRY;
  const int e = m_sections[static_cast<size_t>(s)]->CreateEntry(key);
  return e < 0 ? ZEBCFG_NO_ENTRY : CreateEntryID(s, e);
}

// Creates an entry from a row of the predefined entries: the director supplies section, key and
// default value. A row it does not accept gives ZEBCFG_NO_ENTRY and creates nothing.
ULONG CZebCfgProfile::CreateEntry(tagZEBConfigEntryId row) {
  CZebConfigDirector director(row);
  if (!director.IsValid()) return ZEBCFG_NO_ENTRY;
  const ULONG id = CreateEntry(director.GetSection(), director.GetKey());
  if (CZebConfigObjEntry* entry = FindEntryFromID(id)) {
    platform::Variant def;
    int isPath = 0;
    director.GetDefaultValue(def, isPath);
    entry->SetDefEntry(&def);
  }
  return id;
}

// Searches by key alone. If several sections hold the key, the one that was created first wins.
CZebConfigObjEntry* CZebCfgProfile::FindEntry(const char* key) const {
  for (const auto& section : m_sections)
    if (CZebConfigObjEntry* entry = section->FindEntry(key)) return entry;
  return nullptr;
}

CZebConfigObjEntry* CZebCfgProfile::FindEntryFromID(ULONG id) const {
  // The cast to an unsigned type makes a negative index very large, so the single comparison below
  // rejects positions off either end.
  const size_t s = static_cast<size_t>(SectionIndexFromID(id));
  return s < m_sections.size() ? m_sections[s]->FindEntryFromID(id) : nullptr;
}

// Clears the content in memory without touching the store, then announces it. Ids and entry
// pointers obtained earlier must not be used afterwards.
void CZebCfgProfile::DeleteSectionArray() {
  m_sections.clear();
  FireProfileChanges(PROFILE_CLEARED);
}

// Sends the kind of change as one positional argument of type VT_UI4. Such a variant owns no
// memory, so it needs no VariantClear. Handlers run on the calling thread, and under m_lock if the
// caller holds it.
void CZebCfgProfile::FireProfileChanges(tagPROFILECHANGES kind) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_UI4;
  arg.ulVal = kind;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  m_events.FireToAll(DISPID_ProfileChanges, &params, nullptr);
}

// Finds the entry for the members that take a section and a key. With an empty section name the
// key is searched in all sections and nothing is created; with a name, CreateEntry is used, so
// even a read can add a missing section.
CZebConfigObjEntry* CZebCfgProfile::EntryOfKey(BSTR section, BSTR key) {
  const std::string name = Text(section), k = Text(key);
  if (name.empty()) return FindEntry(k.c_str());
  return FindEntryFromID(CreateEntry(name.c_str(), k.c_str()));
}

// ---- logging ----

int CZebCfgProfile::LogText(bool exists, const std::string& text) {
  if (text.empty()) return 0;
  platform::ComPtr<IZEBLogSink> sink;
  // The sink is asked of the controlling unknown, so an aggregating host can supply it. Without a
  // sink the message is dropped and the result is 0.
  if (FAILED(GetControllingUnknown()->QueryInterface(IID_PPV_ARGS(&sink))) || !sink) return 0;
  platform::Bstr source(kLogSource), message(text);
  sink->LogMessage(exists ? ZEBLogMsgMessage : ZEBLogMsgWarning, source, message);
  return 1;
}

// Logs an access by id. A valid entry is reported from level 100 on, and its reads only if
// m_logReads is set; an invalid id is reported from level 10 on. At level 10, therefore, only
// invalid accesses appear.
int CZebCfgProfile::LogMsg(ULONG id, int write) {
  CZebConfigObjEntry* entry = FindEntryFromID(id);
  std::string text;
  if (entry) {
    if ((write || m_logReads) && m_logLevel >= 100) {
      std::string value, def;
      // This index needs no check of its own: the entry was found through the same id, so its
      // section exists.
      const size_t s = static_cast<size_t>(SectionIndexFromID(id));
      text = platform::Format("%s access - [%s],%s = %s/def.= %s", write ? "write" : "read",
                              m_sections[s]->GetSectionName(), entry->GetKey(), entry->PrintEntry(value, 0),
                              entry->PrintEntry(def, 1));
    }
  } else if (m_logLevel >= 10) {
    text = platform::Format("Access to invalid configuration entry 0x%X!", id);
  }
  return LogText(entry != nullptr, text);
}

// The variant for accesses by key. Only the entry is at hand, so the text carries no section name,
// and m_logReads plays no part: at level 100 reads are logged too. A null entry stands for a
// failed lookup.
int CZebCfgProfile::LogMsg(CZebConfigObjEntry* entry, int write) {
  std::string text;
  if (entry) {
    if (m_logLevel >= 100) {
      std::string value, def;
      text = platform::Format("%s access - %s = %s/def.= %s", write ? "write" : "read", entry->GetKey(),
                              entry->PrintEntry(value, 0), entry->PrintEntry(def, 1));
    }
  } else if (m_logLevel >= 10) {
    text = "Access to invalid configuration entry!";
  }
  return LogText(entry != nullptr, text);
}

// ---- initialisation ----

HRESULT CZebCfgProfile::InitIniFileProfile(BSTR path) {
  HRESULT hr = Locked([&] {
    m_store.SetProfilePath(Text(path).c_str());
    m_profileType = m_store.GetActProfileType();
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  // Fired after Locked has returned, so that the handlers are not called with the lock this member
  // took.
  FireProfileChanges(PROFILE_INITIALIZED);
  return m_store.Exist() ? LoadProfile() : S_OK;
}

HRESULT CZebCfgProfile::InitStgObjProfile(IStorage* storage) {
  bool attached = false;
  HRESULT hr = Locked([&] {
    // The old store goes first, since it may rest on the root storage in m_stgFile. A null storage
    // then simply leaves the profile without a store, which counts as success.
    m_store.Close();
    m_stgFile.Close();
    HRESULT result = S_OK;
    if (storage) result = m_store.Attach(storage) ? S_OK : E_FAIL;
    m_profileType = m_store.GetActProfileType();
    attached = m_store.StgIsValid();
    return result;
  });
  // Announced even when attaching failed, because the previous store has been closed by then and
  // the profile has changed in any case.
  FireProfileChanges(PROFILE_INITIALIZED);
  if (FAILED(hr)) return hr;
  return attached ? LoadProfile() : S_OK;
}

// Four cases follow from which texts are null. Section and file: the section is opened inside that
// compound file. Section only: it is opened inside the storage the profile currently holds. File
// only: the store opens the file itself. Neither: the store is just closed. Null and empty differ
// here, as the pointers are tested and not the texts.
HRESULT CZebCfgProfile::InitStgFileProfile(BSTR file, BSTR section) {
  bool load = false;
  HRESULT hr = Locked([&] {
    m_stgFile.Close();
    const std::string fileName = Text(file), sectionName = Text(section);
    if (section) {
      if (file) {
        // The compound file through the storage handler: an existing one is opened for writing,
        // a missing one is made.
        CZEBLegacyStorageWrapper root;
        if (!root.CreateOrOpenStorageFile(fileName.c_str(), FALSE, FALSE, ZEBStorageStruct)) return E_INVALIDARG;
        // Taken out of the local wrapper, which ends with this block, and kept in m_stgFile so
        // that the root stays open as long as the section in it is used.
        IStorage* storage = root.DetachIStorage();
        if (!storage) return E_INVALIDARG;
        m_stgFile.Attach(storage);
      } else {
        if (!m_store.StgIsValid()) return E_INVALIDARG;
        // The current storage moves from the store to m_stgFile and becomes the root, which frees
        // the store to open the section beneath it.
        IStorage* storage = m_store.Detach();
        if (!storage) return E_INVALIDARG;
        m_stgFile.Attach(storage);
      }
      if (!m_store.Open(sectionName.c_str(), m_stgFile.GetInterface())) return E_INVALIDARG;
    } else {
      m_store.Close();
      if (file && !m_store.Open(fileName.c_str(), nullptr)) return E_INVALIDARG;
    }
    // The profile's own protection of the ini file and the target configuration.
    const struct {
      tagZEBConfigEntryId row;
      void (CZebConfigMan::*protect)(int);
    } protections[] = {{ZEBCFG_SYSTEM_ZEBINI_WRITE_PROTECTION, &CZebConfigMan::SetProtectZEBIniGlobalFlag},
                       {ZEBCFG_SYSTEM_TARGETCFG_WRITE_PROTECTION, &CZebConfigMan::SetProtectTargetCfgGlobalFlag}};
    // This has to follow the opening of the store, because ReadEntry takes the values from it. An
    // entry that cannot be read, or whose value is not a VT_BOOL, leaves the store's flag as it
    // was. VARIANT_TRUE is -1 and is passed on as 1.
    for (const auto& p : protections) {
      CZebConfigObjEntry* entry = FindEntryFromID(CreateEntry(p.row));
      platform::Variant value;
      if (entry && entry->ReadEntry() && entry->GetEntry(&value) && value.vt == VT_BOOL)
        (m_store.*p.protect)(value.boolVal ? 1 : 0);
    }
    m_profileType = m_store.GetActProfileType();
    // Decided under the lock but acted on after it, so that the initialised event comes before the
    // loaded event.
    load = m_store.Exist() || m_store.StgIsValid();
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  FireProfileChanges(PROFILE_INITIALIZED);
  return load ? LoadProfile() : S_OK;
}

HRESULT CZebCfgProfile::InitRegistryProfile(HKEY, BSTR) { return E_NOTIMPL; }

// ---- entries ----

HRESULT CZebCfgProfile::InitEntryOf(BSTR section, BSTR key, VARIANT* defaultValue, ULONG* id, bool path) {
  // Shared by InitEntry and InitPathEntry, which differ only in how the default is stored. The id
  // is written before the entry is looked up, so a caller may find it changed although the call
  // failed.
  if (!section || !key || !defaultValue || !id) return E_POINTER;
  return Locked([&] {
    *id = CreateEntry(Text(section).c_str(), Text(key).c_str());
    CZebConfigObjEntry* entry = FindEntryFromID(*id);
    if (!entry) return E_INVALIDARG;
    if (path)
      entry->SetDefPathEntry(defaultValue);
    else
      entry->SetDefEntry(defaultValue);
    return S_OK;
  });
}

HRESULT CZebCfgProfile::InitEntry(BSTR section, BSTR key, VARIANT* defaultValue, ULONG* id) {
  return InitEntryOf(section, key, defaultValue, id, false);
}

HRESULT CZebCfgProfile::InitPathEntry(BSTR section, BSTR key, VARIANT* defaultValue, ULONG* id) {
  return InitEntryOf(section, key, defaultValue, id, true);
}

HRESULT CZebCfgProfile::get_EntryValueID(ULONG id, VARIANT* value) {
  return Locked([&] {
    if (!value) return E_POINTER;
    CZebConfigObjEntry* entry = FindEntryFromID(id);
    HRESULT hr = E_INVALIDARG;
    if (entry) {
      hr = S_OK;
      // An entry that has no value yet triggers one load of the whole profile and a second
      // attempt. The load also fires PROFILE_LOADED, here with the lock held. If there is still no
      // value, the result is E_FAIL.
      if (!entry->GetEntry(value)) {
        LoadProfile();
        hr = entry->GetEntry(value) ? S_OK : E_FAIL;
      }
    }
    LogMsg(id, 0);
    return hr;
  });
}

HRESULT CZebCfgProfile::put_EntryValueID(ULONG id, VARIANT* value) {
  return Locked([&] {
    if (!value) return E_POINTER;
    CZebConfigObjEntry* entry = FindEntryFromID(id);
    if (entry) entry->SetEntry(value);
    // Logged after the change, so the text shows the new value; an invalid id is logged as well.
    LogMsg(id, 1);
    return entry ? S_OK : E_INVALIDARG;
  });
}

HRESULT CZebCfgProfile::get_EntryValueKey(BSTR section, BSTR key, VARIANT* defaultValue, VARIANT* value) {
  if (!section || !key) return E_POINTER;
  return Locked([&] {
    CZebConfigObjEntry* entry = EntryOfKey(section, key);
    if (!entry) {
      // The null pointer selects the overload for entries, not the one for ids, and logs the
      // failed lookup.
      LogMsg(nullptr, 1);
      return E_INVALIDARG;
    }
    // Here the default is an output: it receives a copy of the entry's own default. VariantCopy
    // clears its target first, so the caller must pass an initialised variant.
    if (defaultValue) {
      const HRESULT hr = VariantCopy(defaultValue, &entry->GetDefEntry());
      // Thrown rather than returned so that Locked maps it like other failures: out of memory
      // stays as it is, anything else becomes E_FAIL.
      if (FAILED(hr)) throw platform::ComException(hr, "The default cannot be copied");
    }
    HRESULT hr = S_OK;
    // A null value is allowed and fetches the default only. Otherwise the load and second attempt
    // work as in get_EntryValueID.
    if (value && !entry->GetEntry(value)) {
      LoadProfile();
      if (!entry->GetEntry(value)) hr = E_FAIL;
    }
    LogMsg(entry, 0);
    return hr;
  });
}

HRESULT CZebCfgProfile::put_EntryValueKey(BSTR section, BSTR key, VARIANT* defaultValue, VARIANT* value) {
  if (!section || !key) return E_POINTER;
  return Locked([&] {
    CZebConfigObjEntry* entry = EntryOfKey(section, key);
    if (entry) {
      // In contrast to get_EntryValueKey the default is an input here. It is set before the value,
      // and a null one keeps the existing default.
      if (defaultValue) entry->SetDefEntry(defaultValue);
      entry->SetEntry(value);
    }
    LogMsg(entry, 1);
    return entry ? S_OK : E_INVALIDARG;
  });
}

HRESULT CZebCfgProfile::SaveProfile() {
  HRESULT hr = Locked([&] {
    for (auto& section : m_sections) section->WriteSection();
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  FireProfileChanges(PROFILE_SAVED);
  return S_OK;
}

// Reads the sections that are already in memory; it does not clear them first. It runs at
// initialisation and again whenever a getter finds no value, so it may be entered with the lock
// already held.
HRESULT CZebCfgProfile::LoadProfile() {
  HRESULT hr = Locked([&] {
    for (auto& section : m_sections) section->ReadSection();
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  FireProfileChanges(PROFILE_LOADED);
  // The host's log sink sets the level.
  platform::ComPtr<IZEBLogSink> sink;
  if (SUCCEEDED(GetControllingUnknown()->QueryInterface(IID_PPV_ARGS(&sink))) && sink) {
    Lock lock(m_lock);
    // Used if the sink leaves the variable alone. When a sink is present, each load replaces the
    // level set through SetLogLevel, while m_logReads stays.
    LONG level = 10;
    sink->GetLogLevel(&level);
    m_logLevel = level;
  }
  return S_OK;
}

HRESULT CZebCfgProfile::ResetProfileContent() {
  return Locked([&] {
    // The cleared event is fired inside the lock here, unlike the one for saving.
    DeleteSectionArray();
    return S_OK;
  });
}

HRESULT CZebCfgProfile::get_CfgProfile(IZebCfgProfile* source) {
  // Without this profile's lock: the source takes its own, then fills this profile.
  if (!source) return E_POINTER;
  // The direction is reversed: the source pushes its content into this profile through the
  // ResetProfileContent and copy calls of its put_CfgProfile.
  return source->put_CfgProfile(this);
}

HRESULT CZebCfgProfile::put_CfgProfile(IZebCfgProfile* target) {
  if (!target) return E_POINTER;
  // A copy of the content taken under the lock is handed over after it is released, so that
  // copies between two profiles in both directions never wait for each other.
  CZebConfigMan scratch;
  std::vector<std::unique_ptr<CZebConfigObjSection>> copy;
  HRESULT hr = Locked([&] {
    for (const auto& section : m_sections) copy.push_back(section->Clone(scratch));
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  try {
    // The clones exist before the target is emptied, so even a profile copied onto itself still
    // has its content to refill from. A failure in the loop below returns at once and leaves the
    // target with the sections copied so far.
    hr = target->ResetProfileContent();
    if (FAILED(hr)) return hr;
    for (const auto& section : copy) {
      hr = section->CopyToOtherObject(target);
      if (FAILED(hr)) return hr;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CZebCfgProfile::InitEnumArray(ULONG id, ULONG count, BSTR* names) {
  return Locked([&] {
    CZebConfigObjEntry* entry = FindEntryFromID(id);
    if (!entry) return E_INVALIDARG;
    return entry->SetEnumArray(count, names) ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CZebCfgProfile::get_ProfileType(tagProfileType* type, BSTR* path) {
  // Both pointers are required, yet path is written only for an ini-file profile. For other types
  // it keeps the caller's value, so it should be initialised before the call.
  if (!type || !path) return E_POINTER;
  return Locked([&] {
    *type = m_profileType;
    if (m_profileType != ProfileTypeIniFile) return S_OK;
    *path = platform::AllocBstr(m_store.GetProfilePath());
    return *path ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CZebCfgProfile::put_ReadOnlyFlag(ULONG id, int flag) {
  return Locked([&] {
    CZebConfigObjEntry* entry = FindEntryFromID(id);
    if (!entry) return E_INVALIDARG;
    entry->SetReadOnlyFlag(flag);
    return S_OK;
  });
}

HRESULT CZebCfgProfile::get_ReadOnlyFlag(ULONG id, int* flag) {
  if (!flag) return E_POINTER;
  return Locked([&] {
    CZebConfigObjEntry* entry = FindEntryFromID(id);
    if (!entry) return E_INVALIDARG;
    *flag = entry->GetReadOnlyFlag();
    return S_OK;
  });
}

// ---- the entries' permissions ----

template <class Get>
HRESULT CZebCfgProfile::GetFlagID(ULONG id, int* flag, Get get) {
  if (!flag) return E_POINTER;
  return Locked([&] {
    CZebConfigObjEntry* entry = FindEntryFromID(id);
    if (entry) *flag = (entry->*get)();
    LogMsg(id, 1);
    return entry ? S_OK : E_INVALIDARG;
  });
}

// Takes a callable instead of a member pointer because the new flag value has to travel with it,
// captured in the lambda.
template <class Put>
HRESULT CZebCfgProfile::PutFlagID(ULONG id, Put put) {
  return Locked([&] {
    CZebConfigObjEntry* entry = FindEntryFromID(id);
    if (entry) put(*entry);
    LogMsg(id, 1);
    return entry ? S_OK : E_INVALIDARG;
  });
}

// The counterpart by key. EntryOfKey applies, so an empty section name searches all sections and a
// given one may be added by the call.
template <class Get>
HRESULT CZebCfgProfile::GetFlagKey(BSTR section, BSTR key, int* flag, Get get) {
  if (!flag) return E_POINTER;
  return Locked([&] {
    CZebConfigObjEntry* entry = EntryOfKey(section, key);
    if (entry) *flag = (entry->*get)();
    LogMsg(entry, 1);
    return entry ? S_OK : E_INVALIDARG;
  });
}

template <class Put>
HRESULT CZebCfgProfile::PutFlagKey(BSTR section, BSTR key, Put put) {
  return Locked([&] {
    CZebConfigObjEntry* entry = EntryOfKey(section, key);
    if (entry) put(*entry);
    LogMsg(entry, 1);
    return entry ? S_OK : E_INVALIDARG;
  });
}

// Generates the four interface members of one flag: get and put, by id and by key. Name is pasted
// into the member names, so WriteIniFileOnlyFlag yields get_WriteIniFileOnlyFlagID and
// put_WriteIniFileOnlyFlagKey among them. The other two parameters name the entry's getter and
// setter.
#define KRV_PROFILE_FLAG_MEMBERS(Name, GetEntryFlag, SetEntryFlag)                                        \
  HRESULT CZebCfgProfile::get_##Name##ID(ULONG id, int* flag) {                                          \
    return GetFlagID(id, flag, &CZebConfigObjEntry::GetEntryFlag);                                        \
  }                                                                                                        \
  HRESULT CZebCfgProfile::put_##Name##ID(ULONG id, int flag) {                                           \
    return PutFlagID(id, [flag](CZebConfigObjEntry& e) { e.SetEntryFlag(flag); });                       \
  }                                                                                                        \
  HRESULT CZebCfgProfile::get_##Name##Key(BSTR section, BSTR key, int* flag) {                           \
    return GetFlagKey(section, key, flag, &CZebConfigObjEntry::GetEntryFlag);                             \
  }                                                                                                        \
  HRESULT CZebCfgProfile::put_##Name##Key(BSTR section, BSTR key, int flag) {                            \
    return PutFlagKey(section, key, [flag](CZebConfigObjEntry& e) { e.SetEntryFlag(flag); });            \
  }

KRV_PROFILE_FLAG_MEMBERS(WriteIniFileOnlyFlag, GetWriteToZEBIniOnlyState, SetWriteToZEBIniOnlyState)
KRV_PROFILE_FLAG_MEMBERS(WriteTargetCfgOnlyFlag, GetWriteToTargetCfgOnlyState, SetWriteToTargetCfgOnlyState)
KRV_PROFILE_FLAG_MEMBERS(ProtectWspFlag, GetWriteProtectToWspState, SetWriteProtectToWspState)
KRV_PROFILE_FLAG_MEMBERS(ProtectIniFileFlag, GetWriteProtectToZEBIniState, SetWriteProtectToZEBIniState)
KRV_PROFILE_FLAG_MEMBERS(ProtectTargetCfgFlag, GetWriteProtectToTargetCfgState, SetWriteProtectToTargetCfgState)

#undef KRV_PROFILE_FLAG_MEMBERS

HRESULT CZebCfgProfile::get_WriteWspOnlyFlagID(ULONG id, int* flag) {
  // This flag is written out by hand because its two members by key also serve the store's global
  // state, which the macro does not cover.
  return GetFlagID(id, flag, &CZebConfigObjEntry::GetWriteToWspOnlyState);
}

HRESULT CZebCfgProfile::put_WriteWspOnlyFlagID(ULONG id, int flag) {
  return PutFlagID(id, [flag](CZebConfigObjEntry& e) { e.SetWriteToWspOnlyState(flag); });
}

HRESULT CZebCfgProfile::get_WriteWspOnlyFlagKey(BSTR section, BSTR key, int* flag) {
  // Only when both are null is the global state meant; with just one of them null the call goes on
  // to the entry lookup.
  if (!section && !key) {
    // The store's global state.
    if (!flag) return E_POINTER;
    return Locked([&] {
      *flag = m_store.GetWriteToWspOnlyGlobalState();
      return S_OK;
    });
  }
  return GetFlagKey(section, key, flag, &CZebConfigObjEntry::GetWriteToWspOnlyState);
}

HRESULT CZebCfgProfile::put_WriteWspOnlyFlagKey(BSTR section, BSTR key, int flag) {
  if (!section && !key) {
    return Locked([&] {
      m_store.SetWriteToWspOnlyGlobalFlagState(flag);
      // Switching the global state off also sets the store's own flag to 0. Switching it on leaves
      // that flag alone.
      if (!flag) m_store.SetWriteToWspFlag(0);
      return S_OK;
    });
  }
  return PutFlagKey(section, key, [flag](CZebConfigObjEntry& e) { e.SetWriteToWspOnlyState(flag); });
}

// ---- paths ----

HRESULT CZebCfgProfile::get_RootPathOfEntry(ULONG id, BSTR* path) {
  return Locked([&] {
    CZebConfigObjEntry* entry = FindEntryFromID(id);
    // A null path is tolerated: the call then only reports whether the id is valid.
    if (entry && path) *path = entry->GetDefRootPath();
    LogMsg(id, 0);
    return entry ? S_OK : E_INVALIDARG;
  });
}

HRESULT CZebCfgProfile::put_RootPathOfEntry(ULONG id, BSTR path) {
  return Locked([&] {
    CZebConfigObjEntry* entry = FindEntryFromID(id);
    if (entry) entry->SetDefRootPath(path);
    LogMsg(id, 0);
    return entry ? S_OK : E_INVALIDARG;
  });
}

HRESULT CZebCfgProfile::get_IniFilePath(BSTR* path) {
  if (!path) return E_POINTER;
  return Locked([&] {
    *path = platform::AllocBstr(m_store.GetProfilePath());
    return *path ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CZebCfgProfile::put_InitTargetCfgStg(IUnknown* debugServer) {
  // S_FALSE is a success code, so SUCCEEDED does not reveal that the storage was not opened;
  // callers have to compare with S_OK.
  return Locked([&] { return m_store.OpenDgbCfgStorage(debugServer) ? S_OK : S_FALSE; });
}

HRESULT CZebCfgProfile::get_InternalRootStorage(IUnknown** storage) {
  // No lock: a debugger profile asks for it while binding its own target configuration.
  if (!storage) return E_POINTER;
  *storage = m_store.GetInterface();
  return S_OK;
}

// ---- the store's protection ----

HRESULT CZebCfgProfile::get_ProtectZEBIniWrite(int* flag) {
  if (!flag) return E_POINTER;
  return Locked([&] {
    *flag = m_store.GetProtectZEBIniGlobalFlag();
    return S_OK;
  });
}

HRESULT CZebCfgProfile::put_ProtectZEBIniWrite(int flag) {
  return Locked([&] {
    m_store.SetProtectZEBIniGlobalFlag(flag);
    // Lifting the protection also sets the store's flag for writing to the ini file. Setting the
    // protection does not change that flag here.
    if (!flag) m_store.SetWriteToIniFlag(1);
    return S_OK;
  });
}

HRESULT CZebCfgProfile::get_ProtectTargetCfgWrite(int* flag) {
  if (!flag) return E_POINTER;
  return Locked([&] {
    *flag = m_store.GetProtectTargetCfgGlobalFlag();
    return S_OK;
  });
}

HRESULT CZebCfgProfile::put_ProtectTargetCfgWrite(int flag) {
  return Locked([&] {
    m_store.SetProtectTargetCfgGlobalFlag(flag);
    return S_OK;
  });
}

HRESULT CZebCfgProfile::get_ProtectWspWrite(int* flag) {
  if (!flag) return E_POINTER;
  return Locked([&] {
    *flag = m_store.GetProtectWspGlobalFlag();
    return S_OK;
  });
}

HRESULT CZebCfgProfile::put_ProtectWspWrite(int flag) {
  return Locked([&] {
    m_store.SetProtectWspGlobalFlag(flag);
    return S_OK;
  });
}

HRESULT CZebCfgProfile::SetLogLevel(tagZEBLogLevel level, int logReads) {
  return Locked([&] {
    // Holds until the next LoadProfile that finds a log sink. With level 100 and logReads 0,
    // accesses by id are logged for writes only.
    m_logLevel = level;
    m_logReads = logReads;
    return S_OK;
  });
}
