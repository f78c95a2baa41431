/*
 * Gives a dummy object the diagnostics helper's sink and level before AttachDummy runs its attach
 * call.
 */
#include "components/targintf/targman/DummyWrappers.h"

#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBLogSink.h"

namespace targman {

void GiveDummyLogSink(IUnknown* dummy, CZEBDiagHelper* diag) {
  platform::ComPtr<IZEBLogSource> source;
  // Logging is optional: an object without IZEBLogSource is skipped silently and attaching
  // continues.
  if (!dummy || !diag || FAILED(dummy->QueryInterface(IID_PPV_ARGS(&source))) || !source) return;
  source->SetLogSink(diag->GetLogSink());
  source->SetLogLevel(static_cast<LONG>(diag->GetLevel()));
}

}  // namespace targman
