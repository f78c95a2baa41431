// LOMA with the maker's parts on their single XWP pin, end to end through the device access
// client library only: krvsim plays an XWP-only probe (zr-newer-xwp.ini, fennic-xwp.ini) or a
// probe with both wires (zr-newer-zs.ini), and the target's UART on the same pin.
#include <gtest/gtest.h>

#include <vector>

#include "zan/server/LomaSelOptions.h"
#include "sim/SerialTarget.h"
#include "zan/server/tests/LomaMakerBoard.h"

namespace {

constexpr uint32_t kXwpPart = 0x0165C083;  // placeholders.ini xwp_parts
constexpr uint32_t kXwpRam = 0xD0000000;
constexpr uint32_t kXwpKey[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
constexpr uint32_t kXwpResetAndHalt = 6;

class LomaXwp : public LomaMakerBoard {
 protected:
  const char* Board() override { return "zr-newer-xwp.ini"; }
  std::string State(const char* key) { return StateField(Control("state"), key); }
  // `size` bytes written on `map` in lists of 4 KiB entries (each entry's count checked),
  // compared with krvsim's memory, read back.
  void RoundTrip(uint8_t map, uint32_t address, uint32_t size, uint8_t seed) {
    std::vector<uint8_t> data = Pattern(size, seed), back(size);
    std::vector<zan_transaction> writes, reads;
    for (uint32_t off = 0; off < size; off += 0x1000) {
      std::vector<uint8_t> unused;
      zan_transaction w = Entry(ZAN_TRA_W, map, address + off, unused);
      w.count = 0x1000;
      w.data = data.data() + off;
      zan_transaction r = w;
      r.operation = ZAN_TRA_R;
      r.data = back.data() + off;
      writes.push_back(w);
      reads.push_back(r);
    }
    ASSERT_EQ(Exchange(writes), 0u);
    for (const auto& t : writes) EXPECT_EQ(t.done, 0x1000);
    EXPECT_EQ(Peek(address, size), data);
    ASSERT_EQ(Exchange(reads), 0u);
    EXPECT_EQ(back, data);
  }
  zan_error_word Option(uint8_t op, uint32_t address, std::vector<uint8_t>& data, uint16_t* done = nullptr) {
    return Access(op, ZAN_MAP_ACCESS_HW, address, data, done);
  }
  static std::vector<uint8_t> Word(uint32_t v) {
    std::vector<uint8_t> w(4);
    zan_put_u32(w.data(), v);
    return w;
  }
};

class LomaZs : public LomaXwp {
 protected:
  const char* Board() override { return "zr-newer-zs.ini"; }
};

class LomaFennicXwp : public LomaXwp {
 protected:
  const char* Board() override { return "fennic-xwp.ini"; }
};

// The port asleep on its pin: nothing is found, and the pin can go to the target's UART.
class LomaXwpUart : public LomaXwp {
 protected:
  std::string Extra() override { return "[xwp]\nxwp_wake=required\n"; }
};

// The serial target on the pin (skiff-fennic-pin.ini): its bootstrap loader and compact monitor
// answer the UART channel.
class LomaSerialPin : public LomaXwpUart {
 protected:
  const char* Board() override { return "skiff-fennic-pin.ini"; }
};

}  // namespace

TEST_F(LomaXwp, InitAndRamOnBothMapsOverXwp) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(info.id0, kXwpPart);
  EXPECT_EQ(zan_text(info.name), "Zircel-Family");
  EXPECT_NE(info.maps[1], 0);
  EXPECT_EQ(Init(kXwpResetAndHalt, kXwpKey), 0u);
  EXPECT_EQ(State("core32"), "halted");
  EXPECT_EQ(State("locked"), "0");
  RoundTrip(0, kXwpRam, 0x10000, 3);
  RoundTrip(1, kXwpRam, 0x10000, 7);
  EXPECT_EQ(State("tck_hz"), "6000000");
}

