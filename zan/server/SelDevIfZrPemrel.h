// CSelDevIfZrPemrel: the family interface of the older 32-bit devices (below the reference part)
// and of the 16-bit families (Pemrel and Fennic). It speaks the IO-client protocol of the newer
// 32-bit interface (client selection by JTAG instruction 0xC0/0xC1 or QLK telegram 28, 4-bit IO
// instructions with acknowledges, status bits 6 and 7) to two kinds of client: a 32-bit client
// (kind 50: 32-bit addresses and data) and a 16-bit client (kind 22: 24-bit addresses, 16-bit
// data). The part of the device table decides the clients, the reset method and the timing.
//
// QLK reply errors (0xE010, 0xE012) report DEVICE_DATA, re-activate the link, send the wait-cycle
// telegram and re-initialise the selected client; 0xE001 goes back to the slot, which closes the
// access. Operations a client kind lacks (instruction pointer, special registers) answer 0xE002.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zan/server/SelBatchedResults.h"
#include "zan/server/SelDevIf.h"
#include "zan/server/SelDevIfZr.h"

// Client kinds, as the client-probe instruction reports them.
constexpr uint8_t ZRP_KIND_32 = 50;
constexpr uint8_t ZRP_KIND_16 = 22;

// IO instruction codes used only by this family (the others are those of SelDevIfZr.h).
constexpr uint32_t ZRP_IO_READ_IP = 12;      // 16-bit clients: the low half of the instruction pointer
constexpr uint32_t ZRP_IO_INSTRUCTION = 13;  // 16-bit clients: an instruction word

// Family flags.
constexpr uint32_t ZRP_FLAG_IR_RESET = 0x1;         // reset request through JTAG instruction 0x10
constexpr uint32_t ZRP_FLAG_NEW_RESET = 0x100;      // post-reset delay and reset with halt
constexpr uint32_t ZRP_FLAG_BIT12 = 0x1000;         // kept from the family table
constexpr uint32_t ZRP_FLAG_BIT13 = 0x2000;         // kept from the family table
constexpr uint32_t ZRP_FLAG_BLOCK_READ = 0x10000;   // QLK block reads with telegram 26
constexpr uint32_t ZRP_FLAG_SECOND_CLIENT = 0x1000000;  // probe a second client

// Client options.
constexpr uint32_t ZRP_CLIENT_SUPERVISOR_RESET = 0x1;  // the reset request through the supervisor
constexpr uint32_t ZRP_CLIENT_STATUS = 0x2;            // the client answers the status read
constexpr uint32_t ZRP_CLIENT_PROTECTION_REG = 0x100;  // register protection through 0xF000047C

// Max wait cycles: the default and the cap of this family.
constexpr uint32_t ZRP_MAX_WAIT_DEFAULT = 34;
constexpr uint32_t ZRP_MAX_WAIT_CAP = 80;
// The special-register window of the 16-bit clients (map 0, 2-byte transfers).
constexpr uint32_t ZRP_SFR_FIRST = 0x16BA1000;
constexpr uint32_t ZRP_SFR_LAST = 0x16BA10FF;
// The top of a 16-bit client's address space.
constexpr uint32_t ZRP_TOP_16 = 0xFFFFFF;

// Options of map 132 served here (address with its low 8 bits cleared).
constexpr uint32_t ZRP_OPT_IP = 0xB0100;
constexpr uint32_t ZRP_OPT_IOCONF2 = 0xC8600;

class CSelDevIfZrPemrel : public CSelDevIf {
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
  uint32_t GetId1() override { return id1_; }
  bool GetPostResetDelay(uint32_t* value) override;
  bool SetPostResetDelay(uint32_t value) override;
  // The plain accesses a packet starts with run as one probe batch: the word accesses of the
  // 16-bit client, or (over JTAG) the accesses of 32-bit clients, each queued as it would be on
  // its own; Read and Write then hand out their results in order. From an access whose results
  // do not all come back, the accesses run on their own again.
  void BeginPacket(const zan_packet_access* accesses, size_t count) override;
  void EndPacket() override;

  // What the family table chose, for the tests.
  struct Client {
    uint8_t number;
    uint8_t kind;
    uint8_t wordSize;
    uint32_t options;
    uint16_t config;
  };
  uint32_t Flags() const { return flags_; }
  const Client& ClientRecord(int n) const { return clients_[n]; }
  bool HasClient1() const { return hasClient1_; }
  uint32_t ResetHoldUs() const { return resetHoldUs_; }
  uint32_t MaxWaitCycles() const { return maxWait_; }
  bool ProtectedWrite() const { return protectedWrite_; }
  uint32_t WindowStart(int i) const { return windows_[i].first; }

 private:
  struct Window {
    uint32_t first, last;
  };

  bool Jtag() const;
  bool Sixteen(uint32_t n) const { return clients_[n].kind == ZRP_KIND_16; }
  uint32_t IoWidth(uint32_t n, uint32_t code) const;
  // Queue steps of client n (the widths by its kind); each answers a status.
  uint32_t QueueSelect(uint32_t n);
  uint32_t QueueIoWrite(uint32_t n, uint32_t code, uint32_t value);
  uint32_t QueueIoRead(uint32_t n, uint32_t code);
  uint32_t QueueTapReset();
  uint32_t TakeStatus(uint32_t* value, bool intoStatusByte) {
    return zr_take_io_status(access_, value, intoStatusByte ? &status_ : nullptr);
  }

