// Test equipment: a flash module over the fake flash interface that records what it is told.
// The owner records the module's events as lines of text.
#pragma once

#include <string>
#include <vector>

#include "components/korvan/FlashMod.h"

class CTestFlashModOwner : public CFlashModOwner {
 public:
  void OnActionText(const char* text) override { events.push_back(std::string("action: ") + text); }
  void OnInfoText(const char* text) override { events.push_back(std::string("info: ") + text); }
  void OnProgress(LONG percent) override { progress.push_back(percent); }

  std::vector<std::string> events;
  std::vector<LONG> progress;
};

class CTestFlashMod : public CFlashMod {
 public:
  void InitFamily() override { calls.push_back("InitFamily"); }
  std::vector<std::string> calls;

  // A sector of one external range, as the driver-based module builds them.
  CoFlashSector* AddExternalSector(ULONG size) {
    CoFlashSector* sector = CreateSector(static_cast<ULONG>(m_sectors.size()), -1);
    CoFlashRange* range = sector ? CreateRange(sector, 0, size, 0, 0) : nullptr;
    if (range) range->SetExternal(size, 0, 0);
    return sector;
  }
};
