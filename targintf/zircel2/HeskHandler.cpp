/*
 * Turns dispatch calls into masked register writes and a four-word status read on the core's
 * target interface. Init comes first: it binds the core, creates the setup and info objects and
 * attaches the target interface; Exit lets go of them all. Members check their out pointer and
 * then run their body through Locked, which supplies the object lock, the optional command
 * sequence and the conversion of exceptions into a result code. Configuration flows from the setup
 * object's items through ProgramConfig to WriteRegister, and status flows from the registers into
 * the info object's items. m_bStatusRead and m_bConfigWritten are cleared at the start of an
 * attempt and set only when it succeeds.
 */
#include "targintf/zircel2/HeskHandler.h"

#include <strings.h>

#include <string>

#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/comext/ZEBException.h"

KRV_DISPATCH_TABLE(DIZEBDebugSystem) {
  using D = DIZEBDebugSystem;
  // The numbers are the dispatch ids that automation clients may have bound to, so an existing id
  // must stay with its member.
  static const platform::DispatchTable table{platform::DispMethod("GetName", 1, &D::GetName),
                                             platform::DispMethod("GetSetup", 2, &D::GetSetup),
                                             platform::DispMethod("GetInfo", 3, &D::GetInfo),
                                             platform::DispMethod("ReadStatus", 4, &D::ReadStatus),
                                             platform::DispMethod("IsStatusRead", 5, &D::IsStatusRead),
                                             platform::DispMethod("WriteConfigToTarget", 6, &D::WriteConfigToTarget),
                                             platform::DispMethod("IsConfigWritten", 7, &D::IsConfigWritten),
                                             platform::DispMethod("ResetConfigOnTarget", 8, &D::ResetConfigOnTarget),
                                             platform::DispMethod("GetFunctionCount", 9, &D::GetFunctionCount),
                                             platform::DispMethod("GetFunctionName", 10, &D::GetFunctionName),
                                             platform::DispMethod("ExecuteFunction", 11, &D::ExecuteFunction)};
  return table;
}

namespace {

// The functions, by index.
constexpr const char* kHeskFunctions[3] = {"PulseTriggerLine", "StopLineCounter", "ClearLineCounter"};

// VARIANT_TRUE is -1, so a plain cast of a bool, which gives 1, would not compare equal to it.
VARIANT_BOOL HeskFlag(bool on) { return on ? VARIANT_TRUE : VARIANT_FALSE; }

// Whether an item configures a field: 0 to last, compared as unsigned so that every negative
// value is "not configured".
bool HeskConfigured(int value, DWORD last) { return static_cast<DWORD>(value) <= last; }

}  // namespace

// ---------------------------------------------------------------- CDebugSystemBase

CDebugSystemBase::~CDebugSystemBase() { CDebugSystemBase::Exit(); }

BOOL CDebugSystemBase::Init(IUnknown* core) {
  // A repeated Init first gives back the interface of the earlier one. The call is qualified
  // because a virtual call would run the derived Exit and tear down the whole handler.
  CDebugSystemBase::Exit();
  if (!core) return FALSE;
  ITargIntfDebugSystemHandling* handling = nullptr;
  if (FAILED(
          core->QueryInterface(platform::IidOf<ITargIntfDebugSystemHandling>(), reinterpret_cast<void**>(&handling))) ||
      !handling)
    return FALSE;
  // The reference added by QueryInterface is kept in this raw pointer until Exit releases it.
  m_pDebugSystemHandling = handling;
  return TRUE;
}

void CDebugSystemBase::Exit() { ZEBWrapper::ReleaseAndClear(m_pDebugSystemHandling); }

// ---------------------------------------------------------------- CMyTargIntfWrapper

BOOL CoHeskHandler::CMyTargIntfWrapper::WriteMem(ULONG mode, ULONG address, ULONG data, ULONG mask) {
  return ZEBWrapper::Check(Component()->WriteMem(mode, address, data, mask)) == S_OK;
}

BOOL CoHeskHandler::CMyTargIntfWrapper::ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                                     IZEBFlagArray* flags) {
  return ZEBWrapper::Check(Component()->ReadMemMulti(mode, count, addresses, values, flags)) == S_OK;
}

// ---------------------------------------------------------------- CoHeskHandler

CoHeskHandler::CoHeskHandler() = default;

CoHeskHandler::~CoHeskHandler() = default;

