// The lock count of the module this file is linked into. Built with hidden visibility so that
// every component library and program keeps its own count.
#include <atomic>

#include "platform/com/Object.h"

namespace {
std::atomic<LONG> g_moduleLocks{0};
}

namespace platform {

LONG LockModule() { return ++g_moduleLocks; }
LONG UnlockModule() { return --g_moduleLocks; }
LONG ModuleLockCount() { return g_moduleLocks.load(); }

}  // namespace platform
