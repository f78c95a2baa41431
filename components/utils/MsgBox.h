// The suite's message dialog and the message box object "KRV.MsgBox.4.5".
//
// CMsgBox is dialog 130: the labelled buttons of the type's button set with their results, the
// icon, the default button, Escape cancelling only where the set has a cancel, the message
// measured and the dialog grown to fit it, and a read-only details box folded in and out by
// "Details >>". BuildRequest gives what it shows as data. A presenter installed with
// SetMsgBoxPresenter shows the request in its place. Without a display (and no test responder)
// the box goes to the window layer's message box (the message and the details in one text),
// which answers the cautious button when nobody can see it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "interfaces/ZEBDialogs.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"
#include "platform/ui/Dialog.h"

namespace krvutils {

// The details box holds at most this many characters.
inline constexpr size_t kMsgBoxDetailsLimit = 1022;

struct MsgBoxButton {
  std::string label;
  int result = 0;
};

// What the dialog shows, as the presenter sees it.
struct MsgBoxRequest {
  HWND parent = nullptr;
  std::string caption = "Message";
  std::string message;
  std::string details;  // with CR LF line ends and cut; empty: the details button is disabled
  UINT type = 0;
  int icon = 0;  // 0 none, 1 error, 2 question, 3 exclamation, 4 information
  std::vector<MsgBoxButton> buttons;  // left to right
  int defaultButton = -1;             // index into buttons, -1: none
  int focusButton = 0;                // index into buttons
  bool cancelAllowed = false;         // Escape and the close box answer IDCANCEL
};

// Shows the dialog and returns the result of the button that closed it.
using MsgBoxPresenter = std::function<int(const MsgBoxRequest&)>;
// Installs a presenter (empty: none) and returns the one installed before.
MsgBoxPresenter SetMsgBoxPresenter(MsgBoxPresenter presenter);

// The details text as the details box takes it: a carriage return before every line feed, cut
// after kMsgBoxDetailsLimit characters with the inserted returns counted (a line feed whose
// return is the last character kept is still copied), never inside a UTF-8 character.
std::string MsgBoxDetailsText(const std::string& details);

// The details built from error infos given newest first: for each whose texts can be read,
// "Message from component '<source>' :\n<description>\n\n". firstDescription (when not null)
// gets the first readable description; false when there was none.
bool AppendErrorDetails(const std::vector<platform::ComPtr<IErrorInfo>>& infos, std::string& details,
                        std::string* firstDescription);
// The sink's entries newest first, walked with GetLast and GetPrev without removing anything.
std::vector<platform::ComPtr<IErrorInfo>> ErrorInfosNewestFirst(IZEBErrorInfoSink* sink);

class CMsgBox : public CDialog {
 public:
  enum { IDD = 130 };
  explicit CMsgBox(HWND parent = nullptr);

  std::string m_caption;  // replaces "Message" when not empty

  // The request for these texts (details may be null) and type.
  MsgBoxRequest BuildRequest(const char* message, const char* details, UINT type) const;
  // Shows the dialog modally; the result of the button that closed it.
  int ShowMessage(const char* message, const char* details, UINT type);

  // While shown: whether the details are unfolded, and the two heights of the dialog.
  BOOL IsExpanded() const { return m_bExpanded; }
  int ExpandedHeight() const { return m_nExpandedHeight; }
  int CollapsedHeight() const { return m_nCollapsedHeight; }

 protected:
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnButton(UINT id);
  void OnDetails();
  DECLARE_MESSAGE_MAP()

 private:
  void Grow();
  void CentreOnOwner();

  HWND m_parent;
  MsgBoxRequest m_request;
  BOOL m_bExpanded = FALSE;
  int m_nExpandedHeight = 0;
  int m_nCollapsedHeight = 0;
  BOOL m_bCancelAllowed = FALSE;
};

class CoZEBMsgBox : public platform::ObjectRoot, public IZEBMsgBox {
 public:
  BEGIN_COM_MAP(CoZEBMsgBox)
    COM_INTERFACE_ENTRY(IZEBMsgBox)
  END_COM_MAP()

  HRESULT SetCaption(BSTR caption) override;
  HRESULT AttachErrorInfoSink(IZEBErrorInfoSink* sink) override;
  HRESULT Show(HWND parent, BSTR text, BSTR details, ULONG type, LONG* result) override;

 private:
  platform::ComPtr<IZEBErrorInfoSink> m_sink;
  std::string m_caption;
};

}  // namespace krvutils
