/*
 * Keeps a list of recent texts, newest at the front, and moves it to and from numbered entries of
 * a profile or storage node. Loading appends to the list, while saving writes m_maxCnt entries.
 * SetStg loads at once and remembers the profile, and the destructor saves back to it; plain Load
 * and Save calls leave that binding alone. The key name and maximum count therefore have to be set
 * before the load they are meant for.
 */
#include "framework/controls/History.h"

#include <algorithm>
#include <iterator>

#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/Log.h"

const char* const CHistory::KeyName = "History";
const char* const CHistory::PadName = "";
const char* const CHistory::FormatStr = "%s%i";

namespace {
// A stored value is read into this many characters.
constexpr ULONG kHistoryValueSize = 256;
}  // namespace

CHistory::CHistory(Win32Ext::CStorage* storage) { SetStg(storage); }

CHistory::CHistory(Profile::CProfile* profile) { SetStg(profile); }

CHistory::~CHistory() {
  if (m_pProfile) Save(m_pProfile);
  m_list.clear();
}

// Entry names are built at each load or save, so a history made by a storage or profile
// constructor has already loaded under KeyName when this is called.
void CHistory::SetKeyName(const char* name) { m_keyName = name ? name : ""; }

void CHistory::SetMaxCnt(unsigned count) { m_maxCnt = std::max(m_maxCnt, count); }

// The position must lie between 1 and the list's size; 0 is the end mark, not a valid argument.
// With three texts, positions 1, 2 and 3 move on to 2, 3 and 0.
const std::string& CHistory::GetNext(POSITION& position) const {
  auto it = std::next(m_list.begin(), static_cast<std::ptrdiff_t>(position - 1));
  position = position < m_list.size() ? position + 1 : 0;
  return *it;
}

CHistory::POSITION CHistory::AddHead(const char* text) {
  if (!text || !*text) return GetHeadPosition();
  // Removing the equal text first keeps the trim below from dropping an old entry needlessly: in a
  // full list of 10, a repeated text leaves 9 and nothing more goes, while a new one pushes out
  // the oldest.
  m_list.remove(std::string(text));
  while (!m_list.empty() && m_list.size() >= m_maxCnt) m_list.pop_back();
  m_list.emplace_front(text);
  return 1;
}

std::string CHistory::EntryName(unsigned index) const {
  // The entry name is the key name followed by the decimal index (FormatStr).
  return m_keyName + std::to_string(index);
}

void CHistory::Load(Profile::CProfile* profile) {
  if (!profile) return;
  char buffer[kHistoryValueSize];
  for (unsigned i = 0; i < m_maxCnt; ++i) {
    buffer[0] = '\0';
    if (!profile->Read(nullptr, EntryName(i).c_str(), "", buffer, sizeof buffer) || !buffer[0]) break;
    m_list.emplace_back(buffer);
  }
}

void CHistory::LoadNode(IUnknown* node) {
  CZEBStorageWrapper wrapper;
  if (!node || !wrapper.Create(node)) {
    Log(0, "could not load history %s", m_keyName.c_str());
    return;
  }
  for (unsigned i = 0; i < m_maxCnt; ++i) {
    std::string text;
    if (!wrapper.ReadStringExt(EntryName(i).c_str(), kHistoryValueSize, text, "") || text.empty()) break;
    // Cuts to 255 characters, the most that the profile path's buffer holds with its terminator.
    if (text.size() >= kHistoryValueSize) text.resize(kHistoryValueSize - 1);
    m_list.push_back(std::move(text));
  }
}

void CHistory::Load(IZEBStorage* storage) { LoadNode(storage); }

void CHistory::Load(DIZEBStorage* storage) { LoadNode(storage); }

void CHistory::Load(Win32Ext::CStorage* storage) {
  if (!storage) return;
  Profile::CStgProfile profile(storage->GetInterface());
  Load(&profile);
}

void CHistory::Save(Profile::CProfile* profile) {
  if (!profile) return;
  auto it = m_list.begin();
  // Repeated loads can make the list longer than m_maxCnt; the texts beyond that count are not
  // stored.
  for (unsigned i = 0; i < m_maxCnt; ++i) {
    const char* text = it != m_list.end() ? (it++)->c_str() : PadName;
    profile->Write(nullptr, EntryName(i).c_str(), text);
  }
}

void CHistory::SaveNode(IUnknown* node) {
  CZEBStorageWrapper wrapper;
  if (!node || !wrapper.Create(node)) {
    Log(0, "could not save history %s", m_keyName.c_str());
    return;
  }
  auto it = m_list.begin();
  for (unsigned i = 0; i < m_maxCnt; ++i) {
    const char* text = it != m_list.end() ? (it++)->c_str() : PadName;
    wrapper.WriteString(EntryName(i).c_str(), text);
  }
}

void CHistory::Save(IZEBStorage* storage) { SaveNode(storage); }

void CHistory::Save(DIZEBStorage* storage) { SaveNode(storage); }

void CHistory::Save(Win32Ext::CStorage* storage) {
  if (!storage) return;
  Profile::CStgProfile profile(storage->GetInterface());
  Save(&profile);
}

void CHistory::SetStg(Win32Ext::CStorage* storage) {
  m_stgProfile.Open(storage ? storage->GetInterface() : static_cast<IStorage*>(nullptr));
  // Points into this very object, which a member-wise copy would get wrong.
  m_pProfile = &m_stgProfile;
  Load(m_pProfile);
}

void CHistory::SetStg(Profile::CProfile* profile) {
  // The profile is not owned and must outlive the history, whose destructor writes to it. Texts
  // already in the list stay ahead of the loaded ones.
  m_pProfile = profile;
  Load(m_pProfile);
}
