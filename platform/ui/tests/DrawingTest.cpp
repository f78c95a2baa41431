// Drawing beyond the plain shapes, read back pixel by pixel: raster operations that undo
// themselves (InvertRect, PatBlt), a rectangle taken out of the clipping, edges and frame controls
// in the system colours, a window of the program's own class drawn on outside its paint (and a
// control that is not), the device's capabilities with few colours faked, palettes that change
// nothing, and the system parameters.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"

using platform::ui::WindowPixel;

namespace {

constexpr COLORREF kDrawRed = RGB(255, 0, 0);
constexpr COLORREF kDrawBlue = RGB(0, 0, 255);
constexpr COLORREF kDrawGreen = RGB(10, 200, 10);  // a ground no system colour has

COLORREF Inverted(COLORREF c) { return ~c & 0xFFFFFF; }

// A memory context over a 40 x 30 bitmap of the green ground.
class DrawingCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 40, 30));
    old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, 40, 30, kDrawGreen);
  }
  void TearDown() override { dc.SelectObject(old); }
  CDC dc;
  CBitmap bitmap;
  CBitmap* old = nullptr;
};

TEST_F(DrawingCanvas, InvertingTwiceRestoresAndPatCopyFillsWithTheBrush) {
  dc.FillSolidRect(0, 0, 20, 30, kDrawRed);
  const CRect r(10, 5, 30, 15);  // half on red, half on green
  dc.InvertRect(&r);
  EXPECT_EQ(dc.GetPixel(12, 8), Inverted(kDrawRed));
  EXPECT_EQ(dc.GetPixel(25, 8), Inverted(kDrawGreen));
  EXPECT_EQ(dc.GetPixel(30, 8), kDrawGreen);  // right and bottom edges are outside
  EXPECT_EQ(dc.GetPixel(25, 15), kDrawGreen);
  dc.InvertRect(&r);
  EXPECT_EQ(dc.GetPixel(12, 8), kDrawRed);
  EXPECT_EQ(dc.GetPixel(25, 8), kDrawGreen);

  // PATINVERT: the brush's colour xor what is there; a negative size counts from the other side.
  CBrush brush(kDrawBlue);
  CBrush* previous = dc.SelectObject(&brush);
  ASSERT_TRUE(dc.PatBlt(30, 15, -20, -10, PATINVERT));
  EXPECT_EQ(dc.GetPixel(12, 8), kDrawRed ^ kDrawBlue);
  EXPECT_EQ(dc.GetPixel(25, 8), kDrawGreen ^ kDrawBlue);
  ASSERT_TRUE(dc.PatBlt(10, 5, 20, 10, PATINVERT));
  EXPECT_EQ(dc.GetPixel(12, 8), kDrawRed);
  EXPECT_EQ(dc.GetPixel(25, 8), kDrawGreen);
  ASSERT_TRUE(dc.PatBlt(0, 0, 5, 5, DSTINVERT));
  EXPECT_EQ(dc.GetPixel(1, 1), Inverted(kDrawRed));

  // PATCOPY fills with the selected brush; a hollow brush leaves what is there.
  ASSERT_TRUE(dc.PatBlt(0, 20, 40, 10, PATCOPY));
  EXPECT_EQ(dc.GetPixel(35, 25), kDrawBlue);
  dc.SelectStockObject(NULL_BRUSH);
  ASSERT_TRUE(dc.PatBlt(0, 20, 40, 10, PATCOPY));
  EXPECT_EQ(dc.GetPixel(35, 25), kDrawBlue);
  ASSERT_TRUE(dc.PatBlt(0, 20, 4, 4, WHITENESS));
  EXPECT_EQ(dc.GetPixel(1, 21), RGB(255, 255, 255));
  EXPECT_FALSE(dc.PatBlt(0, 0, 4, 4, SRCCOPY));  // no source here
  dc.SelectObject(previous);
}

