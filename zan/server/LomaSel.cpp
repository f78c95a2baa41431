/*
 * Runs a probe slot as a small state machine around access_, iface_ and detectPending_. A null
 * access_ means closed, and the next connect or transfer tries to open it; detectPending_ sends
 * the next connect through detection instead of reusing the known device. iface_ points at
 * default_ or at the object in family_, and a newly chosen interface needs HandOver before it can
 * reach the device. MapStatus turns device access results into error words and closes the access
 * when the probe is lost, so access_ can become null in the middle of an operation. The heartbeat
 * thread shares the channel record and the stop flag with the slot under heartbeatMutex_.
 */
#include "zan/server/LomaSel.h"

#include <chrono>
#include <cstring>

#include "platform/core/Text.h"
#include "platform/core/Time.h"
#include "zan/common/ZanDeviceFamily.h"
#include "zan/server/ZsExecLayer.h"

namespace {

// Stands in jtagId_ from a fresh opening until detection or a preset supplies a real ID; clients
// see jtagId_ as id0.
constexpr uint32_t kIdAccessOpened = 0xEEEEEE00;
// Replaces the ID when detection finds nothing, and stays there if the reset retries fail too.
constexpr uint32_t kIdNoAnswer = 0xEEEEEE01;

}  // namespace

// OpenAccess compares device_ with &impl_ to tell whether this slot can open a simulator.
CLomaSel::CLomaSel() : device_(&impl_) {}

CLomaSel::CLomaSel(CJouDeviceAccess* device) : device_(device) {}

CLomaSel::~CLomaSel() {
  // The thread uses members of this object, and destroying a joinable std::thread would terminate
  // the program.
  StopHeartbeat();
  if (uartPort_) FT_Close(uartPort_);
  // The family interface goes before the device access object it holds.
  iface_ = &default_;
  family_.reset();
}

void CLomaSel::Trace(const char* text) const {
  if (!trace_) return;
  std::fputs(text, trace_);
  std::fflush(trace_);
}

// ---- Status mapping, access and family choice ---------------------------------------------------

zan_error_word CLomaSel::MapStatus(uint32_t status) {
  if (status == 0) return 0;
  // Other failures leave the access open, so the caller can go on with the same probe.
  if (status != JQX_E_PROBE) return ZAN_ERR_DEVICE_ACCESS;
  // The probe is gone: the next operation opens it again and the next connect detects anew.
  CloseAccess();
  return ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS;
}

// Zeroing mapCount_ makes Transfer refuse the device maps until a connect has read the count
// again. device_ is kept for reopening.
void CLomaSel::CloseAccess() {
  if (access_) access_->Close();
  access_ = nullptr;
  nativeScan_ = uartMode_ = present_ = false;
  mapCount_ = 0;
  detectPending_ = true;
}

// Clears what was known of the device, then opens the simulator or the probe. Success means the
// default interface holds the access; finding the device is left to the next connect.
bool CLomaSel::OpenAccess(bool initial) {
  detectPending_ = true;
  nativeScan_ = uartMode_ = present_ = false;
  collected_ = 0;
  mapCount_ = 0;
  jtagId_ = kIdAccessOpened;
  if (simSlot_) {
    // Init passes initial as true, so a simulator slot connects later: on a connect, a transfer or
    // a write of the server address, once a port is set.
    if (simHost_.port == 0 || initial) return false;
    if (!access_) {
      // Only the slot's own impl_ has OpenSimulator; a slot built over another access object fails
      // here.
      if (device_ != &impl_ || impl_.OpenSimulator(simHost_) != 0) {
        if (trace_) {
          std::fprintf(trace_, "ERROR: Could not connect to HDL simulator (%s %d)\n\n", simHost_.host,
                       static_cast<int>(simHost_.port));
          std::fflush(trace_);
        }
        return false;
      }
      access_ = device_;
    }
  } else {
    if (device_->Open() == 0) access_ = device_;
    if (!access_) return false;
    // Each opened probe starts at this clock; a client can change it afterwards through the option
    // map.
    device_->SetClock(400000);
  }
  ChooseInterface(0);
  HandOver();
  return true;
}

