/*
 * Puts a COM-style interface around one flash module, held in m_module from a successful Init
 * until ReleaseModule. Work on the target goes through RunJob, which brackets the module's job
 * between BeginJob and EndJob: lock, readiness, target access and busy state, then the same
 * undone. Settings and simple calls go through Plain, which only locks, and capability queries go
 * through Flag and ReadyFlag, which take no lock. These wrappers also turn exceptions from the
 * module into an HRESULT, so the lock is released on that path too. Debugger memory accesses
 * arrive at WriteBlock and ReadBlock and are served by the module's LoadData and FilterRead.
 */
#include "components/korvan/engine/FlashModObject.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "components/korvan/engine/FlashIntf.h"
#include "components/korvan/engine/FlashModFactory.h"
#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/KorvanHelpers.h"
#include "components/korvan/engine/ValueHelpers.h"
#include "framework/base/comext/ZEBException.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"

namespace {

using korvan::kTraceLevel;

// Bytes of a filter access width code: 1 = 8, 2 = 16, 3 = 32 bits; other codes 0.
ULONG WidthBytes(ULONG width) {
  switch (width) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    default: return 0;
  }
}

using korvan::ToWindow;

// Both results are success codes to SUCCEEDED, so a caller has to compare with S_OK or read *out
// to learn the answer.
HRESULT Answer(BOOL flag, LONG* out) {
  *out = flag ? 1 : 0;
  return flag ? S_OK : S_FALSE;
}

// A 32-bit unsigned value of a variant; FALSE when it does not convert.
BOOL ToUlong(const VARIANT& value, ULONG& out) {
  platform::Variant v(value);
  // The signed conversion is a second chance for values the unsigned one refuses. The cast below
  // keeps the bits, so a signed -1 comes out as 0xFFFFFFFF.
  if (FAILED(v.ChangeType(VT_UI4)) && FAILED(v.ChangeType(VT_I4))) return FALSE;
  out = v.vt == VT_UI4 ? v.ulVal : static_cast<ULONG>(v.lVal);
  return TRUE;
}

// Automation passes an omitted optional argument as VT_ERROR, so that type counts as missing just
// like an empty variant.
BOOL IsMissing(const VARIANT& value) { return value.vt == VT_EMPTY || value.vt == VT_ERROR; }

// A null BSTR stands for an empty string by COM convention, so callers need only one test for
// both.
std::string Text(BSTR text) { return text ? platform::BstrToUtf8(text) : std::string(); }

}  // namespace

CoFlashMod::CoFlashMod() = default;

CoFlashMod::~CoFlashMod() { ReleaseModule(); }

// ---------------------------------------------------------------- helpers

void CoFlashMod::Trace(const char* format, ...) {
  // The level is tested before formatting, so a disabled trace costs almost nothing.
  if (!m_diag || !m_diag->IsLogLevel(kTraceLevel)) return;
  char text[512];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 511 characters plus the terminator.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in a parameter name is not taken as
  // a format again.
  m_diag->SourcePrintf(m_name.c_str(), "%s", text);
}

HRESULT CoFlashMod::ReportError(UINT id, HRESULT code, DWORD helpContext) {
  if (!m_diag) return code;
  return m_diag->FormatResourceErrorEx(id, code, m_name.c_str(), nullptr, helpContext);
}

// Records the code without a message and hands the same code back, so it can stand directly in a
// return statement.
HRESULT CoFlashMod::LastOrFail(HRESULT code) {
  if (m_diag) m_diag->SetLastErrorCode(code);
  return code;
}

