// The trace view of the view-server test library: registered by the library's control
// registration, created by its class identifier in a dialog through the window layer's control
// container, and driven through the interfaces a host uses: the view-server interface, the
// command target and storage persistence (the compound file judged by olefile).
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <string>

#include "framework/commands/tests/ViewSrvTestModule.h"
#include "framework/commands/tests/res-cmdui/cmdui.h"
#include "framework/commands/tests/res-viewsrv/viewsrv.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/core/Text.h"
#include "platform/registry/tests/RegistryFixture.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Ole.h"
#include "platform/ui/TestDriver.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TempDir.h"
#include "tests/support/OutsideTool.h"

namespace {

using platform::ComPtr;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

// Takes a control from a shared library through a host's whole course: load and register the
// library, create the control by class identifier in a modal dialog, use it, and close the dialog.
// SetUp does the loading, the registration and the enabling of the control container, which must
// all come before the dialog. The checks run in a responder while DoModal is at work, and they
// reach the control through its COM interfaces and its named properties. In the course of them a
// Depth value is saved to a compound file and loaded back.
const std::string kTraceModule = KRV_TEST_BIN_DIR "/ViewSrvTestModule.so";

class TraceHostDialog : public CDialog {
 public:
  TraceHostDialog() : CDialog(IDD_VSHOST_TEST) {}
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // Works once the class is registered and the control container is enabled, as SetUp has done.
    // The result is kept for the responder, where the test can assert it.
    made = m_view.CreateControl(CLSID_VsTraceView, nullptr, WS_VISIBLE | WS_TABSTOP, CRect(10, 30, 290, 170), this,
                                IDC_VSHOST_VIEW);
    return TRUE;
  }
  CWnd m_view;
  // Starts as FALSE, so the responder's assertion also fails if OnInitDialog never got as far as
  // creating the control.
  BOOL made = FALSE;
};

