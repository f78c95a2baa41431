/*
 * Boots and ends a monitor session through the embedded firmware handler, which does the
 * transfers. The base port attaches the device, reports on it and closes the session; its Connect
 * refuses, and the PowerPC port overrides it. There the order is fixed: channel, sections, init
 * commands, then the boot block built from the setup, each step running only if the one before
 * succeeded. StartMonitor comes last because the firmware boots with what the earlier steps handed
 * over.
 */
#include "targintf/monitor/CommDevSkiffTargetPort.h"

#include <cstring>
#include <string>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/header/ZEBCanCalc.h"
#include "platform/core/Text.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffLibrary.h"

namespace {

void SkiffCdSet16(BYTE* block, size_t at, DWORD value) {
  block[at] = static_cast<BYTE>(value);
  block[at + 1] = static_cast<BYTE>(value >> 8);
}

// Low half first, so the four bytes are little-endian: 115200 (0x0001C200) becomes 00 C2 01 00.
void SkiffCdSet32(BYTE* block, size_t at, DWORD value) {
  SkiffCdSet16(block, at, value & 0xFFFF);
  SkiffCdSet16(block, at + 2, value >> 16);
}

}  // namespace

// ---------------------------------------------------------------- CCommDevSkiffTargetPort

BOOL CCommDevSkiffTargetPort::Init(CZEBDiagHelper* owner) {
  m_pOwner = owner;
  return m_handler.CreateCommDev(owner, m_strProgId.c_str(), nullptr);
}

BOOL CCommDevSkiffTargetPort::AttachCommDev(CZEBDiagHelper* owner, IUnknown* commDev) {
  m_pOwner = owner;
  return m_handler.AttachCommDev(owner, commDev);
}

IUnknown* CCommDevSkiffTargetPort::GetCommDev() { return m_handler.GetCommDev(); }

BOOL CCommDevSkiffTargetPort::Connect(DWORD, BOOL* running) {
  if (running) *running = FALSE;
  return FALSE;
}

// Goes by the open channel, not by a connected flag, so it also ends a Connect that failed
// halfway. The stop command needs the channel and therefore precedes the close, which follows
// whatever StopMonitor returns.
void CCommDevSkiffTargetPort::Disconnect() {
  if (!m_handler.IsChannelOpen()) return;
  m_handler.StopMonitor();
  m_handler.CloseChannel(FALSE);
}

BOOL CCommDevSkiffTargetPort::CheckConnection() {
  return m_handler.IsChannelOpen() ? m_handler.CheckConnection() : FALSE;
}

void CCommDevSkiffTargetPort::WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD) {
  // An exception in the device lines drops the handler's part of the report too. The handler's
  // lines are written outside the try, so anything thrown there reaches the caller.
  try {
    file.WriteString("\nCommunication device:\n");
    file.WriteString(platform::Format("  Type/Firmware:  %s\n", m_handler.GetTypeText().c_str()).c_str());
    file.WriteString(platform::Format("  Serial Number:  %d\n", static_cast<int>(m_handler.GetSerialNumber())).c_str());
    file.WriteString(platform::Format("  System Clock:   %d\n", static_cast<int>(GetSystemClock())).c_str());
    file.WriteString("\nCommunication protocol handler:\n");
  } catch (...) {
    return;
  }
  m_handler.WriteDiagInfo(file);
}

// ---------------------------------------------------------------- CPpcCommDevSkiffTargetPort

