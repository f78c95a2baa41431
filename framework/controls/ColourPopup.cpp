/*
 * Lets the user pick a colour from a popup grid that a button opens. A click on CZebColorButton
 * creates a CColourPopup on the heap, which captures the mouse, follows mouse and keys through
 * ChangeSelection() and finishes in EndSelection(). The popup reports to the button with the
 * WM_COLOURPICK messages, the colour in wParam; the button updates its own colour and passes them
 * to its parent with its control id in lParam. The popup deletes itself when its window is
 * destroyed, so nothing may touch it after that. Layout must come before tooltips, hit testing and
 * drawing, which all use the same rectangles.
 */
#include "framework/controls/ColourPopup.h"

#include <algorithm>
#include <vector>

#include "framework/controls/ScreenRect.h"
#include "platform/win/Monitors.h"

namespace {

constexpr const char* kColourPopupClass = "ZebColourPopup";

// An empty text means that its box does not exist. Layout, hit testing, drawing and key handling
// all decide by this test.
bool HasText(const std::string& text) { return !text.empty(); }

}  // namespace

// The forty entries fill five rows of the eight columns set in SetWindowSize(): entry 16, red,
// starts the third row. The keyboard moves and the tooltips count in the same order, so inserting
// an entry shifts the cells after it.
const ColourTableEntry CColourPopup::m_crColours[] = {
    {RGB(0x00, 0x00, 0x00), "Black"},
    {RGB(0xA5, 0x2A, 0x00), "Brown"},
    {RGB(0x00, 0x40, 0x40), "Dark Olive Green"},
    {RGB(0x00, 0x55, 0x00), "Dark Green"},
    {RGB(0x00, 0x00, 0x5E), "Dark Teal"},
    {RGB(0x00, 0x00, 0x8B), "Dark blue"},
    {RGB(0x4B, 0x00, 0x82), "Indigo"},
    {RGB(0x28, 0x28, 0x28), "Dark grey"},
    {RGB(0x8B, 0x00, 0x00), "Dark red"},
    {RGB(0xFF, 0x68, 0x20), "Orange"},
    {RGB(0x8B, 0x8B, 0x00), "Dark yellow"},
    {RGB(0x00, 0x93, 0x00), "Green"},
    {RGB(0x38, 0x8E, 0x8E), "Teal"},
    {RGB(0x00, 0x00, 0xFF), "Blue"},
    {RGB(0x7B, 0x7B, 0xC0), "Blue-grey"},
    {RGB(0x66, 0x66, 0x66), "Grey - 40"},
    {RGB(0xFF, 0x00, 0x00), "Red"},
    {RGB(0xFF, 0xAD, 0x5B), "Light orange"},
    {RGB(0x32, 0xCD, 0x32), "Lime"},
    {RGB(0x3C, 0xB3, 0x71), "Sea green"},
    {RGB(0x7F, 0xFF, 0xD4), "Aqua"},
    {RGB(0x7D, 0x9E, 0xC0), "Light blue"},
    {RGB(0x80, 0x00, 0x80), "Violet"},
    {RGB(0x7F, 0x7F, 0x7F), "Grey - 50"},
    {RGB(0xFF, 0xC0, 0xCB), "Pink"},
    {RGB(0xFF, 0xD7, 0x00), "Gold"},
    {RGB(0xFF, 0xFF, 0x00), "Yellow"},
    {RGB(0x00, 0xFF, 0x00), "Bright green"},
    {RGB(0x40, 0xE0, 0xD0), "Turquoise"},
    {RGB(0xC0, 0xFF, 0xFF), "Skyblue"},
    {RGB(0x48, 0x00, 0x48), "Plum"},
    {RGB(0xC0, 0xC0, 0xC0), "Light grey"},
    {RGB(0xFF, 0xE4, 0xE1), "Rose"},
    {RGB(0xD2, 0xB4, 0x8C), "Tan"},
    {RGB(0xFF, 0xFF, 0xE0), "Light yellow"},
    {RGB(0x98, 0xFB, 0x98), "Pale green "},
    {RGB(0xAF, 0xEE, 0xEE), "Pale turquoise"},
    {RGB(0x68, 0x83, 0x8B), "Pale blue"},
    {RGB(0xE6, 0xE6, 0xFA), "Lavender"},
    {RGB(0xFF, 0xFF, 0xFF), "White"},
};

// ---- The popup ----

BEGIN_MESSAGE_MAP(CColourPopup, CWnd)
ON_WM_LBUTTONUP()
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_WM_KEYDOWN()
ON_WM_QUERYNEWPALETTE()
ON_WM_PALETTECHANGED()
ON_WM_KILLFOCUS()
ON_MESSAGE(WM_ACTIVATEAPP, &CColourPopup::OnActivateApp)
END_MESSAGE_MAP()

CColourPopup::CColourPopup() { Initialise(); }

