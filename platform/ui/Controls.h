// The messages and notification codes of the standard controls, with the host platform's names
// and numbers: buttons, edits, statics, combo boxes, list boxes, progress bars and up-down
// controls. The controls themselves are made by the dialog manager (Dialogs.h) from templates or
// with CreateWindowEx and the class names below.
#pragma once

#include "platform/win/Messages.h"

// The id of controls nobody addresses, as resource headers define it.
#ifndef IDC_STATIC
#define IDC_STATIC -1
#endif

inline constexpr const char* WC_BUTTON = "Button";
inline constexpr const char* WC_EDIT = "Edit";
inline constexpr const char* WC_STATIC = "Static";
inline constexpr const char* WC_COMBOBOX = "ComboBox";
inline constexpr const char* WC_LISTBOX = "ListBox";
inline constexpr const char* PROGRESS_CLASS = "msctls_progress32";
inline constexpr const char* UPDOWN_CLASS = "msctls_updown32";
inline constexpr const char* WC_DIALOG = "#32770";

// Buttons.
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;  // wParam TRUE: shown pushed
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr LRESULT BST_PUSHED = 0x0004;
inline constexpr LRESULT BST_FOCUS = 0x0008;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;
inline constexpr WPARAM BST_INDETERMINATE = 2;
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD BN_DOUBLECLICKED = 5;
inline constexpr WORD BN_SETFOCUS = 6;
inline constexpr WORD BN_KILLFOCUS = 7;

// Edits.
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_GETMODIFY = 0x00B8;
inline constexpr UINT EM_SETMODIFY = 0x00B9;
inline constexpr UINT EM_GETLINECOUNT = 0x00BA;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT EM_SETLIMITTEXT = 0x00C5;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr UINT EM_GETLIMITTEXT = 0x00D5;
// Multi-line edits: tab stops every lParam[0] dialog units (wParam 1; 0: every 32); of more
// stops only the first spacing is taken.
inline constexpr UINT EM_SETTABSTOPS = 0x00CB;
// The last change undone (EM_UNDO, WM_UNDO) while the edit can (EM_CANUNDO); EM_EMPTYUNDOBUFFER
// forgets it; EM_SCROLLCARET brings the caret into view.
inline constexpr UINT EM_SCROLLCARET = 0x00B7;
// A multi-line edit scrolled by lines (lParam; wParam, the characters across, is ignored); the
// first line shown.
inline constexpr UINT EM_LINESCROLL = 0x00B6;
inline constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
inline constexpr UINT EM_CANUNDO = 0x00C6;
inline constexpr UINT EM_UNDO = 0x00C7;
inline constexpr UINT EM_EMPTYUNDOBUFFER = 0x00CD;
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr WORD EN_UPDATE = 0x0400;
inline constexpr WORD EN_MAXTEXT = 0x0501;

// Statics.
inline constexpr WORD STN_CLICKED = 0;
// SS_ICON statics: wParam the icon (drawn at the static's size); both answer the icon before.
inline constexpr UINT STM_SETICON = 0x0170;
inline constexpr UINT STM_GETICON = 0x0171;

// Combo boxes.
inline constexpr UINT CB_GETEDITSEL = 0x0140;
inline constexpr UINT CB_LIMITTEXT = 0x0141;
inline constexpr UINT CB_SETEDITSEL = 0x0142;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_SHOWDROPDOWN = 0x014F;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_SETITEMHEIGHT = 0x0153;
inline constexpr UINT CB_GETITEMHEIGHT = 0x0154;
inline constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WORD CBN_DBLCLK = 2;
inline constexpr WORD CBN_SETFOCUS = 3;
inline constexpr WORD CBN_KILLFOCUS = 4;
inline constexpr WORD CBN_EDITCHANGE = 5;
inline constexpr WORD CBN_EDITUPDATE = 6;
inline constexpr WORD CBN_DROPDOWN = 7;
inline constexpr WORD CBN_CLOSEUP = 8;
inline constexpr WORD CBN_SELENDOK = 9;

// List boxes.
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETSEL = 0x0185;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETSEL = 0x0187;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_SELECTSTRING = 0x018C;
inline constexpr UINT LB_FINDSTRING = 0x018F;
inline constexpr UINT LB_GETSELCOUNT = 0x0190;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_SETITEMHEIGHT = 0x01A0;
inline constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
// lParam: a client point (x low, y high); answers the item there, HIWORD 1 when no item is there.
inline constexpr UINT LB_ITEMFROMPOINT = 0x01A9;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr WORD LBN_SELCHANGE = 1;
inline constexpr WORD LBN_DBLCLK = 2;
inline constexpr WORD LBN_SELCANCEL = 3;
inline constexpr WORD LBN_SETFOCUS = 4;
inline constexpr WORD LBN_KILLFOCUS = 5;

