/*
 * Supplies text, colours and address mapping for the cells of a memory grid: CMemValModel shows
 * the stored values and CAdrModel the address at which a row starts. Both observe one
 * CMemModelBase, and SetModel replays its change hints through OnChanged to build the layout: 0
 * for the address range, 1 for the bytes per row, 3 for face and row height. The value model also
 * takes hint 2, a span of changed addresses. Cell2Adr and Adr2Cell convert in both directions,
 * shifted by the memory model's address offset. DrawCell must fetch the text before the face,
 * because the value model chooses its face from the last read.
 */
#include "framework/controls/GridModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/controls/Validator.h"
#include "platform/ui/DC.h"
#include "platform/ui/Dialogs.h"

namespace {

constexpr const char kGridUnknownText[] = "????";

int GridUnknownCell(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const int n = std::min<int>(size - 1, int(sizeof(kGridUnknownText) - 1));
  std::memcpy(buffer, kGridUnknownText, size_t(n));
  buffer[n] = 0;
  return n;
}

// An address against the range: 1 before, 2 after, else 0 with the address.
tagCELL2ADR GridPlaceAdr(int64_t address, ULONG minAdr, ULONG maxAdr, ULONG& out) {
  // The address comes in signed and 64 bits wide, so a cell in front of address 0 arrives as a
  // negative number and counts as before instead of wrapping. The output is left alone outside the
  // range.
  if (address < int64_t(minAdr)) return CELL2ADR_BEFORE;
  if (address > int64_t(maxAdr)) return CELL2ADR_AFTER;
  out = ULONG(address);
  return CELL2ADR_INSIDE;
}

// Row and column of the v-th cell in a grid of the given columns (counted in 64 bits, so an
// unset layout does not divide by zero).
void GridRowCol(uint64_t v, ULONG minCol, ULONG maxCol, ULONG& row, ULONG& col) {
  // Both results count from 0, and minCol only helps to give the number of columns. With columns 0
  // to 3, cell 9 lies in row 2, column 1.
  const uint64_t n = uint64_t(maxCol) - minCol + 1;
  row = ULONG(v / n);
  col = ULONG(v % n);
}

}  // namespace

// ---- CArrayModel ----

void CArrayModel::SetMinMax(ULONG minRow, ULONG minCol, ULONG maxRow, ULONG maxCol) {
  m_minRow = minRow;
  m_minCol = minCol;
  m_maxRow = maxRow;
  m_maxCol = maxCol;
  // Sent after all four bounds are stored, so an observer that asks back sees the new ones.
  UpdateAll(0, 0);
}

// Stores the handle without copying the font, so it must stay valid while cells are drawn with it.
// Observers are not told.
void CArrayModel::SetFont(HFONT font, unsigned charWidth, unsigned charHeight) {
  m_hFont = font;
  m_cellWidth = 15 * charWidth;
  m_cellHeight = charHeight;
}

int CArrayModel::GetCellText(ULONG row, ULONG col, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const int n = std::snprintf(buffer, size_t(size), "Row %i, Col: %i", int(row), int(col));
  // snprintf returns the untruncated length, so it is cut to what the buffer holds: "Row 12, Col:
  // 3" has 14 characters, but a size of 10 returns 9.
  return std::min(n, size - 1);
}

void CArrayModel::GetFace(ULONG, ULONG, HFONT& font, COLORREF& foreground, COLORREF& background) {
  foreground = GetSysColor(COLOR_WINDOWTEXT);
  background = GetSysColor(COLOR_WINDOW);
  font = m_hFont;
}

int CArrayModel::CanEditCell(ULONG, ULONG) { return 1; }

int CArrayModel::Apply(ULONG, ULONG, const char*) { return 0; }

// GetCellText has to run before GetFace, since CMemValModel records the read result in the one and
// picks the face by it in the other. A null font leaves the one selected in the DC, and a negative
// length from a text that did not fit draws no characters.
void CArrayModel::DrawCell(HDC dc, ULONG row, ULONG col, RECT* rect) {
  char text[256] = {};
  const int n = GetCellText(row, col, text, sizeof(text));
  HFONT font = nullptr;
  COLORREF foreground = 0, background = 0;
  GetFace(row, col, font, foreground, background);
  HBRUSH brush = CreateSolidBrush(background);
  FillRect(dc, rect, brush);
  DeleteObject(brush);
  SetTextColor(dc, foreground);
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  TextOut(dc, rect->left, rect->top, text, std::max(n, 0));
  if (old) SelectObject(dc, old);
}

// ---- CFormat ----

