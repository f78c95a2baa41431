// The time-span picker and support form windows over a test control (krvhostedformtest.so)
// registered, in a registry of the test's own, under the picker's CLSID and the support mail
// form's ProgID; the windows are made in a test dialog, offscreen.
#include <gtest/gtest.h>

#include <string>

#include "framework/charts/TimeNanoSecondsTimePickerCtrlWrp.h"
#include "framework/controls/SupportFormWrapper.h"
#include "framework/controls/tests/res/resource.h"
#include "platform/ui/TestDriver.h"
#include "tests/support/ComponentRegistryTest.h"

namespace {

const std::string kHostedFormTestModule = KRV_TEST_BIN_DIR "/krvhostedformtest.so";

class HostedControls : public ComponentRegistryTest {
 protected:
  void SetUp() override {
    AfxEnableControlContainer();
    ASSERT_TRUE(dialog_.Create(IDD_HFC));
    dialog_.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    if (IsWindow(dialog_.m_hWnd)) dialog_.DestroyWindow();
  }
  void RegisterControl() { ASSERT_NE(registry_.Register(kHostedFormTestModule), nullptr) << registry_.error; }
  static std::string Log(CWnd& control) {
    std::string log;
    control.GetProperty(100, VT_BSTR, &log);
    return log;
  }

  CDialog dialog_{IDD_HFC};
};

TEST_F(HostedControls, PickerPropertiesReachTheirDispatchIds) {
  RegisterControl();
  CTimeNanoSecondsTimePickerCtrlWrp picker;
  ASSERT_TRUE(picker.Create(nullptr, "Span", WS_CHILD | WS_VISIBLE, CRect(10, 10, 250, 40), &dialog_, 8461));
  EXPECT_EQ(picker.GetClsid(), CLSID_TimeNanoSecondsTimePickerCtrl);
  EXPECT_EQ(::GetDlgItem(dialog_.m_hWnd, 8461), picker.GetSafeHwnd());

  picker.SetBackColor(0x00336699);
  EXPECT_EQ(picker.GetBackColor(), OLE_COLOR{0x00336699});
  picker.SetFillColor(0x00102030);
  EXPECT_EQ(picker.GetFillColor(), OLE_COLOR{0x00102030});
  EXPECT_EQ(picker.GetBackColor(), OLE_COLOR{0x00336699});  // each colour its own id
  EXPECT_TRUE(picker.GetEnabled());                         // VARIANT_TRUE is TRUE
  picker.SetEnabled(FALSE);
  EXPECT_FALSE(picker.GetEnabled());

  const COleDateTimeMSSpan span(0, 0, 0, 1, 250, 125, 500);
  picker.SetTimeSpan(span);
  EXPECT_EQ(picker.GetTimeSpan(), static_cast<double>(span));
  // The write-only properties, read back from the control by their ids.
  picker.SetTimeResolution(TimeAxisResolutionNanoSeconds);
  picker.SetMinTimeSpan(0.5);
  picker.SetMaxTimeSpan(2.5);
  picker.SetMaxTimeUnit(TimeAxisMaxTimeUnitHours);
  LONG resolution = -1, unit = -1;
  double minSpan = 0, maxSpan = 0;
  picker.GetProperty(1, VT_I4, &resolution);
  picker.GetProperty(3, VT_R8, &minSpan);
  picker.GetProperty(4, VT_R8, &maxSpan);
  picker.GetProperty(5, VT_I4, &unit);
  EXPECT_EQ(resolution, TimeAxisResolutionNanoSeconds);
  EXPECT_EQ(minSpan, 0.5);
  EXPECT_EQ(maxSpan, 2.5);
  EXPECT_EQ(unit, TimeAxisMaxTimeUnitHours);

  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"courier new"), CY{{80000u, 0}}, 400, 0, FALSE, FALSE, FALSE};
  IFontDisp* font = nullptr;
  ASSERT_EQ(OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&font)), S_OK);
  picker.SetRefFont(font);
  LPDISPATCH back = picker.GetFont();
  EXPECT_EQ(back, static_cast<LPDISPATCH>(font));
  if (back != nullptr) back->Release();
  picker.SetFont(nullptr);
  EXPECT_EQ(picker.GetFont(), nullptr);
  font->Release();

  // A call the control refuses raises the dispatch exception with the control's text.
  try {
    picker.SetTimeResolution(static_cast<tagTimeAxisMinResolution>(7));
    ADD_FAILURE() << "no exception";
  } catch (const COleDispatchException& e) {
    EXPECT_EQ(e.m_strDescription, "Resolution out of range");
  }
  resolution = -1;
  picker.GetProperty(1, VT_I4, &resolution);
  EXPECT_EQ(resolution, TimeAxisResolutionNanoSeconds);
  platform::ui::ShotWindow(dialog_.m_hWnd, "hosted_time_span_picker");
  picker.DestroyWindow();
}

