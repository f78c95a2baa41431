// The rich edit (its event mask, key filter, selection and size notifications, characters of
// their own colours) and the colours a parent, or a control's own object, gives controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "res/resource.h"

using platform::ui::DialogItem;
using platform::ui::Responder;
using platform::ui::ScopedResponder;
using platform::ui::WindowPixel;

namespace {

// The colours a row of a window shows (from x 0 to the width).
std::vector<COLORREF> RowOf(HWND hwnd, int y) {
  RECT r{};
  GetClientRect(hwnd, &r);
  std::vector<COLORREF> row;
  for (int x = 0; x < r.right; ++x) row.push_back(WindowPixel(hwnd, POINT{x, y}));
  return row;
}

bool Near(COLORREF c, int red, int green, int blue) {
  const auto close = [](int a, int b) { return a - b < 100 && b - a < 100; };
  return c != CLR_INVALID && close(GetRValue(c), red) && close(GetGValue(c), green) && close(GetBValue(c), blue);
}

// ---- The rich edit ----

class RichDialog : public CDialog {
 public:
  RichDialog() : CDialog(IDD_RICH_COLOURS) {}
  CRichEditCtrl m_rich;
  std::vector<std::pair<UINT, WPARAM>> filtered;  // EN_MSGFILTER: message, key
  std::vector<CHARRANGE> selections;
  std::vector<RECT> resizes;
  int updates = 0;
  int changes = 0;

  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_RC_RICH, m_rich); }

 protected:
  // Lower-case letters become capitals, G is refused (key and character), as a field of hex
  // digits would have it.
  void OnFilter(NMHDR* header, LRESULT* result) {
    auto* filter = reinterpret_cast<MSGFILTER*>(header);
    filtered.emplace_back(filter->msg, filter->wParam);
    if (filter->msg == WM_CHAR && filter->wParam >= 'a' && filter->wParam <= 'z') filter->wParam -= 32;
    *result = (filter->wParam == 'G' || filter->wParam == 'g') ? 1 : 0;
  }
  void OnSelChange(NMHDR* header, LRESULT* result) {
    selections.push_back(reinterpret_cast<SELCHANGE*>(header)->chrg);
    *result = 0;
  }
  // Sized once: the control stops asking.
  void OnRequestResize(NMHDR* header, LRESULT* result) {
    resizes.push_back(reinterpret_cast<REQRESIZE*>(header)->rc);
    m_rich.SetEventMask(m_rich.GetEventMask() & ~ENM_REQUESTRESIZE);
    *result = 0;
  }
  void OnUpdate() { ++updates; }
  void OnChange() { ++changes; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(RichDialog, CDialog)
ON_NOTIFY(EN_MSGFILTER, IDC_RC_RICH, &RichDialog::OnFilter)
ON_NOTIFY(EN_SELCHANGE, IDC_RC_RICH, &RichDialog::OnSelChange)
ON_NOTIFY(EN_REQUESTRESIZE, IDC_RC_RICH, &RichDialog::OnRequestResize)
ON_EN_UPDATE(IDC_RC_RICH, &RichDialog::OnUpdate)
ON_EN_CHANGE(IDC_RC_RICH, &RichDialog::OnChange)
END_MESSAGE_MAP()

TEST(RichEdit, TellsWhatItsEventMaskAsksFor) {
  RichDialog d;
  ScopedResponder responder([&](Responder& r) {
    HWND rich = r.Item(IDC_RC_RICH).Hwnd();
    ASSERT_EQ(d.m_rich.GetSafeHwnd(), rich);
    EXPECT_EQ(d.m_rich.GetEventMask(), ENM_NONE);
    d.m_rich.LimitText(3);
    EXPECT_EQ(d.m_rich.SetEventMask(ENM_KEYEVENTS | ENM_SELCHANGE | ENM_REQUESTRESIZE | ENM_UPDATE), ENM_NONE);
    SetFocus(rich);
    for (WPARAM key : {WPARAM{'A'}, WPARAM{'G'}, WPARAM{'1'}}) platform::ui::KeyStroke(rich, key);
    EXPECT_EQ(DialogItem(rich).Text(), "A1");  // a typed as A, G swallowed as key and character
    const std::vector<std::pair<UINT, WPARAM>> heard = {
        {WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}, {WM_KEYDOWN, 'G'}, {WM_CHAR, 'g'},
        {WM_KEYUP, 'G'},   {WM_KEYDOWN, '1'}, {WM_CHAR, '1'}, {WM_KEYUP, '1'}};
    EXPECT_EQ(d.filtered, heard);
    EXPECT_EQ(d.updates, 2);
    EXPECT_EQ(d.changes, 0);  // ENM_CHANGE not asked for
    ASSERT_FALSE(d.selections.empty());
    EXPECT_EQ(d.selections.back().cpMin, 2);
    EXPECT_EQ(d.selections.back().cpMax, 2);
    // One size request (the handler stops them), large enough for the text.
    ASSERT_EQ(d.resizes.size(), 1u);
    CDC* dc = d.m_rich.GetDC();
    SIZE text{};
    GetTextExtentPoint32(dc->GetSafeHdc(), "A", 1, &text);
    d.m_rich.ReleaseDC(dc);
    EXPECT_EQ(d.resizes[0].left, 0);
    EXPECT_GE(d.resizes[0].right, text.cx);
    EXPECT_GE(d.resizes[0].bottom, text.cy);

    // The program's selection is told too; the limit (3) refuses a fourth character.
    d.selections.clear();
    CHARRANGE all{0, -1};
    d.m_rich.SetSel(all);
    ASSERT_EQ(d.selections.size(), 1u);
    EXPECT_EQ(d.selections[0].cpMax, 2);
    d.m_rich.SetSel(2, 2);
    platform::ui::KeyStroke(rich, 'B');
    platform::ui::KeyStroke(rich, 'C');
    EXPECT_EQ(DialogItem(rich).Text(), "A1B");

    // Without the mask nothing is told, and keys act as typed.
    d.m_rich.SetEventMask(ENM_NONE);
    d.m_rich.SetWindowText("");
    const size_t before = d.filtered.size();
    platform::ui::KeyStroke(rich, 'G');
    EXPECT_EQ(DialogItem(rich).Text(), "g");
    EXPECT_EQ(d.filtered.size(), before);
    EXPECT_EQ(d.updates, 3);  // B
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

TEST(RichEdit, CharactersKeepTheirOwnColours) {
  RichDialog d;
  ScopedResponder responder([&](Responder& r) {
    HWND rich = r.Item(IDC_RC_RICH).Hwnd();
    CFont font;
    font.CreatePointFont(120, "Courier New");
    d.m_rich.SetFont(&font);
    CHARFORMAT2A format{};
    format.cbSize = sizeof format;
    EXPECT_NE(d.m_rich.GetDefaultCharFormat(format) & CFM_FACE, 0u);
    EXPECT_STREQ(format.szFaceName, "Courier New");
    EXPECT_EQ(format.yHeight, 240);  // 12 points in twips

    const COLORREF grey = RGB(192, 192, 192), red = RGB(255, 0, 0), white = RGB(255, 255, 255);
    EXPECT_EQ(d.m_rich.SetBackgroundColor(FALSE, grey), GetSysColor(COLOR_WINDOW));
    d.m_rich.SetWindowText("HIH");
    // The outer characters red on white, the middle one black on grey.
    for (int i = 0; i < 3; ++i) {
      CHARFORMAT2A c{};
      c.dwMask = CFM_COLOR | CFM_BACKCOLOR;
      c.crTextColor = i == 1 ? RGB(0, 0, 0) : red;
      c.crBackColor = i == 1 ? grey : white;
      d.m_rich.SetSel(i, i + 1);
      ASSERT_TRUE(d.m_rich.SetSelectionCharFormat(c));
    }
    for (int i = 0; i < 3; ++i) {
      d.m_rich.SetSel(i, i + 1);
      CHARFORMAT2A c{};
      const DWORD mask = d.m_rich.GetSelectionCharFormat(c);
      EXPECT_EQ(mask & (CFM_COLOR | CFM_BACKCOLOR), CFM_COLOR | CFM_BACKCOLOR) << i;
      EXPECT_EQ(c.crTextColor, i == 1 ? RGB(0, 0, 0) : red) << i;
      EXPECT_EQ(c.crBackColor, i == 1 ? grey : white) << i;
      EXPECT_EQ(c.dwEffects & (CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR), 0u) << i;
    }
    d.m_rich.SetSel(0, 3);
    CHARFORMAT2A mixed{};
    EXPECT_EQ(d.m_rich.GetSelectionCharFormat(mixed) & (CFM_COLOR | CFM_BACKCOLOR), 0u);  // they differ
    d.m_rich.SetSel(0, 2);
    CHARFORMAT2A wrong{};
    wrong.cbSize = 40;
    EXPECT_EQ(SendMessage(rich, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&wrong)), 0);
    d.m_rich.SetSel(3, 3);

    // Across the middle of the line: red, then the grey cell (with black), then red again; the
    // control's grey after the text.
    RECT client{};
    GetClientRect(rich, &client);
    const std::vector<COLORREF> row = RowOf(rich, client.bottom / 2);
    int firstRed = -1, lastRed = -1, firstGrey = -1, lastGrey = -1;
    for (int x = 0; x < static_cast<int>(row.size()); ++x) {
      if (Near(row[x], 255, 0, 0) && row[x] != white) {
        if (firstRed < 0) firstRed = x;
        lastRed = x;
      }
    }
    for (int x = firstRed; x >= 0 && x < lastRed; ++x) {
      if (row[x] != grey) continue;
      if (firstGrey < 0) firstGrey = x;
      lastGrey = x;
    }
    ASSERT_GE(firstRed, 0);
    EXPECT_GT(firstGrey, firstRed);
    EXPECT_LT(lastGrey, lastRed);
    EXPECT_GT(lastGrey, firstGrey);
    EXPECT_EQ(row[row.size() - 4], grey);
    r.Shot("rich_edit_colours");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

// ---- Control colours ----

// A static that colours itself (blue on yellow) when its parent asks.
class SelfColouredStatic : public CStatic {
 public:
  SelfColouredStatic() { m_yellow.CreateSolidBrush(RGB(255, 255, 0)); }
  int asked = 0;

 protected:
  HBRUSH CtlColor(CDC* dc, UINT kind) {
    ++asked;
    EXPECT_EQ(kind, CTLCOLOR_STATIC);
    dc->SetTextColor(RGB(0, 0, 255));
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(m_yellow.GetSafeHandle());
  }
  DECLARE_MESSAGE_MAP()

 private:
  CBrush m_yellow;
};

BEGIN_MESSAGE_MAP(SelfColouredStatic, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class ColourDialog : public CDialog {
 public:
  ColourDialog() : CDialog(IDD_RICH_COLOURS) {}
  SelfColouredStatic m_reflect;
  std::vector<std::pair<int, UINT>> asked;  // control id, kind

  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_RC_REFLECT, m_reflect); }

 protected:
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
    HBRUSH brush = CDialog::OnCtlColor(dc, control, kind);
    const int id = control->GetDlgCtrlID();
    asked.emplace_back(id, kind);
    if (id == IDC_RC_STATIC || id == IDC_RC_REFLECT) dc->SetTextColor(RGB(255, 0, 0));
    if (id == IDC_RC_EDIT) {
      dc->SetTextColor(RGB(255, 0, 0));
      return nullptr;  // the defaults stay
    }
    return brush;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ColourDialog, CDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

bool Asked(const std::vector<std::pair<int, UINT>>& asked, int id, UINT kind) {
  for (const auto& a : asked)
    if (a.first == id) return a.second == kind;
  return false;
}

bool RowHas(const std::vector<COLORREF>& row, int red, int green, int blue) {
  for (COLORREF c : row)
    if (Near(c, red, green, blue)) return true;
  return false;
}

TEST(ControlColours, ParentsAndReflectionColourControls) {
  ColourDialog d;
  ScopedResponder responder([&](Responder& r) {
    HWND plain = r.Item(IDC_RC_STATIC).Hwnd(), own = r.Item(IDC_RC_REFLECT).Hwnd();
    RECT client{};
    GetClientRect(plain, &client);
    const std::vector<COLORREF> red = RowOf(plain, client.bottom / 2);
    EXPECT_TRUE(RowHas(red, 255, 0, 0));
    EXPECT_FALSE(RowHas(red, 0, 0, 0));
    // The static's own object answered: its parent was never asked for it.
    const std::vector<COLORREF> blue = RowOf(own, client.bottom / 2);
    EXPECT_TRUE(RowHas(blue, 0, 0, 255));
    EXPECT_EQ(blue.back(), RGB(255, 255, 0));
    EXPECT_GT(d.m_reflect.asked, 0);
    EXPECT_FALSE(Asked(d.asked, IDC_RC_REFLECT, CTLCOLOR_STATIC));

    // Each kind of control asks with its own message; a null brush leaves the edit's colours.
    HWND edit = r.Item(IDC_RC_EDIT).Hwnd();
    SetWindowText(edit, "IIII");
    for (int id : {IDC_RC_EDIT, IDC_RC_LIST, IDC_RC_CHECK, IDC_RC_PUSH}) WindowPixel(r.Item(id).Hwnd(), POINT{1, 1});
    const std::pair<int, UINT> kinds[] = {{IDC_RC_STATIC, CTLCOLOR_STATIC},
                                          {IDC_RC_EDIT, CTLCOLOR_EDIT},
                                          {IDC_RC_LIST, CTLCOLOR_LISTBOX},
                                          {IDC_RC_CHECK, CTLCOLOR_STATIC},
                                          {IDC_RC_PUSH, CTLCOLOR_BTN}};
    for (const auto& [id, kind] : kinds) EXPECT_TRUE(Asked(d.asked, id, kind)) << id;
    GetClientRect(edit, &client);
    EXPECT_FALSE(RowHas(RowOf(edit, client.bottom / 2), 255, 0, 0));
    r.Shot("control_colours");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(d.DoModal(), IDOK);
}

}  // namespace
