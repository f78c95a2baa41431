// The layer the monitor's serial and LOMA ports share: the commands and answers, value and list
// access, unaligned head and tail bytes of block transfers, the CRC over memory, the block reads in
// pieces with their retries and the report of an init command the port does not execute, all
// shaped over the monitor's word and block commands that each port sends its own way.
// CSkiffWord16TargetPort serves the 16-bit monitors (COstrelxRs232SkiffTargetPort,
// CLomaSkiffTargetPort), CSkiffWord32TargetPort the Cortex-M monitors
// (CCortexMRs232SkiffTargetPort with the PowerPC and Zircel ports, CCortexMLomaSkiffTargetPort).
#pragma once

#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffTargetPort.h"

class CSkiffMemoryTargetPort : public CSkiffTargetPort {
 public:
  // The monitor's commands and answers, the same on every line.
  enum : BYTE {
    kCmdWriteWord = 0x82,
    kCmdReadWord = 0x83,
    kCmdWriteBlock = 0x84,
    kCmdReadBlock = 0x85,
    kCmdPing = 0x93,
    kCmdCall = 0x9D,
    kCmdStart = 0x9E,
    kCmdWriteData = 0x9F,
    kAck = 0xAA,
    kEnd = 0xEA,
  };

  using CSkiffTargetPort::CSkiffTargetPort;

  BOOL ResetTarget(DWORD) override { return FALSE; }
  BOOL WriteValues(DWORD mode, DWORD space, DWORD count, const DWORD* addresses, const DWORD* values,
                   const DWORD* masks, IZEBFlagArray* flags, BOOL* ok) override;
  BOOL ReadValues(DWORD mode, DWORD space, DWORD count, const DWORD* addresses, DWORD* values, IZEBFlagArray* flags,
                  BOOL* ok) override;
  BOOL FillMemory(DWORD, DWORD, DWORD, DWORD, DWORD) override { return FALSE; }
  BOOL CopyMemory(DWORD, DWORD, DWORD, DWORD) override { return FALSE; }
  BOOL IsUserAppRunning(BOOL*) override { return FALSE; }
  BOOL BreakUserApp() override { return FALSE; }
  BOOL FamilyControl1() override { return FALSE; }
  BOOL FamilyControl2(DWORD, BOOL*) override { return FALSE; }
  BOOL WriteUserStream(DWORD, DWORD, const BYTE*, DWORD*) override { return FALSE; }
  BOOL ReadUserStream(DWORD, DWORD, BYTE*, DWORD*) override { return FALSE; }
  BOOL EnableTimeMeasurement(BOOL) override { return FALSE; }
  BOOL PrepareTimeMeasurement(DWORD) override { return FALSE; }
  BOOL ReadTimeMeasurement(DWORD, DWORD*) override { return FALSE; }
  BOOL AttachCommDev(CZEBDiagHelper*, IUnknown*) override { return FALSE; }

  // The size of the block read pieces: "MaxReadBlockSize" from 1 to one below the port's largest
  // piece, else the largest piece.
  DWORD ReadPieceSize() const;

  // One block command's worth of reading and writing; a write splits into the port's pieces.
  virtual BOOL WriteBlockChunk(DWORD address, DWORD length, const BYTE* data) = 0;
  virtual BOOL ReadBlockChunk(DWORD address, DWORD length, BYTE* buffer) = 0;

 protected:
  // TRUE while the port has its line (or device access) to talk over.
  virtual BOOL HasLink() const = 0;
  // The largest block read piece of the port.
  virtual DWORD MaxReadPiece() const = 0;
  // Reads in pieces of ReadPieceSize(); a failing piece is tried three times while the monitor
  // answers the connection check.
  BOOL ReadBlockRetry(DWORD address, DWORD length, BYTE* buffer);
  // The init command at index is of a kind the port does not execute: reported, FALSE.
  BOOL ReportUnknownInitCmd(CInitCmdList& list, int index);
};

// Memory of 16-bit words: odd head and tail bytes are read and written through their words.
class CSkiffWord16TargetPort : public CSkiffMemoryTargetPort {
 public:
  using CSkiffMemoryTargetPort::CSkiffMemoryTargetPort;

  BOOL WriteValue(DWORD mode, DWORD space, DWORD address, DWORD value, DWORD mask, BOOL* ok) override;
  BOOL ReadValue(DWORD mode, DWORD space, DWORD address, DWORD* value, BOOL* valid) override;
  BOOL WriteBlock(DWORD mode, DWORD space, DWORD address, DWORD length, const BYTE* data, IZEBFlagArray* flags,
                  BOOL* ok) override;
  BOOL ReadBlock(DWORD mode, DWORD space, DWORD address, DWORD length, BYTE* buffer, IZEBFlagArray* flags,
                 BOOL* ok) override;
  BOOL CalcCrc16(DWORD space, DWORD address, DWORD length, WORD* crc) override;

  virtual BOOL ReadWord(DWORD address, WORD& value) = 0;
  // A mask other than 0 and 0xFFFF merges the value into the word read first.
  virtual BOOL WriteWord(DWORD address, WORD value, WORD mask) = 0;

 protected:
  // What a 16-bit value read answers when its word read failed: FALSE here.
  virtual BOOL FailedWordValue(BOOL* valid);
};

// Memory of 32-bit words: unaligned head and tail bytes are merged into their aligned words.
class CSkiffWord32TargetPort : public CSkiffMemoryTargetPort {
 public:
  using CSkiffMemoryTargetPort::CSkiffMemoryTargetPort;

  BOOL WriteValue(DWORD mode, DWORD space, DWORD address, DWORD value, DWORD mask, BOOL* ok) override;
  BOOL ReadValue(DWORD mode, DWORD space, DWORD address, DWORD* value, BOOL* valid) override;
  BOOL WriteBlock(DWORD mode, DWORD space, DWORD address, DWORD length, const BYTE* data, IZEBFlagArray* flags,
                  BOOL* ok) override;
  BOOL ReadBlock(DWORD mode, DWORD space, DWORD address, DWORD length, BYTE* buffer, IZEBFlagArray* flags,
                 BOOL* ok) override;
  BOOL CalcCrc16(DWORD space, DWORD address, DWORD length, WORD* crc) override;

  virtual BOOL ReadWord(DWORD address, DWORD& value) = 0;
  // A mask other than 0 and 0xFFFFFFFF merges the value into the word read first.
  virtual BOOL WriteWord(DWORD address, DWORD value, DWORD mask) = 0;

 protected:
  // The init commands "SET" and "COPY" (a third argument is the mask); done FALSE for other kinds.
  BOOL ExecSetCopy(const InitCmdEntry& cmd, BOOL& done);
};
