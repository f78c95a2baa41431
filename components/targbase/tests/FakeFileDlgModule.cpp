// Test equipment for the target selection: a stand-in utilities root object ("KRV.Utilities.4.5")
// that makes a stand-in file dialog for "KRV.FileDlg.4.5" and hands every other class to
// krvutils's real root object (by its class id), and the stand-in dialog itself. The test scripts
// the dialog's ShowModal and fires its events through the exported functions below.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "interfaces/ZEBFileDlg.h"
#include "interfaces/ZEBUtilities.h"
#include "platform/com/Com.h"
#include "platform/com/Module.h"
#include "platform/com/Runtime.h"

namespace {

KRV_DEFINE_GUID(CLSID_FakeDlgUtilities, "6B1D2C3E-4F50-4A61-8B72-9C83D4E5F601");
KRV_DEFINE_GUID(CLSID_RealUtilities, "45558F3F-274A-4BE1-A136-684247D6694F");

template <class I>
class NoDispatch : public platform::NoTypeInfo<I> {
 public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

using Script = bool (*)(DIZEBFileDlg* dialog, void* context);
Script g_script = nullptr;
void* g_context = nullptr;

std::string Utf8(BSTR b) { return b ? platform::BstrToUtf8(b) : std::string(); }

class CFakeFileDlg : public platform::ObjectRoot,
                     public NoDispatch<DIZEBFileDlg>,
                     public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CFakeFileDlg)
    COM_INTERFACE_ENTRY(DIZEBFileDlg)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBFileDlg)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  HRESULT put_FileName(BSTR name) override { return Set("FileName", name); }
  HRESULT get_FileName(BSTR* name) override { return platform::Bstr(settings["FileName"]).CopyTo(name); }
  HRESULT put_Title(BSTR title) override { return Set("Title", title); }
  HRESULT put_BrowseMode(LONG mode) override {
    settings["BrowseMode"] = std::to_string(mode);
    return S_OK;
  }
  HRESULT get_BrowseMode(LONG* mode) override {
    *mode = settings["BrowseMode"] == "1" ? 1 : 0;
    return S_OK;
  }
  HRESULT put_FilePattern(BSTR pattern) override { return Set("FilePattern", pattern); }
  HRESULT get_RecentFileCount(LONG* count) override { return Count(files, count); }
  HRESULT get_RecentFile(LONG index, BSTR* path) override { return Item(files, index, path); }
  HRESULT ClearRecentFiles() override {
    files.clear();
    return S_OK;
  }
  HRESULT AddRecentFile(BSTR path) override {
    files.push_back(Utf8(path));
    return S_OK;
  }
  HRESULT get_BrowsedFolderCount(LONG* count) override { return Count(folders, count); }
  HRESULT get_BrowsedFolder(LONG index, BSTR* folder) override { return Item(folders, index, folder); }
  HRESULT ClearBrowsedFolders() override {
    folders.clear();
    return S_OK;
  }
  HRESULT AddBrowsedFolder(BSTR folder) override {
    folders.push_back(Utf8(folder));
    return S_OK;
  }
  HRESULT put_DescriptionsAvailable(VARIANT_BOOL on) override { return Flag("DescriptionsAvailable", on); }
  HRESULT put_ShowDescriptions(VARIANT_BOOL on) override { return Flag("ShowDescriptions", on); }
  HRESULT get_ShowDescriptions(VARIANT_BOOL* on) override {
    *on = settings["ShowDescriptions"] == "1" ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_NewEnabled(VARIANT_BOOL on) override { return Flag("NewEnabled", on); }
  HRESULT put_CopyEnabled(VARIANT_BOOL on) override { return Flag("CopyEnabled", on); }
  HRESULT put_EditEnabled(VARIANT_BOOL on) override { return Flag("EditEnabled", on); }
  HRESULT put_RemoveEnabled(VARIANT_BOOL on) override { return Flag("RemoveEnabled", on); }
  HRESULT put_NewFileTitle(BSTR title) override { return Set("NewFileTitle", title); }
  HRESULT put_FileFilter(BSTR filter) override { return Set("FileFilter", filter); }
  HRESULT put_DefaultExtension(BSTR extension) override { return Set("DefaultExtension", extension); }
  HRESULT ShowModal(HWND, VARIANT_BOOL* chosen) override {
    *chosen = g_script && g_script(this, g_context) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_SignatureSection(BSTR section) override { return Set("SignatureSection", section); }
  HRESULT put_SignatureEntry(BSTR entry) override { return Set("SignatureEntry", entry); }
  HRESULT put_SignatureValue(BSTR value) override { return Set("SignatureValue", value); }
  HRESULT put_StartInCurrentFolder(VARIANT_BOOL on) override { return Flag("StartInCurrentFolder", on); }

  std::map<std::string, std::string> settings;
  std::vector<std::string> files, folders;
  platform::DispEventSource events{this, DIID__DZEBFileDlgEvents};

 private:
  HRESULT Set(const char* name, BSTR value) {
    settings[name] = Utf8(value);
    return S_OK;
  }
  HRESULT Flag(const char* name, VARIANT_BOOL on) {
    settings[name] = on == VARIANT_TRUE ? "1" : "0";
    return S_OK;
  }
  static HRESULT Count(const std::vector<std::string>& list, LONG* count) {
    *count = static_cast<LONG>(list.size());
    return S_OK;
  }
  static HRESULT Item(const std::vector<std::string>& list, LONG index, BSTR* out) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return E_INVALIDARG;
    return platform::Bstr(list[index]).CopyTo(out);
  }
};