// Runs op with the lock held but without asking for readiness, so op has to test m_module itself.
// Lock(FALSE) cannot fail, which is why its result is not looked at.
template <class F>
HRESULT CoFlashMod::Plain(F&& op) {
  Lock(FALSE);
  HRESULT hr;
  try {
    hr = op();
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  Unlock();
  return hr;
}

// Without a module the answer is 0 with S_FALSE. No lock is taken, so a query from another thread
// does not wait for a running job.
template <class F>
HRESULT CoFlashMod::Flag(LONG* out, F&& query) {
  if (!out) return E_POINTER;
  try {
    return Answer(m_module && query(*m_module), out);
  } catch (...) {
    *out = 0;
    return E_UNEXPECTED;
  }
}

// A job sets the state to busy, so these queries answer 0 while one runs, even for something the
// module can do.
template <class F>
HRESULT CoFlashMod::ReadyFlag(LONG* out, F&& query) {
  return Flag(out, [&](CFlashMod& module) { return module.GetState() == FlashModReady && query(module); });
}

// Order matters: capable runs after BeginJob, when m_module is known to exist and is already busy.
// A test that needs FlashModReady would therefore fail here, so callers pass the module's own Can
// methods and not the get_Can queries. After a failed BeginJob the lock is already free and EndJob
// must not be called.
template <class C, class J>
HRESULT CoFlashMod::RunJob(const std::string& trace, BOOL attach, C&& capable, J&& job) {
  if (!trace.empty()) Trace("%s", trace.c_str());  // empty: the member traced itself
  // A module that is not ready or whose target access is refused runs nothing: the job fails
  // with the report of the bracket, so a host never takes it for done.
  if (!BeginJob(attach)) return E_FAIL;
  HRESULT hr;
  try {
    hr = capable(*m_module) ? job(*m_module) : ReportError(KE_COMMAND_NOT_SUPPORTED, E_FAIL);
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  EndJob(attach);
  return hr;
}

// ---------------------------------------------------------------- operations for the server

HRESULT CoFlashMod::Init(const CFlashModInitParams& params) {
  // Has to come before the assignments below, because ReleaseModule clears m_server and m_diag.
  ReleaseModule();
  m_server = params.server;
  m_diag = params.diag;
  m_name = params.deviceName ? params.deviceName : "";
  Trace("Init");
  std::string flashModClass;
  try {
    if (params.memDev) {
      CZEBMemDevInfoWrapper device;
      device.Attach(params.memDev);
      device.QueryStringEntry("FlashModClass", flashModClass);
    }
  } catch (const CZEBException&) {
    // An unreadable entry is not an error: the factory then gets an empty class name and goes by
    // the core type and device name it is also given.
    flashModClass.clear();
  }
  CFlashMod* module = CreateFlashMod(flashModClass.c_str(), params.coreType, m_name.c_str());
  if (!module) return E_FAIL;
  return InitModule(module, params);
}

// Takes ownership of module in every case. Any result but S_OK, S_FALSE included, ends in Exit and
// destruction, so the caller must not use the pointer after a failure.
HRESULT CoFlashMod::InitModule(CFlashMod* module, const CFlashModInitParams& params) {
  m_module.reset(module);
  m_server = params.server;
  m_diag = params.diag;
  m_name = params.deviceName ? params.deviceName : "";
  // The parameters are const, so the owner is set in a copy; through it the module can reach this
  // object already during its Init.
  CFlashModInitParams own = params;
  own.owner = this;
  HRESULT hr;
  try {
    hr = module->Init(own);
  } catch (...) {
    hr = E_FAIL;
  }
  if (hr != S_OK) {
    module->Exit();
    m_module.reset();
    return E_FAIL;
  }
  // Installed only after Init succeeded, so the filter is never attached to a module that is about
  // to be destroyed.
  module->SetFilterHandler(Filter());
  return S_OK;
}

// Exit runs before the module is destroyed. Calling this again is harmless, as the destructor does
// after an explicit release. With m_diag cleared, later traces are silent and ReportError just
// returns its code.
BOOL CoFlashMod::ReleaseModule() {
  if (m_module) {
    m_module->Exit();
    m_module.reset();
  }
  m_server = nullptr;
  m_diag = nullptr;
  return TRUE;
}

BOOL CoFlashMod::StoreModuleSettings(CZEBStorageWrapper& storage) {
  if (!m_module) return FALSE;
  std::lock_guard lock(m_lock);
  // The storage is the workspace node: the settings go to the module's key below it.
  CZEBStorageWrapper key;
  try {
    // Each module has its own key, so a module named "Main" stores below "FlashMod_Main".
    if (!storage.OpenKey(("FlashMod_" + m_module->GetName()).c_str(), TRUE, key) || !key.IsValid()) return FALSE;
  } catch (const CZEBException&) {
    return FALSE;
  }
  // StoreSettings takes no storage argument, so the key has to be handed to the module first.
  m_module->SettingsStorage() = key;
  // A module switched off for this run stores the setting it had.
  if (m_disabledForRun) m_module->SetEnabled(TRUE);
  const BOOL stored = m_module->StoreSettings();
  // Switched off again at once, so only the stored settings show the module as enabled and the
  // current run goes on without it.
  if (m_disabledForRun) m_module->SetEnabled(FALSE);
  return stored;
}

// The flag tells StoreModuleSettings that the off state belongs to this run only. It stays set
// until put_Enabled makes an explicit choice.
void CoFlashMod::DisableForRun() {
  if (!m_module) return;
  std::lock_guard lock(m_lock);
  m_module->SetEnabled(FALSE);
  m_disabledForRun = TRUE;
}

BOOL CoFlashMod::LoadData(ULONG address, ULONG length, const BYTE* data, ULONG* taken) {
  // Preset so that a caller sees 0 bytes taken when there is no module.
  if (taken) *taken = 0;
  return m_module ? m_module->LoadData(address, length, data, taken) : FALSE;
}

BOOL CoFlashMod::HasLoadedData(BOOL fillOnly) { return m_module && m_module->HasLoadedData(fillOnly); }

BOOL CoFlashMod::IsAddressInModule(ULONG address) { return m_module && m_module->IsAddressInModule(address); }

BOOL CoFlashMod::FindSectorRange(ULONG address, ULONG* first, ULONG* last) {
  return m_module && m_module->FindSectorRange(address, first, last);
}

ULONG CoFlashMod::LoadDataFrom(ULONG address, ULONG length, const BYTE* data, BOOL skipLocked, ULONG* next) {
  // Without a module the caller gets its own address back and a count of 0, which reads as no
  // progress.
  if (next) *next = address;
  return m_module ? m_module->LoadImage(address, length, data, skipLocked, next) : 0;
}

CoFlashSector* CoFlashMod::FindSector(ULONG address, LONG* index) {
  // An index of -1 goes with a null result when there is no module to search.
  if (index) *index = -1;
  return m_module ? m_module->FindSectorCached(address, index) : nullptr;
}

CoFlashSector* CoFlashMod::GetSector(ULONG index) { return m_module ? m_module->GetSector(index) : nullptr; }

// TRUE means the lock is held and the caller owes an Unlock; FALSE means it is already released.
// Readiness is tested only after the lock is taken, so a second job first waits for the running
// one and then sees the state that EndJob left.
BOOL CoFlashMod::Lock(BOOL checkReady) {
  m_lock.lock();
  if (!checkReady || IsReady()) return TRUE;
  ReportError(KE_NOT_READY_FOR_COMMAND, E_FAIL);
  m_lock.unlock();
  return FALSE;
}

void CoFlashMod::Unlock() { m_lock.unlock(); }

// Opens the bracket that EndJob closes. On FALSE nothing stays held: the error is reported, the
// lock is free and the state is unchanged. A thrown exception counts as refused access.
BOOL CoFlashMod::BeginJob(BOOL attach) {
  if (!Lock(TRUE)) return FALSE;
  if (attach) {
    BOOL ok = FALSE;
    try {
      ok = m_module->BeginTargetAccess(TRUE);
    } catch (...) {
      ok = FALSE;
    }
    if (!ok) {
      ReportError(KE_TARGINTF_NOT_READY, E_FAIL);
      Unlock();
      return FALSE;
    }
  }
  // Set only once target access is granted, so a refused job never shows as busy.
  m_module->SetState(FlashModBusy);
  // Holds the start tick while the job runs; EndJob turns it into the duration. A start at 5000
  // and an end at 5750 leave 750 milliseconds.
  m_lastCmdTime = GetTickCount();
  return TRUE;
}

void CoFlashMod::EndJob(BOOL attach) {
  m_lastCmdTime = GetTickCount() - m_lastCmdTime;
  if (m_module) {
    // Only busy goes back to ready. A state that the job itself set, for instance because it can
    // no longer go on, is kept.
    if (m_module->GetState() == FlashModBusy) m_module->SetState(FlashModReady);
    if (attach) {
      try {
        m_module->EndTargetAccess(TRUE);
      } catch (...) {
      }
    }
  }
  Unlock();
}

// The result is the readiness after the attach, not the success of OnTargetAttached: an exception
// there is dropped and IsReady decides.
BOOL CoFlashMod::AttachTarget(IUnknown* /*targetInterface*/) {
  if (!m_module) return FALSE;
  Lock(FALSE);
  try {
    m_module->OnTargetAttached();
  } catch (...) {
  }
  const BOOL ready = IsReady();
  Unlock();
  return ready;
}

BOOL CoFlashMod::ReleaseTarget() {
  if (m_module) m_module->OnTargetReleased();
  return TRUE;
}

// ---------------------------------------------------------------- events

void CoFlashMod::FireActionText(const char* text) {
  // Connected event sinks take precedence: the server gets the text only when there is no sink, so
  // it is not shown twice.
  if (m_events.SinkCount() > 0)
    m_events.FireResult(FlashModEventActionText, text ? text : "");
  else if (m_server)
    m_server->OnModuleActionText(text ? text : "");
}

void CoFlashMod::FireInfoText(const char* text) {
  if (m_events.SinkCount() > 0)
    m_events.FireResult(FlashModEventInfoText, text ? text : "");
  else if (m_server)
    m_server->OnModuleInfoText(text ? text : "");
}

// Unlike the texts, progress has no fallback to the server; without a sink nobody hears of it.
void CoFlashMod::OnProgress(LONG percent) { m_events.FireResult(FlashModEventProgress, percent); }

// ---------------------------------------------------------------- names, values, parameters

HRESULT CoFlashMod::get_Name(BSTR* name) {
  // Answered from m_name, so this works without a module too.
  if (!name) return E_POINTER;
  *name = platform::AllocBstr(m_name);
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CoFlashMod::get_Description(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  std::string description;
  if (!m_module || !m_module->GetDescription(description)) return E_FAIL;
  *text = platform::AllocBstr(description);
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CoFlashMod::get_Enabled(LONG* enabled) {
  return Flag(enabled, [](CFlashMod& module) { return module.IsEnabled(); });
}

HRESULT CoFlashMod::put_Enabled(LONG enabled) {
  return Plain([&]() -> HRESULT {
    if (!m_module) return E_FAIL;
    // An explicit choice replaces the switch-off for this run, so StoreModuleSettings then stores
    // the state as it is.
    m_disabledForRun = FALSE;
    const BOOL on = m_module->Enable(enabled ? TRUE : FALSE, m_module->GetState() != FlashModIdle);
    // Both sides are reduced to true or false, so enabled 5 and an answer of 1 agree. Enabling
    // that the module refuses gives E_FAIL.
    return (enabled != 0) == (on != FALSE) ? S_OK : E_FAIL;
  });
}

HRESULT CoFlashMod::get_ConfigParam(BSTR name, VARIANT* value) {
  const std::string text = Text(name);
  Trace("get_ConfigParam(%s)", text.c_str());
  if (text.empty()) return LastOrFail(E_INVALIDARG);
  if (!value) return LastOrFail(E_POINTER);
  return Plain([&]() -> HRESULT {
    if (!m_module) return E_FAIL;
    // The work variant starts from what the caller passed in, so *value has to be an initialized
    // variant on entry.
    platform::Variant work(*value);
    const BOOL known = m_module->GetConfigParam(work, text.c_str());
    // Done before known is looked at, so *value is written back for an unknown name as well.
    work.Detach(value);
    if (!known)
      return m_diag ? m_diag->FormatResourceErrorEx(KE_SERVER_UNKNOWN_CONFIG_PARAM, E_FAIL, m_name.c_str(), nullptr, KE_SERVER_UNKNOWN_CONFIG_PARAM,
                                                    text.c_str())
                    : E_FAIL;
    return S_OK;
  });
}

HRESULT CoFlashMod::put_ConfigParam(BSTR name, VARIANT value) {
  const std::string text = Text(name);
  Trace("put_ConfigParam(%s)", text.c_str());
  if (text.empty()) return LastOrFail(E_INVALIDARG);
  return Plain([&]() -> HRESULT {
    if (!m_module) return E_FAIL;
    platform::Variant copy(value);
    const HRESULT hr = m_module->SetConfigParam(copy, text.c_str());
    // Two results of the module become messages: E_NOTIMPL means the name is unknown, E_INVALIDARG
    // that the value does not fit. Others pass through unchanged, as does the raw code when there
    // is no m_diag.
    UINT id = 0;
    if (hr == E_NOTIMPL) id = KE_SERVER_UNKNOWN_CONFIG_PARAM;
    if (hr == E_INVALIDARG) id = KE_SERVER_INVALID_CONFIG_VALUE;
    if (id == 0 || !m_diag) return hr;
    return m_diag->FormatResourceErrorEx(id, E_FAIL, m_name.c_str(), nullptr, id, text.c_str());
  });
}

HRESULT CoFlashMod::get_InternalValue(BSTR name, VARIANT* value) {
  const std::string text = Text(name);
  Trace("get_InternalValue(%s)", text.c_str());
  if (text.empty()) return LastOrFail(E_INVALIDARG);
  if (!value) return LastOrFail(E_POINTER);
  return Plain([&]() -> HRESULT {
    platform::Variant work;
    // The module is asked first, so it can supply its own value for one of the names below. Those
    // names are also answered without a module, and an unknown name leaves *value untouched.
    BOOL known = m_module && m_module->GetInternalValue(work, text.c_str());
    if (!known) {
      known = TRUE;
      if (korvan::IsName(text.c_str(), "LastCmdTime"))
        work = platform::Variant(static_cast<ULONG>(m_lastCmdTime));
      else if (korvan::IsName(text.c_str(), "ProcessId"))
        work = platform::Variant(static_cast<ULONG>(getpid()));
      else if (korvan::IsName(text.c_str(), "ThreadId"))
        work = platform::Variant(static_cast<ULONG>(syscall(SYS_gettid)));
      else
        known = FALSE;
    }
    if (!known)
      return m_diag ? m_diag->FormatResourceErrorEx(KE_UNKNOWN_INTERNAL_VALUE, E_FAIL, m_name.c_str(), nullptr, KE_UNKNOWN_INTERNAL_VALUE,
                                                    text.c_str())
                    : E_FAIL;
    work.Detach(value);
    return S_OK;
  });
}

// ---------------------------------------------------------------- remap ranges

HRESULT CoFlashMod::GetNumOfRemapRanges(LONG* count) {
  Trace("GetNumOfRemapRanges()");
  if (!count) return E_POINTER;
  return Plain([&]() -> HRESULT {
    *count = m_module ? static_cast<LONG>(m_module->Settings().remapRanges.Count()) : 0;
    return S_OK;
  });
}

// Shared by the three getters: which 0 gives the start, 1 the size and any other value the offset.
// The trace string is used as a format and must hold exactly one %d for the index.
HRESULT CoFlashMod::RemapValue(LONG index, VARIANT* value, const char* trace, int which) {
  Trace(trace, static_cast<int>(index));
  if (!value) return LastOrFail(E_POINTER);
  return Plain([&]() -> HRESULT {
    // Valid indexes run from 0 to Count() - 1, so with two ranges 2 is refused. The test and the
    // access share one lock, so AddRemapRange or ClearRemapRangeTable cannot change the table in
    // between.
    if (!m_module || index < 0 || static_cast<ULONG>(index) >= m_module->Settings().remapRanges.Count())
      return LastOrFail(E_INVALIDARG);
    const RemapRange& range = m_module->Settings().remapRanges.At(static_cast<ULONG>(index));
    const ULONG v = which == 0 ? range.start : which == 1 ? range.size : range.offset;
    platform::Variant(v).Detach(value);
    return S_OK;
  });
}

HRESULT CoFlashMod::GetRemapRangeStart(LONG index, VARIANT* value) {
  return RemapValue(index, value, "GetRemapRangeStart(Index: %d)", 0);
}
HRESULT CoFlashMod::GetRemapRangeSize(LONG index, VARIANT* value) {
  return RemapValue(index, value, "GetRemapRangeSize(Index: %d)", 1);
}
HRESULT CoFlashMod::GetRemapRangeOffset(LONG index, VARIANT* value) {
  return RemapValue(index, value, "GetRemapRangeOffset(Index: %d)", 2);
}

HRESULT CoFlashMod::ClearRemapRangeTable() {
  Trace("ClearRemapRangeTable()");
  return Plain([&]() -> HRESULT {
    if (!m_module) return E_FAIL;
    m_module->Settings().remapRanges.Clear();
    return m_module->ApplySettings(TRUE, FALSE);
  });
}

HRESULT CoFlashMod::AddRemapRange(VARIANT start, VARIANT size, VARIANT offset) {
  RemapRange range;
  // The arguments are converted before the lock is taken. Start and size are required; the offset
  // may be omitted, but one that is given has to convert.
  if (!ToUlong(start, range.start) || !ToUlong(size, range.size)) return E_INVALIDARG;
  if (!IsMissing(offset) && !ToUlong(offset, range.offset)) return E_INVALIDARG;
  Trace("AddRemapRange(Start: 0x%08X, Size: 0x%08X, Offset: 0x%08X)", range.start, range.size, range.offset);
  return Plain([&]() -> HRESULT {
    if (!m_module) return E_FAIL;
    // The range is added to a copy that is checked first. If a third range makes the table
    // invalid, the settings still hold the two they had and nothing is applied.
    CRemapRangeTable table = m_module->Settings().remapRanges;
    table.Add(range);
    if (!table.IsValid()) return LastOrFail(E_INVALIDARG);
    m_module->Settings().remapRanges = table;
    return m_module->ApplySettings(TRUE, FALSE);
  });
}

// ---------------------------------------------------------------- sectors and sections

HRESULT CoFlashMod::get_IsReady(LONG* ready) {
  if (!ready) return E_POINTER;
  return Answer(IsReady(), ready);
}

HRESULT CoFlashMod::get_NumOfSectors(LONG* count) {
  if (!count) return E_POINTER;
  *count = m_module ? static_cast<LONG>(m_module->Sectors().size()) : 0;
  return S_OK;
}

HRESULT CoFlashMod::get_Sector(LONG index, IDispatch** sector) {
  if (!sector) return E_POINTER;
  *sector = nullptr;
  CoFlashSector* found = index >= 0 && m_module ? m_module->GetSector(static_cast<ULONG>(index)) : nullptr;
  if (!found) return E_INVALIDARG;
  // QueryInterface adds a reference, which the caller has to release.
  return found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(sector));
}

HRESULT CoFlashMod::get_Unimplemented2(LONG* value) {
  if (value) *value = 0;
  return E_NOTIMPL;
}

HRESULT CoFlashMod::get_Unimplemented3(LONG, LONG* value) {
  if (value) *value = 0;
  return E_NOTIMPL;
}

// Zero sections are answered with S_FALSE, while get_NumOfSectors gives S_OK for any count.
HRESULT CoFlashMod::get_NumOfSections(LONG* count) {
  if (!count) return E_POINTER;
  *count = m_module ? static_cast<LONG>(m_module->GetNumOfSections()) : 0;
  return *count ? S_OK : S_FALSE;
}

HRESULT CoFlashMod::get_Section(LONG index, IDispatch** section) {
  if (!section) return E_POINTER;
  *section = nullptr;
  if (!m_module) return E_FAIL;
  // The index is not checked here; the module gets it as it came.
  return Plain([&] { return m_module->GetSection(index, section); });
}

HRESULT CoFlashMod::ClearLoadedData(LONG flag) {
  return Plain([&]() -> HRESULT {
    if (m_module) m_module->ClearLoadedData(flag ? TRUE : FALSE);
    return S_OK;
  });
}

// ---------------------------------------------------------------- capabilities

BOOL CoFlashMod::CanChecksum16() {
  // This ability belongs to the flash interface, so a module without one counts as not having it.
  CFlashIntf* intf = m_module ? m_module->GetFlashIntf() : nullptr;
  return intf && intf->CanChecksum16();
}

HRESULT CoFlashMod::get_ChipProtectionActive(LONG* active) {
  return Flag(active, [](CFlashMod& m) { return m.IsChipProtectionActive(); });
}
HRESULT CoFlashMod::get_CanEraseChip(LONG* can) {
  return ReadyFlag(can, [](CFlashMod& m) { return m.CanEraseChip(); });
}
HRESULT CoFlashMod::get_CanEraseSector(LONG* can) {
  return ReadyFlag(can, [](CFlashMod& m) { return m.CanEraseSector(); });
}
HRESULT CoFlashMod::get_ReservedCapability(LONG* can) {
  if (!can) return E_POINTER;
  *can = 0;
  return S_FALSE;
}
HRESULT CoFlashMod::get_CanProgram(LONG* can) {
  return ReadyFlag(can, [](CFlashMod& m) { return m.CanProgram(); });
}
// One way of reading is enough, directly or through the driver.
HRESULT CoFlashMod::get_CanRead(LONG* can) {
  return ReadyFlag(can, [](CFlashMod& m) { return m.CanReadFlash() || m.CanReadByDriver(); });
}
// The same three ways that VerifySections accepts, so the query and the job agree.
HRESULT CoFlashMod::get_CanVerify(LONG* can) {
  return ReadyFlag(can, [](CFlashMod& m) { return m.CanVerifyByDriver() || m.CanReadFlash() || m.CanReadByDriver(); });
}
HRESULT CoFlashMod::get_CanCalcCheckSum(LONG* can) {
  return ReadyFlag(can, [&](CFlashMod& m) { return m.CanChecksumByDriver() || CanChecksum16() || m.CanReadFlash(); });
}
HRESULT CoFlashMod::get_CanEmptyTest(LONG* can) {
  return ReadyFlag(can,
                   [&](CFlashMod& m) { return m.CanTestEmptyByDriver() || m.CanChecksumByDriver() || CanChecksum16(); });
}
HRESULT CoFlashMod::get_CanProtectChip(LONG* can) {
  return ReadyFlag(can, [](CFlashMod& m) { return m.CanProtectChip() || m.CanInstallRemoveProtection(); });
}
HRESULT CoFlashMod::get_CanProtectSector(LONG* can) {
  return ReadyFlag(can, [](CFlashMod& m) { return m.CanProtectSectors(); });
}
// The module's family capability after the sector protection query.
HRESULT CoFlashMod::get_FamilyCapability1(LONG* can) {
  return ReadyFlag(can, [](CFlashMod& m) { return m.FamilyCapability2(); });
}
// Uses Flag, so it answers even when the module is not ready. The numbers here do not line up with
// the module's: this one asks ConstCapability1, while get_FamilyCapability1 asks
// FamilyCapability2.
HRESULT CoFlashMod::get_FamilyCapability2(LONG* can) {
  return Flag(can, [](CFlashMod& m) { return m.ConstCapability1(); });
}
// The module's family capability after the read-for-verify query.
HRESULT CoFlashMod::get_FamilyCapability3(LONG* can) {
  return ReadyFlag(can, [](CFlashMod& m) { return m.FamilyCapability1(); });
}
HRESULT CoFlashMod::get_FamilyCapability4(LONG* can) {
  return ReadyFlag(can, [](CFlashMod& m) { return m.ConstCapability2(); });
}

// ---------------------------------------------------------------- jobs

HRESULT CoFlashMod::EraseChip() {
  // Either ability is enough to start: a module that can only erase sectors is accepted as well.
  return RunJob(
      "EraseChip", TRUE, [](CFlashMod& m) { return m.CanEraseChip() || m.CanEraseSector(); },
      [](CFlashMod& m) { return m.EraseChipJob(); });
}

HRESULT CoFlashMod::EraseSector(LONG index) {
  return RunJob(
      platform::Format("EraseSector %d", static_cast<int>(index)), TRUE,
      [](CFlashMod& m) { return m.CanEraseSector(); },
      [&](CFlashMod& m) -> HRESULT {
        // Checked inside the job, where the lock is held and the module is known to exist, so the
        // sector list cannot be missing.
        if (index < 0 || static_cast<size_t>(index) >= m.Sectors().size()) return LastOrFail(E_INVALIDARG);
        return m.EraseSectorJob(static_cast<ULONG>(index));
      });
}

HRESULT CoFlashMod::EraseSelectedSectors() {
  return RunJob(
      "EraseSelectedSectors", TRUE, [](CFlashMod& m) { return m.CanEraseSector(); },
      [](CFlashMod& m) { return m.EraseSelectedJob(); });
}

// The gate is CheckOptions and not a single capability; when it says no, the caller gets the same
// "not supported" report as for other refused jobs.
HRESULT CoFlashMod::ProgramSections() {
  return RunJob(
      "ProgramSections", TRUE, [](CFlashMod& m) { return m.CheckOptions(); },
      [&](CFlashMod& m) -> HRESULT {
        const HRESULT hr = m.ProgramSectionsJob();
        if (hr == S_OK && m_diag && m_diag->IsLogLevel(10))
          m_diag->SourceLevelPrintf(m_name.c_str(), 2, "Program sections succeeded");
        return hr;
      });
}

HRESULT CoFlashMod::VerifySections(BSTR logFile, LONG* differences) {
  if (differences) *differences = 0;
  ULONG count = 0;
  const std::string path = Text(logFile);
  const HRESULT hr = RunJob(
      "VerifySections", TRUE,
      [](CFlashMod& m) { return m.CanVerifyByDriver() || m.CanReadFlash() || m.CanReadByDriver(); },
      [&](CFlashMod& m) { return m.VerifyJob(path.c_str(), &count); });
  // Written even when the job fails, so differences counted before the failure still reach the
  // caller. It stays 0 if the job never ran.
  if (differences) *differences = static_cast<LONG>(count);
  return hr;
}

// The start value seeds the sum and is also what comes back if nothing was calculated, so
// *checksum counts only together with a successful result.
HRESULT CoFlashMod::CalcSectionsCheckSum(LONG onTarget, LONG startValue, LONG* checksum) {
  ULONG value = static_cast<ULONG>(startValue);
  HRESULT hr;
  // With onTarget the sum is a job that needs a ready module and target access. Otherwise it is
  // taken from the loaded data under the lock alone, so it works without a target.
  if (onTarget) {
    hr = RunJob(
        "CalcSectionsCheckSum", TRUE, [](CFlashMod&) { return TRUE; },
        [&](CFlashMod& m) { return m.CalcSectionsChecksumJob(&value); });
  } else {
    Trace("CalcSectionsCheckSum");
    hr = Plain([&]() -> HRESULT { return m_module ? m_module->CalcLoadedChecksum(&value) : E_FAIL; });
  }
  if (checksum) *checksum = static_cast<LONG>(value);
  return hr;
}

HRESULT CoFlashMod::CalcCheckSum(LONG startValue, LONG* checksum) {
  ULONG value = static_cast<ULONG>(startValue);
  const HRESULT hr = RunJob(
      "CalcCheckSum", TRUE, [](CFlashMod&) { return TRUE; }, [&](CFlashMod& m) { return m.CalcChecksumJob(&value); });
  if (checksum) *checksum = static_cast<LONG>(value);
  return hr;
}

// Uses m_module unchecked: it may be called only inside RunJob, after BeginJob has found the
// module ready.
BOOL CoFlashMod::CanEmptyTestChip() { return m_module->CanChecksumByDriver() || CanChecksum16(); }

// Accepts the driver's empty test as well. A module with only that ability runs
// EmptyTestSelectedSectors, but not EmptyTestChip or EmptyTestSector. The same precondition on
// m_module applies.
BOOL CoFlashMod::CanEmptyTestSelected() {
  return m_module->CanChecksumByDriver() || CanChecksum16() || m_module->CanTestEmptyByDriver();
}

// Gate and job come as member pointers so that the chip and the selected sectors share one path.
// Only S_OK keeps *empty at 1; S_FALSE, a failure or an unsupported command all set it to 0.
HRESULT CoFlashMod::EmptyTest(const std::string& trace, LONG* empty, BOOL (CoFlashMod::*capable)(),
                              HRESULT (CFlashMod::*job)()) {
  if (!empty) return E_POINTER;
  *empty = 1;
  const HRESULT hr = RunJob(
      trace, TRUE, [&](CFlashMod&) { return (this->*capable)(); }, [&](CFlashMod& m) { return (m.*job)(); });
  // Anything but an erased answer, a job that did not run included, is not empty.
  if (hr != S_OK) *empty = 0;
  return hr;
}

HRESULT CoFlashMod::EmptyTestChip(LONG* empty) {
  return EmptyTest("EmptyTestChip", empty, &CoFlashMod::CanEmptyTestChip, &CFlashMod::EmptyTestChipJob);
}

HRESULT CoFlashMod::EmptyTestSector(LONG index, LONG* empty) {
  // Traced before the checks so that a refused index shows in the log too; RunJob therefore gets
  // an empty trace below.
  Trace("EmptyTestSector %d", static_cast<int>(index));
  if (index < 0 || !m_module || static_cast<size_t>(index) >= m_module->Sectors().size())
    return LastOrFail(E_INVALIDARG);
  if (!empty) return LastOrFail(E_POINTER);
  *empty = 1;
  const HRESULT hr = RunJob(
      "", TRUE, [&](CFlashMod&) { return CanEmptyTestChip(); },
      [&](CFlashMod& m) { return m.EmptyTestSectorJob(static_cast<ULONG>(index)); });
  if (hr != S_OK) *empty = 0;
  return hr;
}

HRESULT CoFlashMod::EmptyTestSelectedSectors(LONG* empty) {
  return EmptyTest("EmptyTestSelectedSectors", empty, &CoFlashMod::CanEmptyTestSelected,
                   &CFlashMod::EmptyTestSelectedJob);
}

HRESULT CoFlashMod::ProtectChip() {
  return RunJob(
      "ProtectChip", TRUE, [](CFlashMod& m) { return m.CanProtectChip(); },
      [](CFlashMod& m) { return m.ProtectChipJob(); });
}

// Still goes through the whole bracket, so a module that is not ready or cannot protect sectors
// gives that error first, and only then comes E_NOTIMPL.
HRESULT CoFlashMod::ProtectSector(LONG index) {
  // Single sectors are not protected on their own: the selected sectors are.
  return RunJob(
      platform::Format("ProtectSector(%d)", static_cast<int>(index)), TRUE,
      [](CFlashMod& m) { return m.CanProtectSectors(); }, [](CFlashMod&) { return E_NOTIMPL; });
}

HRESULT CoFlashMod::ProtectSelectedSectors() {
  return RunJob(
      "ProtectSelectedSectors", TRUE, [](CFlashMod& m) { return m.CanProtectSectors(); },
      [](CFlashMod& m) { return m.ProtectSelectedJob(); });
}

// A module that can only protect the whole chip passes the gate too; InstallProtectionJob then
// gets both arguments with their bits unchanged.
HRESULT CoFlashMod::InstallProtection(LONG globalProtection, LONG areas) {
  return RunJob(
      "InstallProtection", TRUE,
      [](CFlashMod& m) { return m.CanInstallRemoveProtection() || m.CanProtectChip(); },
      [&](CFlashMod& m) {
        return m.InstallProtectionJob(static_cast<ULONG>(globalProtection), static_cast<ULONG>(areas));
      });
}

HRESULT CoFlashMod::RemoveProtection() {
  return RunJob(
      "RemoveProtection", TRUE, [](CFlashMod& m) { return m.CanInstallRemoveProtection(); },
      [](CFlashMod& m) { return m.RemoveProtectionJob(); });
}

HRESULT CoFlashMod::DisableProtection() {
  return RunJob(
      "DisableProtection", TRUE, [](CFlashMod& m) { return m.CanInstallRemoveProtection(); },
      [](CFlashMod& m) { return m.DisableProtectionJob(); });
}

HRESULT CoFlashMod::get_ProtectionInstalled(LONG* installed) {
  if (!installed) return E_POINTER;
  // Bracketed without target access. The module is busy for the length of the query, and the
  // LastCmdTime value afterwards refers to this call.
  if (!BeginJob(FALSE)) return S_OK;
  *installed = m_module->IsProtectionInstalled() ? 1 : 0;
  EndJob(FALSE);
  return S_OK;
}

HRESULT CoFlashMod::get_ReadProtectionInstalled(LONG* installed) {
  if (!installed) return E_POINTER;
  // Needs only the lock, not a ready module; without a module the answer is 0.
  return Plain([&]() -> HRESULT {
    *installed = m_module && m_module->IsReadProtectionInstalled() ? 1 : 0;
    return S_OK;
  });
}

HRESULT CoFlashMod::get_ReadProtectionDisabled(LONG* disabled) {
  if (!disabled) return E_POINTER;
  return Plain([&]() -> HRESULT {
    *disabled = m_module && m_module->IsReadProtectionDisabled() ? 1 : 0;
    return S_OK;
  });
}

// Takes no lock on purpose of use: RunJob holds it for the whole job, so a locked query from
// another thread would get its answer only when the job was over.
HRESULT CoFlashMod::get_IsBusy(LONG* busy) {
  return Flag(busy, [](CFlashMod& m) { return m.GetState() == FlashModBusy; });
}

HRESULT CoFlashMod::Cancel() {
  // No lock is taken here, since waiting for the one the job holds would delay the request until
  // that job had ended.
  CancelJob();
  return S_OK;
}

// Takes the lock and asks for readiness but opens no bracket: no target access is begun, the state
// does not turn busy and LastCmdTime keeps its value. Any result other than S_OK, S_FALSE
// included, becomes E_FAIL.
HRESULT CoFlashMod::FamilyCommand(LONG argument) {
  if (!Lock(TRUE)) return E_FAIL;
  HRESULT hr;
  try {
    hr = m_module->FamilyCommandJob(static_cast<ULONG>(argument)) == S_OK ? S_OK : E_FAIL;
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  Unlock();
  return hr;
}

// ---------------------------------------------------------------- dialogs

HRESULT CoFlashMod::ShowSetupEx(LONG parent, LONG start, LONG* changed) {
  if (!changed) return E_POINTER;
  *changed = 0;
  return Plain([&]() -> HRESULT {
    // The lock stays held until ShowSetup returns, so jobs and other locked calls wait for it.
    // S_FALSE with 0 means no change was made or there is no module.
    return Answer(m_module && m_module->ShowSetup(ToWindow(parent), start ? TRUE : FALSE), changed);
  });
}

HRESULT CoFlashMod::ShowInfo(LONG parent) {
  if (m_module) m_module->ShowInfo(ToWindow(parent));
  return S_OK;
}

HRESULT CoFlashMod::ShowSWProtection(LONG parent, LONG* changed) {
  if (!changed) return E_POINTER;
  *changed = 0;
  // Lock has already reported the refusal, so the code that m_diag holds is passed on.
  if (!Lock(TRUE)) return m_diag ? m_diag->GetLastErrorCode() : E_FAIL;
  HRESULT hr;
  try {
    hr = Answer(m_module->ShowSWProtDialog(ToWindow(parent)), changed);
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  Unlock();
  return hr;
}

// Picks the first or last value of FindSectorRange by start. S_FALSE covers a module that is not
// ready, an address that does not convert and one outside the sectors; *out is not written then.
HRESULT CoFlashMod::SectorRange(VARIANT address, VARIANT* out, bool start) {
  if (!out) return LastOrFail(E_POINTER);
  if (!Lock(TRUE)) return S_FALSE;
  HRESULT hr = S_FALSE;
  try {
    ULONG at = 0, first = 0, last = 0;
    if (ToUlong(address, at) && m_module->FindSectorRange(at, &first, &last)) {
      platform::Variant(start ? first : last).Detach(out);
      hr = S_OK;
    }
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  Unlock();
  return hr;
}

HRESULT CoFlashMod::put_Unimplemented11(IUnknown* object) {
  if (!object) return LastOrFail(E_POINTER);
  return E_NOTIMPL;
}

// ---------------------------------------------------------------- memory access filter

HRESULT CoFlashMod::WriteMem(ULONG width, ULONG address, ULONG value, ULONG) {
  const ULONG bytes = WidthBytes(width);
  // The lowest byte goes first, so the value 0x11223344 with width code 2 writes the two bytes
  // 0x44 and 0x33.
  BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                  static_cast<BYTE>(value >> 24)};
  return WriteBlock(0, address, bytes, data, nullptr);
}

HRESULT CoFlashMod::ReadMem(ULONG width, ULONG address, ULONG* value) {
  if (!value) return E_POINTER;
  const ULONG bytes = WidthBytes(width);
  // Zeroed so that a narrow read fills the upper bytes with 0: a byte 0x80 read with width code 1
  // gives 0x00000080. *value is written only on S_OK.
  BYTE data[4] = {};
  const HRESULT hr = ReadBlock(0, address, bytes, data, nullptr);
  if (hr == S_OK) *value = data[0] | (ULONG{data[1]} << 8) | (ULONG{data[2]} << 16) | (ULONG{data[3]} << 24);
  return hr;
}

// Stops at the first failure; the entries before it stay written. With a count of 0 null arrays
// are accepted.
HRESULT CoFlashMod::WriteMemMulti(ULONG width, ULONG count, const ULONG* addresses, const ULONG* values, IUnknown*) {
  if (count && (!addresses || !values)) return E_POINTER;
  for (ULONG i = 0; i < count; ++i)
    if (const HRESULT hr = WriteMem(width, addresses[i], values[i], 0xFFFFFFFFu); hr != S_OK) return hr;
  return S_OK;
}

// Stops at the first failure too, so values before that entry are filled and the rest are left as
// they were.
HRESULT CoFlashMod::ReadMemMulti(ULONG width, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray*) {
  if (count && (!addresses || !values)) return E_POINTER;
  for (ULONG i = 0; i < count; ++i)
    if (const HRESULT hr = ReadMem(width, addresses[i], &values[i]); hr != S_OK) return hr;
  return S_OK;
}

// A debugger write that the module could not store fails, inside a host too, so a download into
// flash is never reported done when its bytes were dropped.
HRESULT CoFlashMod::WriteBlock(ULONG, ULONG address, ULONG count, const BYTE* data, IUnknown*) {
  Trace("WriteBlock: 0x%08X, %d bytes", address, static_cast<int>(count));
  // Tested before the pointer, so an empty write with null data succeeds.
  if (count == 0) return S_OK;
  if (!data) return E_POINTER;
  ULONG taken = 0;
  BOOL ok = FALSE;
  try {
    ok = LoadData(address, count, data, &taken);
  } catch (...) {
    ok = FALSE;
  }
  // A partial store is a failure as well: 16 bytes offered and 12 taken ends in the error, even if
  // LoadData said yes.
  if (!ok || taken < count) return ReportError(KE_STORING_DATA_FAILED, E_FAIL);
  return S_OK;
}

HRESULT CoFlashMod::ReadBlock(ULONG, ULONG address, ULONG count, BYTE* data, IZEBFlagArray*) {
  Trace("ReadBlock: 0x%08X, %d bytes", address, static_cast<int>(count));
  if (count == 0) return S_OK;
  if (!data) return E_POINTER;
  BOOL ok = FALSE;
  try {
    // There is no partial count as in WriteBlock: FilterRead answers for the whole range, and a
    // missing module or an exception counts as a failed read.
    ok = m_module && m_module->FilterRead(data, address, count, 0);
  } catch (...) {
    ok = FALSE;
  }
  return ok ? S_OK : ReportError(KE_READ_FAILED, E_FAIL);
}
