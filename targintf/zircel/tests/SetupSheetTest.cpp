// The first-generation setup sheet as the creator makes it for a core double, opened headless
// and worked by a responder: both pages always, the workaround switches, the clock registers with
// a test clock calculator, the start address.
#include <map>
#include <utility>

#include "platform/com/Dispatch.h"
#include "targintf/zircel2/tests/SetupSheetFixture.h"

using platform::Variant;
using platform::ui::Responder;

namespace {

// A clock calculator that keeps its values by index, records the presets and answers its dialog
// with the values a test gives.
class CTestPllCalc : public platform::ObjectRoot, public platform::NoTypeInfo<DIZEBPllCalc> {
 public:
  // IDispatch is answered through DIZEBPllCalc, so both interface ids lead to the same vtable and
  // the same stored values.
  BEGIN_COM_MAP(CTestPllCalc)
  COM_INTERFACE_ENTRY(DIZEBPllCalc)
  COM_INTERFACE_ENTRY2(IDispatch, DIZEBPllCalc)
  END_COM_MAP()

  std::vector<std::pair<LONG, DWORD>> presets;
  // ShowDialog copies `answer` over `values` when the dialog is confirmed. A register that
  // `answer` leaves out keeps its preset.
  std::map<LONG, DWORD> values, answer;
  bool confirm = true;
  int shown = 0;

