/*
 * Finds out which cores a device has, lists them for the query functions and opens and closes
 * connections to them. The device's id selects a row of the family table, which gives core count,
 * names and core type; the type selects the connection class. mcd_zan_collect_cores stores the
 * core records of a server, the query functions filter these stored records, and a record handed
 * back to mcd_zan_open_core leads to a port, a free entry of the library's array and a connection.
 * Calls on an open core then run through the access table to that connection. A non-null table
 * marks an entry as taken, and errors go to the connection's record, the shared table record or
 * the library record, depending on how far a call got.
 */
#include "zan/mcd/McdZanCores.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/mcd/McdZanPort.h"
#include "zan/mcd/McdZanState.h"

// ---- Core counts, types and names -----------------------------------------------------------

uint32_t mcd_zan_core_count_of_id(uint32_t id) {
  // Compared unsigned: an unknown derivative (-1) ranks above every index.
  const uint32_t d = static_cast<uint32_t>(zan_derivative_index_of_id(id));
  // Indices below 50 count one core even where McdCoresZircelName has no name for them: index 12
  // has one core whose record stays blank.
  if (d < 50) return 1;
  switch (d) {
    case 50:
    case 52:
      return 3;
    case 51:
      return 2;
    case 53:
    case 60:
    case 65:
    case 70:
      return 1;
    // Reached by unlisted indices from 50 up, such as 54, and by the unknown derivative, which is
    // 0xFFFFFFFF after the cast. With 0 cores an open is refused for every index.
    default:
      return 0;
  }
}

namespace {

// A core's name ("Core %d: ..." printed with n, and n again for "CPU%d") and version code; no
// format when the family's table has none for it.
struct McdCoresName {
  const char* format;
  uint32_t id;
};

// The name of core n of a 32-bit family derivative.
McdCoresName McdCoresZircelName(uint32_t id, uint32_t n) {
  const int d = zan_derivative_index_of_id(id);
  // The top four bits of the id are its version: 0x2xxxxxxx gives 2. Only derivative 50 is named
  // by it.
  const uint32_t version = id >> 28;
  // This text has its numbers written out, so it fits core 0 alone; the two numbers
  // mcd_zan_name_core passes to the format are then ignored.
  const McdCoresName e0{"Core 0: CPU0 Zircel 1.6E", 0xB7C002};
  switch (d) {
    case 10:
    case 11:
    case 17:
      if (n == 0) return {"Core %d: Zircel 1.3", 0xAC005};
      break;
    case 20:
    case 21:
    case 23:
      if (n == 0) return {"Core %d: Zircel 1.3.1", 0xAC006};
      break;
    case 26:
    case 30:
    case 31:
      if (n == 0) return {"Core %d: Zircel 1.3.1", 0xAC007};
      break;
    case 40:
      if (n == 0) return {"Core %d: Zircel 1.6", 0xC0C003};
      break;
    case 50:
      // Version 1 has two 1.6E cores (0 and 1) and a 1.6P core 2. In the other versions core 0
      // alone is 1.6E, and version 2 differs from the rest just in the codes: core 1 of version 2
      // gets 0xC0C011, of version 3 0xC0C012.
      if (version == 1) {
        if (n <= 1) return {"Core %d: CPU%d Zircel 1.6E", 0xB7C000};
        if (n == 2) return {"Core %d: CPU%d Zircel 1.6P", 0xC0C010};
        break;
      }
      if (n == 0) return {e0.format, version == 2 ? 0xB7C001u : e0.id};
      if (n <= 2) return {"Core %d: CPU%d Zircel 1.6P", version == 2 ? 0xC0C011u : 0xC0C012u};
      break;
    case 51:
      if (n == 0) return e0;
      if (n == 1) return {"Core %d: CPU%d Zircel 1.6P", 0xC0C012};
      break;
    case 52:
      if (n <= 2) return {"Core %d: CPU%d Zircel 1.6P", 0xC0C011};
      break;
    case 53:
    case 60:
    case 65:
    case 70:
      if (n == 0) return e0;
      break;
    default:
      break;
  }
  // Reached for an unnamed derivative and for a core number beyond those named; the null format
  // makes mcd_zan_name_core leave the record blank.
  return {nullptr, 0};
}

// The Cortex family's core by the part number of its IDCODE.
McdCoresName McdCoresCortexName(uint32_t id, uint32_t n) {
  // The mask drops the version nibble, so every version of a part matches: 0x2BA01477 becomes
  // 0x0BA01477, a Cortex M4. Another part number gets no name, although the family's row still
  // counts one core for it.
  if (n == 0 && (id & 0x0FFFFFFF) == 0x0BB11477) return {"Core 0: Cortex M0", 0};
  if (n == 0 && (id & 0x0FFFFFFF) == 0x0BA01477) return {"Core 0: Cortex M4", 0};
  return {nullptr, 0};
}

// The device families the library serves, one row each: a device of any other family is refused
// by the core handle entries ("Device unknown by core access library") and has no cores.
struct McdFamilyCores {
  uint32_t family;                 // ZAN_FAMILY_*
  uint32_t coreType;               // MCD_ZAN_CORE_* of every core, which chooses its connection (mcd_zan_new_core_con)
  uint32_t (*count)(uint32_t id);  // the cores of a device; null: one
  McdCoresName (*name)(uint32_t id, uint32_t n);  // null: `single` names core 0
  McdCoresName single;
};

// A new family needs a row here and a core type that mcd_zan_new_core_con knows, else opening
// fails with "Core type unknown". Every name must begin with "Core <number>: ", because
// mcd_zan_open_core reads the core index back from that text.
constexpr McdFamilyCores kMcdFamilies[] = {
    {ZAN_FAMILY_ZIRCEL, MCD_ZAN_CORE_ZR, &mcd_zan_core_count_of_id, &McdCoresZircelName, {}},
    {ZAN_FAMILY_CORTEX, MCD_ZAN_CORE_CORTEX, nullptr, &McdCoresCortexName, {}},
    {ZAN_FAMILY_PEMREL, MCD_ZAN_CORE_OSTREL, nullptr, nullptr, {"Core %d: OstrelV2", 785}},
    {ZAN_FAMILY_BRAVEL, MCD_ZAN_CORE_BRAVEL, nullptr, nullptr, {"Core %d: Bravel", 0}},
    {ZAN_FAMILY_SARNA, MCD_ZAN_CORE_CORTEX, nullptr, nullptr, {"Core 0: Cortex M0", 0}},
    {ZAN_FAMILY_SARNB, MCD_ZAN_CORE_CORTEX, nullptr, nullptr, {"Core 0: Cortex M4", 0}},
    {ZAN_FAMILY_FENNIC, MCD_ZAN_CORE_OSTREL, nullptr, nullptr, {"Core %d: OstrelV2", 786}},
};

const McdFamilyCores* McdFamilyOf(uint32_t id) {
  const uint32_t family = zan_device_family_of_id(id);
  for (const McdFamilyCores& row : kMcdFamilies)
    if (row.family == family) return &row;
  return nullptr;
}

}  // namespace

