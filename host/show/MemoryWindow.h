// `krvhost show memview [ADDRESS] [--width N] [--cell 1|2|4] [--period MS]`: the memory window
// over the connected target's memory.
#pragma once

#include "host/show/WindowHost.h"

namespace krvhost {

int OpenMemoryWindow(WindowHost& host, const ShowRequest& request);

}  // namespace krvhost
