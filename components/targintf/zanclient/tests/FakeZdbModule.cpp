// A stand-in for the device access debugger library: its entry hands out a table that records the
// client library's table it was given, and refuses a version other than 0.
#include <cstdint>

#include "zan/include/ZanApi.h"

// The table's type carries the real library's name: the client calls the entry through its type.
struct zan_zdb_table {
  const zan_api_table* api = nullptr;
  int loads = 0;
};

extern "C" __attribute__((visibility("default"))) const zan_zdb_table* zan_zdb_load(uint32_t version,
                                                                                    const zan_api_table* api,
                                                                                    zan_error_word* error) {
  static zan_zdb_table table;
  if (version != 0 || !api) {
    if (error) *error |= ZAN_ERR_PARAMETER;
    return nullptr;
  }
  table.api = api;
  ++table.loads;
  return &table;
}
