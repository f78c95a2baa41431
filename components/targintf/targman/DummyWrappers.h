// The wrappers through which the target manager's objects hold their dummy counterparts (the
// dummy target, controller, core and memory device of "ZEB.DummyTarget.4.5"): the automation
// interface with an event sink whose handlers do nothing, and the custom interface asked for
// on first use.
#pragma once

#include "components/targintf/wrappers/TargetManagerWrappers.h"
#include "framework/base/comext/ZEBException.h"
#include "interfaces/ZEBDummyObjects.h"

class CZEBDiagHelper;

template <class DI, const GUID& EventIid, int Events, class Custom>
class CZEBDummyWrapper : public ZEBWrapperWithDispEvents<DI, EventIid, Events> {
 public:
  ~CZEBDummyWrapper() override { this->Detach(); }
  // The custom interface; raises the framework exception when the object offers none.
  Custom* CustomInterface() {
    if (!m_pCustom) {
      DI* held = this->GetInterface();
      if (!held) ThrowZEBException(E_UNEXPECTED, nullptr, nullptr);
      const HRESULT hr = held->QueryInterface(platform::IidOf<Custom>(), reinterpret_cast<void**>(&m_pCustom));
      if (FAILED(hr) || !m_pCustom) {
        m_pCustom = nullptr;
        ThrowZEBException(FAILED(hr) ? hr : E_NOINTERFACE, nullptr, nullptr);
      }
    }
    return m_pCustom;
  }
  // The custom interface's call; raises when it fails.
  template <class F>
  HRESULT Call(F&& call) {
    const HRESULT hr = call(CustomInterface());
    if (FAILED(hr)) ThrowZEBException(hr, nullptr, nullptr);
    return hr;
  }
  // The same, a failure ignored.
  template <class F>
  void CallIgnoringFailure(F&& call) {
    try {
      call(CustomInterface());
    } catch (...) {
    }
  }

 protected:
  void ReleaseCustom() override { ZEBWrapper::ReleaseAndClear(m_pCustom); }

 private:
  Custom* m_pCustom = nullptr;
};

using CZEBDummyTargetWrapper = CZEBDummyWrapper<DIZEBDummyTarget, DIID__DZEBDummyTargetEvents, 1, IZEBDummyTarget>;
using CZEBDummyMcuWrapper = CZEBDummyWrapper<DIZEBDummyMcu, DIID__DZEBDummyMcuEvents, 1, IZEBDummyMcu>;
using CZEBDummyCoreWrapper = CZEBDummyWrapper<DIZEBDummyCore, DIID__DZEBDummyCoreEvents, 2, IZEBDummyCore>;
using CZEBDummyMemDevWrapper = CZEBDummyWrapper<DIZEBDummyMemDev, DIID__DZEBDummyMemDevEvents, 1, IZEBDummyMemDev>;

namespace targman {

// Hands a dummy object the target manager's log sink and then its log level, when the object
// is a log source.
void GiveDummyLogSink(IUnknown* dummy, CZEBDiagHelper* diag);

// Attaching a dummy object: release what the wrapper holds, get one from the parent's get
// operation (stop when it fails or gives none), give it the log sink, then attach the owner.
// FALSE when no dummy was attached; raises when the attach operation fails.
template <class W, class Get, class AttachOp>
BOOL AttachDummy(W& wrapper, Get&& get, CZEBDiagHelper* diag, AttachOp&& attach) {
  wrapper.ReleaseDispatch();
  platform::ComPtr<IDispatch> object;
  try {
    if (get(&object) != S_OK || !object) return FALSE;
  } catch (...) {
    return FALSE;
  }
  if (!wrapper.AttachAndAdvise(object.Get(), TRUE)) return FALSE;
  GiveDummyLogSink(object.Get(), diag);
  wrapper.Call(attach);
  return TRUE;
}

}  // namespace targman