TEST_F(LomaXwp, AMissingAcknowledgeGivesDeviceDataAndTheNextReadWorks) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kXwpResetAndHalt, kXwpKey), 0u);
  ASSERT_EQ(Control("poke 0xD0000100 a1b2c3d4"), "ok");
  std::vector<uint8_t> data(4);
  ASSERT_EQ(Control("fault io-no-ack 1"), "ok");
  EXPECT_EQ(Access(ZAN_TRA_R, 0, kXwpRam + 0x100, data) & ZAN_ERR_DEVICE_DATA, ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(Access(ZAN_TRA_R, 0, kXwpRam + 0x100, data), 0u);
  EXPECT_EQ(data, (std::vector<uint8_t>{0xa1, 0xb2, 0xc3, 0xd4}));
  // A lost reply on the pin: the same, and the read after it works.
  ASSERT_EQ(Control("fault xwp-silent 1"), "ok");
  EXPECT_NE(Access(ZAN_TRA_R, 0, kXwpRam + 0x100, data), 0u);
  EXPECT_EQ(Access(ZAN_TRA_R, 0, kXwpRam + 0x100, data), 0u);
  EXPECT_EQ(data, (std::vector<uint8_t>{0xa1, 0xb2, 0xc3, 0xd4}));
}

TEST_F(LomaZs, FoundOnQlkThenWorksOnXwp) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(info.id0, kXwpPart);
  EXPECT_EQ(State("xwp_awake"), "1");
  ASSERT_EQ(Init(kXwpResetAndHalt, kXwpKey), 0u);
  EXPECT_EQ(State("core32"), "halted");
  ASSERT_EQ(Control("trace xwp").rfind("ok", 0), 0u);
  RoundTrip(0, kXwpRam, 0x4000, 11);
  // The family interface writes word by word on the single pin (block words are the two-pin
  // wire's): the writes went over XWP.
  EXPECT_NE(Trace().find("[xwp] telegram 8 with 36 data bits"), std::string::npos);
}

TEST_F(LomaFennicXwp, TheOlderFamilyOverXwp) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(info.id0, 0x1501A083u);
  EXPECT_EQ(Init(kXwpResetAndHalt, apipeer::kZeroKey), 0u);
  EXPECT_EQ(State("core"), "halted");
  const std::vector<uint8_t> data = Pattern(0x1000, 5);
  std::vector<uint8_t> out = data, back(data.size());
  uint16_t done = 0;
  ASSERT_EQ(Access(ZAN_TRA_W, 0, 0xFF8000, out, &done), 0u);
  EXPECT_EQ(done, data.size());
  EXPECT_EQ(Peek(0xFF8000, 0x1000), data);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0xFF8000, back, &done), 0u);
  EXPECT_EQ(back, data);
}

