/*
 * Wraps one trigger setup model in a COM object: callers edit, load and save the user set, place
 * breakpoints and fetch the finished register block. Init supplies the target, the log and the
 * profile, and ReleaseAll takes them away again. A download runs in a fixed order:
 * PrepareTriggerSetup fills the download set from the user set, the breakpoint calls add to it,
 * IsTriggerImagePending encodes it and GetTriggerImage copies the bytes out. Named access through
 * GetValue and SetValue works on the user set by way of one table of names. The interface methods
 * reach the model inside Locked.
 */
#include "targintf/zircel/ZircelPravCfg.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Bstr.h"
#include "platform/storage/Storage.h"
#include "targintf/zircel/PravDlg1.h"

namespace {

// Nulls the pointer after the release, so ReleaseAll can run twice, once from ReleaseTarget and
// again from the destructor, without giving a reference back twice.
template <class I>
void ZrPravCfgRelease(I*& pointer) {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

template <class I>
void ZrPravCfgHold(I*& held, I* given) {
  // The new reference is taken before the old one is dropped: if both are the same object and this
  // member holds its last reference, releasing first would destroy it. A null `given` just clears
  // the member.
  if (given) given->AddRef();
  ZrPravCfgRelease(held);
  held = given;
}

// A value by name: the record, the trigger event and the field (0..3 Susp, Bbm, Action,
// Reserved; 4 + i the comparator field i; for SBSRC 0..3 Enable, Priority, Tos, Reserved;
// for PrsUsage -1 the mask, 0..3 a bit).
struct ZrPravValue {
  enum Record { kEvent, kExEvt, kSwEvt, kCrEvt, kSbSrc, kPrs };
  std::string name;
  Record record;
  // Read for kEvent entries only; the other records carry 0 here.
  int event;
  int field;
};

const char* const kZrPravEventFields[] = {"Susp", "Bbm", "Action", "Reserved"};
const char* const kZrPravServiceFields[] = {"Enable", "Priority", "Tos", "Reserved"};

// Builds the name table in listing order, which GetValueName exposes as its index, so inserting an
// entry shifts the indices of those behind it. Ahead of the aliases stand 2 * (4 + 18) trigger
// event entries, 3 * 4 for the other events, 4 for SBSRC and 5 for PrsUsage, 65 in all: index 0 is
// TR0EVT.Susp, 22 is TR1EVT.Susp and 64 is PrsUsage.Set3.
std::vector<ZrPravValue> MakeZrPravValues() {
  using V = ZrPravValue;
  std::vector<V> values;
  for (int n = 0; n < PravL1::kEvents; ++n) {
    const std::string event = "TR" + std::to_string(n) + "EVT.";
    for (int f = 0; f < 4; ++f) values.push_back({event + kZrPravEventFields[f], V::kEvent, n, f});
    // Comparator fields are numbered from 4, behind the four event fields; GetValue and SetValue
    // subtract the 4 again to index g_pravL1SetupFields.
    for (int f = 0; f < kPravL1SetupFields; ++f)
      values.push_back({event + g_pravL1SetupFields[f].name, V::kEvent, n, 4 + f});
  }
  const std::pair<const char*, V::Record> records[] = {
      {"EXEVT.", V::kExEvt}, {"SWEVT.", V::kSwEvt}, {"CREVT.", V::kCrEvt}};
  for (const auto& [record, id] : records)
    for (int f = 0; f < 4; ++f) values.push_back({std::string(record) + kZrPravEventFields[f], id, 0, f});
  for (int f = 0; f < 4; ++f) values.push_back({std::string("SBSRC.") + kZrPravServiceFields[f], V::kSbSrc, 0, f});
  values.push_back({"PrsUsage", V::kPrs, 0, -1});
  for (int bit = 0; bit < 4; ++bit) values.push_back({"PrsUsage.Set" + std::to_string(bit), V::kPrs, 0, bit});
  // The aliases, found but not listed.
  values.push_back({"SWEVT.EVTA", V::kSwEvt, 0, 2});
  values.push_back({"SWEVT.BBM", V::kSwEvt, 0, 1});
  values.push_back({"SWEVT.SUSP", V::kSwEvt, 0, 0});
  values.push_back({"EXEVT.EVTA", V::kExEvt, 0, 2});
  values.push_back({"EXEVT.BBM", V::kExEvt, 0, 1});
  values.push_back({"EXEVT.SUSP", V::kExEvt, 0, 0});
  return values;
}

const std::vector<ZrPravValue>& ZrPravValues() {
  // Built on the first call and constant afterwards, so the entry pointers handed out by
  // ZrPravFindValue stay valid and can be used without the object lock.
  static const std::vector<ZrPravValue> values = MakeZrPravValues();
  return values;
}

// Searches the table from the front, ignoring case, and returns the first match, so a listed name
// wins over an alias that differs only in case. A null or unknown name gives null, which GetValue
// and SetValue turn into E_INVALIDARG.
const ZrPravValue* ZrPravFindValue(BSTR name) {
  if (!name) return nullptr;
  const std::string text = platform::BstrToUtf8(name);
  for (const ZrPravValue& value : ZrPravValues())
    if (strcasecmp(value.name.c_str(), text.c_str()) == 0) return &value;
  return nullptr;
}

// Returns a pointer into the caller's record, so one function serves both reading and writing.
// Callers must sort out comparator fields (4 and up) first, since every number other than 0 to 2
// lands on Reserved.
DWORD* ZrPravEventField(CZrPRAV::EventAction& action, int field) {
  switch (field) {
    case 0:
      return &action.Susp;
    case 1:
      return &action.Bbm;
    case 2:
      return &action.Action;
    default:
      return &action.Reserved;
  }
}

// The SBSRC counterpart of ZrPravEventField, with the same fallback to the last field.
DWORD* ZrPravServiceField(CZrPRAV::ServiceRequest& request, int field) {
  switch (field) {
    case 0:
      return &request.Enable;
    case 1:
      return &request.Priority;
    case 2:
      return &request.Tos;
    default:
      return &request.Reserved;
  }
}

// Decides whether GetValue returns a number or a boolean. Numbers are the whole PrsUsage mask,
// Priority and Tos of SBSRC, Action of an event, and comparator fields of kind kNumber; what
// remains, such as Susp or PrsUsage.Set1, is a boolean. Address fields never get here from
// GetValue, which returns their text earlier.
bool ZrPravIsNumber(const ZrPravValue& value) {
  if (value.record == ZrPravValue::kPrs) return value.field < 0;
  // SBSRC has to be settled before the Action test below, because its field numbers mean other
  // things: 2 is Tos here.
  if (value.record == ZrPravValue::kSbSrc) return value.field == 1 || value.field == 2;
  if (value.field == 2) return true;  // Action
  return value.record == ZrPravValue::kEvent && value.field >= 4 &&
         g_pravL1SetupFields[value.field - 4].kind == PravL1SetupField::kNumber;
}

// Script callers may pass a variable by reference, so one level of VT_BYREF | VT_VARIANT is
// unwrapped. Whatever is not a non-null string becomes an empty path, which LoadFromFile and
// SaveToFile answer with S_FALSE.
std::string ZrPravPath(const VARIANT& path) {
  const VARIANT* value = &path;
  if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal) value = value->pvarVal;
  if (value->vt != VT_BSTR || !value->bstrVal) return {};
  return platform::BstrToUtf8(value->bstrVal);
}

}  // namespace

