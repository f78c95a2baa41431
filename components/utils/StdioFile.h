// "ZEB.StdioFile": one C stream opened as the platform file class opens it. Streams opened in
// text mode write each LF as CR LF (WriteString and Write) and read lines ending in LF or CR LF;
// binary streams pass bytes unchanged. Failures of the stream itself (read, write, seek, length,
// close) are E_UNEXPECTED and leave the object usable; members other than the open ones on a
// closed object answer E_UNEXPECTED (Close: S_OK).
#pragma once

#include <cstdio>
#include <string>

#include "interfaces/ZEBUtilities.h"

namespace krvutils {

class CoZEBStdioFile : public platform::ObjectRoot,
                       public IZEBStdioFile,
                       public platform::DispatchImpl<DIZEBStdioFile> {
 public:
  BEGIN_COM_MAP(CoZEBStdioFile)
    COM_INTERFACE_ENTRY(IZEBStdioFile)
    COM_INTERFACE_ENTRY(DIZEBStdioFile)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // The platform file class's open flags.
  static constexpr ULONG kModeWrite = 1, kModeReadWrite = 2, kModeCreate = 4096, kModeNoTruncate = 8192,
                         kTypeText = 16384, kTypeBinary = 32768;

  ~CoZEBStdioFile();

  // DIZEBStdioFile
  HRESULT IsOpen(LONG* open) override;
  HRESULT Open(BSTR path, LONG readOnly, LONG* result) override;
  HRESULT Create(BSTR path, LONG append, LONG* result) override;
  HRESULT Close() override;
  HRESULT GetReadOnly(LONG* readOnly) override;
  HRESULT GetPath(BSTR* path) override;
  HRESULT SetLength(LONG length) override;
  HRESULT GetLength(LONG* length) override;
  HRESULT ReadString(BSTR* line, LONG* ok) override;
  HRESULT WriteString(BSTR text) override;
  HRESULT Flush() override;
  // IZEBStdioFile
  HRESULT OpenExt(BSTR path, ULONG flags, LONG* result) override;
  HRESULT Read(ULONG count, BYTE* buffer, ULONG* read) override;
  HRESULT Write(ULONG count, const BYTE* buffer) override;
  HRESULT GetPosition(ULONG* position) override;
  HRESULT Seek(LONG offset, ULONG origin, ULONG* position) override;

 private:
  // Opens with the platform flags; out = 1 and S_OK, or 0 and S_FALSE.
  HRESULT OpenWith(BSTR path, ULONG flags, LONG* result);
  void CloseStream();
  HRESULT WriteBytes(const char* data, size_t size);

  std::FILE* file_ = nullptr;
  std::string path_;
  bool text_ = true;
  LONG readOnly_ = 0;
};

}  // namespace krvutils
