// The rich edit control ("RichEdit20A"): one line of text whose characters carry their own
// colours, face and size (one toolkit character format per selection). Keys and mouse messages
// reach the control's procedure first and go to the parent as EN_MSGFILTER when the event mask
// asks; the selection (EN_SELCHANGE), the size the text needs (EN_REQUESTRESIZE) and changes
// (EN_UPDATE, EN_CHANGE as WM_COMMAND) are told as the mask asks too.
#include "platform/ui/RichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/ControlBase.h"
#include "platform/ui/GdiInternal.h"

namespace platform::ui {

namespace {

using namespace qt;

constexpr LONG kRichEditDefaultLimit = 64000;  // EM_EXLIMITTEXT with 0
// GetFormat starts from this full set and clears a bit for each attribute that differs between the
// characters asked about.
constexpr DWORD kRichEditFormatMask =
    CFM_COLOR | CFM_BACKCOLOR | CFM_FACE | CFM_SIZE | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;

struct RichEdit;

// Keys typed in the control and the mouse over it become the control's messages (its procedure,
// perhaps a program's, sees them first); the toolkit acts only on what reaches the control.
class RichEditInput : public QObject {
 public:
  // The Qt parent is the text widget, but ~RichEdit deletes the filter earlier. The owner pointer
  // is borrowed and is valid only while the control's window exists.
  RichEditInput(RichEdit* owner, QObject* parent) : QObject(parent), m_owner(owner) {}
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  RichEdit* m_owner;
};

// The control's record. Input takes a detour: RichEditInput turns toolkit events into window
// messages, Handle offers them to the parent, and `reached` tells the filter whether the toolkit
// may act on the original event. In the other direction, the widget's signals lead to the
// *MaybeChanged methods, which compare with the last state told and notify the parent as `mask`
// allows.
struct RichEdit : Control {
  QTextEdit* edit = nullptr;
  DWORD mask = ENM_NONE;
  // Counted in UTF-16 units and checked in Type only; SetText and EM_REPLACESEL do not look at it.
  LONG limit = 32767;
  bool reached = false;  // the message reached the control's own procedure and was not swallowed
  COLORREF background = GetSysColor(COLOR_WINDOW);
  // What SCF_DEFAULT set: the text colour (none: automatic), the face as named and the size.
  std::optional<COLORREF> defaultText;
  // None: characters without a background of their own report the control's background as
  // automatic.
  std::optional<COLORREF> defaultBack;
  std::string defaultFace = "MS Shell Dlg";
  // 160 twips / 20 = 8 points.
  LONG defaultTwips = 160;
  // The text as last seen by TextMaybeChanged, which lets it tell a change of text from a change
  // of format.
  QString lastText;
  CHARRANGE lastSel{0, 0};
  // No real size equals -1 x -1, so the first request is sent whatever the text needs.
  QSize lastAsked{-1, -1};
  RichEditInput* input = nullptr;

  ~RichEdit() override {
    // The widget goes after this record: it tells nobody from now on.
    delete input;
    // The lambdas connected in Create capture this record, and the connections would otherwise
    // last as long as the widget.
    QObject::disconnect(edit, nullptr, nullptr, nullptr);
  }

