// A stand-in for the utilities root object ("KRV.Utilities.4.5") for the tests of the
// configuration file utilities: the installation information gives the folders named by the
// environment (KRV_TEST_INSTALL_DIR for the installation folder, KRV_TEST_TARGETS_DIR for the
// targets folder), and "ZEB.ZipFile" is a stand-in archive until the zip object exists: any file
// is an archive whose members are the files of the folder beside it named after the archive
// with ".d" appended.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "framework/base/tests/FakeComponents.h"

namespace {

class CEnvInstInfo : public fakes::CFakeInstInfo {
 public:
  CEnvInstInfo() {
    if (const char* install = std::getenv("KRV_TEST_INSTALL_DIR")) paths["#0"] = install;
    if (const char* targets = std::getenv("KRV_TEST_TARGETS_DIR")) paths["#7"] = targets;
  }
};

class CFolderZip : public platform::ObjectRoot, public fakes::NoDispatch<DIZEBZipFile> {
 public:
  BEGIN_COM_MAP(CFolderZip)
    COM_INTERFACE_ENTRY(DIZEBZipFile)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBZipFile)
  END_COM_MAP()

  HRESULT IsOpen(LONG* open) override {
    *open = !folder_.empty();
    return *open ? S_OK : S_FALSE;
  }
  HRESULT Open(BSTR path, LONG) override {
    const std::string archive = platform::BstrToUtf8(path);
    if (!std::filesystem::is_regular_file(archive)) return E_FAIL;
    folder_ = archive + ".d";
    return S_OK;
  }
  HRESULT Close() override {
    folder_.clear();
    return S_OK;
  }
  HRESULT ExtractFile(BSTR member, BSTR destination) override {
    std::error_code ec;
    const std::string to = platform::BstrToUtf8(destination);
    std::filesystem::copy_file(folder_ + "/" + platform::BstrToUtf8(member), to,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return E_FAIL;
    ::chmod(to.c_str(), 0444);  // archives hand out read-only files
    return S_OK;
  }

 private:
  std::string folder_;
};

class CCfgUtilities : public fakes::CFakeUtilities {
 public:
  HRESULT CreateObject(VARIANT className, BSTR name, IUnknown** object) override {
    if (!object) return E_POINTER;
    const std::string cls = className.vt == VT_BSTR ? platform::BstrToUtf8(className.bstrVal) : std::string();
    if (cls == "ZEB.InstInfo") return Make<CEnvInstInfo>(object);
    if (cls == "ZEB.ZipFile") return Make<CFolderZip>(object);
    return fakes::CFakeUtilities::CreateObject(className, name, object);
  }

 private:
  template <class T>
  static HRESULT Make(IUnknown** object) {
    platform::ComPtr<T> made;
    HRESULT hr = platform::CreateInstance(&made);
    if (FAILED(hr)) return hr;
    *object = made->GetUnknown();
    (*object)->AddRef();
    return S_OK;
  }
};

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_FakeUtilities,
     .progId = "KRV.Utilities.4.5",
     .description = "KRV Utilities Class",
     .create = platform::CreatorOf<CCfgUtilities>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
