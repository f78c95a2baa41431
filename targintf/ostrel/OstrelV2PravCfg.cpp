/*
 * Implements the COM object that holds a trigger configuration, and the client wrapper that calls
 * it. The object's methods mostly forward to one configuration member, m_cfg, which is filled from
 * storage, a file, the dialog or named values and is read out as a register image. Init supplies
 * the target, which Apply needs, and the symbols, which the register image is resolved against; a
 * pattern event from the symbols makes the resolved ones stale. Failure codes mean an error and
 * S_FALSE means a plain no, which the wrapper turns into an exception and FALSE.
 */
#include "targintf/ostrel/OstrelV2PravCfg.h"

#include <unistd.h>

#include <cstring>

#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Bstr.h"
#include "platform/com/Runtime.h"

namespace {

KRV_DEFINE_GUID(LIBID_OstrelV2PravCfg, "7B4C8CAF-58EB-4A33-9256-BD52917CB2F7");

// The path of a VT_BSTR variant; empty for any other type.
std::string OstrelPravPath(const VARIANT& path) {
  if (path.vt != VT_BSTR || !path.bstrVal) return {};
  return platform::BstrToUtf8(path.bstrVal);
}

// Only failure codes throw. S_FALSE passes through, so callers that need a yes or no compare the
// result with S_OK.
HRESULT OstrelPravChecked(HRESULT hr) {
  if (FAILED(hr)) ThrowZEBException(hr, nullptr, nullptr);
  return hr;
}

// Turns a null interface pointer into an E_UNEXPECTED exception, so a call on an empty wrapper
// throws and does not dereference null.
template <class I>
I* OstrelPravNeeded(I* pointer) {
  if (!pointer) ThrowZEBException(E_UNEXPECTED, nullptr, nullptr);
  return pointer;
}

}  // namespace

// Forwards the event to the owning object; without an owner it is dropped.
void COstrelPravPatternSink::OnPatternStart(UINT) {
  if (m_pOwner) m_pOwner->OnPatternChanged();
}

// ---------------------------------------------------------------- construction

CoOstrelV2PravCfg::CoOstrelV2PravCfg() { m_diag.SetSourceName("PRAV"); }

// The pattern sink calls back into this object, so it is disconnected before the members are
// destroyed.
CoOstrelV2PravCfg::~CoOstrelV2PravCfg() {
  m_patternSink.Disconnect();
  m_diag.DisconnectLogSink();
}

platform::ClassEntry OstrelV2PravCfgClassEntry() {
  return {.clsid = CLSID_OstrelV2PravCfg,
          .progId = kOstrelV2PravCfgProgId,
          // The registry script writes no version-independent key.
          .versionIndependentProgId = nullptr,
          .description = kOstrelV2PravCfgDescription,
          .create = platform::CreatorOf<CoOstrelV2PravCfg>,
          .threadingModel = "Both",
          .typeLib = &LIBID_OstrelV2PravCfg};
}

// Runs as an event callback, so no exception may travel back into the sender. The settings
// themselves stay; only the resolved symbols are discarded, and GetRegisterSet goes through
// ResolveSymbols before it builds an image.
void CoOstrelV2PravCfg::OnPatternChanged() {
  try {
    auto lock = LockObject();
    m_cfg.InvalidateSymbols();
  } catch (...) {
  }
}

// ---------------------------------------------------------------- IOstrelV2PravCfg

HRESULT CoOstrelV2PravCfg::Init(BSTR, IUnknown* target, IUnknown* symbols, IUnknown*) {
  // Can be called again: the old target is dropped and the old symbol connection is cut before the
  // new ones are taken. A target without IZEBTargIntf is not an error here; m_pTarget stays null
  // and Apply later answers E_FAIL.
  return Locked([&] {
    m_diag.SetSourceName("PRAV");
    if (m_diag.IsLogLevel(100)) m_diag.LevelPrintf(2, "Init()");
    m_pTarget = nullptr;
    if (target) {
      IZEBTargIntf* targIntf = nullptr;
      // Attach takes over the reference that QueryInterface has added, so none is added or
      // released here.
      if (SUCCEEDED(target->QueryInterface(platform::IidOf<IZEBTargIntf>(), reinterpret_cast<void**>(&targIntf))))
        m_pTarget.Attach(targIntf);
    }
    m_patternSink.Disconnect();
    m_pSymbols = symbols;
    if (symbols) m_patternSink.Connect(symbols);
    return S_OK;
  });
}

