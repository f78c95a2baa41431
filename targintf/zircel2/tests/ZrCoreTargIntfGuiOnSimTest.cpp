// The core object's windows on the connected core (LOMA, krvsim's zr-newer.ini), worked headless
// by a responder: the trap settings through command 4 and what the next start watches, the menu
// commands' states, the setup sheet over its working copy and what applying it does, the device
// access settings, and the trigger dialog's OK on a running and on a halted core.
#include <unistd.h>

#include <map>
#include <regex>

#include "framework/base/config/ZebCfgProfileObject.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "framework/header/tests/HostFakes.h"
#include "interfaces/ZEBArmTrace.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBZanSetup.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "targintf/zircel2/ExceptionDlg.h"
#include "targintf/zircel2/ZrTargIntfGui.h"
#include "targintf/zircel2/tests/ZrNewerCoreOnSim.h"

namespace {

using platform::ComPtr;
using platform::ui::Responder;

constexpr ULONG kZrGuiRam = 0xD0000000;
constexpr ULONG kZrGuiRegs = 0xF8810000;
constexpr ULONG kZrGuiCode = kZrGuiRam + 0x1000;

// An expression evaluator over a table of unsigned 32-bit values.
class CZrGuiEvaluator : public platform::ObjectRoot, public IZebExprEvaluator {
 public:
  BEGIN_COM_MAP(CZrGuiEvaluator)
  COM_INTERFACE_ENTRY(IZebExprEvaluator)
  END_COM_MAP()
  HRESULT SetSite(IUnknown*) override { return S_OK; }
  HRESULT Parse(BSTR text) override {
    m_text = platform::BstrToUtf8(text);
    return S_OK;
  }
  HRESULT Evaluate(VARIANT* result) override {
    auto found = table->find(m_text);
    if (found == table->end()) return E_FAIL;
    VariantClear(result);
    result->vt = VT_UI4;
    result->ulVal = found->second;
    return S_OK;
  }
  HRESULT GetSize(ULONG* size) override {
    *size = 2;
    return S_OK;
  }
  const std::map<std::string, ULONG>* table = nullptr;

 private:
  std::string m_text;
};

// The debug server the core is given, with its own configuration profile and the board's core as
// its current one; its command 205 hands out evaluators over a table of expressions (the trigger
// setup's addresses are evaluated there).
class CZrGuiOwner : public CZebCfgProfile, public IZEBDebugServer, public IOleCommandTarget {
 public:
  BEGIN_COM_MAP(CZrGuiOwner)
  COM_INTERFACE_ENTRY(IZEBDebugServer)
  COM_INTERFACE_ENTRY(IZebCfgProfile4)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IOleCommandTarget)
  END_COM_MAP()
  HRESULT GetServiceObject(IUnknown** service) override {
    *service = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetCoreObject(IUnknown** out) override {
    *out = core;
    if (core) core->AddRef();
    return core ? S_OK : E_FAIL;
  }
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
  HRESULT Exec(const GUID* group, DWORD command, DWORD, VARIANT*, VARIANT* out) override {
    if (!group || *group != CMDGROUP_ZebDebugServer || command != ZEBCMD_CREATE_EXPR_EVALUATOR || !out ||
        out->vt != (VT_ARRAY | VT_VARIANT))
      return OLECMDERR_E_NOTSUPPORTED;
    ComPtr<CZrGuiEvaluator> evaluator;
    platform::CreateInstance(&evaluator);
    evaluator->table = &symbols;
    VARIANT* items = nullptr;
    if (FAILED(SafeArrayAccessData(out->parray, reinterpret_cast<void**>(&items)))) return E_FAIL;
    VariantClear(&items[0]);
    items[0].vt = VT_UNKNOWN;
    items[0].punkVal = static_cast<IZebExprEvaluator*>(evaluator.Get());
    items[0].punkVal->AddRef();
    SafeArrayUnaccessData(out->parray);
    return S_OK;
  }
  std::map<std::string, ULONG> symbols;
  IUnknown* core = nullptr;
};

class ZrCoreGuiOnSim : public ZrNewerCoreOnSim {
 protected:
  IZEBDebugServer* Owner() override {
    if (!owner_) {
      platform::CreateInstance(&owner_);
      owner_->symbols = {{"0x0", 0}, {"0xD0003100", 0xD0003100}, {"0xD0003200", 0xD0003200}};
    }
    owner_->core = core_.Get();
    return owner_.Get();
  }
  // The core runs in short batches, so that a trap raised while it runs is taken.
  std::string BoardText() override {
    return std::regex_replace(ZrNewerCoreOnSim::BoardText(), std::regex("\n\\[zircel\\]\n"),
                              "\n[zircel]\nsteps_per_batch=4\n");
  }
  void SetUp() override {
    ZrNewerCoreOnSim::SetUp();
    if (HasFatalFailure()) return;
    errors_ = hostfakes::Make<hostfakes::CErrorSink>();
    ASSERT_EQ(component_->SetErrorInfoSink(errors_.Get()), S_OK);
    ASSERT_EQ(managed_->Connect(1), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&primary_)), S_OK);
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&commands_)), S_OK);
    // 16-bit no-operations to run (the trap vectors stay in the boot code's table).
    ASSERT_EQ(Control("poke " + std::to_string(kZrGuiCode) + " " + std::string(2 * 0x400, '0')), "ok");
  }
  void TearDown() override {
    primary_ = nullptr;
    commands_ = nullptr;
    ZrNewerCoreOnSim::TearDown();
  }
  // The command's state bits (0 when the core's handlers do not know it).
  DWORD CommandState(ULONG id) {
    OLECMD command{id, 0};
    commands_->QueryStatus(&CMDGROUP_ZrCoreTargIntf, 1, &command, nullptr);
    return command.cmdf;
  }
  ULONG PollUntilHalted() {
    ULONG state = 2;
    for (int i = 0; i < 200 && (state & 0xFF) == 2; ++i) {
      EXPECT_TRUE(SUCCEEDED(primary_->CheckUserApp(&state)));
      if ((state & 0xFF) == 2) usleep(5000);
    }
    return state;
  }
  // The core's trigger registers as the board holds them.
  std::vector<uint8_t> Triggers() { return Peek(kZrGuiRegs + 0xF000, 0x40); }

  std::string LastError() {
    if (!errors_ || errors_->pushed.empty()) return {};
    platform::Bstr text;
    errors_->pushed.back()->GetDescription(&text);
    return text.Get() ? text.Utf8() : std::string();
  }

  ComPtr<IZEBOstrelxTargIntf> primary_;
  ComPtr<IOleCommandTarget> commands_;
  ComPtr<hostfakes::CErrorSink> errors_;
  ComPtr<CZrGuiOwner> owner_;
};

