// Message boxes and the common dialogs: the test answers, the presenter slot and the no-display
// answers.
#include "platform/win/CommonDialogs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/core/HResult.h"
#include "platform/core/LittleEndian.h"
#include "platform/core/Text.h"
#include "platform/win/Styles.h"
#include "platform/win/TestAnswers.h"
#include "platform/win/Window.h"

// Turns Win32-style calls for message boxes, beeps and file, colour and folder dialogs into
// requests that something else answers; no dialog is drawn here. A request goes to the innermost
// test answer in scope, else to the installed presenter when a display exists; with neither, a
// dialog counts as cancelled and a message box goes to stderr with a cautious reply. File dialogs
// also play the caller's explorer hook against a hidden window before the result is written back.
// g_lock guards the presenter and the test pointers and is released before an answer callback
// runs. An item list is just the chosen folder's path.
struct ITEMIDLIST {
  std::string path;
};

namespace {

// Not recursive: a callback that opens another dialog while this is held would deadlock, so
// callers copy what they need and unlock first.
std::mutex g_lock;
platform::DialogPresenter g_presenter;
// The four test pointers are borrowed, not owned. Each names the innermost live scope object,
// which remembers the one it displaced.
platform::ScopedMessageBoxAnswer* g_boxAnswer = nullptr;
platform::ScopedFileAnswer* g_fileAnswer = nullptr;
platform::ScopedColourAnswer* g_colourAnswer = nullptr;
platform::ScopedBeepCounter* g_beepCounter = nullptr;
// Per thread, so a failed dialog on one thread does not change what CommDlgExtendedError reports
// on another.
thread_local DWORD t_dialogError = 0;
std::atomic<platform::ModalStartHook> g_modalStart{nullptr};

// Called at the start of each dialog entry point, before arguments are checked or an answer is
// looked up, so the hook also hears calls that then fail. The pointer is loaded once, so a
// concurrent change cannot turn it null between the test and the call.
void ModalStarts() {
  if (platform::ModalStartHook hook = g_modalStart.load()) hook();
}

// Returns a copy taken under the lock, so the presenter's functions can run for as long as a
// dialog is up without holding g_lock.
platform::DialogPresenter Presenter() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_presenter;
}

// Asks the test answer, else the presenter when there is a display; false: nobody could show it.
bool AskForFiles(const platform::FileRequest& request, platform::FileAnswer& answer) {
  {
    // A unique_lock rather than a lock_guard, because it has to be released before the end of the
    // block when a responder is found.
    std::unique_lock<std::mutex> lock(g_lock);
    if (g_fileAnswer != nullptr) {
      platform::ScopedFileAnswer* responder = g_fileAnswer;
      lock.unlock();  // a responder may show boxes itself
      answer = responder->Answer(request);
      return true;
    }
  }
  const platform::DialogPresenter presenter = Presenter();
  // A presenter that returns false is treated the same as having none: the caller sees a cancelled
  // dialog.
  return presenter.fileDialog != nullptr && platform::HasDisplay() && presenter.fileDialog(request, answer);
}

// Lets the entry points give up before they run the caller's hook or callback, which would
// otherwise be told about a dialog that can't appear.
bool NobodyToAsk() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_fileAnswer == nullptr && (g_presenter.fileDialog == nullptr || !platform::HasDisplay());
}

// The pairs of an OPENFILENAME filter: texts ended by nulls, the list ended by an empty text.
std::vector<std::pair<std::string, std::string>> ParseFilter(LPCSTR filter) {
  // For example "Text\0*.txt\0All\0*.*\0\0" gives (Text, *.txt) and (All, *.*); the empty text
  // after the last pattern stops the loop. A null filter gives no pairs.
  std::vector<std::pair<std::string, std::string>> pairs;
  if (filter == nullptr) return pairs;
  while (*filter != '\0') {
    std::string description = filter;
    filter += description.size() + 1;
    std::string patterns = filter;
    // With "Text\0\0" the patterns are empty, so the pair (Text, empty) is kept and the loop ends
    // there. Stepping over another null would read past the end of the list.
    const bool last = patterns.empty();  // a description without patterns ends the list
    filter += patterns.size() + (last ? 0 : 1);
    pairs.emplace_back(std::move(description), std::move(patterns));
    if (last) break;
  }
  return pairs;
}