TEST_F(DrawingCanvas, AnExcludedRectangleSurvivesFilling) {
  EXPECT_EQ(dc.ExcludeClipRect(5, 5, 15, 15), COMPLEXREGION);
  CRect box;
  EXPECT_EQ(dc.GetClipBox(&box), COMPLEXREGION);
  EXPECT_EQ(box, CRect(0, 0, 40, 30));  // the whole bitmap, less a hole
  CBrush red(kDrawRed);
  const CRect all(0, 0, 40, 30);
  dc.FillRect(&all, &red);
  EXPECT_EQ(dc.GetPixel(5, 5), kDrawGreen);
  EXPECT_EQ(dc.GetPixel(14, 14), kDrawGreen);
  EXPECT_EQ(dc.GetPixel(15, 15), kDrawRed);
  EXPECT_EQ(dc.GetPixel(4, 5), kDrawRed);

  // In logical coordinates, added to a clipping there is already; RestoreDC takes it back.
  const int saved = dc.SaveDC();
  dc.IntersectClipRect(20, 0, 40, 30);
  dc.SetViewportOrg(20, 0);
  dc.ExcludeClipRect(0, 0, 10, 10);  // device 20..30
  dc.FillSolidRect(-20, 0, 40, 30, kDrawBlue);
  EXPECT_EQ(dc.GetPixel(5, 5), kDrawRed);     // device 25, 5: excluded, as filled before
  EXPECT_EQ(dc.GetPixel(15, 5), kDrawBlue);   // device 35, 5
  EXPECT_EQ(dc.GetPixel(-15, 20), kDrawRed);  // device 5, 20: outside the intersection
  ASSERT_TRUE(dc.RestoreDC(saved));
  dc.FillSolidRect(0, 0, 40, 30, kDrawBlue);
  EXPECT_EQ(dc.GetPixel(25, 5), kDrawBlue);
  EXPECT_EQ(dc.GetPixel(10, 10), kDrawGreen);  // the first exclusion still holds
}

struct EdgeCase {
  const char* name;
  UINT edge;
  UINT flags;
  int outerTopLeft, innerTopLeft, innerBottomRight, outerBottomRight;  // system colours; -1: the ground
  CRect adjusted;
};

