/*
 * Serves one device's debug port: it identifies the part, resets and halts it, unlocks it with a
 * key, and reads and writes memory and the options of map 132 through one or two clients.
 * SetDeviceAccess derives flags, client records, slow windows and reset timings from the device
 * ID, and the later methods branch on them. Work is queued on a JouBatch, executed, and its
 * results are then taken in the order the steps were queued, so each queue step needs its matching
 * take step. Access is the common path of Read and Write and passes link errors to Recover, which
 * takes up the link and the current client again. BeginPacket may run a packet's leading accesses
 * early as one batch; Access then hands out those stored results first.
 */
#include "zan/server/SelDevIfZrPemrel.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/common/ZanSleep.h"
#include "zan/include/ZanProtocol.h"
#include "zan/probe/JouBatch.h"
#include "zan/probe/JouDeviceAccess.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/server/SelDevIfVargul.h"
#include "zan/server/SelDevIfZr.h"
#include "zan/server/ZsSel.h"

namespace {

// The highest clock through a reset: a faster one is lowered to it for the reset.
constexpr uint32_t kMaxResetClock = 400000;
// Reads that start in one of windows_ run at no more than this clock; QueueReadChunk switches to
// it and back inside the same batch.
constexpr uint32_t kWindowClock = 3000000;
constexpr uint32_t kIrResetRequest = 0x10;
// Reset requests: halt or run when the core starts; the last-resort halts.
constexpr uint32_t kRequestHalt = 3;
constexpr uint32_t kRequestRun = 2;
constexpr uint32_t kForceHalt = 63;
constexpr uint32_t kForceHalt2 = 43;
constexpr uint32_t kStatusHalted = 0x04;
// The release delay in HaltingReset cycles through five values, so 20 tries go through the cycle
// four times.
constexpr uint32_t kHaltTries = 20;
// The hold line (user pin 0): low through a reset keeps the core from starting.
constexpr uint32_t kPinHold = 0x1;
// PinReset clears this bit from its release levels for some fennic2_ cases, which is the one way
// `halt` changes those levels.
constexpr uint32_t kPinBit25 = 1u << 25;
// 16-bit clients: the protection command register, the password word, the instruction pointer's
// high byte.
constexpr uint32_t kProtectionCommand = 0xF0C0;
// ProtectionUnlock reads this word into password_; its low byte and the complement of that byte
// then go into the command words of each guarded write.
constexpr uint32_t kProtectionPassword = 0xF0C2;
constexpr uint32_t kIpHigh = 0xFE08;
// Written through ZRP_IO_INSTRUCTION right after the address register has been loaded with the new
// pointer; see the ZRP_OPT_IP case of OptionWrite.
constexpr uint32_t kLoadIp = 0x9F9D;
// Client configuration for the special-register access. It must be replaced by the client's own
// config afterwards, or the next memory access would run under it.
constexpr uint32_t kSfrConfig = 0x41;
// 32-bit clients of the older parts: the watchdog control word and the debug enable register.
constexpr uint32_t kWatchdog = 0xF0000020;
constexpr uint32_t kDebugEnable = 0xF0000478;
constexpr uint32_t kDebugEnableCheck = 0xF0000480;
// Bound on the attempts of PrepareProtection; a probe error ends them earlier.
constexpr uint32_t kPrepareTries = 10;
// Transfers on the single-pin interface, and block reads on QLK, go in chunks of this size.
constexpr uint32_t kChunk = 1024;
// Protected writes of a 16-bit client take twelve IO writes per word, each a result of the batch:
// 64 words (768 results) per batch stay well inside the probe layer's command buffer and its
// result list (1088), whatever the wait cycles.
constexpr uint32_t kProtectedChunk = 128;
// The largest access a packet's batch carries.
constexpr uint32_t kBatchBytes = 64;
// The key is four 32-bit words. Unlock sends it in pieces of the client's word size: eight pieces
// of 2 bytes or four of 4 bytes.
constexpr uint32_t kKeyBytes = 16;

// Sleeps on the host at once, unlike JouBatch::Delay, which is one of the steps of a batch. It is
// used where the pins were set directly and not through a batch.
void SleepUs(uint32_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

// The derivative index of the first part carrying `role`, compared unsigned (-1 is the largest).
uint32_t RoleIndex(ZanDeviceRole role) {
  // With no part in the role the result is 0xFFFFFFFF, so `index >= RoleIndex(...)` fails for each
  // known part. A device whose own index is -1 also becomes 0xFFFFFFFF when cast and so passes
  // each such threshold.
  const std::vector<uint32_t> ids = zan_device_ids_with_role(role);
  return ids.empty() ? 0xFFFFFFFFu : static_cast<uint32_t>(zan_derivative_index_of_id(ids.front()));
}

// The 16-bit word of the key bytes at `offset` (`size` bytes, little endian).
uint32_t KeyWord(const uint32_t* key, uint32_t offset, uint32_t size) {
  // Collects bytes across the 32-bit key words. With key[0] = 0x44332211, offset 2 and size 2 pick
  // the bytes 0x33 and 0x44 and give 0x4433; size 4 at offset 0 gives the whole word 0x44332211.
  uint32_t v = 0;
  for (uint32_t i = 0; i < size; ++i) {
    const uint32_t b = offset + i;
    v |= ((key[b / 4] >> (8 * (b % 4))) & 0xFF) << (8 * i);
  }
  return v;
}

}  // namespace

// ---- Helpers ----------------------------------------------------------------------------------

bool CSelDevIfZrPemrel::Jtag() const { return interface_ == JQX_IF_JTAG; }

// Data width in bits of an IO instruction for client n. The two kinds differ in address width (24
// against 32) and data width (16 against 32), so a fixed width would shift the wrong number of
// bits. Width 0 marks an instruction the client does not have; QueueIoWrite and QueueIoRead turn
// it into JQX_E_NOT_AVAILABLE.
uint32_t CSelDevIfZrPemrel::IoWidth(uint32_t n, uint32_t code) const {
  const bool sixteen = Sixteen(n);
  switch (code) {
    case ZR_IO_CONFIG: return sixteen ? 8 : 12;
    case ZR_IO_ADDRESS: return sixteen ? 24 : 32;
    case ZR_IO_STATUS:
    case ZR_IO_SUPERVISOR:
    case ZR_IO_PROBE: return 16;
    case ZRP_IO_READ_IP:
    case ZRP_IO_INSTRUCTION: return sixteen ? 16 : 0;
    default: return sixteen ? 16 : 32;
  }
}

// current_ changes when the step is queued, before the batch runs. If the batch then fails,
// Recover already re-initialises the client that was being selected.
uint32_t CSelDevIfZrPemrel::QueueSelect(uint32_t n) {
  current_ = n;
  return sel_queue_client_select(access_, clients_[n].number, 2);
}

uint32_t CSelDevIfZrPemrel::QueueIoWrite(uint32_t n, uint32_t code, uint32_t value) {
  const uint32_t width = IoWidth(n, code);
  // Refused before anything is queued, so an instruction a client lacks never reaches the wire.
  // ClientSequence passes this code on without link recovery.
  if (!width) return JQX_E_NOT_AVAILABLE;
  return access_->QueueRegisterWrite(code, width, value);
}

uint32_t CSelDevIfZrPemrel::QueueIoRead(uint32_t n, uint32_t code) {
  const uint32_t width = IoWidth(n, code);
  if (!width) return JQX_E_NOT_AVAILABLE;
  return access_->QueueRegisterRead(code, width);
}

// Over QLK and XWP this is a telegram with a reply of its own, which the caller must take between
// the replies around it, as HaltingReset does. Over JTAG there is no such reply.
uint32_t CSelDevIfZrPemrel::QueueTapReset() {
  if (Jtag()) return access_->QueueTrst(false);
  return access_->QueueQlkTelegram(21, 0, 0, 0);
}

// The wait-cycle telegram: the device's maximum wait, 40 cycles above ours (not on JTAG).
uint32_t CSelDevIfZrPemrel::SendWaitCycles() {
  // JTAG has no wait-cycle telegram, so callers need not check the interface. Elsewhere a maxWait_
  // of 34, for example, sends 74.
  if (Jtag()) return JQX_OK;
  uint64_t v = 0;
  JouBatch b(access_);
  b.Telegram(7, 7, 7, maxWait_ + 40).Execute().Then([&] { return access_->GetQlkReply(&v); });
  return b.status();
}

// The replies of the two activation telegrams: the key's reply tells whether the port opened.
uint32_t CSelDevIfZrPemrel::ReadActivation() {
  // Both replies are taken even if the first is an error, because a reply left behind would be
  // mistaken for the answer to the next telegram. An ordinary error of the first is dropped; a
  // probe error wins over the second reply.
  uint64_t v = 0;
  const uint32_t first = access_->GetQlkReply(&v);
  const uint32_t key = access_->GetQlkReply(&v);
  return first == JQX_E_PROBE ? first : key;
}

// Takes the link up again: the access's connect-known-device operation and, on QLK and XWP, the
// activation telegrams (a reset line pulse closes those ports; a second try when the line was
// still settling) and the wait-cycle telegram.
uint32_t CSelDevIfZrPemrel::Reactivate() {
  if (uint32_t st = access_->Attach(0)) return st;
  if (Jtag()) return JQX_OK;
  uint32_t st = JQX_OK;
  // Success or a probe error ends the loop. After two ordinary failures the wait-cycle telegram is
  // still sent, and its status becomes the result.
  for (int attempt = 0; attempt < 2; ++attempt) {
    JouBatch b(access_);
    b.Then([&] { return sel_queue_qlk_activation(access_, maxWait_); }).Execute();
    b.Then([&] { return ReadActivation(); });
    st = b.status();
    if (st == JQX_OK || st == JQX_E_PROBE) break;
  }
  if (st == JQX_E_PROBE) return st;
  return SendWaitCycles();
}

uint32_t CSelDevIfZrPemrel::Recover(uint32_t result) {
  // The result of Reactivate is dropped in this step; the status of Reinit shows whether the
  // client answers again. The third argument guards the index: SEL_NO_CLIENT is not a valid entry
  // of clients_, so Reinit may run only after a client has been selected.
  return sel_recover_reply_error(
      result, &status_, current_ != SEL_NO_CLIENT, [&] { Reactivate(); }, [&] { return Reinit(current_); });
}

// ---- Family table ------------------------------------------------------------------------------

void CSelDevIfZrPemrel::SetDeviceAccess(CJouDeviceAccess* access) {
  // Rebuilds the whole state for a new access object, so nothing of the previous device survives.
  // A null access gives interface 0 and ID 0; Identify, Init and Access then answer JQX_E_PROBE.
  // The order matters: the family and roles decide the flags, and the flags decide the reset
  // timings at the end.
  access_ = access;
  interface_ = access ? access->GetInterface() : 0;
  id_ = access ? access->GetJtagId() : 0;
  family_ = zan_device_family_of_id(id_);
  name_ = zan_device_family_name(id_);
  id1_ = 0;
  maxWait_ = ZRP_MAX_WAIT_DEFAULT;
  // The probe's turnaround setting and maxWait_ have to stay equal; the max-wait option in
  // OptionWrite updates both for the same reason.
  if (access) access->SetTurnaroundClocks(maxWait_);
  current_ = SEL_NO_CLIENT;
  secondClient_ = 0;
  initialised_ = false;
  protectedWrite_ = false;
  password_ = 0;
  status_ = 0;
  flags_ = 0;
  hasClient1_ = false;
  clients_[0] = clients_[1] = Client{};
  // A window whose `first` is 0 is unused: QueueReadChunk and Batchable test `first` before they
  // compare addresses.
  for (Window& w : windows_) w = Window{};
  resetHoldUs_ = 10000;
  fennicFirst_ = zan_device_has_role(id_, ZAN_ROLE_FENNIC_FIRST);
  fennic2_ = zan_device_has_role(id_, ZAN_ROLE_FENNIC_2);
  const bool fennic3 = zan_device_has_role(id_, ZAN_ROLE_FENNIC_3);
  const bool fennicDual = zan_device_has_role(id_, ZAN_ROLE_FENNIC_DUAL);

  if (family_ == ZAN_FAMILY_PEMREL) {
    clients_[0] = {2, ZRP_KIND_16, 2, 2, 1};
    // With this flag PlainReset sends its request by an instruction scan. ZRP_FLAG_NEW_RESET is
    // not set, so Reset uses PlainReset and the post-reset delay stays 0.
    flags_ = ZRP_FLAG_IR_RESET;
  } else if (family_ == ZAN_FAMILY_FENNIC) {
    clients_[0] = {2, ZRP_KIND_16, 2, 3, 1};
    // The first part gets ZRP_FLAG_NEW_RESET too, which gives it a post-reset delay. Reset tests
    // fennicFirst_ before that flag, so the part still takes the halting or plain reset.
    flags_ = ZRP_FLAG_NEW_RESET | (fennicFirst_ ? 0 : ZRP_FLAG_BIT12);
    if (fennicDual) {
      clients_[1] = {3, ZRP_KIND_32, 4, 6, 1};
      // This only says that a second client may exist. Map 1 opens once ProbeSecondClient gets an
      // answer and sets secondClient_.
      hasClient1_ = true;
      flags_ |= ZRP_FLAG_SECOND_CLIENT;
    }
  } else {
    // The 32-bit family: by role, then by the derivative index against the threshold parts.
    clients_[0] = {1, ZRP_KIND_32, 4, 7, 0xC1};
    if (zan_device_has_role(id_, ZAN_ROLE_EARLY_GROUP_1)) {
      // Without options ReinitOnce leaves the status and config results unchecked, and PlainReset
      // sends no supervisor request.
      clients_[0].options = 0;
    } else if (zan_device_has_role(id_, ZAN_ROLE_EARLY_GROUP_2)) {
      clients_[0].options = 6;
    } else if (!zan_device_has_role(id_, ZAN_ROLE_EARLY_GROUP_3)) {
      clients_[1] = {2, ZRP_KIND_32, 4, 7, 0xC1};
      hasClient1_ = true;
      flags_ |= ZRP_FLAG_SECOND_CLIENT;
    }
    // The reference part's first versions are served here too: they count as the reference part.
    const auto index = static_cast<uint32_t>(zan_derivative_index_of_id(id_));
    // Compared unsigned, so a part with index -1 counts as newer than each threshold part.
    if (index >= RoleIndex(ZAN_ROLE_FLAG_THRESHOLD)) {
      flags_ |= ZRP_FLAG_NEW_RESET | ZRP_FLAG_BIT13;
      // Makes ProtectionUnlock write the protection register with a single word write; 32-bit
      // clients without this option go through WatchdogAccess.
      clients_[0].options |= ZRP_CLIENT_PROTECTION_REG;
    }
    if (index >= RoleIndex(ZAN_ROLE_BLOCK_READ_THRESHOLD)) flags_ |= ZRP_FLAG_BLOCK_READ;
    // Parts before the reference part have one slow window, the others two. The third entry stays
    // empty in both cases.
    if (index < RoleIndex(ZAN_ROLE_REFERENCE)) {
      windows_[0] = {0xF7E0FF00, 0xF7E1FFFF};
    } else {
      windows_[0] = {0xF8800000, 0xF885FFFF};
      windows_[1] = {0xFF110000, 0xFF11FFFF};
    }
  }

  // Reset hold time and post-reset delay.
  if (!(flags_ & ZRP_FLAG_NEW_RESET)) {
    // SetPostResetDelay keeps to the same rule and holds the delay at 0 for parts without
    // ZRP_FLAG_NEW_RESET.
    postResetDelay_ = 0;
  } else if (family_ != ZAN_FAMILY_FENNIC) {
    postResetDelay_ = ZR_POST_RESET_DELAY;
  } else if (fennicFirst_) {
    postResetDelay_ = 1000;
  } else if (fennic2_ || fennic3) {
    postResetDelay_ = 1100;
  } else if (fennicDual) {
    postResetDelay_ = 2200;
    resetHoldUs_ = 5000;
  } else {
    postResetDelay_ = 800;
  }
}

// ---- Identification and client set-up ------------------------------------------------------------

uint32_t CSelDevIfZrPemrel::ReadId(uint32_t* id, bool* present) {
  *id = JOU_NO_ID_REGISTER;
  *present = false;
  // Over JTAG the ID comes from the shared helper; the telegrams below serve QLK and XWP.
  if (Jtag()) return sel_read_id_jtag(access_, id, present);
  uint64_t r19 = 0, idWord = 0;
  JouBatch b(access_);
  // Three telegrams, so three replies are taken in the same order; the middle one carries the ID.
  // The ID counts only when all three came back without an error.
  b.Telegram(19, 8, 0, 4).Telegram(2, 32, 32, 0).Telegram(19, 8, 0, 0xC1).Execute();
  b.Then([&] { return access_->GetQlkReply(&r19); }).Then([&] { return access_->GetQlkReply(&idWord); });
  b.Then([&] { return access_->GetQlkReply(&r19); });
  // Only a probe failure is an error of the call. A device that does not answer is reported
  // through *present with JQX_OK.
  if (b.status() == JQX_E_PROBE) return b.status();
  *present = b.ok();
  if (b.ok()) *id = static_cast<uint32_t>(idWord);
  return JQX_OK;
}

// Looks for the device and prepares the link once. No device gives *present = 0 with JQX_OK. A
// different ID only sets *changed and drops initialised_; id_, the flags and the clients still
// describe the earlier part until SetDeviceAccess runs again. For the known ID the first call
// activates the port and probes for the second client, and later calls stop after the ID read.
uint32_t CSelDevIfZrPemrel::Identify(uint8_t* present, uint8_t* changed) {
  *present = 0;
  *changed = 0;
  if (!access_) return JQX_E_PROBE;
  uint32_t id = JOU_NO_ID_REGISTER;
  bool here = false;
  if (uint32_t st = ReadId(&id, &here)) return st;
  if (!here) return JQX_OK;
  *present = 1;
  name_ = zan_device_family_name(id);
  if (id != id_) {
    *changed = 1;
    initialised_ = false;
    return JQX_OK;
  }
  if (initialised_) return JQX_OK;
  uint32_t st = Reactivate();
  // An ordinary activation error does not stop the probing, and an ordinary probing error does not
  // stop initialisation. Only JQX_E_PROBE leaves initialised_ false, so that the next call tries
  // again.
  if (st != JQX_E_PROBE) st = ProbeSecondClient();
  if (st == JQX_E_PROBE) return st;
  initialised_ = true;
  return JQX_OK;
}

// Finds out whether client 1 answers. A non-zero status or probe word counts as present, so one
// zero word alone does not rule it out. secondClient_ is the highest usable client index, which
// Access and the options use as their bound and GetMapCount turns into a count. It is only ever
// raised here; SetDeviceAccess clears it. current_ is 1 afterwards.
uint32_t CSelDevIfZrPemrel::ProbeSecondClient() {
  if (!(flags_ & ZRP_FLAG_SECOND_CLIENT) || !hasClient1_) return JQX_OK;
  uint32_t status = 0, probe = 0;
  JouBatch b(access_);
  b.Then([&] { return QueueSelect(1); }).Then([&] { return QueueIoRead(1, ZR_IO_STATUS); });
  b.Then([&] { return QueueIoRead(1, ZR_IO_PROBE); }).Execute();
  b.Then([&] { return sel_read_select_reply(access_); });
  b.Then([&] { return access_->GetRegisterRead(ZR_IO_STATUS, &status); });
  b.Then([&] { return access_->GetRegisterRead(ZR_IO_PROBE, &probe); });
  if (b.ok() && (status != 0 || probe != 0)) secondClient_ = 1;
  return b.status();
}

// Selects client n, reads its status and writes its stored config, which undoes a config that an
// interrupted sequence left behind. The results are taken only for clients with ZRP_CLIENT_STATUS;
// for others the select reply alone decides.
uint32_t CSelDevIfZrPemrel::ReinitOnce(uint32_t n) {
  JouBatch b(access_);
  b.Then([&] { return QueueSelect(n); }).Then([&] { return QueueIoRead(n, ZR_IO_STATUS); });
  b.Then([&] { return QueueIoWrite(n, ZR_IO_CONFIG, clients_[n].config); }).Execute();
  b.Then([&] { return sel_read_select_reply(access_); });
  if (clients_[n].options & ZRP_CLIENT_STATUS) {
    uint32_t status = 0;
    // Only client 0 feeds the reset and locked bits into status_, so the status byte describes one
    // client and not a mix of two.
    b.Then([&] { return TakeStatus(&status, n == 0); });
    b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
  }
  return b.status();
}

uint32_t CSelDevIfZrPemrel::Reinit(uint32_t n) {
  uint32_t st = ReinitOnce(n);
  // One more try, over JTAG only: 256 clocks and a TRST step come first. A probe error is not
  // retried, and a failure of the recovery batch itself is returned in place of the first error.
  if (st && st != JQX_E_PROBE && Jtag()) {
    JouBatch b(access_);
    b.WaitClocks(256).Trst(false).Execute();
    st = b.ok() ? ReinitOnce(n) : b.status();
  }
  return st;
}

// ---- Init: reset, link, clients, key ---------------------------------------------------------------

uint32_t CSelDevIfZrPemrel::Init(const uint32_t* key, uint32_t option, uint8_t* status) {
  // Order of the steps: optional reset, link activation, set-up of the clients, key. Each exit
  // after the access check ORs status_ into *status, so the caller also gets the status bits when
  // a step fails.
  status_ = 0;
  if (!access_) return JQX_E_PROBE;
  if (option & SEL_INIT_RESET) {
    // A halt needs both bits of the mask: option & 6 equal to 2 or 4 still resets, but lets the
    // core run.
    if (uint32_t st = Reset((option & 6) == 6)) {
      *status |= status_;
      return st;
    }
    status_ |= SEL_STATUS_RESET;
  }
  if (uint32_t st = Reactivate()) {
    *status |= status_;
    return st;
  }
  uint32_t result = JQX_OK;
  // Counts down so that client 0 comes last. current_ is then 0 for Unlock, and `result`,
  // overwritten on each pass, ends as client 0's. A probe error stops the loop with that error.
  for (int n = static_cast<int>(secondClient_); n >= 0; --n) {
    result = Recover(Reinit(static_cast<uint32_t>(n)));
    if (result == JQX_E_PROBE) break;
  }
  bool keyPresent = false;
  // Unlock runs only if a key pointer was given and at least one of its four words is non-zero.
  for (int i = 0; key && i < 4; ++i) keyPresent = keyPresent || key[i] != 0;
  if (result == JQX_OK && (status_ & SEL_STATUS_LOCKED) && keyPresent) {
    result = Unlock(key);
    // Unlock leaves the client's config register at 0. Reinit writes the stored config back and
    // reads the status once more.
    if (result != JQX_E_PROBE) result = Recover(Reinit(0));
  }
  *status |= status_;
  return result;
}

uint32_t CSelDevIfZrPemrel::Unlock(const uint32_t* key) {
  // After Init's loop this is client 0; the fallback covers a call made before a client was
  // selected.
  const uint32_t n = current_ == SEL_NO_CLIENT ? 0 : current_;
  const uint32_t size = clients_[n].wordSize;
  const auto start = std::chrono::steady_clock::now();
  // Uses the steady clock, so a change of the system time cannot shorten or stretch the limit.
  auto expired = [&] {
    return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(ZR_KEY_TIMEOUT_MS);
  };
  JouBatch b(access_);
  // Config 0 is the communication view in which the key words are passed on; Init restores the
  // normal config afterwards.
  b.Then([&] { return QueueIoWrite(n, ZR_IO_CONFIG, 0); }).Execute();
  b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
  if (!b.ok()) return b.status();
  // Each pass reads the status and, while key bytes remain, sends the next word; a device that
  // is still locked after the whole key is polled until the time is up.
  for (uint32_t offset = 0;;) {
    const bool word = offset < kKeyBytes;
    uint32_t status = 0;
    JouBatch k(access_);
    k.Then([&] { return QueueIoRead(n, ZR_IO_STATUS); });
    if (word) k.Then([&] { return QueueIoWrite(n, ZR_IO_COMDATA, KeyWord(key, offset, size)); });
    k.Execute().Then([&] { return access_->GetRegisterRead(ZR_IO_STATUS, &status); });
    if (!k.ok()) return k.status();
    // Checked before the key word's acknowledge, so a device that opens early ends the loop
    // without the rest of the key.
    if (!(status & ZR_STATUS_LOCKED)) {
      status_ &= static_cast<uint8_t>(~SEL_STATUS_LOCKED);
      return JQX_OK;
    }
    // The offset moves on only after an acknowledge. A word that was not taken is sent again on
    // the next pass, until the time limit.
    if (word && access_->GetRegisterWriteStatus(ZR_IO_COMDATA) == JQX_OK) {
      offset += size;
      continue;
    }
    // Running out of time is no error: SEL_STATUS_LOCKED stays set in status_, and the caller sees
    // from it that the port is still locked.
    if (expired()) return JQX_OK;
    if (!word) zan_sleep_ms(1);
  }
}

// ---- Resets --------------------------------------------------------------------------------------

uint32_t CSelDevIfZrPemrel::Reset(bool halt) {
  // The clock is lowered to 400 kHz for the whole sequence and set back after it, also when the
  // reset failed. A clock already at or below that value is left alone.
  const uint32_t saved = access_->GetClock();
  const bool lower = saved > kMaxResetClock;
  if (lower) {
    if (uint32_t st = access_->SetClock(kMaxResetClock)) return st;
  }
  // A reset drops the client selection, and Recover must not re-initialise a client that is no
  // longer selected.
  current_ = SEL_NO_CLIENT;
  uint32_t result;
  // fennicFirst_ has to be tested first, because that part carries ZRP_FLAG_NEW_RESET as well and
  // would otherwise take the pin reset.
  if (fennicFirst_) {
    result = halt ? HaltingReset() : PlainReset(false);
  } else if (flags_ & ZRP_FLAG_NEW_RESET) {
    result = family_ == ZAN_FAMILY_ZIRCEL ? SupervisorReset(halt) : PinReset(halt);
    if (result == JQX_OK && halt && family_ != ZAN_FAMILY_ZIRCEL) result = HaltAfterPinReset();
  } else {
    result = PlainReset(halt);
  }
  const uint32_t restore = lower ? access_->SetClock(saved) : JQX_OK;
  // The reset's own error goes first; a failed clock restore shows only when the reset succeeded.
  return result ? result : restore;
}

// The first Fennic part: the core is held by the hold line while the reset request to halt is
// repeated with changing release times, until its status shows it halted; then the last-resort
// halt commands.
uint32_t CSelDevIfZrPemrel::HaltingReset() {
  const uint32_t w = access_->GetPinOutputs();
  bool halted = false;
  for (uint32_t attempt = 0; attempt < kHaltTries && !halted; ++attempt) {
    // TRST, the reset line and the hold line all go low. The next pin step raises all but the hold
    // line, so the core stays held while the request to halt is sent.
    if (uint32_t st = access_->SetPins(w & ~(JOU_PIN_TRST | JOU_PIN_RESET | kPinHold))) return st;
    SleepUs(resetHoldUs_);
    JouBatch b(access_);
    // The delay changes from try to try: 1300, 1800, 2300, 2800, then 800, and the cycle starts
    // over.
    b.Pins(w & ~kPinHold).Delay(((attempt + 1) % 5) * 500 + 800, false);
    if (!Jtag()) b.Then([&] { return sel_queue_qlk_activation(access_, maxWait_); });
    b.Then([&] { return QueueTapReset(); }).Then([&] { return QueueSelect(0); });
    b.Then([&] { return QueueIoWrite(0, ZR_IO_SUPERVISOR, kRequestHalt); }).Execute();
    if (!Jtag()) {
      uint64_t v = 0;
      b.Then([&] { return ReadActivation(); });
      // The extra reply belongs to the telegram of QueueTapReset. It has to be taken here, between
      // the activation replies and the select reply, to keep the replies in step.
      b.Then([&] { return access_->GetQlkReply(&v); }).Then([&] { return sel_read_select_reply(access_); });
    }
    b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_SUPERVISOR); });
    // Only a probe error ends the tries. Any other error counts as a failed attempt, since the
    // port may not be up yet at this release time.
    if (b.status() == JQX_E_PROBE) return b.status();
    zan_sleep_ms(10);
    uint32_t status = 0;
    JouBatch s(access_);
    s.Then([&] { return QueueIoRead(0, ZR_IO_STATUS); }).Execute().Then([&] { return TakeStatus(&status, false); });
    if (s.status() == JQX_E_PROBE) return s.status();
    // A status that could not be read counts as not halted.
    halted = s.ok() && (status & kStatusHalted);
  }
  if (!halted) {
    zan_sleep_ms(100);
    JouBatch f(access_);
    f.Then([&] { return QueueSelect(0); }).Then([&] { return QueueIoWrite(0, ZR_IO_SUPERVISOR, kForceHalt); });
    f.Execute().Then([&] { return sel_read_select_reply(access_); });
    if (f.status() == JQX_E_PROBE) return f.status();
    zan_sleep_ms(20);
    JouBatch g(access_);
    g.Then([&] { return QueueIoWrite(0, ZR_IO_SUPERVISOR, kForceHalt2); }).Execute();
    if (g.status() == JQX_E_PROBE) return g.status();
  }
  // The hold line is released last, once the core has been asked to halt; released earlier, the
  // core could start running. It is driven high whatever level it had on entry.
  const uint32_t st = access_->SetPins(w | kPinHold);
  zan_sleep_ms(10);
  return st;
}

