// The flash modules of a flash programming server, as its clients reach them.
#pragma once

#include <string>
#include <vector>

#include "interfaces/ZEBKorvan.h"
#include "platform/com/ComPtr.h"

namespace krvhost {

// Every module the server hands out, in its order; a module it cannot give is passed over.
std::vector<platform::ComPtr<DIZEBFlashMod>> FlashMods(DIZEBKorvan* server);

// Sets a module parameter on every module that knows it; true when at least one took it.
// Nothing is stored: the value holds for this run.
bool SetModuleParam(DIZEBKorvan* server, const std::string& name, const VARIANT& value);

}  // namespace krvhost
