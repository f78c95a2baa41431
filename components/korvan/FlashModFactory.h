// The module class of a memory device: the device's "FlashModClass" entry and the type of the
// controller's master core choose it (the device name picks the margin control register of some
// 32-bit program flashes). The 8-bit family's module is not part of this build: its devices get
// no module (their Init fails) instead of silently the standard module.
#pragma once

#include "components/korvan/FlashMod.h"

// Whether the class value (compared with regard to case) or the master core type names a module
// class that this build does not have.
bool IsFamilyFlashModClass(const char* flashModClass, const char* masterCoreType);

// A new module for the device (the caller deletes it); null when the class is not available.
CFlashMod* CreateFlashMod(const char* flashModClass, const char* masterCoreType, const char* deviceName = "");
