// The communication device the object holds for its family: creation by ProgID or class
// identifier text, taking one from the comm-device manager or the master core, its release, its
// events, and the clients' IZEBTargIntfCommDev. Target manager mode (the host is a core of the
// target manager) binds the core, its controller and the comm-device manager here too.
#include "components/targintf/TargIntfMessages.h"
#include "components/targintf/ZEBTargIntfObject.h"
#include "framework/base/comext/ZEBException.h"
#include "interfaces/ZEBTargIntf.h"
#include "platform/core/Text.h"

namespace {

// Keeps one communication device in m_commDev and swaps it as clients ask for another. A device is
// either created here, in which case it is also initialised and later cleaned up, or attached from
// elsewhere, in which case neither step is done. m_bCommDevInitialized records that difference,
// and ReleaseCommDev reads it to decide whether Cleanup runs. In the creating and attaching
// methods an exception ends in ReleaseCommDev plus a recorded error, so no half-made device stays
// behind. BindTargetManager supplies m_core and m_commDevManager, on which the attaching methods
// depend.
template <class I>
HRESULT GiveDevice(IZEBCommDev* held, I** out) {
  // A null out counts as success because CreateCommDev lets its caller leave the device out;
  // GetCommDev and the attaching methods reject null before they come here.
  if (!out) return S_OK;
  *out = nullptr;
  if (!held) return S_FALSE;
  // The caller receives a reference of its own and has to release it.
  held->AddRef();
  *out = held;
  return S_OK;
}

}  // namespace

// Records the error with E_FAIL and returns a failure in one step, so callers can end with it
// directly. A null argument becomes an empty text for the message.
HRESULT CoZEBTargIntf::RecordCommDevError(UINT id, const char* argument) {
  m_diag.FormatResourceError(id, E_FAIL, 0, argument ? argument : "");
  return Fail(E_FAIL);
}

// Makes an existing device the held one and names this object as its client. Exceptions pass to
// the caller, whose handler releases what was attached.
void CoZEBTargIntf::AttachCommDev(IUnknown* device) {
  m_commDev.Create(device, TRUE);
  m_commDev.SetClient(GetControllingUnknown());
  if (IZEBErrorInfoSink* sink = m_diag.GetErrorInfoSink()) m_commDev.SetErrorInfoSink(sink);
  m_bCommDevPresent = TRUE;
  // Init was not called here, so ReleaseCommDev must skip Cleanup on a device that others may
  // still be using.
  m_bCommDevInitialized = FALSE;
}

// Works in two stages with separate error messages: creating and wiring the device, then
// initialising it. The old device goes first, so after a failure the object holds none.
HRESULT CoZEBTargIntf::CreateCommDev(const char* progId, IZEBCommDev** device) {
  if (device) *device = nullptr;
  ReleaseCommDev();
  const char* name = progId ? progId : "";
  try {
    m_commDev.Create(name, TRUE);
    m_commDev.SetClient(GetControllingUnknown());
    if (IZEBErrorInfoSink* sink = m_diag.GetErrorInfoSink()) m_commDev.SetErrorInfoSink(sink);
    if (m_diag.HasLogSink()) m_commDev.SetLogLevel(m_diag.GetLevel(), m_diag.GetLogSink());
  } catch (...) {
    ReleaseCommDev();
    return RecordCommDevError(IDS_TI_COMMDEV_CONNECT_FAILED, name);
  }
  try {
    platform::ComPtr<DIZEBStorage> profile;
    GetTargetProfile(&profile);
    // The profile is null when GetTargetProfile has none to give, and Init is called all the same.
    // If Init throws, the initialised flag is still FALSE and the handler's release does not call
    // Cleanup.
    m_commDev.Init(nullptr, nullptr, profile.Get(), nullptr, nullptr);
    m_bCommDevInitialized = TRUE;
    m_bCommDevPresent = TRUE;
    // A value of -1 means that no device was pre-selected. With 2, for example, the device's setup
    // gets DeviceNumber = 2. A device that offers no setup access is left as it is, and creation
    // still succeeds.
    if (m_nPreSelection != -1) {
      platform::ComPtr<IZEBCommDevSetupAccess> access;
      platform::ComPtr<DIZEBCompSetup> setup;
      IZEBCommDev* held = m_commDev;
      if (SUCCEEDED(held->QueryInterface(IID_PPV_ARGS(&access))) && access &&
          SUCCEEDED(access->GetCompSetup(&setup)) && setup) {
        VARIANT_BOOL done = VARIANT_FALSE;
        setup->SetValue(platform::Bstr("DeviceNumber").Get(), platform::Variant(static_cast<int32_t>(m_nPreSelection)),
                        &done);
        // Acceptance is read from done. The flags were set right after Init, so the release here
        // does run Cleanup on the refused device.
        if (done != VARIANT_TRUE) {
          ReleaseCommDev();
          return RecordCommDevError(IDS_TI_COMMDEV_INIT_FAILED, nullptr);
        }
      }
    }
  } catch (...) {
    ReleaseCommDev();
    return RecordCommDevError(IDS_TI_COMMDEV_INIT_FAILED, nullptr);
  }
  // The answer is not needed: a caller that passed null still gets S_OK for a device that was
  // created and is now held.
  GiveDevice(m_commDev, device);
  return S_OK;
}

