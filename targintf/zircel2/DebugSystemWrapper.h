// The client side of a debug system (DIZEBDebugSystem): CZEBDebugSystemWrapper holds the
// dispatch interface, asks for the log source on first use and can advise a sink on the
// debug system's events; failing results raise the framework exception.
// CMyDebugSystemWrapper is the core's: it makes the trigger switch handler, binds it to the
// core and ends it again.
//
//   CMyDebugSystemWrapper debugSystem;          // a member of the core object
//   if (!debugSystem.Create(coreUnknown)) ...   // component initialisation of a master core
//   debugSystem.SetLogSink(sink);
//   debugSystem.SetLogLevel(level);
//   debugSystem.Destroy();                      // component exit (the destructor does it too)
#pragma once

#include "framework/header/ZEBWrapperBase.h"
#include "interfaces/ZEBDebugSystem.h"
#include "interfaces/ZEBLogSink.h"
#include "platform/com/Com.h"

class CDebugSystemBase;

class CZEBDebugSystemWrapper : public ZEBWrapperBase<DIZEBDebugSystem> {
 public:
  CZEBDebugSystemWrapper() = default;
  CZEBDebugSystemWrapper(const CZEBDebugSystemWrapper&) = delete;
  CZEBDebugSystemWrapper& operator=(const CZEBDebugSystemWrapper&) = delete;
  ~CZEBDebugSystemWrapper() override { ReleaseDispatch(); }

  // Attach (ZEBWrapperBase) asks the object for DIZEBDebugSystem: FALSE without it.
  void Detach() override { ReleaseDispatch(); }
  // Undoes the event advice and releases the log source and the dispatch interface.
  void ReleaseDispatch();

  // Connects a sink to the debug system's events; FALSE when connected already or refused.
  BOOL AdviseEvents();
  void UnadviseEvents();
  BOOL IsAdvised() const { return m_sink.Get() != nullptr; }

  // TRUE for S_OK; the object (one reference for the caller) when there is one.
  BOOL GetSetup(IDispatch** setup) const;
  BOOL GetInfo(IDispatch** info) const;
  // TRUE when the debug system read its status.
  BOOL ReadStatus() const;
  void SetLogSink(IZEBLogSink* sink);
  void SetLogLevel(LONG level);

 protected:
  // The debug system's events, by dispatch identifier; ignored here.
  virtual void OnEvent(DISPID, DISPPARAMS*) {}

 private:
  IZEBLogSource* m_pLogSource = nullptr;  // asked for on first use
  platform::ComPtr<IDispatch> m_sink;
  DWORD m_dwCookie = platform::kCookieNotConnected;
};

class CMyDebugSystemWrapper : public CZEBDebugSystemWrapper {
 public:
  CMyDebugSystemWrapper() = default;
  ~CMyDebugSystemWrapper() override { Destroy(); }

  // Makes a trigger switch handler for core (the core object) and attaches to it. FALSE when it
  // cannot be made, when the core offers no ITargIntfDebugSystemHandling or IZEBTargIntf, or
  // when the handler cannot make its objects; nothing is held then.
  BOOL Create(IUnknown* core);
  // Ends the handler (Exit) and lets go of it.
  void Destroy();
  // The held handler's core part; null when none.
  CDebugSystemBase* GetDebugSystemBase() const { return m_pDebugSystem; }

 private:
  CDebugSystemBase* m_pDebugSystem = nullptr;  // borrowed; valid while the handler is held
};
