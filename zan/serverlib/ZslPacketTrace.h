// The packet trace: a port table entry that wraps a port executor and writes every request
// that reaches the port and every reply that comes back into a log file.
//
// Level 0 binds the executor with the slot's own functions and prints nothing; level 1 prints
// each packet's head line and the details of connect, init and error replies; level 2 adds
// lists and the results of failed lists; level 3 every transaction and result.
#pragma once

#include <cstdio>

#include "zan/serverlib/ZslDevicePort.h"

// Wraps `executor` (which the wrapper's free frees). The wrapper is named by the first five
// characters of `name` followed by `slot` ("JTAG0"). Null without an executor or a log file.
zan_port_executor* zsl_trace_new(zan_port_executor* executor, std::FILE* log, const char* name, int slot, int level);