namespace {

// Indexed by the number of bytes less one; the width counts "0x" and two digits per byte.
struct GridForm {
  const char* format;
  unsigned width;
};
constexpr GridForm kGridForms[4] = {{"0x%02X", 4}, {"0x%04X", 6}, {"0x%06X", 8}, {"0x%08X", 10}};

}  // namespace

// A radix other than 16 or an unlisted bit count keeps the previous form; 24 bits select index 2.
void CFormat::SetFormat(unsigned radix, unsigned bits) {
  if (radix != 16) return;
  if (bits == 8 || bits == 16 || bits == 24 || bits == 32) m_form = bits / 8 - 1;
}

// Puts the bytes together low byte first: 34 12 in the two-byte form gives 0x1234. The caller must
// supply as many bytes as the form shows. The result is -1 unless the text and its terminator fit,
// so those six characters need a size of 7.
int CFormat::Format(char* buffer, int size, const BYTE* bytes) const {
  unsigned value = 0;
  for (unsigned i = 0; i <= m_form; ++i) value |= unsigned(bytes[i]) << (8 * i);
  const int n = std::snprintf(buffer, buffer ? size_t(std::max(size, 0)) : 0, kGridForms[m_form].format, value);
  return n < size ? n : -1;
}

unsigned CFormat::GetWidth() const { return kGridForms[m_form].width; }

// ---- CMemValModel ----

CMemValModel::~CMemValModel() {
  if (m_pMem) m_pMem->RemoveObserver(this);
}

// Leaves the old model first, so setting the same one again does not register twice. A null model
// just detaches, keeping the last layout and sending no update.
void CMemValModel::SetModel(CMemModelBase* model) {
  if (m_pMem) m_pMem->RemoveObserver(this);
  m_pMem = model;
  if (!m_pMem) return;
  m_pMem->AddObserver(this);
  // The columns first: the rows of the range are counted in them.
  OnChanged(1, 0, m_pMem);
  OnChanged(0, 0, m_pMem);
  OnChanged(3, 0, m_pMem);
}

// Give 1 to 4 bytes, because GetCellText reads a cell into a four-byte buffer. Without a model
// just the width and format are kept, and SetModel works out the rest later.
void CMemValModel::SetCellTargetWidth(unsigned bytes) {
  m_cellTargetWidth = bytes;
  m_format.SetFormat(m_radix, bytes * 8);
  if (!m_pMem) return;
  // Rounds up so that a partial cell at the row's end gets a column: 16 bytes in cells of 4 give a
  // last column of 3, and in cells of 3 a last column of 5.
  m_maxCol = (m_pMem->GetTargetWidth() + bytes - 1) / std::max(bytes, 1u) - 1;
  m_cellWidth = m_format.GetWidth() * m_cellHeight * 3 / 4;
  UpdateAll(0, 0);
}

// Numbers the cells through from the shifted address. With 16 bytes per row, cells of 4 and offset
// 4, address 40 is cell 11, thus row 2, column 3.
int CMemValModel::Adr2Cell(ULONG& row, ULONG& col, ULONG address) const {
  const unsigned offset = m_pMem ? m_pMem->GetAdrOfs() : 0;
  GridRowCol((uint64_t(address) + offset) / std::max(m_cellTargetWidth, 1u), m_minCol, m_maxCol, row, col);
  return 1;
}

tagCELL2ADR CMemValModel::Cell2Adr(ULONG row, ULONG col, ULONG& address) const {
  if (!m_pMem) return CELL2ADR_BEFORE;
  const unsigned width = m_pMem->GetTargetWidth();
  // Reverses Adr2Cell: row 2, column 3 with offset 4 is 32 + 12 - 4 = 40, while row 0, column 0
  // gives -4 and lies before the range. The two agree while the offset is below the row width, as
  // AlignAdr leaves it.
  const int64_t a = int64_t(row) * width + int64_t(col) * m_cellTargetWidth - (width ? m_pMem->GetAdrOfs() % width : 0);
  return GridPlaceAdr(a, m_pMem->GetMinAdr(), m_pMem->GetMaxAdr(), address);
}

// Leaves the outcome in m_lastRead for the GetFace call that follows. Bytes are formatted only
// after a positive read result; otherwise the placeholder is shown. A -1 from Format for a buffer
// that is too small is passed on.
int CMemValModel::GetCellText(ULONG row, ULONG col, char* buffer, int size) {
  ULONG address = 0;
  if (m_pMem && Cell2Adr(row, col, address) == CELL2ADR_INSIDE) {
    BYTE bytes[4] = {};
    m_lastRead = m_pMem->Read(address, m_cellTargetWidth, bytes);
    if (m_lastRead > 0) {
      const int n = m_format.Format(buffer, size, bytes);
      if (n != 0) return n;
    }
  } else {
    m_lastRead = READRES_FAILED;  // a cell outside the range is drawn with face 0
  }
  return GridUnknownCell(buffer, size);
}

