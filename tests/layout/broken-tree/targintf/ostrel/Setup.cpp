// A family that includes another family: the include-graph check must refuse it, and let the
// family kit pass.
#include "targintf/arm/CommDevCommonProtHandler.h"
#include "targintf/common/TargIntfBaseImpl.h"
