// Grid models of the memory views: what a grid window shows in its cells and how it draws them.
//
// `CArrayModel` is the general model (bounds, cell size, default text and drawing);
// `CMemValModel` shows a memory model's bytes as cells of 1 to 4 bytes in hexadecimal and
// `CAdrModel` is the address column beside it. `CFormat` turns a cell's bytes (low byte first)
// into text. Hints of a grid model: 0 rows, columns or cell size changed; 1 cells changed
// (param: four ULONGs {first row, first column, last row, last column}); 2 faces or row height
// changed (param: the background colour of face 0).
#pragma once

#include "framework/controls/MemModel.h"
#include "framework/controls/Model.h"

class CArrayModel : public CModel {
 public:
  CArrayModel() = default;

  // Stores the bounds (inclusive) and sends hint 0.
  void SetMinMax(ULONG minRow, ULONG minCol, ULONG maxRow, ULONG maxCol);
  void GetMinCell(ULONG& row, ULONG& col) const {
    row = m_minRow;
    col = m_minCol;
  }
  void GetMaxCell(ULONG& row, ULONG& col) const {
    row = m_maxRow;
    col = m_maxCol;
  }
  // Cells become 15 characters wide and one character high.
  void SetFont(HFONT font, unsigned charWidth, unsigned charHeight);
  HFONT GetFont() const { return m_hFont; }
  unsigned GetCellWidth(ULONG) const { return m_cellWidth; }
  unsigned GetCellHeight(ULONG) const { return m_cellHeight; }

  // The characters written.
  virtual int GetCellText(ULONG row, ULONG col, char* buffer, int size);
  virtual void GetFace(ULONG row, ULONG col, HFONT& font, COLORREF& foreground, COLORREF& background);
  virtual int CanEditCell(ULONG row, ULONG col);
  // Non-zero when the text changed the cell.
  virtual int Apply(ULONG row, ULONG col, const char* text);
  virtual void DrawCell(HDC dc, ULONG row, ULONG col, RECT* rect);

 protected:
  ULONG m_minRow = 0;
  ULONG m_maxRow = 0;
  ULONG m_minCol = 0;
  ULONG m_maxCol = 0;
  HFONT m_hFont = nullptr;
  unsigned m_cellWidth = 100;
  unsigned m_cellHeight = 100;
};

class CFormat {
 public:
  CFormat() = default;
  CFormat(const CFormat&) = default;
  CFormat& operator=(const CFormat&) = default;
  virtual ~CFormat() = default;

  // Radix 16 with 8, 16, 24 or 32 bits selects a form; anything else leaves it.
  void SetFormat(unsigned radix, unsigned bits);
  // The characters written, or -1 when the buffer is too short.
  int Format(char* buffer, int size, const BYTE* bytes) const;
  // Characters of the form's text.
  unsigned GetWidth() const;
  unsigned GetBits() const { return (m_form + 1) * 8; }

 private:
  unsigned m_form = 1;  // 0: 8 bits ... 3: 32 bits
};

// Where a cell lies against the model's address range.
enum tagCELL2ADR : int { CELL2ADR_INSIDE = 0, CELL2ADR_BEFORE = 1, CELL2ADR_AFTER = 2 };

class CMemValModel : public CArrayModel, public IObserver {
 public:
  CMemValModel() = default;
  ~CMemValModel() override;

  // Observes the memory model (and no longer the previous one) and takes its layout.
  void SetModel(CMemModelBase* model);
  CMemModelBase* GetModel() const { return m_pMem; }
  void SetFormat(unsigned radix, unsigned bits) { m_format.SetFormat(radix, bits); }
  const CFormat& GetFormat() const { return m_format; }
  // Bytes per cell, 1 to 4.
  void SetCellTargetWidth(unsigned bytes);
  unsigned GetCellTargetWidth() const { return m_cellTargetWidth; }
  tagREADRES GetLastReadResult() const { return m_lastRead; }

  int Adr2Cell(ULONG& row, ULONG& col, ULONG address) const;
  tagCELL2ADR Cell2Adr(ULONG row, ULONG col, ULONG& address) const;

  int GetCellText(ULONG row, ULONG col, char* buffer, int size) override;
  // Face 2 after a changed read, 1 after an unwritten edit, else 0.
  void GetFace(ULONG row, ULONG col, HFONT& font, COLORREF& foreground, COLORREF& background) override;
  int CanEditCell(ULONG row, ULONG col) override;
  // Writes the number in the text (its low cell bytes) at the cell.
  int Apply(ULONG row, ULONG col, const char* text) override;

  void OnChanged(unsigned hint, intptr_t param, IModel* model) override;

 private:
  CMemModelBase* m_pMem = nullptr;
  CFormat m_format;
  unsigned m_radix = 16;
  unsigned m_cellTargetWidth = 1;
  tagREADRES m_lastRead = READRES_FAILED;
};

class CAdrModel : public CArrayModel, public IObserver {
 public:
  CAdrModel();
  ~CAdrModel() override;

  void SetModel(CMemModelBase* model);
  CMemModelBase* GetModel() const { return m_pMem; }
  // Selects the form and the cell width that fits it; hint 0.
  void SetFormat(unsigned radix, unsigned bits);
  ULONG GetMinAdr() const { return m_pMem ? m_pMem->GetMinAdr() : 0; }
  ULONG GetMaxAdr() const { return m_pMem ? m_pMem->GetMaxAdr() : 0; }
  // Sets the memory model's address offset so that the address starts a row.
  void AlignAdr(ULONG address);

  int Adr2Cell(ULONG& row, ULONG& col, ULONG address) const;
  tagCELL2ADR Cell2Adr(ULONG row, ULONG col, ULONG& address) const;
  // The rows will be shown soon: the memory model hears the part of its range they cover.
  void CacheHint(ULONG firstRow, ULONG firstCol, ULONG lastRow, ULONG lastCol);

  int GetCellText(ULONG row, ULONG col, char* buffer, int size) override;
  void GetFace(ULONG row, ULONG col, HFONT& font, COLORREF& foreground, COLORREF& background) override;

  void OnChanged(unsigned hint, intptr_t param, IModel* model) override;

 private:
  CMemModelBase* m_pMem = nullptr;
  CFormat m_format;
};