// Index of the first character after the last slash: 3 for "/d/a.txt", 0 for a bare name, and the
// full length for a path that ends in a slash.
size_t NameStart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// An explorer hook's side of one dialog: a window of the dialog for the hook's answers, and the
// notifications.
class ExplorerHook {
 public:
  ExplorerHook(OPENFILENAMEA* ofn, std::string defaultExtension, const std::string& fileName)
      : m_ofn(ofn), m_defaultExtension(std::move(defaultExtension)) {
    // Without both flags and a hook function m_window stays null, which turns Notify into a no-op
    // and makes Confirm accept any path.
    if (!(ofn->Flags & OFN_ENABLEHOOK) || !(ofn->Flags & OFN_EXPLORER) || ofn->lpfnHook == nullptr) return;
    // Registered once for the process; the outcome is remembered, so after a failure later dialogs
    // run unhooked as well.
    static const bool registered = [] {
      WNDCLASSA wc{};
      wc.lpfnWndProc = &DialogProc;
      wc.lpszClassName = kClassName;
      WNDCLASSA box{};
      box.lpfnWndProc = &DefWindowProc;
      box.lpszClassName = kNameBoxClass;
      return RegisterClass(&wc) != 0 && RegisterClass(&box) != 0;
    }();
    if (!registered) return;
    m_window = CreateWindowEx(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (m_window == nullptr) return;
    // Set after creation, so DialogProc finds a null pointer for messages sent while the window is
    // being created and must test for it.
    SetWindowLongPtr(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The box gets the control id edt1 and the name without its folder. It has to exist before
    // WM_INITDIALOG below, because the hook may already set its text from there.
    m_nameBox = CreateWindowEx(0, kNameBoxClass, fileName.substr(NameStart(fileName)).c_str(), WS_CHILD, 0, 0, 0, 0,
                               m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(edt1)), nullptr, nullptr);
    ofn->lpfnHook(m_window, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(ofn));
    Notify(CDN_INITDONE);
  }
  // Destroying the dialog window takes its child name box with it.
  ~ExplorerHook() {
    if (m_window != nullptr) DestroyWindow(m_window);
  }
  ExplorerHook(const ExplorerHook&) = delete;
  ExplorerHook& operator=(const ExplorerHook&) = delete;
  bool Hooked() const { return m_window != nullptr; }
  // The extension the hook last set (CDM_SETDEFEXT), else the record's.
  const std::string& DefaultExtension() const { return m_defaultExtension; }

  // The hook's DWLP_MSGRESULT after the notification.
  LONG_PTR Notify(UINT code, LPSTR file = nullptr) {
    if (m_window == nullptr) return 0;
    // Cleared first, so a hook that sets no result counts as answering 0 and not with the value
    // left by the previous notification.
    SetWindowLongPtr(m_window, DWLP_MSGRESULT, 0);
    OFNOTIFYA notice{};
    notice.hdr.hwndFrom = m_window;
    notice.hdr.code = code;
    notice.lpOFN = m_ofn;
    notice.pszFile = file;
    m_ofn->lpfnHook(m_window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice));
    // The hook may have destroyed the window during the call; the result then reads as 0.
    return IsWindow(m_window) ? GetWindowLongPtr(m_window, DWLP_MSGRESULT) : 0;
  }
  // CDN_FILEOK with the path in lpstrFile (as far as it fits); true when the hook lets it end.
  bool Confirm(const std::string& path) {
    if (m_window == nullptr) return true;
    if (m_ofn->lpstrFile != nullptr && m_ofn->nMaxFile > 0) {
      // One byte is held back for the terminating null. A longer path is cut here, while the
      // caller still keeps the full one.
      const size_t n = platform::Utf8FitLength(path, m_ofn->nMaxFile - 1);
      std::memcpy(m_ofn->lpstrFile, path.data(), n);
      m_ofn->lpstrFile[n] = '\0';
    }
    // A nonzero result from the hook means it refuses the file and the dialog should stay open.
    return Notify(CDN_FILEOK) == 0;
  }
  // One step of the user's (the hook's notification); a confirmation: the path the hook accepted,
  // else empty.
  std::string Step(const platform::FileStep& step) {
    // A copy, because the notification takes a writable pointer and the step is const.
    std::string text = step.text;
    switch (step.kind) {
      case platform::FileStep::kFolder:
        Notify(CDN_FOLDERCHANGE);
        break;
      case platform::FileStep::kType:
        // Index 0 leaves the record's current filter as it was. The record is updated before the
        // notification so the hook reads the new type.
        if (step.index > 0) m_ofn->nFilterIndex = static_cast<DWORD>(step.index);
        Notify(CDN_TYPECHANGE);
        break;
      case platform::FileStep::kSelection:
        // The box is filled before the hook is told, so a hook that answers by replacing the text
        // has the last word, and a later kOk without text picks that up.
        if (m_nameBox != nullptr) SetWindowText(m_nameBox, text.c_str());
        Notify(CDN_SELCHANGE, text.data());
        break;
      case platform::FileStep::kOk:
        // A confirmation without its own path uses whatever the name box holds now, including text
        // the hook put there.
        if (text.empty()) text = NameBoxPath();
        if (!text.empty() && Confirm(text)) return text;
        break;
    }
    return std::string();
  }
  // Plays the user's steps; the path of a confirmation the hook accepted, else empty.
  std::string Play(const std::vector<platform::FileStep>& steps) {
    // A refused confirmation yields an empty string, so the remaining steps are still played, as
    // when a user tries again.
    for (const platform::FileStep& step : steps)
      if (std::string confirmed = Step(step); !confirmed.empty()) return confirmed;
    return std::string();
  }

