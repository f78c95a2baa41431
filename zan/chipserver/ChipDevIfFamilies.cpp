// The family handlers this server is built with.
#include "zan/chipserver/ChipDevIf.h"
#include "zan/chipserver/ChipDevIfBravel.h"
#include "zan/chipserver/ChipDevIfPrav.h"

std::unique_ptr<CChipDevIf> zan_chip_new_handler(ChipHandlerKind kind) {
  switch (kind) {
    case ChipHandlerKind::Prav: return std::make_unique<CChipDevIfPrav>();
    case ChipHandlerKind::Bravel: return std::make_unique<CChipDevIfBravel>();
    default: return nullptr;
  }
}
