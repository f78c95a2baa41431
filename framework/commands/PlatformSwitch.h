// Which kind of desktop hosts a component, and the storage key names, help file names and frame
// types that depend on it. CZebPlatformInfo asks the host through its interfaces; a host frame
// holds a CPlatformSwitchRoot and its child windows a CPlatformSwitchChild connected to it.
//
//   CZebPlatformInfo info(component);
//   if (info.IsWinformsNETPlatform()) ...
//   CPlatformSwitchChild child;
//   child.ConnectToRoot(&frame);                         // frame: a CPlatformSwitchRoot
//   storage.ReadDword(child.GetFrameModeStgKey(), mode);
#pragma once

#include "framework/base/system/FilePath.h"
#include "platform/com/Com.h"

enum tagPlatformType : int32_t {
  PlatformStingrayMFC = 0,       // classic desktop
  PlatformWinformsNET = 1,       // forms desktop
  PlatformEclipseJavaE3 = 2,     // first-generation Java desktop
  PlatformAutomationServer = 3,  // no user interface
  PlatformEclipseJavaE4 = 4,     // second-generation Java desktop
};

class CZebPlatformInfo {
 public:
  explicit CZebPlatformInfo(IUnknown* component = nullptr) { SetInfo(component); }
  CZebPlatformInfo(const CZebPlatformInfo&) = default;
  CZebPlatformInfo& operator=(const CZebPlatformInfo&) = default;

  // Asks the component's host for its platform; anything missing leaves the type as it was.
  void SetInfo(IUnknown* component);
  tagPlatformType GetPlatformType() const { return m_type; }
  BOOL IsStingrayMFCPlatform() const { return m_type == PlatformStingrayMFC; }
  BOOL IsWinformsNETPlatform() const { return m_type == PlatformWinformsNET; }
  // The first-generation Java desktop only.
  BOOL IsEclipsJavaPlatform() const { return m_type == PlatformEclipseJavaE3; }
  BOOL IsAutomationServer() const { return m_type == PlatformAutomationServer; }

 private:
  tagPlatformType m_type = PlatformStingrayMFC;
};

class CPlatformSwitchBase {
 public:
  virtual ~CPlatformSwitchBase() = default;
  virtual tagPlatformType GetPlatformType() const = 0;
  virtual UINT ConvertPlatformSpecificFrameType(UINT frameType) = 0;

  BOOL IsStingrayMFCPlatform() const { return GetPlatformType() == PlatformStingrayMFC; }
  BOOL IsWinformsNETPlatform() const { return GetPlatformType() == PlatformWinformsNET; }
  // Both Java desktops.
  BOOL IsEclipsJavaPlatform() const { return IsEclipseJavaE3Platform() || IsEclipseJavaE4Platform(); }
  BOOL IsEclipseJavaE3Platform() const { return GetPlatformType() == PlatformEclipseJavaE3; }
  BOOL IsEclipseJavaE4Platform() const { return GetPlatformType() == PlatformEclipseJavaE4; }
  BOOL IsAutomationServer() const { return GetPlatformType() == PlatformAutomationServer; }

  const char* GetFrameSaveIndexStgKey() const;
  const char* GetFrameModeStgKey() const;
  const char* GetPlacementRootStgKey() const;

  // The platform tag of a frame type word (bits 16 to 19): 0 still to convert, 1 forms desktop,
  // 2 Java desktop; the other bits are the plain frame type.
  static UINT FrameTypeTag(UINT frameType) { return (frameType >> 16) & 0xFu; }
  static UINT PlainFrameType(UINT frameType) { return frameType & ~(0xFu << 16); }
};

class CPlatformSwitchRoot : public CPlatformSwitchBase {
 public:
  explicit CPlatformSwitchRoot(tagPlatformType type = PlatformWinformsNET) : m_type(type) {}
  tagPlatformType GetPlatformType() const override { return m_type; }
  // Takes the type; for the forms and Java desktops the help path names their help file
  // ("ZEBVisualPlatform.chm", "ZEBEclipsePlatform.chm") and the result is TRUE; other types
  // give FALSE with the path unchanged.
  BOOL SetPlatform(tagPlatformType type, Win32Ext::CFilePath& helpPath);

 protected:
  // The host frame's own frame type for a frame type word (through its conversion interface
  // when the word still needs converting); 0 when the word belongs to another platform.
  UINT ConvertPlatformSpecificFrameTypeInternal(UINT frameType, IUnknown* hostFrame);

 private:
  tagPlatformType m_type;
};

class CPlatformSwitchChild : public CPlatformSwitchBase {
 public:
  // The root is not owned; it outlives the child's use of it. Null disconnects.
  void ConnectToRoot(CPlatformSwitchRoot* root) { m_pRoot = root; }
  // The root's type when connected, else the forms desktop.
  tagPlatformType GetPlatformType() const override { return m_pRoot ? m_pRoot->GetPlatformType() : m_type; }
  // The root's conversion when connected, else the frame type unchanged.
  UINT ConvertPlatformSpecificFrameType(UINT frameType) override {
    return m_pRoot ? m_pRoot->ConvertPlatformSpecificFrameType(frameType) : frameType;
  }

 private:
  tagPlatformType m_type = PlatformWinformsNET;
  CPlatformSwitchRoot* m_pRoot = nullptr;
};
