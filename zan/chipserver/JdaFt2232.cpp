/*
 * Drives an FT2232 probe through MPSSE batches, over JTAG or QLK as chosen in Open. Begin starts a
 * batch, the shift and Io methods queue commands, and Execute sends the batch and fills results_.
 * FetchResult, IoReply, IoStatus and QlkReply then consume the answers through one cursor, so they
 * must be called in the order the commands were queued, with the same widths. Pin levels and
 * directions are kept as raw GPIO words and translated to and from the control word through one
 * table that depends on the probe kind.
 */
#include "zan/chipserver/JdaFt2232.h"

#include <cstring>
#include <string>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/common/ZanSleep.h"
#include "zan/include/ZanPackets.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/probe/JqxBitCodec.h"

namespace {

// One bit per probe kind, so that a table row can serve several kinds. KALL is 1+2+4+8+16 and so
// includes probes of an unknown kind.
enum : unsigned { KA = 1, KB = 2, KC = 4, KD = 8, KOTHER = 16, KALL = 31 };

// One pin assignment. The same raw bit may appear in several rows with different control bits,
// provided no kind is in two of them: raw bit 4 is control bit 28 on kinds A to C but control bit
// 9 on kind D.
struct PinRow {
  uint32_t jtagBit;  // control bit in JTAG mode
  uint32_t qlkBit;   // control bit in QLK mode
  uint32_t rawBit;
  unsigned kinds;
};

// Control bits and the GPIO pins they drive. The TCK, TDI and TMS levels (raw bits 24-27) are
// written only; the pins of raw bits 1-7 are read back as well.
constexpr PinRow kPins[] = {
    {31, 24, 24, KALL}, {29, 25, 25, KALL}, {30, 26, 27, KALL},
    {16, 16, 5, KALL},  {0, 0, 2, KALL},    {21, 21, 3, KALL},
    {28, 28, 4, KA | KB | KC}, {9, 9, 4, KD},
    {12, 12, 6, KA | KB}, {13, 13, 7, KA | KB},
    {1, 1, 6, KC | KD},   {2, 2, 7, KC | KD},
    {8, 8, 1, KB | KC | KD},
};

unsigned KindBit(JdaProbeKind kind) {
  switch (kind) {
    case JdaProbeKind::A: return KA;
    case JdaProbeKind::B: return KB;
    case JdaProbeKind::C: return KC;
    case JdaProbeKind::D: return KD;
    default: return KOTHER;
  }
}

// Bits count from the low end of each byte: bit 10 is bit 2 of s[1].
bool Bit(const uint8_t* s, uint32_t i) { return (s[i / 8] >> (i % 8)) & 1; }

void SetBit(std::vector<uint8_t>& s, uint32_t i, bool v) {
  if (v) s[i / 8] = static_cast<uint8_t>(s[i / 8] | (1u << (i % 8)));
  else s[i / 8] = static_cast<uint8_t>(s[i / 8] & ~(1u << (i % 8)));
}

}  // namespace

// The USB ID holds the vendor in its upper 16 bits and the product in its lower 16.
JdaProbeKind jda_probe_kind(uint32_t usbId) {
  if ((usbId >> 16) != JQX_MAKER_VENDOR_ID) return JdaProbeKind::Other;
  const uint32_t pid = usbId & 0xFFFF;
  if (pid == JOU_PID_MODEL_A) return JdaProbeKind::A;
  if (pid == JOU_PID_MODEL_B) return JdaProbeKind::B;
  for (uint32_t c : JOU_PID_MODEL_C)
    if (pid == c) return JdaProbeKind::C;
  if (pid == JOU_PID_MODEL_C2) return JdaProbeKind::D;
  return JdaProbeKind::Other;
}

// Control bits without a row for this kind are dropped silently. On kind B, 0x2000 is bit 13 and
// gives raw bit 7, 0x80; on kind C the same raw bit comes from control bit 2.
uint32_t jda_raw_of_control(uint32_t control, JdaProbeKind kind, uint32_t wireMode) {
  uint32_t raw = 0;
  for (const PinRow& row : kPins) {
    if (!(row.kinds & KindBit(kind))) continue;
    const uint32_t bit = wireMode == JDA_WIRE_QLK ? row.qlkBit : row.jtagBit;
    if (control & (1u << bit)) raw |= 1u << row.rawBit;
  }
  return raw;
}

uint32_t jda_control_of_raw(uint32_t raw, JdaProbeKind kind, uint32_t wireMode) {
  uint32_t control = 0;
  for (const PinRow& row : kPins) {
    // Only raw bits 1 to 7 are translated back, so a control word sent through both functions
    // loses its TCK, TDI and TMS bits.
    if (!(row.kinds & KindBit(kind)) || row.rawBit < 1 || row.rawBit > 7) continue;
    const uint32_t bit = wireMode == JDA_WIRE_QLK ? row.qlkBit : row.jtagBit;
    if (raw & (1u << row.rawBit)) control |= 1u << bit;
  }
  return control;
}

