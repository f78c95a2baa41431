#include "zan/server/SelDevIfSarn.h"

#include <algorithm>
#include <cstring>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/common/ZanSleep.h"
#include "zan/probe/JouDeviceAccess.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/probe/JqxDevAccFtdi.h"
#include "zan/server/LomaSelOptions.h"
#include "zan/server/ZsSel.h"

namespace {

constexpr uint32_t kNoInstruction = 0;

// The CSW size for an access of up to four bytes.
uint32_t SizeCsw(uint16_t count) {
  return count == 1 ? SARN_CSW_BYTE : count == 2 ? SARN_CSW_HALF : SARN_CSW_WORD;
}

// The value of up to four bytes, the first in the lowest byte.
uint32_t ValueOf(const uint8_t* data, uint16_t count) {
  uint32_t value = 0;
  for (uint16_t i = 0; i < count; ++i) value |= static_cast<uint32_t>(data[i]) << (8 * i);
  return value;
}

}  // namespace

bool sarn_access_ok(uint32_t address, uint32_t count) {
  if (count == 1) return true;
  if (count == 2) return (address & 1) == 0;
  return count != 0 && count % 4 == 0 && address % 4 == 0;
}

uint32_t sarn_part_length(uint32_t address, uint32_t count) {
  return std::min(count, SARN_TAR_BLOCK - (address & (SARN_TAR_BLOCK - 1)));
}

// ---- Family operations -----------------------------------------------------------------------

void CSelDevIfSarn::SetDeviceAccess(CJouDeviceAccess* access) {
  access_ = access;
  interface_ = access ? access->GetInterface() : 0;
  initialised_ = false;
  id_ = access ? access->GetJtagId() : 0;
  name_ = zan_device_family_name(id_);
  postResetDelay_ = SARN_POST_RESET_DELAY;
}

uint32_t CSelDevIfSarn::Identify(uint8_t* present, uint8_t* changed) {
  *present = 0;
  *changed = 0;
  if (!access_) return JQX_E_PROBE;
  uint32_t id = id_;
  if (Jtag()) {
    uint8_t pattern[4];
    zan_put_u32(pattern, SARN_BYPASS_PATTERN);
    uint8_t ids[8] = {}, back[4] = {};
    JouBatch b(access_);
    b.IrScan(SARN_IR_BITS, SARN_IR_IDCODES).DrCapture(64).IrScan(SARN_IR_BITS, SARN_IR_BYPASS);
    b.DrShift(32, pattern, false).Execute().ScanResult(64, ids, sizeof ids).ScanResult(32, back, sizeof back);
    if (b.status()) return b.status();
    if (zan_get_u32(ids) == SARN_JTAG_DP_IDCODE) {
      id = zan_get_u32(ids + 4);
      *present = 1;
    } else {
      // Another device first: the pattern comes back behind one or two bypass bits.
      id = zan_get_u32(ids);
      const uint32_t b = zan_get_u32(back);
      *present = b == SARN_BYPASS_PATTERN << 1 || b == SARN_BYPASS_PATTERN << 2;
    }
  } else {
    Begin();
    batch_.SwdLineReset();
    QueueDp(true, SARN_DP_IDR);
    std::vector<Result> r;
    const uint32_t st = Collect(&r);
    if (st == JQX_E_PROBE) return st;
    // Any other failure means no device answers; that is no error.
    if (st || r.empty() || r[0].status) return 0;
    const uint32_t dpidr = r[0].value & 0x0FFFFFFF;
    if (std::find(std::begin(SARN_SW_DP_IDS), std::end(SARN_SW_DP_IDS), dpidr) == std::end(SARN_SW_DP_IDS)) return 0;
    *present = 1;
    id = access_->GetJtagId();
  }
  if (id != id_) {
    id_ = id;
    name_ = zan_device_family_name(id_);
    initialised_ = false;
    *changed = 1;
  }
  return 0;
}

uint32_t CSelDevIfSarn::Init(const uint32_t* key, uint32_t option, uint8_t* status) {
  if (key) std::memcpy(key_, key, sizeof key_);
  if (!access_) return JQX_E_PROBE;
  if (option & SEL_INIT_RESET) {
    const uint32_t st = Reset((option & (SEL_INIT_RESET | SEL_INIT_HALT)) == (SEL_INIT_RESET | SEL_INIT_HALT));
    if (st) return st;
    *status |= SEL_STATUS_RESET;
  }
  Begin();
  QueueCtrlStatReads();
  std::vector<Result> r;
  uint32_t st = Collect(&r);
  if (st) return st;
  if (r[0].status || r[1].status) return JQX_E_NO_ANSWER;
  st = StickyTest(r[1].value, status);
  if (!st) initialised_ = true;
  return st;
}

