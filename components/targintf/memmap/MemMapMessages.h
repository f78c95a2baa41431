// Messages of the memory maps and their access filters in the string table of the target interface
// module (res/MemoryMap.rc); each takes the addresses, and a filter's message the memory device's
// name and its entries, that its text shows.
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
inline constexpr unsigned IDS_TI_FILTER_REBUILD_FAILED = 16686;  // "Failed to update memory filter range list !"
inline constexpr unsigned IDS_TI_FILTER_BAD_MODE = 16687;        // "Memory device '%s': Mode entry '%s' invalid !"
inline constexpr unsigned IDS_TI_FILTER_CREATE_FAILED = 16688;   // "Memory device '%s': Failed to create ..."
inline constexpr unsigned IDS_TI_FILTER_BAD_START = 16689;       // "... Range %d: Start address entry '%s' invalid !"
inline constexpr unsigned IDS_TI_FILTER_BAD_SIZE = 16690;        // "... Range %d: Size entry '%s' invalid !"
inline constexpr unsigned IDS_TI_FILTER_ADD_RANGE = 16691;       // "... Range %d: Failed to add range ... to filter !"
