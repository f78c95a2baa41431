/*
 * Stores address ranges in chained buckets, chosen by the 256-byte page of the start address
 * modulo the table size, and finds them by exact start, by contained address or by overlap.
 * Associations are cut from blocks and pass between a free list and the bucket chains through the
 * same pNext link, so one must leave its chain before it is freed. A range sits only in the bucket
 * of its start, however far it reaches, which is why containment and overlap searches go beyond
 * one bucket. The table is made on the first add at the latest, and RemoveAll drops it but keeps
 * its size.
 */
#include "framework/controls/MapRangeToCObj.h"

IMPLEMENT_SERIAL(CMapRangeToCObj, CObject, 0)

// A size of 0 would make the hash divide by zero and a block of 0 associations would never fill
// the free list: both take the defaults.
CMapRangeToCObj::CMapRangeToCObj(int nBlockSize, UINT nHashTableSize)
    : m_nHashTableSize(nHashTableSize == 0 ? 4096 : nHashTableSize), m_nBlockSize(nBlockSize > 0 ? nBlockSize : 32) {}

// The blocks would free themselves, but that would not release the objects the map still holds
// references to.
CMapRangeToCObj::~CMapRangeToCObj() { RemoveAll(); }

// HashKey divides by m_nHashTableSize, so size and table change together: a chain built under one
// size cannot be searched under another. Without bAllocNow the table stays null, which the
// searches take as an empty map.
void CMapRangeToCObj::InitHashTable(UINT nSize, BOOL bAllocNow) {
  if (nSize == 0) nSize = m_nHashTableSize;
  m_pHashTable.reset();
  if (bAllocNow) m_pHashTable = std::make_unique<CAssoc*[]>(nSize);  // zeroed
  m_nHashTableSize = nSize;
}

CMapRangeToCObj::CAssoc* CMapRangeToCObj::NewAssoc() {
  if (m_pFreeList == nullptr) {
    auto block = std::make_unique<CAssoc[]>(static_cast<size_t>(m_nBlockSize));
    // Filling from the end makes the list hand out block[0] first, then block[1] and so on.
    for (int i = m_nBlockSize - 1; i >= 0; --i) {
      block[i].pNext = m_pFreeList;
      m_pFreeList = &block[i];
    }
    // The vector may move its pointers as it grows, but the arrays they own stay put, so
    // associations in chains and iteration positions remain valid.
    m_blocks.push_back(std::move(block));
  }
  CAssoc* assoc = m_pFreeList;
  m_pFreeList = assoc->pNext;
  assoc->pNext = nullptr;
  assoc->nStart = 0;
  assoc->pObject = nullptr;
  ++m_nCount;
  return assoc;
}

// The association must be out of its chain already, since pNext is reused here for the free list.
// Its memory waits in the block for the next NewAssoc.
void CMapRangeToCObj::FreeAssoc(CAssoc* assoc) {
  if (assoc->pObject != nullptr) assoc->pObject->Release();
  assoc->pObject = nullptr;
  assoc->nStart = 0;
  assoc->nEnd = 0;
  assoc->pNext = m_pFreeList;
  m_pFreeList = assoc;
  --m_nCount;
}

// New associations go to the head, so within a bucket the latest one inserted is found first.
void CMapRangeToCObj::InsertAssociationIntoHashTable(CAssoc* assoc, UINT nHash) {
  assoc->pNext = m_pHashTable[nHash];
  m_pHashTable[nHash] = assoc;
}

BOOL CMapRangeToCObj::RemoveAssociationFromHashTable(CAssoc* assoc, UINT nHash) {
  if (!m_pHashTable) return FALSE;
  // Walks the links rather than the associations, so a bucket head and a pNext inside the chain
  // are rewritten in the same way.
  for (CAssoc** link = &m_pHashTable[nHash]; *link != nullptr; link = &(*link)->pNext) {
    if (*link == assoc) {
      *link = assoc->pNext;
      assoc->pNext = nullptr;
      return TRUE;
    }
  }
  return FALSE;
}

