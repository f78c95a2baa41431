/*
 * Builds a simulated board from its bus, cores, probe chip and wires, joins them by callbacks, and
 * turns fault commands and state queries into work on those parts. The constructor attaches
 * register windows to the bus and installs the hooks; Start then loads the images, configures USB,
 * applies the board's faults and powers the cores on. During a run the bridge's batch hook moves
 * the cores forward. The probe, the HDL side and a pulse each own a reset flag, which ApplyReset
 * merges into one line. Two more flags keep the reset requests of the bus-master block and hold
 * the 32-bit cores in reset until both are gone.
 */
#include "sim/Model.h"

#include <fstream>
#include <map>
#include <sstream>

#include "sim/IntelHex.h"

namespace sim {

// The parts hold references to one another and the hooks capture `this`, so the model must stay at
// one address for its whole life. C++ initialises members in the order the class declares them,
// not the order of this list; `qlk` calls chain.At(0) here, so `chain` has to be declared before
// it.
Model::Model(const Board& b)
    : board(b),
      bus(board, faults, trace),
      core(board, bus, trace),
      driver(board, bus, faults, trace),
      serial(board, bus, driver, faults, trace),
      ap(bus, trace, board.romTable),
      dp(ap, faults, trace),
      io(board, bus, faults, trace),
      ostrel(board, bus, io, trace),
      vgl(board, trace),
      zircel(board, bus, vgl, faults, trace),
      pvx(board, bus, trace),
      stm(board, trace),
      bravel(board, bus, trace),
      link(board, bravel, faults, trace),
      chain(board, dp, io, faults, trace),
      qlk(board, chain.At(0), io, faults, trace),
      qlkWire(board, qlk, trace),
      xwpWire(board, qlk, faults, trace),
      chip(board, chain, trace),
      bridge(chip, faults, trace),
      usb(*this) {
  core.SetRunHook(&driver);
  if (serial.Present() && serial.Setup().carrier == SerialSetup::Carrier::Pin && HasXwp()) {
    // The serial target on the probe's pin: the UART's bytes at its rate, the answer collected.
    xwpWire.uartTarget = [this](const std::vector<uint8_t>& in) {
      std::vector<uint8_t> answer;
      serial.onSend = [&answer](const std::vector<uint8_t>& bytes) {
        answer.insert(answer.end(), bytes.begin(), bytes.end());
      };
      serial.SetHostRate(board.xwp.uartBaud);
      for (uint8_t b : in) serial.Receive(b);
      // The sink refers to the local `answer`, so it is removed before the return; a later send
      // would otherwise write into a vector that no longer exists.
      serial.onSend = nullptr;
      return answer;
    };
  }
  // A Power() other than 0 counts as low power, as `bravel.lowPower` below also has it, and the
  // 32-bit cores then get no batch. The Cortex-M core gets its batch in either case.
  bridge.onBatch = [this] {
    core.ProbeBatch();
    if (board.zircel.present && io.Power() == 0) ZircelBatch();
    if (ostrel.Present()) ostrel.ProbeBatch();
  };
  // Only the probe's own flag changes here. Releasing it does not free the line while another
  // source still asserts it.
  chip.onSystemReset = [this](bool asserted) {
    probeReset_ = asserted;
    ApplyReset();
  };
  chip.onHold = [this](bool low) { io.SetHoldLine(low); };
  chip.onTckRise = [this] { io.TckPinRise(); };
  io.engineClocks = [this] { return chip.At(0).mpsse->Clocks(); };
  // On the XWP pin the device's own bit rate counts, not the probe's sampling clock.
  io.tckHz = [this] { return chip.At(0).mpsse->OnXwp() ? xwpWire.BitHz() : chip.At(0).mpsse->TckHz(); };
  if (ostrel.Present()) {
    io.pageHook = &ostrel;
    ostrel.SetRunHook(&driver);
  }
  if (HasQlk()) chip.At(0).mpsse->SetQlk(&qlkWire);
  if (HasXwp()) chip.At(0).mpsse->SetXwp(&xwpWire);
  if (board.chain == Board::Chain::Maker) {
    bus.Attach(vgl.Base(), BusMasterBlock::kSize, &vgl,
               [this](uint32_t offset, bool write) { return vgl.Maps(offset, write); });
    bus.writeGuard = [this](uint32_t addr) { return vgl.WriteAllowed(addr); };
    io.onReset = [this](bool halt, bool inReset, const char* why) { ResetDevice(halt, inReset, why); };
    io.onStart = [this](bool halt, const char* why) { StartCore(halt, why); };
    // The flag is stored first because ResetDevice and StartCore both read it. If both requests
    // are asserted and the system one goes away, StartCore still finds the application flag set
    // and does nothing; the release of the second request starts the cores. A core that the I/O
    // client block itself keeps in reset or held is left to that block.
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
    // These two answers differ on boards with several cores: coreHalted speaks for core 0 alone,
    // while the status bits may cover all of them.
    io.coreHalted = [this] { return zircel.Halted(); };
    io.coreStatusBits = [this] { return ZircelHaltBits(); };
    io.resetCodes = true;
    zircel.SetRunHook(&driver);
    // Core 0 is the member `zircel`, so the loop starts at 1 and core n ends up in slaves[n - 1].
    for (unsigned n = 1; n < board.zircel.cores; ++n) {
      slaves.push_back(std::make_unique<ZircelCore>(board, bus, vgl, faults, trace, n));
      // The bus and the callback keep this raw pointer. The unique_ptr leaves the core where it is
      // when the vector grows, so the pointer stays good.
      ZircelCore* c = slaves.back().get();
      bus.Attach(c->WindowBase(), ZircelCore::kWindow, c, [c](uint32_t offset, bool) { return c->Maps(offset); });
      c->SetRunHook(&driver);
    }
    // Creates a one-word register with a four-byte window of its own. Only offset 0 answers, so a
    // transfer that starts at one of the other three bytes is not taken.
    const auto side = [this](ZircelSideWord::Kind kind, uint32_t addr, uint32_t value) {
      sideWords.push_back(std::make_unique<ZircelSideWord>(kind, addr, value, trace));
      bus.Attach(addr, 4, sideWords.back().get(), [](uint32_t offset, bool) { return offset == 0; });
    };
    using G = ZircelSetup::Generation;
    if (board.zircel.generation == G::V12 || board.zircel.generation == G::V13)
      side(ZircelSideWord::Kind::Identification, 0xF0000074, board.zircel.idWord);
    for (uint32_t addr : board.zircel.cacheWords) side(ZircelSideWord::Kind::Cache, addr, 0);
    if (zircel.OneX()) {
      // The break service request word below the window.
      sideWords.push_back(std::make_unique<ZircelSideWord>(ZircelSideWord::Kind::Plain, board.zircel.regsBase - 0x44, 0,
                                                           trace, "SBSRC"));
      bus.Attach(board.zircel.regsBase - 0x44, 4, sideWords.back().get(),
                 [](uint32_t offset, bool) { return offset == 0; });
    }
    // Address 0 means that the board has no such word. The value handed over is a number of polls,
    // not the word's contents.
    if (board.zircel.flashReady)
      side(ZircelSideWord::Kind::FlashReady, board.zircel.flashReady, board.zircel.flashReadyPolls);
    // The older cores' protected registers are guarded by the watchdog word pair.
    if (board.maker.hasWatchdog && (board.zircel.generation == G::V12 || board.zircel.generation == G::V13))
      vgl.guardOpen = [this] { return !io.Registers().WatchdogProtected(); };
    if (zircel.OneX() || board.zircel.cores > 1) {
      localAlias = std::make_unique<LocalAlias>(bus, !zircel.OneX());
      LocalAlias* alias = localAlias.get();
      bus.Attach(alias->Base(), alias->Size(), alias,
                 [alias](uint32_t offset, bool write) { return alias->Maps(offset, write); });
    }
    // Both trigger hooks walk the cores until Zircel(n) returns null, so they also cover cores
    // added to `slaves`.
    vgl.triggers.onStart = [this] {
      for (unsigned n = 0; ZircelCore* c = Zircel(n); ++n)
        if (vgl.triggers.Armed(n)) c->StartTrigger();
    };
    // Bit n of `group` stands for core n: 0x5 breaks cores 0 and 2 and leaves core 1 running. Bits
    // beyond the last core have no effect.
    vgl.triggers.onBreak = [this](unsigned group) {
      for (unsigned n = 0; ZircelCore* c = Zircel(n); ++n)
        if ((group >> n) & 1U) c->BreakTrigger();
    };
  }
  if (board.pvx.present) {
    bus.Attach(board.pvx.regsBase, PvxCoprocessor::kSize, &pvx,
               [](uint32_t offset, bool) { return PvxCoprocessor::Maps(offset); });
    // Any of the four byte offsets answers here, unlike the side words above, which answer at
    // offset 0 only.
    bus.Attach(board.pvx.srn, 4, &pvx.srn, [](uint32_t offset, bool) { return offset < 4; });
  }
  if (board.stm.present)
    bus.Attach(board.stm.base, SystemTimer::kSize, &stm,
               [](uint32_t offset, bool write) { return SystemTimer::Maps(offset, write); });
  if (board.bravel.present) {
    // Maker() is null on a chain without the maker's TAP, so a board with `bravel` must also have
    // that chain.
    chain.Maker()->SetLink(&link);
    chip.onModeLine = [this](bool low) { bravel.SetModeLine(low); };
    bravel.lowPower = [this] { return io.Power() != 0; };
  }
}

// The bus-master block is reset before HaltAfterReset() is asked, so the cores get the answer it
// gives after its own reset. The request flags are not cleared here: a reset with `inReset` false
// still leaves the cores in reset while a request stands.
void Model::ResetDevice(bool halt, bool inReset, const char* why) {
  vgl.Reset();
  ostrel.Reset();
  if (board.zircel.present)
    for (unsigned n = 0; ZircelCore* c = Zircel(n); ++n)
      c->Reset(halt || vgl.HaltAfterReset(), inReset || systemRequest_ || appRequest_, why);
  if (board.pvx.present) pvx.Reset();
  if (board.stm.present) stm.Reset();
  for (auto& w : sideWords) w->Reset();
}

// Does nothing while either request flag is set, so a caller need not check them. The release
// comes later, from the request hook in the constructor.
void Model::StartCore(bool halt, const char* why) {
  if (board.zircel.present && !systemRequest_ && !appRequest_)
    for (unsigned n = 0; ZircelCore* c = Zircel(n); ++n) c->Release(halt || vgl.HaltAfterReset(), why);
}

// Each field brings its own leading space, and StateText appends the result without one. Fields
// that the board does not have are left out rather than printed as 0.
std::string Model::ZircelBoardState() {
  std::string out;
  char buf[64];
  unsigned requests = 0;
  bool cache = false;
  // The requests of all cache words are added up: two words with 3 and 1 requests give
  // icache_inval=4.
  for (const auto& w : sideWords)
    if (w->WordKind() == ZircelSideWord::Kind::Cache) cache = true, requests += w->Requests();
  if (cache) out += " icache_inval=" + std::to_string(requests);
  if (board.maker.hasWatchdog) out += std::string(" wdt_disabled=") + (io.Registers().WatchdogDisabled() ? "1" : "0");
  if (!board.zircel.firstGeneration) {
    snprintf(buf, sizeof buf, " trace_route=0x%02X", vgl.Control() & 0xFFU);
    out += buf;
  }
  return out;
}

namespace {

// The cores that run a board's program, one row each, in the order they are looked for: the first
// one the board has takes the program's data accesses. The Cortex-M core is always there.
struct ProgramCoreRow {
  bool (*present)(const Model& m);
  const char* (*access)(Model& m, uint32_t addr, unsigned size, bool write, uint32_t* value);
  Layer layer;
};
// Lambdas without captures convert to plain function pointers, which lets the table be constexpr;
// that is why each row is given the model as an argument. The last row matches any board, so a new
// core has to go above it.
constexpr ProgramCoreRow kProgramCores[] = {
    {[](const Model& m) { return m.board.zircel.present; },
     [](Model& m, uint32_t a, unsigned n, bool w, uint32_t* v) { return m.zircel.DataAccess(a, n, w, v); },
     Layer::Core32},
    {[](const Model& m) { return m.ostrel.Present(); },
     [](Model& m, uint32_t a, unsigned n, bool w, uint32_t* v) { return m.ostrel.DataAccess(a, n, w, v); },
     Layer::Core},
    {[](const Model&) { return true; },
     [](Model& m, uint32_t a, unsigned n, bool w, uint32_t* v) { return m.core.DataAccess(a, n, w, v); }, Layer::Core},
};

}  // namespace

const char* Model::ProgramDataAccess(uint32_t addr, unsigned size, bool write, uint32_t* value, Layer* layer) {
  for (const ProgramCoreRow& row : kProgramCores)
    if (row.present(*this)) {
      *layer = row.layer;
      return row.access(*this, addr, size, write, value);
    }
  // Reached only if no row matches, which the catch-all row at the end of the table prevents.
  // `layer` would then be left unset.
  return "no core";
}

// Returning null past the last core is what ends the `for` loops over the cores. With three cores
// `slaves` holds two: n = 2 gives slaves[1], and n = 3 gives null. A board without these cores
// yields null at once.
ZircelCore* Model::Zircel(unsigned n) {
  if (!board.zircel.present) return nullptr;
  if (n == 0) return &zircel;
  return n - 1 < slaves.size() ? slaves[n - 1].get() : nullptr;
}

// In the Core setting only core 0 counts, with bit 0x1000. Otherwise each core has its own bit
// from 0x400 upwards: cores 0 and 2 halted give 0x400 | 0x1000 = 0x1400. Sixteen bits have room
// for cores 0 to 5.
uint16_t Model::ZircelHaltBits() {
  if (board.zircel.haltBits == ZircelSetup::HaltBits::None) return 0;
  if (board.zircel.haltBits == ZircelSetup::HaltBits::Core) return zircel.Halted() ? 0x1000 : 0;
  uint16_t bits = 0;
  for (unsigned n = 0; ZircelCore* c = Zircel(n); ++n)
    if (c->Halted()) bits = static_cast<uint16_t>(bits | (0x400U << n));
  return bits;
}

void Model::ZircelBatch() {
  // Taken before the cores advance, so that the timer learns whether core 0 was running when the
  // batch began, not whether it still runs at its end.
  const bool masterRan = zircel.Running();
  for (unsigned n = 0; ZircelCore* c = Zircel(n); ++n) c->ProbeBatch();
  if (board.pvx.present) pvx.ProbeBatch();
  if (board.stm.present) stm.ProbeBatch(masterRan);
}

void Model::SetHdlReset(bool asserted) {
  hdlReset_ = asserted;
  ApplyReset();
}

// Applies the line twice, once asserted and once without the pulse. If the probe or the HDL side
// holds reset at that time, the second call leaves the line asserted and no release is seen.
void Model::PulseReset() {
  pulseReset_ = true;
  ApplyReset();
  pulseReset_ = false;
  ApplyReset();
}

// The line is asserted while at least one source asserts it, and each part is told the combined
// level, not the source. Every change of a flag must be followed by a call to this method. A call
// with the line already asserted passes the level on again, and resets the serial target again
// too.
void Model::ApplyReset() {
  const bool asserted = probeReset_ || hdlReset_ || pulseReset_;
  dp.SetSystemReset(asserted);
  core.SetResetPin(asserted);
  io.SetResetPin(asserted);
  qlk.SetResetLine(asserted);
  if (board.bravel.present) bravel.SetResetPin(asserted);
  // A reset brings the serial target's bootstrap loader back.
  if (asserted && serial.Present()) serial.Reset("reset line");
}

// The order matters: flash is filled before the cores power on, since the core takes its vector
// table from there, and the faults are in place by then too. The first step that fails ends the
// start and leaves the later ones undone.
bool Model::Start(std::string* error) {
  // The comma form stores the message and then returns false. `error` must therefore not be null
  // here or in LoadFlash, whereas ApplyFault accepts null.
  if (!serial.SetupError().empty()) return *error = serial.SetupError(), false;
  if (!board.image.empty()) {
    // A path that begins with a slash is used as it is; any other is taken relative to the board's
    // folder. The driver image below follows the same rule.
    std::string path = board.image[0] == '/' ? board.image : board.folder + "/" + board.image;
    if (!LoadFlash(path, error)) return false;
  }
  if (!board.driver.image.empty()) {
    const std::string& name = board.driver.image;
    DriverImage image;
    if (!image.Load(name[0] == '/' ? name : board.folder + "/" + name, error)) return false;
    driver.SetImage(std::move(image));
  }
  if (!usb.Configure(error)) return false;
  for (const auto& f : board.faults)
    if (!ApplyFault(f.first, f.second, error)) return false;
  core.PowerOn();  // again, now that the vector table is in flash
  if (board.chain == Board::Chain::Maker) io.PowerOn();
  if (board.bravel.present) bravel.PowerOn();
  return true;
}

// The name's ending chooses the format: ".hex" in lower case is read as Intel HEX, anything else
// as raw bytes placed from the start of flash. Both ways check the whole image before they touch
// the array, so a refused image leaves the old contents.
bool Model::LoadFlash(const std::string& path, std::string* error) {
  std::vector<uint8_t>& flash = bus.Flash();
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".hex") == 0) {
    std::map<uint32_t, uint8_t> bytes;
    if (!ReadIntelHex(path, &bytes, error)) return false;
    for (const auto& [addr, value] : bytes) {
      // The offset is compared with the size, so with 0x1000 bytes of flash 0xFFF is the last one
      // accepted. A single byte outside refuses the whole image.
      if (addr < bus.FlashBase() || addr - bus.FlashBase() >= flash.size()) {
        *error = "image byte outside the flash";
        return false;
      }
    }
    // Bytes that the image does not name become 0xFF, including those left by an earlier load.
    std::fill(flash.begin(), flash.end(), 0xFF);
    for (const auto& [addr, value] : bytes) flash[addr - bus.FlashBase()] = value;
    return true;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) return *error = "cannot open " + path, false;
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (data.size() > flash.size()) return *error = "image larger than the flash", false;
  std::fill(flash.begin(), flash.end(), 0xFF);
  std::copy(data.begin(), data.end(), flash.begin());
  return true;
}

