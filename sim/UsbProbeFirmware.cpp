/*
 * Simulates the flash of a USB probe behind one address-mapped access routine. Access serves reads
 * of the configuration and control records and hands a write to a command address to Command,
 * which changes the four areas. Flash commands pass only while the control record holds the unlock
 * word. Then either select, erase, send and write work on an area through a staging buffer, or
 * block-open, block-write and finish replace one whole. A completed update only raises a restart
 * flag: the new image counts from the next Start, which also adopts the settings queued by
 * Configure and clears the session state.
 */
#include "sim/UsbProbeFirmware.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "sim/Model.h"

namespace sim {

namespace {

// Assembled low byte first whatever the host's order: the bytes 77 DA read as 0xDA77.
uint16_t ProbeGet16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ProbeGet32(const uint8_t* p) { return ProbeGet16(p) | (static_cast<uint32_t>(ProbeGet16(p + 2)) << 16); }
// The buffer must already reach at + 4, as bytes are overwritten and not appended.
void ProbePut32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes no terminator and leaves the rest of the field as it was, so callers clear the field
// beforehand.
void ProbeText(std::vector<uint8_t>& b, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width && i < text.size(); ++i) b[at + i] = static_cast<uint8_t>(text[i]);
}

// Both tables are indexed by UsbProbeFirmware::Area and must keep the order of that enum.
constexpr const char* kProbeAreaNames[] = {"boot", "update", "fpga", "alternate"};
constexpr const char* kProbeImageKeys[] = {"boot_image", "update_image", "fpga_image", "alternate_image"};
// Offsets from the start of an area. An image file of 0xFFF0 bytes or fewer has no signature of
// its own: LoadArea pads it with 0xFF, so it cannot run as update firmware.
constexpr uint32_t kProbeVersionAt = 8, kProbeSignatureAt = 0xFFF0;
// A boot firmware below this answers DEVICE_DATA on the sector commands, although they work.
constexpr unsigned kProbeOldBoot = 1600;

struct ProbeCommandName {
  uint32_t command;
  const char* name;
};
// This table also decides which addresses Access passes on, so a new command needs a row here as
// well as a case in Command.
constexpr ProbeCommandName kProbeCommands[] = {{UsbProbeFirmware::kOpen, "open"},
                                               {UsbProbeFirmware::kSelect, "select"},
                                               {UsbProbeFirmware::kErase, "erase"},
                                               {UsbProbeFirmware::kSend, "send"},
                                               {UsbProbeFirmware::kWriteSector, "write"},
                                               {UsbProbeFirmware::kClose, "close"},
                                               {UsbProbeFirmware::kBlockOpen, "block-open"},
                                               {UsbProbeFirmware::kBlockWrite, "block-write"},
                                               {UsbProbeFirmware::kFinish, "finish"},
                                               {UsbProbeFirmware::kLeave, "leave"},
                                               {UsbProbeFirmware::kQueryCore, "core"}};

// Null means that the address is no command. Only exact addresses match: 0xF301 is not a send.
const char* ProbeCommandText(uint32_t command) {
  for (const ProbeCommandName& c : kProbeCommands)
    if (c.command == command) return c.name;
  return nullptr;
}

bool ProbeSwitch(const std::string& value, bool* out) {
  if (value != "on" && value != "off") return false;
  *out = value == "on";
  return true;
}

// An image of an erased area with a version text and a signature: the firmware a probe carries
// when the board file names no image.
std::vector<uint8_t> ProbeDefaultImage(const std::string& version, uint16_t signature) {
  std::vector<uint8_t> image(UsbProbeFirmware::kAreaSize, 0xFF);
  // Eight bytes are cleared and at most seven written, so the text stays zero-terminated inside
  // the 0xFF fill.
  std::fill_n(image.begin() + kProbeVersionAt, 8, 0);
  ProbeText(image, kProbeVersionAt, version, 7);
  image[kProbeSignatureAt] = static_cast<uint8_t>(signature);
  image[kProbeSignatureAt + 1] = static_cast<uint8_t>(signature >> 8);
  return image;
}

}  // namespace

