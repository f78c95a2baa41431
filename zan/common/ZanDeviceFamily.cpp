/*
 * Answers questions about a device id from constant tables and turns device and ECF information
 * into text. The id queries go through Find, which picks a row of kRows; the row gives the family,
 * the derivative index and a bit set of roles, and kRoles tells how strictly an id must match for
 * each role. Family names come from kFamilies by way of FamilyText. The print functions write what
 * the format functions build. Nothing here changes after start, so the queries can be called in
 * any order.
 */
#include "zan/common/ZanDeviceFamily.h"

#include "platform/core/Text.h"

namespace {

// The shift is done on a 64-bit one because the role table holds more than 32 names; a plain int
// would lose the higher roles. A role value must stay below 64 to have a bit.
constexpr uint64_t R(ZanDeviceRole role) { return 1ull << role; }

constexpr uint64_t FAM = R(ZAN_ROLE_CHIP_FAMILY);
// SUP includes the family bit, so a supported part also answers to the family role. A row with FAM
// alone is known by family but not supported, and a row with neither is found by its id only.
constexpr uint64_t SUP = R(ZAN_ROLE_CHIP_FAMILY) | R(ZAN_ROLE_CHIP_SUPPORTED);

// The maker's parts, by family. The low 12 bits carry the maker's code (ARM's debug ports carry
// ARM's), the bits above the part number. 32-bit family parts run from the oldest to the newest.
constexpr ZanDeviceRow kRows[] = {
    // 32-bit family
    {0x0101C083, ZAN_FAMILY_ZIRCEL, 0,
     SUP | R(ZAN_ROLE_EARLY_GROUP_1) | R(ZAN_ROLE_ZR_V12) | R(ZAN_ROLE_SINGLE_CORE) | R(ZAN_ROLE_ZDB_ONE_CORE)},
    {0x0102C083, ZAN_FAMILY_ZIRCEL, 1,
     SUP | R(ZAN_ROLE_EARLY_GROUP_1) | R(ZAN_ROLE_ZR_V12) | R(ZAN_ROLE_ZR12_OWN_CACHE_REG) | R(ZAN_ROLE_SINGLE_CORE) |
         R(ZAN_ROLE_ZDB_ONE_CORE)},
    {0x0103C083, ZAN_FAMILY_ZIRCEL, 2,
     SUP | R(ZAN_ROLE_EARLY_GROUP_1) | R(ZAN_ROLE_ZR_V12) | R(ZAN_ROLE_ZR12_KEEPS_CACHE_BIT) |
         R(ZAN_ROLE_SINGLE_CORE) | R(ZAN_ROLE_ZDB_ONE_CORE)},
    {0x0104C083, ZAN_FAMILY_ZIRCEL, 3,
     SUP | R(ZAN_ROLE_EARLY_GROUP_2) | R(ZAN_ROLE_CHIP_P1) | R(ZAN_ROLE_ZR_V12) | R(ZAN_ROLE_SINGLE_CORE) |
         R(ZAN_ROLE_ZDB_ONE_CORE)},
    {0x0105C083, ZAN_FAMILY_ZIRCEL, 4,
     SUP | R(ZAN_ROLE_EARLY_GROUP_3) | R(ZAN_ROLE_CHIP_P3) | R(ZAN_ROLE_ZR_V12) | R(ZAN_ROLE_SINGLE_CORE) |
         R(ZAN_ROLE_ZDB_TWO_CORE)},
    {0x0110C083, ZAN_FAMILY_ZIRCEL, 10,
     SUP | R(ZAN_ROLE_FALLBACK) | R(ZAN_ROLE_EARLY_GROUP_3) | R(ZAN_ROLE_CHIP_P3) | R(ZAN_ROLE_ZR_V13) |
         R(ZAN_ROLE_SINGLE_CORE) | R(ZAN_ROLE_PVX_LOW_BASE) | R(ZAN_ROLE_ZDB_TWO_CORE)},
    {0x0111C083, ZAN_FAMILY_ZIRCEL, 11,
     SUP | R(ZAN_ROLE_CHIP_P2) | R(ZAN_ROLE_ZR_V13) | R(ZAN_ROLE_ZR_V12_BY_IDWORD) | R(ZAN_ROLE_PVX_CORE) |
         R(ZAN_ROLE_PVX_LOW_BASE) | R(ZAN_ROLE_ZDB_TWO_CORE)},
    {0x0117C083, ZAN_FAMILY_ZIRCEL, 17,
     SUP | R(ZAN_ROLE_FLAG_THRESHOLD) | R(ZAN_ROLE_CHIP_P2) | R(ZAN_ROLE_CHIP_R) | R(ZAN_ROLE_CHIP_T) |
         R(ZAN_ROLE_ZR_V13) | R(ZAN_ROLE_PVX_CORE) | R(ZAN_ROLE_PVX_LOW_BASE) | R(ZAN_ROLE_ZDB_TWO_CORE)},
    {0x0118C083, ZAN_FAMILY_ZIRCEL, 18,
     SUP | R(ZAN_ROLE_CHIP_P2) | R(ZAN_ROLE_CHIP_R) | R(ZAN_ROLE_CHIP_T) | R(ZAN_ROLE_ZR_V13) |
         R(ZAN_ROLE_PVX_CORE) | R(ZAN_ROLE_PVX_LOW_BASE) | R(ZAN_ROLE_ZDB_TWO_CORE)},
    {0x0120C083, ZAN_FAMILY_ZIRCEL, 20,
     SUP | R(ZAN_ROLE_CHIP_P2) | R(ZAN_ROLE_CHIP_R) | R(ZAN_ROLE_CHIP_T) | R(ZAN_ROLE_ZR_V13) |
         R(ZAN_ROLE_PVX_CORE) | R(ZAN_ROLE_PVX_LOW_BASE) | R(ZAN_ROLE_PVX1) | R(ZAN_ROLE_ZDB_TWO_CORE)},
    {0x0121C083, ZAN_FAMILY_ZIRCEL, 21,
     SUP | R(ZAN_ROLE_CHIP_P2) | R(ZAN_ROLE_CHIP_R) | R(ZAN_ROLE_ZR_V13) | R(ZAN_ROLE_PVX_CORE) |
         R(ZAN_ROLE_PVX_LOW_BASE) | R(ZAN_ROLE_PVX1) | R(ZAN_ROLE_ZDB_TWO_CORE)},
    {0x0123C083, ZAN_FAMILY_ZIRCEL, 23,
     SUP | R(ZAN_ROLE_CHIP_P2) | R(ZAN_ROLE_CHIP_R) | R(ZAN_ROLE_ZR_V131) | R(ZAN_ROLE_PVX_CORE) |
         R(ZAN_ROLE_PVX1) | R(ZAN_ROLE_ZDB_TWO_CORE)},
    {0x0124C083, ZAN_FAMILY_ZIRCEL, 23,
     SUP | R(ZAN_ROLE_CHIP_P2) | R(ZAN_ROLE_CHIP_R) | R(ZAN_ROLE_ZR_V131) | R(ZAN_ROLE_PVX_CORE) |
         R(ZAN_ROLE_PVX1) | R(ZAN_ROLE_ZDB_TWO_CORE)},
    {0x0126C083, ZAN_FAMILY_ZIRCEL, 26,
     SUP | R(ZAN_ROLE_CHIP_P2) | R(ZAN_ROLE_CHIP_R) | R(ZAN_ROLE_ZR_V131) | R(ZAN_ROLE_PVX_CORE) |
         R(ZAN_ROLE_ZDB_TWO_CORE)},
    {0x0130C083, ZAN_FAMILY_ZIRCEL, 30,
     SUP | R(ZAN_ROLE_BLOCK_READ_THRESHOLD) | R(ZAN_ROLE_CHIP_P2) | R(ZAN_ROLE_CHIP_R) | R(ZAN_ROLE_ZR_V131) |
         R(ZAN_ROLE_PVX_CORE) | R(ZAN_ROLE_ZDB_TWO_CORE)},
    {0x0131C083, ZAN_FAMILY_ZIRCEL, 31, FAM | R(ZAN_ROLE_ZR_V131) | R(ZAN_ROLE_PVX_CORE) | R(ZAN_ROLE_ZDB_TWO_CORE)},
    {0x0140C083, ZAN_FAMILY_ZIRCEL, 40, FAM | R(ZAN_ROLE_ZR_V131) | R(ZAN_ROLE_PVX_CORE) | R(ZAN_ROLE_ZDB_TWO_CORE)},
    {0x0145C083, ZAN_FAMILY_ZIRCEL, 45, R(ZAN_ROLE_PVX_CORE) | R(ZAN_ROLE_ZDB_TWO_CORE)},  // a 1.6 core, first generation
    {0x0150C083, ZAN_FAMILY_ZIRCEL, 50,
     FAM | R(ZAN_ROLE_REFERENCE) | R(ZAN_ROLE_EXTRA_ACTIVATION) | R(ZAN_ROLE_ZDB_GEN2_COND) |
         R(ZAN_ROLE_ZDB_GEN2_USB)},
    {0x0151C083, ZAN_FAMILY_ZIRCEL, 51, FAM | R(ZAN_ROLE_THREE_CORE) | R(ZAN_ROLE_ZDB_GEN2_COND)},
    {0x0152C083, ZAN_FAMILY_ZIRCEL, 52, FAM | R(ZAN_ROLE_SINGLE_CLIENT) | R(ZAN_ROLE_ZDB_GEN2_COND)},
    {0x0153C083, ZAN_FAMILY_ZIRCEL, 53, FAM | R(ZAN_ROLE_ZDB_GEN2_COND) | R(ZAN_ROLE_ZDB_GEN2_USB)},
    {0x0160C083, ZAN_FAMILY_ZIRCEL, 60,
     FAM | R(ZAN_ROLE_EXTRA_ACTIVATION) | R(ZAN_ROLE_THREE_CORE) | R(ZAN_ROLE_ZDB_GEN2_COND) |
         R(ZAN_ROLE_ZDB_GEN2_USB)},
    {0x0165C083, ZAN_FAMILY_ZIRCEL, 65, FAM | R(ZAN_ROLE_XWP) | R(ZAN_ROLE_THREE_CORE) | R(ZAN_ROLE_ZDB_GEN2)},
    {0x0170C083, ZAN_FAMILY_ZIRCEL, 70,
     FAM | R(ZAN_ROLE_EXTRA_ACTIVATION) | R(ZAN_ROLE_THREE_CORE) | R(ZAN_ROLE_ZDB_GEN2)},
    {0x0175C083, ZAN_FAMILY_ZIRCEL, 75, FAM | R(ZAN_ROLE_ZR20) | R(ZAN_ROLE_ZDB_GEN2_COND)},
    {0x0180C083, ZAN_FAMILY_ZIRCEL, -1, R(ZAN_ROLE_GENERATION_EXTRA)},
    // ARM Cortex-M debug ports
    {0x0BA00477, ZAN_FAMILY_CORTEX, -1, 0},
    {0x0BA01477, ZAN_FAMILY_CORTEX, -1, 0},
    {0x0BA02477, ZAN_FAMILY_CORTEX, -1, 0},
    {0x0BB11477, ZAN_FAMILY_CORTEX, -1, 0},
    {0x0BC11477, ZAN_FAMILY_CORTEX, -1, 0},
    // the maker's other Cortex-M parts
    {0x0601F083, ZAN_FAMILY_CORTEX, -1, 0},
    // 16-bit family
    {0x0201D083, ZAN_FAMILY_PEMREL, -1, SUP},
    {0x0202D083, ZAN_FAMILY_PEMREL, -1, SUP},
    {0x0203D083, ZAN_FAMILY_PEMREL, -1, SUP | R(ZAN_ROLE_OSTREL_PREPARE)},
    {0x0204D083, ZAN_FAMILY_PEMREL, -1, SUP | R(ZAN_ROLE_OSTREL_PREPARE)},
    {0x0205D083, ZAN_FAMILY_PEMREL, -1, SUP},
    {0x0206D083, ZAN_FAMILY_PEMREL, -1, SUP},
    // 8-bit family
    {0x0301E083, ZAN_FAMILY_BRAVEL, -1, SUP | R(ZAN_ROLE_MONITOR_RESET)},
    {0x0302E083, ZAN_FAMILY_BRAVEL, -1, SUP | R(ZAN_ROLE_MONITOR_RESET)},
    {0x0303E083, ZAN_FAMILY_BRAVEL, -1, SUP | R(ZAN_ROLE_MONITOR_RESET)},
    {0x0304E083, ZAN_FAMILY_BRAVEL, -1, SUP | R(ZAN_ROLE_MONITOR_RESET)},
    {0x0305E083, ZAN_FAMILY_BRAVEL, -1, SUP | R(ZAN_ROLE_MONITOR_RESET)},
    {0x0306E083, ZAN_FAMILY_BRAVEL, -1, FAM},
    {0x0307E083, ZAN_FAMILY_BRAVEL, -1, FAM},
    {0x0308E083, ZAN_FAMILY_BRAVEL, -1, FAM},
    {0x03091083, ZAN_FAMILY_BRAVEL, -1, SUP | R(ZAN_ROLE_HIGH_PAGE)},
    {0x03092083, ZAN_FAMILY_BRAVEL, -1, FAM | R(ZAN_ROLE_HIGH_PAGE)},
    // Cortex-M entry and high-end series
    {0x0401F083, ZAN_FAMILY_SARNA, -1, R(ZAN_ROLE_HALT_AT_RESET)},
    {0x0402F083, ZAN_FAMILY_SARNA, -1, 0},
    {0x0411F083, ZAN_FAMILY_SARNB, -1, 0},
    {0x0412F083, ZAN_FAMILY_SARNB, -1, 0},
    // the 16-bit family's newer core
    {0x0501A083, ZAN_FAMILY_FENNIC, -1,
     SUP | R(ZAN_ROLE_FENNIC_FIRST) | R(ZAN_ROLE_SPECIAL_CONNECT) | R(ZAN_ROLE_CHIP_R)},
    {0x0502A083, ZAN_FAMILY_FENNIC, -1, SUP | R(ZAN_ROLE_FENNIC_2) | R(ZAN_ROLE_CHIP_R) | R(ZAN_ROLE_CHIP_U)},
    {0x0503A083, ZAN_FAMILY_FENNIC, -1, SUP | R(ZAN_ROLE_FENNIC_3) | R(ZAN_ROLE_CHIP_U)},
    {0x0504A083, ZAN_FAMILY_FENNIC, -1,
     SUP | R(ZAN_ROLE_FENNIC_DUAL) | R(ZAN_ROLE_DUAL_CLIENT) | R(ZAN_ROLE_CHIP_R) | R(ZAN_ROLE_CHIP_U)},
    {0x0505A083, ZAN_FAMILY_FENNIC, -1, FAM},
    {0x0506A083, ZAN_FAMILY_FENNIC, -1, FAM},
    {0x0507A083, ZAN_FAMILY_FENNIC, -1, FAM},
};

// wholeId says whether an id must equal the row's id in all 32 bits to have the role, or only in
// the low 28 that Find compares.
struct RoleInfo {
  const char* name;
  bool wholeId;
};

// Indexed by the role's value, so the entries must stand in the order of the ZanDeviceRole
// enumerators. A role inserted in the enum needs its entry at the same place here, or the names
// and wholeId flags after it shift to the wrong roles.
constexpr RoleInfo kRoles[ZAN_ROLE_COUNT] = {
    {"reference_part", false},        {"fallback_part", false},          {"xwp_parts", false},
    {"extra_activation_parts", false}, {"single_client_part", false},    {"early_group_1", false},
    {"early_group_2", false},         {"early_group_3", false},          {"flag_threshold_part", false},
    {"block_read_threshold_part", false}, {"fennic_first_part", false},  {"fennic_part_2", false},
    {"fennic_part_3", false},         {"fennic_dual_part", false},       {"monitor_reset_parts", false},
    {"high_page_parts", false},       {"halt_at_reset_part", false},     {"chip_family", false},
    {"chip_supported", false},        {"chip_group_p1", false},          {"chip_group_p2", false},
    {"chip_group_p3", false},         {"chip_group_r", false},           {"chip_group_t", false},
    {"chip_group_u", false},          {"special_connect_part", false},   {"dual_client_part", false},
    {"core_v12", false},              {"core_v13", false},               {"core_v131", false},
    {"core_v12_by_idword", false},    {"core_v12_own_cache_reg", false}, {"core_v12_keeps_cache_bit", false},
    {"core_v20_device", true},        {"generation_extra", false},       {"ostrel_prepare_parts", false},
    {"pvx1_devices", true},           {"pvx_low_base", false},           {"single_core", false},
    {"pvx_core", false},              {"three_core", true},              {"zdb_one_core", false},
    {"zdb_two_core", false},          {"zdb_gen2_conditional", false},   {"zdb_gen2", false},
    {"zdb_gen2_usb", true},
};

// Returns the first row that matches, or null for an id that is not in the table. The pointer
// refers to the constant table, so it stays valid and is not to be freed.
const ZanDeviceRow* Find(uint32_t id) {
  // The top four bits are left out of the comparison on both sides, so 0x1151C083 and 0x0151C083
  // find the same row.
  const uint32_t part = id & 0x0FFFFFFFu;
  for (const auto& row : kRows)
    if ((row.id & 0x0FFFFFFFu) == part) return &row;
  return nullptr;
}

// Searched by the family value, not indexed by it, so the order of the rows does not affect a
// lookup. A new family needs a row here, or FamilyText treats it as unknown.
constexpr ZanFamilyRow kFamilies[] = {
    {ZAN_FAMILY_ZIRCEL, "Zircel-Family"},
    {ZAN_FAMILY_CORTEX, "Cortex-Family"},
    {ZAN_FAMILY_PEMREL, "Pemrel-Family"},
    {ZAN_FAMILY_BRAVEL, "Bravel-Family"},
    {ZAN_FAMILY_SARNA, "SarnA-Family"},
    {ZAN_FAMILY_SARNB, "SarnB-Family"},
    {ZAN_FAMILY_FENNIC, "FennicE/Fennic-Family"},
};

// Gives the family's name, or a fallback text when the family has no row. The id serves only to
// choose between the two fallback texts and is not looked up again. The result is never null.
const char* FamilyText(uint32_t family, uint32_t id) {
  for (const ZanFamilyRow& row : kFamilies)
    if (row.family == family) return row.name;
  return id == ZAN_NO_ID_REGISTER ? "Device has no ID register" : "Unknown Device";
}

}  // namespace