// The 32-bit parts from the flag threshold on: the supervisor reset after a pin reset, the
// protection-register preparation, the second client and the second ID.
uint32_t CSelDevIfZrPemrel::SupervisorReset(bool halt) {
  const uint32_t w = access_->GetPinOutputs();
  const uint32_t command = halt ? ZR_SUPERVISOR_RESET_HALT : ZR_SUPERVISOR_RESET;
  // Over JTAG TRST goes low together with the reset line. QLK and XWP leave TRST as it was.
  if (uint32_t st = access_->SetPins(Jtag() ? w & ~(JOU_PIN_TRST | JOU_PIN_RESET) : w & ~JOU_PIN_RESET)) return st;
  SleepUs(resetHoldUs_);
  JouBatch b(access_);
  // JTAG raises the reset line first and TRST only after the post-reset delay, then resets the
  // TAP. The other interfaces need the activation telegrams instead, because the reset line closed
  // their port.
  if (Jtag())
    b.Pins(w & ~JOU_PIN_TRST).Delay(postResetDelay_, false).Pins(w).Trst(false);
  else
    b.Pins(w).Delay(postResetDelay_, false).Then([&] { return sel_queue_qlk_activation(access_, maxWait_); });
  // The supervisor command repeats the reset from inside the device, with or without halt. The
  // results below are taken in this order: activation replies, select reply, status, supervisor
  // acknowledge.
  b.Then([&] { return QueueSelect(0); }).Then([&] { return QueueIoRead(0, ZR_IO_STATUS); });
  b.Then([&] { return QueueIoWrite(0, ZR_IO_SUPERVISOR, command); }).Delay(1500, false).Execute();
  if (!Jtag()) b.Then([&] { return ReadActivation(); });
  uint32_t status = 0;
  b.Then([&] { return sel_read_select_reply(access_); }).Then([&] { return TakeStatus(&status, false); });
  b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_SUPERVISOR); });
  if (!b.ok()) return b.status();
  // Only a probe error ends the reset here and in the next step. A part that refuses the
  // preparation or has no second client is still a part that was reset.
  if (uint32_t st = PrepareProtection(); st == JQX_E_PROBE) return st;
  if (uint32_t st = ProbeSecondClient(); st == JQX_E_PROBE) return st;
  zan_sleep_ms(10);
  // The second ID, read in the communication view. The supervisor command repeats the reset's
  // own, so that a core asked to halt stays halted.
  id1_ = 0;
  uint32_t word = 0;
  JouBatch r(access_);
  r.Then([&] { return QueueSelect(0); }).Then([&] { return QueueIoWrite(0, ZR_IO_SUPERVISOR, command); });
  // The ID word is read while config is 0; writing 0xC1 back returns the client to its normal view
  // for the memory accesses that follow.
  r.Then([&] { return QueueIoWrite(0, ZR_IO_CONFIG, 0); }).Then([&] { return QueueIoRead(0, ZR_IO_READ_WORD); });
  r.Then([&] { return QueueIoWrite(0, ZR_IO_CONFIG, 0xC1); }).Execute();
  r.Then([&] { return sel_read_select_reply(access_); });
  r.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_SUPERVISOR); });
  r.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
  r.Then([&] { return access_->GetRegisterRead(ZR_IO_READ_WORD, &word); });
  r.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
  // id1_ stays 0 when any step failed. The reset still succeeds, as the second ID is extra
  // information.
  if (r.ok()) id1_ = word;
  return r.status() == JQX_E_PROBE ? r.status() : JQX_OK;
}

