// The wrapper of a zip file object ("ZEB.ZipFile"): its automation interface and its direct
// interface, both asked for by Attach. Unlike the other plain wrappers it raises CZEBException:
// E_UNEXPECTED when the interface a call needs is not held, and the HRESULT of a failing call.
// The wrapper is itself a lister of the archive's entries; its own OnListEntry does nothing, so
// a caller that wants the entries derives from it or passes a lister of its own.
#pragma once

#include <string>

#include "framework/base/comext/AtlExtSimpleUnknown.h"
#include "interfaces/ZEBUtilities.h"

class CZEBZipFileWrapper : public AtlExt::CSimpleIUnknownImpl<IZEBZipFileLister> {
 public:
  CZEBZipFileWrapper() = default;
  CZEBZipFileWrapper(const CZEBZipFileWrapper&) = delete;
  CZEBZipFileWrapper& operator=(const CZEBZipFileWrapper&) = delete;
  virtual ~CZEBZipFileWrapper() { Destroy(); }

  // Releases what was held, then asks for both interfaces; FALSE (and empty) unless the object
  // offers both.
  BOOL Attach(IUnknown* object);
  // A new "ZEB.ZipFile" from the utilities object; FALSE when it cannot be made.
  BOOL Create();
  void Destroy();
  BOOL IsValid() const { return m_pZip != nullptr; }

  // mode 1 opens read-only.
  void Open(const char* path, LONG mode);
  void ExtractFile(const char* member, const char* destination);
  void Close();
  // 1 while an archive is open, 0 otherwise.
  LONG IsOpen();
  LONG GetCount();
  void ExtractEntry(LONG index, const char* destination);
  // Lists every entry to the lister, or to this wrapper when none is given.
  void ListEntries(IZEBZipFileLister* lister = nullptr);

  // One entry of a listing: its index, name and folder flag. Does nothing here.
  virtual HRESULT OnListEntry(LONG /*index*/, const OLECHAR* /*name*/, BYTE /*folder*/) { return S_OK; }
  HRESULT OnFile(LONG index, BSTR name, BYTE folder) override { return OnListEntry(index, name, folder); }

  static constexpr const char* kClassName = "ZEB.ZipFile";

 private:
  DIZEBZipFile* Zip() const;
  IZEBZipFile* ZipExt() const;

  DIZEBZipFile* m_pZip = nullptr;
  IZEBZipFile* m_pZipExt = nullptr;
};
