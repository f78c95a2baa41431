// The serial port of the PowerPC controllers: the boot mode takes the 64-bit password and the
// loader with a byte echo, the loader takes the monitor at 115200 baud; then the monitor speaks
// the 32-bit framing of the Cortex-M serial port. Init commands add "SETSPR" and "SETDCR".
#pragma once

#include "targintf/monitor/CortexMRs232SkiffTargetPort.h"

class CPpcRs232SkiffTargetPort : public CCortexMRs232SkiffTargetPort {
 public:
  static constexpr DWORD kLoaderBaud = 115200;

  CPpcRs232SkiffTargetPort(CSetup* setup, CInfo* info) : CCortexMRs232SkiffTargetPort(setup, info) {}

  BOOL Connect(DWORD option, BOOL* running) override;
  // The register number in the instruction's field.
  static DWORD RegisterField(DWORD number) { return ((number & 0x1F) << 16) | ((number & 0x3E0) << 6); }

 protected:
  DWORD OpenBaudRate() const override { return m_pSetup->m_baudRate.GetItemValue(); }
  BOOL ExecInitCmd(CInitCmdList& list, int index, const InitCmdEntry& cmd) override;

 private:
  // One byte that must come back as it was sent within 100 ms.
  BOOL SendEchoed(BYTE byte);
  BOOL SendEchoedWord(DWORD word);
  BOOL Boot();
  // "SETSPR" and "SETDCR": the move-from and move-to instructions of the register kind.
  BOOL SetRegister(const InitCmdEntry& cmd, DWORD readOpcode, DWORD writeOpcode);
};
