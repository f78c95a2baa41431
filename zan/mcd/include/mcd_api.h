/* The Multi-Core Debug API, version 1.1 ("SPRINT Release"), as its published definition gives it:
 * the basic types, the constants, the enumerations (32-bit, as version 1.1 fixes them), the
 * structures with their members in the standard's order and the standard's function prototypes.
 * The types, names, values and layouts are the standard's; this file restates them in its own
 * words and carries nothing else. It compiles as C99 and as C++.
 *
 * Booleans (mcd_bool_t) are 32-bit words here. Version 1.1 first fixed them at 32 bits on every
 * platform; a later revision of its types header asks for 8-bit booleans on Linux. This library
 * keeps the 32-bit form so that the records keep the sizes its callers were built for (trigger
 * state 32 bytes, trigger information 28, register information 88).
 *
 * Structures that hold pointers keep the native pointer size (8 bytes on 64-bit hosts). */
#ifndef ZAN_MCD_API_H
#define ZAN_MCD_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types ------------------------------------------------------------------------- */

typedef char mcd_char_t;
// A one-byte type here would shrink mcd_trig_state_st from 32 to 24 bytes and
// mcd_trig_set_state_st from 36 to 24, and the size checks at the end would stop a C++ build.
typedef uint32_t mcd_bool_t;

#ifndef FALSE
// The guard keeps a definition made by an earlier header, so the order of includes causes no
// redefinition.
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

/* ---- Constants --------------------------------------------------------------------------- */

#define MCD_API_VER_MAJOR 1
#define MCD_API_VER_MINOR 1
// With its terminator this takes 15 of the author field's 32 bytes. mcd_zan_initialize compares
// the text exactly, case and space included, and does not look at the requested major and minor
// numbers.
#define MCD_API_VER_AUTHOR "SPRINT Release"

// The text lengths count the terminator, so a terminated host has at most 63 characters. They are
// also array sizes inside the records, and changing one moves the members that follow it.
#define MCD_HOSTNAME_LEN 64
#define MCD_REG_NAME_LEN 32
#define MCD_MEM_SPACE_NAME_LEN 32
#define MCD_MEM_BLOCK_NAME_LEN 32
// A parent_id of 0 means no parent, so block 0 cannot be named as a parent.
#define MCD_MEM_BLOCK_NOPARENT 0
// Gives supported_au_sizes its eight words, 32 bytes of each memory block record.
#define MCD_MEM_AUSIZE_NUM 8
// Sizes the error text, and also the local buffers in which mcd_zan_initialize formats its
// messages, so those fit the record whole.
#define MCD_INFO_STR_LEN 256
#define MCD_KEY_LEN 64
#define MCD_UNIQUE_NAME_LEN 64
#define MCD_MAX_TRIGS 32
// Used for the author as well as the vendor text, so both fields change together.
#define MCD_API_IMP_VENDOR_LEN 32
#define MCD_CHL_NUM_MAX 32
#define MCD_CHL_LOWEST_PRIORITY 15
#define MCD_TX_NUM_MAX 64
// The read benchmark sends lists of exactly this many bytes: 16 transactions of 1024 bytes make
// 16384.
#define MCD_GUARANTEED_MIN_PAYLOAD 16384
#define MCD_CORE_MODE_NAME_LEN 32

/* ---- Enumerations ------------------------------------------------------------------------ */

/* What the caller does after a call. */
typedef uint32_t mcd_return_et;
// These are plain numbers and not bits: HANDLE_ERROR is 3, which equals AGAIN and HANDLE_EVENT
// combined, so a status is compared with == and not masked. A status other than NONE need not mean
// failure; the benchmark accepts HANDLE_EVENT from opening a core.
enum {
  MCD_RET_ACT_NONE = 0x00000000,
  MCD_RET_ACT_AGAIN = 0x00000001,
  MCD_RET_ACT_HANDLE_EVENT = 0x00000002,
  MCD_RET_ACT_HANDLE_ERROR = 0x00000003,
  MCD_RET_ACT_RESERVED_LO = 0x00000004,
  MCD_RET_ACT_RESERVED_HI = 0x00008000,
  MCD_RET_ACT_CUSTOM_LO = 0x00010000,
  MCD_RET_ACT_CUSTOM_HI = 0x40000000
};

/* Detailed error codes (mcd_qry_error_info_f). */
typedef uint32_t mcd_error_code_et;
// The codes are sparse numbers, written in hexadecimal here and sometimes in decimal elsewhere:
// MCD_ERR_USAGE, 0x0101, is 257.
enum {
  MCD_ERR_NONE = 0,
  MCD_ERR_FN_UNIMPLEMENTED = 0x0100,
  MCD_ERR_USAGE = 0x0101,
  MCD_ERR_PARAM = 0x0102,
  MCD_ERR_CONNECTION = 0x0200,
  MCD_ERR_TIMED_OUT = 0x0201,
  MCD_ERR_GENERAL = 0x0F00,
  MCD_ERR_RESULT_TOO_LONG = 0x1000,
  MCD_ERR_COULD_NOT_START_SERVER = 0x1100,
  MCD_ERR_SERVER_LOCKED = 0x1101,
  MCD_ERR_NO_MEM_SPACES = 0x1401,
  MCD_ERR_NO_MEM_BLOCKS = 0x1402,
  MCD_ERR_MEM_SPACE_ID = 0x1410,
  MCD_ERR_NO_REG_GROUPS = 0x1440,
  MCD_ERR_REG_GROUP_ID = 0x1441,
  MCD_ERR_REG_NOT_COMPOUND = 0x1442,
  MCD_ERR_OVERLAYS = 0x1500,
  MCD_ERR_DEVICE_ACCESS = 0x1900,
  MCD_ERR_DEVICE_LOCKED = 0x1901,
  MCD_ERR_TXLIST_READ = 0x2100,
  MCD_ERR_TXLIST_WRITE = 0x2101,
  MCD_ERR_TXLIST_TX = 0x2102,
  MCD_ERR_CHL_TYPE_NOT_SUPPORTED = 0x3100,
  MCD_ERR_CHL_TARGET_NOT_SUPPORTED = 0x3101,
  MCD_ERR_CHL_SETUP = 0x3102,
  MCD_ERR_CHL_MESSAGE_FAILED = 0x3140,
  MCD_ERR_TRIG_CREATE = 0x3200,
  MCD_ERR_TRIG_ACCESS = 0x3201,
  // From this value up a code has no standard text: mcd_zan_fill_error fills in a missing text
  // only for codes below it.
  MCD_ERR_CUSTOM_LO = 0x10000000,
  MCD_ERR_CUSTOM_HI = 0x7FFFFFFF
};

