// The log source and error-info source of a component object over its diagnostic helper: the
// host hands the object its log sink, log level and error-info sink through them. T is the COM
// object: it offers LockObject() and Diag() (its CZEBDiagHelper) and lists IZEBLogSource,
// _IZEBLogSinkEvents and IZEBErrorInfoSource in its interface map. Every member runs under the
// object's lock.
#pragma once

#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBLogSink.h"
#include "platform/com/Bstr.h"

template <class T>
class ZEBLogSourceImpl : public IZEBLogSource, public _IZEBLogSinkEvents {
 public:
  HRESULT SetLogSink(IZEBLogSink* sink) override {
    return Guard([&] {
      auto lock = Self().LockObject();
      CZEBDiagHelper& diag = Self().Diag();
      diag.AttachLogSink(sink, nullptr);
      if (sink) diag.AdviseLogSink(static_cast<_IZEBLogSinkEvents*>(this));
      return S_OK;
    });
  }
  HRESULT GetLogSink(IZEBLogSink** sink) override {
    if (!sink) return E_POINTER;
    auto lock = Self().LockObject();
    *sink = Self().Diag().GetLogSink();
    if (!*sink) return E_FAIL;
    (*sink)->AddRef();
    return S_OK;
  }
  HRESULT SetLogLevel(LONG level) override {
    return Guard([&] {
      auto lock = Self().LockObject();
      Self().Diag().SetLogLevel(static_cast<DWORD>(level), nullptr, nullptr);
      return S_OK;
    });
  }
  HRESULT GetLogLevel(LONG* level) override {
    if (!level) return E_POINTER;
    auto lock = Self().LockObject();
    *level = static_cast<LONG>(Self().Diag().GetLevel());
    return S_OK;
  }
  HRESULT GetSourceName(BSTR* name) override {
    if (!name) return E_POINTER;
    auto lock = Self().LockObject();
    *name = platform::Bstr(Self().Diag().GetSourceName()).Detach();
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  // The log sink's level changed: it becomes the object's level.
  HRESULT OnLogLevelChanged(LONG level) override {
    auto lock = Self().LockObject();
    CZEBDiagHelper& diag = Self().Diag();
    if (diag.HasLogSink()) diag.SetLogLevel(static_cast<DWORD>(level), nullptr, nullptr);
    return S_OK;
  }

 private:
  T& Self() { return *static_cast<T*>(this); }
  template <class F>
  static HRESULT Guard(F&& f) {
    try {
      return f();
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
};

template <class T>
class ZEBErrorInfoSourceImpl : public IZEBErrorInfoSource {
 public:
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) override {
    auto lock = static_cast<T*>(this)->LockObject();
    CZEBDiagHelper& diag = static_cast<T*>(this)->Diag();
    if (!sink) {
      diag.ReleaseErrorInfoSink();
      return S_OK;
    }
    return diag.SetErrorInfoSink(sink) ? S_OK : E_FAIL;
  }
  HRESULT GetErrorInfoSink(IZEBErrorInfoSink** sink) override {
    if (!sink) return E_POINTER;
    auto lock = static_cast<T*>(this)->LockObject();
    *sink = static_cast<T*>(this)->Diag().GetErrorInfoSink();
    if (!*sink) return S_FALSE;
    (*sink)->AddRef();
    return S_OK;
  }
};