void CPpcCommDevSkiffTargetPort::BuildBootBlock(BYTE (&block)[CCommDevSkiffProtHandler::kBootBlockBytes]) {
  // Fields not set below stay 0, such as the reset wait at 26 when reset on connect is off.
  std::memset(block, 0, sizeof block);
  CSetup& setup = *m_pSetup;
  const BOOL resetOnConnect = setup.m_resetOnConnect.GetItemValue();
  // Both options on give 5, reset on connect alone gives 1.
  const DWORD flags = (resetOnConnect ? 0x1u : 0u) | (setup.m_execInitCmds.GetItemValue() ? 0x4u : 0u);
  const LONG monType = setup.m_monType.GetItemValue();
  const DWORD baud = setup.m_baudRate.GetItemValue();
  SkiffCdSet16(block, 0, flags);
  SkiffCdSet16(block, 2, static_cast<DWORD>(m_nChipKind));
  SkiffCdSet16(block, 4, static_cast<DWORD>(monType));
  SkiffCdSet16(block, 6, 500);
  SkiffCdSet16(block, 8, setup.m_loaderSize.GetItemValue());
  if (resetOnConnect) SkiffCdSet16(block, 26, setup.m_resetWaitTime.GetItemValue());
  SkiffCdSet32(block, 28, setup.m_bootPasswd0.GetItemValue());
  SkiffCdSet32(block, 32, setup.m_bootPasswd1.GetItemValue());
  if (monType == SkiffMonAsc) {
    // Both line options on give 3. The word is stored twice, at 54 with the setup's rate and at 70
    // with the fixed loader rate.
    const DWORD line =
        (setup.m_kLineProt.GetItemValue() ? 0x1u : 0u) | (setup.m_useRS232Drv.GetItemValue() ? 0x2u : 0u);
    SkiffCdSet16(block, 14, 100);
    SkiffCdSet32(block, 48, baud);
    SkiffCdSet16(block, 54, line);
    SkiffCdSet32(block, 64, kLoaderBaud);
    SkiffCdSet16(block, 70, line);
    if (m_pInfo) {
      m_pInfo->m_currBaudRate.SetVariable(baud);
      m_pInfo->m_currBaudRate.SetVariable(kLoaderBaud);
    }
  } else if (monType == SkiffMonCan) {
    // The device's CAN controller counts its bit time in two periods of the clock in kHz.
    DWORD clock = m_handler.GetSecondChannelValue();
    // A search from position 0 matches only at the start of the type text. Such a card gets
    // 16000000 instead of the device's value, so the calculator sees 16000.
    if (m_handler.GetTypeText().rfind(kFixedCardType, 0) == 0) clock = kFixedCardClock;
    CZEBCanCalc calc;
    // Must run before the bytes at 58 to 61 are stored, since they are read from its results.
    calc.SetBaudRate(clock / 1000, baud);
    if (m_nPortType == 2) SkiffCdSet16(block, 10, 0x400);
    SkiffCdSet32(block, 48, 0x22C);
    SkiffCdSet32(block, 52, 0x22B);
    SkiffCdSet16(block, 56, setup.m_canPortNum.GetItemValue());
    block[58] = calc.m_BRP;
    block[59] = calc.m_TSEG1;
    block[60] = calc.m_TSEG2;
    block[61] = calc.m_SJW;
    if (m_pInfo) m_pInfo->m_currBaudRate.SetVariable(baud);
  }
}

BOOL CPpcCommDevSkiffTargetPort::Connect(DWORD option, BOOL* running) {
  // Stays FALSE on success as well; nothing below changes it.
  if (running) *running = FALSE;
  if (!m_pSetup || !m_handler.OpenMonitorChannel()) return FALSE;
  if (!m_pTargMon) return FALSE;
  if (!m_handler.WriteSections(m_pTargMon->LoaderList(), m_pTargMon->MonitorList())) return FALSE;
  CInitCmdList* list = m_pSetup->GetInitCmdList();
  if (!list || !m_handler.WriteInitCommands(*list)) return FALSE;
  BYTE block[CCommDevSkiffProtHandler::kBootBlockBytes];
  BuildBootBlock(block);
  if (!m_handler.StartMonitor(block, option)) return FALSE;
  // Set only once the firmware has accepted the boot, so no earlier failure leaves the port marked
  // as connected.
  m_bBaseConnected = TRUE;
  return TRUE;
}
