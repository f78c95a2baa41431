// The family handlers this server is built with, and the device families each one serves.
#include "zan/chipserver/ChipDevIf.h"
#include "zan/chipserver/ChipDevIfBravel.h"
#include "zan/chipserver/ChipDevIfPrav.h"
#include "zan/common/ZanDeviceFamily.h"

namespace {

template <class Handler>
std::unique_ptr<CChipDevIf> MakeHandler() {
  return std::make_unique<Handler>();
}

struct ChipHandlerRow {
  ChipHandlerKind kind;
  std::unique_ptr<CChipDevIf> (*make)();
};

// One row per handler kind.
constexpr ChipHandlerRow kHandlers[] = {
    {ChipHandlerKind::Prav, &MakeHandler<CChipDevIfPrav>},
    {ChipHandlerKind::Bravel, &MakeHandler<CChipDevIfBravel>},
};

// One row per device family with a handler of its own; a family without one keeps the default handler.
constexpr ChipFamilyRow kFamilies[] = {
    {ZAN_FAMILY_ZIRCEL, ChipHandlerKind::Prav},
    {ZAN_FAMILY_PEMREL, ChipHandlerKind::Prav},
    {ZAN_FAMILY_FENNIC, ChipHandlerKind::Prav},
    {ZAN_FAMILY_BRAVEL, ChipHandlerKind::Bravel},
};

}  // namespace

const ChipFamilyRow* zan_chip_family_rows(size_t* count) {
  *count = sizeof kFamilies / sizeof kFamilies[0];
  return kFamilies;
}

ChipHandlerKind zan_chip_handler_kind(uint32_t id) {
  const uint32_t family = zan_chip_supported_family(id);
  for (const ChipFamilyRow& row : kFamilies)
    if (row.family == family) return row.kind;
  return ChipHandlerKind::Default;
}

std::unique_ptr<CChipDevIf> zan_chip_new_handler(ChipHandlerKind kind) {
  for (const ChipHandlerRow& row : kHandlers)
    if (row.kind == kind) return row.make();
  return nullptr;
}
