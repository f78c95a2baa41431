// The ZDB core instance interface: one object per debuggable core of a device behind an open
// client-library port, which identifies, halts, resumes and steps its core, moves target memory
// and keeps a table of up to 32 breakpoints, all through client-library transaction lists. The
// records here are the ones the function table (ZdbTable.h) hands to its callers.
//
// One source set serves two deliverables: the MCD library's build and, with ZDB_BUILD_ZAN_ZDB
// defined, the zan_zdb build. ZdbBuild.h holds what differs between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zan/include/ZanApi.h"

class ZdbCoreInstanceBase;

// What Open hands out and every table operation takes; the table reaches the instance through the
// first word. Callers may read the other words.
struct ZdbCoreHandle {
  ZdbCoreInstanceBase* instance = nullptr;
  zan_port* port = nullptr;
  uint16_t* core_index = nullptr;
  const zan_device_info* device = nullptr;
  struct ZdbCoreDescription* description = nullptr;
};

// The core description (GetCoreInfo). The simulator instance hands out the simulator's 324-byte
// core record, whose first 68 bytes have this layout.
struct ZdbCoreDescription {
  char name[32];          // "Unknown" until identified
  uint32_t id_word;       // the core's identification register, or 0
  uint8_t memory_access;  // 1: memory reads and writes are served
  uint8_t reserved37[3];
  uint8_t reserved40;    // 0 (1 for the co-processor opened as core index 2)
  uint8_t default_map;   // address map of the core's debug accesses
  uint8_t map_override;  // used instead of the default map unless 0xFF
  uint8_t reserved43;    // 0xFF
  uint8_t access_width;  // bits of one core access
  uint8_t reserved45[3];
  uint32_t hw_code_breakpoints;
  uint32_t sw_breakpoints;
  uint32_t hw_data_breakpoints;
  uint32_t version_code;
  uint32_t debug_base;
};
static_assert(sizeof(ZdbCoreDescription) == 68);
static_assert(offsetof(ZdbCoreDescription, memory_access) == 36 && offsetof(ZdbCoreDescription, access_width) == 44 &&
              offsetof(ZdbCoreDescription, hw_code_breakpoints) == 48 &&
              offsetof(ZdbCoreDescription, debug_base) == 64);

// Breakpoint kinds, actions and results of SetBreakpoint.
enum : uint16_t { ZDB_BP_IP = 1, ZDB_BP_RW = 2, ZDB_BP_RWV = 3 };
enum : uint16_t {
  ZDB_BP_ACTION_NONE = 0,
  ZDB_BP_ACTION_HALT,
  ZDB_BP_ACTION_EXT_PIN,
  ZDB_BP_ACTION_DBG_TRAP,
  ZDB_BP_ACTION_DBG_INT,
  ZDB_BP_ACTION_START_DTRACE,
  ZDB_BP_ACTION_STOP_DTRACE,
  ZDB_BP_ACTION_START_PERFM,
  ZDB_BP_ACTION_STOP_PERFM,
};
enum : uint32_t {
  ZDB_BP_STATUS_NOT_EXISTING = 0,
  ZDB_BP_STATUS_OK = 1,
  ZDB_BP_STATUS_APPROXIMATE = 2,
  ZDB_BP_STATUS_NO_RESOURCES = 3,
  ZDB_BP_STATUS_ERROR = 4,
};
// Resource choice of a code breakpoint (the descriptor's resource word).
enum : uint32_t { ZDB_BP_RESOURCE_ANY = 0, ZDB_BP_RESOURCE_HW = 1, ZDB_BP_RESOURCE_SW = 2 };

struct ZdbBreakpointDescriptor {
  uint16_t kind = 0;
  uint16_t action = 0;
  uint32_t after = 0;  // 1: the event fires after the access
  uint64_t address = 0;
  uint64_t end_address = 0;  // equal to the address for one address
  uint32_t resource = 0;     // kind 1: ZDB_BP_RESOURCE_*; kinds 2 and 3: bit 0 read, bit 1 write
  uint32_t reserved28 = 0;
  uint64_t value = 0;      // kind 3
  uint64_t end_value = 0;  // kind 3
  uint64_t mask = 0;       // kind 3 on the 2.0 core; 0: all bits
};
static_assert(sizeof(ZdbBreakpointDescriptor) == 56 && offsetof(ZdbBreakpointDescriptor, resource) == 24 &&
              offsetof(ZdbBreakpointDescriptor, value) == 32 && offsetof(ZdbBreakpointDescriptor, mask) == 48);

struct ZdbBreakpointStatus {
  uint16_t key = 0;
  uint8_t used = 0;       // 1 while the breakpoint exists
  uint8_t installed = 0;  // 1 once written to the core
  uint8_t hit = 0;        // set by the poll that finds the core stopped on it, cleared by every poll
  uint8_t hit_kept = 0;   // set with `hit`, cleared only by a disarm
};
static_assert(sizeof(ZdbBreakpointStatus) == 6);

// Core states (ZdbCoreState::state).
enum : uint8_t {
  ZDB_STATE_UNKNOWN = 0,
  ZDB_STATE_RUNNING,
  ZDB_STATE_HALTED,
  ZDB_STATE_ERROR,
  ZDB_STATE_IDLE,
  ZDB_STATE_SLEEP,
  ZDB_STATE_POWER_DOWN,
  ZDB_STATE_UNDEFINED,
};