TEST_F(HostedControls, SupportFormsByProgIdAndTheirCalls) {
  RegisterControl();
  // Made by run-time class, as a host would: the ProgID gives the class identifier.
  CObject* made = RUNTIME_CLASS(CSupportMailFormWrapper)->CreateObject();
  ASSERT_NE(made, nullptr);
  auto* form = static_cast<CSupportMailFormWrapper*>(made);
  EXPECT_EQ(form->GetClsid(), CLSID_TimeNanoSecondsTimePickerCtrl);
  EXPECT_EQ(RUNTIME_CLASS(CSupportMailFormWrapper)->m_pBaseClass, RUNTIME_CLASS(CSupportFormWrapperBase));
  // The window's own Create passes no persisted state, whatever the context holds.
  CCreateContext context{};
  CSupportFormWrapperBase* base = form;
  ASSERT_TRUE(base->Create("ignored", "Mail", WS_CHILD | WS_VISIBLE, CRect(10, 50, 250, 90), &dialog_, 8462, &context));
  EXPECT_EQ(Log(*form), "");  // a new control: its properties at their defaults
  platform::ui::ShotWindow(dialog_.m_hWnd, "hosted_support_mail_form");

  form->putref_WorkspaceObject(form->GetControlUnknown());
  form->putref_WorkspaceObject(nullptr);
  form->HelpFunc();
  // One VT_UNKNOWN argument each time, by reference only (the control has no plain put).
  EXPECT_EQ(Log(*form), "putref:1:13(object);putref:1:13;help;");
  form->DestroyWindow();
  delete form;

  CSupportFormWrapperBase braced("{8588C918-C92A-4277-92CE-856493443ED7}");
  EXPECT_TRUE(braced.Create("Braced", WS_CHILD, CRect(0, 0, 10, 10), &dialog_, 8463, nullptr, FALSE));
  braced.DestroyWindow();
}

TEST_F(HostedControls, WithoutAClassNothingIsMade) {
  RegisterControl();
  CSupportFormWrapperBase nothing;
  EXPECT_EQ(nothing.GetClsid(), CLSID_NULL);
  EXPECT_FALSE(nothing.Create(nullptr, "None", WS_CHILD, CRect(0, 0, 10, 10), &dialog_, 8464));
  EXPECT_EQ(nothing.GetSafeHwnd(), nullptr);
  CSupportFormWrapperBase unknown("KRV.NoSuchForm.1");
  EXPECT_EQ(unknown.GetClsid(), CLSID_NULL);
  EXPECT_FALSE(unknown.Create(nullptr, "None", WS_CHILD, CRect(0, 0, 10, 10), &dialog_, 8465));
  // Without a control a call raises.
  EXPECT_THROW(nothing.HelpFunc(), COleException);
}

TEST_F(HostedControls, UnregisteredControlsFailCreate) {
  CTimeNanoSecondsTimePickerCtrlWrp picker;
  EXPECT_FALSE(picker.Create("Span", WS_CHILD | WS_VISIBLE, CRect(10, 10, 250, 40), &dialog_, 8466));
  EXPECT_EQ(picker.GetSafeHwnd(), nullptr);
  CSupportMailFormWrapper form;
  EXPECT_EQ(form.GetClsid(), CLSID_NULL);
  EXPECT_FALSE(form.Create(nullptr, "Mail", WS_CHILD, CRect(0, 0, 10, 10), &dialog_, 8467));
}

}  // namespace
