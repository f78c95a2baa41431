/*
 * Plays the device side of a USB debug box: it answers descriptor requests, takes packets from
 * bulk writes and queues replies for bulk reads. Out gathers the bytes in rx_ and hands whole
 * packets to Execute, which picks a handler by the type byte; the handler's reply goes through
 * Emit into in_, where In fetches it. Memory transactions run from List through Access and Unit to
 * the simulated RAM, the IO-client block or the bus. Reservations of one owner shorten the
 * accesses of the others.
 */
#include "sim/UsbBox.h"

#include <algorithm>
#include <cstdio>

#include "sim/Model.h"

namespace sim {

namespace {

// Little-endian. A field that runs past the end reads 0, so callers need no length check of their
// own.
uint16_t BoxGet16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}
uint32_t BoxGet32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? BoxGet16(b, at) | (static_cast<uint32_t>(BoxGet16(b, at + 2)) << 16) : 0;
}
// Unlike the getters this checks no bounds: the caller sizes the vector first.
void BoxSet16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void BoxSet32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  BoxSet16(b, at, static_cast<uint16_t>(v));
  BoxSet16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
// Text longer than the field is cut and no terminator is added, so a full field has no zero byte.
// Shorter text leaves the rest of the field as it was.
void BoxText(std::vector<uint8_t>& b, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width && i < text.size(); ++i) b[at + i] = static_cast<uint8_t>(text[i]);
}
// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t BoxCeil4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// A USB string descriptor of an ASCII text (UTF-16LE).
std::vector<uint8_t> BoxString(const std::string& text) {
  // The first byte is the whole length, two bytes of head and two for each character: 15
  // characters give 32. It is a single byte, so at most 126 characters fit.
  std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * text.size()), 3};
  for (char c : text) {
    d.push_back(static_cast<uint8_t>(c));
    d.push_back(0);
  }
  return d;
}

constexpr const char* kBoxName = "ZAN USB BOX SIM";
constexpr const char* kBoxProvider = "krvsim";
constexpr uint32_t kNameRecordSize = 96, kHardwareRecord = 0x8000, kHardwareRecordSize = 168, kClockOption = 0xC0100,
                   kLedOn = 0xC0040100, kLedOff = 0xC0040000, kListMode = 0x3AF18300;

}  // namespace

UsbBox::UsbBox(Model& model, const UsbBoxSetup& setup)
    : model_(model), setup_(setup), firmware_(model, setup.uid, setup.probe) {
  // Only a memory box has RAM; Unit checks addresses against the size set here.
  if (setup_.memory) ram_.assign(kMemorySize, 0);
}

void UsbBox::PowerOff() {
  rx_.clear();
  in_.clear();
  splitAt_ = 0;
  led_ = false;
  divisor_ = 24;
  reservations_.clear();
}

// Starts from the cleared state of PowerOff and also ends a hang, which PowerOff alone leaves in
// place.
void UsbBox::PowerOn() {
  PowerOff();
  stuck_ = false;
  firmware_.Start();
}

// ---- descriptors ----

UsbBox::Bytes UsbBox::Record() const {
  // A fixed head of 12 bytes, then the firmware file name with a closing zero. String descriptor 5
  // carries this record.
  Bytes r(12, 0);
  BoxSet32(r, 0, setup_.uid);
  r[4] = Kind();
  BoxSet16(r, 6, Version());
  BoxSet32(r, 8, setup_.flags);
  r.insert(r.end(), setup_.fwFile.begin(), setup_.fwFile.end());
  r.push_back(0);
  return r;
}

