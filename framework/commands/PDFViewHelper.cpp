/*
 * Keeps a document's path, open flag and object in step with a host that is driven through one
 * command. The public methods reduce to ExecPDFFunc, which tells the host what is wanted by the
 * shape of the arguments: path alone to open, path and signed page to open at a page, path and
 * unsigned 0 to check, document object and unsigned 2 to close. A successful open or check must
 * answer with an object, which m_pDocument then holds until a close or the next check.
 */
#include "framework/commands/PDFViewHelper.h"

#include "platform/com/ErrorInfo.h"

CPDFViewHelper::CPDFViewHelper(IUnknown* host, const char* path) : m_cmdTarget(host, &CMDGROUP_ZebDebugServer) {
  SetPathName(path);
}

// A check that the host refuses gives 0; otherwise the answer is the open flag that the check has
// just refreshed.
int CPDFViewHelper::CheckOpen() {
  const int result = ExecPDFFunc(PDFHelperCheckOpen, -1);
  return result ? m_bOpen : 0;
}

int CPDFViewHelper::OpenPDF() { return m_bOpen ? 1 : ExecPDFFunc(PDFHelperOpen, -1); }

int CPDFViewHelper::SetPDFPage(LONG page) { return ExecPDFFunc(PDFHelperOpen, page); }

int CPDFViewHelper::ClosePDF() { return m_bOpen ? ExecPDFFunc(PDFHelperClose, -1) : 1; }

int CPDFViewHelper::SetNewOpenState(int open) {
  // Both sides are reduced to a truth value, so open = 5 matches a stored TRUE and sends nothing.
  if ((m_bOpen != 0) == (open != 0)) return 1;
  return open ? OpenPDF() : ClosePDF();
}

IDispatch* CPDFViewHelper::GetDispObj() const {
  if (!m_pDocument) return nullptr;
  IDispatch* dispatch = nullptr;
  if (FAILED(m_pDocument->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) return nullptr;
  return dispatch;
}

int CPDFViewHelper::ExecPDFFunc(tagPDFHelperFunc function, LONG page) {
  switch (function) {
    case PDFHelperCheckOpen: {
      // The old object goes before the host is asked, so a refused check ends as closed with no
      // document.
      m_pDocument = nullptr;
      CVariantArray in(2), out(1);
      in[0] = m_strPathName.c_str();
      in[1] = 0u;
      const HRESULT hr = m_cmdTarget.Exec(kPDFCommand, &in, &out, 0);
      if (SUCCEEDED(hr)) {
        if (out.GetSize() < 1 || out[0] != VT_UNKNOWN) {
          m_bOpen = FALSE;
          throw platform::ComException(E_INVALIDARG, "the host answered no document object");
        }
        m_pDocument.Attach(static_cast<IUnknown*>(out[0]));
      }
      m_bOpen = m_pDocument ? TRUE : FALSE;
      return SUCCEEDED(hr) ? 1 : 0;
    }
    case PDFHelperOpen: {
      // Page -1 stands for no page and shortens the list to the path; page 12 gives two elements.
      CVariantArray in(page == -1 ? 1 : 2), out(1);
      in[0] = m_strPathName.c_str();
      if (page != -1) in[1] = static_cast<long>(page);
      const HRESULT hr = m_cmdTarget.Exec(kPDFCommand, &in, &out, 0);
      if (FAILED(hr)) return 0;
      if (out.GetSize() < 1 || out[0] != VT_UNKNOWN)
        throw platform::ComException(E_INVALIDARG, "the host answered no document object");
      m_pDocument.Attach(static_cast<IUnknown*>(out[0]));
      m_bOpen = TRUE;
      return 1;
    }
    case PDFHelperClose: {
      if (!m_bOpen) return 1;
      CVariantArray in(2);
      in[0] = m_pDocument.Get();
      in[1] = 2u;
      // A refused close returns before the state changes, so the document stays held and ClosePDF
      // can be called again.
      if (FAILED(m_cmdTarget.Exec(kPDFCommand, &in, nullptr, 0))) return 0;
      m_bOpen = FALSE;
      m_pDocument = nullptr;
      return 1;
    }
  }
  return 0;
}
