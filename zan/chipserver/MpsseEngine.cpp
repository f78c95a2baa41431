/*
 * Drives an FT2232 in MPSSE mode, either as a JTAG master or for QLK telegrams. The step functions
 * append commands to ctx.buffer and note each expected answer in ctx.reads; MpsseExecute then
 * sends the batch, reads the raw answer and packs it into the results. ctx.tapState follows the
 * TAP as steps are built, not as they are sent, so the order of building must be the order of
 * sending. A handle from MpsseOpen must go through MpsseInit before anything else. The divisor,
 * pin read and sync calls bypass the batch and write straight to the chip. Functions that return a
 * status give 0 for success and otherwise a driver status or an MPSSE_ERR code.
 */
#include "zan/chipserver/MpsseEngine.h"

#include "zan/probe/JqxBitCodec.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// One TMS command's worth of clocks: a count of 0 means the TAP is already there, and 7 is the
// most a single command can carry.
struct Walk {
  uint8_t tms;
  uint8_t count;
};

// TMS bits (least significant first) and their count from each state (row) to each state
// (column). Run-Test/Idle to itself clocks five idle cycles; the IR exits to Run-Test/Idle take
// one idle cycle more than the DR ones.
constexpr Walk kWalk[8][8] = {
    {{0x01, 1}, {0x00, 1}, {0x0A, 5}, {0x16, 6}, {0x02, 4}, {0x06, 5}, {0x02, 3}, {0x06, 4}},
    {{0x07, 3}, {0x00, 5}, {0x05, 4}, {0x0B, 5}, {0x01, 3}, {0x03, 4}, {0x01, 2}, {0x03, 3}},
    {{0x1F, 5}, {0x03, 3}, {0x17, 6}, {0x2F, 7}, {0x01, 2}, {0x0F, 6}, {0x07, 4}, {0x0F, 5}},
    {{0x1F, 5}, {0x03, 3}, {0x17, 6}, {0x2F, 7}, {0x07, 5}, {0x01, 2}, {0x07, 4}, {0x0F, 5}},
    {{0x1F, 5}, {0x03, 3}, {0x01, 2}, {0x2F, 7}, {0x00, 0}, {0x0F, 6}, {0x07, 4}, {0x0F, 5}},
    {{0x1F, 5}, {0x03, 4}, {0x17, 6}, {0x01, 2}, {0x07, 5}, {0x00, 0}, {0x07, 4}, {0x0F, 5}},
    {{0x1F, 5}, {0x03, 3}, {0x01, 2}, {0x2F, 7}, {0x00, 1}, {0x0F, 6}, {0x07, 4}, {0x0F, 5}},
    {{0x1F, 5}, {0x03, 4}, {0x17, 6}, {0x01, 2}, {0x07, 5}, {0x00, 1}, {0x07, 4}, {0x0F, 5}},
};

using Clock = std::chrono::steady_clock;

// Both the full-speed and the high-speed chip type are accepted; other types are passed over by
// ForEachDevice.
bool IsFt2232(DWORD type) { return type == FT_DEVICE_2232C || type == FT_DEVICE_2232H; }

// The driver lists each channel of the chip as its own device, its description ending in a blank
// and the channel letter. With `upperCase` set a lower-case 'a' is taken as well.
bool EndsInChannelA(const char* description, bool upperCase) {
  const size_t n = strnlen(description, 64);
  if (n < 2) return false;
  const char a = upperCase && description[n - 1] == 'a' ? 'A' : description[n - 1];
  return description[n - 2] == ' ' && a == 'A';
}

// Walks the device list; `visit` sees each FT2232 entry and returns true to stop.
template <typename Visit>
uint32_t ForEachDevice(Visit visit) {
  DWORD count = 0;
  FT_STATUS status = FT_CreateDeviceInfoList(&count);
  if (status != FT_OK) return status;
  for (DWORD i = 0; i < count; ++i) {
    DWORD flags = 0, type = 0, id = 0, location = 0;
    char serial[16] = {}, description[64] = {};
    FT_HANDLE handle = nullptr;
    status = FT_GetDeviceInfoDetail(i, &flags, &type, &id, &location, serial, description, &handle);
    // An entry that answers with an invalid handle is skipped, so the devices after it are still
    // visited.
    if (status == FT_INVALID_HANDLE) continue;
    if (status != FT_OK) break;
    if (IsFt2232(type) && visit(id, location, serial, description)) break;
  }
  return FT_OK;
}

