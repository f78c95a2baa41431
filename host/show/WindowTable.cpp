// krvhost's window table: the windows `krvhost show` knows by name (`show --list`), their openers,
// the program's about box and what the openers share. The openers hand their windows to the
// window host (WindowHost.h); the host's `show` finds them here.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/commands/ZEBDialogObjWrappers.h"
#include "host/HostRun.h"
#include "host/res/resource.h"
#include "host/show/ConnectWindow.h"
#include "host/show/DebugSystemWindow.h"
#include "host/show/DebuggerWindow.h"
#include "host/show/EditTargetWindow.h"
#include "host/show/FlashInfoWindow.h"
#include "host/show/JobWindow.h"
#include "host/show/LogWindow.h"
#include "host/show/MainWindow.h"
#include "host/show/MemoryWindow.h"
#include "host/show/TargetChoiceWindow.h"
#include "host/show/TargetManagerSession.h"
#include "host/show/WindowHost.h"
#include "host/show/ZircelWindows.h"
#include "interfaces/ZEBArmTrace.h"
#include "interfaces/ZEBCompSetup.h"
#include "interfaces/ZEBDialogs.h"
#include "interfaces/ZEBFileDlg.h"
#include "interfaces/ZEBGUIObject.h"
#include "interfaces/ZEBKorvan.h"
#include "interfaces/ZEBPllCalc.h"
#include "interfaces/ZEBUtilities.h"
#include "platform/com/Bstr.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"
#include "platform/core/Module.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Afx.h"

namespace krvhost {

namespace {

// ---------------------------------------------------------------- "about"

// krvhost's about box: the version texts of the running program.
class CKrvHostAboutBox : public CDialog {
 public:
  // The box is built from the program's own dialog template, and a null resource handle makes the
  // lookup independent of the module that holds this code. The texts are filled in later by
  // OnInitDialog, because the controls do not exist before then.
  explicit CKrvHostAboutBox(CWnd* parent) : CDialog(IDD_KRVHOST_ABOUT, parent) {
    m_hResource = nullptr;  // the program's resources, wherever this code was loaded from
  }

  // Reads the version block of the running executable, picks the string table of its first
  // translation and copies single strings from it into the controls. The base class call comes
  // first because SetDlgItemText needs the controls. Both exits return TRUE, which leaves the
  // initial focus to the dialog manager.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    const std::string path = platform::ExecutablePath();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSize(path.c_str(), &handle);
    // A size of 0 means the executable has no version block. The vector is then empty, and the
    // test below stops at size == 0 before anything reads it.
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfo(path.c_str(), handle, size, block.data())) {
      SetDlgItemText(IDC_ABOUT_PRODUCT, "(no version information)");
      return TRUE;
    }
    LPVOID value = nullptr;
    UINT length = 0;
    // The string table to use when the block names no translation: language 0409 and code page
    // 04B0, each as four hex digits. The eight digits and the terminating NUL fit the 16 bytes.
    char key[16] = "040904B0";
    // A translation entry is two WORDs, language then code page, hence the minimum of 4 bytes.
    // Only the first entry is used: the pair 0x0409, 0x04B0 becomes the key "040904B0". The entry
    // is copied out with memcpy, so its alignment inside the byte block does not matter.
    if (VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
      WORD pair[2];
      std::memcpy(pair, value, sizeof pair);
      std::snprintf(key, sizeof key, "%04X%04X", pair[0], pair[1]);
    }
    // Looks up one string by name in the chosen table. It captures `key` by reference, so it must
    // be called after the translation has been settled. A missing or empty entry gives an empty
    // string, which leaves its part of the label blank and does not fail the dialog.
    auto text = [&](const char* name) -> std::string {
      const std::string sub = std::string("\\StringFileInfo\\") + key + "\\" + name;
      LPVOID found = nullptr;
      UINT chars = 0;
      if (!VerQueryValue(block.data(), sub.c_str(), &found, &chars) || chars == 0) return "";
      // VerQueryValue answers a pointer into `block`, not a copy. The returned std::string takes
      // the text over, so it no longer depends on the block.
      return static_cast<const char*>(found);
    };
    SetDlgItemText(IDC_ABOUT_PRODUCT, (text("ProductName") + " " + text("ProductVersion")).c_str());
    SetDlgItemText(IDC_ABOUT_DESCRIPTION, text("FileDescription").c_str());
    SetDlgItemText(IDC_ABOUT_FILE_VERSION, (text("InternalName") + " version " + text("FileVersion")).c_str());
    SetDlgItemText(IDC_ABOUT_COMPANY, text("CompanyName").c_str());
    SetDlgItemText(IDC_ABOUT_COPYRIGHT, text("LegalCopyright").c_str());
    return TRUE;
  }
};

// No result pointer goes to ShowModal, so it does not matter which button ended the box: the exit
// code is 0 once it was shown, or the picture's with --shot.
int OpenAbout(WindowHost& host, const ShowRequest& request) {
  if (!request.args.empty()) {
    std::fprintf(stderr, "krvhost: show: about takes no arguments\n");
    return kExitUsage;
  }
  CKrvHostAboutBox box(CWnd::FromHandle(request.owner));
  return host.ShowModal([&] { return box.DoModal(); });
}

// ---------------------------------------------------------------- "msgbox"