uint32_t CSelDevIfSarn::Read(uint8_t map, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done,
                             uint8_t* status) {
  return Access(false, map, address, count, buffer, nullptr, done, status);
}

uint32_t CSelDevIfSarn::Write(uint8_t map, uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done,
                              uint8_t* status) {
  return Access(true, map, address, count, nullptr, buffer, done, status);
}

uint32_t CSelDevIfSarn::Access(bool write, uint8_t map, uint32_t address, uint16_t count, uint8_t* in,
                               const uint8_t* out, uint16_t* done, uint8_t* status) {
  *done = 0;
  if (map == SEL_OPTION_MAP) return Option(write, address, count, done, status);
  if (map != 0) {
    *status |= SEL_STATUS_ACCESS;
    return 0;
  }
  if (!sarn_access_ok(address, count)) return 0;
  if (!access_) return JQX_E_PROBE;
  if (FromBatch(write, address, count, in, out, done)) return 0;
  if (count <= 4) return write ? WriteSmall(address, count, out, done, status) : ReadSmall(address, count, in, done, status);
  // Part by part, each inside one TAR block; a part that is not done completely ends the
  // transfer, so that the bytes done are always the first ones.
  for (uint32_t offset = 0; offset < count;) {
    const uint32_t n = sarn_part_length(address + offset, count - offset);
    uint16_t partDone = 0;
    const uint32_t st = write ? WriteBlock(address + offset, n, out + offset, &partDone, status)
                              : ReadBlock(address + offset, n, in + offset, &partDone, status);
    *done = static_cast<uint16_t>(*done + partDone);
    if (st || partDone != n) return st;
    offset += n;
  }
  return 0;
}

uint32_t CSelDevIfSarn::GetMapCount(uint32_t* count) {
  *count = 1;
  return 0;
}

bool CSelDevIfSarn::GetPostResetDelay(uint32_t* value) {
  *value = postResetDelay_;
  return true;
}

bool CSelDevIfSarn::SetPostResetDelay(uint32_t value) {
  postResetDelay_ = std::min(value, SARN_POST_RESET_DELAY_MAX);
  return true;
}

// ---- Debug port transactions -----------------------------------------------------------------

bool CSelDevIfSarn::Jtag() const { return interface_ == JQX_IF_JTAG; }

void CSelDevIfSarn::Begin() {
  batch_.Begin(access_);
  ir_ = kNoInstruction;
  pending_.clear();
}

void CSelDevIfSarn::QueueAccess(bool ap, bool read, uint32_t reg, uint32_t value, Use use, uint16_t index) {
  if (Jtag()) {
    const uint32_t ir = ap ? SARN_IR_APACC : SARN_IR_DPACC;
    if (ir_ != ir) {
      batch_.IrScan(SARN_IR_BITS, ir);
      ir_ = ir;
    }
    const uint64_t request = (read ? 1u : 0u) | ((reg >> 2) & 3u) << 1 | static_cast<uint64_t>(value) << 3;
    uint8_t bytes[5];
    for (int i = 0; i < 5; ++i) bytes[i] = static_cast<uint8_t>(request >> (8 * i));
    batch_.DrShift(SARN_ACC_BITS, bytes, false);
  } else {
    batch_.SwdRequest(ap, read, (reg >> 2) & 3u, value);
  }
  if (batch_.ok()) pending_.push_back({use, index});
}

void CSelDevIfSarn::QueueApSelected(uint32_t reg, uint32_t value) {
  QueueDp(false, SARN_DP_SELECT, reg & 0xF0u);
  QueueAp(false, reg, value);
}

void CSelDevIfSarn::QueueDrwRead(Use use, uint16_t index) {
  if (Jtag()) batch_.Delay(1, false);
  QueueAp(true, SARN_AP_DRW, 0, use, index);
}

void CSelDevIfSarn::QueueCtrlStatReads() {
  QueueDp(true, SARN_DP_CTRL_STAT);
  QueueDp(true, SARN_DP_CTRL_STAT, 0, Use::CtrlStat);
}

