// korvan.so, the flash programming server's library: its entry points and class table. The
// engine's objects (flash modules, sectors, ranges) are not registered: only the server creates
// them, so the table stays empty until the server object joins it.
#include <span>

#include "platform/com/Module.h"

namespace {

constexpr std::span<const platform::ClassEntry> kClasses{};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
