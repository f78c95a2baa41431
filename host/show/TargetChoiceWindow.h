// `krvhost show new-target FILE` and `krvhost show choose-target`: the target information
// database's new-target wizard, and its target selection control in a window of the host.
#pragma once

#include "host/show/WindowHost.h"

namespace krvhost {

// The opener of "new-target": CreateInfoFile(FILE) of "KRV.Targbase.4.5" with the host's owner
// as parent. Answers 0 when the configuration was created, 1 when cancelled, 4 on failure; with
// --shot the picture's (the wizard is then cancelled).
int OpenNewTargetWindow(WindowHost& host, const ShowRequest& request);

// The opener of "choose-target": a window hosting "KRV.TargetInfoSelCtrl.4.5" through
// CreateControl. When the user confirms a selection the window closes and its path goes to
// standard output (0); closed without one, 1; the control not made, 4.
int OpenChooseTargetWindow(WindowHost& host, const ShowRequest& request);

}  // namespace krvhost
