// Stand-ins for what the host hands a component: a log sink with its event point, an error-info
// sink, and a debug server that hands out the error-info object and the configuration profile.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBLogSink.h"
#include "platform/com/Com.h"

namespace hostfakes {

ULONG RefCount(IUnknown* object);

// Records the lines it is given; offers the _IZEBLogSinkEvents point.
class CLogSink : public platform::ObjectRoot, public IZEBLogSink, public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CLogSink)
    COM_INTERFACE_ENTRY(IZEBLogSink)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  struct Line {
    LONG kind;
    std::string source, text;
  };
  std::vector<Line> lines;
  LONG level = 10;
  bool registration = false;  // answers RegisterSource
  std::vector<DWORD> unregistered;
  platform::EventSource<_IZEBLogSinkEvents> events{this};

  HRESULT LogMessage(LONG kind, BSTR source, BSTR text) override;
  HRESULT RegisterSource(IUnknown*, DWORD* id) override;
  HRESULT UnregisterSource(DWORD id) override;
  HRESULT AddOutputStream(ISequentialStream*) override;
  HRESULT RemoveOutputStream(ISequentialStream*) override;
  HRESULT GetLogLevel(LONG* out) override;
};

// Keeps what is pushed; refuses everything when refuse is set.
class CErrorSink : public platform::ObjectRoot, public IZEBErrorInfoSink {
 public:
  BEGIN_COM_MAP(CErrorSink)
    COM_INTERFACE_ENTRY(IZEBErrorInfoSink)
  END_COM_MAP()

  bool refuse = false;
  std::vector<platform::ComPtr<IErrorInfo>> pushed;

  HRESULT PushErrorInfo(IErrorInfo* info) override;
  HRESULT GetFirstErrorInfo(BOOL, IErrorInfo**) override;
  HRESULT GetNextErrorInfo(IErrorInfo**) override;
  HRESULT GetLastErrorInfo(BOOL, IErrorInfo**) override;
  HRESULT GetPrevErrorInfo(IErrorInfo**) override;
  HRESULT Clear() override;
};

// A debug server: its service object and its error-info object are what the test sets.
class CDebugServer : public platform::ObjectRoot, public IZEBDebugServer {
 public:
  BEGIN_COM_MAP(CDebugServer)
    COM_INTERFACE_ENTRY(IZEBDebugServer)
  END_COM_MAP()

  platform::ComPtr<IUnknown> service;
  platform::ComPtr<IUnknown> errorObject;

  HRESULT GetServiceObject(IUnknown** out) override;
  HRESULT GetCoreObject(IUnknown**) override;
  HRESULT GetErrorInfoObject(IUnknown** out) override;

 private:
  static HRESULT Give(const platform::ComPtr<IUnknown>& object, IUnknown** out);
};

// The host's desktop, which is its own platform object: its main window (owner of the components'
// dialogs) and whether the user may be asked are what the test sets.
class CDesktop : public platform::ObjectRoot, public IZEBDesktop, public IZEBHostPlatform {
 public:
  BEGIN_COM_MAP(CDesktop)
    COM_INTERFACE_ENTRY(IZEBDesktop)
    COM_INTERFACE_ENTRY(IZEBHostPlatform)
  END_COM_MAP()

  HWND window = nullptr;
  VARIANT_BOOL userInteractive = VARIANT_FALSE;

  HRESULT GetDebugServer(LONG, IUnknown** server) override {
    *server = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetPlatform(IUnknown** object) override {
    return static_cast<IZEBHostPlatform*>(this)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
  }
  HRESULT GetMainWindowHandle(HWND* out) override {
    *out = window;
    return S_OK;
  }
  HRESULT GetUserInteractive(VARIANT_BOOL* interactive) override {
    *interactive = userInteractive;
    return S_OK;
  }
};

// An event sink for the log sink's level event.
class CLevelListener : public platform::ObjectRoot, public _IZEBLogSinkEvents {
 public:
  BEGIN_COM_MAP(CLevelListener)
    COM_INTERFACE_ENTRY(_IZEBLogSinkEvents)
  END_COM_MAP()
  LONG heard = -1;
  HRESULT OnLogLevelChanged(LONG level) override;
};

template <class T>
platform::ComPtr<T> Make() {
  platform::ComPtr<T> object;
  EXPECT_EQ(platform::CreateInstance(&object), S_OK);
  return object;
}

// A component's diagnostic helper whose reported errors and log lines (level 100) a test reads.
struct CRecordingDiag {
  explicit CRecordingDiag(const GUID* component) : helper(component) {
    helper.SetErrorInfoSink(errors);
    helper.SetLogLevel(100, log, nullptr);
  }
  // The description of the last error reported; empty when none.
  std::string LastError() {
    if (errors->pushed.empty()) return {};
    platform::Bstr text;
    errors->pushed.back()->GetDescription(&text);
    return text.Utf8();
  }
  bool Logged(const std::string& text) {
    for (const auto& line : log->lines)
      if (line.text == text) return true;
    return false;
  }

  platform::ComPtr<CErrorSink> errors = Make<CErrorSink>();
  platform::ComPtr<CLogSink> log = Make<CLogSink>();
  CZEBDiagHelper helper;
};

}  // namespace hostfakes