std::unique_ptr<CSelDevIf> CLomaSel::NewFamilyInterface(uint32_t jtagId) {
  return sel_new_family_interface(sel_family_of_id(jtagId));
}

// iface_ moves to default_ before family_ is replaced, so it never points at a destroyed object.
// Callers pass 0 while no device is known.
void CLomaSel::ChooseInterface(uint32_t jtagId) {
  iface_ = &default_;
  family_ = NewFamilyInterface(jtagId);
  if (family_) iface_ = family_.get();
}

// A newly created family object has not been given the access yet, so this has to run between
// ChooseInterface and the first use of iface_. With a closed access nothing is passed on.
void CLomaSel::HandOver() {
  if (access_) iface_->SetDeviceAccess(access_);
}

// ---- Slot operations ------------------------------------------------------------------------------

void CLomaSel::SetSimHost(const zan_sim_host& host) {
  simHost_ = host;
  // The text may fill the whole array, and OpenAccess prints it as a C string.
  simHost_.host[sizeof simHost_.host - 1] = 0;
  // Nothing clears this flag again. Set before Init, it keeps Init from opening a probe.
  simSlot_ = true;
}

void CLomaSel::Init(uint8_t slot_index, std::FILE* trace, CZsGel* record) {
  index_ = slot_index;
  trace_ = trace;
  gel_ = record;
  access_ = nullptr;
  ChooseInterface(0);
  channelOpen_ = false;
  std::memset(errorInfo_, 0, sizeof errorInfo_);
  // The result is not needed: with access_ still null, a later connect or transfer tries again.
  OpenAccess(true);
}

void CLomaSel::Exit() {
  StopHeartbeat();
  if (access_) access_->Close();
  access_ = nullptr;
  nativeScan_ = uartMode_ = present_ = false;
  mapCount_ = 0;
  detectPending_ = true;
  // Reaches the access object even when access_ was already null, for instance after a lost probe.
  device_->Close();
  if (uartPort_) {
    FT_Close(uartPort_);
    uartPort_ = nullptr;
  }
}

// The probe stays open. The next connect detects again, and native scan and UART mode end here.
void CLomaSel::DisconnectDevice(uint8_t, zan_error_word&) {
  detectPending_ = true;
  nativeScan_ = false;
  if (uartMode_) {
    uartMode_ = false;
    if (access_) access_->UartLeave();
  }
}

void CLomaSel::SetAddrHigh(uint8_t, uint32_t high, zan_error_word& error) {
  // Addresses in this slot are 32 bits wide, so a nonzero upper word cannot be served.
  if (high) error |= ZAN_ERR_DEVICE_DATA;
}

// ---- Detection ------------------------------------------------------------------------------------

bool CLomaSel::ResetAndProbe(int mode, uint32_t settleMs) {
  if (!access_) return false;
  const uint32_t kind = access_->GetInterface();
  if (kind == 0) return false;
  uint32_t saved = access_->GetPinOutputs();
  uint32_t hold = 0, release = 0;
  if (kind == JQX_IF_QLK || kind == JQX_IF_XWP) {
    hold = saved & ~JOU_PIN_RESET;
    access_->SetPins(hold);
    release = hold | (mode == 0 ? 0x07000000u : 0x04000000u);
  } else {
    saved |= JOU_PIN_TRST;
    hold = saved & ~JOU_PIN_RESET;
    release = hold & ~1u;
    if (mode == 2) {
      // Clears bits 31 to 29 and bit 12, then sets bits 30 and 29: 0x80001000 becomes 0x60000000.
      release = (release & 0x1FFFEFFFu) | 0x60000000u;
    } else {
      // Clears bits 31 to 29, then sets bits 31 and 30: 0x20001000 becomes 0xC0001000. Mode 3 also
      // keeps TRST low during the release.
      release = (release & 0x1FFFFFFFu) | 0xC0000000u;
      if (mode == 3) release &= ~JOU_PIN_TRST;
    }
    access_->SetPins(hold);
    uint8_t noAnswer = 0;
    access_->ResetTap(false, &noAnswer);
  }
  Sleep(10);
  access_->BeginBatch();
  // The pattern goes out while reset is still low, so it is in place when the next step raises
  // reset. One batch keeps both steps together.
  access_->QueuePins(release);
  access_->QueuePins(release | JOU_PIN_RESET);
  access_->Execute();
  if (settleMs) Sleep(settleMs);
  // In the JTAG branch saved had TRST added, so that pin ends high whatever it was on entry.
  access_->SetPins(saved);
  uint8_t found = 0;
  // Called for its side effect: a lost probe sets access_ to null, which stops the retry loop in
  // DetectDevice.
  MapStatus(access_->DetectInterface(&found));
  return found != 0;
}