TEST_F(LomaXwpUart, UartOperationsMoveBytesToAndFromTheTarget) {
  EXPECT_NE(connectError, 0u);
  std::vector<uint8_t> any = Word(0);
  ASSERT_EQ(Option(ZAN_TRA_W, LOMA_OPT_UART_ENABLE, any), 0u);
  std::vector<uint8_t> config = Word(150u << 16 | 100);  // 100 kbaud, a window of 150 bit times
  ASSERT_EQ(Option(ZAN_TRA_W, LOMA_OPT_UART_CNTRL, config), 0u);
  std::vector<uint8_t> back(4);
  ASSERT_EQ(Option(ZAN_TRA_R, LOMA_OPT_UART_CNTRL, back), 0u);
  EXPECT_EQ(zan_get_u32(back.data()), 150u << 16 | 100);

  ASSERT_EQ(Control("uart-reply 48656c6c6f"), "ok");
  std::vector<uint8_t> command = {'A', 'T', '\r'};
  uint16_t done = 0;
  ASSERT_EQ(Option(ZAN_TRA_W, LOMA_OPT_UART_TRM, command, &done), 0u);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(State("uart_rx"), "41540D");
  std::vector<uint8_t> received(5);
  ASSERT_EQ(Option(ZAN_TRA_R, LOMA_OPT_UART_RCV, received, &done), 0u);
  EXPECT_EQ(received, (std::vector<uint8_t>{'H', 'e', 'l', 'l', 'o'}));

  std::vector<uint8_t> brk = Word(20);
  ASSERT_EQ(Option(ZAN_TRA_W, LOMA_OPT_UART_SYNC_BREAK, brk), 0u);
  EXPECT_EQ(State("uart_breaks"), "1");

  // A window of 40 bit times holds the first three bytes of a ten-byte answer: a receive of ten
  // gets those three (a short count: DEVICE_DATA).
  config = Word(40u << 16 | 100);
  ASSERT_EQ(Option(ZAN_TRA_W, LOMA_OPT_UART_CNTRL, config), 0u);
  ASSERT_EQ(Control("uart-reply 30313233343536373839"), "ok");
  std::vector<uint8_t> one = {'?'};
  ASSERT_EQ(Option(ZAN_TRA_W, LOMA_OPT_UART_TRM, one, &done), 0u);
  received.assign(10, 0);
  EXPECT_EQ(Option(ZAN_TRA_R, LOMA_OPT_UART_RCV, received, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(std::vector<uint8_t>(received.begin(), received.begin() + done), (std::vector<uint8_t>{'0', '1', '2'}));
  ASSERT_EQ(Option(ZAN_TRA_W, LOMA_OPT_UART_DISABLE, any), 0u);
  EXPECT_EQ(State("uart_errors"), "0");
}

TEST_F(LomaSerialPin, TheBootstrapLoaderAndMonitorAnswerTheUartChannel) {
  std::vector<uint8_t> any = Word(0);
  ASSERT_EQ(Option(ZAN_TRA_W, LOMA_OPT_UART_ENABLE, any), 0u);
  std::vector<uint8_t> config = Word(150u << 16 | 100);  // 100 kbaud, a window of 150 bit times
  ASSERT_EQ(Option(ZAN_TRA_W, LOMA_OPT_UART_CNTRL, config), 0u);
  auto ask = [&](std::vector<uint8_t> bytes, size_t n, std::vector<uint8_t>* answer) {
    uint16_t done = 0;
    EXPECT_EQ(Option(ZAN_TRA_W, LOMA_OPT_UART_TRM, bytes, &done), 0u);
    answer->assign(n, 0);
    const zan_error_word e = Option(ZAN_TRA_R, LOMA_OPT_UART_RCV, *answer, &done);
    answer->resize(done);
    return e;
  };
  std::vector<uint8_t> answer;
  EXPECT_EQ(ask({0x00}, 1, &answer), 0u);
  EXPECT_EQ(answer, std::vector<uint8_t>{0xD5});
  EXPECT_EQ(State("serial"), "loader");
  // The loader and the monitor (the LOMA images of the board), then the monitor's 0xAA.
  std::string error;
  sim::Board board;
  sim::IniFile ini;
  ASSERT_TRUE(ini.Parse(BoardText(), &error)) << error;
  ASSERT_TRUE(board.FromIni(ini, &error)) << error;
  sim::SerialSetup setup;
  ASSERT_TRUE(setup.Parse(board, &error)) << error;
  ASSERT_EQ(ask(sim::SerialLoaderImage(setup, sim::SerialVariant::Loma), 0, &answer), 0u);
  EXPECT_EQ(ask(sim::SerialMonitorImage(setup, sim::SerialVariant::Loma), 1, &answer), 0u);
  EXPECT_EQ(answer, std::vector<uint8_t>{0xAA});
  EXPECT_EQ(ask({0x93}, 2, &answer), 0u);
  EXPECT_EQ(answer, (std::vector<uint8_t>{0xAA, 0xEA}));
  // A window of 15 bit times holds the first byte of the ping's two: the tail is lost.
  config = Word(15u << 16 | 100);
  ASSERT_EQ(Option(ZAN_TRA_W, LOMA_OPT_UART_CNTRL, config), 0u);
  EXPECT_EQ(ask({0x93}, 2, &answer), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(answer, std::vector<uint8_t>{0xAA});
  ASSERT_EQ(Option(ZAN_TRA_W, LOMA_OPT_UART_DISABLE, any), 0u);
}
