/*
 * Presents a debug probe and the device behind it as a device port, a record of callbacks whose
 * instance is one heap-allocated slot. Installing the callbacks opens a probe, Connect identifies
 * the part and attaches the handler for its ID, Init prepares it, and Read and Write both go
 * through Access. Access sends maps below the slot's map count to the handler, and the hardware
 * map to the option functions, which drive the probe directly. Probe and handler results pass
 * through Ok, where a probe failure drops the probe and the identification, so a later request
 * must open and connect again. Plug-in, log and reopen delay are shared by all slots.
 */
#include "zan/chipserver/ChipPort.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstring>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/common/ZanSleep.h"
#include "zan/include/ZanPackets.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

// Process-wide state of the slots. The plug-in is loaded once, by the first slot prepared; the
// failure time is written by any slot (a race on a time stamp is harmless).
struct Process {
  // Borrowed from the caller of zan_chip_port_new and not closed here; null turns all messages
  // off.
  std::FILE* log = nullptr;
  bool ignoreNames = false;
  bool pluginTried = false;
  void* module = nullptr;
  // Null means that slots prepared from now on get no plug-in probe, either because loading failed
  // or because the version check withdrew it.
  JdaCreateFn create = nullptr;
  // Set when no probe could be opened and cleared by the next successful open; failTime has a
  // meaning only while this is true.
  bool failed = false;
  uint64_t failTime = 0;
  // Empty selects the folder of the running program.
  std::string pluginFolder;
  // Replaces the steady clock when set; it must count milliseconds, as the reopen delay is
  // compared in that unit.
  std::function<uint64_t()> clock;
};

Process& P() {
  static Process p;
  return p;
}

// The steady clock does not follow changes of the system time, so the difference taken in
// OpenProbe cannot jump when somebody sets the date.
uint64_t Now() {
  if (P().clock) return P().clock();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The attribute lets the compiler check the arguments against the format string. Each message is
// flushed at once, so it is in the file even if the process dies right after, for example inside
// plug-in code.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
  std::FILE* f = P().log;
  if (f == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(f, format, args);
  va_end(args);
  std::fflush(f);
}

// Valid only for ports made by zan_chip_port_new, which stores the slot in the instance field.
zan_chip_slot& Of(zan_device_port* port) { return *static_cast<zan_chip_slot*>(port->instance); }

// Cuts the program's path at its last slash, so /opt/zan/server gives /opt/zan. An empty string
// means failure, and LoadPlugin then loads nothing. readlink writes no terminating zero, which is
// why the string is built from the returned length.
std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string s(path, static_cast<size_t>(n));
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? std::string() : s.substr(0, slash);
}

// The plug-in is taken only from the server program's own folder, never from a search path.
void LoadPlugin() {
  Process& p = P();
  if (p.pluginTried) return;
  // Set before the work starts, so a failed attempt is not repeated, nor its warning logged again,
  // for each further slot.
  p.pluginTried = true;
  const std::string folder = p.pluginFolder.empty() ? ProgramFolder() : p.pluginFolder;
  if (folder.empty()) return;
  const std::string path = folder + "/" + ZAN_CHIP_PLUGIN_FILE;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;  // no plug-in: nothing to say
  // RTLD_NOW makes an unresolved symbol fail here, where it can be logged, and not later in the
  // middle of a probe call. RTLD_LOCAL keeps the plug-in's symbols from being used to resolve
  // those of libraries loaded later.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    Log("WARNING: %s is no loadable library: %s\n\n", ZAN_CHIP_PLUGIN_FILE, why ? why : "unknown reason");
    return;
  }
  auto create = reinterpret_cast<JdaCreateFn>(dlsym(module, ZAN_CHIP_PLUGIN_ENTRY));
  if (create == nullptr) {
    Log("WARNING: %s has no entry \"%s\".\n\n", ZAN_CHIP_PLUGIN_FILE, ZAN_CHIP_PLUGIN_ENTRY);
    // Unloading is possible at this point because no object of the module has been created yet.
    dlclose(module);
    return;
  }
  p.module = module;
  p.create = create;
}

// One probe of the plug-in for a slot, when the plug-in speaks our API version.
CJdaProbe* NewPluginProbe() {
  Process& p = P();
  if (p.create == nullptr) return nullptr;
  CJdaProbe* probe = p.create();
  if (probe == nullptr) return nullptr;
  // The version is asked before the probe is used for anything else, as the other calls depend on
  // both sides agreeing on the interface.
  const uint32_t version = probe->GetApiVersion();
  if (version == JDA_API_VERSION) return probe;
  probe->Release();
  Log("WARNING: %s has wrong API version. \n", ZAN_CHIP_PLUGIN_FILE);
  // The high byte is the major and the low byte the minor number, both printed in decimal: 0x030A
  // appears as V3.10.
  Log("         API version is V%d.%d instead of V%d.%d\n\n", static_cast<int>((version >> 8) & 0xFF),
      static_cast<int>(version & 0xFF), JDA_API_VERSION >> 8, JDA_API_VERSION & 0xFF);
  // Slots prepared later get no plug-in probe; the module stays loaded, as code of it may still
  // run in the object given up.
  p.create = nullptr;
  return nullptr;
}

