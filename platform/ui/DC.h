// Device contexts and the drawing objects. A window's device context carries the window's font (a
// dialog's font for a dialog and its controls) and measures text with it (GetTextExtentPoint32,
// GetTabbedTextExtent, GetTextMetrics). Contexts that draw: the one BeginPaint gives while a
// window paints (WM_PAINT), memory contexts (CreateCompatibleDC) drawing into the bitmap
// selected into them, and GetDC / GetWindowDC of a window of the program's own class, drawing on
// what it shows; a control's context from GetDC outside painting measures only. Pens, brushes, fonts, bitmaps and regions are selected and deleted as on the host
// platform; CDC, CPaintDC, CClientDC, CPen, CBrush, CFont, CRgn, CPoint and CRect are the class
// library's shapes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/CommonControls.h"
#include "platform/win/Bitmaps.h"

struct HDC__;
using HDC = HDC__*;
struct HFONT__;
using HFONT = HFONT__*;
using HPEN = void*;
using HRGN = void*;
class CBitmap;

struct TEXTMETRIC {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
};
using TEXTMETRICA = TEXTMETRIC;

inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;

// A window's measuring context (null window: the screen's, with the default dialog font).
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// Selects a font into the context; the previous font.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int count, SIZE* size);
// Tabs expand to the stops: none given, every 8 average character widths; one, every that many
// pixels; more, at those positions (past the last one a tab is a blank). LOWORD width, HIWORD
// height.
DWORD GetTabbedTextExtent(HDC dc, LPCSTR text, int count, int tabPositions, const int* tabStops);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
// A font by its description: lfHeight negative is the character height in pixels, positive
// the cell height; lfFaceName maps as the dialog fonts do. Freed with DeleteObject.
HFONT CreateFontIndirect(const LOGFONT* font);
// The description of a font (GetObject on a font gives this too).
BOOL GetFontDescription(HFONT font, LOGFONT* description);

// ---- Drawing ----

// Stock objects (GetStockObject); never deleted.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int HOLLOW_BRUSH = NULL_BRUSH;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;
HGDIOBJ GetStockObject(int object);

inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_DASHDOT = 3;
inline constexpr int PS_NULL = 5;
HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
// The brush of a system colour (COLOR_*); never deleted. FillRect also takes
// (HBRUSH)(COLOR_* + 1), as window classes do.
HBRUSH GetSysColorBrush(int index);

// Text colours and the background of text: OPAQUE fills behind the text with the background
// colour, TRANSPARENT leaves what is there. Each answers the previous value.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);

// DrawText's format: alignment in the rectangle, one line or broken at words, '&' marks the
// next character (underlined; "&&" is an ampersand) unless DT_NOPREFIX; DT_CALCRECT only measures
// (the rectangle's right and bottom are set). Answers the height of the text.
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_EXPANDTABS = 0x0040;
inline constexpr UINT DT_NOCLIP = 0x0100;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;
int DrawText(HDC dc, LPCSTR text, int count, RECT* rect, UINT format);
// Text whose top left corner is at (x, y).
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count);

// Shapes: the right and bottom edges are outside, as on the host platform. Rectangle, Ellipse
// and Polygon are outlined with the pen and filled with the brush.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// A line from the current position up to (not including) the point, which becomes the position.
BOOL LineTo(HDC dc, int x, int y);
// The dotted rectangle of the keyboard focus.
BOOL DrawFocusRect(HDC dc, const RECT* rect);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
// A memory context's pixel; CLR_INVALID elsewhere or outside its bitmap.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF GetPixel(HDC dc, int x, int y);
// An icon at (x, y) in the system's icon size (SM_CXICON, SM_CYICON).
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// Memory contexts: they draw into the bitmap selected into them. A compatible bitmap starts black.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Copies a rectangle of a memory context's bitmap (SRCCOPY) into another context.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
BOOL StretchBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop);
// Draws a rectangle of a device-independent bitmap (1 to 32 bits per pixel, uncompressed or
// run-length; DIB_RGB_COLORS, SRCCOPY) stretched into the rectangle of the context. The bits are
// read as far as the header says (rows of whole 32-bit words; biSizeImage for run-length bits).
// The number of rows drawn, 0 on failure.
int StretchDIBits(HDC target, int x, int y, int width, int height, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop);

// The state of a context (objects, colours, origin, clipping) kept and put back; RestoreDC(-1)
// the last one kept.
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);
// Where the logical (0, 0) lies in the context.
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);

