/*
 * Shows one bit field of a register word in a rich edit control, lets the user edit it and posts
 * the result to the owner window. SetSFRMask and SetRadix fix the field and its format;
 * SetNewValue loads a word and writes the field as the target text. Typing passes OnMsgFilter key
 * by key and then CheckValueFromCtrl as a whole, and SetCharColor marks the characters that differ
 * from the target. Enter runs StoreValue. Notifications reach the parent, whose message map must
 * lead to ProcessWindowMessage. The tooltip class shows a register's description over the parent's
 * child windows.
 */
#include "framework/targdata/ZebSFRRTF20Ctrl.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

char16_t g_sfrFontName[] = u"courier new";

bool IsSfrRelayedMouse(UINT message) {
  return message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_RBUTTONDOWN ||
         message == WM_RBUTTONUP;
}

}  // namespace

// A CY counts ten-thousandths, so 80000 is 8 points; 400 is normal weight.
FONTDESC CZebSFRRTF20Ctrl::m_fontdesc = {sizeof(FONTDESC), g_sfrFontName, CY{{80000u, 0}}, 400, 0, FALSE, FALSE, FALSE};

CZebSFRRTF20Ctrl::CZebSFRRTF20Ctrl(CMessageMap* owner, DWORD mapId)
    : CContainedWindowT<CWindow>(RICHEDIT_CLASSA, owner, mapId) {
  m_cf.cbSize = sizeof m_cf;
  m_cf.dwMask = CFM_COLOR | CFM_BACKCOLOR;
  void* font = nullptr;
  if (SUCCEEDED(OleCreateFontIndirect(&m_fontdesc, IID_IFontDisp, &font))) m_pFont = static_cast<IFontDisp*>(font);
  m_strTargetValue = m_strEditText = "0";
}

CZebSFRRTF20Ctrl::~CZebSFRRTF20Ctrl() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  if (m_pFont != nullptr) m_pFont->Release();
}

int CZebSFRRTF20Ctrl::InitControl(HWND owner, RECT& rect, int id) {
  m_hOwner = owner;
  m_rect = rect;
  // Without an id the low 16 bits of this object's address serve as one; ProcessWindowMessage
  // picks out this control's notifications by it.
  m_nCtrlId = id != 0 ? static_cast<WORD>(id) : static_cast<WORD>(reinterpret_cast<uintptr_t>(this) & 0xFFFF);
  if (Create(owner, rect, nullptr, WS_CHILD | WS_VISIBLE, 0,
             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(m_nCtrlId))) == nullptr)
    return 0;
  // One character more than the field holds, so a digit typed into a full field still arrives and
  // CheckValueFromCtrl can push the last one out.
  SendMessage(EM_EXLIMITTEXT, 0, m_nDigits + 1);
  // EN_UPDATE is asked for as well: the typed text reaches the range check through it.
  SendMessage(EM_SETEVENTMASK, 0, static_cast<LPARAM>(m_dwEventMask | ENM_UPDATE));
  if (m_pFont != nullptr) {
    // SetRtfFont releases the current font before it keeps the new one; here both are the same
    // object, which the extra reference keeps alive.
    m_pFont->AddRef();
    SetRtfFont(m_pFont);
  }
  SetCtrlWithValue();
  return 0;
}

void CZebSFRRTF20Ctrl::SetSFRMask(int firstBit, int bitCount) {
  m_nFirstBit = std::clamp(firstBit, 0, 31);
  // The field never runs past bit 31: first bit 28 with 8 bits gives a count of 4, bound 16 and
  // mask 0xF.
  const int count = std::clamp(bitCount, 1, 32 - m_nFirstBit);
  m_dwMin = 0;
  m_qwBound = 1ull << count;
  m_dwMask = static_cast<ULONG>(m_qwBound - 1);
  GenFormatString();
}

void CZebSFRRTF20Ctrl::SetRadix(int radix) {
  m_nRadix = radix == 8 || radix == 10 ? radix : 16;
  GenFormatString();
}

void CZebSFRRTF20Ctrl::GenFormatString() {
  int digits = 1;
  // Counts the digits of the largest value: for bound 256, radix 16 gives 2 digits and the format
  // %2.2X, while radix 8 and radix 10 give 3.
  for (unsigned long long reach = static_cast<unsigned long long>(m_nRadix); reach < m_qwBound; reach *= m_nRadix)
    ++digits;
  m_nDigits = digits;
  const char conversion = m_nRadix == 16 ? 'X' : m_nRadix == 8 ? 'o' : 'u';
  m_strFormat = "%" + std::to_string(digits) + "." + std::to_string(digits) + conversion;
  if (m_hWnd != nullptr) SendMessage(EM_EXLIMITTEXT, 0, m_nDigits + 1);
}

