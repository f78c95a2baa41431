// A base file that reaches up to the commands, and a base room that includes a room above it:
// the include-graph check must refuse both, and let the include of the room below pass.
#include "framework/base/comext/ZEBException.h"
#include "framework/base/config/ZebConfigMan.h"
#include "framework/commands/OleCmdTarHelper.h"
