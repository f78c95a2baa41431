// The second-generation core's services to the co-processor target interface of its controller:
// the co-processor's connect and its target accesses through the core's port, each inside the
// core's target access section, and the list of attached co-processors that a connect is told of.
#include <algorithm>

#include "interfaces/ZEBDataUtils.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"

namespace {

// Runs each co-processor request as a lambda inside ZrBridgeCall, which enters the core's target
// access section and leaves it again whatever the lambda does. Memory requests check the TTF block
// first, then their arguments and the port, and go through the core's Port functions; context,
// breakpoint and start requests call m_pPort directly. Attached co-processors carry a pending flag
// that AttachCoprocessor sets, PollCoprocessors refreshes and NotifyCoprocessors uses up. While
// NotifyCoprocessors runs, m_bNotifyingCoprocessors lets the co-processors use the port even if
// the base still counts as disconnected.
constexpr HRESULT kZrBridgeNotDone = 0x00040400;
// Both codes have the severity bit clear, so SUCCEEDED() holds for them. A caller that must know
// whether the access went through normally has to compare with S_OK.
constexpr HRESULT kZrBridgeRetried = 0x00040402;

}  // namespace

// An answer of 2 comes back as 0x00040402, still a success code; anything outside 0 to 2, negative
// values included, becomes E_FAIL.
HRESULT CoZrCoreTargIntf::AccessResultToStatus(int result) {
  switch (result) {
    case 0: return S_OK;
    case 1: return kZrBridgeNotDone;
    case 2: return kZrBridgeRetried;
    default: return E_FAIL;
  }
}

// The operation inside the core's target access section (`refused` when it cannot be entered).
template <class F>
static HRESULT ZrBridgeCall(ITargIntfBase* base, HRESULT refused, F&& call) {
  // Only S_OK counts as entered. On any other answer the call is refused and EndTargetAccess must
  // not follow.
  if (!base || base->BeginTargetAccess() != S_OK) return refused;
  HRESULT hr;
  // An exception must not get past EndTargetAccess, or the section would stay entered.
  try {
    hr = call();
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  base->EndTargetAccess();
  return hr;
}

// ---------------------------------------------------------------- connect

HRESULT CoZrCoreTargIntf::ConnectPvx(ULONG mode, ULONG* id, LONG* running) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (m_bForceDisconnect || !m_pPort || !Info()) return E_FAIL;
    // The first generation always reaches the port, with the protection register sets in use.
    if (IsFirstGeneration() || !Info()->m_coldStartMode.GetItemValue()) {
      DWORD mask = 0;
      if (m_prav.IsValid()) mask = m_prav.GetActiveEventMask();
      BOOL isRunning = FALSE;
      if (!m_pPort->Connect(mode, mask, m_pBase.Get(), &isRunning)) return E_FAIL;
      if (running) *running = isRunning;
    }
    if (id) *id = m_pPort->GetJtagId();
    ++m_nPvxConnectCount;
    return S_OK;
  });
}

HRESULT CoZrCoreTargIntf::DisconnectPvx() {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    // A connected core keeps its port.
    if (m_pPort && m_pBase->IsDisconnected() == S_OK) m_pPort->DisconnectDevice();
    // A disconnect without a matching connect leaves the count at 0.
    if (m_nPvxConnectCount > 0) --m_nPvxConnectCount;
    return S_OK;
  });
}

// ---------------------------------------------------------------- the port on the co-processor's behalf

namespace {

// The port can be used: the core has one and is connected, or is telling its co-processors.
BOOL ZrBridgePortUsable(CoZrCoreTargIntf& core, BOOL notifying) {
  // The base is used unchecked here: callers run inside ZrBridgeCall, which has already refused a
  // null one.
  return core.Port() && (notifying || core.Base()->IsDisconnected() != S_OK);
}

}  // namespace

