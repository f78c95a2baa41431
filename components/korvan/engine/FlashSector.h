// The sector table of a flash module: sectors (the unit of erase, protection and selection),
// each with one or more ranges (one contiguous address block with its own data buffer).
//
// A range holds the module's loaded data: the part of the program file's sections that falls
// into it, as a section list at data addresses over a buffer as large as the range. Sections
// from the program file are unselected; fill sections (added to make whole programming bursts or
// a whole range) are selected. Two addresses describe a range:
//   data address   where the program file's data lie: on-chip, the remapped start when the data
//                  view is remapped, else the physical start; external, the run-time start;
//   target address where the target reaches it: on-chip, the remapped start when the target
//                  view is remapped, else the physical start; external, the target start.
// Positions inside a range (buffer, bursts) count from the range's start in either view.
//
// Both classes are COM objects so that the server's user interface and host can walk them
// through their dispatch interfaces; the module uses their members directly, under its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/seclist/SectionList.h"
#include "interfaces/ZEBKorvan.h"
#include "platform/com/Object.h"

class CoFlashRange : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBFlashRange> {
 public:
  BEGIN_COM_MAP(CoFlashRange)
    COM_INTERFACE_ENTRY(DIZEBFlashRange)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // The text the program job reports when NextBurstBlock finds loaded bytes that no whole burst
  // holds (the data address of the first such byte is its argument).
  static constexpr const char* kUnalignedDataText = "Loaded data at 0x%08X do not fill whole programming bursts !";

  // ---- DIZEBFlashRange ----
  HRESULT Size(ULONG* size) override;
  HRESULT StartAddr(ULONG* address) override;
  HRESULT TargetAddr(ULONG* address) override;
  HRESULT NumOfSections(LONG* count) override;
  HRESULT Section(LONG index, IDispatch** section) override;
  HRESULT RemoveSections(LONG fillOnly) override;
  HRESULT GetSection(LONG index, IDispatch** section) override { return Section(index, section); }

  // ---- set-up ----
  // An on-chip range: target view remapped, data view not.
  void SetOnChip(ULONG size, ULONG physicalStart, ULONG remappedStart);
  void SetExternal(ULONG size, ULONG targetStart, ULONG runTimeStart);
  void SetAddressViews(BOOL targetRemapped, BOOL dataRemapped);
  void SetExternalAddresses(ULONG targetStart, ULONG runTimeStart);
  // The programming unit in bytes (1 = no alignment) and the erased value. A burst size of 0 is
  // refused (FALSE) and changes nothing.
  BOOL SetBurstAndFill(ULONG burstSize, BYTE erasedValue);

  // ---- addresses ----
  ULONG GetSize() const { return m_size; }
  ULONG GetBurstSize() const { return m_burstSize; }
  BYTE GetErasedValue() const { return m_erasedValue; }
  BOOL IsOnChip() const { return m_onChip; }
  ULONG DataStart() const;
  ULONG TargetStart() const;
  BOOL ContainsDataAddress(ULONG address) const;
  ULONG ToTarget(ULONG dataAddress) const { return TargetStart() + (dataAddress - DataStart()); }
  ULONG TargetEndAddr() const { return TargetStart() + m_size - 1; }

  // ---- the buffer ----
  // The buffer at a target (data) address; null without buffer or outside the range.
  BYTE* BufferAt(ULONG targetAddress);
  BYTE* BufferAtData(ULONG dataAddress);
  BOOL HasBuffer() const { return m_buffer != nullptr; }
  // Creates the buffer when missing (size > 0), filled with the erased value when asked (else
  // zero); whether a buffer exists.
  BOOL AllocateBuffer(BOOL fill);
  // Removes all sections and frees the buffer.
  void FreeData();
  // Copies up to the range end from the buffer; the bytes copied (0 without buffer or outside).
  ULONG ReadData(ULONG dataAddress, ULONG length, BYTE* destination) const;

  // ---- loaded data ----
  // Puts data at a data address into the range, cut at the range end. 0 with *taken the bytes
  // the range took (0 when the address lies outside); 1 for a conflict: loaded bytes at the same
  // addresses differ and overwrite is off (nothing changed); -1 when no buffer can be made.
  int Load(ULONG dataAddress, ULONG length, const BYTE* data, BOOL overwrite, ULONG* taken);
  SectionList::CSectionList& Loaded() { return m_loaded; }
  // Sets the bytes under the fill sections (fillOnly) or under all sections to the erased value.
  void FillSections(BOOL fillOnly);
  // Adds fill sections so that the loaded data form whole bursts counted from the range start.
  // FALSE for a burst size of 0 (nothing changed).
  BOOL FillToBursts();
  // Fills every gap of the range with fill sections.
  void FillWholeRange();
  // FillSections, then removes the same sections.
  void RemoveLoaded(BOOL fillOnly);
  // The bytes of the fill sections (fillOnly) or of all sections.
  ULONG Bytes(BOOL fillOnly) const;
  BOOL HasSections(BOOL fillOnly) const;
  BOOL HasStash() const { return m_stash.GetSectionCount() != 0; }
  ULONG SectionCount() const { return m_loaded.GetSectionCount(); }

