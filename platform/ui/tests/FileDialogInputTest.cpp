// The toolkit's open-file dialog worked by the user's keys and mouse (the toolkit's window-system
// events): an explorer hook hears each step as the user takes it, not only the end.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Afx.h"
#include "tests/support/DisplayEnvironment.h"
#include "tests/support/TempDir.h"

// The toolkit's own entry for window-system input (as the test driver's user input uses it).
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);

namespace {

int g_time = 500000;

// A key pressed and let go in the window that has the keyboard (an open popup's, else the top window's).
void Key(QWidget* top, int key, const QString& text = QString()) {
  QWidget* target = QApplication::activePopupWidget() != nullptr ? QApplication::activePopupWidget() : top;
  QWindow* window = target->windowHandle();
  qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::NoModifier, text, false, 1);
  qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::NoModifier, text, false, 1);
}

void Type(QWidget* top, const std::string& text) {
  for (char c : text) Key(top, QChar(c).toUpper().unicode(), QString(QChar(c)));
}

// The left button pressed and let go at a point of a widget.
void Click(QWidget* widget, QPoint at) {
  QWindow* window = widget->window()->windowHandle();
  const QPointF local(widget->mapTo(widget->window(), at)), global(widget->mapToGlobal(at));
  g_time += 1000;
  qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, {}, ++g_time);
  qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, {}, ++g_time);
  qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, {}, ++g_time);
  g_time += 1000;
}

// What the explorer hook heard.
std::vector<std::string> g_heard;
UINT_PTR HearingHook(HWND, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_NOTIFY) return 0;
  const auto* notice = reinterpret_cast<const OFNOTIFYA*>(lParam);
  switch (notice->hdr.code) {
    case CDN_INITDONE:
      g_heard.push_back("done");
      break;
    case CDN_FOLDERCHANGE:
      g_heard.push_back("folder");
      break;
    case CDN_TYPECHANGE:
      g_heard.push_back("type " + std::to_string(notice->lpOFN->nFilterIndex));
      break;
    case CDN_SELCHANGE:
      g_heard.push_back(std::string("select ") + notice->pszFile);
      break;
    case CDN_FILEOK:
      g_heard.push_back(std::string("ok ") + notice->lpOFN->lpstrFile);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

TEST(FileDialogInput, TheHookHearsTheFolderTheTypeAndTheSelectionAsTheUserGoes) {
  DisplayEnvironment display(":input");  // the toolkit's dialog is offered; it draws offscreen
  TempDir dir;
  std::filesystem::create_directory(dir.Path() + "/sub");
  std::ofstream(dir.Path() + "/sub/file.hex") << ":00000001FF\n";
  std::ofstream(dir.Path() + "/sub/other.bin") << "x";

  // The user's steps, each once the dialog shows what it needs; the dialog is rejected when a
  // step waits longer than the bound.
  int step = 0;
  int clicks = 0;  // on the file in the list
  QElapsedTimer waited;
  waited.start();
  std::function<void()> work = [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) {
      if (waited.elapsed() < 10000) QTimer::singleShot(10, work);
      return;
    }
    auto* view = dialog->findChild<QAbstractItemView*>("listView");
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    if (view == nullptr || types == nullptr || waited.elapsed() > 10000) {
      ADD_FAILURE() << "step " << step << " waited too long; heard " << ::testing::PrintToString(g_heard)
                    << (QApplication::activePopupWidget() ? ", a popup open" : "");
      dialog->reject();
      return;
    }
    // The row of the named file in the shown folder (-1 while it is not listed).
    auto rowOf = [&](const QString& name) {
      for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
        if (view->model()->index(r, 0, view->rootIndex()).data().toString() == name) return r;
      return -1;
    };
    bool done = false;
    switch (step) {
      case 0:  // the folder typed into the file name box and entered with Return
        Type(dialog, "sub");
        Key(dialog, Qt::Key_Return, "\r");
        done = true;
        break;
      case 1:  // listed: the other type picked in the type box (a click, Down, Return)
        if (dialog->directory().dirName() == "sub" && rowOf("file.hex") >= 0) {
          Click(types, types->rect().center());
          Key(dialog, Qt::Key_Down);
          Key(dialog, Qt::Key_Return, "\r");
          done = true;
        }
        break;
      case 2:  // the file clicked in the list once the type shows the other file too and the list
               // has laid its rows out (a loaded machine can list a row before it has a place)
        if (rowOf("other.bin") >= 0 && rowOf("file.hex") >= 0) {
          const QRect row = view->visualRect(view->model()->index(rowOf("file.hex"), 0, view->rootIndex()));
          if (!row.isEmpty() && view->viewport()->rect().contains(row.center())) {
            Click(view->viewport(), row.center());
            ++clicks;
            done = true;
          }
        }
        break;
      case 3:  // confirmed with the dialog's Open button once the file is selected; a click the
               // list did not take (its rows moved under it) is made again after a second
        if (std::find(g_heard.begin(), g_heard.end(), "select file.hex") == g_heard.end()) {
          if (waited.elapsed() > 1000 && clicks < 5) {
            step = 2;
            waited.restart();
          }
          break;
        }
        if (auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox")) {
          if (QPushButton* open = buttons->button(QDialogButtonBox::Open); open != nullptr && open->isEnabled()) {
            Click(open, open->rect().center());
            done = true;
          }
        }
        break;
      default:
        break;  // the dialog ends; else the bound rejects it
    }
    if (done) {
      ++step;
      waited.restart();
    }
    QTimer::singleShot(10, work);
  };
  QTimer::singleShot(0, work);

  char file[512] = "";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrFilter = "Hex\0*.hex\0All\0*.*\0\0";
  const std::string folder = dir.Path();
  ofn.lpstrInitialDir = folder.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK;
  ofn.lpfnHook = &HearingHook;
  g_heard.clear();
  ASSERT_TRUE(GetOpenFileName(&ofn)) << ::testing::PrintToString(g_heard);
  const std::string chosen = dir.Path() + "/sub/file.hex";
  EXPECT_EQ(std::string(file), chosen);
  EXPECT_EQ(ofn.nFilterIndex, 2u);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"done", "folder", "type 2", "select file.hex", "ok " + chosen}));
}
