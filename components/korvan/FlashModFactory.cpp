#include "components/korvan/FlashModFactory.h"

#include <cstring>

#include "components/korvan/BravelFlashMod.h"
#include "components/korvan/StdFlashMod.h"

bool IsFamilyFlashModClass(const char* flashModClass, const char* masterCoreType) {
  if (masterCoreType && std::strcmp(masterCoreType, "Bravel") == 0) return true;
  static const char* const kFamilyClasses[] = {
      "Pemrelx", "Fennic",   "FennicM",    "FennicN", "FennicH",      "FennicL",      "FennicU",
      "FennicI", "ZRSA",     "ZRSADflash", "ZRSB",    "ZRSBDflash",   "ZRSC",         "ZRSCDflash",
      "ZRTAxHsm", "ZRTA",    "ZRTADflash", "OstrelDOTP", "SarnA",     "SarnB",        "Spc56xxTestFlash"};
  if (!flashModClass) return false;
  for (const char* name : kFamilyClasses)
    if (std::strcmp(flashModClass, name) == 0) return true;
  return false;
}

CFlashMod* CreateFlashMod(const char* flashModClass, const char* masterCoreType) {
  if (masterCoreType && std::strcmp(masterCoreType, "Bravel") == 0) return new CBravelFlashMod();
  if (IsFamilyFlashModClass(flashModClass, masterCoreType)) return nullptr;
  return new CStdFlashMod();
}
