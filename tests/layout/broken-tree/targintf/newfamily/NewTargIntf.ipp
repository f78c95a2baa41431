// An inline part of a family that reaches the host program: read like any source, and refused.
#include "host/show/Show.h"
