// Integers in little-endian byte order, as every file and wire format of the suite keeps them.
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/core/Types.h"

namespace platform {

template <class T>
void PutLE(BYTE* p, T v) {
  using U = std::make_unsigned_t<T>;
  const U u = static_cast<U>(v);
  for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<BYTE>(u >> (8 * i));
}

template <class T>
T GetLE(const BYTE* p) {
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (size_t i = sizeof(T); i-- > 0;) u = static_cast<U>((u << 8) | p[i]);
  return static_cast<T>(u);
}

}  // namespace platform