TEST_F(DrawingCanvas, EdgesAreDrawnInTheThreeDColoursAndAdjustTheRectangle) {
  const CRect r(2, 2, 22, 17);
  const EdgeCase cases[] = {
      {"raised", EDGE_RAISED, BF_RECT, COLOR_3DLIGHT, COLOR_3DHILIGHT, COLOR_3DSHADOW, COLOR_3DDKSHADOW, r},
      {"sunken", EDGE_SUNKEN, BF_RECT | BF_ADJUST, COLOR_3DSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT, COLOR_3DHILIGHT,
       CRect(4, 4, 20, 15)},
      {"etched", EDGE_ETCHED, BF_RECT | BF_ADJUST, COLOR_3DSHADOW, COLOR_3DHILIGHT, COLOR_3DSHADOW, COLOR_3DHILIGHT,
       CRect(4, 4, 20, 15)},
      {"soft raised", EDGE_RAISED, BF_RECT | BF_SOFT, COLOR_3DHILIGHT, COLOR_3DLIGHT, COLOR_3DSHADOW, COLOR_3DDKSHADOW,
       r},
      {"inner only", BDR_SUNKENINNER, BF_RECT | BF_ADJUST, COLOR_3DDKSHADOW, -1, -1, COLOR_3DLIGHT,
       CRect(3, 3, 21, 16)},
      {"right side", EDGE_ETCHED, BF_RIGHT | BF_ADJUST, -1, -1, COLOR_3DSHADOW, COLOR_3DHILIGHT, CRect(2, 2, 20, 17)},
  };
  const auto expected = [](int index) { return index < 0 ? kDrawGreen : GetSysColor(index); };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    dc.FillSolidRect(0, 0, 40, 30, kDrawGreen);
    CRect rect = r;
    ASSERT_TRUE(dc.DrawEdge(&rect, c.edge, c.flags));
    EXPECT_EQ(rect, c.adjusted);
    EXPECT_EQ(dc.GetPixel(2, 8), expected(c.outerTopLeft));  // left side
    EXPECT_EQ(dc.GetPixel(3, 8), expected(c.innerTopLeft));
    EXPECT_EQ(dc.GetPixel(20, 8), expected(c.innerBottomRight));  // right side
    EXPECT_EQ(dc.GetPixel(21, 8), expected(c.outerBottomRight));
    EXPECT_EQ(dc.GetPixel(10, 10), kDrawGreen);  // no BF_MIDDLE: the inside is left
    EXPECT_EQ(dc.GetPixel(22, 8), kDrawGreen);
  }
  // The corners: the bottom-right colour takes the top-right and bottom-left ones.
  dc.FillSolidRect(0, 0, 40, 30, kDrawGreen);
  CRect rect = r;
  dc.DrawEdge(&rect, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  EXPECT_EQ(dc.GetPixel(2, 2), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(dc.GetPixel(21, 2), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(dc.GetPixel(2, 16), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(dc.GetPixel(21, 16), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(dc.GetPixel(3, 3), GetSysColor(COLOR_3DHILIGHT));
  EXPECT_EQ(dc.GetPixel(10, 10), GetSysColor(COLOR_3DFACE));
}

TEST_F(DrawingCanvas, FrameControlsDrawButtonsAndTheSizeGrip) {
  // A push button: raised, sunken when pushed; inactive draws the same frame.
  const struct {
    UINT state;
    int outerTopLeft, outerBottomRight;
  } buttons[] = {{DFCS_BUTTONPUSH, COLOR_3DHILIGHT, COLOR_3DDKSHADOW},
                 {DFCS_BUTTONPUSH | DFCS_PUSHED, COLOR_3DDKSHADOW, COLOR_3DHILIGHT},
                 {DFCS_BUTTONPUSH | DFCS_INACTIVE, COLOR_3DHILIGHT, COLOR_3DDKSHADOW}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.state);
    dc.FillSolidRect(0, 0, 40, 30, kDrawGreen);
    CRect rect(0, 0, 30, 20);
    ASSERT_TRUE(dc.DrawFrameControl(&rect, DFC_BUTTON, b.state));
    EXPECT_EQ(rect, CRect(0, 0, 30, 20));  // kept without DFCS_ADJUSTRECT
    EXPECT_EQ(dc.GetPixel(0, 0), GetSysColor(b.outerTopLeft));
    EXPECT_EQ(dc.GetPixel(29, 19), GetSysColor(b.outerBottomRight));
    EXPECT_EQ(dc.GetPixel(15, 10), GetSysColor(COLOR_3DFACE));
    EXPECT_EQ(dc.GetPixel(30, 10), kDrawGreen);
  }
  CRect inside(0, 0, 30, 20);
  ASSERT_TRUE(dc.DrawFrameControl(&inside, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_ADJUSTRECT));
  EXPECT_EQ(inside, CRect(2, 2, 28, 18));

  // The grip: the face, and diagonals from the corner out: light, dark, dark, none.
  dc.FillSolidRect(0, 0, 40, 30, kDrawGreen);
  CRect grip(0, 0, 17, 17);
  ASSERT_TRUE(dc.DrawFrameControl(&grip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP));
  EXPECT_EQ(dc.GetPixel(16, 16), GetSysColor(COLOR_3DFACE));
  EXPECT_EQ(dc.GetPixel(15, 16), GetSysColor(COLOR_3DHILIGHT));
  EXPECT_EQ(dc.GetPixel(16, 15), GetSysColor(COLOR_3DHILIGHT));
  EXPECT_EQ(dc.GetPixel(14, 16), GetSysColor(COLOR_3DSHADOW));
  EXPECT_EQ(dc.GetPixel(15, 14), GetSysColor(COLOR_3DSHADOW));
  EXPECT_EQ(dc.GetPixel(12, 16), GetSysColor(COLOR_3DFACE));
  EXPECT_EQ(dc.GetPixel(11, 16), GetSysColor(COLOR_3DHILIGHT));
  EXPECT_EQ(dc.GetPixel(0, 0), GetSysColor(COLOR_3DFACE));
  EXPECT_EQ(dc.GetPixel(17, 16), kDrawGreen);
  CRect left(20, 0, 37, 17);
  ASSERT_TRUE(dc.DrawFrameControl(&left, DFC_SCROLL, DFCS_SCROLLSIZEGRIPRIGHT));  // in the bottom left corner
  EXPECT_EQ(dc.GetPixel(21, 16), GetSysColor(COLOR_3DHILIGHT));
  EXPECT_EQ(dc.GetPixel(32, 16), GetSysColor(COLOR_3DFACE));
  EXPECT_FALSE(dc.DrawFrameControl(&left, DFC_CAPTION, 0));
}

// A 2 x 2 picture, red and blue on the top row and blue and red below, stored at every bit count.
std::vector<BYTE> CheckerDib(int bitCount, DWORD compression, bool topDown, std::vector<DWORD>& header) {
  const int red = 0, blue = 1;
  const int rows[2][2] = {{red, blue}, {blue, red}};  // top down
  std::vector<BYTE> bits;
  for (int r = 0; r < 2; ++r) {
    const int* row = rows[topDown ? r : 1 - r];
    std::vector<BYTE> line;
    switch (bitCount) {
      case 1:
        line = {static_cast<BYTE>(row[0] << 7 | row[1] << 6)};
        break;
      case 4:
        line = {static_cast<BYTE>(row[0] << 4 | row[1])};
        break;
      case 8:
        line = {static_cast<BYTE>(row[0]), static_cast<BYTE>(row[1])};
        if (compression == BI_RLE8) line = {1, line[0], 1, line[1], 0, 0};
        break;
      case 16:
        for (int x = 0; x < 2; ++x) {
          const WORD v = row[x] == red ? 0x7C00 : 0x001F;
          line.push_back(static_cast<BYTE>(v));
          line.push_back(static_cast<BYTE>(v >> 8));
        }
        break;
      default:
        for (int x = 0; x < 2; ++x) {
          line.insert(line.end(),
                      {static_cast<BYTE>(row[x] == red ? 0 : 255), 0, static_cast<BYTE>(row[x] == red ? 255 : 0)});
          if (bitCount == 32) line.push_back(0);
        }
    }
    if (compression != BI_RLE8) line.resize((line.size() + 3) & ~size_t{3});
    bits.insert(bits.end(), line.begin(), line.end());
  }
  if (compression == BI_RLE8) bits.insert(bits.end(), {0, 1});
  header.assign((sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD)) / 4, 0);
  auto* info = reinterpret_cast<BITMAPINFO*>(header.data());
  info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER),
                                     2,
                                     topDown ? -2 : 2,
                                     1,
                                     static_cast<WORD>(bitCount),
                                     compression,
                                     static_cast<DWORD>(bits.size()),
                                     0,
                                     0,
                                     bitCount <= 8 ? 2u : 0u,
                                     0};
  info->bmiColors[0] = RGBQUAD{0, 0, 255, 0};
  info->bmiColors[1] = RGBQUAD{255, 0, 0, 0};
  return bits;
}

