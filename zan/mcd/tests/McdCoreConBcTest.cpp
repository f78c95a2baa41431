// The core connection base over a scripted fake client table that records every list: how
// transactions are cut into pieces and lists, the list limits and atomic sequences, the byte
// accounting of a failed read, client-library error words as MCD errors, and finding the access
// hardware again after it lost the device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zan/mcd/CoreConBc.h"
#include "zan/mcd/McdZanPort.h"
#include "zan/mcd/McdZanState.h"
#include "zan/mcd/tests/McdFakeClient.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

// The base with its fields set as an opened connection would have them.
class BcCon : public CCoreConBc {
 public:
  int opens = 0;
  McdStoredTrig stored[3];
  const McdStoredTrig* slots[MCD_ZAN_TRIG_SLOTS] = {};

  BcCon(zan_port* port, uint8_t width) {
    port_ = port;
    accessWidth_ = width;
    BcFillHw(hwRecord_);
    std::strcpy(coreInfo_.acc_hw, "ZAN JTAG SIM SIMJ0001");
    deviceId_ = 0x0411F083;
    for (int i = 0; i < 3; ++i) slots[5 + 2 * i] = &stored[i];
    trigSlots_ = slots;
  }
  mcd_return_et Open(zan_port*, const uint32_t*, uint32_t) override {
    ++opens;
    ClearError();
    return MCD_RET_ACT_NONE;
  }
  uint32_t CoreState() const { return state_.state; }
};

mcd_tx_st BcTx(uint64_t address, uint32_t accessType, uint8_t* data, uint32_t bytes, uint32_t options = 0) {
  mcd_tx_st tx{};
  tx.addr.address = address;
  tx.addr.addr_space_id = MCD_ZAN_RAW_MAP_SPACE;  // map 0
  tx.access_type = accessType;
  tx.options = options;
  tx.data = data;
  tx.num_bytes = bytes;
  return tx;
}

class McdCoreConBc : public ::testing::Test {
 protected:
  BcFakeClient fake;
  zan_api_table table = BcTable();
  BcPort port;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(20000);

  void SetUp() override {
    bcFake = &fake;
    mcd_zan_lib().table = &table;
  }
  void TearDown() override {
    mcd_zan_lib().table = nullptr;
    bcFake = nullptr;
  }
  std::vector<uint32_t> PieceSizes() const {
    std::vector<uint32_t> sizes;
    for (const auto& list : fake.lists)
      for (const zan_transaction& t : list) sizes.push_back(t.count);
    return sizes;
  }
  std::vector<size_t> ListLengths() const {
    std::vector<size_t> n;
    for (const auto& list : fake.lists) n.push_back(list.size());
    return n;
  }
  mcd_return_et Run(BcCon& con, std::vector<mcd_tx_st>& txs, uint32_t code = 0) {
    mcd_txlist_st list{txs.data(), static_cast<uint32_t>(txs.size()), 0};
    const mcd_return_et r = con.ExecuteTransactions(&list, code);
    lastOk = list.num_tx_ok;
    return r;
  }
  uint32_t lastOk = 0;
};

}  // namespace

TEST_F(McdCoreConBc, TransactionsAreCutIntoAlignedPieces) {
  struct Case {
    uint64_t address;
    uint32_t bytes;
    uint8_t width;
    std::vector<uint32_t> pieces;
  } cases[] = {
      {0x20000001, 7, 4, {1, 2, 4}},
      {0x20000000, 3000, 4, {1024, 1024, 952}},
      {0x20000000, 3003, 4, {1024, 1024, 952, 1, 1, 1}},
      {0x20000003, 2, 2, {1, 1}},
      {0x20000000, 6, 8, {2, 2, 2}},
      {0x20000005, 1030, 1, {1024, 6}},
  };
  for (const Case& c : cases) {
    fake.lists.clear();
    BcCon con(&port.port, c.width);
    std::vector<mcd_tx_st> txs{BcTx(c.address, MCD_TX_AT_W, buffer.data(), c.bytes)};
    EXPECT_EQ(Run(con, txs), 0u) << con.ErrorInfo().error_str;
    EXPECT_EQ(PieceSizes(), c.pieces) << c.bytes << " at " << c.address;
  }
  // Each piece: the write operation, the map, its address and its place in the host buffer.
  fake.lists.clear();
  BcCon con(&port.port, 4);
  std::vector<mcd_tx_st> txs{BcTx(0x1FFFFFFFFull, MCD_TX_AT_W, buffer.data(), 7)};
  txs[0].addr.addr_space_id = MCD_ZAN_RAW_MAP_SPACE | 5;
  ASSERT_EQ(Run(con, txs), 0u);
  ASSERT_EQ(fake.lists.size(), 1u);
  const auto& e = fake.lists[0];
  EXPECT_EQ(e[0].operation, ZAN_TRA_W);
  EXPECT_EQ(e[0].map, 5);
  EXPECT_EQ(e[0].address, 0xFFFFFFFFu);
  EXPECT_EQ(e[1].address, 0x00000000u);  // the carry goes to the upper half, not kept
  EXPECT_EQ(e[1].count, 4u);
  EXPECT_EQ(e[2].data, buffer.data() + 5);
  EXPECT_EQ(txs[0].num_bytes_ok, 7u);
}

