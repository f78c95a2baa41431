// The error-info sink object and the message box object: registration, the sink's walks, the
// dialog requests a responder sees, and pushes from other threads while the sink's dialog is up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "components/utils/ErrorInfoSink.h"
#include "components/utils/MsgBox.h"
#include "components/utils/tests/HandlerFixture.h"
#include "framework/base/comext/AtlExtErrorInfo.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/TestAnswers.h"

using platform::Bstr;
using platform::ComPtr;

namespace {

// CreateErrorInfo takes the description before the source, the reverse of this helper's order, so
// the two strings change places in the call. An ASSERT would need a function returning void, hence
// the EXPECT: after a failure the test goes on with whatever `info` holds.
ComPtr<IErrorInfo> Error(const char* source, const char* description) {
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(AtlExt::CreateErrorInfo(&info, description, source, GUID{}, nullptr, 0), 1);
  return info;
}

// A null pointer becomes the text "<null>" and is not passed on, so a walk step that answers S_OK
// without an entry shows up in the compared string. The description is fetched along with the
// source and dropped.
std::string SourceOf(IErrorInfo* info) {
  std::string description, source;
  if (!info) return "<null>";
  AtlExt::GetErrorInfo(info, description, &source, nullptr, nullptr, nullptr);
  return source;
}

// Keeps every request the dialog gets and answers with `answer`, for the test's lifetime.
class Responder {
 public:
  // The lambda captures `this`, so the object has to outlive the dialogs shown through it. Storing
  // under the lock lets a dialog on one thread be recorded while another thread calls Requests().
  explicit Responder(int answer) {
    previous_ = krvutils::SetMsgBoxPresenter([this, answer](const krvutils::MsgBoxRequest& r) {
      std::lock_guard<std::mutex> lock(lock_);
      requests_.push_back(r);
      return answer;
    });
  }
  // With a presenter supplied by the test nothing is stored here: `requests_` stays empty and
  // Requests() returns an empty vector.
  explicit Responder(krvutils::MsgBoxPresenter presenter) { previous_ = krvutils::SetMsgBoxPresenter(presenter); }
  // Putting the former presenter back lets responders nest, provided they end in the reverse order
  // of their making, as block scope ensures. If the outer one ended first, the inner one would
  // later reinstall a lambda whose object is gone.
  ~Responder() { krvutils::SetMsgBoxPresenter(previous_); }
  std::vector<krvutils::MsgBoxRequest> Requests() {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
  }

 private:
  krvutils::MsgBoxPresenter previous_;
  std::mutex lock_;
  std::vector<krvutils::MsgBoxRequest> requests_;
};

// `T` is the implementing class, `I` the interface the test works through. The local `object`
// keeps the new object alive while it is asked for `I`; after that the returned pointer holds its
// own reference.
template <class T, class I>
ComPtr<I> Make() {
  ComPtr<T> object;
  EXPECT_EQ(platform::CreateInstance(&object), S_OK);
  ComPtr<I> face;
  EXPECT_EQ(object->GetUnknown()->QueryInterface(IID_PPV_ARGS(&face)), S_OK);
  return face;
}

// Expected details for two entries, "Target" pushed first and "Flash" second. The newest comes
// first, and each entry is a heading line, its description and an empty line, with CR LF as the
// line end.
const char* const kFlashTarget =
    "Message from component 'Flash' :\r\nTimeout\r\n\r\nMessage from component 'Target' :\r\nNo answer\r\n\r\n";

class DialogRegistrationTest : public HandlerFixture {};

TEST_F(DialogRegistrationTest, RegisteredProgIdsCreateTheirObjects) {
  ComPtr<IZEBErrorInfoSink> sink;
  // The next step calls through `sink`, so a failure here has to end the test. Nothing is called
  // through `box` further down, which is why an EXPECT is enough for it.
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.ErrorInfoSink.4.5", &sink), S_OK);
  ComPtr<DIZEBErrorInfoSink> disp;
  EXPECT_EQ(sink->QueryInterface(IID_PPV_ARGS(&disp)), S_OK);
  ComPtr<IZEBMsgBox> box;
  EXPECT_EQ(platform::CreateInstanceByProgId("KRV.MsgBox.4.5", &box), S_OK);
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.MsgBox.4.5\\CLSID", ""), "{D0D3C2D3-98CE-44E8-AB6A-7370A3C5D8C6}");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "CLSID\\{7FDB99E2-6D75-4368-B07F-DBB9C2911F22}\\InprocServer32",
                      "ThreadingModel"),
            "Both");
  // Neither has a version-independent ProgID.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.MsgBox\\CLSID", ""), "<missing>");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.ErrorInfoSink\\CLSID", ""), "<missing>");
}