// Regions: rectangles and ellipses combined; a region selected into a context clips its drawing.
inline constexpr int ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
int CombineRgn(HRGN target, HRGN first, HRGN second, int mode);
BOOL PtInRegion(HRGN region, int x, int y);
int GetRgnBox(HRGN region, RECT* box);
int OffsetRgn(HRGN region, int x, int y);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
// A copy of the region clips the context (null: no clipping); the region's kind.
int SelectClipRgn(HDC dc, HRGN region);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* box);

// Painting: BeginPaint gives the context of a window that is painting (WM_PAINT), clipped to the
// part to draw; EndPaint ends it. Outside painting it gives a measuring context.
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// A window's context outside its paint. On a window of the program's own class (one with a
// surface) it draws on what the window shows, at once: the drawing stays until the window paints
// that part again (InvalidateRect); its children are not drawn over. On a control it measures
// only. The client area is the whole window here, so GetWindowDC is GetDC.
HDC GetWindowDC(HWND hwnd);

// ---- Raster operations, edges and frame controls ----

// PatBlt's operations with the selected brush (P) on what is there (D): P, P xor D, not D,
// black, white. Drawing with PATINVERT or DSTINVERT twice puts back what was there.
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD PATINVERT = 0x005A0049;
inline constexpr DWORD DSTINVERT = 0x00550009;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
// Inverts the colours of the rectangle's pixels.
BOOL InvertRect(HDC dc, const RECT* rect);
// Takes the rectangle out of the clipping (out of the whole context when nothing clips it).
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);

// DrawEdge: one or two one-pixel borders, outer and inner, each raised or sunken, in the 3-D
// system colours (raised: light above and left, shadow below and right; sunken the other way).
inline constexpr UINT BDR_RAISEDOUTER = 0x0001;
inline constexpr UINT BDR_SUNKENOUTER = 0x0002;
inline constexpr UINT BDR_RAISEDINNER = 0x0004;
inline constexpr UINT BDR_SUNKENINNER = 0x0008;
inline constexpr UINT BDR_OUTER = BDR_RAISEDOUTER | BDR_SUNKENOUTER;
inline constexpr UINT BDR_INNER = BDR_RAISEDINNER | BDR_SUNKENINNER;
inline constexpr UINT BDR_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr UINT BDR_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr UINT EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
inline constexpr UINT EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
// The sides drawn; BF_MIDDLE fills the inside with the face colour; BF_SOFT swaps the outer and
// inner light colours (buttons); BF_ADJUST shrinks the rectangle by the borders drawn; BF_FLAT
// and BF_MONO draw plain borders.
inline constexpr UINT BF_LEFT = 0x0001;
inline constexpr UINT BF_TOP = 0x0002;
inline constexpr UINT BF_RIGHT = 0x0004;
inline constexpr UINT BF_BOTTOM = 0x0008;
inline constexpr UINT BF_TOPLEFT = BF_TOP | BF_LEFT;
inline constexpr UINT BF_TOPRIGHT = BF_TOP | BF_RIGHT;
inline constexpr UINT BF_BOTTOMLEFT = BF_BOTTOM | BF_LEFT;
inline constexpr UINT BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT;
inline constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
inline constexpr UINT BF_MIDDLE = 0x0800;
inline constexpr UINT BF_SOFT = 0x1000;
inline constexpr UINT BF_ADJUST = 0x2000;
inline constexpr UINT BF_FLAT = 0x4000;
inline constexpr UINT BF_MONO = 0x8000;
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);

// DrawFrameControl: a push button's frame and face (DFC_BUTTON with DFCS_BUTTONPUSH; raised,
// sunken when DFCS_PUSHED; DFCS_ADJUSTRECT leaves the rectangle inside the frame) and a size
// grip (DFC_SCROLL with DFCS_SCROLLSIZEGRIP, in the bottom right corner, or the bottom left one
// with DFCS_SCROLLSIZEGRIPRIGHT). FALSE for the other kinds.
inline constexpr UINT DFC_CAPTION = 1;
inline constexpr UINT DFC_MENU = 2;
inline constexpr UINT DFC_SCROLL = 3;
inline constexpr UINT DFC_BUTTON = 4;
inline constexpr UINT DFCS_BUTTONCHECK = 0x0000;
inline constexpr UINT DFCS_BUTTONRADIO = 0x0004;
inline constexpr UINT DFCS_BUTTONPUSH = 0x0010;
inline constexpr UINT DFCS_SCROLLSIZEGRIP = 0x0008;
inline constexpr UINT DFCS_SCROLLSIZEGRIPRIGHT = 0x0010;
inline constexpr UINT DFCS_INACTIVE = 0x0100;
inline constexpr UINT DFCS_PUSHED = 0x0200;
inline constexpr UINT DFCS_CHECKED = 0x0400;
inline constexpr UINT DFCS_ADJUSTRECT = 0x2000;
inline constexpr UINT DFCS_FLAT = 0x4000;
inline constexpr UINT DFCS_MONO = 0x8000;
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state);