// Sets one field of s for a key it takes. On Bad or NotMine s stays untouched, and why is filled
// only on Bad.
ProbeKey ParseProbeKey(const std::string& key, const std::string& value, UsbProbeSetup* s, std::string* why) {
  uint64_t v = 0;
  const bool number = ParseNumber(value, &v);
  // The comma operator stores the message and then yields Bad, so a branch can report and return
  // in one expression.
  auto bad = [why](const char* what) { return *why = what, ProbeKey::Bad; };
  auto version = [&](std::string* out) {
    // The exact length is needed besides the form: WellFormed looks at seven characters and would
    // let V1.6.001 pass.
    if (value.size() != 7 || !UsbProbeFirmware::WellFormed(reinterpret_cast<const uint8_t*>(value.c_str())))
      return bad("a version text Vd.d.dd");
    *out = value;
    return ProbeKey::Taken;
  };
  auto flag = [&](bool* out) { return ProbeSwitch(value, out) ? ProbeKey::Taken : bad("on or off"); };
  if (key == "probe_id") {
    if (!number || v > 0xFFFFFFFF) return bad("a 32-bit number");
    s->probeId = static_cast<uint32_t>(v);
  } else if (key == "hw_revision") {
    if (!number || v > 0xFF) return bad("a number of 0 to 255");
    s->hwRevision = static_cast<uint32_t>(v);
  } else if (key == "boot_version") {
    return version(&s->bootVersion);
  } else if (key == "update_version") {
    return version(&s->updateVersion);
  } else if (key == "fpga") {
    if (value != "none" && value != "1" && value != "2") return bad("none, 1 or 2");
    s->fpga = value == "none" ? 0 : value == "1" ? 1 : 2;
  } else if (key == "update_area") {
    return flag(&s->updateArea);
  } else if (key == "forced_old") {
    return flag(&s->forcedOld);
  } else if (key == "replug_after_erase") {
    return flag(&s->replugAfterErase);
  } else if (key == "core_name") {
    // Config puts the name at bytes 36 to 50, directly before the core type at byte 51.
    if (value.size() > 15) return bad("at most 15 characters");
    s->coreName = value;
  } else if (key == "core_type") {
    if (!number || v > 0xFF) return bad("a byte");
    s->coreType = static_cast<uint8_t>(v);
  } else if (key == "core_codes") {
    std::vector<uint32_t> codes;
    size_t from = 0;
    // The bound includes value.size(), so an empty value or a trailing comma still passes an empty
    // item to ParseNumber. The text none skips the loop and leaves an empty list, with which the
    // core query refuses any code.
    while (value != "none" && from <= value.size()) {
      // The last item has no comma after it; npos is clipped to the end of the text, and from then
      // lands past it and ends the loop.
      const size_t comma = std::min(value.find(',', from), value.size());
      uint64_t code = 0;
      if (!ParseNumber(Trim(value.substr(from, comma - from)), &code) || code > 0xFFFFFFFF)
        return bad("32-bit numbers separated by commas, or none");
      codes.push_back(static_cast<uint32_t>(code));
      from = comma + 1;
    }
    // Stored only once the whole list has parsed, so one bad item keeps the former codes.
    s->coreCodes = codes;
  } else if (key == "restart_ms") {
    if (!number || v > 600000) return bad("milliseconds, at most 600000");
    s->restartMs = static_cast<uint32_t>(v);
  } else if (key == "unlock_constant") {
    if (!number || v > 0xFFFFFFFF) return bad("a 32-bit number");
    s->unlockConstant = static_cast<uint32_t>(v);
  } else {
    for (unsigned i = 0; i < UsbProbeFirmware::kAreas; ++i) {
      if (key != kProbeImageKeys[i]) continue;
      if (value.empty()) return bad("a file name or erased");
      s->images[i] = value;
      return ProbeKey::Taken;
    }
    return ProbeKey::NotMine;
  }
  return ProbeKey::Taken;
}

// pending_ starts as a copy of setup because Start copies it back over setup_. The fpga and
// alternate areas start erased.
UsbProbeFirmware::UsbProbeFirmware(Model& model, uint32_t uid, const UsbProbeSetup& setup)
    : model_(model), uid_(uid), setup_(setup), pending_(setup) {
  for (Bytes& a : areas_) a.assign(kAreaSize, 0xFF);
  areas_[kBoot] = ProbeDefaultImage(setup_.bootVersion, kBootSignature);
  areas_[kUpdate] = ProbeDefaultImage(setup_.updateVersion, kUpdateSignature);
  // Comes after the areas are filled, since Start reads the version texts and the signature from
  // them.
  Start();
}

