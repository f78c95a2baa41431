// The layout check: every visible window inside a window, its text measured with the font its
// widget draws with and the room the toolkit's style leaves for it, and its place against its
// parent's client and its siblings.
#include "platform/ui/LayoutCheck.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "platform/core/Text.h"
#include "platform/ui/CommonControls.h"

namespace platform::ui {

// Descends through the visible children of a window and returns one line of text for each layout
// fault found. Walk records every child as a Shown, hands it to the check for its window class,
// recurses into it, and only then compares the places of the siblings. The checks measure with the
// widget's own font and style and append to one vector passed down by reference.
// LayoutFaultsOfEveryPage repeats the walk with each page of a property sheet selected, since
// hidden windows are skipped.
QWidget* WidgetOfWindow(HWND hwnd);  // Controls.cpp

namespace {

// A snapshot of one child, taken by Walk only when its widget exists and is visible, so the checks
// use the widget without testing it.
struct Shown {
  HWND hwnd = nullptr;
  QWidget* widget = nullptr;
  std::string kind;  // the window class
  DWORD style = 0;
  int id = 0;
  std::string text;
  QRect place;  // in the parent widget's coordinates
};

// Line breaks and tabs become blanks so that a fault stays on one line. LayoutFaultsOfEveryPage
// recognises repeated faults by this text.
std::string Describe(const Shown& s) {
  std::string text = s.text.size() > 40 ? s.text.substr(0, 40) + "..." : s.text;
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return s.kind + " " + std::to_string(s.id) + " \"" + text + "\"";
}

std::string Size(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

std::string Place(const QRect& r) {
  return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ") " + Size(r.width(), r.height());
}

// A control's text as drawn: mnemonic ampersands dropped ("&&" shows one).
QString Drawn(const std::string& text, bool prefix = true) {
  const QString t = QString::fromStdString(text);
  if (!prefix) return t;
  QString out;
  // "&File" gives "File" and "A && B" gives "A & B": an ampersand is skipped and whatever follows
  // it is copied, even another ampersand. One at the very end is dropped.
  for (int i = 0; i < t.size(); ++i) {
    if (t[i] == '&' && i + 1 < t.size())
      ++i;
    else if (t[i] == '&')
      continue;
    out += t[i];
  }
  return out;
}

std::string WindowText(HWND hwnd) {
  // Starts empty, so a call that writes nothing yields an empty string; longer texts are cut to
  // the buffer.
  char text[1024] = "";
  GetWindowText(hwnd, text, sizeof text);
  return text;
}

// The part named by what, such as a column, follows the control's description; when empty it
// leaves no gap.
void Cut(std::vector<std::string>& faults, const Shown& s, const std::string& what, QSize need, QSize room) {
  faults.push_back("cut: " + Describe(s) + (what.empty() ? "" : " " + what) + " needs " +
                   Size(need.width(), need.height()) + ", has " + Size(room.width(), room.height()));
}

// A single line of text in a room: the width and the font's height.
void CheckLine(std::vector<std::string>& faults, const Shown& s, const QString& text, int room, int roomHeight,
               const std::string& what = "") {
  if (text.isEmpty()) return;
  const QFontMetrics metrics(s.widget->font());
  const QSize need(metrics.horizontalAdvance(text), metrics.height());
  // An exact fit passes: 80 pixels of text in a room of 80 is no fault. Callers that care only
  // about the width pass a height of 10000.
  if (need.width() > room || need.height() > roomHeight) Cut(faults, s, what, need, QSize(room, roomHeight));
}

void CheckButton(std::vector<std::string>& faults, const Shown& s) {
  const DWORD kind = s.style & BS_TYPEMASK;
  if (kind == BS_OWNERDRAW || (s.style & (0x40 | 0x80))) return;  // drawn by its owner, an icon, a bitmap
  const QString text = Drawn(s.text);
  const QStyle* style = s.widget->style();
  const int w = s.place.width(), h = s.place.height();
  const QFontMetrics metrics(s.widget->font());
  if (kind == BS_GROUPBOX) {
    // A group box title keeps one average character free on each side: 200 wide with an average of
    // 6 leaves 188.
    CheckLine(faults, s, text, w - 2 * metrics.averageCharWidth(), h);
    return;
  }
  // The width the button's own drawing takes from the text. A push button loses its frame on both
  // sides; check boxes and radio buttons replace that with the indicator and the gap before the
  // label, so 16 + 6 leaves 78 of 100.
  int chrome = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, s.widget);
  if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE)
    chrome = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, s.widget) +
             style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, s.widget);
  else if (kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON)
    chrome = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, s.widget) +
             style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, s.widget);
  if (s.style & 0x2000) {  // BS_MULTILINE
    // The tall rectangle lets the text wrap downwards freely, so the result shows the height it
    // really wants. A single word wider than the room cannot wrap and shows up as excess width.
    // The minimum of 1 keeps the rectangle valid when the chrome uses up the whole width.
    const QRect need = metrics.boundingRect(QRect(0, 0, std::max(1, w - chrome), 10000), Qt::TextWordWrap, text);
    if (need.width() > w - chrome || need.height() > h)
      Cut(faults, s, "", QSize(need.width() + chrome, need.height()), QSize(w, h));
    return;
  }
  CheckLine(faults, s, text, w - chrome, h);
}

