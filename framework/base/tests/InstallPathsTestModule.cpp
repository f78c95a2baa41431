// The utilities root object for the installation path tests: its installation-information
// objects know the folders listed in $KRV_TEST_INSTINFO_PATHS ("0=/opt/korvan;5=/opt/help").
#include <cstdlib>
#include <string>

#include "framework/base/tests/FakeComponents.h"

namespace {

class CSeededUtilities : public fakes::CFakeUtilities {
 public:
  HRESULT CreateObject(VARIANT className, BSTR name, IUnknown** object) override {
    // The variant type is tested before bstrVal is read, since that member holds a string only for
    // VT_BSTR.
    if (className.vt != VT_BSTR || platform::BstrToUtf8(className.bstrVal) != "ZEB.InstInfo") {
      return CFakeUtilities::CreateObject(className, name, object);
    }
    if (!object) return E_POINTER;
    // info holds the new object only until this method returns, so the caller needs the reference
    // added at the end.
    platform::ComPtr<fakes::CFakeInstInfo> info;
    if (FAILED(platform::CreateInstance(&info))) return E_FAIL;
    const char* seeds = std::getenv("KRV_TEST_INSTINFO_PATHS");
    std::string list = seeds ? seeds : "";
    // With "0=/opt/korvan;5=/opt/help" the passes store "/opt/korvan" under "#0" and "/opt/help"
    // under "#5". Only the first '=' splits an item, an item without one is skipped, and a
    // repeated number keeps its last path. After the last item start lies beyond the size, which
    // ends the loop.
    for (size_t start = 0; start < list.size();) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      const std::string item = list.substr(start, end - start);
      const size_t eq = item.find('=');
      if (eq != std::string::npos) info->paths["#" + item.substr(0, eq)] = item.substr(eq + 1);
      start = end + 1;
    }
    *object = info->GetUnknown();
    (*object)->AddRef();
    return S_OK;
  }
};

KRV_DEFINE_GUID(CLSID_SeededUtilities, "0B6A1F52-43D2-4C34-9C7B-5E2F4A1D7C90");

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_SeededUtilities,
     .progId = "KRV.Utilities.4.5",
     .description = "KRV Utilities Class",
     .create = platform::CreatorOf<CSeededUtilities>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