// Splits `args` at white space and lets the branch for `name` check the number and range of the
// words. Values are stored only after all checks have passed, so a refused command leaves the
// faults as they were and puts the usage text in `error`.
bool Model::ApplyFault(const std::string& name, const std::string& args, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  std::istringstream in(args);
  std::vector<std::string> a;
  for (std::string w; in >> w;) a.push_back(w);
  // Reads word i into `out`. A missing word gives the default, which is not compared with `max`; a
  // word that is present must parse and not exceed it. The branches chain these calls with ||, so
  // the values are filled in while the condition is evaluated.
  auto number = [&](size_t i, uint64_t def, uint64_t max, uint64_t* out) {
    if (i >= a.size()) return *out = def, true;
    return ParseNumber(a[i], out) && *out <= max;
  };
  uint64_t n = 0, m = 0;
  if (name == "clear") {
    // Assigns into the existing object, so the parts that hold a reference to it see the cleared
    // values at once.
    faults = Faults{};
    return true;
  }
  // Faults that count the next N events ("NAME [N]", 1 by default) and faults that are on or off
  // ("NAME [on|off]", on by default).
  const std::map<std::string, unsigned*> counted = {
      {"qlk-crc", &faults.qlkCrc},       {"qlk-silent", &faults.qlkSilent},    {"qlk-late", &faults.qlkLate},
      {"io-no-ack", &faults.ioNoAck},    {"io-bad-echo", &faults.ioBadEcho},   {"mon-checksum", &faults.monChecksum},
      {"mon-echo", &faults.monEcho},     {"no-halt", &faults.noHalt},          {"xwp-glitch", &faults.xwpGlitch},
      {"xwp-silent", &faults.xwpSilent}, {"in-monitor", &faults.inMonitor},    {"usb-fail", &faults.usbFail},
      {"usb-gone", &faults.usbGone},     {"box-bad-head", &faults.boxBadHead}, {"box-split", &faults.boxSplit},
      {"box-filler", &faults.boxFiller}, {"mon-sum", &faults.monSum},          {"bsl-checksum", &faults.bslChecksum},
      {"box-babble", &faults.boxBabble}};
  // The new count replaces the old one and is not added to it: "qlk-crc" stores 1, "qlk-crc 3"
  // stores 3, and "qlk-crc 0" sets the count back to 0.
  if (auto it = counted.find(name); it != counted.end()) {
    if (a.size() > 1 || !number(0, 1, 1000000, &n)) return *error = name + " [N]", false;
    *it->second = static_cast<unsigned>(n);
    return true;
  }
  if (name == "ser-garble") {
    // ser-garble [N] [AFTER]: the serial target's next N bytes to the host, after AFTER bytes.
    if (a.size() > 2 || !number(0, 1, 1000000, &n) || !number(1, 0, 1000000, &m))
      return *error = "ser-garble [N] [AFTER]", false;
    faults.serGarble = static_cast<unsigned>(n);
    faults.serGarbleAfter = static_cast<unsigned>(m);
    return true;
  }
  if (name == "flash-fail") {
    // flash-fail CMD [N]: the next N probe commands CMD (open, select, erase, ...) fail.
    uint32_t command = 0;
    // The test for no words comes first because a[0] is read right after it.
    if (a.empty() || a.size() > 2 || !UsbProbeFirmware::CommandByName(a[0], &command) || !number(1, 1, 1000000, &n))
      return *error = "flash-fail open|select|erase|send|write|close|block-open|block-write|finish|leave|core [N]",
             false;
    faults.probeFlashFail[command] = static_cast<unsigned>(n);
    return true;
  }
  if (name == "bsl-late") {
    // bsl-late MS: the 8-bit bootstrap loader answers its synchronisation MS late (0: on time).
    if (a.size() != 1 || !number(0, 0, 60000, &n)) return *error = "bsl-late MS (at most 60000)", false;
    faults.bslLateMs = static_cast<unsigned>(n);
    return true;
  }
  if (name == "restart-slow") {
    if (a.size() != 1 || !number(0, 0, 600000, &n)) return *error = "restart-slow MS (at most 600000)", false;
    faults.probeRestartMs = static_cast<int>(n);
    return true;
  }
  const std::map<std::string, bool*> switched = {{"no-dap-in-reset", &faults.noDapInReset},
                                                 {"mon-silent", &faults.monSilent},
                                                 {"cold-start", &faults.cdColdStart},
                                                 {"test-mode", &faults.cdTestMode},
                                                 {"etk", &faults.cdEtk},
                                                 {"no-restart", &faults.probeNoRestart},
                                                 {"bsl-silent", &faults.bslSilent}};
  if (auto it = switched.find(name); it != switched.end()) {
    if (a.size() > 1 || (a.size() == 1 && a[0] != "on" && a[0] != "off")) return *error = name + " [on|off]", false;
    *it->second = a.empty() || a[0] == "on";
    return true;
  }
  if (name == "link-lost") {
    // link-lost [write|read|queue|any] [N]: the N-th such call fails with status 4.
    size_t i = 0;
    std::string op = "write";
    // The operation word is optional, and `i` moves on only if it is there. "link-lost 3" keeps
    // "write" and reads the number from word 0; "link-lost read 3" reads it from word 1.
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
    // -1 means that the line is not stuck; 0 and 1 are the level it is stuck at.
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
    // At least three words are needed for an "after" clause, because ADDR has to come before it.
    // For "0x1000 4 after 0x2000" the fault starts unarmed with armAt 0x2000, and the resize
    // leaves "0x1000 4" for the common check below.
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
    // LEN may be given as 0x100000000 for the whole address space, but the record holds 32 bits,
    // so that value is cut to 0xFFFFFFFF. Each command adds a record; the earlier ones stay until
    // they are cleared.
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
    // Tested before the numbers are parsed, since "off" is not one. The driver is told as well as
    // the table.
    if (!result && a[1] == "off" && a.size() == 2) {
      faults.driverTimes.erase(cmd);
      driver.SlowLifted(cmd);
      return true;
    }
    // The limits depend on the command: a result code has 16 bits, a time goes up to 3600000 ms.
    // Without COUNT a result is stored with 1 and a time with 0.
    if (!number(1, 0, result ? 0xFFFF : 3600000, &n) || !number(2, result ? 1 : 0, 1000000, &m))
      return *error = usage, false;
    // Results are stored as given, while times are turned from milliseconds into microseconds: 250
    // becomes 250000. A second command for the same CMD replaces the first.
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
    // ProtectSector comes last in the condition because it acts on the driver; it is reached only
    // with a valid number, and its refusal gives the usage text.
    if (a.size() != 1 || !number(0, 0, 0xFFFF, &n) || !driver.ProtectSector(static_cast<uint32_t>(n)))
      return *error = "drv-protect SECTOR (an index of the board's sectors)", false;
    return true;
  }
  if (name == "cd-status") {
    // cd-status CODE CMD [N]: the next N commands CMD answer status CODE (N 0: until cleared).
    if (a.size() < 2 || a.size() > 3 || !number(0, 0, 0xFFFF, &n) || !number(1, 0, 0xFFFF, &m))
      return *error = "cd-status CODE CMD [N]", false;
    uint64_t count = 1;
    if (!number(2, 1, 1000000, &count)) return *error = "cd-status CODE CMD [N]", false;
    // The key is the command, the second word, and the status is the first. A new entry for the
    // same command replaces the old one.
    faults.cdStatus[static_cast<uint16_t>(m)] = {static_cast<uint16_t>(n), static_cast<unsigned>(count)};
    return true;
  }
  if (name == "cd-drop") {
    if (!a.empty()) return *error = "cd-drop", false;
    faults.cdDrop = true;
    return true;
  }
  *error = "unknown fault " + name;
  return false;
}

