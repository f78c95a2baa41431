// The placeholder values have three homes that must agree: sim/boards/placeholders.ini (which the
// simulator's board files follow), zan/common's device table and zan/probe/JouPlaceholders.h.
// The files are read with a small reader of this test's own, so that neither side's parser is
// trusted; every mismatch names the value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

using Ini = std::map<std::string, std::string>;  // "section.key" -> value, comments removed

// Carriage returns are stripped too, so files with CR LF line ends read the same. Text that is
// blank throughout gives an empty string.
std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Flattens the file into "section.key" entries; a repeated key keeps its last value. A file that
// cannot be opened records a failure and yields an empty map, so the caller carries on and reports
// the keys it misses.
Ini ReadIni(const std::string& path) {
  Ini ini;
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::string section, line;
  while (std::getline(in, line)) {
    // A semicolon starts a comment anywhere in the line, so no value can contain one, while '#'
    // counts only as the first character. Without a semicolon find returns npos and substr keeps
    // the whole line.
    line = Trimmed(line.substr(0, line.find(';')));
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
    } else if (const size_t eq = line.find('='); eq != std::string::npos) {
      // Splits at the first '=', so a value may itself contain further ones.
      ini[section + "." + Trimmed(line.substr(0, eq))] = Trimmed(line.substr(eq + 1));
    }
  }
  return ini;
}

// Base 0 lets each item choose its notation: "0x10, 16" gives {16, 16}, and a leading 0 means
// octal. Empty text gives an empty list, but an item that is not a number makes stoull throw and
// so fails the test.
std::vector<uint64_t> Numbers(const std::string& text) {
  std::vector<uint64_t> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoull(Trimmed(item), nullptr, 0));
  return out;
}

class PlaceholderConsistency : public ::testing::Test {
 protected:
  void SetUp() override { ini_ = ReadIni(Boards() + "/placeholders.ini"); }
  static std::string Boards() { return std::string(KRV_SOURCE_DIR) + "/sim/boards"; }

  // The numbers of one key; a missing key fails with its name.
  std::vector<uint64_t> Values(const std::string& key) const {
    // A missing key is a non-fatal failure with an empty result, so the remaining values are still
    // compared. Callers that need one number use .at(0), which throws on that empty list instead
    // of reading past its end.
    auto it = ini_.find(key);
    if (it == ini_.end()) {
      ADD_FAILURE() << "placeholders.ini lacks " << key;
      return {};
    }
    return Numbers(it->second);
  }
  // The key must hold exactly one number; a list that merely starts with the expected value fails.
  void ExpectValue(const std::string& key, uint64_t expected) const {
    EXPECT_EQ(Values(key), std::vector<uint64_t>{expected}) << key;
  }
  // N is deduced from the constant array, so a list of a different length fails as well as one
  // with different values. The elements are widened to 64 bits for the comparison.
  template <size_t N, typename T>
  void ExpectValues(const std::string& key, const T (&expected)[N]) const {
    EXPECT_EQ(Values(key), std::vector<uint64_t>(expected, expected + N)) << key;
  }

  Ini ini_;
};

TEST_F(PlaceholderConsistency, EveryRoleListIsTheDeviceTables) {
  // Walks the role numbers rather than a list of names, so a role added to the enumeration also
  // needs a "parts." entry under its name.
  for (unsigned r = 0; r < ZAN_ROLE_COUNT; ++r) {
    const auto role = static_cast<ZanDeviceRole>(r);
    const std::string key = std::string("parts.") + zan_device_role_name(role);
    const std::vector<uint32_t> table = zan_device_ids_with_role(role);
    // Vectors are compared, so the order of the parts has to agree as well as the set.
    EXPECT_EQ(Values(key), std::vector<uint64_t>(table.begin(), table.end())) << key;
    for (uint64_t id : Values(key))
      EXPECT_NE(zan_device_family_of_id(static_cast<uint32_t>(id)), ZAN_FAMILY_UNKNOWN)
          << key << " names 0x" << std::hex << id << ", which the device table lacks";
  }
  ExpectValue("parts.high_page_half", ZAN_HIGH_PAGE_HALF);
  // The top four bits are masked off before the shift, so they do not affect the match: 0x2ABC1234
  // would yield 0x0ABC.
  for (uint32_t id : zan_device_ids_with_role(ZAN_ROLE_HIGH_PAGE))
    EXPECT_EQ((id & 0x0FFFFFFF) >> 16, ZAN_HIGH_PAGE_HALF) << "high_page_parts 0x" << std::hex << id;
}

