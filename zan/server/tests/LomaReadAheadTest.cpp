// LOMA with the simulated Cortex-M board: list packets that a client sends one after another
// without waiting for the answers. LOMA takes the ones that have arrived together and the device
// runs their accesses in few probe batches; every packet is still answered on its own, in order,
// and with the answer it gets when it is sent alone. The packets go out in one send on a plain
// protocol connection, so that they have all arrived when LOMA reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zan/server/tests/LomaMakerBoard.h"
#include "zan/server/tests/LomaTestClient.h"

namespace {

constexpr uint32_t kRam = 0x20000000;
constexpr uint16_t kKiB = 1024;
constexpr uint8_t kWrite32 = ZAN_TRA_W | ZAN_TRA_WIDTH_32;
constexpr uint8_t kRead32 = ZAN_TRA_R | ZAN_TRA_WIDTH_32;

class LomaReadAhead : public LomaCortexBoard {
 protected:
  void SetUp() override {
    LomaCortexBoard::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(connectError, 0u);
    ASSERT_EQ(Init(ZAN_DIO_RESET_AND_HALT, apipeer::kZeroKey), 0u);
    // A second session on the same probe slot, bound to it without connecting again.
    const zan_server_info server = Server();
    ASSERT_TRUE(raw.Open(static_cast<uint16_t>(std::stoi(zan_text(server.port)))));
    ASSERT_EQ(raw.Identify("read ahead"), 0u);
    ASSERT_EQ(raw.Connect(ZAN_PORT_JTAG, 0, 0, 1), 0u);
  }

  uint64_t RoundTrips() { return std::stoull(StateField(Control("state"), "round_trips")); }

  // One list packet of one transaction (a write's bytes from `data`), list id `id`.
  std::vector<uint8_t> Packet(uint8_t id, uint8_t type, uint32_t address, uint16_t count, const uint8_t* data) {
    std::vector<uint8_t> p(ZAN_MAX_PACKET_SIZE);
    zan_list_builder b(p.data(), p.size(), {raw.index, id, 0, 0, 0});
    EXPECT_TRUE(b.Add({type, 0, count, address, type == kWrite32 ? data : nullptr, 0}));
    p.resize(b.Finish());
    return p;
  }
  // Sends the packets in one send, or one by one with each answer awaited; the answers in the
  // order they came.
  std::vector<std::vector<uint8_t>> Run(const std::vector<std::vector<uint8_t>>& packets, bool together) {
    std::vector<std::vector<uint8_t>> answers;
    std::vector<uint8_t> all;
    for (const auto& p : packets) all.insert(all.end(), p.begin(), p.end());
    if (together) {
      EXPECT_TRUE(raw.Send(all.data(), all.size()));
    }
    for (const auto& p : packets) {
      if (!together) {
        EXPECT_TRUE(raw.Send(p.data(), p.size()));
      }
      if (!raw.Receive()) {
        ADD_FAILURE() << "no answer";
        break;
      }
      answers.emplace_back(raw.buf, raw.buf + raw.size);
    }
    return answers;
  }
  // 8 KiB written in eight packets, then read back in eight.
  std::vector<std::vector<uint8_t>> WritesAndReads(const std::vector<uint8_t>& data) {
    std::vector<std::vector<uint8_t>> packets;
    for (uint8_t k = 0; k < 16; ++k) {
      const uint32_t at = (k % 8) * kKiB;
      packets.push_back(
          Packet(static_cast<uint8_t>(k + 1), k < 8 ? kWrite32 : kRead32, kRam + 0x1000 + at, kKiB, data.data() + at));
    }
    return packets;
  }
  void ClearRam() {
    const std::vector<uint8_t> zeros(kKiB);
    std::vector<std::vector<uint8_t>> packets;
    for (uint8_t k = 0; k < 8; ++k)
      packets.push_back(Packet(100, kWrite32, kRam + 0x1000 + k * kKiB, kKiB, zeros.data()));
    Run(packets, false);
    ASSERT_EQ(Peek(kRam + 0x1000, 8 * kKiB), std::vector<uint8_t>(8 * kKiB));
  }

  lomatest::Client raw;
};

// List id, error byte and the one result (status, error, done) of a list answer, and its data.
std::string Describe(const std::vector<uint8_t>& answer) {
  zan_list_reply_reader r;
  zan_wire_result res;
  if (!r.Open(answer.data(), answer.size()) || !r.Next(res)) return "not a list answer";
  return "list " + std::to_string(r.header().list_id) + " error " + std::to_string(r.header().error) + " result " +
         std::to_string(res.status) + "/" + std::to_string(res.error) + "/" + std::to_string(res.done);
}

}  // namespace