// The flag separates looking from taking: FALSE leaves the entry in the list, TRUE removes it. An
// empty list is not an error but S_FALSE with a null pointer, while a missing out pointer and a
// null entry are refused with error codes.
TEST(ErrorInfoSinkTest, WalksAndDrains) {
  auto sink = Make<krvutils::CoZEBErrorInfoSink, IZEBErrorInfoSink>();
  ComPtr<IErrorInfo> got;
  EXPECT_EQ(sink->GetFirstErrorInfo(FALSE, &got), S_FALSE);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(sink->GetLastErrorInfo(TRUE, &got), S_FALSE);
  EXPECT_EQ(sink->GetFirstErrorInfo(FALSE, nullptr), E_POINTER);
  EXPECT_EQ(sink->PushErrorInfo(nullptr), E_INVALIDARG);

  // A failed ASSERT leaves only this lambda, not the test. The entries are appended to what the
  // list already holds, so the lambda is called only when the list is empty.
  auto fill = [&] {
    for (const char* s : {"A", "B", "C"}) ASSERT_EQ(sink->PushErrorInfo(Error(s, "x").Get()), S_OK);
  };
  fill();
  // Stepping: first, on to the end and back; last, back to the start.
  std::string walk;
  // The sink call is the argument and therefore runs before the body, so `got` already holds that
  // call's entry when SourceOf reads it. A result other than S_OK adds "-".
  auto step = [&](HRESULT hr) { walk += hr == S_OK ? SourceOf(got.Get()) : std::string("-"); };
  step(sink->GetFirstErrorInfo(FALSE, &got));
  step(sink->GetNextErrorInfo(&got));
  step(sink->GetNextErrorInfo(&got));
  step(sink->GetNextErrorInfo(&got));
  step(sink->GetLastErrorInfo(FALSE, &got));
  step(sink->GetPrevErrorInfo(&got));
  step(sink->GetPrevErrorInfo(&got));
  step(sink->GetPrevErrorInfo(&got));
  // First and two Next give "ABC", and the third Next is past the end: "-". GetLastErrorInfo sets
  // the position anew at C, two Prev give "BA", and the third Prev is before the start: "-".
  EXPECT_EQ(walk, "ABC-CBA-");

  // Draining from either end.
  walk.clear();
  while (sink->GetFirstErrorInfo(TRUE, &got) == S_OK) walk += SourceOf(got.Get());
  // The loop above ended on S_FALSE with the list empty, so the second drain needs new entries.
  // They go in as A, B, C again and come out from the end as C, B, A.
  fill();
  walk += "|";
  while (sink->GetLastErrorInfo(TRUE, &got) == S_OK) walk += SourceOf(got.Get());
  EXPECT_EQ(walk, "ABC|CBA");
  fill();
  EXPECT_EQ(sink->Clear(), S_OK);
  EXPECT_EQ(sink->GetFirstErrorInfo(FALSE, &got), S_FALSE);
}

