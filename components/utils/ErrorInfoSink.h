// "KRV.ErrorInfoSink.4.5": the framework's error-info sink with an automation face that shows
// what was collected in the message dialog.
#pragma once

#include "framework/base/comext/ZEBErrorInfoSinkImpl.h"
#include "interfaces/ZEBDialogs.h"
#include "platform/com/Dispatch.h"

namespace krvutils {

class CoZEBErrorInfoSink : public CoZEBErrorInfoSinkImpl, public platform::DispatchImpl<DIZEBErrorInfoSink> {
 public:
  BEGIN_COM_MAP(CoZEBErrorInfoSink)
    COM_INTERFACE_ENTRY(IZEBErrorInfoSink)
    COM_INTERFACE_ENTRY(DIZEBErrorInfoSink)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // The message dialog with one OK button: the entries newest first in the details, the newest
  // readable description as the message when message is empty. The entries stay. The entries
  // are taken under the lock and shown after it is released, so pushes from other threads do
  // not wait for the user.
  HRESULT ShowMessages(LONGLONG parent, BSTR message, BSTR caption) override;
};

}  // namespace krvutils