bool UsbBox::Descriptor(uint8_t type, uint8_t index, Bytes* out) const {
  char serial[16];
  snprintf(serial, sizeof serial, "%08X", setup_.uid);
  if (type == 1 && index == 0) {
    *out = {18,
            1,
            0x10,
            0x01,
            0,
            0,
            0,
            64,
            static_cast<uint8_t>(setup_.vid),
            static_cast<uint8_t>(setup_.vid >> 8),
            static_cast<uint8_t>(setup_.pid),
            static_cast<uint8_t>(setup_.pid >> 8),
            static_cast<uint8_t>(Version()),
            static_cast<uint8_t>(Version() >> 8),
            1,
            2,
            3,
            1};
    return true;
  }
  // The total length 32 is the sum of the four descriptors, 9 + 9 + 7 + 7, and must change with
  // them.
  if (type == 2 && index == 0) {
    // One configuration, one interface of two bulk endpoints of 64 bytes.
    *out = {9, 2,    32,
            0, 1,    1,
            0, 0x80, 50,  // configuration 1
            9, 4,    0,
            0, 2,    0xFF,
            0, 0,    0,  // interface 0, alternate setting 0
            7, 5,    kInEndpoint,
            2, 64,   0,
            0,  // bulk IN 0x81
            7, 5,    kOutEndpoint,
            2, 64,   0,
            0};  // bulk OUT 0x02
    return true;
  }
  if (type != 3) return false;
  switch (index) {
    case 0:
      *out = {4, 3, 0x09, 0x04};
      return true;
    case 1:
      *out = BoxString(kBoxProvider);
      return true;
    case 2:
      *out = BoxString(kBoxName);
      return true;
    case 3:
      *out = BoxString(serial);
      return true;
    // This string holds the raw bytes of the record, not UTF-16 text. The one-byte length leaves
    // room for a file name of 240 bytes: 2 + 12 + 240 + 1 = 255.
    case 5: {
      Bytes r = Record();
      *out = {static_cast<uint8_t>(2 + r.size()), 3};
      out->insert(out->end(), r.begin(), r.end());
      return true;
    }
    default:
      return false;
  }
}

// ---- the packet stream ----

void UsbBox::Out(const uint8_t* data, size_t size) {
  // Each bulk write is a probe batch for a core that executes per batch.
  model_.Tick();
  if (model_.bridge.onBatch) model_.bridge.onBatch();
  // New bytes join what an earlier write left over, so a packet may be spread over several writes.
  rx_.insert(rx_.end(), data, data + size);
  size_t pos = 0;
  while (rx_.size() - pos >= 4) {
    const uint16_t length = BoxGet16(rx_, pos);
    if (length == 0) {
      pos += 4;  // filler
      continue;
    }
    // The length counts the 4-byte head, so nothing below 4 can be a packet. After a bad length
    // the start of the next packet is unknown, which is why the whole buffer goes.
    if (length < 4 || length > kMaxPacket) {
      model_.trace.Log(Layer::Usb,
                       "box %08X: bad packet head (size %u, type 0x%02X): the rest of the transfer is dropped",
                       setup_.uid, length, rx_[pos + 2]);
      rx_.clear();
      Fatal(kFatal | kParameter);
      return;
    }
    // A packet waits until its padding has arrived too: length 10 needs 12 bytes in the buffer.
    if (rx_.size() - pos < BoxCeil4(length)) break;
    // The copy leaves out the padding, so the handlers' size checks see the length from the head.
    Bytes packet(rx_.begin() + static_cast<std::ptrdiff_t>(pos),
                 rx_.begin() + static_cast<std::ptrdiff_t>(pos + length));
    pos += BoxCeil4(length);
    Execute(packet);
    if (firmware_.RestartPending()) {
      // The probe restarts: what follows in the transfer is lost with it.
      pos = rx_.size();
      break;
    }
  }
  // Drops what was used; the start of an unfinished packet stays for the next write.
  rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(pos));
}

void UsbBox::ResetOut() {
  if (!rx_.empty())
    model_.trace.Log(Layer::Usb, "box %08X: OUT pipe reset, %zu bytes of a packet dropped", setup_.uid, rx_.size());
  rx_.clear();
}