void CZebSFRRTF20Ctrl::SetNewValue(ULONG word) {
  m_dwRegWord = word;
  SetCtrlWithValue();
}

void CZebSFRRTF20Ctrl::SetCtrlWithValue() {
  // Word 0x12345678 with first bit 8 and mask 0xFF gives 0x56.
  const ULONG value = (m_dwRegWord >> m_nFirstBit) & m_dwMask;
  char text[40];
  std::snprintf(text, sizeof text, m_strFormat.c_str(), static_cast<unsigned int>(value));
  m_strTargetValue = text;
  m_strEditText = m_strTargetValue;
  SetCharColor(true);
}

void CZebSFRRTF20Ctrl::SetCharColor(bool putText) {
  if (m_hWnd == nullptr) return;
  CHARRANGE saved{0, 0};
  SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&saved));
  if (putText) {
    // Writing the text raises EN_UPDATE; the flag keeps ProcessWindowMessage from checking it and
    // coming back here.
    m_bPuttingText = true;
    SetWindowText(m_strEditText.c_str());
    m_bPuttingText = false;
  }
  for (size_t i = 0; i < m_strEditText.size(); ++i) {
    CHARRANGE one{static_cast<LONG>(i), static_cast<LONG>(i + 1)};
    SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&one));
    // Target 1F against edited 1A marks just the second character; a character beyond the target's
    // end counts as changed.
    const bool changed = i >= m_strTargetValue.size() || m_strEditText[i] != m_strTargetValue[i];
    CHARFORMAT2A cf = m_cf;
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_COLOR | CFM_BACKCOLOR;
    cf.dwEffects = 0;
    cf.crTextColor = changed ? m_clrTextChanged : m_clrTextUnchanged;
    cf.crBackColor = changed ? m_clrBkChanged : m_clrBkUnchanged;
    SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  }
  SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&saved));
}

void CZebSFRRTF20Ctrl::SetBkGndColor(OLE_COLOR colour, int unchanged) {
  COLORREF c = 0;
  if (FAILED(OleTranslateColor(colour, nullptr, &c))) return;
  if (unchanged) {
    m_clrBkUnchanged = c;
    if (m_hWnd != nullptr) SendMessage(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(c));
  } else {
    m_clrBkChanged = c;
  }
  SetCharColor(false);
}

void CZebSFRRTF20Ctrl::SetForeGndColor(OLE_COLOR colour, int unchanged) {
  COLORREF c = 0;
  if (FAILED(OleTranslateColor(colour, nullptr, &c))) return;
  (unchanged ? m_clrTextUnchanged : m_clrTextChanged) = c;
  SetCharColor(false);
}

// Takes over one reference from the caller, as it adds none of its own; a null font changes
// nothing.
void CZebSFRRTF20Ctrl::SetRtfFont(IFontDisp* font) {
  if (font == nullptr) return;
  // The window draws with the font's handle: the control keeps the font while it uses it.
  if (m_pFont != nullptr) m_pFont->Release();
  m_pFont = font;
  if (m_hWnd == nullptr) return;
  IFont* handleFont = nullptr;
  HFONT handle = nullptr;
  if (SUCCEEDED(font->QueryInterface(IID_IFont, reinterpret_cast<void**>(&handleFont))) && handleFont != nullptr) {
    handleFont->get_hFont(&handle);
    handleFont->Release();
  }
  if (handle != nullptr) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(handle), 1);
  CHARFORMAT2A cf{};
  cf.cbSize = sizeof cf;
  if (SendMessage(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf)) != 0) m_cf = cf;
  m_cf.cbSize = sizeof m_cf;
}

void CZebSFRRTF20Ctrl::MoveCtrl(int x, int y) {
  const LONG width = m_rect.right - m_rect.left;
  const LONG height = m_rect.bottom - m_rect.top;
  m_rect = RECT{x, y, x + width, y + height};
  if (m_hWnd != nullptr) MoveWindow(x, y, width, height, TRUE);
}

void CZebSFRRTF20Ctrl::GetCtrlSize(SIZE& size) const {
  size.cx = m_rect.right - m_rect.left;
  size.cy = m_rect.bottom - m_rect.top;
}

// value is written only on success. Empty text, a digit at or above the radix, or a result beyond
// 32 bits fails; checking after each digit keeps v from overflowing.
bool CZebSFRRTF20Ctrl::ParseField(const std::string& text, ULONG& value) const {
  if (text.empty()) return false;
  unsigned long long v = 0;
  for (char ch : text) {
    const int up = std::toupper(static_cast<unsigned char>(ch));
    int digit = -1;
    if (up >= '0' && up <= '9')
      digit = up - '0';
    else if (up >= 'A' && up <= 'F')
      digit = up - 'A' + 10;
    if (digit < 0 || digit >= m_nRadix) return false;
    v = v * static_cast<unsigned>(m_nRadix) + static_cast<unsigned>(digit);
    if (v > 0xFFFFFFFFull) return false;
  }
  value = static_cast<ULONG>(v);
  return true;
}