// Puts the slot back to automatic detection with nothing identified, which also ends a manual
// device choice and Native JTAG Mode. A map count of 0 makes Access refuse every memory map until
// Connect has run again, and the changed flag makes that Connect attach a handler anew.
void CloseProbe(zan_chip_slot& s) {
  if (s.active) s.active->Close();
  s.active = nullptr;
  s.identified = false;
  s.autoDetect = true;
  s.changed = true;
  s.native = false;
  s.mapCount = 0;
}

// Result 0 is success; a probe failure closes the probe so that the next request opens again.
bool Ok(zan_chip_slot& s, uint32_t result) {
  if (result == JDA_OK) return true;
  // Only JDA_FAILURE closes the probe; other error codes leave it open and just report false.
  // After a false result s.active may therefore be null, and code that goes on must test it first.
  if (result == JDA_FAILURE) CloseProbe(s);
  return false;
}

// Tries the slot's own probe on JTAG, then on QLK, and last the plug-in probe on JTAG; the first
// that opens becomes active. With lifted set, the delay after a failed attempt is ignored. Any
// earlier identification is dropped first, even if nothing opens.
bool OpenProbe(zan_chip_slot& s, bool lifted) {
  s.identified = false;
  s.deviceId = ZAN_NO_ID_REGISTER;
  Process& p = P();
  // After a failure, requests within ZAN_CHIP_REOPEN_MS fail at once and do not go through all
  // three attempts again. The failure may come from another slot, as the time stamp is shared.
  if (!lifted && p.failed && Now() - p.failTime < ZAN_CHIP_REOPEN_MS) return false;
  const uint8_t ignore = p.ignoreNames ? 1 : 0;
  if (s.own.Open(JDA_WIRE_JTAG, &ignore) == JDA_OK) {
    s.active = &s.own;
    s.wireMode = JDA_WIRE_JTAG;
  } else if (s.own.Open(JDA_WIRE_QLK, &ignore) == JDA_OK) {
    s.active = &s.own;
    s.wireMode = JDA_WIRE_QLK;
  } else if (s.plugin && s.plugin->Open(JDA_WIRE_JTAG, nullptr) == JDA_OK) {
    s.active = s.plugin;
    s.wireMode = JDA_WIRE_JTAG;
  } else {
    p.failed = true;
    p.failTime = Now();
    return false;
  }
  p.failed = false;
  uint32_t inputs = 0;
  s.active->SetControlWord(ZAN_CHIP_OPEN_CONTROL_WORD, 0xFFFFFFFFu, &inputs);
  s.active->SetClock(ZAN_CHIP_OPEN_CLOCK);
  // The default handler needs the probe and wire mode now, because Identify can fall back to it
  // before any handler has been chosen by ID.
  s.defaultHandler.Attach(s.active, s.wireMode);
  return true;
}

// Looks up the handler by the kind of the ID and uses the default one where the slot has none for
// that kind. The slot owns the handlers, so s.handler is only a borrowed pointer. Attach runs on
// every choice, since a handler derives its parameters for the part from it.
void ChooseHandler(zan_chip_slot& s, uint32_t id) {
  const std::unique_ptr<CChipDevIf>& family = s.handlers[static_cast<size_t>(zan_chip_handler_kind(id))];
  s.handler = family ? family.get() : &s.defaultHandler;
  s.handler->Attach(s.active, s.wireMode);
}

// Pulses the reset lines, holds the release word `holdMs`, and scans again.
bool ResetPulse(zan_chip_slot& s, unsigned holdMs) {
  CJdaProbe& probe = *s.active;
  // The current control word is kept so that the last write below can restore the LED, pin and
  // reset lines as they were.
  const uint32_t w = probe.GetControlWord();
  uint32_t inputs = 0, release = 0;
  if (s.wireMode == JDA_WIRE_JTAG) {
    // On JTAG both reset bits are cleared with TMS high, and the TAP is reset while they are held.
    // On QLK only JDA_CTRL_RESET_16 is cleared and there is no TAP reset.
    const uint32_t held = (w & ~(JDA_CTRL_RESET_0 | JDA_CTRL_RESET_16)) | JDA_CTRL_TMS;
    probe.SetControlWord(held, 0xFFFFFFFFu, &inputs);
    probe.ResetTap(false);
    probe.SetControlWord(held, 0xFFFFFFFFu, &inputs);
    release = w | JDA_CTRL_TMS;
  } else {
    probe.SetControlWord(w & ~JDA_CTRL_RESET_16, 0xFFFFFFFFu, &inputs);
    release = w | (7u << 24);
  }
  zan_sleep_ms(10);
  probe.SetControlWord(release, 0xFFFFFFFFu, &inputs);
  zan_sleep_ms(holdMs);
  probe.SetControlWord(w, 0xFFFFFFFFu, &inputs);
  bool found = false;
  // True needs both a successful scan and a device found. A probe failure in the scan closes the
  // probe, so the caller must test s.active before it pulses again.
  return Ok(s, probe.CheckDevice(&found, true, s.deviceId)) && found;
}

