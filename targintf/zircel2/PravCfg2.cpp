/*
 * Wraps one trigger setup model in COM interfaces for the core, hosts and scripts. Calls that
 * reach the model run under the object lock, hand it the work and turn its yes or no into an
 * HRESULT. Init takes the target, site and profile and attaches the model; ReleaseAll undoes that
 * for ReleaseTarget and the destructor. For a start, the setup is prepared, triggers are
 * allocated, the register image is built and its words are then copied out. Access by name uses a
 * fixed table of records and fields, and a write reads the whole record, changes one field and
 * puts it back.
 */
#include "targintf/zircel2/PravCfg2.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Bstr.h"
#include "targintf/zircel2/PravDlg2.h"

namespace {

// Clearing the pointer makes a second call harmless, which lets ReleaseAll run from ReleaseTarget
// and again from the destructor.
template <class I>
void PravCfgRelease(I*& pointer) {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

// The new reference is taken before the old one is dropped, so passing the pointer already held
// cannot destroy the object in between. A null given simply empties the slot.
template <class I>
void PravCfgHold(I*& held, I* given) {
  if (given) given->AddRef();
  PravCfgRelease(held);
  held = given;
}

// The push order is the public index order that GetValueName exposes, so inserting a name shifts
// the later indices. With eight units the count is 8 * 10 unit fields, 4 Line entries, then 6 + 5
// + 5 + 4 for the other records: 104.
std::vector<PravValueName> MakePravValueNames2() {
  using V = PravValueName;
  std::vector<V> names;
  static const std::pair<const char*, V::Field> kUnitFields[] = {
      {"Susp", V::kSusp}, {"Bbm", V::kBbm},   {"Bod", V::kBod},   {"Action", V::kAction}, {"Reserved", V::kReserved},
      {"Addr", V::kAddr}, {"Code", V::kCode}, {"Read", V::kRead}, {"Write", V::kWrite},   {"Range", V::kRange}};
  for (int n = 0; n < Prav::kUnits; ++n) {
    const std::string unit = "TR" + std::to_string(n) + "EVT.";
    for (const auto& [field, id] : kUnitFields) names.push_back({unit + field, V::kUnit, n, id});
    // Only even units have a Line entry: TR0EVT.Line is found, while TR1EVT.Line is unknown to
    // FindValue and answers E_INVALIDARG.
    if (n % 2 == 0) names.push_back({unit + "Line", V::kUnit, n, V::kLine});
  }
  static const std::pair<const char*, V::Field> kEventFields[] = {
      {"Susp", V::kSusp}, {"Bbm", V::kBbm}, {"Bod", V::kBod}, {"Action", V::kAction}, {"Reserved", V::kReserved}};
  for (const auto& [field, id] : kEventFields) names.push_back({std::string("EXEVT.") + field, V::kExEvt, 0, id});
  names.push_back({"EXEVT.Line", V::kExEvt, 0, V::kLine});
  for (const auto& [field, id] : kEventFields) names.push_back({std::string("SWEVT.") + field, V::kSwEvt, 0, id});
  for (const auto& [field, id] : kEventFields) names.push_back({std::string("CREVT.") + field, V::kCrEvt, 0, id});
  names.push_back({"SBSRC.Enable", V::kSbSrc, 0, V::kEnable});
  names.push_back({"SBSRC.Priority", V::kSbSrc, 0, V::kPriority});
  names.push_back({"SBSRC.Tos", V::kSbSrc, 0, V::kTos});
  names.push_back({"SBSRC.Reserved", V::kSbSrc, 0, V::kReserved});
  return names;
}

// Returns a pointer into the caller's own record, valid only as long as that record. Null means
// the field is not part of an event action; for a trigger unit the callers then try
// PravAddressField.
DWORD* PravEventField(EventAction& action, PravValueName::Field field) {
  switch (field) {
    case PravValueName::kSusp:
      return &action.Susp;
    case PravValueName::kBbm:
      return &action.Bbm;
    case PravValueName::kBod:
      return &action.Bod;
    case PravValueName::kAction:
      return &action.Action;
    case PravValueName::kReserved:
      return &action.Reserved;
    default:
      return nullptr;
  }
}

// Addr is absent because it is text and not a DWORD; GetValue and SetValue handle it before they
// come here.
DWORD* PravAddressField(TriggerAddress& address, PravValueName::Field field) {
  switch (field) {
    case PravValueName::kCode:
      return &address.Code;
    case PravValueName::kRead:
      return &address.Read;
    case PravValueName::kWrite:
      return &address.Write;
    case PravValueName::kRange:
      return &address.Range;
    case PravValueName::kLine:
      return &address.Line;
    default:
      return nullptr;
  }
}

// kReserved is also a field of EventAction, so the entry's record, not the field alone, must
// decide which of these helpers is asked.
DWORD* PravRequestField(ServiceRequest& request, PravValueName::Field field) {
  switch (field) {
    case PravValueName::kEnable:
      return &request.Enable;
    case PravValueName::kPriority:
      return &request.Priority;
    case PravValueName::kTos:
      return &request.Tos;
    case PravValueName::kReserved:
      return &request.Reserved;
    default:
      return nullptr;
  }
}

// Decides the variant type GetValue hands out: these four fields go out as numbers, the remaining
// DWORD fields as VT_BOOL. A new numeric field must be added here or its value collapses to true
// or false.
bool PravIsNumberField(PravValueName::Field field) {
  return field == PravValueName::kAction || field == PravValueName::kLine || field == PravValueName::kPriority ||
         field == PravValueName::kTos;
}

// The text of a VT_BSTR path; empty when the variant holds none.
std::string PravPath(const VARIANT& path) {
  const VARIANT* value = &path;
  // Script engines often pass a variable as a reference to a variant. One such level is followed;
  // any other type than a plain VT_BSTR then yields an empty path, which the callers answer with
  // S_FALSE.
  if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal) value = value->pvarVal;
  if (value->vt != VT_BSTR || !value->bstrVal) return {};
  return platform::BstrToUtf8(value->bstrVal);
}

}  // namespace

