/*
 * Turns one parsed board description into a debugger's setup: a target configuration, library
 * descriptions, settings, a copy of the board file, a driver image and a demo program. A table row
 * picked by the board's core supplies the configuration and types builders, the driver's library
 * key and the image kind. WriteAll runs the whole path: it refuses a board without a row, saves
 * the board copy and the image under sim/, then writes the texts. The text builders return strings
 * and touch no files, but they repeat the same controller, core and interface names, which have to
 * agree between them.
 */
#include "sim/gen/BoardFiles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "sim/DriverImage.h"
#include "sim/gen/DemoImage.h"

namespace sim::gen {

namespace {

// The digits are a minimum width: Hex(0x4000) gives 0x4000 and Hex(0x4000, 8) gives 0x00004000.
// Wider values aren't cut; 24 bytes hold the prefix, the sixteen digits of a full 64-bit value and
// the terminator.
std::string Hex(uint64_t v, int digits = 0) {
  char buf[24];
  snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

bool WriteFile(const std::filesystem::path& path, const std::string& text, std::string* error) {
  std::error_code ec;
  // A directory that can't be made isn't reported here, and the error_code overload doesn't throw
  // for it. The stream then fails to open, and the flush check below turns that into the error
  // message.
  std::filesystem::create_directories(path.parent_path(), ec);
  // Binary mode keeps the text's line ends as they are, so a board copy with CRLF stays CRLF on
  // every platform.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f.flush()) return *error = "cannot write " + path.string(), false;
  return true;
}

// The items of a comma-separated board key, blanks trimmed, empty ones dropped.
std::vector<std::string> FirstGenList(const std::string& text) {
  std::vector<std::string> items;
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    // Without another comma the item runs to the end of the text, and the position then becomes
    // size + 1, which ends the loop. "Ptm, ,Stm" gives Ptm and Stm.
    if (comma == std::string::npos) comma = text.size();
    std::string one = text.substr(at, comma - at);
    // For an all-blank item the search returns npos, which erases the whole string. On the then
    // empty string the next line's npos + 1 wraps to 0, a valid position.
    one.erase(0, one.find_first_not_of(" \t"));
    one.erase(one.find_last_not_of(" \t") + 1);
    if (!one.empty()) items.push_back(one);
    at = comma + 1;
  }
  return items;
}

}  // namespace

BoardFiles::BoardFiles(const Board& board, std::string name) : board_(board), name_(std::move(name)) {}

std::string BoardFiles::Mcu() const { return board_.ini.Get("target", "mcu", "CMSIM"); }

// WriteAll saves the image under this name and BoardCopy writes the same name into the copied
// board, so the two match. A board "x" that names no image gets flashdrv-x.bin.
std::string BoardFiles::ImageName() const {
  return board_.driver.image.empty() ? "flashdrv-" + name_ + ".bin" : board_.driver.image;
}

// The section name repeats the caller's core and interface: CPU1 with Zr2CoreTargIntf ends in
// ".CPU1.Zr2CoreTargIntf". A caller that changes its TargIntf line has to change this argument
// with it.
std::string BoardFiles::SetupSection(const std::string& core, const std::string& intf) const {
  return "[" + Mcu() + "." + core + "." + intf + "]\nPortType=ZAN\nDpType=Jtag\nConnOption=Default\n"
         "MaxJtagClk=" + board_.ini.Get("target", "max_jtag_khz", "10000") + "\n"
         "ZanDllPath=zan_api.so\nZanHost=\nZanTryStartSrv=1\nZanSrvPath=servers/LOMA/LOMA\nZanStopSrv=1\n"
         "ZanSrvSel=-1\nZanPortType=3\nZanPortSel=0\n";
}

// clang-format off
const BoardFiles::CoreFamily BoardFiles::kCoreFamilies[] = {
    // A serial boot's board: its monitor's files; its driver image and example as a Cortex-M board's.
    {"serial boot", [](const Board& b) { return !b.ini.Section("serial").empty(); },
     &BoardFiles::SerialCfg, &BoardFiles::SerialTypes, &BoardFiles::SerialDriverKey,
     DriverImage::Kind::CortexM, false, true},
    {"32-bit core", [](const Board& b) { return b.zircel.present; },
     &BoardFiles::ZircelCfg, &BoardFiles::ZircelTypes, &BoardFiles::Mcu,
     DriverImage::Kind::Zircel, false, false},
    {"16-bit core", [](const Board& b) { return b.core16.present; },
     &BoardFiles::OstrelCfg, &BoardFiles::OstrelTypes, &BoardFiles::OstrelDriverKey,
     DriverImage::Kind::Ostrel, true, false},
    // The Cortex-M core behind the ARM chain (JTAG-DP and vendor TAP); a board of the maker's chain
    // whose core has no row above (the 8-bit family's) gets no files.
    {"Cortex-M core", [](const Board& b) { return b.chain == Board::Chain::Arm; },
     &BoardFiles::CortexCfg, &BoardFiles::CortexTypes, &BoardFiles::Mcu,
     DriverImage::Kind::CortexM, false, true},
};
// clang-format on

const BoardFiles::CoreFamily* BoardFiles::CoreFamilyOf(const Board& board) {
  // The first matching row wins, so the table's order is part of the logic: a board with a
  // [serial] section takes the serial row even when it also has a 32-bit core or the ARM chain.
  for (const CoreFamily& row : kCoreFamilies)
    if (row.present(board)) return &row;
  return nullptr;
}

// Returns a reference in every case, so the functions that dispatch through it need no null check.
// A board without a matching row falls back to row 0; WriteAll asks CoreFamilyOf itself first and
// refuses such a board, so it writes nothing from the fallback.
const BoardFiles::CoreFamily& BoardFiles::Core() const {
  const CoreFamily* row = CoreFamilyOf(board_);
  return row ? *row : kCoreFamilies[0];
}

// The row holds pointers to member functions, hence the ->* call on this object; TypesDescription
// and DriverKey dispatch the same way. A new core family needs a row with builders of these
// signatures, not a change here.
std::string BoardFiles::Cfg() const { return (this->*Core().cfg)(); }

std::string BoardFiles::CortexCfg() const {
  const std::string mcu = Mcu();
  return "; Target configuration of the simulated board " + name_ + ", generated from its board file.\n"
         "[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=" + mcu + "\n\n"
         "[" + mcu + "]\nFamily=ARM\nType=" + mcu + "\n\n"
         "[" + mcu + ".Core]\nEnabled=1\nTargIntf=KRV.ArmjtagIntf\n\n" + SetupSection("Core", "ArmjtagIntf");
}

// ZircelTypes uses the result both as the type of CPU0 and in the [Cores/ZIRCEL/...] key, so one
// string serves both. A generation without a case of its own gets ZR-1-6.
std::string BoardFiles::FirstGenCoreType() const {
  switch (board_.zircel.generation) {
    case ZircelSetup::Generation::V12:
      return "ZR-1-2";
    case ZircelSetup::Generation::V13:
      return "ZR-1-3";
    case ZircelSetup::Generation::V131:
      return "ZR-1-3-1";
    default:
      return "ZR-1-6";
  }
}

std::string BoardFiles::FirstGenCfg() const {
  const std::string mcu = Mcu();
  const ZircelSetup& z = board_.zircel;
  // The system control unit's page holds the watchdog word pair at +0x20.
  const uint32_t scu = 0xF0000000;
  // The cache maintenance word is A + 20 of the invalidation's second kind (write 1, then 0).
  const bool cache = !z.cacheWords.empty();
  std::string allow;
  // Each item becomes a switch of its own: a board with "allow=Ptm, Stm" gets AllowPtm=1 and
  // AllowStm=1.
  for (const std::string& item : FirstGenList(board_.ini.Get("target", "allow"))) allow += "Allow" + item + "=1\n";
  // Only the first cache word counts, and its address is given less 20 (decimal): a word at
  // 0xF0003014 is written as 0xF0003000. Without cache words the type and the address are both 0,
  // and the condition also keeps front() off an empty list. Suspend and UseStmForPtm fall back to
  // what the board has, so a board with a PVX suspends STM,PVX unless it says otherwise.
  std::string text = "; Target configuration of the simulated board " + name_ + ", generated from its board file.\n"
                     "[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=" + mcu + "\n\n"
                     "[" + mcu + "]\nFamily=Zircel\nType=" + mcu + "\nJtagId=" + Hex(board_.maker.idcode, 8) +
                     "\nHasQlk=" + (board_.qlk.dir != QlkSetup::Dir::None ? "1" : "0") +
                     "\nHasXwp=0\nHasXwpCan=0\nInvalidateCacheType=" + (cache ? "2" : "0") +
                     "\nInvalidateCacheAddr=" + Hex(cache ? z.cacheWords.front() - 20 : 0, 8) + "\n" + allow +
                     "UseStmForPtm=" + board_.ini.Get("target", "use_stm_for_ptm", board_.stm.present ? "1" : "0") +
                     "\nSuspend=" + board_.ini.Get("target", "suspend", board_.pvx.present ? "STM,PVX" : "STM") +
                     "\nPllCalc=" + board_.ini.Get("target", "pll_calc", "ZEB.ZRKFPllCalc") + "\n\n";
  // The first generation gets one core section, CPU0, whatever the board's core count. The PVX
  // section below names its master as plain CPU0, where ZircelCfg puts the controller's name in
  // front.
  text += "[" + mcu + ".CPU0]\nEnabled=1\nTargIntf=KRV.ZrCoreTargIntf\nIsMaster=1\nRegsBaseAddr=" +
          Hex(z.regsBase, 8) + "\nScuBaseAddr=" + Hex(scu, 8) + "\nStmBaseAddr=" + Hex(board_.stm.base, 8) +
          "\nVglBaseAddr=" + Hex(z.vglBase, 8) + "\n\n" + SetupSection("CPU0", "ZrCoreTargIntf") + "\n";
  if (board_.pvx.present) {
    const PvxSetup& p = board_.pvx;
    text += "[" + mcu + ".PVX]\nEnabled=1\nTargIntf=KRV.ZrPVXTargIntf\nMaster=CPU0\nRegsBaseAddr=" +
            Hex(p.regsBase, 8) + "\nDataBaseAddr=" + Hex(p.data, 8) + "\nCodeBaseAddr=" + Hex(p.code, 8) +
            "\nStepIntReg=" + Hex(p.srn, 8) + "\nJtagClient=1\n";
  }
  return text;
}

std::string BoardFiles::FirstGenRegisters() const {
  const ZircelSetup& z = board_.zircel;
  // The offset equals ZircelCore::kPc, the PC's place in the core's debug window, so the two have
  // to change together.
  std::string text = "PC = int:" + Hex(z.regsBase + 0xFE08, 8) + "\n";
  if (board_.stm.present) {
    text += "STM_CLC = int:" + Hex(board_.stm.base, 8) + "\n";
    // The timer words lie four bytes apart: TIM0 at base + 0x10, TIM3 at base + 0x1C. ZircelTypes
    // repeats this formula for the second generation.
    for (unsigned t = 0; t < 4; ++t)
      text += "STM_TIM" + std::to_string(t) + " = int:" + Hex(board_.stm.base + 0x10 + 4 * t, 8) + "\n";
  }
  if (board_.pvx.present) text += "PVX_CLC = int:" + Hex(board_.pvx.regsBase, 8) + "\n";
  return text + TargetRegisters();
}

std::string BoardFiles::TargetRegisters() const {
  // PLL_CLC, EBU_CLC, a module's OCS word, the clock words SCU_... of the second generation, ...
  std::string text;
  // The section is walked entry by entry because "register" may occur several times, while Get
  // returns a single string. "PLL_CLC , 0xF0001000" becomes "PLL_CLC = int:0xF0001000". Blanks are
  // trimmed only on the two sides of the comma, an entry without a comma is passed over silently,
  // and the address is copied as text without being parsed.
  for (const auto& [key, value] : board_.ini.Section("target")) {
    if (key != "register") continue;
    const size_t comma = value.find(',');
    if (comma == std::string::npos) continue;
    std::string name = value.substr(0, comma), addr = value.substr(comma + 1);
    name.erase(name.find_last_not_of(" \t") + 1);
    addr.erase(0, addr.find_first_not_of(" \t"));
    text += name + " = int:" + addr + "\n";
  }
  return text;
}

std::string BoardFiles::ZircelCfg() const {
  // The rest of this function describes the second generation only. Keys that both generations
  // write, such as HasQlk or JtagId, stand in both functions, so a change to one of them has to be
  // made twice.
  if (board_.zircel.firstGeneration) return FirstGenCfg();
  const std::string mcu = Mcu();
  const ZircelSetup& z = board_.zircel;
  // The RAM and its second block are the cores' local data and program memories; the timer and
  // the PLL page stand for the system control unit.
  const uint32_t pspr = board_.extraRam.empty() ? board_.ramBase : board_.extraRam.front().first;
  // The modules each core suspends, where the board names them (their "<module>_OCS" words come
  // from `[target] register`).
  const std::string modules = board_.ini.Get("target", "suspend");
  // An unnamed module list leaves the whole key out instead of writing a default as FirstGenCfg
  // does. The same line goes to every core.
  const std::string suspend = modules.empty() ? "" : "Suspend=" + modules + "\n";
  // The clock calculator, with the timer mode below, only for boards that name them.
  const std::string pllCalc = board_.ini.Get("target", "pll_calc");
  // The PRAVL2Type line is put in afterwards by searching this text for "HasQlk=" at the start of
  // a line. That key therefore has to stay here: without it the search returns npos and insert
  // throws.
  std::string text = "; Target configuration of the simulated board " + name_ + ", generated from its board file.\n"
                     "[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=" + mcu + "\n\n"
                     "[" + mcu + "]\nFamily=Zircel\nType=" + mcu + "\nJtagId=" + Hex(board_.maker.idcode, 8) +
                     "\nHasQlk=" + (board_.qlk.dir != QlkSetup::Dir::None ? "1" : "0") +
                     "\nHasXwp=0\nHasXwpCan=0\nHasWideQlkTest=0\nHasWideQlk=0\n" +
                     (pllCalc.empty() ? "" : "PllCalc=" + pllCalc + "\n") + "\n";
  // How the controller routes its level-2 trace, for boards that name it: after its JTAG id.
  if (const std::string pravL2 = board_.ini.Get("target", "pravl2_type"); !pravL2.empty())
    text.insert(text.find("\nHasQlk="), "\nPRAVL2Type=" + pravL2);
  // Time measurement on the system timer, for every core.
  const std::string ptmMode = board_.ini.Get("target", "ptm_mode");
  // Core 0 is the master and each later core names it: n = 1 gives CPU1 with BsCoreIdx=1 and CPU0
  // as its Master. regsBases must hold an entry for each core; the memory, timer and control unit
  // addresses are the same for all of them.
  for (unsigned n = 0; n < z.cores; ++n) {
    const std::string core = "CPU" + std::to_string(n);
    text += "[" + mcu + "." + core + "]\nEnabled=1\nTargIntf=KRV.Zr2CoreTargIntf\n" +
            (n == 0 ? std::string("IsMaster=1\n") : "Master=" + mcu + ".CPU0\n") + "BsCoreIdx=" + std::to_string(n) +
            "\nRegsBaseAddr=" + Hex(z.regsBases[n], 8) + "\nPsprBaseAddr=" + Hex(pspr, 8) +
            "\nDsprBaseAddr=" + Hex(board_.ramBase, 8) + "\nIcacheBaseAddr=" + Hex(pspr + 0x200000, 8) +
            "\nScuBaseAddr=" + Hex(z.vglBase + 0x100, 8) + "\nStmBaseAddr=" + Hex(board_.stm.base, 8) +
            "\nVglBaseAddr=" + Hex(z.vglBase, 8) + "\n" + suspend + (ptmMode.empty() ? "" : "PtmMode=" + ptmMode + "\n") +
            "\n" + SetupSection(core, "Zr2CoreTargIntf") + "\n";
  }
  if (board_.pvx.present) {
    const PvxSetup& p = board_.pvx;
    text += "[" + mcu + ".PVX]\nEnabled=1\nTargIntf=KRV.Zr2PVXTargIntf\nMaster=" + mcu +
            ".CPU0\nRegsBaseAddr=" + Hex(p.regsBase, 8) + "\nDataBaseAddr=" + Hex(p.data, 8) +
            "\nCodeBaseAddr=" + Hex(p.code, 8) + "\nStepIntReg=" + Hex(p.srn, 8) + "\nJtagClient=1\n";
  }
  return text;
}

// Each path is joined with a slash, so the directory has to come without a trailing one. WriteAll
// strips it and passes the absolute root, which keeps these settings independent of the working
// directory.
std::string BoardFiles::KrvIni(const std::string& out) const {
  std::string text = "; Framework settings for the generated files in " + out + ".\n";
  text += "[Korvan]\nDrvLib=" + out + "/FlashDrv_KRV.dat\n\n";
  text += "[Targbase]\nTypesStgPath=" + out + "/Types_KRV.dat\nTargetsLibPath=" + out + "/Targets.dat\n\n";
  // The target selection lists the board's configurations.
  text += "[Path]\nTargets=" + out + "/Targets\n";
  return text;
}

std::string BoardFiles::BoardCopy(const std::string& text) const {
  // krvsim plays a flash driver only when the board names its image: a board whose [driver]
  // section names none gets the image the generator writes beside it.
  if (!board_.driver.image.empty()) return text;
  // Works on the raw text line by line, so the board file's comments, order and line ends survive.
  // The header has to be exactly "[driver]", a trailing CR aside; with a blank after it, or
  // without such a section, the text comes back unchanged.
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "[driver]") {
      // The new line takes over the header's own line end, so a CRLF file doesn't become mixed.
      const std::string eol = end > at && text[end - 1] == '\r' ? "\r\n" : "\n";
      // The header is the last line and has no newline: a line end has to go in first, or the key
      // would be glued to "[driver]".
      if (end == text.size()) return text + eol + "image=" + ImageName() + eol;
      return text.substr(0, end + 1) + "image=" + ImageName() + eol + text.substr(end + 1);
    }
    at = end + 1;
  }
  return text;
}