// Writes bytes straight to the chip, in pieces of at most 4096 bytes.
uint32_t WriteAll(FT_HANDLE handle, const uint8_t* data, uint32_t size) {
  while (size > 0) {
    const DWORD piece = size < MPSSE_SEND_PIECE ? size : MPSSE_SEND_PIECE;
    DWORD written = 0;
    const FT_STATUS status = FT_Write(handle, data, piece, &written);
    if (status != FT_OK) return status;
    // A write that takes nothing would repeat forever.
    if (written == 0 || written > piece) return FT_IO_ERROR;
    // The driver may take less than was offered, so the loop moves on by what was really written.
    data += written;
    size -= written;
  }
  return FT_OK;
}

// Reads and drops whatever the receive queue holds.
uint32_t Drain(FT_HANDLE handle) {
  DWORD waiting = 0;
  FT_STATUS status = FT_GetQueueStatus(handle, &waiting);
  uint8_t scratch[MPSSE_SEND_PIECE];
  while (status == FT_OK && waiting > 0) {
    // A read that delivers nothing ends the loop, otherwise a queue that still reports bytes would
    // keep it spinning.
    DWORD got = 0;
    status = FT_Read(handle, scratch, waiting < sizeof scratch ? waiting : sizeof scratch, &got);
    if (status != FT_OK || got == 0) break;
    status = FT_GetQueueStatus(handle, &waiting);
  }
  return status;
}

// Reads exactly `size` bytes, waiting up to 5000 ms for each piece to start.
uint32_t ReadExact(FT_HANDLE handle, uint8_t* data, uint32_t size) {
  uint32_t have = 0;
  while (have < size) {
    DWORD waiting = 0;
    // The deadline starts anew for each piece, so a long reply may take more than one timeout in
    // total while bytes keep arriving.
    const auto deadline = Clock::now() + std::chrono::milliseconds(MPSSE_TIMEOUT_MS);
    for (;;) {
      const FT_STATUS status = FT_GetQueueStatus(handle, &waiting);
      if (status != FT_OK) return status;
      if (waiting > 0) break;
      if (Clock::now() > deadline) return MPSSE_ERR_TIMEOUT;
      std::this_thread::yield();
    }
    // Asking for no more than is already queued keeps FT_Read from blocking; the waiting is done
    // by the loop above, which has its own timeout.
    uint32_t want = size - have;
    if (want > waiting) want = waiting;
    if (want > MPSSE_SEND_PIECE) want = MPSSE_SEND_PIECE;
    DWORD got = 0;
    const FT_STATUS status = FT_Read(handle, data + have, want, &got);
    if (status != FT_OK) return status;
    have += got;
  }
  return FT_OK;
}

// One byte of the buffer is held back for the 0x87 that MpsseExecute appends without a check of
// its own. `more` is 64 bits wide so that large requests cannot wrap the sum.
bool Fits(const CMpsseContext& ctx, uint64_t more) { return ctx.length + more <= MPSSE_BUFFER_SIZE - 1; }

// Does no bounds check: a caller must have asked Fits for all its bytes first, which also keeps a
// refused step from leaving half a command in the batch.
void Put(CMpsseContext& ctx, uint8_t b) { ctx.buffer[ctx.length++] = b; }

// The TMS clocks of one walk; appends nothing for a count of 0.
uint32_t AppendTms(CMpsseContext& ctx, uint8_t tms, uint32_t count, bool lastTdi, bool read) {
  if (count == 0) return 0;
  // 0x6B also samples TDO on each clock and returns one byte; 0x4B returns nothing. Bit 7 of the
  // data byte is the TDI level held during all the TMS clocks, which leaves seven bits for TMS.
  Put(ctx, read ? 0x6B : 0x4B);
  Put(ctx, static_cast<uint8_t>(count - 1));
  Put(ctx, static_cast<uint8_t>((tms & 0x7F) | (lastTdi ? 0x80 : 0)));
  return count;
}

bool IsShiftState(uint32_t s) { return s == MPSSE_TAP_SHIFT_DR || s == MPSSE_TAP_SHIFT_IR; }

enum class Direction { Out, In, InOut };

