/* A debugger's view of an MCD library, written from the standard's definition and mcd_api.h
 * only: loads the library with dlopen, looks every export up by name and walks one session
 * (initialise, servers, open, configuration, systems, devices, cores, close, exit), printing one
 * line per step. With "core" it also opens the first core of a Cortex-M device and drives it
 * (registers, 4 KiB of RAM at 0x20000000, stop, a software trigger in RAM, a step, resets); with
 * "zr" it drives the first core of a 32-bit family device the same way (1 KiB of RAM at
 * 0xD0000400, a program at 0xD0000100); with "zdb" the first core of a 16-bit or 8-bit device
 * (program counter, code triggers, a step); with "checks" the first core of any device: a stop
 * and at once the whole register map, a step and a run, then the requests that must be refused.
 * A device key text, when given, goes with the core information. C99.
 *
 *   mcd_c_client LIBRARY SERVER ACCESS_HW FREQUENCY [core|zr|zdb [DEVICE_KEY]]
 *   mcd_c_client LIBRARY SERVER ACCESS_HW FREQUENCY checks UNMAPPED_ADDRESS [DEVICE_KEY]
 *
 * Exit status 0 when every step answered as a debugger expects, 1 otherwise. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mcd_api.h"

/* These types repeat the signatures of mcd_api.h. The functions are found by name at run time, so
   the compiler cannot compare a type with the real function: a change in the header has to be
   carried over here by hand. */
typedef mcd_return_et (*initialize_fn)(const mcd_api_version_st*, mcd_impl_version_info_st*);
typedef void (*exit_fn)(void);
typedef void (*error_info_fn)(const mcd_core_st*, mcd_error_info_st*);
/* The query functions share a pattern: a start index, then a pointer to a count that holds the
   buffer's capacity on the way in and the number of records on the way out, then the buffer. */
typedef mcd_return_et (*qry_servers_fn)(const mcd_char_t*, mcd_bool_t, uint32_t, uint32_t*, mcd_server_info_st*);
typedef mcd_return_et (*open_server_fn)(const mcd_char_t*, const mcd_char_t*, mcd_server_st**);
typedef mcd_return_et (*close_server_fn)(const mcd_server_st*);
typedef mcd_return_et (*qry_server_config_fn)(const mcd_server_st*, uint32_t*, mcd_char_t*);
typedef mcd_return_et (*qry_systems_fn)(uint32_t, uint32_t*, mcd_core_con_info_st*);
typedef mcd_return_et (*qry_devices_fn)(const mcd_core_con_info_st*, uint32_t, uint32_t*, mcd_core_con_info_st*);
typedef mcd_return_et (*qry_cores_fn)(const mcd_core_con_info_st*, uint32_t, uint32_t*, mcd_core_con_info_st*);
typedef mcd_return_et (*open_core_fn)(const mcd_core_con_info_st*, mcd_core_st**);
typedef mcd_return_et (*close_core_fn)(const mcd_core_st*);
typedef mcd_return_et (*qry_reg_groups_fn)(const mcd_core_st*, uint32_t, uint32_t*, mcd_register_group_st*);
typedef mcd_return_et (*qry_reg_map_fn)(const mcd_core_st*, uint32_t, uint32_t, uint32_t*, mcd_register_info_st*);
typedef mcd_return_et (*execute_txlist_fn)(const mcd_core_st*, mcd_txlist_st*);
typedef mcd_return_et (*qry_state_fn)(const mcd_core_st*, mcd_core_state_st*);
typedef mcd_return_et (*stop_fn)(const mcd_core_st*, mcd_bool_t);
typedef mcd_return_et (*run_fn)(const mcd_core_st*, mcd_bool_t);
typedef mcd_return_et (*step_fn)(const mcd_core_st*, mcd_bool_t, mcd_core_step_type_et, uint32_t);
typedef mcd_return_et (*rst_fn)(const mcd_core_st*, uint32_t, mcd_bool_t);
/* The trigger is an untyped pointer because the interface has several record types; the
   struct_size field at its start says which one is passed. */
typedef mcd_return_et (*create_trig_fn)(const mcd_core_st*, void*, uint32_t*);
typedef mcd_return_et (*qry_core_modes_fn)(const mcd_core_st*, uint32_t, uint32_t*, mcd_core_mode_info_st*);
typedef mcd_return_et (*qry_trig_state_fn)(const mcd_core_st*, uint32_t, mcd_trig_state_st*);

/* The 51 functions of the standard that an MCD library offers here, and its own four. */
static const char* const export_names[] = {"mcd_zan_get_zan_lib_f",
                                           "mcd_zan_get_zan_port_f",
                                           "mcd_zan_initialize_f",
                                           "mcd_zan_open_core_f",
                                           "mcd_qry_device_description_f",
                                           "mcd_qry_servers_f",
                                           "mcd_rst_f",
                                           "mcd_run_f",
                                           "mcd_run_until_f",
                                           "mcd_step_f",
                                           "mcd_stop_f",
                                           "mcd_activate_trig_set_f",
                                           "mcd_chl_close_f",
                                           "mcd_chl_open_f",
                                           "mcd_chl_reset_f",
                                           "mcd_close_core_f",
                                           "mcd_close_server_f",
                                           "mcd_create_trig_f",
                                           "mcd_execute_txlist_f",
                                           "mcd_exit_f",
                                           "mcd_initialize_f",
                                           "mcd_open_core_f",
                                           "mcd_open_server_f",
                                           "mcd_qry_active_overlays_f",
                                           "mcd_qry_core_modes_f",
                                           "mcd_qry_cores_f",
                                           "mcd_qry_ctrigs_f",
                                           "mcd_qry_current_time_f",
                                           "mcd_qry_devices_f",
                                           "mcd_qry_error_info_f",
                                           "mcd_qry_max_payload_size_f",
                                           "mcd_qry_mem_blocks_f",
                                           "mcd_qry_mem_spaces_f",
                                           "mcd_qry_reg_compound_f",
                                           "mcd_qry_reg_groups_f",
                                           "mcd_qry_reg_map_f",
                                           "mcd_qry_rst_class_info_f",
                                           "mcd_qry_rst_classes_f",
                                           "mcd_qry_server_config_f",
                                           "mcd_qry_state_f",
                                           "mcd_qry_systems_f",
                                           "mcd_qry_trace_state_f",
                                           "mcd_qry_traces_f",
                                           "mcd_qry_trig_f",
                                           "mcd_qry_trig_info_f",
                                           "mcd_qry_trig_set_f",
                                           "mcd_qry_trig_set_state_f",
                                           "mcd_qry_trig_state_f",
                                           "mcd_read_trace_f",
                                           "mcd_receive_msg_f",
                                           "mcd_remove_trig_f",
                                           "mcd_remove_trig_set_f",
                                           "mcd_send_msg_f",
                                           "mcd_set_server_config_f",
                                           "mcd_set_trace_state_f"};