TEST_F(McdCoreConBc, ListsEndAt32EntriesAt1024BytesAndBeforeAnAtomicSequence) {
  struct Case {
    std::vector<uint32_t> bytes;  // one 4-aligned transaction each
    std::vector<uint8_t> atomic;  // transactions marked atomic with the next
    std::vector<size_t> lists;
  } cases[] = {
      {std::vector<uint32_t>(33, 4), {}, {32, 1}},
      {{500, 500, 500}, {}, {2, 1}},
      // 12 bytes are counted for every entry before the newest: 1012 and 4 share a list.
      {{1012, 4}, {}, {2}},
      {{1000, 20, 4}, {}, {2, 1}},
      {{4, 4, 4, 4}, {1}, {1, 3}},
      {{4, 4, 4}, {0}, {3}},
  };
  for (const Case& c : cases) {
    fake.lists.clear();
    BcCon con(&port.port, 4);
    std::vector<mcd_tx_st> txs;
    uint32_t at = 0;
    for (size_t i = 0; i < c.bytes.size(); ++i) {
      bool atomic = false;
      for (uint8_t a : c.atomic) atomic = atomic || a == i;
      txs.push_back(
          BcTx(0x20000000 + at, MCD_TX_AT_R, buffer.data() + at, c.bytes[i], atomic ? MCD_TX_OPT_ATOMIC_WITH_NEXT : 0));
      at += c.bytes[i];
    }
    EXPECT_EQ(Run(con, txs), 0u) << con.ErrorInfo().error_str;
    EXPECT_EQ(ListLengths(), c.lists);
    EXPECT_EQ(lastOk, c.bytes.size());
  }
  // The atomic mark travels in the entry's status byte.
  EXPECT_EQ(fake.lists[0][0].status, ZAN_TRA_GROUP_MARK);
  EXPECT_EQ(fake.lists[0][1].status, 0);
}

TEST_F(McdCoreConBc, OversizedListsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    uint32_t count, bytes;
    uint64_t address;
  } cases[] = {
      {65, 4, 0x20000000},    // more than 64 transactions
      {5, 4000, 0x20000000},  // more than 16384 bytes
      {50, 14, 0x20000001},   // 300 pieces: more than the list block's 256 entries
  };
  for (const Case& c : cases) {
    fake.lists.clear();
    BcCon con(&port.port, 4);
    std::vector<mcd_tx_st> txs;
    for (uint32_t i = 0; i < c.count; ++i) txs.push_back(BcTx(c.address + 16 * i, MCD_TX_AT_W, buffer.data(), c.bytes));
    EXPECT_EQ(Run(con, txs), 3u);
    EXPECT_EQ(con.ErrorInfo().error_code, 8450u);
    EXPECT_STREQ(con.ErrorInfo().error_str, "Other error (no R/W failure) for a transaction of the txlist");
    EXPECT_TRUE(fake.lists.empty()) << c.count;
  }
  // 64 transactions of 14 bytes at +1 fit the byte and transaction limits but not the block.
  BcCon con(&port.port, 4);
  std::vector<mcd_tx_st> txs;
  for (uint32_t i = 0; i < 64; ++i) txs.push_back(BcTx(0x20000001 + 16 * i, MCD_TX_AT_W, buffer.data(), 14));
  EXPECT_EQ(Run(con, txs, 0x2102), 3u);
  EXPECT_TRUE(fake.lists.empty());
}

