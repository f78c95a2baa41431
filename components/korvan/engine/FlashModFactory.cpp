/*
 * Turns a device's class name into a new flash module by exact string comparison, tested from top
 * to bottom. The check for a Bravel master core comes first, so it wins over the class name. The
 * single names, the variant table and the 32-bit family follow, and the first match returns. For
 * some 32-bit modules a register address chosen from the device name goes into the constructor. No
 * state is kept between calls.
 */
#include "components/korvan/engine/FlashModFactory.h"

#include <cstring>

#include "components/korvan/engine/BravelFlashMod.h"
#include "components/korvan/engine/FamilyFlashMods.h"
#include "components/korvan/engine/StdFlashMod.h"
#include "components/korvan/engine/ZircelFlashMods.h"

namespace {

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

CFlashMod* CreateFlashMod(const char* flashModClass, const char* masterCoreType, const char* deviceName) {
  if (masterCoreType && std::strcmp(masterCoreType, "Bravel") == 0) return new CBravelFlashMod();
  // A null class name becomes an empty string, because std::strcmp must not be given a null
  // pointer.
  const char* name = flashModClass ? flashModClass : "";
  auto is = [name](const char* entry) { return std::strcmp(name, entry) == 0; };
  if (is("Pemrelx")) return new CPemrelxFlashMod();
  for (const FennicVariant& v : kFennicVariants)
    if (is(v.name)) return new CFennicFlashMod(v.regs, v.mask, v.bmi);
  // The 32-bit family: the second program flash bank has its own margin control register.
  const ULONG bankReg = deviceName && std::strcmp(deviceName, "PFLASH1") == 0 ? 0xF8004018 : 0xF8002018;
  constexpr ULONG kDataFlashReg = 0xF800201C;
  // This class takes 0xF8002018 even for a device named PFLASH1, unlike ZRSB, ZRSC and ZRTA, which
  // take bankReg.
  if (is("ZRSA")) return new CZRSAPFlashMod(0xF8002018);
  if (is("ZRSADflash")) return new CZRSADFlashMod(kDataFlashReg);
  if (is("ZRSB")) return new CZRSBPFlashMod(bankReg);
  if (is("ZRSBDflash")) return new CZRSBDFlashMod(kDataFlashReg);
  if (is("ZRSC")) return new CZRSCPFlashMod(bankReg);
  if (is("ZRSCDflash")) return new CZRSCDFlashMod(kDataFlashReg);
  if (is("ZRTAxHsm")) return new CZRTAxHsmPFlashMod();
  if (is("ZRTA")) return new CZRTAPFlashMod(bankReg);
  if (is("ZRTADflash")) return new CZRTADFlashMod(kDataFlashReg);
  if (is("OstrelDOTP")) return new COstrelDOtpFlashMod();
  if (is("SarnA")) return new CSarnAFlashMod();
  if (is("SarnB")) return new CSarnBPFlashMod();
  if (is("Spc56xxTestFlash")) return new CSpc56xxTestFlashMod();
  return new CStdFlashMod();
}