HRESULT CoOstrelV2PravCfg::ReleaseTarget() {
  // Drops the log connections, the symbols and the target, with the sink cut before the symbol
  // reference goes. The configuration and the register pair are kept, and Init can connect the
  // object again.
  return Locked([&] {
    m_diag.DisconnectLogSink();
    m_diag.ReleaseErrorInfoSink();
    m_patternSink.Disconnect();
    m_pSymbols = nullptr;
    m_pTarget = nullptr;
    m_bReserved = FALSE;
    return S_OK;
  });
}

HRESULT CoOstrelV2PravCfg::GetRegisterSet(WORD* image) {
  // The caller's buffer must hold kPravImageWords words. If the symbols cannot be resolved, the
  // answer is S_FALSE and the buffer is untouched.
  if (!image) return E_POINTER;
  return Locked([&] {
    if (!m_cfg.ResolveSymbols(m_pSymbols.Get(), &m_diag)) return S_FALSE;
    m_cfg.BuildRegisterImage(image);
    // The last word is set after the image is built, so it is 0xFFFF whatever the build left
    // there.
    image[kPravImageWords - 1] = 0xFFFF;
    return S_OK;
  });
}

HRESULT CoOstrelV2PravCfg::SetRegisterPair(ULONG first, ULONG second) {
  // The pair is only remembered here for GetRegisterPair; m_cfg and the target are not touched.
  return Locked([&] {
    m_registerPair[0] = first;
    m_registerPair[1] = second;
    m_bRegisterPairSet = TRUE;
    m_dwRegisterPairSize = 4;
    return S_OK;
  });
}

HRESULT CoOstrelV2PravCfg::GetRegisterPair(ULONG* first, ULONG* second) {
  if (!first || !second) return E_POINTER;
  return Locked([&] {
    // Until a pair has been set, the outputs are left as they were.
    if (!m_bRegisterPairSet) return S_FALSE;
    *first = m_registerPair[0];
    *second = m_registerPair[1];
    return S_OK;
  });
}

// ---------------------------------------------------------------- IZEBPravCfg

HRESULT CoOstrelV2PravCfg::SetDefaults() {
  return Locked([&] {
    m_cfg.SetDefaults();
    return S_OK;
  });
}

HRESULT CoOstrelV2PravCfg::Load(DIZEBStorage* storage) {
  return Locked([&] {
    CZEBStorageWrapper wrapper;
    // A null storage and one the wrapper cannot open both give E_FAIL, before the configuration is
    // touched.
    if (!storage || !wrapper.Create(storage)) return E_FAIL;
    m_cfg.Load(wrapper, FALSE);
    return S_OK;
  });
}

HRESULT CoOstrelV2PravCfg::Save(DIZEBStorage* storage) {
  return Locked([&] {
    CZEBStorageWrapper wrapper;
    if (!storage || !wrapper.Create(storage)) return E_FAIL;
    m_cfg.Save(wrapper, FALSE);
    return S_OK;
  });
}

HRESULT CoOstrelV2PravCfg::ShowDialog(HWND parent, ULONG* changed) {
  return Locked([&] {
    // Cleared first, so a sheet that ends without success reports both S_FALSE and no change.
    if (changed) *changed = FALSE;
    if (!RunOstrelPravSheet(m_cfg, m_pSymbols.Get(), parent)) return S_FALSE;
    if (changed) *changed = TRUE;
    return S_OK;
  });
}

HRESULT CoOstrelV2PravCfg::SetCodeBreakpoint(ULONG address, ULONG*) {
  return Locked([&] { return m_cfg.AllocCodeBreakpoint(address) ? S_OK : E_FAIL; });
}

HRESULT CoOstrelV2PravCfg::SetDataBreakpoint(ULONG start, ULONG end, ULONG access, ULONG* slot) {
  return Locked([&] {
    // Bit 1 of access becomes the third argument and bit 0 the fourth, so 3 sets both. A negative
    // result means that no slot was taken; otherwise it is the slot number handed to the caller.
    const int taken = m_cfg.AllocDataBreakpoint(start, end, (access & 2) != 0, (access & 1) != 0);
    if (taken < 0) return E_FAIL;
    if (slot) *slot = static_cast<ULONG>(taken);
    return S_OK;
  });
}

HRESULT CoOstrelV2PravCfg::SetTtfTrigger(ULONG address, ULONG, ULONG* changed) {
  if (!changed) return E_POINTER;
  return Locked([&] {
    *changed = 0;
    BOOL wasChanged = FALSE;
    // A refused address is S_FALSE with changed at 0. S_OK with changed at 0 means it was accepted
    // but nothing differed.
    if (!m_cfg.SetWriteTransferTrigger(address, &wasChanged)) return S_FALSE;
    *changed = wasChanged ? 1 : 0;
    return S_OK;
  });
}

