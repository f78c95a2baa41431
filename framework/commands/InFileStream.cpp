/*
 * Serves IStream reads, seeks and size changes from one POSIX file descriptor. OpenFile must
 * succeed first: m_fd is -1 while no file is open, and the other calls answer E_FAIL then. Every
 * public call implemented here takes the object lock, so the shared file position moves for one
 * caller at a time.
 */
#include "framework/commands/InFileStream.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

CoInFileStream::~CoInFileStream() { Close(); }

void CoInFileStream::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

HRESULT CoInFileStream::OpenFile(const char* const& path) {
  auto lock = LockObject();
  // Closed before the path is looked at, so a failed open leaves the stream closed, not on the
  // previous file.
  Close();
  if (!path) return E_FAIL;
  m_fd = ::open(path, O_RDONLY | O_CLOEXEC);
  return m_fd >= 0 ? S_OK : E_FAIL;
}

HRESULT CoInFileStream::Read(void* buffer, ULONG size, ULONG* read) {
  auto lock = LockObject();
  if (read) *read = 0;
  if (m_fd < 0 || (!buffer && size)) return E_FAIL;
  ULONG done = 0;
  // read may deliver less than asked, so the loop goes on until size bytes or the end of the file;
  // a signal (EINTR) only repeats the step.
  while (done < size) {
    const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (read) *read = done;
      return E_FAIL;
    }
    if (n == 0) break;  // the end of the file
    done += static_cast<ULONG>(n);
  }
  if (read) *read = done;
  return S_OK;
}

HRESULT CoInFileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  auto lock = LockObject();
  int whence;
  switch (origin) {
    case STREAM_SEEK_SET: whence = SEEK_SET; break;
    case STREAM_SEEK_CUR: whence = SEEK_CUR; break;
    case STREAM_SEEK_END: whence = SEEK_END; break;
    default: return E_FAIL;
  }
  if (m_fd < 0) return E_FAIL;
  const off_t position = ::lseek(m_fd, static_cast<off_t>(move.QuadPart), whence);
  if (position < 0) return E_FAIL;
  if (newPosition) newPosition->QuadPart = static_cast<ULONGLONG>(position);
  return S_OK;
}

HRESULT CoInFileStream::SetSize(ULARGE_INTEGER size) {
  auto lock = LockObject();
  // A larger value would turn negative in the signed off_t.
  if (m_fd < 0 || size.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return E_FAIL;
  return ::ftruncate(m_fd, static_cast<off_t>(size.QuadPart)) == 0 ? S_OK : E_FAIL;
}
