// Tool tips ("tooltips_class32") and their wrappers: a pop-up window that shows a tool's text
// after the mouse rested on the tool for the initial delay and hides it when the mouse leaves,
// presses a button, or the automatic pop-down delay passed. The tip is drawn in the window of the
// tool (a screenshot of that window shows it) and by the tip's own window.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/CommonControls.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Wnd.h"

// ---- Initialising the common controls ----

struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
using LPINITCOMMONCONTROLSEX = INITCOMMONCONTROLSEX*;
inline constexpr DWORD ICC_LISTVIEW_CLASSES = 0x00000001;
inline constexpr DWORD ICC_TREEVIEW_CLASSES = 0x00000002;
inline constexpr DWORD ICC_BAR_CLASSES = 0x00000004;
inline constexpr DWORD ICC_TAB_CLASSES = 0x00000008;
inline constexpr DWORD ICC_UPDOWN_CLASS = 0x00000010;
inline constexpr DWORD ICC_PROGRESS_CLASS = 0x00000020;
inline constexpr DWORD ICC_HOTKEY_CLASS = 0x00000040;
inline constexpr DWORD ICC_ANIMATE_CLASS = 0x00000080;
inline constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;
inline constexpr DWORD ICC_STANDARD_CLASSES = 0x00004000;
// The classes exist once the layer is loaded: TRUE for a record of the right size.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
void InitCommonControls();

// ---- The tool tip control ----

inline constexpr const char* TOOLTIPS_CLASS = "tooltips_class32";
inline constexpr DWORD TTS_ALWAYSTIP = 0x01;  // also while the tool's window is inactive
inline constexpr DWORD TTS_NOPREFIX = 0x02;
inline constexpr DWORD TTS_NOANIMATE = 0x10;
inline constexpr DWORD TTS_NOFADE = 0x20;
inline constexpr DWORD TTS_BALLOON = 0x40;

inline constexpr UINT TTF_IDISHWND = 0x0001;  // uId is the tool's window; rect is not used
inline constexpr UINT TTF_CENTERTIP = 0x0002;
inline constexpr UINT TTF_RTLREADING = 0x0004;
inline constexpr UINT TTF_SUBCLASS = 0x0010;  // the control hears the tool window's mouse itself
inline constexpr UINT TTF_TRACK = 0x0020;
inline constexpr UINT TTF_ABSOLUTE = 0x0080;
inline constexpr UINT TTF_TRANSPARENT = 0x0100;
inline constexpr UINT TTF_PARSELINKS = 0x1000;
inline constexpr UINT TTF_DI_SETITEM = 0x8000;  // TTN_NEEDTEXT: keep the answer as the tool's text

// A tool: `hwnd` owns it (and hears TTN_NEEDTEXT), `uId` is its id or, with TTF_IDISHWND, its
// window; `rect` is in hwnd's client coordinates. lpszText: the text, LPSTR_TEXTCALLBACK (asked
// each time the tip shows) or, with hinst, a string id of that module. cbSize is sizeof(TOOLINFOA)
// (or TTTOOLINFOA_V1_SIZE, without lParam).
struct TOOLINFOA {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
};
using TOOLINFO = TOOLINFOA;
using LPTOOLINFOA = TOOLINFOA*;
using LPTOOLINFO = TOOLINFOA*;
inline constexpr UINT TTTOOLINFOA_V1_SIZE = static_cast<UINT>(offsetof(TOOLINFOA, lParam));
inline constexpr UINT TTTOOLINFOA_V2_SIZE = static_cast<UINT>(offsetof(TOOLINFOA, lpReserved));

inline constexpr WPARAM TTDT_AUTOMATIC = 0;  // initial as given, pop-down 10 times, reshow a fifth
inline constexpr WPARAM TTDT_RESHOW = 1;
inline constexpr WPARAM TTDT_AUTOPOP = 2;
inline constexpr WPARAM TTDT_INITIAL = 3;

