// Drop targets: text the toolkit drops on a registered window reaches its IDropTarget with a
// CF_TEXT data object; a refused drag ends there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/storage/Storage.h"
#include "platform/ui/Afx.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/DragDrop.h"
#include "platform/ui/TestDriver.h"

namespace {

// Logs the calls it receives in order, so a test can compare the whole sequence of a drag with one
// vector. The accept flag decides the effect that DragEnter and DragOver answer with.
class RecordingDropTarget : public IDropTarget {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Only counts, with no delete at zero: the test keeps the target on the stack and reads refs
  // after the last release.
  ULONG Release() override { return --refs; }
  HRESULT DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    FORMATETC format{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    calls.push_back(data->QueryGetData(&format) == S_OK ? "enter text" : "enter");
    entered = point;
    *effect = accept ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
    calls.push_back("over");
    *effect = accept ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT DragLeave() override {
    calls.push_back("leave");
    return S_OK;
  }
  HRESULT Drop(IDataObject* data, DWORD keys, POINTL, DWORD* effect) override {
    FORMATETC format{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) == S_OK) {
      // The assignment copies the characters into the string, so text stays valid once the memory
      // is unlocked and the medium released.
      text = static_cast<const char*>(GlobalLock(medium.hGlobal));
      GlobalUnlock(medium.hGlobal);
      ReleaseStgMedium(&medium);
    }
    calls.push_back((keys & MK_LBUTTON) ? "drop left" : "drop");
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  // Starts at 0, not the usual 1, so the count is exactly the references the registration holds.
  ULONG refs = 0;
  bool accept = true;
  std::vector<std::string> calls;
  std::string text;
  // In screen coordinates, as DragEnter receives them; the test converts its client point before
  // comparing.
  POINTL entered{};
};

TEST(DragDrop, DroppedTextReachesTheRegisteredTarget) {
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, "Drops", WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100, nullptr, 0));
  CWnd child;
  ASSERT_TRUE(child.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 50, top, 5));
  RecordingDropTarget target;
  EXPECT_FALSE(platform::ui::DropText(child, POINT{5, 5}, "none"));  // not registered
  ASSERT_EQ(RegisterDragDrop(child, &target), S_OK);
  EXPECT_EQ(target.refs, 1u);
  EXPECT_EQ(RegisterDragDrop(child, &target), DRAGDROP_E_ALREADYREGISTERED);
  EXPECT_EQ(RegisterDragDrop(child, nullptr), E_INVALIDARG);

  // True even though Drop sets the effect to DROPEFFECT_NONE, so the result does not hinge on what
  // Drop reports.
  ASSERT_TRUE(platform::ui::DropText(child, POINT{5, 6}, "main+4"));
  EXPECT_EQ(target.calls, (std::vector<std::string>{"enter text", "over", "drop left"}));
  EXPECT_EQ(target.text, "main+4");
  POINT screen{5, 6};
  ClientToScreen(child, &screen);
  EXPECT_EQ(target.entered.x, screen.x);
  EXPECT_EQ(target.entered.y, screen.y);

  // Without this the three calls of the accepted drop would still head the list compared below.
  target.calls.clear();
  target.accept = false;
  // A refused drag is over for the target: the toolkit tells it nothing more.
  EXPECT_FALSE(platform::ui::DropText(child, POINT{5, 5}, "refused"));
  EXPECT_EQ(target.calls, (std::vector<std::string>{"enter text"}));

  EXPECT_EQ(RevokeDragDrop(child), S_OK);
  // Back to 0 also shows that the two refused registrations above left no reference behind.
  EXPECT_EQ(target.refs, 0u);
  EXPECT_EQ(RevokeDragDrop(child), DRAGDROP_E_NOTREGISTERED);
  EXPECT_FALSE(platform::ui::DropText(child, POINT{5, 5}, "gone"));
}

}  // namespace