/* Error events (bit set). */
typedef uint32_t mcd_error_event_et;
// Events combine with OR, so a reset together with a power-down is 3. The highest named bit is 30,
// because a C enumeration constant has to fit a signed int.
enum {
  MCD_ERR_EVT_NONE = 0x00000000,
  MCD_ERR_EVT_RESET = 0x00000001,
  MCD_ERR_EVT_PWRDN = 0x00000002,
  MCD_ERR_EVT_HWFAILURE = 0x00000004,
  MCD_ERR_EVT_RESERVED_LO = 0x00000008,
  MCD_ERR_EVT_RESERVED_HI = 0x00008000,
  MCD_ERR_EVT_CUSTOM_LO = 0x00010000,
  MCD_ERR_EVT_CUSTOM_HI = 0x40000000
};

/* How addr_space_id of an address is read. */
typedef uint32_t mcd_addr_space_type_et;
// One of these is stored per address; they are numbers to compare, since MCD_PROCESS_ID (3) would
// otherwise look like overlay and bank together.
enum { MCD_NOTUSED_ID = 0, MCD_OVERLAY_ID = 1, MCD_MEMBANK_ID = 2, MCD_PROCESS_ID = 3, MCD_HW_THREAD_ID = 4 };

/* Memory space types (bit set). */
typedef uint32_t mcd_mem_type_et;
// Several may hold at once: a physical program space is 0x02 | 0x10 = 0x12. DEFAULT has no bit to
// test, so it is recognised by comparing the whole word with 0.
enum {
  MCD_MEM_SPACE_DEFAULT = 0x00000000,
  MCD_MEM_SPACE_IS_REGISTERS = 0x00000001,
  MCD_MEM_SPACE_IS_PROGRAM = 0x00000002,
  MCD_MEM_SPACE_IS_VIRTUAL = 0x00000004,
  MCD_MEM_SPACE_IS_CACHE = 0x00000008,
  MCD_MEM_SPACE_IS_PHYSICAL = 0x00000010,
  MCD_MEM_SPACE_IS_LOGICAL = 0x00000020,
  MCD_MEM_SPACE_RESERVED_LO = 0x00000040,
  MCD_MEM_SPACE_RESERVED_HI = 0x00008000,
  MCD_MEM_SPACE_CUSTOM_LO = 0x00010000,
  MCD_MEM_SPACE_CUSTOM_HI = 0x40000000
};

// The members take this typedef and not the enum itself, because the compiler may choose an enum's
// size while uint32_t keeps the records' layout fixed.
typedef uint32_t mcd_endian_et;
enum { MCD_ENDIAN_DEFAULT = 0, MCD_ENDIAN_LITTLE = 1, MCD_ENDIAN_BIG = 2 };

typedef uint32_t mcd_reg_type_et;
// SIMPLE is 0, so a zeroed register record describes a simple register.
enum { MCD_REG_TYPE_SIMPLE = 0, MCD_REG_TYPE_COMPOUND = 1, MCD_REG_TYPE_PARTIAL = 2 };

/* Trigger types (bit set). */
typedef uint32_t mcd_trig_type_et;
// RW is a bit of its own, 0x08, and not READ | WRITE, which is 0x06. Code that looks for one form
// does not see the other.
enum {
  MCD_TRIG_TYPE_UNDEFINED = 0x00000000,
  MCD_TRIG_TYPE_IP = 0x00000001,
  MCD_TRIG_TYPE_READ = 0x00000002,
  MCD_TRIG_TYPE_WRITE = 0x00000004,
  MCD_TRIG_TYPE_RW = 0x00000008,
  MCD_TRIG_TYPE_NOCYCLE = 0x00000010,
  MCD_TRIG_TYPE_TRIG_BUS = 0x00000020,
  MCD_TRIG_TYPE_COUNTER = 0x00000040,
  MCD_TRIG_TYPE_CUSTOM = 0x00000080,
  MCD_TRIG_TYPE_CUSTOM_LO = 0x00010000,
  MCD_TRIG_TYPE_CUSTOM_HI = 0x40000000
};

/* Trigger options (bit set). */
typedef uint32_t mcd_trig_opt_et;
// The named bits jump from 0x00000800 to 0x00020000, and the custom range begins at 0x00100000,
// higher than the 0x00010000 used by the trigger types. A custom option placed at 0x00020000 would
// collide with CORE_MODE_IS_CONDITION.
enum {
  MCD_TRIG_OPT_DEFAULT = 0x00000000,
  MCD_TRIG_OPT_IMPL_HARDWARE = 0x00000001,
  MCD_TRIG_OPT_IMPL_SOFTWARE = 0x00000002,
  MCD_TRIG_OPT_OUT_OF_RANGE = 0x00000004,
  MCD_TRIG_OPT_DATA_IS_CONDITION = 0x00000008,
  MCD_TRIG_OPT_DATASIZE_IS_CONDITION = 0x00000010,
  MCD_TRIG_OPT_NOT_DATA = 0x00000020,
  MCD_TRIG_OPT_SIGNED_DATA = 0x00000040,
  MCD_TRIG_OPT_HW_THREAD_IS_CONDITION = 0x00000080,
  MCD_TRIG_OPT_NOT_HW_THREAD = 0x00000100,
  MCD_TRIG_OPT_SW_THREAD_IS_CONDITION = 0x00000200,
  MCD_TRIG_OPT_NOT_SW_THREAD = 0x00000400,
  MCD_TRIG_OPT_DATA_MUST_CHANGE = 0x00000800,
  MCD_TRIG_OPT_CORE_MODE_IS_CONDITION = 0x00020000,
  MCD_TRIG_OPT_STATE_IS_CONDITION = 0x00040000,
  // A separate bit from the narrower NOT_DATA, NOT_HW_THREAD and NOT_SW_THREAD above, so testing
  // one says nothing about the others.
  MCD_TRIG_OPT_NOT = 0x00080000,
  MCD_TRIG_OPT_CUSTOM_LO = 0x00100000,
  MCD_TRIG_OPT_CUSTOM_HI = 0x40000000
};

