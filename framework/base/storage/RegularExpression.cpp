/*
 * Patterns are compiled by PCRE2 once and kept as shared immutable code, against which each check
 * runs an anchored match with its own match data. The pattern text is kept beside the code,
 * because a change of case mode compiles it again and the list finds elements by it. The list
 * tries its elements in order and saves just their texts plus a count. Restoring feeds the texts
 * back through AddExpression, which compiles them anew.
 */
#include "framework/base/storage/RegularExpression.h"

// Must stand before the include: pcre2.h needs the width to map the generic names to the 8-bit
// functions, which take the UTF-8 texts used here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "platform/core/Text.h"

// ---------------------------------------------------------------- CRegularExpression

struct CRegularExpression::Code {
  pcre2_code* code = nullptr;
  // Runs when the last expression sharing this code lets go of it; a null code is allowed.
  ~Code() { pcre2_code_free(code); }
};

namespace {

// The script flavour: \xHH and \uHHHH as escapes, "$" only at the very end, a reference to a
// group that did not take part matches the empty text. Texts are UTF-8; bytes that are not
// UTF-8 match only themselves. \C (one byte of a character) is refused.
constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY |
                                     PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;

struct MatchContextDeleter {
  void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

}  // namespace

// Returns null both for a pattern that does not compile and for lack of memory, so callers can
// keep their present code in either case.
std::shared_ptr<const CRegularExpression::Code> CRegularExpression::Compile(const std::string& pattern,
                                                                            bool ignoreCase) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   kCompileOptions | (ignoreCase ? PCRE2_CASELESS : 0), &error, &offset, nullptr);
  if (!code) return nullptr;
  // Until the assignment below, nothing owns the raw code. If make_shared throws, the handler has
  // to free it.
  try {
    auto compiled = std::make_shared<Code>();
    compiled->code = code;
    return compiled;
  } catch (const std::bad_alloc&) {
    pcre2_code_free(code);
    return nullptr;
  }
}

CRegularExpression::CRegularExpression() { CreateObject(); }

CRegularExpression::CRegularExpression(const char* pattern) {
  // When the pattern does not compile, the object stays valid with the empty pattern that
  // CreateObject set.
  if (CreateObject()) SetPattern(pattern);
}

BOOL CRegularExpression::CreateObject() {
  m_bIgnoreCase = false;
  m_pCode = Compile(std::string(), false);
  return IsValid();
}

BOOL CRegularExpression::SetPattern(const char* pattern) {
  if (!IsValid()) return FALSE;
  std::string text = pattern ? pattern : "";
  // Compiled into a local first, so a failure leaves code and text as they were, still belonging
  // together.
  auto code = Compile(text, m_bIgnoreCase);
  if (!code) return FALSE;
  m_pCode = std::move(code);
  m_strPattern = std::move(text);
  return TRUE;
}

void CRegularExpression::SetIgnoreCase(int ignoreCase) {
  if (!IsValid() || m_bIgnoreCase == (ignoreCase != 0)) return;
  // The flag changes together with the code, so GetIgnoreCase reports the mode the code in use was
  // compiled with.
  if (auto code = Compile(m_strPattern, ignoreCase != 0)) {
    m_pCode = std::move(code);
    m_bIgnoreCase = ignoreCase != 0;
  }
}

BOOL CRegularExpression::CheckCompleteMatch(const char* text) const {
  if (!IsValid()) return FALSE;
  const char* subject = text ? text : "";
  const size_t length = std::strlen(subject);
  // Both objects are made for each call: copies share the compiled code, and the match state must
  // not be shared with it.
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context(pcre2_match_context_create(nullptr));
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(m_pCode->code, nullptr));
  if (!context || !data) return FALSE;
  pcre2_set_match_limit(context.get(), kMatchLimit);
  pcre2_set_depth_limit(context.get(), kDepthLimit);
  pcre2_set_heap_limit(context.get(), kHeapLimitKiB);
  // Anchored at both ends: the match must start at the first character and end at the last.
  const int rc = pcre2_match(m_pCode->code, reinterpret_cast<PCRE2_SPTR>(subject), length, 0,
                             PCRE2_ANCHORED | PCRE2_ENDANCHORED, data.get(), context.get());
  if (rc < 0) return FALSE;  // no match, or a limit reached
  const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
  // With the pattern a\Kb and the text "ab" the match succeeds, but its reported start is 1, so
  // the answer is FALSE.
  return vector[0] == 0 && vector[1] == length;  // \K could move the start
}

