/*
 * Serves a simulated chip's channels to clients over a framed byte protocol. Process cuts complete
 * frames from a connection's input, Handle1 carries out the call in each one, and the replies are
 * appended in the same order. A handle ties a channel to the connection that opened it, and
 * Disconnected closes what a vanished client left open. When an injected fault cuts a link, its
 * handle moves from handles_ to lost_, so that later calls on it fail as I/O errors until the
 * client closes it.
 */
#include "sim/Bridge.h"

#include <cstring>

namespace sim {

namespace {

// Low byte first: 0x12345678 goes out as 78 56 34 12, the order Get32 reads.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Writes exactly width bytes, padded with zeros. The last one is 0 even for long text, so a
// 16-byte field keeps at most 15 characters.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() && i + 1 < width ? static_cast<uint8_t>(text[i]) : 0);
}
uint32_t Get32(const uint8_t* p) {
  // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
  // signed int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

const char* OpName(uint8_t op) {
  static const char* names[] = {"?", "LIST", "OPEN", "CLOSE", "RESET", "PURGE", "CYCLE", "SETBITMODE", "WRITE", "QUEUE", "READ"};
  return op <= 10 ? names[op] : "?";
}

}  // namespace

// Reads the fields of one frame's payload; a read past its end marks the frame short.
class Bridge::Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  uint8_t U8() {
    // A short read yields 0 and leaves the position alone, but the flag stays set. Callers can
    // therefore read all fields first and test Bad once, as long as they do so before acting on
    // the values.
    if (pos_ + 1 > n_) return short_ = true, 0;
    return p_[pos_++];
  }
  uint32_t U32() {
    if (pos_ + 4 > n_) return short_ = true, 0;
    uint32_t v = Get32(p_ + pos_);
    pos_ += 4;
    return v;
  }
  std::string Text(size_t width) {
    if (pos_ + width > n_) return short_ = true, std::string();
    const char* s = reinterpret_cast<const char*>(p_ + pos_);
    pos_ += width;
    // The field takes its full width from the payload, but the text ends at the first zero byte,
    // or at the width if there is none.
    return std::string(s, strnlen(s, width));
  }
  const uint8_t* Bytes(size_t count) {
    if (pos_ + count > n_) return short_ = true, nullptr;
    // Points into the connection's input buffer rather than at a copy, so it holds until Process
    // erases the handled frames.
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

// Takes input in pieces of any size: what is left after the last complete frame stays in the
// buffer for the next call. False means the stream can no longer be followed and the connection
// should close; replies to earlier frames are already in out.
bool Bridge::Process(int connection, std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  size_t pos = 0;
  bool ok = true;
  while (in.size() - pos >= 4) {
    uint32_t len = Get32(in.data() + pos);
    // The length counts the op byte, so 0 would leave no op to read and make len - 1 wrap.
    if (len == 0 || len > kMaxFrame) {
      trace_.Log(Layer::Bridge, "connection %d: bad frame length %u, closing", connection, len);
      ok = false;
      break;
    }
    // The length prefix stays in the buffer too, since pos has not moved; the next call starts
    // again from it.
    if (in.size() - pos - 4 < len) break;
    const uint8_t* frame = in.data() + pos + 4;
    Reader reader(frame + 1, len - 1);
    std::vector<uint8_t> reply;
    Handle1(connection, frame[0], reader, reply);
    Put32(out, static_cast<uint32_t>(reply.size()));
    out.insert(out.end(), reply.begin(), reply.end());
    pos += 4 + len;
  }
  // Erased once after the loop, because the readers point into this buffer while frames are
  // handled.
  in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(pos));
  return ok;
}

void Bridge::Disconnected(int connection) {
  for (auto it = handles_.begin(); it != handles_.end();) {
    if (it->second.connection == connection) {
      chip_.At(it->second.channel).open = false;
      chip_.PowerOn(it->second.channel);
      trace_.Log(Layer::Bridge, "connection %d gone: handle %u closed", connection, it->first);
      // Erasing gives the next iterator, so the loop must not advance it as well. The log above
      // needs the entry before it goes.
      it = handles_.erase(it);
    } else {
      ++it;
    }
  }
}

// Counts down over the calls that match the configured op and is true on the last: with 3, two
// matching calls pass and the third loses the link. It then rests at 0, which means off, so the
// fault strikes once.
bool Bridge::Lost(const char* op) {
  if (faults_.linkLostAfter == 0) return false;
  if (faults_.linkLostOp != "any" && faults_.linkLostOp != op) return false;
  return --faults_.linkLostAfter == 0;
}

void Bridge::Drop(uint32_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return;
  chip_.At(it->second.channel).open = false;
  chip_.PowerOn(it->second.channel);
  handles_.erase(it);
  // The channel is free to be opened again, while the old handle is remembered so that its owner
  // sees a lost link and not an invalid handle.
  lost_.insert(handle);
}

void Bridge::Handle1(int connection, uint8_t op, Reader& in, std::vector<uint8_t>& reply) {
  // Calls on a handle.
  // Every reply carries the fields of its call; a failed call answers them as zero (and READ
  // then carries no bytes).
  auto finish = [&](uint8_t status) {
    // Fields gathered before the failure are thrown away. A failed READ is thus five bytes, the
    // status and a zero count, and the client can parse it like a good one.
    if (status != kOk) {
      reply.clear();
      if (op == kList || op == kOpen || op == kWrite || op == kQueue || op == kRead) Put32(reply, 0);
    }
    // The status goes in front last, because the fields are built before the outcome is known.
    reply.insert(reply.begin(), status);
    if (trace_.On(Layer::Bridge)) {
      trace_.Log(Layer::Bridge, "%s -> status %u", OpName(op), status);
      if (reply.size() > 1 && (op == kRead || op == kList)) trace_.Dump(Layer::Bridge, "  reply", reply.data() + 1, reply.size() - 1);
    }
  };

  // LIST and OPEN come before the handle lookup since their frames carry no handle.
  if (op == kList) {
    if (in.Bad()) return finish(kInvalidParameter);
    trace_.Log(Layer::Bridge, "LIST");
    // After the count, each channel takes 96 bytes: four 32-bit fields, 16 of serial and 64 of
    // description. Two channels give 196 bytes, plus the status.
    Put32(reply, static_cast<uint32_t>(chip_.ChannelCount()));
    for (size_t i = 0; i < chip_.ChannelCount(); ++i) {
      const Ft2232::Channel& c = chip_.At(i);
      Put32(reply, (c.open ? 1U : 0U) | (chip_.HighSpeed() ? 2U : 0U));
      Put32(reply, chip_.Type());
      Put32(reply, chip_.Id());
      Put32(reply, c.location);
      PutText(reply, c.serial, 16);
      PutText(reply, c.description, 64);
    }
    return finish(kOk);
  }
  if (op == kOpen) {
    uint32_t mode = in.U32();
    uint32_t index = in.U32();
    // All three fields are present whichever mode is used; the mode picks which one is compared.
    std::string name = in.Text(64);
    if (in.Bad() || mode > 2) return finish(kInvalidParameter);
    trace_.Log(Layer::Bridge, "OPEN mode %u index %u name \"%s\"", mode, index, name.c_str());
    // The channel count stands for not found. The loop runs to the end, so if several channels
    // share a name the last one is taken.
    size_t ch = chip_.ChannelCount();
    for (size_t i = 0; i < chip_.ChannelCount(); ++i) {
      const Ft2232::Channel& c = chip_.At(i);
      if ((mode == 0 && index == i) || (mode == 1 && name == c.serial) || (mode == 2 && name == c.description)) ch = i;
    }
    if (ch == chip_.ChannelCount()) return finish(kDeviceNotFound);
    if (chip_.At(ch).open) return finish(kDeviceNotOpened);  // one owner per channel, as the driver allows
    uint32_t handle = nextHandle_++;
    handles_[handle] = Handle{connection, ch};
    chip_.At(ch).open = true;
    chip_.PowerOn(ch);
    Put32(reply, handle);
    trace_.Log(Layer::Bridge, "  channel %c opened as handle %u", static_cast<char>('A' + ch), handle);
    return finish(kOk);
  }

  uint32_t handle = in.U32();
  if (in.Bad()) return finish(kInvalidParameter);
  // Must come before the lookup below, because Drop has removed these handles from the map and
  // they would be reported as invalid. After one CLOSE the handle really is invalid.
  if (lost_.count(handle)) {
    if (op == kClose) {
      lost_.erase(handle);
      trace_.Log(Layer::Bridge, "CLOSE handle %u (link was lost)", handle);
      return finish(kOk);
    }
    trace_.Log(Layer::Bridge, "%s handle %u: link lost", OpName(op), handle);
    return finish(kIoError);
  }
  auto it = handles_.find(handle);
  // Another connection's handle gets the same answer as one that does not exist.
  if (it == handles_.end() || it->second.connection != connection) {
    trace_.Log(Layer::Bridge, "%s handle %u: invalid handle", OpName(op), handle);
    return finish(kInvalidHandle);
  }
  size_t ch = it->second.channel;
  switch (op) {
    case kClose:
      trace_.Log(Layer::Bridge, "CLOSE handle %u", handle);
      chip_.At(ch).open = false;
      chip_.PowerOn(ch);
      handles_.erase(it);
      return finish(kOk);
    case kReset:
      trace_.Log(Layer::Bridge, "RESET handle %u", handle);
      chip_.Reset(ch);
      return finish(kOk);
    case kPurge: {
      uint32_t mask = in.U32();
      if (in.Bad()) return finish(kInvalidParameter);
      trace_.Log(Layer::Bridge, "PURGE handle %u mask %u", handle, mask);
      // Bit 0 and bit 1 are passed as separate flags, so mask 3 sets both.
      chip_.Purge(ch, mask & 1U, mask & 2U);
      return finish(kOk);
    }
    case kCycle:
      trace_.Log(Layer::Bridge, "CYCLE handle %u", handle);
      chip_.PowerOn(ch);
      return finish(kOk);
    case kSetBitMode: {
      uint8_t mask = in.U8();
      uint8_t mode = in.U8();
      if (in.Bad()) return finish(kInvalidParameter);
      trace_.Log(Layer::Bridge, "SETBITMODE handle %u mask 0x%02X mode 0x%02X", handle, mask, mode);
      chip_.SetBitMode(ch, mask, mode);
      return finish(kOk);
    }
    case kWrite: {
      uint32_t count = in.U32();
      // The count comes from the client; Bytes checks it against the payload, so a count too large
      // fails before the chip sees anything.
      const uint8_t* data = in.Bytes(count);
      if (in.Bad()) return finish(kInvalidParameter);
      ++trace_.counters.usbWrites;
      trace_.Log(Layer::Bridge, "WRITE handle %u, %u bytes", handle, count);
      trace_.Dump(Layer::Bridge, "  data", data, count);
      // The loss is decided after the call is counted and traced but before the chip gets the
      // data, so a lost write has no effect on it.
      if (Lost("write")) {
        // Drop erases the map entry, leaving the iterator invalid, so the case must return without
        // using it again.
        Drop(handle);
        trace_.Log(Layer::Bridge, "  link lost (injected)");
        return finish(kIoError);
      }
      it->second.wrote = true;
      if (onBatch) onBatch();
      chip_.Write(ch, data, count);
      Put32(reply, count);
      return finish(kOk);
    }
    case kQueue: {
      if (Lost("queue")) {
        Drop(handle);
        return finish(kIoError);
      }
      // Reports the waiting bytes without taking them; READ removes them.
      uint32_t waiting = static_cast<uint32_t>(chip_.At(ch).rx.size());
      Put32(reply, waiting);
      trace_.Log(Layer::Bridge, "QUEUE handle %u -> %u", handle, waiting);
      return finish(kOk);
    }
    case kRead: {
      uint32_t want = in.U32();
      if (in.Bad()) return finish(kInvalidParameter);
      ++trace_.counters.usbReads;
      // The first read after one or more writes counts as a round trip: write, write, read, read
      // adds one.
      if (it->second.wrote) {
        ++trace_.counters.usbRoundTrips;
        it->second.wrote = false;
      }
      if (Lost("read")) {
        Drop(handle);
        return finish(kIoError);
      }
      std::deque<uint8_t>& rx = chip_.At(ch).rx;
      // READ does not wait: 10 wanted with 4 in the queue gives 4, and an empty queue gives 0 with
      // status OK.
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(want, rx.size()));
      // A fault is used up only when it really shortens the read. With 100 bytes due and a limit
      // of 10, the other 90 stay queued for later reads.
      if (faults_.shortReadCount > 0 && n > faults_.shortReadMax) {
        n = faults_.shortReadMax;
        --faults_.shortReadCount;
      }
      trace_.Log(Layer::Bridge, "READ handle %u, %u wanted, %u given", handle, want, n);
      Put32(reply, n);
      for (uint32_t i = 0; i < n; ++i) {
        reply.push_back(rx.front());
        rx.pop_front();
      }
      return finish(kOk);
    }
    // An unknown op gets here only with a valid handle; otherwise one of the earlier checks has
    // answered.
    default:
      trace_.Log(Layer::Bridge, "op %u not supported", op);
      return finish(kNotSupported);
  }
}

}  // namespace sim