HRESULT CoZrCoreTargIntf::ReadPvxContext(ULONG client, DWORD* record) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (!record || !ZrBridgePortUsable(*this, m_bNotifyingCoprocessors)) return E_FAIL;
    return m_pPort->ReadPvxContext(client, record) ? S_OK : E_FAIL;
  });
}

HRESULT CoZrCoreTargIntf::SetPvxBreakpoint(ULONG client, ULONG address, ULONG* saved) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (!saved || !ZrBridgePortUsable(*this, m_bNotifyingCoprocessors)) return E_FAIL;
    // Stays -1 when GetAccessAttempts() gives 0: the loop is skipped, *saved is not written and
    // the result is E_FAIL.
    int answer = -1;
    DWORD mode = client;
    const DWORD attempts = GetAccessAttempts();
    for (DWORD i = 0; i < attempts; ++i) {
      DWORD word = 0;
      answer = m_pPort->SetPvxBreakpoint(mode, address, &word);
      *saved = word;
      // Only answer 1 is tried again. With three attempts and the answers 1, 1, 0, two errors are
      // counted, two waits are made, and the second and third calls carry 0x8000 in the mode.
      if (answer != 1) break;
      CountAccessError();
      if (i + 1 < attempts) WaitBeforeRetry();
      mode |= 0x8000;
    }
    // Answers 1 and 2 leave as the plain HRESULT values 1 and 2, not as the codes of
    // AccessResultToStatus. Both pass SUCCEEDED(), so the breakpoint is confirmed only by S_OK.
    return answer == 0 ? S_OK : answer == 1 || answer == 2 ? static_cast<HRESULT>(answer) : E_FAIL;
  });
}

HRESULT CoZrCoreTargIntf::ClearPvxBreakpoint(ULONG client, ULONG address, ULONG saved) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (!ZrBridgePortUsable(*this, m_bNotifyingCoprocessors)) return E_FAIL;
    DWORD mode = client;
    const DWORD attempts = GetAccessAttempts();
    for (DWORD i = 0; i < attempts; ++i) {
      // The port answers yes or no here, so every failure is retried, unlike in SetPvxBreakpoint.
      // The last failure is counted but not waited for.
      if (m_pPort->ClearPvxBreakpoint(mode, address, saved)) return S_OK;
      CountAccessError();
      if (i + 1 < attempts) WaitBeforeRetry();
      mode |= 0x8000;
    }
    return E_FAIL;
  });
}

HRESULT CoZrCoreTargIntf::StartPvx(ULONG client, const DWORD* record, LONG* running) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (!record || !ZrBridgePortUsable(*this, m_bNotifyingCoprocessors)) return E_FAIL;
    int stillRunning = 0;
    // On failure *running is left as it was.
    if (!m_pPort->TriggerPvxChannel(client, record, &stillRunning)) return E_FAIL;
    if (running) *running = stillRunning;
    return S_OK;
  });
}

HRESULT CoZrCoreTargIntf::WriteWord(ULONG client, ULONG mode, ULONG address, ULONG value, ULONG mask) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    // The block is checked before the port, so a blocked access reports "not done" even where the
    // port could not be used.
    if (IsAccessBlockedByTtf()) return kZrBridgeNotDone;
    if (!ZrBridgePortUsable(*this, m_bNotifyingCoprocessors)) return E_FAIL;
    // A mask of 0 stands for no mask and is sent as 0xFFFFFFFF.
    return AccessResultToStatus(
        PortWrite(client, CZircelPort::WriteWidthOf(mode), address, value, mask ? mask : 0xFFFFFFFF));
  });
}

HRESULT CoZrCoreTargIntf::ReadWord(ULONG client, ULONG mode, ULONG address, ULONG* value) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (IsAccessBlockedByTtf()) return kZrBridgeNotDone;
    if (!value || !ZrBridgePortUsable(*this, m_bNotifyingCoprocessors)) return E_FAIL;
    DWORD word = 0;
    // Only the low byte of the mode goes on: 0x103 reads like 3. *value is written whatever the
    // answer, with 0 if PortRead left the word alone.
    const int answer = PortRead(client, mode & 0xFF, address, &word);
    *value = word;
    return AccessResultToStatus(answer);
  });
}

