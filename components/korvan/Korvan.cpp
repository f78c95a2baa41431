// The server component: construction, initialisation and clean-up, IZEBKorvan, the module
// list, the error-info and log sinks, the workspace storage.
#include "components/korvan/Korvan.h"

#include <strings.h>

#include "components/korvan/engine/FlashIntf.h"
#include "components/korvan/engine/FlashModObject.h"
#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/KorvanHelpers.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/commands/DesktopWindow.h"
#include "framework/header/ComponentResources.h"
#include "interfaces/ZEBStorage.h"
#include "platform/core/Text.h"

namespace {

using korvan::kTraceLevel;

// The memory device's handler entry that names the server.
constexpr const char* kHandler = "Korvan";

KorvanAboutBoxHook g_aboutBox = nullptr;

}  // namespace

// Handing back the earlier hook lets a caller put it in place again later; passing null leaves no
// display, and OnShowAbout then answers E_FAIL.
KorvanAboutBoxHook SetKorvanAboutBoxHook(KorvanAboutBoxHook hook) {
  KorvanAboutBoxHook before = g_aboutBox;
  g_aboutBox = hook;
  return before;
}

CoKorvan::CoKorvan() : ZEBComponentImpl(kKorvanFrameMessages, kName, kDescription, kVersion) {}

// Covers an object that goes away without OnCleanup. After a clean-up the module list is already
// empty and this does nothing.
CoKorvan::~CoKorvan() { ReleaseFlashMods(); }

HRESULT CoKorvan::FinalConstruct() {
  const HRESULT hr = ZEBComponentImpl::FinalConstruct();
  m_diag.SetSourceName(kHostSource);
  m_guiItems.SetOwnSrvUnk(GetControllingUnknown());
  return hr;
}

void CoKorvan::FinalRelease() { ZEBComponentImpl::FinalRelease(); }

// ---------------------------------------------------------------- initialisation

