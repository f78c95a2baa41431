// CDialog over the dialog manager, data exchange and validation, and CFileDialog.
#include "platform/ui/Dialog.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/core/Text.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Ole.h"
#include "platform/ui/UiInternal.h"

using platform::ui::FindDialogState;

// ---- CDialog ----

CDialog::CDialog() : m_hResource(platform::ModuleFromAddress(__builtin_return_address(0))) {}

// The id is kept as text, so 130 becomes "#130", the same form Create stores. The return address
// identifies the calling module, so this constructor has to stay out of line: inlined, it would
// yield the return address of the function that builds the dialog.
CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_hResource(platform::ModuleFromAddress(__builtin_return_address(0))),
      m_lpszTemplateName("#" + std::to_string(templateId)),
      m_pParentWnd(parent) {}

// A null name is stored as an empty string, because std::string must not be built from a null
// pointer.
CDialog::CDialog(LPCSTR templateName, CWnd* parent)
    : m_hResource(platform::ModuleFromAddress(__builtin_return_address(0))),
      m_lpszTemplateName(templateName ? templateName : ""),
      m_pParentWnd(parent) {}

// By the time this runs the derived part of the object is gone, so messages sent while the window
// is destroyed reach CDialog's versions of the virtual methods and no overrides. IsWindow covers a
// handle whose window has already been destroyed.
CDialog::~CDialog() {
  if (m_hWnd != nullptr && IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

// The entries point to virtual methods, so a derived class that overrides OnOK or OnCancel gets
// the command without a map entry of its own.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

bool CDialog::LoadTemplate(platform::DialogTemplate& dialog) const {
  // The failure is reported here once; DoModal turns false into -1 and Create turns it into FALSE.
  if (!platform::LoadDialogTemplate(m_hResource, m_lpszTemplateName.c_str(), dialog)) {
    std::fprintf(stderr, "dialog template %s not found\n", m_lpszTemplateName.c_str());
    return false;
  }
  return true;
}

namespace {

// MakeDialog calls this right after creating the window, before the controls exist and before
// WM_INITDIALOG. AfxDlgProc depends on that order: it finds the CDialog through the window handle.
void AttachDialog(HWND hwnd, void* context) { static_cast<CDialog*>(context)->SubclassWindow(hwnd); }

}  // namespace

// Handles WM_INITDIALOG only; FALSE for the rest lets DefDlgProc carry on with its default
// handling. The result of OnInitDialog decides whether MakeDialog sets the focus, and a window
// without a CDialog object answers TRUE to get the default focus.
INT_PTR AfxDlgProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hwnd));
  return dialog ? dialog->OnInitDialog() : TRUE;
}

// Loads the template, builds the hidden window with this object attached, then lets RunModal pump
// messages until EndDialog is called. If OnInitDialog already calls EndDialog, the loop is never
// entered and that result is returned.
INT_PTR CDialog::DoModal() {
  platform::DialogTemplate dialog;
  if (!LoadTemplate(dialog)) return -1;
  const bool visible = platform::CanShowDialogs();
  // The check comes before MakeDialog, so a dialog that cannot be shown creates no window and
  // never runs OnInitDialog.
  if (!visible && !RunsUnattended()) {
    std::fprintf(stderr, "%s: not shown (no display)\n", dialog.caption.c_str());
    return -1;
  }
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  // The last argument keeps MakeDialog from showing the window; RunModal shows it, and only if
  // visible is true.
  HWND hwnd = platform::ui::MakeDialog(m_hResource, dialog, owner, &AfxDlgProc, 0, &AttachDialog, this, false);
  if (hwnd == nullptr) return -1;
  return platform::ui::RunModal(hwnd, owner, visible);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(("#" + std::to_string(templateId)).c_str(), parent); }

BOOL CDialog::Create(LPCSTR templateName, CWnd* parent) {
  // A number made by MAKEINTRESOURCE is not a readable address, so this test must come before the
  // pointer is used as a string. MAKEINTRESOURCE(130) is stored as "#130".
  if (templateName && IS_INTRESOURCE(templateName))  // MAKEINTRESOURCE(id): the template's number
    m_lpszTemplateName = "#" + std::to_string(reinterpret_cast<ULONG_PTR>(templateName));
  else
    m_lpszTemplateName = templateName ? templateName : "";
  m_pParentWnd = parent;
  platform::DialogTemplate dialog;
  if (!LoadTemplate(dialog)) return FALSE;
  HWND owner = parent ? parent->m_hWnd : nullptr;
  // MakeDialog returns as soon as the dialog is initialized; no loop is run here, so the caller's
  // own message loop has to serve the window.
  return platform::ui::MakeDialog(m_hResource, dialog, owner, &AfxDlgProc, 0, &AttachDialog, this, true) != nullptr;
}

