// IZEBTargIntfSyncGroupHandling: the target manager's requests for a core in a multi-core sync
// group, forwarded to the family's ITargIntfSyncGroupHandling inside the target bracket (the
// start and break requests) or the call lock (undo and the group object). A frame that cannot be
// entered answers S_FALSE (the "no" of these requests; the frame has recorded why), as does a
// family without the interface.
#include "components/targintf/ZEBTargIntfObject.h"

template <class F>
HRESULT CoZEBTargIntf::SyncGroupCall(bool bracket, F&& call) {
  if (bracket) {
    if (FAILED(OpenTargetBracket())) return S_FALSE;
  } else if (!EnterCallLock(TRUE)) {
    return S_FALSE;
  }
  HRESULT hr = S_FALSE;
  try {
    if (ITargIntfSyncGroupHandling* family = Kept<ITargIntfSyncGroupHandling>()) hr = call(family);
  } catch (...) {
    hr = Fail(E_UNEXPECTED);
  }
  if (bracket)
    CloseTargetBracket();
  else
    LeaveCallLock();
  return hr;
}

HRESULT CoZEBTargIntf::IsSyncGroupSupported() {
  if (!EnterCallLock(TRUE)) return S_FALSE;
  const HRESULT hr = Kept<ITargIntfSyncGroupHandling>() ? S_OK : S_FALSE;
  LeaveCallLock();
  return hr;
}

HRESULT CoZEBTargIntf::CanSyncGo(LONG value) {
  return SyncGroupCall(true, [&](ITargIntfSyncGroupHandling* f) { return f->CanSyncGo(value); });
}
HRESULT CoZEBTargIntf::CanSyncQuery(LONG value) {
  return SyncGroupCall(true, [&](ITargIntfSyncGroupHandling* f) { return f->CanSyncQuery(value); });
}
HRESULT CoZEBTargIntf::CanSyncBreak(LONG value) {
  return SyncGroupCall(true, [&](ITargIntfSyncGroupHandling* f) { return f->CanSyncBreak(value); });
}
HRESULT CoZEBTargIntf::PrepareSyncGo(LONG group, LONG kind) {
  return SyncGroupCall(true, [&](ITargIntfSyncGroupHandling* f) { return f->PrepareSyncGo(group, kind); });
}
HRESULT CoZEBTargIntf::ExecuteSyncGo(LONG group) {
  return SyncGroupCall(true, [&](ITargIntfSyncGroupHandling* f) { return f->ExecuteSyncGo(group); });
}
HRESULT CoZEBTargIntf::PrepareSyncBreak(LONG group) {
  return SyncGroupCall(true, [&](ITargIntfSyncGroupHandling* f) { return f->PrepareSyncBreak(group); });
}
HRESULT CoZEBTargIntf::ExecuteSyncBreak(LONG group) {
  return SyncGroupCall(true, [&](ITargIntfSyncGroupHandling* f) { return f->ExecuteSyncBreak(group); });
}
HRESULT CoZEBTargIntf::UndoPrepareSync(LONG group) {
  return SyncGroupCall(false, [&](ITargIntfSyncGroupHandling* f) { return f->UndoPrepareSync(group); });
}
HRESULT CoZEBTargIntf::SetRunCtrlGroupSyncObj(LONG group, IUnknown* object) {
  return SyncGroupCall(false, [&](ITargIntfSyncGroupHandling* f) { return f->SetRunCtrlGroupSyncObj(group, object); });
}
