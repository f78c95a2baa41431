/*
 * Builds a collection of named items that describe the target and its connection, such as clocks,
 * port, baud rate and loader flags. The constructor gives each item its name and starting value
 * and then registers it with the collection; other code changes the values later through
 * SetVariable. SetZrDerivate does this for one item by translating a core name into a number.
 */
#include "targintf/monitor/Info.h"

#include <strings.h>

CInfo::CInfo() : CSetupItemCollection(FALSE) {
  // Registers the address of a member, so the items live exactly as long as this object.
  auto add = [this](CSetupItemBase& item) { AddItem(&item); };
  m_archType.Init(this, "ArchType", 0, 0, TRUE, FALSE);
  add(m_archType);
  m_architecture.Init(this, "Architecture", std::string(), 0, TRUE, FALSE);
  add(m_architecture);
  m_zrDerivate.Init(this, "ZrDerivate", 0, 0, TRUE, FALSE);
  add(m_zrDerivate);
  m_isFennicx.Init(this, "IsFennicx", FALSE, 0, TRUE, FALSE);
  add(m_isFennicx);
  m_isStm32.Init(this, "IsStm32", FALSE, 0, TRUE, FALSE);
  add(m_isStm32);
  m_extClock.Init(this, "ExtClock", 0, 0, TRUE, FALSE);
  add(m_extClock);
  m_intClock.Init(this, "IntClock", 0, 0, TRUE, FALSE);
  add(m_intClock);
  m_sysClock.Init(this, "SysClock", 0, 0, TRUE, FALSE);
  add(m_sysClock);
  m_pllCalc.Init(this, "PllCalc", std::string(), 0, TRUE, FALSE);
  add(m_pllCalc);
  m_pllValueCount.Init(this, "PllValueCount", 1, 0, TRUE, FALSE);
  add(m_pllValueCount);
  m_usedComPort.Init(this, "UsedComPort", 0, 0, TRUE, FALSE);
  add(m_usedComPort);
  m_currBaudRate.Init(this, "CurrBaudRate", 0, 0, TRUE, FALSE);
  add(m_currBaudRate);
  m_currMonImage.Init(this, "CurrMonImage", std::string(), 0, TRUE, FALSE);
  add(m_currMonImage);
  m_ascBslAllowed.Init(this, "AscBslAllowed", FALSE, 0, TRUE, FALSE);
  add(m_ascBslAllowed);
  m_canBslAllowed.Init(this, "CanBslAllowed", FALSE, 0, TRUE, FALSE);
  add(m_canBslAllowed);
  m_scrmSupport.Init(this, "ScrmSupport", FALSE, 0, TRUE, FALSE);
  add(m_scrmSupport);
  m_canScrmSupport.Init(this, "CanScrmSupport", FALSE, 0, TRUE, FALSE);
  add(m_canScrmSupport);
  m_ascBslForceKLine.Init(this, "AscBslForceKLine", FALSE, 0, TRUE, FALSE);
  add(m_ascBslForceKLine);
  m_canBslBug.Init(this, "CanBslBug", FALSE, 0, TRUE, FALSE);
  add(m_canBslBug);
  m_zrCanBslMode.Init(this, "ZrCanBslMode", 0, 0, TRUE, FALSE);
  add(m_zrCanBslMode);
  m_zrkdAscBslBug.Init(this, "ZRKDAscBslBug", FALSE, 0, TRUE, FALSE);
  add(m_zrkdAscBslBug);
  m_lumeraKlineBug.Init(this, "LumeraKlineBug", FALSE, 0, TRUE, FALSE);
  add(m_lumeraKlineBug);
  m_abmModeDetected.Init(this, "AbmModeDetected", FALSE, 0, TRUE, FALSE);
  add(m_abmModeDetected);
}

// Members are destroyed before the base class, so the collection has to let go of their addresses
// here, while they still exist.
CInfo::~CInfo() { RemoveAll(); }

// Compares the whole name without regard to case, so "zr-1-3-1" gives 4 and is not mistaken for
// "ZR-1-3", which gives 3. An unknown or empty name leaves the previous value in place.
void CInfo::SetZrDerivate(const std::string& coreType) {
  static const struct {
    const char* text;
    DWORD derivate;
  } kDerivates[] = {{"ZR-1-0", 1}, {"ZR-1-2", 2}, {"ZR-1-3", 3}, {"ZR-1-3-1", 4}, {"ZR-1-6", 5}};
  for (const auto& entry : kDerivates)
    if (strcasecmp(coreType.c_str(), entry.text) == 0) {
      m_zrDerivate.SetVariable(entry.derivate);
      return;
    }
}