// ---- The device ----

// What a context's device is: a true-colour raster display at 96 dots per inch (NUMCOLORS -1,
// BITSPIXEL 32, RASTERCAPS without RC_PALETTE, COLORMGMTCAPS CM_GAMMA_RAMP); the same for every
// context. 0 for an index not listed and for a null context.
inline constexpr int DRIVERVERSION = 0;
inline constexpr int TECHNOLOGY = 2;
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int ASPECTX = 40;
inline constexpr int ASPECTY = 42;
inline constexpr int ASPECTXY = 44;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int NUMRESERVED = 106;
inline constexpr int COLORRES = 108;
inline constexpr int COLORMGMTCAPS = 121;
inline constexpr int DT_PLOTTER = 0;
inline constexpr int DT_RASDISPLAY = 1;
inline constexpr int DT_RASPRINTER = 2;
inline constexpr int RC_BITBLT = 0x0001;
inline constexpr int RC_BITMAP64 = 0x0008;
inline constexpr int RC_DI_BITMAP = 0x0080;
inline constexpr int RC_PALETTE = 0x0100;
inline constexpr int RC_DIBTODEV = 0x0200;
inline constexpr int RC_STRETCHBLT = 0x0800;
inline constexpr int CM_NONE = 0;
inline constexpr int CM_GAMMA_RAMP = 2;
int GetDeviceCaps(HDC dc, int index);

// Logical palettes. The display is true colour: palettes are made, selected and realised, and
// change nothing (PALETTERGB colours draw as RGB); WM_QUERYNEWPALETTE and WM_PALETTECHANGED are
// never sent.
using HPALETTE = void*;
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
using LPLOGPALETTE = LOGPALETTE*;
inline constexpr BYTE PC_RESERVED = 0x01;
inline constexpr BYTE PC_EXPLICIT = 0x02;
inline constexpr BYTE PC_NOCOLLAPSE = 0x04;
inline constexpr int DEFAULT_PALETTE = 15;  // GetStockObject
inline constexpr UINT GDI_ERROR = 0xFFFFFFFF;
inline constexpr COLORREF PALETTERGB(BYTE r, BYTE g, BYTE b) { return 0x02000000 | RGB(r, g, b); }
// A palette of the entries given (palNumEntries of them, 1 .. 1024); freed with DeleteObject.
HPALETTE CreatePalette(const LOGPALETTE* palette);
// The palette selected before (the stock DEFAULT_PALETTE at first).
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
// The number of entries mapped to the system palette: 0 on a true-colour display.
UINT RealizePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);

// ---- System parameters ----

struct NONCLIENTMETRICS {
  UINT cbSize;
  int iBorderWidth;
  int iScrollWidth;
  int iScrollHeight;
  int iCaptionWidth;
  int iCaptionHeight;
  LOGFONT lfCaptionFont;
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONT lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONT lfMenuFont;
  LOGFONT lfStatusFont;
  LOGFONT lfMessageFont;
  int iPaddedBorderWidth;
};
using NONCLIENTMETRICSA = NONCLIENTMETRICS;
inline constexpr UINT SPI_GETNONCLIENTMETRICS = 0x0029;
inline constexpr UINT SPI_GETWORKAREA = 0x0030;
// SPI_GETNONCLIENTMETRICS fills a NONCLIENTMETRICS whose cbSize is set (with or without the
// last field): the metrics of GetSystemMetrics, and the dialog font as every font (the message
// font among them). SPI_GETWORKAREA: the screen's rectangle that windows may take. FALSE for
// other actions.
BOOL SystemParametersInfo(UINT action, UINT param, void* data, UINT winIni);

// ---- Cursors, capture and scroll bars of windows ----

