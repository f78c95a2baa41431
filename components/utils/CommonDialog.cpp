/*
 * Keeps the texts of a file dialog between calls and runs the dialog from them. The property
 * setters fill the members, Show hands these to an MFC CFileDialog, and on OK the chosen path
 * replaces the file name, which get_FileName then returns. Texts cross the interface as BSTR and
 * are held as std::string.
 */
#include "components/utils/CommonDialog.h"

#include "components/utils/Guard.h"
#include "platform/com/Bstr.h"
#include "platform/ui/Afx.h"

namespace krvutils {

HRESULT CoZEBCommonDialog::GetText(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return GuardUnexpected([&] {
    *out = platform::AllocBstr(text);
    return *out ? S_OK : E_OUTOFMEMORY;
  });
}

// A null BSTR is refused and the old text stays, so a text is cleared with an allocated empty
// string.
HRESULT CoZEBCommonDialog::PutText(std::string& text, BSTR value) {
  if (!value) return E_INVALIDARG;
  return GuardUnexpected([&] {
    text = platform::BstrToUtf8(value);
    return S_OK;
  });
}

HRESULT CoZEBCommonDialog::get_FailOnCancel(LONG* fail) {
  if (!fail) return E_POINTER;
  *fail = m_failOnCancel;
  return S_OK;
}

HRESULT CoZEBCommonDialog::put_FailOnCancel(LONG fail) {
  m_failOnCancel = fail;
  return S_OK;
}

HRESULT CoZEBCommonDialog::get_Number(LONG* number) {
  if (!number) return E_POINTER;
  *number = m_number;
  return S_OK;
}

// Zero is refused and leaves the earlier number in place.
HRESULT CoZEBCommonDialog::put_Number(LONG number) {
  if (number == 0) return E_INVALIDARG;
  m_number = number;
  return S_OK;
}

HRESULT CoZEBCommonDialog::Show(bool open) {
  return GuardUnexpected([&] {
    const DWORD flags = open ? OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT
                             : OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    // MFC takes the filter as pairs divided by bars with two bars at the end, such as "Text
    // (*.txt)|*.txt||".
    CFileDialog dialog(open ? TRUE : FALSE, m_defaultExtension.c_str(), m_fileName.c_str(), flags,
                       m_filter.c_str(), nullptr);
    // Both are passed also when empty: the dialog then shows its own caption and folder.
    dialog.m_ofn.lpstrTitle = m_title.c_str();
    dialog.m_ofn.lpstrInitialDir = m_initialDirectory.c_str();
    if (dialog.DoModal() == IDOK) {
      m_fileName = dialog.GetPathName();
      return S_OK;
    }
    // Reached whenever DoModal gives anything but IDOK; the stored file name is then unchanged.
    return m_failOnCancel ? E_FAIL : S_FALSE;
  });
}

}  // namespace krvutils
