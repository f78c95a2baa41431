// A component library with its own application object: its one class is created by ProgID, and
// the help file that the library's application object holds is read through an exported function.
#include <cstdio>

#include "framework/base/wrappers/ComponentModule.h"

namespace {

// {5B0E7C2A-3D41-4F86-9A7E-2C61D04B8F13}
const CLSID CLSID_AppTestPart = {0x5b0e7c2a, 0x3d41, 0x4f86, {0x9a, 0x7e, 0x2c, 0x61, 0xd0, 0x4b, 0x8f, 0x13}};

class CAppTestPart : public platform::ObjectRoot, public IPersist {
 public:
  BEGIN_COM_MAP(CAppTestPart)
    COM_INTERFACE_ENTRY(IPersist)
  END_COM_MAP()
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = CLSID_AppTestPart;
    return S_OK;
  }
};

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_AppTestPart,
     .progId = "KRV.AppTestPart.4.5",
     .versionIndependentProgId = "KRV.AppTestPart",
     .description = "KRV Application Test Part",
     .create = platform::CreatorOf<CAppTestPart>},
};

}  // namespace

KRV_COMPONENT_MODULE_WITH_APP(kClasses)

// The help file of the library's application object ("" when it has none).
extern "C" __attribute__((visibility("default"))) int HelpFileOfThisLibrary(char* buffer, int size) {
  const CWinApp* app = AfxGetApp();
  const char* file = app != nullptr && app->m_pszHelpFilePath != nullptr ? app->m_pszHelpFilePath : "";
  return std::snprintf(buffer, static_cast<size_t>(size), "%s", file);
}