uint32_t CSelDevIfSarn::Collect(std::vector<Result>* results) {
  results->clear();
  if (const uint32_t st = batch_.Execute().status()) return st;
  for (size_t i = 0; i < pending_.size(); ++i) {
    Result r{0, 0};
    if (Jtag()) {
      uint8_t bytes[5] = {};
      r.status = access_->GetScanResult(SARN_ACC_BITS, bytes, sizeof bytes);
      uint64_t v = 0;
      for (int k = 4; k >= 0; --k) v = v << 8 | bytes[k];
      r.value = static_cast<uint32_t>(v >> 3);
      if (!r.status && (v & 7u) != SARN_ACK_OK) r.status = JQX_E_NO_ANSWER;
    } else if (access_->GetSwdResult(&r.value)) {
      // Whatever the SWD result says went wrong (no answer, FAULT, parity), the transaction failed.
      r.status = JQX_E_NO_ANSWER;
    }
    results->push_back(r);
  }
  return 0;
}

uint32_t CSelDevIfSarn::Transfer(uint32_t* words, Outcome* outcome, uint8_t* status) {
  std::vector<Result> r;
  const uint32_t st = Collect(&r);
  if (st) return st;
  uint32_t ctrlStat = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i].status) return Recover(status);
    switch (pending_[i].use) {
      case Use::Data:
        words[pending_[i].index] = r[i].value;
        outcome->counted += 4;
        break;
      case Use::Counted: outcome->counted += 4; break;
      case Use::CtrlStat: ctrlStat = r[i].value; break;
      case Use::Ack: break;
    }
  }
  outcome->complete = true;
  return StickyTest(ctrlStat, status);
}

uint32_t CSelDevIfSarn::StickyTest(uint32_t ctrlStat, uint8_t* status) {
  if ((ctrlStat & ~SARN_CTRL_STAT_READOK) == SARN_CTRL_STAT_CLEAN) return 0;
  if (ctrlStat & SARN_CTRL_STAT_STICKYERR) *status |= SEL_STATUS_DATA;
  std::vector<Result> r;
  if (!Jtag()) {
    // The SW-DP clears its sticky flags through ABORT.
    Begin();
    QueueDp(false, SARN_DP_IDR, SARN_ABORT_CLEAR_STICKY);
    if (const uint32_t st = Collect(&r)) return st;
  }
  Begin();
  QueueDp(false, SARN_DP_CTRL_STAT, SARN_CTRL_STAT_POWER_UP);
  if (const uint32_t st = Collect(&r)) return st;
  return r[0].status ? JQX_E_NO_ANSWER : 0;
}

uint32_t CSelDevIfSarn::Recover(uint8_t* status) {
  Begin();
  if (!Jtag()) batch_.SwdLineReset();
  QueueDp(true, SARN_DP_IDR);
  QueueDp(true, SARN_DP_IDR);
  QueueDp(false, SARN_DP_IDR, SARN_ABORT_DAPABORT);
  QueueCtrlStatReads();
  std::vector<Result> r;
  if (const uint32_t st = Collect(&r)) return st;
  for (size_t i = 0; i < 3; ++i) {
    if (r[i].status) {
      *status |= SEL_STATUS_ACCESS;
      return r[i].status;
    }
  }
  if (r[3].status) return r[3].status;
  if (r[4].status) return r[4].status;
  return StickyTest(r[4].value, status);
}

// ---- Reset -----------------------------------------------------------------------------------

void CSelDevIfSarn::QueueDebugPortStart() {
  if (Jtag()) {
    batch_.Trst(true);
    ir_ = kNoInstruction;  // the TAPs are back on their ID instructions
    const bool keyed = key_[0] || key_[1] || key_[2] || key_[3];
    if (keyed) {
      uint8_t bytes[8];
      zan_put_u32(bytes, key_[0]);
      zan_put_u32(bytes + 4, key_[1]);
      batch_.IrScan(SARN_IR_BITS, SARN_IR_KEY).DrScanOut(64, bytes);
      ir_ = SARN_IR_KEY;
    }
  } else {
    batch_.SwdLineReset();
    QueueDp(true, SARN_DP_IDR);
  }
  QueueDp(false, SARN_DP_CTRL_STAT, SARN_CTRL_STAT_POWER_UP);
  QueueApSelected(SARN_AP_CSW, SARN_CSW_WORD);
  QueueApSelected(SARN_AP_TAR, SARN_DHCSR);
}