TEST_F(DrawingCanvas, DeviceIndependentBitmapsOfEveryBitCountAreStretched) {
  const struct {
    int bitCount;
    DWORD compression;
    bool topDown;
  } cases[] = {{1, BI_RGB, false},  {4, BI_RGB, false},  {8, BI_RGB, false}, {8, BI_RLE8, false},
               {16, BI_RGB, false}, {24, BI_RGB, false}, {24, BI_RGB, true}, {32, BI_RGB, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bitCount << " bits, compression " << c.compression << ", top down "
                                    << c.topDown);
    std::vector<DWORD> header;
    const std::vector<BYTE> bits = CheckerDib(c.bitCount, c.compression, c.topDown, header);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(header.data());
    // Five bits of a 16-bit pixel give the top five bits of the colour.
    const COLORREF red = c.bitCount == 16 ? RGB(248, 0, 0) : kDrawRed;
    const COLORREF blue = c.bitCount == 16 ? RGB(0, 0, 248) : kDrawBlue;
    ASSERT_EQ(StretchDIBits(dc.m_hDC, 4, 4, 4, 4, 0, 0, 2, 2, bits.data(), info, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(dc.GetPixel(4, 4), red);
    EXPECT_EQ(dc.GetPixel(7, 4), blue);
    EXPECT_EQ(dc.GetPixel(5, 7), blue);
    EXPECT_EQ(dc.GetPixel(7, 7), red);
    EXPECT_EQ(dc.GetPixel(8, 8), kDrawGreen) << "nothing beyond the rectangle";
    // The source's rows count from the bottom of a bottom-up bitmap, from the top of a top-down one.
    ASSERT_EQ(StretchDIBits(dc.m_hDC, 20, 20, 1, 1, 1, 0, 1, 1, bits.data(), info, DIB_RGB_COLORS, SRCCOPY), 1);
    EXPECT_EQ(dc.GetPixel(20, 20), c.topDown ? blue : red);
  }
  std::vector<DWORD> header;
  const std::vector<BYTE> bits = CheckerDib(8, BI_RGB, false, header);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(header.data());
  EXPECT_EQ(StretchDIBits(dc.m_hDC, 0, 0, 2, 2, 0, 0, 2, 2, bits.data(), info, DIB_PAL_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dc.m_hDC, 0, 0, 2, 2, 0, 0, 2, 2, nullptr, info, DIB_RGB_COLORS, SRCCOPY), 0);
  reinterpret_cast<BITMAPINFO*>(header.data())->bmiHeader.biBitCount = 7;
  EXPECT_EQ(StretchDIBits(dc.m_hDC, 0, 0, 2, 2, 0, 0, 2, 2, bits.data(), info, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST_F(DrawingCanvas, TheDisplayIsTrueColourAndPalettesChangeNothing) {
  const struct {
    int index, value;
  } caps[] = {{LOGPIXELSX, 96},
              {LOGPIXELSY, 96},
              {NUMCOLORS, -1},
              {TECHNOLOGY, DT_RASDISPLAY},
              {BITSPIXEL, 32},
              {PLANES, 1},
              {SIZEPALETTE, 0},
              {COLORMGMTCAPS, CM_GAMMA_RAMP},
              {HORZRES, GetSystemMetrics(SM_CXSCREEN)}};
  HDC screen = GetDC(nullptr);
  for (const auto& c : caps) {
    EXPECT_EQ(GetDeviceCaps(screen, c.index), c.value) << c.index;
    EXPECT_EQ(dc.GetDeviceCaps(c.index), c.value) << c.index;  // a memory context is the display's
  }
  EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
  EXPECT_NE(GetDeviceCaps(screen, RASTERCAPS) & RC_BITBLT, 0);
  EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 0);
  {
    platform::ui::ScopedDeviceColours few(16);
    EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), 16);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 4);
    {
      platform::ui::ScopedDeviceColours two(2);
      EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), 2);
      EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 1);
    }
    EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), 16);
  }
  EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), -1);
  ReleaseDC(nullptr, screen);

  // A palette of three colours: made, selected (the stock palette before it), realised, read.
  std::byte storage[sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY)] = {};
  auto* logical = reinterpret_cast<LOGPALETTE*>(storage);
  logical->palVersion = 0x300;
  logical->palNumEntries = 3;
  PALETTEENTRY* entries = &logical->palPalEntry[0];
  entries[0] = {255, 0, 0, 0};
  entries[1] = {0, 255, 0, 0};
  entries[2] = {10, 200, 10, PC_NOCOLLAPSE};
  CPalette palette;
  ASSERT_TRUE(palette.CreatePalette(logical));
  CPalette* before = dc.SelectPalette(&palette, FALSE);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->m_hObject, GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(dc.RealizePalette(), 0u);
  PALETTEENTRY read[4] = {};
  EXPECT_EQ(palette.GetPaletteEntries(0, 0, nullptr), 3u);
  ASSERT_EQ(palette.GetPaletteEntries(1, 4, read), 2u);
  EXPECT_EQ(read[1].peGreen, 200);
  EXPECT_EQ(read[1].peFlags, PC_NOCOLLAPSE);
  dc.FillSolidRect(0, 0, 4, 4, PALETTERGB(12, 34, 56));  // a palette-relative colour is the colour
  EXPECT_EQ(dc.GetPixel(1, 1), RGB(12, 34, 56));
  EXPECT_EQ(dc.SelectPalette(before, FALSE)->m_hObject, palette.m_hObject);
  EXPECT_EQ(SelectPalette(dc, GetStockObject(WHITE_BRUSH), FALSE), nullptr);  // not a palette
  EXPECT_TRUE(DeleteObject(GetStockObject(DEFAULT_PALETTE)));                 // stock: stays
  EXPECT_EQ(GetPaletteEntries(GetStockObject(DEFAULT_PALETTE), 0, 0, nullptr), 16u);
  logical->palNumEntries = 0;
  EXPECT_EQ(CreatePalette(logical), nullptr);
}

