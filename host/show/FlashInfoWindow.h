// `krvhost show flash-info [MODULE]` and `flash-setup [MODULE]`: the information dialog and the
// setup sheet of one flash module of the connected target, shown by the module itself (its
// ShowInfo and ShowSetup).
#pragma once

#include "host/show/WindowHost.h"

namespace krvhost {

// Connects as `program` does and shows the information of the module named MODULE, or with
// that index (default 0). Exit 0 when the dialog closed, the host's code otherwise.
int OpenFlashInfoWindow(WindowHost& host, const ShowRequest& request);
// The same for the module's setup sheet: 0 after OK, 130 after Cancel.
int OpenFlashSetupWindow(WindowHost& host, const ShowRequest& request);

}  // namespace krvhost
