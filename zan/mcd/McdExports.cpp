// The 55 exports of mcdxzan with C linkage: the standard's functions this library offers and
// its four own (mcd_zan.h). Library-level exports go to the frame, servers and cores; every
// core-level export passes the thread guard of its core handle entry and the core access table.
#include <cstring>

#include "zan/mcd/McdZanCores.h"
#include "zan/mcd/McdZanServers.h"
#include "zan/mcd/McdZanState.h"
#include "zan/mcd/include/mcd_api.h"
#include "zan/mcd/include/mcd_zan.h"

// C linkage keeps the exported names unmangled, so a client can look them up by their plain names,
// and default visibility keeps them in the dynamic symbol table even when the library is built
// with hidden symbols.
#define MCD_ZAN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One caller at a time per core: a second caller gets 3 at once and touches no error record;
// the exports that flag collisions leave a note for the next mcd_qry_error_info_f.
template <typename F>
mcd_return_et McdExportsGuarded(const mcd_core_st* core, bool flagsCollision, F call) {
  // The lookup yields null for a null handle, for an instance that is no entry of the library's
  // array and for a slot whose core has been closed, so a handle used after its close is refused
  // here as long as the slot is free.
  mcd_zan_core_entry* entry = mcd_zan_entry_of(core);
  // Query-only entries exist for listing a server's cores and have no connection to run an
  // operation on. The error goes to the library record, because there is no core whose record
  // could hold it; it is read with a null core.
  if (!entry || entry->queryOnly) return mcd_zan_set_error(MCD_ERR_PARAM);
  // A failed exchange overwrites this variable with the value it found, so it has to be a fresh 0
  // in each call.
  uint8_t idle = 0;
  // Test and claim are one atomic step: of two threads arriving together exactly one changes busy
  // from 0 to 1. The other does not wait but leaves at once, so a caller that wants the operation
  // has to retry it.
  if (!entry->busy.compare_exchange_strong(idle, 1)) {
    if (flagsCollision) entry->collision = 1;
    return MCD_RET_ACT_HANDLE_ERROR;
  }
  // The operation runs with busy held at 1, so a guarded export must not call another guarded
  // export on the same core: the inner call would find busy set and return 3.
  const mcd_return_et result = call(entry);
  // This store also runs after mcd_close_core_f. The entry is then a free slot but still an
  // element of the library's array, so the memory behind it exists.
  entry->busy = 0;
  return result;
}

// No core handle is looked up for the trace functions, so the error lands in the library record,
// where mcd_qry_error_info_f shows it for a null core.
mcd_return_et McdExportsTraceUnimplemented() { return mcd_zan_set_error(MCD_ERR_FN_UNIMPLEMENTED); }

}  // namespace

// Expects a parameter named core in the enclosing export. The lambda captures the export's
// arguments by reference, which works because the guard calls it before returning. __VA_OPT__
// drops the comma for operations without arguments, so activate_trig_set becomes op(e). e->table
// is not null here, since mcd_zan_entry_of rejects entries without one.
#define MCD_GUARDED(flags, op, ...) \
  McdExportsGuarded(core, flags, [&](mcd_zan_core_entry* e) { return e->table->op(e __VA_OPT__(, ) __VA_ARGS__); })

// ---- Library level --------------------------------------------------------------------------

MCD_ZAN_EXPORT mcd_return_et mcd_zan_get_zan_lib_f(const zan_api_table** table) {
  // The null test has to precede the store below it; after that the caller's pointer is null on
  // the failing path too, so a stale table cannot be taken for a result.
  if (!table) return mcd_zan_set_error(MCD_ERR_PARAM);
  *table = nullptr;
  if (!mcd_zan_lib().initialized) return mcd_zan_set_error(MCD_ERR_USAGE);
  *table = mcd_zan_api();
  return MCD_RET_ACT_NONE;
}

// Takes no busy claim, unlike the core-level exports. The port remains the core's: closing the
// core releases it, so the caller must neither release it nor use it after that close.
MCD_ZAN_EXPORT mcd_return_et mcd_zan_get_zan_port_f(const mcd_core_st* core, zan_port** port) {
  return mcd_zan_get_port(core, port);
}