// Makes the stand-in dialog; every other class comes from krvutils's real root object.
class CFakeDlgUtilities : public platform::ObjectRoot, public NoDispatch<DIZEBUtilities> {
 public:
  BEGIN_COM_MAP(CFakeDlgUtilities)
    COM_INTERFACE_ENTRY(DIZEBUtilities)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBUtilities)
  END_COM_MAP()

  HRESULT GetVersion(BSTR* text) override { return Real() ? real_->GetVersion(text) : E_FAIL; }
  HRESULT CreateObject(VARIANT className, BSTR name, IUnknown** object) override {
    if (className.vt == VT_BSTR && Utf8(className.bstrVal) == "KRV.FileDlg.4.5") {
      platform::ComPtr<CFakeFileDlg> dialog;
      const HRESULT hr = platform::CreateInstance(&dialog);
      return FAILED(hr) ? hr : dialog->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    }
    return Real() ? real_->CreateObject(className, name, object) : E_FAIL;
  }
  HRESULT GetObject(BSTR name, VARIANT className, IUnknown** object) override {
    return Real() ? real_->GetObject(name, className, object) : E_FAIL;
  }
  HRESULT StoreObject(BSTR name, IUnknown* object) override {
    return Real() ? real_->StoreObject(name, object) : E_FAIL;
  }
  HRESULT RemoveObject(BSTR name) override { return Real() ? real_->RemoveObject(name) : E_FAIL; }

 private:
  // krvutils's root object, made on first need (krvutils may be registered later).
  bool Real() {
    if (!real_) CoCreateInstance(CLSID_RealUtilities, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&real_));
    return real_ != nullptr;
  }

  platform::ComPtr<DIZEBUtilities> real_;
};

const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_FakeDlgUtilities,
     .progId = "KRV.Utilities.4.5",
     .description = "KRV Utilities Class",
     .create = platform::CreatorOf<CFakeDlgUtilities>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)

// The script ShowModal runs: true chooses (the dialog's file name), false cancels.
extern "C" __attribute__((visibility("default"))) void FakeFileDlgSetScript(Script script, void* context) {
  g_script = script;
  g_context = context;
}

// A setting the database gave the dialog ("Title", "SignatureValue", ...); empty when not given.
extern "C" __attribute__((visibility("default"))) int FakeFileDlgSetting(DIZEBFileDlg* dialog, const char* name,
                                                                        char* buffer, size_t size) {
  const std::string& value = static_cast<CFakeFileDlg*>(dialog)->settings[name];
  snprintf(buffer, size, "%s", value.c_str());
  return static_cast<int>(value.size());
}

// Fires event id with a name argument (and a second text for the copy event, or an out path for
// 2 and 6); the sinks' answer; the out path is copied to `out`.
extern "C" __attribute__((visibility("default"))) HRESULT FakeFileDlgFire(DIZEBFileDlg* dialog, DISPID id,
                                                                         const char* name, const char* second,
                                                                         char* out, size_t size) {
  auto* fake = static_cast<CFakeFileDlg*>(dialog);
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  BSTR path = nullptr;
  // Arguments are passed last first.
  args[1].vt = VT_BSTR;
  args[1].bstrVal = platform::Bstr(name).Detach();
  if (id == 2 || id == 6) {
    args[0].vt = VT_BSTR | VT_BYREF;
    args[0].pbstrVal = &path;
  } else {
    args[0].vt = VT_BSTR;
    args[0].bstrVal = platform::Bstr(second ? second : "").Detach();
  }
  DISPPARAMS params{args, nullptr, 2, 0};
  static const IID kNoIid{};
  HRESULT answer = S_FALSE;
  fake->events.ForEachSink([&](IUnknown* sink) {
    platform::ComPtr<IDispatch> disp;
    if (SUCCEEDED(sink->QueryInterface(IID_PPV_ARGS(&disp))))
      answer = disp->Invoke(id, kNoIid, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  });
  if (out && size) snprintf(out, size, "%s", Utf8(path).c_str());
  SysFreeString(path);
  SysFreeString(args[1].bstrVal);
  if (args[0].vt == VT_BSTR) SysFreeString(args[0].bstrVal);
  return answer;
}
