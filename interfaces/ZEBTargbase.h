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

// The automation twins of the entry interfaces and of the database. Their members lie in the
// order the database serves them (the interface wrappers of the framework header call them by
// place); a member the object does not serve answers E_NOTIMPL.
struct DIZEBMemDevInfo : IDispatch {
  virtual HRESULT GetName(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT GetDescription(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT SetDescription(BSTR) { return E_NOTIMPL; }
  // 1 when the device is disabled, 0 when it is enabled.
  virtual HRESULT IsEnabled(LONG*) { return E_NOTIMPL; }
  virtual HRESULT SetEnabled(LONG) { return E_NOTIMPL; }
  // 1 for an external device, 0 for an internal one.
  virtual HRESULT IsOnChip(LONG*) { return E_NOTIMPL; }
  virtual HRESULT Reserved13() { return E_NOTIMPL; }
  virtual HRESULT GetNumOfMapVars(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT Reserved15(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT GetNumOfRanges(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT GetRangeSize(ULONG /*range*/, ULONG*) { return E_NOTIMPL; }
  virtual HRESULT SetRangeSize(ULONG /*range*/, ULONG /*size*/) { return E_NOTIMPL; }
  virtual HRESULT GetRangeStart(ULONG /*range*/, ULONG /*variant*/, ULONG*) { return E_NOTIMPL; }
  virtual HRESULT SetRangeStart(ULONG /*range*/, ULONG /*variant*/, ULONG /*start*/) { return E_NOTIMPL; }
  virtual HRESULT AddRange(ULONG /*start*/, ULONG /*size*/) { return E_NOTIMPL; }
  virtual HRESULT RemoveRange(ULONG /*range*/) { return E_NOTIMPL; }
  virtual HRESULT QueryHandler(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT QueryStringEntry(BSTR /*name*/, BSTR*) { return E_NOTIMPL; }
  virtual HRESULT QueryNumEntry(BSTR /*name*/, ULONG /*defaultValue*/, ULONG*) { return E_NOTIMPL; }
  virtual HRESULT GetMcuInfo(IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT Remove() { return E_NOTIMPL; }
  virtual HRESULT WriteStringEntry(BSTR /*name*/, BSTR /*value*/) { return E_NOTIMPL; }
  virtual HRESULT WriteNumEntry(BSTR /*name*/, ULONG /*value*/) { return E_NOTIMPL; }
  virtual HRESULT Reserved30(LONG, LONG) { return E_NOTIMPL; }
};
KRV_INTERFACE_IID(DIZEBMemDevInfo, "FC0D0190-AB0B-11D3-A330-0000B45B10B3")

struct DIZEBCoreInfo;

struct DIZEBMcuInfo : IDispatch {
  virtual HRESULT GetName(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT GetType(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT GetStep(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT Reserved10(BSTR) { return E_NOTIMPL; }
  virtual HRESULT GetFamily(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT GetDescription(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT Reserved13(BSTR) { return E_NOTIMPL; }
  // 1 enabled, 0 disabled.
  virtual HRESULT IsEnabled(LONG*) { return E_NOTIMPL; }
  virtual HRESULT SetEnabled(LONG) { return E_NOTIMPL; }
  virtual HRESULT GetIntClock(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT SetIntClock(ULONG) { return E_NOTIMPL; }
  virtual HRESULT GetExtClock(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT Reserved19(LONG) { return E_NOTIMPL; }
  virtual HRESULT GetHighestAddr(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT GetNumOfCores(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT GetCoreInfo(ULONG /*index*/, IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT Reserved23() { return E_NOTIMPL; }
  virtual HRESULT GetNumOfMemDevs(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT GetMemDevInfo(ULONG /*index*/, IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT Reserved26() { return E_NOTIMPL; }
  virtual HRESULT AddMemDev(BSTR /*name*/, IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT QueryStringEntry(BSTR /*name*/, BSTR*) { return E_NOTIMPL; }
  virtual HRESULT QueryNumEntry(BSTR /*name*/, ULONG /*defaultValue*/, ULONG*) { return E_NOTIMPL; }
  virtual HRESULT Reserved30(LONG) { return E_NOTIMPL; }
  virtual HRESULT Remove() { return E_NOTIMPL; }
  virtual HRESULT WriteStringEntry(BSTR /*name*/, BSTR /*value*/) { return E_NOTIMPL; }
  virtual HRESULT WriteNumEntry(BSTR /*name*/, ULONG /*value*/) { return E_NOTIMPL; }
  virtual HRESULT Reserved34(LONG, LONG) { return E_NOTIMPL; }
  // A text key is a name, a number an index; S_FALSE when nothing is found.
  virtual HRESULT GetCoreInfoEx(VARIANT /*key*/, DIZEBCoreInfo**) { return E_NOTIMPL; }
  virtual HRESULT GetMemDevInfoEx(VARIANT /*key*/, DIZEBMemDevInfo**) { return E_NOTIMPL; }
};
KRV_INTERFACE_IID(DIZEBMcuInfo, "FC0D0192-AB0B-11D3-A330-0000B45B10B3")

// A register of a CPU database.
struct DIZEBRegInfo : IDispatch {
  virtual HRESULT GetName(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT GetAddress(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT GetResetValue(VARIANT*) { return E_NOTIMPL; }
  virtual HRESULT GetWidth(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT IsReadOnly(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT GetMask(VARIANT*) { return E_NOTIMPL; }  // VT_UI8
  virtual HRESULT GetFieldCount(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT IsWriteOnly(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT IsVolatile(VARIANT_BOOL*) { return E_NOTIMPL; }
  virtual HRESULT IsProtected(VARIANT_BOOL*) { return E_NOTIMPL; }
};
KRV_INTERFACE_IID(DIZEBRegInfo, "9A664F8E-52E3-4644-B715-9C23345FE92C")

struct DIZEBCoreInfo : IDispatch {
  virtual HRESULT GetName(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT GetType(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT GetFamily(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT GetDescription(BSTR*) { return E_NOTIMPL; }
  // 1 enabled, 0 disabled.
  virtual HRESULT IsEnabled(LONG*) { return E_NOTIMPL; }
  virtual HRESULT SetEnabled(LONG) { return E_NOTIMPL; }
  virtual HRESULT GetWordSize(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT GetProtName(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT SetProtocol(BSTR) { return E_NOTIMPL; }
  virtual HRESULT GetProtDescription(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT IsMasterCore(LONG*) { return E_NOTIMPL; }
  virtual HRESULT GetNumOfSlaves(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT GetSlaveInfo(ULONG /*index*/, IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT Reserved20() { return E_NOTIMPL; }
  virtual HRESULT QueryStringEntry(BSTR /*name*/, BSTR*) { return E_NOTIMPL; }
  virtual HRESULT QueryNumEntry(BSTR /*name*/, ULONG /*defaultValue*/, ULONG*) { return E_NOTIMPL; }
  virtual HRESULT GetMcuInfo(IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT GetMasterInfo(IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT AddSlave(BSTR /*core*/) { return E_NOTIMPL; }
  virtual HRESULT RemoveSlave(BSTR /*core*/) { return E_NOTIMPL; }
  virtual HRESULT WriteStringEntry(BSTR /*name*/, BSTR /*value*/) { return E_NOTIMPL; }
  virtual HRESULT WriteNumEntry(BSTR /*name*/, ULONG /*value*/) { return E_NOTIMPL; }
  virtual HRESULT Reserved29(LONG, LONG) { return E_NOTIMPL; }
  // For full 1: the stored full name, else the controller's name, "." and the display name.
  virtual HRESULT GetVisibleName(LONG /*full*/, BSTR*) { return E_NOTIMPL; }
  virtual HRESULT GetVisibleType(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT GetControllerInfo(IDispatch**) { return E_NOTIMPL; }
  // Queries of the core's CPU database (S_FALSE without one).
  virtual HRESULT GetCpuDbName(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT GetCpuDbRegCount(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT GetRegAddrFromName(BSTR /*name*/, ULONG*) { return E_NOTIMPL; }
  virtual HRESULT GetRegNameFromAddr(ULONG /*address*/, BSTR*) { return E_NOTIMPL; }
  virtual HRESULT Reserved37(VARIANT /*key*/, LONG) { return E_NOTIMPL; }
  // A text key is a register name, a number an index.
  virtual HRESULT GetRegInfo(VARIANT /*key*/, DIZEBRegInfo**) { return E_NOTIMPL; }
  virtual HRESULT Reserved39(IUnknown**) { return E_NOTIMPL; }
  virtual HRESULT Reserved40(LONG, IUnknown**) { return E_NOTIMPL; }
};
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
  // The members below belong to the database; one it does not serve answers E_NOTIMPL.
  virtual HRESULT LoadFile(BSTR /*path*/) { return E_NOTIMPL; }
  // With create set, a new empty configuration is written and opened (S_FALSE).
  virtual HRESULT OpenFile(BSTR /*path*/, LONG /*create*/) { return E_NOTIMPL; }
  virtual HRESULT CloseFile() { return E_NOTIMPL; }
  virtual HRESULT get_Description(BSTR*) { return E_NOTIMPL; }
  virtual HRESULT put_Description(BSTR) { return E_NOTIMPL; }
  virtual HRESULT get_NumOfMcus(ULONG*) { return E_NOTIMPL; }
  virtual HRESULT get_McuInfo(ULONG /*index*/, IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT Reserved14(LONG) { return E_NOTIMPL; }
  virtual HRESULT QueryStringEntry(BSTR /*name*/, BSTR*) { return E_NOTIMPL; }
  virtual HRESULT QueryNumEntry(BSTR /*name*/, ULONG /*defaultValue*/, ULONG*) { return E_NOTIMPL; }
  virtual HRESULT AddMcu(BSTR /*name*/, BSTR /*family*/, BSTR /*type*/, IDispatch**) { return E_NOTIMPL; }
  virtual HRESULT WriteStringEntry(BSTR /*name*/, BSTR /*value*/) { return E_NOTIMPL; }
  virtual HRESULT WriteNumEntry(BSTR /*name*/, ULONG /*value*/) { return E_NOTIMPL; }
  virtual HRESULT Reserved20(LONG, LONG) { return E_NOTIMPL; }
  // A text selector names a controller, a number is an index; S_FALSE when there is none.
  virtual HRESULT get_Mcu(VARIANT /*selector*/, DIZEBMcuInfo**) { return E_NOTIMPL; }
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

// The database's event: a controller was added or removed.
struct _IZEBTargbaseEvents : IUnknown {
  virtual HRESULT OnMcuListChanged(IZEBTargbase* targbase) = 0;
};
KRV_INTERFACE_IID(_IZEBTargbaseEvents, "3BA69670-442B-11D4-BB8A-00400141A0CE")

// A controller's event: its contents changed (loaded again, a memory device added or removed).
struct _IZEBMcuInfoEvents : IUnknown {
  virtual HRESULT OnMcuInfoChanged(IZEBMcuInfo* mcu) = 0;
};
KRV_INTERFACE_IID(_IZEBMcuInfoEvents, "E3A62920-442A-11D4-BB8A-00400141A0CE")

// The automation tables of the database's interfaces (targbase).
KRV_DISPATCH_TABLE(DIZEBTargbase);
KRV_DISPATCH_TABLE(DIZEBMcuInfo);
KRV_DISPATCH_TABLE(DIZEBCoreInfo);
KRV_DISPATCH_TABLE(DIZEBMemDevInfo);
