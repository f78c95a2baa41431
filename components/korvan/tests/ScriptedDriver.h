// Test equipment: a flash driver played over the fake flash interface. It runs only when the
// RAM at the start address holds its image byte for byte (anything else never finishes), keeps
// every block it was sent, answers each command from a table (by default over its own flash
// array: erase, program from the transfer buffer, verify, CRC, read, empty test) and finishes
// after a number of polls, or never.
//
//   CScriptedDriver driver(intf, 0x20000000, image);   // intf holds RAM there
//   driver.init.w[4] = CAPS_PROGRAM;                     // Init's answer words 0 to 6
//   driver.pollsToFinish = 2;                            // two polls see it running
//   driver.answers[DRV_CHIP_ERASE] = [](FlashDrvParamBlock& b) { b.w[7] = 0x8009; };
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "components/korvan/engine/FlashDrvProtocol.h"
#include "components/korvan/tests/FakeFlashIntf.h"
#include "framework/base/system/ZEBCRCCalculator.h"

class CScriptedDriver {
 public:
  CScriptedDriver(CFakeFlashIntf& intf, ULONG entry, std::vector<BYTE> image)
      : m_intf(intf), m_entry(entry), m_image(std::move(image)) {
    init.w[0] = 0x400;           // TrBufSize
    init.SetPair(1, 0x20001000);  // TrBufStart
    init.w[3] = 0x10FF;          // bursts of 16, fill 0xFF
    init.w[4] = CAPS_CHIP_ERASE | CAPS_SECTOR_ERASE | CAPS_PROGRAM | CAPS_VERIFY | CAPS_READABLE | CAPS_CALC_CRC;
    m_intf.driver = [this](ULONG start, std::vector<BYTE>& bytes) { return Start(start, bytes); };
    m_intf.poll = [this](ULONG count, std::vector<BYTE>& answer) { return Poll(count, answer); };
  }

  // Init's answer words 0 to 6 (word 7 is 0).
  FlashDrvParamBlock init;
  // Answers by command, after the default handling of the command.
  std::map<USHORT, std::function<void(FlashDrvParamBlock&)>> answers;
  // Polls that see the driver running before it answers; -1: it never answers.
  int pollsToFinish = 0;
  // Bytes a monitor-mode read hands out in front of the block.
  std::vector<BYTE> readData;
  // The flash array: address -> byte; addresses outside read as erased (0xFF). Where the fake
  // interface holds memory, the flash is that memory (readable through the interface).
  std::map<ULONG, BYTE> flash;
  // What the driver was sent: every block and the data behind it (monitor mode).
  std::vector<FlashDrvParamBlock> commands;
  std::vector<std::vector<BYTE>> sentData;
  std::vector<ULONG> exchangeSizes;
  int polls = 0;

  BYTE Peek(ULONG address) const {
    const std::vector<BYTE> held = m_intf.Memory(address, 1);
    if (!held.empty()) return held[0];
    auto it = flash.find(address);
    return it == flash.end() ? 0xFF : it->second;
  }
  void Put(ULONG address, BYTE value) {
    if (!m_intf.Poke(address, {value})) flash[address] = value;
  }
  // The commands sent, in order.
  std::vector<USHORT> Codes() const {
    std::vector<USHORT> codes;
    for (const FlashDrvParamBlock& b : commands) codes.push_back(b.w[0]);
    return codes;
  }
  const FlashDrvParamBlock& Last(USHORT command) const {
    for (auto it = commands.rbegin(); it != commands.rend(); ++it)
      if (it->w[0] == command) return *it;
    static const FlashDrvParamBlock none;
    return none;
  }

 private:
  BOOL Start(ULONG start, std::vector<BYTE>& bytes) {
    exchangeSizes.push_back(static_cast<ULONG>(bytes.size()));
    if (start != m_entry || m_intf.Memory(start, static_cast<ULONG>(m_image.size())) != m_image) {
      m_running = false;
      m_never = true;
      return FALSE;
    }
    FlashDrvParamBlock block;
    block.FromBytes(bytes.data());
    commands.push_back(block);
    sentData.emplace_back(bytes.begin() + 16, bytes.end());
    m_never = false;
    m_answer = Answer(block, sentData.back());
    m_remaining = pollsToFinish;
    if (m_remaining != 0) {
      m_running = true;
      return FALSE;
    }
    m_answer.ToBytes(bytes.data());
    return TRUE;
  }