#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_HAND MAKEINTRESOURCE(32649)
// The standard cursors (a null module); null for anything else.
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
// The cursor over the window that gets the mouse now; the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// The mouse goes to the window until ReleaseCapture (the window losing it gets
// WM_CAPTURECHANGED); the previous capture window.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// A window's scroll bars (WS_HSCROLL, WS_VSCROLL): the user's actions come as WM_HSCROLL and
// WM_VSCROLL; the bar moves only when the window sets the position.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_BOTH = 3;
inline constexpr UINT SIF_RANGE = 0x0001;
inline constexpr UINT SIF_PAGE = 0x0002;
inline constexpr UINT SIF_POS = 0x0004;
inline constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
inline constexpr UINT SIF_TRACKPOS = 0x0010;
inline constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO*;
// Answers the position (kept within min .. max - page + 1).
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
// Answers the previous position.
int SetScrollPos(HWND hwnd, int bar, int position, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minimum, int maximum, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minimum, int* maximum);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
// SB_CTL: the calls above work a scroll bar control ("ScrollBar") given as the window, through
// its messages (SBM_*); ShowScrollBar shows or hides the control.
inline constexpr int SB_CTL = 2;
inline constexpr UINT SBM_SETPOS = 0x00E0;            // wParam position, lParam redraw: the previous
inline constexpr UINT SBM_GETPOS = 0x00E1;
inline constexpr UINT SBM_SETRANGE = 0x00E2;          // wParam minimum, lParam maximum: the previous position
inline constexpr UINT SBM_GETRANGE = 0x00E3;          // wParam int* minimum, lParam int* maximum
inline constexpr UINT SBM_ENABLE_ARROWS = 0x00E4;     // wParam ESB_*
inline constexpr UINT SBM_SETRANGEREDRAW = 0x00E6;
inline constexpr UINT SBM_SETSCROLLINFO = 0x00E9;     // wParam redraw, lParam SCROLLINFO*: the position
inline constexpr UINT SBM_GETSCROLLINFO = 0x00EA;     // lParam SCROLLINFO*
// Arrows enabled or disabled (EnableScrollBar): a disabled arrow (and its page area) sends nothing.
inline constexpr UINT ESB_ENABLE_BOTH = 0x0000;
inline constexpr UINT ESB_DISABLE_LEFT = 0x0001;
inline constexpr UINT ESB_DISABLE_UP = 0x0001;
inline constexpr UINT ESB_DISABLE_RIGHT = 0x0002;
inline constexpr UINT ESB_DISABLE_DOWN = 0x0002;
inline constexpr UINT ESB_DISABLE_BOTH = 0x0003;
// A window's bar (SB_HORZ, SB_VERT, SB_BOTH) or a control (SB_CTL); FALSE when nothing changed.
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);

class CWnd;

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x, int y) : POINT{x, y} {}
  CPoint(POINT p) : POINT(p) {}  // NOLINT: converts as the class library's does
  // From a mouse message's lParam.
  explicit CPoint(LPARAM l) : POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD>(l))), static_cast<SHORT>(HIWORD(static_cast<DWORD>(l)))} {}
  bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}  // NOLINT: converts as the class library's does
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
  void InflateRect(int dx, int dy) { left -= dx; right += dx; top -= dy; bottom += dy; }
  void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  operator RECT*() { return this; }
  operator const RECT*() const { return this; }
  bool operator==(const CRect& o) const { return left == o.left && top == o.top && right == o.right && bottom == o.bottom; }
};

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(LONG x, LONG y) : SIZE{x, y} {}
  CSize(SIZE s) : SIZE(s) {}  // NOLINT: converts as the class library's does
  bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

class CFont {
 public:
  CFont() = default;
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;
  ~CFont() { DeleteObject(); }
  HFONT m_hObject = nullptr;
  operator HFONT() const { return m_hObject; }
  HFONT GetSafeHandle() const { return m_hObject; }
  // Tenths of a point at 96 dpi, as the host platform does for the screen.
  BOOL CreatePointFont(int pointSize10, LPCSTR face);
  BOOL CreateFontIndirect(const LOGFONT* font);
  int GetLogFont(LOGFONT* font) const { return ::GetFontDescription(m_hObject, font) ? sizeof(LOGFONT) : 0; }
  BOOL DeleteObject();
  // A font the object does not own (a window's font): kept until the library ends.
  static CFont* FromHandle(HFONT font);

 private:
  bool m_owned = true;
};

