/*
 * Reaches the debug clients inside a device by queueing IO instructions between the probe's Begin
 * and Execute and then taking the answers in the order they were queued. Attach comes first and
 * builds the client table from the device ID; Detect or GetMapCount finds out whether a second
 * client answers, and InitDevice resets, configures and unlocks. Read and Write then go to a
 * client's memory, to the register window or to the map-132 options. The calls share current_, the
 * selected client (255 when unknown), and status_, the error bits that end up in the caller's
 * error byte.
 */
#include "zan/chipserver/ChipDevIfPrav.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Time.h"
#include "zan/common/ZanDeviceFamily.h"
#include "zan/common/ZanSleep.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

// Units of a window-mode write per batch: twelve IO instructions each, so 64 of them stay well
// inside the probe's 64 KiB command buffer on either wire.
constexpr uint32_t kWindowUnitsPerBatch = 64;

bool IsMissing(uint32_t r) { return r == JDA_NO_REPLY_START || r == JDA_NO_QLK_REPLY; }
bool IsBad(uint32_t r) { return r == JDA_BAD_ECHO || r == JDA_QLK_CRC; }

// The results of a run of replies or statuses, summarised: a bad reply before a missing one
// before a status answer; any other failure (the probe's) when none of those was seen.
struct Summary {
  bool bad = false, missing = false, status = false;
  // Keeps the first failure that fits none of the three classes; later ones do not replace it.
  uint32_t other = JDA_OK;
  void Note(uint32_t r) {
    if (IsBad(r)) bad = true;
    else if (IsMissing(r)) missing = true;
    else if (r == JDA_STATUS_REPLY) status = true;
    else if (r != JDA_OK && other == JDA_OK) other = r;
  }
  // One code stands for a whole class, so a run that saw JDA_QLK_CRC also comes back as
  // JDA_BAD_ECHO. Recover treats the two alike.
  uint32_t Result() const {
    if (bad) return JDA_BAD_ECHO;
    if (missing) return JDA_NO_REPLY_START;
    if (status) return JDA_STATUS_REPLY;
    return other;
  }
};

// Sent through the bypass register in Detect, where it must come back exactly one bit late.
constexpr uint32_t kDetectPattern = 0x12345678;
constexpr uint32_t kQlkSetIr = 19, kQlkSwapDr = 2, kQlkClientSet = 28;

}  // namespace

// Gives the data width in bits of an IO instruction. The same width is used to queue an
// instruction and to fetch its answer, so both sides have to go through this function. 0 means no
// data for that client kind: PRAV_IO_CONF2 has 16 bits on a 16-bit client and 0 on a 32-bit one,
// where WriteOption refuses it.
uint32_t prav_io_width(uint32_t code, uint8_t kind) {
  const bool k32 = kind == PRAV_KIND_32;
  switch (code) {
    case PRAV_IO_CONFIG: return k32 ? 12 : 8;
    case PRAV_IO_SET_ADDRESS: return k32 ? 32 : 24;
    case PRAV_IO_WRITE_BLOCK:
    case PRAV_IO_READ_BLOCK:
    case PRAV_IO_WRITE_WORD:
    case PRAV_IO_READ_WORD:
    case PRAV_IO_WRITE_HWORD:
    case PRAV_IO_READ_HWORD:
    case PRAV_IO_WRITE_BYTE: return k32 ? 32 : 16;
    case PRAV_IO_SUPERVISOR:
    case PRAV_IO_SET_OJCONF:
    case PRAV_IO_CLIENT_ID: return 16;
    case PRAV_IO_READ_IP:
    case PRAV_IO_CONF2: return k32 ? 0 : 16;
    default: return 0;
  }
}

uint32_t CChipDevIfPrav::Attach(CJdaProbe* probe, uint32_t wireMode) {
  probe_ = probe;
  wire_ = wireMode;
  id_ = ZAN_NO_ID_REGISTER;
  // Without a probe the ID stays ZAN_NO_ID_REGISTER, and the table below is built for that value.
  if (probe_) probe_->GetId(&id_);
  family_ = zan_device_family_of_id(id_);
  flags_ = 0;
  clients_[0] = clients_[1] = Client{};
  auto client = [](uint8_t number, uint8_t kind, uint32_t flags) {
    Client c;
    c.number = number;
    c.kind = kind;
    c.size = kind == PRAV_KIND_32 ? 4 : 2;
    c.flags = flags;
    c.config = kind == PRAV_KIND_32 ? 0xC1 : 0x01;
    return c;
  };
  const auto has = [&](ZanDeviceRole role) { return zan_device_has_role(id_, role); };
  if (family_ == ZAN_FAMILY_PEMREL) {
    flags_ = PRAV_F_JTAG_RESET_REQUEST;
    clients_[0] = client(2, PRAV_KIND_16, 2);
  } else if (family_ == ZAN_FAMILY_FENNIC) {
    clients_[0] = client(2, PRAV_KIND_16, 3);
    if (has(ZAN_ROLE_DUAL_CLIENT)) {
      flags_ = PRAV_F_SECOND_CLIENT;
      clients_[1] = client(3, PRAV_KIND_32, 6);
    }
  } else if (has(ZAN_ROLE_CHIP_P2)) {
    flags_ = PRAV_F_SECOND_CLIENT;
    clients_[0] = client(1, PRAV_KIND_32, 7);
    clients_[1] = client(2, PRAV_KIND_32, 7);
  } else {
    // With flags of 0 the PRAV_CF_STATUS bit is clear, so ConfigureOnce disregards this client's
    // supervisor answer.
    clients_[0] = client(1, PRAV_KIND_32, has(ZAN_ROLE_CHIP_P1) ? 6 : has(ZAN_ROLE_CHIP_P3) ? 7 : 0);
  }
  if (has(ZAN_ROLE_CHIP_R)) flags_ |= PRAV_F_NEW_RESET;
  if (has(ZAN_ROLE_CHIP_T)) {
    flags_ |= PRAV_F_T13 | PRAV_F_READ_ID1;
    clients_[0].flags |= PRAV_CF_T8;
  }
  if (has(ZAN_ROLE_CHIP_U)) flags_ |= PRAV_F_PULSE_TRAIN;
  id1_ = 0;
  highest_ = 0;
  // 255 matches no client index, so the first access has to select its client.
  current_ = 255;
  windowMode_ = false;
  windowCode_ = 0;
  // Must stay after the family, ID and flags are set, because the default time is chosen from
  // them.
  SetResetTime(PRAV_DEFAULT_RESET_TIME);
  return JDA_OK;
}

