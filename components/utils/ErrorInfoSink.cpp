/*
 * Shows the errors collected in the sink in one message box, turning the entries into a details
 * text and falling back on a description taken from them when the caller gives no message.
 */
#include "components/utils/ErrorInfoSink.h"

#include "components/utils/Guard.h"
#include "components/utils/MsgBox.h"
#include "platform/com/Bstr.h"
#include "platform/win/CommonDialogs.h"

namespace krvutils {

HRESULT CoZEBErrorInfoSink::ShowMessages(LONGLONG parent, BSTR message, BSTR caption) {
  return GuardUnexpected([&] {
    // The sink stays locked while the user reads: pushes from other threads wait for the dialog.
    Enter();
    try {
      const std::vector<platform::ComPtr<IErrorInfo>> infos = ErrorInfosNewestFirst(this);
      CMsgBox box(reinterpret_cast<HWND>(static_cast<intptr_t>(parent)));
      box.m_caption = platform::BstrToUtf8(caption);
      std::string text = platform::BstrToUtf8(message);
      std::string details, first;
      AppendErrorDetails(infos, details, &first);
      if (text.empty()) text = first;
      box.ShowMessage(text.c_str(), details.c_str(), MB_ICONERROR | MB_OK);
    } catch (...) {
      // The lock has no guard object, so this path must release it before GuardUnexpected receives
      // the exception.
      Leave();
      throw;
    }
    Leave();
    return S_OK;
  });
}

}  // namespace krvutils
