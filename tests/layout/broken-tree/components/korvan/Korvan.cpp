// A server file that includes its component's windows: the include-graph check must refuse it,
// written from the top or relative to the file.
#include "components/korvan/ui/AboutBox.h"
#include "ui/AboutBox.h"