// The result bounds the core index in mcd_zan_core_type_of and McdCoresOpen; 0 for an unlisted
// family makes both refuse index 0 as well.
uint32_t mcd_zan_cores_of_device(uint32_t id) {
  const McdFamilyCores* row = McdFamilyOf(id);
  if (!row) return 0;
  return row->count ? row->count(id) : 1;
}

uint32_t mcd_zan_core_type_of(uint32_t id, uint32_t n) {
  const McdFamilyCores* row = McdFamilyOf(id);
  return row && n < mcd_zan_cores_of_device(id) ? row->coreType : 0;
}

void mcd_zan_name_core(uint32_t id, uint32_t n, mcd_core_con_info_st* record) {
  // Cleared first, so that the early returns below leave an empty name, type 0 and id 0 rather
  // than what the caller's record held before.
  std::memset(record->core, 0, sizeof record->core);
  record->core_type = 0;
  record->core_id = 0;
  const McdFamilyCores* row = McdFamilyOf(id);
  if (!row) return;
  // A family without a name function names core 0 only; other numbers get the null format and a
  // blank record.
  const McdCoresName name = row->name ? row->name(id, n) : n == 0 ? row->single : McdCoresName{nullptr, 0};
  if (!name.format) return;
  // The number is passed twice, for "Core %d" and "CPU%d"; a format with fewer places ignores the
  // surplus. Core 2 of derivative 52 becomes "Core 2: CPU2 Zircel 1.6P".
  std::snprintf(record->core, sizeof record->core, name.format, static_cast<int>(n), static_cast<int>(n));
  record->core_type = row->coreType;
  record->core_id = name.id;
}

void mcd_zan_device_key(const char* text, uint32_t key[4]) {
  key[0] = key[1] = key[2] = key[3] = 0;
  if (!text || !*text) return;
  unsigned words[3] = {};
  // One readable number is enough to take the text as hexadecimal words, and missing ones stay 0:
  // "0x12 0x34" gives 0x12, 0x34, 0, 0. Text without a leading hexadecimal number is turned into a
  // key as a password below.
  if (std::sscanf(text, "0x%x 0x%x 0x%x", &words[0], &words[1], &words[2]) >= 1) {
    for (int i = 0; i < 3; ++i) key[i] = words[i];
    return;
  }
  zan_password_key(text, 3, key);
}

// ---- The core access table ------------------------------------------------------------------

mcd_error_info_st& mcd_zan_table_error() {
  // One record shared by all entries. It holds errors that arise while an entry has no connection,
  // and the outcome of the last open.
  static mcd_error_info_st record{};
  return record;
}