// ---------------------------------------------------------------- CRegularExpressionArray

namespace {

constexpr const char* kRegExpKey = "RegularExpressions";
constexpr const char* kCountEntry = "ExpressionCnt";

std::string EntryName(size_t index) { return platform::Format("Expression_%d", static_cast<int>(index)); }

// The number of entries of a key; a key that cannot list them answers a bound of its own.
ULONG EntryCount(CZEBStorageWrapper& key) {
  constexpr ULONG kUnlisted = 0x10000;
  try {
    CZEBStorageEnumWrapper entries;
    key.CreateEnum(entries);
    entries.Reset();
    ULONG n = 0;
    // Counts all entries, ExpressionCnt among them: three stored patterns give 4. The result is an
    // upper bound for the indices, not the number of patterns.
    for (std::string name; entries.GetNextEntry(name);) ++n;
    return n;
  } catch (const CZEBException&) {
    return kUnlisted;
  }
}

}  // namespace

int CRegularExpressionArray::AddExpression(const char* pattern) {
  const std::string text = pattern ? pattern : "";
  // Compares the texts alone; the case mode of an element plays no part.
  for (size_t i = 0; i < size(); ++i)
    if ((*this)[i].GetPatternRef() == text) return static_cast<int>(i);
  try {
    push_back(CRegularExpression(text.c_str()));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return static_cast<int>(size() - 1);
}

BOOL CRegularExpressionArray::RemoveExpression(const char* pattern) {
  if (!pattern) {
    clear();
    return TRUE;
  }
  for (auto it = begin(); it != end(); ++it) {
    if (it->GetPatternRef() == pattern) {
      erase(it);
      // Leaves at once, since erase has invalidated the iterator; at most one element goes per
      // call.
      return TRUE;
    }
  }
  return FALSE;
}

int CRegularExpressionArray::MatchExpression(const char* text) const {
  for (size_t i = 0; i < size(); ++i)
    if ((*this)[i].CheckCompleteMatch(text)) return static_cast<int>(i);
  return -1;
}

void CRegularExpressionArray::SetIgnoreCase(int ignoreCase) {
  // Reaches the elements present now. One added later starts case-sensitive, so call this after
  // filling the list.
  for (auto& expression : *this) expression.SetIgnoreCase(ignoreCase);
}

BOOL CRegularExpressionArray::GetIgnoreCase() const { return empty() ? FALSE : front().GetIgnoreCase(); }

HRESULT CRegularExpressionArray::StoreSettings(IUnknown* storage) const {
  CZEBLegacyStorageWrapper key;
  if (!storage || !key.Open(kRegExpKey, storage, FALSE)) return E_FAIL;
  try {
    for (size_t i = 0; i < size(); ++i)
      if (!key.CZEBStorageWrapper::WriteString(EntryName(i).c_str(), (*this)[i].GetPatternRef().c_str())) return E_FAIL;
    // Written after the patterns, so a failure among them leaves the count entry untouched.
    // Entries with an index at or above the count are ignored by RestoreSettings.
    if (!key.WriteLong(kCountEntry, static_cast<ULONG>(size()), FALSE, 0)) return E_FAIL;
  } catch (const CZEBException&) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CRegularExpressionArray::RestoreSettings(IUnknown* storage) {
  CZEBLegacyStorageWrapper key;
  if (!storage || !key.OpenExisting(kRegExpKey, storage, TRUE)) return S_OK;
  ULONG count = 0;
  if (!key.ReadDword(kCountEntry, count)) return S_OK;
  // The count comes from a file: no more indices are tried than the key has entries.
  count = std::min(count, EntryCount(key));
  for (ULONG i = 0; i < count; ++i) {
    std::string pattern;
    try {
      if (!key.ReadString(EntryName(i).c_str(), pattern)) continue;
    } catch (const CZEBException&) {
      // An unreadable entry costs just its own index; later ones are still tried.
      continue;
    }
    // Indices may differ from the stored ones: restoring "a", "b" into a list that holds "b" gives
    // "b", "a".
    AddExpression(pattern.c_str());
  }
  return S_OK;
}
