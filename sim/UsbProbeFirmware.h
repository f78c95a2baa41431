// The USB probe's own flash on map 133 of the USB box (sim/boards/MAKER-DEVICES.md, "USB box"):
// the configuration and control records, the four flash areas, the sector and block commands
// that write them once the control record carries the unlock word, and what the probe boots
// when it starts.
//
// The areas keep their contents across power cycles; everything else (the unlock, the selected
// sector, the data sent so far, a block session) is RAM and goes with the power.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Model;

// The `[box]` keys of the probe firmware.
struct UsbProbeSetup {
  // placeholders.ini [probe_update] unlock_constant: the unlock word is
  // rotl(id, 7) ^ ~id ^ constant.
  static constexpr uint32_t kUnlockConstant = 0x6B2F1D53;

  uint32_t probeId = 0;                       // probe_id (0: the box's uid)
  uint32_t hwRevision = 7;                    // hw_revision: the block method from 7 on
  std::string bootVersion = "V1.6.00";        // boot_version
  std::string updateVersion = "V4.0.00";      // update_version
  unsigned fpga = 0;                          // fpga: 0 none, 1 first board generation, 2 second
  bool updateArea = true;                     // update_area: an update area besides the boot firmware
  bool forcedOld = false;                     // forced_old: a forced update from below V4.0.00 is allowed
  bool replugAfterErase = false;              // replug_after_erase: the control record's byte 0 bit 0
  std::string coreName = "SIM CORE";          // core_name: at most 15 characters
  uint8_t coreType = 0;                       // core_type
  std::vector<uint32_t> coreCodes;            // core_codes: the codes the core query accepts
  uint32_t restartMs = 200;                   // restart_ms: how long a restart keeps the probe off the bus
  uint32_t unlockConstant = kUnlockConstant;  // unlock_constant
  std::string images[4];                      // boot_image, update_image, fpga_image, alternate_image
};

// What a board key of a box section is to the probe firmware.
enum class ProbeKey { NotMine, Taken, Bad };
ProbeKey ParseProbeKey(const std::string& key, const std::string& value, UsbProbeSetup* setup, std::string* why);

class UsbProbeFirmware {
 public:
  using Bytes = std::vector<uint8_t>;
  enum Area : unsigned { kBoot = 0, kUpdate, kFpga, kAlternate, kAreas };
  enum Command : uint32_t {
    kQueryCore = 0,
    kLeave = 0x100,
    kOpen = 0xF000,
    kSelect = 0xF100,
    kErase = 0xF200,
    kSend = 0xF300,
    kWriteSector = 0xF400,
    kClose = 0xF600,
    kBlockOpen = 0xF800,
    kBlockWrite = 0xF900,
    kFinish = 0xFA00
  };
  static constexpr uint32_t kAreaSize = 0x10000;
  static constexpr uint32_t kConfigAddr = 0x200, kConfigSize = 52, kControlAddr = 0x300, kControlSize = 24;
  static constexpr uint32_t kBlockRecord = 516, kBlockData = 512;
  static constexpr uint16_t kUpdateSignature = 0xDA77, kBootSignature = 0xBACE;
  static constexpr uint8_t kKindFirmware = 0x20, kKindBoot = 0x19;

  UsbProbeFirmware(Model& model, uint32_t uid, const UsbProbeSetup& setup);

  // The areas at start: the board's image files (relative to `folder`) or erased; the boot and
  // update areas default to images that carry `boot_version` and `update_version`.
  bool LoadImages(const std::string& folder, std::string* error);
  // Power on: the RAM state goes, the keys of `box-config` are taken, and the probe boots.
  void Start();

  // One access of map 133; the bytes done, error bits ORed into `error`.
  uint16_t Access(uint32_t addr, uint16_t count, bool write, const uint8_t* data, uint8_t* out, uint32_t* error);
  // A command asked for a restart (taken once).
  bool TakeRestart();
  bool RestartPending() const { return restart_; }
  // After an erase on a probe that must be unplugged: it answers nothing until it is.
  bool Mute() const { return mute_; }

  // Descriptor 5 follows what the probe boots once its flash has changed; until then the box
  // section's kind and version stand.
  bool Derived() const { return derived_; }
  uint8_t Kind() const { return kind_; }
  uint16_t Version() const { return version_; }
  uint32_t RestartMs() const { return setup_.restartMs; }
  Bytes Config() const;
  const Bytes& Control() const { return control_; }
  uint32_t UnlockWord() const;

  // The control channel: an area by name, its contents, a file into it (the rest erased), a key
  // taken at the next start.
  static bool AreaByName(const std::string& name, unsigned* area);
  static bool CommandByName(const std::string& name, uint32_t* command);
  const Bytes& AreaData(unsigned area) const { return areas_[area]; }
  bool LoadArea(unsigned area, const std::string& path, std::string* error);
  std::string Configure(const std::string& keyValue);

  // "Vd.d.dd": the version text's form; its number (V4.0.02 is 4002).
  static bool WellFormed(const uint8_t* text);
  static unsigned VersionNumber(const std::string& text);

 private:
  uint16_t Command(uint32_t addr, uint16_t count, const uint8_t* data, uint32_t* error);
  std::string ImageText(unsigned area) const;
  void FpgaRevisionFromArea();
  // An area changes: descriptor 5 follows the flash from the next start on.
  void Changed() { changed_ = true; }

  Model& model_;
  uint32_t uid_;
  UsbProbeSetup setup_, pending_;
  Bytes areas_[kAreas];
  uint8_t fpgaRevision_[4] = {0, 0, 0, 0};
  std::string bootText_, updateText_;
  bool changed_ = false, derived_ = false;
  uint8_t kind_ = kKindFirmware;
  uint16_t version_ = 0;
  // RAM state.
  Bytes control_;
  bool unlocked_ = false;
  unsigned selected_ = 0;  // 0: no sector selected
  Bytes staging_;          // the selected sector's data sent so far
  uint32_t writePos_ = 0;
  bool updateWritten_ = false;
  bool blockOpen_ = false;
  Bytes block_;  // the block method's image
  bool restart_ = false, mute_ = false;
};

}  // namespace sim