// Asks the attached handler first. If that one does not recognise the device, the default handler
// takes over and the probe is scanned directly, with up to two reset pulses to wake a device that
// does not answer.
bool Identify(zan_chip_slot& s) {
  bool identified = false, changed = false;
  if (!Ok(s, s.handler->Detect(&s.deviceId, &identified, &changed))) return false;
  s.identified = identified;
  // A change noted earlier stays pending until a handler has been chosen for it. The first connect
  // after installing or reopening thus chooses one even when Detect itself reports no change.
  s.changed = s.changed || changed;
  if (!s.identified) {
    s.handler = &s.defaultHandler;
    bool found = false;
    if (!Ok(s, s.active->CheckDevice(&found, true, s.deviceId))) return false;
    if (!found) found = ResetPulse(s, 5);
    // The second pulse goes without the hold time. It is skipped when the first one lost the
    // probe, because ResetPulse dereferences s.active.
    if (!found && s.active) found = ResetPulse(s, 0);
    if (!found || !s.active) return false;
    s.active->GetId(&s.deviceId);
    s.identified = true;
    s.changed = true;
  }
  // The handler attached now knows the device; until the ID changes again, later connects keep
  // it and what it learned (the second ID, the reset time, the clients' set-up).
  if (s.changed) {
    ChooseHandler(s, s.deviceId);
    s.changed = false;
  }
  return true;
}

// Starts the slot in automatic detection. LoadPlugin must come before NewPluginProbe, which takes
// the entry point that LoadPlugin stored. The result of OpenProbe is not needed here, since
// Connect and Access try again when no probe is active.
void InstallCallbacks(zan_device_port* port, zan_port_fatal_fn, zan_port_message_fn, void*, zan_error_word*) {
  zan_chip_slot& s = Of(port);
  s.active = nullptr;
  s.handler = &s.defaultHandler;
  s.autoDetect = true;
  s.identified = false;
  s.changed = true;
  s.native = false;
  s.mapCount = 0;
  LoadPlugin();
  s.plugin = NewPluginProbe();
  OpenProbe(s, true);
}

// The probes are closed and the plug-in object is released before the slot goes. The port record
// belongs to the slot, so the port pointer is invalid after the delete.
void ClosePort(zan_device_port* port, uint32_t) {
  zan_chip_slot* s = &Of(port);
  CloseProbe(*s);
  s->own.Close();
  if (s->plugin) s->plugin->Release();
  s->plugin = nullptr;
  delete s;
}

// Fills in the name, IDs and maps of the device, either by detection or from the manual record set
// through DAE_AW_ECF_SET_DEVICE. Only device 0 exists on this port. It also sets the map count by
// which Access tells memory maps from options.
void Connect(zan_device_port* port, uint8_t sel, zan_device_info* info, uint8_t* error) {
  zan_chip_slot& s = Of(port);
  if (sel != 0) {
    *error |= ZAN_ERR_DEVICE_ACCESS;
    return;
  }
  *info = zan_device_info{};
  // In Native JTAG Mode the caller drives the scan chain itself, so no detection runs that would
  // disturb it; only the name is filled in.
  if (s.native) {
    zan_set_text(info->name, ZAN_CHIP_NATIVE_NAME);
    return;
  }
  if (!s.active && !OpenProbe(s, false)) {
    *error |= ZAN_ERR_DEVICE_ACCESS;
    return;
  }
  if (s.autoDetect) {
    if (!Identify(s)) {
      *error |= ZAN_ERR_DEVICE_ACCESS;
      return;
    }
    zan_set_text(info->name, s.handler->GetName());
  } else {
    // The manual record holds the ID in its first four bytes and the name from byte 8. The name
    // may fill all 32 bytes without a terminating zero, hence strnlen.
    const std::string manualName(reinterpret_cast<const char*>(s.manual + 8),
                                 strnlen(reinterpret_cast<const char*>(s.manual + 8), 32));
    if (s.changed) {
      s.deviceId = zan_get_u32(s.manual);
      s.changed = false;
      bool found = false;
      // Only the result of the scan counts. The found flag is not consulted, so a device chosen by
      // hand is accepted even when the scan does not report it.
      if (!Ok(s, s.active->CheckDevice(&found, false, s.deviceId))) {
        *error |= ZAN_ERR_DEVICE_ACCESS;
        return;
      }
      s.identified = true;
      ChooseHandler(s, s.deviceId);
    }
    if (s.handler == &s.defaultHandler) {
      zan_set_text(info->name, manualName);
    } else {
      // Detect gets a copy, so whatever ID it reads, the one chosen by hand stays in the slot.
      uint32_t id = s.deviceId;
      bool identified = false, changed = false;
      if (Ok(s, s.handler->Detect(&id, &identified, &changed)) && identified) {
        zan_set_text(info->name, s.handler->GetName());
      } else {
        zan_set_text(info->name, manualName);
        // A handler that does not recognise the part does not overrule the manual choice: the
        // record's name is used and accesses are allowed.
        s.identified = true;
      }
      // Detect may have lost the probe, in which case Ok has closed it and the calls below could
      // not work.
      if (!s.active) {
        *error |= ZAN_ERR_DEVICE_ACCESS;
        return;
      }
    }
  }
  info->id0 = s.deviceId;
  info->id1 = s.handler->GetId1();
  uint32_t count = 0;
  if (!Ok(s, s.handler->GetMapCount(&count))) {
    *error |= ZAN_ERR_DEVICE_ACCESS;
    return;
  }
  // Limited to the size of the maps array, which the loop below fills.
  s.mapCount = count < ZAN_NUM_ADDRESS_MAPS ? count : ZAN_NUM_ADDRESS_MAPS;
  for (uint32_t i = 0; i < s.mapCount; ++i) info->maps[i] = 2;
}

