/*
 * Shows a message with buttons, an icon and optional details, and reports which button answered
 * it. CoZEBMsgBox::Show collects the texts, from its arguments or from an attached error sink, and
 * passes them to CMsgBox::ShowMessage. That turns the type bits into a request, stores it in the
 * box and tries the installed presenter, then the dialog, then the window layer's message box. The
 * dialog's handlers all work from the stored request, so it has to be complete before DoModal
 * runs. The presenter is shared by the whole process and guarded by a lock.
 */
#include "components/utils/MsgBox.h"

#include <mutex>

#include "components/utils/Guard.h"
#include "framework/base/comext/AtlExtErrorInfo.h"
#include "platform/com/Bstr.h"
#include "platform/ui/Afx.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/TestAnswers.h"

namespace krvutils {
namespace {

// Guards the object returned by Presenter(), which takes no lock itself; callers must hold this
// one while they read or replace it.
std::mutex g_presenterLock;
MsgBoxPresenter& Presenter() {
  static MsgBoxPresenter presenter;
  return presenter;
}

// Labels and results of the button sets; sets 6 to 15 show the single OK of set 0.
std::vector<MsgBoxButton> ButtonsOf(UINT set) {
  switch (set) {
    case 1: return {{"Ok", IDOK}, {"Cancel", IDCANCEL}};
    case 2: return {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}};
    case 3: return {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}};
    case 4: return {{"Yes", IDYES}, {"No", IDNO}};
    case 5: return {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}};
    default: return {{"Ok", IDOK}};
  }
}

// The controls of dialog 130.
constexpr int kMsgBoxIcon = 201;
constexpr int kMsgBoxDetails = 203;
constexpr int kMsgBoxMessage = 205;
// The three button ids are consecutive: id minus 1001 is the index into the request's buttons, so
// 1002 is button 1. The command range, the layout loops and OnButton depend on this.
constexpr int kMsgBoxLeft = 1001;
constexpr int kMsgBoxRight = 1003;
constexpr int kMsgBoxDetailsButton = 1004;

// Gives the length of a UTF-8 character from its first byte. A byte that cannot start a character
// counts as 1, so the copying loop always moves on.
size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

MsgBoxPresenter SetMsgBoxPresenter(MsgBoxPresenter presenter) {
  std::lock_guard<std::mutex> lock(g_presenterLock);
  // After the swap the parameter holds the former presenter, which goes back to the caller, who
  // can install it again later.
  std::swap(Presenter(), presenter);
  return presenter;
}

std::string MsgBoxDetailsText(const std::string& details) {
  std::string out;
  for (size_t i = 0; i < details.size();) {
    if (out.size() >= kMsgBoxDetailsLimit) break;
    if (details[i] == '\n') {
      // The line feed goes with its return even when the return is the last character kept.
      out += "\r\n";
      ++i;
      continue;
    }
    // A character cut short at the end of the input must not be read past it, so the length is
    // limited to the bytes that remain.
    const size_t n = std::min(Utf8Length(static_cast<unsigned char>(details[i])), details.size() - i);
    // With 1021 bytes kept, a three-byte character would make 1024, over the limit of 1022, so
    // copying stops before it.
    if (out.size() + n > kMsgBoxDetailsLimit) break;
    out.append(details, i, n);
    i += n;
  }
  return out;
}

bool AppendErrorDetails(const std::vector<platform::ComPtr<IErrorInfo>>& infos, std::string& details,
                        std::string* firstDescription) {
  bool found = false;
  for (const auto& info : infos) {
    std::string description, source;
    // Null entries and those whose texts cannot be read are passed over; they neither add details
    // nor count as found.
    if (!info || !AtlExt::GetErrorInfo(info.Get(), description, &source, nullptr, nullptr, nullptr)) continue;
    details += "Message from component '" + source + "' :\n" + description + "\n\n";
    if (!found && firstDescription) *firstDescription = description;
    found = true;
  }
  return found;
}

std::vector<platform::ComPtr<IErrorInfo>> ErrorInfosNewestFirst(IZEBErrorInfoSink* sink) {
  std::vector<platform::ComPtr<IErrorInfo>> infos;
  if (!sink) return infos;
  platform::ComPtr<IErrorInfo> info;
  // Any result other than S_OK, or a null entry, ends the walk.
  for (HRESULT hr = sink->GetLastErrorInfo(FALSE, &info); hr == S_OK && info; hr = sink->GetPrevErrorInfo(&info)) {
    infos.push_back(std::move(info));
    // The pointer is emptied before the loop passes its address to the next call.
    info.Reset();
  }
  return infos;
}

