// A list of COM error objects in the order they were added, with a current position. Not
// locked: CoZEBErrorInfoSinkImpl guards it.
#pragma once

#include <list>

#include "platform/com/ComPtr.h"
#include "platform/com/StdInterfaces.h"

class CZEBErrorInfoList {
 public:
  CZEBErrorInfoList() = default;
  CZEBErrorInfoList(const CZEBErrorInfoList&) = delete;
  CZEBErrorInfoList& operator=(const CZEBErrorInfoList&) = delete;
  virtual ~CZEBErrorInfoList() { Clear(); }

  // Appends (the list takes a reference); the position does not move. 1.
  int Add(IErrorInfo* info);
  // The first (last) entry, which becomes the position; null when empty. The caller owns one
  // reference. With remove the entry leaves the list and the position becomes the new first
  // (last) entry, or none when the list is empty.
  IErrorInfo* GetFirst(BOOL remove);
  IErrorInfo* GetLast(BOOL remove);
  // Moves the position on (back) and returns that entry with a new reference; null at the end
  // (start), without a position, or for an empty list.
  IErrorInfo* GetNext();
  IErrorInfo* GetPrev();
  // Releases every entry and clears the position.
  void Clear();
  size_t GetCount() const { return m_entries.size(); }

 private:
  using Entries = std::list<platform::ComPtr<IErrorInfo>>;
  Entries m_entries;
  Entries::iterator m_position = m_entries.end();
};
