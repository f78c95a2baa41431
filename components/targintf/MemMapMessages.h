// Messages of the memory maps in the string table of the target interface module
// (res/MemoryMap.rc); each takes the addresses its text shows.
#pragma once

inline constexpr unsigned IDS_MM_WRITE_FAILED = 16654;       // "Write to memory at 0x%08X failed !"
inline constexpr unsigned IDS_MM_READ_FAILED = 16655;        // "Read from memory at 0x%08X failed !"
inline constexpr unsigned IDS_MM_WRITE_BLOCK_FAILED = 16656;  // "Write memory block 0x%08X-0x%08X failed !"
inline constexpr unsigned IDS_MM_READ_BLOCK_FAILED = 16657;   // "Read memory block 0x%08X-0x%08X failed !"
inline constexpr unsigned IDS_MM_FILL_BLOCK_FAILED = 16658;   // "Fill memory block 0x%08X-0x%08X failed !"
inline constexpr unsigned IDS_MM_COPY_BLOCK_FAILED = 16659;   // "Copy memory block 0x%08X -> 0x%08X failed !"
inline constexpr unsigned IDS_MM_CRC_FAILED = 16660;          // "Calculating checksum 0x%08X-0x%08X failed !"
inline constexpr unsigned IDS_MM_MODIFY_FAILED = 16665;       // "Modify memory at 0x%08X failed !"
inline constexpr unsigned IDS_MM_FLAGS_FAILED = 16676;        // "Failed to allocate flags in flag array ! ..."