// The suite's message dialog through the registered message box object.
int OpenMsgBox(WindowHost& host, const ShowRequest& request) {
  // Exactly one argument, so a message of several words has to be quoted in the shell. An empty
  // message is accepted here, unlike the empty arguments the other openers refuse.
  if (request.args.size() != 1) {
    std::fprintf(stderr, "krvhost: show: msgbox takes one argument, the message\n");
    return kExitUsage;
  }
  platform::ComPtr<IZEBMsgBox> box;
  if (FAILED(platform::CreateInstanceByProgId("KRV.MsgBox.4.5", &box))) {
    std::fprintf(stderr, "krvhost: show: KRV.MsgBox.4.5 could not be made (is krvutils registered?)\n");
    return kExitSetup;
  }
  // Made outside the lambda so that the text lives for as long as the dialog runs.
  const platform::Bstr text(request.args.front());
  return host.ShowModal([&]() -> INT_PTR {
    LONG result = 0;
    // ShowModal takes -1 as "was not shown" and turns it into kExitSetup, so a failed call must
    // not return `result`, which would still be 0 and pass for an answer. The button pressed is
    // returned but does not change the exit code.
    if (FAILED(box->Show(request.owner, text.Get(), nullptr, MB_OK | MB_ICONINFORMATION, &result))) return -1;
    return result;
  });
}

// ---------------------------------------------------------------- "property-sheet"

// The property pages of a registered object (by ProgID) in the suite's property sheet object.
int OpenPropertySheet(WindowHost& host, const ShowRequest& request) {
  // The empty ProgID is refused here, before any object is created, so that it counts as wrong
  // usage (kExitUsage) and not as a component that is not registered (kExitSetup).
  if (request.args.size() != 1 || request.args.front().empty()) {
    std::fprintf(stderr, "krvhost: show: property-sheet takes one argument, the ProgID of the object\n");
    return kExitUsage;
  }
  const std::string& progId = request.args.front();
  platform::ComPtr<IUnknown> object;
  if (FAILED(platform::CreateInstanceByProgId(progId.c_str(), &object))) {
    std::fprintf(stderr, "krvhost: show: %s could not be made (is it registered?)\n", progId.c_str());
    return kExitSetup;
  }
  // Two objects are needed: the one whose pages are shown, made above, and the suite's sheet that
  // shows them. They fail with separate messages because the first is the user's choice and the
  // second belongs to krvutils.
  CZEBOlePropSheetWrapper sheet;
  if (!sheet.Create()) {
    std::fprintf(stderr, "krvhost: show: %s could not be made (is krvutils registered?)\n",
                 CZEBOlePropSheetWrapper::kProgId);
    return kExitSetup;
  }
  return host.ShowModal([&]() -> INT_PTR {
    const unsigned long result = sheet.Show(request.owner, progId.c_str(), object.Get());
    // The sheet reports failure as 0xFFFFFFFF in an unsigned long. Where that type has 64 bits a
    // plain cast would give 4294967295 and not the -1 that ShowModal tests for, so the value is
    // mapped explicitly.
    return result == 0xFFFFFFFFu ? -1 : static_cast<INT_PTR>(result);
  });
}

// ---------------------------------------------------------------- the dialog objects

// The chosen file or component on stdout: 0; cancelled: 130.
int PrintChosen(HRESULT hr, const platform::Bstr& chosen, const char* name) {
  // Turns a dialog's HRESULT into the exit code and is the one place where a choice is printed.
  // Just S_OK counts as chosen. S_FALSE and E_INVALIDARG count as a cancel and print nothing;
  // other codes, success codes included, are reported as a failure with their hex value.
  if (hr == S_OK) {
    std::printf("%s\n", chosen.Utf8().c_str());
    return kExitDone;
  }
  if (hr == S_FALSE || hr == E_INVALIDARG) return kExitCancelled;
  std::fprintf(stderr, "krvhost: show: %s failed (0x%08X)\n", name, static_cast<unsigned>(hr));
  return kExitSetup;
}

// The interface type follows from the ComPtr passed in, so callers name only the ProgID. The
// message is already on stderr when this answers false: callers return their exit code without
// printing again.
template <class I>
bool MakeByProgId(const char* progId, platform::ComPtr<I>& object) {
  if (SUCCEEDED(platform::CreateInstanceByProgId(progId, &object))) return true;
  std::fprintf(stderr, "krvhost: show: %s could not be made (is krvutils registered?)\n", progId);
  return false;
}

// The scripts' open-file dialog: the chosen path on stdout.
int OpenCommonDialog(WindowHost&, const ShowRequest& request) {
  if (!request.args.empty()) {
    std::fprintf(stderr, "krvhost: show: common-dialog takes no arguments\n");
    return kExitUsage;
  }
  // The dialog is run directly and not through the host, so nothing here could take a picture. The
  // table enters this window with picture = false, and RunShow refuses --shot for it before the
  // opener is called.
  platform::ComPtr<DIZEBCommonDialog> dialog;
  if (!MakeByProgId("KRV.CommonDialog.4.5", dialog)) return kExitSetup;
  // The filter is a list of label and pattern pairs separated by '|' and ended by a double '|'. It
  // has to be set before ShowOpen, which runs the dialog.
  dialog->put_Filter(platform::Bstr("All files (*.*)|*.*||").Get());
  dialog->put_FailOnCancel(0);  // a cancel is the user's answer (S_FALSE), not a failure
  const HRESULT hr = dialog->ShowOpen();
  platform::Bstr name;
  // The name is read only after a choice. In the other cases it stays empty, and PrintChosen does
  // not look at it.
  if (hr == S_OK) dialog->get_FileName(&name);
  return PrintChosen(hr, name, "common-dialog");
}

