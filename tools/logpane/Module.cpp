// logpane: the class table and the four entry points of the command and log window. The class
// is registered by the module's registry script with the view server's replacement variables;
// no type library is registered.
#include "platform/com/Module.h"
#include "framework/commands/ViewSrvRegistrar.h"
#include "tools/logpane/Logpane.h"
#include "tools/logpane/res/resource.h"

namespace {

// One table serves both DllGetClassObject and KrvModuleClassTable, so a class added here shows up
// in both.
const platform::ClassEntry kLogpaneClasses[] = {
    {.clsid = CLSID_CoLogpane,
     .progId = kLogpaneProgId,
     .description = CoLogpane::kDescription,
     .create = platform::CreatorOf<CoLogpane>,
     .threadingModel = "Apartment",
     .typeLib = &LIBID_ZEBLib},
};

}  // namespace

// The library's application: the class table and the registration with the script's variables.
class CLogpaneServerApp {
 public:
  // Registering and unregistering run the same script with the same variables, so that removal
  // names the same keys as registration.
  static HRESULT UpdateRegistry(BOOL doRegister) {
    // An address inside this library leads the registrar to this library's file and not to the
    // host's.
    CViewSrvRegistrar reg(reinterpret_cast<const void*>(&CLogpaneServerApp::UpdateRegistry));
    if (reg.GetModulePath().empty()) return E_FAIL;
    // CLSID and DBGSRV_CLSID carry the same GUID, and the version 4.5 appears in LIB_VERSION,
    // PROGID and ZEB_VERSION; all are separate literals, so a change has to reach each of them.
    static const std::pair<const char*, const char*> kVariables[] = {
        {"SERVER", "Logpane"},
        {"NO", "1"},
        {"DESCRIPTION", "KRV Command- and Log Window"},
        {"CLSID", "{462bfa07-19d5-4cba-9f92-2f8c75ffdf93}"},
        {"BITMAP_ID", "104"},
        {"ICON_ID", "202"},
        {"LIBID", "{7b4c8caf-58eb-4a33-9256-bd52917cb2f7}"},
        {"LIB_VERSION", "4.5"},
        {"VIEWSERV_NAME", "Logpane"},
        {"DOC_TITLE", "ZEB Command and Log Window"},
        {"MENU_ITEM", "&Command Window"},
        {"TOOLTIP_ITEM", "Command Window"},
        {"ACCELERATOR", "-1"},
        {"DBGSRV_CLSID", "{462bfa07-19d5-4cba-9f92-2f8c75ffdf93}"},
        {"VIEWCAT", "7"},
        {"MENUCAT", "5"},
        {"TOOLBAR", "5"},
        {"MULTIINSTANCE", "0"},
        {"SHOWDIRECT", "0"},
        {"FRAMETYPE", "0"},
        {"CX", "200"},
        {"CY", "200"},
        {"PROGID", "KRV.Logpane.4.5"},
        {"VIPROGID", "KRV.Logpane"},
        {"ZEB_VERSION", "4.5"},
    };
    // The path is known only at run time, so it cannot stand in the table.
    reg.Add("MODULE", reg.GetModulePath());
    for (const auto& [name, value] : kVariables) reg.Add(name, value);
    return reg.Run(IDR_LOGPANE, doRegister);
  }
};

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return platform::ModuleGetClassObject(kLogpaneClasses, clsid, iid, object);
}
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  // S_FALSE is a success code too, so a caller has to compare with S_OK and not use SUCCEEDED.
  return platform::ModuleLockCount() == 0 ? S_OK : S_FALSE;
}
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return CLogpaneServerApp::UpdateRegistry(TRUE);
}
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return CLogpaneServerApp::UpdateRegistry(FALSE);
}
// count is written without a check, so it must not be null. The rows belong to this library and
// are not the caller's to free.
extern "C" __attribute__((visibility("default"))) const platform::ClassEntry* KrvModuleClassTable(size_t* count) {
  const platform::ClassTable rows(kLogpaneClasses);
  *count = rows.size();
  return rows.data();
}