// Opens the first channel that can be opened and whose description starts with the prefix of the
// wire mode; a non-empty ignoreName lifts the prefix test. An already open probe, or no channel at
// all, gives JDA_FAILURE, while no usable channel gives JDA_NOT_AVAILABLE.
uint32_t CJdaFt2232::Open(uint32_t wireMode, const uint8_t* ignoreName) {
  wireMode_ = wireMode;
  replyWait_ = JDA_DEFAULT_REPLY_WAIT;
  const bool ignore = ignoreName != nullptr && *ignoreName != 0;
  uint32_t channels = 0;
  if (IsOpen() || MpsseCountChannels(&channels) != 0 || channels == 0) return JDA_FAILURE;
  const char* prefix = wireMode == JDA_WIRE_QLK ? JDA_QLK_PREFIX : JDA_JTAG_PREFIX;
  bool opened = false;
  for (uint32_t i = 0; i < channels && !opened; ++i) {
    char description[64] = {}, serial[16] = {};
    uint32_t usbId = 0, location = 0;
    if (MpsseChannelInfo(i, description, sizeof description, serial, sizeof serial, &usbId, &location) != 0)
      continue;
    if (!ignore && std::strncmp(description, prefix, std::strlen(prefix)) != 0) continue;
    FT_HANDLE handle = nullptr;
    // A channel that refuses to open is passed over, so a later matching probe still gets its
    // chance.
    if (MpsseOpen(description, location, serial, &handle) != 0) continue;
    ctx_.handle = handle;
    usbId_ = usbId;
    opened = true;
  }
  if (!opened) return JDA_NOT_AVAILABLE;
  kind_ = jda_probe_kind(usbId_);
  // A 1 in inputWord_ marks a pin as input. It is derived through the same table as the levels,
  // for example 0x80 for kinds B, C and D, so GetControlWord can mask these pins out.
  switch (kind_) {
    case JdaProbeKind::A: inputWord_ = 0x82; break;
    case JdaProbeKind::B: inputWord_ = jda_raw_of_control(0x2000, kind_, wireMode_); break;
    case JdaProbeKind::C:
    case JdaProbeKind::D: inputWord_ = jda_raw_of_control(0x0004, kind_, wireMode_); break;
    default: inputWord_ = 0; break;
  }
  pinSetup_ = kind_ == JdaProbeKind::B || kind_ == JdaProbeKind::C || kind_ == JdaProbeKind::D;
  if (MpsseInit(ctx_, wireMode_) != 0) {
    MpsseClose(ctx_);
    return JDA_NOT_AVAILABLE;
  }
  // Makes the next CheckDevice drive the enable line before it scans.
  pinsApplied_ = false;
  return JDA_OK;
}

// Sends valueWord_ as it stands. SetPinsTimed would rebuild it from a control word and lose
// changes to raw bit 0, which no control bit reaches.
uint32_t CJdaFt2232::DriveValueWord() {
  Begin();
  if (MpsseSetPinsTimed(ctx_, valueWord_, inputWord_, 0) != 0) return JDA_FAILURE;
  return Execute();
}

// JDA_FAILURE means the probe is lost; JDA_OK with found false means that the probe works but no
// device answered. Without a scan the preset ID is taken as found.
uint32_t CJdaFt2232::CheckDevice(bool* found, bool scan, uint32_t presetId) {
  *found = false;
  if (!IsOpen()) return JDA_FAILURE;
  // Runs once after Open and again after a scan that found nothing. It is skipped when
  // SetPinsTimed has already written the pins, because on these kinds that also leaves raw bit 0
  // low.
  if (pinSetup_ && !pinsApplied_) {
    valueWord_ &= ~1u;  // the enable line low
    if (DriveValueWord() != JDA_OK) return JDA_FAILURE;
    pinsApplied_ = true;
  }
  // Set before the scan, so the preset stays in force when the scan finds no ID.
  deviceId_ = presetId;
  if (!scan) {
    *found = true;
  } else if (wireMode_ == JDA_WIRE_JTAG) {
    // A batch that could not be sent or read back is a lost probe, not an empty chain.
    if (!IdScan(found)) return JDA_FAILURE;
  } else if (wireMode_ == JDA_WIRE_QLK) {
    if (!QlkIdRead(found)) return JDA_FAILURE;
  }
  if (!*found) {
    if (pinSetup_) {
      valueWord_ |= 1u;  // the enable line high again
      DriveValueWord();
      pinsApplied_ = false;
    }
    valueWord_ |= 1u << 3;  // takes effect with the next pin write
  }
  return JDA_OK;
}

// The ID in QLK mode: after the line synchronisation, pairs of "jtag_reset" and a 32-bit
// "jtag_swapDR"; the first pair whose replies both check out gives the ID. False when the batch
// could not be sent or read back (a lost probe, as on JTAG).
bool CJdaFt2232::QlkIdRead(bool* found) {
  *found = false;
  // n is the number of clocks in 4 ms, capped at 10000, so the batch grows with the clock only up
  // to a limit. At 400000 Hz it is 1600, which gives 1600 / 65 + 1 = 25 pairs.
  uint32_t n = (clock_ % (1u << 30)) / 250;
  if (n > 10000) n = 10000;
  const uint32_t pairs = n / 65 + 1;
  Begin();
  // A command that cannot be queued counts as "no device" rather than a lost probe; only Execute
  // decides the latter.
  if (MpsseQlkSync(ctx_) != 0) return true;
  const uint8_t zero[4] = {};
  for (uint32_t i = 0; i < pairs; ++i)
    if (QlkTelegram(JDA_QLK_JTAG_RESET, 0, 0, nullptr) != JDA_OK || QlkTelegram(JDA_QLK_SWAP_DR, 32, 32, zero) != JDA_OK)
      return true;
  if (Execute() != JDA_OK) return false;
  for (uint32_t i = 0; i < pairs; ++i) {
    uint32_t unused = 0, id = 0;
    const uint32_t a = QlkReply(JDA_QLK_JTAG_RESET, &unused);
    // Read even when the first reply was bad, since each reply moves the cursor and skipping one
    // would shift all later pairs.
    const uint32_t b = QlkReply(JDA_QLK_SWAP_DR, &id);
    if (a == JDA_OK && b == JDA_OK) {
      deviceId_ = id;
      *found = true;
      return true;
    }
  }
  return true;
}

