// What the recording stand-in of the device access client library (RecordingZanModule.cpp, a
// USB box port) keeps; the test reaches it through the module's `zr_recording_state`.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct ZrRecordingState {
  std::map<uint32_t, uint8_t> memory;  // map 0 bytes
  std::vector<uint32_t> initOptions;
  // Every 32-bit write of map 0: (address, value).
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  uint32_t regsBase = 0xF8810000;
  uint32_t vglBase = 0xF0000400;
  int enableWrites = 0;
  bool halted = true;
  // A write entry to this address (0: none) fails: nothing done, the list answers device data.
  uint32_t failWrite = 0;
};
