/*
 * Serves target memory and option values through one or two IO clients, over JTAG, QLK or XWP. An
 * operation typically queues a client selection and its register accesses in a JouBatch, executes
 * it, then takes the replies in the same order, so queueing and taking code must change together.
 * SetDeviceAccess comes first and resets the state; Init then configures the clients. Read and
 * Write gather status bits in status_, OR them into the caller's byte at the end, and pass link
 * errors through Recover. On JTAG, BeginPacket can perform several accesses ahead, and Read and
 * Write then pick up the stored results.
 */
#include "zan/server/SelDevIfZr.h"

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

namespace {

constexpr uint32_t kResetClock = 1000000;
constexpr uint32_t kLongKeyOption = ZAN_DIO_NO_DEFAULT_KEY_TYPE;

bool ReplyError(uint32_t st) { return sel_reply_error(st); }
// The top four bits of a JTAG ID are the version, so 0x1ABCDEF1 and 0x2ABCDEF1 compare equal here
// and every revision of a part matches.
uint32_t Low28(uint32_t id) { return id & 0x0FFFFFFFu; }

// A served count at a served address: 1 byte anywhere, 2 bytes on an even address, else whole
// words on a word address.
bool AccessOk(uint32_t address, uint32_t count) {
  if (count == 1) return true;
  if (count == 2) return (address & 1) == 0;
  // A count of 0 or 6 is refused, 8 at 0x1004 is served. Read and Write set no status bit for a
  // refused access: they leave the count done at 0.
  return count != 0 && count % 4 == 0 && address % 4 == 0;
}

// The 40-bit payload of the QLK block telegrams: address bits 2-31 from bit 10, count bits 2-9.
uint64_t BlockPayload(uint32_t address, uint32_t count) {
  // Address 0x1004 with count 8 gives 0x100408. The count mask drops bits 0 and 1, so the count
  // has to be a multiple of 4, and it can hold at most 1020.
  return (uint64_t{address & ~3u} << 8) | (count & 0x3FC);
}

// The IO instruction that writes `count` bytes of a word.
uint32_t WriteCode(uint16_t count) {
  return count == 1 ? ZR_IO_WRITE_BYTE : count == 2 ? ZR_IO_WRITE_HALF : ZR_IO_WRITE_WORD;
}

// Register widths in bits, shared by QueueIoWrite and QueueIoRead so that both directions agree.
// An instruction that is not listed gets 32.
uint32_t IoWidth(uint32_t code) {
  switch (code) {
    case ZR_IO_CONFIG: return 12;
    case ZR_IO_STATUS:
    case ZR_IO_SUPERVISOR:
    case ZR_IO_PROBE: return 16;
    default: return 32;
  }
}

}  // namespace

// ---- Helpers ----------------------------------------------------------------------------------

bool CSelDevIfZr::Jtag() const { return interface_ == JQX_IF_JTAG; }
bool CSelDevIfZr::Xwp() const { return interface_ == JQX_IF_XWP; }

uint32_t CSelDevIfZr::QueueSelect(uint32_t n) {
  // clients_ is indexed with 0 and 1 only. For a larger n, SEL_NO_CLIENT included, nothing is
  // queued and the current selection stays as it was.
  if (n > 1) return JQX_OK;
  current_ = n;
  // The configuration writes that follow a selection in the same batch read record_->config, so
  // the selection has to come before them.
  record_ = &clients_[n];
  return sel_queue_client_select(access_, record_->number, 3);
}

uint32_t CSelDevIfZr::QueueActivation() {
  if (Jtag()) {
    uint32_t st = JQX_OK;
    // Parts with extraActivation_ get two further patterns and 30 clocks before the common
    // pattern. The JTAG branch produces no replies to take, which is why callers use
    // ReadActivationReplies only on the other links.
    if (extraActivation_) {
      st = access_->QueueTms(JOU_JTAG_ACTIVATION_12_BITS, JOU_JTAG_ACTIVATION_12);
      if (!st) st = access_->QueueTms(JOU_JTAG_ACTIVATION_54_BITS, JOU_JTAG_ACTIVATION_54);
      if (!st) st = access_->QueueWaitClocks(30);
    }
    if (!st) st = access_->QueueTms(JOU_JTAG_ACTIVATION_BITS, JOU_JTAG_ACTIVATION);
    if (!st) st = access_->QueueTrst(false);
    return st;
  }
  // The key carries maxWait_, the same figure that is given to SetTurnaroundClocks. Whoever
  // changes maxWait_ has to set the clocks and activate again, as OptionWrite does.
  return sel_queue_qlk_activation(access_, maxWait_);
}

uint32_t CSelDevIfZr::QueueIoWrite(uint32_t code, uint32_t value) {
  return access_->QueueRegisterWrite(code, IoWidth(code), value);
}

uint32_t CSelDevIfZr::QueueIoRead(uint32_t code) { return access_->QueueRegisterRead(code, IoWidth(code)); }

uint32_t CSelDevIfZr::ReadActivationReplies() {
  uint64_t v = 0;
  uint32_t st = access_->GetQlkReply(&v);
  // A missing first answer is counted in resyncs_, which OptionRead serves as ZR_OPT_RESYNC_COUNT,
  // and the reply is then asked for once more.
  if (st == JQX_E_NO_ANSWER) {
    ++resyncs_;
    st = access_->GetQlkReply(&v);
  }
  // Taken even when the first reply failed; the first error is still the one returned.
  const uint32_t second = access_->GetQlkReply(&v);
  return st ? st : second;
}

uint32_t CSelDevIfZr::ReadSelectReply() { return sel_read_select_reply(access_); }

