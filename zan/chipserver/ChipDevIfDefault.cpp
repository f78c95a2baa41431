/*
 * Serves a device with nothing but the probe's own functions: detection relies on the probe's
 * device check, and a hard reset is a timed dip of one control bit. Attach has to store the probe
 * first, as Detect fails and InitDevice does nothing without it.
 */
#include <chrono>
#include <thread>

#include "zan/chipserver/ChipDevIf.h"
#include "zan/common/ZanDeviceFamily.h"

uint32_t CChipDevIfDefault::Attach(CJdaProbe* probe, uint32_t) {
  probe_ = probe;
  return JDA_OK;
}

uint32_t CChipDevIfDefault::Detect(uint32_t* id, bool* identified, bool* changed) {
  *changed = false;
  *identified = false;
  if (probe_ == nullptr) return JDA_FAILURE;
  const uint32_t result = probe_->CheckDevice(identified, true, *id);
  if (result != JDA_OK) {
    *id = ZAN_NO_ID_REGISTER;
    return result;
  }
  uint32_t now = 0;
  probe_->GetId(&now);
  if (now != *id) {
    *changed = true;
    *id = now;
  }
  return JDA_OK;
}

uint32_t CChipDevIfDefault::InitDevice(const uint32_t*, uint32_t option, uint8_t* error) {
  *error = 0;
  if (probe_ == nullptr || !(option & ZAN_DIO_HARD_RESET)) return JDA_OK;
  const uint32_t w = probe_->GetControlWord();
  uint32_t inputs = 0;
  // Just the reset bit is cleared for 10 ms; writing the saved word back restores it and leaves
  // the other control bits as they were.
  probe_->SetControlWord(w & ~JDA_CTRL_RESET_16, 0xFFFFFFFFu, &inputs);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  probe_->SetControlWord(w, 0xFFFFFFFFu, &inputs);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  *error |= ZAN_ERR_DEVICE_RESET;
  return JDA_OK;
}

const char* CChipDevIfDefault::GetName() {
  uint32_t id = ZAN_NO_ID_REGISTER;
  if (probe_) probe_->GetId(&id);
  return zan_device_family_name(id, ZAN_PORT_JTAG);
}