 private:
  static constexpr const char* kClassName = "KrvExplorerHookDialog";
  static constexpr const char* kNameBoxClass = "KrvExplorerHookNameBox";

  // What the hook sends to the dialog's window.
  static LRESULT DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until the constructor has stored the object.
    auto* self = reinterpret_cast<ExplorerHook*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (self != nullptr && message == CDM_SETDEFEXT) {
      const char* ext = reinterpret_cast<const char*>(lParam);
      // A null extension clears the default, after which RunFileDialog appends nothing.
      self->m_defaultExtension = ext != nullptr ? ext : "";
      return 0;
    }
    if (message == CDM_SETCONTROLTEXT) {
      // An id without a control is ignored; the message still counts as handled.
      if (HWND control = GetDlgItem(hwnd, static_cast<int>(wParam)))
        SetWindowText(control, reinterpret_cast<const char*>(lParam));
      return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
  }

  // The name in the file name box, in the initial folder when it is not a path of its own.
  std::string NameBoxPath() const {
    if (m_nameBox == nullptr) return std::string();
    // One extra character makes room for the null that GetWindowText writes; the resize below then
    // drops it.
    std::string name(static_cast<size_t>(GetWindowTextLength(m_nameBox)) + 1, '\0');
    name.resize(static_cast<size_t>(GetWindowText(m_nameBox, name.data(), static_cast<int>(name.size()))));
    if (name.empty() || name.front() == '/' || m_ofn->lpstrInitialDir == nullptr || *m_ofn->lpstrInitialDir == '\0')
      return name;
    // With the initial folder "/home/docs", "a.txt" becomes "/home/docs/a.txt", while "/tmp/a.txt"
    // was returned unchanged above. The slash is added only if the folder lacks one.
    std::string folder = m_ofn->lpstrInitialDir;
    if (folder.back() != '/') folder.push_back('/');
    return folder + name;
  }