/* Trigger actions (bit set). */
typedef uint32_t mcd_trig_action_et;
// The bits are grouped by purpose: debug actions from 0x01, trigger bus from 0x10, trace from
// 0x100, analysis, state and counters from 0x10000. Custom actions therefore start only at
// 0x01000000. Stopping the core and setting the bus together is 0x01 | 0x20 = 0x21.
enum {
  MCD_TRIG_ACTION_DEFAULT = 0x00000000,
  MCD_TRIG_ACTION_DBG_DEBUG = 0x00000001,
  MCD_TRIG_ACTION_DBG_GLOBAL = 0x00000002,
  MCD_TRIG_ACTION_DBG_MONITOR = 0x00000004,
  MCD_TRIG_ACTION_TRIG_BUS_EVENT = 0x00000010,
  MCD_TRIG_ACTION_TRIG_BUS_SET = 0x00000020,
  MCD_TRIG_ACTION_TRIG_BUS_CLEAR = 0x00000040,
  MCD_TRIG_ACTION_TRACE_QUALIFY = 0x00000100,
  MCD_TRIG_ACTION_TRACE_QUALIFY_PROGRAM = 0x00000200,
  MCD_TRIG_ACTION_TRACE_QUALIFY_DATA = 0x00000400,
  MCD_TRIG_ACTION_TRACE_START = 0x00000800,
  MCD_TRIG_ACTION_TRACE_STOP = 0x00001000,
  MCD_TRIG_ACTION_TRACE_TRIGGER = 0x00002000,
  MCD_TRIG_ACTION_ANA_START_PERFM = 0x00010000,
  MCD_TRIG_ACTION_ANA_STOP_PERFM = 0x00020000,
  MCD_TRIG_ACTION_STATE_CHANGE = 0x00040000,
  MCD_TRIG_ACTION_COUNT_QUALIFY = 0x00080000,
  MCD_TRIG_ACTION_COUNT_START = 0x00100000,
  MCD_TRIG_ACTION_COUNT_STOP = 0x00200000,
  MCD_TRIG_ACTION_COUNT_RESTART = 0x00400000,
  MCD_TRIG_ACTION_CUSTOM_LO = 0x01000000,
  MCD_TRIG_ACTION_CUSTOM_HI = 0x40000000
};

/* Access types of a transaction. */
typedef uint32_t mcd_tx_access_type_et;
// RW here is R | W (1 | 2 = 3), but WR is a separate value, 4. A test of the write bit alone
// therefore misses WR, and comparing the whole value avoids that.
enum { MCD_TX_AT_R = 0x00000001, MCD_TX_AT_W = 0x00000002, MCD_TX_AT_RW = 0x00000003, MCD_TX_AT_WR = 0x00000004 };

/* Access options of a transaction (bit set). */
typedef uint32_t mcd_tx_access_opt_et;
// Opposite wishes such as SIDE_EFFECTS and NO_SIDE_EFFECTS have a bit each, so a transaction can
// also leave the matter open by setting neither. A non-incrementing access without side effects is
// 0x100 | 0x02 = 0x102.
enum {
  MCD_TX_OPT_DEFAULT = 0x00000000,
  MCD_TX_OPT_SIDE_EFFECTS = 0x00000001,
  MCD_TX_OPT_NO_SIDE_EFFECTS = 0x00000002,
  MCD_TX_OPT_BURST_ACCESSES = 0x00000004,
  MCD_TX_OPT_NO_BURST_ACCESSES = 0x00000008,
  MCD_TX_OPT_ALTERNATE_PATH = 0x00000010,
  MCD_TX_OPT_PRIORITY_ACCESS = 0x00000020,
  MCD_TX_OPT_DCACHE_WRITE_THRU = 0x00000040,
  MCD_TX_OPT_CACHE_BYPASS = 0x00000080,
  MCD_TX_OPT_NOINCREMENT = 0x00000100,
  MCD_TX_OPT_ATOMIC_WITH_NEXT = 0x00000200,
  MCD_TX_OPT_USERMODE = 0x00000400,
  MCD_TX_OPT_RESERVED_LO = 0x00000800,
  MCD_TX_OPT_RESERVED_HI = 0x00008000,
  MCD_TX_OPT_CUSTOM_LO = 0x00010000,
  MCD_TX_OPT_CUSTOM_HI = 0x40000000
};

typedef uint32_t mcd_core_step_type_et;
// Values and ranges, not bits: custom step types run from 0x100 to 0xF00. MAX_TYPES is the largest
// signed 32-bit number and marks the end of the range.
enum {
  MCD_CORE_STEP_TYPE_CYCLES = 0x00000001,
  MCD_CORE_STEP_TYPE_INSTR = 0x00000002,
  MCD_CORE_STEP_TYPE_RESERVED_LO = 0x00000004,
  MCD_CORE_STEP_TYPE_RESERVED_HI = 0x000000FF,
  MCD_CORE_STEP_TYPE_CUSTOM_LO = 0x00000100,
  MCD_CORE_STEP_TYPE_CUSTOM_HI = 0x00000F00,
  MCD_CORE_STEP_TYPE_MAX_TYPES = 0x7FFFFFFF
};

typedef uint32_t mcd_core_state_et;
// States exclude one another and are compared whole: DEBUG is 3, which a mask test would take for
// RUNNING and HALTED at once.
enum {
  MCD_CORE_STATE_UNKNOWN = 0x00000000,
  MCD_CORE_STATE_RUNNING = 0x00000001,
  MCD_CORE_STATE_HALTED = 0x00000002,
  MCD_CORE_STATE_DEBUG = 0x00000003,
  MCD_CORE_STATE_CUSTOM_LO = 0x00000100,
  MCD_CORE_STATE_CUSTOM_HI = 0x00000800,
  MCD_CORE_STATE_MAX_STATES = 0x7FFFFFFF
};

/* Core events (bit set). */
typedef uint32_t mcd_core_event_et;
// Unlike the state, one word can report several events: a stop that also changed memory is 0x10 |
// 0x01 = 0x11.
enum {
  MCD_CORE_EVENT_NONE = 0x00000000,
  MCD_CORE_EVENT_MEMORY_CHANGE = 0x00000001,
  MCD_CORE_EVENT_REGISTER_CHANGE = 0x00000002,
  MCD_CORE_EVENT_TRACE_CHANGE = 0x00000004,
  MCD_CORE_EVENT_TRIGGER_CHANGE = 0x00000008,
  MCD_CORE_EVENT_STOPPED = 0x00000010,
  MCD_CORE_EVENT_CHL_PENDING = 0x00000020,
  MCD_CORE_EVENT_CUSTOM_LO = 0x00010000,
  MCD_CORE_EVENT_CUSTOM_HI = 0x40000000
};

