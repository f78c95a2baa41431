// The error-info sink object: components on any thread push COM error objects into it, a user
// interface reads them later. Every operation runs under the object's lock.
#pragma once

#include <mutex>

#include "framework/base/comext/ZEBErrorInfoList.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "platform/com/Object.h"

class CoZEBErrorInfoSinkImpl : public platform::ObjectRoot, public IZEBErrorInfoSink {
 public:
  BEGIN_COM_MAP(CoZEBErrorInfoSinkImpl)
  COM_INTERFACE_ENTRY(IZEBErrorInfoSink)
  END_COM_MAP()

  // A new sink with one reference for the caller: E_POINTER for a null out-pointer,
  // E_OUTOFMEMORY when it cannot be made.
  static HRESULT CreateInstance(IZEBErrorInfoSink** out);

  HRESULT PushErrorInfo(IErrorInfo* info) override;
  HRESULT GetFirstErrorInfo(BOOL remove, IErrorInfo** info) override;
  HRESULT GetNextErrorInfo(IErrorInfo** info) override;
  HRESULT GetLastErrorInfo(BOOL remove, IErrorInfo** info) override;
  HRESULT GetPrevErrorInfo(IErrorInfo** info) override;
  HRESULT Clear() override;

 protected:
  void Enter() { m_lock.lock(); }
  void Leave() { m_lock.unlock(); }

 private:
  HRESULT Answer(IErrorInfo** out, IErrorInfo* entry);

  CZEBErrorInfoList m_list;
  std::recursive_mutex m_lock;
};
