// Drawing over the toolkit's painter: pens, brushes and regions, the contexts that draw (a window
// while it paints, memory contexts over bitmaps), text, shapes and copies between contexts, and
// the clipboard's text.
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QPolygon>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/Clipboard.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/GdiInternal.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/UiInternal.h"
#include "platform/win/Monitors.h"

namespace platform::ui {

namespace {

// The tag Find checks, so that a pen handed in where a brush is expected counts as no object at
// all rather than being read as a brush.
enum class Kind { kPen, kBrush, kRegion, kPalette };

// One struct serves the four kinds, and a field has meaning only for its own kind: penStyle and
// width for pens, hollow for brushes, region for regions, entries for palettes. The stock flag
// marks objects shared by the whole program, which DeletePaintObject leaves alive.
struct PaintObject {
  explicit PaintObject(Kind k) : kind(k) {}
  Kind kind;
  bool stock = false;
  int penStyle = PS_SOLID;
  int width = 1;
  COLORREF colour = 0;
  bool hollow = false;
  QRegion region;
  std::vector<PALETTEENTRY> entries;  // a palette's
};

// The live objects, whose addresses are their handles. A handle must be found here before it is
// dereferenced, which is how a deleted or foreign pointer is told from a real object. The set
// itself is never freed, so it stays usable while statics are being destroyed.
std::unordered_set<void*>& Objects() {
  static auto* set = new std::unordered_set<void*>;
  return *set;
}

// Moves the object to the heap and registers it; from then on DeletePaintObject is what ends it,
// unless it is marked stock.
PaintObject* MakeObject(PaintObject o) {
  auto* object = new PaintObject(std::move(o));
  Objects().insert(object);
  return object;
}

// Looks the address up before the cast, because the pointer may belong to a font, a bitmap or an
// object already deleted. Null, unknown and wrong-kind handles all give null, so callers need one
// test.
PaintObject* Find(const void* object, Kind kind) {
  if (object == nullptr || Objects().count(const_cast<void*>(object)) == 0) return nullptr;
  auto* o = static_cast<PaintObject*>(const_cast<void*>(object));
  return o->kind == kind ? o : nullptr;
}

// A brush's colour; none for a hollow brush. (HBRUSH)(COLOR_* + 1) stands for a system colour.
std::optional<QColor> BrushColour(HBRUSH brush) {
  // A colour index is told from a pointer by its size: the value 6 means index 5, COLOR_WINDOW.
  // This must come before Find, since such a value is no address.
  const auto value = reinterpret_cast<uintptr_t>(brush);
  if (value >= 1 && value <= 32) return QColor(ToRgb(GetSysColor(static_cast<int>(value) - 1)));
  const PaintObject* o = Find(brush, Kind::kBrush);
  if (o == nullptr || o->hollow) return std::nullopt;
  return QColor(ToRgb(o->colour));
}

// The pen the context draws lines with. Width 0 is Qt's cosmetic pen, one pixel at any scale, and
// stands for widths up to 1. Without a live pen selected the result is a thin black line, and a
// style that has no case below keeps QPen's solid line.
QPen PenOf(HDC dc) {
  const PaintObject* o = Find(dc->s.pen, Kind::kPen);
  if (o == nullptr) return QPen(Qt::black, 0);
  if (o->penStyle == PS_NULL) return QPen(Qt::NoPen);
  QPen pen(QColor(ToRgb(o->colour)), o->width <= 1 ? 0 : o->width);
  switch (o->penStyle) {
    case PS_DASH: pen.setStyle(Qt::DashLine); break;
    case PS_DOT: pen.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
    default: break;
  }
  return pen;
}

// The selected font, checked for being alive because a font can be deleted while still selected;
// then the default dialog font is used instead. The application object has to exist before fonts
// are made, hence EnsureApplication first.
QFont FontOf(HDC dc) {
  EnsureApplication();
  HFONT font = dc->s.font != nullptr && IsFontHandle(dc->s.font) ? dc->s.font : DialogFontHandle("MS Shell Dlg", 8);
  return font->Font();
}

// The image a memory context draws into; null without one.
QImage* Target(HDC dc) {
  // Each condition means there is nothing to draw on: not a memory context, no bitmap selected, or
  // a bitmap whose handle has since been deleted.
  if (dc == nullptr || !dc->memory || dc->s.bitmap == nullptr || !IsBitmapHandle(dc->s.bitmap)) return nullptr;
  QImage& image = dc->s.bitmap->image;
  // QPainter cannot draw on indexed images, so the bitmap's own image is converted in place. The
  // caller gets a pointer into the bitmap, which is why what is drawn stays there after the
  // context is gone.
  if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied &&
      image.format() != QImage::Format_RGB32)
    image = image.convertToFormat(QImage::Format_ARGB32);
  return &image;
}

// The contexts of windows that are painting now (UI thread).
struct Painting {
  // Owned by the paint: BeginWindowPaint makes it and EndWindowPaint deletes it, so ReleaseDC must
  // leave it alone.
  HDC dc;
  // The part being repainted, handed to the program as rcPaint by BeginPaint.
  QRect area;
};
// Holds one entry per window for the time between BeginWindowPaint and EndWindowPaint. Draw,
// ReleaseDC and BeginPaint consult it to learn whether a paint is under way.
std::unordered_map<HWND, Painting>& PaintingWindows() {
  static auto* map = new std::unordered_map<HWND, Painting>;
  return *map;
}

// A window's own context (GetDC, GetWindowDC) outside the window's paint: what a window of the
// program's own class shows; null for other windows.
QImage* ShownTarget(HDC dc) {
  // Memory contexts have their bitmap instead, and measureOnly marks the context BeginPaint gives
  // outside a paint, which must not draw. The window is checked because a context can outlive it.
  if (dc->memory || dc->measureOnly || dc->hwnd == nullptr || !IsWindow(dc->hwnd)) return nullptr;
  return ShownImage(dc->hwnd);
}

// Runs `draw` with the context's painter in logical coordinates, clipped as the context says;
// false when the context does not draw. A window's context draws with the window's painter
// while it paints, else on what it shows (at once).
template <typename F>
bool Draw(HDC dc, F&& draw) {
  if (dc == nullptr) return false;
  // The painter is sought in a fixed order: the context's own, then the bitmap of a memory
  // context, then the painter of a paint under way for the same window, then the image the window
  // shows. So a second context taken with GetDC during a paint draws into that same paint.
  QPainter* painter = dc->painter;
  std::optional<QPainter> own;
  HWND shownOn = nullptr;
  if (painter == nullptr) {
    // Memory and measure-only contexts skip the lookup; otherwise a measure-only context could
    // draw through the painter of its window.
    auto painting = dc->memory || dc->measureOnly ? PaintingWindows().end() : PaintingWindows().find(dc->hwnd);
    if (QImage* image = Target(dc)) {
      own.emplace(image);
    } else if (painting != PaintingWindows().end() && painting->second.dc->painter != nullptr) {
      painter = painting->second.dc->painter;
    } else if (QImage* shown = ShownTarget(dc)) {
      own.emplace(shown);
      shownOn = dc->hwnd;
    } else {
      return false;
    }
    if (own) painter = &*own;
  }
  // The painter may be the window's and serve many calls in one paint, so the pen, font, clip and
  // composition mode set by the callback are undone afterwards.
  painter->save();
  // The clip is kept in device coordinates and therefore goes on before the translation; set after
  // it, the clip would shift by the viewport origin. Intersecting keeps any clip the painter
  // already carries.
  if (dc->s.clip) painter->setClipRegion(*dc->s.clip, Qt::IntersectClip);
  painter->translate(dc->s.origin.x, dc->s.origin.y);
  draw(*painter);
  painter->restore();
  if (shownOn != nullptr) {
    // The painter must finish with the image before the window is told to show it, so it is
    // destroyed here and not at the end of the function.
    own.reset();
    ShowDrawn(shownOn);
  }
  return true;
}

// A RECT's right and bottom lie outside it, while QRect::right() is the last column inside.
// Passing sizes avoids the difference: {0, 0, 10, 5} becomes 10 by 5, with right() 9 and bottom()
// 4.
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Turns a region into the result code the region and clip functions return; one rectangle is
// simple, more are complex.
int RegionKind(const QRegion& region) {
  if (region.isEmpty()) return NULLREGION;
  return region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

// The two layouts order the channels differently, red being the low byte of a COLORREF and the
// third byte of a QRgb: RGB(255, 0, 0) is 0x0000FF and becomes 0xFFFF0000, opaque.
QRgb ToRgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromRgb(QRgb c) { return RGB(static_cast<BYTE>(qRed(c)), static_cast<BYTE>(qGreen(c)), static_cast<BYTE>(qBlue(c))); }

std::optional<QColor> SolidBrushColour(HBRUSH brush) { return BrushColour(brush); }

// False means the handle is not one of these objects; true for a stock object means only that the
// request was accepted. An object may be deleted while a context still has it selected, because
// PenOf and BrushColour look it up again and then find nothing.
bool DeletePaintObject(void* object) {
  if (object == nullptr || Objects().count(object) == 0) return false;
  auto* o = static_cast<PaintObject*>(object);
  if (o->stock) return true;  // stock objects stay
  Objects().erase(object);
  delete o;
  return true;
}

// Opens the paint of a window. The painter is borrowed and must live until EndWindowPaint, which
// also deletes the returned context. When no context can be had, nothing is registered and nothing
// needs ending.
HDC BeginWindowPaint(HWND hwnd, QPainter* painter, const QRect& area) {
  HDC dc = GetDC(hwnd);
  if (dc == nullptr) return nullptr;
  dc->painter = painter;
  PaintingWindows()[hwnd] = Painting{dc, area};
  return dc;
}

void EndWindowPaint(HDC dc) {
  if (dc == nullptr) return;
  // The entry goes before the context, so that no lookup can reach a deleted one; the window is
  // also read from the context here, while it still exists.
  PaintingWindows().erase(dc->hwnd);
  delete dc;
}

}  // namespace platform::ui

using namespace platform::ui;

// Makes each stock brush or pen at its first request and returns the same handle from then on. The
// three font numbers handled here share the default dialog font, and a number outside the known
// ones gives null.
HGDIOBJ GetStockObject(int object) {
  // Indexed directly by the stock number; fonts and the default palette have numbers above
  // NULL_PEN and must be answered before the range check.
  static PaintObject* stock[NULL_PEN + 1] = {};
  if (object == DEFAULT_GUI_FONT || object == ANSI_VAR_FONT || object == SYSTEM_FONT)
    return DialogFontHandle("MS Shell Dlg", 8);
  if (object == DEFAULT_PALETTE) {
    static PaintObject* palette = [] {
      // The sixteen colours of the basic display.
      static const BYTE kColours[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                           {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                           {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                           {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
      PaintObject o(Kind::kPalette);
      o.stock = true;
      for (const auto& c : kColours) o.entries.push_back(PALETTEENTRY{c[0], c[1], c[2], 0});
      return MakeObject(o);
    }();
    return palette;
  }
  if (object < 0 || object > NULL_PEN) return nullptr;
  PaintObject*& slot = stock[object];
  if (slot == nullptr) {
    static const COLORREF kBrushes[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                                        RGB(0, 0, 0)};
    // Numbers up to NULL_BRUSH are brushes and those after it pens. The first five index kBrushes,
    // so GRAY_BRUSH, number 2, becomes RGB(128, 128, 128). BLACK_PEN needs no line of its own,
    // since a new object is already black and solid.
    PaintObject o(object <= NULL_BRUSH ? Kind::kBrush : Kind::kPen);
    o.stock = true;
    if (object < NULL_BRUSH) o.colour = kBrushes[object];
    o.hollow = object == NULL_BRUSH;
    if (object == WHITE_PEN) o.colour = RGB(255, 255, 255);
    if (object == NULL_PEN) o.penStyle = PS_NULL;
    slot = MakeObject(o);
  }
  return slot;
}

// Width 0 and negative widths become 1. The mask drops the high byte of the COLORREF, which
// carries no colour channel.
HPEN CreatePen(int style, int width, COLORREF colour) {
  PaintObject o(Kind::kPen);
  o.penStyle = style;
  o.width = std::max(1, width);
  o.colour = colour & 0xFFFFFF;
  return MakeObject(o);
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  PaintObject o(Kind::kBrush);
  o.colour = colour & 0xFFFFFF;
  return MakeObject(o);
}

// One brush per system colour, made at the first request and kept. It is marked stock so that a
// caller that deletes it does not break the next one. The colour is read just once, when the brush
// is made.
HBRUSH GetSysColorBrush(int index) {
  static std::unordered_map<int, PaintObject*> brushes;
  PaintObject*& slot = brushes[index];
  if (slot == nullptr) {
    PaintObject o(Kind::kBrush);
    o.stock = true;
    o.colour = GetSysColor(index);
    slot = MakeObject(o);
  }
  return slot;
}

// Ends a context from GetDC by deleting it, so the handle is dead afterwards. The window argument
// plays no part; the context's address decides whether it belongs to a paint.
int ReleaseDC(HWND, HDC dc) {
  if (dc == nullptr) return 0;
  for (const auto& [hwnd, painting] : PaintingWindows())
    if (painting.dc == dc) return 1;  // the painting window's context ends with the paint
  delete dc;
  return 1;
}

// Puts the object in the slot of its kind and returns what was there, for the caller to select
// back later. The context does not own what is selected. Handles that are not alive in any of the
// registries change nothing and give null.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (dc == nullptr || object == nullptr) return nullptr;
  if (IsFontHandle(object)) return std::exchange(dc->s.font, static_cast<HFONT>(object));
  if (IsBitmapHandle(object)) {
    if (!dc->memory) return nullptr;  // only memory contexts take bitmaps
    return std::exchange(dc->s.bitmap, static_cast<HBITMAP>(object));
  }
  if (Find(object, Kind::kPen)) return std::exchange(dc->s.pen, object);
  if (Find(object, Kind::kBrush)) return std::exchange(dc->s.brush, object);
  // A region has no slot: SelectClipRgn copies it as the clip, and the result is the region's kind
  // cast to a handle, not a previous object to select back.
  if (Find(object, Kind::kRegion))
    return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(dc, object)));
  return nullptr;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  if (dc == nullptr) return CLR_INVALID;
  return std::exchange(dc->s.text, colour & 0xFFFFFF);
}
COLORREF GetTextColor(HDC dc) { return dc ? dc->s.text : CLR_INVALID; }
COLORREF SetBkColor(HDC dc, COLORREF colour) {
  if (dc == nullptr) return CLR_INVALID;
  return std::exchange(dc->s.back, colour & 0xFFFFFF);
}
COLORREF GetBkColor(HDC dc) { return dc ? dc->s.back : CLR_INVALID; }
// Both valid modes are nonzero, so 0 can only mean a refused call.
int SetBkMode(HDC dc, int mode) {
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->s.backMode, mode);
}
int GetBkMode(HDC dc) { return dc ? dc->s.backMode : 0; }

// Maps the format bits to Qt's flags, measures the text, then draws it unless DT_CALCRECT asks for
// the measure alone. The height is returned even if the context draws nothing, so measure-only
// contexts give usable answers.
int DrawText(HDC dc, LPCSTR text, int count, RECT* rect, UINT format) {
  if (dc == nullptr || rect == nullptr || text == nullptr) return 0;
  // The count is in bytes of UTF-8, and a negative one means the text ends at its null.
  QString line = QString::fromUtf8(text, count < 0 ? static_cast<qsizetype>(std::strlen(text)) : count);
  const QFont font = FontOf(dc);
  const QFontMetrics metrics(font);
  int flags = (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
  if (format & DT_SINGLELINE) {
    flags |= Qt::TextSingleLine;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  }
  // Unless switched off, an ampersand is a prefix: it is not shown and underlines the character
  // after it.
  if (!(format & DT_NOPREFIX)) flags |= Qt::TextShowMnemonic;
  if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
  const QRect area = ToQRect(*rect);
  // The text is shortened before it is measured, so that the box below is that of the text
  // actually shown. The mnemonic flag is passed along so that a prefix ampersand does not count
  // towards the width.
  if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE))
    line = metrics.elidedText(line, Qt::ElideRight, area.width(), flags & Qt::TextShowMnemonic);
  const QRect bound = metrics.boundingRect(area, flags, line);
  // Only right and bottom move; the top left corner stays. With DT_WORDBREAK the width passed in
  // decides where lines break, so the caller must set it beforehand.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + bound.width();
    rect->bottom = rect->top + bound.height();
    return bound.height();
  }
  Draw(dc, [&](QPainter& p) {
    p.setFont(font);
    if (!(format & DT_NOCLIP)) p.setClipRect(area, Qt::IntersectClip);
    // An opaque background covers the box of the text, not the whole rectangle.
    if (dc->s.backMode == OPAQUE) p.fillRect(bound, QColor(ToRgb(dc->s.back)));
    p.setPen(QColor(ToRgb(dc->s.text)));
    p.drawText(area, flags, line);
  });
  return bound.height();
}