// Check list boxes (CCheckListBox): an owner-drawn list box whose items carry a check state. Once
// LBX_SETCHECKSTYLE turned it on, a click on an item's box (the first item-height pixels of the
// item) or Space on the focused item toggles the state and the parent hears CLBN_CHKCHANGE. The
// layer's own messages: wParam the item, lParam the state (0 unchecked, 1 checked, 2 indeterminate).
inline constexpr UINT LBX_SETCHECKSTYLE = WM_USER + 0x7F0;  // wParam: the style, 0 none
inline constexpr UINT LBX_SETCHECK = WM_USER + 0x7F1;
inline constexpr UINT LBX_GETCHECK = WM_USER + 0x7F2;       // LB_ERR for a bad item
inline constexpr WORD CLBN_CHKCHANGE = 40;

// Progress bars.
inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_DELTAPOS = WM_USER + 3;
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;
inline constexpr UINT PBM_STEPIT = WM_USER + 5;
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
inline constexpr UINT PBM_GETRANGE = WM_USER + 7;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;

// Up-down controls.
inline constexpr UINT UDM_SETRANGE = WM_USER + 101;  // lParam MAKELONG(upper, lower)
inline constexpr UINT UDM_GETRANGE = WM_USER + 102;
inline constexpr UINT UDM_SETPOS = WM_USER + 103;
inline constexpr UINT UDM_GETPOS = WM_USER + 104;
inline constexpr UINT UDM_SETBUDDY = WM_USER + 105;
inline constexpr UINT UDM_GETBUDDY = WM_USER + 106;
inline constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
inline constexpr UINT UDM_GETRANGE32 = WM_USER + 112;
inline constexpr UINT UDM_SETPOS32 = WM_USER + 113;
inline constexpr UINT UDM_GETPOS32 = WM_USER + 114;
inline constexpr UINT UDN_FIRST = 0u - 721u;
inline constexpr UINT UDN_DELTAPOS = UDN_FIRST - 1;

struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};
using LPNMUPDOWN = NMUPDOWN*;

// What a control answers to WM_GETDLGCODE (wParam the key, lParam the MSG* or null): a control
// that wants Tab (DLGC_WANTTAB) or every key (DLGC_WANTALLKEYS) gets Tab, Return and Escape as
// WM_KEYDOWN from IsDialogMessage in place of the dialog's moves.
inline constexpr UINT DLGC_WANTARROWS = 0x0001;
inline constexpr UINT DLGC_WANTTAB = 0x0002;
inline constexpr UINT DLGC_WANTALLKEYS = 0x0004;
inline constexpr UINT DLGC_WANTMESSAGE = 0x0004;
inline constexpr UINT DLGC_HASSETSEL = 0x0008;
inline constexpr UINT DLGC_WANTCHARS = 0x0080;

// Dialog manager messages.
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr WORD DC_HASDEFID = 0x534B;

// ---- Owner-drawn controls ----
// A list box with LBS_OWNERDRAWFIXED (or a combo box with CBS_OWNERDRAWFIXED) asks its parent for
// each item's height once (WM_MEASUREITEM) and has the parent draw each item it shows
// (WM_DRAWITEM, with a context that draws in the item's rectangle); a button with BS_OWNERDRAW
// the same for the whole button. The class library reflects both to the control's object.
inline constexpr DWORD LBS_OWNERDRAWFIXED = 0x0010;
inline constexpr DWORD LBS_HASSTRINGS = 0x0040;
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
inline constexpr DWORD LBS_WANTKEYBOARDINPUT = 0x0400;
inline constexpr DWORD LBS_DISABLENOSCROLL = 0x1000;
inline constexpr DWORD CBS_OWNERDRAWFIXED = 0x0010;
inline constexpr DWORD CBS_OWNERDRAWVARIABLE = 0x0020;
inline constexpr DWORD CBS_HASSTRINGS = 0x0200;

inline constexpr UINT ODT_MENU = 1;
inline constexpr UINT ODT_LISTBOX = 2;
inline constexpr UINT ODT_COMBOBOX = 3;
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODA_DRAWENTIRE = 0x0001;
inline constexpr UINT ODA_SELECT = 0x0002;
inline constexpr UINT ODA_FOCUS = 0x0004;
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_GRAYED = 0x0002;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_CHECKED = 0x0008;
inline constexpr UINT ODS_FOCUS = 0x0010;
inline constexpr UINT ODS_COMBOBOXEDIT = 0x1000;

struct HDC__;
struct tagDRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;  // -1 (as UINT) for an empty list's focus
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC__* hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};
using DRAWITEMSTRUCT = tagDRAWITEMSTRUCT;
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

struct tagMEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
};
using MEASUREITEMSTRUCT = tagMEASUREITEMSTRUCT;
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;

