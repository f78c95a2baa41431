// The class library's measuring context and font objects over the context functions.
#include "platform/ui/DC.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/ui/AfxCmn.h"
#include "platform/ui/Wnd.h"

// The point size comes in tenths: 80 (8 points) gives (7680 + 360) / 720 = 11 after integer
// division, so lfHeight is -11. The negative sign asks for a character height and not a cell
// height.
BOOL CFont::CreatePointFont(int pointSize10, LPCSTR face) {
  LOGFONT description{};
  // Tenths of a point at 96 dpi, rounded, as a character height.
  description.lfHeight = -((pointSize10 * 96 + 360) / 720);
  description.lfWeight = FW_NORMAL;
  // snprintf cuts a face name that does not fit LF_FACESIZE and still terminates it; a null face
  // becomes an empty name.
  std::snprintf(description.lfFaceName, LF_FACESIZE, "%s", face ? face : "");
  return CreateFontIndirect(&description);
}

// The old font is given up first, so one object can be created again and again. When creation
// fails the object is left empty, and DeleteObject then returns before it looks at m_owned.
BOOL CFont::CreateFontIndirect(const LOGFONT* font) {
  DeleteObject();
  m_hObject = ::CreateFontIndirect(font);
  m_owned = true;
  return m_hObject != nullptr;
}

// Only an owned handle is destroyed; a borrowed one is just forgotten, which counts as success.
// Either way the object ends up empty, so a second call answers FALSE.
BOOL CFont::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  const BOOL ok = m_owned ? ::DeleteObject(m_hObject) : TRUE;
  m_hObject = nullptr;
  return ok;
}

// Keeps one wrapper per handle value, so repeated calls return the same pointer. The map owns the
// wrappers, so callers must not delete them.
CFont* CFont::FromHandle(HFONT font) {
  if (font == nullptr) return nullptr;
  static auto* objects = new std::unordered_map<HFONT, std::unique_ptr<CFont>>;
  auto& slot = (*objects)[font];
  if (!slot) {
    slot = std::make_unique<CFont>();
    slot->m_hObject = font;
    // Marks the handle as borrowed, so that DeleteObject on the wrapper does not destroy a font
    // that belongs to someone else.
    slot->m_owned = false;
  }
  return slot.get();
}

namespace {

// The objects FromHandle makes for handles nobody attached; kept until the library ends.
template <typename Object, typename Handle>
Object* Unowned(Handle handle) {
  if (handle == nullptr) return nullptr;
  // Each combination of Object and Handle has its own map. The map is allocated and never freed,
  // so no wrapper is destroyed during static destruction.
  static auto* objects = new std::unordered_map<Handle, std::unique_ptr<Object>>;
  auto& slot = (*objects)[handle];
  if (!slot) {
    slot = std::make_unique<Object>();
    slot->AttachUnowned(handle);
  }
  return slot.get();
}

}  // namespace

CPen* CPen::FromHandle(HPEN pen) { return Unowned<CPen>(pen); }
CBrush* CBrush::FromHandle(HBRUSH brush) { return Unowned<CBrush>(brush); }
CPalette* CPalette::FromHandle(HPALETTE palette) { return Unowned<CPalette>(palette); }

CPalette* CDC::SelectPalette(CPalette* palette, BOOL background) {
  return palette ? CPalette::FromHandle(::SelectPalette(m_hDC, palette->m_hObject, background)) : nullptr;
}
BOOL CBrush::CreateSysColorBrush(int index) {
  // Unlike CreateFontIndirect, this refuses an object that already holds a brush instead of
  // replacing it.
  if (m_hObject != nullptr) return FALSE;
  AttachUnowned(::GetSysColorBrush(index));  // system brushes stay
  return m_hObject != nullptr;
}

CBitmap* CBitmap::FromHandle(HBITMAP bitmap) {
  if (bitmap == nullptr) return nullptr;
  static auto* objects = new std::unordered_map<HBITMAP, std::unique_ptr<CBitmap>>;
  auto& slot = (*objects)[bitmap];
  if (!slot) {
    slot = std::make_unique<CBitmap>();
    slot->m_hObject = bitmap;
  }
  return slot.get();
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  DeleteObject();
  m_hObject = ::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height);
  return m_hObject != nullptr;
}

CDC::~CDC() {
  if (m_ownsContext) DeleteDC();
}

BOOL CDC::Attach(HDC dc) {
  if (m_hDC != nullptr || dc == nullptr) return FALSE;
  m_hDC = dc;
  return TRUE;
}

HDC CDC::Detach() {
  // Ownership goes to the caller along with the handle; with the flag still set, the destructor
  // would go on treating the context as its own.
  m_ownsContext = false;
  return std::exchange(m_hDC, nullptr);
}

CDC* CDC::FromHandle(HDC dc) {
  if (dc == nullptr) return nullptr;
  static auto* objects = new std::unordered_map<HDC, std::unique_ptr<CDC>>;
  auto& slot = (*objects)[dc];
  if (!slot) slot = std::make_unique<CDC>();
  // Written on every call, not just for a new wrapper, so a wrapper emptied by Detach or DeleteDC
  // holds its handle again.
  slot->m_hDC = dc;
  return slot.get();
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
  if (m_hDC != nullptr) return FALSE;
  m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
  m_ownsContext = m_hDC != nullptr;
  return m_ownsContext;
}

BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr || !m_ownsContext) return FALSE;
  m_ownsContext = false;
  return ::DeleteDC(std::exchange(m_hDC, nullptr));
}