// The point is the top left of the text, while QPainter::drawText wants the baseline, so the
// ascent is added: y 20 with an ascent of 11 draws at baseline 31. The count is in bytes and,
// unlike in DrawText, may not be negative.
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count) {
  if (dc == nullptr || text == nullptr || count < 0) return FALSE;
  const QString line = QString::fromUtf8(text, count);
  const QFont font = FontOf(dc);
  return Draw(dc, [&](QPainter& p) {
    const QFontMetrics metrics(font);
    p.setFont(font);
    if (dc->s.backMode == OPAQUE)
      p.fillRect(QRect(x, y, metrics.horizontalAdvance(line), metrics.height()), QColor(ToRgb(dc->s.back)));
    p.setPen(QColor(ToRgb(dc->s.text)));
    p.drawText(QPoint(x, y + metrics.ascent()), line);
  });
}

// Returns 0 for a hollow, null or dead brush, as BrushColour has no colour for them; system colour
// values cast to a brush work.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  const auto colour = BrushColour(brush);
  if (rect == nullptr || !colour) return 0;
  return Draw(dc, [&](QPainter& p) { p.fillRect(ToQRect(*rect), *colour); });
}

// Draws at the system's icon size. An icon with no image gives FALSE before anything is drawn.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  const int cx = GetSystemMetrics(SM_CXICON);
  const int cy = GetSystemMetrics(SM_CYICON);
  const QImage image = platform::ui::IconImageAt(icon, cx, cy);
  if (image.isNull()) return FALSE;
  return Draw(dc, [&](QPainter& p) { p.drawImage(QPoint(x, y), image); });
}