// Needs a successful Connect first. The default handler is used on request; otherwise a slot still
// on the default handler gets the one of its family, which must find the same ID again before it
// may initialise the part.
void Init(zan_device_port* port, uint8_t, const uint32_t* key, uint32_t option, uint8_t* error) {
  zan_chip_slot& s = Of(port);
  if (!s.identified || !s.active) {
    *error |= ZAN_ERR_DEVICE_ACCESS;
    return;
  }
  if (option & ZAN_DIO_INIT_AS_UNKNOWN_DEVICE) {
    s.handler = &s.defaultHandler;
    s.handler->Attach(s.active, s.wireMode);
  } else if (s.handler == &s.defaultHandler) {
    // The handler of the device's family (the default one again for a family without its own)
    // must find the device that was identified before it is initialised.
    ChooseHandler(s, s.deviceId);
    // A copy again, so that the ID read now can be compared with the one identified before; a
    // device exchanged in between is refused.
    uint32_t id = s.deviceId;
    bool identified = false, changed = false;
    if (!Ok(s, s.handler->Detect(&id, &identified, &changed)) || !identified || id != s.deviceId) {
      *error |= ZAN_ERR_DEVICE_ACCESS;
      return;
    }
  }
  // The handler gets an error byte of its own, whose bits are then added to those the caller
  // already has.
  uint8_t e = 0;
  Ok(s, s.handler->InitDevice(key, option, &e));
  *error |= e;
}

// "4 bytes": the value, as far as the count takes it.
uint16_t PutWord(uint8_t* buf, uint16_t count, uint32_t value) {
  // With a count of 2 only the first two encoded bytes are copied and 2 is returned. With a count
  // of 8 the result is 4 and the rest of the buffer stays untouched, which Access then reports as
  // a data error.
  uint8_t word[4];
  zan_put_u32(word, value);
  const uint16_t n = count < 4 ? count : 4;
  std::memcpy(buf, word, n);
  return n;
}

