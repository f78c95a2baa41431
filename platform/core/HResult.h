// HRESULT, its tests and builders, and the result codes the suite uses.
#pragma once

#include "platform/core/Types.h"

using HRESULT = int32_t;
using SCODE = int32_t;

// The sign bit is the severity, so every non-negative value passes, S_FALSE included. Testing hr
// == S_OK instead would treat such results as failures.
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Drops the facility: both 0x80070005 and 0x80030005 give 5, so the code alone does not identify
// an error.
inline constexpr uint32_t HRESULT_CODE(HRESULT hr) { return static_cast<uint32_t>(hr) & 0xFFFFu; }
// Takes 13 bits above the code: 0x80070005 gives 7, FACILITY_WIN32.
inline constexpr uint32_t HRESULT_FACILITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 16) & 0x1FFFu; }
inline constexpr uint32_t HRESULT_SEVERITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 31) & 1u; }
// The parts are not masked, so a code above 0xFFFF would spill into the facility bits.
// MAKE_HRESULT(1, 4, 0x200) gives 0x80040200, the value of CONNECT_E_NOCONNECTION.
inline constexpr HRESULT MAKE_HRESULT(uint32_t sev, uint32_t fac, uint32_t code) {
  return static_cast<HRESULT>((sev << 31) | (fac << 16) | code);
}

inline constexpr uint32_t SEVERITY_SUCCESS = 0;
inline constexpr uint32_t SEVERITY_ERROR = 1;
// Facilities are listed unshifted; the builders move them up 16 bits.
inline constexpr uint32_t FACILITY_NULL = 0;
inline constexpr uint32_t FACILITY_RPC = 1;
inline constexpr uint32_t FACILITY_DISPATCH = 2;
inline constexpr uint32_t FACILITY_STORAGE = 3;
inline constexpr uint32_t FACILITY_ITF = 4;
inline constexpr uint32_t FACILITY_WIN32 = 7;
inline constexpr uint32_t FACILITY_WINDOWS = 8;
inline constexpr uint32_t FACILITY_CONTROL = 10;

