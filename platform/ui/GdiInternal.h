// What the drawing files share: the records behind fonts, bitmaps, pens, brushes, regions and
// device contexts, and the painting context a window's surface hands to BeginPaint. Includes the
// toolkit: only this folder's drawing files include it.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/DC.h"

struct HFONT__ {
  LOGFONT description{};
  bool shared = false;  // a dialog font, kept for the process's life
  QFont Font() const;
};

struct HBITMAP__ {
  QImage image;
};

struct PrinterDevice;

struct HDC__ {
  // What SaveDC keeps.
  struct State {
    HFONT font = nullptr;
    HPEN pen = GetStockObject(BLACK_PEN);
    HBRUSH brush = GetStockObject(WHITE_BRUSH);
    HBITMAP bitmap = nullptr;
    HPALETTE palette = nullptr;  // null: the stock DEFAULT_PALETTE
    COLORREF text = 0;
    COLORREF back = 0xFFFFFF;
    int backMode = 2;  // OPAQUE
    POINT position{0, 0};
    POINT origin{0, 0};
    std::optional<QRegion> clip;  // in device coordinates
  };
  HWND hwnd = nullptr;
  State s;
  QPainter* painter = nullptr;  // a painting window's painter (borrowed), null otherwise
  bool memory = false;          // a memory context: draws into its bitmap
  bool measureOnly = false;     // BeginPaint outside painting: draws nothing
  std::vector<State> saved;
  // Made by CreateDC (freed with DeleteDC): the screen's, which measures, or a printer's, which
  // draws with its job's painter while a page is open (Print.cpp).
  bool created = false;
  std::shared_ptr<PrinterDevice> printer;
};

namespace platform::ui {

QFont FontOfFace(const std::string& face, int pixels);
QRgb ToRgb(COLORREF c);
COLORREF FromRgb(QRgb c);
// Handles given out: a stale or foreign handle is refused.
bool IsBitmapHandle(const void* object);
// A device-independent bitmap without file header (information header, colour table, bits) as
// an ARGB image; a null image when it does not decode.
QImage DecodeDib(const uint8_t* data, size_t size);
void AddBitmapHandle(HBITMAP bitmap);
bool IsFontHandle(const void* object);
// A brush's colour (a system colour's for (HBRUSH)(COLOR_* + 1)); none for a hollow brush or
// anything that is no brush.
std::optional<QColor> SolidBrushColour(HBRUSH brush);
// Pens, brushes and regions (Gdi.cpp): deletes one; false for anything else.
bool DeletePaintObject(void* object);

// GetDeviceCaps of a printer's context (Print.cpp).
int PrinterDeviceCaps(HDC dc, int index);

// A context that draws on a window while it paints (the surface's paint event); ended with
// EndWindowPaint. BeginPaint of the window gives it.
HDC BeginWindowPaint(HWND hwnd, QPainter* painter, const QRect& area);
void EndWindowPaint(HDC dc);

// An image list of the check boxes controls draw when the program gives no state images (tree
// and list views with check boxes): unchecked, then checked, 16 by 16 pixels drawn in the style
// of the widget, after a blank image when asked (a tree's state image n is image n, a list's
// image n - 1). The caller destroys it.
HIMAGELIST MakeCheckBoxImages(QWidget* styled, bool leadingBlank);

// Drawing outside the paint on a window of the program's own class (Surface.cpp). ShownImage:
// what the window shows, made from its paint the first time (null for any other window, one
// without a size, or off the UI thread); the window then paints into it only the parts made
// invalid (InvalidateShown, null: all of it). ShowDrawn shows what was drawn into it.
QImage* ShownImage(HWND hwnd);
void ShowDrawn(HWND hwnd);
void InvalidateShown(HWND hwnd, const RECT* rect);

}  // namespace platform::ui
