// The windows of the second-generation 32-bit target interfaces (zirctarg2) that krvhost opens
// for a user:
//   traps         the core's trap settings (IZEBHandleTargetExceptions) on the connected, halted core;
//                 with --workspace INI over the flash server, the settings kept in that workspace
//   suspend       the core's peripheral suspend dialog (IZEBHandlePeripheralSuspend), connected
//   zan-settings  the core's device access settings: the target interface setup with the General
//                 page's "Setup" pressed for the user, over the setup sheet it belongs to
//   pvx-channel   "Invoke PVX Channel" (command 8) of the configuration's co-processor: the channel
//                 dialog, and the entered channel started on the connected co-processor; the
//                 co-processor's target interface gets the host's GUI frame (HostGuiFrame.h) and
//                 the command runs as the item it put there; with --workspace INI the frame hands
//                 it the workspace's node "GuiFrame" / core name, where the dialog keeps its history
// Each answers 0 when the window was confirmed, 1 otherwise.
#pragma once

#include "host/show/WindowHost.h"

namespace krvhost {

int OpenTrapsWindow(WindowHost& host, const ShowRequest& request);
int OpenSuspendWindow(WindowHost& host, const ShowRequest& request);
int OpenZanSettingsWindow(WindowHost& host, const ShowRequest& request);
int OpenPvxChannelWindow(WindowHost& host, const ShowRequest& request);

}  // namespace krvhost