HRESULT CoKorvan::OnInit(VARIANT setup1, VARIANT setup2, IUnknown* host) {
  // The order below matters: host core or configuration file, driver library, controller, default
  // placement, master core, flash interface, modules, and only then the target. Each step works on
  // what the earlier ones left in m_targbase, m_mcu and m_core.
  if (m_diag.IsLogLevel(kTraceLevel)) m_diag.Printf("Init");
  HRESULT hr = CZEBComponentFrame::OnInit(setup1, setup2, host);
  if (FAILED(hr)) return hr;
  // The commands are enabled through the host object's target state; stand-alone that is the
  // host's command target.
  m_guiItems.SetOwnViewSrvUnk(host);
  // Stays FALSE until the pattern sink is connected, so a failure on the way leaves the server
  // marked as stand-alone.
  m_embedded = FALSE;
  try {
    if (IZEBDebugServer* server = DebugServer()) {
      // Embedded: the host's current core, which must be the master core.
      platform::ComPtr<IUnknown> object;
      if (FAILED(server->GetCoreObject(&object)) || !object) return E_FAIL;
      platform::ComPtr<IZEBCoreInfo> core;
      if (FAILED(object->QueryInterface(IID_PPV_ARGS(&core))) || !core) return E_FAIL;
      m_core.Attach(core.Get());
      if (!m_core.IsMasterCore()) {
        if (m_diag.IsLogLevel(10)) m_diag.Printf("Can't load Korvan ! This core doesn't provide FLASH programming.");
        return E_FAIL;
      }
      // The controller of that core and the host's target database behind it.
      m_core.GetMcuInfo(m_mcu);
      platform::ComPtr<IZEBTargbase> targbase;
      m_mcu.GetTargbase(&targbase);
      // The database now comes from the host, so the ownership flag is cleared with the old one;
      // OnCleanup calls the database's own Cleanup only while m_ownTargbase is set. A host without
      // a database is accepted and leaves m_targbase invalid.
      m_targbase.Destroy();
      m_ownTargbase = FALSE;
      if (targbase) m_targbase.Create(targbase.Get(), 0);
      if (!m_patternSink.Connect(server)) return E_FAIL;
      m_embedded = TRUE;
    } else if (!LoadTargetConfig(setup1)) {
      return E_FAIL;
    }
  } catch (const CZEBException&) {
    return E_FAIL;
  }
  if (!LocateDriverLibrary()) return E_FAIL;

  // Only needed when no host core supplied the controller: the database's controller 0 is taken. A
  // failure is not fatal here; with m_mcu still invalid, CreateFlashMods answers S_OK and makes no
  // modules.
  if (!m_mcu.IsValid() && m_targbase.IsValid()) {
    try {
      m_targbase.GetMcuInfo(0, m_mcu);
    } catch (const CZEBException&) {
    }
  }
  // All ones marks a value as not given. It is set before the read so that nothing is left from an
  // earlier target, and it is also the default for each entry, so one missing entry does not
  // affect the other two.
  m_defDrvStart = m_defTrBufStart = m_defTrBufSize = 0xFFFFFFFFu;
  if (m_mcu.IsValid()) {
    try {
      CZEBStorageWrapper korvan;
      if (m_mcu.AccPrivateInfo(kHandler, korvan)) {
        m_defDrvStart = korvan.ReadLong("DefDrvStart", 0xFFFFFFFFu);
        m_defTrBufStart = korvan.ReadLong("DefTrBufStart", 0xFFFFFFFFu);
        m_defTrBufSize = korvan.ReadLong("DefTrBufSize", 0xFFFFFFFFu);
      }
    } catch (const CZEBException&) {
    }
  }
  // The master core: the first enabled core that is marked master (the last one looked at
  // stays when none is).
  if (!m_core.IsValid() && m_mcu.IsValid()) {
    try {
      const ULONG count = m_mcu.GetNumOfCores();
      for (ULONG i = 0; i < count; ++i) {
        if (!m_mcu.GetCoreInfo(i, m_core)) continue;
        // m_core is overwritten on each turn, so leaving the loop at once is what keeps the match.
        // With core 0 master but disabled and core 1 master and enabled, the loop ends with core
        // 1.
        if (m_core.IsEnabled() && m_core.IsMasterCore()) break;
      }
    } catch (const CZEBException&) {
    }
  }
  std::string coreType;
  ULONG coreHsm = 0;
  try {
    if (m_core.IsValid()) {
      m_core.GetType(coreType);
      m_core.QueryNumEntry("HsmKorvan", 0, coreHsm);
    }
  } catch (const CZEBException&) {
  }
  // Has to come before the modules, since each one is given m_flashIntf in its init parameters.
  if (!CreateFlashIntf(coreType)) return E_FAIL;
  // For a core with a nonzero HsmKorvan entry the placement read from the controller is replaced
  // as a whole. The family test is case-sensitive and looks for PPC first: a family text
  // "CORTEX-M7" gives a driver start of 0x20000000, one with neither word leaves it not given.
  // Buffer start and size are dropped in each case.
  if (coreHsm != 0) {
    std::string family;
    try {
      m_core.GetFamily(family);
    } catch (const CZEBException&) {
    }
    m_defDrvStart = family.find("PPC") != std::string::npos      ? 0xA0000000u
                    : family.find("CORTEX") != std::string::npos ? 0x20000000u
                                                                 : 0xFFFFFFFFu;
    m_defTrBufStart = m_defTrBufSize = 0xFFFFFFFFu;
  }
  hr = CreateFlashMods(coreType, coreHsm);
  if (FAILED(hr)) return hr;
  // Attaching works on the module list, so it follows CreateFlashMods. A failure is swallowed: the
  // server counts as initialised even if the target could not be attached.
  try {
    if (m_flashIntf->IsConnected()) AttachTarget();
  } catch (...) {
  }
  if (m_embedded) ReadOptions();
  return S_OK;
}