// The debug enable register takes its two bytes alternately; the check register then shows it.
uint32_t CSelDevIfZrPemrel::PrepareProtection() {
  uint32_t st = JQX_OK;
  // Repeats the whole sequence until each step is acknowledged. After ten failures the last error
  // is returned.
  for (uint32_t attempt = 0; attempt < kPrepareTries; ++attempt) {
    uint32_t status = 0, check = 0;
    JouBatch b(access_);
    b.Then([&] { return QueueSelect(0); }).Then([&] { return QueueIoRead(0, ZR_IO_STATUS); });
    b.Then([&] { return QueueIoWrite(0, ZR_IO_CONFIG, 0xC1); });
    // `i % 2` sends byte 0, byte 1, byte 0, byte 1. The address is written again before each
    // value, as all four go to the same register and not to consecutive words.
    for (uint32_t i = 0; i < 4; ++i) {
      b.Then([&] { return QueueIoWrite(0, ZR_IO_ADDRESS, kDebugEnable); });
      b.Then([&] { return QueueIoWrite(0, ZR_IO_WRITE_WORD, JOU_DEBUG_ENABLE_BYTES[i % 2]); });
    }
    b.Then([&] { return QueueIoWrite(0, ZR_IO_ADDRESS, kDebugEnableCheck); });
    b.Then([&] { return QueueIoRead(0, ZR_IO_READ_WORD); }).Execute();
    b.Then([&] { return sel_read_select_reply(access_); }).Then([&] { return TakeStatus(&status, false); });
    b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
    for (uint32_t i = 0; i < 4; ++i) {
      b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_ADDRESS); });
      b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_WRITE_WORD); });
    }
    b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_ADDRESS); });
    b.Then([&] { return access_->GetRegisterRead(ZR_IO_READ_WORD, &check); });
    st = b.status();
    if (st == JQX_OK || st == JQX_E_PROBE) break;
  }
  return st;
}

