// Faults injected into the model, from the board file's [faults] section or the control channel.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct Faults {
  // Bridge: the next `linkLostAfter`-th matching call answers status 4 (I/O error) and drops its
  // handle, as an unplugged probe does. `linkLostOp` is "write", "read", "queue" or "any".
  unsigned linkLostAfter = 0;
  std::string linkLostOp = "write";
  // Bridge: READ answers at most `shortReadMax` bytes, for the next `shortReadCount` reads.
  uint32_t shortReadMax = 0;
  unsigned shortReadCount = 0;
  // JTAG: TDO held at a level (no target, or a broken cable): -1 = not stuck.
  int tdoStuck = -1;
  // IO clients: the next `ioNoAck` IO instructions are not acknowledged, the next `ioBadEcho` IO
  // scans echo a wrong code.
  unsigned ioNoAck = 0;
  unsigned ioBadEcho = 0;
  // 32-bit core, and the 16-bit core's debug unit: the next `noHalt` halts (of any cause) do not
  // happen.
  unsigned noHalt = 0;
  // 32-bit core 0 on a board with a monitor: the next `inMonitor` halts leave it in the monitor.
  unsigned inMonitor = 0;
  // QLK: the next N replies carry a wrong CRC, are lost, or come after every read window.
  unsigned qlkCrc = 0;
  unsigned qlkSilent = 0;
  unsigned qlkLate = 0;
  // XWP: the next N replies carry a short pulse of the other level, or are lost.
  unsigned xwpGlitch = 0;
  unsigned xwpSilent = 0;
  // Serial target: the next N bytes it sends are garbled (after letting `serGarbleAfter` bytes
  // pass), the next N block sums are wrong; a silent bootstrap loader answers nothing.
  unsigned serGarble = 0, serGarbleAfter = 0, monSum = 0;
  bool bslSilent = false;
  // The 8-bit bootstrap loader: its answer to the synchronisation comes this many ms late; the next
  // N blocks are answered with a checksum error.
  unsigned bslLateMs = 0, bslChecksum = 0;
  // Communication-device probe: the next `count` commands CODE (0: until cleared) answer a status
  // of their own; a connect answers cold start, reports test mode or an ETK; the link drops.
  struct CommDevStatus {
    uint16_t status;
    unsigned count;
  };
  std::map<uint16_t, CommDevStatus> cdStatus;
  bool cdColdStart = false, cdTestMode = false, cdEtk = false, cdDrop = false;
  // USB box bridge: the next N bulk transfers answer I/O error; the box of the next N transfers
  // leaves during them; the next N box replies carry type 0xD4, are cut across two reads, or
  // follow two filler words.
  unsigned usbFail = 0, usbGone = 0, boxBadHead = 0, boxSplit = 0, boxFiller = 0;
  // USB box: the next N IN reads that find nothing to send bring a packet head of type 0xD4 (a
  // box that sends garbage of its own).
  unsigned boxBabble = 0;
  // USB probe firmware (map 133): the next N commands at an address fail with DEVICE_ACCESS; a
  // restart takes this many milliseconds (-1: the box's restart_ms); a restarted probe stays away.
  std::map<uint32_t, unsigned> probeFlashFail;
  int probeRestartMs = -1;
  bool probeNoRestart = false;
  // 8-bit monitor: the next N answers carry a wrong checksum or a wrong address echo; a silent
  // monitor answers nothing; a long operation delays its byte's echo by `longOpWords` words
  // (-1: the board's [bravel] long_op).
  unsigned monChecksum = 0;
  unsigned monEcho = 0;
  bool monSilent = false;
  int longOpWords = -1;
  // DAP: the next `dapWait` DPACC/APACC scans answer WAIT.
  unsigned dapWait = 0;
  // DAP: while nSRST is low the debug port does not answer (acknowledge 0b111).
  bool noDapInReset = false;
  // Bus: accesses that touch a range fault as unmapped memory does; a range with a count faults
  // that many accesses and then lifts (a part that answers again after a while). A range with an
  // arming address faults only from the first access that touches that address on (a failure at
  // a chosen moment: after the host wrote a buffer, say).
  struct Range {
    uint32_t base;
    uint32_t size;
    unsigned count = 0;  // 0: until cleared
    bool armed = true;
    uint32_t armAt = 0;
  };
  std::vector<Range> busFaults;

  // Flash driver, by command code: a result code answered instead of doing the command, and a
  // time that replaces the board's; `count` commands long, 0 = until cleared.
  struct DriverResult {
    uint16_t code;
    unsigned count;
  };
  struct DriverTime {
    uint64_t us;
    unsigned count;
  };
  std::map<uint16_t, DriverResult> driverResults;
  std::map<uint16_t, DriverTime> driverTimes;
  unsigned driverBitFlips = 0;  // the next N Programs leave one bit of their first byte flipped
  unsigned driverHangs = 0;     // the next N driver starts never halt

  bool BusFault(uint32_t addr, unsigned size) {
    for (Range& r : busFaults)
      if (!r.armed && r.armAt >= addr && r.armAt - addr < size) r.armed = true;
    for (auto r = busFaults.begin(); r != busFaults.end(); ++r) {
      if (!r->armed) continue;
      if (static_cast<uint64_t>(addr) + size <= r->base || addr >= static_cast<uint64_t>(r->base) + r->size) continue;
      if (r->count > 0 && --r->count == 0) busFaults.erase(r);
      return true;
    }
    return false;
  }
};

}  // namespace sim