// Draws a border one pixel wide with the brush, not the pen, inside the rectangle. For {0, 0, 10,
// 5} the strips lie on rows 0 and 4 and on columns 0 and 9. An empty rectangle draws nothing yet
// still counts as drawn.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  const auto colour = BrushColour(brush);
  if (rect == nullptr || !colour) return 0;
  return Draw(dc, [&](QPainter& p) {
    const QRect r = ToQRect(*rect);
    if (r.isEmpty()) return;
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), *colour);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), *colour);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), *colour);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), *colour);
  });
}

namespace {

// A shape filled with the brush and outlined with the pen, inside the right and bottom edges.
template <typename Shape>
BOOL DrawShape(HDC dc, Shape&& shape) {
  return Draw(dc, [&](QPainter& p) {
    // With no brush selected the shape is filled white. A hollow brush gives no colour and leaves
    // the inside untouched.
    const auto colour = BrushColour(dc->s.brush == nullptr ? GetStockObject(WHITE_BRUSH) : dc->s.brush);
    p.setBrush(colour ? QBrush(*colour) : QBrush(Qt::NoBrush));
    p.setPen(PenOf(dc));
    shape(p);
  });
}

}  // namespace

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  // QPainter outlines a rectangle one pixel beyond its width and height, hence the one taken off:
  // for 0, 0, 10, 10 the QRect is 9 by 9 and the outline covers pixels 0 to 9, leaving column and
  // row 10 out.
  return DrawShape(dc, [&](QPainter& p) { p.drawRect(QRect(left, top, right - left - 1, bottom - top - 1)); });
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  return DrawShape(dc, [&](QPainter& p) { p.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1)); });
}