// The storage file dialog in its save-as form: the chosen path on stdout; no file is made.
int OpenStorageFile(WindowHost&, const ShowRequest& request) {
  if (!request.args.empty()) {
    std::fprintf(stderr, "krvhost: show: storage-file takes no arguments\n");
    return kExitUsage;
  }
  // Like common-dialog this one runs without the host and has picture = false in the table. The
  // creator object is not made by ProgID directly but through the utilities object's CreateObject.
  platform::ComPtr<DIZEBUtilitiesEx> utilities;
  if (!MakeByProgId("KRV.Utilities.4.5", utilities)) return kExitSetup;
  platform::ComPtr<IUnknown> object;
  platform::ComPtr<IZEBLocalSettingsStorage> creator;
  // The order of the tests matters: the call must have succeeded and `object` must be set before
  // it can be asked for the interface. A failure at any of the three steps ends with the same
  // message.
  if (FAILED(utilities->CreateObject(platform::Variant("ZEB.LocalStgFileCreator.4.5"), platform::Bstr("").Get(),
                                     &object)) ||
      !object || FAILED(object->QueryInterface(IID_PPV_ARGS(&creator)))) {
    std::fprintf(stderr, "krvhost: show: ZEB.LocalStgFileCreator.4.5 could not be made\n");
    return kExitSetup;
  }
  // The identifier and the type list are handed over before the dialog is shown. In each type
  // string the label comes first and the extension after the '|'; the last entry has a label
  // alone.
  creator->SetStorageIdentifier(platform::Bstr("krvhost").Get());
  creator->AddStorageTypeString(5, platform::Bstr("Storage files|xml").Get());
  creator->AddStorageTypeString(4, platform::Bstr("Compound storage files|stg").Get());
  creator->AddStorageTypeString(0, platform::Bstr("All files").Get());
  LONG type = 0;
  platform::Bstr path;
  // `type` receives the file type the dialog answers and is not used further: only the path goes
  // to stdout.
  const HRESULT hr = creator->ShowFileDialogPath(2, request.owner, &type, &path);
  return PrintChosen(hr, path, "storage-file");
}

// The component browser over a kind of registered components (a key below the suite's machine
// key): the chosen ProgID on stdout.
int OpenComponentBrowser(WindowHost& host, const ShowRequest& request) {
  if (request.args.size() != 1 || request.args.front().empty()) {
    std::fprintf(stderr, "krvhost: show: component-browser takes one argument, the kind (a key below the suite's)\n");
    return kExitUsage;
  }
  platform::ComPtr<IZEBRegKeyBrowser> browser;
  if (!MakeByProgId("KRV.RegKeyBrowser.4.5", browser)) return kExitSetup;
  const std::string& kind = request.args.front();
  // The browser is given a key with a leading backslash, whether the user typed one or not: both
  // "Kind" and "\Kind" become "\Kind". Calling front() is allowed because an empty argument was
  // refused above.
  const platform::Bstr key(kind.front() == '\\' ? kind : "\\" + kind);
  // Declared outside the lambda because the HRESULT is needed after ShowModal, whose own answer
  // tells only whether the dialog ran.
  HRESULT hr = S_FALSE;
  platform::Bstr progId;
  const int code = host.ShowModal([&]() -> INT_PTR {
    hr = browser->Browse(key.Get(), nullptr, nullptr, 0, &progId);
    // A failed Browse is returned as IDCANCEL and not as -1. ShowModal then answers kExitDone and
    // PrintChosen reports the failure with its code; with -1 the user would only read that the
    // window was not shown.
    return hr == S_OK ? IDOK : IDCANCEL;
  });
  // With --shot the exit code belongs to the picture and the dialog was cancelled by the host, so
  // there is no choice to print.
  if (code != kExitDone || host.TakesShot()) return code;
  return PrintChosen(hr, progId, "component-browser");
}

// Connects the configuration's target as a job does; when that fails, the connection failure box
// over the run's error records (and the server's target interface): Retry connects again, Ignore
// and Exit end the run as a failed connection (4). A connection that succeeds ends with 0.
int OpenCantConnect(WindowHost& host, const ShowRequest& request) {
  if (!request.args.empty()) {
    std::fprintf(stderr, "krvhost: show: cant-connect takes no arguments\n");
    return kExitUsage;
  }
  if (request.config.empty()) {
    std::fprintf(stderr, "krvhost: show: cant-connect needs a target configuration (-t CFG or KRV_TARGET)\n");
    return kExitUsage;
  }
  Options options;
  options.config = request.config;
  options.quiet = true;
  // The box's own exit code is kept apart from the one WithServer answers, since with --shot the
  // picture decides and not the failed connection. `shown` records whether there was a box at all.
  int shotCode = kExitSetup;
  bool shown = false;
  // The job passed in does nothing, so a connection that succeeds ends at once with kExitDone. The
  // second callback is the one for a failed connection, and its answer says whether to connect
  // again.
  const int code = WithServer(
      options, [](DIZEBKorvan*) { return kExitDone; },
      [&](DIZEBKorvan* server, IZEBErrorInfoSink* errors) -> bool {
        platform::ComPtr<IZEBCantConnectBox> box;
        // Without the box nobody can ask for a retry, so the run ends. `shown` is still false
        // then, and the exit code is the one of the failed connection.
        if (!MakeByProgId("KRV.CantConnectBox.4.5", box)) return false;
        box->SetErrorSource(errors);
        platform::ComPtr<IZEBKorvan> korvan;
        platform::ComPtr<IUnknown> targIntf;
        // The target interface is an extra for the box: when there is no server, or it has no
        // target interface to give, the box is shown with the error records alone.
        if (server && SUCCEEDED(server->QueryInterface(IID_PPV_ARGS(&korvan))) &&
            SUCCEEDED(korvan->GetTargIntf(&targIntf)) && targIntf)
          box->SetTargetInterface(targIntf.Get());
        LONG result = 0;
        // Set before the dialog runs, so that with --shot a box that fails to appear still answers
        // through shotCode, which is kExitSetup in that case.
        shown = true;
        shotCode = host.ShowModal([&]() -> INT_PTR {
          if (FAILED(box->ShowDialog(request.owner, &result))) return -1;
          return result;
        });
        // Another attempt needs a box that was really shown and answered 1; every other answer
        // ends the run. With --shot the result is false whatever the box answered, otherwise a
        // target that stays away would bring up box after box.
        return !host.TakesShot() && shotCode == kExitDone && result == 1;
      });
  // With --shot and a box shown, the picture's code replaces that of the failed connection. When
  // the target connected at once no box came up, and `code` stands even with --shot.
  return shown && host.TakesShot() ? shotCode : code;
}

