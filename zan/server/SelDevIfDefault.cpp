/*
 * Serves a slot whose device belongs to no known family: Init can pulse the reset line through the
 * probe, while Read and Write refuse every access, in line with a map count of zero.
 */
#include <chrono>
#include <thread>

#include "zan/probe/JouDeviceAccess.h"
#include "zan/server/SelDevIf.h"

uint32_t CSelDevIfDefault::Identify(uint8_t*, uint8_t*) { return 0; }

uint32_t CSelDevIfDefault::Init(const uint32_t*, uint32_t option, uint8_t* status) {
  *status = 0;
  if (!(option & SEL_INIT_RESET)) return 0;
  if (!access_) return JQX_E_PROBE;
  const uint32_t word = access_->GetPinOutputs();
  const uint32_t kind = access_->GetInterface();
  // The QLK, XWP and SWD pins are released high while the reset line comes back.
  const uint32_t release = (kind == JQX_IF_QLK || kind == JQX_IF_XWP) ? word | 0x07000000u : word;
  // Clears just the reset bit, so the other outputs hold their levels during the 10 ms pulse.
  access_->SetPins(word & ~JOU_PIN_RESET);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  access_->SetPins(release);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Puts back the outputs saved before the pulse, which on QLK and XWP drops bits 24 to 26 again
  // unless they were already set.
  const uint32_t st = access_->SetPins(word);
  *status |= SEL_STATUS_RESET;
  return st;
}

uint32_t CSelDevIfDefault::Read(uint8_t, uint32_t, uint16_t, uint8_t*, uint16_t* done, uint8_t*) {
  *done = 0;
  return JQX_E_NOT_AVAILABLE;
}

uint32_t CSelDevIfDefault::Write(uint8_t, uint32_t, uint16_t, const uint8_t*, uint16_t* done, uint8_t*) {
  *done = 0;
  return JQX_E_NOT_AVAILABLE;
}

const char* CSelDevIfDefault::GetDeviceName() {
  if (access_ && access_->GetJtagId() == JOU_NO_ID_REGISTER) return "Device has no ID register";
  return "Unknown Device";
}

uint32_t CSelDevIfDefault::GetMapCount(uint32_t* count) {
  *count = 0;
  return 0;
}
