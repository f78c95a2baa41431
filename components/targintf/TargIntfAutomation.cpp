// DIZEBTargIntf, the automation interface: each member converts its VARIANT arguments, calls one
// operation of the object, of its default memory map, of an auxiliary object or of a family
// interface, and turns the result into a VARIANT_BOOL where it has one. The memory map members
// check the init requirement under the call lock and call the map after leaving it: a map takes
// its own lock before the call lock.
#include "components/targintf/ZEBTargIntfObject.h"
#include "framework/base/comext/AtlExtVariant.h"
#include "interfaces/ZEBTargIntf.h"

namespace {

// Serves scripting clients by putting thin adapters over overloads of the same name: each checks
// its out pointer, gives it a neutral value in most members, and then runs its work in a guarded
// frame. GuardedCall carries target operations, ForwardFamilyObject and QueryAuxiliary hand out
// objects, and MapCall is the route to memory. Success is reported twice, in the HRESULT and in
// the VARIANT_BOOL, and the two can differ, since several success codes leave the flag at
// VARIANT_FALSE. Overloads are told apart by argument types alone, so the local ULONG and LONG
// variables decide which one is called.
constexpr HRESULT kRefused = 0x00040400;
// Like kRefused, this has the top bit clear, so SUCCEEDED accepts it. Code that must notice a
// refusal has to compare with the value itself.
constexpr HRESULT kPartlyRefused = 0x00040402;
constexpr ULONG kCapStepToAddress = 0x10;  // bit 4 of capability word 1

// An address VARIANT: empty is -1 (the current position); FALSE when it does not convert.
BOOL AddressFromVariant(const VARIANT& address, ULONG& value) {
  if (address.vt == VT_EMPTY) {
    value = 0xFFFFFFFF;
    return TRUE;
  }
  DWORD number = 0;
  // On a failed conversion value keeps what the caller put there, so the result has to be tested
  // before value is used.
  if (!AtlExt::GetDwordFromVariant(address, number)) return FALSE;
  value = number;
  return TRUE;
}

// Starts a VARIANT_BOOL out value at VARIANT_FALSE; TRUE when there is one.
BOOL StartFalse(VARIANT_BOOL* out) {
  if (!out) return FALSE;
  *out = VARIANT_FALSE;
  return TRUE;
}

}  // namespace

// Kept looks up the family interface I, which is deduced from the member pointer passed in;
// without is the answer when the object has none. The out pointer is nulled before the guarded
// call, so it is defined even if the body does not run.
template <class I>
HRESULT CoZEBTargIntf::ForwardFamilyObject(HRESULT without, HRESULT (I::*get)(IUnknown**), IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return GuardedCall(TRUE, [&]() -> HRESULT {
    I* family = Kept<I>();
    return family ? (family->*get)(object) : without;
  });
}

// The caller chooses in without what a missing object means: S_FALSE or E_NOTIMPL. The object is
// asked for iid rather than cast to it, so the client receives a reference of its own, which it
// must release.
HRESULT CoZEBTargIntf::QueryAuxiliary(IUnknown* object, HRESULT without, REFIID iid, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return GuardedCall(TRUE, [&]() -> HRESULT {
    return object ? object->QueryInterface(iid, reinterpret_cast<void**>(out)) : without;
  });
}