UsbBox::Bytes UsbBox::In(size_t max) {
  Faults& f = model_.faults;
  // The injected head goes out only between replies and only if all 8 bytes fit, so it never lands
  // inside a reply.
  if (in_.empty() && f.boxBabble > 0 && max >= 8) {
    --f.boxBabble;
    model_.trace.Log(Layer::Usb, "box %08X: a packet head of type 0xD4 of its own (injected)", setup_.uid);
    return {8, 0, 0xD4, 0x00, 0xDE, 0xAD, 0xBE, 0xEF};
  }
  size_t n = std::min(max, in_.size());
  // splitAt_ counts the bytes left before the injected cut. With 20 bytes queued and a cut at 10,
  // a read of 64 returns 10 and the next read returns the other 10.
  if (splitAt_ > 0) {
    n = std::min(n, splitAt_);
    splitAt_ -= n;
  }
  Bytes out(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
  in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

// Applies the injected faults and then queues the reply. The reply needs its 4-byte head, as bytes
// 2 and 3 are read without a check.
void UsbBox::Emit(Bytes reply) {
  Faults& f = model_.faults;
  if (f.boxFiller > 0) {
    --f.boxFiller;
    model_.trace.Log(Layer::Usb, "box %08X: two filler words before the reply (injected)", setup_.uid);
    in_.insert(in_.end(), 8, 0);
  }
  if (f.boxBadHead > 0) {
    --f.boxBadHead;
    model_.trace.Log(Layer::Usb, "box %08X: reply type 0x%02X sent as 0xD4 (injected)", setup_.uid, reply[2]);
    reply[2] = 0xD4;
  }
  if (f.boxSplit > 0 && reply.size() > 4) {
    --f.boxSplit;
    // The cut is measured from the front of the queue, so bytes already waiting count: 8 filler
    // bytes and a reply of 112 put it at 8 + 56 = 64.
    splitAt_ = in_.size() + reply.size() / 2;
    model_.trace.Log(Layer::Usb, "box %08X: the reply is cut after %zu of its bytes (injected)", setup_.uid,
                     reply.size() / 2);
  }
  model_.trace.Log(Layer::Usb, "box %08X: reply type 0x%02X, connection 0x%02X, %zu bytes", setup_.uid, reply[2],
                   reply[3], reply.size());
  // Padding comes last, so the length in the head stays the unpadded one.
  reply.resize(BoxCeil4(reply.size()), 0);
  in_.insert(in_.end(), reply.begin(), reply.end());
}

// An 8-byte packet with the error word at byte 4. It belongs to no connection of the request, so
// byte 3 is fixed.
void UsbBox::Fatal(uint32_t error) {
  Bytes r(8, 0);
  BoxSet16(r, 0, 8);
  r[2] = 0xCF;
  r[3] = 0xBC;
  BoxSet32(r, 4, error);
  Emit(std::move(r));
}

void UsbBox::Execute(const Bytes& p) {
  const uint8_t type = p[2];
  // A hanging or muted box sends nothing at all, not even a fatal packet, so these tests come
  // before the dispatch.
  if (stuck_) {
    model_.trace.Log(Layer::Usb, "box %08X: request type 0x%02X unanswered (the firmware hangs)", setup_.uid, type);
    return;
  }
  if (firmware_.Mute()) {
    model_.trace.Log(Layer::Usb, "box %08X: request type 0x%02X unanswered (the probe waits to be replugged)",
                     setup_.uid, type);
    return;
  }
  model_.trace.Log(Layer::Usb, "box %08X: request type 0x%02X, connection 0x%02X, %zu bytes", setup_.uid, type, p[3],
                   p.size());
  // A handled request returns from the switch. A break, for a wrong size or an unknown type, leads
  // to the fatal reply at the end.
  switch (type) {
    case 0x43:
      if (p.size() != 8) break;
      return Connect(p);
    case 0x44:
      // Init reads up to byte 23, four key words from byte 8 on, so both sizes hold all it needs.
      if (p.size() != 24 && p.size() != 44) break;
      return Init(p);
    case 0x48:
      if (p.size() < 12) break;
      return List(p);
    case 0x4E: {
      // Ping: the packet comes back as it went out, as type 0xCE.
      Bytes r = p;
      r[2] = 0xCE;
      return Emit(std::move(r));
    }
    case 0x6C: {
      const uint8_t owner = p[3];
      // An owner number of 64 or more releases nothing, yet the request is answered the same way.
      if (owner < 64)
        reservations_.erase(std::remove_if(reservations_.begin(), reservations_.end(),
                                           [owner](const Reservation& r) { return r.owner == owner; }),
                            reservations_.end());
      Bytes r(4, 0);
      BoxSet16(r, 0, 4);
      r[2] = 0xEC;
      r[3] = owner;
      return Emit(std::move(r));
    }
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x54:
    case 0x56:
      // A box's reply heads cannot carry the channel replies: such a request is dropped.
      model_.trace.Log(Layer::Usb, "box %08X: channel request 0x%02X dropped", setup_.uid, type);
      return;
    default:
      break;
  }
  model_.trace.Log(Layer::Usb, "box %08X: request type 0x%02X of %zu bytes refused", setup_.uid, type, p.size());
  Fatal(kFatal | kConnection);
}

// ---- the device ----

bool UsbBox::Maker() const { return !setup_.memory && model_.board.chain == Board::Chain::Maker; }

// Finish runs only after an acknowledged Begin; a refused write ends there with false.
bool UsbBox::IoWrite(unsigned code, uint32_t value) {
  IoClientBlock::Reply r = model_.io.Begin(code, &value);
  if (!r.ack) return false;
  model_.io.Finish(code, value);
  return true;
}

// The value is stored even on failure, so callers must look at the result first. An answer that
// comes too late counts as a failure.
bool UsbBox::IoRead(unsigned code, uint32_t* value) {
  IoClientBlock::Reply r = model_.io.Begin(code);
  *value = r.value;
  return r.ack && r.latency < IoClientBlock::kTooLate;
}

// One transfer of 1, 2 or 4 bytes at an address aligned to its size; the value is the datum.
bool UsbBox::Unit(uint32_t addr, unsigned size, bool write, uint32_t* value) {
  if (setup_.memory) {
    // The sum is taken in 64 bits, so an address near 0xFFFFFFFF cannot wrap round and pass.
    if (static_cast<uint64_t>(addr) + size > ram_.size()) return false;
    for (unsigned i = 0; i < size; ++i) {
      if (write)
        ram_[addr + i] = static_cast<uint8_t>(*value >> (8 * i));
      else
        *value = (i ? *value : 0) | (static_cast<uint32_t>(ram_[addr + i]) << (8 * i));
    }
    return true;
  }
  if (!Maker()) return write ? model_.bus.Write(addr, size, *value) : model_.bus.Read(addr, size, value);
  // Narrow data sits in the byte lane of its address: 2 bytes at 0x1002 have lane 16. A write
  // shifts the value up by 16; a read fetches the word at 0x1000 and shifts it down by 16.
  const unsigned lane = 8 * (addr & 3U);
  const uint32_t mask = size == 4 ? 0xFFFFFFFFU : size == 2 ? 0xFFFFU : 0xFFU;
  // The address goes first, then the datum with the code for its size. A refused address skips the
  // data write.
  if (write) return IoWrite(1, addr) && IoWrite(size == 4 ? 2 : size == 2 ? 6 : 8, (*value & mask) << lane);
  uint32_t word = 0;
  if (!IoWrite(1, addr & ~3U) || !IoRead(3, &word)) return false;
  *value = (word >> lane) & mask;
  return true;
}

void UsbBox::ResetDevice(bool halt) {
  if (setup_.memory) return;
  if (Maker()) {
    IoWrite(14, halt ? IoClientBlock::kSupervisorHalt : IoClientBlock::kSupervisorRun);
    uint32_t status;
    IoRead(11, &status);  // the box's own reset is no news
  } else {
    // The upper half 0xA05F is the key without which the core ignores a write to DHCSR.
    if (halt) model_.bus.Write(0xE000EDF0, 4, 0xA05F0003);  // DHCSR: C_DEBUGEN | C_HALT
    model_.PulseReset();
  }
  model_.trace.Log(Layer::Usb, "box %08X: device reset%s", setup_.uid, halt ? " and halt" : "");
}

void UsbBox::Connect(const Bytes& p) {
  Bytes r(112, 0);
  BoxSet16(r, 0, 112);
  r[2] = 0xC3;
  r[3] = p[3];
  uint32_t error = 0;
  // Stays in the reply for a memory box, which has no device to ask.
  uint32_t id0 = 0xEEEEEEEE;
  if (Maker()) {
    model_.io.Select(model_.board.maker.numbers[0]);
    uint32_t status;
    // A failed status read only sets the error; the host still gets the full reply with the device
    // information.
    if (!IoRead(11, &status)) error |= kDeviceAccess;
    id0 = model_.board.maker.idcode;
  } else if (!setup_.memory) {
    id0 = model_.board.dpIdcode;
  }
  r[4] = static_cast<uint8_t>(error);
  r[5] = 1;  // the device information is valid
  BoxSet32(r, 8, id0);
  BoxSet32(r, 12, 0);
  char name[32];
  snprintf(name, sizeof name, setup_.memory ? "SIM MEMORY" : "SIM DEVICE %08X", id0);
  BoxText(r, 16, name, 32);
  r[48] = 1;  // map 0
  model_.trace.Log(Layer::Usb, "box %08X: connect: \"%s\", error 0x%02X", setup_.uid, name, error);
  Emit(std::move(r));
}

void UsbBox::Init(const Bytes& p) {
  const uint32_t option = BoxGet32(p, 4);
  uint32_t error = 0;
  // Modes 1 and 2 reset the device, 6 resets and halts it, and 0 leaves it running. The test of
  // bit 1 below also holds for modes 3 and 7, so the queue is emptied even though these are then
  // refused.
  const unsigned mode = option & 7U;
  if (option & 2U) {
    // A hard reset: what has not gone out on IN yet is dropped before the answer.
    if (!in_.empty()) model_.trace.Log(Layer::Usb, "box %08X: hard reset drops %zu IN bytes", setup_.uid, in_.size());
    in_.clear();
    // The cut position counts bytes of in_ and must go with them, or it would split a later reply.
    splitAt_ = 0;
  }
  if (mode != 0 && mode != 1 && mode != 2 && mode != 6) {
    error = kDeviceData;
  } else {
    if (mode != 0) ResetDevice(mode == 6);
    if (Maker() && model_.board.maker.keyed && model_.io.Locked()) {
      // The key goes to the device word by word, and only while it is locked. The lock is then
      // read again, since the writes alone don't tell whether the key was right.
      for (unsigned i = 0; i < 4; ++i) IoWrite(4, BoxGet32(p, 8 + 4 * i));
      if (model_.io.Locked()) error |= kDeviceLocked;
    }
  }
  model_.trace.Log(Layer::Usb, "box %08X: init option 0x%08X, error 0x%02X", setup_.uid, option, error);
  Bytes r(8, 0);
  BoxSet16(r, 0, 8);
  r[2] = 0xC4;
  r[3] = p[3];
  r[4] = static_cast<uint8_t>(error);
  Emit(std::move(r));
}

// ---- lists ----

UsbBox::Bytes UsbBox::NameRecord() const {
  Bytes r(kNameRecordSize, 0);
  BoxText(r, 0, kBoxName, 32);
  BoxText(r, 32, kBoxProvider, 32);
  r[64] = static_cast<uint8_t>(Version() >> 8);
  r[65] = static_cast<uint8_t>(Version());
  BoxText(r, 72, "Jan 17 2012", 16);
  // Byte 88 stays 0: the box offers no channels.
  return r;
}

UsbBox::Bytes UsbBox::HardwareRecord() const {
  Bytes r(kHardwareRecordSize, 0);
  char serial[16];
  snprintf(serial, sizeof serial, "%08X", setup_.uid);
  BoxText(r, 0, kBoxName, 64);
  BoxText(r, 64, kBoxProvider, 32);
  BoxText(r, 96, serial, 16);
  // The version bytes move up by one byte: 0x0123 becomes 0x00012300.
  BoxSet32(r, 112, (static_cast<uint32_t>(Version() >> 8) << 16) | ((Version() & 0xFFU) << 8));
  BoxSet32(r, 136, 0x80000001);  // JTAG
  BoxSet32(r, 140, 0x80000001);  // connected over JTAG
  return r;
}

// Map 132: the box itself.
uint16_t UsbBox::Records(uint32_t addr, uint16_t count, bool write, const uint8_t* data, uint8_t* out,
                         uint32_t* error) {
  if (write) {
    // The address alone switches the LED; the data are not looked at.
    if (addr == kLedOn || addr == kLedOff) {
      led_ = addr == kLedOn;
      model_.trace.Log(Layer::Usb, "box %08X: run LED %s", setup_.uid, led_ ? "on" : "off");
      return count;
    }
    // Accepted so that the host goes on, with no effect in the model.
    if (addr == kListMode && count == 4) return count;
    if (addr == kClockOption && count == 4) {
      const uint32_t hz =
          static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16)) | (static_cast<uint32_t>(data[3]) << 24);
      // The nearest step at or below the request (the lowest step below that).
      uint32_t div = hz == 0 ? 1024 : (kClockBase + hz - 1) / hz;
      // The division rounds up so that the clock never exceeds the request: 0.4 of the base clock
      // gives 2.5, so divisor 3. A request of 0 takes the slowest step, 1024.
      divisor_ = std::clamp<uint32_t>(div, 1, 1024);
      model_.trace.Log(Layer::Usb, "box %08X: clock %u Hz asked, %u Hz set", setup_.uid, hz, ClockHz());
      return count;
    }
  } else {
    Bytes rec;
    uint32_t base = 0;
    if (addr < kNameRecordSize) {
      rec = NameRecord();
    } else if (addr >= kHardwareRecord && addr < kHardwareRecord + kHardwareRecordSize) {
      rec = HardwareRecord();
      base = kHardwareRecord;
    } else if (addr == kClockOption && count == 4) {
      rec.resize(4);
      BoxSet32(rec, 0, ClockHz());
      base = kClockOption;
    }
    // A read may start anywhere in a record but must end inside it: at 90 in the 96-byte name
    // record, 6 bytes pass and 7 are refused. An empty record means that no address matched.
    if (!rec.empty() && addr - base + count <= rec.size()) {
      std::copy_n(rec.begin() + (addr - base), count, out);
      return count;
    }
  }
  model_.trace.Log(Layer::Usb, "box %08X: map 132 %s of %u bytes at 0x%08X refused", setup_.uid,
                   write ? "write" : "read", count, addr);
  *error |= kDeviceData;
  return 0;
}