TEST_F(ZrCoreGuiOnSim, TrapSettingsThroughCommandFourAndTheNextStartWatchesThem) {
  // Halted: every command of the dialog handler is there, 4 enabled, 9 and 1 disabled.
  EXPECT_EQ(CommandState(kZrCmdTraps), DWORD{OLECMDF_SUPPORTED | OLECMDF_ENABLED});
  EXPECT_EQ(CommandState(kZrCmdDebugEvents), DWORD{OLECMDF_SUPPORTED | OLECMDF_ENABLED});
  EXPECT_EQ(CommandState(kZrCmdTargetSetup), DWORD{OLECMDF_SUPPORTED | OLECMDF_ENABLED});
  EXPECT_EQ(CommandState(kZrCmdSuspend), DWORD{OLECMDF_SUPPORTED});
  EXPECT_EQ(CommandState(kZrCmdViewServer), DWORD{OLECMDF_SUPPORTED});
  // An argument is refused without a dialog.
  CVariantArray argument(1);
  argument[0] = 1L;
  COleCmdTarHelper core(commands_.Get(), &CMDGROUP_ZrCoreTargIntf);
  EXPECT_EQ(core.Exec(kZrCmdTraps, &argument, nullptr, 0), OLECMDERR_E_UNKNOWNGROUP);

  // Only class 3 stops the target.
  int shown = 0;
  {
    platform::ui::ScopedResponder responder([&](Responder& r) {
      ++shown;
      EXPECT_EQ(r.Caption(), "ZRNEWER.CPU0 - Zircel Traps");
      auto list = r.Item(CExceptionDlg::kTrapList);
      ASSERT_TRUE(list.ClickItem(0));
      ASSERT_TRUE(list.ClickItem(7, 0, LVKF_SHIFT));
      r.Item(CExceptionDlg::kActionNone).Click();
      ASSERT_TRUE(list.ClickItem(3));
      r.Item(CExceptionDlg::kActionStop).Click();
      r.Shot("zircel2-traps-on-board");
      r.Item(IDOK).Click();
    });
    EXPECT_EQ(commands_->Exec(&CMDGROUP_ZrCoreTargIntf, kZrCmdTraps, 0, nullptr, nullptr), S_OK);
  }
  EXPECT_EQ(shown, 1);
  for (DWORD c = 0; c < 8; ++c) EXPECT_EQ(self_->Exception().IsWatched(c), c == 3) << c;

  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(kZrGuiCode, 1, &state), S_OK) << LastError();
  // Running: no trap settings.
  EXPECT_EQ(CommandState(kZrCmdTraps), DWORD{OLECMDF_SUPPORTED});
  EXPECT_EQ(Control("trap 4 1"), "ok");
  EXPECT_EQ(primary_->CheckUserApp(&state), S_OK);
  EXPECT_EQ(Control("trap 3 5"), "ok");
  EXPECT_EQ(PollUntilHalted(), 0x401u);
  EXPECT_EQ(CommandState(kZrCmdTraps), DWORD{OLECMDF_SUPPORTED | OLECMDF_ENABLED});

  // Cancel leaves the settings.
  {
    platform::ui::ScopedResponder responder([&](Responder& r) {
      r.Item(CExceptionDlg::kActionStop).Click();
      r.Item(IDCANCEL).Click();
    });
    ComPtr<IZEBHandleTargetExceptions> traps;
    ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&traps)), S_OK);
    EXPECT_EQ(traps->ShowTargetExceptionsDialog(nullptr), S_FALSE);
  }
  for (DWORD c = 0; c < 8; ++c) EXPECT_EQ(self_->Exception().IsWatched(c), c == 3) << c;
}

