/*
 * Sorts a watch input into a scoped name, a plain variable, an expression in the form "?(...)" or
 * a raw address, and builds the texts that go with it. The getters call Analyze first, which takes
 * off the program ID, tries the scope check, then the parser on the extracted expression, and last
 * the raw address. A valid result is kept in the members and reused, while an invalid one is
 * worked out again at the next getter. Nothing is analysed before SetDebugServer has supplied a
 * server, and Init clears the results for a new input.
 */
#include "framework/expr/ExpressionChecker.h"

#include <cstdio>

#include "framework/expr/ExpressionCompiler.h"
#include "framework/expr/ScopeStrings.h"
#include "framework/expr/WatchParser.h"
#include "framework/targdata/ProgramInfos.h"

namespace {

// Only blanks are cut, which is enough after Normalise has turned tabs into blanks.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Tabs become blanks; outside double-quoted strings every run of blanks becomes one blank. A
// double quote behind an odd number of backslashes does not open or close a string.
std::string Normalise(const std::string& text) {
  std::string out;
  bool quoted = false;
  size_t backslashes = 0;
  for (char c : text) {
    if (c == '\t') c = ' ';
    // The parity tells an escaped quote from an escaped backslash: in \" the quote is text, in \\"
    // it opens or closes a string.
    if (c == '"' && backslashes % 2 == 0) quoted = !quoted;
    backslashes = c == '\\' ? backslashes + 1 : 0;
    if (c == ' ' && !quoted && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// fconvert("factor,offset",variable) as "(variable)*factor-offset", fconvert("factor",variable)
// as "(variable)*factor"; false when the expression is no conversion call.
bool RewriteConversion(std::string& expression) {
  static const std::string kCall = "fconvert(\"";
  if (expression.compare(0, kCall.size(), kCall) != 0) return false;
  const size_t close = expression.find('"', kCall.size());
  // The quoted parameters must not be empty and a comma must follow the closing quote directly.
  // This also keeps close + 2 within the text for the substr below.
  if (close == std::string::npos || close == kCall.size() || close + 1 >= expression.size() ||
      expression[close + 1] != ',')
    return false;
  const std::string parameters = expression.substr(kCall.size(), close - kCall.size());
  const size_t end = expression.find(')', close + 2);
  const std::string variable = expression.substr(close + 2, end == std::string::npos ? end : end - close - 2);
  if (variable.empty()) return false;
  const size_t comma = parameters.find(',');
  if (comma != std::string::npos && comma > 0) {
    const std::string rest = parameters.substr(comma + 1);
    const size_t start = rest.find_first_not_of(' ');
    // The offset ends at the first blank: "0.5,40 C" gives the factor 0.5 and the offset 40, so a
    // variable temp becomes "(temp)*0.5-40". Without a blank the count is huge and substr stops at
    // the end.
    const std::string offset = start == std::string::npos ? "" : rest.substr(start, rest.find(' ', start) - start);
    if (!offset.empty()) {
      expression = "(" + variable + ")*" + parameters.substr(0, comma) + "-" + offset;
      return true;
    }
  }
  expression = "(" + variable + ")*" + parameters;
  return true;
}

// "?0x" followed by a hexadecimal number: a raw address.
bool IsRawAddress(const std::string& text) {
  // Four characters are the least that leave something to read after "?0x", and the length test
  // comes first so that text[2] exists.
  if (text.size() < 4 || text.compare(0, 2, "?0") != 0 || (text[2] != 'x' && text[2] != 'X')) return false;
  unsigned int address = 0;
  return std::sscanf(text.c_str() + 3, "%x", &address) == 1;
}

}  // namespace

void CExpressionCheckerBase::Init(const char* input, int user) {
  // Clearing m_valid is what makes Analyze work again for the new input.
  m_valid = m_isExpression = m_isConversion = false;
  m_programID = 0;
  m_input = input ? input : "";
  m_format.clear();
  m_formattedInput.clear();
  m_expression.clear();
  m_basicVariable.clear();
  m_user = user;
}

void CExpressionChecker::SetDebugServer(IUnknown* debugServer) {
  m_symbols.DetachInterface();
  // The new server is referenced before the old one is released, so passing the current server
  // again cannot destroy it. The symbols let go of the old server while it is still held.
  if (debugServer) debugServer->AddRef();
  if (m_pDebugServer) m_pDebugServer->Release();
  m_pDebugServer = debugServer;
  if (m_pDebugServer) m_symbols.Init(m_pDebugServer);
}

// Returns the bare expression, or an empty string when the input is not of the form "?(...)". For
// example, ?("%5.2f",a+b) gives the format %5.2f and the expression a+b. The input is normalised
// in either case, which the caller relies on.
std::string CExpressionChecker::ExtractExpression(std::string& input, std::string& format, int convert) {
  input = Normalise(input);
  format.clear();
  if (input.size() <= 3 || input.compare(0, 2, "?(") != 0 || input.back() != ')') return "";
  std::string expression;
  if (input[2] == '"') {
    const size_t close = input.find('"', 3);
    if (close == std::string::npos) return "";
    format = input.substr(3, close - 3);
    // The last character is known to be ')', so a closing quote is never last and close + 1 can be
    // read. A format of one or two characters is refused, and cleared so that it does not remain
    // in the caller's string.
    if (input[close + 1] != ',' || format.size() <= 2) {
      format.clear();
      return "";
    }
    expression = input.substr(close + 2, input.size() - 1 - (close + 2));
  } else {
    expression = input.substr(2, input.size() - 3);
  }
  expression = Trimmed(expression);
  // The input is rebuilt around the rewritten text: ?(fconvert("2,5",x)) becomes ?((x)*2-5).
  if (convert == 1 && !expression.empty() && RewriteConversion(expression))
    input = format.empty() ? "?(" + expression + ")" : "?(\"" + format + "\"," + expression + ")";
  return expression;
}

void CExpressionChecker::Analyze() {
  if (m_valid || !m_pDebugServer) return;
  m_isExpression = m_isConversion = false;
  m_programID = ExtractProgramID(m_input.c_str(), 1);
  std::string working = m_input.find('@') == std::string::npos ? m_input : CutProgramIDString(m_input.c_str());

  // The check gets a copy, so the later steps still have the unchanged text if it fails.
  std::string scoped = working;
  if (CheckInputWithScope(scoped)) {
    // The program ID was cut off above and is put back only when it is greater than 1.
    if (m_programID > 1) scoped = AppendProgramIDString(scoped.c_str(), m_programID);
    m_expression = m_formattedInput = scoped;
    m_valid = true;
    return;
  }

  m_expression = ExtractExpression(working, m_format, 1);
  if (m_expression.empty())
    m_expression = working;
  else
    m_isExpression = true;

  CZEBWatchParser parser(CAddressValue(), &m_symbols, 1024);
  if (node_tag* tree = parser.Parse(m_expression.c_str(), 0)) {
    m_valid = true;
    // A lone identifier does not count as an expression unless it was written as one: "speed" is
    // formatted as "speed *", while "?(speed)" stays as it is.
    if (tree->kind == NODE_IDENTIFIER) {
      m_formattedInput = m_isExpression ? working : working + " *";
      return;
    }
    // Anything more than an identifier is an expression even without the brackets, so "a+b" is
    // formatted as "?(a+b)" while m_expression keeps "a+b".
    m_formattedInput = m_isExpression ? working : "?(" + working + ")";
    m_isExpression = true;
    ExpressionCompiler::CExpressionCompiler compiler(tree);
    std::string name;
    m_isConversion = compiler.GetPreCompiledTree() && compiler.GetBasicExpressionTree(name);
    m_basicVariable = m_isConversion ? name : "";
    return;
  }
  // Tried only after the parser has refused the text. Such input starts with "?0" and not "?(", so
  // m_isExpression is still false here.
  if (IsRawAddress(working)) {
    m_expression = m_formattedInput = working;
    m_valid = true;
    return;
  }
  m_expression.clear();
  m_formattedInput.clear();
  m_basicVariable.clear();
}

bool CExpressionChecker::IsValid() {
  Analyze();
  return m_valid;
}
bool CExpressionChecker::IsExpression() {
  Analyze();
  return m_isExpression;
}
bool CExpressionChecker::IsConversionExpression() {
  Analyze();
  return m_isConversion;
}
LONG CExpressionChecker::GetProgramID() {
  Analyze();
  return m_programID;
}
// The returned pointers, here and below, refer to strings of this object and last only until Init
// or another analysis changes them.
const char* CExpressionChecker::GetInput() {
  Analyze();
  return m_input.c_str();
}
const char* CExpressionChecker::GetFormat() {
  Analyze();
  return m_format.c_str();
}
const char* CExpressionChecker::GetFormattedInput() {
  Analyze();
  return m_formattedInput.c_str();
}
const char* CExpressionChecker::GetExpression() {
  Analyze();
  return m_expression.c_str();
}
const char* CExpressionChecker::GetBasicVariable() {
  Analyze();
  return m_basicVariable.c_str();
}