struct ZdbCoreState {
  uint8_t state = 0;
  uint8_t reserved[7] = {};
  uint64_t pc = 0;  // while halted; low word 0xFFFFFFFF and high word 0 otherwise
};
static_assert(sizeof(ZdbCoreState) == 16);
constexpr uint64_t ZDB_NO_PC = 0xFFFFFFFFu;

constexpr unsigned ZDB_BREAKPOINTS = 32;
constexpr uint16_t ZDB_FREE_KEY = 0xFFFF;
// Memory transfers: at most this many bytes (this many when the address is not word aligned).
constexpr uint32_t ZDB_MAX_TRANSFER = 1024;
constexpr uint32_t ZDB_MAX_UNALIGNED_TRANSFER = 896;
constexpr unsigned ZDB_MAX_PIECES = 7;
// The control write: map 0xDF at this address sets the program counter.
constexpr uint8_t ZDB_CONTROL_MAP = 0xDF;
constexpr uint32_t ZDB_CONTROL_PC_ADDRESS = 0x100C0000u;
constexpr uint8_t ZDB_MAX_MEMORY_MAP = 63;
constexpr uint32_t ZDB_MAX_STEPS = 255;

// The interface of every core instance, its operations in the order of the function table's
// calls. `error` words get error classes ORed in. Operations return a word of their own (the
// table passes it on): the error word after the call where they take one, else 0, unless said.
class ZdbCoreInstanceBase {
 public:
  virtual void DisarmAllBreakpoints() = 0;
  virtual uint32_t DisarmBreakpoint(uint32_t key) = 0;
  virtual void Close(zan_error_word* error) = 0;
  virtual uint32_t ApplyBreakpoints(zan_error_word* error) = 0;
  virtual void ListBreakpoints(uint32_t* count, uint16_t** keys) = 0;
  virtual void GetCoreInfo(ZdbCoreDescription** description) = 0;
  virtual uint32_t GetCoreCount(zan_port* port, zan_error_word* error) = 0;
  virtual void Reserved6(uintptr_t argument) = 0;
  virtual uint32_t QueryState(ZdbCoreState* state, zan_error_word* error) = 0;
  virtual void GetBreakpoint(uint32_t key, ZdbBreakpointDescriptor** descriptor, ZdbBreakpointStatus** status) = 0;
  virtual ZdbCoreHandle* Open(zan_port* port, uint16_t coreIndex, uint32_t parameter, zan_error_word* error) = 0;
  virtual uint32_t ReadMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size, uint32_t* done,
                              uint8_t* buffer, zan_error_word* error) = 0;
  virtual void RemoveAllBreakpoints() = 0;
  virtual uint32_t RemoveBreakpoint(uint32_t key) = 0;
  virtual void Reserved5(uintptr_t a, uintptr_t b, uintptr_t c) = 0;
  virtual void SetTimeout(uint32_t ms) = 0;
  virtual uint32_t Step(uint32_t count, zan_error_word* error) = 0;
  virtual uint32_t Run(zan_error_word* error) = 0;
  virtual uint32_t Stop(zan_error_word* error) = 0;
  virtual uint32_t SetBreakpoint(ZdbBreakpointDescriptor* descriptor, uint32_t* key, ZdbBreakpointStatus** status,
                                 uint32_t* result) = 0;
  virtual uint32_t PollBreakpoints(zan_error_word* error) = 0;
  virtual uint32_t WriteMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size, uint32_t* done,
                               uint8_t* buffer, zan_error_word* error) = 0;
  virtual ~ZdbCoreInstanceBase() = default;
};

// Size rule of a list: true when it is too big (more than 32 entries, a map above 140 mixed with
// another map, an unknown operation, or request or reply above 1052 bytes); the excess outputs
// say by how much the request and the reply are too big.
bool zdb_check_list_size(const zan_list* list, uint32_t* replyExcess, uint32_t* requestExcess);
constexpr uint32_t ZDB_LIST_LIMIT = 1052;

// Number of debuggable cores behind a JTAG, USB, COM or XCP port (this build's rule).
uint32_t zdb_core_count_of_port(zan_port* port, zan_error_word* error);

// The JTAG classes. The family classes register their creators; a class without one is not built.
enum ZdbJtagClass {
  ZDB_JTAG_NONE,
  ZDB_JTAG_ZR1,
  ZDB_JTAG_USB_ZR1,
  ZDB_JTAG_ZR2,
  ZDB_JTAG_PVX,
  ZDB_JTAG_PEMREL,
  ZDB_JTAG_BRAVEL,
  ZDB_JTAG_CLASSES
};
using ZdbJtagCreator = ZdbCoreInstanceBase* (*)();
void zdb_set_jtag_creator(ZdbJtagClass kind, ZdbJtagCreator creator);
// The class for a device on a port type and a core index below its core count.
ZdbJtagClass zdb_jtag_class_choice(uint32_t portType, uint32_t idcode, uint16_t coreIndex);
// The JTAG class for a port and core index, constructed, not opened; null when the port is not
// connected (PORT_ACCESS), the index is not below the core count, or no class fits.
ZdbCoreInstanceBase* zdb_create_jtag_instance(zan_port* port, uint16_t coreIndex, zan_error_word* error);