// The newer 16-bit core parts: the reset line pulsed with the debug pins at their release levels.
uint32_t CSelDevIfZrPemrel::PinReset(bool halt) {
  // The hold line stays released: the release levels alone decide how the core starts.
  const uint32_t w = access_->GetPinOutputs() | kPinHold;
  // Levels the debug pins have while the reset line rises. Outside JTAG, w = 0x1 gives 0x07000003,
  // and 0x05000003 once bit 25 is cleared. For fennic2_ over XWP a halt keeps bit 25 and a run
  // clears it; over QLK both clear it.
  uint32_t release = w;
  if (!Jtag()) {
    release = w | 0x07000002;
    if (fennic2_ && (interface_ == JQX_IF_QLK || !halt)) release &= ~kPinBit25;
  } else if (fennic2_) {
    release = w | 0xC0000000;
  }
  JouBatch b(access_);
  // All in one batch, so the probe times the low phase and the release without host delays in
  // between.
  b.Pins(w & ~JOU_PIN_RESET).Delay(resetHoldUs_, false).Pins(release);
  if (halt) {
    b.Delay(postResetDelay_, false).Pins(w);
    // Fills the time after the release up to 10000: a post-reset delay of 1100 waits 8900 more.
    // From a delay of 9900 on, the wait stays at its minimum of 100.
    b.Delay(std::max<uint32_t>(100, postResetDelay_ < 10000 ? 10000 - postResetDelay_ : 0), false);
  } else {
    b.Delay(10000, false).Pins(w);
  }
  return b.Execute().status();
}

// On JTAG and QLK the pin reset releases the debug pins at the same levels with and without halt,
// so they cannot ask the core to halt: a core that runs after it is asked through the supervisor
// (the reset request that halts, as in the first Fennic part's halting reset). A core that still
// runs then fails the reset rather than being reported as halted.
uint32_t CSelDevIfZrPemrel::HaltAfterPinReset() {
  // One look at the halted bit. With `request` it first asks the supervisor to halt and waits;
  // without it, the core is only observed. *yes is true only if all steps worked and the bit is
  // set.
  auto halted = [&](bool request, bool* yes) {
    uint32_t status = 0;
    JouBatch b(access_);
    // The reset line closed the QLK port: it needs the activation telegrams again.
    if (!Jtag()) b.Then([&] { return sel_queue_qlk_activation(access_, maxWait_); });
    b.Then([&] { return QueueSelect(0); });
    if (request) b.Then([&] { return QueueIoWrite(0, ZR_IO_SUPERVISOR, kRequestHalt); }).Delay(10000, false);
    b.Then([&] { return QueueIoRead(0, ZR_IO_STATUS); }).Execute();
    if (!Jtag()) b.Then([&] { return ReadActivation(); });
    b.Then([&] { return sel_read_select_reply(access_); });
    // Taken only if the request was queued; otherwise this would ask for a result that does not
    // exist.
    if (request) b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_SUPERVISOR); });
    b.Then([&] { return TakeStatus(&status, false); });
    *yes = b.ok() && (status & kStatusHalted);
    return b.status();
  };
  bool yes = false;
  // An ordinary error of the first look is not final, because the second look activates the port
  // again and sends the request.
  if (uint32_t st = halted(false, &yes); st == JQX_E_PROBE || yes) return st;
  // From here on, each error is returned: without a status read-out nobody can tell whether the
  // core halted.
  if (uint32_t st = halted(true, &yes); st != JQX_OK) return st;
  return yes ? JQX_OK : JQX_E_NO_ANSWER;
}

// The reset line and the hold line, TRST, and the reset request (instruction 0x10 on the 16-bit
// family, else the supervisor) that decides whether the core starts halted.
uint32_t CSelDevIfZrPemrel::PlainReset(bool halt) {
  const uint32_t w = access_->GetPinOutputs();
  const uint32_t request = halt ? kRequestHalt : kRequestRun;
  // The hold line goes low together with the reset line, so the core cannot start before the
  // request is in.
  if (uint32_t st = access_->SetPins(w & ~(JOU_PIN_RESET | kPinHold))) return st;
  uint8_t noAnswer = 0;
  // A device that does not answer the TAP reset is tolerated; only a probe error stops the
  // sequence.
  if (uint32_t st = access_->ResetTap(false, &noAnswer); st == JQX_E_PROBE) return st;
  if (flags_ & ZRP_FLAG_IR_RESET) {
    // The request as 16 bits, low byte first: 3 starts the core halted, 2 lets it run.
    uint8_t value[2] = {static_cast<uint8_t>(request), 0};
    JouBatch b(access_);
    b.IrScan(8, kIrResetRequest).DrScanOut(16, value).Execute();
    if (b.status() == JQX_E_PROBE) return b.status();
  } else if (clients_[0].options & ZRP_CLIENT_SUPERVISOR_RESET) {
    // Clients without ZRP_CLIENT_SUPERVISOR_RESET get no request at all and are reset by the pins
    // alone.
    JouBatch b(access_);
    b.Then([&] { return QueueSelect(0); }).Then([&] { return QueueIoWrite(0, ZR_IO_SUPERVISOR, request); });
    b.Execute().Then([&] { return sel_read_select_reply(access_); });
    b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_SUPERVISOR); });
    if (b.status() == JQX_E_PROBE) return b.status();
    if (!b.ok()) {
      uint32_t status = 0;
      JouBatch s(access_);
      s.Then([&] { return QueueIoRead(0, ZR_IO_STATUS); }).Execute().Then([&] { return TakeStatus(&status, false); });
      if (s.status() == JQX_E_PROBE) return s.status();
    }
  }
  // The reset line released with the hold line still low, then the hold line released: the core
  // starts as the reset request decided.
  zan_sleep_ms(20);
  uint32_t st = access_->SetPins(w & ~kPinHold);
  if (!st) st = access_->SetPins(w | kPinHold);
  zan_sleep_ms(10);
  return st;
}

// ---- Memory ------------------------------------------------------------------------------------

bool CSelDevIfZrPemrel::Accepted(uint32_t n, uint32_t address, uint32_t count) const {
  // Access shapes a client takes. A 16-bit client takes single bytes, or an even count at an even
  // address up to ZRP_TOP_16. A 32-bit client takes single bytes, 2 bytes at an even address, or
  // multiples of 4 at a multiple of 4. So 6 bytes at 0x100 pass for a 16-bit client only. In
  // Access a refused shape leaves *done at 0.
  if (count == 0) return false;
  if (Sixteen(n)) return (count == 1 || (count % 2 == 0 && address % 2 == 0)) && address <= ZRP_TOP_16;
  if (count == 1) return true;
  if (count == 2) return address % 2 == 0;
  return count % 4 == 0 && address % 4 == 0;
}