HRESULT CoZrCoreTargIntf::WriteList(ULONG client, ULONG mode, ULONG count, const ULONG* addresses,
                                    const ULONG* values, const ULONG* masks, ULONG last) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (IsAccessBlockedByTtf()) return kZrBridgeNotDone;
    // Null arrays are accepted with a count of 0. The masks are optional and passed on as they
    // are.
    if ((count && (!addresses || !values)) || !ZrBridgePortUsable(*this, m_bNotifyingCoprocessors)) return E_FAIL;
    return AccessResultToStatus(
        PortWriteList(client, CZircelPort::WriteWidthOf(mode), count, addresses, values, masks, last));
  });
}

HRESULT CoZrCoreTargIntf::ReadList(ULONG client, ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                   IUnknown* option) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (IsAccessBlockedByTtf()) return kZrBridgeNotDone;
    if ((count && (!addresses || !values)) || !ZrBridgePortUsable(*this, m_bNotifyingCoprocessors)) return E_FAIL;
    platform::ComPtr<IZEBFlagArray> flags;
    // An option object without IZEBFlagArray is no error: flags stays null and the list is read
    // without it.
    if (option) option->QueryInterface(IID_PPV_ARGS(&flags));
    return AccessResultToStatus(PortReadList(client, mode & 0xFF, count, addresses, values, flags.Get()));
  });
}

HRESULT CoZrCoreTargIntf::WriteBlock(ULONG client, ULONG address, ULONG size, const BYTE* data, IUnknown* progress) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (IsAccessBlockedByTtf()) {
      // The progress is moved on by the full size although nothing is transferred, so a caller's
      // total over several blocks still adds up.
      ZrAdvanceProgress(progress, size);
      return kZrBridgeNotDone;
    }
    if ((size && !data) || !ZrBridgePortUsable(*this, m_bNotifyingCoprocessors)) return E_FAIL;
    return AccessResultToStatus(PortWriteBlock(client, address, size, data, progress, FALSE));
  });
}

HRESULT CoZrCoreTargIntf::ReadBlock(ULONG client, ULONG address, ULONG size, BYTE* data, IUnknown* progress) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (IsAccessBlockedByTtf()) {
      ZrAdvanceProgress(progress, size);
      return kZrBridgeNotDone;
    }
    if ((size && !data) || !ZrBridgePortUsable(*this, m_bNotifyingCoprocessors)) return E_FAIL;
    platform::ComPtr<IZEBFlagArray> flags;
    // The progress object is used here only as a possible flag array; PortReadBlock gets no other
    // view of it.
    if (progress) progress->QueryInterface(IID_PPV_ARGS(&flags));
    return AccessResultToStatus(PortReadBlock(client, address, size, data, flags.Get(), FALSE));
  });
}

HRESULT CoZrCoreTargIntf::Checksum(ULONG client, ULONG address, ULONG size, ULONG* checksum) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (IsAccessBlockedByTtf()) return kZrBridgeNotDone;
    if (!checksum || !ZrBridgePortUsable(*this, m_bNotifyingCoprocessors)) return E_FAIL;
    DWORD sum = 0;
    const int answer = PortChecksum(client, address, size, &sum);
    // Unlike ReadWord, a failure leaves the caller's value untouched.
    if (answer == 0) *checksum = sum;
    return AccessResultToStatus(answer);
  });
}

// ---------------------------------------------------------------- the core's state

HRESULT CoZrCoreTargIntf::GetSecondaryStatus(LONG* status) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (!status) return E_POINTER;
    *status = m_bSecondaryStatus;
    return S_OK;
  });
}

