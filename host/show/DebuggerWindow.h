// `krvhost -t CFG show debugger`: a host frame over the connected target of CFG whose menu bar
// carries the GUI items of the flash programming server and of its target interface. The frame
// is the host's GUI frame (IGUIFrame): each component registers its command items with it and
// puts them into the menu of their category; a menu item chosen runs the command on the item's
// owner (IOleCommandTarget), whose dialog then opens. The menus are updated from the owners'
// QueryStatus each time they open.
#pragma once

#include "host/show/WindowHost.h"

namespace krvhost {

int OpenDebuggerWindow(WindowHost& host, const ShowRequest& request);

}  // namespace krvhost