// Shares mcd_zan_initialize with mcd_initialize_f, which passes false for the last argument; here
// any nonzero version_only counts as true.
MCD_ZAN_EXPORT mcd_return_et mcd_zan_initialize_f(const mcd_api_version_st* version_req,
                                                  mcd_impl_version_info_st* impl_info, int version_only) {
  return mcd_zan_initialize(version_req, impl_info, version_only != 0);
}

// On success the new core takes over the caller's port, and closing the core releases it.
MCD_ZAN_EXPORT mcd_return_et mcd_zan_open_core_f(zan_port* port, uint32_t core_index, mcd_core_st** core) {
  return mcd_zan_open_port_core(port, core_index, core);
}

MCD_ZAN_EXPORT mcd_return_et mcd_initialize_f(const mcd_api_version_st* version_req,
                                              mcd_impl_version_info_st* impl_info) {
  return mcd_zan_initialize(version_req, impl_info, false);
}

MCD_ZAN_EXPORT void mcd_exit_f(void) { mcd_zan_exit_all(); }

// Returns nothing, so a null error_info can only be ignored. The function takes no busy claim,
// which lets a thread that was just refused with 3 ask for the reason while the other call is
// still running.
MCD_ZAN_EXPORT void mcd_qry_error_info_f(const mcd_core_st* core, mcd_error_info_st* error_info) {
  if (!error_info) return;
  // A null core selects the library record, the place to look when an open has failed and there is
  // no handle to ask with.
  if (!core) {
    *error_info = mcd_zan_lib().error;
    return;
  }
  mcd_zan_core_entry* entry = mcd_zan_entry_of(core);
  if (!entry || entry->queryOnly) {
    // The answer is written straight into the caller's structure; the library record keeps its
    // earlier content.
    mcd_zan_fill_error(error_info, MCD_RET_ACT_HANDLE_ERROR, MCD_ERR_PARAM, 0, nullptr);
    return;
  }
  // Reading and clearing are one atomic step, so a collision is reported once. The next query
  // falls through to the core's own record, which the refused call did not change.
  if (entry->collision.exchange(0) == 1) {
    mcd_zan_fill_error(error_info, MCD_RET_ACT_HANDLE_ERROR, MCD_ERR_USAGE, 0,
                       "Functions for this core called by different threads");
    return;
  }
  entry->table->error_info(entry, error_info);
}

MCD_ZAN_EXPORT mcd_return_et mcd_qry_servers_f(const mcd_char_t* host, mcd_bool_t running, uint32_t start_index,
                                               uint32_t* num_servers, mcd_server_info_st* server_info) {
  return mcd_zan_qry_servers(host, running, start_index, num_servers, server_info);
}

MCD_ZAN_EXPORT mcd_return_et mcd_open_server_f(const mcd_char_t* system_key, const mcd_char_t* config_string,
                                               mcd_server_st** server) {
  return mcd_zan_open_server(system_key, config_string, server);
}

MCD_ZAN_EXPORT mcd_return_et mcd_close_server_f(const mcd_server_st* server) { return mcd_zan_close_server(server); }

MCD_ZAN_EXPORT mcd_return_et mcd_set_server_config_f(const mcd_server_st* server, const mcd_char_t* config_string) {
  return mcd_zan_set_server_config(server, config_string);
}

MCD_ZAN_EXPORT mcd_return_et mcd_qry_server_config_f(const mcd_server_st* server, uint32_t* max_len,
                                                     mcd_char_t* config_string) {
  return mcd_zan_qry_server_config(server, max_len, config_string);
}

// As in the device and core queries below, the count is room on entry and result on return; 0 on
// entry asks for the number alone and leaves the records untouched.
MCD_ZAN_EXPORT mcd_return_et mcd_qry_systems_f(uint32_t start_index, uint32_t* num_systems,
                                               mcd_core_con_info_st* system_con_info) {
  return mcd_zan_qry_systems(start_index, num_systems, system_con_info);
}

