/*
 * Keeps the protection state of the board's flash family and answers the driver commands that
 * belong to it. FlashDriver asks WriteProtected before it erases or programs, and offers each
 * command to Execute before its own switch. For the password families the state moves in a cycle:
 * Install stores the password and the protection words, Disable suspends them when the password
 * matches, and only then can they be replaced or removed. SarnA has no such cycle, since its word
 * lives in the flash array, and Otp uses just otp_.
 */
#include "sim/FlashProtection.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

constexpr uint16_t kCmdChipProt = 6, kCmdProtection = 12, kCmdGetBmiCfg = 22;
// Sizes in bytes of the status answer Query writes and of the block Install reads. Install's
// highest offset is 35, so checking for the whole block covers every access.
constexpr uint32_t kFennicStatus = 32, kFennicBlock = 128;

uint32_t ProtAddr(uint16_t high, uint16_t low) { return static_cast<uint32_t>(high) << 16 | low; }
// Reads low byte first: 0x34, 0x12 gives 0x1234. The caller makes sure that at + 1 is inside the
// vector.
uint16_t LittleWord(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

}  // namespace

FlashProtection::FlashProtection(const Board& board, MemoryBus& bus, Trace& trace)
    : setup_(board.driver), bus_(bus), trace_(trace) {
  // Spreads the area of each sector group over its sectors, so that a sector number can index the
  // list. Groups of 4 and 2 sectors in areas 0 and 1 give 0,0,0,0,1,1; a group without an area
  // gets -1.
  for (size_t g = 0; g < board.sectors.size(); ++g)
    sectorAreas_.insert(sectorAreas_.end(), board.sectors[g].first,
                        g < board.sectorAreas.size() ? board.sectorAreas[g] : -1);
  // A Fennic PROCON word protects the areas whose mask bits are clear: erased, it protects none.
  if (Kind() == Protection::Fennic) std::fill(std::begin(procon_), std::end(procon_), 0xFFFF);
}

// Null means that no area covers the sector, which WriteProtected takes as writable unless read
// protection is on.
const DriverSetup::ProtArea* FlashProtection::AreaOf(size_t sector) const {
  if (sector >= sectorAreas_.size()) return nullptr;
  const int32_t index = sectorAreas_[sector];
  if (index < 0 || static_cast<size_t>(index) >= setup_.protAreas.size()) return nullptr;
  return &setup_.protAreas[static_cast<size_t>(index)];
}

// Init merges these bits into its cfg word. The installed bit stays set while the protection is
// disabled, since it is still there.
uint16_t FlashProtection::CfgBits() const {
  if (Kind() == Protection::Otp) return otp_ ? 0x0002 : 0;
  return installed_ && Kind() != Protection::SarnA ? 0x0004 : 0;
}

bool FlashProtection::WriteProtected(size_t sector) const {
  if (!installed_ || disabled_ || Kind() == Protection::SarnA || Kind() == Protection::Otp) return false;
  // Read protection blocks writing to every sector, whatever its area says.
  if (readProt_) return true;
  const DriverSetup::ProtArea* area = AreaOf(sector);
  if (!area) return false;
  const uint16_t mask = static_cast<uint16_t>(area->values[3]);
  // The polarity differs by family. With mask 0x0003, a Fennic word of 0xFFFC protects the area
  // and 0xFFFD does not, as one mask bit is still set; for the others a single set mask bit
  // protects.
  if (Kind() == Protection::Fennic) return (procon_[area->values[2]] & mask) == 0;
  return (Procon0() & area->values[3]) != 0;
}

// Changes nothing; the caller runs Execute itself. Without bmiRestart the same install runs its
// normal time and answers.
bool FlashProtection::RestartsWithoutAnswer(const uint16_t* w) const {
  return Kind() == Protection::SarnA && setup_.bmiRestart && w[0] == kCmdProtection && w[2] == 1;
}