// Judges by the last cell read, not by row and col, so it must directly follow GetCellText for the
// same cell.
void CMemValModel::GetFace(ULONG row, ULONG col, HFONT& font, COLORREF& foreground, COLORREF& background) {
  const unsigned index = m_lastRead == READRES_CHANGED ? 2 : m_lastRead == READRES_UNWRITTEN ? 1 : 0;
  if (!m_pMem || !m_pMem->GetFace(index, font, foreground, background))
    CArrayModel::GetFace(row, col, font, foreground, background);
}

int CMemValModel::CanEditCell(ULONG, ULONG) { return 1; }

int CMemValModel::Apply(ULONG row, ULONG col, const char* text) {
  ULONG address = 0;
  if (!m_pMem || !text || Cell2Adr(row, col, address) != CELL2ADR_INSIDE) return 0;
  CValidator validator;
  unsigned char value[4] = {};
  if (validator.Str2Val(BASICTYPE_UINT32, value, text, nullptr) != CONVRES_CONVERTED) return 0;
  unsigned number = 0;
  std::memcpy(&number, value, sizeof(number));
  // Split low byte first, the order in which Format reassembles them. Write receives as many bytes
  // as the cell has, so 0x1234 entered in a one-byte cell passes on 0x34.
  BYTE bytes[4] = {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)};
  return m_pMem->Write(address, std::min(m_cellTargetWidth, 4u), bytes);
}

void CMemValModel::OnChanged(unsigned hint, intptr_t param, IModel* model) {
  if (!m_pMem || model != static_cast<IModel*>(m_pMem)) return;
  switch (hint) {
    case 0: {
      // Takes the rows from the first and last address and discards the column. With 16 bytes per
      // row and no offset, 0x100 to 0x1FF gives rows 16 to 31.
      ULONG col = 0;
      Adr2Cell(m_minRow, col, m_pMem->GetMinAdr());
      Adr2Cell(m_maxRow, col, m_pMem->GetMaxAdr());
      UpdateAll(0, 0);
      break;
    }
    case 1:
      m_maxCol = (m_pMem->GetTargetWidth() + m_cellTargetWidth - 1) / std::max(m_cellTargetWidth, 1u) - 1;
      UpdateAll(0, 0);
      break;
    case 2: {
      // The parameter points to the first and last changed address. Observers get whole rows: with
      // one-byte cells, 16 per row and no offset, 0x12 to 0x25 becomes rows 1 to 2 over all
      // columns. The array is local, so it may be used only during the call.
      const ULONG* span = reinterpret_cast<const ULONG*>(param);
      ULONG cells[4] = {0, m_minCol, 0, m_maxCol};
      ULONG col = 0;
      Adr2Cell(cells[0], col, span[0]);
      Adr2Cell(cells[2], col, span[1]);
      UpdateAll(1, reinterpret_cast<intptr_t>(cells));
      break;
    }
    case 3: {
      m_cellHeight = m_pMem->GetRowHeight();
      m_cellWidth = m_format.GetWidth() * m_cellHeight * 3 / 4;
      HFONT font = nullptr;
      COLORREF foreground = 0, background = 0;
      m_pMem->GetFace(0, font, foreground, background);
      UpdateAll(2, intptr_t(background));
      break;
    }
    default:
      break;
  }
}

// ---- CAdrModel ----

CAdrModel::CAdrModel() { m_format.SetFormat(16, 32); }

CAdrModel::~CAdrModel() {
  if (m_pMem) m_pMem->RemoveObserver(this);
}

// The order of the first two hints does not matter here, unlike in CMemValModel: Adr2Cell asks the
// memory model for the row width directly.
void CAdrModel::SetModel(CMemModelBase* model) {
  if (m_pMem) m_pMem->RemoveObserver(this);
  m_pMem = model;
  if (!m_pMem) return;
  m_pMem->AddObserver(this);
  OnChanged(0, 0, m_pMem);
  OnChanged(1, 0, m_pMem);
  OnChanged(3, 0, m_pMem);
}

void CAdrModel::SetFormat(unsigned radix, unsigned bits) {
  m_format.SetFormat(radix, bits);
  m_cellWidth = m_format.GetWidth() * m_cellHeight * 3 / 4;
  UpdateAll(0, 0);
}

