// The monitor firmware's protocol handler over a communication device: the probe-firmware command
// layer plus the commands of the firmware that boots the Skiff monitor through the controller's
// serial (ASC) or CAN bootstrap loader and then carries the monitor's accesses.
//
//   CCommDevSkiffProtHandler handler;
//   handler.AttachCommDev(&diag, device);
//   if (handler.OpenMonitorChannel() && handler.WriteSections(loader, monitor) &&
//       handler.WriteInitCommands(list) && handler.StartMonitor(block, option))
//     handler.ReadBlock(...);
//
// Every reported firmware status is followed by a fetch of the firmware's 20-byte diagnostic
// block, which WriteDiagInfo prints after the command layer's lines.
#pragma once

#include "platform/core/Types.h"
#include "targintf/common/CommDevCommonProtHandler.h"

// Texts of the monitor firmware's result codes 0xC000-0xC00A: their ids are the codes.
inline constexpr unsigned IDS_SKIFF_CD_RESULT_FIRST = 0xC000;
inline constexpr unsigned IDS_SKIFF_CD_RESULT_LAST = 0xC00A;
// "Failed to get diagnostic output !"
inline constexpr unsigned IDS_SKIFF_CD_NO_DIAG_OUTPUT = 0x812B;
// The command layer's texts of 0x8008 and 0x800C: their usual ids hold this component's own
// messages 33032 and 33036.
inline constexpr unsigned IDS_SKIFF_CD_RESULT_8008 = 0xC108;
inline constexpr unsigned IDS_SKIFF_CD_RESULT_800C = 0xC10C;

class CCommDevSkiffProtHandler : public CCommDevCommonProtHandler {
 public:
  static constexpr LONG kChannelKind = 22;
  static constexpr ULONG kChannelFlags = 0x03080000;
  static constexpr DWORD kTransferTimeout = 10000;
  static constexpr ULONG kDiagBlockBytes = 20;
  static constexpr ULONG kBootBlockBytes = 80;

  // Base lines, the boot answer and the diagnostic block's ten lines (or that it is invalid).
  void WriteDiagInfo(CZEBStdioFileWrapper& file) override;
  // The monitor codes first, then the command layer's table.
  UINT GetErrorStringId(DWORD code) override;
  // The command layer's report, then the diagnostic block is fetched (0x400).
  void ReportError(DWORD code) override;
  DWORD GetTransferTimeout(DWORD, DWORD) override { return kTransferTimeout; }

  // OpenChannel with the monitor firmware's channel kind and flags.
  BOOL OpenMonitorChannel();
  // 0x410 with the 80-byte boot parameter block; keeps AckCode and TargBTR of the answer.
  BOOL StartMonitor(const BYTE* block, DWORD option);
  // 0x411; clears AckCode and TargBTR.
  BOOL StopMonitor();
  // 0x430: the user program at start; running from bit 0 of the answer.
  BOOL StartProgram(DWORD start, BOOL* running);
  // 0x440: size × count bytes of monitor-extension data to the address.
  BOOL WriteMonExtData(DWORD address, DWORD elementSize, DWORD count, const BYTE* data);
  // 0x441: size × count bytes when the firmware has them (done TRUE); a status other than 0
  // without bit 15 is "no data yet".
  BOOL ReadMonExtData(DWORD timeoutMs, DWORD elementSize, DWORD count, BYTE* buffer, BOOL* done);

  const BYTE* GetDiagBlock() const { return m_diagBlock; }
  BOOL IsDiagValid() const { return m_bDiagValid; }
  WORD GetAckCode() const { return m_wAckCode; }
  WORD GetTargBTR() const { return m_wTargBTR; }

 private:
  BYTE m_diagBlock[kDiagBlockBytes] = {};
  BOOL m_bDiagValid = FALSE;
  WORD m_wAckCode = 0;
  WORD m_wTargBTR = 0;
};