// Works in two phases: the default map (id 0) is looked up under the call lock, then call runs on
// it with the lock released. done must not be null even if the caller has no use for it. The
// HRESULT of call is returned unchanged.
HRESULT CoZEBTargIntf::MapCall(VARIANT_BOOL* done, const std::function<HRESULT(DIZEBMemoryMap*)>& call) {
  if (!StartFalse(done)) return E_POINTER;
  if (!EnterCallLock(TRUE)) return GetLastErrorCode();
  // Declared outside the try block because this reference must keep the map alive after the lock
  // is left, when the handler could drop it.
  platform::ComPtr<CoMemMap> map;
  try {
    if (const platform::ComPtr<CoMemMapHandler> handler = m_pMemMapHandler) map = handler->FindMapById(0);
  } catch (...) {
    // An exception here must not skip LeaveCallLock, so it is turned into a null map, which ends
    // as E_FAIL below.
    map = nullptr;
  }
  LeaveCallLock();
  if (!map) return Fail(E_FAIL);
  HRESULT hr;
  const DWORD start = Ticks();
  try {
    hr = call(static_cast<DIZEBMemoryMap*>(map.Get()));
  } catch (...) {
    return Fail(E_UNEXPECTED);
  }
  // Takes the tick count from before the call. A failing HRESULT still gets here; an exception has
  // already returned.
  SetLastAccessTime(start);
  // Only S_OK sets the flag. With kPartlyRefused, for instance, the caller gets a success code and
  // VARIANT_FALSE.
  if (hr == S_OK) *done = VARIANT_TRUE;
  return hr;
}

HRESULT CoZEBTargIntf::GetVersionText(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  // The qualified name calls the ZEBComponentImpl implementation directly, without virtual
  // dispatch.
  return GuardedCall(TRUE, [&] { return ZEBComponentImpl::GetVersion(nullptr, text); });
}

// Shared body of GetCompSetup and GetCompInfo; info selects the getter. Without the family
// interface the answer is S_FALSE and a null object, so callers must test the pointer and not just
// SUCCEEDED.
HRESULT CoZEBTargIntf::FamilyCompObject(bool info, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  return GuardedCall(TRUE, [&]() -> HRESULT {
    ITargIntfGetCompSetup* family = Kept<ITargIntfGetCompSetup>();
    if (!family) return S_FALSE;
    // The getters fill an IDispatch pointer while the client passed an IUnknown one. The local
    // bridges the types, and the reference passes on to the client without another AddRef.
    IDispatch* given = nullptr;
    const HRESULT hr = info ? family->GetCompInfo(&given) : family->GetCompSetup(&given);
    *object = given;
    return hr;
  });
}

HRESULT CoZEBTargIntf::GetCompSetup(IUnknown** setup) { return FamilyCompObject(false, setup); }

HRESULT CoZEBTargIntf::GetCompInfo(IUnknown** info) { return FamilyCompObject(true, info); }

