/*
 * Answers framed requests from several connections for a set of simulated USB boxes and tracks
 * which boxes are present. Configure builds one slot per board section; afterwards Process cuts
 * frames out of a connection's bytes and Handle1 answers each one, going through Lookup from a
 * handle to its slot and box. Arrive and Leave switch a slot's presence, clear its owner and queue
 * an event for every known connection. A fresh device id at each arrival makes older handles
 * stale. A restarting probe comes back through Tick, so Tick has to be called as time passes.
 */
#include "sim/UsbBridge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/Model.h"

namespace sim {

namespace {

void UsbPut32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void UsbPut16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes exactly `width` bytes. The last one is always zero, so a 64-byte field carries at most 63
// characters and longer text is cut.
void UsbPutText(std::vector<uint8_t>& out, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i)
    out.push_back(i < text.size() && i + 1 < width ? static_cast<uint8_t>(text[i]) : 0);
}
// The caller makes sure that four bytes are there. The casts come before the shifts because a top
// byte of 0x80 or more would not fit a signed int after `<< 24`.
uint32_t UsbGet32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
// The table is indexed by the Op value, so its order has to follow the enum; 0 and values above 9
// give "?".
const char* UsbOpName(uint8_t op) {
  static const char* names[] = {"?",          "LIST",      "OPEN",       "CLOSE", "GET_DESCRIPTOR", "SET_CONFIGURATION",
                                "BULK_WRITE", "BULK_READ", "RESET_PIPE", "EVENTS"};
  return op <= 9 ? names[op] : "?";
}

}  // namespace