// Returns a copy, or an empty vector when any byte lies outside RAM. Callers detect failure by the
// size.
std::vector<uint8_t> FlashProtection::Ram(uint32_t addr, uint32_t count) const {
  const std::vector<uint8_t>& ram = bus_.Ram();
  if (addr < bus_.RamBase() || static_cast<uint64_t>(addr) - bus_.RamBase() + count > ram.size()) return {};
  return std::vector<uint8_t>(ram.begin() + (addr - bus_.RamBase()), ram.begin() + (addr - bus_.RamBase() + count));
}

bool FlashProtection::PutRam(uint32_t addr, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t>& ram = bus_.Ram();
  if (addr < bus_.RamBase() || static_cast<uint64_t>(addr) - bus_.RamBase() + bytes.size() > ram.size()) return false;
  std::copy(bytes.begin(), bytes.end(), ram.begin() + (addr - bus_.RamBase()));
  return true;
}

// False means that the command is not this class's business, with w and *result untouched. True
// means it was handled, which includes refusals: their code is in *result.
bool FlashProtection::Execute(uint16_t* w, uint16_t* result) {
  if (w[0] == kCmdProtection && Kind() != Protection::None && Kind() != Protection::Otp) {
    *result = Protect(w);
    return true;
  }
  if (w[0] == kCmdGetBmiCfg && Kind() == Protection::Fennic) {
    w[0] = bmi_;
    w[1] = static_cast<uint16_t>(~bmi_);
    // Nothing set: both words read erased, which is no valid pair.
    if (bmi_ == 0xFFFF) w[1] = 0xFFFF;
    *result = 0;
    return true;
  }
  if (w[0] == kCmdChipProt && Kind() == Protection::Otp) {
    *result = ChipProt(w);
    return true;
  }
  return false;
}

uint16_t FlashProtection::Protect(uint16_t* w) {
  switch (w[2]) {
    case 0:
      return Query(w);
    case 1:
      return Install(w);
    case 2:
      // An active protection has to be disabled by password first. With nothing installed the
      // removal succeeds and just sets the resting state again; bmi_ is kept.
      if (installed_ && !disabled_) return kProtected;
      installed_ = disabled_ = readProt_ = false;
      std::fill(std::begin(procon_), std::end(procon_), Kind() == Protection::Fennic ? 0xFFFF : 0);
      password_.clear();
      trace_.Log(Layer::Driver, "protection removed");
      return 0;
    case 3:
      return Disable(w);
    default:
      return kInvalidArgument;
  }
}