// Reads the ID register many times in one batch and accepts a word only when it is seen twice.
// Every scan ends in Test-Logic-Reset, where the JTAG standard selects the ID register again, so
// each scan should deliver the same word.
bool CJdaFt2232::IdScan(bool* found) {
  *found = false;
  uint32_t n = (clock_ % (1u << 30)) / 250;
  if (n > 10000) n = 10000;
  // At 400000 Hz, n is 1600 and k is 40, so 41 words are read. The floor of 160 keeps at least 5
  // words at slow clocks, and the cap gives at most 251.
  const uint32_t k = (n > 160 ? n : 160) / 40;
  Begin();
  if (MpsseGoTestLogicReset(ctx_, true) != 0) return true;
  for (uint32_t i = 0; i <= k; ++i)
    if (MpsseShiftIn(ctx_, MPSSE_DR, 32, MPSSE_TAP_RESET) != 0) return true;
  if (Execute() != JDA_OK) return false;
  if (resultBytes_ < 4 * (k + 1)) return true;
  bool havePrevious = false;
  uint32_t previous = 0;
  for (uint32_t i = 0; i <= k; ++i) {
    const uint32_t word = zan_get_u32(&results_[4 * i]);
    // Words of a stuck line are skipped without forgetting the previous good one: X, 0, X is
    // accepted, while X, Y, X is not.
    if (word == 0 || word == 0x80000000u || word == 0xFFFFFFFFu) continue;
    if (havePrevious && word == previous) {
      deviceId_ = word;
      *found = true;
      return true;
    }
    previous = word;
    havePrevious = true;
  }
  return true;
}

// Dropping the results with the handle keeps a later fetch from returning answers of the closed
// probe.
uint32_t CJdaFt2232::Close() {
  MpsseClose(ctx_);
  resultList_.clear();
  resultBytes_ = cursor_ = 0;
  resultIndex_ = 0;
  return JDA_OK;
}

// The block is cleared first, so a closed probe yields JDA_OK with an all-zero block. An open one
// is found in the driver's list by its handle.
uint32_t CJdaFt2232::GetInfo(uint8_t* info168) {
  std::memset(info168, 0, ZAN_ECF_INFO_SIZE);
  if (!IsOpen()) return JDA_OK;
  DWORD count = 0;
  if (FT_CreateDeviceInfoList(&count) != FT_OK) return JDA_FAILURE;
  std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count);
  if (count == 0 || FT_GetDeviceInfoList(nodes.data(), &count) != FT_OK) return JDA_FAILURE;
  for (DWORD i = 0; i < count; ++i) {
    const FT_DEVICE_LIST_INFO_NODE& node = nodes[i];
    if (node.ftHandle != ctx_.handle) continue;
    zan_ecf_info info;
    std::string name(node.Description, strnlen(node.Description, sizeof node.Description));
    // FTDI descriptions of a two-channel chip end in a blank and the channel letter; cutting two
    // characters leaves the name of the probe.
    name = name.size() >= 2 ? name.substr(0, name.size() - 2) : std::string();
    zan_set_text(info.name, name);
    zan_set_text(info.provider, (node.ID >> 16) == JQX_MAKER_VENDOR_ID ? ZAN_VENDOR_NAME : "Unknown");
    zan_set_text(info.serial, std::string(node.SerialNumber, strnlen(node.SerialNumber, sizeof node.SerialNumber)));
    zan_encode_ecf_info(info, info168);
    return JDA_OK;
  }
  return JDA_FAILURE;
}