// Common body of the three shift functions: walk to the shift state, send whole bytes, then the
// remaining bits, then walk to `end`. If the TAP is already in the shift state the first walk is
// empty, and from Pause it passes no Capture, so one long scan can be split over several calls.
uint32_t Shift(CMpsseContext& ctx, Direction dir, MpsseRegister reg, uint32_t n, const uint8_t* data, uint32_t end) {
  const bool reads = dir != Direction::Out;
  if (end > MPSSE_TAP_CAPTURE_IR) return MPSSE_ERR_READ_END_STATE;
  if (reads && n > MPSSE_MAX_READ_BITS) return MPSSE_ERR_READ_TOO_LONG;
  if (reads && end > MPSSE_TAP_SHIFT_IR) return MPSSE_ERR_READ_END_STATE;
  if (dir != Direction::In && n > 0 && data == nullptr) return MPSSE_ERR_BUFFER_FULL;
  const uint64_t dataBytes = dir == Direction::In ? 0 : (n + 7) / 8;
  // The room covers two walks of up to 6 bytes each, the 3-byte and 2-byte command heads and the
  // data. As `end` was checked too, neither walk below can fail, which is why their results are
  // not looked at.
  const uint64_t room = dir == Direction::Out ? dataBytes + 18 : dir == Direction::In ? 18 : dataBytes + 19;
  if (!Fits(ctx, room)) return MPSSE_ERR_BUFFER_FULL;

  const bool dr = reg == MPSSE_DR;
  // With no bits to shift the TAP goes just to Capture, from where it can leave through Exit1
  // without entering Shift.
  const uint32_t target =
      n == 0 ? (dr ? MPSSE_TAP_CAPTURE_DR : MPSSE_TAP_CAPTURE_IR) : (dr ? MPSSE_TAP_SHIFT_DR : MPSSE_TAP_SHIFT_IR);
  MpsseWalk(ctx, target, false, false);
  // The last bit goes with the first TMS clock of the exit, unless the TAP stays in the shift.
  const uint32_t d = (n == 0 || (end == target && IsShiftState(end))) ? n : n - 1;
  // The commands move data least significant bit first, writing on the falling and sampling on the
  // rising clock edge.
  const uint8_t byteCmd = dir == Direction::Out ? 0x19 : dir == Direction::In ? 0x28 : 0x39;
  const uint8_t bitCmd = dir == Direction::Out ? 0x1B : dir == Direction::In ? 0x2A : 0x3B;
  if (d >= 8) {
    // The chip's length fields hold the count less one. For n = 10 ending in Run-Test/Idle, d is
    // 9: one byte goes here with length 0, one bit goes in the bit command, and the tenth bit goes
    // with the exit walk.
    const uint32_t len = d / 8 - 1;
    Put(ctx, byteCmd);
    Put(ctx, static_cast<uint8_t>(len));
    Put(ctx, static_cast<uint8_t>(len >> 8));
    if (dir != Direction::In) {
      std::memcpy(&ctx.buffer[ctx.length], data, d / 8);
      ctx.length += d / 8;
    }
  }
  if (d % 8 != 0) {
    Put(ctx, bitCmd);
    Put(ctx, static_cast<uint8_t>(d % 8 - 1));
    if (dir != Direction::In) Put(ctx, data[d / 8]);
  }
  bool held = false;
  // Picks bit n - 1, which the exit walk holds on TDI: bit 1 of data[1] for n = 10, bit 7 of
  // data[0] for n = 8. When the TAP stays in Shift the walk has no clocks and this value goes
  // unused.
  if (n > 0 && dir != Direction::In) {
    const uint8_t last = data[(n - 1) / 8];
    held = (n % 8 == 0 ? (last >> 7) : (last >> (n % 8 - 1))) & 1;
  }
  uint32_t clocks = 0;
  MpsseWalk(ctx, end, held, reads, &clocks);
  // The clock count of the exit walk tells MpsseAlign where the last bit sits in the TMS byte; 0
  // means there is no TMS byte and all bits came with the data commands.
  if (reads) ctx.reads.push_back({n, clocks});
  return 0;
}

}  // namespace

uint32_t MpsseCountChannels(uint32_t* count) {
  *count = 0;
  return ForEachDevice([&](DWORD, DWORD, const char*, const char* description) {
    if (EndsInChannelA(description, true)) ++*count;
    return false;
  });
}

