// The link words and frames of the 8-bit family's debug monitor, shared by both servers.
//
// Each byte travels to the monitor as one 16-bit data-register word: bit 14 set, the byte in bits
// 4-11. Words read back carry bit 1 when the link is up (the monitor runs its debug handler) and
// bit 3 when bits 4-11 hold a byte of the monitor's answer.
//
// A request frame is: command (operation in bits 4-7, address bits 16-19 in bits 0-3), address
// bits 8-15, address bits 0-7, for block operations the count, then one dummy byte 1 per byte read
// or the data written, the sequence number and the checksum (XOR of all bytes before it), followed
// by the frame-end and closing words. The monitor answers with the echo frame: 1, the command, both
// address bytes, the count (blocks), the data, the sequence number, a status byte and a checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bravel {

constexpr uint16_t kWordIdle = 0x0000;
constexpr uint16_t kWordLinkStart = 0x8A50;
constexpr uint16_t kWordLinkStart2 = 0x0A51;
constexpr uint16_t kWordBreak = 0x2A50;
constexpr uint16_t kWordFrameEnd = 0x4020;
constexpr uint16_t kWordClosing = 0x0020;
constexpr uint16_t kOutLink = 0x0002;
constexpr uint16_t kOutByte = 0x0008;

// Operations (the command's high nibble).
constexpr uint8_t kOpRead1 = 0x10;
constexpr uint8_t kOpReadBlock = 0x20;
constexpr uint8_t kOpWrite1 = 0x30;
constexpr uint8_t kOpWriteBlock = 0x40;
constexpr uint8_t kOpWrite1Protected = 0x50;

// Monitor cells.
constexpr uint32_t kControl = 0x780F1;          // 3 bytes: run control and stop reason
constexpr uint32_t kControl2 = 0x780F2;
constexpr uint32_t kControlHigh = 0xF80F1;      // the same on the high-page parts
constexpr uint32_t kControl2High = 0xF80F2;
constexpr uint32_t kStoppedAt = 0x22333;        // 2 bytes, high byte first
constexpr uint32_t kLongOp1 = 0x22323;          // writes here start a long target operation
constexpr uint32_t kLongOp2 = 0x22324;
constexpr uint32_t kWorkAreaSize = 16;
constexpr uint8_t kRunGo = 0xE0;
constexpr uint8_t kRunStep = 0xF0;
constexpr uint8_t kBreakpointHighDefault = 0xF0;  // the work area at 0x1F000 after a connect

// Answer statuses of the monitor.
constexpr uint8_t kStatusDone = 0, kStatusDone8 = 8;

constexpr uint16_t Word(uint8_t b) { return static_cast<uint16_t>(0x4000 | (uint32_t{b} << 4)); }
constexpr bool HasByte(uint16_t w) { return (w & kOutByte) != 0; }
constexpr bool HasLink(uint16_t w) { return (w & kOutLink) != 0; }
constexpr uint8_t ByteOf(uint16_t w) { return static_cast<uint8_t>(w >> 4); }
constexpr uint8_t Command(uint8_t op, uint32_t address) {
  return static_cast<uint8_t>(op | ((address >> 16) & 0x0F));
}
constexpr bool IsBlock(uint8_t command) {
  return (command & 0xF0) == kOpReadBlock || (command & 0xF0) == kOpWriteBlock;
}
constexpr bool IsRead(uint8_t command) {
  return (command & 0xF0) == kOpRead1 || (command & 0xF0) == kOpReadBlock;
}
// The family's address space: 20 bits (bits 16-19 travel in the command byte).
constexpr uint32_t kAddressSpace = 0x100000;
// True when `count` bytes from `address` lie inside the address space.
constexpr bool InAddressSpace(uint32_t address, uint32_t count) {
  return address < kAddressSpace && count <= kAddressSpace - address;
}
// The work area's address from the breakpoint address bytes.
constexpr uint32_t WorkArea(uint8_t high, uint8_t low) { return 0x10000u + 256u * high + low; }
// The stopped-at address moved back by the stop reason (3 bytes at the control cell): by 2 for a
// comparator stop (reason bits 8-11), by 1 for a break byte (bits 12-13 or bit 4).
uint16_t AdjustStoppedAt(uint16_t at, const uint8_t reason[3]);

// The bytes of a request frame up to and including the checksum. `data` holds `count` bytes for a
// write and is null for a read.
std::vector<uint8_t> Request(uint8_t command, uint32_t address, uint32_t count, const uint8_t* data, uint8_t sequence);
// The head of a request: command, address bytes and, for blocks, the count.
std::vector<uint8_t> RequestHead(uint8_t command, uint32_t address, uint32_t count);
// The answer frame's length for a request of `count` bytes.
constexpr uint32_t AnswerLength(uint8_t command, uint32_t count) { return IsBlock(command) ? count + 8 : 8; }
uint8_t Checksum(const uint8_t* bytes, size_t n);

// One request frame and what its answer must hold.
struct Frame {
  uint8_t command = 0;
  uint32_t address = 0;
  uint32_t count = 0;
  std::vector<uint8_t> data;  // written bytes (empty for reads)
  uint8_t sequence = 0;
  std::vector<uint8_t> answer;
  uint8_t* readOut = nullptr;
};
// A read of `count` bytes (the one-byte form for 1) whose data goes to `out`.
Frame ReadFrame(uint32_t address, uint32_t count, uint8_t* out);
// A write of `count` bytes; a single byte goes as the protected write when `protectedWrite`.
Frame WriteFrame(uint32_t address, const uint8_t* data, uint32_t count, bool protectedWrite);

enum class AnswerCheck { Ok, Frame, Checksum };
// Checks an answer frame against its request. A read's data goes to `readOut`; a write's echoed
// data is compared when `compareWritten`. The status byte goes to `status` (also on a checksum
// error). Too few bytes, or any echo that differs, is a frame error.
AnswerCheck CheckAnswer(const std::vector<uint8_t>& answer, uint8_t command, uint32_t address, uint32_t count,
                        const uint8_t* written, bool compareWritten, uint8_t sequence, uint8_t* readOut,
                        uint8_t* status);

}  // namespace bravel
