// The bodies of the fake target information entries, the fake database, debug server and desktop.
#include "framework/base/tests/FakeTargetInfo.h"

namespace fakes {

// Arguments are checked first, then failWith, then the map. An unknown name answers S_FALSE
// without writing *value, so the caller must have set it beforehand.
template <class I>
HRESULT CFakeQueryEntry<I>::QueryStringEntry(BSTR name, BSTR* value) {
  if (!name) return E_INVALIDARG;
  if (!value) return E_POINTER;
  // Only failure codes take effect here; a success code such as S_FALSE in failWith is ignored and
  // the lookup goes on.
  if (FAILED(failWith)) return failWith;
  auto found = texts.find(platform::BstrToUtf8(name));
  if (found == texts.end()) return S_FALSE;
  return GiveText(found->second, value);
}

// Unlike the text query, an unknown name still writes a value, the default, and answers S_FALSE. A
// stored number equal to the default answers S_OK, so the two cases can be told apart.
template <class I>
HRESULT CFakeQueryEntry<I>::QueryNumEntry(BSTR name, ULONG defaultValue, ULONG* value) {
  if (!name) return E_INVALIDARG;
  if (!value) return E_POINTER;
  if (FAILED(failWith)) return failWith;
  auto found = numbers.find(platform::BstrToUtf8(name));
  *value = found == numbers.end() ? defaultValue : found->second;
  return found == numbers.end() ? S_FALSE : S_OK;
}

// Looks up only what the test put into info; an unknown name answers S_FALSE and is not created.
template <class I>
HRESULT CFakeQueryEntry<I>::AccPrivateInfo(BSTR name, DIZEBStorage** storage) {
  return Give(info, name, storage, false);
}

// An unknown name is created here if the test has set madeConfig; see Give.
template <class I>
HRESULT CFakeQueryEntry<I>::AccPrivateConfig(BSTR name, DIZEBStorage** storage) {
  return Give(config, name, storage, true);
}

template <class I>
HRESULT CFakeQueryEntry<I>::RemovePrivateConfig(BSTR name) {
  if (!name) return E_INVALIDARG;
  if (FAILED(failWith)) return failWith;
  // The name is recorded even when no such configuration exists; erase then does nothing and the
  // answer is still S_OK.
  removed.push_back(platform::BstrToUtf8(name));
  config.erase(removed.back());
  return S_OK;
}

// Clears *out before looking at failWith, so a caller that frees the string after a failure frees
// null. A null text means the entry has none, which differs from an empty text.
template <class I>
HRESULT CFakeQueryEntry<I>::Text(const std::string* text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (FAILED(failWith)) return failWith;
  if (!text) return S_OK;  // provides no text: S_OK, out untouched
  return GiveText(*text, out);
}

// With set false the answer is S_OK but *out keeps the caller's value, which lets a test check
// that the caller initialised it.
template <class I>
HRESULT CFakeQueryEntry<I>::Number(ULONG value, ULONG* out, bool set) {
  if (!out) return E_POINTER;
  if (FAILED(failWith)) return failWith;
  if (set) *out = value;
  return S_OK;
}

// A failure in failWith wins over the flag; otherwise true is S_OK and false is S_FALSE. Both of
// those pass SUCCEEDED, so callers must compare with S_OK.
template <class I>
HRESULT CFakeQueryEntry<I>::Flag(bool value) {
  return FAILED(failWith) ? failWith : value ? S_OK : S_FALSE;
}

// Shared by the info and config lookups. *out is null on every path past the argument checks that
// does not hand out a storage.
template <class I>
HRESULT CFakeQueryEntry<I>::Give(std::map<std::string, platform::ComPtr<DIZEBStorage>>& storages, BSTR name,
                                 DIZEBStorage** out, bool create) {
  if (!name) return E_INVALIDARG;
  if (!out) return E_POINTER;
  *out = nullptr;
  if (FAILED(failWith)) return failWith;
  const std::string key = platform::BstrToUtf8(name);
  auto found = storages.find(key);
  if (found == storages.end()) {
    if (!create || !madeConfig) return S_FALSE;
    // Each newly created name gets the same madeConfig object, so what is written under one new
    // name shows under another. The entry stays in the map until RemovePrivateConfig erases it.
    found = storages.emplace(key, madeConfig).first;
  }
  return found->second.CopyTo(out);
}

// The template bodies are in this .cpp, so other files can link only the interfaces instantiated
// here. A fake entry over a further interface needs its own line.
template class CFakeQueryEntry<IZEBMemDevInfo>;
template class CFakeQueryEntry<IZEBCoreInfo>;
template class CFakeQueryEntry<IZEBMcuInfo>;
template class CFakeQueryEntry<IZEBTargbase>;

HRESULT CFakeMemDevInfo::GetName(BSTR* out) { return Text(&name, out); }

// An empty description is passed as null, so the caller gets S_OK with a null string.
HRESULT CFakeMemDevInfo::GetDescription(BSTR* out) { return Text(description.empty() ? nullptr : &description, out); }

HRESULT CFakeMemDevInfo::IsEnabled() { return Flag(enabled); }

HRESULT CFakeMemDevInfo::IsOnChip() { return Flag(onChip); }

HRESULT CFakeMemDevInfo::GetChipSel(ULONG* out) { return Number(0, out); }

HRESULT CFakeMemDevInfo::GetNumOfMapVars(ULONG* out) { return Number(1, out); }

// Returns failWith as it stands, success codes included, and leaves *out unwritten.
HRESULT CFakeMemDevInfo::GetExtBusMode(tagZEBExtBusMode* out) { return out ? failWith : E_POINTER; }

HRESULT CFakeMemDevInfo::IsRangeInfoValid() { return E_NOTIMPL; }

HRESULT CFakeMemDevInfo::GetNumOfRanges(ULONG* out) { return Number(static_cast<ULONG>(ranges.size()), out); }

// Each range is a pair of start and size. The index is checked before out and failWith, so a bad
// index answers E_INVALIDARG even when another failure is set.
HRESULT CFakeMemDevInfo::GetRangeSize(ULONG range, ULONG* out) {
  if (range >= ranges.size()) return E_INVALIDARG;
  return Number(ranges[range].second, out);
}

HRESULT CFakeMemDevInfo::GetRangeStart(ULONG range, ULONG, ULONG* out) {
  if (range >= ranges.size()) return E_INVALIDARG;
  HRESULT hr = Number(ranges[range].first, out);
  // A start of 0xFFFFFFFF on a device that is not on chip is still written but answered with
  // S_FALSE; the same start on an on-chip device gives S_OK. Testing hr first keeps a failure from
  // Number intact.
  return hr == S_OK && !onChip && ranges[range].first == 0xFFFFFFFFu ? S_FALSE : hr;
}

HRESULT CFakeMemDevInfo::QueryHandler(BSTR* out) { return Text(nullptr, out); }

HRESULT CFakeMemDevInfo::GetMcuInfo(IZEBMcuInfo** out) {
  if (!out) return E_POINTER;
  *out = mcu;
  // The reference is added for the caller, who has to release it. failWith plays no part here.
  if (mcu) mcu->AddRef();
  return mcu ? S_OK : S_FALSE;
}

HRESULT CFakeMemDevInfo::QueryDriver(BSTR* out) {
  // With no driver set the answer is S_FALSE whatever failWith holds, and a null out is accepted.
  // Once a driver is set, Text applies its usual checks.
  if (driver.empty()) {
    if (out) *out = nullptr;
    return S_FALSE;
  }
  return Text(&driver, out);
}

HRESULT CFakeCoreInfo::GetName(BSTR* out) { return Text(&name, out); }

HRESULT CFakeCoreInfo::GetType(BSTR* out) { return Text(&type, out); }

HRESULT CFakeCoreInfo::GetFamily(BSTR* out) { return Text(&family, out); }

HRESULT CFakeCoreInfo::GetDescription(BSTR* out) { return Text(nullptr, out); }

HRESULT CFakeCoreInfo::IsEnabled() { return Flag(true); }

HRESULT CFakeCoreInfo::GetWordSize(ULONG* out) { return Number(4, out); }

HRESULT CFakeCoreInfo::GetDbgSrvGuid(GUID* out) { return Guid(out, false); }

HRESULT CFakeCoreInfo::GetArchSrvGuid(GUID* out) { return Guid(out, false); }

HRESULT CFakeCoreInfo::GetSymEngGuid(GUID* out) { return Guid(out, true); }

// An empty cpuDb gives E_FAIL ahead of failWith and even for a null out, whereas other absent
// texts answer S_OK or S_FALSE.
HRESULT CFakeCoreInfo::GetCpuDbPath(BSTR* out) {
  if (out) *out = nullptr;
  return cpuDb.empty() ? E_FAIL : Text(&cpuDb, out);
}

HRESULT CFakeCoreInfo::GetProtName(BSTR* out) { return Text(&name, out); }

HRESULT CFakeCoreInfo::GetProtDescription(BSTR* out) { return Text(nullptr, out); }

HRESULT CFakeCoreInfo::GetTargIntfGuid(GUID* out) { return Guid(out, true); }

HRESULT CFakeCoreInfo::IsMasterCore() { return Flag(true); }

HRESULT CFakeCoreInfo::GetNumOfSlaves(ULONG* out) { return Number(0, out); }

// Agrees with GetNumOfSlaves answering 0: no index has a slave. GetMasterInfo reuses this answer.
HRESULT CFakeCoreInfo::GetSlaveInfo(ULONG, IZEBCoreInfo** out) {
  if (out) *out = nullptr;
  return S_FALSE;
}

HRESULT CFakeCoreInfo::GetMcuInfo(IZEBMcuInfo** out) {
  if (!out) return E_POINTER;
  *out = mcu;
  if (mcu) mcu->AddRef();
  return mcu ? S_OK : S_FALSE;
}

HRESULT CFakeCoreInfo::GetMasterInfo(IZEBCoreInfo** out) { return GetSlaveInfo(0, out); }

// The prefix is fixed and not taken from the mcu's name: a core named "Core0" gives "Mcu1.Core0"
// when full is nonzero.
HRESULT CFakeCoreInfo::GetVisibleName(LONG full, BSTR* out) {
  const std::string text = full ? "Mcu1." + name : name;
  return Text(&text, out);
}

HRESULT CFakeCoreInfo::GetVisibleType(BSTR* out) { return Text(&type, out); }

HRESULT CFakeCoreInfo::GetMultiCoreIndex(ULONG* out) { return Number(0, out); }

// Passing false answers S_OK without writing, unlike GetMultiCoreIndex, which really writes 0.
HRESULT CFakeCoreInfo::GetCodeRamSize(ULONG* out) { return Number(0, out, false); }

HRESULT CFakeCoreInfo::GetCodeRamStartLocal(ULONG* out) { return Number(0, out, false); }

HRESULT CFakeCoreInfo::GetCodeRamStartGlobal(ULONG* out) { return Number(0xD4000000u, out); }

HRESULT CFakeCoreInfo::GetDataRamSize(ULONG* out) { return Number(0x1000, out); }

HRESULT CFakeCoreInfo::GetDataRamStartLocal(ULONG* out) { return Number(0, out, false); }

HRESULT CFakeCoreInfo::GetDataRamStartGlobal(ULONG* out) { return Number(0, out, false); }

HRESULT CFakeCoreInfo::GetRegAddrFromName(BSTR reg, ULONG* address) {
  // Filling registerAddresses replaces the built-in register: with only "CP" in the map, "PSW"
  // answers S_FALSE. While the map is empty, only "PSW" is known.
  if (!registerAddresses.empty()) {
    auto it = registerAddresses.find(platform::BstrToUtf8(reg));
    if (it == registerAddresses.end()) return S_FALSE;
    return Number(it->second, address);
  }
  if (platform::BstrToUtf8(reg) != "PSW") return S_FALSE;
  return Number(0xFE04, address);
}

// Does not consult registerAddresses, so registers from that map cannot be turned back into names.
// Other addresses than 0xFE04 write "?" and answer S_FALSE, unless Text failed, whose code is
// kept.
HRESULT CFakeCoreInfo::GetRegNameFromAddr(ULONG address, BSTR* out) {
  const std::string text = address == 0xFE04 ? "PSW" : "?";
  HRESULT hr = Text(&text, out);
  return hr == S_OK && address != 0xFE04 ? S_FALSE : hr;
}

HRESULT CFakeCoreInfo::Reserved37(ULONG, ULONG) { return E_NOTIMPL; }

HRESULT CFakeCoreInfo::Reserved38(ULONG, ULONG, ULONG, ULONG, ULONG) { return E_NOTIMPL; }

HRESULT CFakeCoreInfo::GetControllerInfo(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A missing controller is a failure here, not the S_FALSE that a missing mcu gets.
  if (!controllerInfo) return E_FAIL;
  return controllerInfo.CopyTo(out);
}

// An unknown GUID answers S_FALSE and leaves *out unwritten. Known ones share the same class,
// CLSID_FakeComponent, and failWith is not consulted.
HRESULT CFakeCoreInfo::Guid(GUID* out, bool known) {
  if (!out) return E_POINTER;
  if (!known) return S_FALSE;
  *out = CLSID_FakeComponent;
  return S_OK;
}

// Serves cores and memory devices alike. An index past the end answers S_FALSE with a null
// pointer, not the E_INVALIDARG that the range methods give.
template <class T>
HRESULT CFakeMcuInfo::Item(std::vector<platform::ComPtr<T>>& items, ULONG index, T** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (index >= items.size()) return S_FALSE;
  return items[index].CopyTo(out);
}

HRESULT CFakeMcuInfo::GetName(BSTR* out) { return Text(&name, out); }

HRESULT CFakeMcuInfo::GetType(BSTR* out) { return Text(&type, out); }

HRESULT CFakeMcuInfo::GetStep(BSTR* out) { return Text(&step, out); }

HRESULT CFakeMcuInfo::GetFamily(BSTR* out) { return Text(&family, out); }

HRESULT CFakeMcuInfo::GetDescription(BSTR* out) { return Text(&type, out); }

// This mcu counts as disabled: the answer is S_FALSE, or failWith if that is a failure.
HRESULT CFakeMcuInfo::IsEnabled() { return Flag(false); }

HRESULT CFakeMcuInfo::GetIntClock(ULONG* out) { return Number(40000000, out); }

HRESULT CFakeMcuInfo::GetExtClock(ULONG* out) { return Number(20000000, out); }

HRESULT CFakeMcuInfo::GetHighestAddr(ULONG* out) { return Number(highestAddress, out); }

HRESULT CFakeMcuInfo::GetNumOfCores(ULONG* out) { return Number(static_cast<ULONG>(cores.size()), out); }

HRESULT CFakeMcuInfo::GetCoreInfo(ULONG index, IZEBCoreInfo** out) { return Item(cores, index, out); }

HRESULT CFakeMcuInfo::GetNumOfMemDevs(ULONG* out) { return Number(static_cast<ULONG>(devices.size()), out); }

HRESULT CFakeMcuInfo::GetMemDevInfo(ULONG index, IZEBMemDevInfo** out) { return Item(devices, index, out); }

HRESULT CFakeMcuInfo::Reserved21(ULONG) { return E_NOTIMPL; }

HRESULT CFakeMcuInfo::GetTargbase(IZEBTargbase** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT CFakeDebugServer::GetServiceObject(IUnknown** out) {
  *out = nullptr;
  // No service means E_NOTIMPL, while a missing core in GetCoreObject means E_FAIL, so a test can
  // tell which object was lacking.
  return service ? service.CopyTo(out) : E_NOTIMPL;
}

HRESULT CFakeDebugServer::GetCoreObject(IUnknown** out) {
  *out = nullptr;
  return core ? core.CopyTo(out) : E_FAIL;
}

HRESULT CFakeDesktop::GetDebugServer(LONG which, IUnknown** out) {
  *out = nullptr;
  // Recorded before the server is looked at, so requests that fail show up in asked too.
  asked.push_back(which);
  return server ? server.CopyTo(out) : E_FAIL;
}

HRESULT CFakeTargbase::GetName(BSTR*, BSTR* name) { return GiveText("KRVTargbase", name); }

HRESULT CFakeTargbase::GetVersion(IZEBVersionInfo**, BSTR* text) { return GiveText("1.16.2", text); }

HRESULT CFakeTargbase::ShowAbout(HWND) { return E_NOTIMPL; }

HRESULT CFakeTargbase::SetLogLevel(ULONG, IZEBLogSink*) { return S_OK; }

HRESULT CFakeTargbase::SetErrorInfoSink(IZEBErrorInfoSink*) { return S_OK; }

HRESULT CFakeTargbase::ShowSetup(HWND, LONG* result) {
  *result = 0;
  return S_FALSE;
}

HRESULT CFakeTargbase::QueryCapabilities(ULONG, ULONG*, ULONG*) { return S_OK; }

HRESULT CFakeTargbase::Init(VARIANT, VARIANT, IUnknown*) { return S_OK; }

HRESULT CFakeTargbase::Cleanup() { return S_OK; }

HRESULT CFakeTargbase::IsInitialized() { return S_OK; }

HRESULT CFakeTargbase::RestoreSettings() { return S_OK; }

HRESULT CFakeTargbase::StoreSettings() { return S_OK; }

HRESULT CFakeTargbase::BeginCmdSequence() { return S_OK; }

HRESULT CFakeTargbase::EndCmdSequence() { return S_OK; }

HRESULT CFakeTargbase::ShowDiagSetup(HWND) { return S_FALSE; }

HRESULT CFakeTargbase::Test_IZEBComponent() { return S_OK; }

// The path in loaded is the whole load state: LoadInfoFile sets it, CloseInfoFile clears it, and
// an empty string means no file is loaded.
HRESULT CFakeTargbase::IsInfoFileLoaded() { return loaded.empty() ? S_FALSE : S_OK; }

// The file name picks the outcome: "missing.cfg" fails and "cancel.cfg" answers S_FALSE, both
// leaving *path and loaded as they were. Every call with a non-null path pointer is recorded
// first, whatever follows.
HRESULT CFakeTargbase::LoadInfoFile(BSTR* path, HWND parent) {
  if (!path) return E_POINTER;
  const std::string wanted = *path ? platform::BstrToUtf8(*path) : std::string("<null>");
  calls.push_back("Load:" + wanted + (parent ? ":window" : ""));
  if (wanted == "missing.cfg") return E_FAIL;
  if (wanted == "cancel.cfg") return S_FALSE;
  // The path is both input and output, so the old string is freed before being replaced and must
  // come from the BSTR allocator. wanted is a separate copy and stays valid.
  SysFreeString(*path);
  // A null or empty path ends as "/targets/chosen.cfg"; a null one is recorded as "Load:<null>"
  // all the same.
  loaded = wanted == "<null>" || wanted.empty() ? "/targets/chosen.cfg" : wanted;
  *path = platform::AllocBstr(loaded);
  return S_OK;
}

HRESULT CFakeTargbase::CreateInfoFile(BSTR* path, HWND parent, BSTR text) {
  // A null path, a window and the text "Board" give "Create:<null>:window:Board".
  calls.push_back(std::string("Create:") + (*path ? platform::BstrToUtf8(*path) : "<null>") +
                  (parent ? ":window" : "") + ":" + (text ? platform::BstrToUtf8(text) : "<null>"));
  // SysFreeString accepts null, so a null path needs no check here. loaded is not touched: a
  // created file does not count as loaded until LoadInfoFile is called.
  SysFreeString(*path);
  *path = platform::AllocBstr("/targets/new.cfg");
  return S_OK;
}

HRESULT CFakeTargbase::CloseInfoFile() {
  loaded.clear();
  return S_OK;
}

HRESULT CFakeTargbase::EditInfoFile(BSTR path, HWND, BSTR text) {
  // The window is not recorded, unlike in LoadInfoFile and CreateInfoFile.
  calls.push_back("Edit:" + platform::BstrToUtf8(path) + ":" + (text ? platform::BstrToUtf8(text) : "<null>"));
  return S_OK;
}

HRESULT CFakeTargbase::GetDescription(LONG join, BSTR* text) {
  *text = nullptr;
  // A nonzero join is refused after *text has been cleared, so the caller never sees a stale
  // string.
  if (join) return E_INVALIDARG;
  return loaded.empty() ? S_FALSE : GiveText("Board with " + loaded, text);
}

HRESULT CFakeTargbase::GetNumOfMcus(ULONG* count) {
  *count = static_cast<ULONG>(mcus.size());
  // With no mcus the count is written as 0 and the answer is S_FALSE, so callers that test only
  // SUCCEEDED still get a usable count.
  return mcus.empty() ? S_FALSE : S_OK;
}

HRESULT CFakeTargbase::GetMcuInfo(ULONG index, IZEBMcuInfo** mcu) {
  *mcu = nullptr;
  if (index >= mcus.size()) return S_FALSE;
  return mcus[index].CopyTo(mcu);
}

HRESULT CFakeTargbase::SelTargbase(HWND, LONG, BSTR* path) {
  // With no selection set, the answer is S_FALSE and *path is not written. Selecting does not load
  // the file either.
  if (selection.empty()) return S_FALSE;
  return GiveText(selection, path);
}

HRESULT CFakeTargbase::get_Version(BSTR* text) { return GiveText("1.16.2", text); }

// A separate overload from the three-argument Init; neither changes the load state.
HRESULT CFakeTargbase::Init() { return S_OK; }

// Gives the same state as IsInfoFileLoaded, but through the out value; the return code is S_OK in
// both cases.
HRESULT CFakeTargbase::get_IsLoaded(VARIANT_BOOL* out) {
  *out = loaded.empty() ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

HRESULT CFakeTargbase::get_EditMode(VARIANT_BOOL* out) {
  *out = VARIANT_FALSE;
  return S_OK;
}

// Does not report an unloaded file as an error: the empty path goes through GiveText like any
// other.
HRESULT CFakeTargbase::get_FilePath(BSTR* path) { return GiveText(loaded, path); }

HRESULT CFakeTargbase::SetLoadCpuDbs(LONG load) {
  // The value is only stored for GetLoadCpuDbs to hand back; LoadInfoFile does not look at it.
  loadCpuDbs = load;
  return S_OK;
}

HRESULT CFakeTargbase::GetLoadCpuDbs(LONG* load) {
  *load = loadCpuDbs;
  return S_OK;
}

HRESULT CFakeTargbase::SetCheckFamilyRequired(LONG check) {
  checkFamily = check;
  return S_OK;
}

HRESULT CFakeTargbase::GetCheckFamilyRequired(LONG* check) {
  *check = checkFamily;
  return S_OK;
}

}  // namespace fakes