// `index` counts just the FT2232 entries whose description ends in " A", not the driver's own
// device numbers. The error tells whether no such entry was found at all or fewer than asked for.
uint32_t MpsseChannelInfo(uint32_t index, char* description, uint32_t descriptionSize, char* serial,
                          uint32_t serialSize, uint32_t* usbId, uint32_t* location) {
  if (description == nullptr) return MPSSE_ERR_NO_DESCRIPTION_BUFFER;
  if (serial == nullptr) return MPSSE_ERR_NO_SERIAL_BUFFER;
  uint32_t seen = 0;
  uint32_t result = MPSSE_ERR_NO_CHANNEL_A;
  const uint32_t status = ForEachDevice([&](DWORD id, DWORD loc, const char* ser, const char* desc) {
    if (!EndsInChannelA(desc, false)) return false;
    if (seen++ != index) {
      result = MPSSE_ERR_NO_SUCH_INDEX;
      return false;
    }
    const size_t dl = strnlen(desc, 64), sl = strnlen(ser, 16);
    // A text that just fills the buffer is refused, as the terminating zero needs a place too.
    if (dl >= descriptionSize) {
      result = MPSSE_ERR_DESCRIPTION_TOO_LONG;
    } else if (sl >= serialSize) {
      result = MPSSE_ERR_SERIAL_TOO_LONG;
    } else {
      std::memcpy(description, desc, dl + 1);
      // The terminator is written separately because the length was measured with a limit of 16
      // and the source may have none within it.
      std::memcpy(serial, ser, sl);
      serial[sl] = 0;
      if (usbId) *usbId = id;
      if (location) *location = loc;
      result = 0;
    }
    return true;
  });
  return status != FT_OK ? status : result;
}

// The USB location is preferred when known; 0 stands for unknown and falls back to the serial
// number. The caller owns the handle and gives it up through MpsseClose.
uint32_t MpsseOpen(const char*, uint32_t location, const char* serial, FT_HANDLE* handle) {
  if (location != 0) return FT_OpenEx(reinterpret_cast<const void*>(static_cast<uintptr_t>(location)),
                                      FT_OPEN_BY_LOCATION, handle);
  return FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, handle);
}

// Needs an open ctx.handle and leaves it open on failure, so closing remains the caller's task.
// The clock divisor is not set here.
uint32_t MpsseInit(CMpsseContext& ctx, uint32_t wireMode) {
  ctx.wireMode = wireMode;
  ctx.lowValue = 0x00;
  // ADBUS0, 1 and 3 (TCK, TDI, TMS) are outputs and ADBUS2 (TDO) is an input; ADBUS4-7 stay inputs
  // until MpsseSetPinsTimed drives them.
  ctx.lowDirection = 0x0B;
  ctx.tapState = MPSSE_TAP_UNDEFINED;
  MpsseBegin(ctx);
  DWORD version = 0;
  FT_GetLibraryVersion(&version);
  FT_STATUS status = FT_ResetDevice(ctx.handle);
  if (status == FT_OK) status = Drain(ctx.handle);
  if (status == FT_OK) status = FT_SetUSBParameters(ctx.handle, 65536, 65536);
  if (status == FT_OK) status = FT_SetChars(ctx.handle, 0, 0, 0, 0);
  // No read timeout is set in the driver, since ReadExact does its own timing; writes give up
  // after 5000 ms.
  if (status == FT_OK) status = FT_SetTimeouts(ctx.handle, 0, 5000);
  if (status == FT_OK) status = FT_SetLatencyTimer(ctx.handle, 16);
  if (status == FT_OK) status = FT_SetBitMode(ctx.handle, 0, FT_BITMODE_MPSSE);
  if (status == FT_OK) status = Drain(ctx.handle);
  if (status != FT_OK) return status;
  // The first sync repeats its command until the chip answers, which can leave several answers
  // queued. The second uses another code, so those leftovers cannot be mistaken for its answer.
  uint32_t result = MpsseSync(ctx, 0xAA, true);
  if (result == 0) result = MpsseSync(ctx, 0xAB, false);
  if (result == MPSSE_ERR_TIMEOUT) return MPSSE_ERR_SYNC;
  if (result != 0) return result;
  // Clears out the answers still queued from the repeated sync before the first real batch.
  status = FT_ResetDevice(ctx.handle);
  if (status == FT_OK) status = Drain(ctx.handle);
  if (status != FT_OK) return status;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint8_t pins[3] = {0x80, ctx.lowValue, ctx.lowDirection};
  return WriteAll(ctx.handle, pins, sizeof pins);
}

