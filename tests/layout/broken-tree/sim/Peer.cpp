// A simulator file that uses the system, and one that reaches out of the tree: the include-graph
// check must refuse both.
#include "platform/core/Types.h"
#include "../../outside/Peer.h"