uint16_t UsbBox::Allowed(uint8_t owner, uint8_t map, uint64_t start, uint16_t count, bool write,
                         uint32_t* error) const {
  // Looks for the lowest reservation of another owner that the access touches; the bytes before it
  // are still allowed.
  uint64_t firstHit = UINT64_MAX;
  for (const Reservation& r : reservations_) {
    if (r.owner == owner || r.map != map || count == 0) continue;
    // Kind 0 blocks reads only, kind 1 writes only, and the other kinds block both.
    if (write ? r.kind == 0 : r.kind == 1) continue;
    // Both ends are inclusive. Neither length can be 0 here: an empty access is skipped above, and
    // Reserve stores no empty range.
    if (r.start > start + count - 1 || r.start + r.length - 1 < start) continue;
    firstHit = std::min(firstHit, r.start);
  }
  if (firstHit == UINT64_MAX) return count;
  *error |= kRangeReserved;
  // 16 bytes at 0x100 with a foreign range from 0x108 leave 8 bytes. An access that starts inside
  // the range gets none.
  return firstHit > start ? static_cast<uint16_t>(firstHit - start) : 0;
}

uint16_t UsbBox::Access(uint8_t owner, uint8_t map, uint64_t addr, uint16_t count, unsigned width, bool write,
                        const uint8_t* data, uint8_t* out, uint32_t* error) {
  // The error may be set already while the allowed part is still carried out, so a result can hold
  // both an error and a byte count.
  const uint16_t allowed = Allowed(owner, map, addr, count, write, error);
  if (map == 132)
    return addr >> 32 ? (*error |= kDeviceData, 0)
                      : Records(static_cast<uint32_t>(addr), allowed, write, data, out, error);
  if (map == 133)
    return addr >> 32 ? (*error |= kDeviceData, 0)
                      : firmware_.Access(static_cast<uint32_t>(addr), allowed, write, data, out, error);
  if (map != 0) {
    *error |= kDeviceData;
    return 0;
  }
  // An access may end exactly at 4 GiB but not beyond. A fixed width needs both address and count
  // to be multiples of it.
  if ((width && (addr % width || count % width)) || addr + allowed > 0x100000000ULL) {
    *error |= addr + allowed > 0x100000000ULL ? kDeviceAccess : kDeviceData;
    return 0;
  }
  // The box's clock reaches the IO-client block's slow windows while it acts.
  auto probeClock = model_.io.tckHz;
  // The lambda replaces the probe's clock for this access only. The loop below leaves by break,
  // not return, so that the old clock is put back.
  model_.io.tckHz = [this] { return static_cast<double>(ClockHz()); };
  if (Maker()) model_.io.Select(model_.board.maker.numbers[0]);
  uint16_t done = 0;
  while (done < allowed) {
    const uint32_t a = static_cast<uint32_t>(addr) + done;
    // Without a fixed width, words are used where they fit: 8 bytes at 0x1002 go as two single
    // bytes, the word at 0x1004 and two more bytes.
    unsigned size = width ? width : ((a & 3U) == 0 && allowed - done >= 4) ? 4 : 1;
    uint32_t value = 0;
    if (write)
      for (unsigned i = 0; i < size; ++i) value |= static_cast<uint32_t>(data[done + i]) << (8 * i);
    if (!Unit(a, size, write, &value)) {
      *error |= kDeviceAccess | (Maker() && model_.io.Locked() ? kDeviceLocked : 0);
      model_.trace.Log(Layer::Usb, "box %08X: %s of %u bytes at 0x%08X failed", setup_.uid, write ? "write" : "read",
                       size, a);
      // Units finished before the failure still count in the result.
      break;
    }
    if (!write)
      for (unsigned i = 0; i < size; ++i) out[done + i] = static_cast<uint8_t>(value >> (8 * i));
    done = static_cast<uint16_t>(done + size);
  }
  model_.io.tckHz = probeClock;
  return done;
}

