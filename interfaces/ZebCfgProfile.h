// The shared configuration profile: the object through which the debugger host and every
// framework component keep their options in one configuration (entries by section and key, or by
// the id the profile hands out when an entry is declared), and the events it fires when its
// content changes.
//
// The four interface versions extend one another; the profile answers all four identifiers with
// the same pointer.
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Interface.h"
#include "platform/storage/Storage.h"

struct RegKeyHandle;
using HKEY = RegKeyHandle*;  // as platform/registry declares it

// What the profile works on (get_ProfileType): a storage, an ini file, or nothing yet.
enum tagProfileType : int32_t {
  ProfileTypeStorage = 0,
  ProfileTypeIniFile = 1,
  ProfileTypeRegistry = 2,
  ProfileTypeNone = 3,
};

// The argument of the profile's one event.
enum tagPROFILECHANGES : uint32_t {
  PROFILE_INITIALIZED = 0,  // initialised over an ini file, a storage object or a storage file
  PROFILE_LOADED = 1,       // its content was loaded
  PROFILE_SAVED = 2,        // its content was saved
  PROFILE_CLEARED = 3,      // all its sections were dropped
};

// The profile's own log level (the framework's levels: 0 off, 10 errors, 100 traces).
using tagZEBLogLevel = int32_t;

// The entry id the profile answers when there is no entry.
inline constexpr ULONG ZEBCFG_NO_ENTRY = 0xFFFFFFFF;

struct IZebCfgProfile : IUnknown {
  virtual HRESULT InitIniFileProfile(BSTR path) = 0;
  virtual HRESULT InitStgFileProfile(BSTR file, BSTR section) = 0;
  virtual HRESULT InitStgObjProfile(IStorage* storage) = 0;
  virtual HRESULT InitRegistryProfile(HKEY key, BSTR path) = 0;
  // Declares the entry (or finds it) with its default and hands out its id.
  virtual HRESULT InitEntry(BSTR section, BSTR key, VARIANT* defaultValue, ULONG* id) = 0;
  virtual HRESULT get_EntryValueID(ULONG id, VARIANT* value) = 0;
  virtual HRESULT put_EntryValueID(ULONG id, VARIANT* value) = 0;
  virtual HRESULT get_EntryValueKey(BSTR section, BSTR key, VARIANT* defaultValue, VARIANT* value) = 0;
  virtual HRESULT put_EntryValueKey(BSTR section, BSTR key, VARIANT* defaultValue, VARIANT* value) = 0;
  virtual HRESULT SaveProfile() = 0;
  virtual HRESULT LoadProfile() = 0;
  virtual HRESULT ResetProfileContent() = 0;
  // Copies the source's content into this profile.
  virtual HRESULT get_CfgProfile(IZebCfgProfile* source) = 0;
  // Empties the target and copies this profile's content into it.
  virtual HRESULT put_CfgProfile(IZebCfgProfile* target) = 0;
  virtual HRESULT InitEnumArray(ULONG id, ULONG count, BSTR* names) = 0;
};
KRV_INTERFACE_IID(IZebCfgProfile, "354ABECB-7FB1-11D3-959E-00A02457BF0F")

struct IZebCfgProfile2 : IZebCfgProfile {
  // The profile type; for an ini-file profile also its path.
  virtual HRESULT get_ProfileType(tagProfileType* type, BSTR* path) = 0;
  virtual HRESULT put_ReadOnlyFlag(ULONG id, int flag) = 0;
  virtual HRESULT get_ReadOnlyFlag(ULONG id, int* flag) = 0;
  virtual HRESULT get_WriteWspOnlyFlagID(ULONG id, int* flag) = 0;
  virtual HRESULT put_WriteWspOnlyFlagID(ULONG id, int flag) = 0;
  // Null section and key: the profile's global state.
  virtual HRESULT get_WriteWspOnlyFlagKey(BSTR section, BSTR key, int* flag) = 0;
  virtual HRESULT put_WriteWspOnlyFlagKey(BSTR section, BSTR key, int flag) = 0;
  virtual HRESULT get_WriteIniFileOnlyFlagID(ULONG id, int* flag) = 0;
  virtual HRESULT put_WriteIniFileOnlyFlagID(ULONG id, int flag) = 0;
  virtual HRESULT get_WriteIniFileOnlyFlagKey(BSTR section, BSTR key, int* flag) = 0;
  virtual HRESULT put_WriteIniFileOnlyFlagKey(BSTR section, BSTR key, int flag) = 0;
  virtual HRESULT get_WriteTargetCfgOnlyFlagID(ULONG id, int* flag) = 0;
  virtual HRESULT put_WriteTargetCfgOnlyFlagID(ULONG id, int flag) = 0;
  virtual HRESULT get_WriteTargetCfgOnlyFlagKey(BSTR section, BSTR key, int* flag) = 0;
  virtual HRESULT put_WriteTargetCfgOnlyFlagKey(BSTR section, BSTR key, int flag) = 0;
};
KRV_INTERFACE_IID(IZebCfgProfile2, "5236ED13-5A23-455A-8493-77BA11200CAD")

