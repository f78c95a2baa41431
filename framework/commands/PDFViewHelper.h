// Shows a PDF document inside the host: the host's command target opens the document at a path
// (optionally at a page), tells whether it is open and closes it; the host owns the viewer and
// hands back a document object while the document is open.
//
//   CPDFViewHelper manual(host, "/opt/korvan/doc/manual.pdf");
//   manual.SetPDFPage(12);          // opens it (again) at page 12
//   manual.SetNewOpenState(FALSE);  // closes it
#pragma once

#include <string>

#include "framework/commands/OleCmdTarHelper.h"

enum tagPDFHelperFunc : int32_t {
  PDFHelperCheckOpen = 0,
  PDFHelperOpen = 1,
  PDFHelperClose = 2,
};

class CPDFViewHelper {
 public:
  // The host's command for documents of the debug server's command group.
  static constexpr DWORD kPDFCommand = 60;

  CPDFViewHelper(IUnknown* host, const char* path);
  CPDFViewHelper(const CPDFViewHelper&) = delete;
  CPDFViewHelper& operator=(const CPDFViewHelper&) = delete;

  void SetPathName(const char* path) { m_strPathName = path ? path : ""; }
  CPDFViewHelper& operator=(const char* path) {
    SetPathName(path);
    return *this;
  }
  const std::string& GetPathName() const { return m_strPathName; }
  int IsOpended() const { return m_bOpen; }

  // Each gives 1 when the host answered with success (or nothing needed to be sent), else 0.
  // An open or check that succeeds without a document object raises platform::ComException
  // with E_INVALIDARG.
  int CheckOpen();
  int OpenPDF();
  // Opens at the page, also when the document is open.
  int SetPDFPage(LONG page);
  int ClosePDF();
  int SetNewOpenState(int open);
  // The document object's IDispatch with a reference for the caller; null when there is none.
  IDispatch* GetDispObj() const;

 protected:
  int ExecPDFFunc(tagPDFHelperFunc function, LONG page);

 private:
  COleCmdTarHelper m_cmdTarget;
  std::string m_strPathName;
  int m_bOpen = FALSE;
  // The document object with the reference the host handed out with it.
  platform::ComPtr<IUnknown> m_pDocument;
};