  // The caller's record, borrowed for the length of the dialog and written to by Confirm and Step.
  OPENFILENAMEA* m_ofn;
  std::string m_defaultExtension;
  // Null means no hook is in play; the other methods test this instead of the flags.
  HWND m_window = nullptr;
  HWND m_nameBox = nullptr;
};

// Tells RunFileDialog whether a refused answer came from a test, which can't be asked again
// usefully.
bool TestAnswerInPlace() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_fileAnswer != nullptr;
}

BOOL RunFileDialog(OPENFILENAMEA* ofn, platform::FileRequest::Kind kind) {
  // Reset on entry, so a FALSE return with error 0 means cancelled, while a nonzero code means the
  // call failed.
  t_dialogError = 0;
  ModalStarts();
  if (ofn == nullptr || ofn->lStructSize == 0) {
    t_dialogError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (NobodyToAsk()) return FALSE;  // no display: cancelled
  platform::FileRequest request;
  request.kind = kind;
  request.owner = ofn->hwndOwner;
  request.title = ofn->lpstrTitle ? ofn->lpstrTitle : "";
  request.filters = ParseFilter(ofn->lpstrFilter);
  // The index is 1-based; 0 is passed on as the first filter.
  request.filterIndex = ofn->nFilterIndex == 0 ? 1 : static_cast<int>(ofn->nFilterIndex);
  request.initialFolder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
  if (ofn->lpstrFile != nullptr && ofn->nMaxFile > 0)
    request.fileName.assign(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  request.defaultExtension = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
  request.flags = ofn->Flags;
  // Built after the request has copied the caller's file name, since the hook can overwrite that
  // buffer. Its destructor removes the hidden window on each way out of this function.
  ExplorerHook hook(ofn, request.defaultExtension, request.fileName);
  // The shown dialog's steps reach the hook as the user takes them.
  if (hook.Hooked()) {
    request.onStep = [&hook](const platform::FileStep& step) {
      // kOk is left out because the loop below confirms the final path itself; passing it on here
      // would send CDN_FILEOK twice.
      if (step.kind != platform::FileStep::kOk) hook.Step(step);
    };
  }
  platform::FileAnswer answer;
  // Each round asks for an answer and leaves the loop with at least one path in it, which the code
  // below relies on. Another round happens only when the hook refuses a presenter's path.
  for (;;) {
    if (!AskForFiles(request, answer)) return FALSE;
    if (!hook.Hooked()) {
      if (answer.paths.empty()) return FALSE;
      break;
    }
    // Scripted steps come first. A path they confirm replaces the whole answer, and the plain
    // paths are then neither confirmed nor used.
    const std::string confirmed = hook.Play(answer.steps);
    if (!confirmed.empty()) {
      answer.paths = {confirmed};
      break;
    }
    if (answer.paths.empty()) return FALSE;
    // The hook is shown just the first path, even if several were chosen.
    if (hook.Confirm(answer.paths.front())) break;
    // Kept open: the toolkit's dialog comes up again; a test answer's script has ended.
    if (TestAnswerInPlace()) return FALSE;
    // Confirm left the refused path in the caller's buffer, so it is emptied before the dialog is
    // shown again.
    if (ofn->lpstrFile != nullptr && ofn->nMaxFile > 0) ofn->lpstrFile[0] = '\0';
  }

  // Read only now, because the hook may have changed the extension at any point up to its last
  // notification.
  request.defaultExtension = hook.DefaultExtension();
  std::vector<std::string> paths = answer.paths;
  const bool multiple = paths.size() > 1 && (ofn->Flags & OFN_ALLOWMULTISELECT);
  // Without OFN_ALLOWMULTISELECT extra paths are dropped and the first one wins.
  if (!multiple) paths.resize(1);
  for (auto& path : paths) {
    // The dot is searched for in the name alone: with "txt", "/a.b/file" becomes "/a.b/file.txt",
    // and "/a.b/file.c" stays as it is.
    if (!request.defaultExtension.empty() && path.find('.', NameStart(path)) == std::string::npos)
      path += "." + request.defaultExtension;
  }
  // The text that goes back: one path, or the folder and the names, each ended by a null.
  std::string out;
  WORD nameOffset = 0;
  if (multiple) {
    // The folder is taken from the first path. For "/d/a.txt" and "/d/b.txt" the text is "/d",
    // "a.txt", "b.txt", each with its null, and nameOffset is 3. A file directly in the root gives
    // an empty folder, written as "/".
    const std::string folder = paths[0].substr(0, NameStart(paths[0]) > 0 ? NameStart(paths[0]) - 1 : 0);
    out = folder.empty() ? "/" : folder;
    out.push_back('\0');
    nameOffset = static_cast<WORD>(std::min<size_t>(out.size(), 0xFFFF));
    for (const auto& path : paths) {
      out += path.substr(NameStart(path));
      out.push_back('\0');
    }
  } else {
    out = paths[0];
    nameOffset = static_cast<WORD>(std::min<size_t>(NameStart(out), 0xFFFF));
  }
  // For one path this is its terminator; for several it is the second null that ends the list.
  // Either way it is counted in the size: 16 bytes for the two-file example.
  out.push_back('\0');
  if (ofn->lpstrFile == nullptr || out.size() > ofn->nMaxFile) {
    // Too small a buffer gets the needed size, nulls included and capped at 0xFFFF, in its first
    // two bytes, so the caller can allocate and retry. That takes at least two bytes of room.
    if (ofn->lpstrFile != nullptr && ofn->nMaxFile >= 2)
      platform::PutLE<WORD>(reinterpret_cast<BYTE*>(ofn->lpstrFile),
                            static_cast<WORD>(std::min<size_t>(out.size(), 0xFFFF)));
    t_dialogError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::memcpy(ofn->lpstrFile, out.data(), out.size());
  ofn->nFileOffset = nameOffset;
  ofn->nFileExtension = 0;
  ofn->Flags &= ~OFN_EXTENSIONDIFFERENT;
  if (!multiple) {
    const std::string name = paths[0].substr(nameOffset);
    const size_t dot = name.find_last_of('.');
    // Offset of the character after the last dot: "/d/a.txt" has its name at 3 and the dot at 1
    // within it, giving 5. Without a dot it points at the terminating null.
    ofn->nFileExtension = static_cast<WORD>(
        std::min<size_t>(dot == std::string::npos ? paths[0].size() : nameOffset + dot + 1, 0xFFFF));
    // The comparison ignores case, so "A.TXT" with the default "txt" doesn't set the flag.
    if (!request.defaultExtension.empty() &&
        (dot == std::string::npos || platform::CompareNoCase(name.substr(dot + 1), request.defaultExtension) != 0))
      ofn->Flags |= OFN_EXTENSIONDIFFERENT;
    if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0) {
      const size_t n = platform::Utf8FitLength(name, ofn->nMaxFileTitle - 1);
      std::memcpy(ofn->lpstrFileTitle, name.data(), n);
      ofn->lpstrFileTitle[n] = '\0';
    }
  }
  // An index of 0 means the answer names no filter, which keeps one that a kType step may have
  // stored in the record.
  if (answer.filterIndex > 0) ofn->nFilterIndex = static_cast<DWORD>(answer.filterIndex);
  return TRUE;
}

// The folder dialog's window while the callback runs: it takes what the callback sends.
thread_local platform::FileRequest* t_folderRequest = nullptr;

// Handles selection messages only when wParam is nonzero, which marks lParam as a string rather
// than an item list. The text goes straight into the pending request as its initial folder.
LRESULT FolderDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (t_folderRequest != nullptr && wParam != 0 && lParam != 0) {
    if (message == BFFM_SETEXPANDED || message == BFFM_SETSELECTIONW) {
      t_folderRequest->initialFolder = platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(lParam));
      return TRUE;
    }
    if (message == BFFM_SETSELECTIONA) {
      t_folderRequest->initialFolder = reinterpret_cast<const char*>(lParam);
      return TRUE;
    }
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Runs the caller's callback before the real dialog is asked for. Its window lives just for this
// one BFFM_INITIALIZED call; what the callback selects survives in the request. info.lpfn must not
// be null.
void RunFolderCallback(BROWSEINFOA& info, platform::FileRequest& request) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &FolderDialogProc;
    wc.lpszClassName = "KrvFolderDialog";
    RegisterClass(&wc);
  });
  HWND dialog = CreateWindowEx(0, "KrvFolderDialog", request.title.c_str(), WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, nullptr, nullptr);
  // Saved and restored because the callback may open another folder dialog on this thread, which
  // would otherwise leave the pointer on the inner request.
  platform::FileRequest* outer = t_folderRequest;
  t_folderRequest = &request;
  info.lpfn(dialog, BFFM_INITIALIZED, 0, info.lParam);
  t_folderRequest = outer;
  DestroyWindow(dialog);
}

}  // namespace

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  ModalStarts();
  platform::MessageBoxRequest request{owner, text ? text : "", caption ? caption : "Error", type};
  {
    std::unique_lock<std::mutex> lock(g_lock);
    if (g_boxAnswer != nullptr) {
      platform::ScopedMessageBoxAnswer* responder = g_boxAnswer;
      // The responder may itself open a message box, which takes g_lock again.
      lock.unlock();
      return responder->Answer(request);
    }
  }
  const platform::DialogPresenter presenter = Presenter();
  if (presenter.messageBox != nullptr && platform::HasDisplay()) {
    // 0 from the presenter means the box wasn't shown, so the stderr fallback below still applies.
    if (const int answer = presenter.messageBox(request); answer != 0) return answer;
  }
  std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
  return platform::CautiousAnswer(type);
}