  void Create(const CREATESTRUCTA& cs, QWidget* parent) override {
    edit = new QTextEdit(parent);
    // Pasted text comes in plain, so formats change only through EM_SETCHARFORMAT.
    edit->setAcceptRichText(false);
    edit->setLineWrapMode(QTextEdit::NoWrap);
    edit->setWordWrapMode(QTextOption::NoWrap);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setTabChangesFocus(true);
    edit->setReadOnly(style & ES_READONLY);
    // The margin is part of the document size, and so of the rectangle AskForSize reports.
    edit->document()->setDocumentMargin(1);
    const bool framed = (style & WS_BORDER) || (cs.dwExStyle & WS_EX_CLIENTEDGE);
    edit->setFrameStyle(framed ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
    if (cs.lpszName != nullptr && *cs.lpszName != '\0') edit->setPlainText(QString::fromUtf8(cs.lpszName));
    // The initial text is recorded before the signals are connected, so creating the control sends
    // no change notifications.
    lastText = edit->toPlainText();
    input = new RichEditInput(this, edit);
    edit->installEventFilter(input);
    // A scroll area gets mouse events on its viewport and keys on itself, so the filter sits on
    // both and tells them apart by the object.
    edit->viewport()->installEventFilter(input);
    QObject::connect(edit, &QTextEdit::textChanged, [this] { TextMaybeChanged(); });
    // One movement can raise both this signal and selectionChanged; SelectionMaybeChanged drops
    // the second because the range is then unchanged.
    QObject::connect(edit, &QTextEdit::cursorPositionChanged, [this] { SelectionMaybeChanged(); });
    QObject::connect(edit, &QTextEdit::selectionChanged, [this] { SelectionMaybeChanged(); });
    widget = edit;
  }

  std::optional<std::string> Text() const override { return edit->toPlainText().toStdString(); }
  void SetText(const std::string& text) override {
    QString line = QString::fromUtf8(text.c_str());
    // Each character is replaced by one space, so "a\r\nb" becomes "a", two spaces, "b" and keeps
    // its length.
    line.replace('\r', ' ').replace('\n', ' ');  // the control keeps one line
    edit->setPlainText(line);
  }

  // UTF-16 units, the same unit as the cursor positions, so lengths and selection ends can be
  // compared directly.
  LONG Length() const { return static_cast<LONG>(edit->toPlainText().size()); }

  // Sends EN_MSGFILTER when the mask asks for the message's kind; true when the parent swallowed
  // it. The parent may change wParam.
  bool Filtered(UINT message, WPARAM& wParam, LPARAM lParam) {
    const bool key = message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR;
    if (!(mask & (key ? ENM_KEYEVENTS : ENM_MOUSEEVENTS))) return false;
    MSGFILTER filter{};
    filter.msg = message;
    filter.wParam = wParam;
    filter.lParam = lParam;
    const LRESULT answer = NotifyParent(hwnd, EN_MSGFILTER, filter);
    // Copied back even when the parent lets the message through: if it turns 'a' into 'A' in a
    // WM_CHAR, Type inserts 'A'.
    wParam = filter.wParam;
    return answer != 0;
  }

  void TextMaybeChanged() {
    // Format changes alone are no change of the text.
    const QString text = edit->toPlainText();
    if (text == lastText) return;
    // Stored before anyone is told, so a parent that sets the text from its handler is compared
    // with the new text and not the old one.
    lastText = text;
    if (mask & ENM_UPDATE) Notify(hwnd, EN_UPDATE);
    if (IsWindow(hwnd) && (mask & ENM_CHANGE)) Notify(hwnd, EN_CHANGE);
    if (IsWindow(hwnd)) AskForSize(false);
  }

  CHARRANGE Selection() const {
    const QTextCursor c = edit->textCursor();
    // Start is never greater than end, whichever way the user dragged; with no selection both are
    // the caret's position.
    return CHARRANGE{c.selectionStart(), c.selectionEnd()};
  }

  void SelectionMaybeChanged() {
    const CHARRANGE now = Selection();
    if (now.cpMin == lastSel.cpMin && now.cpMax == lastSel.cpMax) return;
    // Updated even when the mask is off, so switching ENM_SELCHANGE on later does not report an
    // old movement.
    lastSel = now;
    if (!(mask & ENM_SELCHANGE)) return;
    SELCHANGE change{};
    change.chrg = now;
    const LONG n = now.cpMax - now.cpMin;
    // No characters give SEL_EMPTY, one gives SEL_TEXT (1), and three give SEL_TEXT |
    // SEL_MULTICHAR (5).
    change.seltyp = n == 0 ? SEL_EMPTY : static_cast<WORD>(SEL_TEXT | (n > 1 ? SEL_MULTICHAR : 0));
    NotifyParent(hwnd, EN_SELCHANGE, change);
  }

  // EN_REQUESTRESIZE with the rectangle the text needs, when that changed (or when asked).
  void AskForSize(bool always) {
    if (!(mask & ENM_REQUESTRESIZE)) return;
    QTextDocument* doc = edit->document();
    const int frame = 2 * edit->frameWidth();
    // Rounded up so that no part of a pixel is cut off, plus the frame on both sides: an ideal
    // width of 40.3 with a frame of 2 asks for 41 + 4 = 45.
    const QSize need(static_cast<int>(std::ceil(doc->idealWidth())) + frame,
                     static_cast<int>(std::ceil(doc->documentLayout()->documentSize().height())) + frame);
    if (!always && need == lastAsked) return;
    // Recorded before sending, so a parent that resizes the control or changes a format in its
    // handler is not asked again for the same size.
    lastAsked = need;
    REQRESIZE request{};
    request.rc = RECT{0, 0, need.width(), need.height()};
    NotifyParent(hwnd, EN_REQUESTRESIZE, request);
  }

  void Select(LONG start, LONG end) {
    const LONG length = Length();
    QTextCursor c = edit->textCursor();
    if (start < 0) {
      c.clearSelection();  // -1: no selection, the caret stays
    } else {
      // With five characters, (0, -1) selects 0 to 5, (2, 99) selects 2 to 5, and a start of 8 is
      // moved back to 5.
      if (end < 0 || end > length) end = length;
      start = std::min(start, length);
      c.setPosition(start);
      // The first position sets the anchor and this one moves only the caret, so the caret ends up
      // at `end`.
      c.setPosition(end, QTextCursor::KeepAnchor);
    }
    edit->setTextCursor(c);
  }

  COLORREF DefaultTextColour() const { return defaultText ? *defaultText : GetSysColor(COLOR_WINDOWTEXT); }

  void ApplyPalette() {
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, QColor(ToRgb(background)));
    // Characters without a foreground of their own are drawn in this colour, so automatic text
    // follows the default.
    p.setColor(QPalette::Text, QColor(ToRgb(DefaultTextColour())));
    edit->setPalette(p);
  }

