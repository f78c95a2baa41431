/*
 * Stores what the database lists in vectors and offers lookups by index or by text. An entry
 * arrives through Add, is stored where the lister keeps a list, and is then passed to the class's
 * hook. The lookups share two templates, each given a small function that picks the text of an
 * entry to use.
 */
#include "components/targbase/Listers.h"

#include <strings.h>

namespace {

// Compares without regard to case from the front, so of two entries with equal text the first
// one's index is returned.
template <class List, class Key>
int FindListerEntry(const List& list, const std::string& wanted, Key key) {
  for (size_t i = 0; i < list.size(); ++i)
    if (strcasecmp(key(list[i]).c_str(), wanted.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

// The key function must return a reference into the entry: a copy would die here and leave the
// pointer dangling. The pointer belongs to the list and lasts only until the next Add or Clear.
template <class List, class Key>
const char* ListerEntryText(const List& list, int index, Key key) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
  return key(list[static_cast<size_t>(index)]).c_str();
}

}  // namespace

// The caller's position is ignored. The index is the entry's place in the list, and the hook runs
// after the entry is stored, so it can already look it up.
void CFamilyLister::Add(int, const std::string& key, const std::string& description) {
  m_families.emplace_back(key, description);
  OnFamilyAdded(static_cast<int>(m_families.size()) - 1, key, description);
}

const char* CFamilyLister::GetFamilyName(int index) const {
  return ListerEntryText(m_families, index, [](const auto& e) -> const std::string& { return e.first; });
}

int CFamilyLister::FindFamily(const std::string& key) const {
  return FindListerEntry(m_families, key, [](const auto& e) -> const std::string& { return e.first; });
}

void CTypeLister::Add(int, const std::string& name, const std::string&) { OnTypeAdded(name); }

void CStepLister::Add(int other, const std::string& step, const std::string&) { OnStepAdded(step, other); }

void CProtocolLister::Add(int, const std::string& name, const std::string& description, bool canSetup) {
  m_protocols.push_back({name, description, canSetup ? 1 : 0});
  OnProtocolAdded(static_cast<int>(m_protocols.size()) - 1, m_protocols.back());
}

const char* CProtocolLister::GetProtocolName(int index) const {
  return ListerEntryText(m_protocols, index, [](const Entry& e) -> const std::string& { return e.name; });
}

// An index out of range gives 0, the same answer as a protocol that needs no setup.
int CProtocolLister::NeedsSetup(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_protocols.size()) return 0;
  return m_protocols[static_cast<size_t>(index)].needsSetup;
}

int CProtocolLister::FindProtocol(const std::string& name) const {
  return FindListerEntry(m_protocols, name, [](const Entry& e) -> const std::string& { return e.name; });
}

void CMemDevHandlerLister::Add(int, const std::string& key, const std::string& description) {
  m_handlers.emplace_back(key, description);
  OnHandlerAdded(static_cast<int>(m_handlers.size()) - 1, key, description);
}

const char* CMemDevHandlerLister::GetHandlerName(int index) const {
  return ListerEntryText(m_handlers, index, [](const auto& e) -> const std::string& { return e.first; });
}

int CMemDevHandlerLister::FindHandler(const std::string& key) const {
  return FindListerEntry(m_handlers, key, [](const auto& e) -> const std::string& { return e.first; });
}

void CMemDevHandlerParamLister::Add(int, const std::string& description, const std::string& value) {
  m_values.emplace_back(description, value);
  OnValueAdded(static_cast<int>(m_values.size()) - 1, description, value);
}

const char* CMemDevHandlerParamLister::GetValue(int index) const {
  return ListerEntryText(m_values, index, [](const auto& e) -> const std::string& { return e.second; });
}

// Searches the second half of the pair, the value; the description is not compared.
int CMemDevHandlerParamLister::FindValue(const std::string& value) const {
  return FindListerEntry(m_values, value, [](const auto& e) -> const std::string& { return e.second; });
}
