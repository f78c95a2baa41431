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
  HRESULT QueryStringEntry(BSTR name, BSTR* value) override {
    if (!name) return E_INVALIDARG;
    if (!value) return E_POINTER;
    if (FAILED(failWith)) return failWith;
    auto found = texts.find(platform::BstrToUtf8(name));
    if (found == texts.end()) return S_FALSE;
    return GiveText(found->second, value);
  }
  HRESULT QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* value) override {
    if (!name) return E_INVALIDARG;
    if (!value) return E_POINTER;
    if (FAILED(failWith)) return failWith;
    auto found = numbers.find(platform::BstrToUtf8(name));
    *value = found == numbers.end() ? defaultValue : found->second;
    return found == numbers.end() ? S_FALSE : S_OK;
  }
  // Not a member of every entry interface (the database has none), so not marked override.
  virtual HRESULT AccPrivateInfo(BSTR name, DIZEBStorage** storage) { return Give(info, name, storage, false); }
  HRESULT AccPrivateConfig(BSTR name, DIZEBStorage** storage) override { return Give(config, name, storage, true); }
  HRESULT RemovePrivateConfig(BSTR name) override {
    if (!name) return E_INVALIDARG;
    if (FAILED(failWith)) return failWith;
    removed.push_back(platform::BstrToUtf8(name));
    config.erase(removed.back());
    return S_OK;
  }

  HRESULT failWith = S_OK;
  std::map<std::string, std::string> texts;
  std::map<std::string, ULONG> numbers;
  std::map<std::string, platform::ComPtr<DIZEBStorage>> info, config;
  // A private configuration that is asked for and missing is made with this (when set).
  platform::ComPtr<DIZEBStorage> madeConfig;
  std::vector<std::string> removed;

 protected:
  HRESULT Text(const std::string* text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (FAILED(failWith)) return failWith;
    if (!text) return S_OK;  // provides no text: S_OK, out untouched
    return GiveText(*text, out);
  }
  HRESULT Number(ULONG value, ULONG* out, bool set = true) {
    if (!out) return E_POINTER;
    if (FAILED(failWith)) return failWith;
    if (set) *out = value;
    return S_OK;
  }
  HRESULT Flag(bool value) { return FAILED(failWith) ? failWith : value ? S_OK : S_FALSE; }

 private:
  HRESULT Give(std::map<std::string, platform::ComPtr<DIZEBStorage>>& storages, BSTR name, DIZEBStorage** out,
               bool create) {
    if (!name) return E_INVALIDARG;
    if (!out) return E_POINTER;
    *out = nullptr;
    if (FAILED(failWith)) return failWith;
    const std::string key = platform::BstrToUtf8(name);
    auto found = storages.find(key);
    if (found == storages.end()) {
      if (!create || !madeConfig) return S_FALSE;
      found = storages.emplace(key, madeConfig).first;
    }
    return found->second.CopyTo(out);
  }
};