/* Set once by main through dlopen and read by lookup, so no lookup may come before the load. */
static void* library;
/* Both report functions call this without a test; main ends the program when the export is
   missing, before anything can fail. */
static error_info_fn error_info;

/* An exported function by name; the caller casts it to its type. */
static void* lookup(const char* name) { return dlsym(library, name); }

/* Prints the step's result; on an error also the library's error record. */
static int report(const char* step, mcd_return_et r) {
  /* The return value is made for `failed |= report(...)`: 0 after success, 1 otherwise. Nothing is
     printed on success, so the callers print their own line for it. */
  if (r == MCD_RET_ACT_NONE) return 0;
  {
    /* The record is cleared first, so an error function that fills only part of it leaves zeros
       and an empty text. The null core asks for the library's record, which suits steps without an
       open core. */
    mcd_error_info_st e;
    memset(&e, 0, sizeof e);
    error_info(NULL, &e);
    printf("%s %u error %u %s\n", step, (unsigned)r, (unsigned)e.error_code, e.error_str);
  }
  return 1;
}

/* The core-level error of the last call. */
static int core_report(const mcd_core_st* core, const char* step, mcd_return_et r) {
  mcd_error_info_st e;
  /* Success returns before the error record is read, so a step that worked leaves no line here.
     Any other result is printed, including an event with error code 0. Callers that expect a
     refusal ignore the return value and use the call just to print the line. */
  if (r == MCD_RET_ACT_NONE) return 0;
  memset(&e, 0, sizeof e);
  error_info(core, &e);
  printf("%s %u error %u %s\n", step, (unsigned)r, (unsigned)e.error_code, e.error_str);
  return 1;
}

/* The core-level functions the sessions call, looked up once. */
static struct {
  open_core_fn open_core;
  close_core_fn close_core;
  qry_reg_groups_fn qry_reg_groups;
  qry_reg_map_fn qry_reg_map;
  qry_core_modes_fn qry_core_modes;
  qry_state_fn qry_state;
  stop_fn stop;
  run_fn run;
  step_fn step;
  rst_fn rst;
  create_trig_fn create_trig;
  qry_trig_state_fn qry_trig_state;
  execute_txlist_fn execute;
  mcd_return_et (*remove_trig)(const mcd_core_st*, uint32_t);
} fn;

/* ISO C defines no conversion from an object pointer to a function pointer, so the assignments
   store the result of dlsym through a void pointer to the member. POSIX systems support this form. */
static void load_core_functions(void) {
  *(void**)&fn.open_core = lookup("mcd_open_core_f");
  *(void**)&fn.close_core = lookup("mcd_close_core_f");
  *(void**)&fn.qry_reg_groups = lookup("mcd_qry_reg_groups_f");
  *(void**)&fn.qry_reg_map = lookup("mcd_qry_reg_map_f");
  *(void**)&fn.qry_core_modes = lookup("mcd_qry_core_modes_f");
  *(void**)&fn.qry_state = lookup("mcd_qry_state_f");
  *(void**)&fn.stop = lookup("mcd_stop_f");
  *(void**)&fn.run = lookup("mcd_run_f");
  *(void**)&fn.step = lookup("mcd_step_f");
  *(void**)&fn.rst = lookup("mcd_rst_f");
  *(void**)&fn.create_trig = lookup("mcd_create_trig_f");
  *(void**)&fn.qry_trig_state = lookup("mcd_qry_trig_state_f");
  *(void**)&fn.execute = lookup("mcd_execute_txlist_f");
  *(void**)&fn.remove_trig = lookup("mcd_remove_trig_f");
}

/* One transaction: memory space 1 or the register space. */
static mcd_return_et transfer(const mcd_core_st* core, uint32_t space, uint32_t address, uint32_t type, uint8_t* data,
                              uint32_t bytes) {
  /* The transaction and its list live on the stack for the length of the call. The caller gets the
     result alone; checks_session, which also needs the counts of done transactions and bytes, uses
     transfer_at for that. */
  mcd_tx_st tx;
  mcd_txlist_st list;
  memset(&tx, 0, sizeof tx);
  tx.addr.address = address;
  tx.addr.mem_space_id = space;
  tx.access_type = type;
  tx.data = data;
  tx.num_bytes = bytes;
  list.tx = &tx;
  list.num_tx = 1;
  list.num_tx_ok = 0;
  return fn.execute(core, &list);
}

/* `value` goes both ways: its bytes are sent on a write and it is replaced from the buffer
   afterwards in either case. A caller that reads should set it to 0 first, because a read that
   delivers nothing gives the old value back. */
static mcd_return_et reg32(const mcd_core_st* core, uint32_t address, uint32_t type, uint32_t* value) {
  uint8_t b[4];
  mcd_return_et r;
  /* Shifts fix the order to lowest byte first whatever the host's byte order is: 0x20000100
     travels as 00 01 00 20. */
  b[0] = (uint8_t)*value;
  b[1] = (uint8_t)(*value >> 8);
  b[2] = (uint8_t)(*value >> 16);
  b[3] = (uint8_t)(*value >> 24);
  r = transfer(core, 0x10101010u, address, type, b, 4);
  *value = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  return r;
}

