#include "sim/Model.h"

#include <fstream>
#include <map>
#include <sstream>

#include "sim/IntelHex.h"

namespace sim {

Model::Model(const Board& b)
    : board(b),
      bus(board, faults, trace),
      core(board, bus, trace),
      driver(board, bus, faults, trace),
      ap(bus, trace, board.romTable),
      dp(ap, faults, trace),
      io(board, bus, faults, trace),
      vgl(board, trace),
      zircel(board, bus, vgl, faults, trace),
      bravel(board, bus, trace),
      link(board, bravel, faults, trace),
      chain(board, dp, io, faults, trace),
      qlk(board, chain.At(0), io, faults, trace),
      qlkWire(board, qlk, trace),
      chip(board, chain, trace),
      bridge(chip, faults, trace) {
  core.SetRunHook(&driver);
  bridge.onBatch = [this] {
    core.ProbeBatch();
    if (board.zircel.present) zircel.ProbeBatch();
  };
  chip.onSystemReset = [this](bool asserted) {
    probeReset_ = asserted;
    ApplyReset();
  };
  chip.onHold = [this](bool low) { io.SetHoldLine(low); };
  chip.onTckRise = [this] { io.TckPinRise(); };
  io.engineClocks = [this] { return chip.At(0).mpsse->Clocks(); };
  io.tckHz = [this] { return chip.At(0).mpsse->TckHz(); };
  if (HasQlk()) chip.At(0).mpsse->SetQlk(&qlkWire);
  if (board.chain == Board::Chain::Maker) {
    bus.Attach(vgl.Base(), BusMasterBlock::kSize, &vgl,
               [this](uint32_t offset, bool write) { return vgl.Maps(offset, write); });
    bus.writeGuard = [this](uint32_t addr) { return vgl.WriteAllowed(addr); };
    io.onReset = [this](bool halt, bool inReset, const char* why) { ResetDevice(halt, inReset, why); };
    io.onStart = [this](bool halt, const char* why) { StartCore(halt, why); };
    vgl.onRequest = [this](bool system, bool asserted) {
      (system ? systemRequest_ : appRequest_) = asserted;
      const char* why = system ? "system reset request" : "application reset request";
      if (asserted) ResetDevice(false, true, why);
      else if (io.Core() != IoClientBlock::CoreState::InReset && io.Core() != IoClientBlock::CoreState::Held)
        StartCore(false, why);
    };
  }
  if (board.zircel.present) {
    bus.Attach(board.zircel.regsBase, ZircelCore::kWindow, &zircel,
               [this](uint32_t offset, bool) { return zircel.Maps(offset); });
    io.coreHalted = [this] { return zircel.Halted(); };
  }
  if (board.bravel.present) {
    chain.Maker()->SetLink(&link);
    chip.onModeLine = [this](bool low) { bravel.SetModeLine(low); };
  }
}

void Model::ResetDevice(bool halt, bool inReset, const char* why) {
  vgl.Reset();
  if (board.zircel.present)
    zircel.Reset(halt || vgl.HaltAfterReset(), inReset || systemRequest_ || appRequest_, why);
}

void Model::StartCore(bool halt, const char* why) {
  if (board.zircel.present && !systemRequest_ && !appRequest_) zircel.Release(halt || vgl.HaltAfterReset(), why);
}

void Model::SetHdlReset(bool asserted) {
  hdlReset_ = asserted;
  ApplyReset();
}

void Model::PulseReset() {
  pulseReset_ = true;
  ApplyReset();
  pulseReset_ = false;
  ApplyReset();
}

void Model::ApplyReset() {
  const bool asserted = probeReset_ || hdlReset_ || pulseReset_;
  dp.SetSystemReset(asserted);
  core.SetResetPin(asserted);
  io.SetResetPin(asserted);
  qlk.SetResetLine(asserted);
  if (board.bravel.present) bravel.SetResetPin(asserted);
}

bool Model::Start(std::string* error) {
  if (!board.image.empty()) {
    std::string path = board.image[0] == '/' ? board.image : board.folder + "/" + board.image;
    if (!LoadFlash(path, error)) return false;
  }
  if (!board.driver.image.empty()) {
    const std::string& name = board.driver.image;
    DriverImage image;
    if (!image.Load(name[0] == '/' ? name : board.folder + "/" + name, error)) return false;
    driver.SetImage(std::move(image));
  }
  for (const auto& f : board.faults)
    if (!ApplyFault(f.first, f.second, error)) return false;
  core.PowerOn();  // again, now that the vector table is in flash
  if (board.chain == Board::Chain::Maker) io.PowerOn();
  if (board.bravel.present) bravel.PowerOn();
  return true;
}

bool Model::LoadFlash(const std::string& path, std::string* error) {
  std::vector<uint8_t>& flash = bus.Flash();
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".hex") == 0) {
    std::map<uint32_t, uint8_t> bytes;
    if (!ReadIntelHex(path, &bytes, error)) return false;
    for (const auto& [addr, value] : bytes) {
      if (addr < bus.FlashBase() || addr - bus.FlashBase() >= flash.size()) {
        *error = "image byte outside the flash";
        return false;
      }
    }
    std::fill(flash.begin(), flash.end(), 0xFF);
    for (const auto& [addr, value] : bytes) flash[addr - bus.FlashBase()] = value;
    return true;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) return *error = "cannot open " + path, false;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (data.size() > flash.size()) return *error = "image larger than the flash", false;
  std::fill(flash.begin(), flash.end(), 0xFF);
  std::copy(data.begin(), data.end(), flash.begin());
  return true;
}