namespace {

mcd_return_et McdCoresTableFail(uint32_t code, const char* text = nullptr) {
  mcd_zan_fill_error(&mcd_zan_table_error(), MCD_RET_ACT_HANDLE_ERROR, code, 0, text);
  return MCD_RET_ACT_HANDLE_ERROR;
}

// The base record of the port's device: host, server port, system, access hardware, device.
void McdCoresFillInfo(zan_port* port, mcd_core_con_info_st* record) {
  *record = mcd_core_con_info_st{};
  // A port without a server leaves the host empty and the server port 0; a port text that is not a
  // number also gives 0.
  if (port->server) {
    mcd_zan_copy_text(record->host, sizeof record->host, zan_text(port->server->host).c_str());
    int number = 0;
    std::sscanf(zan_text(port->server->port).c_str(), "%d", &number);
    record->server_port = static_cast<uint32_t>(number);
  }
  mcd_zan_copy_text(record->system, sizeof record->system, "Real HW");
  uint8_t name[ZAN_ECF_NAME_INFO_SIZE], hw[ZAN_ECF_INFO_SIZE];
  zan_error_word e = 0;
  mcd_zan_read_hw_info(port, hw, &e, name);
  // A failed read of the hardware info is no error for the caller; the record just has an empty
  // acc_hw, which mcd_zan_qry_devices allows for.
  if (e == 0 && hw[0]) mcd_zan_copy_text(record->acc_hw, sizeof record->acc_hw, mcd_zan_acc_hw_text(hw).c_str());
  if (port->device) {
    // id0 is the value mcd_zan_open_core later compares with the devices it finds, so device_type
    // has to carry it unchanged.
    record->device_type = port->device->id0;
    record->device_id = port->device->id1;
    mcd_zan_copy_text(record->device, sizeof record->device, zan_text(port->device->name).c_str());
  }
}

uint32_t McdCoresDeviceId(const mcd_zan_core_entry* e) { return e->port && e->port->device ? e->port->device->id0 : 0; }

mcd_return_et McdCoresDeviceDescription(mcd_zan_core_entry*, mcd_char_t*, uint32_t*) {
  return McdCoresTableFail(MCD_ERR_FN_UNIMPLEMENTED);
}

mcd_return_et McdCoresListCores(mcd_zan_core_entry* e, uint32_t* count, mcd_core_con_info_st* records) {
  if (!e->port || !count) return McdCoresTableFail(MCD_ERR_PARAM);
  const uint32_t id = McdCoresDeviceId(e);
  uint32_t n = mcd_zan_cores_of_device(id);
  // A count of 0 asks for the number of cores; otherwise the count is the room in records and
  // limits the result: 3 cores with a count of 2 give 2.
  if (*count != 0 && *count < n) n = *count;
  if (*count != 0 && records) {
    // The part common to the device's cores is read from the hardware once and copied, then the
    // name, type and id of each core are filled in.
    mcd_core_con_info_st base;
    McdCoresFillInfo(e->port, &base);
    for (uint32_t i = 0; i < n; ++i) {
      records[i] = base;
      mcd_zan_name_core(id, i, &records[i]);
    }
  }
  mcd_zan_clear_error(&mcd_zan_table_error());
  *count = n;
  return MCD_RET_ACT_NONE;
}

void McdCoresErrorInfo(mcd_zan_core_entry* e, mcd_error_info_st* info) {
  *info = e->connection ? e->connection->ErrorInfo() : mcd_zan_table_error();
}

// The connection is closed before the port is released, since it was opened on that port. A
// query-only entry borrows the server's port and leaves it alone. The entry's table stays set;
// clearing it, which frees the slot, is up to the caller.
void McdCoresClose(mcd_zan_core_entry* e) {
  if (e->connection) {
    e->connection->Close();
    delete e->connection;
    e->connection = nullptr;
  }
  if (!e->queryOnly) mcd_zan_release_port(e->port);
  e->coreIndex = -1;
}

// Opens core n on the entry's port. Failing paths differ in who releases the port: portReleased is
// true when it was done here, and otherwise a caller that owns the port must do it.
mcd_return_et McdCoresOpen(mcd_zan_core_entry* e, uint32_t n, bool* portReleased) {
  *portReleased = false;
  const uint32_t id = McdCoresDeviceId(e);
  // The port is kept here and portReleased stays false. This also catches unlisted families, which
  // have 0 cores.
  if (n >= mcd_zan_cores_of_device(id)) return McdCoresTableFail(MCD_ERR_PARAM, "Core index too high");
  CCoreConBc* connection = mcd_zan_new_core_con(mcd_zan_core_type_of(id, n));
  if (!connection) {
    if (!e->queryOnly) {
      mcd_zan_release_port(e->port);
      *portReleased = true;
    }
    return McdCoresTableFail(MCD_ERR_GENERAL, "Core type unknown");
  }
  uint32_t key[4];
  mcd_zan_device_key(e->info.device_key, key);
  // Stored before Open, so that McdCoresClose can close and delete the connection when Open fails.
  e->connection = connection;
  e->coreIndex = n;
  const mcd_return_et result = connection->Open(e->port, key, n);
  // Copied now because the failing path deletes the connection and its record with it;
  // McdCoresErrorInfo then falls back to this copy.
  mcd_zan_table_error() = connection->ErrorInfo();
  // Only this code counts as failure. With another nonzero code the connection stays in place and
  // the code is passed on.
  if (result == MCD_RET_ACT_HANDLE_ERROR) {
    McdCoresClose(e);
    *portReleased = !e->queryOnly;
    return MCD_RET_ACT_HANDLE_ERROR;
  }
  return result;
}

// The export functions: each calls the operation of the same name of the connection.
template <typename F>
mcd_return_et McdCoresCall(mcd_zan_core_entry* e, F f) {
  // An entry made with core index -1 has no connection, so its operations end here with a usage
  // error in the table record.
  if (!e->connection) return McdCoresTableFail(MCD_ERR_USAGE);
  return f(e->connection);
}

// Makes McdCores_<name>, the plain function the access table points to. params and args are
// written in parentheses: the first go through MCD_CORES_UNPACK, which strips the parentheses and
// puts a comma before a non-empty list, the second are used as the call's own parentheses.
// (uint32_t id) with (id) becomes "e, uint32_t id" and Op(id).
#define MCD_CORES_OP(name, Op, params, args)                                     \
  mcd_return_et McdCores_##name(mcd_zan_core_entry* e MCD_CORES_UNPACK params) { \
    return McdCoresCall(e, [&](CCoreConBc* con) { return con->Op args; });       \
  }
