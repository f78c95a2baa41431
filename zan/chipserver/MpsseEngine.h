// The MPSSE command engine of the USB chip server: turns JTAG steps into MPSSE command bytes of
// channel A of an FT2232, collects them in one command buffer, sends the buffer in one go and
// hands back the bits read, aligned to whole bytes.
//
// A batch is built in memory (MpsseBegin, steps, MpsseExecute); nothing reaches the chip before
// MpsseExecute or MpsseSend. The engine keeps the TAP controller's state across batches and walks
// it with the TMS sequences of one fixed table. Results are 0, a D2XX status passed on, or one of
// the MPSSE_ERR codes below; the engine never retries by itself.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/devices/Ftd2xx.h"

// Engine result codes besides 0 and the D2XX statuses.
enum : uint32_t {
  MPSSE_ERR_NO_CHANNEL_A = 2,
  MPSSE_ERR_TIMEOUT = 20,
  MPSSE_ERR_SYNC = 21,
  MPSSE_ERR_NO_SUCH_INDEX = 22,
  MPSSE_ERR_NO_DESCRIPTION_BUFFER = 23,
  MPSSE_ERR_DESCRIPTION_TOO_LONG = 24,
  MPSSE_ERR_DIVISOR = 29,
  MPSSE_ERR_READ_TOO_LONG = 31,
  MPSSE_ERR_READ_END_STATE = 35,
  MPSSE_ERR_BUFFER_FULL = 37,
  MPSSE_ERR_SEND = 39,
  MPSSE_ERR_IDLE_COUNT = 40,
  MPSSE_ERR_NO_SERIAL_BUFFER = 48,
  MPSSE_ERR_SERIAL_TOO_LONG = 49,
};

// TAP controller states as the engine numbers them.
enum : uint32_t {
  MPSSE_TAP_RESET = 0,       // Test-Logic-Reset
  MPSSE_TAP_IDLE = 1,        // Run-Test/Idle
  MPSSE_TAP_PAUSE_DR = 2,
  MPSSE_TAP_PAUSE_IR = 3,
  MPSSE_TAP_SHIFT_DR = 4,
  MPSSE_TAP_SHIFT_IR = 5,
  MPSSE_TAP_CAPTURE_DR = 6,
  MPSSE_TAP_CAPTURE_IR = 7,
  MPSSE_TAP_UNDEFINED = 8,   // after init, and after a clocked Test-Logic-Reset is asked for
};

enum MpsseRegister : uint32_t { MPSSE_IR = 0, MPSSE_DR = 1 };

// Wire modes of the probe.
constexpr uint32_t MPSSE_WIRE_JTAG = 1;
constexpr uint32_t MPSSE_WIRE_QLK = 2;

constexpr uint32_t MPSSE_BUFFER_SIZE = 65536;
constexpr uint32_t MPSSE_MAX_READ_BITS = 524280;
constexpr uint32_t MPSSE_SEND_PIECE = 4096;
constexpr uint32_t MPSSE_TIMEOUT_MS = 5000;
// The clock base of the divisor: clock = 12 MHz / (2 * divisor + 2).
constexpr uint32_t MPSSE_BASE_CLOCK = 12000000;

struct CMpsseContext {
  struct ReadEntry {
    uint32_t bits = 0;  // bits shifted in
    uint32_t tms = 0;   // TMS clocks read after the shift (0: no exit read)
  };
  FT_HANDLE handle = nullptr;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(MPSSE_BUFFER_SIZE);
  uint32_t length = 0;
  std::vector<ReadEntry> reads;
  uint8_t lowValue = 0;
  uint8_t lowDirection = 0x0B;  // TCK, TDI, TMS out; TDO and ADBUS4-7 in
  uint32_t wireMode = MPSSE_WIRE_JTAG;
  uint32_t tapState = MPSSE_TAP_UNDEFINED;
};

// Channel enumeration: FT2232 channels A are the listed devices whose description ends in " A".
uint32_t MpsseCountChannels(uint32_t* count);
// The index-th channel A: description (descriptionSize bytes), serial number (serialSize bytes),
// USB id (vendor << 16 | product) and location id.
uint32_t MpsseChannelInfo(uint32_t index, char* description, uint32_t descriptionSize, char* serial,
                          uint32_t serialSize, uint32_t* usbId, uint32_t* location);
// Opens by location when it is nonzero, else by serial number.
uint32_t MpsseOpen(const char* description, uint32_t location, const char* serial, FT_HANDLE* handle);
// Sets the open channel up for MPSSE in `wireMode` and synchronises with the engine of the chip.
uint32_t MpsseInit(CMpsseContext& ctx, uint32_t wireMode);
void MpsseClose(CMpsseContext& ctx);

// Batch building.
void MpsseBegin(CMpsseContext& ctx);
// Walks the TAP to `target` with `lastTdi` on TDI; `read` reads TDO during the TMS clocks. The
// number of TMS clocks is returned in `clocks` (0 when nothing was sent).
uint32_t MpsseWalk(CMpsseContext& ctx, uint32_t target, bool lastTdi, bool read, uint32_t* clocks = nullptr);
uint32_t MpsseShiftOut(CMpsseContext& ctx, MpsseRegister reg, uint32_t bits, const uint8_t* data, uint32_t end);
uint32_t MpsseShiftIn(CMpsseContext& ctx, MpsseRegister reg, uint32_t bits, uint32_t end);
uint32_t MpsseShiftInOut(CMpsseContext& ctx, MpsseRegister reg, uint32_t bits, const uint8_t* data, uint32_t end);
uint32_t MpsseIdleClocks(CMpsseContext& ctx, uint32_t count);
// Drives the pins of `value` (raw GPIO word) except those of `inputs`, repeated to last about
// `durationUs` microseconds.
uint32_t MpsseSetPinsTimed(CMpsseContext& ctx, uint32_t value, uint32_t inputs, uint32_t durationUs);
uint32_t MpsseGoTestLogicReset(CMpsseContext& ctx, bool clock);
// QLK wire mode: one telegram (command, `dataBits` of `data`), shifted out with ADBUS3 high, and
// the read of its reply of `replyBits` bits (whole bytes) with ADBUS3 back at its level.
uint32_t MpsseQlkTelegram(CMpsseContext& ctx, uint32_t command, uint32_t dataBits, uint64_t data,
                          uint32_t replyBits);
// The QLK line synchronisation: three idle clocks, then a single 1 bit and 71 zeros driven out.
uint32_t MpsseQlkSync(CMpsseContext& ctx);

// Immediate operations.
uint32_t MpsseSend(CMpsseContext& ctx);
// Sends the batch and reads back what its read steps shifted in, aligned, into `results`
// (MPSSE_BUFFER_SIZE bytes); `bytes` gets the result byte count.
uint32_t MpsseExecute(CMpsseContext& ctx, uint8_t* results, uint32_t* bytes);
uint32_t MpsseSetDivisor(CMpsseContext& ctx, uint32_t divisor, uint32_t* clockHz);
// Pins: bits 0-3 ADBUS4-7, bits 4-7 ACBUS0-3.
uint32_t MpsseReadGpio(CMpsseContext& ctx, uint32_t* pins);
uint32_t MpsseSync(CMpsseContext& ctx, uint8_t command, bool repeat);

// The result bytes the chip sends back for the batch's read list (before alignment).
uint32_t MpsseExpectedBytes(const CMpsseContext& ctx);
// Aligns the raw answer of the read list into `results`; returns the result byte count.
uint32_t MpsseAlign(const CMpsseContext& ctx, const uint8_t* raw, uint32_t rawBytes, uint8_t* results);
