/*
 * Runs one text command against the simulated board and returns one line of text, starting with
 * "ok" or "error". Execute splits the line into the command word, the untouched rest and the
 * rest's words, then walks a chain of comparisons in which the first match returns. Each branch
 * checks its arguments in full before it touches the model, mostly by testing 64-bit numbers
 * before they are narrowed to 32 bits. The model does the work; where it gives a reason for a
 * refusal, that text goes into the answer.
 */
#include "sim/ControlChannel.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace sim {

namespace {
std::string Hex(const std::vector<uint8_t>& data) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Takes two digits a byte, so an odd length is refused. Bytes decoded before a bad pair remain in
// out, and callers must not use it after false.
bool FromHex(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    uint64_t v;
    if (!ParseNumber("0x" + text.substr(i, 2), &v)) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}
}  // namespace

std::string ControlChannel::Execute(const std::string& line) {
  // Brings the model up to date before the command looks at it or changes it.
  model_.Tick();
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  // rest keeps its inner spacing for commands that take a file name or free text; a holds the same
  // text split at white space.
  std::string rest;
  std::getline(in, rest);
  rest = Trim(rest);
  std::istringstream args(rest);
  std::vector<std::string> a;
  for (std::string w; args >> w;) a.push_back(w);

  if (cmd == "peek") {
    uint64_t addr, n;
    // addr and n are bounded before they are added, so the 64-bit sum cannot wrap. The range may
    // end exactly at the top of the address space: 4 bytes at 0xFFFFFFFC pass, 5 do not.
    if (a.size() != 2 || !ParseNumber(a[0], &addr) || !ParseNumber(a[1], &n) || addr > 0xFFFFFFFF || n > kMaxPeek ||
        addr + n > 0x100000000ULL)
      return "error usage: peek ADDR COUNT (at most 1 MiB)";
    std::vector<uint8_t> data;
    if (!model_.bus.Peek(static_cast<uint32_t>(addr), static_cast<uint32_t>(n), &data)) {
      char buf[64];
      // The number of bytes in data is taken as the distance to the faulting address.
      snprintf(buf, sizeof buf, "error bus fault at 0x%08X", static_cast<uint32_t>(addr + data.size()));
      return buf;
    }
    return "ok " + Hex(data);
  }
  if (cmd == "poke") {
    uint64_t addr;
    std::vector<uint8_t> data;
    // FromHex runs before the sum is tested, as the end of the range depends on the number of
    // bytes it decodes.
    if (a.size() != 2 || !ParseNumber(a[0], &addr) || addr > 0xFFFFFFFF || !FromHex(a[1], &data) ||
        addr + data.size() > 0x100000000ULL)
      return "error usage: poke ADDR HEXBYTES";
    if (!model_.bus.Poke(static_cast<uint32_t>(addr), data)) return "error bus fault";
    return "ok";
  }
  if (cmd == "flash-dump") {
    if (rest.empty()) return "error usage: flash-dump FILE";
    // The whole rest is the file name, so it may contain spaces. An existing file is replaced.
    std::ofstream f(rest, std::ios::binary | std::ios::trunc);
    const std::vector<uint8_t>& flash = model_.bus.Flash();
    f.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    // The stream buffers its output, so a failed write may show only at the flush; this test also
    // catches a file that did not open.
    if (!f.flush()) return "error cannot write " + rest;
    char buf[96];
    snprintf(buf, sizeof buf, "ok base=0x%08X size=0x%zX sectors=", model_.bus.FlashBase(), flash.size());
    return buf + model_.board.SectorText();
  }
  if (cmd == "flash-load") {
    if (rest.empty()) return "error usage: flash-load FILE";
    std::string error;
    if (!model_.LoadFlash(rest, &error)) return "error " + error;
    return "ok";
  }
  if (cmd == "fault") {
    if (a.empty()) return "error usage: fault NAME ARGS";
    std::string error;
    // rest is trimmed, so it starts with the fault's name, and cutting off that many characters
    // leaves the arguments with their spacing.
    std::string faultArgs = Trim(rest.substr(a[0].size()));
    if (!model_.ApplyFault(a[0], faultArgs, &error)) return "error " + error;
    return "ok";
  }
  if (cmd == "access") {
    // access ADDR SIZE r|w [VALUE]: one data access of the running program.
    uint64_t addr, size, value = 0;
    // A value is allowed only for a write and must fit the size: 0x1FF with size 1 leaves 1 after
    // the shift by 8 and is refused. The test of size <= 4 also keeps the shift below 64 bits,
    // where it would be undefined. A write without a value writes 0.
    if (a.size() < 3 || a.size() > 4 || !ParseNumber(a[0], &addr) || addr > 0xFFFFFFFF || !ParseNumber(a[1], &size) ||
        size > 0xFFFFFFFF || (a[2] != "r" && a[2] != "w") ||
        (a.size() == 4 && (a[2] != "w" || !ParseNumber(a[3], &value))) || (size <= 4 && value >> (8 * size)))
      return "error usage: access ADDR 1|2|4 r | access ADDR 1|2|4 w [VALUE]";
    uint32_t v = static_cast<uint32_t>(value);  // a size other than 1, 2 or 4 is refused (and traced) below
    // Filled in by the access, so that a refusal is traced under the layer that caused it.
    Layer layer = Layer::Core;
    const char* refused =
        model_.ProgramDataAccess(static_cast<uint32_t>(addr), static_cast<unsigned>(size), a[2] == "w", &v, &layer);
    char buf[96];
    if (refused) {
      snprintf(buf, sizeof buf, "error %s at 0x%08X", refused, static_cast<uint32_t>(addr));
      // Skips the six characters of "error ", which belong to the answer but not to the trace.
      model_.trace.Log(layer, "access refused: %s", buf + 6);
      return buf;
    }
    if (a[2] == "w") return "ok";
    // Two hex digits a byte: a 2-byte read of 0x1F answers 0x001F.
    snprintf(buf, sizeof buf, "ok 0x%0*X", static_cast<int>(2 * size), v);
    return buf;
  }
  // This must stand before the other trap branch, which would otherwise answer first. A board with
  // a 32-bit core, or with neither core, falls through to that one.
  if (cmd == "trap" && !model_.board.zircel.present && model_.ostrel.Present()) {
    // trap nmi|stkof|stkuf|classb BIT: the running 16-bit core takes a trap.
    uint64_t bit = 0;
    // The bit number belongs to classb alone: the comparison demands two words for classb and one
    // for any other name.
    if (a.empty() || a.size() > 2 || (a.size() == 2 && (!ParseNumber(a[1], &bit) || bit > 15)) ||
        ((a[0] == "classb") != (a.size() == 2)))
      return "error usage: trap nmi|stkof|stkuf|classb BIT";
    if (const char* refused = model_.ostrel.Trap(a[0], static_cast<unsigned>(bit))) {
      model_.trace.Log(Layer::Core, "trap refused: %s", refused);
      return std::string("error ") + refused;
    }
    return "ok";
  }
  if (cmd == "break-input") {
    // break-input: the external break input of the 16-bit core rises.
    if (!a.empty()) return "error usage: break-input";
    if (const char* refused = model_.ostrel.BreakInput()) return std::string("error ") + refused;
    return "ok";
  }
  if (cmd == "trap") {
    // trap CLASS TIN: the running 32-bit core takes a trap.
    uint64_t cls, tin;
    if (!model_.board.zircel.present) return "error the board has no 32-bit core";
    if (a.size() != 2 || !ParseNumber(a[0], &cls) || !ParseNumber(a[1], &tin) || tin > 0xFFFFFFFF)
      return "error usage: trap CLASS TIN";
    // The class is bounded while it is still 64 bits wide; the cast alone would turn 0x100000001
    // into 1.
    const char* refused = cls > 0xFF ? "no such trap class (0-7)"
                                     : model_.zircel.Trap(static_cast<unsigned>(cls), static_cast<uint32_t>(tin));
    if (refused) {
      model_.trace.Log(Layer::Core32, "trap refused: %s", refused);
      return std::string("error ") + refused;
    }
    return "ok";
  }
  if (cmd == "release") {
    // release N: the master lets slave core N leave the boot loop.
    uint64_t n;
    if (!model_.board.zircel.present) return "error the board has no 32-bit core";
    if (a.size() != 1 || !ParseNumber(a[0], &n)) return "error usage: release CORE";
    // The number is compared before it is narrowed, and a null pointer from either path ends as
    // "no such core".
    ZircelCore* c = n < ZircelSetup::kMaxCores ? model_.Zircel(static_cast<unsigned>(n)) : nullptr;
    const char* refused = !c ? "no such core" : c->ReleaseFromBootLoop();
    if (refused) {
      model_.trace.Log(Layer::Core32, "release %s refused: %s", a[0].c_str(), refused);
      return std::string("error ") + refused;
    }
    return "ok";
  }
  if (cmd == "power") {
    if (model_.board.chain == Board::Chain::Maker) {
      // The maker's parts: idle, power-down and sleep are IO status bits 0, 1 and 8.
      const uint16_t bits = a.size() != 1     ? 0xFFFF
                            : a[0] == "idle"  ? IoClientBlock::kPowerIdle
                            : a[0] == "down"  ? IoClientBlock::kPowerDown
                            : a[0] == "sleep" ? IoClientBlock::kPowerSleep
                            : a[0] == "on"    ? 0
                                              : 0xFFFF;
      if (bits == 0xFFFF) return "error usage: power idle|down|sleep|on";
      if (!model_.io.SetPower(bits)) {
        model_.trace.Log(Layer::Core, "power %s refused: the core is not running", a[0].c_str());
        return "error the core is not running";
      }
      return "ok";
    }
    // Other boards know only sleep and on.
    if (a.size() != 1 || (a[0] != "sleep" && a[0] != "on")) return "error usage: power sleep|on";
    if (!model_.core.SetSleep(a[0] == "sleep")) return "error the core is not running";
    return "ok";
  }
  if (cmd == "reset") {
    if (!a.empty()) return "error usage: reset";
    model_.PulseReset();
    return "ok";
  }
  if (cmd == "uart-reply" || cmd == "uart-echo") {
    // Both commands act on the wire of the XWP pin, so a board without one is refused before the
    // arguments are read.
    if (!model_.HasXwp()) return "error the board has no XWP pin ([xwp] dir=...)";
    if (cmd == "uart-echo") {
      if (a.size() != 1 || (a[0] != "on" && a[0] != "off")) return "error usage: uart-echo on|off";
      model_.xwpWire.SetUartEcho(a[0] == "on");
      return "ok";
    }
    std::vector<uint8_t> data;
    if (a.size() != 1 || !FromHex(a[0], &data) || data.size() > 4096) return "error usage: uart-reply HEXBYTES (at most 4096)";
    model_.xwpWire.QueueUartReply(data);
    return "ok";
  }
  if (cmd == "box-plug" || cmd == "box-unplug" || cmd == "box-replug") {
    // box-plug|box-unplug|box-replug UID: a USB box arrives, leaves, or leaves and arrives again.
    uint64_t uid;
    if (a.size() != 1 || !ParseNumber(a[0], &uid) || uid > 0xFFFFFFFF) return "error usage: " + cmd + " UID";
    const uint32_t id = static_cast<uint32_t>(uid);
    // All three calls return an empty string on success and the reason otherwise.
    const std::string refused = cmd == "box-plug"     ? model_.usb.Plug(id)
                                : cmd == "box-unplug" ? model_.usb.Unplug(id)
                                                      : model_.usb.Replug(id);
    return refused.empty() ? "ok" : "error " + refused;
  }
  if (cmd == "box-stuck") {
    // box-stuck UID on|off: the box's firmware hangs (takes requests, answers none) until it is
    // powered again or set off.
    uint64_t uid;
    if (a.size() != 2 || !ParseNumber(a[0], &uid) || uid > 0xFFFFFFFF || (a[1] != "on" && a[1] != "off"))
      return "error usage: box-stuck UID on|off";
    UsbBox* box = model_.usb.BoxByUid(static_cast<uint32_t>(uid));
    if (!box) return "error no box with that uid";
    box->SetStuck(a[1] == "on");
    return "ok";
  }
  if (cmd == "box-flash-dump" || cmd == "box-flash-load" || cmd == "box-config") {
    // box-flash-dump|box-flash-load UID AREA FILE: a probe's flash area (boot, update, fpga,
    // alternate) into a file or from one; box-config UID KEY=VALUE: a key taken at its next start.
    const bool config = cmd == "box-config";
    uint64_t uid;
    unsigned area = 0;
    // The area is looked up only for the two flash commands, since the second word of box-config
    // is a KEY=VALUE pair. The file name is a single word here, so unlike with flash-dump it
    // cannot contain spaces.
    if (a.size() != (config ? 2U : 3U) || !ParseNumber(a[0], &uid) || uid > 0xFFFFFFFF ||
        (!config && !UsbProbeFirmware::AreaByName(a[1], &area)))
      return "error usage: " + cmd + (config ? " UID KEY=VALUE" : " UID boot|update|fpga|alternate FILE");
    UsbBox* box = model_.usb.BoxByUid(static_cast<uint32_t>(uid));
    if (!box) return "error no box with that uid";
    UsbProbeFirmware& fw = box->Firmware();
    if (config) {
      // Configure follows the same rule as the plug calls: empty text means the key was accepted.
      const std::string refused = fw.Configure(a[1]);
      return refused.empty() ? "ok" : "error " + refused;
    }
    std::string error;
    if (cmd == "box-flash-load") return fw.LoadArea(area, a[2], &error) ? "ok" : "error " + error;
    std::ofstream f(a[2], std::ios::binary | std::ios::trunc);
    const std::vector<uint8_t>& data = fw.AreaData(area);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // As with flash-dump, the flush decides whether the file was written.
    return f.flush() ? "ok" : "error cannot write " + a[2];
  }
  if (cmd == "serial-reset") {
    if (!model_.serial.Present()) return "error the board has no [serial] section";
    model_.serial.Reset("serial-reset");
    return "ok";
  }
  if (cmd == "state") return "ok " + model_.StateText();
  if (cmd == "trace") {
    // SetLevel itself judges the word, and the answer repeats the level now in force.
    if (a.size() != 1 || !model_.trace.SetLevel(a[0]))
      return "error usage: trace 0..14|off|all|bridge,mpsse,jtag,dap,bus,core,driver,io,qlk,monitor,core32,xwp,commdev,usb";
    return "ok " + model_.trace.LevelText();
  }
  if (cmd == "quit") {
    // Only a flag is set, so the command still gets its answer like the others.
    quit_ = true;
    return "ok";
  }
  // Reached for a blank line too, since no word could be read from it.
  if (cmd.empty()) return "error empty command";
  return "error unknown command " + cmd;
}

}  // namespace sim
