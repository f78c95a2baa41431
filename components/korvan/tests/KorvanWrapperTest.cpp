// The server's client wrappers over scripted server, module and user-interface objects and over
// real sectors, ranges and sections: events as window messages or handler calls, the result
// rules of the forwarding members, and the argument shapes they pass.
#include "components/korvan/KorvanWrapper.h"

#include <gtest/gtest.h>

#include <thread>

#include "components/korvan/engine/FlashSector.h"
#include "components/korvan/tests/KorvanTestTools.h"
#include "components/korvan/tests/ScriptedKorvanObjects.h"
#include "platform/com/ComPtr.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "tests/support/ComponentRegistry.h"

using platform::ComPtr;
using platform::Variant;

using korvan_test::Raised;

namespace {

// A message-only window of the test thread and the messages posted to it.
class PostedMessages {
 public:
  // The class name is fixed and several tests make one of these, so a later registration in the
  // same process finds the name taken. The result is not looked at: the window is then made from
  // the class registered first.
  PostedMessages() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "KorvanWrapperTestReceiver";
    RegisterClass(&wc);
    // HWND_MESSAGE as the parent gives a window that is not shown and gets no broadcasts, so the
    // queue holds what the wrapper posted to this handle.
    window = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~PostedMessages() { DestroyWindow(window); }

  // (message, wParam) of every message waiting for the window.
  std::vector<std::pair<UINT, WPARAM>> Take() {
    // Empties the queue without waiting, so it must run after the events were fired; a second call
    // returns only what came in between. The order of posting is kept and lParam is dropped.
    std::vector<std::pair<UINT, WPARAM>> taken;
    MSG msg;
    while (PeekMessage(&msg, window, 0, 0, PM_REMOVE)) taken.emplace_back(msg.message, msg.wParam);
    return taken;
  }

  // The tests copy this handle into the wrapper's m_hWnd. They end the wrapper's events before
  // this object goes out of scope, so nothing is posted to a destroyed window.
  HWND window = nullptr;
};

// Fires on another thread, as a job's worker does.
template <class F>
void OnWorker(F&& fire) {
  // The join matters twice: the lambdas capture locals by reference, and Take does not wait, so
  // all posts must have been made before this returns.
  std::thread worker(fire);
  worker.join();
}

// Turns each handler call into one line with the kind in front, so a single comparison checks
// which handler ran, with which value and in which order.
class RecordingKorvanWrapper : public CKorvanWrapper {
 public:
  void OnTargetAttached() override { heard.push_back("attached"); }
  void OnActionText(const std::string& text) override { heard.push_back("action:" + text); }
  void OnProgress(LONG percent) override { heard.push_back("progress:" + std::to_string(percent)); }
  void OnFlashModName(const std::string& name) override { heard.push_back("module:" + name); }
  void OnInfoText(const std::string& text) override { heard.push_back("info:" + text); }
  std::vector<std::string> heard;
};

// The module wrapper's handlers get the raw BSTR and return an HRESULT, unlike the server
// wrapper's. The info text has no override here, so such an event would leave no line in heard.
class RecordingFlashModWrapper : public CFlashModWrapper {
 public:
  HRESULT OnActionText(BSTR text) override {
    heard.push_back("action:" + platform::BstrToUtf8(text));
    return S_OK;
  }
  HRESULT OnProgress(LONG percent) override {
    heard.push_back("progress:" + std::to_string(percent));
    return S_OK;
  }
  std::vector<std::string> heard;
};

// New scripted objects for each test, so results, out values and recorded calls set by one test do
// not reach the next.
class KorvanWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&module_), S_OK);
  }
  ComPtr<CFakeKorvan> server_;
  ComPtr<CFakeFlashMod> module_;
};

