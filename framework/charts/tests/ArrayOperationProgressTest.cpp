// Array operation progress: the counting wrapper of a signal's data source, read from a second
// thread while the operation runs, and the data collection wrapper with the host's progress
// dialog.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "framework/charts/ArrayOperationProgress.h"
#include "platform/win/Window.h"
#include "tests/support/FakeDebuggerHost.h"

using platform::ComPtr;

namespace {

// Opens the wrapper's protected steps to the tests and supplies the one value the wrapper asks
// for, the range end. The tests drive it as an owner would: start an operation, count points, then
// stop, cancel or complete it, reading the result through IArrayOperationProgress.
class CFakeSignalSource : public platform::ObjectRoot, public CArrayOperationProgressWrapper {
 public:
  BEGIN_COM_MAP(CFakeSignalSource)
  COM_INTERFACE_ENTRY(IArrayOperationProgress)
  END_COM_MAP()
  void Name(const char* name) { m_signalName = platform::Bstr(name); }
  // Counts one point at a time, so a thread reading meanwhile can see the values in between.
  void Advance(int n) {
    for (int i = 0; i < n; ++i) IncrementProgess();
  }
  // Sets the count directly, which spares a test millions of increments. The write takes the
  // wrapper's own lock because m_progress is shared with its readers.
  void Jump(ULONG progress) {
    Win32Ext::CLocalCriticalSection lock(m_lock);
    m_progress = progress;
  }
  void Complete() { SetProgressCompleted(); }
  bool Reading() { return ReadProgressActive(); }
  bool Writing() { return WriteProgressActive(); }
  std::string Status() { return GetStatusText(); }
  ULONG points = 250;

 protected:
  // The same end for every kind of operation. With the default of 250, 50 counted points are 20
  // percent.
  ULONG GetOperationRangeEnd(int) override { return points; }
};

// Reads kind and text in one call. The kind starts at -1, so a call that leaves it alone cannot
// pass for a real kind.
std::pair<int, std::string> Status(IArrayOperationProgress* progress) {
  int kind = -1;
  platform::Bstr text;
  EXPECT_EQ(progress->GetStatus(&kind, &text), S_OK);
  return {kind, text.Utf8()};
}

TEST(ArrayOperationProgress, SaveStopAndCancel) {
  ComPtr<CFakeSignalSource> source;
  ASSERT_EQ(platform::CreateInstance(&source), S_OK);
  source->Name("Motor speed");
  // Nothing has been started, so the range is empty; the percentage must come out as 0 and not
  // divide by the range's length.
  EXPECT_EQ(Status(source.Get()), (std::pair<int, std::string>{0, "0 percent completed"}));  // range 0..0

  ASSERT_EQ(source->StartOperation(ARRAY_PROGRESS_SAVING), S_OK);
  EXPECT_EQ(source->Status(), "Saving signal Motor speed - operation status: started!");
  EXPECT_TRUE(source->Reading());
  EXPECT_FALSE(source->Writing());
  // The 9s are neither expected value, so an output that is not written shows up.
  ULONG start = 9, end = 9, progress = 9;
  ASSERT_EQ(source->GetRange(&start, &end), S_OK);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 250u);
  source->Advance(50);
  ASSERT_EQ(source->GetProgress(&progress), S_OK);
  EXPECT_EQ(progress, 50u);
  // 50 of 250 points give 20 percent; the kind is the one passed to StartOperation.
  EXPECT_EQ(Status(source.Get()), (std::pair<int, std::string>{1, "20 percent completed"}));

  // Stopping empties the range again but keeps the operation's verb in the status text.
  ASSERT_EQ(source->StopOperation(), S_OK);
  EXPECT_EQ(source->Status(), "Saving signal Motor speed - operation status: stopped!");
  source->GetRange(&start, &end);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 0u);

  // A stopped source can be started again. Canceling replaces the reported kind, yet the text
  // still names the restoring.
  source->StartOperation(ARRAY_PROGRESS_RESTORING);
  source->CancelOperation();
  EXPECT_EQ(source->Status(), "Restoring signal Motor speed - operation status: canceled!");
  EXPECT_EQ(Status(source.Get()).first, ARRAY_PROGRESS_CANCELED);
  source->Complete();
  // The expected text begins with a space: once completed, no verb stands before "signal".
  EXPECT_EQ(source->Status(), " signal Motor speed - operation status: completed!");
  EXPECT_EQ(Status(source.Get()).first, ARRAY_PROGRESS_COMPLETED);

  int kind = 0;
  platform::Bstr text;
  EXPECT_EQ(source->GetStatus(nullptr, &text), E_POINTER);
  EXPECT_EQ(source->GetStatus(&kind, nullptr), E_POINTER);
  EXPECT_EQ(source->GetRange(nullptr, &end), E_POINTER);
  EXPECT_EQ(source->GetProgress(nullptr), E_POINTER);
}

