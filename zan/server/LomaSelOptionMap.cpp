// The option map (map 132) of a probe slot: the probe-level options the slot serves itself, and
// the hand-over of every other option address to the family interface.
#include <algorithm>
#include <cstring>

#include "platform/core/Time.h"
#include "zan/common/ZanDeviceFamily.h"
#include "zan/include/ZanPackets.h"
#include "zan/server/LomaSel.h"
#include "zan/server/LomaSelOptions.h"
#include "zan/server/ZanServer.h"

namespace {

constexpr const char* kSoftwareUpdateAddress = "https://www.quendra.example/zan/update";

// The first word of a client buffer, zero-padded when the client sent fewer than four bytes.
uint32_t FirstWord(const uint8_t* buf, uint16_t count) {
  uint8_t b[4] = {};
  // Copies no more than the client sent, so bytes beyond count are never read and an empty write
  // gives 0.
  if (buf && count) std::memcpy(b, buf, std::min<size_t>(count, 4));  // an option write may carry no data
  return zan_get_u32(b);
}

// Up to four bytes of a little-endian word into a client buffer; the bytes put.
uint16_t PutWord(uint8_t* buf, uint16_t count, uint32_t value) {
  uint8_t b[4];
  zan_put_u32(b, value);
  // A count of 2 with the value 0x12345678 puts 78 56 and returns 2.
  const uint16_t n = std::min<uint16_t>(count, 4);
  std::memcpy(buf, b, n);
  return n;
}

// The two direction addresses are listed here and in IsPinWrite, as a direction can be read and
// set; the levels are read and written at separate addresses.
bool IsPinRead(uint32_t a) {
  return a == LOMA_OPT_TRIGGERPINS_GET || a == LOMA_OPT_TRIGGERPINS_DIR || a == LOMA_OPT_TRIGGERPINS_VALUE ||
         a == LOMA_OPT_USERPINS_GET || a == LOMA_OPT_USERPINS_DIR || a == LOMA_OPT_USERPINS_VALUE;
}

bool IsPinWrite(uint32_t a) {
  return a == LOMA_OPT_TRIGGERPINS_DIR || a == LOMA_OPT_TRIGGERPINS_SET_HIGH || a == LOMA_OPT_TRIGGERPINS_SET_LOW ||
         a == LOMA_OPT_USERPINS_DIR || a == LOMA_OPT_USERPINS_SET_HIGH || a == LOMA_OPT_USERPINS_SET_LOW ||
         a == LOMA_OPT_RUNLED_OFF || a == LOMA_OPT_RUNLED_ON;
}

}  // namespace

