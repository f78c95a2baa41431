// A target configuration file: an ini file whose section "Main" carries a signature
// ("ZEB_TARGBASE_2.0" or "1.0"), the architecture, vendor and board, a category and description
// lines. CoCfgFile is the object over one file.
#pragma once

#include <string>

#include "components/utils/CfgFileDesc.h"
#include "interfaces/ZEBCfgFile.h"

namespace krvutils {

class CoCfgFile : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBCfgFile> {
 public:
  BEGIN_COM_MAP(CoCfgFile)
    COM_INTERFACE_ENTRY(DIZEBCfgFile)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  void SetPath(const std::string& path) { path_ = path; }

  HRESULT IsValid(VARIANT_BOOL* valid) override;
  HRESULT GetPath(BSTR* path) override;
  HRESULT GetArchitecture(BSTR* value) override { return GetMain("Architecture", value); }
  HRESULT GetVendor(BSTR* value) override { return GetMain("Vendor", value); }
  HRESULT GetBoard(BSTR* value) override { return GetMain("Board", value); }
  HRESULT GetCfgName(BSTR* value) override;
  HRESULT GetDescription(BSTR* value) override { return GetMain("Description", value); }
  HRESULT GetFullDescription(BSTR* value) override;
  HRESULT OpenStorage(DIZEBStorage** storage) override;

 private:
  HRESULT GetMain(const char* key, BSTR* value);
  // The text and S_OK when the file exists, else an empty text and S_FALSE.
  HRESULT Give(const std::string& text, BSTR* value);

  std::string path_;
};

}  // namespace krvutils