typedef uint32_t mcd_chl_type_et;
// APPLI is 3, a number of its own and not COMMON with CONFIG.
enum {
  MCD_CHL_TYPE_COMMON = 0x00000001,
  MCD_CHL_TYPE_CONFIG = 0x00000002,
  MCD_CHL_TYPE_APPLI = 0x00000003,
  MCD_CHL_TYPE_CUSTOM_LO = 0x00000100,
  MCD_CHL_TYPE_CUSTOM_HI = 0x00000F00
};

/* Channel attributes (bit set). */
typedef uint32_t mcd_chl_attributes_et;
// A channel used in both directions has RCV | SND = 3; the other two bits add to that.
enum {
  MCD_CHL_AT_RCV = 0x00000001,
  MCD_CHL_AT_SND = 0x00000002,
  MCD_CHL_AT_MEM_MAPPED = 0x00000040,
  MCD_CHL_AT_HAS_PRIO = 0x00000800
};

typedef uint32_t mcd_trace_type_et;
// The four named kinds are single bits, and UNKNOWN is 0, the value a zeroed trace record shows.
enum {
  MCD_TRACE_TYPE_UNKNOWN = 0x00000000,
  MCD_TRACE_TYPE_CORE = 0x00000001,
  MCD_TRACE_TYPE_BUS = 0x00000002,
  MCD_TRACE_TYPE_EVENT = 0x00000004,
  MCD_TRACE_TYPE_STAT = 0x00000008,
  MCD_TRACE_TYPE_CUSTOM_LO = 0x00000100,
  MCD_TRACE_TYPE_CUSTOM_HI = 0x40000000
};

typedef uint32_t mcd_trace_format_et;
// Plain numbers in three groups: core formats from 1, the event format at 0x10 and the statistics
// format at 0x20. CORE_FLOW_ICOUNT is 3 and must not be read as FETCH with EXECUTE.
enum {
  MCD_TRACE_FORMAT_UNKNOWN = 0x00000000,
  MCD_TRACE_FORMAT_CORE_FETCH = 0x00000001,
  MCD_TRACE_FORMAT_CORE_EXECUTE = 0x00000002,
  MCD_TRACE_FORMAT_CORE_FLOW_ICOUNT = 0x00000003,
  MCD_TRACE_FORMAT_CORE_FLOW_BCOUNT = 0x00000004,
  MCD_TRACE_FORMAT_CORE_FLOW_IPREDICATE = 0x00000005,
  MCD_TRACE_FORMAT_EVENT = 0x00000010,
  MCD_TRACE_FORMAT_STAT = 0x00000020,
  MCD_TRACE_FORMAT_CUSTOM_LO = 0x00000100,
  MCD_TRACE_FORMAT_CUSTOM_HI = 0x7FFFFFFF
};

typedef uint32_t mcd_trace_mode_et;
// Single bits, so trace_modes in mcd_trace_info_st can list several modes in one word: FIFO and
// STACK together are 3.
enum {
  MCD_TRACE_MODE_NOCHANGE = 0x00000000,
  MCD_TRACE_MODE_FIFO = 0x00000001,
  MCD_TRACE_MODE_STACK = 0x00000002,
  MCD_TRACE_MODE_LEACH = 0x00000004,
  MCD_TRACE_MODE_PIPE = 0x00000008,
  MCD_TRACE_MODE_CUSTOM_LO = 0x00000100,
  MCD_TRACE_MODE_CUSTOM_HI = 0x40000000
};

typedef uint32_t mcd_trace_state_et;
// These exclude one another and are compared whole. Because NOCHANGE is 0 here and in the modes, a
// zeroed mcd_trace_state_st carries no request to change either.
enum {
  MCD_TRACE_STATE_NOCHANGE = 0x00000000,
  MCD_TRACE_STATE_DISABLE = 0x00000001,
  MCD_TRACE_STATE_OFF = 0x00000002,
  MCD_TRACE_STATE_ARM = 0x00000003,
  MCD_TRACE_STATE_TRIGGER = 0x00000004,
  MCD_TRACE_STATE_STOP = 0x00000005,
  MCD_TRACE_STATE_INIT = 0x00000010,
  MCD_TRACE_STATE_CUSTOM_LO = 0x00000100,
  MCD_TRACE_STATE_CUSTOM_HI = 0x7FFFFFFF
};

typedef uint32_t mcd_trace_marker_et;
// Single bits, so one frame can carry more than one mark: an error next to a gap is 0x10 | 0x20 =
// 0x30.
enum {
  MCD_TRACE_MARKER_NONE = 0x00000000,
  MCD_TRACE_MARKER_RUN = 0x00000001,
  MCD_TRACE_MARKER_DEBUG = 0x00000002,
  MCD_TRACE_MARKER_START = 0x00000004,
  MCD_TRACE_MARKER_STOP = 0x00000008,
  MCD_TRACE_MARKER_ERROR = 0x00000010,
  MCD_TRACE_MARKER_GAP = 0x00000020,
  MCD_TRACE_MARKER_CUSTOM_LO = 0x00000100,
  MCD_TRACE_MARKER_CUSTOM_HI = 0x40000000
};

typedef uint32_t mcd_trace_cycle_et;
// UNKNOWN (0) and NONE (1) differ: a zeroed frame has an unknown cycle type, while NONE is a
// statement that there was no cycle.
enum {
  MCD_TRACE_CYCLE_UNKNOWN = 0x00000000,
  MCD_TRACE_CYCLE_NONE = 0x00000001,
  MCD_TRACE_CYCLE_EXECUTE = 0x00000002,
  MCD_TRACE_CYCLE_NOTEXECUTE = 0x00000003,
  MCD_TRACE_CYCLE_FETCH = 0x00000004,
  MCD_TRACE_CYCLE_READ = 0x00000005,
  MCD_TRACE_CYCLE_WRITE = 0x00000006,
  MCD_TRACE_CYCLE_OWNERSHIP = 0x00000007,
  MCD_TRACE_CYCLE_CUSTOM_LO = 0x00000100,
  MCD_TRACE_CYCLE_CUSTOM_HI = 0x7FFFFFFF
};

/* ---- Structures -------------------------------------------------------------------------- */

typedef struct {
  uint16_t v_api_major;
  uint16_t v_api_minor;
  // No terminator is guaranteed in a record filled by a caller, so a reader bounds its comparison
  // by the field's size, as mcd_zan_initialize does.
  mcd_char_t author[MCD_API_IMP_VENDOR_LEN];
} mcd_api_version_st;