void CheckStatic(std::vector<std::string>& faults, const Shown& s) {
  const DWORD kind = s.style & SS_TYPEMASK;
  // Text kinds only; ellipses shorten a text on purpose.
  if ((kind > SS_RIGHT && kind != 0xB && kind != 0xC) || (s.style & 0xC000)) return;
  auto* label = qobject_cast<QLabel*>(s.widget);
  // A label's contents rectangle already leaves out its frame and margins; any other widget is
  // given its whole area.
  const QRect room = label ? label->contentsRect() : QRect(QPoint(0, 0), s.place.size());
  const QString text = Drawn(s.text, !(s.style & 0x80));  // SS_NOPREFIX
  if (text.trimmed().isEmpty()) return;
  const QFontMetrics metrics(s.widget->font());
  // Left, centred and right texts wrap at the room's width; the other two accepted kinds break
  // only at their own line breaks.
  const bool wraps = kind <= SS_RIGHT;
  const QRect need =
      metrics.boundingRect(QRect(0, 0, std::max(1, room.width()), 10000), wraps ? Qt::TextWordWrap : 0, text);
  if (need.width() > room.width() || need.height() > room.height()) Cut(faults, s, "", need.size(), room.size());
}

void CheckEdit(std::vector<std::string>& faults, const Shown& s) {
  auto* line = qobject_cast<QLineEdit*>(s.widget);
  if (line == nullptr) return;  // a multi-line edit scrolls
  const QMargins margins = line->textMargins();
  // A style frame of 2 takes 2 * (2 + 1) = 6 pixels off the width, and a field 100 wide with text
  // margins of 2 and 2 keeps 90.
  const int frame = line->hasFrame() ? 2 * (s.widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 1) : 0;
  const int room = s.place.width() - frame - margins.left() - margins.right();
  const int roomHeight = s.place.height() - (line->hasFrame() ? 2 : 0);
  // A field that scrolls sideways may hold more than it shows; its line must fit in height.
  if (s.style & ES_AUTOHSCROLL)
    CheckLine(faults, s, "X", room, roomHeight);
  else
    CheckLine(faults, s, line->text().isEmpty() ? "X" : line->text(), room, roomHeight);
}

// Checks the selected text of a drop-down list only; an empty selection has nothing to measure.
void CheckCombo(std::vector<std::string>& faults, const Shown& s) {
  auto* combo = qobject_cast<QComboBox*>(s.widget);
  if (combo == nullptr || combo->currentText().isEmpty()) return;
  QStyleOptionComboBox option;
  // Copies the combo's rectangle and state, from which the style works out the field; whether it
  // is editable or framed must be set separately.
  option.initFrom(combo);
  option.editable = combo->isEditable();
  option.frame = combo->hasFrame();
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
  if (combo->isEditable()) return;  // an edit field scrolls
  CheckLine(faults, s, combo->currentText(), field.width(), field.height());
}

