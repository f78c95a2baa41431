// CInitScriptBase's members that feed and check the setup dialogs' edit controls and list boxes.
#include <cstdio>
#include <string>

#include "platform/ui/Afx.h"
#include "targintf/common/InitScriptBase.h"
#include "targintf/common/ZEBTargInitCmdList.h"

namespace {

// GetWindowText also writes a terminating null, so the buffer is one larger than the reported
// length: for "SET" that is 4 characters, of which resize keeps 3. A failed or empty read gives an
// empty string.
std::string InitScriptWindowText(HWND window) {
  const int length = ::GetWindowTextLength(window);
  std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  const int copied = ::GetWindowText(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

}  // namespace

void CInitScriptBase::ShowInEdit(HWND edit) {
  std::string text;
  GetText(text, TRUE);
  ::SetWindowText(edit, text.c_str());
}

BOOL CInitScriptBase::FillListBox(HWND listBox) {
  // Fetched before the list box is emptied, so that a faulty script does not cost the user the
  // strings on display.
  CZEBTargInitCmdList* list = GetCmdList();
  if (list == nullptr) return FALSE;
  ::SendMessage(listBox, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < list->GetSize(); ++i) {
    std::string text;
    // A command whose text cannot be given is left out, so list box rows and command indexes need
    // not match.
    if (list->GetCmdText(i, text, FALSE))
      ::SendMessage(listBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  return TRUE;
}

BOOL CInitScriptBase::CheckEditText(HWND edit, std::string& message) {
  // The edit's text replaces the item's content even when the check then fails.
  const BOOL accepted = SetText(InitScriptWindowText(edit), TRUE);
  int line = -1;
  std::string reason;
  if (IsCmdListMode()) {
    if (accepted) {
      message = "No errors found";
      return TRUE;
    }
    CZEBTargInitCmdList& list = GetInitCmdList();
    // Without an error code there is no reason to show, so message stays as the caller passed it.
    if (list.GetLastError() == 0) return FALSE;
    // The lines before the faulty one were all taken.
    line = list.GetSize();
    reason = list.GetLastErrorText();
  } else {
    int errors = 0;
    if (CheckScript(errors)) {
      message = "No errors found";
      return TRUE;
    }
    line = FindErrorLine(-1, &reason);
    if (line < 0) return FALSE;
  }
  // The selection runs from the start of the faulty line to the start of the next. For the last
  // line the second query gives -1, which EM_SETSEL takes as the end of the text.
  const LRESULT start = ::SendMessage(edit, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
  const LRESULT end = ::SendMessage(edit, EM_LINEINDEX, static_cast<WPARAM>(line + 1), 0);
  ::SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(start), end);
  ::SendMessage(edit, EM_SCROLLCARET, 0, 0);
  // The caret may sit at the start of the following line, so scrolling to it can leave the faulty
  // line just above the view.
  if (line < static_cast<int>(::SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0)))
    ::SendMessage(edit, EM_LINESCROLL, 0, -1);
  char text[512];
  std::snprintf(text, sizeof text, "Line %d: %s", line + 1, reason.c_str());
  message = text;
  return FALSE;
}

BOOL CInitScriptBase::CheckListBox(HWND listBox, std::string& text) {
  CZEBTargInitCmdList& list = GetInitCmdList();
  // The old commands go first; after a refusal the list holds the entries before the refused one.
  list.RemoveAll();
  const int count = static_cast<int>(::SendMessage(listBox, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const int length = static_cast<int>(::SendMessage(listBox, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
    std::string entry(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    const int copied = static_cast<int>(
        ::SendMessage(listBox, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry.data())));
    entry.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    if (!list.AddCmdText(entry.c_str())) {
      ::SendMessage(listBox, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      text = entry;
      return FALSE;
    }
  }
  return TRUE;
}