#define MCD_CORES_UNPACK(...) __VA_OPT__(, ) __VA_ARGS__

MCD_CORES_OP(activate_trig_set, ActivateTrigSet, (), ())
MCD_CORES_OP(chl_close, ChlClose, (const mcd_chl_st* ch), (ch))
MCD_CORES_OP(chl_open, ChlOpen, (mcd_chl_st * ch), (ch))
MCD_CORES_OP(chl_reset, ChlReset, (const mcd_chl_st* ch), (ch))
MCD_CORES_OP(create_trig, CreateTrig, (void* trig, uint32_t* id), (trig, id))
MCD_CORES_OP(execute_txlist, ExecuteTxlist, (mcd_txlist_st * list), (list))
MCD_CORES_OP(qry_active_overlays, QryActiveOverlays, (uint32_t s, uint32_t* n, uint32_t* o), (s, n, o))
MCD_CORES_OP(qry_core_modes, QryCoreModes, (uint32_t s, uint32_t* n, mcd_core_mode_info_st* m), (s, n, m))
MCD_CORES_OP(qry_ctrigs, QryCtrigs, (uint32_t s, uint32_t* n, mcd_ctrig_info_st* c), (s, n, c))
MCD_CORES_OP(qry_current_time, QryCurrentTime, (uint64_t * t), (t))
MCD_CORES_OP(qry_mem_blocks, QryMemBlocks, (uint32_t sp, uint32_t s, uint32_t* n, mcd_memblock_st* b), (sp, s, n, b))
MCD_CORES_OP(qry_mem_spaces, QryMemSpaces, (uint32_t s, uint32_t* n, mcd_memspace_st* m), (s, n, m))
MCD_CORES_OP(qry_reg_compound, QryRegCompound, (uint32_t c, uint32_t s, uint32_t* n, uint32_t* ids), (c, s, n, ids))
MCD_CORES_OP(qry_reg_groups, QryRegGroups, (uint32_t s, uint32_t* n, mcd_register_group_st* g), (s, n, g))
MCD_CORES_OP(qry_reg_map, QryRegMap, (uint32_t g, uint32_t s, uint32_t* n, mcd_register_info_st* r), (g, s, n, r))
MCD_CORES_OP(qry_rst_class_info, QryRstClassInfo, (uint8_t c, mcd_rst_info_st* i), (c, i))
MCD_CORES_OP(qry_rst_classes, QryRstClasses, (uint32_t * v), (v))
MCD_CORES_OP(qry_state, QryState, (mcd_core_state_st * st), (st))
MCD_CORES_OP(qry_trig, QryTrig, (uint32_t id, uint32_t size, void* trig), (id, size, trig))
MCD_CORES_OP(qry_trig_set, QryTrigSet, (uint32_t s, uint32_t* n, uint32_t* ids), (s, n, ids))
MCD_CORES_OP(qry_trig_set_state, QryTrigSetState, (mcd_trig_set_state_st * st), (st))
MCD_CORES_OP(qry_trig_state, QryTrigState, (uint32_t id, mcd_trig_state_st* st), (id, st))
MCD_CORES_OP(receive_msg, ReceiveMsg, (const mcd_chl_st* ch, uint32_t t, uint32_t* len, uint8_t* msg),
             (ch, t, len, msg))
MCD_CORES_OP(remove_trig, RemoveTrig, (uint32_t id), (id))
MCD_CORES_OP(remove_trig_set, RemoveTrigSet, (), ())
MCD_CORES_OP(rst, Rst, (uint32_t v, mcd_bool_t halt), (v, halt))
MCD_CORES_OP(run, Run, (mcd_bool_t g), (g))
MCD_CORES_OP(run_until, RunUntil, (mcd_bool_t g, mcd_bool_t a, uint64_t t), (g, a, t))
MCD_CORES_OP(send_msg, SendMsg, (const mcd_chl_st* ch, uint32_t len, const uint8_t* msg), (ch, len, msg))
MCD_CORES_OP(step, Step, (mcd_bool_t g, mcd_core_step_type_et t, uint32_t n), (g, t, n))
MCD_CORES_OP(stop, Stop, (mcd_bool_t g), (g))

#undef MCD_CORES_OP
#undef MCD_CORES_UNPACK


mcd_return_et McdCores_qry_max_payload_size(mcd_zan_core_entry* e, uint32_t* maxPayload) {
  // Written by hand because MaxPayload returns a plain value: the null check and the clearing of
  // the connection's error record have to be done here. McdCores_qry_trig_info does the same for
  // TrigInfo.
  return McdCoresCall(e, [&](CCoreConBc* con) -> mcd_return_et {
    if (!maxPayload) return con->SetError(nullptr, MCD_ERR_PARAM);
    *maxPayload = con->MaxPayload();
    con->ClearError();
    return MCD_RET_ACT_NONE;
  });
}

mcd_return_et McdCores_qry_trig_info(mcd_zan_core_entry* e, mcd_trig_info_st* info) {
  return McdCoresCall(e, [&](CCoreConBc* con) -> mcd_return_et {
    if (!info) return con->SetError(nullptr, MCD_ERR_PARAM);
    *info = con->TrigInfo();
    con->ClearError();
    return MCD_RET_ACT_NONE;
  });
}

}  // namespace

