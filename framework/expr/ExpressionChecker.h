// What a watch window or breakpoint dialog was given: a variable name with an optional scope and
// program number ("count", "count [main.c]:{f} @2"), an expression in the watch syntax
// "?(expression)" with an optional display format ("?(\"%08X\",x)") and an optional conversion
// call ("?(fconvert(\"0.5,10\",raw))"), or a raw address ("?0x1234"). CExpressionChecker
// analyses the input once, against the symbols of a debug server, when it is first asked:
//
//   CExpressionChecker checker(debugServer);
//   checker.Init("x*2+1", 0);
//   checker.IsValid();                 // true
//   checker.GetFormattedInput();       // "?(x*2+1)"
//   checker.IsConversionExpression();  // true: a formula over the one variable "x"
//
// An input that does not analyse stays invalid and is analysed again at every query.
#pragma once

#include <string>

#include "framework/targdata/SymbolProcessing.h"
#include "platform/com/Com.h"

// The results of one analysis.
class CExpressionCheckerBase {
 public:
  CExpressionCheckerBase() { CExpressionCheckerBase::Init(nullptr, 0); }
  virtual ~CExpressionCheckerBase() = default;
  CExpressionCheckerBase(const CExpressionCheckerBase&) = default;
  CExpressionCheckerBase& operator=(const CExpressionCheckerBase&) = default;

  // Clears the results and takes a new input; `user` is kept for the caller.
  virtual void Init(const char* input, int user);

 protected:
  bool m_valid = false;
  bool m_isExpression = false;
  bool m_isConversion = false;  // a formula over one variable that can be reversed
  LONG m_programID = 0;
  std::string m_input;
  std::string m_format;
  std::string m_formattedInput;
  std::string m_expression;
  std::string m_basicVariable;
  int m_user = 0;
};

class CExpressionChecker : public CExpressionCheckerBase {
 public:
  CExpressionChecker() = default;
  explicit CExpressionChecker(IUnknown* debugServer) { SetDebugServer(debugServer); }
  ~CExpressionChecker() override { SetDebugServer(nullptr); }
  CExpressionChecker(const CExpressionChecker&) = delete;
  CExpressionChecker& operator=(const CExpressionChecker&) = delete;

  void Init(const char* input, int user) override { CExpressionCheckerBase::Init(input, user); }
  // Takes over all results of another checker.
  void Init(const CExpressionCheckerBase& other) { CExpressionCheckerBase::operator=(other); }
  // Holds a reference on the server and asks its symbols; null detaches.
  void SetDebugServer(IUnknown* debugServer);

  bool IsValid();
  bool IsExpression();
  bool IsSimpleVariable() { return !IsExpression(); }
  bool IsConversionExpression();
  LONG GetProgramID();
  // Texts that live until the next Init.
  const char* GetInput();
  const char* GetFormat();
  const char* GetFormattedInput();
  const char* GetExpression();
  const char* GetBasicVariable();

  // The expression of a text in the watch syntax, empty when the text is none; the input is
  // normalised in place (tabs and runs of blanks outside strings become one blank) and, when
  // `convert` is 1, a conversion call in it is rewritten as its formula.
  static std::string ExtractExpression(std::string& input, std::string& format, int convert);

 private:
  void Analyze();

  IUnknown* m_pDebugServer = nullptr;
  CSymbolProcessing m_symbols;
};