// Each row puts its bytes in buf and their number in done. A row that cannot serve the request
// returns with done still 0, which Transfer turns into a data error for a nonzero count.
void CLomaSel::OptionRead(uint32_t address, uint16_t count, uint8_t* buf, uint16_t& done, zan_error_word& error,
                          bool& direct) {
  direct = false;
  done = 0;
  if (address == LOMA_OPT_ECF_INFO) {
    // The record is given whole or not at all; a larger buffer gets the record but ends as a short
    // read.
    if (count < ZAN_ECF_NAME_INFO_SIZE) return;
    zan_ecf_name_info info;
    zan_set_text(info.name, "LOMA JQX");
    zan_set_text(info.provider, ZAN_VENDOR_NAME);
    info.version[0] = 1;
    info.version[1] = 1;
    // Asks device_ and not access_, so the versions can be read while the probe is closed.
    device_->GetVersions(info.major_numbers, info.minor_numbers);
    zan_set_text(info.build_date, ZAN_SERVER_BUILD_DATE);
    zan_encode_ecf_name_info(info, buf);
    done = ZAN_ECF_NAME_INFO_SIZE;
  } else if (address == LOMA_OPT_ECF_HW_INFO) {
    if (!access_ || count < ZAN_ECF_INFO_SIZE) return;
    zan_ecf_info info;
    if (access_->GetEcfInfo(&info) != 0) {
      // The probe did not answer: open it afresh on the next operation.
      CloseAccess();
      return;
    }
    zan_encode_ecf_info(info, buf);
    done = ZAN_ECF_INFO_SIZE;
  } else if (IsPinRead(address)) {
    if (!access_) return;
    uint32_t drivable = 0, readable = 0, value = 0, direction = 0;
    // A pin counts as existing when it can be driven or read, hence the two masks are joined for
    // the helper below.
    access_->GetPinMasks(&drivable, &readable);
    const uint32_t st = access_->GetPins(&value, &direction);
    if (st) {
      error = MapStatus(st);
      return;
    }
    uint32_t out = 0xEEEEEEEE;
    loma_pin_option_read(address, drivable | readable, direction, value, &out);
    done = PutWord(buf, count, out);
  } else if (address == LOMA_OPT_JTAG_TCK_FREQUENCY) {
    if (!access_) return;
    done = PutWord(buf, count, access_->GetClock());
  } else if (address == LOMA_OPT_SCAN_MODE_DATA_SHIFT) {
    if (!nativeScan_) return;
    // Only the bytes of the last shift are there to read; the rest reads as zero.
    direct = true;
    std::memset(buf, 0, count);
    std::memcpy(buf, shiftResult_.data(), std::min<size_t>(count, shiftResult_.size()));
    // After a shift of 12 bits a read of 4 bytes gives the 2 result bytes and 2 zeros, and counts
    // as complete.
    done = count;
  } else if (address == LOMA_OPT_UART_CNTRL) {
    if (!uartMode_ || count != 4 || !access_) return;
    direct = true;
    done = PutWord(buf, count, access_->UartGetConfig());
  } else if (address == LOMA_OPT_UART_RCV) {
    if (!uartMode_ || !access_) return;
    // got is what the UART had to give. Fewer bytes than asked for leave done short, so Transfer
    // adds a data error while the received bytes stay in buf.
    uint32_t got = 0;
    error = MapStatus(access_->UartReceive(buf, count, &got));
    done = static_cast<uint16_t>(std::min<uint32_t>(got, count));
  } else if (address == LOMA_OPT_POST_RESET_DELAY) {
    if (!present_) return;
    uint32_t delay = 0;
    // A family interface without such a delay returns false, which leaves done at 0.
    if (iface_->GetPostResetDelay(&delay)) done = PutWord(buf, count, delay);
  } else if (address == LOMA_OPT_SOFTWARE_UPDATE_ADDRESS) {
    std::memset(buf, 0, count);
    const size_t n = std::min<size_t>(std::strlen(kSoftwareUpdateAddress) + 1, count);
    std::memcpy(buf, kSoftwareUpdateAddress, n);
    // Cuts a text that does not fit but keeps it terminated: a count of 8 gives 7 characters and a
    // zero.
    if (n == count && count) buf[count - 1] = 0;
    // At most 128 bytes are reported, so a request for 200 ends as a short read.
    done = std::min<uint16_t>(count, 128);
  } else if (address == LOMA_OPT_SERVER_ADDRESS) {
    // The reply is the host text followed by the port word at offset 64, 68 bytes together; slots
    // on a real probe refuse it.
    if (!simSlot_ || count < 68) return;
    std::memset(buf, 0, 68);
    std::memcpy(buf, simHost_.host, sizeof simHost_.host);
    zan_put_u32(buf + 64, simHost_.port);
    done = 68;
  } else if (address == LOMA_OPT_QLK_REPLY) {
    // Nothing was collected, or the last batch was refused. Otherwise the reply comes from
    // batchResult_, where TelegramBatch left it, and can be read repeatedly.
    if (collected_ == 0) return;
    uint32_t n = collected_;
    if (n < count) {
      std::memset(buf, 0, count);
      n = (n + 3) / 4 * 4;
    } else {
      n = count;
    }
    std::memcpy(buf, batchResult_.data(), std::min<size_t>(n, batchResult_.size()));
    done = static_cast<uint16_t>(n);
  } else {
    if (!present_) {
      error |= ZAN_ERR_DEVICE_ACCESS;
      return;
    }
    uint8_t status = 0;
    const uint32_t result = iface_->Read(ZAN_MAP_ACCESS_HW, address, count, buf, &done, &status);
    // The family's status bits are added even when the call itself failed, unlike the device maps
    // in Transfer.
    error |= status;
    error |= MapStatus(result);
  }
}