inline constexpr UINT TTM_ACTIVATE = WM_USER + 1;
inline constexpr UINT TTM_SETDELAYTIME = WM_USER + 3;
inline constexpr UINT TTM_ADDTOOLA = WM_USER + 4;
inline constexpr UINT TTM_DELTOOLA = WM_USER + 5;
inline constexpr UINT TTM_NEWTOOLRECTA = WM_USER + 6;
inline constexpr UINT TTM_RELAYEVENT = WM_USER + 7;
inline constexpr UINT TTM_GETTOOLINFOA = WM_USER + 8;
inline constexpr UINT TTM_SETTOOLINFOA = WM_USER + 9;
inline constexpr UINT TTM_GETTEXTA = WM_USER + 11;
inline constexpr UINT TTM_UPDATETIPTEXTA = WM_USER + 12;
inline constexpr UINT TTM_GETTOOLCOUNT = WM_USER + 13;
inline constexpr UINT TTM_GETDELAYTIME = WM_USER + 21;
inline constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24;
inline constexpr UINT TTM_GETMAXTIPWIDTH = WM_USER + 25;
inline constexpr UINT TTM_POP = WM_USER + 28;
inline constexpr UINT TTM_ADDTOOL = TTM_ADDTOOLA;
inline constexpr UINT TTM_DELTOOL = TTM_DELTOOLA;
inline constexpr UINT TTM_NEWTOOLRECT = TTM_NEWTOOLRECTA;
inline constexpr UINT TTM_GETTOOLINFO = TTM_GETTOOLINFOA;
inline constexpr UINT TTM_SETTOOLINFO = TTM_SETTOOLINFOA;
inline constexpr UINT TTM_GETTEXT = TTM_GETTEXTA;
inline constexpr UINT TTM_UPDATETIPTEXT = TTM_UPDATETIPTEXTA;

// Notifications to the tool's owner (WM_NOTIFY: hwndFrom the tip, idFrom the tool's uId).
inline constexpr UINT TTN_FIRST = 0u - 520u;
inline constexpr UINT TTN_GETDISPINFOA = TTN_FIRST - 0;
inline constexpr UINT TTN_NEEDTEXTA = TTN_GETDISPINFOA;
inline constexpr UINT TTN_GETDISPINFO = TTN_GETDISPINFOA;
inline constexpr UINT TTN_NEEDTEXT = TTN_NEEDTEXTA;
inline constexpr UINT TTN_SHOW = TTN_FIRST - 1;
inline constexpr UINT TTN_POP = TTN_FIRST - 2;

// TTN_NEEDTEXT: the owner points lpszText at its text (or fills szText, which lpszText points
// at when asked), or gives a string id in lpszText with its module in hinst.
struct NMTTDISPINFOA {
  NMHDR hdr;
  LPSTR lpszText;
  char szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
};
using NMTTDISPINFO = NMTTDISPINFOA;
using LPNMTTDISPINFOA = NMTTDISPINFOA*;
using TOOLTIPTEXTA = NMTTDISPINFOA;
using TOOLTIPTEXT = NMTTDISPINFOA;

// ---- Wrappers ----

class CToolTipCtrl : public CWnd {
 public:
  // A pop-up tip window owned by the parent (TTS_NOPREFIX and the style given).
  BOOL Create(CWnd* parent, DWORD style = 0);
  // A tool of a window: without a rectangle and id the window itself (TTF_IDISHWND, owned by its
  // parent), else the rectangle of its client area with that id; always TTF_SUBCLASS.
  BOOL AddTool(CWnd* window, LPCSTR text = LPSTR_TEXTCALLBACK, const RECT* rect = nullptr, UINT_PTR id = 0);
  BOOL AddTool(CWnd* window, UINT textId, const RECT* rect = nullptr, UINT_PTR id = 0);
  void DelTool(CWnd* window, UINT_PTR id = 0);
  void RelayEvent(MSG* msg);
  void Activate(BOOL activate);
  void SetDelayTime(UINT delay);
  void SetDelayTime(DWORD duration, int time);
  int GetDelayTime(DWORD duration) const;
  void UpdateTipText(LPCSTR text, CWnd* window, UINT_PTR id = 0);
  void GetText(std::string& text, CWnd* window, UINT_PTR id = 0) const;
  void SetToolRect(CWnd* window, UINT_PTR id, const RECT* rect);
  int GetToolCount() const;
  int SetMaxTipWidth(int width);
  void Pop();

 protected:
  // The tool record of a window's tool, as AddTool makes it.
  static void FillToolInfo(TOOLINFOA& info, CWnd* window, UINT_PTR id);
};

// A tip with a title (the tool's text, bold when there is a description) and a description
// below it, as the class library's extended tip draws them.
class CMFCToolTipCtrl : public CToolTipCtrl {
 public:
  void SetDescription(const std::string& description);
  const std::string& GetDescription() const { return m_strDescription; }

 protected:
  std::string m_strDescription;
};