// Asks for the window to be drawn again (WM_PAINT at the next idle time); the whole of it.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
// RDW_INVALIDATE marks the rectangle (null: all of the window) to be drawn again (RDW_ERASE
// erases it first, as every drawing here does); RDW_UPDATENOW draws what is marked at once.
// A region stands for its bounding rectangle.
inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_INTERNALPAINT = 0x0002;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;
inline constexpr UINT RDW_FRAME = 0x0400;
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);

// A pen, a brush or a region the object owns (or, from FromHandle, one it does not).
template <typename Tag>
class CGdiHandle {
 public:
  CGdiHandle() = default;
  CGdiHandle(const CGdiHandle&) = delete;
  CGdiHandle& operator=(const CGdiHandle&) = delete;
  ~CGdiHandle() { DeleteObject(); }
  void* m_hObject = nullptr;
  operator void*() const { return m_hObject; }
  void* GetSafeHandle() const { return m_hObject; }
  BOOL Attach(void* object) {
    if (m_hObject != nullptr || object == nullptr) return FALSE;
    m_hObject = object;
    m_owned = true;
    return TRUE;
  }
  void* Detach() {
    m_owned = false;
    return std::exchange(m_hObject, nullptr);
  }
  // Refers to an object the caller keeps.
  void AttachUnowned(void* object) {
    DeleteObject();
    m_hObject = object;
    m_owned = false;
  }
  BOOL DeleteObject() {
    if (m_hObject == nullptr) return FALSE;
    const BOOL ok = m_owned ? ::DeleteObject(m_hObject) : TRUE;
    m_hObject = nullptr;
    return ok;
  }

 protected:
  bool m_owned = true;
};

class CPen : public CGdiHandle<CPen> {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
  BOOL CreatePen(int style, int width, COLORREF colour) { return Attach(::CreatePen(style, width, colour)); }
  static CPen* FromHandle(HPEN pen);
};

class CBrush : public CGdiHandle<CBrush> {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
  BOOL CreateSolidBrush(COLORREF colour) { return Attach(::CreateSolidBrush(colour)); }
  BOOL CreateSysColorBrush(int index);
  static CBrush* FromHandle(HBRUSH brush);
};

class CPalette : public CGdiHandle<CPalette> {
 public:
  BOOL CreatePalette(const LOGPALETTE* palette) { return Attach(::CreatePalette(palette)); }
  UINT GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const {
    return ::GetPaletteEntries(m_hObject, start, count, entries);
  }
  static CPalette* FromHandle(HPALETTE palette);
};

class CRgn : public CGdiHandle<CRgn> {
 public:
  BOOL CreateRectRgn(int left, int top, int right, int bottom) { return Attach(::CreateRectRgn(left, top, right, bottom)); }
  BOOL CreateRectRgnIndirect(const RECT* rect) { return Attach(::CreateRectRgnIndirect(rect)); }
  BOOL CreateEllipticRgn(int left, int top, int right, int bottom) {
    return Attach(::CreateEllipticRgn(left, top, right, bottom));
  }
  int CombineRgn(const CRgn* first, const CRgn* second, int mode) {
    return ::CombineRgn(m_hObject, first ? first->m_hObject : nullptr, second ? second->m_hObject : nullptr, mode);
  }
  BOOL PtInRegion(int x, int y) const { return ::PtInRegion(m_hObject, x, y); }
  BOOL PtInRegion(POINT p) const { return ::PtInRegion(m_hObject, p.x, p.y); }
  int GetRgnBox(RECT* box) const { return ::GetRgnBox(m_hObject, box); }
  int OffsetRgn(int x, int y) { return ::OffsetRgn(m_hObject, x, y); }
};

class CDC {
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  virtual ~CDC();
  HDC m_hDC = nullptr;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL Attach(HDC dc);
  HDC Detach();
  // A context nobody attached (a notification's): the object lives until the library ends.
  static CDC* FromHandle(HDC dc);
  // A memory context (freed with DeleteDC or the object).
  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();

  CFont* SelectObject(CFont* font);
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CBitmap* SelectObject(CBitmap* bitmap);
  int SelectObject(CRgn* region) { return ::SelectClipRgn(m_hDC, region ? region->m_hObject : nullptr); }
  HGDIOBJ SelectStockObject(int object) { return ::SelectObject(m_hDC, ::GetStockObject(object)); }
  CSize GetTextExtent(LPCSTR text, int count) const;
  CSize GetTextExtent(const std::string& text) const;
  CSize GetTabbedTextExtent(LPCSTR text, int count, int tabPositions, const int* tabStops) const;
  CSize GetTabbedTextExtent(const std::string& text, int tabPositions, const int* tabStops) const;
  BOOL GetTextMetrics(TEXTMETRIC* metrics) const { return ::GetTextMetrics(m_hDC, metrics); }

