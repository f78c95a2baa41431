// The device access setup: ITargIntfZanSetup over a small stand-in for the target interface
// object, the dialog's data rules and what ShowZanSetupDialog stores back.
#include <gtest/gtest.h>

#include <string>

#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/TestAnswers.h"
#include "zan/include/ZanProtocol.h"

namespace {

using platform::Bstr;
using platform::ComPtr;
using hostfakes::Make;

// Exercises the setup at three levels: the COM interface on a small host object, the dialog's
// rules as plain data, and the real window worked by a scripted responder. The settings live in
// the host. ShowZanSetupDialog fills a CZanSetupDlg from them, runs it and writes the fields back
// only when the run ends with IDOK. A test can replace that run through m_runZanSetupDialog, or
// leave it and let a ScopedResponder click. Results are read through Copy(), the same snapshot a
// client gets.
KRV_DEFINE_GUID(kSetupTestComponent, "8E2C4B19-6A3D-4F57-B1E0-7C9D2A4F6B13");

// What the target interface object brings to the setup interface: its identity and a
// diagnostic helper.
class CSetupHost : public platform::ObjectRoot, public TargIntfZanSetupImpl<CSetupHost> {
 public:
  BEGIN_COM_MAP(CSetupHost)
    COM_INTERFACE_ENTRY(ITargIntfZanSetup)
  END_COM_MAP()

