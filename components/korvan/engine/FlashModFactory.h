// The module class of a memory device: the device's "FlashModClass" entry and the type of the
// controller's master core choose it (the device name picks the margin control register of some
// 32-bit program flashes). A master core of type "Bravel" gives the 8-bit family's module whatever
// the class says.
#pragma once

#include "components/korvan/engine/FlashMod.h"

// A new module for the device (the caller deletes it); a class value the table does not name
// (compared with regard to case) gives the standard module.
CFlashMod* CreateFlashMod(const char* flashModClass, const char* masterCoreType, const char* deviceName = "");