  // Sets only the properties named in dwMask, so merging the result leaves a character's other
  // attributes alone. `hasBack` is false for the 60-byte record, which ends before crBackColor at
  // offset 64.
  static QTextCharFormat FormatOf(const CHARFORMAT2A& f, bool hasBack) {
    QTextCharFormat q;
    if (f.dwMask & CFM_COLOR) {
      // An empty brush is still a property, so the merge overwrites an earlier colour; LooksOf
      // reads such a brush as automatic.
      if (f.dwEffects & CFE_AUTOCOLOR) q.setForeground(QBrush());
      else q.setForeground(QColor(ToRgb(f.crTextColor)));
    }
    if (hasBack && (f.dwMask & CFM_BACKCOLOR)) {
      if (f.dwEffects & CFE_AUTOBACKCOLOR) q.setBackground(QBrush());
      else q.setBackground(QColor(ToRgb(f.crBackColor)));
    }
    QFont font;
    bool fontGiven = false;
    if (f.dwMask & CFM_FACE) {
      // One byte longer than the field, so a name that fills all 32 bytes is still terminated.
      char face[sizeof f.szFaceName + 1] = {};
      std::memcpy(face, f.szFaceName, sizeof f.szFaceName);
      // Only the families are taken from this font; the size passed here has no effect on the
      // result.
      font.setFamilies(FontOfFace(face, 11).families());
      fontGiven = true;
    }
    if ((f.dwMask & CFM_SIZE) && f.yHeight > 0) {
      // Twips to points to pixels at 96 dpi: 160 / 20 = 8 points, x 96 / 72 = 10.67, rounded to
      // 11. The minimum of 1 matters for tiny heights, since Qt does not accept a pixel size of 0.
      font.setPixelSize(std::max(1, static_cast<int>(std::lround(f.yHeight / 20.0 * 96.0 / 72.0))));
      fontGiven = true;
    }
    // Takes over only what was set on `font`. Otherwise, giving a face alone would also reset
    // size, weight and slant on merging.
    if (fontGiven) q.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    if (f.dwMask & CFM_BOLD) q.setFontWeight((f.dwEffects & CFE_BOLD) ? QFont::Bold : QFont::Normal);
    if (f.dwMask & CFM_ITALIC) q.setFontItalic((f.dwEffects & CFE_ITALIC) != 0);
    if (f.dwMask & CFM_UNDERLINE) q.setFontUnderline((f.dwEffects & CFE_UNDERLINE) != 0);
    return q;
  }

