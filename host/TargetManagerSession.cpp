/*
 * Keeps a target manager for the lifetime of one session object. Create starts the component
 * runtime, makes the manager and attaches the error sink when asked; the destructor undoes this,
 * or returns at once if no manager was made.
 */
#include "host/TargetManagerSession.h"

#include <cstdio>

#include "framework/base/ZEBErrorInfoSink.h"
#include "platform/com/Runtime.h"

namespace krvhost {

TargetManagerSession::~TargetManagerSession() {
  if (!manager) return;
  VARIANT_BOOL done = VARIANT_FALSE;
  manager->DisconnectAll(VARIANT_FALSE, &done);
  manager->Cleanup();
  // The sink is detached last, so it is still attached while the disconnect and cleanup run.
  platform::ComPtr<IZEBErrorInfoSource> source;
  if (errors && SUCCEEDED(manager->QueryInterface(IID_PPV_ARGS(&source))) && source) source->SetErrorInfoSink(nullptr);
}

bool TargetManagerSession::Create(bool errorSink) {
  CoInitialize(nullptr);
  if (FAILED(platform::CreateInstanceByProgId(kTargetManagerProgId, &manager)) || !manager) {
    std::fprintf(stderr, "krvhost: show: %s cannot be created (nothing registered?)\n", kTargetManagerProgId);
    return false;
  }
  // The sink is optional: if the manager has no error source, Create still answers true and errors
  // may stay empty.
  platform::ComPtr<IZEBErrorInfoSource> source;
  if (errorSink && SUCCEEDED(manager->QueryInterface(IID_PPV_ARGS(&source))) && source &&
      SUCCEEDED(CoZEBErrorInfoSinkImpl::CreateInstance(&errors)))
    source->SetErrorInfoSink(errors.Get());
  return true;
}

bool TakesOnlyTheConfiguration(const ShowRequest& request) {
  if (!request.args.empty()) {
    std::fprintf(stderr, "krvhost: show: %s takes no arguments\n", request.name.c_str());
    return false;
  }
  if (request.config.empty()) {
    std::fprintf(stderr, "krvhost: show: %s needs a target configuration (-t CFG or KRV_TARGET)\n",
                 request.name.c_str());
    return false;
  }
  return true;
}

}  // namespace krvhost