// May be called with no device held and then only clears the flags. The answer is S_OK in each
// case, which lets the error handlers call it without a check.
HRESULT CoZEBTargIntf::ReleaseCommDev() {
  try {
    if (m_commDev.IsValid()) {
      if (m_bCommDevInitialized) {
        // Cleared before Cleanup runs, so that a Cleanup that throws or re-enters is not started a
        // second time.
        m_bCommDevInitialized = FALSE;
        m_commDev.Cleanup();
      }
      m_commDev.Destroy();
    }
  } catch (...) {
    // Cleanup may have thrown before Destroy was reached, so Destroy gets another try. An
    // exception from it is dropped because the caller may already be handling a failure.
    try {
      m_commDev.Destroy();
    } catch (...) {
    }
  }
  m_bCommDevPresent = FALSE;
  m_bCommDevInitialized = FALSE;
  return S_OK;
}

HRESULT CoZEBTargIntf::GetCommDev(IZEBCommDev** device) {
  if (!device) return E_POINTER;
  return GiveDevice(m_commDev, device);
}

HRESULT CoZEBTargIntf::AttachCommDevByName(const char* name, IZEBCommDev** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  const char* text = name ? name : "";
  try {
    platform::ComPtr<IUnknown> found;
    // Without a comm-device manager, found stays null and takes the same path as a name the
    // manager does not know.
    if (m_commDevManager.IsValid()) found = m_commDevManager.GetCommDev(platform::Variant(text));
    if (!found) return RecordCommDevError(IDS_TI_COMMDEV_CONNECT_FAILED, text);
    AttachCommDev(found.Get());
  } catch (...) {
    ReleaseCommDev();
    return RecordCommDevError(IDS_TI_COMMDEV_CONNECT_FAILED, text);
  }
  return GiveDevice(m_commDev, device);
}

HRESULT CoZEBTargIntf::AttachCommDevByProtocol(ULONG low, ULONG high, IZEBCommDev** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  try {
    VARIANT mask{};
    mask.vt = VT_I8;
    // Widened before the shift, since high would lose its bits in 32-bit arithmetic. With high = 1
    // and low = 2 the mask is 0x0000000100000002.
    mask.llVal = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    platform::ComPtr<IUnknown> found;
    if (m_commDevManager.IsValid()) found = m_commDevManager.GetCommDev(mask);
    if (!found) {
      std::string text;
      // The protocol text only improves the message. If reading it fails, the error is still
      // recorded, with an empty text.
      try {
        platform::Bstr display;
        if (m_commDevManager.IsValid() && SUCCEEDED(m_commDevManager.Custom()->GetProtocolText(low, high, &display)))
          text = display.Utf8();
      } catch (...) {
      }
      RecordCommDevError(IDS_TI_NO_COMMDEV_FOR_PROTOCOL, text.c_str());
      return E_FAIL;
    }
    AttachCommDev(found.Get());
  } catch (...) {
    ReleaseCommDev();
    return RecordCommDevError(IDS_TI_PROTOCOL_NOT_SUPPORTED, nullptr);
  }
  return GiveDevice(m_commDev, device);
}

// A null or empty name asks for this core's master; any other name is looked up among the cores of
// the same controller. The device comes from that core's target interface, so both cores then
// share it.
HRESULT CoZEBTargIntf::AttachMasterCommDev(const char* coreName, IZEBCommDev** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  const char* name = coreName ? coreName : "";
  try {
    CZEBCoreWrapper master;
    BOOL found = FALSE;
    if (m_core.IsValid()) {
      if (!*name) {
        found = m_core.GetMaster(master);
      } else {
        CZEBMcuWrapper mcu;
        m_core.GetMcu(mcu);
        found = mcu.IsValid() && mcu.GetCore(name, master);
      }
    }
    platform::ComPtr<IUnknown> shared;
    if (found) {
      const platform::ComPtr<IDispatch> targIntf = master.GetTargIntf();
      platform::ComPtr<DIZEBTargIntf> automation;
      if (targIntf && SUCCEEDED(targIntf->QueryInterface(IID_PPV_ARGS(&automation))) && automation)
        automation->GetCommDev(&shared);
    }
    if (!shared) return RecordCommDevError(IDS_TI_MASTER_COMMDEV_FAILED, name);
    // Released only once the new device is in hand, so a search that finds nothing leaves the
    // present one in place. shared holds a reference, which keeps the device alive even if it is
    // the one being released.
    ReleaseCommDev();
    AttachCommDev(shared.Get());
  } catch (...) {
    ReleaseCommDev();
    return RecordCommDevError(IDS_TI_PROTOCOL_NOT_SUPPORTED, nullptr);
  }
  return GiveDevice(m_commDev, device);
}

