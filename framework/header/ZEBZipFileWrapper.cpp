/*
 * Drives a zip file object through two of its interfaces, acquired together by Attach and dropped
 * together by Destroy. Opening, closing and extraction by name go through DIZEBZipFile; counting,
 * listing and extraction by index go through IZEBZipFile. Each forwarded call passes its HRESULT
 * to Check.
 */
#include "framework/header/ZEBZipFileWrapper.h"

#include "framework/base/comext/ZEBWrapperSupport.h"
#include "framework/header/ZEBWrapperBase.h"

using ZEBWrapper::CInBstr;
using ZEBWrapper::Check;

BOOL CZEBZipFileWrapper::Attach(IUnknown* object) {
  Destroy();
  if (!object) return FALSE;
  // Both interfaces are required: if the second query fails, Destroy gives back the first. The
  // previously attached object is already released by then, so FALSE leaves the wrapper empty.
  if (FAILED(object->QueryInterface(IID_DIZEBZipFile, reinterpret_cast<void**>(&m_pZip))) ||
      FAILED(object->QueryInterface(IID_IZEBZipFile, reinterpret_cast<void**>(&m_pZipExt)))) {
    Destroy();
    return FALSE;
  }
  return TRUE;
}

BOOL CZEBZipFileWrapper::Create() { return ZEBWrapper::CreateAndAttach(*this, kClassName); }

void CZEBZipFileWrapper::Destroy() {
  ZEBWrapper::ReleaseAndClear(m_pZipExt);
  ZEBWrapper::ReleaseAndClear(m_pZip);
}

DIZEBZipFile* CZEBZipFileWrapper::Zip() const { return ZEBWrapper::Held(m_pZip); }
IZEBZipFile* CZEBZipFileWrapper::ZipExt() const { return ZEBWrapper::Held(m_pZipExt); }

void CZEBZipFileWrapper::Open(const char* path, LONG mode) { Check(Zip()->Open(CInBstr(path), mode)); }

void CZEBZipFileWrapper::ExtractFile(const char* member, const char* destination) {
  Check(Zip()->ExtractFileByName(CInBstr(member), CInBstr(destination)));
}

void CZEBZipFileWrapper::Close() { Check(Zip()->Close()); }

LONG CZEBZipFileWrapper::IsOpen() {
  LONG open = 0;
  Check(Zip()->IsOpen(&open));
  return open;
}

LONG CZEBZipFileWrapper::GetCount() {
  LONG count = 0;
  Check(ZipExt()->GetFileCount(&count));
  return count;
}

void CZEBZipFileWrapper::ExtractEntry(LONG index, const char* destination) {
  Check(ZipExt()->ExtractFile(index, CInBstr(destination)));
}

void CZEBZipFileWrapper::ListEntries(IZEBZipFileLister* lister) {
  // With a null lister the wrapper passes itself, so its own lister methods receive the entries.
  Check(ZipExt()->ListFiles(lister ? lister : this));
}