// ---------------------------------------------------------------- construction

CoZircelPravCfg::CoZircelPravCfg() {
  m_diag.SetSourceName("");
  m_model.SetDefaults();
}

// Takes the lock itself because ReleaseAll does no locking and relies on its caller for it.
CoZircelPravCfg::~CoZircelPravCfg() {
  auto lock = LockObject();
  ReleaseAll();
}

HRESULT CreateZircelPravCfg(IUnknown* outer, REFIID iid, void** object) {
  return platform::CreatorOf<CoZircelPravCfg>(outer, iid, object);
}

// Registration data for the class. The threading model "Both" lets COM create the object in either
// kind of apartment, so calls can arrive on different threads, which is why the methods go through
// Locked.
platform::ClassEntry ZircelPravCfgClassEntry() {
  return {.clsid = CLSID_CoZircelPravCfg,
          .progId = "KRV.ZircelPravCfg.4.5",
          .description = "KRV Zircel PRAV Configuration",
          .create = &CreateZircelPravCfg,
          .threadingModel = "Both",
          .typeLib = &LIBID_ZircelPravCfgLib};
}

// ---------------------------------------------------------------- lifecycle

HRESULT CoZircelPravCfg::Init(BSTR, IUnknown* target, IUnknown* debugServerSite, DIZEBStorage* storage) {
  // May be called again on a live object: each member is released or closed before it gets its new
  // value, and a null argument leaves that service unset.
  return Locked([&] {
    m_diag.SetSourceName("PRAV");
    if (m_diag.GetLevel() > 99) m_diag.LevelPrintf(2, "Init()");
    ZrPravCfgHold(m_pTarget, target);
    // Dropped along with the feature flag before the new target is asked, so a target without
    // IZEBTargIntf does not leave the previous target's interface or answer behind.
    ZrPravCfgRelease(m_pTargIntf);
    m_bTargetFeature = false;
    if (m_pTarget) {
      IZEBTargIntf* targIntf = nullptr;
      // QueryInterface hands over a reference of its own, which m_pTargIntf keeps until the next
      // Init or ReleaseAll.
      if (SUCCEEDED(m_pTarget->QueryInterface(platform::IidOf<IZEBTargIntf>(), reinterpret_cast<void**>(&targIntf))))
        m_pTargIntf = targIntf;
      if (m_pTargIntf) {
        ULONG feature = kTargetFeature;
        ULONG answer = 0;
        // The feature counts as present only if the query succeeds and the answer is non-zero. The
        // result is cached for DispatchQuery14, which does not ask the target again.
        m_bTargetFeature = SUCCEEDED(m_pTargIntf->QueryCapabilities(1, &feature, &answer)) && answer != 0;
      }
    }
    ZrPravCfgHold(m_pDebugServerSite, debugServerSite);
    m_profile.Close();
    if (storage) m_profile.Open(static_cast<IUnknown*>(storage));
    m_model.Attach(m_pTarget, &m_diag);
    return S_OK;
  });
}

