/*
 * Builds the byte frames for the debug monitor and checks what comes back. ReadFrame and
 * WriteFrame pick the operation and fill a Frame; Request turns a command, address, count and
 * sequence number into bytes, and CheckAnswer compares the echo with the same head from
 * RequestHead. The functions keep no state, so the caller must give CheckAnswer the values it gave
 * Request.
 */
#include "zan/common/ZanBravelLink.h"

namespace bravel {

uint16_t AdjustStoppedAt(uint16_t at, const uint8_t reason[3]) {
  // The comparator bits are tested first, so they win when a break bit is set too: reason[1] =
  // 0x11 moves 0x0100 back to 0x00FE.
  if (reason[1] & 0x0F) return static_cast<uint16_t>(at - 2);
  if ((reason[1] & 0x30) || (reason[0] & 0x10)) return static_cast<uint16_t>(at - 1);
  return at;
}

uint8_t Checksum(const uint8_t* bytes, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= bytes[i];
  return x;
}

Frame ReadFrame(uint32_t address, uint32_t count, uint8_t* out) {
  Frame f;
  f.command = Command(count == 1 ? kOpRead1 : kOpReadBlock, address);
  f.address = address;
  f.count = count;
  f.readOut = out;
  return f;
}

Frame WriteFrame(uint32_t address, const uint8_t* data, uint32_t count, bool protectedWrite) {
  Frame f;
  const uint8_t single = protectedWrite ? kOpWrite1Protected : kOpWrite1;
  f.command = Command(count == 1 ? single : kOpWriteBlock, address);
  f.address = address;
  f.count = count;
  f.data.assign(data, data + count);
  return f;
}

std::vector<uint8_t> RequestHead(uint8_t command, uint32_t address, uint32_t count) {
  std::vector<uint8_t> head{command, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  if (IsBlock(command)) head.push_back(static_cast<uint8_t>(count));
  return head;
}

// A block read of 2 bytes at 0x22333 with sequence 5 gives 22 23 33 02 01 01 05 and the checksum
// 35, all in hex.
std::vector<uint8_t> Request(uint8_t command, uint32_t address, uint32_t count, const uint8_t* data, uint8_t sequence) {
  std::vector<uint8_t> r = RequestHead(command, address, count);
  for (uint32_t i = 0; i < count; ++i) r.push_back(data ? data[i] : 1);
  r.push_back(sequence);
  r.push_back(Checksum(r.data(), r.size()));
  return r;
}

AnswerCheck CheckAnswer(const std::vector<uint8_t>& answer, uint8_t command, uint32_t address, uint32_t count,
                        const uint8_t* written, bool compareWritten, uint8_t sequence, uint8_t* readOut,
                        uint8_t* status) {
  // The one-byte operations have a fixed answer length of 8, so their count must be 1.
  const uint32_t length = AnswerLength(command, count);
  if (answer.size() < length) return AnswerCheck::Frame;
  const std::vector<uint8_t> head = RequestHead(command, address, count);
  if (answer[0] != 1) return AnswerCheck::Frame;
  for (size_t i = 0; i < head.size(); ++i)
    if (answer[1 + i] != head[i]) return AnswerCheck::Frame;
  const uint8_t* body = answer.data() + 1 + head.size();
  if (!IsRead(command) && compareWritten && written) {
    for (uint32_t i = 0; i < count; ++i)
      if (body[i] != written[i]) return AnswerCheck::Frame;
  }
  if (body[count] != sequence) return AnswerCheck::Frame;
  *status = body[count + 1];
  if (Checksum(answer.data(), length - 1) != answer[length - 1]) return AnswerCheck::Checksum;
  // The data is copied out only after the checksum matched, so a failed check leaves readOut as it
  // was.
  if (IsRead(command) && readOut)
    for (uint32_t i = 0; i < count; ++i) readOut[i] = body[i];
  return AnswerCheck::Ok;
}

}  // namespace bravel