uint16_t FlashProtection::Query(uint16_t* w) {
  const bool readOff = installed_ && disabled_ && readProt_, writeOff = installed_ && disabled_;
  switch (Kind()) {
    case Protection::Pemrelx:
      // Installed and disabled without read protection gives 0x0800 + 0x2000 = 0x2800. The read
      // bit is added only if read protection was part of the install.
      w[1] = static_cast<uint16_t>((installed_ ? 1u << 11 : 0) | (readOff ? 1u << 10 : 0) | (writeOff ? 1u << 13 : 0));
      // Install moves bit 15 out of the word into readProt_; here the two are joined again, so the
      // host sees the word it installed.
      w[2] = static_cast<uint16_t>(procon_[0] | (readProt_ ? 0x8000 : 0));
      return 0;
    case Protection::SarnB:
    case Protection::Zrsa:
    case Protection::Zrsb:
    case Protection::Zrsc: {
      // All three flags lie in the upper half, so w1 comes out as 0 and w3 carries them: installed
      // and disabled with read protection gives 0x0209.
      const uint32_t fsr = (installed_ ? 1u << 16 : 0) | (readOff ? 1u << 19 : 0) | (writeOff ? 1u << 25 : 0);
      w[1] = static_cast<uint16_t>(fsr);
      w[3] = static_cast<uint16_t>(fsr >> 16);
      w[5] = 0;
      if (Kind() == Protection::Zrsc) {
        // Zrsc uses all 16 bits of its first word, so the read flag travels in bit 15 of the
        // second.
        w[2] = procon_[0];
        w[4] = static_cast<uint16_t>(procon_[1] | (readProt_ ? 0x8000 : 0));
      } else {
        w[2] = static_cast<uint16_t>(procon_[0] | (readProt_ ? 0x8000 : 0));
        w[4] = 0;
      }
      return 0;
    }
    case Protection::Fennic: {
      w[1] = static_cast<uint16_t>((installed_ ? 1u : 0) | (readOff ? 4u : 0) | (writeOff ? 8u : 0));
      std::vector<uint8_t> answer(kFennicStatus, 0);
      // Byte 9 is the high byte of the word at offset 8, so 0x40 here is the 0x4000 that Install
      // tests in its control word.
      answer[9] = readProt_ ? 0x40 : 0;
      for (unsigned i = 0; i < 8 && i < w[4]; ++i) {
        answer[16 + 2 * i] = static_cast<uint8_t>(procon_[i]);
        answer[17 + 2 * i] = static_cast<uint8_t>(procon_[i] >> 8);
      }
      return PutRam(ProtAddr(w[5], w[6]), answer) ? 0 : kInvalidArgument;
    }
    default:
      return kInvalidArgument;  // SarnA: the word is read from its sector
  }
}

uint16_t FlashProtection::Install(uint16_t* w) {
  // A disabled protection may be overwritten directly, without removing it first.
  if (installed_ && !disabled_) return kProtected;
  const uint32_t buffer = ProtAddr(w[5], w[6]);
  const unsigned passwordBytes = setup_.passwordBits / 8;
  switch (Kind()) {
    case Protection::Pemrelx:
    case Protection::SarnB:
    case Protection::Zrsa:
    case Protection::Zrsb:
    case Protection::Zrsc: {
      const std::vector<uint8_t> password = Ram(buffer, passwordBytes);
      // Tested before any member is changed, so a buffer outside RAM leaves the old state intact.
      if (password.size() != passwordBytes) return kInvalidArgument;
      password_ = password;
      if (Kind() == Protection::Zrsc) {
        readProt_ = (w[4] & 0x8000) != 0;
        procon_[0] = w[3];
        procon_[1] = static_cast<uint16_t>(w[4] & 0x7FFF);
      } else {
        readProt_ = (w[3] & 0x8000) != 0;
        procon_[0] = static_cast<uint16_t>(w[3] & 0x7FFF);
      }
      break;
    }
    case Protection::Fennic: {
      const std::vector<uint8_t> block = Ram(buffer, kFennicBlock);
      if (block.empty() || w[4] > 8) return kInvalidArgument;
      // At most 8 bytes are taken, because the control word begins at offset 8 of the block.
      password_.assign(block.begin(), block.begin() + std::min(passwordBytes, 8u));
      const uint16_t control = LittleWord(block, 8);
      readProt_ = (control & 0x4000) != 0;
      // Only the first w4 words are replaced; with w4 = 2, procon_[2] and those after it keep
      // their values.
      for (unsigned i = 0; i < w[4]; ++i) procon_[i] = LittleWord(block, 16 + 2 * i);
      const uint16_t bmi = LittleWord(block, 32);
      // The word counts only when its inverse follows it, as in 0x1234, 0xEDCB. Any other pair is
      // passed over and the rest of the install goes on.
      if (LittleWord(block, 34) == static_cast<uint16_t>(~bmi)) bmi_ = bmi;
      break;
    }
    case Protection::SarnA: {
      const std::vector<uint8_t> pair = Ram(buffer, 4);
      if (pair.size() != 4 || LittleWord(pair, 2) != static_cast<uint16_t>(~LittleWord(pair, 0)))
        return kInvalidArgument;
      std::vector<uint8_t>& flash = bus_.Flash();
      if (kSarnABmiAddress < bus_.FlashBase() || kSarnABmiAddress - uint64_t{bus_.FlashBase()} + 4 > flash.size())
        return kInvalidArgument;
      // The pair goes straight into the array and the case returns before installed_ is set, so
      // for this family the flash content is the only record.
      std::copy(pair.begin(), pair.end(), flash.begin() + (kSarnABmiAddress - bus_.FlashBase()));
      trace_.Log(Layer::Driver, "BMI 0x%04X written at 0x%08X", LittleWord(pair, 0), kSarnABmiAddress);
      return 0;
    }
    default:
      return kInvalidArgument;
  }
  installed_ = true;
  disabled_ = false;
  trace_.Log(Layer::Driver, "protection installed: read_prot=%d procon0=0x%04X", readProt_ ? 1 : 0, procon_[0]);
  return 0;
}

