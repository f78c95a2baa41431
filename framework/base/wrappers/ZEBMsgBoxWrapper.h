// Client of the utility component's message box object "KRV.MsgBox.4.5". It never raises:
// Create answers 0 and Show -1 when the object cannot be had or a call fails. The wrapper must
// hold an interface before SetCaption, AttachErrorInfoSink or Show is called.
//
//   CZEBMsgBoxWrapper box;
//   if (box.Create()) {
//     box.AttachErrorInfoSink(sink);
//     if (box.Show(parent, "Erase the flash?", nullptr, MB_YESNO | MB_ICONQUESTION) == IDYES) ...
//   }
#pragma once

#include <string>

#include "interfaces/ZEBDialogs.h"

class CZEBMsgBoxWrapper {
 public:
  CZEBMsgBoxWrapper() = default;
  CZEBMsgBoxWrapper(const CZEBMsgBoxWrapper& other);
  CZEBMsgBoxWrapper& operator=(const CZEBMsgBoxWrapper& other);
  virtual ~CZEBMsgBoxWrapper() { Destroy(); }

  void Destroy();
  int IsValid() const { return m_pMsgBox != nullptr; }
  // The held interface as IUnknown, without a new reference.
  IUnknown* GetUnknown() const { return m_pMsgBox; }

  // Makes the object through the utilities root object; 1 on success.
  int Create();
  // Attaches to object's IZEBMsgBox; 0 for null or when it has none.
  int Create(IUnknown* object);

  void SetCaption(const std::string& caption) { SetCaption(caption.c_str()); }
  void SetCaption(const char* caption);
  // String captionId of the calling module; nothing happens when it has none.
  void SetCaption(UINT captionId);
  int AttachErrorInfoSink(IZEBErrorInfoSink* sink);

  // The button that closed the box, -1 when the call fails. The third argument goes to the
  // object's details text: a non-null one is shown in the details box in place of the
  // attached sink's entries.
  int Show(HWND owner, const std::string& text, const char* caption, DWORD type);
  int Show(HWND owner, const char* text, const char* caption, DWORD type);
  // String textId of the calling module; -1 when it has none.
  int Show(HWND owner, UINT textId, const char* caption, DWORD type);

  static constexpr const char* kProgId = "KRV.MsgBox.4.5";

 private:
  IZEBMsgBox* m_pMsgBox = nullptr;
};
