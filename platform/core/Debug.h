// The debugger output of the original platform. There is no system debugger channel here: the
// text goes to standard error as it stands (no line end is added), where a developer running
// the program or a debugger sees it.
#pragma once

extern "C" void OutputDebugStringA(const char* text);
