// The generated files of a board with [serial] (sim/gen/README.md, "Serial targets"): the
// controller of the family its boot belongs to, the target configuration with the monitor target
// interface on a COM port or on LOMA, the monitor library description with the board's loader
// and monitor images for the three transports, and the monitor as Intel hex.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sim/SerialTarget.h"
#include "sim/gen/BoardFiles.h"
#include "sim/gen/DemoImage.h"

namespace sim::gen {

namespace {

// `digits` is a minimum width filled with zeros, so a larger value is never cut: 0x1F0 with 4
// digits gives "0x01F0", with the default "0x1F0".
std::string SerHexText(uint64_t v, int digits = 0) {
  char buf[24];
  snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

// A folder that cannot be created is not reported by itself: the stream then fails to open, and
// the flush test catches that together with any write error. `error` must not be null.
bool SerWrite(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f.flush()) return *error = "cannot write " + path.string(), false;
  return true;
}

// Parses the board's serial settings afresh on each call, so the methods below share no parsed
// state. The parser's result and message are dropped; callers work with whatever it left in the
// setup.
SerialSetup SerSetup(const Board& board) {
  SerialSetup setup;
  std::string ignored;
  setup.Parse(board, &ignored);
  return setup;
}

bool SerBravel(const SerialSetup& s) { return s.boot == SerialSetup::Boot::Bravel; }

// Decides whether the descriptions mention a loader. WriteSerial goes by whether the loader image
// is empty instead, so the two must agree for each boot kind, or a section list names a file that
// was not written.
bool SerHasLoader(const SerialSetup& s) {
  return s.boot == SerialSetup::Boot::Asc16 || s.boot == SerialSetup::Boot::Asc32 || s.boot == SerialSetup::Boot::Bam;
}

}  // namespace

bool BoardFiles::Serial() const { return !board_.ini.Section("serial").empty(); }

// Maps the boot kind to the family name used in the configuration and in the type paths. Only the
// Asc16 case lets [target] family replace the name; there the default depends on whether the SCRM
// kind is Classic.
std::string BoardFiles::SerialFamily() const {
  const SerialSetup s = SerSetup(board_);
  switch (s.boot) {
    case SerialSetup::Boot::Asc16:
      return board_.ini.Get("target", "family", s.scrm == SerialSetup::Scrm::Classic ? "QZV-Ostrelx" : "OstrelS-V2");
    case SerialSetup::Boot::Asc32:
      return "Zircel";
    case SerialSetup::Boot::Bam:
      return "PowerPC";
    case SerialSetup::Boot::Bravel:
      return "Bravel";
    default:
      return "ARM";
  }
}

// Gives the first part of a monitor library key. Any family not named here, including one set
// through [target] family, gets "Ostrelx.".
std::string BoardFiles::SerialPrefix() const {
  const std::string family = SerialFamily();
  return family == "Zircel" ? "Zircel." : family == "PowerPC" ? "PowerPc." : family == "ARM" ? "CortexM." : "Ostrelx.";
}

// Builds the whole configuration as text: an early return for Bravel, else one interface section
// whose port lines depend on the carrier. The 64-bit boot password is split with the high half
// first: 0x0000000112345678 gives BootPasswd0=0x00000001 and BootPasswd1=0x12345678.
std::string BoardFiles::SerialCfg() const {
  const SerialSetup s = SerSetup(board_);
  const std::string mcu = Mcu();
  if (SerBravel(s)) {
    // The 8-bit family: no target interface; the flash server's serial interface reads its port.
    BravelLoaderSetup loader;
    std::string ignored;
    loader.Parse(board_, &ignored);
    return "; Target configuration of the simulated board " + name_ +
           ", generated from its board file.\n"
           "[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=" +
           mcu + "\n\n[" + mcu + "]\nFamily=Bravel\nType=" + mcu + "\n\n[" + mcu + ".Core]\nEnabled=1\n\n[" + mcu +
           ".Core.BravelIntf]\nPortSel=" + loader.com + "\nBaudRate=" + board_.ini.Get("target", "baud", "9600") + "\n";
  }
  // Collects the interface section separately, since its header must come after the [Main],
  // controller and core sections; the return statement appends it last.
  std::string setup = "[" + mcu + ".Core.SkiffTargIntf]\n";
  if (s.carrier == SerialSetup::Carrier::Pin) {
    // The baud rate on this carrier is the board's uartBaud, not the [target] baud that the other
    // two carriers use.
    setup += "PortType=LOMA\nBaudRate=" + std::to_string(board_.xwp.uartBaud) +
             "\nKLineProt=0\nMonType=ASC\nZanDllPath=zan_api.so\nZanHost=\nZanTryStartSrv=1\n"
             "ZanSrvPath=servers/LOMA/LOMA\nZanStopSrv=1\nZanSrvSel=-1\nZanPortType=3\nZanPortSel=0\n";
  } else if (s.carrier == SerialSetup::Carrier::CommDev) {
    // The communication device the monitor target interface finds for its default port type,
    // the loader the probe reaches and the boot mode's password.
    setup += "PortType=Default\nBaudRate=" + board_.ini.Get("target", "baud", "9600") +
             "\nMonType=" + (s.monType == SerialSetup::MonType::Can ? "CAN" : "ASC") + "\n";
  } else {
    // The board gives just the port number, so com_port=3 becomes PortSel=COM3; without the key it
    // is COM1.
    setup += "PortType=COMX\nPortSel=COM" + board_.ini.Get("target", "com_port", "1") +
             "\nBaudRate=" + board_.ini.Get("target", "baud", "9600") + "\nKLineProt=" + (s.kline ? "1" : "0") +
             "\nMonType=ASC\n";
  }
  // The serial boot mode takes the board's password on either carrier.
  if (s.boot == SerialSetup::Boot::Bam && s.carrier != SerialSetup::Carrier::Pin)
    setup += "BootPasswd0=" + SerHexText(s.password >> 32, 8) +
             "\nBootPasswd1=" + SerHexText(s.password & 0xFFFFFFFFU, 8) + "\n";
  return "; Target configuration of the simulated board " + name_ +
         ", generated from its board file.\n"
         "[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=" +
         mcu +
         "\n\n"
         "[" +
         mcu + "]\nFamily=" + SerialFamily() + "\nType=" + mcu +
         "\n\n"
         "[" +
         mcu + ".Core]\nEnabled=1\nTargIntf=KRV.SkiffTargIntf\n\n" + setup;
}

// `sectors` is ready description text that goes inside the FLASH entry. It must end with a
// newline, because in the Bravel case the device lines follow it directly and still belong to that
// entry.
std::string BoardFiles::SerialTypes(const std::string& sectors) const {
  const SerialSetup s = SerSetup(board_);
  const std::string mcu = Mcu(), family = SerialFamily(), type = "Types/" + family + "/" + mcu;
  if (SerBravel(s)) {
    BravelLoaderSetup loader;
    std::string ignored;
    loader.Parse(board_, &ignored);
    // The two flags are independent lines, so a variant that is neither Kx nor K writes 0 for
    // both.
    std::string device = "IsBravelKx = int:" + std::string(loader.variant == BravelLoaderSetup::Variant::Kx ? "1" : "0") +
                         "\nIsBravelK = int:" + (loader.variant == BravelLoaderSetup::Variant::K ? "1" : "0") + "\n";
    // The index ties each erase word to the sector of the same number in the FLASH entry. An erase
    // word of 0x12 at index 0 gives "Sector0BravelModeInfo = int:0x0012"; the page size is added
    // for variant K only.
    for (size_t i = 0; i < loader.erase.size(); ++i) {
      const std::string n = std::to_string(i);
      device += "Sector" + n + "BravelModeInfo = int:" + SerHexText(loader.erase[i], 4) + "\n";
      if (loader.variant == BravelLoaderSetup::Variant::K)
        device += "Sector" + n + "PageSize = int:" + std::to_string(loader.page) + "\n";
    }
    return "; krvdatgen description of Types_KRV.dat for the simulated board " + name_ +
           ", generated from its board file.\n"
           "[/]\nSignature = str:ZEB_TYPES_1.0\nVersion = str:2.5.0\n\n[Protocols]\n\n[Types]\n\n[Types/Bravel]\n"
           "Description = str:Bravel\n\n[" +
           type + "]\nMasters = str:Core\nMemDevs = str:FLASH\n" +
           ClockEntries(s.intClockHz / 1000, s.extClockHz / 1000) + "\n[" + type +
           "/Core]\nFamily = str:Bravel\nType = str:Bravel\n\n[" + type +
           "/FLASH]\nDescription = str:On-chip flash\nMapVars = int:1\nRange0Size = int:" + SerHexText(board_.flashSize) +
           "\nRange0Start0 = int:" + SerHexText(board_.flashBase, 8) + "\nHandler = str:Korvan\n" + sectors + device +
           "\n[Cores]\n\n[Cores/Bravel]\nWordSize = int:8\n\n[Cores/Bravel/Bravel]\n";
  }
  auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  // Starts with the 16-bit core as the default; the family branches below replace `core` and
  // `cores` together. The Family and Type written in the core entry must name the key path under
  // [Cores], so change both strings as a pair.
  std::string core =
      "Family = str:OSTREL\nType = str:OstrelV2\nIsFennicx = int:" + flag(s.scrm == SerialSetup::Scrm::Fennic) + "\n";
  std::string cores = "[Cores/OSTREL]\nWordSize = int:16\n\n[Cores/OSTREL/OstrelV2]\n";
  if (family == "Zircel") {
    // Base 0 lets the board file give the address in decimal or with a 0x prefix; it is written
    // back as hex of at least 8 digits.
    core = "Family = str:ZIRCEL\nType = str:ZR-1-6\nRegsBaseAddr = int:" +
           SerHexText(std::stoull(board_.ini.Get("target", "regs_base", "0xF8800000"), nullptr, 0), 8) + "\n";
    cores = "[Cores/ZIRCEL]\nWordSize = int:32\n\n[Cores/ZIRCEL/ZR-1-6]\n";
  } else if (family == "PowerPC") {
    core = "Family = str:PPC\nType = str:PPC-SIM\n";
    cores = "[Cores/PPC]\nWordSize = int:32\n\n[Cores/PPC/PPC-SIM]\n";
  } else if (family == "ARM") {
    core = "Family = str:CORTEX\nType = str:" + board_.coreType + "\n";
    cores = "[Cores/CORTEX]\nWordSize = int:32\n\n[Cores/CORTEX/" + board_.coreType + "]\n";
  }
  // Added after the family branches because they assign `core` anew and would drop it. The name
  // matches the ASC protocol key written in the return statement below.
  core += "Protocols = str:ASC\n";
  const bool loader = SerHasLoader(s);
  // Without a loader the start is written as 0xFFFFFFFF and the size as 0. DefAscSkiff uses
  // SerialImageName, the same name SkiffLibDescription puts in its keys, so the two stay in step.
  // Clocks are divided down from Hz: 8000000 becomes 8000.
  std::string controller =
      "Masters = str:Core\nMemDevs = str:FLASH\n" + ClockEntries(s.intClockHz / 1000, s.extClockHz / 1000) +
      "HasBsl = int:1\nBslStart = int:" +
      SerHexText(loader ? s.loaderAddr : 0xFFFFFFFFU, 8) +
      "\nBslSize = int:" + std::to_string(loader ? s.loaderSize : 0) + "\nDefAscSkiff = str:" + SerialImageName() +
      "\n"
      "ScrmSupport = int:" +
      flag(s.scrm != SerialSetup::Scrm::None) +
      "\n"
      "ForceKLine = int:0\nPllValueCount = int:" +
      std::to_string(s.pllValues) +
      "\n"
      "ZRKDAscBslBug = int:" +
      flag(s.zrkdBug) + "\nLumeraKlineBug = int:" + flag(s.lumeraKline) + "\n";
  // Unlike the flags above, this key is left out when it does not apply, rather than written as 0.
  if (s.bslErratum) controller += "BugBslX003 = int:1\n";
  if (family == "Zircel")
    controller += "PllCalc = str:" + board_.ini.Get("target", "pll_calc", "ZEB.ZRKFPllCalc") + "\n";
  return "; krvdatgen description of Types_KRV.dat for the simulated board " + name_ +
         ", generated from its board file.\n"
         "[/]\nSignature = str:ZEB_TYPES_1.0\nVersion = str:2.5.0\n\n"
         "[Protocols]\n\n" + ProtocolKey("ASC", "KRV.SkiffTargIntf") +
         "[Types]\n\n[Types/" +
         family + "]\nDescription = str:" + family +
         "\n\n"
         "[" +
         type + "]\n" + controller +
         "\n"
         "[" +
         type + "/Core]\n" + core +
         "\n"
         "[" +
         type +
         "/FLASH]\nDescription = str:On-chip flash\nMapVars = int:1\n"
         "Range0Size = int:" +
         SerHexText(board_.flashSize) + "\nRange0Start0 = int:" + SerHexText(board_.flashBase, 8) +
         "\n"
         "Handler = str:Korvan\n" +
         sectors + "\n[Cores]\n\n" + cores;
}

std::string BoardFiles::SerialImageName() const { return board_.ini.Get("target", "def_asc_skiff", Mcu()); }

// Writes one key for each of the three transports, each with a section list of address and file
// pairs. The paths start with "../sim/serial/" because WriteSerial puts this description in gen
// and the images in sim/serial; moving either folder means changing both methods.
std::string BoardFiles::SkiffLibDescription() const {
  const SerialSetup s = SerSetup(board_);
  std::string text = "; krvdatgen description of skiffif_KRV.dat for the simulated board " + name_ +
                     ", generated from its board file.\n[/]\nSignature = str:ZEB_SKIFFLIB_1.0\n";
  for (SerialVariant v : {SerialVariant::Def, SerialVariant::K, SerialVariant::Loma}) {
    const std::string key = SerialPrefix() + SerialImageName() + "." + SerialVariantKey(v);
    const std::string file = "../sim/serial/" + name_ + "-" + SerialVariantKey(v);
    text += "\n[" + key + "]\nCode = seclist:";
    // The semicolon separates this pair from the monitor's, which always follows.
    if (SerHasLoader(s)) text += SerHexText(s.loaderAddr, 8) + ":" + file + "-loader.bin;";
    text += SerHexText(s.monitorAddr, 8) + ":" + file + "-monitor.bin\n";
  }
  return text;
}

// Writes the images first, then the hex file and the library description, and stops at the first
// failure, leaving earlier files in place. SerWrite creates sim/serial, but the two streams near
// the end create no folder, so examples and gen must already exist under `root`.
bool BoardFiles::WriteSerial(const std::string& root, std::string* error) const {
  namespace fs = std::filesystem;
  const SerialSetup s = SerSetup(board_);
  // The 8-bit loader takes no monitor: the flash server's own verification routine only.
  if (SerBravel(s)) return true;
  // Holds the Def images only, as the example hex shows a single transport. The map sorts by
  // address, so the hex runs upwards whichever image lies lower.
  DemoImage::Sections monitorHex;
  for (SerialVariant v : {SerialVariant::Def, SerialVariant::K, SerialVariant::Loma}) {
    const fs::path base = fs::path(root) / "sim" / "serial" / (name_ + "-" + SerialVariantKey(v));
    const std::vector<uint8_t> loader = SerialLoaderImage(s, v), monitor = SerialMonitorImage(s, v);
    if (!loader.empty() && !SerWrite(base.string() + "-loader.bin", loader, error)) return false;
    if (!SerWrite(base.string() + "-monitor.bin", monitor, error)) return false;
    if (v == SerialVariant::Def) {
      if (!loader.empty()) monitorHex[s.loaderAddr] = loader;
      monitorHex[s.monitorAddr] = monitor;
    }
  }
  const std::string hex = DemoImage::IntelHex(monitorHex);
  std::ofstream f(fs::path(root) / "examples" / (name_ + "-monitor.hex"), std::ios::binary | std::ios::trunc);
  f << hex;
  // Flushing before the test brings out errors of data still in the buffer, which the stream
  // operator alone may not show.
  if (!f.flush()) return *error = "cannot write the monitor hex of " + name_, false;
  std::ofstream d(fs::path(root) / "gen" / (name_ + "-skiffif.txt"), std::ios::binary | std::ios::trunc);
  d << SkiffLibDescription();
  if (!d.flush()) return *error = "cannot write the monitor library description of " + name_, false;
  return true;
}

}  // namespace sim::gen
