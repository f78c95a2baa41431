// The framework exception, and how framework code reports failures.
//
// Wrapper classes turn a failed COM call into CZEBException (ThrowZEBException), with the
// failing object's error information or the system text for the code. Code that catches it
// either hands it to its own COM caller as error information (ForwardErrorInfo, ZEBGuarded) or
// shows it (ZEBMessageBox).
#pragma once

#include <string>
#include <utility>

#include "platform/com/ErrorInfo.h"
#include "platform/core/Guid.h"
#include "platform/core/HResult.h"

class CZEBException {
 public:
  CZEBException() = default;
  // Description and source are taken when not null and not empty; the code stays 0.
  CZEBException(const char* description, const char* source);
  CZEBException(const CZEBException&) = default;
  CZEBException& operator=(const CZEBException&) = default;
  virtual ~CZEBException() = default;

  HRESULT m_hr = 0;                 // the failing HRESULT
  std::string m_strSource;          // the component or object that failed
  std::string m_strDescription;     // what went wrong
  std::string m_strHelpFile;
  DWORD m_dwHelpContext = 0xFFFFFFFF;  // none
};

// Raises CZEBException with code hr. For an interface-defined error (FACILITY_ITF, code 0x400 and
// up) the texts come from the COM error information (of object for iid when both are given, see
// AtlExt::GetErrorInfo); for any other code the description is the system text of hr.
[[noreturn]] void ThrowZEBException(HRESULT hr, IUnknown* object, const GUID* iid);

// Installs e's description, source, help file and help context as the thread's error
// information, so that a COM method that caught e can return e's code with matching details.
void ForwardErrorInfo(const CZEBException& e);

// The code a COM method returns for e after forwarding it (E_FAIL when e carries no failure).
HRESULT ZEBResultOfException(const CZEBException& e);

// Runs a COM method's body and lets no exception escape: a CZEBException becomes its code with
// its error information, anything else is handled as platform::Guarded does.
template <class F>
HRESULT ZEBGuarded(const char* source, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const CZEBException& e) {
    return ZEBResultOfException(e);
  } catch (...) {
    return platform::HResultFromCurrentException(source);
  }
}

// The text ZEBMessageBox shows for e: which operation failed, why, and in which component.
std::string ZEBExceptionText(const CZEBException& e, const std::string* operation);

// Shows e in a modal error box.
void ZEBMessageBox(const CZEBException& e, const std::string* operation);

// Shows a modal message box parented to the host's desktop window and returns the button that
// closed it. type holds the message-box flags; when it names no icon, an exclamation icon is
// added for OK and OK-Cancel boxes and a question icon for Yes-No(-Cancel) boxes. A null caption
// becomes the calling module's file name without folder and extension. The box is MessageBox of
// the window layer: without a display the text goes to standard error and the box is answered
// with its cautious button (Cancel, else No, else Abort, else OK).
int ZEBMessageBox(const char* text, UINT type, IUnknown* host, const char* caption);
// The same with the text, the caption or both taken from the calling module's string table; a
// string the table lacks shows as empty text.
int ZEBMessageBox(UINT textId, UINT type, IUnknown* host, const char* caption);
int ZEBMessageBox(const char* text, UINT type, IUnknown* host, UINT captionId);
int ZEBMessageBox(UINT textId, UINT type, IUnknown* host, UINT captionId);