  BOOL Poll(ULONG count, std::vector<BYTE>& answer) {
    ++polls;
    if (m_never || !m_running || m_remaining < 0) return FALSE;
    if (--m_remaining > 0) return FALSE;
    m_running = false;
    answer.assign(16, 0);
    m_answer.ToBytes(answer.data());
    if (count > 16) {
      std::vector<BYTE> data(readData);
      data.resize(count - 16, 0);
      answer.insert(answer.begin(), data.begin(), data.end());
    }
    return TRUE;
  }

  FlashDrvParamBlock Answer(FlashDrvParamBlock b, const std::vector<BYTE>& data) {
    const ULONG trBuf = init.Pair(1);
    const USHORT preset = b.w[7];  // Program and Verify: the burst size
    b.w[7] = 0;
    switch (b.w[0]) {
      case DRV_INIT:
        for (int i = 0; i < 7; ++i) b.w[i] = init.w[i];
        break;
      case DRV_CHIP_ERASE:
        flash.clear();
        break;
      case DRV_CHIP_PROT:  // protect answers protected, disable answers unprotected
        b.w[0] = b.w[2] == 1 ? 1 : 0;
        break;
      case DRV_SECTOR_PROT:  // the query and the removal answer unprotected
        b.w[0] = b.w[5] == 1 ? 1 : 0;
        break;
      case DRV_SECTOR_ERASE:
        for (ULONG i = 0; i < b.Pair(5); ++i) Put(b.Pair(2) + i, 0xFF);
        break;
      case DRV_PROGRAM: {
        const ULONG length = b.w[4] * ULONG{preset};
        std::vector<BYTE> bytes = data.empty() ? m_intf.Memory(trBuf, length) : data;
        for (ULONG i = 0; i < length && i < bytes.size(); ++i) {
          const BYTE now = Peek(b.Pair(2) + i);
          if ((now & bytes[i]) != bytes[i]) {
            b.w[7] = DRV_ERR_CANT_PROGRAM;
            b.SetPair(2, b.Pair(2) + i);
            b.w[5] = bytes[i];
            b.w[6] = now;
            return Finish(b);
          }
          Put(b.Pair(2) + i, bytes[i]);
        }
        break;
      }
      case DRV_VERIFY: {
        const std::vector<BYTE> bytes = data.empty() ? m_intf.Memory(trBuf, b.w[4]) : data;
        USHORT differences = 0;
        for (ULONG i = 0; i < b.w[4] && i < bytes.size(); ++i)
          if (Peek(b.Pair(2) + i) != bytes[i]) ++differences;
        if (differences) {
          b.w[0] = differences;
          b.w[7] = DRV_VERIFY_DIFFERENCES;
        }
        break;
      }
      case DRV_CALC_CRC: {
        CZEBCRCCalculator crc(b.w[4]);
        crc.SetCRC(b.w[5]);
        const ULONG address = (ULONG{b.w[2]} << 16) | b.w[1];
        for (ULONG i = 0; i < b.w[3]; ++i) crc.AddByte(Peek(address + i));
        b.w[0] = static_cast<USHORT>(crc.GetCRC());
        break;
      }
      case DRV_READ: {
        std::vector<BYTE> bytes(b.w[4]);
        for (ULONG i = 0; i < b.w[4]; ++i) bytes[i] = Peek(b.Pair(2) + i);
        if (readData.empty()) m_intf.Poke(trBuf, bytes);
        break;
      }
      case DRV_TEST_EMPTY:
        for (ULONG i = 0; i < b.Pair(5); ++i)
          if (Peek(b.Pair(2) + i) != 0xFF) b.w[7] = DRV_ERR_NOT_ERASED;
        break;
      default:
        break;
    }
    return Finish(b);
  }

  FlashDrvParamBlock Finish(FlashDrvParamBlock& b) {
    auto it = answers.find(commands.back().w[0]);
    if (it != answers.end()) it->second(b);
    return b;
  }

  CFakeFlashIntf& m_intf;
  ULONG m_entry;
  std::vector<BYTE> m_image;
  FlashDrvParamBlock m_answer;
  int m_remaining = 0;
  bool m_running = false;
  bool m_never = false;
};
