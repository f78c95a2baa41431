/* A debugger's view of an MCD library, written from the standard's definition and mcd_api.h
 * only: loads the library with dlopen, looks every export up by name and walks one session
 * (initialise, servers, open, configuration, systems, devices, cores, close, exit), printing one
 * line per step. C99.
 *
 *   mcd_c_client LIBRARY SERVER ACCESS_HW FREQUENCY
 *
 * Exit status 0 when every step answered as a debugger expects, 1 otherwise. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mcd_api.h"

typedef mcd_return_et (*initialize_fn)(const mcd_api_version_st*, mcd_impl_version_info_st*);
typedef void (*exit_fn)(void);
typedef void (*error_info_fn)(const mcd_core_st*, mcd_error_info_st*);
typedef mcd_return_et (*qry_servers_fn)(const mcd_char_t*, mcd_bool_t, uint32_t, uint32_t*, mcd_server_info_st*);
typedef mcd_return_et (*open_server_fn)(const mcd_char_t*, const mcd_char_t*, mcd_server_st**);
typedef mcd_return_et (*close_server_fn)(const mcd_server_st*);
typedef mcd_return_et (*qry_server_config_fn)(const mcd_server_st*, uint32_t*, mcd_char_t*);
typedef mcd_return_et (*qry_systems_fn)(uint32_t, uint32_t*, mcd_core_con_info_st*);
typedef mcd_return_et (*qry_devices_fn)(const mcd_core_con_info_st*, uint32_t, uint32_t*, mcd_core_con_info_st*);
typedef mcd_return_et (*qry_cores_fn)(const mcd_core_con_info_st*, uint32_t, uint32_t*, mcd_core_con_info_st*);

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

static void* library;
static error_info_fn error_info;

/* An exported function by name; the caller casts it to its type. */
static void* lookup(const char* name) { return dlsym(library, name); }

/* Prints the step's result; on an error also the library's error record. */
static int report(const char* step, mcd_return_et r) {
  if (r == MCD_RET_ACT_NONE) return 0;
  {
    mcd_error_info_st e;
    memset(&e, 0, sizeof e);
    error_info(NULL, &e);
    printf("%s %u error %u %s\n", step, (unsigned)r, (unsigned)e.error_code, e.error_str);
  }
  return 1;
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

  if (argc != 5) {
    fprintf(stderr, "usage: mcd_c_client LIBRARY SERVER ACCESS_HW FREQUENCY\n");
    return 2;
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    printf("load failed\n");
    return 1;
  }
  for (i = 0; i < sizeof export_names / sizeof export_names[0]; ++i)
    if (lookup(export_names[i])) ++found;
  printf("exports %u of %u\n", found, (unsigned)(sizeof export_names / sizeof export_names[0]));
  *(void**)&error_info = lookup("mcd_qry_error_info_f");
  if (!error_info) return 1;

  {
    initialize_fn initialize;
    *(void**)&initialize = lookup("mcd_initialize_f");
    memset(&version, 0, sizeof version);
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
    r = qry_servers("localhost", FALSE, 0, &n, NULL);
    failed |= report("startable servers", r);
    if (r == MCD_RET_ACT_NONE) printf("startable servers %u\n", (unsigned)n);
    n = 0;
    r = qry_servers("localhost", TRUE, 0, &n, NULL);
    failed |= report("running servers", r);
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
    r = qry_config(server, &length, NULL);
    failed |= report("configuration", r);
    if (length > sizeof text) length = sizeof text;
    r = qry_config(server, &length, text);
    failed |= report("configuration", r);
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
    r = qry_cores(&system, 0, &n, cores);
    failed |= report("cores", r);
    for (i = 0; r == MCD_RET_ACT_NONE && i < n; ++i)
      printf("core \"%s\" type %u\n", cores[i].core, (unsigned)cores[i].core_type);
  }

  {
    close_server_fn close_server;
    exit_fn mcd_exit;
    *(void**)&close_server = lookup("mcd_close_server_f");
    *(void**)&mcd_exit = lookup("mcd_exit_f");
    r = close_server(server);
    failed |= report("close server", r);
    if (r == MCD_RET_ACT_NONE) printf("close server\n");
    mcd_exit();
    printf("exit\n");
  }
  return failed ? 1 : 0;
}