BOOL MessageBeep(UINT type) {
  // No sound is played: a test's counter hears it.
  std::lock_guard<std::mutex> lock(g_lock);
  // Heard takes the counter's own lock while g_lock is held. The order is g_lock first, so a
  // counter's method must not take g_lock while holding its own.
  if (g_beepCounter != nullptr) g_beepCounter->Heard(type);
  return TRUE;
}

BOOL ChooseColor(CHOOSECOLORA* cc) {
  t_dialogError = 0;
  ModalStarts();
  if (cc == nullptr || cc->lStructSize != sizeof(CHOOSECOLORA)) {
    t_dialogError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  platform::ColourRequest request;
  request.owner = cc->hwndOwner;
  // rgbResult is an input only with CC_RGBINIT; otherwise the dialog starts from colour 0.
  request.initial = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : 0;
  request.flags = cc->Flags;
  bool ok = false;
  COLORREF colour = request.initial;
  platform::ScopedColourAnswer* responder = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    responder = g_colourAnswer;
  }
  if (responder != nullptr) {
    ok = responder->Answer(request, colour);
  } else {
    const platform::DialogPresenter presenter = Presenter();
    // If the presenter fails, ok is forced to false, whatever it wrote there.
    if (presenter.colourDialog == nullptr || !platform::HasDisplay() || !presenter.colourDialog(request, ok, colour))
      ok = false;  // nobody to ask: cancelled
  }
  if (!ok) return FALSE;
  // Written only on success, so a cancelled dialog leaves the caller's colour alone.
  cc->rgbResult = colour;
  return TRUE;
}