TEST_F(ZrCoreGuiOnSim, TheSetupSheetOverItsCopyAndWhatApplyingItDoes) {
  ComPtr<ITargIntfCompSetupDlg> sheet;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&sheet)), S_OK);
  // Opened twice, the first sheet is closed: one sheet runs.
  ASSERT_EQ(sheet->PrepareSetup(nullptr), S_OK);
  ASSERT_TRUE(self_->SetupSheet());
  ASSERT_EQ(sheet->PrepareSetup(nullptr), S_OK);
  int shown = 0;
  {
    platform::ui::ScopedResponder responder([&](Responder& r) {
      ++shown;
      EXPECT_EQ(r.Caption(), "ZRNEWER.CPU0 (Master) - Zircel2 Target Interface Setup");
      r.Item(IDOK).Click();
    });
    EXPECT_EQ(sheet->ShowSetup(nullptr), S_OK);
  }
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(self_->SetupSheet());
  EXPECT_EQ(sheet->ShowSetup(nullptr), E_FAIL);
  // Command 6 runs the generic object's setup dialog over the same sheet.
  {
    platform::ui::ScopedResponder responder([&](Responder& r) {
      ++shown;
      EXPECT_EQ(r.Caption(), "ZRNEWER.CPU0 (Master) - Zircel2 Target Interface Setup");
      r.Item(IDCANCEL).Click();
    });
    EXPECT_EQ(commands_->Exec(&CMDGROUP_ZrCoreTargIntf, kZrCmdTargetSetup, 0, nullptr, nullptr), S_FALSE);
  }
  EXPECT_EQ(shown, 2);

  // Test mode: the reconnect is suppressed, with its text.
  ComPtr<hostfakes::CLogSink> log = hostfakes::Make<hostfakes::CLogSink>();
  ASSERT_EQ(component_->SetLogLevel(10, log.Get()), S_OK);
  self_->Info()->m_testModeSupport.SetItemValue(TRUE);
  tagTargIntfSetupApply apply{1, 0, 0};
  EXPECT_EQ(sheet->ApplySetup(&apply), S_OK);
  EXPECT_EQ(apply.apply, 0);
  ASSERT_FALSE(log->lines.empty());
  EXPECT_EQ(log->lines.back().text, "Test Mode Support activated --> Reconnect suppressed.");
  self_->Info()->m_testModeSupport.SetItemValue(FALSE);
  component_->SetLogLevel(0, nullptr);

  // The filter follows "FilterMemAcc" of the copy.
  self_->Filter().AddRange(kZrGuiRam + 0x800, 0x100);
  ASSERT_EQ(sheet->PrepareSetup(nullptr), S_OK);
  self_->WorkingSetup().m_filterMemAcc.SetItemValue(TRUE);
  apply = {1, 0, 0};
  EXPECT_EQ(sheet->ApplySetup(&apply), S_OK);
  EXPECT_EQ(apply.apply, 0);  // nothing that needs a new connection
  EXPECT_TRUE(self_->Filter().IsInstalled());
  self_->WorkingSetup().m_filterMemAcc.SetItemValue(FALSE);
  EXPECT_EQ(sheet->ApplySetup(&apply), S_OK);
  EXPECT_FALSE(self_->Filter().IsInstalled());

  // A connection item changed: the reconnect word stays and the next disconnect lets the device go
  // even where the port is kept.
  self_->SetKeepPort(TRUE);
  ASSERT_EQ(sheet->PrepareSetup(nullptr), S_OK);
  self_->WorkingSetup().m_refreshJtag.SetItemValue(!self_->Setup()->m_refreshJtag.GetItemValue());
  apply = {1, 0, 0};
  EXPECT_EQ(sheet->ApplySetup(&apply), S_OK);
  EXPECT_EQ(apply.apply, 1);
  EXPECT_EQ(self_->Setup()->m_refreshJtag.GetItemValue(), self_->WorkingSetup().m_refreshJtag.GetItemValue());
  ASSERT_TRUE(self_->Port());
  EXPECT_EQ(managed_->Disconnect(), S_OK);
  EXPECT_FALSE(self_->Port()->IsConnected());
}