  CZEBDiagHelper* GetZanDiagHelper() { return &diag; }
  // Owned by the host. GetZanDiagHelper hands out its address, so that pointer must not outlive
  // the host.
  CZEBDiagHelper diag{&kSetupTestComponent};
};

// Takes ownership of the string: it converts, then frees, so each BSTR from a getter may be passed
// here only once.
std::string Text(BSTR b) {
  std::string s = platform::BstrToUtf8(b);
  SysFreeString(b);
  return s;
}

TEST(ZanSetupInterface, SetsAndGetsEverySetting) {
  ComPtr<CSetupHost> host = Make<CSetupHost>();
  ComPtr<ITargIntfZanSetup> setup;
  ASSERT_EQ(host->QueryInterface(IID_ITargIntfZanSetup, reinterpret_cast<void**>(setup.GetAddressOf())), S_OK);
  EXPECT_EQ(setup->SetZanApiPath(Bstr(u"/opt/zan/zan_api.so")), S_OK);
  EXPECT_EQ(setup->SetHostName(Bstr(u"probehost")), S_OK);
  EXPECT_EQ(setup->SetServerPath(Bstr(u"servers/LOMA/LOMA")), S_OK);
  BSTR text = nullptr;
  EXPECT_EQ(setup->GetZanApiPath(&text), S_OK);
  EXPECT_EQ(Text(text), "/opt/zan/zan_api.so");
  // `text` still holds the pointer that Text() has just freed, so the getter has to overwrite it
  // without reading or freeing the old value.
  setup->GetHostName(&text);
  EXPECT_EQ(Text(text), "probehost");
  setup->GetServerPath(&text);
  EXPECT_EQ(Text(text), "servers/LOMA/LOMA");
  EXPECT_EQ(setup->SetHostName(nullptr), S_OK);  // null empties
  setup->GetHostName(&text);
  EXPECT_EQ(Text(text), "");

  // Member pointers let one loop check each setter with its own query, so a pair wired to the
  // wrong setting shows up.
  struct Flag {
    HRESULT (ITargIntfZanSetup::*set)(BOOL);
    HRESULT (ITargIntfZanSetup::*query)();
  } flags[] = {{&ITargIntfZanSetup::SetTryStartServer, &ITargIntfZanSetup::IsTryStartServer},
               {&ITargIntfZanSetup::SetStopServerOnExit, &ITargIntfZanSetup::IsStopServerOnExit},
               {&ITargIntfZanSetup::SetRemoveServerLog, &ITargIntfZanSetup::IsRemoveServerLog}};
  for (const auto& f : flags) {
    // S_FALSE is a success code too, so the answer is compared exactly; SUCCEEDED() would not tell
    // off from on.
    EXPECT_EQ(((*setup).*f.query)(), S_FALSE);
    EXPECT_EQ(((*setup).*f.set)(TRUE), S_OK);
    EXPECT_EQ(((*setup).*f.query)(), S_OK);
  }
  struct Number {
    HRESULT (ITargIntfZanSetup::*set)(LONG);
    HRESULT (ITargIntfZanSetup::*get)(LONG*);
    LONG initial;
  } numbers[] = {{&ITargIntfZanSetup::SetServerSelection, &ITargIntfZanSetup::GetServerSelection, -1},
                 {&ITargIntfZanSetup::SetPortType, &ITargIntfZanSetup::GetPortType, 0},
                 {&ITargIntfZanSetup::SetPortSelection, &ITargIntfZanSetup::GetPortSelection, 0}};
  for (const auto& n : numbers) {
    // 77 matches none of the initial values (-1, 0, 0), so a getter that returns S_OK without
    // writing fails the next check.
    LONG v = 77;
    EXPECT_EQ(((*setup).*n.get)(&v), S_OK);
    EXPECT_EQ(v, n.initial);
    // 3 differs from each initial value, and the port type stored here is read again from the copy
    // at the end.
    EXPECT_EQ(((*setup).*n.set)(3), S_OK);
    ((*setup).*n.get)(&v);
    EXPECT_EQ(v, 3);
    // A null out pointer is accepted with S_OK and must not be written through.
    EXPECT_EQ(((*setup).*n.get)(nullptr), S_OK);
  }
  // What a family hands its client.
  const CZanSetupData copy = host->Copy();
  EXPECT_EQ(copy.GetZanApiPath(), "/opt/zan/zan_api.so");
  // The host name was emptied above, and an empty name counts as the local host.
  EXPECT_TRUE(copy.IsLocalHost());
  EXPECT_EQ(copy.GetPortType(), 3);
}

// Three runs on one host: not shown, ended with OK, ended with Cancel. Each run starts from what
// the one before left stored.
TEST(ZanSetupInterface, DialogAnswersNotShownAndStoresBackOnlyAfterOk) {
  ComPtr<CSetupHost> host = Make<CSetupHost>();
  host->SetZanApiPath(Bstr(u"/nonexistent/zan_api.so"));
  host->SetHostName(Bstr(u"probehost"));
  host->SetServerPath(Bstr(u"SERVERS/loma/LOMA"));
  host->SetPortType(ZAN_PORT_USB);
  // Nobody at the screen: the dialog is not shown, which counts as Cancel.
  EXPECT_EQ(host->ShowZanSetupDialog(nullptr, Bstr(u"help.chm"), 12), S_FALSE);

  // Copied before the callback edits the dialog, so it keeps the values the dialog was filled
  // with. It is declared out here because the checks run after the dialog has ended.
  CZanSetupDlg seen;
  host->m_runZanSetupDialog = [&](CZanSetupDlg& dlg) {
    seen = dlg;
    dlg.m_bUseRemoteHost = FALSE;  // the host field keeps its text
    dlg.m_radio = CZanSetupDlg::kRadioLoma;
    dlg.m_bTryStart = TRUE;
    dlg.m_nServerSelection = 2;
    std::string message;
    int focus = 0;
    // Validate also changes data: for a radio with a fixed server it writes that server's path
    // into m_strServerPath. The callback stands in for the window, so it has to make this call
    // itself.
    EXPECT_TRUE(dlg.Validate(&message, &focus));
    return IDOK;
  };
  EXPECT_EQ(host->ShowZanSetupDialog(nullptr, Bstr(u"help.chm"), 12), S_OK);
  // Filled from the setup; the client's failed load did not stop the dialog.
  EXPECT_EQ(seen.m_strApiPath, "/nonexistent/zan_api.so");
  EXPECT_TRUE(seen.m_bUseRemoteHost);
  EXPECT_EQ(seen.m_radio, CZanSetupDlg::kRadioLoma);  // the fixed path in another case
  EXPECT_EQ(seen.m_strHelpFile, "help.chm");
  EXPECT_EQ(seen.m_lHelpContext, 12);
  EXPECT_NE(seen.m_pClient, nullptr);
  const CZanSetupData stored = host->Copy();
  // The field still held "probehost", but with the remote box off the host name is stored empty.
  EXPECT_EQ(stored.GetHostName(), "");
  // The constant's spelling is stored, replacing the "SERVERS/loma/LOMA" the host started with.
  EXPECT_EQ(stored.GetServerPath(), kZanLomaServerPath);
  EXPECT_TRUE(stored.GetTryStartServer());
  EXPECT_EQ(stored.GetServerSelection(), 2);
  EXPECT_EQ(stored.GetPortType(), ZAN_PORT_USB);

  // The edit reaches only the dialog object; IDCANCEL keeps it from being copied to the host.
  host->m_runZanSetupDialog = [](CZanSetupDlg& dlg) {
    dlg.m_strApiPath = "changed";
    return IDCANCEL;
  };
  EXPECT_EQ(host->ShowZanSetupDialog(nullptr, nullptr, 0), S_FALSE);
  EXPECT_EQ(host->Copy().GetZanApiPath(), "/nonexistent/zan_api.so");
}

// The first row breaks several rules at once and must report only the API path. With that filled
// in, the second row fails on the empty remote host. The third is local, so the empty host passes
// and the empty path of "other" fails. The fourth shows that a fixed server needs no typed path.
TEST(ZanSetupDialog, ChecksOnOkInOrder) {
  struct Case {
    const char* api;
    BOOL remote;
    const char* host;
    CZanSetupDlg::Radio radio;
    const char* path;
    const char* message;
    int focus;
  } cases[] = {
      {"", TRUE, "", CZanSetupDlg::kRadioOther, "", "Invalid ZAN API DLL path selected !", CZanSetupDlg::IDC_API_PATH},
      {"a.so", TRUE, "", CZanSetupDlg::kRadioOther, "", "Invalid host name selected !", CZanSetupDlg::IDC_HOST},
      {"a.so", FALSE, "", CZanSetupDlg::kRadioOther, "", "Invalid ZAN server path selected !",
       CZanSetupDlg::IDC_SERVER_PATH},
      {"a.so", FALSE, "", CZanSetupDlg::kRadioUsbBox, "", nullptr, 0},
      {"a.so", TRUE, "h", CZanSetupDlg::kRadioOther, "/opt/my_server", nullptr, 0},
  };
  for (const auto& c : cases) {
    CZanSetupDlg dlg;
    dlg.m_strApiPath = c.api;
    dlg.m_bUseRemoteHost = c.remote;
    dlg.m_strHost = c.host;
    dlg.m_radio = c.radio;
    dlg.m_strServerPath = c.path;
    std::string message;
    int focus = 0;
    // A null message marks a row that must be accepted.
    EXPECT_EQ(dlg.Validate(&message, &focus), c.message ? FALSE : TRUE) << c.api << c.path;
    if (c.message) {
      EXPECT_EQ(message, c.message);
      EXPECT_EQ(focus, c.focus);
    }
  }
  CZanSetupDlg box;
  box.m_strApiPath = "a.so";
  box.m_radio = CZanSetupDlg::kRadioUsbBox;
  std::string message;
  int focus;
  ASSERT_TRUE(box.Validate(&message, &focus));
  EXPECT_EQ(box.m_strServerPath, kZanUsbBoxServerPath);
}

TEST(ZanSetupDialog, EnablingFollowsRemoteHostTryStartAndRadio) {
  using D = CZanSetupDlg;
  // Each later column depends on the one before: the try-start box needs a local host, the radios
  // also need try-start ticked, and the path field also needs "other" chosen. In the first row the
  // remote host wins although try-start is TRUE.
  struct Case {
    BOOL remote, tryStart;
    D::Radio radio;
    bool host, tryBox, radios, pathField;
  } cases[] = {
      {TRUE, TRUE, D::kRadioOther, true, false, false, false},  // remote host: no server choices
      {FALSE, FALSE, D::kRadioOther, false, true, false, false},
      {FALSE, TRUE, D::kRadioLoma, false, true, true, false},
      {FALSE, TRUE, D::kRadioOther, false, true, true, true},
  };
  for (const auto& c : cases) {
    D dlg;
    dlg.m_bUseRemoteHost = c.remote;
    dlg.m_bTryStart = c.tryStart;
    dlg.m_radio = c.radio;
    EXPECT_EQ(dlg.IsEnabled(D::IDC_HOST), c.host);
    EXPECT_EQ(dlg.IsEnabled(D::IDC_TRY_START), c.tryBox);
    for (int id : {D::IDC_LOMA, D::IDC_USB_CHIP, D::IDC_USB_BOX, D::IDC_OTHER, D::IDC_STOP, D::IDC_REMOVE_LOG})
      EXPECT_EQ(dlg.IsEnabled(id), c.radios) << id;
    EXPECT_EQ(dlg.IsEnabled(D::IDC_SERVER_PATH), c.pathField);
    EXPECT_EQ(dlg.IsEnabled(D::IDC_SERVER_BROWSE), c.pathField);
  }
  // The path is compared without regard to case but as a whole: "servers/LOMA/LOMA2" below begins
  // with the fixed path and is still "other".
  EXPECT_EQ(D::RadioOfPath("SERVERS/LOMA/LOMA"), D::kRadioLoma);
  EXPECT_EQ(D::RadioOfPath(kZanUsbChipServerPath), D::kRadioUsbChip);
  EXPECT_EQ(D::RadioOfPath("servers/LOMA/LOMA2"), D::kRadioOther);
  EXPECT_STREQ(D::PortTypeText(0), "(any)");
  // The argument is a position in the list of choices, not a port type number.
  EXPECT_EQ(D::PortTypeOfIndex(3), ZAN_PORT_SIMULATOR);
}

// The window over a host's settings, worked as the user would.
TEST(ZanSetupWindow, LoadsTheSettingsAppliesTheRulesAndStoresBackOnOk) {
  using D = CZanSetupDlg;
  ComPtr<CSetupHost> host = Make<CSetupHost>();
  host->SetZanApiPath(Bstr(u"/nonexistent/zan_api.so"));
  host->SetServerPath(Bstr(u"SERVERS/LOMA/LOMA"));
  // Needed for the steps below: with try-start off, the server radios and the path field would be
  // disabled.
  host->SetTryStartServer(TRUE);
  host->SetPortType(ZAN_PORT_USB);
  // Both answers must be in place before the window opens, since the message box and the file
  // choice come up while it is running.
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  platform::ScopedFileAnswer files({"/opt/zan/lib/libzan_api.so"});
  std::string caption, portType;
  // Each flag starts as the opposite of what is expected, so a responder that never ran fails the
  // checks.
  bool loma = false, radiosAfterRemote = true, tryAfterRemote = true, hostBefore = true;
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    caption = r.Caption();
    loma = r.Item(D::IDC_LOMA).IsChecked();
    portType = r.Item(D::IDC_PORT_TYPE).Text();
    hostBefore = r.Item(D::IDC_HOST).IsEnabled();
    r.Shot("targintf-zan-setup");
    // Remote host: the start box and every server choice are off.
    r.Item(D::IDC_USE_REMOTE).Click();
    tryAfterRemote = r.Item(D::IDC_TRY_START).IsEnabled();
    // Cleared only here, so that the loop can gather any choice that is still enabled.
    radiosAfterRemote = false;
    for (int id : {D::IDC_LOMA, D::IDC_USB_CHIP, D::IDC_USB_BOX, D::IDC_OTHER, D::IDC_SERVER_PATH, D::IDC_STOP})
      radiosAfterRemote = radiosAfterRemote || r.Item(id).IsEnabled();
    r.Item(D::IDC_HOST).SetText("remote-box");
    r.Item(D::IDC_USE_REMOTE).Click();  // unchecked again: the host typed is not stored
    // Another server with an empty path is refused.
    r.Item(D::IDC_OTHER).Click();
    r.Item(D::IDC_SERVER_PATH).SetText("");
    // The refused OK raises the message box, which `boxes` answers. The window stays open with the
    // focus on the faulty field, so the steps after it can go on.
    r.Item(IDOK).Click();
    EXPECT_TRUE(r.IsOpen());
    EXPECT_TRUE(r.Item(D::IDC_SERVER_PATH).HasFocus());
    r.Item(D::IDC_SERVER_PATH).SetText("/opt/my_server");
    r.Item(D::IDC_API_BROWSE).Click();
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(host->ShowZanSetupDialog(nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(caption, "Setup Quendra Device Access Server Interface");
  EXPECT_TRUE(loma);  // the fixed path in upper case
  EXPECT_EQ(portType, "USB");
  EXPECT_FALSE(hostBefore);
  EXPECT_FALSE(tryAfterRemote);
  EXPECT_FALSE(radiosAfterRemote);
  // Exactly one box: the second OK, with a path filled in, passed without a message.
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].text, "Invalid ZAN server path selected !");
  EXPECT_NE(boxes.Requests()[0].type & MB_ICONERROR, 0u);
  ASSERT_EQ(files.Requests().size(), 1u);
  // The file choice starts from the API path currently in the dialog.
  EXPECT_EQ(files.Requests()[0].fileName, "/nonexistent/zan_api.so");
  const CZanSetupData stored = host->Copy();
  EXPECT_EQ(stored.GetHostName(), "");
  EXPECT_EQ(stored.GetServerPath(), "/opt/my_server");
  EXPECT_EQ(stored.GetZanApiPath(), "/opt/zan/lib/libzan_api.so");
  EXPECT_EQ(stored.GetPortType(), ZAN_PORT_USB);

  // Cancel changes nothing.
  platform::ui::ScopedResponder cancel([&](platform::ui::Responder& r) {
    r.Item(D::IDC_API_PATH).SetText("changed.so");
    r.Item(IDCANCEL).Click();
  });
  // Both responders are in scope here, and the later one has to answer; the first would end with
  // OK and store again.
  EXPECT_EQ(host->ShowZanSetupDialog(nullptr, nullptr, 0), S_FALSE);
  EXPECT_EQ(host->Copy().GetZanApiPath(), "/opt/zan/lib/libzan_api.so");
}

}  // namespace
