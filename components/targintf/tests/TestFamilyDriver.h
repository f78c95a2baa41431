// Test equipment: a flash driver that the test family runs as its monitor extension. It runs
// only when the family's memory array holds its image at the start address (anything else never
// finishes); it keeps every parameter block it was started with and answers each command from a
// table, by default over the family's memory: Init from the words the test sets, erase, program
// from the transfer buffer (bits from 1 to 0 only), verify and the empty test over a flash
// range; commands without an entry answer 0x8002. The answer comes after a number of polls, or
// never.
//
//   CTestFamilyDriver driver(0x20000000, image);
//   driver.flashStart = 0x20008000; driver.flashSize = 0x1000;
//   driver.Install(*script);
#pragma once

#include <array>
#include <functional>
#include <map>
#include <vector>

#include "components/targintf/tests/TestFamily.h"

class CTestFamilyDriver {
 public:
  using Block = std::array<USHORT, 8>;

  CTestFamilyDriver(ULONG entry, std::vector<BYTE> image);

  // Makes the driver the script's monitor extension program.
  void Install(CTestFamilyScript& script);

  // Init's answer words 0 to 6 (transfer buffer size, start high and low, burst code and fill,
  // capabilities, capabilities 2, configuration).
  Block init = {0x400, 0, 0, 0x10FF, 0x000F, 0, 0, 0};
  ULONG flashStart = 0, flashSize = 0;
  // Answers by command over the block (word 7 is 0 when the entry is called).
  std::map<USHORT, std::function<void(Block&)>> table;
  // Polls that see the driver running before it answers; -1: never.
  int polls = 0;
  std::vector<Block> started;

 private:
  void Start(CTestFamilyScript& script, ULONG start, const BYTE* params, ULONG bytes);
  BYTE* At(CTestFamilyScript& script, ULONG address, ULONG count);

  ULONG m_entry;
  std::vector<BYTE> m_image;
};
