// Target configuration files (*.cfg, ini files whose section "Main" describes a board) and the
// target library they are shipped in (Targets.dat or Targets.zpp): the configuration file object
// and "ZEB.CfgFileUtils", with the lister and filter call-backs their callers implement.
#pragma once

#include "interfaces/ZEBStorage.h"
#include "interfaces/ZEBUtilities.h"

struct DIZEBCfgFile : IDispatch {
  // VARIANT_TRUE and S_OK when "Main"/"Signature" is ZEB_TARGBASE_2.0 or 1.0 (any case).
  virtual HRESULT IsValid(VARIANT_BOOL* valid) = 0;
  virtual HRESULT GetPath(BSTR* path) = 0;
  // The "Main" texts; S_FALSE and an empty text when the file does not exist.
  virtual HRESULT GetArchitecture(BSTR* value) = 0;
  virtual HRESULT GetVendor(BSTR* value) = 0;
  virtual HRESULT GetBoard(BSTR* value) = 0;
  virtual HRESULT GetCfgName(BSTR* value) = 0;
  virtual HRESULT GetDescription(BSTR* value) = 0;
  virtual HRESULT GetFullDescription(BSTR* value) = 0;
  // The whole file as an ini storage.
  virtual HRESULT OpenStorage(DIZEBStorage** storage) = 0;
};
KRV_INTERFACE_IID(DIZEBCfgFile, "4DEB0655-BDCD-42B2-8BC1-D18C1B78AB0B")
KRV_DISPATCH_TABLE(DIZEBCfgFile);

// Implemented by the caller of the listings.
struct IZEBCfgFileLister : IUnknown {
  virtual HRESULT OpenFolder(BSTR name) = 0;
  virtual HRESULT CloseFolder() = 0;
  // A library entry name and its description, or a folder file's full path and null.
  virtual HRESULT AddFile(BSTR name, BSTR description) = 0;
  virtual HRESULT AddTargetSelection(BSTR text) = 0;
  virtual HRESULT AddBrowsedFolder(BSTR folder) = 0;
};
KRV_INTERFACE_IID(IZEBCfgFileLister, "4E4EB1C5-BB25-430F-A642-0106619F5C93")

// Implemented by the caller: S_OK accepts a file, anything else rejects it.
struct IZEBCfgFileFilter : IUnknown {
  virtual HRESULT Accept(BSTR architecture, BSTR vendor, BSTR board) = 0;
};
KRV_INTERFACE_IID(IZEBCfgFileFilter, "5EA49E81-3421-492F-B93C-CA78E121CF9C")

// filter arguments: an object with IZEBCfgFileFilter, or a property list text such as
// "Architecture=X, Vendor=Y", or anything else for none.
struct DIZEBCfgFileUtils : IDispatch {
  virtual HRESULT HasTargetsLib(VARIANT_BOOL* found) = 0;
  virtual HRESULT GetTargetsLibPath(BSTR* path) = 0;
  // destination (in and out): empty for the targets folder, a folder (ending in a separator),
  // or a file.
  virtual HRESULT ExtractCfgFile(BSTR name, VARIANT_BOOL keepExisting, BSTR* destination, VARIANT_BOOL* done) = 0;
  virtual HRESULT ListLibCfgFiles(VARIANT filter, DIZEBStringCollection** names) = 0;
  virtual HRESULT ListCfgFiles(BSTR folder, VARIANT filter, DIZEBStringCollection** names) = 0;
  virtual HRESULT GetTargetSelections(DIZEBStringCollection** names) = 0;
  virtual HRESULT GetBrowsedFolders(DIZEBStringCollection** names) = 0;
  virtual HRESULT OpenCfgFile(BSTR name, DIZEBCfgFile** file) = 0;
};
KRV_INTERFACE_IID(DIZEBCfgFileUtils, "5ED187FF-BA4D-4143-911A-0C19349DB912")
KRV_DISPATCH_TABLE(DIZEBCfgFileUtils);

struct IZEBCfgFileUtils : IUnknown {
  virtual HRESULT ListLibCfgFiles(IZEBCfgFileLister* sink, VARIANT filter, LONG* count) = 0;
  virtual HRESULT ListCfgFiles(BSTR folder, IZEBCfgFileLister* sink, VARIANT filter, LONG* count) = 0;
  virtual HRESULT ListTargetSelections(IZEBCfgFileLister* sink, LONG* count) = 0;
  virtual HRESULT ListBrowsedFolders(IZEBCfgFileLister* sink, LONG* count) = 0;
};
KRV_INTERFACE_IID(IZEBCfgFileUtils, "6CB1F6B9-A61B-4AD4-A180-35AD93AC4047")

// Class identifiers in krvutils's class table ("ZEB.CfgFileUtils", "ZEB.StringCollection").
KRV_DEFINE_GUID(CLSID_CoCfgFileUtils, "C6F4D3F9-C933-4526-9EA6-E7A742161EF6");
KRV_DEFINE_GUID(CLSID_CoZEBStringCollection, "8DF26586-ACA5-4B66-B121-EFEAF9AE39E0");