uint32_t zr_take_io_status(CJouDeviceAccess* access, uint32_t* value, uint8_t* status) {
  *value = 0;
  const uint32_t st = access->GetRegisterRead(ZR_IO_STATUS, value);
  if (st) return st;
  // The caller may pass null when it wants the raw value only. Bits are ORed in and never cleared
  // here, so a bit set earlier survives a later status without it.
  if (status) {
    if (*value & ZR_STATUS_RESET) *status |= SEL_STATUS_RESET;
    if (*value & ZR_STATUS_LOCKED) *status |= SEL_STATUS_LOCKED;
  }
  return JQX_OK;
}

uint32_t CSelDevIfZr::Recover(uint32_t result) {
  // The link is brought back in steps: XWP attaches again, then the current client is initialised
  // without activation, and only a second reply error adds the activation. With no client
  // selected, the attach is all that happens.
  return sel_recover_reply_error(
      result, &status_, current_ != SEL_NO_CLIENT,
      [&] {
        if (Xwp()) access_->Attach(0);
      },
      [&] {
        const uint32_t st = Reinit(false, current_);
        return ReplyError(st) ? Reinit(true, current_) : st;
      });
}

uint32_t CSelDevIfZr::WindowClock(uint32_t n, uint32_t address) const {
  // A result of 0 means that the clock can stay. Windows concern client 0 only, include both end
  // addresses, and count only when they are slower than the present clock: a window of 5000000
  // matters at 10000000 but not at 4000000.
  if (n != 0) return 0;
  for (const Window& w : windows_)
    if (address >= w.first && address <= w.last && w.hz < access_->GetClock()) return w.hz;
  return 0;
}

// ---- Family operations -----------------------------------------------------------------------

void CSelDevIfZr::SetDeviceAccess(CJouDeviceAccess* access) {
  // A null access is allowed: the ID becomes 0, and Identify, Init, Read and Write then answer
  // JQX_E_PROBE.
  access_ = access;
  interface_ = access ? access->GetInterface() : 0;
  maxWait_ = ZR_MAX_WAIT_DEFAULT;
  if (access) access->SetTurnaroundClocks(maxWait_);
  // No client is selected and record_ is null until the first QueueSelect or memory access.
  current_ = SEL_NO_CLIENT;
  record_ = nullptr;
  resyncs_ = 0;
  secondClient_ = 0;
  id_ = access ? access->GetJtagId() : 0;
  name_ = zan_device_family_name(id_);
  id1_ = 0;
  extraActivation_ = false;
  for (uint32_t part : zan_device_ids_with_role(ZAN_ROLE_EXTRA_ACTIVATION))
    if (Low28(part) == Low28(id_)) extraActivation_ = true;
  if (Low28(id_) == Low28(JOU_REFERENCE_PART)) extraActivation_ = true;
  // A part listed with the single-client role is never probed, so secondClient_ stays 0 and only
  // map 0 is served.
  probeSecond_ = true;
  for (uint32_t part : zan_device_ids_with_role(ZAN_ROLE_SINGLE_CLIENT))
    if (Low28(part) == Low28(id_)) probeSecond_ = false;
  // Puts back the default configurations, which ZR_OPT_IOCONF and ZR_OPT_LIST_MODE may have
  // changed for an earlier access.
  clients_[0] = {1, 4, 0x00C1};
  clients_[1] = {2, 4, 0x00C1};
  resetHoldUs_ = 10000;
  postResetDelay_ = ZR_POST_RESET_DELAY;
}

uint32_t CSelDevIfZr::ReadIdJtag(uint32_t* id, bool* present) { return sel_read_id_jtag(access_, id, present); }

uint32_t CSelDevIfZr::ReadIdQlk(uint32_t* id, bool* present) {
  uint64_t v = 0, idWord = 0;
  JouBatch b(access_);
  // First try without activation: a link that is already open answers at once.
  b.Telegram(19, 8, 0, 4).Telegram(2, 32, 32, 0).Execute();
  b.Then([&] { return access_->GetQlkReply(&v); }).Then([&] { return access_->GetQlkReply(&idWord); });
  if (b.ok()) {
    *id = static_cast<uint32_t>(idWord);
    *present = true;
    return JQX_OK;
  }
  // A probe failure ends the attempt. Any other error is taken as a device that does not answer,
  // which the activation below may cure.
  if (b.status() == JQX_E_PROBE) return b.status();
  // Not answering: a sync telegram and the activation, then the ID again.
  JouBatch a(access_);
  a.Telegram(16, 0, 32, 0).Then([&] { return QueueActivation(); });
  a.Telegram(19, 8, 0, 4).Telegram(2, 32, 32, 0).Execute();
  // Replies come in queue order: telegram 16, the activation, telegram 19, then telegram 2 with
  // the ID. Moving a telegram above means moving its reply here.
  a.Then([&] { return access_->GetQlkReply(&v); }).Then([&] { return ReadActivationReplies(); });
  a.Then([&] { return access_->GetQlkReply(&v); }).Then([&] { return access_->GetQlkReply(&idWord); });
  if (a.status() == JQX_E_PROBE) return a.status();
  *present = a.ok();
  if (a.ok()) *id = static_cast<uint32_t>(idWord);
  // A device that stays silent is not an error: the result is JQX_OK with *present false.
  return JQX_OK;
}

uint32_t CSelDevIfZr::ReadId(uint32_t* id, bool* present) {
  *id = JOU_NO_ID_REGISTER;
  *present = false;
  if (!Jtag()) return ReadIdQlk(id, present);
  // A port that is already open passes this check, and the activation is then not sent at all.
  if (uint32_t st = ReadIdJtag(id, present); st || *present) return st;
  // The port may be closed: take the debug line low and send the activation patterns.
  const uint32_t w = access_->GetPinOutputs() & ~(1u << 30);
  JouBatch b(access_);
  b.Pins(w).WaitClocks(64).Then([&] { return QueueActivation(); }).Execute();
  // Errors other than a probe failure are dropped because the second presence check decides.
  if (b.status() == JQX_E_PROBE) return b.status();
  return ReadIdJtag(id, present);
}

