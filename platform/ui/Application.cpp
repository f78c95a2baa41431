// The toolkit side of the layer that is not a control: the application object on the UI thread,
// its wait hook, fonts and dialog base units, the presenter of boxes and file dialogs, the
// keyboard routing into the dialog manager, screenshots, the busy cursor, system colours and
// metrics.
#include <fcntl.h>
#include <unistd.h>
#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_set>

#include "platform/core/Text.h"
#include "platform/ui/ControlBase.h"
#include "platform/ui/GdiInternal.h"
#include "platform/ui/Menu.h"
#include "platform/ui/UiInternal.h"

namespace platform::ui {

// Declared in Controls.cpp: the window of a widget (or of its nearest ancestor that has one).
HWND WindowOfWidget(const QWidget* widget);
QWidget* WidgetOfWindow(HWND hwnd);

// The faces of templates and fonts and what they become on this platform (fontconfig families).
// The dialog faces become the condensed sans-serif face with its letters set at 93 % of their
// advance: at the dialog font's 11 pixels its 52 letters take 296 pixels, the 6 x 13 dialog base
// units and the text widths the templates and the windows' pixel widths (list columns, windows
// made in code) were laid out for. The plain face is a sixth wider and cuts their texts; the
// letters keep their shapes (a narrowed face would blur their stems).
constexpr double kDialogFaceSpacing = 93.0;

QFont FontOfFace(const std::string& face, int pixels) {
  QString family = QString::fromStdString(face);
  QFont::StyleHint hint = QFont::SansSerif;
  bool condensed = false;
  static const char* const kSans[] = {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Microsoft Sans Serif",
                                      "Tahoma", ""};
  for (const char* s : kSans)
    if (platform::CompareNoCase(face, s) == 0) {
      family = "DejaVu Sans Condensed";
      condensed = true;
    }
  if (platform::CompareNoCase(face, "Courier") == 0 || platform::CompareNoCase(face, "Courier New") == 0) {
    family = "monospace";
    hint = QFont::Monospace;
  }
  QFont font(family);
  font.setStyleHint(hint);
  if (condensed) font.setLetterSpacing(QFont::PercentageSpacing, kDialogFaceSpacing);
  font.setPixelSize(pixels > 0 ? pixels : PixelHeight(8));
  return font;
}

namespace {

QFont DialogFont(const std::string& face, int points) { return FontOfFace(face, PixelHeight(points > 0 ? points : 8)); }

// Keys the dialog manager handles reach it as WM_KEYDOWN through the message queue, where
// IsDialogMessage finds them; focus changes made by the toolkit are told to the window layer, and
// so is where the mouse was last pressed, let go or moved (GetCursorPos).
class KeyRouter : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (!object->isWidgetType()) return false;
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
        event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::MouseMove) {
      const QPointF global = static_cast<QMouseEvent*>(event)->globalPosition();
      SetCursorPos(qRound(global.x()), qRound(global.y()));
      return false;
    }
    auto* widget = static_cast<QWidget*>(object);
    // The window system made a window the active one (the user's click, the window manager
    // activating a new window): the window layer's active window follows.
    if (event->type() == QEvent::WindowActivate && widget->isWindow()) {
      HWND hwnd = WindowOfWidget(widget);
      if (hwnd != nullptr && IsWindow(hwnd) && GetActiveWindow() != hwnd) SetActiveWindow(hwnd);
      return false;
    }
    if (event->type() == QEvent::FocusIn) {
      HWND hwnd = WindowOfWidget(widget);
      if (hwnd != nullptr && GetFocus() != hwnd) SetFocus(hwnd);
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    HWND hwnd = WindowOfWidget(widget);
    // In an editable combo box the keys are its edit window's.
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo != nullptr && combo->lineEdit() != nullptr)
      if (HWND field = WindowOfWidget(combo->lineEdit()); field != nullptr) hwnd = field;
    if (hwnd == nullptr || DialogOf(hwnd) == nullptr) return false;
    // A window of the toolkit's own over a dialog (a message box, a file dialog, an open
    // drop-down list) keeps its keys: Return and Escape answer the box or close the list, not
    // the dialog under it.
    if (!widget->window()->property(qt::kWindowProperty).isValid()) return false;
    if (RouteAltKey(hwnd, *key)) return true;
    WPARAM vk = 0;
    // Ctrl+Tab is the objects' first (a sheet turns its pages with it), then the dialog's Tab.
    const bool backTab = key->key() == Qt::Key_Backtab;
    if ((key->key() == Qt::Key_Tab || backTab) && (key->modifiers() & Qt::ControlModifier) &&
        OfferVirtualKey(hwnd, VK_TAB, key->modifiers() | (backTab ? Qt::ShiftModifier : Qt::NoModifier)))
      return true;
    switch (key->key()) {
      case Qt::Key_Tab: case Qt::Key_Backtab: vk = VK_TAB; break;
      case Qt::Key_Escape: vk = VK_ESCAPE; break;
      case Qt::Key_Return: case Qt::Key_Enter: {
        char className[16];
        GetClassName(hwnd, className, sizeof className);
        const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
        if (platform::CompareNoCase(className, "Edit") == 0 && (style & ES_MULTILINE) && (style & ES_WANTRETURN))
          return false;
        vk = VK_RETURN;
        break;
      }
      default:
        return OfferKey(hwnd, *key);
    }
    const bool shift = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
    PostMessage(hwnd, WM_KEYDOWN, vk, shift ? 1 : 0);
    return true;
  }

 private:
  // Any other key is the objects' first, as the message loop hands them the queue's keys (a
  // dialog that captures the next key typed); the control gets what they leave.
  static bool OfferKey(HWND hwnd, const QKeyEvent& key) {
    const WORD vk = VirtualKey(key.key());
    return vk != 0 && OfferVirtualKey(hwnd, vk, key.modifiers());
  }
  static bool OfferVirtualKey(HWND hwnd, WORD vk, Qt::KeyboardModifiers held) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = WM_KEYDOWN;
    m.wParam = vk;
    m.lParam = 1;
    SetHeldModifiers(held & Qt::ShiftModifier, held & Qt::ControlModifier, held & Qt::AltModifier);
    const bool taken = OfferKeyToObjects(m);
    SetHeldModifiers(false, false, false);
    return taken;
  }
  // A key that types a character while Alt is held (a mnemonic) reaches the dialog's loop as the
  // system key and its character, where IsDialogMessage finds them; the control never types it.
  static bool RouteAltKey(HWND hwnd, const QKeyEvent& key) {
    if (!(key.modifiers() & Qt::AltModifier) || key.text().size() != 1 || !key.text().front().isPrint()) return false;
    const WORD vk = VirtualKey(key.key());
    if (vk == 0) return false;
    PostMessage(hwnd, WM_SYSKEYDOWN, vk, kAltContext | 1);
    PostMessage(hwnd, kSysChar, key.text().front().unicode(), kAltContext | 1);
    return true;
  }
};