BOOL CoHeskHandler::Init(IUnknown* core) {
  try {
    auto lock = LockObject();
    if (!CDebugSystemBase::Init(core)) return FALSE;
    m_diag.SetSourceName("HeskHandler");
    if (FAILED(platform::CreateInstance(&m_pSetup)) || FAILED(platform::CreateInstance(&m_pInfo))) return FALSE;
    m_targIntf.Create(core, FALSE);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

void CoHeskHandler::Exit() {
  auto lock = LockObject();
  // Detaching has its own try block so that an exception there cannot keep the objects and sinks
  // below from being released.
  try {
    m_targIntf.Destroy();
  } catch (...) {
  }
  if (m_pInfo) {
    {
      // A client that got the object from GetInfo may keep it alive after this handler lets go, so
      // its collection is emptied first. The inner scope gives up the object's lock before Reset,
      // which may destroy the object.
      auto objectLock = m_pInfo->LockObject();
      m_pInfo->Collection().Reset();
    }
    m_pInfo.Reset();
  }
  if (m_pSetup) {
    {
      auto objectLock = m_pSetup->LockObject();
      m_pSetup->Collection().Reset();
    }
    m_pSetup.Reset();
  }
  m_diag.DisconnectLogSink();
  m_diag.ReleaseErrorInfoSink();
  CDebugSystemBase::Exit();
}

// The closer is declared after the lock and therefore destroyed before it: the command sequence
// ends while the object is still locked. The catch lies outside both, so they are already undone
// when E_UNEXPECTED is returned.
template <class F>
HRESULT CoHeskHandler::Locked(bool bracket, F&& body) {
  try {
    auto lock = LockObject();
    if (!bracket) return body();
    // The sequence is closed whichever way the body ends.
    struct Closer {
      CoHeskHandler& self;
      ~Closer() { self.CloseCmdSequence(); }
    } closer{*this};
    OpenCmdSequence();
    return body();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// A refused BeginCmdSequence does not stop the member; EndCmdSequence follows all the same.
void CoHeskHandler::OpenCmdSequence() {
  try {
    m_targIntf.BeginCmdSequence();
  } catch (...) {
  }
  m_nCmdSequence = 1;
}

// Runs from the destructor of Closer, possibly during stack unwinding, where an escaping exception
// would terminate the program; hence the catch-all around EndCmdSequence.
void CoHeskHandler::CloseCmdSequence() {
  if (!m_nCmdSequence) return;
  try {
    m_targIntf.EndCmdSequence();
  } catch (...) {
  }
  m_nCmdSequence = 0;
}

HRESULT CoHeskHandler::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  // Detach hands the string to the caller, who has to free it; a null string is reported as a
  // failed allocation.
  return Locked(false, [&] {
    *name = platform::Bstr("HESK").Detach();
    return *name ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CoHeskHandler::GetSetup(IDispatch** setup) {
  if (!setup) return E_POINTER;
  *setup = nullptr;
  return Locked(false, [&]() -> HRESULT {
    // S_FALSE is a success code that comes with a null *setup, so callers have to test the pointer
    // and not only SUCCEEDED. On S_OK they own one reference.
    if (!m_pSetup) return S_FALSE;
    return m_pSetup->QueryInterface(platform::IidOf<DIZEBCompSetup>(), reinterpret_cast<void**>(setup));
  });
}

HRESULT CoHeskHandler::GetInfo(IDispatch** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return Locked(false, [&]() -> HRESULT {
    if (!m_pInfo) return S_FALSE;
    return m_pInfo->QueryInterface(platform::IidOf<DIZEBCompInfo>(), reinterpret_cast<void**>(info));
  });
}

HRESULT CoHeskHandler::ReadStatus(VARIANT_BOOL* done) {
  if (!done) return E_POINTER;
  *done = VARIANT_FALSE;
  // Cleared up front so that each early return below leaves the status marked as unread, although
  // the info items still hold the values of an earlier read.
  m_bStatusRead = 0;
  return Locked(true, [&]() -> HRESULT {
    if (m_diag.IsLogLevel(100)) m_diag.LevelPrintf(2, "CoHeskHandler::ReadStatus");
    if (!m_pInfo) return S_FALSE;
    // This order gives the words below their meaning: 0 is TLS, 1 is TCTL, 2 and 3 are the
    // counters.
    const ULONG addresses[4] = {kTLS, kTCTL, kTLCV0, kTLCV1};
    ULONG words[4] = {};
    try {
      if (!m_targIntf.ReadMemMulti(kAccessMode, 4, addresses, words, nullptr)) return S_FALSE;
    } catch (const CZEBException&) {
      return S_FALSE;
    }
    {
      auto objectLock = m_pInfo->LockObject();
      CHeskInfo& status = m_pInfo->Collection();
      // Line n sits at bit n and bit 0 is skipped. For example, a TLS word of 0x84 sets TL2 and
      // TL7 and clears the other lines.
      for (int n = 1; n < 8; ++n) status.m_tls[n].SetItemValue((words[0] >> n) & 1);
      for (int n = 1; n < 8; ++n) status.m_tctl[n].SetItemValue((words[1] >> n) & 1);
      for (int c = 0; c < 2; ++c) {
        // The word is split at bit 31: 0x80000005 gives CV 5 and SO 1.
        status.m_cv[c].SetItemValue(words[2 + c] & 0x7FFFFFFF);
        status.m_so[c].SetItemValue(words[2 + c] >> 31);
      }
    }
    m_bStatusRead = 1;
    *done = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoHeskHandler::IsStatusRead(VARIANT_BOOL* read) {
  if (!read) return E_POINTER;
  return Locked(false, [&] {
    *read = HeskFlag(m_bStatusRead != 0);
    return m_bStatusRead ? S_OK : S_FALSE;
  });
}

HRESULT CoHeskHandler::WriteConfigToTarget(VARIANT_BOOL* done) { return ProgramConfig(false, done); }

HRESULT CoHeskHandler::ResetConfigOnTarget(VARIANT_BOOL* done) { return ProgramConfig(true, done); }

HRESULT CoHeskHandler::IsConfigWritten(VARIANT_BOOL* written) {
  if (!written) return E_POINTER;
  return Locked(false, [&] {
    *written = HeskFlag(m_bConfigWritten != 0);
    return m_bConfigWritten ? S_OK : S_FALSE;
  });
}

// Keeps two outcomes apart: a success code other than S_OK returns FALSE and leaves stop alone, so
// the caller may go on, while a framework exception sets stop. It never clears stop, so the caller
// must start with false. Other exceptions pass through to Locked.
BOOL CoHeskHandler::WriteRegister(ULONG address, ULONG data, ULONG mask, bool& stop) {
  try {
    return m_targIntf.WriteMem(kAccessMode, address, data, mask);
  } catch (const CZEBException&) {
    stop = true;
    return FALSE;
  }
}

// Both directions share the field selection. A reset writes zeros under the masks of the items
// configured now, so a field whose item has gone back to -1 since it was programmed is not
// cleared.
HRESULT CoHeskHandler::ProgramConfig(bool reset, VARIANT_BOOL* done) {
  if (!done) return E_POINTER;
  *done = VARIANT_FALSE;
  m_bConfigWritten = 0;
  return Locked(true, [&]() -> HRESULT {
    if (m_diag.IsLogLevel(100))
      m_diag.LevelPrintf(2, reset ? "CoHeskHandler::ResetConfigOnTarget" : "CoHeskHandler::WriteConfigToTarget");
    if (!m_pSetup) return S_FALSE;
    // The items as they are now; the writes run without the configuration object's lock.
    int brkIn[3], tipr[8], topr[8], tgl[2], le[2];
    {
      auto objectLock = m_pSetup->LockObject();
      const CHeskSetup& config = m_pSetup->Collection();
      for (int n = 0; n < 3; ++n) brkIn[n] = config.m_brkIn[n].GetItemValue();
      for (int p = 0; p < 8; ++p) tipr[p] = config.m_tiprPin[p].GetItemValue();
      for (int p = 0; p < 8; ++p) topr[p] = config.m_toprPin[p].GetItemValue();
      for (int c = 0; c < 2; ++c) tgl[c] = config.m_tlccTgl[c].GetItemValue();
      for (int c = 0; c < 2; ++c) le[c] = config.m_tlccLe[c].GetItemValue();
    }
    BOOL result = TRUE;
    bool stop = false;
    // A refused write marks the run as failed but later registers are still tried; only an error
    // returns false and ends the run.
    auto write = [&](ULONG address, ULONG data, ULONG mask) {
      if (!WriteRegister(address, reset ? 0 : data, mask, stop)) result = FALSE;
      return !stop;
    };
    // Merges eight 4-bit pin fields into one write. With PIN0 at 3, PIN2 at 5 and the rest at -1,
    // the mask is 0xF0F and the data 0x503. With nothing configured it returns true without
    // writing, so the run continues.
    auto routing = [&](const int(&pins)[8], ULONG address) {
      ULONG data = 0, mask = 0;
      for (int p = 0; p < 8; ++p)
        if (HeskConfigured(pins[p], 7)) {
          mask |= 0xFu << (4 * p);
          data |= static_cast<ULONG>(pins[p]) << (4 * p);
        }
      return mask == 0 || write(address, data, mask);
    };
    // A lambda called on the spot, so that return leaves the nested loops at once and the result
    // is still evaluated below.
    [&] {
      // BRKIN takes bits 20 to 23: value 5 for n = 1 writes 0x00500000 to 0xF0000424.
      for (int n = 0; n < 3; ++n)
        if (HeskConfigured(brkIn[n], 7) && !write(kTRC0 + 4 * n, static_cast<ULONG>(brkIn[n]) << 20, 0x00F00000))
          return;
      if (!routing(tipr, kTIPR) || !routing(topr, kTOPR)) return;
      for (int c = 0; c < 2; ++c) {
        ULONG data = 0, mask = 0;
        // TGL takes bits 0 to 3 and LE bits 4 to 6, joined into one write: TGL 2 with LE 5 gives
        // data 0x52 under mask 0x7F.
        if (HeskConfigured(tgl[c], 7)) {
          mask = 0xF;
          data = static_cast<ULONG>(tgl[c]);
        }
        if (HeskConfigured(le[c], 5)) {
          mask |= 0x70;
          data |= static_cast<ULONG>(le[c]) << 4;
        }
        if (mask != 0 && !write(c == 0 ? kTLCC0 : kTLCC1, data, mask)) return;
      }
    }();
    if (!result) return S_FALSE;
    // After a completed reset the flag stays 0, because the target no longer holds the
    // configuration.
    if (!reset) m_bConfigWritten = 1;
    *done = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoHeskHandler::GetFunctionCount(LONG* count) {
  if (!count) return E_POINTER;
  return Locked(false, [&] {
    *count = 3;
    return S_OK;
  });
}

HRESULT CoHeskHandler::GetFunctionName(LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  return Locked(false, [&]() -> HRESULT {
    if (index < 0 || index > 2) return S_FALSE;
    *name = platform::Bstr(kHeskFunctions[index]).Detach();
    return *name ? S_OK : E_OUTOFMEMORY;
  });
}

void CoHeskHandler::PulseTriggerLine(DWORD line) {
  const ULONG shift = 4 * line;
  bool stop = false;
  for (ULONG level : {3u, 2u, 0u}) {
    WriteRegister(kPulse, level << shift, 0xFu << shift, stop);
    if (stop) return;
  }
}

// Counter -1 uses a bit of its own in kTLCC0 that acts for both counters. The mask covers both
// bits of the pair, so the one not chosen is written as 0. Stopping all writes 0x2000 to kTLCC0
// under mask 0x3000; clearing counter 1 writes 0x100 to kTLCC1 under mask 0x300. Other counter
// values write nothing.
void CoHeskHandler::ControlLineCounter(LONG counter, bool stopCounter) {
  if (counter < -1 || counter > 1) return;
  const ULONG address = counter == 1 ? kTLCC1 : kTLCC0;
  const ULONG bit = stopCounter ? (counter == -1 ? 13 : 12) : (counter == -1 ? 9 : 8);
  bool stop = false;
  WriteRegister(address, 1u << bit, stopCounter ? 0x3000 : 0x300, stop);
}

HRESULT CoHeskHandler::ExecuteFunction(BSTR name, VARIANT option, VARIANT* result) {
  if (!result) return E_POINTER;
  return Locked(true, [&]() -> HRESULT {
    const std::string text = name ? platform::BstrToUtf8(name) : std::string();
    int function = -1;
    // Names match regardless of case. A null name has become an empty text, which matches none and
    // ends in E_INVALIDARG.
    for (int i = 0; i < 3; ++i)
      if (strcasecmp(text.c_str(), kHeskFunctions[i]) == 0) function = i;
    if (function < 0) {
      if (m_diag.IsLogLevel(10)) m_diag.LevelPrintf(0, "Unknown function '%s' !", text.c_str());
      return E_INVALIDARG;
    }
    DWORD number = 0;
    const bool converted = AtlExt::GetDwordFromVariant(option, number) != FALSE;
    if (function == 0) {
      if (!converted || number == 0 || number > 7) {
        if (m_diag.IsLogLevel(10)) m_diag.LevelPrintf(0, "Invalid option for function 'PulseTriggerLine' !");
      } else {
        PulseTriggerLine(number);
      }
    } else if (!converted) {
      if (m_diag.IsLogLevel(10)) m_diag.LevelPrintf(0, "Invalid option for function '%s' !", kHeskFunctions[function]);
    } else {
      // The cast turns 0xFFFFFFFF back into -1, the value for all counters. The test for 1 relies
      // on the position of "StopLineCounter" in kHeskFunctions.
      ControlLineCounter(static_cast<LONG>(number), function == 1);
    }
    return S_OK;
  });
}

// The body is empty, but the call still waits for the object lock and opens and closes a command
// sequence, so a member running on another thread finishes first. S_FALSE is the normal answer.
HRESULT CoHeskHandler::Synchronize() {
  return Locked(true, [] { return S_FALSE; });
}