void CoZircelPravCfg::ReleaseAll() {
  // The model is detached first, since Init gave it the target and the log that are taken down in
  // the following steps.
  m_model.Attach(nullptr, nullptr);
  m_diag.DisconnectLogSink();
  ZrPravCfgRelease(m_pTargIntf);
  m_bTargetFeature = false;
  ZrPravCfgRelease(m_pTarget);
  ZrPravCfgRelease(m_pDebugServerSite);
  m_profile.Close();
}

// Lets go of the outside services only; the setup held in the model stays, and a later Init can
// attach a new target to it.
HRESULT CoZircelPravCfg::ReleaseTarget() {
  return Locked([&] {
    ReleaseAll();
    return S_OK;
  });
}

// ---------------------------------------------------------------- IZEBPravCfg

HRESULT CoZircelPravCfg::SetDefaults() {
  return Locked([&] {
    m_model.SetDefaults();
    return S_OK;
  });
}

// Prefers the "Prav" node and falls back to the flat layout only when that node cannot be opened,
// so a storage holding both is read from the node.
HRESULT CoZircelPravCfg::Load(DIZEBStorage* storage) {
  return Locked([&] {
    CZEBStorageWrapper wrapper;
    CZEBStorageWrapper key;
    if (!storage || !wrapper.Create(storage)) return E_FAIL;
    if (wrapper.OpenKey("Prav", 0, key)) {
      m_model.ReadSetup(key);
      return S_OK;
    }
    // An older setup: the flat layout in the node itself, when it is a compound file.
    IStorage* compound = nullptr;
    if (FAILED(storage->QueryInterface(platform::IidOf<IStorage>(), reinterpret_cast<void**>(&compound))) || !compound)
      return E_FAIL;
    Profile::CStgProfile profile(compound);
    // Gives back the reference from QueryInterface before the validity check, so neither of the
    // exits below has to release it.
    compound->Release();
    if (!profile.IsValid()) return E_FAIL;
    m_model.ReadFlatSetup(profile);
    return S_OK;
  });
}