// Devices without PRAV_F_NEW_RESET always get 0. The default value is turned into 100, 1000 or 800
// depending on the device, and an explicit value is stored for the FENNIC family alone, capped at
// PRAV_MAX_RESET_TIME; elsewhere the current time stays.
bool CChipDevIfPrav::SetResetTime(uint32_t value) {
  if (!(flags_ & PRAV_F_NEW_RESET)) {
    resetTime_ = 0;
  } else if (value == PRAV_DEFAULT_RESET_TIME) {
    if (family_ == ZAN_FAMILY_ZIRCEL) resetTime_ = 100;
    else if (zan_device_has_role(id_, ZAN_ROLE_SPECIAL_CONNECT)) resetTime_ = 1000;
    else resetTime_ = 800;
  } else if (family_ == ZAN_FAMILY_FENNIC) {
    resetTime_ = std::min(value, PRAV_MAX_RESET_TIME);
  }
  return true;
}

const char* CChipDevIfPrav::GetName() { return zan_device_family_name(id_, ZAN_PORT_JTAG); }

// --- batch steps ---

void CChipDevIfPrav::Select(unsigned i) {
  // The selection is merely queued here, so the call belongs between Begin and Execute. current_
  // changes at once, before the device has answered, because the widths of the IO instructions
  // queued next depend on the current client.
  current_ = static_cast<uint8_t>(i);
  const uint8_t number[1] = {clients_[i & 1].number};
  if (wire_ == JDA_WIRE_QLK) {
    probe_->QlkTelegram(kQlkClientSet, 0, 2, number);
    return;
  }
  // On the JTAG wire the client number is a 3-bit data scan under IR 0xC0. The IR is left at 0xC1,
  // the value Detect also loads last.
  probe_->ShiftIr(8, 0xC0);
  probe_->WriteDr(3, number);
  probe_->ShiftIr(8, 0xC1);
}

// Takes the answer to a queued Select. Over QLK that answer is the first of the batch, so this has
// to run right after Execute and before the IO answers are fetched; on JTAG there is none to take.
// On failure the client becomes unknown and the next access selects it again.
uint32_t CChipDevIfPrav::QlkCheck() {
  if (wire_ != JDA_WIRE_QLK) return JDA_OK;
  uint32_t unused = 0;
  const uint32_t r = probe_->QlkReply(kQlkClientSet, &unused);
  if (r != JDA_OK) current_ = 255;
  return r;
}

uint32_t CChipDevIfPrav::Io(uint32_t code) { return probe_->IoInstruction(code, prav_io_width(code, Cur().kind)); }

// Queues an instruction with its data word, cut to the width for the current client. Select must
// therefore come earlier in the batch, or the client must already be current.
uint32_t CChipDevIfPrav::IoData(uint32_t code, uint32_t value) {
  uint8_t data[4];
  zan_put_u32(data, value);
  return probe_->IoInstructionData(code, prav_io_width(code, Cur().kind), data);
}

uint32_t CChipDevIfPrav::Reply(uint32_t code, uint32_t* value) {
  const uint32_t r = probe_->IoReply(code, prav_io_width(code, Cur().kind), value);
  // With a status answer the word holds status bits instead of the data asked for, so they are
  // collected here and the caller still sees the failure.
  if (r == JDA_STATUS_REPLY) TakeStatus(*value);
  return r;
}

uint32_t CChipDevIfPrav::Status(uint32_t code) { return probe_->IoStatus(code, prav_io_width(code, Cur().kind)); }

// Bits are added and not cleared, so one status_ gathers what several answers report; Read, Write
// and InitDevice zero it when they start. A word of 0xC0 sets both the reset and the locked bit.
void CChipDevIfPrav::TakeStatus(uint32_t word) {
  if (word & 0x40) status_ |= ZAN_ERR_DEVICE_RESET;
  if (word & 0x80) status_ |= ZAN_ERR_DEVICE_LOCKED;
}

// For callers whose own batch carries no Select. It costs a batch of its own when the client has
// to change and nothing otherwise.
uint32_t CChipDevIfPrav::EnsureSelected(unsigned i) {
  if (current_ == i) return JDA_OK;
  probe_->Begin();
  Select(i);
  const uint32_t r = probe_->Execute();
  if (r != JDA_OK) {
    current_ = 255;
    return r;
  }
  return QlkCheck();
}

// Sends the supervisor request and the configuration in one batch, in either order, and takes the
// answers in that same order. When both fail, the result of the instruction sent last is returned.
uint32_t CChipDevIfPrav::ConfigureOnce(unsigned i, bool configFirst, uint32_t* statusWord) {
  const Client& c = clients_[i & 1];
  probe_->Begin();
  Select(i);
  if (configFirst) {
    IoData(PRAV_IO_CONFIG, c.config);
    Io(PRAV_IO_SUPERVISOR);
  } else {
    Io(PRAV_IO_SUPERVISOR);
    IoData(PRAV_IO_CONFIG, c.config);
  }
  uint32_t r = probe_->Execute();
  if (r != JDA_OK) return r;
  if ((r = QlkCheck()) != JDA_OK) return r;
  uint32_t word = 0, supervisor = JDA_OK, config = JDA_OK;
  auto supervise = [&] {
    // The probe is asked directly instead of through Reply, which would add the status bits of
    // either client to status_. Here they count for client 0 alone.
    supervisor = probe_->IoReply(PRAV_IO_SUPERVISOR, prav_io_width(PRAV_IO_SUPERVISOR, c.kind), &word);
    // The answer had to be fetched to keep the sequence in step, but for a client without this
    // flag its result does not matter.
    if (!(c.flags & PRAV_CF_STATUS)) {
      supervisor = JDA_OK;
      return;
    }
    if (supervisor == JDA_OK || supervisor == JDA_STATUS_REPLY) {
      *statusWord = word;
      if (i == 0) TakeStatus(word);
    }
  };
  if (configFirst) {
    config = Status(PRAV_IO_CONFIG);
    supervise();
    return supervisor != JDA_OK ? supervisor : config;
  }
  supervise();
  config = Status(PRAV_IO_CONFIG);
  return config != JDA_OK ? config : supervisor;
}

// Tries the supervisor request first and, if that fails, once more with the configuration first.
// The status word handed out is 0 when neither try delivered one.
uint32_t CChipDevIfPrav::Configure(unsigned i, uint32_t* statusWord) {
  uint32_t word = 0;
  uint32_t r = ConfigureOnce(i, false, &word);
  if (r != JDA_OK) r = ConfigureOnce(i, true, &word);
  if (statusWord) *statusWord = word;
  return r;
}

