// Whether a window's controls show their texts whole and lie clear of each other, measured with
// the fonts and the toolkit's parts they are drawn with: what a picture of the window would show
// cut or covered.
#pragma once

#include <string>
#include <vector>

#include "platform/win/Window.h"

namespace platform::ui {

// The faults of the window and every window inside it, one line each (none: empty):
//   cut: CLASS ID "TEXT" needs W x H, has W x H       a text wider or taller than its room
//   outside: CLASS ID "TEXT" at (X, Y) W x H reaches beyond its parent's W x H
//                                         a control its parent's client cuts (one wholly outside
//                                         is not seen, as a dialog's folded part, and not checked)
//   overlap: CLASS ID "TEXT" at ... and CLASS ID "TEXT" at ...
//                                         two visible siblings covering each other
// Texts are checked on buttons (push, check, radio, group box titles), text statics, single-line
// edits that cannot scroll, the shown text of combo boxes and a report list view's column titles
// and the cells of its visible rows (the last column may run on, as it does on the screen).
// A pixel's overlap (edges laid on each other) is no fault. Siblings may overlap where that is their design: a group
// box or a static frame around items, a tab strip under its pages, a dialog (a page) over anything, an
// up-down control on its buddy's border.
std::vector<std::string> LayoutFaults(HWND window);
// The same of a tabbed property sheet's every page, each page shown in turn (what it posted
// itself handled first) and the page shown at first shown again at the end: a fault seen on an
// earlier page is not told again, a later page's own begin `page "TAB": `. Of any other window,
// LayoutFaults.
std::vector<std::string> LayoutFaultsOfEveryPage(HWND window);

}  // namespace platform::ui
