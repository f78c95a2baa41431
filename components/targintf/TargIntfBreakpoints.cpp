// CoZEBTargIntf: the breakpoint operations of the primary interface over the breakpoint table,
// and the operations of the 16-bit core and the class hooks that follow them.
#include "components/targintf/ZEBTargIntfObject.h"
#include "components/targintf/brp/BrpWords.h"
#include "platform/core/Text.h"

// The frame of the breakpoint operations: no table E_NOTIMPL (stored), the call lock with the
// init requirement (refused: the stored last error), exceptions E_UNEXPECTED (stored).
template <class F>
HRESULT CoZEBTargIntf::BreakpointCall(F&& body) {
  if (!m_pBrpTable) return Fail(E_NOTIMPL);
  if (!EnterCallLock(TRUE)) return GetLastErrorCode();
  HRESULT hr;
  try {
    hr = body(*m_pBrpTable);
  } catch (...) {
    hr = Fail(E_UNEXPECTED);
  }
  LeaveCallLock();
  return hr;
}

namespace {

// A breakpoint handed out, or S_FALSE and null.
HRESULT Found(BOOL found, IZEBBrpObject** breakpoint) {
  if (found) return S_OK;
  *breakpoint = nullptr;
  return S_FALSE;
}

}  // namespace

HRESULT CoZEBTargIntf::CreateBreakpoint(IZEBBrpObject** breakpoint) {
  if (!breakpoint) return Fail(E_POINTER);
  *breakpoint = nullptr;
  return BreakpointCall([&](CZEBBrpTableBase& table) { return table.Add(breakpoint); });
}

// A breakpoint made by CreateBreakpoint and given its type; on failure it leaves the table and
// the caller's hand.
HRESULT CoZEBTargIntf::CreateTypedBreakpoint(ULONG type, IZEBBrpObject** breakpoint,
                                             const std::function<HRESULT(IZEBBrpObject*)>& fill) {
  if (!breakpoint) return Fail(E_POINTER);
  platform::ComPtr<IZEBBrpObject> brp;
  HRESULT hr = CreateBreakpoint(&brp);
  if (SUCCEEDED(hr)) hr = brp->SetType(type);
  if (SUCCEEDED(hr)) hr = fill(brp.Get());
  if (FAILED(hr)) {
    // The table keeps a reference of its own: take the half-made breakpoint out of it.
    if (brp) brp->Delete();
    *breakpoint = nullptr;
    return hr;
  }
  *breakpoint = brp.Detach();
  return hr;
}

HRESULT CoZEBTargIntf::CreateCodeBreakpoint(ULONG count, const ULONG* addresses, LONG hardware,
                                            IZEBBrpObject** breakpoint) {
  if (count > 0 && !addresses) return Fail(E_INVALIDARG);
  const ULONG type = BRP_TYPE_USER | (hardware ? BRP_KIND_HWCODE : BRP_KIND_SWCODE);
  return CreateTypedBreakpoint(type, breakpoint, [&](IZEBBrpObject* brp) {
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) hr = brp->AddAddress(addresses[i]);
    return SUCCEEDED(hr) ? S_OK : hr;
  });
}

HRESULT CoZEBTargIntf::CreateDataBreakpoint(ULONG address, ULONG range, LONG write, LONG read,
                                            IZEBBrpObject** breakpoint) {
  const ULONG kind = BRP_KIND_DATA | (write ? BRP_KIND_WRITE : 0) | (read ? BRP_KIND_READ : 0) | (range ? BRP_KIND_RANGE : 0);
  return CreateTypedBreakpoint(BRP_TYPE_USER | kind, breakpoint, [&](IZEBBrpObject* brp) {
    const HRESULT hr = brp->AddAddress(address);
    return FAILED(hr) ? hr : brp->SetRange(range);
  });
}

HRESULT CoZEBTargIntf::GetFirstBreakpoint(IZEBBrpObject** breakpoint) {
  if (!breakpoint) return Fail(E_POINTER);
  return BreakpointCall([&](CZEBBrpTableBase& table) { return Found(table.GetFirst(breakpoint), breakpoint); });
}

HRESULT CoZEBTargIntf::GetNextBreakpoint(IZEBBrpObject** breakpoint) {
  if (!breakpoint) return Fail(E_POINTER);
  return BreakpointCall([&](CZEBBrpTableBase& table) { return Found(table.GetNext(breakpoint), breakpoint); });
}

HRESULT CoZEBTargIntf::FindBreakpointByAddress(ULONG address, IZEBBrpObject** breakpoint) {
  if (!breakpoint) return Fail(E_POINTER);
  return BreakpointCall(
      [&](CZEBBrpTableBase& table) { return Found(table.FindByAddress(address, breakpoint), breakpoint); });
}