std::string BoardFiles::TypesDescription() const {
  const std::string mcu = Mcu();
  std::string sectors;
  uint32_t at = board_.flashBase;
  // Each entry is named by the number of the first sector it describes: the module reads
  // "Sector%d" for the next free sector number after the count of the entry before.
  uint32_t first = 0;
  // Address and sector number advance by whole groups. With flash at 0x08000000, four sectors of
  // 0x4000 and one of 0x10000 give Sector0 = 0x08000000,0x4000,4 and Sector4 =
  // 0x08010000,0x10000,1. The groups must therefore be listed in address order without gaps.
  // sectorAreas may be shorter than the sector list; a group without an area, or with a negative
  // one, gets three fields.
  for (size_t i = 0; i < board_.sectors.size(); ++i) {
    const auto& [count, size] = board_.sectors[i];
    // A group's protection area is the entry's fourth field.
    const int32_t area = i < board_.sectorAreas.size() ? board_.sectorAreas[i] : -1;
    sectors += "Sector" + std::to_string(first) + " = str:" + Hex(at, 8) + "," + Hex(size) + "," + std::to_string(count) +
               (area >= 0 ? "," + std::to_string(area) : std::string()) + "\n";
    at += count * size;
    first += count;
  }
  // The protection keys travel inside the sector text because the Cortex-M, 32-bit and 16-bit
  // builders place that text in their FLASH section. A builder that put it elsewhere would move
  // these keys out of the section too.
  sectors += ProtectionEntries();
  return (this->*Core().types)(sectors);
}