// Reads the pins, then changes either the direction bits of one pin group or the output level of
// chosen pins. The caller must have checked access_.
void CLomaSel::PinOptionWrite(uint32_t address, uint32_t v, zan_error_word& error) {
  uint32_t value = 0, direction = 0, drivable = 0, readable = 0;
  uint32_t st = access_->GetPins(&value, &direction);
  if (st) {
    error = MapStatus(st);
    return;
  }
  access_->GetPinMasks(&drivable, &readable);
  const uint32_t existing = drivable | readable;
  const uint32_t group = loma_pin_option_group(address);
  error = 0;
  if (address == LOMA_OPT_TRIGGERPINS_DIR || address == LOMA_OPT_USERPINS_DIR) {
    const uint32_t shift = group == 0xF000 ? 12 : 0;
    // For the group 0xF000 the client's value sits in the low bits: v = 5 becomes 0x5000. Bits
    // outside the group are dropped.
    const uint32_t wanted = (v << shift) & group;
    uint32_t levels = 0;
    // Directions outside the group are passed back as they were read, so the other pins keep
    // theirs.
    st = access_->SetPins(value, static_cast<int32_t>((direction & ~group) | wanted), &levels);
    if (st) {
      error = MapStatus(st);
      return;
    }
    // The pins have been set by now; a read-back that differs from the request is reported as a
    // data error.
    if ((levels & group) != wanted) error = ZAN_ERR_DEVICE_DATA;
    return;
  }
  // Starts from the present outputs rather than the levels just read, so that the level on an
  // input pin does not become an output value.
  uint32_t out = access_->GetPinOutputs();
  if (group) {
    // With the group 0xF000, v = 3 gives 0x3000, and a SET_LOW then clears bits 12 and 13. A zero
    // bit in v leaves its pin alone.
    const uint32_t m = (group == 0xF000 ? v << 12 : v) & group;
    // Reports a pin that does not exist or whose direction bit is set.
    if ((m & ~existing) || (m & direction)) error = ZAN_ERR_DEVICE_DATA;  // the write still happens
    if (address == LOMA_OPT_TRIGGERPINS_SET_HIGH || address == LOMA_OPT_USERPINS_SET_HIGH)
      out |= m;
    else
      out &= ~m;
  } else if (address == LOMA_OPT_RUNLED_OFF) {
    // The LED is lit by a low level: OFF sets the bit and ON clears it.
    out |= JOU_PIN_RUNLED;
  } else if (address == LOMA_OPT_RUNLED_ON) {
    out &= ~JOU_PIN_RUNLED;
  } else {
    error = ZAN_ERR_PARAMETER;
    return;
  }
  error |= MapStatus(access_->SetPins(out));
}

