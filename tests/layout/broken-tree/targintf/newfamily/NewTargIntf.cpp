// A family that reaches the host program and a tool: the include-graph check must refuse both, and
// let the family kit and the device access records pass; written relative to the file, the host
// program's header is refused the same.
#include "host/HostOptions.h"
#include "targintf/common/TargetPort.h"
#include "tools/admin/InfoItem.h"
#include "zan/include/ZanApi.h"
#include "../../host/HostRun.h"
#include "./../common/TargetPort.h"