// ---------------------------------------------------------------- construction

const std::vector<PravValueName>& CoZircel2PravCfg::ValueNames2() {
  // Built once, on first use, and kept until the process ends, because each object stores a
  // reference to the table and not a copy.
  static const std::vector<PravValueName> names = MakePravValueNames2();
  return names;
}

CoZircel2PravCfg::CoZircel2PravCfg() : CoZircel2PravCfg(std::make_unique<CPravEx2>(false), "Prav2", ValueNames2()) {}

// The node name and the table are kept by pointer and reference, so a derived class must pass ones
// that outlive the object. The model is owned.
CoZircel2PravCfg::CoZircel2PravCfg(std::unique_ptr<CPravEx2> model, const char* storageNode,
                                   const std::vector<PravValueName>& valueNames)
    : m_pModel(std::move(model)), m_pszStorageNode(storageNode), m_valueNames(valueNames) {
  m_diag.SetSourceName("");
  // Gives the object a usable setup even if neither Load nor SetDefaults is called.
  m_pModel->SetDefaults();
}

CoZircel2PravCfg::~CoZircel2PravCfg() {
  auto lock = LockObject();
  // Covers an owner that never called ReleaseTarget; after an earlier release the pointers are
  // already null and are skipped.
  ReleaseAll();
}

HRESULT CreateZircel2PravCfg(IUnknown* outer, REFIID iid, void** object) {
  return platform::CreatorOf<CoZircel2PravCfg>(outer, iid, object);
}

platform::ClassEntry Zircel2PravCfgClassEntry() {
  return {.clsid = CLSID_CoZircel2PravCfg,
          .progId = "KRV.Zircel2PravCfg.4.5",
          .description = "Zircel2 PRAV Configuration",
          .create = &CreateZircel2PravCfg,
          .threadingModel = "Both",
          .typeLib = &LIBID_ZircelPravCfgLib};
}

// The table does not change after construction, so callers search it before taking the lock. A
// null name gives the same not-found index as an unknown one, and "tr0evt.susp" finds index 0.
size_t CoZircel2PravCfg::FindValue(BSTR name) const {
  if (!name) return m_valueNames.size();
  const std::string text = platform::BstrToUtf8(name);
  for (size_t i = 0; i < m_valueNames.size(); ++i)
    if (strcasecmp(m_valueNames[i].name.c_str(), text.c_str()) == 0) return i;
  return m_valueNames.size();
}

// ---------------------------------------------------------------- lifecycle