void UsbBox::List(const Bytes& p) {
  const uint32_t control = BoxGet32(p, 8);
  // This control bit drops the list without any reply.
  if (control & 0x100U) {
    model_.trace.Log(Layer::Usb, "box %08X: list %u ignored (control 0x%08X)", setup_.uid, p[4], control);
    return;
  }
  Bytes r(12, 0);
  r[2] = 0xC8;
  r[3] = p[3];
  r[5] = p[4];
  r[6] = p[5];
  BoxSet32(r, 8, control);
  // With this flag the entries are reservations, not transfers.
  if (BoxGet16(p, 6) & 0x100U) {
    Reserve(p, &r);
  } else {
    // A reset the box did not make (the IO status says so) is reported once, with this list.
    uint32_t ioStatus = 0;
    bool resetSeen = false;
    if (Maker()) {
      model_.io.Select(model_.board.maker.numbers[0]);
      // Read before the transactions run, so the flag tells of a reset that happened before this
      // list.
      resetSeen = IoRead(11, &ioStatus) && (ioStatus & IoClientBlock::kStatusReset);
      if (resetSeen) model_.trace.Log(Layer::Usb, "box %08X: list %u: the device was reset", setup_.uid, p[4]);
    }
    const uint8_t owner = p[3];
    const unsigned count = p[5];
    size_t pos = 12, last = 0;
    unsigned results = 0;
    uint64_t upper = 0;
    bool cut = false;
    for (unsigned i = 0; i < count; ++i) {
      if (pos + 8 > p.size()) {
        cut = true;
        break;
      }
      const uint8_t type = p[pos], map = p[pos + 1];
      const uint16_t n = BoxGet16(p, pos + 2);
      // The upper half stays in force for the transactions that follow, until another one sets it
      // or the list ends.
      const uint64_t addr = upper << 32 | BoxGet32(p, pos + 4);
      // The low two bits choose the order: 0 reads, 1 writes, 2 reads and then writes, 3 writes
      // and then reads.
      const bool reads = type < 0x10 && (type & 3U) != 1, writes = type < 0x10 && (type & 3U) != 0;
      // Write data are padded to 4 bytes, and a fill carries one 4-byte pattern whatever its
      // count. The other types have no data.
      const size_t dataSize = type < 0x10 ? (writes ? BoxCeil4(n) : 0) : (type >= 0x20 && type < 0x30) ? 4 : 0;
      if (pos + 8 + dataSize > p.size()) {
        cut = true;
        break;
      }
      const uint8_t* data = p.data() + pos + 8;
      pos += 8 + dataSize;
      // Kept as an index, not a pointer, because the reply grows and may move while data are
      // added.
      last = r.size();
      r.resize(r.size() + 4, 0);
      uint8_t status = 0;
      uint32_t error = 0;
      uint16_t done = 0;
      if (type >= 0x10 && type < 0x20) {
        // pos has already passed the 8-byte head, so pos - 4 is this transaction's address field.
        upper = BoxGet32(p, pos - 4);
        model_.trace.Log(Layer::Usb, "box %08X: upper address 0x%08X", setup_.uid, static_cast<uint32_t>(upper));
      } else if (type >= 0x20 && type < 0x30) {
        Bytes fill(n);
        // The pattern repeats from the start of the range: a count of 6 writes bytes 0, 1, 2, 3,
        // 0, 1.
        for (size_t k = 0; k < n; ++k) fill[k] = data[k & 3];
        done = Access(owner, map, addr, n, 0, true, fill.data(), nullptr, &error);
        if (error) status = 0x02;
      } else if (type < 0x10) {
        const unsigned width = ((type >> 2) & 3U) == 1 ? 2 : ((type >> 2) & 3U) == 2 ? 4 : 0;
        const size_t at = r.size();
        // Tested before any access, so a combined transaction is refused whole, its write
        // included.
        if (reads && at + BoxCeil4(n) > kMaxPacket) {
          // The read data would not fit into one reply packet.
          error = kDeviceData;
          status = 0x01;
        } else {
          Bytes got(n, 0);
          uint32_t errA = 0, errB = 0;
          // Write then read: the read below sees the new contents, which makes this the verifying
          // form.
          if ((type & 3U) == 3) {
            Access(owner, map, addr, n, width, true, data, nullptr, &errA);
            if (errA) status |= 0x02;
          }
          if (reads) {
            done = Access(owner, map, addr, n, width, false, nullptr, got.data(), &errB);
            if (errB) status |= 0x01;
          }
          // For read then write the old contents are already in got, so the write cannot change
          // what is reported.
          if ((type & 3U) == 1 || (type & 3U) == 2) {
            const uint16_t wrote = Access(owner, map, addr, n, width, true, data, nullptr, &errA);
            if ((type & 3U) == 1) done = wrote;
            if (errA) status |= 0x02;
          }
          error = errA | errB;
          if (reads) {
            // If the data read equal the data sent, status 0x08 says so and the data stay out of
            // the reply, as the host has them. Otherwise 0x80 announces the bytes that were read.
            if ((type & 3U) >= 2 && !error && std::equal(got.begin(), got.end(), data)) {
              status |= 0x08;
            } else {
              status |= 0x80;
              r.insert(r.end(), got.begin(), got.begin() + done);
              // Keeps the next result on a multiple of 4.
              r.resize(BoxCeil4(r.size()), 0);
            }
          }
        }
      } else {
        error = kDeviceData;
      }
      r[last] = status;
      r[last + 1] = static_cast<uint8_t>(error);
      BoxSet16(r, last + 2, done);
      // The list's error byte gathers the errors of all its transactions.
      r[4] |= static_cast<uint8_t>(error);
      ++results;
      model_.trace.Log(Layer::Usb,
                       "box %08X: list %u: type 0x%02X map %u %u bytes at 0x%08X -> status 0x%02X error 0x%02X done %u",
                       setup_.uid, p[4], type, map, n, static_cast<uint32_t>(addr), status, error & 0xFFU, done);
    }
    // Also true when bytes are left over after the last transaction, not only when one is cut off.
    if (cut || pos != p.size()) {
      // Transactions that run past the packet are not done; the last result done says so.
      model_.trace.Log(Layer::Usb, "box %08X: list %u: %u of %u transactions, %zu of %zu bytes used", setup_.uid, p[4],
                       results, count, pos, p.size());
      if (results) r[last + 1] |= kDeviceData;
      r[4] |= kDeviceData;
      r[6] = static_cast<uint8_t>(results);
    }
    if (resetSeen) {
      r[4] |= kDeviceReset;
      // Byte 13 is the error byte of the first result, which begins at byte 12.
      if (results) r[13] |= kDeviceReset;
    }
  }
  // The length is known only now that all results are in.
  BoxSet16(r, 0, static_cast<uint16_t>(r.size()));
  Emit(std::move(r));
}