// Needs at least two points; drawPolygon joins the last to the first, so the caller need not
// repeat it.
BOOL Polygon(HDC dc, const POINT* points, int count) {
  if (points == nullptr || count < 2) return FALSE;
  QPolygon polygon;
  for (int i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
  return DrawShape(dc, [&](QPainter& p) { p.drawPolygon(polygon); });
}

// Only the stored position changes. It is part of the state SaveDC keeps, so RestoreDC brings it
// back too.
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  if (dc == nullptr) return FALSE;
  if (previous) *previous = dc->s.position;
  dc->s.position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  if (dc == nullptr) return FALSE;
  // The start is copied out before the position moves. The position moves even when the context
  // cannot draw, so that a chain of calls stays consistent.
  const POINT from = dc->s.position;
  dc->s.position = POINT{x, y};
  Draw(dc, [&](QPainter& p) {
    p.setPen(PenOf(dc));
    // The end point is not drawn: a straight line stops one pixel before it.
    const int dx = (x > from.x) - (x < from.x), dy = (y > from.y) - (y < from.y);
    // dx and dy are the signs of the direction. Both zero means start and end coincide, and then
    // there is no pixel to draw.
    if (dx == 0 && dy == 0) return;
    // Stepping back by the sign drops the last pixel in either direction: from (0, 5) to (10, 5)
    // the line covers columns 0 to 9, and from (10, 5) to (0, 5) columns 10 to 1.
    if (dx == 0 || dy == 0) p.drawLine(from.x, from.y, x - dx, y - dy);
    else p.drawLine(from.x, from.y, x, y);
  });
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  if (rect == nullptr) return FALSE;
  return Draw(dc, [&](QPainter& p) {
    QPen pen(Qt::black, 0, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRect r = ToQRect(*rect);
    // One is taken off right and bottom because the outline would otherwise fall one pixel outside
    // the rectangle.
    if (!r.isEmpty()) p.drawRect(r.adjusted(0, 0, -1, -1));
  });
}

// Goes through Draw, so the origin and clip apply as for any shape. CLR_INVALID means the context
// could not draw, not that the pixel was clipped away.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
  if (!Draw(dc, [&](QPainter& p) { p.fillRect(QRect(x, y, 1, 1), QColor(ToRgb(colour))); })) return CLR_INVALID;
  return colour & 0xFFFFFF;
}

// Reads from the bitmap of a memory context only. It bypasses Draw, so the origin is added by
// hand: with origin (5, 0), x 3 reads column 8. Points outside the bitmap give CLR_INVALID.
COLORREF GetPixel(HDC dc, int x, int y) {
  const QImage* image = Target(dc);
  if (image == nullptr) return CLR_INVALID;
  const int px = x + dc->s.origin.x, py = y + dc->s.origin.y;
  if (!image->rect().contains(px, py)) return CLR_INVALID;
  return FromRgb(image->pixel(px, py));
}

// Only the font is taken from the given context, not its other settings. While no bitmap is
// selected Target gives null, so drawing calls report failure.
HDC CreateCompatibleDC(HDC dc) {
  EnsureApplication();
  auto* memory = new HDC__;
  memory->memory = true;
  memory->s.font = dc != nullptr ? dc->s.font : DialogFontHandle("MS Shell Dlg", 8);
  return memory;
}

// Refuses window contexts, which end through ReleaseDC or with their paint. Bitmaps, pens and
// fonts selected in the context are not deleted with it.
BOOL DeleteDC(HDC dc) {
  if (dc == nullptr || (!dc->memory && !dc->created)) return FALSE;
  delete dc;
  return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  QImage image(width, height, QImage::Format_ARGB32);
  if (image.isNull()) return nullptr;
  // A new QImage has undefined contents, so it is filled before anyone can read it.
  image.fill(QColor(Qt::black));
  auto* bitmap = new HBITMAP__{std::move(image)};
  // Registers the handle; IsBitmapHandle is what SelectObject and Target go by.
  AddBitmapHandle(bitmap);
  return bitmap;
}

// Copies from a memory context with a bitmap, plain copy only; a window cannot be the source.
// BitBlt is the case where both sizes are equal.
BOOL StretchBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop) {
  const QImage* image = Target(source);
  if (image == nullptr || rop != SRCCOPY || target == source) return FALSE;
  // The source image is read in device coordinates, so its origin is added here; the target's is
  // applied by Draw.
  const QRect from(sx + source->s.origin.x, sy + source->s.origin.y, sw, sh);
  // Taken before the target is opened for painting, so two contexts over the same bitmap can copy
  // between overlapping places.
  const QImage copy = image->copy(from);  // outside the bitmap stays black, as an empty copy
  return Draw(target, [&](QPainter& p) {
    // Replaces the target's pixels, alpha included, where the default mode would blend them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRect(x, y, width, height), copy);
  });
}

BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  return StretchBlt(target, x, y, width, height, source, sx, sy, width, height, rop);
}

// Checks the header, rebuilds the bitmap as one block for DecodeDib, cuts out the source rectangle
// and draws it scaled. Any refused argument gives 0. The caller's info must hold the whole colour
// table, and bits as many bytes as the header implies.
int StretchDIBits(HDC target, int x, int y, int width, int height, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS || rop != SRCCOPY) return 0;
  if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // The limits on width and height also keep the size arithmetic below small. A negative height is
  // legal and means rows stored from the top down; zero is not.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 124 || h.biWidth <= 0 || h.biWidth > 32767 || h.biHeight == 0 ||
      h.biHeight < -32767 || h.biHeight > 32767)
    return 0;
  const int bitCount = h.biBitCount;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) return 0;
  // The row count is the height without its sign, so -100 gives 100 rows.
  const uint64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  uint64_t bitsSize = 0;
  size_t masks = 0;
  switch (h.biCompression) {
    case BI_RGB:
      // Each row is padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31)
      // / 32 is 3, so a row takes 12 bytes.
      bitsSize = (static_cast<uint64_t>(h.biWidth) * bitCount + 31) / 32 * 4 * rows;
      break;
    case BI_BITFIELDS:
      if (bitCount != 16 && bitCount != 32) return 0;
      // After the plain header the three colour masks follow as 12 separate bytes; larger headers
      // contain them, so nothing is added.
      masks = h.biSize == sizeof(BITMAPINFOHEADER) ? 12 : 0;
      bitsSize = (static_cast<uint64_t>(h.biWidth) * bitCount + 31) / 32 * 4 * rows;
      break;
    case BI_RLE8:
    case BI_RLE4:
      // Run-length data must match its bit depth and cannot be stored top down.
      if (bitCount != (h.biCompression == BI_RLE8 ? 8 : 4) || h.biHeight < 0) return 0;
      // The length of compressed data cannot be worked out from the dimensions, so the header's
      // own figure is used.
      bitsSize = h.biSizeImage;
      break;
    default:
      return 0;
  }
  // Up to 8 bits a count of 0 means the full table, 256 entries for 8 bits, and larger counts are
  // cut to that. Deeper bitmaps need no table, so there 0 means none.
  const uint32_t colours = bitCount <= 8
                               ? std::min<uint32_t>(h.biClrUsed != 0 ? h.biClrUsed : 1u << bitCount, 1u << bitCount)
                               : std::min<uint32_t>(h.biClrUsed, 256);
  const size_t tableSize = masks + colours * sizeof(RGBQUAD);
  // The decoder wants the header, the colour table and the bits in one block.
  std::vector<uint8_t> dib(h.biSize + tableSize + bitsSize);
  std::memcpy(dib.data(), info, h.biSize + tableSize);
  // The copied header must state the same count as the table copied with it, or the decoder would
  // look for the bits in the wrong place.
  reinterpret_cast<BITMAPINFOHEADER*>(dib.data())->biClrUsed = bitCount <= 8 ? colours : h.biClrUsed;
  std::memcpy(dib.data() + h.biSize + tableSize, bits, bitsSize);
  const QImage image = DecodeDib(dib.data(), dib.size());
  if (image.isNull()) return 0;
  // The source rectangle counts its rows from the bottom in a bottom-up bitmap.
  const int top = h.biHeight > 0 ? image.height() - sy - sh : sy;
  const QImage part = image.copy(QRect(sx, top, sw, sh));
  const bool drawn = Draw(target, [&](QPainter& p) {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRect(x, y, width, height), part);
  });
  // The result is the number of source rows, not the height drawn on the target.
  return drawn ? sh : 0;
}