uint32_t CSelDevIfZr::Identify(uint8_t* present, uint8_t* changed) {
  *present = 0;
  *changed = 0;
  if (!access_) return JQX_E_PROBE;
  if (Xwp()) {
    if (uint32_t st = access_->Attach(0)) return st;
  }
  uint32_t id = JOU_NO_ID_REGISTER;
  bool here = false;
  if (uint32_t st = ReadId(&id, &here)) return st;
  if (!here) return JQX_OK;
  *present = 1;
  name_ = zan_device_family_name(id);
  // id_ is the ID taken in SetDeviceAccess. With a different device, what was known of the second
  // client no longer holds, so it is probed again.
  if (id != id_) {
    *changed = 1;
    secondClient_ = 0;
  }
  // A 0 in secondClient_ stands both for no second client and for one not yet looked for, so a
  // device with a single client is asked again at each call. The result of the probe does not
  // affect the answer.
  if (!secondClient_) ProbeSecondClient();
  return JQX_OK;
}

uint32_t CSelDevIfZr::ProbeSecondClient() {
  if (!probeSecond_) return JQX_OK;
  JouBatch b(access_);
  // This leaves client 1 as the current one. Callers that go on with client 0 have to select it
  // again, as Reset does before it reads the second ID.
  b.Then([&] { return QueueSelect(1); }).Then([&] { return QueueIoRead(ZR_IO_STATUS); });
  b.Then([&] { return QueueIoRead(ZR_IO_PROBE); }).Execute().Then([&] { return ReadSelectReply(); });
  uint32_t status = 0, probe = 0;
  b.Then([&] { return access_->GetRegisterRead(ZR_IO_STATUS, &status); });
  b.Then([&] { return access_->GetRegisterRead(ZR_IO_PROBE, &probe); });
  // The second client counts as there when either register reads non-zero. A failed batch leaves
  // secondClient_ unchanged.
  if (b.ok() && (status != 0 || probe != 0)) secondClient_ = 1;
  return b.status();
}

uint32_t CSelDevIfZr::Reinit(bool activate, uint32_t n) {
  JouBatch b(access_);
  // The activation has to precede the selection, and its replies are then the first to be taken
  // below.
  if (activate) b.WaitClocks(64).Then([&] { return QueueActivation(); });
  b.Then([&] { return QueueSelect(n); }).Then([&] { return QueueIoRead(ZR_IO_STATUS); });
  b.Then([&] { return QueueIoWrite(ZR_IO_CONFIG, clients_[n].config); }).Execute();
  if (!b.ok()) return b.status();
  if (activate && !Jtag()) b.Then([&] { return ReadActivationReplies(); });
  uint32_t status = 0;
  // Only client 0 passes true here. Unlock and ClientSequence pass false and set the bits they
  // want in status_ themselves.
  b.Then([&] { return ReadSelectReply(); }).Then([&] { return TakeStatus(&status, n == 0); });
  b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
  return b.status();
}

uint32_t CSelDevIfZr::Reset(bool keyPresent, bool halt) {
  // The whole reset runs at kResetClock. The former clock is put back at the end, also when
  // setting the pins failed.
  const uint32_t saved = access_->GetClock();
  if (uint32_t st = access_->SetClock(kResetClock)) return st;
  const uint32_t w = access_->GetPinOutputs();
  // On JTAG both lines go low, on the other links only the reset line. They are held for
  // resetHoldUs_, which SetDeviceAccess sets to 10000 microseconds, or 10 ms.
  uint32_t result = access_->SetPins(Jtag() ? w & ~(JOU_PIN_TRST | JOU_PIN_RESET) : w & ~JOU_PIN_RESET);
  if (!result) {
    std::this_thread::sleep_for(std::chrono::microseconds(resetHoldUs_));
    const uint32_t command = halt ? ZR_SUPERVISOR_RESET_HALT : ZR_SUPERVISOR_RESET;
    JouBatch b(access_);
    if (Jtag()) {
      // Reset is released first while TRST stays low for the post-reset delay; only then do the
      // pins return to their former state.
      b.Pins(w & ~JOU_PIN_TRST).Delay(postResetDelay_, false).Pins(w).Trst(false);
    } else {
      b.Pins(w).Delay(postResetDelay_, false).Then([&] { return QueueActivation(); });
    }
    b.Then([&] { return QueueSelect(0); }).Then([&] { return QueueIoRead(ZR_IO_STATUS); });
    // The supervisor command is queued in the same batch as the pin release, so no round trip to
    // the host lies between the release and a halt request.
    b.Then([&] { return QueueIoWrite(ZR_IO_SUPERVISOR, command); }).Then([&] { return QueueIoRead(ZR_IO_STATUS); });
    // The unlock request goes out only when the caller has a key to follow it; its acknowledge is
    // taken under the same condition below.
    if (keyPresent) b.Then([&] { return QueueIoWrite(ZR_IO_COMDATA, JOU_UNLOCK_REQUEST); });
    b.Delay(1500, false).Execute();
    result = b.status();
    if (!result) {
      uint32_t status = 0;
      if (!Jtag()) b.Then([&] { return ReadActivationReplies(); });
      b.Then([&] { return ReadSelectReply(); }).Then([&] { return TakeStatus(&status, false); });
      b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_SUPERVISOR); });
      b.Then([&] { return TakeStatus(&status, false); });
      if (keyPresent) b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_COMDATA); });
      if (b.ok()) b.Then([&] { return ProbeSecondClient(); });
      zan_sleep_ms(10);
      // The second ID, read in the communication view. The reset here repeats the command above,
      // so that a device asked to halt stays halted.
      id1_ = 0;
      if (b.ok()) {
        uint32_t word = 0;
        JouBatch r(access_);
        r.Then([&] { return QueueSelect(0); }).Then([&] { return QueueIoRead(ZR_IO_STATUS); });
        r.Then([&] { return QueueIoWrite(ZR_IO_SUPERVISOR, command); });
        // Configuration 0 switches the client to the communication view, where the word read gives
        // the ID. The client's own configuration has to follow, or later reads would not see
        // memory.
        r.Then([&] { return QueueIoWrite(ZR_IO_CONFIG, 0); }).Then([&] { return QueueIoRead(ZR_IO_READ_WORD); });
        r.Then([&] { return QueueIoWrite(ZR_IO_CONFIG, clients_[0].config); }).Execute();
        r.Then([&] { return ReadSelectReply(); }).Then([&] { return TakeStatus(&status, false); });
        r.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_SUPERVISOR); });
        r.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
        r.Then([&] { return access_->GetRegisterRead(ZR_IO_READ_WORD, &word); });
        // The configuration is written twice in this batch, so its acknowledge is taken twice,
        // once on each side of the word.
        r.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
        if (r.ok()) id1_ = word;
      }
    }
  }
  const uint32_t restore = access_->SetClock(saved);
  // Of the errors above, only a probe failure is returned. After any other, Init carries on and
  // its Reinit calls find out whether the device answers.
  return result == JQX_E_PROBE ? result : restore;
}

