// Test equipment for the target selection: a stand-in utilities root object ("KRV.Utilities.4.5")
// that makes a stand-in file dialog for "KRV.FileDlg.4.5" and hands every other class to
// krvutils's real root object (by its class id), and the stand-in dialog itself. The test scripts
// the dialog's DoModal and fires its events through the exported functions below.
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
// One script and context serve each dialog in the process, not one per dialog. With no script set,
// DoModal reports a cancel. The context is passed on untouched and not owned here, so it must
// outlive any DoModal that may use it.
Script g_script = nullptr;
void* g_context = nullptr;

// A null BSTR is COM's other way to write an empty string, so null and empty input end up the same
// in the stored settings and lists.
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
  HRESULT put_HelpButton(LONG on) override { return Flag("HelpButton", on); }
  HRESULT put_BrowseMode(LONG mode) override {
    // Kept as the number itself, not folded to 0 or 1 as Flag does, so a test can read back the
    // exact mode: 2 is stored as "2".
    settings["BrowseMode"] = std::to_string(mode);
    return S_OK;
  }
  HRESULT get_BrowseMode(LONG* mode) override {
    *mode = settings["BrowseMode"] == "1" ? 1 : 0;
    return S_OK;
  }
  HRESULT put_FileMask(BSTR pattern) override { return Set("FileMask", pattern); }
  HRESULT get_LastUsedCount(LONG* count) override { return Count(files, count); }
  HRESULT get_LastUsed(LONG index, BSTR* path) override { return Item(files, index, path); }
  HRESULT ClearLastUsed() override {
    files.clear();
    return S_OK;
  }
  HRESULT AddLastUsed(BSTR path) override {
    files.push_back(Utf8(path));
    return S_OK;
  }
  HRESULT get_FolderCount(LONG* count) override { return Count(folders, count); }
  HRESULT get_Folder(LONG index, BSTR* folder) override { return Item(folders, index, folder); }
  HRESULT ClearFolders() override {
    folders.clear();
    return S_OK;
  }
  HRESULT AddFolder(BSTR folder) override {
    folders.push_back(Utf8(folder));
    return S_OK;
  }
  HRESULT put_IniFiles(LONG on) override { return Flag("IniFiles", on); }
  HRESULT put_DescriptionSection(BSTR section) override { return Set("DescriptionSection", section); }
  HRESULT put_DescriptionKey(BSTR key) override { return Set("DescriptionKey", key); }
  HRESULT put_ShowDescriptions(LONG on) override { return Flag("ShowDescriptions", on); }
  HRESULT get_ShowDescriptions(LONG* on) override {
    *on = settings["ShowDescriptions"] == "1" ? 1 : 0;
    return S_OK;
  }
  HRESULT put_AllowNew(LONG on) override { return Flag("AllowNew", on); }
  HRESULT put_AllowCopy(LONG on) override { return Flag("AllowCopy", on); }
  HRESULT put_AllowEdit(LONG on) override { return Flag("AllowEdit", on); }
  HRESULT put_AllowRemove(LONG on) override { return Flag("AllowRemove", on); }
  HRESULT put_CopyTitle(BSTR title) override { return Set("CopyTitle", title); }
  HRESULT put_CopyFilter(BSTR filter) override { return Set("CopyFilter", filter); }
  HRESULT put_CopyDefExt(BSTR extension) override { return Set("CopyDefExt", extension); }
  // Shows no window and waits for no one: the script runs inside this call and plays the user. It
  // gets the dialog itself, so it can set a file name, read settings or fire events before its
  // answer becomes 1 or 0 in chosen.
  HRESULT DoModal(LONGLONG parent, LONG* chosen) override {
    // Stored before the script runs, so the script can already read the parent handle, as decimal
    // text.
    settings["Parent"] = std::to_string(parent);
    *chosen = g_script && g_script(this, g_context) ? 1 : 0;
    return S_OK;
  }
  HRESULT put_CheckSection(BSTR section) override { return Set("CheckSection", section); }
  HRESULT put_CheckKey(BSTR entry) override { return Set("CheckKey", entry); }
  HRESULT put_CheckValue(BSTR value) override { return Set("CheckValue", value); }
  HRESULT put_BrowseFromCurrentDir(LONG on) override { return Flag("BrowseFromCurrentDir", on); }

  // Keyed by property name without the put_ prefix, and public because the exported functions read
  // it. Reading with [] adds an empty entry for a name not yet set, so an unset flag reads as 0
  // and an unset text as empty.
  std::map<std::string, std::string> settings;
  // Entries keep the order they were added in, duplicates included, until the matching Clear call.
  std::vector<std::string> files, folders;
  platform::DispEventSource events{this, DIID__DZEBFileDlgEvents};

 private:
  HRESULT Set(const char* name, BSTR value) {
    settings[name] = Utf8(value);
    return S_OK;
  }
  HRESULT Flag(const char* name, LONG on) {
    // Any nonzero value counts as on, so both 1 and -1 (VARIANT_TRUE) are stored as "1".
    settings[name] = on != 0 ? "1" : "0";
    return S_OK;
  }
  static HRESULT Count(const std::vector<std::string>& list, LONG* count) {
    *count = static_cast<LONG>(list.size());
    return S_OK;
  }
  static HRESULT Item(const std::vector<std::string>& list, LONG index, BSTR* out) {
    // Indexes start at 0: with two entries, 0 and 1 are valid, while 2 and -1 give E_INVALIDARG
    // and leave out untouched.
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
      // QueryInterface takes the caller's own reference before the local pointer drops its one,
      // which keeps the dialog alive after return.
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
    // The result code is not kept: on failure real_ stays null, the calling method answers E_FAIL,
    // and the next call tries again. Once made, the object is reused, so names stored through
    // StoreObject are looked up in the same instance.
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

// The script DoModal runs: true chooses (the dialog's file name), false cancels.
extern "C" __attribute__((visibility("default"))) void FakeFileDlgSetScript(Script script, void* context) {
  g_script = script;
  g_context = context;
}

// A setting the database gave the dialog ("Title", "CheckValue", ...); empty when not given.
extern "C" __attribute__((visibility("default"))) int FakeFileDlgSetting(DIZEBFileDlg* dialog, const char* name,
                                                                        char* buffer, size_t size) {
  // The cast is unchecked, so the dialog must be one made by CFakeDlgUtilities.
  const std::string& value = static_cast<CFakeFileDlg*>(dialog)->settings[name];
  snprintf(buffer, size, "%s", value.c_str());
  // Returns the full length even when the copy was cut, so a caller can detect it: "Choose" with a
  // size of 4 yields "Cho" and returns 6.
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
    // For these events the sink writes its answer through this pointer into path. If none does,
    // path stays null and out receives an empty string.
    args[0].vt = VT_BSTR | VT_BYREF;
    args[0].pbstrVal = &path;
  } else {
    args[0].vt = VT_BSTR;
    args[0].bstrVal = platform::Bstr(second ? second : "").Detach();
  }
  DISPPARAMS params{args, nullptr, 2, 0};
  static const IID kNoIid{};
  // Stays S_FALSE when no sink offers IDispatch. With several sinks, the last one called decides
  // the answer.
  HRESULT answer = S_FALSE;
  fake->events.ForEachSink([&](IUnknown* sink) {
    platform::ComPtr<IDispatch> disp;
    if (SUCCEEDED(sink->QueryInterface(IID_PPV_ARGS(&disp))))
      answer = disp->Invoke(id, kNoIid, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  });
  if (out && size) snprintf(out, size, "%s", Utf8(path).c_str());
  SysFreeString(path);
  SysFreeString(args[1].bstrVal);
  // For events 2 and 6 the type also carries VT_BYREF, so this test skips them: their string is
  // path, already freed above.
  if (args[0].vt == VT_BSTR) SysFreeString(args[0].bstrVal);
  return answer;
}
