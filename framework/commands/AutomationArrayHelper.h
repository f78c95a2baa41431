// Script data: flat access to a numeric array that a script passes, and a variant for script
// values.
#pragma once

#include <vector>

#include "platform/com/Automation.h"
#include "platform/com/Variant.h"

struct DIZEBArray;
struct IZEBArray;

// A numeric array that a script passes in one of three forms, seen as one buffer of bytes:
// 1. an array object of the utilities (DIZEBArray and IZEBArray), as VT_DISPATCH, by reference,
//    or inside a VT_VARIANT|VT_BYREF: the object is held (one reference) and its buffer used;
// 2. a SAFEARRAY of numbers (by value or reference, also behind VT_VARIANT|VT_BYREF): locked on
//    first access and its data used directly;
// 3. a SAFEARRAY of VARIANTs: the values are packed into a buffer of the helper's own, each
//    element giving the bytes of its own type; the element type is the first element's (VT_UI1
//    when there is none).
// The helper reads the VARIANT it is given; it does not own it.
class CAutomationArrayHelper {
 public:
  explicit CAutomationArrayHelper(VARIANT v);
  // It shares a buffer or an array lock; no copy may free them twice.
  CAutomationArrayHelper(const CAutomationArrayHelper&) = delete;
  CAutomationArrayHelper& operator=(const CAutomationArrayHelper&) = delete;
  // Writes a prepared buffer back, unlocks the array and releases the object.
  ~CAutomationArrayHelper();

  // The size in bytes.
  ULONG GetSize();
  // The data (null without data); locks a SAFEARRAY once.
  void* GetDataPointer();
  // A buffer for the caller to fill: for an array of VARIANTs a fresh one of count × element
  // size, written into the elements (type and value) when the helper goes; else the data itself.
  void* PrepareReadDataPointer();
  // The element type (VT_EMPTY for an array object or an unknown form).
  VARTYPE GetElementType() const { return m_vtElement; }

  // Bytes of a number of the type; 0 for other types.
  static ULONG GetVartyepeSize(VARTYPE vt);

 private:
  enum class Form { None, Object, Numbers, Variants };

  void Release();
  void WriteBackPrepared();

  Form m_form = Form::None;
  VARTYPE m_vtElement = VT_EMPTY;
  IZEBArray* m_pArray = nullptr;    // form 1, one reference
  ULONG m_nObjectBytes = 0;
  SAFEARRAY* m_pSafeArray = nullptr;  // forms 2 and 3, not owned
  void* m_pLocked = nullptr;          // form 2 while locked
  std::vector<BYTE> m_buffer;         // form 3: packed values or the prepared buffer
  bool m_bPrepared = false;
};

// A variant for script values: copies are deep and a failing copy raises
// platform::ComException.
class CScriptVariant : public platform::Variant {
 public:
  CScriptVariant() = default;
  CScriptVariant(const VARIANT& v);
  CScriptVariant(const CScriptVariant& v) : CScriptVariant(static_cast<const VARIANT&>(v)) {}
  CScriptVariant& operator=(const VARIANT& v);
  CScriptVariant& operator=(const CScriptVariant& v) { return *this = static_cast<const VARIANT&>(v); }

  // Changes between the integer types by reinterpreting the 32-bit value: a 16-bit source keeps
  // its low 16 bits, an 8-bit source its low 8; a 32-bit source stays; any other source is first
  // converted with VariantChangeType. For an 8- or 16-bit target the value is cut to that width;
  // for these and the 32-bit targets the type becomes vt. No sign extension, no overflow check.
  // Other targets are converted with VariantChangeType. The result is its answer, or S_OK.
  HRESULT ChangeScriptVars(VARTYPE vt);
};