uint32_t CSelDevIfZr::Unlock(const uint32_t* key, uint32_t option) {
  const bool wide = (option & kLongKeyOption) != 0;
  // A long key starts at the second entry, so key must hold 9 words: entry 0 is skipped and 1 to 8
  // are sent. Otherwise entries 0 to 3 are sent.
  const uint32_t* words = wide ? key + 1 : key;
  const uint32_t n = wide ? 8 : 4;
  const auto start = std::chrono::steady_clock::now();
  JouBatch b(access_);
  // Key words are taken in the communication view, so the configuration is 0 during the loop and
  // is restored afterwards on every path.
  b.Then([&] { return QueueIoWrite(ZR_IO_CONFIG, 0); }).Execute();
  b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
  if (b.ok()) {
    // The index moves on only when a word was acknowledged. If word 2 is refused twice it is sent
    // three times, with the status read before each try.
    for (uint32_t i = 0; i < n;) {
      uint32_t status = 0;
      JouBatch k(access_);
      k.Then([&] { return QueueIoRead(ZR_IO_STATUS); }).Then([&] { return QueueIoWrite(ZR_IO_COMDATA, words[i]); });
      k.Execute().Then([&] { return access_->GetRegisterRead(ZR_IO_STATUS, &status); });
      if (!k.ok()) break;
      // The device may open before all the words are sent; the rest are then left out.
      if (!(status & ZR_STATUS_LOCKED)) {
        status_ &= static_cast<uint8_t>(~SEL_STATUS_LOCKED);
        break;
      }
      if (access_->GetRegisterWriteStatus(ZR_IO_COMDATA) == JQX_OK) {
        ++i;
        continue;
      }
      const auto elapsed = std::chrono::steady_clock::now() - start;
      // The limit runs from the start of Unlock, so it covers the whole key and not a single word.
      if (elapsed >= std::chrono::milliseconds(ZR_KEY_TIMEOUT_MS)) break;
    }
  }
  // Back to client 0 in its own configuration; the status tells whether the port opened.
  uint32_t status = 0;
  JouBatch c(access_);
  c.Then([&] { return QueueSelect(0); }).Then([&] { return QueueIoRead(ZR_IO_STATUS); });
  c.Then([&] { return QueueIoWrite(ZR_IO_CONFIG, clients_[0].config); }).Execute();
  c.Then([&] { return ReadSelectReply(); }).Then([&] { return TakeStatus(&status, false); });
  if (c.ok()) {
    // The bit is cleared first and set again from the fresh status, which overrides what Reinit or
    // the loop left there. A device that stays locked still gives JQX_OK, and the caller learns of
    // it from SEL_STATUS_LOCKED.
    status_ &= static_cast<uint8_t>(~SEL_STATUS_LOCKED);
    if (status & ZR_STATUS_LOCKED) status_ |= SEL_STATUS_LOCKED;
    if (status & ZR_STATUS_RESET) status_ |= SEL_STATUS_RESET;
  }
  c.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
  if (ReplyError(c.status())) return Reinit(true, 0);
  return c.status();
}

uint32_t CSelDevIfZr::Init(const uint32_t* key, uint32_t option, uint8_t* status) {
  status_ = 0;
  if (!access_) return JQX_E_PROBE;
  // A null key or four zero words count as no key: no unlock request is sent and Unlock is not
  // called.
  const bool keyPresent = key && (key[0] | key[1] | key[2] | key[3]) != 0;
  if (option & SEL_INIT_RESET) {
    // Halting needs both bits of the mask 6; one of them alone gives a plain reset.
    if (uint32_t st = Reset(keyPresent, (option & 6) == 6)) {
      *status |= status_;
      return st;
    }
    *status |= SEL_STATUS_RESET;
  }
  if (Xwp()) access_->Attach(0);
  uint32_t result = JQX_OK;
  // Counting down makes client 0 the last one initialised, so it ends up current and its result is
  // the one kept. The index is signed so that the loop can end below 0.
  for (int n = static_cast<int>(secondClient_); n >= 0; --n) {
    result = Reinit(false, static_cast<uint32_t>(n));
    if (ReplyError(result)) result = Reinit(true, static_cast<uint32_t>(n));
    if (result == JQX_E_PROBE) break;
  }
  if (result == JQX_OK && (status_ & SEL_STATUS_LOCKED) && keyPresent) result = Unlock(key, option);
  *status |= status_;
  return result;
}

// ---- Memory ------------------------------------------------------------------------------------