HRESULT CoZEBTargIntf::FindBreakpointByName(BSTR name, IZEBBrpObject** breakpoint) {
  if (!breakpoint) return Fail(E_POINTER);
  if (!name) return Fail(E_INVALIDARG);
  const std::string text = platform::BstrToUtf8(name);
  return BreakpointCall(
      [&](CZEBBrpTableBase& table) { return Found(table.FindByDescription(text.c_str(), breakpoint), breakpoint); });
}

HRESULT CoZEBTargIntf::GetHitBreakpoint(IZEBBrpObject** breakpoint) {
  if (!breakpoint) return Fail(E_POINTER);
  return BreakpointCall(
      [&](CZEBBrpTableBase& table) { return Found(table.GetHitBreakpoint(breakpoint), breakpoint); });
}

HRESULT CoZEBTargIntf::GetFailedBreakpoint(IZEBBrpObject** breakpoint) {
  if (!breakpoint) return Fail(E_POINTER);
  return BreakpointCall(
      [&](CZEBBrpTableBase& table) { return Found(table.GetFailedBreakpoint(breakpoint), breakpoint); });
}

HRESULT CoZEBTargIntf::GetBreakpointCount(LONG* count) {
  if (!count) return Fail(E_POINTER);
  return BreakpointCall([&](CZEBBrpTableBase& table) {
    *count = table.GetCount();
    return S_OK;
  });
}

HRESULT CoZEBTargIntf::RemoveBreakpoint(IZEBBrpObject* breakpoint) {
  if (!breakpoint) return Fail(E_POINTER);
  return BreakpointCall([&](CZEBBrpTableBase&) { return breakpoint->Delete(); });
}

HRESULT CoZEBTargIntf::RemoveAllBreakpoints() {
  return BreakpointCall([&](CZEBBrpTableBase& table) {
    // What is set on a connected target comes off it first, so that no breakpoint stays
    // patched into the program without a record of what it replaced.
    if (m_nConnectState != 0) table.RemoveAll();
    table.ReleaseAll();
    return S_OK;
  });
}

// ---------------------------------------------------------------- the 16-bit core and the hooks

HRESULT CoZEBTargIntf::GetOstrelxContext(IUnknown** context) {
  if (!EnterCallLock(TRUE)) return GetLastErrorCode();
  if (context) *context = nullptr;
  HRESULT hr = E_FAIL;
  if (CoOstrelxCtxObject* ostrelx = m_pOstrelxContext.Get(); ostrelx && context)
    hr = ostrelx->QueryInterface(platform::IidOf<IZEBOstrelxContext>(), reinterpret_cast<void**>(context));
  LeaveCallLock();
  return hr;
}

HRESULT CoZEBTargIntf::GetTrapCode(ULONG* code) {
  if (!code) return Fail(E_POINTER);
  if (!EnterCallLock(TRUE)) return GetLastErrorCode();
  // The trap code lives in the 16-bit context; without one it reads 0.
  *code = m_pOstrelxContext ? m_pOstrelxContext->RegisterBlock()[CoOstrelxCtxObject::kTrapCause] : 0;
  LeaveCallLock();
  return *code ? S_OK : S_FALSE;
}

HRESULT CoZEBTargIntf::SetOstrelxRecord(ULONG count, const USHORT* words) {
  if (!(m_ostrelxBase.ModeWord() & 1)) return Fail(E_NOTIMPL);
  if (count != 0 && !words) return Fail(E_POINTER);
  if (count >= 3) return Fail(E_INVALIDARG);
  if (!EnterCallLock(TRUE)) return GetLastErrorCode();
  m_ostrelxBase.SetRecord(count, words);
  LeaveCallLock();
  return S_OK;
}

HRESULT CoZEBTargIntf::GetClassQuery1(ULONG, ULONG, ULONG* value) {
  if (!value) return E_POINTER;
  *value = 0;
  return S_OK;
}

HRESULT CoZEBTargIntf::GetClassQuery2(ULONG, ULONG* value) {
  if (!value) return E_POINTER;
  *value = 0;
  return S_OK;
}

HRESULT CoZEBTargIntf::ClassCall3(void* data) { return data ? E_NOTIMPL : E_POINTER; }

HRESULT CoZEBTargIntf::GetOstrelxConnection(ULONG* connection) {
  if (!connection) return E_POINTER;
  *connection = m_ostrelxBase.ConnectionKind();
  return S_OK;
}
