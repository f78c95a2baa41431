// The two words every breakpoint carries.
//
// Type word: kind in bits 0-9 (1 software code, 2 hardware code, 3 hardware code range, data
// kinds 16 + access (1 read, 2 write, 3 both) + 4 for a range), bits 10-25 passed to the family
// unchanged, then the flags Thumb (26), Exception (27), Ostrelx (28), user breakpoint (29),
// Disabled (30) and NoConv (31).
// State word: bits 0-3 what the table last did on the target (0 not set, 1 set, 2 bad type,
// 3 set failed, 4 remove failed), bit 31 converted to a hardware breakpoint.
//
// The words cross the client interface and the family interfaces unchanged.
#pragma once

#include <string>

#include "platform/core/Types.h"

inline constexpr DWORD BRP_KIND_MASK = 0x3FF;
inline constexpr DWORD BRP_KIND_SWCODE = 1;
inline constexpr DWORD BRP_KIND_HWCODE = 2;
inline constexpr DWORD BRP_KIND_HWCODE_RANGE = 3;
inline constexpr DWORD BRP_KIND_DATA = 16;
inline constexpr DWORD BRP_KIND_READ = 1;
inline constexpr DWORD BRP_KIND_WRITE = 2;
inline constexpr DWORD BRP_KIND_RANGE = 4;

inline constexpr DWORD BRP_TYPE_THUMB = 1u << 26;
inline constexpr DWORD BRP_TYPE_EXCEPTION = 1u << 27;
inline constexpr DWORD BRP_TYPE_OSTRELX = 1u << 28;
inline constexpr DWORD BRP_TYPE_USER = 1u << 29;
inline constexpr DWORD BRP_TYPE_DISABLED = 1u << 30;
inline constexpr DWORD BRP_TYPE_NOCONV = 1u << 31;

inline constexpr DWORD BRP_STATE_MASK = 0xF;
inline constexpr DWORD BRP_STATE_NOTSET = 0;
inline constexpr DWORD BRP_STATE_SET = 1;
inline constexpr DWORD BRP_STATE_BADTYPE = 2;
inline constexpr DWORD BRP_STATE_SETFAILED = 3;
inline constexpr DWORD BRP_STATE_REMOVEFAILED = 4;
inline constexpr DWORD BRP_STATE_CHANGEDTOHW = 1u << 31;

inline DWORD BrpKindOf(DWORD type) { return type & BRP_KIND_MASK; }
// Software or hardware code breakpoint at single addresses.
inline BOOL IsCodeBrpKind(DWORD type) { return BrpKindOf(type) == 1 || BrpKindOf(type) == 2; }
// Hardware code range, every data kind and any other kind above 2.
inline BOOL IsRangeOrDataBrpKind(DWORD type) { return BrpKindOf(type) > 2; }
inline BOOL IsSWCodeBrp(DWORD type) { return BrpKindOf(type) == BRP_KIND_SWCODE; }
inline BOOL IsHWCodeBrp(DWORD type) { return BrpKindOf(type) == BRP_KIND_HWCODE; }
// Bit 2 of the kind marks a range where an architecture tells ranges from single addresses.
inline BOOL IsRangeBrpKind(DWORD type) { return (BrpKindOf(type) & BRP_KIND_RANGE) != 0; }
inline BOOL IsDisabledBrp(DWORD type) { return (type & BRP_TYPE_DISABLED) != 0; }
inline BOOL IsUserBrp(DWORD type) { return (type & BRP_TYPE_USER) != 0; }
inline BOOL IsOstrelxBrp(DWORD type) { return (type & BRP_TYPE_OSTRELX) != 0; }
inline BOOL IsExceptionBrp(DWORD type) { return (type & BRP_TYPE_EXCEPTION) != 0; }
// A software breakpoint the family cannot set may become a hardware one.
inline BOOL ConvertsBrp(DWORD type) { return (type & BRP_TYPE_NOCONV) == 0; }

inline BOOL IsBrpStateSet(DWORD state) { return (state & BRP_STATE_MASK) == BRP_STATE_SET; }
// The state after a successful set: bits 1-3 cleared, bit 0 set, the rest kept.
inline DWORD BrpStateAfterSet(DWORD state) { return (state & ~0xEu) | BRP_STATE_SET; }

// A software code breakpoint turned into a hardware code breakpoint: kind 2, bits 10-31 kept.
inline DWORD BrpTypeConvertedToHW(DWORD type) { return (type & ~0x3FDu) | BRP_KIND_HWCODE; }
// The type of a user data breakpoint created by a client.
inline DWORD UserDataBrpType(BOOL write, BOOL read, BOOL sized) {
  return BRP_KIND_DATA + (write ? BRP_KIND_WRITE : 0) + (read ? BRP_KIND_READ : 0) + (sized ? BRP_KIND_RANGE : 0) +
         BRP_TYPE_USER;
}

// The text forms written by the breakpoint dumps; each empties text first.
// Type: the kind's name, then "|NoConv", "|Disabled", "|Ostrelx", "|Exception" for the flags.
void BrpTypeText(DWORD type, std::string& text);
// State: the name of bits 0-3, then "|ChangedToHW" for bit 31.
void BrpStateText(DWORD state, std::string& text);
