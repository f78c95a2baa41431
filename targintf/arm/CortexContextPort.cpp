/*
 * Translates register names into places in the 40-word register context, and builds the name table
 * of the floating-point and SIMD registers that lie outside it. The Cortex-M port tries R0 to R12
 * by number first and then a table of masked fields, since several registers share one word. The
 * Cortex-A/R port maps a name to a whole word through WordOf, which picks the bank from the mode
 * bits in the context's own status word. Reads and writes share these lookups, so a name reaches
 * the same place both ways.
 */
#include "targintf/arm/CortexContextPort.h"

#include <cstring>

namespace {

constexpr DWORD kUnknownValue = 0xDEADBEEF;

// A Cortex-M register: its word, and the bits of that word it occupies.
struct MRegister {
  const char* name;
  int word;
  DWORD mask;
  int shift;
};

// SP_Main sits in word 15, so R15 and PC must point to word 39. Words 17 and 38 are shared: their
// entries differ only in mask and shift, and the masks within each word must not overlap.
const MRegister kMRegisters[] = {
    {"R13", 13, 0xFFFFFFFF, 0},        {"SP", 13, 0xFFFFFFFF, 0},         {"R14", 14, 0xFFFFFFFF, 0},
    {"LR", 14, 0xFFFFFFFF, 0},         {"R15", 39, 0xFFFFFFFF, 0},        {"PC", 39, 0xFFFFFFFF, 0},
    {"SP_Main", 15, 0xFFFFFFFF, 0},    {"SP_Process", 16, 0xFFFFFFFF, 0}, {"APSR", 38, 0xF8000000, 0},
    {"IPSR", 38, 0x000001FF, 0},       {"EPSR", 38, 0x0700FC00, 0},       {"CONTROL", 17, 0xFF000000, 24},
    {"FAULTMASK", 17, 0x00FF0000, 16}, {"BASEPRI", 17, 0x0000FF00, 8},    {"PRIMASK", 17, 0x000000FF, 0},
};

// "R0" .. "R12" (and up to "R15" for the A/R rules): the number, else -1.
int RegisterNumber(const std::string& name, int highest) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'R') return -1;
  int n = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  // A leading zero is refused, so "R05" is unknown while "R0", with two characters, passes.
  if (name.size() == 3 && name[1] == '0') return -1;
  return n <= highest ? n : -1;
}

const MRegister* FindM(const std::string& name) {
  for (const MRegister& r : kMRegisters)
    if (name == r.name) return &r;
  return nullptr;
}

}  // namespace

// The tests are independent substring searches, so "CORTEXM3" sets both m and m3.
CortexCoreKind::CortexCoreKind(const std::string& type) {
  auto has = [&](const char* text) { return type.find(text) != std::string::npos; };
  m = has("CORTEXM");
  m0 = has("CORTEXM0");
  m1 = has("CORTEXM1");
  m3 = has("CORTEXM3");
  m4 = has("CORTEXM4");
  r = has("CORTEXR");
  a = has("CORTEXA");
}

// ---------------------------------------------------------------- Cortex-M

BOOL CCortexM3ContextPort::ReadRegister(const std::string& name, const DWORD* context, DWORD* value) {
  if (!context) return FALSE;
  // The limit of 12 leaves R13 to R15 to the table; by number, R15 would hit SP_Main in word 15.
  if (const int n = RegisterNumber(name, 12); n >= 0) {
    *value = context[n];
    return TRUE;
  }
  if (const MRegister* r = FindM(name)) {
    *value = (context[r->word] & r->mask) >> r->shift;
    return TRUE;
  }
  *value = kUnknownValue;
  return FALSE;
}

BOOL CCortexM3ContextPort::WriteRegister(const std::string& name, DWORD* context, DWORD value) {
  if (!context) return FALSE;
  if (const int n = RegisterNumber(name, 12); n >= 0) {
    context[n] = value;
    return TRUE;
  }
  const MRegister* r = FindM(name);
  if (!r) return FALSE;
  // The byte registers take the low byte of the value; the status fields their own bits.
  const DWORD bits = r->shift || r->mask == 0xFF ? (value & 0xFF) << r->shift : value & r->mask;
  // Clearing only the masked bits keeps the neighbours: writing 0x40 to BASEPRI turns 0x01000001
  // into 0x01004001. PRIMASK has shift 0, hence the extra test for mask 0xFF above.
  context[r->word] = (context[r->word] & ~r->mask) | bits;
  return TRUE;
}

// ---------------------------------------------------------------- Cortex-A and Cortex-R

