// An engine file that reaches out to its server: the include-graph check must refuse it, also
// written relative to the file, and let the resource ids pass.
#include "components/korvan/Korvan.h"
#include "components/korvan/res/resource.h"
#include "../Korvan.h"