// ---------------------------------------------------------------- DIZEBPravCfg

HRESULT CoOstrelV2PravCfg::DispSetDefaults() {
  // Unlike SetDefaults of the other interface, this also releases slots 0 to 3.
  return Locked([&] {
    m_cfg.SetDefaults();
    for (int slot = 0; slot < 4; ++slot) m_cfg.ReleaseSlot(slot);
    return S_OK;
  });
}

HRESULT CoOstrelV2PravCfg::LoadFromFile(VARIANT path) {
  return Locked([&] {
    const std::string file = OstrelPravPath(path);
    // A path that is not a string, an empty path, a missing file and a failed load all give
    // S_FALSE, so a script sees no error but must check the result.
    if (file.empty() || access(file.c_str(), F_OK) != 0 || !m_cfg.LoadFile(file.c_str())) return S_FALSE;
    if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Trigger setup loaded from %s", file.c_str());
    return S_OK;
  });
}

HRESULT CoOstrelV2PravCfg::SaveToFile(VARIANT path) {
  return Locked([&] {
    const std::string file = OstrelPravPath(path);
    if (file.empty() || !m_cfg.SaveFile(file.c_str())) return S_FALSE;
    if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Trigger setup saved to %s", file.c_str());
    return S_OK;
  });
}

HRESULT CoOstrelV2PravCfg::Clone(IDispatch** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  platform::ComPtr<CoOstrelV2PravCfg> clone;
  // The copy is a new object of this class, created before this object's lock is taken. The local
  // pointer holds it until the end and releases its own reference then.
  if (FAILED(platform::CreateInstance(&clone)) || !clone) return E_FAIL;
  return Locked([&] {
    // The copy shares target, symbols, log sink and log level with this object. Its settings are
    // copied separately, so later changes to one do not reach the other. The register pair is not
    // carried over.
    clone->Init(nullptr, m_pTarget.Get(), m_pSymbols.Get(), nullptr);
    clone->SetLogSink(m_diag.GetLogSink());
    clone->SetLogLevel(static_cast<LONG>(m_diag.GetLevel()));
    {
      // The copy is already connected to the symbols and may receive a pattern event, so its own
      // lock is held while its settings are replaced.
      auto cloneLock = clone->LockObject();
      clone->m_cfg.CopyFrom(m_cfg);
    }
    // The reference added here belongs to the caller and keeps the copy alive after the local
    // pointer is gone.
    return clone->QueryInterface(platform::IidOf<DIZEBPravCfg>(), reinterpret_cast<void**>(copy));
  });
}

HRESULT CoOstrelV2PravCfg::DispatchQuery14(VARIANT_BOOL* set) {
  if (!set) return E_POINTER;
  return Locked([&] {
    *set = m_bReserved ? VARIANT_TRUE : VARIANT_FALSE;
    return m_bReserved ? S_OK : S_FALSE;
  });
}