uint32_t CSelDevIfZr::ReadBlock(uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done, uint32_t slow) {
  const uint32_t saved = access_->GetClock();
  JouBatch b(access_);
  if (slow) b.Clock(slow);
  b.Then([&] { return QueueSelect(current_); }).Then([&] { return QueueIoWrite(ZR_IO_CONFIG, record_->config); });
  b.Telegram(10, 40, 8u * count, BlockPayload(address, count));
  // The clock is restored inside the batch, so only this transfer runs at the window's speed.
  if (slow) b.Clock(saved);
  b.Execute();
  b.Then([&] { return ReadSelectReply(); }).Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
  if (!b.ok()) return b.status();
  uint32_t words[ZR_BLOCK_MAX / 4] = {};
  uint32_t bytes = 0;
  // Bytes that arrived before an error are still copied and counted; the error is returned beside
  // them.
  const uint32_t st = access_->GetQlkLine(10, words, count / 4, &bytes);
  // Never more than asked for, whatever the device sent.
  bytes = std::min<uint32_t>(bytes, count);
  for (uint32_t i = 0; i < bytes; ++i) buffer[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
  *done = static_cast<uint16_t>(bytes);
  return st;
}

uint32_t CSelDevIfZr::ReadPart(uint32_t n, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done) {
  *done = 0;
  current_ = n;
  record_ = &clients_[n];
  // XWP, JTAG and reads of up to 4 bytes take the word path below.
  if (interface_ == JQX_IF_QLK && count > 4) return ReadBlock(address, count, buffer, done, WindowClock(n, address));
  JouBatch b(access_);
  QueueReadWords(b, n, address, count);
  b.Execute();
  TakeReadWords(b, address, count, buffer, done);
  return b.status();
}

void CSelDevIfZr::QueueReadWords(JouBatch& b, uint32_t n, uint32_t address, uint16_t count) {
  const uint32_t slow = WindowClock(n, address);
  const uint32_t saved = access_->GetClock();
  // A single byte keeps its full address, while larger reads are aligned. The read instruction for
  // one byte is still the word read, and TakeReadWords picks the byte out.
  const uint32_t rounded = count == 1 ? address : count == 2 ? address & ~1u : address & ~3u;
  const uint32_t code = count == 2 ? ZR_IO_READ_HALF : count <= 4 ? ZR_IO_READ_WORD : ZR_IO_READ_BLOCK;
  const uint32_t words = count <= 4 ? 1 : count / 4u;
  if (slow) b.Clock(slow);
  // These lambdas hold references to locals of this method, so Then has to run them at once: the
  // caller calls Execute only after this has returned.
  b.Then([&] { return QueueSelect(n); }).Then([&] { return QueueIoWrite(ZR_IO_CONFIG, record_->config); });
  b.Then([&] { return QueueIoWrite(ZR_IO_ADDRESS, rounded); });
  // The address is written once for the whole run; a longer read repeats ZR_IO_READ_BLOCK, one
  // word at a time.
  for (uint32_t i = 0; i < words; ++i) b.Then([&] { return QueueIoRead(code); });
  if (slow) b.Clock(saved);
}

void CSelDevIfZr::TakeReadWords(JouBatch& b, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done) {
  // Instruction and word count have to be derived exactly as in QueueReadWords, or the replies
  // would not match what was queued.
  const uint32_t code = count == 2 ? ZR_IO_READ_HALF : count <= 4 ? ZR_IO_READ_WORD : ZR_IO_READ_BLOCK;
  const uint32_t words = count <= 4 ? 1 : count / 4u;
  b.Then([&] { return ReadSelectReply(); }).Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
  b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_ADDRESS); });
  uint32_t got = 0;
  for (uint32_t i = 0; i < words && b.ok(); ++i) {
    uint32_t v = 0;
    b.Then([&] { return access_->GetRegisterRead(code, &v); });
    if (!b.ok()) break;
    if (count == 1) {
      // With the word 0x44332211, a byte at 0x1003 is shifted by 24 and gives 0x44; a halfword at
      // 0x1002 is shifted by 16 and gives 0x4433.
      buffer[0] = static_cast<uint8_t>(v >> (8 * (address & 3)));
    } else if (count == 2) {
      zan_put_u16(buffer, static_cast<uint16_t>(v >> (8 * (address & 2))));
    } else {
      zan_put_u32(buffer + 4 * i, v);
    }
    // Each reply counts as 4 bytes, and the minimum below cuts that to 1 or 2 for small reads.
    // After a failure only the words before it are counted.
    got += 4;
  }
  *done = static_cast<uint16_t>(std::min<uint32_t>(got, count));
}

uint32_t CSelDevIfZr::WriteBlock(uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done) {
  uint32_t words[ZR_BLOCK_MAX / 4];
  for (uint32_t i = 0; i < count / 4u; ++i) words[i] = zan_get_u32(buffer + 4 * i);
  JouBatch b(access_);
  b.Then([&] { return QueueSelect(current_); }).Then([&] { return QueueIoWrite(ZR_IO_CONFIG, record_->config); });
  b.Telegram(9, 40, 0, BlockPayload(address, count));
  // The address write after the data serves as the check on the last word: its acknowledge is read
  // separately below.
  b.Then([&] { return access_->QueueVglWords(words, count); }).Then([&] { return QueueIoWrite(ZR_IO_ADDRESS, address); });
  b.Execute();
  uint64_t v = 0;
  b.Then([&] { return ReadSelectReply(); }).Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
  b.Then([&] { return access_->GetQlkReply(&v); });
  if (!b.ok()) return b.status();
  uint16_t bytes = 0;
  const uint32_t st = access_->GetXwpResult(&bytes);
  uint32_t n = std::min<uint32_t>(bytes, count);
  if (st) {
    *done = static_cast<uint16_t>(n);
    return st;
  }
  const uint32_t ack = access_->GetRegisterWriteStatus(ZR_IO_ADDRESS);
  // Without that acknowledge the last word is not confirmed, so 16 reported bytes become 12.
  if (ack) n = n >= 4 ? n - 4 : 0;
  *done = static_cast<uint16_t>(n);
  return ack;
}