// Wraps a system error code (a Win32-style code) as a failure HRESULT; 0 stays S_OK.
inline constexpr HRESULT HRESULT_FROM_WIN32(uint32_t err) {
  // Read as signed, a value with the top bit set is negative and passes through unchanged, so
  // wrapping an HRESULT twice does no harm. A plain code gets the facility and severity bits: 5
  // becomes 0x80070005, which equals E_ACCESSDENIED. Just the low 16 bits of such a code survive.
  return static_cast<HRESULT>(err) <= 0 ? static_cast<HRESULT>(err)
                                        : static_cast<HRESULT>((err & 0xFFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// Pastes a "u" onto the argument, so it must be a bare literal. The unsigned literal is then cast
// to the signed type, which makes the 0x8... values negative, as FAILED expects. The macro is
// undefined after the list to keep it out of including files.
#define KRV_HR(v) static_cast<HRESULT>(v##u)
inline constexpr HRESULT S_OK = 0;
// A success code with a second meaning, often "nothing to do" or "no": SUCCEEDED accepts it, so
// callers that care must compare explicitly.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT NOERROR = 0;
inline constexpr HRESULT E_UNEXPECTED = KRV_HR(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = KRV_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = KRV_HR(0x80004002);
inline constexpr HRESULT E_POINTER = KRV_HR(0x80004003);
inline constexpr HRESULT E_ABORT = KRV_HR(0x80004004);
inline constexpr HRESULT E_FAIL = KRV_HR(0x80004005);
// This and the next three are wrapped system codes, equal to HRESULT_FROM_WIN32 of 5, 6, 14 and
// 87.
inline constexpr HRESULT E_ACCESSDENIED = KRV_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = KRV_HR(0x80070006);
// Wraps code 14, ERROR_OUTOFMEMORY. Wrapping ERROR_NOT_ENOUGH_MEMORY (8) gives 0x80070008 instead,
// so a test for this constant misses it.
inline constexpr HRESULT E_OUTOFMEMORY = KRV_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = KRV_HR(0x80070057);
inline constexpr HRESULT E_PENDING = KRV_HR(0x8000000A);

// From here to OLECMDERR_E_UNKNOWNGROUP the codes use facility 4, where a number's meaning depends
// on the interface or call that returned it.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = KRV_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = KRV_HR(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = KRV_HR(0x80040150);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = KRV_HR(0x80040154);
inline constexpr HRESULT REGDB_E_IIDNOTREG = KRV_HR(0x80040155);
inline constexpr HRESULT CO_E_NOTINITIALIZED = KRV_HR(0x800401F0);
inline constexpr HRESULT CO_E_DLLNOTFOUND = KRV_HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = KRV_HR(0x800401F9);
inline constexpr HRESULT CO_E_CLASSSTRING = KRV_HR(0x800401F3);
inline constexpr HRESULT MK_E_UNAVAILABLE = KRV_HR(0x800401E3);
inline constexpr HRESULT SELFREG_E_CLASS = KRV_HR(0x80040201);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = KRV_HR(0x80040200);
// Has the same value as SELFREG_E_CLASS, so the two cannot both be cases of one switch; the call
// that failed tells which is meant.
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = KRV_HR(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = KRV_HR(0x80040202);
inline constexpr HRESULT OLECMDERR_E_NOTSUPPORTED = KRV_HR(0x80040100);
inline constexpr HRESULT OLECMDERR_E_UNKNOWNGROUP = KRV_HR(0x80040104);
inline constexpr HRESULT RPC_E_TIMEOUT = KRV_HR(0x8001011F);
inline constexpr HRESULT RPC_E_OUT_OF_RESOURCES = KRV_HR(0x80010101);
// Reported when a thread asks for a different concurrency model than the one it was initialised
// with.
inline constexpr HRESULT RPC_E_CHANGED_MODE = KRV_HR(0x80010106);

// The automation codes use facility 2.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = KRV_HR(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = KRV_HR(0x80020003);
// Also serves as data: a VT_ERROR variant carrying it marks an optional argument left out.
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = KRV_HR(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = KRV_HR(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = KRV_HR(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = KRV_HR(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = KRV_HR(0x80020008);
// Says that the called member raised an exception; the details travel separately in the EXCEPINFO
// of the Invoke call.
inline constexpr HRESULT DISP_E_EXCEPTION = KRV_HR(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = KRV_HR(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = KRV_HR(0x8002000B);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = KRV_HR(0x8002000F);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = KRV_HR(0x8002000E);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = KRV_HR(0x8002000D);
// Still facility 2, with a code part of 0x802B.
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = KRV_HR(0x8002802B);

// Storage codes use facility 3. Some code parts repeat the system numbering, as with 2 for a
// missing file, but the whole values differ: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) is
// 0x80070002, not STG_E_FILENOTFOUND.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = KRV_HR(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = KRV_HR(0x80030002);
inline constexpr HRESULT STG_E_PATHNOTFOUND = KRV_HR(0x80030003);
inline constexpr HRESULT STG_E_TOOMANYOPENFILES = KRV_HR(0x80030004);
inline constexpr HRESULT STG_E_ACCESSDENIED = KRV_HR(0x80030005);
inline constexpr HRESULT STG_E_INVALIDHANDLE = KRV_HR(0x80030006);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = KRV_HR(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = KRV_HR(0x80030009);
inline constexpr HRESULT STG_E_NOMOREFILES = KRV_HR(0x80030012);
inline constexpr HRESULT STG_E_DISKISWRITEPROTECTED = KRV_HR(0x80030013);
inline constexpr HRESULT STG_E_SEEKERROR = KRV_HR(0x80030019);
inline constexpr HRESULT STG_E_WRITEFAULT = KRV_HR(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = KRV_HR(0x8003001E);
inline constexpr HRESULT STG_E_SHAREVIOLATION = KRV_HR(0x80030020);
inline constexpr HRESULT STG_E_LOCKVIOLATION = KRV_HR(0x80030021);
// The code part 0x50 is 80, ERROR_FILE_EXISTS, whereas Win32ErrorFromErrno turns EEXIST into 183,
// ERROR_ALREADY_EXISTS.
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = KRV_HR(0x80030050);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = KRV_HR(0x80030057);
inline constexpr HRESULT STG_E_MEDIUMFULL = KRV_HR(0x80030070);
inline constexpr HRESULT STG_E_ABNORMALAPIEXIT = KRV_HR(0x800300FA);
inline constexpr HRESULT STG_E_INVALIDHEADER = KRV_HR(0x800300FB);
inline constexpr HRESULT STG_E_INVALIDNAME = KRV_HR(0x800300FC);
inline constexpr HRESULT STG_E_UNKNOWN = KRV_HR(0x800300FD);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = KRV_HR(0x800300FE);
inline constexpr HRESULT STG_E_INVALIDFLAG = KRV_HR(0x800300FF);
inline constexpr HRESULT STG_E_INUSE = KRV_HR(0x80030100);
inline constexpr HRESULT STG_E_NOTCURRENT = KRV_HR(0x80030101);
inline constexpr HRESULT STG_E_REVERTED = KRV_HR(0x80030102);
inline constexpr HRESULT STG_E_CANTSAVE = KRV_HR(0x80030103);
inline constexpr HRESULT STG_E_OLDFORMAT = KRV_HR(0x80030104);
inline constexpr HRESULT STG_E_OLDDLL = KRV_HR(0x80030105);
inline constexpr HRESULT STG_E_SHAREREQUIRED = KRV_HR(0x80030106);
inline constexpr HRESULT STG_E_NOTFILEBASEDSTORAGE = KRV_HR(0x80030107);
inline constexpr HRESULT STG_E_EXTANTMARSHALLINGS = KRV_HR(0x80030108);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = KRV_HR(0x80030109);
inline constexpr HRESULT STG_E_BADBASEADDRESS = KRV_HR(0x80030110);
inline constexpr HRESULT STG_E_INCOMPLETE = KRV_HR(0x80030201);
inline constexpr HRESULT STG_E_TERMINATED = KRV_HR(0x80030202);
// A success code despite its storage facility: the top bit is clear, so SUCCEEDED accepts it
// although it is not S_OK.
inline constexpr HRESULT STG_S_CONVERTED = 0x00030200;
#undef KRV_HR

// System error codes (the Win32 numbering) that the suite passes around or wraps.
inline constexpr DWORD ERROR_SUCCESS = 0;
// These are plain positive numbers, not HRESULTs: SUCCEEDED(5) is true, so wrap them with
// HRESULT_FROM_WIN32 before returning them as one.
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
// The catch-all of Win32ErrorFromErrno, so it may stand for an errno value with no closer match.
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_DISK_FULL = 112;
// GetModuleFileName sets this when it truncates, and then returns the buffer size rather than 0.
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_NOT_OWNER = 288;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
// Signals that an overlapped operation has started and will finish later, not that it failed.
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_NOACCESS = 998;
inline constexpr DWORD ERROR_BADKEY = 1010;
inline constexpr DWORD ERROR_CANTOPEN = 1011;
inline constexpr DWORD ERROR_CANTREAD = 1012;
inline constexpr DWORD ERROR_CANTWRITE = 1013;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
inline constexpr DWORD ERROR_CANCELLED = 1223;
// The numbering stops ascending here, so search the whole list before adding a code.
inline constexpr DWORD ERROR_INVALID_DATA = 13;
// ETIMEDOUT maps to this one, not to ERROR_SEM_TIMEOUT (121).
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr DWORD ERROR_INVALID_ACCESS = 12;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;
inline constexpr DWORD ERROR_DATATYPE_MISMATCH = 1629;
inline constexpr DWORD ERROR_UNSUPPORTED_TYPE = 1630;

// Maps an errno value to the nearest system error code of the list above.
DWORD Win32ErrorFromErrno(int err);

// The calling thread's last system error code, as GetLastError/SetLastError keep it.
DWORD GetLastError();
// The module calls set a code on failure but do not clear it on success, so read it only after a
// call has reported failure.
void SetLastError(DWORD err);
