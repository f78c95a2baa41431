// The device handlers of the USB chip server: what a probe slot asks of the handler of the
// connected device's family. The default handler serves a slot while no device is identified
// or when the device's family has no handler of its own; the family handlers and the families they
// serve are the tables of ChipDevIfFamilies.cpp, the one place a family handler gets its lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zan/chipserver/JdaProbe.h"

class CChipDevIf {
 public:
  virtual ~CChipDevIf() = default;
  virtual uint32_t Attach(CJdaProbe* probe, uint32_t wireMode) = 0;
  // `id`: the ID known so far in, the device's ID out; `changed` when they differ.
  virtual uint32_t Detect(uint32_t* id, bool* identified, bool* changed) = 0;
  // `error`: the device error byte (DEVICE_RESET, DEVICE_LOCKED, DEVICE_ACCESS, DEVICE_DATA).
  virtual uint32_t InitDevice(const uint32_t* key, uint32_t option, uint8_t* error) = 0;
  virtual uint32_t Read(uint8_t map, uint32_t address, uint16_t count, uint8_t* buf, uint16_t* done,
                        uint8_t* error) = 0;
  virtual uint32_t Write(uint8_t map, uint32_t address, uint16_t count, const uint8_t* buf, uint16_t* done,
                         uint8_t* error) = 0;
  virtual const char* GetName() = 0;
  virtual uint32_t GetMapCount(uint32_t* count) = 0;
  virtual uint32_t GetId1() = 0;
  virtual bool GetResetTime(uint32_t* value) = 0;
  virtual bool SetResetTime(uint32_t value) = 0;
};

// Which handler serves a device: by the family of its ID in the supported table. `Count` is the
// number of kinds, not a kind.
enum class ChipHandlerKind { Default, Prav, Bravel, Count };
constexpr size_t kChipHandlerKinds = static_cast<size_t>(ChipHandlerKind::Count);
ChipHandlerKind zan_chip_handler_kind(uint32_t id);
// The device families served by a handler of their own, one row each; a family's parts reach it
// only when they carry the chip server's supported role (zan/common's device table).
struct ChipFamilyRow {
  uint32_t family;  // ZAN_FAMILY_*
  ChipHandlerKind kind;
};
const ChipFamilyRow* zan_chip_family_rows(size_t* count);
// A new family handler of that kind; null for Default and for a family this server is built
// without (the slot then keeps the default handler).
std::unique_ptr<CChipDevIf> zan_chip_new_handler(ChipHandlerKind kind);

// The default handler: reads the JTAG ID, names the device by its family, resets it through the
// reset line on request, and has no address maps.
class CChipDevIfDefault final : public CChipDevIf {
 public:
  uint32_t Attach(CJdaProbe* probe, uint32_t wireMode) override;
  uint32_t Detect(uint32_t* id, bool* identified, bool* changed) override;
  uint32_t InitDevice(const uint32_t* key, uint32_t option, uint8_t* error) override;
  uint32_t Read(uint8_t, uint32_t, uint16_t, uint8_t*, uint16_t*, uint8_t*) override { return JDA_NOT_AVAILABLE; }
  uint32_t Write(uint8_t, uint32_t, uint16_t, const uint8_t*, uint16_t*, uint8_t*) override {
    return JDA_NOT_AVAILABLE;
  }
  // The family text of the probe's ID: "Unknown Device" outside the server's family lists,
  // "Device has no ID register" for a device without one.
  const char* GetName() override;
  uint32_t GetMapCount(uint32_t* count) override {
    *count = 0;
    return JDA_OK;
  }
  uint32_t GetId1() override { return 0; }
  bool GetResetTime(uint32_t*) override { return false; }
  bool SetResetTime(uint32_t) override { return false; }

 private:
  CJdaProbe* probe_ = nullptr;
};
