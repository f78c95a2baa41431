// `krvhost -t CFG show main [FILE] [--workspace INI]`: the flash programming server's own main
// window over the connected target, as a host embeds it: the server is initialised with the
// configuration, the workspace (an ini storage, created when missing; without it the window's
// settings last for the run) and krvhost's host object, opens FILE, connects, and its command 1
// opens the window. The host object is the server's command target (the server's delayed
// commands run on the server after the call that posted them returned) and its target state.
#pragma once

#include "host/show/WindowHost.h"

class CZEBStorageWrapper;
struct IZEBComponent;

namespace krvhost {

// The settings a user set in the server's windows go to its workspace before the server cleans
// up: the flash modules' setup (the server's IPersistZebStorage::Save), the server's own (its
// StoreSettings) and those of the target interface it made (that component's StoreSettings).
void StoreServerWorkspace(IZEBComponent* component, CZEBStorageWrapper& workspace);

// 0 after the window closed; 4 when the server could not be made, initialised or connected
// (with its error line), 2 for arguments it does not take.
int OpenMainWindow(WindowHost& host, const ShowRequest& request);

}  // namespace krvhost