TEST_F(McdCoreConBc, AnAtomicSequenceCutByTheLimitsStillRunsAndIsReported) {
  for (bool byEntries : {true, false}) {
    fake.lists.clear();
    BcCon con(&port.port, 4);
    std::vector<mcd_tx_st> txs;
    if (byEntries) {
      for (uint32_t i = 0; i < 34; ++i)
        txs.push_back(
            BcTx(0x20000000 + 4 * i, MCD_TX_AT_W, buffer.data(), 4, i < 33 ? MCD_TX_OPT_ATOMIC_WITH_NEXT : 0));
    } else {
      txs.push_back(BcTx(0x20000000, MCD_TX_AT_W, buffer.data(), 2048, MCD_TX_OPT_ATOMIC_WITH_NEXT));
      txs.push_back(BcTx(0x20000800, MCD_TX_AT_W, buffer.data(), 4));
    }
    EXPECT_EQ(Run(con, txs), 3u);
    EXPECT_STREQ(con.ErrorInfo().error_str, "Too many transactions in atomic sequence");
    EXPECT_EQ(con.ErrorInfo().error_code, 8450u);
    EXPECT_GE(fake.lists.size(), 2u);
    EXPECT_EQ(lastOk, txs.size());  // the lists ran
  }
}

TEST_F(McdCoreConBc, AReadFailingInTheThirdTransactionCountsTheBytesDoneBeforeIt) {
  BcCon con(&port.port, 4);
  std::vector<mcd_tx_st> txs;
  for (uint32_t i = 0; i < 4; ++i) txs.push_back(BcTx(0x20000000 + 8 * i, MCD_TX_AT_R, buffer.data() + 8 * i, 8));
  fake.failAtByte = 16 + 3;
  mcd_txlist_st list{txs.data(), 4, 0};
  EXPECT_EQ(con.ExecuteTransactions(&list, 0), 3u);
  EXPECT_EQ(list.num_tx_ok, 2u);
  EXPECT_EQ(txs[1].num_bytes_ok, 8u);
  EXPECT_EQ(txs[2].num_bytes_ok, 3u);
  EXPECT_EQ(txs[3].num_bytes_ok, 0u);
  EXPECT_EQ(con.ErrorInfo().error_code, 8448u);
}

TEST_F(McdCoreConBc, ADeviceResetAloneIsAnEvent) {
  BcCon con(&port.port, 4);
  uint8_t data[4];
  std::vector<mcd_tx_st> txs{BcTx(0x20000000, MCD_TX_AT_R, data, 4)};
  fake.waitExtra = ZAN_ERR_DEVICE_RESET;
  EXPECT_EQ(Run(con, txs), 2u);
  EXPECT_EQ(con.ErrorInfo().error_events, 1u);
  EXPECT_EQ(con.ErrorInfo().error_code, 0u);
  EXPECT_STREQ(con.ErrorInfo().error_str, "No error occurred");

  // A reset reported by the first of three entries: every entry was done and counts.
  std::vector<mcd_tx_st> three;
  for (uint32_t i = 0; i < 3; ++i) three.push_back(BcTx(0x20000000 + 8 * i, MCD_TX_AT_R, buffer.data() + 8 * i, 8));
  fake.waitExtra = 0;
  fake.bytesSoFar = 0;
  fake.resetAtByte = 2;
  EXPECT_EQ(Run(con, three), 2u);
  EXPECT_EQ(lastOk, 3u);
  for (const mcd_tx_st& tx : three) EXPECT_EQ(tx.num_bytes_ok, 8u);
  EXPECT_EQ(con.ErrorInfo().error_events, 1u);
}

