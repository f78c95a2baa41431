// The file a module name of the suite stands for in this build: libraries ("x.dll" and controls
// "x.ocx") are built as "x.so" (the framework library "krvlib.dll" as "libkrvlib.so"), programs ("x.exe") as "x"
// without an extension; every other name is the file itself. The release file, the reports and the module catalogue
// keep the suite's names; the registration tool and the administration tool find the files by this rule.
#pragma once

#include <string>

std::string BuiltFileName(const std::string& name);