// Answers reads of the hardware map. Most cases report trouble only by leaving the done count at
// 0, which Access turns into a data error; options not known here go to the handler as map 132.
void ReadOption(zan_chip_slot& s, uint32_t address, uint16_t count, uint8_t* buf, uint16_t* done, uint8_t* error) {
  CJdaProbe* probe = s.active;
  uint32_t capsIn = 0, capsOut = 0, levels = 0, inputs = 0;
  const bool pinOption = (address >> 12) == 0xA1 || (address >> 12) == 0xA6;
  // The line options sit at 0xA1000 to 0xA1FFF and 0xA6000 to 0xA6FFF. Capabilities are fetched
  // for all of them, the line levels only where bits 8 to 11 of the address are 3 or 5, which
  // saves the others a probe access.
  if (pinOption) {
    if (!probe) return;
    probe->GetPinCaps(&capsIn, &capsOut);
    const uint32_t kind = address & 0xF00;
    if ((kind == 0x300 || kind == 0x500) && !Ok(s, probe->ReadPins(&levels, &inputs))) return;
  }
  const uint32_t caps = capsIn | capsOut;
  switch (address) {
    case DAE_AR_ECF_INFO: {
      // The record is encoded as a whole, so a shorter buffer gets nothing.
      if (count < ZAN_ECF_NAME_INFO_SIZE) return;
      zan_ecf_name_info record;
      zan_set_text(record.name, ZAN_CHIP_SERVER_NAME);
      zan_set_text(record.provider, ZAN_VENDOR_NAME);
      record.version[0] = 1;
      record.version[1] = 0;
      // These version numbers are reported when no probe is open.
      uint8_t first[3] = {2, 0, 0}, second[3] = {2, 0, 0};
      if (probe) probe->GetVersions(first, second);
      std::memcpy(record.major_numbers, first, 3);
      std::memcpy(record.minor_numbers, second, 3);
      zan_set_text(record.build_date, ZAN_CHIP_SERVER_DATE);
      zan_encode_ecf_name_info(record, buf);
      *done = ZAN_ECF_NAME_INFO_SIZE;
      return;
    }
    case DAE_AR_ECF_HW_INFO:
      // The size is tested first because GetInfo gets the caller's buffer directly.
      if (count < ZAN_ECF_INFO_SIZE || !probe || !Ok(s, probe->GetInfo(buf))) return;
      *done = ZAN_ECF_INFO_SIZE;
      return;
    case ZAN_CHIP_OPT_RESET_CAPS:
      // Bits 12 to 15 are the reset lines and bits 0 to 11 the other pins; capabilities of 0x3000
      // are returned as 3. A probe without any such line gives an access error instead of a zero.
      if (((caps >> 12) & 0xF) == 0) *error |= ZAN_ERR_DEVICE_ACCESS;
      else *done = PutWord(buf, count, (caps >> 12) & 0xF);
      return;
    case ZAN_CHIP_OPT_RESET_INPUTS: *done = PutWord(buf, count, (inputs >> 12) & 0xF); return;
    // Lines the probe does not have read as 0: capabilities 0x3000 with levels 0x6000 give 3 & 6 =
    // 2.
    case ZAN_CHIP_OPT_RESET_LEVELS: *done = PutWord(buf, count, (caps >> 12) & (levels >> 12) & 0xF); return;
    case ZAN_CHIP_OPT_PIN_CAPS:
      if ((caps & 0xFFF) == 0) *error |= ZAN_ERR_DEVICE_ACCESS;
      else *done = PutWord(buf, count, caps & 0xFFF);
      return;
    case ZAN_CHIP_OPT_PIN_INPUTS: *done = PutWord(buf, count, inputs & 0xFFF); return;
    case ZAN_CHIP_OPT_PIN_LEVELS: *done = PutWord(buf, count, caps & levels & 0xFFF); return;
    case DAE_ARW_JTAG_TCK_FREQUENCY: {
      uint32_t hz = 0;
      if (probe && Ok(s, probe->GetClock(&hz))) *done = PutWord(buf, count, hz);
      return;
    }
    case DAE_ARW_JTAG_SCAN_MODE_DATA_SHIFT:
      // Outside Native JTAG Mode there is nothing to read back (no bytes done).
      if (s.native) {
        // Returns what the last data shift captured and starts no scan of its own, so the shift
        // must be written first. Reading twice gives the same bytes.
        const size_t n = count < s.nativeReadBack.size() ? count : s.nativeReadBack.size();
        std::memcpy(buf, s.nativeReadBack.data(), n);
        *done = static_cast<uint16_t>(n);
      }
      return;
    case ZAN_CHIP_OPT_REPLY_WAIT: {
      uint32_t bits = 0;
      if (probe && Ok(s, probe->GetReplyWait(&bits))) *done = PutWord(buf, count, bits);
      return;
    }
    case ZAN_CHIP_OPT_REPLY_STATUS: *done = PutWord(buf, count, 0); return;
    case ZAN_CHIP_OPT_RESET_TIME: {
      uint32_t value = 0;
      if (s.identified && s.handler->GetResetTime(&value)) *done = PutWord(buf, count, value);
      return;
    }
    case ZAN_CHIP_OPT_WEB_ADDRESS: {
      // Clearing first pads the text with zeros. At most 128 bytes count as done, so a read of 200
      // ends with a data error from Access, though the text is in the buffer.
      std::memset(buf, 0, count);
      const size_t n = std::strlen(JOU_WEB_ADDRESS);
      std::memcpy(buf, JOU_WEB_ADDRESS, n < count ? n : count);
      *done = count < 128 ? count : 128;
      return;
    }
    default:
      if (s.identified) Ok(s, s.handler->Read(132, address, count, buf, done, error));
      else *error |= ZAN_ERR_DEVICE_ACCESS;
  }
}