// Each test runs only when the ones before it held, so a shorter zero-terminated text stops at its
// terminator and is not read beyond.
bool UsbProbeFirmware::WellFormed(const uint8_t* t) {
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  return t[0] == 'V' && digit(t[1]) && t[2] == '.' && digit(t[3]) && t[4] == '.' && digit(t[5]) && digit(t[6]);
}

// V1.5.09 gives 1000 + 500 + 0 + 9 = 1509. A malformed text gives 0 and so compares as older than
// a real version; characters after the seventh are ignored.
unsigned UsbProbeFirmware::VersionNumber(const std::string& text) {
  if (text.size() < 7 || !WellFormed(reinterpret_cast<const uint8_t*>(text.c_str()))) return 0;
  return static_cast<unsigned>((text[1] - '0') * 1000 + (text[3] - '0') * 100 + (text[5] - '0') * 10 + (text[6] - '0'));
}

// Takes the name or the index as text, so fpga and 2 both give kFpga. The output is left alone
// when nothing matches.
bool UsbProbeFirmware::AreaByName(const std::string& name, unsigned* area) {
  for (unsigned i = 0; i < kAreas; ++i)
    if (name == kProbeAreaNames[i] || name == std::to_string(i)) return *area = i, true;
  return false;
}

bool UsbProbeFirmware::CommandByName(const std::string& name, uint32_t* command) {
  for (const ProbeCommandName& c : kProbeCommands)
    if (name == c.name) return *command = c.command, true;
  return false;
}

// The area is replaced only after the file was read and its size accepted, so an error leaves the
// old contents. The running version and kind follow at the next Start.
bool UsbProbeFirmware::LoadArea(unsigned area, const std::string& path, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return *error = "cannot read " + path, false;
  Bytes data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (data.size() > kAreaSize) return *error = path + " is larger than 64 KiB", false;
  data.resize(kAreaSize, 0xFF);
  areas_[area] = std::move(data);
  if (area == kFpga) FpgaRevisionFromArea();
  Changed();
  model_.trace.Log(Layer::Usb, "probe %08X: %s area loaded from %s", uid_, kProbeAreaNames[area], path.c_str());
  return true;
}

// An empty name keeps the image the constructor built. The first file that fails ends the call
// before Start, with the areas loaded so far left in place.
bool UsbProbeFirmware::LoadImages(const std::string& folder, std::string* error) {
  for (unsigned i = 0; i < kAreas; ++i) {
    const std::string& name = setup_.images[i];
    if (name.empty()) continue;
    if (name == "erased") {
      areas_[i].assign(kAreaSize, 0xFF);
    } else if (!LoadArea(i, name[0] == '/' ? name : folder + "/" + name, error)) {
      return false;
    }
  }
  // LoadArea has set changed_ for each file; it has to be cleared before Start, which would
  // otherwise set derived_.
  changed_ = false;  // the flash as the board file gives it
  Start();
  return true;
}

// Config reports this copy and not the area itself, so loading or writing the fpga area has to be
// followed by this call.
void UsbProbeFirmware::FpgaRevisionFromArea() { std::copy_n(areas_[kFpga].begin(), 4, fpgaRevision_); }

// An empty result means no version text is there, as in an erased area, where the first byte is
// 0xFF and not V.
std::string UsbProbeFirmware::ImageText(unsigned area) const {
  const uint8_t* t = areas_[area].data() + kProbeVersionAt;
  return WellFormed(t) ? std::string(reinterpret_cast<const char*>(t), 7) : std::string();
}