/* Polls the state until the core is no longer running (at most 2000 queries). */
static mcd_return_et wait_stopped(const mcd_core_st* core, mcd_core_state_st* st) {
  mcd_return_et r = MCD_RET_ACT_NONE;
  int i;
  /* There is no pause between the queries, so the time limit depends on how long one query takes.
     When the limit is reached the result is still success and only st->state says that the core is
     running; that is why the callers print the state or the event. */
  for (i = 0; i < 2000; ++i) {
    r = fn.qry_state(core, st);
    if (r != MCD_RET_ACT_NONE || st->state != MCD_CORE_STATE_RUNNING) break;
  }
  return r;
}

/* Drives the first core; every line names its step. */
static int core_session(const mcd_core_con_info_st* info) {
  mcd_core_st* core = NULL;
  mcd_register_group_st group;
  mcd_core_state_st st;
  mcd_trig_simple_core_st trig;
  /* Static, so the 8 KiB do not lie on the stack, and `in` starts out as zeros, which differ from
     the pattern if a read delivers nothing. */
  static uint8_t out[4096], in[4096];
  uint32_t n, i, value, id = 0;
  int failed = 0;
  mcd_return_et r;

  r = fn.open_core(info, &core);
  if (report("open core", r)) return 1;
  printf("open core\n");

  n = 1;
  memset(&group, 0, sizeof group);
  r = fn.qry_reg_groups(core, 0, &n, &group);
  failed |= core_report(core, "register groups", r);
  printf("registers %u in \"%s\"\n", (unsigned)group.n_registers, group.reg_group_name);
  /* There is only register group 0 here, so asking for group 1 has to be refused: success is the
     failure in this step. The refusal is printed by core_report, whose return value is dropped on
     purpose. */
  n = 0;
  r = fn.qry_reg_map(core, 1, 0, &n, NULL);
  if (r == MCD_RET_ACT_NONE) failed = 1;
  core_report(core, "register group 1", r);

  /* The factor 7 is odd, so 256 neighbouring bytes all differ, and swapped or repeated blocks
     cannot look equal within that distance. */
  for (i = 0; i < sizeof out; ++i) out[i] = (uint8_t)(i * 7 + 3);
  r = transfer(core, 1, 0x20000000u, MCD_TX_AT_W, out, sizeof out);
  failed |= core_report(core, "memory write", r);
  r = transfer(core, 1, 0x20000000u, MCD_TX_AT_R, in, sizeof in);
  failed |= core_report(core, "memory read", r);
  printf("memory %u %s\n", (unsigned)sizeof in, memcmp(in, out, sizeof in) == 0 ? "equal" : "different");

  /* Register addresses in this space are the register number times four: 0x3C is register 15, the
     program counter, and 0x40 is 16, the status register. The core is still running, so the answer
     is printed but either outcome is accepted. */
  value = 0;
  r = reg32(core, 0x3C, MCD_TX_AT_R, &value);
  core_report(core, "register while running", r);
  r = fn.stop(core, FALSE);
  failed |= core_report(core, "stop", r);
  memset(&st, 0, sizeof st);
  r = wait_stopped(core, &st);
  failed |= core_report(core, "state", r);
  printf("stopped state %u event 0x%X\n", (unsigned)st.state, (unsigned)st.event);

  /* A program of NOPs at 0x20000100 with a software trigger at 0x20000120. */
  for (i = 0; i < 64; ++i) {
    /* The NOP is 0xBF00, stored low byte first. 64 of them take 128 bytes, from 0x20000100 to
       0x2000017F, and the trigger address lies 16 instructions in. */
    out[2 * i] = 0x00;
    out[2 * i + 1] = 0xBF;
  }
  r = transfer(core, 1, 0x20000100u, MCD_TX_AT_W, out, 128);
  failed |= core_report(core, "program", r);
  /* Bit 24 of the status register is the Thumb bit. A Cortex-M core executes Thumb code only and
     would fault on the first instruction with the bit clear, so it is set before the core runs. */
  value = 0x01000000u;
  failed |= core_report(core, "xpsr", reg32(core, 0x40, MCD_TX_AT_W, &value));
  value = 0x20000100u;
  failed |= core_report(core, "pc", reg32(core, 0x3C, MCD_TX_AT_W, &value));
  memset(&trig, 0, sizeof trig);
  trig.struct_size = sizeof trig;
  trig.type = MCD_TRIG_TYPE_IP;
  trig.action = MCD_TRIG_ACTION_DBG_DEBUG;
  /* The address goes with memory space 1, the one the memory transfers above use, and the range of
     2 covers the one 16-bit instruction. */
  trig.addr_start.address = 0x20000120u;
  trig.addr_start.mem_space_id = 1;
  trig.addr_range = 2;
  r = fn.create_trig(core, &trig, &id);
  failed |= core_report(core, "create trigger", r);
  r = fn.run(core, FALSE);
  failed |= core_report(core, "run", r);
  r = wait_stopped(core, &st);
  failed |= core_report(core, "state", r);
  /* Cleared first, so a failed read does not print the start address that the variable still
     holds. */
  value = 0;
  failed |= core_report(core, "pc", reg32(core, 0x3C, MCD_TX_AT_R, &value));
  printf("trigger 0x%08X hit: event 0x%X trigger 0x%08X pc 0x%08X\n", (unsigned)id, (unsigned)st.event,
         (unsigned)st.trig_id, (unsigned)value);

  r = fn.step(core, FALSE, MCD_CORE_STEP_TYPE_INSTR, 1);
  failed |= core_report(core, "step", r);
  failed |= core_report(core, "pc", reg32(core, 0x3C, MCD_TX_AT_R, &value));
  printf("step pc 0x%08X\n", (unsigned)value);

  /* The second argument is a mask of reset classes: 1 is class 0, here with halt. */
  r = fn.rst(core, 1, TRUE);
  failed |= core_report(core, "reset", r);
  r = wait_stopped(core, &st);
  failed |= core_report(core, "state", r);
  printf("reset and halt state %u\n", (unsigned)st.state);
  /* Mask 2 is class 1, which must not answer with plain success on this device. */
  r = fn.rst(core, 2, FALSE);
  if (r == MCD_RET_ACT_NONE) failed = 1;
  core_report(core, "reset class 1", r);

  r = fn.close_core(core);
  /* The core handle is gone after a successful close, so the result goes through report, which
     asks for the library's record and not the core's. */
  failed |= report("close core", r);
  if (r == MCD_RET_ACT_NONE) printf("close core\n");
  return failed;
}

