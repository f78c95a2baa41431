// The rich edit control ("RichEdit20A", one line of text whose characters carry their own colours,
// face and size), its messages, records and notifications, and its wrapper CRichEditCtrl.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Wnd.h"

inline constexpr const char* RICHEDIT_CLASSA = "RichEdit20A";

inline constexpr UINT EM_EXGETSEL = WM_USER + 52;
inline constexpr UINT EM_EXLIMITTEXT = WM_USER + 53;
inline constexpr UINT EM_EXSETSEL = WM_USER + 55;
inline constexpr UINT EM_GETCHARFORMAT = WM_USER + 58;
inline constexpr UINT EM_GETEVENTMASK = WM_USER + 59;
inline constexpr UINT EM_REQUESTRESIZE = WM_USER + 65;
inline constexpr UINT EM_SETBKGNDCOLOR = WM_USER + 67;
inline constexpr UINT EM_SETCHARFORMAT = WM_USER + 68;
inline constexpr UINT EM_SETEVENTMASK = WM_USER + 69;

// WM_NOTIFY codes.
inline constexpr UINT EN_MSGFILTER = 0x0700;
inline constexpr UINT EN_REQUESTRESIZE = 0x0701;
inline constexpr UINT EN_SELCHANGE = 0x0702;

// The event mask: which notifications the control sends.
inline constexpr DWORD ENM_NONE = 0;
inline constexpr DWORD ENM_CHANGE = 0x00000001;  // EN_CHANGE
inline constexpr DWORD ENM_UPDATE = 0x00000002;  // EN_UPDATE
inline constexpr DWORD ENM_KEYEVENTS = 0x00010000;
inline constexpr DWORD ENM_MOUSEEVENTS = 0x00020000;
inline constexpr DWORD ENM_REQUESTRESIZE = 0x00040000;
inline constexpr DWORD ENM_SELCHANGE = 0x00080000;

// EM_SETCHARFORMAT / EM_GETCHARFORMAT: which characters.
inline constexpr WPARAM SCF_DEFAULT = 0x0000;
inline constexpr WPARAM SCF_SELECTION = 0x0001;
inline constexpr WPARAM SCF_ALL = 0x0004;

// CHARFORMAT2A: the members dwMask says are valid; dwEffects' automatic colours.
inline constexpr DWORD CFM_BOLD = 0x00000001;
inline constexpr DWORD CFM_ITALIC = 0x00000002;
inline constexpr DWORD CFM_UNDERLINE = 0x00000004;
inline constexpr DWORD CFM_BACKCOLOR = 0x04000000;
inline constexpr DWORD CFM_FACE = 0x20000000;
inline constexpr DWORD CFM_COLOR = 0x40000000;
inline constexpr DWORD CFM_SIZE = 0x80000000;
inline constexpr DWORD CFE_BOLD = 0x00000001;
inline constexpr DWORD CFE_ITALIC = 0x00000002;
inline constexpr DWORD CFE_UNDERLINE = 0x00000004;
inline constexpr DWORD CFE_AUTOBACKCOLOR = CFM_BACKCOLOR;
inline constexpr DWORD CFE_AUTOCOLOR = CFM_COLOR;

// SELCHANGE::seltyp.
inline constexpr WORD SEL_EMPTY = 0x0000;
inline constexpr WORD SEL_TEXT = 0x0001;
inline constexpr WORD SEL_MULTICHAR = 0x0004;

struct CHARRANGE {
  LONG cpMin;
  LONG cpMax;  // -1 with cpMin 0: all of the text
};

// The character format (84 bytes, the host's field order). yHeight is in twips (1/20 point).
struct CHARFORMAT2A {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  char szFaceName[32];
  WORD wWeight;
  SHORT sSpacing;
  COLORREF crBackColor;
  DWORD lcid;
  DWORD dwReserved;
  SHORT sStyle;
  WORD wKerning;
  BYTE bUnderlineType;
  BYTE bAnimation;
  BYTE bRevAuthor;
  BYTE bReserved1;
};
static_assert(sizeof(CHARFORMAT2A) == 84 && offsetof(CHARFORMAT2A, crBackColor) == 64);
using CHARFORMAT2 = CHARFORMAT2A;

// EN_MSGFILTER: a key, character or mouse message about to reach the control; a non-zero answer
// swallows it, a changed wParam is what the control acts on.
struct MSGFILTER {
  NMHDR nmhdr;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// EN_REQUESTRESIZE: the rectangle (in the control's client coordinates) its text needs.
struct REQRESIZE {
  NMHDR nmhdr;
  RECT rc;
};

// EN_SELCHANGE: the new selection.
struct SELCHANGE {
  NMHDR nmhdr;
  CHARRANGE chrg;
  WORD seltyp;
};

class CRichEditCtrl : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  DWORD GetEventMask() const { return static_cast<DWORD>(Send(EM_GETEVENTMASK)); }
  DWORD SetEventMask(DWORD mask) { return static_cast<DWORD>(Send(EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask))); }
  void LimitText(long maximum = 0) { Send(EM_EXLIMITTEXT, 0, maximum); }
  void GetSel(CHARRANGE& range) const { Send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range)); }
  void GetSel(long& start, long& end) const;
  void SetSel(CHARRANGE& range) { Send(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range)); }
  void SetSel(long start, long end) { Send(EM_SETSEL, static_cast<WPARAM>(start), end); }
  void ReplaceSel(LPCSTR text, BOOL canUndo = FALSE) { Send(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text)); }
  // The format of the selection (members that differ within it are left out of dwMask) or of
  // text typed from now on; the answer is dwMask.
  DWORD GetSelectionCharFormat(CHARFORMAT2A& format) const { return GetFormat(SCF_SELECTION, format); }
  DWORD GetDefaultCharFormat(CHARFORMAT2A& format) const { return GetFormat(SCF_DEFAULT, format); }
  BOOL SetSelectionCharFormat(CHARFORMAT2A& format) { return SetFormat(SCF_SELECTION, format); }
  BOOL SetDefaultCharFormat(CHARFORMAT2A& format) { return SetFormat(SCF_DEFAULT, format); }
  // The background (system: the window colour); the answer is the one before.
  COLORREF SetBackgroundColor(BOOL system, COLORREF colour) {
    return static_cast<COLORREF>(Send(EM_SETBKGNDCOLOR, static_cast<WPARAM>(system), static_cast<LPARAM>(colour)));
  }
  void RequestResize() { Send(EM_REQUESTRESIZE); }
  long GetTextLength() const { return static_cast<long>(Send(WM_GETTEXTLENGTH)); }

 private:
  LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessage(m_hWnd, message, w, l); }
  DWORD GetFormat(WPARAM which, CHARFORMAT2A& format) const {
    format.cbSize = sizeof format;
    return static_cast<DWORD>(Send(EM_GETCHARFORMAT, which, reinterpret_cast<LPARAM>(&format)));
  }
  BOOL SetFormat(WPARAM which, CHARFORMAT2A& format) {
    format.cbSize = sizeof format;
    return static_cast<BOOL>(Send(EM_SETCHARFORMAT, which, reinterpret_cast<LPARAM>(&format)));
  }
};
