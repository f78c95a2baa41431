// Turning user input into numbers and addresses. Without a debug server site plain numbers are
// read (a "0x" prefix or a "b"/"h" suffix picks the radix); with a site data and code labels,
// special function register names and whatever the debug server's expression evaluator accepts.
// The validator remembers what the last conversion found (its kind, address and type) for
// tooltips.
//
//   CValidator validator;
//   validator.SetClientSite(debugServer);
//   ULONG address = 0;
//   if (validator.GetAdr(&address, "main")) ...
//
// A plain number that does not fit 32 bits is not converted, so a typed address never silently
// becomes another.
#pragma once

#include <string>

#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Com.h"

enum tagBASICTYPE : int {
  BASICTYPE_UINT32 = 2,   // unsigned 32-bit number
  BASICTYPE_DOUBLE = 3,   // 64-bit floating point
  BASICTYPE_ADDRESS = 4,  // unsigned 32-bit address with a size
};

enum tagCONVRES : int { CONVRES_CONVERTED = 0, CONVRES_NOT_CONVERTED = 2 };

class CValidator {
 public:
  // The texts of the result kinds 0 to 5.
  static const char* const ConvName[6];

  CValidator() = default;
  CValidator(const CValidator& other);
  CValidator& operator=(const CValidator& other);
  virtual ~CValidator();

  // Detaches and drops the evaluator, keeps the site and asks a non-null site for a new one
  // (command 205 of the debug server's command group).
  void SetClientSite(IUnknown* site);

  // `value` receives 4 bytes for types 2 and 4, 8 for type 3; `size` (type 4) the size found.
  tagCONVRES Str2Val(tagBASICTYPE type, unsigned char* value, const char* text, unsigned* size);
  int GetUINT(unsigned* value, const char* text);
  int GetAdr(ULONG* address, const char* text);
  int GetRange(ULONG* address, unsigned* size, const char* text);
  int GetCodeAdr(ULONG* address, const char* text, unsigned* size);
  int GetDataAdr(ULONG* address, const char* text, unsigned* size);
  int GetAdrInfo(ULONG* address) const;
  int GetTypeInfo(std::string& text) const;
  int GetLastError() const { return 0; }
  void GetLastErrorStr(char*, int) const {}

  static tagCONVRES Str2Uint32(CValidator* validator, unsigned* value, const char* text);
  static tagCONVRES Str2Double(CValidator* validator, double* value, const char* text);

  int GetKind() const { return m_kind; }

 private:
  // Step 4 of the conversion: the evaluator's value as `vt` (VT_UI4 or VT_R8) into `value`;
  // for addresses the address information wins and the evaluator's size is fetched.
  bool Evaluate(const char* text, VARTYPE vt, bool address, unsigned char* value, ULONG* size);
  // The first code (or data) label of that name: address and size.
  bool FindLabel(const char* text, bool code, ULONG* address, ULONG* size);
  int GetLabelAdr(ULONG* address, const char* text, unsigned* size, bool code);

  IZebExprEvaluator* m_pEvaluator = nullptr;
  IUnknown* m_pSite = nullptr;
  int m_kind = 0;
  ULONG m_adrInfo = 0xFFFFFFFFu;
  std::string m_typeText;
};