// Shifts the next bits of the scan whose length the capture option set, and keeps what came back
// in shiftResult_ for a later read. The caller must not pass more bits than scanRemaining_ holds,
// since the subtraction is unsigned.
uint32_t CLomaSel::ShiftScanData(uint32_t bits, const uint8_t* source) {
  // Compared before the count goes down. With 40 bits remaining, a shift of 32 sets it to true and
  // the following shift of 8 to false.
  moreFollows_ = bits != scanRemaining_;
  scanRemaining_ -= bits;
  // Rounded up to whole bytes, so 12 bits take 2. A failed shift leaves zeros here instead of an
  // older result.
  shiftResult_.assign((bits + 7) / 8, 0);
  if (access_->GetInterface() != JQX_IF_XWP) {
    access_->BeginBatch();
    uint32_t st = access_->QueueDrShift(bits, source, moreFollows_);
    if (st == JQX_OK) st = access_->Execute();
    if (st == JQX_OK) st = access_->GetScanResult(bits, shiftResult_.data(), static_cast<uint32_t>(shiftResult_.size()));
    return st;
  }
  // The single pin takes long shifts in pieces, each a batch of its own.
  uint32_t st = JQX_OK;
  size_t at = 0;
  for (uint32_t left = bits; left && st == JQX_OK;) {
    const uint32_t chunk = std::min(left, LOMA_XWP_SHIFT_CHUNK);
    left -= chunk;
    access_->BeginBatch();
    // Between pieces more bits follow in every case; the last piece takes the state of the whole
    // shift, so the cutting does not end the scan early.
    st = access_->QueueDrShift(chunk, source + at, left ? true : moreFollows_);
    if (st == JQX_OK) st = access_->Execute();
    if (st == JQX_OK) st = access_->GetScanResult(chunk, shiftResult_.data() + at, static_cast<uint32_t>(shiftResult_.size() - at));
    // The next piece starts on a byte boundary in source and result, so LOMA_XWP_SHIFT_CHUNK must
    // be a multiple of 8.
    at += (chunk + 7) / 8;
  }
  return st;
}

// Sends one telegram r.repeat times and gathers the replies in batchResult_ for
// LOMA_OPT_QLK_REPLY. error starts as a data error and becomes 0 with the first reply that
// arrives.
void CLomaSel::TelegramBatch(const uint8_t request[16], zan_error_word& error) {
  error = ZAN_ERR_DEVICE_DATA;
  // Cleared before the request is checked, so a refused request leaves no old replies to read.
  collected_ = 0;
  const loma_telegram_request r = loma_parse_telegram_request(request);
  size_t resultSize = 0;
  if (!loma_telegram_request_ok(r, &resultSize) || !access_ || access_->GetInterface() == JQX_IF_JTAG) return;
  // Sized for every result a batch may collect.
  if (batchResult_.empty()) batchResult_.resize(LOMA_BATCH_RESULT_SIZE);
  std::fill(batchResult_.begin(), batchResult_.begin() + static_cast<long>(resultSize), 0);
  // Joins the two words: a low word of 1 and a high word of 2 give 0x0000000200000001.
  const uint64_t data = r.dataLow | static_cast<uint64_t>(r.dataHigh) << 32;
  const size_t stride = loma_reply_stride(r.replyBits);
  for (uint32_t i = 0; i < r.repeat; ++i) {
    access_->BeginBatch();
    uint32_t st = access_->QueueQlkTelegram(r.code, r.payloadBits, r.replyBits, data);
    if (st == JQX_OK) st = access_->Execute();
    if (st != JQX_OK) {
      // A failed batch ends the run, but replies already collected stay readable.
      error = MapStatus(st);
      return;
    }
    if (r.replyBits <= 32) {
      uint64_t v = 0;
      // A missing reply takes no room: if the second of three is missing, the third lies right
      // behind the first. One good reply is enough for success.
      if (access_->GetQlkReply(&v) != JQX_OK) continue;
      error = 0;
      if (collected_ + 4 <= batchResult_.size()) zan_put_u32(batchResult_.data() + collected_, static_cast<uint32_t>(v));
      collected_ += static_cast<uint32_t>(stride);
    } else {
      uint32_t words[256];
      uint32_t bytes = 0;
      // Ends the batch without touching error, so it reports success if an earlier repeat brought
      // a line.
      if (access_->GetQlkLine(r.code, words, 256, &bytes) != JQX_OK) return;
      error = 0;
      // 1024 bytes are the 256 words above; a longer line, or one that no longer fits the result
      // buffer, is not stored.
      if (bytes <= 1024 && collected_ + bytes <= batchResult_.size()) {
        for (uint32_t w = 0; w < bytes / 4; ++w) zan_put_u32(batchResult_.data() + collected_ + 4 * w, words[w]);
        collected_ += (bytes + 3) / 4 * 4;
      }
    }
  }
}