// ---------------------------------------------------------------- "pll"

// The PLL calculator dialog of a part ("ZEB.<PART>PllCalc") over the registers given as
// REGISTER=VALUE; after OK the calculator's registers on stdout, one "NAME=0xVALUE" a line.
int OpenPllCalc(WindowHost& host, const ShowRequest& request) {
  if (request.args.empty() || request.args.front().empty()) {
    std::fprintf(stderr, "krvhost: show: pll takes the part and REGISTER=VALUE settings\n");
    return kExitUsage;
  }
  platform::ComPtr<DIZEBUtilitiesEx> utilities;
  if (!MakeByProgId("KRV.Utilities.4.5", utilities)) return kExitSetup;
  // The part name is put in unchanged, so it has to be spelled as in the registered name: the
  // argument XY asks for "ZEB.XYPllCalc".
  const std::string className = "ZEB." + request.args.front() + "PllCalc";
  platform::ComPtr<IUnknown> object;
  platform::ComPtr<DIZEBPllCalc> calc;
  if (FAILED(utilities->CreateObject(platform::Variant(className.c_str()), platform::Bstr("").Get(), &object)) ||
      !object || FAILED(object->QueryInterface(IID_PPV_ARGS(&calc)))) {
    std::fprintf(stderr, "krvhost: show: %s could not be made\n", className.c_str());
    return kExitSetup;
  }
  VARIANT_BOOL has = VARIANT_FALSE;
  // A calculator without a dialog is answered as wrong usage, because the part was the user's
  // choice. This is tested before the settings are applied, so a bad setting is reported only for
  // a part that can be shown.
  if (calc->get_HasDialog(&has) != S_OK || has != VARIANT_TRUE) {
    std::fprintf(stderr, "krvhost: show: %s has no dialog\n", className.c_str());
    return kExitUsage;
  }
  // Starts at 1 because argument 0 is the part. The settings go to the calculator in the order
  // given, and the first bad one ends the run before the dialog is shown.
  for (size_t i = 1; i < request.args.size(); ++i) {
    const std::string& setting = request.args[i];
    const size_t eq = setting.find('=');
    char* end = nullptr;
    // A setting without '=' gets an empty text here, so the parsing below has something to read;
    // the test on `eq` then refuses it.
    const char* text = eq == std::string::npos ? "" : setting.c_str() + eq + 1;
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // The base is chosen by the 0x prefix alone and never left to strtoul, which would read a
    // leading zero as octal: R=0x20 gives 32, R=20 gives 20 and R=020 also gives 20.
    const unsigned long value = std::strtoul(hex ? text + 2 : text, &end, hex ? 16 : 10);
    VARIANT_BOOL taken = VARIANT_FALSE;
    // The parse tests come before SetValue, so only a well-formed setting reaches the calculator.
    // Refused are a missing '=' ("R"), an empty name ("=5"), trailing characters ("R=12z"), no
    // digits ("R=" or "R=0x", where `end` has not moved) and values over 32 bits.
    if (eq == std::string::npos || eq == 0 || !end || *end != '\0' || end == (hex ? text + 2 : text) ||
        value > 0xFFFFFFFFul ||
        calc->SetValue(platform::Variant(setting.substr(0, eq).c_str()), platform::Variant(static_cast<LONG>(value)),
                       &taken) != S_OK) {
      std::fprintf(stderr, "krvhost: show: pll: bad register setting '%s'\n", setting.c_str());
      return kExitUsage;
    }
  }
  VARIANT_BOOL confirmed = VARIANT_FALSE;
  const int code = host.ShowModal([&]() -> INT_PTR {
    if (FAILED(calc->ShowDialog(static_cast<LONG>(reinterpret_cast<intptr_t>(request.owner)), &confirmed))) return -1;
    return confirmed == VARIANT_TRUE ? IDOK : IDCANCEL;
  });
  if (code != kExitDone || host.TakesShot()) return code;
  // Closing the dialog without OK prints no registers and gives the cancel code, so that a script
  // can tell it from a confirmed calculation.
  if (confirmed != VARIANT_TRUE) return kExitCancelled;
  // Starts at 0, so if the count cannot be read the loop prints nothing.
  LONG count = 0;
  calc->get_RegisterCount(&count);
  for (LONG i = 0; i < count; ++i) {
    platform::Bstr name;
    platform::Variant value;
    // A register whose name or value cannot be read is left out and the others are still printed.
    // The values are fetched by index here, while the settings above were made by name.
    if (calc->GetRegisterName(i, &name) != S_OK || calc->GetValue(platform::Variant(i), &value) != S_OK) continue;
    // The cast to unsigned prints the bit pattern of the signed value: an lVal of -1 comes out as
    // 0xFFFFFFFF.
    std::printf("%s=0x%08X\n", name.Utf8().c_str(), static_cast<unsigned>(value.lVal));
  }
  return kExitDone;
}