// Only the report view has columns. The first loop collects them, the second measures each header
// and the cells of the rows in view.
void CheckListView(std::vector<std::string>& faults, const Shown& s) {
  if ((s.style & LVS_TYPEMASK) != LVS_REPORT) return;
  struct Column {
    std::string title;
    int width = 0;
  };
  std::vector<Column> list;
  // The column count is not asked for: the list's size is the next index to query, and the first
  // refused index ends the loop.
  for (;;) {
    char title[256] = "";
    LVCOLUMN column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = title;
    column.cchTextMax = sizeof title;
    if (!SendMessage(s.hwnd, LVM_GETCOLUMN, list.size(), reinterpret_cast<LPARAM>(&column))) break;
    list.push_back({title, column.cx});
  }
  const int columns = static_cast<int>(list.size());
  constexpr int kCellPadding = 6;  // the toolkit's item margins, both sides
  for (int c = 0; c < columns; ++c) {
    const std::string& title = list[static_cast<size_t>(c)].title;
    LVCOLUMN column{};
    column.cx = list[static_cast<size_t>(c)].width;
    if (column.cx <= 0) continue;  // a column hidden on purpose
    // The header loses the style's margin on both sides, and only its width is judged.
    if (!(s.style & LVS_NOCOLUMNHEADER))
      CheckLine(faults, s, QString::fromStdString(title),
                column.cx - 2 * s.widget->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, s.widget), 10000,
                "column \"" + title + "\"");
    if (c == columns - 1) continue;  // the last column runs on past the window's edge
    const int top = static_cast<int>(SendMessage(s.hwnd, LVM_GETTOPINDEX, 0, 0));
    const int count = static_cast<int>(SendMessage(s.hwnd, LVM_GETITEMCOUNT, 0, 0));
    const int page = static_cast<int>(SendMessage(s.hwnd, LVM_GETCOUNTPERPAGE, 0, 0));
    // The page count covers rows that fit completely, so the bound includes one more for a partly
    // shown row: top 5 and page 10 check rows 5 to 15, if the list has that many.
    for (int row = top; row < count && row <= top + page; ++row) {
      char cell[512] = "";
      LVITEM item{};
      item.iSubItem = c;
      item.pszText = cell;
      item.cchTextMax = sizeof cell;
      SendMessage(s.hwnd, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      RECT label{};
      // The rectangle is input as well as output: top carries the column and left the wanted part,
      // and the call replaces them with the cell's bounds.
      label.top = c;
      label.left = LVIR_LABEL;
      if (!SendMessage(s.hwnd, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&label)))
        continue;
      CheckLine(faults, s, QString::fromUtf8(cell), label.right - label.left - kCellPadding, 10000,
                "row " + std::to_string(row) + " column \"" + std::string(title) + "\"");
    }
  }
}

// Siblings that lie over others by design.
bool OverlapsByDesign(const Shown& s) {
  if (platform::CompareNoCase(s.kind, "Button") == 0) return (s.style & BS_TYPEMASK) == BS_GROUPBOX;
  if (platform::CompareNoCase(s.kind, "Static") == 0) {
    const DWORD kind = s.style & SS_TYPEMASK;
    return (kind >= 4 && kind <= 9) || (kind >= 0x10 && kind <= 0x12);  // rectangles, frames, etched lines
  }
  // A tab control and the page dialogs laid over it share the same area.
  return platform::CompareNoCase(s.kind, "SysTabControl32") == 0 || platform::CompareNoCase(s.kind, "#32770") == 0;
}

// An up-down control and its buddy: the control lies on the buddy's right (or left) border.
bool AttachedByDesign(const Shown& a, const Shown& b) {
  // The class is tested before the message is sent, because its number may mean something else to
  // another class of window.
  auto buddyOf = [](const Shown& updown, const Shown& other) {
    return platform::CompareNoCase(updown.kind, "msctls_updown32") == 0 &&
           reinterpret_cast<HWND>(SendMessage(updown.hwnd, UDM_GETBUDDY, 0, 0)) == other.hwnd;
  };
  // Either of the two may come first among the siblings.
  return buddyOf(a, b) || buddyOf(b, a);
}