// A cursor over one payload with a sticky failure flag. A read past the end returns zero, an empty
// string or null, so a handler can take its fields in order and ask Bad() once before using them.
// Surplus bytes at the end are not an error.
class UsbBridge::Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  uint8_t U8() {
    if (pos_ + 1 > n_) return short_ = true, 0;
    return p_[pos_++];
  }
  uint16_t U16() {
    uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
  uint32_t U32() {
    if (pos_ + 4 > n_) return short_ = true, 0;
    uint32_t v = UsbGet32(p_ + pos_);
    pos_ += 4;
    return v;
  }
  std::string Text(size_t width) {
    if (pos_ + width > n_) return short_ = true, std::string();
    const char* s = reinterpret_cast<const char*>(p_ + pos_);
    pos_ += width;
    // The field may be filled to its last byte without a terminator, so the length search is
    // bounded by the width.
    return std::string(s, strnlen(s, width));
  }
  const uint8_t* Bytes(size_t count) {
    // `count` can come straight from the wire. pos_ never passes n_, so this subtraction cannot
    // wrap, while `pos_ + count` could where size_t has 32 bits.
    if (count > n_ - pos_) return short_ = true, nullptr;
    const uint8_t* b = p_ + pos_;
    pos_ += count;
    return b;
  }
  bool Bad() const { return short_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool short_ = false;
};

// Uid 0x5A000001 gives "usb/box/5A000001". OPEN compares this text exactly, so the upper-case
// digits and leading zeros matter to a client.
std::string UsbBridge::Path(uint32_t uid) {
  char path[32];
  snprintf(path, sizeof path, "usb/box/%08X", uid);
  return path;
}

bool UsbBridge::Configure(std::string* error) {
  const IniFile& ini = model_.board.ini;
  for (size_t n = 1; n <= kMaxBoxes; ++n) {
    const std::string section = n == 1 ? "box" : "box." + std::to_string(n);
    const auto keys = ini.Section(section);
    // A gap does not end the search: [box.3] is read even when [box.2] is absent. The first
    // section is "box"; "box.1" is not looked up.
    if (keys.empty()) continue;
    UsbBoxSetup s;
    s.section = section;
    s.uid = 0x5A000000U + static_cast<uint32_t>(n);
    for (const auto& entry : keys) {
      // Named references, not a structured binding: the lambda below captures the key.
      const std::string& key = entry.first;
      const std::string& value = entry.second;
      uint64_t v = 0;
      const bool number = ParseNumber(value, &v);
      // Sets the message, then yields false through the comma operator, so a check can report and
      // leave Configure in one statement.
      auto bad = [&](const char* what) { return *error = "[" + section + "] " + key + ": " + what, false; };
      if (key == "uid") {
        if (!number || v == 0 || v > 0xFFFFFFFF) return bad("a nonzero 32-bit number");
        s.uid = static_cast<uint32_t>(v);
      } else if (key == "kind") {
        if (!number || v > 0xFF) return bad("a byte (0x20, 0x19, 0x61)");
        s.kind = static_cast<uint8_t>(v);
      } else if (key == "fw_version") {
        unsigned major = 0, minor = 0;
        char end = 0;
        // The trailing %c catches leftovers: "1.2" converts two items and passes, "1.2x" converts
        // three and is refused.
        if (sscanf(value.c_str(), "%u.%u%c", &major, &minor, &end) != 2 || major > 255 || minor > 255)
          return bad("MAJOR.MINOR");
        // Version 1.2 becomes 0x0102.
        s.fwVersion = static_cast<uint16_t>(major << 8 | minor);
      } else if (key == "flags") {
        if (!number || v > 0xFFFFFFFF) return bad("a 32-bit number");
        s.flags = static_cast<uint32_t>(v);
      } else if (key == "fw_file") {
        if (value.empty() || value.size() > 64) return bad("a file name of 1 to 64 characters");
        s.fwFile = value;
      } else if (key == "plugged") {
        if (value != "on" && value != "off") return bad("on or off");
        s.plugged = value == "on";
      } else if (key == "target") {
        if (value != "device" && value != "memory") return bad("device or memory");
        s.memory = value == "memory";
      } else {
        std::string why;
        const ProbeKey taken = ParseProbeKey(key, value, &s.probe, &why);
        if (taken == ProbeKey::Bad) return bad(why.c_str());
        if (taken == ProbeKey::NotMine) return bad("unknown key");
      }
    }
    // Checked after the key loop because uid may stand anywhere in the section. The default counts
    // too: an explicit 0x5A000002 in [box] collides with a [box.2] that names no uid.
    if (Find(s.uid)) return *error = "[" + section + "] uid: another box has it", false;
    Slot slot;
    slot.box = std::make_unique<UsbBox>(model_, s);
    if (std::string why; !slot.box->Firmware().LoadImages(model_.board.folder, &why))
      return *error = "[" + section + "] " + why, false;
    boxes_.push_back(std::move(slot));
    // Connections without an event queue yet do not get this arrival; they find the box through
    // LIST.
    if (s.plugged) Arrive(boxes_.back());
  }
  return true;
}

UsbBridge::Slot* UsbBridge::Find(uint32_t uid) {
  for (Slot& s : boxes_)
    if (s.box->Setup().uid == uid) return &s;
  return nullptr;
}

void UsbBridge::Post(uint8_t event, uint32_t uid) {
  // Each connection has its own copy of the event, kept until that connection asks with EVENTS. A
  // connection gets its queue at its first Process call.
  for (auto& [connection, queue] : events_) queue.emplace_back(event, uid);
  model_.trace.Log(Layer::Usb, "event: box %08X %s (%s)", uid, event == kArrival ? "arrived" : "removed",
                   Path(uid).c_str());
}

// Does not check whether the box is present already; callers do. Clearing `returning` also cancels
// a pending restart, so a box plugged by hand does not arrive a second time from Tick.
void UsbBridge::Arrive(Slot& s) {
  s.plugged = true;
  s.returning = false;
  s.deviceId = nextDeviceId_++;
  s.owner = 0;
  s.box->PowerOn();
  Post(kArrival, s.box->Setup().uid);
}

// Handles opened before stay in the map and answer kNoDevice until they are closed or their
// connection ends.
void UsbBridge::Leave(Slot& s) {
  s.plugged = false;
  s.owner = 0;
  s.box->PowerOff();  // what it held is lost with its power
  Post(kRemoval, s.box->Setup().uid);
}

void UsbBridge::Restart(Slot& s) {
  const Faults& f = model_.faults;
  Leave(s);
  // `returning` stays false here, so Tick ignores the box and it takes Plug or Replug to bring it
  // back.
  if (f.probeNoRestart) {
    model_.trace.Log(Layer::Usb, "box %08X: the probe does not come back (injected)", s.box->Setup().uid);
    return;
  }
  // A negative probeRestartMs means no override: the firmware's own restart time applies. Zero is
  // a real value and makes the box due at the next Tick.
  const uint32_t ms = f.probeRestartMs >= 0 ? static_cast<uint32_t>(f.probeRestartMs) : s.box->Firmware().RestartMs();
  s.returning = true;
  s.returnAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  model_.trace.Log(Layer::Usb, "box %08X: the probe restarts, back in %u ms", s.box->Setup().uid, ms);
}

void UsbBridge::Tick() {
  const auto now = std::chrono::steady_clock::now();
  for (Slot& s : boxes_)
    if (s.returning && now >= s.returnAt) Arrive(s);
}

int UsbBridge::MsUntilDue() const {
  const auto now = std::chrono::steady_clock::now();
  int due = -1;
  for (const Slot& s : boxes_) {
    if (!s.returning) continue;
    // Rounded up so that a caller who sleeps this long finds the box due: 0.4 ms left gives 1,
    // where rounding down would give 0 and make it spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(s.returnAt - now).count();
    // An overdue box gives 0. The upper limit keeps the cast within int; a caller that wakes early
    // just asks again.
    const int ms = left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000000));
    due = due < 0 ? ms : std::min(due, ms);
  }
  return due;
}