// The master name Core and the interface KRV.ArmjtagIntf are the ones CortexCfg writes, so a
// rename has to be made in both.
std::string BoardFiles::CortexTypes(const std::string& sectors) const {
  const std::string mcu = Mcu();
  // clang-format off
  return "; krvdatgen description of Types_KRV.dat for the simulated board " + name_ + ", generated from its board file.\n"
         "[/]\nSignature = str:ZEB_TYPES_1.0\nVersion = str:2.5.0\n\n"
         "[Protocols]\n\n" + ProtocolKey("JTAG", "KRV.ArmjtagIntf") +
         "[Types]\n\n[Types/ARM]\nDescription = str:ARM\n\n"
         "[Types/ARM/" + mcu + "]\nMasters = str:Core\nMemDevs = str:FLASH\n" + ClockEntries() + "\n"
         "[Types/ARM/" + mcu + "/Core]\nFamily = str:CORTEX\nType = str:" + board_.coreType +
         "\nProtocols = str:JTAG\n" + TriggerUnitEntries() + "\n"
         "[Types/ARM/" + mcu + "/FLASH]\nDescription = str:On-chip flash\nMapVars = int:1\n"
         "Range0Size = int:" + Hex(board_.flashSize) + "\nRange0Start0 = int:" + Hex(board_.flashBase, 8) + "\n"
         "Handler = str:Korvan\n" + sectors + "\n"
         "[Cores]\n\n[Cores/CORTEX]\nWordSize = int:32\n\n[Cores/CORTEX/" + board_.coreType + "]\n";
  // clang-format on
}