// Plays n pin steps as one batch, each with an optional hold time. The words are copied and
// checked before anything reaches the probe, and JTAG probes are refused.
void CLomaSel::PinSequence(const uint8_t* buf, size_t n, zan_error_word& error) {
  error = ZAN_ERR_DEVICE_DATA;
  uint32_t words[LOMA_MAX_PIN_STEPS] = {};
  if (n > LOMA_MAX_PIN_STEPS) return;
  for (size_t i = 0; i < n; ++i) words[i] = zan_get_u32(buf + 4 * i);
  if (!loma_pin_sequence_ok(words, n) || !access_ || access_->GetInterface() == JQX_IF_JTAG) return;
  // The levels read here are the base from which the pin word of every step is formed.
  uint32_t value = 0, direction = 0;
  uint32_t st = access_->GetPins(&value, &direction);
  if (st) {
    error = MapStatus(st);
    return;
  }
  // Steps with a hold time change the clock, so the present one is kept and queued again as the
  // last entry of the batch.
  const uint32_t saved = access_->GetClock();
  access_->BeginBatch();
  for (size_t i = 0; i < n && st == JQX_OK; ++i) {
    st = access_->QueuePins(loma_pin_sequence_word(value, words[i]));
    // The low 15 bits are the hold: 0x8005 gives 5. With 0 the next step follows without a delay.
    const uint32_t hold = words[i] & 0x7FFF;
    if (st == JQX_OK && hold) {
      st = access_->QueueClock(loma_pin_sequence_clock(words[i]));
      if (st == JQX_OK) st = access_->QueueDelay(hold, false);
    }
  }
  if (st == JQX_OK) st = access_->QueueClock(saved);
  // Runs only if all steps could be queued, so a sequence is not played in part because of a
  // queueing failure.
  if (st == JQX_OK) st = access_->Execute();
  error = MapStatus(st);
}