// Walks the controller's memory devices and makes one module for each that fits. On a failure the
// modules made so far stay in m_flashMods, where ReleaseFlashMods finds them.
HRESULT CoKorvan::CreateFlashMods(const std::string& coreType, ULONG coreHsm) {
  if (!m_mcu.IsValid()) return S_OK;
  try {
    const ULONG count = m_mcu.GetNumOfMemDevs();
    for (ULONG i = 0; i < count; ++i) {
      CZEBMemDevInfoWrapper device;
      if (!m_mcu.GetMemDevInfo(i, device)) ThrowZEBException(E_FAIL, nullptr, nullptr);
      std::string handler;
      ULONG hsm = 0;
      device.QueryStringEntry("Handler", handler);
      device.QueryNumEntry("HsmKorvan", 0, hsm);
      // All three conditions must hold; the handler name is compared without regard to case. With
      // coreHsm 0 a device whose entry is 1 is passed over, and with coreHsm 1 only devices whose
      // entry is 1 are taken.
      if (!device.IsEnabled() || strcasecmp(handler.c_str(), kHandler) != 0 || hsm != coreHsm) continue;
      std::string name;
      device.GetName(name);
      if (m_diag.IsLogLevel(kTraceLevel)) m_diag.Printf("Create FlashMod %s object", name.c_str());
      platform::ComPtr<CoFlashMod> module;
      if (FAILED(platform::CreateInstance(&module)) || !module) return E_OUTOFMEMORY;
      CFlashModInitParams params;
      params.server = this;
      params.deviceName = name.c_str();
      params.memDev = device;
      params.targetData = m_targbase.GetUnknown();
      params.mcuData = &m_mcu;
      params.coreType = coreType.c_str();
      params.settingsStorage = &Workspace();
      params.diag = &m_diag;
      params.insideZeb = m_embedded;
      params.flashIntf = m_flashIntf;
      // S_FALSE counts as a failure too. The module is not in the list yet, so ReleaseFlashMods
      // would not reach it and it has to be shut down here; the smart pointer then drops the
      // reference.
      if (module->Init(params) != S_OK) {
        module->ReleaseModule();
        return Report(KE_INIT_DEVICE_HANDLER_FAILED, E_FAIL, name.c_str());
      }
      // Detach moves the smart pointer's reference into the list without a further AddRef;
      // ReleaseFlashMods gives it back.
      m_flashMods.push_back(module.Detach());
    }
  } catch (const CZEBException&) {
    return m_diag.FormatError("Internal error %08Xh\nPlease report !", E_FAIL, 0, 0x1000004u);
  }
  return S_OK;
}

// The list is emptied before the first module is shut down, so code that walks m_flashMods
// meanwhile finds no half-released module, and a second call does nothing. ReleaseModule comes
// before Release because clients may hold references from GetFlashMod: the object can outlive the
// list and must be shut down explicitly.
void CoKorvan::ReleaseFlashMods() {
  std::vector<CoFlashMod*> modules;
  modules.swap(m_flashMods);
  for (CoFlashMod* module : modules) {
    module->ReleaseModule();
    module->Release();
  }
}

// Takes things down in order of use: options while the workspace is still at hand, then the
// modules, then the flash interface whose pointer they were given, then the core, controller and
// database.
HRESULT CoKorvan::OnCleanup() {
  if (m_diag.IsLogLevel(kTraceLevel)) m_diag.Printf("CoKorvan::Cleanup");
  if (m_embedded && Workspace().IsValid()) WriteFrontendOptions();
  ReleaseFlashMods();
  if (m_flashIntf) {
    // Disconnect is called only when m_ownTargIntf is set; the other steps run in both cases.
    // Exceptions are dropped one by one so that a failing target cannot stop the rest of the
    // clean-up or leave m_flashIntf undeleted.
    if (m_ownTargIntf) {
      try {
        m_flashIntf->Disconnect();
      } catch (...) {
      }
      m_ownTargIntf = FALSE;
    }
    try {
      m_flashIntf->CleanupTarget();
    } catch (...) {
    }
    m_flashIntf->ReleaseTarget();
    m_flashIntf->Detach();
    delete m_flashIntf;
    m_flashIntf = nullptr;
  }
  m_core.Destroy();
  m_mcu.Destroy();
  if (m_targbase.IsValid()) {
    if (m_ownTargbase) {
      try {
        m_targbase.Cleanup();
      } catch (const CZEBException&) {
      }
    }
    m_targbase.Destroy();
  }
  m_ownTargbase = FALSE;
  m_drvLib.Close();
  m_extFlashDb.Close();
  m_patternSink.Disconnect();
  m_extFlashLocated = FALSE;
  m_embedded = FALSE;
  m_cfgPath.clear();
  m_logList.Detach();
  // The menus leave the host's frame before the host object is forgotten.
  m_guiItems.CleanupGuiFrame();
  m_guiItems.SetOwnViewSrvUnk(nullptr);
  return CZEBComponentFrame::OnCleanup();
}

