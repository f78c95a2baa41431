// Test support: a Cortex target port that reaches no target. It records the register writes, the
// trigger register images, the synchronisation configurations and the sync go and break calls it
// is asked for, and answers each with a result the test sets; its memory reads, connection check,
// connect, run state, break and start and its user stream channels play a target the test
// scripts. Everything else fails.
#pragma once

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "targintf/arm/ArmjtagPort.h"

class CRecordingArmPort : public CArmjtagPort {
 public:
  struct Write {
    DWORD mode, space, address, value, mask;
    bool operator==(const Write&) const = default;
  };

  CRecordingArmPort(CSetup* setup = nullptr, CInfo* info = nullptr) : CArmjtagPort(setup, info, m_context) {}

  // ---- what is recorded ----
  BOOL WriteValue(DWORD mode, DWORD space, DWORD address, DWORD value, DWORD mask, BOOL* ok) override {
    writes.push_back({mode, space, address, value, mask});
    if (ok) *ok = writeOk;
    return writeResult;
  }
  BOOL WriteValues(DWORD mode, DWORD space, DWORD count, const DWORD* addresses, const DWORD* values,
                   const DWORD* masks, IZEBFlagArray*, BOOL* ok) override {
    ++listWrites;
    for (DWORD i = 0; i < count; ++i) writes.push_back({mode, space, addresses[i], values[i], masks[i]});
    if (ok) *ok = writeOk;
    return writeResult;
  }
  BOOL WriteHwDebugRegs(const DWORD* image) override {
    std::array<DWORD, 69> copy{};
    for (size_t i = 0; i < copy.size(); ++i) copy[i] = image[i];
    images.push_back(copy);
    return imageResult;
  }
  BOOL SetSyncConfig(const DWORD* words) override {
    syncConfigs.push_back({words[0], words[1], words[2], words[3], words[4]});
    return TRUE;
  }
  BOOL ExecuteSyncGo() override {
    ++syncGos;
    return syncResult;
  }
  BOOL ExecuteSyncBreak() override {
    ++syncBreaks;
    return syncResult;
  }

  // Trace macrocell registers: (offset, value written or 0 for a read); reads answer traceValue.
  BOOL ReadEtmReg(DWORD offset, DWORD* value) override {
    trace.emplace_back(offset, 0);
    *value = traceValue;
    return traceResult;
  }
  BOOL WriteEtmReg(DWORD offset, DWORD value) override {
    trace.emplace_back(offset, value);
    return traceResult;
  }

  std::vector<Write> writes;
  int listWrites = 0;
  std::vector<std::array<DWORD, 69>> images;
  std::vector<std::array<DWORD, 5>> syncConfigs;
  int syncGos = 0;
  int syncBreaks = 0;
  BOOL writeResult = TRUE;
  BOOL writeOk = TRUE;
  BOOL imageResult = TRUE;
  BOOL syncResult = TRUE;
  std::vector<std::pair<DWORD, DWORD>> trace;
  DWORD traceValue = 0;
  BOOL traceResult = TRUE;

  // ---- memory reads and the connection check, answered as the test sets ----
  struct Read {
    DWORD mode, space, address;
    bool operator==(const Read&) const = default;
  };
  BOOL ReadValue(DWORD mode, DWORD space, DWORD address, DWORD* value, BOOL* valid) override {
    reads.push_back({mode, space, address});
    const auto word = memory.find(address);
    *value = word != memory.end() ? word->second : readValue;
    if (valid) *valid = readValid;
    return readResult;
  }
  BOOL ReadBlock(DWORD, DWORD, DWORD, DWORD, BYTE*, IZEBFlagArray*, BOOL* complete) override {
    *complete = readValid;
    return readResult;
  }
  BOOL ReadRegister64(DWORD index, DWORD* low, DWORD* high) override {
    reads.push_back({0, 64, index});
    *low = readValue;
    *high = ~readValue;
    return readResult;
  }
  BOOL CheckConnection() override { return connectionSound; }
  std::vector<Read> reads;
  BOOL readResult = FALSE;
  BOOL readValid = TRUE;
  DWORD readValue = 0;  // for an address memory does not hold
  std::map<DWORD, DWORD> memory;
  BOOL connectionSound = FALSE;

  // ---- run control: the target the test scripts ----
  BOOL Connect(DWORD option, BOOL* running) override {
    connects.push_back(option);
    m_bConnected = TRUE;
    *running = connectRunning;
    return TRUE;
  }
  void Disconnect() override { m_bConnected = FALSE; }
  // Answers the states of runStates in turn, the last one again and again; none: the call fails.
  BOOL GetRunState(BOOL repeat, DWORD* state) override {
    runStateRepeats.push_back(repeat);
    if (runStates.empty()) return FALSE;
    *state = runStates.front();
    if (runStates.size() > 1) runStates.pop_front();
    return TRUE;
  }
  BOOL IsInReset() override { return inReset; }
  BOOL BreakUserApp() override {
    ++breaks;
    return breakResult;
  }
  // A start runs on; a step ends halted.
  BOOL StartUserAppEx(DWORD start, DWORD, BOOL step, BOOL, BOOL* running) override {
    starts.push_back(start);
    *running = !step;
    return TRUE;
  }
  BOOL ReadCacheMmuInfo() override { return TRUE; }

