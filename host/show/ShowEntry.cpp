// The entry of krvhost-show.so, the window host module that krvhost loads for `show`.
#include "host/show/WindowHost.h"

extern "C" int krvhost_show(const krvhost::ShowOptions* options) { return krvhost::RunShow(*options); }