// Lists sent together: answered one by one in the order they came, a function execution among
// them in its place, with the bytes they get alone, and with fewer probe round trips than
// packets; lists sent one at a time are served as ever, one round trip each.
TEST_F(LomaReadAhead, ListsSentTogetherAreAnsweredInOrderAsAlone) {
  const std::vector<uint8_t> data = Pattern(8 * kKiB, 5);
  const std::vector<std::vector<uint8_t>> packets = WritesAndReads(data);

  const uint64_t before = RoundTrips();
  const std::vector<std::vector<uint8_t>> together = Run(packets, true);
  const uint64_t grouped = RoundTrips() - before;
  EXPECT_EQ(Peek(kRam + 0x1000, 8 * kKiB), data);
  ASSERT_EQ(together.size(), packets.size());
  for (size_t k = 0; k < together.size(); ++k) {
    EXPECT_EQ(Describe(together[k]), "list " + std::to_string(k + 1) + " error 0 result " +
                                         std::to_string(k < 8 ? 0 : ZAN_RES_DATA_FOLLOWS) + "/0/1024")
        << k;
    if (k >= 8) {
      EXPECT_TRUE(std::equal(data.begin() + (k - 8) * kKiB, data.begin() + (k - 7) * kKiB, together[k].end() - kKiB))
          << k;
    }
  }
  EXPECT_LT(grouped, 8u);

  ClearRam();
  const uint64_t start = RoundTrips();
  const std::vector<std::vector<uint8_t>> alone = Run(packets, false);
  EXPECT_EQ(RoundTrips() - start, 16u);
  EXPECT_EQ(alone, together);
  EXPECT_EQ(Peek(kRam + 0x1000, 8 * kKiB), data);

  // A function execution between lists is answered between their answers.
  uint8_t fexec[ZAN_MAX_PACKET_SIZE];
  std::vector<std::vector<uint8_t>> mixed(packets.begin(), packets.begin() + 3);
  mixed.emplace_back(fexec, fexec + zan_encode_fexec({raw.index, 1, 16, 0, nullptr}, fexec, sizeof fexec));
  mixed.insert(mixed.end(), packets.begin() + 8, packets.begin() + 11);
  const std::vector<std::vector<uint8_t>> answers = Run(mixed, true);
  ASSERT_EQ(answers.size(), mixed.size());
  for (size_t k : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(answers[k], together[k < 3 ? k : k + 4]) << k;
  zan_fexec_reply reply;
  EXPECT_TRUE(zan_decode_fexec_reply(answers[3].data(), answers[3].size(), reply));
}

// A bus fault inside the lists taken together: the failed write (and the read of the same word)
// reports as it does alone, the lists after it run on their own with the same answers, and the
// RAM ends the same. Faults in the first probe batch and in the second.
TEST_F(LomaReadAhead, AFailedEntryAmongListsTakenTogetherRunsAsAlone) {
  const std::vector<uint8_t> data = Pattern(8 * kKiB, 9);
  const std::vector<std::vector<uint8_t>> packets = WritesAndReads(data);
  for (const uint32_t faulty : {3u, 5u}) {
    SCOPED_TRACE(faulty);
    const uint32_t address = kRam + 0x1000 + faulty * kKiB + 0x100;
    std::vector<std::vector<uint8_t>> answers[2];
    std::vector<uint8_t> ram[2];
    for (const bool together : {true, false}) {
      ClearRam();
      ASSERT_EQ(Control("fault bus-fault " + std::to_string(address) + " 4").rfind("ok", 0), 0u);
      answers[together] = Run(packets, together);
      ASSERT_EQ(Control("fault bus-fault clear").rfind("ok", 0), 0u);
      ram[together] = Peek(kRam + 0x1000, 8 * kKiB);
    }
    ASSERT_EQ(answers[1].size(), packets.size());
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(ram[1], ram[0]);
    for (size_t k = 0; k < packets.size(); ++k) {
      const std::string d = Describe(answers[1][k]);
      EXPECT_EQ(d.find(" error 0 ") == std::string::npos, k % 8 == faulty) << k << " " << d;
    }
    // The writes after the failed one arrived.
    for (uint32_t k = faulty + 1; k < 8; ++k)
      EXPECT_EQ(std::vector<uint8_t>(ram[1].begin() + k * kKiB, ram[1].begin() + (k + 1) * kKiB),
                std::vector<uint8_t>(data.begin() + k * kKiB, data.begin() + (k + 1) * kKiB))
          << k;
  }
}

// A list that breaks the rules (a fill larger than the server's pattern buffer) among lists sent
// together is refused as a whole, as alone: its write never reaches the RAM, while the lists
// before and after it run.
TEST_F(LomaReadAhead, AListThatBreaksTheRulesAmongThemRunsNothing) {
  const std::vector<uint8_t> data = Pattern(2 * kKiB, 11);
  const uint8_t word[4] = {1, 2, 3, 4};
  ClearRam();
  std::vector<uint8_t> bad(ZAN_MAX_PACKET_SIZE);
  zan_list_builder b(bad.data(), bad.size(), {raw.index, 2, 0, 0, 0});
  ASSERT_TRUE(b.Add({kWrite32, 0, 4, kRam + 0x1400, word, 0}));
  ASSERT_TRUE(b.Add({ZAN_TRA_FILL, 0, 2 * ZAN_FILL_BUFFER_SIZE, kRam + 0x1800, nullptr, 0x55555555}));
  bad.resize(b.Finish());
  const std::vector<std::vector<uint8_t>> answers = Run({Packet(1, kWrite32, kRam + 0x1000, kKiB, data.data()), bad,
                                                         Packet(3, kWrite32, kRam + 0x1C00, kKiB, data.data() + kKiB)},
                                                        true);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(Describe(answers[0]), "list 1 error 0 result 0/0/1024");
  zan_word_packet refused;
  ASSERT_TRUE(zan_decode_word_packet(answers[1].data(), answers[1].size(), ZAN_PKTDSC_FATAL_ERROR, refused));
  EXPECT_NE(refused.word & ZAN_ERR_LIST_RULE, 0u);
  EXPECT_EQ(Describe(answers[2]), "list 3 error 0 result 0/0/1024");
  EXPECT_EQ(Peek(kRam + 0x1000, kKiB), std::vector<uint8_t>(data.begin(), data.begin() + kKiB));
  EXPECT_EQ(Peek(kRam + 0x1400, kKiB), std::vector<uint8_t>(kKiB));
  EXPECT_EQ(Peek(kRam + 0x1800, kKiB), std::vector<uint8_t>(kKiB));
  EXPECT_EQ(Peek(kRam + 0x1C00, kKiB), std::vector<uint8_t>(data.begin() + kKiB, data.end()));
}