  BOOL SetFormat(WPARAM which, CHARFORMAT2A* f) {
    // Two record sizes are accepted: the full 84 bytes and the 60-byte form that stops after the
    // face name. Other sizes are refused before any further member is read.
    if (f == nullptr || (f->cbSize != sizeof(CHARFORMAT2A) && f->cbSize != 60)) return FALSE;
    const bool hasBack = f->cbSize == sizeof(CHARFORMAT2A);
    const QTextCharFormat q = FormatOf(*f, hasBack);
    // SCF_DEFAULT is 0 and cannot be tested as a bit, hence the comparison. SCF_ALL passes through
    // here and the merge below, so it changes both the defaults and the existing characters.
    if (which == SCF_DEFAULT || which == SCF_ALL) {
      if (f->dwMask & CFM_COLOR) defaultText = (f->dwEffects & CFE_AUTOCOLOR) ? std::nullopt : std::optional(f->crTextColor);
      if (hasBack && (f->dwMask & CFM_BACKCOLOR))
        defaultBack = (f->dwEffects & CFE_AUTOBACKCOLOR) ? std::nullopt : std::optional(f->crBackColor);
      if (f->dwMask & CFM_FACE) defaultFace.assign(f->szFaceName, strnlen(f->szFaceName, sizeof f->szFaceName));
      if ((f->dwMask & CFM_SIZE) && f->yHeight > 0) defaultTwips = f->yHeight;
      if (q.hasProperty(QTextFormat::FontFamilies) || q.hasProperty(QTextFormat::FontPixelSize)) {
        // Starts from the present font, so a new face keeps the size and a new size keeps the
        // face.
        QFont font = edit->document()->defaultFont();
        if (q.hasProperty(QTextFormat::FontFamilies)) font.setFamilies(q.fontFamilies().toStringList());
        if (q.hasProperty(QTextFormat::FontPixelSize)) font.setPixelSize(q.intProperty(QTextFormat::FontPixelSize));
        edit->document()->setDefaultFont(font);
      }
      ApplyPalette();
    }
    if (which & SCF_ALL) {
      // A separate cursor on the document, so the user's selection and caret are not disturbed.
      QTextCursor all(edit->document());
      all.select(QTextCursor::Document);
      all.mergeCharFormat(q);
    } else if (which & SCF_SELECTION) {
      edit->mergeCurrentCharFormat(q);  // an empty selection: the text typed at the caret
    }
    // A larger face needs more room though the text is the same, a case in which TextMaybeChanged
    // returns early.
    AskForSize(false);
    return TRUE;
  }

  // The values of one character's format, as the record gives them.
  struct Looks {
    COLORREF text;
    // Kept beside the colour so that an explicit colour that happens to equal the default still
    // counts as different from automatic.
    bool autoText;
    COLORREF back;
    bool autoBack;
    std::string face;
    LONG twips;
    DWORD effects;
  };

  Looks LooksOf(const QTextCharFormat& q) const {
    // Begins with the control's defaults; each property the format really carries then replaces
    // its default.
    Looks l{DefaultTextColour(), true, defaultBack ? *defaultBack : background, !defaultBack, defaultFace, defaultTwips, 0};
    if (q.hasProperty(QTextFormat::ForegroundBrush) && q.foreground().style() != Qt::NoBrush) {
      l.text = FromRgb(q.foreground().color().rgb());
      l.autoText = false;
    }
    if (q.hasProperty(QTextFormat::BackgroundBrush) && q.background().style() != Qt::NoBrush) {
      l.back = FromRgb(q.background().color().rgb());
      l.autoBack = false;
    }
    if (q.hasProperty(QTextFormat::FontFamilies)) {
      const QStringList families = q.fontFamilies().toStringList();
      if (!families.isEmpty()) l.face = families.front().toStdString();
    }
    // 11 pixels x 0.75 x 20 = 165 twips. FormatOf stores whole pixels, so a character set to 160
    // twips reports 165, while the default height is reported as it was set.
    if (q.hasProperty(QTextFormat::FontPixelSize))
      l.twips = std::lround(q.intProperty(QTextFormat::FontPixelSize) * 72.0 / 96.0 * 20.0);
    if (q.fontWeight() >= QFont::Bold) l.effects |= CFE_BOLD;
    if (q.fontItalic()) l.effects |= CFE_ITALIC;
    if (q.fontUnderline()) l.effects |= CFE_UNDERLINE;
    return l;
  }