// ---------------------------------------------------------------- "setup"

// The target interface setup of CFG as the flash server shows it (whatever family CFG's target
// interface or flash interface is): 0 when the setup changed, 1 otherwise.
int OpenTargetSetup(WindowHost& host, const ShowRequest& request) {
  if (!request.args.empty()) {
    std::fprintf(stderr, "krvhost: show: setup takes no arguments\n");
    return kExitUsage;
  }
  if (request.config.empty()) {
    std::fprintf(stderr, "krvhost: show: setup needs a target configuration (-t CFG or KRV_TARGET)\n");
    return kExitUsage;
  }
  // This route uses the server without connecting the target: Init reads in the configuration, the
  // standalone setup dialog runs, and Cleanup ends it.
  platform::ComPtr<DIZEBKorvan> server;
  if (!MakeByProgId("KRV.Korvan.4.5", server)) return kExitSetup;
  if (FAILED(server->Init(platform::Bstr(request.config).Get()))) {
    std::fprintf(stderr, "krvhost: show: setup: the server could not be initialised with %s\n", request.config.c_str());
    return kExitSetup;
  }
  LONG changed = 0;
  const int code = host.ShowModal([&]() -> INT_PTR {
    const HRESULT hr =
        server->ShowTargetSetupStandalone(static_cast<LONG>(reinterpret_cast<intptr_t>(request.owner)), &changed);
    // Three outcomes go into one number: a failed call becomes -1 (not shown), a changed setup
    // IDOK, an unchanged one IDCANCEL. The exit code below is taken from `changed`, not from this
    // answer.
    return FAILED(hr) ? -1 : (changed ? IDOK : IDCANCEL);
  });
  // Runs before any of the exit codes is decided, so the server is cleaned up as well when the
  // dialog failed or was only shown for a picture.
  server->Cleanup();
  if (code != kExitDone || host.TakesShot()) return code;
  return changed ? kExitDone : kExitJobFailed;
}

// ---------------------------------------------------------------- "triggers"

// A Cortex-A or Cortex-R core by the core type text (the Cortex target interface's own tests).
bool IsCortexARCoreType(const std::string& type) {
  // A search within the text, so the family matches whatever number follows: "CORTEXA9" is found,
  // "CORTEXM3" is not. The empty text of an unreadable configuration matches neither, which sends
  // the caller down the flash server's route.
  return type.find("CORTEXA") != std::string::npos || type.find("CORTEXR") != std::string::npos;
}

// The trigger dialog of a Cortex-A/R core, whose target interface refuses to clear the hardware
// debug registers that every halted connect clears: the target manager connects the core keeping it
// running, and the dialog (its breakpoint and watchpoint pages) edits the trigger setup for the run.
int OpenRunningCoreTriggerDialog(WindowHost& host, const ShowRequest& request, const std::string& workspacePath) {
  // Refused before the target is touched: this route has no flash server that could keep the
  // workspace, and ignoring the option would lose the user's settings without a word.
  if (!workspacePath.empty()) {
    std::fprintf(stderr,
                 "krvhost: show: triggers: %s has a Cortex-A/R core, which is connected running through the "
                 "target manager: --workspace (the flash server's) does not apply\n",
                 request.config.c_str());
    return kExitUsage;
  }
  // The session is declared before the interfaces taken from it. Locals are destroyed in reverse
  // order, so the dialog and the target interface are released before the session's destructor
  // disconnects the manager. Keep this order when adding further interfaces.
  CoreSession session;
  if (!session.Load(request)) return kExitSetup;
  platform::ComPtr<IDispatch> targIntf = session.MasterCore(request, true, "KeepRunning");
  // Nothing is printed here because MasterCore has already written its line, as has Load above.
  if (!targIntf) return kExitSetup;
  platform::ComPtr<IZEBTargIntfTriggerDlg> dialog;
  if (FAILED(targIntf->QueryInterface(IID_PPV_ARGS(&dialog))) || !dialog) {
    std::fprintf(stderr, "krvhost: show: triggers: the target interface of %s has no trigger dialog\n",
                 request.config.c_str());
    return kExitUsage;
  }
  LONG changed = 0;
  const int code = host.ShowModal([&]() -> INT_PTR {
    const HRESULT hr = dialog->ShowTriggerDialog(request.owner, &changed);
    return FAILED(hr) ? -1 : (changed ? IDOK : IDCANCEL);
  });
  if (code != kExitDone || host.TakesShot()) return code;
  return changed ? kExitDone : kExitJobFailed;
}

// The trigger dialog of CFG's target interface on the connected target (every family whose target
// interface offers IZEBTargIntfTriggerDlg). 0 when the trigger setup changed, 1 otherwise.
int OpenTriggerDialog(WindowHost& host, const ShowRequest& request) {
  // Stays empty when no --workspace was given, and an empty path means "no workspace" to both
  // routes below.
  std::string workspacePath;
  if (!TakesOnlyAWorkspace(request, workspacePath)) return kExitUsage;
  // The core type is read from the configuration, before any connection, because the two routes
  // connect differently. With no configuration the type is empty, and ShowServerTargIntfDialog
  // then reports that one is needed.
  if (IsCortexARCoreType(ConfiguredCoreType(request.config)))
    return OpenRunningCoreTriggerDialog(host, request, workspacePath);
  return ShowServerTargIntfDialog(host, request, workspacePath, IID_IZEBTargIntfTriggerDlg, "trigger dialog",
                                  [&](IUnknown* dialog, bool& confirmed) {
                                    LONG changed = 0;
                                    // The static_cast is valid only because
                                    // ShowServerTargIntfDialog obtained this pointer by querying
                                    // for the very IID passed above. The IID and the type in the
                                    // cast must be changed together.
                                    const HRESULT hr = static_cast<IZEBTargIntfTriggerDlg*>(dialog)->ShowTriggerDialog(
                                        request.owner, &changed);
                                    confirmed = changed != 0;
                                    return hr;
                                  });
}

