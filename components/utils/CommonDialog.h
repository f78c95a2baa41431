// "KRV.CommonDialog.4.5": the open-file and save-file dialogs for scripts and automation
// clients. The caller sets the texts, calls ShowOpen or ShowSave and reads FileName back.
#pragma once

#include <string>

#include "interfaces/ZEBDialogs.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"
#include "platform/com/ObjectSafety.h"

namespace krvutils {

// Holds the dialog's settings as plain members, so one object can be shown repeatedly and each run
// starts from the values the last one left. The file name works in both directions: it is the name
// first offered and, after OK, the path chosen.
class CoZEBCommonDialog : public platform::ObjectRoot,
                          public platform::DispatchImpl<DIZEBCommonDialog>,
                          public platform::ObjectSafetyImpl<CoZEBCommonDialog> {
 public:
  // IObjectSafety is listed because script hosts may query for it before they use an object.
  BEGIN_COM_MAP(CoZEBCommonDialog)
    COM_INTERFACE_ENTRY(DIZEBCommonDialog)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IObjectSafety)
  END_COM_MAP()

  HRESULT get_FileName(BSTR* name) override { return GetText(m_fileName, name); }
  HRESULT put_FileName(BSTR name) override { return PutText(m_fileName, name); }
  HRESULT get_Title(BSTR* title) override { return GetText(m_title, title); }
  HRESULT put_Title(BSTR title) override { return PutText(m_title, title); }
  HRESULT get_Filter(BSTR* filter) override { return GetText(m_filter, filter); }
  HRESULT put_Filter(BSTR filter) override { return PutText(m_filter, filter); }
  HRESULT get_DefaultExtension(BSTR* extension) override { return GetText(m_defaultExtension, extension); }
  HRESULT put_DefaultExtension(BSTR extension) override { return PutText(m_defaultExtension, extension); }
  HRESULT get_InitialDirectory(BSTR* folder) override { return GetText(m_initialDirectory, folder); }
  HRESULT put_InitialDirectory(BSTR folder) override { return PutText(m_initialDirectory, folder); }
  HRESULT get_FailOnCancel(LONG* fail) override;
  HRESULT put_FailOnCancel(LONG fail) override;
  HRESULT get_Number(LONG* number) override;
  HRESULT put_Number(LONG number) override;
  // Cancelling gives E_FAIL while FailOnCancel is nonzero, and S_FALSE otherwise. S_FALSE is a
  // success code, so a caller that tests only with SUCCEEDED can't tell it from OK.
  HRESULT ShowOpen() override { return Show(true); }
  HRESULT ShowSave() override { return Show(false); }

 private:
  static HRESULT GetText(const std::string& text, BSTR* out);
  static HRESULT PutText(std::string& text, BSTR value);
  HRESULT Show(bool open);

  // These change only through the setters, except m_fileName, which Show also writes.
  std::string m_fileName, m_title, m_filter, m_defaultExtension, m_initialDirectory;
  // Any nonzero value counts as set; cancelling is therefore an error by default.
  LONG m_failOnCancel = 1;
  // Never zero, as put_Number rejects that value.
  LONG m_number = 1024;
};

}  // namespace krvutils
