// Fakes of the utility component's GUI item settings dialog and property sheet for the dialog
// object wrapper tests. They live in a test module (registered by ProgID next to a stand-in
// utilities root object) and report each call, as a line of text, to the test's sink: the
// sheet to the host object given to Init, the dialog to its user item object.
#pragma once

#include "platform/com/Com.h"

struct IFakeCallSink : IUnknown {
  virtual HRESULT Record(BSTR line) = 0;
};
KRV_INTERFACE_IID(IFakeCallSink, "8D1E5F2C-7A43-4C9B-B6E0-3F2A91C7D854")

// The sheet's Show answers this result; the dialog's ShowDialog answers kFakeDialogResult.
inline constexpr ULONG kFakeSheetResult = 7;
inline constexpr LONG kFakeDialogResult = 2;
