// A window of the component; its neighbour in ui/ may include it.
#include "SWProtDlg.h"