void WaitInToolkit(void* context, int timeoutMs) {
  auto* dispatcher = static_cast<QAbstractEventDispatcher*>(context);
  if (timeoutMs == 0) {
    dispatcher->processEvents(QEventLoop::AllEvents);
    return;
  }
  QTimer bound;
  if (timeoutMs > 0) {
    bound.setSingleShot(true);
    bound.start(timeoutMs);
  }
  dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void WakeToolkit(void* context) { static_cast<QAbstractEventDispatcher*>(context)->wakeUp(); }

QWidget* OwnerWidget(HWND owner) {
  QWidget* w = WidgetOfWindow(owner);
  return w ? w->window() : nullptr;
}

// Boxes and file dialogs when there is a display.
int PresentMessageBox(const platform::MessageBoxRequest& r) {
  EnsureApplication();
  QMessageBox box(OwnerWidget(r.owner));
  box.setWindowTitle(QString::fromStdString(r.caption));
  box.setText(QString::fromStdString(r.text));
  switch (r.type & MB_ICONMASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Choice {
    const char* text;
    int id;
  };
  std::vector<Choice> choices;
  switch (r.type & MB_TYPEMASK) {
    case MB_OKCANCEL: choices = {{"OK", IDOK}, {"Cancel", IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE: choices = {{"&Abort", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}}; break;
    case MB_YESNOCANCEL: choices = {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}}; break;
    case MB_YESNO: choices = {{"&Yes", IDYES}, {"&No", IDNO}}; break;
    case MB_RETRYCANCEL: choices = {{"&Retry", IDRETRY}, {"Cancel", IDCANCEL}}; break;
    case MB_CANCELTRYCONTINUE: choices = {{"Cancel", IDCANCEL}, {"&Try Again", IDTRYAGAIN}, {"&Continue", IDCONTINUE}}; break;
    default: choices = {{"OK", IDOK}}; break;
  }
  std::vector<QPushButton*> buttons;
  for (const auto& c : choices) buttons.push_back(box.addButton(c.text, QMessageBox::AcceptRole));
  const size_t defaultIndex = std::min<size_t>((r.type & MB_DEFMASK) >> 8, buttons.size() - 1);
  box.setDefaultButton(buttons[defaultIndex]);
  box.exec();
  for (size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return choices[i].id;
  return platform::CautiousAnswer(r.type);  // closed without a button
}

// A filter as the toolkit's file dialog takes it: the description with the patterns in brackets at
// its end, where the toolkit reads them. A description that already ends with its own patterns
// ("All files (*.*)") is shown as it is.
QString NameFilter(const std::string& description, const std::string& patterns) {
  QString shown = QString::fromStdString(description).trimmed();
  const QString bracketed = "(" + QString::fromStdString(patterns).replace(';', ' ') + ")";
  if (shown.endsWith(bracketed)) return shown;
  return (shown + " " + bracketed).trimmed();
}

bool PresentFileDialog(const platform::FileRequest& r, platform::FileAnswer& answer) {
  EnsureApplication();
  QFileDialog dialog(OwnerWidget(r.owner), QString::fromStdString(r.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (r.kind == platform::FileRequest::kFolder) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else if (r.kind == platform::FileRequest::kSave) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!(r.flags & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  } else {
    dialog.setFileMode((r.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  QStringList filters;
  for (const auto& [description, patterns] : r.filters) filters << NameFilter(description, patterns);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (r.filterIndex >= 1 && r.filterIndex <= filters.size()) dialog.selectNameFilter(filters[r.filterIndex - 1]);
  }
  if (!r.initialFolder.empty()) dialog.setDirectory(QString::fromStdString(r.initialFolder));
  if (!r.fileName.empty()) dialog.selectFile(QString::fromStdString(r.fileName));
  if (!r.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(r.defaultExtension));
  if (r.onStep) {
    // The user's steps as they happen: a folder opened (entered, typed or picked from the history),
    // a type picked, a file made current.
    if (auto* model = dialog.findChild<QFileSystemModel*>()) {
      QObject::connect(model, &QFileSystemModel::rootPathChanged, [&r](const QString& folder) {
        r.onStep(platform::FileStep{platform::FileStep::kFolder, folder.toStdString(), 0});
      });
    }
    QObject::connect(&dialog, &QFileDialog::filterSelected, [&r, &filters](const QString& filter) {
      const int index = static_cast<int>(filters.indexOf(filter)) + 1;
      if (index > 0) r.onStep(platform::FileStep{platform::FileStep::kType, std::string(), index});
    });
    QObject::connect(&dialog, &QFileDialog::currentChanged, [&r](const QString& path) {
      const QFileInfo info(path);
      if (!path.isEmpty() && !info.isDir())
        r.onStep(platform::FileStep{platform::FileStep::kSelection, info.fileName().toStdString(), 0});
    });
  }
  if (dialog.exec() != QDialog::Accepted) return true;  // shown and cancelled
  for (const QString& file : dialog.selectedFiles()) answer.paths.push_back(file.toStdString());
  answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  return true;
}

bool PresentColourDialog(const platform::ColourRequest& r, bool& ok, COLORREF& colour) {
  EnsureApplication();
  QColorDialog dialog(QColor(GetRValue(r.initial), GetGValue(r.initial), GetBValue(r.initial)), OwnerWidget(r.owner));
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  ok = dialog.exec() == QDialog::Accepted;
  if (ok) {
    const QColor chosen = dialog.selectedColor();
    colour = RGB(chosen.red(), chosen.green(), chosen.blue());
  }
  return true;
}

// The presenter is there from the start; it makes the application when it first shows something.
const bool g_presenterInstalled = [] {
  platform::SetDialogPresenter({&PresentMessageBox, &PresentFileDialog, &PresentColourDialog});
  return true;
}();

}  // namespace

bool HasApplication() { return QApplication::instance() != nullptr; }

void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  if (!platform::HasDisplay() && std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Widgets size themselves in pixels at 96 dpi, as the dialog templates expect.
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 0);
  // Menu bars stay in their windows, as the dialog and frame layouts expect: no global menu bar, whose
  // check alone opens the session's message bus (and leaves its thread to the process's exit).
  QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  static int argc = 1;
  static char name[] = "krv";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives as long as the process
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setFont(DialogFont("MS Shell Dlg", 8));
  QApplication::instance()->installEventFilter(new KeyRouter);
  // The accessibility bridge (it asks the session's message bus) is made now, while the toolkit's
  // statics live, not by the first widget that asks during the program's exit.
  QAccessible::isActive();
  auto* dispatcher = QAbstractEventDispatcher::instance();
  platform::SetThreadWaitHook({&WaitInToolkit, &WakeToolkit, dispatcher});
  RegisterControlClasses();
}

void PumpToolkit(int timeoutMs) {
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) WaitInToolkit(dispatcher, timeoutMs);
}

int PixelHeight(int points) { return static_cast<int>(std::lround(points * 96.0 / 72.0)); }

void FontBaseUnits(const std::string& face, int points, int& baseX, int& baseY) {
  // As the host platform does: the average width of the 52 letters, rounded, and the font height.
  // A page's size may be asked before any window exists: the toolkit is started first.
  EnsureApplication();
  const QFontMetrics metrics(DialogFont(face, points));
  const int width = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  baseX = (width / 26 + 1) / 2;
  baseY = metrics.height();
}

void SetWindowFont(HWND hwnd, const std::string& face, int points) {
  if (QWidget* w = WidgetOfWindow(hwnd)) w->setFont(DialogFont(face, points));
}

bool SaveWindowImage(HWND hwnd, const std::string& path) {
  SyncViews();
  QWidget* w = WidgetOfWindow(hwnd);
  if (w == nullptr) return false;
  // The picture is made in memory and written here: the toolkit's writer to a file takes a write
  // that failed (a full disk) for a saved picture.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !w->grab().save(&buffer, "PNG")) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (qsizetype done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += n;
  }
  return ::close(fd) == 0 && ok;
}

void SetBusyCursor(bool busy) {
  if (!HasApplication()) return;
  if (busy) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  else QApplication::restoreOverrideCursor();
}

}  // namespace platform::ui

// ---- Fonts and measuring contexts ----

QFont HFONT__::Font() const {
  QFont font = platform::ui::FontOfFace(description.lfFaceName, std::abs(static_cast<int>(description.lfHeight)));
  font.setBold(description.lfWeight >= FW_BOLD);
  font.setItalic(description.lfItalic != 0);
  font.setUnderline(description.lfUnderline != 0);
  return font;
}

namespace platform::ui {

namespace {

std::unordered_set<HFONT>& OwnedFonts() {
  static auto* fonts = new std::unordered_set<HFONT>;
  return *fonts;
}

std::unordered_set<HFONT>& SharedFonts() {
  static auto* fonts = new std::unordered_set<HFONT>;
  return *fonts;
}

HFONT__* MakeFont(const LOGFONT& description, bool shared) {
  auto* font = new HFONT__;
  font->description = description;
  font->description.lfFaceName[LF_FACESIZE - 1] = '\0';
  font->shared = shared;
  if (shared) SharedFonts().insert(font);
  return font;
}

QFontMetrics MetricsOf(HDC dc) {
  EnsureApplication();
  HFONT font = dc != nullptr && dc->s.font != nullptr ? dc->s.font : DialogFontHandle("MS Shell Dlg", 8);
  return QFontMetrics(font->Font());
}

}  // namespace

HFONT DialogFontHandle(const std::string& face, int points) {
  static auto* fonts = new std::map<std::pair<std::string, int>, HFONT>;
  HFONT& font = (*fonts)[{platform::ToLower(face), points}];
  if (font == nullptr) {
    LOGFONT description{};
    description.lfHeight = -PixelHeight(points > 0 ? points : 8);
    description.lfWeight = FW_NORMAL;
    std::snprintf(description.lfFaceName, LF_FACESIZE, "%s", face.c_str());
    font = MakeFont(description, true);
  }
  return font;
}

namespace {

// The fonts windows were given with WM_SETFONT.
std::map<HWND, HFONT>& GivenFonts() {
  static auto* fonts = new std::map<HWND, HFONT>;
  return *fonts;
}

}  // namespace

void GiveWindowFont(HWND hwnd, HFONT font, bool redraw) {
  QWidget* w = WidgetOfWindow(hwnd);
  if (font == nullptr || !IsFontHandle(font)) {
    // Back to the font of the window's dialog (its parent's).
    GivenFonts().erase(hwnd);
    if (w != nullptr) w->setFont(QFont());
  } else {
    GivenFonts()[hwnd] = font;
    if (w != nullptr) w->setFont(font->Font());
  }
  if (w != nullptr && redraw) w->repaint();
}

void ForgetWindowFont(HWND hwnd) { GivenFonts().erase(hwnd); }

HFONT WindowFont(HWND hwnd) {
  if (auto it = GivenFonts().find(hwnd); it != GivenFonts().end()) {
    // A font deleted while the window had it is not handed out again.
    if (IsFontHandle(it->second)) return it->second;
    GivenFonts().erase(it);
  }
  if (HWND dialog = DialogOf(hwnd)) {
    if (const DialogState* state = FindDialogState(dialog)) return DialogFontHandle(state->fontFace, state->fontSize);
  }
  return DialogFontHandle("MS Shell Dlg", 8);
}

bool IsFontHandle(const void* object) {
  auto* font = static_cast<HFONT>(const_cast<void*>(object));
  return OwnedFonts().count(font) != 0 || SharedFonts().count(font) != 0;
}

bool DeleteFontObject(void* object) {
  auto* font = static_cast<HFONT>(object);
  if (OwnedFonts().erase(font) == 0) return false;
  delete font;
  return true;
}

}  // namespace platform::ui

HFONT CreateFontIndirect(const LOGFONT* description) {
  if (description == nullptr) return nullptr;
  HFONT font = platform::ui::MakeFont(*description, false);
  platform::ui::OwnedFonts().insert(font);
  return font;
}

BOOL GetFontDescription(HFONT font, LOGFONT* description) {
  if (font == nullptr || description == nullptr) return FALSE;
  if (!font->shared && platform::ui::OwnedFonts().count(font) == 0) return FALSE;
  *description = font->description;
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  if (hwnd != nullptr && !IsWindow(hwnd)) return nullptr;
  auto* dc = new HDC__;
  dc->hwnd = hwnd;
  dc->s.font = hwnd != nullptr ? reinterpret_cast<HFONT>(SendMessage(hwnd, WM_GETFONT, 0, 0)) : nullptr;
  if (dc->s.font == nullptr) dc->s.font = platform::ui::WindowFont(hwnd);
  return dc;
}

namespace {

// The letters' advances are fractional: a text is as wide as the whole pixels it touches, as
// DrawText measures it.
int TextWidth(const QFontMetrics& metrics, const QString& text) {
  return static_cast<int>(std::ceil(QFontMetricsF(metrics).horizontalAdvance(text)));
}

}  // namespace

BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int count, SIZE* size) {
  if (size == nullptr || (text == nullptr && count > 0) || count < 0) return FALSE;
  const QFontMetrics metrics = platform::ui::MetricsOf(dc);
  size->cx = TextWidth(metrics, QString::fromUtf8(text, count));
  size->cy = metrics.height();
  return TRUE;
}

DWORD GetTabbedTextExtent(HDC dc, LPCSTR text, int count, int tabPositions, const int* tabStops) {
  if (text == nullptr || count <= 0) return 0;
  const QFontMetrics metrics = platform::ui::MetricsOf(dc);
  const int average = std::max(1, metrics.averageCharWidth());
  const int every = tabPositions == 1 && tabStops != nullptr && tabStops[0] > 0 ? tabStops[0] : 8 * average;
  const auto nextStop = [&](int x) {
    if (tabPositions > 1 && tabStops != nullptr) {
      for (int i = 0; i < tabPositions; ++i)
        if (tabStops[i] > x) return tabStops[i];
      return x + metrics.horizontalAdvance(' ');  // past the last stop a tab is a blank
    }
    return (x / every + 1) * every;
  };
  const QString line = QString::fromUtf8(text, count);
  int x = 0;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] != '\t') continue;
    x += TextWidth(metrics, line.mid(start, i - start));
    if (i < line.size()) x = nextStop(x);
    start = i + 1;
  }
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(std::min(x, 0xFFFF)), static_cast<WORD>(metrics.height())));
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm) {
  if (tm == nullptr) return FALSE;
  const QFontMetrics metrics = platform::ui::MetricsOf(dc);
  *tm = TEXTMETRIC{};
  tm->tmHeight = metrics.height();
  tm->tmAscent = metrics.ascent();
  tm->tmDescent = metrics.descent();
  tm->tmInternalLeading = std::max(0, metrics.height() - (dc && dc->s.font ? std::abs(static_cast<int>(dc->s.font->description.lfHeight)) : metrics.height()));
  tm->tmExternalLeading = metrics.leading();
  tm->tmAveCharWidth = metrics.averageCharWidth();
  tm->tmMaxCharWidth = metrics.maxWidth();
  tm->tmWeight = dc && dc->s.font ? dc->s.font->description.lfWeight : FW_NORMAL;
  return TRUE;
}

DWORD GetSysColor(int index) {
  // The colours of the light palette the widgets are drawn with.
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: case COLOR_BTNTEXT: case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_WINDOWFRAME: case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_HIGHLIGHT: return RGB(48, 140, 198);
    case COLOR_HIGHLIGHTTEXT: case COLOR_3DHILIGHT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(239, 239, 239);
    case COLOR_3DSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(190, 190, 190);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case COLOR_INFOBK: return RGB(255, 255, 220);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION: return RGB(48, 140, 198);
    case COLOR_SCROLLBAR: return RGB(239, 239, 239);
    case COLOR_APPWORKSPACE: return RGB(171, 171, 171);
    default: return 0;
  }
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: case SM_CYSCREEN: {
      const QScreen* screen = platform::ui::HasApplication() ? QGuiApplication::primaryScreen() : nullptr;
      if (screen == nullptr) return index == SM_CXSCREEN ? 1024 : 768;
      return index == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
    }
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: return 17;
    case SM_CXSIZEFRAME: case SM_CYSIZEFRAME: return 4;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXICON: case SM_CYICON: return 32;
    case SM_CYMENU: return 20;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    default: return 0;
  }
}