TEST(ErrorInfoSinkTest, ShowMessagesNewestFirstAndKeepsTheEntries) {
  auto sink = Make<krvutils::CoZEBErrorInfoSink, IZEBErrorInfoSink>();
  ComPtr<DIZEBErrorInfoSink> disp;
  ASSERT_EQ(sink->QueryInterface(IID_PPV_ARGS(&disp)), S_OK);
  // Installed before the first ShowMessages, so that the three dialogs below are answered at once
  // with IDOK and recorded in call order.
  Responder responder(IDOK);

  // Empty list: the given message and no details.
  EXPECT_EQ(disp->ShowMessages(0, Bstr("Nothing").Get(), Bstr("").Get()), S_OK);
  // Pushed oldest first. With an empty message the dialog takes the newest entry's description,
  // here "Timeout", while the details list both entries.
  sink->PushErrorInfo(Error("Target", "No answer").Get());
  sink->PushErrorInfo(Error("Flash", "Timeout").Get());
  EXPECT_EQ(disp->ShowMessages(0, Bstr("").Get(), Bstr("Programming").Get()), S_OK);
  // Through IDispatch as a script calls it.
  platform::Variant none;
  // The vector holds the arguments in call order, not in the reversed order of DISPPARAMS: "Given"
  // is the message and the empty string the caption, as the third request confirms.
  std::vector<platform::Variant> args;
  args.emplace_back(LONGLONG{0});
  args.emplace_back("Given");
  args.emplace_back("");
  EXPECT_EQ(platform::InvokeByName(disp.Get(), "ShowMessages", DISPATCH_METHOD, args, &none), S_OK);

  const auto requests = responder.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].message, "Nothing");
  EXPECT_EQ(requests[0].details, "");
  EXPECT_EQ(requests[1].message, "Timeout");
  EXPECT_EQ(requests[1].details, kFlashTarget);
  EXPECT_EQ(requests[1].caption, "Programming");
  EXPECT_EQ(requests[1].type, MB_ICONERROR | MB_OK);
  ASSERT_EQ(requests[1].buttons.size(), 1u);
  // The icon number comes from the second hex digit of the type: MB_ICONERROR is 0x10, which gives
  // 1.
  EXPECT_EQ(requests[1].icon, 1);
  EXPECT_EQ(requests[2].message, "Given");
  // An empty caption is replaced by the default "Message".
  EXPECT_EQ(requests[2].caption, "Message");

  ComPtr<IErrorInfo> got;
  // Two removals succeed, so three dialogs, two of them listing the entries, took nothing out of
  // the list.
  EXPECT_EQ(sink->GetFirstErrorInfo(TRUE, &got), S_OK);
  EXPECT_EQ(sink->GetFirstErrorInfo(TRUE, &got), S_OK);
}

TEST(ErrorInfoSinkTest, PushesFromOtherThreadsWaitUntilTheDialogCloses) {
  // Made in this program, so that the responder below answers its dialog.
  auto sink = Make<krvutils::CoZEBErrorInfoSink, IZEBErrorInfoSink>();
  ComPtr<DIZEBErrorInfoSink> disp;
  ASSERT_EQ(sink->QueryInterface(IID_PPV_ARGS(&disp)), S_OK);
  sink->PushErrorInfo(Error("Start", "first").Get());

  // These locals are declared before the responder and the threads that refer to them, so they are
  // destroyed after the responder. `lock` guards the flags; it is separate from the sink's own
  // lock, which is the one under test.
  std::mutex lock;
  std::condition_variable changed;
  // `pushedWhileShown` starts as true, the failing value, so the test also fails if the responder
  // is not called.
  bool shown = false, pushed = false, pushedWhileShown = true;
  // While the dialog is up, a push from another thread gets no further than the sink's lock.
  Responder responder([&](const krvutils::MsgBoxRequest& r) {
    std::unique_lock<std::mutex> l(lock);
    shown = true;
    changed.notify_all();
    // The wait releases `lock`, which gives the pusher the chance to set `pushed`. If the push got
    // through, the wait would return true early; with the push held back it runs its full two
    // seconds, returns false, and the dialog then closes.
    pushedWhileShown = changed.wait_for(l, std::chrono::seconds(2), [&] { return pushed; });
    EXPECT_EQ(r.message, "first");
    return IDOK;
  });
  std::thread dialog([&] { EXPECT_EQ(disp->ShowMessages(0, Bstr("").Get(), Bstr("").Get()), S_OK); });
  {
    // The pusher starts only once the dialog is known to be up. Started earlier, its push could
    // finish before the dialog opened and would prove nothing about the sink's lock.
    std::unique_lock<std::mutex> l(lock);
    ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(20), [&] { return shown; }));
  }
  std::thread pusher([&] {
    // The push is made without holding `lock`. If it held it, the responder could not take the
    // lock back to end its wait, the dialog would stay open, and the push would wait for the
    // dialog forever.
    EXPECT_EQ(sink->PushErrorInfo(Error("Late", "x").Get()), S_OK);
    std::lock_guard<std::mutex> l(lock);
    pushed = true;
    changed.notify_all();
  });
  // Both joins come before `pushedWhileShown` is read, so it can be read without the lock and the
  // late push has finished.
  pusher.join();
  dialog.join();
  EXPECT_FALSE(pushedWhileShown);
  int count = 0;
  ComPtr<IErrorInfo> got;
  while (sink->GetFirstErrorInfo(TRUE, &got) == S_OK) ++count;
  // "Start" and "Late": the push was delayed, not lost, and showing the dialog removed nothing.
  EXPECT_EQ(count, 2);
}

