// `krvhost -t CFG show edit-target`: the target information database's configuration editor over
// the target configuration CFG, as a host opens it.
#pragma once

#include "host/show/WindowHost.h"

namespace krvhost {

// The opener of "edit-target": creates "KRV.Targbase.4.5" by its ProgID, initialises it, hands it
// an error-info sink and lets it edit CFG with the host's owner as parent. Answers 0 after OK, 1
// after Cancel, 4 when the database or the file could not be loaded; with --shot the picture's.
int OpenEditTargetWindow(WindowHost& host, const ShowRequest& request);

}  // namespace krvhost
