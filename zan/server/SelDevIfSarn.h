// CSelDevIfSarn: the family interface of the Cortex-M devices (the Sarn series and other parts
// with an ARM Cortex-M core). It reaches the device through the ARM debug interface: a debug
// port (the JTAG-DP, or an SW-DP over the probe's QLK or XWP pins) and the memory access port at
// AP 0. Memory is address map 0; the core is reset and halted through its debug registers.
//
// On JTAG the chain holds the ARM debug port's TAP (4-bit instruction register, nearest TDO) and
// one more TAP (8-bit instruction register); both are shifted as one 12-bit instruction with the
// ARM TAP's in bits 0-3. A DPACC or APACC scan is 36 bits: the 35-bit request (RnW in bit 0,
// A[3:2] in bits 1-2, the data in bits 3-34) and the other TAP's bypass bit; the acknowledge
// comes back in the low three bits.
//
// Reads through the debug port are posted: the result of a read carries the data of the read
// before it, so every read sequence ends with a repeated read. Each transfer ends with two
// CTRL/STAT reads; a sticky error flag there reports DEVICE_DATA and is cleared before the next
// transfer.
#pragma once

#include <cstdint>
#include <vector>

#include "zan/probe/JouBatch.h"
#include "zan/server/SelDevIf.h"

// JTAG instructions of the two-TAP chain (ARM TAP in bits 0-3).
constexpr uint32_t SARN_IR_IDCODES = 0x04E;  // both ID codes
constexpr uint32_t SARN_IR_DPACC = 0xFFA;
constexpr uint32_t SARN_IR_APACC = 0xFFB;
constexpr uint32_t SARN_IR_BYPASS = 0xFFF;
constexpr uint32_t SARN_IR_KEY = 0x62F;      // the other TAP's key register
constexpr uint32_t SARN_IR_BITS = 12;
constexpr uint32_t SARN_ACC_BITS = 36;

// Debug port registers (byte addresses) and the access port's.
constexpr uint32_t SARN_DP_IDR = 0x0;       // DPIDR to read, ABORT to write
constexpr uint32_t SARN_DP_CTRL_STAT = 0x4;
constexpr uint32_t SARN_DP_SELECT = 0x8;
constexpr uint32_t SARN_DP_RDBUFF = 0xC;
constexpr uint32_t SARN_AP_CSW = 0x00;
constexpr uint32_t SARN_AP_TAR = 0x04;
constexpr uint32_t SARN_AP_DRW = 0x0C;

// Acknowledge of a JTAG-DP scan that was taken (OK/FAULT).
constexpr uint32_t SARN_ACK_OK = 2;
// CTRL/STAT: debug and system power-up requests with the sticky flags written one to clear; the
// value a clean port reads (requests and acknowledges set; READOK ignored).
constexpr uint32_t SARN_CTRL_STAT_POWER_UP = 0x50000032;
constexpr uint32_t SARN_CTRL_STAT_CLEAN = 0xF0000000;
constexpr uint32_t SARN_CTRL_STAT_READOK = 1u << 6;
constexpr uint32_t SARN_CTRL_STAT_STICKYERR = 1u << 5;
// ABORT on the SW-DP: every sticky flag cleared; DAPABORT alone.
constexpr uint32_t SARN_ABORT_CLEAR_STICKY = 0x1E;
constexpr uint32_t SARN_ABORT_DAPABORT = 0x1;

// MEM-AP control words: 8-, 16- and 32-bit transfers, and words with single auto-increment.
constexpr uint32_t SARN_CSW_BYTE = 0xA3000000;
constexpr uint32_t SARN_CSW_HALF = 0xA3000001;
constexpr uint32_t SARN_CSW_WORD = 0xA3000002;
constexpr uint32_t SARN_CSW_BLOCK = 0xA3000012;
// TAR's auto-increment is only guaranteed inside a block of this size.
constexpr uint32_t SARN_TAR_BLOCK = 0x400;

