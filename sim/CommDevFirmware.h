// The firmware of the probe behind the communication device (sim/boards/MAKER-DEVICES.md,
// "Communication-device probe"): it answers the probe commands of the command channel and the
// trace channel by acting on the board's device through the model the probe wires reach: the
// IO-client block (so the lock, bus faults and slow windows hold), the bus behind it, the cores'
// debug windows, the bus-master block with the trigger switch, the co-processor and the system
// timer. One firmware per command channel of a communication device (a connection of the link):
// the first channel's is the device's own (connect resets, trace channel), a channel opened beside
// it serves another core of the device (a slave core's port) and leaves the resets to the first.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/Model.h"

namespace sim {

class CommDevFirmware {
 public:
  using Bytes = std::vector<uint8_t>;
  // Probe statuses the firmware answers (the rest come from the fault `cd-status`).
  static constexpr uint16_t kOk = 0, kRunning = 1, kFailed = 0x8000, kBadInitCommand = 0x8002,
                            kInitCommandFailed = 0x8003, kPartly = 0x8009, kBadArgument = 0x800D,
                            kUnknownRequest = 0x800F, kNotConnected = 0x8011, kBadChannel = 0x8015,
                            kBadAccessMode = 0x8018, kSetBreakpointFailed = 0xC009, kDbgsrReadFailed = 0xC005,
                            kCantBreak = 0xC014, kColdStart = 0xC028;
  static constexpr unsigned kStreams = 4;
  static constexpr size_t kContextBytes = 156, kRunStateBytes = 208, kConnectReplyBytes = 216, kResetReplyBytes = 188,
                          kTraceRecordBytes = 10, kMaxTraceRecords = 4096, kMaxSamples = 1024;

  CommDevFirmware(Model& model, uint32_t maxParam, uint32_t maxReply, bool beside = false);

  // One command of the command channel (`trace`: of the trace channel). Returns the probe status;
  // `reply` gets the reply bytes.
  uint16_t Command(uint16_t code, const Bytes& param, const Bytes& data, Bytes* reply, bool trace = false);

  bool Connected() const { return connected_; }

 private:
  struct InitCmd {
    uint16_t id, args;
    uint32_t arg[3];
  };
  struct Sample {
    uint32_t flags, seq, pc;
  };
  struct Registration {
    uint32_t params[3];
    std::deque<Sample> samples;
    uint32_t seq = 0;
  };

  uint16_t Dispatch(uint16_t code, const Bytes& param, const Bytes& body, Bytes* reply);
  uint16_t TraceChannel(uint16_t code, const Bytes& param, Bytes* reply);
  uint16_t ExpressionTrace(uint16_t code, const Bytes& param, const Bytes& body, Bytes* reply);
  uint16_t Connect(const Bytes& p, Bytes* reply);
  uint16_t Reset(const Bytes& p, Bytes* reply);
  uint16_t Go(const Bytes& p, Bytes* reply);
  uint16_t ReadList(const Bytes& p, const Bytes& body, Bytes* reply);
  uint16_t ReadBlock(const Bytes& p, Bytes* reply);
  uint16_t WriteEntries(const Bytes& body, uint16_t count, unsigned width, bool isProtected);
  uint16_t Stream(bool write, const Bytes& p, const Bytes& body, Bytes* reply);
  uint16_t Triggers(bool set, const Bytes& p, Bytes* reply);
  uint16_t Routine(bool start, const Bytes& p, Bytes* reply);
  uint16_t Pvx(uint16_t code, const Bytes& p, Bytes* reply);
  uint16_t Emem(const Bytes& p, Bytes* reply);

  // The device through client 0 of the IO-client block. Host accesses run at the host's JTAG
  // clock (slow windows answer too late above their limit); the firmware's own sequences at a
  // clock each window takes.
  bool IoWrite(unsigned code, uint32_t value);
  bool IoRead(unsigned code, uint32_t* value);
  bool ReadWord(uint32_t addr, uint32_t* value);
  bool WriteWord(uint32_t addr, uint32_t value);
  bool Read(uint32_t addr, unsigned width, uint32_t* value);
  bool Write(uint32_t addr, unsigned width, uint32_t value);
  bool ReadBytes(uint32_t addr, size_t count, Bytes* out, std::vector<bool>* failed);
  bool WriteBytes(uint32_t addr, const uint8_t* data, size_t count);
  uint16_t IoStatus();
  void Prepare();  // unlock with the part's key and enable debug, as after every reset
  bool DoReset(bool halt, uint16_t* stateFlags);
  bool ExecuteList(const std::vector<InitCmd>& list);
  bool StoreList(const Bytes& p, std::vector<InitCmd>* list, uint16_t* status);
  uint32_t Dbgsr();
  bool Halted() { return (Dbgsr() & 2U) != 0; }
  bool HaltCore();
  bool GoCore();
  bool GoWaits();  // the connected core's go waits for the trigger switch's start trigger
  void Context(Bytes* out, size_t at);
  void RunState(Bytes* reply);
  void Snapshot(uint32_t out[3]);
  void Batch();
  void TakeSamples();
  uint32_t CoreReg(uint32_t offset) const { return coreBase_ + offset; }

  Model& model_;
  Trace& trace_;
  uint32_t maxParam_, maxReply_;
  bool beside_;        // a further command channel: its connect makes no reset
  bool host_ = false;  // the access being made is the host's (runs at its clock)
  uint32_t clockKhz_ = 10000;
  bool connected_ = false;
  uint32_t coreBase_ = 0, stmBase_ = 0, vglBase_ = 0, connectFlags_ = 0;
  std::vector<uint16_t> resetWords_;
  std::vector<InitCmd> initList_, haltList_, startList_;
  // The last partial read: its element count and failed elements.
  std::vector<bool> errorMap_;
  uint32_t lastFailAddr_ = 0;
  uint16_t lastError_ = 0;
  uint32_t streamAddr_[kStreams] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  uint32_t lastStart_ = 0;
  bool onHaltPending_ = false, timing_ = false, startValid_ = false, stopValid_ = false, wasHalted_ = true;
  uint32_t startSnap_[3] = {}, stopSnap_[3] = {};
  uint16_t setupFlags_ = 0;
  bool arbitration_ = false;
  Bytes records_;                                      // 0x42D: kept and echoed
  std::vector<std::pair<uint32_t, uint32_t>> dcache_;  // 0x433: kept
  // The routine's saved context (D0-D15, A0-A15, PC) while it runs.
  bool routine_ = false;
  uint32_t routineSave_[33] = {};
  // The trace channel: 10-byte records of the master core's PC while it runs.
  bool traceOpen_ = false, traceOn_ = false;
  uint32_t traceConfig_ = 0, traceFirst_ = 0, traceLost_ = 0;
  std::deque<Bytes> traceRecords_;
  // The expression trace's registrations (program-counter samplers), by handle.
  std::map<uint32_t, Registration> samplers_;
  uint32_t nextHandle_ = 1;
};

}  // namespace sim