void UsbProbeFirmware::Start() {
  // Has to come first: the control record and the fallback version below are built from setup_.
  setup_ = pending_;
  control_.assign(kControlSize, 0);
  control_[0] = setup_.replugAfterErase ? 1 : 0;
  unlocked_ = false;
  selected_ = 0;
  staging_.assign(kAreaSize, 0xFF);
  writePos_ = 0;
  updateWritten_ = false;
  blockOpen_ = false;
  block_.clear();
  restart_ = mute_ = false;

  // The boot firmware names its own version; the update image runs when it is signed as update
  // firmware and carries a version text, else the probe stays in its boot firmware.
  bootText_ = ImageText(kBoot);
  // With an erased boot area the configured version stands in, so shown has digits to index
  // further down.
  if (bootText_.empty()) bootText_ = setup_.bootVersion;
  const std::string text = ImageText(kUpdate);
  // An erased update area fails both tests, its signature reading 0xFFFF.
  const bool runs = ProbeGet16(areas_[kUpdate].data() + kProbeSignatureAt) == kUpdateSignature && !text.empty();
  updateText_ = runs ? text : bootText_;
  // derived_ is set here and not cleared again: once a changed flash has been started, the
  // descriptor goes on following it.
  if (changed_) derived_ = true;
  kind_ = runs ? kKindFirmware : kKindBoot;
  const std::string& shown = runs ? updateText_ : bootText_;
  // Major digit in the high byte, minor in the low one, the last two digits dropped: V1.6.00 gives
  // 0x0106.
  version_ = static_cast<uint16_t>((shown[1] - '0') << 8 | (shown[3] - '0'));
  model_.trace.Log(Layer::Usb, "probe %08X: starts in its %s (%s)", uid_, runs ? "update firmware" : "boot firmware",
                   shown.c_str());
}

// The two shifts rotate the id left by 7. For id 1 the rotation gives 0x80 and the complement
// 0xFFFFFFFE, so 0xFFFFFF7E before the constant goes in.
uint32_t UsbProbeFirmware::UnlockWord() const {
  const uint32_t id = setup_.probeId ? setup_.probeId : uid_;
  return ((id << 7) | (id >> 25)) ^ ~id ^ setup_.unlockConstant;
}

UsbProbeFirmware::Bytes UsbProbeFirmware::Config() const {
  Bytes r(kConfigSize, 0);
  // The second board generation sets its own bits on top of the common fpga bit: fpga 2 with an
  // update area gives 0x01 | 0x02 | 0x88 = 0x8B.
  r[0] = static_cast<uint8_t>((setup_.fpga ? 0x01 : 0) | (setup_.updateArea ? 0x02 : 0) |
                              (setup_.forcedOld ? 0x40 : 0) | (setup_.fpga == 2 ? 0x88 : 0));
  ProbePut32(r, 4, setup_.probeId ? setup_.probeId : uid_);
  std::copy_n(fpgaRevision_, 4, r.begin() + 8);
  ProbePut32(r, 16, setup_.hwRevision);
  // The version fields are eight bytes wide and take seven characters, so a zero follows each. A
  // name of 15 characters runs up to the core type without one.
  ProbeText(r, 20, bootText_, 7);
  ProbeText(r, 28, updateText_, 7);
  ProbeText(r, 36, setup_.coreName, 15);
  r[51] = setup_.coreType;
  return r;
}

// Reading clears the flag, so one command leads to one restart; RestartPending looks without
// clearing.
bool UsbProbeFirmware::TakeRestart() {
  const bool r = restart_;
  restart_ = false;
  return r;
}

// Returns an empty text on success and the message to show otherwise. Only the first equals sign
// splits, so a value may contain more of them.
std::string UsbProbeFirmware::Configure(const std::string& keyValue) {
  const size_t eq = keyValue.find('=');
  if (eq == std::string::npos) return "usage: box-config UID KEY=VALUE";
  const std::string key = Trim(keyValue.substr(0, eq)), value = Trim(keyValue.substr(eq + 1));
  // ParseProbeKey would take these keys, but Start reads no files, so a queued image name would
  // have no effect.
  for (const char* image : kProbeImageKeys)
    if (key == image) return "the areas change with box-flash-load";
  // Works on a copy of pending_ and not of setup_, so several keys set before one start add up and
  // a refused one changes nothing.
  UsbProbeSetup next = pending_;
  std::string why;
  switch (ParseProbeKey(key, value, &next, &why)) {
    case ProbeKey::NotMine:
      return "not a key of the probe firmware: " + key;
    case ProbeKey::Bad:
      return key + ": " + why;
    case ProbeKey::Taken:
      break;
  }
  pending_ = next;
  model_.trace.Log(Layer::Usb, "probe %08X: %s=%s at the next start", uid_, key.c_str(), value.c_str());
  return {};
}