// Runs after a client or register access and turns its result into error bits. A status answer
// just marks a data error, since the link itself worked; a missing or bad answer also has the
// client configured again, so that the next access starts from a known setup. Success and other
// probe failures pass without effect.
void CChipDevIfPrav::Recover(uint32_t result) {
  if (result == JDA_STATUS_REPLY) {
    status_ |= ZAN_ERR_DEVICE_DATA;
    return;
  }
  if (!IsMissing(result) && !IsBad(result)) return;
  status_ |= ZAN_ERR_DEVICE_DATA;
  // With no known client there is nothing to configure; the next access selects one anyway.
  if (current_ == 255) return;
  const unsigned i = current_;
  uint32_t word = 0;
  if (Configure(i, &word) != JDA_OK) ConfigureOnce(i, true, &word);
}

// --- detection and map count ---

uint32_t CChipDevIfPrav::Detect(uint32_t* id, bool* identified, bool* changed) {
  *identified = false;
  *changed = false;
  // This value is reported as the ID when the scans ran but their answers could not be used.
  uint32_t read = JDA_BAD_DATA;
  probe_->Begin();
  if (wire_ == JDA_WIRE_QLK) {
    const uint8_t ir[1] = {0x04};
    const uint8_t zero[4] = {};
    probe_->QlkTelegram(kQlkSetIr, 0, 8, ir);
    probe_->QlkTelegram(kQlkSwapDr, 32, 32, zero);
    const uint32_t r = probe_->Execute();
    if (r != JDA_OK) {
      *id = JDA_BAD_DATA;
      return r;
    }
    uint32_t unused = 0, word = 0;
    // Both answers are fetched before either is judged, as the ID word is the second one.
    const uint32_t a = probe_->QlkReply(kQlkSetIr, &unused);
    const uint32_t b = probe_->QlkReply(kQlkSwapDr, &word);
    if (a == JDA_OK && b == JDA_OK) {
      read = word;
      *identified = true;
    }
  } else {
    uint8_t pattern[4];
    zan_put_u32(pattern, kDetectPattern);
    probe_->ShiftIr(8, 0x04);
    probe_->ReadDr(32);
    // IR 0xFF puts the device in bypass, a one-bit register. The pattern 0x12345678 thus comes
    // back as 0x2468ACF0 plus the captured lowest bit, and shifting right by one restores it. A
    // chain with another delay fails the comparison. An ID of all zeros or all ones is rejected
    // too, though it is still handed out in *id.
    probe_->ShiftIr(8, 0xFF);
    probe_->ShiftDr(32, pattern, false);
    probe_->ShiftIr(8, 0xC1);
    const uint32_t r = probe_->Execute();
    if (r != JDA_OK) {
      *id = JDA_BAD_DATA;
      return r;
    }
    const uint8_t* first = nullptr;
    const uint8_t* second = nullptr;
    if (probe_->FetchResult(32, &first) == JDA_OK && probe_->FetchResult(32, &second) == JDA_OK) {
      read = zan_get_u32(first);
      const uint32_t bypass = zan_get_u32(second);
      *identified = read != 0 && read != 0xFFFFFFFFu && (bypass >> 1) == (kDetectPattern & 0x7FFFFFFFu);
    }
  }
  // The name follows the ID read; the parameters stay those of Attach.
  if (read != *id) *changed = true;
  *id = read;
  // Later role checks, such as those in ProbeSecondClient and InitDevice, go by this ID as well,
  // while flags_ and the client table keep their values.
  id_ = read;
  // The selected client is unknown after the IR scans.
  current_ = 255;
  return ProbeSecondClient();
}

// Sets highest_, the highest usable client index, which limits the maps and options accepted
// later. The second client counts when its supervisor request is answered with JDA_OK; on a
// dual-client device it must also accept its configuration and let a word be read.
uint32_t CChipDevIfPrav::ProbeSecondClient() {
  highest_ = 0;
  if (!(flags_ & PRAV_F_SECOND_CLIENT)) return JDA_OK;
  probe_->Begin();
  Select(1);
  Io(PRAV_IO_SUPERVISOR);
  uint32_t r = probe_->Execute();
  if (r != JDA_OK) return r;
  // A selection left unanswered means that there is no second client, which is a normal outcome
  // and not an error.
  if (QlkCheck() != JDA_OK) return JDA_OK;
  uint32_t word = 0;
  r = Reply(PRAV_IO_SUPERVISOR, &word);
  if (r == JDA_OK) highest_ = 1;
  if (highest_ == 1 && zan_device_has_role(id_, ZAN_ROLE_DUAL_CLIENT)) {
    if ((r = Configure(1, nullptr)) != JDA_OK) {
      highest_ = 0;
      return r;
    }
    // Answering the supervisor is not enough for this role: the client is dropped again unless a
    // word can be read at 0x80000000.
    probe_->Begin();
    IoData(PRAV_IO_SET_ADDRESS, 0x80000000u);
    Io(PRAV_IO_READ_WORD);
    if ((r = probe_->Execute()) != JDA_OK) {
      highest_ = 0;
      return r;
    }
    uint32_t value = 0;
    if (Status(PRAV_IO_SET_ADDRESS) != JDA_OK || Reply(PRAV_IO_READ_WORD, &value) != JDA_OK) highest_ = 0;
  }
  return JDA_OK;
}

uint32_t CChipDevIfPrav::GetMapCount(uint32_t* count) {
  // Asks the device again instead of using the earlier answer, and may leave client 1 selected. On
  // failure highest_ is 0, so the count is 1.
  const uint32_t r = ProbeSecondClient();
  *count = highest_ + 1;
  return r;
}

// --- reads and writes ---

bool CChipDevIfPrav::AccessAllowed(unsigned i, uint32_t a, uint16_t n) const {
  // Decides by size and alignment. A 32-bit client takes single bytes, halfwords at even addresses
  // and whole words at multiples of 4; a 16-bit client takes single bytes or an even count at an
  // even address. Four bytes at 0x1002 are thus refused on the first and accepted on the second.
  if (n == 0 || i > highest_) return false;
  const Client& c = clients_[i];
  if (c.kind == PRAV_KIND_32) {
    if (n == 1) return true;
    if (n == 2) return (a & 1) == 0;
    if (n == 3) return false;
    return n % 4 == 0 && a % 4 == 0;
  }
  if (c.kind != PRAV_KIND_16) return false;
  if (n != 1 && (n % 2 != 0 || (a & 1) != 0)) return false;
  return a <= 0xFFFFFFu || (n == 2 && a >= PRAV_REGISTER_WINDOW && a <= PRAV_REGISTER_WINDOW + 0xFF);
}