// On null the reference stays with the caller, who still has to release the object.
CMapRangeToCObj::POSITION CMapRangeToCObj::AddRange(DWORD start, DWORD end, CRangeObj* object) {
  if (ChkIfOverlappedRange(start, end)) return nullptr;
  return AddRangeNoCheck(start, end, object);
}

CMapRangeToCObj::POSITION CMapRangeToCObj::AddRangeNoCheck(DWORD start, DWORD end, CRangeObj* object) {
  // When nothing matches, this test visits the whole table, so the cost of an add grows with the
  // table size.
  if (FindAssocEualRange(start, end)) return nullptr;
  if (!m_pHashTable) InitHashTable(m_nHashTableSize, TRUE);
  CAssoc* assoc = NewAssoc();
  assoc->nStart = start;
  assoc->nEnd = end;
  assoc->pObject = object;
  InsertAssociationIntoHashTable(assoc, HashKey(start));
  return assoc;
}

// One bucket is enough, because an exact start fixes the hash. Of several ranges with this start
// the one nearest the chain's head wins.
CMapRangeToCObj::CAssoc* CMapRangeToCObj::GetAssocAt(DWORD start) const {
  if (!m_pHashTable) return nullptr;
  for (CAssoc* assoc = m_pHashTable[HashKey(start)]; assoc != nullptr; assoc = assoc->pNext)
    if (assoc->nStart == start) return assoc;
  return nullptr;
}

// On FALSE `object` is left untouched. No reference is added for the caller on success.
BOOL CMapRangeToCObj::Lookup(DWORD start, CRangeObj*& object) const {
  CAssoc* assoc = GetAssocAt(start);
  if (assoc == nullptr) return FALSE;
  object = assoc->pObject;
  return TRUE;
}

template <typename Match>
CMapRangeToCObj::CAssoc* CMapRangeToCObj::SearchFromBucket(UINT h, Match match, UINT* foundIn) const {
  if (!m_pHashTable) return nullptr;
  auto inBucket = [&](UINT bucket) -> CAssoc* {
    for (CAssoc* assoc = m_pHashTable[bucket]; assoc != nullptr; assoc = assoc->pNext)
      if (match(assoc)) {
        if (foundIn != nullptr) *foundIn = bucket;
        return assoc;
      }
    return nullptr;
  };
  // A range containing an address starts at or below it, so the lower buckets are tried first.
  // Testing before the decrement lets the unsigned counter visit bucket 0 and then stop.
  for (UINT bucket = h + 1; bucket-- > 0;)
    if (CAssoc* assoc = inBucket(bucket)) return assoc;
  // Needed where the modulo wraps: with 4096 buckets the range 0x0FFF00 to 0x1000FF lies in bucket
  // 4095, while address 0x100010 hashes to bucket 0 and meets it only on this upward pass.
  for (UINT bucket = h + 1; bucket < m_nHashTableSize; ++bucket)
    if (CAssoc* assoc = inBucket(bucket)) return assoc;
  return nullptr;
}

CMapRangeToCObj::CAssoc* CMapRangeToCObj::GetAssocInRange(DWORD address, UINT& nHash) const {
  return SearchFromBucket(
      HashKey(address), [address](CAssoc* a) { return a->nStart <= address && address <= a->nEnd; }, &nHash);
}

CMapRangeToCObj::CAssoc* CMapRangeToCObj::GetAssocEualRange(DWORD start, DWORD end) const {
  return SearchFromBucket(
      HashKey(start), [start, end](CAssoc* a) { return a->nStart == start && a->nEnd == end; }, nullptr);
}

CMapRangeToCObj::CAssoc* CMapRangeToCObj::GetAssocInsideRange(DWORD start, DWORD end) const {
  return SearchFromBucket(
      HashKey(start), [start, end](CAssoc* a) { return a->nStart <= start && a->nEnd >= end; }, nullptr);
}

