/*
 * Drives the debug port with short fixed sequences that differ by link: scans on JTAG, telegrams
 * on QLK and XWP. The queue functions leave execution to the caller, who then takes the replies in
 * queue order; sel_read_id_jtag runs its own batch.
 */
#include "zan/server/SelDevIfVargul.h"

#include <algorithm>

#include "zan/include/ZanProtocol.h"
#include "zan/probe/JouBatch.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

constexpr uint32_t kIrSelect = 0xC0;
constexpr uint32_t kIrIdcode = 0x04;
constexpr uint32_t kIrBypass = 0xFF;
constexpr uint32_t kBypassPattern = 0x12345678;

}  // namespace

uint32_t sel_queue_client_select(CJouDeviceAccess* access, uint8_t number, uint32_t qlkBits) {
  if (access->GetInterface() == JQX_IF_JTAG) {
    uint32_t st = access->QueueIrScan(8, kIrSelect);
    if (!st) st = access->QueueDrScanOut(3, &number);
    if (!st) st = access->QueueIrScan(8, SEL_IR_CLIENT);
    return st;
  }
  return access->QueueQlkTelegram(28, qlkBits, 0, number);
}

uint32_t sel_read_select_reply(CJouDeviceAccess* access) {
  if (access->GetInterface() == JQX_IF_JTAG) return JQX_OK;
  // The value is dropped, but taking it keeps later replies in step with their telegrams.
  uint64_t v = 0;
  return access->GetQlkReply(&v);
}

uint32_t sel_read_id_jtag(CJouDeviceAccess* access, uint32_t* id, bool* present) {
  uint8_t pattern[4];
  zan_put_u32(pattern, kBypassPattern);
  uint8_t idBytes[4] = {}, back[4] = {};
  JouBatch b(access);
  // BYPASS is a single bit, so the pattern returns shifted left by one: 0x12345678 comes back as
  // 0x2468ACF0, and the right shift below undoes that.
  b.IrScan(8, kIrIdcode).DrCapture(32).IrScan(8, kIrBypass).DrShift(32, pattern, false).IrScan(8, SEL_IR_CLIENT);
  b.Execute().ScanResult(32, idBytes, sizeof idBytes).ScanResult(32, back, sizeof back);
  if (!b.ok()) return b.status();
  *id = zan_get_u32(idBytes);
  *present = *id != 0 && *id != 0xFFFFFFFF && (zan_get_u32(back) >> 1) == (kBypassPattern & 0x7FFFFFFF);
  return JQX_OK;
}

uint32_t sel_queue_qlk_activation(CJouDeviceAccess* access, uint32_t maxWait) {
  // A maxWait of 13 gives (13 + 3) / 8 = 2, so bits 8-15 of the key become 0x02.
  const uint64_t waitByte = uint64_t{((maxWait + 3) / 8) & 0xFF} << 8;
  const uint64_t key = (JOU_QLK_ACTIVATION & ~uint64_t{0xFF00}) | waitByte;
  uint32_t st = access->QueueQlkTelegram(17, 16, 16, JOU_QLK_ACTIVATION_FIRST);
  if (!st) st = access->QueueQlkTelegram(17, JOU_QLK_ACTIVATION_BITS, 16, key);
  return st;
}

uint32_t sel_option_value(const uint8_t* buffer, uint16_t count) {
  uint32_t v = 0;
  // Bytes 0x34, 0x12 with count 2 give 0x1234; a fifth byte is ignored.
  for (uint32_t i = 0; i < std::min<uint32_t>(count, 4); ++i) v |= uint32_t{buffer[i]} << (8 * i);
  return v;
}

uint16_t sel_put_option_value(uint8_t* buffer, uint16_t count, uint32_t value) {
  const uint32_t n = std::min<uint32_t>(count, 4);
  for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(value >> (8 * i));
  return static_cast<uint16_t>(n);
}