bool Model::ApplyFault(const std::string& name, const std::string& args, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  std::istringstream in(args);
  std::vector<std::string> a;
  for (std::string w; in >> w;) a.push_back(w);
  auto number = [&](size_t i, uint64_t def, uint64_t max, uint64_t* out) {
    if (i >= a.size()) return *out = def, true;
    return ParseNumber(a[i], out) && *out <= max;
  };
  uint64_t n = 0, m = 0;
  if (name == "clear") {
    faults = Faults{};
    return true;
  }
  // Faults that count the next N events ("NAME [N]", 1 by default) and faults that are on or off
  // ("NAME [on|off]", on by default).
  const std::map<std::string, unsigned*> counted = {
      {"qlk-crc", &faults.qlkCrc},   {"qlk-silent", &faults.qlkSilent},     {"qlk-late", &faults.qlkLate},
      {"io-no-ack", &faults.ioNoAck}, {"io-bad-echo", &faults.ioBadEcho},     {"mon-checksum", &faults.monChecksum},
      {"mon-echo", &faults.monEcho},  {"no-halt", &faults.noHalt}};
  if (auto it = counted.find(name); it != counted.end()) {
    if (a.size() > 1 || !number(0, 1, 1000000, &n)) return *error = name + " [N]", false;
    *it->second = static_cast<unsigned>(n);
    return true;
  }
  const std::map<std::string, bool*> switched = {{"no-dap-in-reset", &faults.noDapInReset},
                                                 {"mon-silent", &faults.monSilent}};
  if (auto it = switched.find(name); it != switched.end()) {
    if (a.size() > 1 || (a.size() == 1 && a[0] != "on" && a[0] != "off")) return *error = name + " [on|off]", false;
    *it->second = a.empty() || a[0] == "on";
    return true;
  }
  if (name == "link-lost") {
    // link-lost [write|read|queue|any] [N]: the N-th such call fails with status 4.
    size_t i = 0;
    std::string op = "write";
    if (!a.empty() && (a[0] == "write" || a[0] == "read" || a[0] == "queue" || a[0] == "any")) op = a[i++];
    if (!number(i, 1, 1000000, &n)) return *error = "link-lost [write|read|queue|any] [N]", false;
    faults.linkLostOp = op;
    faults.linkLostAfter = static_cast<unsigned>(n);
    return true;
  }
  if (name == "short-read") {
    if (a.empty() || !number(0, 0, 0xFFFFFFFF, &n) || !number(1, 1, 1000000, &m))
      return *error = "short-read MAX [COUNT]", false;
    faults.shortReadMax = static_cast<uint32_t>(n);
    faults.shortReadCount = static_cast<unsigned>(m);
    return true;
  }
  if (name == "tdo-stuck") {
    if (a.size() != 1 || (a[0] != "0" && a[0] != "1" && a[0] != "off")) return *error = "tdo-stuck 0|1|off", false;
    faults.tdoStuck = a[0] == "off" ? -1 : a[0] == "1";
    return true;
  }
  if (name == "locked") {
    if (a.size() != 1 || (a[0] != "on" && a[0] != "off")) return *error = "locked on|off", false;
    io.SetLocked(a[0] == "on");
    return true;
  }
  if (name == "long-op") {
    if (a.size() != 1 || !number(0, 0, 100000, &n)) return *error = "long-op WORDS (at most 100000)", false;
    faults.longOpWords = static_cast<int>(n);
    return true;
  }
  if (name == "dap-wait") {
    if (!number(0, 1, 1000000, &n)) return *error = "dap-wait [N]", false;
    faults.dapWait = static_cast<unsigned>(n);
    return true;
  }
  if (name == "bus-fault") {
    if (a.size() == 1 && a[0] == "clear") {
      faults.busFaults.clear();
      return true;
    }
    // bus-fault ADDR [LEN [COUNT]] [after ARM]: armed by the first access that touches ARM.
    uint64_t count = 0, armAt = 0;
    const bool armed = !(a.size() >= 3 && a[a.size() - 2] == "after");
    if (!armed) {
      if (!ParseNumber(a.back(), &armAt) || armAt > 0xFFFFFFFF)
        a.clear();
      else
        a.resize(a.size() - 2);
    }
    if (a.size() < 1 || a.size() > 3 || !number(0, 0, 0xFFFFFFFF, &n) || !number(1, 1, 0x100000000ULL, &m) || m == 0 ||
        !number(2, 0, 1000000, &count))
      return *error = "bus-fault ADDR [LEN [COUNT]] [after ADDR] | bus-fault clear", false;
    faults.busFaults.push_back({static_cast<uint32_t>(n), static_cast<uint32_t>(std::min<uint64_t>(m, 0xFFFFFFFF)),
                                static_cast<unsigned>(count), armed, static_cast<uint32_t>(armAt)});
    return true;
  }
  if (name == "drv-result" || name == "drv-slow") {
    // drv-result CMD CODE [COUNT]; drv-slow CMD MS [COUNT] | drv-slow CMD off
    bool result = name == "drv-result";
    uint16_t cmd;
    const char* usage = result ? "drv-result CMD CODE [COUNT]" : "drv-slow CMD MS [COUNT] | drv-slow CMD off";
    if (a.size() < 2 || a.size() > 3 || !FlashDriver::CommandCode(a[0], &cmd)) return *error = usage, false;
    if (!result && a[1] == "off" && a.size() == 2) {
      faults.driverTimes.erase(cmd);
      return true;
    }
    if (!number(1, 0, result ? 0xFFFF : 3600000, &n) || !number(2, result ? 1 : 0, 1000000, &m))
      return *error = usage, false;
    if (result) faults.driverResults[cmd] = {static_cast<uint16_t>(n), static_cast<unsigned>(m)};
    else faults.driverTimes[cmd] = {n * 1000, static_cast<unsigned>(m)};
    return true;
  }
  if (name == "drv-bitflip" || name == "drv-hang") {
    if (a.size() > 1 || !number(0, 1, 1000000, &n)) return *error = name + " [COUNT]", false;
    (name == "drv-hang" ? faults.driverHangs : faults.driverBitFlips) = static_cast<unsigned>(n);
    return true;
  }
  if (name == "drv-protect") {
    if (a.size() != 1 || !number(0, 0, 0xFFFF, &n) || !driver.ProtectSector(static_cast<uint32_t>(n)))
      return *error = "drv-protect SECTOR (an index of the board's sectors)", false;
    return true;
  }
  *error = "unknown fault " + name;
  return false;
}