// Asks the current interface first, then the probe itself, then tries resets. A new device leads
// to a new family interface chosen by JTAG ID; on an error return detectPending_ stays set, so the
// next connect starts over.
void CLomaSel::DetectDevice(zan_error_word& error) {
  Trace("Automatic device detection\n");
  uint8_t changed = 0;
  bool resetApplied = false;
  if (!access_) {
    error = ZAN_ERR_DEVICE_ACCESS;
    return;
  }
  if (InterfaceIsDefault()) {
    uint8_t found = 0;
    error = MapStatus(access_->DetectInterface(&found));
    if (error) return;
    present_ = found != 0;
    // The default interface cannot tell one device from another, so a found device counts as new
    // and goes on to the choice by ID.
    changed = present_;
  } else {
    uint8_t present = 0;
    error = MapStatus(iface_->Identify(&present, &changed));
    if (error) return;
    present_ = present != 0;
    if (changed == 1) {
      uint8_t found = 0;
      access_->DetectInterface(&found);
      present_ = found != 0;
    }
  }
  // The same device still answers: its family interface and ID stay in use.
  if (present_ && changed != 1) return;
  if (!present_) {
    jtagId_ = kIdNoAnswer;
    nativeScan_ = false;
    // The family interface got no answer, but a device of another family may be there, so the
    // probe is asked through the default interface before any reset.
    if (!InterfaceIsDefault()) {
      ChooseInterface(0);
      HandOver();
      uint8_t found = 0;
      error = MapStatus(access_->DetectInterface(&found));
      if (error) return;
      present_ = found != 0;
      if (present_) changed = 1;
    }
  }
  if (!present_) {
    resetApplied = true;
    Trace("Device did not answer -> reset applied (can be avoided with SET_DEVICE)\n");
    struct Try {
      int mode;
      uint32_t settle;
    };
    static constexpr Try kJtag[] = {{0, 5}, {3, 0}, {0, 0}, {2, 5}};
    static constexpr Try kQlk[] = {{0, 5}, {0, 0}, {1, 0}};
    const bool jtag = access_->GetInterface() == JQX_IF_JTAG;
    const Try* tries = jtag ? kJtag : kQlk;
    // The lengths of the two tables above, which are lost once tries is a plain pointer; a changed
    // table needs its number changed here.
    const size_t n = jtag ? 4 : 3;
    for (size_t i = 0; i < n && !present_ && access_; ++i) present_ = ResetAndProbe(tries[i].mode, tries[i].settle);
    if (!present_) {
      Trace("Device does not answer -> giving up\n");
      // A null access_ means the probe itself was lost during the retries, which is fatal;
      // otherwise only the device is silent.
      error = access_ ? ZAN_ERR_DEVICE_ACCESS : ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS;
      return;
    }
    changed = 1;
  }
  jtagId_ = access_->GetJtagId();
  ChooseInterface(jtagId_);
  HandOver();
  if (resetApplied) {
    // After the retries the device has been reset, so it is initialised with reset and halt. The
    // outcome is left to Identify below.
    uint8_t status = 0;
    iface_->Init(nullptr, SEL_INIT_RESET | SEL_INIT_HALT, &status);
  }
  uint8_t present = 0;
  changed = 0;
  error = MapStatus(iface_->Identify(&present, &changed));
}