/* One 32-bit word of memory space 0 (the 32-bit family's only space). */
static mcd_return_et word0(const mcd_core_st* core, uint32_t address, uint32_t type, uint32_t* value) {
  /* The counterpart of reg32 for this family. Its registers have addresses in the ordinary memory
     space, so the program counter is written with the same call as a word of RAM. */
  uint8_t b[4];
  mcd_return_et r;
  b[0] = (uint8_t)*value;
  b[1] = (uint8_t)(*value >> 8);
  b[2] = (uint8_t)(*value >> 16);
  b[3] = (uint8_t)(*value >> 24);
  r = transfer(core, 0, address, type, b, 4);
  *value = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  return r;
}

/* Drives the first core of a 32-bit family device; every line names its step. */
static int zr_session(const mcd_core_con_info_st* info) {
  mcd_core_st* core = NULL;
  mcd_register_group_st group;
  mcd_register_info_st regs[40];
  mcd_core_mode_info_st modes[2];
  mcd_core_state_st st;
  mcd_trig_simple_core_st trig;
  static uint8_t out[1024], in[1024];
  /* pc_address stays 0 when the map has no register named "PC", and the printed line then shows
     0x00000000. */
  uint32_t n, i, value, pc_address = 0, id = 0;
  int failed = 0;
  mcd_return_et r;

  r = fn.open_core(info, &core);
  if (report("open core", r)) return 1;
  printf("open core\n");

  n = 1;
  memset(&group, 0, sizeof group);
  r = fn.qry_reg_groups(core, 0, &n, &group);
  failed |= core_report(core, "register groups", r);
  printf("registers %u in \"%s\"\n", (unsigned)group.n_registers, group.reg_group_name);
  /* 40 is the capacity of `regs` and the size of this family's map. The call replaces it by the
     number of records filled, which bounds the search below. */
  n = 40;
  memset(regs, 0, sizeof regs);
  r = fn.qry_reg_map(core, 0, 0, &n, regs);
  failed |= core_report(core, "register map", r);
  for (i = 0; i < n; ++i)
    if (strcmp(regs[i].regname, "PC") == 0) pc_address = (uint32_t)regs[i].addr.address;
  printf("register PC at 0x%08X\n", (unsigned)pc_address);
  n = 0;
  /* Refused by the library with error 258, since the only group is 0. Success would mark the
     session as failed. */
  r = fn.qry_reg_map(core, 1, 0, &n, NULL);
  if (r == MCD_RET_ACT_NONE) failed = 1;
  core_report(core, "register group 1", r);
  n = 2;
  memset(modes, 0, sizeof modes);
  r = fn.qry_core_modes(core, 0, &n, modes);
  failed |= core_report(core, "core modes", r);
  /* The two names are printed whatever the count is; the array was cleared before, so a missing
     one appears as empty text. */
  printf("core modes %u %s %s\n", (unsigned)n, modes[0].name, modes[1].name);

  /* McdZrCClient computes the same formula to check the simulated RAM after this program has
     ended, so the two must change together. */
  for (i = 0; i < sizeof out; ++i) out[i] = (uint8_t)(i * 5 + 1);
  /* The pattern fills 0xD0000400 to 0xD00007FF. The program below ends at 0xD000017F, so the
     pattern is still intact when the session is over. */
  r = transfer(core, 0, 0xD0000400u, MCD_TX_AT_W, out, sizeof out);
  failed |= core_report(core, "memory write", r);
  r = transfer(core, 0, 0xD0000400u, MCD_TX_AT_R, in, sizeof in);
  failed |= core_report(core, "memory read", r);
  printf("memory %u %s\n", (unsigned)sizeof in, memcmp(in, out, sizeof in) == 0 ? "equal" : "different");

  /* From here on the core must be halted: a running core refuses a write of its program counter. */
  r = fn.stop(core, FALSE);
  failed |= core_report(core, "stop", r);
  memset(&st, 0, sizeof st);
  r = wait_stopped(core, &st);
  failed |= core_report(core, "state", r);
  printf("stopped state %u event 0x%X\n", (unsigned)st.state, (unsigned)st.event);

  /* A program of 16-bit instructions (zero halfwords) at 0xD0000100, a software trigger at
   * 0xD0000120. */
  memset(out, 0, 128);
  /* The first 128 bytes of `out` are reused for the program. That is possible only because the
     comparison with `in` has already been made. */
  r = transfer(core, 0, 0xD0000100u, MCD_TX_AT_W, out, 128);
  failed |= core_report(core, "program", r);
  value = 0xD0000100u;
  /* The address comes from the register map read above, so the same session works for cores at
     different bases, for example 0xF7E1FE08 and 0xF881FE08. */
  failed |= core_report(core, "pc", word0(core, pc_address, MCD_TX_AT_W, &value));
  memset(&trig, 0, sizeof trig);
  trig.struct_size = sizeof trig;
  trig.type = MCD_TRIG_TYPE_IP;
  trig.action = MCD_TRIG_ACTION_DBG_DEBUG;
  /* Memory space, range and option stay 0 from the memset: a single address in the family's one
     space, with the kind of trigger left to the library. In RAM it chooses a software breakpoint. */
  trig.addr_start.address = 0xD0000120u;
  r = fn.create_trig(core, &trig, &id);
  failed |= core_report(core, "create trigger", r);
  /* No call activates the trigger set in between, so the run itself has to put the new trigger in
     place; the hit reported below proves that it did. */
  r = fn.run(core, FALSE);
  failed |= core_report(core, "run", r);
  r = wait_stopped(core, &st);
  failed |= core_report(core, "state", r);
  value = 0;
  failed |= core_report(core, "pc", word0(core, pc_address, MCD_TX_AT_R, &value));
  /* The identifier is printed twice, as given by the creation and as reported by the stop. On a
     hit the two are equal, and the program counter is the trigger's address: 0xD0000120. */
  printf("trigger 0x%08X hit: state %u event 0x%X trigger 0x%08X pc 0x%08X\n", (unsigned)id, (unsigned)st.state,
         (unsigned)st.event, (unsigned)st.trig_id, (unsigned)value);

  /* The step starts on the instruction that carries the breakpoint. It must execute the original
     zero halfword and end at 0xD0000122, not stop again at the same place. */
  r = fn.step(core, FALSE, MCD_CORE_STEP_TYPE_INSTR, 1);
  failed |= core_report(core, "step", r);
  failed |= core_report(core, "pc", word0(core, pc_address, MCD_TX_AT_R, &value));
  printf("step pc 0x%08X\n", (unsigned)value);

  r = fn.rst(core, 1, TRUE);
  failed |= core_report(core, "reset", r);
  r = wait_stopped(core, &st);
  failed |= core_report(core, "state", r);
  printf("reset and halt state %u\n", (unsigned)st.state);
  /* Two answers are accepted. A core that offers only class 0 refuses with result 3 and error 258;
     one with the supervisor's reset performs it and returns the event result 2. Only a plain
     success counts as wrong. */
  r = fn.rst(core, 2, FALSE);
  if (r == MCD_RET_ACT_NONE) failed = 1;
  core_report(core, "reset class 1", r);

  r = fn.close_core(core);
  failed |= report("close core", r);
  if (r == MCD_RET_ACT_NONE) printf("close core\n");
  return failed;
}