// A 2-byte access of the special-register file of the 16-bit client 0 (window 0x16BA1000-10FF).
uint32_t CSelDevIfZrPemrel::SpecialRegister(bool write, uint32_t address, uint8_t* buffer, uint16_t* done) {
  if (!Sixteen(0)) return JQX_E_NOT_AVAILABLE;
  // Under this configuration writes use the ZR_IO_COMDATA instruction in place of
  // ZR_IO_WRITE_WORD; reads use the ordinary word read.
  const uint32_t code = write ? ZR_IO_COMDATA : ZR_IO_READ_WORD;
  uint32_t value = write ? zan_get_u16(buffer) : 0;
  JouBatch b(access_);
  b.Then([&] { return QueueSelect(0); }).Then([&] { return QueueIoWrite(0, ZR_IO_CONFIG, kSfrConfig); });
  // The low address byte selects the register and goes into bits 16 to 23 of the 24-bit address:
  // 0x16BA1012 becomes 0x120000.
  b.Then([&] { return QueueIoWrite(0, ZR_IO_ADDRESS, (address & 0xFF) << 16); });
  b.Then([&] { return write ? QueueIoWrite(0, code, value) : QueueIoRead(0, code); });
  // The normal config is restored in the same batch, so no other access can come between. That is
  // why two config acknowledges are taken below, one on each side of the data.
  b.Then([&] { return QueueIoWrite(0, ZR_IO_CONFIG, clients_[0].config); }).Execute();
  b.Then([&] { return sel_read_select_reply(access_); });
  b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
  b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_ADDRESS); });
  b.Then([&] { return write ? access_->GetRegisterWriteStatus(code) : access_->GetRegisterRead(code, &value); });
  b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
  if (!b.ok()) return b.status();
  if (!write) zan_put_u16(buffer, static_cast<uint16_t>(value));
  *done = 2;
  return JQX_OK;
}

// Runs one piece of a read as its own batch. Queueing and taking are separate methods so that
// BeginChunkBatch can put the steps of several accesses on one batch. `first` is true for the
// piece that selects the client and sets the address.
uint32_t CSelDevIfZrPemrel::ReadChunk(uint32_t n, bool first, uint32_t address, uint32_t count, uint8_t* buffer,
                                      uint32_t* got) {
  *got = 0;
  // ZRP_FLAG_BLOCK_READ is set for 32-bit parts only, so the block path may count in 4-byte words.
  const bool blocks = (flags_ & ZRP_FLAG_BLOCK_READ) && count > 4 && !Jtag();
  ReadParts parts;
  JouBatch b(access_);
  QueueReadChunk(b, n, first, blocks, address, count, &parts);
  b.Execute();
  return TakeReadChunk(b, n, first, parts, address, count, buffer, got);
}

void CSelDevIfZrPemrel::QueueReadChunk(JouBatch& b, uint32_t n, bool first, bool blocks, uint32_t address,
                                       uint32_t count, ReadParts* parts) {
  const Client& c = clients_[n];
  const bool sixteen = Sixteen(n);
  // TakeReadChunk has to arrive at the same code, since results are fetched by code. A single byte
  // has no code of its own: the whole word is read and the byte is cut out in TakeWordReads.
  const uint32_t code = !sixteen && count == 2 ? ZR_IO_READ_HALF : count > c.wordSize ? ZR_IO_READ_BLOCK
                                                                                      : ZR_IO_READ_WORD;
  // At least one word, because a count below the word size divides to 0.
  const uint32_t words = std::max<uint32_t>(1, count / c.wordSize);
  const uint32_t saved = access_->GetClock();
  bool slow = false;
  if (first) {
    for (const Window& w : windows_)
      if (w.first && address >= w.first && address <= w.last && saved > kWindowClock) slow = true;
  }
  if (first) {
    // Reads start at the unit that holds the byte. A byte at 0x1003 of a 32-bit client reads the
    // word at 0x1000. Later pieces set no address and continue where the previous one ended.
    const uint32_t rounded = sixteen || count == 2 ? address & ~1u : address & ~3u;
    b.Then([&] { return QueueSelect(n); }).Then([&] { return QueueIoWrite(n, ZR_IO_ADDRESS, rounded); });
    if (slow) b.Clock(kWindowClock);
  }
  // Block telegrams of 1, 2, 4 .. 256 words, one for each bit of the word count.
  *parts = {};
  parts->blocks = blocks;
  if (blocks) {
    // Splits the word count into powers of two, smallest first: 100 bytes are 25 words and go as
    // blocks of 1, 8 and 16. The loop covers counts up to 256 words at full, so a piece must not
    // exceed kChunk.
    for (uint32_t i = 2; i <= 10; ++i) {
      if (!((count / 4) >> (i - 2) & 1)) continue;
      const uint32_t payloadBits = i == 2 ? 7 : 8;
      b.Telegram(26, payloadBits, 32u << (i - 2), 16 * (i + 3) + 3);
      // TakeReadChunk uses this list to take as many replies of the right size as were sent.
      parts->words[parts->count++] = 1u << (i - 2);
    }
  } else {
    for (uint32_t i = 0; i < words; ++i) b.Then([&] { return QueueIoRead(n, code); });
  }
  // Queued after the data steps, so the clock is back at its old value when the batch ends.
  if (slow) b.Clock(saved);
}

uint32_t CSelDevIfZrPemrel::TakeReadChunk(JouBatch& b, uint32_t n, bool first, const ReadParts& parts, uint32_t address,
                                          uint32_t count, uint8_t* buffer, uint32_t* got) {
  *got = 0;
  const Client& c = clients_[n];
  const bool sixteen = Sixteen(n);
  const uint32_t code = !sixteen && count == 2 ? ZR_IO_READ_HALF
                        : count > c.wordSize   ? ZR_IO_READ_BLOCK
                                               : ZR_IO_READ_WORD;
  if (first) {
    b.Then([&] { return sel_read_select_reply(access_); });
    b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_ADDRESS); });
  }
  // Stops before any data is taken if the batch, the select or the address step failed; *got is
  // then 0.
  if (!b.ok()) return b.status();
  if (parts.blocks) {
    // Room for the largest block, 256 words.
    uint32_t line[kChunk / 4];
    for (uint32_t p = 0; p < parts.count; ++p) {
      uint32_t bytes = 0;
      const uint32_t st = access_->GetQlkLine(26, line, std::min<uint32_t>(parts.words[p], kChunk / 4), &bytes);
      // A reply error still hands over the words it carried; never more than was asked for.
      bytes = std::min<uint32_t>(bytes, count - *got);
      for (uint32_t i = 0; i < bytes; ++i) buffer[*got + i] = static_cast<uint8_t>(line[i / 4] >> (8 * (i % 4)));
      *got += bytes;
      // *got keeps the bytes of the blocks before the error and those the failed reply still
      // carried, so the caller learns how far the read came.
      if (st) return st;
    }
    return JQX_OK;
  }
  return TakeWordReads(n, code, address, count, buffer, got);
}

uint32_t CSelDevIfZrPemrel::TakeWordReads(uint32_t n, uint32_t code, uint32_t address, uint32_t count, uint8_t* buffer,
                                          uint32_t* got) {
  const Client& c = clients_[n];
  const bool sixteen = Sixteen(n);
  const uint32_t words = std::max<uint32_t>(1, count / c.wordSize);
  // Takes one result per queued read, in order. On an error *got holds the whole words taken
  // before it.
  for (uint32_t i = 0; i < words; ++i) {
    uint32_t v = 0;
    if (uint32_t st = access_->GetRegisterRead(code, &v)) return st;
    if (count == 1) {
      // Cuts the byte out of its word: address 0x1003 shifts by 24 on a 32-bit client and by 8 on
      // a 16-bit one.
      buffer[0] = static_cast<uint8_t>(v >> (8 * (address & (sixteen ? 1 : 3))));
    } else if (count == 2 && !sixteen) {
      // The half word sits in the upper 16 bits when address bit 1 is set: 0x1002 shifts by 16,
      // 0x1000 by 0.
      zan_put_u16(buffer, static_cast<uint16_t>(v >> (8 * (address & 2))));
    } else if (sixteen) {
      zan_put_u16(buffer + 2 * i, static_cast<uint16_t>(v));
    } else {
      zan_put_u32(buffer + 4 * i, v);
    }
    *got = std::min<uint32_t>(*got + c.wordSize, count);
  }
  return JQX_OK;
}

uint32_t CSelDevIfZrPemrel::WriteChunk(uint32_t n, bool first, uint32_t address, uint32_t count,
                                       const uint8_t* buffer, uint32_t* got) {
  *got = 0;
  JouBatch b(access_);
  QueueWriteChunk(b, n, first, address, count, buffer);
  b.Execute();
  return TakeWriteChunk(b, n, first, count, got);
}

// The write code of a unit of `count` bytes.
uint32_t CSelDevIfZrPemrel::WriteCode(uint32_t n, uint32_t count) const {
  // Both the queueing and the taking side use this, so the acknowledge is fetched under the code
  // that was sent. Two bytes are a half word on a 32-bit client but the full word of a 16-bit one.
  if (count == 1) return ZR_IO_WRITE_BYTE;
  return count == 2 && !Sixteen(n) ? ZR_IO_WRITE_HALF : ZR_IO_WRITE_WORD;
}

// True while a 16-bit client's writes must each carry the protection sequence. ProtectionUnlock
// switches this on and off; 32-bit clients are never guarded.
bool CSelDevIfZrPemrel::Guarded(uint32_t n) const { return protectedWrite_ && Sixteen(n); }