// Fills info in one of three ways: a fixed name for native scan or UART mode, a detection, or a
// check of the device already known or preset by the client.
void CLomaSel::ConnectToDevice(uint8_t sel, zan_device_info& info, zan_error_word& error) {
  if (sel != 0) {
    error = ZAN_ERR_DEVICE_ACCESS;
    return;
  }
  info = zan_device_info{};
  if (nativeScan_) {
    zan_set_text(info.name, "Native JTAG Mode");
    error = 0;
    return;
  }
  if (uartMode_) {
    zan_set_text(info.name, "UART over QLK1/XWP Pin Mode");
    error = 0;
    return;
  }
  error = 0;
  if (!access_) {
    if (!OpenAccess(false)) {
      error = ZAN_ERR_DEVICE_ACCESS;
      return;
    }
    ChooseInterface(0);
    HandOver();
  }
  if (detectPending_) {
    DetectDevice(error);
    if (error) return;
    detectPending_ = false;
    present_ = true;
    zan_set_text(info.name, iface_->GetDeviceName());
  } else {
    if (presetPending_) {
      // Cleared before the attach, so a preset is used for one connect; later connects take the
      // pin check below.
      presetPending_ = false;
      if (!present_) {
        uint8_t found = 0;
        access_->DetectInterface(&found);
        present_ = found != 0;
      }
      jtagId_ = preset_.id;
      error = MapStatus(access_->Attach(preset_.id));
      if (error) return;
      ChooseInterface(preset_.id);
      HandOver();
    } else {
      uint32_t value = 0, direction = 0;
      // Reading the pins shows whether the probe still responds. A failure drops the device and
      // makes the next connect detect.
      const uint32_t st = access_->GetPins(&value, &direction);
      if (st) {
        detectPending_ = true;
        present_ = false;
        error = MapStatus(st);
        return;
      }
    }
    if (InterfaceIsDefault()) {
      zan_set_text(info.name, std::string_view(preset_.name, strnlen(preset_.name, sizeof preset_.name)));
    } else {
      uint8_t present = 0, changed = 0;
      error = MapStatus(iface_->Identify(&present, &changed));
      if (error) return;
      if (changed == 1 || present == 0)
        zan_set_text(info.name, std::string_view(preset_.name, strnlen(preset_.name, sizeof preset_.name)));
      else
        zan_set_text(info.name, iface_->GetDeviceName());
    }
    present_ = true;
  }
  info.id0 = jtagId_;
  info.id1 = iface_->GetId1();
  uint32_t count = 0;
  const zan_error_word e = MapStatus(iface_->GetMapCount(&count));
  error |= e;
  if (!e) {
    // The limit keeps the loop inside info.maps, and mapCount_ then decides which maps Transfer
    // sends to the family interface.
    mapCount_ = std::min<uint32_t>(count, ZAN_NUM_ADDRESS_MAPS);
    for (uint32_t m = 0; m < mapCount_; ++m) info.maps[m] = 2;
  }
}

// Initialises through the default interface when the option asks for it, otherwise through the
// family interface, which is created again if an earlier call had put the default one in place.
void CLomaSel::InitDevice(uint8_t, const uint32_t* key, uint32_t option, zan_error_word& error) {
  if (!present_) {
    error |= ZAN_ERR_DEVICE_ACCESS;
    return;
  }
  if (option & SEL_INIT_DEFAULT_IF) {
    ChooseInterface(0);
    HandOver();
  } else if (InterfaceIsDefault()) {
    ChooseInterface(jtagId_);
    HandOver();
    if (!InterfaceIsDefault()) {
      uint8_t present = 0, changed = 0;
      const zan_error_word e = MapStatus(iface_->Identify(&present, &changed));
      // The recreated interface must find the device that jtagId_ stands for; a silent or changed
      // one ends the init.
      if (e || present == 0 || changed == 1) {
        error = ZAN_ERR_DEVICE_ACCESS;
        return;
      }
    }
  }
  uint8_t status = 0;
  const uint32_t result = iface_->Init(key, option, &status);
  error |= status;
  error |= MapStatus(result);
}