uint32_t CJdaFt2232::SpecialConnect(uint32_t guard, uint32_t id) {
  if (guard != JOU_SPECIAL_CONNECT_GUARD) return JDA_NOT_AVAILABLE;
  if (!zan_device_has_role(id, ZAN_ROLE_SPECIAL_CONNECT)) return JDA_FAILURE;
  const uint32_t start = GetControlWord();
  const uint32_t c0 = start & ~(JDA_CTRL_RESET_0 | JDA_CTRL_RESET_16 | JDA_CTRL_TRST);
  const uint8_t two[1] = {2};
  // Writes a 16-bit value, low byte first. It leaves instruction 0xC1 selected, and the status
  // read in the next batch relies on that. The reply it queues is not read; the next Begin drops
  // it.
  auto prepare = [&](uint16_t value) {
    const uint8_t data[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    ShiftIr(8, 0xC0);
    WriteDr(3, two);
    ShiftIr(8, 0xC1);
    IoInstructionData(14, 16, data);
  };
  // A batch that fails ends the attempts; the closing sequence follows only 20 attempts that ran
  // without the part coming up.
  bool stopped = false;
  for (uint32_t i = 1; i <= 20 && !stopped; ++i) {
    uint32_t inputs = 0;
    SetControlWord(c0, 0xFFFFFFFFu, &inputs);
    zan_sleep_ms(10);
    Begin();
    SetPinsTimed(start & ~JDA_CTRL_RESET_0, (i % 5) * 500 + 800);
    GoTestLogicReset(false);
    prepare(3);
    if (Execute() != JDA_OK) {
      stopped = true;
      break;
    }
    zan_sleep_ms(10);
    Begin();
    IoInstruction(11, 16);
    if (Execute() != JDA_OK) {
      stopped = true;
      break;
    }
    uint32_t status = 0;
    // Bit 2 of the status ends the attempts. A bad echo or a missing reply start does not: it just
    // leads to the next attempt.
    if (IoReply(11, 16, &status) == JDA_OK && (status & 4)) stopped = true;
  }
  if (!stopped) {
    zan_sleep_ms(100);
    Begin();
    prepare(0x3F);
    Execute();
    zan_sleep_ms(20);
    Begin();
    const uint8_t data[2] = {0x2B, 0};
    IoInstructionData(14, 16, data);
    Execute();
  }
  uint32_t inputs = 0;
  const uint32_t result = SetControlWord(start | JDA_CTRL_RESET_0, 0xFFFFFFFFu, &inputs);
  zan_sleep_ms(10);
  return result;
}

// Each array holds a fixed 2, the library part and the driver part. A version of 0x00020A05 puts 2
// in first and 10 in second; its low byte is dropped. A failed query leaves 0 and is not reported.
uint32_t CJdaFt2232::GetVersions(uint8_t* first, uint8_t* second) {
  first[0] = second[0] = 2;
  first[1] = first[2] = second[1] = second[2] = 0;
  DWORD version = 0;
  if (FT_GetLibraryVersion(&version) == FT_OK) {
    first[1] = static_cast<uint8_t>(version >> 16);
    second[1] = static_cast<uint8_t>(version >> 8);
  }
  if (IsOpen() && FT_GetDriverVersion(ctx_.handle, &version) == FT_OK) {
    first[2] = static_cast<uint8_t>(version >> 16);
    second[2] = static_cast<uint8_t>(version >> 8);
  }
  return JDA_OK;
}

uint32_t CJdaFt2232::GetId(uint32_t* id) {
  *id = deviceId_;
  return JDA_OK;
}

uint32_t CJdaFt2232::GetClock(uint32_t* hz) {
  *hz = clock_;
  return JDA_OK;
}

uint32_t CJdaFt2232::SetClock(uint32_t hz) {
  // The chip's divisor has 16 bits; 100 Hz needs 59405, which still fits.
  if (hz < 100) hz = 100;
  // The clock is 6 MHz / (divisor + 1). Dividing by hz + 1 makes exact quotients come out one
  // lower: 400000 gives 14 and thus 400 kHz, where a plain division would give 15 and 375 kHz.
  const uint32_t divisor = hz >= 6000000 ? 0 : 6000000 / (hz + 1);
  uint32_t clock = 0;
  if (MpsseSetDivisor(ctx_, divisor, &clock) != 0) return JDA_FAILURE;
  // Keeps the rate actually reached, since the ID scans size their batches from it.
  clock_ = clock;
  return JDA_OK;
}

uint32_t CJdaFt2232::IdleClocks(uint32_t count) {
  if (count == 0) return JDA_OK;
  Begin();
  if (MpsseIdleClocks(ctx_, count) != 0) return JDA_FAILURE;
  return Execute();
}

// In QLK mode the reset is a telegram and tmsReset has no effect. In JTAG mode it chooses between
// clocking TMS and pulsing the TRST pin.
uint32_t CJdaFt2232::ResetTap(bool tmsReset) {
  if (wireMode_ == JDA_WIRE_QLK) {
    Begin();
    uint32_t r = QlkTelegram(JDA_QLK_JTAG_RESET, 0, 0, nullptr);
    if (r == JDA_OK) r = Execute();
    uint32_t unused = 0;
    return r == JDA_OK ? QlkReply(JDA_QLK_JTAG_RESET, &unused) : r;
  }
  if (wireMode_ != JDA_WIRE_JTAG) return JDA_NOT_AVAILABLE;
  Begin();
  if (tmsReset) {
    if (MpsseGoTestLogicReset(ctx_, true) != 0) return JDA_FAILURE;
  } else {
    const uint32_t w = GetControlWord();
    if (SetPinsTimed(w & ~JDA_CTRL_TRST, 100) != JDA_OK || SetPinsTimed(w, 0) != JDA_OK) return JDA_FAILURE;
    // The pin has already reset the TAP, so no clocks are requested here.
    MpsseGoTestLogicReset(ctx_, false);
  }
  return Execute();
}

// The masks are control bits, not raw bits, and have to agree with the pin table: 0x00201101 is
// bits 0, 8, 12 and 21.
uint32_t CJdaFt2232::GetPinCaps(uint32_t* inputs, uint32_t* outputs) {
  *inputs = *outputs = 0;
  switch (kind_) {
    case JdaProbeKind::A: *inputs = 0x00002000; *outputs = 0x00201000; break;
    case JdaProbeKind::B:
      if (wireMode_ == JDA_WIRE_QLK) *outputs = 0x00200000;
      else *inputs = 0x00002000, *outputs = 0x00201101;
      break;
    case JdaProbeKind::C: *inputs = 0x00000004; *outputs = 0x00200103; break;
    case JdaProbeKind::D: *inputs = 0x00000004; *outputs = 0x00200303; break;
    default: break;
  }
  return JDA_OK;
}

// The input mask is filled in even when the read fails; the levels are then JDA_BAD_DATA.
uint32_t CJdaFt2232::ReadPins(uint32_t* levels, uint32_t* inputs) {
  *inputs = jda_control_of_raw(inputWord_, kind_, wireMode_);
  uint32_t pins = 0;
  if (!IsOpen() || MpsseReadGpio(ctx_, &pins) != 0) {
    *levels = JDA_BAD_DATA;
    return JDA_FAILURE;
  }
  *levels = jda_control_of_raw(pins, kind_, wireMode_);
  return JDA_OK;
}

uint32_t CJdaFt2232::GetControlWord() { return jda_control_of_raw(valueWord_ & ~inputWord_, kind_, wireMode_); }

// Drives the whole word, so to change one pin start from GetControlWord. It also opens a batch of
// its own, which discards replies not yet fetched.
uint32_t CJdaFt2232::SetControlWord(uint32_t word, uint32_t, uint32_t* inputs) {
  *inputs = jda_control_of_raw(inputWord_, kind_, wireMode_);
  Begin();
  if (SetPinsTimed(word, 0) != JDA_OK) return JDA_FAILURE;
  return Execute();
}

uint32_t CJdaFt2232::Begin() {
  MpsseBegin(ctx_);
  resultList_.clear();
  resultIndex_ = 0;
  return JDA_OK;
}

uint32_t CJdaFt2232::SetPinsTimed(uint32_t word, uint32_t durationUs) {
  valueWord_ = jda_raw_of_control(word, kind_, wireMode_);
  // No control bit maps to raw bit 0, so it must be forced high here for kind A; on the other
  // kinds it goes low with every pin write.
  if (kind_ == JdaProbeKind::A) valueWord_ |= 1u;
  pinsApplied_ = true;
  return MpsseSetPinsTimed(ctx_, valueWord_, inputWord_, durationUs) == 0 ? JDA_OK : JDA_FAILURE;
}

uint32_t CJdaFt2232::GoTestLogicReset(bool clock) {
  if (wireMode_ != JDA_WIRE_JTAG) return JDA_NOT_AVAILABLE;
  return MpsseGoTestLogicReset(ctx_, clock) == 0 ? JDA_OK : JDA_FAILURE;
}

uint32_t CJdaFt2232::ShiftIr(uint32_t bits, uint32_t value) {
  if (wireMode_ == JDA_WIRE_QLK) {
    // The telegram takes up to 62 bits: the value's upper bits are 0.
    uint8_t v[8] = {};
    zan_put_u32(v, value);
    return QlkTelegram(JDA_QLK_SET_IR, 0, bits, v);
  }
  if (wireMode_ != JDA_WIRE_JTAG) return JDA_NOT_AVAILABLE;
  if (bits > MPSSE_MAX_READ_BITS) return JDA_FAILURE;
  // The 4 spare bytes give the 32-bit store room when the instruction is shorter than 32 bits.
  std::vector<uint8_t> data((bits + 7) / 8 + 4);
  zan_put_u32(data.data(), value);
  return MpsseShiftOut(ctx_, MPSSE_IR, bits, data.data(), MPSSE_TAP_IDLE) == 0 ? JDA_OK : JDA_FAILURE;
}

uint32_t CJdaFt2232::ReadDr(uint32_t bits) {
  if (wireMode_ == JDA_WIRE_QLK) return QlkDataScan(bits, nullptr, false);
  if (wireMode_ != JDA_WIRE_JTAG) return JDA_NOT_AVAILABLE;
  if (MpsseShiftIn(ctx_, MPSSE_DR, bits, MPSSE_TAP_IDLE) != 0) return JDA_FAILURE;
  // The entry holds the reply length in bytes, rounded up: 33 bits take 5.
  resultList_.push_back(static_cast<uint16_t>(((bits + 7) / 8) & 0x3FFF));
  return JDA_OK;
}

uint32_t CJdaFt2232::WriteDr(uint32_t bits, const uint8_t* data) {
  if (wireMode_ == JDA_WIRE_QLK) {
    if (bits > 32) return JDA_FAILURE;
    uint8_t v[4] = {};
    std::memcpy(v, data, (bits + 7) / 8);
    return QlkTelegram(JDA_QLK_SET_DR, 0, bits, v);
  }
  if (wireMode_ != JDA_WIRE_JTAG) return JDA_NOT_AVAILABLE;
  return MpsseShiftOut(ctx_, MPSSE_DR, bits, data, MPSSE_TAP_IDLE) == 0 ? JDA_OK : JDA_FAILURE;
}

// With more set, the TAP stays in Shift-DR, so the next call continues the same scan.
uint32_t CJdaFt2232::ShiftDr(uint32_t bits, const uint8_t* data, bool more) {
  if (wireMode_ == JDA_WIRE_QLK) return QlkDataScan(bits, data, more);
  if (wireMode_ != JDA_WIRE_JTAG) return JDA_NOT_AVAILABLE;
  if (MpsseShiftInOut(ctx_, MPSSE_DR, bits, data, more ? MPSSE_TAP_SHIFT_DR : MPSSE_TAP_IDLE) != 0)
    return JDA_FAILURE;
  resultList_.push_back(static_cast<uint16_t>(((bits + 7) / 8) & 0x3FFF));
  return JDA_OK;
}

uint32_t CJdaFt2232::Execute() {
  // The read position restarts, but resultList_ is kept because it describes the replies just
  // received.
  cursor_ = 0;
  resultIndex_ = 0;
  resultBytes_ = 0;
  if (!IsOpen()) return JDA_FAILURE;
  return MpsseExecute(ctx_, results_.data(), &resultBytes_) == 0 ? JDA_OK : JDA_FAILURE;
}

// Returns a pointer into results_, valid until the next Execute overwrites it. A request beyond
// the received bytes gives null and moves nothing.
const uint8_t* CJdaFt2232::Take(uint32_t bytes) {
  if (cursor_ + bytes > resultBytes_) return nullptr;
  const uint8_t* p = &results_[cursor_];
  cursor_ += bytes;
  ++resultIndex_;
  return p;
}

uint32_t CJdaFt2232::FetchResult(uint32_t bits, const uint8_t** data) {
  *data = nullptr;
  if (wireMode_ == JDA_WIRE_QLK) {
    // The words are decoded in place, behind the cursor: each reply is longer than its word.
    uint8_t* out = &results_[cursor_];
    *data = out;
    uint32_t result = JDA_OK;
    for (uint32_t k = 0; k < (bits + 31) / 32; ++k) {
      uint32_t word = 0;
      result = QlkReply(JDA_QLK_MORE_DR, &word);
      zan_put_u32(out + 4 * k, word);
    }
    // The closing swap of a long scan answers nothing a caller wants: it is skipped here.
    if (resultIndex_ < resultList_.size() && (resultList_[resultIndex_] & kClosingMark) == kClosingMark) {
      uint32_t unused = 0;
      QlkReply(JDA_QLK_SWAP_DR, &unused);
    }
    return result;
  }
  if (wireMode_ != JDA_WIRE_JTAG) return JDA_NOT_AVAILABLE;
  *data = Take((bits + 7) / 8);
  return *data ? JDA_OK : JDA_FAILURE;
}

// Data goes low byte first, 62 bits at most. The queued entry records the expected reply length in
// bits: the data, 18 more, and the reply wait for the two client commands.
uint32_t CJdaFt2232::QlkTelegram(uint32_t command, uint32_t replyBits, uint32_t dataBits, const uint8_t* data) {
  if (wireMode_ != JDA_WIRE_QLK) return JDA_NOT_AVAILABLE;
  if (dataBits > 62) return JDA_FAILURE;
  uint64_t value = 0;
  for (uint32_t i = 0; i < (dataBits + 7) / 8 && i < 8; ++i) value |= static_cast<uint64_t>(data[i]) << (8 * i);
  uint32_t r = replyBits + 18;
  if (command == JDA_QLK_CLIENT_READ || command == JDA_QLK_CLIENT_WRITE) r += replyWait_;
  if (MpsseQlkTelegram(ctx_, command, dataBits, value, r) != 0) return JDA_FAILURE;
  resultList_.push_back(static_cast<uint16_t>(kQlkMark | (r & 0x3FFF)));
  return JDA_OK;
}

uint32_t CJdaFt2232::QlkReply(uint32_t command, uint32_t* data) {
  *data = JDA_BAD_DATA;
  if (wireMode_ != JDA_WIRE_QLK) return JDA_NOT_AVAILABLE;
  if (resultIndex_ >= resultList_.size()) return JDA_FAILURE;
  const uint32_t r = resultList_[resultIndex_] & 0x3FFF;
  const uint32_t wait = (command == JDA_QLK_CLIENT_READ || command == JDA_QLK_CLIENT_WRITE) ? replyWait_ : 0;
  // Undoes the sum made when the telegram was queued. A 16-bit client read with a wait of 10 was
  // stored as 44; 44 - 18 - 10 gives 16 again. The reply wait must therefore not change between
  // queueing and reading.
  const uint32_t n = r >= 18 + wait ? r - 18 - wait : 0;
  const uint32_t bytes = (r + 7) / 8;
  const uint8_t* s = Take(bytes);
  if (s == nullptr) return JDA_FAILURE;
  return jda_qlk_decode(s, bytes, n, data);
}

// Finds the first set bit, the start of the reply, and takes n data bits and 6 CRC bits after it.
// Data is stored before the CRC is checked, so it counts only when the result is JDA_OK.
uint32_t jda_qlk_decode(const uint8_t* s, uint32_t bytes, uint32_t n, uint32_t* data) {
  uint32_t first = 0;
  while (first < bytes && s[first] == 0) ++first;
  if (first == bytes) return JDA_NO_QLK_REPLY;
  JqxBits bits;
  // Eight bytes suffice: the start bit lies in the first one, and at most 32 + 6 bits follow it.
  for (uint32_t i = first; i < bytes && i < first + 8; ++i) bits.PushValue(s[i], 8);
  size_t start = 0;
  while (!bits.Get(start)) ++start;
  const size_t from = start + 1;
  // A reply without data is good only if nothing but zeros follows the start bit.
  if (n == 0) return bits.Value(from, 64 - static_cast<unsigned>(from > 64 ? 64 : from)) == 0 ? JDA_OK : JDA_QLK_CRC;
  const uint32_t value = static_cast<uint32_t>(bits.Value(from, 32));
  *data = n < 32 ? value & ((1u << n) - 1) : value;
  // Bits beyond what was read count as 0.
  JqxBits tail;
  for (size_t i = 0; i < n + 6; ++i) tail.Push(bits.Get(from + i));
  // Run over the data together with its own CRC, the check comes out as 0 when they match.
  return JqxBitCodec::Crc6(tail, 0, n + 6) == 0 ? JDA_OK : JDA_QLK_CRC;
}

// Up to 32 bits go in one swap telegram, and then more has no effect. Longer scans are split: 80
// bits become telegrams of 32, 32 and 16 bits plus an empty closing swap.
uint32_t CJdaFt2232::QlkDataScan(uint32_t bits, const uint8_t* data, bool more) {
  auto word = [&](uint32_t k, uint32_t count) {
    uint8_t w[4] = {};
    if (data) {
      // Copies only the bytes the count needs, so a short last word does not read past the
      // caller's data.
      const uint32_t from = 4 * k, n = (count + 7) / 8;
      std::memcpy(w, data + from, n);
    }
    return w[0] | w[1] << 8 | w[2] << 16 | static_cast<uint32_t>(w[3]) << 24;
  };
  auto send = [&](uint32_t command, uint32_t count, uint32_t value) {
    uint8_t v[4];
    // The test for 32 avoids a shift by the full width, which C++ leaves undefined.
    zan_put_u32(v, count < 32 ? value & ((1u << count) - 1) : value);
    return QlkTelegram(command, count, count, v);
  };
  if (bits <= 32) return send(JDA_QLK_SWAP_DR, bits, word(0, bits));
  uint32_t k = 0;
  for (; 32 * (k + 1) <= bits; ++k)
    if (send(JDA_QLK_MORE_DR, 32, data ? word(k, 32) : k) != JDA_OK) return JDA_FAILURE;
  if (bits % 32 && send(JDA_QLK_MORE_DR, bits % 32, data ? word(k, bits % 32) : k) != JDA_OK) return JDA_FAILURE;
  // A read scan always closes; a shift closes unless more follows.
  if (data && more) return JDA_OK;
  if (QlkTelegram(JDA_QLK_SWAP_DR, 0, 0, nullptr) != JDA_OK) return JDA_FAILURE;
  // The mark lets FetchResult recognise this reply and skip it.
  resultList_.back() = static_cast<uint16_t>(resultList_.back() | kClosingMark);
  return JDA_OK;
}

// IoInstructionData sizes its scan with this and IoStatus its read, so both must see the same
// device ID and reply wait. With a wait of 20 and 16 data bits the length is 42, cut to 32 for the
// one family.
uint32_t CJdaFt2232::IoBits(uint32_t width) const {
  uint32_t b = replyWait_ + width + 6;
  if (zan_device_family_of_id(deviceId_) == ZAN_FAMILY_PEMREL && b > 32) b = 32;
  return b;
}

uint32_t CJdaFt2232::IoInstruction(uint32_t code, uint32_t replyWidth) {
  if (wireMode_ == JDA_WIRE_QLK) {
    if (replyWidth != 8 && replyWidth != 16 && replyWidth != 32) return JDA_FAILURE;
    // The size sits above the 4 code bits: code 11 with a 16-bit reply gives 0x4B.
    const uint32_t size = replyWidth == 8 ? 0x30 : replyWidth == 16 ? 0x40 : 0x50;
    const uint8_t v[1] = {static_cast<uint8_t>((code & 0xF) + size)};
    return QlkTelegram(JDA_QLK_CLIENT_READ, replyWidth, 7, v);
  }
  if (wireMode_ != JDA_WIRE_JTAG) return JDA_NOT_AVAILABLE;
  if (replyWidth > MPSSE_MAX_READ_BITS) return JDA_FAILURE;
  const uint32_t b = replyWidth + replyWait_ + 6;
  // Sends the code in the first 4 bits and ones for the rest, while the reply is shifted in.
  std::vector<uint8_t> tdi((b + 7) / 8, 0xFF);
  tdi[0] = static_cast<uint8_t>(0xF0 | (code & 0xF));
  if (MpsseShiftInOut(ctx_, MPSSE_DR, b, tdi.data(), MPSSE_TAP_IDLE) != 0) return JDA_FAILURE;
  resultList_.push_back(static_cast<uint16_t>(0x8000 | (((b + 7) / 8) & 0x3FFF)));
  return JDA_OK;
}

uint32_t CJdaFt2232::IoInstructionData(uint32_t code, uint32_t width, const uint8_t* data) {
  if (wireMode_ == JDA_WIRE_QLK) {
    if (width > 32) return JDA_FAILURE;
    uint64_t value = 0;
    for (uint32_t i = 0; i < (width + 7) / 8; ++i) value |= static_cast<uint64_t>(data[i]) << (8 * i);
    if (width < 32) value &= (1ull << width) - 1;
    value = (code & 0xF) | value << 4;
    uint8_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = static_cast<uint8_t>(value >> (8 * i));
    return QlkTelegram(JDA_QLK_CLIENT_WRITE, 0, width + 4, v);
  }
  if (wireMode_ != JDA_WIRE_JTAG) return JDA_NOT_AVAILABLE;
  if (width > MPSSE_MAX_READ_BITS) return JDA_FAILURE;
  const uint32_t b = IoBits(width);
  // The cut length may leave no room: 32 data bits need at least 38, so they are refused for that
  // family.
  if (b < width + 6) return JDA_FAILURE;
  std::vector<uint8_t> tdi((b + 7) / 8, 0);
  for (uint32_t i = 0; i < 4; ++i) SetBit(tdi, i, (code >> i) & 1);
  // Ones fill the gap between code and data. For 16 data bits and a wait of 10, b is 32: the code
  // is in bits 0-3, ones in 4-14, data in 15-30, and a 0 in bit 31.
  for (uint32_t i = 4; i + width + 2 <= b; ++i) SetBit(tdi, i, true);
  for (uint32_t i = 0; i < width; ++i) SetBit(tdi, b - width - 1 + i, Bit(data, i));
  SetBit(tdi, b - 1, false);
  if (MpsseShiftInOut(ctx_, MPSSE_DR, b, tdi.data(), MPSSE_TAP_IDLE) != 0) return JDA_FAILURE;
  resultList_.push_back(static_cast<uint16_t>(0x8000 | (((b + 7) / 8) & 0x3FFF)));
  return JDA_OK;
}

uint32_t CJdaFt2232::IoCheck(const uint8_t* s, uint32_t code, uint32_t firstBit, uint32_t lastBit,
                             uint32_t* start) const {
  uint32_t echo = 0;
  // The echo of the code comes back one bit later than it was sent, hence bits 1 to 4.
  for (uint32_t i = 0; i < 4; ++i) echo |= static_cast<uint32_t>(Bit(s, 1 + i)) << i;
  if (echo != (code & 0xF)) return JDA_BAD_ECHO;
  // The first 0 in the window is the start bit. An empty window, with lastBit below firstBit,
  // yields JDA_NO_REPLY_START.
  for (uint32_t i = firstBit; i <= lastBit; ++i)
    if (!Bit(s, i)) {
      *start = i;
      return JDA_OK;
    }
  return JDA_NO_REPLY_START;
}

uint32_t CJdaFt2232::IoReply(uint32_t code, uint32_t width, uint32_t* data) {
  *data = JDA_BAD_DATA;
  if (wireMode_ == JDA_WIRE_QLK) return QlkReply(JDA_QLK_CLIENT_READ, data);
  if (wireMode_ != JDA_WIRE_JTAG) return JDA_NOT_AVAILABLE;
  // The same byte count as IoInstruction queued: width + wait + 6 bits, rounded up.
  const uint8_t* s = Take((replyWait_ + width + 13) / 8);
  if (s == nullptr) return JDA_FAILURE;
  uint32_t start = 0;
  // The window is as wide as the reply wait, so a wait of 0 can never find a start. With a wait of
  // 10 the start lies in bits 5 to 14, and 16 data bits end at bit 30 at the latest.
  const uint32_t result = IoCheck(s, code, 5, 4 + replyWait_, &start);
  if (result != JDA_OK) return result;
  uint32_t value = 0;
  for (uint32_t i = 0; i < width && i < 32; ++i) value |= static_cast<uint32_t>(Bit(s, start + 1 + i)) << i;
  *data = value;
  return JDA_OK;
}

uint32_t CJdaFt2232::IoStatus(uint32_t code, uint32_t width) {
  if (wireMode_ == JDA_WIRE_QLK) {
    uint32_t unused = 0;
    return QlkReply(JDA_QLK_CLIENT_WRITE, &unused);
  }
  if (wireMode_ != JDA_WIRE_JTAG) return JDA_NOT_AVAILABLE;
  const uint32_t b = IoBits(width);
  const uint8_t* s = Take((b + 7) / 8);
  if (s == nullptr) return JDA_FAILURE;
  uint32_t start = 0;
  // The window ends where the ones before the data ended, so it shrinks with a cut scan length.
  return IoCheck(s, code, 5, b >= width + 6 ? b - width - 2 : 4, &start);
}

// Change this only between batches: replies already queued were sized with the old value.
uint32_t CJdaFt2232::SetReplyWait(uint32_t bits) {
  if (bits > JDA_MAX_REPLY_WAIT) return JDA_FAILURE;
  replyWait_ = bits;
  return JDA_OK;
}

uint32_t CJdaFt2232::GetReplyWait(uint32_t* bits) {
  *bits = replyWait_;
  return JDA_OK;
}