struct IZebCfgProfile3 : IZebCfgProfile2 {
  // As InitEntry; the entry holds a file path.
  virtual HRESULT InitPathEntry(BSTR section, BSTR key, VARIANT* defaultValue, ULONG* id) = 0;
  virtual HRESULT get_RootPathOfEntry(ULONG id, BSTR* path) = 0;
  virtual HRESULT put_RootPathOfEntry(ULONG id, BSTR path) = 0;
  virtual HRESULT get_IniFilePath(BSTR* path) = 0;
  virtual HRESULT put_InitTargetCfgStg(IUnknown* debugServer) = 0;
  // The profile storage's compound storage, lent: no reference is added.
  virtual HRESULT get_InternalRootStorage(IUnknown** storage) = 0;
};
KRV_INTERFACE_IID(IZebCfgProfile3, "690B3E96-F38F-4069-AFEA-EF0C74C93715")

struct IZebCfgProfile4 : IZebCfgProfile3 {
  virtual HRESULT get_ProtectZEBIniWrite(int* flag) = 0;
  virtual HRESULT put_ProtectZEBIniWrite(int flag) = 0;
  virtual HRESULT get_ProtectTargetCfgWrite(int* flag) = 0;
  virtual HRESULT put_ProtectTargetCfgWrite(int flag) = 0;
  virtual HRESULT get_ProtectWspWrite(int* flag) = 0;
  virtual HRESULT put_ProtectWspWrite(int flag) = 0;
  virtual HRESULT get_ProtectWspFlagID(ULONG id, int* flag) = 0;
  virtual HRESULT put_ProtectWspFlagID(ULONG id, int flag) = 0;
  virtual HRESULT get_ProtectWspFlagKey(BSTR section, BSTR key, int* flag) = 0;
  virtual HRESULT put_ProtectWspFlagKey(BSTR section, BSTR key, int flag) = 0;
  virtual HRESULT get_ProtectIniFileFlagID(ULONG id, int* flag) = 0;
  virtual HRESULT put_ProtectIniFileFlagID(ULONG id, int flag) = 0;
  virtual HRESULT get_ProtectIniFileFlagKey(BSTR section, BSTR key, int* flag) = 0;
  virtual HRESULT put_ProtectIniFileFlagKey(BSTR section, BSTR key, int flag) = 0;
  virtual HRESULT get_ProtectTargetCfgFlagID(ULONG id, int* flag) = 0;
  virtual HRESULT put_ProtectTargetCfgFlagID(ULONG id, int flag) = 0;
  virtual HRESULT get_ProtectTargetCfgFlagKey(BSTR section, BSTR key, int* flag) = 0;
  virtual HRESULT put_ProtectTargetCfgFlagKey(BSTR section, BSTR key, int flag) = 0;
  virtual HRESULT SetLogLevel(tagZEBLogLevel level, int logReads) = 0;
};
KRV_INTERFACE_IID(IZebCfgProfile4, "D154D471-6098-4E82-8345-AA854C802ED6")

// The profile's events, a dispatch interface: DISPID 1 with the change (VT_UI4).
KRV_DEFINE_GUID(DIID__ZebCfgProfileEvents, "29452883-840B-11D3-95AC-005004F6C039");
inline constexpr DISPID DISPID_ProfileChanges = 1;

// The profile for scripts: values by key and section, defaults, save and load.
struct DIZEBCfgProfile : IDispatch {
  virtual HRESULT get_ConfigParam(BSTR key, BSTR section, VARIANT* value) = 0;
  virtual HRESULT put_ConfigParam(BSTR key, BSTR section, VARIANT value) = 0;
  virtual HRESULT get_DefaultParam(BSTR key, BSTR section, VARIANT* value) = 0;
  virtual HRESULT Save() = 0;
  virtual HRESULT Load() = 0;
};
KRV_INTERFACE_IID(DIZEBCfgProfile, "071E0AA5-3D3E-4D13-801A-30BB95A7948C")
KRV_DISPATCH_TABLE(DIZEBCfgProfile);