// Returns a wrapper for the pen that was selected before, to be selected back later. It comes from
// the FromHandle map, so it can be a different object from the CPen the caller once selected,
// though with the same handle.
CPen* CDC::SelectObject(CPen* pen) {
  return pen ? CPen::FromHandle(::SelectObject(m_hDC, pen->m_hObject)) : nullptr;
}

CBrush* CDC::SelectObject(CBrush* brush) {
  return brush ? CBrush::FromHandle(::SelectObject(m_hDC, brush->m_hObject)) : nullptr;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return bitmap ? CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap->m_hObject))) : nullptr;
}

void CDC::FillSolidRect(const RECT* rect, COLORREF colour) {
  if (rect == nullptr) return;
  HBRUSH brush = ::CreateSolidBrush(colour);
  ::FillRect(m_hDC, rect, brush);
  ::DeleteObject(brush);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour) {
  const RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, colour);
}

// Four one-pixel strips drawn inside the rectangle. For (0,0)-(10,5) the top strip covers x 0 to 8
// and the left one y 0 to 3, while the right and bottom strips run full length; the top right and
// bottom left corners therefore take bottomRight.
void CDC::Draw3dRect(const RECT* rect, COLORREF topLeft, COLORREF bottomRight) {
  if (rect == nullptr) return;
  const int x = rect->left, y = rect->top, cx = rect->right - rect->left, cy = rect->bottom - rect->top;
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
  FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
}

CPoint CDC::MoveTo(int x, int y) {
  POINT previous{0, 0};
  ::MoveToEx(m_hDC, x, y, &previous);
  return previous;
}

CPoint CDC::SetViewportOrg(int x, int y) {
  POINT previous{0, 0};
  ::SetViewportOrgEx(m_hDC, x, y, &previous);
  return previous;
}

CPoint CDC::GetViewportOrg() const {
  POINT origin{0, 0};
  ::GetViewportOrgEx(m_hDC, &origin);
  return origin;
}

// The window handle is copied, so the destructor can end the painting without going back to the
// CWnd.
CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }

CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  m_hDC = nullptr;
}

CFont* CDC::SelectObject(CFont* font) {
  if (font == nullptr) return nullptr;
  return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font->m_hObject)));
}

CSize CDC::GetTextExtent(LPCSTR text, int count) const {
  SIZE size{0, 0};
  GetTextExtentPoint32(m_hDC, text, count, &size);
  return size;
}

CSize CDC::GetTextExtent(const std::string& text) const { return GetTextExtent(text.data(), static_cast<int>(text.size())); }

CSize CDC::GetTabbedTextExtent(LPCSTR text, int count, int tabPositions, const int* tabStops) const {
  // Both sizes come packed in one DWORD, 16 bits each: 0x00100050 is 80 wide and 16 high.
  const DWORD extent = ::GetTabbedTextExtent(m_hDC, text, count, tabPositions, tabStops);
  return CSize(LOWORD(extent), HIWORD(extent));
}

CSize CDC::GetTabbedTextExtent(const std::string& text, int tabPositions, const int* tabStops) const {
  return GetTabbedTextExtent(text.data(), static_cast<int>(text.size()), tabPositions, tabStops);
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetDC(m_hWnd); }

CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, m_hDC); }

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetWindowDC(m_hWnd); }

CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, m_hDC); }

namespace {

// The contexts CWnd::GetDC gave out, until ReleaseDC.
class WindowDC : public CDC {
 public:
  explicit WindowDC(HWND hwnd, bool whole = false) : m_hWnd(hwnd) { m_hDC = whole ? ::GetWindowDC(hwnd) : ::GetDC(hwnd); }
  // Deleting the object is what releases the context; the destructor is virtual, so this also
  // works through a CDC pointer.
  ~WindowDC() override { ::ReleaseDC(m_hWnd, m_hDC); }

 private:
  HWND m_hWnd;
};

}  // namespace

// The caller owns the result and hands it back through ReleaseDC; null means no context was
// obtained.
CDC* CWnd::GetDC() {
  auto* dc = new WindowDC(m_hWnd);
  if (dc->m_hDC == nullptr) {
    delete dc;
    return nullptr;
  }
  return dc;
}

CDC* CWnd::GetWindowDC() {
  auto* dc = new WindowDC(m_hWnd, true);
  if (dc->m_hDC == nullptr) {
    delete dc;
    return nullptr;
  }
  return dc;
}

// Deletes the object, so pass only what GetDC or GetWindowDC returned, never a context on the
// stack or one from CDC::FromHandle.
int CWnd::ReleaseDC(CDC* dc) {
  if (dc == nullptr) return 0;
  delete dc;
  return 1;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  ::SendMessage(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font != nullptr ? font->m_hObject : nullptr),
                MAKELPARAM(redraw ? 1 : 0, 0));
}
// The answer is the wrapper for the font handle, not necessarily the CFont given to SetFont; null
// when the window reports no font.
CFont* CWnd::GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0))); }

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
  if (!IsWindow(hwnd)) return FALSE;
  RECT box{};
  // A region counts only when no rectangle is given, and then as its bounding box: squares
  // (0,0)-(10,10) and (50,50)-(60,60) invalidate all of (0,0)-(60,60). If the box cannot be read,
  // rect stays null and the whole client area is invalidated.
  if (rect == nullptr && region != nullptr && GetRgnBox(region, &box) != ERROR) rect = &box;
  if (flags & RDW_INVALIDATE) InvalidateRect(hwnd, rect, (flags & RDW_ERASE) != 0);
  // Comes after the invalidation so that the area just added is painted in the same update.
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hwnd);
  return TRUE;
}