// Returns 1 when the window's text was taken over or cut; a refused text and an unchanged one both
// give 0. The register word stays as it is until StoreValue.
int CZebSFRRTF20Ctrl::CheckValueFromCtrl(bool beep) {
  if (m_hWnd == nullptr) return 0;
  char buffer[32] = {};
  GetWindowText(buffer, static_cast<int>(sizeof buffer));
  const std::string shown = buffer;
  // A field of 2 digits showing 1F with A typed in front reads A1F, of which A1 is kept.
  const std::string text = shown.substr(0, static_cast<size_t>(m_nDigits));
  ULONG value = 0;
  if (!ParseField(text, value) || value < m_dwMin || value >= m_qwBound) {
    if (beep) ::MessageBeep(0xFFFFFFFF);
    // Puts the last accepted text back, which also undoes deleting the only digit left. With bound
    // 32 and radix 16, 2A is 42 and is refused.
    SetCharColor(true);
    return 0;
  }
  if (text != m_strEditText || shown != text) {
    m_strEditText = text;
    SetCharColor(true);
    return 1;
  }
  return 0;
}

void CZebSFRRTF20Ctrl::StoreValue() {
  ULONG value = 0;
  if (!ParseField(m_strEditText, value)) return;
  const ULONG placed = PlacedMask();
  // Bits outside the placed mask keep their value, and the owner gets the mask along with the
  // whole new word.
  m_dwRegWord = (m_dwRegWord & ~placed) | ((value & m_dwMask) << m_nFirstBit);
  if (m_hOwner != nullptr)
    ::PostMessage(m_hOwner, WM_ZEBSFR_STOREVALUE, static_cast<WPARAM>(placed), static_cast<LPARAM>(m_dwRegWord));
  // The stored value becomes the target text, so the change marks disappear.
  SetCtrlWithValue();
}

// Virtual key codes of the digits and letters equal their upper-case characters, so one test
// serves key and character messages. Other keys, such as arrows or Backspace, pass.
bool CZebSFRRTF20Ctrl::IsKeyAllowed(WPARAM key) const {
  const bool digit = key >= '0' && key <= '9';
  const bool letter = key >= 'A' && key <= 'Z';
  if (!digit && !letter) return true;
  switch (m_nRadix) {
    case 8:
      return key >= '0' && key <= '7';
    case 10:
      return digit;
    default:
      return digit || (key >= 'A' && key <= 'F');
  }
}

// A nonzero result makes the rich edit control drop the message, 0 lets it through.
LRESULT CZebSFRRTF20Ctrl::OnMsgFilter(MSGFILTER* filter) {
  switch (filter->msg) {
    case WM_KEYDOWN:
    case WM_KEYUP: {
      const bool down = filter->msg == WM_KEYDOWN;
      if (filter->wParam == VK_RETURN) {
        // Enter is kept from the control on the way down, and the value is stored when the key
        // comes up.
        if (down) return 1;
        StoreValue();
        return 0;
      }
      if (IsKeyAllowed(filter->wParam)) return 0;
      if (down) ::MessageBeep(0xFFFFFFFF);
      return 1;
    }
    case WM_CHAR: {
      WPARAM ch = filter->wParam;
      if (ch == '\r') return 1;
      // Upper case matches the X format, whose output SetCharColor compares character by
      // character.
      if (ch >= 'a' && ch <= 'z') filter->wParam = ch = ch - 'a' + 'A';
      const bool digitOrLetter = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z');
      return digitOrLetter && !IsKeyAllowed(ch) ? 1 : 0;
    }
    default:
      if (IsSfrRelayedMouse(filter->msg) && m_hTooltip != nullptr) {
        MSG relayed{m_hWnd, filter->msg, filter->wParam, filter->lParam, 0, {0, 0}};
        ::SendMessage(m_hTooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
      }
      return 0;
  }
}

void CZebSFRRTF20Ctrl::OnRequestResize(const REQRESIZE* request) {
  // The size the text needs and 8 pixels more, where the control stands.
  const LONG width = request->rc.right - request->rc.left + 8;
  const LONG height = request->rc.bottom - request->rc.top + 8;
  m_rect.right = m_rect.left + width;
  m_rect.bottom = m_rect.top + height;
  MoveWindow(m_rect.left, m_rect.top, width, height, TRUE);
  // The control is fitted once: with this flag gone it asks for no further size.
  m_dwEventMask &= ~ENM_REQUESTRESIZE;
  SendMessage(EM_SETEVENTMASK, 0, static_cast<LPARAM>(m_dwEventMask | ENM_UPDATE));
  if (m_hOwner != nullptr) ::PostMessage(m_hOwner, WM_ZEBSFR_RESIZED, 0, reinterpret_cast<LPARAM>(&m_rect));
}

BOOL CZebSFRRTF20Ctrl::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                            DWORD mapId) {
  if (mapId != 0 || m_hWnd == nullptr) return FALSE;
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Notifications of other controls in the same parent stay unhandled here, so their own
    // handlers can take them.
    if (header == nullptr || header->idFrom != m_nCtrlId) return FALSE;
    switch (header->code) {
      case EN_SELCHANGE:
        result = 0;
        return TRUE;
      case EN_REQUESTRESIZE:
        OnRequestResize(reinterpret_cast<REQRESIZE*>(header));
        result = 0;
        return TRUE;
      case EN_MSGFILTER:
        result = OnMsgFilter(reinterpret_cast<MSGFILTER*>(header));
        return TRUE;
      default:
        return FALSE;
    }
  }
  if (message == WM_COMMAND && LOWORD(wParam) == m_nCtrlId && HIWORD(wParam) == EN_UPDATE) {
    if (!m_bPuttingText) CheckValueFromCtrl(true);
    result = 0;
    return TRUE;
  }
  return FALSE;
}

