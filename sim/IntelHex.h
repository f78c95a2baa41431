// A small Intel hex reader for flash images (data, end of file, extended segment and linear
// address records; start records are ignored).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace sim {

// Reads `path` into address -> byte. false with `error` set on a malformed file.
bool ReadIntelHex(const std::string& path, std::map<uint32_t, uint8_t>* bytes, std::string* error);

}  // namespace sim
