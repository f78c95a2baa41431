// zan_hub: the broker of the device access family. It takes no arguments; ZAN_HOME names the
// installation, ZAN_HUB_PORT moves it off port 3498, ZAN_HUB_TRACE writes its diagnostics to
// standard output.
#include "zan/broker/ZanHub.h"
#include "zan/common/ZanHost.h"

int main() { return zan_exit_status(static_cast<uint32_t>(zanhpas_main())); }