HRESULT CoKorvan::OnRestoreSettings() {
  m_guiItems.InitGuiFrameWith(GuiFrame(), Workspace().GetUnknown());
  return CZEBComponentFrame::OnRestoreSettings();
}

void CoKorvan::OnSetLogLevel(ULONG level, IZEBLogSink* sink) {
  // Embedded, the database is the host's, so its log level is left alone. Stand-alone, each call
  // has its own try block, so a failure of the database does not keep the level from the flash
  // interface.
  if (!m_embedded) {
    try {
      if (m_targbase.IsValid()) m_targbase.SetLogLevel(level, sink);
    } catch (...) {
    }
    try {
      if (m_flashIntf) m_flashIntf->SetLogLevel(level, sink);
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------- IZEBKorvan

HRESULT CoKorvan::GetTargIntf(IUnknown** targetInterface) {
  if (!targetInterface) return Fail(E_POINTER);
  *targetInterface = nullptr;
  return Guarded(FALSE, [&]() -> HRESULT {
    if (!m_flashIntf) return Fail(E_FAIL);
    // Success needs both S_OK and a pointer; S_FALSE, or S_OK with null, becomes a recorded
    // E_FAIL.
    return m_flashIntf->GetTargetInterfaceRef(targetInterface) == S_OK && *targetInterface ? S_OK : Fail(E_FAIL);
  });
}

HRESULT CoKorvan::GetWorkspace(DIZEBStorage** storage) {
  if (!storage) return Fail(E_POINTER);
  *storage = nullptr;
  return Guarded(FALSE, [&]() -> HRESULT {
    DIZEBStorage* node = Workspace().GetUnknown();
    if (!node) return Fail(E_FAIL);
    // The caller gets a reference of its own and must release it; the workspace keeps its own.
    node->AddRef();
    *storage = node;
    return S_OK;
  });
}

// The window of the host object (none without one). The answer stays E_FAIL, as callers of
// this query have always been given it; they take the handle written.
HRESULT CoKorvan::GetParentWindow(HWND* parent) {
  if (!parent) return Fail(E_POINTER);
  IUnknown* host = DebugServer();
  *parent = host ? ZEBParentHandle(host) : nullptr;
  return E_FAIL;
}

void CKorvanPatternSink::OnPatternEnd(UINT, UINT) { m_server.StartAfterDownload(); }

// Answers S_OK whatever happens in AfterDownload. It is also reached from the host's pattern event
// through CKorvanPatternSink, and no exception may travel back into that call.
HRESULT CoKorvan::StartAfterDownload() {
  try {
    AfterDownload();
  } catch (...) {
  }
  return S_OK;
}

HRESULT CoKorvan::Test_IZEBKorvan() {
  if (m_diag.IsLogLevel(kTraceLevel)) m_diag.Printf("Test_IZEBKorvan");
  return S_OK;
}

// ---------------------------------------------------------------- error-info sink and log sink

HRESULT CoKorvan::SetErrorInfoSink(IZEBErrorInfoSink* sink) { return FrameSetErrorInfoSink(sink); }

HRESULT CoKorvan::GetErrorInfoSink(IZEBErrorInfoSink** sink) {
  if (!sink) return E_POINTER;
  return Guarded(FALSE, [&]() -> HRESULT {
    *sink = m_diag.GetErrorInfoSink();
    // No sink is not an error: the caller gets S_FALSE and null. Otherwise the reference added
    // below belongs to the caller.
    if (!*sink) return S_FALSE;
    (*sink)->AddRef();
    return S_OK;
  });
}

// Null removes the sink. An object without IZEBErrorInfoSink is refused before the frame is
// called, so the sink set earlier stays.
HRESULT CoKorvan::SetErrorInfoSink(IUnknown* sink) {
  if (!sink) return FrameSetErrorInfoSink(nullptr);
  platform::ComPtr<IZEBErrorInfoSink> errorSink;
  if (FAILED(sink->QueryInterface(IID_PPV_ARGS(&errorSink))) || !errorSink) return Fail(E_INVALIDARG);
  return FrameSetErrorInfoSink(errorSink.Get());
}

HRESULT CoKorvan::SetLogSink(IUnknown* sink, LONG level) {
  // Level 0 and a null sink both switch logging off. An object that is no log sink changes
  // nothing, because the return below comes before the frame is called.
  if (level == 0 || !sink) return FrameSetLogLevel(0, nullptr);
  platform::ComPtr<IZEBLogSink> logSink;
  const HRESULT hr = sink->QueryInterface(IID_PPV_ARGS(&logSink));
  if (FAILED(hr) || !logSink) return FAILED(hr) ? hr : E_NOINTERFACE;
  return FrameSetLogLevel(static_cast<ULONG>(level), logSink.Get());
}

// ---------------------------------------------------------------- workspace storage

HRESULT CoKorvan::OnShowAbout(HWND parent) {
  if (!g_aboutBox) return E_FAIL;
  return g_aboutBox(parent, ZEBHeader::ComponentModule()) == -1 ? E_FAIL : S_OK;
}

HRESULT CoKorvan::Load(IUnknown* storage) {
  return Guarded(FALSE, [&]() -> HRESULT {
    if (!storage) return S_FALSE;
    CZEBLegacyStorageWrapper node;
    if (!node.Create(storage)) return S_FALSE;
    // Reached only with a usable storage; null or an unsuitable object gives S_FALSE and keeps the
    // old workspace. The flag is cleared because the workspace is now the caller's storage and no
    // longer the configuration file.
    Workspace() = node;
    m_workspaceIsCfg = FALSE;
    return S_OK;
  });
}

HRESULT CoKorvan::Save(IUnknown* storage, LONG) {
  return Guarded(FALSE, [&]() -> HRESULT {
    if (!storage) return S_FALSE;
    CZEBStorageWrapper node;
    if (!node.Create(storage)) return S_FALSE;
    // Writes into the storage passed in, not into the workspace. What the modules answer is not
    // looked at, so S_OK does not prove that each of them stored its settings.
    for (CoFlashMod* module : m_flashMods) module->StoreModuleSettings(node);
    return S_OK;
  });
}

// ---------------------------------------------------------------- DIZEBKorvan

HRESULT CoKorvan::Init(BSTR configFile) {
  // An embedded server already has its target from the host, so a configuration file is refused.
  if (m_embedded) return Report(KE_INSIDE_DESKTOP, E_FAIL);
  if (!configFile) return Fail(E_INVALIDARG);
  VARIANT setup1, none;
  VariantInit(&setup1);
  VariantInit(&none);
  setup1.vt = VT_BSTR;
  // The variant only borrows the caller's string. It must not be cleared here, as VariantClear
  // would free a BSTR that the caller still owns.
  setup1.bstrVal = configFile;
  return FrameInit(setup1, none, nullptr);
}

HRESULT CoKorvan::GetChecksumMode(LONG* mode) {
  if (!mode) return Fail(E_POINTER);
  return Guarded(TRUE, [&] {
    *mode = static_cast<LONG>(m_checksumMode);
    return S_OK;
  });
}

HRESULT CoKorvan::PutChecksumMode(LONG mode) {
  if (mode >= 2) return Fail(E_INVALIDARG);
  return Guarded(TRUE, [&] {
    m_checksumMode = static_cast<ULONG>(mode);
    return S_OK;
  });
}

// 1 selects the byte sum (the calculator's mode 0), anything else the 16-bit signature.
ULONG CoKorvan::GetChecksumMode() { return m_checksumMode == 1 ? 0 : CZEBCRCCalculator::c_dwCRC16Polynom; }

HRESULT CoKorvan::GetNumOfFlashMods(LONG* count) {
  if (!count) return Fail(E_POINTER);
  return Guarded(TRUE, [&] {
    *count = static_cast<LONG>(m_flashMods.size());
    return S_OK;
  });
}

HRESULT CoKorvan::GetFlashMod(VARIANT selector, IDispatch** module) {
  if (!module) return Fail(E_POINTER);
  *module = nullptr;
  return Guarded(TRUE, [&]() -> HRESULT {
    CoFlashMod* found = nullptr;
    // Script hosts often pass a variable as a reference to a variant; one such level is unwrapped
    // so that the tests below see the real type.
    const VARIANT& value = (selector.vt == (VT_VARIANT | VT_BYREF) && selector.pvarVal) ? *selector.pvarVal : selector;
    // The mask drops VT_BYREF, so a string and a reference to one are both looked up by name,
    // ignoring case, and the first match wins. A text "1" is therefore a device name and not an
    // index.
    if ((value.vt & VT_TYPEMASK) == VT_BSTR) {
      const std::string name = platform::BstrToUtf8(value.vt & VT_BYREF ? *value.pbstrVal : value.bstrVal);
      for (CoFlashMod* m : m_flashMods)
        if (strcasecmp(m->DeviceName().c_str(), name.c_str()) == 0) {
          found = m;
          break;
        }
    } else {
      // A copy is converted, which leaves the caller's variant as it was. With three modules the
      // indexes 0 to 2 are found; 3, -1 or a value too large for 16 bits, such as 40000, leaves
      // found null and ends in E_INVALIDARG.
      platform::Variant index(value);
      if (SUCCEEDED(index.ChangeType(VT_I2)) && index.iVal >= 0 && static_cast<size_t>(index.iVal) < m_flashMods.size())
        found = m_flashMods[static_cast<size_t>(index.iVal)];
    }
    if (!found) return Fail(E_INVALIDARG);
    // QueryInterface adds the reference that the caller has to release.
    return found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(module));
  });
}

HRESULT CoKorvan::GetTargetDescription(BSTR* text) {
  if (!text) return Fail(E_POINTER);
  *text = nullptr;
  return Guarded(TRUE, [&]() -> HRESULT {
    std::string description;
    // A missing database or description gives S_FALSE with a null text, while E_OUTOFMEMORY is
    // kept for a failed allocation. The caller frees the string.
    if (!m_targbase.IsValid() || !m_targbase.GetDescription(description)) return S_FALSE;
    *text = platform::AllocBstr(description);
    return *text ? S_OK : Fail(E_OUTOFMEMORY);
  });
}

HRESULT CoKorvan::AnyFlashMod(LONG* can, HRESULT (CoFlashMod::*query)(LONG*)) {
  if (!can) return Fail(E_POINTER);
  *can = 0;
  return Guarded(TRUE, [&]() -> HRESULT {
    for (CoFlashMod* module : m_flashMods) {
      LONG flag = 0;
      // A getter that fails or answers S_FALSE counts as a no, so one faulty module does not end
      // the search. An empty list gives S_FALSE and 0.
      if ((module->*query)(&flag) == S_OK && flag) {
        *can = 1;
        return S_OK;
      }
    }
    return S_FALSE;
  });
}

// The five queries differ only in the module getter they pass on. A yes means that some module can
// do it, not which one.
HRESULT CoKorvan::AnyFlashModCanEraseChip(LONG* can) { return AnyFlashMod(can, &CoFlashMod::get_CanEraseChip); }
HRESULT CoKorvan::AnyFlashModCanEraseSector(LONG* can) { return AnyFlashMod(can, &CoFlashMod::get_CanEraseSector); }
HRESULT CoKorvan::AnyFlashModCanProgram(LONG* can) { return AnyFlashMod(can, &CoFlashMod::get_CanProgram); }
HRESULT CoKorvan::AnyFlashModCanVerify(LONG* can) { return AnyFlashMod(can, &CoFlashMod::get_CanVerify); }
HRESULT CoKorvan::AnyFlashModCanCalcCheckSum(LONG* can) {
  return AnyFlashMod(can, &CoFlashMod::get_CanCalcCheckSum);
}

// The first module in creation order that holds the address is taken. Unlike GetFlashMod, finding
// none is not an error: the answer is S_OK with a null module, so callers must test the pointer.
HRESULT CoKorvan::GetFlashModByAddr(ULONG address, IDispatch** module) {
  if (!module) return Fail(E_POINTER);
  *module = nullptr;
  return Guarded(TRUE, [&]() -> HRESULT {
    for (CoFlashMod* m : m_flashMods)
      if (m->IsAddressInModule(address)) return m->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(module));
    return S_OK;
  });
}