  // ---- the burst walk of the program job ----
  void ResetProgramPosition();
  // The next block of whole bursts (at most maxBursts) from the program position: 1 with the
  // block's target and data address, its burst count and the buffer at its start; 0 when every
  // loaded byte was handed out; -1 when loaded bytes remain that no whole burst inside the loaded
  // data holds (or the burst size or maxBursts is 0), with *dataAddress the first of them.
  int NextBurstBlock(ULONG* targetAddress, ULONG* dataAddress, ULONG* bursts, BYTE** data, ULONG maxBursts);

  // ---- stash (the safe boot header handling moves loaded data aside and back) ----
  BOOL Stash();
  BOOL Restore();
  void DropStash();
  BOOL IsStashed() const { return m_stashed; }

  void ClearDifferences() { m_differences = 0; }
  void AddDifferences(ULONG count) { m_differences += count; }
  ULONG Differences() const { return m_differences; }

 private:
  // Copies every section (range, selection, user value) of one list into another.
  static void CopySections(SectionList::CSectionList& from, SectionList::CSectionList& to);
  // Adds a fill section (selected) over [first, last] data addresses.
  void AddFill(ULONG first, ULONG last);
  uint64_t DataEnd() const { return uint64_t{DataStart()} + m_size; }  // one past the last byte

  ULONG m_size = 0;
  ULONG m_burstSize = 1;
  BYTE m_erasedValue = 0xFF;
  ULONG m_physicalStart = 0;
  ULONG m_remappedStart = 0;
  BOOL m_targetRemapped = TRUE;
  BOOL m_dataRemapped = FALSE;
  ULONG m_runTimeStart = 0;
  ULONG m_targetStart = 0;
  SectionList::CSectionList m_loaded;
  std::unique_ptr<BYTE[]> m_buffer;
  uint64_t m_programPosition = 0;
  BOOL m_stashed = FALSE;
  SectionList::CSectionList m_stash;
  std::unique_ptr<BYTE[]> m_stashBuffer;
  ULONG m_differences = 0;
  BOOL m_onChip = TRUE;
};

class CoFlashSector : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBFlashSector> {
 public:
  BEGIN_COM_MAP(CoFlashSector)
    COM_INTERFACE_ENTRY(DIZEBFlashSector)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  ~CoFlashSector() { DestroyRanges(); }

  // ---- DIZEBFlashSector ----
  HRESULT NumOfRanges(LONG* count) override;
  HRESULT Range(LONG index, IDispatch** range) override;
  HRESULT RangeSize(LONG index, ULONG* size) override;
  HRESULT RangeStartAddr(LONG index, ULONG* address) override;
  HRESULT RangeTargetAddr(LONG index, ULONG* address) override;
  HRESULT IsProtected(LONG* closed) override;
  HRESULT NumOfSections(LONG* count) override;
  HRESULT Section(LONG index, IDispatch** section) override;
  HRESULT RemoveSections(LONG fillOnly) override;
  HRESULT get_Selected(LONG* selected) override { return Flag(m_selected, selected, true); }
  HRESULT put_Selected(LONG selected) override { return m_selected = selected ? TRUE : FALSE, S_OK; }
  HRESULT get_SWProtected(LONG* marked) override { return Flag(m_swProtected, marked, true); }
  HRESULT put_SWProtected(LONG marked) override { return m_swProtected = marked ? TRUE : FALSE, S_OK; }
  HRESULT get_EmptyState(LONG* state) override { return Flag(m_emptyState, state, false); }
  HRESULT get_Protected(LONG* hardwareProtected) override { return Flag(m_protected, hardwareProtected, false); }
  HRESULT get_Unlocked(LONG* unlocked) override { return Flag(m_unlocked, unlocked, false); }
  HRESULT GetRange(LONG index, IDispatch** range) override { return Range(index, range); }
  HRESULT GetRangeSize(LONG index, ULONG* size) override { return RangeSize(index, size); }
  HRESULT GetRangeStartAddr(LONG index, ULONG* address) override { return RangeStartAddr(index, address); }
  HRESULT GetRangeTargetAddr(LONG index, ULONG* address) override { return RangeTargetAddr(index, address); }
  HRESULT GetSection(LONG index, IDispatch** section) override { return Section(index, section); }
  HRESULT get_SWProtection(LONG* marked) override { return Flag(m_swProtected, marked, false); }
  HRESULT put_SWProtection(LONG marked) override { return put_SWProtected(marked); }
  HRESULT get_Locked(LONG* locked) override { return Flag(m_locked, locked, false); }
  HRESULT get_Parameter(LONG* parameter) override { return Flag(m_parameter, parameter, false); }

  // ---- the module's members ----
  // Appends a range (the sector takes one reference).
  void AddRange(CoFlashRange* range);
  ULONG RangeCount() const { return static_cast<ULONG>(m_ranges.size()); }
  CoFlashRange* GetRangeAt(ULONG index) const { return index < m_ranges.size() ? m_ranges[index] : nullptr; }
  const std::vector<CoFlashRange*>& Ranges() const { return m_ranges; }

