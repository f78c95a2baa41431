// Throwing wrappers of the target configuration files (see ZEBWrapperBase.h for the rules): the
// configuration file object and "ZEB.CfgFileUtils". The utilities wrapper is itself the lister
// that its listing calls hand the utilities object; a derived class overrides the On... handlers
// to hear the folders, files, target selections and browsed folders.
//
//   class CBoardList : public CZEBCfgFileUtilsWrapper {
//     void OnAddFile(const char* name, const char* description) override { ... }
//   };
//   CBoardList boards;
//   if (boards.Create()) boards.ListLibCfgFiles("Architecture=ArchA");
#pragma once

#include <string>

#include "framework/base/comext/AtlExtSimpleUnknown.h"
#include "framework/header/ZEBWrapperBase.h"
#include "interfaces/ZEBCfgFile.h"

class CZEBCfgFileWrapper : public ZEBWrapperBase<DIZEBCfgFile> {
 public:
  // The file's signature test (not whether the wrapper holds a file).
  BOOL IsValid() const;
  BOOL GetPath(std::string& text) const;
  BOOL GetArchitecture(std::string& text) const;
  BOOL GetVendor(std::string& text) const;
  BOOL GetBoard(std::string& text) const;
  BOOL GetCfgName(std::string& text) const;
  BOOL GetDescription(std::string& text) const;
  BOOL GetFullDescription(std::string& text) const;
  BOOL OpenStorage(DIZEBStorage** storage) const;
};

class CZEBCfgFileUtilsWrapper : public ZEBWrapperBase<DIZEBCfgFileUtils>,
                                public AtlExt::CSimpleIUnknownImpl<IZEBCfgFileLister> {
 public:
  CZEBCfgFileUtilsWrapper() = default;
  // A copy holds its own reference; the direct interface is asked for again on first use.
  CZEBCfgFileUtilsWrapper(const CZEBCfgFileUtilsWrapper& other) : ZEBWrapperBase(other) {}
  CZEBCfgFileUtilsWrapper& operator=(const CZEBCfgFileUtilsWrapper& other);
  ~CZEBCfgFileUtilsWrapper() override { CZEBCfgFileUtilsWrapper::Detach(); }
  void Detach() override;

  // A new "ZEB.CfgFileUtils" from the utilities object; FALSE when it cannot be made.
  BOOL Create();

  // ---- the notifications of the listings; the base does nothing ----
  virtual void OnOpenFolder(const char* /*name*/) {}
  virtual void OnCloseFolder() {}
  virtual void OnAddFile(const char* /*name*/, const char* /*description*/) {}
  virtual void OnAddTargetSelection(const char* /*text*/) {}
  virtual void OnAddBrowsedFolder(const char* /*folder*/) {}

  // ---- the automation interface ----
  BOOL HasTargetsLib() const;
  // path is emptied first and takes the library's path when there is one.
  BOOL GetTargetsLibPath(std::string& path) const;
  // destination: in, where to write (empty: the targets folder); out, the file written.
  BOOL ExtractCfgFile(const char* name, BOOL keepExisting, std::string& destination) const;
  // filter: a property list such as "Vendor=V"; empty or null for none.
  BOOL ListLibCfgFiles(const char* filter, DIZEBStringCollection** names) const;
  BOOL ListCfgFiles(const char* folder, const char* filter, DIZEBStringCollection** names) const;
  BOOL GetTargetSelections(DIZEBStringCollection** names) const;
  BOOL GetBrowsedFolders(DIZEBStringCollection** names) const;
  BOOL OpenCfgFile(const char* name, DIZEBCfgFile** file) const;

  // ---- listings to this wrapper's handlers; each answers the count ----
  // filter: an object with IZEBCfgFileFilter, or a property list text.
  LONG ListLibCfgFiles(IUnknown* filter);
  LONG ListLibCfgFiles(const char* filter);
  LONG ListCfgFiles(const char* folder, IUnknown* filter);
  LONG ListCfgFiles(const char* folder, const char* filter);
  LONG ListTargetSelections();
  LONG ListBrowsedFolders();

  // ---- IZEBCfgFileLister: texts to the handlers; a handler's exception stays here ----
  HRESULT OpenFolder(BSTR name) override;
  HRESULT CloseFolder() override;
  HRESULT AddFile(BSTR name, BSTR description) override;
  HRESULT AddTargetSelection(BSTR text) override;
  HRESULT AddBrowsedFolder(BSTR folder) override;

  static constexpr const char* kClassName = "ZEB.CfgFileUtils";

 private:
  // The direct interface, asked for on first use; its refusal raises whatever the throw flag.
  IZEBCfgFileUtils* Direct();
  LONG Count(HRESULT (IZEBCfgFileUtils::*list)(IZEBCfgFileLister*, LONG*));

  IZEBCfgFileUtils* m_pUtils = nullptr;
};
