// A component library for the dialog object wrapper tests: the stand-in utilities root object,
// which makes classes by their registered ProgID, and fakes of the GUI item settings dialog and
// the property sheet under the utility component's ProgIDs.
#include <string>

#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/FakeDialogObjects.h"
#include "interfaces/ZEBDialogs.h"
#include "platform/com/Bstr.h"

namespace {

// Sends lines to the sink of the object it was pointed at (nothing while it has none).
class Reporter {
 public:
  // Releases the old sink before asking the new object, so a null object, or one that does not
  // offer IFakeCallSink, leaves the reporter silent instead of still writing to the previous sink.
  void SetSink(IUnknown* object) {
    sink_.Reset();
    if (object) object->QueryInterface(IID_PPV_ARGS(&sink_));
  }
  void Report(const std::string& line) {
    // The Bstr is a temporary that lives until Record returns, so a sink that wants to keep the
    // line must copy it.
    if (sink_) sink_->Record(platform::Bstr(line).Get());
  }

 private:
  platform::ComPtr<IFakeCallSink> sink_;
};

// Lines reach the test only between Init and Cleanup, and only if the host offers the sink.
// Outside that span the methods still answer and still change the counts, which Cleanup does not
// reset.
class CFakePropSheet : public platform::ObjectRoot, public IZEBOlePropSheet {
 public:
  BEGIN_COM_MAP(CFakePropSheet)
    COM_INTERFACE_ENTRY(IZEBOlePropSheet)
  END_COM_MAP()

  HRESULT Init(IUnknown* host, IUnknown* storage) override {
    // The sink has to be set before the first Report, or the Init line itself would be lost.
    reporter_.SetSink(host);
    reporter_.Report(std::string("Init storage=") + (storage ? "yes" : "no"));
    return S_OK;
  }
  HRESULT Cleanup() override {
    // Reported while the sink is still set. Dropping it afterwards gives up the reference taken
    // from the host, so the two cannot keep each other alive.
    reporter_.Report("Cleanup");
    reporter_.SetSink(nullptr);
    return S_OK;
  }
  HRESULT SetStoragePointer(IUnknown* storage) override {
    reporter_.Report(std::string("SetStoragePointer ") + (storage ? "yes" : "no"));
    // A null storage is recorded first and then refused, so a test sees both the line and the
    // error. Init accepts a null storage.
    return storage ? S_OK : E_POINTER;
  }
  HRESULT SetObject(IUnknown*) override {
    // SetObject adds one to the count while SetObjects replaces it: SetObject, SetObjects with 3,
    // then SetObject gives 1, 3, 4.
    ++objects_;
    reporter_.Report("SetObject");
    return S_OK;
  }
  HRESULT SetObjects(ULONG count, IUnknown**) override {
    objects_ = static_cast<LONG>(count);
    reporter_.Report("SetObjects " + std::to_string(count));
    return S_OK;
  }
  HRESULT SetPages(ULONG count, GUID*) override {
    // Only the count is kept and reported; the GUID array is not read. A second call replaces the
    // count.
    pages_ = static_cast<LONG>(count);
    reporter_.Report("SetPages " + std::to_string(count));
    return S_OK;
  }
  HRESULT GetObjectCount(LONG* count) override {
    *count = objects_;
    return S_OK;
  }
  HRESULT GetPageCount(LONG* count) override {
    *count = pages_;
    return S_OK;
  }
  HRESULT SetWizardMode(BOOL wizard) override {
    reporter_.Report("SetWizardMode " + std::to_string(wizard));
    return S_OK;
  }
  // Leaves no line, so a test cannot see this call through the sink.
  HRESULT SetEnhancedModePPID(REFGUID) override { return S_OK; }
  HRESULT SetWizardBitmap(BSTR base64) override {
    reporter_.Report("SetWizardBitmap " + platform::BstrToUtf8(base64));
    return S_OK;
  }
  HRESULT SetSelectedNode(BSTR node) override {
    reporter_.Report("SetSelectedNode " + platform::BstrToUtf8(node));
    return S_OK;
  }
  HRESULT Show(HWND parent, BSTR caption, LONG* result) override {
    // The window is only tested for null: caption "Setup" without a window gives "Show Setup
    // without parent".
    reporter_.Report("Show " + platform::BstrToUtf8(caption) + (parent ? " with parent" : " without parent"));
    *result = static_cast<LONG>(kFakeSheetResult);
    return S_OK;
  }

 private:
  Reporter reporter_;
  LONG objects_ = 0, pages_ = 0;
};

class CFakeGUIItemUserDlg : public platform::ObjectRoot, public IZEBGUIItemUserSettingsDlg {
 public:
  BEGIN_COM_MAP(CFakeGUIItemUserDlg)
    COM_INTERFACE_ENTRY(IZEBGUIItemUserSettingsDlg)
  END_COM_MAP()

  HRESULT SetUserUserItemObj(IUnknown* item) override {
    // One object serves as both the user item and the source of the sink. Passing null clears
    // both, and later calls go unrecorded.
    item_ = item;
    reporter_.SetSink(item);
    return S_OK;
  }
  HRESULT GetUserItemObj(IUnknown** item) override { return item_.CopyTo(item); }
  HRESULT SetDebuggerEnabled(BOOL enabled) override {
    reporter_.Report("SetDebuggerEnabled " + std::to_string(enabled));
    return S_OK;
  }
  HRESULT SetHelpfilePath(BSTR path) override {
    reporter_.Report("SetHelpfilePath " + platform::BstrToUtf8(path));
    return S_OK;
  }
  HRESULT SetHelpContextId(ULONG id) override {
    reporter_.Report("SetHelpContextId " + std::to_string(id));
    return S_OK;
  }
  HRESULT ShowGUIItemUserSettingsDlg(HWND, BSTR text, LONG* result) override {
    // The line begins with "ShowDialog", not the method's own name, and the window is left out;
    // expected lines in tests have to match that.
    reporter_.Report("ShowDialog " + platform::BstrToUtf8(text));
    *result = kFakeDialogResult;
    return S_OK;
  }

 private:
  platform::ComPtr<IUnknown> item_;
  Reporter reporter_;
};

// Wrappers find these classes by ProgID, so the strings must match exactly what they ask for,
// including the spaces in the dialog's.
const platform::ClassEntry kClasses[] = {
    {.clsid = CLSID_FakeUtilities,
     .progId = "KRV.Utilities.4.5",
     .description = "KRV Utilities Class",
     .create = platform::CreatorOf<fakes::CFakeUtilities>},
    {.clsid = platform::MakeGuid("5B0E2C71-3D8A-4F6E-9C12-7A4B8E0D1F63"),
     .progId = "KRV.OLEPropSheet.4.5",
     .versionIndependentProgId = "KRV.OLEPropSheet",
     .description = "KRV Fake Property Sheet Class",
     .create = platform::CreatorOf<CFakePropSheet>},
    {.clsid = platform::MakeGuid("A4C93E08-61F7-4B2D-8E5A-0C7D2B9F4E16"),
     .progId = "ZEB GUI User Settings Dialog.4.5",
     .description = "ZEB Fake GUI User Settings Dialog Class",
     .create = platform::CreatorOf<CFakeGUIItemUserDlg>},
};

}  // namespace

KRV_COMPONENT_MODULE(kClasses)