// Built from 16-bit members and characters only, so it has no padding: the vendor text starts at
// byte 42, the date at byte 74, and the whole is 90 bytes. The caller supplies the memory and
// mcd_zan_initialize fills it once the author has been accepted.
typedef struct {
  mcd_api_version_st v_api;
  uint16_t v_imp_major;
  uint16_t v_imp_minor;
  uint16_t v_imp_build;
  mcd_char_t vendor[MCD_API_IMP_VENDOR_LEN];
  // The library copies 11 characters and a terminator, so the last four bytes keep what the caller
  // had there.
  mcd_char_t date[16];
} mcd_impl_version_info_st;

// Three words and the text make 268 bytes. The library keeps one such record in its state:
// mcd_zan_set_error overwrites it and a successful initialise zeroes it, so it describes the
// latest recorded failure and not a history.
typedef struct {
  mcd_return_et return_status;
  mcd_error_code_et error_code;
  mcd_error_event_et error_events;
  mcd_char_t error_str[MCD_INFO_STR_LEN];
} mcd_error_info_st;

typedef struct {
  mcd_char_t server[MCD_UNIQUE_NAME_LEN];
  mcd_char_t system_instance[MCD_UNIQUE_NAME_LEN];
  mcd_char_t acc_hw[MCD_UNIQUE_NAME_LEN];
} mcd_server_info_st;

// The texts are pointers and not arrays, so they must stay valid as long as the handle is in use.
// With three pointers the record is 24 bytes on a 64-bit host.
typedef struct {
  void* instance;
  const mcd_char_t* host;
  const mcd_char_t* config_string;
} mcd_server_st;

// Nine texts of 64 bytes and five words make 596 bytes without padding. The same record travels
// through the whole search: the benchmark receives one from the system query, passes it to the
// core query, and hands the result to mcd_open_core_f.
typedef struct {
  mcd_char_t host[MCD_HOSTNAME_LEN];
  uint32_t server_port;
  mcd_char_t server_key[MCD_KEY_LEN];
  mcd_char_t system_key[MCD_KEY_LEN];
  mcd_char_t device_key[MCD_KEY_LEN];
  mcd_char_t system[MCD_UNIQUE_NAME_LEN];
  mcd_char_t system_instance[MCD_UNIQUE_NAME_LEN];
  mcd_char_t acc_hw[MCD_UNIQUE_NAME_LEN];
  uint32_t device_type;
  mcd_char_t device[MCD_UNIQUE_NAME_LEN];
  uint32_t device_id;
  mcd_char_t core[MCD_UNIQUE_NAME_LEN];
  // The benchmark identifies its Cortex-M core by the value 40 here before opening it.
  uint32_t core_type;
  uint32_t core_id;
} mcd_core_con_info_st;

// Callers hold only a pointer to this, set by mcd_open_core_f, and pass it to the later core
// calls. The connection record is referenced, not embedded, so it has to outlive the handle.
typedef struct {
  void* instance;
  const mcd_core_con_info_st* core_con_info;
} mcd_core_st;

// Only bytes, so there is no padding: the records of an array lie 33 bytes apart.
typedef struct {
  uint8_t core_mode;
  mcd_char_t name[MCD_CORE_MODE_NAME_LEN];
} mcd_core_mode_info_st;

// The members take 20 bytes, and the 8-byte alignment of the address pads the record to 24. The
// records that embed it depend on this: on a platform aligning uint64_t to 4 bytes it would be 20,
// and size checks such as the 88 bytes of mcd_register_info_st would fail.
typedef struct {
  uint64_t address;
  // Picks the space the address belongs to; the same number in another space is another location.
  // The benchmark reads RAM through space 1.
  uint32_t mem_space_id;
  uint32_t addr_space_id;
  mcd_addr_space_type_et addr_space_type;
} mcd_addr_st;

// Padding appears twice: three bytes after invariance and four after endian, which put min_addr at
// byte 56. Reordering members would change these gaps even where the total stayed at 88.
typedef struct {
  uint32_t mem_space_id;
  mcd_char_t mem_space_name[MCD_MEM_SPACE_NAME_LEN];
  mcd_mem_type_et mem_type;
  uint32_t bits_per_mau;
  uint8_t invariance;
  mcd_endian_et endian;
  uint64_t min_addr;
  uint64_t max_addr;
  uint32_t num_mem_blocks;
  mcd_tx_access_opt_et supported_access_options;
  uint32_t core_mode_mask_read;
  uint32_t core_mode_mask_write;
} mcd_memspace_st;

// Four bytes of padding before start_addr bring the 108 bytes of members to 112. Blocks form a
// tree through parent_id, with has_children telling whether another level follows.
typedef struct {
  uint32_t mem_block_id;
  mcd_char_t mem_block_name[MCD_MEM_BLOCK_NAME_LEN];
  mcd_bool_t has_children;
  uint32_t parent_id;
  uint64_t start_addr;
  uint64_t end_addr;
  mcd_endian_et endian;
  uint32_t supported_au_sizes[MCD_MEM_AUSIZE_NUM];
  mcd_tx_access_opt_et supported_access_options;
  uint32_t core_mode_mask_read;
  uint32_t core_mode_mask_write;
} mcd_memblock_st;

// Words and text only, 40 bytes without padding. reg_group_id is the number that mcd_qry_reg_map_f
// takes to list the group's registers.
typedef struct {
  uint32_t reg_group_id;
  mcd_char_t reg_group_name[MCD_REG_NAME_LEN];
  uint32_t n_registers;
} mcd_register_group_st;

// The members end at byte 84 and the embedded address's alignment pads the record to 88. The
// register is reached through addr, the same address form a transaction uses.
typedef struct {
  mcd_addr_st addr;
  uint32_t reg_group_id;
  mcd_char_t regname[MCD_REG_NAME_LEN];
  uint32_t regsize;
  uint32_t core_mode_mask_read;
  uint32_t core_mode_mask_write;
  mcd_bool_t has_side_effects_read;
  mcd_bool_t has_side_effects_write;
  mcd_reg_type_et reg_type;
  uint32_t hw_thread_id;
} mcd_register_info_st;

// Seven words, 28 bytes. The first three are bit sets, so a supported combination is checked with
// a mask.
typedef struct {
  mcd_trig_type_et type;
  mcd_trig_opt_et option;
  mcd_trig_action_et action;
  uint32_t trig_number;
  uint32_t state_number;
  uint32_t counter_number;
  mcd_bool_t sw_breakpoints;
} mcd_trig_info_st;

typedef struct {
  // The same number goes into ctrig_id of mcd_trig_custom_st, which ties a custom trigger to its
  // description here.
  uint32_t ctrig_id;
  mcd_char_t info_str[MCD_INFO_STR_LEN];
} mcd_ctrig_info_st;