// A missing core, master or target interface is E_FAIL here, without a recorded error. The
// reference obtained from master passes to the caller.
HRESULT CoZEBTargIntf::GetMasterTargIntf(IUnknown** targIntf) {
  if (!targIntf) return E_POINTER;
  *targIntf = nullptr;
  try {
    CZEBCoreWrapper master;
    if (!m_core.IsValid() || !m_core.GetMaster(master)) return E_FAIL;
    platform::ComPtr<IDispatch> object = master.GetTargIntf();
    if (!object) return E_FAIL;
    *targIntf = object.Detach();
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CoZEBTargIntf::GetCommDevManager(IDispatch** manager) {
  if (!manager) return E_POINTER;
  *manager = nullptr;
  if (!m_commDevManager.IsValid()) return S_FALSE;
  DIZEBCommDevManager* held = m_commDevManager.GetInterface();
  held->AddRef();
  *manager = held;
  return S_OK;
}

// Failures come back as S_FALSE, a null name and an exception included, so callers need only test
// for S_OK.
HRESULT CoZEBTargIntf::GetCommDevDeviceName(LONG index, LONG kind, BSTR* name) {
  if (!name) return S_FALSE;
  *name = nullptr;
  CZEBCommDevInfoWrapper info;
  bool own = false;
  HRESULT hr = S_FALSE;
  try {
    // The manager's info object is preferred; without a manager a private one is created and
    // initialised for this single call.
    if (m_commDevManager.IsValid()) {
      m_commDevManager.GetCommDevInfo(info);
    } else if (info.CreateAndAdvise(kCommDevInfoProgId, FALSE)) {
      // Set before Initialize, so that Uninitialize is still tried when Initialize throws.
      own = true;
      info.Initialize(TRUE);
    }
    if (info.IsValid()) {
      info.Refresh();
      const std::string text = info.GetDeviceName(index, kind);
      *name = SysAllocString(platform::Bstr(text).Get());
      hr = *name ? S_OK : S_FALSE;
    }
  } catch (...) {
    hr = S_FALSE;
  }
  // Only the private object is shut down, not the manager's. This stands after the handler so that
  // it also runs on failure.
  if (own) {
    try {
      info.Uninitialize();
    } catch (...) {
    }
  }
  return hr;
}

HRESULT CoZEBTargIntf::CallCommDevManager(ULONG a, ULONG b, LONG c) {
  try {
    if (!m_commDevManager.IsValid()) return S_FALSE;
    platform::ComPtr<IZEBCommDevManagerCall> object;
    // a and b select the call object, c goes to its Call, and that result is returned unchanged.
    // S_FALSE covers a missing manager, a missing object and an exception alike.
    if (FAILED(m_commDevManager.Custom()->GetCallObject(a, b, &object)) || !object) return S_FALSE;
    return object->Call(c);
  } catch (...) {
    return S_FALSE;
  }
}

// ---------------------------------------------------------------- events and the clients' interface

HRESULT CoZEBTargIntf::OnCommDevEvent() {
  // An exception from a client's handler must not travel back into whoever raised the device
  // event.
  try {
    FireTargIntfEvent(&_IZEBTargIntfEvents::OnCommDevNotification);
  } catch (...) {
  }
  return S_OK;
}

platform::ComPtr<ITargIntfCommDev> CoZEBTargIntf::FamilyCommDev() { return Kept<ITargIntfCommDev>(); }

HRESULT CoZEBTargIntf::ClientGetCommDev(IUnknown** device) {
  if (!device) return Fail(E_POINTER);
  *device = nullptr;
  return GuardedCall(TRUE, [&]() -> HRESULT {
    // The object's own device has priority; the family is asked only when none is held.
    if (IZEBCommDev* held = m_commDev) {
      held->AddRef();
      *device = held;
      return S_OK;
    }
    IUnknown* family = nullptr;
    if (const auto commDev = FamilyCommDev()) commDev->GetCommDev(&family);
    if (!family) return Fail(E_FAIL);
    family->AddRef();
    *device = family;
    return S_OK;
  });
}

HRESULT CoZEBTargIntf::ClientGetCommDevValue(LONG* value) {
  if (!value) return Fail(E_POINTER);
  return GuardedCall(TRUE, [&]() -> HRESULT {
    *value = 0;
    // Without a family device interface the value stays 0 and the answer is still S_OK.
    if (const auto commDev = FamilyCommDev()) commDev->GetChannel(value);
    return S_OK;
  });
}

// first picks Call1, which takes both numbers; Call2 uses a alone and b is ignored. Having no
// device gives E_NOINTERFACE, the same as a device without these calls.
HRESULT CoZEBTargIntf::ClientCommDevCall(LONG a, LONG b, bool first) {
  return GuardedCall(TRUE, [&]() -> HRESULT {
    IZEBCommDev* held = m_commDev;
    platform::ComPtr<IZEBCommDevCalls> calls;
    if (!held || FAILED(held->QueryInterface(IID_PPV_ARGS(&calls))) || !calls) return E_NOINTERFACE;
    return first ? calls->Call1(a, b) : calls->Call2(a);
  });
}

// ---------------------------------------------------------------- target manager mode

IUnknown* CoZEBTargIntf::BindTargetManager(IUnknown* host, std::string& family, platform::ComPtr<IUnknown>& coreHost) {
  // Dropped first, so that a host which turns out not to be a core leaves no binding to an earlier
  // one.
  m_core.ReleaseDispatch();
  m_commDevManager.ReleaseDispatch();
  platform::ComPtr<IZEBCore> core;
  if (!host || FAILED(host->QueryInterface(IID_PPV_ARGS(&core))) || !core) return nullptr;
  core->GetInitHelper(&coreHost);
  try {
    m_core.AttachAndAdvise(core.Get(), FALSE);
    if (!m_core.IsValid()) return nullptr;
    m_core.GetName(m_strCoreName);
    CZEBMcuWrapper mcu;
    m_core.GetMcu(mcu);
    // The way to the comm-device manager runs from the core over its controller and target to the
    // target manager. Where a link is missing the walk ends quietly: the core stays bound but
    // m_commDevManager stays invalid, and attaching by name or protocol then fails.
    if (mcu.IsValid()) {
      CZEBTargetWrapper target;
      mcu.GetTarget(target);
      CZEBTargetManagerWrapper manager;
      if (target.IsValid()) {
        const platform::ComPtr<IDispatch> object = target.GetTargetManager();
        if (object) manager.AttachAndAdvise(object.Get(), FALSE);
      }
      if (manager.IsValid()) {
        const platform::ComPtr<IDispatch> devices = manager.GetCommDevManager();
        if (devices) m_commDevManager.AttachAndAdvise(devices.Get(), FALSE);
      }
      CZEBMcuInfoWrapper info;
      const platform::ComPtr<IDispatch> description = mcu.GetMcuInfo();
      if (description && info.Create(description.Get())) info.GetFamily(family);
    }
  } catch (const CZEBException&) {
  }
  // Also reached after a CZEBException, with whatever had been bound by then. The pointer carries
  // no reference for the caller.
  return core.Get();
}

// ---------------------------------------------------------------- resolving a connection problem

// The problem the last failed connect found: the device that reported it resolves the first two
// kinds (Call1 with the problem's data, Call2), the target interface setup the third. S_FALSE
// when nothing could be called.
HRESULT CoZEBTargIntf::ResolveConnectionProblem(HWND parent) {
  if (!EnterCallLock(FALSE)) return S_FALSE;
  // Kind, data and the device's call interface are copied under the lock, which is left before
  // they are used. Otherwise a dialog waiting for the user would hold up other callers.
  const LONG kind = m_nProblemKind, data = m_nProblemData;
  platform::ComPtr<IZEBCommDevCalls> calls;
  if (IZEBCommDev* held = m_commDev; held && (kind == 1 || kind == 2))
    if (FAILED(held->QueryInterface(IID_PPV_ARGS(&calls)))) calls = nullptr;
  LeaveCallLock();
  const intptr_t window = reinterpret_cast<intptr_t>(parent);
  try {
    switch (kind) {
      case 1:
        return calls ? calls->Call1(window, data) : S_FALSE;
      case 2:
        return calls ? calls->Call2(window) : S_FALSE;
      case 3: {
        LONG changed = 0;
        return ShowSetupDlg(parent, 1, 0, &changed);
      }
      default:
        return S_FALSE;
    }
  } catch (...) {
    return Fail(E_UNEXPECTED);
  }
}