HRESULT CoZircelPravCfg::Save(DIZEBStorage* storage) {
  return Locked([&] {
    CZEBStorageWrapper wrapper;
    CZEBStorageWrapper key;
    if (!storage || !wrapper.Create(storage) || !wrapper.OpenKey("Prav", 1, key)) return E_FAIL;
    m_model.WriteSetup(key);
    // The old flat entries lie in the parent node, hence `wrapper` and not `key`. They go only
    // after the new node is written, and their removal keeps a second, outdated copy of the setup
    // out of the storage.
    m_model.RemoveFlatEntries(wrapper);
    return S_OK;
  });
}

// The sheet edits the model directly. Cancelling is no error: it returns S_FALSE with `confirmed`
// 0, and `confirmed` may be null.
HRESULT CoZircelPravCfg::ShowDialog(HWND parent, ULONG* confirmed) {
  return Locked([&] {
    const BOOL accepted = RunZrPravSheet(m_model, m_pTarget, &m_profile, m_pDebugServerSite, parent);
    if (confirmed) *confirmed = accepted ? 1 : 0;
    return accepted ? S_OK : S_FALSE;
  });
}

// Places the address on the download set, not the user set, so it does not appear in GetValue or
// in a saved setup. The second argument is ignored and no handle is reported.
HRESULT CoZircelPravCfg::SetCodeBreakpoint(ULONG address, ULONG*) {
  return Locked([&] { return m_model.AllocateCodeTrigger(address) ? S_OK : E_FAIL; });
}

// Places a data breakpoint on the download set and returns the trigger event it landed on as the
// handle. The handle is written only on success.
HRESULT CoZircelPravCfg::SetDataBreakpoint(ULONG address, ULONG endAddress, ULONG kind, ULONG* handle) {
  if (!handle) return E_POINTER;
  return Locked([&] {
    // A kind word that names no access type is refused: such a comparator would never trigger.
    const DWORD type = CPravEx2::AccessTypeOfKind(kind);
    if (!type) return E_FAIL;
    LONG event = -1;
    // An end address of 0xFFFFFFFF stands for "no range": 0xD0000000 with that end watches the
    // single address, while 0xD0000000 with 0xD000000F goes to AllocateDataRange with these as
    // lower and upper bound.
    const BOOL placed = endAddress == 0xFFFFFFFFu ? m_model.AllocateDataTrigger(address, type, event)
                                                  : m_model.AllocateDataRange(address, endAddress, type, event);
    if (!placed) return E_FAIL;
    *handle = static_cast<ULONG>(event);
    return S_OK;
  });
}

// Finding no room is an ordinary outcome here: it gives S_FALSE and handle 0, unlike the
// breakpoint calls, which return E_FAIL.
HRESULT CoZircelPravCfg::SetTtfTrigger(ULONG address, ULONG eventMask, ULONG* handle) {
  if (!handle) return E_POINTER;
  return Locked([&] {
    *handle = 0;
    DWORD placed = 0;
    // Only the low 15 bits of the event mask are passed on; 0x8001 arrives as 0x0001.
    if (!m_model.AllocateTtfTrigger(address, eventMask & 0x7FFF, placed)) return S_FALSE;
    *handle = placed;
    return S_OK;
  });
}

// ---------------------------------------------------------------- IZircelPravCfg

HRESULT CoZircelPravCfg::SetRegsBaseAddr(ULONG address) {
  // The base matters to GetCfgState, whose status register lies at base + 0xFD00.
  return Locked([&] {
    m_model.SetRegisterBase(address);
    return S_OK;
  });
}

// First step of a download. It has to come before the breakpoint calls because it fills the
// download set they place into; S_FALSE with 0 means the set was not prepared.
HRESULT CoZircelPravCfg::PrepareTriggerSetup(ULONG* prepared) {
  if (!prepared) return E_POINTER;
  return Locked([&] {
    const bool done = m_model.PrepareDownload();
    *prepared = done ? 1 : 0;
    return done ? S_OK : S_FALSE;
  });
}