uint16_t UsbProbeFirmware::Access(uint32_t addr, uint16_t count, bool write, const uint8_t* data, uint8_t* out,
                                  uint32_t* error) {
  // Summed in 64 bits: in 32 bits, 0xFFFFFFF0 plus 0x20 would wrap to 0x10 and pass the upper
  // bounds.
  const uint64_t end = static_cast<uint64_t>(addr) + count;
  if (!write) {
    Bytes rec;
    uint32_t base = 0;
    // The whole access has to lie inside one record; a read that runs past the end is refused and
    // not shortened.
    if (addr >= kConfigAddr && end <= kConfigAddr + kConfigSize) {
      rec = Config();
      base = kConfigAddr;
    } else if (addr >= kControlAddr && end <= kControlAddr + kControlSize) {
      rec = control_;
      base = kControlAddr;
    }
    // Both records have a fixed size above 0, so an empty rec means no record matched. Such a
    // read, one of a command address included, falls through to the refusal.
    if (!rec.empty()) {
      std::copy_n(rec.begin() + (addr - base), count, out);
      return count;
    }
  } else if (addr >= kControlAddr && end <= kControlAddr + kControlSize) {
    // The control record keeps what is written, but for the replug bit, which the probe sets.
    std::copy_n(data, count, control_.begin() + (addr - kControlAddr));
    control_[0] = static_cast<uint8_t>((control_[0] & ~1U) | (setup_.replugAfterErase ? 1 : 0));
    const uint32_t word = ProbeGet32(control_.data() + 4);
    // Compared after each write to the record, so the word may arrive in pieces, and a later write
    // that alters it locks the flash again.
    unlocked_ = word == UnlockWord();
    model_.trace.Log(Layer::Usb, "probe %08X: control record written, word 0x%08X: flash commands %s", uid_, word,
                     unlocked_ ? "unlocked" : "locked");
    return count;
  } else if (addr >= kConfigAddr && end <= kConfigAddr + kConfigSize) {
    model_.trace.Log(Layer::Usb, "probe %08X: the configuration record is read-only", uid_);
    *error |= UsbBox::kDeviceAccess;
    return 0;
  } else if (ProbeCommandText(addr)) {
    return Command(addr, count, data, error);
  }
  model_.trace.Log(Layer::Usb, "probe %08X: map 133 %s of %u bytes at 0x%08X refused", uid_, write ? "write" : "read",
                   count, addr);
  *error |= UsbBox::kDeviceData;
  return 0;
}