/* Drives the first core of a 16-bit (core type 0x363) or 8-bit (0x364) device: the program counter
 * register at 0x81001000, a code trigger in a program of zero instructions, a step; every line
 * names its step. */
static int zdb_session(const mcd_core_con_info_st* info) {
  mcd_core_st* core = NULL;
  mcd_register_group_st group;
  mcd_register_info_st regs[5];
  mcd_core_state_st st;
  mcd_trig_simple_core_st trig;
  mcd_trig_state_st ts;
  const int sixteen = info->core_type == 0x363;
  /* The program counter is moved as 4 bytes on the 16-bit core and 2 on the 8-bit one, and `code`
     is where the run starts. Nothing is written there, so the session relies on zero instructions
     being in that memory already. */
  const uint32_t width = sixteen ? 4 : 2, code = sixteen ? 0xFF8000u : 0x0100u;
  uint8_t b[4];
  uint32_t n, id = 0, value;
  int failed = 0;
  mcd_return_et r;

  r = fn.open_core(info, &core);
  if (report("open core", r)) return 1;
  printf("open core\n");
  n = 1;
  memset(&group, 0, sizeof group);
  r = fn.qry_reg_groups(core, 0, &n, &group);
  failed |= core_report(core, "register groups", r);
  printf("registers %u in \"%s\"\n", (unsigned)group.n_registers, group.reg_group_name);
  n = 5;
  memset(regs, 0, sizeof regs);
  /* The 16-bit map is read from index 18 and the 8-bit map from its start, with room for five
     records in both cases. Only the first of them is printed. */
  r = fn.qry_reg_map(core, 0, sixteen ? 18 : 0, &n, regs);
  failed |= core_report(core, "register map", r);
  printf("register map %u %s at 0x%08X\n", (unsigned)n, regs[0].regname, (unsigned)regs[0].addr.address);

  r = fn.stop(core, FALSE);
  failed |= core_report(core, "stop", r);
  memset(&st, 0, sizeof st);
  r = wait_stopped(core, &st);
  failed |= core_report(core, "state", r);
  printf("stopped state %u event 0x%X\n", (unsigned)st.state, (unsigned)st.event);
  memset(b, 0, sizeof b);
  /* Lowest byte first: 0xFF8000 becomes 00 80 FF 00 and all four bytes are sent, while 0x0100
     becomes 00 01 and `width` stops after these two. */
  b[0] = (uint8_t)code;
  b[1] = (uint8_t)(code >> 8);
  b[2] = (uint8_t)(code >> 16);
  failed |= core_report(core, "pc", transfer(core, 0, 0x81001000u, MCD_TX_AT_W, b, width));

  memset(&trig, 0, sizeof trig);
  trig.struct_size = sizeof trig;
  trig.type = MCD_TRIG_TYPE_IP;
  trig.action = MCD_TRIG_ACTION_DBG_DEBUG;
  trig.option = MCD_TRIG_OPT_IMPL_SOFTWARE;
  trig.addr_start.address = code + 0x20;
  r = fn.create_trig(core, &trig, &id);
  /* The software option is explicit, so the library may not fall back to a comparator. The 16-bit
     core has to refuse it and the 8-bit core has to accept it. */
  if (sixteen) {
    if (r == MCD_RET_ACT_NONE) failed = 1;
    core_report(core, "software trigger", r);
  } else {
    failed |= core_report(core, "software trigger", r);
    printf("software trigger 0x%08X\n", (unsigned)id);
  }
  /* The core has not run since the creation, so a state query must be refused for either kind of
     core. */
  r = fn.qry_trig_state(core, id, &ts);
  if (r == MCD_RET_ACT_NONE) failed = 1;
  core_report(core, "trigger state", r);
  trig.option = MCD_TRIG_OPT_IMPL_HARDWARE;
  /* Nearer to the start than the software trigger at code + 0x20, so the run reaches this one
     first: 0xFF8010 or 0x0110. The creation overwrites `id`, and the line below therefore prints
     the hardware trigger's identifier. */
  trig.addr_start.address = code + 0x10;
  r = fn.create_trig(core, &trig, &id);
  failed |= core_report(core, "create trigger", r);
  r = fn.run(core, FALSE);
  failed |= core_report(core, "run", r);
  r = wait_stopped(core, &st);
  failed |= core_report(core, "state", r);
  /* All four bytes are cleared because the 8-bit core fills only two; the value put together below
     would otherwise contain bytes of the earlier write. */
  memset(b, 0, sizeof b);
  failed |= core_report(core, "pc", transfer(core, 0, 0x81001000u, MCD_TX_AT_R, b, width));
  value = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  printf("trigger 0x%08X hit: state %u event 0x%X trigger 0x%08X pc 0x%08X\n", (unsigned)id, (unsigned)st.state,
         (unsigned)st.event, (unsigned)st.trig_id, (unsigned)value);

  r = fn.step(core, FALSE, MCD_CORE_STEP_TYPE_INSTR, 1);
  failed |= core_report(core, "step", r);
  memset(b, 0, sizeof b);
  failed |= core_report(core, "pc", transfer(core, 0, 0x81001000u, MCD_TX_AT_R, b, width));
  value = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  printf("step pc 0x%08X\n", (unsigned)value);
  r = fn.rst(core, 2, FALSE);
  if (r == MCD_RET_ACT_NONE) failed = 1;
  core_report(core, "reset class 1", r);

  r = fn.close_core(core);
  failed |= report("close core", r);
  if (r == MCD_RET_ACT_NONE) printf("close core\n");
  return failed;
}