// `type` is the input, the other members are the expected request. Button numbers count from 0 in
// label order; a default of -1 means that no button is the default, and the focus then falls on
// button 0.
struct BoxCase {
  ULONG type;
  std::vector<std::string> labels;
  int icon, defaultButton, focusButton;
  bool cancelAllowed;
};

// The type is read digit by digit. In 0x212 the last digit 2 selects Abort, Retry, Ignore, the
// middle 1 is the icon and the first 2 makes the third button the default. In 0x5F0 icon digit F
// gives no icon. Cancel is allowed in the sets with a Cancel button; Yes/No, Abort/Retry/Ignore
// and the single OK refuse it.
TEST(MsgBoxTest, TypeBitsGiveButtonsIconAndDefault) {
  const BoxCase cases[] = {
      {0x24, {"Yes", "No"}, 2, 0, 0, false},
      {0x103, {"Yes", "No", "Cancel"}, 0, 1, 1, true},
      {0x01, {"Ok", "Cancel"}, 0, 0, 0, true},
      {0x212, {"Abort", "Retry", "Ignore"}, 1, 2, 2, false},
      {0x45, {"Retry", "Cancel"}, 4, 0, 0, true},
      {0x30, {"Ok"}, 3, 0, 0, false},
      {0x109, {"Ok"}, 0, -1, 0, false},  // sets 6-15: one OK; a default beyond it is none
      {0x5F0, {"Ok"}, 0, -1, 0, false},  // default 5: none,
  };
  for (const auto& c : cases) {
    krvutils::CMsgBox box;
    const auto r = box.BuildRequest("text", nullptr, c.type);
    std::vector<std::string> labels;
    for (const auto& b : r.buttons) labels.push_back(b.label);
    // The type is printed in hex, as written in the table, so that a failure names its case.
    EXPECT_EQ(labels, c.labels) << std::hex << c.type;
    EXPECT_EQ(r.icon, c.icon) << std::hex << c.type;
    EXPECT_EQ(r.defaultButton, c.defaultButton) << std::hex << c.type;
    EXPECT_EQ(r.focusButton, c.focusButton) << std::hex << c.type;
    EXPECT_EQ(r.cancelAllowed, c.cancelAllowed) << std::hex << c.type;
  }
  krvutils::CMsgBox box;
  // The table compares labels only. This checks that a button also carries the id returned for it,
  // and that a box without a caption uses "Message".
  const auto yesNo = box.BuildRequest("", nullptr, 0x24);
  EXPECT_EQ(yesNo.buttons[1].result, IDNO);
  EXPECT_EQ(yesNo.caption, "Message");
}

// The limit of 1022 is counted in bytes of the converted text, after LF has become CR LF. With
// 1021 x the CR is byte 1022 and brings its LF along, giving 1023 bytes; with 1022 x the text is
// full before the line end. The two-byte character after 1021 x would need byte 1023, so it is
// dropped whole.
TEST(MsgBoxTest, DetailsAreCutAfterTheLimit) {
  EXPECT_EQ(krvutils::MsgBoxDetailsText(std::string(2000, 'x')), std::string(1022, 'x'));
  EXPECT_EQ(krvutils::MsgBoxDetailsText("a\nb\n"), "a\r\nb\r\n");
  // The line feed whose return is the last character kept still comes along.
  EXPECT_EQ(krvutils::MsgBoxDetailsText(std::string(1021, 'x') + "\nmore"), std::string(1021, 'x') + "\r\n");
  EXPECT_EQ(krvutils::MsgBoxDetailsText(std::string(1022, 'x') + "\nmore"), std::string(1022, 'x'));
  // A character is never cut in two.
  EXPECT_EQ(krvutils::MsgBoxDetailsText(std::string(1021, 'x') + "\xC3\xA9"), std::string(1021, 'x'));
}