uint32_t CSelDevIfZr::WritePart(uint32_t n, uint32_t address, uint16_t count, const uint8_t* buffer,
                                uint16_t* done) {
  *done = 0;
  current_ = n;
  record_ = &clients_[n];
  // The HDL simulator carries no block words: it takes the word path.
  if (interface_ == JQX_IF_QLK && count >= 4 && !access_->IsSimulator())
    return WriteBlock(address, count, buffer, done);
  JouBatch b(access_);
  QueueWriteWords(b, n, address, count, buffer);
  b.Execute();
  TakeWriteWords(b, count, done);
  return b.status();
}

void CSelDevIfZr::QueueWriteWords(JouBatch& b, uint32_t n, uint32_t address, uint16_t count, const uint8_t* buffer) {
  // Aligned as in QueueReadWords. AccessOk lets no count of 3 through, so the single-word case
  // means 1, 2 or 4 bytes.
  const uint32_t rounded = count == 1 ? address : count == 2 ? address & ~1u : address & ~3u;
  const uint32_t words = count <= 4 ? 1 : count / 4u;
  b.Then([&] { return QueueSelect(n); }).Then([&] { return QueueIoWrite(ZR_IO_CONFIG, record_->config); });
  b.Then([&] { return QueueIoWrite(ZR_IO_ADDRESS, rounded); });
  for (uint32_t i = 0; i < words; ++i) {
    uint32_t value;
    if (count == 1) {
      const uint32_t shift = 8 * (address & 3);
      // The byte is placed in its lane and the other lanes are filled with ones: 0xAB at 0x1001
      // becomes 0xFFFFABFF.
      value = (0xFFFFFFFFu & ~(0xFFu << shift)) | (uint32_t{buffer[0]} << shift);
    } else if (count == 2) {
      // 0x1234 at 0x1002 becomes 0x12340000; here the other half is zero.
      value = uint32_t{zan_get_u16(buffer)} << (8 * (address & 2));
    } else {
      value = zan_get_u32(buffer + 4 * i);
    }
    b.Then([&] { return QueueIoWrite(WriteCode(count), value); });
    if (count < 256) b.Delay(4, false);
  }
  // Without this closing write TakeWriteWords would have nothing to confirm the last word with.
  b.Then([&] { return QueueIoWrite(ZR_IO_ADDRESS, rounded); });
}

void CSelDevIfZr::TakeWriteWords(JouBatch& b, uint16_t count, uint16_t* done) {
  const uint32_t words = count <= 4 ? 1 : count / 4u;
  b.Then([&] { return ReadSelectReply(); }).Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_CONFIG); });
  b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_ADDRESS); });
  // A word counts once the next step took it; the closing address write counts for the last.
  uint32_t got = 0;
  // For 12 bytes, the acknowledges of the second and third word add 4 each and the closing address
  // write adds the last 4. If the third fails, 4 bytes count as done.
  for (uint32_t i = 0; i < words && b.ok(); ++i) {
    b.Then([&] { return access_->GetRegisterWriteStatus(WriteCode(count)); });
    if (b.ok() && i > 0) got += 4;
  }
  b.Then([&] { return access_->GetRegisterWriteStatus(ZR_IO_ADDRESS); });
  if (b.ok()) got += 4;
  *done = static_cast<uint16_t>(std::min<uint32_t>(got, count));
}

uint32_t CSelDevIfZr::Read(uint8_t map, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done,
                           uint8_t* status) {
  *done = 0;
  status_ = 0;
  if (!access_) return JQX_E_PROBE;
  uint32_t result = JQX_OK;
  // Tested before the range check below, because the option map is not a client number. The other
  // maps are client indexes, 0 or 1.
  if (map == SEL_OPTION_MAP) {
    result = OptionRead(address, count, buffer, done);
  } else if (map > secondClient_) {
    status_ |= SEL_STATUS_ACCESS;
  } else if (batched_.Take(false, map, address, count, buffer, nullptr, done)) {
    // Read in the packet's batch.
  } else if (AccessOk(address, count)) {
    // This has to agree with the test in ReadPart: pieces that go to ReadBlock must not exceed
    // ZR_BLOCK_MAX. Other reads go out in one piece.
    const bool block = interface_ == JQX_IF_QLK && count > 4;
    for (uint32_t off = 0; off < count;) {
      const auto piece = static_cast<uint16_t>(block ? std::min<uint32_t>(count - off, ZR_BLOCK_MAX) : count - off);
      uint16_t got = 0;
      result = ReadPart(map, address + off, piece, buffer + off, &got);
      *done = static_cast<uint16_t>(*done + got);
      off += piece;
      // Stopping at an error or a short piece keeps *done a run of bytes from the start of the
      // buffer, without gaps.
      if (result || got < piece) break;
    }
    // A reply error usually ends as JQX_OK with SEL_STATUS_DATA set, so the caller has to compare
    // *done with the count as well.
    result = Recover(result);
  }
  *status |= status_;
  return result;
}

uint32_t CSelDevIfZr::Write(uint8_t map, uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done,
                            uint8_t* status) {
  *done = 0;
  status_ = 0;
  if (!access_) return JQX_E_PROBE;
  uint32_t result = JQX_OK;
  if (map == SEL_OPTION_MAP) {
    result = OptionWrite(address, count, buffer, done);
  } else if (map > secondClient_) {
    status_ |= SEL_STATUS_ACCESS;
  } else if (batched_.Take(true, map, address, count, nullptr, buffer, done)) {
    // Written in the packet's batch.
  } else if (AccessOk(address, count)) {
    // Must match the test in WritePart, since WriteBlock copies the piece into an array of
    // ZR_BLOCK_MAX bytes. Blocks start at 4 bytes here, but above 4 in Read.
    const bool block = interface_ == JQX_IF_QLK && count >= 4 && !access_->IsSimulator();
    for (uint32_t off = 0; off < count;) {
      const auto piece = static_cast<uint16_t>(block ? std::min<uint32_t>(count - off, ZR_BLOCK_MAX) : count - off);
      uint16_t got = 0;
      result = WritePart(map, address + off, piece, buffer + off, &got);
      *done = static_cast<uint16_t>(*done + got);
      off += piece;
      if (result || got < piece) break;
    }
    result = Recover(result);
  }
  *status |= status_;
  return result;
}