void UsbBox::Reserve(const Bytes& p, Bytes* r) {
  const uint8_t owner = p[3];
  // A new list replaces all earlier reservations of its owner; with no entries it just releases
  // them.
  reservations_.erase(std::remove_if(reservations_.begin(), reservations_.end(),
                                     [owner](const Reservation& e) { return e.owner == owner; }),
                      reservations_.end());
  uint64_t upper = 0;
  unsigned results = 0;
  size_t pos = 12;
  for (unsigned i = 0; i < p[5] && pos + 8 <= p.size(); ++i, pos += 8, ++results) {
    const uint8_t type = p[pos], map = p[pos + 1];
    const uint16_t code = BoxGet16(p, pos + 2);
    const uint32_t addr = BoxGet32(p, pos + 4);
    uint8_t status = 0, error = 0;
    uint16_t done = 0;
    if (type >= 0x10 && type < 0x20) {
      upper = addr;
    } else if (type < 0x10) {
      const uint8_t kind = type & 3U;
      // The low 12 bits are scaled by the top 4 as a shift: 0x4010 is 0x10 << 4, so 0x100 bytes.
      const uint64_t start = upper << 32 | addr, length = static_cast<uint64_t>(code & 0xFFFU) << (code >> 12);
      // Entries stored earlier from this same list take part too, so an owner can collide with
      // itself.
      for (const Reservation& e : reservations_) {
        if (e.map != map || length == 0 || e.start > start + length - 1 || e.start + e.length - 1 < start) continue;
        // Bit 1 reports a clash over writes and bit 0 one over reads. Two ranges of kind 0, or two
        // of kind 1, may overlap.
        if (kind != 0 && e.kind != 0) status |= 0x02;
        if (kind != 1 && e.kind != 1) status |= 0x01;
      }
      // A refused entry stores nothing, but those accepted before it stay. An entry of length 0
      // gets neither an error nor a reservation.
      if (status)
        error = static_cast<uint8_t>(kRangeReserved);
      else if (reservations_.size() >= kMaxReservations)
        error = kDeviceData;
      else if (length)
        reservations_.push_back({map, kind, owner, start, length}), done = code;
    } else {
      error = kDeviceData;
    }
    r->push_back(status);
    r->push_back(error);
    r->push_back(static_cast<uint8_t>(done));
    r->push_back(static_cast<uint8_t>(done >> 8));
    (*r)[4] |= error;
  }
  if (pos != p.size() || results != p[5]) {
    // Three bytes before the end lies the error byte of the last 4-byte result.
    if (results) (*r)[r->size() - 3] |= kDeviceData;
    (*r)[4] |= kDeviceData;
    (*r)[6] = static_cast<uint8_t>(results);
  }
}

}  // namespace sim