// Sets or clears lines of the control word: `lines` at `shift` within `width` bits.
void WriteLines(zan_chip_slot& s, uint32_t data, uint32_t shift, uint32_t width, bool set, uint16_t* done,
                uint8_t* error) {
  CJdaProbe& probe = *s.active;
  // A width of 4 gives 0xF; data bits above the field are dropped and cannot reach neighbouring
  // lines.
  const uint32_t field = (1u << width) - 1;
  const uint32_t lines = data & field;
  uint32_t capsIn = 0, capsOut = 0, inputs = 0;
  probe.GetPinCaps(&capsIn, &capsOut);
  uint32_t w = probe.GetControlWord();
  // With data 5 and shift 12, setting ORs in 0x5000 and clearing removes just those two bits; all
  // other lines keep their state.
  w = set ? w | (lines << shift) : w & ~(lines << shift);
  if (!Ok(s, probe.SetControlWord(w, 0xFFFFFFFFu, &inputs))) return;
  *done = 4;
  const uint32_t caps = ((capsIn | capsOut) >> shift) & field;
  if ((lines & ~caps) == 0 && (lines & (inputs >> shift) & field) == 0) *error &= ~ZAN_ERR_DEVICE_DATA;
}

// The input-line writes: the pin levels written back as they are, the new line states in the
// mask (which the own probe does not use), and the written data checked against the input lines.
void WriteInputLines(zan_chip_slot& s, uint32_t data, uint32_t shift, uint32_t width, uint16_t* done,
                     uint8_t* error) {
  CJdaProbe& probe = *s.active;
  const uint32_t field = (1u << width) - 1;
  uint32_t levels = 0, inputs = 0;
  if (!Ok(s, probe.ReadPins(&levels, &inputs))) return;
  // For shift 12 and width 4, levels 0x5F00 with data 0xA become 0xAF00: only the addressed field
  // is replaced.
  const uint32_t merged = (levels & ~(field << shift)) | ((data & field) << shift);
  if (!Ok(s, probe.SetControlWord(levels, merged, &inputs))) return;
  *done = 4;
  if ((data & field) == ((inputs >> shift) & field)) *error &= ~ZAN_ERR_DEVICE_DATA;
}

