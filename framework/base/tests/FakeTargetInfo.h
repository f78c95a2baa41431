// Stand-ins for the target information database's entry objects, the database component and
// the debugger host's debug server and desktop. The entries answer keyed queries from maps and
// fixed fields that a test sets; `failWith` makes every member fail with that HRESULT.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/base/tests/FakeComponents.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBTargbase.h"

namespace fakes {

// The keyed queries and private storages of an entry: texts, numbers and private storages by
// name (a storage is any storage node object).
template <class I>
class CFakeQueryEntry : public I {
 public:
  HRESULT QueryStringEntry(BSTR name, BSTR* value) override;
  HRESULT QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* value) override;
  // Not a member of every entry interface (the database has none), so not marked override.
  virtual HRESULT AccPrivateInfo(BSTR name, DIZEBStorage** storage);
  HRESULT AccPrivateConfig(BSTR name, DIZEBStorage** storage) override;
  HRESULT RemovePrivateConfig(BSTR name) override;

  HRESULT failWith = S_OK;
  std::map<std::string, std::string> texts;
  std::map<std::string, ULONG> numbers;
  std::map<std::string, platform::ComPtr<DIZEBStorage>> info, config;
  // A private configuration that is asked for and missing is made with this (when set).
  platform::ComPtr<DIZEBStorage> madeConfig;
  std::vector<std::string> removed;

 protected:
  HRESULT Text(const std::string* text, BSTR* out);
  HRESULT Number(ULONG value, ULONG* out, bool set = true);
  HRESULT Flag(bool value);

 private:
  HRESULT Give(std::map<std::string, platform::ComPtr<DIZEBStorage>>& storages, BSTR name, DIZEBStorage** out,
               bool create);
};

// The entry fakes below are the only users; the members are compiled once, in FakeTargetInfo.cpp.
extern template class CFakeQueryEntry<IZEBMemDevInfo>;
extern template class CFakeQueryEntry<IZEBCoreInfo>;
extern template class CFakeQueryEntry<IZEBMcuInfo>;
extern template class CFakeQueryEntry<IZEBTargbase>;

class CFakeMemDevInfo : public platform::ObjectRoot,
                        public CFakeQueryEntry<IZEBMemDevInfo>,
                        public NoDispatch<DIZEBMemDevInfo> {
 public:
  BEGIN_COM_MAP(CFakeMemDevInfo)
    COM_INTERFACE_ENTRY(IZEBMemDevInfo)
    COM_INTERFACE_ENTRY(DIZEBMemDevInfo)
  END_COM_MAP()

  HRESULT GetName(BSTR* out) override;
  HRESULT GetDescription(BSTR* out) override;
  HRESULT IsEnabled() override;
  HRESULT IsOnChip() override;
  HRESULT GetChipSel(ULONG* out) override;
  HRESULT GetNumOfMapVars(ULONG* out) override;
  HRESULT GetExtBusMode(tagZEBExtBusMode* out) override;  // leaves it
  HRESULT IsRangeInfoValid() override;
  HRESULT GetNumOfRanges(ULONG* out) override;
  HRESULT GetRangeSize(ULONG range, ULONG* out) override;
  HRESULT GetRangeStart(ULONG range, ULONG, ULONG* out) override;
  HRESULT QueryHandler(BSTR* out) override;
  HRESULT GetMcuInfo(IZEBMcuInfo** out) override;
  HRESULT QueryDriver(BSTR* out) override;

  std::string name = "IROM", description, driver;
  bool enabled = true, onChip = true;
  std::vector<std::pair<ULONG, ULONG>> ranges;  // start, size
  IZEBMcuInfo* mcu = nullptr;                   // not owned
};