// Only marks the dialog as ended and hides it. RunModal destroys the window once control is back
// in its loop, so the handle is still valid after this call.
void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }
BOOL CDialog::MapDialogRect(RECT* rect) const { return ::MapDialogRect(m_hWnd, rect); }
// The tab order wraps round, so from the last tab stop the focus goes to the first.
void CDialog::NextDlgCtrl() const { ::SetFocus(GetNextDlgTabItem(m_hWnd, GetFocus(), FALSE)); }
void CDialog::PrevDlgCtrl() const { ::SetFocus(GetNextDlgTabItem(m_hWnd, GetFocus(), TRUE)); }
void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control != nullptr) ::SetFocus(control->m_hWnd);
}
// DefDlgProc stores the id, and Return then presses that button in preference to one with the
// BS_DEFPUSHBUTTON style.
void CDialog::SetDefID(UINT id) { SendMessage(DM_SETDEFID, id, 0); }

// Loads the controls from the members. TRUE lets MakeDialog focus the first tab stop; an override
// that sets the focus itself returns FALSE to keep it.
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;  // the failed control has the focus; the dialog stays
  EndDialog(IDOK);
}

// No exchange takes place, so the members keep the values they had before the user's edits.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // A dialog that holds controls takes its keys through the container manager.
  if (m_pCtrlCont != nullptr && AfxGetOccManager() != nullptr) return AfxGetOccManager()->IsDialogMessage(this, msg);
  return IsDialogMessage(m_hWnd, msg);
}

// ---- Data exchange ----

HWND CDataExchange::PrepareCtrl(int id) {
  HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  // The id is recorded for Fail, which may be called later by a DDV_ check that receives only a
  // value and no control id. Such a check must therefore directly follow the DDX_ call of its
  // control.
  m_idLastControl = id;
  m_bEditLastControl = FALSE;
  if (control == nullptr) {
    std::fprintf(stderr, "data exchange: no control %d in the dialog\n", id);
    throw CUserException();
  }
  return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND control = PrepareCtrl(id);
  // Must follow PrepareCtrl, which clears the flag.
  m_bEditLastControl = TRUE;
  return control;
}

void CDataExchange::Fail() {
  // The focus moves only when saving, but the exception is thrown in both directions, so code
  // after a call to Fail never runs.
  if (m_bSaveAndValidate && m_idLastControl != 0) {
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, m_idLastControl);
    if (control != nullptr) {
      ::SetFocus(control);
      // The range 0 to -1 selects the whole text, so the user can type over the rejected entry.
      if (m_bEditLastControl) ::SendMessage(control, EM_SETSEL, 0, -1);
    }
  }
  throw CUserException();
}

namespace {

std::string WindowText(HWND hwnd) {
  // The extra character leaves room for the terminating null; the resize then cuts the string to
  // the count actually copied.
  std::string text(static_cast<size_t>(GetWindowTextLength(hwnd)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Reads a whole number from the text in [min, max]; false when it is not one.
bool ParseInteger(const std::string& raw, long long min, long long max, long long& value) {
  const std::string text(platform::Trim(raw));
  if (text.empty()) return false;
  // strtoll sets errno on overflow but never clears it, so an old error would otherwise reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  // The end test rejects trailing characters: " 42 " is trimmed and gives 42, while "42x" stops at
  // the x and fails.
  return errno == 0 && *end == '\0' && value >= min && value <= max;
}

// One body serves the integer types: the limits of T set the accepted range. For a BYTE "256" is
// refused, and for a UINT "-1" is refused instead of wrapping to 4294967295. The variable changes
// only after the text has passed.
template <typename T>
void ExchangeInteger(CDataExchange* dx, int id, T& value, const char* prompt) {
  HWND control = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    SetWindowText(control, std::to_string(value).c_str());
    return;
  }
  long long parsed = 0;
  if (!ParseInteger(WindowText(control), std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), parsed)) {
    // The box has to come first, because Fail throws.
    AfxMessageBox(prompt, MB_ICONEXCLAMATION);
    dx->Fail();
  }
  value = static_cast<T>(parsed);
}

template <typename T>
void CheckRange(CDataExchange* dx, T value, T min, T max, const char* format) {
  // Both limits are inclusive, and nothing is checked while loading, so a member outside the range
  // is still displayed.
  if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
  const std::string text = platform::Format(format, min, max);
  AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION);
  dx->Fail();
}

bool IsComboOrList(HWND control, bool& combo) {
  char name[16];
  if (!GetClassName(control, name, sizeof name)) return false;
  // Window class names are compared without regard to case.
  combo = platform::CompareNoCase(name, WC_COMBOBOX) == 0;
  return combo || platform::CompareNoCase(name, WC_LISTBOX) == 0;
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
  HWND control = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) value = WindowText(control);
  else SetWindowText(control, value.c_str());
}

