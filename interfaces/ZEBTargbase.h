// The target information database "KRV.Targbase.4.5" and its entry objects: controllers (MCU),
// their cores and memory devices. Every entry answers keyed queries on its description
// (IZEBQueryEntry) and gives access to private storages below it.
//
// Conventions: names and texts are automation strings owned by the receiver; S_OK means found,
// S_FALSE missing; interface results carry one reference for the caller.
#pragma once

#include "interfaces/ZEBComponent.h"
#include "interfaces/ZEBStorage.h"
#include "platform/com/Com.h"

struct IZEBMcuInfo;
struct IZEBCoreInfo;
struct IZEBTargbase;

// The external bus mode of a memory device; its values belong to the database.
enum tagZEBExtBusMode : LONG {};

// The keyed queries of every entry object; reached only as the first members of the entry
// interfaces below, so it has no identifier of its own.
struct IZEBQueryEntry : IUnknown {
  // S_OK with the text, S_FALSE when no source holds the entry.
  virtual HRESULT QueryStringEntry(BSTR name, BSTR* value) = 0;
  // S_OK with the number, S_FALSE with the default when no source holds it.
  virtual HRESULT QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* value) = 0;
  // The read-only private information key of that name ("." the entry's own description).
  virtual HRESULT AccPrivateInfo(BSTR name, DIZEBStorage** storage) = 0;
  // The writable private configuration key of that name, created on demand ("." the entry's
  // own configuration key).
  virtual HRESULT AccPrivateConfig(BSTR name, DIZEBStorage** storage) = 0;
  virtual HRESULT RemovePrivateConfig(BSTR name) = 0;
};

// One memory device of a controller.
struct IZEBMemDevInfo : IZEBQueryEntry {
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  // S_OK enabled, S_FALSE disabled.
  virtual HRESULT IsEnabled() = 0;
  // S_OK on chip, S_FALSE external.
  virtual HRESULT IsOnChip() = 0;
  virtual HRESULT GetChipSel(ULONG* chipSel) = 0;
  virtual HRESULT GetNumOfMapVars(ULONG* count) = 0;
  virtual HRESULT GetExtBusMode(tagZEBExtBusMode* mode) = 0;
  virtual HRESULT IsRangeInfoValid() = 0;
  virtual HRESULT GetNumOfRanges(ULONG* count) = 0;
  virtual HRESULT GetRangeSize(ULONG range, ULONG* size) = 0;
  virtual HRESULT GetRangeStart(ULONG range, ULONG variant, ULONG* start) = 0;
  virtual HRESULT QueryHandler(BSTR* handler) = 0;
  virtual HRESULT GetMcuInfo(IZEBMcuInfo** mcu) = 0;
  virtual HRESULT QueryDriver(BSTR* driver) = 0;
};
KRV_INTERFACE_IID(IZEBMemDevInfo, "9F41E060-2BFA-11D4-9EE8-00105AAF26D3")

// One controller of the target.
struct IZEBMcuInfo : IZEBQueryEntry {
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT GetType(BSTR* type) = 0;
  virtual HRESULT GetStep(BSTR* step) = 0;
  virtual HRESULT GetFamily(BSTR* family) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT IsEnabled() = 0;
  virtual HRESULT GetIntClock(ULONG* clock) = 0;
  virtual HRESULT GetExtClock(ULONG* clock) = 0;
  virtual HRESULT GetHighestAddr(ULONG* address) = 0;
  virtual HRESULT GetNumOfCores(ULONG* count) = 0;
  virtual HRESULT GetCoreInfo(ULONG index, IZEBCoreInfo** core) = 0;
  virtual HRESULT GetNumOfMemDevs(ULONG* count) = 0;
  virtual HRESULT GetMemDevInfo(ULONG index, IZEBMemDevInfo** device) = 0;
  virtual HRESULT Reserved21(ULONG argument) = 0;  // E_NOTIMPL
  virtual HRESULT GetTargbase(IZEBTargbase** targbase) = 0;
};
KRV_INTERFACE_IID(IZEBMcuInfo, "B4D12820-2BF9-11D4-9EE8-00105AAF26D3")

