/*
 * Keeps a last-error code for each thread and translates errno values into system error codes. The
 * translation only returns its result; storing it with SetLastError is left to the caller.
 */
#include <cerrno>

#include "platform/core/HResult.h"

namespace {
// Thread-local, so a failure on one thread cannot overwrite the code another is about to read.
thread_local DWORD g_lastError = 0;
}

DWORD GetLastError() { return g_lastError; }
void SetLastError(DWORD err) { g_lastError = err; }

DWORD Win32ErrorFromErrno(int err) {
  // Several errno values may share one code, so the mapping cannot be reversed: EACCES, EPERM and
  // EROFS all give 5.
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES: case EPERM: case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ENODEV: case ENXIO: return ERROR_DEVICE_NOT_CONNECTED;
    case EISDIR: return ERROR_DIRECTORY;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    case ENOSYS: case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case EIO: return ERROR_GEN_FAILURE;
    // Unlisted values still yield a failure, never ERROR_SUCCESS.
    default: return ERROR_GEN_FAILURE;
  }
}