// Null means either that no range contains the address or that the range was stored with a null
// object.
CRangeObj* CMapRangeToCObj::FindObject(DWORD address) const {
  UINT bucket = 0;
  CAssoc* assoc = GetAssocInRange(address, bucket);
  return assoc != nullptr ? assoc->pObject : nullptr;
}

int CMapRangeToCObj::GetOverlapKind(CAssoc* assoc, DWORD a, DWORD b, CAssocOvl& ovl) {
  const DWORD s = assoc->nStart, e = assoc->nEnd;
  ovl.pAssoc = assoc;
  ovl.nFirstStart = s;
  ovl.nFirstLength = e - s + 1;
  ovl.nSecondStart = static_cast<DWORD>(-1);
  ovl.nSecondLength = 0;
  // Equal bounds are taken here, so the strict comparisons in the partial cases below leave no
  // empty remainder.
  if (s >= a && e <= b) {
    ovl.nFirstStart = static_cast<DWORD>(-1);
    ovl.nFirstLength = 0;
    ovl.nOverlapKind = OVL_COVERED;
  } else if (s < a && b < e) {
    // Stored 0x100 to 0x1FF against query 0x140 to 0x17F leaves 0x100 with length 0x40 and 0x180
    // with length 0x80. b + 1 cannot wrap, as b is below e.
    ovl.nFirstLength = a - s;
    ovl.nSecondStart = b + 1;
    ovl.nSecondLength = e - b;
    ovl.nOverlapKind = OVL_QUERY_INSIDE;
  } else if (s < a && a <= e && e <= b) {
    ovl.nFirstLength = a - s;
    ovl.nOverlapKind = OVL_END_COVERED;
  } else if (a <= s && s <= b && b < e) {
    // A single remainder goes into the first pair even when it lies behind the query: stored 0x100
    // to 0x1FF against query 0x80 to 0x17F leaves 0x180 with length 0x80.
    ovl.nFirstStart = b + 1;
    ovl.nFirstLength = e - b;
    ovl.nOverlapKind = OVL_BEGIN_COVERED;
  } else {
    ovl.nOverlapKind = OVL_NONE;
  }
  return ovl.nOverlapKind;
}

CMapRangeToCObj::CAssoc* CMapRangeToCObj::GetAssocOverlappedRange(DWORD start, DWORD end) const {
  if (!m_pHashTable) return nullptr;
  CAssocOvl ovl;
  // An overlapping range may start before the query or inside it, so the hash rules out no bucket.
  for (UINT bucket = 0; bucket < m_nHashTableSize; ++bucket)
    for (CAssoc* assoc = m_pHashTable[bucket]; assoc != nullptr; assoc = assoc->pNext)
      if (GetOverlapKind(assoc, start, end, ovl) != OVL_NONE) return assoc;
  return nullptr;
}

// The pAssoc of a hit points into the map and must not be used once that range is removed.
int CMapRangeToCObj::GetAllRangesHit(DWORD start, DWORD end, std::vector<CAssocOvl>& hits) const {
  hits.clear();
  if (!m_pHashTable) return 0;
  CAssocOvl ovl;
  for (UINT bucket = 0; bucket < m_nHashTableSize; ++bucket)
    for (CAssoc* assoc = m_pHashTable[bucket]; assoc != nullptr; assoc = assoc->pNext)
      if (GetOverlapKind(assoc, start, end, ovl) != OVL_NONE) hits.push_back(ovl);
  return static_cast<int>(hits.size());
}

int CMapRangeToCObj::GetAllRangesHitStartAddr(DWORD start, DWORD end, std::vector<DWORD>& starts) const {
  std::vector<CAssocOvl> hits;
  GetAllRangesHit(start, end, hits);
  starts.clear();
  for (const CAssocOvl& hit : hits) starts.push_back(hit.pAssoc->nStart);
  return static_cast<int>(starts.size());
}