  std::vector<DWORD> connects;
  BOOL connectRunning = FALSE;
  std::deque<DWORD> runStates;
  std::vector<BOOL> runStateRepeats;
  BOOL inReset = FALSE;
  int breaks = 0;
  BOOL breakResult = FALSE;
  std::vector<DWORD> starts;

  // ---- user streams: the target's bytes per channel ----
  // The host's bytes the target took; it takes at most targetTakes bytes a call.
  BOOL WriteUserStream(DWORD channel, DWORD length, const BYTE* data, DWORD* written) override {
    if (channel >= toTarget.size()) return FALSE;
    const DWORD n = std::min(length, targetTakes);
    writeCalls.push_back(length);
    toTarget[channel].insert(toTarget[channel].end(), data, data + n);
    *written = n;
    return TRUE;
  }
  // The target's bytes for the host, handed out as far as the caller's buffer goes.
  BOOL ReadUserStream(DWORD channel, DWORD size, BYTE* buffer, DWORD* read) override {
    if (channel >= toHost.size()) return FALSE;
    std::vector<BYTE>& bytes = toHost[channel];
    const DWORD n = std::min<DWORD>(size, static_cast<DWORD>(bytes.size()));
    std::copy_n(bytes.begin(), n, buffer);
    bytes.erase(bytes.begin(), bytes.begin() + n);
    *read = n;
    return TRUE;
  }
  std::array<std::vector<BYTE>, 4> toHost, toTarget;
  std::vector<DWORD> writeCalls;
  DWORD targetTakes = 0xFFFFFFFF;

  // ---- the rest fails ----
  BOOL ResetTarget(DWORD) override { return FALSE; }
  BOOL ReadValues(DWORD, DWORD, DWORD, const DWORD*, DWORD*, IZEBFlagArray*, BOOL*) override { return FALSE; }
  BOOL WriteBlock(DWORD, DWORD, DWORD, DWORD, const BYTE*, IZEBFlagArray*, BOOL*) override { return FALSE; }
  BOOL FillMemory(DWORD, DWORD, DWORD, DWORD, DWORD) override { return FALSE; }
  BOOL CopyMemory(DWORD, DWORD, DWORD, DWORD) override { return FALSE; }
  BOOL CalcCrc16(DWORD, DWORD, DWORD, WORD*) override { return FALSE; }
  BOOL StartUserApp(DWORD, DWORD, BOOL*) override { return FALSE; }
  BOOL IsUserAppRunning(BOOL*) override { return FALSE; }
  BOOL FamilyControl1() override { return FALSE; }
  BOOL FamilyControl2(DWORD, BOOL*) override { return FALSE; }
  BOOL EnableTimeMeasurement(BOOL) override { return FALSE; }
  BOOL PrepareTimeMeasurement(DWORD) override { return FALSE; }
  BOOL ReadTimeMeasurement(DWORD, DWORD*) override { return FALSE; }
  BOOL FlushCache(DWORD, DWORD, DWORD, DWORD, void*) override { return FALSE; }
  BOOL InvalidateCache(DWORD, DWORD, DWORD, DWORD, void*) override { return FALSE; }
  BOOL ResetTargetEx(DWORD, BOOL*) override { return FALSE; }
  BOOL StartMonExt(DWORD, const WORD*) override { return FALSE; }
  BOOL CheckMonExt(BOOL*, WORD*) override { return FALSE; }
  BOOL BreakMonExt() override { return FALSE; }
  BOOL ReadHwDebugRegs(DWORD*) override { return FALSE; }
  BOOL ReadCacheData(DWORD, DWORD, DWORD, DWORD, void*) override { return FALSE; }
  BOOL WriteCacheData(DWORD, DWORD, DWORD, DWORD, const void*) override { return FALSE; }
  BOOL ReadCacheTag(DWORD, DWORD, void*) override { return FALSE; }
  BOOL ReadCacheTagEx(DWORD, DWORD, DWORD, void*) override { return FALSE; }
  BOOL ReadTlb(DWORD, DWORD, void*) override { return FALSE; }
  BOOL ReadTlbEx(DWORD, DWORD, DWORD, void*) override { return FALSE; }
  BOOL ReadEtbReg(DWORD, DWORD*) override { return FALSE; }
  BOOL WriteEtbReg(DWORD, DWORD) override { return FALSE; }
  BOOL ReadEtbData(DWORD, DWORD*, DWORD) override { return FALSE; }
  BOOL WriteRegister64(DWORD, DWORD, DWORD) override { return FALSE; }

 private:
  DWORD m_context[kContextWords] = {};
};