class TraceViewModule : public RegistryFixture {
 protected:
  void SetUp() override {
    // RTLD_LOCAL keeps the library's symbols out of the global scope, so its registration function
    // has to be fetched with dlsym.
    module_ = dlopen(kTraceModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    auto reg = reinterpret_cast<VsRegisterControlFn>(dlsym(module_, "VsRegisterControl"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(IDR_VS_CONTROL, IDS_VS_CONTROL, TRUE, "Trace view control"), S_OK);
    AfxEnableControlContainer();
  }
  void TearDown() override {
    // TearDown runs even when an assertion in SetUp has failed, and then there may be no library
    // to close.
    if (module_ != nullptr) dlclose(module_);
  }
  void* module_ = nullptr;
};

DISPID TraceDispId(IDispatch* dispatch, const char16_t* name) {
  // A failed lookup returns this value. EXPECT is used because ASSERT cannot leave a function that
  // returns a value.
  DISPID id = DISPID_UNKNOWN;
  // GetIDsOfNames takes its names as pointers to non-const text, hence the cast.
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << platform::Utf16ToUtf8(name);
  return id;
}

TEST_F(TraceViewModule, MadeByItsClassInADialogItAnswersTheHostAndKeepsItsSettings) {
  TempDir files;
  const std::string file = files / "trace.stg";
  TraceHostDialog dialog;
  // Set up before DoModal, which does not return until the dialog ends; the last step of the
  // lambda ends it.
  ScopedResponder responder([&](Responder& r) {
    ASSERT_TRUE(dialog.made);
    EXPECT_EQ(r.Item(IDC_VSHOST_VIEW).Hwnd(), dialog.m_view.m_hWnd);
    // A borrowed pointer that the test does not release; the references it needs are taken by the
    // queries below.
    IUnknown* control = dialog.m_view.GetControlUnknown();
    ASSERT_NE(control, nullptr);

    // One view-server interface under both identifiers, reaching the module's view server.
    ComPtr<IZebViewSrv> first, second;
    ASSERT_EQ(control->QueryInterface(IID_IZebViewSrv, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(control->QueryInterface(IID_IZebViewSrv2, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(first.Get(), second.Get());
    ComPtr<IStorage> hostStorage;
    ASSERT_EQ(StgCreateDocfile(platform::Bstr(files / "host.stg"),
                               STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &hostStorage),
              S_OK);
    ComPtr<IUnknown> debugServer;  // any object stands for the host's debug server
    ASSERT_EQ(control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&debugServer)), S_OK);
    // The view server keeps the host's storage reference it was given and gives it back on Cleanup.
    EXPECT_EQ(first->Init(debugServer.Get(), hostStorage.Detach()), S_OK);
    platform::Bstr text;
    EXPECT_EQ(first->GetTitle(&text), S_OK);
    EXPECT_EQ(platform::BstrToUtf8(text), "Trace");  // the module's own string
    EXPECT_EQ(first->GetVersion(&text), S_OK);
    EXPECT_EQ(platform::BstrToUtf8(text), "4.5.1");
    IUnknown* server = nullptr;
    EXPECT_EQ(first->GetDbgServer(&server), S_OK);  // the pointer as given, no reference added
    EXPECT_EQ(server, debugServer.Get());
    EXPECT_EQ(first->StoreSettings(), S_OK);

    // Commands over the control's map.
    ComPtr<IOleCommandTarget> commands;
    ASSERT_EQ(control->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(&commands)), S_OK);
    // The help request is refused although the command itself is enabled, as the last row shows.
    // Of the four calls this row alone may run the command.
    struct Case {
      DWORD id, option;
      HRESULT expected;
    } cases[] = {{kVsTraceRun, OLECMDEXECOPT_SHOWHELP, OLECMDERR_E_DISABLED},
                 {kVsTraceBare, 0, OLECMDERR_E_NOTSUPPORTED},
                 {kVsTraceOff, 0, OLECMDERR_E_DISABLED},
                 {kVsTraceRun, 0, S_OK}};
    for (const Case& c : cases)
      EXPECT_EQ(commands->Exec(&GUID_NULL, c.id, c.option, nullptr, nullptr), c.expected) << c.id;
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    // FALSE leaves the reference with the ComPtr, so the driver does not release it a second time.
    COleDispatchDriver driver(dispatch.Get(), FALSE);
    const DISPID depthId = TraceDispId(dispatch.Get(), u"Depth");
    LONG runs = 0;
    driver.GetProperty(TraceDispId(dispatch.Get(), u"Runs"), VT_I4, &runs);
    // The count is read back as a property of the control, and it shows that the three refused
    // commands did not run.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(commands->QueryStatus(nullptr, 1, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
    OLECMD status[] = {{kVsTraceRun, 0}, {kVsTraceOff, 0}};
    alignas(OLECMDTEXT) unsigned char raw[offsetof(OLECMDTEXT, rgwz) + 4 * sizeof(OLECHAR)] = {};
    auto* name = reinterpret_cast<OLECMDTEXT*>(raw);
    name->cmdtextf = OLECMDTEXTF_NAME;
    // Three characters fit beside the terminator, which gives the three letters expected below.
    name->cwBuf = 4;
    EXPECT_EQ(commands->QueryStatus(nullptr, 2, status, name), S_OK);
    EXPECT_EQ(status[0].cmdf, OLECMDF_SUPPORTED | OLECMDF_ENABLED);
    EXPECT_EQ(status[1].cmdf, OLECMDF_SUPPORTED);
    EXPECT_EQ(std::u16string(name->rgwz), u"ace");  // the text's end, cut to the buffer

    // Storage: an unchanged control writes nothing; a changed property comes back.
    ComPtr<IPersistStorage> persist;
    ASSERT_EQ(control->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&persist)), S_OK);
    {
      // The storage is opened for exclusive use, so this block closes it before the outside tool
      // reads the file.
      ComPtr<IStorage> storage;
      ASSERT_EQ(
          StgCreateDocfile(platform::Bstr(file), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
          S_OK);
      EXPECT_EQ(persist->IsDirty(), S_FALSE);
      ASSERT_EQ(persist->Save(storage.Get(), TRUE), S_OK);
      // Ends the save begun by the call before it; null means that the control is given no new
      // storage to go on with.
      ASSERT_EQ(persist->SaveCompleted(nullptr), S_OK);
      ASSERT_EQ(storage->Commit(0), S_OK);
    }
    if (krvtest::UseTool(HaveOlefile(), "olefile (python3-olefile)")) {
      // Streams and storages are both counted, so 0 means that the file has no entries of either
      // kind.
      EXPECT_EQ(CommandOutput("/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                              "print(len(o.listdir(streams=True, storages=True)))\" " +
                              file),
                "0\n");
    }
    // Setting the property through dispatch marks the control as changed by itself, as the next
    // check shows.
    driver.SetProperty(depthId, VT_I4, 4096);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    {
      ComPtr<IStorage> storage;
      // STGM_CREATE empties the file again, so whatever it lists afterwards was written by this
      // save.
      ASSERT_EQ(
          StgCreateDocfile(platform::Bstr(file), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
          S_OK);
      ASSERT_EQ(persist->Save(storage.Get(), TRUE), S_OK);
      ASSERT_EQ(persist->SaveCompleted(nullptr), S_OK);
      ASSERT_EQ(storage->Commit(0), S_OK);
    }
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    if (krvtest::UseTool(HaveOlefile(), "olefile (python3-olefile)")) {
      EXPECT_NE(CommandOutput("/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                              "print(o.listdir(streams=True, storages=True))\" " +
                              file),
                "[]\n");
    }
    // Moves the property away from the stored number, so that 4096 below can only come from Load.
    driver.SetProperty(depthId, VT_I4, 8);
    {
      ComPtr<IStorage> storage;
      ASSERT_EQ(StgOpenStorage(platform::Bstr(file), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage),
                S_OK);
      ASSERT_EQ(persist->Load(storage.Get()), S_OK);
    }
    LONG depth = 0;
    driver.GetProperty(depthId, VT_I4, &depth);
    EXPECT_EQ(depth, 4096);

    // Cleanup comes while the dialog is still open and the control is alive, and gives back the
    // storage handed over in Init.
    EXPECT_EQ(first->Cleanup(), S_OK);
    r.Shot("viewsrv_trace_host");
    ::EndDialog(r.Dialog(), IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // Shows that the checks in the responder were really reached; a dialog that ended without them
  // would give 0.
  EXPECT_EQ(responder.Calls(), 1);
  // With the dialog gone, its window object must no longer be tied to a control site.
  EXPECT_EQ(dialog.m_view.GetControlSite(), nullptr);
}

}  // namespace