std::string BoardFiles::TriggerUnitEntries() const {
  // A Cortex-A/R core's breakpoint and watchpoint register pairs and the pairs that can match a
  // context: description data only (the model's debug registers are a Cortex-M's).
  static const char* const kEntries[][2] = {
      {"num_of_bcr", "NumOfBcr"}, {"num_of_wcr", "NumOfWcr"}, {"context_mask", "ContextMask"}};
  std::string entries;
  // A key the board lacks is left out entirely, so a board that names none of the three adds
  // nothing to the core's section.
  for (const auto& [key, entry] : kEntries)
    if (board_.ini.Has("target", key)) entries += std::string(entry) + " = int:" + board_.ini.Get("target", key) + "\n";
  return entries;
}

std::string BoardFiles::ZircelTypes(const std::string& sectors) const {
  const std::string mcu = Mcu(), type = "Types/Zircel/" + mcu;
  const bool first = board_.zircel.firstGeneration;
  const std::string coreType = first ? FirstGenCoreType() : "ZR-1-6E";
  std::string masters, cores, registers = first ? FirstGenRegisters() : "";
  if (first) {
    masters = "CPU0";
    cores += "[" + type + "/CPU0]\nFamily = str:ZIRCEL\nType = str:" + coreType + "\nProtocols = str:JTAG\n\n";
  }
  // The test of "first" skips this loop for the first generation, whose CPU0 is added above. Two
  // cores and a PVX give Masters CPU0,CPU1,PVX. Each core gets four timer names of its own over
  // the same addresses: STM0_TIM0 and STM1_TIM0 both point to base + 0x10.
  for (unsigned n = 0; !first && n < board_.zircel.cores; ++n) {
    const std::string core = "CPU" + std::to_string(n);
    masters += (n ? "," : "") + core;
    cores += "[" + type + "/" + core + "]\nFamily = str:ZIRCEL\nType = str:ZR-1-6E\nProtocols = str:JTAG\n\n";
    // One system timer serves every core: its words under each core's names.
    for (unsigned t = 0; board_.stm.present && t < 4; ++t)
      registers += "STM" + std::to_string(n) + "_TIM" + std::to_string(t) + " = int:" +
                   Hex(board_.stm.base + 0x10 + 4 * t, 8) + "\n";
  }
  // FirstGenRegisters already ends with these entries, so adding them for the first generation too
  // would list each of them twice.
  if (!first) registers += TargetRegisters();
  if (board_.pvx.present) {
    masters += ",PVX";
    cores += "[" + type + "/PVX]\nFamily = str:PVX\nType = str:PVX\n\n";
  }
  // The Registers section is left out when no register was collected, and the PVX core class is
  // declared only when a PVX key above refers to it.
  return "; krvdatgen description of Types_KRV.dat for the simulated board " + name_ + ", generated from its board file.\n"
         "[/]\nSignature = str:ZEB_TYPES_1.0\nVersion = str:2.5.0\n\n"
         "[Protocols]\n\n" + ProtocolKey("JTAG", first ? "KRV.ZrCoreTargIntf" : "KRV.Zr2CoreTargIntf") +
         "[Types]\n\n[Types/Zircel]\nDescription = str:Zircel\n\n"
         "[" + type + "]\nMasters = str:" + masters + "\nMemDevs = str:FLASH\n" + ClockEntries() + "\n" + cores +
         "[" + type + "/FLASH]\nDescription = str:On-chip flash\nMapVars = int:1\n"
         "Range0Size = int:" + Hex(board_.flashSize) + "\nRange0Start0 = int:" + Hex(board_.flashBase, 8) + "\n"
         "Handler = str:Korvan\n" + sectors + "\n" +
         (registers.empty() ? "" : "[" + type + "/Registers]\n" + registers + "\n") +
         "[Cores]\n\n[Cores/ZIRCEL]\nWordSize = int:32\n\n[Cores/ZIRCEL/" + coreType + "]\n" +
         (board_.pvx.present ? "\n[Cores/PVX]\nWordSize = int:32\n\n[Cores/PVX/PVX]\n" : "");
}

