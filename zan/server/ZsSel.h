// The device-slot interface of the server: what the execution layer and the list engine ask
// of one device slot. The dummy device implements it, and so does each probe slot.
#pragma once

#include <cstdint>
#include <cstdio>

#include "zan/include/ZanProtocol.h"
#include "zan/probe/ZanSimHost.h"

class CZsGel;

// One plain read or write of a list packet, as the list engine announces it before the packet
// runs (data: what a write writes).
struct zan_packet_access {
  bool write;
  uint8_t map;
  uint32_t address;
  uint16_t count;
  const uint8_t* data;
};

// Every operation ORs its error classes into (or sets) the given error word; none throws.
class CZsSel {
 public:
  virtual ~CZsSel() = default;
  // The slot talks to an HDL simulator at that host.
  virtual void SetSimHost(const zan_sim_host& host) = 0;
  // Prepares the slot; called when the broker has identified itself.
  virtual void Init(uint8_t slot_index, std::FILE* trace, CZsGel* record) = 0;
  // Releases the slot's device at server shutdown.
  virtual void Exit() = 0;
  virtual void ConnectToDevice(uint8_t sel, zan_device_info& info, zan_error_word& error) = 0;
  virtual void DisconnectDevice(uint8_t sel, zan_error_word& error) = 0;
  // `key` points at the key words of the init request (its offset 8): four words, or a key type
  // word and eight words.
  virtual void InitDevice(uint8_t sel, const uint32_t* key, uint32_t option, zan_error_word& error) = 0;
  // Upper 32 address bits for the following accesses.
  virtual void SetAddrHigh(uint8_t sel, uint32_t high, zan_error_word& error) = 0;
  virtual void Read(uint8_t sel, uint8_t map, uint32_t address, uint16_t count, uint8_t* buf, uint16_t& done,
                    zan_error_word& error) = 0;
  virtual void Write(uint8_t sel, uint8_t map, uint32_t address, uint16_t count, const uint8_t* buf,
                     uint16_t& done, zan_error_word& error) = 0;
  // The message channel: 0, or 3 when not available or already open.
  // The plain accesses a packet starts with, before they run, and the packet's end: a device may
  // run them as one probe batch and answer the Read and Write calls that follow from it.
  virtual void BeginPacket(uint8_t, const zan_packet_access*, size_t) {}
  // More accesses that run after those announced, before the end.
  virtual void AddToPacket(uint8_t, const zan_packet_access*, size_t) {}
  virtual void EndPacket(uint8_t) {}
  // True when the device takes the accesses of several packets announced together.
  virtual bool TakesListsTogether(uint8_t) { return false; }
  virtual int ChannelOpen(uint8_t record[48]) = 0;
  virtual int ChannelClose() = 0;
  virtual int ChannelReset() = 0;
  virtual int ChannelSendMsg(uint32_t kind, const uint8_t* data, uint32_t length) = 0;
  // Copies the slot's error record (268 bytes).
  virtual void GetErrorInfo(uint8_t dest[268]) = 0;
};