// Pushes a copy of the state and returns its level, counted from 1, for use with RestoreDC.
int SaveDC(HDC dc) {
  if (dc == nullptr) return 0;
  dc->saved.push_back(dc->s);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  if (dc == nullptr) return FALSE;
  const int count = static_cast<int>(dc->saved.size());
  // A negative number counts back from the newest and a positive one names a level. With three
  // saved, -1 and 3 both give index 2, and 1 gives index 0.
  const int index = saved < 0 ? count + saved : saved - 1;
  if (index < 0 || index >= count) return FALSE;
  dc->s = dc->saved[static_cast<size_t>(index)];
  // Drops the restored level and all saved after it, so restoring level 1 of 3 empties the stack.
  dc->saved.resize(static_cast<size_t>(index));
  return TRUE;
}

// Moves later drawing only: a clip already set is in device coordinates and stays where it is.
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
  if (dc == nullptr) return FALSE;
  if (previous) *previous = dc->s.origin;
  dc->s.origin = POINT{x, y};
  return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
  if (dc == nullptr || origin == nullptr) return FALSE;
  *origin = dc->s.origin;
  return TRUE;
}

// Takes the corners in any order: (10, 10, 0, 0) gives the same region as (0, 0, 10, 10). Equal
// sides give an empty region, which is still a valid handle.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  PaintObject o(Kind::kRegion);
  o.region = QRegion(QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                           QSize(std::abs(right - left), std::abs(bottom - top))));
  return MakeObject(o);
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  PaintObject o(Kind::kRegion);
  o.region = QRegion(QRect(left, top, right - left, bottom - top), QRegion::Ellipse);
  return MakeObject(o);
}