MCD_ZAN_EXPORT mcd_return_et mcd_qry_devices_f(const mcd_core_con_info_st* system_con_info, uint32_t start_index,
                                               uint32_t* num_devices, mcd_core_con_info_st* device_con_info) {
  return mcd_zan_qry_devices(system_con_info, start_index, num_devices, device_con_info);
}

MCD_ZAN_EXPORT mcd_return_et mcd_qry_cores_f(const mcd_core_con_info_st* connection_info, uint32_t start_index,
                                             uint32_t* num_cores, mcd_core_con_info_st* core_con_info) {
  return mcd_zan_qry_cores(connection_info, start_index, num_cores, core_con_info);
}

MCD_ZAN_EXPORT mcd_return_et mcd_open_core_f(const mcd_core_con_info_st* core_con_info, mcd_core_st** core) {
  return mcd_zan_open_core(core_con_info, core);
}

// Closing goes through the guard so that the entry is not taken away under a call still running in
// another thread; such a close gets 3 and has to be repeated. Afterwards the handle must not be
// used again, because it is stored in the entry and the next core opened in that slot gets the
// same address.
MCD_ZAN_EXPORT mcd_return_et mcd_close_core_f(const mcd_core_st* core) {
  return McdExportsGuarded(core, false, [](mcd_zan_core_entry* e) {
    mcd_zan_free_core(e);
    // The closed core can no longer be asked for its error, so success is shown by an empty
    // library record.
    mcd_zan_clear_library_error();
    return static_cast<mcd_return_et>(MCD_RET_ACT_NONE);
  });
}

