/*
 * Picks the flash module class for a device and creates it. The master core type is looked at
 * before the class name, so a "Bravel" core gets its module whatever the class entry says. After
 * that, class names without a module give null, the names known here give their own module, and
 * any other name, a null one included, ends at the standard module.
 */
#include "components/korvan/FlashModFactory.h"

#include <cstring>

#include "components/korvan/BravelFlashMod.h"
#include "components/korvan/FamilyFlashMods.h"
#include "components/korvan/StdFlashMod.h"

namespace {

// The family classes whose modules are not part of this build: a device that names one gets
// no module.
bool IsMissingFamilyClass(const char* flashModClass) {
  // Names are compared in full, so each spelling needs its own entry: "ZRSA" does not cover
  // "ZRSADflash".
  static const char* const kMissing[] = {"ZRSA",       "ZRSADflash", "ZRSB", "ZRSBDflash", "ZRSC",
                                         "ZRSCDflash", "ZRTAxHsm",   "ZRTA", "ZRTADflash"};
  for (const char* name : kMissing)
    if (std::strcmp(flashModClass, name) == 0) return true;
  return false;
}

struct FennicVariant {
  const char* name;
  ULONG regs, mask;
  BOOL bmi;
};
constexpr FennicVariant kFennicVariants[] = {{"Fennic", 3, 0x03FF, FALSE},  {"FennicM", 4, 0x1FFF, FALSE},
                                             {"FennicN", 2, 0x1FFF, FALSE}, {"FennicH", 7, 0x1FFF, FALSE},
                                             {"FennicL", 2, 0x07FF, TRUE},  {"FennicU", 1, 0x00FF, TRUE},
                                             {"FennicI", 5, 0x1FFF, FALSE}};

}  // namespace

bool IsFamilyFlashModClass(const char* flashModClass, const char* masterCoreType) {
  if (masterCoreType && std::strcmp(masterCoreType, "Bravel") == 0) return true;
  return flashModClass && IsMissingFamilyClass(flashModClass);
}

CFlashMod* CreateFlashMod(const char* flashModClass, const char* masterCoreType) {
  if (masterCoreType && std::strcmp(masterCoreType, "Bravel") == 0) return new CBravelFlashMod();
  // This must follow the "Bravel" test above, because IsFamilyFlashModClass also answers true for
  // that core and would turn it into null.
  if (IsFamilyFlashModClass(flashModClass, masterCoreType)) return nullptr;
  const char* name = flashModClass ? flashModClass : "";
  auto is = [name](const char* entry) { return std::strcmp(name, entry) == 0; };
  if (is("Pemrelx")) return new CPemrelxFlashMod();
  // The comparison is exact, so table order does not matter: "FennicM" passes over "Fennic" and
  // yields (4, 0x1FFF, FALSE).
  for (const FennicVariant& v : kFennicVariants)
    if (is(v.name)) return new CFennicFlashMod(v.regs, v.mask, v.bmi);
  if (is("OstrelDOTP")) return new COstrelDOtpFlashMod();
  if (is("SarnA")) return new CSarnAFlashMod();
  if (is("SarnB")) return new CSarnBPFlashMod();
  if (is("Spc56xxTestFlash")) return new CSpc56xxTestFlashMod();
  return new CStdFlashMod();
}