void WriteOption(zan_chip_slot& s, uint32_t address, uint16_t count, const uint8_t* buf, uint16_t* done,
                 uint8_t* error) {
  *error |= ZAN_ERR_DEVICE_DATA;
  CJdaProbe* probe = s.active;
  // The data error has been raised before the switch, so a case reports success only by calling
  // this; a plain return means refusal.
  const auto clear = [&] { *error &= ~ZAN_ERR_DEVICE_DATA; };
  // Options that take a data word need all four of its bytes.
  const bool word = count >= 4;
  // A short write leaves 0 here, which could pass for a real value, so cases must test word or the
  // exact count before they use data.
  const uint32_t data = word ? zan_get_u32(buf) : 0;
  switch (address) {
    case ZAN_CHIP_OPT_RESET_SET:
    case ZAN_CHIP_OPT_RESET_CLEAR:
      if (probe && word) WriteLines(s, data, 12, 4, address == ZAN_CHIP_OPT_RESET_SET, done, error);
      return;
    case ZAN_CHIP_OPT_PIN_SET:
    case ZAN_CHIP_OPT_PIN_CLEAR:
      if (probe && word) WriteLines(s, data, 0, 12, address == ZAN_CHIP_OPT_PIN_SET, done, error);
      return;
    case ZAN_CHIP_OPT_RESET_INPUTS:
      if (probe && word) WriteInputLines(s, data, 12, 4, done, error);
      return;
    case ZAN_CHIP_OPT_PIN_INPUTS:
      if (probe && word) WriteInputLines(s, data, 0, 12, done, error);
      return;
    case DAE_AW_ECF_RUNLED_OFF:
    case DAE_AW_ECF_RUNLED_ON: {
      if (!probe || !word) return;
      uint32_t w = probe->GetControlWord();
      // The bit works inverted: setting it turns the LED off. The rest of the control word is
      // carried over, so pins and reset lines do not move.
      w = address == DAE_AW_ECF_RUNLED_OFF ? w | JDA_CTRL_LED : w & ~JDA_CTRL_LED;
      uint32_t inputs = 0;
      if (Ok(s, probe->SetControlWord(w, 0xFFFFFFFFu, &inputs))) {
        *done = 4;
        clear();
      }
      return;
    }
    case DAE_ARW_JTAG_TCK_FREQUENCY:
      if (probe && count == 4 && Ok(s, probe->SetClock(data))) {
        *done = 4;
        clear();
      }
      return;
    case DAE_AW_JTAG_SCAN_MODE_ENABLE:
      if (s.identified && word) {
        // From here on Access refuses the memory maps. Clearing the length and the read-back keeps
        // a former session's data from showing up in this one.
        s.native = true;
        s.nativeLength = 0;
        s.nativeReadBack.clear();
        *done = 4;
        clear();
      }
      return;
    case DAE_AW_JTAG_SCAN_MODE_DISABLE:
      if (s.identified && word) {
        s.native = false;
        uint8_t ignored = 0;
        // Raw scans may have left the part in a state the handler does not know of, so it is
        // initialised again before memory accesses resume.
        Ok(s, s.handler->InitDevice(nullptr, 0, &ignored));
        *done = 4;
        clear();
      }
      return;
    case ZAN_CHIP_OPT_NATIVE_IR:
      // A length the wire cannot carry never reaches the probe (it would count as a lost probe).
      if (s.native && probe && count == 8 &&
          data <= (s.wireMode == JDA_WIRE_QLK ? JDA_QLK_MAX_IR_BITS : JDA_JTAG_MAX_IR_BITS)) {
        probe->Begin();
        // The first word is the number of bits and the second the instruction value. The shift is
        // part of the batch opened by Begin, and the write is reported as done only after Execute
        // has succeeded.
        if (Ok(s, probe->ShiftIr(data, zan_get_u32(buf + 4))) && Ok(s, probe->Execute())) {
          *done = 8;
          clear();
        }
      }
      return;
    case DAE_AW_JTAG_SCAN_MODE_CAPTURE:
      if (s.native && count == 4) {
        // No scan happens yet: this only sets how many bits the following data shifts may move in
        // total.
        s.nativeLength = data;
        *done = 4;
        clear();
      }
      return;
    case DAE_ARW_JTAG_SCAN_MODE_DATA_SHIFT: {
      if (!s.native || !probe) return;
      // A long scan may come in several writes. With 20 bits to go, a 2-byte write shifts 16 with
      // nativeMore true and leaves 4; a 1-byte write then shifts those 4 with nativeMore false and
      // reports (4 + 7) / 8 = 1 byte.
      const uint64_t offered = static_cast<uint64_t>(count) * 8;
      const uint32_t n = static_cast<uint32_t>(offered < s.nativeLength ? offered : s.nativeLength);
      s.nativeMore = offered < s.nativeLength;
      const uint8_t* read = nullptr;
      probe->Begin();
      if (!Ok(s, probe->ShiftDr(n, buf, s.nativeMore)) || !Ok(s, probe->Execute()) ||
          !Ok(s, probe->FetchResult(n, &read)))
        return;
      // The bytes are copied into the slot because the result pointer belongs to the probe. The
      // remaining length goes down only after a complete success.
      s.nativeReadBack.assign(read, read + (n + 7) / 8);
      s.nativeLength -= n;
      *done = static_cast<uint16_t>((n + 7) / 8);
      clear();
      return;
    }
    case DAE_AW_JTAG_SCAN_MODE_JTAG_RESET:
      if (s.native && probe && word && Ok(s, probe->ResetTap(false))) {
        *done = 4;
        clear();
      }
      return;
    case ZAN_CHIP_OPT_NATIVE_IDLE:
      // The limit of 10000 clocks keeps a single request from occupying the probe for long.
      if (s.native && probe && count == 4 && data <= 10000 && Ok(s, probe->IdleClocks(data))) {
        *done = 4;
        clear();
      }
      return;
    case ZAN_CHIP_OPT_NATIVE_TMS_RESET:
      if (s.native && probe && word) {
        if (Ok(s, probe->ResetTap(true))) {
          *done = 4;
          clear();
        } else {
          *error |= ZAN_ERR_DEVICE_ACCESS;
        }
      }
      return;
    case ZAN_CHIP_OPT_REPLY_WAIT:
      if (!probe || !word) return;
      // The range is tested first, so a value that is too large is refused without reaching the
      // probe.
      if (data <= JDA_MAX_REPLY_WAIT && Ok(s, probe->SetReplyWait(data))) {
        *done = 4;
        clear();
      } else {
        *error |= ZAN_ERR_DEVICE_ACCESS;
      }
      return;
    // Can only be read; a write keeps the data error.
    case ZAN_CHIP_OPT_REPLY_STATUS: return;
    case DAE_AW_ECF_SET_DEVICE: {
      if (count != sizeof s.manual) return;
      std::memcpy(s.manual, buf, sizeof s.manual);
      // Only a record whose second word is 0 switches to manual choice.
      if (zan_get_u32(s.manual + 4) != 0) return;
      s.autoDetect = false;
      s.changed = true;
      *done = sizeof s.manual;
      // A part of unknown family is still selected and the bytes count as done, but the data error
      // stays to tell the caller. The choice takes effect at the next Connect, which sees the
      // changed flag.
      if (zan_device_family_of_port_id(zan_get_u32(s.manual), ZAN_PORT_JTAG) != ZAN_FAMILY_UNKNOWN) clear();
      return;
    }
    case DAE_AW_ECF_SET_AUTO_DEVICE_DETECTION:
      if (!word) return;
      s.autoDetect = true;
      // Accesses are refused until Connect has detected a device again.
      s.identified = false;
      *done = 4;
      clear();
      return;
    case ZAN_CHIP_OPT_RESET_TIME:
      if (s.identified && word && s.handler->SetResetTime(data)) {
        *done = 4;
        clear();
      }
      return;
    default:
      if (!s.identified) {
        *error |= ZAN_ERR_DEVICE_ACCESS;
        return;
      }
      *error &= ~ZAN_ERR_DEVICE_DATA;
      // The data error raised at the start has been taken back by now, so the handler alone
      // decides on the error bits; a failed result adds the access error.
      if (!Ok(s, s.handler->Write(132, address, count, buf, done, error))) *error |= ZAN_ERR_DEVICE_ACCESS;
  }
}

