// A component library for the chart data source tests: the data objects a data source
// aggregates, made through the library's class factory.
#include "framework/charts/tests/ChartDataTestModule.h"

#include "tests/support/ChartHostFakes.h"

namespace {

// A data object without the array and holder interfaces.
class CBareData : public platform::ObjectRoot, public IPersist {
 public:
  BEGIN_COM_MAP(CBareData)
    COM_INTERFACE_ENTRY(IPersist)
  END_COM_MAP()
  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_TestChartBareData;
    return S_OK;
  }
};

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_TestChartArrayData,
     .progId = "KRV.TestChartArrayData.4.5",
     .description = "KRV Test Chart Array Data",
     .create = platform::CreatorOf<fakes::CFakeChartArrayData>},
    {.clsid = CLSID_TestChartBareData,
     .progId = "KRV.TestChartBareData.4.5",
     .description = "KRV Test Chart Bare Data",
     .create = platform::CreatorOf<CBareData>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
