// The 16-bit target interface's menu commands: the GUI item list (the object's command target)
// whose container holds one command handler with the PRAV setup (3), the target interface setup
// (6) and the peripheral-suspend setup (9, enabled for Fennic-family controllers only). The
// handler calls its owner, the object's controlling unknown.
#pragma once

#include "framework/commands/BasicOleTarCmdClass.h"
#include "interfaces/ZEBArmTrace.h"
#include "interfaces/ZEBZircel.h"
#include "platform/com/Com.h"

// The command group: the generic target interface's class identifier.
KRV_DEFINE_GUID(CMDGROUP_OstrelV2TargIntf, "B5B2F2A7-009A-4881-A07C-475DE308F147");
enum : ULONG { kOstrelCmdPravSetup = 3, kOstrelCmdTargetSetup = 6, kOstrelCmdSuspendSetup = 9 };

namespace OstrelV2 {
class CSetupDlg;
}

class COstrelV2TargIntfGuiItemList : public CBasicOleTarCmdClass {
 public:
  COstrelV2TargIntfGuiItemList();
  // The controlling unknown, handed to the command handler (no reference).
  void SetOuter(IUnknown* outer) { SetOwnSrvUnk(outer); }
  void SetHostUnknown(IUnknown* host) { m_pHost = host; }
  IUnknown* GetHost() const { return m_pHost.Get(); }

 private:
  platform::ComPtr<IUnknown> m_pHost;
};