HRESULT CoZrCoreTargIntf::CheckReadable(ULONG client, ULONG address) {
  // "Not readable" is 1, which is S_FALSE, and a refused section gives the same. Callers have to
  // compare with S_OK, as SUCCEEDED() holds for both outcomes.
  return ZrBridgeCall(m_pBase.Get(), 1, [&]() -> HRESULT {
    // While the TTF blocks accesses, the address passes as readable without being tried.
    if (IsAccessBlockedByTtf()) return S_OK;
    if (!ZrBridgePortUsable(*this, m_bNotifyingCoprocessors)) return 1;
    DWORD word = 0;
    return PortRead(client, 3, address, &word) == CZircelPort::kMemOk ? S_OK : 1;
  });
}

HRESULT CoZrCoreTargIntf::GetFilterMemAcc(LONG* value) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (!value) return E_POINTER;
    if (!Setup()) return E_FAIL;
    *value = Setup()->m_filterMemAcc.GetItemValue();
    return S_OK;
  });
}

// ---------------------------------------------------------------- attached co-processors

HRESULT CoZrCoreTargIntf::AttachCoprocessor(IUnknown* component) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    if (!component) return E_POINTER;
    // Duplicates are not filtered: an object attached twice has two entries, is told twice and
    // takes two detaches. A new entry starts pending, so the next notification reaches it.
    m_coprocessors.push_back({component, TRUE});
    return S_OK;
  });
}

HRESULT CoZrCoreTargIntf::DetachCoprocessor(IUnknown* component) {
  return ZrBridgeCall(m_pBase.Get(), E_FAIL, [&]() -> HRESULT {
    // Compares raw pointers, so a component has to detach with the same interface pointer it
    // attached with; otherwise the answer is S_FALSE.
    const auto found = std::find_if(m_coprocessors.begin(), m_coprocessors.end(),
                                    [&](const CAttachedCoprocessor& entry) { return entry.object.Get() == component; });
    if (found == m_coprocessors.end()) return S_FALSE;
    m_coprocessors.erase(found);
    return S_OK;
  });
}

namespace {

// Gives null for a null object or one without the interface; the callers then skip the call.
platform::ComPtr<IZrPVXTargIntf> ZrCoprocessorOf(IUnknown* object) {
  platform::ComPtr<IZrPVXTargIntf> coprocessor;
  if (object) object->QueryInterface(IID_PPV_ARGS(&coprocessor));
  return coprocessor;
}

}  // namespace

void CoZrCoreTargIntf::NotifyCoprocessors() {
  if (!m_bConnectNotifyPending) return;
  m_bNotifyingCoprocessors = TRUE;
  // A co-processor may detach itself while it is told: work on a copy.
  const std::vector<CAttachedCoprocessor> attached = m_coprocessors;
  for (const auto& entry : attached) {
    if (!entry.pending) continue;
    // The mark is cleared in the live list, as the copy is thrown away, and before the call, so an
    // entry that is attached from within OnCoreConnected keeps its own mark.
    for (auto& held : m_coprocessors)
      if (held.object.Get() == entry.object.Get()) held.pending = FALSE;
    if (const auto coprocessor = ZrCoprocessorOf(entry.object.Get())) coprocessor->OnCoreConnected();
  }
  m_bNotifyingCoprocessors = FALSE;
  m_bConnectNotifyPending = FALSE;
}

void CoZrCoreTargIntf::PollCoprocessors() {
  // A co-processor may detach itself while it is asked: work on a copy.
  const std::vector<CAttachedCoprocessor> attached = m_coprocessors;
  for (const auto& entry : attached) {
    // The default of 0 takes the mark from an object that lacks the interface or writes no answer.
    LONG pending = 0;
    if (const auto coprocessor = ZrCoprocessorOf(entry.object.Get())) coprocessor->GetNotifyPending(&pending);
    for (auto& held : m_coprocessors)
      if (held.object.Get() == entry.object.Get()) held.pending = pending != 0;
  }
}

void CoZrCoreTargIntf::ReleaseCoprocessors() { m_coprocessors.clear(); }
