// What the two builds of the ZDB layer do differently: the MCD library's build, and the zan_zdb
// build (ZDB_BUILD_ZAN_ZDB defined), which is the older one.
#pragma once

#include <cstdint>

#ifdef ZDB_BUILD_ZAN_ZDB
constexpr bool kZdbZanBuild = true;
// Wait time-out of a new instance and the fixed waits that do not use it.
constexpr uint32_t kZdbInitialTimeout = 4000;
// What the simulator instance's disarm and remove return for a key no slot holds.
constexpr uint32_t kZdbSimUnknownKey = 0xFFFFFFFFu;
// The build date of the function table.
constexpr const char* kZdbBuildDate = "Feb 16 2011";
#else
constexpr bool kZdbZanBuild = false;
constexpr uint32_t kZdbInitialTimeout = 10000;
constexpr uint32_t kZdbSimUnknownKey = 32;
constexpr const char* kZdbBuildDate = "Aug  9 2013";
#endif
