// A static text control in chosen colours whose text and background can each blink between two
// colours, telling a parent window on every blink step. The parent's colour request for the
// control comes back to the control (reflected), so a subclassed dialog static works as well.
#pragma once

#include "platform/ui/Afx.h"

namespace MfcExt {

class CColorStaticST : public CStatic {
 public:
  CColorStaticST();
  ~CColorStaticST() override;

  // -1 stands for the system's button text colour (background: button face colour).
  void SetTextColor(COLORREF colour);
  COLORREF GetTextColor() const { return m_crTextColor; }
  void SetBackgroundColor(COLORREF colour);
  COLORREF GetBackgroundColor() const { return m_crBkColor; }
  // The text's two blink colours; shown from the next redraw on.
  void SetTextBlinkColors(COLORREF first, COLORREF second);
  void SetBackgroundBlinkColors(COLORREF first, COLORREF second);
  // Mode 1 blinks, 0 stops. Speed 0, 1 or 2 is 2000, 1000 or 500 ms, any other value
  // milliseconds. One timer serves both parts: either call stops the other part's blinking
  // until its own call starts it again.
  void SetTextBlinking(int mode, int speed);
  void SetBackgroundBlinking(int mode, int speed);
  // On every blink step in which a part shows its second colour, `message` is posted to
  // `parent` with the control's id (none: no notification).
  void SetNotification(CWnd* parent, UINT message);

  static short GetVersionNumber() { return 10; }
  static const char* GetVersionText() { return "1.0"; }

  enum { kBlinkTimer = 1 };

 protected:
  HBRUSH CtlColor(CDC* dc, UINT kind);
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void StartBlinking(int& blinkMode, int& blinkState, int mode, int speed);
  void DeleteBrushes();

  UINT_PTR m_nTimerId = 0;
  COLORREF m_crTextColor;
  COLORREF m_crTextBlinkColor[2];
  int m_nTextBlinkMode = 0;
  int m_nTextBlinkState = 0;
  COLORREF m_crBkColor;
  COLORREF m_crBkBlinkColor[2];
  int m_nBkBlinkMode = 0;
  int m_nBkBlinkState = 0;
  HBRUSH m_hBrush = nullptr;
  HBRUSH m_hBlinkBrush[2] = {nullptr, nullptr};
  CWnd* m_pParent = nullptr;
  UINT m_nMsg = WM_USER;
};

}  // namespace MfcExt