// ---- Reads and writes -------------------------------------------------------------------------------

void CLomaSel::BeginPacket(uint8_t, const zan_packet_access* accesses, size_t count) {
  if (access_ && iface_ && present_ && !nativeScan_) iface_->BeginPacket(accesses, count);
}

bool CLomaSel::TakesListsTogether(uint8_t) {
  return access_ && iface_ && present_ && !nativeScan_ && iface_->TakesListsTogether();
}

void CLomaSel::AddToPacket(uint8_t, const zan_packet_access* accesses, size_t count) {
  if (access_ && iface_ && present_ && !nativeScan_) iface_->AddToPacket(accesses, count);
}

// Needs no present device, unlike BeginPacket, so a packet is also ended when the probe was lost
// in between.
void CLomaSel::EndPacket(uint8_t) {
  if (iface_) iface_->EndPacket();
}

void CLomaSel::Read(uint8_t, uint8_t map, uint32_t address, uint16_t count, uint8_t* buf, uint16_t& done,
                    zan_error_word& error) {
  Transfer(map, address, count, buf, nullptr, done, error);
}

void CLomaSel::Write(uint8_t, uint8_t map, uint32_t address, uint16_t count, const uint8_t* buf, uint16_t& done,
                     zan_error_word& error) {
  Transfer(map, address, count, nullptr, buf, done, error);
}

// A non-null in makes it a read, otherwise out is written. Device maps need a present device; the
// option map is served without one where the option allows.
void CLomaSel::Transfer(uint8_t map, uint32_t address, uint16_t count, uint8_t* in, const uint8_t* out,
                        uint16_t& done, zan_error_word& error) {
  done = 0;
  if (!access_) {
    // Opening does not find a device, so device maps stay refused until a connect; options can be
    // served at once.
    OpenAccess(false);
    ChooseInterface(0);
    HandOver();
  }
  auto call = [&](uint8_t* status) {
    return in ? iface_->Read(map, address, count, in, &done, status)
              : iface_->Write(map, address, count, out, &done, status);
  };
  if (map < mapCount_) {
    if (!present_ || nativeScan_) {
      error |= ZAN_ERR_DEVICE_ACCESS;
    } else {
      uint8_t status = 0;
      uint32_t result = call(&status);
      // The device was reset under the access: it is done once more, and the caller learns of the reset.
      if (result == 0 && status == (SEL_STATUS_RESET | SEL_STATUS_DATA)) {
        // The retry needs exactly these two bits. The repeated call starts from a zero count,
        // since done may hold a part of the first try.
        status = 0;
        done = 0;
        result = call(&status);
        status |= SEL_STATUS_RESET;
      }
      if (result == 0) error |= status;
      error |= MapStatus(result);
    }
  } else if (map == ZAN_MAP_ACCESS_HW) {
    bool direct = false;
    if (in)
      OptionRead(address, count, in, done, error, direct);
    else
      OptionWrite(address, count, out, done, error, direct);
    if (direct) return;
  } else {
    error |= ZAN_ERR_DEVICE_ACCESS;
  }
  // A short transfer without an error becomes a data error, such as 4 bytes done of 8. An error
  // already set is kept.
  if (done != count && error == 0) error = ZAN_ERR_DEVICE_DATA;
}

// ---- Channel ---------------------------------------------------------------------------------------

FT_HANDLE CLomaSel::OpenUartPort() {
  DWORD count = 0;
  if (FT_CreateDeviceInfoList(&count) != FT_OK) return nullptr;
  // The second channel of this slot's own probe when the slot knows it; else the first second
  // channel that opens.
  std::string own;
  zan_ecf_info record{};
  if (access_ && access_->GetEcfInfo(&record) == 0 && !access_->IsSimulator()) own = zan_text(record.serial);
  for (DWORD i = 0; i < count; ++i) {
    DWORD flags = 0, type = 0, id = 0, location = 0;
    char serial[16] = {}, description[64] = {};
    FT_HANDLE listed = nullptr;
    if (FT_GetDeviceInfoDetail(i, &flags, &type, &id, &location, serial, description, &listed) != FT_OK) continue;
    serial[15] = description[63] = 0;
    const std::string desc = description, ser = serial;
    if (desc.size() < 2 || desc.compare(desc.size() - 2, 2, " B") != 0) continue;
    // With the own serial "1234" only "1234B" matches; an empty one lets any second channel
    // through.
    if (!own.empty() && ser != own + "B") continue;
    FT_HANDLE h = nullptr;
    if (FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h) == FT_OK) return h;
  }
  return nullptr;
}

