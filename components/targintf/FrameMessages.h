// The numbers of the component frame's messages in krvtarg's string table (res/ComponentFrame.rc).
#pragma once

#include "framework/header/ZEBComponentImpl.h"

inline constexpr ZEBComponentMessages kTargIntfFrameMessages{16384, 16385, 16388, 16392};