// The five trigger records begin with the same seven words in the same order, struct_size to
// state_mask. Since triggers are passed as void*, this common head is what can be read before the
// exact record is known, so its order has to stay equal in all five.
typedef struct {
  uint32_t struct_size;
  mcd_trig_type_et type;
  mcd_trig_opt_et option;
  mcd_trig_action_et action;
  uint32_t action_param;
  mcd_bool_t modified;
  uint32_t state_mask;
  // The head is 28 bytes and an address needs 8-byte alignment, so four bytes of padding precede
  // it and it starts at byte 32.
  mcd_addr_st addr_start;
  uint64_t addr_range;
  uint64_t data_start;
  uint64_t data_range;
  uint64_t data_mask;
  uint32_t data_size;
  uint32_t hw_thread_id;
  uint64_t sw_thread_id;
  uint32_t core_mode_mask;
} mcd_trig_complex_core_st;

// Matches the first 64 bytes of mcd_trig_complex_core_st member for member; the complex form adds
// its data and thread conditions from byte 64 on. struct_size tells the two apart: 64 against 112.
typedef struct {
  uint32_t struct_size;
  mcd_trig_type_et type;
  mcd_trig_opt_et option;
  mcd_trig_action_et action;
  uint32_t action_param;
  mcd_bool_t modified;
  uint32_t state_mask;
  mcd_addr_st addr_start;
  uint64_t addr_range;
} mcd_trig_simple_core_st;

// No 64-bit member, hence no padding: nine words, 36 bytes.
typedef struct {
  uint32_t struct_size;
  mcd_trig_type_et type;
  mcd_trig_opt_et option;
  mcd_trig_action_et action;
  uint32_t action_param;
  mcd_bool_t modified;
  uint32_t state_mask;
  uint32_t trig_bus_value;
  uint32_t trig_bus_mask;
} mcd_trig_trig_bus_st;

// The two counts begin at byte 32 after four bytes of padding, and the record is 48 bytes.
typedef struct {
  uint32_t struct_size;
  mcd_trig_type_et type;
  mcd_trig_opt_et option;
  mcd_trig_action_et action;
  uint32_t action_param;
  mcd_bool_t modified;
  uint32_t state_mask;
  uint64_t count_value;
  uint64_t reload_value;
} mcd_trig_counter_st;

// Also 48 bytes, the same as mcd_trig_counter_st, so struct_size alone cannot separate these two
// and the type word has to be read as well.
typedef struct {
  uint32_t struct_size;
  mcd_trig_type_et type;
  mcd_trig_opt_et option;
  mcd_trig_action_et action;
  uint32_t action_param;
  mcd_bool_t modified;
  uint32_t state_mask;
  uint32_t ctrig_id;
  uint32_t ctrig_args[4];
} mcd_trig_custom_st;

// Three words leave a four-byte gap before the 64-bit count, and four more bytes follow
// count_valid, which gives 32 bytes.
typedef struct {
  mcd_bool_t active;
  mcd_bool_t captured;
  // Values come with a flag of their own: a captured of 0 says something only while captured_valid
  // is set, as count_value does with count_valid.
  mcd_bool_t captured_valid;
  uint64_t count_value;
  mcd_bool_t count_valid;
} mcd_trig_state_st;

// Nine words without padding, 36 bytes. The state, bus, trace and analysis values are each
// followed by a valid flag, which keeps a real 0 apart from a value that could not be obtained;
// active has none.
typedef struct {
  mcd_bool_t active;
  uint32_t state;
  mcd_bool_t state_valid;
  uint32_t trig_bus;
  mcd_bool_t trig_bus_valid;
  mcd_bool_t trace;
  mcd_bool_t trace_valid;
  mcd_bool_t analysis;
  mcd_bool_t analysis_valid;
} mcd_trig_set_state_st;

// One memory access of a list. On a 64-bit host it takes 56 bytes, with six bytes of padding
// between core_mode and the data pointer. The benchmark zeroes each record before filling it, so
// options, access width and core mode are at their zero values unless set.
typedef struct {
  mcd_addr_st addr;
  mcd_tx_access_type_et access_type;
  mcd_tx_access_opt_et options;
  uint8_t access_width;
  uint8_t core_mode;
  // The caller owns this buffer, and it has to hold num_bytes. Transactions can share one large
  // buffer: the benchmark points entry i at i * 1024 bytes past the list's start, so entry 3
  // begins at 3072.
  uint8_t* data;
  uint32_t num_bytes;
  uint32_t num_bytes_ok;
} mcd_tx_st;

// The list points at the caller's array, which must stay in place during mcd_execute_txlist_f. The
// call reports back in num_tx_ok, which is why the list is not const there.
typedef struct {
  mcd_tx_st* tx;
  uint32_t num_tx;
  // Checked beside the returned status: the benchmark treats a list as read only if this equals
  // num_tx.
  uint32_t num_tx_ok;
} mcd_txlist_st;

// Four words and two texts of 256 bytes, 528 bytes in all. state is a single value, while event is
// a bit set and needs masking.
typedef struct {
  mcd_core_state_et state;
  mcd_core_event_et event;
  uint32_t hw_thread_id;
  uint32_t trig_id;
  mcd_char_t stop_str[MCD_INFO_STR_LEN];
  mcd_char_t info_str[MCD_INFO_STR_LEN];
} mcd_core_state_st;

typedef struct {
  uint32_t class_vector;
  mcd_char_t info_str[MCD_INFO_STR_LEN];
} mcd_rst_info_st;

// The address begins at byte 16, and the lone prio byte after it is padded, giving 48 bytes.
typedef struct {
  uint32_t chl_id;
  mcd_chl_type_et type;
  mcd_chl_attributes_et attributes;
  uint32_t max_msg_len;
  mcd_addr_st msg_buffer_addr;
  uint8_t prio;
} mcd_chl_st;

// The text sits between words, so there is no padding and the record is 284 bytes. trace_id is the
// number the trace state and read calls take.
typedef struct {
  uint32_t trace_id;
  mcd_char_t trace_name[MCD_INFO_STR_LEN];
  mcd_trace_type_et trace_type;
  mcd_trace_format_et trace_format;
  mcd_trace_mode_et trace_modes;
  mcd_bool_t trace_no_timestamps;
  mcd_bool_t trace_shared;
  mcd_bool_t trace_size_is_bytes;
} mcd_trace_info_st;