TEST_F(KorvanWrapperTest, ServerEventsBecomeMessagesOrHandlerCalls) {
  RecordingKorvanWrapper wrapper;
  // TRUE asks for events: the wrapper connects to both the server's own events and its component
  // events, and Destroy has to end both.
  wrapper.Create(server_->GetUnknown(), TRUE);
  EXPECT_EQ(server_->events.SinkCount(), 1u);
  EXPECT_EQ(server_->componentEvents.SinkCount(), 1u);

  // Without a window: the handlers, each with its own event; the texts are kept all the same.
  server_->events.Fire(KorvanEventInfoText, "erased");
  server_->events.Fire(KorvanEventFlashMod, "FLASH0");
  server_->events.Fire(KorvanEventProgress, 40);
  server_->events.Fire(KorvanEventTargetAttached);
  EXPECT_EQ(server_->events.Fire(9, "unknown"), 1u);  // not in the map: ignored
  // Five events were fired but four lines are expected: id 9 reached the wrapper and left nothing.
  EXPECT_EQ(wrapper.heard, (std::vector<std::string>{"info:erased", "module:FLASH0", "progress:40", "attached"}));
  EXPECT_EQ(wrapper.GetInfoText(), "erased");

  // With a window: posted from the worker, nothing called; texts stored first.
  PostedMessages messages;
  wrapper.m_hWnd = messages.window;
  // Emptied first, so that any handler call made from here on shows up in the check after the
  // worker ended.
  wrapper.heard.clear();
  OnWorker([&] {
    server_->events.Fire(KorvanEventInfoText, "programmed");
    server_->events.Fire(KorvanEventProgress, 75);
    server_->events.Fire(KorvanEventActionText, "Programming");
    server_->events.Fire(KorvanEventTargetReleased);
  });
  EXPECT_TRUE(wrapper.heard.empty());
  // The message is WM_USER plus a number for the kind of event. Only progress carries its value,
  // 75, in wParam; a text message carries 0, and the receiver fetches the text with GetInfoText or
  // GetActionText. That is why the text has to be stored before the post.
  EXPECT_EQ(messages.Take(), (std::vector<std::pair<UINT, WPARAM>>{
                                 {WM_USER + 7, 0}, {WM_USER + 5, 75}, {WM_USER + 4, 0}, {WM_USER + 3, 0}}));
  EXPECT_EQ(wrapper.GetInfoText(), "programmed");
  EXPECT_EQ(wrapper.GetActionText(), "Programming");

  wrapper.Destroy();
  // Both connections must be gone, or the server would go on calling a wrapper that no longer
  // expects it.
  EXPECT_EQ(server_->events.SinkCount(), 0u);
  EXPECT_EQ(server_->componentEvents.SinkCount(), 0u);
  EXPECT_FALSE(wrapper.IsSinkAdvised());
}

TEST_F(KorvanWrapperTest, ModuleEventsKeepTheirTextOnlyWhenPosted) {
  RecordingFlashModWrapper wrapper;
  wrapper.Attach(module_->GetUnknown(), TRUE);
  EXPECT_TRUE(wrapper.IsAdvised());
  // A second connection would deliver each event twice; the sink count has to stay at 1.
  wrapper.Advise();  // once only
  EXPECT_EQ(module_->events.SinkCount(), 1u);

  module_->events.Fire(FlashModEventActionText, "Erasing");
  module_->events.Fire(FlashModEventProgress, 10);
  EXPECT_EQ(wrapper.heard, (std::vector<std::string>{"action:Erasing", "progress:10"}));
  // Here the module wrapper differs from the server wrapper: a text handed to the handler is not
  // stored as well.
  EXPECT_EQ(wrapper.GetActionText(), "");

  PostedMessages messages;
  wrapper.m_hWnd = messages.window;
  OnWorker([&] {
    module_->events.Fire(FlashModEventActionText, "Verifying");
    module_->events.Fire(FlashModEventInfoText, "3 differences");
    module_->events.Fire(FlashModEventProgress, 100);
  });
  EXPECT_EQ(messages.Take(),
            (std::vector<std::pair<UINT, WPARAM>>{{WM_USER + 4, 0}, {WM_USER + 7, 0}, {WM_USER + 5, 100}}));
  EXPECT_EQ(wrapper.GetActionText(), "Verifying");
  EXPECT_EQ(wrapper.GetInfoText(), "3 differences");
  // heard was not cleared, so the two lines from before the window was set prove that none of the
  // three posted events also called a handler.
  EXPECT_EQ(wrapper.heard.size(), 2u);

  wrapper.Detach();
  EXPECT_EQ(module_->events.SinkCount(), 0u);
  EXPECT_FALSE(wrapper.IsValid());
}

