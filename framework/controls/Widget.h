// The small base every control of the memory views carries: the font it draws with and the
// host's event sink, told of focus changes (event 1: 1 gained, 0 lost) and size changes
// (event 2) when the host asked for them (flag bits 0 and 1). Also the key, mouse and tab
// kinds the grids and their adjust window pass around.
#pragma once

#include <cstdint>

#include "platform/core/WindowTypes.h"
#include "platform/ui/DC.h"

// The host's event sink.
class CCtrlEvt {
 public:
  // Event 1 focus (param 1 gained, 0 lost); event 2 size (param a RECT*, or 0).
  virtual void OnCtrlEvt(unsigned event, intptr_t param) = 0;

 protected:
  ~CCtrlEvt() = default;
};

// Bit 0 Shift held, bit 1 Ctrl held.
enum tagMODIFIER : unsigned { MODIFIER_NONE = 0, MODIFIER_SHIFT = 1, MODIFIER_CTRL = 2 };
enum tagMOUSEEVT : unsigned { MOUSEEVT_LBUTTONDOWN = 0, MOUSEEVT_LBUTTONUP = 1, MOUSEEVT_LBUTTONDBLCLK = 2 };
enum tagPROCESSTAB : unsigned { PROCESSTAB_NEXT = 0, PROCESSTAB_FIRST = 1, PROCESSTAB_PREV = 2, PROCESSTAB_LAST = 3 };

// The modifiers held now (GetKeyState).
tagMODIFIER CurrentModifiers();

class CWidget {
 public:
  static constexpr unsigned EvtFocus = 1;
  static constexpr unsigned EvtSize = 2;

  CWidget() = default;
  CWidget(const CWidget&) = default;
  CWidget& operator=(const CWidget&) = default;
  virtual ~CWidget() = default;

  // Stores the sink; with a sink the `count` masks are ORed into the flags (never cleared).
  void SetEvtSink(CCtrlEvt* sink, unsigned count, const unsigned* masks) {
    m_pEvtSink = sink;
    if (!sink) return;
    for (unsigned i = 0; i < count; ++i) m_evtFlags |= masks[i];
  }
  CCtrlEvt* GetCtrlEvtSink() const { return m_pEvtSink; }
  unsigned GetEvtFlags() const { return m_evtFlags; }
  void ClearEvtFlags(unsigned mask) { m_evtFlags &= ~mask; }

  void SetFont(HFONT font, unsigned width, unsigned height) {
    m_hFont = font;
    m_fontWidth = width;
    m_fontHeight = height;
  }
  HFONT GetFont() const { return m_hFont; }
  unsigned GetFontWidth() const { return m_fontWidth; }
  unsigned GetFontHeight() const { return m_fontHeight; }

  void FireOnFocus(int gained) {
    if ((m_evtFlags & EvtFocus) && m_pEvtSink) m_pEvtSink->OnCtrlEvt(1, gained);
  }
  void FireOnSize(RECT* rect) {
    if ((m_evtFlags & EvtSize) && m_pEvtSink) m_pEvtSink->OnCtrlEvt(2, reinterpret_cast<intptr_t>(rect));
  }

 private:
  unsigned m_evtFlags = 0;
  CCtrlEvt* m_pEvtSink = nullptr;
  HFONT m_hFont = nullptr;
  unsigned m_fontWidth = 0;
  unsigned m_fontHeight = 0;
};