TEST_F(PlaceholderConsistency, TheRolesKeepTheirFamiliesAndOrder) {
  auto ids = [](ZanDeviceRole role) { return zan_device_ids_with_role(role); };
  auto derivative = [](uint32_t id) { return zan_derivative_index_of_id(id); };
  auto maxOf = [&](ZanDeviceRole role) {
    // An empty group leaves the maximum at -1, which passes the threshold comparison below.
    int m = -1;
    for (uint32_t id : ids(role)) m = std::max(m, derivative(id));
    return m;
  };
  // For roles that must name a single part. The size check reports a wrong count, and an empty
  // role yields 0 so that the code after it does not index an empty vector.
  auto only = [&](ZanDeviceRole role) {
    EXPECT_EQ(ids(role).size(), 1u) << zan_device_role_name(role);
    return ids(role).empty() ? 0u : ids(role)[0];
  };
  const int flag = derivative(only(ZAN_ROLE_FLAG_THRESHOLD));
  const int block = derivative(only(ZAN_ROLE_BLOCK_READ_THRESHOLD));
  const int reference = derivative(only(ZAN_ROLE_REFERENCE));
  for (auto group : {ZAN_ROLE_EARLY_GROUP_1, ZAN_ROLE_EARLY_GROUP_2, ZAN_ROLE_EARLY_GROUP_3}) {
    // Needed beside the comparison below: a part with a negative index would otherwise slip
    // through as lying under the threshold.
    for (uint32_t id : ids(group)) EXPECT_GE(derivative(id), 0) << zan_device_role_name(group);
    EXPECT_LT(maxOf(group), flag) << zan_device_role_name(group) << " must lie below flag_threshold_part";
  }
  // Together with the group checks this fixes one strict order of derivative indexes: early
  // groups, flag threshold, block read threshold, reference.
  EXPECT_LT(flag, block) << "flag_threshold_part must lie below block_read_threshold_part";
  EXPECT_LT(block, reference) << "block_read_threshold_part must lie below reference_part";

  // Families by role.
  const struct {
    ZanDeviceRole role;
    uint32_t family;
  } families[] = {
      {ZAN_ROLE_REFERENCE, ZAN_FAMILY_ZIRCEL},        {ZAN_ROLE_FALLBACK, ZAN_FAMILY_ZIRCEL},
      {ZAN_ROLE_XWP, ZAN_FAMILY_ZIRCEL},              {ZAN_ROLE_EXTRA_ACTIVATION, ZAN_FAMILY_ZIRCEL},
      {ZAN_ROLE_SINGLE_CLIENT, ZAN_FAMILY_ZIRCEL},    {ZAN_ROLE_FENNIC_FIRST, ZAN_FAMILY_FENNIC},
      {ZAN_ROLE_FENNIC_2, ZAN_FAMILY_FENNIC},         {ZAN_ROLE_FENNIC_3, ZAN_FAMILY_FENNIC},
      {ZAN_ROLE_FENNIC_DUAL, ZAN_FAMILY_FENNIC},      {ZAN_ROLE_MONITOR_RESET, ZAN_FAMILY_BRAVEL},
      {ZAN_ROLE_HIGH_PAGE, ZAN_FAMILY_BRAVEL},        {ZAN_ROLE_CHIP_P1, ZAN_FAMILY_ZIRCEL},
      {ZAN_ROLE_CHIP_P2, ZAN_FAMILY_ZIRCEL},          {ZAN_ROLE_CHIP_P3, ZAN_FAMILY_ZIRCEL},
      {ZAN_ROLE_CHIP_T, ZAN_FAMILY_ZIRCEL},           {ZAN_ROLE_CHIP_U, ZAN_FAMILY_FENNIC},
      {ZAN_ROLE_SPECIAL_CONNECT, ZAN_FAMILY_FENNIC},  {ZAN_ROLE_DUAL_CLIENT, ZAN_FAMILY_FENNIC},
      {ZAN_ROLE_OSTREL_PREPARE, ZAN_FAMILY_PEMREL},   {ZAN_ROLE_ZR20, ZAN_FAMILY_ZIRCEL},
      {ZAN_ROLE_THREE_CORE, ZAN_FAMILY_ZIRCEL},       {ZAN_ROLE_PVX_CORE, ZAN_FAMILY_ZIRCEL},
  };
  // A role without parts passes this loop unnoticed; the size checks and the calls to only() cover
  // that for some of the roles.
  for (const auto& f : families)
    for (uint32_t id : ids(f.role))
      EXPECT_EQ(zan_device_family_of_id(id), f.family) << zan_device_role_name(f.role) << " 0x" << std::hex << id;

  // Subsets and memberships the servers rely on.
  auto holds = [](uint32_t id, ZanDeviceRole role) { return zan_device_has_role(id, role); };
  for (uint32_t id : ids(ZAN_ROLE_CHIP_SUPPORTED)) EXPECT_TRUE(holds(id, ZAN_ROLE_CHIP_FAMILY)) << std::hex << id;
  for (uint32_t id : ids(ZAN_ROLE_CHIP_T)) EXPECT_TRUE(holds(id, ZAN_ROLE_CHIP_P2)) << "chip_group_t " << std::hex << id;
  // The order is by derivative index and not by the numeric identifier, and the reference part
  // itself satisfies it.
  for (uint32_t id : ids(ZAN_ROLE_EXTRA_ACTIVATION))
    EXPECT_GE(derivative(id), reference) << "extra_activation_parts " << std::hex << id;
  EXPECT_EQ(ids(ZAN_ROLE_EXTRA_ACTIVATION).size(), 3u);
  EXPECT_TRUE(holds(only(ZAN_ROLE_REFERENCE), ZAN_ROLE_EXTRA_ACTIVATION));
  EXPECT_GE(derivative(only(ZAN_ROLE_SINGLE_CLIENT)), reference);
  const uint32_t special = only(ZAN_ROLE_SPECIAL_CONNECT), dual = only(ZAN_ROLE_DUAL_CLIENT);
  EXPECT_TRUE(holds(special, ZAN_ROLE_CHIP_SUPPORTED) && holds(special, ZAN_ROLE_CHIP_R));
  EXPECT_TRUE(holds(dual, ZAN_ROLE_CHIP_FAMILY) && holds(dual, ZAN_ROLE_CHIP_R) && holds(dual, ZAN_ROLE_CHIP_U));
  EXPECT_EQ(ids(ZAN_ROLE_OSTREL_PREPARE).size(), 2u);
  EXPECT_EQ(ids(ZAN_ROLE_THREE_CORE).size(), 4u);

  // The constants LOMA uses are the table's.
  EXPECT_EQ(only(ZAN_ROLE_REFERENCE), JOU_REFERENCE_PART);
  EXPECT_EQ(only(ZAN_ROLE_FALLBACK), JOU_FALLBACK_PART);
  EXPECT_EQ(only(ZAN_ROLE_HALT_AT_RESET), JOU_HALT_AT_RESET_PART);
  // The array in the header has to list the parts in the table's order.
  EXPECT_EQ(ids(ZAN_ROLE_XWP), std::vector<uint32_t>(std::begin(JOU_XWP_PARTS), std::end(JOU_XWP_PARTS)));
}