/* One transaction at a whole MCD address. */
static mcd_return_et transfer_at(const mcd_core_st* core, const mcd_addr_st* addr, uint32_t type, uint8_t* data,
                                 uint32_t bytes, mcd_txlist_st* list, mcd_tx_st* tx) {
  /* Clearing the record and setting num_tx_ok to 0 means that the counts seen afterwards belong to
     this call, although checks_session passes the same list and transaction each time. */
  memset(tx, 0, sizeof *tx);
  /* The address is copied whole, with its memory space, so a register from the map can be used as
     it is for any kind of core. */
  tx->addr = *addr;
  tx->access_type = type;
  tx->data = data;
  tx->num_bytes = bytes;
  list->tx = tx;
  list->num_tx = 1;
  list->num_tx_ok = 0;
  return fn.execute(core, list);
}

/* Prints a refused request: its result, error code and text; a request answered with success,
 * or refused without a code or a text, fails the session. */
static int bad(const mcd_core_st* core, const char* name, mcd_return_et r) {
  mcd_error_info_st e;
  memset(&e, 0, sizeof e);
  error_info(core, &e);
  printf("bad %s %u error %u %s\n", name, (unsigned)r, (unsigned)e.error_code, e.error_str);
  /* Three things make a proper refusal: a nonzero result, an error code and a text. Result 3 with
     code 258 and a message gives 0 here; an event result with error code 0 gives 1, unlike the
     reset steps of the other sessions, which accept it. */
  return r == MCD_RET_ACT_NONE || e.error_code == 0 || e.error_str[0] == 0;
}

/* What every core kind answers alike: a stop, then at once every register of the map read and
 * written back (the maps carry no read-only register), a step and a run; then the requests a debugger must get refused
 * (null pointers, unknown indexes and identifiers, an unmapped address, huge sizes); a list without
 * transactions does nothing and succeeds. */
