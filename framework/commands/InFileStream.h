// A read-only IStream over a file.
//
//   platform::ComPtr<CoInFileStream> stream;
//   platform::CreateInstance(&stream);
//   if (stream->OpenFile(path) == S_OK) stream->Read(buffer, sizeof buffer, &read);
#pragma once

#include "platform/com/Com.h"
#include "platform/storage/Storage.h"

class CoInFileStream : public platform::ObjectRoot, public IStream {
 public:
  BEGIN_COM_MAP(CoInFileStream)
    COM_INTERFACE_ENTRY(IStream)
    COM_INTERFACE_ENTRY(ISequentialStream)
  END_COM_MAP()

  ~CoInFileStream();

  // Opens the file for reading (closing one open before); E_FAIL when it cannot be opened.
  HRESULT OpenFile(const char* const& path);

  // Up to size bytes from the position; a short count at the end of the file is S_OK.
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  // The origins STREAM_SEEK_SET, _CUR and _END; the whole 64-bit position is reported. E_FAIL
  // for another origin, a position before the start or a closed file.
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  // Sets the file's length; E_FAIL when that fails (it does on a file opened for reading).
  HRESULT SetSize(ULARGE_INTEGER size) override;

  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  void Close();

  int m_fd = -1;
};
