// zirctarg: the first-generation core target interface's module (the second generation's core
// object made for the first generation), its co-processor target interface (likewise), and the
// trigger configurations of the older and the 1.6 cores.
#include "framework/base/wrappers/ComponentModule.h"
#include "targintf/zircel/PravCfg16.h"
#include "targintf/zircel/ZircelPravCfg.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"
#include "targintf/zircel2/ZrPvxTargIntf.h"

namespace {

KRV_DEFINE_GUID(LIBID_ZircelTargIntf, "7B4C8CAF-58EB-4A33-9256-BD52917CB2F7");

// The setup, information and enumeration objects of this module are the first generation's.
[[maybe_unused]] const bool kZircelGen1Module = (SetZircelModuleGeneration(ZircelGen1), true);

HRESULT CreateZircelGen1Core(IUnknown* outer, REFIID iid, void** object) {
  return platform::Creator<CoZrCoreTargIntf>::CreateInstance(outer, iid, object, ZircelGen1);
}

HRESULT CreateZircelGen1Coprocessor(IUnknown* outer, REFIID iid, void** object) {
  return platform::Creator<CoZrPVXTargIntf>::CreateInstance(outer, iid, object, ZircelGen1);
}

const platform::ClassEntry kClasses[] = {{.clsid = CLSID_ZrCoreTargIntfGen1,
                                          .progId = kZrCoreTargIntfGen1ProgId,
                                          .description = kZrCoreTargIntfGen1Description,
                                          .create = &CreateZircelGen1Core,
                                          .threadingModel = "Both",
                                          .typeLib = &LIBID_ZircelTargIntf},
                                         {.clsid = CLSID_ZrPVXTargIntfGen1,
                                          .progId = kZrPVXTargIntfGen1ProgId,
                                          .description = kZrPVXTargIntfGen1Description,
                                          .create = &CreateZircelGen1Coprocessor,
                                          .threadingModel = "Both",
                                          .typeLib = &LIBID_ZircelTargIntf},
                                         ZircelPravCfgClassEntry(),
                                         Zircel16PravCfgClassEntry()};

}  // namespace

KRV_COMPONENT_MODULE_WITH_APP(kClasses)
