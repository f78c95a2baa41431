// `krvhost -t CFG show connect`: the target manager's connect dialog over the target of CFG.
#pragma once

#include "host/show/WindowHost.h"

namespace krvhost {

// The opener of "connect": creates the target manager "KRV.TargetManager.4.5" by ProgID, hands it
// an error-info sink, initialises it, adds the target of CFG, loads the target interfaces and
// shows the connect dialog (ConnectWithDialog with the host's owner). Answers 0 when the dialog's
// last Connect All connected, else 1 (with --shot the picture's); 4 when the manager or the target
// could not be made. Disconnects and cleans up afterwards.
int OpenConnectWindow(WindowHost& host, const ShowRequest& request);

}  // namespace krvhost