BOOL CMapRangeToCObj::ChangeRangeAddressLocation(DWORD address, DWORD newStart, DWORD newEnd) {
  UINT bucket = 0;
  CAssoc* assoc = GetAssocInRange(address, bucket);
  if (assoc == nullptr) return FALSE;
  assoc->nEnd = newEnd;
  assoc->nStart = newStart;
  // Unlinking needs the bucket the search reported: nStart is already overwritten, so hashing it
  // gives the new bucket. The object, its reference and the count stay as they are.
  if (HashKey(newStart) != bucket) {
    RemoveAssociationFromHashTable(assoc, bucket);
    InsertAssociationIntoHashTable(assoc, HashKey(newStart));
  }
  return TRUE;
}

BOOL CMapRangeToCObj::RemoveRange(DWORD address) {
  UINT bucket = 0;
  CAssoc* assoc = GetAssocInRange(address, bucket);
  if (assoc == nullptr || !RemoveAssociationFromHashTable(assoc, bucket)) return FALSE;
  FreeAssoc(assoc);
  return TRUE;
}

BOOL CMapRangeToCObj::RemoveEqualRange(DWORD start, DWORD end) {
  UINT bucket = 0;
  // GetAssocEualRange would find the same association but does not report its bucket, which the
  // unlinking needs.
  CAssoc* assoc = SearchFromBucket(
      HashKey(start), [start, end](CAssoc* a) { return a->nStart == start && a->nEnd == end; }, &bucket);
  if (assoc == nullptr || !RemoveAssociationFromHashTable(assoc, bucket)) return FALSE;
  FreeAssoc(assoc);
  return TRUE;
}

void CMapRangeToCObj::RemoveAll() {
  if (m_pHashTable) {
    for (UINT bucket = 0; bucket < m_nHashTableSize; ++bucket)
      for (CAssoc* assoc = m_pHashTable[bucket]; assoc != nullptr; assoc = assoc->pNext)
        if (assoc->pObject != nullptr) assoc->pObject->Release();
  }
  // Chains and free list point into the blocks, so both are dropped before the blocks are freed.
  m_pHashTable.reset();
  m_nCount = 0;
  m_pFreeList = nullptr;
  m_blocks.clear();
}

CMapRangeToCObj::CAssoc* CMapRangeToCObj::GetAssocFromPosition(POSITION pos) const {
  if (pos != kBeforeStartPosition) return static_cast<CAssoc*>(pos);
  if (!m_pHashTable) return nullptr;
  for (UINT bucket = 0; bucket < m_nHashTableSize; ++bucket)
    if (m_pHashTable[bucket] != nullptr) return m_pHashTable[bucket];
  return nullptr;
}

// The successor is worked out before returning, so the caller may remove the returned range and go
// on. Removing the range that pos now names breaks the iteration.
CMapRangeToCObj::CAssoc* CMapRangeToCObj::GetNextAssoc(POSITION& pos) const {
  CAssoc* assoc = pos == nullptr ? nullptr : GetAssocFromPosition(pos);
  if (assoc == nullptr) {
    pos = nullptr;
    return nullptr;
  }
  CAssoc* next = assoc->pNext;
  // Resuming after the bucket of nStart relies on the association being stored in the bucket its
  // start hashes to.
  for (UINT bucket = HashKey(assoc->nStart) + 1; next == nullptr && bucket < m_nHashTableSize; ++bucket)
    next = m_pHashTable[bucket];
  pos = next;
  return assoc;
}

// The end of the iteration shows in pos becoming null, not in the result, since a stored object
// may itself be null.
CRangeObj* CMapRangeToCObj::GetNext(POSITION& pos) const {
  CAssoc* assoc = GetNextAssoc(pos);
  return assoc != nullptr ? assoc->pObject : nullptr;
}

CRangeObj* CMapRangeToCObj::GetAt(POSITION pos) const {
  CAssoc* assoc = pos == nullptr ? nullptr : GetAssocFromPosition(pos);
  return assoc != nullptr ? assoc->pObject : nullptr;
}
