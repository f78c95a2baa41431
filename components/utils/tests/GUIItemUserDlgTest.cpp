// The GUI item settings dialogs driven offscreen over a GUI object made through the root object:
// no object, an item without a toolbar entry, no category, a built-in picture kept after Cancel,
// the key capture, the image file dialog refusing a file it cannot read, and help.
#include <gtest/gtest.h>

#include <fstream>

#include "components/utils/GUIItemUserDlg.h"
#include "components/utils/tests/UtilitiesFixture.h"
#include "interfaces/ZEBGUIObject.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/HtmlHelp.h"
#include "platform/win/TestAnswers.h"

using platform::Bstr;
using platform::ComPtr;
using GUIItemDriver = platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

constexpr int kGiToolbarEnable = 542, kGiTooltip = 547, kGiMenuCat = 549, kGiToolbarCat = 550, kGiPreview = 551,
              kGiFromResources = 552, kGiFromFile = 553, kGiAssignKey = 554, kGiAccel = 555, kGiHelp = 557;
constexpr int kEaNextKey = 540, kEaKey = 544;

// Takes the getter as a member pointer, so one helper reads each text property. The result code is
// dropped: a getter that fails without setting the text reads as empty, which the bitmap checks
// below rely on.
std::string GUIItemText(IZEBGUIObject* object, HRESULT (IZEBGUIObject::*get)(BSTR*)) {
  Bstr text;
  (object->*get)(&text);
  return text.Utf8();
}

// The n-th toolbar (control id 1) of the picture dialog.
HWND PictureToolbar(HWND dialog, int n) {
  // The toolbars share id 1, so a lookup by id could not tell them apart. The children are walked
  // in window order, and n counts down only on a match: 2 gives the third toolbar.
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    if (GetDlgCtrlID(child) == 1 && n-- == 0) return child;
  return nullptr;
}

class GUIItemUserDlgTest : public UtilitiesFixture {
 protected:
  void SetUp() override {
    UtilitiesFixture::SetUp();
    settings_ = Create<IZEBGUIItemUserSettingsDlg>("ZEB GUI User Settings Dialog.4.5");
    gui_ = Create<IZEBGUIObject>("ZEB.GUIObject.4.5");
    ASSERT_TRUE(settings_ && gui_);
    gui_->SetTitle(Bstr("Run Tests").Get());
    gui_->SetMenuString(Bstr("&Run").Get());
    gui_->SetTooltipString(Bstr("keep").Get());
    gui_->SetToolbarCat(2);
    // No category; the dialog shows "Tools" for it.
    gui_->SetMenuCat(0xFFFFFFFF);
    gui_->SetMenuEntryAvailable(TRUE);
    gui_->SetMenuEntryEnabled(TRUE);
    gui_->SetToolbarEntryAvailable(TRUE);
    gui_->SetToolbarEntryEnabled(TRUE);
    ASSERT_EQ(settings_->SetUserUserItemObj(gui_.Get()), S_OK);
  }
  // Runs the settings dialog with respond answering it and each dialog opened from it. The
  // argument dialogs is the number of answers expected in total, nested dialogs included.
  LONG Show(const std::function<void(GUIItemDriver&)>& respond, int dialogs = 1) {
    ScopedResponder responder(respond);
    LONG result = -1;
    EXPECT_EQ(settings_->ShowGUIItemUserSettingsDlg(nullptr, Bstr("").Get(), &result), S_OK);
    EXPECT_EQ(responder.Calls(), dialogs);
    return result;
  }

  ComPtr<IZEBGUIItemUserSettingsDlg> settings_;
  ComPtr<IZEBGUIObject> gui_;
};

