// The list of recently entered texts behind the history combo boxes and the grids' in-place
// editor: most recent first, no text twice, at most the maximum count (never below 10). It is
// kept in a profile's default section or directly on a storage node as numbered entries, the
// key name followed by the index ("Adr0", "Adr1", ...); entry 0 is the most recent text and the
// entries beyond the list are written empty, so a shorter list overwrites the older entries.
//
//   CHistory history;
//   history.SetKeyName("Adr");
//   history.SetStg(&storage);      // loads; saved again when the history ends
//   history.AddHead("0x1000");
#pragma once

#include <cstddef>
#include <list>
#include <string>

#include "framework/base/profile/StgProfile.h"
#include "interfaces/ZEBStorage.h"

namespace Win32Ext {
class CStorage;
}

class CHistory {
 public:
  // A place in the list: 0 past the end.
  using POSITION = std::size_t;

  static const char* const KeyName;
  static const char* const PadName;
  static const char* const FormatStr;
  static constexpr unsigned DefaultCnt = 10;

  CHistory() = default;
  explicit CHistory(Win32Ext::CStorage* storage);
  explicit CHistory(Profile::CProfile* profile);
  CHistory(const CHistory&) = delete;
  CHistory& operator=(const CHistory&) = delete;
  // Saves to the bound profile, if any.
  virtual ~CHistory();

  // The stem of the entry names (copied).
  void SetKeyName(const char* name);
  const char* GetKeyName() const { return m_keyName.c_str(); }
  // Raises the maximum count; a smaller count is ignored.
  void SetMaxCnt(unsigned count);
  unsigned GetMaxCnt() const { return m_maxCnt; }

  int GetCount() const { return static_cast<int>(m_list.size()); }
  POSITION GetHeadPosition() const { return m_list.empty() ? 0 : 1; }
  // The text at the place, which moves on to the next (older) one.
  const std::string& GetNext(POSITION& position) const;
  // Puts the text at the head (removing an equal one and the oldest beyond the maximum); an
  // empty text changes nothing. The head's place.
  POSITION AddHead(const char* text);
  void RemoveAll() { m_list.clear(); }

  // Appends the stored entries from 0 up to the first missing or empty one.
  void Load(Profile::CProfile* profile);
  void Load(IZEBStorage* storage);
  void Load(DIZEBStorage* storage);
  void Load(Win32Ext::CStorage* storage);
  // Writes all maximum-count entries.
  void Save(Profile::CProfile* profile);
  void Save(IZEBStorage* storage);
  void Save(DIZEBStorage* storage);
  void Save(Win32Ext::CStorage* storage);

  // Binds the history to the storage (through its own storage profile) or to the profile, and
  // loads it from there.
  void SetStg(Win32Ext::CStorage* storage);
  void SetStg(Profile::CProfile* profile);

 private:
  std::string EntryName(unsigned index) const;
  void LoadNode(IUnknown* node);
  void SaveNode(IUnknown* node);

  std::list<std::string> m_list;
  std::string m_keyName = KeyName;
  Profile::CStgProfile m_stgProfile;
  Profile::CProfile* m_pProfile = nullptr;
  unsigned m_maxCnt = DefaultCnt;
};
