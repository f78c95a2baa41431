// A memory-window write the target refuses: the communication object marks its bytes, and the
// memory window's message window tells the user instead of dropping it. And the object's bytes
// belong to the span it last ran for.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/show/DebugServer.h"
#include "host/show/MemoryView.h"
#include "platform/com/ComPtr.h"
#include "platform/win/TestAnswers.h"

namespace {

TEST(MemoryWriteFailure, ARefusedWriteMarksItsBytesAndIsTold) {
  platform::ComPtr<CHostCommArrayObj> object;
  ASSERT_EQ(platform::CreateInstance(&object), S_OK);
  krvhost::CMemViewMsgWnd window;
  ASSERT_TRUE(window.CreateEx(0, nullptr, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0));
  object->SetNotifyWindow(window.m_hWnd);
  object->SetNotifyMessage(CMemDoc::kCompletionMessage);
  object->SetAddress(0x20000010);
  object->SetSize(2);
  const BYTE bytes[2] = {0xA5, 0x5A};
  ULONG taken = 0;
  ASSERT_EQ(object->WriteData(0, 2, bytes, &taken), S_OK);
  object->Run(nullptr);  // no target takes it
  EXPECT_TRUE(object->WriteFailed());
  platform::ComPtr<IZebCommErrorBits> bits;
  ASSERT_EQ(object->GetErrorBits(&bits), S_OK);
  LONG any = 0;
  ASSERT_EQ(bits->GetBitInfo(1, &any), S_OK);
  EXPECT_EQ(any, 1);

  platform::ScopedMessageBoxAnswer answer(IDOK);
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  ASSERT_EQ(answer.Requests().size(), 1u);
  EXPECT_EQ(answer.Requests()[0].text, "Writing 2 byte(s) at 0x20000010 failed.");

  // A read afterwards is no failed write, and tells nothing.
  object->Run(nullptr);
  EXPECT_FALSE(object->WriteFailed());
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  EXPECT_EQ(answer.Requests().size(), 1u);
  window.DestroyWindow();
}

// A read's completion can be handled after the memory window has aimed the object at another span
// (a periodic refresh meeting a scroll): the object then gives none of the old span's bytes or
// marks, so they are not shown at the new addresses.
TEST(MemoryWriteFailure, AnObjectAimedElsewhereHoldsNoBytesOfItsLastRun) {
  platform::ComPtr<CHostCommArrayObj> object;
  ASSERT_EQ(platform::CreateInstance(&object), S_OK);
  const auto held = [&] {
    BYTE data[16] = {};
    ULONG got = 0;
    EXPECT_EQ(object->ReadData(0, 16, data, &got), S_OK);
    platform::ComPtr<IZebCommErrorBits> bits;
    LONG marked = 0;
    EXPECT_EQ(object->GetErrorBits(&bits), S_OK);
    if (bits) bits->GetBitInfo(1, &marked);
    return std::to_string(got) + " bytes, marks " + std::to_string(marked);
  };
  object->SetAddress(0x20000000);
  object->SetSize(16);
  object->Run(nullptr);  // no target: 16 bytes read as failed, all marked
  EXPECT_EQ(held(), "16 bytes, marks 1");
  object->SetAddress(0x20000000);  // the same span again (a refresh)
  object->SetSize(16);
  EXPECT_EQ(held(), "16 bytes, marks 1");
  object->SetAddress(0x20007FF8);  // another span
  EXPECT_EQ(held(), "0 bytes, marks 0");
  object->Run(nullptr);
  EXPECT_EQ(held(), "16 bytes, marks 1");
  object->SetSize(8);
  EXPECT_EQ(held(), "0 bytes, marks 0");
}

// Writes the target refuses, queued together: each is told at its own address, though the
// document starts the next one on the same object while the last one's completion is handled.
TEST(MemoryWriteFailure, EachRefusedWriteOfAQueueIsToldAtItsOwnAddress) {
  platform::ComPtr<CHostDebugServer> server;  // no target: every write is refused
  ASSERT_EQ(platform::CreateInstance(&server), S_OK);
  krvhost::CMemViewMsgWnd window;
  ASSERT_TRUE(window.CreateEx(0, nullptr, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0));
  {
    CMemDoc doc(server->GetUnknown());
    window.m_pDoc = &doc;
    doc.SetMsgWnd(window.m_hWnd);
    doc.SetbSink(1);
    const BYTE first[2] = {0xA5, 0x5A}, second[4] = {1, 2, 3, 4};
    ASSERT_EQ(doc.Write(0x20000010, 2, first), 1);
    ASSERT_EQ(doc.Write(0x20000040, 4, second), 1);
    platform::ScopedMessageBoxAnswer answer(IDOK);
    doc.StartWrite();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((doc.IsWriteInFlight() || answer.Requests().size() < 2) && std::chrono::steady_clock::now() < deadline) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<std::string> told;
    for (const auto& request : answer.Requests()) told.push_back(request.text);
    EXPECT_EQ(told, (std::vector<std::string>{"Writing 2 byte(s) at 0x20000010 failed.",
                                              "Writing 4 byte(s) at 0x20000040 failed."}));
    doc.Done();
    doc.SetbSink(0);
    window.m_pDoc = nullptr;
  }
  window.Drain();
  window.DestroyWindow();
}

}  // namespace