TEST_F(McdCoreConBc, ClientErrorWordsBecomeMcdErrors) {
  struct Case {
    zan_error_word e;
    uint8_t read;
    uint32_t code;
    uint32_t status, expectCode, events;
    const char* text;
  } cases[] = {
      {0, 1, 0, 0, 0, 0, ""},
      {1, 1, 0, 2, 0, 1, "No error occurred"},
      {2, 1, 0, 3, 6401, 0, "Device is locked"},
      {10, 1, 0, 3, 6401, 0, "Device is locked"},
      {4, 1, 0, 3, 6400, 0, nullptr},
      {8, 1, 0, 3, 8448, 0, nullptr},
      {8, 0, 0, 3, 8449, 0, nullptr},
      {9, 1, 0, 3, 8448, 1, nullptr},
      {8, 1, 0x2100, 3, 0x2100, 0, nullptr},
      {128, 1, 0, 3, 6400, 0, "Access to this address is restricted by reservation of another tool"},
      {12, 1, 0, 3, 6400, 0, "ZAN Error 0x0000000C"},
      {ZAN_ERR_TIMEOUT, 1, 0, 3, 513, 0, nullptr},
      {ZAN_ERR_CONNECTION | 1, 1, 0, 3, 512, 1, "ZAN Error 0x02000000"},
  };
  for (const Case& c : cases) {
    BcCon con(&port.port, 4);
    EXPECT_EQ(con.MapZanError(c.e, c.read, c.code), c.status) << c.e;
    EXPECT_EQ(con.ErrorInfo().error_code, c.expectCode) << c.e;
    EXPECT_EQ(con.ErrorInfo().error_events, c.events) << c.e;
    const char* text = c.text ? c.text : mcd_zan_error_text(c.expectCode);
    EXPECT_STREQ(con.ErrorInfo().error_str, text) << c.e;
  }
  // A time-out cancels the queued lists; an access hardware in native JTAG mode says so.
  BcCon con(&port.port, 4);
  fake.cancels = 0;
  con.MapZanError(ZAN_ERR_TIMEOUT, 1, 0);
  EXPECT_EQ(fake.cancels, 1);
  std::strcpy(port.device.name, "Native JTAG Mode");
  EXPECT_EQ(con.MapZanError(ZAN_ERR_SERVER_CORE, 1, 0), 3u);
  EXPECT_STREQ(con.ErrorInfo().error_str, "Access HW is in Native JTAG Mode");
  EXPECT_EQ(con.ErrorInfo().error_code, 6400u);
}

TEST_F(McdCoreConBc, ALostAccessHardwareIsFoundOnAnotherIndexOrReported) {
  BcCon con(&port.port, 4);
  fake.hwIndex = 2;  // unplugged and back on another index
  EXPECT_EQ(con.CheckConnection(0), 0u) << con.ErrorInfo().error_str;
  EXPECT_EQ(fake.mappedIndex, 2);
  EXPECT_EQ(fake.connects, 1);
  EXPECT_EQ(con.opens, 1);

  // A device access error runs the same check before it is mapped.
  EXPECT_EQ(con.MapZanError(ZAN_ERR_DEVICE_ACCESS, 1, 0), 3u);
  EXPECT_EQ(con.opens, 2);
  EXPECT_EQ(con.ErrorInfo().error_code, 6400u);

  // Another device behind the hardware: not re-opened, disconnected.
  fake.deviceId = 0x0402F083;
  const int disconnects = fake.disconnects;
  EXPECT_EQ(con.CheckConnection(0), 0u);
  EXPECT_EQ(con.opens, 2);
  EXPECT_EQ(fake.disconnects, disconnects + 2);

  fake.hwIndex = -1;
  EXPECT_EQ(con.MapZanError(ZAN_ERR_PORT_ACCESS, 1, 0x2102), 3u);
  EXPECT_STREQ(con.ErrorInfo().error_str, "Connection lost to ZAN JTAG SIM SIMJ0001");
  EXPECT_EQ(con.ErrorInfo().error_code, 0x2102u);
  EXPECT_EQ(con.CoreState(), 0u);
}