uint32_t CChipDevIfPrav::ReadClient(unsigned i, uint32_t a, uint16_t n, uint8_t* buf, uint16_t* done) {
  *done = 0;
  // A refused access sends nothing and returns JDA_OK, so *done staying 0 is the one sign of it.
  if (!AccessAllowed(i, a, n)) return JDA_OK;
  const Client& c = clients_[i];
  const bool k32 = c.kind == PRAV_KIND_32;
  // Single bytes are read as a whole word and cut out below. On a 32-bit client 8 bytes become two
  // READ_BLOCK units, 4 bytes one READ_WORD and 2 bytes one READ_HWORD.
  const uint32_t code = k32 && n == 2 ? PRAV_IO_READ_HWORD : n > c.size ? PRAV_IO_READ_BLOCK : PRAV_IO_READ_WORD;
  const uint32_t units = std::max<uint32_t>(1, n / c.size);
  const bool select = current_ != i;
  probe_->Begin();
  if (select) Select(i);
  // The address is rounded down to the unit that is read: a byte at 0x1003 on a 32-bit client is
  // fetched from 0x1000.
  IoData(PRAV_IO_SET_ADDRESS, (!k32 || code == PRAV_IO_READ_HWORD) ? a & ~1u : a & ~3u);
  for (uint32_t u = 0; u < units; ++u) Io(code);
  uint32_t r = probe_->Execute();
  if (r != JDA_OK) return r;
  // The answers are taken as queued: selection if there was one, then address, then data.
  if (select && (r = QlkCheck()) != JDA_OK) return r;
  if ((r = Status(PRAV_IO_SET_ADDRESS)) != JDA_OK) return r;
  uint32_t value = 0;
  if (n >= c.size) {
    // The bytes done are the words up to the first that failed; the replies after it are still
    // taken for their status bits, but they are not counted.
    Summary sum;
    bool counting = true;
    for (uint32_t u = 0; u < units; ++u) {
      r = Reply(code, &value);
      sum.Note(r);
      if (r != JDA_OK) counting = false;
      if (!counting) continue;
      uint8_t word[4];
      zan_put_u32(word, value);
      // Never more than the caller asked for.
      const uint32_t at = u * c.size;
      const uint32_t take = std::min<uint32_t>(c.size, n > at ? n - at : 0);
      std::memcpy(buf + at, word, take);
      *done = static_cast<uint16_t>(*done + take);
    }
    return sum.Result();
  }
  if ((r = Reply(code, &value)) != JDA_OK) return r;
  uint8_t word[4];
  zan_put_u32(word, value);
  // Picks the lane inside the word that was read. On a 32-bit client the byte at 0x1003 is at
  // offset 3, and the halfword at 0x1002 starts at offset 2.
  const uint32_t offset = k32 && n == 2 ? (a & 2) : k32 ? (a & 3) : (a & 1);
  std::memcpy(buf, word + offset, n);
  *done = n;
  return JDA_OK;
}

uint32_t CChipDevIfPrav::WriteClient(unsigned i, uint32_t a, uint16_t n, const uint8_t* data, uint16_t* done) {
  *done = 0;
  if (!AccessAllowed(i, a, n)) return JDA_OK;
  const Client& c = clients_[i];
  const bool k32 = c.kind == PRAV_KIND_32;
  const uint32_t code = n == 1 ? PRAV_IO_WRITE_BYTE : (k32 && n == 2) ? PRAV_IO_WRITE_HWORD : PRAV_IO_WRITE_BLOCK;
  // The data word of a unit: a byte in its lane of a word of ones, a halfword in its lane, or the
  // unit itself.
  auto unitWord = [&](uint32_t at) {
    if (n == 1) {
      // For 0xAB at 0x1002 on a 32-bit client the shift is 16 and the word becomes 0xFFABFFFF.
      const uint32_t shift = 8 * (k32 ? (a & 3) : (a & 1));
      const uint32_t ones = k32 ? 0xFFFFFFFFu : 0xFFFFu;
      return (ones & ~(0xFFu << shift)) | (static_cast<uint32_t>(data[0]) << shift);
    }
    // Here the other lane stays zero: bytes 34 12 (hex) at an address ending in 2 give 0x12340000.
    if (k32 && n == 2) return static_cast<uint32_t>(data[0] | data[1] << 8) << (8 * (a & 2));
    uint32_t w = 0;
    for (uint32_t b = 0; b < c.size; ++b) w |= static_cast<uint32_t>(data[at + b]) << (8 * b);
    return w;
  };
  // Window mode, set by WindowOption, concerns 16-bit clients; a 32-bit client is opened by
  // register writes instead and uses the plain path below.
  const bool window = windowMode_ && !k32;
  const uint32_t units = n < c.size ? 1 : n / c.size;
  // The words are built from the low byte of the code read when the window was opened and from its
  // complement, for example 0x5A and 0xA5.
  const uint8_t lowCode = static_cast<uint8_t>(windowCode_);
  const uint32_t notCode = ~static_cast<uint32_t>(lowCode) & 0xFF;
  const uint32_t unlockWords[5] = {JOU_PROTECTION_WORDS[0], JOU_PROTECTION_WORDS[1], JOU_PROTECTION_HIGH[0] | notCode,
                                   JOU_PROTECTION_HIGH[1] | static_cast<uint32_t>(lowCode), JOU_PROTECTION_HIGH[2] | notCode};
  bool select = current_ != i;
  Summary sum;
  uint32_t count = 0;
  bool counting = true;
  uint32_t r = JDA_OK;
  if (window) {
    // Twelve IO instructions a unit: the units go in batches that fit the probe's command buffer.
    for (uint32_t first = 0; first < units; first += kWindowUnitsPerBatch) {
      const uint32_t last = std::min(units, first + kWindowUnitsPerBatch);
      probe_->Begin();
      if (select) Select(i);
      for (uint32_t u = first; u < last; ++u) {
        // The five words go in array order to the one address 0xF0C0 ahead of every single unit.
        // With the address and data of the unit that makes the twelve instructions.
        for (uint32_t word : unlockWords) {
          IoData(PRAV_IO_SET_ADDRESS, 0xF0C0);
          IoData(PRAV_IO_WRITE_WORD, word);
        }
        IoData(PRAV_IO_SET_ADDRESS, a + u * c.size);
        IoData(code, unitWord(u * c.size));
      }
      // Units of earlier batches are already confirmed, so they are reported even when this batch
      // fails.
      if ((r = probe_->Execute()) != JDA_OK || (select && (r = QlkCheck()) != JDA_OK)) {
        *done = static_cast<uint16_t>(std::min<uint32_t>(count, n));
        return r;
      }
      // The client stays selected between batches, so later ones neither queue a selection nor
      // expect an answer to it.
      select = false;
      for (uint32_t u = first; u < last; ++u) {
        bool ok = true;
        for (int k = 0; k < 5; ++k) {
          for (uint32_t step : {PRAV_IO_SET_ADDRESS, PRAV_IO_WRITE_WORD}) {
            r = Status(step);
            sum.Note(r);
            ok = ok && r == JDA_OK;
          }
        }
        for (uint32_t step : {static_cast<uint32_t>(PRAV_IO_SET_ADDRESS), code}) {
          r = Status(step);
          sum.Note(r);
          ok = ok && r == JDA_OK;
        }
        // The bytes done are the units up to the first that failed.
        if (!ok) counting = false;
        if (counting) count += n == 1 ? 1 : 2;
      }
    }
    *done = static_cast<uint16_t>(std::min<uint32_t>(count, n));
    return sum.Result();
  }
  probe_->Begin();
  if (select) Select(i);
  IoData(PRAV_IO_SET_ADDRESS, a);
  for (uint32_t u = 0; u < units; ++u) IoData(code, unitWord(u * c.size));
  // The address is set once more after the data so that one further status follows the last write.
  // If that status is bad, the last unit is not counted as written: two confirmed 32-bit words
  // drop from 8 bytes to 4.
  IoData(PRAV_IO_SET_ADDRESS, a);
  r = probe_->Execute();
  if (r != JDA_OK) return r;
  if (select && (r = QlkCheck()) != JDA_OK) return r;
  // A failure here shows up in the result; a missing answer also keeps the units below from being
  // counted, through sum.missing.
  sum.Note(Status(PRAV_IO_SET_ADDRESS));
  for (uint32_t u = 0; u < units; ++u) {
    r = Status(code);
    sum.Note(r);
    // The bytes done are the words up to the first that failed; the statuses after it are still
    // taken, but their words are not counted.
    if (r != JDA_OK || sum.missing) counting = false;
    // Counts whole units even for a single byte; the limit to n at the end turns 4 back into 1.
    if (counting) count += c.size;
  }
  r = Status(PRAV_IO_SET_ADDRESS);
  sum.Note(r);
  if (r != JDA_OK && count >= c.size) count -= c.size;
  *done = static_cast<uint16_t>(std::min<uint32_t>(count, n));
  return sum.Result();
}