// Checks run from injected fault to lock, record size and session state. Cases that break go on to
// the version check at the end; those that return count skip it.
uint16_t UsbProbeFirmware::Command(uint32_t addr, uint16_t count, const uint8_t* data, uint32_t* error) {
  const char* name = ProbeCommandText(addr);
  auto refuse = [&](const char* why) -> uint16_t {
    model_.trace.Log(Layer::Usb, "probe %08X: %s refused: %s", uid_, name, why);
    *error |= UsbBox::kDeviceAccess;
    return 0;
  };
  auto fault = model_.faults.probeFlashFail.find(addr);
  if (fault != model_.faults.probeFlashFail.end() && fault->second > 0) {
    // Counts down per command address and is dropped at zero. As this stands before the lock
    // check, a locked command uses up a fault too.
    if (--fault->second == 0) model_.faults.probeFlashFail.erase(fault);
    return refuse("injected");
  }
  const bool flash = addr != kLeave && addr != kQueryCore;
  if (flash && !unlocked_) return refuse("locked (no unlock word in the control record)");
  // A size of 0 means the command carries no data, so those cases must not touch data. A block
  // record is a 4-byte head and 512 bytes.
  const unsigned size = addr == kSelect || addr == kFinish || addr == kQueryCore ? 4
                        : addr == kSend                                          ? 16
                        : addr == kBlockWrite                                    ? kBlockRecord
                                                                                 : 0;
  if (count != size) return refuse("bad record size");
  switch (addr) {
    case kQueryCore: {
      const uint32_t code = ProbeGet32(data);
      if (std::find(setup_.coreCodes.begin(), setup_.coreCodes.end(), code) == setup_.coreCodes.end())
        return refuse("the core code is not listed");
      model_.trace.Log(Layer::Usb, "probe %08X: core 0x%08X accepted", uid_, code);
      return count;
    }
    case kLeave:
      model_.trace.Log(Layer::Usb, "probe %08X: leave", uid_);
      return count;
    case kOpen:
      break;
    case kSelect: {
      const uint32_t sector = ProbeGet32(data);
      // The boot area cannot be selected here: its index 0 doubles as the mark for no selection.
      if (sector < kUpdate || sector > kAlternate) return refuse("no such sector");
      selected_ = sector;
      // Selecting again, even the same sector, discards data sent but not yet written.
      staging_.assign(kAreaSize, 0xFF);
      writePos_ = 0;
      break;
    }
    case kErase:
      if (!selected_) return refuse("no sector selected");
      areas_[selected_].assign(kAreaSize, 0xFF);
      Changed();
      // The erase is done and this command still succeeds; mute_ stays set until Start clears it.
      if (setup_.replugAfterErase) {
        mute_ = true;
        model_.trace.Log(Layer::Usb, "probe %08X: %s area erased; it answers again once replugged", uid_,
                         kProbeAreaNames[selected_]);
      }
      break;
    case kSend:
      if (!selected_) return refuse("no sector selected");
      // 4096 sends of 16 bytes fill the area exactly, and the next one is refused.
      if (writePos_ + 16 > kAreaSize) return refuse("the sector is full");
      std::copy_n(data, 16, staging_.begin() + writePos_);
      writePos_ += 16;
      break;
    case kWriteSector:
      if (!selected_) return refuse("no sector selected");
      // Programming only clears bits: a sector that was not erased keeps its zeros.
      for (uint32_t i = 0; i < kAreaSize; ++i) areas_[selected_][i] &= staging_[i];
      Changed();
      model_.trace.Log(Layer::Usb, "probe %08X: %s area written, %u bytes sent", uid_, kProbeAreaNames[selected_],
                       writePos_);
      // The restart waits for close, so the sector commands can go on in the same session.
      if (selected_ == kUpdate) updateWritten_ = true;
      if (selected_ == kFpga) FpgaRevisionFromArea();
      // 0xFF changes nothing in the AND above, so a second round can send and write without a new
      // select.
      staging_.assign(kAreaSize, 0xFF);
      writePos_ = 0;
      break;
    case kClose:
      selected_ = 0;
      // Only a write to the update area asks for a restart; after the fpga or alternate area,
      // close just drops the selection.
      if (updateWritten_) {
        updateWritten_ = false;
        restart_ = true;
        model_.trace.Log(Layer::Usb, "probe %08X: closed after an update write: restart", uid_);
      }
      break;
    case kBlockOpen:
      if (setup_.hwRevision < 7) return refuse("the block method needs hardware revision 7");
      blockOpen_ = true;
      // Opening again throws away the blocks sent so far.
      block_.assign(kAreaSize, 0xFF);
      model_.trace.Log(Layer::Usb, "probe %08X: block method opened", uid_);
      return count;
    case kBlockWrite: {
      const uint16_t n = ProbeGet16(data), offset = ProbeGet16(data + 2);
      if (!blockOpen_) return refuse("the block method is not open");
      // The last valid offset is 0xFE00, as 0xFE00 + 0x200 = 0x10000. The 128 blocks may come in
      // any order, and a repeated one overwrites.
      if (n != kBlockData || offset % kBlockData || offset + kBlockData > kAreaSize)
        return refuse("bad block count or offset");
      std::copy_n(data + 4, kBlockData, block_.begin() + offset);
      model_.trace.Log(Layer::Usb, "probe %08X: block at 0x%04X", uid_, offset);
      return count;
    }
    case kFinish: {
      const uint32_t kind = ProbeGet32(data);
      if (!blockOpen_) return refuse("the block method is not open");
      // Unlike select, this takes kind 0, so the boot area can be replaced. A refused kind leaves
      // the session and its blocks in place.
      if (kind >= kAreas) return refuse("no such image kind");
      // The block method programs the whole area: blocks never sent stay erased.
      areas_[kind] = block_;
      blockOpen_ = false;
      Changed();
      if (kind == kFpga) FpgaRevisionFromArea();
      restart_ = true;
      model_.trace.Log(Layer::Usb, "probe %08X: %s image finished: restart", uid_, kProbeAreaNames[kind]);
      return count;
    }
    default:
      return refuse("no such command");
  }
  // The sector commands: a boot firmware before V1.6.00 answers DEVICE_DATA although they worked.
  model_.trace.Log(Layer::Usb, "probe %08X: %s", uid_, name);
  // Uses the boot version found at the last Start. With V1.5.09 the error bit is set while the
  // full count is still returned.
  if (VersionNumber(bootText_) < kProbeOldBoot) *error |= UsbBox::kDeviceData;
  return count;
}

}  // namespace sim
