// A hash map of address ranges [start, end] to reference-counted objects, hashed by the range
// start: adds, containment and overlap searches with what remains of a range outside a query,
// moves, removals and iteration. The map holds one reference of every object it stores.
#pragma once

#include <memory>
#include <vector>

#include "framework/targdata/RangeObj.h"
#include "platform/core/Types.h"
#include "platform/storage/Archive.h"

class CMapRangeToCObj : public CObject {
  DECLARE_SERIAL(CMapRangeToCObj)

 public:
  // An iteration position: an association, the before-start position or null.
  using POSITION = void*;

  struct CAssoc {
    CAssoc* pNext = nullptr;
    DWORD nStart = 0;
    DWORD nEnd = 0;  // inclusive
    CRangeObj* pObject = nullptr;
  };

  // How a stored range lies against a query range.
  enum : int {
    OVL_NONE = 0,
    OVL_BEGIN_COVERED = 1,  // the query covers the range's beginning
    OVL_END_COVERED = 2,    // the query covers the range's end
    OVL_QUERY_INSIDE = 3,   // the query lies inside the range
    OVL_COVERED = 4,        // the query covers the whole range
  };

  // A stored range that overlaps a query, with the parts of it outside the query.
  struct CAssocOvl {
    CAssoc* pAssoc = nullptr;
    DWORD nFirstStart = 0;
    DWORD nFirstLength = 0;
    DWORD nSecondStart = 0;
    DWORD nSecondLength = 0;
    int nOverlapKind = OVL_NONE;
  };

  explicit CMapRangeToCObj(int nBlockSize = 32, UINT nHashTableSize = 4096);
  ~CMapRangeToCObj() override;

  // Drops the bucket table (the associations stay allocated), allocates a zeroed one of nSize
  // buckets when asked and keeps nSize for the table made on first use. A size of 0 keeps the
  // size the map had.
  void InitHashTable(UINT nSize, BOOL bAllocNow = TRUE);
  UINT HashKey(DWORD address) const { return (address >> 8) % m_nHashTableSize; }
  int GetCount() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }
  UINT GetHashTableSize() const { return m_nHashTableSize; }

  // Null when [start, end] overlaps a stored range. The map takes over the caller's reference.
  POSITION AddRange(DWORD start, DWORD end, CRangeObj* object);
  // As AddRange, refused only when exactly this range is stored.
  POSITION AddRangeNoCheck(DWORD start, DWORD end, CRangeObj* object);
  // The range that starts at exactly `start`.
  BOOL Lookup(DWORD start, CRangeObj*& object) const;
  // The object of the range that contains the address.
  CRangeObj* FindObject(DWORD address) const;

  CAssoc* GetAssocInRange(DWORD address, UINT& nHash) const;
  CAssoc* GetAssocEualRange(DWORD start, DWORD end) const;
  CAssoc* GetAssocInsideRange(DWORD start, DWORD end) const;
  CAssoc* GetAssocOverlappedRange(DWORD start, DWORD end) const;
  CAssoc* GetAssocAt(DWORD start) const;
  BOOL FindAssocEualRange(DWORD start, DWORD end) const { return GetAssocEualRange(start, end) != nullptr; }
  BOOL ChkIfOverlappedRange(DWORD start, DWORD end) const { return GetAssocOverlappedRange(start, end) != nullptr; }
  BOOL TestAssocOverlappedRange(DWORD start, DWORD end) const { return ChkIfOverlappedRange(start, end); }

  // Empty the array, then append every stored range overlapping [start, end] in bucket order.
  int GetAllRangesHitStartAddr(DWORD start, DWORD end, std::vector<DWORD>& starts) const;
  int GetAllRangesHit(DWORD start, DWORD end, std::vector<CAssocOvl>& hits) const;
  // The overlap kind of `assoc` against [start, end], with its remainders, into `ovl`.
  static int GetOverlapKind(CAssoc* assoc, DWORD start, DWORD end, CAssocOvl& ovl);

  // The range containing the address gets the new start and end (and the bucket of its start).
  BOOL ChangeRangeAddressLocation(DWORD address, DWORD newStart, DWORD newEnd);
  // Unlink the range containing the address (or exactly [start, end]) and release its object.
  BOOL RemoveRange(DWORD address);
  BOOL RemoveEqualRange(DWORD start, DWORD end);
  // Releases every object, drops the table and frees all blocks.
  void RemoveAll();

  POSITION GetStartPosition() const { return m_nCount == 0 ? nullptr : kBeforeStartPosition; }
  CAssoc* GetNextAssoc(POSITION& pos) const;
  CRangeObj* GetNext(POSITION& pos) const;
  CRangeObj* GetAt(POSITION pos) const;

 private:
  static inline POSITION const kBeforeStartPosition = reinterpret_cast<POSITION>(-1);

  CAssoc* NewAssoc();
  void FreeAssoc(CAssoc* assoc);
  void InsertAssociationIntoHashTable(CAssoc* assoc, UINT nHash);
  BOOL RemoveAssociationFromHashTable(CAssoc* assoc, UINT nHash);
  CAssoc* GetAssocFromPosition(POSITION pos) const;
  // The bucket search order of the containment searches: h, h-1 ... 0, h+1 ... last.
  template <typename Match>
  CAssoc* SearchFromBucket(UINT h, Match match, UINT* foundIn) const;

  std::unique_ptr<CAssoc*[]> m_pHashTable;
  UINT m_nHashTableSize;
  int m_nCount = 0;
  CAssoc* m_pFreeList = nullptr;
  std::vector<std::unique_ptr<CAssoc[]>> m_blocks;
  int m_nBlockSize;
};
