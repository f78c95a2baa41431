// The zan_zdb build's core count and class choice (device family from the port-type family
// lists, the zan_zdb core-count and second-generation lists).
#include "zan/zdb/ZdbBuild.h"
#include "zan/zdb/ZdbCoreInstanceQndJtagSmall.h"
#include "zan/zdb/tests/ZdbRuleCases.h"

namespace {

using zdbrules::CountCase;

TEST(ZdbZanRules, CoreCountAndClassTable) {
  static_assert(kZdbZanBuild);
  const CountCase cases[] = {
      {1, ZAN_PORT_JTAG, 0x0101C083, 0, 0, ZDB_JTAG_NONE},  // port not usable
      {2, ZAN_PORT_JTAG, 0x0101C083, 0, 1, ZDB_JTAG_ZR1},   // counted on state 2, no instance
      {3, ZAN_PORT_JTAG, 0x0105C083, 0, 2, ZDB_JTAG_ZR1},   // two-core list
      {4, ZAN_PORT_USB, 0x0105C083, 0, 2, ZDB_JTAG_USB_ZR1},
      {3, ZAN_PORT_XCP, 0x0110C083, 0, 2, ZDB_JTAG_ZR1},
      {3, ZAN_PORT_COM, 0x0101C083, 0, 1, ZDB_JTAG_ZR1},      // one-core list
      {3, ZAN_PORT_JTAG, 0x0201D083, 0, 1, ZDB_JTAG_PEMREL},  // 16-bit family
      {3, ZAN_PORT_USB, 0x0201D083, 0, 0, ZDB_JTAG_NONE},     // the USB port's family is always 60
      {3, ZAN_PORT_COM, 0x0301E083, 0, 1, ZDB_JTAG_BRAVEL},   // 8-bit family
      {3, ZAN_PORT_JTAG, 0x0501A083, 0, 1, ZDB_JTAG_PEMREL},  // the newer 16-bit core
      {3, ZAN_PORT_JTAG, 0x0BA00477, 0, 0, ZDB_JTAG_NONE},    // not in the lists: 3822
      {3, ZAN_PORT_JTAG, 0x0151C083, 2, 3, ZDB_JTAG_ZR1},     // conditional second generation, three cores
      {3, ZAN_PORT_XCP, 0x0151C083, 2, 3, ZDB_JTAG_ZR1},
      {3, ZAN_PORT_JTAG, 0x0151C083, 1, 0, ZDB_JTAG_NONE},  // flag byte not 2: the lists decide
      {3, ZAN_PORT_COM, 0x0151C083, 2, 0, ZDB_JTAG_NONE},   // never second generation on COM
      {3, ZAN_PORT_JTAG, 0x0150C083, 2, 2, ZDB_JTAG_ZR1},   // second generation, two cores
      {3, ZAN_PORT_USB, 0x0150C083, 0, 0, ZDB_JTAG_NONE},   // USB list: no core over USB
      {3, ZAN_PORT_JTAG, 0x1151C083, 2, 2, ZDB_JTAG_ZR1},   // three-core list compared on all 32 bits
      {3, ZAN_PORT_JTAG, 0x0165C083, 0, 3, ZDB_JTAG_ZR1},   // unconditional second generation, three cores
      {3, ZAN_PORT_JTAG, 0x0175C083, 2, 2, ZDB_JTAG_ZR2},   // the device with the 2.0 core
      {3, ZAN_PORT_JTAG, 0x0175C083, 0, 0, ZDB_JTAG_NONE},  // its flag byte not 2: in neither count list
      {3, ZAN_PORT_JTAG, 0x0180C083, 0, 0, ZDB_JTAG_NONE},  // unknown to the family lists (3822)
  };
  zdbrules::CheckCounts(cases, std::size(cases));
}

TEST(ZdbZanRules, ClassChoiceAndRegisteredCreators) {
  EXPECT_EQ(zdb_jtag_class_choice(ZAN_PORT_JTAG, 0x0105C083, 1), ZDB_JTAG_PVX);
  EXPECT_EQ(zdb_jtag_class_choice(ZAN_PORT_JTAG, 0x0151C083, 2), ZDB_JTAG_PVX);
  EXPECT_EQ(zdb_jtag_class_choice(ZAN_PORT_JTAG, 0x0175C083, 0), ZDB_JTAG_ZR2);
  EXPECT_EQ(zdb_jtag_class_choice(ZAN_PORT_JTAG, 0x1175C083, 0), ZDB_JTAG_ZR1);  // another version nibble
  EXPECT_EQ(zdb_jtag_class_choice(ZAN_PORT_USB, 0x0175C083, 0), ZDB_JTAG_ZR2);
  EXPECT_EQ(zdb_jtag_class_choice(ZAN_PORT_USB, 0x1175C083, 0), ZDB_JTAG_USB_ZR1);  // another version nibble

  static int made = 0;
  zdb_set_jtag_creator(ZDB_JTAG_PVX, []() -> ZdbCoreInstanceBase* {
    ++made;
    return nullptr;
  });
  zdbfake::Fake fake;
  fake.device.id0 = 0x0105C083;
  zan_error_word error = 0;
  zdb_create_jtag_instance(&fake.port, 1, &error);
  EXPECT_EQ(made, 1);
  zdb_create_jtag_instance(&fake.port, 2, &error);  // index at the count
  EXPECT_EQ(made, 1);
  EXPECT_EQ(error, 0u);
  zdb_set_jtag_creator(ZDB_JTAG_PVX, zdb_new_jtag_pvx);
}

}  // namespace