// Used in both directions: the query fills it and mcd_set_trace_state_f takes it. Three bytes of
// padding follow timestamp_accuracy, and the whole is 320 bytes.
typedef struct {
  mcd_trace_state_et state;
  mcd_trace_mode_et mode;
  mcd_bool_t autoarm;
  mcd_bool_t wraparound;
  uint64_t frames;
  uint64_t count;
  uint64_t size;
  uint64_t trigger_delay;
  uint8_t timestamp_accuracy;
  mcd_bool_t timestamp_is_time;
  uint32_t options;
  mcd_bool_t modified;
  mcd_char_t info_str[MCD_INFO_STR_LEN];
} mcd_trace_state_st;

// The small members after data pack into one word, 1 + 1 + 2 bytes, so aux_info follows without a
// gap and a frame is 56 bytes.
typedef struct {
  uint64_t timestamp;
  mcd_trace_marker_et marker;
  mcd_trace_cycle_et cycle;
  mcd_addr_st addr;
  uint64_t data;
  uint8_t data_width;
  uint8_t data_mask;
  uint16_t source;
  uint32_t aux_info;
} mcd_trace_data_core_st;

// The members end at byte 44 and the timestamp's alignment pads the frame to 48. An array of
// frames steps by 48, not 44.
typedef struct {
  uint64_t timestamp;
  mcd_trace_marker_et marker;
  uint32_t data[8];
} mcd_trace_data_event_st;

// Four bytes of padding after marker put the counts at byte 16, and a frame is 80 bytes. Core,
// event and statistics frames therefore all differ in size.
typedef struct {
  uint64_t timestamp;
  mcd_trace_marker_et marker;
  uint64_t count[8];
} mcd_trace_data_stat_st;

/* ---- Functions --------------------------------------------------------------------------- */

/* Initialisation and exit. */
mcd_return_et mcd_initialize_f(const mcd_api_version_st* version_req, mcd_impl_version_info_st* impl_info);
// Returns nothing, so there is no status to check. The benchmark closes its core, then its server,
// and calls this last. C linkage keeps the exported names plain, which is what lets a debugger
// find them with dlsym.
void mcd_exit_f(void);

/* Servers. */
mcd_return_et mcd_qry_servers_f(const mcd_char_t* host, mcd_bool_t running, uint32_t start_index, uint32_t* num_servers,
                                mcd_server_info_st* server_info);
// The handle comes back through server, and mcd_close_server_f takes it again. The configuration
// is one text of key and value pairs, for example McdServerName="LOMA" McdExitIfLastClient=false.
mcd_return_et mcd_open_server_f(const mcd_char_t* system_key, const mcd_char_t* config_string, mcd_server_st** server);
mcd_return_et mcd_close_server_f(const mcd_server_st* server);
mcd_return_et mcd_set_server_config_f(const mcd_server_st* server, const mcd_char_t* config_string);
// The length is passed by pointer, so the call can change it as well as read it.
mcd_return_et mcd_qry_server_config_f(const mcd_server_st* server, uint32_t* max_len, mcd_char_t* config_string);

/* Systems, devices, cores. */
mcd_return_et mcd_qry_systems_f(uint32_t start_index, uint32_t* num_systems, mcd_core_con_info_st* system_con_info);
mcd_return_et mcd_qry_devices_f(const mcd_core_con_info_st* system_con_info, uint32_t start_index,
                                uint32_t* num_devices, mcd_core_con_info_st* device_con_info);
// The count works both ways: the caller sets it to the records its array can hold and reads back
// how many were given. The benchmark passes 1 and takes any other result as no core found.
// start_index allows a long list to be fetched in parts.
mcd_return_et mcd_qry_cores_f(const mcd_core_con_info_st* connection_info, uint32_t start_index, uint32_t* num_cores,
                              mcd_core_con_info_st* core_con_info);
mcd_return_et mcd_qry_core_modes_f(const mcd_core_st* core, uint32_t start_index, uint32_t* num_modes,
                                   mcd_core_mode_info_st* core_mode_info);

/* Core connections. */
mcd_return_et mcd_open_core_f(const mcd_core_con_info_st* core_con_info, mcd_core_st** core);
// Closing comes before the server is closed in the benchmark, and the handle is not used
// afterwards.
mcd_return_et mcd_close_core_f(const mcd_core_st* core);
// The detail behind a status of MCD_RET_ACT_HANDLE_ERROR. It has no status of its own; the answer
// is wholly in the record the caller provides.
void mcd_qry_error_info_f(const mcd_core_st* core, mcd_error_info_st* error_info);
mcd_return_et mcd_qry_device_description_f(const mcd_core_st* core, mcd_char_t* url, uint32_t* url_length);
mcd_return_et mcd_qry_max_payload_size_f(const mcd_core_st* core, uint32_t* max_payload);
mcd_return_et mcd_qry_input_handle_f(const mcd_core_st* core, uint32_t* input_handle);

/* Memory. */
mcd_return_et mcd_qry_mem_spaces_f(const mcd_core_st* core, uint32_t start_index, uint32_t* num_mem_spaces,
                                   mcd_memspace_st* mem_spaces);
mcd_return_et mcd_qry_mem_blocks_f(const mcd_core_st* core, uint32_t mem_space_id, uint32_t start_index,
                                   uint32_t* num_mem_blocks, mcd_memblock_st* mem_blocks);
mcd_return_et mcd_qry_active_overlays_f(const mcd_core_st* core, uint32_t start_index, uint32_t* num_active_overlays,
                                        uint32_t* active_overlays);

/* Registers. */
mcd_return_et mcd_qry_reg_groups_f(const mcd_core_st* core, uint32_t start_index, uint32_t* num_reg_groups,
                                   mcd_register_group_st* reg_groups);
mcd_return_et mcd_qry_reg_map_f(const mcd_core_st* core, uint32_t reg_group_id, uint32_t start_index,
                                uint32_t* num_regs, mcd_register_info_st* reg_info);
mcd_return_et mcd_qry_reg_compound_f(const mcd_core_st* core, uint32_t compound_reg_id, uint32_t start_index,
                                     uint32_t* num_reg_ids, uint32_t* reg_id_array);

/* Triggers. */
mcd_return_et mcd_qry_trig_info_f(const mcd_core_st* core, mcd_trig_info_st* trig_info);
mcd_return_et mcd_qry_ctrigs_f(const mcd_core_st* core, uint32_t start_index, uint32_t* num_ctrigs,
                               mcd_ctrig_info_st* ctrig_info);