TEST_F(ZrCoreGuiOnSim, DeviceAccessSettingsShowTheLocalHostAsNoHost) {
  CSetup& setup = *self_->Setup();
  setup.m_zanHost.SetItemValue(std::string("LOCALHOST"));
  setup.m_zanPortSel.SetItemValue(2);
  // Cancel keeps the settings.
  {
    platform::ui::ScopedResponder responder([&](Responder& r) {
      EXPECT_FALSE(r.Item(CZanSetupDlg::IDC_USE_REMOTE).IsChecked());
      r.Item(CZanSetupDlg::IDC_USE_REMOTE).Check();
      r.Item(CZanSetupDlg::IDC_HOST).SetText("elsewhere");
      r.Item(IDCANCEL).Click();
    });
    EXPECT_FALSE(self_->EditZanSettings(nullptr));
  }
  EXPECT_EQ(setup.m_zanHost.GetItemValue(), "LOCALHOST");
  // OK takes the answers back.
  {
    platform::ui::ScopedResponder responder([&](Responder& r) {
      r.Item(CZanSetupDlg::IDC_USE_REMOTE).Check();
      r.Item(CZanSetupDlg::IDC_HOST).SetText("10.0.0.7");
      r.Shot("zircel2-zan-settings");
      r.Item(IDOK).Click();
    });
    EXPECT_TRUE(self_->EditZanSettings(nullptr));
  }
  EXPECT_EQ(setup.m_zanHost.GetItemValue(), "10.0.0.7");
  EXPECT_EQ(setup.m_zanPortSel.GetItemValue(), 2);
}

TEST_F(ZrCoreGuiOnSim, TriggerDialogOkWritesARunningCoreAtOnceAHaltedOneAtItsStart) {
  ComPtr<IZEBTargIntfTriggerDlg> dialog;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&dialog)), S_OK);
  // Trigger event 0 on a code address.
  auto codeTrigger = [](const char* address) {
    return [address](Responder& r) {
      ASSERT_TRUE(r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1));
      r.Item(291).Select("Code");
      r.Item(297).SetText(address);
      r.Item(IDOK).Click();
    };
  };
  LONG changed = 7;
  {
    platform::ui::ScopedResponder responder([](Responder& r) { r.Item(IDCANCEL).Click(); });
    EXPECT_EQ(dialog->ShowTriggerDialog(nullptr, &changed), S_FALSE);
  }
  EXPECT_EQ(changed, 0);

  // Halted: nothing reaches the board until the start.
  const std::vector<uint8_t> before = Triggers();
  {
    platform::ui::ScopedResponder responder(codeTrigger("0xD0003100"));
    EXPECT_EQ(dialog->ShowTriggerDialog(nullptr, &changed), S_OK);
  }
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(Triggers(), before);
  ULONG state = 0;
  ASSERT_EQ(primary_->StartUserApp(kZrGuiCode, 1, &state), S_OK) << LastError();
  const std::vector<uint8_t> started = Triggers();
  EXPECT_NE(started, before);

  // Running: OK writes at once.
  {
    platform::ui::ScopedResponder responder(codeTrigger("0xD0003200"));
    EXPECT_EQ(dialog->ShowTriggerDialog(nullptr, &changed), S_OK);
  }
  EXPECT_EQ(changed, 1);
  EXPECT_NE(Triggers(), started);
  ASSERT_EQ(primary_->BreakUserApp(&state), S_OK);
}

}  // namespace
