// Grid models over a memory model of bytes kept in a map: the layout, the cell texts and the
// notices that reach a grid.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls/GridModel.h"
#include "platform/ui/DC.h"
#include "platform/ui/Dialogs.h"

namespace {

// Puts a value model and an address model on one memory model and checks how cells, addresses,
// texts and notices correspond. Reading a cell turns its row and column into an address and
// fetches bytes from the map; applying a text goes the same way and ends in a log of writes. In
// the other direction a change in the memory model reaches the grid's observer as a range of
// cells. The last test draws a cell into a bitmap and examines its pixels.
struct GridTestMemory : CMemModelBase {
  void CacheHint(ULONG first, ULONG last) override { hints.emplace_back(first, last); }
  tagREADRES Read(ULONG address, ULONG count, BYTE* buffer) override {
    // An address not in the map is inserted as 0, so a read succeeds everywhere and unset bytes
    // read as zero.
    for (ULONG i = 0; i < count; ++i) buffer[i] = bytes[address + i];
    return READRES_READ;
  }
  int Write(ULONG address, ULONG count, const BYTE* buffer) override {
    // The write is recorded but the map stays as it is, so a later read still gives the old bytes.
    writes.emplace_back(address, std::vector<BYTE>(buffer, buffer + count));
    return 1;
  }
  std::map<ULONG, BYTE> bytes;
  std::vector<std::pair<ULONG, ULONG>> hints;
  std::vector<std::pair<ULONG, std::vector<BYTE>>> writes;
};

struct GridNoticeLog : IObserver {
  void OnChanged(unsigned hint, intptr_t param, IModel*) override {
    std::vector<ULONG> values;
    // With hint 1 the parameter points to four values: first row, first column, last row, last
    // column. They are copied at once because the pointer need not stay valid after the call.
    if (hint == 1) values.assign(reinterpret_cast<const ULONG*>(param), reinterpret_cast<const ULONG*>(param) + 4);
    notices.emplace_back(hint, values);
  }
  std::vector<std::pair<unsigned, std::vector<ULONG>>> notices;
};

// 256 bytes from 0x1000, 16 to a row.
struct GridRig {
  // Both ends of the range are inclusive. Rows are numbered by address, so 0x1000 / 16 makes 0x100
  // the first row. Both models share the memory, so an alignment set through one moves the other
  // too.
  GridRig() {
    memory.SetRange(0x1000, 0x10FF);
    memory.SetTargetWidth(16);
    values.SetModel(&memory);
    addresses.SetModel(&memory);
  }
  std::string Text(CArrayModel& model, ULONG row, ULONG col) {
    char buffer[32] = {};
    // The result is the text's length; zero or a negative result becomes an empty string.
    const int n = model.GetCellText(row, col, buffer, sizeof(buffer));
    return std::string(buffer, n > 0 ? size_t(n) : 0);
  }