uint16_t FlashProtection::Disable(uint16_t* w) {
  if (Kind() == Protection::SarnA) return kInvalidArgument;
  w[0] = 0;
  if (!installed_) return 0;
  // A buffer outside RAM comes back empty and so counts as a wrong password when one is stored.
  const std::vector<uint8_t> staged = Ram(ProtAddr(w[5], w[6]), static_cast<uint32_t>(password_.size()));
  if (staged != password_) {
    trace_.Log(Layer::Driver, "protection stays: wrong password");
    w[0] = 1;
    // Except for Fennic, a wrong password still answers result 0, so the host has to look at w0 to
    // notice it.
    return Kind() == Protection::Fennic ? kProtected : 0;
  }
  // The password and words are kept, so Query still shows them while WriteProtected lets writes
  // through.
  disabled_ = true;
  trace_.Log(Layer::Driver, "protection disabled");
  return 0;
}

uint16_t FlashProtection::ChipProt(uint16_t* w) {
  switch (w[2]) {
    case 0:
      w[0] = otp_ ? 0 : 1;
      return 0;
    case 1:
      otp_ = true;
      w[0] = 1;
      trace_.Log(Layer::Driver, "OTP read protection installed");
      return 0;
    case 2:
      if (otp_) return kProtected;  // installed once, never removed
      w[0] = 0;
      return 0;
    default:
      return kInvalidArgument;
  }
}

std::string FlashProtection::StateText() const {
  // Indexed by the value of the Protection enum, so the order here must follow it.
  static const char* const kNames[] = {"none", "pemrelx", "fennic", "sarna", "sarnb", "otp", "zrsa", "zrsb", "zrsc"};
  if (Kind() == Protection::None) return {};
  std::string text = std::string(" protection=") + kNames[static_cast<int>(Kind())];
  char buf[160];
  snprintf(buf, sizeof buf, " installed=%d disabled=%d read_prot=%d procon=", installed_ ? 1 : 0, disabled_ ? 1 : 0,
           readProt_ ? 1 : 0);
  text += buf;
  for (unsigned i = 0; i < 8; ++i) {
    snprintf(buf, sizeof buf, "%s0x%04X", i ? "," : "", procon_[i]);
    text += buf;
  }
  uint16_t bmi = bmi_;
  if (Kind() == Protection::SarnA) {
    const std::vector<uint8_t>& flash = bus_.Flash();
    // This difference wraps to a huge number if the flash begins above the address; the first half
    // of the condition below keeps it from being used then.
    const uint64_t at = uint64_t{kSarnABmiAddress} - bus_.FlashBase();
    bmi = kSarnABmiAddress >= bus_.FlashBase() && at + 2 <= flash.size()
              ? static_cast<uint16_t>(flash[at] | flash[at + 1] << 8)
              : 0xFFFF;
  }
  snprintf(buf, sizeof buf, " bmi=0x%04X otp=%d", bmi, otp_ ? 1 : 0);
  return text + buf;
}

}  // namespace sim
