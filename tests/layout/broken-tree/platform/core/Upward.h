// A platform header that reaches up into the device access layer: the include-graph check must refuse it.
#include "zan/include/ZanApi.h"