  // Collects the looks of the characters asked about, fills the record from the first one, and
  // answers with the mask of attributes they all share. A null record or an unknown size gives 0
  // and writes nothing.
  DWORD GetFormat(WPARAM which, CHARFORMAT2A* f) const {
    if (f == nullptr || (f->cbSize != sizeof(CHARFORMAT2A) && f->cbSize != 60)) return 0;
    std::vector<Looks> looks;
    if (which == SCF_DEFAULT) {
      // An empty format carries no properties, so LooksOf yields the plain defaults.
      looks.push_back(LooksOf(QTextCharFormat()));
    } else {
      const QTextCursor c = edit->textCursor();
      if (!c.hasSelection()) {
        // With nothing selected this is the format that text typed at the caret would get.
        looks.push_back(LooksOf(c.charFormat()));
      } else {
        // Each character's format is the one the cursor reports just after it.
        QTextCursor at(edit->document());
        // For a selection from 2 to 4 the cursor goes to 3 and 4, which give the formats of
        // characters 2 and 3.
        for (int i = c.selectionStart(); i < c.selectionEnd(); ++i) {
          at.setPosition(i + 1);
          looks.push_back(LooksOf(at.charFormat()));
        }
      }
    }
    // Each branch above adds at least one entry, since a selection holds at least one character.
    const Looks& first = looks.front();
    DWORD same = kRichEditFormatMask;
    for (const Looks& l : looks) {
      if (l.text != first.text || l.autoText != first.autoText) same &= ~CFM_COLOR;
      if (l.back != first.back || l.autoBack != first.autoBack) same &= ~CFM_BACKCOLOR;
      if (l.face != first.face) same &= ~CFM_FACE;
      if (l.twips != first.twips) same &= ~CFM_SIZE;
      // The exclusive or leaves a bit set only where the two differ: a bold character followed by
      // a plain one clears CFM_BOLD.
      if ((l.effects ^ first.effects) & CFE_BOLD) same &= ~CFM_BOLD;
      if ((l.effects ^ first.effects) & CFE_ITALIC) same &= ~CFM_ITALIC;
      if ((l.effects ^ first.effects) & CFE_UNDERLINE) same &= ~CFM_UNDERLINE;
    }
    const UINT size = f->cbSize;
    // Clears only as many bytes as the caller said the record has, and leaves cbSize itself alone.
    std::memset(reinterpret_cast<char*>(f) + sizeof f->cbSize, 0, size - sizeof f->cbSize);
    if (size != sizeof(CHARFORMAT2A)) same &= ~CFM_BACKCOLOR;
    f->dwMask = same;
    // Attributes missing from the mask still carry the first character's value, so callers have to
    // look at dwMask.
    f->dwEffects = first.effects | (first.autoText ? CFE_AUTOCOLOR : 0);
    f->crTextColor = first.text;
    f->yHeight = first.twips;
    // Cuts a long family name to 31 characters and ends it with a zero.
    std::snprintf(f->szFaceName, sizeof f->szFaceName, "%s", first.face.c_str());
    if (size == sizeof(CHARFORMAT2A)) {
      f->wWeight = (first.effects & CFE_BOLD) ? 700 : 400;
      f->crBackColor = first.back;
      if (first.autoBack) f->dwEffects |= CFE_AUTOBACKCOLOR;
    }
    return same;
  }

  // A typed character that reached the control.
  void Type(WPARAM ch) {
    if (edit->isReadOnly()) return;
    QTextCursor c = edit->textCursor();
    // Backspace arrives as a character too, because eventFilter keeps keys that have text away
    // from the widget.
    if (ch == '\b') {
      if (c.hasSelection()) c.removeSelectedText();
      else c.deletePreviousChar();
      edit->setTextCursor(c);
      return;
    }
    if (ch < 0x20) return;  // Return, Escape, Tab: one line, nothing to type
    // Selected characters are about to be replaced and do not count. With a limit of 5 and
    // "hello", typing over two selected letters works (3 kept), while typing with none selected
    // only beeps.
    const LONG kept = Length() - (c.selectionEnd() - c.selectionStart());
    if (kept >= limit) {
      MessageBeep(0);
      return;
    }
    // Replaces the selection, if there is one.
    c.insertText(QString(QChar(static_cast<char16_t>(ch))));
    // textCursor() gave a copy; handing it back puts the caret after the new character.
    edit->setTextCursor(c);
  }