uint32_t CSelDevIfSarn::Reset(bool halt) {
  const uint32_t clock = access_->GetClock();
  uint32_t st = access_->SetClock(SARN_RESET_CLOCK);
  if (st == JQX_E_PROBE) return st;

  // b: the pins as they are; d: held during the reset; e: released with the debug pins applied.
  const uint32_t b = access_->GetPinOutputs();
  uint32_t d = b | 0x40000000u, e = d;
  if (interface_ == JQX_IF_XWP) {
    e = b | 0x06000000u;
    d = b;
  } else if (interface_ == JQX_IF_QLK) {
    d = e = b | 0x06000000u;
  }
  st = access_->SetPins(d & ~JOU_PIN_RESET);
  if (st == JQX_E_PROBE) return st;

  // Debug enable (and halt) while the reset line is held, then a system reset request.
  Begin();
  QueueDebugPortStart();
  QueueApSelected(SARN_AP_DRW, halt ? SARN_DHCSR_HALT : SARN_DHCSR_OFF);
  QueueApSelected(SARN_AP_TAR, SARN_AIRCR);
  QueueApSelected(SARN_AP_DRW, SARN_AIRCR_SYSRESETREQ);
  std::vector<Result> r;
  st = Collect(&r);
  if (st == JQX_E_PROBE) return st;
  bool ok = !st && std::all_of(r.begin(), r.end(), [](const Result& x) { return x.status == 0; });
  uint32_t result = 0;
  if (ok) {
    result = access_->SetPins(b);
  } else {
    // The debug port does not answer while the device is held in reset: release the reset with
    // the debug pins applied, wait, and enable debugging on the running device.
    zan_sleep_ms(10);
    Begin();
    uint32_t dhcsr = SARN_DHCSR_OFF;
    if (halt) dhcsr = (id_ & 0x0FFFFFFF) == JOU_HALT_AT_RESET_PART ? SARN_DHCSR_HALT : SARN_DHCSR_DEBUG;
    batch_.Pins(e).Delay(postResetDelay_, false).Pins(b);
    QueueDebugPortStart();
    QueueApSelected(SARN_AP_DRW, dhcsr);
    result = Collect(&r);
    for (size_t i = 0; !result && i < r.size(); ++i) result = r[i].status;
  }
  if (result == JQX_E_PROBE) return result;
  zan_sleep_ms(10);
  st = access_->SetClock(clock);
  // A reset whose retry failed as well is reported as such.
  return st ? st : result;
}

// ---- Transfers of map 0 ----------------------------------------------------------------------

void CSelDevIfSarn::QueueSmall(bool write, uint32_t address, uint16_t count, uint32_t value) {
  QueueApSelected(SARN_AP_CSW, SizeCsw(count));
  QueueApSelected(SARN_AP_TAR, address);
  if (write) {
    QueueApSelected(SARN_AP_DRW, value << (8 * (address & 3)));
  } else {
    // One bus read: registers that change when read (DHCSR's sticky status bits, FIFOs) are read
    // exactly once. RDBUFF hands back the posted result without another access port transaction.
    QueueDrwRead();
    QueueDp(true, SARN_DP_RDBUFF, 0, Use::Data, 0);
  }
  QueueCtrlStatReads();
}

