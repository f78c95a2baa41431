// The option map (map 132) of a probe slot: option addresses and the rules of the options that
// take client data (QLK telegram batches, pin sequences, native JTAG scans, pin options). The
// device slot applies them; they are kept free of the probe so that every refusal rule can be
// checked on its own.
#pragma once

#include <cstddef>
#include <cstdint>

// Option addresses the slot serves itself.
constexpr uint32_t LOMA_OPT_ECF_INFO = 0x00000;
constexpr uint32_t LOMA_OPT_ECF_HW_INFO = 0x08000;
constexpr uint32_t LOMA_OPT_TRIGGERPINS_GET = 0xA1100;
constexpr uint32_t LOMA_OPT_TRIGGERPINS_DIR = 0xA1300;
constexpr uint32_t LOMA_OPT_TRIGGERPINS_VALUE = 0xA1500;
constexpr uint32_t LOMA_OPT_TRIGGERPINS_SET_HIGH = 0xA1600;
constexpr uint32_t LOMA_OPT_TRIGGERPINS_SET_LOW = 0xA1700;
constexpr uint32_t LOMA_OPT_USERPINS_GET = 0xA6000;
constexpr uint32_t LOMA_OPT_USERPINS_DIR = 0xA6300;
constexpr uint32_t LOMA_OPT_USERPINS_VALUE = 0xA6500;
constexpr uint32_t LOMA_OPT_USERPINS_SET_HIGH = 0xA6600;
constexpr uint32_t LOMA_OPT_USERPINS_SET_LOW = 0xA6700;
constexpr uint32_t LOMA_OPT_JTAG_TCK_FREQUENCY = 0xC0100;
constexpr uint32_t LOMA_OPT_SCAN_MODE_ENABLE = 0xC1100;
constexpr uint32_t LOMA_OPT_SCAN_MODE_DISABLE = 0xC1200;
constexpr uint32_t LOMA_OPT_SCAN_MODE_SET_IR = 0xC1300;
constexpr uint32_t LOMA_OPT_SCAN_MODE_CAPTURE = 0xC1400;
constexpr uint32_t LOMA_OPT_SCAN_MODE_DATA_SHIFT = 0xC1500;
constexpr uint32_t LOMA_OPT_SCAN_MODE_JTAG_RESET = 0xC1600;
constexpr uint32_t LOMA_OPT_SCAN_MODE_CLOCK_CYCLES = 0xC1700;
constexpr uint32_t LOMA_OPT_SCAN_MODE_TAP_RESET = 0xC1800;
constexpr uint32_t LOMA_OPT_UART_ENABLE = 0xC4100;
constexpr uint32_t LOMA_OPT_UART_DISABLE = 0xC4200;
constexpr uint32_t LOMA_OPT_UART_CNTRL = 0xC4300;
constexpr uint32_t LOMA_OPT_UART_SYNC_BREAK = 0xC4400;
constexpr uint32_t LOMA_OPT_UART_TRM = 0xC4500;
constexpr uint32_t LOMA_OPT_UART_RCV = 0xC4600;
constexpr uint32_t LOMA_OPT_SET_DEVICE = 0xC0010000;
constexpr uint32_t LOMA_OPT_AUTO_DEVICE_DETECTION = 0xC0010100;
constexpr uint32_t LOMA_OPT_POST_RESET_DELAY = 0xC0020000;
constexpr uint32_t LOMA_OPT_RUNLED_OFF = 0xC0040000;
constexpr uint32_t LOMA_OPT_RUNLED_ON = 0xC0040100;
constexpr uint32_t LOMA_OPT_SOFTWARE_UPDATE_ADDRESS = 0xC00A0000;
constexpr uint32_t LOMA_OPT_SERVER_ADDRESS = 0xC00B0000;
constexpr uint32_t LOMA_OPT_QLK_TELEGRAM = 0xDDA01000;
constexpr uint32_t LOMA_OPT_QLK_REPLY = 0xDDA01100;
constexpr uint32_t LOMA_OPT_XWP_ZERO_BITS = 0xDDA51000;
constexpr uint32_t LOMA_OPT_PIN_CNTRL = 0xDDAC0000;

// Option addresses the slot leaves to the family interfaces.
constexpr uint32_t LOMA_OPT_REGISTER_PROTECTION_UNLOCK = 0xA0100;
constexpr uint32_t LOMA_OPT_REGISTER_PROTECTION_LOCK = 0xA0200;
constexpr uint32_t LOMA_OPT_IP = 0xB0100;
constexpr uint32_t LOMA_OPT_VGL_SUPERVISOR = 0xC8100;
constexpr uint32_t LOMA_OPT_VGL_IOINFO = 0xC8200;
constexpr uint32_t LOMA_OPT_VGL_MAX_WAIT_CYCLES = 0xC8400;
constexpr uint32_t LOMA_OPT_VGL_SHIFT_PROTECTION = 0xC8500;

// Limits.
constexpr size_t LOMA_BATCH_RESULT_SIZE = 8192;    // bytes a telegram batch may collect
constexpr size_t LOMA_MAX_PIN_STEPS = 16;
constexpr uint32_t LOMA_MAX_CLOCK_CYCLES = 10000;
constexpr uint32_t LOMA_XWP_SHIFT_CHUNK = 2880;    // bits per batch of a single-pin shift

// A QLK telegram batch request (16 bytes, little endian).
struct loma_telegram_request {
  uint8_t code = 0;
  uint8_t payloadBits = 0;
  uint16_t replyBits = 0;
  uint16_t repeat = 0;
  uint32_t dataLow = 0;
  uint32_t dataHigh = 0;
};
loma_telegram_request loma_parse_telegram_request(const uint8_t bytes[16]);
// The bytes one repetition's reply takes in the batch result (whole 32-bit words).
inline size_t loma_reply_stride(uint16_t replyBits) { return (replyBits + 31u) / 32u * 4u; }
// False when the request itself is refused (payload longer than 32 bits for code 24 or 36 for
// any other, a code of 32 or more, or a result larger than the batch buffer); `resultSize` gets
// the bytes the batch collects at most.
bool loma_telegram_request_ok(const loma_telegram_request& r, size_t* resultSize);

// Pin sequences: false for no words, more than 16, or a word with a reserved bit (0x78FF8000).
bool loma_pin_sequence_ok(const uint32_t* words, size_t n);
// The abstract pin word of one step: the current user pins and run LED (0x00200FFF of
// `current`), bit 16 (reset released) unless the step's bit 31 is set, bit 24 from its bit 24,
// bit 26 for bits 25-26 = 10, bits 25 and 26 for 11.
uint32_t loma_pin_sequence_word(uint32_t current, uint32_t step);
// The clock a step holds at: 0 without a hold, 1 MHz for holds below 100 µs, else 100 kHz.
uint32_t loma_pin_sequence_clock(uint32_t step);

// Native scan mode: the bits a data-shift write of `count` bytes takes from the remaining scan
// length, and whether more follow after them.
struct loma_shift_step {
  uint32_t bits = 0;
  bool moreFollows = false;
};
loma_shift_step loma_next_shift(uint32_t remaining, uint16_t count);

// Pin option reads: the value for `address` from the existing pins (the OR of both pin masks),
// the direction word and the value word; false for an address that is no pin read.
bool loma_pin_option_read(uint32_t address, uint32_t existing, uint32_t direction, uint32_t value, uint32_t* out);
// The group mask (trigger pins 12-15 or user pins 0-11) of a pin option, 0 for another address.
uint32_t loma_pin_option_group(uint32_t address);
