// A component library for the creation tests: one class, made through its class factory.
#include "framework/commands/tests/CmdTestModule.h"

namespace {

class CTestWidget : public platform::ObjectRoot, public IPersist {
 public:
  BEGIN_COM_MAP(CTestWidget)
    COM_INTERFACE_ENTRY(IPersist)
  END_COM_MAP()
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_CmdTestWidget;
    return S_OK;
  }
};

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_CmdTestWidget,
     .progId = "KRV.CmdTestWidget.4.5",
     .description = "KRV Command Test Widget",
     .create = platform::CreatorOf<CTestWidget>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
