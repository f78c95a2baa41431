#include "components/targbase/TargetSelection.h"

#include "components/targbase/Targbase.h"

namespace {
constexpr DWORD kNoFileDialog = 0x01000017;  // internal error: the file dialog object is missing
}

HRESULT SelectTarget(CoZEBTargbase& db, HWND, std::string&) {
  return db.Diag().InternalError(kNoFileDialog, nullptr);
}

HRESULT NewConfiguration(CoZEBTargbase&, std::string&, HWND, int) { return S_FALSE; }

// The editor's windows come with the GUI layer; until then it answers as cancelled.
HRESULT RunEditor(CoZEBTargbase&, HWND) { return S_FALSE; }