TEST_F(McdCoreConBc, SharedBodiesAnswerTriggersOverlaysAndResetClasses) {
  BcCon con(&port.port, 4);
  uint32_t num = 0, ids[4] = {};
  EXPECT_EQ(con.QryTrigSet(0, &num, ids), 0u);
  EXPECT_EQ(num, 3u);
  num = 4;
  EXPECT_EQ(con.QryTrigSet(1, &num, ids), 0u);
  EXPECT_EQ(num, 2u);
  EXPECT_EQ(ids[0], 0x51C00007u);
  EXPECT_EQ(ids[1], 0x51C00009u);

  mcd_trig_simple_core_st trig{};
  EXPECT_EQ(con.QryTrig(0x51C00000u + 1024, sizeof trig, &trig), 3u);
  EXPECT_STREQ(con.ErrorInfo().error_str, "Could not access trigger information");
  EXPECT_EQ(con.QryTrig(0x51C00005u, 63, &trig), 3u);
  EXPECT_EQ(con.ErrorInfo().error_code, MCD_ERR_RESULT_TOO_LONG);
  EXPECT_EQ(con.QryTrig(0x51C00005u, 64, &trig), 0u);

  EXPECT_EQ(con.QryActiveOverlays(0, &num, nullptr), 0u);
  EXPECT_EQ(num, 0u);
  uint32_t classes = 0;
  EXPECT_EQ(con.QryRstClasses(&classes), 0u);
  EXPECT_EQ(classes, 1u);
  EXPECT_EQ(con.ChlOpen(nullptr), 3u);
  EXPECT_EQ(con.ErrorInfo().error_code, 256u);
}

TEST_F(McdCoreConBc, AccessHelpersSendTheirFixedSequences) {
  port.state = 1;  // lists exchanged singly

  // The debug enable unlock: four alternating bytes, then the status read again in the same list.
  zan_error_word e = 0;
  mcd_zan_debug_enable(&port.port, &e);
  EXPECT_EQ(e, 0u);
  ASSERT_EQ(fake.exchanged.size(), 2u);
  ASSERT_EQ(fake.exchanged[1].size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fake.exchanged[1][i].address, 0xF0000478u);
    EXPECT_EQ(fake.exchanged[1][i].operation, ZAN_TRA_W | ZAN_TRA_WIDTH_32);
  }
  EXPECT_EQ(fake.exchanged[1][4].address, 0xF0000480u);
  EXPECT_EQ(fake.memory[0xF0000478], JOU_DEBUG_ENABLE_BYTES[1]);
  fake.memory[0xF0000480] = 1;  // enabled already: only the status read
  fake.exchanged.clear();
  mcd_zan_debug_enable(&port.port, &e);
  EXPECT_EQ(fake.exchanged.size(), 1u);

  // The 16-bit preparation: on JTAG ports only for the parts that need it.
  fake.exchanged.clear();
  mcd_zan_ostrel_debug_prepare(&port.port, &e);
  EXPECT_TRUE(fake.exchanged.empty());
  port.device.id0 = 0x1203D083;  // another version of a prepared part
  mcd_zan_ostrel_debug_prepare(&port.port, &e);
  ASSERT_EQ(fake.exchanged.size(), 2u);
  ASSERT_EQ(fake.exchanged[1].size(), 4u);
  EXPECT_EQ(fake.exchanged[1][3].address, 0xF0FCu);
  EXPECT_EQ(fake.memory[0xF0EE] | fake.memory[0xF0EF] << 8, 0xF0FC);

  // The run indicator and the device initialisation without a key for this client library.
  fake.exchanged.clear();
  zdb_set_run_led(&port.port, 1, &e);
  ASSERT_EQ(fake.exchanged.size(), 1u);
  EXPECT_EQ(fake.exchanged[0][0].address, DAE_AW_ECF_RUNLED_ON);
  EXPECT_EQ(fake.exchanged[0][0].count, 0u);
  mcd_zan_init_device(&e, &port.port, 6);
  EXPECT_EQ(fake.lastKey, nullptr);
  EXPECT_EQ(fake.lastOption, 6u);
  table.api_version[1] = 3;
  mcd_zan_init_device(&e, &port.port, 2);
  ASSERT_NE(fake.lastKey, nullptr);
  EXPECT_EQ(fake.lastKey[0] | fake.lastKey[1] | fake.lastKey[2] | fake.lastKey[3], 0u);

  struct Gen {
    uint32_t portType, id, generation;
  } gens[] = {
      {1, 0x0150C083, 0}, {4, 0x0101C083, 2}, {3, 0x0150C083, 2}, {3, 0x0101C083, 1},
      {3, 0x0180C083, 2}, {3, 0x0301E083, 2}, {3, 0x0411F083, 1},
  };
  for (const Gen& g : gens) EXPECT_EQ(mcd_zan_device_generation(g.portType, g.id), g.generation) << std::hex << g.id;
}