// Hands out the family table itself, not a copy; the number of rows goes to count, which must not
// be null.
const ZanFamilyRow* zan_device_families(size_t* count) {
  *count = sizeof kFamilies / sizeof kFamilies[0];
  return kFamilies;
}

// Hands out the device table in its stored order, with the number of rows in count, which must not
// be null. A caller that compares ids from it must mask the top four bits itself to match as Find
// does.
const ZanDeviceRow* zan_device_rows(size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

// A role outside the table gives an empty string and not null, so the result can be printed
// directly.
const char* zan_device_role_name(ZanDeviceRole role) { return role < ZAN_ROLE_COUNT ? kRoles[role].name : ""; }

// The range check comes first, as kRoles has no entry at ZAN_ROLE_COUNT or above.
bool zan_device_role_whole_id(ZanDeviceRole role) { return role < ZAN_ROLE_COUNT && kRoles[role].wholeId; }

// Three conditions must hold: the role is in range, a row is found and carries the role's bit, and
// the id passes the role's matching rule. An unknown id has no roles.
bool zan_device_has_role(uint32_t id, ZanDeviceRole role) {
  if (role >= ZAN_ROLE_COUNT) return false;
  const ZanDeviceRow* row = Find(id);
  if (row == nullptr || (row->roles & (1ull << role)) == 0) return false;
  // For a whole-id role the top four bits count as well: 0x1151C083 finds the row of 0x0151C083
  // but is refused here, while the row's other roles still apply to it.
  return !kRoles[role].wholeId || row->id == id;
}

// Collects the ids as they stand in the table, in table order. For a role that is not whole-id,
// devices that differ from a listed id in the top four bits have the role too, so test a device
// with zan_device_has_role and not by searching this list.
std::vector<uint32_t> zan_device_ids_with_role(ZanDeviceRole role) {
  std::vector<uint32_t> ids;
  if (role >= ZAN_ROLE_COUNT) return ids;
  for (const auto& row : kRows)
    if (row.roles & (1ull << role)) ids.push_back(row.id);
  return ids;
}

// Needs only a matching row, whatever its roles, so it also names the family of parts that carry
// no family role, such as 0x0BA00477.
uint32_t zan_device_family_of_id(uint32_t id) {
  const ZanDeviceRow* row = Find(id);
  return row ? row->family : ZAN_FAMILY_UNKNOWN;
}

const char* zan_device_family_name(uint32_t id) { return FamilyText(zan_device_family_of_id(id), id); }

// -1 stands both for an id without a row and for a row without an index, such as 0x0180C083. The
// index is not unique: 0x0123C083 and 0x0124C083 both give 23.
int zan_derivative_index_of_id(uint32_t id) {
  const ZanDeviceRow* row = Find(id);
  return row ? row->derivative : -1;
}

// Stricter than the lookup by id alone, as the row must carry the family role. 0x0145C083 has a
// row but not that role, so it is unknown here unless the port type is 4.
uint32_t zan_device_family_of_port_id(uint32_t id, uint32_t portType) {
  // This port type decides the family by itself; the id is not looked at, so even one without a
  // row gets this family.
  if (portType == 4) return ZAN_FAMILY_ZIRCEL;
  // Find cannot return null in the first branch, because the role test succeeds only for an id
  // that has a row.
  return zan_device_has_role(id, ZAN_ROLE_CHIP_FAMILY) ? Find(id)->family : ZAN_FAMILY_UNKNOWN;
}

// Can differ from the overload without a port type: 0x0145C083 is \"Zircel-Family\" there, but
// \"Unknown Device\" here for a port type other than 4.
const char* zan_device_family_name(uint32_t id, uint32_t portType) {
  return FamilyText(zan_device_family_of_port_id(id, portType), id);
}

// The family is reported for supported parts only. 0x0130C083 gives its family, while 0x0131C083,
// which has the family role alone, gives ZAN_FAMILY_UNKNOWN.
uint32_t zan_chip_supported_family(uint32_t id) {
  return zan_device_has_role(id, ZAN_ROLE_CHIP_SUPPORTED) ? Find(id)->family : ZAN_FAMILY_UNKNOWN;
}

std::string zan_format_device_info(const zan_device_info& info) {
  // The precision caps the name at 32 characters. The string made by zan_text lives until the end
  // of the statement, so its c_str() stays valid during the call.
  std::string s = platform::Format("Device \"%.32s\"\n", zan_text(info.name).c_str());
  s += platform::Format("  Device ID0 is 0x%8.8X\n", info.id0);
  s += platform::Format("  Device ID1 is 0x%8.8X\n", info.id1);
  s += "  Valid Address Maps:";
  if (info.maps[0]) s += " 0";
  for (int m = 1; m < static_cast<int>(ZAN_NUM_ADDRESS_MAPS); ++m)
    if (info.maps[m]) s += platform::Format(", %d", m);
  s += "\n\n";
  return s;
}

std::string zan_format_ecf_info(const zan_ecf_info& info) {
  // An empty name marks the whole structure as not filled in, so none of the other fields is
  // printed.
  if (info.name[0] == 0) return "ECF HW info not available\n\n";
  std::string s = platform::Format("ECF HW name \"%.64s\" \n", zan_text(info.name).c_str());
  s += platform::Format("  Provided by %.32s \n", zan_text(info.provider).c_str());
  // The release packs three numbers: the upper 16 bits, then 8 bits, then the low 8 bits.
  // 0x00020103 prints as V2.1.3.
  s += platform::Format("  Release V%d.%d.%d\n", static_cast<int>(info.release >> 16),
                        static_cast<int>((info.release >> 8) & 0xFF), static_cast<int>(info.release & 0xFF));
  s += platform::Format("  Serial Number: %.16s\n", zan_text(info.serial).c_str());
  // The line is left out when no feature bit is set, so a reader of this text must not expect it.
  if (info.features != 0) s += platform::Format("  Features: 0x%8.8X\n", info.features);
  s += "\n";
  return s;
}

// A null stream means no output and is not an error. The stream stays open and belongs to the
// caller.
void zan_print_device_info(const zan_device_info& info, std::FILE* stream) {
  if (stream == nullptr) return;
  // fputs writes the text as it is; passed as a printf format, a percent sign in a device name
  // would be taken as a conversion.
  std::fputs(zan_format_device_info(info).c_str(), stream);
}

// Unlike the device version this one takes a pointer, and null information prints nothing at all,
// whereas a structure with an empty name prints the \"not available\" text.
void zan_print_ecf_info(const zan_ecf_info* info, std::FILE* stream) {
  if (stream == nullptr || info == nullptr) return;
  std::fputs(zan_format_ecf_info(*info).c_str(), stream);
}