// error starts as a data error, so a row refuses a request by returning; a row that accepts it
// sets error and done itself.
void CLomaSel::OptionWrite(uint32_t address, uint16_t count, const uint8_t* buf, uint16_t& done,
                           zan_error_word& error, bool& direct) {
  direct = false;
  done = 0;
  error = ZAN_ERR_DEVICE_DATA;
  const uint32_t v = FirstWord(buf, count);
  // The done value of rows that take any length. An empty write passes with v = 0, while one of 8
  // bytes reports 4 and so ends as a data error in Transfer, after the option took effect.
  const uint16_t small = std::min<uint16_t>(count, 4);
  if (IsPinWrite(address)) {
    if (!access_) return;
    PinOptionWrite(address, v, error);
    if (error == 0) done = small;
  } else if (address == LOMA_OPT_JTAG_TCK_FREQUENCY) {
    if (!access_ || count != 4) return;
    error = MapStatus(access_->SetClock(v));
    done = 4;
  } else if (address == LOMA_OPT_SCAN_MODE_ENABLE) {
    // Needs a device that was found before, and pins that are not in use for SWD.
    if (!present_ || !access_ || access_->IsSwdOnQlkPins()) return;
    // From here device maps are refused and a connect reports the native mode, until the mode is
    // disabled or the device is disconnected.
    nativeScan_ = true;
    scanRemaining_ = 0;
    error = 0;
    done = small;
  } else if (address == LOMA_OPT_SCAN_MODE_DISABLE) {
    if (!present_) return;
    nativeScan_ = false;
    uint8_t status = 0;
    // Raw scans may have left the device in a state the family interface does not know, so it is
    // initialised again, with no key and no options.
    const uint32_t result = iface_->Init(nullptr, 0, &status);
    // A locked device does not count as a failure here; the other status bits are still reported.
    if (status & SEL_STATUS_LOCKED) {
      Sleep(10);
      status &= static_cast<uint8_t>(~SEL_STATUS_LOCKED);
    }
    error = status | MapStatus(result);
    done = small;
  } else if (address == LOMA_OPT_SCAN_MODE_SET_IR) {
    // The data is two words, the length of the instruction in bits and then the instruction.
    if (!nativeScan_ || count != 8 || !access_) return;
    const uint32_t length = v, bits = zan_get_u32(buf + 4);
    if (length == 0 || length > 32) return;  // the instruction is one word
    access_->BeginBatch();
    uint32_t st = access_->QueueIrScan(length, bits);
    if (st == JQX_OK) st = access_->Execute();
    error = MapStatus(st);
    done = 8;
  } else if (address == LOMA_OPT_SCAN_MODE_CAPTURE) {
    if (!nativeScan_ || count != 4) return;
    // The total number of bits for the data shifts that follow; ShiftScanData counts it down and
    // uses it to tell the last shift.
    scanRemaining_ = v;
    error = 0;
    done = 4;
  } else if (address == LOMA_OPT_SCAN_MODE_DATA_SHIFT) {
    if (!nativeScan_ || !access_) return;
    const loma_shift_step step = loma_next_shift(scanRemaining_, count);
    if (step.bits == 0) return;
    error = MapStatus(ShiftScanData(step.bits, buf));
    // Counts the bytes used by the step, 2 for 12 bits. If the client sent more than the scan
    // still needed, done falls short of count.
    done = static_cast<uint16_t>((step.bits + 7) / 8);
  } else if (address == LOMA_OPT_SCAN_MODE_JTAG_RESET || address == LOMA_OPT_SCAN_MODE_TAP_RESET) {
    if (!nativeScan_ || !access_) return;
    uint8_t noAnswer = 0;
    const zan_error_word e = MapStatus(access_->ResetTap(address == LOMA_OPT_SCAN_MODE_TAP_RESET, &noAnswer));
    if (e) {
      error = e;
      return;
    }
    // The reset was sent but nothing answered, which leaves the data error set at the start.
    if (noAnswer) return;
    error = 0;
    done = small;
  } else if (address == LOMA_OPT_SCAN_MODE_CLOCK_CYCLES) {
    if (!nativeScan_ || count != 4 || v > LOMA_MAX_CLOCK_CYCLES || !access_) return;
    access_->BeginBatch();
    uint32_t st = access_->QueueWaitClocks(v);
    if (st == JQX_OK) st = access_->Execute();
    error = MapStatus(st);
    done = 4;
  } else if (address == LOMA_OPT_UART_ENABLE) {
    if (!access_) return;
    if (!access_->IsUartCapable()) {
      error = ZAN_ERR_DEVICE_ACCESS;
      return;
    }
    // UART mode needs a slot without a present device, the opposite of scan mode. Writing the
    // automatic detection option clears present_.
    if (present_) return;
    uartMode_ = access_->UartEnter();
    if (!uartMode_) return;
    error = 0;
    done = small;
  } else if (address == LOMA_OPT_UART_DISABLE) {
    if (!access_) return;
    // Cleared before the call, so the slot has left UART mode even if the probe reports an error.
    uartMode_ = false;
    error = MapStatus(access_->UartLeave());
    done = small;
  } else if (address == LOMA_OPT_UART_CNTRL) {
    if (!uartMode_ || count != 4 || !access_) return;
    error = MapStatus(access_->UartSetConfig(v));
    done = 4;
  } else if (address == LOMA_OPT_UART_SYNC_BREAK) {
    if (!uartMode_ || count != 4 || !access_) return;
    error = MapStatus(access_->UartSyncBreak(v));
    done = 4;
  } else if (address == LOMA_OPT_UART_TRM) {
    if (!uartMode_ || !access_) return;
    uint32_t sent = 0;
    error = MapStatus(access_->UartTransmit(buf, count, &sent));
    // A partial transmission leaves done below count, which Transfer reports as a data error.
    done = static_cast<uint16_t>(std::min<uint32_t>(sent, count));
  } else if (address == LOMA_OPT_SET_DEVICE) {
    // The layout is the ID at 0, a word at 4 and a name of 32 bytes at 8, 40 in all.
    if (count != 40 || !access_) return;
    preset_.id = zan_get_u32(buf);
    preset_.word1 = zan_get_u32(buf + 4);
    std::memcpy(preset_.name, buf + 8, sizeof preset_.name);
    preset_.name[sizeof preset_.name - 1] = 0;
    // A nonzero byte here is refused: no attach is scheduled, and a pending detection stays
    // pending.
    if (buf[4] != 0) return;
    // The next connect attaches by this ID and skips detection, and with it the reset retries.
    presetPending_ = true;
    detectPending_ = false;
    done = 40;
    if (zan_device_family_of_id(preset_.id) == ZAN_FAMILY_UNKNOWN) {
      // For an unknown family the preset still takes effect, but the data error from the start
      // goes back to the client as it is.
      direct = true;
      return;
    }
    error = 0;
  } else if (address == LOMA_OPT_AUTO_DEVICE_DETECTION) {
    // Forgets the device and its family interface while the probe stays open; the next connect
    // detects from the beginning.
    detectPending_ = true;
    present_ = false;
    ChooseInterface(0);
    HandOver();
    error = 0;
    done = small;
  } else if (address == LOMA_OPT_POST_RESET_DELAY) {
    if (!present_ || !iface_->SetPostResetDelay(v)) return;
    error = 0;
    done = small;
  } else if (address == LOMA_OPT_SERVER_ADDRESS) {
    if (!simSlot_ || count != 68) return;
    std::memcpy(simHost_.host, buf, sizeof simHost_.host);
    simHost_.host[sizeof simHost_.host - 1] = 0;
    simHost_.port = zan_get_u32(buf + 64);
    // Must come before the opening: OpenAccess keeps an existing simulator connection and would
    // stay with the old host.
    CloseAccess();
    // A failed connection is not reported, as the new address is stored all the same; the next
    // connect or transfer tries it again.
    if (!OpenAccess(false)) {
      ChooseInterface(0);
      CloseAccess();
    }
    error = 0;
    done = 68;
  } else if (address == LOMA_OPT_QLK_TELEGRAM) {
    if (count != 16) return;
    TelegramBatch(buf, error);
    // The request was taken whole; whether replies came is told by error, and they are fetched
    // with a read of LOMA_OPT_QLK_REPLY.
    done = 16;
  } else if (address == LOMA_OPT_XWP_ZERO_BITS) {
    if (count != 4 || !access_ || access_->GetInterface() == JQX_IF_JTAG) return;
    error = MapStatus(access_->SendXwpWakeUp(v));
    done = 4;
  } else if (address == LOMA_OPT_PIN_CNTRL) {
    const size_t n = count / 4;
    if (n < 1) return;
    PinSequence(buf, n, error);
    // Only whole words are used: 10 bytes make 2 steps and a done of 8, which Transfer reports as
    // short.
    done = static_cast<uint16_t>(4 * n);
  } else {
    if (!present_) {
      error = ZAN_ERR_DEVICE_ACCESS;
      return;
    }
    uint8_t status = 0;
    const uint32_t result = iface_->Write(ZAN_MAP_ACCESS_HW, address, count, buf, &done, &status);
    // Replaces the data error set at the start, so a clean result from the family interface counts
    // as success.
    error = status | MapStatus(result);
  }
}