// May be called again on a closed context: the handle is then null and just the batch is emptied.
void MpsseClose(CMpsseContext& ctx) {
  if (ctx.handle) FT_Close(ctx.handle);
  ctx.handle = nullptr;
  MpsseBegin(ctx);
}

// The TAP state is kept, because the next batch goes on from where the last one left the TAP.
void MpsseBegin(CMpsseContext& ctx) {
  ctx.length = 0;
  ctx.reads.clear();
}

// Appends the clocks from the tracked state to `target` and reports their number, which a reading
// shift needs. On an error neither the batch nor the tracked state changes.
uint32_t MpsseWalk(CMpsseContext& ctx, uint32_t target, bool lastTdi, bool read, uint32_t* clocks) {
  if (clocks) *clocks = 0;
  if (target > MPSSE_TAP_CAPTURE_IR) return MPSSE_ERR_READ_END_STATE;
  // Two TMS commands of 3 bytes each: the reset below and the walk proper.
  if (!Fits(ctx, 6)) return MPSSE_ERR_BUFFER_FULL;
  uint32_t n = 0;
  // A state outside the table means the TAP's position is unknown. Five clocks with TMS high bring
  // a TAP to Test-Logic-Reset from anywhere; seven fill one command.
  if (ctx.tapState > MPSSE_TAP_CAPTURE_IR) {
    n += AppendTms(ctx, 0x7F, 7, lastTdi, read);
    ctx.tapState = MPSSE_TAP_RESET;
  }
  const Walk& w = kWalk[ctx.tapState][target];
  n += AppendTms(ctx, w.tms, w.count, lastTdi, read);
  ctx.tapState = target;
  if (clocks) *clocks = n;
  return 0;
}

uint32_t MpsseShiftOut(CMpsseContext& ctx, MpsseRegister reg, uint32_t bits, const uint8_t* data, uint32_t end) {
  return Shift(ctx, Direction::Out, reg, bits, data, end);
}

uint32_t MpsseShiftIn(CMpsseContext& ctx, MpsseRegister reg, uint32_t bits, uint32_t end) {
  return Shift(ctx, Direction::In, reg, bits, nullptr, end);
}

uint32_t MpsseShiftInOut(CMpsseContext& ctx, MpsseRegister reg, uint32_t bits, const uint8_t* data, uint32_t end) {
  return Shift(ctx, Direction::InOut, reg, bits, data, end);
}

// Clocks without touching TMS, so the TAP must already be in a state that holds at the present TMS
// level, such as Run-Test/Idle with TMS low. The tracked state is not checked.
uint32_t MpsseIdleClocks(CMpsseContext& ctx, uint32_t count) {
  if (count == 0 || count > 2000000000u) return MPSSE_ERR_IDLE_COUNT;
  constexpr uint32_t kPerCommand = 32000;
  const uint64_t bytes = count / 8;
  const uint64_t commands = (bytes + kPerCommand - 1) / kPerCommand;
  // Each command head takes 3 bytes and the odd bits take one more 3-byte command: 70 clocks are 8
  // bytes and 6 bits, so 8 + 3 + 3 = 14.
  const uint64_t need = bytes + 3 * commands + (count % 8 ? 3 : 0);
  if (!Fits(ctx, need)) return MPSSE_ERR_BUFFER_FULL;
  for (uint64_t left = bytes; left > 0;) {
    const uint32_t piece = left < kPerCommand ? static_cast<uint32_t>(left) : kPerCommand;
    Put(ctx, 0x19);
    Put(ctx, static_cast<uint8_t>(piece - 1));
    Put(ctx, static_cast<uint8_t>((piece - 1) >> 8));
    std::memset(&ctx.buffer[ctx.length], 0, piece);
    ctx.length += piece;
    left -= piece;
  }
  if (count % 8) {
    Put(ctx, 0x1B);
    Put(ctx, static_cast<uint8_t>(count % 8 - 1));
    Put(ctx, 0xFF);
  }
  return 0;
}