// Reads or writes one 16-bit register of the window; one of the two buffers is given and the other
// is null. The configuration is switched to 0x41 for the access and put back in the same batch, so
// that memory accesses find the usual setup afterwards.
uint32_t CChipDevIfPrav::RegisterAccess(uint32_t address, uint8_t* readBuf, const uint8_t* writeBuf) {
  if (clients_[0].kind != PRAV_KIND_16) return JDA_FAILURE;
  uint32_t r = EnsureSelected(0);
  if (r != JDA_OK) return r;
  probe_->Begin();
  IoData(PRAV_IO_CONFIG, 0x41);
  // The register's offset in the window goes into the top 8 of the 24 address bits, so offset 0x10
  // becomes 0x100000.
  IoData(PRAV_IO_SET_ADDRESS, (address - PRAV_REGISTER_WINDOW) << 16);
  if (readBuf) Io(PRAV_IO_READ_WORD);
  else IoData(PRAV_IO_WRITE_WORD, static_cast<uint32_t>(writeBuf[0] | writeBuf[1] << 8));
  IoData(PRAV_IO_CONFIG, clients_[0].config);
  if ((r = probe_->Execute()) != JDA_OK) return r;
  uint32_t value = 0;
  const uint32_t steps[4] = {PRAV_IO_CONFIG, PRAV_IO_SET_ADDRESS, readBuf ? PRAV_IO_READ_WORD : PRAV_IO_WRITE_WORD,
                             PRAV_IO_CONFIG};
  // Four answers for four steps, in queue order; the third one carries the data of a read.
  for (int k = 0; k < 4; ++k) {
    r = (k == 2 && readBuf) ? Reply(steps[k], &value) : Status(steps[k]);
    if (r != JDA_OK) return r;
  }
  if (readBuf) {
    readBuf[0] = static_cast<uint8_t>(value);
    readBuf[1] = static_cast<uint8_t>(value >> 8);
  }
  return JDA_OK;
}

namespace {
bool InRegisterWindow(uint32_t a) { return a >= PRAV_REGISTER_WINDOW && a <= PRAV_REGISTER_WINDOW + 0xFF; }
}  // namespace

uint32_t CChipDevIfPrav::Read(uint8_t map, uint32_t address, uint16_t count, uint8_t* buf, uint16_t* done,
                              uint8_t* error) {
  *done = 0;
  status_ = 0;
  uint32_t r = JDA_OK;
  if (map == ZAN_MAP_ACCESS_HW) {
    ReadOption(address, count, buf, done, error);
  } else if (map <= 1) {
    // Registers are reached as a pair of bytes at a time; other sizes fall through to ReadClient,
    // which checks them.
    if (map == 0 && clients_[0].kind == PRAV_KIND_16 && InRegisterWindow(address) && count == 2) {
      r = RegisterAccess(address, buf, nullptr);
      if (r == JDA_OK) *done = 2;
    } else {
      r = ReadClient(map, address, count, buf, done);
    }
    Recover(r);
  }
  *error |= status_;
  // JDA_FAILURE is the one failure handed on. Other results come back as JDA_OK, so a caller has
  // to look at *done and *error to learn how far the read got.
  return r == JDA_FAILURE ? r : JDA_OK;
}

uint32_t CChipDevIfPrav::Write(uint8_t map, uint32_t address, uint16_t count, const uint8_t* buf, uint16_t* done,
                               uint8_t* error) {
  *done = 0;
  status_ = 0;
  uint32_t r = JDA_OK;
  if (map == ZAN_MAP_ACCESS_HW) {
    WriteOption(address, count, buf, done, error);
  } else if (map <= 1) {
    // Takes the same routes as Read. A register write does not go through WriteClient, so window
    // mode has no effect on it.
    if (map == 0 && clients_[0].kind == PRAV_KIND_16 && InRegisterWindow(address) && count == 2) {
      r = RegisterAccess(address, nullptr, buf);
      if (r == JDA_OK) *done = 2;
    } else {
      r = WriteClient(map, address, count, buf, done);
    }
    Recover(r);
  }
  *error |= status_;
  return r == JDA_FAILURE ? r : JDA_OK;
}

// --- map-132 options ---