BOOL GetOpenFileName(OPENFILENAMEA* ofn) { return RunFileDialog(ofn, platform::FileRequest::kOpen); }
BOOL GetSaveFileName(OPENFILENAMEA* ofn) { return RunFileDialog(ofn, platform::FileRequest::kSave); }
// Reports on this thread's last file or colour dialog; message boxes and the folder dialog don't
// touch the value.
DWORD CommDlgExtendedError() { return t_dialogError; }

// Returns null on cancel. Otherwise the caller owns the item and gives it back through ILFree.
PIDLIST_ABSOLUTE SHBrowseForFolder(BROWSEINFOA* info) {
  ModalStarts();
  if (info == nullptr || NobodyToAsk()) return nullptr;
  platform::FileRequest request;
  request.kind = platform::FileRequest::kFolder;
  request.owner = info->hwndOwner;
  request.title = info->lpszTitle ? info->lpszTitle : "";
  request.flags = info->ulFlags;
  // Must come before AskForFiles, so that the folder the callback selects is part of the request.
  if (info->lpfn != nullptr) RunFolderCallback(*info, request);
  platform::FileAnswer answer;
  if (!AskForFiles(request, answer) || answer.paths.empty() || answer.paths[0].empty()) return nullptr;
  auto* item = new ITEMIDLIST{answer.paths[0]};
  if (info->pszDisplayName != nullptr) {
    std::string name = item->path.substr(NameStart(item->path));
    // A path ending in a slash, such as "/", has no last name, so the whole path is shown instead.
    if (name.empty()) name = item->path;
    // pszDisplayName carries no size; the caller's buffer is taken to hold MAX_PATH bytes.
    const size_t n = platform::Utf8FitLength(name, MAX_PATH - 1);
    std::memcpy(info->pszDisplayName, name.data(), n);
    info->pszDisplayName[n] = '\0';
  }
  return item;
}

BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE item, LPSTR path, DWORD size, int) {
  // Emptied first, so a caller that ignores a FALSE return still reads a valid, empty string.
  if (path != nullptr && size > 0) *path = '\0';
  if (item == nullptr || path == nullptr || item->path.size() + 1 > size) return FALSE;
  std::memcpy(path, item->path.c_str(), item->path.size() + 1);
  return TRUE;
}

// The path buffer must hold at least MAX_PATH bytes, as no size is passed.
BOOL SHGetPathFromIDList(PCIDLIST_ABSOLUTE item, LPSTR path) { return SHGetPathFromIDListEx(item, path, MAX_PATH, 0); }

void ILFree(PIDLIST_ABSOLUTE item) { delete item; }

namespace platform {

// A variable that is set but empty counts as no display. The environment is read on each call, so
// a change takes effect at once.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// Hands back the previous hook so that the caller can restore it later.
ModalStartHook SetModalStartHook(ModalStartHook hook) { return g_modalStart.exchange(hook); }

DialogPresenter SetDialogPresenter(const DialogPresenter& presenter) {
  std::lock_guard<std::mutex> lock(g_lock);
  const DialogPresenter previous = g_presenter;
  g_presenter = presenter;
  return previous;
}

// Picks the least committing button the box has. The mask strips icon and default-button bits, so
// MB_YESNO with a question icon still gives IDNO. Types not listed, MB_OK among them, give IDOK.
int CautiousAnswer(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: case MB_YESNOCANCEL: case MB_RETRYCANCEL: case MB_CANCELTRYCONTINUE: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
  }
}

ScopedMessageBoxAnswer::ScopedMessageBoxAnswer(int answer)
    : ScopedMessageBoxAnswer([answer](const MessageBoxRequest&) { return answer; }) {}