TEST_F(KorvanWrapperTest, ModuleResultRules) {
  CFlashModWrapper wrapper;
  // With nothing attached both kinds of member raise, the job and the value getter alike. Later
  // on, with a module attached, the getter ignores the result.
  EXPECT_EQ(Raised([&] { wrapper.EraseChip(); }), E_UNEXPECTED);
  EXPECT_EQ(Raised([&] { wrapper.IsReady(); }), E_UNEXPECTED);
  wrapper.Attach(module_->GetUnknown(), FALSE);

  // S_FALSE is a success code in COM, so a check with FAILED alone would let it pass; the job
  // members have to compare with S_OK.
  module_->results["EraseChip"] = S_FALSE;  // a job ending with S_FALSE raises
  EXPECT_EQ(Raised([&] { wrapper.EraseChip(); }), S_FALSE);
  module_->results["ProgramSections"] = E_FAIL;
  EXPECT_EQ(Raised([&] { wrapper.ProgramSections(); }), E_FAIL);
  module_->results["VerifySections"] = S_OK;
  module_->outs["VerifySections"] = Variant(3);
  EXPECT_EQ(wrapper.VerifySections(""), 3);
  // The empty name above reaches the module as a null string, not as an empty one; a real name is
  // passed as it stands.
  wrapper.VerifySections("verify.log");
  EXPECT_EQ(module_->CallsOf("VerifySections"),
            (std::vector<std::string>{"VerifySections(null)", "VerifySections(verify.log)"}));

  // Empty tests answer their flag; only a failure raises.
  module_->results["EmptyTestChip"] = S_FALSE;
  module_->outs["EmptyTestChip"] = Variant(0);
  // S_FALSE does not raise here, unlike in EraseChip: the caller gets the flag the module wrote,
  // 0.
  EXPECT_EQ(wrapper.EmptyTestChip(), 0);
  module_->results["EmptyTestSector"] = E_FAIL;
  EXPECT_EQ(Raised([&] { wrapper.EmptyTestSector(2); }), E_FAIL);

  // Value getters never look at the result.
  module_->results["get_CanProgram"] = E_FAIL;
  // No out value is scripted for this getter, so the 0 is what the wrapper starts from.
  EXPECT_EQ(wrapper.CanProgram(), 0);
  module_->results["get_IsReady"] = S_FALSE;
  module_->outs["get_IsReady"] = Variant(1);
  EXPECT_EQ(wrapper.IsReady(), 1);

  // Lookups end only at E_INVALIDARG.
  CFlashSectorWrapper sector;
  module_->results["get_Sector"] = E_INVALIDARG;
  EXPECT_FALSE(wrapper.Sector(4, sector));
  module_->results["get_Sector"] = E_FAIL;
  // With E_FAIL the lookup still answers TRUE, so TRUE alone does not prove that a sector was
  // handed over.
  EXPECT_TRUE(wrapper.Sector(4, sector));

  // Configuration parameters: a boolean answer as its 16-bit value, texts only from texts.
  LONG number = 0;
  std::string text = "old";
  module_->outs["get_ConfigParam"] = Variant(true);
  EXPECT_TRUE(wrapper.GetConfigParam("AutoErase", number));
  // VARIANT_TRUE is the 16-bit value 0xFFFF, which widens to -1 with its sign and not to 1.
  EXPECT_EQ(number, -1);
  EXPECT_TRUE(wrapper.GetConfigParam("AutoErase", text));
  // The call succeeds but the answer is no text, so the old content is replaced by an empty string
  // instead of being left in place.
  EXPECT_EQ(text, "");
  module_->outs["get_InternalValue"] = Variant(int16_t{-2});
  EXPECT_TRUE(wrapper.GetInternalValue("State", number));
  EXPECT_EQ(number, -2);
  module_->outs["get_InternalValue"] = Variant("1.2");
  // Any result other than S_OK makes the answer FALSE here, yet the text that came with it is
  // still stored.
  module_->results["get_InternalValue"] = S_FALSE;
  EXPECT_FALSE(wrapper.GetInternalValue("Version", text));
  EXPECT_EQ(text, "1.2");
  // The overload decides the type the module sees: a text travels as BSTR, a number as I4.
  wrapper.PutConfigParam("DriverFile", "drv.hex");
  wrapper.PutConfigParam("Timeout", 5);
  EXPECT_EQ(module_->CallsOf("put_ConfigParam"), (std::vector<std::string>{"put_ConfigParam(DriverFile,BSTR:drv.hex)",
                                                                            "put_ConfigParam(Timeout,I4:5)"}));

  // Sector bounds: the number of the answer, 0 for a failure or no number.
  module_->outs["GetSectorRangeStart"] = Variant(uint32_t{0x80004000});
  // The address is above the largest signed 32-bit number, so it shows that the bound comes back
  // unsigned.
  EXPECT_EQ(wrapper.GetSectorRangeStart(1), 0x80004000u);
  EXPECT_EQ(module_->CallsOf("GetSectorRangeStart"), (std::vector<std::string>{"GetSectorRangeStart(I4:1)"}));
  module_->results["GetSectorRangeEnd"] = E_FAIL;
  // A number is scripted beside the failure, so the 0 below comes from the result and not from a
  // missing answer.
  module_->outs["GetSectorRangeEnd"] = Variant(7);
  EXPECT_EQ(wrapper.GetSectorRangeEnd(1), 0u);
}