void mcd_zan_fill_core_info(zan_port* port, mcd_core_con_info_st* record) { McdCoresFillInfo(port, record); }

// Filled by position, so the order must be that of the structure's members. The compiler does not
// notice two swapped entries of the same signature, such as run and stop or activate_trig_set and
// remove_trig_set.
const mcd_zan_core_access_table mcd_zan_core_access_table_instance = {
    "Quendra Devices",
    "Quendra",
    0,
    {1, 1, "SPRINT Release"},
    "Aug  9 2013",
    McdCoresDeviceDescription,
    McdCoresListCores,
    McdCoresErrorInfo,
    McdCoresOpen,
    McdCoresClose,
    McdCores_activate_trig_set,
    McdCores_chl_close,
    McdCores_chl_open,
    McdCores_chl_reset,
    McdCores_create_trig,
    McdCores_execute_txlist,
    McdCores_qry_active_overlays,
    McdCores_qry_core_modes,
    McdCores_qry_ctrigs,
    McdCores_qry_current_time,
    McdCores_qry_max_payload_size,
    McdCores_qry_mem_blocks,
    McdCores_qry_mem_spaces,
    McdCores_qry_reg_compound,
    McdCores_qry_reg_groups,
    McdCores_qry_reg_map,
    McdCores_qry_rst_class_info,
    McdCores_qry_rst_classes,
    McdCores_qry_state,
    McdCores_qry_trig,
    McdCores_qry_trig_info,
    McdCores_qry_trig_set,
    McdCores_qry_trig_set_state,
    McdCores_qry_trig_state,
    McdCores_receive_msg,
    McdCores_remove_trig,
    McdCores_remove_trig_set,
    McdCores_rst,
    McdCores_run,
    McdCores_run_until,
    McdCores_send_msg,
    McdCores_step,
    McdCores_stop,
};

// ---- Core handle entries --------------------------------------------------------------------

mcd_zan_core_entry* mcd_zan_entry_of(const mcd_core_st* core) {
  if (!core) return nullptr;
  // The instance is compared by address and not followed, so a foreign value just finds no match;
  // core itself must point to readable memory. A match with a null table is a closed core and
  // counts as unknown.
  for (mcd_zan_core_entry& entry : mcd_zan_lib().entries)
    if (&entry == core->instance) return entry.table ? &entry : nullptr;
  return nullptr;
}

// Takes a free entry for the port and, unless coreIndex is -1, opens that core. On failure
// portReleased tells whether the port is gone already; the early refusals leave it with the
// caller.
mcd_return_et mcd_zan_alloc_core(const mcd_core_con_info_st* info, zan_port* port, bool queryOnly, int64_t coreIndex,
                                 mcd_core_st** core, bool* portReleased) {
  mcd_zan_state& s = mcd_zan_lib();
  if (portReleased) *portReleased = false;
  mcd_zan_core_entry* entry = nullptr;
  // A null table marks a free slot, and the first one is taken. Slots are reused, so the fields
  // below must all be set anew.
  for (mcd_zan_core_entry& e : s.entries)
    if (!e.table) {
      entry = &e;
      break;
    }
  if (!entry) {
    char text[MCD_INFO_STR_LEN];
    std::snprintf(text, sizeof text, "Maximum number of core connections (%d) already open",
                  static_cast<int>(MCD_ZAN_MAX_ENTRIES));
    return mcd_zan_set_error(MCD_ERR_GENERAL, text);
  }
  // A USB port is let through without a device of a known family; other ports need one.
  if (mcd_zan_port_type(port) != ZAN_PORT_USB && !McdFamilyOf(port && port->device ? port->device->id0 : 0))
    return mcd_zan_set_error(MCD_ERR_GENERAL, "Device unknown by core access library");
  entry->port = port;
  entry->queryOnly = queryOnly ? 1 : 0;
  entry->coreIndex = -1;
  entry->connection = nullptr;
  // From here on the slot counts as taken, so a failing open has to set the table back to null.
  entry->table = &mcd_zan_core_access_table_instance;
  mcd_zan_clear_error(&mcd_zan_table_error());
  mcd_zan_clear_library_error();
  // Must come before the open, which reads the device key from this copy. Without info the key
  // text is empty.
  entry->info = info ? *info : mcd_core_con_info_st{};
  if (coreIndex != -1) {
    bool released = false;
    // An index that does not fit 32 bits becomes 0xFFFFFFFF instead of being cut: 0x100000000
    // would otherwise turn into core 0. The open then refuses it as too high.
    const uint32_t n = coreIndex < 0 || coreIndex > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(coreIndex);
    const mcd_return_et result = entry->table->open(entry, n, &released);
    // Copied to the library record because on failure the caller gets no handle to ask with.
    entry->table->error_info(entry, &s.error);
    if (portReleased) *portReleased = released;
    if (result == MCD_RET_ACT_HANDLE_ERROR) {
      entry->table = nullptr;
      return MCD_RET_ACT_HANDLE_ERROR;
    }
  }
  // The handle lives inside the entry and points back to it; mcd_zan_entry_of recognises it by
  // this address.
  entry->handle.instance = entry;
  entry->handle.core_con_info = &entry->info;
  // Clears what the slot's former core left behind, such as a collision note that would otherwise
  // be reported for the new one.
  entry->busy = 0;
  entry->collision = 0;
  ++s.entriesUsed;
  *core = &entry->handle;
  // An open that ended with a code other than MCD_RET_ACT_HANDLE_ERROR also arrives here and
  // counts as success; its details remain in the library record.
  return MCD_RET_ACT_NONE;
}