// ---- Packets as one batch ----------------------------------------------------------------------

void CSelDevIfZr::BeginPacket(const zan_packet_access* accesses, size_t count) {
  // Cleared before any early return, so results of an earlier packet cannot answer an access of
  // this one.
  batched_.Clear();
  if (!access_ || !Jtag()) return;
  // At most a block's bytes in one batch: what a single access queues already.
  size_t n = 0, bytes = 0;
  // Takes the longest run from the front of the packet that qualifies; the first access that does
  // not fit ends it, which keeps the packet's order.
  while (n < count && bytes + accesses[n].count <= ZR_BLOCK_MAX && accesses[n].map <= secondClient_ &&
         AccessOk(accesses[n].address, accesses[n].count) && (!accesses[n].write || accesses[n].data))
    bytes += accesses[n++].count;
  // A single access gains nothing from being done ahead and is left to Read or Write.
  if (n < 2) return;
  JouBatch b(access_);
  for (size_t i = 0; i < n; ++i) {
    const zan_packet_access& a = accesses[i];
    if (a.write)
      QueueWriteWords(b, a.map, a.address, a.count, a.data);
    else
      QueueReadWords(b, a.map, a.address, a.count);
  }
  b.Execute();
  // Replies are taken in the order the accesses were queued. At the first failed or short one the
  // loop ends, and that access and the rest are not stored, so Read and Write handle them singly.
  for (size_t i = 0; i < n && b.ok(); ++i) {
    const zan_packet_access& a = accesses[i];
    std::vector<uint8_t> bytes(a.count);
    uint16_t done = 0;
    if (a.write) {
      TakeWriteWords(b, a.count, &done);
      std::copy(a.data, a.data + a.count, bytes.begin());
    } else {
      TakeReadWords(b, a.address, a.count, bytes.data(), &done);
    }
    if (!b.ok() || done != a.count) break;
    batched_.Add(a.write, a.map, a.address, std::move(bytes));
  }
}

void CSelDevIfZr::EndPacket() { batched_.Clear(); }

// ---- Options of map 132 ------------------------------------------------------------------------

template <class Q, class T>
uint32_t CSelDevIfZr::ClientSequence(uint32_t n, bool statusIntoByte, Q&& queue, T&& take) {
  // `queue` adds its instructions after the selection and the status read, and `take` must collect
  // their replies in the same order. It is given the raw status.
  uint32_t status = 0;
  JouBatch b(access_);
  b.Then([&] { return QueueSelect(n); }).Then([&] { return QueueIoRead(ZR_IO_STATUS); }).Then(queue).Execute();
  b.Then([&] { return ReadSelectReply(); }).Then([&] { return TakeStatus(&status, false); });
  if (b.ok() && statusIntoByte && (status & ZR_STATUS_RESET)) status_ |= SEL_STATUS_RESET;
  b.Then([&] { return take(status); });
  if (b.ok()) return JQX_OK;
  // Recover may turn the error into JQX_OK, so this bit is what tells OptionRead and OptionWrite
  // to leave *done at 0.
  status_ |= SEL_STATUS_DATA;
  return Recover(b.status());
}

uint32_t CSelDevIfZr::OptionRead(uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done) {
  // Bits 2-7 of the address hold the client index and the bits above the low byte choose the
  // option, so a low byte of 0x04 means client 1.
  const uint32_t n = (address >> 2) & 0x3F;
  if (n > secondClient_) return JQX_OK;
  uint32_t value = 0;
  uint32_t result = JQX_OK;
  switch (address & ~0xFFu) {
    case ZR_OPT_RESYNC_COUNT:
      // The count grows only in ReadActivationReplies, which is not used on JTAG, so the option is
      // refused there.
      if (Jtag()) {
        status_ |= SEL_STATUS_ACCESS;
        return JQX_OK;
      }
      value = resyncs_;
      break;
    case ZR_OPT_SUPERVISOR:
    case ZR_OPT_IOINFO:
      // The status that ClientSequence reads anyway is the value, so nothing more is queued.
      result = ClientSequence(n, true, [] { return JQX_OK; }, [&](uint32_t status) {
        value = status;
        return JQX_OK;
      });
      break;
    case ZR_OPT_MAX_WAIT_CYCLES: value = maxWait_; break;
    case ZR_OPT_SHIFT_PROTECTION: value = 0; break;
    case ZR_OPT_COMDATA:
      result = ClientSequence(
          n, false,
          [&] {
            // The word is read in the communication view, between two configuration writes, and
            // both of these have an acknowledge to take.
            uint32_t st = QueueIoWrite(ZR_IO_CONFIG, 0);
            if (!st) st = QueueIoRead(ZR_IO_READ_WORD);
            if (!st) st = QueueIoWrite(ZR_IO_CONFIG, clients_[n].config);
            return st;
          },
          [&](uint32_t) {
            uint32_t st = access_->GetRegisterWriteStatus(ZR_IO_CONFIG);
            if (!st) st = access_->GetRegisterRead(ZR_IO_READ_WORD, &value);
            if (!st) st = access_->GetRegisterWriteStatus(ZR_IO_CONFIG);
            return st;
          });
      break;
    default:
      status_ |= SEL_STATUS_ACCESS;
      return JQX_OK;
  }
  if (status_ & SEL_STATUS_DATA) return result;
  *done = sel_put_option_value(buffer, count, value);
  return result;
}