// Writes into an existing target, which may also be one of the operands because the result is
// computed before it is assigned. On ERROR the target is unchanged.
int CombineRgn(HRGN target, HRGN first, HRGN second, int mode) {
  PaintObject* t = Find(target, Kind::kRegion);
  const PaintObject* a = Find(first, Kind::kRegion);
  // RGN_COPY has no use for the second region; the first stands in so that a null second one
  // passes the check below.
  const PaintObject* b = mode == RGN_COPY ? a : Find(second, Kind::kRegion);
  if (t == nullptr || a == nullptr || b == nullptr) return ERROR;
  switch (mode) {
    case RGN_AND: t->region = a->region.intersected(b->region); break;
    case RGN_OR: t->region = a->region.united(b->region); break;
    case RGN_XOR: t->region = a->region.xored(b->region); break;
    case RGN_DIFF: t->region = a->region.subtracted(b->region); break;
    case RGN_COPY: t->region = a->region; break;
    default: return ERROR;
  }
  return RegionKind(t->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  const PaintObject* r = Find(region, Kind::kRegion);
  return r != nullptr && r->region.contains(QPoint(x, y));
}

int GetRgnBox(HRGN region, RECT* box) {
  const PaintObject* r = Find(region, Kind::kRegion);
  if (r == nullptr || box == nullptr) return ERROR;
  const QRect b = r->region.boundingRect();
  *box = RECT{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
  return RegionKind(r->region);
}

int OffsetRgn(HRGN region, int x, int y) {
  PaintObject* r = Find(region, Kind::kRegion);
  if (r == nullptr) return ERROR;
  r->region.translate(x, y);
  return RegionKind(r->region);
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
  const PaintObject* r = Find(region, Kind::kRegion);
  const auto colour = BrushColour(brush);
  if (r == nullptr || !colour) return FALSE;
  return Draw(dc, [&](QPainter& p) {
    // Here the region is in logical coordinates, since Draw has already moved the origin, unlike a
    // region selected as the clip. Filling its bounding box under this clip colours exactly the
    // region, within the context's own clip.
    p.setClipRegion(r->region, Qt::IntersectClip);
    p.fillRect(r->region.boundingRect(), *colour);
  });
}

// Sets the clip in device coordinates, whatever the viewport origin; a null region removes it.
int SelectClipRgn(HDC dc, HRGN region) {
  if (dc == nullptr) return ERROR;
  if (region == nullptr) {
    dc->s.clip.reset();
    return SIMPLEREGION;
  }
  const PaintObject* r = Find(region, Kind::kRegion);
  if (r == nullptr) return ERROR;
  // A copy, so moving or deleting the region afterwards does not change the clip.
  dc->s.clip = r->region;
  return RegionKind(r->region);
}

namespace {

// The whole surface of a context in device coordinates.
QRect Surface(HDC dc) {
  // The starting area when a context without a clip is to be narrowed. It is empty for a context
  // with nothing to draw on, and then every clip made from it is empty too.
  if (const QImage* image = Target(dc)) return image->rect();
  if (dc->memory || dc->measureOnly || dc->hwnd == nullptr || !IsWindow(dc->hwnd)) return {};
  RECT r{};
  GetClientRect(dc->hwnd, &r);  // a window's context: the window
  return ToQRect(r);
}

}  // namespace

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  if (dc == nullptr) return ERROR;
  // The arguments are logical and the clip is kept in device coordinates: with origin (10, 10) the
  // rectangle 0, 0, 5, 5 clips to 10 to 15 both ways.
  const QRegion rect(QRect(left + dc->s.origin.x, top + dc->s.origin.y, right - left, bottom - top));
  dc->s.clip = dc->s.clip ? dc->s.clip->intersected(rect) : QRegion(Surface(dc)).intersected(rect);
  return RegionKind(*dc->s.clip);
}

int GetClipBox(HDC dc, RECT* box) {
  if (dc == nullptr || box == nullptr) return ERROR;
  QRect b = dc->s.clip ? dc->s.clip->boundingRect() : Surface(dc);
  // Back from device to logical coordinates, so the program can compare the box with what it is
  // about to draw.
  b.translate(-dc->s.origin.x, -dc->s.origin.y);
  *box = RECT{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
  return dc->s.clip ? RegionKind(*dc->s.clip) : (b.isEmpty() ? NULLREGION : SIMPLEREGION);
}

// During a paint this hands out the paint's own context and area; otherwise a new context that can
// only measure, with rcPaint left empty. Each successful call needs its EndPaint, which frees the
// second sort.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  if (paint == nullptr || !IsWindow(hwnd)) return nullptr;
  *paint = PAINTSTRUCT{};
  auto it = PaintingWindows().find(hwnd);
  if (it != PaintingWindows().end()) {
    const QRect& a = it->second.area;
    paint->hdc = it->second.dc;
    paint->rcPaint = RECT{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
  } else {
    paint->hdc = GetDC(hwnd);  // not painting: a context that draws nothing
    if (paint->hdc != nullptr) paint->hdc->measureOnly = true;
  }
  return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return FALSE;
  // ReleaseDC knows the two cases apart: a context found in PaintingWindows stays, another is
  // deleted.
  ReleaseDC(hwnd, paint->hdc);
  return TRUE;
}

HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

// ---- Raster operations, edges and frame controls ----

namespace {

// A negative size extends to the left or upwards: x 10 with width -4 covers columns 6 to 9.
QRect NormalRect(int x, int y, int width, int height) {
  if (width < 0) x += width, width = -width;
  if (height < 0) y += height, height = -height;
  return QRect(x, y, width, height);
}

QColor SysColour(int index) { return QColor(ToRgb(GetSysColor(index))); }

}  // namespace

// Picks a colour and a composition mode from the operation, then fills once. Operations without a
// case are refused before anything is drawn.
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  if (dc == nullptr) return FALSE;
  const QRect r = NormalRect(x, y, width, height);
  std::optional<QColor> colour;
  QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
  switch (rop) {
    case PATCOPY: colour = BrushColour(dc->s.brush); break;  // a hollow brush leaves what is there
    case PATINVERT:
      colour = BrushColour(dc->s.brush);
      mode = QPainter::RasterOp_SourceXorDestination;
      break;
    case DSTINVERT:
      // The inverting mode ignores the source colour; one is set only because an empty colour
      // means that nothing is drawn.
      colour = QColor(Qt::black);
      mode = QPainter::RasterOp_NotDestination;
      break;
    case BLACKNESS: colour = QColor(Qt::black); break;
    case WHITENESS: colour = QColor(Qt::white); break;
    default: return FALSE;
  }
  return Draw(dc, [&](QPainter& p) {
    // With a hollow brush, or none, the call still succeeds.
    if (!colour) return;
    p.setCompositionMode(mode);
    p.fillRect(r, *colour);
  });
}

BOOL InvertRect(HDC dc, const RECT* rect) {
  if (rect == nullptr) return FALSE;
  return PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  if (dc == nullptr) return ERROR;
  const QRegion rect(NormalRect(left + dc->s.origin.x, top + dc->s.origin.y, right - left, bottom - top));
  // Without a clip there is nothing to subtract from, so the whole surface becomes the clip first.
  dc->s.clip = (dc->s.clip ? *dc->s.clip : QRegion(Surface(dc))).subtracted(rect);
  return RegionKind(*dc->s.clip);
}

// Collects at most two one-pixel borders, draws them inwards on the sides named by the flags,
// fills the middle if asked, and last shrinks the caller's rectangle.
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags) {
  if (dc == nullptr || rect == nullptr) return FALSE;
  // The borders from the outside in, each with its top-left and bottom-right colour.
  struct Border {
    int topLeft, bottomRight;
  };
  std::vector<Border> borders;
  // Either half may be absent, and then its border is neither drawn nor counted in the adjustment.
  const UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
  if (flags & BF_MONO) {
    if (outer) borders.push_back({COLOR_WINDOWFRAME, COLOR_WINDOWFRAME});
    if (inner) borders.push_back({COLOR_WINDOW, COLOR_WINDOW});
  } else if (flags & BF_FLAT) {
    if (outer) borders.push_back({COLOR_3DSHADOW, COLOR_3DSHADOW});
    if (inner) borders.push_back({COLOR_3DFACE, COLOR_3DFACE});
  } else {
    const bool soft = (flags & BF_SOFT) != 0;
    if (outer & BDR_RAISEDOUTER) borders.push_back({soft ? COLOR_3DHILIGHT : COLOR_3DLIGHT, COLOR_3DDKSHADOW});
    else if (outer) borders.push_back({soft ? COLOR_3DDKSHADOW : COLOR_3DSHADOW, COLOR_3DHILIGHT});
    if (inner & BDR_RAISEDINNER) borders.push_back({soft ? COLOR_3DLIGHT : COLOR_3DHILIGHT, COLOR_3DSHADOW});
    else if (inner) borders.push_back({soft ? COLOR_3DSHADOW : COLOR_3DDKSHADOW, COLOR_3DLIGHT});
  }
  RECT inside = *rect;
  const BOOL drawn = Draw(dc, [&](QPainter& p) {
    RECT b = *rect;
    for (const Border& border : borders) {
      const int w = b.right - b.left, h = b.bottom - b.top;
      // A rectangle too small for both borders gets only those that fit.
      if (w <= 0 || h <= 0) break;
      // The bottom-right colour takes the corners it shares with the top-left one.
      if (flags & BF_TOP) p.fillRect(QRect(b.left, b.top, w - ((flags & BF_RIGHT) ? 1 : 0), 1), SysColour(border.topLeft));
      if (flags & BF_LEFT) p.fillRect(QRect(b.left, b.top, 1, h - ((flags & BF_BOTTOM) ? 1 : 0)), SysColour(border.topLeft));
      if (flags & BF_RIGHT) p.fillRect(QRect(b.right - 1, b.top, 1, h), SysColour(border.bottomRight));
      if (flags & BF_BOTTOM) p.fillRect(QRect(b.left, b.bottom - 1, w, 1), SysColour(border.bottomRight));
      // Only sides that were drawn move inwards, so an inner border runs on to the outer edge of a
      // side left out.
      b.left += (flags & BF_LEFT) ? 1 : 0;
      b.top += (flags & BF_TOP) ? 1 : 0;
      b.right -= (flags & BF_RIGHT) ? 1 : 0;
      b.bottom -= (flags & BF_BOTTOM) ? 1 : 0;
    }
    if ((flags & BF_MIDDLE) && b.right > b.left && b.bottom > b.top)
      p.fillRect(ToQRect(b), SysColour((flags & BF_MONO) ? COLOR_WINDOW : COLOR_3DFACE));
  });
  if (flags & BF_ADJUST) {
    // Counts the borders asked for, whether or not the context could draw them: {0, 0, 20, 20}
    // with a raised edge on all sides becomes {2, 2, 18, 18}. This follows the drawing, which
    // still reads the original rectangle.
    const int n = static_cast<int>(borders.size());
    inside.left += (flags & BF_LEFT) ? n : 0;
    inside.top += (flags & BF_TOP) ? n : 0;
    inside.right -= (flags & BF_RIGHT) ? n : 0;
    inside.bottom -= (flags & BF_BOTTOM) ? n : 0;
    *rect = inside;
  }
  return drawn;
}