// ---------------------------------------------------------------- "logwin"

// The command and log window (LogWindow.h); the job options given before `show` go to its jobs.
int OpenLogWindow(WindowHost& host, const ShowRequest& request) {
  if (!request.args.empty()) {
    std::fprintf(stderr, "krvhost: show: logwin takes no arguments (commands are typed in the window)\n");
    return kExitUsage;
  }
  // The window is made and owned by RunLogWindow, and the host enters through the callback:
  // host.Show returns once the frame is gone, or once its picture is taken. The configuration may
  // be empty here, as this opener does not insist on one.
  return RunLogWindow({request.config, request.jobOptions}, [&](HWND frame) { return host.Show(frame); });
}

// ---------------------------------------------------------------- "file-dialog"

// The configuration file dialog over the files of FOLDER: the chosen file on stdout after OK.
int OpenFileDialog(WindowHost& host, const ShowRequest& request) {
  if (request.args.size() != 1 || request.args.front().empty()) {
    std::fprintf(stderr, "krvhost: show: file-dialog takes one argument, the folder to browse\n");
    return kExitUsage;
  }
  platform::ComPtr<DIZEBFileDlg> dialog;
  if (!MakeByProgId("KRV.FileDlg.4.5", dialog)) return kExitSetup;
  // The folder and the choice of ini files are set before DoModal, which runs the dialog over
  // them.
  dialog->AddFolder(platform::Bstr(request.args.front()).Get());
  dialog->put_IniFiles(1);
  LONG chosen = 0;
  const int code = host.ShowModal([&]() -> INT_PTR {
    if (FAILED(dialog->DoModal(static_cast<LONGLONG>(reinterpret_cast<intptr_t>(request.owner)), &chosen))) return -1;
    return chosen != 0 ? IDOK : IDCANCEL;
  });
  if (code != kExitDone || host.TakesShot()) return code;
  // A cancel is taken out here, so the file name is asked for only after OK and PrintChosen can be
  // given a plain S_OK.
  if (chosen == 0) return kExitCancelled;
  platform::Bstr name;
  dialog->get_FileName(&name);
  return PrintChosen(S_OK, name, "file-dialog");
}

// ---------------------------------------------------------------- "gui-item"

// The GUI item settings of the view server SERVER (a GUI object filled from its registration):
// the values after OK on stdout.
int OpenGUIItem(WindowHost& host, const ShowRequest& request) {
  if (request.args.size() != 1 || request.args.front().empty()) {
    std::fprintf(stderr, "krvhost: show: gui-item takes one argument, the view server's name\n");
    return kExitUsage;
  }
  platform::ComPtr<DIZEBUtilitiesEx> utilities;
  if (!MakeByProgId("KRV.Utilities.4.5", utilities)) return kExitSetup;
  platform::ComPtr<IUnknown> made, object;
  platform::ComPtr<IZEBGUIObject> item;
  platform::ComPtr<IZEBGUIItemUserSettingsDlg> settings;
  // Two objects are made through the utilities object: the GUI item that holds the values and the
  // dialog that edits them. The chain stops at the first failure, so neither object is queried
  // before it is known to exist.
  if (FAILED(utilities->CreateObject(platform::Variant("ZEB.GUIObject.4.5"), platform::Bstr("").Get(), &made)) ||
      !made || FAILED(made->QueryInterface(IID_PPV_ARGS(&item))) ||
      FAILED(utilities->CreateObject(platform::Variant("ZEB GUI User Settings Dialog.4.5"), platform::Bstr("").Get(),
                                     &object)) ||
      !object || FAILED(object->QueryInterface(IID_PPV_ARGS(&settings)))) {
    std::fprintf(stderr, "krvhost: show: the GUI item settings could not be made (is krvutils registered?)\n");
    return kExitSetup;
  }
  // Anything but S_OK counts as an unknown view server, other success codes included. The item has
  // to be filled before it is given to the dialog, which would otherwise start from an empty one.
  if (item->InitFromViewSrvRegistry(platform::Bstr(request.args.front()).Get()) != S_OK) {
    std::fprintf(stderr, "krvhost: show: no view server named %s\n", request.args.front().c_str());
    return kExitSetup;
  }
  // The dialog is given the item itself, and the values printed at the end are read back from that
  // same item.
  settings->SetUserUserItemObj(item.Get());
  // Starts as a cancel, so a dialog that leaves it untouched prints no values.
  LONG answer = IDCANCEL;
  const int code = host.ShowModal([&]() -> INT_PTR {
    if (FAILED(settings->ShowGUIItemUserSettingsDlg(request.owner, platform::Bstr("").Get(), &answer))) return -1;
    return answer;
  });
  if (code != kExitDone || host.TakesShot()) return code;
  if (answer != IDOK) return kExitCancelled;
  // Takes the getter as a member pointer, so the five texts share one way of reading. A getter
  // that does not answer S_OK gives an empty string, and its line is still printed with nothing
  // after the '='.
  auto text = [&](HRESULT (IZEBGUIObject::*get)(BSTR*)) {
    platform::Bstr value;
    return (item.Get()->*get)(&value) == S_OK ? value.Utf8() : std::string();
  };
  // Both stay 0 when their getter fails, so the output keeps its seven lines in either case.
  ULONG menuCat = 0, toolbarCat = 0;
  item->GetMenuCat(&menuCat);
  item->GetToolbarCat(&toolbarCat);
  // The strings returned by text() are temporaries that live until the end of this whole
  // statement, which is what keeps their c_str() pointers valid during printf.
  std::printf(
      "Title=%s\nMenuString=%s\nMenuCat=%lu\nTooltipString=%s\nToolbarCat=%lu\nMessageString=%s\n"
      "Accelerator=%s\n",
      text(&IZEBGUIObject::GetTitle).c_str(), text(&IZEBGUIObject::GetMenuString).c_str(),
      static_cast<unsigned long>(menuCat), text(&IZEBGUIObject::GetTooltipString).c_str(),
      static_cast<unsigned long>(toolbarCat), text(&IZEBGUIObject::GetMessageString).c_str(),
      text(&IZEBGUIObject::GetAcceleratorString).c_str());
  return kExitDone;
}

}  // namespace