// Splits the type into its hexadecimal digits: the lowest picks the button set, the next the icon,
// the third the default button. For 0x134 these are set 4 (Yes, No), icon 3 (exclamation) and
// button 1, which is No.
MsgBoxRequest CMsgBox::BuildRequest(const char* message, const char* details, UINT type) const {
  MsgBoxRequest request;
  request.parent = m_parent;
  if (!m_caption.empty()) request.caption = m_caption;
  request.message = message ? message : "";
  request.details = details ? MsgBoxDetailsText(details) : std::string();
  request.type = type;
  const UINT set = type & 0x0F;
  request.buttons = ButtonsOf(set);
  request.cancelAllowed = set == 1 || set == 3 || set == 5;
  const UINT icon = (type >> 4) & 0x0F;
  request.icon = icon >= 1 && icon <= 4 ? static_cast<int>(icon) : 0;
  // The default button must be one that is shown; it then also takes the focus.
  const UINT def = (type >> 8) & 0x0F;
  // For an index past the last button, such as 2 with Yes and No, there is no default button and
  // the focus stays on button 0.
  if (def < request.buttons.size()) {
    request.defaultButton = static_cast<int>(def);
    request.focusButton = static_cast<int>(def);
  }
  return request;
}

int CMsgBox::ShowMessage(const char* message, const char* details, UINT type) {
  m_request = BuildRequest(message, details, type);
  MsgBoxPresenter presenter;
  {
    std::lock_guard<std::mutex> lock(g_presenterLock);
    // The presenter is copied under the lock and called after its release, so it may itself
    // install a presenter or open another box without a deadlock.
    presenter = Presenter();
  }
  if (presenter) return presenter(m_request);
  // A test's message box answers take the box as the window layer's; else the dialog shows
  // where it can be seen (or a test responder drives it).
  if (!platform::ScopedMessageBoxAnswer::Active() && platform::CanShowDialogs()) {
    const INT_PTR result = DoModal();
    // DoModal gives -1 when the dialog could not be created; the message box below then takes
    // over.
    if (result != -1) return static_cast<int>(result);
  }
  // The window layer's box shows the buttons of sets 0 to 5; the others have the single OK.
  UINT boxType = type;
  // Clearing the lowest digit selects set 0 and keeps the icon and default bits: 0x16 becomes
  // 0x10.
  if ((type & 0x0F) > 5) boxType &= ~0x0FU;
  std::string text = m_request.message;
  if (!m_request.details.empty()) text += "\n\n" + m_request.details;
  return ::MessageBox(m_parent, text.c_str(), m_request.caption.c_str(), boxType);
}

// ---- Dialog 130 ----

BEGIN_MESSAGE_MAP(CMsgBox, CDialog)
  ON_COMMAND_RANGE(kMsgBoxLeft, kMsgBoxRight, &CMsgBox::OnButton)
  ON_BN_CLICKED(kMsgBoxDetailsButton, &CMsgBox::OnDetails)
END_MESSAGE_MAP()

CMsgBox::CMsgBox(HWND parent) : CDialog(IDD, parent ? CWnd::FromHandle(parent) : nullptr), m_parent(parent) {}

