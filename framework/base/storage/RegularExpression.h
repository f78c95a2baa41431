// Whole-text matching against regular expressions, and lists of patterns kept in a storage.
//
// The syntax is the script flavour the users know (character classes, alternatives,
// quantifiers, groups, anchors, escapes such as \d \w \s \b). A text matches when the pattern
// covers all of it. Patterns come from workspaces and users, so each match runs under fixed
// limits: a pattern that backtracks without end, or a very long text, ends as "no match".
//
//   CRegularExpression number("[0-9]+");
//   number == "123";     // true
//   number == "123a";    // false
//   CRegularExpressionArray names;
//   names += "main";  names += "isr_.*";
//   int which = names.MatchExpression("isr_timer");   // 1
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/HResult.h"
#include "platform/core/Types.h"

struct IUnknown;

class CRegularExpression {
 public:
  // An expression with the empty pattern, which matches only the empty text.
  CRegularExpression();
  explicit CRegularExpression(const char* pattern);
  // Copies share the compiled pattern; a change to one leaves the other as it is.
  CRegularExpression(const CRegularExpression& other) = default;
  CRegularExpression& operator=(const CRegularExpression& other) = default;
  virtual ~CRegularExpression() = default;

  // FALSE when the pattern does not compile (or there is no expression object): the pattern
  // in use stays.
  BOOL SetPattern(const char* pattern);
  CRegularExpression& operator=(const char* pattern) {
    SetPattern(pattern);
    return *this;
  }
  void Copy(const CRegularExpression& other) { *this = other; }

  BOOL IsValid() const { return m_pCode != nullptr; }
  std::string GetPattern() const { return m_strPattern; }
  const std::string& GetPatternRef() const { return m_strPattern; }

  // Letters match in either case (the pattern is compiled again).
  void SetIgnoreCase(int ignoreCase);
  BOOL GetIgnoreCase() const { return IsValid() && m_bIgnoreCase; }

  // TRUE when the pattern matches the whole text.
  BOOL CheckCompleteMatch(const char* text) const;
  bool operator==(const char* text) const { return CheckCompleteMatch(text) != FALSE; }
  bool operator!=(const char* text) const { return !(*this == text); }

  // The limits of one match: steps of the matcher, nested backtracking points (a repeated group
  // keeps one per repetition, so such a pattern matches texts up to about this length), memory
  // for backtracking.
  static constexpr ULONG kMatchLimit = 1000000;
  static constexpr ULONG kDepthLimit = 20000;
  static constexpr ULONG kHeapLimitKiB = 65536;

 protected:
  // A new expression object with the empty pattern, ignore case off; TRUE on success.
  BOOL CreateObject();

 private:
  struct Code;
  static std::shared_ptr<const Code> Compile(const std::string& pattern, bool ignoreCase);

  std::shared_ptr<const Code> m_pCode;  // the compiled pattern in use
  std::string m_strPattern;             // the pattern text set last with success
  bool m_bIgnoreCase = false;
};

class CRegularExpressionArray : public std::vector<CRegularExpression> {
 public:
  // The index of the element with this pattern text (compared case-sensitively), else of a new
  // element appended for it; -1 when it cannot be added.
  int AddExpression(const char* pattern);
  int operator+=(const char* pattern) { return AddExpression(pattern); }
  // A null pattern removes every element (TRUE); otherwise the element with that text, TRUE
  // when there was one.
  BOOL RemoveExpression(const char* pattern);
  BOOL operator-=(const char* pattern) { return RemoveExpression(pattern); }

  // The index of the first element that matches the whole text, else -1.
  int MatchExpression(const char* text) const;
  bool operator==(const char* text) const { return MatchExpression(text) >= 0; }
  bool operator!=(const char* text) const { return MatchExpression(text) < 0; }

  void SetIgnoreCase(int ignoreCase);
  // The first element's setting; FALSE when empty.
  BOOL GetIgnoreCase() const;

  // The patterns under the key "RegularExpressions" of the storage node: "Expression_%d" from 0
  // and "ExpressionCnt". E_FAIL when the key cannot be opened or an entry cannot be written.
  HRESULT StoreSettings(IUnknown* storage) const;
  // Adds the stored patterns (duplicates merge, nothing is removed first); a missing key or
  // entry is skipped. S_OK.
  HRESULT RestoreSettings(IUnknown* storage);
};
