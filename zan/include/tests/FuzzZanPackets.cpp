// Feeds arbitrary bytes to every packet decoder and the list walkers; a fault shows as a
// sanitizer report.
#include <cstddef>
#include <cstdint>

#include "zan/include/ZanHubProtocol.h"
#include "zan/include/ZanPackets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs up to eight bytes over the packet limit still pass, so the refusal of oversized packets
  // is exercised as well.
  if (size > ZAN_MAX_PACKET_SIZE + 8) return 0;
  zan_check_packet(data, size);
  zan_list_reader r;
  if (r.Open(data, size)) {
    zan_wire_transaction t;
    while (r.Next(t)) {
      if (t.data) {
        // The volatile sink keeps these reads from being optimised away, so a data pointer or
        // count reaching past the input faults here.
        volatile uint8_t sink = 0;
        for (size_t i = 0; i < t.count; ++i) sink = sink ^ t.data[i];
      }
    }
  }
  zan_list_reply_reader rr;
  if (rr.Open(data, size)) {
    zan_wire_result res;
    while (rr.Next(res)) {
      if (res.data) {
        volatile uint8_t sink = 0;
        for (size_t i = 0; i < res.done; ++i) sink = sink ^ res.data[i];
      }
    }
  }
  zan_fexec_request f;
  // A zero length is excluded because length - 1 would wrap.
  if (zan_decode_fexec(data, size, f) && f.length) {
    volatile uint8_t sink = f.data[f.length - 1];
    (void)sink;
  }
  return 0;
}