// The trace exports look at none of their arguments: an invalid core gives the same error as a
// valid one, and the output parameters stay as the caller left them.
MCD_ZAN_EXPORT mcd_return_et mcd_qry_traces_f(const mcd_core_st*, uint32_t, uint32_t*, mcd_trace_info_st*) {
  return McdExportsTraceUnimplemented();
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_trace_state_f(const mcd_core_st*, uint32_t, mcd_trace_state_st*) {
  return McdExportsTraceUnimplemented();
}
MCD_ZAN_EXPORT mcd_return_et mcd_set_trace_state_f(const mcd_core_st*, uint32_t, mcd_trace_state_st*) {
  return McdExportsTraceUnimplemented();
}
MCD_ZAN_EXPORT mcd_return_et mcd_read_trace_f(const mcd_core_st*, uint32_t, uint64_t, uint32_t*, uint32_t, void*) {
  return McdExportsTraceUnimplemented();
}

// ---- Core level -----------------------------------------------------------------------------

MCD_ZAN_EXPORT mcd_return_et mcd_qry_device_description_f(const mcd_core_st* core, mcd_char_t* url,
                                                          uint32_t* url_length) {
  // The table's operation behind this reports MCD_ERR_FN_UNIMPLEMENTED and writes neither url nor
  // url_length.
  return MCD_GUARDED(false, device_description, url, url_length);
}
MCD_ZAN_EXPORT mcd_return_et mcd_rst_f(const mcd_core_st* core, uint32_t rst_class_vector, mcd_bool_t rst_and_halt) {
  // The flag is true, so a thread refused here finds the text about different threads in its next
  // mcd_qry_error_info_f on this core.
  return MCD_GUARDED(true, rst, rst_class_vector, rst_and_halt);
}
MCD_ZAN_EXPORT mcd_return_et mcd_run_f(const mcd_core_st* core, mcd_bool_t global) {
  return MCD_GUARDED(true, run, global);
}
MCD_ZAN_EXPORT mcd_return_et mcd_run_until_f(const mcd_core_st* core, mcd_bool_t global, mcd_bool_t absolute_time,
                                             uint64_t run_until_time) {
  return MCD_GUARDED(true, run_until, global, absolute_time, run_until_time);
}
MCD_ZAN_EXPORT mcd_return_et mcd_step_f(const mcd_core_st* core, mcd_bool_t global, mcd_core_step_type_et step_type,
                                        uint32_t n_steps) {
  return MCD_GUARDED(true, step, global, step_type, n_steps);
}
MCD_ZAN_EXPORT mcd_return_et mcd_stop_f(const mcd_core_st* core, mcd_bool_t global) {
  return MCD_GUARDED(true, stop, global);
}
MCD_ZAN_EXPORT mcd_return_et mcd_activate_trig_set_f(const mcd_core_st* core) {
  // With the flag false a collision still returns 3 but leaves no note, so the next error query
  // shows the core's last record instead.
  return MCD_GUARDED(false, activate_trig_set);
}
MCD_ZAN_EXPORT mcd_return_et mcd_chl_close_f(const mcd_core_st* core, const mcd_chl_st* channel) {
  return MCD_GUARDED(false, chl_close, channel);
}
MCD_ZAN_EXPORT mcd_return_et mcd_chl_open_f(const mcd_core_st* core, mcd_chl_st* channel) {
  return MCD_GUARDED(false, chl_open, channel);
}
MCD_ZAN_EXPORT mcd_return_et mcd_chl_reset_f(const mcd_core_st* core, const mcd_chl_st* channel) {
  return MCD_GUARDED(false, chl_reset, channel);
}
MCD_ZAN_EXPORT mcd_return_et mcd_create_trig_f(const mcd_core_st* core, void* trig, uint32_t* trig_id) {
  return MCD_GUARDED(false, create_trig, trig, trig_id);
}
MCD_ZAN_EXPORT mcd_return_et mcd_execute_txlist_f(const mcd_core_st* core, mcd_txlist_st* txlist) {
  // The counters are cleared before the guard, so a list refused for a bad handle or a busy core
  // also reports nothing done. Example: a list reused from an earlier run with num_tx_ok 3 comes
  // back with 0, not with the old 3.
  if (txlist) {
    txlist->num_tx_ok = 0;
    // A missing transaction array skips the loop whatever num_tx says. A null list is not refused
    // here but passed on to the core's operation.
    if (txlist->tx)
      for (uint32_t i = 0; i < txlist->num_tx; ++i) txlist->tx[i].num_bytes_ok = 0;
  }
  return MCD_GUARDED(false, execute_txlist, txlist);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_active_overlays_f(const mcd_core_st* core, uint32_t start_index,
                                                       uint32_t* num_active_overlays, uint32_t* active_overlays) {
  return MCD_GUARDED(false, qry_active_overlays, start_index, num_active_overlays, active_overlays);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_core_modes_f(const mcd_core_st* core, uint32_t start_index, uint32_t* num_modes,
                                                  mcd_core_mode_info_st* core_mode_info) {
  return MCD_GUARDED(false, qry_core_modes, start_index, num_modes, core_mode_info);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_ctrigs_f(const mcd_core_st* core, uint32_t start_index, uint32_t* num_ctrigs,
                                              mcd_ctrig_info_st* ctrig_info) {
  return MCD_GUARDED(true, qry_ctrigs, start_index, num_ctrigs, ctrig_info);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_current_time_f(const mcd_core_st* core, uint64_t* current_time) {
  return MCD_GUARDED(false, qry_current_time, current_time);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_max_payload_size_f(const mcd_core_st* core, uint32_t* max_payload) {
  // The operation behind this checks the pointer itself: null gives MCD_ERR_PARAM in the core's
  // record.
  return MCD_GUARDED(true, qry_max_payload_size, max_payload);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_mem_blocks_f(const mcd_core_st* core, uint32_t mem_space_id, uint32_t start_index,
                                                  uint32_t* num_mem_blocks, mcd_memblock_st* mem_blocks) {
  return MCD_GUARDED(true, qry_mem_blocks, mem_space_id, start_index, num_mem_blocks, mem_blocks);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_mem_spaces_f(const mcd_core_st* core, uint32_t start_index,
                                                  uint32_t* num_mem_spaces, mcd_memspace_st* mem_spaces) {
  return MCD_GUARDED(true, qry_mem_spaces, start_index, num_mem_spaces, mem_spaces);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_reg_compound_f(const mcd_core_st* core, uint32_t compound_reg_id,
                                                    uint32_t start_index, uint32_t* num_reg_ids,
                                                    uint32_t* reg_id_array) {
  return MCD_GUARDED(true, qry_reg_compound, compound_reg_id, start_index, num_reg_ids, reg_id_array);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_reg_groups_f(const mcd_core_st* core, uint32_t start_index,
                                                  uint32_t* num_reg_groups, mcd_register_group_st* reg_groups) {
  return MCD_GUARDED(true, qry_reg_groups, start_index, num_reg_groups, reg_groups);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_reg_map_f(const mcd_core_st* core, uint32_t reg_group_id, uint32_t start_index,
                                               uint32_t* num_regs, mcd_register_info_st* reg_info) {
  return MCD_GUARDED(true, qry_reg_map, reg_group_id, start_index, num_regs, reg_info);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_rst_class_info_f(const mcd_core_st* core, uint8_t rst_class,
                                                      mcd_rst_info_st* rst_info) {
  return MCD_GUARDED(true, qry_rst_class_info, rst_class, rst_info);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_rst_classes_f(const mcd_core_st* core, uint32_t* rst_class_vector) {
  return MCD_GUARDED(true, qry_rst_classes, rst_class_vector);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_state_f(const mcd_core_st* core, mcd_core_state_st* state) {
  // No collision note is left, so a thread that polls the state while another one works on the
  // core gets 3 without adding a message to the next error query.
  return MCD_GUARDED(false, qry_state, state);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_trig_f(const mcd_core_st* core, uint32_t trig_id, uint32_t max_trig_size,
                                            void* trig) {
  return MCD_GUARDED(false, qry_trig, trig_id, max_trig_size, trig);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_trig_info_f(const mcd_core_st* core, mcd_trig_info_st* trig_info) {
  return MCD_GUARDED(true, qry_trig_info, trig_info);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_trig_set_f(const mcd_core_st* core, uint32_t start_index, uint32_t* num_trigs,
                                                uint32_t* trig_ids) {
  return MCD_GUARDED(true, qry_trig_set, start_index, num_trigs, trig_ids);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_trig_set_state_f(const mcd_core_st* core, mcd_trig_set_state_st* trig_state) {
  return MCD_GUARDED(true, qry_trig_set_state, trig_state);
}
MCD_ZAN_EXPORT mcd_return_et mcd_qry_trig_state_f(const mcd_core_st* core, uint32_t trig_id,
                                                  mcd_trig_state_st* trig_state) {
  return MCD_GUARDED(false, qry_trig_state, trig_id, trig_state);
}
MCD_ZAN_EXPORT mcd_return_et mcd_receive_msg_f(const mcd_core_st* core, const mcd_chl_st* channel, uint32_t timeout,
                                               uint32_t* msg_len, uint8_t* msg) {
  // busy stays claimed until the operation returns, so however long it spends on the time-out,
  // other guarded calls on this core get 3 meanwhile. A thread that must stop the core has to wait
  // for this call to end.
  return MCD_GUARDED(true, receive_msg, channel, timeout, msg_len, msg);
}
MCD_ZAN_EXPORT mcd_return_et mcd_remove_trig_f(const mcd_core_st* core, uint32_t trig_id) {
  return MCD_GUARDED(true, remove_trig, trig_id);
}
MCD_ZAN_EXPORT mcd_return_et mcd_remove_trig_set_f(const mcd_core_st* core) {
  return MCD_GUARDED(true, remove_trig_set);
}
MCD_ZAN_EXPORT mcd_return_et mcd_send_msg_f(const mcd_core_st* core, const mcd_chl_st* channel, uint32_t msg_len,
                                            const uint8_t* msg) {
  // Sending and receiving share the core's single claim, so two threads cannot do both at once,
  // even on different channels.
  return MCD_GUARDED(true, send_msg, channel, msg_len, msg);
}