// The order matters: Grow settles the full size first, the two heights are measured from that, and
// centring comes last so that it uses the folded height.
BOOL CMsgBox::OnInitDialog() {
  CDialog::OnInitDialog();
  m_bCancelAllowed = m_request.cancelAllowed ? TRUE : FALSE;

  // One tab stop every 10 dialog units in both fields.
  int tabStop = 10;
  SendDlgItemMessage(m_hWnd, kMsgBoxMessage, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabStop));
  SendDlgItemMessage(m_hWnd, kMsgBoxDetails, EM_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&tabStop));

  Grow();

  // The labelled buttons; the left one has the focus unless the middle or right one is the default.
  for (size_t i = 0; i < 3; ++i) {
    CWnd* button = GetDlgItem(kMsgBoxLeft + static_cast<int>(i));
    // Controls beyond the request's buttons are left as the dialog template has them.
    if (i >= m_request.buttons.size()) continue;
    button->SetWindowText(m_request.buttons[i].label.c_str());
    button->ShowWindow(SW_SHOW);
    if (static_cast<int>(i) == m_request.defaultButton) {
      button->ModifyStyle(0, BS_DEFPUSHBUTTON);
      SetDefID(kMsgBoxLeft + static_cast<UINT>(i));
    }
  }
  GotoDlgCtrl(GetDlgItem(kMsgBoxLeft + m_request.focusButton));

  static const LPCSTR kIcons[] = {nullptr, IDI_ERROR, IDI_QUESTION, IDI_WARNING, IDI_INFORMATION};
  if (m_request.icon > 0)
    SendDlgItemMessage(m_hWnd, kMsgBoxIcon, STM_SETICON,
                       reinterpret_cast<WPARAM>(LoadIcon(nullptr, kIcons[m_request.icon])), 0);
  if (!m_caption.empty()) SetWindowText(m_caption.c_str());

  // Heights: grown is expanded; collapsed ends above the details box. The dialog starts folded.
  // The window's height is its client's and whatever frame lies outside the client.
  RECT window{}, client{}, details{};
  GetWindowRect(&window);
  GetClientRect(&client);
  GetDlgItem(kMsgBoxDetails)->GetWindowRect(&details);
  ScreenToClient(&details);
  m_nExpandedHeight = window.bottom - window.top;
  // Frame height plus the top of the details box in client coordinates. With a window of 300, a
  // client area of 270 and the box at 180, the folded height is 30 + 180 = 210.
  m_nCollapsedHeight = (m_nExpandedHeight - (client.bottom - client.top)) + details.top;
  m_bExpanded = FALSE;
  SetWindowPos(nullptr, 0, 0, window.right - window.left, m_nCollapsedHeight, SWP_NOMOVE | SWP_NOZORDER);

  SetDlgItemText(kMsgBoxDetails, m_request.details.c_str());
  GetDlgItem(kMsgBoxDetailsButton)->EnableWindow(m_request.details.empty() ? FALSE : TRUE);

  CentreOnOwner();
  return FALSE;  // the focus is set
}

// Measures the message line by line, enlarges the dialog by whatever the field lacks and moves the
// controls below to match. It never shrinks the dialog.
void CMsgBox::Grow() {
  CWnd* field = GetDlgItem(kMsgBoxMessage);
  RECT fieldRect{}, leftRect{};
  field->GetWindowRect(&fieldRect);
  ScreenToClient(&fieldRect);
  GetDlgItem(kMsgBoxLeft)->GetWindowRect(&leftRect);
  ScreenToClient(&leftRect);
  // Without an icon the field starts at the left button's left edge.
  if (m_request.icon == 0) fieldRect.left = leftRect.left;

  // The lines measured with the dialog's font, tabs every 10 dialog units.
  const int tabStop = (LOWORD(GetDialogBaseUnits()) / 4) * 10;
  int widest = 0, tallest = 0, lines = 0;
  std::string shown;
  CDC* dc = field->GetDC();
  const std::string& message = m_request.message;
  // Runs until no line feed is left, so an empty message still counts as one line, and a trailing
  // line feed adds an empty one.
  for (size_t start = 0;;) {
    const size_t end = message.find('\n', start);
    const std::string line = message.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const CSize size = dc->GetTabbedTextExtent(line, 1, &tabStop);
    widest = std::max(widest, static_cast<int>(size.cx));
    tallest = std::max(tallest, static_cast<int>(size.cy));
    ++lines;
    shown += line + "\r\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  field->ReleaseDC(dc);
  field->SetWindowText(shown.c_str());

  const int fieldWidth = fieldRect.right - fieldRect.left, fieldHeight = fieldRect.bottom - fieldRect.top;
  const int dW = std::max(0, widest - fieldWidth);
  const int dH = std::max(0, lines * tallest - fieldHeight);
  if (dW != 0 || dH != 0) {
    RECT window{};
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.right - window.left + dW, window.bottom - window.top + dH,
                 SWP_NOMOVE | SWP_NOZORDER);
    fieldRect.right += dW;
    fieldRect.bottom += dH;
    // Moves a control by dx and dy and widens it by grow. The position is converted to client
    // coordinates first, because SetWindowPos places a child relative to its parent's client area.
    auto shift = [this](int id, int dx, int dy, int grow) {
      CWnd* control = GetDlgItem(id);
      RECT r{};
      control->GetWindowRect(&r);
      ScreenToClient(&r);
      control->SetWindowPos(nullptr, r.left + dx, r.top + dy, r.right - r.left + grow, r.bottom - r.top,
                            SWP_NOZORDER);
    };
    // The details box moves down and widens, the answer buttons only move down, and the details
    // button also follows the right edge.
    shift(kMsgBoxDetails, 0, dH, dW);
    if (dH != 0)
      for (int id = kMsgBoxLeft; id <= kMsgBoxRight; ++id) shift(id, 0, dH, 0);
    shift(kMsgBoxDetailsButton, dW, dH, 0);
  }
  // A message narrower than the field is centred in it.
  const int width = fieldRect.right - fieldRect.left;
  if (widest < width) {
    // Rounding down keeps the field wide enough: for 300 and a text of 201 the inset is 49, which
    // leaves 202.
    const int inset = (width - widest) / 2;
    fieldRect.left += inset;
    fieldRect.right -= inset;
  }
  field->SetWindowPos(nullptr, fieldRect.left, fieldRect.top, fieldRect.right - fieldRect.left,
                      fieldRect.bottom - fieldRect.top, SWP_NOZORDER);
}