HRESULT CoZircel2PravCfg::Init(BSTR, IUnknown* target, IUnknown* debugServerSite, DIZEBStorage* storage) {
  return Locked([&] {
    m_diag.SetSourceName("PRAV");
    if (m_diag.GetLevel() > 99) m_diag.LevelPrintf(2, "Init()");
    PravCfgHold(m_pTarget, target);
    // On a repeated Init this drops the interface obtained from the previous target, so that a new
    // target without IZEBTargIntf does not leave the old one in use.
    PravCfgRelease(m_pTargIntf);
    m_bTargetFeature = false;
    if (m_pTarget) {
      IZEBTargIntf* targIntf = nullptr;
      // QueryInterface hands over a reference, which m_pTargIntf keeps until ReleaseAll. A target
      // without this interface does not fail Init; Apply later answers E_FAIL instead.
      if (SUCCEEDED(m_pTarget->QueryInterface(platform::IidOf<IZEBTargIntf>(), reinterpret_cast<void**>(&targIntf))))
        m_pTargIntf = targIntf;
      if (m_pTargIntf) {
        ULONG feature = kTargetFeature;
        ULONG answer = 0;
        // Both the call and the answer must be positive; a failed query counts as feature absent.
        // The result is cached for DispatchQuery14.
        m_bTargetFeature = SUCCEEDED(m_pTargIntf->QueryCapabilities(1, &feature, &answer)) && answer != 0;
      }
    }
    PravCfgHold(m_pDebugServerSite, debugServerSite);
    // Closed even when no storage is given, so a second Init cannot go on using the profile of the
    // first.
    m_profile.Close();
    if (storage) m_profile.Open(static_cast<IUnknown*>(storage));
    m_pModel->Attach(m_pTarget, &m_diag);
    return S_OK;
  });
}

// Takes no lock itself: both callers already hold it.
void CoZircel2PravCfg::ReleaseAll() {
  // The model is detached first, while the target it was attached to in Init is still held.
  m_pModel->Detach();
  m_diag.DisconnectLogSink();
  PravCfgRelease(m_pTargIntf);
  m_bTargetFeature = false;
  PravCfgRelease(m_pTarget);
  PravCfgRelease(m_pDebugServerSite);
  m_profile.Close();
}

HRESULT CoZircel2PravCfg::ReleaseTarget() {
  return Locked([&] {
    ReleaseAll();
    return S_OK;
  });
}

// ---------------------------------------------------------------- IZEBPravCfg