// WM_COMPAREITEM (two items of a sorted owner-drawn list without strings) and WM_DELETEITEM
// (an item of an owner-drawn list removed): the records the host platform declares; the lists
// here sort by text and never send them.
struct tagCOMPAREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  HWND hwndItem;
  UINT itemID1;
  ULONG_PTR itemData1;
  UINT itemID2;
  ULONG_PTR itemData2;
  DWORD dwLocaleId;
};
using COMPAREITEMSTRUCT = tagCOMPAREITEMSTRUCT;
using LPCOMPAREITEMSTRUCT = COMPAREITEMSTRUCT*;
struct tagDELETEITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  HWND hwndItem;
  ULONG_PTR itemData;
};
using DELETEITEMSTRUCT = tagDELETEITEMSTRUCT;
using LPDELETEITEMSTRUCT = DELETEITEMSTRUCT*;

// ---- The extended combo box ("ComboBoxEx32") ----
// A combo box (CBEM_GETCOMBOCONTROL) and, when it is editable, an edit control of its own
// (CBEM_GETEDITCONTROL) that a program may subclass: the keys typed there go through its
// procedure. Items are inserted with CBEM_INSERTITEM, with an indent (10 pixels a step) and images
// of the box's image list (CBEM_SETIMAGELIST; the selected image while the item is highlighted);
// the combo box messages (CB_*) and the text are the combo box's; its notifications reach the
// extended box's parent as the extended box's.
inline constexpr const char* WC_COMBOBOXEX = "ComboBoxEx32";
inline constexpr UINT CBEM_INSERTITEM = WM_USER + 1;
inline constexpr UINT CBEM_SETIMAGELIST = WM_USER + 2;
inline constexpr UINT CBEM_GETIMAGELIST = WM_USER + 3;
inline constexpr UINT CBEM_GETITEM = WM_USER + 4;
inline constexpr UINT CBEM_SETITEM = WM_USER + 5;
inline constexpr UINT CBEM_DELETEITEM = CB_DELETESTRING;
inline constexpr UINT CBEM_GETCOMBOCONTROL = WM_USER + 6;
inline constexpr UINT CBEM_GETEDITCONTROL = WM_USER + 7;
inline constexpr UINT CBEIF_TEXT = 0x0001;
inline constexpr UINT CBEIF_IMAGE = 0x0002;
inline constexpr UINT CBEIF_SELECTEDIMAGE = 0x0004;
inline constexpr UINT CBEIF_OVERLAY = 0x0008;
inline constexpr UINT CBEIF_INDENT = 0x0010;
inline constexpr UINT CBEIF_LPARAM = 0x0020;

struct COMBOBOXEXITEMA {
  UINT mask;
  INT_PTR iItem;  // -1 appends
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int iOverlay;
  int iIndent;
  LPARAM lParam;
};
using COMBOBOXEXITEM = COMBOBOXEXITEMA;
using PCOMBOBOXEXITEM = COMBOBOXEXITEM*;

// An item's text, images or indent given as callbacks: the box asks its parent for them each time
// it needs them (CBEN_GETDISPINFO); CBEIF_DI_SETITEM in the answer makes the box keep them.
inline LPSTR const LPSTR_TEXTCALLBACK = reinterpret_cast<LPSTR>(static_cast<intptr_t>(-1));
inline constexpr int I_IMAGECALLBACK = -1;
inline constexpr int I_INDENTCALLBACK = -1;
inline constexpr UINT CBEIF_DI_SETITEM = 0x10000000;
inline constexpr int CBEMAXSTRLEN = 260;

// Notifications to the parent (WM_NOTIFY): an item inserted and deleted (also by CB_RESETCONTENT)
// with its index and data, callbacks asked, and the user's editing begun (the edit took the
// focus) and ended (Return, Escape, the focus leaving): an answer of FALSE to CBEN_ENDEDIT selects
// the item whose text was typed, if there is one.
inline constexpr UINT CBEN_FIRST = 0u - 800u;
inline constexpr UINT CBEN_GETDISPINFO = CBEN_FIRST - 0;
inline constexpr UINT CBEN_INSERTITEM = CBEN_FIRST - 1;
inline constexpr UINT CBEN_DELETEITEM = CBEN_FIRST - 2;
inline constexpr UINT CBEN_BEGINEDIT = CBEN_FIRST - 4;
inline constexpr UINT CBEN_ENDEDIT = CBEN_FIRST - 5;
inline constexpr int CBENF_KILLFOCUS = 1;
inline constexpr int CBENF_RETURN = 2;
inline constexpr int CBENF_ESCAPE = 3;
inline constexpr int CBENF_DROPDOWN = 4;

struct NMCOMBOBOXEX {
  NMHDR hdr;
  COMBOBOXEXITEM ceItem;
};
using PNMCOMBOBOXEX = NMCOMBOBOXEX*;

struct NMCBEENDEDIT {
  NMHDR hdr;
  BOOL fChanged;
  int iNewSelection;  // the item whose text is in the edit, CB_ERR for none
  char szText[CBEMAXSTRLEN];
  int iWhy;  // CBENF_*
};
using PNMCBEENDEDIT = NMCBEENDEDIT*;

