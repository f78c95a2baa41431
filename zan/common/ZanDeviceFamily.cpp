#include "zan/common/ZanDeviceFamily.h"

#include "platform/core/Text.h"

namespace {

struct FamilyRow {
  uint32_t id;  // the low 28 bits of an IDCODE
  uint32_t family;
};

// The part identifiers of the maker's controllers, by family. The low 12 bits carry the
// maker's code (ARM's parts carry ARM's), the bits above the part number.
constexpr FamilyRow kFamilies[] = {
    // 32-bit family, oldest to newest
    {0x0101C083, ZAN_FAMILY_ZIRCEL}, {0x0102C083, ZAN_FAMILY_ZIRCEL}, {0x0103C083, ZAN_FAMILY_ZIRCEL},
    {0x0104C083, ZAN_FAMILY_ZIRCEL}, {0x0105C083, ZAN_FAMILY_ZIRCEL}, {0x0110C083, ZAN_FAMILY_ZIRCEL},
    {0x0111C083, ZAN_FAMILY_ZIRCEL}, {0x0117C083, ZAN_FAMILY_ZIRCEL}, {0x0118C083, ZAN_FAMILY_ZIRCEL},
    {0x0120C083, ZAN_FAMILY_ZIRCEL}, {0x0121C083, ZAN_FAMILY_ZIRCEL}, {0x0123C083, ZAN_FAMILY_ZIRCEL},
    {0x0124C083, ZAN_FAMILY_ZIRCEL}, {0x0126C083, ZAN_FAMILY_ZIRCEL}, {0x0130C083, ZAN_FAMILY_ZIRCEL},
    {0x0131C083, ZAN_FAMILY_ZIRCEL}, {0x0140C083, ZAN_FAMILY_ZIRCEL}, {0x0150C083, ZAN_FAMILY_ZIRCEL},
    {0x0151C083, ZAN_FAMILY_ZIRCEL}, {0x0152C083, ZAN_FAMILY_ZIRCEL}, {0x0153C083, ZAN_FAMILY_ZIRCEL},
    {0x0160C083, ZAN_FAMILY_ZIRCEL}, {0x0165C083, ZAN_FAMILY_ZIRCEL}, {0x0170C083, ZAN_FAMILY_ZIRCEL},
    // ARM Cortex-M debug ports
    {0x0BA00477, ZAN_FAMILY_CORTEX}, {0x0BA01477, ZAN_FAMILY_CORTEX}, {0x0BA02477, ZAN_FAMILY_CORTEX},
    {0x0BB11477, ZAN_FAMILY_CORTEX}, {0x0BC11477, ZAN_FAMILY_CORTEX},
    // the maker's other Cortex-M parts
    {0x0601F083, ZAN_FAMILY_CORTEX},
    // enhanced 16-bit family
    {0x0201D083, ZAN_FAMILY_PEMREL}, {0x0202D083, ZAN_FAMILY_PEMREL}, {0x0203D083, ZAN_FAMILY_PEMREL},
    // 8-bit family
    {0x0301E083, ZAN_FAMILY_BRAVEL}, {0x0302E083, ZAN_FAMILY_BRAVEL}, {0x0303E083, ZAN_FAMILY_BRAVEL},
    {0x0304E083, ZAN_FAMILY_BRAVEL}, {0x0305E083, ZAN_FAMILY_BRAVEL},
    // Cortex-M entry and high-end series
    {0x0401F083, ZAN_FAMILY_SARNA}, {0x0402F083, ZAN_FAMILY_SARNA},
    {0x0411F083, ZAN_FAMILY_SARNB}, {0x0412F083, ZAN_FAMILY_SARNB},
    // the 16-bit family's newer core
    {0x0501A083, ZAN_FAMILY_FENNIC}, {0x0502A083, ZAN_FAMILY_FENNIC},
};

struct DerivativeRow {
  uint32_t id;
  int index;
};

// 32-bit family parts by generation; a higher index is a newer part.
constexpr DerivativeRow kDerivatives[] = {
    {0x0101C083, 0},  {0x0102C083, 1},  {0x0103C083, 2},  {0x0104C083, 3},  {0x0105C083, 4},
    {0x0110C083, 10}, {0x0111C083, 11}, {0x0117C083, 17}, {0x0118C083, 18}, {0x0120C083, 20},
    {0x0121C083, 21}, {0x0123C083, 23}, {0x0124C083, 23}, {0x0126C083, 26}, {0x0130C083, 30},
    {0x0131C083, 31}, {0x0140C083, 40}, {0x0150C083, 50}, {0x0151C083, 51}, {0x0152C083, 52},
    {0x0153C083, 53}, {0x0160C083, 60}, {0x0165C083, 65}, {0x0170C083, 70},
};

}  // namespace

uint32_t zan_device_family_of_id(uint32_t id) {
  const uint32_t part = id & 0x0FFFFFFFu;
  for (const auto& row : kFamilies)
    if (row.id == part) return row.family;
  return ZAN_FAMILY_UNKNOWN;
}

const char* zan_device_family_name(uint32_t id) {
  switch (zan_device_family_of_id(id)) {
    case ZAN_FAMILY_ZIRCEL: return "Zircel-Family";
    case ZAN_FAMILY_CORTEX: return "Cortex-Family";
    case ZAN_FAMILY_PEMREL: return "Pemrel-Family";
    case ZAN_FAMILY_BRAVEL: return "Bravel-Family";
    case ZAN_FAMILY_SARNA: return "SarnA-Family";
    case ZAN_FAMILY_SARNB: return "SarnB-Family";
    case ZAN_FAMILY_FENNIC: return "FennicE/Fennic-Family";
    default: return id == ZAN_NO_ID_REGISTER ? "Device has no ID register" : "Unknown Device";
  }
}

int zan_derivative_index_of_id(uint32_t id) {
  const uint32_t part = id & 0x0FFFFFFFu;
  for (const auto& row : kDerivatives)
    if (row.id == part) return row.index;
  return -1;
}

std::string zan_format_device_info(const zan_device_info& info) {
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
  if (info.name[0] == 0) return "ECF HW info not available\n\n";
  std::string s = platform::Format("ECF HW name \"%.64s\" \n", zan_text(info.name).c_str());
  s += platform::Format("  Provided by %.32s \n", zan_text(info.provider).c_str());
  s += platform::Format("  Release V%d.%d.%d\n", static_cast<int>(info.release >> 16),
                        static_cast<int>((info.release >> 8) & 0xFF), static_cast<int>(info.release & 0xFF));
  s += platform::Format("  Serial Number: %.16s\n", zan_text(info.serial).c_str());
  if (info.features != 0) s += platform::Format("  Features: 0x%8.8X\n", info.features);
  s += "\n";
  return s;
}

void zan_print_device_info(const zan_device_info& info, std::FILE* stream) {
  if (stream == nullptr) return;
  std::fputs(zan_format_device_info(info).c_str(), stream);
}

void zan_print_ecf_info(const zan_ecf_info* info, std::FILE* stream) {
  if (stream == nullptr || info == nullptr) return;
  std::fputs(zan_format_ecf_info(*info).c_str(), stream);
}