// Must be called through new, because PostNcDestroy() deletes the object. The texts are stored
// before Create(), with null taken as empty, so the layout done there already knows which boxes
// exist.
CColourPopup::CColourPopup(CPoint point, COLORREF colour, CZebColorButton* owner, const char* defaultText,
                           const char* customText) {
  Initialise();
  m_crColour = m_crInitialColour = colour;
  m_pParent = owner;
  m_strDefaultText = defaultText ? defaultText : "";
  m_strCustomText = customText ? customText : "";
  Create(point, colour, owner, defaultText, customText);
}

CColourPopup::~CColourPopup() {
  if (m_ToolTip.m_hWnd != nullptr && ::IsWindow(m_ToolTip.m_hWnd)) m_ToolTip.DestroyWindow();
  m_Font.DeleteObject();
  m_Palette.DeleteObject();
}

// Sets the state that does not depend on a window. The column and row counts stay 0 until
// SetWindowSize(), and GetRow() and GetColumn() return no cell until then.
void CColourPopup::Initialise() {
  m_nNumColours = kNumColours;
  m_nNumColumns = 0;
  m_nNumRows = 0;
  m_nBoxSize = 18;
  m_nMargin = ::GetSystemMetrics(SM_CXEDGE);
  m_nCurrentSel = kColourCellNone;
  m_nChosenColourSel = kColourCellNone;
  m_bChildWindowVisible = FALSE;
  // Keeps at least 5 pixels for the colour inside a cell once the margins and the frame are taken
  // off. An edge of 2 leaves 18 - 4 - 2 = 12, so the size stays 18. An edge of 6 would leave 4, so
  // the box grows to 19, which leaves 5.
  if (m_nBoxSize - 2 * m_nMargin - 2 < 5) m_nBoxSize = 2 * m_nMargin + 7;
  NONCLIENTMETRICS metrics{};
  metrics.cbSize = sizeof metrics;
  if (::SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    m_Font.CreateFontIndirect(&metrics.lfMessageFont);
  // LOGPALETTE already contains one entry, so only kNumColours - 1 more are added to its size.
  std::vector<BYTE> buffer(sizeof(LOGPALETTE) + (kNumColours - 1) * sizeof(PALETTEENTRY));
  auto* palette = reinterpret_cast<LOGPALETTE*>(buffer.data());
  // 0x300 is the version number that CreatePalette() expects.
  palette->palVersion = 0x300;
  palette->palNumEntries = static_cast<WORD>(kNumColours);
  for (int i = 0; i < kNumColours; ++i) {
    palette->palPalEntry[i] = {GetRValue(GetColour(i)), GetGValue(GetColour(i)), GetBValue(GetColour(i)), 0};
  }
  m_Palette.CreatePalette(palette);
}

// Returns FALSE when the class or the window cannot be created. A null text keeps the one already
// stored, so the texts set by the constructor survive.
BOOL CColourPopup::Create(CPoint point, COLORREF colour, CZebColorButton* owner, const char* defaultText,
                          const char* customText) {
  m_pParent = owner;
  m_crColour = m_crInitialColour = colour;
  WNDCLASSA existing{};
  // The class is registered for the first popup only; later popups find it and reuse it.
  if (!::GetClassInfo(nullptr, kColourPopupClass, &existing)) {
    WNDCLASSA wc{};
    wc.style = CS_SAVEBITS | CS_CLASSDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &::DefWindowProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kColourPopupClass;
    if (!::RegisterClass(&wc)) return FALSE;
  }
  // The 100 by 100 size is provisional. SetWindowSize() needs a window for its device context and
  // its position, and then sets the real size.
  if (!CreateEx(0, kColourPopupClass, "", WS_VISIBLE | WS_POPUP, point.x, point.y, 100, 100,
                owner ? owner->m_hWnd : nullptr, 0))
    return FALSE;
  if (defaultText) m_strDefaultText = defaultText;
  if (customText) m_strCustomText = customText;
  // The order matters: CreateToolTips() asks GetCellRect(), which needs the column count and the
  // text rectangles that SetWindowSize() works out. The capture is taken last, so that a button
  // release outside the popup also reaches OnLButtonUp().
  SetWindowSize();
  CreateToolTips();
  FindCellFromColour(colour);
  SetCapture();
  return TRUE;
}

// The inverse of GetRow() and GetColumn(): with eight columns, row 2 and column 3 give 19. A box
// code in either argument selects that box, provided it has a text.
int CColourPopup::GetIndex(int row, int column) const {
  if ((row == kColourCellCustom || column == kColourCellCustom) && HasText(m_strCustomText)) return kColourCellCustom;
  if ((row == kColourCellDefault || column == kColourCellDefault) && HasText(m_strDefaultText))
    return kColourCellDefault;
  // The column needs its own check: column 8 of row 0 would otherwise give index 8, the first cell
  // of the next row.
  if (row < 0 || column < 0 || row >= m_nNumRows || column >= m_nNumColumns) return kColourCellNone;
  const int index = row * m_nNumColumns + column;
  return index < m_nNumColours ? index : kColourCellNone;
}

int CColourPopup::GetRow(int index) const {
  if (index == kColourCellCustom && HasText(m_strCustomText)) return kColourCellCustom;
  if (index == kColourCellDefault && HasText(m_strDefaultText)) return kColourCellDefault;
  // The test for zero columns prevents a division by zero before the layout is done.
  if (index < 0 || index >= m_nNumColours || m_nNumColumns == 0) return kColourCellNone;
  return index / m_nNumColumns;
}

int CColourPopup::GetColumn(int index) const {
  if (index == kColourCellCustom && HasText(m_strCustomText)) return kColourCellCustom;
  if (index == kColourCellDefault && HasText(m_strDefaultText)) return kColourCellDefault;
  if (index < 0 || index >= m_nNumColours || m_nNumColumns == 0) return kColourCellNone;
  return index % m_nNumColumns;
}

// Gives client coordinates. With a margin of 2, a box size of 18 and no default text, cell 19 is
// at column 3, row 2 and gets left 56, top 38, right 74 and bottom 56. For the two text boxes the
// rectangle is written even when the result is FALSE, so callers must look at the result.
BOOL CColourPopup::GetCellRect(int index, RECT* rect) const {
  if (index == kColourCellCustom) {
    *rect = m_CustomTextRect;
    return HasText(m_strCustomText);
  }
  if (index == kColourCellDefault) {
    *rect = m_DefaultTextRect;
    return HasText(m_strDefaultText);
  }
  if (index < 0 || index >= m_nNumColours) return FALSE;
  rect->left = GetColumn(index) * m_nBoxSize + m_nMargin;
  rect->top = GetRow(index) * m_nBoxSize + m_nMargin;
  // The default box sits above the grid and pushes all cells down by its height and one margin.
  if (HasText(m_strDefaultText)) rect->top += m_DefaultTextRect.Height() + m_nMargin;
  rect->right = rect->left + m_nBoxSize;
  rect->bottom = rect->top + m_nBoxSize;
  return TRUE;
}

// Works out the grid, the two text boxes and the window size, then moves the window onto the
// screen. With a margin of 2 and boxes of 18, the forty cells need 148 by 94 pixels. A text 13
// high makes text.cy 23 and each text box 25 high, and each box adds 29 to the window: 123 with
// one, 152 with both.
void CColourPopup::SetWindowSize() {
  CSize text(0, 0);
  if (HasText(m_strDefaultText) || HasText(m_strCustomText)) {
    CClientDC dc(this);
    CFont* old = dc.SelectObject(&m_Font);
    const CSize defaultSize = HasText(m_strDefaultText) ? dc.GetTextExtent(m_strDefaultText) : CSize(0, 0);
    const CSize customSize = HasText(m_strCustomText) ? dc.GetTextExtent(m_strCustomText) : CSize(0, 0);
    dc.SelectObject(old);
    text.cy = 4 * m_nMargin + std::max(defaultSize.cy, customSize.cy) + 2;
    // The wider of the two texts counts for both boxes. If the default box widens the window, the
    // custom box needs no further widening, and the default rectangle computed earlier remains
    // right.
    text.cx = std::max(defaultSize.cx, customSize.cx) + 2 * m_nMargin;
  }
  m_nNumColumns = 8;
  // Rounds up, so a partly filled last row still gets its space: 40 colours give 5 rows, 41 would
  // give 6.
  m_nNumRows = (m_nNumColours + m_nNumColumns - 1) / m_nNumColumns;
  GetWindowRect(&m_WindowRect);
  m_WindowRect.right = m_WindowRect.left + 2 * m_nMargin + m_nBoxSize * m_nNumColumns;
  m_WindowRect.bottom = m_WindowRect.top + 2 * m_nMargin + m_nBoxSize * m_nNumRows;
  if (HasText(m_strDefaultText)) {
    if (m_WindowRect.Width() < text.cx) m_WindowRect.right = m_WindowRect.left + text.cx;
    m_DefaultTextRect = CRect(m_nMargin, m_nMargin, m_nMargin + m_WindowRect.Width() - 2 * m_nMargin,
                              text.cy + 2 * m_nMargin);
    m_WindowRect.bottom += m_DefaultTextRect.Height() + 2 * m_nMargin;
  }
  if (HasText(m_strCustomText)) {
    if (m_WindowRect.Width() < text.cx) m_WindowRect.right = m_WindowRect.left + text.cx;
    const int height = m_WindowRect.Height();
    // The custom box starts at the window height reached so far, below the grid and the default
    // box.
    m_CustomTextRect = CRect(m_nMargin, height, m_WindowRect.Width() - m_nMargin, height + m_nMargin + text.cy);
    m_WindowRect.bottom += m_CustomTextRect.Height() + 2 * m_nMargin;
  }
  // The wanted size is kept because the next call may shrink the rectangle, and the comparison
  // after it detects that.
  const CSize size(m_WindowRect.Width(), m_WindowRect.Height());
  CenterResizeRectToAvailableScreen(m_WindowRect);
  if (m_WindowRect.Width() < size.cx || m_WindowRect.Height() < size.cy) {
    // The helper pulls only the far corner inside: a popup opened close to the edge would lose
    // cells (or all of its width). It moves into the work area whole instead.
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (::GetMonitorInfo(::MonitorFromRect(&m_WindowRect, MONITOR_DEFAULTTONEAREST), &info)) {
      const RECT& work = info.rcWork;
      // With a work area from 0 to 1920, a popup 148 wide at 1900 moves to 1772. The outer max
      // wins when the popup is larger than the work area, so its left and top edges stay visible.
      const LONG left = std::max(work.left, std::min<LONG>(m_WindowRect.left, work.right - size.cx));
      const LONG top = std::max(work.top, std::min<LONG>(m_WindowRect.top, work.bottom - size.cy));
      m_WindowRect = CRect(left, top, left + size.cx, top + size.cy);
    } else {
      m_WindowRect.right = m_WindowRect.left + size.cx;
      m_WindowRect.bottom = m_WindowRect.top + size.cy;
    }
  }
  // m_WindowRect stays in screen coordinates after this, and OnLButtonUp() tests against it.
  MoveWindow(m_WindowRect.left, m_WindowRect.top, m_WindowRect.Width(), m_WindowRect.Height(), TRUE);
}

// Needs the layout from SetWindowSize(). If the tooltip window cannot be created, the popup works
// on without names.
void CColourPopup::CreateToolTips() {
  if (!m_ToolTip.Create(this)) return;
  if (m_nNumColours == 0) return;
  for (int i = 0; i < m_nNumColours; ++i) {
    CRect rect;
    if (!GetCellRect(i, &rect)) continue;
    // Each cell is a tool of its own (id: the cell + 1), so that every name stays readable.
    m_ToolTip.AddTool(this, GetColourName(i), &rect, static_cast<UINT_PTR>(i + 1));
  }
}

// Marks the cell of the opening colour, which DrawCell() shows sunken. The first equal entry wins.
// A colour not in the table is marked on the custom box if there is one; this also covers
// CLR_DEFAULT when there is no default text.
void CColourPopup::FindCellFromColour(COLORREF colour) {
  if (colour == CLR_DEFAULT && HasText(m_strDefaultText)) {
    m_nChosenColourSel = kColourCellDefault;
    return;
  }
  for (int i = 0; i < m_nNumColours; ++i) {
    if (GetColour(i) == colour) {
      m_nChosenColourSel = i;
      return;
    }
  }
  m_nChosenColourSel = HasText(m_strCustomText) ? kColourCellCustom : kColourCellNone;
}

// The tooltip sees each message first, as it learns of mouse moves only through RelayEvent(). If
// another window has taken the capture, the popup takes it back and drops the message at hand.
BOOL CColourPopup::PreTranslateMessage(MSG* msg) {
  if (m_ToolTip.m_hWnd != nullptr) m_ToolTip.RelayEvent(msg);
  CWnd* capture = CWnd::GetCapture();
  if (capture == nullptr || capture->m_hWnd != m_hWnd) {
    SetCapture();
    return TRUE;
  }
  return CWnd::PreTranslateMessage(msg);
}

void CColourPopup::OnPaint() {
  CPaintDC dc(this);
  if (HasText(m_strDefaultText)) DrawCell(&dc, kColourCellDefault);
  for (int i = 0; i < m_nNumColours; ++i) DrawCell(&dc, i);
  if (HasText(m_strCustomText)) DrawCell(&dc, kColourCellCustom);
  CRect client;
  GetClientRect(&client);
  // The raised border comes last so that no cell paints over it.
  dc.DrawEdge(&client, EDGE_RAISED, BF_RECT);
}

// Draws one cell or text box complete with its background, so ChangeSelection() can call it alone
// to update a single cell. The current cell looks raised and the chosen one sunken; a cell that is
// both looks raised.
void CColourPopup::DrawCell(CDC* dc, int index) {
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  const bool current = index == m_nCurrentSel;
  const bool chosen = index == m_nChosenColourSel;
  if (index == kColourCellDefault || index == kColourCellCustom) {
    const bool isDefault = index == kColourCellDefault;
    if (!HasText(isDefault ? m_strDefaultText : m_strCustomText)) return;
    CRect box = isDefault ? m_DefaultTextRect : m_CustomTextRect;
    if (isDefault) {
      dc->FillSolidRect(&box, face);
    } else {
      // The custom box uses its top two margins for a separator, a shadow line with a highlight
      // line below it. The text part starts under it, so the top is moved down before the frame
      // and the text are drawn.
      CRect lower = box;
      lower.top += 2 * m_nMargin;
      dc->FillSolidRect(&lower, face);
      const int left = box.left + 2 * m_nMargin;
      const int width = box.Width() - 4 * m_nMargin;
      dc->FillSolidRect(left, box.top, width, 1, shadow);
      dc->FillSolidRect(left, box.top + 1, width, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
      box.top += 2 * m_nMargin;
    }
    box.DeflateRect(1, 1);
    dc->FillSolidRect(&box, chosen && !current ? ::GetSysColor(COLOR_3DLIGHT) : face);
    if (isDefault) {
      CRect line = box;
      line.DeflateRect(2 * m_nMargin, 2 * m_nMargin);
      CPen pen(PS_SOLID, 1, shadow);
      CPen* oldPen = dc->SelectObject(&pen);
      // The null brush keeps the inside of the frame as it was just filled.
      HGDIOBJ oldBrush = dc->SelectStockObject(NULL_BRUSH);
      dc->Rectangle(&line);
      ::SelectObject(dc->GetSafeHdc(), oldBrush);
      dc->SelectObject(oldPen);
    }
    if (current)
      dc->DrawEdge(&box, BDR_RAISEDINNER, BF_RECT);
    else if (chosen)
      dc->DrawEdge(&box, BDR_SUNKENOUTER, BF_RECT);
    CFont* oldFont = dc->SelectObject(&m_Font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(::GetSysColor(COLOR_BTNTEXT));
    dc->DrawText(isDefault ? m_strDefaultText : m_strCustomText, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc->SelectObject(oldFont);
    return;
  }
  CRect rect;
  // An index without a cell ends here and draws nothing, which lets ChangeSelection() pass on
  // whatever it was given.
  if (!GetCellRect(index, &rect)) return;
  CPalette* oldPalette = nullptr;
  // Only palette devices need the popup's own palette. PALETTERGB then picks the nearest entry of
  // it, while on other devices it acts as a plain RGB value.
  if (dc->GetDeviceCaps(RASTERCAPS) & RC_PALETTE) {
    oldPalette = dc->SelectPalette(&m_Palette, FALSE);
    dc->RealizePalette();
  }
  dc->FillSolidRect(&rect, chosen && !current ? ::GetSysColor(COLOR_BTNHIGHLIGHT) : face);
  if (current)
    dc->DrawEdge(&rect, BDR_RAISEDINNER, BF_RECT);
  else if (chosen)
    dc->DrawEdge(&rect, BDR_SUNKENOUTER, BF_RECT);
  const COLORREF colour = GetColour(index);
  CBrush brush(PALETTERGB(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
  CPen pen(PS_SOLID, 1, shadow);
  CBrush* oldBrush = dc->SelectObject(&brush);
  CPen* oldPen = dc->SelectObject(&pen);
  // With a margin of 2, a box of 18 loses 3 pixels on each side and leaves a 12 by 12 colour
  // square, with the state edge visible around it.
  rect.DeflateRect(m_nMargin + 1, m_nMargin + 1);
  dc->Rectangle(&rect);
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);
  if (oldPalette != nullptr) dc->SelectPalette(oldPalette, FALSE);
}

// Turns the position into a cell or box and makes it current. Over a spot without a cell the last
// selection stays, so a click there still ends with that colour.
void CColourPopup::OnMouseMove(UINT, CPoint point) {
  point.x -= m_nMargin;
  point.y -= m_nMargin;
  int index = kColourCellNone;
  if (HasText(m_strCustomText) && m_CustomTextRect.PtInRect(point)) {
    index = kColourCellCustom;
  } else if (HasText(m_strDefaultText) && m_DefaultTextRect.PtInRect(point)) {
    index = kColourCellDefault;
  } else {
    if (HasText(m_strDefaultText)) point.y -= m_DefaultTextRect.Height();
    // Negative positions are passed as -1 because integer division rounds toward zero: -5 / 18
    // would be 0, the first row or column.
    index = GetIndex(point.y < 0 ? -1 : point.y / m_nBoxSize, point.x < 0 ? -1 : point.x / m_nBoxSize);
    if (index < 0) {
      Default();
      return;
    }
  }
  // Only a real change goes on; otherwise every small move would redraw the cell and send another
  // notification.
  if (index != m_nCurrentSel) ChangeSelection(index);
  Default();
}

// Moves the highlight and sends the button a preview of the new colour. For the custom box the
// preview is the opening colour, since the real one is known only after the colour dialog, and
// m_crColour is left alone. An index that is neither a box nor a colour notifies nobody.
void CColourPopup::ChangeSelection(int index) {
  CClientDC dc(this);
  if (index > m_nNumColours) index = kColourCellCustom;
  if ((m_nCurrentSel >= 0 && m_nCurrentSel < m_nNumColours) || m_nCurrentSel == kColourCellCustom ||
      m_nCurrentSel == kColourCellDefault) {
    const int old = m_nCurrentSel;
    // The selection is cleared before the old cell is drawn, since DrawCell() would otherwise draw
    // it as current again.
    m_nCurrentSel = kColourCellNone;
    DrawCell(&dc, old);
  }
  m_nCurrentSel = index;
  DrawCell(&dc, m_nCurrentSel);
  if (m_pParent == nullptr) return;
  if (index == kColourCellCustom) {
    m_pParent->SendMessage(WM_COLOURPICK_SELCHANGE, m_crInitialColour, 0);
  } else if (index == kColourCellDefault) {
    m_crColour = CLR_DEFAULT;
    m_pParent->SendMessage(WM_COLOURPICK_SELCHANGE, CLR_DEFAULT, 0);
  } else if (index >= 0 && index < m_nNumColours) {
    m_crColour = GetColour(index);
    m_pParent->SendMessage(WM_COLOURPICK_SELCHANGE, m_crColour, 0);
  }
}

// The arrow keys walk a ring: default box, cells, custom box, and back to the default box, leaving
// out boxes without a text. With both boxes and forty cells, Right goes from 39 to custom, then
// default, then 0; Left goes the other way round.
void CColourPopup::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  (void)repeat;
  (void)flags;
  const bool withDefault = HasText(m_strDefaultText);
  const bool withCustom = HasText(m_strCustomText);
  const int last = m_nNumColours - 1;
  const int current = m_nCurrentSel;
  const bool inGrid = current >= 0 && current < m_nNumColours;
  // The first box there is, else the fallback cell.
  const auto boxOr = [&](bool firstCustom, int fallback) {
    // Forward moves leave the grid at its end and meet the custom box first; backward moves leave
    // it at the start and meet the default box first. Without any box the move wraps to the
    // fallback cell. The same applies when nothing is selected yet.
    if (firstCustom) return withCustom ? kColourCellCustom : withDefault ? kColourCellDefault : fallback;
    return withDefault ? kColourCellDefault : withCustom ? kColourCellCustom : fallback;
  };
  int next = current;
  switch (key) {
    case VK_RETURN:
    case VK_SPACE:
      // EndSelection() can destroy the window and with it this object, so the handler returns at
      // once and calls neither ChangeSelection() nor Default().
      EndSelection(WM_COLOURPICK_SELENDOK);
      return;
    case VK_ESCAPE:
      m_crColour = m_crInitialColour;
      EndSelection(WM_COLOURPICK_SELENDCANCEL);
      return;
    case VK_LEFT:
      if (inGrid && current > 0)
        next = current - 1;
      else if (current == kColourCellDefault)
        next = withCustom ? kColourCellCustom : last;
      else if (current == kColourCellCustom)
        next = last;
      else
        next = boxOr(false, last);
      break;
    case VK_UP:
      // Up from cell 19 gives 11; from the first row it leaves the grid backward.
      if (inGrid && GetRow(current) > 0)
        next = current - m_nNumColumns;
      else if (current == kColourCellDefault)
        next = withCustom ? kColourCellCustom : last;
      else if (current == kColourCellCustom)
        next = last;
      else
        next = boxOr(false, last);
      break;
    case VK_RIGHT:
      if (inGrid && current < last)
        next = current + 1;
      else if (current == kColourCellDefault)
        next = 0;
      else if (current == kColourCellCustom)
        next = withDefault ? kColourCellDefault : 0;
      else
        next = boxOr(true, 0);
      break;
    case VK_DOWN:
      // Down from cell 19 gives 27. From 35 the target would be 43, beyond the last cell 39, so
      // the move leaves the grid.
      if (inGrid && current + m_nNumColumns <= last)
        next = current + m_nNumColumns;
      else if (current == kColourCellDefault)
        next = 0;
      else if (current == kColourCellCustom)
        next = withDefault ? kColourCellDefault : 0;
      else
        next = boxOr(true, 0);
      break;
    default:
      Default();
      return;
  }
  ChangeSelection(next);
  Default();
}

// Ends the popup with an OK or cancel message. On OK with the custom box current, the colour
// dialog runs first, and cancelling it turns the message into a cancel. On OK with nothing
// selected, the opening colour is reported, as m_crColour still holds it. Callers must not use the
// object afterwards.
void CColourPopup::EndSelection(UINT message) {
  ::ReleaseCapture();
  if (message == WM_COLOURPICK_SELENDCANCEL) {
    m_crColour = m_crInitialColour;
  } else if (m_nCurrentSel == kColourCellCustom) {
    // Set while the dialog is open, so that a nested call, such as from OnActivateApp() when the
    // user switches programs, does not destroy the popup under the running dialog.
    m_bChildWindowVisible = TRUE;
    // Static, so the custom colours the user mixes are kept from one popup to the next while the
    // program runs.
    static COLORREF customColours[16] = {};
    CHOOSECOLORA cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = m_hWnd;
    cc.rgbResult = m_crInitialColour;
    cc.lpCustColors = customColours;
    cc.Flags = CC_FULLOPEN | CC_ANYCOLOR | CC_RGBINIT;
    if (::ChooseColor(&cc)) {
      m_crColour = cc.rgbResult;
    } else {
      message = WM_COLOURPICK_SELENDCANCEL;
      m_crColour = m_crInitialColour;
    }
    m_bChildWindowVisible = FALSE;
  }
  // The button is told before the window goes, because DestroyWindow() leads to PostNcDestroy(),
  // which frees this object.
  if (m_pParent != nullptr) m_pParent->SendMessage(message, m_crColour, 0);
  if (!m_bChildWindowVisible) DestroyWindow();
}

// Because of the capture, releases outside the window arrive here too, and they cancel. The point
// is in client coordinates and m_WindowRect in screen coordinates, hence the conversion.
void CColourPopup::OnLButtonUp(UINT, CPoint point) {
  POINT screen = point;
  ::ClientToScreen(m_hWnd, &screen);
  EndSelection(m_WindowRect.PtInRect(screen) ? WM_COLOURPICK_SELENDOK : WM_COLOURPICK_SELENDCANCEL);
}

BOOL CColourPopup::OnQueryNewPalette() {
  Invalidate();
  return CWnd::OnQueryNewPalette();
}

// The popup skips palette changes it caused itself: repainting would realize its palette again and
// could set off the same message without end.
void CColourPopup::OnPaletteChanged(CWnd* focusWindow) {
  CWnd::OnPaletteChanged(focusWindow);
  if (focusWindow == nullptr || focusWindow->m_hWnd != m_hWnd) Invalidate();
}

void CColourPopup::OnKillFocus(CWnd*) {
  Default();
  ::ReleaseCapture();
}

// Cancels when another program becomes active. Default() runs first because the object may be gone
// after EndSelection().
LRESULT CColourPopup::OnActivateApp(WPARAM active, LPARAM) {
  Default();
  if (!active) EndSelection(WM_COLOURPICK_SELENDCANCEL);
  return 0;
}

// Runs after the last window message, which makes this the point where the popup can free itself.
// A popup on the stack or inside another object would break here.
void CColourPopup::PostNcDestroy() { delete this; }

// ---- The button ----

IMPLEMENT_DYNCREATE(CZebColorButton, CButton)

BEGIN_MESSAGE_MAP(CZebColorButton, CButton)
ON_CONTROL_REFLECT(BN_CLICKED, &CZebColorButton::OnClicked)
ON_WM_CREATE()
ON_MESSAGE(WM_COLOURPICK_SELENDOK, &CZebColorButton::OnSelEndOK)
ON_MESSAGE(WM_COLOURPICK_SELENDCANCEL, &CZebColorButton::OnSelEndCancel)
ON_MESSAGE(WM_COLOURPICK_SELCHANGE, &CZebColorButton::OnSelChange)
END_MESSAGE_MAP()

CZebColorButton::CZebColorButton() : m_crDefaultColour(::GetSysColor(COLOR_APPWORKSPACE)) {}

CZebColorButton::~CZebColorButton() = default;

// Ignored once DrawItem() has found a monochrome screen. Before the window exists the colour is
// only stored.
void CZebColorButton::SetColor(COLORREF colour) {
  if (m_bFewColours) return;
  m_crColour = colour;
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) RedrawWindow();
}

// Adds the owner-draw style here so that a button from a dialog template also gets DrawItem()
// calls, whatever its template says.
void CZebColorButton::PreSubclassWindow() {
  ModifyStyle(0, BS_OWNERDRAW);
  CButton::PreSubclassWindow();
}

int CZebColorButton::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }

// The control id in lParam lets a parent with several colour buttons tell them apart. Without a
// parent the message is dropped.
void CZebColorButton::TellParent(UINT message, COLORREF colour) {
  if (CWnd* parent = GetParent()) parent->SendMessage(message, colour, static_cast<LPARAM>(GetDlgCtrlID()));
}

// Opens the popup with its top left corner at the button's bottom left. The pointer is not kept,
// since the popup deletes itself; its end is learned from OnSelEndOK() or OnSelEndCancel(), which
// clear m_bPopupActive.
void CZebColorButton::OnClicked() {
  if (m_bFewColours) return;
  m_bPopupActive = TRUE;
  CRect rect;
  GetWindowRect(&rect);
  new CColourPopup(CPoint(rect.left, rect.bottom), GetColor(), this, m_strDefaultText.c_str(),
                   m_strCustomText.c_str());
  TellParent(WM_COLOURPICK_DROPDOWN, GetColor());
}

LRESULT CZebColorButton::OnSelEndOK(WPARAM colour, LPARAM) {
  const COLORREF chosen = static_cast<COLORREF>(colour);
  m_bPopupActive = FALSE;
  // Read before SetColor() so that the change can be detected. When the button tracks the
  // selection, OnSelChange() has normally set the chosen colour already, so no further change
  // message follows here.
  const COLORREF before = GetColor();
  SetColor(chosen);
  TellParent(WM_COLOURPICK_CLOSEUP, chosen);
  TellParent(WM_COLOURPICK_SELENDOK, chosen);
  if (chosen != before) TellParent(WM_COLOURPICK_SELCHANGE, chosen);
  return TRUE;
}

// The popup sends the colour it was opened with, so setting it undoes whatever tracking had shown.
// The parent gets no change message for this, only the close and cancel messages.
LRESULT CZebColorButton::OnSelEndCancel(WPARAM colour, LPARAM) {
  const COLORREF opening = static_cast<COLORREF>(colour);
  m_bPopupActive = FALSE;
  SetColor(opening);
  TellParent(WM_COLOURPICK_CLOSEUP, opening);
  TellParent(WM_COLOURPICK_SELENDCANCEL, opening);
  return TRUE;
}

// Arrives for each new cell under the mouse or the keys, before anything is decided. The parent
// hears of it even when the button itself does not track.
LRESULT CZebColorButton::OnSelChange(WPARAM colour, LPARAM) {
  if (m_bTrackSelection) SetColor(static_cast<COLORREF>(colour));
  TellParent(WM_COLOURPICK_SELCHANGE, static_cast<COLORREF>(colour));
  return TRUE;
}

// DrawItem() passes a rectangle 4 wide and 2 high with direction 0, which gives a small triangle
// pointing down. The rectangle is only read.
void CZebColorButton::DrawArrow(CDC* dc, RECT* rect, int direction, COLORREF colour) {
  const int middleX = (rect->left + rect->right) / 2;
  const int middleY = (rect->top + rect->bottom) / 2;
  POINT points[3];
  switch (direction) {
    case 1:
      points[0] = {rect->left, rect->bottom};
      points[1] = {rect->right, rect->bottom};
      points[2] = {middleX, rect->top};
      break;
    case 2:
      points[0] = {rect->right, rect->top};
      points[1] = {rect->right, rect->bottom};
      points[2] = {rect->left, middleY};
      break;
    case 3:
      points[0] = {rect->left, rect->top};
      points[1] = {rect->left, rect->bottom};
      points[2] = {rect->right, middleY};
      break;
    default:
      points[0] = {rect->left, rect->top};
      points[1] = {rect->right, rect->top};
      points[2] = {middleX, rect->bottom};
      break;
  }
  CBrush brush(colour);
  CPen pen(PS_SOLID, 1, colour);
  CBrush* oldBrush = dc->SelectObject(&brush);
  CPen* oldPen = dc->SelectObject(&pen);
  dc->Polygon(points, 3);
  dc->SelectObject(oldPen);
  dc->SelectObject(oldBrush);
}

// Draws the frame, the arrow and the colour field. It also checks the screen on each call: on a
// monochrome one the button disables itself, and m_bFewColours then blocks SetColor() and
// OnClicked().
void CZebColorButton::DrawItem(tagDRAWITEMSTRUCT* item) {
  CDC* dc = CDC::FromHandle(item->hDC);
  UINT state = item->itemState;
  CRect rect(item->rcItem.left, item->rcItem.top, item->rcItem.right, item->rcItem.bottom);
  m_bFewColours = _ZebIsMonoScreen(dc->GetSafeHdc()) ? 1 : 0;
  if (m_bFewColours) {
    // The test keeps later draws from disabling the window again. The state is changed by hand as
    // well, because itemState was filled in before the window was disabled.
    if (IsWindowEnabled()) EnableWindow(FALSE);
    state |= ODS_DISABLED;
  }
  // The button looks pressed for as long as its popup is open, though the mouse button is up by
  // then.
  if (m_bPopupActive) state |= ODS_SELECTED | ODS_FOCUS;
  UINT frame = DFCS_BUTTONPUSH | DFCS_ADJUSTRECT;
  if (state & ODS_SELECTED) frame |= DFCS_PUSHED;
  if (state & ODS_DISABLED) frame |= DFCS_INACTIVE;
  dc->DrawFrameControl(&rect, DFC_BUTTON, frame);
  if (state & ODS_SELECTED) rect.OffsetRect(1, 1);
  if (state & ODS_FOCUS) {
    CRect focus = rect;
    focus.right -= 1;
    dc->DrawFocusRect(&focus);
  }
  const int edgeX = ::GetSystemMetrics(SM_CXEDGE);
  rect.DeflateRect(edgeX, ::GetSystemMetrics(SM_CYEDGE));
  CRect arrow;
  // With a right side of 100 and an edge of 2, the arrow spans 95 to 99, the etched separator is
  // at 95 and the colour field ends at 90.
  arrow.left = rect.right - 4 - edgeX / 2;
  arrow.right = arrow.left + 4;
  arrow.top = (rect.bottom + rect.top) / 2 - 1;
  arrow.bottom = (rect.bottom + rect.top) / 2 + 1;
  DrawArrow(dc, &arrow, 0, (state & ODS_DISABLED) ? ::GetSysColor(COLOR_GRAYTEXT) : RGB(0, 0, 0));
  rect.right = arrow.left;
  dc->DrawEdge(&rect, EDGE_ETCHED, BF_RIGHT);
  rect.right -= 2 * edgeX + 1;
  // A disabled button shows no colour field. CLR_DEFAULT is a marker and not a colour to draw
  // with, so m_crDefaultColour stands in for it.
  if (!(state & ODS_DISABLED)) {
    dc->FillSolidRect(&rect, m_crColour == CLR_DEFAULT ? m_crDefaultColour : m_crColour);
    ::FrameRect(dc->GetSafeHdc(), &rect, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  }
}

// Copies the colour from the button when saving and to the button when loading. Any other kind of
// control leaves both sides unchanged.
void DDX_ColorButton(CDataExchange* dx, int id, COLORREF& colour) {
  HWND control = dx->PrepareCtrl(id);
  auto* button = dynamic_cast<CZebColorButton*>(CWnd::FromHandlePermanent(control));
  if (button == nullptr) return;  // not a subclassed colour button
  if (dx->m_bSaveAndValidate)
    colour = button->GetColor();
  else
    button->SetColor(colour);
}
