// The debug server's workspace questions to the target interface (ITargIntfDbgSrvProps).
#include "components/targintf/ZEBTargIntfObject.h"

HRESULT CoZEBTargIntf::IsNewWorkspace() {
  // "NewWorkspace" is set until the workspace was stored once (OnStoreSettings clears it).
  if (!Workspace().IsValid()) return S_FALSE;
  try {
    return Workspace().ReadLong("NewWorkspace", TRUE) ? S_OK : S_FALSE;
  } catch (...) {
    return S_FALSE;
  }
}

HRESULT CoZEBTargIntf::PrepareSave(LONG kind) {
  // Before the host saves a workspace (2) or a workspace with its project (3), the connected
  // option clients take their saving values and save their profiles: the first three always,
  // the fourth for a project only.
  if (kind != 2 && kind != 3) return S_OK;
  const int count = kind == 3 ? 4 : 3;
  for (int i = 0; i < count; ++i) {
    CZebCfgProfileClientImpl& client = m_cfgClients[i];
    if (!client.IsConnected()) continue;
    platform::Variant value(i != 1);
    client.PutValue(value);
    client.SaveProfile();
  }
  return S_OK;
}
