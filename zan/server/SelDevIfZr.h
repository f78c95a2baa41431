// CSelDevIfZr: the family interface of the newer 32-bit devices. It reaches memory through the
// bus-master port of the on-chip debug block, which offers up to two IO clients (map 0 is client
// 0, map 1 client 1). Each client takes 4-bit IO instructions with a data field, over JTAG
// (instruction 0xC0 selects a client, 0xC1 talks to it) or as QLK telegrams (telegram 28 selects
// a client). The interface resets and halts the device, unlocks a locked debug port with the
// client's key, serves the options of map 132 and lowers the clock for slow address ranges.
//
// QLK reply errors (0xE010 no reply, 0xE012 bad reply) re-initialise the current client, with the
// activation telegrams when needed, and report DEVICE_DATA; 0xE001 goes back to the slot.
#pragma once

#include <cstdint>

#include "zan/server/SelBatchedResults.h"
#include "zan/server/SelDevIf.h"

class JouBatch;

// IO instruction codes of a client.
constexpr uint32_t ZR_IO_CONFIG = 0;       // write, 12 bits
constexpr uint32_t ZR_IO_ADDRESS = 1;      // write, 32
constexpr uint32_t ZR_IO_WRITE_WORD = 2;   // write, 32
constexpr uint32_t ZR_IO_READ_BLOCK = 3;   // read, 32
constexpr uint32_t ZR_IO_COMDATA = 4;      // write, 32
constexpr uint32_t ZR_IO_READ_WORD = 5;    // read, 32
constexpr uint32_t ZR_IO_WRITE_HALF = 6;   // write, 32
constexpr uint32_t ZR_IO_READ_HALF = 7;    // read, 32
constexpr uint32_t ZR_IO_WRITE_BYTE = 8;   // write, 32
constexpr uint32_t ZR_IO_STATUS = 11;      // read, 16
constexpr uint32_t ZR_IO_SUPERVISOR = 14;  // write, 16
constexpr uint32_t ZR_IO_PROBE = 15;       // read, 16

// IO status bits.
constexpr uint32_t ZR_STATUS_RESET = 0x40;
constexpr uint32_t ZR_STATUS_LOCKED = 0x80;
// The fetched IO status word (0 when the fetch fails); with `status`, its reset and locked bits
// are ORed into that status byte as DEVICE_RESET and DEVICE_LOCKED.
uint32_t zr_take_io_status(CJouDeviceAccess* access, uint32_t* value, uint8_t* status);
// Supervisor commands.
constexpr uint32_t ZR_SUPERVISOR_RESET = 0x4501;
constexpr uint32_t ZR_SUPERVISOR_RESET_HALT = 0x4503;

// Max wait cycles of the QLK telegram timing: default and range.
constexpr uint32_t ZR_MAX_WAIT_DEFAULT = 34;
constexpr uint32_t ZR_MAX_WAIT_MIN = 12;
constexpr uint32_t ZR_MAX_WAIT_MAX = 248;
// Key loop bound (ms) and the post-reset delay (µs).
constexpr uint32_t ZR_KEY_TIMEOUT_MS = 2500;
constexpr uint32_t ZR_POST_RESET_DELAY = 400;
constexpr uint32_t ZR_POST_RESET_DELAY_MAX = 10000;
// The QLK block telegrams carry at most this many bytes (a count field of 0).
constexpr uint32_t ZR_BLOCK_MAX = 1024;

// Options of map 132 (address with its low 8 bits cleared).
constexpr uint32_t ZR_OPT_PROTECTION_UNLOCK = 0xA0100;
constexpr uint32_t ZR_OPT_PROTECTION_LOCK = 0xA0200;
constexpr uint32_t ZR_OPT_RESYNC_COUNT = 0xA1800;
constexpr uint32_t ZR_OPT_SUPERVISOR = 0xC8100;
constexpr uint32_t ZR_OPT_IOINFO = 0xC8200;
constexpr uint32_t ZR_OPT_IOCONF = 0xC8300;
constexpr uint32_t ZR_OPT_MAX_WAIT_CYCLES = 0xC8400;
constexpr uint32_t ZR_OPT_SHIFT_PROTECTION = 0xC8500;
constexpr uint32_t ZR_OPT_OJCONF = 0xC8700;
constexpr uint32_t ZR_OPT_COMDATA = 0xC8800;
constexpr uint32_t ZR_OPT_LIST_MODE = 0x3AF18300;
// The register protection word and the values that unlock and lock it.
constexpr uint32_t ZR_PROTECTION_ADDRESS = 0xF000047C;
constexpr uint32_t ZR_PROTECTION_UNLOCK = 0xC0;
constexpr uint32_t ZR_PROTECTION_LOCK = 0x40;

