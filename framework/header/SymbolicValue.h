// A value given as text, a number or a symbol name, resolved to a 32-bit target value and its
// size: a number by parsing, a symbol through the debug server's expression evaluator (the
// address of the symbol: "&" is put in front unless the text starts with it).
//
//   CSymbolicValue start;
//   start.SetText("main");
//   if (start.Resolve(debugServer)) Use(start.GetValue(), start.GetSize());
//
// No member raises.
#pragma once

#include <string>

#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Com.h"

class CSymbolicValue {
 public:
  CSymbolicValue() = default;
  explicit CSymbolicValue(const char* text) : m_strText(text ? text : "") {}
  CSymbolicValue(const CSymbolicValue&) = default;
  CSymbolicValue& operator=(const CSymbolicValue&) = default;
  virtual ~CSymbolicValue() = default;

  // Parses the text (a number is valid at once); else, with a debug server, evaluates the
  // symbol's address. FALSE on any failure; the evaluator is released in every case.
  virtual BOOL Resolve(IUnknown* debugServer);

  BOOL HasText() const { return !m_strText.empty(); }
  // The text; a value set only as a number is formatted into it first ("0x%08X").
  const std::string& GetText();
  void SetText(const char* text) { m_strText = text ? text : ""; }
  // A valid value of the given size.
  void SetValue(DWORD value, DWORD size);
  // Clears value, valid flag and size; then a text that is a number becomes a valid 4-byte value.
  BOOL ParseNumber();
  // Value, valid flag and size become 0; the text stays.
  void Invalidate();

  DWORD GetValue() const { return m_dwValue; }
  BOOL IsValid() const { return m_bValid; }
  DWORD GetSize() const { return m_dwSize; }

 protected:
  DWORD m_dwValue = 0;
  BOOL m_bValid = FALSE;
  std::string m_strText;
  DWORD m_dwSize = 0;
};

// The expression evaluator of a debug server (command 205 of its command group); a failing
// HRESULT when the server has no command target or the command gives no evaluator.
HRESULT ZEBCreateExprEvaluator(IUnknown* debugServer, IZebExprEvaluator** evaluator);

// The expression that asks for the address of a symbol: the text itself when it starts with
// "&", else "&" and the text.
std::string ZEBSymbolAddressExpression(const std::string& symbol);
