// The family table of the device slots: which family interface serves a JTAG ID, and the one
// place that creates the family interfaces.
#include "zan/common/ZanDeviceFamily.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/server/SelDevIf.h"
#include "zan/server/SelDevIfBravel.h"
#include "zan/server/SelDevIfSarn.h"
#include "zan/server/SelDevIfZr.h"
#include "zan/server/SelDevIfZrPemrel.h"

SelFamily sel_family_of_id(uint32_t jtagId) {
  switch (zan_device_family_of_id(jtagId)) {
    case ZAN_FAMILY_BRAVEL: return SelFamily::Bravel;
    case ZAN_FAMILY_SARNA:
    case ZAN_FAMILY_SARNB:
    case ZAN_FAMILY_CORTEX: return SelFamily::Sarn;
    case ZAN_FAMILY_PEMREL:
    case ZAN_FAMILY_FENNIC: return SelFamily::ZrPemrel;
    case ZAN_FAMILY_ZIRCEL: {
      // Compared unsigned, so that a part missing from the derivative list (-1) counts as the
      // newest.
      const auto d = static_cast<uint32_t>(zan_derivative_index_of_id(jtagId));
      const auto r = static_cast<uint32_t>(zan_derivative_index_of_id(JOU_REFERENCE_PART));
      if (d < r) return SelFamily::ZrPemrel;
      // The reference part's first versions are served by the older interface too.
      if ((jtagId & 0x0FFFFFFFu) == JOU_REFERENCE_PART && (jtagId >> 28) < 3) return SelFamily::ZrPemrel;
      return SelFamily::Zr;
    }
    default: return SelFamily::Default;
  }
}

std::unique_ptr<CSelDevIf> sel_new_family_interface(SelFamily family) {
  switch (family) {
    // Each family interface that the server is built with gets its line here.
    case SelFamily::Sarn: return std::make_unique<CSelDevIfSarn>();
    case SelFamily::Zr: return std::make_unique<CSelDevIfZr>();
    case SelFamily::ZrPemrel: return std::make_unique<CSelDevIfZrPemrel>();
    case SelFamily::Bravel: return std::make_unique<CSelDevIfBravel>();
    case SelFamily::Default:
      break;
  }
  return nullptr;
}
