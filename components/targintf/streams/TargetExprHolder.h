// The host's bookkeeping of target expressions sampled by the target's expression trace
// service (IZEBExpressionTrace of the target interface):
// - CTargetExprReqDataHolder: one sampled record: a header (flags, second word, entry count, the
//   handle it belongs to) and its data (per entry a count word and that many data words);
// - CTargetExprHolder: one registered set of expression descriptors with its handle and the
//   records fetched for it and not yet handed out;
// - CTargetExprArrayHolder: several holders registered as one combined set, whose records are
//   cut into each holder's entries.
// Counts and sizes that come from the service are checked against the buffers they fill.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/ZEBExpressionTrace.h"
#include "platform/com/Com.h"

class CTargetExprReqDataHolder {
 public:
  static constexpr size_t kHeaderWords = 4;

  explicit CTargetExprReqDataHolder(size_t dataWords) : m_words(kHeaderWords + dataWords, 0) {}

  // Header words 1 to 4 (0-based here: flags, second word, entry count, handle).
  DWORD* Header() { return m_words.data(); }
  const DWORD* Header() const { return m_words.data(); }
  DWORD* Data() { return m_words.data() + kHeaderWords; }
  const DWORD* Data() const { return m_words.data() + kHeaderWords; }
  size_t DataWords() const { return m_words.size() - kHeaderWords; }

  // FALSE when the buffer is smaller than the data; else header words 1 to 3 and the data.
  BOOL ReadData(ULONG bufferBytes, DWORD* header, DWORD* buffer) const;
  BOOL MatchesRequest(DWORD handle, DWORD word1, DWORD word2) const;
  BOOL MatchesHandle(DWORD handle, DWORD mask) const;
  // The entries first to first + count - 1 as a record of their own with this header (entry
  // count count); null when the data do not hold them whole.
  std::unique_ptr<CTargetExprReqDataHolder> Slice(size_t first, size_t count) const;

 private:
  std::vector<DWORD> m_words;
};

class CTargetExprHolder {
 public:
  // A sample may not have more words than this.
  static constexpr size_t kMaxSampleWords = 1u << 20;

  explicit CTargetExprHolder(const char* name = nullptr) : m_strName(name ? name : "") {}
  virtual ~CTargetExprHolder() = default;
  CTargetExprHolder(const CTargetExprHolder&) = delete;
  CTargetExprHolder& operator=(const CTargetExprHolder&) = delete;

  // Clears the result blocks and the handle and appends the descriptors.
  void SetDescriptors(const tagTargetExprDescriptor* descriptors, size_t count);
  void AppendDescriptors(const CTargetExprHolder& other);
  // With the first parameter 0: unregisters. Registered: modifies the registration; else, when
  // there are descriptors, registers them. TRUE when the call succeeded.
  BOOL Register(IUnknown* service);
  // TRUE when nothing was registered or the service took the handle back; the held service is
  // released in every case.
  BOOL Unregister(IUnknown* service);
  BOOL Reregister(IUnknown* service);
  BOOL SetParameters(DWORD param1, DWORD param2, DWORD param3, IUnknown* service);
  // Fetches the records waiting for the handle (flags sharing a bit with mask) into the pending
  // list; the number fetched.
  int FetchRequests(DWORD mask, IZEBExpressionTrace* service);
  // Takes this holder's entries from the combined holder's oldest record, from offset on; the
  // number of descriptors taken, -1 when the record does not hold them.
  LONG TakeSlice(CTargetExprHolder& combined, size_t& offset);
  // Hands out the oldest pending record. E_INVALIDARG when none is pending.
  HRESULT GetNextData(ULONG bufferBytes, BOOL* found, LONG* remaining, DWORD* header, DWORD* data);
  // Reads up to maximum samples straight from the service into values and times (VARIANT arrays
  // of maximum elements).
  HRESULT ReadValues(DWORD mask, LONG maximum, LONG* count, LONG* remaining, VARIANT* values, VARIANT* times);
  // The words of one sample: each data size and its count word.
  size_t TotalWords() const;

  DWORD GetHandle() const { return m_dwHandle; }
  const std::string& GetName() const { return m_strName; }
  size_t GetDescriptorCount() const { return m_descriptors.size(); }
  size_t GetPendingCount() const { return m_pending.size(); }
  void DropOldest() {
    if (!m_pending.empty()) m_pending.pop_front();
  }
  void DropPending() { m_pending.clear(); }
  const DWORD* GetResult12() const { return m_result12; }
  const DWORD* GetResult8() const { return m_result8; }

 private:
  // The service's expression trace interface (queried when it is another object than the one held).
  IZEBExpressionTrace* Service(IUnknown* service);

  DWORD m_dwHandle = 0;
  DWORD m_dwParams[3] = {0, 0, 0};
  DWORD m_result12[3] = {0, 0, 0};
  DWORD m_result8[2] = {0, 0};
  std::vector<DWORD> m_dataSizes;
  std::deque<std::unique_ptr<CTargetExprReqDataHolder>> m_pending;
  platform::ComPtr<IZEBExpressionTrace> m_service;
  std::string m_strName;
  std::vector<tagTargetExprDescriptor> m_descriptors;
};

class CTargetExprArrayHolder {
 public:
  // The index of the holder, -1 for none.
  int Add(std::unique_ptr<CTargetExprHolder> holder);
  // The combined holder gets every holder's descriptors in order; the number of holders.
  int CollectDescriptors(CTargetExprHolder& combined);
  // Cuts every record of the combined holder into the holders' entries; FALSE when a record
  // did not hold them all.
  BOOL Distribute(CTargetExprHolder& combined);
  void DrainAll();
  // GetNextData of the holder registered with the handle; E_INVALIDARG when none is.
  HRESULT GetData(DWORD handle, ULONG bufferBytes, BOOL* found, LONG* remaining, DWORD* header, DWORD* data);
  // Deletes every holder, the last first.
  void Clear();
  // Deletes the first holder of that name; TRUE when there was one.
  BOOL Remove(const char* name);
  size_t GetCount() const { return m_holders.size(); }
  CTargetExprHolder* Get(size_t index) const { return index < m_holders.size() ? m_holders[index].get() : nullptr; }

 private:
  std::vector<std::unique_ptr<CTargetExprHolder>> m_holders;
};