// Sets the pins and holds them by repeating the same two pin commands, so the time passes inside
// the chip and stays in order with the other steps. A `t` of 70 gives k = 11, thus 12 repeats or
// 72 bytes.
uint32_t MpsseSetPinsTimed(CMpsseContext& ctx, uint32_t v, uint32_t m, uint32_t t) {
  uint32_t k = t < 400 ? t / 6 : t / 7;
  // Caps the hold at 5461 repeats, 32766 bytes, so longer times are cut short instead of growing
  // the batch further.
  if (k > 5460) k = 5460;
  if (!Fits(ctx, 6ull * (k + 1))) return MPSSE_ERR_BUFFER_FULL;
  // Bits 24-27 of `v` go to ADBUS0-3, bits 0-3 to ADBUS4-7 and bits 4-7 to ACBUS0-3: 0x08000021
  // gives a low byte of 0x18 and a high value of 2. The value is remembered, as the QLK steps set
  // the low pins from it again.
  ctx.lowValue = static_cast<uint8_t>(((v >> 24) & 0xF) | ((v & 0xF) << 4));
  // A set bit in `m` makes its pin an input. The direction of the four wire pins is carried over
  // unchanged.
  ctx.lowDirection = static_cast<uint8_t>(((~m & 0xF) << 4) | (ctx.lowDirection & 0xF));
  const uint8_t highValue = static_cast<uint8_t>((v >> 4) & 0xF);
  const uint8_t highDirection = static_cast<uint8_t>((~m >> 4) & 0xF);
  for (uint32_t i = 0; i <= k; ++i) {
    Put(ctx, 0x80);
    Put(ctx, ctx.lowValue);
    Put(ctx, ctx.lowDirection);
    Put(ctx, 0x82);
    Put(ctx, highValue);
    Put(ctx, highDirection);
  }
  return 0;
}

// Appends one telegram and the read of its reply: ADBUS3 is high while the telegram goes out and
// returns to its remembered level before the reply is clocked in. `r` is the reply length in bits
// and must not be 0.
uint32_t MpsseQlkTelegram(CMpsseContext& ctx, uint32_t command, uint32_t n, uint64_t data, uint32_t r) {
  if (n > 62) return MPSSE_ERR_BUFFER_FULL;
  // Clears bits above the data length before the telegram is built; with n = 0 nothing of `data`
  // is left.
  if (n < 64) data &= n ? (1ull << n) - 1 : 0;
  const JqxBits telegram = JqxBitCodec::BuildTelegram(command & 0x1F, n, data);
  // A closing 0 after a final 1, lead-in zeros to whole bytes (they go out first).
  size_t m = telegram.size() + (telegram.Get(telegram.size() - 1) ? 1 : 0);
  // A telegram of 37 bits ending in 1 counts as 38, so 2 zeros lead, the closing 0 follows, and
  // the line is 40 bits or 5 bytes.
  const size_t lead = (8 - m % 8) % 8;
  JqxBits line;
  for (size_t i = 0; i < lead; ++i) line.Push(false);
  for (size_t i = 0; i < telegram.size(); ++i) line.Push(telegram.Get(i));
  while (line.size() % 8) line.Push(false);
  m = line.size();
  const uint32_t replyBytes = (r + 7) / 8;
  if (replyBytes == 0 || replyBytes > 0x10000 || !Fits(ctx, 12 + m / 8)) return MPSSE_ERR_BUFFER_FULL;
  Put(ctx, 0x80);
  Put(ctx, static_cast<uint8_t>(ctx.lowValue | 0x08));
  Put(ctx, ctx.lowDirection);
  Put(ctx, 0x19);
  Put(ctx, static_cast<uint8_t>(m / 8 - 1));
  Put(ctx, 0);
  for (uint8_t b : line.bytes()) Put(ctx, b);
  Put(ctx, 0x80);
  Put(ctx, ctx.lowValue);
  Put(ctx, ctx.lowDirection);
  // The length field asks for one byte more than the reply; the engine drops it.
  Put(ctx, 0x28);
  Put(ctx, static_cast<uint8_t>(replyBytes));
  Put(ctx, static_cast<uint8_t>(replyBytes >> 8));
  CMpsseContext::ReadEntry entry;
  // Counted in whole bytes: a 35-bit reply is fetched as 5 bytes and noted as 40 bits, leaving the
  // decoding to the caller.
  entry.bits = replyBytes * 8;
  ctx.reads.push_back(entry);
  return 0;
}