// The default internal entry of the driver library handler: the family OstrelS-V2 shares
// "Pemrelx", the others use the controller's type.
std::string BoardFiles::DriverKey() const { return (this->*Core().driverKey)(); }

std::string BoardFiles::SerialDriverKey() const { return SerialFamily() == "OstrelS-V2" ? "Pemrelx" : Mcu(); }

// A board without a family counts as OstrelS-V2. OstrelCfg and OstrelTypes use the same default;
// if one of the three changed alone, the library key, configuration and types would disagree.
std::string BoardFiles::OstrelDriverKey() const {
  return board_.ini.Get("target", "family", "OstrelS-V2") == "OstrelS-V2" ? "Pemrelx" : Mcu();
}

// DriverLibDescription uses this as DrvStart and as the load address of the section list, so the
// two can't differ. With the stub at 0xE00000 a 16-bit driver starts at 0xE00010, which leaves the
// stub 16 bytes.
uint32_t BoardFiles::DriverStart() const {
  // The 16-bit core's driver goes into the program RAM window right behind the stub.
  return Core().driverBehindStub ? board_.core16.stub + 16 : board_.ramBase;
}

std::string BoardFiles::OstrelCfg() const {
  const std::string mcu = Mcu();
  return "; Target configuration of the simulated board " + name_ + ", generated from its board file.\n"
         "[Main]\nSignature=ZEB_TARGBASE_2.0\nMCUs=" + mcu + "\n\n"
         "[" + mcu + "]\nFamily=" + board_.ini.Get("target", "family", "OstrelS-V2") + "\nType=" + mcu + "\n\n"
         "[" + mcu + ".Core]\nEnabled=1\nTargIntf=KRV.OstrelV2TargIntf\n\n" + SetupSection("Core", "OstrelV2TargIntf");
}

