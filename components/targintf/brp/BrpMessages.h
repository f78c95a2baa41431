// Messages of the breakpoints in the string table of the target interface module
// (res/Breakpoints.rc); each takes the address as its first argument.
#pragma once

inline constexpr unsigned IDS_BRP_SW_SET_FAILED = 16694;        // "Failed to set software breakpoint at 0x%08X !"
inline constexpr unsigned IDS_BRP_HW_SET_FAILED = 16695;        // "Failed to set hardware breakpoint at 0x%08X !"
inline constexpr unsigned IDS_BRP_SW_SET_FAILED_DESC = 16701;   // the same with " (%s)", the description
inline constexpr unsigned IDS_BRP_HW_SET_FAILED_DESC = 16702;