  // True means the message is answered with `r`, which stays 0 unless a case sets it; false leaves
  // the message to the caller.
  bool Handle(UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
    r = 0;
    switch (m) {
      case EM_SETEVENTMASK:
        r = static_cast<LRESULT>(mask);
        mask = static_cast<DWORD>(l);
        return true;
      case EM_GETEVENTMASK: r = static_cast<LRESULT>(mask); return true;
      // The extended message carries its limit in lParam, EM_LIMITTEXT below in wParam; 0 selects
      // the default in both.
      case EM_EXLIMITTEXT: limit = l <= 0 ? kRichEditDefaultLimit : static_cast<LONG>(l); return true;
      case EM_LIMITTEXT: limit = w == 0 ? kRichEditDefaultLimit : static_cast<LONG>(w); return true;
      case EM_GETLIMITTEXT: r = limit; return true;
      case EM_EXSETSEL: {
        const auto* range = reinterpret_cast<const CHARRANGE*>(l);
        if (range != nullptr) Select(range->cpMin, range->cpMax);
        // Read back after Select has clamped the range, so the answer is the real end and not the
        // one asked for.
        r = Selection().cpMax;
        return true;
      }
      // The cast through a signed type keeps a start of -1 negative, which Select takes as "no
      // selection".
      case EM_SETSEL: Select(static_cast<LONG>(static_cast<intptr_t>(w)), static_cast<LONG>(l)); return true;
      case EM_EXGETSEL:
        if (auto* range = reinterpret_cast<CHARRANGE*>(l)) *range = Selection();
        return true;
      case EM_GETSEL: {
        const CHARRANGE s = Selection();
        if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(s.cpMin);
        if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(s.cpMax);
        // The packed answer has 16 bits for each position; the values written through the pointers
        // are not cut.
        r = static_cast<LRESULT>(MAKELONG(static_cast<WORD>(s.cpMin), static_cast<WORD>(s.cpMax)));
        return true;
      }
      case EM_REPLACESEL: {
        const char* text = reinterpret_cast<const char*>(l);
        // A null text counts as empty, which simply deletes the selection.
        edit->textCursor().insertText(QString::fromUtf8(text ? text : ""));
        return true;
      }
      case EM_SETCHARFORMAT: r = SetFormat(w, reinterpret_cast<CHARFORMAT2A*>(l)); return true;
      case EM_GETCHARFORMAT: r = static_cast<LRESULT>(GetFormat(w, reinterpret_cast<CHARFORMAT2A*>(l))); return true;
      case EM_SETBKGNDCOLOR:
        r = static_cast<LRESULT>(background);
        background = w ? GetSysColor(COLOR_WINDOW) : static_cast<COLORREF>(l);
        ApplyPalette();
        return true;
      case EM_REQUESTRESIZE: AskForSize(true); return true;
      case EM_SETREADONLY:
        edit->setReadOnly(w != 0);
        // The record's style and the window's stored style change together with the widget, so
        // later style queries agree with its behaviour.
        SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(w ? (style |= ES_READONLY) : (style &= ~ES_READONLY)));
        r = TRUE;
        return true;
      case WM_SETFONT: {
        // The face and size become the default format's (the widget took the font already).
        LOGFONT description{};
        if (w != 0 && GetObject(reinterpret_cast<HGDIOBJ>(w), sizeof description, &description) > 0) {
          defaultFace.assign(description.lfFaceName, strnlen(description.lfFaceName, sizeof description.lfFaceName));
          // A negative height is a character height and a positive one a cell height; the amount
          // is used for both. A height of -12 gives 12 x 0.75 x 20 = 180 twips.
          const LONG pixels = description.lfHeight < 0 ? -description.lfHeight : description.lfHeight;
          if (pixels > 0) defaultTwips = std::lround(pixels * 72.0 / 96.0 * 20.0);
        }
        edit->document()->setDefaultFont(edit->font());
        AskForSize(false);
        // False although work was done, so the message still gets its usual handling.
        return false;
      }
      case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: {
        WPARAM key = w;
        // A swallowed message also returns true, but leaves `reached` false, which is how
        // eventFilter learns of it.
        if (Filtered(m, key, l) || !IsWindow(hwnd)) return true;
        reached = true;
        // Only the character message inserts text; a key-down that got this far merely lets the
        // toolkit act on the key.
        if (m == WM_CHAR) Type(key);
        return true;
      }
      case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN:
      case WM_RBUTTONUP: {
        WPARAM keys = w;
        if (Filtered(m, keys, l) || !IsWindow(hwnd)) return true;
        reached = true;
        return true;
      }
      // A dialog leaves characters and arrows to the control, while Tab is not claimed and still
      // moves the focus.
      case WM_GETDLGCODE: r = DLGC_WANTCHARS | DLGC_WANTARROWS; return true;
      default: return false;
    }
  }
};

UINT MouseMessageOf(const QMouseEvent* e) {
  const bool right = e->button() == Qt::RightButton;
  switch (e->type()) {
    case QEvent::MouseButtonPress: return right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    case QEvent::MouseButtonRelease: return right ? WM_RBUTTONUP : WM_LBUTTONUP;
    // A right double click is passed on as another press, as Handle knows no double-click message
    // for that button.
    case QEvent::MouseButtonDblClick: return right ? WM_RBUTTONDOWN : WM_LBUTTONDBLCLK;
    case QEvent::MouseMove: return WM_MOUSEMOVE;
    default: return 0;
  }
}

// Returning true keeps the event from the widget. Messages are sent synchronously, so by the time
// each SendMessage returns, the parent has answered and `reached` is settled.
bool RichEditInput::eventFilter(QObject* object, QEvent* event) {
  // A local copy, because a handler may destroy the window and with it the owner and this filter.
  // After each message IsWindow is asked with this copy before a member is touched.
  HWND hwnd = m_owner->hwnd;
  if (object != m_owner->edit) {
    // The view port: the mouse.
    const QEvent::Type t = event->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick &&
        t != QEvent::MouseMove)
      return false;
    const auto* e = static_cast<QMouseEvent*>(event);
    // The viewport lies inside the frame, whereas message coordinates count from the control's own
    // corner.
    const QPoint at = m_owner->edit->viewport()->mapTo(m_owner->edit, e->position().toPoint());
    WPARAM keys = 0;
    if (e->buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
    if (e->buttons() & Qt::RightButton) keys |= MK_RBUTTON;
    // Cleared before sending: if a program's procedure keeps the message to itself, Handle does
    // not run, the flag stays false, and the toolkit does not see the event.
    m_owner->reached = false;
    SendMessage(hwnd, MouseMessageOf(e), keys,
                MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(at.x())), static_cast<WORD>(static_cast<SHORT>(at.y()))));
    return !IsWindow(hwnd) || !m_owner->reached;
  }
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  // Left to the widget, which moves the focus because of setTabChangesFocus.
  if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
  const WORD vk = VirtualKey(key->key());
  if (event->type() == QEvent::KeyRelease) {
    if (vk != 0) SendMessage(hwnd, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    return true;
  }
  // A key without a virtual key code sends no WM_KEYDOWN and so cannot be swallowed there.
  bool keyReached = true;
  if (vk != 0) {
    m_owner->reached = false;
    SendMessage(hwnd, WM_KEYDOWN, vk, 1);
    if (!IsWindow(hwnd)) return true;
    keyReached = m_owner->reached;
  }
  const bool control = key->modifiers() & Qt::ControlModifier;
  const QString text = key->text();
  // With Ctrl held no character is sent; shortcuts go on to the widget if the key-down reached the
  // control.
  if (!control && !text.isEmpty()) {
    // What the key types is a character message of its own, sent even when the key was swallowed.
    for (const QChar c : text) {
      SendMessage(hwnd, WM_CHAR, c.unicode(), 1);
      if (!IsWindow(hwnd)) return true;
    }
    // Type has already inserted the text, so the widget must not see the key and insert it a
    // second time.
    return true;
  }
  return !keyReached;  // arrows, Delete, Home, End and the editing keys act when the key reached the control
}

// The variable exists for its initialiser, which registers the window class during static
// initialisation, without a call from the program.
const bool g_richEditClassRegistered = [] {
  Register<RichEdit>(RICHEDIT_CLASSA);
  return true;
}();

}  // namespace

}  // namespace platform::ui

BOOL CRichEditCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // Corners become position and size: a rectangle (10, 20, 110, 45) gives a control 100 wide and
  // 25 high at (10, 20).
  return CreateEx(0, RICHEDIT_CLASSA, "", style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                  parent != nullptr ? parent->GetSafeHwnd() : nullptr, id);
}

void CRichEditCtrl::GetSel(long& start, long& end) const {
  // Starts at 0, 0, so both results are defined even when no window answers the message.
  CHARRANGE range{0, 0};
  GetSel(range);
  start = range.cpMin;
  end = range.cpMax;
}
