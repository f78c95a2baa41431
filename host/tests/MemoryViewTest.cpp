// The memory window end to end, as `krvhost show memview` makes it: the frame and its view over
// the host's debug server on the connected cm-sim board (krvsim, a private broker and LOMA, the
// components registered in a private registry as the main job sets them up), offscreen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <optional>

#include "components/korvan/KorvanWrapper.h"
#include "framework/base/comext/ZEBException.h"
#include "host/show/DebugServer.h"
#include "host/show/MemoryView.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Runtime.h"
#include "platform/registry/Registry.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "sim/tests/SimBoard.h"
#include "tests/mainjob/CmSimRig.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedEnv.h"

using krvhost::CMemoryFrame;
using krvhost::CMemoryView;
using krvhost::MemoryViewSettings;
using platform::ui::MouseWheel;
using platform::ui::PressKey;

namespace {

constexpr ULONG kViewRam = 0x20000000;

std::string ViewHex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

class MemoryViewTest : public sim::test::SimBoard {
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
      LONG connected = 0;
      std::string failure;
      ASSERT_NO_FATAL_FAILURE(
          mainjob_test::ConnectLogged(server_, work_.Path() + "/connect.log", &connected, &failure));
      ASSERT_EQ(connected, 1) << failure;
      IUnknown* targIntf = nullptr;
      server_.GetTargIntf(&targIntf);
      ASSERT_NE(targIntf, nullptr);
      ASSERT_EQ(platform::CreateInstance(&debug_), S_OK);
      debug_->SetTargIntf(targIntf);
      targIntf->Release();
    } catch (const CZEBException& e) {
      FAIL() << e.m_strDescription;
    }
  }
  void TearDown() override {
    frame_.reset();
    if (debug_) debug_->SetTargIntf(nullptr);
    debug_ = nullptr;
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

  // The frame as `show memview` makes it, shown.
  CMemoryView& Open(const MemoryViewSettings& settings) {
    frame_ = std::make_unique<CMemoryFrame>();
    EXPECT_TRUE(frame_->Open(debug_->GetUnknown(), "Memory - cm-sim", settings));
    frame_->ShowWindow(SW_SHOW);
    return frame_->GetView();
  }
  bool Wait(const std::function<bool()>& done) {
    return platform::ui::Responder(frame_->m_hWnd).WaitUntil(done, 10000);
  }
  // Waits until the document has read [first, first + size) and nothing is in flight.
  bool WaitLoaded(CMemoryView& view, ULONG first, ULONG size) {
    CMemDoc& doc = view.GetDoc();
    return Wait([&] {
      return !doc.IsReadInFlight() && doc.GetLoadedRange().start == first && doc.GetLoadedRange().size == size;
    });
  }
  std::string Text(CArrayModel& model, ULONG row, ULONG col) {
    char buffer[32] = {};
    const int n = model.GetCellText(row, col, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? size_t(n) : 0);
  }
  // The rows the view reads for its first row: first to first + page + 1.
  ULONG ReadSize(CMemoryView& view) {
    uint32_t minimum = 0, maximum = 0, page = 0;
    view.GetVAdjust().GetInfo(minimum, maximum, page);
    return (page + 2) * view.GetSettings().width;
  }
  // The value grid's cell point (client coordinates) at the cell's lower right, inside its frame.
  POINT CellBackground(CMemoryView& view, unsigned row, unsigned col) {
    CArrayWnd2& grid = view.GetValueGrid();
    const int w = grid.GetCellWidth(col), h = grid.GetCellHeight(row);
    return {static_cast<LONG>((col - grid.GetDisplayCol()) * w + w - 3),
            static_cast<LONG>((row - grid.GetDisplayRow()) * h + h - 3)};
  }

  TempDir home_, work_;
  std::optional<ScopedEnv> homeEnv_;  // HOME at home_ while the test runs
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  CKorvanWrapper server_;
  platform::ComPtr<CHostDebugServer> debug_;
  std::unique_ptr<CMemoryFrame> frame_;
};

