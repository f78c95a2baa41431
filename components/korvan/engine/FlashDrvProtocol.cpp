/*
 * Turns the numbers of the driver protocol into text for traces and error messages. The caller
 * looks up a finished command's result word in the result table first. Code 0x800F is left out of
 * that table because its message needs the address and data words of the answer, which a separate
 * function formats for the bus mode.
 */
#include "components/korvan/engine/FlashDrvProtocol.h"

#include "platform/core/Text.h"

namespace FlashDrv {

// The command code is the index into the table, so the names must stay in the order of
// FlashDrvCmd. Code 22 gives "GetBmiCfg"; 23 is past the end and gives "23".
std::string CommandName(USHORT command) {
  static const char* const kNames[] = {
      "Init",     "ChipErase",  "SectorErase", "Program",    "Verify",    "QueryState",   "ChipProt",   "SectorProt",
      "Password", "GetType",    "CalcCrc",     "Read",       "Protection", "PageErase",   "Cleanup",    "TestEmpty",
      "MarginCtrl", "ReadCfi",  "CheclBlock",  "MarkBadBlock", "GetType2", "GetBadBlocks", "GetBmiCfg"};
  if (command < sizeof kNames / sizeof kNames[0]) return kNames[command];
  return platform::Format("%u", command);
}

const char* ResultText(USHORT result) {
  struct Entry {
    USHORT code;
    const char* text;
  };
  static const Entry kTexts[] = {
      {0x8001, "FLASH/OTP operation failed"},
      {0x8002, "Unknown command code"},
      {0x8003, "FLASH/OTP module disabled\nPlease check initialisation commands"},
      {0x8004, "Invalid mapping variant of FLASH/OTP module\nPlease check initialisation commands"},
      {0x8005, "Programming voltage not on"},
      {0x8006, "Invalid programming voltage"},
      {0x8007, "Can't programm FLASH/OTP module"},
      {0x8008, "Invalid sector index"},
      {0x8009, "Can't erase FLASH/OTP module"},
      {0x800A, "Erase operation timeout"},
      {0x800B, "Erase operation failed"},
      {0x800C, "Sector not erased"},
      {0x800D, "Invalid password size"},
      {0x8010, "Function not supported"},
      {0x8011, "FLASH protection is active"},
      {0x8012, "Failed to unlock tuning protection"},
      {0x8017, "Invalid flash driver argument"},
      {0x80FF, "Failed to execute FLASH driver"},
  };
  // A linear search over the static table; the pointer handed back stays valid for the whole run.
  // DRV_OK and 0x8014 have no entry and give null, so callers must test for it.
  for (const Entry& e : kTexts)
    if (e.code == result) return e.text;
  return nullptr;
}

std::string CantProgramText(const FlashDrvParamBlock& answer, LONG busMode) {
  // Words 2 and 3 hold the address, high half first: 0x00A0 and 0x1234 give 00A01234h.
  const ULONG address = answer.Pair(2);
  // In mode 1 only the low byte of words 5 and 6 is shown, as two digits.
  if (busMode == 1)
    return platform::Format("Can't program at address %08Xh\nnew data: %02Xh, current: %02Xh\nPlease erase first !",
                            address, answer.w[5] & 0xFF, answer.w[6] & 0xFF);
  if (busMode == 5 || busMode == 6) return "Can't program !\nPlease erase first !";
  return platform::Format("Can't program at address %08Xh\nnew data: %04Xh, current: %04Xh\nPlease erase first !",
                          address, answer.w[5], answer.w[6]);
}

}  // namespace FlashDrv