static int checks_session(const mcd_core_con_info_st* info, uint32_t unmapped) {
  mcd_core_st* core = NULL;
  /* Room for 64 registers, which is also the capacity passed to the map query. */
  static mcd_register_info_st regs[64];
  mcd_core_state_st st;
  mcd_trig_state_st ts;
  mcd_txlist_st list;
  mcd_tx_st tx;
  mcd_addr_st addr;
  /* A huge read into `value` must not reach `guard`. */
  struct {
    uint8_t value[16];
    uint8_t guard[16];
  } buf;
  uint8_t back[16];
  uint32_t n, i, bytes, readable = 0, writable = 0;
  int failed = 0;
  mcd_return_et r;

  r = fn.open_core(info, &core);
  /* An event on opening still leaves a usable core, so only the other results end the session
     here. */
  if (r != MCD_RET_ACT_NONE && r != MCD_RET_ACT_HANDLE_EVENT) return report("open core", r);
  printf("open core\n");

  /* No state query between the stop and what follows it. */
  r = fn.stop(core, FALSE);
  failed |= core_report(core, "stop", r);
  n = 64;
  r = fn.qry_reg_map(core, 0, 0, &n, regs);
  failed |= core_report(core, "register map", r);
  for (i = 0; r == MCD_RET_ACT_NONE && i < n; ++i) {
    /* The map gives the size in bits: 32 bits are 4 bytes. A size below 8 or above 128 bits is
       passed over, but such a register is then missing from `readable` and the comparison with `n`
       fails the session. */
    bytes = regs[i].regsize / 8;
    if (bytes == 0 || bytes > sizeof back) continue;
    memset(buf.value, 0, sizeof buf.value);
    /* A successful result is not enough: the one transaction must be counted as done and all its
       bytes as moved, so a short read is caught too. */
    if (transfer_at(core, &regs[i].addr, MCD_TX_AT_R, buf.value, bytes, &list, &tx) != MCD_RET_ACT_NONE ||
        list.num_tx_ok != 1 || tx.num_bytes_ok != bytes) {
      /* The error result is passed as a constant because the call itself may have returned success
         with a wrong count, and core_report prints nothing for success. */
      core_report(core, regs[i].regname, MCD_RET_ACT_HANDLE_ERROR);
      continue;
    }
    ++readable;
    /* Filled with a pattern so that a second read which delivers nothing does not compare equal by
       accident to a register that holds zero. */
    memset(back, 0xA5, sizeof back);
    /* Each register gets back the value just read, so the core's state is not disturbed and the
       step below continues where the stop left it. The chain stops at the first failure: a failed
       write is not followed by a read. */
    if (transfer_at(core, &regs[i].addr, MCD_TX_AT_W, buf.value, bytes, &list, &tx) == MCD_RET_ACT_NONE &&
        list.num_tx_ok == 1 &&
        transfer_at(core, &regs[i].addr, MCD_TX_AT_R, back, bytes, &list, &tx) == MCD_RET_ACT_NONE &&
        list.num_tx_ok == 1 && memcmp(buf.value, back, bytes) == 0)
      ++writable;
    else
      core_report(core, regs[i].regname, MCD_RET_ACT_HANDLE_ERROR);
  }
  printf("registers %u read %u written back %u\n", (unsigned)n, (unsigned)readable, (unsigned)writable);
  /* Every register of the map has to pass both tests; a single one that could not be read or did
     not keep its value fails the session. */
  failed |= readable != n || writable != n;
  r = fn.step(core, FALSE, MCD_CORE_STEP_TYPE_INSTR, 1);
  failed |= core_report(core, "step after stop", r);
  if (r == MCD_RET_ACT_NONE) printf("step after stop\n");
  r = fn.run(core, FALSE);
  failed |= core_report(core, "run after step", r);
  memset(&st, 0, sizeof st);
  /* The state after the run is printed and not judged here, because a core may already have
     stopped again for reasons of its program. Only a failed query counts. */
  r = fn.qry_state(core, &st);
  failed |= core_report(core, "state", r);
  printf("run state %u\n", (unsigned)st.state);
  r = fn.stop(core, FALSE);
  failed |= core_report(core, "stop", r);
  r = fn.qry_state(core, &st);
  failed |= core_report(core, "state", r);
  printf("stop state %u\n", (unsigned)st.state);

  failed |= bad(core, "null list", fn.execute(core, NULL));
  /* A count of 1 without a transaction array: the library has to look at the pointer before it
     uses it. */
  list.tx = NULL;
  list.num_tx = 1;
  failed |= bad(core, "null transactions", fn.execute(core, &list));
  list.tx = &tx;
  list.num_tx = 0;
  /* The 7 is a marker: the printed count shows whether the library sets num_tx_ok for an empty
     list or leaves it alone. */
  list.num_tx_ok = 7;
  r = fn.execute(core, &list);
  printf("zero transactions %u done %u\n", (unsigned)r, (unsigned)list.num_tx_ok);
  /* The cleared address has memory space 0; the offset comes from the command line because which
     addresses are unmapped depends on the device. */
  memset(&addr, 0, sizeof addr);
  addr.address = unmapped;
  failed |= bad(core, "unmapped address", transfer_at(core, &addr, MCD_TX_AT_R, buf.value, 4, &list, &tx));
  /* Filled just before the two huge reads and checked after both. `value` has only 16 bytes, so a
     library that started to copy would soon run into the guard behind it. */
  memset(buf.guard, 0x5A, sizeof buf.guard);
  failed |= bad(core, "huge register read",
                transfer_at(core, &regs[0].addr, MCD_TX_AT_R, buf.value, 0xFFFFFFFFu, &list, &tx));
  failed |= bad(core, "huge memory read", transfer_at(core, &addr, MCD_TX_AT_R, buf.value, 0xFFFFFFFFu, &list, &tx));
  /* A changed guard byte fails the session even when both reads were refused with a proper error. */
  for (i = 0; i < sizeof buf.guard; ++i) failed |= buf.guard[i] != 0x5A;
  failed |= bad(core, "null state", fn.qry_state(core, NULL));
  n = 4;
  failed |= bad(core, "unknown register group", fn.qry_reg_map(core, 99, 0, &n, regs));
  failed |= bad(core, "null register count", fn.qry_reg_map(core, 0, 0, NULL, regs));
  /* The session creates no trigger, so no identifier is valid, including this one, which has the
     same upper digits as the real ones that begin at 0x51C00000. */
  failed |= bad(core, "unknown trigger state", fn.qry_trig_state(core, 0x51C003FFu, &ts));
  failed |= bad(core, "unknown trigger removal", fn.remove_trig(core, 0x12345678u));
  /* `n` only serves as a place for the identifier, so that the null trigger is the one thing wrong
     with the call. */
  failed |= bad(core, "null trigger", fn.create_trig(core, NULL, &n));
  /* The mask has only bit 31 set, a class that no core is expected to offer. */
  failed |= bad(core, "unknown reset class", fn.rst(core, 0x80000000u, FALSE));

  r = fn.close_core(core);
  failed |= report("close core", r);
  if (r == MCD_RET_ACT_NONE) printf("close core\n");
  return failed;
}