// The entry must be in use, since the close is called through its table. The table is cleared
// after that, which frees the slot and makes the old handle invalid.
void mcd_zan_free_core(mcd_zan_core_entry* entry) {
  mcd_zan_state& s = mcd_zan_lib();
  entry->table->close(entry);
  entry->table = nullptr;
  if (s.entriesUsed > 0) --s.entriesUsed;
}

void mcd_zan_close_core_of_port(const zan_port* port) {
  if (!port) return;
  // Stops at the first entry on the port. If that is a query-only one, the port itself is not
  // released and stays with its owner.
  for (mcd_zan_core_entry& entry : mcd_zan_lib().entries)
    if (entry.table && entry.port == port) {
      mcd_zan_free_core(&entry);
      return;
    }
}

void mcd_zan_collect_cores(mcd_zan_server* server) {
  mcd_zan_state& s = mcd_zan_lib();
  mcd_core_st* handle = nullptr;
  // The entry borrows the server's port and opens no core. It stays in use after this function,
  // until something like mcd_zan_close_core_of_port finds it by its port.
  if (mcd_zan_alloc_core(nullptr, server->port, true, -1, &handle) != MCD_RET_ACT_NONE) return;
  auto* entry = static_cast<mcd_zan_core_entry*>(handle->instance);
  // Listing takes two calls: count 0 yields the number of cores, then the records are fetched into
  // a buffer of that size.
  uint32_t count = 0;
  if (entry->table->list_cores(entry, &count, nullptr) != MCD_RET_ACT_NONE) return;
  const uint32_t room = MCD_ZAN_MAX_CORES - s.coreCount;
  // Cores beyond the library's limit are dropped without an error: with room for 1 more, a device
  // with 3 cores contributes its core 0.
  if (count > room) count = room;
  if (count == 0) return;
  std::vector<mcd_core_con_info_st> records(count);
  if (entry->table->list_cores(entry, &count, records.data()) != MCD_RET_ACT_NONE) return;
  for (uint32_t i = 0; i < count && s.coreCount < MCD_ZAN_MAX_CORES; ++i) {
    mcd_zan_core_record& r = s.cores[s.coreCount++];
    r.info = records[i];
    r.owner = server;
    // The listing does not fill in the keys. They are stored here so that a record returned by
    // mcd_zan_qry_cores can be given to mcd_zan_open_core as it is.
    mcd_zan_copy_text(r.info.server_key, sizeof r.info.server_key, server->serverKey);
    mcd_zan_copy_text(r.info.system_key, sizeof r.info.system_key, server->systemKey);
  }
}

// ---- Systems, devices, cores ----------------------------------------------------------------

mcd_return_et mcd_zan_qry_systems(uint32_t startIndex, uint32_t* count, mcd_core_con_info_st* records) {
  const mcd_zan_state& s = mcd_zan_lib();
  if (!count) return mcd_zan_set_error(MCD_ERR_PARAM);
  const uint32_t wanted = *count;
  // With room given, the list must be read from 0, since it has one element at most. When just
  // counting, startIndex is ignored.
  if (wanted > 0 && (startIndex != 0 || !records)) {
    *count = 0;
    return mcd_zan_set_error(MCD_ERR_PARAM);
  }
  for (uint32_t i = 0; i < wanted; ++i) records[i] = mcd_core_con_info_st{};
  const bool any = s.initialized && s.coreCount > 0;
  // The system is taken from the first core record; the remaining cores are not looked at, and
  // records after the first stay blank.
  if (any && wanted > 0) {
    std::memcpy(records[0].system_key, s.cores[0].info.system_key, sizeof records[0].system_key);
    std::memcpy(records[0].system, s.cores[0].info.system, sizeof records[0].system);
    std::memcpy(records[0].system_instance, s.cores[0].info.system_instance, sizeof records[0].system_instance);
  }
  *count = any ? 1 : 0;
  mcd_zan_clear_library_error();
  return MCD_RET_ACT_NONE;
}

namespace {

// Equal fields, a field of the filter counting only when it is not empty.
bool McdCoresFieldMatches(const char* filter, const char* value, size_t size) {
  return filter[0] == 0 || strncmp(filter, value, size) == 0;
}

// Before initialization the lists count as empty, so the queries succeed with 0 results instead of
// failing.
uint32_t McdCoresCount(const mcd_zan_state& s) { return s.initialized ? s.coreCount : 0; }

}  // namespace

