// Numbers of the Cortex target interface's messages in its string table (res/ArmjtagIntf.rc).
#pragma once

enum : unsigned {
  IDS_CORTEX_TARGET_TEXT = 107,
  IDS_CORTEX_TARGET_RUNNING = 16645,
  IDS_CORTEX_UNALIGNED = 16652,
  IDS_CORTEX_NO_SETUP_OBJECT = 16699,
  IDS_CORTEX_NO_INFO_OBJECT = 16700,
  IDS_CORTEX_TARGET_DATABASE = 17408,
  IDS_CORTEX_ALLOC_PROGTRACE = 17536,
  IDS_CORTEX_FREE_PROGTRACE = 17537,
  IDS_CORTEX_UPDATE_RESOURCES = 17542,
};

// Internal errors: an operation needs the port and none exists; the generic object did not take
// every byte a user stream channel received; it handed out fewer bytes than it announced.
inline constexpr unsigned long kCortexNoPort = 0x01000001;
inline constexpr unsigned long kCortexStreamNotTaken = 0x01000002;
inline constexpr unsigned long kCortexStreamShort = 0x01000003;
