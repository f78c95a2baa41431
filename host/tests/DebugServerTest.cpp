// The host's debug server end to end: a memory document and its memory model over the RAM of the
// cm-sim board, read and written through the connected flash server's target interface, with the
// completions coming through a message-only window. krvsim on the board, a private broker and
// LOMA, the components registered in a private registry, as the main job sets them up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>
#include <optional>

#include "components/korvan/KorvanWrapper.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/controls/MemDoc.h"
#include "framework/controls/MemModel.h"
#include "framework/targdata/AnimateQueue.h"
#include "host/show/DebugServer.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Runtime.h"
#include "platform/registry/Registry.h"
#include "platform/win/Window.h"
#include "sim/tests/SimBoard.h"
#include "tests/mainjob/CmSimRig.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedEnv.h"

namespace {

constexpr ULONG kRam = 0x20000000;
constexpr ULONG kRamEnd = 0x20010000;  // first address after the RAM

CMemDoc* g_hostTestDoc = nullptr;

LRESULT HostTestWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == CMemDoc::kCompletionMessage) {
    if (g_hostTestDoc) g_hostTestDoc->UpdateRangeLoaded(ULONG_PTR(lParam));
    reinterpret_cast<IUnknown*>(lParam)->Release();
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

std::string HexOf(BYTE value) {
  char text[3];
  std::snprintf(text, sizeof(text), "%02x", value);
  return text;
}

class DebugServerTest : public sim::test::SimBoard {
 protected:
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    const std::string cfgPath = work_.Path() + "/cm-sim.cfg";
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SetUpCmSimRig(home_.Path(), homeEnv_, registry_, broker_, cfgPath));
    CoInitialize(nullptr);
    try {
      server_.Create("KRV.Korvan.4.5", TRUE);
      server_.Init(cfgPath.c_str());
      ASSERT_EQ(server_.ConnectTarget(), 1);
      IUnknown* targIntf = nullptr;
      server_.GetTargIntf(&targIntf);
      ASSERT_NE(targIntf, nullptr);
      ASSERT_EQ(platform::CreateInstance(&host_), S_OK);
      host_->SetTargIntf(targIntf);
      targIntf->Release();
    } catch (const CZEBException& e) {
      FAIL() << e.m_strDescription;
    }
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &HostTestWndProc;
    windowClass.lpszClassName = "HostDebugServerTestWindow";
    RegisterClass(&windowClass);
    window_ = CreateWindowEx(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window_);
    // Wakes the waits below now and then, so that each checks its bound.
    timer_ = SetTimer(nullptr, 0, 20, nullptr);
  }
  void TearDown() override {
    g_hostTestDoc = nullptr;
    if (timer_) KillTimer(nullptr, timer_);
    if (window_) DestroyWindow(window_);
    if (host_) host_->SetTargIntf(nullptr);
    host_ = nullptr;
    try {
      if (server_.IsValid()) {
        server_.DisconnectTarget();
        server_.Cleanup();
        server_.Destroy();
      }
    } catch (const CZEBException&) {
    }
    broker_.Stop();
    SimBoard::TearDown();
  }

  // Hands the thread's messages out until `done` holds; false after 10 s.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG msg;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (GetMessage(&msg, nullptr, 0, 0) <= 0) return false;
      DispatchMessage(&msg);
    }
    return true;
  }

  TempDir home_, work_;
  std::optional<ScopedEnv> homeEnv_;  // HOME at home_ while the test runs
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  CKorvanWrapper server_;
  platform::ComPtr<CHostDebugServer> host_;
  HWND window_ = nullptr;
  UINT_PTR timer_ = 0;
};

TEST_F(DebugServerTest, DocumentReadsRefreshesAndWritesTheBoardsRam) {
  // A refresh queue of 100 ms while halted; the document's read object goes into it.
  CAnimateQueueHelper queue(host_->GetUnknown());
  ASSERT_EQ(queue.InitQueue(0, 100), 1);
  CMemDoc doc(host_->GetUnknown());
  g_hostTestDoc = &doc;
  doc.CopyTo(queue.GetObj(), TRUE);
  doc.SetMsgWnd(window_);
  CMemModel1 model;
  model.SetRange(kRam, kRamEnd - 1);
  model.SetTargetWidth(16);
  model.SetModel(&doc);
  doc.SetbSink(1);
  ASSERT_TRUE(PumpUntil([&] { return !doc.IsReadInFlight(); }));

  // 256 bytes from the start of the RAM, as krvsim holds them.
  model.CacheHint(kRam, kRam + 0xFF);
  ASSERT_TRUE(PumpUntil([&] { return !doc.IsReadInFlight() && doc.GetLoadedRange().size == 0x100; }));
  std::vector<BYTE> shown(0x100);
  EXPECT_GT(model.Read(kRam, 0x100, shown.data()), 0);
  EXPECT_EQ(shown, Peek(kRam, 0x100));

  // A byte poked behind the debugger's back shows at the next periodic refresh as changed, then
  // as unchanged once a refresh brings it again.
  const BYTE poked = BYTE(shown[0x10] ^ 0x5A);
  ASSERT_EQ(Control("poke " + std::to_string(kRam + 0x10) + " " + HexOf(poked)), "ok");
  BYTE byte = 0;
  ASSERT_TRUE(PumpUntil([&] { return doc.Read8(kRam + 0x10, byte) == READRES_CHANGED; }));
  EXPECT_EQ(byte, poked);
  ASSERT_TRUE(PumpUntil([&] { return doc.Read8(kRam + 0x10, byte) == READRES_READ; }));
  EXPECT_EQ(byte, poked);

  // An edit through the model with auto-write reaches the board and reads back changed.
  const BYTE edited = BYTE(shown[0x20] ^ 0xA5);
  ASSERT_EQ(model.Write(kRam + 0x20, 1, &edited), 1);
  ASSERT_TRUE(PumpUntil([&] { return !doc.IsWriteInFlight(); }));
  EXPECT_EQ(Peek(kRam + 0x20, 1), std::vector<uint8_t>{edited});
  EXPECT_EQ(doc.Read8(kRam + 0x20, byte), READRES_CHANGED);
  EXPECT_EQ(byte, edited);

  // Across the end of the RAM: the bytes inside are read, those beyond answer 0 and are marked.
  ASSERT_EQ(Control("poke " + std::to_string(kRamEnd - 8) + " 0102030405060708"), "ok");
  tagRANGE across{kRamEnd - 8, 16, nullptr};
  doc.UpdateViewPortChanged(&across);
  ASSERT_TRUE(PumpUntil([&] { return !doc.IsReadInFlight() && doc.GetLoadedRange().start == kRamEnd - 8; }));
  std::vector<BYTE> inside(8);
  EXPECT_GT(doc.Read(kRamEnd - 8, 8, inside.data()), 0);
  EXPECT_EQ(inside, (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(doc.Read8(kRamEnd, byte), READRES_FAILED);
  EXPECT_EQ(doc.Read(kRamEnd - 8, 16, shown.data()), READRES_FAILED);
  ASSERT_EQ(doc.GetLoadedRange().size, 16u);
  EXPECT_EQ(std::vector<BYTE>(doc.GetLoadedRange().data + 8, doc.GetLoadedRange().data + 16), std::vector<BYTE>(8, 0));

  doc.Done();
  g_hostTestDoc = nullptr;
  model.SetModel(nullptr);
}

}  // namespace