  // Late binding is refused, so the calculator has to be used through the DIZEBPllCalc vtable.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT get_HasDialog(VARIANT_BOOL* has) override {
    *has = VARIANT_TRUE;
    return S_OK;
  }
  // Counts the call whether or not it is confirmed. A refused dialog leaves `values` at the
  // presets, so a caller that read them back after a refusal would get the presets and not the
  // answer.
  HRESULT ShowDialog(LONG, VARIANT_BOOL* confirmed) override {
    ++shown;
    if (confirm) {
      for (const auto& [index, value] : answer) values[index] = value;
    }
    *confirmed = confirm ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Register and value are taken straight from lVal, so both must arrive as 32-bit integers. The
  // call order is kept in `presets`, which grows until a test clears it.
  HRESULT SetValue(VARIANT reg, VARIANT value, VARIANT_BOOL* taken) override {
    presets.emplace_back(reg.lVal, static_cast<DWORD>(value.lVal));
    values[reg.lVal] = static_cast<DWORD>(value.lVal);
    *taken = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT GetValue(VARIANT reg, VARIANT* value) override {
    value->vt = VT_I4;
    // A register that was never set is created here with 0 and reads as 0. The cast to a signed
    // number keeps the bit pattern, so values above 0x7FFFFFFF come through as negative lVal.
    value->lVal = static_cast<int32_t>(values[reg.lVal]);
    return S_OK;
  }
  // From here on the members return E_NOTIMPL and leave their out parameters unwritten. A sheet
  // path that comes to depend on one of them needs a real body here first.
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_OscFreq(LONG) override { return E_NOTIMPL; }
  HRESULT get_OscFreq(LONG*) override { return E_NOTIMPL; }
  HRESULT get_MainClock(LONG*) override { return E_NOTIMPL; }
  HRESULT get_PeriphClock(LONG*) override { return E_NOTIMPL; }
  HRESULT GetClockValue(VARIANT, LONG*) override { return E_NOTIMPL; }
  HRESULT ReadFromTarget(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_RegisterCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetRegisterName(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT get_IsBypassed(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_IsLocked(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_Reserved1(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Reserved2(VARIANT, VARIANT, VARIANT*) override { return E_NOTIMPL; }
  HRESULT get_ClockCount(LONG*) override { return E_NOTIMPL; }
  HRESULT GetClockName(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT get_MainClockName(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_PeriphClockName(BSTR*) override { return E_NOTIMPL; }
  HRESULT Reserved3(VARIANT*) override { return E_NOTIMPL; }
  HRESULT Reserved4(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  HRESULT Reserved5(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  HRESULT Reserved6(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  HRESULT Reserved7(VARIANT, VARIANT*) override { return E_NOTIMPL; }
  HRESULT Reserved8(VARIANT, VARIANT*) override { return E_NOTIMPL; }
};

class ZircelSetupSheetTest : public SetupSheetFixture {
 protected:
  // The generation is switched before the base SetUp, so whatever the base fixture prepares
  // already sees ZircelGen1.
  void SetUp() override {
    SetZircelModuleGeneration(ZircelGen1);
    SetupSheetFixture::SetUp();
    ASSERT_EQ(platform::CreateInstance(&calc_), S_OK);
  }
  // Undoes SetUp in reverse: the calculator reference goes first, and the generation returns to
  // ZircelGen2 last, because the setting would otherwise carry over into tests that run later in
  // the same process.
  void TearDown() override {
    calc_ = nullptr;
    SetupSheetFixture::TearDown();
    SetZircelModuleGeneration(ZircelGen2);
  }
  // The creator's calculator replaced by the test's.
  std::function<void(CSetupDlg&)> WithTestCalc() {
    // The function holds `this`, so it must run while the fixture is alive. A failed ASSERT_TRUE
    // ends just this lambda, not the test that passed it.
    return [this](CSetupDlg& sheet) { ASSERT_TRUE(sheet.m_connectPage.m_pllCalc.Attach(calc_.Get())); };
  }
  platform::ComPtr<CTestPllCalc> calc_;
};

// Stores workaround values without giving the permissions, confirms the sheet unchanged and
// expects the stored values back. Disabled controls must neither lose nor alter what the setup
// holds.
TEST_F(ZircelSetupSheetTest, WithoutAllowEntriesEveryWorkaroundIsDisabledAndKept) {
  CTestSetupCore core(FALSE);
  ASSERT_EQ(core.Setup().GetGeneration(), ZircelGen1);
  EXPECT_EQ(core.Setup().GetCount(), 72u);
  // With the hidden pages asked for, the sheet has three pages: general at index 0, connect at 1
  // and the item list at 2.
  core.showHiddenPages = TRUE;
  core.Info().m_fullCoreName.SetItemValue("CPU0");
  ASSERT_TRUE(core.Info().SetCoreGeneration("ZR-1-3"));
  for (const char* name : {"HandleFlashBug", "HandleEdBootBug", "HandleAbmHeader", "UseExtAbmHeader",
                           "HandleBromZr002Bug", "HandleEbuInitBug"})
    core.Set(name, Variant(1));
  // 0xD4000010 does not fit a positive int32_t, so it goes in as a negative number. The check
  // after the sheet reads the same bits back as unsigned.
  core.Set("EdBootBugChangePc", Variant(static_cast<int32_t>(0xD4000010)));
  core.Set("ResetMode", Variant("System"));
  const INT_PTR result = RunSheet(core, [&](Responder& r, CSetupDlg& sheet) {
    EXPECT_EQ(r.Caption(), "CPU0 - Zircel Target Interface Setup");
    EXPECT_EQ(sheet.GetPageCount(), 3);
    EXPECT_FALSE(r.Item(292).Exists());    // no JTAG identifier check
    EXPECT_TRUE(r.Item(338).IsChecked());  // not loaded: the default port
    r.Shot("zircel-setup-general");
    ClickTab(sheet, 1);
    for (int id : {245, 265, 244, 246, 247, 280, 255, 260, 261, 292, 272, 273, 274})
      EXPECT_FALSE(r.Item(id).IsEnabled()) << id;
    EXPECT_TRUE(r.Item(245).IsChecked());
    EXPECT_TRUE(r.Item(261).IsChecked());
    EXPECT_FALSE(r.Item(292).IsChecked());  // not loaded without its permission
    EXPECT_FALSE(r.Item(290).IsVisible());
    EXPECT_EQ(r.Item(272).Text(), "Set PLL_CLC to :");
    EXPECT_EQ(ComboEntries(r, 277).size(), 5u);
    EXPECT_EQ(ComboEntries(r, 277)[4], "Wait for target reset");
    // The reset entries depend on the core generation: two for ZR-1-3 here, three for zr-1-3-1 in
    // the next test. The stored "System" selects index 1.
    EXPECT_EQ(ComboEntries(r, 291), (std::vector<std::string>{"Power-on / Hardware Reset", "System Reset"}));
    EXPECT_EQ(ComboSelection(r, 291), 1);
    r.Shot("zircel-setup-connect");
    ClickTab(sheet, 2);
    EXPECT_EQ(sheet.m_infoPage2.m_list.GetItemCount(), static_cast<int>(core.Info().GetCount()));
    r.Shot("zircel-setup-info2");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(result, IDOK);
  CSetup& setup = core.Setup();
  // HandleEbuInitBug matters most here. Its box 292 was shown unchecked although 1 was stored, so
  // writing the disabled box back on OK would turn the item into 0.
  for (CSetupItem_BOOL* item : {&setup.m_handleFlashBug, &setup.m_handleEdBootBug, &setup.m_handleAbmHeader,
                                &setup.m_useExtAbmHeader, &setup.m_handleBromZr002Bug, &setup.m_handleEbuInitBug})
    EXPECT_TRUE(item->GetItemValue()) << item->GetName();
  EXPECT_EQ(setup.m_edBootBugChangePc.GetItemValue(), 0xD4000010u);
  EXPECT_EQ(setup.m_resetMode.GetItemValue(), ResetModeSystem);
  EXPECT_EQ(setup.m_setPllOnReset.GetItemValue(), 0u);
}

// Covers a core whose clock setting spans two registers that share one edit field as a
// comma-separated pair, and the exchange of that pair with the calculator.
TEST_F(ZircelSetupSheetTest, TwoClockRegistersAndTheirCalculator) {
  CTestSetupCore core(FALSE);
  // The name is in lower case here and in upper case in the other tests; both spellings have to be
  // accepted.
  ASSERT_TRUE(core.Info().SetCoreGeneration("zr-1-3-1"));
  core.Info().m_pllCalc.SetItemValue("ZEB.ZRKDPllCalc");
  core.Info().m_extClock.SetItemValue(20000000);
  core.Set("SetPllOnReset", Variant(0x11));
  core.Set("SetPllOnReset2", Variant(0x22));
  {
    // The creator makes the named calculator and hands it the external clock.
    std::unique_ptr<CSetupDlg> sheet(CreateSetupDlg(core, nullptr));
    EXPECT_EQ(sheet->m_connectPage.m_bPllAllowed, 1);
    ASSERT_TRUE(sheet->m_connectPage.m_pllCalc.IsValid());
    EXPECT_EQ(sheet->m_connectPage.m_pllCalc.GetOscFreq(), 20000000u);
  }
  calc_->answer = {{1, 0xAB}, {2, 0xCD}};
  const INT_PTR result = RunSheet(
      core,
      [&](Responder& r, CSetupDlg& sheet) {
        ClickTab(sheet, 1);
        EXPECT_EQ(r.Item(272).Text(), "Set PLLCON0, PLLCON1 to :");
        EXPECT_TRUE(r.Item(272).IsChecked());
        // The sheet opens with a space after the comma, while Calc writes the pair without one.
        // The steps below show that both forms can be read back.
        EXPECT_EQ(r.Item(273).Text(), "0x00000011, 0x00000022");
        EXPECT_TRUE(r.Item(274).IsEnabled());
        EXPECT_EQ(ComboEntries(r, 291),
                  (std::vector<std::string>{"Power-on / Hardware Reset", "Software Reset", "Application Reset"}));

        // Calc with a text that does not parse: the presets, then the confirmed values.
        r.Item(273).SetText("junk");
        r.Item(274).Click();
        // Index 0 receives the external clock in MHz: 20000000 / 1000000 = 20. Since "junk" gives
        // no numbers, registers 1 and 2 get the fallbacks 0x54620 and 0x30007, not the stored 0x11
        // and 0x22.
        EXPECT_EQ(calc_->presets, (std::vector<std::pair<LONG, DWORD>>{{0, 20}, {1, 0x54620}, {2, 0x30007}, {3, 1}}));
        EXPECT_EQ(r.Item(273).Text(), "0x000000AB,0x000000CD");
        // Not confirmed: the text stays.
        calc_->confirm = false;
        // The recorded presets are emptied so the next comparison sees one click, but `shown` runs
        // on and must reach 2.
        calc_->presets.clear();
        r.Item(274).Click();
        // The text written by the first Calc now parses, so 0xAB and 0xCD are handed over in place
        // of the fallbacks.
        EXPECT_EQ(calc_->presets, (std::vector<std::pair<LONG, DWORD>>{{0, 20}, {1, 0xAB}, {2, 0xCD}, {3, 1}}));
        EXPECT_EQ(r.Item(273).Text(), "0x000000AB,0x000000CD");
        EXPECT_EQ(calc_->shown, 2);

        // One number is not enough for two registers.
        r.Item(273).SetText("5");
        r.Item(IDOK).Click();
        // A refused OK must leave the sheet open. This is an ASSERT because the steps after it
        // need a sheet to work on.
        ASSERT_TRUE(r.IsOpen());
        EXPECT_TRUE(r.Item(273).HasFocus());
        r.Item(273).SetText("1, 2");
        r.Item(IDOK).Click();
      },
      WithTestCalc());
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(core.Setup().m_setPllOnReset.GetItemValue(), 1u);
  EXPECT_EQ(core.Setup().m_setPllOnReset2.GetItemValue(), 2u);

  // Unchecking the box clears both registers.
  EXPECT_EQ(RunSheet(core,
                     [&](Responder& r, CSetupDlg& sheet) {
                       ClickTab(sheet, 1);
                       // This run builds on the 1 and 2 stored by the one before. Without nonzero
                       // values in the setup, the zeros expected below would prove nothing.
                       r.Item(272).Check(false);
                       EXPECT_FALSE(r.Item(273).IsEnabled());
                       EXPECT_FALSE(r.Item(274).IsEnabled());
                       r.Item(IDOK).Click();
                     }),
            IDOK);
  EXPECT_EQ(core.Setup().m_setPllOnReset.GetItemValue(), 0u);
  EXPECT_EQ(core.Setup().m_setPllOnReset2.GetItemValue(), 0u);
}

TEST_F(ZircelSetupSheetTest, OneClockRegisterAndTheCalculatorsPresets) {
  CTestSetupCore core(FALSE);
  ASSERT_TRUE(core.Info().SetCoreGeneration("ZR-1-3"));
  core.Info().m_pllCalc.SetItemValue("ZEB.NoSuchPllCalc");
  const INT_PTR result = RunSheet(core, [&](Responder& r, CSetupDlg& sheet) {
    // A calculator that could not be made disables only Calc.
    ClickTab(sheet, 1);
    EXPECT_TRUE(r.Item(272).IsEnabled());
    // Nothing has been stored for the clock yet, so the box starts unchecked and the edit stays
    // disabled until it is checked.
    EXPECT_FALSE(r.Item(272).IsChecked());
    EXPECT_FALSE(r.Item(273).IsEnabled());
    r.Item(272).Check();
    EXPECT_TRUE(r.Item(273).IsEnabled());
    EXPECT_FALSE(r.Item(274).IsEnabled());
    r.Item(273).SetText("0x272906");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(core.Setup().m_setPllOnReset.GetItemValue(), 0x272906u);
  EXPECT_EQ(core.Setup().m_setPllOnReset2.GetItemValue(), 0u);

  // With one register the calculator works on index 0, where the two-register core used indexes 1
  // and 2.
  calc_->answer = {{0, 0x2001}};
  EXPECT_EQ(RunSheet(
                core,
                [&](Responder& r, CSetupDlg& sheet) {
                  ClickTab(sheet, 1);
                  EXPECT_EQ(r.Item(273).Text(), "0x00272906");
                  ASSERT_TRUE(r.Item(274).IsEnabled());
                  r.Item(273).SetText("0x100");
                  r.Item(274).Click();
                  // Bit 0 is removed from the calculator's value before it is shown: 0x2001
                  // becomes 0x2000.
                  EXPECT_EQ(r.Item(273).Text(), "0x00002000");
                  calc_->confirm = false;
                  r.Item(273).SetText("");
                  r.Item(274).Click();
                  EXPECT_EQ(r.Item(273).Text(), "");
                  // Bit 0 is set on the way in: 0x100 is preset as 0x101. The empty text does not
                  // parse and yields 0x272907, which is 0x272906 with bit 0 set.
                  EXPECT_EQ(calc_->presets, (std::vector<std::pair<LONG, DWORD>>{{0, 0x101}, {0, 0x272907}}));
                  // An empty text does not parse.
                  r.Item(IDOK).Click();
                  EXPECT_TRUE(r.IsOpen());
                  r.Item(IDCANCEL).Click();
                },
                WithTestCalc()),
            IDCANCEL);
}

TEST_F(ZircelSetupSheetTest, StartAddressAbmAndEbuSwitchesWithTheirPermissions) {
  CTestSetupCore core(FALSE);
  ASSERT_TRUE(core.Info().SetCoreGeneration("ZR-1-6"));
  for (CSetupItem_BOOL* allow : {&core.Info().m_allowHandleEdBootBug, &core.Info().m_allowHandleAbmHeader,
                                 &core.Info().m_allowHandleEbuInitBug, &core.Info().m_allowHandleFlashBug})
    allow->SetItemValue(TRUE);
  // Answers the message box and records it. It spans both sheet runs, so the count at the end of
  // the test also proves that the second run raised no box.
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  const INT_PTR result = RunSheet(core, [&](Responder& r, CSetupDlg& sheet) {
    ClickTab(sheet, 1);
    EXPECT_TRUE(r.Item(245).IsEnabled());
    // No permission was given for the workaround behind 265, so it stays disabled while 245 is
    // enabled.
    EXPECT_FALSE(r.Item(265).IsEnabled());
    EXPECT_EQ(r.Item(246).Text(), "0xD4000000");
    // These controls hang on a switch as well as on a permission: 244 enables 246, 247 and 280,
    // and 255 brings in the choice between 260 and 261, with 260 preselected.
    for (int id : {246, 247, 280, 260, 261}) EXPECT_FALSE(r.Item(id).IsEnabled()) << id;
    r.Item(244).Check();
    for (int id : {246, 247, 280}) EXPECT_TRUE(r.Item(id).IsEnabled()) << id;
    r.Item(255).Check();
    EXPECT_TRUE(r.Item(260).IsChecked());
    r.Item(261).Click();
    r.Item(292).Check();

    // An odd address is refused with a message.
    r.Item(246).SetText("0xD4000001");
    r.Item(IDOK).Click();
    ASSERT_TRUE(r.IsOpen());
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Invalid address value !");
    EXPECT_EQ(boxes.Requests()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_TRUE(r.Item(246).HasFocus());
    r.Item(246).SetText("0x100");
    // Button 247 puts the default start address back, replacing the 0x100 just typed.
    r.Item(247).Click();
    EXPECT_EQ(r.Item(246).Text(), "0xD4000000");
    r.Item(246).SetText("0xD4000100");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(result, IDOK);
  CSetup& setup = core.Setup();
  EXPECT_TRUE(setup.m_handleEdBootBug.GetItemValue());
  EXPECT_EQ(setup.m_edBootBugChangePc.GetItemValue(), 0xD4000100u);
  EXPECT_TRUE(setup.m_handleAbmHeader.GetItemValue());
  EXPECT_TRUE(setup.m_useExtAbmHeader.GetItemValue());
  EXPECT_TRUE(setup.m_handleEbuInitBug.GetItemValue());

  // With 244 unchecked the address is not read.
  EXPECT_EQ(RunSheet(core,
                     [&](Responder& r, CSetupDlg& sheet) {
                       ClickTab(sheet, 1);
                       r.Item(244).Check(false);
                       EXPECT_FALSE(r.Item(246).IsEnabled());
                       // 0x101 is odd and would be refused if it were read. OK closing the sheet
                       // without a box, and the address staying 0xD4000100, show that it is
                       // skipped.
                       r.Item(246).SetText("0x101");
                       r.Item(IDOK).Click();
                     }),
            IDOK);
  EXPECT_FALSE(setup.m_handleEdBootBug.GetItemValue());
  EXPECT_EQ(setup.m_edBootBugChangePc.GetItemValue(), 0xD4000100u);
  EXPECT_EQ(boxes.Requests().size(), 1u);
}

}  // namespace