void CChipDevIfPrav::ReadOption(uint32_t address, uint16_t count, uint8_t* buf, uint16_t* done, uint8_t* error) {
  // Bits 2 to 7 of the address choose the client and the bits above them the option: 0xC8104 is
  // option 0xC8100 for client 1. The index can reach 63, so the cases compare it with highest_
  // before they use the client table.
  const unsigned i = (address >> 2) & 0x3F;
  const uint16_t n = std::min<uint16_t>(count, 4);
  uint8_t word[4];
  switch (address & ~0xFFu) {
    case 0xB0100: {
      if (i > highest_ || clients_[i].kind != PRAV_KIND_16) return;
      // 0xEEEEEE is the answer when a step fails, and it is still delivered with *done set.
      // Otherwise the low 16 bits come from READ_IP and the rest from the word at 0xFE08: 0x2345
      // and 1 give 0x12345.
      uint32_t answer = 0xEEEEEE, ip = 0, high = 0;
      if (EnsureSelected(i) == JDA_OK) {
        probe_->Begin();
        Io(PRAV_IO_READ_IP);
        IoData(PRAV_IO_SET_ADDRESS, 0xFE08);
        Io(PRAV_IO_READ_WORD);
        if (probe_->Execute() == JDA_OK && Reply(PRAV_IO_READ_IP, &ip) == JDA_OK &&
            Status(PRAV_IO_SET_ADDRESS) == JDA_OK && Reply(PRAV_IO_READ_WORD, &high) == JDA_OK)
          answer = (high << 16) | (ip & 0xFFFF);
      }
      zan_put_u32(word, answer);
      break;
    }
    case 0xC8100:
    case 0xC8200: {
      if (i > highest_) return;
      uint32_t status = 0;
      // The option's value is the status word that configuring the client yields, so reading it
      // also writes the client's configuration. If that fails, *done stays 0.
      if (Configure(i, &status) != JDA_OK) return;
      zan_put_u32(word, status);
      break;
    }
    default: *error |= ZAN_ERR_DEVICE_ACCESS; return;
  }
  std::memcpy(buf, word, n);
  *done = n;
}

void CChipDevIfPrav::WriteOption(uint32_t address, uint16_t count, const uint8_t* buf, uint16_t* done,
                                 uint8_t* error) {
  const unsigned i = (address >> 2) & 0x3F;
  const uint16_t n = std::min<uint16_t>(count, 4);
  // Bytes the caller did not supply count as zero.
  uint8_t bytes[4] = {};
  std::memcpy(bytes, buf, n);
  const uint32_t data = zan_get_u32(bytes);
  const uint32_t option = address & ~0xFFu;
  uint32_t r = JDA_FAILURE;
  switch (option) {
    case 0xB0100:
      if (i > highest_ || clients_[i].kind != PRAV_KIND_16 || EnsureSelected(i) != JDA_OK) return;
      probe_->Begin();
      // Swaps the two low bytes and keeps the third: 0x012345 is sent as 0x014523.
      IoData(PRAV_IO_SET_ADDRESS, (data & 0xFF0000) | ((data & 0xFF) << 8) | ((data >> 8) & 0xFF));
      IoData(PRAV_IO_CONF2, 0x9F9D);
      r = probe_->Execute();
      if (r == JDA_OK) r = Status(PRAV_IO_SET_ADDRESS);
      if (r == JDA_OK) r = Status(PRAV_IO_CONF2);
      break;
    case 0xA0100:
    case 0xA0200:
      if (i > highest_) return;
      r = WindowOption(i, option == 0xA0100);
      break;
    case 0xC8300:
    case 0xC8600:
    case 0xC8700: {
      if (i > highest_ || EnsureSelected(i) != JDA_OK) return;
      const uint32_t code =
          option == 0xC8300 ? PRAV_IO_CONFIG : option == 0xC8600 ? PRAV_IO_CONF2 : PRAV_IO_SET_OJCONF;
      // Width 0 means that this client kind has no such instruction; nothing is sent and *done
      // stays 0.
      if (prav_io_width(code, clients_[i].kind) == 0) return;
      probe_->Begin();
      IoData(code, data);
      r = probe_->Execute();
      if (r == JDA_OK) r = Status(code);
      break;
    }
    default: *error |= ZAN_ERR_DEVICE_ACCESS; return;
  }
  // The result of the steps is not returned, so a failure shows as *done staying 0.
  if (r == JDA_OK) *done = n;
}

// Opens or closes write access to protected locations. A 16-bit client switches window mode, which
// changes how WriteClient sends its units; a 32-bit client has a register changed, and which one
// depends on PRAV_F_NEW_RESET.
uint32_t CChipDevIfPrav::WindowOption(unsigned i, bool open) {
  uint32_t r = EnsureSelected(i);
  if (r != JDA_OK) return r;
  uint16_t done = 0;
  uint8_t b[8];
  if (clients_[i].kind == PRAV_KIND_16) {
    if (open) {
      windowMode_ = true;
      r = ReadClient(i, 0xF0C2, 2, b, &done);
      // Kept for later: WriteClient builds its words from this code, and closing sends it back as
      // the last word.
      if (r == JDA_OK && done == 2) windowCode_ = static_cast<uint16_t>(b[0] | b[1] << 8);
      return r == JDA_OK && done == 2 ? JDA_OK : (r == JDA_OK ? JDA_FAILURE : r);
    }
    windowMode_ = false;
    const uint32_t c = windowCode_ & 0xFF;
    const uint32_t words[4] = {JOU_PROTECTION_WORDS[0], JOU_PROTECTION_WORDS[1],
                               JOU_PROTECTION_HIGH[0] | (~c & 0xFF), windowCode_};
    probe_->Begin();
    for (uint32_t w : words) {
      IoData(PRAV_IO_SET_ADDRESS, 0xF0C0);
      IoData(PRAV_IO_WRITE_BLOCK, w);
      IoData(PRAV_IO_SET_ADDRESS, 0xF0C0);
    }
    if ((r = probe_->Execute()) != JDA_OK) return r;
    Summary sum;
    for (int k = 0; k < 4; ++k)
      for (uint32_t step : {PRAV_IO_SET_ADDRESS, PRAV_IO_WRITE_BLOCK, PRAV_IO_SET_ADDRESS}) sum.Note(Status(step));
    return sum.Result();
  }
  auto writeWord = [&](uint32_t a, uint32_t v) {
    zan_put_u32(b, v);
    const uint32_t w = WriteClient(i, a, 4, b, &done);
    // WriteClient returns JDA_OK for a refused or short write, so the byte count has to be checked
    // as well.
    return w == JDA_OK && done == 4 ? JDA_OK : (w == JDA_OK ? JDA_FAILURE : w);
  };
  if (flags_ & PRAV_F_NEW_RESET) return writeWord(0xF000047C, open ? 0xC0 : 0x40);
  r = ReadClient(i, 0xF0000020, 8, b, &done);
  if (r != JDA_OK || done != 8) return r == JDA_OK ? JDA_FAILURE : r;
  const uint32_t q = zan_get_u32(b), rr = zan_get_u32(b + 4);
  const bool protectedNow = q & 1;
  // Bit 0 of the register shows the protection. If it is already in the state asked for, nothing
  // is written.
  if (open != protectedNow) return JDA_OK;
  // The password comes from the current contents: the low two bits from the first word, bits 2 and
  // 3 from the second, the upper nibble forced to F, then bit 1 flipped. For 0x12340003 and 8 that
  // is 0x123400FB and, after the flip, 0x123400F9. The modify word for opening is then 0x123400F2,
  // with bit 0 clear; the one for closing has it set. The password must go first.
  const uint32_t password = ((q & ~0xFFu) | (q & 0x03) | (rr & 0x0C) | 0xF0) ^ 2;
  const uint32_t modify = open ? (q & ~0xFFu) | 0xF2 : (q & ~0xFFu) | (q & 0x03) | (rr & 0x0C) | 0xF3;
  if ((r = writeWord(0xF0000020, password)) != JDA_OK) return r;
  if ((r = writeWord(0xF0000020, modify)) != JDA_OK) return r;
  r = ReadClient(i, 0xF0000020, 4, b, &done);
  return r == JDA_OK && done == 4 ? JDA_OK : (r == JDA_OK ? JDA_FAILURE : r);
}

