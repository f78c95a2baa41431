// The command and log window as a host has it: krvutils and logpane registered in a test
// registry, the control made by its ProgID in a test window through the layer's control
// container, and the real log list of krvutils. Helpers pump the window's messages and read the
// list control of the log view.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "components/utils/tests/UtilitiesFixture.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBLogSink.h"
#include "interfaces/ZEBLogpane.h"
#include "platform/ui/Afx.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Ole.h"

// Builds the surroundings for the window tests in two stages. SetUp registers the module and
// creates the log list, and OpenWindow, called by the tests that need it, creates the host window
// and the control and finds the list control inside. Entries go in through the sink and reach the
// rows by window messages, so a test must pump before it reads them. TearDown takes it all apart
// in the opposite direction and copes with a window that was never opened.
class LogpaneFixture : public UtilitiesFixture {
 protected:
  void SetUp() override {
    UtilitiesFixture::SetUp();
    ASSERT_NE(registry_.Register(KRV_BIN_DIR "/logpane.so"), nullptr) << registry_.error;
    platform::ComPtr<IUnknown> log;
    ASSERT_EQ(utils_->CreateObject(platform::Variant("ZEB.LogList"), platform::Bstr("").Get(), &log), S_OK);
    ASSERT_EQ(log->QueryInterface(IID_PPV_ARGS(&list_)), S_OK);
    // Both pointers refer to one object: entries written through the sink are counted and read
    // through the list.
    ASSERT_EQ(log->QueryInterface(IID_PPV_ARGS(&sink_)), S_OK);
  }
  void TearDown() override {
    // The order matters: the control lets go of the list and cleans up while its window still
    // exists, then the interface pointers are released, and the child window goes before its host.
    // The pump handles leftover messages before the list itself is released.
    if (win_) win_->SetLogList(nullptr);
    if (viewSrv_) viewSrv_->Cleanup();
    win_ = nullptr;
    viewSrv_ = nullptr;
    if (control_.m_hWnd) control_.DestroyWindow();
    if (host_.m_hWnd) host_.DestroyWindow();
    Pump();
    sink_ = nullptr;
    list_ = nullptr;
    UtilitiesFixture::TearDown();
  }

  // The control in a window of 600 x 300, with the log list attached.
  void OpenWindow(bool attach = true) {
    // A failed ASSERT in this helper ends only the helper, not the calling test, so the test goes
    // on with whatever was set by then.
    AfxEnableControlContainer();
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "Log window", WS_CAPTION | WS_VISIBLE, 0, 0, 640, 400, nullptr, 0));
    ASSERT_TRUE(control_.CreateControl(kLogpaneProgId, nullptr, WS_VISIBLE, CRect(0, 0, 600, 300), &host_, 7200));
    IUnknown* unknown = control_.GetControlUnknown();
    ASSERT_NE(unknown, nullptr);
    ASSERT_EQ(unknown->QueryInterface(IID_PPV_ARGS(&win_)), S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_PPV_ARGS(&viewSrv_)), S_OK);
    // The list control is two levels down: the control's first child is the frame, and the view is
    // the frame's child with the id 0xE900.
    HWND frame = ::GetWindow(control_.m_hWnd, GW_CHILD);
    ASSERT_NE(frame, nullptr);
    view_ = ::GetDlgItem(frame, 0xE900);
    ASSERT_NE(view_, nullptr);
    if (attach) {
      ASSERT_EQ(win_->SetLogList(list_.Get()), S_OK);
    }
    Pump();
  }

  static void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  static bool PumpUntil(const std::function<bool()>& ready, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested after each pump and before the deadline, so it is tried at least
    // once even with a timeout of 0. The short sleep leaves time to other threads.
    for (;;) {
      Pump();
      if (ready()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void Log(LONG kind, const char* source, const std::string& text) {
    ASSERT_EQ(sink_->LogMessage(kind, platform::Bstr(source).Get(), platform::Bstr(text).Get()), S_OK);
  }
  LONG Count() const {
    LONG count = 0;
    list_->GetCount(&count);
    return count;
  }
  LONG First() const {
    LONG first = 0;
    list_->GetFirstIndex(&first);
    return first;
  }
  int Rows() const { return static_cast<int>(SendMessage(view_, LVM_GETITEMCOUNT, 0, 0)); }
  int Columns() const {
    LVCOLUMN info{};
    info.mask = LVCF_WIDTH;
    // Columns are probed from 0 upwards until the message fails, and the first index that fails is
    // the count.
    int n = 0;
    while (SendMessage(view_, LVM_GETCOLUMN, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&info))) ++n;
    return n;
  }
  int ColumnWidth(int column) const {
    return static_cast<int>(SendMessage(view_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
  }
  std::string Cell(int row, int column) const {
    // The buffer starts zeroed, so a cell that cannot be read gives an empty string. Longer texts
    // are cut to 511 characters.
    char text[512] = {};
    LVITEM item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(view_, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
  }
  void Select(std::initializer_list<int> rows) {
    for (int row = 0; row < Rows(); ++row) {
      LVITEM none{};
      // With the mask set and the state left at 0, the message clears the selection of the row.
      // Clearing them all first makes the result exactly `rows`, whatever was selected before.
      none.stateMask = LVIS_SELECTED;
      SendMessage(view_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&none));
    }
    for (int row : rows) {
      LVITEM item{};
      item.state = LVIS_SELECTED;
      item.stateMask = LVIS_SELECTED;
      SendMessage(view_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
  }

  platform::ComPtr<IZEBLogList> list_;
  platform::ComPtr<IZEBLogSink> sink_;
  CWnd host_, control_;
  HWND view_ = nullptr;
  platform::ComPtr<IZEBLogWin> win_;
  platform::ComPtr<IZebViewSrv> viewSrv_;
};
