// Keyboard accelerators of GUI items as text. CAcceleratorHelper reads and writes the
// upper-case key names ("CTRL+SHIFT+A", "NUMERICPAD 3", "PAGE UP"); CNetAcceleratorHelper the
// mixed-case ones ("Ctrl+Shift+A", "NumPad3", "PageUp") that GUI objects and the filter file
// exchange. Modifiers are always written Ctrl, Shift, Alt in that order; parsing accepts them in
// any order and never touches the command identifier.
//
//   CAcceleratorHelper accel("ctrl+shift+a");
//   accel.GenerateDescription(FALSE);   // "CTRL+SHIFT+A"
//   accel.StoreAccelToStg(storage, "");  // the 6-byte stream "Accelerator"
#pragma once

#include <string>

#include "interfaces/ZEBGUIObject.h"
#include "platform/resources/Resources.h"
#include "platform/storage/Storage.h"

class CArchive;

class CAcceleratorHelper {
 public:
  // One key name: the upper-case text a parse matches and the text generation writes.
  struct KeyName {
    WORD code;
    const char* parse;
    const char* output;
  };

  explicit CAcceleratorHelper(BOOL virtualKey = TRUE);
  explicit CAcceleratorHelper(const char* text);
  explicit CAcceleratorHelper(const ACCEL& accel);
  CAcceleratorHelper(const CAcceleratorHelper&) = default;
  CAcceleratorHelper& operator=(const CAcceleratorHelper&) = default;
  // A helper of the derived kind can be owned and deleted through this type.
  virtual ~CAcceleratorHelper() = default;
  CAcceleratorHelper& operator=(const ACCEL& accel);
  CAcceleratorHelper& operator=(const tagZEBACCEL& accel);
  CAcceleratorHelper& operator=(const char* text);

  void SetVirtualKeyFlag(BOOL on) { SetFlag(FVIRTKEY, on); }
  void SetAltControlFlag(BOOL on) { SetFlag(FALT, on); }
  void SetShiftControlFlag(BOOL on) { SetFlag(FSHIFT, on); }
  void SetCtrlControlFlag(BOOL on) { SetFlag(FCONTROL, on); }
  BOOL GetVirtualKeyFlag() const { return (m_accel.fVirt & FVIRTKEY) != 0; }
  BOOL GetAltControlFlag() const { return (m_accel.fVirt & FALT) != 0; }
  BOOL GetShiftControlFlag() const { return (m_accel.fVirt & FSHIFT) != 0; }
  BOOL GetCtrlControlFlag() const { return (m_accel.fVirt & FCONTROL) != 0; }
  // key := code with the virtual-key flag set, or cleared for a character code.
  void SetVirtualKeyCode(WORD code);
  void SetCharacterKeyCode(WORD code);

  ACCEL GetAccel() const { return m_accel; }
  void GetAccel(tagZEBACCEL& accel) const;
  void SetAccel(const tagZEBACCEL& accel);
  operator tagZEBACCEL() const;

  // Parses the text into the record (see the file comment); a key part that names no key
  // leaves the key as it was and clears the virtual-key flag.
  void Copy(const char* text);
  // The modifier prefix (unless keyOnly) and the key name; the empty text for a virtual-key
  // code without a name.
  const std::string& GenerateDescription(BOOL keyOnly);
  // Whether the last parse found a key name (or a letter or digit).
  BOOL KeyParsed() const { return m_bKeyParsed; }

  // The 6 record bytes: flags, padding, key, command (little endian). Read raises
  // CArchiveException at the end of the data.
  void Read(CArchive& ar);
  void Write(CArchive& ar) const;
  // The stream name (empty: "Accelerator") of the storage; TRUE only when all 6 bytes were read
  // (the record is unchanged otherwise) or written.
  BOOL LoadAccelFromStg(IStorage* storage, const char* streamName);
  BOOL StoreAccelToStg(IStorage* storage, const char* streamName) const;

 protected:
  virtual void VirtualBehaviourToString();
  virtual void VirtualKeyToString();
  virtual void StringToVirtualBehaviour(const std::string& word);
  virtual void StringToVirtualKey(const std::string& text);

  // The modifier loop and the key lookup over a table of names, shared by both styles.
  void ParseWithTable(const std::string& text, const KeyName* table, size_t count);
  // The name of the record's virtual key in the table, else a letter or digit; false otherwise.
  bool KeyText(const KeyName* table, size_t count, std::string& out) const;
  void SetFlag(BYTE bit, BOOL on);

  ACCEL m_accel{};
  std::string m_strText;
  int m_nCtrlWords = 0;  // Ctrl modifiers seen by the parse in progress
  BOOL m_bKeyParsed = FALSE;
};

class CNetAcceleratorHelper : public CAcceleratorHelper {
 public:
  explicit CNetAcceleratorHelper(const char* text);
  explicit CNetAcceleratorHelper(const ACCEL& accel);
  CNetAcceleratorHelper(const CNetAcceleratorHelper&) = default;
  CNetAcceleratorHelper& operator=(const CNetAcceleratorHelper&) = default;
  using CAcceleratorHelper::operator=;

 protected:
  void VirtualBehaviourToString() override;
  void VirtualKeyToString() override;
  void StringToVirtualKey(const std::string& text) override;
};
