// The module installs the window hooks, so it alone may include the component's ui/.
#include "components/korvan/ui/SWProtDlg.h"