// One core of a controller.
struct IZEBCoreInfo : IZEBQueryEntry {
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT GetType(BSTR* type) = 0;
  virtual HRESULT GetFamily(BSTR* family) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT IsEnabled() = 0;
  virtual HRESULT GetWordSize(ULONG* size) = 0;
  virtual HRESULT GetDbgSrvGuid(GUID* clsid) = 0;
  virtual HRESULT GetArchSrvGuid(GUID* clsid) = 0;
  virtual HRESULT GetSymEngGuid(GUID* clsid) = 0;
  virtual HRESULT GetCpuDbPath(BSTR* path) = 0;
  virtual HRESULT GetProtName(BSTR* name) = 0;
  virtual HRESULT GetProtDescription(BSTR* description) = 0;
  virtual HRESULT GetTargIntfGuid(GUID* clsid) = 0;
  virtual HRESULT IsMasterCore() = 0;
  virtual HRESULT GetNumOfSlaves(ULONG* count) = 0;
  virtual HRESULT GetSlaveInfo(ULONG index, IZEBCoreInfo** slave) = 0;
  virtual HRESULT GetMcuInfo(IZEBMcuInfo** mcu) = 0;
  virtual HRESULT GetMasterInfo(IZEBCoreInfo** master) = 0;
  virtual HRESULT GetVisibleName(LONG full, BSTR* name) = 0;
  virtual HRESULT GetVisibleType(BSTR* type) = 0;
  virtual HRESULT GetMultiCoreIndex(ULONG* index) = 0;
  virtual HRESULT GetCodeRamSize(ULONG* size) = 0;
  virtual HRESULT GetCodeRamStartLocal(ULONG* start) = 0;
  virtual HRESULT GetCodeRamStartGlobal(ULONG* start) = 0;
  virtual HRESULT GetDataRamSize(ULONG* size) = 0;
  virtual HRESULT GetDataRamStartLocal(ULONG* start) = 0;
  virtual HRESULT GetDataRamStartGlobal(ULONG* start) = 0;
  // S_OK when the register is known, S_FALSE when not.
  virtual HRESULT GetRegAddrFromName(BSTR name, ULONG* address) = 0;
  virtual HRESULT GetRegNameFromAddr(ULONG address, BSTR* name) = 0;
  virtual HRESULT Reserved37(ULONG, ULONG) = 0;                          // E_NOTIMPL
  virtual HRESULT Reserved38(ULONG, ULONG, ULONG, ULONG, ULONG) = 0;     // E_NOTIMPL
  // The controller information object (its special function registers).
  virtual HRESULT GetControllerInfo(IUnknown** info) = 0;
};
KRV_INTERFACE_IID(IZEBCoreInfo, "64D202C0-2BFA-11D4-9EE8-00105AAF26D3")

// The automation twins of the entry interfaces; their members belong to the database.
struct DIZEBMemDevInfo : IDispatch {};
KRV_INTERFACE_IID(DIZEBMemDevInfo, "FC0D0190-AB0B-11D3-A330-0000B45B10B3")
struct DIZEBMcuInfo : IDispatch {};
KRV_INTERFACE_IID(DIZEBMcuInfo, "FC0D0192-AB0B-11D3-A330-0000B45B10B3")
struct DIZEBCoreInfo : IDispatch {};
KRV_INTERFACE_IID(DIZEBCoreInfo, "86626210-2BFA-11D4-9EE8-00105AAF26D3")

// The database component: the component operations, then its own.
struct IZEBTargbase : IZEBComponent {
  // S_OK when a target configuration is loaded.
  virtual HRESULT IsInfoFileLoaded() = 0;
  // path: in the file to load (null or empty: let the user choose), out the file loaded.
  virtual HRESULT LoadInfoFile(BSTR* path, HWND parent) = 0;
  virtual HRESULT CreateInfoFile(BSTR* path, HWND parent, BSTR text) = 0;
  virtual HRESULT CloseInfoFile() = 0;
  virtual HRESULT EditInfoFile(BSTR path, HWND parent, BSTR text) = 0;
  virtual HRESULT GetDescription(LONG join, BSTR* description) = 0;
  virtual HRESULT GetNumOfMcus(ULONG* count) = 0;
  virtual HRESULT GetMcuInfo(ULONG index, IZEBMcuInfo** mcu) = 0;
  virtual HRESULT QueryStringEntry(BSTR name, BSTR* value) = 0;
  virtual HRESULT QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* value) = 0;
  virtual HRESULT AccPrivateConfig(BSTR name, DIZEBStorage** storage) = 0;
  virtual HRESULT RemovePrivateConfig(BSTR name) = 0;
  // S_OK with the chosen path, S_FALSE when the user cancels.
  virtual HRESULT SelTargbase(HWND parent, LONG mode, BSTR* path) = 0;
};
KRV_INTERFACE_IID(IZEBTargbase, "6610A3DE-2BDD-11D4-9EE8-00105AAF26D3")

// The database's automation interface; the members the framework calls come first, the others
// belong to the database.
struct DIZEBTargbase : IDispatch {
  virtual HRESULT get_Version(BSTR* text) = 0;
  virtual HRESULT Init() = 0;
  virtual HRESULT Cleanup() = 0;
  virtual HRESULT get_IsLoaded(VARIANT_BOOL* loaded) = 0;
  virtual HRESULT get_EditMode(VARIANT_BOOL* editMode) = 0;
  // The path of the loaded configuration; empty when none is loaded.
  virtual HRESULT get_FilePath(BSTR* path) = 0;
};
KRV_INTERFACE_IID(DIZEBTargbase, "B9AA0130-AB0D-11D3-A330-0000B45B10B3")

// Options of the database.
struct IZEBTargbaseEx : IUnknown {
  virtual HRESULT SetLoadCpuDbs(LONG load) = 0;
  virtual HRESULT GetLoadCpuDbs(LONG* load) = 0;
  virtual HRESULT SetCheckFamilyRequired(LONG check) = 0;
  virtual HRESULT GetCheckFamilyRequired(LONG* check) = 0;
};
KRV_INTERFACE_IID(IZEBTargbaseEx, "A757C7D0-8D92-432B-AF0F-3FA66F81804D")
