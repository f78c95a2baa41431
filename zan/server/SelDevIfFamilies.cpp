// The family table of the device slots: which family interface serves a JTAG ID, and the one
// place that creates the family interfaces.
#include "zan/common/ZanDeviceFamily.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/server/SelDevIf.h"
#include "zan/server/SelDevIfBravel.h"
#include "zan/server/SelDevIfSarn.h"
#include "zan/server/SelDevIfZr.h"
#include "zan/server/SelDevIfZrPemrel.h"

namespace {

template <class Interface>
std::unique_ptr<CSelDevIf> Make() {
  return std::make_unique<Interface>();
}

struct SelClassRow {
  SelFamily cls;
  std::unique_ptr<CSelDevIf> (*make)();
};

// One row per family interface class the server is built with.
constexpr SelClassRow kClasses[] = {
    {SelFamily::Zr, &Make<CSelDevIfZr>},
    {SelFamily::ZrPemrel, &Make<CSelDevIfZrPemrel>},
    {SelFamily::Bravel, &Make<CSelDevIfBravel>},
    {SelFamily::Sarn, &Make<CSelDevIfSarn>},
};

struct SelFamilyRow {
  uint32_t family;  // ZAN_FAMILY_*
  SelFamily cls;
  SelFamily older;  // the class of a part older than the reference part (the 32-bit family's)
};

// One row per device family a family interface serves; any other keeps the default interface.
constexpr SelFamilyRow kFamilies[] = {
    {ZAN_FAMILY_ZIRCEL, SelFamily::Zr, SelFamily::ZrPemrel},
    {ZAN_FAMILY_PEMREL, SelFamily::ZrPemrel, SelFamily::ZrPemrel},
    {ZAN_FAMILY_FENNIC, SelFamily::ZrPemrel, SelFamily::ZrPemrel},
    {ZAN_FAMILY_BRAVEL, SelFamily::Bravel, SelFamily::Bravel},
    {ZAN_FAMILY_SARNA, SelFamily::Sarn, SelFamily::Sarn},
    {ZAN_FAMILY_SARNB, SelFamily::Sarn, SelFamily::Sarn},
    {ZAN_FAMILY_CORTEX, SelFamily::Sarn, SelFamily::Sarn},
};

// Whether a 32-bit family part predates the reference part: compared unsigned, so that a part
// missing from the derivative list (-1) counts as the newest; the reference part's first versions
// count as older too.
bool OlderThanTheReferencePart(uint32_t jtagId) {
  const auto d = static_cast<uint32_t>(zan_derivative_index_of_id(jtagId));
  const auto r = static_cast<uint32_t>(zan_derivative_index_of_id(JOU_REFERENCE_PART));
  if (d < r) return true;
  return (jtagId & 0x0FFFFFFFu) == JOU_REFERENCE_PART && (jtagId >> 28) < 3;
}

}  // namespace

SelFamily sel_family_of_id(uint32_t jtagId) {
  const uint32_t family = zan_device_family_of_id(jtagId);
  for (const SelFamilyRow& row : kFamilies) {
    if (row.family != family) continue;
    return row.older != row.cls && OlderThanTheReferencePart(jtagId) ? row.older : row.cls;
  }
  return SelFamily::Default;
}

std::unique_ptr<CSelDevIf> sel_new_family_interface(SelFamily family) {
  for (const SelClassRow& row : kClasses)
    if (row.cls == family) return row.make();
  return nullptr;
}