std::string BoardFiles::OstrelTypes(const std::string& sectors) const {
  const std::string mcu = Mcu(), family = board_.ini.Get("target", "family", "OstrelS-V2"), type = "Types/" + family + "/" + mcu;
  // One board setting decides both the IsFennik flag and the PllCalc class below, so the two
  // entries can't contradict each other.
  const bool fennic = board_.core16.clockUnit;
  auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  return "; krvdatgen description of Types_KRV.dat for the simulated board " + name_ + ", generated from its board file.\n"
         "[/]\nSignature = str:ZEB_TYPES_1.0\nVersion = str:2.5.0\n\n"
         "[Protocols]\n\n" + ProtocolKey("JTAG", "KRV.OstrelV2TargIntf") +
         "[Types]\n\n[Types/" + family + "]\nDescription = str:" + family + "\n\n"
         "[" + type + "]\nMasters = str:Core\nMemDevs = str:FLASH\n" + ClockEntries() + "\n"
         "[" + type + "/Core]\nFamily = str:OSTREL\nType = str:OstrelV2\nProtocols = str:JTAG\n"
         "JtagId = int:" + Hex(board_.maker.idcode, 8) + "\n"
         "HasQlk = int:" + flag(board_.qlk.dir != QlkSetup::Dir::None) + "\n"
         "HasXwp = int:" + flag(board_.xwp.dir != QlkSetup::Dir::None) + "\nHasXwpCan = int:0\nHasVetr = int:0\n"
         "HasIcache = int:0\nIsFennik = int:" + flag(fennic) + "\nIsFennicULE = int:0\n"
         "PllCalc = str:" + (fennic ? "ZEB.FennicxPllCalc" : "ZEB.PemrelxPllCalc") + "\n"
         "SuspCaps = int:0\nAllowPtm = int:0\n\n"
         "[" + type + "/FLASH]\nDescription = str:On-chip flash\nMapVars = int:1\n"
         "Range0Size = int:" + Hex(board_.flashSize) + "\nRange0Start0 = int:" + Hex(board_.flashBase, 8) + "\n"
         "Handler = str:Korvan\nFlashModClass = str:" + board_.ini.Get("target", "flash_mod_class") + "\n" + sectors +
         "\n[Cores]\n\n[Cores/OSTREL]\nWordSize = int:16\n\n[Cores/OSTREL/OstrelV2]\n";
}

