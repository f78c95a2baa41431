/*
 * Acts as the device end of a serial boot protocol, a state machine driven one byte at a time.
 * Receive gathers a block and passes it to Header or Data when complete; an accepted header leaves
 * a mode, an address and a block length by which the data blocks after it are read. Erasing and
 * programming change the bus's flash through the sector table that Setup fills, so Setup has to
 * succeed before bytes arrive. A successful start switches the same machine to routine mode, where
 * data blocks are compared with memory instead of stored.
 */
#include "sim/BravelLoader.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "sim/IniFile.h"

namespace sim {

namespace {

constexpr uint8_t kBslSync = 0x80, kBslOk = 0x55, kBslDiff = 0xFC, kBslProt = 0xFD, kBslSum = 0xFE, kBslType = 0xFF;
constexpr uint32_t kBslRoutineAt = 0xF000;
// The erase slots in their order: {data byte, bits in it}.
constexpr uint8_t kBslSlotBits[5] = {3, 3, 3, 8, 2};

// Empty text gives an empty list and true. On false, out still holds the items read before the bad
// one.
bool BslList(const std::string& text, uint64_t max, std::vector<uint64_t>* out) {
  out->clear();
  for (size_t at = 0; at < text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    uint64_t v = 0;
    if (!ParseNumber(Trim(text.substr(at, comma - at)), &v) || v > max) return false;
    out->push_back(v);
    // Without a further comma this steps one past the end and the loop stops. A trailing comma
    // likewise adds no item.
    at = comma + 1;
  }
  return true;
}

}  // namespace

// Walks the slots by subtracting each byte's width. Sector 7 becomes 4, then 1, which fits byte 2,
// so the result is 0x0202; sector 9 reaches byte 3 with 0 left and gives 0x0301.
uint16_t BravelLoaderSetup::DefaultErase(size_t sector) {
  for (unsigned byte = 0; byte < 5; ++byte) {
    if (sector < kBslSlotBits[byte]) return static_cast<uint16_t>(byte << 8 | 1U << sector);
    sector -= kBslSlotBits[byte];
  }
  return 0;
}

bool BravelLoaderSetup::Parse(const Board& board, std::string* error) {
  const IniFile& ini = board.ini;
  const std::string v = ini.Get("serial", "variant", "plain");
  if (v == "plain")
    variant = Variant::Plain;
  else if (v == "kx")
    variant = Variant::Kx;
  else if (v == "k")
    variant = Variant::K;
  else
    return *error = "[serial] variant: plain, kx or k", false;
  const size_t count = board.SectorList().size();
  erase.clear();
  for (size_t i = 0; i < count; ++i) erase.push_back(DefaultErase(i));
  std::vector<uint64_t> list;
  if (ini.Has("serial", "erase")) {
    // The 0x4FF limit keeps the high byte at 4 or below, so it can index the five header data
    // bytes. The equal length keeps entry i belonging to sector i.
    if (!BslList(ini.Get("serial", "erase"), 0x4FF, &list) || list.size() != count)
      return *error = "[serial] erase: one mode info (up to 0x4FF) per flash sector", false;
    for (size_t i = 0; i < count; ++i) erase[i] = static_cast<uint16_t>(list[i]);
  }
  protectedSectors.clear();
  if (ini.Has("serial", "protected")) {
    // Without sectors the limit is 0, because count - 1 would wrap to a huge number.
    if (!BslList(ini.Get("serial", "protected"), count ? count - 1 : 0, &list))
      return *error = "[serial] protected: sector numbers", false;
    for (uint64_t s : list) protectedSectors.push_back(static_cast<unsigned>(s));
  }
  // Starts from the current value so that a missing key keeps the default. Zero must be refused
  // because ErasePage divides by the page size.
  uint64_t p = page;
  if (ini.Has("serial", "page") && (!ParseNumber(ini.Get("serial", "page"), &p) || p == 0 || p > 0x10000))
    return *error = "[serial] page: 1 to 0x10000 bytes", false;
  page = static_cast<uint32_t>(p);
  routine = ini.Get("serial", "routine", routine);
  com = ini.Get("serial", "com", com);
  return true;
}

BravelLoader::BravelLoader(const Board& board, MemoryBus& bus, Faults& faults, Trace& trace)
    : board_(board), bus_(bus), faults_(faults), trace_(trace) {}

bool BravelLoader::Setup(std::string* error) {
  if (!setup_.Parse(board_, error)) return false;
  sectors_ = board_.SectorList();
  const std::string path =
      setup_.routine.empty() || setup_.routine[0] == '/' ? setup_.routine : board_.folder + "/" + setup_.routine;
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened leaves routine_ empty, which is logged but does not fail Setup;
  // Start then treats no download as the routine.
  routine_.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  if (routine_.empty()) trace_.Log(Layer::Serial, "no verification routine in %s: no start runs it", path.c_str());
  // The family's erased byte.
  std::fill(bus_.Flash().begin(), bus_.Flash().end(), 0x00);
  return true;
}

void BravelLoader::Reset() {
  mode_ = Mode::Loader;
  expect_ = Expect::Block;
  got_.clear();
  // 0xFF means no header is in force, so data blocks are refused until one is accepted. addr_ and
  // blockLen_ may stay stale because a new header sets both.
  headerMode_ = 0xFF;
  downloadAt_ = 0xFFFFFFFF;
}

void BravelLoader::Receive(uint8_t b) {
  if (expect_ == Expect::Block) {
    got_.assign(1, b);
    // Tested between blocks only; inside a block 0x80 is ordinary data. It leaves a header already
    // in force untouched.
    if (b == kBslSync) {
      const unsigned late = mode_ == Mode::Loader ? faults_.bslLateMs : 0;
      trace_.Log(Layer::Serial, "8-bit %s: synchronisation%s", ModeName(), late ? " (answered late, injected)" : "");
      if (send) send({kBslOk}, late);
      return;
    }
    if (b == 0x00) {
      expect_ = Expect::Header;
      return;
    }
    // A data block needs its type, at least one more byte and the checksum. The length test
    // matters here too: the size is first compared after the second byte, so a length of 0 or 1
    // would not be matched.
    if ((b == 0x01 || b == 0x02) && headerMode_ != 0xFF && blockLen_ >= 3) {
      expect_ = Expect::Data;
      return;
    }
    trace_.Log(Layer::Serial, "8-bit %s: block type 0x%02X not expected", ModeName(), b);
    Answer(kBslType);
    return;
  }
  got_.push_back(b);
  if (expect_ == Expect::Header && got_.size() == 8) {
    // Back to Block before the handler runs, so whatever the handler answers, the next byte starts
    // a new block.
    expect_ = Expect::Block;
    Header();
  } else if (expect_ == Expect::Data && got_.size() == blockLen_) {
    expect_ = Expect::Block;
    Data();
  }
}

// The block includes its own checksum byte, so an intact one XORs to 0: bytes 0x00, 0x04, 0x01
// need checksum 0x05. An injected error uses up one count per block checked, whatever the real sum
// is.
bool BravelLoader::Checksum(const std::vector<uint8_t>& block) {
  uint8_t sum = 0;
  for (uint8_t x : block) sum ^= x;
  if (faults_.bslChecksum > 0) {
    --faults_.bslChecksum;
    trace_.Log(Layer::Serial, "8-bit %s: checksum error (injected)", ModeName());
    return false;
  }
  if (sum != 0) trace_.Log(Layer::Serial, "8-bit %s: checksum error", ModeName());
  return sum == 0;
}

void BravelLoader::Header() {
  const uint8_t mode = got_[1];
  const uint8_t* d = got_.data() + 2;
  trace_.Dump(Layer::Serial, "8-bit header", got_.data(), got_.size());
  if (!Checksum(got_)) return Answer(kBslSum);
  // The address comes high byte first: 0xF0, 0x00 is 0xF000.
  const uint32_t addr = static_cast<uint32_t>(d[0]) << 8 | d[1];
  if (mode_ == Mode::Routine) {
    if (mode != 2) return Answer(kBslType);
    // The length is not judged here; Receive refuses data blocks while it is below 3.
    headerMode_ = 2, addr_ = addr, blockLen_ = d[2];
    return Answer(kBslOk);
  }
  switch (mode) {
    case 0:
    case 2:
      headerMode_ = mode, addr_ = addr, blockLen_ = d[2];
      // Kept apart from addr_, which moves on with each stored block, because Start needs the
      // address where the download began.
      if (mode == 0) downloadAt_ = addr;
      return Answer(blockLen_ >= 3 ? kBslOk : kBslType);
    case 1:
      return Start();
    case 4:
      return Answer(setup_.variant == BravelLoaderSetup::Variant::K ? kBslType : EraseByBits(d));
    case 6:
      trace_.Log(Layer::Serial, "8-bit loader: family command 0x%02X", d[0]);
      return Answer(kBslOk);
    case 16:
      return Answer(setup_.variant == BravelLoaderSetup::Variant::K ? ErasePage(d) : kBslType);
    default:
      trace_.Log(Layer::Serial, "8-bit loader: unknown mode %u", mode);
      return Answer(kBslType);
  }
}

// A type 1 block is type, data, checksum; type 2 has a count byte before the data. With a block
// length of 18 they carry 16 bytes and at most 15. A checksum error returns before addr_ or
// headerMode_ changes, so the host can send the same block again.
void BravelLoader::Data() {
  if (!Checksum(got_)) return Answer(kBslSum);
  const bool last = got_[0] == 0x02;
  const size_t count = last ? got_[1] : blockLen_ - 2;
  const uint8_t* data = got_.data() + (last ? 2 : 1);
  // Type, count and checksum take three bytes, so a larger count would read past the received
  // block.
  if (last && count + 3 > blockLen_) return Answer(kBslType);
  // Copied first because the last block ends the header's validity, while the code below still
  // needs its mode.
  const uint8_t mode = headerMode_;
  if (last) headerMode_ = 0xFF;
  if (mode_ == Mode::Routine) {
    if (last) return Answer(kBslOk);
    size_t differ = 0, first = 0;
    std::vector<uint8_t> flash;
    bus_.Peek(addr_, static_cast<uint32_t>(count), &flash);
    // Gives the buffer exactly count entries, so the comparison stays in range whatever length
    // Peek left.
    flash.resize(count, 0);
    // Runs backwards so that first ends at the lowest offset. Differences at 5 and 2 set it to 5,
    // then 2, and the answer is 0xFC, 2, 2.
    for (size_t i = count; i-- > 0;)
      if (flash[i] != data[i]) ++differ, first = i;
    // Moves on after a mismatch as well, so the next block is compared at its own address.
    addr_ += static_cast<uint32_t>(count);
    if (differ == 0) return Answer(kBslOk);
    trace_.Log(Layer::Serial, "8-bit routine: %zu bytes differ", differ);
    // The answer's trailing bytes: the number of differing bytes and the first one's offset.
    if (send) send({kBslDiff, static_cast<uint8_t>(differ), static_cast<uint8_t>(first)}, 0);
    return;
  }
  if (mode == 0) {
    bus_.Poke(addr_, std::vector<uint8_t>(data, data + count));
    addr_ += static_cast<uint32_t>(count);
    return Answer(kBslOk);
  }
  // Programming takes a type 2 block, which also ends the header, so each programmed block needs a
  // new header.
  if (mode == 2 && last) return Answer(Program(addr_, data, count));
  Answer(kBslType);
}

int BravelLoader::SectorAt(uint32_t addr) const {
  // Subtracting the start, rather than adding the size to it, cannot overflow at the top of the
  // address range.
  for (size_t i = 0; i < sectors_.size(); ++i)
    if (addr >= sectors_[i].first && addr - sectors_[i].first < sectors_[i].second) return static_cast<int>(i);
  return -1;
}

bool BravelLoader::Protected(int sector) const {
  return std::find(setup_.protectedSectors.begin(), setup_.protectedSectors.end(), static_cast<unsigned>(sector)) !=
         setup_.protectedSectors.end();
}

void BravelLoader::EraseSector(size_t sector) {
  const auto [start, size] = sectors_[sector];
  // Sector starts are bus addresses, while the flash buffer is indexed from FlashBase.
  std::fill_n(bus_.Flash().begin() + (start - bus_.FlashBase()), size, 0x00);
  trace_.Log(Layer::Serial, "8-bit loader: sector %zu erased", sector);
}

// Works in two passes: protection is checked for all chosen sectors before the first is erased, so
// a refusal leaves the flash unchanged. If no bits match, nothing is erased and the answer is
// still OK.
uint8_t BravelLoader::EraseByBits(const uint8_t* data) {
  std::vector<size_t> chosen;
  for (size_t i = 0; i < sectors_.size() && i < setup_.erase.size(); ++i) {
    const unsigned byte = setup_.erase[i] >> 8, bits = setup_.erase[i] & 0xFF;
    // Kx: the fifth byte is the sector type, no erase bits.
    if (byte > 4 || (byte == 4 && setup_.variant == BravelLoaderSetup::Variant::Kx)) continue;
    if (data[byte] & bits) chosen.push_back(i);
  }
  for (size_t i : chosen)
    if (Protected(static_cast<int>(i))) return kBslProt;
  for (size_t i : chosen) EraseSector(i);
  return kBslOk;
}

uint8_t BravelLoader::ErasePage(const uint8_t* data) {
  if (data[2] == 1) {
    // One protected sector refuses the whole chip erase, before anything is cleared.
    for (size_t i = 0; i < sectors_.size(); ++i)
      if (Protected(static_cast<int>(i))) return kBslProt;
    for (size_t i = 0; i < sectors_.size(); ++i) EraseSector(i);
    return kBslOk;
  }
  // Rounds down to the start of the page: 0x1234 with 256-byte pages becomes 0x1200.
  const uint32_t addr = (static_cast<uint32_t>(data[0]) << 8 | data[1]) / setup_.page * setup_.page;
  const int sector = SectorAt(addr);
  if (sector < 0) return kBslType;
  if (Protected(sector)) return kBslProt;
  // The last page may reach past the flash, so its end is cut to the buffer's.
  const uint32_t end = std::min(addr + setup_.page, bus_.FlashBase() + static_cast<uint32_t>(bus_.Flash().size()));
  std::fill(bus_.Flash().begin() + (addr - bus_.FlashBase()), bus_.Flash().begin() + (end - bus_.FlashBase()), 0x00);
  trace_.Log(Layer::Serial, "8-bit loader: page 0x%04X erased", addr);
  return kBslOk;
}

uint8_t BravelLoader::Program(uint32_t addr, const uint8_t* data, size_t n) {
  // Checks the whole range before writing, so a refused block programs nothing. Zero bytes pass
  // and are answered OK.
  for (size_t i = 0; i < n; ++i) {
    const int sector = SectorAt(addr + static_cast<uint32_t>(i));
    if (sector < 0 || Protected(sector)) return kBslProt;
  }
  // OR can set bits but not clear them: 0x41 programmed with 0x02 reads 0x43 until an erase.
  for (size_t i = 0; i < n; ++i) bus_.Flash()[addr + i - bus_.FlashBase()] |= data[i];
  trace_.Log(Layer::Serial, "8-bit loader: %zu bytes programmed at 0x%04X", n, addr);
  return kBslOk;
}

void BravelLoader::Start() {
  // The host gets its answer before the mode changes or crash is called.
  Answer(kBslOk);
  std::vector<uint8_t> ram;
  // The address test comes before Peek, and the bytes in RAM must equal the whole routine file, so
  // a partial or altered download does not count.
  const bool routine = !routine_.empty() && downloadAt_ == kBslRoutineAt &&
                       bus_.Peek(kBslRoutineAt, static_cast<uint32_t>(routine_.size()), &ram) && ram == routine_;
  if (routine) {
    mode_ = Mode::Routine;
    // The download's header must not carry over: the routine needs a verify header of its own
    // before data.
    headerMode_ = 0xFF;
    trace_.Log(Layer::Serial, "8-bit loader: the verification routine runs");
    return;
  }
  if (crash) crash("8-bit loader: a start of what is not the verification routine at 0xF000");
}

}  // namespace sim
