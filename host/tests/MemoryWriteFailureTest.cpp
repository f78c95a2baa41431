// A memory-window write the target refuses: the communication object marks its bytes, and the
// memory window's message window tells the user instead of dropping it.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
