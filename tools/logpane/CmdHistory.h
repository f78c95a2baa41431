// The command history of the input bar: the accepted commands, newest first, at most eight after
// an addition, with a browse position for the Up and Down keys. It is kept in a settings node as
// the text entries "Cmd0" (the newest), "Cmd1", ... without gaps.
#pragma once

#include <string>
#include <vector>

class CZEBStorageWrapper;

// Takes the history's texts one at a time, newest first (the input's drop-down list).
class CCmdLister {
 public:
  virtual void AddHistoryText(const std::string& text) = 0;

 protected:
  ~CCmdLister() = default;
};

class CCmdHistory {
 public:
  static constexpr size_t kMaxEntries = 8;

  // Removes every equal entry (case matters), puts the text in front, moves the browse position
  // there, then drops the oldest entries beyond eight.
  void Add(const std::string& text);
  // The entry at the browse position, which moves one older (or past the oldest); false when
  // the list is empty or the position is past the oldest entry.
  bool Older(std::string& out);
  // Moves the browse position one newer and gives that entry; false when the list is empty or
  // the position is on the newest entry.
  bool Newer(std::string& out);
  void Clear();
  void Enumerate(CCmdLister& lister) const;
  // "Cmd%d" for every entry in list order.
  void Save(CZEBStorageWrapper& node) const;
  // Empties the list and reads "Cmd0", "Cmd1", ... up to the first one missing or empty; the
  // browse position goes to the front. More than eight entries stay until the next addition.
  void Load(CZEBStorageWrapper& node);

  const std::vector<std::string>& Entries() const { return m_entries; }

 private:
  std::vector<std::string> m_entries;
  size_t m_position = 0;  // an entry, or m_entries.size(): past the oldest
};
