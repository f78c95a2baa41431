// The short texts with which debugger front ends name a variable with its scope and a code
// location for a breakpoint.
//
// Scopes: "(global)", "[module]" and "[module]:{function}"; a variable with scope is
// "name (global)", "name [module]" or "name [module]:{function}". Breakpoint descriptions:
//   'main.c {main} .12';x>1;1;0;0x400;   location, scope, line, markers, condition, counts, address
//   0x1234                               an address
//   'start+0x10';cond;   'start';cond;   a symbol with or without an offset
//   main .34             main            a function and a line, or a symbol
// Fields are read up to the sizes the formats always had (names 259 characters, a location 519,
// a condition 5199, an address field 15); a longer field makes the text not understood.
#pragma once

#include <string>

#include "platform/core/Types.h"

// 1 when the text names a variable with scope; the text is then put into its normal form.
int CheckInputWithScope(std::string& text);
// 1 when the text is a scope; the text is then put into its normal form (module in lower case).
int CheckScope(std::string& text);
// "[path]" or "[path]{function}": the module (as "file [path]" when the path has folders) and the
// function (as "function [path]").
void GetSubstringsOfScope(std::string scope, std::string& module, std::string& function);
// The normal forms "[m]" and "[m]:{f}" ("(global)" gives "global").
void GetSubstringsOfWatchScope(std::string scope, std::string& module, std::string& function);
// "function [module]".
void GetSubstringsOfFunctionScope(std::string text, std::string& name, std::string& module);

// 1 when the description was understood; the offset is -1 when a description has none.
int SplitBreakpointDescription(const char* description, std::string& location, std::string& scope, ULONG& line,
                               std::string& condition, LONG& count1, LONG& count2, LONG& offset);
// The form shown to the user; empty (and 0) when the description is not understood.
int BreakpointDescriptionForUI(const char* description, std::string& display);