void CSelDevIfZrPemrel::QueueWriteChunk(JouBatch& b, uint32_t n, bool first, uint32_t address, uint32_t count,
                                        const uint8_t* buffer) {
  const Client& c = clients_[n];
  const bool sixteen = Sixteen(n);
  const uint32_t size = c.wordSize;
  const uint32_t units = std::max<uint32_t>(1, count / size);
  const uint32_t code = WriteCode(n, count);
  // The data word of unit i.
  auto unit = [&](uint32_t i) -> uint32_t {
    // The byte goes into its own lane and the other lanes are filled with ones. On a 32-bit client
    // 0x5A at 0x1002 becomes 0xFF5AFFFF; on a 16-bit client at an odd address it becomes 0x5AFF.
    if (count == 1) {
      const uint32_t shift = 8 * (address & (sixteen ? 1 : 3));
      const uint32_t ones = sixteen ? 0xFFFFu : 0xFFFFFFFFu;
      return (ones & ~(0xFFu << shift)) | (uint32_t{buffer[0]} << shift);
    }
    // 0xBEEF at 0x1002 becomes 0xBEEF0000, at 0x1000 it stays 0x0000BEEF.
    if (count == 2 && !sixteen) return uint32_t{zan_get_u16(buffer)} << (8 * (address & 2));
    return sixteen ? zan_get_u16(buffer + 2 * i) : zan_get_u32(buffer + 4 * i);
  };
  // Byte writes keep their exact address, unlike reads, which round it down.
  const uint32_t rounded = count == 1 ? address : sixteen || count == 2 ? address & ~1u : address & ~3u;
  const uint8_t c8 = static_cast<uint8_t>(password_);
  // The five command words of one guarded write. The last three carry the low password byte, in
  // turn complemented, plain and complemented, so they change whenever password_ does.
  const uint16_t commands[5] = {JOU_PROTECTION_WORDS[0], JOU_PROTECTION_WORDS[1],
                                static_cast<uint16_t>(JOU_PROTECTION_HIGH[0] | static_cast<uint8_t>(~c8)),
                                static_cast<uint16_t>(JOU_PROTECTION_HIGH[1] | c8),
                                static_cast<uint16_t>(JOU_PROTECTION_HIGH[2] | static_cast<uint8_t>(~c8))};
  if (first) b.Then([&] { return QueueSelect(n); });
  if (Guarded(n)) {
    // The commands overwrite the address register, so each data word needs its own address write
    // after them. That makes five command pairs and one data pair, or twelve writes per word.
    for (uint32_t i = 0; i < units; ++i) {
      for (uint16_t word : commands) {
        b.Then([&] { return QueueIoWrite(n, ZR_IO_ADDRESS, kProtectionCommand); });
        // The lambda holds the loop variable by reference, so Then must call it before it returns.
        // The same goes for `value` below.
        b.Then([&] { return QueueIoWrite(n, ZR_IO_COMDATA, word); });
      }
      const uint32_t value = unit(i);
      b.Then([&] { return QueueIoWrite(n, ZR_IO_ADDRESS, rounded + i * size); });
      b.Then([&] { return QueueIoWrite(n, code, value); });
    }
  } else {
    // The address is set once for all units of this piece, and the client steps through them by
    // itself.
    b.Then([&] { return QueueIoWrite(n, ZR_IO_ADDRESS, rounded); });
    for (uint32_t i = 0; i < units; ++i) {
      const uint32_t value = unit(i);
      b.Then([&] { return QueueIoWrite(n, code, value); });
      if (!sixteen && count < 256) b.Delay(4, false);
    }
    // This closing write changes no data. Its acknowledge shows that the last data word was taken,
    // which is how TakeWordWrites counts it.
    b.Then([&] { return QueueIoWrite(n, ZR_IO_ADDRESS, rounded); });
  }
}

uint32_t CSelDevIfZrPemrel::TakeWriteChunk(JouBatch& b, uint32_t n, bool first, uint32_t count, uint32_t* got) {
  *got = 0;
  const uint32_t size = clients_[n].wordSize;
  const uint32_t units = std::max<uint32_t>(1, count / size);
  const uint32_t code = WriteCode(n, count);
  if (first) b.Then([&] { return sel_read_select_reply(access_); });
  if (!b.ok()) return b.status();
  if (Guarded(n)) {
    for (uint32_t i = 0; i < units; ++i) {
      // Mirrors the queue order: even k is an address write, k = 1, 3, 5, 7 and 9 are command
      // words, and k = 11 is the data word. A word counts once all twelve are acknowledged.
      for (int k = 0; k < 12; ++k) {
        const uint32_t ack = k % 2 == 0 ? ZR_IO_ADDRESS : k < 10 ? ZR_IO_COMDATA : code;
        if (uint32_t st = access_->GetRegisterWriteStatus(ack)) return st;
      }
      *got = std::min<uint32_t>(*got + size, count);
    }
    return JQX_OK;
  }
  return TakeWordWrites(code, units, size, count, got);
}

// A word counts once the next step took it; the closing address write counts for the last.
uint32_t CSelDevIfZrPemrel::TakeWordWrites(uint32_t code, uint32_t units, uint32_t size, uint32_t count,
                                           uint32_t* got) {
  if (uint32_t st = access_->GetRegisterWriteStatus(ZR_IO_ADDRESS)) return st;
  uint32_t bytes = 0;
  for (uint32_t i = 0; i < units; ++i) {
    if (uint32_t st = access_->GetRegisterWriteStatus(code)) {
      *got = std::min(bytes, count);
      return st;
    }
    // The acknowledge of word i confirms word i - 1. With three 2-byte words and an error at the
    // third acknowledge, only the first word counts and *got is 2.
    if (i > 0) bytes += size;
  }
  const uint32_t st = access_->GetRegisterWriteStatus(ZR_IO_ADDRESS);
  if (!st) bytes += size;
  *got = std::min(bytes, count);
  return st;
}

uint32_t CSelDevIfZrPemrel::Transfer(bool write, uint32_t n, uint32_t address, uint16_t count, uint8_t* buffer,
                                     uint16_t* done) {
  *done = 0;
  // Decides the piece size. XWP transfers and block reads go in pieces of 1024 bytes, so 2500
  // bytes run as 1024, 1024 and 452; other accesses run as one piece.
  const bool blocks = !write && (flags_ & ZRP_FLAG_BLOCK_READ) && !Jtag();
  uint32_t chunk = interface_ == JQX_IF_XWP || blocks ? kChunk : count;
  // Guarded writes are cut further, whatever the interface, to keep one batch within the result
  // list.
  if (write && protectedWrite_ && Sixteen(n)) chunk = std::min(chunk, kProtectedChunk);
  uint32_t result = JQX_OK;
  for (uint32_t off = 0; off < count;) {
    const uint32_t piece = std::min<uint32_t>(count - off, chunk);
    uint32_t got = 0;
    result = write ? WriteChunk(n, off == 0, address + off, piece, buffer + off, &got)
                   : ReadChunk(n, off == 0, address + off, piece, buffer + off, &got);
    *done = static_cast<uint16_t>(*done + got);
    off += piece;
    // Stops at the first error or short piece, so *done always counts bytes from the start without
    // a gap. A count of 0 skips the loop and returns JQX_OK.
    if (result || got < piece) break;
  }
  return result;
}

uint32_t CSelDevIfZrPemrel::Access(bool write, uint8_t map, uint32_t address, uint16_t count, uint8_t* buffer,
                                   uint16_t* done, uint8_t* status) {
  *done = 0;
  // Status bits are collected afresh for each access and ORed into the caller's byte at the end.
  status_ = 0;
  if (!access_) return JQX_E_PROBE;
  uint32_t result = JQX_OK;
  // Asked before anything else, because a stored answer stands for an access that has already run;
  // running it again would repeat a write.
  if (FromBatch(write, map, address, count, buffer, done, &result)) {
    *status |= status_;
    return result;
  }
  if (map == SEL_OPTION_MAP) {
    result = write ? OptionWrite(address, count, buffer, done) : OptionRead(address, count, buffer, done);
  } else if (map > secondClient_) {
    // A client that was not found is reported through the status byte, with JQX_OK as the result.
    status_ |= SEL_STATUS_ACCESS;
  } else if (chunks_.Take(write, map, address, count, buffer, buffer, done)) {
    // Done in the packet's batch.
  } else if (map == 0 && Sixteen(0) && count == 2 && address >= ZRP_SFR_FIRST && address <= ZRP_SFR_LAST) {
    // Has to come before the plain transfer, since these registers answer only under another
    // client configuration.
    result = Recover(SpecialRegister(write, address, buffer, done));
  } else if (Accepted(map, address, count)) {
    result = Recover(Transfer(write, map, address, count, buffer, done));
  }
  *status |= status_;
  return result;
}

// Tells whether BeginChunkBatch may queue this access. The map is compared with secondClient_
// before it is used as an index into clients_, so the option map and a missing second client drop
// out early.
bool CSelDevIfZrPemrel::PlainChunk(bool write, uint8_t map, uint32_t address, uint32_t count) const {
  // Over JTAG a 32-bit client's access is one chunk (no block telegrams, no protection sequence).
  return Jtag() && map <= secondClient_ && !Sixteen(map) && Accepted(map, address, count) && !(write && Guarded(map));
}

void CSelDevIfZrPemrel::BeginChunkBatch(const zan_packet_access* accesses, size_t count) {
  if (!access_) return;
  // At most a block's bytes in one batch: what a single access queues already.
  size_t n = 0, bytes = 0;
  while (n < count && bytes + accesses[n].count <= ZR_BLOCK_MAX &&
         PlainChunk(accesses[n].write, accesses[n].map, accesses[n].address, accesses[n].count) &&
         (!accesses[n].write || accesses[n].data))
    bytes += accesses[n++].count;
  // A batch of one would save nothing over running the access by itself.
  if (n < 2) return;
  JouBatch b(access_);
  // One record per access, though with block telegrams switched off each only notes that single
  // reads are to be taken.
  std::vector<ReadParts> parts(n);
  for (size_t i = 0; i < n; ++i) {
    const zan_packet_access& a = accesses[i];
    if (a.write)
      QueueWriteChunk(b, a.map, true, a.address, a.count, a.data);
    else
      QueueReadChunk(b, a.map, true, false, a.address, a.count, &parts[i]);
  }
  b.Execute();
  // Results are taken in queue order and must stop at the first error, because the results behind
  // it can no longer be matched to their accesses.
  for (size_t i = 0; i < n && b.ok(); ++i) {
    const zan_packet_access& a = accesses[i];
    std::vector<uint8_t> bytes(a.count);
    uint32_t got = 0;
    uint32_t st;
    if (a.write) {
      st = TakeWriteChunk(b, a.map, true, a.count, &got);
      std::copy(a.data, a.data + a.count, bytes.begin());
    } else {
      st = TakeReadChunk(b, a.map, true, parts[i], a.address, a.count, bytes.data(), &got);
    }
    // The failed or short access is not stored. It runs again through Transfer, where Recover
    // deals with the error, and so do those after it.
    if (st || got != a.count) break;
    chunks_.Add(a.write, a.map, a.address, std::move(bytes));
  }
}