  COLORREF SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  COLORREF SetBkColor(COLORREF colour) { return ::SetBkColor(m_hDC, colour); }
  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  int GetBkMode() const { return ::GetBkMode(m_hDC); }
  int DrawText(LPCSTR text, int count, RECT* rect, UINT format) { return ::DrawText(m_hDC, text, count, rect, format); }
  int DrawText(const std::string& text, RECT* rect, UINT format) {
    return ::DrawText(m_hDC, text.c_str(), static_cast<int>(text.size()), rect, format);
  }
  BOOL TextOut(int x, int y, LPCSTR text, int count) { return ::TextOut(m_hDC, x, y, text, count); }
  BOOL TextOut(int x, int y, const std::string& text) {
    return ::TextOut(m_hDC, x, y, text.c_str(), static_cast<int>(text.size()));
  }
  void FillRect(const RECT* rect, CBrush* brush) { ::FillRect(m_hDC, rect, brush ? brush->m_hObject : nullptr); }
  void FrameRect(const RECT* rect, CBrush* brush) { ::FrameRect(m_hDC, rect, brush ? brush->m_hObject : nullptr); }
  void FillSolidRect(const RECT* rect, COLORREF colour);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF colour);
  // A frame one pixel wide: top and left in one colour, bottom and right in the other.
  void Draw3dRect(const RECT* rect, COLORREF topLeft, COLORREF bottomRight);
  BOOL Rectangle(int left, int top, int right, int bottom) { return ::Rectangle(m_hDC, left, top, right, bottom); }
  BOOL Rectangle(const RECT* r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
  BOOL Ellipse(int left, int top, int right, int bottom) { return ::Ellipse(m_hDC, left, top, right, bottom); }
  BOOL Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }
  CPoint MoveTo(int x, int y);
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  void DrawFocusRect(const RECT* rect) { ::DrawFocusRect(m_hDC, rect); }
  COLORREF SetPixel(int x, int y, COLORREF colour) { return ::SetPixel(m_hDC, x, y, colour); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sx, sy, rop);
  }
  BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sx, sy, sw, sh, rop);
  }
  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
  CPoint SetViewportOrg(int x, int y);
  CPoint GetViewportOrg() const;
  int SelectClipRgn(CRgn* region) { return ::SelectClipRgn(m_hDC, region ? region->m_hObject : nullptr); }
  int IntersectClipRect(int left, int top, int right, int bottom) {
    return ::IntersectClipRect(m_hDC, left, top, right, bottom);
  }
  int GetClipBox(RECT* box) const { return ::GetClipBox(m_hDC, box); }
  BOOL FillRgn(CRgn* region, CBrush* brush) {
    return ::FillRgn(m_hDC, region ? region->m_hObject : nullptr, brush ? brush->m_hObject : nullptr);
  }
  int ExcludeClipRect(int left, int top, int right, int bottom) {
    return ::ExcludeClipRect(m_hDC, left, top, right, bottom);
  }
  int ExcludeClipRect(const RECT* r) { return r ? ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom) : ERROR; }
  BOOL PatBlt(int x, int y, int width, int height, DWORD rop) { return ::PatBlt(m_hDC, x, y, width, height, rop); }
  void InvertRect(const RECT* rect) { ::InvertRect(m_hDC, rect); }
  BOOL DrawEdge(RECT* rect, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rect, edge, flags); }
  BOOL DrawFrameControl(RECT* rect, UINT type, UINT state) { return ::DrawFrameControl(m_hDC, rect, type, state); }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
  CPalette* SelectPalette(CPalette* palette, BOOL background);
  UINT RealizePalette() { return ::RealizePalette(m_hDC); }

 protected:
  bool m_ownsContext = false;  // a memory context this object made
};

// The context of a window while it paints (BeginPaint .. EndPaint).
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 private:
  HWND m_hWnd;
};

// The context of a window's client area, released when it goes.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 private:
  HWND m_hWnd;
};

// The context of a whole window (GetWindowDC), released when it goes.
class CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* wnd);
  ~CWindowDC() override;

 private:
  HWND m_hWnd;
};