// The record's type is lost in the void pointer, so struct_size and type must be filled in
// beforehand. The pointer is not const, which leaves the call free to write into the record, and
// the new trigger's number comes back in trig_id.
mcd_return_et mcd_create_trig_f(const mcd_core_st* core, void* trig, uint32_t* trig_id);
// max_trig_size is the room behind trig. 112 bytes hold the largest trigger record,
// mcd_trig_complex_core_st.
mcd_return_et mcd_qry_trig_f(const mcd_core_st* core, uint32_t trig_id, uint32_t max_trig_size, void* trig);
mcd_return_et mcd_remove_trig_f(const mcd_core_st* core, uint32_t trig_id);
mcd_return_et mcd_qry_trig_state_f(const mcd_core_st* core, uint32_t trig_id, mcd_trig_state_st* trig_state);
mcd_return_et mcd_activate_trig_set_f(const mcd_core_st* core);
mcd_return_et mcd_remove_trig_set_f(const mcd_core_st* core);
mcd_return_et mcd_qry_trig_set_f(const mcd_core_st* core, uint32_t start_index, uint32_t* num_trigs,
                                 uint32_t* trig_ids);
mcd_return_et mcd_qry_trig_set_state_f(const mcd_core_st* core, mcd_trig_set_state_st* trig_state);

/* Execution. */
mcd_return_et mcd_execute_txlist_f(const mcd_core_st* core, mcd_txlist_st* txlist);
mcd_return_et mcd_run_f(const mcd_core_st* core, mcd_bool_t global);
mcd_return_et mcd_stop_f(const mcd_core_st* core, mcd_bool_t global);
mcd_return_et mcd_run_until_f(const mcd_core_st* core, mcd_bool_t global, mcd_bool_t absolute_time,
                              uint64_t run_until_time);
mcd_return_et mcd_qry_current_time_f(const mcd_core_st* core, uint64_t* current_time);
// step_type is one of the MCD_CORE_STEP_TYPE numbers and gives n_steps its unit: 10 means ten
// cycles with type 1 and ten instructions with type 2.
mcd_return_et mcd_step_f(const mcd_core_st* core, mcd_bool_t global, mcd_core_step_type_et step_type, uint32_t n_steps);
mcd_return_et mcd_set_global_f(const mcd_core_st* core, mcd_bool_t enable);
mcd_return_et mcd_qry_state_f(const mcd_core_st* core, mcd_core_state_st* state);
mcd_return_et mcd_execute_command_f(const mcd_core_st* core, const mcd_char_t* command_string,
                                    uint32_t result_string_size, mcd_char_t* result_string);

/* Reset. */
mcd_return_et mcd_qry_rst_classes_f(const mcd_core_st* core, uint32_t* rst_class_vector);
// Takes a single class as an 8-bit number, while mcd_rst_f below takes a 32-bit vector, so the two
// arguments are not interchangeable.
mcd_return_et mcd_qry_rst_class_info_f(const mcd_core_st* core, uint8_t rst_class, mcd_rst_info_st* rst_info);
mcd_return_et mcd_rst_f(const mcd_core_st* core, uint32_t rst_class_vector, mcd_bool_t rst_and_halt);

/* Communication channels. */
mcd_return_et mcd_chl_open_f(const mcd_core_st* core, mcd_chl_st* channel);
mcd_return_et mcd_send_msg_f(const mcd_core_st* core, const mcd_chl_st* channel, uint32_t msg_len, const uint8_t* msg);
// msg_len is a pointer here but a plain value in mcd_send_msg_f, since the received length has to
// come back to the caller.
mcd_return_et mcd_receive_msg_f(const mcd_core_st* core, const mcd_chl_st* channel, uint32_t timeout, uint32_t* msg_len,
                                uint8_t* msg);
mcd_return_et mcd_chl_reset_f(const mcd_core_st* core, const mcd_chl_st* channel);
mcd_return_et mcd_chl_close_f(const mcd_core_st* core, const mcd_chl_st* channel);

/* Traces. */
mcd_return_et mcd_qry_traces_f(const mcd_core_st* core, uint32_t start_index, uint32_t* num_traces,
                               mcd_trace_info_st* trace_info);
mcd_return_et mcd_qry_trace_state_f(const mcd_core_st* core, uint32_t trace_id, mcd_trace_state_st* state);
mcd_return_et mcd_set_trace_state_f(const mcd_core_st* core, uint32_t trace_id, mcd_trace_state_st* state);
// The frames are untyped, so trace_data_size matters: the three frame records are 56, 48 and 80
// bytes. start_index is 64 bits wide, unlike in the other queries, to match the 64-bit frame
// counts of mcd_trace_state_st.
mcd_return_et mcd_read_trace_f(const mcd_core_st* core, uint32_t trace_id, uint64_t start_index, uint32_t* num_frames,
                               uint32_t trace_data_size, void* trace_data);

#ifdef __cplusplus
}

// The record sizes the library's callers rely on (records holding pointers are left out: they
// keep the native pointer size).
static_assert(sizeof(mcd_api_version_st) == 36, "mcd_api_version_st");
// These checks run only in C++ builds; a C caller gets the same layout without them. A failure
// means that a length constant, a basic type or the platform's alignment has changed.
static_assert(sizeof(mcd_error_info_st) == 268, "mcd_error_info_st");
static_assert(sizeof(mcd_server_info_st) == 192, "mcd_server_info_st");
static_assert(sizeof(mcd_core_con_info_st) == 596, "mcd_core_con_info_st");
static_assert(sizeof(mcd_core_state_st) == 528, "mcd_core_state_st");
// Padding would hide one-byte booleans here, as the size would stay 88; the two trigger state
// checks below are the ones that notice such a change.
static_assert(sizeof(mcd_register_info_st) == 88, "mcd_register_info_st");
static_assert(sizeof(mcd_memspace_st) == 88, "mcd_memspace_st");
static_assert(sizeof(mcd_rst_info_st) == 260, "mcd_rst_info_st");
static_assert(sizeof(mcd_trig_set_state_st) == 36, "mcd_trig_set_state_st");
static_assert(sizeof(mcd_trig_info_st) == 28, "mcd_trig_info_st");
static_assert(sizeof(mcd_trig_simple_core_st) == 64, "mcd_trig_simple_core_st");
static_assert(sizeof(mcd_trig_complex_core_st) == 112, "mcd_trig_complex_core_st");
// 32 bytes depend on both 32-bit booleans and 8-byte alignment of the count; losing either gives a
// smaller record.
static_assert(sizeof(mcd_trig_state_st) == 32, "mcd_trig_state_st");
#endif

#endif /* ZAN_MCD_API_H */