// --- device init: resets, special connect, unlock ---

uint32_t CChipDevIfPrav::SupervisorReplies() {
  // Belongs to a batch of supervisor, OJCONF, supervisor and takes exactly those three answers.
  // The first two are fetched to stay in step, and the last one decides the result.
  uint32_t word = 0;
  uint32_t r = Reply(PRAV_IO_SUPERVISOR, &word);
  if (r == JDA_OK) TakeStatus(word);
  r = Status(PRAV_IO_SET_OJCONF);
  r = Reply(PRAV_IO_SUPERVISOR, &word);
  if (r == JDA_OK) TakeStatus(word);
  return r;
}

// Resets with both reset lines held through the control word and places the halt or run request
// while they are held. The lines are let go even if the request failed, and that failure is then
// returned ahead of the result of the last control write.
uint32_t CChipDevIfPrav::ResetA(bool halt) {
  const uint32_t v = halt ? 3 : 2;
  const uint32_t w = probe_->GetControlWord();
  uint32_t inputs = 0;
  probe_->SetControlWord(w & ~(JDA_CTRL_RESET_0 | JDA_CTRL_RESET_16), 0xFFFFFFFFu, &inputs);
  probe_->ResetTap(false);
  uint32_t r = JDA_OK;
  if (flags_ & PRAV_F_JTAG_RESET_REQUEST) {
    const uint8_t value[2] = {static_cast<uint8_t>(v), 0};
    probe_->Begin();
    probe_->ShiftIr(8, 0x10);
    probe_->WriteDr(16, value);
    r = probe_->Execute();
  } else if (clients_[0].flags & PRAV_CF_HALT_BY_OJCONF) {
    probe_->Begin();
    Select(0);
    IoData(PRAV_IO_SET_OJCONF, v);
    r = probe_->Execute();
    if (r == JDA_OK && (r = QlkCheck()) == JDA_OK) {
      const uint32_t s = Status(PRAV_IO_SET_OJCONF);
      // A status answer is accepted here; after any other failure one more supervisor request is
      // sent.
      if (s != JDA_OK && s != JDA_STATUS_REPLY) {
        probe_->Begin();
        Io(PRAV_IO_SUPERVISOR);
        r = probe_->Execute();
      }
    }
  }
  zan_sleep_ms(20);
  // The lines return in two steps: RESET_16 first, while RESET_0 is still held, and then the
  // complete saved word.
  probe_->SetControlWord(w & ~JDA_CTRL_RESET_0, 0xFFFFFFFFu, &inputs);
  const uint32_t last = probe_->SetControlWord(w, 0xFFFFFFFFu, &inputs);
  zan_sleep_ms(10);
  return r != JDA_OK ? r : last;
}

uint32_t CChipDevIfPrav::ResetB(bool halt) {
  const bool qlk = wire_ == JDA_WIRE_QLK;
  const uint32_t w = probe_->GetControlWord();
  uint32_t inputs = 0;
  // The JTAG wire has TRST held as well; over QLK that bit is left alone.
  probe_->SetControlWord(w & ~(qlk ? JDA_CTRL_RESET_16 : JDA_CTRL_RESET_16 | JDA_CTRL_TRST), 0xFFFFFFFFu, &inputs);
  zan_sleep_ms(10);
  if (qlk) {
    probe_->Begin();
    Select(0);
    Io(PRAV_IO_SUPERVISOR);
    IoData(PRAV_IO_SET_OJCONF, 0xCF00);
    Io(PRAV_IO_SUPERVISOR);
    // This early OJCONF write happens while reset is still held, and its outcome does not stop the
    // sequence.
    if (probe_->Execute() == JDA_OK && QlkCheck() == JDA_OK) SupervisorReplies();
  }
  // Release, waiting time and halt request share one batch, so no delay on the host side can come
  // between them. On JTAG the reset goes first and TRST follows after resetTime_.
  probe_->Begin();
  if (qlk) {
    probe_->SetPinsTimed(w, resetTime_);
  } else {
    probe_->SetPinsTimed(w & ~JDA_CTRL_TRST, resetTime_);
    probe_->SetPinsTimed(w, 0);
    probe_->GoTestLogicReset(false);
  }
  Select(0);
  Io(PRAV_IO_SUPERVISOR);
  IoData(PRAV_IO_SET_OJCONF, halt ? 0x4503 : 0x4501);
  Io(PRAV_IO_SUPERVISOR);
  uint32_t r = probe_->Execute();
  if (r != JDA_OK) return r;
  if ((r = QlkCheck()) != JDA_OK) return r;
  r = SupervisorReplies();
  zan_sleep_ms(10);
  if (r == JDA_OK && (flags_ & PRAV_F_READ_ID1)) {
    probe_->Begin();
    Select(0);
    Io(PRAV_IO_SUPERVISOR);
    Io(PRAV_IO_READ_WORD);
    // Zeroed first, so a failed read leaves 0 and not the value of an earlier reset. The failure
    // does not change the result of the reset.
    id1_ = 0;
    if (probe_->Execute() == JDA_OK && QlkCheck() == JDA_OK) {
      uint32_t word = 0;
      if (Reply(PRAV_IO_SUPERVISOR, &word) == JDA_OK) TakeStatus(word);
      if (Reply(PRAV_IO_READ_WORD, &word) == JDA_OK) id1_ = word;
    }
  }
  return r;
}