  // Declared before the models, so it is destroyed after them and their pointers to it stay valid.
  GridTestMemory memory;
  CMemValModel values;
  CAdrModel addresses;
};

TEST(GridModelTest, CasesOfTheValueAndAddressModels) {
  const struct {
    const char* name;
    std::function<void(GridRig&)> check;
  } cases[] = {
      {"a 24-bit cell shows its three bytes, low first",
       [](GridRig& t) {
         // The fourth byte lies outside the 3-byte cell and must not appear in the text.
         t.memory.bytes = {{0x1000, 0x12}, {0x1001, 0x34}, {0x1002, 0x56}, {0x1003, 0x78}};
         t.values.SetCellTargetWidth(3);
         EXPECT_EQ(t.Text(t.values, 0x100, 0), "0x563412");
       }},
      {"the columns follow the cell width",
       [](GridRig& t) {
         ULONG row = 0, col = 0;
         t.values.SetCellTargetWidth(4);
         t.values.GetMaxCell(row, col);
         EXPECT_EQ(col, 3u);
         t.values.SetCellTargetWidth(3);
         t.values.GetMaxCell(row, col);
         // Five whole cells of 3 bytes leave one byte of 16 over. It gets a column of its own, so
         // the last column is 5.
         EXPECT_EQ(col, 5u);
       }},
      {"an aligned address starts a row",
       [](GridRig& t) {
         t.addresses.AlignAdr(0x1003);
         // 0x1003 + 13 = 0x1010, a multiple of 16, which puts the address at the start of a row.
         EXPECT_EQ(t.memory.GetAdrOfs(), 13u);
         // The column starts at 9 to prove that the call really sets it to 0.
         ULONG row = 0, col = 9;
         t.values.Adr2Cell(row, col, 0x1003);
         EXPECT_EQ(col, 0u);
         ULONG address = 0;
         EXPECT_EQ(t.values.Cell2Adr(row, 0, address), CELL2ADR_INSIDE);
         EXPECT_EQ(address, 0x1003u);
         EXPECT_EQ(t.addresses.Cell2Adr(row, 0, address), CELL2ADR_INSIDE);
         EXPECT_EQ(address, 0x1003u);
         EXPECT_EQ(t.Text(t.addresses, row, 0), "0x00001003");
       }},
      {"a cell before the range shows ????",
       [](GridRig& t) {
         ULONG address = 0;
         // Row 0xFF covers 0xFF0 to 0xFFF, just below the range, and row 0x110 begins at 0x1100,
         // just above it.
         EXPECT_EQ(t.values.Cell2Adr(0xFF, 15, address), CELL2ADR_BEFORE);
         EXPECT_EQ(t.values.Cell2Adr(0x110, 0, address), CELL2ADR_AFTER);
         EXPECT_EQ(t.Text(t.values, 0xFF, 15), "????");
         EXPECT_EQ(t.Text(t.addresses, 0xFF, 0), "????");
         EXPECT_EQ(t.values.Apply(0xFF, 15, "1"), 0);
         EXPECT_TRUE(t.memory.writes.empty());
       }},
      {"applying 0x1FF to a 1-byte cell writes 0xFF",
       [](GridRig& t) {
         t.values.SetCellTargetWidth(1);
         EXPECT_EQ(t.values.Apply(0x100, 2, "0x1FF"), 1);
         // A text that is no number is refused before anything is written, so the log below holds
         // one write.
         EXPECT_EQ(t.values.Apply(0x100, 2, "zz"), 0);
         ASSERT_EQ(t.memory.writes.size(), 1u);
         EXPECT_EQ(t.memory.writes[0].first, 0x1002u);
         EXPECT_EQ(t.memory.writes[0].second, std::vector<BYTE>{0xFF});
       }},
      {"radix 10 leaves the form",
       [](GridRig&) {
         CFormat format;
         format.SetFormat(10, 8);
         // The refused call leaves the width at 6: "0x" and four digits for 16 bits. A bit count
         // of 12 is refused in the same way.
         EXPECT_EQ(format.GetWidth(), 6u);
         format.SetFormat(16, 12);
         EXPECT_EQ(format.GetBits(), 16u);
         // Six characters hold "0x1234" but not its terminating null, so formatting fails.
         char small[6];
         const BYTE bytes[2] = {0x34, 0x12};
         EXPECT_EQ(format.Format(small, sizeof(small), bytes), -1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own rig, so an alignment, cell width or write does not carry over to the
    // next.
    GridRig fresh;
    c.check(fresh);
  }
}

TEST(GridModelTest, MemoryNoticesReachTheGrid) {
  GridRig rig;
  GridTestMemory& memory = rig.memory;
  CMemValModel& values = rig.values;
  CAdrModel& addresses = rig.addresses;
  GridNoticeLog log;
  values.AddObserver(&log);
  values.SetCellTargetWidth(2);
  ULONG row = 0, col = 0;
  values.GetMinCell(row, col);
  EXPECT_EQ(row, 0x100u);
  values.GetMaxCell(row, col);
  EXPECT_EQ(row, 0x10Fu);
  // 16 bytes in cells of 2 make 8 columns, numbered 0 to 7.
  EXPECT_EQ(col, 7u);

  // Contents of [0x1010, 0x102F] changed: rows 0x101 to 0x102, every column.
  log.notices.clear();
  ULONG span[2] = {0x1010, 0x102F};
  // The memory's hint 2 carries an address range. The value model translates it to rows, 0x1010 /
  // 16 = 0x101 and 0x102F / 16 = 0x102, and sends it on as hint 1.
  memory.UpdateAll(2, reinterpret_cast<intptr_t>(span));
  ASSERT_EQ(log.notices.size(), 1u);
  EXPECT_EQ(log.notices[0].first, 1u);
  EXPECT_EQ(log.notices[0].second, (std::vector<ULONG>{0x101, 0, 0x102, 7}));

  // A new range re-counts the rows (hint 0); the faces' row height sizes the cells (hint 2).
  log.notices.clear();
  memory.SetRange(0x1000, 0x11FF);
  values.GetMaxCell(row, col);
  EXPECT_EQ(row, 0x11Fu);
  memory.SetFace(nullptr);
  ASSERT_EQ(log.notices.size(), 2u);
  EXPECT_EQ(log.notices[0].first, 0u);
  EXPECT_EQ(log.notices[1].first, 2u);
  EXPECT_EQ(values.GetCellHeight(0), 1u);
  // The log is destroyed before the rig, so it has to be removed while both exist.
  values.RemoveObserver(&log);

  // The address column asks for the rows it shows, cut to the range.
  addresses.CacheHint(0xFE, 0, 0x101, 0);
  addresses.CacheHint(0x11F, 0, 0x130, 0);
  addresses.CacheHint(0x200, 0, 0x210, 0);  // all after the range: nothing
  EXPECT_EQ(memory.hints, (std::vector<std::pair<ULONG, ULONG>>{{0x1000, 0x101F}, {0x11F0, 0x11FF}}));
}

TEST(GridModelTest, DrawCellFillsTheCellAndDrawsItsText) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 200, 30);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, 200, 30};
  HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  // The black ground makes any drawing outside the cell visible.
  FillRect(dc, &all, black);
  DeleteObject(black);
  CArrayModel model;
  RECT cell{10, 5, 190, 25};
  model.DrawCell(dc, 1, 2, &cell);
  const COLORREF background = GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 0));  // outside the cell
  // Close to the lower right corner and beyond the text, so this pixel shows the fill alone.
  EXPECT_EQ(GetPixel(dc, 185, 22), background);
  int inked = 0;
  for (int x = 10; x < 120; ++x)
    for (int y = 5; y < 25; ++y) inked += GetPixel(dc, x, y) != background;
  // A low threshold proves that text was drawn without depending on the shape of the font.
  EXPECT_GT(inked, 20);  // "Row 1, Col: 2"
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
