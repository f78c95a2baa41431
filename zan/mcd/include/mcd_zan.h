/* The four own exports of mcdxzan beside the standard's functions (mcd_api.h). They give a
 * caller the device access client library that the MCD library loaded (its function table) and
 * the client-library port of an opened core, let it initialise the library for the version
 * records only, and open a core on a port that the caller opened, mapped and connected itself.
 * The client library's table and port are opaque here; zan/include/ZanApi.h defines them.
 * C99 and C++. */
#ifndef ZAN_MCD_ZAN_H
#define ZAN_MCD_ZAN_H

#include "mcd_api.h"

#ifdef __cplusplus
extern "C" {
#endif

struct zan_api_table;
struct zan_port;

/* The client library's function table, or null (result 3, "MCD API not used properly") while
 * the library is not initialised; null with result 0 when initialised without a table. */
mcd_return_et mcd_zan_get_zan_lib_f(const struct zan_api_table** table);

/* The client-library port of an opened core. */
mcd_return_et mcd_zan_get_zan_port_f(const mcd_core_st* core, struct zan_port** port);

/* mcd_initialize_f; with a nonzero version_only it fills the implementation record and loads
 * nothing. */
mcd_return_et mcd_zan_initialize_f(const mcd_api_version_st* version_req, mcd_impl_version_info_st* impl_info,
                                   int version_only);

/* Opens core core_index of the device connected on the caller's port; closing the core releases
 * the port. */
mcd_return_et mcd_zan_open_core_f(struct zan_port* port, uint32_t core_index, mcd_core_st** core);

#ifdef __cplusplus
}
#endif

#endif /* ZAN_MCD_ZAN_H */