HRESULT CoOstrelV2PravCfg::Apply(VARIANT_BOOL* applied) {
  if (!applied) return E_POINTER;
  *applied = VARIANT_FALSE;
  return Locked([&] {
    // Without a target this is an error. A target that lacks the family interface or refuses the
    // update is S_FALSE, with applied still VARIANT_FALSE.
    if (!m_pTarget) return E_FAIL;
    platform::ComPtr<IZEBOstrelxTargIntf> targIntf;
    if (FAILED(m_pTarget->QueryInterface(IID_PPV_ARGS(&targIntf))) || !targIntf) return S_FALSE;
    if (FAILED(targIntf->UpdateBreakpoints(TRUE))) return S_FALSE;
    *applied = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoOstrelV2PravCfg::GetValue(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  return Locked([&] {
    // A null name is looked up as an empty one.
    const int index = CPravCfg::FindPropertyIndex(name ? platform::BstrToUtf8(name).c_str() : "");
    if (index == kPravNoProperty) return E_INVALIDARG;
    VARIANT local;
    VariantInit(&local);
    const BOOL done = m_cfg.GetValue(index, &local);
    // The caller's variant must be initialised, because its old content is freed here. The local
    // one is then copied bitwise and not cleared, so ownership of any string moves to the caller.
    VariantClear(value);
    *value = local;
    return done ? S_OK : E_INVALIDARG;
  });
}

HRESULT CoOstrelV2PravCfg::SetValue(BSTR name, VARIANT value) {
  return Locked([&] {
    const int index = CPravCfg::FindPropertyIndex(name ? platform::BstrToUtf8(name).c_str() : "");
    if (index == kPravNoProperty) return E_INVALIDARG;
    const VARIANT* given = &value;
    // Script engines may pass a variable as a reference to another variant; one such level is
    // followed.
    if (given->vt == (VT_BYREF | VT_VARIANT)) {
      given = given->pvarVal;
      if (!given) return E_INVALIDARG;
    }
    std::string text;
    LONG number = 0;
    // The configuration receives both a number and a text. A string leaves the number 0, a boolean
    // leaves the text empty, and any other convertible value fills both: 26 gives 26 and "0x1A".
    if (given->vt == VT_BSTR) {
      text = given->bstrVal ? platform::BstrToUtf8(given->bstrVal) : std::string();
    } else if (given->vt == VT_BOOL) {
      number = given->boolVal ? 1 : 0;
    } else {
      DWORD converted = 0;
      if (!AtlExt::GetDwordFromVariant(*given, converted)) return E_INVALIDARG;
      number = static_cast<LONG>(converted);
      char formatted[16];
      std::snprintf(formatted, sizeof formatted, "0x%X", static_cast<unsigned>(converted));
      text = formatted;
    }
    return m_cfg.SetValue(index, number, text.c_str()) ? S_OK : E_INVALIDARG;
  });
}

HRESULT CoOstrelV2PravCfg::GetValueCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = kParameterCount;
  return S_OK;
}

HRESULT CoOstrelV2PravCfg::GetValueName(LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  // Valid indexes run from 0 to the count given by GetValueCount, less one. The returned string
  // belongs to the caller.
  if (index < 0 || index >= kParameterCount) return E_INVALIDARG;
  return Locked([&] {
    const char* text = CPravCfg::PropertyName(static_cast<int>(index));
    *name = platform::Bstr(text ? text : "").Detach();
    return *name ? S_OK : E_OUTOFMEMORY;
  });
}

// ---------------------------------------------------------------- the client wrapper

BOOL COstrelV2PravCfgWrapper::Create(const char* progId) {
  CLSID clsid{};
  // The class is looked up before the held object is released, so an unknown ProgID leaves the
  // wrapper as it was. If creation fails after that, the wrapper is empty.
  if (FAILED(CLSIDFromProgID(platform::Bstr(progId).Get(), &clsid))) return FALSE;
  Release();
  DIZEBPravCfg* created = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, platform::IidOf<DIZEBPravCfg>(),
                              reinterpret_cast<void**>(&created))) ||
      !created)
    return FALSE;
  m_pDispatch.Attach(created);
  return TRUE;
}

BOOL COstrelV2PravCfgWrapper::Attach(IUnknown* object) {
  platform::ComPtr<IUnknown> keep(object);  // the object may be the one held
  // The old object goes in every case, so a null argument or an object without the interface
  // leaves the wrapper empty.
  Release();
  if (!object) return FALSE;
  DIZEBPravCfg* queried = nullptr;
  if (FAILED(object->QueryInterface(platform::IidOf<DIZEBPravCfg>(), reinterpret_cast<void**>(&queried))) || !queried)
    return FALSE;
  m_pDispatch.Attach(queried);
  return TRUE;
}

// The two cached interfaces belong to the object behind m_pDispatch, so all three must go
// together; a leftover one would send calls to the previous object.
void COstrelV2PravCfgWrapper::Release() {
  m_pFamily = nullptr;
  m_pCfg = nullptr;
  m_pDispatch = nullptr;
}

DIZEBPravCfg* COstrelV2PravCfgWrapper::Dispatch() { return OstrelPravNeeded(m_pDispatch.Get()); }

IZEBPravCfg* COstrelV2PravCfgWrapper::Cfg() {
  // Queried on first use and kept until Release. An empty wrapper and an object without the
  // interface both end in the exception below.
  if (!m_pCfg && m_pDispatch) m_pDispatch->QueryInterface(IID_PPV_ARGS(&m_pCfg));
  return OstrelPravNeeded(m_pCfg.Get());
}

IOstrelV2PravCfg* COstrelV2PravCfgWrapper::Family() {
  if (!m_pFamily && m_pDispatch) m_pDispatch->QueryInterface(IID_PPV_ARGS(&m_pFamily));
  return OstrelPravNeeded(m_pFamily.Get());
}

void COstrelV2PravCfgWrapper::SetDefaults() { OstrelPravChecked(Cfg()->SetDefaults()); }
void COstrelV2PravCfgWrapper::Load(DIZEBStorage* storage) { OstrelPravChecked(Cfg()->Load(storage)); }
void COstrelV2PravCfgWrapper::Save(DIZEBStorage* storage) { OstrelPravChecked(Cfg()->Save(storage)); }

