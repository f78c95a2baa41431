// The debug server's workspace questions to the target interface (ITargIntfDbgSrvProps).
#include "components/targintf/ZEBTargIntf.h"

HRESULT CoZEBTargIntf::IsNewWorkspace() {
  // "NewWorkspace" is set until the workspace was stored once (OnStoreSettings clears it).
  if (!Workspace().IsValid()) return S_FALSE;
  try {
    return Workspace().ReadLong("NewWorkspace", TRUE) ? S_OK : S_FALSE;
  } catch (...) {
    return S_FALSE;
  }
}

HRESULT CoZEBTargIntf::PrepareSave(LONG) {
  // Saving prepares the configuration profile clients that are connected; the object connects
  // none yet, so there is nothing to hand over or save.
  return S_OK;
}
