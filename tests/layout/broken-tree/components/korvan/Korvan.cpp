// A server file that includes its component's windows: the include-graph check must refuse it.
#include "components/korvan/ui/AboutBox.h"