void CAdrModel::AlignAdr(ULONG address) {
  if (!m_pMem || m_pMem->GetTargetWidth() == 0) return;
  const unsigned width = m_pMem->GetTargetWidth();
  // Chooses the offset that puts the address at the start of a row: with width 16, address 0x1003
  // leaves 3, so the offset is 13 and the sum 0x1010 divides evenly.
  m_pMem->SetAdrOfs(address % width == 0 ? 0 : width - address % width);
}

// Treats a whole row of memory as one cell, so the row is right only while the grid has a single
// column. With width 16 and offset 4, address 44 gives row 3, and Cell2Adr returns 48 - 4 = 44 for
// it.
int CAdrModel::Adr2Cell(ULONG& row, ULONG& col, ULONG address) const {
  const unsigned width = m_pMem ? m_pMem->GetTargetWidth() : 0;
  const unsigned offset = m_pMem ? m_pMem->GetAdrOfs() : 0;
  GridRowCol((uint64_t(address) + offset) / std::max(width, 1u), m_minCol, m_maxCol, row, col);
  return 1;
}

tagCELL2ADR CAdrModel::Cell2Adr(ULONG row, ULONG, ULONG& address) const {
  if (!m_pMem) return CELL2ADR_BEFORE;
  const int64_t a = int64_t(row) * m_pMem->GetTargetWidth() - int64_t(m_pMem->GetAdrOfs());
  return GridPlaceAdr(a, m_pMem->GetMinAdr(), m_pMem->GetMaxAdr(), address);
}

void CAdrModel::CacheHint(ULONG firstRow, ULONG, ULONG lastRow, ULONG) {
  if (!m_pMem) return;
  ULONG first = 0, last = 0;
  const tagCELL2ADR from = Cell2Adr(firstRow, m_minCol, first);
  const tagCELL2ADR to = Cell2Adr(lastRow, m_minCol, last);
  // Rows wholly on one side of the range need no data. The tests below rely on firstRow not being
  // greater than lastRow.
  if (from == to && from != CELL2ADR_INSIDE) return;
  if (from == CELL2ADR_BEFORE) first = m_pMem->GetMinAdr();
  if (to == CELL2ADR_AFTER) {
    last = m_pMem->GetMaxAdr();
  } else {
    // Extends the last row's start to its final byte, in 64 bits so that the sum cannot wrap near
    // the top address. With width 16 and a maximum of 0x1F5, a start of 0x1F0 gives 0x1FF, which
    // is cut to 0x1F5.
    const uint64_t rowEnd = uint64_t(last) + m_pMem->GetTargetWidth() - 1;
    last = rowEnd > m_pMem->GetMaxAdr() ? m_pMem->GetMaxAdr() : ULONG(rowEnd);
  }
  m_pMem->CacheHint(first, last);
}

int CAdrModel::GetCellText(ULONG row, ULONG col, char* buffer, int size) {
  ULONG address = 0;
  if (!m_pMem || Cell2Adr(row, col, address) != CELL2ADR_INSIDE) return GridUnknownCell(buffer, size);
  // Low byte first, as Format expects; a 16-bit format therefore shows the low half, 0x2345 for
  // 0x12345.
  const BYTE bytes[4] = {BYTE(address), BYTE(address >> 8), BYTE(address >> 16), BYTE(address >> 24)};
  return m_format.Format(buffer, size, bytes);
}

void CAdrModel::GetFace(ULONG row, ULONG col, HFONT& font, COLORREF& foreground, COLORREF& background) {
  if (!m_pMem || !m_pMem->GetFace(3, font, foreground, background))
    CArrayModel::GetFace(row, col, font, foreground, background);
}

// Hint 2 is ignored, since changed memory contents do not alter the addresses shown.
void CAdrModel::OnChanged(unsigned hint, intptr_t, IModel* model) {
  if (!m_pMem || model != static_cast<IModel*>(m_pMem)) return;
  switch (hint) {
    case 0: {
      ULONG col = 0;
      Adr2Cell(m_minRow, col, m_pMem->GetMinAdr());
      Adr2Cell(m_maxRow, col, m_pMem->GetMaxAdr());
      UpdateAll(0, 0);
      break;
    }
    case 1:
      UpdateAll(0, 0);
      break;
    case 3: {
      m_cellHeight = m_pMem->GetRowHeight();
      m_cellWidth = m_format.GetWidth() * m_cellHeight * 3 / 4;
      HFONT font = nullptr;
      COLORREF foreground = 0, background = 0;
      m_pMem->GetFace(0, font, foreground, background);
      UpdateAll(2, intptr_t(background));
      break;
    }
    default:
      break;
  }
}