// Clocks 3 zero bits at the present pin levels, then raises ADBUS3 for 9 bytes: a single 1, sent
// first, and 71 zeros. Nothing is read back, so no entry joins ctx.reads.
uint32_t MpsseQlkSync(CMpsseContext& ctx) {
  if (!Fits(ctx, 3 + 3 + 3 + 9 + 3)) return MPSSE_ERR_BUFFER_FULL;
  for (uint8_t b : {0x1B, 2, 0, 0x80}) Put(ctx, b);
  Put(ctx, static_cast<uint8_t>(ctx.lowValue | 0x08));
  Put(ctx, ctx.lowDirection);
  for (uint8_t b : {0x19, 8, 0, 1}) Put(ctx, b);
  for (int i = 0; i < 8; ++i) Put(ctx, 0);
  Put(ctx, 0x80);
  Put(ctx, ctx.lowValue);
  Put(ctx, ctx.lowDirection);
  return 0;
}

uint32_t MpsseGoTestLogicReset(CMpsseContext& ctx, bool clock) {
  // Without clocks the TAP is merely recorded as reset. The caller must know that it really is, or
  // later walks start from the wrong row of the table.
  if (!clock) {
    ctx.tapState = MPSSE_TAP_RESET;
    return 0;
  }
  // Forgetting the state makes MpsseWalk send its seven TMS-high clocks wherever the TAP was; the
  // table's walk from reset to reset adds an eighth.
  ctx.tapState = MPSSE_TAP_UNDEFINED;
  return MpsseWalk(ctx, MPSSE_TAP_RESET, false, false);
}

uint32_t MpsseSend(CMpsseContext& ctx) {
  const uint32_t status = WriteAll(ctx.handle, ctx.buffer.data(), ctx.length);
  // The commands are dropped even when the write failed, so a batch is never sent twice. The read
  // entries stay for MpsseExecute.
  ctx.length = 0;
  return status;
}

// Must agree with what Shift and MpsseQlkTelegram ask of the chip, since MpsseExecute waits for
// exactly this many bytes. A 10-bit read that leaves Shift gives 3: one full byte, one byte with
// the ninth bit and the TMS byte.
uint32_t MpsseExpectedBytes(const CMpsseContext& ctx) {
  uint32_t total = 0;
  for (const auto& e : ctx.reads) {
    if (e.tms) total += (e.bits + 6) / 8 + 1;
    else total += (e.bits + 7) / 8 + (ctx.wireMode == MPSSE_WIRE_QLK ? 1 : 0);
  }
  return total;
}

// Turns the raw answer into (bits + 7) / 8 bytes per read, one after another. An entry never
// yields more bytes than it took in, so `results` needs room for at most `rawBytes`.
uint32_t MpsseAlign(const CMpsseContext& ctx, const uint8_t* raw, uint32_t rawBytes, uint8_t* results) {
  uint32_t in = 0, out = 0;
  for (const auto& e : ctx.reads) {
    const uint32_t n = e.bits;
    if (e.tms == 0) {
      const uint32_t bytes = (n + 7) / 8;
      if (in + bytes > rawBytes) break;
      std::memcpy(results + out, raw + in, bytes);
      in += bytes + (ctx.wireMode == MPSSE_WIRE_QLK ? 1 : 0);
      out += bytes;
      continue;
    }
    const uint32_t dataBytes = (n + 6) / 8;
    if (in + dataBytes + 1 > rawBytes) break;
    const uint8_t tms = raw[in + dataBytes];
    if (n > 0) {
      // The first TMS clock carried the last data bit; it sits at bit 8 - t of the TMS byte.
      const uint8_t last = static_cast<uint8_t>((tms >> (8 - e.tms)) & 1);
      std::memcpy(results + out, raw + in, dataBytes);
      // The chip shifts bits in from the top, so a partial byte is moved down by 8 - r before the
      // last bit joins it. For n = 10, r is 1: a raw 0x80 becomes 0x01, and a last bit of 1 makes
      // it 0x03.
      const uint32_t r = (n - 1) % 8;
      if (r > 0) {
        uint8_t& b = results[out + dataBytes - 1];
        b = static_cast<uint8_t>((b >> (8 - r)) | (last << r));
      } else {
        // The bits before the last filled whole bytes, so the last one starts a new byte: for n =
        // 9 it lands alone in the second.
        results[out + dataBytes] = last;
      }
    }
    in += dataBytes + 1;
    out += (n + 7) / 8;
  }
  return out;
}