int CCortexA8ContextPort::WordOf(std::string name, const DWORD* context) {
  // Aliases become numbers first, so that SP and LR go through the same mode banking as R13 and
  // R14.
  if (name == "SP") name = "R13";
  if (name == "LR") name = "R14";
  if (name == "PC") name = "R15";
  if (name == "R15") return 39;
  if (name == "CPSR") return 38;
  if (name.empty()) return -1;
  // SP is already R13 here, so only the banked SPSR names can match; a plain "SPSR" is unknown.
  if (name[0] == 'S') {
    static const std::pair<const char*, int> kSpsr[] = {{"SPSR_FIQ", 22}, {"SPSR_IRQ", 25},   {"SPSR_SVC", 28},
                                                        {"SPSR_ABORT", 31}, {"SPSR_UNDEF", 34}, {"SPSR_MON", 37}};
    for (const auto& [text, word] : kSpsr)
      if (name == text) return word;
    return -1;
  }
  if (name[0] != 'R') return -1;
  if (name.size() <= 3) {
    const int n = RegisterNumber(name, 14);
    if (n < 0) return -1;
    // The low five bits of CPSR select the bank. In IRQ mode (18), R13 is word 13 + 10 = 23 and
    // R14 is word 24, just before SPSR_IRQ in 25. FIQ (17) banks from R8 on, so R8 is word 15.
    // Other modes use the plain words.
    switch (context[38] & 0x1F) {
      case 17: return n >= 8 ? n + 7 : n;
      case 18: return n >= 13 ? n + 10 : n;
      case 19: return n >= 13 ? n + 13 : n;
      case 23: return n >= 13 ? n + 16 : n;
      case 27: return n >= 13 ? n + 19 : n;
      case 22: return n >= 13 ? n + 22 : n;
      default: return n;
    }
  }
  // A banked name: "R8_FIQ", "R13_IRQ", "R13USER", ...
  if (name.size() < 4 || name[1] < '0' || name[1] > '9') return -1;
  int n = name[1] - '0';
  // With one digit the underscore is at index 2, with two digits the bank text may start at index
  // 3.
  if (name[2] != '_') {
    if (name[2] < '0' || name[2] > '9') return -1;
    n = n * 10 + (name[2] - '0');
  }
  if (n > 14) return -1;
  static const std::pair<const char*, int> kBanks[] = {{"USER", 0},  {"FIQ", 7},    {"IRQ", 10}, {"SVC", 13},
                                                       {"ABORT", 16}, {"UNDEF", 19}, {"MON", 22}};
  // Searching within the rest accepts "_IRQ" from "R13_IRQ" as well as "USER" from "R13USER".
  const std::string rest = name.substr(3);
  for (const auto& [bank, offset] : kBanks)
    if (rest.find(bank) != std::string::npos) return n + offset;
  return -1;
}

BOOL CCortexA8ContextPort::ReadRegister(const std::string& name, const DWORD* context, DWORD* value) {
  if (!context) return FALSE;
  const int word = WordOf(name, context);
  if (word < 0 || word >= 40) {
    *value = kUnknownValue;
    return FALSE;
  }
  *value = context[word];
  return TRUE;
}

BOOL CCortexA8ContextPort::WriteRegister(const std::string& name, DWORD* context, DWORD value) {
  if (!context) return FALSE;
  const int word = WordOf(name, context);
  if (word < 0 || word >= 40) return FALSE;
  // Writing CPSR changes the mode bits that WordOf reads, so a later write to SP or LR lands in
  // the new mode's bank. Write CPSR first when restoring registers by unbanked names.
  context[word] = value;
  return TRUE;
}

// ---------------------------------------------------------------- the extension registers

std::map<std::string, CortexExtensionRegister> CortexExtensionRegisters() {
  std::map<std::string, CortexExtensionRegister> map;
  for (DWORD k = 0; k < 16; ++k) {
    // Each step of k covers a pair: k = 1 gives S2 at 0xA1000 and S3 at 0xA1004.
    const DWORD even = 0xA0000 + (k << 12);
    map["S" + std::to_string(2 * k)] = {even, kCortexRegister32};
    map["S" + std::to_string(2 * k + 1)] = {even + 4, kCortexRegister32};
  }
  // Numbers from 16 up restart the 0x10 steps in a second block 0x200 higher: D17 is 0xB1100 +
  // 0x10 + 0x200 = 0xB1310.
  auto d = [](DWORD n) { return 0xB1100 + (n % 16) * 0x10 + (n >= 16 ? 0x200 : 0); };
  for (DWORD n = 0; n < 32; ++n) map["D" + std::to_string(n)] = {d(n), kCortexRegister64};
  for (DWORD n = 0; n < 16; ++n) {
    // A Q register is two D registers under other names: Q8L has the code of D16 and Q8H that of
    // D17.
    map["Q" + std::to_string(n) + "L"] = {d(2 * n), kCortexRegister64};
    map["Q" + std::to_string(n) + "H"] = {d(2 * n + 1), kCortexRegister64};
  }
  map["FPSID"] = {0xA0700, kCortexRegister32};
  map["FPSCR"] = {0xA1700, kCortexRegister32};
  map["FPEXC"] = {0xA8700, kCortexRegister32};
  map["MVFR0"] = {0xA7700, kCortexRegister32};
  map["MVFR1"] = {0xA6700, kCortexRegister32};
  return map;
}
