// The bodies of the configuration profile in memory.
#include "framework/base/tests/FakeCfgProfile.h"

namespace fakes {

// Keeps a configuration profile in a vector of entries and notes calls as text, so a test can
// check which members a client used, in what order and with what arguments. Declare hands out ids,
// which are vector positions plus one, and At and Find lead back to the entry. Saving, loading and
// many of the flag members only pass through Record, which answers S_OK and leaves out-parameters
// untouched. No member sends a change event by itself; a test calls Fire for that.
void CCfgProfile::Fire(tagPROFILECHANGES change) { events.Fire(DISPID_ProfileChanges, static_cast<uint32_t>(change)); }

// The comparison is exact, including case. The pointer is good only until a new entry is declared,
// since the vector may then move its elements.
CCfgProfile::Entry* CCfgProfile::Find(const std::string& section, const std::string& key) {
  for (Entry& e : entries)
    if (e.section == section && e.key == key) return &e;
  return nullptr;
}

// With two entries, id 2 gives entries[1], while 0 and 3 give null. Testing for id >= 1 first
// keeps id - 1 from wrapping round.
CCfgProfile::Entry* CCfgProfile::At(ULONG id) { return id >= 1 && id <= entries.size() ? &entries[id - 1] : nullptr; }

HRESULT CCfgProfile::InitIniFileProfile(BSTR path) { return Record("InitIniFileProfile " + Text(path)); }

HRESULT CCfgProfile::InitStgFileProfile(BSTR file, BSTR section) {
  return Record("InitStgFileProfile " + Text(file) + " " + Text(section));
}

HRESULT CCfgProfile::InitStgObjProfile(IStorage* storage) {
  // Only whether a storage was passed is noted, which keeps the text the same from run to run.
  return Record(std::string("InitStgObjProfile ") + (storage ? "storage" : "null"));
}

HRESULT CCfgProfile::InitRegistryProfile(HKEY, BSTR path) { return Record("InitRegistryProfile " + Text(path)); }

HRESULT CCfgProfile::InitEntry(BSTR section, BSTR key, VARIANT* def, ULONG* id) {
  return Declare(section, key, def, id, false);
}

HRESULT CCfgProfile::get_EntryValueID(ULONG id, VARIANT* value) {
  calls.push_back("get_EntryValueID");
  Entry* e = At(id);
  // An unknown id is reported before valuesUnreadable is looked at, so E_FAIL is given only for
  // declared entries.
  if (!e) return E_INVALIDARG;
  if (valuesUnreadable) return E_FAIL;
  // The caller's variant must be initialised, because its old content is released here.
  VariantClear(value);
  // The default is returned until put_EntryValueID has stored a value, even if that value equals
  // the default.
  return VariantCopy(value, e->hasValue ? &e->value : &e->defaultValue);
}

HRESULT CCfgProfile::put_EntryValueID(ULONG id, VARIANT* value) {
  calls.push_back("put_EntryValueID");
  Entry* e = At(id);
  if (!e || !value) return E_INVALIDARG;
  e->value = *value;
  // No member here sets this back; ResetProfileContent, for one, only records its call.
  e->hasValue = true;
  return S_OK;
}

HRESULT CCfgProfile::get_EntryValueKey(BSTR section, BSTR key, VARIANT*, VARIANT* value) {
  calls.push_back("get_EntryValueKey " + Text(section) + " " + Text(key));
  Entry* e = Find(Text(section), Text(key));
  if (!e) return E_INVALIDARG;
  // A null value pointer is accepted and turns the call into a test of whether the entry exists.
  return value ? VariantCopy(value, &e->value) : S_OK;
}

HRESULT CCfgProfile::put_EntryValueKey(BSTR section, BSTR key, VARIANT*, VARIANT*) {
  return Record("put_EntryValueKey " + Text(section) + " " + Text(key));
}

HRESULT CCfgProfile::SaveProfile() { return Record("SaveProfile"); }

HRESULT CCfgProfile::LoadProfile() { return Record("LoadProfile"); }

HRESULT CCfgProfile::ResetProfileContent() { return Record("ResetProfileContent"); }

HRESULT CCfgProfile::get_CfgProfile(IZebCfgProfile* source) {
  return Record(std::string("get_CfgProfile ") + (source ? "profile" : "null"));
}

HRESULT CCfgProfile::put_CfgProfile(IZebCfgProfile* target) {
  return Record(std::string("put_CfgProfile ") + (target ? "profile" : "null"));
}

// Two names a and b are recorded as "InitEnumArray 2 a b", a null array as "InitEnumArray 2 null".
// Names are appended to those the entry already has, and an unknown id is still recorded and
// answered with S_OK.
HRESULT CCfgProfile::InitEnumArray(ULONG id, ULONG count, BSTR* names) {
  std::string call = "InitEnumArray " + std::to_string(count) + (names ? "" : " null");
  Entry* e = At(id);
  for (ULONG i = 0; i < count && names; ++i) {
    call += " " + Text(names[i]);
    if (e) e->names.push_back(Text(names[i]));
  }
  return Record(call);
}

HRESULT CCfgProfile::get_ProfileType(tagProfileType* out, BSTR* path) {
  calls.push_back("get_ProfileType");
  if (!out || !path) return E_POINTER;
  *out = type;
  // For other types *path stays as the caller set it. The string is newly allocated, and by COM
  // convention the caller frees it.
  if (type == ProfileTypeIniFile) *path = platform::AllocBstr(iniPath);
  return S_OK;
}

HRESULT CCfgProfile::put_ReadOnlyFlag(ULONG id, int flag) {
  // An unknown id is ignored here. The entry keeps only zero or non-zero, while the recorded text
  // has the number as passed.
  if (Entry* e = At(id)) e->readOnly = flag != 0;
  return Record("put_ReadOnlyFlag " + std::to_string(flag));
}

HRESULT CCfgProfile::get_ReadOnlyFlag(ULONG, int*) { return Record("get_ReadOnlyFlag"); }

HRESULT CCfgProfile::get_WriteWspOnlyFlagID(ULONG, int*) { return Record("get_WriteWspOnlyFlagID"); }

HRESULT CCfgProfile::put_WriteWspOnlyFlagID(ULONG, int) { return Record("put_WriteWspOnlyFlagID"); }

HRESULT CCfgProfile::get_WriteWspOnlyFlagKey(BSTR section, BSTR key, int*) {
  return Record("get_WriteWspOnlyFlagKey " + Text(section) + " " + Text(key));
}

HRESULT CCfgProfile::put_WriteWspOnlyFlagKey(BSTR section, BSTR key, int flag) {
  return Record("put_WriteWspOnlyFlagKey " + Text(section) + " " + Text(key) + " " + std::to_string(flag));
}

HRESULT CCfgProfile::get_WriteIniFileOnlyFlagID(ULONG, int*) { return Record("get_WriteIniFileOnlyFlagID"); }

HRESULT CCfgProfile::put_WriteIniFileOnlyFlagID(ULONG, int) { return Record("put_WriteIniFileOnlyFlagID"); }

HRESULT CCfgProfile::get_WriteIniFileOnlyFlagKey(BSTR, BSTR, int*) { return Record("get_WriteIniFileOnlyFlagKey"); }

HRESULT CCfgProfile::put_WriteIniFileOnlyFlagKey(BSTR, BSTR, int) { return Record("put_WriteIniFileOnlyFlagKey"); }

HRESULT CCfgProfile::get_WriteTargetCfgOnlyFlagID(ULONG, int*) { return Record("get_WriteTargetCfgOnlyFlagID"); }

HRESULT CCfgProfile::put_WriteTargetCfgOnlyFlagID(ULONG, int) { return Record("put_WriteTargetCfgOnlyFlagID"); }

// Leaves no line in calls, so a client's use of it shows only in the result.
HRESULT CCfgProfile::get_WriteTargetCfgOnlyFlagKey(BSTR, BSTR, int*) { return E_NOTIMPL; }

HRESULT CCfgProfile::put_WriteTargetCfgOnlyFlagKey(BSTR, BSTR, int) { return E_NOTIMPL; }

// Differs from InitEntry only in the recorded name and the entry's path mark.
HRESULT CCfgProfile::InitPathEntry(BSTR section, BSTR key, VARIANT* def, ULONG* id) {
  return Declare(section, key, def, id, true);
}

HRESULT CCfgProfile::get_RootPathOfEntry(ULONG, BSTR*) { return Record("get_RootPathOfEntry"); }

HRESULT CCfgProfile::put_RootPathOfEntry(ULONG, BSTR) { return Record("put_RootPathOfEntry"); }

HRESULT CCfgProfile::get_IniFilePath(BSTR*) { return Record("get_IniFilePath"); }

HRESULT CCfgProfile::put_InitTargetCfgStg(IUnknown*) { return Record("put_InitTargetCfgStg"); }

HRESULT CCfgProfile::get_InternalRootStorage(IUnknown**) { return E_NOTIMPL; }

HRESULT CCfgProfile::get_ProtectZEBIniWrite(int*) { return Record("get_ProtectZEBIniWrite"); }

HRESULT CCfgProfile::put_ProtectZEBIniWrite(int) { return Record("put_ProtectZEBIniWrite"); }

HRESULT CCfgProfile::get_ProtectTargetCfgWrite(int*) { return Record("get_ProtectTargetCfgWrite"); }

HRESULT CCfgProfile::put_ProtectTargetCfgWrite(int) { return Record("put_ProtectTargetCfgWrite"); }

HRESULT CCfgProfile::get_ProtectWspWrite(int*) { return Record("get_ProtectWspWrite"); }

HRESULT CCfgProfile::put_ProtectWspWrite(int) { return Record("put_ProtectWspWrite"); }

HRESULT CCfgProfile::get_ProtectWspFlagID(ULONG, int*) { return Record("get_ProtectWspFlagID"); }

// The member pointer tells Protect which of the entry's three flags to set.
HRESULT CCfgProfile::put_ProtectWspFlagID(ULONG id, int flag) { return Protect(id, flag, &Entry::protectWsp, "Wsp"); }

HRESULT CCfgProfile::get_ProtectWspFlagKey(BSTR, BSTR, int*) { return Record("get_ProtectWspFlagKey"); }

HRESULT CCfgProfile::put_ProtectWspFlagKey(BSTR, BSTR, int) { return Record("put_ProtectWspFlagKey"); }

HRESULT CCfgProfile::get_ProtectIniFileFlagID(ULONG, int*) { return Record("get_ProtectIniFileFlagID"); }

HRESULT CCfgProfile::put_ProtectIniFileFlagID(ULONG id, int flag) {
  return Protect(id, flag, &Entry::protectIni, "Ini");
}

HRESULT CCfgProfile::get_ProtectIniFileFlagKey(BSTR, BSTR, int*) { return Record("get_ProtectIniFileFlagKey"); }

HRESULT CCfgProfile::put_ProtectIniFileFlagKey(BSTR, BSTR, int) { return Record("put_ProtectIniFileFlagKey"); }

HRESULT CCfgProfile::get_ProtectTargetCfgFlagID(ULONG, int*) { return Record("get_ProtectTargetCfgFlagID"); }

HRESULT CCfgProfile::put_ProtectTargetCfgFlagID(ULONG id, int flag) {
  return Protect(id, flag, &Entry::protectCfg, "Cfg");
}

HRESULT CCfgProfile::get_ProtectTargetCfgFlagKey(BSTR, BSTR, int*) { return Record("get_ProtectTargetCfgFlagKey"); }

HRESULT CCfgProfile::put_ProtectTargetCfgFlagKey(BSTR, BSTR, int) { return Record("put_ProtectTargetCfgFlagKey"); }

HRESULT CCfgProfile::SetLogLevel(tagZEBLogLevel level, int reads) {
  return Record("SetLogLevel " + std::to_string(level) + " " + std::to_string(reads));
}

// COM code commonly treats a null BSTR as an empty string; the marker lets a test tell the two
// apart.
std::string CCfgProfile::Text(BSTR text) { return text ? platform::BstrToUtf8(text) : "<null>"; }

HRESULT CCfgProfile::Record(std::string call) {
  calls.push_back(std::move(call));
  return S_OK;
}

// Declaring the same section and key again returns the same id, replaces the default and the path
// mark, and keeps a stored value.
HRESULT CCfgProfile::Declare(BSTR section, BSTR key, VARIANT* def, ULONG* id, bool path) {
  // Recorded before the checks, so refused declarations appear in calls too.
  calls.push_back(std::string(path ? "InitPathEntry " : "InitEntry ") + Text(section) + " " + Text(key));
  if (!section || !key || !def || !id) return E_POINTER;
  // Leaves before the lookup, so a forced failure creates no entry and does not write *id.
  if (failInit != S_OK) return failInit;
  Entry* e = Find(Text(section), Text(key));
  if (!e) {
    entries.push_back({});
    // Taken after push_back, which may have moved the elements. The id is worked out from this
    // pointer's distance to the start: the first entry gives 0 + 1 = 1.
    e = &entries.back();
    e->section = Text(section);
    e->key = Text(key);
  }
  e->defaultValue = *def;
  e->path = path;
  *id = static_cast<ULONG>(e - entries.data()) + 1;
  return S_OK;
}

// The recorded text holds the flag but not the id, as in "put_ProtectWspFlagID 1", and an unknown
// id is recorded in the same way.
HRESULT CCfgProfile::Protect(ULONG id, int flag, int Entry::*field, const char* name) {
  if (Entry* e = At(id)) e->*field = flag;
  return Record(std::string("put_Protect") + name + "FlagID " + std::to_string(flag));
}

}  // namespace fakes
