// The device handler of the 32-bit, the 16-bit and the newer 16-bit core families: target memory
// through the IO clients of the parts' debug bus master (one or two clients, each of the 32-bit
// kind 50 or the 16-bit kind 22), on JTAG and on the QLK wire alike. It derives its per-part
// parameters from the device table's groups, selects and configures the clients, reads and
// writes with the status checks of every IO instruction, recovers a client after a failed
// access, serves its own map-132 options, and resets, connects and unlocks the parts.
#pragma once

#include <cstdint>

#include "zan/chipserver/ChipDevIf.h"

// IO instruction codes of the clients.
enum : uint32_t {
  PRAV_IO_CONFIG = 0,
  PRAV_IO_SET_ADDRESS = 1,
  PRAV_IO_WRITE_BLOCK = 2,
  PRAV_IO_READ_BLOCK = 3,
  PRAV_IO_WRITE_WORD = 4,
  PRAV_IO_READ_WORD = 5,
  PRAV_IO_WRITE_HWORD = 6,
  PRAV_IO_READ_HWORD = 7,
  PRAV_IO_WRITE_BYTE = 8,
  PRAV_IO_SUPERVISOR = 11,
  PRAV_IO_READ_IP = 12,
  PRAV_IO_CONF2 = 13,
  PRAV_IO_SET_OJCONF = 14,
  PRAV_IO_CLIENT_ID = 15,
};

// Client kinds.
constexpr uint8_t PRAV_KIND_32 = 50;
constexpr uint8_t PRAV_KIND_16 = 22;

// Per-part flag bits.
enum : uint32_t {
  PRAV_F_JTAG_RESET_REQUEST = 1u << 0,  // the 16-bit family's reset request through IR 0x10
  PRAV_F_NEW_RESET = 1u << 8,           // reset sequences B and C, reset time
  PRAV_F_PULSE_TRAIN = 1u << 12,        // sequence C halts with the clock pulse train
  PRAV_F_T13 = 1u << 13,
  PRAV_F_READ_ID1 = 1u << 14,           // sequence B reads ID1
  PRAV_F_SECOND_CLIENT = 1u << 24,      // a second client may exist
};
// Client flag bits.
enum : uint32_t {
  PRAV_CF_HALT_BY_OJCONF = 1u << 0,  // sequence A sends the reset request through IO_SET_OJCONF
  PRAV_CF_STATUS = 1u << 1,          // the client answers IO_SUPERVISOR status
  PRAV_CF_T8 = 1u << 8,
};

// The data (write) or reply (read) width of an IO instruction for a client kind; 0 where the kind
// has none.
uint32_t prav_io_width(uint32_t code, uint8_t kind);

// The register window of the 16-bit clients (map 0, two bytes).
constexpr uint32_t PRAV_REGISTER_WINDOW = 0x16BA1000u;
// The highest reset time SetResetTime takes (microseconds).
constexpr uint32_t PRAV_MAX_RESET_TIME = 10000000u;
// SetResetTime's value that restores the family default.
constexpr uint32_t PRAV_DEFAULT_RESET_TIME = 0xAAAAAAAAu;
// How long the unlock polls a device that stays locked (milliseconds).
constexpr uint32_t PRAV_UNLOCK_MS = 2000;

class CChipDevIfPrav final : public CChipDevIf {
 public:
  struct Client {
    uint8_t number = 0;
    uint8_t kind = 0;
    uint8_t size = 0;
    uint32_t flags = 0;
    uint32_t config = 0;
  };

  uint32_t Attach(CJdaProbe* probe, uint32_t wireMode) override;
  uint32_t Detect(uint32_t* id, bool* identified, bool* changed) override;
  uint32_t InitDevice(const uint32_t* key, uint32_t option, uint8_t* error) override;
  uint32_t Read(uint8_t map, uint32_t address, uint16_t count, uint8_t* buf, uint16_t* done,
                uint8_t* error) override;
  uint32_t Write(uint8_t map, uint32_t address, uint16_t count, const uint8_t* buf, uint16_t* done,
                 uint8_t* error) override;
  const char* GetName() override;
  uint32_t GetMapCount(uint32_t* count) override;
  uint32_t GetId1() override { return id1_; }
  bool GetResetTime(uint32_t* value) override {
    *value = resetTime_;
    return true;
  }
  bool SetResetTime(uint32_t value) override;

  // The parameters Attach derived (tests check them against the device table).
  uint32_t Flags() const { return flags_; }
  const Client& ClientRecord(unsigned i) const { return clients_[i & 1]; }
  uint32_t HighestClient() const { return highest_; }

 private:
  // Batch steps.
  void Select(unsigned i);
  uint32_t QlkCheck();
  uint32_t Io(uint32_t code);
  uint32_t IoData(uint32_t code, uint32_t value);
  uint32_t Reply(uint32_t code, uint32_t* value);
  uint32_t Status(uint32_t code);
  void TakeStatus(uint32_t word);
  // Selects client i in a batch of its own when it is not current.
  uint32_t EnsureSelected(unsigned i);
  uint32_t Configure(unsigned i, uint32_t* statusWord);
  uint32_t ConfigureOnce(unsigned i, bool configFirst, uint32_t* statusWord);
  void Recover(uint32_t result);
  // Finds the second client (Detect and GetMapCount).
  uint32_t ProbeSecondClient();
  bool AccessAllowed(unsigned i, uint32_t address, uint16_t count) const;
  uint32_t ReadClient(unsigned i, uint32_t address, uint16_t count, uint8_t* buf, uint16_t* done);
  uint32_t WriteClient(unsigned i, uint32_t address, uint16_t count, const uint8_t* buf, uint16_t* done);
  uint32_t RegisterAccess(uint32_t address, uint8_t* readBuf, const uint8_t* writeBuf);
  void ReadOption(uint32_t address, uint16_t count, uint8_t* buf, uint16_t* done, uint8_t* error);
  void WriteOption(uint32_t address, uint16_t count, const uint8_t* buf, uint16_t* done, uint8_t* error);
  uint32_t WindowOption(unsigned i, bool open);
  uint32_t ResetA(bool halt);
  uint32_t ResetB(bool halt);
  uint32_t ResetC(bool halt);
  // Fetches the three replies of a supervisor, OJCONF, supervisor batch; the last result.
  uint32_t SupervisorReplies();
  void Unlock(const uint32_t* key);
  const Client& Cur() const { return clients_[current_ == 255 ? 0 : current_ & 1]; }

  CJdaProbe* probe_ = nullptr;
  uint32_t wire_ = JDA_WIRE_JTAG;
  uint32_t id_ = 0;
  uint32_t family_ = 0;
  uint32_t id1_ = 0;
  uint32_t flags_ = 0;
  uint32_t resetTime_ = 0;
  uint32_t highest_ = 0;
  Client clients_[2];
  uint8_t current_ = 255;
  bool windowMode_ = false;
  uint16_t windowCode_ = 0;
  uint8_t status_ = 0;
};