std::string BoardFiles::ClockEntries(uint32_t intKhz, uint32_t extKhz) {
  // The limits of a usual controller's clock input, widened to the board's own clocks.
  static constexpr uint32_t kMinKhz = 1000, kMaxKhz = 100000;
  // The board's clock always lies within the written limits: 8000 kHz gives 1000 to 100000, 500
  // kHz lowers the minimum to 500, and 120000 kHz raises the maximum to 120000.
  const auto limits = [](const char* name, uint32_t khz) {
    const std::string n = name;
    return n + " = int:" + std::to_string(khz) + "\n" + n + "Min = int:" + std::to_string(std::min(kMinKhz, khz)) +
           "\n" + n + "Max = int:" + std::to_string(std::max(kMaxKhz, khz)) + "\n";
  };
  return limits("IntClock", intKhz) + limits("ExtClock", extKhz);
}

std::string BoardFiles::ClockEntries() const {
  const auto khz = [&](const char* key) {
    // Base 0 lets the board write the clock in decimal or as 0x hex, but a leading zero means
    // octal. Text that doesn't start with a number makes stoul throw, and nothing here catches
    // that.
    return static_cast<uint32_t>(std::stoul(board_.ini.Get("target", key, "8000"), nullptr, 0));
  };
  return ClockEntries(khz("int_clock_khz"), khz("ext_clock_khz"));
}

// The name becomes both the key and its description. The core entries refer to it with "Protocols
// = str:JTAG", so the name passed here and that entry have to match.
std::string BoardFiles::ProtocolKey(const std::string& name, const std::string& targIntf) {
  return "[Protocols/" + name + "]\nTargIntf = str:" + targIntf + "\nDescription = str:" + name + "\n\n";
}

std::string BoardFiles::ProtectionEntries() const {
  std::string text;
  // OstrelTypes writes FlashModClass itself, just ahead of the sector text; without the test for
  // the 16-bit core its FLASH section would carry the key twice.
  if (!board_.core16.present && board_.ini.Has("target", "flash_mod_class"))
    text += "FlashModClass = str:" + board_.ini.Get("target", "flash_mod_class") + "\n";
  if (board_.ini.Has("target", "password_bits"))
    text += "PasswordSize = int:" + board_.ini.Get("target", "password_bits") + "\n";
  if (board_.ini.Has("target", "password_parts"))
    text += "PasswordParts = int:" + board_.ini.Get("target", "password_parts") + "\n";
  unsigned area = 0;
  // Areas are numbered by their order in the board file: the first prot_area line becomes
  // ProtArea0, the second ProtArea1. Reordering those lines renumbers the areas.
  for (const auto& [key, value] : board_.ini.Section("target"))
    if (key == "prot_area") text += "ProtArea" + std::to_string(area++) + " = str:" + value + "\n";
  if (board_.ini.Has("target", "chip_prot_timeout_ms"))
    text += "ChipProtTimeout = int:" + board_.ini.Get("target", "chip_prot_timeout_ms") + "\n";
  return text;
}