int main(int argc, char** argv) {
  unsigned i, found = 0;
  int failed = 0;
  char config[512];
  mcd_api_version_st version;
  mcd_impl_version_info_st impl;
  mcd_server_st* server = NULL;
  mcd_server_info_st servers[8];
  mcd_core_con_info_st system, devices[4], cores[4];
  uint32_t n;
  mcd_return_et r;
  const char* mode;
  const char* key;
  int checks;

  /* Without a fifth argument the mode is empty: the program lists the cores and leaves them
     closed. */
  mode = argc > 5 ? argv[5] : "";
  checks = strcmp(mode, "checks") == 0;
  /* argc includes the program's name. The plain form allows 5 to 7, and the form with "checks"
     needs 7 and allows 8, since the unmapped address comes before the key. Wrong usage ends with
     2, so it can be told from a failed session, which ends with 1. */
  if (argc < 5 || argc > (checks ? 8 : 7) || (checks && argc < 7) ||
      (argc > 5 && !checks && strcmp(mode, "core") != 0 && strcmp(mode, "zr") != 0 && strcmp(mode, "zdb") != 0)) {
    fprintf(stderr,
            "usage: mcd_c_client LIBRARY SERVER ACCESS_HW FREQUENCY [core|zr|zdb [DEVICE_KEY]]\n"
            "       mcd_c_client LIBRARY SERVER ACCESS_HW FREQUENCY checks UNMAPPED_ADDRESS [DEVICE_KEY]\n");
    return 2;
  }
  /* The key is argument 6, or 7 with "checks"; without one an empty text goes into the core's
     record. */
  key = argc > (checks ? 7 : 6) ? argv[checks ? 7 : 6] : "";
  /* RTLD_NOW resolves all symbols during the load, so a missing dependency shows here and not in
     the middle of a session. RTLD_LOCAL keeps the library's names from serving other libraries. */
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    printf("load failed\n");
    return 1;
  }
  for (i = 0; i < sizeof export_names / sizeof export_names[0]; ++i)
    if (lookup(export_names[i])) ++found;
  printf("exports %u of %u\n", found, (unsigned)(sizeof export_names / sizeof export_names[0]));
  *(void**)&error_info = lookup("mcd_qry_error_info_f");
  /* Nothing below could explain an error without this function, so its absence ends the program at
     once. */
  if (!error_info) return 1;
  load_core_functions();

  {
    initialize_fn initialize;
    *(void**)&initialize = lookup("mcd_initialize_f");
    memset(&version, 0, sizeof version);
    /* The caller states the interface version it was compiled against, taken from the header; the
       library answers with its own in `impl`. */
    version.v_api_major = MCD_API_VER_MAJOR;
    version.v_api_minor = MCD_API_VER_MINOR;
    strcpy(version.author, MCD_API_VER_AUTHOR);
    memset(&impl, 0, sizeof impl);
    r = initialize(&version, &impl);
    if (report("initialize", r)) return 1;
    printf("initialize %u.%u %s implementation %u.%u.%u %s %s\n", (unsigned)impl.v_api.v_api_major,
           (unsigned)impl.v_api.v_api_minor, impl.v_api.author, (unsigned)impl.v_imp_major, (unsigned)impl.v_imp_minor,
           (unsigned)impl.v_imp_build, impl.vendor, impl.date);
  }

  {
    qry_servers_fn qry_servers;
    *(void**)&qry_servers = lookup("mcd_qry_servers_f");
    n = 0;
    /* The first query, with FALSE, counts the servers that could be started; the ones with TRUE
       below concern servers already running. */
    r = qry_servers("localhost", FALSE, 0, &n, NULL);
    failed |= report("startable servers", r);
    if (r == MCD_RET_ACT_NONE) printf("startable servers %u\n", (unsigned)n);
    n = 0;
    r = qry_servers("localhost", TRUE, 0, &n, NULL);
    failed |= report("running servers", r);
    /* The first call gave the total, which may exceed the array. The second call takes this value
       as the capacity, so it must not be larger than 8. */
    if (n > 8) n = 8;
    r = qry_servers("localhost", TRUE, 0, &n, servers);
    failed |= report("running servers", r);
    for (i = 0; r == MCD_RET_ACT_NONE && i < n; ++i)
      printf("running server %s \"%s\"\n", servers[i].server, servers[i].acc_hw);
  }

  {
    open_server_fn open_server;
    *(void**)&open_server = lookup("mcd_open_server_f");
    snprintf(config, sizeof config,
             "McdHostName=\"localhost\"\nMcdServerName=\"%s\"\nMcdAccHw=\"%s\"\nMcdAccHw.Frequency=%s\n", argv[2],
             argv[3], argv[4]);
    /* The first argument is an empty text and the connection is described by the configuration
       alone. Without a server no later step can work, so a failure ends the program here. */
    r = open_server("", config, &server);
    if (report("open server", r)) return 1;
    printf("open server %s\n", server->host);
  }

  {
    qry_server_config_fn qry_config;
    char text[1024];
    char* line;
    uint32_t length = 0;
    *(void**)&qry_config = lookup("mcd_qry_server_config_f");
    /* A null buffer asks for the length only; the second call then fetches the text, with the
       length limited to the local buffer. */
    r = qry_config(server, &length, NULL);
    failed |= report("configuration", r);
    if (length > sizeof text) length = sizeof text;
    r = qry_config(server, &length, text);
    failed |= report("configuration", r);
    /* strtok cuts the text in place at each line end, so it is of no further use as a whole after
       this loop. */
    for (line = strtok(text, "\n"); r == MCD_RET_ACT_NONE && line; line = strtok(NULL, "\n"))
      printf("configuration %s\n", line);
  }

  {
    qry_systems_fn qry_systems;
    qry_devices_fn qry_devices;
    qry_cores_fn qry_cores;
    *(void**)&qry_systems = lookup("mcd_qry_systems_f");
    *(void**)&qry_devices = lookup("mcd_qry_devices_f");
    *(void**)&qry_cores = lookup("mcd_qry_cores_f");
    n = 1;
    memset(&system, 0, sizeof system);
    r = qry_systems(0, &n, &system);
    failed |= report("systems", r);
    printf("systems %u \"%s\"\n", (unsigned)n, system.system);
    n = 4;
    r = qry_devices(&system, 0, &n, devices);
    failed |= report("devices", r);
    for (i = 0; r == MCD_RET_ACT_NONE && i < n; ++i)
      printf("device \"%s\" 0x%08X on \"%s\"\n", devices[i].device, (unsigned)devices[i].device_type,
             devices[i].acc_hw);
    n = 4;
    /* The cores are asked for with the system's record and not with one of the devices, so the
       list covers the system's devices, up to the four records that fit. */
    r = qry_cores(&system, 0, &n, cores);
    failed |= report("cores", r);
    for (i = 0; r == MCD_RET_ACT_NONE && i < n; ++i)
      printf("core \"%s\" type %u\n", cores[i].core, (unsigned)cores[i].core_type);
    /* A keyed device: the key text goes with the core information. */
    if (r == MCD_RET_ACT_NONE && n > 0) snprintf(cores[0].device_key, sizeof cores[0].device_key, "%s", key);
    /* Needs a mode, a successful query and at least one core. Only the first core is driven, and
       its record already carries the key at this point. */
    if (*mode && r == MCD_RET_ACT_NONE && n > 0)
      failed |= checks                     ? checks_session(&cores[0], (uint32_t)strtoul(argv[6], NULL, 0))
                : strcmp(mode, "zr") == 0  ? zr_session(&cores[0])
                : strcmp(mode, "zdb") == 0 ? zdb_session(&cores[0])
                                           : core_session(&cores[0]);
  }

  {
    close_server_fn close_server;
    exit_fn mcd_exit;
    *(void**)&close_server = lookup("mcd_close_server_f");
    *(void**)&mcd_exit = lookup("mcd_exit_f");
    /* The sessions have closed their core by now. The server is closed before mcd_exit, which ends
       the use of the library and returns nothing that could be checked. */
    r = close_server(server);
    failed |= report("close server", r);
    if (r == MCD_RET_ACT_NONE) printf("close server\n");
    mcd_exit();
    printf("exit\n");
  }
  /* Any step that set `failed` on the way turns into exit status 1, even though the remaining
     steps were still carried out. */
  return failed ? 1 : 0;
}
