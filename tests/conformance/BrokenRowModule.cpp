// A test module with a deliberately broken class-table row, for the test of the conformance
// check itself: row 1's dispatch table gives the get and the put of "Value" different DISPIDs,
// so the put cannot be reached by its name. Row 0 is sound.
#include "platform/com/Com.h"
#include "platform/com/Module.h"

struct IConformanceThing : IDispatch {
  virtual HRESULT get_Value(LONG* value) = 0;
  virtual HRESULT put_Value(LONG value) = 0;
};
KRV_INTERFACE_IID(IConformanceThing, "5C0E7D31-2B4F-4E8A-9D61-3A7F0C2E9B14")

struct IConformanceBroken : IDispatch {
  virtual HRESULT get_Value(LONG* value) = 0;
  virtual HRESULT put_Value(LONG value) = 0;
};
KRV_INTERFACE_IID(IConformanceBroken, "8E2A4C17-6D3B-4F90-A1C5-2B7E9F0D3C48")

KRV_DEFINE_GUID(CLSID_ConformanceSound, "1F4B8C2D-7A3E-4D91-B6C0-5E2A9F7D1C36");
KRV_DEFINE_GUID(CLSID_ConformanceBroken, "3A9D6E1F-0B4C-4E27-8F5A-7C1D2E9B4A60");

KRV_DISPATCH_TABLE(IConformanceThing) {
  static const platform::DispatchTable table{platform::DispGet("Value", 1, &IConformanceThing::get_Value),
                                             platform::DispPut("Value", 1, &IConformanceThing::put_Value)};
  return table;
}

KRV_DISPATCH_TABLE(IConformanceBroken) {
  static const platform::DispatchTable table{platform::DispGet("Value", 1, &IConformanceBroken::get_Value),
                                             platform::DispPut("Value", 2, &IConformanceBroken::put_Value)};
  return table;
}

namespace {

template <class I>
class CValue : public platform::ObjectRoot, public platform::DispatchImpl<I> {
 public:
  BEGIN_COM_MAP(CValue)
    COM_INTERFACE_ENTRY(I)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT get_Value(LONG* value) override {
    if (!value) return E_POINTER;
    *value = value_;
    return S_OK;
  }
  HRESULT put_Value(LONG value) override {
    value_ = value;
    return S_OK;
  }

 private:
  LONG value_ = 0;
};

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_ConformanceSound,
     .progId = "KRV.ConformanceSound.1",
     .versionIndependentProgId = "KRV.ConformanceSound",
     .description = "sound row",
     .create = platform::CreatorOf<CValue<IConformanceThing>>},
    {.clsid = CLSID_ConformanceBroken,
     .progId = "KRV.ConformanceBroken.1",
     .versionIndependentProgId = "KRV.ConformanceBroken",
     .description = "broken row",
     .create = platform::CreatorOf<CValue<IConformanceBroken>>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