// Faults inside a child are listed before those of its place among its siblings. A hidden child is
// skipped with everything beneath it.
void Walk(HWND parent, std::vector<std::string>& faults) {
  QWidget* parentWidget = WidgetOfWindow(parent);
  std::vector<Shown> shown;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    Shown s;
    s.hwnd = child;
    s.widget = WidgetOfWindow(child);
    if (s.widget == nullptr || !s.widget->isVisible()) continue;
    char kind[64] = "";
    GetClassName(child, kind, sizeof kind);
    s.kind = kind;
    s.style = static_cast<DWORD>(GetWindowLong(child, GWL_STYLE));
    s.id = GetDlgCtrlID(child);
    s.text = WindowText(child);
    // A widget's geometry is relative to its direct toolkit parent. When another widget lies
    // between, the position goes through screen coordinates to reach the parent window's own.
    s.place = parentWidget != nullptr && s.widget->parentWidget() != parentWidget
                  ? QRect(parentWidget->mapFromGlobal(s.widget->mapToGlobal(QPoint(0, 0))), s.widget->size())
                  : s.widget->geometry();
    // Kept whatever its class, so kinds without a text check still take part in the place checks
    // below.
    shown.push_back(s);

    if (platform::CompareNoCase(kind, "Button") == 0)
      CheckButton(faults, s);
    else if (platform::CompareNoCase(kind, "Static") == 0)
      CheckStatic(faults, s);
    else if (platform::CompareNoCase(kind, "Edit") == 0)
      CheckEdit(faults, s);
    else if (platform::CompareNoCase(kind, "ComboBox") == 0)
      CheckCombo(faults, s);
    else if (platform::CompareNoCase(kind, "SysListView32") == 0)
      CheckListView(faults, s);
    Walk(child, faults);
  }
  // Without a parent widget there is no client to compare with; the text checks above have already
  // run.
  if (parentWidget == nullptr) return;
  // A control wholly outside its parent's client is not seen (a folded part of a dialog); one
  // partly outside is cut.
  // Edges that meet on one pixel (bars laid one pixel over each other and their parent's edge)
  // hide nothing.
  const QRect client = parentWidget->rect();
  // Removed before the comparisons, so folded controls count neither as outside nor as
  // overlapping.
  std::erase_if(shown, [&](const Shown& s) { return !client.intersects(s.place); });
  auto covers = [](const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    // With one control 50 wide at x 0, a neighbour at x 49 shares one column and passes; at x 48
    // it shares two and is reported if they also share more than one row.
    return both.width() > 1 && both.height() > 1;
  };
  for (size_t i = 0; i < shown.size(); ++i) {
    // Allows one extra pixel at the right and bottom only: a client of 200 x 100 accepts places
    // within 201 x 101.
    if (!client.adjusted(0, 0, 1, 1).contains(shown[i].place))
      faults.push_back("outside: " + Describe(shown[i]) + " at " + Place(shown[i].place) +
                       " reaches beyond its parent's " + Size(client.width(), client.height()));
    // Comes after the outside test, so group boxes and frames must still fit their parent.
    if (OverlapsByDesign(shown[i])) continue;
    for (size_t j = i + 1; j < shown.size(); ++j)
      if (!OverlapsByDesign(shown[j]) && !AttachedByDesign(shown[i], shown[j]) &&
          covers(shown[i].place, shown[j].place))
        faults.push_back("overlap: " + Describe(shown[i]) + " at " + Place(shown[i].place) + " and " +
                         Describe(shown[j]) + " at " + Place(shown[j].place));
  }
}

}  // namespace

std::vector<std::string> LayoutFaults(HWND window) {
  std::vector<std::string> faults;
  // A handle that is no window gives an empty list, the same as a window without faults.
  if (IsWindow(window)) Walk(window, faults);
  return faults;
}

// For a window without a visible tab control or a current page, the result is that of the single
// walk.
std::vector<std::string> LayoutFaultsOfEveryPage(HWND window) {
  std::vector<std::string> faults = LayoutFaults(window);
  HWND tab = reinterpret_cast<HWND>(SendMessage(window, PSM_GETTABCONTROL, 0, 0));
  if (tab == nullptr || !IsWindowVisible(tab) || SendMessage(window, PSM_GETCURRENTPAGEHWND, 0, 0) == 0)
    return faults;
  // Remembered so that the sheet can be put back on this page at the end.
  const int first = static_cast<int>(SendMessage(tab, TCM_GETCURSEL, 0, 0));
  const int pages = static_cast<int>(SendMessage(tab, TCM_GETITEMCOUNT, 0, 0));
  // Holds the faults without their page prefix, so one that shows on several pages, such as a
  // button of the sheet itself, is reported once.
  std::vector<std::string> seen = faults;
  for (int page = 0; page < pages; ++page) {
    // The first page has been walked already, and a page the sheet refuses to select is passed
    // over.
    if (page == first || !SendMessage(window, PSM_SETCURSEL, static_cast<WPARAM>(page), 0)) continue;
    MSG pending;
    // Lets the new page handle its pending messages before it is measured. The limit of 1000 ends
    // the loop even if handlers keep posting more.
    for (int handled = 0; handled < 1000 && PeekMessage(&pending, nullptr, 0, 0, PM_REMOVE); ++handled) {
      TranslateMessage(&pending);
      DispatchMessage(&pending);
    }
    char title[128] = "";
    TCITEM item{};
    item.mask = TCIF_TEXT;
    item.pszText = title;
    item.cchTextMax = sizeof title;
    SendMessage(tab, TCM_GETITEM, static_cast<WPARAM>(page), reinterpret_cast<LPARAM>(&item));
    for (const std::string& fault : LayoutFaults(window)) {
      if (std::find(seen.begin(), seen.end(), fault) != seen.end()) continue;
      seen.push_back(fault);
      faults.push_back("page \"" + std::string(title) + "\": " + fault);
    }
  }
  // A negative index means no tab was selected at the start, so there is nothing to restore.
  if (first >= 0) SendMessage(window, PSM_SETCURSEL, static_cast<WPARAM>(first), 0);
  return faults;
}

}  // namespace platform::ui