// Draws push buttons and size grips; other types and states give FALSE and leave the rectangle
// alone.
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state) {
  if (dc == nullptr || rect == nullptr) return FALSE;
  const UINT kind = state & 0x00FF;
  if (type == DFC_BUTTON && kind == DFCS_BUTTONPUSH) {
    // Raised, or sunken when pushed; flat and mono frames are one plain line.
    UINT flags = BF_RECT | BF_MIDDLE | BF_SOFT | BF_ADJUST;
    UINT edge = (state & (DFCS_PUSHED | DFCS_CHECKED)) ? EDGE_SUNKEN : EDGE_RAISED;
    if (state & (DFCS_FLAT | DFCS_MONO)) {
      flags |= (state & DFCS_MONO) ? BF_MONO : BF_FLAT;
      // Only an outer part, so DrawEdge makes a single border instead of two.
      edge = BDR_RAISEDOUTER;
    }
    // DrawEdge always adjusts what it is given, so it works on a copy that reaches the caller only
    // when DFCS_ADJUSTRECT asks for it.
    RECT inside = *rect;
    DrawEdge(dc, &inside, edge, flags);
    if (state & DFCS_ADJUSTRECT) *rect = inside;
    return TRUE;
  }
  if (type == DFC_SCROLL && (kind == DFCS_SCROLLSIZEGRIP || kind == DFCS_SCROLLSIZEGRIPRIGHT)) {
    // The face, and in the corner diagonal lines: one light, two dark, a gap, from the corner out.
    const QRect r = ToQRect(*rect);
    const bool left = kind == DFCS_SCROLLSIZEGRIPRIGHT;
    Draw(dc, [&](QPainter& p) {
      p.fillRect(r, SysColour(COLOR_3DFACE));
      const int size = std::min(r.width(), r.height());
      // The corner the lines are built around, bottom right or bottom left, with step pointing
      // from it into the rectangle.
      const int x0 = left ? r.left() : r.right(), step = left ? 1 : -1, y0 = r.bottom();
      for (int d = 1; d < size; ++d) {
        // The pattern repeats every four pixels: distance 1 is light, 2 and 3 are dark, 4 is left
        // as face, 5 is light again.
        const int phase = d % 4;
        if (phase == 0) continue;
        p.setPen(QPen(SysColour(phase == 1 ? COLOR_3DHILIGHT : COLOR_3DSHADOW), 0));
        p.drawLine(QPoint(x0 + step * d, y0), QPoint(x0, y0 - d));
      }
    });
    return TRUE;
  }
  return FALSE;
}

// ---- The device ----

namespace {

int g_deviceColours = 0;  // ScopedDeviceColours; 0: true colour

}  // namespace

// Answers for the screen, with figures that depend on the emulated colour count; a printer's
// context is passed on before that. Unknown indexes give 0.
int GetDeviceCaps(HDC dc, int index) {
  if (dc == nullptr) return 0;
  if (dc->printer != nullptr) return PrinterDeviceCaps(dc, index);
  const int colours = g_deviceColours;
  // The smallest of 1, 4 and 8 bits that suits the count: 2 colours give 1, 16 give 4, 256 give 8.
  const int bits = colours <= 0 ? 32 : colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    // Multiplies before dividing to keep the integer result close: 1920 pixels give 508
    // millimetres.
    case HORZSIZE: return GetSystemMetrics(SM_CXSCREEN) * 254 / 960;  // millimetres at 96 dots per inch
    case VERTSIZE: return GetSystemMetrics(SM_CYSCREEN) * 254 / 960;
    case BITSPIXEL: return bits;
    case PLANES: return 1;
    // A true colour device reports -1, as the count does not fit a palette.
    case NUMCOLORS: return colours <= 0 ? -1 : colours;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT;
    case ASPECTX: case ASPECTY: return 36;
    case ASPECTXY: return 51;
    case LOGPIXELSX: case LOGPIXELSY: return 96;
    case COLORRES: return colours <= 0 ? 24 : bits;
    case COLORMGMTCAPS: return CM_GAMMA_RAMP;
    default: return 0;  // SIZEPALETTE and NUMRESERVED among them: no palette
  }
}

namespace platform::ui {

// Remembers the value it replaces, so scopes can nest as long as they end in reverse order. The
// setting is global and holds for every context.
ScopedDeviceColours::ScopedDeviceColours(int colours) : m_previous(std::exchange(g_deviceColours, colours)) {}
ScopedDeviceColours::~ScopedDeviceColours() { g_deviceColours = m_previous; }

}  // namespace platform::ui

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (palette == nullptr || palette->palNumEntries == 0 || palette->palNumEntries > 1024) return nullptr;
  PaintObject o(Kind::kPalette);
  const PALETTEENTRY* first = &palette->palPalEntry[0];  // as many as palNumEntries
  // The entries are copied, so the caller may free its LOGPALETTE at once.
  o.entries.assign(first, first + palette->palNumEntries);
  return MakeObject(o);
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  if (dc == nullptr || Find(palette, Kind::kPalette) == nullptr) return nullptr;
  HPALETTE previous = std::exchange(dc->s.palette, palette);
  // The palette selected before may be none or deleted since; the stock palette is returned then,
  // so that success never looks like the null of a failure.
  return previous != nullptr && Find(previous, Kind::kPalette) ? previous : GetStockObject(DEFAULT_PALETTE);
}

UINT RealizePalette(HDC dc) { return dc != nullptr ? 0 : GDI_ERROR; }

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) {
  const PaintObject* o = Find(palette, Kind::kPalette);
  if (o == nullptr) return 0;
  const auto size = static_cast<UINT>(o->entries.size());
  // Without a buffer the answer is the size of the palette, which lets a caller allocate first.
  if (entries == nullptr) return size;
  if (start >= size) return 0;
  // The subtraction cannot wrap because start is below size here: 16 entries, start 14 and count
  // 10 copy 2.
  const UINT n = std::min(count, size - start);
  std::copy_n(o->entries.begin() + start, n, entries);
  return n;
}

// ---- System parameters ----

BOOL SystemParametersInfo(UINT action, UINT, void* data, UINT) {
  if (data == nullptr) return FALSE;
  if (action == SPI_GETWORKAREA) {
    // The whole screen serves as the work area until the toolkit runs and can say what is left
    // beside task bars.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (const QScreen* screen = HasApplication() ? QGuiApplication::primaryScreen() : nullptr) {
      const QRect a = screen->availableGeometry();
      area = RECT{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
    }
    *static_cast<RECT*>(data) = area;
    return TRUE;
  }
  if (action == SPI_GETNONCLIENTMETRICS) {
    auto* metrics = static_cast<NONCLIENTMETRICS*>(data);
    // The caller must set cbSize first. It tells which of two layouts was passed, with or without
    // the last field, and any other size is refused.
    const UINT size = metrics->cbSize;
    if (size != sizeof(NONCLIENTMETRICS) && size != offsetof(NONCLIENTMETRICS, iPaddedBorderWidth)) return FALSE;
    NONCLIENTMETRICS m{};
    m.cbSize = size;
    m.iBorderWidth = GetSystemMetrics(SM_CXBORDER);
    m.iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    m.iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
    m.iCaptionWidth = m.iCaptionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
    m.iSmCaptionWidth = m.iSmCaptionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
    m.iMenuWidth = m.iMenuHeight = GetSystemMetrics(SM_CYMENU) - 1;
    LOGFONT font{};
    GetFontDescription(DialogFontHandle("MS Shell Dlg", 8), &font);
    m.lfCaptionFont = m.lfSmCaptionFont = m.lfMenuFont = m.lfStatusFont = m.lfMessageFont = font;
    // Copies only as many bytes as the caller declared, so the shorter layout is not written past
    // its end.
    std::memcpy(metrics, &m, size);
    return TRUE;
  }
  return FALSE;
}