TEST_F(KorvanWrapperTest, ServerMemberShapes) {
  CKorvanWrapper wrapper;
  // Detached: forwarding members raise, safe getters answer 0.
  EXPECT_EQ(Raised([&] { wrapper.ProgramSections(); }), E_UNEXPECTED);
  EXPECT_EQ(wrapper.AnyFlashModCanProgram(), 0);
  CFlashModWrapper found;
  EXPECT_FALSE(wrapper.GetFlashModByAddr(0x1000, found));

  wrapper.Create(server_->GetUnknown(), FALSE);
  wrapper.OpenFile("a.hex", TRUE, 16, TRUE);
  wrapper.OpenFile("b.hex", FALSE, 16, FALSE);
  wrapper.SaveFile("c.sre", "sre");
  wrapper.AddFileSection(0x100, 0x20, nullptr);
  // The last argument of OpenFile changes the third on its way: with TRUE 16 arrives as the double
  // -16, with FALSE as the integer 16.
  EXPECT_EQ(server_->CallsOf("OpenFile"), (std::vector<std::string>{"OpenFile(a.hex,1,R8:-16)", "OpenFile(b.hex,0,I4:16)"}));
  EXPECT_EQ(server_->CallsOf("SaveFile"), (std::vector<std::string>{"SaveFile(c.sre,BSTR:sre)"}));
  EXPECT_EQ(server_->CallsOf("AddFileSection"), (std::vector<std::string>{"AddFileSection(I4:256,I4:32)"}));

  // The connect flag is preset to 1; automation booleans count only as VARIANT_TRUE.
  EXPECT_EQ(wrapper.ConnectTarget(), 1);
  server_->outs["LoadBinaryFile"] = Variant(1);
  EXPECT_TRUE(wrapper.LoadBinaryFile("image.bin", 0x8000, TRUE));
  EXPECT_EQ(server_->CallsOf("LoadBinaryFile"), (std::vector<std::string>{"LoadBinaryFile(image.bin,I4:32768,true)"}));

  // Jobs raise on S_FALSE; the HRESULT members hand it back.
  server_->results["EraseChip"] = S_FALSE;
  EXPECT_EQ(Raised([&] { wrapper.EraseChip(); }), S_FALSE);
  server_->results["Cancel"] = E_FAIL;
  // Cancel returns the failure as its value, where the job members above turn theirs into an
  // exception.
  EXPECT_EQ(wrapper.Cancel(), E_FAIL);
  server_->results["ConnectTarget"] = 0x80049002;
  // The literal is unsigned and the raised result a signed HRESULT; the cast gives both sides the
  // same type.
  EXPECT_EQ(Raised([&] { wrapper.ConnectTarget(); }), static_cast<HRESULT>(0x80049002));

  // Module lookups by index and by name.
  server_->outs["GetFlashMod"] = Variant(static_cast<IDispatch*>(module_.Get()));
  EXPECT_TRUE(wrapper.GetFlashMod("FLASH0", found));
  EXPECT_TRUE(found.IsValid());
  server_->results["GetFlashMod"] = E_INVALIDARG;
  // The scripted module is taken away too, so that this lookup has neither a good result nor an
  // object to offer.
  server_->outs.erase("GetFlashMod");
  EXPECT_FALSE(wrapper.GetFlashMod(3, found));
  EXPECT_EQ(server_->CallsOf("GetFlashMod"), (std::vector<std::string>{"GetFlashMod(BSTR:FLASH0)", "GetFlashMod(I4:3)"}));

  // A value getter's result is not looked at.
  server_->results["GetNumOfFileSections"] = E_FAIL;
  EXPECT_EQ(wrapper.GetNumOfFileSections(), 0);
}

