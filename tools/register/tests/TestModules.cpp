// Libraries for the registration tool's tests, one source built three ways:
//   REGTEST_COMPONENT: a component with one registered class "KRV.RegToolTest.4.5";
//   REGTEST_FAIL: a library whose registration entries answer a failure;
//   neither: a plain library without registration entries.
#if defined(REGTEST_COMPONENT)
#include "platform/com/Com.h"

namespace {

KRV_DEFINE_GUID(CLSID_RegToolTest, "5B1E0C7A-2F43-4D8B-9E61-7C3A28D4F015");

class CRegToolTest : public platform::ObjectRoot, public IUnknown {
 public:
  BEGIN_COM_MAP(CRegToolTest)
    COM_INTERFACE_ENTRY(IUnknown)
  END_COM_MAP()
};

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_RegToolTest,
     .progId = "KRV.RegToolTest.4.5",
     .versionIndependentProgId = "KRV.RegToolTest",
     .description = "KRV Registration Tool Test Class",
     .create = platform::CreatorOf<CRegToolTest>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)

#elif defined(REGTEST_FAIL)
#include "platform/core/HResult.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() { return E_FAIL; }
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return E_FAIL; }

#else
extern "C" __attribute__((visibility("default"))) int RegToolPlainLibrary() { return 1; }
#endif
