// The family interface of a device slot: the part that knows one controller family's debug
// interface. It tells whether the device still answers, resets and prepares it, and turns reads
// and writes of the device's address maps into operations of the device access object.
//
// The device slot (CLomaSel) holds exactly one family interface at a time, chosen by the
// device's JTAG ID; until a device is identified it holds the default interface, which answers
// everything in a family-neutral way.
//
// Operations answer device access statuses (JouDeviceAccess.h): 0, 0xE001 (probe lost: the slot
// closes the access), 0xE002 (not supported), and the reply codes the family handles itself.
// The slot maps each status into the error word. The status byte of Init, Read and Write
// carries the low error classes: DEVICE_RESET (1) when the operation reset the device,
// DEVICE_LOCKED (2), DEVICE_ACCESS (4), DEVICE_DATA (8); a family ORs bits into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CJouDeviceAccess;

// Status byte bits (the low classes of the error word).
constexpr uint8_t SEL_STATUS_RESET = 0x01;
constexpr uint8_t SEL_STATUS_LOCKED = 0x02;
constexpr uint8_t SEL_STATUS_ACCESS = 0x04;
constexpr uint8_t SEL_STATUS_DATA = 0x08;

// Init option bits every family knows: reset the device; keep the core halted after the reset
// (with SEL_INIT_RESET, option 6); use the default interface for this init (the slot's concern).
constexpr uint32_t SEL_INIT_RESET = 0x002;
constexpr uint32_t SEL_INIT_HALT = 0x004;
constexpr uint32_t SEL_INIT_DEFAULT_IF = 0x100;

// The option map: addresses the slot does not serve itself reach the family's Read and Write
// with this map; unknown ones answer DEVICE_ACCESS in the status byte.
constexpr uint8_t SEL_OPTION_MAP = 132;

struct zan_packet_access;

class CSelDevIf {
 public:
  virtual ~CSelDevIf() = default;

  // 0: the slot's open device access; a family reads the device's ID and sets up its state here.
  virtual void SetDeviceAccess(CJouDeviceAccess* access) = 0;
  // 1: present = a device answers; changed = it is not the device the interface was set up for.
  virtual uint32_t Identify(uint8_t* present, uint8_t* changed) = 0;
  // 2: prepares the device for access; `key` is null or the client's device key (four words),
  // `option` the init option word.
  virtual uint32_t Init(const uint32_t* key, uint32_t option, uint8_t* status) = 0;
  // 3, 4: an access of `count` bytes of address map `map`; `done` gets the bytes done.
  virtual uint32_t Read(uint8_t map, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done,
                        uint8_t* status) = 0;
  virtual uint32_t Write(uint8_t map, uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done,
                         uint8_t* status) = 0;
  // 5: the text naming the device or its family.
  virtual const char* GetDeviceName() = 0;
  // 6: maps 0 .. count-1 are the device's address maps.
  virtual uint32_t GetMapCount(uint32_t* count) = 0;
  // 7: the device's second identification word (0 where the family has none).
  virtual uint32_t GetId1() = 0;
  // 8: true (and the value, in microseconds) when the family keeps a post-reset delay.
  virtual bool GetPostResetDelay(uint32_t* value) = 0;
  // 9: true when the family keeps a post-reset delay and took the value.
  virtual bool SetPostResetDelay(uint32_t value) = 0;
  // 10, 11: the plain accesses a packet starts with, before they run, and the packet's end (see
  // CZsSel::BeginPacket); nothing by default.
  virtual void BeginPacket(const zan_packet_access*, size_t) {}
  virtual void AddToPacket(const zan_packet_access*, size_t) {}
  virtual void EndPacket() {}
  // True when the device takes the accesses of several packets announced together (BeginPacket
  // with the lists a client sent one after another, AddToPacket with those that arrived since);
  // a device that runs a packet's batch at once takes each packet's start on its own.
  virtual bool TakesListsTogether() const { return false; }
};

// The interface of a slot whose device is not identified (or of no family the server knows).
// It holds only the device access pointer.
class CSelDevIfDefault : public CSelDevIf {
 public:
  void SetDeviceAccess(CJouDeviceAccess* access) override { access_ = access; }
  // Returns 0 and leaves both outputs as they are.
  uint32_t Identify(uint8_t* present, uint8_t* changed) override;
  // Option bit 2: pulses the device reset line for 10 ms and reports DEVICE_RESET.
  uint32_t Init(const uint32_t* key, uint32_t option, uint8_t* status) override;
  // Not supported (0xE002).
  uint32_t Read(uint8_t map, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done,
                uint8_t* status) override;
  uint32_t Write(uint8_t map, uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done,
                 uint8_t* status) override;
  // "Device has no ID register" or "Unknown Device".
  const char* GetDeviceName() override;
  uint32_t GetMapCount(uint32_t* count) override;
  uint32_t GetId1() override { return 0; }
  bool GetPostResetDelay(uint32_t*) override { return false; }
  bool SetPostResetDelay(uint32_t) override { return false; }

 private:
  CJouDeviceAccess* access_ = nullptr;
};

// The family interface classes a slot chooses from by the device's JTAG ID.
enum class SelFamily : uint8_t {
  Default,   // CSelDevIfDefault, embedded in the slot
  Zr,        // newer 32-bit devices
  ZrPemrel,  // older 32-bit and the 16-bit devices
  Bravel,    // 8-bit devices
  Sarn,      // Cortex-M devices
  Count,     // the number of classes, not a class
};
// The class for a JTAG ID: by the family code of the ID, and for the 32-bit family by its
// derivative compared with the reference part's (the tables of SelDevIfFamilies.cpp, where a
// family interface gets its lines).
SelFamily sel_family_of_id(uint32_t jtagId);
// A new family interface of that class, owned by the caller; null for SelFamily::Default and for
// a class this server is built without (the slot then keeps the default interface).
std::unique_ptr<CSelDevIf> sel_new_family_interface(SelFamily family);