TEST(FlashSectorWrapperTest, WalksRangesAndSectionsOfRealObjects) {
  ComPtr<CoFlashSector> sector;
  ASSERT_EQ(platform::CreateInstance(&sector), S_OK);
  // Two ranges of 0x100 bytes that touch: 0x1000 to 0x10FF and 0x1100 to 0x11FF.
  for (ULONG start : {0x1000u, 0x1100u}) {
    ComPtr<CoFlashRange> range;
    ASSERT_EQ(platform::CreateInstance(&range), S_OK);
    range->SetOnChip(0x100, start, start);
    sector->AddRange(range.Get());
  }
  const BYTE data[2] = {1, 2};
  ULONG taken = 0;
  // The two bytes at 0x1110 lie in the second range only, so the sector holds one section and its
  // first range none.
  ASSERT_EQ(sector->GetRangeAt(1)->Load(0x1110, 2, data, FALSE, &taken), 0);

  CFlashSectorWrapper wrapper;
  ASSERT_TRUE(wrapper.Attach(sector->GetUnknown()));
  CFlashRangeWrapper range;
  LONG count = 0;
  while (wrapper.Range(count, range)) ++count;
  // The walk ends at the first index the sector refuses, which is 2 here, so the counter equals
  // the number of ranges.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(wrapper.NumOfRanges(), 2);
  EXPECT_EQ(wrapper.RangeStartAddr(1), 0x1100u);
  EXPECT_EQ(wrapper.RangeSize(9), 0u);  // past the end: the preset
  EXPECT_EQ(wrapper.EmptyState(), -1);

  CKorvanSectionWrapper section;
  // Section 0 of the sector is found although it belongs to range 1: the sector numbers the
  // sections over all its ranges.
  ASSERT_TRUE(wrapper.Section(0, section));
  EXPECT_EQ(section.SectionStart(), 0x1110);
  EXPECT_EQ(section.SectionSize(), 2);
  EXPECT_FALSE(wrapper.Section(1, section));
  ASSERT_TRUE(wrapper.Range(1, range));
  EXPECT_EQ(range.StartAddr(), 0x1100u);
  EXPECT_EQ(range.NumOfSections(), 1);
  // Removed through the range wrapper, and the next count comes from the same wrapper, so it shows
  // the object's present state.
  EXPECT_EQ(range.RemoveSections(FALSE), S_OK);
  EXPECT_EQ(range.NumOfSections(), 0);

  CKorvanSectionWrapper empty;
  EXPECT_EQ(Raised([&] { empty.SectionStart(); }), E_UNEXPECTED);
}

TEST(KorvanUiWrapperTest, CreationAttachAndDetach) {
  ComponentRegistry registry;  // an empty registry: the class is not registered
  CKorvanUiWrapper wrapper;
  EXPECT_FALSE(wrapper.Create());
  EXPECT_FALSE(wrapper.IsValid());
  EXPECT_EQ(wrapper.GetResultCount(), 0);  // nothing held: 0, nothing raised
  EXPECT_FALSE(wrapper.ExecProgramSections(-1));
  EXPECT_FALSE(wrapper.Attach(nullptr));

  ComPtr<CFakeKorvanUi> ui;
  ASSERT_EQ(platform::CreateInstance(&ui), S_OK);
  ASSERT_TRUE(wrapper.Attach(ui->GetUnknown()));
  ui->results["ExecProgramSections"] = S_FALSE;
  // The index -1 is sent as an empty variant and 1 as a number, as the recorded calls at the end
  // show. S_FALSE from the window counts as not done.
  EXPECT_FALSE(wrapper.ExecProgramSections(-1));
  EXPECT_TRUE(wrapper.ExecVerifySections(1, "proto.txt"));
  ui->outs["get_ResultCount"] = Variant(12);
  EXPECT_EQ(wrapper.GetResultCount(), 12);
  wrapper.Detach();
  // Detach clears the window's server object, which is the last recorded call. Attach itself left
  // no call.
  EXPECT_EQ(ui->calls, (std::vector<std::string>{"ExecProgramSections(EMPTY)", "ExecVerifySections(I4:1,BSTR:proto.txt)",
                                                 "get_ResultCount()", "put_ServerObject(null)"}));
}

}  // namespace
