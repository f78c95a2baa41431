// The DummyDevice port that the library adds to every server that does not bring its own port
// of type 1.
#pragma once

#include "zan/serverlib/ZslDevicePort.h"

// A new DummyDevice port record; its port_close frees the whole record.
zan_device_port* zsl_dummy_device_new();