TEST(ArrayOperationProgress, PercentOfLargeArrays) {
  ComPtr<CFakeSignalSource> source;
  ASSERT_EQ(platform::CreateInstance(&source), S_OK);
  // 49,999,999 * 100 is 4,999,999,900, above the 32-bit limit of 4,294,967,295. The quotient is
  // cut off, not rounded, so one missing point still reads as 99 percent.
  source->points = 50000000;
  source->StartOperation(ARRAY_PROGRESS_SAVING);
  source->Jump(49999999);  // a 32-bit product would overflow here
  EXPECT_EQ(Status(source.Get()).second, "99 percent completed");
}

TEST(ArrayOperationProgress, ReadFromASecondThreadWhileSaving) {
  ComPtr<CFakeSignalSource> source;
  ASSERT_EQ(platform::CreateInstance(&source), S_OK);
  source->StartOperation(ARRAY_PROGRESS_SAVING);
  // Set after the last increment, so a reader that sees it true also sees the full count.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    source->Advance(250);
    done = true;
  });
  // The reader sees whole percentages that never go back, up to the end.
  int last = -1, reads = 0;
  bool finished = false;
  while (!finished) {
    // The flag is taken before the status. In the other order the worker could finish between the
    // two reads, and the loop would end on a percentage below 100.
    finished = done.load();
    const std::string text = Status(source.Get()).second;
    int percent = -1;
    char rest[32] = {};
    // The width 31 leaves room for the terminating zero in rest; 2 means that both the number and
    // the word were read.
    ASSERT_EQ(std::sscanf(text.c_str(), "%d percent %31s", &percent, rest), 2) << text;
    EXPECT_STREQ(rest, "completed");
    // Equal values are allowed, since several reads can fall within the same percentage.
    EXPECT_GE(percent, last);
    last = percent;
    ++reads;
  }
  worker.join();
  EXPECT_EQ(last, 100);
  // Holds even when the worker ends before the first read, because the loop body runs at least
  // once.
  EXPECT_GE(reads, 1);
}

// The host's progress dialog: records what it was asked.
class CFakeProgressDialog : public platform::ObjectRoot, public IArrayOperationProgressDialog {
 public:
  BEGIN_COM_MAP(CFakeProgressDialog)
  COM_INTERFACE_ENTRY(IArrayOperationProgressDialog)
  END_COM_MAP()
  HRESULT InitProgress(int kind, IUnknown* context) override {
    // Notes the kind and whether a context object came along, for example "init 2 context".
    calls.push_back("init " + std::to_string(kind) + (context ? " context" : ""));
    return S_OK;
  }
  HRESULT ShowProgress(HWND parent) override {
    calls.push_back(std::string("show") + (parent ? " parent" : ""));
    return S_OK;
  }
  HRESULT CloseProgress() override {
    calls.push_back("close");
    return S_OK;
  }
  std::vector<std::string> calls;
};

// Each override leaves a value of its own (77, 12, "busy"), so the test can tell that the answers
// come from the refresh hooks and not from the counting.
class CFakeCollection : public platform::ObjectRoot, public CChartDataCollObjProgressWrapper {
 public:
  BEGIN_COM_MAP(CFakeCollection)
  COM_INTERFACE_ENTRY(IArrayOperationProgress)
  COM_INTERFACE_ENTRY(IArrayOperationProgressManager)
  END_COM_MAP()
  IUnknown* service = nullptr;
  std::vector<std::string> hooks;

