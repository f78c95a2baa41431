/*
 * Holds the connection-independent behaviour of a Cortex port and the persistence of its reset
 * options. IsRunningEx reduces the derived port's GetRunState to yes or no, while SetVoltageWord
 * unpacks the two fields that WriteDiagInfo later prints. CTargetSetup's Load and Save share their
 * key names, so a renamed key must change in both.
 */
#include "targintf/arm/ArmjtagPort.h"

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/core/Text.h"
#include "targintf/arm/Setup.h"

CArmjtagPort::CArmjtagPort(CSetup* setup, CInfo* info, DWORD* context)
    : m_pSetup(setup), m_pInfo(info), m_pContext(context) {}

BOOL CArmjtagPort::IsRunningEx(BOOL repeat, BOOL* running) {
  DWORD state = 0;
  const BOOL ok = GetRunState(repeat, &state);
  // State 2 (break failed, clock off) counts as running too. A GetRunState that fails before
  // storing a state yields not running, so check the result first.
  if (running) *running = state != 0;
  return ok;
}

void CArmjtagPort::SetVoltageWord(WORD word) {
  m_bIntVoltageUsed = (word & 0x8000) != 0;
  // Tenths split into whole volts and a fraction: 0x8021 sets the internal flag and leaves 33,
  // giving 3 * 0.1 + 3 = 3.3 V.
  const unsigned tenths = word & 0x7FFF;
  m_fExtVoltage = static_cast<float>(tenths % 10) * 0.1f + static_cast<float>(tenths / 10);
}

void CArmjtagPort::WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD argument) {
  CTargetPort::WriteDiagInfo(file, argument);
  try {
    file.WriteString("\nJTAG target infos:\n");
    file.WriteString(platform::Format("  JTAG-ID:           0x%08X\n", static_cast<unsigned>(m_dwJtagId)).c_str());
    file.WriteString(platform::Format("  UsedJtagClk:       %d kHz\n", static_cast<int>(m_dwUsedJtagClk)).c_str());
    file.WriteString(platform::Format("  ExtVoltage:        %.1f V\n", static_cast<double>(m_fExtVoltage)).c_str());
    file.WriteString(platform::Format("  IntVoltageUsed:    %c\n", m_bIntVoltageUsed ? 'y' : 'n').c_str());
    if (m_pInfo) {
      file.WriteString("\nTarget infos:\n");
      m_pInfo->DumpTo(file);
    }
  } catch (...) {
    // the report ends here
  }
}

BOOL CTargetSetup::Load(CZEBStorageWrapper& storage, CZEBDiagHelper* owner) {
  try {
    if (storage.IsValid()) {
      m_bResetOnConnect = storage.ReadFlag("ResetOnConnect", TRUE) ? TRUE : FALSE;
      m_dwResetWaitTime = storage.ReadLong("ResetWaitTime", 500);
      return TRUE;
    }
  } catch (const CZEBException&) {
  }
  // An invalid storage and a caught CZEBException both end here; with a null owner, FALSE is the
  // only sign of failure.
  if (owner) owner->ReportError("Invalid setup storage !", E_FAIL, nullptr, nullptr, 0);
  return FALSE;
}

BOOL CTargetSetup::Save(CZEBStorageWrapper& storage, CZEBDiagHelper* owner) {
  try {
    if (storage.IsValid()) {
      storage.WriteFlag("ResetOnConnect", m_bResetOnConnect ? 1 : 0);
      storage.WriteLong("ResetWaitTime", m_dwResetWaitTime, 0, 0);
      return TRUE;
    }
  } catch (const CZEBException&) {
  }
  if (owner) owner->ReportError("Invalid setup storage !", E_FAIL, nullptr, nullptr, 0);
  return FALSE;
}

void CTargetSetup::Print(std::FILE* file) const {
  if (!file) return;
  std::fprintf(file, "  %s: %c\n", "ResetOnConnect", m_bResetOnConnect ? 'y' : 'n');
  std::fprintf(file, "  %s: %d ms\n", "ResetWaitTime", static_cast<int>(m_dwResetWaitTime));
}
