// The memory document against the fake debug server's array objects over its byte map: the
// completions come through a message-only window as they do in the host.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "framework/controls/MemDoc.h"
#include "framework/controls/MemModel.h"
#include "platform/com/ErrorInfo.h"
#include "tests/support/FakeDebuggerHost.h"

namespace {

CMemDoc* g_memDocTestDoc = nullptr;

LRESULT MemDocTestWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == CMemDoc::kCompletionMessage) {
    if (g_memDocTestDoc) g_memDocTestDoc->UpdateRangeLoaded(ULONG_PTR(lParam));
    reinterpret_cast<IUnknown*>(lParam)->Release();
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

struct MemDocTestSink : CMemDocEvt {
  void OnConnect(CMemDoc*) override { ++connects; }
  void OnDisconnect() override { ++disconnects; }
  void OnRefresh(ULONG first, ULONG last) override { refreshes.emplace_back(first, last); }
  int connects = 0;
  int disconnects = 0;
  std::vector<std::pair<ULONG, ULONG>> refreshes;
};

struct MemDocModelLog : IObserver {
  void OnChanged(unsigned hint, intptr_t param, IModel*) override {
    const ULONG* span = reinterpret_cast<const ULONG*>(param);
    notices.push_back({hint, hint == 2 ? span[0] : 0, hint == 2 ? span[1] : 0});
  }
  struct Notice {
    unsigned hint;
    ULONG first, last;
  };
  std::vector<Notice> notices;
};

class MemDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &MemDocTestWndProc;
    windowClass.lpszClassName = "MemDocTestWindow";
    RegisterClass(&windowClass);
    window_ = CreateWindowEx(0, "MemDocTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window_);
    doc_ = std::make_unique<CMemDoc>(server_->GetUnknown());
    g_memDocTestDoc = doc_.get();
    doc_->SetMsgWnd(window_);
    doc_->InsEvtSink(&sink_);
    std::vector<BYTE> bytes(0x40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = BYTE(i);
    server_->SetBytes(0x200, bytes);
  }
  void TearDown() override {
    doc_->Done();
    Drain();
    g_memDocTestDoc = nullptr;
    doc_.reset();
    DestroyWindow(window_);
  }

  // Waits (bounded) until the server ran `runs` objects in all, then hands their completions
  // to the document.
  void Complete(size_t runs) {
    ASSERT_TRUE(server_->WaitProcessed(runs));
    Drain();
  }
  void Drain() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  // Sink on (its first request reads nothing) and the span [start, start + size) loaded.
  void Load(ULONG start, ULONG size) {
    doc_->SetbSink(1);
    Complete(++runs_);
    tagRANGE range{start, size, nullptr};
    doc_->UpdateViewPortChanged(&range);
    Complete(++runs_);
    ASSERT_EQ(doc_->GetLoadedRange().start, start);
    ASSERT_EQ(doc_->GetLoadedRange().size, size);
    sink_.refreshes.clear();
  }

  platform::ComPtr<fakes::CFakeCommDebugServer> server_;
  HWND window_ = nullptr;
  std::unique_ptr<CMemDoc> doc_;
  MemDocTestSink sink_;
  size_t runs_ = 0;
};

TEST_F(MemDocTest, PendingEditShowsOnlyFromItsFirstAddressAndAWriteShowsAtOnceAsChanged) {
  Load(0x200, 0x20);
  EXPECT_EQ(sink_.connects, 1);
  const BYTE edit[2] = {0xAA, 0xBB};
  ASSERT_EQ(doc_->Write(0x208, 2, edit), 1);

  // The edit is not at the first address of [0x200, 0x210): loaded bytes, unchanged.
  BYTE bytes[16] = {};
  EXPECT_EQ(doc_->Read(0x200, 16, bytes), READRES_READ);
  EXPECT_EQ(bytes[8], 0x08);
  WORD word = 0;
  EXPECT_EQ(doc_->Read16(0x208, word), READRES_UNWRITTEN);
  EXPECT_EQ(word, 0xBBAA);
  EXPECT_EQ(doc_->Read(0x1FF, 2, bytes), READRES_FAILED);  // begins before the loaded range
  EXPECT_EQ(doc_->Read(0x21F, 2, bytes), READRES_FAILED);  // ends after it

  // Committed and written with execution mode 2; the completion shows the bytes as changed.
  doc_->StartWrite();
  EXPECT_FALSE(doc_->HasPendingEdits());
  EXPECT_TRUE(doc_->IsWriteInFlight());
  Complete(++runs_);
  EXPECT_EQ(server_->stdQueues.back(), (std::pair<LONG, LONG>(0, 2)));
  EXPECT_FALSE(doc_->IsWriteInFlight());
  EXPECT_EQ(server_->Byte(0x208), 0xAA);
  EXPECT_EQ(server_->Byte(0x209), 0xBB);
  ASSERT_EQ(sink_.refreshes.size(), 1u);
  EXPECT_EQ(sink_.refreshes[0], (std::pair<ULONG, ULONG>(0x208, 0x209)));
  EXPECT_EQ(doc_->Read16(0x208, word), READRES_CHANGED);
  EXPECT_EQ(word, 0xBBAA);
  EXPECT_EQ(doc_->IsChanged(0x208, 1), 1);
  EXPECT_EQ(doc_->IsChanged(0x200, 8), 0);

  // With auto-write, moving the current address commits a pending edit; without it, it waits.
  doc_->m_bAutoWrite = 0;
  doc_->Write8(0x210, 0x55);
  doc_->SetCurAdr(0x210);
  EXPECT_TRUE(doc_->HasPendingEdits());
  doc_->m_bAutoWrite = 1;
  doc_->m_bWriteExec = 0;
  doc_->SetCurAdr(0x211);
  EXPECT_FALSE(doc_->HasPendingEdits());
  Complete(++runs_);
  EXPECT_EQ(server_->stdQueues.back(), (std::pair<LONG, LONG>(0, 1)));
  EXPECT_EQ(server_->Byte(0x210), 0x55);
}

TEST_F(MemDocTest, AccessErrorsCountOnlyForSpansShorterThan26Bytes) {
  server_->SetUnreadable(0x230, 0x231);
  Load(0x200, 0x40);
  BYTE bytes[26] = {};
  EXPECT_EQ(doc_->Read(0x21C, 26, bytes), READRES_READ);    // over the error, 26 bytes
  EXPECT_EQ(doc_->Read(0x21C, 25, bytes), READRES_FAILED);  // 25 bytes
  EXPECT_EQ(doc_->Read(0x231, 1, bytes), READRES_FAILED);
  EXPECT_EQ(doc_->Read(0x232, 4, bytes), READRES_READ);
  EXPECT_EQ(doc_->Read(0x22C, 4, bytes), READRES_READ);
}

TEST_F(MemDocTest, RequestsAlwaysRefreshPeriodicRefreshesOnlyOnChange) {
  const LONG queue = server_->AddRefreshQueue(100, 100);
  doc_->CopyTo(queue, TRUE);
  Load(0x200, 0x10);
  EXPECT_EQ(server_->Queue(queue).objects.size(), 1u);  // the read object, registered once

  // Two identical requests: one refresh each.
  doc_->Refresh();
  Complete(++runs_);
  doc_->Refresh();
  Complete(++runs_);
  EXPECT_EQ(sink_.refreshes.size(), 2u);

  // A periodic refresh with the same bytes tells nobody.
  server_->RunRefreshQueue(queue);
  Complete(++runs_);
  EXPECT_EQ(sink_.refreshes.size(), 2u);

  // New bytes: one refresh, shown as changed; the next identical refresh settles them.
  server_->SetBytes(0x204, {0xEE});
  server_->RunRefreshQueue(queue);
  Complete(++runs_);
  ASSERT_EQ(sink_.refreshes.size(), 3u);
  EXPECT_EQ(sink_.refreshes.back(), (std::pair<ULONG, ULONG>(0x200, 0x20F)));
  BYTE byte = 0;
  EXPECT_EQ(doc_->Read8(0x204, byte), READRES_CHANGED);
  EXPECT_EQ(byte, 0xEE);
  EXPECT_EQ(doc_->Read8(0x205, byte), READRES_READ);
  server_->RunRefreshQueue(queue);
  Complete(++runs_);
  EXPECT_EQ(sink_.refreshes.size(), 4u);
  EXPECT_EQ(doc_->Read8(0x204, byte), READRES_READ);
  server_->RunRefreshQueue(queue);
  Complete(++runs_);
  EXPECT_EQ(sink_.refreshes.size(), 4u);

  // Switching off takes the read object out of the refresh queue.
  doc_->SetbSink(0);
  EXPECT_TRUE(server_->Queue(queue).objects.empty());
  EXPECT_EQ(doc_->Read8(0x204, byte), READRES_FAILED);
}

TEST_F(MemDocTest, OnlyTheLastViewportAskedForDuringARead) {
  Load(0x200, 0x10);
  server_->SetProcessing(false);
  tagRANGE first{0x210, 8, nullptr}, second{0x218, 8, nullptr}, third{0x220, 4, nullptr};
  doc_->UpdateViewPortChanged(&first);
  doc_->UpdateViewPortChanged(&second);
  doc_->UpdateViewPortChanged(&third);
  EXPECT_EQ(doc_->GetDeferredViewPort().start, 0x220u);
  BYTE byte = 0;
  EXPECT_EQ(doc_->Read8(0x200, byte), READRES_FAILED);  // a read is in flight
  server_->SetProcessing(true);
  Complete(++runs_);  // the first span, then the third is asked for
  Complete(++runs_);
  EXPECT_FALSE(doc_->IsReadInFlight());
  EXPECT_EQ(doc_->GetLoadedRange().start, 0x220u);
  EXPECT_EQ(doc_->GetLoadedRange().size, 4u);
  EXPECT_EQ(server_->ProcessedModes().size(), runs_);  // the second span never went out
  EXPECT_EQ(doc_->GetDeferredViewPort().size, 0u);
  EXPECT_EQ(sink_.refreshes.size(), 2u);
}

TEST_F(MemDocTest, AShortReadKeepsTheLoadedBytesAndStillAnswersTheRequest) {
  Load(0x200, 0x10);
  server_->SetBytes(0x200, {0x77});
  server_->ShortenNextRead(1);
  doc_->Refresh();
  Complete(++runs_);
  EXPECT_FALSE(doc_->IsReadInFlight());
  ASSERT_EQ(sink_.refreshes.size(), 1u);
  EXPECT_EQ(sink_.refreshes[0], (std::pair<ULONG, ULONG>(0x200, 0x20F)));
  BYTE byte = 0;
  EXPECT_EQ(doc_->Read8(0x200, byte), READRES_READ);
  EXPECT_EQ(byte, 0x00);
  doc_->Refresh();
  Complete(++runs_);
  EXPECT_EQ(doc_->Read8(0x200, byte), READRES_CHANGED);
  EXPECT_EQ(byte, 0x77);
}

TEST_F(MemDocTest, AFailedFirstInsertDefersTheRequest) {
  tagRANGE range{0x208, 8, nullptr};
  doc_->UpdateViewPortChanged(&range);  // sink off: deferred
  EXPECT_EQ(doc_->GetDeferredViewPort().start, 0x208u);
  server_->addResult = E_FAIL;
  doc_->SetbSink(1);
  EXPECT_FALSE(doc_->IsReadInFlight());
  EXPECT_EQ(doc_->GetDeferredViewPort().start, 0x208u);
  server_->addResult = S_OK;
  doc_->SetbSink(1);  // still not registered: the deferred span goes out
  Complete(++runs_);
  EXPECT_EQ(doc_->GetLoadedRange().start, 0x208u);
  EXPECT_EQ(doc_->GetLoadedRange().size, 8u);
  EXPECT_EQ(doc_->GetDeferredViewPort().size, 0u);
}

TEST_F(MemDocTest, AMissingObjectRaisesEPointerAndLeavesNoReadInFlight) {
  server_->arrayObjects = false;  // the objects made are no array objects
  try {
    doc_->SetbSink(1);
    FAIL() << "no exception";
  } catch (const platform::ComException& e) {
    EXPECT_EQ(e.Result(), E_POINTER);
  }
  EXPECT_FALSE(doc_->IsReadInFlight());
  EXPECT_EQ(doc_->Write8(0x200, 1), 1);
  EXPECT_THROW(doc_->StartWrite(), platform::ComException);
  doc_->Done();
  EXPECT_EQ(sink_.disconnects, 1);

  // The next time the objects are there, the document works.
  server_->arrayObjects = true;
  Load(0x200, 4);
  BYTE byte = 0;
  EXPECT_EQ(doc_->Read8(0x203, byte), READRES_READ);
  EXPECT_EQ(byte, 3);

  // A document without a queue interface cannot make objects either.
  CMemDoc lonely(nullptr);
  EXPECT_THROW(lonely.SetbSink(1), platform::ComException);
  EXPECT_FALSE(lonely.IsReadInFlight());
}

TEST_F(MemDocTest, MemoryModelReadsWritesAndPassesRefreshesOn) {
  CMemModel1 model;
  BYTE byte = 0;
  EXPECT_EQ(model.Read(0x200, 1, &byte), READRES_NOTARGET);
  EXPECT_EQ(model.Write(0x200, 1, &byte), 0);
  MemDocModelLog log;
  model.AddObserver(&log);
  model.SetRange(0x200, 0x20F);
  log.notices.clear();
  model.SetModel(doc_.get());
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].hint, 2u);
  EXPECT_EQ(log.notices[0].first, 0x200u);
  EXPECT_EQ(log.notices[0].last, 0x20Fu);

  // The doc's sink is now the model's: the grid's span becomes the viewport.
  doc_->SetbSink(1);
  Complete(++runs_);
  model.CacheHint(0x200, 0x20F);
  Complete(++runs_);
  ASSERT_FALSE(log.notices.empty());
  EXPECT_EQ(log.notices.back().first, 0x200u);
  EXPECT_EQ(log.notices.back().last, 0x20Fu);
  EXPECT_EQ(model.Read(0x20F, 1, &byte), READRES_READ);
  EXPECT_EQ(byte, 0x0F);

  // Auto-write: the edit goes out at once.
  const BYTE value = 0x99;
  EXPECT_EQ(model.Write(0x20F, 1, &value), 1);
  Complete(++runs_);
  EXPECT_EQ(server_->Byte(0x20F), 0x99);
  EXPECT_EQ(model.Read(0x20F, 1, &byte), READRES_CHANGED);
  model.SetModel(nullptr);
  EXPECT_EQ(model.Read(0x20F, 1, &byte), READRES_NOTARGET);
  doc_->InsEvtSink(&sink_);
}

}  // namespace
