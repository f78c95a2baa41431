// The class library's measuring context and font objects over the context functions.
#include "platform/ui/DC.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/ui/Wnd.h"

BOOL CFont::CreatePointFont(int pointSize10, LPCSTR face) {
  LOGFONT description{};
  // Tenths of a point at 96 dpi, rounded, as a character height.
  description.lfHeight = -((pointSize10 * 96 + 360) / 720);
  description.lfWeight = FW_NORMAL;
  std::snprintf(description.lfFaceName, LF_FACESIZE, "%s", face ? face : "");
  return CreateFontIndirect(&description);
}

BOOL CFont::CreateFontIndirect(const LOGFONT* font) {
  DeleteObject();
  m_hObject = ::CreateFontIndirect(font);
  m_owned = true;
  return m_hObject != nullptr;
}

BOOL CFont::DeleteObject() {
  if (m_hObject == nullptr) return FALSE;
  const BOOL ok = m_owned ? ::DeleteObject(m_hObject) : TRUE;
  m_hObject = nullptr;
  return ok;
}

CFont* CFont::FromHandle(HFONT font) {
  if (font == nullptr) return nullptr;
  static auto* objects = new std::unordered_map<HFONT, std::unique_ptr<CFont>>;
  auto& slot = (*objects)[font];
  if (!slot) {
    slot = std::make_unique<CFont>();
    slot->m_hObject = font;
    slot->m_owned = false;
  }
  return slot.get();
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
  const DWORD extent = ::GetTabbedTextExtent(m_hDC, text, count, tabPositions, tabStops);
  return CSize(LOWORD(extent), HIWORD(extent));
}

CSize CDC::GetTabbedTextExtent(const std::string& text, int tabPositions, const int* tabStops) const {
  return GetTabbedTextExtent(text.data(), static_cast<int>(text.size()), tabPositions, tabStops);
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetDC(m_hWnd); }

CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, m_hDC); }

namespace {

// The contexts CWnd::GetDC gave out, until ReleaseDC.
class WindowDC : public CDC {
 public:
  explicit WindowDC(HWND hwnd) : m_hWnd(hwnd) { m_hDC = ::GetDC(hwnd); }
  ~WindowDC() override { ::ReleaseDC(m_hWnd, m_hDC); }

 private:
  HWND m_hWnd;
};

}  // namespace

CDC* CWnd::GetDC() {
  auto* dc = new WindowDC(m_hWnd);
  if (dc->m_hDC == nullptr) {
    delete dc;
    return nullptr;
  }
  return dc;
}

int CWnd::ReleaseDC(CDC* dc) {
  if (dc == nullptr) return 0;
  delete dc;
  return 1;
}

CFont* CWnd::GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0))); }