 protected:
  // The kind is recorded as it stands inside the hook: "start 2" and "cancel 100" show that it is
  // already changed when the hook runs.
  void OnStartOperation() override { hooks.push_back("start " + std::to_string(m_kind)); }
  void OnStopOperation() override { hooks.push_back("stop"); }
  void OnCancelOperation() override { hooks.push_back("cancel " + std::to_string(m_kind)); }
  void RefreshRange() override { m_rangeEnd = 77; }
  void RefreshProgress() override { m_progress = 12; }
  // Supplies the kind and, as a side effect, the text that GetStatus hands out with it.
  int GetCurrentOperationKind() override {
    m_status = "busy";
    return 2;
  }
  // Null until a test sets it, and InitOperation then fails with E_FAIL.
  IUnknown* GetProgressServiceObject() override { return service; }
};

// Default handling is enough, since the test needs the window just for a valid handle.
LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

TEST(CollectionProgress, HooksAndNumbers) {
  ComPtr<CFakeCollection> collection;
  ASSERT_EQ(platform::CreateInstance(&collection), S_OK);
  collection->StartOperation(ARRAY_PROGRESS_RESTORING);
  collection->CancelOperation();
  // Stopping after a cancel still reaches the stop hook.
  collection->StopOperation();
  EXPECT_EQ(collection->hooks, (std::vector<std::string>{"start 2", "cancel 100", "stop"}));
  ULONG start = 9, end = 9, progress = 0;
  ASSERT_EQ(collection->GetRange(&start, &end), S_OK);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 77u);
  ASSERT_EQ(collection->GetProgress(&progress), S_OK);
  EXPECT_EQ(progress, 12u);
  EXPECT_EQ(Status(collection.Get()), (std::pair<int, std::string>{2, "busy"}));
  EXPECT_EQ(collection->GetRange(&start, nullptr), E_POINTER);
}

TEST(CollectionProgress, ProgressDialogService) {
  ComPtr<CFakeCollection> collection;
  ASSERT_EQ(platform::CreateInstance(&collection), S_OK);
  EXPECT_EQ(collection->InitOperation(1, nullptr), E_FAIL);  // no service object

  ComPtr<fakes::CFakeServiceProvider> host;
  ASSERT_EQ(platform::CreateInstance(&host), S_OK);
  collection->service = host->GetUnknown();
  EXPECT_EQ(collection->InitOperation(1, nullptr), E_NOINTERFACE);  // no dialog offered

  ComPtr<CFakeProgressDialog> dialog;
  ASSERT_EQ(platform::CreateInstance(&dialog), S_OK);
  // From here on the provider answers the dialog's service id, so InitOperation can succeed.
  host->Offer(SID_ArrayOperationProgressDialog, dialog->GetUnknown());
  EXPECT_EQ(collection->put_ParentWindow(reinterpret_cast<HWND>(0x1234)), S_FALSE);  // no window
  WNDCLASSA wc{};
  wc.lpfnWndProc = &PlainProc;
  wc.lpszClassName = "ChartProgressParent";
  RegisterClass(&wc);
  // A message-only window: it is a real handle for IsWindow but does not appear on the screen.
  HWND parent = CreateWindow("ChartProgressParent", "", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(IsWindow(parent));
  EXPECT_EQ(collection->put_ParentWindow(parent), S_OK);

  ASSERT_EQ(collection->InitOperation(2, host->GetUnknown()), S_OK);
  ASSERT_EQ(collection->ShowProgressDialog(), S_OK);
  // One ShowProgressDialog call both shows the dialog and closes it afterwards.
  EXPECT_EQ(dialog->calls, (std::vector<std::string>{"init 2 context", "show parent", "close"}));
  EXPECT_EQ(collection->ShowProgressDialog(), S_OK);  // closed: nothing more
  ASSERT_EQ(collection->InitOperation(1, nullptr), S_OK);
  ASSERT_EQ(collection->InitOperation(1, nullptr), S_OK);  // closes the last one first
  EXPECT_EQ(collection->CloseLastOperation(), S_OK);
  // The second "init 1" comes after a "close", so two operations are not open at the same time.
  EXPECT_EQ(dialog->calls, (std::vector<std::string>{"init 2 context", "show parent", "close", "init 1", "close",
                                                      "init 1", "close"}));
  DestroyWindow(parent);
}

}  // namespace
