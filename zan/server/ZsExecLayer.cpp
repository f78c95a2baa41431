/*
 * Routes client requests through a session to the slot record it is bound to, and from there to
 * the slot's device object. InitSlots has to run before BindSession can bind. Resets and fatal
 * failures spread through counters: the slot record counts them, a session remembers the count it
 * last saw, and a difference means news it has not been told. There is no locking here, so calls
 * must not overlap.
 */
#include "zan/server/ZsExecLayer.h"

#include "zan/server/ZanListEngine.h"
#include "zan/server/ZsSelDummyDevice.h"

CZsExecLayerDevice::CZsExecLayerDevice(std::FILE* trace, std::vector<CZsSel*> slots)
    : trace_(trace), dummy_(std::make_unique<CZsSelDummyDevice>()), device_sels_(std::move(slots)) {
  // Sessions hold pointers into device_gels_, so the vector gets its final size here and must not
  // be resized later.
  if (device_sels_.size() > ZAN_MAX_DEVICE_SLOTS) device_sels_.resize(ZAN_MAX_DEVICE_SLOTS);
  device_gels_.resize(device_sels_.size());
}

CZsExecLayerDevice::~CZsExecLayerDevice() = default;

void CZsExecLayerDevice::InitSlots() {
  const auto init = [&](CZsGel& gel, CZsSel* sel, uint8_t index) {
    gel.sel = sel;
    gel.trace = trace_;
    gel.index = index;
    gel.session_count = 0;
    gel.reservation_count = 0;
    for (auto& r : gel.reservations) r = zan_reservation{};
    gel.fatal_count = 0;
    for (auto& c : gel.reset_counts) c = 0;
    sel->Init(index, trace_, &gel);
  };
  init(dummy_gel_, dummy_.get(), 0);
  for (size_t i = 0; i < device_sels_.size(); ++i) init(device_gels_[i], device_sels_[i], static_cast<uint8_t>(i));
  initialised_ = true;
}

void CZsExecLayerDevice::ExitSlots() {
  dummy_->Exit();
  for (CZsSel* sel : device_sels_) sel->Exit();
}

zan_session* CZsExecLayerDevice::NewSession(const zan_client_info& client, uint8_t connection) {
  auto* session = new zan_session;
  session->client = client;
  session->connection = connection;
  return session;
}

// Lowers the session count by which DisconnectDevice recognises a sole user, and gives back the
// reservations held under this connection number. A second call does nothing, since slot is then
// null.
void CZsExecLayerDevice::Unbind(zan_session* session) {
  if (session->slot == nullptr) return;
  if (session->slot->session_count > 0) --session->slot->session_count;
  zan_release_reservations(session->connection, *session->slot);
  session->slot = nullptr;
}

void CZsExecLayerDevice::FreeSession(zan_session* session) {
  if (session == nullptr) return;
  Unbind(session);
  delete session;
}

// The old binding goes first, so an unknown port type or an index out of range leaves the session
// with no slot.
void CZsExecLayerDevice::BindSession(zan_session* session, uint8_t port_type, uint8_t port_index) {
  Unbind(session);
  // Slot records are usable only once the slots are initialised.
  if (!initialised_) return;
  CZsGel* gel = nullptr;
  if (port_type == ZAN_PORT_DUMMY_DEVICE && port_index < 1) gel = &dummy_gel_;
  else if (port_type == ZAN_PORT_JTAG && port_index < device_gels_.size()) gel = &device_gels_[port_index];
  if (gel == nullptr) return;
  session->slot = gel;
  ++gel->session_count;
  // Starting from the current counts keeps events from before the bind out of this session's
  // replies. Selection 0 is the baseline until ConnectToDevice sets the one for its own selection.
  session->seen_reset_count = gel->reset_counts[0];
  session->seen_fatal_count = gel->fatal_count;
}

bool CZsExecLayerDevice::FatalGate(zan_session* session, zan_error_word& error) {
  if (session->slot->fatal_count == session->seen_fatal_count) return false;
  // Several failures merge into one report: with a count of 5 and 3 seen, this request is refused
  // and the next one passes.
  session->seen_fatal_count = session->slot->fatal_count;
  error = ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS;
  return true;
}

void CZsExecLayerDevice::Count(zan_session* session, zan_error_word error, bool resets) {
  CZsGel* gel = session->slot;
  if (resets && (error & ZAN_ERR_DEVICE_RESET) && session->sel < 32) ++gel->reset_counts[session->sel];
  if ((error & ZAN_ERR_FATAL) && (error & ZAN_ERR_DEVICE_ACCESS)) {
    ++gel->fatal_count;
    // The session that met the failure learns of it from its own reply, not again at the gate.
    session->seen_fatal_count = gel->fatal_count;
  }
}