  uint32_t ReadId(uint32_t* id, bool* present);
  uint32_t SendWaitCycles();
  uint32_t ReadActivation();
  uint32_t Reactivate();
  uint32_t ProbeSecondClient();
  uint32_t Reinit(uint32_t n);
  uint32_t ReinitOnce(uint32_t n);
  uint32_t Recover(uint32_t result);
  uint32_t Unlock(const uint32_t* key);

  uint32_t Reset(bool halt);
  uint32_t HaltingReset();
  uint32_t SupervisorReset(bool halt);
  uint32_t PrepareProtection();
  uint32_t PinReset(bool halt);
  uint32_t HaltAfterPinReset();
  uint32_t PlainReset(bool halt);

  bool Accepted(uint32_t n, uint32_t address, uint32_t count) const;
  uint32_t SpecialRegister(bool write, uint32_t address, uint8_t* buffer, uint16_t* done);
  uint32_t ReadChunk(uint32_t n, bool first, uint32_t address, uint32_t count, uint8_t* buffer, uint32_t* got);
  uint32_t WriteChunk(uint32_t n, bool first, uint32_t address, uint32_t count, const uint8_t* buffer,
                      uint32_t* got);
  // The halves of ReadChunk and WriteChunk: their steps queued on a batch, and their results
  // taken after it ran. The block telegrams of a read: words of each part.
  struct ReadParts {
    bool blocks;
    uint32_t words[9];
    uint32_t count;
  };
  void QueueReadChunk(JouBatch& b, uint32_t n, bool first, bool blocks, uint32_t address, uint32_t count,
                      ReadParts* parts);
  uint32_t TakeReadChunk(JouBatch& b, uint32_t n, bool first, const ReadParts& parts, uint32_t address, uint32_t count,
                         uint8_t* buffer, uint32_t* got);
  void QueueWriteChunk(JouBatch& b, uint32_t n, bool first, uint32_t address, uint32_t count, const uint8_t* buffer);
  uint32_t TakeWriteChunk(JouBatch& b, uint32_t n, bool first, uint32_t count, uint32_t* got);
  uint32_t WriteCode(uint32_t n, uint32_t count) const;
  // Writes of client n go through the protection command sequence.
  bool Guarded(uint32_t n) const;
  // An access that Access hands to Transfer as one chunk.
  bool PlainChunk(bool write, uint8_t map, uint32_t address, uint32_t count) const;
  // A read or write of any map: options, the special registers, memory.
  uint32_t Access(bool write, uint8_t map, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done,
                  uint8_t* status);
  // A whole transfer of client n in chunks; the reply-error handling is the caller's.
  uint32_t Transfer(bool write, uint32_t n, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done);
  // The answers of queued word reads (into buffer) and of an unguarded write (its address, the
  // units, the address again), with the bytes done.
  uint32_t TakeWordReads(uint32_t n, uint32_t code, uint32_t address, uint32_t count, uint8_t* buffer, uint32_t* got);
  uint32_t TakeWordWrites(uint32_t code, uint32_t units, uint32_t size, uint32_t count, uint32_t* got);
  bool Batchable(const zan_packet_access& a) const;
  // The two kinds of packet batch; the first answers whether it took any access.
  bool BeginWordBatch(const zan_packet_access* accesses, size_t count);
  void BeginChunkBatch(const zan_packet_access* accesses, size_t count);
  // The next access's result from the packet's batch, when it is the access the batch ran.
  bool FromBatch(bool write, uint8_t map, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done,
                 uint32_t* result);
  uint32_t Word(bool write, uint32_t n, uint32_t address, uint32_t* value);
  uint32_t OptionRead(uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done);
  uint32_t OptionWrite(uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done);
  uint32_t ProtectionUnlock(uint32_t n, bool unlock);
  uint32_t WatchdogAccess(uint32_t n, bool unlock);
  // Selects client n and runs `queue` (more IO steps) and `take` (their results) in one batch;
  // a failure reports DEVICE_DATA and goes through the reply-error handling.
  template <class Q, class T>
  uint32_t ClientSequence(uint32_t n, Q&& queue, T&& take);

  CJouDeviceAccess* access_ = nullptr;
  uint32_t interface_ = 0;
  uint32_t id_ = 0;
  uint32_t family_ = 0;
  const char* name_ = "";
  uint32_t id1_ = 0;
  uint32_t maxWait_ = ZRP_MAX_WAIT_DEFAULT;
  uint32_t current_ = 255;
  uint32_t secondClient_ = 0;
  Window windows_[4] = {};
  uint32_t resetHoldUs_ = 10000;
  uint32_t postResetDelay_ = 0;
  uint32_t flags_ = 0;
  Client clients_[2] = {};
  bool hasClient1_ = false;
  bool fennicFirst_ = false;
  bool fennic2_ = false;
  bool initialised_ = false;
  bool protectedWrite_ = false;
  // The protection password of a 16-bit client, read from the device by the unlock option; kept
  // in memory only, never traced.
  uint16_t password_ = 0;
  uint8_t status_ = 0;
  // The packet's batch of 16-bit word accesses, with the answer of one that failed in it.
  CSelBatchedResults words_;
  // The packet's batch of 32-bit clients' accesses.
  CSelBatchedResults chunks_;
};