uint32_t MpsseExecute(CMpsseContext& ctx, uint8_t* results, uint32_t* bytes) {
  *bytes = 0;
  // Makes the chip return its answer at once instead of holding it until the latency timer runs
  // out.
  Put(ctx, 0x87);
  if (MpsseSend(ctx) != FT_OK) {
    ctx.reads.clear();
    return MPSSE_ERR_SEND;
  }
  // A batch without reads is finished once the driver has taken it; the chip may still be clocking
  // it out.
  if (ctx.reads.empty()) return 0;
  const uint32_t expected = MpsseExpectedBytes(ctx);
  std::vector<uint8_t> raw(expected);
  const uint32_t status = ReadExact(ctx.handle, raw.data(), expected);
  if (status != FT_OK) {
    ctx.reads.clear();
    return status;
  }
  *bytes = MpsseAlign(ctx, raw.data(), expected, results);
  ctx.reads.clear();
  return 0;
}

// Takes effect outside the batch, so steps already built but not yet sent will run at the new
// clock. The clock is the base divided by 2 * (divisor + 1): a divisor of 5 gives a twelfth of it.
uint32_t MpsseSetDivisor(CMpsseContext& ctx, uint32_t divisor, uint32_t* clockHz) {
  if (divisor > 0xFFFF) return MPSSE_ERR_DIVISOR;
  const uint8_t cmd[3] = {0x86, static_cast<uint8_t>(divisor), static_cast<uint8_t>(divisor >> 8)};
  const uint32_t status = WriteAll(ctx.handle, cmd, sizeof cmd);
  if (status != FT_OK) return status;
  if (clockHz) *clockHz = MPSSE_BASE_CLOCK / (2 * divisor + 2);
  return 0;
}

uint32_t MpsseReadGpio(CMpsseContext& ctx, uint32_t* pins) {
  *pins = 0;
  uint8_t low = 0, high = 0;
  const uint8_t readLow[2] = {0x81, 0x87}, readHigh[2] = {0x83, 0x87};
  // Old bytes are dropped before each request, as a leftover would otherwise be taken for the pin
  // levels. The 0x87 in each request brings the single answer byte back without delay.
  uint32_t status = Drain(ctx.handle);
  if (status == FT_OK) status = WriteAll(ctx.handle, readLow, 2);
  if (status == FT_OK) status = ReadExact(ctx.handle, &low, 1);
  if (status == FT_OK) status = Drain(ctx.handle);
  if (status == FT_OK) status = WriteAll(ctx.handle, readHigh, 2);
  if (status == FT_OK) status = ReadExact(ctx.handle, &high, 1);
  if (status != FT_OK) return status;
  *pins = static_cast<uint32_t>((low >> 4) & 0xF) | static_cast<uint32_t>((high & 0xF) << 4);
  return 0;
}

// Sends a code the chip does not know and waits for its answer, 0xFA followed by that same code.
// This shows that the MPSSE is running and that both sides agree on where commands start.
uint32_t MpsseSync(CMpsseContext& ctx, uint8_t command, bool repeat) {
  const uint8_t cmd[2] = {command, 0x87};
  const auto deadline = Clock::now() + std::chrono::milliseconds(MPSSE_TIMEOUT_MS);
  // Kept across reads, so an answer split between two of them is still recognised.
  uint8_t previous = 0;
  bool sent = false;
  for (;;) {
    if (repeat || !sent) {
      const uint32_t status = WriteAll(ctx.handle, cmd, 2);
      if (status != FT_OK) return status;
      sent = true;
    }
    DWORD waiting = 0;
    FT_STATUS status = FT_GetQueueStatus(ctx.handle, &waiting);
    if (status != FT_OK) return status;
    while (waiting > 0) {
      uint8_t buf[MPSSE_SEND_PIECE];
      DWORD got = 0;
      status = FT_Read(ctx.handle, buf, waiting < sizeof buf ? waiting : sizeof buf, &got);
      if (status != FT_OK) return status;
      if (got == 0) break;
      for (DWORD i = 0; i < got; ++i) {
        if (previous == 0xFA && buf[i] == command) return 0;
        previous = buf[i];
      }
      // Guards the unsigned count against wrapping below zero.
      waiting -= got < waiting ? got : waiting;
    }
    if (Clock::now() > deadline) return MPSSE_ERR_TIMEOUT;
    std::this_thread::yield();
  }
}
