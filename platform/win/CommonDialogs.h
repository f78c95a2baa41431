// Message boxes and the common dialogs (open, save, folder) of the host platform, with their
// records, flags and answers. Who answers, in this order: a test answer (TestAnswers.h), the
// presenter the toolkit layer installs when there is a display, else the no-display answers: a
// message box prints to standard error and answers its cautious button, a file or folder dialog
// answers cancelled.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"
#include "platform/win/Messages.h"

// Dialog and message-box answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x6;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_HELP = 0x4000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;
inline constexpr UINT MB_TYPEMASK = 0x0F;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFMASK = 0xF00;

// Shows a modal box and returns the button that closed it (IDOK, IDCANCEL, ...); a null caption
// is "Error".
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
inline int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return MessageBox(owner, text, caption, type);
}

// The sound of a box of that type (MB_OK, MB_ICON*, 0xFFFFFFFF for the simple beep): silent here;
// a platform::ScopedBeepCounter hears it. Always TRUE.
BOOL MessageBeep(UINT type);

// Open and save dialogs.
using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  void* hInstance;
  LPCSTR lpstrFilter;  // pairs of description and pattern ("Hex files\0*.hex;*.h86\0"), ending in "\0\0"
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based; set to the pair the user chose
  LPSTR lpstrFile;     // in: the initial file name; out: the chosen path(s)
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;  // out: the chosen file's name without folder
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;     // out: where the name starts in lpstrFile
  WORD nFileExtension;  // out: where the extension starts (at the end when there is none)
  LPCSTR lpstrDefExt;   // added with a dot to a name without extension
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
using OPENFILENAME = OPENFILENAMEA;
using LPOPENFILENAMEA = OPENFILENAMEA*;

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_SHOWHELP = 0x00000010;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_NOVALIDATE = 0x00000100;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;

// The explorer-style hook (OFN_EXPLORER | OFN_ENABLEHOOK, lpfnHook; lCustData is the caller's):
// it gets WM_INITDIALOG (lParam the record) with a window of the dialog, then WM_NOTIFY with an
// OFNOTIFYA for CDN_INITDONE, and as the user goes: CDN_FOLDERCHANGE, CDN_TYPECHANGE
// (nFilterIndex is the new type), CDN_SELCHANGE (pszFile the selected name) and CDN_FILEOK
// (lpstrFile the chosen path) when the user confirms; a non-zero DWLP_MSGRESULT of the window
// answered to CDN_FILEOK keeps the dialog open.
inline constexpr UINT CDN_FIRST = 0u - 601u;
inline constexpr UINT CDN_INITDONE = CDN_FIRST - 0;
inline constexpr UINT CDN_SELCHANGE = CDN_FIRST - 1;
inline constexpr UINT CDN_FOLDERCHANGE = CDN_FIRST - 2;
inline constexpr UINT CDN_FILEOK = CDN_FIRST - 5;
inline constexpr UINT CDN_TYPECHANGE = CDN_FIRST - 6;
// Sent by the hook to the dialog's window while it is up: CDM_SETDEFEXT (lParam the extension
// appended to a confirmed name without one), CDM_SETCONTROLTEXT (wParam a control's id, lParam its
// text). The file name box is the dialog's control edt1 (1152); the hook may also set its text
// with SetWindowText(GetDlgItem(dialog, edt1), ...).
inline constexpr UINT CDM_FIRST = WM_USER + 100;
inline constexpr UINT CDM_SETCONTROLTEXT = CDM_FIRST + 4;
inline constexpr UINT CDM_SETDEFEXT = CDM_FIRST + 6;
inline constexpr int edt1 = 0x0480;
struct OFNOTIFYA {
  NMHDR hdr;  // hwndFrom: the dialog's window
  OPENFILENAMEA* lpOFN;
  LPSTR pszFile;  // CDN_SELCHANGE: the selected name; else null
};
using OFNOTIFY = OFNOTIFYA;
using LPOFNOTIFY = OFNOTIFYA*;

// CommDlgExtendedError answers.
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// TRUE with the chosen path(s) in lpstrFile; FALSE when cancelled (CommDlgExtendedError 0) or on a
// fault (a buffer too small for the answer: FNERR_BUFFERTOOSMALL, and the first two bytes of
// lpstrFile hold the size needed). With OFN_ALLOWMULTISELECT | OFN_EXPLORER and several files,
// lpstrFile holds the folder, then each name, each ended by a null, and one more null.
BOOL GetOpenFileName(OPENFILENAMEA* ofn);
BOOL GetSaveFileName(OPENFILENAMEA* ofn);
inline BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) { return GetOpenFileName(ofn); }
inline BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) { return GetSaveFileName(ofn); }
DWORD CommDlgExtendedError();

// The colour dialog. rgbResult: with CC_RGBINIT the colour it starts with; the chosen colour
// after OK. lpCustColors: 16 custom colours the dialog shows (and may change).
using LPCCHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
struct CHOOSECOLORA {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;
  COLORREF* lpCustColors;
  DWORD Flags;
  LPARAM lCustData;
  LPCCHOOKPROC lpfnHook;  // not called here
  LPCSTR lpTemplateName;
};
using CHOOSECOLOR = CHOOSECOLORA;
inline constexpr DWORD CC_RGBINIT = 0x0001;
inline constexpr DWORD CC_FULLOPEN = 0x0002;
inline constexpr DWORD CC_PREVENTFULLOPEN = 0x0004;
inline constexpr DWORD CC_SOLIDCOLOR = 0x0080;
inline constexpr DWORD CC_ANYCOLOR = 0x0100;
// TRUE with the chosen colour in rgbResult; FALSE when cancelled (without a display always) or for
// a record of a wrong size (CommDlgExtendedError CDERR_STRUCTSIZE).
BOOL ChooseColor(CHOOSECOLORA* cc);
inline BOOL ChooseColorA(CHOOSECOLORA* cc) { return ChooseColor(cc); }

