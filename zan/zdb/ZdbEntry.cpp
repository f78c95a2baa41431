// The one export of zan_zdb.so.
#include "zan/zdb/ZdbTable.h"

// Only flag 0 yields the function table. The client's table is stored before that check, so a
// refused call replaces it too; `error` may be null.
extern "C" __attribute__((visibility("default"))) const zan_zdb_table* zan_zdb_load(uint32_t flag,
                                                                                    const zan_api_table* api,
                                                                                    zan_error_word* error) {
  zdb_set_client_table(api);
  if (flag != 0) {
    if (error) *error |= ZAN_ERR_PARAMETER;
    return nullptr;
  }
  return zdb_function_table();
}
