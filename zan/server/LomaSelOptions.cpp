/*
 * Stateless helpers that decode and check client input for the slot's options: telegram batches,
 * pin sequences, scan shifts and pin reads. Each works only on its arguments and reports a refusal
 * or an unknown address through its return value, so a caller can check a request before it
 * touches the probe.
 */
#include "zan/server/LomaSelOptions.h"

#include "zan/include/ZanProtocol.h"

loma_telegram_request loma_parse_telegram_request(const uint8_t b[16]) {
  loma_telegram_request r;
  r.code = b[0];
  r.payloadBits = b[1];
  r.replyBits = zan_get_u16(b + 2);
  r.repeat = zan_get_u16(b + 4);
  // Bytes 6 and 7 are skipped; the data words start at offset 8.
  r.dataLow = zan_get_u32(b + 8);
  r.dataHigh = zan_get_u32(b + 12);
  return r;
}

// The size is stored even for a refused request. With 33 reply bits and 100 repeats the stride is
// 8 bytes and the size 800.
bool loma_telegram_request_ok(const loma_telegram_request& r, size_t* resultSize) {
  *resultSize = loma_reply_stride(r.replyBits) * r.repeat;
  if (r.payloadBits > (r.code == 24 ? 32u : 36u)) return false;
  if (r.code >= 32) return false;
  return *resultSize <= LOMA_BATCH_RESULT_SIZE;
}

bool loma_pin_sequence_ok(const uint32_t* words, size_t n) {
  if (n == 0 || n > LOMA_MAX_PIN_STEPS) return false;
  for (size_t i = 0; i < n; ++i)
    if (words[i] & 0x78FF8000u) return false;
  return true;
}

uint32_t loma_pin_sequence_word(uint32_t current, uint32_t step) {
  uint32_t w = current & 0x00200FFFu;
  if (!(step & 0x80000000u)) w |= 1u << 16;
  if (step & (1u << 24)) w |= 1u << 24;
  switch ((step >> 25) & 3) {
    case 2: w |= 1u << 26; break;  // bits 25-26 = 10 (bit 26 set)
    case 3: w |= 3u << 25; break;
    default: break;
  }
  return w;
}

uint32_t loma_pin_sequence_clock(uint32_t step) {
  uint32_t hold = step & 0x7FFF;
  if (hold == 0) return 0;
  return hold < 100 ? 1000000 : 100000;
}

loma_shift_step loma_next_shift(uint32_t remaining, uint16_t count) {
  loma_shift_step s;
  uint32_t wanted = 8u * count;
  // With 20 bits remaining, a 2-byte write takes 16 and more follow; the next takes the last 4 and
  // ends the scan.
  s.bits = remaining < wanted ? remaining : wanted;
  s.moreFollows = s.bits != remaining;
  return s;
}

bool loma_pin_option_read(uint32_t address, uint32_t existing, uint32_t direction, uint32_t value, uint32_t* out) {
  switch (address) {
    case LOMA_OPT_TRIGGERPINS_GET: *out = (existing >> 12) & 0xF; return true;
    case LOMA_OPT_TRIGGERPINS_DIR: *out = (direction >> 12) & 0xF; return true;
    // Masking with the existing pins makes an absent pin read as 0.
    case LOMA_OPT_TRIGGERPINS_VALUE: *out = (existing >> 12) & (value >> 12) & 0xF; return true;
    case LOMA_OPT_USERPINS_GET: *out = existing & 0xFFF; return true;
    case LOMA_OPT_USERPINS_DIR: *out = direction & 0xFFF; return true;
    case LOMA_OPT_USERPINS_VALUE: *out = existing & value & 0xFFF; return true;
    default: return false;
  }
}

uint32_t loma_pin_option_group(uint32_t address) {
  switch (address) {
    case LOMA_OPT_TRIGGERPINS_DIR:
    case LOMA_OPT_TRIGGERPINS_SET_HIGH:
    case LOMA_OPT_TRIGGERPINS_SET_LOW: return 0xF000;
    case LOMA_OPT_USERPINS_DIR:
    case LOMA_OPT_USERPINS_SET_HIGH:
    case LOMA_OPT_USERPINS_SET_LOW: return 0x0FFF;
    default: return 0;
  }
}
