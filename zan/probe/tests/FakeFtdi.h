// A fake FTDI back end at the API seam: a scripted list of channels, a log of every call, the
// bytes written per channel, answers the test queues, and an injectable lost link (status 4).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/FtdiBackend.h"

namespace jqx_test {

using Bytes = std::vector<uint8_t>;

// Plays the FTDI driver for code such as JqxProbe.cpp. A test adds channels, the code enumerates
// and opens them, and the handle it gets is the address of the Channel, which Find checks on later
// calls. Write records the bytes and lets Respond put the answer into the channel's receive queue
// before it returns, so the next GetQueueStatus and Read find it without waiting. Opening and
// closing reset the lost-link state; the recorded bytes stay.
class FakeFtdi : public platform::FtdiBackend {
 public:
  struct Channel {
    platform::FtdiDeviceInfo info;
    bool open = false;
    Bytes written;
    std::deque<uint8_t> rx;
    bool dead = false;  // lost link: every call answers 4 until closed
    uint8_t highPins = 0, lowPins = 0, variantPins = 0;
  };

  // The default id holds the vendor id in the high half and the product id in the low half, here
  // the model D probe. A probe with a variant check also needs its second channel added, under the
  // same serial number ending in 'B'.
  void Add(const std::string& serial, const std::string& description, DWORD type = FT_DEVICE_2232H,
           DWORD id = 0xF0AD0028) {
    Channel c;
    c.info.serial = serial;
    c.info.description = description;
    c.info.type = type;
    c.info.id = id;
    channels_.push_back(std::make_shared<Channel>(c));
  }
  // The index is not checked. The reference stays valid when more channels are added, since the
  // vector holds pointers.
  Channel& At(size_t i) { return *channels_[i]; }
  // Answers queued for the next writes that end in send-immediate (0x87), one per write.
  std::deque<Bytes> answers;
  std::vector<std::string> log;
  // Counts over all channels together, and just for writes that reach a channel whose link is
  // still up.
  int failWrites = 0;      // the next N writes lose the link
  // Lets a test check how often the code enumerates, as jqx_find_probe limits this to once per
  // second.
  int createCalls = 0;

  const char* Name() const override { return "fake"; }
  FT_STATUS CreateDeviceInfoList(DWORD* count) override {
    ++createCalls;
    // Takes a snapshot: a channel added later is missing from Devices until the next call, though
    // Open already accepts its index.
    list_.clear();
    for (auto& c : channels_) list_.push_back(c->info);
    *count = static_cast<DWORD>(list_.size());
    return FT_OK;
  }
  const std::vector<platform::FtdiDeviceInfo>& Devices() const override { return list_; }
  FT_STATUS Open(int index, FT_HANDLE* h) override {
    log.push_back("Open " + std::to_string(index));
    // The cast turns a negative index into a huge one, so it is refused here too.
    if (static_cast<size_t>(index) >= channels_.size()) return FT_DEVICE_NOT_FOUND;
    return OpenChannel(*channels_[static_cast<size_t>(index)], h);
  }
  // Stops at the first channel with that name; if it is already open the call fails, and later
  // channels of the same name are not tried.
  FT_STATUS OpenEx(const std::string& name, DWORD mode, FT_HANDLE* h) override {
    log.push_back("OpenEx " + name);
    for (auto& c : channels_)
      if ((mode == FT_OPEN_BY_SERIAL_NUMBER ? c->info.serial : c->info.description) == name) return OpenChannel(*c, h);
    return FT_DEVICE_NOT_FOUND;
  }
  FT_STATUS Close(FT_HANDLE h) override {
    log.push_back("Close");
    Channel* c = Find(h);
    if (!c) return FT_INVALID_HANDLE;
    // From here on Find no longer knows the handle, so a second Close answers FT_INVALID_HANDLE.
    c->open = false;
    c->dead = false;
    return FT_OK;
  }
  FT_STATUS ResetDevice(FT_HANDLE h) override { return Simple(h, "ResetDevice"); }
  FT_STATUS Purge(FT_HANDLE h, ULONG) override { return Simple(h, "Purge"); }
  FT_STATUS CyclePort(FT_HANDLE h) override { return Simple(h, "CyclePort"); }
  FT_STATUS SetUSBParameters(FT_HANDLE h, ULONG in, ULONG out) override {
    return Simple(h, "SetUSBParameters " + std::to_string(in) + " " + std::to_string(out));
  }
  FT_STATUS SetChars(FT_HANDLE h, UCHAR, UCHAR, UCHAR, UCHAR) override { return Simple(h, "SetChars"); }
  FT_STATUS SetTimeouts(FT_HANDLE h, ULONG r, ULONG w) override {
    return Simple(h, "SetTimeouts " + std::to_string(r) + " " + std::to_string(w));
  }
  FT_STATUS SetLatencyTimer(FT_HANDLE h, UCHAR ms) override { return Simple(h, "SetLatencyTimer " + std::to_string(ms)); }
  FT_STATUS SetFlowControl(FT_HANDLE h, USHORT mode, UCHAR, UCHAR) override {
    return Simple(h, "SetFlowControl " + std::to_string(mode));
  }
  FT_STATUS SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode) override {
    return Simple(h, "SetBitMode " + std::to_string(mask) + " " + std::to_string(mode));
  }
  // Neither this nor Read is logged, so polling for an answer does not fill the log.
  FT_STATUS GetQueueStatus(FT_HANDLE h, DWORD* n) override {
    Channel* c = Find(h);
    if (!c) return FT_INVALID_HANDLE;
    if (c->dead) return FT_IO_ERROR;
    *n = static_cast<DWORD>(c->rx.size());
    return FT_OK;
  }
  // Counts on from the value in *read, so it must be 0 on entry. Fewer bytes than asked for still
  // give FT_OK, with no wait for the timeout.
  FT_STATUS Read(FT_HANDLE h, void* buf, DWORD size, DWORD* read) override {
    Channel* c = Find(h);
    if (!c) return FT_INVALID_HANDLE;
    if (c->dead) return FT_IO_ERROR;
    auto* out = static_cast<uint8_t*>(buf);
    while (*read < size && !c->rx.empty()) {
      out[(*read)++] = c->rx.front();
      c->rx.pop_front();
    }
    return FT_OK;
  }
  FT_STATUS Write(FT_HANDLE h, const void* buf, DWORD size, DWORD* written) override {
    Channel* c = Find(h);
    if (!c) return FT_INVALID_HANDLE;
    if (c->dead) return FT_IO_ERROR;
    // The lost write leaves no bytes in written and gets no answer; the channel then fails its
    // calls until it is closed and opened again.
    if (failWrites > 0) {
      --failWrites;
      c->dead = true;
      log.push_back("Write lost");
      return FT_IO_ERROR;
    }
    const auto* p = static_cast<const uint8_t*>(buf);
    Bytes data(p, p + size);
    c->written.insert(c->written.end(), data.begin(), data.end());
    log.push_back("Write " + Hex(data));
    Respond(*c, data);
    *written = size;
    return FT_OK;
  }
  FT_STATUS GetDriverVersion(FT_HANDLE, DWORD* v) override {
    *v = 0x00020812;
    return FT_OK;
  }

