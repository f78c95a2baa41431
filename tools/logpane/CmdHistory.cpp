/*
 * Keeps a list of command texts, newest at index 0, together with the index that Older reads next.
 * Adding, clearing and loading put that index back to 0, so browsing starts again at the newest
 * entry.
 */
#include "tools/logpane/CmdHistory.h"

#include <algorithm>
#include <cstdio>

#include "framework/base/storage/ZEBStorageWrapper.h"

namespace {

std::string CmdHistoryEntryName(size_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "Cmd%zu", n);
  return name;
}

}  // namespace

void CCmdHistory::Add(const std::string& text) {
  m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), text), m_entries.end());
  m_entries.insert(m_entries.begin(), text);
  m_position = 0;
  while (m_entries.size() > kMaxEntries) m_entries.pop_back();
}

// With two entries the calls give index 0, then 1, and leave the position at 2; a third returns
// false and leaves out untouched.
bool CCmdHistory::Older(std::string& out) {
  if (m_entries.empty() || m_position >= m_entries.size()) return false;
  out = m_entries[m_position++];
  return true;
}

bool CCmdHistory::Newer(std::string& out) {
  if (m_entries.empty() || m_position == 0) return false;
  if (m_position > m_entries.size()) m_position = m_entries.size();
  out = m_entries[--m_position];
  return true;
}

void CCmdHistory::Clear() {
  m_entries.clear();
  m_position = 0;
}

void CCmdHistory::Enumerate(CCmdLister& lister) const {
  for (const std::string& text : m_entries) lister.AddHistoryText(text);
}

// Writes the present entries and removes none, so the caller must clear a longer earlier list
// first.
void CCmdHistory::Save(CZEBStorageWrapper& node) const {
  for (size_t n = 0; n < m_entries.size(); ++n) node.WriteString(CmdHistoryEntryName(n).c_str(), m_entries[n].c_str());
}

void CCmdHistory::Load(CZEBStorageWrapper& node) {
  m_entries.clear();
  m_position = 0;
  for (size_t n = 0;; ++n) {
    std::string text;
    try {
      if (!node.ReadString(CmdHistoryEntryName(n).c_str(), text)) break;
    } catch (...) {
      break;  // a missing entry ends the list
    }
    if (text.empty()) break;
    m_entries.push_back(text);
  }
}
