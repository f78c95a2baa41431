// `krvhost show job program FILE | erase | verify FILE | checksum FILE`: the flash programming
// server's job dialog running a whole-target job on the connected target.
#pragma once

#include "host/show/WindowHost.h"

namespace krvhost {

// The opener of "job": connects as `program` does (HostRun's WithServer), loads FILE, shows the
// job dialog and answers the exit code of the job as krvhost's jobs do (0 done, 1 failed,
// 3 differences, 130 cancelled); with --shot the picture's (the shot's close cancels a job that
// still runs).
int OpenJobWindow(WindowHost& host, const ShowRequest& request);

}  // namespace krvhost