  // Gives the form used in the log: the bytes 8A, 97 and 8D become "8A 97 8D".
  static std::string Hex(const Bytes& b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) {
      if (!s.empty()) s += ' ';
      s += d[x >> 4];
      s += d[x & 15];
    }
    return s;
  }

 private:
  // The few answers an MPSSE engine gives without a test script: the synchronisation and the
  // pin reads; everything else ending in 0x87 takes the next queued answer.
  void Respond(Channel& c, const Bytes& data) {
    // Compares the whole write, so a command sent together with other bytes does not match. The
    // four bytes are the count jqx_enter_mpsse expects of a synchronised engine.
    if (data == Bytes{0xAA, 0xAB, 0x87}) {
      for (uint8_t b : {0xFA, 0xAA, 0xFA, 0xAB}) c.rx.push_back(b);
    } else if (data == Bytes{0x81, 0x83, 0x87}) {
      // Low byte first, in the order of the two read commands.
      c.rx.push_back(c.lowPins);
      c.rx.push_back(c.highPins);
    } else if (data == Bytes{0x83, 0x87}) {
      // jqx_check_variant looks at the low three bits: 5 sets variant 2, 6 sets variant 1.
      c.rx.push_back(c.variantPins);
    } else if (!data.empty() && data.back() == 0x87 && !answers.empty()) {
      // The queue is shared by the channels, so answers go out in the order of the writes,
      // whichever channel they are on. With the queue empty, such a write gets no answer.
      for (uint8_t b : answers.front()) c.rx.push_back(b);
      answers.pop_front();
    }
  }
  FT_STATUS OpenChannel(Channel& c, FT_HANDLE* h) {
    // jqx_find_probe relies on this refusal to pass over a probe that another slot holds.
    if (c.open) return FT_DEVICE_NOT_OPENED;
    c.open = true;
    c.dead = false;
    // Drops answers left from the last use; written is kept, so a test sees the bytes of all
    // openings.
    c.rx.clear();
    *h = &c;
    return FT_OK;
  }
  // Compares addresses without following the handle, so a null or stale one is just not found.
  Channel* Find(FT_HANDLE h) {
    for (auto& c : channels_)
      if (c.get() == h && c->open) return c.get();
    return nullptr;
  }
  // Logs before looking at the handle, so failed calls show up too.
  FT_STATUS Simple(FT_HANDLE h, const std::string& what) {
    log.push_back(what);
    Channel* c = Find(h);
    if (!c) return FT_INVALID_HANDLE;
    return c->dead ? FT_IO_ERROR : FT_OK;
  }

  // Held by pointer so that a Channel keeps its address, and with it its handle, when the vector
  // grows.
  std::vector<std::shared_ptr<Channel>> channels_;
  std::vector<platform::FtdiDeviceInfo> list_;
};

// Installs a fake for the life of a test.
struct FakeFtdiScope {
  std::shared_ptr<FakeFtdi> fake = std::make_shared<FakeFtdi>();
  std::shared_ptr<platform::FtdiBackend> previous;
  // Keeps the back end that was installed before, so scopes may be nested as long as the inner one
  // ends first.
  FakeFtdiScope() { previous = platform::SetFtdiBackend(fake); }
  ~FakeFtdiScope() { platform::SetFtdiBackend(previous); }
};

}  // namespace jqx_test