TEST(DrawingSystem, ParametersGiveTheDialogFontAndTheWorkArea) {
  NONCLIENTMETRICS metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  EXPECT_EQ(metrics.iScrollWidth, GetSystemMetrics(SM_CXVSCROLL));
  // The message font is the dialog font: the same description, the same extents.
  LOGFONT dialog{};
  ASSERT_EQ(GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof dialog, &dialog), static_cast<int>(sizeof dialog));
  EXPECT_EQ(metrics.lfMessageFont.lfHeight, dialog.lfHeight);
  EXPECT_EQ(std::string(metrics.lfMessageFont.lfFaceName), dialog.lfFaceName);
  CFont message;
  ASSERT_TRUE(message.CreateFontIndirect(&metrics.lfMessageFont));
  HDC screen = GetDC(nullptr);
  SIZE withDialog{}, withMessage{};
  SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
  GetTextExtentPoint32(screen, "Automatic", 9, &withDialog);
  SelectObject(screen, message.m_hObject);
  GetTextExtentPoint32(screen, "Automatic", 9, &withMessage);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(withMessage.cx, withDialog.cx);
  EXPECT_EQ(withMessage.cy, withDialog.cy);

  // The size without the last field is taken too; another size is refused.
  metrics = NONCLIENTMETRICS{};
  metrics.cbSize = offsetof(NONCLIENTMETRICS, iPaddedBorderWidth);
  EXPECT_TRUE(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0));
  metrics.cbSize = 12;
  EXPECT_FALSE(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, 12, &metrics, 0));

  RECT area{};
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0));
  EXPECT_GE(area.left, 0);
  EXPECT_GE(area.top, 0);
  EXPECT_GT(area.right, area.left);
  EXPECT_LE(area.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_LE(area.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_FALSE(SystemParametersInfo(0x9999, 0, &area, 0));

  // The metrics and colours the controls ask for are there.
  for (int index : {SM_CXHSCROLL, SM_CYVSCROLL, SM_CXSIZEFRAME, SM_CYSIZEFRAME, SM_CXEDGE, SM_CYMENU})
    EXPECT_GT(GetSystemMetrics(index), 0) << index;
  EXPECT_NE(GetSysColor(COLOR_APPWORKSPACE), GetSysColor(COLOR_BACKGROUND));
}

// ---- Outside the paint ----

int g_drawingPaints = 0;
int g_drawingPaletteMessages = 0;

// Paints itself red, and a blue square at (30, 0) through its own context while painting.
LRESULT RedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYNEWPALETTE || message == WM_PALETTECHANGED) ++g_drawingPaletteMessages;
  if (message == WM_PAINT) {
    ++g_drawingPaints;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HBRUSH red = CreateSolidBrush(kDrawRed);
    RECT r{0, 0, 60, 40};
    FillRect(dc, &r, red);
    DeleteObject(red);
    HDC own = GetDC(hwnd);
    HBRUSH blue = CreateSolidBrush(kDrawBlue);
    RECT square{30, 0, 34, 4};
    FillRect(own, &square, blue);
    DeleteObject(blue);
    ReleaseDC(hwnd, own);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT DrawingTopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYNEWPALETTE || message == WM_PALETTECHANGED) ++g_drawingPaletteMessages;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class DrawingOutsidePaint : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DrawingTopProc;
    wc.lpszClassName = "KrvDrawingTop";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    RegisterClass(&wc);
    wc.lpfnWndProc = &RedProc;
    wc.lpszClassName = "KrvDrawingRed";
    RegisterClass(&wc);
    top = CreateWindowEx(0, "KrvDrawingTop", "Drawing", WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                         nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    red = CreateWindowEx(0, "KrvDrawingRed", "", WS_CHILD | WS_VISIBLE, 10, 10, 60, 40, top, nullptr, nullptr, nullptr);
    label =
        CreateWindowEx(0, "Static", "Label", WS_CHILD | WS_VISIBLE, 100, 10, 60, 20, top, nullptr, nullptr, nullptr);
    ASSERT_NE(red, nullptr);
    ASSERT_NE(label, nullptr);
    g_drawingPaletteMessages = 0;
  }
  void TearDown() override { DestroyWindow(top); }
  HWND top = nullptr;
  HWND red = nullptr;
  HWND label = nullptr;
};