TEST_F(MemoryViewTest, ShowsEditsAndRefreshesTheBoardsRam) {
  MemoryViewSettings settings;
  settings.address = kViewRam;
  settings.period = 100;
  CMemoryView& view = Open(settings);
  ASSERT_TRUE(WaitLoaded(view, kViewRam, ReadSize(view)));
  CArrayWnd2& values = view.GetValueGrid();
  const ULONG first = values.GetDisplayRow();
  EXPECT_EQ(view.GetAddressGrid().GetDisplayRow(), first);

  // The values are krvsim's bytes; the addresses step by the width from 0x20000000.
  const std::vector<uint8_t> bytes = Peek(kViewRam, 4 * 16);
  for (ULONG r = 0; r < 4; ++r) {
    EXPECT_EQ(Text(view.GetAddressModel(), first + r, 0), ViewHex(kViewRam + r * 16, 8));
    for (ULONG c = 0; c < 16; ++c) EXPECT_EQ(Text(view.GetValueModel(), first + r, c), ViewHex(bytes[r * 16 + c], 2));
  }
  platform::ui::ShotWindow(frame_->m_hWnd, "memview");

  // F2, "0xA5", Enter on the cell of 0x20000013: written, then shown with the changed face.
  values.SetFocus(1);
  ASSERT_EQ(values.MoveCursor(first + 1, 3), 1);
  ASSERT_TRUE(PressKey(values, VK_F2));
  ASSERT_TRUE(values.IsEditCell());
  const BYTE old = Peek(kViewRam + 0x13, 1)[0];
  const BYTE edited = old == 0xA5 ? 0x5A : 0xA5;
  values.GetEditor().SetText(ViewHex(edited, 2).c_str());
  ASSERT_TRUE(PressKey(values.GetEditor(), VK_RETURN));
  EXPECT_FALSE(values.IsEditCell());
  ASSERT_TRUE(Wait([&] { return !view.GetDoc().IsWriteInFlight() && !view.GetDoc().HasPendingEdits(); }));
  EXPECT_EQ(Peek(kViewRam + 0x13, 1)[0], edited);
  ASSERT_TRUE(PressKey(values, VK_DOWN));  // the focus frame off the cell
  const COLORREF changed = RGB(255, 208, 208);
  EXPECT_TRUE(Wait([&] { return platform::ui::WindowPixel(values, CellBackground(view, first + 1, 3)) == changed; }));

  // "A5" is no number without a prefix or suffix: a beep and a message that says what is, and the
  // editor stays; Escape writes nothing.
  ASSERT_EQ(values.MoveCursor(first + 2, 0), 1);
  const std::vector<uint8_t> before = Peek(kViewRam + 0x20, 1);
  {
    platform::ScopedBeepCounter beeps;
    platform::ScopedMessageBoxAnswer answer(IDOK);
    ASSERT_TRUE(PressKey(values, VK_F2));
    values.GetEditor().SetText("A5");
    ASSERT_TRUE(PressKey(values.GetEditor(), VK_RETURN));
    EXPECT_TRUE(values.IsEditCell());
    EXPECT_EQ(beeps.Count(), 1u);
    ASSERT_EQ(answer.Requests().size(), 1u);
    EXPECT_EQ(answer.Requests()[0].text,
              "\"A5\" is not a value: type a number, hexadecimal as 0xA5 or A5h, else decimal.");
    ASSERT_TRUE(PressKey(values.GetEditor(), VK_ESCAPE));
    EXPECT_FALSE(values.IsEditCell());
  }
  EXPECT_FALSE(view.GetDoc().HasPendingEdits());
  EXPECT_FALSE(view.GetDoc().IsWriteInFlight());
  EXPECT_EQ(Peek(kViewRam + 0x20, 1), before);

  // A byte poked behind the view's back shows as changed at the next refresh, then as ordinary.
  const BYTE poked = BYTE(Peek(kViewRam + 0x31, 1)[0] ^ 0x3C);
  char command[64];
  std::snprintf(command, sizeof command, "poke %u %02x", unsigned(kViewRam + 0x31), poked);
  ASSERT_EQ(Control(command), "ok");
  BYTE byte = 0;
  ASSERT_TRUE(Wait([&] { return view.GetDoc().Read8(kViewRam + 0x31, byte) == READRES_CHANGED; }));
  EXPECT_EQ(Text(view.GetValueModel(), first + 3, 1), ViewHex(poked, 2));
  ASSERT_TRUE(Wait([&] { return view.GetDoc().Read8(kViewRam + 0x31, byte) == READRES_READ; }));
  EXPECT_EQ(byte, poked);
}