TEST_F(GUIItemUserDlgTest, WithoutAGUIObjectNothingShows) {
  ComPtr<IUnknown> held;
  ASSERT_EQ(settings_->GetUserItemObj(&held), S_OK);
  EXPECT_TRUE(held);
  EXPECT_EQ(settings_->GetUserItemObj(nullptr), E_POINTER);
  ASSERT_EQ(settings_->SetUserUserItemObj(nullptr), S_OK);
  ScopedResponder responder([](GUIItemDriver&) {});
  // Preset to 7 to show that the failed call leaves the result alone.
  LONG result = 7;
  EXPECT_EQ(settings_->ShowGUIItemUserSettingsDlg(nullptr, nullptr, &result), E_NOINTERFACE);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(responder.Calls(), 0);
}

TEST_F(GUIItemUserDlgTest, NoToolbarEntryAndNoCategory) {
  // Set before the dialog opens, since the controls are filled from the object at that point.
  gui_->SetToolbarEntryAvailable(FALSE);
  const LONG result = Show([&](GUIItemDriver& r) {
    EXPECT_EQ(r.Caption(), "Assign User Interface Menu and Toolbar Entries");
    EXPECT_FALSE(r.Item(kGiToolbarEnable).IsEnabled());
    for (int id : {kGiTooltip, kGiToolbarCat, kGiPreview, kGiFromResources, kGiFromFile})
      EXPECT_FALSE(r.Item(id).IsEnabled()) << id;
    EXPECT_EQ(r.Item(kGiTooltip).Text(), "") << "not loaded";
    EXPECT_EQ(r.Item(kGiMenuCat).Text(), "Tools");
    EXPECT_TRUE(r.Item(kGiAssignKey).IsEnabled());
    r.Shot("gui-item-settings");
    // Puts text into the disabled control, to prove below that OK does not store it.
    r.Item(kGiTooltip).SetText("changed");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(result, IDOK);
  ULONG category = 0;
  gui_->GetMenuCat(&category);
  // OK stores the category that was shown in place of the missing one, so "Tools" is 6.
  EXPECT_EQ(category, 6u);
  EXPECT_EQ(GUIItemText(gui_.Get(), &IZEBGUIObject::GetTooltipString), "keep") << "not saved";
  gui_->GetToolbarCat(&category);
  EXPECT_EQ(category, 2u);
}

TEST_F(GUIItemUserDlgTest, PictureKeptAfterCancelAndTheKeyTyped) {
  // Counts the answers to the main dialog, as the function below also serves the two nested ones
  // and tells them apart by caption.
  int step = 0;
  const LONG result = Show(
      [&](GUIItemDriver& r) {
        const std::string caption = r.Caption();
        if (caption == "Select Toolbar Bitmap") {
          r.Shot("gui-item-pictures");
          HWND third = PictureToolbar(r.Dialog(), 2);
          ASSERT_NE(third, nullptr);
          // A button's command id is the picture's number plus 32168, here 603 + 32168 = 32771.
          // The click alone chooses the picture and ends the dialog; no OK follows.
          EXPECT_TRUE(platform::ui::ClickToolbarButton(third, 603 + 32168));
          return;
        }
        if (caption == "Edit Accelerator") {
          // OK stays disabled until a key has been captured.
          EXPECT_FALSE(r.Item(IDOK).IsEnabled());
          r.Item(kEaNextKey).Click();
          platform::ui::PressKey(r.Dialog(), VK_RETURN);
          EXPECT_TRUE(r.IsOpen()) << "Enter is not taken as the key";
          platform::ui::PressKey(r.Dialog(), VK_F5);
          EXPECT_EQ(r.Item(kEaKey).Text(), "F5");
          EXPECT_TRUE(r.Item(IDOK).IsEnabled());
          r.Shot("gui-item-accelerator");
          r.Item(IDOK).Click();
          return;
        }
        ++step;
        // The click returns once the nested picture dialog has closed, so its effect can be
        // checked on the next line.
        r.Item(kGiFromResources).Click();
        // The picture is already in the object while the main dialog is still open, which is why
        // Cancel does not undo it.
        EXPECT_FALSE(GUIItemText(gui_.Get(), &IZEBGUIObject::GetBitmapBase64).empty());
        // The preview, centred in its frame: the blue disc of picture 603.
        RECT frame{};
        GetWindowRect(r.Item(kGiPreview).Hwnd(), &frame);
        POINT centre{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
        // Window rectangles are in screen coordinates, while the pixel is read relative to the
        // dialog.
        ScreenToClient(r.Dialog(), &centre);
        const COLORREF pixel = platform::ui::WindowPixel(r.Dialog(), centre);
        EXPECT_NEAR(GetRValue(pixel), 40, 4);
        EXPECT_NEAR(GetGValue(pixel), 80, 4);
        EXPECT_NEAR(GetBValue(pixel), 200, 4);
        r.Item(kGiAssignKey).Click();
        EXPECT_EQ(r.Item(kGiAccel).Text(), "F5");
        // The accelerator, like the picture, was stored when its own dialog closed, so it outlives
        // this Cancel as well.
        r.Item(IDCANCEL).Click();
      },
      3);
  EXPECT_EQ(step, 1);
  EXPECT_EQ(result, IDCANCEL);
  // The picture is bitmap 603 of the component, whatever Cancel in the main dialog did.
  ZEBDib expected;
  // The address of a function in this binary leads to the module that holds the bitmap resource.
  ASSERT_TRUE(
      expected.LoadBitmapResource(platform::ModuleFromAddress(reinterpret_cast<const void*>(&PictureToolbar)), 603));
  BSTR text = expected.GenerateBase64Stream();
  EXPECT_EQ(GUIItemText(gui_.Get(), &IZEBGUIObject::GetBitmapBase64), platform::BstrToUtf8(text));
  // The stream comes as a raw BSTR that the caller has to free.
  SysFreeString(text);
  EXPECT_EQ(GUIItemText(gui_.Get(), &IZEBGUIObject::GetAcceleratorString), "F5");
}

TEST_F(GUIItemUserDlgTest, ImageFileRefusedUntilItDecodesAndHelpAtItsContext) {
  const std::string bad = temp_.Path() + "/bad.bmp";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // dialog reads it.
  std::ofstream(bad) << "not a picture";
  int asked = 0;
  platform::ScopedFileAnswer files([&](const platform::FileRequest& request) {
    EXPECT_EQ(request.title, "Select Toolbar Image from File");
    // The index counts from 1, so 5 means filters[4], the BMP entry checked below. The size test
    // there keeps a short list from being read past its end.
    EXPECT_EQ(request.filterIndex, 5);
    EXPECT_EQ(request.filters.size(), 7u);
    if (request.filters.size() > 4) {
      EXPECT_EQ(request.filters[4].first, "BMP  Files (*.bmp)");
    }
    platform::FileAnswer answer;
    // The first request gets the undecodable file. The second gets no path, which counts as Cancel
    // and ends the loop of asking again.
    if (++asked == 1) answer.paths = {bad};
    return answer;
  });
  platform::ScopedHelpAnswer help(false);
  settings_->SetHelpfilePath(Bstr("/opt/help/items.chm").Get());
  Show([&](GUIItemDriver& r) {
    r.Item(kGiFromFile).Click();
    EXPECT_EQ(asked, 2) << "shown again after the file that did not decode, then cancelled";
    r.Item(kGiHelp).Click();  // context -1: nothing
    r.Item(IDCANCEL).Click();
  });
  // Neither the refused file nor the cancelled request left a picture in the object.
  EXPECT_TRUE(GUIItemText(gui_.Get(), &IZEBGUIObject::GetBitmapBase64).empty());
  EXPECT_TRUE(help.Requests().empty());
  settings_->SetHelpContextId(4711);
  Show([&](GUIItemDriver& r) {
    r.Item(kGiHelp).Click();
    r.Item(IDCANCEL).Click();
  });
  // The one request comes from the second run, after the context id was set; the first run had a
  // help file but no context.
  ASSERT_EQ(help.Requests().size(), 1u);
  EXPECT_EQ(help.Requests()[0].file, "/opt/help/items.chm");
  EXPECT_EQ(help.Requests()[0].command, static_cast<UINT>(HH_HELP_CONTEXT));
  EXPECT_EQ(help.Requests()[0].data, 4711u);
}

}  // namespace