void DDX_Text(CDataExchange* dx, int id, int& value) { ExchangeInteger(dx, id, value, "Please enter an integer."); }
void DDX_Text(CDataExchange* dx, int id, short& value) { ExchangeInteger(dx, id, value, "Please enter an integer."); }
void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  ExchangeInteger(dx, id, value, "Please enter a positive integer.");
}
void DDX_Text(CDataExchange* dx, int id, BYTE& value) {
  ExchangeInteger(dx, id, value, "Please enter an integer between 0 and 255.");
}

void DDX_Text(CDataExchange* dx, int id, double& value) {
  HWND control = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    // Fifteen significant digits show 0.1 as "0.1" and not as 0.10000000000000001. A double can
    // need 17 digits, so a value may come back slightly rounded after a load and a save.
    SetWindowText(control, platform::Format("%.15g", value).c_str());
    return;
  }
  const std::string text(platform::Trim(WindowText(control)));
  char* end = nullptr;
  errno = 0;
  const double parsed = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  // The empty test must stay first: for empty text strtod is not called and end is still null. The
  // finite test refuses "inf" and "nan", which strtod accepts.
  if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(parsed)) {
    AfxMessageBox("Please enter a number.", MB_ICONEXCLAMATION);
    dx->Fail();
  }
  value = parsed;
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = static_cast<int>(SendMessage(control, BM_GETCHECK, 0, 0));
  else SendMessage(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND first = dx->PrepareCtrl(id);
  // Preset for the case that no button of the group is checked.
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND h : platform::ui::GroupMembers(first)) {
    const DWORD type = static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)) & BS_TYPEMASK;
    // Other controls in the group are passed over without being counted, so a label between two
    // radio buttons does not shift the index.
    if (type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON) continue;
    if (dx->m_bSaveAndValidate) {
      if (SendMessage(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      SendMessage(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++index;
  }
}

// An index of -1 stands for no selection in both directions: CB_GETCURSEL returns it, and
// CB_SETCURSEL clears the selection for it.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = static_cast<int>(SendMessage(control, CB_GETCURSEL, 0, 0));
  else SendMessage(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

namespace {

void ExchangeEntryString(CDataExchange* dx, int id, std::string& value, bool exact) {
  HWND control = dx->PrepareCtrl(id);
  bool combo = true;
  IsComboOrList(control, combo);
  if (dx->m_bSaveAndValidate) {
    if (combo) {
      value = WindowText(control);
    } else {
      const LRESULT i = SendMessage(control, LB_GETCURSEL, 0, 0);
      value.clear();
      if (i >= 0) {
        // The buffer takes the reported length plus the terminating null; the resize below then
        // trims it to the text actually received.
        value.assign(static_cast<size_t>(SendMessage(control, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)) + 1, '\0');
        SendMessage(control, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(value.data()));
        value.resize(std::strlen(value.c_str()));
      }
    }
    return;
  }
  const UINT find = combo ? (exact ? CB_FINDSTRINGEXACT : CB_FINDSTRING) : (exact ? LB_FINDSTRINGEXACT : LB_FINDSTRING);
  // A start index of -1 searches the list from its first entry. If nothing matches, the negative
  // result passed on below clears the selection.
  const LRESULT i = SendMessage(control, find, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.c_str()));
  SendMessage(control, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(i), 0);
  // An editable combo shows a text that is not in its list.
  if (combo && i < 0) SetWindowText(control, value.c_str());
}

}  // namespace

void DDX_CBString(CDataExchange* dx, int id, std::string& value) { ExchangeEntryString(dx, id, value, false); }
void DDX_CBStringExact(CDataExchange* dx, int id, std::string& value) { ExchangeEntryString(dx, id, value, true); }
void DDX_LBString(CDataExchange* dx, int id, std::string& value) { ExchangeEntryString(dx, id, value, false); }

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = static_cast<int>(SendMessage(control, LB_GETCURSEL, 0, 0));
  else SendMessage(control, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // Once attached, later passes skip the lookup, so m_idLastControl then still names the control
  // prepared before this one.
  if (control.m_hWnd == nullptr) {
    HWND hwnd = dx->PrepareCtrl(id);
    if (!control.SubclassWindow(hwnd)) throw CUserException();
  }
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max) {
  CheckRange(dx, value, min, max, "Please enter an integer between %d and %d.");
}
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max) {
  CheckRange(dx, value, min, max, "Please enter an integer between %u and %u.");
}
void DDV_MinMaxByte(CDataExchange* dx, BYTE value, BYTE min, BYTE max) {
  // The explicit int widens the BYTE limits to the type that %d expects.
  CheckRange<int>(dx, value, min, max, "Please enter an integer between %d and %d.");
}
void DDV_MinMaxShort(CDataExchange* dx, short value, short min, short max) {
  CheckRange<int>(dx, value, min, max, "Please enter an integer between %d and %d.");
}
void DDV_MinMaxDouble(CDataExchange* dx, const double& value, double min, double max) {
  CheckRange(dx, value, min, max, "Please enter a number between %g and %g.");
}
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count) {
  if (!dx->m_bSaveAndValidate) {
    // While loading, the limit is set on the control prepared last, so this call must follow the
    // DDX_Text of the same edit. Saving checks the length again, counted in bytes of the string.
    SendMessage(GetDlgItem(dx->m_pDlgWnd->m_hWnd, dx->m_idLastControl), EM_LIMITTEXT, static_cast<WPARAM>(count), 0);
    return;
  }
  if (static_cast<int>(value.size()) <= count) return;
  AfxMessageBox(platform::Format("Enter no more than %d characters.", count).c_str(), MB_ICONEXCLAMATION);
  dx->Fail();
}

