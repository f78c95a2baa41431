// `krvhost -t CFG show debug-system`: the second-generation 32-bit target's debug-system window
// (the view server "ZEB.Zircel2TargIntfView.4.5") in a frame, over the master core of the
// configuration's first controller, which krvtarg's target manager connects.
#pragma once

#include "host/show/WindowHost.h"

namespace krvhost {

int OpenDebugSystemWindow(WindowHost& host, const ShowRequest& request);

}  // namespace krvhost
