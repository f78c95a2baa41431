// A configuration profile in memory for the tests of its clients: entries are declared by
// section and key and get ids 1, 2, ...; every call is recorded by name; the profile fires its
// change event on demand. Members the tests do not need answer E_NOTIMPL.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "interfaces/ZebCfgProfile.h"
#include "platform/com/Com.h"

namespace fakes {

class CCfgProfile : public platform::ObjectRoot,
                    public IZebCfgProfile4,
                    public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CCfgProfile)
    COM_INTERFACE_ENTRY(IZebCfgProfile4)
    COM_INTERFACE_ENTRY_IID(IID_IZebCfgProfile, IZebCfgProfile4)
    COM_INTERFACE_ENTRY_IID(IID_IZebCfgProfile2, IZebCfgProfile4)
    COM_INTERFACE_ENTRY_IID(IID_IZebCfgProfile3, IZebCfgProfile4)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  struct Entry {
    std::string section, key;
    platform::Variant defaultValue, value;
    bool path = false, readOnly = false, hasValue = false;
    int protectWsp = -1, protectIni = -1, protectCfg = -1;
    std::vector<std::string> names;
  };
  std::vector<Entry> entries;          // id i + 1 is entries[i]
  std::vector<std::string> calls;      // member names in call order, with their texts
  tagProfileType type = ProfileTypeNone;
  std::string iniPath;
  HRESULT failInit = S_OK;             // what InitEntry answers when not S_OK
  bool valuesUnreadable = false;       // get_EntryValueID fails
  platform::DispEventSource events{this, DIID__ZebCfgProfileEvents};

  void Fire(tagPROFILECHANGES change) { events.Fire(DISPID_ProfileChanges, static_cast<uint32_t>(change)); }
  Entry* Find(const std::string& section, const std::string& key) {
    for (Entry& e : entries)
      if (e.section == section && e.key == key) return &e;
    return nullptr;
  }
  Entry* At(ULONG id) { return id >= 1 && id <= entries.size() ? &entries[id - 1] : nullptr; }

  HRESULT InitIniFileProfile(BSTR path) override { return Record("InitIniFileProfile " + Text(path)); }
  HRESULT InitStgFileProfile(BSTR file, BSTR section) override {
    return Record("InitStgFileProfile " + Text(file) + " " + Text(section));
  }
  HRESULT InitStgObjProfile(IStorage* storage) override {
    return Record(std::string("InitStgObjProfile ") + (storage ? "storage" : "null"));
  }
  HRESULT InitRegistryProfile(HKEY, BSTR path) override { return Record("InitRegistryProfile " + Text(path)); }
  HRESULT InitEntry(BSTR section, BSTR key, VARIANT* def, ULONG* id) override { return Declare(section, key, def, id, false); }
  HRESULT get_EntryValueID(ULONG id, VARIANT* value) override {
    calls.push_back("get_EntryValueID");
    Entry* e = At(id);
    if (!e) return E_INVALIDARG;
    if (valuesUnreadable) return E_FAIL;
    VariantClear(value);
    return VariantCopy(value, e->hasValue ? &e->value : &e->defaultValue);
  }
  HRESULT put_EntryValueID(ULONG id, VARIANT* value) override {
    calls.push_back("put_EntryValueID");
    Entry* e = At(id);
    if (!e || !value) return E_INVALIDARG;
    e->value = *value;
    e->hasValue = true;
    return S_OK;
  }
  HRESULT get_EntryValueKey(BSTR section, BSTR key, VARIANT*, VARIANT* value) override {
    calls.push_back("get_EntryValueKey " + Text(section) + " " + Text(key));
    Entry* e = Find(Text(section), Text(key));
    if (!e) return E_INVALIDARG;
    return value ? VariantCopy(value, &e->value) : S_OK;
  }
  HRESULT put_EntryValueKey(BSTR section, BSTR key, VARIANT*, VARIANT*) override {
    return Record("put_EntryValueKey " + Text(section) + " " + Text(key));
  }
  HRESULT SaveProfile() override { return Record("SaveProfile"); }
  HRESULT LoadProfile() override { return Record("LoadProfile"); }
  HRESULT ResetProfileContent() override { return Record("ResetProfileContent"); }
  HRESULT get_CfgProfile(IZebCfgProfile* source) override {
    return Record(std::string("get_CfgProfile ") + (source ? "profile" : "null"));
  }
  HRESULT put_CfgProfile(IZebCfgProfile* target) override {
    return Record(std::string("put_CfgProfile ") + (target ? "profile" : "null"));
  }
  HRESULT InitEnumArray(ULONG id, ULONG count, BSTR* names) override {
    std::string call = "InitEnumArray " + std::to_string(count) + (names ? "" : " null");
    Entry* e = At(id);
    for (ULONG i = 0; i < count && names; ++i) {
      call += " " + Text(names[i]);
      if (e) e->names.push_back(Text(names[i]));
    }
    return Record(call);
  }
  HRESULT get_ProfileType(tagProfileType* out, BSTR* path) override {
    calls.push_back("get_ProfileType");
    if (!out || !path) return E_POINTER;
    *out = type;
    if (type == ProfileTypeIniFile) *path = platform::AllocBstr(iniPath);
    return S_OK;
  }
  HRESULT put_ReadOnlyFlag(ULONG id, int flag) override {
    if (Entry* e = At(id)) e->readOnly = flag != 0;
    return Record("put_ReadOnlyFlag " + std::to_string(flag));
  }
  HRESULT get_ReadOnlyFlag(ULONG, int*) override { return Record("get_ReadOnlyFlag"); }
  HRESULT get_WriteWspOnlyFlagID(ULONG, int*) override { return Record("get_WriteWspOnlyFlagID"); }
  HRESULT put_WriteWspOnlyFlagID(ULONG, int) override { return Record("put_WriteWspOnlyFlagID"); }
  HRESULT get_WriteWspOnlyFlagKey(BSTR section, BSTR key, int*) override {
    return Record("get_WriteWspOnlyFlagKey " + Text(section) + " " + Text(key));
  }
  HRESULT put_WriteWspOnlyFlagKey(BSTR section, BSTR key, int flag) override {
    return Record("put_WriteWspOnlyFlagKey " + Text(section) + " " + Text(key) + " " + std::to_string(flag));
  }
  HRESULT get_WriteIniFileOnlyFlagID(ULONG, int*) override { return Record("get_WriteIniFileOnlyFlagID"); }
  HRESULT put_WriteIniFileOnlyFlagID(ULONG, int) override { return Record("put_WriteIniFileOnlyFlagID"); }
  HRESULT get_WriteIniFileOnlyFlagKey(BSTR, BSTR, int*) override { return Record("get_WriteIniFileOnlyFlagKey"); }
  HRESULT put_WriteIniFileOnlyFlagKey(BSTR, BSTR, int) override { return Record("put_WriteIniFileOnlyFlagKey"); }
  HRESULT get_WriteTargetCfgOnlyFlagID(ULONG, int*) override { return Record("get_WriteTargetCfgOnlyFlagID"); }
  HRESULT put_WriteTargetCfgOnlyFlagID(ULONG, int) override { return Record("put_WriteTargetCfgOnlyFlagID"); }
  HRESULT get_WriteTargetCfgOnlyFlagKey(BSTR, BSTR, int*) override { return E_NOTIMPL; }
  HRESULT put_WriteTargetCfgOnlyFlagKey(BSTR, BSTR, int) override { return E_NOTIMPL; }
  HRESULT InitPathEntry(BSTR section, BSTR key, VARIANT* def, ULONG* id) override {
    return Declare(section, key, def, id, true);
  }
  HRESULT get_RootPathOfEntry(ULONG, BSTR*) override { return Record("get_RootPathOfEntry"); }
  HRESULT put_RootPathOfEntry(ULONG, BSTR) override { return Record("put_RootPathOfEntry"); }
  HRESULT get_IniFilePath(BSTR*) override { return Record("get_IniFilePath"); }
  HRESULT put_InitTargetCfgStg(IUnknown*) override { return Record("put_InitTargetCfgStg"); }
  HRESULT get_InternalRootStorage(IUnknown**) override { return E_NOTIMPL; }
  HRESULT get_ProtectZEBIniWrite(int*) override { return Record("get_ProtectZEBIniWrite"); }
  HRESULT put_ProtectZEBIniWrite(int) override { return Record("put_ProtectZEBIniWrite"); }
  HRESULT get_ProtectTargetCfgWrite(int*) override { return Record("get_ProtectTargetCfgWrite"); }
  HRESULT put_ProtectTargetCfgWrite(int) override { return Record("put_ProtectTargetCfgWrite"); }
  HRESULT get_ProtectWspWrite(int*) override { return Record("get_ProtectWspWrite"); }
  HRESULT put_ProtectWspWrite(int) override { return Record("put_ProtectWspWrite"); }
  HRESULT get_ProtectWspFlagID(ULONG, int*) override { return Record("get_ProtectWspFlagID"); }
  HRESULT put_ProtectWspFlagID(ULONG id, int flag) override { return Protect(id, flag, &Entry::protectWsp, "Wsp"); }
  HRESULT get_ProtectWspFlagKey(BSTR, BSTR, int*) override { return Record("get_ProtectWspFlagKey"); }
  HRESULT put_ProtectWspFlagKey(BSTR, BSTR, int) override { return Record("put_ProtectWspFlagKey"); }
  HRESULT get_ProtectIniFileFlagID(ULONG, int*) override { return Record("get_ProtectIniFileFlagID"); }
  HRESULT put_ProtectIniFileFlagID(ULONG id, int flag) override { return Protect(id, flag, &Entry::protectIni, "Ini"); }
  HRESULT get_ProtectIniFileFlagKey(BSTR, BSTR, int*) override { return Record("get_ProtectIniFileFlagKey"); }
  HRESULT put_ProtectIniFileFlagKey(BSTR, BSTR, int) override { return Record("put_ProtectIniFileFlagKey"); }
  HRESULT get_ProtectTargetCfgFlagID(ULONG, int*) override { return Record("get_ProtectTargetCfgFlagID"); }
  HRESULT put_ProtectTargetCfgFlagID(ULONG id, int flag) override {
    return Protect(id, flag, &Entry::protectCfg, "Cfg");
  }
  HRESULT get_ProtectTargetCfgFlagKey(BSTR, BSTR, int*) override { return Record("get_ProtectTargetCfgFlagKey"); }
  HRESULT put_ProtectTargetCfgFlagKey(BSTR, BSTR, int) override { return Record("put_ProtectTargetCfgFlagKey"); }
  HRESULT SetLogLevel(tagZEBLogLevel level, int reads) override {
    return Record("SetLogLevel " + std::to_string(level) + " " + std::to_string(reads));
  }

 private:
  static std::string Text(BSTR text) { return text ? platform::BstrToUtf8(text) : "<null>"; }
  HRESULT Record(std::string call) {
    calls.push_back(std::move(call));
    return S_OK;
  }
  HRESULT Declare(BSTR section, BSTR key, VARIANT* def, ULONG* id, bool path) {
    calls.push_back(std::string(path ? "InitPathEntry " : "InitEntry ") + Text(section) + " " + Text(key));
    if (!section || !key || !def || !id) return E_POINTER;
    if (failInit != S_OK) return failInit;
    Entry* e = Find(Text(section), Text(key));
    if (!e) {
      entries.push_back({});
      e = &entries.back();
      e->section = Text(section);
      e->key = Text(key);
    }
    e->defaultValue = *def;
    e->path = path;
    *id = static_cast<ULONG>(e - entries.data()) + 1;
    return S_OK;
  }
  HRESULT Protect(ULONG id, int flag, int Entry::*field, const char* name) {
    if (Entry* e = At(id)) e->*field = flag;
    return Record(std::string("put_Protect") + name + "FlagID " + std::to_string(flag));
  }
};

}  // namespace fakes