class CFakeCoreInfo : public platform::ObjectRoot,
                      public CFakeQueryEntry<IZEBCoreInfo>,
                      public NoDispatch<DIZEBCoreInfo> {
 public:
  BEGIN_COM_MAP(CFakeCoreInfo)
    COM_INTERFACE_ENTRY(IZEBCoreInfo)
  END_COM_MAP()

  HRESULT GetName(BSTR* out) override;
  HRESULT GetType(BSTR* out) override;
  HRESULT GetFamily(BSTR* out) override;
  HRESULT GetDescription(BSTR* out) override;
  HRESULT IsEnabled() override;
  HRESULT GetWordSize(ULONG* out) override;
  HRESULT GetDbgSrvGuid(GUID* out) override;
  HRESULT GetArchSrvGuid(GUID* out) override;
  HRESULT GetSymEngGuid(GUID* out) override;
  HRESULT GetCpuDbPath(BSTR* out) override;
  HRESULT GetProtName(BSTR* out) override;
  HRESULT GetProtDescription(BSTR* out) override;
  HRESULT GetTargIntfGuid(GUID* out) override;
  HRESULT IsMasterCore() override;
  HRESULT GetNumOfSlaves(ULONG* out) override;
  HRESULT GetSlaveInfo(ULONG, IZEBCoreInfo** out) override;
  HRESULT GetMcuInfo(IZEBMcuInfo** out) override;
  HRESULT GetMasterInfo(IZEBCoreInfo** out) override;
  HRESULT GetVisibleName(LONG full, BSTR* out) override;
  HRESULT GetVisibleType(BSTR* out) override;
  HRESULT GetMultiCoreIndex(ULONG* out) override;
  HRESULT GetCodeRamSize(ULONG* out) override;
  HRESULT GetCodeRamStartLocal(ULONG* out) override;
  HRESULT GetCodeRamStartGlobal(ULONG* out) override;
  HRESULT GetDataRamSize(ULONG* out) override;
  HRESULT GetDataRamStartLocal(ULONG* out) override;
  HRESULT GetDataRamStartGlobal(ULONG* out) override;
  HRESULT GetRegAddrFromName(BSTR reg, ULONG* address) override;
  HRESULT GetRegNameFromAddr(ULONG address, BSTR* out) override;
  HRESULT Reserved37(ULONG, ULONG) override;
  HRESULT Reserved38(ULONG, ULONG, ULONG, ULONG, ULONG) override;
  HRESULT GetControllerInfo(IUnknown** out) override;

  std::string name = "Core", type = "Zircel-Core", family = "Zircel-Family", cpuDb;
  // Register addresses by name; while empty only "PSW" (0xFE04) is known.
  std::map<std::string, ULONG> registerAddresses;
  IZEBMcuInfo* mcu = nullptr;  // not owned
  platform::ComPtr<IUnknown> controllerInfo;  // none: E_FAIL

 private:
  HRESULT Guid(GUID* out, bool known);
};

class CFakeMcuInfo : public platform::ObjectRoot,
                     public CFakeQueryEntry<IZEBMcuInfo>,
                     public NoDispatch<DIZEBMcuInfo> {
 public:
  BEGIN_COM_MAP(CFakeMcuInfo)
    COM_INTERFACE_ENTRY(IZEBMcuInfo)
    COM_INTERFACE_ENTRY(DIZEBMcuInfo)
  END_COM_MAP()

  HRESULT GetName(BSTR* out) override;
  HRESULT GetType(BSTR* out) override;
  HRESULT GetStep(BSTR* out) override;
  HRESULT GetFamily(BSTR* out) override;
  HRESULT GetDescription(BSTR* out) override;
  HRESULT IsEnabled() override;
  HRESULT GetIntClock(ULONG* out) override;
  HRESULT GetExtClock(ULONG* out) override;
  HRESULT GetHighestAddr(ULONG* out) override;
  HRESULT GetNumOfCores(ULONG* out) override;
  HRESULT GetCoreInfo(ULONG index, IZEBCoreInfo** out) override;
  HRESULT GetNumOfMemDevs(ULONG* out) override;
  HRESULT GetMemDevInfo(ULONG index, IZEBMemDevInfo** out) override;
  HRESULT Reserved21(ULONG) override;
  HRESULT GetTargbase(IZEBTargbase** out) override;

  std::string name = "Mcu1", type = "Zircel2", step = "BB", family = "Zircel-Family";
  ULONG highestAddress = 0xFFFFFFFF;
  std::vector<platform::ComPtr<IZEBCoreInfo>> cores;
  std::vector<platform::ComPtr<IZEBMemDevInfo>> devices;

 private:
  template <class T>
  HRESULT Item(std::vector<platform::ComPtr<T>>& items, ULONG index, T** out);
};