  // The sector parameter (fourth field of a sector entry); -2 locks the sector.
  void SetParameter(LONG parameter);
  LONG GetParameter() const { return m_parameter; }
  BOOL IsLocked() const { return m_locked; }
  BOOL IsSWProtected() const { return m_swProtected; }
  void SetSWProtected(BOOL marked) { m_swProtected = marked ? TRUE : FALSE; }
  BOOL IsHWProtected() const { return m_protected; }
  void SetHWProtected(BOOL on) { m_protected = on ? TRUE : FALSE; }
  BOOL IsUnlocked() const { return m_unlocked; }
  void SetUnlocked(BOOL on) { m_unlocked = on ? TRUE : FALSE; }
  // Locked, software-protected, or protected and not unlocked.
  BOOL IsClosedForWriting() const { return m_locked || m_swProtected || (m_protected && !m_unlocked); }
  ULONG GetProtMask() const { return m_protMask; }
  void SetProtMask(ULONG mask) { m_protMask = mask; }
  ULONG GetProtReg() const { return m_protReg; }
  void SetProtReg(ULONG reg) { m_protReg = reg; }
  USHORT GetFamilyField16() const { return m_family16; }
  void SetFamilyField16(USHORT value) { m_family16 = value; }
  ULONG GetFamilyField32() const { return m_family32; }
  void SetFamilyField32(ULONG value) { m_family32 = value; }
  BOOL IsSelected() const { return m_selected; }
  void SetSelected(BOOL selected) { m_selected = selected ? TRUE : FALSE; }
  LONG GetEmptyState() const { return m_emptyState; }
  void SetEmptyState(LONG state) { m_emptyState = state; }
  BOOL IsUnchanged() const { return m_unchanged; }
  void SetUnchanged(BOOL unchanged) { m_unchanged = unchanged ? TRUE : FALSE; }
  BOOL IsStashed() const { return m_stashed; }

  // The range members over all ranges in order.
  ULONG Size() const;
  ULONG FirstDataAddress() const;
  ULONG FirstTargetAddress() const;
  BOOL ContainsDataAddress(ULONG address) const;
  // The range that holds the data address and its index; null when none does.
  CoFlashRange* RangeOfDataAddress(ULONG address, ULONG* index = nullptr) const;
  BOOL HasSections(BOOL fillOnly) const;
  BOOL HasStash() const;
  ULONG Bytes(BOOL fillOnly) const;
  ULONG SectionCount() const;
  // FALSE when a range refused (a burst size of 0).
  BOOL FillToBursts();
  void FillWholeRanges();
  // All ranges must get their buffer.
  BOOL AllocateBuffers(BOOL fill);
  void SetAddressViews(BOOL targetRemapped, BOOL dataRemapped);
  BOOL SetBurstAndFill(ULONG burstSize, BYTE erasedValue);
  // Gives the ranges consecutive addresses from the two starts on.
  void SetExternalAddresses(ULONG targetStart, ULONG runTimeStart);
  // Puts data at a data address into the ranges in order (a locked sector takes what falls into
  // its ranges without storing it). 0 with *taken the bytes taken, 1 for a conflict, -1 for a
  // range that failed or is missing.
  int Load(ULONG dataAddress, ULONG length, const BYTE* data, BOOL overwrite, ULONG* taken);
  // Loaded bytes at a data address from the range that holds it; the bytes copied.
  ULONG ReadLoaded(ULONG dataAddress, ULONG length, BYTE* destination) const;
  void FreeRanges();
  void RemoveLoaded(BOOL fillOnly);
  void SelectAllSections();
  void UnselectAllSections();
  void ClearDifferences();
  ULONG Differences() const;
  BOOL Stash();
  BOOL Restore();
  void DropStash();
  // Empties the ranges and releases them.
  void DestroyRanges();

 private:
  // A value for an out-pointer; with falseIsSFalse, S_FALSE for 0.
  static HRESULT Flag(LONG value, LONG* out, bool falseIsSFalse) {
    if (!out) return E_POINTER;
    *out = value;
    return (falseIsSFalse && value == 0) ? S_FALSE : S_OK;
  }
  CoFlashRange* RangeOrNull(LONG index) const {
    return index >= 0 && static_cast<size_t>(index) < m_ranges.size() ? m_ranges[index] : nullptr;
  }

  std::vector<CoFlashRange*> m_ranges;  // one reference each
  BOOL m_locked = FALSE;
  BOOL m_swProtected = FALSE;
  BOOL m_protected = FALSE;
  BOOL m_unlocked = FALSE;
  ULONG m_protMask = 0;
  ULONG m_protReg = 0;
  LONG m_parameter = -1;
  USHORT m_family16 = 0;
  ULONG m_family32 = 0;
  BOOL m_selected = FALSE;
  BOOL m_stashed = FALSE;
  BOOL m_savedSelection = FALSE;
  LONG m_emptyState = -1;
  BOOL m_unchanged = FALSE;
};
