// The client of an error-info sink object ("KRV.ErrorInfoSink.4.5", made by the utilities root
// object): a component's owner creates a private sink, hands it to the component and later walks
// the errors the component recorded there.
//
//   CZEBErrorInfoSinkWrapper sink;
//   if (sink.Create()) server->SetErrorInfoSink(sink);
//   ...
//   platform::ComPtr<IErrorInfo> last;
//   if (sink.GetLastErrorInfo(FALSE, &last)) ...
//
// No member raises; the reads answer TRUE only for an attached sink that answered S_OK.
#pragma once

#include "interfaces/ZEBErrorInfoSink.h"
#include "platform/core/WindowTypes.h"

class CZEBErrorInfoSinkWrapper {
 public:
  CZEBErrorInfoSinkWrapper() = default;
  CZEBErrorInfoSinkWrapper(const CZEBErrorInfoSinkWrapper&) = delete;
  CZEBErrorInfoSinkWrapper& operator=(const CZEBErrorInfoSinkWrapper&) = delete;
  ~CZEBErrorInfoSinkWrapper() { Destroy(); }

  static constexpr const char* kProgId = "KRV.ErrorInfoSink.4.5";

  // Creates the sink through the utilities root object and attaches it; FALSE when either
  // step fails.
  BOOL Create();
  // Releases what was held and keeps the object's sink; FALSE when it offers none.
  BOOL Attach(IUnknown* object);
  void Destroy();
  BOOL IsValid() const { return m_pSink != nullptr; }
  IZEBErrorInfoSink* GetSink() const { return m_pSink; }
  operator IZEBErrorInfoSink*() const { return m_pSink; }

  BOOL PushErrorInfo(IErrorInfo* info);
  BOOL GetFirstErrorInfo(BOOL remove, IErrorInfo** info);
  BOOL GetNextErrorInfo(IErrorInfo** info);
  BOOL GetLastErrorInfo(BOOL remove, IErrorInfo** info);
  BOOL GetPrevErrorInfo(IErrorInfo** info);
  BOOL Clear();
  // The sink's one error box under parent (error icon): the leading text, or the newest error's
  // description when it is empty or null, over every collected error; caption when not empty.
  BOOL Show(HWND parent, const char* leadingText, const char* caption);

 private:
  IZEBErrorInfoSink* m_pSink = nullptr;
};