void CZsExecLayerDevice::ConnectToDevice(zan_session* session, uint8_t sel, zan_device_info& info,
                                         zan_error_word& error) {
  if (session->slot == nullptr) {
    error = ZAN_ERR_PORT_ACCESS;
    return;
  }
  session->sel = sel;
  if (FatalGate(session, error)) return;
  session->slot->sel->ConnectToDevice(sel, info, error);
  // Counting the reset first lets other sessions on this selection notice it; it is then marked as
  // seen and removed from this client's error word. InitDevice follows the same order.
  Count(session, error, true);
  session->seen_reset_count = sel < 32 ? session->slot->reset_counts[sel] : 0;
  error &= ~ZAN_ERR_DEVICE_RESET;
}

void CZsExecLayerDevice::DisconnectDevice(zan_session* session, zan_error_word& error) {
  if (session->slot == nullptr) {
    error = ZAN_ERR_PORT_ACCESS;
    return;
  }
  // With two sessions bound, a disconnect leaves the device alone; it goes through when this
  // session is the only one. The session stays bound either way.
  if (session->slot->session_count == 1) {
    session->slot->sel->DisconnectDevice(session->sel, error);
    Count(session, error, false);
  }
  error &= ~ZAN_ERR_DEVICE_RESET;
}

void CZsExecLayerDevice::InitDevice(zan_session* session, uint32_t option, const uint32_t* key,
                                    zan_error_word& error) {
  if (session->slot == nullptr) {
    error = ZAN_ERR_PORT_ACCESS;
    return;
  }
  if (FatalGate(session, error)) return;
  session->slot->sel->InitDevice(session->sel, key, option, error);
  Count(session, error, true);
  session->seen_reset_count = session->sel < 32 ? session->slot->reset_counts[session->sel] : 0;
  error &= ~ZAN_ERR_DEVICE_RESET;
}

size_t CZsExecLayerDevice::ExecuteList(zan_session* session, const uint8_t* request, size_t len, uint8_t* reply,
                                       size_t cap, zan_error_word& error) {
  if (session->slot == nullptr) {
    error = ZAN_ERR_PORT_ACCESS;
    return 0;
  }
  // Checked before the gate, so a malformed request does not use up a pending fatal report. The
  // calls that fill the reply below are not given cap, so it has to be judged here.
  if (!zan_check_list(request, len, cap)) {
    error = ZAN_ERR_LIST_RULE;
    return 0;
  }
  if (FatalGate(session, error)) return 0;
  zan_list_header h;
  zan_decode_list_header(request, len, h);
  size_t size;
  if (h.flags & ZAN_LC_RESERVE_ADDR_RANGE) {
    size = zan_reserve_address_ranges(*session->slot, session->sel, session->connection, request, len, reply);
  } else {
    size = zan_execute_list(request, len, reply, *session->slot, session->sel, session->connection, error);
  }
  Count(session, error, true);
  const uint32_t now = session->sel < 32 ? session->slot->reset_counts[session->sel] : 0;
  // A reset this list made is not another client's: it is not reported to this one again.
  if (error & ZAN_ERR_DEVICE_RESET) session->seen_reset_count = now;
  // Without this control bit another session's reset stays pending. If that session raised the
  // count from 2 to 3, the next list with the bit set gets ZAN_ERR_DEVICE_RESET, and
  // seen_reset_count becomes 3.
  if (h.control & ZAN_LIST_CONTROL_REPORT_RESET) {
    if (now != session->seen_reset_count) {
      session->seen_reset_count = now;
      error |= ZAN_ERR_DEVICE_RESET;
    }
  }
  return size;
}

// No accesses may run ahead while a failure is unreported. seen_fatal_count stays untouched here,
// so that FatalGate can still deliver the failure in ExecuteList.
bool CZsExecLayerDevice::AnnounceLists(zan_session* session, const uint8_t* const* requests, const size_t* lens,
                                       size_t n) {
  // A failure another session met is answered by the first list alone.
  if (session->slot == nullptr || session->slot->fatal_count != session->seen_fatal_count) return false;
  return zan_announce_lists(*session->slot, session->sel, requests, lens, n);
}

void CZsExecLayerDevice::EndLists(zan_session* session) {
  if (session->slot != nullptr) zan_end_announced_lists(*session->slot, session->sel);
}

void CZsExecLayerDevice::KepFexec(zan_session*, uint32_t, uint32_t, const uint8_t*, uint32_t& result_length,
                                  uint8_t*, uint32_t& status) {
  result_length = 0;
  status = 0;
}
