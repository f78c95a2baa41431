// "ZEB.ZipFile": read access to a ZIP archive through CZipArchive: open, list the entries,
// extract one by index or by name (letter case not significant). Extraction answers E_FAIL, and
// leaves no file, when the entry cannot be read whole with its stored size and CRC or the file
// cannot be written.
#pragma once

#include "components/utils/ZipArchive.h"
#include "interfaces/ZEBUtilities.h"

namespace krvutils {

class CoZipFile : public platform::ObjectRoot, public IZEBZipFile, public platform::DispatchImpl<DIZEBZipFile> {
 public:
  BEGIN_COM_MAP(CoZipFile)
    COM_INTERFACE_ENTRY(IZEBZipFile)
    COM_INTERFACE_ENTRY(DIZEBZipFile)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // IZEBZipFile
  HRESULT GetFileCount(LONG* count) override;
  HRESULT ExtractFile(LONG index, BSTR target) override;
  HRESULT ListFiles(IZEBZipFileLister* lister) override;
  // DIZEBZipFile
  HRESULT IsOpen(LONG* open) override;
  HRESULT Open(BSTR path, LONG readOnly) override;
  HRESULT Close() override;
  HRESULT ExtractFileByName(BSTR name, BSTR target) override;

 private:
  CZipArchive archive_;
};

}  // namespace krvutils
