/*
 * Checks the lookups that turn a device ID into a family number, a family name, a derivative
 * index, a supported family or a role, and the text blocks printed for device and probe
 * information. Most tests run fixed IDs through the lookup functions and compare the answers with
 * literal values. One instead walks the family table and the device table against each other, so a
 * row added to one without its counterpart in the other fails. The expected texts are compared
 * byte for byte, so spacing and line ends count too.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "zan/common/ZanDeviceFamily.h"

TEST(ZanDeviceFamily, FamiliesNamesAndVersionNibble) {
  EXPECT_STREQ(zan_device_family_name(0xEEEEEEEE), "Device has no ID register");
  EXPECT_EQ(zan_device_family_of_id(0xEEEEEEEE), ZAN_FAMILY_UNKNOWN);
  EXPECT_STREQ(zan_device_family_name(0x0FFFF001), "Unknown Device");
  EXPECT_EQ(zan_derivative_index_of_id(0x0FFFF001), -1);
  const struct {
    uint32_t id;
    uint32_t family;
    const char* name;
  } cases[] = {{0x0101C083, 60, "Zircel-Family"},         {0x4BA00477, 172, "Cortex-Family"},
               {0x0201D083, 0x0311, "Pemrel-Family"},     {0x1301E083, 0x0322, "Bravel-Family"},
               {0x0401F083, 0x0333, "SarnA-Family"},      {0x0411F083, 0x0344, "SarnB-Family"},
               {0x0501A083, 0x0355, "FennicE/Fennic-Family"}, {0x0601F083, 172, "Cortex-Family"}};
  // Each ID is tried with top nibbles 0, 5, 10 and 15 in place of its own: 0x0101C083 also runs as
  // 0x5101C083, 0xA101C083 and 0xF101C083, and family and name must stay the same.
  for (const auto& c : cases) {
    for (uint32_t version = 0; version < 16; version += 5) {
      const uint32_t id = (c.id & 0x0FFFFFFF) | (version << 28);
      EXPECT_EQ(zan_device_family_of_id(id), c.family) << std::hex << id;
      EXPECT_STREQ(zan_device_family_name(id), c.name);
    }
  }
}

TEST(ZanDeviceFamily, EveryPartsFamilyHasItsNameAndEveryFamilyItsParts) {
  size_t familyCount = 0, rowCount = 0;
  const ZanFamilyRow* families = zan_device_families(&familyCount);
  const ZanDeviceRow* rows = zan_device_rows(&rowCount);
  std::set<uint32_t> named, withParts;
  for (size_t f = 0; f < familyCount; ++f) {
    // The insert reports false for a family number already in the set, so a duplicate row fails
    // here under its own name.
    EXPECT_TRUE(named.insert(families[f].family).second) << families[f].name;
    EXPECT_NE(families[f].family, ZAN_FAMILY_UNKNOWN);
  }
  for (size_t r = 0; r < rowCount; ++r) {
    withParts.insert(rows[r].family);
    // A family without its row would show its parts as "Unknown Device".
    EXPECT_TRUE(named.count(rows[r].family)) << std::hex << rows[r].id << " of family " << rows[r].family;
    EXPECT_STRNE(zan_device_family_name(rows[r].id), "Unknown Device") << std::hex << rows[r].id;
  }
  // The loop above proves that each part's family is named; equality adds the other direction,
  // that no named family is left without a part.
  EXPECT_EQ(withParts, named);
}

TEST(ZanDeviceFamily, DerivativeIndexGrowsWithTheGeneration) {
  EXPECT_EQ(zan_derivative_index_of_id(0x0101C083), 0);
  EXPECT_EQ(zan_derivative_index_of_id(0xF101C083), 0);
  EXPECT_EQ(zan_derivative_index_of_id(0x0170C083), 70);
  // Two different parts may share one index, so an index cannot be turned back into an ID.
  EXPECT_EQ(zan_derivative_index_of_id(0x0123C083), zan_derivative_index_of_id(0x0124C083));
  EXPECT_EQ(zan_derivative_index_of_id(0x0BA00477), -1);  // not a 32-bit family part
  EXPECT_LT(zan_derivative_index_of_id(0x0118C083), zan_derivative_index_of_id(0x0150C083));
}

TEST(ZanDeviceFamily, PortIdListsAndTheSupportedSubset) {
  const struct {
    uint32_t id;
    uint32_t portType;
    uint32_t family;
    const char* name;
    // What zan_chip_supported_family returns. It takes the ID alone, so the port type of the row
    // has no influence on it.
    uint32_t supported;
  } cases[] = {
      {0x0101C083, 3, 60, "Zircel-Family", 60},
      {0x7101C083, 3, 60, "Zircel-Family", 60},                  // version nibble ignored
      {0x0131C083, 3, 60, "Zircel-Family", ZAN_FAMILY_UNKNOWN},  // named by its family, not supported
      {0x0505A083, 3, 0x0355, "FennicE/Fennic-Family", ZAN_FAMILY_UNKNOWN},
      {0x0501A083, 3, 0x0355, "FennicE/Fennic-Family", 0x0355},
      {0x0203D083, 3, 0x0311, "Pemrel-Family", 0x0311},
      {0x03092083, 3, 0x0322, "Bravel-Family", ZAN_FAMILY_UNKNOWN},
      {0x0601F083, 3, ZAN_FAMILY_UNKNOWN, "Unknown Device", ZAN_FAMILY_UNKNOWN},  // no Cortex-M in these lists
      {0x0180C083, 3, ZAN_FAMILY_UNKNOWN, "Unknown Device", ZAN_FAMILY_UNKNOWN},  // not in the lists
      {0x0175C083, 3, 60, "Zircel-Family", ZAN_FAMILY_UNKNOWN},                   // the 2.0-core device
      {0xEEEEEEEE, 3, ZAN_FAMILY_UNKNOWN, "Device has no ID register", ZAN_FAMILY_UNKNOWN},
      {0xEEEEEEEE, 4, 60, "Zircel-Family", ZAN_FAMILY_UNKNOWN},  // USB: always the 32-bit family
      {0x0601F083, 4, 60, "Zircel-Family", ZAN_FAMILY_UNKNOWN},
      {0x0301E083, 4, 60, "Zircel-Family", 0x0322},
  };
  // Family and name depend on the port type, support does not. The last row shows the difference:
  // 0x0301E083 on port type 4 is reported as family 60, yet its supported family is 0x0322.
  for (const auto& c : cases) {
    EXPECT_EQ(zan_device_family_of_port_id(c.id, c.portType), c.family) << std::hex << c.id << " " << c.portType;
    EXPECT_STREQ(zan_device_family_name(c.id, c.portType), c.name) << std::hex << c.id;
    EXPECT_EQ(zan_chip_supported_family(c.id), c.supported) << std::hex << c.id;
  }
}

TEST(ZanDeviceFamily, RolesCompareTheLow28BitsOrTheWholeId) {
  // The reference role ignores the top nibble, so 0x3150C083 matches with a 3 there. The
  // ZAN_ROLE_ZR20 check below compares all 32 bits, and 0x1175C083 fails for its top nibble alone.
  EXPECT_TRUE(zan_device_has_role(0x3150C083, ZAN_ROLE_REFERENCE));
  EXPECT_FALSE(zan_device_has_role(0x0151C083, ZAN_ROLE_REFERENCE));
  EXPECT_TRUE(zan_device_has_role(0x0175C083, ZAN_ROLE_ZR20));
  EXPECT_FALSE(zan_device_has_role(0x1175C083, ZAN_ROLE_ZR20));  // another version of the same part
  // The count is no role itself; asking for it must answer false even for an ID that holds a real
  // role.
  EXPECT_FALSE(zan_device_has_role(0x0175C083, ZAN_ROLE_COUNT));
  EXPECT_EQ(zan_derivative_index_of_id(0x0180C083), -1);         // a 32-bit part outside the derivative list
  EXPECT_EQ(zan_device_family_of_id(0x0180C083), ZAN_FAMILY_ZIRCEL);
  // Every role has a distinct name and at least one part.
  std::set<std::string> names;
  // Running up to ZAN_ROLE_COUNT takes in a role added before the count without a change here; it
  // then needs its own name and at least one ID.
  for (unsigned r = 0; r < ZAN_ROLE_COUNT; ++r) {
    const auto role = static_cast<ZanDeviceRole>(r);
    EXPECT_TRUE(names.insert(zan_device_role_name(role)).second) << zan_device_role_name(role);
    EXPECT_FALSE(zan_device_ids_with_role(role).empty()) << zan_device_role_name(role);
  }
}

TEST(ZanDeviceFamily, DeviceInfoText) {
  zan_device_info info;
  info.id0 = 0x12345DD0;
  info.id1 = 0xAB;
  zan_set_text(info.name, "DummyDevice");
  info.maps[0] = 2;
  info.maps[1] = 1;
  info.maps[2] = 1;
  EXPECT_EQ(zan_format_device_info(info),
            "Device \"DummyDevice\"\n  Device ID0 is 0x12345DD0\n  Device ID1 is 0x000000AB\n"
            "  Valid Address Maps: 0, 1, 2\n\n");
  info.maps[0] = 0;
  info.maps[1] = 0;
  info.maps[63] = 1;
  // The text has 34 characters and the expected output shows the first 32, so a longer name is cut
  // and printing must stop at the end of the field.
  zan_set_text(info.name, "0123456789012345678901234567890123");  // fills the field
  EXPECT_EQ(zan_format_device_info(info),
            "Device \"01234567890123456789012345678901\"\n  Device ID0 is 0x12345DD0\n"
            "  Device ID1 is 0x000000AB\n  Valid Address Maps:, 2, 63\n\n");
}

TEST(ZanDeviceFamily, EcfInfoText) {
  zan_ecf_info info;
  // An info left at its defaults gives the short notice instead of a block of empty fields.
  EXPECT_EQ(zan_format_ecf_info(info), "ECF HW info not available\n\n");
  zan_set_text(info.name, "ZAN JTAG probe");
  zan_set_text(info.provider, "Quendra");
  zan_set_text(info.serial, "SN0042");
  // The release packs major, minor and patch from bit 16, bit 8 and bit 0: 2, 7 and 31 give
  // 0x0002071F, printed as V2.7.31.
  info.release = (2u << 16) | (7u << 8) | 31u;
  EXPECT_EQ(zan_format_ecf_info(info),
            "ECF HW name \"ZAN JTAG probe\" \n  Provided by Quendra \n  Release V2.7.31\n"
            "  Serial Number: SN0042\n\n");
  // The features line appears only once the word is nonzero; the exact text above, made with it
  // unset, has no such line.
  info.features = 0x80000001;
  EXPECT_NE(zan_format_ecf_info(info).find("  Features: 0x80000001\n\n"), std::string::npos);
  zan_print_ecf_info(&info, nullptr);  // no stream: nothing, no fault
  zan_print_ecf_info(nullptr, stdout);
}