// Runs in a fixed order: load the workspace copy into the server, initialise, connect, show the
// dialog, release its interfaces, store the settings, disconnect, clean up, and last put the copy
// in place. Each failure undoes what was done up to that point. `request.config` must not be
// empty; `workspacePath` may be.
int ShowServerTargIntfDialog(WindowHost& host, const ShowRequest& request, const std::string& workspacePath, REFIID iid,
                             const char* what, const std::function<HRESULT(IUnknown* dialog, bool& confirmed)>& show) {
  const char* name = request.name.c_str();
  if (request.config.empty()) {
    std::fprintf(stderr, "krvhost: show: %s needs a target configuration (-t CFG or KRV_TARGET)\n", name);
    return kExitUsage;
  }
  platform::ComPtr<IZEBComponent> component;
  platform::ComPtr<DIZEBKorvan> server;
  if (!MakeByProgId("KRV.Korvan.4.5", server) || FAILED(server->QueryInterface(IID_PPV_ARGS(&component))))
    return kExitSetup;
  // Declared in this order because destruction runs backwards: on an early return the copy's file
  // is removed first, then the storage over it is let go, then the handler that opened it.
  CZEBStorageHandlerWrapper handler;
  CZEBStorageWrapper workspace;
  WorkspaceCopy copy;
  if (!workspacePath.empty()) {
    platform::ComPtr<IPersistZebStorage> persist;
    // Each step needs the one before: the copy must exist before a storage is opened on it, and
    // the storage must be open before the server loads it. This comes before Init, so the server
    // has the stored settings when it starts.
    if (!copy.Make(workspacePath) || !handler.Create() ||
        !handler.OpenFile(ZEBStorageIni, copy.Path().c_str(), TRUE, FALSE, workspace) ||
        FAILED(server->QueryInterface(IID_PPV_ARGS(&persist))) || persist->Load(workspace.GetUnknown()) != S_OK) {
      // Problem() has a text only when making the copy failed. For the later steps it is empty,
      // and the message ends without the colon.
      std::fprintf(stderr, "krvhost: show: %s: the workspace %s could not be opened%s%s\n", name, workspacePath.c_str(),
                   copy.Problem().empty() ? "" : ": ", copy.Problem().c_str());
      return kExitSetup;
    }
  }
  // Returning here leaves the user's workspace as it was: the settings were only ever opened in
  // the copy, and its destructor removes it.
  if (FAILED(server->Init(platform::Bstr(request.config).Get()))) {
    std::fprintf(stderr, "krvhost: show: %s: the server could not be initialised with %s\n", name,
                 request.config.c_str());
    return kExitSetup;
  }
  LONG connected = 0;
  // The call can succeed and still report no connection through `connected`, so both are tested.
  // From here on the server has been initialised, and each way out has to call Cleanup.
  if (FAILED(server->ConnectTarget(&connected)) || !connected) {
    std::fprintf(stderr, "krvhost: show: %s: the target could not be connected\n", name);
    server->Cleanup();
    return kExitSetup;
  }
  platform::ComPtr<IZEBKorvan> korvan;
  platform::ComPtr<IUnknown> targIntf, dialog;
  // The dialog is held as a plain IUnknown although it was queried with the caller's `iid`: this
  // function knows nothing of the interface, and `show` casts the pointer back to its real type.
  if (FAILED(server->QueryInterface(IID_PPV_ARGS(&korvan))) || FAILED(korvan->GetTargIntf(&targIntf)) || !targIntf ||
      FAILED(targIntf->QueryInterface(iid, reinterpret_cast<void**>(&dialog))) || !dialog) {
    std::fprintf(stderr, "krvhost: show: %s: the target interface of %s has no %s\n", name, request.config.c_str(),
                 what);
    // The target is connected by now, so this way out disconnects before it cleans up. The code is
    // kExitUsage because the configuration chosen has no such dialog.
    server->DisconnectTarget();
    server->Cleanup();
    return kExitUsage;
  }
  bool confirmed = false;
  // `confirmed` is kept outside the lambda because ShowModal's answer tells only that the dialog
  // ran. When `show` fails, the -1 wins over whatever it left in `confirmed`.
  const int code = host.ShowModal([&]() -> INT_PTR {
    const HRESULT hr = show(dialog.Get(), confirmed);
    return FAILED(hr) ? -1 : (confirmed ? IDOK : IDCANCEL);
  });
  // The interfaces of the target are released by hand here, since they would otherwise live until
  // the function returns, past the DisconnectTarget and Cleanup below.
  dialog = nullptr;
  targIntf = nullptr;
  korvan = nullptr;
  // What the dialog set goes to the workspace with the server's settings before it cleans up.
  if (workspace.IsValid()) StoreServerWorkspace(component.Get(), workspace);
  server->DisconnectTarget();
  server->Cleanup();
  // Committed only after Cleanup, when the server is done with its work. This happens whether or
  // not the dialog was confirmed, so a cancelled run replaces the workspace file as well.
  if (workspace.IsValid() && !copy.Commit(workspace)) {
    std::fprintf(stderr, "krvhost: show: %s: the workspace %s could not be written whole (%s): it is as it was\n", name,
                 workspacePath.c_str(), copy.Problem().c_str());
    // An earlier failure of the dialog or the picture keeps its own code; only a run that was good
    // so far turns into kExitJobFailed because of the workspace.
    return code != kExitDone ? code : kExitJobFailed;
  }
  if (code != kExitDone || host.TakesShot()) return code;
  // A dialog that was shown but not confirmed gives 1, so that a script can tell the two answers
  // apart by the exit code alone.
  return confirmed ? kExitDone : kExitJobFailed;
}