// The image path goes into the section list as given. WriteAll passes "../sim/" and the image's
// name, which leads from this text's place in gen/ to the saved image, so moving either directory
// means changing that argument.
std::string BoardFiles::DriverLibDescription(const std::string& image) const {
  const DriverSetup& d = board_.driver;
  const std::string key = DriverKey();
  return "; krvdatgen description of FlashDrv_KRV.dat for the simulated board " + name_ + ", generated from its board file.\n"
         "[/]\nSignature = str:ZEB_FLASHLIB_1.0\nVersion = str:1.0\n\n"
         "[Intern]\n\n[Intern/" + key + "]\n\n[Intern/" + key + "/FLASH]\n\n"
         "[Intern/" + key + "/FLASH/Def]\nTitle = str:Simulated flash driver (" + name_ + ")\n"
         "Version = str:" + std::to_string(DriverImage::kVersion) + ".0\nCRCCap = int:1\n"
         "DrvStart = int:" + Hex(DriverStart(), 8) + "\nTrBufStart = int:" + Hex(d.trbufStart, 8) + "\n"
         "TrBufSize = int:" + Hex(d.trbufSize) + "\nSecList = seclist:" + Hex(DriverStart(), 8) + ":" + image + "\n";
}

std::string BoardFiles::TargetsLibDescription() const {
  std::string text;
  // Puts the whole configuration into one line of hex digits, two for each byte: a newline becomes
  // 0A and "[" becomes 5B. The unsigned char matters: a negative char would widen to sixteen
  // digits and break the pairing. substr(2) drops the 0x prefix.
  for (const unsigned char c : Cfg()) text += Hex(c, 2).substr(2);
  return "; krvdatgen description of Targets.dat for the simulated board " + name_ + ", generated from its board file.\n"
         "[/]\nSignature = str:ZEB_TARGETS_1.0\n\n[Files]\n\n[Files/Simulated boards]\n\n"
         "[Files/Simulated boards/" + name_ + "]\nDescription = str:Simulated board " + name_ + "#" + Mcu() +
         ", generated from its board file\nText = bin:" + text + "\n";
}

bool BoardFiles::WriteAll(const std::string& boardPath, const std::string& out, std::string* error) const {
  namespace fs = std::filesystem;
  // Checked before anything is created, so a refused board leaves no partial output, and the row 0
  // fallback of Core() isn't reached from here.
  if (CoreFamilyOf(board_) == nullptr) return *error = "the generator has no files for the board's core", false;
  const fs::path root = fs::absolute(out).lexically_normal();
  std::error_code ec;
  fs::create_directories(root / "sim", ec);
  const std::string image = ImageName();
  const fs::path copy = root / "sim" / (name_ + ".ini");
  // If the board file given is already the copy in sim/, it is left as it is; otherwise BoardCopy
  // could add an image line to the caller's own file. When the copy doesn't exist yet, equivalent
  // returns false and the copy is made.
  if (!fs::equivalent(boardPath, copy, ec)) {
    std::ifstream in(boardPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) return *error = "cannot read " + boardPath, false;
    if (!WriteFile(copy, BoardCopy(text.str()), error)) return false;
  }
  if (!DriverImage::Build(Core().driver).Save((root / "sim" / image).string(), error)) return false;
  std::string rootText = root.string();
  // A path such as "out/" keeps its trailing slash through lexically_normal, and KrvIni would then
  // write double slashes. The length test keeps a bare "/" from becoming empty.
  if (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();
  // The chain stops at the first write that fails, and that write's message is the one reported.
  // Files written before it stay on disk. WriteSerial runs last, and only for a board with a
  // serial boot.
  return WriteFile(root / "Targets" / (name_ + ".cfg"), Cfg(), error) &&
         WriteFile(root / "krv.ini", KrvIni(rootText), error) &&
         WriteFile(root / "examples" / (name_ + "-demo.hex"), DemoImage::IntelHex(DemoImage::Build(board_)), error) &&
         WriteFile(root / "gen" / (name_ + "-types.txt"), TypesDescription(), error) &&
         WriteFile(root / "gen" / (name_ + "-flashdrv.txt"), DriverLibDescription("../sim/" + image), error) &&
         WriteFile(root / "gen" / (name_ + "-targets.txt"), TargetsLibDescription(), error) &&
         (!Serial() || WriteSerial(rootText, error));
}

}  // namespace sim::gen
