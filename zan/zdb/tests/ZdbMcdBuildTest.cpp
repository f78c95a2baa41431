// The MCD library's build of the ZDB layer: its core count rule (device family and generation of
// the MCD library's tables), its initial time-out, the simulator instance's answer for an unknown
// key and the table's build date.
#include "zan/mcd/McdZanPort.h"
#include "zan/zdb/ZdbBuild.h"
#include "zan/zdb/ZdbCoreInstanceSim.h"
#include "zan/zdb/ZdbTable.h"
#include "zan/zdb/tests/ZdbRuleCases.h"

namespace {
const zan_api_table* zdbMcdTestTable = nullptr;
}  // namespace

// The linking deliverable's client table.
const zan_api_table* mcd_zan_api() { return zdbMcdTestTable; }
uint32_t mcd_zan_list_wait_ms() { return 10000; }

namespace {

using zdbrules::CountCase;

TEST(ZdbMcdRules, CoreCountAndClassTable) {
  static_assert(!kZdbZanBuild);
  const CountCase cases[] = {
      {1, ZAN_PORT_JTAG, 0x0101C083, 0, 0, ZDB_JTAG_NONE},
      {2, ZAN_PORT_JTAG, 0x0101C083, 0, 1, ZDB_JTAG_ZR1},  // single-core list
      {3, ZAN_PORT_JTAG, 0x0111C083, 0, 2, ZDB_JTAG_ZR1},  // co-processor list
      {3, ZAN_PORT_JTAG, 0x0110C083, 1, 2, ZDB_JTAG_ZR1},  // generation 2 with map 1: two cores
      {3, ZAN_PORT_JTAG, 0x0110C083, 0, 1, ZDB_JTAG_ZR1},  // without map 1 the lists decide
      {3, ZAN_PORT_JTAG, 0x0151C083, 1, 3, ZDB_JTAG_ZR1},  // three cores
      {3, ZAN_PORT_USB, 0x0151C083, 1, 0, ZDB_JTAG_NONE},  // generation 2 over USB: none
      {3, ZAN_PORT_USB, 0x0101C083, 0, 1, ZDB_JTAG_USB_ZR1},
      {3, ZAN_PORT_COM, 0x0151C083, 1, 0, ZDB_JTAG_NONE},  // generation 0: the lists
      {3, ZAN_PORT_XCP, 0x0111C083, 1, 2, ZDB_JTAG_ZR1},   // generation 0 on XCP as well
      {3, ZAN_PORT_JTAG, 0x0201D083, 0, 1, ZDB_JTAG_PEMREL},
      {3, ZAN_PORT_USB, 0x0201D083, 0, 0, ZDB_JTAG_NONE},
      {3, ZAN_PORT_COM, 0x0303E083, 0, 1, ZDB_JTAG_BRAVEL},
      {3, ZAN_PORT_JTAG, 0x0505A083, 0, 1, ZDB_JTAG_PEMREL},  // the newer 16-bit core
      {3, ZAN_PORT_JTAG, 0x0BA00477, 0, 0, ZDB_JTAG_NONE},
  };
  zdbrules::CheckCounts(cases, std::size(cases));
  EXPECT_EQ(zdb_jtag_class_choice(ZAN_PORT_JTAG, 0x0175C083, 0), ZDB_JTAG_ZR2);
  EXPECT_EQ(zdb_jtag_class_choice(ZAN_PORT_JTAG, 0x1175C083, 0), ZDB_JTAG_ZR1);  // another version nibble
  EXPECT_EQ(zdb_jtag_class_choice(ZAN_PORT_JTAG, 0x0151C083, 2), ZDB_JTAG_PVX);
}

TEST(ZdbMcdBuild, TimeoutsUnknownKeyAndDate) {
  EXPECT_STREQ(zdb_function_table()->build_date, "Aug  9 2013");
  ZdbCoreInstanceSim sim;
  EXPECT_EQ(sim.Timeout(), 10000u);

  zdbfake::Fake fake;
  fake.type = ZAN_PORT_SIMULATOR;
  fake.model = std::make_unique<sim::HdlDebugModel>();
  zdbfake::fake = &fake;
  const zan_api_table table = zdbfake::ZdbFakeTable();
  zdbMcdTestTable = &table;
  zan_error_word error = 0;
  ZdbCoreHandle* core = zdb_function_table()->zdb_open_core(&fake.port, 0, 0, 1000, &error);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(fake.waitTimeouts.back(), 1000u);
  // The fixed waits of the shared helpers: 10000 ms in this build.
  zan_error_word halt = 0;
  mcd_zan_ostrel_halt(&fake.port, &halt);
  EXPECT_EQ(fake.waitTimeouts.back(), 10000u);
  EXPECT_EQ(zdb_function_table()->zdb_remove_breakpoint(core, 999), 32u);
  EXPECT_EQ(zdb_function_table()->zdb_disarm_breakpoint(core, 999), 32u);
  zdb_function_table()->zdb_close_core(core, &error);
  zdbfake::fake = nullptr;
  zdbMcdTestTable = nullptr;
}

}  // namespace
