// The family handlers this server is built with.
#include "zan/chipserver/ChipDevIf.h"

std::unique_ptr<CChipDevIf> zan_chip_new_handler(ChipHandlerKind kind) {
  switch (kind) {
    default: return nullptr;
  }
}