// ---- CFileDialog ----

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExtension, LPCSTR fileName, DWORD flags, LPCSTR filter,
                         CWnd* parent)
    : m_open(openFileDialog), m_file(64 * 1024, '\0') {
  // "A|*.a|B|*.b||" becomes the record's pairs ended by nulls.
  if (filter != nullptr) {
    m_filter = filter;
    for (char& c : m_filter)
      if (c == '|') c = '\0';
    // Together with the string's own terminator this guarantees the closing double null, even for
    // a filter given without the final "||".
    m_filter.push_back('\0');
  }
  if (defaultExtension) m_defaultExtension = defaultExtension;
  // The buffer starts as all zeros and its last byte is never written, so even an overlong name
  // stays terminated.
  if (fileName) std::strncpy(m_file.data(), fileName, m_file.size() - 1);
  m_ofn.lStructSize = sizeof m_ofn;
  m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
  // The record holds pointers into this object's own buffers, so they are set only after the
  // strings above have their final content.
  m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
  m_ofn.nFilterIndex = 1;
  m_ofn.lpstrFile = m_file.data();
  m_ofn.nMaxFile = static_cast<DWORD>(m_file.size());
  m_ofn.lpstrDefExt = m_defaultExtension.empty() ? nullptr : m_defaultExtension.c_str();
  // The Explorer style separates multiple names by nulls, which is the layout GetPathNames reads.
  m_ofn.Flags = flags | OFN_EXPLORER;
}

INT_PTR CFileDialog::DoModal() {
  const BOOL ok = m_open ? GetOpenFileName(&m_ofn) : GetSaveFileName(&m_ofn);
  return ok ? IDOK : IDCANCEL;
}

// Reads the buffer as null-ended strings closed by an empty one. A single string is a full path;
// with several, the first is the folder: "/home", "a.txt", "b.txt" give "/home/a.txt" and
// "/home/b.txt".
std::vector<std::string> CFileDialog::GetPathNames() const {
  std::vector<std::string> paths;
  const char* p = m_ofn.lpstrFile;
  if (p == nullptr || *p == '\0') return paths;
  const std::string first = p;
  p += first.size() + 1;
  if (*p == '\0') return {first};
  // The root folder already ends in a slash, so none is added: "/" and "a.txt" give "/a.txt".
  for (; *p != '\0'; p += std::strlen(p) + 1) paths.push_back(first + (first == "/" ? "" : "/") + p);
  return paths;
}

std::string CFileDialog::GetPathName() const {
  // With several files chosen this is the first one, and the name, extension, title and folder
  // methods all build on it.
  const auto paths = GetPathNames();
  return paths.empty() ? std::string() : paths.front();
}

std::string CFileDialog::GetFileName() const {
  const std::string path = GetPathName();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CFileDialog::GetFileExt() const {
  const std::string name = GetFileName();
  // Only the last dot counts: "a.tar.gz" has the extension "gz" and the title "a.tar".
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string CFileDialog::GetFileTitle() const {
  const std::string name = GetFileName();
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string CFileDialog::GetFolderPath() const {
  const std::string path = GetPathName();
  const size_t slash = path.find_last_of('/');
  // For a file in the root the slash itself is kept: "/a.txt" gives "/", "/home/a.txt" gives
  // "/home".
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}