// The table is built on the first call and then shared. It is allocated and never deleted, so
// references to its entries stay valid until the process ends, even while static objects are being
// destroyed.
const std::vector<WindowEntry>& WindowTable() {
  static const auto* table = [] {
    // A new window needs just an entry here, in any position. The fourth field may be left out and
    // is then true; the two file dialogs that do not go through the host set it to false, which
    // makes RunShow refuse --shot for them.
    auto* t = new std::vector<WindowEntry>{
        {"about", "krvhost's version information", &OpenAbout},
        {"connect", "the target manager's connect dialog over the target of CFG", &OpenConnectWindow},
        {"edit-target", "the target configuration editor over CFG", &OpenEditTargetWindow},
        {"new-target", "the new-target wizard creating FILE", &OpenNewTargetWindow},
        {"choose-target", "the target selection control; prints the confirmed path", &OpenChooseTargetWindow},
        {"flash-info", "a flash module's information dialog on the target: [MODULE] index or name, default 0",
         &OpenFlashInfoWindow},
        {"flash-setup", "a flash module's setup sheet on the target: [MODULE] index or name, default 0",
         &OpenFlashSetupWindow},
        {"main", "the flash tool's main window on the target: [FILE] to load, --workspace INI for its settings",
         &OpenMainWindow},
        {"msgbox", "the suite's message dialog with the message TEXT", &OpenMsgBox},
        {"property-sheet", "the property pages of the registered object PROGID", &OpenPropertySheet},
        {"pll", "the PLL calculator of PART over REGISTER=VALUE settings; the registers on stdout after OK",
         &OpenPllCalc},
        {"common-dialog", "the scripts' open-file dialog; the chosen path on stdout", &OpenCommonDialog, false},
        {"component-browser", "the registered components of the kind KIND; the chosen ProgID on stdout",
         &OpenComponentBrowser},
        {"storage-file", "the storage file dialog (save as); the chosen path on stdout", &OpenStorageFile, false},
        {"file-dialog", "the configuration file dialog over the files of FOLDER; the chosen file on stdout",
         &OpenFileDialog},
        {"gui-item", "the GUI item settings of the view server SERVER; its values on stdout after OK", &OpenGUIItem},
        {"cant-connect", "connects the target; when that fails, the connection failure box (Retry connects again)",
         &OpenCantConnect},
        {"job", "the server's job dialog: program FILE, erase, verify FILE or checksum FILE on the target",
         &OpenJobWindow},
        {"setup", "the target interface setup of CFG; exit 0 when the setup changed, 1 otherwise", &OpenTargetSetup},
        {"triggers",
         "the trigger dialog of CFG's connected target ([--workspace INI] keeps the setup there; a Cortex-A/R "
         "core is connected running, without a workspace); exit 0 when it changed, 1 otherwise",
         &OpenTriggerDialog},
        {"logwin", "the command and log window: krvhost's jobs typed as commands, their lines in the log",
         &OpenLogWindow},
        {"debugger", "a host frame over CFG's connected target: the flash server's and the target interface's menus",
         &OpenDebuggerWindow},
        {"debug-system", "the debug-system window of the connected second-generation 32-bit target of CFG",
         &OpenDebugSystemWindow},
        {"traps",
         "the trap settings of CFG's connected second-generation 32-bit core ([--workspace INI] keeps them there); "
         "exit 0 after OK, 1 otherwise",
         &OpenTrapsWindow},
        {"suspend",
         "the peripheral suspend settings of CFG's connected 32-bit core (its modules named by \"Suspend\"; "
         "[--workspace INI] keeps them there)",
         &OpenSuspendWindow},
        {"zan-settings",
         "the device access settings of CFG's second-generation 32-bit core, in its target interface setup",
         &OpenZanSettingsWindow},
        {"pvx-channel",
         "Invoke PVX Channel on CFG's connected co-processor: the entered channel is started ([--workspace INI] "
         "keeps the channels entered there)",
         &OpenPvxChannelWindow},
        {"memview", "the target's memory from ADDRESS (--width N bytes a row, --cell 1|2|4 bytes, --period MS refresh)",
         &OpenMemoryWindow},
    };
    // Sorting here gives `show --list` its order independently of how the entries are written
    // above. RunShow searches from the front and takes the first match, so names have to be
    // unique.
    std::sort(t->begin(), t->end(), [](const WindowEntry& a, const WindowEntry& b) { return a.name < b.name; });
    return t;
  }();
  return *table;
}

}  // namespace krvhost