TEST_F(DrawingOutsidePaint, AWindowsContextShowsItsDrawingAtOnceUntilItPaintsAgain) {
  ASSERT_EQ(WindowPixel(red, {5, 5}), kDrawRed);
  EXPECT_EQ(WindowPixel(red, {31, 1}), kDrawBlue);  // GetDC while painting draws with the paint

  // Drawn outside the paint: shown at once, without a paint (but the one that takes what the
  // window shows, the first time); drawing it again takes it away.
  CWnd* wnd = CWnd::FromHandle(red);
  CDC* whole = wnd->GetWindowDC();
  ASSERT_NE(whole, nullptr);
  CBrush blue(kDrawBlue);
  CBrush* previous = whole->SelectObject(&blue);
  ASSERT_TRUE(whole->PatBlt(0, 0, 10, 10, PATINVERT));
  const int paints = g_drawingPaints;
  EXPECT_EQ(WindowPixel(red, {5, 5}), kDrawRed ^ kDrawBlue);
  EXPECT_EQ(WindowPixel(red, {15, 15}), kDrawRed);
  EXPECT_EQ(WindowPixel(top, {15, 15}), kDrawRed ^ kDrawBlue);  // as its parent shows it
  platform::ui::ShotWindow(top, "drawing_outside_paint");
  ASSERT_TRUE(whole->PatBlt(0, 0, 10, 10, PATINVERT));
  EXPECT_EQ(WindowPixel(red, {5, 5}), kDrawRed);
  EXPECT_EQ(g_drawingPaints, paints);

  // Palettes selected and realised there send no palette message.
  CPalette* before = whole->SelectPalette(CPalette::FromHandle(GetStockObject(DEFAULT_PALETTE)), FALSE);
  whole->RealizePalette();
  whole->SelectPalette(before, FALSE);
  EXPECT_EQ(g_drawingPaletteMessages, 0);
  whole->SelectObject(previous);
  wnd->ReleaseDC(whole);

  // What is made invalid is painted again; the rest keeps what was drawn.
  CClientDC client(wnd);
  const CRect left(0, 0, 10, 10), right(40, 20, 50, 30);
  client.InvertRect(&left);
  client.InvertRect(&right);
  EXPECT_EQ(WindowPixel(red, {45, 25}), Inverted(kDrawRed));
  InvalidateRect(red, &left, TRUE);
  UpdateWindow(red);
  EXPECT_EQ(WindowPixel(red, {5, 5}), kDrawRed);
  EXPECT_GT(g_drawingPaints, paints);
  EXPECT_EQ(WindowPixel(red, {45, 25}), Inverted(kDrawRed));
  InvalidateRect(red, nullptr, TRUE);
  EXPECT_EQ(WindowPixel(red, {45, 25}), kDrawRed);
  EXPECT_EQ(WindowPixel(red, {31, 1}), kDrawBlue);

  // A control's context only measures.
  const COLORREF face = WindowPixel(label, {58, 18});
  HDC measuring = GetDC(label);
  HBRUSH brush = CreateSolidBrush(kDrawBlue);
  RECT r{0, 0, 60, 20};
  EXPECT_EQ(FillRect(measuring, &r, brush), 0);
  EXPECT_FALSE(PatBlt(measuring, 0, 0, 60, 20, DSTINVERT));
  DeleteObject(brush);
  SIZE extent{};
  EXPECT_TRUE(GetTextExtentPoint32(measuring, "Label", 5, &extent));
  EXPECT_GT(extent.cx, 0);
  ReleaseDC(label, measuring);
  EXPECT_EQ(WindowPixel(label, {58, 18}), face);

  // BeginPaint outside the paint draws nothing either.
  PAINTSTRUCT ps;
  HDC outside = BeginPaint(red, &ps);
  EXPECT_FALSE(PatBlt(outside, 0, 0, 60, 40, DSTINVERT));
  EndPaint(red, &ps);
  EXPECT_EQ(WindowPixel(red, {5, 5}), kDrawRed);
}

}  // namespace