// Cortex-M debug registers and the values the reset writes.
constexpr uint32_t SARN_DHCSR = 0xE000EDF0;
constexpr uint32_t SARN_AIRCR = 0xE000ED0C;
constexpr uint32_t SARN_DHCSR_HALT = 0xA05F0003;   // DBGKEY, C_DEBUGEN, C_HALT
constexpr uint32_t SARN_DHCSR_DEBUG = 0xA05F0001;  // DBGKEY, C_DEBUGEN
constexpr uint32_t SARN_DHCSR_OFF = 0xA05F0000;    // DBGKEY only
constexpr uint32_t SARN_AIRCR_SYSRESETREQ = 0x05FA0004;

// ID codes: the ARM JTAG-DP, and the ARM SW-DP identifiers (low 28 bits).
constexpr uint32_t SARN_JTAG_DP_IDCODE = 0x4BA00477;
constexpr uint32_t SARN_SW_DP_IDS[] = {0x0BA01477, 0x0BB11477};
// The pattern shifted through the bypassed chain when the first TAP is not an ARM debug port.
constexpr uint32_t SARN_BYPASS_PATTERN = 0x12345678;

// Post-reset delay in microseconds: default and ceiling.
constexpr uint32_t SARN_POST_RESET_DELAY = 700;
constexpr uint32_t SARN_POST_RESET_DELAY_MAX = 10000;
// The clock the reset runs at (Hz).
constexpr uint32_t SARN_RESET_CLOCK = 800000;

// Accesses of map 0 that the MEM-AP can do: one byte, a halfword at an even address, or whole
// words at a word address.
bool sarn_access_ok(uint32_t address, uint32_t count);
// The bytes of a block access at `address` that stay inside one TAR block.
uint32_t sarn_part_length(uint32_t address, uint32_t count);

class CSelDevIfSarn : public CSelDevIf {
 public:
  void SetDeviceAccess(CJouDeviceAccess* access) override;
  uint32_t Identify(uint8_t* present, uint8_t* changed) override;
  uint32_t Init(const uint32_t* key, uint32_t option, uint8_t* status) override;
  uint32_t Read(uint8_t map, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done,
                uint8_t* status) override;
  uint32_t Write(uint8_t map, uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done,
                 uint8_t* status) override;
  const char* GetDeviceName() override { return name_; }
  uint32_t GetMapCount(uint32_t* count) override;
  uint32_t GetId1() override { return 0; }
  bool GetPostResetDelay(uint32_t* value) override;
  bool SetPostResetDelay(uint32_t value) override;
  // The accesses of map 0 announced together (the start of a packet, or of several packets a
  // client sent one after another, to which AddToPacket adds those that arrived since) run as
  // probe batches, each as many accesses as its results fit in, run when its first access is
  // asked for; their results answer the Read and Write calls that follow, in order, up to the
  // first access that failed in a batch (it and the rest run on their own, as without the
  // batch).
  void BeginPacket(const zan_packet_access* accesses, size_t count) override;
  void AddToPacket(const zan_packet_access* accesses, size_t count) override;
  void EndPacket() override;
  bool TakesListsTogether() const override { return true; }

  uint32_t JtagId() const { return id_; }
  bool Initialised() const { return initialised_; }

 private:
  // What the walk over a batch's results does with one transaction's result.
  enum class Use : uint8_t {
    Ack,       // its acknowledge only
    Data,      // a read whose value is word `index` of the transfer, counted as 4 bytes
    Counted,   // a block write: 4 bytes counted
    CtrlStat,  // a CTRL/STAT read: its value is the one the sticky test looks at
  };
  struct Pending {
    Use use;
    uint16_t index;
  };
  struct Result {
    uint32_t status;  // 0, or why the transaction failed (0xE010 for a wrong acknowledge)
    uint32_t value;
  };
  // What a transfer's batch came to.
  struct Outcome {
    uint32_t counted = 0;   // bytes counted before the first failed result
    bool complete = false;  // every result was good
  };

