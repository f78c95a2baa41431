/*
 * Setters store the new value first and then call UpdateAll, so an observer that reads the model
 * back sees the new state. Face containers and documents are held as plain pointers: the model
 * registers with them, leaves them on replacement or destruction, and so needs them alive until
 * then. Reads, writes and cache hints pass through to the document, whose refreshes come back as
 * notices.
 */
#include "framework/controls/MemModel.h"

#include <algorithm>

#include "platform/com/Automation.h"
#include "platform/ui/DC.h"

CMemModelBase::~CMemModelBase() {
  if (m_faces) m_faces->RemoveObserver(static_cast<IObserver_Face*>(this));
}

void CMemModelBase::SetFace(CFaceCont* faces) {
  if (m_faces) m_faces->RemoveObserver(static_cast<IObserver_Face*>(this));
  m_faces = faces;
  if (m_faces) m_faces->AddObserver(static_cast<IObserver_Face*>(this));
  RecalcRowHeight();
}

int CMemModelBase::GetFace(unsigned index, HFONT& font, COLORREF& foreground, COLORREF& background) {
  if (!m_faces || index >= m_faces->Size()) return 0;
  CFace* face = m_faces->ElementAt(index);
  face->get_hFont(&font);
  foreground = face->GetForegroundColor();
  background = face->GetBackgroundColor();
  return 1;
}

void CMemModelBase::SetTargetWidth(unsigned width) {
  m_targetWidth = width;
  UpdateAll(1, 0);
}

void CMemModelBase::SetRange(ULONG minAdr, ULONG maxAdr) {
  m_minAdr = minAdr;
  m_maxAdr = maxAdr;
  UpdateAll(0, 0);
}

void CMemModelBase::SetAdrOfs(unsigned offset) {
  m_adrOfs = offset;
  UpdateAll(0, 0);
}

void CMemModelBase::OnChanged_Face(unsigned, intptr_t, IModel* model) {
  if (model != static_cast<IModel*>(m_faces)) return;
  RecalcRowHeight();
}

// Takes the largest face, using 96 pixels per inch without a screen DC. A face whose size cannot
// be read or converted is skipped.
void CMemModelBase::RecalcRowHeight() {
  HDC dc = GetDC(nullptr);
  const int64_t perInch = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  unsigned largest = 0;
  for (unsigned i = 0; m_faces && i < m_faces->Size(); ++i) {
    VARIANT size;
    VariantInit(&size);
    size.vt = VT_CY;
    if (m_faces->ElementAt(i)->get_Size(&size.cyVal) != S_OK || VariantChangeType(&size, &size, 0, VT_UI4) != S_OK)
      continue;
    // MulDiv: rounded to the nearest pixel.
    const int64_t pixels = (static_cast<int64_t>(size.ulVal) * perInch + 36) / 72;
    largest = std::max(largest, static_cast<unsigned>(pixels));
  }
  // A largest face of 11 points at 96 per inch gives (1056 + 36) / 72 = 15 pixels and a row of 16;
  // without faces the row is 1.
  m_rowHeight = largest + 1;
  UpdateAll(3, 0);
}

CMemModel1::~CMemModel1() {
  if (m_pDoc) m_pDoc->DelEvtSink(this);
}

void CMemModel1::SetModel(CMemDoc* doc) {
  if (m_pDoc) m_pDoc->DelEvtSink(this);
  m_pDoc = doc;
  if (!m_pDoc) return;
  m_pDoc->InsEvtSink(this);
  ULONG span[2] = {GetMinAdr(), GetMaxAdr()};
  UpdateAll(2, reinterpret_cast<intptr_t>(span));
}

void CMemModel1::CacheHint(ULONG first, ULONG last) {
  if (!m_pDoc) return;
  // Both ends count, so 0x100 to 0x10F is 16 bytes.
  tagRANGE range{first, last - first + 1, nullptr};
  m_pDoc->UpdateViewPortChanged(&range);
}

tagREADRES CMemModel1::Read(ULONG address, ULONG count, BYTE* buffer) {
  if (!m_pDoc) return READRES_NOTARGET;
  tagRANGE range{address, count, buffer};
  return m_pDoc->ReadRange(&range);
}

int CMemModel1::Write(ULONG address, ULONG count, const BYTE* buffer) {
  if (!m_pDoc) return 0;
  const int result = m_pDoc->Write(address, count, buffer);
  // Starts only after the data is handed over; its outcome does not change the result.
  if (m_pDoc->m_bAutoWrite) m_pDoc->StartWrite();
  return result;
}

void CMemModel1::OnRefresh(ULONG first, ULONG last) {
  ULONG span[2] = {first, last};
  UpdateAll(2, reinterpret_cast<intptr_t>(span));
}