std::string Model::StateText() {
  Tick();
  std::ostringstream out;
  char buf[64];
  out << "tap=";
  for (size_t i = 0; i < chain.Size(); ++i) out << (i ? "," : "") << TapStateName(chain.At(i).State());
  out << " ir=";
  for (size_t i = 0; i < chain.Size(); ++i) {
    snprintf(buf, sizeof buf, "%s0x%X", i ? "," : "", chain.At(i).Instruction());
    out << buf;
  }
  if (MakerTap* maker = chain.Maker()) {
    out << " active=" << (maker->Active() ? 1 : 0);
    out << " nsrst=" << (chip.SystemResetAsserted() ? 1 : 0) << " ntrst=" << (chip.TrstAsserted() ? 1 : 0);
    out << " " << io.StateText();
    if (HasQlk()) out << " " << qlk.StateText();
    if (board.bravel.present) out << " " << bravel.StateText() << " " << link.StateText();
    if (board.zircel.present) out << " " << zircel.StateText();
  } else {
    snprintf(buf, sizeof buf, " ctrlstat=0x%08X select=0x%08X", dp.CtrlStat(), dp.Select());
    out << buf;
    snprintf(buf, sizeof buf, " csw=0x%08X tar=0x%08X", ap.Csw(), ap.Tar());
    out << buf;
    out << " nsrst=" << (chip.SystemResetAsserted() ? 1 : 0) << " ntrst=" << (chip.TrstAsserted() ? 1 : 0);
    out << " " << core.StateText();
  }
  Mpsse& m = *chip.At(0).mpsse;
  snprintf(buf, sizeof buf, " tck_hz=%.0f divisor=%u", m.TckHz(), m.Divisor());
  out << buf;
  out << " channels=";
  for (size_t i = 0; i < chip.ChannelCount(); ++i)
    out << (i ? "," : "") << static_cast<char>('A' + i) << ":" << (chip.At(i).open ? "open" : "closed");
  const Counters& c = trace.counters;
  out << " tck=" << c.tckCycles << " usb_writes=" << c.usbWrites << " usb_reads=" << c.usbReads
      << " round_trips=" << c.usbRoundTrips << " drw_bytes=" << c.drwBytes << " drv_cmds=" << c.drvCmds
      << " flash_busy_us=" << c.flashBusyUs << " " << driver.StateText() << " trace=" << trace.LevelText();
  return out.str();
}

}  // namespace sim