mcd_return_et mcd_zan_qry_devices(const mcd_core_con_info_st* system, uint32_t startIndex, uint32_t* count,
                                  mcd_core_con_info_st* records) {
  const mcd_zan_state& s = mcd_zan_lib();
  if (!count || !system) return mcd_zan_set_error(MCD_ERR_PARAM);
  const uint32_t wanted = *count;
  if (wanted > 0 && !records) {
    *count = 0;
    return mcd_zan_set_error(MCD_ERR_PARAM);
  }
  // One pointer per distinct device, and there are at most as many devices as core records, so the
  // array cannot overflow.
  const mcd_core_con_info_st* counted[MCD_ZAN_MAX_CORES];
  uint32_t devices = 0, given = 0;
  for (uint32_t i = 0; i < McdCoresCount(s); ++i) {
    const mcd_core_con_info_st& r = s.cores[i].info;
    if (!McdCoresFieldMatches(system->system, r.system, sizeof r.system) ||
        !McdCoresFieldMatches(system->system_instance, r.system_instance, sizeof r.system_instance))
      continue;
    // The cores of one device carry the same device name and access hardware, so they yield one
    // result. A record without access hardware is compared by device name alone.
    bool seen = false;
    for (uint32_t k = 0; k < devices && !seen; ++k)
      seen = strncmp(counted[k]->device, r.device, sizeof r.device) == 0 &&
             (r.acc_hw[0] == 0 || strncmp(counted[k]->acc_hw, r.acc_hw, sizeof r.acc_hw) == 0);
    if (seen) continue;
    counted[devices++] = &r;
    // startIndex counts devices, not cores: with core records A, A, B and startIndex 1 the second
    // A is skipped as seen and B is returned.
    if (devices <= startIndex) continue;
    if (wanted == 0) {
      // Without room the devices from startIndex on are counted and nothing is written.
      ++given;
      continue;
    }
    if (given >= wanted) break;
    mcd_core_con_info_st& out = records[given++];
    // The core's name, type and id stay blank, because the record stands for the whole device.
    out = mcd_core_con_info_st{};
    std::memcpy(out.host, r.host, sizeof out.host);
    out.server_port = r.server_port;
    std::memcpy(out.system_key, r.system_key, sizeof out.system_key);
    std::memcpy(out.device_key, r.device_key, sizeof out.device_key);
    std::memcpy(out.system, r.system, sizeof out.system);
    std::memcpy(out.system_instance, r.system_instance, sizeof out.system_instance);
    std::memcpy(out.acc_hw, r.acc_hw, sizeof out.acc_hw);
    out.device_type = r.device_type;
    std::memcpy(out.device, r.device, sizeof out.device);
    out.device_id = r.device_id;
  }
  *count = given;
  mcd_zan_clear_library_error();
  return MCD_RET_ACT_NONE;
}

mcd_return_et mcd_zan_qry_cores(const mcd_core_con_info_st* filter, uint32_t startIndex, uint32_t* count,
                                mcd_core_con_info_st* records) {
  const mcd_zan_state& s = mcd_zan_lib();
  if (!count || !filter) return mcd_zan_set_error(MCD_ERR_PARAM);
  const uint32_t wanted = *count;
  if (wanted > 0 && !records) {
    *count = 0;
    return mcd_zan_set_error(MCD_ERR_PARAM);
  }
  uint32_t matches = 0, given = 0;
  for (uint32_t i = 0; i < McdCoresCount(s); ++i) {
    const mcd_core_con_info_st& r = s.cores[i].info;
    if (!McdCoresFieldMatches(filter->system, r.system, sizeof r.system) ||
        !McdCoresFieldMatches(filter->system_instance, r.system_instance, sizeof r.system_instance) ||
        !McdCoresFieldMatches(filter->device, r.device, sizeof r.device))
      continue;
    // The access hardware is compared only if the filter names a device; a filter by system alone
    // ignores it.
    if (filter->device[0] && !McdCoresFieldMatches(filter->acc_hw, r.acc_hw, sizeof r.acc_hw)) continue;
    // Skips the first startIndex matches: with 2, matches 0 and 1 are passed over and the third is
    // the first one given.
    if (matches++ < startIndex) continue;
    if (wanted == 0) {
      ++given;
      continue;
    }
    if (given >= wanted) break;
    records[given++] = r;
  }
  *count = given;
  mcd_zan_clear_library_error();
  return MCD_RET_ACT_NONE;
}