// The shell's folder chooser.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

// The dialog's callback: (dialog window, message, message argument, callback data).
using BFFCALLBACK = int (*)(HWND hwnd, UINT message, LPARAM lParam, LPARAM data);

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_STATUSTEXT = 0x0004;
inline constexpr UINT BIF_EDITBOX = 0x0010;
inline constexpr UINT BIF_VALIDATE = 0x0020;
inline constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
inline constexpr UINT BIF_NONEWFOLDERBUTTON = 0x0200;
// Sent to the callback once the dialog is up, and when the selection changes.
inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SELCHANGED = 2;
// Sent by the callback to the dialog window.
inline constexpr UINT BFFM_SETSTATUSTEXTA = WM_USER + 100;
inline constexpr UINT BFFM_ENABLEOK = WM_USER + 101;
// wParam TRUE: lParam is a path (UTF-8 for the A form, UTF-16 for the W form) to select.
inline constexpr UINT BFFM_SETSELECTIONA = WM_USER + 102;
inline constexpr UINT BFFM_SETSELECTIONW = WM_USER + 103;
// wParam TRUE, lParam a UTF-16 folder path to open expanded.
inline constexpr UINT BFFM_SETEXPANDED = WM_USER + 106;

struct BROWSEINFOA {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;  // the item the dialog starts from; null: the whole name space
  LPSTR pszDisplayName;        // receives the chosen item's display name (MAX_PATH bytes)
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;  // handed to lpfn
  int iImage;
};
using BROWSEINFO = BROWSEINFOA;

// Shows the folder chooser: the chosen item (free it with ILFree), null when cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolder(BROWSEINFOA* info);
// The item's path into a MAX_PATH buffer; FALSE when it does not fit or the item has none.
BOOL SHGetPathFromIDList(PCIDLIST_ABSOLUTE item, LPSTR path);
// The same with the buffer's size in bytes.
BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE item, LPSTR path, DWORD size, int options);
void ILFree(PIDLIST_ABSOLUTE item);

namespace platform {

// Whether the process has a display to show windows on (DISPLAY or WAYLAND_DISPLAY set).
bool HasDisplay();

// A request as the presenter and the test answers see it.
struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = 0;
};

struct FileStep;

struct FileRequest {
  enum Kind { kOpen, kSave, kFolder } kind = kOpen;
  HWND owner = nullptr;
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;  // description, patterns (";"-separated)
  int filterIndex = 1;                                      // 1-based
  std::string initialFolder;  // lpstrInitialDir, or the folder the callback asked to open at
  std::string fileName;       // the initial file name
  std::string defaultExtension;
  DWORD flags = 0;  // OFN_* or BIF_*
  // Told of each step the user takes in the shown dialog as it happens (a folder entered, a type
  // picked, a file selected; the confirmation is the answer); may be empty.
  std::function<void(const FileStep&)> onStep;
};

// What the user does in an open or save dialog before the answer, in order; an explorer hook
// hears each (kFolder: CDN_FOLDERCHANGE, kType: CDN_TYPECHANGE with the 1-based type in `index`,
// kSelection: CDN_SELCHANGE with the name, which goes into the file name box, kOk: CDN_FILEOK
// with the path, which ends the dialog unless the hook keeps it open; an empty path confirms the
// name in the file name box, in the initial folder).
struct FileStep {
  enum Kind { kFolder, kType, kSelection, kOk } kind = kOk;
  std::string text;  // the folder, the selected name or the confirmed path
  int index = 0;
};

// The chosen files (absolute paths; several only for a multiple-selection open) or folder; none
// when cancelled. After the steps, a non-empty answer is the last confirmation (CDN_FILEOK for a
// hook; kept open there, the dialog ends cancelled).
struct FileAnswer {
  std::vector<std::string> paths;
  int filterIndex = 0;  // 0: unchanged
  std::vector<FileStep> steps;
};

// A colour dialog as the presenter and the test answers see it.
struct ColourRequest {
  HWND owner = nullptr;
  COLORREF initial = 0;  // black without CC_RGBINIT
  DWORD flags = 0;       // CC_*
};

// The toolkit layer's dialogs, used when there is a display. messageBox answers 0 when it could
// not show the box; fileDialog and colourDialog answer false when they could not show the dialog
// (either way the no-display answer is given); colourDialog sets `ok` and, with it, the colour.
struct DialogPresenter {
  int (*messageBox)(const MessageBoxRequest& request) = nullptr;
  bool (*fileDialog)(const FileRequest& request, FileAnswer& answer) = nullptr;
  bool (*colourDialog)(const ColourRequest& request, bool& ok, COLORREF& colour) = nullptr;
};
DialogPresenter SetDialogPresenter(const DialogPresenter& presenter);

// Called on the calling thread as a message box or a file or folder dialog starts, whoever
// answers it: the toolkit layer ends a mouse capture there (WM_CANCELMODE). The previous hook.
using ModalStartHook = void (*)();
ModalStartHook SetModalStartHook(ModalStartHook hook);

// The button a box without a user answers: Cancel where there is one, else No, else Abort, else OK,
// so that nothing is confirmed that nobody saw.
int CautiousAnswer(UINT type);

}  // namespace platform