// Returns 3 when already open, else 0, even without a UART port: word 0 of the record tells the
// caller whether there is one. Bit 0 of the word at offset 8 asks for the heartbeat.
int CLomaSel::ChannelOpen(uint8_t record[48]) {
  if (channelOpen_) return 3;
  // The port outlives ChannelClose and is reused here; Exit and the destructor close it.
  if (!uartPort_) uartPort_ = OpenUartPort();
  const uint32_t handleWord = uartPort_ ? 1u : 0u;  // the handle itself stays in the slot
  zan_put_u32(record + 0, handleWord);
  zan_put_u32(record + 12, 1024);
  {
    // A heartbeat from an earlier opening may still be reading the record.
    std::lock_guard<std::mutex> lock(heartbeatMutex_);
    std::memcpy(channelRecord_, record, sizeof channelRecord_);
  }
  heartbeatCount_ = 0;
  // ChannelClose leaves the thread running, and assigning over a joinable std::thread would
  // terminate the program.
  if ((zan_get_u32(record + 8) & 1) && !heartbeat_.joinable()) {
    heartbeatStop_ = false;
    heartbeatRunning_ = true;
    heartbeat_ = std::thread([this] { HeartbeatLoop(); });
  }
  channelOpen_ = true;
  std::memset(errorInfo_, 0, sizeof errorInfo_);
  return 0;
}

int CLomaSel::ChannelClose() {
  {
    std::lock_guard<std::mutex> lock(heartbeatMutex_);
    std::memset(channelRecord_, 0, sizeof channelRecord_);
  }
  channelOpen_ = false;
  return 0;
}

int CLomaSel::ChannelReset() {
  heartbeatCount_ = 0;
  return 0;
}

int CLomaSel::ChannelSendMsg(uint32_t, const uint8_t*, uint32_t) { return 0; }

void CLomaSel::GetErrorInfo(uint8_t dest[268]) { std::memcpy(dest, errorInfo_, sizeof errorInfo_); }

// Sends a numbered text about once a second. The mutex is released around the callback, so channel
// calls need not wait for the receiver.
void CLomaSel::HeartbeatLoop() {
  std::unique_lock<std::mutex> lock(heartbeatMutex_);
  while (!heartbeatStop_) {
    const uint32_t n = heartbeatCount_;
    const std::string text = platform::Format("lomaSel_mcd_receive_msg_thread(%d)", static_cast<int>(n));
    const uint32_t kind = zan_get_u32(channelRecord_ + 4);
    lock.unlock();
    if (gel_) gel_->OnChannelMsg(kind, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    heartbeatCount_ = n + 1;
    lock.lock();
    // A stop request ends the wait early; other wake-ups are ignored by the predicate.
    heartbeatWake_.wait_for(lock, std::chrono::milliseconds(1000), [this] { return heartbeatStop_; });
  }
}

void CLomaSel::StopHeartbeat() {
  if (!heartbeat_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(heartbeatMutex_);
    // Set under the mutex, so the request cannot slip between the loop's check and its wait.
    heartbeatStop_ = true;
  }
  heartbeatWake_.notify_all();
  // The mutex must be free by now, because the loop takes it again before it can see the flag and
  // end.
  heartbeat_.join();
  heartbeatRunning_ = false;
}

// The number is not used here; the slot learns its index in Init.
std::unique_ptr<CZsSel> zan_create_probe_slot(int) { return std::make_unique<CLomaSel>(); }