uint32_t CSelDevIfZr::OptionWrite(uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done) {
  const uint32_t n = (address >> 2) & 0x3F;
  if (n > secondClient_) return JQX_OK;
  const uint32_t value = sel_option_value(buffer, count);
  uint32_t result = JQX_OK;
  // A write of one IO instruction to client n, its acknowledge checked.
  auto one = [&](uint32_t code, uint32_t data) {
    return ClientSequence(
        n, false, [&] { return QueueIoWrite(code, data); },
        [&](uint32_t) { return access_->GetRegisterWriteStatus(code); });
  };
  switch (address & ~0xFFu) {
    case ZR_OPT_PROTECTION_UNLOCK:
    case ZR_OPT_PROTECTION_LOCK: {
      const uint32_t word =
          (address & ~0xFFu) == ZR_OPT_PROTECTION_UNLOCK ? ZR_PROTECTION_UNLOCK : ZR_PROTECTION_LOCK;
      result = ClientSequence(
          n, false,
          [&] {
            uint32_t st = QueueIoWrite(ZR_IO_CONFIG, clients_[n].config);
            if (!st) st = QueueIoWrite(ZR_IO_ADDRESS, ZR_PROTECTION_ADDRESS);
            if (!st) st = QueueIoWrite(ZR_IO_WRITE_WORD, word);
            // The address is written again after the data, as in QueueWriteWords, so that its
            // acknowledge follows the data word's.
            if (!st) st = QueueIoWrite(ZR_IO_ADDRESS, ZR_PROTECTION_ADDRESS);
            return st;
          },
          [&](uint32_t) {
            uint32_t st = access_->GetRegisterWriteStatus(ZR_IO_CONFIG);
            if (!st) st = access_->GetRegisterWriteStatus(ZR_IO_ADDRESS);
            if (!st) st = access_->GetRegisterWriteStatus(ZR_IO_WRITE_WORD);
            if (!st) st = access_->GetRegisterWriteStatus(ZR_IO_ADDRESS);
            return st;
          });
      break;
    }
    case ZR_OPT_IOCONF:
      // Only the stored record changes, cut to the 12 bits that IoWidth gives this register. The
      // device receives it with the next configuration write, which each memory access sends.
      // Before any selection there is no record and the value is dropped.
      if (record_) record_->config = static_cast<uint16_t>(value & 0xFFF);
      break;
    case ZR_OPT_MAX_WAIT_CYCLES: {
      maxWait_ = std::clamp(value, ZR_MAX_WAIT_MIN, ZR_MAX_WAIT_MAX);
      access_->SetTurnaroundClocks(maxWait_);
      // On QLK and XWP the activation key carries the wait figure, so the link is activated again;
      // on JTAG the new turnaround setting is enough.
      if (!Jtag()) {
        uint64_t v = 0;
        JouBatch b(access_);
        b.Telegram(16, 0, 32, 0).Then([&] { return QueueActivation(); }).Execute();
        b.Then([&] { return access_->GetQlkReply(&v); }).Then([&] { return ReadActivationReplies(); });
        result = b.status();
        if (result) {
          status_ |= SEL_STATUS_DATA;
          result = Recover(result);
        }
      }
      break;
    }
    // Reads answer 0 for this option, while a write reports SEL_STATUS_DATA and no bytes done.
    case ZR_OPT_SHIFT_PROTECTION: status_ |= SEL_STATUS_DATA; return JQX_OK;
    case ZR_OPT_OJCONF: result = one(ZR_IO_SUPERVISOR, value & 0xFFFF); break;
    case ZR_OPT_COMDATA:
      result = ClientSequence(
          n, false,
          [&] {
            uint32_t st = QueueIoWrite(ZR_IO_CONFIG, 0);
            if (!st) st = QueueIoWrite(ZR_IO_COMDATA, value);
            if (!st) st = QueueIoWrite(ZR_IO_CONFIG, clients_[n].config);
            return st;
          },
          [&](uint32_t) {
            uint32_t st = access_->GetRegisterWriteStatus(ZR_IO_CONFIG);
            if (!st) st = access_->GetRegisterWriteStatus(ZR_IO_COMDATA);
            if (!st) st = access_->GetRegisterWriteStatus(ZR_IO_CONFIG);
            return st;
          });
      break;
    case ZR_OPT_LIST_MODE: {
      uint16_t config = 0x01;
      // Both bits act inverted: value 0 gives 0xC1, the default from SetDeviceAccess, 0x10 gives
      // 0x81 and 0x8010 gives 0x01. Both clients get the same configuration.
      if (!(value & 0x10)) config |= 0x40;
      if (!(value & 0x8000)) config |= 0x80;
      clients_[0].config = clients_[1].config = config;
      break;
    }
    default:
      status_ |= SEL_STATUS_ACCESS;
      return JQX_OK;
  }
  // At most 4 bytes count, as sel_option_value uses no more: a write of 8 reports 4.
  if (!(status_ & SEL_STATUS_DATA)) *done = static_cast<uint16_t>(std::min<uint32_t>(count, 4));
  return result;
}

// ---- Small answers -----------------------------------------------------------------------------

uint32_t CSelDevIfZr::GetMapCount(uint32_t* count) {
  *count = secondClient_ + 1;
  return JQX_OK;
}

bool CSelDevIfZr::GetPostResetDelay(uint32_t* value) {
  *value = postResetDelay_;
  return true;
}

bool CSelDevIfZr::SetPostResetDelay(uint32_t value) {
  // A value above the limit is cut down, not refused. Reset uses the result for its delay after
  // the release.
  postResetDelay_ = std::min(value, ZR_POST_RESET_DELAY_MAX);
  return true;
}