// Writes one line of key=value fields. Boards with the maker's TAP and boards with the debug port
// show different fields in the middle, and parts the board lacks are left out, so a reader should
// go by key and not by position.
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
    if (HasQlk() || HasXwp()) out << " " << qlk.StateText();
    if (HasXwp()) out << " " << xwpWire.StateText();
    if (board.bravel.present) out << " " << bravel.StateText() << " " << link.StateText();
    for (unsigned n = 0; ZircelCore* c = Zircel(n); ++n) out << " " << c->StateText();
    if (board.pvx.present) out << " " << pvx.StateText();
    if (board.zircel.present) out << ZircelBoardState();
    if (ostrel.Present()) out << " " << ostrel.StateText();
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
  // Channels are lettered from A: the first open and the second closed give
  // "channels=A:open,B:closed".
  for (size_t i = 0; i < chip.ChannelCount(); ++i)
    out << (i ? "," : "") << static_cast<char>('A' + i) << ":" << (chip.At(i).open ? "open" : "closed");
  const Counters& c = trace.counters;
  out << " tck=" << c.tckCycles << " usb_writes=" << c.usbWrites << " usb_reads=" << c.usbReads
      << " round_trips=" << c.usbRoundTrips << " drw_bytes=" << c.drwBytes << " drv_cmds=" << c.drvCmds
      << " flash_busy_us=" << c.flashBusyUs << " " << driver.StateText() << " trace=" << trace.LevelText();
  out << usb.StateText();
  if (serial.Present()) {
    out << " " << serial.StateText();
    out << " serial_in=" << c.serialIn << " serial_out=" << c.serialOut << " serial_turns=" << c.serialTurns
        << " serial_line_ns=" << c.serialLineNs << " serial_baud=" << c.serialBaud
        << " serial_frame_bits=" << c.serialFrameBits;
  }
  return out.str();
}

}  // namespace sim
