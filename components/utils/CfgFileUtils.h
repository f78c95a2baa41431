// "ZEB.CfgFileUtils": the target library (Targets.dat, a read-only data file, or Targets.zpp, a
// ZIP archive with a table of contents "toc.cfg"), the *.cfg files of a folder, filtered lists of
// both, extraction of a library entry into a file, and the lists of recently selected targets
// and browsed folders the target database keeps in the registry. Nothing is kept between calls:
// every call finds and opens the library anew.
#pragma once

#include <memory>
#include <string>

#include "components/utils/CfgFile.h"
#include "interfaces/ZEBCfgFile.h"

namespace krvutils {

// What the library handlers report to: folders and files, the files filtered.
class CCfgFileLister {
 public:
  virtual ~CCfgFileLister() = default;
  virtual void OpenFolder(const std::string& name);
  virtual void CloseFolder();
  // True when the file passed the filter and went to the sink.
  virtual bool AddFile(const std::string& name, const std::string& description);

 protected:
  // Holds one listing's sink and filter while it runs. A listing that a sink starts while
  // another one runs on this object gets its own, and the interrupted listing gets its own
  // back when the inner one ends.
  class Listing {
   public:
    Listing(CCfgFileLister& lister, IZEBCfgFileLister* sink);
    ~Listing();
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

   private:
    CCfgFileLister& lister_;
    platform::ComPtr<IZEBCfgFileLister> sink_;
    platform::ComPtr<IZEBCfgFileFilter> filter_;
    MfcExt::CPropMap filterMap_;
  };

  // Sets the filter from the argument; false when an object offers no IZEBCfgFileFilter.
  bool SetFilter(const VARIANT& filter);
  // A record passes: no filter, a record that could not be made, or the filter accepts it.
  bool Passes(const CCfgFileDesc* desc);

  platform::ComPtr<IZEBCfgFileLister> sink_;
  platform::ComPtr<IZEBCfgFileFilter> filter_;
  MfcExt::CPropMap filterMap_;
};

class CTargLibHandler {
 public:
  virtual bool Open(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;
  // Reports the entries; *count gets the number the handler counts.
  virtual void ListFiles(CCfgFileLister& lister, LONG* count) = 0;
  virtual bool ExtractFile(const std::string& name, const std::string& destination) = 0;
  virtual ~CTargLibHandler() = default;
};

// The library's path: "TargetsLibPath" of zeb.ini's key "Targbase" when that file exists, else
// Targets.dat or Targets.zpp in the installation folder; empty when there is none.
std::string FindTargetsLib();
// The handler of the library, opened; null when there is none or it does not open.
std::unique_ptr<CTargLibHandler> OpenTargetsLib();

class CoCfgFileUtils : public platform::ObjectRoot,
                       public platform::DispatchImpl<DIZEBCfgFileUtils>,
                       public IZEBCfgFileUtils,
                       public CCfgFileLister {
 public:
  BEGIN_COM_MAP(CoCfgFileUtils)
    COM_INTERFACE_ENTRY(DIZEBCfgFileUtils)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBCfgFileUtils)
  END_COM_MAP()

  // DIZEBCfgFileUtils
  HRESULT HasTargetsLib(VARIANT_BOOL* found) override;
  HRESULT GetTargetsLibPath(BSTR* path) override;
  HRESULT ExtractCfgFile(BSTR name, VARIANT_BOOL keepExisting, BSTR* destination, VARIANT_BOOL* done) override;
  HRESULT ListLibCfgFiles(VARIANT filter, DIZEBStringCollection** names) override;
  HRESULT ListCfgFiles(BSTR folder, VARIANT filter, DIZEBStringCollection** names) override;
  HRESULT GetTargetSelections(DIZEBStringCollection** names) override;
  HRESULT GetBrowsedFolders(DIZEBStringCollection** names) override;
  HRESULT OpenCfgFile(BSTR name, DIZEBCfgFile** file) override;
  // IZEBCfgFileUtils
  HRESULT ListLibCfgFiles(IZEBCfgFileLister* sink, VARIANT filter, LONG* count) override;
  HRESULT ListCfgFiles(BSTR folder, IZEBCfgFileLister* sink, VARIANT filter, LONG* count) override;
  HRESULT ListTargetSelections(IZEBCfgFileLister* sink, LONG* count) override;
  HRESULT ListBrowsedFolders(IZEBCfgFileLister* sink, LONG* count) override;

 private:
  // Lists into a new string collection through the listing call.
  template <class F>
  HRESULT Collect(DIZEBStringCollection** names, F&& list);
  HRESULT ListRecent(IZEBCfgFileLister* sink, LONG* count, const char* prefix,
                     HRESULT (IZEBCfgFileLister::*add)(BSTR));
  bool Extract(const std::string& name, bool keepExisting, std::string* destination);
};

}  // namespace krvutils