class CFakeMemDevInfo : public platform::ObjectRoot,
                        public CFakeQueryEntry<IZEBMemDevInfo>,
                        public NoDispatch<DIZEBMemDevInfo> {
 public:
  BEGIN_COM_MAP(CFakeMemDevInfo)
    COM_INTERFACE_ENTRY(IZEBMemDevInfo)
    COM_INTERFACE_ENTRY(DIZEBMemDevInfo)
  END_COM_MAP()

  HRESULT GetName(BSTR* out) override { return Text(&name, out); }
  HRESULT GetDescription(BSTR* out) override { return Text(description.empty() ? nullptr : &description, out); }
  HRESULT IsEnabled() override { return Flag(enabled); }
  HRESULT IsOnChip() override { return Flag(onChip); }
  HRESULT GetChipSel(ULONG* out) override { return Number(0, out); }
  HRESULT GetNumOfMapVars(ULONG* out) override { return Number(1, out); }
  HRESULT GetExtBusMode(tagZEBExtBusMode* out) override { return out ? failWith : E_POINTER; }  // leaves it
  HRESULT IsRangeInfoValid() override { return E_NOTIMPL; }
  HRESULT GetNumOfRanges(ULONG* out) override { return Number(static_cast<ULONG>(ranges.size()), out); }
  HRESULT GetRangeSize(ULONG range, ULONG* out) override {
    if (range >= ranges.size()) return E_INVALIDARG;
    return Number(ranges[range].second, out);
  }
  HRESULT GetRangeStart(ULONG range, ULONG, ULONG* out) override {
    if (range >= ranges.size()) return E_INVALIDARG;
    HRESULT hr = Number(ranges[range].first, out);
    return hr == S_OK && !onChip && ranges[range].first == 0xFFFFFFFFu ? S_FALSE : hr;
  }
  HRESULT QueryHandler(BSTR* out) override { return Text(nullptr, out); }
  HRESULT GetMcuInfo(IZEBMcuInfo** out) override {
    if (!out) return E_POINTER;
    *out = mcu;
    if (mcu) mcu->AddRef();
    return mcu ? S_OK : S_FALSE;
  }
  HRESULT QueryDriver(BSTR* out) override {
    if (driver.empty()) {
      if (out) *out = nullptr;
      return S_FALSE;
    }
    return Text(&driver, out);
  }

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

  HRESULT GetName(BSTR* out) override { return Text(&name, out); }
  HRESULT GetType(BSTR* out) override { return Text(&type, out); }
  HRESULT GetFamily(BSTR* out) override { return Text(&family, out); }
  HRESULT GetDescription(BSTR* out) override { return Text(nullptr, out); }
  HRESULT IsEnabled() override { return Flag(true); }
  HRESULT GetWordSize(ULONG* out) override { return Number(4, out); }
  HRESULT GetDbgSrvGuid(GUID* out) override { return Guid(out, false); }
  HRESULT GetArchSrvGuid(GUID* out) override { return Guid(out, false); }
  HRESULT GetSymEngGuid(GUID* out) override { return Guid(out, true); }
  HRESULT GetCpuDbPath(BSTR* out) override {
    if (out) *out = nullptr;
    return cpuDb.empty() ? E_FAIL : Text(&cpuDb, out);
  }
  HRESULT GetProtName(BSTR* out) override { return Text(&name, out); }
  HRESULT GetProtDescription(BSTR* out) override { return Text(nullptr, out); }
  HRESULT GetTargIntfGuid(GUID* out) override { return Guid(out, true); }
  HRESULT IsMasterCore() override { return Flag(true); }
  HRESULT GetNumOfSlaves(ULONG* out) override { return Number(0, out); }
  HRESULT GetSlaveInfo(ULONG, IZEBCoreInfo** out) override {
    if (out) *out = nullptr;
    return S_FALSE;
  }
  HRESULT GetMcuInfo(IZEBMcuInfo** out) override {
    if (!out) return E_POINTER;
    *out = mcu;
    if (mcu) mcu->AddRef();
    return mcu ? S_OK : S_FALSE;
  }
  HRESULT GetMasterInfo(IZEBCoreInfo** out) override { return GetSlaveInfo(0, out); }
  HRESULT GetVisibleName(LONG full, BSTR* out) override {
    const std::string text = full ? "Mcu1." + name : name;
    return Text(&text, out);
  }
  HRESULT GetVisibleType(BSTR* out) override { return Text(&type, out); }
  HRESULT GetMultiCoreIndex(ULONG* out) override { return Number(0, out); }
  HRESULT GetCodeRamSize(ULONG* out) override { return Number(0, out, false); }
  HRESULT GetCodeRamStartLocal(ULONG* out) override { return Number(0, out, false); }
  HRESULT GetCodeRamStartGlobal(ULONG* out) override { return Number(0xD4000000u, out); }
  HRESULT GetDataRamSize(ULONG* out) override { return Number(0x1000, out); }
  HRESULT GetDataRamStartLocal(ULONG* out) override { return Number(0, out, false); }
  HRESULT GetDataRamStartGlobal(ULONG* out) override { return Number(0, out, false); }
  HRESULT GetRegAddrFromName(BSTR reg, ULONG* address) override {
    if (platform::BstrToUtf8(reg) != "PSW") return S_FALSE;
    return Number(0xFE04, address);
  }
  HRESULT GetRegNameFromAddr(ULONG address, BSTR* out) override {
    const std::string text = address == 0xFE04 ? "PSW" : "?";
    HRESULT hr = Text(&text, out);
    return hr == S_OK && address != 0xFE04 ? S_FALSE : hr;
  }
  HRESULT Reserved37(ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT Reserved38(ULONG, ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT GetControllerInfo(IUnknown** out) override {
    if (out) *out = nullptr;
    return E_FAIL;
  }

  std::string name = "Core", type = "Zircel-Core", family = "Zircel-Family", cpuDb;
  IZEBMcuInfo* mcu = nullptr;  // not owned

 private:
  HRESULT Guid(GUID* out, bool known) {
    if (!out) return E_POINTER;
    if (!known) return S_FALSE;
    *out = CLSID_FakeComponent;
    return S_OK;
  }
};

class CFakeMcuInfo : public platform::ObjectRoot,
                     public CFakeQueryEntry<IZEBMcuInfo>,
                     public NoDispatch<DIZEBMcuInfo> {
 public:
  BEGIN_COM_MAP(CFakeMcuInfo)
    COM_INTERFACE_ENTRY(IZEBMcuInfo)
    COM_INTERFACE_ENTRY(DIZEBMcuInfo)
  END_COM_MAP()

  HRESULT GetName(BSTR* out) override { return Text(&name, out); }
  HRESULT GetType(BSTR* out) override { return Text(&type, out); }
  HRESULT GetStep(BSTR* out) override { return Text(&step, out); }
  HRESULT GetFamily(BSTR* out) override { return Text(&family, out); }
  HRESULT GetDescription(BSTR* out) override { return Text(&type, out); }
  HRESULT IsEnabled() override { return Flag(false); }
  HRESULT GetIntClock(ULONG* out) override { return Number(40000000, out); }
  HRESULT GetExtClock(ULONG* out) override { return Number(20000000, out); }
  HRESULT GetHighestAddr(ULONG* out) override { return Number(0xFFFFFFFFu, out); }
  HRESULT GetNumOfCores(ULONG* out) override { return Number(static_cast<ULONG>(cores.size()), out); }
  HRESULT GetCoreInfo(ULONG index, IZEBCoreInfo** out) override { return Item(cores, index, out); }
  HRESULT GetNumOfMemDevs(ULONG* out) override { return Number(static_cast<ULONG>(devices.size()), out); }
  HRESULT GetMemDevInfo(ULONG index, IZEBMemDevInfo** out) override { return Item(devices, index, out); }
  HRESULT Reserved21(ULONG) override { return E_NOTIMPL; }
  HRESULT GetTargbase(IZEBTargbase** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  std::string name = "Mcu1", type = "Zircel2", step = "BB", family = "Zircel-Family";
  std::vector<platform::ComPtr<IZEBCoreInfo>> cores;
  std::vector<platform::ComPtr<IZEBMemDevInfo>> devices;

 private:
  template <class T>
  HRESULT Item(std::vector<platform::ComPtr<T>>& items, ULONG index, T** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index >= items.size()) return S_FALSE;
    return items[index].CopyTo(out);
  }
};

// A debug server whose current core is `core` (may be null).
class CFakeDebugServer : public platform::ObjectRoot, public IZEBDebugServer {
 public:
  BEGIN_COM_MAP(CFakeDebugServer)
    COM_INTERFACE_ENTRY(IZEBDebugServer)
  END_COM_MAP()
  HRESULT GetServiceObject(IUnknown** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetCoreObject(IUnknown** out) override {
    *out = nullptr;
    return core ? core.CopyTo(out) : E_FAIL;
  }
  platform::ComPtr<IUnknown> core;
};

// A host desktop whose current debug server is `server`.
class CFakeDesktop : public platform::ObjectRoot, public IZEBDesktop {
 public:
  BEGIN_COM_MAP(CFakeDesktop)
    COM_INTERFACE_ENTRY(IZEBDesktop)
  END_COM_MAP()
  HRESULT GetDebugServer(LONG which, IUnknown** out) override {
    *out = nullptr;
    asked.push_back(which);
    return server ? server.CopyTo(out) : E_FAIL;
  }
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
  HRESULT GetName(BSTR*, BSTR* name) override { return GiveText("KRVTargbase", name); }
  HRESULT GetVersion(IZEBVersionInfo**, BSTR* text) override { return GiveText("1.16.2", text); }
  HRESULT ShowAbout(HWND) override { return E_NOTIMPL; }
  HRESULT SetLogLevel(ULONG, IZEBLogSink*) override { return S_OK; }
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink*) override { return S_OK; }
  HRESULT ShowSetup(HWND, LONG* result) override {
    *result = 0;
    return S_FALSE;
  }
  HRESULT QueryCapabilities(ULONG, ULONG*, ULONG*) override { return S_OK; }
  HRESULT Init(VARIANT, VARIANT, IUnknown*) override { return S_OK; }
  HRESULT Cleanup() override { return S_OK; }
  HRESULT IsInitialized() override { return S_OK; }
  HRESULT RestoreSettings() override { return S_OK; }
  HRESULT StoreSettings() override { return S_OK; }
  HRESULT BeginCmdSequence() override { return S_OK; }
  HRESULT EndCmdSequence() override { return S_OK; }
  HRESULT ShowDiagSetup(HWND) override { return S_FALSE; }
  HRESULT Test_IZEBComponent() override { return S_OK; }

  // ---- database ----
  HRESULT IsInfoFileLoaded() override { return loaded.empty() ? S_FALSE : S_OK; }
  HRESULT LoadInfoFile(BSTR* path, HWND parent) override {
    if (!path) return E_POINTER;
    const std::string wanted = *path ? platform::BstrToUtf8(*path) : std::string("<null>");
    calls.push_back("Load:" + wanted + (parent ? ":window" : ""));
    if (wanted == "missing.cfg") return E_FAIL;
    if (wanted == "cancel.cfg") return S_FALSE;
    SysFreeString(*path);
    loaded = wanted == "<null>" || wanted.empty() ? "/targets/chosen.cfg" : wanted;
    *path = platform::AllocBstr(loaded);
    return S_OK;
  }
  HRESULT CreateInfoFile(BSTR* path, HWND parent, BSTR text) override {
    calls.push_back(std::string("Create:") + (*path ? platform::BstrToUtf8(*path) : "<null>") +
                    (parent ? ":window" : "") + ":" + (text ? platform::BstrToUtf8(text) : "<null>"));
    SysFreeString(*path);
    *path = platform::AllocBstr("/targets/new.cfg");
    return S_OK;
  }
  HRESULT CloseInfoFile() override {
    loaded.clear();
    return S_OK;
  }
  HRESULT EditInfoFile(BSTR path, HWND, BSTR text) override {
    calls.push_back("Edit:" + platform::BstrToUtf8(path) + ":" + (text ? platform::BstrToUtf8(text) : "<null>"));
    return S_OK;
  }
  HRESULT GetDescription(LONG join, BSTR* text) override {
    *text = nullptr;
    if (join) return E_INVALIDARG;
    return loaded.empty() ? S_FALSE : GiveText("Board with " + loaded, text);
  }
  HRESULT GetNumOfMcus(ULONG* count) override {
    *count = static_cast<ULONG>(mcus.size());
    return mcus.empty() ? S_FALSE : S_OK;
  }
  HRESULT GetMcuInfo(ULONG index, IZEBMcuInfo** mcu) override {
    *mcu = nullptr;
    if (index >= mcus.size()) return S_FALSE;
    return mcus[index].CopyTo(mcu);
  }
  HRESULT SelTargbase(HWND, LONG, BSTR* path) override {
    if (selection.empty()) return S_FALSE;
    return GiveText(selection, path);
  }

  // ---- automation ----
  HRESULT get_Version(BSTR* text) override { return GiveText("1.16.2", text); }
  HRESULT Init() override { return S_OK; }
  HRESULT get_IsLoaded(VARIANT_BOOL* out) override {
    *out = loaded.empty() ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_EditMode(VARIANT_BOOL* out) override {
    *out = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_FilePath(BSTR* path) override { return GiveText(loaded, path); }

  // ---- options ----
  HRESULT SetLoadCpuDbs(LONG load) override {
    loadCpuDbs = load;
    return S_OK;
  }
  HRESULT GetLoadCpuDbs(LONG* load) override {
    *load = loadCpuDbs;
    return S_OK;
  }
  HRESULT SetCheckFamilyRequired(LONG check) override {
    checkFamily = check;
    return S_OK;
  }
  HRESULT GetCheckFamilyRequired(LONG* check) override {
    *check = checkFamily;
    return S_OK;
  }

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