// ---- The clipboard ----

namespace {

// The clipboard's state for this process. The two lists keep apart blocks with different
// lifetimes: owned ones survive closing, given ones do not.
struct ClipboardState {
  bool open = false;
  HWND owner = nullptr;
  std::vector<HGLOBAL> owned;  // handed over by SetClipboardData: freed when emptied
  std::vector<HGLOBAL> given;  // answered by GetClipboardData: valid until the clipboard closes
  static void Free(std::vector<HGLOBAL>& blocks) {
    for (HGLOBAL b : blocks) GlobalFree(b);
    blocks.clear();
  }
};

ClipboardState& Clip() {
  static auto* state = new ClipboardState;
  return *state;
}

// Copies the data into a new global block and notes it for CloseClipboard to free, so whoever
// receives the handle must not free it.
HGLOBAL BlockOf(const void* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (block == nullptr) return nullptr;
  std::memcpy(GlobalLock(block), data, size);
  GlobalUnlock(block);
  Clip().given.push_back(block);
  return block;
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
  ClipboardState& c = Clip();
  // The window that already has the clipboard open may open it again, but the opens are not
  // counted: one CloseClipboard ends them all.
  if ((c.open && c.owner != owner) || (owner != nullptr && !IsWindow(owner))) return FALSE;  // another window has it
  EnsureApplication();
  c.open = true;
  c.owner = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  ClipboardState& c = Clip();
  if (!c.open) return FALSE;
  c.open = false;
  // Handles from GetClipboardData die here; a program must copy what it needs before closing.
  ClipboardState::Free(c.given);
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& c = Clip();
  if (!c.open) return FALSE;
  // The blocks can go because the desktop clipboard holds its own copy of the text, which the next
  // line clears.
  ClipboardState::Free(c.owned);
  QGuiApplication::clipboard()->clear();
  return TRUE;
}

// Copies the text to the desktop clipboard and takes ownership of the block. On null the block
// still belongs to the caller, which must free it.
HANDLE SetClipboardData(UINT format, HANDLE data) {
  ClipboardState& c = Clip();
  if (!c.open || data == nullptr || (format != CF_TEXT && format != CF_UNICODETEXT)) return nullptr;
  const auto* bytes = static_cast<const char*>(GlobalLock(data));
  if (bytes == nullptr) return nullptr;
  const size_t size = GlobalSize(data);
  QString text;
  if (format == CF_TEXT) {
    // Stops at the first null or at the end of the block, so the text need not be terminated.
    text = QString::fromUtf8(bytes, static_cast<qsizetype>(strnlen(bytes, size)));
  } else {
    const auto* units = reinterpret_cast<const char16_t*>(bytes);
    size_t n = 0;
    while (n < size / 2 && units[n] != 0) ++n;
    text = QString::fromUtf16(units, static_cast<qsizetype>(n));
  }
  GlobalUnlock(data);
  QGuiApplication::clipboard()->setText(text);
  // Listed once even if the same handle is set twice, as otherwise EmptyClipboard would free it
  // twice.
  if (std::find(c.owned.begin(), c.owned.end(), data) == c.owned.end()) c.owned.push_back(data);  // the clipboard's now
  return data;
}

// Converts whatever text the desktop clipboard holds to the format asked for, so text set as
// CF_TEXT can be read as CF_UNICODETEXT and the other way round.
HANDLE GetClipboardData(UINT format) {
  if (!Clip().open || !IsClipboardFormatAvailable(format)) return nullptr;
  const QString text = QGuiApplication::clipboard()->text();
  if (format == CF_TEXT) {
    const QByteArray bytes = text.toUtf8();
    // The extra byte copies the null that QByteArray keeps after its data.
    return BlockOf(bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
  }
  // Sizes are in bytes: two UTF-16 units and the null take 6.
  return BlockOf(text.utf16(), (static_cast<size_t>(text.size()) + 1) * sizeof(char16_t));
}

// Both formats are available whenever there is text, since either can be made from it. The
// clipboard need not be open to ask.
BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_TEXT && format != CF_UNICODETEXT) return FALSE;
  EnsureApplication();
  return QGuiApplication::clipboard()->mimeData() != nullptr && QGuiApplication::clipboard()->mimeData()->hasText();
}

// The process's clipboard text (platform/core) is the desktop's while the toolkit runs, asked
// on its thread.
namespace {

// HasApplication comes first because there is no application instance to ask for its thread before
// that.
bool OnToolkitThread() {
  return HasApplication() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A null text clears the clipboard. False means this thread may not touch it and nothing was
// changed.
bool KeepClipboardText(const std::string* text) {
  if (!OnToolkitThread()) return false;
  if (text == nullptr)
    QGuiApplication::clipboard()->clear();
  else
    QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
  return true;
}

// The result says whether the clipboard could be asked, and has whether it held text; when there
// is none, text keeps its old value.
bool GiveClipboardText(std::string& text, bool& has) {
  if (!OnToolkitThread()) return false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  has = data != nullptr && data->hasText();
  if (has) text = QGuiApplication::clipboard()->text().toStdString();
  return true;
}

// Installed while this library is loaded; a library unloaded before the process ends takes its
// keeper with it.
struct ClipboardKeeperInstall {
  // Runs as the library's static objects are constructed; the functions check on every call
  // whether the toolkit is up, so installing them this early does no harm.
  ClipboardKeeperInstall() {
    platform::ClipboardKeeper keeper;
    keeper.set = &KeepClipboardText;
    keeper.get = &GiveClipboardText;
    platform::SetClipboardKeeper(keeper);
  }
  // The keeper holds pointers to functions of this library, which would dangle once it is
  // unloaded.
  ~ClipboardKeeperInstall() { platform::SetClipboardKeeper({}); }
} g_clipboardKeeper;

}  // namespace

// ---- Monitors ----

namespace {

// The toolkit's screens as the window layer's monitors: geometry and available geometry, the
// primary screen first. None before the toolkit runs.
std::vector<platform::MonitorArea> ToolkitMonitors() {
  std::vector<platform::MonitorArea> monitors;
  if (!HasApplication()) return monitors;
  const QScreen* primary = QGuiApplication::primaryScreen();
  const auto toRect = [](const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; };
  for (const QScreen* screen : QGuiApplication::screens()) {
    const platform::MonitorArea area{toRect(screen->geometry()), toRect(screen->availableGeometry())};
    // Keeps the primary screen first whatever order the toolkit lists them in; the others keep
    // their order.
    if (screen == primary) monitors.insert(monitors.begin(), area);
    else monitors.push_back(area);
  }
  return monitors;
}

// The variable exists only so that its initialiser registers the source at load time; its value is
// not used.
const bool g_toolkitMonitorsSet = [] {
  platform::SetMonitorSource(&ToolkitMonitors);
  return true;
}();

}  // namespace