// The HRESULT tells how the box was answered and `result` which button it was: Yes and OK give
// S_OK, No and Cancel give S_FALSE. A null message is an invalid argument, while an empty one is
// accepted and filled from an attached sink.
TEST(MsgBoxTest, ShowAnswersAndFillsDetailsFromTheSink) {
  auto box = Make<krvutils::CoZEBMsgBox, IZEBMsgBox>();
  auto sink = Make<krvutils::CoZEBErrorInfoSink, IZEBErrorInfoSink>();
  sink->PushErrorInfo(Error("Target", "No answer").Get());
  sink->PushErrorInfo(Error("Flash", "Timeout").Get());
  LONG result = 0;
  EXPECT_EQ(box->Show(nullptr, nullptr, nullptr, 0, &result), E_INVALIDARG);
  EXPECT_EQ(box->Show(nullptr, Bstr("x").Get(), nullptr, 0, nullptr), E_POINTER);
  EXPECT_EQ(box->SetCaption(nullptr), E_INVALIDARG);
  EXPECT_EQ(box->SetCaption(Bstr("Flash programming").Get()), S_OK);

  {
    // The block ends this responder before `ok` is made, so each one records only its own dialogs.
    // No sink is attached yet, so null details arrive as an empty text.
    Responder no(IDNO);
    EXPECT_EQ(box->Show(nullptr, Bstr("Erase?").Get(), nullptr, 0x24, &result), S_FALSE);
    EXPECT_EQ(result, IDNO);
    EXPECT_EQ(no.Requests().at(0).caption, "Flash programming");
    EXPECT_EQ(no.Requests().at(0).details, "");
  }
  ASSERT_EQ(box->AttachErrorInfoSink(sink.Get()), S_OK);
  Responder ok(IDOK);
  EXPECT_EQ(box->Show(nullptr, Bstr("").Get(), nullptr, 0x10, &result), S_OK);
  EXPECT_EQ(result, IDOK);
  // A message given by the caller is kept, and the sink's newest description is added after an
  // empty line: "Programming failed\n\nTimeout". With the empty message of the call before, the
  // description stands alone.
  EXPECT_EQ(box->Show(nullptr, Bstr("Programming failed").Get(), nullptr, 0x10, &result), S_OK);
  // An explicit empty details text wins over the sink: the details button is off.
  EXPECT_EQ(box->Show(nullptr, Bstr("Plain").Get(), Bstr("").Get(), 0, &result), S_OK);
  EXPECT_EQ(box->Show(nullptr, Bstr("Long").Get(), Bstr(std::string(2000, 'd')).Get(), 0, &result), S_OK);
  // Attaching null detaches the sink. The next call has an empty message and no details, and both
  // stay empty although the sink still holds its entries.
  ASSERT_EQ(box->AttachErrorInfoSink(nullptr), S_OK);
  EXPECT_EQ(box->Show(nullptr, Bstr("").Get(), nullptr, 0, &result), S_OK);

  const auto r = ok.Requests();
  // Five calls were made under `ok`, and the indexes below follow their order; the IDNO call
  // belongs to the earlier responder.
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].message, "Timeout");
  EXPECT_EQ(r[0].details, kFlashTarget);
  EXPECT_EQ(r[1].message, "Programming failed\n\nTimeout");
  EXPECT_EQ(r[1].details, kFlashTarget);
  EXPECT_EQ(r[2].details, "");
  EXPECT_EQ(r[3].details, std::string(1022, 'd'));
  EXPECT_EQ(r[4].message, "");
  EXPECT_EQ(r[4].details, "");
  // The entries stay in the sink.
  ComPtr<IErrorInfo> got;
  EXPECT_EQ(sink->GetLastErrorInfo(TRUE, &got), S_OK);
  EXPECT_EQ(SourceOf(got.Get()), "Flash");
}

// With no presenter installed, the request goes to the platform message box, which has no details
// field: the details are appended to the message after an empty line. In type 0x39 the unknown set
// 9 becomes 0 and the icon bits stay, giving 0x30.
TEST(MsgBoxTest, WithoutPresenterTheWindowLayerAnswers) {
  auto box = Make<krvutils::CoZEBMsgBox, IZEBMsgBox>();
  platform::ScopedMessageBoxAnswer answer(IDYES);
  LONG result = 0;
  EXPECT_EQ(box->Show(nullptr, Bstr("Go?").Get(), Bstr("why").Get(), 0x24, &result), S_OK);
  EXPECT_EQ(result, IDYES);
  // Button sets the window layer does not know show the single OK.
  EXPECT_EQ(box->Show(nullptr, Bstr("Odd").Get(), nullptr, 0x39, &result), S_OK);
  const auto requests = answer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].text, "Go?\n\nwhy");
  EXPECT_EQ(requests[0].caption, "Message");
  EXPECT_EQ(requests[1].type, 0x30u);
}