TEST_F(MemoryViewTest, AnEnteredAddressLeadsAndScrollingReadsThePage) {
  MemoryViewSettings settings;
  settings.address = kViewRam;
  settings.period = 10000;  // no periodic refresh between the reads looked at
  CMemoryView& view = Open(settings);
  ASSERT_TRUE(WaitLoaded(view, kViewRam, ReadSize(view)));
  CArrayWnd2& addresses = view.GetAddressGrid();
  CArrayWnd2& values = view.GetValueGrid();

  // Typing 0x20000100 in the address column: that row first, the value cursor on its cell.
  addresses.SetFocus(1);
  ASSERT_TRUE(PressKey(addresses, VK_F2));
  ASSERT_TRUE(addresses.IsEditCell());
  addresses.GetEditor().SetText("0x20000100");
  ASSERT_TRUE(PressKey(addresses.GetEditor(), VK_RETURN));
  EXPECT_FALSE(addresses.IsEditCell());
  ULONG row = 0, col = 0;
  view.GetValueModel().Adr2Cell(row, col, 0x20000100);
  EXPECT_EQ(values.GetDisplayRow(), row);
  EXPECT_EQ(addresses.GetDisplayRow(), row);
  EXPECT_EQ(values.GetCurRow(), row);
  EXPECT_EQ(values.GetCurCol(), 0u);
  EXPECT_EQ(Text(view.GetAddressModel(), row, 0), "0x20000100");
  ASSERT_TRUE(WaitLoaded(view, 0x20000100, ReadSize(view)));

  // The wheel (three rows down) and Page Down read from the new first row to first + page + 1.
  ASSERT_TRUE(MouseWheel(values, POINT{20, 20}, -120));
  ASSERT_EQ(values.GetDisplayRow(), row + 3);
  ASSERT_TRUE(WaitLoaded(view, 0x20000130, ReadSize(view)));
  ASSERT_TRUE(PressKey(values, VK_NEXT));
  const ULONG next = values.GetDisplayRow();
  ASSERT_GT(next, row + 3);
  ULONG address = 0;
  view.GetValueModel().Cell2Adr(next, 0, address);
  EXPECT_TRUE(WaitLoaded(view, address, ReadSize(view)));

  // Tab moves to the address column and back.
  ASSERT_TRUE(PressKey(values, VK_TAB));
  EXPECT_EQ(GetFocus(), addresses.m_hWnd);
  ASSERT_TRUE(PressKey(addresses, VK_TAB));
  EXPECT_EQ(GetFocus(), values.m_hWnd);
}

TEST_F(MemoryViewTest, WiderCellsReadTheirBytesLowFirst) {
  for (unsigned cell : {2u, 4u}) {
    SCOPED_TRACE(cell);
    MemoryViewSettings settings;
    settings.address = kViewRam;
    settings.cell = cell;
    CMemoryView& view = Open(settings);
    ASSERT_TRUE(WaitLoaded(view, kViewRam, ReadSize(view)));
    const std::vector<uint8_t> bytes = Peek(kViewRam, 16);
    const ULONG first = view.GetValueGrid().GetDisplayRow();
    EXPECT_EQ(view.GetValueGrid().GetMaxCol(), 16 / cell - 1);
    for (unsigned c = 0; c < 16 / cell; ++c) {
      unsigned value = 0;
      for (unsigned b = cell; b-- > 0;) value = (value << 8) | bytes[c * cell + b];
      EXPECT_EQ(Text(view.GetValueModel(), first, c), ViewHex(value, int(2 * cell)));
    }
    frame_.reset();
  }
}

}  // namespace
