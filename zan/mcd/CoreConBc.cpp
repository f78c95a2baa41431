/*
 * Provides the common ground for connections to a core: default answers to the calls of the debug
 * interface, execution of memory transactions, and error reporting. ExecuteTransactions checks a
 * list, cuts it into aligned pieces in the shared block_, sends them and spreads the completed
 * byte count over the caller's entries. Device errors then pass through MapZanError, which may
 * call CheckConnection to find the hardware again and reopen the core. Outcomes are kept in
 * error_, which the next call clears or overwrites, so it has to be read in between. The factory
 * at the end chooses the class for a core type.
 */
#include "zan/mcd/CoreConBc.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "zan/mcd/CoreConSarnB.h"
#include "zan/mcd/CoreConZdb.h"
#include "zan/mcd/CoreConZr.h"
#include "zan/mcd/McdZanPort.h"
#include "zan/mcd/McdZanState.h"

CCoreConBc::CCoreConBc() : block_(std::make_unique<mcd_zan_list_block>()) {}

mcd_return_et CCoreConBc::Open(zan_port*, const uint32_t*, uint32_t) { return NotImplemented(); }
mcd_return_et CCoreConBc::ActivateTrigSet() { return NotImplemented(); }
// Succeeds although most defaults here report that they are not implemented, so closing a
// connection without resources of its own is no error.
mcd_return_et CCoreConBc::Close() {
  ClearError();
  return MCD_RET_ACT_NONE;
}
mcd_return_et CCoreConBc::ChlClose(const mcd_chl_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::ChlOpen(mcd_chl_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::ChlReset(const mcd_chl_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::CreateTrig(void*, uint32_t*) { return NotImplemented(); }
mcd_return_et CCoreConBc::ExecuteTxlist(mcd_txlist_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryCurrentTime(uint64_t*) { return NotImplemented(); }

mcd_return_et CCoreConBc::QryActiveOverlays(uint32_t, uint32_t* num, uint32_t*) {
  // The count pointer is the one argument this query needs. The answer is success with zero
  // entries, which a caller can tell from a query that isn't implemented.
  if (!num) return SetError(nullptr, MCD_ERR_PARAM);
  *num = 0;
  ClearError();
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConBc::QryCoreModes(uint32_t, uint32_t*, mcd_core_mode_info_st*) { return NotImplemented(); }

mcd_return_et CCoreConBc::QryCtrigs(uint32_t, uint32_t* num, mcd_ctrig_info_st*) {
  if (!num) return SetError(nullptr, MCD_ERR_PARAM);
  *num = 0;
  ClearError();
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConBc::QryMemBlocks(uint32_t, uint32_t, uint32_t*, mcd_memblock_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryMemSpaces(uint32_t, uint32_t*, mcd_memspace_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryRegCompound(uint32_t, uint32_t, uint32_t*, uint32_t*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryRegMap(uint32_t, uint32_t, uint32_t*, mcd_register_info_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryRegGroups(uint32_t, uint32_t*, mcd_register_group_st*) { return NotImplemented(); }

mcd_return_et CCoreConBc::QryRstClasses(uint32_t* classVector) {
  if (!classVector) return SetError(nullptr, MCD_ERR_PARAM);
  *classVector = resetClasses_;
  ClearError();
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConBc::QryRstClassInfo(uint8_t, mcd_rst_info_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryState(mcd_core_state_st*) { return NotImplemented(); }

mcd_return_et CCoreConBc::QryTrig(uint32_t trigId, uint32_t maxSize, void* trig) {
  ClearError();
  // The subtraction is unsigned, so an id below the base wraps to a huge slot number. The single
  // comparison below therefore rejects ids on both sides of the range, and CopyTrig turns the null
  // pointer into an error.
  const uint32_t slot = trigId - MCD_ZAN_TRIG_ID_BASE;
  const McdStoredTrig* stored = trigSlots_ && slot < MCD_ZAN_TRIG_SLOTS ? trigSlots_[slot] : nullptr;
  return CopyTrig(stored, maxSize, trig);
}

// A *num of zero asks for the number of triggers, otherwise up to *num ids are written. startIndex
// counts occupied slots, not slot numbers: with slots 0, 2 and 5 in use and startIndex 1, asking
// for the count gives 2, and asking for one id gives the base plus 2.
mcd_return_et CCoreConBc::QryTrigSet(uint32_t startIndex, uint32_t* num, uint32_t* trigIds) {
  if (!num || (*num && !trigIds)) return SetError(nullptr, MCD_ERR_PARAM);
  uint32_t used = 0, written = 0;
  // Without a slot table the loop doesn't run and the answer is an empty set.
  for (uint32_t k = 0; trigSlots_ && k < MCD_ZAN_TRIG_SLOTS; ++k) {
    if (!trigSlots_[k]) continue;
    if (used++ < startIndex) continue;
    if (*num == 0) {
      ++written;
    } else if (written < *num) {
      trigIds[written++] = MCD_ZAN_TRIG_ID_BASE + k;
    }
  }
  *num = written;
  ClearError();
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConBc::QryTrigSetState(mcd_trig_set_state_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryTrigState(uint32_t, mcd_trig_state_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::ReceiveMsg(const mcd_chl_st*, uint32_t, uint32_t*, uint8_t*) { return NotImplemented(); }
mcd_return_et CCoreConBc::RemoveTrig(uint32_t) { return NotImplemented(); }
mcd_return_et CCoreConBc::RemoveTrigSet() { return NotImplemented(); }
mcd_return_et CCoreConBc::Rst(uint32_t, mcd_bool_t) { return NotImplemented(); }
mcd_return_et CCoreConBc::Run(mcd_bool_t) { return NotImplemented(); }
mcd_return_et CCoreConBc::RunUntil(mcd_bool_t, mcd_bool_t, uint64_t) { return NotImplemented(); }
mcd_return_et CCoreConBc::SendMsg(const mcd_chl_st*, uint32_t, const uint8_t*) { return NotImplemented(); }
mcd_return_et CCoreConBc::Step(mcd_bool_t, mcd_core_step_type_et, uint32_t) { return NotImplemented(); }
mcd_return_et CCoreConBc::Stop(mcd_bool_t) { return NotImplemented(); }
// Adds no bits of its own when MapZanError merges the result into the error word after a device
// reset.
zan_error_word CCoreConBc::RefreshState(uint8_t) { return 0; }

void CCoreConBc::TranslateAddress(const mcd_tx_st* tx, uint64_t* address, uint8_t* map) {
  *address = tx->addr.address;
  *map = static_cast<uint8_t>(tx->addr.addr_space_id & 0xFF);
}

void CCoreConBc::ClearError() { mcd_zan_clear_error(&error_); }

mcd_return_et CCoreConBc::SetError(const char* text, uint32_t code, mcd_return_et status, uint32_t events) {
  mcd_zan_fill_error(&error_, status, code, events, text);
  return status;
}

namespace {

constexpr const char* kCoreConNativeJtag = "Native JTAG Mode";
constexpr uint32_t kCoreConErrDevice = 6400;  // MCD_ERR_DEVICE_ACCESS
constexpr uint32_t kCoreConErrLocked = 6401;  // MCD_ERR_DEVICE_LOCKED

bool CoreConPortInNativeJtag(const zan_port* port) {
  // The text has exactly 16 characters, so its terminator is not compared and a device name that
  // merely begins with it matches as well.
  return port && port->device && std::strncmp(port->device->name, kCoreConNativeJtag, 16) == 0;
}

// A caller's own code takes precedence over the one derived from the device error; 0 means the
// caller has none.
uint32_t CoreConCode(uint32_t code, uint32_t fallback) { return code ? code : fallback; }

// Walks the pieces of one transaction as AddTransaction cuts them: (offset, size) in order.
template <typename F>
void CoreConForEachPiece(uint64_t address, uint32_t bytes, uint8_t width, F emit) {
  // With address 0x1003, 10 bytes and width 4 the pieces are (0, 1) up to the boundary 0x1004,
  // then (1, 8) in whole words, then (9, 1) for the rest. The width has to be a power of two and
  // not zero, as it is used as a divisor and halved. Zero bytes give no piece.
  uint32_t offset = 0, remaining = bytes;
  // Natural alignment first: the largest power of two the address allows, again and again.
  while (remaining > 0 && (address + offset) % width != 0) {
    // Halving ends at 1 at the latest, since 1 divides any address. The size is then clipped to
    // what remains, so a short transaction doesn't run past its end.
    uint32_t w = width;
    while ((address + offset) % w != 0) w /= 2;
    const uint32_t n = w < remaining ? w : remaining;
    emit(offset, n);
    offset += n;
    remaining -= n;
  }
  // The start is aligned by now, and steps of 1024 keep it so for the usual power-of-two widths.
  // The limit also keeps a piece within the 16-bit count of a transaction.
  while (remaining >= 1024) {
    emit(offset, 1024);
    offset += 1024;
    remaining -= 1024;
  }
  const uint32_t r = remaining % width;
  if (remaining - r) {
    emit(offset, remaining - r);
    offset += remaining - r;
    remaining = r;
  }
  // The tail is shorter than the width, so a smaller unit has to divide it: with width 8 and 6
  // bytes left, 4 fails and 2 fits, giving three pieces of 2. With width 1 this starts at 0, but
  // then no tail is left and neither loop runs.
  uint32_t g = width / 2;
  while (g > 1 && r % g != 0) g /= 2;
  while (remaining > 0) {
    const uint32_t n = g < remaining ? g : remaining;
    emit(offset, n);
    offset += n;
    remaining -= n;
  }
}

}  // namespace

// Turns the error word of a device call into the return status and stores the details in error_. A
// nonzero c replaces the derived error code, and readFlag decides between the read and the write
// code where the word alone can't.
mcd_return_et CCoreConBc::MapZanError(zan_error_word e, uint8_t readFlag, uint32_t c) {
  if (e == 0) {
    ClearError();
    return MCD_RET_ACT_NONE;
  }
  // After a reset the cached core state is out of date, so it is refreshed and new error bits are
  // merged in. If the reset is still the sole bit, the caller gets an event to handle and not an
  // error.
  if (e & ZAN_ERR_DEVICE_RESET) e |= RefreshState(0);
  if (e == ZAN_ERR_DEVICE_RESET)
    return SetError("No error occurred", MCD_ERR_NONE, MCD_RET_ACT_HANDLE_EVENT, MCD_ERR_EVT_RESET);
  const uint32_t kind = mcd_zan_port_state(port_);
  // Left out while opening_ is set, because CheckConnection can call Open itself and the two would
  // call each other. If the connection turns out to be fine, the original error is still reported
  // below.
  if (!opening_ && ((e & (ZAN_ERR_DEVICE_ACCESS | ZAN_ERR_PORT_ACCESS)) || (kind != 3 && kind != 4))) {
    const mcd_return_et r = CheckConnection(c);
    if (r != MCD_RET_ACT_NONE) {
      state_.state = MCD_CORE_STATE_UNKNOWN;
      return r;
    }
  }
  // The reset bit is taken out before the classes are told apart, since it would otherwise lift a
  // small error word over the limit of 256. It travels separately in the event word.
  const uint32_t events = e & ZAN_ERR_DEVICE_RESET;
  const zan_error_word e1 = e & ~ZAN_ERR_DEVICE_RESET;
  char text[64];
  if (e1 >= 256) {
    state_.state = MCD_CORE_STATE_UNKNOWN;
    // Lists may still be pending after a timeout, so they are cancelled before returning;
    // otherwise late replies could meet the next request. The outcome of the cancel is ignored, as
    // the timeout is what gets reported.
    if (e1 & ZAN_ERR_TIMEOUT) {
      if ((kind == 3 || kind == 4) && mcd_zan_api()) {
        zan_error_word ce = 0;
        mcd_zan_api()->cancel_lists(port_, timeout_, &ce);
      }
      return SetError(nullptr, CoreConCode(c, MCD_ERR_TIMED_OUT), MCD_RET_ACT_HANDLE_ERROR, events);
    }
    if (CoreConPortInNativeJtag(port_))
      return SetError("Access HW is in Native JTAG Mode", CoreConCode(c, kCoreConErrDevice), MCD_RET_ACT_HANDLE_ERROR,
                      events);
    std::snprintf(text, sizeof text, "ZAN Error 0x%8.8X", e1);
    return SetError(text, CoreConCode(c, MCD_ERR_CONNECTION), MCD_RET_ACT_HANDLE_ERROR, events);
  }
  // Below 256 the word is a combination of bits. 2, 6 and 10 are bit 1 alone or together with bit
  // 2 or bit 3, and the lock is reported in each case. A combination without a case of its own,
  // such as 12, is shown as a hexadecimal number.
  switch (e1) {
    case 2:
    case 6:
    case 10:
      return SetError("Device is locked", CoreConCode(c, kCoreConErrLocked), MCD_RET_ACT_HANDLE_ERROR, events);
    case 4:
      return SetError(nullptr, CoreConCode(c, kCoreConErrDevice), MCD_RET_ACT_HANDLE_ERROR, events);
    case 8:
      return SetError(nullptr, CoreConCode(c, readFlag ? MCD_ERR_TXLIST_READ : MCD_ERR_TXLIST_WRITE),
                      MCD_RET_ACT_HANDLE_ERROR, events);
    case 128:
      return SetError("Access to this address is restricted by reservation of another tool",
                      CoreConCode(c, kCoreConErrDevice), MCD_RET_ACT_HANDLE_ERROR, events);
    default:
      std::snprintf(text, sizeof text, "ZAN Error 0x%8.8X", e1);
      return SetError(text, CoreConCode(c, kCoreConErrDevice), MCD_RET_ACT_HANDLE_ERROR, events);
  }
}

// Decides whether the hardware recorded in hwRecord_ is still the one behind the port. If so, it
// reconnects and reopens the core when the device id is unchanged. Success means the connection is
// usable, not that the error which led here is gone.
mcd_return_et CCoreConBc::CheckConnection(uint32_t c) {
  const zan_api_table* api = mcd_zan_api();
  uint8_t name[ZAN_ECF_NAME_INFO_SIZE], hw[ZAN_ECF_INFO_SIZE];
  zan_error_word e = 0;
  mcd_zan_read_hw_info(port_, hw, &e, name);
  // The records compared: name (64), provider (32) and serial number (16).
  auto same = [&] { return std::memcmp(hw, hwRecord_, 112) == 0; };
  if (e == ZAN_ERR_DEVICE_DATA && api && port_ && port_->server) {
    // The hardware was unplugged and came back: look for it on the port type's other indexes.
    const uint8_t type = static_cast<uint8_t>(mcd_zan_port_type(port_));
    // The port type indexes port_count, so a type outside the table gives zero candidates instead
    // of a read past its end.
    const uint32_t n = type < ZAN_NUM_PORT_TYPES ? port_->server->port_count[type] : 0;
    zan_error_word ce = 0;
    // Pending lists go first and the old mapping after them, before the port is mapped anew.
    // Failures here are ignored, because the search below decides the outcome.
    api->cancel_lists(port_, 10000, &ce);
    api->disconnect_device(port_, &ce);
    for (uint32_t index = 0; index < n; ++index) {
      // Cleared for each index so that one failed attempt doesn't count against the next. When no
      // index fits, either an error or a foreign record is left, and with no index at all the
      // first error stands; the test after the loop catches each case.
      e = 0;
      api->map_port(port_, 0, type, static_cast<uint8_t>(index), &e);
      if (e) continue;
      mcd_zan_read_hw_info(port_, hw, &e, name);
      if (e == 0 && same()) break;
    }
  }
  if (e || !same()) {
    char text[128];
    std::snprintf(text, sizeof text, "Connection lost to %.64s", coreInfo_.acc_hw);
    return SetError(text, CoreConCode(c, MCD_ERR_CONNECTION));
  }
  zan_error_word re = 0;
  mcd_zan_reconnect(port_, &re);
  if (re == 0) {
    const uint32_t id = port_->device ? port_->device->id0 : 0;
    const bool sameDevice = id == deviceId_;
    bool reopened = false;
    if (sameDevice) {
      uint32_t key[4];
      // Open gets a local copy, so it may write deviceKey_ without changing the key it is reading.
      std::memcpy(key, deviceKey_, sizeof key);
      reopened = Open(port_, key, coreIndex_) != MCD_RET_ACT_HANDLE_ERROR;
    }
    // Disconnects when the known device could not be reopened, or when a different device answers.
    // Native JTAG mode is exempt in the second case, as it is recognised by the device name on the
    // port and reported below.
    if ((sameDevice && !reopened) || (!sameDevice && !CoreConPortInNativeJtag(port_))) mcd_zan_disconnect(port_);
  }
  if (CoreConPortInNativeJtag(port_))
    return SetError("Access HW is in Native JTAG Mode", CoreConCode(c, kCoreConErrDevice));
  ClearError();
  return MCD_RET_ACT_NONE;
}

void CCoreConBc::MapOf(const mcd_tx_st* tx, uint64_t* address, uint8_t* map) {
  // An address space id whose upper 24 bits equal the raw space carries the map number in its low
  // byte. Such an address bypasses TranslateAddress and reaches the device unchanged.
  if ((tx->addr.addr_space_id & ~0xFFu) == MCD_ZAN_RAW_MAP_SPACE) {
    *address = tx->addr.address;
    *map = static_cast<uint8_t>(tx->addr.addr_space_id & 0xFF);
  } else {
    TranslateAddress(tx, address, map);
  }
}

mcd_return_et CCoreConBc::AddTransaction(const mcd_tx_st* tx) {
  uint64_t address = 0;
  uint8_t map = 0;
  MapOf(tx, &address, &map);
  // Access types 1 to 4 become operations 0 to 3. The mask would fold other values into that
  // range, so ExecuteTransactions has to reject them beforehand.
  const uint8_t op = static_cast<uint8_t>((tx->access_type - 1) & 3);
  // The mark is put on each piece, so a transaction that is split stays joined within itself and
  // with the next one.
  const uint8_t flag = (tx->options & MCD_TX_OPT_ATOMIC_WITH_NEXT) ? ZAN_TRA_GROUP_MARK : 0;
  mcd_zan_list_block& b = *block_;
  CoreConForEachPiece(address, tx->num_bytes, accessWidth_, [&](uint32_t offset, uint32_t n) {
    // A full block drops the piece without an error. Callers must therefore count the pieces
    // first, as ExecuteTransactions does.
    if (b.entries >= MCD_ZAN_BLOCK_ENTRIES) return;
    zan_transaction& t = b.entry[b.entries++];
    t = zan_transaction{};
    t.operation = op;
    t.map = map;
    t.count = static_cast<uint16_t>(n);
    t.status = flag;
    t.address = static_cast<uint32_t>(address + offset);
    // Points into the caller's buffer, which has to stay valid until the lists have been waited
    // for.
    t.data = tx->data + offset;
    b.bytes += n;
  });
  ClearError();
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConBc::ExecuteTransactions(mcd_txlist_st* list, uint32_t c) {
  if (!list || (list->num_tx && !list->tx)) return SetError(nullptr, MCD_ERR_PARAM);
  list->num_tx_ok = 0;
  // Summed in 64 bits, so that several large 32-bit lengths can't wrap around and slip under the
  // payload limit.
  uint64_t total = 0;
  uint32_t pieces = 0;
  bool bad = false;
  for (uint32_t i = 0; i < list->num_tx; ++i) {
    mcd_tx_st& tx = list->tx[i];
    tx.num_bytes_ok = 0;
    total += tx.num_bytes;
    // A faulty entry is noted and the loop goes on, so num_bytes_ok is reset in each entry before
    // the list is refused.
    if (tx.access_type < MCD_TX_AT_R || tx.access_type > MCD_TX_AT_WR || (tx.num_bytes && !tx.data)) bad = true;
    uint64_t address = 0;
    uint8_t map = 0;
    MapOf(&tx, &address, &map);
    // A dry run with the same address, map and width that AddTransaction uses, so the count equals
    // the number of entries needed later.
    CoreConForEachPiece(address, tx.num_bytes, accessWidth_, [&](uint32_t, uint32_t) { ++pieces; });
  }
  // Every piece needs an entry of the list block: a list that would overflow it is refused
  // before anything is sent.
  if (list->num_tx > 64 || total > maxPayload_ || pieces > MCD_ZAN_BLOCK_ENTRIES || bad)
    return SetError(nullptr, CoreConCode(c, MCD_ERR_TXLIST_TX));
  mcd_zan_list_block& b = *block_;
  mcd_zan_block_clear(&b);
  b.port = port_;
  b.timeout = timeout_;
  for (uint32_t i = 0; i < list->num_tx; ++i) AddTransaction(&list->tx[i]);
  zan_error_word e = 0;
  mcd_zan_send_lists(&b, &e);
  if (e) {
    zan_error_word ce = 0;
    if (mcd_zan_api()) mcd_zan_api()->cancel_lists(port_, timeout_, &ce);
    // Emptied after the failed send so that the block no longer refers to lists that were just
    // cancelled.
    b.entries = b.lists = b.queued = 0;
    return MapZanError(e, 0, c);
  }
  // Read before the wait, which receives the block for writing.
  const uint32_t overflow = b.atomicOverflow;
  uint32_t done = 0;
  uint8_t readFlag = 1;
  mcd_zan_wait_lists(&b, &done, &e, &readFlag);
  // The device reports one byte total, which is assigned in list order. With transactions of 4, 8
  // and 4 bytes and done = 10, the first is complete, the second gets 6 and the third stays at 0,
  // so num_tx_ok is 1.
  uint64_t before = 0;
  for (uint32_t i = 0; i < list->num_tx; ++i) {
    mcd_tx_st& tx = list->tx[i];
    if (before + tx.num_bytes <= done) {
      tx.num_bytes_ok = tx.num_bytes;
      ++list->num_tx_ok;
      before += tx.num_bytes;
      continue;
    }
    if (done > before) tx.num_bytes_ok = static_cast<uint32_t>(done - before);
    break;
  }
  // A device error outranks the broken atomic sequence. Without either, MapZanError(0) clears the
  // stored error and returns success.
  if (e || overflow == 0) return MapZanError(e, readFlag, c);
  return SetError("Too many transactions in atomic sequence", CoreConCode(c, MCD_ERR_TXLIST_TX));
}

// Keeps the order of the list while some entries are served by a callback. The entries between
// them are sent together: normal, normal, special, normal becomes a list of two, one call of serve
// and a list of one. The first failure ends the run, and num_tx_ok then counts what was completed
// before it.
mcd_return_et CCoreConBc::ExecuteAroundSpecial(mcd_txlist_st* list,
                                               const std::function<bool(const mcd_tx_st&)>& special,
                                               const std::function<mcd_return_et(mcd_tx_st&)>& serve) {
  if (!list || (list->num_tx && !list->tx)) return SetError(nullptr, MCD_ERR_PARAM);
  // The entire list is checked before the first access, so a missing buffer near the end doesn't
  // leave the earlier part executed.
  for (uint32_t i = 0; i < list->num_tx; ++i) {
    list->tx[i].num_bytes_ok = 0;
    if (list->tx[i].num_bytes && !list->tx[i].data) return SetError(nullptr, MCD_ERR_TXLIST_TX);
  }
  list->num_tx_ok = 0;
  uint32_t i = 0;
  while (i < list->num_tx) {
    if (special(list->tx[i])) {
      const mcd_return_et r = serve(list->tx[i]);
      if (r != MCD_RET_ACT_NONE) return r;
      ++list->num_tx_ok;
      ++i;
      continue;
    }
    uint32_t j = i;
    while (j < list->num_tx && !special(list->tx[j])) ++j;
    // The part shares the caller's array, so num_bytes_ok lands directly in the original entries
    // and just the count has to be added up.
    mcd_txlist_st part{&list->tx[i], j - i, 0};
    const mcd_return_et r = ExecuteTransactions(&part, 0);
    list->num_tx_ok += part.num_tx_ok;
    if (r != MCD_RET_ACT_NONE) return r;
    // A part can end short without an error. Going on to j would then skip the entries that were
    // not executed.
    if (part.num_tx_ok != j - i) return SetError(nullptr, MCD_ERR_TXLIST_TX);
    i = j;
  }
  ClearError();
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConBc::ExecuteOne(const mcd_addr_st* addr, uint32_t code, bool write, uint32_t size, uint8_t* data) {
  mcd_tx_st tx{};
  tx.addr = *addr;
  tx.access_type = write ? MCD_TX_AT_W : MCD_TX_AT_R;
  tx.data = data;
  tx.num_bytes = size;
  mcd_txlist_st list{&tx, 1, 0};
  const mcd_return_et r = ExecuteTransactions(&list, code);
  // Success without a completed transaction is turned into an error, so callers need to look only
  // at the return value.
  if (r == MCD_RET_ACT_NONE && list.num_tx_ok == 0) return SetError(nullptr, code);
  return r;
}

mcd_return_et CCoreConBc::SetRunIndicator(bool running, uint32_t code) {
  // Core 0 alone drives the indicator. A stored error is returned untouched, so switching the
  // indicator can't cover up an earlier failure.
  if (coreIndex_ != 0 || error_.return_status != MCD_RET_ACT_NONE) return error_.return_status;
  const uint8_t value = running ? 1 : 0;
  if (value == runIndicator_) return MCD_RET_ACT_NONE;
  zan_error_word e = 0;
  zdb_set_run_led(port_, value, &e);
  // An error word of 1 is tolerated and treated like success. For anything higher the cache is set
  // to 255, which equals neither 0 nor 1, so the next call sends the value again instead of taking
  // it as already set.
  if (e > 1) {
    runIndicator_ = 255;
    return MapZanError(e, 0, code);
  }
  runIndicator_ = value;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConBc::CopyTrig(const McdStoredTrig* s, uint32_t size, void* buffer) {
  if (!s) return SetError("Could not access trigger information", MCD_ERR_TRIG_ACCESS);
  const uint32_t need = s->complex ? sizeof(mcd_trig_complex_core_st) : sizeof(mcd_trig_simple_core_st);
  // The size is tested before the pointer, so a caller with too little room learns that first. The
  // space needed depends on whether the stored trigger is complex.
  if (size < need)
    return SetError("String to return is longer than the given character array", MCD_ERR_RESULT_TOO_LONG);
  if (!buffer) return SetError(nullptr, MCD_ERR_PARAM);
  std::memcpy(buffer, &s->trig, need);
  ClearError();
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConBc::CopyRegisters(uint32_t startIndex, uint32_t groupId, uint32_t* count,
                                        mcd_register_info_st* out, uint32_t tableLength,
                                        const mcd_register_info_st* table) {
  ClearError();
  if (groupId != 0) return SetError("Only group 0 exists.", MCD_ERR_REG_GROUP_ID);
  if (!count || (*count && !out)) return SetError(nullptr, MCD_ERR_PARAM);
  // A *count of zero returns the full table length, whatever startIndex is. Otherwise *count is
  // the room in out and comes back as the number copied: a table of 20 with startIndex 18 and room
  // for 5 gives 2. A start beyond the end gives 0 and success.
  if (*count == 0) {
    *count = tableLength;
    return MCD_RET_ACT_NONE;
  }
  uint32_t n = 0;
  for (uint32_t i = startIndex; i < tableLength && n < *count; ++i) out[n++] = table[i];
  *count = n;
  return MCD_RET_ACT_NONE;
}

// Works like CopyRegisters, but with a fixed length: the table passed in must hold two entries.
mcd_return_et CCoreConBc::CopyMemSpaces(uint32_t startIndex, uint32_t* count, mcd_memspace_st* out,
                                        const mcd_memspace_st* table) {
  ClearError();
  if (!count) return SetError(nullptr, MCD_ERR_PARAM);
  if (*count == 0) {
    *count = 2;
    return MCD_RET_ACT_NONE;
  }
  if (!out) return SetError(nullptr, MCD_ERR_PARAM);
  uint32_t n = 0;
  for (uint32_t i = startIndex; i < 2 && n < *count; ++i) out[n++] = table[i];
  *count = n;
  return MCD_RET_ACT_NONE;
}

namespace {

std::map<uint32_t, McdCoreConCreator>& CoreConTestCreators() {
  // Created on first use, so a creator can be registered even while other static objects are still
  // being constructed.
  static std::map<uint32_t, McdCoreConCreator> creators;
  return creators;
}

}  // namespace

// Replaces the creator for a core type and returns the previous one, or null, so that a caller can
// put it back later. Passing null removes the entry and brings the built-in class back.
McdCoreConCreator mcd_zan_set_core_con_creator(uint32_t coreType, McdCoreConCreator creator) {
  auto& creators = CoreConTestCreators();
  McdCoreConCreator old = nullptr;
  auto it = creators.find(coreType);
  if (it != creators.end()) {
    old = it->second;
    creators.erase(it);
  }
  if (creator) creators[coreType] = creator;
  return old;
}

CCoreConBc* mcd_zan_new_core_con(uint32_t coreType) {
  auto& creators = CoreConTestCreators();
  auto it = creators.find(coreType);
  // A registered creator wins over the built-in classes. Those are allocated with new and handed
  // out as plain pointers, so the caller owns the object. An unknown core type gives null, which
  // has to be tested before use.
  if (it != creators.end()) return it->second();
  // The classes of the core types get their lines here: 0x0361 the 32-bit family, 0x0363 and
  // 0x0364 the cores over the ZDB layer.
  if (coreType == MCD_ZAN_CORE_CORTEX) return new CCoreConSarnB();
  if (coreType == MCD_ZAN_CORE_ZR) return new CCoreConZr();
  // Two core types share this class, so it is told which of them it stands for.
  if (coreType == MCD_ZAN_CORE_OSTREL || coreType == MCD_ZAN_CORE_BRAVEL) return new CCoreConZdb(coreType);
  return nullptr;
}