TEST_F(PlaceholderConsistency, ProbeIdsPatternsAndWords) {
  ExpectValue("probe.vid", JQX_MAKER_VENDOR_ID);
  ExpectValue("probe.pid_model_d", JOU_PID_MODEL_D);
  ExpectValue("probe.pid_model_c_first", JQX_PID_MODEL_C_FIRST);
  ExpectValue("probe_models.pid_model_a", JOU_PID_MODEL_A);
  ExpectValue("probe_models.pid_model_b", JOU_PID_MODEL_B);
  ExpectValues("probe_models.pid_model_c", JOU_PID_MODEL_C);
  ExpectValue("probe_models.pid_model_c2", JOU_PID_MODEL_C2);
  ExpectValue("jtag.jedec", JOU_MAKER_JEDEC);
  // Only membership is required here: the identifier has to be one the device table knows,
  // whichever family it belongs to.
  EXPECT_NE(zan_device_family_of_id(static_cast<uint32_t>(Values("jtag.vendor_idcode").at(0))), ZAN_FAMILY_UNKNOWN)
      << "jtag.vendor_idcode";
  ExpectValue("activation.jtag_tms", JOU_JTAG_ACTIVATION);
  ExpectValue("activation.jtag_tms_12", JOU_JTAG_ACTIVATION_12);
  ExpectValue("activation.jtag_tms_54", JOU_JTAG_ACTIVATION_54);
  ExpectValue("activation.qlk_telegram17", JOU_QLK_ACTIVATION);
  ExpectValue("activation.qlk_telegram17_first", JOU_QLK_ACTIVATION_FIRST);
  // Shifting by the pattern's width must leave nothing: with 12 bits, 0xFFF >> 12 is 0 but 0x1000
  // >> 12 is 1.
  EXPECT_LT(JOU_JTAG_ACTIVATION_12 >> JOU_JTAG_ACTIVATION_12_BITS, 1u) << "jtag_tms_12 wider than 12 bits";
  EXPECT_LT(JOU_JTAG_ACTIVATION_54 >> JOU_JTAG_ACTIVATION_54_BITS, 1u) << "jtag_tms_54 wider than 54 bits";
  // The last 16 bits sent are the top ones and must all be 1; five ones on TMS already reach
  // Test-Logic-Reset from any state. Comparing the whole shifted value also rejects a pattern
  // longer than its stated width.
  EXPECT_EQ(JOU_JTAG_ACTIVATION >> (JOU_JTAG_ACTIVATION_BITS - 16), 0xFFFFu) << "jtag_tms must end in Test-Logic-Reset";
  EXPECT_EQ((JOU_QLK_ACTIVATION >> 8) & 0xFF, 0x04u) << "qlk_telegram17's wait byte (34 wait cycles)";
  ExpectValue("device.unlock_request", JOU_UNLOCK_REQUEST);
  ExpectValues("device.debug_enable", JOU_DEBUG_ENABLE_BYTES);
  ExpectValue("device.special_connect_guard", JOU_SPECIAL_CONNECT_GUARD);
  ExpectValue("device.channel_install_marker", JOU_CHANNEL_INSTALL_MARKER);
  ExpectValue("device.hsm_release", JOU_HSM_RELEASE);
  ExpectValues("device.protection_words", JOU_PROTECTION_WORDS);
  ExpectValues("device.protection_high", JOU_PROTECTION_HIGH);
  ExpectValue("probe_update.unlock_constant", JOU_PROBE_UNLOCK_CONSTANT);
  ExpectValue("box.vid", JOU_BOX_VID);
  ExpectValue("box.pid", JOU_BOX_PID);
  // This value is text, so it is compared directly and does not go through Numbers.
  EXPECT_EQ(ini_["chip_server.web_address"], JOU_WEB_ADDRESS);
  EXPECT_LT(std::string(JOU_WEB_ADDRESS).size(), 128u);
  // The unlock word rule: rotate, complement, combine with the constant.
  EXPECT_EQ(jou_probe_unlock_word(0), ~0u ^ JOU_PROBE_UNLOCK_CONSTANT);
  // Bits 31 and 0 rotate left by seven places to bits 6 and 7, giving 0xC0. The complement of the
  // word is 0x7FFFFFFE, and both are XORed with the constant. The zero word above cannot show the
  // rotation, because it stays zero.
  EXPECT_EQ(jou_probe_unlock_word(0x80000001u), 0xC0u ^ 0x7FFFFFFEu ^ JOU_PROBE_UNLOCK_CONSTANT);
}