uint32_t CSelDevIfZrPemrel::Read(uint8_t map, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done,
                                 uint8_t* status) {
  return Access(false, map, address, count, buffer, done, status);
}

uint32_t CSelDevIfZrPemrel::Write(uint8_t map, uint32_t address, uint16_t count, const uint8_t* buffer,
                                  uint16_t* done, uint8_t* status) {
  // A write only reads the buffer; the common path takes it as the read's buffer type.
  return Access(true, map, address, count, const_cast<uint8_t*>(buffer), done, status);
}

// ---- Packets as one batch ----------------------------------------------------------------------

// A plain word access of the 16-bit client 0 that the batch can carry: even, small, outside the
// windows that want a slower clock, and no read that QLK would send as block telegrams.
bool CSelDevIfZrPemrel::Batchable(const zan_packet_access& a) const {
  // Refuses single bytes, odd counts and odd addresses, because the batch below queues whole
  // 16-bit words only, without the byte lanes of QueueWriteChunk.
  if (a.map != 0 || a.count < 2 || a.count > kBatchBytes || a.count % 2 || a.address % 2 || a.address > ZRP_TOP_16 ||
      (a.write && !a.data))
    return false;
  if (!a.write && (flags_ & ZRP_FLAG_BLOCK_READ) && a.count > 4 && !Jtag()) return false;
  for (const Window& w : windows_)
    if (w.first && a.address <= w.last && a.address + a.count - 1 >= w.first) return false;
  return true;
}

// The plain accesses a packet starts with run as one batch: the client selected once, then each
// access's steps as a single access queues them. Accesses whose steps all answered hand out their
// results as they come; the first that failed answers what it would alone (the link recovered),
// and those after it run again on their own.
void CSelDevIfZrPemrel::BeginPacket(const zan_packet_access* accesses, size_t count) {
  // Drops leftovers of the previous packet first, so an old result cannot answer an access of this
  // one.
  EndPacket();
  // The two batches exclude each other: the first serves a 16-bit client 0, the second 32-bit
  // clients over JTAG. A true result means the first has dealt with the packet, even if it stored
  // nothing.
  if (!BeginWordBatch(accesses, count)) BeginChunkBatch(accesses, count);
}

// Returns false if the packet does not suit this batch, and true once the batch was tried,
// whatever came of it.
bool CSelDevIfZrPemrel::BeginWordBatch(const zan_packet_access* accesses, size_t count) {
  // Guarded writes are kept out because each word would need its twelve-write sequence. The link
  // must also be initialised, as the batch does no activation of its own.
  if (!access_ || !initialised_ || !Sixteen(0) || protectedWrite_ || interface_ == JQX_IF_XWP) return false;
  size_t n = 0;
  while (n < count && Batchable(accesses[n])) ++n;
  if (n < 2) return false;
  JouBatch b(access_);
  b.Then([&] { return QueueSelect(0); });
  for (size_t i = 0; i < n; ++i) {
    const zan_packet_access& a = accesses[i];
    // The result is fetched under the same code further down; both places choose it by the same
    // test on the count.
    const uint32_t code = a.count > 2 ? ZR_IO_READ_BLOCK : ZR_IO_READ_WORD;
    b.Then([&] { return QueueIoWrite(0, ZR_IO_ADDRESS, a.address); });
    for (uint32_t w = 0; w < a.count / 2u; ++w) {
      if (a.write) {
        const uint32_t value = zan_get_u16(a.data + 2 * w);
        b.Then([&] { return QueueIoWrite(0, ZR_IO_WRITE_WORD, value); });
      } else {
        b.Then([&] { return QueueIoRead(0, code); });
      }
    }
    // Closes each write as QueueWriteChunk does, so TakeWordWrites can confirm the last word of
    // this access too.
    if (a.write) b.Then([&] { return QueueIoWrite(0, ZR_IO_ADDRESS, a.address); });
  }
  // Tells a failure while queueing from one while running. Only the second says something about
  // the link, so only then is Recover called.
  const bool queued = b.ok();
  b.Execute().Then([&] { return sel_read_select_reply(access_); });
  if (!b.ok()) {
    // Nothing of the batch is handed out: every access runs on its own.
    if (queued) Recover(b.status());
    status_ = 0;
    return true;
  }
  for (size_t i = 0; i < n; ++i) {
    const zan_packet_access& a = accesses[i];
    std::vector<uint8_t> bytes;
    uint32_t got = 0, st = JQX_OK;
    if (a.write) {
      bytes.assign(a.data, a.data + a.count);
      st = TakeWordWrites(ZR_IO_WRITE_WORD, a.count / 2u, 2, a.count, &got);
    } else {
      bytes.assign(a.count, 0);
      st = access_->GetRegisterWriteStatus(ZR_IO_ADDRESS);
      const uint32_t code = a.count > 2 ? ZR_IO_READ_BLOCK : ZR_IO_READ_WORD;
      if (!st) st = TakeWordReads(0, code, a.address, a.count, bytes.data(), &got);
    }
    // The first failing access gets its final answer here: the bytes done, the recovered result
    // and the status bits it would have had alone. Later accesses are not stored and run on their
    // own after the link has been recovered.
    if (st) {
      status_ = 0;
      const uint32_t result = Recover(st);
      const uint8_t status = status_;
      status_ = 0;
      words_.AddAnswer(a.write, 0, a.address, std::move(bytes), static_cast<uint16_t>(got), result, status);
      return true;
    }
    words_.AddAnswer(a.write, 0, a.address, std::move(bytes), static_cast<uint16_t>(got), JQX_OK, 0);
  }
  return true;
}

void CSelDevIfZrPemrel::EndPacket() {
  // Unclaimed results must not outlive their packet, as memory may have changed by the next one.
  words_.Clear();
  chunks_.Clear();
}

bool CSelDevIfZrPemrel::FromBatch(bool write, uint8_t map, uint32_t address, uint16_t count, uint8_t* buffer,
                                  uint16_t* done, uint32_t* result) {
  // Out of step, everything from here runs on its own.
  return words_.TakeAnswer(write, map, address, count, buffer, buffer, done, result, &status_);
}

// One word of client n at `address` (2 or 4 bytes by its kind), without the reply-error handling.
uint32_t CSelDevIfZrPemrel::Word(bool write, uint32_t n, uint32_t address, uint32_t* value) {
  // Moves one register-sized value through Transfer, so guarded writes apply here as well. Errors
  // come back raw; OptionWrite passes them to Recover once the whole sequence has ended.
  const uint32_t size = clients_[n].wordSize;
  uint8_t bytes[4] = {};
  if (write) {
    // Low byte first, the order in which QueueWriteChunk puts the bytes together again.
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(*value >> (8 * i));
  }
  uint16_t done = 0;
  const uint32_t st = Transfer(write, n, address, static_cast<uint16_t>(size), bytes, &done);
  if (st) return st;
  // A short transfer without an error would leave *value incomplete, so it is reported as a
  // missing answer.
  if (done != size) return JQX_E_NO_ANSWER;
  if (!write) *value = size == 2 ? zan_get_u16(bytes) : zan_get_u32(bytes);
  return JQX_OK;
}

// ---- Options of map 132 ------------------------------------------------------------------------

template <class Q, class T>
uint32_t CSelDevIfZrPemrel::ClientSequence(uint32_t n, Q&& queue, T&& take) {
  // `queue` may only add steps, and `take` must fetch their results in the same order; selecting
  // the client and its reply are handled here.
  JouBatch b(access_);
  b.Then([&] { return QueueSelect(n); }).Then(queue).Execute();
  b.Then([&] { return sel_read_select_reply(access_); }).Then(take);
  if (b.ok()) return JQX_OK;
  // An unsupported instruction never reached the link and a probe error cannot be mended from
  // here, so neither marks the data as bad nor starts recovery.
  if (b.status() == JQX_E_NOT_AVAILABLE || b.status() == JQX_E_PROBE) return b.status();
  // The mark stays even if Recover returns JQX_OK. The option code tests it to leave *done at 0.
  status_ |= SEL_STATUS_DATA;
  return Recover(b.status());
}

// Register protection of a 32-bit client without the protection register: the watchdog control
// word pair, rewritten with its password access when the protection bit is to change.
uint32_t CSelDevIfZrPemrel::WatchdogAccess(uint32_t n, bool unlock) {
  uint32_t q = 0, r = 0;
  if (uint32_t st = Word(false, n, kWatchdog, &q)) return st;
  if (uint32_t st = Word(false, n, kWatchdog + 4, &r)) return st;
  const bool isProtected = (q & 1) != 0;
  // Nothing to do if the state already fits: unlocking an unprotected part, or locking a protected
  // one.
  if (unlock != isProtected) return JQX_OK;
  // Combines the word's upper 24 bits and low two bits with bits 2 and 3 of its neighbour. With q
  // = 0x12345601 and r = 0x8, base is 0x12345609, the password word 0x123456FB and the unlocking
  // word 0x123456F2. Bit 0 is clear in the unlocking word and set in the locking one.
  const uint32_t base = (q & ~0xFFu) | (q & 0x3u) | (r & 0xCu);
  uint32_t password = (base | 0xF0u) ^ 2u;
  uint32_t modify = unlock ? (q & ~0xFFu) | 0xF2u : base | 0xF3u;
  // The password word must go before the modifying word. Each write is followed by a read, and a
  // failing read ends the sequence like a failing write.
  if (uint32_t st = Word(true, n, kWatchdog, &password)) return st;
  uint32_t back = 0;
  if (uint32_t st = Word(false, n, kWatchdog, &back)) return st;
  if (uint32_t st = Word(true, n, kWatchdog, &modify)) return st;
  return Word(false, n, kWatchdog, &back);
}