// Does more than answer a question: it builds the register block from the current setup. Call it
// after the last breakpoint is placed and before GetTriggerImage, or the image lacks the latest
// changes.
HRESULT CoZircelPravCfg::IsTriggerImagePending(ULONG* built) {
  if (!built) return E_POINTER;
  return Locked([&] {
    const bool done = m_model.BuildRegisterImage();
    *built = done ? 1 : 0;
    return done ? S_OK : S_FALSE;
  });
}

// Copies the block as it was last built, without building it. The caller's buffer must hold all
// 112 bytes, that is 28 words of 32 bits, as no size is passed to check against.
HRESULT CoZircelPravCfg::GetTriggerImage(ULONG* image) {
  if (!image) return E_INVALIDARG;
  return Locked([&] {
    std::memcpy(image, m_model.Block().Bytes, PravL1::kBlockSize);
    return S_OK;
  });
}

// A status register that cannot be read still returns S_OK: the -1 from ReadEventSource reaches
// the caller as 0xFFFFFFFF, so callers must test for that value.
HRESULT CoZircelPravCfg::GetCfgState(ULONG* source) {
  if (!source) return E_POINTER;
  return Locked([&] {
    *source = static_cast<ULONG>(m_model.ReadEventSource());
    return S_OK;
  });
}

// Reports CountUnusedUnits, which is a separate count from the one GetFreeTriggerCount returns.
HRESULT CoZircelPravCfg::GetNumCodeTriggers(ULONG* count) {
  if (!count) return E_POINTER;
  return Locked([&] {
    *count = static_cast<ULONG>(m_model.CountUnusedUnits());
    return S_OK;
  });
}

HRESULT CoZircelPravCfg::SetTraceTriggerAddr(ULONG event, ULONG comparator, ULONG enable, ULONG address, ULONG* done) {
  if (!done) return E_POINTER;
  return Locked([&] {
    // Both indices are checked while still unsigned and before the casts, because the model keeps
    // presets for two events with two comparators each. An index of 2 or more gives S_FALSE with
    // `done` 0 and leaves the model alone.
    const bool set =
        event <= 1 && comparator <= 1 &&
        m_model.SetTraceTrigger(static_cast<int>(event), static_cast<int>(comparator), enable != 0, address);
    *done = set ? 1 : 0;
    return set ? S_OK : S_FALSE;
  });
}

HRESULT CoZircelPravCfg::GetFreeTriggerCount(ULONG* count) {
  if (!count) return E_POINTER;
  return Locked([&] {
    *count = static_cast<ULONG>(m_model.CountFreeTriggers());
    return S_OK;
  });
}

HRESULT CoZircelPravCfg::ClearRegisterValues() {
  return Locked([&] {
    m_model.ClearRegisterValues();
    return S_OK;
  });
}

// Answers from the SWEVT record of the setup alone; the target is not asked.
HRESULT CoZircelPravCfg::CanSetBreakpoint(ULONG* can) {
  if (!can) return E_POINTER;
  return Locked([&] {
    *can = 0;
    CZrPRAV::EventAction software;
    m_model.GetSoftwareEvent(software);
    // The action must be exactly halt, not merely include it: Action 2 with Bbm set passes, Action
    // 6 (halt and interrupt) does not. A reserved SWEVT belongs to the application and is refused
    // too.
    if (software.Action != PravL1::kActionHalt || !software.Bbm || software.Reserved) return S_FALSE;
    *can = 1;
    return S_OK;
  });
}

// A fixed answer of 0 with S_FALSE; a null pointer is accepted.
HRESULT CoZircelPravCfg::GetCfgFlag15(ULONG* flag) {
  if (flag) *flag = 0;
  return S_FALSE;
}

HRESULT CoZircelPravCfg::SetReserveMode(ULONG mask) {
  return Locked([&] {
    m_model.SetReservedMask(mask);
    return S_OK;
  });
}

HRESULT CoZircelPravCfg::GetReservedTriggerMask(ULONG* mask) {
  if (!mask) return E_POINTER;
  return Locked([&] {
    *mask = m_model.GetReservedMask();
    return S_OK;
  });
}

