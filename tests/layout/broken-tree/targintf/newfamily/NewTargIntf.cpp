// A family that reaches the host program and a tool: the include-graph check must refuse both, and
// let the family kit and the device access records pass.
#include "host/HostOptions.h"
#include "targintf/common/TargetPort.h"
#include "tools/admin/InfoItem.h"
#include "zan/include/ZanApi.h"
