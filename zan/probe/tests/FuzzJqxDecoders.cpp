// Fuzz target: the decoders of probe answers (QLK replies and line replies, XWP cells, UART
// samples) on arbitrary bytes; the first byte picks the reply length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zan/probe/JqxBitCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  unsigned replyBits = data[0] % 65;
  const uint8_t* a = data + 1;
  size_t n = size - 1;
  uint64_t value = 0;
  JqxBitCodec::DecodeQlkReply(a, n, replyBits, &value);
  std::vector<uint32_t> words;
  JqxBitCodec::DecodeQlkLine(data[0] & 1 ? 26 : 10, a, n, data[0] % 5, &words);
  JqxBitCodec::XwpDecoded d;
  if (JqxBitCodec::XwpDecode(a, n, &d) == JQX_OK) JqxBitCodec::DecodeXwpReply(d, replyBits, &value);
  JqxBitCodec::UartDecode(a, n);
  return 0;
}
