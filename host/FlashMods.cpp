#include "host/FlashMods.h"

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"

namespace krvhost {

std::vector<platform::ComPtr<DIZEBFlashMod>> FlashMods(DIZEBKorvan* server) {
  std::vector<platform::ComPtr<DIZEBFlashMod>> modules;
  LONG count = 0;
  if (FAILED(server->GetNumOfFlashMods(&count))) count = 0;
  for (LONG i = 0; i < count; ++i) {
    platform::ComPtr<IDispatch> dispatch;
    platform::ComPtr<DIZEBFlashMod> module;
    if (SUCCEEDED(server->GetFlashMod(platform::Variant(static_cast<int32_t>(i)), &dispatch)) && dispatch &&
        SUCCEEDED(dispatch->QueryInterface(IID_DIZEBFlashMod, reinterpret_cast<void**>(&module))))
      modules.push_back(std::move(module));
  }
  return modules;
}

bool SetModuleParam(DIZEBKorvan* server, const std::string& name, const VARIANT& value) {
  bool taken = false;
  for (const platform::ComPtr<DIZEBFlashMod>& module : FlashMods(server))
    if (SUCCEEDED(module->put_ConfigParam(platform::Bstr(name).Get(), value))) taken = true;
  return taken;
}

}  // namespace krvhost