// Puts this object on top of the chain. Scopes have to end in reverse order of creation, since
// each holds a plain pointer to the one before.
ScopedMessageBoxAnswer::ScopedMessageBoxAnswer(std::function<int(const MessageBoxRequest&)> answer)
    : m_answer(std::move(answer)) {
  std::lock_guard<std::mutex> lock(g_lock);
  m_previous = g_boxAnswer;
  g_boxAnswer = this;
}

ScopedMessageBoxAnswer::~ScopedMessageBoxAnswer() {
  std::lock_guard<std::mutex> lock(g_lock);
  // Restores the outer answer only if this one is still on top, so a newer answer isn't displaced.
  if (g_boxAnswer == this) g_boxAnswer = m_previous;
}

bool ScopedMessageBoxAnswer::Active() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_boxAnswer != nullptr;
}

std::vector<MessageBoxRequest> ScopedMessageBoxAnswer::Requests() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_requests;
}

int ScopedMessageBoxAnswer::Answer(const MessageBoxRequest& request) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Recorded before the answer is computed, and m_lock is released in between, so the answer
    // function can call Requests() or open a nested box.
    m_requests.push_back(request);
  }
  return m_answer(request);
}

ScopedBeepCounter::ScopedBeepCounter() {
  std::lock_guard<std::mutex> lock(g_lock);
  m_previous = g_beepCounter;
  g_beepCounter = this;
}

ScopedBeepCounter::~ScopedBeepCounter() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_beepCounter == this) g_beepCounter = m_previous;
}

size_t ScopedBeepCounter::Count() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_types.size();
}

std::vector<UINT> ScopedBeepCounter::Types() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_types;
}

void ScopedBeepCounter::Heard(UINT type) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_types.push_back(type);
}

// Gives the same paths to each request, with filter index 0 (keep the caller's) and no steps. An
// empty list acts as a cancel.
ScopedFileAnswer::ScopedFileAnswer(std::vector<std::string> paths)
    : ScopedFileAnswer([paths = std::move(paths)](const FileRequest&) { return FileAnswer{paths, 0, {}}; }) {}

// The steps are played to the explorer hook if there is one; the paths serve when no step was
// confirmed, or when the call has no hook.
ScopedFileAnswer::ScopedFileAnswer(std::vector<FileStep> steps, std::vector<std::string> paths)
    : ScopedFileAnswer([steps = std::move(steps), paths = std::move(paths)](const FileRequest&) {
        return FileAnswer{paths, 0, steps};
      }) {}

ScopedFileAnswer::ScopedFileAnswer(std::function<FileAnswer(const FileRequest&)> answer)
    : m_answer(std::move(answer)) {
  std::lock_guard<std::mutex> lock(g_lock);
  m_previous = g_fileAnswer;
  g_fileAnswer = this;
}

ScopedFileAnswer::~ScopedFileAnswer() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_fileAnswer == this) g_fileAnswer = m_previous;
}

ScopedColourAnswer::ScopedColourAnswer(bool ok, COLORREF colour) : m_ok(ok), m_colour(colour) {
  std::lock_guard<std::mutex> lock(g_lock);
  m_previous = g_colourAnswer;
  g_colourAnswer = this;
}

ScopedColourAnswer::~ScopedColourAnswer() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_colourAnswer == this) g_colourAnswer = m_previous;
}

std::vector<ColourRequest> ScopedColourAnswer::Requests() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_requests;
}

// Holding m_lock throughout is fine here because no outside function is called. On a cancel the
// colour is left as the caller passed it.
bool ScopedColourAnswer::Answer(const ColourRequest& request, COLORREF& colour) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_requests.push_back(request);
  if (m_ok) colour = m_colour;
  return m_ok;
}

std::vector<FileRequest> ScopedFileAnswer::Requests() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_requests;
}

FileAnswer ScopedFileAnswer::Answer(const FileRequest& request) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_requests.push_back(request);
  }
  // Called without m_lock, so the function may look at Requests() or open another dialog.
  return m_answer(request);
}

}  // namespace platform