class CSelDevIfZr : public CSelDevIf {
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
  // Over JTAG, the plain accesses a packet starts with run as one probe batch, each queued as it
  // would be on its own; Read and Write then hand out their results in order. From an access
  // whose results do not all come back, the accesses run on their own again.
  void BeginPacket(const zan_packet_access* accesses, size_t count) override;
  void EndPacket() override;

  // State the tests look at.
  uint32_t MaxWaitCycles() const { return maxWait_; }
  uint32_t ResyncCount() const { return resyncs_; }
  uint16_t ClientConfig(int n) const { return clients_[n].config; }

 private:
  struct Client {
    uint8_t number;
    uint8_t wordSize;
    uint16_t config;
  };
  struct Window {
    uint32_t first, last, hz;
  };

  bool Jtag() const;
  bool Xwp() const;
  // Queue steps; each answers a status.
  uint32_t QueueSelect(uint32_t n);
  uint32_t QueueActivation();
  uint32_t QueueIoWrite(uint32_t code, uint32_t value);
  uint32_t QueueIoRead(uint32_t code);
  // Result steps.
  uint32_t ReadActivationReplies();
  uint32_t ReadSelectReply();
  uint32_t TakeStatus(uint32_t* value, bool intoStatusByte) {
    return zr_take_io_status(access_, value, intoStatusByte ? &status_ : nullptr);
  }

  uint32_t ReadId(uint32_t* id, bool* present);
  uint32_t ReadIdJtag(uint32_t* id, bool* present);
  uint32_t ReadIdQlk(uint32_t* id, bool* present);
  uint32_t ProbeSecondClient();
  uint32_t Reinit(bool activate, uint32_t n);
  uint32_t Reset(bool keyPresent, bool halt);
  uint32_t Unlock(const uint32_t* key, uint32_t option);
  // The reply-error handling of reads, writes and options: `result` in, the result to return out.
  uint32_t Recover(uint32_t result);

  uint32_t ReadPart(uint32_t n, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done);
  uint32_t WritePart(uint32_t n, uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done);
  // The word paths of ReadPart and WritePart: their steps queued on a batch, and their results
  // taken after it ran.
  void QueueReadWords(JouBatch& b, uint32_t n, uint32_t address, uint16_t count);
  void TakeReadWords(JouBatch& b, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done);
  void QueueWriteWords(JouBatch& b, uint32_t n, uint32_t address, uint16_t count, const uint8_t* buffer);
  void TakeWriteWords(JouBatch& b, uint16_t count, uint16_t* done);
  uint32_t ReadBlock(uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done, uint32_t slow);
  uint32_t WriteBlock(uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done);
  uint32_t OptionRead(uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done);
  uint32_t OptionWrite(uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done);
  // Selects client `n`, reads its status and runs `queue` (more IO steps) and `take` (their results).
  template <class Q, class T>
  uint32_t ClientSequence(uint32_t n, bool statusIntoByte, Q&& queue, T&& take);
  uint32_t WindowClock(uint32_t n, uint32_t address) const;

  CJouDeviceAccess* access_ = nullptr;
  uint32_t interface_ = 0;
  uint32_t maxWait_ = ZR_MAX_WAIT_DEFAULT;
  uint32_t current_ = 255;
  Client* record_ = nullptr;
  uint32_t secondClient_ = 0;
  uint32_t resyncs_ = 0;
  uint32_t id_ = 0;
  const char* name_ = "";
  uint32_t id1_ = 0;
  bool extraActivation_ = false;
  bool probeSecond_ = true;
  Client clients_[2] = {{1, 4, 0x00C1}, {2, 4, 0x00C1}};
  Window windows_[3] = {{0xF8800000, 0xF885FFFF, 3000000},
                        {0xFF110000, 0xFF11FFFF, 3000000},
                        {0xA3000000, 0xAF11FFFF, 10000000}};
  uint32_t resetHoldUs_ = 10000;
  uint32_t postResetDelay_ = ZR_POST_RESET_DELAY;
  uint8_t status_ = 0;
  CSelBatchedResults batched_;
};
