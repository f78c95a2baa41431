// A simulator file that uses the system: the include-graph check must refuse it.
#include "platform/core/Types.h"