// Every board file names the maker's USB ids and parts the way placeholders.ini does, and repeats
// its activation patterns and words exactly.
TEST_F(PlaceholderConsistency, BoardFilesFollowThePlaceholders) {
  // A board may use any of the known models, so its product id is checked for membership in this
  // list and not against one value.
  std::vector<uint64_t> pids = {JOU_PID_MODEL_A, JOU_PID_MODEL_B, JOU_PID_MODEL_C2, JOU_PID_MODEL_D};
  pids.insert(pids.end(), std::begin(JOU_PID_MODEL_C), std::end(JOU_PID_MODEL_C));
  // Keys on the left are those of the board files, which keep these values in a section of their
  // own; the right side is the header's constant, already matched to placeholders.ini by the test
  // above.
  const std::map<std::string, uint64_t> copied = {
      {"maker.jtag_tms", JOU_JTAG_ACTIVATION},          {"maker.jtag_tms_12", JOU_JTAG_ACTIVATION_12},
      {"maker.jtag_tms_54", JOU_JTAG_ACTIVATION_54},    {"maker.unlock_request", JOU_UNLOCK_REQUEST},
      {"maker.qlk_telegram17", JOU_QLK_ACTIVATION},     {"maker.qlk_telegram17_first", JOU_QLK_ACTIVATION_FIRST},
  };
  // Kept apart from the single values because the whole list is compared, including its length,
  // where the entries above compare only the first number.
  const std::map<std::string, std::vector<uint64_t>> lists = {
      {"maker.protection_words", {JOU_PROTECTION_WORDS[0], JOU_PROTECTION_WORDS[1]}},
      {"maker.protection_high", {JOU_PROTECTION_HIGH[0], JOU_PROTECTION_HIGH[1], JOU_PROTECTION_HIGH[2]}},
      {"maker.debug_enable", {JOU_DEBUG_ENABLE_BYTES[0], JOU_DEBUG_ENABLE_BYTES[1]}},
  };
  int boards = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Boards())) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".ini" || name == "placeholders.ini") continue;
    ++boards;
    const Ini board = ReadIni(entry.path().string());
    // Keys are optional in a board file: each check runs only if its key is present, and an absent
    // one is no failure. The on/off settings further down are the exception, where absence counts
    // as off.
    if (board.count("probe.vid")) {
      EXPECT_EQ(Numbers(board.at("probe.vid")).at(0), JQX_MAKER_VENDOR_ID) << name << " probe.vid";
    }
    if (board.count("probe.pid")) {
      EXPECT_NE(std::find(pids.begin(), pids.end(), Numbers(board.at("probe.pid")).at(0)), pids.end())
          << name << " probe.pid is no probe model's";
    }
    for (const char* key : {"jtag.vendor_idcode", "jtag.idcode"}) {
      if (board.count(key)) {
        EXPECT_NE(zan_device_family_of_id(static_cast<uint32_t>(Numbers(board.at(key)).at(0))), ZAN_FAMILY_UNKNOWN)
            << name << " " << key << " is not in the device table";
      }
    }
    for (const auto& [key, value] : copied) {
      if (board.count(key)) {
        EXPECT_EQ(Numbers(board.at(key)).at(0), value) << name << " " << key;
      }
    }
    for (const auto& [key, values] : lists) {
      if (board.count(key)) {
        EXPECT_EQ(Numbers(board.at(key)), values) << name << " " << key;
      }
    }
    // The 16-bit core's context words after a reset and its stub address.
    for (const char* key : {"core16.cp", "core16.sp", "core16.stack_page", "core16.vector_segment",
                            "core16.vector_control", "core16.stub"}) {
      if (board.count(key)) {
        // The expected numbers come from the same key in placeholders.ini, so a board that sets
        // one of these needs it there too, or Values reports it missing.
        EXPECT_EQ(Numbers(board.at(key)), Values(key)) << name << " " << key;
      }
    }
    // The 8-bit boards' monitor reset and high page follow their part's role.
    if (board.count("bravel.monitor_reset") && board.count("jtag.idcode")) {
      const uint64_t id = Numbers(board.at("jtag.idcode")).at(0);
      const std::vector<uint64_t> resetParts = Values("parts.monitor_reset_parts");
      // The top four bits are ignored on both sides, so parts that differ only there count as the
      // same part.
      const bool resetPart = std::any_of(resetParts.begin(), resetParts.end(),
                                         [id](uint64_t p) { return (p & 0x0FFFFFFF) == (id & 0x0FFFFFFF); });
      // Compares two booleans, so both directions are tested: "on" for a part outside the role
      // fails just like anything else for a part inside it.
      EXPECT_EQ(board.at("bravel.monitor_reset") == "on", resetPart) << name << " bravel.monitor_reset";
      EXPECT_EQ(board.count("bravel.high_page") && board.at("bravel.high_page") == "on",
                id >> 16 == Values("parts.high_page_half").at(0))
          << name << " bravel.high_page";
    }
    // The 32-bit core's generation follows the part's version list, its IO status halt bits the
    // part's derivative against the reference part.
    if (board.count("zircel.generation") && board.count("jtag.idcode")) {
      const uint64_t id = Numbers(board.at("jtag.idcode")).at(0);
      const std::string g = board.at("zircel.generation");
      // Hides the outer map of the same name within this block. It leads from a generation to the
      // placeholder key listing its parts; a generation not named here is not checked.
      const std::map<std::string, const char*> lists = {{"1.2", "parts.core_v12"}, {"1.3", "parts.core_v13"},
                                                        {"1.3.1", "parts.core_v131"},
                                                        {"2.0", "parts.core_v20_device"}};
      if (lists.count(g)) {
        const bool whole = g == "2.0";
        const std::vector<uint64_t> parts = Values(lists.at(g));
        EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [&](uint64_t p) {
          // Generation 2.0 needs the complete identifier, the others ignore its top four bits.
          // With 0x1ABC1234 listed, a board with 0x2ABC1234 would pass for "1.2" but not for
          // "2.0".
          return whole ? p == id : (p & 0x0FFFFFFF) == (id & 0x0FFFFFFF);
        })) << name << " zircel.generation " << g;
      }
    }
    if (board.count("zircel.halt_bits") && board.count("jtag.idcode")) {
      const auto id = static_cast<uint32_t>(Numbers(board.at("jtag.idcode")).at(0));
      // The reference part itself is on the "per_core" side; a part with a lower derivative index
      // must say "core".
      const bool fromThreshold = zan_derivative_index_of_id(id) >=
                                 zan_derivative_index_of_id(static_cast<uint32_t>(Values("parts.reference_part").at(0)));
      EXPECT_EQ(board.at("zircel.halt_bits"), fromThreshold ? "per_core" : "core") << name << " zircel.halt_bits";
    }
    // The clock pulse train halts exactly the chip server's group-U parts.
    if (board.count("jtag.idcode")) {
      const auto id = static_cast<uint32_t>(Numbers(board.at("jtag.idcode")).at(0));
      // A board without this key counts as off, so a group-U part has to state "on" explicitly and
      // every other part must leave it out or set something else.
      EXPECT_EQ(board.count("maker.pulse_halt") && board.at("maker.pulse_halt") == "on",
                zan_device_has_role(id, ZAN_ROLE_CHIP_U))
          << name << " maker.pulse_halt";
    }
  }
  // Without this the test would pass with nothing checked if the directory held no board files.
  EXPECT_GE(boards, 1);
}

}  // namespace
