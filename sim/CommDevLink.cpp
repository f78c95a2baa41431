/*
 * Turns the byte stream of one host connection into calls on simulated probe firmware and back
 * into reply frames. Process cuts complete frames out of the input and hands them to Handle, which
 * decodes the payload by offset and fills the reply's fields; Process then puts length and status
 * in front. The channel kinds draw their handles from one rising counter, and 0 marks a closed
 * channel, so a command finds its firmware by its handle alone. The frame status speaks of the
 * link, while a command's own result travels inside the fields.
 */
#include "sim/CommDevLink.h"

#include <cstring>

namespace sim {

namespace {

uint32_t LinkGet32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void LinkPut32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Writes exactly size bytes: the text is cut at size - 1 characters and the rest is zeros, so a
// field of 64 holds at most 63 characters and ends in a zero.
void LinkPutText(std::vector<uint8_t>& b, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) b.push_back(i + 1 < size && i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

}  // namespace

// setup_ has to stay declared before firmware_ and monitor_ in the class, as members are
// initialised in that order and both read their limits from it.
CommDevLink::CommDevLink(Model& model)
    : model_(model),
      setup_(model.board.commdev),
      firmware_(model, setup_.maxParam, setup_.maxReply),
      monitor_(model, setup_.maxParam, setup_.maxReply) {}

// Replies already appended to out stay there when a later frame closes the link. The frame that
// closed it stays in the input, because at moves on only past a frame that is executed.
bool CommDevLink::Process(std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  size_t at = 0;
  bool keep = true;
  // at advances only over bytes found present, so the unsigned difference cannot wrap.
  while (in.size() - at >= 4) {
    const uint32_t len = LinkGet32(in, at);
    // Tested before the wait for the rest of the frame; otherwise an impossible length would leave
    // the link waiting for bytes.
    if (len == 0 || len > kMaxFrame) {
      model_.trace.Log(Layer::CommDev, "frame of length %u: the link closes", len);
      keep = false;
      break;
    }
    if (in.size() - at - 4 < len) break;
    // The fault fires once, and only when a whole frame is there; that frame is not executed.
    if (model_.faults.cdDrop) {
      model_.faults.cdDrop = false;
      model_.trace.Log(Layer::CommDev, "the link drops (injected)");
      keep = false;
      break;
    }
    // len counts the op byte too: with len 7 at offset 0 the op is byte 4, the payload is bytes 5
    // to 10 and the next frame starts at 11.
    const uint8_t op = in[at + 4];
    Bytes payload(in.begin() + static_cast<std::ptrdiff_t>(at + 5),
                  in.begin() + static_cast<std::ptrdiff_t>(at + 4 + len));
    at += 4 + len;
    Bytes fields;
    const uint8_t status = Handle(op, payload, &fields);
    LinkPut32(out, static_cast<uint32_t>(1 + fields.size()));
    out.push_back(status);
    out.insert(out.end(), fields.begin(), fields.end());
  }
  in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
  return keep;
}

uint8_t CommDevLink::Handle(uint8_t op, const Bytes& payload, Bytes* fields) {
  Trace& trace = model_.trace;
  switch (op) {
    case kOpen: {
      if (payload.size() < 6) return kStatusParam;
      const uint16_t kind = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
      const uint32_t flags = LinkGet32(payload, 2);
      uint32_t* handle = kind == kCommandKind   ? &commandHandle_
                         : kind == kTraceKind   ? &traceHandle_
                         : kind == kMonitorKind ? &monitorHandle_
                                                : nullptr;
      if (!handle) {
        trace.Log(Layer::CommDev, "open of channel kind 0x%X refused: no such kind", kind);
        // The refusal still carries a handle and three description words, all zero, so the fields
        // keep their 16 bytes.
        LinkPut32(*fields, 0);
        for (int i = 0; i < 3; ++i) LinkPut32(*fields, 0);
        return kStatusParam;
      }
      // Only the command kind may open again while open. firmware_ belongs to the first command
      // channel and is not rebuilt when that channel closes and opens anew.
      if (kind == kCommandKind && *handle != 0) {
        // Another core's port beside the first: a firmware of its own on the same device.
        const uint32_t added = nextHandle_++;
        beside_[added] = std::make_unique<CommDevFirmware>(model_, setup_.maxParam, setup_.maxReply, true);
        trace.Log(Layer::CommDev, "channel kind 0x%X (flags 0x%X) open beside handle %u: handle %u", kind, flags,
                  *handle, added);
        LinkPut32(*fields, added);
        LinkPut32(*fields, kind);
        LinkPut32(*fields, setup_.maxParam);
        LinkPut32(*fields, setup_.maxReply);
        return kStatusOk;
      }
      if (*handle != 0) {
        trace.Log(Layer::CommDev, "open of channel kind 0x%X refused: open already (handle %u)", kind, *handle);
        LinkPut32(*fields, 0);
        for (int i = 0; i < 3; ++i) LinkPut32(*fields, 0);
        return kStatusOpen;
      }
      *handle = nextHandle_++;
      trace.Log(Layer::CommDev, "channel kind 0x%X (flags 0x%X) open: handle %u", kind, flags, *handle);
      LinkPut32(*fields, *handle);
      LinkPut32(*fields, kind);
      LinkPut32(*fields, setup_.maxParam);
      LinkPut32(*fields, setup_.maxReply);
      return kStatusOk;
    }
    case kClose: {
      const uint32_t handle = LinkGet32(payload, 0);
      if (payload.size() < 4) return kStatusParam;
      // Closed channels hold 0, so without the zero tests a close of handle 0 would match one of
      // them. Handle 0 falls through to the map, which has no such key as handles start at 1, and
      // is refused.
      if (handle != 0 && handle == commandHandle_)
        commandHandle_ = 0;
      else if (handle != 0 && handle == traceHandle_)
        traceHandle_ = 0;
      else if (handle != 0 && handle == monitorHandle_)
        monitorHandle_ = 0;
      else if (!beside_.erase(handle))
        return trace.Log(Layer::CommDev, "close of handle %u: no such channel", handle), kStatusHandle;
      trace.Log(Layer::CommDev, "channel %u closed", handle);
      return kStatusOk;
    }
    case kCommand: {
      // A refused command still has its probe status and reply length, both zero: 2 + 4 bytes.
      auto fail = [&](uint8_t status) {
        fields->assign(6, 0);
        return status;
      };
      if (payload.size() < 10)
        return trace.Log(Layer::CommDev, "command frame of %zu bytes", payload.size()), fail(kStatusParam);
      const uint32_t handle = LinkGet32(payload, 0);
      const uint16_t code = static_cast<uint16_t>(payload[4] | (payload[5] << 8));
      const uint32_t n = LinkGet32(payload, 6);
      // The order keeps the unsigned subtractions from wrapping: n must fit behind the 10 fixed
      // bytes, then the 4 bytes of the data length, and only then is that length compared. With n
      // = 6 and 2 data bytes the payload is 10 + 6 + 4 + 2 = 22 bytes, and 22 - 14 - 6 gives 2.
      if (n > payload.size() - 10 || payload.size() - 10 - n < 4 ||
          LinkGet32(payload, 10 + n) != payload.size() - 14 - n) {
        trace.Log(Layer::CommDev, "command frame 0x%04X: the sizes do not match the %zu bytes", code, payload.size());
        return fail(kStatusParam);
      }
      const auto other = beside_.find(handle);
      if (handle == 0 ||
          (handle != commandHandle_ && handle != traceHandle_ && handle != monitorHandle_ && other == beside_.end())) {
        trace.Log(Layer::CommDev, "command 0x%04X on handle %u: no such channel", code, handle);
        return fail(kStatusHandle);
      }
      const Bytes param(payload.begin() + 10, payload.begin() + 10 + static_cast<std::ptrdiff_t>(n));
      const Bytes data(payload.begin() + 14 + static_cast<std::ptrdiff_t>(n), payload.end());
      Bytes reply;
      CommDevFirmware& firmware = other != beside_.end() ? *other->second : firmware_;
      const uint16_t status = handle == monitorHandle_
                                  ? monitor_.Command(code, param, data, &reply)
                                  : firmware.Command(code, param, data, &reply, handle == traceHandle_);
      fields->push_back(static_cast<uint8_t>(status));
      fields->push_back(static_cast<uint8_t>(status >> 8));
      LinkPut32(*fields, static_cast<uint32_t>(reply.size()));
      fields->insert(fields->end(), reply.begin(), reply.end());
      return kStatusOk;
    }
    case kTexts:
      LinkPutText(*fields, setup_.type, 64);
      LinkPut32(*fields, setup_.serial);
      LinkPutText(*fields, setup_.firmware, 64);
      return kStatusOk;
    default:
      trace.Log(Layer::CommDev, "unknown op %u", op);
      return kStatusOp;
  }
}

}  // namespace sim
