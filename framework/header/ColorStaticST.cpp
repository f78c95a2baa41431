/*
 * Draws a static text in its own colours and lets text and background blink between two colours
 * each. The setters store colours and make brushes, CtlColor() picks the pair in force whenever
 * the control is painted, and OnTimer() flips the blink states and asks for a repaint. Text and
 * background share one timer, which needs an existing window. The object owns its three brushes
 * and frees them when the window or the object goes.
 */
#include "framework/header/ColorStaticST.h"

namespace MfcExt {
namespace {

COLORREF TextColourOr(COLORREF colour) {
  return colour == static_cast<COLORREF>(-1) ? GetSysColor(COLOR_BTNTEXT) : colour;
}

COLORREF FaceColourOr(COLORREF colour) {
  return colour == static_cast<COLORREF>(-1) ? GetSysColor(COLOR_BTNFACE) : colour;
}

// 0, 1 and 2 select fixed periods; any other value is itself the period in milliseconds, so 250
// means 250 ms.
UINT BlinkPeriod(int speed) {
  switch (speed) {
    case 0: return 2000;
    case 1: return 1000;
    case 2: return 500;
    default: return static_cast<UINT>(speed);
  }
}

}  // namespace

BEGIN_MESSAGE_MAP(CColorStaticST, CStatic)
  ON_WM_CTLCOLOR_REFLECT()
  ON_WM_TIMER()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CColorStaticST::CColorStaticST()
    : m_crTextColor(GetSysColor(COLOR_BTNTEXT)),
      m_crTextBlinkColor{m_crTextColor, m_crTextColor},
      m_crBkColor(GetSysColor(COLOR_BTNFACE)),
      m_crBkBlinkColor{m_crBkColor, m_crBkColor} {
  m_hBrush = ::CreateSolidBrush(m_crBkColor);
  m_hBlinkBrush[0] = ::CreateSolidBrush(m_crBkBlinkColor[0]);
  m_hBlinkBrush[1] = ::CreateSolidBrush(m_crBkBlinkColor[1]);
}

CColorStaticST::~CColorStaticST() { DeleteBrushes(); }

// The handles are set to null because this runs from OnDestroy() and again from the destructor,
// and no brush may be deleted twice.
void CColorStaticST::DeleteBrushes() {
  for (HBRUSH* brush : {&m_hBrush, &m_hBlinkBrush[0], &m_hBlinkBrush[1]}) {
    if (*brush) ::DeleteObject(*brush);
    *brush = nullptr;
  }
}

void CColorStaticST::SetTextColor(COLORREF colour) {
  m_crTextColor = TextColourOr(colour);
  if (m_hWnd) Invalidate();
}

void CColorStaticST::SetBackgroundColor(COLORREF colour) {
  m_crBkColor = FaceColourOr(colour);
  if (m_hBrush) ::DeleteObject(m_hBrush);
  m_hBrush = ::CreateSolidBrush(m_crBkColor);
  if (m_hWnd) Invalidate();
}

void CColorStaticST::SetTextBlinkColors(COLORREF first, COLORREF second) {
  m_crTextBlinkColor[0] = first;
  m_crTextBlinkColor[1] = second;
}

void CColorStaticST::SetBackgroundBlinkColors(COLORREF first, COLORREF second) {
  m_crBkBlinkColor[0] = first;
  m_crBkBlinkColor[1] = second;
  for (int i = 0; i < 2; ++i) {
    if (m_hBlinkBrush[i]) ::DeleteObject(m_hBlinkBrush[i]);
    m_hBlinkBrush[i] = ::CreateSolidBrush(m_crBkBlinkColor[i]);
  }
  if (m_hWnd) Invalidate();
}

// Both parts use the same timer id, so the old timer goes first and the speed given last with mode
// 1 sets the pace for both. Before the window exists the mode is stored, but no timer starts.
void CColorStaticST::StartBlinking(int& blinkMode, int& blinkState, int mode, int speed) {
  if (m_nTimerId != 0) {
    KillTimer(m_nTimerId);
    m_nTimerId = 0;
  }
  blinkState = 0;
  blinkMode = mode;
  if (mode == 1 && m_hWnd) m_nTimerId = SetTimer(kBlinkTimer, BlinkPeriod(speed), nullptr);
}

void CColorStaticST::SetTextBlinking(int mode, int speed) {
  StartBlinking(m_nTextBlinkMode, m_nTextBlinkState, mode, speed);
}

void CColorStaticST::SetBackgroundBlinking(int mode, int speed) {
  StartBlinking(m_nBkBlinkMode, m_nBkBlinkState, mode, speed);
}

void CColorStaticST::SetNotification(CWnd* parent, UINT message) {
  m_pParent = parent;
  m_nMsg = message;
}

HBRUSH CColorStaticST::CtlColor(CDC* dc, UINT) {
  dc->SetTextColor(m_nTextBlinkMode == 1 ? m_crTextBlinkColor[m_nTextBlinkState] : m_crTextColor);
  if (m_nBkBlinkMode == 1) {
    dc->SetBkColor(m_crBkBlinkColor[m_nBkBlinkState]);
    return m_hBlinkBrush[m_nBkBlinkState];
  }
  dc->SetBkColor(m_crBkColor);
  return m_hBrush;
}

void CColorStaticST::OnTimer(UINT_PTR id) {
  if (id != m_nTimerId || m_nTimerId == 0) {
    CStatic::OnTimer(id);
    return;
  }
  // The states index two-element arrays, and flipping the lowest bit keeps them at 0 or 1.
  if (m_nTextBlinkMode == 1) m_nTextBlinkState ^= 1;
  if (m_nBkBlinkMode == 1) m_nBkBlinkState ^= 1;
  if (m_nTextBlinkMode != 1 && m_nBkBlinkMode != 1) return;
  Invalidate();
  // One notification per step, whichever part shows its second colour.
  if (m_pParent && m_pParent->m_hWnd && (m_nTextBlinkState == 1 || m_nBkBlinkState == 1))
    ::PostMessage(m_pParent->m_hWnd, m_nMsg, static_cast<WPARAM>(GetDlgCtrlID()), 0);
}

void CColorStaticST::OnDestroy() {
  CStatic::OnDestroy();
  if (m_nTimerId != 0) {
    KillTimer(m_nTimerId);
    m_nTimerId = 0;
  }
  // Brushes made by a setter after this point are freed by the destructor.
  DeleteBrushes();
}

}  // namespace MfcExt