void CMsgBox::CentreOnOwner() {
  RECT area{}, window{};
  HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  // Without an owner, or when its rectangle cannot be read, the dialog is centred in the screen's
  // work area.
  if (owner == nullptr || !::GetWindowRect(owner, &area)) SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
  GetWindowRect(&window);
  const int cx = window.right - window.left, cy = window.bottom - window.top;
  SetWindowPos(nullptr, area.left + (area.right - area.left - cx) / 2, area.top + (area.bottom - area.top - cy) / 2,
               0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CMsgBox::OnButton(UINT id) {
  const size_t index = id - kMsgBoxLeft;
  // The bounds check ignores a command from a control that has no button in the request.
  if (index < m_request.buttons.size()) EndDialog(m_request.buttons[index].result);
}

void CMsgBox::OnCancel() {
  // Escape and the close box end the dialog only where the button set has a cancel.
  if (m_bCancelAllowed) EndDialog(IDCANCEL);
}

// The label is chosen from the state before the switch: an unfolded dialog is about to fold, so
// its button must offer ">>" again.
void CMsgBox::OnDetails() {
  RECT window{};
  GetWindowRect(&window);
  SetDlgItemText(kMsgBoxDetailsButton, m_bExpanded ? "Details >>" : "Details <<");
  const int height = m_bExpanded ? m_nCollapsedHeight : m_nExpandedHeight;
  m_bExpanded = !m_bExpanded;
  // The top edge stays where it is.
  SetWindowPos(nullptr, 0, 0, window.right - window.left, height, SWP_NOMOVE | SWP_NOZORDER);
}

HRESULT CoZEBMsgBox::SetCaption(BSTR caption) {
  if (!caption) return E_INVALIDARG;
  return GuardUnexpected([&] {
    m_caption = platform::BstrToUtf8(caption);
    return S_OK;
  });
}

// Passing null detaches the sink; Show then displays the bare message when it gets no details.
HRESULT CoZEBMsgBox::AttachErrorInfoSink(IZEBErrorInfoSink* sink) {
  m_sink = sink;
  return S_OK;
}

// Details passed in take precedence, even when empty; the sink is asked only when they are null.
// S_OK stands for OK or Yes and S_FALSE for any other answer, Retry included, so callers who need
// the exact button must read the result.
HRESULT CoZEBMsgBox::Show(HWND parent, BSTR text, BSTR details, ULONG type, LONG* result) {
  if (!text) return E_INVALIDARG;
  if (!result) return E_POINTER;
  return GuardUnexpected([&] {
    CMsgBox box(parent);
    box.m_caption = m_caption;
    std::string message = platform::BstrToUtf8(text);
    int answer;
    if (details) {
      // The converted details are a temporary that lives until the end of this statement, and so
      // for as long as the box is open.
      answer = box.ShowMessage(message.c_str(), platform::BstrToUtf8(details).c_str(), type);
    } else if (m_sink) {
      std::string built, first;
      if (AppendErrorDetails(ErrorInfosNewestFirst(m_sink.Get()), built, &first)) {
        // The newest readable description joins the message itself, so it can be seen while the
        // details are folded.
        message = message.empty() ? first : message + "\n\n" + first;
      }
      answer = box.ShowMessage(message.c_str(), built.c_str(), type);
    } else {
      answer = box.ShowMessage(message.c_str(), nullptr, type);
    }
    *result = answer;
    return answer == IDOK || answer == IDYES ? S_OK : S_FALSE;
  });
}

}  // namespace krvutils