uint32_t CSelDevIfSarn::ReadSmall(uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done, uint8_t* status) {
  Begin();
  QueueSmall(false, address, count, 0);
  uint32_t word = 0;
  Outcome outcome;
  const uint32_t st = Transfer(&word, &outcome, status);
  if (!outcome.complete || (*status & ~SEL_STATUS_RESET)) return st;
  // Bytes and halfwords arrive on their byte lanes.
  word >>= 8 * (address & 3);
  for (uint16_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(word >> (8 * i));
  *done = count;
  return st;
}

void CSelDevIfSarn::QueueReadBlock(uint32_t address, uint32_t count, uint16_t first) {
  const uint32_t n = count / 4;
  QueueApSelected(SARN_AP_CSW, SARN_CSW_BLOCK);
  QueueApSelected(SARN_AP_TAR, address);
  // Posted reads: the first starts the pipeline, each later one hands back the word before it.
  QueueDrwRead();
  for (uint32_t i = 1; batch_.ok() && i < n; ++i) QueueDrwRead(Use::Data, static_cast<uint16_t>(first + i - 1));
  // The last word once more without auto-increment, so that its value comes back.
  QueueAp(false, SARN_AP_CSW, SARN_CSW_WORD);
  QueueAp(false, SARN_AP_TAR, address + 4 * (n - 1));
  QueueDrwRead();
  QueueDrwRead(Use::Data, static_cast<uint16_t>(first + n - 1));
  QueueCtrlStatReads();
}

uint32_t CSelDevIfSarn::ReadBlock(uint32_t address, uint32_t count, uint8_t* buffer, uint16_t* done, uint8_t* status) {
  const uint32_t n = count / 4;
  Begin();
  QueueReadBlock(address, count, 0);
  std::vector<uint32_t> words(n);
  Outcome outcome;
  uint8_t partStatus = 0;
  const uint32_t st = Transfer(words.data(), &outcome, &partStatus);
  *status |= partStatus;
  if (partStatus & ~SEL_STATUS_RESET) return st;
  for (uint32_t i = 0; i < outcome.counted / 4; ++i) zan_put_u32(buffer + 4 * i, words[i]);
  *done = static_cast<uint16_t>(outcome.counted);
  return st;
}

uint32_t CSelDevIfSarn::WriteSmall(uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done,
                                   uint8_t* status) {
  Begin();
  QueueSmall(true, address, count, ValueOf(buffer, count));
  Outcome outcome;
  const uint32_t st = Transfer(nullptr, &outcome, status);
  if (outcome.complete && !(*status & ~SEL_STATUS_RESET)) *done = count;
  return st;
}

void CSelDevIfSarn::QueueWriteBlock(uint32_t address, uint32_t count, const uint8_t* buffer) {
  QueueApSelected(SARN_AP_CSW, SARN_CSW_BLOCK);
  QueueApSelected(SARN_AP_TAR, address);
  for (uint32_t i = 0; batch_.ok() && i < count / 4; ++i)
    QueueAp(false, SARN_AP_DRW, zan_get_u32(buffer + 4 * i), Use::Counted);
  QueueCtrlStatReads();
}

uint32_t CSelDevIfSarn::WriteBlock(uint32_t address, uint32_t count, const uint8_t* buffer, uint16_t* done,
                                   uint8_t* status) {
  Begin();
  QueueWriteBlock(address, count, buffer);
  Outcome outcome;
  uint8_t partStatus = 0;
  const uint32_t st = Transfer(nullptr, &outcome, &partStatus);
  *status |= partStatus;
  // A sticky error does not tell which word failed: none counts as written.
  if (!(partStatus & ~SEL_STATUS_RESET)) *done = static_cast<uint16_t>(outcome.counted);
  return st;
}

// ---- Packets as one batch --------------------------------------------------------------------

namespace {

// The results one probe batch holds at most (the transport's table of result records).
constexpr size_t kBatchResults = CJqxDevAccFtdi::kMaxRecords;

}  // namespace

bool CSelDevIfSarn::Batchable(const zan_packet_access& a) {
  return a.map == 0 && sarn_access_ok(a.address, a.count) && (!a.write || a.data);
}

size_t CSelDevIfSarn::ResultsOf(const Announced& a) {
  // CSW and TAR with their SELECT writes, DRW (a read: DRW and RDBUFF), the CTRL/STAT reads.
  if (a.count <= 4) return 8;
  size_t n = 0;
  for (uint32_t offset = 0; offset < a.count;) {
    const uint32_t part = sarn_part_length(a.address + offset, a.count - offset);
    // A write: CSW and TAR with SELECT, a DRW a word, the CTRL/STAT reads; a read: the same with
    // the last word read again through CSW, TAR and two DRW reads.
    n += part / 4 + (a.write ? 6 : 10);
    offset += part;
  }
  return n;
}

void CSelDevIfSarn::BeginPacket(const zan_packet_access* accesses, size_t count) {
  EndPacket();
  announcing_ = access_ && initialised_;
  AddToPacket(accesses, count);
}

void CSelDevIfSarn::AddToPacket(const zan_packet_access* accesses, size_t count) {
  // The batchable accesses up to the first that is not: it ends the announcement.
  for (size_t i = 0; i < count && announcing_; ++i) {
    const zan_packet_access& a = accesses[i];
    if (!Batchable(a)) {
      announcing_ = false;
      break;
    }
    announced_.push_back({a.write, a.address, a.count, kept_.size()});
    if (a.write) kept_.insert(kept_.end(), a.data, a.data + a.count);
  }
}

void CSelDevIfSarn::EndPacket() {
  announced_.clear();
  batched_.clear();
  kept_.clear();
  next_ = 0;
  announcing_ = false;
}

void CSelDevIfSarn::RunNextBatch() {
  // As many accesses as the batch's results fit in; from the first that failed on, none is
  // batched any more: it and those after it run on their own.
  size_t last = next_, results = 0;
  while (last < announced_.size() && results + ResultsOf(announced_[last]) <= kBatchResults)
    results += ResultsOf(announced_[last++]);
  if (last == next_ || !RunBatch(next_, last)) {
    announced_.resize(batched_.size());
    announcing_ = false;
  }
}

bool CSelDevIfSarn::RunBatch(size_t first, size_t last) {
  // Each access queued as its own Read or Write queues it, its CTRL/STAT reads included, so that
  // a fault is found at the access that caused it.
  Begin();
  std::vector<size_t> ends;
  for (size_t i = first; i < last && batch_.ok(); ++i) {
    const Announced& a = announced_[i];
    const uint8_t* data = kept_.data() + a.at;
    if (a.count <= 4) {
      QueueSmall(a.write, a.address, a.count, a.write ? ValueOf(data, a.count) : 0);
    } else {
      for (uint32_t offset = 0; batch_.ok() && offset < a.count;) {
        const uint32_t part = sarn_part_length(a.address + offset, a.count - offset);
        if (a.write)
          QueueWriteBlock(a.address + offset, part, data + offset);
        else
          QueueReadBlock(a.address + offset, part, static_cast<uint16_t>(offset / 4));
        offset += part;
      }
    }
    ends.push_back(pending_.size());
  }
  std::vector<Result> r;
  if (!batch_.ok() || Collect(&r) || r.size() != pending_.size()) return false;
  uint8_t ignored = 0;
  std::vector<uint32_t> words;
  size_t start = 0;
  for (size_t i = first; i < last; ++i) {
    const Announced& a = announced_[i];
    words.assign(std::max<size_t>(1, a.count / 4), 0);
    for (size_t j = start; j < ends[i - first]; ++j) {
      // The failed access and what follows it run again on their own, from a clean debug port.
      if (r[j].status) {
        Recover(&ignored);
        return false;
      }
      if (pending_[j].use == Use::Data) words[pending_[j].index] = r[j].value;
      if (pending_[j].use == Use::CtrlStat && (r[j].value & ~SARN_CTRL_STAT_READOK) != SARN_CTRL_STAT_CLEAN) {
        StickyTest(r[j].value, &ignored);
        return false;
      }
    }
    Batched b{kept_.size()};
    if (a.write) {
      b.at = a.at;
    } else {
      kept_.resize(b.at + a.count);
      uint8_t* read = kept_.data() + b.at;
      if (a.count <= 4) {
        // Bytes and halfwords arrive on their byte lanes.
        const uint32_t word = words[0] >> (8 * (a.address & 3));
        for (uint16_t k = 0; k < a.count; ++k) read[k] = static_cast<uint8_t>(word >> (8 * k));
      } else {
        for (size_t k = 0; k < a.count / 4; ++k) zan_put_u32(read + 4 * k, words[k]);
      }
    }
    batched_.push_back(b);
    start = ends[i - first];
  }
  return true;
}

bool CSelDevIfSarn::FromBatch(bool write, uint32_t address, uint16_t count, uint8_t* in, const uint8_t* out,
                              uint16_t* done) {
  if (next_ >= announced_.size()) return false;
  const Announced& a = announced_[next_];
  if (a.write != write || a.address != address || a.count != count ||
      (write && std::memcmp(out, kept_.data() + a.at, count) != 0)) {
    EndPacket();  // out of step: everything from here runs on its own
    return false;
  }
  // The next batch runs when its first access is asked for, with what was announced by then.
  if (next_ == batched_.size()) RunNextBatch();
  if (next_ >= batched_.size()) return false;
  if (!write) std::memcpy(in, kept_.data() + batched_[next_].at, count);
  ++next_;
  *done = count;
  return true;
}

// ---- Option map ------------------------------------------------------------------------------

uint32_t CSelDevIfSarn::Option(bool write, uint32_t address, uint16_t count, uint16_t* done, uint8_t* status) {
  switch (address) {
    case LOMA_OPT_IP:
    case LOMA_OPT_VGL_SUPERVISOR:
    case LOMA_OPT_VGL_IOINFO:
    case LOMA_OPT_VGL_MAX_WAIT_CYCLES:
    case LOMA_OPT_VGL_SHIFT_PROTECTION:
      return 0;  // nothing to read or write on these devices: no bytes done
    case LOMA_OPT_REGISTER_PROTECTION_UNLOCK:
    case LOMA_OPT_REGISTER_PROTECTION_LOCK:
      if (write) {
        *done = std::min<uint16_t>(count, 4);
        return 0;
      }
      break;
    default: break;
  }
  *status |= SEL_STATUS_ACCESS;
  return 0;
}