uint32_t CSelDevIfZrPemrel::ProtectionUnlock(uint32_t n, bool unlock) {
  if (Sixteen(n)) {
    // Unlocking a 16-bit client writes nothing to it. It fetches the password and switches on
    // guarded writes, which then open the protection word by word.
    if (unlock) {
      uint32_t word = 0;
      if (uint32_t st = Word(false, n, kProtectionPassword, &word)) return st;
      password_ = static_cast<uint16_t>(word);
      protectedWrite_ = true;
      return JQX_OK;
    }
    // Cleared first, so that guarded writes are off even if the lock sequence fails.
    protectedWrite_ = false;
    const uint8_t c8 = static_cast<uint8_t>(password_);
    const uint16_t words[4] = {JOU_PROTECTION_WORDS[0], JOU_PROTECTION_WORDS[1],
                               static_cast<uint16_t>(JOU_PROTECTION_HIGH[0] | static_cast<uint8_t>(~c8)), password_};
    return ClientSequence(
        n,
        [&] {
          uint32_t st = JQX_OK;
          for (uint16_t w : words) {
            // Four pairs of address and command word; after the first error the rest are skipped
            // and that error is returned. The taking lambda walks the same pairs.
            if (!st) st = QueueIoWrite(n, ZR_IO_ADDRESS, kProtectionCommand);
            if (!st) st = QueueIoWrite(n, ZR_IO_COMDATA, w);
          }
          return st;
        },
        [&] {
          uint32_t st = JQX_OK;
          for (int i = 0; i < 4; ++i) {
            if (!st) st = access_->GetRegisterWriteStatus(ZR_IO_ADDRESS);
            if (!st) st = access_->GetRegisterWriteStatus(ZR_IO_COMDATA);
          }
          return st;
        });
  }
  if (clients_[n].options & ZRP_CLIENT_PROTECTION_REG) {
    uint32_t word = unlock ? ZR_PROTECTION_UNLOCK : ZR_PROTECTION_LOCK;
    return Word(true, n, ZR_PROTECTION_ADDRESS, &word);
  }
  return WatchdogAccess(n, unlock);
}

uint32_t CSelDevIfZrPemrel::OptionRead(uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done) {
  // Bits 2 to 7 of the address hold the client number and the bits above the low byte name the
  // option: 0xA0104 is option 0xA0100 for client 1.
  const uint32_t n = (address >> 2) & 0x3F;
  // An option of an absent client is answered with JQX_OK and no bytes; clients_ must not be
  // indexed with such a number.
  if (n > secondClient_) return JQX_OK;
  uint32_t value = 0;
  uint32_t result = JQX_OK;
  switch (address & ~0xFFu) {
    case ZRP_OPT_IP: {
      // Only a 16-bit client has an instruction pointer; any other answers "not supported".
      if (!Sixteen(n)) return JQX_E_NOT_AVAILABLE;
      uint32_t low = 0, high = 0;
      result = ClientSequence(
          n,
          [&] {
            // The pointer comes in two parts: the low 16 bits from their own instruction, the high
            // part from memory at kIpHigh.
            uint32_t st = QueueIoRead(n, ZRP_IO_READ_IP);
            if (!st) st = QueueIoWrite(n, ZR_IO_ADDRESS, kIpHigh);
            if (!st) st = QueueIoRead(n, ZR_IO_READ_WORD);
            return st;
          },
          [&] {
            uint32_t st = access_->GetRegisterRead(ZRP_IO_READ_IP, &low);
            if (!st) st = access_->GetRegisterWriteStatus(ZR_IO_ADDRESS);
            if (!st) st = access_->GetRegisterRead(ZR_IO_READ_WORD, &high);
            return st;
          });
      // A high word of 0x00C0 and a low word of 0x1234 give 0x00C01234.
      value = (high << 16) | (low & 0xFFFF);
      break;
    }
    case ZR_OPT_SUPERVISOR:
    case ZR_OPT_IOINFO:
      result = ClientSequence(
          n, [&] { return QueueIoRead(n, ZR_IO_STATUS); }, [&] { return TakeStatus(&value, n == 0); });
      break;
    case ZR_OPT_MAX_WAIT_CYCLES: value = maxWait_; break;
    case ZR_OPT_SHIFT_PROTECTION: value = 0; break;
    case ZR_OPT_COMDATA:
      result = ClientSequence(
          n,
          [&] {
            // The exchange word is visible only while config is 0. The stored config is written
            // back in the same batch, hence the two config acknowledges around the read.
            uint32_t st = QueueIoWrite(n, ZR_IO_CONFIG, 0);
            if (!st) st = QueueIoRead(n, ZR_IO_READ_WORD);
            if (!st) st = QueueIoWrite(n, ZR_IO_CONFIG, clients_[n].config);
            return st;
          },
          [&] {
            uint32_t st = access_->GetRegisterWriteStatus(ZR_IO_CONFIG);
            if (!st) st = access_->GetRegisterRead(ZR_IO_READ_WORD, &value);
            if (!st) st = access_->GetRegisterWriteStatus(ZR_IO_CONFIG);
            return st;
          });
      break;
    default:
      // An unknown option is no link error, so it is reported only through the status byte.
      status_ |= SEL_STATUS_ACCESS;
      return JQX_OK;
  }
  // After a recovered error `result` can be JQX_OK though `value` was never read; the data mark
  // keeps it out of the caller's buffer.
  if (result || (status_ & SEL_STATUS_DATA)) return result;
  *done = sel_put_option_value(buffer, count, value);
  return JQX_OK;
}

uint32_t CSelDevIfZrPemrel::OptionWrite(uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done) {
  const uint32_t n = (address >> 2) & 0x3F;
  // Same bound as in OptionRead: nothing is written, and *done stays 0.
  if (n > secondClient_) return JQX_OK;
  const uint32_t value = sel_option_value(buffer, count);
  uint32_t result = JQX_OK;
  // One IO write of client n, its acknowledge checked.
  auto one = [&](uint32_t code, uint32_t data) {
    return ClientSequence(
        n, [&] { return QueueIoWrite(n, code, data); }, [&] { return access_->GetRegisterWriteStatus(code); });
  };
  switch (address & ~0xFFu) {
    case ZR_OPT_PROTECTION_UNLOCK:
    case ZR_OPT_PROTECTION_LOCK: {
      const uint32_t st = ProtectionUnlock(n, (address & ~0xFFu) == ZR_OPT_PROTECTION_UNLOCK);
      // Word, used below ProtectionUnlock, does not set this mark, so it is set here for anything
      // but a probe error.
      if (st && st != JQX_E_PROBE) status_ |= SEL_STATUS_DATA;
      result = Recover(st);
      break;
    }
    case ZRP_OPT_IP: {
      if (!Sixteen(n)) return JQX_E_NOT_AVAILABLE;
      // The address carries bits 16-23 of the pointer and its low two bytes swapped.
      const uint32_t swapped = (value & 0xFF0000) | ((value & 0xFF) << 8) | ((value >> 8) & 0xFF);
      // A pointer of 0xC01234 is sent as 0xC03412. The address register must hold it before the
      // instruction that loads it runs.
      result = ClientSequence(
          n,
          [&] {
            uint32_t st = QueueIoWrite(n, ZR_IO_ADDRESS, swapped);
            if (!st) st = QueueIoWrite(n, ZRP_IO_INSTRUCTION, kLoadIp);
            return st;
          },
          [&] {
            uint32_t st = access_->GetRegisterWriteStatus(ZR_IO_ADDRESS);
            if (!st) st = access_->GetRegisterWriteStatus(ZRP_IO_INSTRUCTION);
            return st;
          });
      break;
    }
    // Only the device's register changes. The stored config stays as it was, so the next Reinit,
    // or an option that restores the config, replaces this value.
    case ZR_OPT_IOCONF: result = one(ZR_IO_CONFIG, value); break;
    case ZR_OPT_MAX_WAIT_CYCLES: {
      // The probe gets the capped value first, then the device is told through the telegram. Over
      // JTAG no telegram is sent, and the setting still counts as written.
      maxWait_ = std::min(value, ZRP_MAX_WAIT_CAP);
      access_->SetTurnaroundClocks(maxWait_);
      const uint32_t st = SendWaitCycles();
      if (st && st != JQX_E_PROBE) status_ |= SEL_STATUS_DATA;
      result = Recover(st);
      break;
    }
    // This option reads as 0 and cannot be written.
    case ZR_OPT_SHIFT_PROTECTION: status_ |= SEL_STATUS_DATA; return JQX_OK;
    case ZRP_OPT_IOCONF2:
      if (!Sixteen(n)) return JQX_E_NOT_AVAILABLE;
      result = one(ZRP_IO_INSTRUCTION, value);
      break;
    // The supervisor register is 16 bits wide, so higher bits of the value are cut off.
    case ZR_OPT_OJCONF: result = one(ZR_IO_SUPERVISOR, value & 0xFFFF); break;
    case ZR_OPT_COMDATA:
      result = ClientSequence(
          n,
          [&] {
            // Same bracket as the read: config 0, the exchange word, then the stored config.
            uint32_t st = QueueIoWrite(n, ZR_IO_CONFIG, 0);
            if (!st) st = QueueIoWrite(n, ZR_IO_COMDATA, value);
            if (!st) st = QueueIoWrite(n, ZR_IO_CONFIG, clients_[n].config);
            return st;
          },
          [&] {
            uint32_t st = access_->GetRegisterWriteStatus(ZR_IO_CONFIG);
            if (!st) st = access_->GetRegisterWriteStatus(ZR_IO_COMDATA);
            if (!st) st = access_->GetRegisterWriteStatus(ZR_IO_CONFIG);
            return st;
          });
      break;
    default:
      status_ |= SEL_STATUS_ACCESS;
      return JQX_OK;
  }
  // At most the four bytes of the value count as written, and none after an error, even one that
  // was recovered.
  if (!result && !(status_ & SEL_STATUS_DATA)) *done = static_cast<uint16_t>(std::min<uint32_t>(count, 4));
  return result;
}

// ---- Small answers -----------------------------------------------------------------------------

uint32_t CSelDevIfZrPemrel::GetMapCount(uint32_t* count) {
  *count = secondClient_ + 1;
  // Maps are numbered like clients, so the count is the highest index plus one: 1 without a second
  // client, otherwise 2. The option map is not included.
  return JQX_OK;
}

bool CSelDevIfZrPemrel::GetPostResetDelay(uint32_t* value) {
  *value = postResetDelay_;
  return true;
}

bool CSelDevIfZrPemrel::SetPostResetDelay(uint32_t value) {
  // Capped at 10000, so 20000 is stored as 10000. SupervisorReset and PinReset use the value;
  // parts without ZRP_FLAG_NEW_RESET keep 0, and the call still returns true.
  postResetDelay_ = (flags_ & ZRP_FLAG_NEW_RESET) ? std::min(value, ZR_POST_RESET_DELAY_MAX) : 0;
  return true;
}
