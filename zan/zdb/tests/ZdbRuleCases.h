// One row of a core-count table: a port in a state, of a type, to a device, and what the rules
// make of it.
#pragma once

#include <gtest/gtest.h>

#include "zan/zdb/ZdbCoreInstance.h"
#include "zan/zdb/tests/ZdbFakeClient.h"

namespace zdbrules {

struct CountCase {
  uint32_t state;
  uint8_t type;
  uint32_t id;
  uint8_t map1;  // the device record's flag of address map 1
  uint32_t count;
  ZdbJtagClass first;  // the class of core index 0 (on states 3 and 4)
};

inline void CheckCounts(const CountCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const CountCase& c = cases[i];
    zdbfake::Fake fake;
    fake.state = c.state;
    fake.type = c.type;
    fake.device.id0 = c.id;
    fake.device.maps[1] = c.map1;
    zan_error_word error = 0;
    const std::string what = ::testing::PrintToString(c.type) + " " + ::testing::PrintToString(c.id) + " map1 " +
                             ::testing::PrintToString(c.map1) + " state " + ::testing::PrintToString(c.state);
    EXPECT_EQ(zdb_core_count_of_port(&fake.port, &error), c.count) << what;
    EXPECT_EQ(error, c.state >= 2 && c.state <= 4 ? 0u : ZAN_ERR_PORT_ACCESS) << what;
    if (c.count > 0) {
      EXPECT_EQ(zdb_jtag_class_choice(c.type, c.id, 0), c.first) << what;
    }
    // Every class is built; a port in state 2 is PORT_ACCESS.
    error = 0;
    const bool built = c.first != ZDB_JTAG_NONE;
    ZdbCoreInstanceBase* instance = zdb_create_jtag_instance(&fake.port, 0, &error);
    EXPECT_EQ(instance != nullptr, built && c.count > 0 && (c.state == 3 || c.state == 4)) << what;
    delete instance;
    EXPECT_EQ(error, c.state == 3 || c.state == 4 ? 0u : ZAN_ERR_PORT_ACCESS) << what;
  }
}

}  // namespace zdbrules