void Access(zan_device_port* port, uint8_t map, uint32_t address, uint16_t count, uint8_t* rbuf,
            const uint8_t* wbuf, uint16_t* done, uint8_t* error) {
  zan_chip_slot& s = Of(port);
  *done = 0;
  // Ignores the reopen delay. Opening clears the identification, so memory access still needs a
  // Connect, while options that only use the probe work straight away.
  if (!s.active) OpenProbe(s, true);
  if (map < s.mapCount) {
    if (s.identified && !s.native) {
      // Exactly one of the two buffers is non-null, and rbuf decides the direction.
      const uint32_t result = rbuf ? s.handler->Read(map, address, count, rbuf, done, error)
                                   : s.handler->Write(map, address, count, wbuf, done, error);
      Ok(s, result);
    } else {
      *error |= ZAN_ERR_DEVICE_ACCESS;
    }
  } else if (map == ZAN_MAP_ACCESS_HW) {
    if (rbuf) ReadOption(s, address, count, rbuf, done, error);
    else WriteOption(s, address, count, wbuf, done, error);
  } else {
    *error |= ZAN_ERR_DEVICE_ACCESS;
  }
  // A short transfer must not look like a success: 4 of 8 bytes done with no error in the low four
  // bits gives a data error. An error already present there is kept as it is.
  if (*done != count && (*error & 0x0F) == 0) *error |= ZAN_ERR_DEVICE_DATA;
}

void Read(zan_device_port* port, uint8_t, uint8_t map, uint32_t address, uint16_t count, uint8_t* buf,
          uint16_t* done, uint8_t* error) {
  Access(port, map, address, count, buf, nullptr, done, error);
}

void Write(zan_device_port* port, uint8_t, uint8_t map, uint32_t address, uint16_t count, const uint8_t* buf,
           uint16_t* done, uint8_t* error) {
  Access(port, map, address, count, nullptr, buf, done, error);
}

void Notify(zan_device_port*, uint8_t) {}

// The port serves no channels: Notify does nothing, and every poll gives a counter of -1 and a
// result of 0.
int32_t Poll(zan_device_port*, uint8_t, int32_t* counter) {
  *counter = -1;
  return 0;
}

}  // namespace

// Creates a slot and fills in its port record; no probe is touched until the install callback
// runs. The slot is freed only by the close callback. Log and name setting apply to the whole
// process, so a later call changes them for existing slots too.
zan_device_port* zan_chip_port_new(std::FILE* log, bool ignoreNames) {
  P().log = log;
  P().ignoreNames = ignoreNames;
  auto* s = new zan_chip_slot;
  zan_device_port& port = s->port;
  port.name = ZAN_CHIP_SERVER_NAME;
  port.vendor = ZAN_VENDOR_NAME;
  const uint8_t version[4] = {3, 5, 1, 0};
  std::memcpy(port.version, version, sizeof version);
  port.date = ZAN_CHIP_SERVER_DATE;
  port.port_type = ZAN_PORT_JTAG;
  port.instance = s;
  port.port_install_callbacks = InstallCallbacks;
  port.port_close = ClosePort;
  port.port_connect_device = Connect;
  port.port_init_device = Init;
  port.port_read = Read;
  port.port_write = Write;
  port.port_set_base_address = zan_port_base_address_zero;
  port.port_channel_notify = Notify;
  port.port_channel_poll = Poll;
  // One handler per kind is made up front, so changing the device later needs no allocation, only
  // a lookup in ChooseHandler.
  for (size_t kind = 0; kind < kChipHandlerKinds; ++kind)
    s->handlers[kind] = zan_chip_new_handler(static_cast<ChipHandlerKind>(kind));
  return &port;
}

// Has an effect only before the first slot is prepared, or after zan_chip_forget_plugin, as the
// folder is read when the plug-in is loaded.
void zan_chip_set_plugin_folder(const std::string& folder) { P().pluginFolder = folder; }

// An empty function brings back the steady clock.
void zan_chip_set_clock(std::function<uint64_t()> clock) { P().clock = std::move(clock); }

// Lets the next slot prepared look for the plug-in again and lifts a running reopen delay. Folder,
// clock and log settings are kept, and slots that already hold a plug-in probe go on using it.
void zan_chip_forget_plugin() {
  Process& p = P();
  p.pluginTried = false;
  p.create = nullptr;
  p.module = nullptr;  // a loaded module stays loaded: objects of it may still be in use
  p.failed = false;
}
