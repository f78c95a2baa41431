// Measuring device contexts and fonts: a window's device context carries the window's font (a
// dialog's font for a dialog and its controls), text is measured with it (GetTextExtentPoint32,
// GetTabbedTextExtent, GetTextMetrics); CDC, CClientDC and CFont are the class library's
// shapes. There is no painting: these contexts measure only.
#pragma once

#include <string>

#include "platform/ui/CommonControls.h"

struct HDC__;
using HDC = HDC__*;
struct HFONT__;
using HFONT = HFONT__*;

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

class CWnd;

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

class CDC {
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  virtual ~CDC() = default;
  HDC m_hDC = nullptr;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  CFont* SelectObject(CFont* font);
  CSize GetTextExtent(LPCSTR text, int count) const;
  CSize GetTextExtent(const std::string& text) const;
  CSize GetTabbedTextExtent(LPCSTR text, int count, int tabPositions, const int* tabStops) const;
  CSize GetTabbedTextExtent(const std::string& text, int tabPositions, const int* tabStops) const;
  BOOL GetTextMetrics(TEXTMETRIC* metrics) const { return ::GetTextMetrics(m_hDC, metrics); }
};

// The context of a window's client area, released when it goes.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 private:
  HWND m_hWnd;
};