// Opens a core from a record of the queries: finds the server by its port number, opens a port on
// it, searches its ports for the recorded device and opens the core named in the record. Once the
// port is open, every failing path has to see that it is released exactly once.
mcd_return_et mcd_zan_open_core(const mcd_core_con_info_st* info, mcd_core_st** core) {
  if (!core) return mcd_zan_set_error(MCD_ERR_PARAM);
  *core = nullptr;
  if (!info) return mcd_zan_set_error(MCD_ERR_PARAM);
  if (!mcd_zan_table_ready()) return MCD_RET_ACT_HANDLE_ERROR;
  const zan_api_table* api = mcd_zan_api();
  char host[MCD_HOSTNAME_LEN];
  mcd_zan_copy_text(host, sizeof host, info->host);
  zan_server_list list;
  zan_error_word e = 0;
  api->get_zan_servers(host, &list, &e);
  if (e) return mcd_zan_set_error(MCD_ERR_CONNECTION, "Could not get ZAN Server list");
  const zan_server_info* server = nullptr;
  // The count is limited to the size of the list's array. Servers whose port text is not a number
  // are passed over.
  for (uint32_t i = 0; i < std::min(list.count, ZAN_MAX_SERVERS) && !server; ++i) {
    int number = -1;
    if (std::sscanf(zan_text(list.servers[i].port).c_str(), "%d", &number) == 1 &&
        static_cast<uint32_t>(number) == info->server_port)
      server = &list.servers[i];
  }
  if (!server) return mcd_zan_set_error(MCD_ERR_CONNECTION, "ZAN Server not found");

  char serverKey[MCD_KEY_LEN], systemKey[MCD_KEY_LEN];
  mcd_zan_copy_text(serverKey, sizeof serverKey, info->server_key);
  mcd_zan_copy_text(systemKey, sizeof systemKey, info->system_key);
  // The first three words come from the server key and the fourth from the system key.
  uint32_t key[4] = {};
  zan_password_key(serverKey, 3, key);
  zan_password_key(systemKey, 1, &key[3]);
  zan_port* port = api->open_port(nullptr, server, key, &e);
  if (!port || e) {
    // A port can be returned together with an error, and it has to be released then too.
    if (port) mcd_zan_release_port(port);
    return mcd_zan_set_error(MCD_ERR_CONNECTION, "Could not open ZAN Server");
  }

  bool found = false;
  zan_error_word searchError = 0;
  for (uint32_t type = ZAN_PORT_JTAG; type < ZAN_NUM_PORT_TYPES && !found && !searchError; ++type) {
    for (uint32_t index = 0; index < server->port_count[type] && !found && !searchError; ++index) {
      e = 0;
      api->map_port(port, 0, static_cast<uint8_t>(type), static_cast<uint8_t>(index), &e);
      // Devices are tried from 0 up until one matches or the access fails, so the devices behind a
      // port are expected to be numbered without gaps.
      for (uint32_t device = 0; device < 256; ++device) {
        zan_device_info d;
        e = 0;
        api->connect_to_device(port, static_cast<uint8_t>(device), &d, &e);
        if (e == 0) {
          // The first device with this id0 is taken and left connected, because the core is opened
          // on this very connection. With two equal parts attached, the one met first is used.
          if (d.id0 == info->device_type) {
            found = true;
            break;
          }
          // A device that does not match is disconnected before the next one is tried on the same
          // port.
          api->disconnect_device(port, &e);
          continue;
        }
        // An access error, fatal or not, means there is no further device here, so the search goes
        // on with the next port. Other errors end the whole search.
        if (e == ZAN_ERR_DEVICE_ACCESS || e == (ZAN_ERR_DEVICE_ACCESS | ZAN_ERR_FATAL)) break;
        searchError = e;
        break;
      }
    }
  }
  if (searchError) {
    mcd_zan_release_port(port);
    return mcd_zan_set_error(MCD_ERR_CONNECTION, "ZAN Server connection");
  }
  if (!found) {
    mcd_zan_release_port(port);
    return mcd_zan_set_error(MCD_ERR_CONNECTION, "Device not (anymore) connected to ZAN Server");
  }
  char coreText[MCD_UNIQUE_NAME_LEN];
  mcd_zan_copy_text(coreText, sizeof coreText, info->core);
  int index = 0;
  // Reads the index back from the name written by mcd_zan_name_core: "Core 2: CPU2 Zircel 1.6P"
  // gives 2. A record without a core name, such as one from mcd_zan_qry_devices, is refused.
  if (std::sscanf(coreText, "Core %d: ", &index) != 1 || index < 0) {
    mcd_zan_release_port(port);
    return mcd_zan_set_error(MCD_ERR_PARAM, "Core index too high");
  }
  bool released = false;
  const mcd_return_et result = mcd_zan_alloc_core(info, port, false, index, core, &released);
  // The open may have released the port itself; without this test it would be released twice.
  if (result != MCD_RET_ACT_NONE && !released) mcd_zan_release_port(port);
  return result;
}

mcd_return_et mcd_zan_open_port_core(zan_port* port, uint32_t coreIndex, mcd_core_st** core) {
  if (!core) return mcd_zan_set_error(MCD_ERR_PARAM);
  *core = nullptr;
  if (!port) return mcd_zan_set_error(MCD_ERR_PARAM);
  if (!mcd_zan_table_ready()) return MCD_RET_ACT_HANDLE_ERROR;
  // The unsigned index is widened to 64 bits, so 0xFFFFFFFF arrives as 4294967295 and not as -1,
  // the mark for opening no core; it is refused as too high.
  return mcd_zan_alloc_core(nullptr, port, false, coreIndex, core);
}

mcd_return_et mcd_zan_close_core(const mcd_core_st* core) {
  mcd_zan_core_entry* entry = mcd_zan_entry_of(core);
  // A query-only entry serves the core listing and cannot be closed through a handle. The busy
  // flag is not looked at here, unlike in mcd_close_core_f, so no other call may be running on the
  // core.
  if (!entry || entry->queryOnly) return mcd_zan_set_error(MCD_ERR_PARAM);
  mcd_zan_free_core(entry);
  mcd_zan_clear_library_error();
  return MCD_RET_ACT_NONE;
}

mcd_return_et mcd_zan_get_port(const mcd_core_st* core, zan_port** port) {
  if (!mcd_zan_lib().initialized) return mcd_zan_set_error(MCD_ERR_USAGE);
  if (!port) return mcd_zan_set_error(MCD_ERR_PARAM);
  *port = nullptr;
  mcd_zan_core_entry* entry = mcd_zan_entry_of(core);
  if (!entry) return mcd_zan_set_error(MCD_ERR_PARAM);
  uint32_t one = 1;
  mcd_core_con_info_st scratch;
  // Serves as a check that the entry has a port: listing fails without one, and its error code is
  // passed on. The record itself is discarded.
  const mcd_return_et result = entry->table->list_cores(entry, &one, &scratch);
  if (result != MCD_RET_ACT_NONE) return result;
  *port = entry->port;
  return MCD_RET_ACT_NONE;
}