UsbBox* UsbBridge::BoxByUid(uint32_t uid) {
  Slot* s = Find(uid);
  return s ? s->box.get() : nullptr;
}

std::string UsbBridge::Plug(uint32_t uid) {
  Slot* s = Find(uid);
  if (!s) return "no box with that uid";
  if (s->plugged) return "the box is plugged already";
  Arrive(*s);
  return {};
}

std::string UsbBridge::Unplug(uint32_t uid) {
  Slot* s = Find(uid);
  if (!s) return "no box with that uid";
  // Has to come before the plugged test: a restarting box is already marked unplugged and would be
  // refused there. Leave has posted its removal, so no second event is due.
  if (s->returning) {
    // Unplugged while it restarts: it stays away.
    s->returning = false;
    return {};
  }
  if (!s->plugged) return "the box is not plugged";
  Leave(*s);
  return {};
}

std::string UsbBridge::Replug(uint32_t uid) {
  Slot* s = Find(uid);
  if (!s) return "no box with that uid";
  // A box that is absent or still restarting skips the removal and simply arrives.
  if (s->plugged) Leave(*s);
  Arrive(*s);
  return {};
}

std::string UsbBridge::StateText() const {
  std::string out;
  char buf[128];
  for (const Slot& s : boxes_) {
    const bool open = s.plugged && s.owner != 0;
    const std::string handle = open ? std::to_string(s.owner) : "-";
    snprintf(buf, sizeof buf, " box_%08X=%s,handle=%s,in=%zu,led=%s", s.box->Setup().uid,
             s.plugged ? "plugged" : "unplugged", handle.c_str(), s.box->Pending(), s.box->Led() ? "on" : "off");
    out += buf;
  }
  return out;
}

bool UsbBridge::Process(int connection, std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  // Creates the event queue even when no complete frame is there yet, so arrivals and removals
  // from now on are recorded for this connection.
  events_.try_emplace(connection);
  size_t pos = 0;
  bool ok = true;
  while (in.size() - pos >= 4) {
    const uint32_t len = UsbGet32(in.data() + pos);
    // Length 0 has to stop here, since there would be no op byte and `len - 1` would wrap. Replies
    // to earlier frames in the same call stay in `out`.
    if (len == 0 || len > kMaxFrame) {
      model_.trace.Log(Layer::Usb, "connection %d: bad frame length %u, closing", connection, len);
      ok = false;
      break;
    }
    // An incomplete frame stays in `in` for the next call. With length 5, nine bytes must be
    // present: four of length, the op and four of payload.
    if (in.size() - pos - 4 < len) break;
    const uint8_t* frame = in.data() + pos + 4;
    Reader reader(frame + 1, len - 1);
    std::vector<uint8_t> reply;
    Handle1(connection, frame[0], reader, reply);
    UsbPut32(out, static_cast<uint32_t>(reply.size()));
    out.insert(out.end(), reply.begin(), reply.end());
    pos += 4 + len;
  }
  in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(pos));
  return ok;
}

void UsbBridge::Disconnected(int connection) {
  events_.erase(connection);
  for (auto it = handles_.begin(); it != handles_.end();) {
    if (it->second.connection != connection) {
      ++it;
      continue;
    }
    Slot& s = boxes_[it->second.slot];
    // After a replug the slot may belong to a newer handle, which must keep it.
    if (s.owner == it->first) s.owner = 0;
    it = handles_.erase(it);
  }
}

