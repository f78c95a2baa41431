#include "components/utils/MsgBox.h"

#include <mutex>

#include "components/utils/Guard.h"
#include "framework/base/AtlExtErrorInfo.h"
#include "platform/com/Bstr.h"
#include "platform/win/CommonDialogs.h"

namespace krvutils {
namespace {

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
    const size_t n = std::min(Utf8Length(static_cast<unsigned char>(details[i])), details.size() - i);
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
  for (HRESULT hr = sink->GetLastErrorInfo(FALSE, &info); hr == S_OK && info; hr = sink->GetPrevErrorInfo(&info)) {
    infos.push_back(std::move(info));
    info.Reset();
  }
  return infos;
}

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
  if (def < request.buttons.size()) {
    request.defaultButton = static_cast<int>(def);
    request.focusButton = static_cast<int>(def);
  }
  return request;
}

int CMsgBox::ShowMessage(const char* message, const char* details, UINT type) {
  const MsgBoxRequest request = BuildRequest(message, details, type);
  MsgBoxPresenter presenter;
  {
    std::lock_guard<std::mutex> lock(g_presenterLock);
    presenter = Presenter();
  }
  if (presenter) return presenter(request);
  // The window layer's box shows the buttons of sets 0 to 5; the others have the single OK.
  UINT boxType = type;
  if ((type & 0x0F) > 5) boxType &= ~0x0FU;
  std::string text = request.message;
  if (!request.details.empty()) text += "\n\n" + request.details;
  return ::MessageBox(m_parent, text.c_str(), request.caption.c_str(), boxType);
}

HRESULT CoZEBMsgBox::SetCaption(BSTR caption) {
  if (!caption) return E_INVALIDARG;
  return GuardUnexpected([&] {
    m_caption = platform::BstrToUtf8(caption);
    return S_OK;
  });
}

HRESULT CoZEBMsgBox::AttachErrorInfoSink(IZEBErrorInfoSink* sink) {
  m_sink = sink;
  return S_OK;
}

HRESULT CoZEBMsgBox::Show(HWND parent, BSTR text, BSTR details, ULONG type, LONG* result) {
  if (!text) return E_INVALIDARG;
  if (!result) return E_POINTER;
  return GuardUnexpected([&] {
    CMsgBox box(parent);
    box.m_caption = m_caption;
    std::string message = platform::BstrToUtf8(text);
    int answer;
    if (details) {
      answer = box.ShowMessage(message.c_str(), platform::BstrToUtf8(details).c_str(), type);
    } else if (m_sink) {
      std::string built, first;
      if (AppendErrorDetails(ErrorInfosNewestFirst(m_sink.Get()), built, &first)) {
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