// A debug server whose current core is `core` (may be null) and whose host offers the service
// object `service` (none: E_NOTIMPL).
class CFakeDebugServer : public platform::ObjectRoot, public IZEBDebugServer {
 public:
  BEGIN_COM_MAP(CFakeDebugServer)
    COM_INTERFACE_ENTRY(IZEBDebugServer)
  END_COM_MAP()
  HRESULT GetServiceObject(IUnknown** out) override;
  HRESULT GetCoreObject(IUnknown** out) override;
  platform::ComPtr<IUnknown> core;
  platform::ComPtr<IUnknown> service;
};

// A host desktop whose current debug server is `server`.
class CFakeDesktop : public platform::ObjectRoot, public IZEBDesktop {
 public:
  BEGIN_COM_MAP(CFakeDesktop)
    COM_INTERFACE_ENTRY(IZEBDesktop)
  END_COM_MAP()
  HRESULT GetDebugServer(LONG which, IUnknown** out) override;
  platform::ComPtr<IUnknown> server;
  std::vector<LONG> asked;
};

// The database component with a loaded configuration of `mcus`, its own keys and options.
class CFakeTargbase : public platform::ObjectRoot,
                      public CFakeQueryEntry<IZEBTargbase>,
                      public NoDispatch<DIZEBTargbase>,
                      public IZEBTargbaseEx {
 public:
  BEGIN_COM_MAP(CFakeTargbase)
    COM_INTERFACE_ENTRY(IZEBTargbase)
    COM_INTERFACE_ENTRY(IZEBComponent)
    COM_INTERFACE_ENTRY(DIZEBTargbase)
    COM_INTERFACE_ENTRY(IZEBTargbaseEx)
  END_COM_MAP()

  // ---- component ----
  HRESULT GetName(BSTR*, BSTR* name) override;
  HRESULT GetVersion(IZEBVersionInfo**, BSTR* text) override;
  HRESULT ShowAbout(HWND) override;
  HRESULT SetLogLevel(ULONG, IZEBLogSink*) override;
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink*) override;
  HRESULT ShowSetup(HWND, LONG* result) override;
  HRESULT QueryCapabilities(ULONG, ULONG*, ULONG*) override;
  HRESULT Init(VARIANT, VARIANT, IUnknown*) override;
  HRESULT Cleanup() override;
  HRESULT IsInitialized() override;
  HRESULT RestoreSettings() override;
  HRESULT StoreSettings() override;
  HRESULT BeginCmdSequence() override;
  HRESULT EndCmdSequence() override;
  HRESULT ShowDiagSetup(HWND) override;
  HRESULT Test_IZEBComponent() override;

  // ---- database ----
  HRESULT IsInfoFileLoaded() override;
  HRESULT LoadInfoFile(BSTR* path, HWND parent) override;
  HRESULT CreateInfoFile(BSTR* path, HWND parent, BSTR text) override;
  HRESULT CloseInfoFile() override;
  HRESULT EditInfoFile(BSTR path, HWND, BSTR text) override;
  HRESULT GetDescription(LONG join, BSTR* text) override;
  HRESULT GetNumOfMcus(ULONG* count) override;
  HRESULT GetMcuInfo(ULONG index, IZEBMcuInfo** mcu) override;
  HRESULT SelTargbase(HWND, LONG, BSTR* path) override;

  // ---- automation ----
  HRESULT get_Version(BSTR* text) override;
  HRESULT Init() override;
  HRESULT get_IsLoaded(VARIANT_BOOL* out) override;
  HRESULT get_EditMode(VARIANT_BOOL* out) override;
  HRESULT get_FilePath(BSTR* path) override;

  // ---- options ----
  HRESULT SetLoadCpuDbs(LONG load) override;
  HRESULT GetLoadCpuDbs(LONG* load) override;
  HRESULT SetCheckFamilyRequired(LONG check) override;
  HRESULT GetCheckFamilyRequired(LONG* check) override;

  std::string loaded, selection;
  std::vector<std::string> calls;
  std::vector<platform::ComPtr<IZEBMcuInfo>> mcus;
  LONG loadCpuDbs = 1, checkFamily = 0;
};

// The same database without the automation and option interfaces.
class CFakeTargbaseBare : public CFakeTargbase {
 public:
  BEGIN_COM_MAP(CFakeTargbaseBare)
    COM_INTERFACE_ENTRY(IZEBTargbase)
    COM_INTERFACE_ENTRY(IZEBComponent)
  END_COM_MAP()
};

}  // namespace fakes