// ---- Dialog 130, driven offscreen ----

using DialogResponder = platform::ui::Responder;
using platform::ui::ScopedResponder;

// GetWindowRect answers in screen coordinates. The top left corner is converted to the dialog's
// client area and the size added back, so results can be compared between dialogs wherever the
// windows stand.
RECT ClientRectOf(DialogResponder& r, int id) {
  RECT rect{};
  GetWindowRect(r.Item(id).Hwnd(), &rect);
  POINT corner{rect.left, rect.top};
  ScreenToClient(r.Dialog(), &corner);
  return RECT{corner.x, corner.y, corner.x + rect.right - rect.left, corner.y + rect.bottom - rect.top};
}

RECT WindowRectOf(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  return rect;
}

// Plain push buttons have type value 0 and default ones 1, so one bit decides. The test holds for
// push buttons only: an auto check box has the value 3 and would pass as well.
bool IsDefault(DialogResponder& r, int id) { return (GetWindowLong(r.Item(id).Hwnd(), GWL_STYLE) & BS_DEFPUSHBUTTON) != 0; }

TEST(MsgBoxDialogTest, YesNoWithEscapeDoingNothing) {
  auto box = Make<krvutils::CoZEBMsgBox, IZEBMsgBox>();
  // The responder runs while the dialog is open and has to close it itself, because Show returns
  // only then. Escape and WM_CLOSE are both tried before IsOpen, so the check covers the two of
  // them, and the click on No ends the dialog.
  ScopedResponder responder([](DialogResponder& r) {
    EXPECT_EQ(r.Caption(), "Message");
    EXPECT_EQ(r.Item(1001).Text(), "Yes");
    EXPECT_EQ(r.Item(1002).Text(), "No");
    EXPECT_TRUE(r.Item(1001).IsVisible());
    EXPECT_FALSE(r.Item(1003).IsVisible());
    EXPECT_TRUE(r.Item(1001).HasFocus());
    EXPECT_NE(SendMessage(r.Item(201).Hwnd(), STM_GETICON, 0, 0), 0);  // the question icon
    EXPECT_FALSE(r.Item(1004).IsEnabled());                               // no details
    r.Shot("msgbox-yes-no");
    r.Key(VK_ESCAPE);
    SendMessage(r.Dialog(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(r.IsOpen());
    r.Item(1002).Click();
  });
  LONG result = 0;
  EXPECT_EQ(box->Show(nullptr, Bstr("Erase the flash?").Get(), Bstr("").Get(), 0x24, &result), S_FALSE);
  EXPECT_EQ(result, IDNO);

  // Where the set has a cancel, Escape cancels.
  ScopedResponder escape([](DialogResponder& r) { r.Key(VK_ESCAPE); });
  EXPECT_EQ(box->Show(nullptr, Bstr("Go on?").Get(), nullptr, 0x21, &result), S_FALSE);
  EXPECT_EQ(result, IDCANCEL);
}

TEST(MsgBoxDialogTest, DefaultMiddleButtonHasTheFocus) {
  krvutils::CMsgBox box;
  box.m_caption = "Korvan";
  ScopedResponder responder([](DialogResponder& r) {
    EXPECT_EQ(r.Caption(), "Korvan");
    EXPECT_EQ(r.Item(1003).Text(), "Cancel");
    EXPECT_TRUE(IsDefault(r, 1002));
    EXPECT_FALSE(IsDefault(r, 1001));
    EXPECT_TRUE(r.Item(1002).HasFocus());
    r.Key(VK_RETURN);  // the default button
  });
  // ShowMessage returns the button id itself, not an HRESULT as Show does. Type 0x103 makes the
  // second of Yes, No, Cancel the default, so Enter answers IDNO.
  EXPECT_EQ(box.ShowMessage("Save the changes?", nullptr, 0x103), IDNO);
}

TEST(MsgBoxDialogTest, SinkMessagesInTheDetailsFoldedAndUnfolded) {
  auto sink = Make<krvutils::CoZEBErrorInfoSink, IZEBErrorInfoSink>();
  ASSERT_EQ(sink->PushErrorInfo(Error("Target", "No answer").Get()), S_OK);
  ASSERT_EQ(sink->PushErrorInfo(Error("Flash", "Timeout").Get()), S_OK);
  auto box = Make<krvutils::CoZEBMsgBox, IZEBMsgBox>();
  ASSERT_EQ(box->AttachErrorInfoSink(sink.Get()), S_OK);
  ScopedResponder responder([](DialogResponder& r) {
    EXPECT_EQ(r.Item(205).Text(), "Timeout\r\n");
    EXPECT_EQ(r.Item(203).Text(), kFlashTarget);
    ASSERT_TRUE(r.Item(1004).IsEnabled());
    const RECT folded = WindowRectOf(r.Dialog());
    // Taken in client coordinates while folded, so it can be compared with the client height
    // below.
    const RECT details = ClientRectOf(r, 203);
    // Folded, the client ends where the details box begins: none of it shows.
    RECT client{};
    GetClientRect(r.Dialog(), &client);
    EXPECT_EQ(client.bottom, details.top);
    r.Item(1004).Click();
    const RECT open = WindowRectOf(r.Dialog());
    EXPECT_EQ(r.Item(1004).Text(), "Details <<");
    EXPECT_EQ(open.top, folded.top);
    EXPECT_GT(open.bottom, details.bottom);
    r.Shot("msgbox-details");
    r.Item(1004).Click();
    EXPECT_EQ(r.Item(1004).Text(), "Details >>");
    // Folding again must bring back exactly the first height with the top edge in place; an error
    // in the height arithmetic would move the bottom edge.
    EXPECT_EQ(WindowRectOf(r.Dialog()).top, folded.top);
    EXPECT_EQ(WindowRectOf(r.Dialog()).bottom, folded.bottom);
    r.Item(1001).Click();
  });
  LONG result = 0;
  EXPECT_EQ(box->Show(nullptr, Bstr("").Get(), nullptr, 0x10, &result), S_OK);
  EXPECT_EQ(result, IDOK);
}

// A message taller than the field grows the dialog and moves the buttons and the details box
// down by the same height; details of 2000 characters are cut at 1022.
TEST(MsgBoxDialogTest, TallMessageGrowsAndLongDetailsAreCut) {
  struct Layout {
    int height = 0, buttonTop = 0, detailsTop = 0, detailsButtonTop = 0;
    size_t detailsLength = 0;
  };
  // Shows one dialog and returns its measurements. The responder fills `layout` by reference while
  // ShowMessage is still running, so the values are complete when it returns. Details must not be
  // empty, since the details button is disabled without them and could not unfold the dialog.
  auto measure = [](const char* message, const std::string& details) {
    Layout layout;
    ScopedResponder responder([&](DialogResponder& r) {
      r.Item(1004).Click();  // unfolded: the grown height
      const RECT window = WindowRectOf(r.Dialog());
      layout.height = window.bottom - window.top;
      layout.buttonTop = ClientRectOf(r, 1001).top;
      layout.detailsTop = ClientRectOf(r, 203).top;
      layout.detailsButtonTop = ClientRectOf(r, 1004).top;
      layout.detailsLength = r.Item(203).Text().size();
      if (std::string(message).find('\n') != std::string::npos) r.Shot("msgbox-tall");
      r.Item(1001).Click();
    });
    krvutils::CMsgBox box;
    EXPECT_EQ(box.ShowMessage(message, details.c_str(), 0x40), IDOK);
    return layout;
  };
  // The one-line dialog is the baseline. Only differences are compared, so the test depends on
  // neither the font height nor the frame size. The eight lines of the second message are more
  // than the field holds at its normal height.
  const Layout one = measure("One line", "x");
  const Layout tall = measure("1\n2\n3\n4\n5\n6\n7\n8", std::string(2000, 'd'));
  const int grown = tall.height - one.height;
  EXPECT_GT(grown, 0);
  EXPECT_EQ(tall.buttonTop - one.buttonTop, grown);
  EXPECT_EQ(tall.detailsTop - one.detailsTop, grown);
  EXPECT_EQ(tall.detailsButtonTop - one.detailsButtonTop, grown);
  EXPECT_EQ(tall.detailsLength, 1022u);
}

}  // namespace
