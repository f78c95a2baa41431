// Filling a report list: 100,000 rows of four columns inserted and shown (the view brought up
// to date and scrolled to the last row).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/ui/Afx.h"

namespace {

// Each iteration creates and destroys its own host and list, so the timing covers window setup,
// filling, scrolling and message dispatch, not the inserts alone.
void InsertAndShow(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  char text[32];
  for (auto _ : state) {
    CWnd host;
    host.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, 0, 0, 600, 400, nullptr, 0);
    CListCtrl list;
    list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 600, 400}, &host, 1);
    list.InsertColumn(0, "Index", LVCFMT_LEFT, 42);
    list.InsertColumn(1, "Start", LVCFMT_LEFT, 85);
    list.InsertColumn(2, "End", LVCFMT_LEFT, 85);
    list.InsertColumn(3, "Size", LVCFMT_LEFT, 36);
    for (int i = 0; i < rows; ++i) {
      std::snprintf(text, sizeof text, "%d", i);
      const int row = list.InsertItem(i, text);
      // Row i covers 0x1000 values from i * 0x1000, so row 99999 reads 0x1869F000 to 0x1869FFFF.
      // The product is a signed int, which limits the argument to 524288 rows.
      std::snprintf(text, sizeof text, "0x%08X", i * 0x1000);
      list.SetItemText(row, 1, text);
      std::snprintf(text, sizeof text, "0x%08X", i * 0x1000 + 0xFFF);
      list.SetItemText(row, 2, text);
      list.SetItemText(row, 3, "4K");
    }
    list.EnsureVisible(rows - 1, FALSE);
    benchmark::DoNotOptimize(list.GetTopIndex());
    // Drains the queue without waiting, so pending messages are handled inside the timed loop
    // while the windows still exist.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    host.DestroyWindow();
  }
  // An item is a whole row, not a cell.
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(InsertAndShow)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