  bool Jtag() const;
  void Begin();
  // The queue steps below go into `batch_`, whose status keeps the first failure; Collect
  // answers it before anything is executed.
  // Queue one debug port or access port transaction (JTAG: a DPACC or APACC scan after the
  // instruction it needs; SWD: a packet).
  void QueueAccess(bool ap, bool read, uint32_t reg, uint32_t value, Use use, uint16_t index);
  void QueueDp(bool read, uint32_t reg, uint32_t value = 0, Use use = Use::Ack, uint16_t index = 0) {
    QueueAccess(false, read, reg, value, use, index);
  }
  void QueueAp(bool read, uint32_t reg, uint32_t value = 0, Use use = Use::Ack, uint16_t index = 0) {
    QueueAccess(true, read, reg, value, use, index);
  }
  // An access port register write with its bank selected first through SELECT.
  void QueueApSelected(uint32_t reg, uint32_t value);
  // A DRW read; on JTAG it follows a 1 µs wait, so that the bus transfer is done.
  void QueueDrwRead(Use use = Use::Ack, uint16_t index = 0);
  // The two CTRL/STAT reads that end a transfer (the second carries the value).
  void QueueCtrlStatReads();
  // The debug port start of a reset: line activation and ID read (SWD) or TAP reset with the
  // device key (JTAG), power-up, the word CSW and DHCSR's address.
  void QueueDebugPortStart();
  // Executes the batch (unless queueing failed: that status) and collects one result per
  // queued transaction.
  uint32_t Collect(std::vector<Result>* results);
  // Executes a transfer's batch and walks its results; a failed result runs the error recovery
  // and ends the walk, else the sticky test runs on the last CTRL/STAT value.
  uint32_t Transfer(uint32_t* words, Outcome* outcome, uint8_t* status);
  uint32_t StickyTest(uint32_t ctrlStat, uint8_t* status);
  uint32_t Recover(uint8_t* status);
  uint32_t Reset(bool halt);
  // Read and Write: the option map, the accepted counts, and blocks part by part.
  uint32_t Access(bool write, uint8_t map, uint32_t address, uint16_t count, uint8_t* in, const uint8_t* out,
                  uint16_t* done, uint8_t* status);
  // The transactions of one access of up to four bytes (a write writes `value`), of a block
  // read inside one TAR block (its words are Data `first` on), of a block write inside one.
  void QueueSmall(bool write, uint32_t address, uint16_t count, uint32_t value);
  void QueueReadBlock(uint32_t address, uint32_t count, uint16_t first);
  void QueueWriteBlock(uint32_t address, uint32_t count, const uint8_t* buffer);
  uint32_t ReadSmall(uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done, uint8_t* status);
  uint32_t ReadBlock(uint32_t address, uint32_t count, uint8_t* buffer, uint16_t* done, uint8_t* status);
  uint32_t WriteSmall(uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done, uint8_t* status);
  uint32_t WriteBlock(uint32_t address, uint32_t count, const uint8_t* buffer, uint16_t* done, uint8_t* status);
  uint32_t Option(bool write, uint32_t address, uint16_t count, uint16_t* done, uint8_t* status);

  CJouDeviceAccess* access_ = nullptr;
  uint32_t interface_ = 0;
  uint32_t id_ = 0;
  const char* name_ = "Unknown Device";
  bool initialised_ = false;
  // The announced accesses (a write's bytes at `at` in kept_), the results of those run so far
  // (the bytes each wrote or read at `at` in kept_), and the next one to answer.
  struct Announced {
    bool write;
    uint32_t address;
    uint16_t count;
    size_t at;
  };
  struct Batched {
    size_t at;
  };
  std::vector<Announced> announced_;
  std::vector<Batched> batched_;
  std::vector<uint8_t> kept_;
  size_t next_ = 0;
  bool announcing_ = false;  // accesses may still be added
  static bool Batchable(const zan_packet_access& a);
  // The results an access queues (one per debug port transaction).
  static size_t ResultsOf(const Announced& a);
  // Runs the announced accesses from next_ on as one probe batch; from the first that failed on,
  // the announcement ends there.
  void RunNextBatch();
  // Runs announced accesses [first, last) as one probe batch and keeps their results; false from
  // the first access that failed (nothing of it or after it kept).
  bool RunBatch(size_t first, size_t last);
  // True (and the call answered) when the next announced access is this one and its batch ran.
  bool FromBatch(bool write, uint32_t address, uint16_t count, uint8_t* in, const uint8_t* out, uint16_t* done);
  uint32_t postResetDelay_ = SARN_POST_RESET_DELAY;
  uint32_t key_[4] = {};

  // The batch being built: its sticky status, the JTAG instruction in force (none at the start
  // of a batch) and one entry per queued transaction.
  JouBatch batch_;
  uint32_t ir_ = 0;
  std::vector<Pending> pending_;
};