uint32_t CChipDevIfPrav::ResetC(bool halt) {
  const uint32_t w = probe_->GetControlWord();
  const bool qlk = wire_ == JDA_WIRE_QLK;
  // Over QLK the two words set extra control bits, bits 24 to 26 in one and bit 24 in the other.
  // On JTAG the first equals the saved word and the second sets bit 31.
  const uint32_t c = qlk ? w | (7u << 24) : w;
  const uint32_t d = qlk ? w | (1u << 24) : w | (1u << 31);
  uint32_t inputs = 0;
  probe_->SetControlWord(w & ~JDA_CTRL_RESET_16, 0xFFFFFFFFu, &inputs);
  zan_sleep_ms(10);
  uint32_t r = JDA_OK;
  probe_->Begin();
  if (halt && (flags_ & PRAV_F_PULSE_TRAIN)) {
    probe_->SetPinsTimed(c, resetTime_);
    // Sends 20 groups of eight pulses: seven with a gap of 1, and an eighth followed by a gap of
    // 160. With this flag the halt is requested by the pulses, and no OJCONF word is sent.
    for (int k = 0; k < 20; ++k) {
      for (int j = 0; j < 7; ++j) {
        probe_->SetPinsTimed(d, 1);
        probe_->SetPinsTimed(w, 1);
      }
      probe_->SetPinsTimed(d, 1);
      probe_->SetPinsTimed(w, 160);
    }
    probe_->SetPinsTimed(w, 0);
    r = probe_->Execute();
  } else if (halt) {
    probe_->SetPinsTimed(w, resetTime_);
    probe_->GoTestLogicReset(true);
    Select(0);
    Io(PRAV_IO_SUPERVISOR);
    IoData(PRAV_IO_SET_OJCONF, 3);
    Io(PRAV_IO_SUPERVISOR);
    r = probe_->Execute();
    if (r == JDA_OK && (r = QlkCheck()) == JDA_OK) r = SupervisorReplies();
  } else {
    probe_->SetPinsTimed(c, resetTime_);
    probe_->SetPinsTimed(w, 0);
    r = probe_->Execute();
  }
  zan_sleep_ms(10);
  return r;
}

// Sends the 16 key bytes in units of the client's size, eight of 2 bytes or four of 4. It expects
// client 0 to be current, which the configuration loop in InitDevice ensures by ending there.
// Nothing is returned; InitDevice learns the outcome by configuring the client again.
void CChipDevIfPrav::Unlock(const uint32_t* key) {
  uint8_t bytes[16];
  for (int k = 0; k < 4; ++k) zan_put_u32(bytes + 4 * k, key[k]);
  const uint64_t t0 = GetTickCount64();
  probe_->Begin();
  IoData(PRAV_IO_CONFIG, 0);
  if (probe_->Execute() != JDA_OK || Status(PRAV_IO_CONFIG) != JDA_OK) return;
  const uint32_t size = Cur().size;
  uint32_t g = 0;
  for (;;) {
    probe_->Begin();
    Io(PRAV_IO_SUPERVISOR);
    const bool writing = g < 16;
    if (writing) {
      uint32_t v = 0;
      for (uint32_t b = 0; b < size; ++b) v |= static_cast<uint32_t>(bytes[g + b]) << (8 * b);
      IoData(PRAV_IO_WRITE_WORD, v);
    }
    if (probe_->Execute() != JDA_OK) return;
    uint32_t word = 0;
    if (probe_->IoReply(PRAV_IO_SUPERVISOR, 16, &word) != JDA_OK) return;
    // Bit 0x80 is the locked bit, so a clear one ends the work, even before the whole key has been
    // sent.
    if (!(word & 0x80)) return;
    const uint32_t written = writing ? Status(PRAV_IO_WRITE_WORD) : JDA_OK;
    // A unit that was not accepted is sent again, as g has not moved. Once g is 16 the loop just
    // polls the locked bit. Both share one time limit, PRAV_UNLOCK_MS from the start.
    if (!writing || written != JDA_OK) {
      if (GetTickCount64() - t0 < PRAV_UNLOCK_MS) continue;
      return;
    }
    g += size;
    if (g > 16) return;
  }
}

uint32_t CChipDevIfPrav::InitDevice(const uint32_t* key, uint32_t option, uint8_t* error) {
  *error = 0;
  status_ = 0;
  if (probe_ == nullptr) return JDA_FAILURE;
  if (option & ZAN_DIO_HARD_RESET) {
    uint32_t clock = 0;
    probe_->GetClock(&clock);
    // The reset sequences run at a clock of at most 400000; the former clock is set again below,
    // even when the reset failed.
    const bool lowered = clock > 400000;
    if (lowered) probe_->SetClock(400000);
    // The selection cannot be relied on across a reset.
    current_ = 255;
    const bool newReset = flags_ & PRAV_F_NEW_RESET;
    const bool special = zan_device_has_role(id_, ZAN_ROLE_SPECIAL_CONNECT);
    const bool k32 = family_ == ZAN_FAMILY_ZIRCEL;
    uint32_t r = JDA_OK;
    // Every bit of the mask has to be set for a halt. The special connect is used for that case
    // alone; without a halt such a device goes through ResetA.
    if ((option & ZAN_DIO_RESET_AND_HALT) == ZAN_DIO_RESET_AND_HALT) {
      if (special) r = probe_->SpecialConnect(JOU_SPECIAL_CONNECT_GUARD, id_);
      else if (!newReset) r = ResetA(true);
      else r = k32 ? ResetB(true) : ResetC(true);
    } else if (newReset && !special) {
      r = k32 ? ResetB(false) : ResetC(false);
    } else {
      r = ResetA(false);
    }
    const uint32_t restore = lowered ? probe_->SetClock(clock) : JDA_OK;
    if (r != JDA_OK) return r;
    if (restore != JDA_OK) return restore;
    *error |= ZAN_ERR_DEVICE_RESET;
  }
  uint32_t result = JDA_OK;
  // Counts down so that client 0 comes last: it stays selected for Unlock, and its result is the
  // one returned.
  for (int i = static_cast<int>(highest_); i >= 0; --i) result = Configure(static_cast<unsigned>(i), nullptr);
  // The locked bit can only come from client 0 here. It has to be cleared after Unlock because
  // TakeStatus merely adds bits. With a null key the device stays locked and the caller sees the
  // bit in *error.
  if ((status_ & ZAN_ERR_DEVICE_LOCKED) && key) {
    Unlock(key);
    // The client's status after the key decides whether the device is still locked.
    status_ &= ~ZAN_ERR_DEVICE_LOCKED;
    result = Configure(0, nullptr);
  }
  *error |= status_;
  return result;
}