// On kNoDevice both `slot` and `h` are set as well, which CLOSE relies on; on kInvalidHandle they
// are untouched. A handle of another connection is answered like an unknown one.
UsbBridge::Status UsbBridge::Lookup(int connection, uint32_t handle, Slot** slot, Handle** h) {
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.connection != connection) return kInvalidHandle;
  *h = &it->second;
  *slot = &boxes_[it->second.slot];
  // The plugged flag alone is not enough: after a replug the box is present again, but the handle
  // belongs to the earlier arrival.
  if (!(*slot)->plugged || (*slot)->deviceId != it->second.deviceId) return kNoDevice;
  return kOk;
}

void UsbBridge::Handle1(int connection, uint8_t op, Reader& in, std::vector<uint8_t>& reply) {
  reply.push_back(kOk);
  // Replaces the whole reply by the status and zeros in place of the fixed 32-bit field, so a
  // failed OPEN is five bytes long, just like a successful one.
  auto fail = [&](Status status, size_t zeroBytes) {
    reply.assign(1, status);
    reply.resize(1 + zeroBytes, 0);
  };
  Slot* slot = nullptr;
  Handle* h = nullptr;
  switch (op) {
    case kList: {
      // Collected apart because the count goes first and is known only after the loop. Each entry
      // takes 72 bytes: 4 + 2 + 2 + 64.
      std::vector<uint8_t> body;
      uint32_t n = 0;
      for (const Slot& s : boxes_) {
        if (!s.plugged) continue;
        ++n;
        UsbPut32(body, s.deviceId);
        UsbPut16(body, s.box->Setup().vid);
        UsbPut16(body, s.box->Setup().pid);
        UsbPutText(body, Path(s.box->Setup().uid), kPathSize);
      }
      UsbPut32(reply, n);
      reply.insert(reply.end(), body.begin(), body.end());
      model_.trace.Log(Layer::Usb, "connection %d: LIST -> %u boxes", connection, n);
      return;
    }
    case kOpen: {
      const std::string path = in.Text(kPathSize);
      if (in.Bad()) return fail(kParameter, 4);
      Slot* s = nullptr;
      for (Slot& b : boxes_)
        if (b.plugged && Path(b.box->Setup().uid) == path) s = &b;
      if (!s) {
        model_.trace.Log(Layer::Usb, "connection %d: OPEN %s: no such device", connection, path.c_str());
        return fail(kNoDevice, 4);
      }
      // A box has one owner at a time across all connections, so a second OPEN fails even from the
      // same client.
      if (s->owner) {
        model_.trace.Log(Layer::Usb, "connection %d: OPEN %s: open already (handle %u)", connection, path.c_str(),
                         s->owner);
        return fail(kIoError, 4);
      }
      const uint32_t handle = nextHandle_++;
      // Stores an index and the current arrival's id. `configured` starts false, so bulk transfers
      // are refused until SET_CONFIGURATION selects 1.
      handles_[handle] = Handle{connection, static_cast<size_t>(s - boxes_.data()), s->deviceId};
      s->owner = handle;
      UsbPut32(reply, handle);
      model_.trace.Log(Layer::Usb, "connection %d: OPEN %s -> handle %u", connection, path.c_str(), handle);
      return;
    }
    case kClose: {
      const uint32_t handle = in.U32();
      if (in.Bad()) return fail(kParameter, 0);
      const Status st = Lookup(connection, handle, &slot, &h);
      // A stale handle, whose box has gone, can still be closed; only an unknown or foreign one is
      // refused.
      if (st == kInvalidHandle) return fail(st, 0);
      if (slot->owner == handle) slot->owner = 0;
      handles_.erase(handle);
      model_.trace.Log(Layer::Usb, "connection %d: CLOSE %u", connection, handle);
      return;
    }
    case kGetDescriptor: {
      const uint32_t handle = in.U32();
      const uint8_t type = in.U8(), index = in.U8();
      const uint16_t max = in.U16();
      if (in.Bad()) return fail(kParameter, 4);
      if (Status st = Lookup(connection, handle, &slot, &h); st != kOk) return fail(st, 4);
      std::vector<uint8_t> d;
      if (!slot->box->Descriptor(type, index, &d)) {
        model_.trace.Log(Layer::Usb, "handle %u: no descriptor type %u index %u", handle, type, index);
        return fail(kParameter, 4);
      }
      if (d.size() > max) d.resize(max);
      UsbPut32(reply, static_cast<uint32_t>(d.size()));
      reply.insert(reply.end(), d.begin(), d.end());
      model_.trace.Dump(Layer::Usb, "descriptor " + std::to_string(type) + "." + std::to_string(index), d.data(),
                        d.size());
      return;
    }
    case kSetConfiguration: {
      const uint32_t handle = in.U32();
      const uint8_t configuration = in.U8(), interface = in.U8(), alternate = in.U8();
      if (in.Bad()) return fail(kParameter, 0);
      if (Status st = Lookup(connection, handle, &slot, &h); st != kOk) return fail(st, 0);
      // Configuration 0 deconfigures the handle, and its interface and alternate setting are then
      // not checked.
      if (configuration > 1 || (configuration == 1 && (interface != 0 || alternate != 0))) return fail(kParameter, 0);
      h->configured = configuration == 1;
      model_.trace.Log(Layer::Usb, "handle %u: configuration %u, interface %u, alternate setting %u", handle,
                       configuration, interface, alternate);
      return;
    }
    case kBulkWrite:
    case kBulkRead:
    case kResetPipe: {
      const uint32_t handle = in.U32();
      const uint8_t endpoint = in.U8();
      uint32_t n = op == kResetPipe ? 0 : in.U32();
      // Null for the other two ops. For a write, a count larger than the remaining payload sets
      // the reader's flag and is refused below.
      const uint8_t* data = op == kBulkWrite ? in.Bytes(n) : nullptr;
      const size_t zeros = op == kResetPipe ? 0 : 4;
      if (in.Bad()) return fail(kParameter, zeros);
      if (Status st = Lookup(connection, handle, &slot, &h); st != kOk) return fail(st, zeros);
      const uint8_t wanted = op == kBulkWrite ? UsbBox::kOutEndpoint : UsbBox::kInEndpoint;
      if (!h->configured || (op != kResetPipe && endpoint != wanted) ||
          (op == kResetPipe && endpoint != UsbBox::kInEndpoint && endpoint != UsbBox::kOutEndpoint)) {
        model_.trace.Log(Layer::Usb, "handle %u: %s on endpoint 0x%02X refused%s", handle, UsbOpName(op), endpoint,
                         h->configured ? "" : " (not configured)");
        return fail(kWrongEndpoint, zeros);
      }
      UsbBox& box = *slot->box;
      if (op == kResetPipe) {
        if (endpoint == UsbBox::kOutEndpoint) box.ResetOut();
        return;
      }
      Faults& f = model_.faults;
      // Both fault counters are used up one per bulk transfer, with this one first. They act
      // before the box sees the data, and RESET_PIPE has returned already, so it uses up neither.
      if (f.usbGone > 0) {
        --f.usbGone;
        model_.trace.Log(Layer::Usb, "handle %u: the box leaves during %s (injected)", handle, UsbOpName(op));
        Leave(*slot);
        return fail(kNoDevice, zeros);
      }
      if (f.usbFail > 0) {
        --f.usbFail;
        model_.trace.Log(Layer::Usb, "handle %u: %s answers I/O error (injected)", handle, UsbOpName(op));
        return fail(kIoError, zeros);
      }
      if (op == kBulkWrite) {
        model_.trace.Dump(Layer::Usb, "OUT", data, n);
        box.Out(data, n);
        UsbPut32(reply, n);
        // The write that triggers a restart still succeeds with its full count. Leave runs inside
        // Restart, so the next call on this handle gets kNoDevice.
        if (box.TakeRestart()) Restart(*slot);
      } else {
        // Nothing waiting is not an error: the reply is kOk with count 0, and the client has to
        // ask again.
        const std::vector<uint8_t> got = box.In(n);
        if (!got.empty()) model_.trace.Dump(Layer::Usb, "IN", got.data(), got.size());
        UsbPut32(reply, static_cast<uint32_t>(got.size()));
        reply.insert(reply.end(), got.begin(), got.end());
      }
      return;
    }
    case kEvents: {
      // Needs no handle. Entries go out oldest first, 65 bytes each, and are then dropped, so each
      // is reported once per connection.
      auto& queue = events_[connection];
      UsbPut32(reply, static_cast<uint32_t>(queue.size()));
      for (const auto& [event, uid] : queue) {
        reply.push_back(event);
        UsbPutText(reply, Path(uid), kPathSize);
      }
      queue.clear();
      return;
    }
    default:
      model_.trace.Log(Layer::Usb, "connection %d: unknown op %u", connection, op);
      return fail(kParameter, 0);
  }
}

}  // namespace sim