// ---- CZebSFRTooltipCtrl ----

CZebSFRTooltipCtrl::~CZebSFRTooltipCtrl() {
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  delete m_pSfrInfo;
}

int CZebSFRTooltipCtrl::InitSfrInfo(const char* registerName, IUnknown* debugServer) {
  if (debugServer == nullptr) return 0;
  delete m_pSfrInfo;
  m_pSfrInfo = new SpecialFunctionRegisterTag;
  CControllerInfo info;
  if (info.Init(debugServer) != 1) return 0;
  if (registerName == nullptr || !info.SFRegister(registerName, *m_pSfrInfo)) return 0;
  // The parent must be known by now: it owns the tooltip window, and its children become the
  // tools.
  if (m_hParent == nullptr) {
    delete m_pSfrInfo;
    m_pSfrInfo = nullptr;
    return 0;
  }
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), 0xFF};
  ::InitCommonControlsEx(&init);
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  m_hWnd = ::CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, m_hParent, nullptr, nullptr, nullptr);
  const BOOL added = m_hWnd != nullptr &&
                     ::EnumChildWindows(m_hParent, &CZebSFRTooltipCtrl::AddChildTool, reinterpret_cast<LPARAM>(this));
  if (added) return added;
  if (m_hWnd != nullptr) ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
  delete m_pSfrInfo;
  m_pSfrInfo = nullptr;
  return 0;
}

BOOL CZebSFRTooltipCtrl::AddChildTool(HWND child, LPARAM self) {
  auto* tip = reinterpret_cast<CZebSFRTooltipCtrl*>(self);
  char name[64] = {};
  ::GetClassName(child, name, static_cast<int>(sizeof name));
  // TRUE keeps the enumeration going; FALSE would end it and make InitSfrInfo take everything down
  // again.
  if (strcasecmp(name, "ATL:STATIC") == 0) return TRUE;
  TOOLINFOA tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = tip->m_hParent;
  tool.uId = reinterpret_cast<UINT_PTR>(child);
  // The text is fetched on demand: the tooltip sends TTN_NEEDTEXTA to m_hParent, and
  // ProcessWindowMessage answers it.
  tool.lpszText = LPSTR_TEXTCALLBACK;
  ::SendMessage(tip->m_hWnd, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  return TRUE;
}

void CZebSFRTooltipCtrl::Cleanup() {
  // The window goes before the description it may be showing; afterwards InitSfrInfo can start
  // anew.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
  delete m_pSfrInfo;
  m_pSfrInfo = nullptr;
}

BOOL CZebSFRTooltipCtrl::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                              DWORD mapId) {
  if (mapId != 0 || m_hWnd == nullptr) return FALSE;
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr || header->hwndFrom != m_hWnd || header->code != TTN_NEEDTEXTA) return FALSE;
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
    info->lpszText = m_pSfrInfo != nullptr ? const_cast<LPSTR>(m_pSfrInfo->m_strDescription.c_str()) : nullptr;
    result = 0;
    return TRUE;
  }
  if (IsSfrRelayedMouse(message)) {
    // The tooltip times itself by these mouse messages; FALSE at the end leaves them to their
    // window as well.
    MSG relayed{hwnd, message, wParam, lParam, 0, {0, 0}};
    ::SendMessage(m_hWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
  }
  return FALSE;
}
