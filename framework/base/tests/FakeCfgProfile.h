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

// Gives the tests of profile clients an object that answers the profile interfaces from memory and
// keeps its state in public members. A test sets type, iniPath, failInit or valuesUnreadable to
// steer the answers, runs the client, then looks at entries and calls. Clients subscribe through
// the connection point container, and the test sends them a change with Fire. Entries must keep
// their places once declared, because an id is only a position in the vector.
class CCfgProfile : public platform::ObjectRoot,
                    public IZebCfgProfile4,
                    public platform::ConnectionPointContainerImpl {
 public:
  // The three older interface ids are answered with the IZebCfgProfile4 pointer, which works only
  // as long as that interface extends them.
  BEGIN_COM_MAP(CCfgProfile)
    COM_INTERFACE_ENTRY(IZebCfgProfile4)
    COM_INTERFACE_ENTRY_IID(IID_IZebCfgProfile, IZebCfgProfile4)
    COM_INTERFACE_ENTRY_IID(IID_IZebCfgProfile2, IZebCfgProfile4)
    COM_INTERFACE_ENTRY_IID(IID_IZebCfgProfile3, IZebCfgProfile4)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  struct Entry {
    // Together these identify an entry; Declare never adds a second one with the same pair.
    std::string section, key;
    // The default is replaced by each declaration of the entry, whereas value changes only through
    // put_EntryValueID.
    platform::Variant defaultValue, value;
    // hasValue decides whether a read by id gives value or defaultValue. readOnly is only
    // remembered for the test; writes are not refused because of it.
    bool path = false, readOnly = false, hasValue = false;
    // Stays -1 until the client sets the flag, so a test can tell a flag set to 0 from one never
    // touched.
    int protectWsp = -1, protectIni = -1, protectCfg = -1;
    // Grows with each InitEnumArray call for this entry; nothing empties it in between.
    std::vector<std::string> names;
  };
  // Removing or reordering elements would change what ids already handed out refer to.
  std::vector<Entry> entries;          // id i + 1 is entries[i]
  // Failed calls to InitEntry and the value members are noted too, since they record before
  // checking their arguments.
  std::vector<std::string> calls;      // member names in call order, with their texts
  tagProfileType type = ProfileTypeNone;
  // Handed out by get_ProfileType only when type is ProfileTypeIniFile.
  std::string iniPath;
  // Applies to InitPathEntry as well, since both go through Declare; null arguments are answered
  // with E_POINTER first.
  HRESULT failInit = S_OK;             // what InitEntry answers when not S_OK
  // Affects reads by id only; get_EntryValueKey still answers.
  bool valuesUnreadable = false;       // get_EntryValueID fails
  platform::DispEventSource events{this, DIID__ZebCfgProfileEvents};

  // Passes the change as the event's one argument; entries and calls stay as they are.
  void Fire(tagPROFILECHANGES change);
  Entry* Find(const std::string& section, const std::string& key);
  // Takes the ids given out by InitEntry and InitPathEntry, which start at 1; others give null.
  Entry* At(ULONG id);

  HRESULT InitIniFileProfile(BSTR path) override;
  HRESULT InitStgFileProfile(BSTR file, BSTR section) override;
  HRESULT InitStgObjProfile(IStorage* storage) override;
  HRESULT InitRegistryProfile(HKEY, BSTR path) override;
  HRESULT InitEntry(BSTR section, BSTR key, VARIANT* def, ULONG* id) override;
  HRESULT get_EntryValueID(ULONG id, VARIANT* value) override;
  HRESULT put_EntryValueID(ULONG id, VARIANT* value) override;
  HRESULT get_EntryValueKey(BSTR section, BSTR key, VARIANT*, VARIANT* value) override;
  HRESULT put_EntryValueKey(BSTR section, BSTR key, VARIANT*, VARIANT*) override;
  HRESULT SaveProfile() override;
  HRESULT LoadProfile() override;
  HRESULT ResetProfileContent() override;
  HRESULT get_CfgProfile(IZebCfgProfile* source) override;
  HRESULT put_CfgProfile(IZebCfgProfile* target) override;
  HRESULT InitEnumArray(ULONG id, ULONG count, BSTR* names) override;
  HRESULT get_ProfileType(tagProfileType* out, BSTR* path) override;
  HRESULT put_ReadOnlyFlag(ULONG id, int flag) override;
  HRESULT get_ReadOnlyFlag(ULONG, int*) override;
  HRESULT get_WriteWspOnlyFlagID(ULONG, int*) override;
  HRESULT put_WriteWspOnlyFlagID(ULONG, int) override;
  HRESULT get_WriteWspOnlyFlagKey(BSTR section, BSTR key, int*) override;
  HRESULT put_WriteWspOnlyFlagKey(BSTR section, BSTR key, int flag) override;
  HRESULT get_WriteIniFileOnlyFlagID(ULONG, int*) override;
  HRESULT put_WriteIniFileOnlyFlagID(ULONG, int) override;
  HRESULT get_WriteIniFileOnlyFlagKey(BSTR, BSTR, int*) override;
  HRESULT put_WriteIniFileOnlyFlagKey(BSTR, BSTR, int) override;
  HRESULT get_WriteTargetCfgOnlyFlagID(ULONG, int*) override;
  HRESULT put_WriteTargetCfgOnlyFlagID(ULONG, int) override;
  HRESULT get_WriteTargetCfgOnlyFlagKey(BSTR, BSTR, int*) override;
  HRESULT put_WriteTargetCfgOnlyFlagKey(BSTR, BSTR, int) override;
  HRESULT InitPathEntry(BSTR section, BSTR key, VARIANT* def, ULONG* id) override;
  HRESULT get_RootPathOfEntry(ULONG, BSTR*) override;
  HRESULT put_RootPathOfEntry(ULONG, BSTR) override;
  HRESULT get_IniFilePath(BSTR*) override;
  HRESULT put_InitTargetCfgStg(IUnknown*) override;
  HRESULT get_InternalRootStorage(IUnknown**) override;
  HRESULT get_ProtectZEBIniWrite(int*) override;
  HRESULT put_ProtectZEBIniWrite(int) override;
  HRESULT get_ProtectTargetCfgWrite(int*) override;
  HRESULT put_ProtectTargetCfgWrite(int) override;
  HRESULT get_ProtectWspWrite(int*) override;
  HRESULT put_ProtectWspWrite(int) override;
  HRESULT get_ProtectWspFlagID(ULONG, int*) override;
  HRESULT put_ProtectWspFlagID(ULONG id, int flag) override;
  HRESULT get_ProtectWspFlagKey(BSTR, BSTR, int*) override;
  HRESULT put_ProtectWspFlagKey(BSTR, BSTR, int) override;
  HRESULT get_ProtectIniFileFlagID(ULONG, int*) override;
  HRESULT put_ProtectIniFileFlagID(ULONG id, int flag) override;
  HRESULT get_ProtectIniFileFlagKey(BSTR, BSTR, int*) override;
  HRESULT put_ProtectIniFileFlagKey(BSTR, BSTR, int) override;
  HRESULT get_ProtectTargetCfgFlagID(ULONG, int*) override;
  HRESULT put_ProtectTargetCfgFlagID(ULONG id, int flag) override;
  HRESULT get_ProtectTargetCfgFlagKey(BSTR, BSTR, int*) override;
  HRESULT put_ProtectTargetCfgFlagKey(BSTR, BSTR, int) override;
  HRESULT SetLogLevel(tagZEBLogLevel level, int reads) override;

 private:
  static std::string Text(BSTR text);
  // Takes the finished text by value and moves it into calls; the answer is S_OK whatever the
  // text.
  HRESULT Record(std::string call);
  HRESULT Declare(BSTR section, BSTR key, VARIANT* def, ULONG* id, bool path);
  // The name becomes part of the recorded text: "Ini" gives put_ProtectIniFlagID, which is shorter
  // than the member's own name.
  HRESULT Protect(ULONG id, int flag, int Entry::*field, const char* name);
};

}  // namespace fakes
