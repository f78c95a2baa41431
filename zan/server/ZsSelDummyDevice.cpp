/*
 * Emulates a lockable device in memory. Init leaves it locked with a reset pending; InitDevice
 * with the matching key unlocks it, and Read and Write then work on the memory array after passing
 * Admit. The pending reset is reported once, by whichever connect, init or access gets to it
 * first. Lock and reset flags belong to the device, not to a session, so clients share them.
 */
#include "zan/server/ZsSelDummyDevice.h"

#include <cstring>

#include "zan/include/ZanPackets.h"
#include "zan/server/ZanServer.h"

void CZsSelDummyDevice::Init(uint8_t, std::FILE*, CZsGel*) {
  unlocked_ = false;
  reset_pending_ = true;
}

void CZsSelDummyDevice::ConnectToDevice(uint8_t sel, zan_device_info& info, zan_error_word& error) {
  if (sel != 0) {
    error = ZAN_ERR_DEVICE_ACCESS;
    return;
  }
  error = 0;
  if (reset_pending_) {
    error = ZAN_ERR_DEVICE_RESET;
    reset_pending_ = false;
  }
  info = zan_device_info{};
  zan_set_text(info.name, "DummyDevice");
  info.id0 = ZAN_DUMMY_DEVICE_ID0;
  info.id1 = ZAN_DUMMY_DEVICE_ID1;
  info.maps[0] = 2;
}

void CZsSelDummyDevice::InitDevice(uint8_t, const uint32_t* key, uint32_t option, zan_error_word& error) {
  // The lock closes before the key is judged, so this same call needs the matching key to leave
  // the device unlocked.
  if (option & 2) {  // hard reset, reset and halt
    std::memset(memory_, 0, sizeof memory_);
    unlocked_ = false;
    reset_pending_ = true;
  }
  if (reset_pending_) {
    error |= ZAN_ERR_DEVICE_RESET;
    reset_pending_ = false;
  }
  const bool matches = std::memcmp(key, ZAN_DUMMY_DEVICE_KEY, sizeof ZAN_DUMMY_DEVICE_KEY) == 0;
  // Four zero words are accepted while an earlier call has left the device unlocked; another wrong
  // key reports the lock without closing it.
  const bool zero = key[0] == 0 && key[1] == 0 && key[2] == 0 && key[3] == 0;
  if (matches) {
    unlocked_ = true;
  } else if (!(zero && unlocked_)) {
    error |= ZAN_ERR_DEVICE_LOCKED;
  }
}

void CZsSelDummyDevice::SetAddrHigh(uint8_t, uint32_t high, zan_error_word& error) {
  if (high != 0) error |= ZAN_ERR_DEVICE_DATA;
}

bool CZsSelDummyDevice::Admit(uint32_t address, uint16_t count, zan_error_word& error) {
  // Sizes 1, 2 and multiples of 4 up to 1024 pass when aligned: 2 bytes at 0x101 or 8 at 0x102 are
  // refused. A refusal here leaves a pending reset unreported for the next access.
  if (count > 1024 || count == 3 || (count >= 4 && count % 4 != 0) || (count % 4 == 0 && address % 4 != 0) ||
      (count == 2 && address % 2 != 0)) {
    error |= ZAN_ERR_DEVICE_DATA;
    return false;
  }
  if (reset_pending_) {
    error |= ZAN_ERR_DEVICE_RESET;
    reset_pending_ = false;
  }
  if (!unlocked_) {
    error |= ZAN_ERR_DEVICE_LOCKED;
    return false;
  }
  return true;
}

void CZsSelDummyDevice::Read(uint8_t, uint8_t map, uint32_t address, uint16_t count, uint8_t* buf, uint16_t& done,
                             zan_error_word& error) {
  done = 0;
  if (!Admit(address, count, error)) return;
  if (map == 0) {
    // Comparing the address first keeps the subtraction from wrapping. Reading 8 bytes at 4092
    // delivers 4 and, with no other error set, ends in ZAN_ERR_DEVICE_DATA.
    if (address < kMemorySize) {
      done = static_cast<uint16_t>(count < kMemorySize - address ? count : kMemorySize - address);
      if (done) std::memcpy(buf, memory_ + address, done);
    }
  } else if (map == ZAN_MAP_ACCESS_HW && address == 0) {
    zan_ecf_name_info record;
    zan_set_text(record.name, "DummyDevice");
    zan_set_text(record.provider, ZAN_VENDOR_NAME);
    record.version[0] = 1;
    record.version[1] = 0;
    zan_set_text(record.build_date, ZAN_SERVER_BUILD_DATE);
    uint8_t bytes[ZAN_ECF_NAME_INFO_SIZE];
    zan_encode_ecf_name_info(record, bytes);
    done = static_cast<uint16_t>(count < ZAN_ECF_NAME_INFO_SIZE ? count : ZAN_ECF_NAME_INFO_SIZE);
    if (done) std::memcpy(buf, bytes, done);
  } else {
    error |= ZAN_ERR_DEVICE_ACCESS;
  }
  if (done != count && error == 0) error = ZAN_ERR_DEVICE_DATA;
}

void CZsSelDummyDevice::Write(uint8_t, uint8_t map, uint32_t address, uint16_t count, const uint8_t* buf,
                              uint16_t& done, zan_error_word& error) {
  done = 0;
  if (!Admit(address, count, error)) return;
  // Map 0 alone is writable; the name record that Read serves is not. Writes past the end are cut
  // short as reads are.
  if (map == 0) {
    if (address < kMemorySize) {
      done = static_cast<uint16_t>(count < kMemorySize - address ? count : kMemorySize - address);
      if (done) std::memcpy(memory_ + address, buf, done);
    }
  } else {
    error |= ZAN_ERR_DEVICE_ACCESS;
  }
  if (done != count && error == 0) error = ZAN_ERR_DEVICE_DATA;
}