// A null key is passed to the model as an empty string, and S_FALSE reports that no profile was
// selected.
HRESULT CoZircelPravCfg::SetReserveModeByName(BSTR key) {
  return Locked([&] {
    const std::string text = key ? platform::BstrToUtf8(key) : std::string();
    return m_model.SelectReservationProfile(text.c_str()) ? S_OK : S_FALSE;
  });
}

// Sets the available protection register sets, which limit the active ones. Call it before
// SetActiveEventMask, which drops unavailable bits when storing: with 0x3 available, a request for
// 0x6 is stored as 0x2, and widening the available mask later does not bring the lost bit back.
HRESULT CoZircelPravCfg::SetEventMask(ULONG mask) {
  return Locked([&] {
    m_model.SetAvailablePrs(mask);
    return S_OK;
  });
}

HRESULT CoZircelPravCfg::GetEventMask(ULONG* mask) {
  if (!mask) return E_POINTER;
  return Locked([&] {
    *mask = m_model.GetAvailablePrs();
    return S_OK;
  });
}

HRESULT CoZircelPravCfg::SetActiveEventMask(ULONG mask) {
  return Locked([&] {
    m_model.SetActivePrs(mask);
    return S_OK;
  });
}

// The result is masked with the sets available now, so it can shrink after SetEventMask without a
// new call to SetActiveEventMask.
HRESULT CoZircelPravCfg::GetActiveEventMask(ULONG* mask) {
  if (!mask) return E_POINTER;
  return Locked([&] {
    *mask = m_model.GetActivePrs();
    return S_OK;
  });
}

HRESULT CoZircelPravCfg::GetCfgFlag24(ULONG* has) {
  if (has) *has = 0;
  return S_FALSE;
}

// ---------------------------------------------------------------- IRegister, IRegister2

HRESULT CoZircelPravCfg::SetRegister(LPCOLESTR name, const BYTE* buffer) {
  if (!name || !buffer) return E_POINTER;
  return Locked([&] {
    DWORD value = 0;
    std::memcpy(&value, buffer, sizeof value);
    m_model.SetRegisterValue(platform::BstrToUtf8(name), value);
    return S_OK;
  });
}

HRESULT CoZircelPravCfg::SetRegister(LPCOLESTR name, VARIANT value) {
  if (!name) return E_POINTER;
  DWORD number = 0;
  if (value.vt == VT_UI4) {
    number = value.ulVal;
  } else {
    VARIANT converted;
    VariantInit(&converted);
    // Conversion happens before the lock is taken and before anything is stored, so a value that
    // does not convert returns its error and leaves the earlier register value in place. The
    // result is a plain VT_UI4 and needs no clearing.
    const HRESULT hr = VariantChangeType(&converted, &value, 0, VT_UI4);
    if (FAILED(hr)) return hr;
    number = converted.ulVal;
  }
  return Locked([&] {
    m_model.SetRegisterValue(platform::BstrToUtf8(name), number);
    return S_OK;
  });
}

// ---------------------------------------------------------------- DIZEBPravCfg

HRESULT CoZircelPravCfg::DispSetDefaults() {
  return Locked([&] {
    m_model.SetDefaults();
    if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Trigger setup set to defaults");
    return S_OK;
  });
}

HRESULT CoZircelPravCfg::LoadFromFile(VARIANT path) {
  return Locked([&] {
    const std::string file = ZrPravPath(path);
    // A missing file is sorted out before the model is touched, so the current setup stays as it
    // is.
    if (file.empty() || access(file.c_str(), F_OK) != 0) return S_FALSE;
    if (!m_model.LoadFile(file.c_str())) return S_FALSE;
    if (m_diag.IsLogLevel(50)) {
      std::error_code error;
      // The error_code form does not throw if the absolute path cannot be formed; the log line
      // then shows the path as given.
      const std::string full = std::filesystem::absolute(file, error).string();
      m_diag.LevelPrintf(2, "Trigger setup loaded from %s", error ? file.c_str() : full.c_str());
    }
    return S_OK;
  });
}

