// The basic names of the platform layer in one include.
#pragma once

#include "platform/core/Guid.h"
#include "platform/core/HResult.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"
#include "platform/core/Types.h"