// Text is matched without regard to case: "break" gives mode 2. Unknown text, a null string and an
// empty VARIANT all leave mode 0. Numbers are accepted from 0 to 2, so mode 3 is reached by text
// alone.
HRESULT CoZEBTargIntf::Connect(VARIANT option, VARIANT_BOOL* done) {
  if (!StartFalse(done)) return E_POINTER;
  return GuardedCall(TRUE, [&]() -> HRESULT {
    DWORD mode = 0;
    if (option.vt == VT_BSTR) {
      const std::string text = option.bstrVal ? platform::Bstr(option.bstrVal).Utf8() : std::string();
      if (strcasecmp(text.c_str(), "Reset") == 0)
        mode = 1;
      else if (strcasecmp(text.c_str(), "Break") == 0)
        mode = 2;
      else if (strcasecmp(text.c_str(), "KeepRunning") == 0)
        mode = 3;
    } else if (option.vt != VT_EMPTY) {
      if (!AtlExt::GetDwordFromVariant(option, mode) || mode > 2) return E_INVALIDARG;
    }
    ULONG state = 0;
    // Any result but S_OK becomes S_FALSE, so the client does not see the specific error code
    // here.
    if (Connect(static_cast<LONG>(mode), &state) != S_OK) return S_FALSE;
    *done = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoZEBTargIntf::Disconnect(VARIANT) {
  try {
    // The LONG cast selects the numeric overload instead of this VARIANT one. Its result is not
    // examined: S_OK means only that no exception came out.
    Disconnect(static_cast<LONG>(1));
  } catch (...) {
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT CoZEBTargIntf::IsConnected(VARIANT_BOOL* connected) {
  if (!StartFalse(connected)) return E_POINTER;
  // Starting from 0 makes a query that writes nothing read as not connected, since the HRESULT is
  // not looked at.
  LONG state = 0;
  GetConnectionState(nullptr, &state);
  if (state == 0) return S_FALSE;
  *connected = VARIANT_TRUE;
  return S_OK;
}

HRESULT CoZEBTargIntf::Reserved7(LONG) {
  return GuardedCall(TRUE, [] { return E_NOTIMPL; });
}

HRESULT CoZEBTargIntf::Reserved15(LONG) {
  return GuardedCall(TRUE, [] { return E_NOTIMPL; });
}

HRESULT CoZEBTargIntf::Reserved22(IUnknown** object) {
  if (!object) return E_POINTER;
  return GuardedCall(TRUE, [] { return E_NOTIMPL; });
}

HRESULT CoZEBTargIntf::ResetTarget(VARIANT_BOOL* done) {
  // A null pointer gives E_INVALIDARG here, where the neighbouring members answer E_POINTER.
  if (!StartFalse(done)) return E_INVALIDARG;
  return GuardedCall(TRUE, [&]() -> HRESULT {
    ULONG state = 0;
    const HRESULT hr = ResetTarget(&state);
    if (hr == S_OK) *done = VARIANT_TRUE;
    return hr;
  });
}

HRESULT CoZEBTargIntf::WriteMem(VARIANT address, VARIANT value, VARIANT mode, VARIANT_BOOL* done) {
  if (!StartFalse(done)) return E_POINTER;
  // A string is taken as a register name and never parsed as an address: "0x1000" would be looked
  // up as a register. This path stays inside the guarded call and ignores mode; every other
  // VARIANT type goes to the memory map.
  if (address.vt == VT_BSTR) {
    return GuardedCall(TRUE, [&]() -> HRESULT {
      platform::ComPtr<IRegister2> registers;
      if (FAILED(GetControllingUnknown()->QueryInterface(IID_PPV_ARGS(&registers))) || !registers) return E_FAIL;
      const HRESULT hr = registers->SetRegister(address.bstrVal, value);
      if (hr == S_OK) *done = VARIANT_TRUE;
      return hr;
    });
  }
  return MapCall(done, [&](DIZEBMemoryMap* map) { return map->WriteMem(address, value, mode); });
}

HRESULT CoZEBTargIntf::ReadMem(VARIANT address, VARIANT mode, VARIANT* value) {
  if (!value) return Fail(E_POINTER);
  HRESULT hr;
  if (address.vt == VT_BSTR) {
    hr = GuardedCall(TRUE, [&]() -> HRESULT {
      platform::ComPtr<IRegister2> registers;
      if (FAILED(GetControllingUnknown()->QueryInterface(IID_PPV_ARGS(&registers))) || !registers) return E_FAIL;
      return registers->GetRegister(address.bstrVal, value);
    });
  } else {
    // MapCall insists on a flag, but ReadMem has none to return; the HRESULT alone carries the
    // outcome.
    VARIANT_BOOL done = VARIANT_FALSE;
    hr = MapCall(&done, [&](DIZEBMemoryMap* map) { return map->ReadMem(address, mode, value); });
  }
  // Both codes count as success, so a client could take leftover contents for data; clearing
  // prevents that. VariantClear needs an initialised VARIANT, so the client must have initialised
  // value.
  if (hr == kRefused || hr == kPartlyRefused) VariantClear(value);
  return hr;
}

HRESULT CoZEBTargIntf::WriteArray(VARIANT address, IUnknown* array, VARIANT_BOOL* done) {
  return MapCall(done, [&](DIZEBMemoryMap* map) { return map->WriteArray(address, array); });
}

HRESULT CoZEBTargIntf::ReadArray(VARIANT address, IUnknown* array, VARIANT_BOOL* done) {
  return MapCall(done, [&](DIZEBMemoryMap* map) { return map->ReadArray(address, array); });
}

// The unnamed VARIANT is accepted for the interface's sake and does not reach the map.
HRESULT CoZEBTargIntf::WriteSections(IUnknown* sectionList, LONG verify, VARIANT, VARIANT_BOOL* done) {
  return MapCall(done, [&](DIZEBMemoryMap* map) { return map->WriteSections(sectionList, verify); });
}

HRESULT CoZEBTargIntf::ReadSections(IUnknown* sectionList, VARIANT, VARIANT_BOOL* done) {
  return MapCall(done, [&](DIZEBMemoryMap* map) { return map->ReadSections(sectionList); });
}

HRESULT CoZEBTargIntf::GetUserAppPC(VARIANT* address) {
  if (!address) return Fail(E_POINTER);
  return GuardedCall(TRUE, [&]() -> HRESULT {
    ULONG pc = 0;
    const HRESULT hr = GetUserAppPC(&pc);
    if (hr == S_OK) {
      // Frees what the client's VARIANT held before it is overwritten, so it must come in
      // initialised. On any result but S_OK it is left untouched.
      VariantClear(address);
      AtlExt::GetVariantFromDword(pc, *address);
    }
    return hr;
  });
}

HRESULT CoZEBTargIntf::StartUserApp(VARIANT address, VARIANT_BOOL* done) {
  if (!StartFalse(done)) return Fail(E_POINTER);
  return GuardedCall(TRUE, [&]() -> HRESULT {
    ULONG start = 0;
    if (!AddressFromVariant(address, start)) return Fail(E_INVALIDARG);
    ULONG state = 0;
    const HRESULT hr = StartUserApp(start, 1, &state);
    // S_FALSE also counts as started, and the code is still passed on; BreakUserApp accepts S_OK
    // only.
    if (hr == S_OK || hr == S_FALSE) *done = VARIANT_TRUE;
    return hr;
  });
}

HRESULT CoZEBTargIntf::BreakUserApp(VARIANT, VARIANT_BOOL* done) {
  if (!StartFalse(done)) return Fail(E_POINTER);
  return GuardedCall(TRUE, [&]() -> HRESULT {
    ULONG state = 0;
    const HRESULT hr = BreakUserApp(&state);
    if (hr == S_OK) *done = VARIANT_TRUE;
    return hr;
  });
}

HRESULT CoZEBTargIntf::IsUserAppRunning(VARIANT_BOOL* running) {
  if (!StartFalse(running)) return Fail(E_POINTER);
  return GuardedCall(TRUE, [&]() -> HRESULT {
    ULONG state = 0;
    const HRESULT hr = CheckUserApp(&state);
    if (FAILED(hr)) return hr;
    // Only the low byte holds the run state, so 0x0102 counts as running (0x02). A successful
    // check that finds anything else returns S_OK with VARIANT_FALSE.
    if (hr == S_OK && (state & 0xFF) == 2) *running = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoZEBTargIntf::GetCommDev(IUnknown** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  return GuardedCall(TRUE, [&]() -> HRESULT {
    IZEBCommDev* held = m_commDev;
    if (!held) return E_NOTIMPL;
    // Clients receive the device's setup access interface, not the IZEBCommDev pointer held here.
    return held->QueryInterface(IID_IZEBCommDevSetupAccess, reinterpret_cast<void**>(device));
  });
}

HRESULT CoZEBTargIntf::GetPravCfg(IUnknown** object) {
  return ForwardFamilyObject(E_NOTIMPL, &ITargIntfGetPravCfg::GetPravCfg, object);
}

HRESULT CoZEBTargIntf::GetSuspendCfg(IUnknown** object) {
  return ForwardFamilyObject(E_NOTIMPL, &ITargIntfGetSuspendCfg::GetSuspendCfg, object);
}

HRESULT CoZEBTargIntf::GetDebugSystem(IUnknown** object) {
  return ForwardFamilyObject(E_NOTIMPL, &ITargIntfDebugSystemHandling::GetDebugSystem, object);
}

HRESULT CoZEBTargIntf::GetMemMapHandler(IDispatch** handler) {
  // The cast names one interface as the path to IUnknown, because a class with several COM bases
  // has no unambiguous conversion. A missing handler gives S_FALSE and null.
  return QueryAuxiliary(static_cast<IZEBMemoryMapHandler*>(m_pMemMapHandler.Get()), S_FALSE, IID_DIZEBMemoryMapHandler,
                        handler);
}

HRESULT CoZEBTargIntf::GetCoreInfo(IDispatch** info) {
  return QueryAuxiliary(static_cast<IZEBCoreInfo*>(m_coreInfo), S_FALSE, IID_DIZEBCoreInfo, info);
}

HRESULT CoZEBTargIntf::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  return GuardedCall(TRUE, [&]() -> HRESULT {
    *name = SysAllocString(platform::Bstr(ComponentName()).Get());
    return *name ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CoZEBTargIntf::GetUserStreamHandler(IDispatch** handler) {
  return QueryAuxiliary(static_cast<DIZEBUserStreamHandler*>(m_pUserStreamHandler.Get()), S_FALSE,
                        IID_DIZEBUserStreamHandler, handler);
}

HRESULT CoZEBTargIntf::IsRunning(VARIANT_BOOL* running) {
  if (!StartFalse(running)) return Fail(E_POINTER);
  return GuardedCall(TRUE, [&]() -> HRESULT {
    // Reads the stored run state, without the CheckUserApp call that IsUserAppRunning makes, and
    // reports "not running" as S_FALSE instead of S_OK.
    if ((m_nRunState & 0xFF) != 2) return S_FALSE;
    *running = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoZEBTargIntf::GetTimeMeasurement(IDispatch** object) {
  // Unlike the memory map handler, a missing object here is an error, E_NOTIMPL; the same holds
  // for the next two getters.
  return QueryAuxiliary(static_cast<DIZEBTimeMeasurement*>(m_pTimeMeasurement.Get()), E_NOTIMPL,
                        IID_DIZEBTimeMeasurement, object);
}

HRESULT CoZEBTargIntf::GetSyncSigSetup(IDispatch** object) {
  return QueryAuxiliary(static_cast<DIZEBSyncSigSetup*>(m_pSyncSigSetup.Get()), E_NOTIMPL, IID_DIZEBSyncSigSetup,
                        object);
}

HRESULT CoZEBTargIntf::GetStatistics(IDispatch** object) {
  return QueryAuxiliary(static_cast<DIZEBCompInfo*>(m_pStatInfo.Get()), E_NOTIMPL, IID_DIZEBCompInfo, object);
}

HRESULT CoZEBTargIntf::CanStepToAddress(VARIANT_BOOL* can) {
  if (!StartFalse(can)) return Fail(E_POINTER);
  return GuardedCall(TRUE, [&]() -> HRESULT {
    if (!(m_dwCapabilities1 & kCapStepToAddress)) return S_FALSE;
    *can = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoZEBTargIntf::SingleStep(VARIANT address, VARIANT_BOOL* done) {
  if (!StartFalse(done)) return Fail(E_POINTER);
  return GuardedCall(TRUE, [&]() -> HRESULT {
    // The capability is required even for an empty address, so a step from the current position
    // also fails without it. CanStepToAddress tests the same bit and lets clients ask beforehand.
    if (!(m_dwCapabilities1 & kCapStepToAddress)) return E_FAIL;
    ULONG start = 0;
    if (!AddressFromVariant(address, start)) return Fail(E_INVALIDARG);
    ULONG state = 0;
    const HRESULT hr = SingleStep(start, &state);
    if (hr == S_OK || hr == S_FALSE) *done = VARIANT_TRUE;
    return hr;
  });
}