HRESULT CoZircelPravCfg::SaveToFile(VARIANT path) {
  return Locked([&] {
    const std::string file = ZrPravPath(path);
    if (file.empty() || !m_model.SaveFile(file.c_str())) return S_FALSE;
    if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Trigger setup saved to %s", file.c_str());
    return S_OK;
  });
}

HRESULT CoZircelPravCfg::Clone(IDispatch** copy) {
  if (!copy) return E_POINTER;
  return E_FAIL;
}

// Repeats the answer cached by Init; it is false before Init and after ReleaseTarget.
HRESULT CoZircelPravCfg::DispatchQuery14(VARIANT_BOOL* set) {
  if (!set) return E_POINTER;
  return Locked([&] {
    *set = m_bTargetFeature ? VARIANT_TRUE : VARIANT_FALSE;
    return m_bTargetFeature ? S_OK : S_FALSE;
  });
}

// Asks the target interface to bring its breakpoints up to date. No target interface at all is
// E_FAIL; a target that lacks the needed interface, or whose update fails, gives S_FALSE.
// `applied` is cleared up front so that each of these exits reports false.
HRESULT CoZircelPravCfg::Apply(VARIANT_BOOL* applied) {
  if (!applied) return E_POINTER;
  *applied = VARIANT_FALSE;
  return Locked([&] {
    if (!m_pTargIntf) return E_FAIL;
    IZEBOstrelxTargIntf* targIntf = nullptr;
    if (FAILED(
            m_pTargIntf->QueryInterface(platform::IidOf<IZEBOstrelxTargIntf>(), reinterpret_cast<void**>(&targIntf))) ||
        !targIntf)
      return S_FALSE;
    const HRESULT hr = targIntf->UpdateBreakpoints(1);
    targIntf->Release();
    if (FAILED(hr)) return S_FALSE;
    *applied = VARIANT_TRUE;
    return S_OK;
  });
}