BOOL COstrelV2PravCfgWrapper::ShowDialog(HWND parent, BOOL* changed) {
  ULONG answer = 0;
  // Failures throw, so FALSE only means that the sheet reported no success.
  const HRESULT hr = OstrelPravChecked(Cfg()->ShowDialog(parent, &answer));
  if (changed) *changed = answer != 0;
  return hr == S_OK;
}

BOOL COstrelV2PravCfgWrapper::SetCodeBreakpoint(DWORD address) {
  return OstrelPravChecked(Cfg()->SetCodeBreakpoint(address, nullptr)) == S_OK;
}

DWORD COstrelV2PravCfgWrapper::SetDataBreakpoint(DWORD start, DWORD end, DWORD access) {
  ULONG slot = 0;
  // When no slot is free the object answers E_FAIL and this throws, so a returned 0 is a real slot
  // number.
  OstrelPravChecked(Cfg()->SetDataBreakpoint(start, end, access, &slot));
  return slot;
}

BOOL COstrelV2PravCfgWrapper::SetTtfTrigger(DWORD address, DWORD eventMask, BOOL* changed) {
  ULONG answer = 0;
  // Only the low 15 bits of the event mask are passed on.
  const HRESULT hr = OstrelPravChecked(Cfg()->SetTtfTrigger(address, eventMask & 0x7FFF, &answer));
  if (changed) *changed = answer != 0;
  return hr == S_OK;
}

void COstrelV2PravCfgWrapper::Init(const char* name, IUnknown* target, IUnknown* symbols, IUnknown* storage) {
  OstrelPravChecked(Family()->Init(platform::Bstr(name ? name : "").Get(), target, symbols, storage));
}

void COstrelV2PravCfgWrapper::ReleaseTarget() { OstrelPravChecked(Family()->ReleaseTarget()); }

BOOL COstrelV2PravCfgWrapper::GetRegisterSet(WORD* image) {
  return OstrelPravChecked(Family()->GetRegisterSet(image)) == S_OK;
}

void COstrelV2PravCfgWrapper::SetRegisterPair(DWORD first, DWORD second) {
  OstrelPravChecked(Family()->SetRegisterPair(first, second));
}

BOOL COstrelV2PravCfgWrapper::GetRegisterPair(DWORD* first, DWORD* second) {
  ULONG a = 0, b = 0;
  const HRESULT hr = OstrelPravChecked(Family()->GetRegisterPair(&a, &b));
  // The caller's values are written only when a pair was set; either pointer may be null.
  if (hr == S_OK) {
    if (first) *first = a;
    if (second) *second = b;
  }
  return hr == S_OK;
}

BOOL COstrelV2PravCfgWrapper::LoadFromFile(const char* path) {
  platform::Variant value(path ? path : "");
  return OstrelPravChecked(Dispatch()->LoadFromFile(value)) == S_OK;
}

BOOL COstrelV2PravCfgWrapper::SaveToFile(const char* path) {
  platform::Variant value(path ? path : "");
  return OstrelPravChecked(Dispatch()->SaveToFile(value)) == S_OK;
}

IDispatch* COstrelV2PravCfgWrapper::Clone() {
  // The caller receives a reference of its own and must release it.
  IDispatch* copy = nullptr;
  OstrelPravChecked(Dispatch()->Clone(&copy));
  return OstrelPravNeeded(copy);
}

BOOL COstrelV2PravCfgWrapper::Apply() {
  VARIANT_BOOL applied = VARIANT_FALSE;
  // Throws without a target; the other refusals come back as FALSE.
  OstrelPravChecked(Dispatch()->Apply(&applied));
  return applied == VARIANT_TRUE;
}

void COstrelV2PravCfgWrapper::SetLogSink(IZEBLogSink* sink) {
  // The log interface is queried for each call and not cached, so Release has nothing more to
  // drop. An object without it makes the call throw.
  platform::ComPtr<IZEBLogSource> source;
  OstrelPravChecked(Dispatch()->QueryInterface(IID_PPV_ARGS(&source)));
  OstrelPravChecked(source->SetLogSink(sink));
}

void COstrelV2PravCfgWrapper::SetLogLevel(LONG level) {
  platform::ComPtr<IZEBLogSource> source;
  OstrelPravChecked(Dispatch()->QueryInterface(IID_PPV_ARGS(&source)));
  OstrelPravChecked(source->SetLogLevel(level));
}
