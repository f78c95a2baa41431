// The window host compiles the flash module's job dialog in: a declared exception.
#include "components/korvan/ui/ExecCmdDlg.h"
