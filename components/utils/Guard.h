// The utility objects' rule for exceptions: none leaves an interface method; whatever is
// raised inside one (out of memory in a text or list operation, a file error) is answered with
// E_UNEXPECTED.
#pragma once

#include <utility>

#include "platform/core/HResult.h"

namespace krvutils {

template <class F>
HRESULT GuardUnexpected(F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace krvutils