// Reads one user set value by name. Flags come back as VT_BOOL, numbers as numeric variants and
// addresses as their text. The result is treated as a pure output: it is initialised without being
// cleared, so it must not hold anything the caller still has to free.
HRESULT CoZircelPravCfg::GetValue(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  const ZrPravValue* entry = ZrPravFindValue(name);
  if (!entry) return E_INVALIDARG;
  return Locked([&] {
    CZrPRAV::EventAction action;
    CZrPRAV::TriggerSetup setup;
    CZrPRAV::ServiceRequest request;
    DWORD number = 0;
    switch (entry->record) {
      case ZrPravValue::kEvent:
        m_model.GetTriggerUnit(entry->event, action, setup);
        if (entry->field < 4) {
          number = *ZrPravEventField(action, entry->field);
        } else {
          const PravL1SetupField& field = g_pravL1SetupFields[entry->field - 4];
          if (field.kind == PravL1SetupField::kAddress) {
            VariantInit(value);
            value->vt = VT_BSTR;
            // Detach passes ownership of the string to the caller, who frees it by clearing the
            // variant.
            value->bstrVal = platform::Bstr(setup.*field.text).Detach();
            return S_OK;
          }
          number = setup.*field.number;
        }
        break;
      case ZrPravValue::kExEvt:
        m_model.GetExternalEvent(action);
        number = *ZrPravEventField(action, entry->field);
        break;
      case ZrPravValue::kSwEvt:
        m_model.GetSoftwareEvent(action);
        number = *ZrPravEventField(action, entry->field);
        break;
      case ZrPravValue::kCrEvt:
        m_model.GetCoreRegisterEvent(action);
        number = *ZrPravEventField(action, entry->field);
        break;
      case ZrPravValue::kSbSrc:
        m_model.GetServiceRequest(0, request);
        number = *ZrPravServiceField(request, entry->field);
        break;
      case ZrPravValue::kPrs:
        number = m_model.GetActivePrs();
        // Picks one set out of the mask: with 0x5 active, PrsUsage.Set2 gives (5 >> 2) & 1 = 1 and
        // PrsUsage.Set1 gives 0.
        if (entry->field >= 0) number = (number >> entry->field) & 1;
        break;
    }
    VariantInit(value);
    if (ZrPravIsNumber(*entry)) {
      AtlExt::GetVariantFromDword(number, *value);
    } else {
      value->vt = VT_BOOL;
      value->boolVal = number ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
  });
}

// Writes one user set value by name. The record is fetched whole, one field is changed and the
// record is stored back, so its other fields keep their values.
HRESULT CoZircelPravCfg::SetValue(BSTR name, VARIANT value) {
  const ZrPravValue* entry = ZrPravFindValue(name);
  if (!entry) return E_INVALIDARG;
  const VARIANT* given = &value;
  if (given->vt == (VT_BYREF | VT_VARIANT) && given->pvarVal) given = given->pvarVal;
  DWORD number = 0;
  std::string text;
  if (given->vt == VT_BSTR) {
    text = given->bstrVal ? platform::BstrToUtf8(given->bstrVal) : std::string();
  } else if (given->vt == VT_BOOL) {
    number = given->boolVal ? 1 : 0;
  } else {
    // A numeric argument is kept in both forms because the field may turn out to be an address,
    // which is stored as text: 4096 becomes "0x1000". The longest result, 0x and eight digits,
    // fits the buffer.
    if (!AtlExt::GetDwordFromVariant(*given, number)) return E_INVALIDARG;
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "0x%X", static_cast<unsigned>(number));
    text = formatted;
  }
  return Locked([&] {
    CZrPRAV::EventAction action;
    CZrPRAV::TriggerSetup setup;
    CZrPRAV::ServiceRequest request;
    switch (entry->record) {
      case ZrPravValue::kEvent:
        m_model.GetTriggerUnit(entry->event, action, setup);
        if (entry->field < 4) {
          *ZrPravEventField(action, entry->field) = number;
        } else {
          const PravL1SetupField& field = g_pravL1SetupFields[entry->field - 4];
          // Only the text is replaced; the numeric address next to it is worked out again when the
          // address texts are evaluated, which SetTriggerUnit makes necessary by clearing the
          // evaluated flag.
          if (field.kind == PravL1SetupField::kAddress)
            setup.*field.text = text;
          else
            setup.*field.number = number;
        }
        m_model.SetTriggerUnit(entry->event, action, setup);
        break;
      case ZrPravValue::kExEvt:
        m_model.GetExternalEvent(action);
        *ZrPravEventField(action, entry->field) = number;
        m_model.PutExternalEvent(action);
        break;
      case ZrPravValue::kSwEvt:
        m_model.GetSoftwareEvent(action);
        *ZrPravEventField(action, entry->field) = number;
        m_model.PutSoftwareEvent(action);
        break;
      case ZrPravValue::kCrEvt:
        m_model.GetCoreRegisterEvent(action);
        *ZrPravEventField(action, entry->field) = number;
        m_model.PutCoreRegisterEvent(action);
        break;
      case ZrPravValue::kSbSrc:
        m_model.GetServiceRequest(0, request);
        *ZrPravServiceField(request, entry->field) = number;
        m_model.PutServiceRequest(0, request);
        break;
      case ZrPravValue::kPrs:
        if (entry->field < 0) {
          m_model.SetActivePrs(number);
        } else {
          // Changes one bit and leaves the others. SetActivePrs still drops unavailable sets: with
          // 0x3 available and 0x1 active, setting PrsUsage.Set2 asks for 0x5 and stores 0x1, yet
          // the call returns S_OK.
          DWORD mask = m_model.GetActivePrs();
          if (number)
            mask |= 1u << entry->field;
          else
            mask &= ~(1u << entry->field);
          m_model.SetActivePrs(mask);
        }
        break;
    }
    return S_OK;
  });
}

// Needs no lock, as the count is a constant. It covers the listed names only, so it has to match
// the number of table entries ahead of the aliases.
HRESULT CoZircelPravCfg::GetValueCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = kValueCount;
  return S_OK;
}

// Valid indices run from 0 to kValueCount - 1 and follow the table order. The caller owns the
// returned string and must free it.
HRESULT CoZircelPravCfg::GetValueName(LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  if (index < 0 || index >= kValueCount) return E_INVALIDARG;
  *name = platform::Bstr(ZrPravValues()[static_cast<size_t>(index)].name).Detach();
  return *name ? S_OK : E_OUTOFMEMORY;
}
