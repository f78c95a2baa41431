// The memory model base of the memory views: the inclusive address range shown, the bytes per
// grid row (target width), the address offset that lets any address start a row, and the faces
// with the row height that follows the largest of them. Hints: 0 range or offset, 1 target
// width, 2 contents of {first, last} changed, 3 faces changed (row height recomputed).
#pragma once

#include "framework/controls/Face.h"
#include "framework/controls/MemDoc.h"
#include "framework/controls/Model.h"
#include "framework/targdata/MemAccess.h"

class CMemModelBase : public CModel, public IMemAccess, public IObserver_Face {
 public:
  CMemModelBase() = default;
  ~CMemModelBase() override;

  // The memory of [first, last] will be asked for soon.
  virtual void CacheHint(ULONG first, ULONG last) = 0;

  // Observes the container (and no longer the previous one) and recomputes the row height.
  void SetFace(CFaceCont* faces);
  // 0 without a container or a face of that index.
  int GetFace(unsigned index, HFONT& font, COLORREF& foreground, COLORREF& background);
  unsigned GetTargetWidth() const { return m_targetWidth; }
  void SetTargetWidth(unsigned width);
  ULONG GetMinAdr() const { return m_minAdr; }
  ULONG GetMaxAdr() const { return m_maxAdr; }
  void SetRange(ULONG minAdr, ULONG maxAdr);
  unsigned GetAdrOfs() const { return m_adrOfs; }
  void SetAdrOfs(unsigned offset);
  unsigned GetRowHeight() const { return m_rowHeight; }

  void OnChanged_Face(unsigned hint, intptr_t param, IModel* model) override;

 private:
  void RecalcRowHeight();

  ULONG m_minAdr = 0;
  ULONG m_maxAdr = 0;
  CFaceCont* m_faces = nullptr;
  unsigned m_targetWidth = 0;
  unsigned m_adrOfs = 0;
  unsigned m_rowHeight = 10;
};

// The memory model over a memory document: reads and writes go to the document (writes are
// committed at once with the document's auto-write), the span a grid asks for becomes the
// document's viewport, and the document's refreshes become hint 2.
class CMemModel1 : public CMemModelBase, public CMemDocEvt {
 public:
  CMemModel1() = default;
  ~CMemModel1() override;

  // Leaves the previous document, joins the new one and, for a document, sends hint 2 over the
  // model's whole range.
  void SetModel(CMemDoc* doc);
  CMemDoc* GetModel() const { return m_pDoc; }

  void CacheHint(ULONG first, ULONG last) override;
  // -1 without a document.
  tagREADRES Read(ULONG address, ULONG count, BYTE* buffer) override;
  // 0 without a document.
  int Write(ULONG address, ULONG count, const BYTE* buffer) override;
  void OnRefresh(ULONG first, ULONG last) override;

 private:
  CMemDoc* m_pDoc = nullptr;
};