HRESULT CoZircel2PravCfg::SetDefaults() {
  return Locked([&] {
    m_pModel->SetDefaults();
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::Load(DIZEBStorage* storage) {
  return Locked([&] {
    CZEBStorageWrapper wrapper;
    CZEBStorageWrapper key;
    // The checks run in order, as the node can only be opened on a wrapper that has its storage.
    // If one fails, ReadSetup is never reached and the current setup stays as it was.
    if (!storage || !wrapper.Create(storage) || !wrapper.OpenKey(m_pszStorageNode, 0, key)) return S_FALSE;
    return m_pModel->ReadSetup(key) ? S_OK : S_FALSE;
  });
}

HRESULT CoZircel2PravCfg::Save(DIZEBStorage* storage) {
  return Locked([&] {
    CZEBStorageWrapper wrapper;
    CZEBStorageWrapper key;
    if (!storage || !wrapper.Create(storage) || !wrapper.OpenKey(m_pszStorageNode, 1, key)) return S_FALSE;
    return m_pModel->WriteSetup(key) ? S_OK : S_FALSE;
  });
}

HRESULT CoZircel2PravCfg::ShowDialog(HWND parent, ULONG* confirmed) {
  return Locked([&] {
    const BOOL accepted =
        RunZr2PravSheet(*m_pModel, m_strName, m_pTarget, &m_profile, m_pDebugServerSite, parent, m_pModel->IsCore16());
    // The out value is optional. Cancelling gives S_FALSE, which SUCCEEDED() accepts, so a caller
    // must compare with S_OK or look at this value.
    if (confirmed) *confirmed = accepted ? 1 : 0;
    return accepted ? S_OK : S_FALSE;
  });
}

// The handle argument is ignored, so the caller learns only whether a trigger could be allocated,
// not which one.
HRESULT CoZircel2PravCfg::SetCodeBreakpoint(ULONG address, ULONG*) {
  return Locked([&] { return m_pModel->AllocateCodeTrigger(address) ? S_OK : E_FAIL; });
}

HRESULT CoZircel2PravCfg::SetDataBreakpoint(ULONG address, ULONG endAddress, ULONG kind, ULONG* handle) {
  if (!handle) return E_POINTER;
  return Locked([&] {
    // A kind word that names no access type is refused: such a unit would never trigger.
    const DWORD type = CPravEx2::AccessTypeOfKind(kind);
    if (!type) return E_FAIL;
    DWORD unit = 0;
    // An end address of all ones is the breakpoint table's word for a breakpoint without a range:
    // it watches its one address, not everything from there up.
    const bool single = endAddress == 0xFFFFFFFFu || ((address ^ endAddress) & ~3u) == 0;
    // Two addresses in the same aligned four-byte word count as single. 0x1000 to 0x1003 differ by
    // 3, which the mask removes, so one address is watched; 0x1003 to 0x1004 differ in bit 2 and
    // take a range, though they are neighbours.
    const BOOL placed = single
                            ? m_pModel->AllocateDataTrigger(address, type, unit)
                            : m_pModel->AllocateDataRange(address, endAddress, type, unit);
    // On failure the caller's handle is left unwritten, unlike SetTtfTrigger, which clears it
    // first.
    if (!placed) return E_FAIL;
    *handle = unit;
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::SetTtfTrigger(ULONG address, ULONG eventMask, ULONG* handle) {
  if (!handle) return E_POINTER;
  return Locked([&] {
    *handle = 0;
    DWORD placed = 0;
    // Only bits 0 to 14 of the event mask are passed on: 0xFFFF becomes 0x7FFF. Failing to place
    // the trigger is S_FALSE here, not E_FAIL as for breakpoints, so SUCCEEDED() does not tell the
    // two outcomes apart.
    if (!m_pModel->AllocateTtfTrigger(address, eventMask & 0x7FFF, placed)) return S_FALSE;
    *handle = placed;
    return S_OK;
  });
}

// ---------------------------------------------------------------- IZircelPravCfg

HRESULT CoZircel2PravCfg::SetRegsBaseAddr(ULONG address) {
  return Locked([&] {
    m_pModel->SetRegisterBase(address);
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::PrepareTriggerSetup(ULONG* prepared) {
  if (!prepared) return E_POINTER;
  return Locked([&] {
    m_pModel->PrepareDownload();
    *prepared = 1;
    return S_OK;
  });
}

// Despite the name this does work: it builds the register image in the model. GetTriggerImage2
// merely copies words, so call this after the setup or the register values change and before
// fetching.
HRESULT CoZircel2PravCfg::IsTriggerImagePending(ULONG* built) {
  if (!built) return E_POINTER;
  return Locked([&] {
    const bool done = m_pModel->BuildRegisterImage();
    *built = done ? 1 : 0;
    return done ? S_OK : S_FALSE;
  });
}

HRESULT CoZircel2PravCfg::GetCfgState(ULONG*) { return E_NOTIMPL; }

// Asks the model for its unused units, a different count from the free triggers of
// GetFreeTriggerCount; the two are not interchangeable.
HRESULT CoZircel2PravCfg::GetNumCodeTriggers(ULONG* count) {
  if (!count) return E_POINTER;
  return Locked([&] {
    *count = static_cast<ULONG>(m_pModel->CountUnusedUnits());
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::SetTraceTriggerAddr(ULONG, ULONG, ULONG, ULONG, ULONG* done) {
  if (!done) return E_POINTER;
  return Locked([&] {
    *done = 1;
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::GetFreeTriggerCount(ULONG* count) {
  if (!count) return E_POINTER;
  return Locked([&] {
    *count = static_cast<ULONG>(m_pModel->CountFreeTriggers());
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::ClearRegisterValues() {
  return Locked([&] {
    m_pModel->ClearRegisterValues();
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::CanSetBreakpoint(ULONG* can) {
  if (!can) return E_POINTER;
  return Locked([&] {
    *can = 0;
    EventAction software;
    m_pModel->GetSoftwareEvent(software);
    // A software breakpoint needs the software event to halt, with Bbm set and the event not
    // reserved. Halt with Bbm 1 and Reserved 0 gives 1 and S_OK; the same with Bbm 0 gives 0 and
    // S_FALSE. Free trigger units play no part.
    if (software.Action != Prav::kActionHalt || !software.Bbm || software.Reserved) return S_FALSE;
    *can = 1;
    return S_OK;
  });
}

// A constant answer, so no lock is needed; a null pointer is accepted here and in GetCfgFlag24,
// where other getters answer E_POINTER.
HRESULT CoZircel2PravCfg::GetCfgFlag15(ULONG* flag) {
  if (flag) *flag = 1;
  return S_OK;
}

HRESULT CoZircel2PravCfg::CfgOp16(ULONG_PTR) { return E_NOTIMPL; }

HRESULT CoZircel2PravCfg::SetReserveMode(ULONG mask) {
  return Locked([&] {
    m_pModel->SetReservedMask(mask);
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::GetReservedTriggerMask(ULONG* mask) {
  if (!mask) return E_POINTER;
  return Locked([&] {
    *mask = m_pModel->GetReservedMask();
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::SetReserveModeByName(BSTR key) {
  return Locked([&] {
    // A null key is not refused but passed on as empty text, leaving the decision to the model.
    const std::string text = key ? platform::BstrToUtf8(key) : std::string();
    return m_pModel->SelectReservationProfile(text.c_str()) ? S_OK : S_FALSE;
  });
}

HRESULT CoZircel2PravCfg::SetEventMask(ULONG) {
  return Locked([&] { return S_FALSE; });
}

// The mask is left unwritten with S_FALSE, here and in GetActiveEventMask, so callers must test
// for S_OK before reading it.
HRESULT CoZircel2PravCfg::GetEventMask(ULONG* mask) {
  if (!mask) return E_POINTER;
  return Locked([&] { return S_FALSE; });
}

HRESULT CoZircel2PravCfg::SetActiveEventMask(ULONG) {
  return Locked([&] { return S_FALSE; });
}

HRESULT CoZircel2PravCfg::GetActiveEventMask(ULONG* mask) {
  if (!mask) return E_POINTER;
  return Locked([&] { return S_FALSE; });
}

HRESULT CoZircel2PravCfg::GetCfgFlag24(ULONG* has) {
  if (has) *has = 1;
  return S_OK;
}

HRESULT CoZircel2PravCfg::GetTriggerImage2(ULONG* image) {
  if (!image) return E_INVALIDARG;
  return Locked([&] {
    // The caller's buffer must hold Prav::kImageWords entries; no length is passed that could be
    // checked. The lock keeps the words from one build together.
    for (int i = 0; i < Prav::kImageWords; ++i) image[i] = m_pModel->Image().Words[i];
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::SetCoreName(BSTR name) {
  if (!name) return E_INVALIDARG;
  return Locked([&] {
    // Init ignores its own name argument, so this is where the name shown to the setup sheet and
    // returned by GetCfgName is set.
    m_strName = platform::BstrToUtf8(name);
    return S_OK;
  });
}

// ---------------------------------------------------------------- IRegister, IRegister2

HRESULT CoZircel2PravCfg::SetRegister(LPCOLESTR name, const BYTE* buffer) {
  if (!name || !buffer) return E_POINTER;
  return Locked([&] {
    DWORD value = 0;
    // Reads exactly four bytes in the machine's byte order. The copy avoids any demand on the
    // alignment of the buffer.
    std::memcpy(&value, buffer, sizeof value);
    m_pModel->SetRegisterValue(platform::BstrToUtf8(name), value);
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::SetRegister(LPCOLESTR name, VARIANT value) {
  if (!name) return E_POINTER;
  DWORD number = 0;
  if (value.vt == VT_UI4) {
    number = value.ulVal;
  } else {
    VARIANT converted;
    VariantInit(&converted);
    // Converting into a separate variant leaves the caller's value alone. A VT_UI4 result owns no
    // memory, so it needs no clearing; a failed conversion returns its own code before the model
    // is touched.
    const HRESULT hr = VariantChangeType(&converted, &value, 0, VT_UI4);
    if (FAILED(hr)) return hr;
    number = converted.ulVal;
  }
  return Locked([&] {
    m_pModel->SetRegisterValue(platform::BstrToUtf8(name), number);
    return S_OK;
  });
}

// ---------------------------------------------------------------- DIZEBPravCfg

HRESULT CoZircel2PravCfg::DispSetDefaults() {
  return Locked([&] {
    m_pModel->SetDefaults();
    if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Trigger setup set to defaults");
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::LoadFromFile(VARIANT path) {
  return Locked([&] {
    const std::string file = PravPath(path);
    // A missing file is answered before the model is asked to load, so the current setup is kept.
    if (file.empty() || access(file.c_str(), F_OK) != 0) return S_FALSE;
    if (!m_pModel->LoadFile(file.c_str())) return S_FALSE;
    if (m_diag.IsLogLevel(50)) {
      std::error_code error;
      // The overload with an error code does not throw on a file system error. A throw here would
      // report E_UNEXPECTED although the setup was already loaded; instead the path is logged as
      // given.
      const std::string full = std::filesystem::absolute(file, error).string();
      m_diag.LevelPrintf(2, "Trigger setup loaded from %s", error ? file.c_str() : full.c_str());
    }
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::SaveToFile(VARIANT path) {
  return Locked([&] {
    const std::string file = PravPath(path);
    if (file.empty() || !m_pModel->SaveFile(file.c_str())) return S_FALSE;
    if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Trigger setup saved to %s", file.c_str());
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::Clone(IDispatch** copy) {
  if (!copy) return E_POINTER;
  return E_FAIL;
}

// Reports the answer cached by Init and does not ask the target again; after ReleaseTarget it is
// false.
HRESULT CoZircel2PravCfg::DispatchQuery14(VARIANT_BOOL* set) {
  if (!set) return E_POINTER;
  return Locked([&] {
    *set = m_bTargetFeature ? VARIANT_TRUE : VARIANT_FALSE;
    return m_bTargetFeature ? S_OK : S_FALSE;
  });
}

HRESULT CoZircel2PravCfg::Apply(VARIANT_BOOL* applied) {
  if (!applied) return E_POINTER;
  *applied = VARIANT_FALSE;
  return Locked([&] {
    // No bound target interface is a hard failure. A target that lacks the extended interface or
    // fails the update gives S_FALSE, with applied still false.
    if (!m_pTargIntf) return E_FAIL;
    // UpdateBreakpoints lives in the target interface's continued operations.
    IZEBOstrelxTargIntf* targIntf = nullptr;
    if (FAILED(
            m_pTargIntf->QueryInterface(platform::IidOf<IZEBOstrelxTargIntf>(), reinterpret_cast<void**>(&targIntf))) ||
        !targIntf)
      return S_FALSE;
    const HRESULT hr = targIntf->UpdateBreakpoints(1);
    // Released before the result is examined, so the failing path gives the reference back too.
    // The object lock is held throughout the update, and other locked calls wait for it.
    targIntf->Release();
    if (FAILED(hr)) return S_FALSE;
    *applied = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::GetValue(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  const size_t index = FindValue(name);
  if (index >= m_valueNames.size()) return E_INVALIDARG;
  return Locked([&] {
    const PravValueName& entry = m_valueNames[index];
    // The records are local copies that the model fills, so field points into this stack frame and
    // is read before the lambda returns.
    EventAction action;
    TriggerAddress address;
    ServiceRequest request;
    DWORD line = 0;
    DWORD* field = nullptr;
    switch (entry.record) {
      case PravValueName::kUnit:
        m_pModel->GetTriggerUnit(entry.unit, action, address);
        if (entry.field == PravValueName::kAddr) {
          VariantInit(value);
          value->vt = VT_BSTR;
          value->bstrVal = platform::Bstr(address.Addr).Detach();
          return S_OK;
        }
        field = PravEventField(action, entry.field);
        // Event fields are tried first and address fields second: TR0EVT.Bod is found by the first
        // call, TR0EVT.Range only by the second.
        if (!field) field = PravAddressField(address, entry.field);
        break;
      case PravValueName::kExEvt:
        m_pModel->GetExternalEvent(action, line);
        field = entry.field == PravValueName::kLine ? &line : PravEventField(action, entry.field);
        break;
      case PravValueName::kSwEvt:
        m_pModel->GetSoftwareEvent(action);
        field = PravEventField(action, entry.field);
        break;
      case PravValueName::kCrEvt:
        m_pModel->GetCoreRegisterEvent(action);
        field = PravEventField(action, entry.field);
        break;
      case PravValueName::kSbSrc:
        m_pModel->GetServiceRequest(request);
        field = PravRequestField(request, entry.field);
        break;
    }
    // Guards against a table row whose field does not belong to its record. The rows of
    // ValueNames2 all match, so this matters when a table is extended or a derived class supplies
    // its own.
    if (!field) return E_UNEXPECTED;
    // The variant is pure output: VariantInit does not free anything it held before.
    VariantInit(value);
    if (PravIsNumberField(entry.field)) {
      AtlExt::GetVariantFromDword(*field, *value);
    } else {
      value->vt = VT_BOOL;
      value->boolVal = *field ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
  });
}

HRESULT CoZircel2PravCfg::SetValue(BSTR name, VARIANT value) {
  const size_t index = FindValue(name);
  if (index >= m_valueNames.size()) return E_INVALIDARG;
  const VARIANT* given = &value;
  if (given->vt == (VT_BYREF | VT_VARIANT) && given->pvarVal) given = given->pvarVal;
  DWORD number = 0;
  std::string text;
  if (given->vt == VT_BSTR) {
    text = given->bstrVal ? platform::BstrToUtf8(given->bstrVal) : std::string();
  } else if (given->vt == VT_BOOL) {
    // VARIANT_TRUE is -1, so a boolean is brought to 1 or 0 before it is stored in a DWORD field.
    number = given->boolVal ? 1 : 0;
  } else {
    if (!AtlExt::GetDwordFromVariant(*given, number)) return E_INVALIDARG;
    char formatted[16];
    // A number is prepared in both forms, since the field is looked at only later: 4096 is stored
    // as 4096 in a DWORD field and as "0x1000" in Addr. At most ten characters and the terminator
    // are written, which fits the buffer.
    std::snprintf(formatted, sizeof formatted, "0x%X", static_cast<unsigned>(number));
    text = formatted;
  }
  return Locked([&] {
    const PravValueName& entry = m_valueNames[index];
    EventAction action;
    TriggerAddress address;
    ServiceRequest request;
    DWORD line = 0;
    switch (entry.record) {
      case PravValueName::kUnit: {
        // The model takes whole records, so the current one is read first to keep the other
        // fields. The lock spans the read and the write; otherwise two concurrent SetValue calls
        // on one unit could lose a change.
        m_pModel->GetTriggerUnit(entry.unit, action, address);
        if (entry.field == PravValueName::kAddr) {
          address.Addr = text;
        } else {
          DWORD* field = PravEventField(action, entry.field);
          if (!field) field = PravAddressField(address, entry.field);
          // Leaving before the record is put back keeps the model unchanged.
          if (!field) return E_UNEXPECTED;
          *field = number;
        }
        m_pModel->SetTriggerUnit(entry.unit, action, address);
        break;
      }
      case PravValueName::kExEvt: {
        m_pModel->GetExternalEvent(action, line);
        DWORD* field = entry.field == PravValueName::kLine ? &line : PravEventField(action, entry.field);
        if (!field) return E_UNEXPECTED;
        *field = number;
        m_pModel->PutExternalEvent(action, line);
        break;
      }
      case PravValueName::kSwEvt:
      case PravValueName::kCrEvt: {
        // Both events use the same record type and share this branch; the flag makes sure the
        // record goes back to the event it was read from.
        const bool software = entry.record == PravValueName::kSwEvt;
        if (software)
          m_pModel->GetSoftwareEvent(action);
        else
          m_pModel->GetCoreRegisterEvent(action);
        DWORD* field = PravEventField(action, entry.field);
        if (!field) return E_UNEXPECTED;
        *field = number;
        if (software)
          m_pModel->PutSoftwareEvent(action);
        else
          m_pModel->PutCoreRegisterEvent(action);
        break;
      }
      case PravValueName::kSbSrc: {
        m_pModel->GetServiceRequest(request);
        DWORD* field = PravRequestField(request, entry.field);
        if (!field) return E_UNEXPECTED;
        *field = number;
        m_pModel->PutServiceRequest(request);
        break;
      }
    }
    return S_OK;
  });
}

// Needs no lock because the name table is fixed for the object's life.
HRESULT CoZircel2PravCfg::GetValueCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(m_valueNames.size());
  return S_OK;
}

HRESULT CoZircel2PravCfg::GetValueName(LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  // The index counts from zero. 0 is TR0EVT.Susp, 10 is TR0EVT.Line and 11 is TR1EVT.Susp; with
  // 104 names, 103 is the last one accepted.
  if (index < 0 || static_cast<size_t>(index) >= m_valueNames.size()) return E_INVALIDARG;
  *name = platform::Bstr(m_valueNames[index].name).Detach();
  // Detach has passed the string to the caller, who must free it; a null string means the
  // allocation failed.
  return *name ? S_OK : E_OUTOFMEMORY;
}
